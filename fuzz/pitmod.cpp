// PitMod.dat lies beside the player's profile and may be edited by hand: no file may
// crash the reader or leave an item's index outside its choices.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "ai/pit_state.h"
#include "fuzz/scratch_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = swfuzz::WriteScratchFile("pitmod", data, size, "PitMod.dat");
  if (path.empty()) return 0;
  PitState pit;
  const int32_t counts[PitMenu::kItems] = {2, 6, 4, 1, 3, 200, 200, 200, 200, 17, 40, 8};
  for (int32_t n = 0; n < PitMenu::kItems; ++n) pit.menu.items[n].setting.count = counts[n];
  pit.ReadPitMod(path.c_str());
  pit.ReadPitModText(reinterpret_cast<const char*>(data), size);
  for (int32_t n = 0; n < PitMenu::kItems; ++n) {
    const int32_t i = pit.menu.items[n].setting.index;
    if (i < 0 || i >= counts[n]) std::abort();
  }
  return 0;
}
