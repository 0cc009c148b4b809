// MAS archives come from data folders: any file must open or fail cleanly, and
// every entry must read or fail cleanly.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "engine/mas.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Archives are opened by name, so each input lives in a file for its run only:
  // nothing is left behind in /tmp.
  static const std::string path = "/tmp/stellwyn-fuzz-mas-" + std::to_string(getpid()) + ".mas";
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return 0;
  std::fwrite(data, 1, size, f);
  std::fclose(f);
  VornMasFile* mas = nullptr;
  if (VornEngine::OpenMasArchive(&mas, path.c_str()) == 0 && mas) {
    std::vector<uint8_t> out;
    for (int i = 0; i < mas->Count() && i < 64; ++i) mas->ReadEntry(mas->Entry(i).name, out);
    mas->ReadEntry("ANY\\NAME.BMP", out);
    VornEngine::CloseMasArchive(mas);
  }
  std::remove(path.c_str());
  return 0;
}
