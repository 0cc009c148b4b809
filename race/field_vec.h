// The race field's vectors: three floats (a car's position and velocity, a
// contact's point and normal) and a car's orientation as nine (rows of R, car
// axes to world). The physics keeps doubles (Vec3, vehicle/pmodel_maths.h); ToVec
// and ToFloats there are the only crossings between the two.
#pragma once
#include <cmath>

inline float Dot(const float a[3], const float b[3]) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
// Safe when out is a or b.
inline void Cross(const float a[3], const float b[3], float out[3]) {
  const float x = a[1] * b[2] - a[2] * b[1], y = a[2] * b[0] - a[0] * b[2], z = a[0] * b[1] - a[1] * b[0];
  out[0] = x, out[1] = y, out[2] = z;
}
inline float Length(const float v[3]) { return std::sqrt(Dot(v, v)); }
// Scales v to unit length; false (v unchanged) when its length is zero or not finite.
inline bool Normalise(float v[3]) {
  const float l = Length(v);
  if (!(l > 0.0f) || !std::isfinite(l)) return false;
  for (int i = 0; i < 3; ++i) v[i] /= l;
  return true;
}
// R^T v: a world vector in car axes.
inline void ToLocal(const float R[9], const float v[3], float out[3]) {
  for (int i = 0; i < 3; ++i) out[i] = R[i] * v[0] + R[3 + i] * v[1] + R[6 + i] * v[2];
}
// R v: a car-axes vector in the world.
inline void ToWorld(const float R[9], const float v[3], float out[3]) {
  for (int i = 0; i < 3; ++i) out[i] = R[3 * i] * v[0] + R[3 * i + 1] * v[1] + R[3 * i + 2] * v[2];
}
