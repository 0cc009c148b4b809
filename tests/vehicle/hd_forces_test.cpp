// The high-detail car's force pass on hand-placed bodies, each row worked out from the
// rules by hand: the suspension springs with their anti-roll bars, third springs and the
// Half Rate speed term, the pit crew's push, the fuel's slosh and race control's
// throttle drag.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "race/dynman.h"
#include "shell/plrfile.h"
#include "tests/support/reset_managers.h"
#include "vehicle/hdvehicle.h"

namespace {

void ExpectClose(double got, double want, const char* what) {
  EXPECT_NEAR(got, want, 1e-4 * std::fmax(1.0, std::fabs(want))) << what;
}

void ExpectClose(const Vec3& got, const Vec3& want, const char* what) {
  ExpectClose(got.x, want.x, what);
  ExpectClose(got.y, want.y, what);
  ExpectClose(got.z, want.z, what);
}

// Turned 90 degrees about y: the body's z axis points along world x.
Mat3 Yaw90() {
  Mat3 m;
  m.m[0] = 0, m.m[1] = 0, m.m[2] = 1;
  m.m[3] = 0, m.m[4] = 1, m.m[5] = 0;
  m.m[6] = -1, m.m[7] = 0, m.m[8] = 0;
  return m;
}

class HDForcesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    swtest::ResetAllManagers();
    car = std::make_unique<HDVehicle>();
    car->body = &body;
  }
  void TearDown() override {
    car.reset();
    swtest::ResetAllManagers();
  }
  std::unique_ptr<HDVehicle> car;
  PModelBody body;
};

// Four spindles hung under the body, each spring vertical: the body mount at (x, 0, z),
// the spindle's mount 0.1 m above its centre and `length` below the body mount. Free
// length 0.3 m, k = 100000 N/m, no damping, stops far away.
class HDSuspensionTest : public HDForcesTest {
 protected:
  static constexpr double kLength[4] = {0.25, 0.27, 0.26, 0.28};
  static constexpr double kRise[4] = {0.02, 0.04, 0.01, 0.03};
  static constexpr double kFree = 0.3, kRate = 100000;
  void SetUp() override {
    HDForcesTest::SetUp();
    const double x[4] = {-0.8, 0.8, -0.8, 0.8}, z[4] = {1.3, 1.3, -1.3, -1.3};
    body.velocity = {10, 0, 0};
    for (int i = 0; i < 4; ++i) {
      HDCorner& c = car->corners[i];
      c.spindle = &spindle[i];
      c.bodyMount = {x[i], 0, z[i]};
      c.carrierMount = {0, 0.1, 0};
      spindle[i].position = {x[i], -kLength[i] - 0.1, z[i]};
      spindle[i].velocity = body.velocity;
      c.freeLength = kFree;
      c.spring.k = kRate;
      c.spring.bumpStopPoint = 1, c.spring.reboundStopPoint = -1;
    }
    car->frontAntiSway = 20000, car->rearAntiSway = 10000;
    car->frontThird.k = 50000, car->rearThird.k = 30000;
    car->frontThird.bumpStopPoint = car->rearThird.bumpStopPoint = 1;
    car->frontThird.reboundStopPoint = car->rearThird.reboundStopPoint = -1;
    car->frontThird.slowBump = car->rearThird.slowBump = 1000;
    car->frontThird.bumpThreshold = car->rearThird.bumpThreshold = 1;
    car->frontAeroPreload = 2.0, car->rearAeroPreload = 3.0;
  }
  PModelBody spindle[4];
};

TEST_F(HDSuspensionTest, SpringsAntiRollBarsThirdSpringsAndTheSpeedTerm) {
  // Worked by hand: compressions 0.05, 0.03, 0.04, 0.02 give 5000, 3000, 4000, 2000 N;
  // anti-roll 20000 x (0.27 - 0.25) = 400 N front, 10000 x (0.28 - 0.26) = 200 N rear;
  // third springs 50000 x 0.04 = 2000 N and 30000 x 0.03 = 900 N, half to each corner;
  // at Half Rate 1 the speed term 100 x 2 = 200 N front and 100 x 3 = 300 N rear.
  // Spindles rising at 0.02, 0.04, 0.01, 0.03 m/s close the springs at those rates: the
  // third springs' dampers (1000 N s/m) at the mean rates add 30 and 20 N.
  struct Case {
    const char* what;
    int32_t halfRate, broken;
    bool third, rising;
    double f[4];  // each corner's spring force, pushing the ends apart
  };
  const Case cases[] = {
      {"springs and anti-roll", 0, -1, false, false, {5400, 2600, 4200, 1800}},
      {"with third springs", 0, -1, true, false, {6400, 3600, 4650, 2250}},
      {"third springs closing", 0, -1, true, true, {6415, 3615, 4660, 2260}},
      {"Half Rate speed term", 1, -1, false, false, {5600, 2800, 4500, 2100}},
      {"all of it", 1, -1, true, false, {6600, 3800, 4950, 2550}},
      // A broken corner carries nothing, and its axle's bar and third spring act on neither.
      {"front left broken", 0, 0, true, false, {0, 3000, 4650, 2250}},
      {"rear right broken, Half Rate", 1, 3, false, false, {5600, 2800, 4300, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    gPlayerFile.halfRate.value = c.halfRate;
    car->thirdSpring = c.third;
    body.force = body.torque = Vec3();
    for (int i = 0; i < 4; ++i) {
      car->corners[i].suspensionBroken = i == c.broken;
      spindle[i].force = spindle[i].torque = Vec3();
      spindle[i].velocity = body.velocity + Vec3{0, c.rising ? kRise[i] : 0.0, 0};
    }
    car->ComputeSuspensionForces();
    double sum = 0;
    Vec3 bodyTorque;
    for (int i = 0; i < 4; ++i) {
      // The spring runs from the body down to the spindle: apart is down for the spindle.
      ExpectClose(spindle[i].force, {0, -c.f[i], 0}, "spindle force");
      ExpectClose(spindle[i].torque, Vec3(), "spindle torque");
      sum += c.f[i];
      const Vec3& m = car->corners[i].bodyMount;
      bodyTorque += Vec3{-m.z * c.f[i], 0, m.x * c.f[i]};  // mount x (0, f, 0)
    }
    ExpectClose(body.force, {0, sum, 0}, "body force");
    ExpectClose(body.torque, bodyTorque, "body torque");
  }
}

// The crew pushes an empty car in its stall: (8 - speed) x 93.75 N along the body's z
// axis times the raw throttle, negated unless in reverse.
TEST_F(HDForcesTest, ThePitCrewPushesAnEmptyCarInItsStall) {
  struct Case {
    const char* what;
    double speed, throttle;
    int32_t gear, pitcrewPush, request;
    bool inStall, turned;
    double fuel;
    Vec3 force;
  };
  const int32_t lane = PitState::kInLane, box = PitState::kInBox;
  const Case cases[] = {
      {"forward gear", 2, 0.5, 1, 1, lane, true, false, 0, {0, 0, -281.25}},
      {"reverse", 2, 0.5, -1, 1, lane, true, false, 0, {0, 0, 281.25}},
      {"neutral, full throttle", 0, 1, 0, 1, lane, true, false, 0, {0, 0, -750}},
      {"turned body", 6, 1, 2, 1, lane, true, true, 0, {-187.5, 0, 0}},
      {"at 8 m/s", 8, 1, 1, 1, lane, true, false, 0, {}},
      {"faster", 9, 1, 1, 1, lane, true, false, 0, {}},
      {"option off", 2, 1, 1, 0, lane, true, false, 0, {}},
      {"stop phase 3", 2, 1, 1, 1, box, true, false, 0, {}},
      {"not in the stall", 2, 1, 1, 1, lane, false, false, 0, {}},
      {"a drop of fuel", 2, 1, 1, 1, lane, true, false, 0.001, {}},
  };
  car->slotId = 0;
  PitState& pit = gDynMan.slots[0].dynamics.pitState;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    gPlayerFile.pitcrewPush.value = c.pitcrewPush;
    pit.pitRequest = c.request;
    pit.standIns.inStall = c.inStall;
    body.orientation = c.turned ? Yaw90() : Mat3();
    body.velocity = {0.6 * c.speed, 0, -0.8 * c.speed};
    car->throttle = c.throttle;
    car->driveline.gear = c.gear;
    car->fuelLoad = c.fuel;
    body.force = body.torque = Vec3();
    car->ComputeForces();
    ExpectClose(body.force, c.force, "force");
    ExpectClose(body.torque, Vec3(), "torque");
  }
}

// The tank hangs on the body by a spring of m x 400 N/m per kg and a damper of
// sqrt(k m) x 0.3; what the tank gets the body loses at the mount.
TEST_F(HDForcesTest, FuelSloshPullsTheTankToItsMountAndTheBodyBack) {
  PModelBody tank;
  tank.mass = 25;
  car->fuelTank = &tank;
  car->fuelTankMount = {0.2, -0.1, 0.5};
  car->tankStiffness = 400;
  car->tankDamping = 0.3;
  // k = 10000 N/m, c = sqrt(10000 x 25) x 0.3 = 150 N s/m.
  struct Case {
    const char* what;
    bool turned;
    Vec3 bodyVelocity, spin, tankOffset, tankVelocity;  // tank offset from the mount
    Vec3 force;                                         // on the tank
  };
  const Case cases[] = {
      {"at its mount, still", false, {}, {}, {}, {}, {}},
      {"displaced", false, {}, {}, {0.01, -0.02, 0.003}, {}, {-100, 200, -30}},
      {"moving with the body", true, {3, 0, 4}, {}, {0.01, 0, 0}, {3, 0, 4}, {-100, 0, 0}},
      // Turned mount (0.5, -0.1, -0.2); spin (0, 2, 0) moves it at (-0.4, 0, -1).
      {"body spinning", true, {1, 0, 0}, {0, 2, 0}, {}, {0, 0, 0}, {90, 0, -150}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    body.position = {10, 1, -5};
    body.orientation = c.turned ? Yaw90() : Mat3();
    body.velocity = c.bodyVelocity;
    body.angularVelocity = c.spin;
    const Vec3 mount = c.turned ? Vec3{0.5, -0.1, -0.2} : car->fuelTankMount;
    tank.position = body.position + mount + c.tankOffset;
    tank.velocity = c.tankVelocity;
    body.force = body.torque = tank.force = tank.torque = Vec3();
    car->ApplyFuelSlosh();
    ExpectClose(tank.force, c.force, "tank force");
    ExpectClose(body.force, Vec3() - c.force, "body force");
    const Vec3& f = c.force;
    const Vec3 torque = {mount.y * f.z - mount.z * f.y, mount.z * f.x - mount.x * f.z, mount.x * f.y - mount.y * f.x};
    ExpectClose(body.torque, Vec3() - torque, "body torque");
  }
}

// Race control's throttle drag: s x throttle x -64 x the body's velocity, its torque
// about the reference point's body-frame vector taken as a world offset.
TEST_F(HDForcesTest, ThrottleDragOpposesTheVelocityByTheFactorAndThrottle) {
  car->slotId = 0;
  car->fuelLoad = 50;
  car->originOffset = {0.1, 0.2, -1.5};
  body.orientation = Yaw90();
  body.velocity = {10, 0, -20};
  struct Case {
    const char* what;
    float factor;
    double throttle;
    Vec3 force, torque;
  };
  const Case cases[] = {
      {"no factor", 0.0f, 1.0, {}, {}},
      {"no throttle", 0.5f, 0.0, {}, {}},
      // F = 0.5 x 0.8 x -64 x v = (-256, 0, 512); (0.1, 0.2, -1.5) x F.
      {"half factor", 0.5f, 0.8, {-256, 0, 512}, {102.4, 332.8, 51.2}},
      {"full", 1.0f, 1.0, {-640, 0, 1280}, {256, 832, 128}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    gDynMan.slots[0].dynamics.throttleDrag = c.factor;
    car->throttle = c.throttle;
    body.force = body.torque = Vec3();
    car->ComputeForces();
    ExpectClose(body.force, c.force, "force");
    ExpectClose(body.torque, c.torque, "torque");
  }
}

}  // namespace
