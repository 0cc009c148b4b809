// A computer driver's last metres to its pit stall on the generated oval's pit
// lane: the lateral bands that move it across to the stall, when the approach
// takes the pedals over, the arrival on the stall spot, and the slow-car zone a
// crippled car leaves behind. The car brakes at a constant 9 m/s^2, so whether it
// can stop within a distance is v^2 <= 2 * 9 * distance * share, worked by hand.
#include <gtest/gtest.h>

#include <cmath>

#include "ai/ai_car_model.h"
#include "ai/ai_db.h"
#include "engine/vidman.h"
#include "shell/game.h"
#include "tests/ai/ai_driver_fixture.h"

namespace {

constexpr int32_t kSlot = 3;
constexpr float kBrake = 9.0f;  // m/s^2

class StallApproach : public aitest::DriverTest {
 protected:
  void SetUp() override {
    aitest::DriverTest::SetUp();
    if (HasFatalFailure()) return;
    gGame.sessionType = 7;
    model.cruise = 0.25f;
  }
  // The car in stall `stall`, on the pit lane `metres` before the lane waypoint where
  // its stall joins the lane (the lane runs straight there), at `speed` along it.
  VehicleSlot& OnLane(int32_t stall, float metres, float speed) {
    VehicleSlot& s = Car(kSlot);
    s.pitStall = stall;
    VehicleDynamics& c = s.dynamics;
    c.aiModel = &model;
    c.mass = 1000.0f;
    c.inverseMass = 1.0f / c.mass;
    c.brakeGripStep = 0.0f;
    for (float& g : c.brakeGripTable) g = kBrake * c.mass;
    c.maxBrakeDecel = kBrake;
    c.effectiveDrag = 0.0f;
    c.downforce = 0.0f;
    AIDriver& d = Driver(kSlot);
    d.FindStallWaypoint();
    EXPECT_NE(d.stallWaypoint, nullptr);
    EXPECT_NE(d.stallWaypoint->link, nullptr);
    join = d.stallWaypoint->link;
    // The current waypoint: the lane waypoint at or behind the car (they lie 3 m apart).
    Waypoint* w = join;
    float back = 0.0f;
    while (back < metres - 1e-3f && w->prev && w->prev->branchId == 1) {
      w = w->prev;
      back += w->segmentLength;
    }
    float pos[3];
    for (int i = 0; i < 3; ++i) pos[i] = join->linePos[i] - metres * join->lineDir[i];
    for (int i = 0; i < 3; ++i) c.position[i] = pos[i];
    c.angles[1] = join->heading;
    for (int i = 0; i < 3; ++i) c.velocity[i] = speed * join->lineDir[i];
    d.tracking.currentWaypoint = d.tracking.lookAheadWaypoint = w;
    d.tracking.pathId = 1;
    d.tracking.carSpeed = speed;
    d.states.aiState = 7;
    d.pitPlan.forkChoice = 1;
    d.pitPlan.onPitBranch = true;
    d.lines.forcedLateral = 0.0f;
    d.speedWalk.stopDistance = 0.0f;
    d.tracking.lookAheadIndex = 2;
    return s;
  }
  // Whether a car at v stops within `metres` on `share` of its grip.
  static bool Stops(float v, float metres, float share) { return v * v <= 2.0f * kBrake * metres * share; }

  ConstantGripModel model;
  Waypoint* join = nullptr;
};

// On the oval the stalls lie 4 m left of the lane: L = -4, so the first bands reach
// E = min(4 + 19, 28) = 23 (bands at 11.5, 23 and 46 m) and, once the stop distance
// is set, E = min(1.2 * 4 + 17, 28) = 21.8 (bands at 10.9, 21.8 and 29.212 m).
TEST_F(StallApproach, BandsMoveTheCarAcrossToItsStall) {
  struct Row {
    float metres, speed;
    bool stopping;  // a stop distance set before this tick
    float forced;
    bool flagAfter;
    bool stopSet;
    int32_t lookAhead;
  };
  const Row rows[] = {
      // Not yet stopping: the wide bands, 5 m, 3 m and all the way in.
      {60.0f, 5.0f, false, 0.0f, true, false, 2},
      {45.0f, 5.0f, false, 1.0f, true, false, 2},   // within 2E: L moved 5 m in, nothing else
      {22.5f, 5.0f, false, 1.0f, false, true, 2},   // within E: L moved 3 m in, then the narrow bands: 5 m
      {21.0f, 5.0f, false, -1.0f, false, true, 2},  // within both E: 3 m in
      {9.0f, 5.0f, false, -4.0f, false, true, 0},   // within E/2: the stall's own lateral, look-ahead 0
      // Stopping already: only the narrow bands, whatever the lateral held.
      {29.0f, 5.0f, true, 1.0f, false, true, 2},
      {30.0f, 5.0f, true, 0.0f, false, true, 2},
      {12.0f, 5.0f, true, -1.0f, false, true, 2},
      // Too fast to stop within the path distance on 0.4 of the grip: the approach takes over.
      {45.0f, 20.0f, false, 1.0f, false, true, 2},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << r.metres << " m at " << r.speed << " m/s");
    OnLane(20, r.metres, r.speed);
    AIDriver& d = Driver(kSlot);
    if (r.stopping) {
      d.pitPlan.onPitBranch = false;
      d.speedWalk.stopDistance = 100.0f;
    }
    ASSERT_EQ(Stops(r.speed, r.metres, 0.4f), !(r.speed == 20.0f)) << "the row's premise";
    d.UpdateSpeedTarget();
    EXPECT_FLOAT_EQ(d.lines.forcedLateral, r.forced);
    EXPECT_EQ(d.pitPlan.onPitBranch, r.flagAfter);
    EXPECT_EQ(d.speedWalk.stopDistance > 0.0f, r.stopSet);
    if (r.stopSet) {
      EXPECT_NEAR(d.speedWalk.stopDistance, r.metres, 1e-3f);
    }
    EXPECT_EQ(d.tracking.lookAheadIndex, r.lookAhead);
  }
}

TEST_F(StallApproach, PedalsWhileStopping) {
  struct Row {
    float metres, speed;
    float throttle, brake;
  };
  // Braking when it cannot stop within 0.3 of the distance on 0.7 of the grip,
  // else the cruise throttle (0.25 here) raised to 0.4.
  const Row rows[] = {{20.0f, 9.0f, 0.0f, 1.0f}, {20.0f, 5.0f, 0.4f, 0.0f}, {3.0f, 4.0f, 0.0f, 1.0f}};
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << r.metres << " m at " << r.speed << " m/s");
    ASSERT_EQ(Stops(r.speed, 0.3f * r.metres, 0.7f), r.brake == 0.0f) << "the row's premise";
    OnLane(20, r.metres, r.speed);
    AIDriver& d = Driver(kSlot);
    d.pitPlan.onPitBranch = false;
    d.speedWalk.stopDistance = 100.0f;
    d.UpdateSpeedTarget();
    EXPECT_FLOAT_EQ(d.controls.throttle, r.throttle);
    EXPECT_FLOAT_EQ(d.controls.brake, r.brake);
    EXPECT_EQ(d.states.aiState, 7);
  }
}

// A stall whose lane waypoint lies past the start line, the car still before it:
// 51 m to go the short way round, not a lap's length behind.
TEST_F(StallApproach, DistanceAcrossTheLineIsTheShortWay) {
  const float z = static_cast<float>(shape.Pits().firstStall + 30 * oval::PitLayout::kStallSpacing);
  ASSERT_GT(z, 0.0f) << "the stall must lie past the line";
  ASSERT_LT(z - 51.0f, 0.0f) << "the car must stand before it";
  OnLane(30, 51.0f, 5.0f);
  AIDriver& d = Driver(kSlot);
  d.UpdateSpeedTarget();
  EXPECT_TRUE(d.pitPlan.onPitBranch);
  EXPECT_EQ(d.lines.forcedLateral, 0.0f);
  EXPECT_EQ(d.speedWalk.stopDistance, 0.0f);
}

TEST_F(StallApproach, ArrivalStopsTheCarOnItsStallSpot) {
  struct Row {
    int32_t session;
    float metres;  // negative: past the join
    int32_t state;
  };
  const Row rows[] = {{7, 0.3f, 1}, {5, -1.0f, 3}, {1, 0.0f, 0}, {3, 0.45f, 0}};
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << "session " << r.session << ", " << r.metres << " m");
    gGame.sessionType = r.session;
    VehicleSlot& s = OnLane(20, r.metres, 1.5f);
    s.SetActive(true);
    AIDriver& d = Driver(kSlot);
    d.pitPlan.onPitBranch = false;
    d.speedWalk.stopDistance = 2.0f;
    d.lines.forcedLateral = -4.0f;
    d.UpdateSpeedTarget();
    EXPECT_EQ(d.states.aiState, r.state);
    EXPECT_EQ(d.speedWalk.stopDistance, 0.0f);
    EXPECT_EQ(d.lines.forcedLateral, 0.0f);
    EXPECT_EQ(d.pitPlan.forkChoice, 0);
    EXPECT_EQ(d.tracking.pathId, d.stallPitLane);
    EXPECT_EQ(d.controls.brake, 1.0f);
    EXPECT_EQ(d.controls.throttle, 0.0f);
    EXPECT_TRUE(d.tracking.pathDirty);
    EXPECT_TRUE(d.speedWalk.stoppedInStall);
    EXPECT_FALSE(s.HasFlag(VehicleSlot::kActive));
    // Exactly on the stall trackgen lays out, standing still.
    const oval::V3 spot = shape.Stall(20);
    EXPECT_FLOAT_EQ(s.dynamics.position[0], static_cast<float>(spot.x));
    EXPECT_FLOAT_EQ(s.dynamics.position[2], static_cast<float>(spot.z));
    for (float v : s.dynamics.velocity) EXPECT_EQ(v, 0.0f);
  }
}

// A crawling car marks its waypoint with the speed it really makes (at least the
// track's minimum zone speed, 20 m/s here) when that is below what it predicted.
TEST_F(StallApproach, CrippledCarMarksItsSpeedBehind) {
  struct Row {
    int32_t session;
    bool onRoad;
    float along, predicted;
    bool marked;
    float zone;
  };
  const Row rows[] = {
      {1, true, 8.0f, 30.0f, true, 20.0f},   // raised to the minimum zone speed
      {1, true, 24.0f, 30.0f, true, 24.0f},  // its own speed
      {1, true, 24.0f, 23.0f, false, 0.0f},  // not slower than predicted
      {1, false, 8.0f, 30.0f, false, 0.0f},  // off the road
      {7, true, 8.0f, 30.0f, true, 20.0f},   // in a race too, before the engine stops
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << "session " << r.session << ", along " << r.along);
    gGame.sessionType = r.session;
    gVidMan.raceClock = 50.0;
    ASSERT_EQ(gAIDatabase.minZoneSpeed, 20.0f);
    VehicleSlot& s = Car(kSlot);
    AIDriver& d = Driver(kSlot);
    Waypoint* w = OnBranch(0, 500.0f);
    ASSERT_NE(w, nullptr);
    w->zoneSource = nullptr;
    w->zoneExpiry = -1.0f;
    PoseAt(s, w, 1.0f);
    for (int i = 0; i < 3; ++i) s.dynamics.velocity[i] = r.along * w->lineDir[i];
    d.tracking.currentWaypoint = w;
    d.clock = 50.0f;
    d.tracking.lateral = 1.0f;
    d.tracking.onRoad = r.onRoad;
    d.tracking.alongSpeed = r.along;
    d.speedWalk.predictedSpeed = r.predicted;
    d.states.aiState = 5;
    d.pitPlan.carDamageState = 2;
    d.CheckCrippled();
    EXPECT_EQ(d.states.aiState, 4);
    EXPECT_EQ(w->zoneSource != nullptr, r.marked);
    if (!r.marked) continue;
    EXPECT_NEAR(w->zoneExpiry, 50.25f, 1e-3f);
    float low = 0.0f, high = 0.0f;
    EXPECT_FLOAT_EQ(w->SpeedZoneLimit(1.0f, &low, &high), r.zone);
    EXPECT_FLOAT_EQ(low, -2.0f);
    EXPECT_FLOAT_EQ(high, 4.0f);
  }
}

}  // namespace
