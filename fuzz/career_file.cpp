// Career.ini holds a player's whole career and may come from anywhere: no file may
// crash the reader, nest it past its fixed depth or grow the season past its
// bounds. Each input is read as the profile's Career.ini (a scratch profile folder
// without Career.gdb), then written back and read again. The managers are reset
// once: the reader touches only the season, which every Load clears, and the
// profile's path, set per input.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "career/career_season.h"
#include "fuzz/scratch_file.h"
#include "shell/plrfile.h"
#include "tests/support/reset_managers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool reset = (swtest::ResetAllManagers(), true);
  (void)reset;
  const std::string path = swfuzz::WriteScratchFile("career_file", data, size, "Career.ini");
  if (path.empty()) return 0;
  const std::string profile = path.substr(0, path.size() - std::strlen("Career.ini")) + "Player.PLR";
  if (profile.size() >= sizeof gPlayerFile.path) return 0;
  std::memcpy(gPlayerFile.path, profile.c_str(), profile.size() + 1);
  CareerSeason& season = gPlayerFile.Career();
  if (season.Load() && season.Save()) season.Load();
  return 0;
}
