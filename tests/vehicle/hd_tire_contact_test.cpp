// The tyre contact of the sample car's front-left corner: its wheel body posed, moved
// and spun by the test over flat and tilted plane ground, one contact at a time; each
// row worked from the rules by hand.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>

#include "presentation/specialfx.h"
#include "race/dynman.h"
#include "shell/plrfile.h"
#include "tests/race/plane_ground.h"
#include "tests/vehicle/vehdata_fixture.h"
#include "vehicle/hdvehicle.h"

namespace {

constexpr double kPi = 3.141592653589793;
const double kTilt = std::tan(10 * kPi / 180);

// A wheel rolled by gamma about the world z axis: its axle (cos, sin, 0).
Mat3 Rolled(double gamma) {
  Mat3 m;
  m.m[0] = std::cos(gamma), m.m[1] = -std::sin(gamma), m.m[2] = 0;
  m.m[3] = std::sin(gamma), m.m[4] = std::cos(gamma), m.m[5] = 0;
  m.m[6] = 0, m.m[7] = 0, m.m[8] = 1;
  return m;
}

class HDTireContactTest : public swtest::SampleCarTest {
 protected:
  void SetUp() override {
    SampleCarTest::SetUp();
    if (HasFatalFailure()) return;
    gDynMan.ResetAllSlots();
    BuildPlayerCar(0);
    ASSERT_TRUE(gHDVehicle.Built());
    built = gHDVehicle.corners[0];
    Ground(0);
  }
  // Plane ground y = slope x with one surface: dry grip 1.0, wet loss 0.25, no bumps.
  void Ground(double slope) {
    gSpecialFX.surfaces.clear();
    racetest::BuildPlaneGround(0, slope, 0);
    TerrainSurface& s = gSpecialFX.surfaces[0];
    s.dryGrip = 1.0f, s.wetLoss = 0.25f, s.resistance = 0.0f, s.bumpAmplitude = 0.0f;
  }
  // Corner 0 as built, its wheel centre at p (x, z) with its lowest point `gap` above
  // the ground there (negative: pressed in), turned by m, moving at v, spinning.
  HDCorner& Pose(double x, double z, double gap, const Mat3& m, const Vec3& v, double spin, double slope = 0) {
    HDCorner& c = gHDVehicle.corners[0];
    c = built;
    c.gripFactor = 1.0;
    c.stickTime = -DBL_MAX;
    PModelBody& w = *c.wheel;
    w.position = {x, slope * x + c.radius + gap, z};
    w.orientation = m;
    w.velocity = v;
    c.spin = spin;
    w.SetAngularVelocity(spin * Vec3{m.m[0], m.m[3], m.m[6]});
    w.force = w.torque = Vec3();
    return c;
  }
  static Vec3 Force(const HDCorner& c) { return c.wheel->force; }
  HDCorner built;
};

TEST_F(HDTireContactTest, EdgeCases) {
  struct Case {
    const char* what;
    double x, gap, vy;
    bool detached;
    bool pressed, load, stick;
  };
  const Case cases[] = {
      {"detached", 0, -0.01, 0, true, false, false, false},
      {"off the height tree", 5000, -0.01, 0, false, false, false, false},
      {"lifted above the plane", 0, 0.05, 0, false, false, false, false},
      {"pulling away faster than the spring pushes", 0, -0.01, 50, false, true, false, false},
      {"pressed in at rest", 0, -0.01, 0, false, true, true, true},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    HDCorner& c = Pose(k.x, 0, k.gap, Mat3(), {0, k.vy, 0}, 0);
    c.detached = k.detached;
    c.stickTime = 1.0;
    c.stickPoint = {9, 9, 9};
    c.UpdateGroundContact(2.0);
    EXPECT_EQ(c.tireLoad > 0, k.load);
    EXPECT_EQ(Force(c).y > 0, k.load);
    if (!k.load) {
      EXPECT_EQ(Force(c), Vec3());
      EXPECT_EQ(c.wheel->torque, Vec3());
      EXPECT_EQ(c.tireLoad, 0.0);
      EXPECT_EQ(c.maxFriction, 0.0);
      EXPECT_EQ(c.lateralForce, 0.0);
    }
    EXPECT_EQ(c.deflection > 0, k.pressed);
    // A new stick point at the contact point, acting from the next evaluation.
    EXPECT_EQ(c.stickTime, k.stick ? 2.0 : -DBL_MAX);
    if (k.stick) {
      EXPECT_NEAR(c.stickPoint.Length(), 0.0, 1e-12);
    }
    EXPECT_EQ(c.groundQuery.cell != nullptr, !k.detached && k.x == 0);
  }
}

// Level wheel h above flat ground: deflection r - h with r = base + |spin| x growth
// (and the ripple), load = k deflection - (n.v) c, upward at the wheel centre; rolling
// resistance along -w/|w| beyond 1 rad/s, else -w m.
TEST_F(HDTireContactTest, DeflectionLoadRippleAndRollingResistance) {
  struct Case {
    const char* what;
    double spin, vy, amplitude, fadeSpeed;
  };
  const Case cases[] = {
      {"still", 0, 0, 0, 0},
      {"spinning, sinking", -50, -0.1, 0, 0},
      {"slow spin", 0.5, 0.05, 0, 0},
      {"lobed, half faded", -50, 0, 0.004, 100},
      {"lobed, no fade speed", 50, 0, 0.004, 0},
      {"lobed, faded out", 120, 0, 0.004, 100},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    const double h = 0.3;
    HDCorner& c = Pose(0, 0, 0, Mat3(), {0, k.vy, 0}, k.spin);
    c.wheel->position.y = h;
    c.gripFactor = 0;  // no friction: the load alone
    c.lobeAmplitude = k.amplitude, c.lobeFadeSpeed = k.fadeSpeed, c.lobePhase = 0.3, c.lobes = 2;
    c.wheelAngle = 0.5;
    c.tireRollingResistance = 900;
    gSpecialFX.surfaces[0].resistance = 100.0f;
    c.UpdateGroundContact(1.0);
    const double s = std::fabs(k.spin);
    const double fade = k.fadeSpeed <= 0 ? 1.0 : s < k.fadeSpeed ? 1 - s / k.fadeSpeed : 0.0;
    const double r = built.radius + s * built.radiusGrowth +
                     (1 - std::cos((0.3 + 0.5 + kPi) * 2)) * 0.5 * k.amplitude * fade;
    EXPECT_NEAR(c.deflection, r - h, 1e-12);
    const double load = built.tireRate * (r - h) - k.vy * built.tireDamper;
    EXPECT_NEAR(c.tireLoad, load, 1e-9);
    EXPECT_NEAR(Force(c).y, load, 1e-9);
    EXPECT_NEAR(Force(c).x, 0.0, 1e-12);
    EXPECT_NEAR(Force(c).z, 0.0, 1e-12);
    const double m = 1000 * (r - h);
    const double along = s * s > 1 ? m / s : m;
    const Vec3 w = c.wheel->angularVelocity;
    EXPECT_NEAR((c.wheel->torque - (-along) * w).Length(), 0.0, 1e-9);
  }
}

// Three samples and PlaneNormal, or five and the fit; a wheel at the tree's corner
// finds one or two samples and adds points on the first one's cell. Every way gives
// the same plane: the same deflection and a load along the ground's normal.
TEST_F(HDTireContactTest, EverySamplingFindsTheSamePlane) {
  for (double slope : {0.0, kTilt}) {
    Ground(slope);
    const Vec3 n = (1 / std::sqrt(1 + slope * slope)) * Vec3{-slope, 1, 0};
    double first = 0;
    bool have = false;
    struct Place {
      const char* what;
      double x, z;
    };
    const double w = built.halfWidth, l = built.halfLength;
    const Place places[] = {{"inside", 3, 4}, {"two found", 1000 - w / 2, 4}, {"one found", 1000 - w / 2, 1000 - l / 2}};
    for (const Place& p : places) {
      for (int32_t sampling : {0, 1}) {
        SCOPED_TRACE(testing::Message() << p.what << " slope " << slope << " sampling " << sampling);
        gPlayerFile.tireSampling.value = static_cast<uint8_t>(sampling);
        HDCorner& c = Pose(p.x, p.z, -0.01, Mat3(), {}, 0, slope);
        c.gripFactor = 0;
        c.UpdateGroundContact(1.0);
        ASSERT_GT(c.tireLoad, 0.0);
        const Vec3 f = (1 / c.tireLoad) * Force(c);
        EXPECT_NEAR((f - n).Length(), 0.0, 1e-9);
        if (!have) first = c.deflection, have = true;
        EXPECT_NEAR(c.deflection, first, 1e-9);
        EXPECT_NE(c.groundQuery.cell, nullptr);
      }
    }
    gPlayerFile.tireSampling.value = 0;
  }
}

// The camber term as the difference of two evaluations of one pose, with and without
// its coefficient (and its longitudinal loss).
TEST_F(HDTireContactTest, CamberThrust) {
  const double knee = built.camberKnee;
  ASSERT_GT(knee, 0.0);
  struct Case {
    const char* what;
    double gamma;
    double factor;  // of c in the lateral change
  };
  const double freq = built.camberSineFrequency, fade = built.camberFadeFrequency;
  const Case cases[] = {
      {"below the knee", knee / 2, -std::sin(freq * knee / 2)},
      // The axle is turned to point up: a wheel leaning the other way has the same
      // camber in its own (turned) frame.
      {"below the knee, leaning the other way", -knee / 2, -std::sin(freq * knee / 2)},
      {"at the knee: the cosine branch", knee, -1.0},
      {"beyond the knee", knee + 0.2, -(std::cos(0.2 * fade) + 1) * 0.5},
      {"beyond the knee, leaning the other way", -knee - 0.2, -(std::cos(0.2 * fade) + 1) * 0.5},
      {"at pi/2", kPi / 2, 0.0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    double fl[2], ft[2];
    for (int32_t on = 0; on < 2; ++on) {
      HDCorner& c = Pose(0, 0, -0.015, Rolled(k.gamma), {0.5, 0, 0.3}, 0);
      c.camberCoefficient = on ? 0.4 : 0.0;
      c.camberLongLoss = on ? 0.3 : 0.0;
      c.UpdateGroundContact(1.0);
      if (on) {
        const double cc = 0.4 * c.maxFriction * c.adhesion;
        ASSERT_GT(std::fabs(k.factor) > 0 ? cc : 1.0, 0.0);
        EXPECT_NEAR(c.lateralForce - fl[0], k.factor * cc, 1e-9 * (1 + cc));
        const double gamma = std::fabs(k.gamma) < kPi / 2 ? std::fabs(k.gamma) : 0.0;
        EXPECT_NEAR(c.camber, gamma, 1e-12);
        EXPECT_NEAR(Force(c).z, ft[0] * (1 - gamma * 0.3), 1e-9 * (1 + std::fabs(ft[0])));
      }
      fl[on] = c.lateralForce;
      ft[on] = Force(c).z;
    }
  }
}

// A stick point d m behind the contact point along the rolling direction (z for a
// level wheel): the spring's force 190000 x d, falling to 0 between 0.019 and 0.038 m.
TEST_F(HDTireContactTest, StickSpringFalloff) {
  struct Case {
    double d, factor;
    bool kept;
  };
  const Case cases[] = {{0.0185, 1.0, true}, {0.019, 1.0, true}, {0.0285, 0.5, true}, {0.038, 0.0, false}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.d);
    HDCorner& c = Pose(0, 0, -0.02, Mat3(), {}, 0);
    c.UpdateGroundContact(1.0);
    const Vec3 p = c.stickPoint;
    c.stickPoint = p + Vec3{0, 0, k.d};
    c.wheel->force = c.wheel->torque = Vec3();
    c.UpdateGroundContact(1.5);
    ASSERT_GT(c.maxFriction, 190000 * 0.02);
    EXPECT_NEAR(Force(c).z, 190000 * k.d * k.factor, 1e-6);
    EXPECT_NEAR(c.lateralForce, 0.0, 1e-9);
    // Cleared and set again at the contact point.
    EXPECT_EQ(c.stickTime, 1.5);
    EXPECT_NEAR((c.stickPoint - p).Length(), k.kept ? k.d : 0.0, 1e-12);
  }
}

TEST_F(HDTireContactTest, StickSpringClears) {
  struct Case {
    const char* what;
    Vec3 v;
    double gap, friction;
    bool kept;
  };
  const Case cases[] = {
      {"held", {0, 0, 0}, -0.02, 1.0, true},
      {"ground speed at the slip-speed scale", {0, 0, 16.0}, -0.02, 1.0, false},
      {"slide speed of 5 m/s", {5.0, 0, 0}, -0.02, 1.0, false},
      {"out of the friction circle", {0, 0, 0}, -0.02, 0.001, false},
      {"contact lost", {0, 0, 0}, 0.01, 1.0, false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    HDCorner& c = Pose(0, 0, -0.02, Mat3(), {}, 0);
    c.UpdateGroundContact(1.0);
    c.stickPoint += Vec3{0.01, 0, 0.01};
    const Vec3 held = c.stickPoint;
    c.gripFactor = k.friction;
    c.wheel->velocity = k.v;
    c.wheel->position.y += k.gap + 0.02;
    c.UpdateGroundContact(1.5);
    EXPECT_EQ(c.stickTime != -DBL_MAX && c.stickPoint == held, k.kept);
  }
}

// A wheel rolling at 1 m/s without sliding: the stick point moves with the spin and
// stays within a millimetre of the contact point.
TEST_F(HDTireContactTest, TheStickPointRollsWithTheWheel) {
  HDCorner& c = Pose(0, 0, -0.02, Mat3(), {0, 0, 1.0}, 0);
  c.UpdateGroundContact(0.0);
  const double spin = 1.0 / (c.radius - c.deflection / 2);
  double worst = 0;
  for (int32_t k = 1; k <= 400; ++k) {
    c.spin = spin;
    c.wheel->SetAngularVelocity({spin, 0, 0});
    c.wheel->position.z += 1.0 / 320;
    c.UpdateGroundContact(k / 320.0);
    ASSERT_NE(c.stickTime, -DBL_MAX);
    const Vec3 p = c.wheel->position - Vec3{0, c.radius - c.deflection, 0};
    worst = std::fmax(worst, (c.stickPoint - p).Length());
  }
  EXPECT_GT(c.wheel->position.z, 1.2);
  EXPECT_LT(worst, 0.001);
}

// A slip curve with negative samples beyond its peak gives a negative adhesion far
// beyond the peak slip: it reads 0 (its root would be NaN), and a missing curve reads
// 0 too.
TEST_F(HDTireContactTest, AdhesionStaysInZeroToOne) {
  SlipCurve negative;
  ASSERT_TRUE(negative.Build({0.0, 1.0, -0.5, -1.0, -0.8}, 0.01));
  for (const SlipCurve* curve : {static_cast<const SlipCurve*>(&negative), static_cast<const SlipCurve*>(nullptr)}) {
    HDCorner& c = Pose(0, 0, -0.015, Mat3(), {5.0, 0, 3.0}, 0);
    c.latCurve = c.brakingCurve = c.tractiveCurve = curve;
    c.UpdateGroundContact(1.0);
    EXPECT_EQ(c.adhesion, 0.0);
    EXPECT_EQ(c.rootAdhesion, 0.0);
    EXPECT_TRUE(std::isfinite(Force(c).Length()));
  }
}

TEST(FitGroundPlane, CollinearOrNoSamplesAreSingular) {
  const GroundSample line[4] = {{0, 0.5, 0, nullptr}, {1, 0.6, 1, nullptr}, {2, 0.7, 2, nullptr}, {3, 0.8, 3, nullptr}};
  // A zero-width tyre: four points a hair apart across a line.
  const GroundSample thin[4] = {{0, 0.5, 0, nullptr}, {1e-300, 0.5, 0, nullptr}, {1, 0.9, 0, nullptr}, {2, 1.3, 0, nullptr}};
  for (const GroundSample* s : {line, thin}) {
    Vec3 n;
    double d = -1;
    FitGroundPlane(s, 4, &n, &d);
    EXPECT_EQ(n, (Vec3{0, 1, 0}));
    EXPECT_EQ(d, 0.5);
  }
}

}  // namespace
