/*
 * Projects shadows: a caster mesh is drawn from a view set back along the light into a texture,
 * and nearby triangles that can receive the shadow are copied into a vertex buffer. Shadow objects
 * form trees whose children use the top object's texture and receivers, so a child holds no
 * buffer. Construct comes first, since it resets the flags; Create then builds the view, timer and
 * buffer. RenderTexture places the view and updates its frustum, and UpdateReceivers tests meshes
 * against that view.
 */
#include "engine/shadow.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "common/owned_string.h"
#include "engine/bitmap.h"
#include "engine/instance.h"
#include "engine/light.h"
#include "engine/mesh.h"
#include "engine/scene.h"
#include "engine/texture.h"
#include "engine/view.h"

namespace {

// The receiver list and buffer stop here: 383 triangles, 1,149 vertices.
constexpr int kMostVerticesBeforeTaking = 1148;
// Both limits are compared before a triangle is added: with 382 triangles and 1,146 vertices one
// more still fits, giving 383 and 1,149, and the next attempt stops.
constexpr int kMostTrianglesBeforeTaking = 382;
// A walk over a damaged hierarchy still ends.
constexpr size_t kMostWalkSteps = size_t{1} << 22;

void UnlinkFromScene(VornScene* scene, VornShadowObject* o) {
  if (!scene) return;
  auto& top = scene->shadows;
  top.erase(std::remove(top.begin(), top.end(), o), top.end());
}

// Inside or crossing the shadow view's frustum, whatever the level of detail
// (the view stands 10,000 units away). A flat mesh's own test knows only its
// distance range, and a flat road lies just beyond its default far distance
// of 10,000 from that view: its sphere is tested against the planes instead.
bool InShadowView(VornInstance* i, VornMesh* m, const VornView* view) {
  if (m->flags & VornMesh::kHasExtent) {
    if (i->flags & VornInstance::kMovable) return i->TestMeshVisibility(view, m) != 0;
    m->TestVisibility(view, m->centre, true);
    if (m->flags & VornMesh::kCrossing) m->TestBox(view, m->corners);
    return (m->flags & (VornMesh::kInside | VornMesh::kCrossing)) != 0;
  }
  VornVec3 c = m->centre;
  if (i->flags & VornInstance::kMovable) {
    i->UpdateTransform(nullptr, nullptr);
    Transform().TransformPoint(m->centre, c, i->world);
  }
  // A sphere is out once it lies wholly behind one plane. With normal (0,0,1), distance 0 and
  // radius 3, a centre at z = -5 gives 5 > 3 and fails, while z = -2 gives 2 and stays.
  for (const VornPlane& p : view->planes)
    if (-(p.normal.x * c.x + p.normal.y * c.y + p.normal.z * c.z) - p.distance > m->radius) return false;
  return true;
}

}  // namespace

// Sorting lets one pass find the first gap, with duplicates and negative numbers passed over: 0,
// 1, 1, 3 gives 2. An empty list or a null scene gives 0.
int LowestFreeShadowNumber(const VornScene* scene) {
  if (!scene) return 0;
  std::vector<int> taken;
  for (const VornShadowObject* o : scene->shadows)
    if (o) taken.push_back(o->number);
  std::sort(taken.begin(), taken.end());
  int n = 0;
  for (int t : taken) {
    if (t == n) ++n;
    else if (t > n) break;
  }
  return n;
}

VornShadowObject::VornShadowObject() = default;

VornShadowObject::~VornShadowObject() { Free(); }

// Old resources are released before the flags are overwritten, and scene and tree links stay as
// they were. The caster's instance gets a pointer back to this object, which Create uses to
// recognise child shadows.
void VornShadowObject::Construct(VornMesh* caster, int n) {
  Free();
  period = kPeriod;
  vertex_count = 0;
  record = -1;
  flags = kEnabled;
  number = n;
  mesh = caster;
  if (VornInstance* i = Caster()) i->shadow = this;
}

VornInstance* VornShadowObject::Caster() const { return mesh ? mesh->instance : nullptr; }

// The radius sizes the clip planes and field of view, so a zero, negative, infinite or NaN radius
// must not get that far.
bool VornShadowObject::UsableCaster() const {
  return mesh && std::isfinite(mesh->radius) && mesh->radius > 0.0f;
}

const VornShadowObject* VornShadowObject::Top() const {
  const VornShadowObject* o = this;
  for (size_t steps = 0; o->parent && steps < kMostWalkSteps; ++steps) o = o->parent;
  return o;
}

// Light 0 sets the direction. A missing light, or a zero or non-finite vector, falls back to
// straight down; the vector is not normalised here.
VornVec3 VornShadowObject::LightDirection() const {
  const VornLight* sun = scene ? scene->GetLight(0) : nullptr;
  if (!sun) return {0.0f, -1.0f, 0.0f};
  const VornVec3 d = sun->direction;
  if (!std::isfinite(d.x) || !std::isfinite(d.y) || !std::isfinite(d.z) || (d.x == 0 && d.y == 0 && d.z == 0))
    return {0.0f, -1.0f, 0.0f};
  return d;
}

// Inside a scene bracket the top object's number picks the frame, so a whole tree shares one
// texture; otherwise frame 0 serves. Null when the index has no frame.
VornTexture* VornShadowObject::Texture() const {
  if (!scene || !scene->shadow_textures) return nullptr;
  const int index = gVornDevice.SceneBracket() ? Top()->number : 0;
  const auto& frames = scene->shadow_textures->frames;
  if (index < 0 || index >= scene->shadow_texture_count || static_cast<size_t>(index) >= frames.size()) return nullptr;
  return frames[static_cast<size_t>(index)].get();
}

void VornShadowObject::SetUpView() {
  auto v = std::make_unique<VornView>();
  char name[16];
  FormatBounded(name, sizeof(name) - 1, "SHADOWVIEW%.3d", number);
  v->SetDefaults(name);
  v->SetFovMode(1);
  const int s = gVornDevice.RenderTargetSize();
  v->SetViewport(0.0f, 0.0f, static_cast<float>(s), static_cast<float>(s), true);
  v->clear_colour = 0;
  const VornVec3 dir = LightDirection();
  // The clamp keeps asin from returning NaN when y is slightly beyond 1 in size. Straight down,
  // (0,-1,0), gives a pitch of -90 degrees and no yaw.
  v->SetOrientation(std::asin(std::clamp(dir.y, -1.0f, 1.0f)), std::atan2(-dir.x, dir.z), 0.0f);
  view = std::move(v);
  if (UsableCaster()) {
    const float r = mesh->radius;
    // Depth spans two radii either side of the caster, and the angle covers 1.2 radii to each
    // side. At distance 10,000 a radius of 50 gives planes at 9,900 and 10,100 and an angle of
    // about 0.012 radians.
    view->SetClipPlanes(kDistance - 2.0f * r, kDistance + 2.0f * r);
    const float a = 2.0f * std::fabs(std::atan2(1.2f * r, kDistance));
    view->SetFieldOfView(a, a, 1);
  }
}

// Objects already created are not rebuilt, but their children are still visited. A failed buffer
// leaves kCreated unset on that object, so a later call tries it again.
int VornShadowObject::Create(VornScene* s, bool siblings) {
  for (VornShadowObject* o = this; o; o = siblings ? o->next : nullptr) {
    o->scene = s;
    VornInstance* i = o->Caster();
    // Must come before the buffer step below, which passes over children.
    if (i && i->parent && i->parent->shadow) o->flags |= kChild;
    if (!(o->flags & kCreated)) {
      o->SetUpView();
      o->timer = std::make_unique<VornTimer>();
      o->timer->Start();
      o->receivers.clear();
      o->receivers.reserve(kListRoom);
      o->vertex_count = 0;
      if (!(o->flags & kChild) && o->CreateVertexBuffer() != 0) {
        char n[32] = {};
        if (i) i->GetName(n);
        VornEngine::SetLastEngineError(-1, "Error creating shadow vertex buffer for instance %s", n);
        return -1;
      }
      o->flags |= kCreated;
    }
    if (o->first_child && o->first_child->Create(s, true) != 0) return -1;
  }
  return 0;
}

int VornShadowObject::CreateVertexBuffer() {
  ReleaseVertexBuffer();
  buffer.flags = kBufferFlags;
  buffer.fvf = kVertexFormat;
  buffer.vertex_size = kVertexBytes;
  buffer.count = kVertices;
  if (gVornDevice.CreateVertexBuffer(&buffer) != 0) {
    buffer = VornVertexBuffer{};
    return -1;
  }
  return 0;
}

// The vertex count and receiver list describe what the buffer holds, so they are emptied with it.
void VornShadowObject::ReleaseVertexBuffer() {
  if (buffer.buffer || buffer.own) gVornDevice.ReleaseVertexBuffer(&buffer);
  buffer = VornVertexBuffer{};
  vertex_count = 0;
  receivers.clear();
}

// Clearing kCreated lets Create build everything again; mesh, number and links are kept.
void VornShadowObject::Free() {
  view.reset();
  timer.reset();
  receivers.clear();
  receivers.shrink_to_fit();
  ReleaseVertexBuffer();
  flags &= ~kCreated;
}

// A child leaves its sibling chain, a top object the scene's list. Its own children stay attached,
// and kChild is left for the caller to change.
void VornShadowObject::Unlink() {
  if (parent) {
    if (parent->first_child == this) parent->first_child = next;
    if (prev) prev->next = next;
    if (next) next->prev = prev;
    prev = next = nullptr;
    parent = nullptr;
  } else {
    UnlinkFromScene(scene, this);
  }
}

void VornShadowObject::AttachChild(VornShadowObject* o) {
  if (!o || o == this || o->parent == this) return;
  // Never under one of its own descendants.
  for (const VornShadowObject* a = this; a; a = a->parent)
    if (a == o) return;
  o->Unlink();
  // Unlink cannot reach a list for a parentless object without a scene, so this object's scene is
  // searched instead.
  UnlinkFromScene(o->scene ? o->scene : scene, o);
  o->parent = this;
  o->scene = scene;
  if (!first_child) {
    first_child = o;
  } else {
    VornShadowObject* tail = first_child;
    while (tail->next) tail = tail->next;
    tail->next = o;
    o->prev = tail;
  }
  o->flags |= kChild;
  // A child draws into its parent's texture over its parent's receivers.
  o->ReleaseVertexBuffer();
}

void VornShadowObject::Detach(VornShadowObject* o) {
  if (!o || o->parent != this) return;
  o->Unlink();
  o->flags &= ~kChild;
  if (!scene) return;
  o->scene = scene;
  // Chosen before the object joins the list, or its old number would count as taken: with 0 and 2
  // listed and an old number of 1, it gets 1 again rather than 3.
  o->number = LowestFreeShadowNumber(scene);
  scene->shadows.push_back(o);
  // On its own again it needs its own buffer while the scene has its resources.
  if ((o->flags & kCreated) && (scene->flags & VornScene::kShadowResources)) o->CreateVertexBuffer();
}

// The world centre is cached in the mesh and reused until kWorldCentre is cleared, so moving the
// caster must clear that flag. Null outputs are allowed.
void VornShadowObject::GetCasterCentre(float* x, float* y, float* z) {
  VornVec3 c;
  if (mesh) {
    if (!(mesh->flags & VornMesh::kWorldCentre)) {
      VornInstance* i = Caster();
      if (i && (i->flags & VornInstance::kMovable)) {
        i->UpdateTransform(nullptr, nullptr);
        Transform().TransformPoint(mesh->centre, mesh->world_centre, i->world);
      } else {
        mesh->world_centre = mesh->centre;
      }
      mesh->flags |= VornMesh::kWorldCentre;
    }
    c = mesh->world_centre;
  }
  if (x) *x = c.x;
  if (y) *y = c.y;
  if (z) *z = c.z;
}

// A parent goes before its children because it clears the texture and applies the view they draw
// with. Once kRendered is set, a top object is not drawn again until the flag is cleared.
int VornShadowObject::RenderTexture(bool siblings) {
  size_t steps = 0;
  for (VornShadowObject* o = this; o && steps < kMostWalkSteps; o = siblings ? o->next : nullptr, ++steps) {
    VornInstance* inst = o->Caster();
    const bool hidden = inst && (inst->flags & VornInstance::kHidden);
    if (!(o->flags & kRendered) && !hidden && o->view) {
      VornTexture* t = o->Texture();
      VornBitmap* target = t ? t->bitmap.get() : nullptr;
      if (!target || !(target->flags & VornBitmap::kRenderTargetTexture)) return -1;
      o->record = gVornDevice.SceneBracket() ? o->Top()->number : 0;
      o->view->SetRenderTarget(target);
      const bool visible = o->mesh && (o->mesh->flags & (VornMesh::kInside | VornMesh::kCrossing));
      // An unseen caster with children still goes on, since they need the view prepared.
      if (visible || o->first_child) {
        if (o->flags & kChild) {
          if (visible && o->UsableCaster()) gVornDevice.DrawShadowCaster(inst, o->mesh);
        } else if (o->buffer.buffer && o->UsableCaster()) {
          const float r = o->mesh->radius;
          o->view->SetClipPlanes(kDistance - 2.0f * r, kDistance + 2.0f * r);
          const float a = 2.0f * std::fabs(std::atan2(1.2f * r, kDistance));
          o->view->SetFieldOfView(a, a, 1);
          VornVec3 c;
          o->GetCasterCentre(&c.x, &c.y, &c.z);
          gVornDevice.ClearShadowView(o->view.get());
          const VornVec3 dir = o->LightDirection();
          // This is the negative of the point kDistance back against the light: for light (0,-1,0)
          // and centre (100,0,50) it is (-100,-10000,-50).
          o->view->SetPosition(kDistance * dir.x - c.x, kDistance * dir.y - c.y, kDistance * dir.z - c.z);
          o->view->ApplyToDevice(4 | 2);
          o->view->UpdateFrustum();
          if (visible) gVornDevice.DrawShadowCaster(inst, o->mesh);
          o->flags |= kRendered;
        }
      }
      if (target->flags & VornBitmap::kRenderSurface) target->flags &= ~VornBitmap::kChanged;
    }
    if (o->first_child) o->first_child->RenderTexture(true);
  }
  return 0;
}

void VornShadowObject::UpdateReceivers() {
  VornInstance* caster = Caster();
  if ((flags & kChild) || !mesh || (caster && (caster->flags & VornInstance::kHidden))) return;
  VornVec3 c;
  GetCasterCentre(&c.x, &c.y, &c.z);
  if (!timer || !view) return;
  if (timer->Elapsed() < period) return;
  timer->Start();
  // Emptied before the checks below, so an unusable caster keeps no stale receivers.
  receivers.clear();
  vertex_count = 0;
  if (!UsableCaster() || !scene) return;
  // After a successful lock the code must reach the unlock at the end; the returns inside take
  // leave just the lambda.
  uint8_t* out = gVornDevice.LockVertexBuffer(&buffer, 0, 0, kVertices);
  if (!out) return;
  const float reach = 5.0f * mesh->radius;
  const VornVec3 t = view->translation;
  bool full = false;
  auto take = [&](VornInstance* i) {
    for (VornMesh* m = i->meshes; m && !full; m = m->next) {
      if (!(m->flags & 0x4000) || m->triangles.empty() || !InShadowView(i, m, view.get())) continue;
      for (size_t k = 0; k < m->triangles.size(); ++k) {
        const VornTriangle& tri = m->triangles[k];
        if (tri.plane >= m->planes.size()) continue;
        const VornVec4& pl = m->planes[tri.plane];
        const float dx = tri.centre.x - c.x, dy = tri.centre.y - c.y, dz = tri.centre.z - c.z;
        const float within = reach + tri.radius;
        // Spheres must touch: a caster radius of 10 and a triangle radius of 4 allow centres 54
        // apart. The negated form also rejects NaN.
        if (!(dx * dx + dy * dy + dz * dz <= within * within)) continue;
        // The caster's centre must be in front of the triangle's plane.
        if (!(pl.x * c.x + pl.y * c.y + pl.z * c.z > tri.distance)) continue;
        if (!((tri.centre.x - t.x) * pl.x + (tri.centre.y - t.y) * pl.y + (tri.centre.z - t.z) * pl.z > 0.0f)) continue;
        if (vertex_count > kMostVerticesBeforeTaking || static_cast<int>(receivers.size()) > kMostTrianglesBeforeTaking ||
            vertex_count + 3 > kVertices || static_cast<int>(receivers.size()) >= kListRoom) {
          full = true;
          return;
        }
        VornVertexRef v[3];
        bool ok = true;
        // The three vertices are checked before anything is stored, so receiver k keeps owning
        // vertices 3k to 3k + 2.
        for (int j = 0; j < 3; ++j) ok = ok && (v[j] = m->Vertex(tri.surface, tri.v[j])).valid();
        if (!ok) continue;
        receivers.push_back({m, static_cast<int>(k)});
        for (int j = 0; j < 3; ++j) {
          const VornVec3 p = v[j].Position(), n = v[j].Normal();
          const float f[3] = {p.x + kLift * n.x, p.y + kLift * n.y, p.z + kLift * n.z};
          const uint32_t colour = v[j].Colour();
          uint8_t* w = out + static_cast<size_t>(vertex_count) * kVertexBytes;
          std::memcpy(w, f, 12);
          std::memcpy(w + 12, &colour, 4);
          ++vertex_count;
        }
      }
    }
  };
  // Children first, then (for a child) the later siblings, then the instance;
  // a hidden instance is skipped with all of those.
  struct Step {
    VornInstance* i;
    int stage;
  };
  std::vector<Step> stack;
  // The step count is shared by all roots, not restarted for each.
  size_t steps = 0;
  for (VornInstance* root : scene->shadow_receivers) {
    if (full || !root) break;
    stack.assign(1, Step{root, 0});
    // For a root A with children B and C, where B has a child D, the order taken is D, C, B, A.
    while (!stack.empty() && !full && ++steps < kMostWalkSteps) {
      Step& s = stack.back();
      VornInstance* i = s.i;
      if (s.stage == 0) {
        if (i->flags & VornInstance::kHidden) {
          stack.pop_back();
          continue;
        }
        // The stage is stored before push_back, which may move the stack's elements and leave s
        // dangling.
        s.stage = 1;
        if (i->first_child) stack.push_back({i->first_child, 0});
      } else if (s.stage == 1) {
        s.stage = 2;
        if (i->parent && i->next_sibling) stack.push_back({i->next_sibling, 0});
      } else {
        stack.pop_back();
        take(i);
      }
    }
  }
  gVornDevice.UnlockVertexBuffer(&buffer);
}
