// paint_probe: composes the paint designer's fixture skin on the headless device
// for an outside check of the picture. In DIR it writes the fixture tree (a 300
// composite, 512 x 512 pictures; see tests/support/paint_fixture.h), loads the
// designer, writes the skin back to its own file and saves the composite.
//   paint_probe DIR
// Output:
//   loaded 0|1
//   side N            (the composite's working side)
//   built 0|1
//   tga PATH          (relative to DIR)
#include <unistd.h>

#include <cstdio>

#include "career/create_a_car.h"
#include "career/create_a_car_data.h"
#include "engine/engine.h"
#include "platform/sys.h"
#include "presentation/composite_texture.h"
#include "tests/support/paint_fixture.h"

int main(int argc, char** argv) {
  if (argc != 2 || chdir(argv[1]) != 0) {
    std::fprintf(stderr, "usage: paint_probe DIR\n");
    return 2;
  }
  plat::SetMessageSink([](const char*, const char*) {});
  VornEngine* engine = nullptr;
  if (!swtest::WritePaintTree("", 512) || VornEngine::Create(&engine, nullptr, 0, 0, 0) != 0 ||
      VornEngine::SetDisplayMode(0, 800, 600, 8, 0x1, 0) != 0) {
    std::fprintf(stderr, "paint_probe: no fixture or no device\n");
    return 1;
  }
  const bool loaded = gCreateACar.Load();
  std::printf("loaded %d\n", loaded ? 1 : 0);
  const CreateACarData& data = gCreateACar.Raw();
  std::printf("side %d\n", data.composite ? data.composite->WorkingWidth() : 0);
  std::printf("built %d\n", gCreateACar.BuildCompositeFile(nullptr) ? 1 : 0);
  std::printf("tga %s_createACar.tga\n", swtest::kSavedSkinsFolder);
  gCreateACar.Unload();
  VornEngine::Destroy(&engine);
  return loaded ? 0 : 1;
}
