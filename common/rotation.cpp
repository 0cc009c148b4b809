/*
 * Converts orientations between Euler angles, matrices and quaternions, and also solves small
 * linear systems. The matrix is the hub: quaternions and direction vectors become angles by way of
 * a matrix and MatrixToEuler, and the RotateMatrix functions update a matrix in place and then
 * read its angles the same way. EulerSlerp goes through quaternions for the blend and returns
 * through the matrix. The element positions in EulerToMatrix, MatrixToEuler and the quaternion
 * conversions depend on one another, so a change of convention must reach all of them.
 */
#include "common/rotation.h"

#include <cmath>

namespace {

float Dot3(const float a[3], const float b[3]) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

void Cross3(const float a[3], const float b[3], float out[3]) {
  // The results wait in locals so that out may be one of the inputs.
  const float x = a[1] * b[2] - a[2] * b[1];
  const float y = a[2] * b[0] - a[0] * b[2];
  const float z = a[0] * b[1] - a[1] * b[0];
  out[0] = x;
  out[1] = y;
  out[2] = z;
}

// False for a zero vector (nothing to normalize).
bool Normalize3(const float in[3], float out[3]) {
  const float len = std::sqrt(Dot3(in, in));
  // Written as a negated test so that a NaN length is refused too.
  if (!(len > 0.0f)) return false;
  out[0] = in[0] / len;
  out[1] = in[1] / len;
  out[2] = in[2] / len;
  return true;
}

void Multiply3(const float a[9], const float b[9], float out[9]) {
  // The product is built aside because RotateMatrixAboutAxis passes the same matrix as input and
  // output.
  float r[9];
  for (int row = 0; row < 3; ++row)
    for (int col = 0; col < 3; ++col)
      r[3 * row + col] = a[3 * row] * b[col] + a[3 * row + 1] * b[3 + col] + a[3 * row + 2] * b[6 + col];
  for (int i = 0; i < 9; ++i) out[i] = r[i];
}

// Replaces elements (i, j) of every row: (p, q) -> (c p + s q, c q - s p).
void RotateColumns(float m[9], int i, int j, float c, float s) {
  for (int row = 0; row < 3; ++row) {
    const float p = m[3 * row + i];
    const float q = m[3 * row + j];
    m[3 * row + i] = c * p + s * q;
    m[3 * row + j] = c * q - s * p;
  }
}

int32_t gFpuPrecisionField = kFpuPrecision53;

}  // namespace

void EulerToMatrix(const float angles[3], float m[9]) {
  const float sx = std::sin(angles[0]), cx = std::cos(angles[0]);
  const float sy = std::sin(angles[1]), cy = std::cos(angles[1]);
  const float sz = std::sin(angles[2]), cz = std::cos(angles[2]);
  m[0] = cz * cy + sz * sx * sy;
  m[1] = sx * sy * cz - sz * cy;
  m[2] = cx * sy;
  m[3] = cx * sz;
  m[4] = cx * cz;
  m[5] = -sx;
  m[6] = sx * sz * cy - sy * cz;
  m[7] = sy * sz + sx * cz * cy;
  m[8] = cx * cy;
}

void MatrixToEuler(const float m[9], float angles[3]) {
  // Rounding can push |m[5]| a hair past 1, where asin has no value.
  const float m5 = m[5] > 1.0f ? 1.0f : m[5] < -1.0f ? -1.0f : m[5];
  // m[5] is -sin(x). Away from the pole, m[2] / m[8] is tan(y) and m[3] / m[4] is tan(z), since
  // the common factor cos(x) cancels.
  angles[0] = -std::asin(m5);
  // At the pole, a rounded |m[5]| above 1 included, the heading takes the roll.
  if (std::fabs(m[5]) >= 1.0f) {
    // With cos(x) at zero, only y - z (x at +90 degrees) or y + z (at -90) can be recovered.
    // Setting z to 0 puts the whole turn in y.
    angles[2] = 0.0f;
    angles[1] = std::atan2(-m[6], m[0]);
  } else {
    angles[1] = std::atan2(m[2], m[8]);
    angles[2] = std::atan2(m[3], m[4]);
  }
}

void MatrixToQuaternion(const float m[9], float q[4]) {
  // For a rotation matrix this sum is 4w², so the first branch needs |w| above 0.125. Below that,
  // dividing by w would magnify rounding, and the largest of x, y and z is used as the divisor
  // instead.
  const float t = m[0] + m[4] + m[8] + 1.0f;
  if (t > 0.0625f) {
    const float r = std::sqrt(t);
    const float k = 0.5f / r;
    q[0] = r / 2.0f;
    q[1] = k * (m[7] - m[5]);
    q[2] = k * (m[2] - m[6]);
    q[3] = k * (m[3] - m[1]);
  } else if (m[0] > m[4] && m[0] > m[8]) {
    // This sum is 4x², and the next two branches do the same for y and z. A half turn about X has
    // diagonal 1, -1, -1: the first sum is 0, this one is 4, s is 2 and the result is (0, 1, 0,
    // 0).
    const float s = std::sqrt(1.0f + m[0] - m[4] - m[8]);
    const float k = 0.5f / s;
    q[1] = s / 2.0f;
    q[0] = k * (m[7] - m[5]);
    q[2] = k * (m[1] + m[3]);
    q[3] = k * (m[2] + m[6]);
  } else if (m[4] > m[8]) {
    const float s = std::sqrt(1.0f + m[4] - m[0] - m[8]);
    const float k = 0.5f / s;
    q[2] = s / 2.0f;
    q[0] = k * (m[2] - m[6]);
    q[1] = k * (m[1] + m[3]);
    q[3] = k * (m[5] + m[7]);
  } else {
    const float s = std::sqrt(1.0f + m[8] - m[0] - m[4]);
    const float k = 0.5f / s;
    q[3] = s / 2.0f;
    q[0] = k * (m[3] - m[1]);
    q[1] = k * (m[2] + m[6]);
    q[2] = k * (m[5] + m[7]);
  }
}

// Expects a unit quaternion; any other length gives a matrix that is not a rotation.
void QuaternionToMatrix(const float q[4], float m[9]) {
  const float w = q[0], x = q[1], y = q[2], z = q[3];
  m[0] = 1.0f - 2.0f * (y * y + z * z);
  m[4] = 1.0f - 2.0f * (x * x + z * z);
  m[8] = 1.0f - 2.0f * (x * x + y * y);
  m[1] = 2.0f * (x * y - w * z);
  m[3] = 2.0f * (x * y + w * z);
  m[2] = 2.0f * (x * z + w * y);
  m[6] = 2.0f * (x * z - w * y);
  m[5] = 2.0f * (y * z - w * x);
  m[7] = 2.0f * (y * z + w * x);
}

void QuaternionToEuler(const float q[4], float angles[3]) {
  float m[9];
  QuaternionToMatrix(q, m);
  MatrixToEuler(m, angles);
}

// Multiplies the half-angle quaternions in the order Y, X, Z, matching EulerToMatrix.
void EulerToQuaternion(const float angles[3], float q[4]) {
  const float sx = std::sin(angles[0] / 2), cx = std::cos(angles[0] / 2);
  const float sy = std::sin(angles[1] / 2), cy = std::cos(angles[1] / 2);
  const float sz = std::sin(angles[2] / 2), cz = std::cos(angles[2] / 2);
  q[0] = cx * cy * cz + sx * sy * sz;
  q[1] = sx * cy * cz + cx * sy * sz;
  q[2] = cx * sy * cz - sx * cy * sz;
  q[3] = cx * cy * sz - sx * sy * cz;
}

void QuaternionToAxisAngle(const float q[4], float v[3]) {
  // For a unit quaternion this is the squared sine of half the angle, so dividing by its root
  // makes the axis a unit vector. With w = 0.5 the length of v is 2 * acos(0.5), about 2.09
  // radians. Where it is not positive there is no axis to divide out, and v is zero.
  const float r = 1.0f - q[0] * q[0];
  if (r > 0.0f) {
    const float w = q[0] > 1.0f ? 1.0f : q[0] < -1.0f ? -1.0f : q[0];
    const float scale = 2.0f * std::acos(w) / std::sqrt(r);
    v[0] = q[1] * scale;
    v[1] = q[2] * scale;
    v[2] = q[3] * scale;
  } else {
    v[0] = v[1] = v[2] = 0.0f;
  }
}

// Each output may be null and is then skipped. Side equals up cross forward.
bool EulerToAxes(const float angles[3], float forward[3], float up[3], float side[3]) {
  float m[9];
  EulerToMatrix(angles, m);
  if (forward) {
    forward[0] = -m[2];
    forward[1] = -m[5];
    forward[2] = -m[8];
  }
  if (up) {
    up[0] = m[1];
    up[1] = m[4];
    up[2] = m[7];
  }
  if (side) {
    side[0] = -m[0];
    side[1] = -m[3];
    side[2] = -m[6];
  }
  return true;
}

bool DirectionToEuler(const float direction[3], const float up[3], float angles[3]) {
  if (!angles || !direction || !up) return false;
  // The frame looks along -Z, so its Z axis starts from the reversed direction.
  const float back[3] = {-direction[0], -direction[1], -direction[2]};
  float f[3], u[3];
  if (!Normalize3(back, f) || !Normalize3(up, u)) return false;
  if ((f[0] == u[0] && f[1] == u[1] && f[2] == u[2]) || (f[0] == -u[0] && f[1] == -u[1] && f[2] == -u[2]))
    return false;
  float x[3], cross[3];
  Cross3(u, f, cross);
  // Nearly parallel vectors can round to a zero cross product: no frame then either.
  if (!Normalize3(cross, x)) return false;
  float z[3];
  // Up is kept exactly, and Z is rebuilt at right angles to it, so a direction that leans towards
  // up loses that part. Direction (-1, 0, 0) with up (0, 1, 0) gives X = (0, 0, -1), Z = (1, 0, 0)
  // and a heading of 90 degrees.
  Cross3(x, u, z);
  const float m[9] = {x[0], u[0], z[0], x[1], u[1], z[1], x[2], u[2], z[2]};
  MatrixToEuler(m, angles);
  return true;
}

void MatrixFromAnglesYZ(float a, float b, float m[9]) {
  const float sa = std::sin(a), ca = std::cos(a);
  const float sb = std::sin(b), cb = std::cos(b);
  m[0] = ca * cb;
  m[1] = -ca * sb;
  m[2] = sa;
  m[3] = sb;
  m[4] = cb;
  m[5] = 0.0f;
  m[6] = -sa * cb;
  m[7] = sa * sb;
  m[8] = ca;
}

void RotateMatrixAboutAxis(float m[9], const float v[3], float angles[3]) {
  const float len2 = Dot3(v, v);
  // A zero vector has no axis, so the matrix stays as it is, but its angles are still returned.
  if (len2 > 0.0f) {
    const float angle = std::sqrt(len2);
    const float kx = v[0] / angle, ky = v[1] / angle, kz = v[2] / angle;
    const float c = std::cos(angle), s = std::sin(angle), t = 1.0f - c;
    // Rodrigues: R = I c + s [k]x + (1 - c) k k^T.
    const float r[9] = {c + t * kx * kx,      t * kx * ky - s * kz, t * kx * kz + s * ky,
                        t * kx * ky + s * kz, c + t * ky * ky,      t * ky * kz - s * kx,
                        t * kx * kz - s * ky, t * ky * kz + s * kx, c + t * kz * kz};
    Multiply3(m, r, m);
  }
  MatrixToEuler(m, angles);
}

void RotateMatrixX(float m[9], float angle, float angles[3]) {
  // Multiplying on the right by an axis rotation mixes just two columns, so the turn is about the
  // frame's own axis.
  RotateColumns(m, 1, 2, std::cos(angle), std::sin(angle));
  MatrixToEuler(m, angles);
}

void RotateMatrixY(float m[9], float angle, float angles[3]) {
  // M * Ry: (p, q) of the first and third elements -> (c p - s q, c q + s p).
  RotateColumns(m, 0, 2, std::cos(angle), -std::sin(angle));
  MatrixToEuler(m, angles);
}

void RotateMatrixZ(float m[9], float angle, float angles[3]) {
  RotateColumns(m, 0, 1, std::cos(angle), std::sin(angle));
  MatrixToEuler(m, angles);
}

void QuaternionSlerp(float out[4], const float from[4], const float to[4], float t) {
  float d = from[0] * to[0] + from[1] * to[1] + from[2] * to[2] + from[3] * to[3];
  float q2[4] = {to[0], to[1], to[2], to[3]};
  // q and -q are the same orientation; flipping one end makes the blend take the shorter arc.
  if (d < 0.0f) {
    d = -d;
    for (float& c : q2) c = -c;
  }
  float w1 = 1.0f - t, w2 = t;
  // Near d = 1 the sine below approaches zero. This test also keeps a d rounded above 1 away from
  // acos. At d = 0.5 and t = 0.5, theta is 60 degrees and both weights are about 0.577.
  if (1.0f - d > 0.02f) {
    const float theta = std::acos(d);
    const float s = std::sin(theta);
    w1 = std::sin((1.0f - t) * theta) / s;
    w2 = std::sin(t * theta) / s;
  }
  for (int i = 0; i < 4; ++i) out[i] = w1 * from[i] + w2 * q2[i];
}

void EulerSlerp(const float from[3], const float to[3], float t, float out[3]) {
  float a[4], b[4], q[4];
  EulerToQuaternion(from, a);
  EulerToQuaternion(to, b);
  QuaternionSlerp(q, a, b, t);
  // At d = 0.98 and t = 0.5 the linear blend has length sqrt(0.99), about 0.995.
  const float len = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
  if (len > 0.0f)
    for (float& c : q) c /= len;
  QuaternionToEuler(q, out);
}

// Reduces one column at a time, above and below the pivot, so no back substitution is needed. Rows
// {0, 2, 4} and {1, 1, 3} are swapped, then solved to 1 and 2 in the last column. On -1 the rows
// may already be partly changed.
int32_t SolveLinearSystem(double** rows, int32_t n) {
  if (!rows || n < 0) return -1;
  for (int32_t i = 0; i < n; ++i)
    if (!rows[i]) return -1;
  for (int32_t i = 0; i < n; ++i) {
    if (rows[i][i] == 0.0) {
      int32_t j = i + 1;
      while (j < n && rows[j][i] == 0.0) ++j;
      if (j == n) return -1;
      // Values are exchanged, not row pointers, so the caller's rows stay in order. Columns before
      // i are finished and need no swap.
      for (int32_t k = i; k <= n; ++k) {
        const double tmp = rows[i][k];
        rows[i][k] = rows[j][k];
        rows[j][k] = tmp;
      }
    }
    const double pivot = rows[i][i];
    if (pivot != 1.0) {
      const double inv = 1.0 / pivot;
      for (int32_t k = i + 1; k <= n; ++k) rows[i][k] *= inv;
    }
    for (int32_t j = 0; j < n; ++j) {
      if (j == i) continue;
      const double f = rows[j][i];
      if (f == 0.0) continue;
      // Starting after column i leaves old values in the coefficient columns; later steps do not
      // read them, and only the last column is meaningful at the end.
      for (int32_t k = i + 1; k <= n; ++k)
        if (rows[i][k] != 0.0) rows[j][k] -= f * rows[i][k];
    }
  }
  return 0;
}

int32_t SetFpuPrecision(int32_t bits) {
  const int32_t old = gFpuPrecisionField;
  // Only the two field bits are kept, so 0x3FF is stored as 0x300. The returned old value is what
  // RestoreFpuPrecision takes back.
  gFpuPrecisionField = bits & 0x300;
  return old;
}

void RestoreFpuPrecision(int32_t bits) { gFpuPrecisionField = bits & 0x300; }
