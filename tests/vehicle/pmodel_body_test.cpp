// Rigid-body mechanics of one body: the midpoint pair, its step factor, impulses and
// the effective mass, with textbook results as references.
#include <gtest/gtest.h>

#include <cmath>

#include "vehicle/pmodel.h"

namespace {

// The tolerance is absolute and applies to each component. With tol 0 the two must be equal, which
// is how saved and restored state is checked; a NaN on either side fails.
void ExpectVec(const Vec3& got, const Vec3& want, double tol) {
  EXPECT_NEAR(got.x, want.x, tol);
  EXPECT_NEAR(got.y, want.y, tol);
  EXPECT_NEAR(got.z, want.z, tol);
}

// No tolerance here, so a caller needs a copy of the matrix or a reference built with the same
// arithmetic, rounding included.
void ExpectMatEq(const Mat3& a, const Mat3& b) {
  for (int i = 0; i < 9; ++i) EXPECT_EQ(a.m[i], b.m[i]) << "element " << i;
}

// W = M diag(1/I) M^T, written out here.
Mat3 WorldInverse(const Mat3& m, const Vec3& inertia) {
  // The moments are divided into 1, so a zero moment would put infinities into the reference.
  const double inv[3] = {1 / inertia.x, 1 / inertia.y, 1 / inertia.z};
  Mat3 w;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      double s = 0;
      // Element (i, j) is the sum over k of M(i,k) M(j,k) / I(k). Taking the second factor by row
      // j instead of column j is what transposes it.
      for (int k = 0; k < 3; ++k) s += m.m[3 * i + k] * inv[k] * m.m[3 * j + k];
      w.m[3 * i + j] = s;
    }
  return w;
}

// The orientation goes in before the spin because omega and angular momentum are tied through the
// world inertia, which depends on how the body is turned.
void MakeBody(PModelBody& b, double mass, const Vec3& inertia, const Vec3& euler, const Vec3& omega) {
  b.Init("test", mass, inertia);
  b.SetOrientation(euler);
  b.SetAngularVelocity(omega);
}

TEST(PModelBody, IntegratePredictsFromTheStateBeforeTheStep) {
  PModelBody b;
  MakeBody(b, 2.0, {1, 2, 3}, {0.2, -0.4, 0.1}, {0.5, 2.0, -1.0});
  b.position = {1, 2, 3};
  b.velocity = {4, -5, 6};
  b.force = {2, 4, 6};
  b.torque = {0.3, 0.2, 0.1};
  // Copied before the step, since Integrate overwrites them and the expected values below start
  // from the old state.
  const Mat3 m0 = b.orientation;
  const Vec3 w0 = b.angularVelocity, l0 = b.angularMomentum;
  const double dt = 0.01;
  // Worked for x: 1 + 0.01 * 4 + 0.0001 / 2 * 1 = 1.04005. For y: 2 - 0.05 + 0.0001 = 1.9501.
  b.Integrate(dt);
  // The prediction carries the acceleration's half-square term, a = F/m = (1, 2, 3) and
  // the angular acceleration W0 (tau - w0 x L0).
  ExpectVec(b.position, {1.04005, 1.9501, 3.06015}, 1e-15);
  ExpectVec(b.velocity, {4.01, -4.98, 6.03}, 1e-15);
  const Vec3 alpha = Mat3::Rotate(WorldInverse(m0, {1, 2, 3}), Vec3{0.3, 0.2, 0.1} - Cross(w0, l0));
  Mat3 turned = m0;
  // The result is compared for equality, so this rotation vector has to round exactly as the one
  // inside Integrate.
  Mat3::RotateByVector(turned, dt * w0 + (dt * dt / 2) * alpha);
  ExpectMatEq(b.orientation, turned);
  ExpectVec(b.angularMomentum, l0 + dt * Vec3{0.3, 0.2, 0.1}, 1e-15);
  // Omega must follow from the new momentum and the inverse inertia of the turned body, not from
  // the one before the step.
  const Mat3 w = WorldInverse(b.orientation, {1, 2, 3});
  ExpectVec(b.angularVelocity, Mat3::Rotate(w, b.angularMomentum), 1e-14);
  ExpectVec(b.savedPosition, {1, 2, 3}, 0);
  ExpectVec(b.savedForce, {2, 4, 6}, 0);
}

// The expected factors fit 0.5 / ratio, capped at 1. For a force on mass 1 the ratio is the size
// of the change over the saved size plus 128: going from 1000 to 2000 gives 1000 / 1128 and a
// factor of 0.564, while 1400 gives 400 / 1128, whose 1.41 is cut to 1.
TEST(PModelBody, RestepFactor) {
  const struct {
    const char* name;
    Vec3 inertia;
    Vec3 savedForce, force, savedTorque, torque;
    double factor;
  } kCases[] = {
      {"unchanged", {1, 1, 1}, {1000, 0, 0}, {1000, 0, 0}, {5, 0, 0}, {5, 0, 0}, 1.0},
      {"force doubles", {1, 1, 1}, {1000, 0, 0}, {2000, 0, 0}, {}, {}, 0.5 / (1000.0 / 1128.0)},
      {"from no force", {1, 1, 1}, {}, {1000, 0, 0}, {}, {}, 0.5 / (1000.0 / 128.0)},
      {"small change", {1, 1, 1}, {1000, 0, 0}, {1400, 0, 0}, {}, {}, 1.0},
      // The smallest moment (2) sets the torque scale: 1000 / 256.
      {"torque", {5, 2, 9}, {}, {}, {}, {0, 0, 1000}, 0.5 / (1000.0 / 256.0)},
      {"force and torque, smaller wins", {5, 2, 9}, {}, {1000, 0, 0}, {}, {0, 0, 1000}, 0.064},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    PModelBody b;
    MakeBody(b, 1.0, c.inertia, {0.1, 0.2, 0.3}, {1, 2, 3});
    b.velocity = {1, 0, 0};
    b.force = c.savedForce;
    b.torque = c.savedTorque;
    b.Integrate(0.005);
    // Restep replaces the velocity, so the predicted one is kept: the full step must move the
    // position with it.
    const Vec3 predicted = b.velocity;
    b.force = c.force;
    b.torque = c.torque;
    const double f = b.Restep(0.01);
    EXPECT_NEAR(f, c.factor, 1e-12);
    // A step that needs no shortening must report exactly 1, not a value that is merely close.
    if (c.factor == 1.0) {
      EXPECT_EQ(f, 1.0);
    }
    ExpectVec(b.position, b.savedPosition + 0.01 * predicted, 0);
    // The mass is 1, so the new force serves directly as the acceleration over the full 0.01.
    ExpectVec(b.velocity, b.savedVelocity + 0.01 * c.force, 1e-12);
  }
}

TEST(PModelBody, RestoreAndSetInertia) {
  PModelBody b;
  MakeBody(b, 3.0, {1, 2, 3}, {0.3, 0.2, 0.1}, {1, -1, 2});
  b.force = {1, 2, 3};
  b.torque = {3, 2, 1};
  const Vec3 x = b.position, v = b.velocity, l = b.angularMomentum, w = b.angularVelocity;
  const Mat3 m = b.orientation;
  b.Integrate(0.1);
  b.force = {9, 9, 9};
  b.Restep(0.2);
  // Restore must go back to the state before Integrate, dropping both halves of the step and the
  // force of 9 set between them.
  b.Restore();
  ExpectVec(b.position, x, 0);
  ExpectVec(b.velocity, v, 0);
  ExpectVec(b.angularMomentum, l, 0);
  ExpectVec(b.force, {1, 2, 3}, 0);
  ExpectVec(b.torque, {3, 2, 1}, 0);
  ExpectMatEq(b.orientation, m);
  ExpectVec(b.angularVelocity, w, 1e-14);
  // SetInertia keeps omega and leaves W for the next turn of the body.
  const Mat3 before = b.worldInverseInertia;
  b.SetInertia({4, 5, 6});
  ExpectMatEq(b.worldInverseInertia, before);
  ExpectVec(b.angularVelocity, w, 1e-14);
  // In body axes the momentum must equal the new moments times the unchanged omega, so SetInertia
  // has to rebuild the momentum.
  ExpectVec(Mat3::RotateTransposed(b.orientation, b.angularMomentum),
            Scale({4, 5, 6}, Mat3::RotateTransposed(b.orientation, w)), 1e-13);
}

TEST(PModelBody, MidpointStepsMatchTextbookMotion) {
  // Constant force: the midpoint pair is exact, x0 + v0 t + a t^2 / 2.
  PModelBody b;
  MakeBody(b, 2.0, {1, 1, 1}, {}, {});
  b.position = {1, 2, 3};
  b.velocity = {3, 0, -1};
  const Vec3 f{4, -19.62, 2};
  // 320 steps of 1/320 make one second. With mass 2 the acceleration is f / 2, which gives the
  // 0.25 f of travel and the 0.5 f of speed expected below.
  const double h = 1.0 / 320;
  for (int i = 0; i < 320; ++i) {
    b.force = f;
    b.Integrate(h / 2);
    b.force = f;
    EXPECT_EQ(b.Restep(h), 1.0);
  }
  ExpectVec(b.position, Vec3{1, 2, 3} + Vec3{3, 0, -1} + 0.25 * f, 1e-11);
  ExpectVec(b.velocity, Vec3{3, 0, -1} + 0.5 * f, 1e-11);

  // Torque-free spin about a principal axis: the yaw grows as omega t.
  PModelBody s;
  // The spin lies along a principal axis, so omega x L is zero and omega stays constant. After one
  // second the yaw is 1.5, still below pi, so it does not wrap.
  MakeBody(s, 1.0, {1, 2, 3}, {}, {0, 1.5, 0});
  for (int i = 0; i < 320; ++i) {
    s.Integrate(h / 2);
    s.Restep(h);
  }
  const Vec3 e = Mat3::ToEuler(s.orientation);
  EXPECT_NEAR(e.y, 1.5, 1e-12);
  EXPECT_NEAR(e.x, 0.0, 1e-12);
  EXPECT_NEAR(e.z, 0.0, 1e-12);
  ExpectVec(s.angularVelocity, {0, 1.5, 0}, 1e-12);
}

TEST(PModelBody, ContactQuantities) {
  PModelBody b;
  MakeBody(b, 4.0, {2, 2, 2}, {}, {});
  b.position = {1, 1, 1};
  const Vec3 p = b.position + Vec3{0, 0, 1};
  // The expected k is 1/m plus the turning share. For n along x the arm (0, 0, 1) gives 1/4 + 1/2
  // = 0.75; for n along z the arm is parallel to n and only 1/4 remains.
  const struct {
    Vec3 n;
    double k;
  } kCases[] = {{{1, 0, 0}, 0.75}, {{0, 0, 1}, 0.25}};
  for (const auto& c : kCases) {
    // Starting at -1 makes an output that was not written show up as a failure.
    double speed = -1, k = -1;
    b.NormalVelocityAndMass(p, c.n, &speed, &k);
    EXPECT_NEAR(k, c.k, 1e-15);
    EXPECT_EQ(speed, 0.0);
  }
  // Point velocity v + omega x r, and its tangential part.
  b.velocity = {1, 0, 0};
  b.SetAngularVelocity({0, 2, 0});
  double speed = 0, k = 0;
  Vec3 vt;
  b.NormalVelocityAndMass(p, {1, 0, 0}, &speed, &k, &vt);
  EXPECT_NEAR(speed, 3.0, 1e-15);  // 1 + (0, 2, 0) x (0, 0, 1) . x
  ExpectVec(vt, {}, 1e-15);

  // An impulse J at a point changes omega by W ((point - centre) x J).
  PModelBody r;
  MakeBody(r, 2.0, {1, 3, 5}, {0.4, -0.2, 0.9}, {0.1, 0.2, 0.3});
  r.position = {0.5, 0.2, -0.1};
  const Vec3 point{1.0, 0.7, 0.3}, J{2, -1, 3};
  const Vec3 w0 = r.angularVelocity, v0 = r.velocity;
  // The second argument runs from the point to the centre, the reverse of the arm in the formula
  // above; swapping it would flip the change of omega.
  r.ApplyImpulse(J, r.position - point);
  const Mat3 w = WorldInverse(r.orientation, {1, 3, 5});
  ExpectVec(r.angularVelocity - w0, Mat3::Rotate(w, Cross(point - r.position, J)), 1e-14);
  ExpectVec(r.velocity - v0, 0.5 * J, 1e-15);
}

}  // namespace
