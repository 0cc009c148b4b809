// Computer-driven sample cars on the generated oval, stepped by the race field in
// 1/40-s frames: a car stopped backwards against the outer wall recovers and laps
// again, a car moved 57 m at speed finds its waypoint again, the pace car leaves its
// stall, paces, takes the pit lane and is parked at the pit-in line, and a seeded
// field of 44 cars drives the same inputs on a built and on a cached height tree.
// The tests of the driving steps wait until those steps are built.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "ai/steward.h"
#include "common/rotation.h"
#include "engine/engine.h"
#include "race/collision_world.h"
#include "race/searchgrid.h"
#include "race/step_probe.h"
#include "tests/ai/reference_queries.h"
#include "tests/support/reset_managers.h"
#include "tests/support/test_support.h"
#include "tools/ai_lap_probe/oval_run.h"
#include "tools/trackgen/oval.h"

namespace {

#if __has_include("ai/ai_tracking.cpp") && __has_include("ai/ai_lines.cpp") && __has_include("ai/ai_speed.cpp") && \
    __has_include("ai/ai_controls.cpp")
constexpr bool kDriversBuilt = true;
#else
constexpr bool kDriversBuilt = false;
#endif

constexpr int32_t kPace = DynMan::kExtraSlot;

float Speed(const VehicleDynamics& c) {
  return std::sqrt(c.velocity[0] * c.velocity[0] + c.velocity[1] * c.velocity[1] + c.velocity[2] * c.velocity[2]);
}

// The horizontal angle between the car's nose and the direction of the lap at w.
float HeadingError(const VehicleDynamics& c, const Waypoint& w) {
  const float* R = c.orientation;
  // The nose is the body's -z axis.
  const float fx = -R[2], fz = -R[8];
  const float dot = fx * w.lineDir[0] + fz * w.lineDir[2];
  const float cross = fx * w.lineDir[2] - fz * w.lineDir[0];
  return std::fabs(std::atan2(cross, dot));
}

class OvalDrive : public ::testing::Test {
 protected:
  void SetUp() override {
    swtest::ResetAllManagers();
    if (triggers) {
      // Race control's trigger path: the responses are bound as the scene loads.
      VornEngine::ResetForTest();
      ASSERT_EQ(VornEngine::Create(&engine, nullptr, 0, 0, VornEngine::kInitNoDisplay), 0);
      gSteward.Setup();
    }
    dir.Enter();
    ASSERT_TRUE(swtest::WriteOvalAndCars(dir.path()));
    OpenWorld(7);
    if (triggers) {
      gSearchGrid.Build(gVidMan.trackScene);
      gCollisionWorld.Build(gVidMan.trackScene);
    }
  }
  void TearDown() override {
    world.Close();
    if (triggers) VornEngine::ResetForTest();
    swtest::ResetAllManagers();
  }
  void OpenWorld(uint32_t seed) {
    ovalrun::Seed(seed);
    std::string error;
    ASSERT_TRUE(world.Open(dir.path(), error)) << error;
  }
  // Slot `slot` from grid place `slot`, started.
  void GridCar(int32_t slot) {
    float pos[3], ori[3];
    ASSERT_TRUE(gAIDatabase.GridSpot(slot, pos, ori));
    std::string error;
    ASSERT_TRUE(world.AddCar(slot, pos, ori, slot, error)) << error;
    ovalrun::OvalWorld::Start(slot);
  }
  // The main path's waypoint at or just past lap distance d.
  static Waypoint* MainAt(float d) {
    for (Waypoint& w : gAIDatabase.waypoints)
      if (w.branchId == 0 && w.lapDistance >= d) return &w;
    return nullptr;
  }
  // Frames until done() or the limit (s); false on the limit.
  template <class Done>
  static bool RunUntil(Done done, double seconds) {
    for (int64_t f = 0; f < static_cast<int64_t>(seconds / ovalrun::kFrame); ++f) {
      ovalrun::OvalWorld::Frame();
      if (done()) return true;
    }
    return false;
  }

  bool triggers = false;  // race control's trigger path
  VornEngine* engine = nullptr;
  swtest::ScopedTempDir dir;
  ovalrun::OvalWorld world;
  const oval::Oval shape{};
};

// The runs of the driving steps: skipped, without making the oval, until they are built.
class OvalDriverRun : public OvalDrive {
 protected:
  void SetUp() override {
    if (!kDriversBuilt) GTEST_SKIP() << "the computer driver's driving steps are not built yet";
    OvalDrive::SetUp();
  }
};

// The runs on race control's trigger path: a car's own body meets the lines.
class OvalDriverRunWithTriggers : public OvalDriverRun {
 protected:
  OvalDriverRunWithTriggers() { triggers = true; }
};

// Stopped on the front straight facing back and out, its nose against a plane along
// the outer edge that takes away any velocity into it (the walls' contacts stand in).
TEST_F(OvalDriverRun, BackwardsAtTheWallRecoversAndLapsAgain) {
  GridCar(0);
  AIDriver& d = gDynMan.slots[0].driver;
  VehicleDynamics& c = gDynMan.slots[0].dynamics;
  // 100 m down the front straight (x = radius, +z along the lap); the wall at the outer edge.
  const double wall = shape.prm.radius + shape.prm.width / 2;
  const float pos[3] = {static_cast<float>(wall - 2.2), 0.0f, 100.0f};
  // Facing back along the lap and out into the wall: of the two headings 135 degrees
  // off the lap's, the one whose nose points +x (outward) and -z (backward).
  const Waypoint* here = MainAt(100.0f);
  ASSERT_NE(here, nullptr);
  float ori[3] = {0.0f, 0.0f, 0.0f};
  for (const float turn : {0.75f, -0.75f}) {
    ori[1] = here->heading + turn * static_cast<float>(oval::kPi);
    float R[9];
    EulerToMatrix(ori, R);
    if (-R[2] > 0.0f && -R[8] < 0.0f) break;
  }
  ovalrun::OvalWorld::Place(c, pos, ori);
  // The plane at the outer edge: no corner of the car may move past it, the tail's
  // no more than the nose's (a car reversing away meets the wall with its tail).
  auto against_wall = [&] {
    const float* R = c.orientation;
    const double reach = 2.4 * std::fabs(R[2]) + 1.0 * std::fabs(R[0]);
    if (c.position[0] + reach > wall && c.velocity[0] > 0.0f) c.velocity[0] = 0.0f;
  };
  std::vector<int32_t> modes;
  int64_t frames = 0;
  bool recovered = false;
  for (; frames < 40 * 40 && !recovered; ++frames) {
    ovalrun::OvalWorld::Frame();
    against_wall();
    if (modes.empty() || modes.back() != d.lines.lineWord) modes.push_back(d.lines.lineWord);
    const Waypoint* w = c.NearestWaypoint();
    recovered = w && w->branchId == 0 && HeadingError(c, *w) < 0.5f && Speed(c) > 20.0f && ovalrun::OnRoad(*w, c.position);
    if (frames == 8 * 40) {
      EXPECT_NE(std::find(modes.begin(), modes.end(), 3), modes.end()) << "no reversing within 8 s";
    }
  }
  EXPECT_TRUE(recovered) << "after " << frames * ovalrun::kFrame << " s, line word " << d.lines.lineWord;
  // Reversing (3), then turning forward (4), then out on line 6 or 9.
  const auto three = std::find(modes.begin(), modes.end(), 3);
  ASSERT_NE(three, modes.end());
  const auto four = std::find(three, modes.end(), 4);
  ASSERT_NE(four, modes.end());
  const auto out = std::find_if(four, modes.end(), [](int32_t m) { return m > 4; });
  ASSERT_NE(out, modes.end());
  EXPECT_TRUE(*out == 6 || *out == 9) << *out;
}

// Moved 57 m down its path at speed, the car holds the waypoint that the plain scan
// gives for where it landed, and keeps lapping.
TEST_F(OvalDriverRun, MovedFiftySevenMetresFindsItsWaypointAndLapsOn) {
  GridCar(0);
  AIDriver& d = gDynMan.slots[0].driver;
  VehicleDynamics& c = gDynMan.slots[0].dynamics;
  // Up to speed on the back straight.
  ASSERT_TRUE(RunUntil(
      [&] {
        return d.tracking.currentWaypoint && d.tracking.currentWaypoint->lapDistance > 700.0f && Speed(c) > 30.0f;
      },
      90.0));
  const Waypoint* from = d.tracking.currentWaypoint;
  ASSERT_EQ(from->branchId, 0);
  // 57 m further along the lap, the same offset from the line and the same velocity.
  const Waypoint* to = from;
  float moved = 0.0f;
  while (moved < 57.0f && to->next) moved += to->segmentLength, to = to->next;
  const float along = 57.0f - (moved - to->prev->segmentLength);
  for (int i = 0; i < 3; ++i) c.position[i] += (to->prev->linePos[i] + along * to->prev->lineDir[i]) - from->linePos[i];
  const float landed[3] = {c.position[0], c.position[1], c.position[2]};
  Waypoint* expected = aitest::ReferenceNearestWaypointOnPath(gAIDatabase, landed, d.tracking.pathId);
  ASSERT_NE(expected, nullptr);
  ovalrun::OvalWorld::Frame();
  EXPECT_EQ(d.tracking.currentWaypoint, expected)
      << d.tracking.currentWaypoint->lapDistance << " against " << expected->lapDistance;
  // Laps on: the line twice more, on the road.
  const Waypoint& w0 = *gAIDatabase.GetWaypoint(0);
  int crossings = 0;
  double before = ovalrun::PastPlane(w0, c.position);
  ASSERT_TRUE(RunUntil(
      [&] {
        const double now = ovalrun::PastPlane(w0, c.position);
        if (before < 0.0 && now >= 0.0 && now - before < 10.0) ++crossings;
        before = now;
        return crossings == 2;
      },
      150.0));
}

// The pace car from its stall: 9, 16 and 15 on line 12, out on the road, the pace
// speed held on the main path; sent in, it takes the fork on line 16, and at the
// pit-in line race control parks it off the track.
TEST_F(OvalDriverRunWithTriggers, PaceCarLeavesItsStallPacesAndTakesThePitLane) {
  float pos[3], ori[3];
  ASSERT_TRUE(gAIDatabase.PitSpot(43, pos, ori));
  std::string error;
  ASSERT_TRUE(world.AddCar(kPace, pos, ori, 43, error)) << error;
  AIDriver& d = gDynMan.slots[kPace].driver;
  VehicleDynamics& c = gDynMan.slots[kPace].dynamics;
  const float pace = gSteward.formationSpeed;
  d.states.speedLimit = pace;
  d.LaunchFromStall();
  ASSERT_EQ(d.states.aiState, 9);
  std::vector<int32_t> states{9};
  int off_road = 0;
  ASSERT_TRUE(RunUntil(
      [&] {
        if (states.back() != d.states.aiState) states.push_back(d.states.aiState);
        const Waypoint* w = c.NearestWaypoint();
        if (!w || !ovalrun::OnRoad(*w, c.position)) ++off_road;
        return d.states.aiState == 15 && d.tracking.currentWaypoint && d.tracking.currentWaypoint->branchId == 0;
      },
      60.0));
  EXPECT_EQ(states, (std::vector<int32_t>{9, 16, 15}));
  EXPECT_EQ(d.lines.lineWord, 12);
  EXPECT_EQ(off_road, 0);
  // Settled, it holds the pace speed round the main path.
  RunUntil([] { return false; }, 10.0);
  float worst = 0.0f;
  for (int f = 0; f < 40 * 40; ++f) {
    ovalrun::OvalWorld::Frame();
    if (d.tracking.currentWaypoint && d.tracking.currentWaypoint->branchId == 0)
      worst = std::fmax(worst, std::fabs(Speed(c) - pace));
  }
  EXPECT_LE(worst, 1.0f) << "pace " << pace;
  EXPECT_EQ(d.lines.lineWord, 12);

  // Sent in: the fork on line 16, then the pit-in line on the lane, where its body
  // meets the trigger: race control's event 4 parks it.
  VehicleSlot& slot = gDynMan.slots[kPace];
  ASSERT_TRUE(c.graphics.ownsBody) << "the pace car carries no body of its own";
  std::vector<float> events_at_z;
  race::SetStepProbe([&](const char* name, int32_t car) {
    if (car == kPace && std::strcmp(name, "AIDriver::OnEvent") == 0) events_at_z.push_back(c.position[2]);
  });
  d.states.aiState = 7;
  bool forked_on_16 = false;
  const bool parked = RunUntil(
      [&] {
        if (d.tracking.currentWaypoint && d.tracking.currentWaypoint->branchId == 1 && d.lines.lineWord == 16)
          forked_on_16 = true;
        return (slot.flags & VehicleSlot::kOnTrack) == 0;
      },
      120.0);
  race::SetStepProbe(nullptr);
  ASSERT_TRUE(parked) << "at z " << c.position[2] << ", state " << d.states.aiState;
  EXPECT_TRUE(forked_on_16);
  // The event came at the pit-in line, where the trigger spans only the pit road. The
  // first parks the car in its box; the same frame's other probes' events find it there.
  ASSERT_FALSE(events_at_z.empty());
  EXPECT_NEAR(events_at_z.front(), shape.Pits().pitIn, 3.0);
  EXPECT_LT(c.position[0], shape.prm.radius - shape.prm.width / 2);
  // Off the track: not live, not active, its driver deactivated.
  EXPECT_EQ(slot.flags & (VehicleSlot::kActive | VehicleSlot::kOnTrack | VehicleSlot::kLive), 0u);
  EXPECT_EQ(d.states.aiState, 3);
}

// Two worlds one after the other in one program, as the drivers' benchmark runs its
// races: the first car's body goes back before its scene is freed, and the same
// slot's car of the second world is built into the second scene.
TEST_F(OvalDrive, ASecondWorldBuildsItsOwnCar) {
  GridCar(0);
  const VehicleGraphics& g = gDynMan.slots[0].dynamics.graphics;
  ASSERT_TRUE(g.ownsBody);
  EXPECT_EQ(gVidMan.trackScene->FindInstance("SLOT000", nullptr), g.bodyInstance);
  world.Close();
  EXPECT_FALSE(g.ownsBody);
  EXPECT_EQ(g.bodyInstance, nullptr);
  OpenWorld(7);
  GridCar(0);
  ASSERT_TRUE(g.ownsBody);
  ASSERT_NE(g.bodyInstance, nullptr);
  EXPECT_EQ(gVidMan.trackScene->FindInstance("SLOT000", nullptr), g.bodyInstance);
  for (int f = 0; f < 40; ++f) ovalrun::OvalWorld::Frame();
}

// 44 cars from the grid, one seed's run on the height tree built and on the one read
// from its cache: the same inputs frame by frame, all finite.
TEST_F(OvalDrive, SeededFieldDrivesTheSameInputsTwice) {
  // Each car's top speed over the second run.
  float fastest[44] = {};
  auto run = [&](std::vector<uint32_t>& inputs, int& non_finite) {
    for (int32_t slot = 0; slot < 44; ++slot) {
      GridCar(slot);
      if (HasFatalFailure()) return;
    }
    for (int f = 0; f < 60 * 40; ++f) {
      if (!kDriversBuilt)
        for (int32_t slot = 0; slot < 44; ++slot) ovalrun::Pursue(gDynMan.slots[slot], 30.0f);
      ovalrun::OvalWorld::Frame();
      for (int32_t slot = 0; slot < 44; ++slot) {
        const VehicleDynamics& c = gDynMan.slots[slot].dynamics;
        fastest[slot] = std::fmax(fastest[slot], Speed(c));
        for (float v : {c.throttle, c.brake, c.steering}) {
          non_finite += !std::isfinite(v);
          uint32_t bits;
          std::memcpy(&bits, &v, sizeof bits);
          inputs.push_back(bits);
        }
      }
    }
  };
  // The first run builds the height tree and writes its cache, the second reads the
  // cache back: the same race from either (a read tree once took other cells at
  // their shared edges, and the race went another way).
  const std::string cache = dir.Join("LOG/HAT/Season04+~5cTracks+~5cOval+~5cOval.hat");
  auto touch = [&](const std::string& rel, const char* when) {
    ASSERT_EQ(swtest::RunCommand("TZ=UTC touch -d '" + std::string(when) + "' '" + dir.Join(rel) + "'"), 0);
  };
  auto reopen = [&](bool build) {
    world.Close();
    swtest::ResetAllManagers();
    if (build) {
      std::remove(cache.c_str());
    } else {
      for (const char* f : {"Season04/Tracks/Oval/Oval.scn", "Season04/Tracks/Oval/Oval.MAS", "Season04/Tracks/terrain.ini"})
        touch(f, "2020-01-01");
      touch(cache.substr(dir.path().size() + 1), "2021-01-01 00:00:00");
    }
    OpenWorld(7);
  };
  std::vector<uint32_t> first, second;
  int non_finite = 0;
  reopen(true);
  ASSERT_GT(HeightTree::FileModificationTime(cache.c_str()), 1609459200) << "the first run wrote no cache";
  run(first, non_finite);
  if (HasFatalFailure()) return;
  reopen(false);
  ASSERT_EQ(HeightTree::FileModificationTime(cache.c_str()), 1609459200) << "the second run did not read the cache";
  run(second, non_finite);
  if (HasFatalFailure()) return;
  ASSERT_EQ(first.size(), second.size());
  size_t differ = 0;
  while (differ < first.size() && first[differ] == second[differ]) ++differ;
  EXPECT_EQ(differ, first.size()) << "first difference at frame " << differ / (44 * 3) << ", car " << differ / 3 % 44;
  EXPECT_EQ(non_finite, 0);
  int replaced = 0;
  for (int32_t slot = 0; slot < 44; ++slot) replaced += gDynMan.slots[slot].driver.controls.nonFiniteOutputs;
  EXPECT_EQ(replaced, 0);
  // They drove: every car got up to speed. Their bodies meet, and the pack of 44
  // jams in the first turn, so not every car is still moving at the end.
  for (int32_t slot = 0; slot < 44; ++slot) EXPECT_GT(fastest[slot], 20.0f) << "car " << slot;
}

}  // namespace
