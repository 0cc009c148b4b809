/*
 * Ties each collision body to the object behind it and keeps its bounding sphere, its place in the
 * search grid and its place among the active bodies in step. An Init method sets the kind and
 * object, which decide how every later call reads the object pointer; Attach then gives a loose
 * object its instance, rest pose and sphere. Wake moves a body from the resting set to the moving
 * one, Step advances and refiles it, and Settle takes it back. Loose objects also send their pose
 * as packed event messages, and the free functions at the end recentre geometry and fit spheres.
 */
#include "race/collision_body.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>

#include "common/byte_order.h"
#include "common/rotation.h"
#include "engine/instance.h"
#include "engine/mesh.h"
#include "presentation/util.h"
#include "race/collision_world.h"
#include "race/dynman.h"
#include "race/event_message.h"
#include "race/event_queue.h"
#include "race/loose_object.h"
#include "race/searchgrid.h"
#include "race/vehicle_snapshot.h"

namespace {
// A pose field's code: the value times the scale, clamped in floating point at
// +-limit to +-32767 before the conversion; NaN gives 0; ties to even.
int16_t PoseCode(float value, float scale, float limit) {
  // NaN fails both range tests below and would reach the integer conversion, which is undefined
  // for it.
  if (std::isnan(value)) return 0;
  // The callers' limits sit just under 32767 divided by the scale: 511.98 * 64 is 32766.72, which
  // still rounds to a valid code.
  if (value > limit) return 32767;
  if (value < -limit) return -32767;
  return static_cast<int16_t>(std::nearbyint(value * scale));
}

}  // namespace

VornInstance* CollisionBody::Instance() const {
  if (kind == CollisionBodyKind::StaticPoly || kind == CollisionBodyKind::FixedTarget)
    return static_cast<VornInstance*>(object);
  if (const LooseObject* o = Loose()) return o->instance;
  return nullptr;
}

void CollisionBody::InitVehicle(int32_t i, VehicleDynamics* dynamics) {
  index = static_cast<int16_t>(i);
  kind = CollisionBodyKind::Vehicle;
  object = dynamics;
}

void CollisionBody::InitStatic(int32_t i, VornInstance* instance) {
  // An index that does not fit 16 bits becomes -1 instead of wrapping: 40000 would turn into
  // -25536.
  index = i <= INT16_MAX ? static_cast<int16_t>(i) : -1;
  kind = CollisionBodyKind::StaticPoly;
  object = instance;
}

void CollisionBody::InitFixedTarget(int32_t i, VornInstance* instance) {
  index = i <= INT16_MAX ? static_cast<int16_t>(i) : -1;
  kind = CollisionBodyKind::FixedTarget;
  object = instance;
}

void CollisionBody::InitLoose(int32_t i, CollisionBodyKind k, LooseObject* object_in) {
  index = i <= INT16_MAX ? static_cast<int16_t>(i) : -1;
  kind = k;
  object = object_in;
}

void CollisionBody::Attach(VornInstance* instance, bool keepOut) {
  if (!instance) return;
  instance->SetCollTarget(false);
  // The pivot moves both the origin and the vertices, so this must come before the probes, rest
  // pose and sphere are taken from the instance.
  if (kind == CollisionBodyKind::Cone || kind == CollisionBodyKind::Post || kind == CollisionBodyKind::Sign)
    SetObjectPivot(instance, kind);
  if (LooseObject* o = Loose()) {
    o->instance = instance;
    o->BuildProbes();
    o->StoreRestPose();
    o->ResetToRest(centre);
  }
  ComputeSphere();
  if (!keepOut) gSearchGrid.InsertResting(this);
}

// The source of the sphere depends on the kind. A fixed target, and a loose object without an
// instance, keep the centre and radius they already have.
void CollisionBody::ComputeSphere() {
  auto fromInstance = [this](const VornInstance* in) {
    in->GetPosition(&centre[0], &centre[1], &centre[2]);
    radius = std::sqrt(GetInstanceRadiusSquared(in));
  };
  if (const LooseObject* o = Loose()) {
    if (o->instance) fromInstance(o->instance);
    return;
  }
  if (const VehicleDynamics* d = Vehicle()) {
    for (int i = 0; i < 3; ++i) centre[i] = d->position[i];
    radius = d->bodyRadius;
    return;
  }
  if (kind != CollisionBodyKind::StaticPoly || !object) return;
  const VornInstance* in = static_cast<const VornInstance*>(object);
  // A movable instance is bounded about its own position; any other gets the sphere around its
  // bounding box.
  if (in->flags & VornInstance::kMovable) {
    fromInstance(in);
    return;
  }
  VornVec3 lo{FLT_MAX, FLT_MAX, FLT_MAX}, hi{-FLT_MAX, -FLT_MAX, -FLT_MAX};
  GrowBoundsByInstance(in, &lo, &hi);
  // Bounds still inverted mean that no geometry widened them, so the old sphere stays.
  if (lo.x > hi.x) return;
  centre[0] = (lo.x + hi.x) * 0.5f;
  centre[1] = (lo.y + hi.y) * 0.5f;
  centre[2] = (lo.z + hi.z) * 0.5f;
  const float dx = hi.x - lo.x, dy = hi.y - lo.y, dz = hi.z - lo.z;
  // Half the box diagonal: sides of 2, 4 and 4 give a radius of 3.
  radius = 0.5f * std::sqrt(dx * dx + dy * dy + dz * dz);
}

void CollisionBody::SetPhysicalParams(const LooseObjectParams& p) {
  LooseObject* o = Loose();
  if (!o) return;
  o->SetMassInertia(p.mass, {p.inertia[0], p.inertia[1], p.inertia[2]});
  o->SetContactConstants(p.stiffness, p.damping, p.friction);
}

void CollisionBody::SetPoseAndWake(const ObjectPoseRecord& pose) {
  LooseObject* o = Loose();
  if (!o) return;
  o->stepTime = pose.time;
  o->restStart = pose.time + 100.0f;
  // The position goes to the sphere, the instance and the physics body alike, so that collision,
  // drawing and simulation start from the same place.
  for (int i = 0; i < 3; ++i) centre[i] = pose.position[i];
  if (o->instance)
    o->instance->SetPositionOrientation(pose.position[0], pose.position[1], pose.position[2], pose.angles[0],
                                        pose.angles[1], pose.angles[2]);
  PModelBody& b = o->body;
  b.position = {pose.position[0], pose.position[1], pose.position[2]};
  b.SetOrientation({pose.angles[0], pose.angles[1], pose.angles[2]});
  b.velocity = {pose.velocity[0], pose.velocity[1], pose.velocity[2]};
  b.SetAngularVelocity({pose.angularVelocity[0], pose.angularVelocity[1], pose.angularVelocity[2]});
  // Waking comes last so that a resting body enters the moving grid with its new centre. A body
  // already active is not refiled here; its next Step does that.
  Wake();
}

// activeIndex tells which grid set holds the body: 0 or more is moving, negative is resting. The
// early return keeps an active body from being entered twice.
void CollisionBody::Wake() {
  if (activeIndex >= 0) return;
  gCollisionWorld.Activate(this);
  gSearchGrid.RemoveResting(this);
  gSearchGrid.InsertMoving(this);
}

void CollisionBody::Settle() {
  if (activeIndex < 0) return;
  gCollisionWorld.Deactivate(this);
  gSearchGrid.RemoveMoving(this);
  gSearchGrid.InsertResting(this);
}

void CollisionBody::ResetLoose() {
  LooseObject* o = Loose();
  if (!o) return;
  // The reset can move the centre, so a body that was already resting is taken out and filed again
  // too; Settle would return early for it.
  o->ResetToRest(centre);
  if (activeIndex >= 0) {
    gCollisionWorld.Deactivate(this);
    gSearchGrid.RemoveMoving(this);
  } else {
    gSearchGrid.RemoveResting(this);
  }
  gSearchGrid.InsertResting(this);
}

// Returning false only reports that the body has stopped; moving it back to the resting set is
// left to Settle.
bool CollisionBody::Step(float t) {
  if (LooseObject* o = Loose()) {
    const bool moving = o->Step(t, centre);
    // An object coming to rest posts its final pose on that tick.
    if (!moving) PostPose();
    gSearchGrid.InsertMoving(this);
    return moving;
  }
  if (VehicleDynamics* d = Vehicle()) {
    const VehicleSlot* slot = d->slotId >= 0 && d->slotId < DynMan::kSlotCount ? &gDynMan.slots[d->slotId] : nullptr;
    // A car that is neither live nor in control mode 2 is not stepped, but its pose and grid entry
    // are still refreshed and it still counts as moving.
    if ((slot && slot->HasFlag(VehicleSlot::kLive)) || d->controlMode == 2) d->Step(t);
    // The contact probes of this tick start from the new pose.
    d->SyncGraphicsPose();
    for (int i = 0; i < 3; ++i) centre[i] = d->position[i];
    gSearchGrid.InsertMoving(this);
    return true;
  }
  gSearchGrid.InsertMoving(this);
  return false;
}

void CollisionBody::SyncGraphics(float t) {
  if (LooseObject* o = Loose()) {
    o->SyncGraphics(t);
    return;
  }
  if (VehicleDynamics* d = Vehicle()) {
    d->SyncGraphicsAndSound(t);
    d->UpdateWheelGroundContacts();
  }
}

// The payload is 26 bytes: index at 0, position at 2, orientation at 10, velocity at 14 and
// angular velocity at 20. A change of layout must also change the length given in the header.
void CollisionBody::PostPose() {
  const LooseObject* o = Loose();
  if (!o) return;
  EventMessage* m = gOutgoingQueue.Post();
  // The server drives the pace car's slot; every client's remote-car gate takes it.
  m->EncodeHeader(event::kVehicleState, static_cast<int32_t>(kind) + 1, 26, CollisionWorld::kPaceCarSlot,
                  EventMessage::FloatBits(o->stepTime), postState);
  uint8_t* p = m->payload;
  WriteU16(p, static_cast<uint16_t>(index));
  const PModelBody& b = o->body;
  uint32_t wp = 0, wq = 0;
  snapshot::EncodePosition(ToFloats(b.position).data(), &wp, &wq);
  WriteU32(p + 2, wp);
  WriteU32(p + 6, wq);
  float mat[9], q[4];
  ToFloats(b.orientation, mat);
  MatrixToQuaternion(mat, q);
  WriteU32(p + 10, snapshot::EncodeQuaternion(q));
  const FieldVec v = ToFloats(b.velocity), w = ToFloats(b.angularVelocity);
  for (int i = 0; i < 3; ++i) {
    // Velocity is sent in steps of 1/64 and angular velocity in steps of 1/128: 10.5 becomes 672
    // and 1.5 becomes 192.
    WriteU16(p + 14 + 2 * i, static_cast<uint16_t>(PoseCode(v[i], 64.0f, 511.98f)));
    WriteU16(p + 20 + 2 * i, static_cast<uint16_t>(PoseCode(w[i], 128.0f, 255.99f)));
  }
  // The header has already taken the old state, so a torn-off mark goes out with one message only.
  postState = kSent;
}

namespace {
// Visits this mesh alone, not those linked after it. The callback gets a vertex reference, through
// which it can also write.
template <typename F>
void ForMeshVertices(VornMesh* mesh, F&& f) {
  for (size_t s = 0; s < mesh->surfaces.size(); ++s)
    for (int i = 0; i < mesh->surfaces[s].vertex_count; ++i) f(mesh->Vertex(static_cast<int>(s), i));
}
}  // namespace

void SetObjectPivot(VornInstance* instance, CollisionBodyKind kind) {
  if (!instance || !instance->meshes) return;
  // With a bounds centre at 1 and a vertex mean at 0.5, a sign's pivot lands at 0.675 and a cone's
  // or post's at 0.85.
  const float w = kind == CollisionBodyKind::Sign ? 0.35f : 0.7f;
  VornVec3 lo, hi;
  GetInstanceBounds(instance, &lo, &hi);
  if (lo.x > hi.x) return;
  double sum[3] = {};
  int32_t n = 0;
  ForMeshVertices(instance->meshes, [&](const VornVertexRef& v) {
    const VornVec3 p = v.Position();
    sum[0] += p.x, sum[1] += p.y, sum[2] += p.z;
    ++n;
  });
  if (n == 0) return;
  const float bc[3] = {(lo.x + hi.x) * 0.5f, (lo.y + hi.y) * 0.5f, (lo.z + hi.z) * 0.5f};
  float pivot[3];
  for (int i = 0; i < 3; ++i) pivot[i] = w * bc[i] + (1.0f - w) * static_cast<float>(sum[i] / n);
  // The origin moves by the pivot turned into the world, so that a turned instance
  // keeps its geometry in place too.
  float m[9];
  const float angles[3] = {instance->angles.x, instance->angles.y, instance->angles.z};
  EulerToMatrix(angles, m);
  float px, py, pz;
  instance->GetPosition(&px, &py, &pz);
  instance->SetPosition(px + m[0] * pivot[0] + m[1] * pivot[1] + m[2] * pivot[2],
                        py + m[3] * pivot[0] + m[4] * pivot[1] + m[5] * pivot[2],
                        pz + m[6] * pivot[0] + m[7] * pivot[1] + m[8] * pivot[2]);
  // Each vertex loses the pivot in the local frame while the origin has gained it turned into the
  // world, so the two cancel. Doing only one would displace the object.
  ShiftInstanceVertices(instance, pivot);
}

void ShiftInstanceVertices(VornInstance* instance, const float shift[3]) {
  if (!instance) return;
  for (VornMesh* mesh = instance->meshes; mesh; mesh = mesh->next) {
    ForMeshVertices(mesh, [&](VornVertexRef v) {
      const VornVec3 p = v.Position();
      v.SetPosition({p.x - shift[0], p.y - shift[1], p.z - shift[2]});
    });
    // Bounds and triangle data derive from the vertices and would be stale after the shift.
    mesh->ComputeBoundingBox(1);
    mesh->ComputeOrientedBounds();
    mesh->ComputeTriangleData();
    mesh->flags &= ~(0x20u | 0x1000000u);
  }
}

// On failure neither output is written, so the caller's values stand.
bool FitEnclosingSphere(const VornInstance* instance, float centre[3], float* radius) {
  if (!instance || !instance->meshes) return false;
  VornVec3 lo, hi;
  GetInstanceBounds(instance, &lo, &hi);
  if (lo.x > hi.x) return false;
  VornMesh* mesh = instance->meshes;
  const float d[3] = {hi.x - lo.x, hi.y - lo.y, hi.z - lo.z};
  float best[3] = {(lo.x + hi.x) * 0.5f, (lo.y + hi.y) * 0.5f, (lo.z + hi.z) * 0.5f};
  // The box's half diagonal is the radius to beat.
  float bestR = 0.5f * std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
  auto reach = [mesh](const float c[3]) {
    float r2 = 0.0f;
    ForMeshVertices(mesh, [&](const VornVertexRef& v) {
      const VornVec3 p = v.Position();
      const float dx = p.x - c[0], dy = p.y - c[1], dz = p.z - c[2];
      r2 = std::max(r2, dx * dx + dy * dy + dz * dz);
    });
    return std::sqrt(r2);
  };
  for (int i = 0; i < 5; ++i) {
    // The search drifts: x is reread for each i, y for each j and z for each k, so later trials
    // start from the best centre so far. With a side of 1 the offsets run from -0.04 to 0.04.
    const float bx = best[0];
    for (int j = 0; j < 5; ++j) {
      const float by = best[1];
      for (int k = 0; k < 5; ++k) {
        const float c[3] = {bx + static_cast<float>(i - 2) * 0.02f * d[0], by + static_cast<float>(j - 2) * 0.02f * d[1],
                            best[2] + static_cast<float>(k - 2) * 0.02f * d[2]};
        const float r = reach(c);
        // A trial must be strictly smaller, so on a tie the earlier centre stays.
        if (r < bestR) {
          bestR = r;
          for (int a = 0; a < 3; ++a) best[a] = c[a];
        }
      }
    }
  }
  float px, py, pz;
  instance->GetPosition(&px, &py, &pz);
  centre[0] = best[0] + px;
  centre[1] = best[1] + py;
  centre[2] = best[2] + pz;
  *radius = bestR;
  return true;
}
