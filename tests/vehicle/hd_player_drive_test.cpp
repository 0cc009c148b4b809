// The sample tree's cars driven as a player drives them, through their own controls
// pass on flat ground: the brakes last twenty stops from top speed, a right steer
// turns the car right, the engine pulls to its rev limit, a landing from a few metres
// leaves the car on its wheels, and at speed the aero keeps both axles loaded.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "presentation/specialfx.h"
#include "race/dynman.h"
#include "shell/control_binding.h"
#include "shell/hwinput.h"
#include "shell/plrfile.h"
#include "shell/vehicle_list.h"
#include "tests/race/plane_ground.h"
#include "tests/vehicle/vehdata_fixture.h"
#include "vehicle/hdvehicle.h"

namespace {

class PlayerDriveTest : public swtest::SampleCarTest {
 protected:
  void SetUp() override {
    SampleCarTest::SetUp();
    if (HasFatalFailure()) return;
    gDynMan.ResetAllSlots();
  }
  // Vehicle entry `entry` built into slot 0 as the player's car at the Half Rate given
  // (the racing car with its sample setup, another car from its physics file alone),
  // no driving aid, automatic shifting; standing 1 cm above flat dry ground, engine on,
  // 40 litres in the tank.
  HDVehicle& Build(int32_t entry, int32_t half_rate) {
    PlayerFile& p = gPlayerFile;
    for (IntSetting* aid : {&p.throttleControl, &p.antilockBrakes, &p.stabilityControl, &p.steeringHelp, &p.brakeHelp,
                            &p.spinRecovery, &p.oppositeLock})
      aid->value = 0;
    p.shiftMode.value = shiftMode_;
    p.autoClutch.value = 1;
    p.halfRate.value = half_rate;
    hz_ = half_rate ? 160 : 320;
    tick_ = 0;
    VehicleSlot& s = gDynMan.slots[0];
    for (auto& w : s.dynamics.graphics.wheelRest) w[0] = w[1] = w[2] = 0.0f;
    EXPECT_TRUE(s.AssignVehicle(entry));
    CopyBounded(s.setupPath, entry == 0 ? "SEASON04\\VEHICLES\\STELLWYN\\ai.svm" : "", sizeof s.setupPath - 1);
    s.dynamics.SetControlMode(0, false);
    s.dynamics.Reset();
    HDVehicle& h = gHDVehicle;
    EXPECT_TRUE(h.Built());
    racetest::BuildPlaneGround(0, 0, 0);
    for (TerrainSurface& t : gSpecialFX.surfaces) t.dryGrip = 1.0f;
    Lift(h, 0.01);
    const double back[3] = {0, 0, 900};  // the road runs 1,900 m ahead (-z)
    h.Translate(back);
    h.SetFuel(40);
    h.StartEngine(true);
    Inputs(0, 0, 0);
    return h;
  }
  // The lowest tyre bottom `gap` m above the ground.
  static void Lift(HDVehicle& h, double gap) {
    double low = 1e9;
    for (const HDCorner& c : h.corners) low = std::fmin(low, c.wheel->position.y - c.radius);
    const double up[3] = {0, gap - low, 0};
    h.Translate(up);
  }
  // The pedals and the wheel as axes: steer -1 full left .. 1 full right.
  static void Inputs(float throttle, float brake, float steer) {
    for (int32_t c : {controls::kAccelerate, controls::kBrake, controls::kSteerLeft, controls::kSteerRight})
      gHWInput.controls[c].kind = ControlBinding::kAxis;
    gHWInput.controls[controls::kAccelerate].value = throttle;
    gHWInput.controls[controls::kBrake].value = brake;
    gHWInput.controls[controls::kSteerLeft].value = steer < 0 ? -steer : 0.0f;
    gHWInput.controls[controls::kSteerRight].value = steer > 0 ? steer : 0.0f;
  }
  // Ticks for `seconds`, or until `until` answers true after a tick.
  template <typename F>
  void Run(HDVehicle& h, double seconds, F until) {
    for (const int64_t end = tick_ + static_cast<int64_t>(seconds * hz_); tick_ < end;) {
      h.Step(static_cast<double>(++tick_) / hz_);
      if (until()) return;
    }
  }
  void Run(HDVehicle& h, double seconds) {
    Run(h, seconds, [] { return false; });
  }
  static Vec3 Forward(const HDVehicle& h) {
    const Mat3& m = h.body->orientation;
    return Vec3{-m.m[2], -m.m[5], -m.m[8]};
  }
  static Vec3 Right(const HDVehicle& h) {
    const Mat3& m = h.body->orientation;
    return Vec3{-m.m[0], -m.m[3], -m.m[6]};
  }
  static double Speed(const HDVehicle& h) { return Dot(h.body->velocity, Forward(h)); }
  // At `speed` m/s straight ahead.
  static void Launch(HDVehicle& h, double speed) {
    const Vec3 v = speed * Forward(h);
    const double vv[3] = {v.x, v.y, v.z};
    h.MatchVelocity(vv);
  }

  int32_t shiftMode_ = 3;
  int32_t hz_ = 160;
  int64_t tick_ = 0;
};

// Twenty stops in a row from top speed to rest at the profile's "Failure Rate" (the
// default 2): between stops the car runs flat out for ten seconds, as on a lap, and
// every disc still brakes after each stop; nothing retires the car.
TEST_F(PlayerDriveTest, TheBrakesLastTwentyStopsFromTopSpeed) {
  ASSERT_EQ(gPlayerFile.failureRate[PlayerFile::kCurrent].value, 2);
  HDVehicle& h = Build(0, 1);
  const ScoringRecord& scoring = gDynMan.slots[0].scoring;
  double slowest = 1e9, longest = 0;
  for (int32_t stop = 1; stop <= 20; ++stop) {
    SCOPED_TRACE(testing::Message() << "stop " << stop);
    // Back to the start of the straight (a new pose: the tyres let go of where they stood).
    const double start[3] = {0, h.state.position[1], 900}, straight[3] = {0, 0, 0};
    h.SetPose(start, straight);
    Launch(h, 55);
    Inputs(1, 0, 0);
    Run(h, 10);
    const double top = Speed(h);
    slowest = std::fmin(slowest, top);
    const Vec3 from = h.body->position;
    Inputs(0, 1, 0);
    Run(h, 20, [&h] { return std::fabs(Speed(h)) < 0.2; });
    longest = std::fmax(longest, (h.body->position - from).Length());
    ASSERT_LT(std::fabs(Speed(h)), 0.2) << "from " << top << " m/s";
    for (int32_t i = 0; i < 4; ++i) {
      const HDCorner& c = h.corners[i];
      ASSERT_GT(c.discThickness_m, c.failureThickness) << "disc " << i;
      ASSERT_GT(c.brakeCapacity, 0.0) << "disc " << i;
    }
    ASSERT_EQ(scoring.retireReason, 0);
  }
  EXPECT_GT(slowest, 50.0) << "flat out for ten seconds is about top speed";
  // From 50 m/s and more at about 1 g the stop takes well under 200 m.
  EXPECT_LT(longest, 200.0);
  EXPECT_EQ(h.nonFiniteSteps, 0);
}

// Every car the sample tree ships, at 20 m/s with a little throttle: a right steer turns
// it right (its yaw rate about the world's up axis carries its heading towards its own
// right side, and it moves to the right of where it was heading), a left steer left.
TEST_F(PlayerDriveTest, EveryCarTurnsTheWayItIsSteered) {
  ASSERT_GE(gVehicleList.Count(), 2);
  for (int32_t entry = 0; entry < gVehicleList.Count(); ++entry) {
    for (float steer : {0.3f, -0.3f}) {
      SCOPED_TRACE(testing::Message() << gVehicleList.At(entry)->physicsFile.CStr() << " steer " << steer);
      HDVehicle& h = Build(entry, 1);
      Run(h, 1);  // on its springs
      Launch(h, 20);
      Inputs(0.3f, 0, 0);
      Run(h, 1);
      const Vec3 from = h.body->position, ahead = Forward(h), right = Right(h);
      Inputs(0.3f, 0, steer);
      Run(h, 2);
      // The yaw rate's share that turns the heading: d(forward)/dt = w x forward.
      const double turning = Dot(Cross(h.body->angularVelocity, Forward(h)), Right(h));
      const double aside = Dot(h.body->position - from, right);
      EXPECT_GT(Dot(h.body->position - from, ahead), 20.0) << "under way";
      EXPECT_GT(steer * turning, 0.05) << "yaw rate " << h.body->angularVelocity.y;
      EXPECT_GT(steer * aside, 0.5) << "moved " << aside << " m to the right";
      EXPECT_EQ(h.nonFiniteSteps, 0);
    }
  }
}

// In first gear at full throttle the engine pulls with the whole throttle to 95 % of
// its rev limit and on to the limiter's window at the limit, which holds it there: the
// throttle is cut only between limit - w/2 and limit + w/2, a narrow band.
TEST_F(PlayerDriveTest, TheEngineRevsToItsLimitInFirstGear) {
  shiftMode_ = 0;
  HDVehicle& h = Build(0, 1);
  const HDDriveline& d = h.driveline;
  const double limit = d.revLimit, window = h.engine.revWindow;
  Inputs(0, 0, 0);
  Run(h, 1);
  h.RequestGear(1, 0);
  Inputs(1, 0, 0);
  double fastest = 0, leastThrottle = 1;
  Run(h, 6, [&] {
    if (d.gear == 1 && h.engine.shiftDirection == 0) {
      fastest = std::fmax(fastest, d.engineSpeed);
      if (d.engineSpeed > d.highIdle && d.engineSpeed < 0.95 * limit)
        leastThrottle = std::fmin(leastThrottle, h.throttle);
    }
    return false;
  });
  EXPECT_EQ(d.gear, 1);
  EXPECT_EQ(leastThrottle, 1.0) << "the throttle cut below the limiter's window";
  EXPECT_GT(fastest, limit - window) << "limit " << limit << " rad/s";
  EXPECT_LT(fastest, limit + window) << "limit " << limit << " rad/s, window " << window;
  EXPECT_EQ(h.nonFiniteSteps, 0);
}

// Driven through the race field's step with the wheel turned right, throttle on: the
// field's copy of the car carries the throttle, brake and steering the controls left
// (the graphics' steered wheels, brake lights and force feedback read these), and the
// telemetry's "Steering" channel reads the steering applied beside the raw input.
TEST_F(PlayerDriveTest, TheCarPublishesItsInputs) {
  HDVehicle& h = Build(0, 1);
  VehicleDynamics& d = gDynMan.slots[0].dynamics;
  Run(h, 1);
  Launch(h, 20);
  Inputs(0.5f, 0, 0.5f);
  for (int32_t k = 1; k <= 80; ++k) d.Step(static_cast<float>(tick_ + k) / static_cast<float>(hz_));
  EXPECT_GT(h.throttle, 0.0);
  EXPECT_EQ(d.throttle, static_cast<float>(h.throttle));
  EXPECT_GT(h.controlState.steer, 0.0);
  EXPECT_EQ(d.steering, static_cast<float>(h.controlState.steer * h.controlState.lockFraction));
  float sample[57];
  h.FillTelemetry(sample);
  EXPECT_EQ(sample[14], 0.5f);
  EXPECT_EQ(sample[15], static_cast<float>(h.controlState.steer));
  Inputs(0, 0.75f, 0);
  for (int32_t k = 81; k <= 90; ++k) d.Step(static_cast<float>(tick_ + k) / static_cast<float>(hz_));
  EXPECT_GT(h.brake, 0.0);
  EXPECT_EQ(d.brake, static_cast<float>(h.brake));
  h.FillTelemetry(sample);
  EXPECT_EQ(sample[13], static_cast<float>(h.brake));
}

// Dropped from 1, 3.5 and 6 m at 40 m/s onto flat ground at both rates, in neutral: the car
// lands on its bump stops, every body stays with the main body, no tick fails, and two
// seconds after the landing it rolls upright on its four wheels, which carry it.
TEST_F(PlayerDriveTest, ALandingFromAFewMetresLeavesTheCarOnItsWheels) {
  for (int32_t half : {1, 0}) {
    for (double height : {1.0, 3.5, 6.0}) {
      SCOPED_TRACE(testing::Message() << "Half Rate " << half << ", " << height << " m");
      HDVehicle& h = Build(0, half);
      Lift(h, height);
      Launch(h, 40);
      h.RequestGear(0, 4);
      Inputs(0, 0, 0);
      double farthest = 0;
      const auto together = [&] {
        for (int32_t i = 0; i < h.model.bodyCount; ++i) {
          const double d = (h.model.bodies[i].position - h.body->position).Length();
          farthest = std::fmax(farthest, std::isfinite(d) ? d : 1e300);
        }
      };
      Run(h, 3, [&] {
        together();
        return false;
      });
      double mass = 0, loads[4] = {};
      for (int32_t i = 0; i < h.model.bodyCount; ++i) mass += h.model.bodies[i].mass;
      const int32_t n = hz_;
      Run(h, 1, [&] {
        together();
        for (int32_t i = 0; i < 4; ++i) loads[i] += h.corners[i].tireLoad / n;
        return false;
      });
      EXPECT_EQ(h.nonFiniteSteps, 0);
      EXPECT_LT(farthest, 10.0) << "a body left the car";
      EXPECT_GT(h.body->orientation.m[4], 0.95) << "upright";
      for (int32_t i = 0; i < 4; ++i) EXPECT_GT(loads[i], 0.1 * mass * 9.81) << "wheel " << i;
      // The weight and the downforce of still some 35 m/s (about 12 % of the weight).
      const double total = (loads[0] + loads[1] + loads[2] + loads[3]) / (mass * 9.81);
      EXPECT_GT(total, 0.95);
      EXPECT_LT(total, 1.3);
    }
  }
}

// At about 200 km/h flat out on the straight the aero keeps the front axle loaded:
// each axle carries at least nine tenths of what it carries at rest and the front's
// share of the load moves by less than five points.
TEST_F(PlayerDriveTest, AtSpeedBothAxlesKeepTheirLoad) {
  HDVehicle& h = Build(0, 1);
  Run(h, 3);
  const auto axles = [&h](double* front, double* rear) {
    *front = h.corners[0].tireLoad + h.corners[1].tireLoad;
    *rear = h.corners[2].tireLoad + h.corners[3].tireLoad;
  };
  double front0 = 0, rear0 = 0;
  axles(&front0, &rear0);
  Launch(h, 55);
  Inputs(1, 0, 0);
  Run(h, 4);
  // Averaged over a second: the tyre loads ripple with the road's contact.
  double front = 0, rear = 0, speed = 0;
  const int32_t n = hz_;
  Run(h, 1, [&] {
    double f = 0, r = 0;
    axles(&f, &r);
    front += f / n, rear += r / n, speed += Speed(h) / n;
    return false;
  });
  EXPECT_GT(speed, 50.0);
  EXPECT_GT(front / front0, 0.9) << "front " << front << " N at speed, " << front0 << " N at rest";
  EXPECT_GT(rear / rear0, 0.9) << "rear " << rear << " N at speed, " << rear0 << " N at rest";
  EXPECT_NEAR(front / (front + rear), front0 / (front0 + rear0), 0.05);
}

}  // namespace
