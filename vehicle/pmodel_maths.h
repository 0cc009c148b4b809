// Double-precision 3-D maths of the rigid-body physics. A Mat3 is nine doubles in
// row order for column vectors (v' = M v); an orientation maps body-local to world,
// so its columns are the body axes. Euler angles (x, y, z) mean M = Ry(y) Rx(x) Rz(z),
// the convention of common/rotation.h's float functions.
#pragma once
#include <cmath>

#include "race/field_vec.h"

struct Vec3 {
  double x = 0.0, y = 0.0, z = 0.0;

  Vec3() = default;
  constexpr Vec3(double x_in, double y_in, double z_in) : x(x_in), y(y_in), z(z_in) {}

  Vec3& operator+=(const Vec3& o) {
    x += o.x;
    y += o.y;
    z += o.z;
    return *this;
  }
  Vec3& operator-=(const Vec3& o) {
    x -= o.x;
    y -= o.y;
    z -= o.z;
    return *this;
  }
  Vec3& operator*=(double s) {
    x *= s;
    y *= s;
    z *= s;
    return *this;
  }
  double LengthSquared() const { return x * x + y * y + z * z; }
  double Length() const { return std::sqrt(LengthSquared()); }
  bool IsFinite() const { return std::isfinite(x) && std::isfinite(y) && std::isfinite(z); }
};

inline Vec3 operator+(const Vec3& a, const Vec3& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline Vec3 operator-(const Vec3& a, const Vec3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline Vec3 operator-(const Vec3& a) { return {-a.x, -a.y, -a.z}; }
inline Vec3 operator*(double s, const Vec3& a) { return {s * a.x, s * a.y, s * a.z}; }
inline Vec3 operator*(const Vec3& a, double s) { return {a.x * s, a.y * s, a.z * s}; }
inline bool operator==(const Vec3& a, const Vec3& b) { return a.x == b.x && a.y == b.y && a.z == b.z; }
inline double Dot(const Vec3& a, const Vec3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline Vec3 Cross(const Vec3& a, const Vec3& b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
// The single-precision vectors of the race field and the engine.
inline Vec3 ToVec(const float v[3]) { return {v[0], v[1], v[2]}; }
inline void ToFloats(const Vec3& v, float out[3]) {
  out[0] = static_cast<float>(v.x);
  out[1] = static_cast<float>(v.y);
  out[2] = static_cast<float>(v.z);
}
inline Vec3 ToVec(const FieldVec& v) { return ToVec(v.data()); }
inline FieldVec ToFloats(const Vec3& v) {
  FieldVec out;
  ToFloats(v, out.c);
  return out;
}
// Componentwise product (a vector of principal moments times body-axis components).
inline Vec3 Scale(const Vec3& a, const Vec3& b) { return {a.x * b.x, a.y * b.y, a.z * b.z}; }

struct Mat3 {
  double m[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};

  double& operator()(int row, int col) { return m[3 * row + col]; }
  double operator()(int row, int col) const { return m[3 * row + col]; }

  static Mat3 Identity() { return Mat3{}; }
  static Mat3 FromEuler(const Vec3& angles);
  // |x| <= pi/2; with |M12| at 1 (or a hair beyond) z is 0 and the heading goes to y.
  static Vec3 ToEuler(const Mat3& a);
  static Mat3 Multiply(const Mat3& a, const Mat3& b);
  static Mat3 Transposed(const Mat3& a);
  // M := R(v) M, v a world rotation vector (axis times angle); unchanged for v = 0.
  static void RotateByVector(Mat3& a, const Vec3& v);
  // M := M R(v), v in the body frame; the angles of the result when asked.
  static void RotateLocal(Mat3& a, const Vec3& v, Vec3* euler = nullptr);
  // M := M Rx(theta).
  static void RotateAboutLocalX(Mat3& a, double theta, Vec3* euler = nullptr);

  static Vec3 Rotate(const Mat3& a, const Vec3& v) {
    return {a.m[0] * v.x + a.m[1] * v.y + a.m[2] * v.z, a.m[3] * v.x + a.m[4] * v.y + a.m[5] * v.z,
            a.m[6] * v.x + a.m[7] * v.y + a.m[8] * v.z};
  }
  static Vec3 RotateTransposed(const Mat3& a, const Vec3& v) {
    return {a.m[0] * v.x + a.m[3] * v.y + a.m[6] * v.z, a.m[1] * v.x + a.m[4] * v.y + a.m[7] * v.z,
            a.m[2] * v.x + a.m[5] * v.y + a.m[8] * v.z};
  }
  static Vec3 TransformPoint(const Mat3& a, const Vec3& t, const Vec3& v) { return Rotate(a, v) + t; }
  static Vec3 InverseTransformPoint(const Mat3& a, const Vec3& t, const Vec3& p) {
    return RotateTransposed(a, p - t);
  }
};
// An orientation as the race field keeps it: nine floats, rows of R.
inline void ToFloats(const Mat3& a, float out[9]) {
  for (int i = 0; i < 9; ++i) out[i] = static_cast<float>(a.m[i]);
}

// True when a and b differ by less than 1e-9.
inline bool NearlyEqual(double a, double b) { return std::fabs(a - b) < 1e-9; }

// Unit a, and u, v completing a right-handed frame (u = unit(a x ref), v = unit(a x u)),
// ref being x unless the unit axis lies within 45-odd degrees of it, then y.
void MakeHingeFrame(const Vec3& axis, Vec3* a, Vec3* u, Vec3* v);
// The rotation vector that turns unit p onto unit q; 0 when p x q is exactly 0.
Vec3 RotationVectorBetween(const Vec3& p, const Vec3& q);
// Unit normal of the plane through three points: 0, or -1 with (0, 1, 0) when they
// are collinear.
int PlaneNormal(const Vec3& p0, const Vec3& p1, const Vec3& p2, Vec3* normal);
