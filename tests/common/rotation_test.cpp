// Reference values were computed once with scipy.spatial.transform (Debian's
// python3-scipy 1.10): a matrix M = Ry(y) Rx(x) Rz(z) for column vectors is
// Rotation.from_euler('YXZ', [y, x, z]); scipy's quaternions are (x, y, z, w) and
// were reordered to (w, x, y, z). Solver references from numpy.linalg.solve.
#include "common/rotation.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

constexpr float kTol = 2e-6f;
constexpr float kPi = 3.14159265358979f;

// The length of want decides how many elements are compared, so got must hold at least that many.
void ExpectNear(const float* got, std::initializer_list<float> want, float tol = kTol) {
  int i = 0;
  for (float w : want) {
    EXPECT_NEAR(got[i], w, tol) << "element " << i;
    ++i;
  }
}

// Quaternions q and -q are the same rotation.
void ExpectSameRotation(const float q[4], std::initializer_list<float> want) {
  const float* w = want.begin();
  // A negative dot product means q came out as the opposite of the wanted quaternion, so all four
  // parts are flipped before comparing.
  const float sign = (q[0] * w[0] + q[1] * w[1] + q[2] * w[2] + q[3] * w[3]) < 0 ? -1.0f : 1.0f;
  const float signed_q[4] = {sign * q[0], sign * q[1], sign * q[2], sign * q[3]};
  ExpectNear(signed_q, want);
}

}  // namespace

TEST(Rotation, EulerMatrixQuaternionAgainstScipy) {
  // Angles are stored as x, y, z. Matrices are row by row, so m[5] is -sin(x), here -sin(0.3) =
  // -0.2955.
  const float angles[3] = {0.3f, -1.2f, 2.5f};
  float m[9], q[4], back[3], v[3];
  EulerToMatrix(angles, m);
  ExpectNear(m, {-0.455141604f, 0.00380307772f, -0.890410948f, 0.571742277f, -0.765361729f, -0.295520207f,
                 -0.682610349f, -0.643589124f, 0.346173585f});
  EulerToQuaternion(angles, q);
  ExpectSameRotation(q, {0.177250001f, -0.490929358f, -0.293089701f, 0.801042589f});
  MatrixToQuaternion(m, q);
  ExpectSameRotation(q, {0.177250001f, -0.490929358f, -0.293089701f, 0.801042589f});
  MatrixToEuler(m, back);
  ExpectNear(back, {0.3f, -1.2f, 2.5f}, 1e-5f);
  QuaternionToEuler(q, back);
  ExpectNear(back, {0.3f, -1.2f, 2.5f}, 1e-5f);
  // The vector points along the axis and its length is the angle in radians: here about 2.785,
  // which is twice the arc cosine of 0.17725.
  QuaternionToAxisAngle(q, v);
  if (q[0] < 0) for (float& c : v) c = -c;  // -q gives the long way round; scipy's is the short one
  ExpectNear(v, {-1.3893402f, -0.82944989f, 2.26696703f}, 1e-5f);
  // No turn means no axis, so the result must be the zero vector and not a division by a zero
  // sine.
  const float identity[4] = {1, 0, 0, 0};
  QuaternionToAxisAngle(identity, v);
  ExpectNear(v, {0, 0, 0});
}

TEST(Rotation, RoundTripsOverTheRange) {
  // x stops at 1.5, short of a quarter turn (1.5708), and y and z stay within half a turn. Inside
  // these limits an orientation has one set of angles, so the angles that come back can be
  // compared directly.
  for (float x = -1.5f; x <= 1.5f; x += 0.25f)
    for (float y = -3.0f; y <= 3.1f; y += 0.5f)
      for (float z = -3.0f; z <= 3.1f; z += 0.75f) {
        SCOPED_TRACE(testing::Message() << x << " " << y << " " << z);
        const float a[3] = {x, y, z};
        float m[9], back[3], q[4], m2[9];
        EulerToMatrix(a, m);
        MatrixToEuler(m, back);
        // At x = 1.5 the elements that carry y and z are scaled by cos(1.5), about 0.07, so
        // rounding weighs more and the tolerance is wider.
        ExpectNear(back, {x, y, z}, 2e-4f);
        MatrixToQuaternion(m, q);
        QuaternionToMatrix(q, m2);
        // Comparing matrices avoids the sign question, since q and -q give the same matrix.
        for (int i = 0; i < 9; ++i) EXPECT_NEAR(m2[i], m[i], 2e-5f);
      }
}

TEST(Rotation, GimbalLockPutsTheHeadingIntoY) {
  for (float sign : {1.0f, -1.0f}) {
    SCOPED_TRACE(sign);
    const float a[3] = {sign * kPi / 2, 0.4f, 0.3f};
    float m[9], back[3];
    EulerToMatrix(a, m);
    // The float nearest to a quarter turn is not exact, so the element is set to a full 1 or -1 to
    // be sure of landing on the pole.
    m[5] = -sign;  // exactly
    MatrixToEuler(m, back);
    EXPECT_EQ(back[2], 0.0f);
    EXPECT_NEAR(back[0], sign * kPi / 2, 1e-6f);
    // The same orientation: the heading absorbs the roll (y - z for +, y + z for -).
    EXPECT_NEAR(back[1], sign > 0 ? 0.1f : 0.7f, 1e-5f);
  }
  // A hair past 1 still gives a number.
  float m[9] = {1, 0, 0, 0, 0, 1.0000001f, 0, -1, 0}, back[3];
  MatrixToEuler(m, back);
  // The arc sine of a value beyond 1 is not a number, and rounding can push a matrix element that
  // far.
  EXPECT_FALSE(std::isnan(back[0]));
  // ... and takes the pole's branch: no roll, the heading from the first column.
  for (float sign : {1.0f, -1.0f}) {
    SCOPED_TRACE(sign);
    const float a[3] = {sign * kPi / 2, 0.4f, 0.3f};
    float p[9];
    EulerToMatrix(a, p);
    p[5] = -sign * 1.0000001f;
    MatrixToEuler(p, back);
    EXPECT_EQ(back[2], 0.0f);
    EXPECT_FLOAT_EQ(back[0], sign * kPi / 2);
    // At the pole the first column holds only the combined heading. For x = +90 degrees p[0] is
    // cos(y - z) and p[6] is -sin(y - z), so the arc tangent gives 0.4 - 0.3 = 0.1; for -90
    // degrees it gives 0.7.
    EXPECT_FLOAT_EQ(back[1], std::atan2(-p[6], p[0]));
  }
}

// One case for each axis, so that each diagonal element is the largest once. Close to a half turn
// w is nearly zero, and dividing by it would magnify rounding errors.
TEST(Rotation, NearHalfTurnsConvertBothWays) {
  const struct {
    const char* name;
    float angles[3];
    std::initializer_list<float> m;
    std::initializer_list<float> q;
  } cases[] = {
      {"170 about X", {170 * kPi / 180, 0, 0},
       {1, 0, 0, 0, -0.984807753f, -0.173648178f, 0, 0.173648178f, -0.984807753f},
       {0.0871557427f, 0.996194698f, 0, 0}},
      {"170 about Y", {0, 170 * kPi / 180, 0},
       {-0.984807753f, 0, 0.173648178f, 0, 1, 0, -0.173648178f, 0, -0.984807753f},
       {0.0871557427f, 0, 0.996194698f, 0}},
      {"170 about Z", {0, 0, 170 * kPi / 180},
       {-0.984807753f, -0.173648178f, 0, 0.173648178f, -0.984807753f, 0, 0, 0, 1},
       {0.0871557427f, 0, 0, 0.996194698f}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    float m[9], q[4], m2[9];
    EulerToMatrix(c.angles, m);
    ExpectNear(m, c.m);
    // The sum equals 4w². With w = cos(85 degrees) = 0.0872 it is about 0.030, under the 0.0625
    // asserted here.
    EXPECT_LT(m[0] + m[4] + m[8] + 1, 0.0625f);  // the branch by the largest diagonal element
    MatrixToQuaternion(m, q);
    ExpectSameRotation(q, c.q);
    QuaternionToMatrix(q, m2);
    ExpectNear(m2, c.m);
  }
}

TEST(Rotation, Slerp) {
  const float q1[4] = {0.972960339f, 0.0289291519f, 0.107600839f, -0.202319899f};
  const float q2[4] = {0.639092142f, 0.174147975f, 0.623285309f, 0.415631015f};
  float out[4];
  QuaternionSlerp(out, q1, q2, 0.3f);
  ExpectNear(out, {0.952186096f, 0.0813724598f, 0.29429916f, -0.0104003043f}, 1e-5f);
  // q and -q: the shorter arc gives q back for every t.
  const float neg[4] = {-q1[0], -q1[1], -q1[2], -q1[3]};
  for (float t : {0.0f, 0.25f, 0.5f, 1.0f}) {
    SCOPED_TRACE(t);
    QuaternionSlerp(out, q1, neg, t);
    ExpectNear(out, {q1[0], q1[1], q1[2], q1[3]});
  }
  // 0.01 rad apart: plain linear weights (the result is not normalized).
  const float a[4] = {1, 0, 0, 0};
  // Quaternions hold half the angle, so 0.005 here stands for a turn of 0.01 about X.
  const float b[4] = {std::cos(0.005f), std::sin(0.005f), 0, 0};
  QuaternionSlerp(out, a, b, 0.5f);
  // The tolerance is tight enough to tell the two methods apart: linear weights give w =
  // 0.99999375, while a true arc would give 0.999996875.
  ExpectNear(out, {(1 + b[0]) / 2, b[1] / 2, 0, 0}, 1e-7f);
}

TEST(Rotation, RotationsOfAMatrix) {
  const float m0[9] = {0.882707153f, 0.00715924635f, 0.469868947f, 0.097843395f, 0.975170327f,
                       -0.198669331f, -0.459624577f, 0.221340412f, 0.860089338f};
  float m[9], angles[3], check[3];
  // The rotate functions change m in place, so each case has to start again from m0.
  auto reset = [&] { std::copy(m0, m0 + 9, m); };
  reset();
  const float v[3] = {0.3f, -0.4f, 1.1f};
  RotateMatrixAboutAxis(m, v, angles);
  ExpectNear(m, {0.567826435f, -0.777457805f, 0.270430215f, 0.726456176f, 0.318818335f, -0.608782632f,
                 0.387084698f, 0.542138572f, 0.745822503f}, 1e-5f);
  // The angles handed back must describe the matrix after the turn, so they are compared with a
  // fresh conversion of m.
  MatrixToEuler(m, check);
  ExpectNear(angles, {check[0], check[1], check[2]});
  reset();
  RotateMatrixX(m, 0.7f, angles);
  // The first column stays as it was in m0, so the turn is about the matrix's own X axis (the
  // rotation multiplies from the right). In the Y and Z cases below, the second and third columns
  // stay in the same way.
  ExpectNear(m, {0.882707153f, 0.30817358f, 0.35476348f, 0.097843395f, 0.617865109f, -0.780172658f,
                 -0.459624577f, 0.723375249f, 0.515241202f}, 1e-6f);
  reset();
  RotateMatrixY(m, 0.7f, angles);
  ExpectNear(m, {0.372433783f, 0.00715924635f, 0.928031154f, 0.202821053f, 0.975170327f, -0.0889182399f,
                 -0.905625031f, 0.221340412f, 0.361734328f}, 1e-6f);
  reset();
  RotateMatrixZ(m, 0.7f, angles);
  ExpectNear(m, {0.679743783f, -0.563179867f, 0.469868947f, 0.703056729f, 0.68281896f, -0.198669331f,
                 -0.208948859f, 0.465388767f, 0.860089338f}, 1e-6f);
  // A zero axis leaves the matrix and still gives its angles.
  reset();
  const float zero[3] = {0, 0, 0};
  RotateMatrixAboutAxis(m, zero, angles);
  ExpectNear(m, {m0[0], m0[1], m0[2], m0[3], m0[4], m0[5], m0[6], m0[7], m0[8]});
  MatrixToEuler(m0, check);
  ExpectNear(angles, {check[0], check[1], check[2]});
  MatrixFromAnglesYZ(0.4f, -0.8f, m);
  // The same matrix as Euler angles (0, 0.4, -0.8): m[2] is sin(0.4), m[3] is sin(-0.8), and m[5]
  // is zero because there is no turn about X.
  ExpectNear(m, {0.641709374f, 0.660728714f, 0.389418342f, -0.717356091f, 0.696706709f, 0, -0.271310372f,
                 -0.27935162f, 0.921060994f});
}

TEST(Rotation, AxesAndDirections) {
  const float a[3] = {0.3f, -1.2f, 2.5f};
  float fwd[3], up[3], side[3], m[9];
  // Axes passed as null are skipped, so the two calls together cover all three outputs. Forward is
  // the negated third column, up the second, and side the negated first.
  EXPECT_TRUE(EulerToAxes(a, fwd, up, nullptr));
  EXPECT_TRUE(EulerToAxes(a, nullptr, nullptr, side));
  EulerToMatrix(a, m);
  ExpectNear(fwd, {-m[2], -m[5], -m[8]});
  ExpectNear(up, {m[1], m[4], m[7]});
  ExpectNear(side, {-m[0], -m[3], -m[6]});

  // The frame's up axis is the up vector and its -Z points along the direction.
  const float d[3] = {2, 0, -2};
  const float u[3] = {0, 3, 0};
  float angles[3];
  ASSERT_TRUE(DirectionToEuler(d, u, angles));
  EulerToMatrix(angles, m);
  const float s = 1 / std::sqrt(2.0f);
  const float frame_up[3] = {m[1], m[4], m[7]};
  const float frame_fwd[3] = {-m[2], -m[5], -m[8]};
  ExpectNear(frame_up, {0, 1, 0});
  ExpectNear(frame_fwd, {s, 0, -s});

  // Parallel or zero vectors leave the sideways axis undefined, so no frame can be built and the
  // call returns false.
  const struct {
    const char* name;
    float d[3];
    float u[3];
  } refused[] = {{"along up", {0, 5, 0}, {0, 1, 0}},
                 {"against up", {0, -0.5f, 0}, {0, 2, 0}},
                 {"zero direction", {0, 0, 0}, {0, 1, 0}},
                 {"zero up", {1, 0, 0}, {0, 0, 0}}};
  for (const auto& c : refused) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(DirectionToEuler(c.d, c.u, angles));
  }
  EXPECT_FALSE(DirectionToEuler(d, u, nullptr));
}

TEST(Rotation, SolveLinearSystem) {
  // A zero first pivot with a non-zero element below: rows are swapped.
  double r[4][5] = {{0, 2, 1, -1, 1}, {3, 1, 0, 2, 2}, {1, -1, 4, 0, 3}, {2, 0, 1, 5, 4}};
  // Each row holds four coefficients and then the right-hand side, and the solution replaces that
  // last column. Reading it through rows stays correct even if a swap exchanges pointers.
  double* rows[4] = {r[0], r[1], r[2], r[3]};
  ASSERT_EQ(SolveLinearSystem(rows, 4), 0);
  // Put into the first equation: 2 * 0.3846 + 0.8077 - 0.5769 = 1.
  const double want[4] = {0.153846154, 0.384615385, 0.807692308, 0.576923077};
  for (int i = 0; i < 4; ++i) EXPECT_NEAR(rows[i][4], want[i], 1e-9);

  double s[3][4] = {{1, 0, 2, 1}, {2, 0, 1, 1}, {3, 0, 5, 1}};  // column of zeros
  double* srows[3] = {s[0], s[1], s[2]};
  // The second unknown appears in no equation, so no row swap can supply a pivot and the system
  // has no unique solution.
  EXPECT_EQ(SolveLinearSystem(srows, 3), -1);
  EXPECT_EQ(SolveLinearSystem(nullptr, 2), -1);
}

TEST(Rotation, FpuPrecisionCallsChangeNothingButTheirField) {
  const int32_t old = SetFpuPrecision(kFpuPrecision53);
  EXPECT_EQ(old, kFpuPrecision53);
  // Each call returns the setting it replaces, so this one reports the 53 set above.
  EXPECT_EQ(SetFpuPrecision(kFpuPrecision24), kFpuPrecision53);
  const volatile float third = 1.0f / 3.0f;
  const volatile double dthird = 1.0 / 3.0;
  // Widened to double, the float third is about 0.33333334, which differs from the double from the
  // eighth decimal on.
  EXPECT_NE(static_cast<double>(third), dthird);  // float stays float, double stays double
  RestoreFpuPrecision(old);
  // Setting a value is also how the current one is read: getting 53 back shows that the restore
  // undid the change to 24.
  EXPECT_EQ(SetFpuPrecision(kFpuPrecision53), kFpuPrecision53);
}
