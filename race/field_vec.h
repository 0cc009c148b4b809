// The race field's vector: three floats (a contact's point and normal, a car's
// position and velocity as the contacts work on them), and a car's orientation as
// nine (rows of R, car axes to world). The physics keeps doubles (Vec3,
// vehicle/pmodel_maths.h); ToVec and ToFloats there are the only crossings between
// the two. Records that store float[3] (a car's state, a waypoint) are read with
// FieldVec::Of and written with Store, so their bytes stay as they are.
#pragma once
#include <cmath>

struct FieldVec {
  float c[3] = {};  // x, y, z

  constexpr FieldVec() = default;
  constexpr FieldVec(float x, float y, float z) : c{x, y, z} {}
  static constexpr FieldVec Of(const float v[3]) { return {v[0], v[1], v[2]}; }
  void Store(float out[3]) const { out[0] = c[0], out[1] = c[1], out[2] = c[2]; }

  constexpr float& operator[](int i) { return c[i]; }
  constexpr float operator[](int i) const { return c[i]; }
  // For the engine's calls that take float[3].
  const float* data() const { return c; }
  bool IsFinite() const { return std::isfinite(c[0]) && std::isfinite(c[1]) && std::isfinite(c[2]); }

  FieldVec& operator+=(const FieldVec& o) {
    for (int i = 0; i < 3; ++i) c[i] += o.c[i];
    return *this;
  }
  FieldVec& operator-=(const FieldVec& o) {
    for (int i = 0; i < 3; ++i) c[i] -= o.c[i];
    return *this;
  }
  FieldVec& operator*=(float s) {
    for (float& v : c) v *= s;
    return *this;
  }
};

// Stored where float[3] was (a contact record, a bench's digest of one), so the same bytes.
static_assert(sizeof(FieldVec) == 3 * sizeof(float));

inline FieldVec operator+(const FieldVec& a, const FieldVec& b) { return {a[0] + b[0], a[1] + b[1], a[2] + b[2]}; }
inline FieldVec operator-(const FieldVec& a, const FieldVec& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
inline FieldVec operator-(const FieldVec& a) { return {-a[0], -a[1], -a[2]}; }
inline FieldVec operator*(float s, const FieldVec& a) { return {s * a[0], s * a[1], s * a[2]}; }
inline FieldVec operator*(const FieldVec& a, float s) { return {a[0] * s, a[1] * s, a[2] * s}; }
// Divides (not multiplies by the reciprocal), so a unit vector comes out as it always did.
inline FieldVec operator/(const FieldVec& a, float s) { return {a[0] / s, a[1] / s, a[2] / s}; }
inline bool operator==(const FieldVec& a, const FieldVec& b) { return a[0] == b[0] && a[1] == b[1] && a[2] == b[2]; }
// Componentwise product (principal moments times car-axes components).
inline FieldVec Scale(const FieldVec& a, const FieldVec& b) { return {a[0] * b[0], a[1] * b[1], a[2] * b[2]}; }

inline float Dot(const FieldVec& a, const FieldVec& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
inline FieldVec Cross(const FieldVec& a, const FieldVec& b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
inline float Length(const FieldVec& v) { return std::sqrt(Dot(v, v)); }
// Scales v to unit length; false (v unchanged) when its length is zero or not finite.
inline bool Normalise(FieldVec& v) {
  const float l = Length(v);
  if (!(l > 0.0f) || !std::isfinite(l)) return false;
  v = v / l;
  return true;
}
// R^T v: a world vector in car axes.
inline FieldVec ToLocal(const float R[9], const FieldVec& v) {
  FieldVec out;
  for (int i = 0; i < 3; ++i) out[i] = R[i] * v[0] + R[3 + i] * v[1] + R[6 + i] * v[2];
  return out;
}
// R v: a car-axes vector in the world.
inline FieldVec ToWorld(const float R[9], const FieldVec& v) {
  FieldVec out;
  for (int i = 0; i < 3; ++i) out[i] = R[3 * i] * v[0] + R[3 * i + 1] * v[1] + R[3 * i + 2] * v[2];
  return out;
}
