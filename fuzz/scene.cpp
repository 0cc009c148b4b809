// Scene files come from data folders and archives: any text (truncated, with
// include cycles, garbage) is read or refused without a crash or a hang.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "engine/engine.h"
#include "engine/scene.h"

namespace {
// The run's own folder under /tmp; its scene file lives there for one input
// only, and the folder goes when the fuzzer exits.
std::string gDir;
void RemoveDir() {
  if (gDir.empty()) return;
  if (chdir("/") == 0) rmdir(gDir.c_str());
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool entered = [] {
    char name[] = "/tmp/stellwyn-fuzz-scene-XXXXXX";
    if (!mkdtemp(name)) return false;
    gDir = name;
    std::atexit(RemoveDir);
    return chdir(gDir.c_str()) == 0;
  }();
  if (!entered) return 0;
  FILE* f = std::fopen("A.SCN", "wb");
  if (!f) return 0;
  std::fwrite(data, 1, size, f);
  std::fclose(f);
  VornScene* scene = nullptr;
  VornEngine::LoadScene(&scene, "A.SCN", VornScene::kNoDevice);
  VornEngine::FreeScene(scene);
  VornEngine::ResetForTest();
  std::remove("A.SCN");
  return 0;
}
