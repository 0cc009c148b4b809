// The stepping of a loose object: the 40 Hz tick with its rest and retirement
// rules, and the rigid-body step with the probes' spring-damper contacts.
#include <algorithm>
#include <cmath>

#include "engine/actor.h"
#include "engine/instance.h"
#include "engine/probes.h"
#include "race/collision_body.h"
#include "race/htree.h"
#include "race/loose_object.h"
#include "race/searchgrid.h"
#include "shell/plrfile.h"

namespace {
constexpr double kSubStep = 0.0125;
constexpr double kDragLimit = 16384.0;
constexpr double kForceLimit = 65536.0;

Vec3 ToVec(const VornVec3& v) { return {v.x, v.y, v.z}; }

// Each axis against its motion by coefficient x its square; the squares kept to a
// bounded length so that a wild state cannot blow the step up.
Vec3 DragOf(const Vec3& v, double coefficient) {
  Vec3 q{v.x * v.x, v.y * v.y, v.z * v.z};
  const double q2 = q.LengthSquared();
  if (q2 > kDragLimit * kDragLimit) q = (kDragLimit / std::sqrt(q2)) * q;
  return {(v.x > 0.0 ? -coefficient : coefficient) * q.x, (v.y > 0.0 ? -coefficient : coefficient) * q.y,
          (v.z > 0.0 ? -coefficient : coefficient) * q.z};
}

struct Contact {
  double magnitude;
  Vec3 direction;
  Vec3 offset;
};
}  // namespace

void LooseObject::Park() {
  if (instance) {
    instance->SetPosition(kParked, kParked, kParked);
    instance->SetVisibility(0, 0, 0, 0);
  }
  body.velocity = {};
  body.SetAngularVelocity({});
  body.position = {kParked, kParked, kParked};
  for (float& c : lastPosition) c = kParked;
}

bool LooseObject::Step(float t, float centre[3]) {
  stepTime = t;
  if (t > std::min(lifeEnd, restStart)) {
    if (t <= std::min(lifeEnd, restStart + gPlayerFile.debrisRemoval.value)) {
      body.velocity = {};
      body.SetAngularVelocity({});
      ToFloats(body.position, centre);
      return true;
    }
    // Retired in place it rests too: nothing left to extrapolate its pose by.
    body.velocity = {};
    body.SetAngularVelocity({});
    if (MayVanishAtRest()) Park();
    ToFloats(body.position, centre);
    return false;
  }
  if (!instance) {
    ToFloats(body.position, centre);
    return false;
  }
  StepTrackObject(kSubStep);
  StepTrackObject(kSubStep);
  ToFloats(body.position, centre);
  PlaceInstance();

  // Without a height tree (a ground too large for one) nothing tells inside from
  // outside: every object would vanish on its first tick.
  if (gPlayerFile.crashRecovery.value && !gHeightTree.nodes.empty()) {
    HatQuery q;
    q.x = centre[0];
    q.y = centre[1];
    q.z = centre[2];
    q.maxRise = 5.0;
    q.best = 1.0e37;
    q.cell = static_cast<const HatCell*>(groundCell);
    groundCell = gHeightTree.QueryGroundHeight(q);
    if (!groundCell) {
      // Thrown beyond the ground: removed at once.
      Park();
      ToFloats(body.position, centre);
      return false;
    }
  }

  const Vec3 alpha = Mat3::Rotate(body.worldInverseInertia, body.torque);
  const bool settled = body.velocity.y >= -100.0 && body.velocity.LengthSquared() < 0.04 &&
                       body.angularVelocity.LengthSquared() < 0.0004 &&
                       body.force.LengthSquared() * body.inverseMass < 0.04 && alpha.LengthSquared() < 0.0004;
  // A fall faster than 100 m/s is stopped as if it had come to rest.
  if (body.velocity.y < -100.0 || settled) {
    body.velocity = {};
    body.SetAngularVelocity({});
    restStart = stepTime;
  }
  return true;
}

void LooseObject::StepTrackObject(double dt) {
  for (int pass = 0; pass < 2; ++pass) {
    body.force = {0.0, body.mass * -kGravity, 0.0};
    body.torque = {};
    body.force += DragOf(body.velocity, linearDrag);
    body.torque += DragOf(body.angularVelocity, angularDrag);

    // The sweep probe runs from where the body was at the last sweep, so that a
    // fast object meets the walls it passed through.
    float radius = probeReach;
    ProbeSegment sweep = {};
    if (pass == 1) {
      const Vec3 d = Mat3::InverseTransformPoint(body.orientation, body.position, ToVec(lastPosition));
      ToFloats(body.position, lastPosition);
      ToFloats(d, sweep.start);
      radius = std::max(radius, static_cast<float>(d.Length()));
    }
    RefreshProbes();
    // Without an instance there is nothing to touch: a free flight.
    if (instance) {
      instance->SetCollisionProbe(&sweep, 0);
      PlaceInstance();
      const FieldVec at = ToFloats(body.position);
      // The engine culls targets by the probes' reach from the mesh centre, taken
      // when the probes were made: the sweep may reach farther back than that.
      ProbeSet* set = instance->Probes();
      const float reach = set ? set->radius : 0.0f;
      if (set && pass == 1) set->radius = reach + radius;
      gSearchGrid.VisitTargets(instance, at.data(), radius);
      if (set) set->radius = reach;
    }
    Contact contacts[kMaxProbes];
    int32_t count = 0;
    double largest = 0.0, sum = 0.0;
    for (int32_t i = 1; instance && i < probeCount && i < kMaxProbes; ++i) {
      ProbeHit hit;
      if (!instance->GetProbeHit(i, &hit)) continue;
      const Vec3 h = ToVec(hit.point), n = ToVec(hit.normal);
      const Vec3 e = Mat3::TransformPoint(body.orientation, body.position, ToVec(probeEnds[i]));
      const Vec3 r = 0.5 * (h + e) - body.position;
      const double depth = Dot(h - e, n);
      const Vec3 u = body.velocity + Cross(body.angularVelocity, r);
      const double un = Dot(u, n);
      double f = 0.0;
      if (depth >= 0.0) {
        f = depth * stiffness - un * damping;
        // A fast-separating probe pulls back, but only half as hard.
        if (f < 0.0) f *= 0.5;
      }
      f = std::clamp(f, -kForceLimit, kForceLimit);
      Vec3 slip = u - un * n;
      const double s2 = slip.LengthSquared();
      if (s2 > 1.0) slip = (1.0 / std::sqrt(s2)) * slip;
      const Vec3 force = f * n - (friction * f) * slip;
      const double magnitude = force.Length();
      Contact& c = contacts[count++];
      c.magnitude = magnitude;
      c.direction = magnitude > 0.0 ? (1.0 / magnitude) * force : Vec3{};
      c.offset = r;
      largest = std::max(largest, magnitude);
      sum += magnitude;
      instance->ResetProbeHits(i);
    }
    // Several probes on the ground carry the weight together: the sum is scaled
    // down to the largest single force.
    const double scale = count < 2 ? 1.0 : (sum > 0.0 ? largest / sum : 0.0);
    for (int32_t i = 0; i < count; ++i)
      body.AddForceAtOffset(contacts[i].offset, (contacts[i].magnitude * scale) * contacts[i].direction);

    if (pass == 0) body.Integrate(dt / 2.0);
    else body.Restep(dt);
  }

  ProbeHit hit;
  if (instance && instance->GetProbeHit(0, &hit)) {
    const Vec3 n = ToVec(hit.normal);
    ContactRecord push;
    push.depth = static_cast<float>(Dot(ToVec(hit.point) - body.position, n) + 0.01);
    push.normal = ToFloats(n);
    float position[3];
    ApplyPush(push, position);
    body.velocity -= Dot(body.velocity, n) * n;
    instance->ResetProbeHits(0);
  }
}
