// The computer drivers' performance envelope: tables of braking, cornering and
// traction grip by load and of corner speed by curvature, and the queries on them.
#include <algorithm>
#include <cmath>

#include "common/trace.h"
#include "race/step_probe.h"
#include "race/vehicle_dynamics.h"
#include "shell/plrfile.h"

namespace {

// Wheels 0 FL, 1 FR, 2 RL, 3 RR; x points left, z rearward.
bool Driven(int32_t drivetrain, int wheel) {
  // Drivetrain 1 drives four wheels and 2 the front pair; 0, like every other value, falls through
  // to the rear pair.
  if (drivetrain == 1) return true;
  return drivetrain == 2 ? wheel < 2 : wheel >= 2;
}

// Load sensitivity and the driver's grip: the tyre's friction-circle radius at load l.
double WheelGrip(const AIWheel& w, double l) {
  // Past loadCap the friction coefficient stops changing while the force still grows with l. With
  // grip 1.5, sensitivity -0.0001 and l = 4000 below the cap, the force is (1 - 0.4) * 1.5 * 4000
  // = 3600.
  return (std::min(l, static_cast<double>(w.loadCap)) * w.loadSensitivity + 1.0) * w.grip * l;
}

// Written as v >= lo so that a NaN setting also yields lo; std::max(v, lo) would pass the NaN on.
double MinSetting(double v, double lo) { return v >= lo ? v : lo; }

}  // namespace

// inverse_step is entries per unit of value, so the product is a fractional index. With entries
// 100 apart it is 0.01, and a value of 250 gives 2.5, halfway between entries 2 and 3.
float VehicleDynamics::TableLookup(const float table[kAITableSize], float inverse_step, float value) {
  // In floating point first: floor of NaN or infinity, and its cast, are undefined.
  double x = static_cast<double>(value) * inverse_step;
  // The negated test sends NaN to the first entry along with zero and negative values.
  if (!(x > 0.0)) return table[0];
  if (x > 16777216.0) x = 16777216.0;
  double k = std::floor(x);
  if (k > kAITableSize - 2) k = kAITableSize - 2;  // past the end: the last interval extrapolated
  const int i = static_cast<int>(k);
  return static_cast<float>(table[i] + (x - k) * (static_cast<double>(table[i + 1]) - table[i]));
}

// The order matters: the load tables are filled first, then scaled to the share a driver may use,
// and only then does the corner-speed search read the scaled side tables. Weight shares,
// cgHeightRef, drag, downforce and brake torques are inputs, so SetupVehicleDynamics has to run
// before this.
void VehicleDynamics::BuildAIPerformanceTables(bool forPathPass) {
  race::NoteStep("VehicleDynamics::BuildAIPerformanceTables", slotId);
  const double max_load = MinSetting(gPlayerFile.aiMaxLoad.value, 0.1);
  const double min_radius = MinSetting(gPlayerFile.aiMinRadius.value, 0.1);
  const double load_step = max_load / (kAITableSize - 1);
  brakeGripStep = rightLoadedStep = leftLoadedStep = tractionStep = static_cast<float>(1.0 / load_step);
  // The corner table is indexed by curvature, not radius: a curvature of 1 / min_radius lands
  // exactly on the last entry, and entry 0 is a straight.
  cornerSpeedStep = static_cast<float>(min_radius * (kAITableSize - 1));

  const AIWheel* w = wheels;
  // Wheel sums that degenerate car data makes 0 give no transfer.
  const double z_span = 0.5 * std::fabs(static_cast<double>(w[1].position[2]) + w[0].position[2] - w[2].position[2] -
                                        w[3].position[2]);
  const double x_span = 0.5 * std::fabs(static_cast<double>(w[0].position[0]) - w[1].position[0] + w[2].position[0] -
                                        w[3].position[0]);
  for (int n = 0; n < kAITableSize; ++n) {
    const double total = n * load_step;
    double l[4], f = 0.0;
    for (int i = 0; i < 4; ++i) {
      l[i] = total * w[i].weightShare;
      f += WheelGrip(w[i], l[i]);
    }
    // Total grip times centre-of-gravity height is the tipping moment at the limit. Divided by the
    // span it is the load that changes ends, half of it per wheel: 12000 of grip at height 0.5
    // over a span of 3 moves 1000 onto each front wheel under braking.
    f *= cgHeightRef;
    const double dl = z_span > 0.0 ? f * 0.5 / z_span : 0.0;
    const double dt = x_span > 0.0 ? f * 0.5 / x_span : 0.0;
    double brake_sum = 0.0, traction_sum = 0.0, right = 0.0, left = 0.0;
    for (int i = 0; i < 4; ++i) {
      const bool front = i < 2, right_side = i % 2 == 1;
      // Braking loads the front wheels and traction the rear ones, hence the opposite signs of dl.
      // The traction sum takes driven wheels only, while braking and cornering use all four.
      brake_sum += WheelGrip(w[i], l[i] + (front ? dl : -dl));
      if (Driven(drivetrain, i)) traction_sum += WheelGrip(w[i], l[i] + (front ? -dl : dl));
      right += WheelGrip(w[i], l[i] + (right_side ? dt : -dt));
      left += WheelGrip(w[i], l[i] + (right_side ? -dt : dt));
    }
    brakeGripTable[n] = static_cast<float>(brake_sum);
    tractionTable[n] = static_cast<float>(traction_sum);
    rightLoadedTable[n] = static_cast<float>(right);
    leftLoadedTable[n] = static_cast<float>(left);
  }

  double radius_sum = 0.0, brake_force = 0.0, rolling = 0.0;
  int driven = 0;
  // The load on the road at 64 m/s: the downforce coefficient times 64 squared, plus the weight.
  // It feeds the rolling resistance below.
  const double normal = static_cast<double>(downforce) * 4096.0 + 9.81 * mass;
  for (int i = 0; i < 4; ++i) {
    const double r = w[i].radius;
    if (Driven(drivetrain, i)) radius_sum += r, ++driven;
    if (r == 0.0) continue;  // a degenerate wheel adds nothing
    brake_force += (i < 2 ? frontBrakes : rearBrakes).brakeTorque / r;
    // The load shares 0.225 per front wheel and 0.275 per rear wheel add up to 1 over the four.
    rolling += (i < 2 ? 0.225 : 0.275) * (normal / r) * w[i].rollingResistance;
  }
  drivenRadius = driven ? static_cast<float>(radius_sum / driven) : 0.0f;
  maxBrakeDecel = static_cast<float>(brake_force * inverseMass);
  // The rolling resistance at 64 m/s folded into the drag coefficient.
  effectiveDrag = static_cast<float>(drag[2] + rolling / 4096.0);

  double brake_use, brake_grip_use, corner_use, traction_use;
  if (forPathPass) {
    // The path pass divides its grip shares by aiGripFactor: a factor of 0.93 turns the braking
    // share 0.93 into 1. brake_use stays undivided because it scales what the brakes can give, not
    // the tyres. A factor that is zero or negative counts as 1.
    const double k = aiGripFactor > 0.0f ? 1.0 / aiGripFactor : 1.0;
    brake_use = 0.93, brake_grip_use = 0.93 * k, corner_use = 0.86 * k, traction_use = 0.93 * k;
  } else {
    brake_use = gPlayerFile.aiBrakePowerUsage.value;
    brake_grip_use = gPlayerFile.aiBrakeGripUsage.value;
    corner_use = gPlayerFile.aiCornerGripUsage.value;
    traction_use = 0.97;
  }
  // The scaling below does not pile up over repeated calls, because maxBrakeDecel and the four
  // tables were computed afresh above.
  maxBrakeDecel = static_cast<float>(maxBrakeDecel * brake_use);
  for (int n = 0; n < kAITableSize; ++n) {
    brakeGripTable[n] = static_cast<float>(brakeGripTable[n] * brake_grip_use);
    rightLoadedTable[n] = static_cast<float>(rightLoadedTable[n] * corner_use);
    leftLoadedTable[n] = static_cast<float>(leftLoadedTable[n] * corner_use);
    tractionTable[n] = static_cast<float>(tractionTable[n] * traction_use);
  }

  const double curvature_step = 1.0 / min_radius / (kAITableSize - 1);
  for (int n = 0; n < kAITableSize; ++n) {
    const double kappa = n * curvature_step;
    // A halving search: v starts at 0 and moves by 128, 64 and so on down to 0.5, up while grip
    // covers the demand and down otherwise. A straight has no demand, so with grip that is not
    // negative it climbs to the search's ceiling of 255.5.
    double v = 0.0, step = 128.0, rho = 0.0, v_prev = 0.0, rho_prev = 0.0;
    for (;;) {
      const double demand = mass * v * v * kappa;
      const float load = static_cast<float>(v * v * downforce + 9.81 * mass);
      // One table serves both directions of turn, so the stronger side is taken.
      const double grip = std::max(TableLookup(rightLoadedTable, rightLoadedStep, load),
                                   TableLookup(leftLoadedTable, leftLoadedStep, load));
      rho = demand == 0.0 ? 1024.0 : grip / demand;
      if (step < 0.4) break;
      v_prev = v, rho_prev = rho;
      v += grip < demand ? -step : step;
      step /= 2.0;
    }
    if (rho != rho_prev) {
      // A straight line through the last two ratios of grip to demand finds where the ratio is 1.
      // With 1.02 at 50 and 0.98 at 50.5, s is 0.5 and v becomes 50.25. The clamp keeps two nearly
      // equal ratios from throwing v far off.
      const double s = std::clamp((rho - 1.0) / (rho - rho_prev), -1.0, 2.0);
      v += (v_prev - v) * s;
    }
    cornerSpeedTable[n] = static_cast<float>(v < 0.0 ? 0.0 : v);
  }
}

float VehicleDynamics::AIVerticalLoad(float v, float vertical_curvature, const float accel[3]) const {
  // accel[1] is negative for gravity, so a level road gives v * v * downforce + 9.81 * mass.
  // Positive vertical curvature lightens the car.
  return v * v * downforce - (v * v * vertical_curvature + accel[1]) * mass;
}

float VehicleDynamics::AILateralDemand(float v, float curvature, const float accel[3]) const {
  // The result is signed, and callers use the sign to choose the left or right table. accel[0]
  // takes off what the given acceleration already supplies.
  return (v * v * curvature - accel[0]) * mass;
}

float VehicleDynamics::AIIdleThrottle() const {
  if (aiModel && aiModel->IdleThrottle() >= 0.0f) return aiModel->IdleThrottle();
  if (torqueRange == 0.0f) return 0.0f;
  // Solves closedTorque + t * torqueRange = 0 for the throttle t: a closed torque of -60 and a
  // range of 300 give 0.2.
  return std::clamp(-closedTorque / torqueRange, 0.0f, 1.0f);
}

float VehicleDynamics::AICruiseThrottle() const {
  if (aiModel && aiModel->CruiseThrottle() >= 0.0f) return aiModel->CruiseThrottle();
  if (gear == 0 || gearRatio == 0.0f || torqueRange == 0.0f) return 0.0f;
  // The draft's wind is in world axes: its part along the car's z axis (R^T w).
  const float wind_z = orientation[2] * wind[0] + orientation[5] * wind[1] + orientation[8] * wind[2];
  const float a = localVelocity[2] - wind_z;
  // Drag force times wheel radius over gear ratio is the engine torque that holds the speed; the
  // throttle then follows as in AIIdleThrottle. For 1250 of drag, radius 0.33, ratio 4, closed
  // torque -47 and range 300, t is about 0.5.
  const float t = (a * a * effectiveDrag * drivenRadius / gearRatio - closedTorque) / torqueRange;
  return std::isfinite(t) ? std::clamp(t, 0.0f, 1.0f) : 0.0f;
}

void VehicleDynamics::UpdateInverseBrakeTorques() {
  // A torque near zero (a failed brake on odd car data) must not give an infinite
  // inverse: AIBrakeLimit clamps its answer to full brake long before this bound.
  constexpr float kMaxInverse = 1e6f;
  const AIAxleBrakes* axles[2] = {&frontBrakes, &rearBrakes};
  for (int axle = 0; axle < 2; ++axle) {
    const float t = axles[axle]->brakeTorque;
    // Wheels keep this copy for AIBrakeLimit, so this method must run again after any change to an
    // axle's brakeTorque. A torque of exactly zero stores 0.
    const float inv = t != 0.0f ? std::clamp(1.0f / t, -kMaxInverse, kMaxInverse) : 0.0f;
    wheels[2 * axle].inverseAxleBrakeTorque = wheels[2 * axle + 1].inverseAxleBrakeTorque = inv;
  }
}

float VehicleDynamics::AIBrakeLimit() const {
  if (aiModel && aiModel->BrakeLimit() >= 0.0f) return aiModel->BrakeLimit();
  const float share = drivetrain == 1 ? 0.25f : 0.5f;
  float best = 0.0f;
  for (int i = 0; i < 4; ++i) {
    const float e = Driven(drivetrain, i) ? gearRatio * closedTorque * share : 0.0f;
    // The brake fraction that brings this wheel to its maxForce. Engine braking makes e negative
    // and lowers it: radius 0.33 and force 5000 need 1650, less 150 from the engine, over a torque
    // of 3000 is 0.5. The largest of the four wins.
    const float b = (wheels[i].radius * wheels[i].maxForce + e) * wheels[i].inverseAxleBrakeTorque;
    if (i == 0 || b > best) best = b;
  }
  return std::isfinite(best) ? std::clamp(best, 0.0f, 1.0f) : 0.0f;
}

float VehicleDynamics::AICornerSpeed(float radius, float factor) const {
  if (aiModel) {
    const float v = aiModel->CornerSpeed(radius, factor);
    if (v >= 0.0f) return v;
  }
  // Radius must be positive here: a negative one would look up entry 0, the speed of a straight.
  // Speed goes with the square root of grip, so a factor of 0.81 multiplies it by 0.9.
  const float v = TableLookup(cornerSpeedTable, cornerSpeedStep, 1.0f / radius);
  return factor != 1.0f ? v * std::sqrt(factor) : v;
}

float VehicleDynamics::AISpeedAfterDistance(float v, float distance, float fraction) const {
  static const float kFlat[3] = {0.0f, -9.81f, 0.0f};
  const float load = AIVerticalLoad(v, 0.0f, kFlat);
  const float grip = std::min(TableLookup(brakeGripTable, brakeGripStep, load) * inverseMass, maxBrakeDecel);
  const float a = grip + effectiveDrag * inverseMass * v * v;
  // With no deceleration to work with, or a NaN, the speed is kept, except that a crawl below 1
  // becomes a stop.
  if (!(a > 0.0f)) return v < 1.0f ? 0.0f : v;
  // Deceleration is held at its value for the starting speed. From 60, with a = 10 over a distance
  // of 100 and fraction 1, 3600 - 2000 leaves 1600, a speed of 40.
  const float d = v * v - 2.0f * a * distance * fraction;
  return d > 0.0f ? std::sqrt(d) : 0.0f;
}

float VehicleDynamics::AICorneringMargin(float v, float vertical_curvature, const float accel[3],
                                         float curvature) const {
  const float lateral = AILateralDemand(v, curvature, accel);
  const float load = AIVerticalLoad(v, vertical_curvature, accel);
  // Positive means grip to spare and negative a slide. In the second return lateral is negative,
  // so adding it subtracts its size.
  if (lateral >= 0.0f) return TableLookup(leftLoadedTable, leftLoadedStep, load) - lateral;
  return TableLookup(rightLoadedTable, rightLoadedStep, load) + lateral;
}

float VehicleDynamics::AIMaxCornerSpeedFromTables(float vertical_curvature, const float accel[3], float curvature,
                                                  float step) const {
  // A step that is not positive and finite never widens or lowers the bracket.
  if (!(step > 0.0f && std::isfinite(step))) return 0.0f;
  // The level-road speed only centres the first bracket; the margins then account for vertical
  // curvature and accel. A NaN or a speed above 128 starts from 128.
  float top = TableLookup(cornerSpeedTable, cornerSpeedStep, std::fabs(curvature));
  if (!(top <= 128.0f)) top = 128.0f;
  float lo = top - 4.0f, hi = top + 4.0f;
  if (lo < 0.0f) lo = 0.0f, hi = 8.0f;
  // Lowering ends at 0 and widening at 128; the bound only stops a step too small
  // to move a float.
  for (int guard = 0; guard < 1 << 20; ++guard) {
    const float m_lo = AICorneringMargin(lo, vertical_curvature, accel, curvature);
    const float m_hi = AICorneringMargin(hi, vertical_curvature, accel, curvature);
    if (std::isnan(m_lo) || std::isnan(m_hi)) return 0.0f;
    bool widen = false;
    if (m_lo * m_hi <= 0.0f) {
      // Equal margins whose product is not positive are both zero; the midpoint avoids dividing 0
      // by 0 in the interpolation below. Otherwise margins of 1000 at 40 and -3000 at 48 give 42.
      if (m_lo == m_hi) return (lo + hi) / 2.0f;
      return lo + (hi - lo) * m_lo / (m_lo - m_hi);
    }
    if (m_lo < 0.0f) {
      if (m_lo < m_hi) {
        widen = true;
      } else {
        if (lo <= 0.0f) return 0.0f;
        // Both ends slide and more speed makes it worse, so the bracket moves down, the old lower
        // end becoming the upper one.
        hi = lo;
        lo = std::max(0.0f, lo - step);
        continue;
      }
    } else {
      // Grip to spare at both ends and growing with speed, as strong downforce can give: no limit
      // is sought further up.
      if (m_lo < m_hi) return 128.0f;
      widen = true;
    }
    if (widen) {
      if (hi >= 128.0f) return 128.0f;
      hi = std::min(128.0f, hi + step);
    }
  }
  return lo;
}

float VehicleDynamics::AIGripAlongPathFromTables(float v, float vertical_curvature, const float accel[3],
                                                 float curvature) const {
  const float lateral = AILateralDemand(v, curvature, accel);
  const float load = AIVerticalLoad(v, vertical_curvature, accel);
  const float g = lateral >= 0.0f ? TableLookup(leftLoadedTable, leftLoadedStep, load)
                                  : TableLookup(rightLoadedTable, rightLoadedStep, load);
  // The friction circle: q is the share of grip that cornering leaves for braking. A grip of 10000
  // with 6000 used sideways leaves 0.8. Cornering that takes it all gives 0, and only drag and
  // accel[2] remain in the result.
  const float q = g > 0.0f && g * g > lateral * lateral ? std::sqrt(g * g - lateral * lateral) / g : 0.0f;
  const float b = q > 0.0f ? std::min(maxBrakeDecel, TableLookup(brakeGripTable, brakeGripStep, load) * inverseMass * q)
                           : 0.0f;
  return effectiveDrag * inverseMass * v * v + b + accel[2];
}

float VehicleDynamics::AIEngineAcceleration(float v) const {
  const float r = drivetrain == 2 ? wheels[0].radius : wheels[2].radius;
  if (!(r > 0.0f) || torqueTableCount < 2 || static_cast<int32_t>(torqueTable.size()) < 2 * torqueTableCount)
    return 0.0f;
  // The lowest gear that keeps the engine below the rev limit is used; with none, the answer is 0.
  for (int32_t g = 1; g <= forwardGears && g < 8; ++g) {
    const float speed = v / r * ratios[g];
    if (!(speed < revLimit)) continue;
    // The engine map's lookup, clamped to the map.
    const float top = static_cast<float>(torqueTableCount - 1);
    float x = speed / 32.0f;
    if (!(x > 0.0f)) x = 0.0f;
    if (x > top) x = top;
    int32_t k = static_cast<int32_t>(x);
    if (k > torqueTableCount - 2) k = torqueTableCount - 2;
    const float f = x - static_cast<float>(k);
    // The map holds pairs 32 apart in engine speed: closed-throttle torque, then the range up to
    // full throttle. Their sum below is full-throttle torque. A speed of 400 gives x = 12.5,
    // halfway between pairs 12 and 13.
    const float* e = &torqueTable[static_cast<size_t>(2 * k)];
    const float torque = e[0] + (e[2] - e[0]) * f + e[1] + (e[3] - e[1]) * f;
    return torque * ratios[g] / (r * mass);
  }
  return 0.0f;
}

float VehicleDynamics::AIGripAlongPathForWaypointsFromTables(float v, float vertical_curvature, const float accel[3],
                                                             float curvature) const {
  const float lateral = AILateralDemand(v, curvature, accel);
  const float load = AIVerticalLoad(v, vertical_curvature, accel);
  const float g = lateral >= 0.0f ? TableLookup(leftLoadedTable, leftLoadedStep, load)
                                  : TableLookup(rightLoadedTable, rightLoadedStep, load);
  const float drag_decel = effectiveDrag * inverseMass * v * v;
  // Here positive means gaining speed, the opposite sign to AIGripAlongPathFromTables. With no
  // grip left for traction, only drag and accel[2] act.
  if (!(g > 0.0f && g * g > lateral * lateral)) return -drag_decel - accel[2];
  const float q = std::sqrt(g * g - lateral * lateral) / g;
  const float t = TableLookup(tractionTable, tractionStep, load) * inverseMass * q;
  return std::min(AIEngineAcceleration(v), t) - drag_decel - accel[2];
}
