// A driver's talent reads the game database: driver values, a season's race events
// and keys. No database may crash it or convert a float out of an integer's range.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "ai/ai_driver.h"
#include "ai/steward.h"
#include "common/key_tree.h"
#include "race/dynman.h"
#include "shell/game.h"
#include "shell/plrfile.h"
#include "shell/scene_list.h"
#include "tests/support/reset_managers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string path = "/tmp/stellwyn-fuzz-talent-" + std::to_string(getpid()) + ".gdb";
  swtest::ResetAllManagers();
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return 0;
  std::fwrite(data, 1, size, f);
  std::fclose(f);
  gGameDatabase.Load(path.c_str(), nullptr);
  std::strcpy(gSceneList.currentName, "Oval");
  gPlayerFile.failureRate[PlayerFile::kCurrent].value = 3;
  // Race-length ratios from the ordinary to the degenerate.
  const float ratios[] = {1.0f, 201.0f / 51.0f, 1e-38f, 0.0f};
  gSteward.lapsRatio = ratios[size % 4];
  gDynMan.ResetAllSlots();
  const char* names[] = {"Ann Driver", "Bob Driver"};
  for (int32_t session : {7, 4}) {
    gGame.sessionType = session;
    for (int32_t i = 0; i < 2; ++i) {
      VehicleSlot& s = gDynMan.slots[i + 1];
      s.SetDriverName(names[i]);
      s.driver.Talent();
      s.driver.FindKeyedValue(25);
    }
  }
  return 0;
}
