// The top-level instances of a scene in the engine's own numbering (groups' members
// first, then the loose list), walked once along their chains.
#pragma once
#include "engine/group.h"
#include "engine/instance.h"
#include "engine/scene.h"

template <typename F>
void ForEachSceneInstance(const VornScene* scene, F&& f) {
  if (!scene) return;
  for (VornGroup* g = scene->groups; g; g = g->next)
    for (VornInstance* i = g->members; i; i = i->next_sibling) f(i);
  for (VornInstance* i = scene->loose_head; i; i = i->next_sibling) f(i);
}
