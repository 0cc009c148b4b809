// Hit tests of an instance's collision probes against another instance's first
// mesh: a probe hits a triangle when it crosses the plane strictly from the
// front side to the back side at a point inside the triangle (edges count).
#include <algorithm>
#include <cmath>
#include <vector>

#include "engine/instance.h"
#include "engine/mesh.h"
#include "engine/probes.h"

namespace {

float Dot(const VornVec3& a, const VornVec3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
VornVec3 Sub(const VornVec3& a, const VornVec3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
float Dist2(const VornVec3& a, const VornVec3& b) {
  const VornVec3 d = Sub(a, b);
  return Dot(d, d);
}

// The edge test on the two coordinates left after dropping the code's axis.
bool Inside(const VornVec3& p, const VornVec3 q[3], int code) {
  for (int k = 0; k < 3; ++k) {
    const VornVec3& a = q[k];
    const VornVec3& b = q[(k + 1) % 3];
    float e;
    if (code <= 1) e = (b.z - a.z) * (p.y - a.y) - (b.y - a.y) * (p.z - a.z);
    else if (code <= 3) e = (p.z - a.z) * (b.x - a.x) - (b.z - a.z) * (p.x - a.x);
    else e = (b.y - a.y) * (p.x - a.x) - (p.y - a.y) * (b.x - a.x);
    if ((code % 2 == 0) ? e < 0 : e > 0) return false;
  }
  return true;
}

// Brings the first mesh's cached world centre up to date.
VornVec3 WorldCentre(VornInstance* i) {
  VornMesh* m = i->meshes;
  if (!m) return i->position;
  if (!(m->flags & VornMesh::kWorldCentre)) {
    Transform().TransformPoint(m->centre, m->world_centre, i->world);
    m->flags |= VornMesh::kWorldCentre;
  }
  return m->world_centre;
}

}  // namespace

int ProbeAxisCode(const VornVec3& n) {
  const float ax = std::fabs(n.x), ay = std::fabs(n.y), az = std::fabs(n.z);
  if (ax > ay && ax > az) return n.x > 0 ? 0 : 1;
  if (ay > az) return n.y > 0 ? 2 : 3;
  return n.z > 0 ? 4 : 5;
}

int VornInstance::CreateCollisionProbes(const ProbeSegment* segments, int count) {
  FreeCollisionProbes();
  probes_ = std::make_unique<ProbeSet>();
  if (!segments || count <= 0) return 0;
  probes_->probes.resize(static_cast<size_t>(count));
  const VornVec3 c = meshes ? meshes->centre : VornVec3{};
  float far2 = 0.0f;
  for (int i = 0; i < count; ++i) {
    CollisionProbe& p = probes_->probes[static_cast<size_t>(i)];
    p.start = {segments[i].start[0], segments[i].start[1], segments[i].start[2]};
    p.end = {segments[i].end[0], segments[i].end[1], segments[i].end[2]};
    far2 = std::max({far2, Dist2(c, p.start), Dist2(c, p.end)});
  }
  probes_->radius = std::sqrt(far2);
  return 0;
}

int VornInstance::SetCollisionProbe(const ProbeSegment* segment, int index) {
  if (!probes_ || !segment || index < 0 || index >= static_cast<int>(probes_->probes.size())) return 0;
  CollisionProbe& p = probes_->probes[static_cast<size_t>(index)];
  p.start = {segment->start[0], segment->start[1], segment->start[2]};
  p.end = {segment->end[0], segment->end[1], segment->end[2]};
  p.state |= CollisionProbe::kMoved;
  return 0;
}

void VornInstance::FreeCollisionProbes() { probes_.reset(); }

int VornInstance::GetProbeHit(int index, ProbeHit* out) const {
  if (!probes_ || index < 0 || index >= static_cast<int>(probes_->probes.size())) return 0;
  const CollisionProbe& p = probes_->probes[static_cast<size_t>(index)];
  if (!(p.state & CollisionProbe::kHit)) return 0;
  if (out) *out = p.hit;
  return 1;
}

int VornInstance::ResetProbeHits(int index) {
  if (!probes_) return 0;
  for (size_t i = 0; i < probes_->probes.size(); ++i) {
    if (index != 0x8000000 && static_cast<int>(i) != index) continue;
    probes_->probes[i].state &= ~CollisionProbe::kHit;
    probes_->probes[i].hit.mesh = nullptr;
  }
  return 0;
}

void VornInstance::SetCollTarget(bool on) {
  if (!meshes) return;
  if (on) meshes->flags |= VornMesh::kCollTarget;
  else meshes->flags &= ~VornMesh::kCollTarget;
}

int VornInstance::IsCollTarget() const { return meshes && (meshes->flags & VornMesh::kCollTarget) ? 1 : 0; }

void VornInstance::DispatchHit(ProbeHit* hit) {
  if (VornActorManager* m = VornEngine::ActorManager()) m->Dispatch(hit);
}

namespace {
bool gColliding = false;  // collision tests do not nest (a callback may not start one)
std::vector<uint32_t> gNearTriangles;  // the tree's answer; kept for its capacity
struct CollidingScope {
  CollidingScope() { gColliding = true; }
  ~CollidingScope() { gColliding = false; }
};
}  // namespace

int VornInstance::CollideWith(VornInstance* target, int mode) {
  if (!target || target == this || !probes_ || gColliding) return 0;
  const CollidingScope scope;
  UpdateTransform(nullptr, nullptr);
  const VornVec3 centre_a = WorldCentre(this);
  VornTransform& t = Transform();
  int disabled = 0;
  for (CollisionProbe& p : probes_->probes) {
    if (p.state == 2) {
      ++disabled;
      continue;
    }
    t.TransformPoint(p.start, p.world_start, world);
    t.TransformPoint(p.end, p.world_end, world);
  }
  if (target->flags & kHidden) return 0;
  if (disabled >= static_cast<int>(probes_->probes.size())) return 1;
  const bool moving = (target->flags & kMovable) != 0;
  if (moving) {
    target->UpdateTransform(nullptr, nullptr);
    WorldCentre(target);
  }
  VornMesh* mesh = target->meshes;
  if (!mesh || !(mesh->flags & VornMesh::kCollTarget)) return 0;
  const VornVec3 cb = moving ? mesh->world_centre : mesh->centre;
  const float reach = mesh->radius + probes_->radius;
  if (!(Dist2(centre_a, cb) < reach * reach) || !(mode & 1)) return 0;

  // A fixed mesh's triangles lie in world space: its tree gives the few whose
  // spheres the probes can reach, in the order of the full pass. A moving mesh
  // (a cone, a car body: a few triangles) keeps the full pass.
  const bool pruned = !moving && mesh->triangle_tree.Covers(mesh->triangles.size());
  std::vector<uint32_t>& near = gNearTriangles;
  if (pruned) {
    near.clear();
    mesh->triangle_tree.Query(centre_a, probes_->radius, near);
  }
  const size_t candidates = pruned ? near.size() : mesh->triangles.size();
  for (size_t k = 0; k < candidates; ++k) {
    const size_t ti = pruned ? near[k] : k;
    VornTriangle& tri = mesh->triangles[ti];
    VornVec3 tc = tri.centre;
    if (moving) t.TransformPoint(tri.centre, tc, target->world);
    const float r = tri.radius + probes_->radius;
    if (Dist2(centre_a, tc) > r * r) continue;
    VornVec3 q[3];
    for (int k = 0; k < 3; ++k) q[k] = mesh->Vertex(tri.surface, tri.v[k]).Position();
    if (moving)
      for (VornVec3& v : q) t.TransformPoint(v, v, target->scaled_world);
    const VornVec4& plane = mesh->planes[tri.plane];
    VornVec3 n{plane.x, plane.y, plane.z};
    float d = tri.distance;
    for (size_t pi = 0; pi < probes_->probes.size(); ++pi) {
      CollisionProbe& p = probes_->probes[pi];
      if (p.state & CollisionProbe::kDisabledBits) continue;
      if (moving) {
        t.Rotate(VornVec3{plane.x, plane.y, plane.z}, n, target->world);
        d = Dot(n, q[0]);
        tri.distance = d;  // later readers see the world-space constant of the last test
      }
      const float d0 = Dot(n, p.world_start), d1 = Dot(n, p.world_end);
      if (!(d0 > d && d1 < d)) continue;
      if (moving) tri.axis = static_cast<uint16_t>(ProbeAxisCode(n));
      const float f = (d - d0) / (d1 - d0);
      const VornVec3 hit{p.world_start.x + f * (p.world_end.x - p.world_start.x),
                         p.world_start.y + f * (p.world_end.y - p.world_start.y),
                         p.world_start.z + f * (p.world_end.z - p.world_start.z)};
      if (!Inside(hit, q, tri.axis)) continue;
      p.state = CollisionProbe::kHit;
      ProbeHit& h = p.hit;
      h.prober = this;
      h.target = target;
      h.mesh = mesh;
      h.material = mesh->surfaces[static_cast<size_t>(tri.surface)].material;
      h.probe = static_cast<int>(pi);
      h.triangle = &tri;
      h.normal = n;
      h.point = hit;
      h.reach = std::sqrt(Dist2(p.world_end, hit));
      ProbeHit copy = h;  // callbacks get a record that survives changes to the set
      const uint64_t frees = engine_instances::FreeCount();
      DispatchHit(&copy);
      // A callback that freed instances may have freed this one, the target or
      // its mesh: the pass ends without touching them again.
      if (engine_instances::FreeCount() != frees || !probes_) return 0;
    }
  }
  return 0;
}
