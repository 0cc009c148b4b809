// A scene spread over several files: loose scene, mesh and picture files beside
// an archive holding more of them, loaded with a display device so meshes,
// materials and textures are made. The input is cut at each "\n--\n" into at
// most eight parts: A.SCN, B.SCN, C.MTS and D.BMP loose, then E.SCN, F.SCN,
// G.MTS and H.BMP in P.MAS (F and H packed). Includes of any shape must end
// and no file may be read or written outside its bytes.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "engine/mas_writer.h"
#include "engine/scene.h"
#include "fuzz/scratch_file.h"
#include "platform/gfx/gfx.h"

namespace {

const char* const kLoose[] = {"A.SCN", "B.SCN", "C.MTS", "D.BMP"};
const char* const kPacked[] = {"E.SCN", "F.SCN", "G.MTS", "H.BMP"};

bool WriteAll(const char* name, const std::vector<uint8_t>& bytes) {
  FILE* f = std::fopen(name, "wb");
  if (!f) return false;
  const bool ok = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return std::fclose(f) == 0 && ok;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!swfuzz::EnterScratchFolder("scenes")) return 0;
  std::vector<std::vector<uint8_t>> parts(1);
  static const char kCut[] = "\n--\n";
  for (size_t i = 0; i < size; ++i) {
    if (parts.size() < 8 && size - i >= 4 && std::equal(kCut, kCut + 4, data + i)) {
      parts.emplace_back();
      i += 3;
      continue;
    }
    parts.back().push_back(data[i]);
  }
  std::vector<MasWriteEntry> entries;
  for (size_t k = 0; k < parts.size(); ++k) {
    if (k < 4) WriteAll(kLoose[k], parts[k]);
    else entries.push_back({kPacked[k - 4], parts[k], (k & 1) != 0});
  }
  std::vector<uint8_t> archive;
  if (BuildMasArchive(entries, 0, archive, nullptr)) WriteAll("P.MAS", archive);

  gfx::ResetForTest();
  VornEngine* engine = nullptr;
  if (VornEngine::Create(&engine, nullptr, 0, 0, 0) == 0 && VornEngine::SetDisplayMode(0, 640, 480, 8, 0x1, 0) == 0) {
    VornScene* scene = nullptr;
    VornEngine::LoadScene(&scene, "A.SCN", 0);
    VornEngine::FreeScene(scene);
  }
  VornEngine::ResetForTest();
  gfx::ResetForTest();
  for (const char* name : kLoose) std::remove(name);
  std::remove("P.MAS");
  swfuzz::LeaveScratchFolder();
  return 0;
}
