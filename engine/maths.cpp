/*
 * Does the arithmetic for placing, lighting and bounding geometry: row-vector transforms, light
 * colour terms, rotations, quaternions, eigenvectors and a sampled power curve. The transform
 * methods are reached through Transform(), which returns the engine's object or a shared fallback.
 * A placement stores position, angles and scale beside the matrix made from them. Setting the
 * orientation rewrites rows 0-2, so a scale has to be set and applied after it, while the position
 * in row 3 survives.
 */
#include "engine/maths.h"

#include <cmath>
#include <cstring>

#include "engine/engine_state.h"
#include "engine/light.h"
#include "engine/material.h"
#include "engine/scene.h"

VornMatrix VornMatrix::Identity() {
  VornMatrix r;
  for (int i = 0; i < 4; ++i) r.m[i][i] = 1.0f;
  return r;
}

VornTransform& Transform() {
  static VornTransformFpu fallback;
  VornTransform* t = Engine().transform;
  return t ? *t : fallback;
}

// The input is copied first, so v and out may be the same vector. Row 3 is left out, which suits
// directions.
void VornTransformFpu::Rotate(const VornVec3& v, VornVec3& out, const VornMatrix& m) {
  const VornVec3 s = v;
  out.x = s.x * m.m[0][0] + s.y * m.m[1][0] + s.z * m.m[2][0];
  out.y = s.x * m.m[0][1] + s.y * m.m[1][1] + s.z * m.m[2][1];
  out.z = s.x * m.m[0][2] + s.y * m.m[1][2] + s.z * m.m[2][2];
}

void VornTransformFpu::TransformPoint(const VornVec3& p, VornVec3& out, const VornMatrix& m) {
  const VornVec3 s = p;
  out.x = s.x * m.m[0][0] + s.y * m.m[1][0] + s.z * m.m[2][0] + m.m[3][0];
  out.y = s.x * m.m[0][1] + s.y * m.m[1][1] + s.z * m.m[2][1] + m.m[3][1];
  out.z = s.x * m.m[0][2] + s.y * m.m[1][2] + s.z * m.m[2][2] + m.m[3][2];
}

// The product is built in a local matrix, so out may also be a or b.
void VornTransformFpu::Multiply(const VornMatrix& a, const VornMatrix& b, VornMatrix& out) {
  VornMatrix r;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j)
      r.m[i][j] = a.m[i][0] * b.m[0][j] + a.m[i][1] * b.m[1][j] + a.m[i][2] * b.m[2][j] + a.m[i][3] * b.m[3][j];
  out = r;
}

// Reads a position from the start of each 48-byte vertex and writes v[0] to v[2]; v[3] to v[5]
// keep their contents.
void VornTransformFpu::TransformVertexList(VornVertexList& list, const VornMatrix& m) {
  if (!list.source || !list.out) return;
  for (int i = 0; i < list.count; ++i) {
    VornVec3 p;
    std::memcpy(&p.x, list.source + static_cast<size_t>(i) * 48, 12);
    VornVec3 o;
    TransformPoint(p, o, m);
    list.out[i].v[0] = o.x;
    list.out[i].v[1] = o.y;
    list.out[i].v[2] = o.z;
  }
}

// Red sits in bits 16-23 and bits 24-31 are ignored: 0xFF8000 gives about (1, 0.502, 0).
void VornTransformFpu::UnpackColour(uint32_t rgb, VornVec3& out) {
  out.x = static_cast<float>((rgb >> 16) & 0xFF) / 255.0f;
  out.y = static_cast<float>((rgb >> 8) & 0xFF) / 255.0f;
  out.z = static_cast<float>(rgb & 0xFF) / 255.0f;
}

// The index 2 - k reverses the stored red, green, blue order, so out[0] is blue. The result is not
// clamped and can pass 255.
void VornTransformFpu::DiffuseTerm(const VornLight* light, const VornMaterial& m, float out[3]) {
  for (int k = 0; k < 3; ++k)
    out[k] = light ? m.diffuse[2 - k] * light->colour[1][2 - k] * light->intensity[1] * 255.0f : 0.0f;
}

// Scene ambient and emissive still count without a light. By default the light's diffuse intensity
// also scales the ambient and emissive parts; the two unscaled flags switch that off separately.
void VornTransformFpu::AmbientTerm(const VornScene* scene, const VornLight* light, const VornMaterial& m,
                                   float out[3]) {
  const float diffuse_scale = light ? light->intensity[1] : 1.0f;
  const float ambient_scale = (m.flags & VornMaterial::kAmbientUnscaled) ? 1.0f : diffuse_scale;
  const float emissive_scale = (m.flags & VornMaterial::kEmissiveUnscaled) ? 1.0f : diffuse_scale;
  for (int k = 0; k < 3; ++k) {
    const int c = 2 - k;
    const float lit = light ? light->colour[0][c] * light->intensity[0] * m.ambient[c] * ambient_scale : 0.0f;
    out[k] = (lit + (scene ? scene->ambient[c] : 0.0f) + m.emissive[c] * emissive_scale) * 255.0f;
  }
}

// Needs a positive base, since it goes through the logarithm; a base of 0 with a positive exponent
// gives 0.
float VornTransformFpu::Power(float a, float b) { return std::exp(b * std::log(a)); }

float VornTransformFpu::Dot(const VornVec3& a, const VornVec3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

// With a = (1,0,0) and b = (0,1,0) the result is (0,0,-1), the opposite of the usual a x b.
void VornTransformFpu::Cross(const VornVec3& a, const VornVec3& b, VornVec3* out) {
  if (!out) return;
  const VornVec3 r{a.z * b.y - a.y * b.z, a.x * b.z - a.z * b.x, a.y * b.x - a.x * b.y};
  *out = r;
}

float VornTransformFpu::DistanceSquared(const VornVec3& a, const VornVec3& b) {
  const float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
  return dx * dx + dy * dy + dz * dz;
}

// Holds only for a rotation without scale, whose inverse is its transpose. The copy lets src and
// out be the same matrix.
void VornTransformFpu::InvertRigid(const VornMatrix& src, VornMatrix& out) {
  const VornMatrix s = src;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) out.m[i][j] = s.m[j][i];
  // row 3 = -(t * R^T): component j is -(t . row j of R).
  for (int j = 0; j < 3; ++j)
    out.m[3][j] = -(s.m[3][0] * s.m[j][0] + s.m[3][1] * s.m[j][1] + s.m[3][2] * s.m[j][2]);
  out.m[3][3] = 1.0f;
}

// The result lies between minus and plus one turn: 7 becomes about 0.717 and -7 about -0.717.
float ReduceAngle(float a) { return static_cast<float>(std::fmod(static_cast<double>(a), 6.2831854820251465)); }

// For row vectors this applies roll, then pitch, then yaw. Row 3 is not touched, so a position
// already in the matrix stays.
void BuildRotation(float pitch, float yaw, float roll, VornMatrix& m) {
  const float sp = std::sin(pitch), cp = std::cos(pitch);
  const float sy = std::sin(yaw), cy = std::cos(yaw);
  const float sr = std::sin(roll), cr = std::cos(roll);
  m.m[0][0] = cy * cr + sp * sy * sr;
  m.m[0][1] = cp * sr;
  m.m[0][2] = sp * cy * sr - sy * cr;
  m.m[1][0] = sp * sy * cr - cy * sr;
  m.m[1][1] = cp * cr;
  m.m[1][2] = sp * cy * cr + sy * sr;
  m.m[2][0] = cp * sy;
  m.m[2][1] = -sp;
  m.m[2][2] = cp * cy;
  m.m[0][3] = m.m[1][3] = m.m[2][3] = 0.0f;
}

VornPlacement::VornPlacement() { Reset(); }

// Restores the matrix and drops a pending scale; the stored position, angles and scale keep their
// values.
void VornPlacement::Reset() {
  matrix = VornMatrix::Identity();
  flags = 1;
}

void VornPlacement::SetPosition(float x, float y, float z) {
  position = {x, y, z};
  matrix.m[3][0] = x;
  matrix.m[3][1] = y;
  matrix.m[3][2] = z;
  matrix.m[3][3] = 1.0f;
}

void VornPlacement::SetOrientation(float pitch, float yaw, float roll) {
  angles = {ReduceAngle(pitch), ReduceAngle(yaw), ReduceAngle(roll)};
  BuildRotation(angles.x, angles.y, angles.z, matrix);
}

void VornPlacement::SetScale(float x, float y, float z) {
  scale = {x, y, z};
  flags |= kScalePending;
}

// Scales rows 0-2, so the scale acts before the rotation. Clearing the flag stops a second call
// from compounding it: a factor of 2 would otherwise become 4.
void VornPlacement::ApplyScale() {
  if (!(flags & kScalePending)) return;
  flags &= ~kScalePending;
  const float s[3] = {scale.x, scale.y, scale.z};
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 4; ++c) matrix.m[r][c] *= s[r];
}

void VornPlacement::GetPosition(float* x, float* y, float* z) const {
  if (x) *x = position.x;
  if (y) *y = position.y;
  if (z) *z = position.z;
}
void VornPlacement::GetAngles(float* pitch, float* yaw, float* roll) const {
  if (pitch) *pitch = angles.x;
  if (yaw) *yaw = angles.y;
  if (roll) *roll = angles.z;
}
void VornPlacement::GetScale(float* x, float* y, float* z) const {
  if (x) *x = scale.x;
  if (y) *y = scale.y;
  if (z) *z = scale.z;
}

// Expects a unit quaternion. (0, 0, 0.7071, 0.7071) gives row 0 = (0, -1, 0), so p * M turns +x
// towards -y.
void QuatToMatrix(const VornQuat& q, VornMatrix& out) {
  const float x = q.x, y = q.y, z = q.z, w = q.w;
  out.m[0][0] = 1 - 2 * y * y - 2 * z * z;
  out.m[0][1] = 2 * x * y - 2 * z * w;
  out.m[0][2] = 2 * x * z + 2 * y * w;
  out.m[1][0] = 2 * x * y + 2 * z * w;
  out.m[1][1] = 1 - 2 * x * x - 2 * z * z;
  out.m[1][2] = 2 * y * z - 2 * x * w;
  out.m[2][0] = 2 * x * z - 2 * y * w;
  out.m[2][1] = 2 * y * z + 2 * x * w;
  out.m[2][2] = 1 - 2 * x * x - 2 * y * y;
}

void QuatSlerp(VornQuat& out, const VornQuat& q0, const VornQuat& q1in, float t) {
  VornQuat q1 = q1in;
  float c = q0.x * q1.x + q0.y * q1.y + q0.z * q1.z + q0.w * q1.w;
  // q and -q are the same rotation; negating one makes the blend take the shorter arc.
  if (c < 0) {
    c = -c;
    q1 = {-q1.x, -q1.y, -q1.z, -q1.w};
  }
  float k0 = 1 - t, k1 = t;
  // Below roughly 11.5 degrees between the quaternions the plain linear weights stay, which avoids
  // dividing by a sine near 0. That result is not renormalised.
  if (1 - c > 0.02f) {
    const float theta = std::acos(c);
    const float s = std::sin(theta);
    k0 = std::sin((1 - t) * theta) / s;
    k1 = std::sin(t * theta) / s;
  }
  out = {k0 * q0.x + k1 * q1.x, k0 * q0.y + k1 * q1.y, k0 * q0.z + k1 * q1.z, k0 * q0.w + k1 * q1.w};
}

// Cyclic Jacobi: each rotation zeroes one upper off-diagonal element, and sweeps repeat until all
// three are 0, at most 50 times. b holds the diagonal at the start of a sweep and z sums its
// changes, which limits rounding drift.
void JacobiEigen3(double a[3][3], double values[3], double v[3][3]) {
  double b[3], z[3] = {0, 0, 0};
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) v[i][j] = i == j ? 1.0 : 0.0;
    b[i] = values[i] = a[i][i];
  }
  auto rotate = [](double m[3][3], int i, int j, int k, int l, double s, double tau) {
    const double g = m[i][j], h = m[k][l];
    m[i][j] = g - s * (h + g * tau);
    m[k][l] = h + s * (g - h * tau);
  };
  for (int sweep = 0; sweep < 50; ++sweep) {
    const double sm = std::fabs(a[0][1]) + std::fabs(a[0][2]) + std::fabs(a[1][2]);
    if (sm == 0.0) return;
    // The first four sweeps skip small elements and spend rotations on the large ones.
    const double thresh = sweep < 4 ? 0.2 * sm / 9.0 : 0.0;
    for (int p = 0; p < 2; ++p) {
      for (int q = p + 1; q < 3; ++q) {
        const double g = 100.0 * std::fabs(a[p][q]);
        if (sweep > 4 && std::fabs(values[p]) + g == std::fabs(values[p]) &&
            std::fabs(values[q]) + g == std::fabs(values[q])) {
          a[p][q] = 0.0;
        } else if (std::fabs(a[p][q]) > thresh) {
          double h = values[q] - values[p];
          double t;
          // When the element is tiny beside the diagonal difference, t comes straight from the
          // quotient, so theta squared cannot overflow. Otherwise t is the smaller root: diagonals
          // 2 and 2 with element 1 give t = 1 and eigenvalues 1 and 3.
          if (std::fabs(h) + g == std::fabs(h)) {
            t = a[p][q] / h;
          } else {
            const double theta = 0.5 * h / a[p][q];
            t = 1.0 / (std::fabs(theta) + std::sqrt(1.0 + theta * theta));
            if (theta < 0.0) t = -t;
          }
          const double c = 1.0 / std::sqrt(1 + t * t);
          const double s = t * c;
          const double tau = s / (1.0 + c);
          h = t * a[p][q];
          z[p] -= h;
          z[q] += h;
          values[p] -= h;
          values[q] += h;
          a[p][q] = 0.0;
          // The three index ranges keep the accesses to a in its upper triangle; the last loop
          // turns the eigenvector columns with it.
          for (int j = 0; j < p; ++j) rotate(a, j, p, j, q, s, tau);
          for (int j = p + 1; j < q; ++j) rotate(a, p, j, j, q, s, tau);
          for (int j = q + 1; j < 3; ++j) rotate(a, p, j, q, j, s, tau);
          for (int j = 0; j < 3; ++j) rotate(v, j, p, j, q, s, tau);
        }
      }
    }
    for (int i = 0; i < 3; ++i) {
      b[i] += z[i];
      values[i] = b[i];
      z[i] = 0.0;
    }
  }
}

PowerTable::PowerTable(int n, float exponent) : n_(n < 1 ? 1 : n), e_(exponent) { Fill(exponent); }

// Entry 0 stays 0 whatever the exponent, and entry n + 1 repeats the end value as a guard. For n =
// 4 and exponent 2 the values are 0, 0.0625, 0.25, 0.5625, 1, 1; the second column holds the step
// from the previous entry.
void PowerTable::Fill(float exponent) {
  e_ = exponent;
  table_.assign(static_cast<size_t>(n_) + 2, {0.0f, 0.0f});
  for (int i = 1; i < n_; ++i) {
    const float value = std::pow(static_cast<float>(i) / static_cast<float>(n_), e_);
    table_[static_cast<size_t>(i)] = {value, value - table_[static_cast<size_t>(i) - 1][0]};
  }
  const float one = std::pow(1.0f, e_);
  table_[static_cast<size_t>(n_)] = {one, one - table_[static_cast<size_t>(n_) - 1][0]};
  table_[static_cast<size_t>(n_) + 1] = {one, 0.0f};
}

// Takes the nearest entry without interpolating: for n = 4 and exponent 2, x = 0.5 gives 63.75.
// Indices past either end are clamped.
float PowerTable::Lookup(float x) const {
  long i = std::lround(static_cast<double>(n_) * x);
  if (i < 0) i = 0;
  if (i > n_ + 1) i = n_ + 1;
  return 255.0f * table_[static_cast<size_t>(i)][0];
}

void SetX87ControlWord(uint32_t, uint32_t) {}
