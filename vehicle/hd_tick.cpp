// The high-detail car's tick: controls, the adaptive sub-steps over the car's own
// stages, the housekeeping of engine, tyres and brakes, and the spindles put back
// when a knock turned them out of line with the chassis.
#include <algorithm>
#include <cfloat>
#include <cmath>

#include "common/rotation.h"
#include "common/trace.h"
#include "engine/vidman.h"
#include "frontend/options.h"
#include "race/step_probe.h"
#include "shell/plrfile.h"
#include "vehicle/hd_integrator.h"
#include "vehicle/hdvehicle.h"

namespace {

constexpr double kTwoPi = 6.283185307179586;

// The car's stages of the sub-step loop. A sub-step whose corrector leaves a state that
// is not sane (a body beyond the model bound, or not a number) or whose solves dropped
// rows without effective mass fails the tick: the remaining stages then do nothing and
// the tick is undone whole.
class CarStages final : public HDStages {
 public:
  explicit CarStages(HDVehicle& car) : car_(car) {}
  void ComputeForces() override {
    if (!failed_) car_.ComputeForces();
  }
  void HalfStep(double h) override {
    if (failed_) return;
    // The count is noted before the predictor and compared after the corrector, so a row dropped
    // in either solve of the pair fails the tick.
    singularBefore_ = car_.model.singularRowCount;
    car_.HalfStep(h);
  }
  double FullStep(double h) override {
    // Once failed, the loop gets a plain 1.0 instead of a value worked out from bodies that may no
    // longer be finite.
    if (failed_) return 1.0;
    const double s = car_.FullStep(h);
    if (car_.model.singularRowCount == singularBefore_ && Sane()) return s;
    failed_ = true;
    return 1.0;
  }
  void RejectStep() override {
    if (!failed_) car_.RejectStep();
  }
  bool Failed() const { return failed_; }

 private:
  // The model checks its own bodies; engine, gearbox and wheel spin are integrated outside it and
  // need their own test.
  bool Sane() const {
    if (!car_.model.StateSane()) return false;
    const HDDriveline& d = car_.driveline;
    if (!std::isfinite(d.engineSpeed) || !std::isfinite(d.gearboxSpeed)) return false;
    for (const HDCorner& c : car_.corners)
      if (!std::isfinite(c.spin) || !std::isfinite(c.wheelAngle)) return false;
    return true;
  }
  HDVehicle& car_;
  int32_t singularBefore_ = 0;
  bool failed_ = false;
};

}  // namespace

// This copy spans the whole tick, while the one made by SaveStepState is overwritten at every
// sub-step. Corners are copied whole, so their temperatures, wear and stick points come back too.
void HDVehicle::SaveTickStart() {
  TickStart& t = tickStart_;
  const int32_t n = std::min(model.bodyCount, PModel::kMaxBodies);
  for (int32_t i = 0; i < n; ++i) {
    const PModelBody& b = model.bodies[i];
    t.position[i] = b.position;
    t.orientation[i] = b.orientation;
    t.velocity[i] = b.velocity;
    t.angularMomentum[i] = b.angularMomentum;
    t.force[i] = b.force;
    t.torque[i] = b.torque;
  }
  for (int32_t i = 0; i < 4; ++i) t.corners[i] = corners[i];
  t.engineSpeed = driveline.engineSpeed;
  t.gearboxSpeed = driveline.gearboxSpeed;
  for (int32_t i = 0; i < 4; ++i) t.undertrayClearance[i] = undertrayClearance[i];
  t.scraping = scraping;
  t.maxScrapeForce = maxScrapeForce;
  t.fwClearance = aero.fwClearance;
}

void HDVehicle::RestoreTickStart() {
  const TickStart& t = tickStart_;
  const int32_t n = std::min(model.bodyCount, PModel::kMaxBodies);
  for (int32_t i = 0; i < n; ++i) {
    PModelBody& b = model.bodies[i];
    b.position = t.position[i];
    b.orientation = t.orientation[i];
    b.velocity = t.velocity[i];
    b.angularMomentum = t.angularMomentum[i];
    b.force = t.force[i];
    b.torque = t.torque[i];
    // Angular velocity is not in the snapshot but derived from the restored momentum. The world
    // inverse inertia must be rebuilt from the restored orientation first, because the next line
    // uses it.
    b.UpdateWorldInverseInertia();
    b.angularVelocity = Mat3::Rotate(b.worldInverseInertia, b.angularMomentum);
  }
  for (int32_t i = 0; i < 4; ++i) corners[i] = t.corners[i];
  driveline.engineSpeed = t.engineSpeed;
  driveline.gearboxSpeed = t.gearboxSpeed;
  for (int32_t i = 0; i < 4; ++i) undertrayClearance[i] = t.undertrayClearance[i];
  scraping = t.scraping;
  maxScrapeForce = t.maxScrapeForce;
  aero.fwClearance = t.fwClearance;
  // Constraint geometry follows from the body poses, so it is refreshed only after all of them are
  // back.
  model.UpdateConstraintGeometry();
}

void HDVehicle::Step(double race_time) {
  if (!Ready()) return;
  if (gVidMan.timeScale != 1.0 && gOptions.IsFrontEndActive()) return;
  // The early returns stand above this line, so they leave the caller's floating-point precision
  // untouched. A new return further down would have to restore it.
  const int32_t precision = SetFpuPrecision(kFpuPrecision53);
  ApplyControls();
  // The snapshot is taken after the controls are applied, so undoing a failed tick does not take
  // back what they changed in the saved state.
  SaveTickStart();
  CarStages stages(*this);
  race::NoteStep("IntegrateTick", slotId);
  IntegrateTick(stages, timeStep, gPlayerFile.halfRate.value, time);
  if (stages.Failed()) {
    // Nothing of the failed tick stays: the car is back where the tick began, stopped.
    RestoreTickStart();
    StopMotion();
    // The trace is written for the first failure only; failedTicksInRow counts consecutive
    // failures and is cleared by the next good tick.
    if (nonFiniteSteps++ == 0)
      SW_TRACE(1, "HDVehicle::Step: a sub-step left a state that is not sane; the tick is undone and the car stopped");
    ++failedTicksInRow;
  } else {
    failedTicksInRow = 0;
  }
  // The sum of the two front tyres' lateral forces. After a failed tick it uses the values the
  // corners had when the tick began.
  steeringFeedback = corners[0].lateralForce + corners[1].lateralForce;
  // The clock moves on even when the tick failed. The integration above still used the previous
  // time as its start.
  time = race_time;
  // A failed tick ends here: the housekeeping belongs to a tick that happened.
  if (!stages.Failed()) {
    UpdateEngine();
    for (HDCorner& c : corners) {
      // Keeps the angle within one turn, with its sign kept: 7.0 becomes about 0.717 and -7.0
      // about -0.717.
      c.wheelAngle = std::fmod(c.wheelAngle, kTwoPi);
      race::NoteStep("HDCorner::UpdateTireThermal", c.index);
      c.UpdateTireThermal(timeStep);
    }
    for (int32_t i = 0; i < 4; ++i) {
      HDCorner& c = corners[i];
      const PModelBody* carrier = i >= 2 && rearAxle ? rearAxle : c.spindle;
      if (!carrier) continue;
      c.appliedBrakeTorque = driveline.appliedBrake[i];
      race::NoteStep("HDCorner::UpdateBrake", i);
      c.UpdateBrake(timeStep, *carrier);
      // The disc's wear changes the wheel's inertia.
      if (c.inverseWheelInertia > 0) driveline.inverseSpinInertia[i] = c.inverseWheelInertia;
    }
    ReseatSpindles();
  }
  // Runs for failed ticks as well, so the published state matches the bodies after an undo.
  FillState();
  if (precision != kFpuPrecision53) RestoreFpuPrecision(precision);
}

// Puts the spindles, wheels and fuel tank at their rest places relative to the chassis and gives
// them its velocity, so the suspension starts without relative motion. Detached corners are left
// out.
void HDVehicle::RestSuspension() {
  if (!Ready()) return;
  const Mat3& m = body->orientation;
  for (HDCorner& c : corners) {
    PModelBody* s = c.spindle;
    if (!s || c.detached) continue;
    s->position = Mat3::TransformPoint(m, body->position, c.restPoint);
    Mat3 r = m;
    Vec3 euler;
    // The rotation is applied to a copy of the chassis matrix, and the resulting Euler angles are
    // what SetOrientation takes.
    Mat3::RotateLocal(r, c.restRotation, &euler);
    s->SetOrientation(euler);
    s->UpdateWorldInverseInertia();
    s->velocity = body->velocity;
    s->SetAngularVelocity(body->angularVelocity);
    if (c.wheel) {
      // Only position and velocity are set here; the wheel's orientation and turning come from
      // SyncWheelBodies below, once its carrier is in place.
      c.wheel->position = Mat3::TransformPoint(m, body->position, c.wheelRestPoint);
      c.wheel->velocity = body->velocity;
    }
    // -DBL_MAX means there is no stick point. The next ground contact takes a new one where the
    // tyre touches, instead of pulling towards the old place.
    c.stickTime = -DBL_MAX;
  }
  if (fuelTank) {
    fuelTank->position = Mat3::TransformPoint(m, body->position, fuelTankMount);
    fuelTank->velocity = body->velocity;
  }
  SyncWheelBodies();
  model.UpdateConstraintGeometry();
  failedTicksInRow = 0;
  FillState();
}

void HDVehicle::ReseatSpindles() {
  const Mat3& m = body->orientation;
  bool moved = false;
  for (HDCorner& c : corners) {
    PModelBody* s = c.spindle;
    if (!s || c.detached) continue;
    const Mat3& o = s->orientation;
    // c1 and c2 are the cosines between the spindle's x axis and the chassis's x and z axes.
    // Turned 30 degrees about the vertical they are 0.87 and 0.5 in size, and the spindle is left
    // alone; at 50 degrees c2 reaches 0.77, above 0.7, and it is reseated.
    const double c1 = o.m[0] * m.m[0] + o.m[3] * m.m[3] + o.m[6] * m.m[6];
    const double c2 = o.m[0] * m.m[2] + o.m[3] * m.m[5] + o.m[6] * m.m[8];
    if (!(c1 < 0.5 || std::fabs(c2) > 0.7)) continue;
    s->position = Mat3::TransformPoint(m, body->position, c.restPoint);
    Mat3 r = m;
    Vec3 euler;
    Mat3::RotateLocal(r, c.restRotation, &euler);
    s->SetOrientation(euler);
    s->UpdateWorldInverseInertia();
    s->SetAngularVelocity(body->angularVelocity);
    moved = true;
  }
  // Wheels were last placed from the old spindle orientation, so they are rebuilt when at least
  // one spindle moved.
  if (moved) SyncWheelBodies();
}
