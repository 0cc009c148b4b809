// The computer-driven car model's 40 Hz tick: a rigid body on four wheels with
// series springs, friction-circle tyres, a torque map, a gearbox and a one-way clutch.
#include <cmath>

#include "common/rotation.h"
#include "race/field_vec.h"
#include "race/htree.h"
#include "race/vehicle_dynamics.h"

namespace {

// This is the cosine of 45 degrees, the tilt at which ComputeTyreForce changes the axis it builds
// the tyre directions from.
constexpr float kSqrtHalf = 0.7071067811865476f;
constexpr float kTwoPi = 6.283185307179586f;
constexpr float kSpinAngleLimit = 50.265484f;  // 16 pi

// Which wheels the engine drives, and each one's share of the driveline.
inline float DriveShare(int32_t drivetrain, int wheel) {
  // In each case the four shares add up to 1, so a torque split by them is passed on whole and a
  // sum of spins weighted by them is a mean.
  switch (drivetrain) {
    case 1: return 0.25f;
    case 2: return wheel < 2 ? 0.5f : 0.0f;
    default: return wheel >= 2 ? 0.5f : 0.0f;
  }
}

}  // namespace

float VehicleDynamicsMeanDrivenSpin(const VehicleDynamics& d);
// Undriven wheels have share 0 and drop out. With the rear pair driven and spins of -40 and -44
// the result is -42.
float VehicleDynamicsMeanDrivenSpin(const VehicleDynamics& d) {
  float s = 0.0f;
  for (int i = 0; i < 4; ++i) s += DriveShare(d.drivetrain, i) * d.wheels[i].spin;
  return s;
}

// Runs one tick as n sub-steps. The length comes from passDt or fastPassDt, while t is just
// recorded in lastStepTime, which PostEffectEvent later puts in its message.
void VehicleDynamics::StepAIModel(float t) {
  const FieldVec spin = FieldVec::Of(angularVelocity);
  const float w2 = Dot(spin, spin);
  int32_t n = passes;
  float dt = passDt;
  // A fast-rotating car gets one more pass with its own step length. The choice is made once,
  // before the loop, so the sub-steps of a tick all have the same length.
  if (w2 > spinThresholdSq) {
    n = passes + 1;
    dt = fastPassDt;
  }
  subDt = dt;
  // The wheels keep their own copy of the step, because ComputeTyreForce and IntegrateSpin have no
  // access to the car.
  for (AIWheel& w : wheels) w.dt = dt;
  // The order matters: forces are cleared and then summed, the wheel pass needs this sub-step's
  // drive and brake torques, and integration must come last because it consumes all of them.
  for (int32_t i = 0; i < n; ++i) {
    BeginAISubStep();
    AddAIGravityAndAero();
    UpdateAIEngineAndBrakes();
    UpdateAIWheelForces();
    IntegrateAISubStep();
  }
  lastStepTime = t;
}

void VehicleDynamics::BeginAISubStep() {
  for (int i = 0; i < 3; ++i) force[i] = torque[i] = 0.0f;
  if (shiftTimer > 0.0f) UpdateAIShift();
  // The ratio and wheel inertias depend on the gear, so they are rebuilt when gear differs from
  // appliedGear. UpdateAIShift runs first so that a shift ending now takes effect in this same
  // sub-step.
  if (gear == appliedGear) return;
  appliedGear = gear;
  gearRatio = gear == 0 ? 0.0f : gear < 0 ? ratios[0] : gear <= 7 ? ratios[gear] : 0.0f;
  // Engine inertia felt at the wheels grows with the square of the ratio. A ratio of 10 and an
  // inertia of 0.2 give 20, of which each wheel of a driven pair gets 10.
  const float driveline = gearRatio * gearRatio * engineInertia;
  for (int i = 0; i < 4; ++i) {
    AIWheel& w = wheels[i];
    w.spinInertia = w.baseSpinInertia + DriveShare(drivetrain, i) * driveline;
    w.inverseSpinInertia = w.spinInertia > 0.0f ? 1.0f / w.spinInertia : 0.0f;
  }
}

// While the timer runs, gear is 0 and the driveline is open, so the throttle is taken over here to
// bring the engine to the speed the requested gear will need.
void VehicleDynamics::UpdateAIShift() {
  shiftTimer -= subDt;
  if (shiftTimer <= 0.0f) {
    gear = requestedGear;
    return;
  }
  float target;
  if (launchActive && requestedGear == 1) {
    target = launchSpeed;
  } else {
    const float ratio = requestedGear < 0 ? ratios[0] : requestedGear >= 1 && requestedGear <= 7 ? ratios[requestedGear] : 0.0f;
    // Forward motion is along negative local z, so wheels spin negatively when driving forward,
    // and the minus sign turns that into a positive engine speed.
    target = -(VehicleDynamicsMeanDrivenSpin(*this) * ratio);
  }
  // The throttle is proportional within 50 units of the target: 0.5 when on it, 1 from 50 below, 0
  // from 50 above.
  const float th = (target - engineSpeed + 50.0f) * 0.01f;
  throttle = th < 0.0f ? 0.0f : th > 1.0f ? 1.0f : th;
}

void VehicleDynamics::AddAIGravityAndAero() {
  const float* R = orientation;
  const float gy = -9.81f * mass;
  // Gravity acts along world y. The second row of R is that axis seen from the car, so it turns
  // the weight into car axes.
  for (int i = 0; i < 3; ++i) force[i] += R[3 + i] * gy;
  const FieldVec wind_local = ToLocal(R, FieldVec::Of(wind));
  float air[3];
  for (int i = 0; i < 3; ++i) air[i] = localVelocity[i] - wind_local[i];
  // Against the car's own motion on each axis, not the air's.
  for (int i = 0; i < 3; ++i) {
    const float d = air[i] * air[i] * drag[i];
    // An axis with zero car speed gets no drag, even in wind.
    if (localVelocity[i] > 0.0f) force[i] -= d;
    else if (localVelocity[i] < 0.0f) force[i] += d;
  }
  // Downforce needs forward motion, but its size follows the air speed, so a headwind adds to it.
  // The arm turns it into a pitch torque.
  if (localVelocity[2] < 0.0f) {
    const float d = air[2] * air[2] * downforce;
    force[1] -= d;
    torque[0] += d * downforceArm;
  }
  if (throttleDrag != 0.0f) {
    // This drag is linear in speed: throttle 1 and throttleDrag 0.5 give a force of -32 per unit
    // of speed on each axis.
    const float k = throttle * throttleDrag * -64.0f;
    for (int i = 0; i < 3; ++i) force[i] += localVelocity[i] * k;
  }
}

void VehicleDynamics::UpdateAIEngineAndBrakes() {
  // Cleared in each sub-step, because the clutch adds to it below and ComputeTyreForce then
  // subtracts the road's reaction.
  for (AIWheel& w : wheels) w.wheelTorque = 0.0f;
  // A speed of exactly 0 means a stopped engine. The brakes are held full on until startTimer runs
  // out and the engine jumps to idle speed.
  if (engineSpeed == 0.0f) {
    brake = 1.0f;
    if (startTimer > 0.0f) {
      startTimer -= subDt;
      if (startTimer <= 0.0f) {
        startTimer = 0.0f;
        engineSpeed = idleSpeed;
      }
    }
  }
  for (int i = 0; i < 4; ++i) {
    const AIAxleBrakes& a = i < 2 ? frontBrakes : rearBrakes;
    // Assigned afresh rather than added, since ComputeTyreForce later adds rolling resistance to
    // it and may scale it down.
    wheels[i].brakeTorque = brake * a.brakeTorque + a.frictionTorque;
  }
  if (fuel <= 0.0f) throttle = 0.0f;

  // The lookup speed is clamped to the map: the engine speed can stand above the rev
  // limit (a velocity set from outside, a run-down) and entry k + 1 must exist.
  if (torqueTableCount >= 2 && static_cast<int32_t>(torqueTable.size()) >= 2 * torqueTableCount) {
    const float top = static_cast<float>(torqueTableCount - 1);
    float x = engineSpeed / 32.0f;
    if (!(x > 0.0f)) x = 0.0f;  // NaN too
    if (x > top) x = top;
    int32_t k = static_cast<int32_t>(x);
    // At the top of the map k steps back by one and f becomes 1, which yields the last pair
    // exactly. With 20 pairs, x = 19 gives k = 18.
    if (k > torqueTableCount - 2) k = torqueTableCount - 2;
    const float f = x - static_cast<float>(k);
    const float* e = &torqueTable[static_cast<size_t>(2 * k)];
    closedTorque = e[0] + (e[2] - e[0]) * f;
    torqueRange = e[1] + (e[3] - e[1]) * f;
  } else {
    closedTorque = torqueRange = 0.0f;
  }
  engineTorque = closedTorque + throttle * torqueRange;

  // One-way clutch: it passes torque only towards the slower side.
  if (gear != 0 && engineSpeed > 0.0f) {
    // At equal speeds torque of both signs passes, which is the usual case in gear because
    // IntegrateAISubStep sets the engine to the wheels' speed. The sides differ during a launch or
    // when the idle or rev limit holds the engine.
    const bool blocked = (engineSpeed < wheelEngineSpeed && engineTorque > 0.0f) ||
                         (engineSpeed > wheelEngineSpeed && engineTorque < 0.0f);
    if (!blocked) {
      // Negative because forward spin is negative: torque 300 at ratio 10 gives -3000, or -1500 on
      // each wheel of a driven pair.
      const float wt = -engineTorque * gearRatio;
      for (int i = 0; i < 4; ++i) wheels[i].wheelTorque += wt * DriveShare(drivetrain, i);
    }
  }
}

void VehicleDynamics::UpdateAIWheelForces() {
  const float* R = orientation;
  for (AIWheel& w : wheels) {
    const FieldVec p{w.position[0], w.staticHeight, w.position[2]};
    // The velocity at the wheel is the body's velocity plus the rotation's share, angular velocity
    // crossed with the offset.
    const FieldVec wxp = Cross(FieldVec::Of(angularVelocity), p);
    for (int i = 0; i < 3; ++i) {
      w.centreWorld[i] = R[3 * i] * p[0] + R[3 * i + 1] * p[1] + R[3 * i + 2] * p[2] + position[i];
      w.pointVelocity[i] = localVelocity[i] + wxp[i];
    }
  }
  const float angle = steering * steerLock;
  const float c = std::cos(angle), s = std::sin(angle);
  for (int i = 0; i < 2; ++i) wheels[i].steerAngle = angle, wheels[i].steerCos = c, wheels[i].steerSin = s;
  for (AIWheel& w : wheels) w.UpdateGroundContact(R, position);

  // Skipped once the car leans more than about 45 degrees. What is added to one side is taken off
  // the other, so the total load is unchanged: deflections of 0.03, 0.01, 0.02 and 0.02 move 0.02
  // times the coupling.
  if (R[4] > 0.7f) {
    const float roll = ((wheels[0].deflection - wheels[1].deflection) + (wheels[2].deflection - wheels[3].deflection)) *
                       antiRollCoupling;
    wheels[0].load += roll, wheels[2].load += roll;
    wheels[1].load -= roll, wheels[3].load -= roll;
  }
  // transferLoad here comes from the previous sub-step. It fades out over the first 0.05 of
  // clearance instead of vanishing at lift-off: a compression of -0.02 leaves 0.6 of it.
  for (AIWheel& w : wheels) {
    if (w.compression >= 0.0f)
      w.load += w.groundNormal[1] * w.transferLoad;
    else if (w.compression > -0.05f)
      w.load += (w.compression + 0.05f) * 20.0f * w.groundNormal[1] * w.transferLoad;
    if (w.load < 0.0f) w.load *= 0.5f;
  }
  for (AIWheel& w : wheels) {
    w.ComputeTyreForce(R);
    const FieldVec m = Cross(FieldVec::Of(w.contactPoint), FieldVec::Of(w.tyreForce));
    for (int i = 0; i < 3; ++i) force[i] += w.tyreForce[i], torque[i] += m[i];
  }
  // This must stay between the tyre and the spring loops: force and torque now hold gravity, aero
  // and tyre forces but not yet the wheel loads that have to balance them.
  for (AIWheel& w : wheels)
    w.transferLoad = force[1] * w.transferFromForce + torque[0] * w.transferFromPitch + torque[2] * w.transferFromRoll;
  for (AIWheel& w : wheels) {
    const FieldVec f = FieldVec::Of(w.groundNormal) * w.load;
    const FieldVec p{w.position[0], w.staticHeight + w.deflection, w.position[2]};
    const FieldVec m = Cross(p, f);
    for (int i = 0; i < 3; ++i) force[i] += f[i], torque[i] += m[i];
  }
}

void AIWheel::UpdateGroundContact(const float R[9], const float car_position[3]) {
  // Double precision: world coordinates far from the origin lose centimetres in float.
  HatQuery q;
  q.x = centreWorld[0], q.y = centreWorld[1], q.z = centreWorld[2];
  q.maxRise = 0.3;
  q.best = static_cast<double>(1e37f);
  q.cell = groundCellCache;
  float n[3] = {0.0f, 1.0f, 0.0f};
  double distance = 1e37;
  if (gHeightTree.QueryGroundNormal(q, n)) {
    // The vertical gap times the normal's y is the distance square to the ground plane: 0.40 at
    // 0.9 gives 0.36. A positive heightOffset acts like higher ground under the wheel. Without
    // ground the distance stays huge and the wheel counts as airborne.
    distance = (q.y - q.height - heightOffset) * n[1];
  } else {
    n[0] = 0.0f, n[1] = 1.0f, n[2] = 0.0f;
  }
  groundCellCache = q.cell;
  ToLocal(R, FieldVec::Of(n)).Store(groundNormal);
  double comp = static_cast<double>(radius) - distance;
  if (comp < 0.0) {
    compression = static_cast<float>(comp < -1e30 ? -1e30 : comp);
    load = 0.0f;
    deflection = 0.0f;
    return;
  }
  // Positive when the wheel moves away from the ground, so the damper term below lowers the load
  // on rebound and raises it on impact.
  double v = static_cast<double>(Dot(FieldVec::Of(pointVelocity), FieldVec::Of(groundNormal)));
  // Up to about 10 degrees of tilt, the contact point is taken as straight below the wheel.
  if (groundNormal[1] > 0.985f) {
    deflection = static_cast<float>(comp * springShare);
    contactPoint[0] = position[0];
    contactPoint[1] = static_cast<float>(staticHeight + deflection - radius);
    contactPoint[2] = position[2];
  } else {
    const double L = dampingSpeedLimit;
    if (std::fabs(v) > L) {
      // Softly limits the damping speed on slopes. At |v| = L the factor is 1, so there is no
      // jump; at 3L it is 0.5, giving 1.5L, and the result stays below 2L. Compression is scaled
      // along with it.
      const double k = 2.0 * L / (std::fabs(v) + L);
      v *= k;
      comp *= k;
    }
    deflection = static_cast<float>(springShare * comp * groundNormal[1]);
    double w[3];
    for (int i = 0; i < 3; ++i)
      w[i] = static_cast<double>(centreWorld[i]) - static_cast<double>(n[i]) * distance - car_position[i];
    for (int i = 0; i < 3; ++i) contactPoint[i] = static_cast<float>(R[i] * w[0] + R[3 + i] * w[1] + R[6 + i] * w[2]);
  }
  compression = static_cast<float>(comp);
  load = static_cast<float>(spring * comp - v * damper);
}

void AIWheel::ComputeTyreForce(const float R[9]) {
  slideSpeed = 5.0f;
  const FieldVec n = FieldVec::Of(groundNormal);
  const FieldVec lat0{steerCos, 0.0f, -steerSin};
  const FieldVec lng0{steerSin, 0.0f, steerCos};
  FieldVec lat = lat0, lng = lng0;  // on level ground
  if (!(n[1] > 0.985f)) {
    // Crosses the normal with whichever axis is further from parallel to it, since nearly parallel
    // vectors give no usable direction. The second product needs no normalising because its inputs
    // are perpendicular unit vectors.
    if (std::fabs(n[0]) < kSqrtHalf) {
      lng = Cross(lat0, n);
      Normalise(lng);
      lat = Cross(lng, n);
    } else {
      lat = Cross(n, lng0);
      Normalise(lat);
      lng = Cross(lat, n);
    }
  }
  const FieldVec u = FieldVec::Of(pointVelocity);
  const float v_lat = Dot(u, lat), v_long = Dot(u, lng);
  // Zero when the tread rolls at road speed; for a locked wheel it is the whole forward speed.
  const float slip = v_long - radius * spin;
  brakeTorque += rollingResistance * load;
  const float capped = load < loadCap ? load : loadCap;
  // Load 4000, sensitivity -0.00005 and grip 1.6 give 0.8 * 1.6 * 4000 = 5120. Above loadCap the
  // bracket stops changing, but the force still grows with load.
  maxForce = (capped * loadSensitivity + 1.0f) * grip * load;
  if (!(maxForce > 0.0f)) {
    maxForce = gripUse = 0.0f;
    tyreForce[0] = tyreForce[1] = tyreForce[2] = 0.0f;
    return;
  }
  gripUse = 1.0f;
  float f_lat = 0.0f, f_long = 0.0f;
  bool stuck = false;
  // A locked wheel holds like a damped spring to the point where it stopped, as slip forces alone
  // would let a parked car creep. It lets go beyond 0.075 of travel or when the force needed
  // exceeds maxForce.
  if (spin == 0.0f) {
    const float dx = anchorX - centreWorld[0], dz = anchorZ - centreWorld[2];
    if (dx * dx + dz * dz < 0.005625f) {
      const float d[3] = {R[0] * dx + R[6] * dz, R[1] * dx + R[7] * dz, R[2] * dx + R[8] * dz};
      const float d_lat = d[0] * lat[0] + d[2] * lat[2], d_long = d[0] * lng[0] + d[2] * lng[2];
      f_lat = 111000.0f * d_lat - 7600.0f * v_lat;
      f_long = 111000.0f * d_long - 7600.0f * v_long;
      stuck = f_lat * f_lat + f_long * f_long <= maxForce * maxForce;
    }
  }
  if (!stuck) {
    // The anchor follows a moving tyre, so a later stop holds where the wheel then is.
    anchorX = centreWorld[0];
    anchorZ = centreWorld[2];
    float g = std::sqrt(v_lat * v_lat + v_long * v_long);
    // The floor avoids dividing by zero and makes the forces fade out near standstill.
    if (g < 1.0f) g = 1.0f;
    const float k = -(maxForce / g) * slipStiffness;
    f_lat = k * v_lat;
    f_long = k * slip;
    const float f2 = f_lat * f_lat + f_long * f_long;
    // Scaling both parts alike keeps the direction and brings the total to maxForce. A q of 0.4
    // also reduces the brake torque to 0.85 of its value.
    if (f2 > maxForce * maxForce) {
      const float q = maxForce / std::sqrt(f2);
      f_lat *= q, f_long *= q;
      gripUse = q;
      brakeTorque *= 0.25f * q + 0.75f;
    }
    // The tyre may take the slip to zero within the sub-step, not past it.
    float T = wheelTorque - f_long * radius;
    T += spin > 0.0f ? -brakeTorque : brakeTorque;
    // The change in tread speed that torque T would cause over two sub-steps. If it flips the sign
    // of the slip, the overshooting part is cut: slip 1 and delta 4 remove 0.75 * |T| / radius, at
    // most the whole force.
    const float delta = 2.0f * dt * inverseSpinInertia * radius * T;
    if (slip * (slip - delta) < 0.0f) {
      const float cut = std::fabs((slip - delta) / (delta * radius) * T);
      const float mag = std::fabs(f_long);
      const float kept = mag > cut ? mag - cut : 0.0f;
      f_long = f_long < 0.0f ? -kept : kept;
    }
  }
  // The road's reaction is taken off here, so IntegrateSpin sees the net torque.
  wheelTorque -= f_long * radius;
  for (int i = 0; i < 3; ++i) tyreForce[i] = lat[i] * f_lat + lng[i] * f_long;
}

void AIWheel::IntegrateSpin() {
  position[1] = staticHeight + deflection;
  const float T = spin > 0.0f ? wheelTorque - brakeTorque : wheelTorque + brakeTorque;
  const float alpha = T * inverseSpinInertia;
  const float d = alpha * dt;
  if (alpha == 0.0f) {
    spinAngle += dt * spin;
  } else if ((spin >= 0.0f && spin + d < 0.0f) || (spin <= 0.0f && spin + d > 0.0f)) {
    // The wheel stops after t0, and only a torque above the brake's turns it again for the rest of
    // the step. A wheel at rest comes here with t0 = 0, so the brake keeps spin at exactly 0,
    // which ComputeTyreForce tests for.
    const float t0 = -spin / alpha;
    spinAngle += t0 * spin;
    spin = 0.0f;
    if (std::fabs(wheelTorque) > brakeTorque)
      spin = (dt - t0) * inverseSpinInertia * (wheelTorque > 0.0f ? wheelTorque - brakeTorque : wheelTorque + brakeTorque);
  } else {
    spinAngle += dt * spin;
    spin += d;
  }
  // Removes whole turns, which leaves the wheel's attitude unchanged and keeps the float from
  // losing precision.
  if (std::fabs(spinAngle) > kSpinAngleLimit) spinAngle = std::fmod(spinAngle, kTwoPi);
}

void VehicleDynamics::IntegrateAISubStep() {
  float* R = orientation;
  for (int i = 0; i < 3; ++i) accelLocal[i] = force[i] * inverseMass;
  for (int i = 0; i < 3; ++i) accelWorld[i] = R[3 * i] * accelLocal[0] + R[3 * i + 1] * accelLocal[1] + R[3 * i + 2] * accelLocal[2];
  for (int i = 0; i < 3; ++i) {
    // Position moves with the old velocity, and accelWorld was formed with the old orientation, so
    // both precede the rotation. localVelocity is derived afterwards with the new one.
    position[i] += subDt * velocity[i];
    velocity[i] += subDt * accelWorld[i];
  }
  const float turn[3] = {angularVelocity[0] * subDt, angularVelocity[1] * subDt, angularVelocity[2] * subDt};
  if (turn[0] != 0.0f || turn[1] != 0.0f || turn[2] != 0.0f) RotateMatrixAboutAxis(R, turn, angles);
  for (int i = 0; i < 3; ++i) angularVelocity[i] += torque[i] * torqueStab[i] * inverseInertia[i] * subDt;
  ToLocal(R, FieldVec::Of(velocity)).Store(localVelocity);
  for (AIWheel& w : wheels) w.IntegrateSpin();
  wheelEngineSpeed = -gearRatio * VehicleDynamicsMeanDrivenSpin(*this);

  if (fuel > 0.0f && engineSpeed > 0.0f) {
    if (gear == 0) {
      engineSpeed += engineTorque * inverseEngineInertia * subDt;
    } else if (gear == 1 && launchActive) {
      // During a launch the engine falls to a throttle-dependent speed until the wheels catch up.
      // With idle 200, launch 600 and throttle 0.5, an engine at 500 drops to 400 and follows the
      // wheels once they pass that.
      const float t = idleSpeed + (launchSpeed - idleSpeed) * throttle;
      const float held = t < engineSpeed ? t : engineSpeed;
      engineSpeed = held > wheelEngineSpeed ? held : wheelEngineSpeed;
    } else {
      engineSpeed = wheelEngineSpeed;
    }
    if (engineSpeed < idleSpeed) engineSpeed = idleSpeed;
    if (engineSpeed > revLimit) engineSpeed = revLimit;
  } else if (engineSpeed > 0.0f) {
    // Without fuel the throttle is 0, so closed-throttle torque runs the engine down. Stopping at
    // exactly 0 marks it as off for UpdateAIEngineAndBrakes.
    engineSpeed += engineTorque * inverseEngineInertia * subDt;
    if (engineSpeed < 0.0f) engineSpeed = 0.0f;
  } else {
    engineSpeed = 0.0f;
  }
}
