// The stuck watch and the recovery modes, on a scripted car: the test moves the
// car each tick and runs the watch and the recovery step as the line choice does.
#include <cmath>

#include "tests/ai/speed_chain.h"

namespace {

constexpr float kDt = AIDriver::kUpdatePeriod;

class Recovery : public aitest::SpeedChain {
 protected:
  void SetUp() override {
    SpeedChain::SetUp();
    LoadChain(40, false);
    for (Waypoint& w : gAIDatabase.waypoints) w.zoneExpiry = -1.0f;
    Driver().tracking.paceRatio = 0.0f;  // not at pace
  }
  // The car's velocity `speed` at `angle` from its heading.
  void Move(float speed, float angle) {
    VehicleDynamics& c = Slot().dynamics;
    const float h = c.angles[1] + angle;
    c.velocity[0] = -std::sin(h) * speed;
    c.velocity[2] = -std::cos(h) * speed;
    Driver().tracking.carSpeed = speed;
  }
  // One tick of the line choice's share.
  void Tick() {
    AIDriver& d = Driver();
    d.WatchStuck();
    if (d.lines.lineWord >= 0 && d.lines.lineWord <= 4) d.RecoverSpin();
    d.clock += kDt;
  }
};

}  // namespace

TEST_F(Recovery, StuckCounterRisesByFiveAndFallsByOne) {
  AIDriver& d = Driver();
  VehicleDynamics& c = Slot().dynamics;
  d.controls.positionCheckTimer = 1e9f;
  PoseAt(10, 20.0f);
  c.gear = 4;
  c.forwardGears = 4;
  c.requestedGear = -9;
  // Sliding 1 rad off the heading: +5 a tick; the eleventh passes 50.
  Move(20.0f, 1.0f);
  for (int i = 1; i <= 10; ++i) {
    d.WatchStuck();
    EXPECT_EQ(d.controls.stuckCounter, 5 * i);
  }
  EXPECT_EQ(d.lines.lineWord, AIDriver::kLineGroove);
  d.WatchStuck();
  EXPECT_EQ(d.controls.stuckCounter, 0);
  EXPECT_EQ(d.lines.lineWord, 0);
  EXPECT_EQ(c.requestedGear, 3);  // a gear above 2 goes down one
  // Straight again, or too slow to count: falls by one, not below 0.
  d.lines.lineWord = 11;
  d.controls.stuckCounter = 2;
  Move(20.0f, 0.2f);
  d.WatchStuck();
  EXPECT_EQ(d.controls.stuckCounter, 1);
  Move(0.4f, 2.0f);
  d.WatchStuck();
  d.WatchStuck();
  EXPECT_EQ(d.controls.stuckCounter, 0);
  // Second gear is kept.
  d.controls.stuckCounter = 50;
  c.gear = 2;
  c.requestedGear = -9;
  Move(20.0f, 1.0f);
  d.WatchStuck();
  EXPECT_EQ(d.lines.lineWord, 0);
  EXPECT_EQ(c.requestedGear, -9);
}

TEST_F(Recovery, BackwardsAtTheWallReversesSettlesAndResumes) {
  AIDriver& d = Driver();
  VehicleDynamics& c = Slot().dynamics;
  // Stopped 8 m right of the line facing against the lap, nose turned to the wall.
  PoseAt(10, 0.0f, 8.0f, 3.1415927f - 0.3f);
  d.clock = 0.0f;
  d.controls.positionCheckTimer = 0.0f;
  float reverse_at = -1.0f, settle_at = -1.0f, resume_at = -1.0f;
  for (int tick = 0; tick < 40 * 20 && resume_at < 0.0f; ++tick) {
    const int32_t before = d.lines.lineWord;
    const float now = d.clock;
    Tick();
    if (before != 3 && d.lines.lineWord == 3) reverse_at = now;
    if (before == 3 && d.lines.lineWord == 4) settle_at = now;
    if (before == 4 && d.lines.lineWord != 4) resume_at = now;
    if (d.lines.lineWord == 3) {
      // Reversing straight back at 2 m/s: the steering and gear ask for it.
      d.UpdateSteering();
      d.UpdateGear();
      EXPECT_EQ(c.requestedGear == -1 || c.gear == -1, true);
      float p[3];
      for (int k = 0; k < 3; ++k) p[k] = c.position[k];
      p[0] += std::sin(c.angles[1]) * 2.0f * kDt;
      p[2] += std::cos(c.angles[1]) * 2.0f * kDt;
      c.SetPose(p, c.angles);
      Move(2.0f, 3.1415927f);
    } else if (d.lines.lineWord == 4) {
      EXPECT_EQ(d.controls.brake, 1.0f);
      EXPECT_EQ(d.controls.throttle, 0.0f);
      EXPECT_EQ(d.controls.steering, 0.0f);
      EXPECT_TRUE(d.controls.recoveryZoneMarking);
      Move(std::max(d.tracking.carSpeed - 0.25f, 0.0f), 3.1415927f);
    } else {
      Move(0.0f, 0.0f);
    }
  }
  // The check at 4 s finds the car where it was at 0 s; the next at 8 s settles it.
  EXPECT_NEAR(reverse_at, 4.0f, 0.03f);
  EXPECT_NEAR(settle_at, 8.0f, 0.06f);
  ASSERT_GT(resume_at, settle_at);
  // Resumed by nearness: line 9 when nearer L1 + 3.5 than L0 - 3.5.
  Waypoint& w = *d.tracking.currentWaypoint;
  const float l0 = w.LaneLateral(0), l1 = w.LaneLateral(1);
  EXPECT_EQ(d.lines.lineWord,
            std::fabs(d.tracking.lateral - (l1 + 3.5f)) < std::fabs(d.tracking.lateral - (l0 - 3.5f)) ? 9 : 6);
  EXPECT_NEAR(d.controls.recoveryTimer, resume_at + 2.0f, 1e-4f);
  // While settling, and after, the car marks a zone on its waypoint until at pace.
  EXPECT_GE(w.zoneExpiry, 0.0f);
  EXPECT_EQ(w.zoneSource, &d.tracking.carSpeed);
}

TEST_F(Recovery, ReversingEndsWhenFacingTheWaypoint) {
  AIDriver& d = Driver();
  // 3 m past waypoint 10 facing back at it.
  PoseAt(10, 0.0f, 0.0f, 3.1415927f);
  VehicleDynamics& c = Slot().dynamics;
  float p[3] = {c.position[0], c.position[1], c.position[2] - 3.0f};
  c.SetPose(p, c.angles);
  d.lines.lineWord = 3;
  d.clock = 1.0f;
  d.controls.positionCheckTimer = 3.0f;
  d.controls.stuckCounter = 7;
  d.WatchStuck();
  EXPECT_EQ(d.lines.lineWord, 4);
  EXPECT_EQ(d.controls.stuckCounter, 0);
  EXPECT_FLOAT_EQ(d.controls.recoveryTimer, 3.0f);
}

TEST_F(Recovery, SpinModes) {
  AIDriver& d = Driver();
  VehicleDynamics& c = Slot().dynamics;
  // The recovery lateral where the rows put the car, at the rows' clock (the wander
  // moves every line's lateral with it).
  PoseAt(10, 0.0f);
  d.clock = 10.0f;
  const float recovery_lateral = d.PathLateral(1);
  struct Row {
    int32_t mode;
    float speed, velocity_angle, turn, rear, lateral;
    bool timer_runs;
    int32_t state;
    int32_t next;
    float throttle, brake;  // -1: left alone
  } rows[] = {
      // Mode 0: braking until slow or gripping.
      {0, 10, 2.5f, 2.0f, 0.5f, 0, false, 5, 0, 0, 1},
      {0, 3, 2.5f, 2.0f, 0.5f, 0, false, 5, 1, -1, -1},       // sliding backwards, facing away: turn round
      {0, 3, 0.3f, 2.0f, 0.5f, 0, false, 5, 2, -1, -1},       // moving where it faces: resume
      {0, 10, 0.3f, 2.0f, 0.95f, 0, false, 5, 2, -1, -1},     // gripping
      {0, 3, 2.5f, 0.5f, 0.5f, 0, false, 5, 0, 0, 1},         // facing the lap but sliding: keep braking
      // Mode 1: facing the lap ends it; drives on while the timer runs away from the lateral.
      {1, 10, 0, 0.3f, 0.5f, 0, false, 5, 0, -1, -1},
      {1, 10, 0, 2.0f, 0.5f, recovery_lateral + 5, true, 5, 1, 1, 0},
      {1, 10, 0, 2.0f, 0.5f, recovery_lateral + 1, true, 5, 1, 0, 1},
      {1, 10, 0, 2.0f, 0.5f, recovery_lateral + 5, false, 5, 1, 0, 1},
      {1, 3, 0, 2.0f, 0.5f, recovery_lateral + 5, false, 5, 4, 0, 1},
      // Mode 2 resumes at once, by nearness; in state 4 the line stays.
      {2, 0, 0, 0, 1, 6, false, 5, 9, -1, -1},
      {2, 0, 0, 0, 1, -1, false, 5, 6, -1, -1},
      {2, 0, 0, 0, 1, 6, false, 4, 2, -1, -1},
      // Mode 4 brakes until below 0.2 m/s.
      {4, 1, 0, 0, 1, 6, false, 5, 4, 0, 1},
      {4, 0.1f, 0, 0, 1, 6, false, 5, 9, 0, 1},
  };
  for (const Row& r : rows) {
    PoseAt(10, r.speed, r.lateral, r.turn);
    Move(r.speed, r.velocity_angle);
    c.wheels[2].gripUse = c.wheels[3].gripUse = r.rear;
    d.clock = 10.0f;
    d.controls.recoveryTimer = r.timer_runs ? 12.0f : 9.0f;
    d.states.aiState = r.state;
    d.lines.lineWord = r.mode;
    d.controls.throttle = d.controls.brake = -1.0f;
    d.tracking.pathDirty = false;
    d.RecoverSpin();
    EXPECT_EQ(d.lines.lineWord, r.next) << "mode " << r.mode << " speed " << r.speed << " turn " << r.turn;
    EXPECT_EQ(d.controls.throttle, r.throttle) << "mode " << r.mode << " speed " << r.speed;
    EXPECT_EQ(d.controls.brake, r.brake) << "mode " << r.mode << " speed " << r.speed;
    EXPECT_TRUE(d.tracking.pathDirty);
    if (r.mode == 0 && r.next == 1) {
      EXPECT_FLOAT_EQ(d.controls.recoveryTimer, 13.0f);
    }
    if (r.mode == 2 || (r.mode == 4 && r.next != 4)) {
      EXPECT_FLOAT_EQ(d.controls.recoveryTimer, 12.0f);
    }
  }
}

TEST_F(Recovery, ReversingMarksItsSpeedBelowThePrediction) {
  AIDriver& d = Driver();
  gAIDatabase.minZoneSpeed = 5.0f;
  PoseAt(10, 0.0f);
  Move(2.0f, 3.1415927f);
  d.tracking.alongSpeed = -2.0f;  // backwards: the minimum zone speed is kept
  d.lines.lineWord = 3;
  d.speedWalk.predictedSpeed = 30.0f;
  d.RecoverSpin();
  EXPECT_EQ(W(10).zoneSource, &d.speedWalk.zoneSpeed);
  EXPECT_FLOAT_EQ(d.speedWalk.zoneSpeed, 5.0f);
  // At or above the prediction nothing is marked.
  W(10).zoneSource = nullptr;
  W(10).zoneExpiry = -1.0f;
  d.speedWalk.predictedSpeed = 4.0f;
  d.RecoverSpin();
  EXPECT_EQ(W(10).zoneSource, nullptr);
}
