/*
 * Turns rotations between their three forms (Euler angles, matrices and rotation vectors) and
 * builds unit frames and normals from directions. RotateByVector and RotateLocal share one
 * Rodrigues matrix and differ only in the side they multiply on, and the functions that offer
 * angles read them back through ToEuler from the matrix already turned. Nothing here keeps state,
 * and no function renormalises a matrix, so rounding builds up over many turns.
 */
#include "vehicle/pmodel_maths.h"

namespace {

// Rotation by |v| about v / |v| (Rodrigues); false for v = 0.
bool AxisAngleMatrix(const Vec3& v, Mat3* r) {
  const double angle = v.Length();
  if (angle == 0.0) return false;
  const Vec3 k = (1.0 / angle) * v;
  const double c = std::cos(angle), s = std::sin(angle), t = 1.0 - c;
  r->m[0] = c + t * k.x * k.x;
  r->m[1] = t * k.x * k.y - s * k.z;
  r->m[2] = t * k.x * k.z + s * k.y;
  r->m[3] = t * k.y * k.x + s * k.z;
  r->m[4] = c + t * k.y * k.y;
  r->m[5] = t * k.y * k.z - s * k.x;
  r->m[6] = t * k.z * k.x - s * k.y;
  r->m[7] = t * k.z * k.y + s * k.x;
  r->m[8] = c + t * k.z * k.z;
  return true;
}

Vec3 Unit(const Vec3& v) { return (1.0 / v.Length()) * v; }

}  // namespace

Mat3 Mat3::FromEuler(const Vec3& e) {
  const double sx = std::sin(e.x), cx = std::cos(e.x);
  const double sy = std::sin(e.y), cy = std::cos(e.y);
  const double sz = std::sin(e.z), cz = std::cos(e.z);
  Mat3 r;
  r.m[0] = sy * sx * sz + cz * cy;
  r.m[1] = sy * sx * cz - sz * cy;
  r.m[2] = sy * cx;
  r.m[3] = sz * cx;
  r.m[4] = cz * cx;
  r.m[5] = -sx;
  r.m[6] = sz * cy * sx - cz * sy;
  r.m[7] = cz * cy * sx + sz * sy;
  r.m[8] = cy * cx;
  return r;
}

Vec3 Mat3::ToEuler(const Mat3& a) {
  // A matrix that has been turned many times can read 1 + 2^-52 here: asin must
  // not see it, and it is the pole all the same.
  const double m12 = a.m[5];
  const double clamped = m12 > 1.0 ? 1.0 : (m12 < -1.0 ? -1.0 : m12);
  Vec3 e;
  e.x = -std::asin(clamped);
  // At the pole y and z turn about the same line, so only their combination can be recovered. With
  // x = 90 degrees, y = 50 and z = 20 come back as y = 30 and z = 0, which gives the same matrix.
  if (std::fabs(m12) >= 1.0) {
    e.z = 0.0;
    e.y = std::atan2(-a.m[6], a.m[0]);
  } else {
    e.y = std::atan2(a.m[2], a.m[8]);
    e.z = std::atan2(a.m[3], a.m[4]);
  }
  return e;
}

Mat3 Mat3::Multiply(const Mat3& a, const Mat3& b) {
  Mat3 r;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      r.m[3 * i + j] = a.m[3 * i] * b.m[j] + a.m[3 * i + 1] * b.m[3 + j] + a.m[3 * i + 2] * b.m[6 + j];
  return r;
}

Mat3 Mat3::Transposed(const Mat3& a) {
  Mat3 r;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) r.m[3 * i + j] = a.m[3 * j + i];
  return r;
}

void Mat3::RotateByVector(Mat3& a, const Vec3& v) {
  Mat3 r;
  if (!AxisAngleMatrix(v, &r)) return;
  a = Multiply(r, a);
}

void Mat3::RotateLocal(Mat3& a, const Vec3& v, Vec3* euler) {
  Mat3 r;
  if (AxisAngleMatrix(v, &r)) a = Multiply(a, r);
  if (euler) *euler = ToEuler(a);
}

void Mat3::RotateAboutLocalX(Mat3& a, double theta, Vec3* euler) {
  const double c = std::cos(theta), s = std::sin(theta);
  for (int row = 0; row < 3; ++row) {
    // Both old values are kept because each new column mixes the two; column 0, the body's x axis,
    // is unchanged by this turn.
    const double m1 = a.m[3 * row + 1], m2 = a.m[3 * row + 2];
    a.m[3 * row + 1] = m1 * c + m2 * s;
    a.m[3 * row + 2] = -m1 * s + m2 * c;
  }
  if (euler) *euler = ToEuler(a);
}

void MakeHingeFrame(const Vec3& axis, Vec3* a, Vec3* u, Vec3* v) {
  *a = Unit(axis);
  // The switch keeps the cross product's length at about 0.7 or more, so Unit never divides by a
  // tiny number; the axis itself must be non-zero.
  const Vec3 reference = std::fabs(a->x) < 0.7 ? Vec3{1, 0, 0} : Vec3{0, 1, 0};
  *u = Unit(Cross(*a, reference));
  *v = Unit(Cross(*a, *u));
}

Vec3 RotationVectorBetween(const Vec3& p, const Vec3& q) {
  const Vec3 c = Cross(p, q);
  if (c.x == 0.0 && c.y == 0.0 && c.z == 0.0) return {};
  double d = Dot(p, q);
  // Rounding can carry the dot of nearly opposite unit vectors below -1, where acos
  // is NaN; the hinge term and every multiplier would follow.
  if (d > 1.0) d = 1.0;
  if (d < -1.0) d = -1.0;
  // For unit vectors c has the length sin(angle), so this factor stretches it to the angle: at 30
  // degrees 0.5 becomes 0.5236.
  return (std::acos(d) / c.Length()) * c;
}

int PlaneNormal(const Vec3& p0, const Vec3& p1, const Vec3& p2, Vec3* normal) {
  const Vec3 n = Cross(p1 - p0, p2 - p0);
  if (n.LengthSquared() > 0.0) {
    *normal = Unit(n);
    return 0;
  }
  *normal = {0, 1, 0};
  return -1;
}
