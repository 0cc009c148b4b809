// The high-detail car's force pass: contacts (tyres, undertray, jacks), suspension
// springs with anti-roll bars and third springs, gravity, the pit crew's push, the
// fuel's slosh, the aids' help, external contacts and race control's throttle drag.
#include <cmath>

#include "ai/weather.h"
#include "presentation/specialfx.h"
#include "race/dynman.h"
#include "race/step_probe.h"
#include "shell/plrfile.h"
#include "vehicle/hdvehicle.h"

namespace {

constexpr double kGravity = 9.81;
constexpr double kHalfRateClearance = 0.02;
constexpr double kScrapeSpring = 385000.0, kScrapeDamper = 17500.0;
constexpr double kJackSpring = 160000.0, kJackDamper = 6500.0;
// 9.81 / (4 x 160000): the jacks' static sag per kg of sprung mass.
constexpr double kJackSag = 1.5328125e-05;
constexpr double kPushTopSpeed = 8.0, kPushForce = 93.75;

// The ground under p from `above` m over it (the query's cell cache kept).
const HatCell* GroundUnder(HatQuery& q, const Vec3& p, double above, double max_rise) {
  q.x = p.x;
  q.y = p.y + above;
  q.z = p.z;
  q.maxRise = max_rise;
  // Reset for each query so that a height from an earlier call cannot stand as the best one.
  q.best = static_cast<double>(1e37f);
  return gHeightTree.QueryGroundHeight(q);
}

// The world offset of a body-frame point and the point's world velocity.
Vec3 PointVelocity(const PModelBody& b, const Vec3& offset) { return b.velocity + Cross(b.angularVelocity, offset); }

}  // namespace

// Clearing comes first because every later step adds to the bodies' forces. The result depends on
// the current positions, velocities and throttle.
void HDVehicle::ComputeForces() {
  model.ClearForces();
  ComputeContactForces();
  ComputeSuspensionForces();
  ComputeAeroForces();
  if (fuelLoad == 0.0) PitCrewPush();
  for (int32_t i = 0; i < model.bodyCount; ++i) model.bodies[i].force.y += model.bodies[i].mass * -kGravity;
  ApplyFuelSlosh();
  race::NoteStep("HeadPhysics::ApplySpringForces", slotId);
  head.ApplySpringForces(*body, time);
  body->force += helpForce;
  body->torque += helpTorque;
  body->force += externalForce;
  body->torque += externalTorque;
  const VehicleSlot* slot = slotId >= 0 && slotId < DynMan::kSlotCount ? &gDynMan.slots[slotId] : nullptr;
  const double s = slot ? slot->dynamics.throttleDrag : 0.0;
  // The drag grows with both throttle and speed: a setting of 0.5 at full throttle and 20 m/s
  // pulls back with 640 N.
  if (s != 0.0) {
    // The reference point's body-frame vector serves as the world offset, as kept.
    body->AddForceAtOffset(originOffset, (s * throttle * -64.0) * body->velocity);
  }
}

void HDVehicle::ComputeContactForces() {
  // Race control issue: wetness by the distance from the racing line once the two differ.
  if (gWeatherMan.offPathWetness == gWeatherMan.onPathWetness)
    for (HDCorner& c : corners) c.wetness = gWeatherMan.onPathWetness;
  // Car graphics issue: the front wing's clearance once the graphics show a front part.
  for (HDCorner& c : corners) c.UpdateGroundContact(time);

  const Mat3& m = body->orientation;
  const double bonus = gPlayerFile.halfRate.value != 0 ? kHalfRateClearance : 0.0;
  VehicleDynamics* dyn = slotId >= 0 && slotId < DynMan::kSlotCount ? &gDynMan.slots[slotId].dynamics : nullptr;
  scraping = false;
  for (int32_t i = 0; i < 4; ++i) {
    const Vec3 r = Mat3::Rotate(m, undertray[i]);
    const Vec3 p = body->position + r;
    HatQuery& q = undertrayQuery[i];
    // The search starts 0.15 m above the point, so a corner already pressed into the ground still
    // finds it. Without a cell the previous clearance is kept.
    const HatCell* cell = GroundUnder(q, p, 0.15, 0.35);
    if (!cell) continue;
    const TerrainSurface* surface = cell->surface;
    double h = q.height;
    if (surface) h += (std::sin(surface->bumpWaveNumber * p.x) + std::sin(surface->bumpWaveNumber * p.z)) *
                      static_cast<double>(surface->bumpAmplitude);
    undertrayClearance[i] = p.y - h + bonus;
    if (!(undertrayClearance[i] < 0)) continue;
    scraping = true;
    // The cell's height is a quadratic in x and z, and these are its two slopes. The surface
    // normal follows from them as (-gx, 1, -gz), scaled to unit length.
    const double gx = 2.0 * cell->a * p.x + cell->c * p.z + cell->d;
    const double gz = 2.0 * cell->b * p.z + cell->c * p.x + cell->e;
    const Vec3 n = (1.0 / std::sqrt(gx * gx + gz * gz + 1.0)) * Vec3{-gx, 1.0, -gz};
    const Vec3 v = PointVelocity(*body, r);
    const double vn = Dot(n, v);
    const double f = undertrayClearance[i] * -kScrapeSpring - vn * kScrapeDamper;
    // The ground can push but not pull. At 0.01 m of depth the spring gives 3850 N, which the
    // damper cancels once the point leaves at 0.22 m/s.
    if (!(f > 0)) continue;
    Vec3 t = v - vn * n;
    const double speed = t.Length();
    // Above 1 m/s only the sliding direction counts. Below that the vector keeps its length, so
    // friction fades to zero instead of flipping direction at rest.
    if (speed > 1.0) t = (1.0 / speed) * t;
    const double mu = surface ? surface->collisionFriction : 0.0;
    body->AddForceAtOffset(r, f * (n - (2.0 * mu) * t));
    if (f > maxScrapeForce && surface && surface->sparks) {
      maxScrapeForce = f;
      // A force of 4096 at a sliding speed of 64 gives 2 x 0.5, exactly the cap of 1.
      const float intensity = static_cast<float>(std::fmin(1.0, f * 0.00048828125 * speed * 0.0078125));
      if (dyn && intensity > dyn->sparkIntensity) {
        dyn->sparkIntensity = intensity;
        dyn->sparkPitch = static_cast<float>(std::fmin(2.0, speed * 0.01 + 0.5));
        dyn->sparkPoint[0] = static_cast<float>(undertray[i].x);
        dyn->sparkPoint[1] = static_cast<float>(undertray[i].y);
        dyn->sparkPoint[2] = static_cast<float>(undertray[i].z);
      }
    }
  }

  if (!jacked) return;
  for (int32_t i = 0; i < 4; ++i) {
    const Vec3 r = Mat3::Rotate(m, undertray[i]);
    const Vec3 p = body->position + r;
    // Each jack is a spring and damper toward a fixed world point, so it also resists sideways
    // movement.
    body->AddForceAtOffset(r, kJackSpring * (jackTarget[i] - p) - kJackDamper * PointVelocity(*body, r));
  }
}

// Four zero lifts release the car. Otherwise the targets are fixed once, from the car's position
// at this call, and ComputeContactForces pulls toward them until the next call.
void HDVehicle::SetJackHeights(const float lift_m[4]) {
  if (!Ready()) return;
  if (lift_m[0] == 0.0f && lift_m[1] == 0.0f && lift_m[2] == 0.0f && lift_m[3] == 0.0f) {
    jacked = false;
    return;
  }
  jacked = true;
  // The stored clearance, Half Rate's bonus included: the target stands that much higher.
  for (int32_t i = 0; i < 4; ++i) {
    const Vec3 p = Mat3::TransformPoint(body->orientation, body->position, undertray[i]);
    // Position minus clearance gives the ground height under the point. The last term makes up for
    // the springs sinking under the car's weight: 0.0153 m for 1000 kg.
    jackTarget[i] = {p.x, p.y - undertrayClearance[i] + lift_m[i] + jackOffset[i] + sprungMass * kJackSag, p.z};
  }
}

// Builds each corner's springForce in steps (spring, aero preload, anti-roll bar, third spring)
// and applies the sum once at the end. Nothing may reach the bodies before all parts are in.
void HDVehicle::ComputeSuspensionForces() {
  const Mat3& m = body->orientation;
  Vec3 dir[4], carrierArm[4], bodyArm[4];
  double length[4] = {};
  for (int32_t i = 0; i < 4; ++i) {
    HDCorner& c = corners[i];
    c.springForce = 0;
    // A corner without a spindle of its own hangs on the shared rear axle.
    const PModelBody* carrier = c.spindle ? c.spindle : rearAxle;
    if (c.suspensionBroken || !carrier) continue;
    carrierArm[i] = Mat3::Rotate(carrier->orientation, c.carrierMount);
    bodyArm[i] = Mat3::Rotate(m, c.bodyMount);
    const Vec3 span = (carrier->position + carrierArm[i]) - (body->position + bodyArm[i]);
    length[i] = span.Length();
    // Coinciding mounts give a zero direction and therefore no force, which avoids a division by
    // zero.
    dir[i] = length[i] > 0 ? (1.0 / length[i]) * span : Vec3();
    // The rate at which the span changes length, positive while the wheel moves away from the
    // body.
    const double u = Dot(PointVelocity(*carrier, carrierArm[i]) - PointVelocity(*body, bodyArm[i]), dir[i]);
    c.UpdateSpringForce(length[i], u);
  }
  if (gPlayerFile.halfRate.value != 0) {
    const double v2 = Dot(body->velocity, body->velocity);
    for (int32_t i = 0; i < 4; ++i)
      if (!corners[i].suspensionBroken) corners[i].springForce += v2 * (i < 2 ? frontAeroPreload : rearAeroPreload);
  }
  for (int32_t a = 0; a < 2; ++a) {
    HDCorner& l = corners[2 * a];
    HDCorner& r = corners[2 * a + 1];
    if (l.suspensionBroken || r.suspensionBroken) continue;
    // The shorter, more compressed side gains what the other loses: a stiffness of 20000 and a
    // difference of 0.01 m move 200 N across. One broken side disables both the bar and the third
    // spring of that axle.
    const double roll = (a == 0 ? frontAntiSway : rearAntiSway) * (length[2 * a + 1] - length[2 * a]);
    l.springForce += roll;
    r.springForce -= roll;
    if (!thirdSpring) continue;
    const SpringDamper& third = a == 0 ? frontThird : rearThird;
    const double f3 = third.Force((l.compression + r.compression) / 2, (l.compressionRate + r.compressionRate) / 2);
    l.springForce += f3 * 0.5;
    r.springForce += f3 * 0.5;
  }
  for (int32_t i = 0; i < 4; ++i) {
    const HDCorner& c = corners[i];
    PModelBody* carrier = c.spindle ? c.spindle : rearAxle;
    if (c.suspensionBroken || !carrier) continue;
    const Vec3 f = c.springForce * dir[i];
    carrier->AddForceAtOffset(carrierArm[i], f);
    // The same force is taken from the body at its own mount, so the pair adds no net push to the
    // car.
    body->SubtractForceAtOffset(bodyArm[i], f);
  }
}

void HDVehicle::PitCrewPush() {
  const VehicleSlot* slot = slotId >= 0 && slotId < DynMan::kSlotCount ? &gDynMan.slots[slotId] : nullptr;
  if (!slot) return;
  const PitState& pit = slot->dynamics.pitState;
  if (!pit.standIns.inStall || pit.pitRequest == PitState::kInBox || !gPlayerFile.pitcrewPush.value) return;
  // The push fades linearly to zero at 8 m/s: at 2 m/s the factor is 562.5, scaled by the
  // throttle.
  const double f = (kPushTopSpeed - body->velocity.Length()) * kPushForce;
  if (!(f > 0)) return;
  // The body's z axis points backward, so reverse pushes along it and the other gears, neutral
  // included, push against it.
  const double p = driveline.gear == -1 ? throttle : -throttle;
  const Mat3& m = body->orientation;
  body->force += (f * p) * Vec3{m.m[2], m.m[5], m.m[8]};
}

void HDVehicle::ApplyFuelSlosh() {
  if (!fuelTank) return;
  const Vec3 r = Mat3::Rotate(body->orientation, fuelTankMount);
  const Vec3 mount = body->position + r;
  const double mass = fuelTank->mass;
  const double k = mass * tankStiffness;
  // Stiffness and damping both scale with the tank's mass, so the slosh keeps the same frequency
  // and damping ratio as the fuel burns off.
  const double c = std::sqrt(k * mass) * tankDamping;
  const Vec3 f = k * (mount - fuelTank->position) + c * (PointVelocity(*body, r) - fuelTank->velocity);
  fuelTank->force += f;
  body->SubtractForceAtOffset(r, f);
}
