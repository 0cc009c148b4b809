// A small rigid multibody model: named bodies joined by joints (a point held on a
// point, 3 rows), hinges (an axis held parallel to an axis, 2 rows) and bars (a
// distance held, 1 row). Angular momentum is each body's primary rotational state;
// omega and the world inverse inertia W are derived from it. Stepping is an explicit
// midpoint pair: Integrate (h/2) saves the state and predicts, Restep (h) corrects
// from the saved state with the predicted velocities; the model's pair also holds each
// constraint row to its closing law. Nothing allocates while stepping.
#pragma once
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>

#include "vehicle/pmodel_maths.h"
#include "vehicle/sparse_plan.h"

class GeneratedModel;
struct PModelHinge;

// The bound on every component of a body's position, velocity and spin, in the model's
// file and while it steps: beyond it the solver's products overflow within a step.
constexpr double kMaxModelCoordinate = 1e6;
inline bool WithinModelBound(const Vec3& v) {
  return std::fabs(v.x) <= kMaxModelCoordinate && std::fabs(v.y) <= kMaxModelCoordinate &&
         std::fabs(v.z) <= kMaxModelCoordinate;
}

// Feedback gains of every constraint (omega0^2 and 2 omega0); the car's load sets them.
extern double ConstraintPositionGain;
extern double ConstraintVelocityGain;
constexpr double kStartPositionGain = 16384.0;
constexpr double kStartVelocityGain = 256.0;

struct JointEntry {
  Vec3 local;  // point in the body frame
  Vec3 arm;    // M local, refreshed each solve
  int32_t firstRow = 0;
  uint8_t side = 0;  // 1 on the positive body
};

struct HingeEntry {
  Vec3 axis, u, v;   // body frame; axis unit
  Vec3 worldU, worldV;
  PModelHinge* hinge = nullptr;
  int32_t firstRow = 0;
  uint8_t side = 0;
};

struct BarEntry {
  Vec3 local;
  Vec3 arm;
  int32_t firstRow = 0;
  uint8_t side = 0;
  double restLength = 0.0;
  Vec3 direction;  // unit, from the negative point to the positive point
};

class PModelBody {
 public:
  PModelBody() = default;
  PModelBody(const PModelBody&) = delete;
  PModelBody& operator=(const PModelBody&) = delete;

  void Init(const char* name_in, double mass_in, const Vec3& inertia_in);
  void Free();
  void SetOrientation(const Vec3& euler);
  void SetAngularVelocity(const Vec3& omega);
  // Leaves W alone: the next operation that turns the body refreshes it.
  void SetInertia(const Vec3& inertia_in);
  void UpdateWorldInverseInertia();
  void UpdateAngularMomentum();
  void AddForceAtPoint(const Vec3& point, const Vec3& f);
  void AddForceAtOffset(const Vec3& offset, const Vec3& f);
  void SubtractForceAtOffset(const Vec3& offset, const Vec3& f);
  // offset runs from the point of application to the centre of mass.
  void ApplyImpulse(const Vec3& impulse, const Vec3& offset);
  void NormalVelocityAndMass(const Vec3& point, const Vec3& normal, double* normalSpeed,
                             double* inverseEffectiveMass, Vec3* tangential = nullptr) const;
  void Integrate(double dt);
  // The corrector; the result is the caller's step-size hint (1.0, or less when the
  // forces moved too much between predictor and corrector). The two vectors are added
  // to the midpoint velocity and angular velocity for the move only.
  double Restep(double dt, const Vec3& moveVelocity = {}, const Vec3& moveSpin = {});
  void Restore();

  bool AllocateEntries(int32_t joints, int32_t hinges, int32_t bars);
  JointEntry* AddJointEntry(const Vec3& local, int32_t firstRow, uint8_t side);
  HingeEntry* AddHingeEntry(const Vec3& localAxis, PModelHinge* hinge, int32_t firstRow, uint8_t side);
  BarEntry* AddBarEntry(const Vec3& local, int32_t firstRow, uint8_t side, double restLength);
  // 1.0 at every pair of rows of this body's entries, in rows.
  void FillPattern(double** rows) const;
  // This body's share of A (lower triangle) and b.
  void Assemble() const;

  std::string name;
  Vec3 position;
  Mat3 orientation;
  Vec3 velocity;
  Vec3 angularVelocity;
  Vec3 angularMomentum;
  double mass = 1.0;
  double inverseMass = 1.0;
  Vec3 inertia{1, 1, 1};
  Vec3 inverseInertia{1, 1, 1};
  Mat3 worldInverseInertia;
  Vec3 force;
  Vec3 torque;
  Vec3 savedPosition;
  Mat3 savedOrientation;
  Vec3 savedVelocity;
  Vec3 savedAngularMomentum;
  Vec3 savedForce;
  Vec3 savedTorque;
  double* rightSide = nullptr;
  double** rowTable = nullptr;
  int32_t jointEntryCount = 0;
  std::unique_ptr<JointEntry[]> jointEntries;
  int32_t hingeEntryCount = 0;
  std::unique_ptr<HingeEntry[]> hingeEntries;
  int32_t barEntryCount = 0;
  std::unique_ptr<BarEntry[]> barEntries;

 private:
  int32_t jointCapacity_ = 0, hingeCapacity_ = 0, barCapacity_ = 0;
};

constexpr int32_t kReleasedFlag = 1;

struct PModelJoint {
  std::string name;
  PModelBody* posBody = nullptr;
  JointEntry* posEntry = nullptr;
  PModelBody* negBody = nullptr;
  JointEntry* negEntry = nullptr;
  Vec3 position;
  int32_t flags = 0;  // the first row while loading; bit 0 "released" after
  void Update();
};

struct PModelHinge {
  std::string name;
  PModelBody* posBody = nullptr;
  HingeEntry* posEntry = nullptr;
  PModelBody* negBody = nullptr;
  HingeEntry* negEntry = nullptr;
  Vec3 axis;
  int32_t flags = 0;
  void Update();
};

struct PModelBar {
  std::string name;
  PModelBody* posBody = nullptr;
  BarEntry* posEntry = nullptr;
  PModelBody* negBody = nullptr;
  BarEntry* negEntry = nullptr;
  Vec3 posPoint;
  Vec3 negPoint;
  int32_t flags = 0;
  void Update();
  // Adds the bar's turning to its row of the right side b.
  void AddTurningTerm(double* b) const;
  void ResetLength();
};

// Appends one message to "pmodel_error.txt" in the working folder; nothing when the
// file cannot be opened.
void AppendModelError(const char* message);

class PModel {
 public:
  static constexpr int32_t kMaxBodies = 56;
  static constexpr int32_t kMaxConstraints = 128;
  static constexpr int32_t kMaxRows = 256;

  PModel() = default;
  ~PModel();
  PModel(const PModel&) = delete;
  PModel& operator=(const PModel&) = delete;

  // 0 when the model is ready; -1 with the model empty and one message in
  // "pmodel_error.txt" and the trace.
  int32_t Read(const char* path);
  void Clear();
  PModelBody* FindBody(const char* name);
  PModelBar* FindBar(const char* name);
  void ClearForces();
  void UpdateConstraintGeometry();
  // Assemble then SolveAssembled: the constraint forces' multipliers in the right side.
  void Solve();
  // Zeroes, updates the geometry, assembles A and b and releases the released rows.
  void Assemble();
  // Factors the assembled system and leaves the multipliers in the right side.
  void SolveAssembled();
  void ApplyConstraintForces();
  void ReleaseRow(int32_t i);
  // The predictor of every body. Also notes each row's gap and rate at the step's start
  // for the closing law the solve at the midpoint and RestepAll then hold.
  void IntegrateAll(double dt);
  double RestepAll(double dt);
  void RestoreAll();
  // Each row's constraint value (a joint's point gap, a hinge's misalignment along U
  // and V, a bar's length past its rest) and its rate, as the feedback reads them.
  void MeasureRows(double* gap, double* rate) const;
  void MoveBodies(PModelBody* ref, const Vec3& position, const Vec3& euler, bool connectedOnly);
  // Every body's position, velocity and spin within the model bound (not NaN).
  bool StateSane() const;

  // Load steps, public for the tests of the ordering and the pattern.
  int32_t OrderConstraints();
  void BuildPattern(double** rows, int32_t count) const;

  int32_t bodyCount = 0;
  std::unique_ptr<PModelBody[]> bodies;
  int32_t jointCount = 0;
  std::unique_ptr<PModelJoint[]> joints;
  int32_t hingeCount = 0;
  std::unique_ptr<PModelHinge[]> hinges;
  int32_t barCount = 0;
  std::unique_ptr<PModelBar[]> bars;
  int32_t n = 0;
  std::unique_ptr<double[]> matrixStorage;
  std::unique_ptr<double*[]> ownedRowTable;
  std::unique_ptr<double[]> ownedRightSide;
  double** rowTable = nullptr;
  double* rightSide = nullptr;
  GeneratedModel* generated = nullptr;
  SparsePlan plan;
  // Rows decoupled because their pivot vanished (redundant or massless constraints).
  int32_t singularRowCount = 0;

 private:
  friend class PModelReader;
  void CountSingular(int32_t rows);
  bool SolveFactored(double* b);
  void ZeroReleasedRows(double* b) const;
  // M^-1 J^T x per body, as a velocity and an angular momentum.
  void SpreadRows(const double* x, Vec3* velocity, Vec3* momentum) const;
  void HoldMidpointToLaw();
  void HoldEndToLaw(double dt);

  // The step's closing law: 0 outside a step, 1 predicted, 2 the midpoint solved.
  int32_t stepPhase_ = 0;
  double halfStep_ = 0.0;
  double startGap_[kMaxRows] = {}, startRate_[kMaxRows] = {}, startFeedback_[kMaxRows] = {};
  double midGap_[kMaxRows] = {}, midRate_[kMaxRows] = {};
  double rowGap_[kMaxRows] = {}, rowRate_[kMaxRows] = {}, rowWork_[kMaxRows] = {};
  Vec3 moveVelocity_[kMaxBodies], moveSpin_[kMaxBodies];
};
