// The high-detail car's tick: controls, the adaptive sub-steps over the car's own
// stages, the housekeeping of engine, tyres and brakes, and the spindles put back
// when a knock turned them out of line with the chassis.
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

bool Finite(const Vec3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// The car's stages of the sub-step loop. A corrector that leaves any state not finite
// undoes the step and stops the car; the remaining stages then do nothing.
class CarStages final : public HDStages {
 public:
  explicit CarStages(HDVehicle& car) : car_(car) {}
  void ComputeForces() override {
    if (!failed_) car_.ComputeForces();
  }
  void HalfStep(double h) override {
    if (!failed_) car_.HalfStep(h);
  }
  double FullStep(double h) override {
    if (failed_) return 1.0;
    const double s = car_.FullStep(h);
    if (AllFinite()) return s;
    failed_ = true;
    car_.RejectStep();
    car_.StopMotion();
    if (car_.nonFiniteSteps++ == 0)
      SW_TRACE(1, "HDVehicle::Step: a sub-step left a state not finite; the car is stopped");
    return 1.0;
  }
  void RejectStep() override {
    if (!failed_) car_.RejectStep();
  }
  bool Failed() const { return failed_; }

 private:
  bool AllFinite() const {
    const PModel& m = car_.model;
    for (int32_t i = 0; i < m.bodyCount; ++i) {
      const PModelBody& b = m.bodies[i];
      if (!Finite(b.position) || !Finite(b.velocity) || !Finite(b.angularMomentum)) return false;
    }
    const HDDriveline& d = car_.driveline;
    if (!std::isfinite(d.engineSpeed) || !std::isfinite(d.gearboxSpeed)) return false;
    for (const HDCorner& c : car_.corners)
      if (!std::isfinite(c.spin) || !std::isfinite(c.wheelAngle)) return false;
    return true;
  }
  HDVehicle& car_;
  bool failed_ = false;
};

}  // namespace

void HDVehicle::Step(double race_time) {
  if (!Ready()) return;
  if (gVidMan.timeScale != 1.0 && gOptions.IsFrontEndActive()) return;
  const int32_t precision = SetFpuPrecision(kFpuPrecision53);
  ApplyControls();
  CarStages stages(*this);
  race::NoteStep("IntegrateTick", slotId);
  IntegrateTick(stages, timeStep, gPlayerFile.halfRate.value, time);
  steeringFeedback = corners[0].lateralForce + corners[1].lateralForce;
  time = race_time;
  // A stopped car's tick ends here: nothing of the failed sub-step goes on.
  if (!stages.Failed()) {
    UpdateEngine();
    for (HDCorner& c : corners) {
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
  FillState();
  if (precision != kFpuPrecision53) RestoreFpuPrecision(precision);
}

void HDVehicle::ReseatSpindles() {
  const Mat3& m = body->orientation;
  bool moved = false;
  for (HDCorner& c : corners) {
    PModelBody* s = c.spindle;
    if (!s || c.detached) continue;
    const Mat3& o = s->orientation;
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
  if (moved) SyncWheelBodies();
}
