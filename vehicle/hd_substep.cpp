// The high-detail car's sub-step stages: the predictor and corrector of the explicit
// midpoint step over the driveline and the multibody model, the undo of a rejected
// step, and the wheel bodies rebuilt from their carriers after every stage.
#include <algorithm>

#include "vehicle/hdvehicle.h"

// Copies the driveline speeds and the corners' angle, spin and stick state, which live outside the
// multibody model. HalfStep calls this before anything moves, so FullStep and RejectStep both go
// back to the same starting point.
void HDVehicle::SaveStepState() {
  driveline.savedEngineSpeed = driveline.engineSpeed;
  driveline.savedGearboxSpeed = driveline.gearboxSpeed;
  for (HDCorner& c : corners) {
    c.savedWheelAngle = c.wheelAngle;
    c.savedSpin = c.spin;
    c.savedStickPoint = c.stickPoint;
    c.savedStickTime = c.stickTime;
  }
}

void HDVehicle::RestoreStepState() {
  driveline.engineSpeed = driveline.savedEngineSpeed;
  driveline.gearboxSpeed = driveline.savedGearboxSpeed;
  for (HDCorner& c : corners) {
    c.wheelAngle = c.savedWheelAngle;
    c.spin = c.savedSpin;
    c.stickPoint = c.savedStickPoint;
    c.stickTime = c.savedStickTime;
  }
}

void HDVehicle::HalfStep(double h) {
  SaveStepState();
  const int32_t n = std::min(model.bodyCount, PModel::kMaxBodies);
  for (int32_t i = 0; i < n; ++i) {
    // Forces and torques are copied before the driveline and constraint solves run, so RejectStep
    // can hand them back as they stood when the step began.
    stepForce[i] = model.bodies[i].force;
    stepTorque[i] = model.bodies[i].torque;
  }
  SolveDriveline(h);
  model.Solve();
  model.ApplyConstraintForces();
  model.IntegrateAll(h);
  SyncWheelBodies();
}

double HDVehicle::FullStep(double h) {
  // The corrector covers the whole step from its start, so the predictor's driveline and wheel
  // changes are dropped first; otherwise they would be counted twice.
  RestoreStepState();
  SolveDriveline(h);
  model.Solve();
  model.ApplyConstraintForces();
  const double s = model.RestepAll(h);
  SyncWheelBodies();
  return s;
}

void HDVehicle::RejectStep() {
  RestoreStepState();
  model.RestoreAll();
  const int32_t n = std::min(model.bodyCount, PModel::kMaxBodies);
  for (int32_t i = 0; i < n; ++i) {
    model.bodies[i].force = stepForce[i];
    model.bodies[i].torque = stepTorque[i];
  }
}

void HDVehicle::SyncWheelBodies() {
  for (int32_t i = 0; i < 4; ++i) {
    HDCorner& c = corners[i];
    // Corners 2 and 3 follow the rear axle when the car has one; every other corner follows its
    // own spindle.
    const PModelBody* carrier = i >= 2 && rearAxle ? rearAxle : c.spindle;
    if (carrier) c.UpdateWheelOrientation(*carrier);
  }
}

void HDCorner::UpdateWheelOrientation(const PModelBody& carrier) {
  if (!wheel) return;
  // A detached corner is put back at the origin, motionless, after each stage, so whatever the
  // integration did to its bodies does not build up.
  if (detached) {
    for (PModelBody* b : {wheel, spindle}) {
      if (!b) continue;
      b->position = Vec3();
      b->velocity = Vec3();
      b->SetAngularVelocity(Vec3());
      b->SetOrientation(Vec3());
    }
    return;
  }
  Mat3 m = carrier.orientation;
  // The order matters: mounting rotation, then the bend, and the rolling angle last, so a bent
  // wheel turns about its bent axle.
  if (onAxle) Mat3::RotateLocal(m, staticRotation);
  if (bent) Mat3::RotateLocal(m, Vec3{0, toeOffset, camberOffset});
  Mat3::RotateAboutLocalX(m, wheelAngle);
  wheel->orientation = m;
  wheel->UpdateWorldInverseInertia();
  // The axle is the first column of m. With a still carrier, an axle along world x and a spin of
  // 50, the wheel gets (50, 0, 0).
  wheel->SetAngularVelocity(carrier.angularVelocity + spin * Vec3{m.m[0], m.m[3], m.m[6]});
}
