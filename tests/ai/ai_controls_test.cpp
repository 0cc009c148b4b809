// Pedals against the speed target and cap, slip, steering toward the lateral target
// (also over degenerate geometry), gears, and the replacement of non-finite outputs.
#include <cmath>

#include "ai/steward.h"
#include "common/trace.h"
#include "tests/ai/speed_chain.h"

using aitest::SpeedChain;

namespace {

// Traction limit 0.9, brake factor 0.8: 0.72 full braking.
constexpr float kFull = 0.9f * 0.8f;

}  // namespace

TEST_F(SpeedChain, PedalBands) {
  LoadChain(10, false);
  struct Row {
    float v, target, cap, steer, throttle0, brake0;
    float throttle, brake;
    bool hold;
  } rows[] = {
      // v > T + 10: no throttle, full braking.
      {30, 15, 500, 0, 1, 0, 0, kFull, true},
      // T 3.5 below: brake at least traction x k x 3.5 x 0.065, idle throttle.
      {30, 26.5f, 500, 0, 1, 0, 0.15f, kFull * 3.5f * 0.065f, true},
      {30, 26.5f, 500, 0, 1, 0.5f, 0.15f, 0.5f, true},
      // v > T + 1: a light brake only when none is set.
      {30, 28, 500, 0, 1, 0, 0.15f, 0.1f, true},
      {30, 28, 500, 0, 1, 0.2f, 1, 0.2f, true},
      // v > T: idle; v > T - 1: the cruise throttle scaled.
      {30, 29.5f, 500, 0, 1, 0, 0.15f, 0, true},
      {30, 30.5f, 500, 0, 1, 0, 0.4f * 1.5f, 0, true},
      // Well under the target: the presets stand.
      {30, 40, 500, 0, 1, 0, 1, 0, false},
      // Over the cap inside a band: brake 0.025, throttle 0.1; outside the bands
      // only 5 m/s or more past it (nearer, the easing below holds the car).
      {30, 29.5f, 20, 0, 1, 0, 0.1f, 0.025f, true},
      {30, 40, 20, 0, 1, 0, 0.1f, 0.025f, false},
      {30, 40, 25, 0, 1, 0, 0.1f, 0.025f, false},
      // Near the cap: e = (C - v) x 0.2 shapes a throttle at or above cruise.
      {30, 40, 32, 0, 1, 0, 0.4f + 0.4f * 0.6f, 0, false},
      {30, 40, 28, 0, 1, 0, 0.4f * 0.6f, 0, false},
      {30, 40, 32, 0, 0.3f, 0, 0.3f, 0, false},
      // Steering drag above 20 m/s.
      {30, 40, 500, 0.5f, 1, 0, 0.75f, 0, false},
      {30, 40, 500, 0.02f, 1, 0, 1, 0, false},
      {15, 40, 500, 0.5f, 1, 0, 1, 0, false},
  };
  for (const Row& r : rows) {
    PoseAt(0, r.v);
    AIDriver& d = Driver();
    d.clock = 5.0f;
    d.speedWalk.predictedHoldUntil = 0.0f;
    d.speedWalk.speedTarget = r.target;
    d.states.speedCap = r.cap;
    d.controls.steering = r.steer;
    d.controls.throttle = r.throttle0;
    d.controls.brake = r.brake0;
    d.UpdatePedals();
    EXPECT_NEAR(d.controls.throttle, r.throttle, 1e-6f) << r.v << " " << r.target << " " << r.cap;
    EXPECT_NEAR(d.controls.brake, r.brake, 1e-6f) << r.v << " " << r.target << " " << r.cap;
    EXPECT_EQ(d.speedWalk.predictedHoldUntil, r.hold ? 6.0f : 0.0f) << r.target;
  }
}

TEST_F(SpeedChain, PedalLimitsAndStates) {
  LoadChain(10, false);
  AIDriver& d = Driver();
  auto run = [&](float v, float throttle, float brake) {
    PoseAt(0, v);
    d.speedWalk.speedTarget = AIDriver::kNoTarget;
    d.states.speedCap = AIDriver::kNoCap;
    d.controls.throttle = throttle;
    d.controls.brake = brake;
    d.UpdatePedals();
  };
  // The standing speed limit, floored at 5 m/s.
  d.states.speedLimit = 2.0f;
  run(4.5f, 1.0f, 0.0f);
  EXPECT_EQ(d.speedWalk.speedTarget, 5.0f);
  EXPECT_NEAR(d.controls.throttle, 0.4f * 1.5f, 1e-6f);
  d.states.speedLimit = AIDriver::kNoCap;
  // The throttle cap.
  d.talent.throttleCap = 0.7f;
  run(20.0f, 1.0f, 0.0f);
  EXPECT_FLOAT_EQ(d.controls.throttle, 0.7f);
  d.talent.throttleCap = 1.0f;
  // Stuck counter exactly 20 below 10 m/s: the brake takes the brake factor.
  d.controls.stuckCounter = 20;
  run(5.0f, 1.0f, 0.0f);
  EXPECT_FLOAT_EQ(d.controls.brake, d.following.brakeFactor);
  d.controls.stuckCounter = 0;
  // Following under caution: target and cap at least 0.85 P, and the throttle
  // moves at most 0.1 up or 0.2 down from its memory.
  d.states.aiState = 18;
  d.controls.throttleMemory = 0.5f;
  run(10.0f, 1.0f, 0.0f);
  EXPECT_FLOAT_EQ(d.controls.throttle, 0.6f);
  EXPECT_GE(d.speedWalk.speedTarget, 0.85f * gSteward.formationSpeed);
  run(10.0f, 0.0f, 0.0f);
  EXPECT_FLOAT_EQ(d.controls.throttle, 0.3f);
}

TEST_F(SpeedChain, RearAndFrontSlip) {
  LoadChain(10, false);
  AIDriver& d = Driver();
  VehicleDynamics& c = Slot().dynamics;
  auto run = [&](float v, float rear, float front, float brake) {
    PoseAt(0, v);
    c.wheels[0].gripUse = c.wheels[1].gripUse = front;
    c.wheels[2].gripUse = rear;
    c.wheels[3].gripUse = 1.0f;
    d.speedWalk.speedTarget = AIDriver::kNoTarget;
    d.controls.throttle = 1.0f;
    d.controls.brake = brake;
    d.tracking.pathDirty = false;
    d.UpdatePedals();
  };
  // One rear wheel short of 0.75: the counter rises to 5, throttle idle (at least
  // 0.2), brake at least 0.1, the path dirty.
  for (int i = 1; i <= 7; ++i) {
    run(20.0f, 0.5f, 1.0f, 0.0f);
    EXPECT_EQ(d.controls.slipCounter, std::min(i, 5));
  }
  EXPECT_FLOAT_EQ(d.controls.throttle, 0.2f);
  EXPECT_FLOAT_EQ(d.controls.brake, 0.1f);
  EXPECT_TRUE(d.tracking.pathDirty);
  // Slow and not stuck: nothing; both rears gripping: cleared.
  run(8.0f, 0.5f, 1.0f, 0.0f);
  EXPECT_EQ(d.controls.slipCounter, 5);
  EXPECT_FALSE(d.tracking.pathDirty);
  run(20.0f, 0.75f, 1.0f, 0.0f);
  EXPECT_EQ(d.controls.slipCounter, 0);
  // Slow but stuck counts.
  d.controls.stuckCounter = 3;
  run(2.0f, 0.5f, 1.0f, 0.0f);
  EXPECT_EQ(d.controls.slipCounter, 1);
  d.controls.stuckCounter = 0;
  // A front wheel short of 0.75 above 10 m/s: throttle at most cruise, brake x 0.8.
  run(20.0f, 1.0f, 0.5f, 0.5f);
  EXPECT_TRUE(d.controls.frontSlip);
  EXPECT_FLOAT_EQ(d.controls.throttle, 0.4f);
  EXPECT_FLOAT_EQ(d.controls.brake, 0.4f);
  run(8.0f, 1.0f, 0.5f, 0.5f);
  EXPECT_FALSE(d.controls.frontSlip);
}

TEST_F(SpeedChain, SteeringTowardTheLateralTarget) {
  LoadChain(10, false);
  AIDriver& d = Driver();
  const float lock = 0.4f;
  struct Row {
    float lateral, turn, speed, target, rebuild;
    int32_t path, line;
    float want;
  } rows[] = {
      // Crossing the plane 30 m ahead: atan2(target - crossing lateral, x) / (0.98 lock).
      {0, 0, 20, 2, 0, 0, 11, std::atan2(2.0f, 30.0f) / (0.98f * lock)},
      {-1, 0, 20, 2, 0, 0, 11, std::atan2(3.0f, 30.0f) / (0.98f * lock)},
      {0, 0.1f, 20, 2, 0, 0, 11, std::atan2(2.0f - 30.0f * std::tan(0.1f), 30.0f / std::cos(0.1f)) / (0.98f * lock)},
      // Reversed in modes 1 and 3.
      {0, 0, 20, 2, 0, 0, 3, -std::atan2(2.0f, 30.0f) / (0.98f * lock)},
      {0, 0, 20, 2, 0, 0, 1, -std::atan2(2.0f, 30.0f) / (0.98f * lock)},
      // Off the main path: the angle to the aim point over the lock; slow, it moves
      // ahead by the distance since the rebuild.
      {0, 0, 20, 2, 10, 1, 11, std::atan(2.0f / 30.0f) / lock},
      {0, 0, 10, 2, 10, 1, 11, std::atan(2.0f / 40.0f) / lock},
      {0, 0, 10, -2, 10, 1, 11, -std::atan(2.0f / 40.0f) / lock},
      // Heading along the plane (dot 0): the slow case; the aim lies to the left.
      {0, 1.5707964f, 20, 2, 0, 0, 11, -1.0f},
  };
  for (const Row& r : rows) {
    PoseAt(0, r.speed, r.lateral, r.turn);
    d.tracking.lookAheadWaypoint = &W(3);
    d.lines.lateralTarget = r.target;
    d.tracking.rebuildDistance = r.rebuild;
    d.tracking.pathId = r.path;
    d.lines.lineWord = r.line;
    d.UpdateSteering();
    EXPECT_NEAR(d.controls.steering, r.want, 1e-4f) << r.lateral << " " << r.turn << " " << r.path << " " << r.line;
  }
}

TEST_F(SpeedChain, SteeringStaysInRangeOverDegenerateGeometry) {
  LoadChain(10, false);
  AIDriver& d = Driver();
  struct Row {
    const char* what;
    int car;
    float target, lock;
    bool zero_dir;
    float want;  // NAN: only within -1..1
  } rows[] = {
      {"car on the plane", 3, 2, 0.4f, false, 1.0f},
      {"car on the aim point", 3, 0, 0.4f, false, 0.0f},
      {"zero direction", 0, 2, 0.4f, true, NAN},
      {"coincident waypoints", 2, 2, 0.4f, true, NAN},
      {"lock 0", 0, 2, 0.0f, false, 0.0f},
      {"target not a number", 0, NAN, 0.4f, false, 0.0f},
      {"target infinite", 0, INFINITY, 0.4f, false, NAN},
  };
  for (const Row& r : rows) {
    PoseAt(r.car, 20.0f);
    d.tracking.lookAheadWaypoint = &W(3);
    d.lines.lateralTarget = r.target;
    d.controls.steerLock = r.lock;
    d.tracking.pathId = 0;
    d.lines.lineWord = 11;
    if (r.zero_dir) {
      for (float& x : W(3).lineDir) x = 0.0f;
      if (r.car == 2) for (int k = 0; k < 3; ++k) W(3).linePos[k] = W(2).linePos[k];
    }
    d.UpdateSteering();
    EXPECT_FALSE(std::isnan(d.controls.steering)) << r.what;
    EXPECT_LE(std::fabs(d.controls.steering), 1.0f) << r.what;
    if (!std::isnan(r.want)) {
      EXPECT_EQ(d.controls.steering, r.want) << r.what;
    }
    LoadChain(10, false);
  }
}

TEST_F(SpeedChain, Gears) {
  LoadChain(3, false);
  VehicleDynamics& c = Slot().dynamics;
  AIDriver& d = Driver();
  constexpr int kNone = -9;
  struct Row {
    int gear;
    float engine, rear, timer;
    int32_t line;
    int want;
  } rows[] = {
      {2, 510, 0.9f, 0, 11, 3},      // up above the upshift speed, rears gripping
      {2, 510, 0.7f, 0, 11, kNone},  // rears short of 0.8
      {4, 510, 0.9f, 0, 11, kNone},  // top gear
      {3, 250, 0.9f, 0, 11, 2},      // down below the gear's downshift speed
      {3, 350, 0.9f, 0, 11, kNone},
      {1, 250, 0.9f, 0, 11, kNone},  // first stays
      {0, 100, 0.9f, 0, 11, 1},      // neutral and reverse step up
      {-1, 100, 0.9f, 0, 11, 0},
      {2, 300, 0.9f, 0, 3, -1},      // reversing modes ask for reverse
      {0, 300, 0.9f, 0, 1, -1},
      {-1, 300, 0.9f, 0, 3, kNone},  // already in reverse
      {2, 510, 0.9f, 0.2f, 11, kNone},  // nothing while a shift runs
  };
  for (const Row& r : rows) {
    c.forwardGears = 4;
    c.upshiftSpeed = 500.0f;
    for (float& s : c.downshiftSpeed) s = 300.0f;
    c.gear = r.gear;
    c.engineSpeed = r.engine;
    c.wheels[2].gripUse = c.wheels[3].gripUse = r.rear;
    c.shiftTimer = r.timer;
    c.requestedGear = kNone;
    d.lines.lineWord = r.line;
    d.UpdateGear();
    EXPECT_EQ(c.requestedGear, r.want) << r.gear << " " << r.engine << " " << r.line;
  }
}

TEST_F(SpeedChain, NonFiniteOutputsAreReplacedCountedAndTracedOnce) {
  LoadChain(10, false);
  AIDriver& d = Driver();
  gAINonFiniteTraced = false;
  struct Row {
    float throttle, brake, steering;
    float t, b, s;
    int count;
  } rows[] = {
      {0.5f, 0.1f, 0.2f, 0.5f, 0.1f, 0.2f, 0},
      {NAN, 0.1f, 0.2f, 0, 0.1f, 0.2f, 1},
      {0.5f, INFINITY, 0.2f, 0.5f, 1, 0.2f, 2},
      {0.5f, 0.1f, -INFINITY, 0.5f, 0.1f, 0, 3},
  };
  for (const Row& r : rows) {
    d.controls.throttle = r.throttle, d.controls.brake = r.brake, d.controls.steering = r.steering;
    d.SanitiseOutputs();
    EXPECT_EQ(d.controls.throttle, r.t);
    EXPECT_EQ(d.controls.brake, r.b);
    EXPECT_EQ(d.controls.steering, r.s);
    EXPECT_EQ(d.controls.nonFiniteOutputs, r.count);
  }
  EXPECT_TRUE(gAINonFiniteTraced);
  // Through the whole step: a preset that is not a number passes the pedal rules.
  PoseAt(0, 30.0f);
  d.controls.throttle = NAN;
  d.SteerAndPedals();
  EXPECT_EQ(d.controls.throttle, 0.0f);
  EXPECT_EQ(d.controls.nonFiniteOutputs, 4);
  gAINonFiniteTraced = false;
}
