/*
 * Gives a loose body its contact probes, keeps the body and its drawn instance in the same pose,
 * and takes in hits from other objects. Mass and contact constants must be set before BuildProbes,
 * because the probe lengths are derived from them. Slot 0 is kept for the sweep along the path
 * travelled, while the later slots carry the spring contacts that StepTrackObject reads. The rest
 * pose has to be stored before ResetToRest can return to it. Between ticks, SyncGraphics draws
 * ahead from stepTime without changing the body.
 */
#include "race/loose_object.h"

#include <algorithm>
#include <cmath>

#include "ai/ai_db.h"
#include "ai/waypoint.h"
#include "engine/instance.h"
#include "engine/mesh.h"
#include "presentation/util.h"
#include "race/collision_body.h"

namespace {
constexpr int kAllProbes = 0x8000000;
}  // namespace

Vec3 InstanceAngles(const Mat3& m) { return Mat3::ToEuler(m); }

namespace {
void CreateProbes(VornInstance* instance, const float ends[][3], int32_t count) {
  // The array is fixed, so count must not exceed kMaxProbes.
  ProbeSegment segments[LooseObject::kMaxProbes] = {};
  for (int32_t i = 0; i < count; ++i)
    for (int c = 0; c < 3; ++c) segments[i].end[c] = ends[i][c];
  instance->CreateCollisionProbes(segments, count);
}
}  // namespace

void LooseObject::BuildProbes() {
  probeCount = 0;
  probeReach = 0.0f;
  if (!instance) return;
  const VornMesh* mesh = nullptr;
  int most = 0;
  for (int i = 0; i < instance->GetMeshCount(); ++i) {
    const VornMesh* m = instance->GetMesh(i);
    // Meshes without vertices are never chosen, and of equally large ones the first wins.
    if (m && m->GetVertexCount() > most) {
      most = m->GetVertexCount();
      mesh = m;
    }
  }
  Vec3 chosen[kMaxProbes - 1];
  int32_t n = 0;
  if (mesh) {
    const int32_t want = most < kMaxProbes - 1 ? most : kMaxProbes - 1;
    // Farthest-point sampling; the first is the vertex farthest from the origin.
    // Strictly larger wins, so the first of equal vertices is taken.
    for (; n < want; ++n) {
      // Starting below zero lets a vertex at distance 0 win, so a mesh whose vertices coincide
      // still fills its slots, with duplicates.
      double best = -1.0;
      Vec3 pick;
      for (size_t s = 0; s < mesh->surfaces.size(); ++s)
        for (int i = 0; i < mesh->surfaces[s].vertex_count; ++i) {
          const VornVec3 q = mesh->Vertex(static_cast<int>(s), i).Position();
          const Vec3 v{q.x, q.y, q.z};
          double d2 = n == 0 ? v.LengthSquared() : (v - chosen[0]).LengthSquared();
          for (int32_t k = 1; k < n; ++k) d2 = std::min(d2, (v - chosen[k]).LengthSquared());
          if (d2 > best) {
            best = d2;
            pick = v;
          }
        }
      chosen[n] = pick;
    }
  }
  // Each end reaches past the vertex by the resting depth and a margin, so that
  // the probe still touches when the spring carries the weight.
  const double extra = std::sqrt(2.0) * body.mass / stiffness + 0.015;
  double reach = 0.0;
  for (int32_t i = 0; i < n; ++i) {
    const double len = chosen[i].Length();
    // A vertex at the origin gives no direction to lengthen along, and dividing by its length
    // would spoil the probe.
    if (!(len > 0.0)) continue;
    // With mass 10 and stiffness 256, extra is about 0.055 + 0.015 = 0.070, so a vertex 2.0 from
    // the origin gets a probe of 2.070 in the same direction.
    chosen[i] = ((len + extra) / len) * chosen[i];
    reach = std::max(reach, len + extra);
  }
  probeReach = static_cast<float>(reach);
  // Slot 0 is the sweep probe; the first sample goes to the end of the list.
  for (int c = 0; c < 3; ++c) probeEnds[0][c] = 0.0f;
  for (int32_t i = 0; i < n; ++i) ToFloats(chosen[i == n - 1 ? 0 : i + 1], probeEnds[i + 1]);
  // Without a usable mesh n is 0 and the sweep probe alone remains, so the object gets no spring
  // contacts.
  probeCount = n + 1;
  CreateProbes(instance, probeEnds, probeCount);
}

bool LooseObject::MayVanishAtRest() { return NearRacingSurface(); }

bool LooseObject::NearRacingSurface() const {
  const FieldVec p = ToFloats(body.position);
  const Waypoint* w = gAIDatabase.NearestWaypoint(p.data(), nullptr);
  if (!w) return false;
  const float lateral = (p[0] - w->pos[0]) * w->perp[0] + (p[1] - w->pos[1]) * w->perp[1] +
                        (p[2] - w->pos[2]) * w->perp[2];
  // The sign of lateral picks the side whose width applies; a negative result lies within the
  // width. For lateral -7 and width[0] 5, beyond is 2, which fails the test below when probeReach
  // is 0.5.
  const float beyond = lateral < 0.0f ? -lateral - w->width[0] : lateral - w->width[1];
  return beyond < probeReach + 1.0f;
}

// These ends are fixed in the body's frame, so turning the body needs no update; LooseWheel
// overrides this.
void LooseObject::RefreshProbes() {}

void LooseWheel::BuildProbes() {
  probeCount = 0;
  probeReach = 0.0f;
  if (!instance) return;
  VornVec3 lo, hi;
  GetInstanceBounds(instance, &lo, &hi);
  // Inverted bounds mean there is no geometry: the sizes become 0 and only the mass / stiffness
  // allowance remains.
  const bool empty = lo.x > hi.x;
  const double s = body.mass / stiffness;
  const double dx = empty ? 0.0 : hi.x - lo.x, dy = empty ? 0.0 : hi.y - lo.y, dz = empty ? 0.0 : hi.z - lo.z;
  halfWidth = dx / 2.0 + s;
  tyreRadius = std::max(dy, dz) / 2.0 + s;
  probeReach = static_cast<float>(std::sqrt(halfWidth * halfWidth + tyreRadius * tyreRadius));
  probeCount = kMaxProbes;
  // The ends stay at zero until RefreshProbes, called in each pass of StepTrackObject, works them
  // out from the orientation.
  for (auto& e : probeEnds) e[0] = e[1] = e[2] = 0.0f;
  CreateProbes(instance, probeEnds, probeCount);
}

void LooseWheel::RefreshProbes() {
  if (probeCount < kMaxProbes) return;
  // The world's up axis in the wheel's frame: the probes reach the tyre's lowest
  // point on the lower side.
  const double a = body.orientation(1, 0), b = body.orientation(1, 1), c = body.orientation(1, 2);
  // When the wheel's x axis points upward (a > 0), its lower side is at negative x.
  const double e = -a < 0.0 ? -halfWidth : halfWidth;
  const double len = std::sqrt(b * b + c * c);
  double l = tyreRadius, m = 0.0;
  // An upright wheel with b = 1 and c = 0 gets l = -tyreRadius and m = 0, straight down. Lying
  // flat, no rim point is lowest, so the preset direction stands and the division by zero is
  // avoided.
  if (len != 0.0) {
    l = tyreRadius * -b / len;
    m = tyreRadius * -c / len;
  }
  // Four rim points a quarter turn apart and the centre on the lower side, then three rim points
  // on the upper side, leaving out its topmost.
  const Vec3 ends[8] = {{e, l, m}, {e, m, -l}, {e, -l, -m}, {e, -m, l}, {e, 0.0, 0.0}, {-e, l, m}, {-e, m, -l}, {-e, -m, l}};
  for (int32_t i = 0; i < 8; ++i) {
    ToFloats(ends[i], probeEnds[i + 1]);
    if (!instance) continue;
    ProbeSegment seg = {};
    for (int k = 0; k < 3; ++k) seg.end[k] = probeEnds[i + 1][k];
    instance->SetCollisionProbe(&seg, i + 1);
  }
}

void LooseObject::StoreRestPose() {
  if (!instance) return;
  instance->GetPosition(&restPosition[0], &restPosition[1], &restPosition[2]);
  instance->GetOrientation(&restAngles[0], &restAngles[1], &restAngles[2]);
}

void LooseObject::PlaceInstance() {
  if (!instance) return;
  const FieldVec p = ToFloats(body.position), a = ToFloats(InstanceAngles(body.orientation));
  instance->SetPositionOrientation(p[0], p[1], p[2], a[0], a[1], a[2]);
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
  // lastPosition must move too, or the next sweep probe would run from the old place to the rest
  // position and hit whatever lies between.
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
  // Wakes a resting object: Step keeps moving it until it settles or 100 seconds pass, unless
  // lifeEnd comes first.
  restStart = t + 100.0f;
  const Vec3 j = static_cast<double>(contact.impulse) * ToVec(contact.impulseDir);
  body.ApplyImpulse(j, body.position - ToVec(contact.point));
}

void LooseObject::ApplyPush(const ContactRecord& contact, float position[3]) {
  body.position += static_cast<double>(contact.depth) * ToVec(contact.normal);
  ToFloats(body.position, position);
  // Moving the sweep's start along keeps the push itself from being swept as travel.
  ToFloats(body.position, lastPosition);
  if (instance) instance->SetPosition(position[0], position[1], position[2]);
}

void LooseObject::SyncGraphics(float t) {
  if (!instance) return;
  // At 20 m/s and 0.01 s after stepTime, the instance is drawn 0.2 m ahead of the body.
  const double dt = static_cast<double>(t) - static_cast<double>(stepTime);
  Mat3 m = body.orientation;
  Mat3::RotateByVector(m, dt * body.angularVelocity);
  const FieldVec p = ToFloats(body.position + dt * body.velocity), a = ToFloats(InstanceAngles(m));
  instance->SetPositionOrientation(p[0], p[1], p[2], a[0], a[1], a[2]);
}
