/*
 * Checks the engine's placements, rigid matrices, quaternions, 3x3 eigen solver and power tables.
 * Results with a short closed form are compared with literals, while interpolation and
 * eigenvectors are compared with numbers printed by a Python script and read back through a string
 * stream. Script and C++ loop must therefore agree on the count and order of the values. Where a
 * function must leave part of its output alone, that part is first filled with an odd value that
 * would show a stray write.
 */
#include "engine/maths.h"

#include <cmath>
#include <sstream>

#include "tests/engine/engine_fixture.h"

using EngineMaths = EngineTest;

TEST_F(EngineMaths, PlacementAndTransformEdgeCases) {
  VornPlacement p;
  EXPECT_EQ(p.flags, 1u);
  p.SetOrientation(-1.0f, 7.0f, 0.0f);
  EXPECT_EQ(p.angles.x, -1.0f);  // sign kept
  // The period is the float nearest to 2 pi, widened to double, and the remainder is narrowed only
  // at the end, so exact comparison holds: 7 becomes about 0.7168.
  EXPECT_EQ(p.angles.y, static_cast<float>(std::fmod(7.0, 6.2831854820251465)));
  p.SetOrientation(-7.0f, 0, 0);
  EXPECT_NEAR(p.angles.x, -7.0 + 6.2831854820251465, 1e-6);  // one period off, still negative
  p.SetOrientation(static_cast<float>(M_PI / 2), 0, 0);
  EXPECT_NEAR(p.matrix.m[2][0], 0.0f, 1e-6);
  EXPECT_NEAR(p.matrix.m[2][1], -1.0f, 1e-6);  // forward points down
  EXPECT_NEAR(p.matrix.m[2][2], 0.0f, 1e-6);
  // The scale stays pending until ApplyScale multiplies it into the matrix. The z factor lands on
  // row 2, the forward row: -1 * 4 = -4.
  p.SetScale(2, 3, 4);
  EXPECT_TRUE(p.flags & VornPlacement::kScalePending);
  p.ApplyScale();
  EXPECT_FALSE(p.flags & VornPlacement::kScalePending);
  EXPECT_NEAR(p.matrix.m[2][1], -4.0f, 1e-6);

  VornTransform& t = Transform();
  // cross(a, b) gives b x a.
  VornVec3 out;
  t.Cross({1, 0, 0}, {0, 1, 0}, &out);
  EXPECT_EQ(out.z, -1.0f);
  t.Cross({1, 0, 0}, {0, 1, 0}, nullptr);  // no output: nothing written

  // Rigid inverse of a pure translation; the last column above m33 is left alone.
  VornMatrix m = VornMatrix::Identity();
  m.m[3][0] = 1;
  m.m[3][1] = 2;
  m.m[3][2] = 3;
  VornMatrix inv;
  inv.m[0][3] = inv.m[1][3] = inv.m[2][3] = 9.0f;
  t.InvertRigid(m, inv);
  EXPECT_EQ(inv.m[3][0], -1.0f);
  EXPECT_EQ(inv.m[3][1], -2.0f);
  EXPECT_EQ(inv.m[3][2], -3.0f);
  EXPECT_EQ(inv.m[3][3], 1.0f);
  EXPECT_EQ(inv.m[0][3], 9.0f);

  // A rotated and moved frame: inverse times original gives identity.
  VornPlacement q;
  q.SetOrientation(0.3f, -1.2f, 0.7f);
  q.SetPosition(5, -2, 8);
  // InvertRigid does not write the last column above m33, so qi starts as the identity; the 4x4
  // comparison below needs zeros there.
  VornMatrix qi = VornMatrix::Identity(), prod;
  t.InvertRigid(q.matrix, qi);
  t.Multiply(q.matrix, qi, prod);
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) EXPECT_NEAR(prod.m[i][j], i == j ? 1.0f : 0.0f, 1e-5) << i << j;
  VornVec3 pt;
  // Points are row vectors: (1, 0, 0) picks row 0 of the matrix and then adds the translation in
  // row 3, here 5 for x.
  t.TransformPoint({1, 0, 0}, pt, q.matrix);
  EXPECT_NEAR(pt.x, q.matrix.m[0][0] + 5, 1e-6);

  VornVec3 rgb;
  t.UnpackColour(0xFF8000, rgb);
  EXPECT_EQ(rgb.x, 1.0f);
  EXPECT_NEAR(rgb.y, 128.0f / 255.0f, 1e-7);
  EXPECT_EQ(rgb.z, 0.0f);
}

TEST_F(EngineMaths, QuaternionsAgainstAPythonTranscription) {
  const VornQuat q0{0.1f, 0.2f, 0.3f, 0.927362f};
  // q1 = -q0: the negation makes it q0 for every t.
  for (float tt : {0.0f, 0.3f, 1.0f}) {
    VornQuat out;
    // After the sign flip the cosine is 1, so the weights are linear: at t = 0.3, 0.7 * q0 + 0.3 *
    // q0 is q0 again.
    QuatSlerp(out, q0, {-q0.x, -q0.y, -q0.z, -q0.w}, tt);
    EXPECT_NEAR(out.x, q0.x, 1e-6);
    EXPECT_NEAR(out.w, q0.w, 1e-6);
  }
  // Cases on both sides of the 0.02 threshold and with c < 0, against Python.
  const struct {
    VornQuat a, b;
    float t;
  } kCases[] = {{{0, 0, 0, 1}, {0, 0.7071068f, 0, 0.7071068f}, 0.25f},
                {{0, 0, 0, 1}, {0.1f, 0, 0, 0.99498744f}, 0.5f},  // 1 - c = 0.005: linear weights
                {{0, 0, 0, 1}, {0.2f, 0, 0, 0.9797959f}, 0.5f},   // 1 - c = 0.0202: spherical
                {{0.5f, 0.5f, 0.5f, 0.5f}, {-0.5f, 0.5f, -0.5f, -0.5f}, 0.7f}};
  std::ostringstream py;
  py << "import math\n"
        "def slerp(a, b, t):\n"
        "    c = sum(x * y for x, y in zip(a, b))\n"
        "    if c < 0: c, b = -c, [-x for x in b]\n"
        "    k0, k1 = 1 - t, t\n"
        "    if 1 - c > 0.02:\n"
        "        th = math.acos(c); k0 = math.sin((1 - t) * th) / math.sin(th); k1 = math.sin(t * th) / math.sin(th)\n"
        "    return [k0 * x + k1 * y for x, y in zip(a, b)]\n";
  // Nine significant digits carry a float through text without loss; the stream's default of six
  // would feed Python slightly different inputs.
  py.precision(9);
  for (const auto& c : kCases)
    py << "print(*slerp([" << c.a.x << "," << c.a.y << "," << c.a.z << "," << c.a.w << "],[" << c.b.x << "," << c.b.y
       << "," << c.b.z << "," << c.b.w << "]," << c.t << "))\n";
  std::string printed;
  ASSERT_EQ(Python(py.str(), &printed), 0);
  std::istringstream in(printed);
  // Python printed one line of four numbers per case, so this loop must visit kCases in the same
  // order as the one that built the script.
  for (const auto& c : kCases) {
    VornQuat out;
    QuatSlerp(out, c.a, c.b, c.t);
    double e[4];
    in >> e[0] >> e[1] >> e[2] >> e[3];
    EXPECT_NEAR(out.x, e[0], 2e-5);
    EXPECT_NEAR(out.y, e[1], 2e-5);
    EXPECT_NEAR(out.z, e[2], 2e-5);
    EXPECT_NEAR(out.w, e[3], 2e-5);
  }

  VornMatrix m;
  m.m[3][3] = 5.0f;
  QuatToMatrix({0, 0, 0.7071068f, 0.7071068f}, m);  // 90 degrees about z
  // This entry is 2 * (x * y - w * z) = 2 * (0 - 0.5) = -1.
  EXPECT_NEAR(m.m[0][1], -1.0f, 1e-6);
  EXPECT_NEAR(m.m[1][0], 1.0f, 1e-6);
  EXPECT_EQ(m.m[3][3], 5.0f);  // only the upper 3x3 is written
}

TEST_F(EngineMaths, JacobiAgainstNumpy) {
  double diag[3][3] = {{3, 0, 0}, {0, -1, 0}, {0, 0, 2}}, values[3], vectors[3][3];
  // A diagonal matrix needs no rotation, so the values keep their diagonal order and exact
  // comparison is possible.
  JacobiEigen3(diag, values, vectors);
  EXPECT_EQ(values[0], 3);
  EXPECT_EQ(values[1], -1);
  EXPECT_EQ(values[2], 2);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) EXPECT_EQ(vectors[i][j], i == j ? 1.0 : 0.0);

  // The fixed seed repeats the same matrices on each run. Adding the transpose makes them
  // symmetric, as eigh requires. Each line holds 9 + 3 + 9 numbers, and the 25 rounds must match
  // the loop below.
  const std::string script = R"PY(
import numpy as np
rng = np.random.default_rng(20)
for _ in range(25):
    a = rng.normal(size=(3, 3)) * rng.choice([0.01, 1.0, 100.0])
    a = a + a.T
    w, v = np.linalg.eigh(a)
    print(*a.flatten(), *w, *v.T.flatten())
)PY";
  std::string printed;
  ASSERT_EQ(Python(script, &printed), 0);
  std::istringstream in(printed);
  for (int n = 0; n < 25; ++n) {
    SCOPED_TRACE(n);
    double a[3][3], w[3], v[3][3];
    for (auto& row : a)
      for (double& x : row) in >> x;
    for (double& x : w) in >> x;
    for (auto& row : v)
      for (double& x : row) in >> x;  // row k: eigenvector of w[k]
    // Entries range over several orders of magnitude, so the tolerance for the values grows with
    // the sum of their absolute values.
    const double scale = std::fabs(w[0]) + std::fabs(w[1]) + std::fabs(w[2]);
    double got[3], vec[3][3];
    JacobiEigen3(a, got, vec);
    // Values are unsorted: pair them as a set; vectors match up to sign.
    bool used[3] = {};
    // Each reference value takes the nearest result not yet used; without the used marks, two
    // close values could both claim the same one.
    for (int k = 0; k < 3; ++k) {
      int best = -1;
      for (int j = 0; j < 3; ++j)
        if (!used[j] && (best < 0 || std::fabs(got[j] - w[k]) < std::fabs(got[best] - w[k]))) best = j;
      used[best] = true;
      EXPECT_NEAR(got[best], w[k], 1e-9 * scale);
      double dot = 0;
      // Our vectors are columns and numpy's were printed as rows. Two unit vectors along one line
      // give a dot product of 1 or -1.
      for (int i = 0; i < 3; ++i) dot += vec[i][best] * v[k][i];
      EXPECT_NEAR(std::fabs(dot), 1.0, 1e-7);
    }
  }
}

TEST_F(EngineMaths, PowerTable) {
  for (float e : {0.5f, 1.0f, 8.0f, 64.0f}) {
    SCOPED_TRACE(e);
    PowerTable t(1024, e);
    EXPECT_EQ(t.Lookup(1.0f), 255.0f);
    EXPECT_EQ(t.Lookup(0.0f), 0.0f);
    EXPECT_NEAR(t.Lookup(0.5f), 255.0f * std::pow(0.5f, e), 1e-3);
    // An index past the end repeats the last value, so its delta is 0.
    EXPECT_EQ(t.Value(t.Count() + 1), t.Value(t.Count()));
    EXPECT_EQ(t.Delta(t.Count() + 1), 0.0f);
    EXPECT_FLOAT_EQ(t.Delta(10), t.Value(10) - t.Value(9));
  }
  PowerTable t(1024, 2.0f);
  // Fill replaces the exponent 2 contents in place: 0.5 cubed is 0.125, giving 31.875.
  t.Fill(3.0f);
  EXPECT_NEAR(t.Lookup(0.5f), 255.0f * 0.125f, 1e-3);
  EXPECT_NEAR(Transform().Power(2.0f, 10.0f), 1024.0f, 1e-2);
}
