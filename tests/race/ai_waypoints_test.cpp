// Where a car is on the waypoints: the nearest-waypoint caches, the three lap
// distances, the timing-line crossing time and the run through the pit lane.
#include <cmath>
#include <limits>

#include "ai/scoring.h"
#include "ai/steward.h"
#include "common/rotation.h"
#include "race/dynman.h"
#include "shell/game.h"
#include "shell/plrfile.h"
#include "tests/ai/aidb_fixture.h"

using aitest::Wp;

namespace {

constexpr float kLap = 200.0f;
constexpr int kLoop = 20;  // waypoints 10 m apart round the lap

// A 50 m square run anticlockwise from above, its start line half-way along the
// first side: lap distance s lies at perimeter point s + 25, corners at s = 25,
// 75, 125 and 175, between waypoints.
void SquarePoint(float s, float p[3], float perp[3]) {
  float q = std::fmod(s + 25.0f, kLap);
  if (q < 0.0f) q += kLap;
  const int side = static_cast<int>(q / 50.0f) % 4;
  const float u = q - 50.0f * static_cast<float>(side);
  const float start[4][2] = {{0, 0}, {0, -50}, {50, -50}, {50, 0}};
  const float dir[4][2] = {{0, -1}, {1, 0}, {0, 1}, {-1, 0}};
  p[0] = start[side][0] + u * dir[side][0];
  p[1] = 0.0f;
  p[2] = start[side][1] + u * dir[side][1];
  perp[0] = -dir[side][1];
  perp[1] = 0.0f;
  perp[2] = dir[side][0];
}

class AIWaypoints : public aitest::AIDbTest {
 protected:
  void SetUp() override {
    AIDbTest::SetUp();
    AiwDescription d;
    d.lapLength = kLap;
    d.sector1Length = 70.0f;
    d.sector2Length = 140.0f;
    for (int i = 0; i < kLoop; ++i) {
      float p[3], perp[3];
      SquarePoint(10.0f * static_cast<float>(i), p, perp);
      Waypoint w = Wp(p[0], p[1], p[2], (i + kLoop - 1) % kLoop, (i + 1) % kLoop);
      for (int k = 0; k < 3; ++k) w.perp[k] = perp[k];
      w.width[0] = w.width[1] = w.drivableWidth[0] = w.drivableWidth[1] = 8.0f;
      w.lapDistance = 10.0f * static_cast<float>(i);
      d.waypoints.push_back(w);
    }
    // A two-waypoint pit lane far off the loop.
    for (int i = 0; i < 2; ++i) {
      Waypoint w = Wp(200.0f, 0.0f, 200.0f + 10.0f * static_cast<float>(i), i ? kLoop : -1, i ? -1 : kLoop + 1, -1, 1);
      w.perp[0] = 1.0f;
      w.width[0] = w.width[1] = w.drivableWidth[0] = w.drivableWidth[1] = 4.0f;
      d.waypoints.push_back(w);
    }
    float stall[3], perp[3];
    SquarePoint(165.0f, stall, perp);
    TrackSpot spot;
    for (int k = 0; k < 3; ++k) spot.pos[k] = stall[k] + 9.0f * perp[k];
    spot.ori[1] = 1.0f;
    d.pits.push_back(spot);
    ASSERT_TRUE(Load(WriteAiw(d)));
    for (int i = 0; i < kLoop; ++i) gAIDatabase.waypoints[i].lineTime = static_cast<float>(i);
    gAIDatabase.idealLapTime = 20.0f;
    slot().dynamics.SetSlotId(0);
    slot().scoring.slotId = 0;
    slot().pitStall = 0;
  }

 public:
  VehicleSlot& slot() { return gDynMan.slots[0]; }
  VehicleDynamics& car() { return slot().dynamics; }
  Waypoint* W(int i) { return &gAIDatabase.waypoints[i]; }
  // The car `lateral` m to the side of lap distance s, its cache forgotten.
  void Place(float s, float lateral = 0.0f, int side = 1) {
    float p[3], perp[3];
    SquarePoint(s, p, perp);
    for (int k = 0; k < 3; ++k) car().position[k] = p[k] + lateral * perp[k];
    car().nearestWaypoint = nullptr;
    slot().scoring.sector = side;
  }
};

TEST_F(AIWaypoints, NearestWaypointSearchesOnlyAfterTheCarMoved) {
  Place(100.0f);
  EXPECT_EQ(car().NearestWaypoint(), W(10));
  // A planted answer survives moves up to 0.25 m: no search was made.
  car().nearestWaypoint = W(3);
  car().position[0] += 0.24f;
  EXPECT_EQ(car().NearestWaypoint(), W(3));
  car().position[0] += 0.02f;
  EXPECT_EQ(car().NearestWaypoint(), W(10));
  car().nearestWaypoint = W(3);
  const float at[3] = {car().position[0], 0.0f, car().position[2]}, none[3] = {};
  car().SetPose(at, none);
  EXPECT_EQ(car().NearestWaypoint(), W(10));
}

TEST_F(AIWaypoints, NearestPathWaypointKeepsACachedPitLaneWaypoint) {
  Place(100.0f);
  car().nearestWaypoint = W(kLoop + 1);
  EXPECT_EQ(car().NearestPathWaypoint(), W(kLoop + 1));
  // A racing-line waypoint is replaced by the pit lane's nearest.
  car().nearestWaypoint = W(10);
  EXPECT_EQ(car().NearestPathWaypoint(), W(kLoop));
}

TEST_F(AIWaypoints, LapDistanceWrapsOnceThenClamps) {
  const struct {
    float s, lateral, w5;  // w5: lap distance given to waypoint 5 (at s = 50)
    float expected;
  } cases[] = {
      {100.0f, 0.0f, 50.0f, 100.0f},   // on a waypoint
      {103.0f, 3.0f, 50.0f, 103.0f},   // off the line: only the along-track part
      {197.0f, 0.0f, 50.0f, 197.0f},   // L - 3: nearest is waypoint 0, offset -3
      {2.0f, -2.0f, 50.0f, 2.0f},
      {51.0f, 0.0f, -500.0f, 0.0f},    // wraps once, still below 0
      {51.0f, 0.0f, 900.0f, kLap},     // wraps once, still above L
      {51.0f, 0.0f, -10.0f, 191.0f},   // one wrap suffices
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "s " << c.s << " w5 " << c.w5);
    W(5)->lapDistance = c.w5;
    Place(c.s, c.lateral);
    EXPECT_NEAR(car().LapDistance(), c.expected, 1e-3f);
  }
}

TEST_F(AIWaypoints, UnwrappedDistanceFollowsTheLineSide) {
  const struct {
    float s;
    int side;
    float expected;
  } cases[] = {
      {193.0f, 0, -7.0f},  // waypoint 19 lies in the last third: -L
      {193.0f, 2, 193.0f},
      {197.0f, 0, -3.0f},  // waypoint 0 is at the line: the offset alone
      {3.0f, 2, 203.0f},   // waypoint 0 in the first third: +L
      {3.0f, 1, 3.0f},
      {100.0f, 0, 100.0f},
      {100.0f, 2, 100.0f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "s " << c.s << " side " << c.side);
    Place(c.s, 0.0f, c.side);
    EXPECT_NEAR(car().LapDistanceUnwrapped(), c.expected, 1e-3f);
  }
}

TEST_F(AIWaypoints, SecondaryDistanceInterpolatesTheLineTimes) {
  // Line times are the waypoint numbers; the ideal lap time is 20.
  const struct {
    float s;
    int side, cached;  // cached: the waypoint planted in the cache
    float expected;
  } cases[] = {
      {88.0f, 1, 10, 9.0f},    // behind the previous waypoint: its value
      {98.0f, 1, 10, 9.8f},    // between previous and nearest
      {103.0f, 1, 10, 10.3f},  // between nearest and next
      {113.0f, 1, 10, 11.0f},  // past the next: its value
      {195.0f, 0, 19, -0.5f},  // line side 0: the last third's values less 20
      {5.0f, 2, 0, 20.5f},     // line side 2: the first third's values plus 20
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "s " << c.s << " side " << c.side);
    Place(c.s, 1.0f, c.side);
    car().nearestWaypoint = W(c.cached);
    for (int k = 0; k < 3; ++k) car().nearestWaypointPos[k] = car().position[k];
    EXPECT_NEAR(car().SecondaryLapDistance(), c.expected, 1e-4f);
  }
}

TEST_F(AIWaypoints, MissingOrCoincidingNeighboursGiveTheWaypointsOwnValues) {
  Place(100.0f, 0.0f, 1);
  car().position[2] += 2.0f;  // 2 m along the track past waypoint 10
  W(10)->lineTime = 10.0f;
  struct Row {
    Waypoint *prev, *next;
  } rows[] = {{nullptr, W(11)}, {W(9), nullptr}, {W(11), W(11)}};
  for (const Row& r : rows) {
    W(10)->prev = r.prev;
    W(10)->next = r.next;
    // Planted: the search's cells follow the links this changes.
    car().nearestWaypoint = W(10);
    for (int k = 0; k < 3; ++k) car().nearestWaypointPos[k] = car().position[k];
    EXPECT_NEAR(car().LapDistance(), 100.0f, 1e-4f);
    EXPECT_NEAR(car().LapDistanceUnwrapped(), 100.0f, 1e-4f);
    EXPECT_NEAR(car().SecondaryLapDistance(), 10.0f, 1e-4f);
  }
  gAIDatabase.ResetForTest();
  car().nearestWaypoint = nullptr;
  EXPECT_EQ(car().LapDistance(), 0.0f);
  EXPECT_EQ(car().LapDistanceUnwrapped(), 0.0f);
  EXPECT_EQ(car().SecondaryLapDistance(), 0.0f);
}

TEST(TimingLineCrossTime, DatesTheCrossingWithinTheLastTick) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const struct {
    const char* what;
    float planeZ;  // the plane z = planeZ, its normal -z (the way the car drives)
    float velocity[3], spin[3];
    int probe;
    float expected;  // before the last step time (0.025 at most); -1: the step time
  } cases[] = {
      {"not reached yet", -0.5f, {0, 0, -40}, {0, 0, 0}, 13, -1.0f},
      {"crossed mid-tick", 0.5f, {0, 0, -40}, {0, 0, 0}, 13, 0.0125f},
      {"one whole tick late", 1.0f, {0, 0, -40}, {0, 0, 0}, 13, 0.025f},
      {"two ticks late", 2.0f, {0, 0, -40}, {0, 0, 0}, 13, 0.025f},
      {"the probe end crossed first", -0.2f, {0, 0, -40}, {0, 0, 0}, 0, 0.02f},
      {"index past the probes", -0.2f, {0, 0, -40}, {0, 0, 0}, 13, -1.0f},
      {"moving along the line", 0.5f, {40, 0, 0}, {0, 0, 0}, 0, 0.0f},
      {"the probe end swept by the spin", 0.1f, {0, 0, 0}, {0, 10, 0}, 1, 0.01f},
      {"a plane that is not finite", nan, {0, 0, -40}, {0, 0, 0}, 0, -1.0f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    VehicleDynamics car;
    car.lastStepTime = 7.0f;
    for (int k = 0; k < 3; ++k) car.localVelocity[k] = c.velocity[k], car.angularVelocity[k] = c.spin[k];
    car.probeEnds[0][2] = -1.0f;  // the nose
    car.probeEnds[1][0] = 1.0f;   // the side
    const float point[3] = {0.0f, 0.0f, c.planeZ}, normal[3] = {0.0f, 0.0f, -1.0f};
    const float t = car.TimingLineCrossTime(point, normal, c.probe);
    EXPECT_NEAR(t, c.expected < 0.0f ? 7.0f : 7.0f - c.expected, 1e-5f);
  }
}

class GarageRun : public AIWaypoints {
 protected:
  void SetUp() override {
    AIWaypoints::SetUp();
    Arm();
  }
  // A race under way with flag rules on, the car on a sound loop at lap distance 100.
  void Arm() {
    gGame.phase = Game::kRun;
    gGame.racePhase = 5;
    gPlayerFile.flagRules[PlayerFile::kCurrent].SetClamped(2);
    for (int i = 0; i < kLoop; ++i) W(i)->next = W((i + 1) % kLoop);
    car().pitState.inPitLane = false;
    const float none[3] = {};
    car().SetPose(none, none);
    Place(100.0f, 0.0f, 1);
    slot().scoring.lapValidity = 2;
  }
};

TEST_F(GarageRun, EndsAtTheFirstWaypointOfTheLapInTheStallsOrientation) {
  car().MoveToGarageSpot();
  for (int k = 0; k < 3; ++k) EXPECT_FLOAT_EQ(car().position[k], W(0)->pos[k]);
  const float ori[3] = {0.0f, 1.0f, 0.0f};
  float m[9];
  EulerToMatrix(ori, m);
  for (int k = 0; k < 9; ++k) EXPECT_FLOAT_EQ(car().orientation[k], m[k]);
  EXPECT_EQ(slot().scoring.lapValidity, 1);
  EXPECT_FLOAT_EQ(car().graphics.position[0], W(0)->pos[0]);
}

TEST_F(GarageRun, LeavesTheCarWhereItWas) {
  const struct {
    const char* what;
    void (*prepare)(GarageRun&);
  } cases[] = {
      {"flag rules off", [](GarageRun&) { gPlayerFile.flagRules[PlayerFile::kCurrent].SetClamped(0); }},
      {"within 0.5 m of the stall",
       [](GarageRun& t) {
         float at[3], ori[3];
         ASSERT_TRUE(gSteward.PitStallSpot(0, at, ori));
         at[0] += 0.4f;
         for (int k = 0; k < 3; ++k) t.car().position[k] = at[k];
       }},
      {"no waypoint of the car's line side", [](GarageRun& t) { t.slot().scoring.sector = 7; }},
      {"a missing link on the way", [](GarageRun& t) { t.W(13)->next = nullptr; }},
      {"a missing link after the stall", [](GarageRun& t) { t.W(18)->next = nullptr; }},
      {"in the pit lane on racing-line waypoints", [](GarageRun& t) { t.car().pitState.inPitLane = true; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Arm();
    c.prepare(*this);
    float before[3], angles[3];
    for (int k = 0; k < 3; ++k) before[k] = car().position[k], angles[k] = car().angles[k];
    car().MoveToGarageSpot();
    for (int k = 0; k < 3; ++k) {
      EXPECT_EQ(car().position[k], before[k]);
      EXPECT_EQ(car().angles[k], angles[k]);
    }
    EXPECT_EQ(slot().scoring.lapValidity, 2);
  }
}

}  // namespace
