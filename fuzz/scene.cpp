// Scene files come from data folders and archives: any text (truncated, with
// include cycles, garbage) is read or refused without a crash or a hang.
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "engine/engine.h"
#include "engine/scene.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool entered = [] {
    const std::string dir = "/tmp/stellwyn-fuzz-scene-" + std::to_string(getpid());
    mkdir(dir.c_str(), 0700);
    return chdir(dir.c_str()) == 0;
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
  return 0;
}
