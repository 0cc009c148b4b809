// The high-detail car's wheel bodies rebuilt from their carriers, against rotations
// composed here from their axis-angle and x-turn matrices.
#include <gtest/gtest.h>

#include <cmath>

#include "vehicle/hdvehicle.h"

namespace {

// The matrix turning by angle about the unit axis k (right hand), row-major.
Mat3 AxisAngle(const Vec3& v) {
  const double a = v.Length();
  Mat3 r;
  if (a == 0) return r;
  const Vec3 k = (1.0 / a) * v;
  const double c = std::cos(a), s = std::sin(a), t = 1 - c;
  const double m[9] = {t * k.x * k.x + c,       t * k.x * k.y - s * k.z, t * k.x * k.z + s * k.y,
                       t * k.x * k.y + s * k.z, t * k.y * k.y + c,       t * k.y * k.z - s * k.x,
                       t * k.x * k.z - s * k.y, t * k.y * k.z + s * k.x, t * k.z * k.z + c};
  for (int i = 0; i < 9; ++i) r.m[i] = m[i];
  return r;
}

TEST(HDSubStepTest, AWheelTakesItsCarriersTurnItsStaticRotationAndItsAngle) {
  struct Case {
    const char* what;
    bool onAxle;
    Vec3 staticRotation;
  };
  const Case cases[] = {
      {"on a spindle: the spindle carries the rotation", false, {0, 0.01, -0.02}},
      {"on the axle: its own rotation", true, {0, 0.01, -0.02}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PModelBody carrier, wheel;
    carrier.Init("carrier", 60, {2, 15, 15});
    wheel.Init("wheel", 20, {1.1, 0.7, 0.7});
    carrier.SetOrientation({0.1, 0.2, 0.3});
    carrier.SetAngularVelocity({0.5, -0.2, 0.1});
    HDCorner corner;
    corner.wheel = &wheel;
    corner.onAxle = c.onAxle;
    corner.staticRotation = c.staticRotation;
    corner.wheelAngle = 0.7;
    corner.spin = -30;
    corner.UpdateWheelOrientation(carrier);
    Mat3 want = carrier.orientation;
    if (c.onAxle) want = Mat3::Multiply(want, AxisAngle(c.staticRotation));
    want = Mat3::Multiply(want, AxisAngle({0.7, 0, 0}));
    for (int k = 0; k < 9; ++k) EXPECT_NEAR(wheel.orientation.m[k], want.m[k], 1e-14) << k;
    const Vec3 axle = {want.m[0], want.m[3], want.m[6]};
    const Vec3 w = carrier.angularVelocity + -30.0 * axle;
    EXPECT_NEAR((wheel.angularVelocity - w).Length(), 0.0, 1e-12);
    // The momentum follows the new pose: L = M I M^T w.
    const Vec3 l = Mat3::Rotate(want, Scale({1.1, 0.7, 0.7}, Mat3::RotateTransposed(want, w)));
    EXPECT_NEAR((wheel.angularMomentum - l).Length(), 0.0, 1e-12);
  }
  // Detached: the wheel and its spindle rest at the origin, level and still.
  PModelBody carrier, wheel, spindle;
  carrier.Init("carrier", 12, {0.15, 0.12, 0.12});
  wheel.Init("wheel", 20, {1.1, 0.7, 0.7});
  spindle.Init("spindle", 12, {0.15, 0.12, 0.12});
  for (PModelBody* b : {&wheel, &spindle}) {
    b->position = {1, 2, 3};
    b->velocity = {4, 5, 6};
    b->SetOrientation({0.3, 0.2, 0.1});
    b->SetAngularVelocity({1, 1, 1});
  }
  HDCorner corner;
  corner.wheel = &wheel;
  corner.spindle = &spindle;
  corner.detached = 1;
  corner.spin = -30;
  corner.UpdateWheelOrientation(carrier);
  for (const PModelBody* b : {&wheel, &spindle}) {
    EXPECT_EQ(b->position, Vec3());
    EXPECT_EQ(b->velocity, Vec3());
    EXPECT_EQ(b->angularVelocity, Vec3());
    for (int k = 0; k < 9; ++k) EXPECT_EQ(b->orientation.m[k], Mat3().m[k]);
  }
}

}  // namespace
