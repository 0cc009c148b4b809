// The high-detail car's driveline solve on a car without bodies (no spin torque from
// the ground, nothing receiving the driveline's torques): reflected inertias, a clutch
// engaging, brakes stopping wheels at exactly timed events, neutral, baulk, the
// differential's locking torque and the engine torque around zero speed.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>
#include <string>

#include "common/trace.h"
#include "tests/support/test_support.h"
#include "vehicle/hdvehicle.h"

namespace {

constexpr double kH = 1.0 / 160;

// Rear drive in first gear (ratio 12, final drive included): engine 0.12, shaft 0.05,
// wheels 1.5 kg m^2; no friction anywhere, brakes off, clutch closed, open differential.
std::unique_ptr<HDVehicle> PlainCar() {
  auto car = std::make_unique<HDVehicle>();
  HDDriveline& d = car->driveline;
  d.driveType = 0;
  d.forwardGears = 4;
  const double ratios[5] = {-14, 12, 8, 6, 5};
  for (int g = 0; g <= 4; ++g) d.ratio[g] = ratios[g];
  d.gear = 1;
  d.inverseEngineInertia = 1 / 0.12;
  d.inverseClutchInertia = 1 / 0.05;
  for (double& i : d.inverseSpinInertia) i = 1 / 1.5;
  d.clutchTorque = 600;
  d.baulkTorque = 300;
  return car;
}

// A flat curve: closed-throttle torque c and throttle torque f at every speed.
void FlatCurve(HDDriveline& d, double c, double f) {
  d.torqueCount = 20;
  for (int i = 0; i < 20; ++i) d.closedTorque[i] = c, d.throttleTorque[i] = f;
  d.torqueTop = 19 * 32.0;
}

TEST(HDDrivelineTest, ALockedDrivelineAcceleratesItsReflectedInertia) {
  auto car = PlainCar();
  HDDriveline& d = car->driveline;
  FlatCurve(d, 0, 200);
  car->throttle = 1;
  const double w0 = 100;
  d.engineSpeed = d.gearboxSpeed = w0;
  car->corners[2].spin = car->corners[3].spin = -w0 / 12;
  const double alpha = 200 / (0.12 + 0.05 + 2 * 1.5 / (12.0 * 12));
  for (int n = 1; n <= 40; ++n) {
    car->SolveDriveline(kH);
    const double w = w0 + alpha * n * kH;
    ASSERT_NEAR(d.engineSpeed, w, 1e-9 * w) << n;
    EXPECT_NEAR(d.gearboxSpeed, w, 1e-9 * w);
    EXPECT_NEAR(car->corners[2].spin, -w / 12, 1e-9 * w);
    EXPECT_NEAR(car->corners[3].spin, -w / 12, 1e-9 * w);
    EXPECT_EQ(car->corners[0].spin, 0);
  }
}

TEST(HDDrivelineTest, AClutchEngagingKeepsTheAngularMomentum) {
  auto car = PlainCar();
  HDDriveline& d = car->driveline;
  const double w0 = 300, k = 150, ie = 0.12;
  d.clutchTorque = k;
  d.engineSpeed = w0;
  const double ieq = 0.05 + 2 * 1.5 / 144.0;
  const double meet = w0 * ie * ieq / (k * (ie + ieq));
  const double shared = ie * w0 / (ie + ieq);
  ASSERT_GT(meet, 2 * kH);
  ASSERT_LT(meet, 40 * kH);
  for (int n = 1; n <= 40; ++n) {
    car->SolveDriveline(kH);
    const double t = n * kH;
    if (t < meet) {
      ASSERT_NEAR(d.engineSpeed, w0 - k / ie * t, 1e-9 * w0) << n;
      EXPECT_NEAR(d.gearboxSpeed, k / ieq * t, 1e-9 * w0) << n;
    } else {
      ASSERT_NEAR(d.engineSpeed, shared, 1e-9 * w0) << n;
      EXPECT_EQ(d.gearboxSpeed, d.engineSpeed) << n;
    }
    EXPECT_NEAR(car->corners[2].spin, -d.gearboxSpeed / 12, 1e-9 * w0);
  }
}

TEST(HDDrivelineTest, BrakesNeutralAndBaulk) {
  // A front wheel at -50 rad/s under brake limit L stops at 50 I / L and is held.
  {
    auto car = PlainCar();
    HDDriveline& d = car->driveline;
    d.gear = 0;
    const double limit = 2800, friction = 30;
    d.brakeLimit[0] = limit;
    d.frictionTorque[0] = friction;
    car->corners[0].spin = -50;
    const double stop = 50 * 1.5 / limit;  // between the 4th and 5th interval
    for (int n = 1; n <= 8; ++n) {
      car->SolveDriveline(kH);
      const double t = n * kH;
      if (t < stop) {
        EXPECT_NEAR(car->corners[0].spin, -50 + limit / 1.5 * t, 1e-9) << n;
        EXPECT_EQ(d.appliedBrake[0], limit - friction) << n;
      } else {
        // Exactly 0 from the stopping event on, held: the brake then holds nothing.
        EXPECT_EQ(car->corners[0].spin, 0.0) << n;
        EXPECT_EQ(d.appliedBrake[0], 0.0) << n;
      }
    }
  }
  // Neutral: the shaft runs free of the wheels; an open clutch (capacity 0) never locks.
  {
    auto car = PlainCar();
    HDDriveline& d = car->driveline;
    d.gear = 0;
    d.clutchOpen[0] = 1;
    d.gearboxFriction = 15;
    d.engineSpeed = 100;
    d.gearboxSpeed = 110;
    car->corners[2].spin = car->corners[3].spin = -3;
    for (int n = 0; n < 16; ++n) car->SolveDriveline(kH);
    EXPECT_NEAR(d.gearboxSpeed, 110 - 15 / 0.05 * 16 * kH, 1e-9);  // through the engine's speed
    EXPECT_EQ(d.engineSpeed, 100);
    EXPECT_EQ(car->corners[2].spin, -3);
  }
  // A gear off its shaft speed: the baulk torque brings the shaft to it, then it is
  // engaged; with no baulk torque it never is.
  for (const double baulk : {300.0, 0.0}) {
    SCOPED_TRACE(baulk);
    auto car = PlainCar();
    HDDriveline& d = car->driveline;
    d.baulkTorque = baulk;
    d.clutchOpen[0] = 1;
    d.gearboxSpeed = 0;
    car->corners[2].spin = car->corners[3].spin = -5;  // the target: 60 rad/s
    car->SolveDriveline(kH);
    const double spins[4] = {0, 0, car->corners[2].spin, car->corners[3].spin};
    if (baulk == 0) {
      EXPECT_EQ(d.gearboxSpeed, 0);
      EXPECT_EQ(spins[2], -5);
      continue;
    }
    // The shaft gains 300 x 20 rad/s^2 while the target falls at 6 x 2 x 6 x 300 / 1.5:
    // they meet at 60 / 20400 s, where the gear engages and stays.
    EXPECT_NEAR(d.gearboxSpeed, 6000 * 60 / 20400.0, 1e-9);
    EXPECT_EQ(d.gearboxSpeed, d.TargetShaftSpeed(spins));
    car->SolveDriveline(kH);
    EXPECT_NEAR(d.gearboxSpeed, 6000 * 60 / 20400.0, 1e-9);
  }
}

TEST(HDDrivelineTest, EverySolveKeepsItsHeldLockedAndEngagedParts) {
  std::mt19937 random(20261216);
  auto uniform = [&](double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(random); };
  int32_t held = 0, locked = 0, engaged = 0;
  for (int n = 0; n < 400; ++n) {
    auto car = PlainCar();
    HDDriveline& d = car->driveline;
    d.driveType = n % 3;
    d.gear = static_cast<int32_t>(random() % 6) - 1;
    FlatCurve(d, uniform(-40, 0), uniform(0, 400));
    car->throttle = uniform(0, 1);
    d.gearboxFriction = uniform(0, 20);
    d.diffPump = uniform(0, 50), d.diffPower = uniform(0, 1), d.diffCoast = uniform(0, 1);
    d.diffPreload = uniform(0, 50);
    d.clutchOpen[0] = random() % 3 == 0 ? uniform(0, 1) : 0.0;
    for (int i = 0; i < 4; ++i) {
      d.brakeLimit[i] = random() % 2 ? uniform(0, 3000) : 0.0;
      car->corners[i].spin = random() % 3 == 0 ? 0.0 : uniform(-60, 10);
    }
    const double spins[4] = {car->corners[0].spin, car->corners[1].spin, car->corners[2].spin, car->corners[3].spin};
    d.gearboxSpeed = random() % 2 ? d.TargetShaftSpeed(spins) : uniform(-20, 600);
    d.engineSpeed = random() % 2 ? d.gearboxSpeed : uniform(-20, 600);
    car->SolveDriveline(kH);
    SCOPED_TRACE(n);
    for (int i = 0; i < 4; ++i) {
      if (d.brakeState[i] != 0) continue;
      EXPECT_NEAR(d.alpha[i], 0.0, 1e-9);
      ++held;
    }
    if (d.clutchState == 0) {
      EXPECT_NEAR(d.alphaEngine, d.alphaShaft, 1e-9 * (1 + std::fabs(d.alphaShaft)));
      ++locked;
    }
    if (d.gearboxState == 0) {
      double sum = 0;
      for (int i = 0; i < 4; ++i) sum += d.Driven(i) ? d.alpha[i] : 0.0;
      EXPECT_NEAR(d.alphaShaft, d.ShaftRatio() * sum, 1e-9 * (1 + std::fabs(d.alphaShaft)));
      ++engaged;
    }
    for (int i = 0; i < 4; ++i) ASSERT_TRUE(std::isfinite(car->corners[i].spin));
    ASSERT_TRUE(std::isfinite(d.engineSpeed) && std::isfinite(d.gearboxSpeed));
  }
  // Every kind of state came up often enough to count.
  EXPECT_GT(held, 100);
  EXPECT_GT(locked, 50);
  EXPECT_GT(engaged, 50);
}

TEST(HDDrivelineTest, TheDifferentialLocksByPowerCoastAndPreload) {
  // Unit wheel inertias, ratio 10, clutch locked at T_e 100, power 0.5, coast 0.25,
  // preload 20, no pump.
  struct Case {
    double left, right, lock;
  };
  for (const Case c : {Case{-10, -12, 135}, Case{-10, -10.5, 80}}) {
    SCOPED_TRACE(c.right);
    auto car = PlainCar();
    HDDriveline& d = car->driveline;
    d.ratio[1] = 10;
    for (double& i : d.inverseSpinInertia) i = 1;
    d.diffPower = 0.5, d.diffCoast = 0.25, d.diffPreload = 20;
    FlatCurve(d, 100, 0);
    car->corners[2].spin = c.left;
    car->corners[3].spin = c.right;
    d.gearboxSpeed = d.engineSpeed = -5 * (c.left + c.right);
    car->SolveDriveline(kH);
    EXPECT_NEAR(d.diffLock, c.lock, 1e-9);
  }
}

TEST(HDDrivelineTest, EngineTorqueAroundZeroAndOutsideTheCurve) {
  HDDriveline d;
  d.torqueCount = 20;
  for (int i = 0; i < 20; ++i) d.closedTorque[i] = -10 - i, d.throttleTorque[i] = 150 + 5 * i;
  d.torqueTop = 19 * 32.0;
  const double e = 1e-9;
  struct Case {
    double throttle;
    bool continuousAtZero;
  };
  for (const Case c : {Case{0, true}, Case{1, false}}) {
    SCOPED_TRACE(c.throttle);
    for (const double w : {2.0, -2.0}) EXPECT_NEAR(d.EngineTorque(w + e, c.throttle), d.EngineTorque(w - e, c.throttle), 1e-6) << w;
    const double jump = std::fabs(d.EngineTorque(e, c.throttle) - d.EngineTorque(-e, c.throttle));
    if (c.continuousAtZero)
      EXPECT_LT(jump, 1e-6);
    else
      EXPECT_NEAR(jump, 150, 1e-6);
  }
  // Far below -top and at a NaN speed the lookup stays inside the table.
  EXPECT_EQ(d.EngineTorque(-5000, 1), 29);  // -C(top)
  EXPECT_TRUE(std::isfinite(d.EngineTorque(NAN, 1)));
  EXPECT_EQ(d.EngineTorque(1e9, 1), -29 + 245);
  HDDriveline empty;
  EXPECT_EQ(empty.EngineTorque(300, 1), 0);
}

// A state (found by a seeded search over random states, so its doubles are written
// exactly) whose negative inertias make the held and slipping parts hand the motion
// back and forth for more than a hundred events in one interval: the solve stops at its
// event bound, runs the rest of the interval as the states stand, counts the overflow
// and traces only the first; every speed stays finite.
void SetCyclingState(HDVehicle* car) {
  HDDriveline& d = car->driveline;
  d.driveType = 0;
  d.forwardGears = 1;
  d.gear = 1;
  d.ratio[1] = 0x1.97c635019a76p+1;
  d.inverseEngineInertia = -0x1.6ea899d7d1118p+1;
  d.inverseClutchInertia = 0x1.fdbe651adc134p+1;
  const double inverse[4] = {0x1.9f9da555cc4f8p+1, -0x1.39f5dc70bb5d3p+3, -0x1.4a507414d4528p+0,
                             0x1.b8bc4d3fe4d3cp+1};
  const double limit[4] = {0x1.1a1d4d7a60bb8p+4, 0x1.43ec3f6db3fcap+6, 0x1.149485863beafp+3, 0x1.27a93838623a1p+6};
  const double spin[4] = {-0x1.49d60728ee2b4p+3, -0x1.5d74eb5c89ep-1, -0x1.e0e666ab733e8p+2, -0x1.9be37782a1fdcp+4};
  for (int i = 0; i < 4; ++i) {
    d.inverseSpinInertia[i] = inverse[i];
    d.brakeLimit[i] = limit[i];
    car->corners[i].spin = spin[i];
  }
  d.clutchTorque = 0x1.3075426cc0c5dp+5;
  d.baulkTorque = 0x1.84d05d66ec2a6p+6;
  d.gearboxFriction = 0x1.8fe8005b89ec7p+3;
  d.diffPump = 0x1.c7245c671abd5p+0;
  d.diffPower = 0x1.73d8eebe38442p-1;
  d.diffCoast = 0x1.72ccbb77235ccp-1;
  d.diffPreload = 0x1.4c8e969001641p+4;
  FlatCurve(d, -0x1.f64e31682996p+0, 0x1.2fe7feb74db1bp+5);
  car->throttle = 0x1.28622ce2e579dp-2;
  d.engineSpeed = 0x1.d29c523f9ca68p+3;
  d.gearboxSpeed = -0x1.4f2ed655ef1acp+5;
}

TEST(HDDrivelineTest, ACyclingStateStopsAtTheEventBound) {
  auto car = std::make_unique<HDVehicle>();
  const HDDriveline& d = car->driveline;
  const double h = 0x1.f2b64c2cf1456p-1;
  SetCyclingState(car.get());
  swtest::ScopedTempDir dir;
  const std::string log = dir.Join("log") + "/";
  gTrace.ReadCommandLine("trace=1", log.c_str());
  car->SolveDriveline(h);
  EXPECT_EQ(d.eventOverflows, 1);
  const double first = d.engineSpeed;
  SetCyclingState(car.get());
  car->SolveDriveline(h);
  gTrace.Close();
  EXPECT_EQ(d.eventOverflows, 2);
  std::string traced;
  ASSERT_TRUE(swtest::ReadFile(log + "trace.txt", traced));
  EXPECT_EQ(swtest::CountOccurrences(traced, "Driveline events past 64 in one solve"), 1u) << traced;
  EXPECT_TRUE(std::isfinite(first));
  EXPECT_TRUE(std::isfinite(d.engineSpeed));
  EXPECT_TRUE(std::isfinite(d.gearboxSpeed));
  for (const HDCorner& c : car->corners) {
    EXPECT_TRUE(std::isfinite(c.spin));
    EXPECT_TRUE(std::isfinite(c.wheelAngle));
  }
}

}  // namespace
