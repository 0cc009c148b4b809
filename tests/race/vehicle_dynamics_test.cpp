// The dynamics object: hand-over, velocity set with its gear choice, heading, pose.
#include "race/vehicle_dynamics.h"

#include <gtest/gtest.h>

#include <cmath>

#include "tests/race/race_fixture.h"

namespace {

using racetest::RaceTest;

TEST_F(RaceTest, HandingThePlayersCarToTheComputer) {
  MakeField(2);
  VehicleDynamics& d = gDynMan.slots[1].dynamics;
  AIDriver& driver = gDynMan.slots[1].driver;
  d.SetControlMode(0, false);
  driver.controlHold = true;
  d.SetControlMode(1, false);
  EXPECT_EQ(driver.mode, 18);
  EXPECT_FALSE(driver.controlHold);
  driver.mode = 0;
  d.SetControlMode(2, false);  // not from the player: the mode alone
  EXPECT_EQ(driver.mode, 0);
  EXPECT_EQ(d.controlMode, 2);
}

TEST_F(RaceTest, SetVelocityChoosesTheLowestGearBelowTheLimit) {
  struct Case {
    const char* name;
    float vz;  // world = local z (no rotation)
    int drivetrain;
    int forward_gears;
    int gear;
    float engine;
  };
  // Radius 0.5; forward ratios 12, 8, 6, 5, 4, 3.5, 3; rev limit 800; idle 80.
  const Case cases[] = {
      // s = -40: 480 320 240 200 against 0.56 x 800 = 448: gear 2 at 320.
      {"20 m/s forward", -20.0f, 0, 4, 2, 320.0f},
      {"20 m/s, four-wheel", -20.0f, 1, 4, 2, 320.0f},
      {"20 m/s, front", -20.0f, 2, 4, 2, 320.0f},
      // Nothing below 0.8 x 800 = 640 (2400 .. 1000): top gear.
      {"100 m/s, none below", -100.0f, 0, 4, 4, 1000.0f},
      {"at rest", 0.0f, 0, 4, 0, 80.0f},
      {"backwards", 10.0f, 0, 4, 0, 80.0f},
      // Another drivetrain value takes -local z (20): every product negative, below idle.
      {"unknown drivetrain", -20.0f, 7, 4, 0, 80.0f},
      // Nine claimed: seven walked; only 200 x 3 = 600 is below 640.
      {"nine forward gears", -100.0f, 0, 9, 7, 600.0f},
  };
  MakeField(1);
  for (const Case& c : cases) {
    VehicleDynamics& d = gDynMan.slots[0].dynamics;
    const float ratios[8] = {-3, 12, 8, 6, 5, 4, 3.5f, 3};
    for (int i = 0; i < 8; ++i) d.ratios[i] = ratios[i];
    for (AIWheel& w : d.wheels) w.radius = 0.5f;
    d.drivetrain = c.drivetrain;
    d.forwardGears = c.forward_gears;
    d.revLimit = 800;
    d.idleSpeed = 80;
    d.angularVelocity[1] = 3;
    d.appliedGear = 4;
    const float v[3] = {0, 0, c.vz};
    d.SetVelocity(v);
    EXPECT_EQ(d.gear, c.gear) << c.name;
    EXPECT_FLOAT_EQ(d.engineSpeed, c.engine) << c.name;
    EXPECT_EQ(d.appliedGear, -2) << c.name;
    EXPECT_EQ(d.angularVelocity[1], 0.0f) << c.name;
    EXPECT_FLOAT_EQ(d.wheels[3].spin, c.vz / 0.5f) << c.name;
  }
}

TEST_F(RaceTest, HeadingAlignmentAndForwardSpeed) {
  MakeField(1);
  VehicleDynamics& d = gDynMan.slots[0].dynamics;
  const float p[3] = {}, a[3] = {0, 1.5707964f, 0};
  d.SetPose(p, a);
  EXPECT_EQ(d.HeadingAlignment(), 0.0f);
  d.SetForwardSpeed(20.0f);
  EXPECT_NEAR(d.velocity[0], -20.0f, 1e-5);  // forward is -x after a quarter turn left
  EXPECT_NEAR(d.HeadingAlignment(), 1.0f, 1e-6);
  d.SetForwardSpeed(-5.0f);
  EXPECT_NEAR(d.HeadingAlignment(), -1.0f, 1e-6);
}

TEST_F(RaceTest, GetPoseReturnsWhatSetPoseWasGiven) {
  MakeField(1);
  VehicleDynamics& d = gDynMan.slots[0].dynamics;
  d.bodyOffset_m[0] = 0.1f, d.bodyOffset_m[1] = -0.3f, d.bodyOffset_m[2] = 0.7f;
  const float p[3] = {120.5f, 3.25f, -40.0f}, a[3] = {0.1f, 1.2f, -0.2f};
  d.SetPose(p, a);
  EXPECT_GT(std::fabs(d.position[2] - p[2]), 0.1f);  // the body origin is elsewhere
  float q[3], b[3];
  d.GetPose(q, b);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(b[i], a[i]);
    EXPECT_NEAR(q[i], p[i], 1e-5f * std::fabs(p[i]) + 1e-6f);
  }
}

}  // namespace
