// The constraint solve: one equation per row at the level of accelerations with
// position and velocity feedback, A = J M^-1 J^T assembled body by body, A lambda = b
// solved by the generated model or the sparse plan, lambda applied as forces.
#include <cstring>
#include <type_traits>

#include "common/trace.h"
#include "shell/game.h"
#include "vehicle/generated_model.h"
#include "vehicle/pmodel.h"

namespace {

const Vec3 kAxes[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};

// Acceleration of a body point at arm r: the rigid-body terms the constraint rows
// must cancel, with the feedback on position and velocity.
Vec3 PointTerm(const PModelBody& b, const Vec3& r, const Vec3& a, const Vec3& alpha) {
  const Vec3& w = b.angularVelocity;
  return ConstraintPositionGain * (b.position + r) + ConstraintVelocityGain * (b.velocity + Cross(w, r)) + a +
         Cross(alpha, r) + Cross(w, Cross(w, r));
}

// One row as one body sees it: the generalised force it applies (a force f through
// the body's centre and a torque tau) and, by symmetry, what it measures.
struct BodyRow {
  int32_t row;
  double sign;
  Vec3 f;
  Vec3 tau;
  Vec3 wtau;  // W tau
};
// A row's place in the per-body scratch table, left unset until the row is written:
// clearing the whole table (hundreds of rows) each solve would cost more than the
// few rows a body has. Assigning `row` begins its life (the assignment is trivial).
union BodyRowSlot {
  BodyRowSlot() {}
  BodyRow row;
};
static_assert(std::is_trivially_copy_assignable_v<BodyRow> && std::is_trivially_destructible_v<BodyRow>);

// Entries per body are bounded by two ends of every constraint.
constexpr int32_t kMaxBodyRows = 2 * PModel::kMaxRows;

}  // namespace

// ---- geometry ----------------------------------------------------------------

void PModelJoint::Update() {
  posEntry->arm = Mat3::Rotate(posBody->orientation, posEntry->local);
  negEntry->arm = Mat3::Rotate(negBody->orientation, negEntry->local);
}

void PModelHinge::Update() {
  HingeEntry& p = *posEntry;
  HingeEntry& q = *negEntry;
  p.worldU = Mat3::Rotate(posBody->orientation, p.u);
  p.worldV = Mat3::Rotate(posBody->orientation, p.v);
  // The negative body takes nearly the same perpendicular pair, re-derived from its own axis.
  q.u = Mat3::RotateTransposed(negBody->orientation, p.worldU);
  q.v = Cross(q.axis, q.u);
  q.u = Cross(q.v, q.axis);
  q.worldU = Mat3::Rotate(negBody->orientation, q.u);
  q.worldV = Mat3::Rotate(negBody->orientation, q.v);
}

void PModelBar::Update() {
  posEntry->arm = Mat3::Rotate(posBody->orientation, posEntry->local);
  negEntry->arm = Mat3::Rotate(negBody->orientation, negEntry->local);
  const Vec3 gap = (posBody->position + posEntry->arm) - (negBody->position + negEntry->arm);
  const Vec3 d = (1.0 / gap.Length()) * gap;
  posEntry->direction = d;
  negEntry->direction = d;
}

// The length's second derivative has, besides the ends' accelerations along the bar,
// the bar's own turning: |g'|^2 - (g'.d)^2 over the length, g' the ends' relative
// velocity. Without it a bar turning with the car reads as lengthening, and the
// solve pulls its ends together against a gap that is not there.
void PModelBar::AddTurningTerm(double* b) const {
  const Vec3 gap = (posBody->position + posEntry->arm) - (negBody->position + negEntry->arm);
  const double length = gap.Length();
  if (!(length > 0.0)) return;
  const Vec3 rate = (posBody->velocity + Cross(posBody->angularVelocity, posEntry->arm)) -
                    (negBody->velocity + Cross(negBody->angularVelocity, negEntry->arm));
  const double along = Dot(rate, posEntry->direction);
  b[posEntry->firstRow] -= (rate.LengthSquared() - along * along) / length;
}

void PModelBar::ResetLength() {
  const Vec3 p = Mat3::TransformPoint(posBody->orientation, posBody->position, posEntry->local);
  const Vec3 q = Mat3::TransformPoint(negBody->orientation, negBody->position, negEntry->local);
  const double length = (p - q).Length();
  posEntry->restLength = length;
  negEntry->restLength = length;
}

void PModel::UpdateConstraintGeometry() {
  for (int32_t i = 0; i < jointCount; ++i) joints[i].Update();
  for (int32_t i = 0; i < hingeCount; ++i) hinges[i].Update();
  for (int32_t i = 0; i < barCount; ++i) bars[i].Update();
}

// ---- assembly ------------------------------------------------------------------

void PModelBody::FillPattern(double** rows) const {
  int32_t first[kMaxBodyRows], size[kMaxBodyRows], count = 0;
  for (int32_t i = 0; i < jointEntryCount; ++i) first[count] = jointEntries[i].firstRow, size[count++] = 3;
  for (int32_t i = 0; i < hingeEntryCount; ++i) first[count] = hingeEntries[i].firstRow, size[count++] = 2;
  for (int32_t i = 0; i < barEntryCount; ++i) first[count] = barEntries[i].firstRow, size[count++] = 1;
  for (int32_t a = 0; a < count; ++a)
    for (int32_t b = 0; b < count; ++b)
      for (int32_t i = 0; i < size[a]; ++i)
        for (int32_t j = 0; j < size[b]; ++j) rows[first[a] + i][first[b] + j] = 1.0;
}

void PModelBody::Assemble() const {
  if (jointEntryCount + hingeEntryCount + barEntryCount == 0) return;
  double* b = rightSide;
  double** a = rowTable;
  const Vec3 lin = inverseMass * force;
  const Vec3 alpha = Mat3::Rotate(worldInverseInertia, torque - Cross(angularVelocity, angularMomentum));
  const double k1 = ConstraintPositionGain, k2 = ConstraintVelocityGain;

  BodyRowSlot slots[kMaxBodyRows];
  int32_t count = 0;
  for (int32_t i = 0; i < jointEntryCount; ++i) {
    const JointEntry& e = jointEntries[i];
    const Vec3 q = PointTerm(*this, e.arm, lin, alpha);
    const double s = e.side ? 1.0 : -1.0;
    b[e.firstRow] -= s * q.x;
    b[e.firstRow + 1] -= s * q.y;
    b[e.firstRow + 2] -= s * q.z;
    for (int k = 0; k < 3; ++k) {
      const Vec3 tau = Cross(e.arm, kAxes[k]);
      slots[count++].row = {e.firstRow + k, s, kAxes[k], tau, Mat3::Rotate(worldInverseInertia, tau)};
    }
  }
  for (int32_t i = 0; i < hingeEntryCount; ++i) {
    const HingeEntry& e = hingeEntries[i];
    const Vec3& u = e.worldU;
    const Vec3& v = e.worldV;
    Vec3 g = alpha + k2 * angularVelocity;
    if (e.side) {
      const PModelHinge& h = *e.hinge;
      const Vec3 negAxis = Mat3::Rotate(h.negBody->orientation, h.negEntry->axis);
      const Vec3 posAxis = Mat3::Rotate(h.posBody->orientation, h.posEntry->axis);
      g += k1 * RotationVectorBetween(negAxis, posAxis);
    }
    // The rows measure the relative rate along U and V, which turn with the positive
    // body: their rates of change, (w_pos - w_neg) . (w_pos x U) and likewise for V,
    // go with the positive side whole. Split per body by each one's own turning they
    // would couple the two rows by the spin about the axis and feed the wheels'
    // spin into the car.
    double t1 = Dot(g, u), t2 = Dot(g, v);
    if (e.side) {
      const Vec3& other = e.hinge->negBody->angularVelocity;
      const Vec3 axis = Cross(u, v);
      const double ap = Dot(angularVelocity, axis), up = Dot(angularVelocity, u), vp = Dot(angularVelocity, v);
      const double an = Dot(other, axis), un = Dot(other, u), vn = Dot(other, v);
      t1 += an * vp - ap * vn;
      t2 += ap * un - an * up;
    }
    const double s = e.side ? 1.0 : -1.0;
    b[e.firstRow] -= s * t1;
    b[e.firstRow + 1] -= s * t2;
    slots[count++].row = {e.firstRow, s, {0, 0, 0}, u, Mat3::Rotate(worldInverseInertia, u)};
    slots[count++].row = {e.firstRow + 1, s, {0, 0, 0}, v, Mat3::Rotate(worldInverseInertia, v)};
  }
  for (int32_t i = 0; i < barEntryCount; ++i) {
    const BarEntry& e = barEntries[i];
    const double q = Dot(PointTerm(*this, e.arm, lin, alpha), e.direction);
    if (e.side)
      b[e.firstRow] -= q - k1 * e.restLength;
    else
      b[e.firstRow] += q;
    const double s = e.side ? 1.0 : -1.0;
    const Vec3 tau = Cross(e.arm, e.direction);
    slots[count++].row = {e.firstRow, s, e.direction, tau, Mat3::Rotate(worldInverseInertia, tau)};
  }

  // Every pair of rows once (each row with itself too), into the lower triangle:
  // s_p s_q (f_p . f_q / m + tau_q . W tau_p).
  for (int32_t p = 0; p < count; ++p) {
    const BodyRow& rp = slots[p].row;
    for (int32_t q = 0; q <= p; ++q) {
      const BodyRow& rq = slots[q].row;
      const double value =
          rp.sign * rq.sign * (Dot(rp.f, rq.f) * inverseMass + Dot(rq.tau, rp.wtau));
      if (rp.row >= rq.row)
        a[rp.row][rq.row] += value;
      else
        a[rq.row][rp.row] += value;
    }
  }
}

// ---- the solve -------------------------------------------------------------------

void PModel::Assemble() {
  if (n <= 0) return;
  if (generated) {
    generated->Zero();
  } else {
    for (int32_t i = 0; i < n; ++i) {
      std::memset(rowTable[i], 0, sizeof(double) * n);
      rightSide[i] = 0.0;
    }
  }
  UpdateConstraintGeometry();
  for (int32_t i = 0; i < bodyCount; ++i) bodies[i].Assemble();
  for (int32_t i = 0; i < barCount; ++i) bars[i].AddTurningTerm(rightSide);
  for (int32_t i = 0; i < jointCount; ++i)
    if (joints[i].flags & kReleasedFlag)
      for (int k = 0; k < 3; ++k) ReleaseRow(joints[i].posEntry->firstRow + k);
  for (int32_t i = 0; i < hingeCount; ++i)
    if (hinges[i].flags & kReleasedFlag)
      for (int k = 0; k < 2; ++k) ReleaseRow(hinges[i].posEntry->firstRow + k);
  for (int32_t i = 0; i < barCount; ++i)
    if (bars[i].flags & kReleasedFlag) ReleaseRow(bars[i].posEntry->firstRow);
}

void PModel::SolveAssembled() {
  if (n <= 0) return;
  CountSingular(generated ? generated->FactorAndSolve() : plan.Solve(rowTable, rightSide, n));
  if (stepPhase_ == 1) HoldMidpointToLaw();
}

void PModel::Solve() {
  Assemble();
  SolveAssembled();
}

void PModel::CountSingular(int32_t rows) {
  if (rows <= 0) return;
  if (singularRowCount == 0 && gGame.phase != Game::kRun)
    SW_TRACE(1, "Physics model: %d constraint row(s) without effective mass were left out of the solve", rows);
  singularRowCount += rows;
}

void PModel::ReleaseRow(int32_t i) {
  if (generated) {
    generated->ReleaseRow(i);
    return;
  }
  if (i < 0 || i >= n) return;
  for (int32_t j = 0; j < n; ++j) {
    rowTable[i][j] = 0.0;
    rowTable[j][i] = 0.0;
  }
  rowTable[i][i] = 1.0;
  rightSide[i] = 0.0;
}

void PModel::ApplyConstraintForces() {
  if (n <= 0) return;
  const double* l = rightSide;
  for (int32_t i = 0; i < jointCount; ++i) {
    const PModelJoint& j = joints[i];
    const int32_t r = j.posEntry->firstRow;
    const Vec3 f{l[r], l[r + 1], l[r + 2]};
    j.posBody->AddForceAtOffset(j.posEntry->arm, f);
    j.negBody->SubtractForceAtOffset(j.negEntry->arm, f);
  }
  for (int32_t i = 0; i < hingeCount; ++i) {
    const PModelHinge& h = hinges[i];
    const int32_t r = h.posEntry->firstRow;
    h.posBody->torque += l[r] * h.posEntry->worldU + l[r + 1] * h.posEntry->worldV;
    h.negBody->torque -= l[r] * h.negEntry->worldU + l[r + 1] * h.negEntry->worldV;
  }
  for (int32_t i = 0; i < barCount; ++i) {
    const PModelBar& b = bars[i];
    const Vec3 f = l[b.posEntry->firstRow] * b.posEntry->direction;
    b.posBody->AddForceAtOffset(b.posEntry->arm, f);
    b.negBody->SubtractForceAtOffset(b.negEntry->arm, f);
  }
}

// ---- the step's closing law ------------------------------------------------------
// The feedback is meant to close a gap as a critically damped oscillator does. Inside
// the midpoint pair it also read the step's own truncation (the predictor's missing
// jerk at the midpoint, the straight moves' curvature at the end) as gaps, and with
// hw0 = 0.8 the pull against them, worked on by every constraint's load, fed the
// motion energy (a pendulum gained 0.16 % a minute at 160 Hz, ten times its one
// coordinate's midpoint rule). So each row's gap and rate are held to what the law
// itself gives from the step's start: at the midpoint the rates through the factors
// just made, at the end gaps and rates through those factors again, all moved along
// M^-1 J^T. A gap that is really there closes exactly as before.

void PModel::MeasureRows(double* gap, double* rate) const {
  // The relative place and velocity of two body points at their arms.
  auto points = [](const PModelBody& p, const Vec3& pArm, const PModelBody& q, const Vec3& qArm, Vec3* g, Vec3* v) {
    *g = (p.position + pArm) - (q.position + qArm);
    *v = (p.velocity + Cross(p.angularVelocity, pArm)) - (q.velocity + Cross(q.angularVelocity, qArm));
  };
  Vec3 g, v;
  for (int32_t i = 0; i < jointCount; ++i) {
    const PModelJoint& j = joints[i];
    points(*j.posBody, j.posEntry->arm, *j.negBody, j.negEntry->arm, &g, &v);
    const int32_t r = j.posEntry->firstRow;
    gap[r] = g.x, gap[r + 1] = g.y, gap[r + 2] = g.z;
    rate[r] = v.x, rate[r + 1] = v.y, rate[r + 2] = v.z;
  }
  for (int32_t i = 0; i < hingeCount; ++i) {
    const PModelHinge& h = hinges[i];
    const HingeEntry& p = *h.posEntry;
    const HingeEntry& q = *h.negEntry;
    const Vec3 c = RotationVectorBetween(Mat3::Rotate(h.negBody->orientation, q.axis),
                                         Mat3::Rotate(h.posBody->orientation, p.axis));
    const Vec3& wp = h.posBody->angularVelocity;
    const Vec3& wn = h.negBody->angularVelocity;
    gap[p.firstRow] = Dot(c, p.worldU);
    gap[p.firstRow + 1] = Dot(c, p.worldV);
    rate[p.firstRow] = Dot(wp, p.worldU) - Dot(wn, q.worldU);
    rate[p.firstRow + 1] = Dot(wp, p.worldV) - Dot(wn, q.worldV);
  }
  for (int32_t i = 0; i < barCount; ++i) {
    const PModelBar& b = bars[i];
    points(*b.posBody, b.posEntry->arm, *b.negBody, b.negEntry->arm, &g, &v);
    gap[b.posEntry->firstRow] = Dot(g, b.posEntry->direction) - b.posEntry->restLength;
    rate[b.posEntry->firstRow] = Dot(v, b.posEntry->direction);
  }
}

bool PModel::SolveFactored(double* b) {
  return generated ? generated->SolveFactored(b) : plan.SolveFactored(rowTable, b, n);
}

void PModel::ZeroReleasedRows(double* b) const {
  for (int32_t i = 0; i < jointCount; ++i)
    if (joints[i].flags & kReleasedFlag)
      for (int k = 0; k < 3; ++k) b[joints[i].posEntry->firstRow + k] = 0.0;
  for (int32_t i = 0; i < hingeCount; ++i)
    if (hinges[i].flags & kReleasedFlag)
      for (int k = 0; k < 2; ++k) b[hinges[i].posEntry->firstRow + k] = 0.0;
  for (int32_t i = 0; i < barCount; ++i)
    if (bars[i].flags & kReleasedFlag) b[bars[i].posEntry->firstRow] = 0.0;
}

void PModel::SpreadRows(const double* x, Vec3* velocity, Vec3* momentum) const {
  for (int32_t i = 0; i < bodyCount; ++i) velocity[i] = momentum[i] = {};
  const PModelBody* base = bodies.get();
  auto push = [&](const PModelBody* b, const Vec3& arm, const Vec3& f) {
    velocity[b - base] += f;
    momentum[b - base] += Cross(arm, f);
  };
  for (int32_t i = 0; i < jointCount; ++i) {
    const PModelJoint& j = joints[i];
    const int32_t r = j.posEntry->firstRow;
    const Vec3 f{x[r], x[r + 1], x[r + 2]};
    push(j.posBody, j.posEntry->arm, f);
    push(j.negBody, j.negEntry->arm, -f);
  }
  for (int32_t i = 0; i < hingeCount; ++i) {
    const PModelHinge& h = hinges[i];
    const int32_t r = h.posEntry->firstRow;
    momentum[h.posBody - base] += x[r] * h.posEntry->worldU + x[r + 1] * h.posEntry->worldV;
    momentum[h.negBody - base] -= x[r] * h.negEntry->worldU + x[r + 1] * h.negEntry->worldV;
  }
  for (int32_t i = 0; i < barCount; ++i) {
    const PModelBar& b = bars[i];
    const Vec3 f = x[b.posEntry->firstRow] * b.posEntry->direction;
    push(b.posBody, b.posEntry->arm, f);
    push(b.negBody, b.negEntry->arm, -f);
  }
  for (int32_t i = 0; i < bodyCount; ++i) velocity[i] = bodies[i].inverseMass * velocity[i];
}

// The midpoint solve: the predicted rates become the law's, v0 - (h/2) (k1 g0 + k2 v0),
// through the factors of this very solve. The change moves the bodies in the
// corrector and, through the velocity feedback, the multipliers.
void PModel::HoldMidpointToLaw() {
  stepPhase_ = 0;
  MeasureRows(midGap_, midRate_);
  for (int32_t i = 0; i < n; ++i) {
    const double law = startRate_[i] - halfStep_ * startFeedback_[i];
    rowWork_[i] = law - midRate_[i];
    midRate_[i] = law;
  }
  ZeroReleasedRows(rowWork_);
  if (!SolveFactored(rowWork_)) return;
  for (int32_t i = 0; i < n; ++i) rightSide[i] -= ConstraintVelocityGain * rowWork_[i];
  SpreadRows(rowWork_, moveVelocity_, moveSpin_);
  for (int32_t i = 0; i < bodyCount; ++i) moveSpin_[i] = Mat3::Rotate(bodies[i].worldInverseInertia, moveSpin_[i]);
  stepPhase_ = 2;
}

// After the corrector: gaps to g0 + h v_mid and then rates to v0 - h (k1 g_mid +
// k2 v_mid), each a linear move along M^-1 J^T. Both go through the midpoint's factors
// rather than a factorisation of their own: the end's A differs from them by the
// step's turn of the geometry, so a move lands near its target, and a second solve of
// what is left, with the same factors, lands closer. The energy a pendulum keeps over
// 600 s and a coasting car's are those of the end's own factors to 0.1 %.
void PModel::HoldEndToLaw(double dt) {
  constexpr int kPasses = 2;
  UpdateConstraintGeometry();
  MeasureRows(rowGap_, rowRate_);
  for (int32_t i = 0; i < n; ++i) rowWork_[i] = startGap_[i] + dt * midRate_[i] - rowGap_[i];
  for (int pass = 0; pass < kPasses; ++pass) {
    ZeroReleasedRows(rowWork_);
    if (!SolveFactored(rowWork_)) return;
    SpreadRows(rowWork_, moveVelocity_, moveSpin_);
    for (int32_t i = 0; i < bodyCount; ++i) {
      PModelBody& b = bodies[i];
      b.position += moveVelocity_[i];
      Mat3::RotateByVector(b.orientation, Mat3::Rotate(b.worldInverseInertia, moveSpin_[i]));
      b.UpdateWorldInverseInertia();
      b.angularVelocity = Mat3::Rotate(b.worldInverseInertia, b.angularMomentum);
    }
    UpdateConstraintGeometry();
    MeasureRows(rowGap_, rowRate_);
    if (pass + 1 < kPasses)
      for (int32_t i = 0; i < n; ++i) rowWork_[i] = startGap_[i] + dt * midRate_[i] - rowGap_[i];
  }
  for (int pass = 0; pass < kPasses; ++pass) {
    for (int32_t i = 0; i < n; ++i)
      rowWork_[i] = startRate_[i] - dt * (ConstraintPositionGain * midGap_[i] + ConstraintVelocityGain * midRate_[i]) -
                    rowRate_[i];
    ZeroReleasedRows(rowWork_);
    if (!SolveFactored(rowWork_)) return;
    SpreadRows(rowWork_, moveVelocity_, moveSpin_);
    for (int32_t i = 0; i < bodyCount; ++i) {
      PModelBody& b = bodies[i];
      b.velocity += moveVelocity_[i];
      b.angularMomentum += moveSpin_[i];
      b.angularVelocity = Mat3::Rotate(b.worldInverseInertia, b.angularMomentum);
    }
    if (pass + 1 < kPasses) MeasureRows(rowGap_, rowRate_);
  }
}

// ---- load-time structure ------------------------------------------------------------

void PModel::BuildPattern(double** rows, int32_t count) const {
  for (int32_t i = 0; i < count; ++i) std::memset(rows[i], 0, sizeof(double) * count);
  for (int32_t i = 0; i < bodyCount; ++i) bodies[i].FillPattern(rows);
}

int32_t PModel::OrderConstraints() {
  const int32_t total = jointCount + hingeCount + barCount;
  if (total <= 0 || total > kMaxConstraints) return 0;
  // Nodes: joints, hinges, bars, each in file order.
  int32_t size[kMaxConstraints];
  const PModelBody* ends[kMaxConstraints][2];
  for (int32_t i = 0; i < jointCount; ++i) size[i] = 3, ends[i][0] = joints[i].posBody, ends[i][1] = joints[i].negBody;
  for (int32_t i = 0; i < hingeCount; ++i) {
    const int32_t c = jointCount + i;
    size[c] = 2, ends[c][0] = hinges[i].posBody, ends[c][1] = hinges[i].negBody;
  }
  for (int32_t i = 0; i < barCount; ++i) {
    const int32_t c = jointCount + hingeCount + i;
    size[c] = 1, ends[c][0] = bars[i].posBody, ends[c][1] = bars[i].negBody;
  }
  // Coupled pairs as neighbour lists (a constraint shares a body with another).
  static thread_local uint8_t coupled[kMaxConstraints][kMaxConstraints];
  int32_t degree[kMaxConstraints] = {};
  static thread_local int32_t neighbours[kMaxConstraints][kMaxConstraints];
  for (int32_t i = 0; i < total; ++i)
    for (int32_t j = 0; j < total; ++j) {
      const bool c = i != j && (ends[i][0] == ends[j][0] || ends[i][0] == ends[j][1] ||
                                ends[i][1] == ends[j][0] || ends[i][1] == ends[j][1]);
      coupled[i][j] = c;
      if (c) neighbours[i][degree[i]++] = j;
    }
  int32_t order[kMaxConstraints], pos[kMaxConstraints], start[kMaxConstraints];
  for (int32_t i = 0; i < total; ++i) order[i] = pos[i] = i;
  start[0] = 0;
  for (int32_t i = 1; i < total; ++i) start[i] = start[i - 1] + size[i - 1];
  auto pairCost = [&](int32_t c) {
    int64_t sum = 0;
    for (int32_t k = 0; k < degree[c]; ++k) {
      const int64_t d = start[c] - start[neighbours[c][k]];
      sum += d * d;
    }
    return sum;
  };
  // Swapping neighbours at positions p and p + 1 moves only those two: the cost
  // changes by their own pairs, their pair with each other counted once.
  auto ownCost = [&](int32_t a, int32_t b) {
    const int64_t d = start[a] - start[b];
    return pairCost(a) + pairCost(b) - (coupled[a][b] ? d * d : 0);
  };
  auto swapCost = [&](int32_t p) {
    const int32_t a = order[p], b = order[p + 1];
    const int64_t before = ownCost(a, b);
    const int32_t s = start[a];
    start[b] = s;
    start[a] = s + size[b];
    order[p] = b, order[p + 1] = a;
    pos[a] = p + 1, pos[b] = p;
    return ownCost(a, b) - before;
  };
  // Improvements strictly lower a whole-number cost; the cap only guards hostile files.
  int64_t improvementsLeft = 1 << 20;
  for (bool improved = true; improved && improvementsLeft > 0;) {
    improved = false;
    for (int32_t c = 0; c < total; ++c)
      for (int dir = -1; dir <= 1; dir += 2) {
        while (improvementsLeft > 0) {
          const int32_t p = dir < 0 ? pos[c] - 1 : pos[c];
          if (p < 0 || p + 1 >= total) break;
          const int64_t delta = swapCost(p);
          if (delta < 0) {
            improved = true;
            --improvementsLeft;
            continue;
          }
          swapCost(p);  // back to the best order
          break;
        }
      }
  }
  for (int32_t i = 0; i < jointCount; ++i) joints[i].flags = start[i];
  for (int32_t i = 0; i < hingeCount; ++i) hinges[i].flags = start[jointCount + i];
  for (int32_t i = 0; i < barCount; ++i) bars[i].flags = start[jointCount + hingeCount + i];
  const int32_t last = order[total - 1];
  return start[last] + size[last];
}
