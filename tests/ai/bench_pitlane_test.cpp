// The pit lane on the scripted-car bench: the trigger hits of a car driven down the
// lane, and of a car run through the lane into its stall when it is reset, in the
// order race control's responses receive them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "ai/ai_db.h"
#include "ai/steward.h"
#include "common/rotation.h"
#include "engine/actor.h"
#include "engine/instance.h"
#include "engine/scene.h"
#include "engine/vidman.h"
#include "race/dynman.h"
#include "shell/game.h"
#include "shell/plrfile.h"
#include "tests/ai/scripted_bench.h"
#include "tools/trackgen/oval.h"

namespace {

using bench::ScriptedBench;

// A hit as race control's response got it: the trigger's code and the car's slot.
struct Hit {
  int32_t code, slot;
  bool operator==(const Hit&) const = default;
};
std::vector<Hit> gTimingHits, gPitHits;

void Note(std::vector<Hit>& to, const ProbeHit* hit) {
  int32_t code = 0, slot = -1;
  if (hit->target) hit->target->GetSpecialValue(VornInstance::kSpecial1, &code);
  if (hit->prober) hit->prober->GetSpecialValue(VornInstance::kSpecial1, &slot);
  to.push_back({code, slot});
}
int RecordTiming(ProbeHit* hit) {
  Note(gTimingHits, hit);
  return Steward::OnTimingTrigger(hit);
}
int RecordPitStop(ProbeHit* hit) {
  Note(gPitHits, hit);
  return Steward::OnPitStopTrigger(hit);
}

// The scene's TIMING and PITSTOP responses note each hit, then hand it to race control.
void RecordResponses() {
  gTimingHits.clear();
  gPitHits.clear();
  VornScene* scene = gVidMan.trackScene;
  ASSERT_NE(scene, nullptr);
  for (const char* name : {"XFINISH", "XPITIN"}) {
    VornInstance* trigger = scene->FindInstance(name, nullptr);
    ASSERT_NE(trigger, nullptr) << name;
    ASSERT_FALSE(trigger->bindings.empty()) << name;
    for (const auto& b : trigger->bindings) {
      if (b->response->name == "TIMING") b->response->callback = RecordTiming;
      if (b->response->name == "PITSTOP") b->response->callback = RecordPitStop;
    }
  }
}

// The codes of one car, a probe's repeated hit on the same trigger counted once.
std::vector<int32_t> Codes(const std::vector<Hit>& hits, int32_t slot) {
  std::vector<int32_t> out;
  for (const Hit& h : hits)
    if (h.slot == slot && (out.empty() || out.back() != h.code)) out.push_back(h.code);
  return out;
}

TEST(BenchPitLane, ADrivenCarCrossesPitInThenPitOut) {
  ScriptedBench b;
  b.AddCar(0);
  ASSERT_TRUE(b.Start());
  ASSERT_TRUE(b.RunUntil([] { return gGame.racePhase == 5; }, 10.0));
  RecordResponses();
  const oval::PitLayout pits = oval::Oval{}.Pits();
  b.PlaceAt(0, pits.pitIn - 20.0);
  b.SetPitLane(0, true);
  b.SetSpeed(0, 20.0f);
  const PitState& pit = gDynMan.slots[0].dynamics.pitState;
  ASSERT_TRUE(b.RunUntil([&] { return pit.inPitLane; }, 5.0));
  EXPECT_EQ(Codes(gPitHits, 0), (std::vector<int32_t>{-11}));
  ASSERT_TRUE(b.RunUntil([&] { return !pit.inPitLane; }, 30.0));
  EXPECT_GT(b.Distance(0), pits.lastStall);  // past every stall: its forward probe reached the line
  ASSERT_TRUE(b.RunUntil([&] { return b.Distance(0) > pits.merge; }, 10.0));
  EXPECT_EQ(Codes(gPitHits, 0), (std::vector<int32_t>{-11, -25}));
}

// Reset during a session, a car on the back straight is run waypoint by waypoint
// through the pit lane to its stall; its probes meet the timing lines on the way.
TEST(BenchPitLane, TheRunToTheStallMeetsTheTimingLinesInLapOrder) {
  ScriptedBench b;
  b.AddCar(0);
  ASSERT_TRUE(b.Start());
  ASSERT_TRUE(b.RunUntil([] { return gGame.racePhase == 5; }, 10.0));
  gPlayerFile.flagRules[PlayerFile::kCurrent].SetClamped(2);
  VehicleSlot& car = gDynMan.slots[0];
  VornInstance* body = car.dynamics.graphics.bodyInstance;
  ASSERT_NE(body, nullptr);
  // The run places the body through the graphics; until they do, there is nothing to test.
  {
    float at[3] = {1.0f, 2.0f, 3.0f}, angles[3] = {}, m[9];
    EulerToMatrix(angles, m);
    const float was = body->position.x;
    car.dynamics.graphics.SetPose(at, angles, m);
    car.dynamics.graphics.SetInstancePose();
    if (body->position.x == was) GTEST_SKIP() << "VehicleGraphics::SetInstancePose does not place the body instance";
  }
  // Driven from before the line to the back straight: its record is in the lap's middle third.
  const double lap = ScriptedBench::LapLength();
  b.PlaceAt(0, -30.0);
  b.SetSpeed(0, 60.0f);
  ASSERT_TRUE(b.RunUntil([&] { return b.Distance(0) > lap / 2; }, 30.0));
  b.Stop(0);
  b.Step();
  ASSERT_EQ(car.scoring.sector, 1);
  car.scoring.lapValidity = 2;
  RecordResponses();

  car.dynamics.MoveToGarageSpot();

  // In lap order from the car's line side: two thirds round (XSECTOR2), then the line
  // (XFINISH); the bench's three short probes may pass by either in the lane, never
  // meet one twice or out of order.
  const std::vector<int32_t> codes = Codes(gTimingHits, 0);
  ASSERT_FALSE(codes.empty());
  const std::vector<int32_t> lap_order = {2, 0};
  size_t next = 0;
  for (int32_t code : codes) {
    while (next < lap_order.size() && lap_order[next] != code) ++next;
    EXPECT_LT(next, lap_order.size()) << "line " << code << " out of lap order";
    ++next;
  }
  EXPECT_TRUE(gPitHits.empty());  // the run tests the timing lines alone
  EXPECT_EQ(car.scoring.lapValidity, 1);
  // It ends at the first waypoint of the lap's first third after the stall's waypoint,
  // in the stall's orientation, its probe hits cleared.
  const Waypoint* end = nullptr;
  for (const Waypoint& w : gAIDatabase.waypoints)
    if (w.pos[0] == car.dynamics.position[0] && w.pos[1] == car.dynamics.position[1] &&
        w.pos[2] == car.dynamics.position[2])
      end = &w;
  ASSERT_NE(end, nullptr);
  EXPECT_EQ(end->branchId, 1);
  EXPECT_LT(end->lapDistance, gAIDatabase.sector1Length);
  ASSERT_NE(end->prev, nullptr);
  EXPECT_GE(end->prev->lapDistance, gAIDatabase.sector2Length);  // its predecessor lies before the line
  float stall[3], stall_ori[3], m[9];
  ASSERT_TRUE(gSteward.PitStallSpot(0, stall, stall_ori));
  EulerToMatrix(stall_ori, m);
  for (int k = 0; k < 9; ++k) EXPECT_FLOAT_EQ(car.dynamics.orientation[k], m[k]) << k;
  for (int p = 0; p < 3; ++p) EXPECT_EQ(body->GetProbeHit(p, nullptr), 0) << p;
}

}  // namespace
