// The computer-driven car model's tick, its edge cases and the services that act on
// it, on the hand-made car of ai_car_fixture.h and on planes of the real height tree.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "common/random.h"
#include "common/rotation.h"
#include "engine/vidman.h"
#include "race/event_queue.h"
#include "tests/race/ai_car_fixture.h"
#include "tests/race/plane_ground.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

class AIModelStep : public racetest::AICarTest {
 protected:
  void SetUp() override {
    AICarTest::SetUp();
    Run();
  }
  // The car at rest on the plane y = tan(theta) z (rear up the slope), nose at -z,
  // its wheels just touching.
  void PlaceOnRamp(double theta) {
    racetest::BuildPlaneGround(0.0, 0.0, std::tan(theta));
    const float a[3] = {static_cast<float>(-theta), 0.0f, 0.0f};
    for (int i = 0; i < 3; ++i) d->angles[i] = a[i];
    EulerToMatrix(d->angles, d->orientation);
    const float lift = d->wheels[0].radius - d->wheels[0].staticHeight;
    // The point between the wheels on the ground, lifted along the ground normal.
    const float n[3] = {0.0f, static_cast<float>(std::cos(theta)), static_cast<float>(-std::sin(theta))};
    for (int i = 0; i < 3; ++i) d->position[i] = n[i] * lift;
  }
  void Ticks(int n) {
    for (int i = 0; i < n; ++i) {
      t += 0.025f;
      d->StepAIModel(t);
    }
  }
  double LoadSum() const {
    double s = 0;
    for (const AIWheel& w : d->wheels) s += w.load;
    return s;
  }
  float t = 0.0f;
};

// Takes the request of a shift sound (slots first..first + 2) the car made: true
// when there was one.
bool TookShiftRequest(VehicleSoundSet& set, int first) {
  bool any = false;
  for (int s = first; s < first + 3; ++s) {
    any = any || set.requests[s].requested;
    set.requests[s] = SoundRequest{};
  }
  return any;
}

TEST_F(AIModelStep, SpinningCarTakesOneMoreShorterSubStep) {
  d->passes = 2;
  d->passDt = 1.0f / 80.0f;
  d->fastPassDt = 1.0f / 120.0f;
  d->spinThresholdSq = 1.0f;
  racetest::BuildPlaneGround(-50.0, 0.0, 0.0);  // far below: no wheel touches
  d->shiftTimer = 1.0f;
  d->requestedGear = 0;
  d->angularVelocity[1] = 2.0f;
  d->StepAIModel(0.025f);
  EXPECT_FLOAT_EQ(d->subDt, 1.0f / 120.0f);
  EXPECT_FLOAT_EQ(d->wheels[3].dt, 1.0f / 120.0f);
  EXPECT_NEAR(d->shiftTimer, 1.0 - 3.0 / 120.0, 1e-6);
  for (float& w : d->angularVelocity) w = 0.0f;
  d->StepAIModel(0.05f);
  EXPECT_FLOAT_EQ(d->subDt, 1.0f / 80.0f);
  EXPECT_NEAR(d->shiftTimer, 1.0 - 3.0 / 120.0 - 2.0 / 80.0, 1e-6);
  EXPECT_EQ(d->lastStepTime, 0.05f);
}

TEST_F(AIModelStep, QuasiStaticLoadNearTheGround) {
  // Car level over flat ground; each case lifts it so every wheel has the compression.
  const struct {
    double compression;
    float transfer;
    double load;
  } kCases[] = {
      {-0.03, 1000.0f, 400.0},   // (-0.03 + 0.05) x 20 = 40 %
      {-0.05, 1000.0f, 0.0},     // none
      {-0.06, 1000.0f, 0.0},     // in the air
      {0.0, -1000.0f, -500.0},   // a negative load is halved
  };
  racetest::BuildPlaneGround(0.0, 0.0, 0.0);
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.compression);
    d->position[1] = static_cast<float>(d->wheels[0].radius - d->wheels[0].staticHeight - c.compression);
    for (AIWheel& w : d->wheels) w.transferLoad = c.transfer;
    d->BeginAISubStep();
    d->UpdateAIWheelForces();
    for (const AIWheel& w : d->wheels) EXPECT_NEAR(w.load, c.load, 0.5);
  }
}

TEST_F(AIModelStep, OneWayClutch) {
  const struct {
    float engine, wheels, throttle;
    bool passes;
  } kCases[] = {
      {100, 200, 1, false},  // engine slower than the wheels, drive torque: none
      {300, 200, 0, false},  // engine faster, engine braking: none
      {300, 200, 1, true},   // engine faster, drive: passed
      {100, 200, 0, true},   // wheels faster, engine braking: passed
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.engine << " " << c.wheels << " " << c.throttle);
    d->gear = d->appliedGear = 1;
    d->gearRatio = 12.0f;
    d->engineSpeed = c.engine;
    d->wheelEngineSpeed = c.wheels;
    d->throttle = c.throttle;
    d->UpdateAIEngineAndBrakes();
    const float expect = c.passes ? -d->engineTorque * 12.0f * 0.5f : 0.0f;
    EXPECT_EQ(d->wheels[0].wheelTorque, 0.0f);
    EXPECT_FLOAT_EQ(d->wheels[2].wheelTorque, expect);
    EXPECT_FLOAT_EQ(d->wheels[3].wheelTorque, expect);
  }
}

TEST_F(AIModelStep, BrakedWheelStopsAtExactlyZero) {
  const struct {
    float spin, drive, brake, after;  // after < -1e30: any spin past zero
  } kCases[] = {
      {-3.0f, 0.0f, 5000.0f, 0.0f},
      {3.0f, 0.0f, 5000.0f, 0.0f},
      {-0.001f, -100.0f, 5000.0f, 0.0f},  // drive below the brake: stays
      {0.0f, 0.0f, 5000.0f, 0.0f},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.spin);
    AIWheel w = d->wheels[0];
    w.spin = c.spin, w.wheelTorque = c.drive, w.brakeTorque = c.brake, w.dt = 0.01f;
    w.IntegrateSpin();
    EXPECT_EQ(w.spin, c.after);
  }
  // Drive above the brake: the wheel turns on the drive's side for the rest of the step.
  AIWheel w = d->wheels[0];
  w.spin = 0.5f, w.wheelTorque = -3000.0f, w.brakeTorque = 1000.0f, w.dt = 0.01f;
  w.IntegrateSpin();
  EXPECT_LT(w.spin, 0.0f);
}

TEST_F(AIModelStep, EngineSpeedInNeutralAndTheLaunchRule) {
  racetest::BuildPlaneGround(-50.0, 0.0, 0.0);
  d->engineSpeed = d->idleSpeed;
  d->throttle = 1.0f;
  for (int i = 0; i < 400; ++i) {
    d->subDt = 0.01f;
    d->BeginAISubStep();
    d->UpdateAIEngineAndBrakes();
    d->IntegrateAISubStep();
  }
  EXPECT_EQ(d->engineSpeed, d->revLimit);
  d->throttle = 0.0f;
  for (int i = 0; i < 2000; ++i) {
    d->UpdateAIEngineAndBrakes();
    d->IntegrateAISubStep();
  }
  EXPECT_EQ(d->engineSpeed, d->idleSpeed);
  // First gear with the launch flag: held at idle + (launch - idle) x throttle, but
  // never below what the wheels impose.
  d->gear = d->appliedGear = 1;
  d->gearRatio = 12.0f;
  d->launchActive = 1;
  d->throttle = 0.5f;
  d->engineSpeed = 500.0f;
  for (AIWheel& w : d->wheels) w.spin = 0.0f, w.wheelTorque = w.brakeTorque = 0.0f;
  d->IntegrateAISubStep();
  EXPECT_FLOAT_EQ(d->engineSpeed, 60.0f + (400.0f - 60.0f) * 0.5f);
  for (AIWheel& w : d->wheels) w.spin = -30.0f, w.wheelTorque = w.brakeTorque = 0.0f;
  d->IntegrateAISubStep();
  EXPECT_NEAR(d->engineSpeed, 360.0f, 1e-3);  // the wheels: 30 x 12
}

TEST_F(AIModelStep, SteeredWheelUsesTheSteeredAxes) {
  for (float angle : {0.0f, 0.2f, -0.35f}) {
    SCOPED_TRACE(angle);
    AIWheel w = d->wheels[0];
    w.steerCos = std::cos(angle), w.steerSin = std::sin(angle);
    w.groundNormal[0] = 0.0f, w.groundNormal[1] = 1.0f, w.groundNormal[2] = 0.0f;
    w.load = 3000.0f, w.grip = 1.0f, w.spin = 0.0f, w.wheelTorque = w.brakeTorque = 0.0f;
    w.anchorX = w.anchorZ = 1e37f;
    // Sliding sideways along the steered lateral axis at 0.01 m/s: a linear-law force
    // straight back along that axis, none along the wheel.
    const float lat[3] = {std::cos(angle), 0.0f, -std::sin(angle)};
    for (int i = 0; i < 3; ++i) w.pointVelocity[i] = 0.01f * lat[i];
    const float R[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    w.ComputeTyreForce(R);
    const float expect = -(3000.0f / 1.0f) * w.slipStiffness * 0.01f;
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(w.tyreForce[i], expect * lat[i], 1e-2) << i;
    EXPECT_NEAR(w.wheelTorque, 0.0f, 1e-3);
  }
}

TEST_F(AIModelStep, AtRestOnFlatGroundAndOnARamp) {
  for (double deg : {0.0, 5.0}) {
    SCOPED_TRACE(deg);
    TearDown();
    SetUp();
    const double theta = deg * kPi / 180.0;
    PlaceOnRamp(theta);
    Ticks(80);  // 2 s to settle
    for (const AIWheel& w : d->wheels) EXPECT_GT(w.load, 0.0f);
    const float p0[3] = {d->position[0], d->position[1], d->position[2]};
    Ticks(2400);
    double moved = 0;
    for (int i = 0; i < 3; ++i) moved += (d->position[i] - p0[i]) * (d->position[i] - p0[i]);
    EXPECT_LT(std::sqrt(moved), 0.001);
    EXPECT_NEAR(LoadSum(), d->mass * 9.81 * std::cos(theta), 0.005 * d->mass * 9.81);
    EXPECT_EQ(d->brake, 1.0f);  // engine stopped
  }
}

TEST_F(AIModelStep, LowGripCarSlidesDownTheRampAtTheCoulombRate) {
  const double theta = 5.0 * kPi / 180.0, mu = 0.05;
  PlaceOnRamp(theta);
  Ticks(40);
  d->SetWheelGrip(static_cast<float>(mu), -1);
  Ticks(40);
  auto along = [&] {  // speed down the slope (towards -z)
    return -(d->velocity[2] * std::cos(theta) + d->velocity[1] * std::sin(theta));
  };
  const double v0 = along();
  Ticks(80);
  const double a = (along() - v0) / 2.0;
  EXPECT_NEAR(a, 9.81 * (std::sin(theta) - mu * std::cos(theta)), 0.02 * 9.81 * (std::sin(theta) - mu * std::cos(theta)));
  EXPECT_LT(d->position[2], -0.5f);  // nose first, downhill
}

// ---- Services ----

TEST_F(AIModelStep, GearRequests) {
  racetest::BuildPlaneGround(-50.0, 0.0, 0.0);
  d->engineSpeed = d->idleSpeed;
  d->AIRequestGear(1);
  EXPECT_EQ(d->launchActive, 1);
  EXPECT_EQ(d->requestedGear, 1);
  EXPECT_EQ(d->gear, 0);
  EXPECT_TRUE(TookShiftRequest(d->soundSet, 12));
  const float shift = d->upshiftTime;
  EXPECT_NEAR(shift, 0.2 * 0.4 + 0.1, 1e-6);
  // A request while the shift runs is ignored.
  d->AIRequestGear(3);
  EXPECT_EQ(d->requestedGear, 1);
  // Outside -1..forwardGears: ignored too.
  d->AIRequestGear(5);
  d->AIRequestGear(-2);
  EXPECT_EQ(d->requestedGear, 1);
  // Ratio and inertia change only when the timer runs out.
  d->StepAIModel(0.025f);
  EXPECT_EQ(d->gearRatio, 0.0f);
  EXPECT_EQ(d->appliedGear, 0);
  for (int i = 0; i < 8; ++i) d->StepAIModel(0.025f * (i + 2));
  EXPECT_EQ(d->gear, 1);
  EXPECT_EQ(d->appliedGear, 1);
  EXPECT_EQ(d->gearRatio, 12.0f);
  EXPECT_NEAR(d->wheels[2].spinInertia, 2.0 + 0.5 * 144 * 0.2, 1e-4);
  EXPECT_NEAR(d->wheels[0].spinInertia, 2.0, 1e-6);
  // Gear 0 is taken at once, even during a shift.
  d->AIRequestGear(2);
  d->AIRequestGear(0);
  EXPECT_EQ(d->gear, 0);
  EXPECT_EQ(d->shiftTimer, 0.0f);
  // A failed gearbox takes nothing.
  d->gearboxFailed = 1;
  d->AIRequestGear(1);
  EXPECT_EQ(d->shiftTimer, 0.0f);
}

TEST_F(AIModelStep, TwoQuickBrakedDownshiftsBackfireOnce) {
  auto count = [] {
    int n = 0;
    EventMessage m;
    gOutgoingQueue.Rewind();
    while (gOutgoingQueue.Peek(&m))
      if (m.header != 0) ++n;
    return n;
  };
  const int before = count();
  gVidMan.raceClock = 100.0;
  d->gear = 3;
  d->brake = 0.5f;
  d->engineSpeed = 800.0f;
  d->AIRequestGear(2);
  EXPECT_EQ(count(), before + 1);
  EXPECT_TRUE(TookShiftRequest(d->soundSet, 15));
  d->shiftTimer = 0.0f;
  d->gear = 3;
  gVidMan.raceClock = 104.0;
  d->AIRequestGear(2);
  EXPECT_EQ(count(), before + 1);
  EXPECT_TRUE(TookShiftRequest(d->soundSet, 15));
  // No brake: no backfire, even after 4.5 s.
  d->shiftTimer = 0.0f;
  d->gear = 3;
  d->brake = 0.0f;
  gVidMan.raceClock = 110.0;
  d->AIRequestGear(2);
  EXPECT_EQ(count(), before + 1);
  EXPECT_TRUE(TookShiftRequest(d->soundSet, 15));
}

TEST_F(AIModelStep, WheelGrip) {
  d->SetWheelGrip(0.8f, -1);
  for (const AIWheel& w : d->wheels) EXPECT_EQ(w.grip, 0.8f);
  d->SetWheelGrip(0.3f, 2);
  EXPECT_EQ(d->wheels[2].grip, 0.3f);
  EXPECT_EQ(d->wheels[1].grip, 0.8f);
  d->SetWheelGrip(0.1f, 4);
  for (const AIWheel& w : d->wheels) EXPECT_NE(w.grip, 0.1f);
}

TEST_F(AIModelStep, StartEngine) {
  racetest::BuildPlaneGround(-50.0, 0.0, 0.0);
  float uniform[Random::kTableSize], signed_values[Random::kTableSize];
  for (int i = 0; i < Random::kTableSize; ++i) uniform[i] = 0.25f, signed_values[i] = -0.5f;
  Random::FillTablesForTest(uniform, signed_values);
  d->starterTiming[0] = 0.5f, d->starterTiming[1] = 2.0f, d->starterTiming[2] = 0.1f;
  d->StartEngine(false);
  EXPECT_NEAR(d->startTimer, 0.5 + 0.25 * 2.0 + 0.1, 1e-6);
  EXPECT_EQ(d->soundSet.requests[40].requested, 1);  // ENGINE_STARTING
  EXPECT_EQ(d->engineSpeed, 0.0f);
  d->brake = 0.0f;
  Ticks(40);  // 1.0 s: still cranking, brake held
  EXPECT_EQ(d->engineSpeed, 0.0f);
  EXPECT_EQ(d->brake, 1.0f);
  Ticks(8);
  EXPECT_EQ(d->engineSpeed, d->idleSpeed);
  // No starter time: the engine starts at once instead of never.
  d->StopEngine();
  EXPECT_EQ(d->engineSpeed, 0.0f);
  d->starterTiming[0] = d->starterTiming[1] = d->starterTiming[2] = 0.0f;
  d->StartEngine(false);
  EXPECT_EQ(d->engineSpeed, d->idleSpeed);
  d->StopEngine();
  d->StartEngine(true);
  EXPECT_EQ(d->engineSpeed, d->idleSpeed);
}

TEST_F(AIModelStep, EngineMapLookupStaysInsideTheTable) {
  for (float speed : {0.0f, 32.0f * 29, 5000.0f, 1e30f, std::nanf(""), -10.0f}) {
    SCOPED_TRACE(speed);
    d->engineSpeed = speed;
    d->throttle = 1.0f;
    d->gear = 0;
    d->UpdateAIEngineAndBrakes();
    EXPECT_TRUE(std::isfinite(d->engineTorque));
  }
  d->engineSpeed = 1e30f;
  d->UpdateAIEngineAndBrakes();
  EXPECT_FLOAT_EQ(d->closedTorque, d->torqueTable[2 * 29]);
  d->engineSpeed = std::nanf("");
  d->UpdateAIEngineAndBrakes();
  EXPECT_FLOAT_EQ(d->closedTorque, d->torqueTable[0]);
}

}  // namespace

namespace {

uint32_t FixedTicks() { return 1234u; }
uint32_t FixedCycles() { return 987654u; }

// Eight cars round a circle under the pursuit driver for 30 s; the whole state.
std::vector<float> RunEight(const VehicleParams& params, const VehicleSetup& setup) {
  Random::SetTimeSources(FixedTicks, FixedCycles);
  Random::Seed();
  std::vector<std::unique_ptr<VehicleDynamics>> cars;
  for (int n = 0; n < 8; ++n) {
    auto c = std::make_unique<VehicleDynamics>();
    const float rest[4][3] = {{0.8f, 0, -1.4f}, {-0.8f, 0, -1.4f}, {0.8f, 0, 1.4f}, {-0.8f, 0, 1.4f}};
    for (int i = 0; i < 4; ++i)
      for (int k = 0; k < 3; ++k) c->graphics.wheelRest[i][k] = rest[i][k];
    c->slotId = n;
    c->controlMode = 1;
    c->ResetWith(params, setup);
    // On the circle of radius 100 m, heading anticlockwise, 10 m apart.
    const float a = 0.1f * static_cast<float>(n);
    const float angles[3] = {0.0f, a, 0.0f};
    for (int i = 0; i < 3; ++i) c->angles[i] = angles[i];
    EulerToMatrix(c->angles, c->orientation);
    c->position[0] = 100.0f * std::cos(a);
    c->position[1] = c->wheels[0].radius - c->wheels[0].staticHeight;
    c->position[2] = -100.0f * std::sin(a);
    c->StartEngine(false);
    cars.push_back(std::move(c));
  }
  float t = 0.0f;
  for (int tick = 0; tick < 1200; ++tick) {
    t += 0.025f;
    for (auto& c : cars) {
      racetest::PursueCircle(*c, 100.0f, 20.0f);
      c->StepAIModel(t);
    }
  }
  std::vector<float> out;
  for (auto& c : cars) {
    out.insert(out.end(), c->position, c->position + 3);
    out.insert(out.end(), c->velocity, c->velocity + 3);
    out.insert(out.end(), c->orientation, c->orientation + 9);
    out.insert(out.end(), c->angularVelocity, c->angularVelocity + 3);
    out.push_back(c->engineSpeed);
    out.push_back(static_cast<float>(c->gear));
    for (const AIWheel& w : c->wheels) out.insert(out.end(), {w.spin, w.load, w.deflection, w.spinAngle, w.anchorX});
  }
  Random::SetTimeSources(nullptr, nullptr);
  return out;
}

TEST_F(AIModelStep, EightCarsFromOneSeedRunBitIdentically) {
  racetest::BuildPlaneGround(0.0, 0.0, 0.0);
  const std::vector<float> a = RunEight(*params, *setup);
  const std::vector<float> b = RunEight(*params, *setup);
  ASSERT_EQ(a.size(), b.size());
  EXPECT_EQ(std::memcmp(a.data(), b.data(), a.size() * sizeof(float)), 0);
  // And they did drive: every car near the circle at about 20 m/s.
  for (size_t n = 0; n < 8; ++n) {
    const float* p = &a[n * (a.size() / 8)];
    const float* v = p + 3;
    EXPECT_NEAR(std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]), 20.0f, 1.5f) << n;
    EXPECT_NEAR(std::sqrt(p[0] * p[0] + p[2] * p[2]), 100.0f, 2.0f) << n;
  }
}

}  // namespace

namespace {

// Least-squares circle through points (x, z): the radius.
double FitCircleRadius(const std::vector<std::array<double, 2>>& pts) {
  // Solve for (a, b, c) in x^2 + z^2 + a x + b z + c = 0 by the normal equations.
  double m[3][4] = {};
  for (const auto& p : pts) {
    const double row[3] = {p[0], p[1], 1.0}, rhs = -(p[0] * p[0] + p[1] * p[1]);
    for (int i = 0; i < 3; ++i) {
      for (int j = 0; j < 3; ++j) m[i][j] += row[i] * row[j];
      m[i][3] += row[i] * rhs;
    }
  }
  for (int i = 0; i < 3; ++i)
    for (int k = i + 1; k < 3; ++k) {
      const double f = m[k][i] / m[i][i];
      for (int j = i; j < 4; ++j) m[k][j] -= f * m[i][j];
    }
  double x[3];
  for (int i = 2; i >= 0; --i) {
    double s = m[i][3];
    for (int j = i + 1; j < 3; ++j) s -= m[i][j] * x[j];
    x[i] = s / m[i][i];
  }
  return std::sqrt(x[0] * x[0] / 4 + x[1] * x[1] / 4 - x[2]);
}

TEST_F(AIModelStep, SlowSteadySteeringFollowsTheWheelbaseCircle) {
  // No losses, engine idling in neutral: the car coasts at 3 m/s with steering 0.2.
  for (CornerParams& c : params->corners) c.frictionTorque = 0;
  Run();
  racetest::BuildPlaneGround(0.0, 0.0, 0.0);
  d->position[1] = d->wheels[0].radius - d->wheels[0].staticHeight;
  d->StartEngine(true);
  Ticks(40);
  d->SetForwardSpeed(3.0f);
  d->gear = 0;
  d->steering = 0.2f;
  d->brake = d->throttle = 0.0f;
  Ticks(200);
  std::vector<std::array<double, 2>> pts;
  for (int i = 0; i < 40; ++i) {
    Ticks(20);
    const AIWheel& l = d->wheels[2];
    const AIWheel& r = d->wheels[3];
    const float p[3] = {(l.position[0] + r.position[0]) / 2, l.staticHeight, (l.position[2] + r.position[2]) / 2};
    const float* R = d->orientation;
    pts.push_back({R[0] * p[0] + R[1] * p[1] + R[2] * p[2] + d->position[0],
                   R[6] * p[0] + R[7] * p[1] + R[8] * p[2] + d->position[2]});
  }
  EXPECT_NEAR(-d->localVelocity[2], 3.0f, 0.3f);
  const double L = d->wheels[2].position[2] - d->wheels[0].position[2];
  const double want = L / std::tan(0.2 * 0.43);
  EXPECT_NEAR(FitCircleRadius(pts), want, 0.03 * want);
}

TEST_F(AIModelStep, BrakingWithoutLockingStopsAtTheTorqueDistance) {
  // Flat ground, neutral, no aero in the fixture: a = sum of the wheel torques over
  // r m_eff, m_eff the mass plus the wheels' spin inertia over r^2.
  Run();
  racetest::BuildPlaneGround(0.0, 0.0, 0.0);
  d->position[1] = d->wheels[0].radius - d->wheels[0].staticHeight;
  d->StartEngine(true);
  Ticks(40);
  const float v0 = 20.0f;
  d->SetForwardSpeed(v0);
  d->gear = 0;
  Ticks(2);
  const float z0 = d->position[2];
  const float speed0 = -d->localVelocity[2];
  d->brake = 0.2f;
  d->throttle = 0.0f;
  int ticks = 0;
  while (-d->localVelocity[2] > 0.05f && ticks < 4000) Ticks(1), ++ticks;
  const double r = d->wheels[0].radius;
  double torque = 0, inertia = 0;
  for (int i = 0; i < 4; ++i) {
    const AIAxleBrakes& a = i < 2 ? d->frontBrakes : d->rearBrakes;
    torque += 0.2 * a.brakeTorque + a.frictionTorque;
    inertia += d->wheels[i].baseSpinInertia;
  }
  const double m_eff = d->mass + inertia / (r * r);
  const double a = torque / (r * m_eff);
  const double want = speed0 * speed0 / (2 * a);
  for (const AIWheel& w : d->wheels) EXPECT_NE(w.gripUse, 0.0f);
  EXPECT_NEAR(z0 - d->position[2], want, 0.02 * want);
}

}  // namespace
