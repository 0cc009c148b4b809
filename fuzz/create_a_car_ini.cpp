// CreateACar.ini comes with the data tree and names archives, fonts and decals:
// any bytes as the designer's catalogue, in a scratch designer folder with one
// template and one player skin, load or fail without a crash, a hang or a name
// that leaves the tree; the designer is unloaded after every input.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include "career/create_a_car.h"
#include "career/create_a_car_data.h"
#include "engine/engine.h"
#include "fuzz/scratch_file.h"
#include "platform/sys.h"
#include "tests/support/paint_fixture.h"
#include "tests/support/reset_managers.h"

namespace {

bool Setup() {
  static const bool ready = [] {
    swtest::ResetAllManagers();
    plat::SetMessageSink([](const char*, const char*) {});
    std::atexit([] {
      gCreateACar.Unload();
      std::error_code ec;
      std::filesystem::remove_all(swfuzz::Scratch("").dir, ec);
    });
    VornEngine* engine = nullptr;
    if (VornEngine::Create(&engine, nullptr, 0, 0, 0) != 0) return false;
    if (VornEngine::SetDisplayMode(0, 800, 600, 8, 0x1, 0) != 0) return false;
    return swtest::WritePaintTree("", 8);
  }();
  return ready;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!swfuzz::EnterScratchFolder("create_a_car_ini")) return 0;
  if (Setup()) {
    const std::string ini = std::string(swtest::kDesignerFolder) + "CreateACar.ini";
    if (FILE* f = std::fopen(ini.c_str(), "wb")) {
      std::fwrite(data, 1, size, f);
      std::fclose(f);
      if (gCreateACar.Load()) {
        gCreateACar.DecalCount();
        gCreateACar.FontBaseName(gCreateACar.FontName(0));
        gCreateACar.BuildComposite();
      }
      gCreateACar.Unload();
    }
  }
  swfuzz::LeaveScratchFolder();
  return 0;
}
