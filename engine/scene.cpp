#include "engine/scene.h"

#include "engine/instance.h"
#include "engine/material.h"
#include "engine/mesh.h"
#include "engine/texture.h"

namespace {
VornScene* gHead = nullptr;
}

VornScene::VornScene() : matlib(new VornMaterialLib()) { matlib->scene = this; }

namespace {
// Frees an instance with its whole subtree, children first.
void FreeTree(VornInstance* i) {
  while (VornInstance* c = i->first_child) {
    i->first_child = c->next_sibling;
    FreeTree(c);
  }
  i->Free();
  delete i;
}
}  // namespace

VornScene::~VornScene() {
  while (VornInstance* i = loose_head) {
    UnlinkLoose(i);
    FreeTree(i);
  }
  shadows.clear();  // owned by their instances
  delete matlib;
  engine_scenes::Unlink(this);
}

void VornScene::AppendLoose(VornInstance* instance) {
  instance->next_sibling = nullptr;
  instance->prev_sibling = nullptr;
  instance->scene = this;
  if (!loose_head) {
    loose_head = instance;
    return;
  }
  VornInstance* tail = loose_head;
  while (tail->next_sibling) tail = tail->next_sibling;
  tail->next_sibling = instance;
  instance->prev_sibling = tail;
}

void VornScene::UnlinkLoose(VornInstance* instance) {
  if (instance->prev_sibling) instance->prev_sibling->next_sibling = instance->next_sibling;
  else if (loose_head == instance) loose_head = instance->next_sibling;
  if (instance->next_sibling) instance->next_sibling->prev_sibling = instance->prev_sibling;
  instance->prev_sibling = instance->next_sibling = nullptr;
}

void VornScene::RegisterInstance(VornInstance* instance) {
  if (!instance) return;
  ++registered_instances;
  for (VornMesh* m = instance->meshes; m; m = m->next) {
    ++mesh_count;
    triangle_count += m->GetTriangleCount();
    if (instance->flags & VornInstance::kMovable) moving_vertex_count += m->GetVertexCount();
    else static_vertex_count += m->GetVertexCount();
    for (VornSurface& s : m->surfaces) {
      s.flags = (s.flags & 0xFFFF) | (s.flags << 16);  // the authored flags, kept in the high half
      if (s.material) s.material->AddUse();
    }
  }
}

void VornScene::AddAnimatedInstance(VornInstance* instance) {
  for (VornInstance* i : animated)
    if (i == instance) return;
  animated.push_back(instance);
}

int VornScene::AddReflectionMapper(int kind, VornMaterial* material) {
  if (!material || material->stages.empty()) return -1;
  const VornTextureStage* found = nullptr;
  for (const VornTextureStage& st : material->stages)
    if (st.type == VornTextureStage::kTypeReflection) {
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
  // The mapper's "REFVIEW" and its drawing come with the views and renderer.
  VornReflectionMapper mapper;
  mapper.texture = found->textures ? found->textures->First() : nullptr;
  reflection_mappers.push_back(mapper);
  return 0;
}

namespace engine_scenes {
void Link(VornScene* scene) {
  if (!scene) return;
  for (VornScene* s = gHead; s; s = s->next)
    if (s == scene) return;
  scene->next = nullptr;
  if (!gHead) {
    gHead = scene;
    scene->prev = nullptr;
    return;
  }
  VornScene* tail = gHead;
  while (tail->next) tail = tail->next;
  tail->next = scene;
  scene->prev = tail;
}

void Unlink(VornScene* scene) {
  bool listed = false;
  for (VornScene* s = gHead; s; s = s->next) listed = listed || s == scene;
  if (!listed) return;
  if (scene->prev) scene->prev->next = scene->next;
  else gHead = scene->next;
  if (scene->next) scene->next->prev = scene->prev;
  scene->prev = scene->next = nullptr;
}

VornScene* First() { return gHead; }
void ResetForTest() { gHead = nullptr; }
}  // namespace engine_scenes

void VornEngine::LinkScene(VornScene* scene) { engine_scenes::Link(scene); }
void VornEngine::UnlinkScene(VornScene* scene) { engine_scenes::Unlink(scene); }
