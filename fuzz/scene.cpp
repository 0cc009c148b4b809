// Scene files come from data folders and archives: any text (truncated, with
// include cycles, garbage) is read or refused without a crash or a hang. The
// text goes to a file (INCLUDEFILE=A.SCN must find itself) in a private folder
// that is emptied after every input and removed when the run ends.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "engine/engine.h"
#include "engine/scene.h"

namespace {

char gDir[] = "/tmp/stellwyn-fuzz-scene-XXXXXX";

void RemoveDir() {
  std::remove("A.SCN");
  if (chdir("/") == 0) rmdir(gDir);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool entered = [] {
    if (!mkdtemp(gDir) || chdir(gDir) != 0) return false;
    std::atexit(RemoveDir);
    return true;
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
