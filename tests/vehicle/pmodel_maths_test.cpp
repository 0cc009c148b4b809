// The double maths against scipy.spatial.transform (Debian's python3-scipy): a
// matrix Ry(y) Rx(x) Rz(z) for column vectors is Rotation.from_euler('YXZ', [y, x, z]).
#include <cmath>
#include <sstream>

#include "common/rotation.h"
#include "tests/vehicle/pmodel_fixture.h"
#include "vehicle/pmodel_maths.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

// The fixture is needed here for its Python runner and its folder, not for a car model.
class PModelMaths : public pmtest::PModelFixture {};

// Reads nine numbers row by row, the order in which numpy's flatten writes them. At the end of the
// text the stream turns false, which the loops below test.
Mat3 ReadMat(std::istream& in) {
  Mat3 m;
  for (double& v : m.m) in >> v;
  return m;
}
Vec3 ReadVec(std::istream& in) {
  Vec3 v;
  in >> v.x >> v.y >> v.z;
  return v;
}
void ExpectMat(const Mat3& got, const Mat3& want, double tol) {
  for (int i = 0; i < 9; ++i) EXPECT_NEAR(got.m[i], want.m[i], tol) << "element " << i;
}
void ExpectVec(const Vec3& got, const Vec3& want, double tol) {
  EXPECT_NEAR(got.x, want.x, tol);
  EXPECT_NEAR(got.y, want.y, tol);
  EXPECT_NEAR(got.z, want.z, tol);
}

TEST_F(PModelMaths, EulerMatricesAgainstScipyAndTheFloatFunctions) {
  // The x values include both poles, where the matrix is still well defined although the angles
  // are not. Each repr prints enough digits to read back the same double.
  const std::string script = R"PY(
import numpy as np
from scipy.spatial.transform import Rotation
for x in [-np.pi / 2, -1.2, -0.3, 0.0, 0.7, np.pi / 2]:
    for y in [-3.0, -1.1, 0.0, 0.4, 2.9]:
        for z in [-2.5, 0.0, 0.6, 3.1]:
            m = Rotation.from_euler('YXZ', [y, x, z]).as_matrix()
            print(repr(x), repr(y), repr(z), *[repr(v) for v in m.flatten()])
)PY";
  std::string out;
  ASSERT_EQ(Python(script, &out), 0) << out;
  std::istringstream in(out);
  int cases = 0;
  // The next triple is read before the stream is tested, so the failed read after the last case
  // ends the loop without running a false case.
  for (Vec3 e = ReadVec(in); in; e = ReadVec(in)) {
    const Mat3 want = ReadMat(in);
    SCOPED_TRACE(testing::Message() << e.x << " " << e.y << " " << e.z);
    const Mat3 m = Mat3::FromEuler(e);
    ExpectMat(m, want, 1e-14);
    const float fe[3] = {float(e.x), float(e.y), float(e.z)};
    float fm[9];
    EulerToMatrix(fe, fm);
    // The float version can only agree to a few float roundings, hence 2e-6 where the double one
    // is held to 1e-14.
    for (int i = 0; i < 9; ++i) EXPECT_NEAR(fm[i], m.m[i], 2e-6);
    // The way back is compared only off the poles, where x alone does not fix how the turn splits
    // between y and z.
    if (std::fabs(e.x) < kPi / 2) ExpectVec(Mat3::ToEuler(m), e, 1e-12);
    ++cases;
  }
  // 6 * 5 * 4 angle combinations. Without the count, a script that printed nothing would pass.
  EXPECT_EQ(cases, 120);
}

TEST_F(PModelMaths, ToEulerAtThePole) {
  // Exactly at the pole the heading all goes into y.
  const Mat3 m = Mat3::FromEuler({-kPi / 2, 0.3, 0.4});
  // Element 5 is -sin(x). It must be exactly 1 here, or the test would not reach the pole it is
  // about.
  ASSERT_EQ(m.m[5], 1.0);
  const Vec3 back = Mat3::ToEuler(m);
  // At x = -pi/2 turns about y and z act about the same axis and add up: 0.3 + 0.4 = 0.7.
  ExpectVec(back, {-kPi / 2, 0.7, 0.0}, 1e-12);
  EXPECT_EQ(back.z, 0.0);
  ExpectMat(Mat3::FromEuler(back), m, 1e-12);
  // A matrix turned many times can read a hair beyond 1: asin of it was NaN.
  for (double sign : {1.0, -1.0}) {
    Mat3 beyond = Mat3::FromEuler({-sign * kPi / 2, 0.5, 0.0});
    // 1 + 2^-52 is the next double above 1, the smallest overshoot that can occur.
    beyond.m[5] = sign * (1.0 + std::ldexp(1.0, -52));
    const Vec3 e = Mat3::ToEuler(beyond);
    EXPECT_TRUE(e.IsFinite());
    EXPECT_EQ(e.x, -sign * kPi / 2);
    EXPECT_EQ(e.z, 0.0);
    EXPECT_NEAR(e.y, 0.5, 1e-12);
  }
}

TEST_F(PModelMaths, RotationsAgainstScipy) {
  // The fixed seed gives the same 20 cases on each run. Vector lengths are scaled by 0.001, 0.5 or
  // 3, so tiny and large turns both occur.
  const std::string script = R"PY(
import numpy as np
from scipy.spatial.transform import Rotation
rng = np.random.default_rng(33)
for _ in range(20):
    m = Rotation.random(random_state=rng).as_matrix()
    v = rng.normal(size=3) * rng.choice([1e-3, 0.5, 3.0])
    th = rng.uniform(-3, 3)
    world = (Rotation.from_rotvec(v) * Rotation.from_matrix(m)).as_matrix()
    local = (Rotation.from_matrix(m) * Rotation.from_rotvec(v)).as_matrix()
    aboutx = (Rotation.from_matrix(m) * Rotation.from_rotvec([th, 0, 0])).as_matrix()
    print(*map(repr, m.flatten()), *map(repr, v), repr(th), *map(repr, world.flatten()),
          *map(repr, local.flatten()), *map(repr, aboutx.flatten()))
)PY";
  std::string out;
  ASSERT_EQ(Python(script, &out), 0) << out;
  std::istringstream in(out);
  int cases = 0;
  for (Mat3 m = ReadMat(in); in; m = ReadMat(in)) {
    const Vec3 v = ReadVec(in);
    double theta;
    in >> theta;
    const Mat3 world = ReadMat(in), local = ReadMat(in), aboutx = ReadMat(in);
    SCOPED_TRACE(cases);
    Mat3 a = m;
    // Turning by a world vector multiplies from the left, turning by a local one from the right;
    // the script's world and local products differ in just that order.
    Mat3::RotateByVector(a, v);
    ExpectMat(a, world, 1e-13);
    Mat3 b = m;
    Vec3 angles;
    Mat3::RotateLocal(b, v, &angles);
    ExpectMat(b, local, 1e-13);
    // The returned angles are checked through the matrix they build, since different angle triples
    // can stand for the same matrix.
    ExpectMat(Mat3::FromEuler(angles), b, 1e-12);
    Mat3 c = m;
    Mat3::RotateAboutLocalX(c, theta, &angles);
    ExpectMat(c, aboutx, 1e-13);
    ExpectMat(Mat3::FromEuler(angles), c, 1e-12);
    ++cases;
  }
  EXPECT_EQ(cases, 20);
  // A zero vector leaves the matrix bit for bit.
  const Mat3 m = Mat3::FromEuler({0.1, 0.2, 0.3});
  Mat3 a = m, b = m;
  // A zero vector has no axis to normalise, so it must be handled without dividing by its length.
  Mat3::RotateByVector(a, {});
  Mat3::RotateLocal(b, {});
  for (int i = 0; i < 9; ++i) {
    EXPECT_EQ(a.m[i], m.m[i]);
    EXPECT_EQ(b.m[i], m.m[i]);
  }
}

// The result is checked by what it does: turning p by e must give q. One script makes the pairs,
// the code under test adds e, and a second script applies it.
TEST_F(PModelMaths, RotationVectorBetweenAgainstScipy) {
  const std::string script = R"PY(
import numpy as np
rng = np.random.default_rng(7)
for _ in range(20):
    p = rng.normal(size=3); p /= np.linalg.norm(p)
    q = rng.normal(size=3); q /= np.linalg.norm(q)
    print(*map(repr, p), *map(repr, q))
)PY";
  std::string out;
  ASSERT_EQ(Python(script, &out), 0) << out;
  std::istringstream in(out);
  std::ostringstream pairs;
  // 17 digits bring a double back unchanged; the stream's default of 6 would swamp the 1e-14
  // limit.
  pairs.precision(17);
  for (Vec3 p = ReadVec(in); in; p = ReadVec(in)) {
    const Vec3 q = ReadVec(in);
    const Vec3 e = RotationVectorBetween(p, q);
    pairs << p.x << " " << p.y << " " << p.z << " " << q.x << " " << q.y << " " << q.z << " " << e.x << " " << e.y
          << " " << e.z << "\n";
  }
  // Nearly opposite unit vectors whose dot product rounds below -1.
  const Vec3 p{-0.16504830023016356, -0.7134327684259487, 0.6810086222120985};
  const Vec3 q{0.16504829917252614, 0.7134327686928749, -0.6810086221887909};
  // Makes sure this pair really has a product below -1, where acos would return NaN.
  ASSERT_LT(Dot(p, q), -1.0);
  const Vec3 e = RotationVectorBetween(p, q);
  EXPECT_TRUE(e.IsFinite());
  EXPECT_NEAR(e.Length(), kPi, 1e-15);  // its axis is rounding noise: no direction to check
  swtest::WriteFile(Path("pairs.txt"), pairs.str());
  const std::string check = R"PY(
import numpy as np
from scipy.spatial.transform import Rotation
worst = 0.0
for line in open('pairs.txt'):
    v = np.array([float(t) for t in line.split()])
    p, q, e = v[0:3], v[3:6], v[6:9]
    worst = max(worst, np.linalg.norm(Rotation.from_rotvec(e).apply(p) - q))
print(repr(worst))
)PY";
  out.clear();
  ASSERT_EQ(Python(check, &out), 0) << out;
  EXPECT_LT(std::stod(out), 1e-14) << out;
  EXPECT_EQ(RotationVectorBetween(p, p), Vec3{});
}

TEST_F(PModelMaths, HingeFramesAndPlaneNormals) {
  const struct {
    Vec3 axis, u;
  } kCases[] = {
      {{1, 1, 0}, {0, 0, 1}},   // x of the unit axis 0.707: reference (0, 1, 0)
      {{1, 2, 0}, {0, 0, -1}},  // x 0.447: reference (1, 0, 0)
  };
  for (const auto& c : kCases) {
    Vec3 a, u, v;
    // The expected u is the axis crossed with the reference, normalised. For (1, 1, 0) and (0, 1,
    // 0) that is (0, 0, 1); for (1, 2, 0) and (1, 0, 0) it is (0, 0, -1).
    MakeHingeFrame(c.axis, &a, &u, &v);
    ExpectVec(u, c.u, 1e-15);
    EXPECT_NEAR(a.Length(), 1.0, 1e-15);
    EXPECT_NEAR(Dot(a, u), 0.0, 1e-15);
    EXPECT_NEAR(Dot(a, v), 0.0, 1e-15);
    EXPECT_NEAR(Dot(u, v), 0.0, 1e-15);
    ExpectVec(Cross(u, v), a, 1e-15);  // (u, v, a) right-handed
  }
  Vec3 n;
  // Three points on a line span no plane: the call returns -1 and still sets the normal, to
  // straight up.
  EXPECT_EQ(PlaneNormal({0, 0, 0}, {1, 1, 1}, {2, 2, 2}, &n), -1);
  EXPECT_EQ(n, (Vec3{0, 1, 0}));
  // (0, 0, 2) x (2, 0, 0) = (0, 4, 0), so the normal points up. Swapping the last two points, as
  // below, turns it over.
  EXPECT_EQ(PlaneNormal({0, 0, 0}, {0, 0, 2}, {2, 0, 0}, &n), 0);
  EXPECT_EQ(n, (Vec3{0, 1, 0}));
  EXPECT_EQ(PlaneNormal({0, 0, 0}, {2, 0, 0}, {0, 0, 2}, &n), 0);
  EXPECT_EQ(n, (Vec3{0, -1, 0}));
}

}  // namespace
