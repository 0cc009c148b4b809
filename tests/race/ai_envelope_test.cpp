// The performance envelope on the hand-made car: the tables built by hand, the
// lookups' edges and the queries' limits.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "shell/plrfile.h"
#include "tests/race/ai_car_fixture.h"

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();
const float kFlat[3] = {0.0f, -9.81f, 0.0f};

class AIEnvelope : public racetest::AICarTest {
 protected:
  void SetUp() override {
    AICarTest::SetUp();
    Run();
  }
  // Tyres with a falling grip by load, so that load transfer shows in the sums.
  void HandTyres() {
    for (AIWheel& w : d->wheels) w.grip = 1.0f, w.loadSensitivity = -1e-5f, w.loadCap = 1e9f;
    d->cgHeightRef = 0.5f;
  }
  static double G(double l) { return (l * -1e-5 + 1.0) * l; }
};

TEST_F(AIEnvelope, LookupsAndQueriesAtTheirEdges) {
  float t[VehicleDynamics::kAITableSize];
  for (int n = 0; n < VehicleDynamics::kAITableSize; ++n) t[n] = static_cast<float>(n * n);
  const struct {
    float value, want;
  } kLookups[] = {
      {3.0f, 2.5f},                 // x 1.5: between 1 and 4
      {-1.0f, 0.0f},                // negative: entry 0
      {kNaN, 0.0f},                 // NaN: entry 0
      {30.0f, 169.0f + 2 * 27.0f},  // x 15: interval 13 extrapolated
      {28.0f, 196.0f},
  };
  for (const auto& c : kLookups) EXPECT_FLOAT_EQ(VehicleDynamics::TableLookup(t, 0.5f, c.value), c.want) << c.value;
  const float far = VehicleDynamics::TableLookup(t, 0.5f, kInf);  // x capped at 2^24
  EXPECT_TRUE(std::isfinite(far));
  EXPECT_FLOAT_EQ(far, 169.0f + (16777216.0f - 13.0f) * 27.0f);

  // Corner speed: factor 1 the table, 0.81 nine tenths of it.
  for (int n = 0; n < VehicleDynamics::kAITableSize; ++n) d->cornerSpeedTable[n] = 60.0f - n;
  d->cornerSpeedStep = 100.0f;
  EXPECT_EQ(d->AICornerSpeed(50.0f, 1.0f), 58.0f);
  EXPECT_FLOAT_EQ(d->AICornerSpeed(50.0f, 0.81f), 0.9f * 58.0f);
  EXPECT_TRUE(std::isfinite(d->AICornerSpeed(0.0f, 1.0f)));  // curvature infinite

  // A car that cannot decelerate keeps its speed, or stops below 1 m/s.
  d->BuildAIPerformanceTables(false);
  VehicleDynamics stuck = *d;
  for (float& b : stuck.brakeGripTable) b = 0.0f;
  stuck.maxBrakeDecel = stuck.effectiveDrag = 0.0f;
  EXPECT_EQ(stuck.AISpeedAfterDistance(5.0f, 100.0f, 1.0f), 5.0f);
  EXPECT_EQ(stuck.AISpeedAfterDistance(0.5f, 100.0f, 1.0f), 0.0f);
  // Otherwise sqrt(v^2 - 2 a d f), 0 when that is not positive.
  const float a = std::min(VehicleDynamics::TableLookup(d->brakeGripTable, d->brakeGripStep,
                                                        d->AIVerticalLoad(30.0f, 0.0f, kFlat)) * d->inverseMass,
                           d->maxBrakeDecel) +
                  d->effectiveDrag * d->inverseMass * 900.0f;
  EXPECT_NEAR(d->AISpeedAfterDistance(30.0f, 20.0f, 0.5f), std::sqrt(900.0f - 2.0f * a * 20.0f * 0.5f), 1e-3);
  EXPECT_EQ(d->AISpeedAfterDistance(30.0f, 1000.0f, 1.0f), 0.0f);

  // Highest corner speed: 128 at most; 128 when more speed only adds margin (a huge
  // downforce); 0 for a step or demand it cannot bracket with.
  EXPECT_LE(d->AIMaxCornerSpeedFromTables(0.0f, kFlat, 0.0001f, 16.0f), 128.0f);
  VehicleDynamics winged = *d;
  winged.downforce = 1e5f;
  winged.BuildAIPerformanceTables(false);
  EXPECT_EQ(winged.AIMaxCornerSpeedFromTables(0.0f, kFlat, 0.01f, 16.0f), 128.0f);
  for (float step : {0.0f, -1.0f, kNaN, kInf}) EXPECT_EQ(d->AIMaxCornerSpeedFromTables(0.0f, kFlat, 0.02f, step), 0.0f);
  EXPECT_EQ(d->AIMaxCornerSpeedFromTables(kNaN, kFlat, 0.02f, 1.0f), 0.0f);
  const float v = d->AIMaxCornerSpeedFromTables(0.0f, kFlat, 0.02f, 1.0f);
  EXPECT_GT(v, 0.0f);
  EXPECT_GT(d->AICorneringMargin(v - 1.0f, 0.0f, kFlat, 0.02f), 0.0f);  // the root within 1 m/s
  EXPECT_LT(d->AICorneringMargin(v + 1.0f, 0.0f, kFlat, 0.02f), 0.0f);

  // Brake limit: locking tyres below 1; a wheel without brake torque adds 0.
  for (AIWheel& w : d->wheels) w.maxForce = 3000.0f;
  d->closedTorque = 0.0f;
  const float limit = d->AIBrakeLimit();
  EXPECT_GT(limit, 0.0f);
  EXPECT_LT(limit, 1.0f);
  for (AIWheel& w : d->wheels) w.inverseAxleBrakeTorque = 0.0f;
  EXPECT_EQ(d->AIBrakeLimit(), 0.0f);

  // Cruise throttle in neutral; along the path with all grip spent laterally.
  d->gear = 0;
  d->gearRatio = 4.0f;
  d->torqueRange = 100.0f;
  EXPECT_EQ(d->AICruiseThrottle(), 0.0f);
  const float sideways[3] = {0.0f, -9.81f, 0.0f};
  const float drag = d->effectiveDrag * d->inverseMass * 400.0f;
  EXPECT_FLOAT_EQ(d->AIGripAlongPathFromTables(20.0f, 0.0f, sideways, 1.0f), drag);  // q = 0: no brake share
  EXPECT_FLOAT_EQ(d->AIGripAlongPathForWaypointsFromTables(20.0f, 0.0f, sideways, 1.0f), -drag);
}

// The draft's wind is a world vector: a car heading -z and the same car turned to
// head +z, each in a 5 m/s tailwind, ask the same throttle, that of 40 - 5 m/s of air.
TEST_F(AIEnvelope, CruiseThrottleTakesTheDraftAlongTheCar) {
  d->gear = 3;
  d->gearRatio = 4.0f;
  d->torqueRange = 200.0f;
  d->closedTorque = -10.0f;
  d->effectiveDrag = 0.5f;
  d->drivenRadius = 0.33f;
  const float want = (35.0f * 35.0f * 0.5f * 0.33f / 4.0f + 10.0f) / 200.0f;
  const struct {
    const char* what;
    float yaw_sign;  // 1: the nose at world -z; -1: turned half a circle
  } kCases[] = {{"heading -z", 1.0f}, {"heading +z", -1.0f}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    const float R[9] = {c.yaw_sign, 0, 0, 0, 1, 0, 0, 0, c.yaw_sign};
    std::copy(R, R + 9, d->orientation);
    d->localVelocity[0] = d->localVelocity[1] = 0.0f;
    d->localVelocity[2] = -40.0f;  // forward
    d->wind[0] = d->wind[1] = 0.0f;
    d->wind[2] = -5.0f * c.yaw_sign;  // along the travel
    EXPECT_FLOAT_EQ(d->AICruiseThrottle(), want);
  }
}

TEST_F(AIEnvelope, EngineAccelerationTakesTheFirstGearBelowTheRevLimit) {
  const float r = d->wheels[2].radius;
  // 30 m/s: first gear (12) turns 30/r x 12 > 900, second (8) below it.
  const float speed = 30.0f / r * 8.0f;
  ASSERT_GT(30.0f / r * 12.0f, d->revLimit);
  ASSERT_LT(speed, d->revLimit);
  const float x = speed / 32.0f;
  const int k = static_cast<int>(x);
  const float f = x - k;
  const float* e = &d->torqueTable[2 * k];
  const float torque = e[0] + (e[2] - e[0]) * f + e[1] + (e[3] - e[1]) * f;
  EXPECT_NEAR(d->AIEngineAcceleration(30.0f), torque * 8.0f / (r * d->mass), 1e-4);
  EXPECT_EQ(d->AIEngineAcceleration(200.0f), 0.0f);  // every gear past the limit
}

TEST_F(AIEnvelope, TablesBuiltByHand) {
  HandTyres();
  const float* z0 = &d->wheels[0].position[2];
  const double z_span = 0.5 * std::fabs(d->wheels[1].position[2] + *z0 - d->wheels[2].position[2] - d->wheels[3].position[2]);
  const double x_span = 0.5 * std::fabs(d->wheels[0].position[0] - d->wheels[1].position[0] + d->wheels[2].position[0] -
                                        d->wheels[3].position[0]);
  ASSERT_NEAR(z_span, 2.8, 1e-5);
  ASSERT_NEAR(x_span, 1.6, 1e-5);
  for (AIWheel& w : d->wheels) w.rollingResistance = 0.01f;
  d->downforce = 2.0f;
  d->drag[2] = 0.3f;
  const struct {
    int drivetrain;
    int front, rear;  // driven wheels per axle
  } kDrives[] = {{0, 0, 2}, {1, 2, 2}, {2, 2, 0}};
  for (const auto& c : kDrives) {
    SCOPED_TRACE(c.drivetrain);
    d->drivetrain = c.drivetrain;
    d->BuildAIPerformanceTables(false);
    EXPECT_FLOAT_EQ(d->brakeGripStep, 14.0f / 40000.0f);
    EXPECT_FLOAT_EQ(d->cornerSpeedStep, 14.0f * 20.0f);
    for (int n : {1, 7, 14}) {
      SCOPED_TRACE(n);
      const double l = n * 40000.0 / 14.0 / 4.0;
      const double f = 4.0 * G(l) * 0.5;
      const double dl = f * 0.5 / z_span, dt = f * 0.5 / x_span;
      EXPECT_NEAR(d->brakeGripTable[n], 0.97 * 2.0 * (G(l + dl) + G(l - dl)), 1e-2);
      EXPECT_NEAR(d->tractionTable[n], 0.97 * (c.front * G(l - dl) + c.rear * G(l + dl)), 1e-2);
      EXPECT_NEAR(d->rightLoadedTable[n], 0.93 * 2.0 * (G(l + dt) + G(l - dt)), 1e-2);
      EXPECT_FLOAT_EQ(d->leftLoadedTable[n], d->rightLoadedTable[n]);  // a symmetric car
    }
    EXPECT_FLOAT_EQ(d->drivenRadius, d->wheels[0].radius);
  }
  const double r = d->wheels[0].radius;
  EXPECT_NEAR(d->maxBrakeDecel, 0.98 * 2.0 * (d->frontBrakes.brakeTorque + d->rearBrakes.brakeTorque) / r * d->inverseMass,
              1e-4);
  const double rolling = (2.0 * 4096.0 + 9.81 * d->mass) / r * 0.01;
  EXPECT_NEAR(d->effectiveDrag, 0.3 + (0.225 * 2 * rolling + 0.275 * 2 * rolling) / 4096.0, 1e-6);

  // Entry 0 of the corner speeds: no demand, nine steps up from 0.
  EXPECT_EQ(d->cornerSpeedTable[0], 255.5f);

  // The path pass's fractions, with the grip factor divided out, against the profile's.
  d->aiGripFactor = 1.25f;
  const float k = 1.0f / 1.25f;
  VehicleDynamics path = *d;
  path.BuildAIPerformanceTables(true);
  EXPECT_NEAR(path.maxBrakeDecel / d->maxBrakeDecel, 0.93 / 0.98, 1e-5);
  for (int n = 1; n < VehicleDynamics::kAITableSize; ++n) {
    EXPECT_NEAR(path.brakeGripTable[n] / d->brakeGripTable[n], 0.93 * k / 0.97, 1e-5) << n;
    EXPECT_NEAR(path.rightLoadedTable[n] / d->rightLoadedTable[n], 0.86 * k / 0.93, 1e-5) << n;
    EXPECT_NEAR(path.tractionTable[n] / d->tractionTable[n], 0.93 * k / 0.97, 1e-5) << n;
  }
}

TEST_F(AIEnvelope, DegenerateWheelsGiveNoTransferAndNoBrakeTerm) {
  HandTyres();
  for (AIWheel& w : d->wheels) w.position[0] = w.position[2] = 0.0f, w.radius = 0.0f;
  d->BuildAIPerformanceTables(false);
  const double l = 7 * 40000.0 / 14.0 / 4.0;
  EXPECT_NEAR(d->brakeGripTable[7], 0.97 * 4.0 * G(l), 1e-2);
  EXPECT_NEAR(d->rightLoadedTable[7], 0.93 * 4.0 * G(l), 1e-2);
  EXPECT_EQ(d->maxBrakeDecel, 0.0f);
  EXPECT_TRUE(std::isfinite(d->effectiveDrag));
  for (float v : d->cornerSpeedTable) EXPECT_TRUE(std::isfinite(v));
}

}  // namespace
