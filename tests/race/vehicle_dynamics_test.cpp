// The dynamics object: hand-over, velocity set with its gear choice, heading, pose,
// reset with its step lengths, freeing the model data, the copy from the high-detail model.
#include "race/vehicle_dynamics.h"

#include <gtest/gtest.h>

#include <cmath>

#include "ai/waypoint.h"
#include "engine/vidman.h"
#include "race/vehicle_setup.h"
#include "tests/race/race_fixture.h"
#include "vehicle/hdvehicle.h"
#include "vehicle/vehicle_params.h"

namespace {

using racetest::RaceTest;

// Only a change from mode 0 to mode 1 resets the driver's line word and pit plan and takes over
// the model's starter timer. The two later calls start from mode 1, so they must leave those
// values as they are.
TEST_F(RaceTest, HandingThePlayersCarToTheComputer) {
  MakeField(2);
  VehicleDynamics& d = gDynMan.slots[1].dynamics;
  AIDriver& driver = gDynMan.slots[1].driver;
  d.SetControlMode(0, false);
  driver.pitPlan.onPitBranch = true;
  driver.pitPlan.forkChoice = 2;
  gHDVehicle.state.starterTimer = 1.25;
  d.SetControlMode(1, false);
  EXPECT_EQ(driver.lines.lineWord, 18);
  EXPECT_FALSE(driver.pitPlan.onPitBranch);
  EXPECT_EQ(driver.pitPlan.forkChoice, 0);
  EXPECT_EQ(d.startTimer, 1.25f);
  // A different timer on the model makes an unwanted second copy visible, since startTimer would
  // then read 2.5.
  gHDVehicle.state.starterTimer = 2.5;
  d.SetControlMode(1, false);  // not from the player: the timer stays
  EXPECT_EQ(d.startTimer, 1.25f);
  driver.lines.lineWord = 0;
  d.SetControlMode(2, false);  // not from the player: the mode alone
  EXPECT_EQ(driver.lines.lineWord, 0);
  EXPECT_EQ(d.controlMode, 2);
}

// A gear number is also its index in ratios. When no forward gear brings the engine under the
// limit, the top gear is taken and its speed is not clamped: 100 / 0.5 x 5 gives 1000, above the
// rev limit of 800.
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
    // Slot 0 holds the negative ratio and forward gear n sits in slot n, so eight entries carry at
    // most seven forward gears. The walk has to end there even when forwardGears says 9.
    const float ratios[8] = {-3, 12, 8, 6, 5, 4, 3.5f, 3};
    for (int i = 0; i < 8; ++i) d.ratios[i] = ratios[i];
    for (AIWheel& w : d.wheels) w.radius = 0.5f;
    d.drivetrain = c.drivetrain;
    d.forwardGears = c.forward_gears;
    d.revLimit = 800;
    d.idleSpeed = 80;
    // A yaw rate and an applied gear are planted first, so the zero and the -2 checked below can
    // only come from SetVelocity.
    d.angularVelocity[1] = 3;
    d.appliedGear = 4;
    const float v[3] = {0, 0, c.vz};
    d.SetVelocity(v);
    EXPECT_EQ(d.gear, c.gear) << c.name;
    EXPECT_FLOAT_EQ(d.engineSpeed, c.engine) << c.name;
    EXPECT_EQ(d.appliedGear, -2) << c.name;
    EXPECT_EQ(d.angularVelocity[1], 0.0f) << c.name;
    // Spin keeps the sign of local z, which makes forward rolling negative: -20 / 0.5 = -40.
    EXPECT_FLOAT_EQ(d.wheels[3].spin, c.vz / 0.5f) << c.name;
  }
}

// The alignment compares the direction of travel with the car's heading and does not depend on
// speed: 20 forward gives 1 and 5 backwards gives -1. A car at rest has no direction of travel and
// must give exactly 0.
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

// SetPose stores a position displaced by the body offset turned with the car, and GetPose has to
// undo exactly that. All three angles are non-zero, so a wrong rotation order or sign in either
// method would show.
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
    // Angles come back bit for bit, but the position goes through the offset and back in float, so
    // its tolerance grows with the coordinate: about 0.0012 at 120.5.
    EXPECT_NEAR(q[i], p[i], 1e-5f * std::fabs(p[i]) + 1e-6f);
  }
}

// The pass count is the car's minimum held to 1..64. A normal pass lasts 1 / (40 x passes) and a
// fast one 1 / (40 x (passes + 1)), so 2 passes give 1/80 and 1/120, and 64 give 1/2560 and
// 1/2600.
TEST_F(RaceTest, ResetTakesPassesAndStepLengthsFromTheCar) {
  struct Case {
    int32_t min_passes;
    int32_t passes;
    float pass_dt, fast_dt;
  };
  const Case cases[] = {
      {0, 1, 1.0f / 40.0f, 1.0f / 80.0f},
      {-3, 1, 1.0f / 40.0f, 1.0f / 80.0f},
      {2, 2, 1.0f / 80.0f, 1.0f / 120.0f},
      {64, 64, 1.0f / 2560.0f, 1.0f / 2600.0f},
      {100, 64, 1.0f / 2560.0f, 1.0f / 2600.0f},
  };
  MakeField(1);
  VehicleDynamics& d = gDynMan.slots[0].dynamics;
  gVidMan.SetGameTime(37.5, false);
  for (const Case& c : cases) {
    VehicleParams params;
    VehicleSetup setup;
    params.aiMinPassesPerTick = c.min_passes;
    params.aiRotationThreshold = 0.5;
    // Cleared for each case, so the check for 37.5 proves that this reset took the game time.
    d.lastStepTime = 0.0f;
    d.ResetWith(params, setup);
    EXPECT_EQ(d.passes, c.passes) << c.min_passes;
    EXPECT_EQ(d.passDt, c.pass_dt) << c.min_passes;
    EXPECT_EQ(d.subDt, c.pass_dt) << c.min_passes;
    EXPECT_EQ(d.fastPassDt, c.fast_dt) << c.min_passes;
    // The threshold is stored squared: 0.5 x 0.5.
    EXPECT_EQ(d.spinThresholdSq, 0.25f);
    EXPECT_EQ(d.lastStepTime, 37.5f);
  }
}

// A setting's value is min + step x index, so the rev limit is 500 + 10 x 3 = 530. The idle speed
// is the mean of its two limits, (80 + 100) / 2 = 90.
TEST_F(RaceTest, SetupCopiesWhatTheDynamicsReadFromTheCarData) {
  MakeField(1);
  VehicleDynamics& d = gDynMan.slots[0].dynamics;
  VehicleParams params;
  VehicleSetup setup;
  params.mass = 1000;
  params.idleRpmLogic[0] = 80, params.idleRpmLogic[1] = 100;
  params.wheelDrive = 2;
  params.forwardGears = 2;
  SetupSetting& fuel = setup.general[VehicleSetup::kFuel];
  fuel.min = 0, fuel.step = 1, fuel.count = 50, fuel.index = 20;
  SetupSetting& rev = setup.general[VehicleSetup::kRevLimit];
  rev.min = 500, rev.step = 10, rev.count = 11, rev.index = 3;
  // Each ratio is the second count over the first. The only final drive gives 40 / 10 = 4 and the
  // bevel gives 1, so a gear's overall ratio is four times its own pair.
  setup.gearTable.gears = {{10, 30}, {10, 20}, {10, 15}, {10, 12}};
  setup.gearTable.finals = {{10, 40}};
  setup.gearTable.bevel = {10, 10};
  setup.general[VehicleSetup::kReverse].index = 0;
  setup.general[VehicleSetup::kGear1].index = 1;
  setup.general[VehicleSetup::kGear1 + 1].index = 2;
  setup.general[VehicleSetup::kGear1 + 2].index = 3;  // past the car's two gears
  // A gear and an engine speed left from earlier running must not survive the setup.
  d.gear = 3;
  d.engineSpeed = 400;
  d.SetupVehicleDynamics(setup, params);
  EXPECT_EQ(d.fuel, 20.0f);
  EXPECT_EQ(d.fuelCapacity, 49.0f);  // the last fuel setting
  EXPECT_EQ(d.baseMass, 1000.0f);
  // Fuel adds 0.726 of mass per unit: 1000 + 20 x 0.726.
  EXPECT_FLOAT_EQ(d.mass, 1014.52f);
  EXPECT_EQ(d.revLimit, 530.0f);
  EXPECT_EQ(d.idleSpeed, 90.0f);
  EXPECT_EQ(d.drivetrain, 2);
  EXPECT_EQ(d.forwardGears, 2);
  // Reverse is negated: -(30 / 10) x 4 = -12. The forward gears are 2 x 4 = 8 and 1.5 x 4 = 6. The
  // third gear would be 1.2 x 4 = 4.8, but the car has two forward gears, so its slot stays 0.
  const float ratios[8] = {-12, 8, 6, 0, 0, 0, 0, 0};
  for (int k = 0; k < 8; ++k) EXPECT_FLOAT_EQ(d.ratios[k], ratios[k]) << k;
  EXPECT_EQ(d.gear, 0);
  EXPECT_EQ(d.appliedGear, -2);
  EXPECT_EQ(d.engineSpeed, 0.0f);
}

// The recorded names are compared as a whole list, so an extra call or a changed order fails too.
// In mode 0 the high-detail model is reset and built before SetupVehicleDynamics runs.
TEST_F(RaceTest, ResetStepsByControlMode) {
  struct Case {
    int32_t mode;
    std::vector<std::string> calls;
  };
  const Case cases[] = {
      {-1, {"VehicleDynamics::Reset", "VehicleDynamics::FreeModelData"}},
      {1,
       {"VehicleDynamics::Reset", "VehicleDynamics::FreeModelData",
        "VehicleDynamics::SetupVehicleDynamics", "VehicleDynamics::SetAllTireCompounds",
        "VehicleDynamics::BuildAIPerformanceTables"}},
      {0,
       {"VehicleDynamics::Reset", "VehicleDynamics::FreeModelData", "HDVehicle::Reset", "HDVehicle::Build",
        "VehicleDynamics::SetupVehicleDynamics",
        "VehicleDynamics::SetAllTireCompounds", "VehicleDynamics::BuildAIPerformanceTables"}},
  };
  for (const Case& c : cases) {
    MakeField(1, c.mode);
    VehicleDynamics& d = gDynMan.slots[0].dynamics;
    // Seven is neither the default nor a leftover, so it shows that mode -1 returns before the
    // step lengths are worked out.
    d.passes = 7;
    // MakeField may record calls of its own; clearing here leaves just those of Reset.
    calls.clear();
    d.Reset();  // no vehicle assigned: nothing to read, the parameters' defaults (2 passes)
    EXPECT_EQ(Names(), c.calls) << c.mode;
    EXPECT_EQ(d.passes, c.mode == -1 ? 7 : 2) << c.mode;
  }
}

// Every motion value starts non-zero, so each zero below is the work of FreeModelData. The wheel
// radius and the position describe the car and where it stands, and they have to survive.
TEST_F(RaceTest, FreeModelDataZeroesTheMotionButKeepsTheCar) {
  MakeField(1);
  VehicleDynamics& d = gDynMan.slots[0].dynamics;
  // Serves only as a non-null address for nearestWaypoint.
  Waypoint some;
  for (int i = 0; i < 3; ++i)
    d.velocity[i] = d.localVelocity[i] = d.angularVelocity[i] = d.accelWorld[i] = d.accelLocal[i] = 1.0f + i;
  d.throttle = d.steering = d.brake = 0.5f;
  d.nearestWaypoint = &some;
  for (AIWheel& w : d.wheels) w.spin = w.slideSpeed = w.maxForce = w.gripUse = 3.0f, w.groundCell = 9, w.radius = 0.4f;
  d.wheelEngineSpeed = d.engineSpeed = d.engineTorque = 300.0f;
  d.gear = 4;
  d.appliedGear = 4;
  d.torqueTable.assign(16, 1.0f);
  d.position[0] = 12.0f;
  d.FreeModelData();
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(d.velocity[i], 0.0f);
    EXPECT_EQ(d.localVelocity[i], 0.0f);
    EXPECT_EQ(d.angularVelocity[i], 0.0f);
    EXPECT_EQ(d.accelWorld[i], 0.0f);
    EXPECT_EQ(d.accelLocal[i], 0.0f);
  }
  EXPECT_EQ(d.throttle + d.steering + d.brake, 0.0f);
  EXPECT_EQ(d.nearestWaypoint, nullptr);
  for (const AIWheel& w : d.wheels) {
    EXPECT_EQ(w.spin + w.slideSpeed + w.maxForce + w.gripUse, 0.0f);
    EXPECT_EQ(w.groundCell, 0);
    EXPECT_EQ(w.radius, 0.4f);
  }
  EXPECT_EQ(d.wheelEngineSpeed + d.engineSpeed + d.engineTorque, 0.0f);
  EXPECT_EQ(d.gear, 0);
  EXPECT_EQ(d.appliedGear, -2);
  EXPECT_TRUE(d.torqueTable.empty());
  EXPECT_EQ(d.position[0], 12.0f);  // the pose stays
  EXPECT_EQ(Count("HDVehicle::Reset"), 0);  // only the player's car has the model
}

// World vectors are turned into the car's frame with the transposed matrix, and the model's
// doubles are narrowed to float. The state is filled by hand, without a call to HDVehicle::Build.
TEST_F(RaceTest, CopyFromHDVehicleTakesTheModelsState) {
  MakeField(1, 0);
  VehicleDynamics& d = gDynMan.slots[0].dynamics;
  HDVehicleState& h = gHDVehicle.state;
  gHDVehicle.MarkBuiltForTest();
  // A quarter turn left about y: the car's x axis points to world -z.
  const double m[9] = {0, 0, 1, 0, 1, 0, -1, 0, 0};
  for (int i = 0; i < 9; ++i) h.matrix[i] = m[i];
  h.position[0] = 5, h.position[1] = 1, h.position[2] = -7;
  h.velocity[0] = 0, h.velocity[1] = 0, h.velocity[2] = -10;
  h.angularVelocity[1] = 0.5;
  // World acceleration is force times inverse mass, 2000 x 0.001 = 2 along world x. The car's z
  // axis points along world x here, so the 2 appears in accelLocal[2].
  h.inverseMass = 0.001, h.forceSum[0] = 2000;
  // Four different spins (-10, -20, -30, -40) let the average tell which wheels were counted.
  for (int i = 0; i < 4; ++i) h.wheels[i].spin = -10.0 * (i + 1), h.wheels[i].groundCell = i;
  h.gear = 3, h.engineSpeed = 900, h.maxEngineSpeed = 800;
  h.steering = 0.5, h.steeringRatio = 0.25, h.throttle = 0.75, h.brake = 0.125;
  h.fuel = 50;
  d.baseMass = 1000.0f;
  d.drivetrain = 0;
  d.CopyFromHDVehicle();
  EXPECT_EQ(d.position[0], 5.0f);
  EXPECT_EQ(d.position[2], -7.0f);
  EXPECT_NEAR(d.angles[1], 1.5707964f, 1e-6);
  EXPECT_NEAR(d.localVelocity[0], 10.0f, 1e-5);  // R^T v: moving along the car's x
  EXPECT_NEAR(d.angularVelocity[1], 0.5f, 1e-6);
  EXPECT_NEAR(d.accelLocal[2], 2.0f, 1e-6);
  EXPECT_EQ(d.wheels[3].groundCell, 3);
  // Drivetrain 0 averages the last two wheels: (-30 - 40) / 2.
  EXPECT_EQ(d.wheelEngineSpeed, -35.0f);
  EXPECT_EQ(d.gear, 3);
  EXPECT_EQ(d.engineSpeed, 800.0f);  // clamped to the model's maximum
  // The model's steering is scaled by its ratio: 0.5 x 0.25.
  EXPECT_EQ(d.steering, 0.125f);
  EXPECT_EQ(d.throttle, 0.75f);
  // The mass is worked out again from the copied fuel: 1000 + 50 x 0.726.
  EXPECT_FLOAT_EQ(d.mass, 1036.3f);

  struct Wd {
    int32_t drivetrain;
    float speed;
  };
  // The driven wheels set the average: the rear pair for 0, all four for 1 (-100 / 4 = -25) and
  // the front pair for 2 (-30 / 2 = -15).
  for (const Wd& c : {Wd{0, -35.0f}, Wd{1, -25.0f}, Wd{2, -15.0f}}) {
    d.drivetrain = c.drivetrain;
    d.CopyFromHDVehicle();
    EXPECT_EQ(d.wheelEngineSpeed, c.speed) << c.drivetrain;
  }
}

// An engine life of 0 or less counts as failed. The copy then writes -1 into componentLife[0]
// unless a negative mark is already there, so repeated copies do not overwrite an earlier mark
// such as -3.
TEST_F(RaceTest, FailedEngineMarksItsLifeOnlyWhenNotNegative) {
  struct Case {
    double engine_life;
    float before, after;
  };
  const Case cases[] = {
      {1.0, 0.5f, 0.5f},    // running: untouched
      {0.0, 0.5f, -1.0f},   // just failed
      {-2.0, 0.0f, -1.0f},  // zero is not negative
      {0.0, -3.0f, -3.0f},  // already marked: kept
  };
  MakeField(1, 0);
  VehicleDynamics& d = gDynMan.slots[0].dynamics;
  gHDVehicle.MarkBuiltForTest();
  for (const Case& c : cases) {
    gHDVehicle.state.engineLife = c.engine_life;
    gHDVehicle.state.engineEffects[2] = 0.75;
    d.smokeLevels[2] = 0.0f;
    d.componentLife[0] = c.before;
    d.CopyFromHDVehicle();
    EXPECT_EQ(d.componentLife[0], c.after) << c.engine_life << " " << c.before;
    // The smoke level is taken from the model only once the engine has failed; a running engine
    // leaves the 0 set above.
    EXPECT_EQ(d.smokeLevels[2], c.engine_life > 0.0 ? 0.0f : 0.75f) << c.engine_life;
  }
}

// The dynamics object carries out each call itself in every mode, and passes it on to the shared
// gHDVehicle only in mode 0. Without that condition a computer car would move the player's model.
TEST_F(RaceTest, OnlyThePlayersCarMovesTheHighDetailModel) {
  struct Case {
    int32_t mode;
    int notes;  // of each forwarded call
  };
  for (const Case& c : {Case{0, 1}, Case{1, 0}, Case{2, 0}}) {
    MakeField(1, c.mode);
    VehicleDynamics& d = gDynMan.slots[0].dynamics;
    calls.clear();
    const float p[3] = {1, 2, 3}, a[3] = {0, 0.5f, 0}, v[3] = {0, 0, -10};
    d.SetPose(p, a);
    d.SetVelocity(v);
    // SetVelocity has just set the spins, so they are overwritten here to show that Stop clears
    // them whatever the mode.
    for (AIWheel& w : d.wheels) w.spin = -30.0f;
    d.Stop();
    for (const AIWheel& w : d.wheels) EXPECT_EQ(w.spin, 0.0f) << c.mode;
    EXPECT_EQ(Count("HDVehicle::SetPose"), c.notes) << c.mode;
    EXPECT_EQ(Count("HDVehicle::MatchVelocity"), c.notes) << c.mode;
    EXPECT_EQ(Count("HDVehicle::StopMotion"), c.notes) << c.mode;
  }
  // Handing the car to the player places the model and gives it speed and fuel.
  MakeField(1, 1);
  VehicleDynamics& d = gDynMan.slots[0].dynamics;
  d.fuel = 42.0f;
  // The hand-over is made with the game in its run phase.
  gGame.phase = Game::kRun;
  calls.clear();
  d.SetControlMode(0, true);
  // The pose goes first, then the speed, then the fuel, and neither a reset nor a rebuild of the
  // model takes place on the way.
  EXPECT_EQ(Names(), (std::vector<std::string>{"HDVehicle::SetPose", "HDVehicle::MatchVelocity", "HDVehicle::SetFuel"}));
  EXPECT_EQ(gHDVehicle.state.fuel, 42.0);
}

}  // namespace
