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
#include "fuzz/scratch_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!swfuzz::EnterScratchFolder("scene")) return 0;
  if (FILE* f = std::fopen("A.SCN", "wb")) {
    std::fwrite(data, 1, size, f);
    std::fclose(f);
    VornScene* scene = nullptr;
    VornEngine::LoadScene(&scene, "A.SCN", VornScene::kNoDevice);
    VornEngine::FreeScene(scene);
    VornEngine::ResetForTest();
    std::remove("A.SCN");
  }
  swfuzz::LeaveScratchFolder();
  return 0;
}
