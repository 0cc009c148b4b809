/*
 * Keeps instances in a tree, turns their placement into matrices, and applies visibility, surface
 * flags, shadows and material frames across meshes or subtrees. The placement setters only store
 * values and mark the subtree stale; UpdateTransform rebuilds the matrices when one is needed,
 * bringing the parent up to date on the way. An instance owns its chain of meshes, whose cached
 * world centres and corners last until the next rebuild. The sibling links serve a parent's
 * children as well as a scene's loose list, so an instance has to leave one chain before it joins
 * another.
 */
#include "engine/instance.h"

#include <algorithm>
#include <cstring>

#include "common/owned_string.h"
#include "engine/animation.h"
#include "engine/chain.h"
#include "engine/material.h"
#include "engine/mesh.h"
#include "engine/particles.h"
#include "engine/probes.h"
#include "engine/scene.h"
#include "engine/shadow.h"
#include "engine/view.h"

namespace {
uint64_t gSuffixCounter = 0;
uint64_t gFrees = 0;  // instances freed so far (hit dispatch watches it)

// splitmix64: a fixed mixing of the instance's sequence number.
uint64_t Mix(uint64_t x) {
  x += 0x9E3779B97F4A7C15ull;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
  return x ^ (x >> 31);
}

}  // namespace

namespace engine_instances {
// Restarts the sequence, so the same order of requests gives the same suffixes again. Instances
// that already hold a suffix keep it.
void ResetForTest() { gSuffixCounter = 0; }
uint64_t FreeCount() { return gFrees; }
}  // namespace engine_instances

// The caller provides five bytes, four characters and the terminator. Asking for a real instance's
// suffix may draw it from the counter.
void MakeSuffix(VornInstance* instance, char out[5]) {
  if (!instance) {
    std::memcpy(out, "0000", 5);
    return;
  }
  std::memcpy(out, instance->suffix(), 5);
}

// The suffix is drawn at the first request and then kept, so the order of requests decides who
// gets which, not the order of creation. An empty first character means not drawn yet. Four
// base-36 digits give 36^4 = 1,679,616 values, lowest digit first.
const char* VornInstance::suffix() {
  if (!suffix_[0]) {
    static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    uint64_t r = Mix(++gSuffixCounter);
    for (int i = 0; i < 4; ++i, r /= 36) suffix_[i] = kAlphabet[r % 36];
    suffix_[4] = '\0';
  }
  return suffix_;
}

VornInstance::VornInstance() = default;
VornInstance::~VornInstance() { Free(); }

int VornInstance::Load(const char* n, const char* mesh_file) {
  SetName(n);
  return LoadMeshFile(mesh_file);
}

// Can run before the destructor runs it again: the emptied members make the second pass harmless,
// but the counter rises both times. Users should therefore compare FreeCount for a change, not
// read it as a number of instances. Parent, child and sibling links are not touched here.
void VornInstance::Free() {
  ++gFrees;
  while (VornMesh* m = meshes) {
    // The head moves on before the mesh is deleted, so the chain never starts at a dead mesh.
    meshes = m->next;
    m->Release();
    delete m;
  }
  if (shadow) DropShadow();
  probes_.reset();
  bindings.clear();
  actor.reset();
}

// A null name becomes an empty one. Names are stored in upper case, and FindByName compares them
// exactly without converting its argument, so callers must search in upper case.
void VornInstance::SetName(const char* n) {
  CopyBounded(name, n ? n : "", sizeof(name) - 1);
  EngineUpper(name);
}

// Copies the whole array whatever the length of the name, so the buffer must be as large as the
// name member.
void VornInstance::GetName(char* out) const {
  if (out) std::memcpy(out, name, sizeof(name));
}

// Goes down the whole subtree because UpdateTransform looks only at an instance's own flag: a
// child still marked valid would keep a world matrix built from the parent's old one.
void VornInstance::Invalidate() {
  flags &= ~kTransformValid;
  for (VornInstance* c = first_child; c; c = c->next_sibling) c->Invalidate();
}

void VornInstance::SetPosition(float x, float y, float z) {
  position = {x, y, z};
  Invalidate();
}

void VornInstance::Translate(float dx, float dy, float dz) { SetPosition(position.x + dx, position.y + dy, position.z + dz); }

void VornInstance::GetPosition(float* x, float* y, float* z) const {
  if (x) *x = position.x;
  if (y) *y = position.y;
  if (z) *z = position.z;
}

void VornInstance::SetOrientation(float pitch, float yaw, float roll) {
  angles = {ReduceAngle(pitch), ReduceAngle(yaw), ReduceAngle(roll)};
  Invalidate();
}

void VornInstance::GetOrientation(float* pitch, float* yaw, float* roll) const {
  if (pitch) *pitch = angles.x;
  if (yaw) *yaw = angles.y;
  if (roll) *roll = angles.z;
}

void VornInstance::SetPositionOrientation(float x, float y, float z, float pitch, float yaw, float roll) {
  SetPosition(x, y, z);
  SetOrientation(pitch, yaw, roll);
}

// The scale goes into scaled_world alone; world stays free of it, which the rigid inverse in
// UpdateTransform relies on. The flag stays set even for a scale of 1, 1, 1.
void VornInstance::SetScale(float x, float y, float z) {
  scale = {x, y, z};
  flags |= kScaled;
  Invalidate();
}

// The pivot matrix is built at the next UpdateTransform, and it takes effect only for an instance
// that has both a scale and a supplied matrix.
void VornInstance::SetPivot(float x, float y, float z, float pitch, float yaw, float roll) {
  pivot_position = {x, y, z};
  pivot_angles = {pitch, yaw, roll};
  flags |= kPivotChanged;
  Invalidate();
}

void VornInstance::UpdateTransform(const VornView* view, VornMesh* mesh) {
  // These two kinds turn with the view, so a matrix kept from an earlier call may belong to
  // another view and is always rebuilt.
  if (flags & (kBillboard | kStamp)) flags &= ~kTransformValid;
  if (flags & kTransformValid) return;
  if (view) {
    // The result overwrites the stored yaw: a view yaw of 1.0 gives about 2.14. Without a view,
    // the angles of the last one stay in use.
    if (flags & (kBillboard | kStamp)) angles.y = 3.1415927f - view->angles.y;
    if (flags & kStamp) {
      angles.x = -view->angles.x;
      angles.z = -view->angles.z;
    }
  }
  if (flags & kPivotChanged) {
    pivot.Reset();
    pivot.SetOrientation(pivot_angles.x, pivot_angles.y, pivot_angles.z);
    pivot.SetPosition(pivot_position.x, pivot_position.y, pivot_position.z);
    flags &= ~kPivotChanged;
  }
  VornMatrix built = VornMatrix::Identity();
  BuildRotation(angles.x, angles.y, angles.z, built);
  built.m[3][0] = position.x;
  built.m[3][1] = position.y;
  built.m[3][2] = position.z;
  built.m[3][3] = 1.0f;
  // With a supplied matrix, local belongs to the caller and must not be overwritten; the matrix
  // built from position and angles is then dropped.
  if (!(flags & kSuppliedMatrix)) {
    if (parent) local = built;
    else world = built;
  }
  flags |= kTransformValid;
  VornTransform& t = Transform();
  if (parent) {
    // Climbs to the root if need be, since the product below needs the parent's current world
    // matrix. Matrices act on row vectors, so the child's local matrix stands on the left.
    parent->UpdateTransform(view, nullptr);
    t.Multiply(local, parent->world, world);
  } else if (flags & kSuppliedMatrix) {
    world = local;
  }
  if (!(flags & kScaled)) {
    scaled_world = world;
  } else {
    // Starts again from the matrix before the parent's was applied, so that the scale acts along
    // the instance's own axes. Scaling the first three rows leaves the translation in row 3 alone:
    // a scale of 2, 1, 1 doubles the extent along the model's x axis without moving its origin.
    VornMatrix m = (parent || (flags & kSuppliedMatrix)) ? local : world;
    const float s[3] = {scale.x, scale.y, scale.z};
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 3; ++c) m.m[r][c] *= s[r];
    // The order matters: scale, supplied matrix, pivot, then parent. Both products write into
    // their own left operand, so Multiply has to allow that.
    if (flags & kSuppliedMatrix) t.Multiply(m, pivot.matrix, m);
    if (parent) t.Multiply(m, parent->world, m);
    scaled_world = m;
  }
  inverse_world = VornMatrix::Identity();
  t.InvertRigid(world, inverse_world);
  // Every mesh's cached world centre and corners belong to the old matrix:
  // the hit tests' sphere filters read them, also where nothing renders.
  for (VornMesh* m = meshes; m; m = m->next) m->flags &= ~(VornMesh::kWorldCentre | VornMesh::kWorldCorners);
  // The mesh passed in also loses bit 0x20, which the instance's other meshes keep. None of this
  // happens when the transform was still valid, because of the early return.
  if (mesh) mesh->flags &= ~(VornMesh::kWorldCentre | VornMesh::kWorldCorners | 0x20u);
}

VornVec3 VornInstance::GetWorldCentre() {
  VornMesh* m = meshes;
  if (!m) return position;
  if (!(m->flags & VornMesh::kWorldCentre)) {
    // Must come before the flag is set below, as a rebuild clears kWorldCentre on all the
    // instance's meshes.
    UpdateTransform(nullptr, nullptr);
    Transform().TransformPoint(m->centre, m->world_centre, scaled_world);
    m->flags |= VornMesh::kWorldCentre;
  }
  return m->world_centre;
}

void VornInstance::ApplyWorldTransform() {
  UpdateTransform(nullptr, nullptr);
  gVornDevice.SetTransform(VornDevice::kWorldTransform, &scaled_world.m[0][0]);
}

// Makes the argument the last child of this instance, not the reverse. The child must not be an
// ancestor of this instance: the tree would become a loop and Invalidate would never end.
void VornInstance::AttachTo(VornInstance* child, bool register_child) {
  if (!child || child == this) return;
  // Out of its chain first (its parent's children, the scene's loose list or a
  // group's members): stale sibling links would splice that chain into ours.
  bool unlinked = false;
  if (child->parent) {
    UnlinkFromChain(child->parent->first_child, child, &VornInstance::next_sibling, &VornInstance::prev_sibling);
    unlinked = true;
  } else if (child->scene) {
    unlinked = child->scene->UnlinkInstance(child);
  }
  // Reached when the child has no parent and no scene, or when its scene did not unlink it. The
  // neighbours are joined directly so that neither still points at the child.
  if (!unlinked) {
    if (child->prev_sibling) child->prev_sibling->next_sibling = child->next_sibling;
    if (child->next_sibling) child->next_sibling->prev_sibling = child->prev_sibling;
    child->prev_sibling = child->next_sibling = nullptr;
  }
  if (register_child && scene) scene->RegisterInstance(child);
  if (!first_child) {
    first_child = child;
  } else {
    // Appending at the tail keeps children in the order they were attached, at the cost of a walk
    // along the chain.
    VornInstance* tail = first_child;
    while (tail->next_sibling) tail = tail->next_sibling;
    tail->next_sibling = child;
    child->prev_sibling = tail;
  }
  child->parent = this;
  child->scene = scene;
  if (shadow && child->shadow) shadow->AttachChild(child->shadow);
  child->Invalidate();
}

// Position and angles are kept as numbers, not converted to world space. A child at 2, 0, 0 under
// an unrotated parent at 10, 0, 0 stood at 12, 0, 0 and now stands at 2, 0, 0.
void VornInstance::Detach(VornInstance* child) {
  if (!child || child->parent != this) return;
  UnlinkFromChain(first_child, child, &VornInstance::next_sibling, &VornInstance::prev_sibling);
  child->parent = nullptr;
  if (child->shadow && child->shadow->parent) child->shadow->parent->Detach(child->shadow);
  // The first scene is preferred to this instance's own, which is only the fallback. With neither,
  // the child ends up in no list.
  VornScene* target = engine_scenes::First() ? engine_scenes::First() : scene;
  if (target) target->AppendLoose(child);
  child->Invalidate();
}

// Sibling chains can be long (a whole track's loose instances): the functions
// below loop over siblings and recurse only into children.

VornInstance* VornInstance::FindByName(const char* n) {
  if (!n) return nullptr;
  // The children's subtrees of this instance and its following siblings, in
  // order, then the names of the chain: a later sibling's match wins over ours.
  VornInstance* match = nullptr;
  // If two siblings share the wanted name and nothing below them matches, the later one is
  // returned. A match among the descendants of either ends the search at once.
  for (VornInstance* i = this; i; i = i->next_sibling) {
    if (i->first_child)
      if (VornInstance* found = i->first_child->FindByName(n)) return found;
    if (std::strcmp(i->name, n) == 0) match = i;
  }
  return match;
}

// A value of 1 shows, 0 hides, and any other leaves that flag as it is. Siblings are followed only
// when recurse is 1; below the first level the whole chain is always covered.
void VornInstance::SetVisibility(int main, int render, int recurse, int siblings) {
  const bool chain = recurse == 1 && siblings;
  for (VornInstance* i = this; i; i = chain ? i->next_sibling : nullptr) {
    if (recurse == 1 && i->first_child) i->first_child->SetVisibility(main, render, 1, 1);
    // Hiding and showing are not symmetric: main 0 also hides from rendering, while main 1 leaves
    // kHiddenRender set until render is 1 too.
    if (main == 1) i->flags &= ~kHidden;
    else if (main == 0) i->flags |= kHidden | kHiddenRender;
    if (render == 1) i->flags &= ~kHiddenRender;
    else if (render == 0) i->flags |= kHiddenRender;
  }
}

void VornInstance::GetVisibility(int* main, int* render) const {
  if (main) *main = (flags & kHidden) ? 0 : 1;
  if (render) *render = (flags & kHiddenRender) ? 0 : 1;
}

void VornInstance::SetVisGroups(uint32_t bits, bool on) {
  if (on) vis_groups |= bits;
  else vis_groups &= ~bits;
}

// No groups means visible everywhere. Otherwise all the instance's bits must be present in both
// masks: groups 6 against a view mask of 2 leave 2, which is not 6, so the answer is false. A null
// view leaves only the global mask to decide.
bool VornInstance::IsInVisGroups(const VornView* view) const {
  if (vis_groups == 0) return true;
  const uint32_t view_mask = view ? view->group_mask : 0xFFFFFFFFu;
  return (vis_groups & view_mask) == vis_groups && (vis_groups & VornEngine::GlobalVisGroups()) == vis_groups;
}

// A key with both bits stores only the first value.
void VornInstance::SetSpecialValue(uint32_t key, int32_t value) {
  if (key & 0x800) {
    special1 = value;
    flags |= kSpecial1;
  } else if (key & 0x1000) {
    special2 = value;
    flags |= kSpecial2;
  }
}

// Leaves the output untouched when the value was never set, so callers should fill in a default
// first.
void VornInstance::GetSpecialValue(uint32_t key, int32_t* out) const {
  if (!out) return;
  if ((key & 0x800) && (flags & kSpecial1)) *out = special1;
  else if ((key & 0x1000) && (flags & kSpecial2)) *out = special2;
}

int VornInstance::GetMeshCount() const {
  int n = 0;
  for (VornMesh* m = meshes; m; m = m->next) ++n;
  return n;
}

VornMesh* VornInstance::GetMesh(int index) const {
  VornMesh* m = meshes;
  for (int i = 0; m && i < index; ++i) m = m->next;
  return index < 0 ? nullptr : m;
}

void VornInstance::SetSurfaceFlags(uint32_t set, uint32_t clear) {
  for (VornMesh* m = meshes; m; m = m->next)
    for (VornSurface& s : m->surfaces) {
      // A bit present in both arguments ends up set.
      s.flags = set | (s.flags & ~clear);
      s.device_flags |= 0x400;
      if ((set & 0x20) && scene && s.device.locked_vertices == nullptr && s.device.vertices.buffer) {
        const uint32_t c = scene->pick_counter++;
        // Spreads the counter's low six bits over the top two bits of three colour bytes. For c =
        // 6 the pairs are 2, 1 and 0, giving 0x804000. There are 64 such values before they
        // repeat, and each surface takes one.
        const uint32_t pick = ((c & 3) << 6) << 16 | (((c >> 2) & 3) << 6) << 8 | (((c >> 4) & 3) << 6);
        uint8_t* dv = gVornDevice.LockVertexBuffer(&s.device.vertices, 0, s.device.first_vertex, s.vertex_count);
        for (int i = 0; dv && i < s.vertex_count; ++i) {
          uint32_t col;
          std::memcpy(&col, dv + static_cast<size_t>(i) * 64 + 24, 4);
          // The top byte of the colour is kept. The 32-bit word sits at offset 24 of each 64-byte
          // vertex, so a change of vertex layout has to be followed here.
          col = (col & 0xFF000000u) | pick;
          std::memcpy(dv + static_cast<size_t>(i) * 64 + 24, &col, 4);
        }
        if (dv) gVornDevice.UnlockVertexBuffer(&s.device.vertices);
      }
      if ((clear & 0x20) && s.device.locked_vertices == nullptr && s.device.vertices.buffer) {
        // LightModels runs while this pointer leads to the locked buffer. It must return to null
        // afterwards, since both branches take a non-null pointer to mean the buffer is already
        // locked.
        s.device.locked_vertices =
            gVornDevice.LockVertexBuffer(&s.device.vertices, 0, s.device.first_vertex, s.vertex_count);
        if (s.device.locked_vertices) {
          s.LightModels(nullptr);
          gVornDevice.UnlockVertexBuffer(&s.device.vertices);
          s.device.locked_vertices = nullptr;
        }
      }
    }
}

void VornInstance::RestoreSurfaceFlags() {
  // Copies the upper half of the flags over the lower: 0x00120034 becomes 0x00120012. The upper
  // half must already hold the wanted flags, as SetSurfaceFlags does not save them there.
  for (VornMesh* m = meshes; m; m = m->next)
    for (VornSurface& s : m->surfaces) s.flags = (s.flags & 0xFFFF0000u) | (s.flags >> 16);
}

// The offsets add to the current coordinates, so two calls with 0.25 shift by 0.5. A null material
// selects the surfaces that have none.
void VornInstance::SetSurfaceParams(VornMaterial* material, int pair, float du, float dv) {
  if (pair != 0 && pair != 1) return;
  for (VornMesh* m = meshes; m; m = m->next)
    for (size_t si = 0; si < m->surfaces.size(); ++si) {
      VornSurface& s = m->surfaces[si];
      if (s.material != material) continue;
      for (int i = 0; i < s.vertex_count; ++i) {
        VornVertexRef v = m->Vertex(static_cast<int>(si), i);
        float u, w;
        v.Uv(pair, u, w);
        v.SetUv(pair, u + du, w + dv);
      }
      s.device_flags |= 0x800;
    }
}

int VornInstance::TestMeshVisibility(const VornView* view, VornMesh* mesh) {
  if (!mesh) return 0;
  if (flags & kMovable) {
    // Has to precede the test of kWorldCentre, which a rebuild clears.
    UpdateTransform(view, nullptr);
    if (!(mesh->flags & VornMesh::kWorldCentre)) {
      // Every mesh of the instance is tested around the first mesh's centre; its own serves only
      // when the chain is empty.
      const VornVec3 c = meshes ? meshes->centre : mesh->centre;
      Transform().TransformPoint(c, mesh->world_centre, world);
      mesh->flags |= VornMesh::kWorldCentre;
    }
    mesh->TestVisibility(view, mesh->world_centre, true);
    if (mesh->flags & VornMesh::kCrossing) {
      if (!(mesh->flags & VornMesh::kWorldCorners)) {
        for (int i = 0; i < 8; ++i) Transform().TransformPoint(mesh->corners[i], mesh->world_corners[i], world);
        mesh->flags |= VornMesh::kWorldCorners;
      }
      mesh->TestBox(view, mesh->world_corners);
    }
  } else {
    mesh->TestVisibility(view, mesh->centre, false);
    // The box is tried only when the sphere test leaves the mesh crossing the view's edge. The
    // answer is then read from the mesh's flags, not from what the tests return.
    if (mesh->flags & VornMesh::kCrossing) mesh->TestBox(view, mesh->corners);
  }
  return (mesh->flags & (VornMesh::kInside | VornMesh::kCrossing)) ? 1 : 0;
}

int VornInstance::CreateShadow(VornMesh* mesh, VornInstance* shadow_parent) {
  // The old shadow leaves the scene's lists before a number is chosen for the new one.
  if (shadow) DropShadow();
  auto* o = new VornShadowObject();
  o->scene = scene;
  if (mesh) mesh->instance = this;
  o->Construct(mesh, LowestFreeShadowNumber(scene));
  shadow = o;
  // A shadow hangs either under another shadow or in the scene's top list. A parent instance
  // without a shadow counts as no parent.
  if (shadow_parent && shadow_parent->shadow && shadow_parent->shadow != o) {
    shadow_parent->shadow->AttachChild(o);
  } else if (scene) {
    scene->shadows.push_back(o);
  }
  // A failing set-up keeps the object: a track never fails on a shadow.
  o->Create(scene, false);
  return 0;
}

// The caller checks that there is a shadow; it is dereferenced here without a test.
void VornInstance::DropShadow() {
  VornShadowObject* o = shadow;
  shadow = nullptr;
  o->flags = VornShadowObject::kEnabled;
  // Its children's instances outlive it here: they go to the scene's list.
  while (VornShadowObject* c = o->first_child) o->Detach(c);
  // Detaching can put a shadow into the scene's list, as it does for the children above, so the
  // erasing below must follow or the list would keep a deleted pointer.
  if (o->parent) o->parent->Detach(o);
  if (o->scene) {
    auto& top = o->scene->shadows;
    top.erase(std::remove(top.begin(), top.end(), o), top.end());
  }
  // The instance may have moved to another scene since the shadow was made, so both scenes' lists
  // are searched.
  if (scene && scene != o->scene) {
    auto& top = scene->shadows;
    top.erase(std::remove(top.begin(), top.end(), o), top.end());
  }
  o->Free();
  delete o;
}

void VornInstance::SetShadowEnabled(bool on, bool recurse, bool siblings) {
  for (VornInstance* i = this; i; i = recurse && siblings ? i->next_sibling : nullptr) {
    if (i->shadow) {
      if (on) i->shadow->Enable();
      else i->shadow->Disable();
    }
    // Children are called with siblings off because this loop already visits them. With it on, the
    // last of three children would be handled three times.
    if (recurse)
      for (VornInstance* c = i->first_child; c; c = c->next_sibling) c->SetShadowEnabled(on, true, false);
  }
}

int VornInstance::AttachAnimation(VornAnimation* a) {
  if (!a) {
    VornEngine::SetLastEngineError(-1, "No animation to attach to %s", name);
    return -1;
  }
  auto p = std::make_unique<VornAnimPlayer>();
  p->animation = a;
  const VornMatrix id = VornMatrix::Identity();
  p->bones.resize(a->tracks.size());
  for (size_t t = 0; t < p->bones.size(); ++t) {
    p->bones[t].track = static_cast<int32_t>(t);
    std::memcpy(p->bones[t].matrix, id.m, sizeof(id.m));
  }
  p->Rewind();
  players.push_back(std::move(p));
  // Only the first animation creates the particle system, with one box per track; later ones leave
  // its count alone. If creation fails the result is -1, yet the player stays attached.
  if (!particles && scene && !a->tracks.empty()) {
    VornParticleDesc d;
    d.name = name;
    d.flags = VornParticleSystem::kBoxes;
    d.count = static_cast<int>(a->tracks.size());
    d.colour = 0xDFDF1F;
    d.material_flags = 0x10;
    if (scene->CreateParticleSystem(&particles, d) != 0) return -1;
  }
  return 0;
}

void VornInstance::CollectAnimated() {
  for (VornInstance* i = this; i; i = i->next_sibling) {
    for (VornMesh* m = i->meshes; m; m = m->next)
      if ((m->flags & VornMesh::kAutoAnimated) && i->scene) {
        i->scene->AddAnimatedInstance(i);
        // One auto-animated mesh is enough; going on would add the instance again for each further
        // mesh.
        break;
      }
    if (i->first_child) i->first_child->CollectAnimated();
  }
}

void VornInstance::AdvanceMaterialFrames() {
  for (VornMesh* m = meshes; m; m = m->next) {
    if (!(m->flags & VornMesh::kAutoAnimated)) continue;
    for (VornSurface& s : m->surfaces) {
      if (!s.material) continue;
      for (const VornTextureStage& st : s.material->stages) {
        if (st.frame_count < 2 || !(st.flags & 0x4)) continue;
        const int n = static_cast<int>(st.frame_list.size());
        if (n == 0) continue;
        const int f = s.current_frame;
        const int nx = f + 1;
        switch (st.advance_mode & 0xF) {
          // With four frames, mode 1 runs 0, 1, 2, 3, 0 and mode 2 stays at 3. Mode 3 runs 0, 1,
          // 2, 3, -2, -1, 0: the negative numbers mark the way back, so readers of current_frame
          // must expect them.
          case 1: s.current_frame = nx >= n ? 0 : nx; break;
          case 2: s.current_frame = nx >= n ? n - 1 : nx; break;
          case 3: s.current_frame = nx == n ? -f + 1 : nx; break;
          case 4:
            if (nx >= n) {
              // Mode 4 plays once and then hides this instance and its descendants, but not its
              // siblings. The frame of -1 makes the next advance start at 0.
              SetVisibility(0, 0, 1, 0);
              s.current_frame = -1;
            } else {
              s.current_frame = nx;
            }
            break;
          default: break;
        }
        // A surface has a single frame counter, so only the first animated stage may advance it in
        // a call.
        break;
      }
    }
  }
}

void VornInstance::SetMaterialFrame(int frame, VornMaterial* material, int stage) {
  for (VornMesh* m = meshes; m; m = m->next)
    for (VornSurface& s : m->surfaces) {
      if (!s.material) continue;
      if (material && s.material != material) continue;
      // Without a material the stage argument is ignored and stage 0 is used. A negative stage
      // turns into a huge index and is skipped by the next test.
      const size_t k = material ? static_cast<size_t>(stage) : 0;
      if (k >= s.material->stages.size()) continue;
      const VornTextureStage& st = s.material->stages[k];
      if (st.frame_count > 1 && frame < static_cast<int>(st.frame_list.size())) s.current_frame = frame;
    }
}

// The siblings switch concerns the top level only; below it whole chains are always covered.
void VornInstance::SetFlagsDeep(uint32_t ib, uint32_t mb, bool siblings) {
  for (VornInstance* i = this; i; i = siblings ? i->next_sibling : nullptr) {
    i->flags |= ib;
    for (VornMesh* m = i->meshes; m; m = m->next) m->flags |= mb;
    if (i->first_child) i->first_child->SetFlagsDeep(ib, mb, true);
  }
}

// Takes the same walk as SetFlagsDeep, but clears the bits whoever set them; no earlier state is
// restored.
void VornInstance::ClearFlagsDeep(uint32_t ib, uint32_t mb, bool siblings) {
  for (VornInstance* i = this; i; i = siblings ? i->next_sibling : nullptr) {
    i->flags &= ~ib;
    for (VornMesh* m = i->meshes; m; m = m->next) m->flags &= ~mb;
    if (i->first_child) i->first_child->ClearFlagsDeep(ib, mb, true);
  }
}

// Takes ownership: Free deletes the mesh, so it must come from new and be in no other chain.
// Adding at the end keeps the first mesh first, which the world centre and the hit tests depend
// on.
void VornInstance::AppendMesh(VornMesh* mesh) {
  mesh->instance = this;
  AppendToChain(meshes, mesh);
  flags &= ~kNoMeshYet;
}
