/*
 * Steps a set of rigid bodies tied by joints, hinges and bars through time in two stages.
 * IntegrateAll measures the constraint errors, saves each body's state and predicts ahead; after
 * forces are worked out again at the predicted state, RestepAll starts over from the saved state
 * with the new forces, or RestoreAll abandons the step. Angular momentum is what gets integrated,
 * and angular velocity is derived from it through the world inverse inertia, so a change of
 * orientation must refresh that matrix before the velocity.
 */
#include "vehicle/pmodel.h"

#include "common/ascii.h"
#include "vehicle/generated_model.h"

double ConstraintPositionGain = kStartPositionGain;
double ConstraintVelocityGain = kStartVelocityGain;

// ---- PModelBody -------------------------------------------------------------

void PModelBody::Init(const char* name_in, double mass_in, const Vec3& inertia_in) {
  // Mass and all three inertias must be nonzero, as they are inverted without a check. The world
  // inverse inertia is not computed here; SetOrientation does that.
  name = name_in ? name_in : "";
  mass = mass_in;
  inverseMass = 1.0 / mass_in;
  inertia = inertia_in;
  inverseInertia = {1.0 / inertia.x, 1.0 / inertia.y, 1.0 / inertia.z};
  UpdateAngularMomentum();
}

void PModelBody::Free() {
  name.clear();
  name.shrink_to_fit();
  jointEntries.reset();
  hingeEntries.reset();
  barEntries.reset();
  jointEntryCount = hingeEntryCount = barEntryCount = 0;
  jointCapacity_ = hingeCapacity_ = barCapacity_ = 0;
  // These pointers are dropped without a delete, since the body does not own the storage.
  rightSide = nullptr;
  rowTable = nullptr;
}

// Keeps the angular momentum and lets the spin follow, so a body with unequal inertias may turn at
// a different rate afterwards. To set a given spin, call SetAngularVelocity after this.
void PModelBody::SetOrientation(const Vec3& euler) {
  orientation = Mat3::FromEuler(euler);
  UpdateWorldInverseInertia();
  angularVelocity = Mat3::Rotate(worldInverseInertia, angularMomentum);
}

void PModelBody::SetAngularVelocity(const Vec3& omega) {
  angularVelocity = omega;
  // Without this the next step would derive the spin from the old momentum and undo the
  // assignment.
  UpdateAngularMomentum();
}

void PModelBody::SetInertia(const Vec3& inertia_in) {
  inertia = inertia_in;
  inverseInertia = {1.0 / inertia.x, 1.0 / inertia.y, 1.0 / inertia.z};
  UpdateAngularMomentum();
}

// Computes R * D * R^T directly, with D the diagonal of body-frame inverse inertias. Call it after
// each change of orientation or inertia and before angular velocity is derived.
void PModelBody::UpdateWorldInverseInertia() {
  const Mat3& m = orientation;
  Mat3& w = worldInverseInertia;
  const double d[3] = {inverseInertia.x, inverseInertia.y, inverseInertia.z};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      w.m[3 * i + j] =
          m.m[3 * i] * d[0] * m.m[3 * j] + m.m[3 * i + 1] * d[1] * m.m[3 * j + 1] + m.m[3 * i + 2] * d[2] * m.m[3 * j + 2];
}

void PModelBody::UpdateAngularMomentum() {
  // The spin is taken into the body frame, where the inertia is diagonal, scaled there and turned
  // back to world axes.
  angularMomentum = Mat3::Rotate(orientation, Scale(inertia, Mat3::RotateTransposed(orientation, angularVelocity)));
}

// The point is a world position; AddForceAtOffset takes the arm from the centre of mass instead,
// already in world axes.
void PModelBody::AddForceAtPoint(const Vec3& point, const Vec3& f) {
  force += f;
  torque += Cross(point - position, f);
}

void PModelBody::AddForceAtOffset(const Vec3& offset, const Vec3& f) {
  force += f;
  torque += Cross(offset, f);
}

void PModelBody::SubtractForceAtOffset(const Vec3& offset, const Vec3& f) {
  force -= f;
  torque -= Cross(offset, f);
}

void PModelBody::ApplyImpulse(const Vec3& impulse, const Vec3& offset) {
  velocity += inverseMass * impulse;
  angularMomentum += Cross(impulse, offset);
  angularVelocity = Mat3::Rotate(worldInverseInertia, angularMomentum);
}

// Each output may be null. The inverse effective mass is the change in normal speed per unit of
// impulse along n, which must be a unit vector. If n passes through the centre of mass, r x n is
// zero and only inverseMass is left.
void PModelBody::NormalVelocityAndMass(const Vec3& point, const Vec3& n, double* normalSpeed,
                                       double* inverseEffectiveMass, Vec3* tangential) const {
  const Vec3 r = point - position;
  const Vec3 vp = velocity + Cross(angularVelocity, r);
  const double vn = Dot(vp, n);
  if (normalSpeed) *normalSpeed = vn;
  if (inverseEffectiveMass)
    *inverseEffectiveMass = inverseMass + Dot(n, Cross(Mat3::Rotate(worldInverseInertia, Cross(r, n)), r));
  if (tangential) *tangential = vp - vn * n;
}

void PModelBody::Integrate(double dt) {
  savedPosition = position;
  savedOrientation = orientation;
  savedVelocity = velocity;
  savedAngularMomentum = angularMomentum;
  // The forces are saved as well, because Restep compares the new ones with them and Restore puts
  // them back.
  savedForce = force;
  savedTorque = torque;
  // The predictor carries the acceleration's term too. Without it the predicted
  // midpoint misses ((dt^2)/2) a, which the constraints' position feedback reads as a
  // gap of (dt^2)/2 times each row's velocity-product term (a turning bar looks
  // longer) and pulls against; the corrector turns that pull into energy, at first
  // order in the step at the car's gains (dt w0 = 0.8 per half step's pair).
  const Vec3 alpha = Mat3::Rotate(worldInverseInertia, torque - Cross(angularVelocity, angularMomentum));
  // Must run before the velocity update, as it uses the velocity at the start. With dt 0.01, speed
  // 10 and acceleration 20 the body moves 0.1 + 0.001 = 0.101.
  position += dt * velocity + (0.5 * dt * dt * inverseMass) * force;
  Mat3::RotateByVector(orientation, dt * angularVelocity + (0.5 * dt * dt) * alpha);
  velocity += (dt * inverseMass) * force;
  angularMomentum += dt * torque;
  UpdateWorldInverseInertia();
  angularVelocity = Mat3::Rotate(worldInverseInertia, angularMomentum);
}

// Repeats the step from the saved state with the present forces, and returns 1, or less when force
// or torque changed sharply since the prediction. For mass 10, a saved force of 720 and a change
// of 3000, the ratio is 3000 / (1280 + 720) = 1.5 and the factor 0.5 / 1.5 = 0.333.
double PModelBody::Restep(double dt, const Vec3& moveVelocity, const Vec3& moveSpin) {
  double factor = 1.0;
  const Vec3 df = force - savedForce;
  // Compares squares, so 0.25 means a change of over half the saved force. The mass term in the
  // divisor below keeps a small change on a barely loaded body from counting as a sharp one.
  if (df.LengthSquared() > 0.25 * savedForce.LengthSquared()) {
    const double ratio = df.Length() / (128.0 * mass + savedForce.Length());
    if (ratio > 0.5) factor = 0.5 / ratio;
  }
  const Vec3 dtq = torque - savedTorque;
  if (dtq.LengthSquared() > 0.25 * savedTorque.LengthSquared()) {
    // The smallest inertia gives the smallest divisor, and so the strictest test for torque about
    // an unknown axis.
    double smallest = inertia.x;
    if (inertia.y < smallest) smallest = inertia.y;
    if (inertia.z < smallest) smallest = inertia.z;
    const double ratio = dtq.Length() / (128.0 * smallest + savedTorque.Length());
    if (ratio > 0.5 && 0.5 / ratio < factor) factor = 0.5 / ratio;
  }
  // Uses the predicted velocity, so it must come before the next line overwrites it. The rotation
  // below likewise needs the predicted spin before it is derived anew.
  position = savedPosition + dt * (velocity + moveVelocity);
  velocity = savedVelocity + (dt * inverseMass) * force;
  orientation = savedOrientation;
  Mat3::RotateByVector(orientation, dt * (angularVelocity + moveSpin));
  angularMomentum = savedAngularMomentum + dt * torque;
  UpdateWorldInverseInertia();
  angularVelocity = Mat3::Rotate(worldInverseInertia, angularMomentum);
  return factor;
}

void PModelBody::Restore() {
  position = savedPosition;
  orientation = savedOrientation;
  velocity = savedVelocity;
  angularMomentum = savedAngularMomentum;
  force = savedForce;
  torque = savedTorque;
  // The world inverse inertia and spin are not saved, so they are rebuilt from the restored
  // orientation and momentum.
  UpdateWorldInverseInertia();
  angularVelocity = Mat3::Rotate(worldInverseInertia, angularMomentum);
}

// Discards any earlier entries, and pointers to them with it. The arrays do not grow afterwards,
// so pointers returned by the Add methods hold until the next call here or Free. A negative count
// is refused before anything changes.
bool PModelBody::AllocateEntries(int32_t joints, int32_t hinges, int32_t bars) {
  if (joints < 0 || hinges < 0 || bars < 0) return false;
  jointEntries.reset(joints ? new JointEntry[joints] : nullptr);
  hingeEntries.reset(hinges ? new HingeEntry[hinges] : nullptr);
  barEntries.reset(bars ? new BarEntry[bars] : nullptr);
  jointCapacity_ = joints;
  hingeCapacity_ = hinges;
  barCapacity_ = bars;
  jointEntryCount = hingeEntryCount = barEntryCount = 0;
  return true;
}

// Returns null once the allocated capacity is used up. The arm is the local point turned into
// world axes at the present orientation, so it goes stale when the body turns.
JointEntry* PModelBody::AddJointEntry(const Vec3& local, int32_t firstRow, uint8_t side) {
  if (jointEntryCount >= jointCapacity_) return nullptr;
  JointEntry& e = jointEntries[jointEntryCount++];
  e.local = local;
  e.arm = Mat3::Rotate(orientation, local);
  e.firstRow = firstRow;
  e.side = side;
  return &e;
}

HingeEntry* PModelBody::AddHingeEntry(const Vec3& localAxis, PModelHinge* hinge, int32_t firstRow,
                                      uint8_t side) {
  if (hingeEntryCount >= hingeCapacity_) return nullptr;
  HingeEntry& e = hingeEntries[hingeEntryCount++];
  // Stores the axis with the two directions u and v in the body frame; only u and v are also kept
  // in world axes.
  MakeHingeFrame(localAxis, &e.axis, &e.u, &e.v);
  e.worldU = Mat3::Rotate(orientation, e.u);
  e.worldV = Mat3::Rotate(orientation, e.v);
  e.hinge = hinge;
  e.firstRow = firstRow;
  e.side = side;
  return &e;
}

BarEntry* PModelBody::AddBarEntry(const Vec3& local, int32_t firstRow, uint8_t side, double restLength) {
  if (barEntryCount >= barCapacity_) return nullptr;
  BarEntry& e = barEntries[barEntryCount++];
  e.local = local;
  e.arm = Mat3::Rotate(orientation, local);
  e.firstRow = firstRow;
  e.side = side;
  e.restLength = restLength;
  return &e;
}

// ---- PModel -----------------------------------------------------------------

PModel::~PModel() {
  Clear();
  plan.Free();
}

void PModel::Clear() {
  for (int32_t i = 0; i < bodyCount; ++i) bodies[i].Free();
  bodies.reset();
  joints.reset();
  hinges.reset();
  bars.reset();
  bodyCount = jointCount = hingeCount = barCount = 0;
  // Only our own storage is freed; a generated model's is static and shared, and the
  // owned pointers never hold it.
  matrixStorage.reset();
  ownedRowTable.reset();
  ownedRightSide.reset();
  rowTable = nullptr;
  rightSide = nullptr;
  n = 0;
  generated = nullptr;
  plan.Free();
  singularRowCount = 0;
  stepPhase_ = 0;
}

PModelBody* PModel::FindBody(const char* name) {
  if (!name) return nullptr;
  for (int32_t i = 0; i < bodyCount; ++i)
    if (AsciiEqualNoCase(bodies[i].name.c_str(), name)) return &bodies[i];
  return nullptr;
}

// Unnamed bars are skipped, so an empty name finds nothing; among equal names the first bar wins.
PModelBar* PModel::FindBar(const char* name) {
  if (!name) return nullptr;
  for (int32_t i = 0; i < barCount; ++i)
    if (!bars[i].name.empty() && AsciiEqualNoCase(bars[i].name.c_str(), name)) return &bars[i];
  return nullptr;
}

// Needed before each new evaluation: the Add methods accumulate and neither integration stage
// clears the sums, so old forces would be counted again.
void PModel::ClearForces() {
  for (int32_t i = 0; i < bodyCount; ++i) {
    bodies[i].force = {};
    bodies[i].torque = {};
  }
}

// Gaps and rates are measured before any body moves, so they describe the start of the step. A
// model without constraint rows, or with more rows or bodies than the fixed arrays hold, skips the
// record and leaves the phase at 0.
void PModel::IntegrateAll(double dt) {
  stepPhase_ = 0;
  if (n > 0 && n <= kMaxRows && bodyCount <= kMaxBodies) {
    UpdateConstraintGeometry();
    MeasureRows(startGap_, startRate_);
    for (int32_t i = 0; i < n; ++i)
      startFeedback_[i] = ConstraintPositionGain * startGap_[i] + ConstraintVelocityGain * startRate_[i];
    halfStep_ = dt;
    stepPhase_ = 1;
  }
  for (int32_t i = 0; i < bodyCount; ++i) bodies[i].Integrate(dt);
}

// The per-body corrections are used only when the phase has reached 2; at 0 or 1 each body takes
// the plain restep. The result is the smallest factor among the bodies, so the most disturbed one
// decides; an empty model gives 1.
double PModel::RestepAll(double dt) {
  const bool law = stepPhase_ == 2;
  double smallest = 1.0;
  for (int32_t i = 0; i < bodyCount; ++i) {
    const double f = law ? bodies[i].Restep(dt, moveVelocity_[i], moveSpin_[i]) : bodies[i].Restep(dt);
    if (f < smallest) smallest = f;
  }
  // Comes after the loop, when all bodies have reached their end positions.
  if (law) HoldEndToLaw(dt);
  stepPhase_ = 0;
  return smallest;
}

// Stops at the first body whose position, velocity or spin is out of bounds. Orientation is not
// examined.
bool PModel::StateSane() const {
  for (int32_t i = 0; i < bodyCount; ++i) {
    const PModelBody& b = bodies[i];
    if (!WithinModelBound(b.position) || !WithinModelBound(b.velocity) || !WithinModelBound(b.angularVelocity))
      return false;
  }
  return true;
}

void PModel::RestoreAll() {
  // Drops the record of the abandoned step, so that a later RestepAll cannot apply its
  // corrections.
  stepPhase_ = 0;
  for (int32_t i = 0; i < bodyCount; ++i) bodies[i].Restore();
}

// Moves the chosen bodies as one rigid group so that ref lands at p1 with orientation euler1. With
// connectedOnly the group is ref and whatever is linked to it, directly or through other bodies,
// by constraints not released.
void PModel::MoveBodies(PModelBody* ref, const Vec3& p1, const Vec3& euler1, bool connectedOnly) {
  if (!ref || bodyCount > kMaxBodies) return;
  const int32_t refIndex = static_cast<int32_t>(ref - bodies.get());
  // Also turns away a pointer to a body of another model, whose index would fall outside the
  // array.
  if (refIndex < 0 || refIndex >= bodyCount) return;
  bool selected[kMaxBodies] = {};
  auto index = [this](const PModelBody* b) { return static_cast<int32_t>(b - bodies.get()); };
  if (!connectedOnly) {
    for (int32_t i = 0; i < bodyCount; ++i) selected[i] = true;
  } else {
    selected[refIndex] = true;
    // Each pass either selects a body or ends: at most bodyCount passes.
    for (bool grew = true; grew;) {
      grew = false;
      auto spread = [&](const PModelBody* a, const PModelBody* b, int32_t flags) {
        if (flags & kReleasedFlag) return;
        const int32_t ia = index(a), ib = index(b);
        // Acts only when exactly one of the two is selected, which lets the passes end once
        // nothing new is reached.
        if (selected[ia] != selected[ib]) {
          selected[ia] = selected[ib] = true;
          grew = true;
        }
      };
      for (int32_t i = 0; i < jointCount; ++i) spread(joints[i].posBody, joints[i].negBody, joints[i].flags);
      for (int32_t i = 0; i < hingeCount; ++i) spread(hinges[i].posBody, hinges[i].negBody, hinges[i].flags);
      for (int32_t i = 0; i < barCount; ++i) spread(bars[i].posBody, bars[i].negBody, bars[i].flags);
    }
  }
  // Copies, not references: the loop moves ref itself, and bodies after it still need the old
  // pose.
  const Vec3 p0 = ref->position;
  const Mat3 m0 = ref->orientation;
  const Mat3 m1 = Mat3::FromEuler(euler1);
  const Mat3 r = Mat3::Multiply(m1, Mat3::Transposed(m0));
  for (int32_t i = 0; i < bodyCount; ++i) {
    if (!selected[i]) continue;
    PModelBody& b = bodies[i];
    // The place relative to ref is taken in ref's old axes and laid out in the new ones, so a body
    // 1.5 along ref's old x axis ends 1.5 along its new x axis from p1.
    b.position = Mat3::Rotate(m1, Mat3::RotateTransposed(m0, b.position - p0)) + p1;
    b.orientation = Mat3::Multiply(r, b.orientation);
    // Goes through SetOrientation to refresh the world inverse inertia and spin. Linear velocity
    // and angular momentum are not turned with the body.
    b.SetOrientation(Mat3::ToEuler(b.orientation));
  }
}
