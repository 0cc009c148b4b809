// Curvatures on the ground, the line's shaping, the speed profile and its line
// times, measured on the generated oval's analytic surface and small graphs.
#include <cmath>
#include <array>
#include <set>
#include <string>
#include <vector>

#include "ai/ai_car_model.h"
#include "common/trace.h"
#include "race/vehicle_dynamics.h"
#include "race/vehicle_slot.h"
#include "tests/ai/aidb_fixture.h"
#include "tests/ai/analytic_ground.h"

using aitest::AIDbTest;
using aitest::Wp;
using oval::OvalGround;

namespace {

constexpr double kTheta = 12.0 * oval::kPi / 180.0;

class NoGround : public AIGround {
 public:
  bool Query(const float*, float&, float*) override { return false; }
};

// Remembers the points at which a line's ground normal was asked.
class RecordingGround : public aitest::FlatGround {
 public:
  RecordingGround() : FlatGround(0.0f) {}
  bool Query(const float p[3], float& h, float* n) override {
    if (n) centres.push_back({p[0], p[1], p[2]});
    return FlatGround::Query(p, h, n);
  }
  std::vector<std::array<float, 3>> centres;
};

class CountingModel : public ConstantGripModel {
 public:
  CountingModel() : ConstantGripModel(1.2f, 9.0f, 3.0f, 80.0f) {}
  float MaxCornerSpeed(float vc, const float* g, float c, int32_t steps) override {
    ++calls;
    return ConstantGripModel::MaxCornerSpeed(vc, g, c, steps);
  }
  int calls = 0;
};

class OvalProfile : public AIDbTest {
 protected:
  void LoadOval(bool with_pit_lane = true) {
    AiwDescription d = oval::Waypoints(shape);
    if (!with_pit_lane) {
      for (Waypoint& w : d.waypoints) w.linkIndex[2] = -1;
      d.waypoints.resize(MainCount(d));
    }
    ASSERT_TRUE(Load(WriteAiw(d)));
    gAIDatabase.Restart();
    gAIDatabase.SetGround(&ground);
  }
  static size_t MainCount(const AiwDescription& d) {
    size_t n = 0;
    for (const Waypoint& w : d.waypoints) n += w.branchId == 0;
    return n;
  }
  // Fully banked: this waypoint and both neighbours lie where the banking is whole.
  bool FullyBanked(const Waypoint& w) const {
    return w.prev && w.next && shape.At(w.prev->lapDistance).bank == 1 && shape.At(w.lapDistance).bank == 1 &&
           shape.At(w.next->lapDistance).bank == 1;
  }
  const oval::Oval shape{};
  OvalGround ground{shape};
};

TEST(CircleCurvature, ThroughThreePoints) {
  struct Case {
    float p[6];
    float k;
  } cases[] = {
      {{0, 0, 1, 1, 2, 0}, 1.0f},
      {{2, 0, 1, 1, 0, 0}, 1.0f},        // order does not set a sign
      {{0, 0, 5, 5, 10, 0}, 0.2f},       // radius 5
      {{0, 0, 1, 1, 2, 2}, 0.0f},        // collinear
      {{0, 0, 0, 0, 2, 0}, 0.0f},        // two coincide
      {{3, 4, 3, 4, 3, 4}, 0.0f},        // all coincide
  };
  for (const Case& c : cases)
    EXPECT_NEAR(CircleCurvature(c.p[0], c.p[1], c.p[2], c.p[3], c.p[4], c.p[5]), c.k, 1e-6f) << c.p[2];
}

TEST_F(OvalProfile, CurvaturesOnTheBankedGround) {
  LoadOval();
  gAIDatabase.ComputeCurvatures(nullptr);
  EXPECT_EQ(gAIDatabase.groundMisses, 0);
  int banked = 0, straight = 0;
  for (const Waypoint& w : gAIDatabase.waypoints) {
    if (w.branchId != 0) continue;
    const double z = w.linePos[2];
    if (FullyBanked(w)) {
      ++banked;
      const double cz = z > 0 ? shape.Half() : -shape.Half();
      const double rh = std::hypot(w.linePos[0], z - cz);
      EXPECT_NEAR(w.lineCurvature, std::cos(kTheta) / rh, 1e-3 * std::cos(kTheta) / rh) << w.lapDistance;
      EXPECT_NEAR(w.verticalCurvature, -std::sin(kTheta) / rh, 1e-3 * std::sin(kTheta) / rh) << w.lapDistance;
      EXPECT_NEAR(w.roadGravity[0], 9.81 * std::sin(kTheta), 1e-3);
      EXPECT_NEAR(w.roadGravity[1], -9.81 * std::cos(kTheta), 1e-3);
      EXPECT_NEAR(w.roadGravity[2], 0.0, 1e-3);
      // Lanes are measured too, each at its own radius.
      EXPECT_GT(w.lane0Curvature, 0.0f);
    } else if (std::fabs(z) < shape.Half() - 10) {
      ++straight;
      EXPECT_NEAR(w.lineCurvature, 0.0f, 1e-6f);
      EXPECT_NEAR(w.verticalCurvature, 0.0f, 1e-6f);
      EXPECT_NEAR(w.roadGravity[0], 0.0f, 1e-5f);
      EXPECT_NEAR(w.roadGravity[1], -9.81f, 1e-5f);
    }
  }
  EXPECT_GT(banked, 60);
  EXPECT_GT(straight, 100);
}

TEST_F(OvalProfile, FailedQueriesKeepTheResetValuesAndAreCounted) {
  LoadOval(false);
  NoGround none;
  gAIDatabase.SetGround(&none);
  for (Waypoint& w : gAIDatabase.waypoints) {
    w.lineCurvature = w.verticalCurvature = 0.5f;
    w.roadGravity[0] = 3.0f;
  }
  gAIDatabase.ComputeCurvatures(nullptr);
  EXPECT_EQ(gAIDatabase.groundMisses, gAIDatabase.Count());
  for (const Waypoint& w : gAIDatabase.waypoints) {
    EXPECT_EQ(w.lineCurvature, 0.0f);
    EXPECT_EQ(w.verticalCurvature, 0.0f);
    EXPECT_EQ(w.roadGravity[0], 0.0f);
    EXPECT_EQ(w.roadGravity[1], -9.81f);
  }
}

TEST_F(OvalProfile, TheRaceAsksTheHeightTree) {
  LoadOval(false);
  gAIDatabase.SetGround(nullptr);
  gAIDatabase.ComputeCurvatures(nullptr);
  // Until the track's height tree is built nothing lies under any waypoint.
  EXPECT_EQ(gAIDatabase.groundMisses, gAIDatabase.Count());
}

TEST_F(OvalProfile, PitLaneLeavesTheMainPathAndContinuesItsTimes) {
  ConstantGripModel model(1.2f, 9.0f, 3.0f, 80.0f);
  VehicleDynamics car;
  car.aiModel = &model;
  LoadOval(false);
  gAIDatabase.ComputeSpeedProfile(car);
  std::vector<float> alone;
  for (const Waypoint& w : gAIDatabase.waypoints) alone.push_back(w.profileSpeed);
  const float alone_lap = gAIDatabase.idealLapTime;

  swtest::ResetAllManagers();
  LoadOval(true);
  gAIDatabase.ComputeSpeedProfile(car);
  EXPECT_EQ(gAIDatabase.idealLapTime, alone_lap);
  float slowest_lane = 1e9f;
  for (size_t i = 0; i < gAIDatabase.waypoints.size(); ++i) {
    const Waypoint& w = gAIDatabase.waypoints[i];
    if (w.branchId == 0) {
      EXPECT_EQ(w.profileSpeed, alone[i]) << i;
    } else if (w.branchId == 1) {
      slowest_lane = std::min(slowest_lane, w.cornerSpeed);
      ASSERT_GE(w.lineTime, 0.0f) << i;
      // Past the line the lane restarts from its lap distance; before it, it goes on from the fork.
      if (w.prev->branchId == 0) {
        EXPECT_GT(w.lineTime, w.prev->lineTime);
      }
    }
  }
  EXPECT_LT(slowest_lane, 70.0f);  // the lane is slower somewhere: braking into it would show
  // The lap ends at the last main waypoint; waypoint 0 restarts at the line.
  const Waypoint& first = gAIDatabase.waypoints[0];
  EXPECT_EQ(first.lineTime, 0.0f);
  EXPECT_EQ(gAIDatabase.idealLapTime, first.prev->lineTime);
  EXPECT_GT(gAIDatabase.idealLapTime, shape.Lap() / 80.0);
  // The shaped line is gone again: every line position on the weather's blend.
  for (const Waypoint& w : gAIDatabase.waypoints)
    for (int k = 0; k < 3; ++k) EXPECT_FLOAT_EQ(w.linePos[k], w.pos[k] + w.lineLateral * w.perp[k]);
}

TEST_F(OvalProfile, LineTimesRestartAtTheLine) {
  // Lap distances 2 m on: waypoint 0 lies 2 m past the line.
  AiwDescription d = oval::Waypoints(shape);
  for (Waypoint& w : d.waypoints) w.lapDistance = std::fmod(w.lapDistance + 2.0f, d.lapLength);
  ASSERT_TRUE(Load(WriteAiw(d)));
  gAIDatabase.Restart();
  gAIDatabase.SetGround(&ground);
  ConstantGripModel model(1.2f, 9.0f, 3.0f, 80.0f);
  VehicleDynamics car;
  car.aiModel = &model;
  gAIDatabase.ComputeSpeedProfile(car);
  const Waypoint& first = gAIDatabase.waypoints[0];
  EXPECT_FLOAT_EQ(first.lineTime, 2.0f / ((first.prev->profileSpeed + first.profileSpeed) * 0.5f));
  EXPECT_EQ(gAIDatabase.idealLapTime, first.prev->lineTime);
}

TEST_F(AIDbTest, OptimiseLineTriesTenLateralsAndKeepsOnlyStrictGains) {
  // A square loop: every candidate gives the same corner speed to a grip-less model.
  ASSERT_TRUE(Load(WriteAiw([] {
    AiwDescription d;
    d.waypoints = {Wp(0, 0, 0, 3, 1), Wp(0, 0, 10, 0, 2), Wp(10, 0, 10, 1, 3), Wp(10, 0, 0, 2, 0)};
    for (Waypoint& w : d.waypoints) {
      w.perp[0] = 1;
      w.dryLateral = 0.25f;
      for (float& x : w.width) x = 5;
    }
    return d;
  }())));
  gAIDatabase.Restart();
  RecordingGround ground;
  gAIDatabase.SetGround(&ground);
  ConstantGripModel flat(1.2f, 9.0f, 3.0f, 0.0f);  // top speed 0: every candidate ties
  VehicleDynamics car;
  car.aiModel = &flat;
  gAIDatabase.OptimiseLine(car);
  Waypoint& w = gAIDatabase.waypoints[1];
  std::set<int> tried;
  for (const auto& p : ground.centres)
    if (std::fabs(p[0] - w.pos[0]) < 1 && std::fabs(p[2] - w.pos[2]) < 1e-6f)
      tried.insert(static_cast<int>(std::lround((p[0] - w.pos[0]) * 1000)));
  EXPECT_EQ(tried, (std::set<int>{205, 215, 225, 235, 245, 250, 255, 265, 275, 285, 295}));
  EXPECT_FLOAT_EQ(w.linePos[0], w.pos[0] + 0.25f);
}

// Faulty graphs end the braking walk within a lap instead of spinning.
TEST_F(AIDbTest, BrakingWalkEndsOnDegenerateGraphs) {
  struct Case {
    const char* name;
    std::vector<Waypoint> wps;
    float brake;
  } cases[] = {
      {"self-linked", {Wp(0, 0, 0, 0, 0)}, 9.0f},
      {"coincident loop", {Wp(1, 0, 1, 2, 1), Wp(1, 0, 1, 0, 2), Wp(1, 0, 1, 1, 0)}, 9.0f},
      {"no braking grip", {Wp(0, 0, 0, 3, 1), Wp(0, 0, 10, 0, 2), Wp(0, 0, 20, 1, 3), Wp(0, 0, 30, 2, 0)}, 0.0f},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    swtest::ResetAllManagers();
    AiwDescription d;
    d.waypoints = c.wps;
    ASSERT_TRUE(Load(WriteAiw(d)));
    gAIDatabase.Restart();
    aitest::FlatGround ground(0.0f);
    gAIDatabase.SetGround(&ground);
    ConstantGripModel model(1.2f, c.brake, 3.0f, 80.0f);
    VehicleDynamics car;
    car.aiModel = &model;
    gAIDatabase.ComputeSpeedProfile(car);
    for (const Waypoint& w : gAIDatabase.waypoints) EXPECT_TRUE(std::isfinite(w.profileSpeed));
  }
}

// Runs of coincident waypoints on a ring: each run's corner speed is its end's,
// reached by one walk. The braking walks used to go on through a run while a step
// left the speed equal, so every waypoint of a run walked the whole run.
TEST_F(AIDbTest, BrakingPassIsLinearOnCoincidentRuns) {
  constexpr int kPlaces = 100, kRun = 100, kCount = kPlaces * kRun;
  AiwDescription d;
  for (int i = 0; i < kCount; ++i) {
    const double t = 2 * oval::kPi * (i / kRun) / kPlaces;
    d.waypoints.push_back(Wp(static_cast<float>(300 * std::cos(t)), 0, static_cast<float>(300 * std::sin(t)),
                             (i + kCount - 1) % kCount, (i + 1) % kCount));
  }
  ASSERT_TRUE(Load(WriteAiw(d)));
  gAIDatabase.Restart();
  aitest::FlatGround ground(0.0f);
  gAIDatabase.SetGround(&ground);
  class CountingBrakes : public ConstantGripModel {
   public:
    float GripAlongPath(float v, float vc, const float* g, float c) override {
      ++asks;
      return ConstantGripModel::GripAlongPath(v, vc, g, c);
    }
    int64_t asks = 0;
  } model;
  VehicleDynamics car;
  car.aiModel = &model;
  gAIDatabase.ComputeSpeedProfile(car);
  EXPECT_LE(model.asks, 10 * kCount);
  // Within a run every waypoint takes the speed of the run's last one, the corner.
  for (int p = 0; p < kPlaces; ++p)
    for (int k = 0; k < kRun - 1; ++k)
      ASSERT_EQ(gAIDatabase.waypoints[p * kRun + k].cornerSpeed, gAIDatabase.waypoints[p * kRun + kRun - 1].cornerSpeed)
          << p << " " << k;
}

TEST_F(OvalProfile, ComputedOncePerEventAtTheFirstRestart) {
  LoadOval(false);
  CountingModel model;
  VehicleSlot a, b;
  a.SetSlotId(0);
  b.SetSlotId(1);
  a.dynamics.aiModel = b.dynamics.aiModel = &model;
  a.Restart(true);
  EXPECT_GT(model.calls, 0);
  EXPECT_GT(gAIDatabase.idealLapTime, 0.0f);
  model.calls = 0;
  b.Restart(true);
  a.Restart(false);
  EXPECT_EQ(model.calls, 0);
  gAIDatabase.Post();
  LoadOval(false);
  b.Restart(true);
  EXPECT_GT(model.calls, 0);
}

TEST_F(OvalProfile, DrivingSchoolComputesNoProfile) {
  LoadOval(false);
  gPlayerFile.settingsType.value = 6;
  CountingModel model;
  VehicleDynamics car;
  car.aiModel = &model;
  car.PrepareAIPath();
  EXPECT_EQ(model.calls, 0);
  EXPECT_EQ(gAIDatabase.idealLapTime, -1.0f);
}

TEST_F(OvalProfile, FailedGroundIsCountedInTheTrace) {
  LoadOval(false);
  NoGround none;
  gAIDatabase.SetGround(&none);
  ConstantGripModel model;
  VehicleDynamics car;
  car.aiModel = &model;
  gTrace.ReadCommandLine("trace=1", (dir.path() + "/").c_str());
  gAIDatabase.ComputeSpeedProfile(car);
  gTrace.Close();
  std::string log;
  ASSERT_TRUE(swtest::ReadFile(dir.Join("trace.txt"), log));
  const std::string want = "ground not found under " + std::to_string(gAIDatabase.Count()) + " of " +
                           std::to_string(gAIDatabase.Count()) + " waypoints";
  EXPECT_NE(log.find(want), std::string::npos) << log;
}

}  // namespace
