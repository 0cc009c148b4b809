// The driveline of the high-detail car: the four wheel spins, the gearbox input shaft
// and the engine, coupled through brakes, differential, gearbox and clutch, solved as a
// stick-slip system whose states change at exactly timed events within the interval.
#include <algorithm>
#include <cfloat>
#include <cmath>

#include "common/rotation.h"
#include "common/trace.h"
#include "vehicle/hdvehicle.h"

namespace {

constexpr double kShaftFrictionBand = 2.0;  // rad/s
constexpr double kCurveStep = 32.0;         // rad/s per torque-curve entry
// A solve ends its events here and runs the rest of the interval as the states stand.
constexpr int32_t kMaxEvents = 64;

Vec3 SpinAxis(const PModelBody& b) { return {b.orientation.m[0], b.orientation.m[3], b.orientation.m[6]}; }
Vec3 ZAxis(const PModelBody& b) { return {b.orientation.m[2], b.orientation.m[5], b.orientation.m[8]}; }

}  // namespace

// Takes the torque about the spin axis off the wheel body and returns it. SolveDriveline
// integrates the spin itself and puts back only the net torque; left in place, this part would act
// twice.
double HDCorner::RemoveAxleTorque() {
  if (!wheel) return 0.0;
  const Vec3 a = SpinAxis(*wheel);
  const double t = Dot(wheel->torque, a);
  wheel->torque -= t * a;
  return t;
}

// Returns 0 in neutral or for a gear out of range, which SolveDriveline takes as no connection to
// the wheels. Reverse uses entry 0. The factor turns the sum of wheel speeds into a mean, -0.5 for
// two driven wheels and -0.25 for four: with a ratio of 10 and two wheels at 50 rad/s the target
// is -500.
double HDDriveline::ShaftRatio() const {
  if (gear == 0 || gear < -1 || gear > forwardGears) return 0.0;
  return ratio[gear < 0 ? 0 : gear] * (driveType == 1 ? -0.25 : -0.5);
}

double HDDriveline::TargetShaftSpeed(const double spin[4]) const {
  double sum = 0.0;
  for (int32_t i = 0; i < 4; ++i)
    if (Driven(i)) sum += spin[i];
  return ShaftRatio() * sum;
}

// Above the friction band the result is the closed-throttle curve plus u times the throttle curve.
// Within it the closed part is scaled by x / 2, so it passes through zero at standstill and meets
// the outer branches at +2 and -2. Below the band only the closed part acts, with its sign turned.
double HDDriveline::EngineTorque(double w, double u) {
  // The lookup never reads past the last entry, below 0 or at a NaN speed.
  auto lookup = [this](double v) {
    lookupClosed = lookupThrottle = 0.0;
    if (torqueCount <= 0) return;
    const int32_t last = std::min(torqueCount, kMaxTorqueEntries) - 1;
    const double top = std::min(torqueTop, last * kCurveStep);
    if (!(v > 0.0)) v = 0.0;
    if (v > top) v = top;
    // At 80 rad/s q is 2.5, which gives the value halfway between entries 2 and 3.
    const float q = static_cast<float>(v) / static_cast<float>(kCurveStep);
    int32_t index = static_cast<int32_t>(std::floor(q));
    float fraction = q - static_cast<float>(index);
    if (index >= last) index = last, fraction = 0.0f;
    const int32_t next = std::min(index + 1, last);
    lookupClosed = closedTorque[index] + fraction * (closedTorque[next] - closedTorque[index]);
    lookupThrottle = throttleTorque[index] + fraction * (throttleTorque[next] - throttleTorque[index]);
  };
  const double x = std::min(w, torqueTop);
  if (x > kShaftFrictionBand) {
    lookup(x);
    return lookupClosed + u * lookupThrottle;
  }
  if (w >= -kShaftFrictionBand) {
    lookup(std::fabs(x));
    return lookupClosed * x * 0.5 + (x >= 0.0 ? u * lookupThrottle : 0.0);
  }
  lookup(-x);
  return -lookupClosed;
}

// Each pass of the event loop solves for the coupling torques, advances to the first state change
// or the end of the interval, and puts the torques back on the bodies. Shaft and engine speeds are
// updated in place through references, while the wheel spins live in a local copy until the end.
void HDVehicle::SolveDriveline(double h) {
  HDDriveline& d = driveline;
  double tau[4], inv[4];
  int32_t brake[4];
  bool driven[4];
  int32_t drivenCount = 0;
  for (int32_t i = 0; i < 4; ++i) {
    tau[i] = corners[i].RemoveAxleTorque();
    inv[i] = d.inverseSpinInertia[i];
    driven[i] = d.Driven(i);
    drivenCount += driven[i] ? 1 : 0;
  }
  const double ic = d.inverseClutchInertia, ie = d.inverseEngineInertia;
  double& ws = d.gearboxSpeed;
  double& we = d.engineSpeed;
  const double friction = d.gearboxFriction;
  const double tf = ws > kShaftFrictionBand ? -friction : ws < -kShaftFrictionBand ? friction : -friction * ws * 0.5;
  const double te = d.EngineTorque(we, throttle);
  if (body) body->torque += (te + tf) * ZAxis(*body);
  // Either opening at 1 leaves no capacity. Openings of 0.5 and 0.2 leave 0.5 * 0.8 = 0.4 of
  // clutchTorque.
  const double k = (1.0 - d.clutchOpen[1]) * (1.0 - d.clutchOpen[0]) * d.clutchTorque;

  // State 0 means held or locked; -1 and 1 give the sign of the torque while slipping, which
  // opposes the motion. Only a wheel at exactly zero starts held.
  for (int32_t i = 0; i < 4; ++i) brake[i] = corners[i].spin == 0.0 ? 0 : corners[i].spin > 0.0 ? -1 : 1;
  int32_t clutch = we == ws ? 0 : we > ws ? -1 : 1;
  const double r = d.ShaftRatio();
  double spins[4] = {corners[0].spin, corners[1].spin, corners[2].spin, corners[3].spin};
  // In neutral this state stays with a baulk of 0, so the solve gives no gearbox torque and no
  // engagement event is looked for.
  int32_t gearbox = 1;
  double baulk = 0.0;
  if (r != 0.0) {
    const double target = d.TargetShaftSpeed(spins);
    gearbox = NearlyEqual(target, ws) ? 0 : target <= ws ? 1 : -1;
    baulk = d.baulkTorque;
  }

  // The differential's share of the spin torques.
  if (drivenCount == 2) {
    const int32_t a = driven[0] ? 0 : 2, b = a + 1;
    double torque = 0.0;
    if (r != 0.0) {
      // The coupling torques are not solved yet, so the differential's input is estimated from the
      // states: clutch capacity when it slips, engine torque when it is locked, baulk torque while
      // the gear is not engaged.
      if (gearbox == 0)
        torque = clutch == -1 ? -k : clutch == 0 ? -te : k;
      else
        torque = gearbox == 1 ? -d.baulkTorque : d.baulkTorque;
    }
    torque *= r;
    const double q = h / 2;
    // The speed difference is predicted half an interval ahead from the torques known so far.
    const double delta = (tau[a] * q * inv[a] + spins[a]) - (tau[b] * q * inv[b] + spins[b]);
    const double bias = (torque > 0 ? torque * d.diffPower : -torque * d.diffCoast) + d.diffPreload;
    double lock = delta * d.diffPump;
    if (delta > 0)
      lock += bias;
    else if (delta < 0)
      lock -= bias;
    else
      lock = 0.0;
    lock *= 0.5;
    const double after = delta - q * lock * inv[a] - q * lock * inv[b];
    // The locking torque may stop the speed difference but not reverse it. If delta is 2 and after
    // would be -1, the torque is scaled by 2/3 and the difference ends at 0.
    if ((delta >= 0 && after < 0) || (delta < 0 && after > 0)) lock = lock * delta / (delta - after);
    tau[a] -= lock;
    tau[b] += lock;
    d.diffLock = lock;
  } else if (drivenCount == 4) {
    // With four driven wheels each is pulled towards the mean speed, so these torques add up to
    // zero.
    const double mean = (spins[0] + spins[1] + spins[2] + spins[3]) / 4;
    for (int32_t i = 0; i < 4; ++i) tau[i] -= (spins[i] - mean) * d.diffPump;
  }

  double remaining = h;
  for (int32_t events = 0;; ++events) {
    // Unknowns 0 to 3 are the brake torques, 4 the gearbox torque and 5 the clutch torque.
    double x[6];
    // The states only turn from held or locked to slipping: at most six solves.
    for (int32_t solve = 0; solve < 6; ++solve) {
      double a[6][7] = {};
      double sumInv = 0.0, sumTau = 0.0;
      for (int32_t i = 0; i < 4; ++i) {
        if (brake[i] != 0) {
          a[i][i] = 1.0;
          a[i][6] = brake[i] * d.brakeLimit[i];
        } else if (driven[i]) {
          // A held wheel must not accelerate: brake, own and gearbox torque add up to zero, here
          // multiplied by the inverse inertia.
          a[i][i] = inv[i];
          a[i][4] = r * inv[i];
          a[i][6] = -tau[i] * inv[i];
        } else {
          a[i][i] = 1.0;
          a[i][6] = -tau[i];
        }
        if (driven[i]) {
          sumInv += inv[i];
          sumTau += tau[i] * inv[i];
        }
      }
      if (gearbox == 0) {
        // An engaged gear ties the shaft's acceleration to r times the summed acceleration of the
        // driven wheels.
        for (int32_t j = 0; j < 4; ++j)
          if (driven[j]) a[4][j] = r * inv[j];
        a[4][4] = sumInv * r * r + ic;
        a[4][5] = ic;
        a[4][6] = tf * ic - r * sumTau;
      } else {
        a[4][4] = 1.0;
        a[4][6] = gearbox == -1 ? -baulk : baulk;
      }
      if (clutch == 0) {
        // A locked clutch gives shaft and engine the same acceleration.
        a[5][4] = ic;
        a[5][5] = ic + ie;
        a[5][6] = tf * ic - te * ie;
      } else {
        a[5][5] = 1.0;
        a[5][6] = clutch == -1 ? -k : k;
      }
      double* rows[6] = {a[0], a[1], a[2], a[3], a[4], a[5]};
      SolveLinearSystem(rows, 6);
      for (int32_t i = 0; i < 6; ++i) x[i] = a[i][6];
      // A torque above its capacity turns that coupling to slipping and asks for another solve.
      // Four brakes and the clutch allow five such changes, so the sixth solve is the last needed.
      bool changed = false;
      for (int32_t i = 0; i < 4; ++i)
        if (brake[i] == 0 && std::fabs(x[i]) > d.brakeLimit[i]) brake[i] = x[i] <= 0 ? -1 : 1, changed = true;
      if (clutch == 0 && std::fabs(x[5]) > k) clutch = x[5] <= 0 ? -1 : 1, changed = true;
      if (!changed) break;
    }

    double wheelNet[4], alpha[4];
    for (int32_t i = 0; i < 4; ++i) {
      wheelNet[i] = x[i] + tau[i] + (driven[i] ? r * x[4] : 0.0);
      alpha[i] = wheelNet[i] * inv[i];
      d.appliedBrake[i] = std::max(0.0, std::fabs(x[i]) - d.frictionTorque[i]);
    }
    const double alphaS = (tf - x[4] - x[5]) * ic;
    const double alphaE = (x[5] + te) * ie;
    for (int32_t i = 0; i < 4; ++i) d.alpha[i] = alpha[i], d.brakeState[i] = brake[i];
    d.alphaShaft = alphaS, d.alphaEngine = alphaE;
    d.clutchState = clutch, d.gearboxState = gearbox;

    // Events, compared exactly: a wheel stopping, the gear engaging, the clutch locking.
    double step = remaining, wheelAt[4];
    for (int32_t i = 0; i < 4; ++i) {
      wheelAt[i] = DBL_MAX;
      if (alpha[i] != 0.0) {
        // A wheel at 10 rad/s slowing at 50 rad/s² stops after 0.2 s. One moving away from zero
        // gives a negative time and no event.
        const double t = -spins[i] / alpha[i];
        if (t > 0.0) wheelAt[i] = t;
      }
    }
    double gearAt = DBL_MAX, clutchAt = DBL_MAX;
    double rate = 0.0;
    for (int32_t j = 0; j < 4; ++j)
      if (driven[j]) rate += alpha[j];
    rate *= r;
    if (alphaS - rate != 0.0 && r != 0.0 && baulk != 0.0) {
      const double t = (d.TargetShaftSpeed(spins) - ws) / (alphaS - rate);
      if (t > 0.0) gearAt = t;
    }
    if (alphaS - alphaE != 0.0 && k != 0.0) {
      const double t = (we - ws) / (alphaS - alphaE);
      if (t > 0.0) clutchAt = t;
    }
    if (events < kMaxEvents) {
      for (const double t : wheelAt) step = std::min(step, t);
      step = std::min(step, std::min(gearAt, clutchAt));
    } else {
      if (d.eventOverflows++ == 0) SW_TRACE(1, "Driveline events past %d in one solve", kMaxEvents);
      // Cleared so that no event time can equal step below.
      gearAt = clutchAt = DBL_MAX;
      for (double& t : wheelAt) t = DBL_MAX;
    }

    for (int32_t i = 0; i < 4; ++i) {
      corners[i].wheelAngle += step * spins[i];
      // The equality is reliable because step is a copy of one of these times. Setting the spin to
      // exactly zero avoids a rounding remainder, and the next solve decides whether the brake can
      // hold the wheel.
      if (brake[i] == 0 || wheelAt[i] == step) {
        spins[i] = 0.0;
        brake[i] = 0;
      } else {
        spins[i] += step * alpha[i];
      }
    }
    // Wheels, shaft, engine is the required order: the shaft's target reads the new spins, and a
    // locked engine copies the new shaft speed.
    if (gearbox == 0 || gearAt == step) {
      ws = d.TargetShaftSpeed(spins);
      gearbox = 0;
    } else {
      ws += step * alphaS;
    }
    if (clutch == 0 || clutchAt == step) {
      we = ws;
      clutch = 0;
    } else {
      we += step * alphaE;
    }

    // Torques on the bodies for this part of the interval.
    const double share = step < remaining ? step / remaining : 1.0;
    PModelBody* housing = d.driveType == 0 && rearAxle ? rearAxle : body;
    Vec3 axes;
    for (int32_t i = 0; i < 4; ++i) {
      HDCorner& c = corners[i];
      if (!c.wheel) continue;
      const Vec3 axis = SpinAxis(*c.wheel);
      if (driven[i]) axes += axis;
      // The brake's reaction goes to the spindle, or to the rear axle for a corner without one.
      PModelBody* carrier = c.spindle ? c.spindle : rearAxle;
      if (carrier) carrier->torque -= (share * x[i]) * axis;
      c.wheel->torque += (share * wheelNet[i]) * axis;
    }
    if (housing) housing->torque -= (share * r * x[4]) * axes;
    if (body) body->torque -= (share * x[4]) * ZAxis(*body);

    if (!(step < remaining)) break;
    remaining -= step;
  }
  for (int32_t i = 0; i < 4; ++i) corners[i].spin = spins[i];
}
