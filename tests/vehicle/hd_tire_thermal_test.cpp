// One corner's tyre heat, pressure, wear and cut, and its brake's heat, fade, wear and
// failure, on a hand-filled corner record; rows worked from the rules by hand.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <string>

#include "ai/weather.h"
#include "race/dynman.h"
#include "race/step_probe.h"
#include "tests/support/reset_managers.h"
#include "vehicle/hdvehicle.h"

namespace {

constexpr double kAmbient_k = 20 + 273.16;

class HDCornerModelTest : public ::testing::Test {
 protected:
  void SetUp() override { swtest::ResetAllManagers(); }
  void TearDown() override {
    race::SetStepProbe(nullptr);
    swtest::ResetAllManagers();
  }
  // A tyre with the brand's default heat values, at ambient, set to 150 kPa.
  static HDCorner Tyre() {
    HDCorner c;
    c.startTemp_k = c.carcassTemp_k = kAmbient_k;
    for (double& t : c.tireTemp_k) t = kAmbient_k;
    c.setPressure_kpa = 150;
    c.pressurePerKelvin = 150 / kAmbient_k;
    c.springBase = 50000, c.ratePerKpa = 1000, c.tireDamper = 500;
    c.transfer[0] = 0.006, c.transfer[1] = 0.004, c.transfer[2] = 0.0001;
    c.airTreadRate = 0.005;
    c.inverseHeatDistrib[0] = 1 / 0.24, c.inverseHeatDistrib[1] = 1 / 41.0;
    c.optimumTemp_k = 363.16, c.inverseOptimumTemp = 1 / 363.16;
    c.coldSlope = -1 / 363.16, c.hotSlope = 1 / 363.16, c.blowOutTemp_k = 2 * 363.16;
    c.optimumPressureBase = 139;
    c.pressureGripSlope = 0.3;
    c.wear = 1.0;
    c.latGrip = c.refLatGrip = 1.3, c.longGrip = c.refLongGrip = 1.2;
    c.UpdateTirePressure();
    return c;
  }
  // A brake of 4000 N m at 773.16 K over a 300 K range, 0.03 m disc failing at 0.01 m.
  static HDCorner Brake() {
    HDCorner c;
    c.maxBrakeTorque = c.brakeCapacity = 4000;
    c.fadeRange = 300, c.piOverFadeRange = M_PI / 300;
    c.brakeOptimum_k = 773.16;
    c.brakeTemp_k = kAmbient_k;
    c.brakeHeating = 7e-5, c.brakeCoolingBase = 7e-4, c.brakeCoolingPerSpeed = 3.85e-5;
    c.discThickness_m = 0.03, c.failureThickness = 0.01;
    c.discInertia = 0.8, c.spinInertia = 1.1;
    return c;
  }
};

TEST_F(HDCornerModelTest, TheCarcassIsKeptBetweenFreezingAndTwiceIt) {
  const double cases[][2] = {{600, 546.32}, {250, 273.16}, {400, 400}};
  for (const auto& k : cases) {
    HDCorner c = Tyre();
    c.carcassTemp_k = k[0];
    c.UpdateTireThermal(0.0);
    EXPECT_EQ(c.carcassTemp_k, k[1]);
    // Gas at constant volume: p/T stays the set pressure over the starting temperature.
    EXPECT_DOUBLE_EQ(c.pressure_kpa, 150 * k[1] / kAmbient_k);
    EXPECT_DOUBLE_EQ(c.tireRate, c.pressure_kpa * 1000 + 50000);
  }
}

TEST_F(HDCornerModelTest, AWornTyreIsCutOnce) {
  HDCorner c = Tyre();
  c.wear = 0.6876;
  c.wearRate = 1.0;
  c.tireLoad = 4000, c.rootAdhesion = 0.5, c.surfaceGrip = 1.0;
  c.UpdateTireThermal(1.0 / 320);
  EXPECT_EQ(c.wear, 0.6875);
  ASSERT_EQ(c.cut, 1);
  EXPECT_DOUBLE_EQ(c.springBase, 50000 * 0.18);
  EXPECT_DOUBLE_EQ(c.tireDamper, 500 * 4.0);
  EXPECT_DOUBLE_EQ(c.latGrip, 1.3 * 0.7);
  EXPECT_DOUBLE_EQ(c.refLatGrip, 1.3 * 0.7);
  EXPECT_DOUBLE_EQ(c.longGrip, 1.2 * 0.7);
  EXPECT_DOUBLE_EQ(c.refLongGrip, 1.2 * 0.7);
  EXPECT_EQ(c.lobeAmplitude, 0.1);
  EXPECT_EQ(c.lobes, 1.0);
  EXPECT_DOUBLE_EQ(c.pressurePerKelvin, 10.0 / kAmbient_k);
  c.UpdateTirePressure();
  EXPECT_DOUBLE_EQ(c.pressure_kpa, 10.0 * c.carcassTemp_k / kAmbient_k);
  const HDCorner once = c;
  c.CutTire();
  c.UpdateTireThermal(1.0 / 320);
  EXPECT_EQ(c.springBase, once.springBase);
  EXPECT_EQ(c.latGrip, once.latGrip);
  EXPECT_EQ(c.tireDamper, once.tireDamper);
  EXPECT_EQ(c.wear, 0.6875);
}

TEST_F(HDCornerModelTest, ATreadBeyondTheBlowOutTemperatureCuts) {
  for (double t : {700.0, 730.0}) {
    HDCorner c = Tyre();
    for (double& z : c.tireTemp_k) z = t;
    c.UpdateTireThermal(0.0);
    EXPECT_EQ(c.cut, t > 2 * 363.16 ? 1 : 0) << t;
  }
}

// With no heat coming in and the wheel in the air, a tyre 60 K above the air comes
// back to it within 0.01 K in an hour.
TEST_F(HDCornerModelTest, AnIdleTyreCoolsToTheAir) {
  HDCorner c = Tyre();
  c.carcassTemp_k += 60;
  for (double& t : c.tireTemp_k) t += 60;
  for (int32_t k = 0; k < 3600 * 160; ++k) c.UpdateTireThermal(1.0 / 160);
  for (double t : c.tireTemp_k) EXPECT_NEAR(t, kAmbient_k, 0.01);
  EXPECT_NEAR(c.carcassTemp_k, kAmbient_k, 0.01);
  EXPECT_DOUBLE_EQ(c.pressure_kpa / c.carcassTemp_k, 150 / kAmbient_k);
}

// The grip factor: temperature and pressure off their optima, and wear.
TEST_F(HDCornerModelTest, GripFactor) {
  struct Case {
    double tread, pressureBase, wear, want;
  };
  // Pressure 150 kPa against an optimum of 139 or 150; an optimum not above 0 drops
  // the pressure term.
  const double off = 0.3 / 139 * 11;
  const double cold = (kAmbient_k - 363.16) * -1 / 363.16, hot = 37.0 / 363.16;
  const Case cases[] = {
      {363.16, 150, 1.0, 1.0},
      {363.16, 139, 1.0, 1 - off * off / 2},
      {kAmbient_k, 150, 0.9, (1 - cold * cold / 2) * 0.9},
      {400.16, 150, 1.0, 1 - hot * hot / 2},
      {363.16, 0, 1.0, 1.0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.tread);
    HDCorner c = Tyre();
    for (double& t : c.tireTemp_k) t = k.tread;
    c.optimumPressureBase = k.pressureBase;
    c.wear = k.wear;
    c.UpdateTireThermal(0.0);
    EXPECT_NEAR(c.gripFactor, k.want, 1e-12);
  }
}

TEST_F(HDCornerModelTest, BrakeFade) {
  int32_t calls = 0;
  race::SetStepProbe([&calls](const char* name, int32_t) { calls += std::string(name) == "Commentary::OnPaceLapUpdate"; });
  struct Case {
    double temperature, capacity;
    int32_t calls;
  };
  // In order: from the optimum straight beyond the range the hook is called once.
  const Case cases[] = {{800, 4000, 0}, {950, 3000, 0}, {500, 2000, 0}, {800, 4000, 0}, {1101, 2000, 1}, {1200, 2000, 1}};
  PModelBody carrier;
  HDCorner c = Brake();
  c.brakeOptimum_k = 800;
  c.brakeCoolingBase = c.brakeCoolingPerSpeed = c.brakeHeating = 0;
  for (const Case& k : cases) {
    SCOPED_TRACE(k.temperature);
    c.brakeTemp_k = k.temperature;
    c.UpdateBrake(1.0 / 320, carrier);
    EXPECT_NEAR(c.brakeCapacity, k.capacity, 1e-9);
    EXPECT_EQ(calls, k.calls);
  }
}

TEST_F(HDCornerModelTest, AWornOutDiscRetiresTheLocalPlayer) {
  struct Case {
    int32_t reasonBefore, reasonAfter;
  };
  for (const Case& k : {Case{0, 5}, Case{3, 3}}) {
    SCOPED_TRACE(k.reasonBefore);
    VehicleSlot& s = gDynMan.slots[2];
    gDynMan.activeList[0] = &gDynMan.slots[1];
    gDynMan.activeList[1] = &s;
    gDynMan.activeCount = 2;
    gDynMan.slots[1].dynamics.controlMode = 1;
    s.dynamics.controlMode = 0;
    s.scoring.retireReason = k.reasonBefore;
    HDCorner c = Brake();
    c.brakeTemp_k = 773.16;
    c.brakeWearCoefficient = 1e-6;
    c.spin = 100;
    c.appliedBrakeTorque = 4000;
    PModelBody carrier;
    int32_t ticks = 0;
    while (c.discThickness_m > 0 && ticks < 100000) c.UpdateBrake(1.0 / 320, carrier), ++ticks;
    EXPECT_LT(ticks, 100000);
    EXPECT_EQ(s.scoring.retireReason, k.reasonAfter);
    EXPECT_EQ(gDynMan.slots[1].scoring.retireReason, 0);
    EXPECT_EQ(c.brakeCapacity, 0.0);
    EXPECT_EQ(c.discThickness_m, 0.0);
    EXPECT_DOUBLE_EQ(c.wheelInertia, 1.1);
    // Failed: the temperature moves by dT over the failure thickness.
    const double before = c.brakeTemp_k;
    c.UpdateBrake(0.5, carrier);
    const double dT = 7e-4 * (kAmbient_k - before) + 100 * 4000 * 7e-5;
    EXPECT_NEAR(c.brakeTemp_k, before + dT / 0.01 * 0.5, 1e-9);
    EXPECT_EQ(c.brakeCapacity, 0.0);
  }
}

// Cooling alone: T = Tm + (T0 - Tm) exp(-k t), Tm the mean of air and track, k =
// (s x cooling per speed + cooling base) / thickness; a carrier going backwards cools
// as one at rest.
TEST_F(HDCornerModelTest, BrakeCooling) {
  gWeatherMan.trackTemperature_c = 40.0f;
  const double mean = (kAmbient_k + 40 + 273.16) / 2;
  struct Case {
    double vz, s;
  };
  for (const Case& k : {Case{-30, 30}, Case{0, 0}, Case{12, 0}}) {
    SCOPED_TRACE(k.vz);
    HDCorner c = Brake();
    c.brakeTemp_k = 900;
    PModelBody carrier;
    carrier.velocity = {0, 0, k.vz};
    const double rate = (k.s * c.brakeCoolingPerSpeed + c.brakeCoolingBase) / c.discThickness_m;
    for (int32_t n = 1; n <= 60 * 320; ++n) {
      c.UpdateBrake(1.0 / 320, carrier);
      if (n % 3200 != 0) continue;
      const double want = mean + (900 - mean) * std::exp(-rate * n / 320.0);
      EXPECT_NEAR(c.brakeTemp_k - mean, want - mean, 0.005 * std::fabs(want - mean)) << n;
    }
  }
}

TEST_F(HDCornerModelTest, DegenerateBrakeDivisorsGiveNoChange) {
  PModelBody carrier;
  for (double failure : {0.0, -0.01}) {
    HDCorner c = Brake();
    c.discThickness_m = failure, c.failureThickness = failure;
    c.brakeTemp_k = 500;
    c.UpdateBrake(1.0 / 320, carrier);
    EXPECT_EQ(c.brakeTemp_k, 500.0) << failure;
  }
}

}  // namespace
