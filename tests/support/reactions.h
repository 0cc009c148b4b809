// Reactions with live particle systems in a test scene, and the strips their live
// marks hold, read back as the two edges they were laid from.
#pragma once
#include <cstdint>
#include <initializer_list>
#include <vector>

#include "engine/scene.h"
#include "presentation/specialfx.h"

namespace swtest {

// One reaction per type with MAX `max` each (types in the order given), created in
// `scene` (drawn by no device) with the profile's settings as they stand.
inline void MakeReactions(VornScene& scene, std::initializer_list<int32_t> types, int32_t max) {
  scene.flags |= VornScene::kNoDevice;
  gSpecialFX.reactions.clear();
  for (int32_t t : types) {
    Reaction r;
    r.type = t;
    r.maxParticles = max;
    gSpecialFX.reactions.push_back(r);
  }
  gSpecialFX.CreateParticleSystems(&scene);
}

struct LaidStrip {
  GrooveSection a, b;
};

// The live strips of the first reaction of `type`, in live-list order (emission
// order while none was killed).
inline std::vector<LaidStrip> LiveStrips(int32_t type) {
  std::vector<LaidStrip> out;
  const Reaction* r = gSpecialFX.FirstReaction(type);
  if (!r) return out;
  for (int32_t k = 0; k < r->liveCount; ++k) {
    const Particle& p = r->LiveParticle(k);
    LaidStrip s;
    for (int i = 0; i < 3; ++i) {
      s.a.centre[i] = (p.corner[0][i] + p.corner[3][i]) * 0.5f;
      s.a.halfWidth[i] = (p.corner[0][i] - p.corner[3][i]) * 0.5f;
      s.b.centre[i] = (p.corner[1][i] + p.corner[2][i]) * 0.5f;
      s.b.halfWidth[i] = (p.corner[1][i] - p.corner[2][i]) * 0.5f;
    }
    s.a.colour = p.cornerColour[0];
    s.b.colour = p.cornerColour[1];
    s.a.trim[0] = p.uv[3][0], s.a.trim[1] = p.uv[0][0];
    s.b.trim[0] = p.uv[2][0], s.b.trim[1] = p.uv[1][0];
    out.push_back(s);
  }
  return out;
}

}  // namespace swtest
