// Engine maths: vectors, row-major 4x4 matrices with row vectors (p' = p * M),
// the transform interface every vertex, point and matrix operation goes through,
// placements, quaternions, the symmetric eigen-solver and the specular power table.
#pragma once
#include <cstdint>
#include <array>
#include <vector>

#include "engine/engine.h"

struct VornVec3 {
  float x = 0, y = 0, z = 0;
};
struct VornVec4 {
  float x = 0, y = 0, z = 0, w = 0;
};
using VornQuat = VornVec4;  // (x, y, z, w)

struct VornMatrix {
  float m[4][4] = {};
  static VornMatrix Identity();
};

class VornLight;
class VornMaterial;
class VornScene;

// Six-float output record of the vertex-list transform (x, y, z first).
struct VornVertexOut {
  float v[6];
};
struct VornVertexList {
  const uint8_t* source = nullptr;  // 48-byte vertices, position first
  int count = 0;
  VornVertexOut* out = nullptr;
};

// The transform interface, in the order of its slots.
class VornTransform {
 public:
  virtual ~VornTransform() = default;
  virtual void Rotate(const VornVec3& v, VornVec3& out, const VornMatrix& m) = 0;
  virtual void TransformPoint(const VornVec3& p, VornVec3& out, const VornMatrix& m) = 0;
  virtual void Multiply(const VornMatrix& a, const VornMatrix& b, VornMatrix& out) = 0;
  virtual void TransformVertexList(VornVertexList& list, const VornMatrix& m) = 0;
  virtual void UnpackColour(uint32_t rgb, VornVec3& out) = 0;
  // The lighting's colour terms, (blue, green, red) scaled to 0..255. A null
  // light counts as black with scales 1; a null scene adds no ambient colour.
  virtual void DiffuseTerm(const VornLight* light, const VornMaterial& m, float out[3]) = 0;
  virtual void AmbientTerm(const VornScene* scene, const VornLight* light, const VornMaterial& m, float out[3]) = 0;
  virtual float Power(float a, float b) = 0;
  virtual float Dot(const VornVec3& a, const VornVec3& b) = 0;
  // out = b x a (the engine's operand order).
  virtual void Cross(const VornVec3& a, const VornVec3& b, VornVec3* out) = 0;
  virtual float DistanceSquared(const VornVec3& a, const VornVec3& b) = 0;
  // Writes the transposed rotation, row 3 = -(t * R^T) and m33 = 1; m03, m13 and
  // m23 of `out` are left as they were.
  virtual void InvertRigid(const VornMatrix& src, VornMatrix& out) = 0;
};

class VornTransformFpu : public VornTransform {
 public:
  void Rotate(const VornVec3& v, VornVec3& out, const VornMatrix& m) override;
  void TransformPoint(const VornVec3& p, VornVec3& out, const VornMatrix& m) override;
  void Multiply(const VornMatrix& a, const VornMatrix& b, VornMatrix& out) override;
  void TransformVertexList(VornVertexList& list, const VornMatrix& m) override;
  void UnpackColour(uint32_t rgb, VornVec3& out) override;
  void DiffuseTerm(const VornLight* light, const VornMaterial& m, float out[3]) override;
  void AmbientTerm(const VornScene* scene, const VornLight* light, const VornMaterial& m, float out[3]) override;
  float Power(float a, float b) override;
  float Dot(const VornVec3& a, const VornVec3& b) override;
  void Cross(const VornVec3& a, const VornVec3& b, VornVec3* out) override;
  float DistanceSquared(const VornVec3& a, const VornVec3& b) override;
  void InvertRigid(const VornMatrix& src, VornMatrix& out) override;
};

// The engine-wide transform object (exists between engine Init and Shutdown;
// a default object otherwise, so callers never see null).
VornTransform& Transform();

// Angle reduction: the floating remainder by 6.2831854820251465 (sign kept).
float ReduceAngle(float a);
// Rows 0-2 of the rotation for (pitch, yaw, roll); m03 = m13 = m23 = 0.
void BuildRotation(float pitch, float yaw, float roll, VornMatrix& m);

class VornPlacement {
 public:
  static constexpr uint32_t kScalePending = 0x2;
  VornPlacement();
  void Reset();
  void SetPosition(float x, float y, float z);
  void SetOrientation(float pitch, float yaw, float roll);
  void SetScale(float x, float y, float z);
  void ApplyScale();
  void GetPosition(float* x, float* y, float* z) const;
  void GetAngles(float* pitch, float* yaw, float* roll) const;
  void GetScale(float* x, float* y, float* z) const;

  uint32_t flags = 0;
  VornVec3 position;
  VornVec3 angles;
  VornVec3 scale{1, 1, 1};
  VornMatrix matrix;
};

void QuatToMatrix(const VornQuat& q, VornMatrix& out);  // upper 3x3 only
void QuatSlerp(VornQuat& out, const VornQuat& q0, const VornQuat& q1, float t);

// Eigenvalues (unsorted) and eigenvectors (columns of `vectors`) of a symmetric
// 3x3 matrix; the upper off-diagonal part of `a` is consumed.
void JacobiEigen3(double a[3][3], double values[3], double vectors[3][3]);

class PowerTable {
 public:
  PowerTable(int n, float exponent);
  void Fill(float exponent);
  float Lookup(float x) const;  // 255 * value[round(n * x)], 0 <= x <= 1
  int Count() const { return n_; }
  float Exponent() const { return e_; }
  float Value(int i) const { return table_[static_cast<size_t>(i)][0]; }
  float Delta(int i) const { return table_[static_cast<size_t>(i)][1]; }
  PowerTable* prev = nullptr;
  PowerTable* next = nullptr;

 private:
  int n_;
  float e_;
  std::vector<std::array<float, 2>> table_;
};

// Precision control does not exist on x86-64's SSE arithmetic: this changes
// nothing, and the work the engine brackets for double precision is written in
// double.
void SetX87ControlWord(uint32_t precision_flags, uint32_t exception_flags);
