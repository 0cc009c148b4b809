// Race control on the scripted-car bench: the real server on the generated oval,
// cars driven by script, laps counted from the engine's trigger hits.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "ai/ai_db.h"
#include "ai/steward.h"
#include "engine/instance.h"
#include "engine/material.h"
#include "engine/mesh.h"
#include "engine/scene.h"
#include "engine/texture.h"
#include "engine/vidman.h"
#include "net/dedicated_server.h"
#include "net/server_scenes.h"
#include "race/dynman.h"
#include "shell/game.h"
#include "platform/clock.h"
#include "shell/config.h"
#include "shell/plrfile.h"
#include "tests/ai/scripted_bench.h"
#include "tests/support/test_support.h"
#include "tools/trackgen/oval.h"

namespace {

using bench::ScriptedBench;
using bench::ScriptedResult;

plat::LocalTime FixedTime() { return {2026, 5, 17, 14, 3, 9}; }

float F32At(const EventMessage& m, int at) {
  float v = 0.0f;
  m.ReadF32(at, &v);
  return v;
}

// From practice to the race, as the operator's "next session" does: 4 -> 5 -> 6 -> 7.
void ToRace(ScriptedBench& b) {
  for (int s = 5; s <= 7; ++s) {
    b.NextSession();
    b.Step();
    ASSERT_EQ(gGame.sessionType, s);
  }
}

TEST(ScriptedBenchTest, PracticeCountsLapsFromTheTriggersAndEndsOnTheClock) {
  ScriptedBench b;
  b.AddCar(0);
  b.AddCar(1);
  b.SetScoringKey("Practice4Duration", "2");
  ASSERT_TRUE(b.Start());
  EXPECT_EQ(gGame.sessionType, 4);
  ASSERT_TRUE(b.RunUntil([] { return gGame.racePhase == 5; }, 10.0));
  const double lap = ScriptedBench::LapLength();
  b.PlaceAt(0, -30.0);
  b.PlaceAt(1, -60.0);
  b.SetSpeed(0, 60.0f);
  b.SetSpeed(1, 50.0f);
  const double start = b.Now();
  ASSERT_TRUE(b.RunUntil([] { return gGame.racePhase == 8; }, 130.0));
  EXPECT_NEAR(b.Now(), 125.0, 0.05);
  const ScoringRecord& a = gDynMan.slots[0].scoring;
  const ScoringRecord& c = gDynMan.slots[1].scoring;
  // Laps completed: whole laps since the first line crossing.
  const int laps_a = static_cast<int>(std::floor((60.0 * (125.0 - start) - 30.0) / lap));
  const int laps_c = static_cast<int>(std::floor((50.0 * (125.0 - start) - 60.0) / lap));
  EXPECT_EQ(a.lapsCompleted, laps_a);
  EXPECT_EQ(c.lapsCompleted, laps_c);
  EXPECT_NEAR(a.bestLap, lap / 60.0, 0.03);
  EXPECT_NEAR(c.bestLap, lap / 50.0, 0.03);
  EXPECT_NEAR(a.bestSplit[0], lap / 3 / 60.0, 0.03);
  EXPECT_NEAR(a.bestSplit[1], 2 * lap / 3 / 60.0, 0.03);
  // The practice order: the faster best lap first.
  EXPECT_EQ(gSteward.runningOrder[0], 0);
  EXPECT_EQ(gSteward.runningOrder[1], 1);
  EXPECT_EQ(gSteward.runningOrder[2], 255);
  // The loop opens qualifying 60 s after the end.
  const int64_t ended = b.Frames();
  ASSERT_TRUE(b.RunUntil([] { return gGame.sessionType == 5; }, 70.0));
  EXPECT_NEAR((b.Frames() - ended) * ScriptedBench::kFrameSeconds, 60.0, 0.1);
  EXPECT_EQ(gGame.racePhase, 0);
  EXPECT_LT(b.Now(), 1.0);  // the session clock starts again
}

// The frame a light instance shows and the texture it gives for it.
int ShownFrame(const VornInstance* i) { return i && i->meshes ? i->meshes->surfaces[0].current_frame : -99; }
std::string ShownTexture(const VornInstance* i) {
  const VornSurface& s = i->meshes->surfaces[0];
  const VornTexture* t = s.material->GetStageTexture(s.current_frame, 0);
  return t ? t->name : "";
}

TEST(ScriptedBenchTest, TheOvalsLightsShowTheFramesRaceControlSets) {
  ScriptedBench b;
  b.AddCar(0);
  ASSERT_TRUE(b.Start());
  // A timed session opens with the start light off, the entry light 1 and the exit light 2.
  const struct {
    const char* what;
    const StewardLight& light;
    int frame;
    const char* texture;
  } kRows[] = {{"start", gSteward.startLight, 0, "STLITE00"},
               {"pit entry", gSteward.pitLight2, 1, "PTLIT01"},
               {"pit exit", gSteward.pitLight1, 2, "PTLIT02"}};
  for (const auto& r : kRows) {
    SCOPED_TRACE(r.what);
    ASSERT_NE(r.light.light, nullptr);
    ASSERT_NE(r.light.glow, nullptr);
    EXPECT_EQ(ShownFrame(r.light.light), r.frame);
    EXPECT_EQ(ShownFrame(r.light.glow), r.frame);
    EXPECT_EQ(ShownTexture(r.light.light).rfind(r.texture, 0), 0u) << ShownTexture(r.light.light);
    // Only the program moves the frames.
    EXPECT_FALSE(r.light.light->meshes->flags & VornMesh::kAutoAnimated);
  }
  // Five frames: 4 is the last shown, 5 leaves the light as it was.
  gSteward.startLight.Set(4);
  EXPECT_EQ(ShownTexture(gSteward.startLight.glow).rfind("STGLOW04", 0), 0u);
  gSteward.startLight.Set(5);
  EXPECT_EQ(ShownFrame(gSteward.startLight.light), 4);
  // The exit light's place along the lap is the pit exit's.
  const oval::Oval o{oval::Params{}};
  EXPECT_NEAR(gSteward.pitLight1Distance, o.Pits().pitOut, 3.0);
  // One caution light and its glow (names upper-cased when read), frames as the others.
  VornInstance* caution = gVidMan.trackScene->FindInstance("CAUTION_LIGHT01", nullptr);
  VornInstance* glow = gVidMan.trackScene->FindInstance("CAUTION_GLOW01", nullptr);
  ASSERT_NE(caution, nullptr);
  ASSERT_NE(glow, nullptr);
  caution->SetMaterialFrame(3, nullptr, 0);
  EXPECT_EQ(ShownTexture(caution).rfind("CAUTIONLIGHT03", 0), 0u) << ShownTexture(caution);
}

TEST(ScriptedBenchTest, RestartPutsEachCarAtTheSpotRaceControlGives) {
  ScriptedBench b;
  b.AddCar(0);
  b.AddCar(1);
  b.AddPaceCar();
  ASSERT_TRUE(b.Start());
  // Practice: each car in its stall (its starting position's), the pace car at its pit box.
  const struct {
    int32_t slot;
    int32_t starting;  // -1: as the field gave it
    bool placed;
    int32_t stall;
  } kRows[] = {{0, -1, true, 0}, {1, 44, true, 43}, {1, 46, false, 45}, {48, -1, true, 43}};
  for (const auto& r : kRows) {
    SCOPED_TRACE(testing::Message() << r.slot << " at " << r.starting);
    VehicleSlot& s = gDynMan.slots[r.slot];
    if (r.starting > 0) s.scoring.startingOrder = r.starting;
    s.ClearPitStall();
    const float away[3] = {1.0f, 2.0f, 3.0f}, none[3] = {};
    s.dynamics.SetPose(away, none);
    s.Restart(true);
    EXPECT_EQ(s.pitStall, r.stall);
    float want[3] = {1.0f, 2.0f, 3.0f}, angles[3];
    if (r.placed) {
      ASSERT_TRUE(r.slot == 48 ? gAIDatabase.PitSpot(r.stall, want, angles)
                               : gAIDatabase.PitStallSpot(r.stall, s.vehicleIndex, want, angles));
    }
    // Beyond the oval's 44 stalls no spot is known: the car stays where it stood.
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(s.dynamics.position[k], want[k], 1e-3) << k;
  }
}

TEST(ScriptedBenchTest, CarContactsTestTheProbesOfDrivenCarsWithABody) {
  ScriptedBench b;
  b.AddCar(0);
  ASSERT_TRUE(b.Start());
  ASSERT_TRUE(b.RunUntil([] { return gGame.racePhase == 5; }, 10.0));
  VehicleSlot& s = gDynMan.slots[0];
  VornInstance* body = s.dynamics.graphics.bodyInstance;
  ASSERT_NE(body, nullptr);
  const struct {
    int32_t mode;
    bool body;
    bool crossed;
  } kRows[] = {{1, true, true}, {0, true, true}, {2, true, false}, {3, true, false}, {1, false, false}};
  for (const auto& r : kRows) {
    SCOPED_TRACE(testing::Message() << "mode " << r.mode << (r.body ? "" : ", no body"));
    s.scoring.sector = 2;
    b.PlaceAt(0, -2.0);  // the forward probe reaches over the line
    s.dynamics.controlMode = r.mode;
    s.dynamics.graphics.bodyInstance = r.body ? body : nullptr;
    s.dynamics.ResolveVehicleContacts();
    EXPECT_EQ(s.scoring.sector, r.crossed ? 0 : 2);
  }
  s.dynamics.controlMode = 1;
  s.dynamics.graphics.bodyInstance = body;
}

TEST(ScriptedBenchTest, LapsComeFromTheTriggersAlone) {
  // The same scripted laps, on the oval with and without its timing responses.
  for (const bool timing : {true, false}) {
    SCOPED_TRACE(timing);
    ScriptedBench b;
    b.AddCar(0);
    if (!timing) b.DropTimingResponses();
    ASSERT_TRUE(b.Start());
    ASSERT_TRUE(b.RunUntil([] { return gGame.racePhase == 5; }, 10.0));
    b.PlaceAt(0, -30.0);
    b.SetSpeed(0, 60.0f);
    b.RunUntil([&] { return b.Distance(0) > 3.5 * ScriptedBench::LapLength(); }, 120.0);
    const ScoringRecord& r = gDynMan.slots[0].scoring;
    EXPECT_EQ(r.lapsCompleted, timing ? 3 : 0);
    EXPECT_EQ(r.bestLap > 0.0f, timing);
  }
}

TEST(ScriptedBenchTest, TwoEventsBackToBackEachCountTheirOwnTriggers) {
  ScriptedBench b;
  b.AddCar(0);
  b.SetEvents(2);
  ASSERT_TRUE(b.Start());
  for (const char* event : {"Bench 100", "Bench 200", "Bench 100"}) {
    SCOPED_TRACE(event);
    EXPECT_EQ(gServerScenes.Current().eventName, event);
    ASSERT_NE(gVidMan.trackScene, nullptr);
    EXPECT_EQ(gGame.sessionType, 4);
    ASSERT_TRUE(b.RunUntil([] { return gGame.racePhase == 5; }, 10.0));
    b.PlaceAt(0, -30.0);
    b.SetSpeed(0, 60.0f);
    ASSERT_TRUE(b.RunUntil([] { return gDynMan.slots[0].scoring.lapsCompleted == 2; }, 60.0));
    EXPECT_NEAR(gDynMan.slots[0].scoring.bestLap, ScriptedBench::LapLength() / 60.0, 0.03);
    b.NextEvent();
    b.Step();
  }
  EXPECT_EQ(b.EventLoads(), 4);
}

TEST(ScriptedBenchTest, AFiveLapRaceStartsGoesGreenFinishesAndWritesItsResults) {
  ScriptedBench b;
  for (int i = 0; i < 3; ++i) b.AddCar(i);
  b.AddCar(3, 2);  // remote: its laps come from its own message 8s
  b.AddPaceCar();
  b.SetRaceLaps(5);
  ASSERT_TRUE(b.Start());
  gConfig.SetLogDir("Log");
  plat::SetLocalTimeSource(FixedTime);  // the results file's name
  ToRace(b);
  EXPECT_EQ(gGame.racePhase, 4);
  EXPECT_EQ(gSteward.raceLaps, 5);

  // The session start goes out once, at 31 s; the pace lap begins at its start time.
  ASSERT_TRUE(b.RunUntil([] { return gGame.racePhase == 3; }, 45.0));
  const auto starts = b.Posted(4, 20);
  ASSERT_EQ(starts.size(), 1u);
  EXPECT_NEAR(starts[0].time, 31.0, 0.05);
  const float base = F32At(starts[0].message, 0), start = F32At(starts[0].message, 4);
  EXPECT_NEAR(base, starts[0].time + 1.5, 0.05);
  EXPECT_GE(start, base + 1.0f);
  EXPECT_LE(start, base + 3.0f);
  EXPECT_NEAR(b.Now(), start, 0.05);

  // The pace lap: the field in grid order at pace speed, the leader of the line-up
  // (the position-2 car) past three quarters of the lap brings the green.
  for (int i = 0; i < 4; ++i) {
    b.PlaceAtItsSpot(i);
    b.SetSpeed(i, 30.0f);
  }
  b.PlaceAt(ScriptedBench::kPaceSlot, 30.0);
  b.SetSpeed(ScriptedBench::kPaceSlot, 30.0f);
  // No green while the pace car is out; it pulls off at half the lap.
  ASSERT_TRUE(b.RunUntil([&] { return b.Distance(ScriptedBench::kPaceSlot) > 0.5 * ScriptedBench::LapLength(); }, 40.0));
  EXPECT_EQ(gGame.racePhase, 3);
  b.SetPaceCarOnTrack(false);
  b.Stop(ScriptedBench::kPaceSlot);
  ASSERT_TRUE(b.RunUntil([] { return gGame.racePhase == 5; }, 80.0));
  const int32_t leader = gSteward.lineUp.CarAt(0);
  EXPECT_EQ(gDynMan.slots[leader].scoring.startingOrder, 2);
  EXPECT_GE(std::fmod(b.Distance(leader) + 10 * ScriptedBench::LapLength(), ScriptedBench::LapLength()),
            0.75 * ScriptedBench::LapLength());
  const auto greens = b.Posted(4, 38);
  ASSERT_EQ(greens.size(), 1u);
  const double green = greens[0].time;
  EXPECT_FLOAT_EQ(gSteward.greenTime, static_cast<float>(green));
  const float speeds[] = {55.0f, 50.0f, 60.0f, 45.0f};
  for (int i = 0; i < 4; ++i) b.SetSpeed(i, speeds[i]);

  ASSERT_TRUE(b.RunUntil([] { return gSteward.AllVehiclesFinished(); }, 400.0));
  EXPECT_EQ(gGame.racePhase, 8);
  const int64_t finished = b.Frames();
  // The probes reach 4 m ahead: the script's own crossing of the last line comes a moment later.
  b.Steps(8);
  const auto script = ScriptedRace(b, green, 5);
  ASSERT_EQ(script.size(), 4u);
  EXPECT_EQ(script[0].slot, 2);
  for (const ScriptedResult& r : script) {
    SCOPED_TRACE(r.slot);
    EXPECT_EQ(gDynMan.slots[r.slot].scoring.lapsCompleted, static_cast<int>(r.laps.size()));
  }
  EXPECT_EQ(gDynMan.slots[2].scoring.lapsCompleted, 5);

  // The loop loads the next event 120 s later; its Post writes the results.
  const std::string results = b.Path("Log/Results/2026_05_17_14_03_09.txt");
  std::string text;
  EXPECT_FALSE(swtest::ReadFile(results, text));
  ASSERT_TRUE(b.RunUntil([&] { return b.EventLoads() == 2; }, 130.0));
  EXPECT_NEAR((b.Frames() - finished) * ScriptedBench::kFrameSeconds, 120.0, 0.1);
  std::string listing;
  swtest::RunCommand("cd '" + b.Path("") + "' && find . -path ./Season04 -prune -o -print", &listing);
  ASSERT_TRUE(swtest::ReadFile(results, text)) << listing;

  std::string out;
  EXPECT_EQ(CheckResultsFile(b, results, script, 4, "2026_05_17_14_03_09", &out), 0) << out << "\n" << text;
}

}  // namespace
