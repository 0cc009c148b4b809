#include "race/loose_object.h"

#include <cmath>

#include "engine/instance.h"
#include "race/collision_body.h"

namespace {
constexpr int kAllProbes = 0x8000000;
Vec3 ToVec(const float v[3]) { return {v[0], v[1], v[2]}; }
void ToFloats(const Vec3& v, float out[3]) {
  out[0] = static_cast<float>(v.x);
  out[1] = static_cast<float>(v.y);
  out[2] = static_cast<float>(v.z);
}
}  // namespace

Vec3 InstanceAngles(const Mat3& m) { return Mat3::ToEuler(m); }

// Contacts B: until then the objects make no probes and never vanish at rest.
void LooseObject::BuildProbes() {}
bool LooseObject::MayVanishAtRest() { return false; }
void LooseObject::RefreshProbes() {}
void LooseWheel::BuildProbes() {}
void LooseWheel::RefreshProbes() {}

// Contacts B: the stepping reports rest at once.
bool LooseObject::Step(float t, float centre[3]) {
  stepTime = t;
  ToFloats(body.position, centre);
  return false;
}

void LooseObject::StoreRestPose() {
  if (!instance) return;
  instance->GetPosition(&restPosition[0], &restPosition[1], &restPosition[2]);
  instance->GetOrientation(&restAngles[0], &restAngles[1], &restAngles[2]);
}

void LooseObject::PlaceInstance() {
  if (!instance) return;
  const Vec3 a = InstanceAngles(body.orientation);
  instance->SetPositionOrientation(static_cast<float>(body.position.x), static_cast<float>(body.position.y),
                                   static_cast<float>(body.position.z), static_cast<float>(a.x),
                                   static_cast<float>(a.y), static_cast<float>(a.z));
}

void LooseObject::ResetToRest(float centre[3]) {
  if (instance) {
    instance->SetPositionOrientation(restPosition[0], restPosition[1], restPosition[2], restAngles[0], restAngles[1],
                                     restAngles[2]);
    instance->ResetProbeHits(kAllProbes);
  }
  body.position = ToVec(restPosition);
  body.velocity = {};
  body.SetOrientation(ToVec(restAngles));
  body.SetAngularVelocity({});
  for (int i = 0; i < 3; ++i) lastPosition[i] = centre[i] = restPosition[i];
  groundCell = nullptr;
}

void LooseObject::SetMassInertia(double mass, const Vec3& inertia) {
  body.mass = mass;
  // Broken data must not make the impulses infinite: no mass takes none.
  body.inverseMass = mass > 0.0 && std::isfinite(mass) ? 1.0 / mass : 0.0;
  body.SetInertia(inertia);
  body.UpdateWorldInverseInertia();
}

void LooseObject::SetContactConstants(double stiffness_in, double damping_in, double friction_in) {
  stiffness = stiffness_in;
  damping = damping_in;
  friction = friction_in;
}

void LooseObject::ApplyImpulse(const ContactRecord& contact, float t) {
  stepTime = t;
  restStart = t + 100.0f;
  const Vec3 j = static_cast<double>(contact.impulse) * ToVec(contact.impulseDir);
  body.ApplyImpulse(j, body.position - ToVec(contact.point));
}

void LooseObject::ApplyPush(const ContactRecord& contact, float position[3]) {
  body.position += static_cast<double>(contact.depth) * ToVec(contact.normal);
  ToFloats(body.position, position);
  ToFloats(body.position, lastPosition);
  if (instance) instance->SetPosition(position[0], position[1], position[2]);
}

void LooseObject::SyncGraphics(float t) {
  if (!instance) return;
  const double dt = static_cast<double>(t) - static_cast<double>(stepTime);
  const Vec3 p = body.position + dt * body.velocity;
  Mat3 m = body.orientation;
  Mat3::RotateByVector(m, dt * body.angularVelocity);
  const Vec3 a = InstanceAngles(m);
  instance->SetPositionOrientation(static_cast<float>(p.x), static_cast<float>(p.y), static_cast<float>(p.z),
                                   static_cast<float>(a.x), static_cast<float>(a.y), static_cast<float>(a.z));
}
