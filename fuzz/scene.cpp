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
std::string gHome;  // the fuzzer's own folder: its corpus paths may be relative

void RemoveDir() { rmdir(gDir); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = [] {
    char* home = getcwd(nullptr, 0);
    if (!home) return false;
    gHome = home;
    std::free(home);
    if (!mkdtemp(gDir)) return false;
    std::atexit(RemoveDir);
    return true;
  }();
  if (!ready || chdir(gDir) != 0) return 0;
  if (FILE* f = std::fopen("A.SCN", "wb")) {
    std::fwrite(data, 1, size, f);
    std::fclose(f);
    VornScene* scene = nullptr;
    VornEngine::LoadScene(&scene, "A.SCN", VornScene::kNoDevice);
    VornEngine::FreeScene(scene);
    VornEngine::ResetForTest();
    std::remove("A.SCN");
  }
  if (chdir(gHome.c_str()) != 0) std::abort();
  return 0;
}
