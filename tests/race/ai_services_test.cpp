// The car services the drivers, the pit crew and race control call: what each does
// to the simplified model, what it hands the high-detail model, and what it refuses.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "race/pit_menu_link.h"
#include "race/step_probe.h"
#include "shell/plrfile.h"
#include "tests/race/ai_car_fixture.h"
#include "tests/race/plane_ground.h"
#include "vehicle/hdvehicle.h"

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// Fixture that records the name of each probed step. SetUp clears the list after Run() and only
// then installs the probe, so a test starts with an empty list and setup work is not counted as a
// service call.
class AIServices : public racetest::AICarTest {
 protected:
  void SetUp() override {
    AICarTest::SetUp();
    Run();
    calls.clear();
    race::SetStepProbe([this](const char* name, int32_t) { calls.push_back(name); });
  }
  // Matches whole names only: a step probed as "HDVehicle::HoldInPit(2)" is not counted under
  // "HDVehicle::HoldInPit".
  int Count(const std::string& name) const {
    int n = 0;
    for (const std::string& c : calls) n += c == name;
    return n;
  }
  std::vector<std::string> calls;
};

// The life is shortened only when it is positive, the failure rate is not 0 and the control mode
// is not 0. In mode 0 with failures on, the request goes to the high-detail model and the life
// here stays as it was.
TEST_F(AIServices, FailEngineShortensAPositiveLifeUnlessFailuresAreOff) {
  const struct {
    int rate, mode;
    float life, want;
    bool forwarded;
  } kCases[] = {
      {1, 1, 500.0f, VehicleDynamics::kSmallestLife, false},
      {3, 1, 500.0f, VehicleDynamics::kSmallestLife, false},
      {2, 1, 3.4e38f, VehicleDynamics::kSmallestLife, false},
      {1, 1, -1.0f, -1.0f, false},  // already failed
      {1, 1, 0.0f, 0.0f, false},    // waiting for revs
      {0, 1, 500.0f, 500.0f, false},
      {1, 0, 500.0f, 500.0f, true},
      {0, 0, 500.0f, 500.0f, false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << "rate " << c.rate << " mode " << c.mode << " life " << c.life);
    gPlayerFile.failureRate[PlayerFile::kCurrent].value = c.rate;
    d->controlMode = c.mode;
    d->componentLife[0] = c.life;
    calls.clear();
    d->FailEngine();
    EXPECT_EQ(d->componentLife[0], c.want);
    EXPECT_EQ(Count("HDVehicle::WearOutEngine"), c.forwarded ? 1 : 0);
  }
  // The shortened life must stay above zero, because 0 already means a failure waiting for revs
  // and a negative life one that has happened.
  EXPECT_EQ(VehicleDynamics::kSmallestLife, std::numeric_limits<float>::min());
}

TEST_F(AIServices, GripFactorScalesByTheCalibrationBits) {
  const float grips[4] = {1.0f, 1.2f, 0.8f, 0.9f};
  // Each bit switches one scaling on its own: 1 the torque, 2 the forward gear ratios, 4 the fuel
  // rate. 0 leaves the wheel grips as the only thing scaled, and 7 applies all three.
  for (int bits : {0, 1, 2, 4, 7}) {
    SCOPED_TRACE(bits);
    // Each pass needs a fresh car. On a used one the stored factor would already be 1.1, so
    // applying 1.1 again would be a ratio of 1 and change nothing.
    TearDown();
    SetUp();
    gPlayerFile.aiPowerCalibration.value = bits;
    for (int i = 0; i < 4; ++i) d->wheels[i].grip = grips[i];
    const std::vector<float> table = d->torqueTable;
    float ratios[8];
    for (int g = 0; g < 8; ++g) ratios[g] = d->ratios[g];
    const float fuel_rate = d->fuelRate;
    d->ApplyAIGripFactor(1.1f);
    for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(d->wheels[i].grip, grips[i] * 1.1f) << i;
    // For a factor of 1.1 the torque grows by about 1.044, the forward ratios are divided by about
    // 1.026 and the fuel rate grows by about 1.024.
    const double power = (bits & 1) ? std::pow(1.1, 0.45) : 1.0;
    for (size_t e = 0; e < table.size(); ++e)  // closed-throttle entries stay
      EXPECT_FLOAT_EQ(d->torqueTable[e], e % 2 ? table[e] * power : table[e]) << e;
    const double gearing = (bits & 2) ? std::pow(1.1, 0.27) : 1.0;
    EXPECT_EQ(d->ratios[0], ratios[0]);  // reverse stays
    for (int g = 1; g <= 4; ++g) EXPECT_FLOAT_EQ(d->ratios[g], ratios[g] / gearing) << g;
    EXPECT_FLOAT_EQ(d->fuelRate, fuel_rate * ((bits & 4) ? std::pow(1.1, 0.25) : 1.0));
    EXPECT_EQ(d->aiGripFactor, 1.1f);
    // The tables are rebuilt once per call whatever the bits, even when only the grips changed.
    EXPECT_EQ(Count("VehicleDynamics::BuildAIPerformanceTables"), 1);
  }
  // The next ratio is taken to the stored factor: back to 1.0 undoes the grips.
  d->ApplyAIGripFactor(1.0f);
  // A grip of 1.2 went to 1.32 and is now multiplied by 1.0 / 1.1. The rounding of the two steps
  // is why this check has a tolerance.
  for (int i = 0; i < 4; ++i) EXPECT_NEAR(d->wheels[i].grip, grips[i], 1e-6) << i;
}

TEST_F(AIServices, GripFactorRefusesWhatItWouldDivideBy) {
  for (float f : {0.0f, -1.0f, kNaN, kInf}) {
    SCOPED_TRACE(f);
    calls.clear();
    d->wheels[0].grip = 1.0f;
    d->ApplyAIGripFactor(f);
    EXPECT_EQ(d->aiGripFactor, 1.0f);
    EXPECT_EQ(d->wheels[0].grip, 1.0f);
    EXPECT_EQ(Count("VehicleDynamics::BuildAIPerformanceTables"), 0);
  }
  EXPECT_TRUE(Logged("factor 0 refused"));
  // The refused factors must leave the stored factor at 1.0: the grip then lands on exactly 1.25,
  // as the ratio is 1.25 / 1.0.
  d->ApplyAIGripFactor(1.25f);
  EXPECT_EQ(d->wheels[0].grip, 1.25f);
}

TEST_F(AIServices, FuelHoldAndJacks) {
  d->SetFuel(42.5f);
  EXPECT_EQ(d->fuel, 42.5f);
  d->SetFuel(-3.0f);
  EXPECT_EQ(d->fuel, 0.0f);
  d->SetFuel(10.0f);
  // Non-finite amounts are ignored, not clamped: minus infinity keeps the 10 already aboard, while
  // the finite -3 above became 0.
  for (float bad : {kNaN, kInf, -kInf}) d->SetFuel(bad);
  EXPECT_EQ(d->fuel, 10.0f);

  d->SetForwardSpeed(20.0f);
  // Releasing the hold must not touch the speed; only taking it stops the car.
  d->HoldInPit(false);
  EXPECT_NE(d->velocity[2], 0.0f);
  d->HoldInPit(true);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(d->velocity[i] + d->localVelocity[i], 0.0f) << i;

  const float jacks[4] = {0.1f, 0.2f, 0.3f, 0.4f};
  d->SetJackHeights(jacks);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(d->wheels[i].heightOffset, jacks[i]) << i;
  // One bad height refuses the whole set, so the valid 0.5 entries are not written to the other
  // wheels either.
  for (float bad : {kNaN, kInf}) {
    const float some_bad[4] = {0.5f, 0.5f, bad, 0.5f};
    d->SetJackHeights(some_bad);
  }
  for (int i = 0; i < 4; ++i) EXPECT_EQ(d->wheels[i].heightOffset, jacks[i]) << i;
  EXPECT_TRUE(Logged("height nan refused"));
}

TEST_F(AIServices, FourEqualJackHeightsLiftAStandingCarByThem) {
  racetest::BuildPlaneGround(0.0, 0.0, 0.0);
  // Starts the car at its standing height over the flat ground, so that settling has little to do.
  const float lift = d->wheels[0].radius - d->wheels[0].staticHeight;
  d->position[1] = lift;
  float t = 0.0f;
  auto settle = [&] {
    // 200 steps of 0.025 make 5 s of model time. The clock is shared by both calls, so the second
    // settling carries on from the first instead of going back in time.
    for (int i = 0; i < 200; ++i) d->StepAIModel(t += 0.025f);
    return d->position[1];
  };
  const float y0 = settle();
  const float h[4] = {0.15f, 0.15f, 0.15f, 0.15f};
  d->SetJackHeights(h);
  const float y1 = settle();
  // Comparing two settled heights cancels any constant offset of the resting car, leaving just the
  // 0.15 m of the jacks.
  EXPECT_NEAR(y1 - y0, 0.15f, 0.002f);
}

// Only control mode 0 forwards services. The list is compared whole, so the order and the
// arguments count too: taking the hold passes 2, releasing it 0, and SetCornerAdjustment adds no
// entry.
TEST_F(AIServices, PlayerCarHandsServicesToTheHighDetailModel) {
  const int64_t v = 3;
  const float jacks[4] = {0.1f, 0.1f, 0.1f, 0.1f};
  for (int mode : {0, 1, 2, 3}) {
    SCOPED_TRACE(mode);
    d->controlMode = mode;
    calls.clear();
    // Without this reset, the 12 handed over in mode 0 would still be there in mode 1, where 0 is
    // expected.
    gHDVehicle.state.fuel = 0.0;
    for (AIWheel& w : d->wheels) w.heightOffset = 0.0f;
    d->ApplyAdjustment(4, v);
    d->SetCornerAdjustment(1, 2, v);
    d->SetPitLimiter(true);
    d->HoldInPit(true);
    d->HoldInPit(false);
    d->SetJackHeights(jacks);
    d->SetFuel(12.0f);
    const std::vector<std::string> want =
        mode == 0 ? std::vector<std::string>{"HDVehicle::ApplyAdjustment", "HDVehicle::SetSpeedLimiter(1)", "HDVehicle::HoldInPit(2)",
                                             "HDVehicle::HoldInPit(0)", "HDVehicle::SetJackHeights",
                                             "HDVehicle::SetFuel"}
                  : std::vector<std::string>{};
    EXPECT_EQ(calls, want);
    EXPECT_EQ(d->fuel, 12.0f);
    EXPECT_EQ(gHDVehicle.state.fuel, mode == 0 ? 12.0 : 0.0);
    // Jack heights go to one model or the other, unlike fuel, which the simplified model keeps in
    // every mode.
    EXPECT_EQ(d->wheels[2].heightOffset, mode == 0 ? 0.0f : 0.1f);
  }
}

TEST_F(AIServices, CompoundNameTyreKindAndOneRebuild) {
  EXPECT_STREQ(d->GetTireCompoundName(), "Dry");
  const struct {
    int menu_index, kind;
  } kCases[] = {{5, 2}, {-1, 0}, {4, 0}, {0, 0}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.menu_index);
    // The service arguments are the same in each case, so the tyre kind follows the pit menu's
    // index: 5 gives 2, the other three give 0.
    race::SetPitMenuCompoundIndexForTest(c.menu_index);
    // A value no case expects, so that a result of 0 shows the kind was really written.
    d->graphics.tireKind = 7;
    calls.clear();
    d->SetTireCompound(1, 0, true);
    EXPECT_EQ(d->graphics.tireKind, c.kind);
    EXPECT_EQ(Count("VehicleDynamics::BuildAIPerformanceTables"), 1);
    calls.clear();
    // Changing all the tyres still costs a single rebuild, not one per wheel or axle; with the
    // last argument false there is none.
    d->SetAllTireCompounds(0, true);
    EXPECT_EQ(d->graphics.tireKind, c.kind);
    EXPECT_EQ(Count("VehicleDynamics::BuildAIPerformanceTables"), 1);
    calls.clear();
    d->SetAllTireCompounds(0, false);
    EXPECT_EQ(Count("VehicleDynamics::BuildAIPerformanceTables"), 0);
  }
  // A compound index without a name, and below a missing brand, both give an empty string and not
  // a null pointer.
  d->SetTireCompound(0, 7, false);
  EXPECT_STREQ(d->GetTireCompoundName(), "");
  d->tyreBrand = nullptr;
  EXPECT_STREQ(d->GetTireCompoundName(), "");
}

}  // namespace
