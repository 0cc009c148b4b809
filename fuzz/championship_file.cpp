// Championship.bch holds a player's progress and may come from anywhere: no file may
// crash the reader, nest it past its stack or grow the record past its bounds. Each
// input is read, then written back and read again.
#include <cstddef>
#include <cstdint>
#include <string>

#include "career/championship.h"
#include "fuzz/scratch_file.h"
#include "tests/support/reset_managers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  swtest::ResetAllManagers();
  const std::string path = swfuzz::WriteScratchFile("championship_file", data, size, "Championship.bch");
  if (path.empty()) return 0;
  if (gChampionship.Load(path.c_str())) {
    gChampionship.UpdateStandings();
    if (gChampionship.Save(path.c_str())) gChampionship.Load(path.c_str());
  }
  return 0;
}
