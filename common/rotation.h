// Orientation maths of the game code: Euler angles (x, y, z radians), 3x3 rotation
// matrices m[3*row + column] for column vectors (v' = M v), quaternions (w, x, y, z),
// and a small Gauss-Jordan solver. Euler convention: M = Ry(y) * Rx(x) * Rz(z).
// (The engine keeps maths of its own, with row vectors.)
#pragma once
#include <cstdint>

void EulerToMatrix(const float angles[3], float m[9]);
void MatrixToEuler(const float m[9], float angles[3]);
void MatrixToQuaternion(const float m[9], float q[4]);
void QuaternionToMatrix(const float q[4], float m[9]);
void QuaternionToEuler(const float q[4], float angles[3]);
void EulerToQuaternion(const float angles[3], float q[4]);
// The rotation axis scaled by the rotation angle; zero for the identity.
void QuaternionToAxisAngle(const float q[4], float v[3]);
// Forward is the negated third column, up the second, side the negated first.
bool EulerToAxes(const float angles[3], float forward[3], float up[3], float side[3]);
// Angles of the frame whose up axis is `up` and whose -Z points along `direction`.
// False for a null output, a zero vector, or parallel vectors.
bool DirectionToEuler(const float direction[3], const float up[3], float angles[3]);
// Ry(a) * Rz(b).
void MatrixFromAnglesYZ(float a, float b, float m[9]);
// M = M * R(|v| about v / |v|); every rotate gives the resulting angles.
void RotateMatrixAboutAxis(float m[9], const float v[3], float angles[3]);
void RotateMatrixX(float m[9], float angle, float angles[3]);
void RotateMatrixY(float m[9], float angle, float angles[3]);
void RotateMatrixZ(float m[9], float angle, float angles[3]);
// Shorter-arc spherical interpolation; linear weights when the two are close.
// The result is not normalized.
void QuaternionSlerp(float out[4], const float from[4], const float to[4], float t);
// The orientation between two sets of Euler angles at t: their quaternions slerped
// (shorter arc) and normalised, since close ones blend linearly and come out short,
// and the matrix of a short one is no rotation (its angles drift).
void EulerSlerp(const float from[3], const float to[3], float t, float out[3]);
// n augmented rows of n + 1 doubles, solved in place into the last column.
// 0, or -1 when the system is singular.
int32_t SolveLinearSystem(double** rows, int32_t n);

// x87 precision control: on x86-64 every float and double operation runs on SSE at
// its own type's precision, so these change nothing. They return and take the
// precision field (0x000 24-bit, 0x200 53-bit, 0x300 64-bit); the field reads as 0x200.
constexpr int32_t kFpuPrecision24 = 0x000;
constexpr int32_t kFpuPrecision53 = 0x200;
constexpr int32_t kFpuPrecision64 = 0x300;
int32_t SetFpuPrecision(int32_t bits);
void RestoreFpuPrecision(int32_t bits);
