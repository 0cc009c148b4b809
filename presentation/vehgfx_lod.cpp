// The car's level of detail: its meshes' LOD distances follow a multiplier from the
// distances they had at set-up.
#include "engine/instance.h"
#include "engine/mesh.h"
#include "presentation/vehgfx.h"

void VehicleGraphics::CaptureLodBases() {
  lodBases.clear();
  if (!bodyInstance) return;
  auto take = [this](const VornInstance* in) {
    for (VornMesh* m = in->meshes; m; m = m->next) lodBases.push_back({m, m->lod_near, m->lod_far});
  };
  take(bodyInstance);
  for (const VornInstance* c = bodyInstance->first_child; c; c = c->next_sibling) take(c);
}

void VehicleGraphics::SetLodMultiplier(float multiplier) {
  if (!(multiplier >= 0.0f) || multiplier == lodMultiplier) return;
  lodMultiplier = multiplier;
  for (const LodBase& b : lodBases) b.mesh->SetLodRange(b.nearDistance * multiplier, b.farDistance * multiplier);
}
