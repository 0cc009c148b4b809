// A small hand-made car for the computer-driven car model's tests: four equal
// corners 1.6 m apart on a 2.8 m wheelbase, 1000 kg, rev limit 900 rad/s, gears
// reverse -12 and 12, 8, 6, 4 overall, tyre radius 0.32 x 0.98 from a one-compound brand.
#pragma once
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <memory>

#include "race/vehicle_dynamics.h"
#include "race/vehicle_setup.h"
#include "tests/vehicle/vehdata_fixture.h"
#include "tools/ai_lap_probe/pursuit.h"
#include "vehicle/vehicle_params.h"

namespace racetest {

inline void Fix(SetupSetting& s, double value) {
  s.min = value;
  s.step = 0.0;
  s.count = 1;
  s.index = 0;
}

// One compound for all four wheels: radius 0.32 with no growth, tyre rate 200000.
inline const char kBrand[] =
    "[COMPOUND]\nName=\"Dry\"\nALL: Radius=0.32 RadiusRPM=0 SpringBase=200000 SpringkPa=0 "
    "RollingResistance=0 AIGripMult=1.0 AIPeakSlip=0.0625\n\n";

class AICarTest : public swtest::VehDataTest {
 protected:
  void SetUp() override {
    VehDataTest::SetUp();
    params = std::make_unique<VehicleParams>();
    setup = std::make_unique<VehicleSetup>();
    d = std::make_unique<VehicleDynamics>();
    Write("Season/Vehicles/fixt.tbc", kBrand);
    ASSERT_NE(gTireManager.AddBrandFile("Season\\Vehicles\\fixt.tbc"), nullptr);
    VehicleParams& p = *params;
    std::snprintf(p.tireBrand, sizeof p.tireBrand, "fixt");
    p.mass = 1000;
    p.cgHeight = 0.4;
    p.inertia[0] = 1000, p.inertia[1] = 1200, p.inertia[2] = 300;
    p.aiSpringRate = 0.5;
    p.aiDamperSlow = 1.0;
    p.aiDamperFast = 0.5;
    p.aiMinPassesPerTick = 4;
    // The reader's defaults that would hide the hand-worked values.
    p.alignWheels = 0;
    p.aiEvenSuspension = 0;
    p.aiDownforceBias = 0;
    p.feelersAtCGHeight = 0;
    for (double& e : p.engineEmission) e = 0;
    p.aiRotationThreshold = 10;
    for (double& t : p.aiTorqueStab) t = 1.0;
    for (CornerParams& c : p.corners) {
      c.springMult = 1;
      c.spinInertia = 1.0;
      c.bumpStage2 = 0.2, c.reboundStage2 = 0.1;
      c.brakeTorque = 4000, c.frictionTorque = 20;
      c.brakeHeating = 1, c.brakeCooling[0] = 2, c.brakeCooling[1] = 3, c.brakeDuctCooling = 0.5;
    }
    p.idleRpmLogic[0] = 50, p.idleRpmLogic[1] = 70;
    p.launchRpmLogic[0] = 400;
    p.clutchFriction = 5;
    p.torquePointCount = 2;
    p.torquePoints[0] = {0.0, -10.0, 100.0};
    p.torquePoints[1] = {1000.0, -50.0, 300.0};
    p.forwardGears = 4;
    p.fuelConsumption = 0.002;
    p.engineInertia = 0.15, p.clutchInertia = 0.05;
    VehicleSetup& s = *setup;
    for (int c = 0; c < 4; ++c) {
      Fix(s.corner[c][VehicleSetup::kRideHeight], 0.1);
      Fix(s.corner[c][VehicleSetup::kSpring], 100000);
      Fix(s.corner[c][VehicleSetup::kPressure], 100);
      Fix(s.corner[c][VehicleSetup::kSlowBump], 3000);
      Fix(s.corner[c][VehicleSetup::kSlowRebound], 5000);
      Fix(s.corner[c][VehicleSetup::kFastBump], 1000);
      Fix(s.corner[c][VehicleSetup::kFastRebound], 3000);
      Fix(s.corner[c][VehicleSetup::kCamber], 0.02);
    }
    for (SetupSetting& g : s.general) Fix(g, 0.0);
    Fix(s.general[VehicleSetup::kCGRight], 0.5);
    Fix(s.general[VehicleSetup::kCGRear], 0.5);
    s.general[VehicleSetup::kFuel] = SetupSetting{};
    s.general[VehicleSetup::kFuel].min = 0, s.general[VehicleSetup::kFuel].step = 1;
    s.general[VehicleSetup::kFuel].count = 101, s.general[VehicleSetup::kFuel].index = 50;
    Fix(s.general[VehicleSetup::kRevLimit], 900);
    Fix(s.general[31], 0.4);  // RearBrake
    Fix(s.general[30], 1.0);  // BrakeDuct
    // Ratios 3, 3, 2, 1.5, 1 over a final drive of 4: reverse -12, then 12, 8, 6, 4.
    s.gearTable.bevel = {1, 1};
    s.gearTable.finals = {{1, 4}};
    s.gearTable.gears = {{1, 3}, {1, 3}, {1, 2}, {2, 3}, {1, 1}};
    for (int k = 0; k < 5; ++k) s.general[VehicleSetup::kReverse + k].index = k;
    const float rest[4][3] = {{0.8f, 0, -1.4f}, {-0.8f, 0, -1.4f}, {0.8f, 0, 1.4f}, {-0.8f, 0, 1.4f}};
    for (int i = 0; i < 4; ++i)
      for (int c = 0; c < 3; ++c) d->graphics.wheelRest[i][c] = rest[i][c];
    d->slotId = 3;
    d->controlMode = 1;
  }
  void Run() { d->ResetWith(*params, *setup); }

  std::unique_ptr<VehicleParams> params = std::make_unique<VehicleParams>();
  std::unique_ptr<VehicleSetup> setup = std::make_unique<VehicleSetup>();
  std::unique_ptr<VehicleDynamics> d = std::make_unique<VehicleDynamics>();
};

// A driver of a few lines: steer at the point 15 m further round a circle of radius
// `radius` about the origin (anticlockwise seen from above), hold `speed` m/s, shift
// up at the upshift speed (and out of the launch).
inline void PursueCircle(VehicleDynamics& c, float radius, float speed) {
  const float a = std::atan2(c.position[2], c.position[0]) - 15.0f / radius;
  ovalrun::SteerAtAndHold(c, radius * std::cos(a) - c.position[0], radius * std::sin(a) - c.position[2], speed);
}

}  // namespace racetest
