/*
 * Owns what a loaded scene holds, from instances, groups, views and lights to particle systems,
 * animations and the material library, and frees it in an order that keeps the remaining pointers
 * usable. A load runs Read, Prepare and ResolveGroups in that order. Instances form trees, and
 * each root hangs in the loose list or in a group's member list, which is why most operations walk
 * the groups first and the loose list second. Prepare derives the animated, receiver and reflector
 * lists and the render bins from those trees and the library. Listed scenes form one global chain,
 * consulted before shared device pools are freed.
 */
#include "engine/scene.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>

#include "common/owned_string.h"
#include "engine/actor.h"
#include "engine/animation.h"
#include "engine/chain.h"
#include "engine/device.h"
#include "engine/group.h"
#include "engine/instance.h"
#include "engine/light.h"
#include "engine/mas.h"
#include "engine/material.h"
#include "engine/mesh.h"
#include "engine/particles.h"
#include "engine/shadow.h"
#include "engine/texture.h"
#include "engine/view.h"

namespace {

VornScene* gHead = nullptr;

// Frees an instance with its whole subtree, children first.
void FreeTree(VornInstance* i) {
  // The parent's link moves on before the child is deleted, so the loop never reads freed memory.
  while (VornInstance* c = i->first_child) {
    i->first_child = c->next_sibling;
    FreeTree(c);
  }
  i->Free();
  delete i;
}

// Frees a scene's views, its groups with their members and its loose instances.
void FreeHierarchy(VornScene& scene) {
  while (scene.views) scene.FreeView(scene.views, false);
  while (VornGroup* g = scene.groups) {
    scene.groups = g->next;
    while (VornInstance* m = g->members) {
      g->members = m->next_sibling;
      FreeTree(m);
    }
    // The loop above empties the chain by hand and moves only the head, so the tail would still
    // point at a deleted instance.
    g->members_tail = nullptr;
    delete g;
  }
  while (VornInstance* i = scene.loose_head) {
    scene.UnlinkLoose(i);
    FreeTree(i);
  }
}

// Visits a chain of instances (following siblings) with their children, preorder.
void Walk(VornInstance* first, const std::function<void(VornInstance*)>& f) {
  // The next sibling is read after the callback and the children, so a callback must not delete or
  // relink the instance it is given.
  for (VornInstance* i = first; i; i = i->next_sibling) {
    f(i);
    if (i->first_child) Walk(i->first_child, f);
  }
}

// Maps the single-bit types 1, 2, 4 and 8 to lists 0 to 3. Any other value, combined bits
// included, gives -1, and CreateLight then keeps the light among the untyped ones.
int ListIndex(uint32_t type) {
  switch (type) {
    case 1: return 0;
    case 2: return 1;
    case 4: return 2;
    case 8: return 3;
    default: return -1;
  }
}

void PrepareMeshes(VornInstance* i, uint32_t scene_flags) {
  for (VornMesh* m = i->meshes; m; m = m->next) m->Prepare(scene_flags);
}

// Children are prepared before the instance's own meshes, the reverse of the order in Walk.
void PrepareChain(VornInstance* first, uint32_t scene_flags) {
  for (VornInstance* i = first; i; i = i->next_sibling) {
    if (i->first_child) PrepareChain(i->first_child, scene_flags);
    PrepareMeshes(i, scene_flags);
  }
}

// Operation and argument codes of a plain stage by its colour operation (its
// "blend mode").
constexpr uint32_t kStageBlend[8][2] = {{0, 0}, {1, 2}, {2, 2}, {3, 4}, {4, 2}, {9, 4}, {10, 4}, {11, 4}};

// The render codes of stage `k` of a material; sets the bin's flags the stage
// and its material ask for. `per_pass` is the device's stage count.
VornRenderStage TranslateStage(const VornMaterial& m, const VornTextureStage& st, size_t k, int per_pass,
                               VornRenderBin& bin) {
  // Builds the codes in layers: the stage type picks the base, then material and stage flags
  // override parts of it, so the order of the tests matters. A type that matches no branch keeps
  // the defaults of VornRenderStage.
  VornRenderStage rs;
  if (st.type == VornTextureStage::kTypeReflection || st.type == 0x804000u) {
    rs.operation = 8;
    rs.argument = 1;
    rs.value = 1;
  } else if (st.type == VornTextureStage::kType32Bit) {
    rs.operation = 2;
    rs.argument = 2;
    rs.value = 0;
    bin.flags |= 0x800;
  } else if (st.type == VornTextureStage::kTypePlain) {
    // The first stage of each later pass gets fixed codes in place of its own blend: with two
    // stages per pass, stages 2, 4 and so on take operation 1, argument 2. A zero per_pass would
    // divide by zero, so callers pass at least 1.
    if (k > 0 && k % static_cast<size_t>(per_pass) == 0) {
      rs.operation = 1;
      rs.argument = 2;
    } else if (st.colour_op >= 1 && st.colour_op <= 7) {
      // For example, colour operation 5 becomes operation 9 with argument 4. Values outside 1 to 7
      // leave operation and argument at their defaults.
      rs.operation = kStageBlend[st.colour_op][0];
      rs.argument = kStageBlend[st.colour_op][1];
    }
    rs.value = st.colour_op;
  }
  rs.coord_word = static_cast<uint32_t>(st.coord_set);
  if ((m.flags & 0x800)) bin.flags |= 4;
  if (m.flags & 0x40) bin.flags |= 0x400;
  if (st.flags & 0xC) rs.wrap = 1;
  if (m.flags & 0x20) {
    bin.flags |= 0x800;
    rs.argument = 2;
  }
  // Runs after the material's 0x20 test, so when both flags are present the argument ends as 3,
  // not 2.
  if (st.flags & 0x80) {
    bin.flags |= 1;
    rs.argument = 3;
  }
  if (st.flags & 0x200) rs.operation = 6;
  // When both bits of an axis are set, the first one wins: 0x400 over 0x1000 for u, 0x800 over
  // 0x2000 for v.
  rs.address_u = (st.flags & 0x400) ? 1 : (st.flags & 0x1000) ? 2 : 0;
  rs.address_v = (st.flags & 0x800) ? 1 : (st.flags & 0x2000) ? 2 : 0;
  return rs;
}

}  // namespace

VornScene::VornScene() : matlib(new VornMaterialLib()) { matlib->scene = this; }

VornScene::~VornScene() {
  // The device walks the listed scenes when it is released.
  if (engine_scenes::Listed(this)) engine_scenes::Unlink(this);
  while (particle_systems) FreeParticleSystem(particle_systems);
  // Comes after the particle systems, whose release still needs the scene, and before the
  // animations, which players on the meshes may still refer to.
  FreeHierarchy(*this);
  while (animations) FreeAnimation(animations);
  shadows.clear();
  // Mapper views are never put in the view list, so freeing the hierarchy does not reach them.
  for (VornReflectionMapper& m : reflection_mappers) delete m.view;
  reflection_mappers.clear();
  for (auto& list : lights)
    for (VornLight* l : list) delete l;
  for (VornLight* l : untyped_lights) delete l;
  delete matlib;
  engine_scenes::Unlink(this);
}

// ---- Instances ----

void VornScene::AppendLoose(VornInstance* instance) {
  // The instance must not be in another chain at this point, because child, loose and member
  // chains all use the same two sibling links. loose_in records which scene's list holds it, and
  // UnlinkLoose relies on that.
  instance->parent = nullptr;
  instance->scene = this;
  AppendToChain(loose_head, loose_tail, instance, &VornInstance::next_sibling, &VornInstance::prev_sibling);
  instance->loose_in = this;
}

bool VornScene::UnlinkInstance(VornInstance* instance) {
  // Out of whichever chain holds it: its parent's children, the loose list or
  // a group's members.
  if (instance->parent) {
    // A child chain has a head but no tail. The parent pointer itself is left as it was;
    // AppendLoose clears it when the instance becomes loose.
    UnlinkFromChain(instance->parent->first_child, instance, &VornInstance::next_sibling, &VornInstance::prev_sibling);
    return true;
  }
  if (instance->loose_in == this) {
    UnlinkLoose(instance);
    return true;
  }
  if (VornGroup* g = instance->group; g && g->scene == this) {
    UnlinkFromChain(g->members, g->members_tail, instance, &VornInstance::next_sibling, &VornInstance::prev_sibling);
    instance->group = nullptr;
    return true;
  }
  // In no chain of this scene; an instance held by another scene's group or loose list is also
  // left alone and reported this way.
  return false;
}

void VornScene::UnlinkLoose(VornInstance* instance) {
  if (instance->loose_in != this) return;
  UnlinkFromChain(loose_head, loose_tail, instance, &VornInstance::next_sibling, &VornInstance::prev_sibling);
  instance->loose_in = nullptr;
}

// Adds the whole subtree to the scene's running totals. Nothing here checks for an earlier
// registration, so a second call on the same instance counts it twice.
void VornScene::RegisterInstance(VornInstance* instance) {
  if (!instance) return;
  std::function<void(VornInstance*)> reg = [&](VornInstance* i) {
    ++registered_instances;
    for (VornMesh* m = i->meshes; m; m = m->next) {
      ++mesh_count;
      triangle_count += m->GetTriangleCount();
      for (VornSurface& s : m->surfaces) {
        // Low flags 0x1234 become 0x12341234: the low half goes on being changed at run time while
        // the high half remembers the starting value.
        s.flags = (s.flags & 0xFFFF) | (s.flags << 16);  // the authored flags, kept in the high half
        // Called once for each surface that uses the material; Prepare takes the size of the
        // material's bin from its use_count.
        if (s.material) s.material->AddUse();
        if (i->flags & VornInstance::kMovable) moving_vertex_count += s.vertex_count;
        else static_vertex_count += s.vertex_count;
      }
    }
    for (VornInstance* c = i->first_child; c; c = c->next_sibling) reg(c);
  };
  reg(instance);
}

// The new instance is in no list yet: AddInstance registers it and makes it loose. Flags and scene
// are set before Load so that they are already in place while it runs. On failure *out is not
// written.
int VornScene::CreateInstance(VornInstance** out, const char* name, const char* mesh_file, uint32_t f) {
  auto* i = new VornInstance();
  i->flags = f;
  i->scene = this;
  if (i->Load(name, mesh_file) != 0) {
    delete i;
    return -1;
  }
  if (out) *out = i;
  return 0;
}

void VornScene::AddInstance(VornInstance* instance) {
  if (!instance) return;
  instance->flags |= VornInstance::kFileChild;
  RegisterInstance(instance);
  AppendLoose(instance);
}

int VornScene::FreeInstance(VornInstance* instance, bool with_siblings) {
  if (!instance) return 0;
  if (with_siblings && instance->next_sibling) {
    // The following siblings go first, the last one first, as one at a time.
    std::vector<VornInstance*> chain;
    // The chain is copied first because freeing relinks it. For A, B, C, freeing A with its
    // siblings frees C, then B, then A.
    for (VornInstance* i = instance->next_sibling; i; i = i->next_sibling) chain.push_back(i);
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) FreeInstance(*it, false);
  }
  while (VornInstance* c = instance->first_child) {
    instance->first_child = c->next_sibling;
    c->prev_sibling = c->next_sibling = nullptr;
    FreeInstance(c, false);
  }
  // These lists hold plain pointers, so the instance has to leave them before it is deleted. The
  // children have already done the same in their own calls.
  animated.erase(std::remove(animated.begin(), animated.end(), instance), animated.end());
  for (auto* list : {&shadow_receivers, &reflectors}) list->erase(std::remove(list->begin(), list->end(), instance), list->end());
  UnlinkInstance(instance);
  instance->Free();
  delete instance;
  return 0;
}

// Counts roots only; children are not included. GetInstance uses the same order, so indices from 0
// to this count minus 1 are the valid ones.
int VornScene::GetInstanceCount() const {
  int n = 0;
  for (VornGroup* g = groups; g; g = g->next)
    for (VornInstance* i = g->members; i; i = i->next_sibling) ++n;
  for (VornInstance* i = loose_head; i; i = i->next_sibling) ++n;
  return n;
}

// The index counts down across the groups and then the loose list: with two group members in all,
// index 3 is the second loose instance.
VornInstance* VornScene::GetInstance(int index) const {
  if (index < 0) return nullptr;
  for (VornGroup* g = groups; g; g = g->next)
    for (VornInstance* i = g->members; i; i = i->next_sibling)
      if (index-- == 0) return i;
  for (VornInstance* i = loose_head; i; i = i->next_sibling)
    if (index-- == 0) return i;
  return nullptr;
}

// With a start instance, only its descendants are searched, not the instance itself. Otherwise
// groups come before loose instances, and the first match in preorder wins.
VornInstance* VornScene::FindInstance(const char* name, VornInstance* start) const {
  if (!name) return nullptr;
  VornInstance* found = nullptr;
  auto look = [&](VornInstance* i) {
    // Walk cannot be stopped early, so the test on `found` keeps later instances of the same name
    // from replacing the first.
    if (!found && std::strcmp(i->name, name) == 0) found = i;
  };
  if (start) {
    if (start->first_child) Walk(start->first_child, look);
    return found;
  }
  for (VornGroup* g = groups; g && !found; g = g->next) Walk(g->members, look);
  if (!found) Walk(loose_head, look);
  return found;
}

void VornScene::AddAnimatedInstance(VornInstance* instance) {
  if (std::find(animated.begin(), animated.end(), instance) == animated.end()) animated.push_back(instance);
}

// Needs kind 2 and a material whose first reflection stage has flag 0x2. A null material or one
// without stages returns -1 without setting an engine error; the other refusals set one. Nothing
// is created before these checks pass.
int VornScene::AddReflectionMapper(int kind, VornMaterial* material) {
  if (!material || material->stages.empty()) return -1;
  const VornTextureStage* found = nullptr;
  for (const VornTextureStage& st : material->stages)
    if (st.type & VornTextureStage::kTypeReflection) {
      found = &st;
      break;
    }
  if (found && !(found->flags & 0x2)) {
    VornEngine::SetLastEngineError(-1, "Reflection mapper requires render target");
    return -1;
  }
  if (!found || kind != 2) {
    VornEngine::SetLastEngineError(-1, "No reflection map stages in material");
    return -1;
  }
  VornReflectionMapper mapper;
  mapper.texture = found->textures ? found->textures->First() : nullptr;
  // The view lives with its mapper, outside the view list: the frame's view
  // loop would otherwise draw it a second time, into the screen.
  CreateView(&mapper.view, "REFVIEW");
  mapper.view->SetClipPlanes(1.0f, 1000.0f);
  mapper.view->SetClearColour(0, 0, 0);
  mapper.view->SetFieldOfView(2.967236f, 2.967236f, 64);
  if (mapper.texture && mapper.texture->bitmap) {
    VornBitmap* target = mapper.texture->bitmap.get();
    mapper.view->SetRenderTarget(target);
    mapper.view->SetViewport(0, 0, static_cast<float>(target->width), static_cast<float>(target->height), true);
  }
  mapper.view->SetActive(true);
  // The stored copy carries the view pointer, and the scene's destructor deletes the view through
  // it.
  reflection_mappers.push_back(mapper);
  return 0;
}

// ---- Views ----

int VornScene::CreateView(VornView** out, const char* name) {
  // The view knows its scene but is not in the view list until AddView; until then it belongs to
  // the caller.
  auto* v = new VornView();
  v->SetDefaults(name);
  v->scene = this;
  if (out) *out = v;
  return 0;
}

void VornScene::AddView(VornView* view) {
  if (!view) return;
  view->parent = nullptr;
  AppendToChain(views, view);
}

// Looks two levels deep: each listed view, then its direct children, before moving to the next
// listed view. Grandchildren are not searched.
VornView* VornScene::FindView(const char* name) const {
  if (!name) return nullptr;
  for (VornView* v = views; v; v = v->next) {
    if (std::strcmp(v->name, name) == 0) return v;
    for (VornView* c = v->first_child; c; c = c->next)
      if (std::strcmp(c->name, name) == 0) return c;
  }
  return nullptr;
}

// Children go first, then the following siblings if asked for, then the view itself, so each
// pointer is read before its owner is deleted.
void VornScene::FreeView(VornView* view, bool with_siblings) {
  if (!view) return;
  while (VornView* c = view->first_child) {
    view->first_child = c->next;
    c->prev = c->next = nullptr;
    FreeView(c, false);
  }
  if (with_siblings && view->next) FreeView(view->next, true);
  UnlinkFromChain(views, view);
  delete view;
}

// ---- Lights ----

int VornScene::CreateLight(VornLight** out, const char* name, uint32_t type) {
  // The scene owns the light whichever list it lands in, and deletes it with its contents unless
  // FreeLight does so earlier.
  auto* l = new VornLight();
  l->SetName(name, type);
  const int list = ListIndex(type);
  if (list >= 0) lights[list].push_back(l);
  else untyped_lights.push_back(l);  // kept, in no list
  if (out) *out = l;
  return 0;
}

int VornScene::FreeLight(VornLight* light) {
  for (auto& list : lights) list.erase(std::remove(list.begin(), list.end(), light), list.end());
  untyped_lights.erase(std::remove(untyped_lights.begin(), untyped_lights.end(), light), untyped_lights.end());
  delete light;
  return 0;
}

VornLight* VornScene::FindLight(const char* name) const {
  if (!name) return nullptr;
  // The order settles equal names: types 1, 4, 2 and then 8. Untyped lights are not searched, so
  // they cannot be found by name.
  for (int list : {0, 2, 1, 3})
    for (VornLight* l : lights[list])
      if (std::strcmp(l->name, name) == 0) return l;
  return nullptr;
}

// Indexes the list of type 1 lights alone; the other types are not reachable by index.
VornLight* VornScene::GetLight(int index) const {
  if (index < 0 || index >= static_cast<int>(lights[0].size())) return nullptr;
  return lights[0][static_cast<size_t>(index)];
}

// Only marks the meshes. RelightAll is the counterpart that processes their surfaces at once and
// clears the 0x10000000 mark again.
void VornScene::RelightInstances() {
  auto relight = [](VornInstance* i) {
    for (VornMesh* m = i->meshes; m; m = m->next) m->flags = (m->flags & ~0x20u) | 0x10000000u;
  };
  for (VornGroup* g = groups; g; g = g->next) Walk(g->members, relight);
  Walk(loose_head, relight);
}

void VornScene::RelightAll(VornView* view) {
  auto relight = [view](VornInstance* i) {
    for (VornMesh* m = i->meshes; m; m = m->next) {
      for (VornSurface& s : m->surfaces) {
        // The mark has to be set before Process is called, as it asks for the surface to be
        // processed again.
        s.device_flags |= VornSurface::kReprocess;
        s.Process(view, 1);
      }
      m->flags &= ~0x10000000u;
    }
  };
  for (VornGroup* g = groups; g; g = g->next) Walk(g->members, relight);
  Walk(loose_head, relight);
}

void VornScene::ResetRenderBins() {
  // Only the fill counts go back to zero; bins and their entry storage stay for the next frame.
  for (auto& cls : bins)
    for (VornRenderBin& b : cls) b.filled = 0;
}

// Finds the material's bin, or appends one for a material that has none. The returned pointer
// refers into a vector, so adding another bin of the same class can invalidate it.
VornRenderBin* VornScene::BinFor(VornMaterial* m) {
  if (!m) return nullptr;
  const bool blended = m->flags & 0x20, separate = m->flags & 0x100;
  // Two flags pick the class: unblended gives 0 with the 0x100 flag and 1 without it, blended
  // gives 2 with it and 3 without.
  std::vector<VornRenderBin>& cls = bins[!blended ? (separate ? 0 : 1) : (separate ? 2 : 3)];
  // The remembered index is only a hint. The material's class or the bins may have changed since
  // it was stored, so the entry is checked before use and a search follows if it does not match.
  if (m->render_index >= 0 && static_cast<size_t>(m->render_index) < cls.size() &&
      cls[static_cast<size_t>(m->render_index)].material == m)
    return &cls[static_cast<size_t>(m->render_index)];
  for (size_t k = 0; k < cls.size(); ++k)
    if (cls[k].material == m) {
      m->render_index = static_cast<int>(k);
      return &cls[k];
    }
  VornRenderBin bin;
  bin.material = m;
  // TranslateStage takes a remainder by this value, so a device that reports no stages must still
  // count as one.
  const int per_pass = std::max(1, gVornDevice.StageCount());
  for (size_t k = 0; k < m->stages.size(); ++k) bin.stages.push_back(TranslateStage(*m, m->stages[k], k, per_pass, bin));
  m->render_index = static_cast<int>(cls.size());
  cls.push_back(std::move(bin));
  return &cls.back();
}

// ---- Groups ----

void VornScene::AddGroup(VornGroup* group) {
  if (!group) return;
  group->scene = this;
  AppendToChain(groups, group);
}

VornGroup* VornScene::FindGroup(const char* name) const {
  for (VornGroup* g = groups; g && name; g = g->next)
    if (std::strcmp(g->name, name) == 0) return g;
  return nullptr;
}

// The two methods exclude each other, so setting one clears the other; any other value leaves both
// flags as they are.
void VornScene::SetGroupMethod(uint32_t method) {
  if (method == kGroupsSingleLinks) flags = (flags & ~kGroupsDynamic) | kGroupsSingleLinks;
  else if (method == kGroupsDynamic) flags = (flags & ~kGroupsSingleLinks) | kGroupsDynamic;
}

void VornScene::ResolveGroups() {
  // One index for every group's names, not a walk of the scene per name.
  VornGroup::NameIndex index;
  // A name maps to a list, since several instances may share it, and children of loose instances
  // are indexed too. With no groups the walk is skipped.
  if (groups) Walk(loose_head, [&index](VornInstance* i) { index[i->name].push_back(i); });
  for (VornGroup* g = groups; g; g = g->next) {
    g->ResolveInstances(&index);
    g->ResolveLights();
    g->ResolveLinks();
    g->ResolveAdjacent();
    g->BuildBounds();
  }
}

VornGroup* VornScene::FindGroupForView(const VornView* view) {
  if (!view) return nullptr;
  const VornVec3 cam = view->position;
  auto dist = [&cam](const VornGroup* g) {
    const float dx = g->centre.x - cam.x, dy = g->centre.y - cam.y, dz = g->centre.z - cam.z;
    return std::sqrt(dx * dx + dy * dy + dz * dz);
  };
  // The current group is kept while the camera is inside its radius, even if another group's
  // centre is nearer, which also spares the search in most frames of slow movement.
  if (camera_group && dist(camera_group) < camera_group->radius) return camera_group;
  if (camera_group && !camera_group->adjacent.empty()) {
    VornGroup* best = nullptr;
    for (const GroupNameEntry& e : camera_group->adjacent) {
      auto* g = static_cast<VornGroup*>(e.object);
      if (g && g->Holds(cam) && (!best || dist(g) < dist(best))) best = g;
    }
    // When no neighbour holds the camera this stores null: the call returns no group, and the next
    // call falls through to the search over all groups.
    camera_group = best;
    return best;
  }
  VornGroup* best = nullptr;
  for (VornGroup* g = groups; g; g = g->next) {
    if (g->flags & VornGroup::kStorage) continue;
    // The full search asks for both the radius and the Holds test, and takes the nearest centre
    // among those that pass. Storage groups are left out.
    if (dist(g) < g->radius && g->Holds(cam) && (!best || dist(g) < dist(best))) best = g;
  }
  camera_group = best;
  return best;
}

// ---- Fog, ambient, surfaces ----

void VornScene::SetAmbientColour(int r, int g, int b) {
  // Maps 0 to 255 onto 0 to 1, so 51 becomes 0.2. Values outside that range are not clamped.
  ambient[0] = static_cast<float>(r) / 255.0f;
  ambient[1] = static_cast<float>(g) / 255.0f;
  ambient[2] = static_cast<float>(b) / 255.0f;
  flags |= kLightsChanged;
}

void VornScene::SetFogColour(int r, int g, int b) {
  fog_colour[0] = static_cast<uint16_t>(r);
  fog_colour[1] = static_cast<uint16_t>(g);
  fog_colour[2] = static_cast<uint16_t>(b);
  flags |= kFogChanged;
}

void VornScene::SetFogRange(float start, float end) {
  // A negative start keeps the previous one, and the end is never stored below the start: start 50
  // with end 20 gives 50 to 50.
  if (start >= 0) fog_start = start;
  fog_end = end >= fog_start ? end : fog_start;
  flags |= kFogChanged;
}

void VornScene::SetFogDensity(float density) {
  // A value outside 0 to 1 is ignored altogether: the old density stays and fog is not marked as
  // changed.
  if (density < 0 || density > 1) return;
  fog_density = density;
  flags |= kFogChanged;
}

void VornScene::GetFogColour(int* r, int* g, int* b) const {
  if (r) *r = fog_colour[0];
  if (g) *g = fog_colour[1];
  if (b) *b = fog_colour[2];
}

void VornScene::GetFogRange(float* start, float* end) const {
  if (start) *start = fog_start;
  if (end) *end = fog_end;
}

void VornScene::SetFogMode(uint32_t mode) {
  // Any mode but these three becomes 0, and the change is still flagged.
  fog_mode = (mode == 0x20000 || mode == 0x40000 || mode == 0x80000) ? mode : 0;
  flags |= kFogChanged;
}

void VornScene::SetSurfaceFlags(uint32_t set, uint32_t clear) {
  // Lights are marked as changed only when 0x20 is really removed; a call that sets and clears it
  // together does not count.
  if (!(set & 0x20) && (clear & 0x20)) flags |= kLightsChanged;
  auto apply = [&](VornInstance* i) { i->SetSurfaceFlags(set, clear); };
  for (VornGroup* g = groups; g; g = g->next) Walk(g->members, apply);
  Walk(loose_head, apply);
  for (VornMaterial* m = matlib->materials; m; m = m->next) {
    // The surface bits 0x800 and 0x1000 correspond to 0x40 and 0x80 on a material. Clearing comes
    // after setting, so it wins when a bit is in both masks.
    if (set & 0x800) m->flags |= 0x40;
    if (set & 0x1000) m->flags |= 0x80;
    if (clear & 0x800) m->flags &= ~0x40u;
    if (clear & 0x1000) m->flags &= ~0x80u;
  }
  for (auto& cls : bins)
    for (VornRenderBin& bin : cls) {
      // Bins hold codes translated earlier from the material flags, so clearing the material alone
      // would not reach bins that already exist.
      if (clear & 0x800) bin.flags &= ~0x400u;
      // Operation 8 is what TranslateStage gives reflection stages. Zeroing it turns those stages
      // off until the bins are translated again.
      if (clear & 0x1000)
        for (VornRenderStage& st : bin.stages)
          if (st.operation == 8) st.operation = st.argument = st.wrap = 0;
    }
}

void VornScene::SetRelightMode(int mode) {
  // Both bits are cleared first, so the two modes never overlap and any value other than 1 or 2
  // turns relighting off.
  flags &= ~(kRelightEveryFrame | kRelightOnce);
  if (mode == 1) flags |= kRelightEveryFrame;
  else if (mode == 2) flags |= kRelightOnce;
}

// ---- Device resources ----

int VornScene::SetupShadowCasters() {
  // With a scene bracket there is one texture per shadow, so the old set is dropped and remade to
  // match the current number of shadows.
  if (gVornDevice.SceneBracket() && (flags & kShadowResources)) {
    if (shadow_textures) matlib->RemoveTexture(shadow_textures);
    shadow_textures = nullptr;
    shadow_texture_count = 0;
    flags &= ~kShadowResources;
  }
  if (!(flags & kShadowResources) && !shadows.empty()) {
    const int n = gVornDevice.SceneBracket() ? static_cast<int>(shadows.size()) : 1;
    gVornDevice.FreeOneSpare();
    auto array = std::make_unique<VornTextureArray>();
    bool ok = true;
    for (int i = 0; i < n && ok; ++i) {
      auto t = std::make_unique<VornTexture>();
      char tex_name[32];
      FormatBounded(tex_name, sizeof(tex_name) - 1, "SHADOWTEX%.3d", i);
      t->SetNameFromPath(tex_name);
      const int size = gVornDevice.RenderTargetSize();
      // A bitmap that cannot be created is not reported as an error: the partial array is freed on
      // leaving the block, kShadowResources stays clear, and the mesh and particle buffers are
      // still built.
      if (t->bitmap->Create(size, size, gVornDevice.RenderTargetPixelFormat(), 0x40008) != 0) {
        ok = false;
        break;
      }
      t->bitmap->colour_key = 0xFF00FF;
      array->frames.push_back(std::move(t));
    }
    if (ok && !array->frames.empty()) {
      array->First()->frame_count = n;
      // The array passes to the library here; shadow_textures is kept so that it can be handed to
      // RemoveTexture later.
      shadow_textures = array.release();
      matlib->AddTexture(shadow_textures);
      shadow_texture_count = n;
      for (VornShadowObject* o : shadows) {
        if (o && o->CreateVertexBuffer() != 0) {
          VornEngine::SetLastEngineError(-1, "Error during shadow caster HW setup");
          return -1;
        }
      }
      flags |= kShadowResources;
    }
  }
  int result = 0;
  // Walk visits every instance regardless, so after the first failure the loop condition turns the
  // remaining visits into no-ops and -1 is kept.
  auto build = [&result](VornInstance* i) {
    for (VornMesh* m = i->meshes; m && result == 0; m = m->next)
      if (m->BuildDeviceBuffers() != 0) result = -1;
  };
  for (VornGroup* g = groups; g && result == 0; g = g->next) Walk(g->members, build);
  if (result == 0) Walk(loose_head, build);
  for (VornParticleSystem* p = particle_systems; p && result == 0; p = p->next)
    if (p->CreateBuffers() != 0) result = -1;
  return result;
}

int VornScene::ReleaseDeviceResources() {
  if (flags & kShadowResources) {
    if (shadow_textures) {
      matlib->RemoveTexture(shadow_textures);
      shadow_textures = nullptr;
      shadow_texture_count = 0;
      for (VornShadowObject* o : shadows)
        if (o) o->ReleaseVertexBuffer();
    }
    // Clearing the flag is what lets the next SetupShadowCasters create the textures again.
    flags &= ~kShadowResources;
  }
  gVornDevice.ReleaseSpares();
  for (VornParticleSystem* p = particle_systems; p; p = p->next) p->ReleaseBuffers();
  auto release = [](VornInstance* i) {
    for (VornMesh* m = i->meshes; m; m = m->next) m->FreeDeviceBuffers();
  };
  for (VornGroup* g = groups; g; g = g->next) Walk(g->members, release);
  Walk(loose_head, release);
  // The pooled buffers are shared by every scene's meshes: they go only when no
  // other listed scene still draws from them.
  bool shared = false;
  auto holds = [&shared](VornInstance* i) {
    for (VornMesh* m = i->meshes; m && !shared; m = m->next) shared = (m->flags & VornMesh::kDeviceBuffers) != 0;
  };
  for (VornScene* s = engine_scenes::First(); s && !shared; s = s->next) {
    // This scene's own meshes gave up their buffers just above, so only the others can still need
    // the pools.
    if (s == this) continue;
    for (VornGroup* g = s->groups; g && !shared; g = g->next) Walk(g->members, holds);
    if (!shared) Walk(s->loose_head, holds);
  }
  // A particle mesh template's buffers live from its build to its release.
  for (VornParticleSystem* p = particle_systems; p && !shared; p = p->next)
    shared = (p->flags & VornParticleSystem::kMeshTemplate) != 0;
  for (VornScene* s = engine_scenes::First(); s && !shared; s = s->next)
    for (VornParticleSystem* p = s->particle_systems; p && !shared; p = p->next)
      shared = (p->flags & VornParticleSystem::kMeshTemplate) != 0;
  if (!shared) gVornDevice.FreePools();
  return 0;
}

// ---- Particle systems ----

int VornScene::CreateParticleSystem(VornParticleSystem** out, const VornParticleDesc& desc) {
  if (out) *out = nullptr;
  auto* p = new VornParticleSystem();
  if (p->Build(this, desc) != 0) {
    // Release also runs after a refused build, to give back whatever the build had already taken.
    p->Release(this);
    delete p;
    return -1;
  }
  AppendToChain(particle_systems, p);
  ++particle_system_count;
  if (out) *out = p;
  // A system made while the scene file is read waits for the load's own
  // preparation, which must not close the archives the rest of the file reads.
  if (!include_stack.empty()) return 0;
  // Prepare runs again so that the new material gets its textures and a render bin. If it fails,
  // the system stays listed and *out stays set, unlike after a refused build.
  return Prepare() == 0 ? 0 : -1;
}

int VornScene::FreeParticleSystem(VornParticleSystem* system) {
  if (!system) return 0;
  bool listed = false;
  // Only addresses are compared before the system is used, so a pointer that is not in the list
  // gives -1 without being read.
  for (VornParticleSystem* p = particle_systems; p && !listed; p = p->next) listed = p == system;
  if (!listed) return -1;
  UnlinkFromChain(particle_systems, system);
  std::vector<VornMaterial*> used;
  // Noted before Release, after which the surfaces are gone and some materials may be too. From
  // then on the pointers are compared, never followed.
  for (const VornParticleSurface& ps : system->surfaces) used.push_back(ps.material);
  system->Release(this);
  delete system;
  // A bin never outlives its material.
  for (VornMaterial* m : used) {
    bool kept = false;
    for (VornMaterial* k = matlib->materials; k && !kept; k = k->next) kept = k == m;
    // A material still in the library keeps its bin, since other surfaces may draw with it.
    if (kept) continue;
    for (auto& cls : bins)
      cls.erase(std::remove_if(cls.begin(), cls.end(), [m](const VornRenderBin& b) { return b.material == m; }),
                cls.end());
  }
  if (--particle_system_count <= 0) {
    particle_system_count = 0;
    particle_systems = nullptr;
  }
  return 0;
}

void VornScene::DrawParticleSystems(VornView* view) {
  for (VornParticleSystem* p = particle_systems; p; p = p->next) p->Draw(this, view);
}

// ---- Animations ----

int VornScene::LoadAnimation(VornAnimation** out, const char* file, uint32_t load_flags) {
  if (out) *out = nullptr;
  auto a = std::make_unique<VornAnimation>();
  // The file is read before the duplicate check because the name to compare comes out of it. A
  // duplicate is then discarded, and the caller gets the existing animation with -2. Bit 0 of the
  // load flags skips the check.
  if (ReadAnimationFile(file, a.get()) != 0) return -1;
  if (!(load_flags & 1))
    for (VornAnimation* s = animations; s; s = s->next)
      if (std::strcmp(s->name, a->name) == 0) {
        if (out) *out = s;
        return -2;
      }
  VornAnimation* added = a.release();
  AppendToChain(animations, added);
  if (out) *out = added;
  return 0;
}

int VornScene::FreeAnimation(VornAnimation* animation) {
  if (!animation) return 0;
  bool listed = false;
  for (VornAnimation* s = animations; s && !listed; s = s->next) listed = s == animation;
  if (!listed) return -1;
  UnlinkFromChain(animations, animation);
  delete animation;
  return 0;
}

// ---- Loading ----

int VornScene::Read(const char* file) {
  // No file is not an error: it returns 0 without touching the device or marking lights and fog as
  // changed.
  if (!file) return 0;
  if (!(flags & kNoDevice)) {
    // A previous pair is released first, never leaked.
    gVornDevice.ReleaseSpares();
    gVornDevice.CreateSpareTargets();
  }
  if (LoadSceneFile(file) == 0) {
    flags |= kLightsChanged | kFogChanged;
    return 0;
  }
  gVornDevice.ReleaseSpares();
  return -1;
}

int VornScene::Prepare() {
  // The derived lists are rebuilt from nothing, because Prepare runs after a load and again for
  // each particle system created later.
  animated.clear();
  auto collect = [this](VornInstance* i) {
    for (VornMesh* m = i->meshes; m; m = m->next)
      if (m->flags & VornMesh::kAutoAnimated) {
        AddAnimatedInstance(i);
        // One animated mesh is enough to list the instance, so the rest of its meshes need no
        // look.
        break;
      }
  };
  for (VornGroup* g = groups; g; g = g->next) Walk(g->members, collect);
  Walk(loose_head, collect);
  PrepareChain(loose_head, flags);
  if (!(flags & kNoDevice)) {
    if (matlib->LoadTextures() != 0) return -1;
    if (SetupShadowCasters() != 0) return -1;
    shadow_receivers.clear();
    reflectors.clear();
    auto lists = [this](VornInstance* i) {
      bool receiver = false, reflector = false;
      for (VornMesh* m = i->meshes; m; m = m->next) {
        receiver = receiver || (m->flags & 0x4000);
        reflector = reflector || (m->flags & 0x20000);
      }
      // The scene's own counts gate the lists: with a count of zero the list stays empty even if
      // meshes carry the flag.
      if (receiver && shadow_receiver_count > 0) shadow_receivers.push_back(i);
      if (reflector && reflector_count > 0) reflectors.push_back(i);
    };
    for (VornGroup* g = groups; g; g = g->next)
      if (!(g->flags & VornGroup::kStorage)) Walk(g->members, lists);
    Walk(loose_head, lists);
  }
  // Render bins: one per material, by the material's class, with room for its
  // surfaces; the renderer fills them.
  for (auto& cls : bins) cls.clear();
  for (int& c : class_counts) c = 0;
  for (VornMaterial* m = matlib->materials; m; m = m->next) {
    const bool blended = m->flags & 0x20, separate = m->flags & 0x100;
    const int cls = !blended ? (separate ? 0 : 1) : (separate ? 2 : 3);
    // The index must equal the bin's position within its class, which holds because each material
    // adds exactly one bin below. The third material of class 1 gets index 2, and BinFor finds it
    // there directly.
    m->render_index = class_counts[cls]++;
    VornRenderBin bin;
    bin.surface_count = m->use_count;
    bin.material = m;
    // A material with no uses gets a bin without entries and is not skipped, as a gap would put
    // the later indices out of step.
    if (bin.surface_count > 0) bin.entries.assign(static_cast<size_t>(bin.surface_count), VornBinEntry{});
    const int per_pass = std::max(1, gVornDevice.StageCount());
    for (size_t k = 0; k < m->stages.size(); ++k) bin.stages.push_back(TranslateStage(*m, m->stages[k], k, per_pass, bin));
    bins[cls].push_back(std::move(bin));
  }
  VornEngine::CloseSceneMasArchives();
  VornEngine::RemoveTemporarySearchPaths();
  return 0;
}

// Empties the scene but neither unlinks nor deletes it; FreeScene does that afterwards. A failed
// library release only changes the result, and the rest is still freed.
int VornScene::FreeContents() {
  while (particle_systems) FreeParticleSystem(particle_systems);
  FreeHierarchy(*this);
  // Players went with their meshes; the animations they played go last.
  while (animations) FreeAnimation(animations);
  // The groups have just been deleted, and FindGroupForView would otherwise start from a dangling
  // pointer.
  camera_group = nullptr;
  // The library is released, and the freeing goes on even when that fails.
  int result = 0;
  if (fail_library_release_for_test) {
    fail_library_release_for_test = false;
    result = -1;
  } else if (matlib->UnloadAll() == -1) {
    result = -1;
  }
  // The meshes are gone by now, so what remains is the shadow resources and spares, and the shared
  // pools if nothing else uses them.
  ReleaseDeviceResources();
  for (auto& list : lights) {
    for (VornLight* l : list) delete l;
    list.clear();
  }
  for (VornLight* l : untyped_lights) delete l;
  untyped_lights.clear();
  for (auto& cls : bins) cls.clear();
  animated.clear();
  if (VornActorManager* m = VornEngine::ActorManager()) m->Clear();
  shadows.clear();
  shadow_receivers.clear();
  reflectors.clear();
  return result;
}

// ---- Engine operations ----

int VornEngine::LoadScene(VornScene** out, const char* name, uint32_t load_flags) {
  // After a failed read *out still points to the scene, which is unlinked by then; after a failed
  // Prepare the scene is freed and *out is null. Callers have to tell the two apart by the
  // pointer.
  auto* scene = new VornScene();
  if (out) *out = scene;
  engine_scenes::Link(scene);
  scene->flags |= load_flags;
  // Each way out of this function calls it again with 1, so a new early return must do the same.
  SetX87ControlWord(2, 0);
  if (scene->Read(name) != 0) {
    engine_scenes::Unlink(scene);
    SetX87ControlWord(1, 0);
    return -1;
  }
  if (scene->Prepare() != 0) {
    // A scene nobody holds any more is freed, not leaked.
    char text[kLastErrorChars + 1];
    int code = 0;
    // The error is saved because freeing the scene may overwrite it. A code of 0 becomes -1, and
    // the "%s" keeps percent signs in the text from being read as formats.
    GetLastEngineError(&code, text);
    FreeScene(scene);
    SetLastEngineError(code ? code : -1, "%s", text);
    if (out) *out = nullptr;
    SetX87ControlWord(1, 0);
    return -1;
  }
  scene->ResolveGroups();
  SetX87ControlWord(1, 0);
  return 0;
}

int VornEngine::FreeScene(VornScene* scene) {
  if (!scene) return 0;
  // The result reports how the library release went; the scene is unlinked and deleted either way,
  // so the pointer is dead after the call.
  const int result = scene->FreeContents();
  engine_scenes::Unlink(scene);
  delete scene;
  return result;
}

namespace engine_scenes {
// A scene already in the chain is ignored, since appending it twice would corrupt the links.
void Link(VornScene* scene) {
  if (!scene || Listed(scene)) return;
  AppendToChain(gHead, scene);
}

void Unlink(VornScene* scene) {
  // The check makes repeated calls harmless, which the destructor relies on after FreeScene has
  // already unlinked the scene.
  if (Listed(scene)) UnlinkFromChain(gHead, scene);
}

bool Listed(const VornScene* scene) {
  for (VornScene* s = gHead; s; s = s->next)
    if (s == scene) return true;
  return false;
}

VornScene* First() { return gHead; }
// Forgets the chain without freeing its scenes or resetting their links.
void ResetForTest() { gHead = nullptr; }
}  // namespace engine_scenes

void VornEngine::LinkScene(VornScene* scene) { engine_scenes::Link(scene); }
void VornEngine::UnlinkScene(VornScene* scene) { engine_scenes::Unlink(scene); }
