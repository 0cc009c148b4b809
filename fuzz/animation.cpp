// Animation files come from data folders and archives: any bytes either load
// into a scene (shared by name on a second load) or fail with -1 and a message,
// with every count checked against the bytes before anything is allocated; a
// loaded animation attached to a two-bone mesh poses it at any time.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "engine/animation.h"
#include "engine/engine.h"
#include "engine/mesh.h"
#include "engine/scene.h"
#include "fuzz/scratch_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = swfuzz::WriteScratchFile("animation", data, size, "fuzz.anm");
  if (path.empty()) return 0;
  VornScene scene;
  VornAnimation* a = nullptr;
  if (scene.LoadAnimation(&a, path.c_str(), 0) == 0) {
    VornAnimation* again = nullptr;
    if (scene.LoadAnimation(&again, path.c_str(), 0) != -2 || again != a) __builtin_trap();
    // Every track's keys are within the animation's key count.
    float sum = 0;
    for (const VornAnimTrack& t : a->tracks) {
      if (static_cast<int>(t.keys.size()) > a->key_count) __builtin_trap();
      for (const VornAnimKey& k : t.keys) sum += k.time + k.rotation.w;
    }
    (void)sum;
    VornMesh mesh;
    mesh.bones.resize(2);
    std::strcpy(mesh.bones[0].name, "BONE0");
    std::strcpy(mesh.bones[1].name, "BONE1");
    mesh.AttachAnimation(a);
    VornAnimPlayer* p = mesh.players.back().get();
    for (float t : {0.0f, 0.05f, 0.25f, a->length / 2, a->length, 1e30f, -1.0f, __builtin_nanf("")}) {
      mesh.SetAnimationTime(p, t);
      if (p->frame < 0 || (a->key_count > 0 && p->frame >= a->key_count)) __builtin_trap();
    }
    mesh.PlayAnimationLooped(a->name);
    mesh.UpdateAnimations();
    mesh.UpdateAnimations();
  }
  // Parsing the bytes directly reaches inputs the file lookup would not.
  VornAnimation direct;
  direct.Parse(data, size);
  return 0;
}
