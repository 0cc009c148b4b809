// A player profile is a text file the player may edit: no file may crash the
// setting reader. Reads the whole registered table, as a profile load does, then binds
// and evaluates the 61 controls from whatever pairs it stored.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "common/data_file.h"
#include "shell/hwinput.h"
#include "shell/plrfile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string path = "/tmp/stellwyn-fuzz-profile-" + std::to_string(getpid()) + ".plr";
  if (!gPlayerFile.IsRegistered()) gPlayerFile.RegisterSettings();
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return 0;
  std::fwrite(data, 1, size, f);
  std::fclose(f);
  DataFile file;
  if (file.OpenRead(path.c_str(), true)) gPlayerFile.settings.ReadAll(file);
  gHWInput.BindAllControls();
  gHWInput.SetDefaultKeyModes();
  gHWInput.EvaluateControls();
  gPlayerFile.settings.ResetAll();
  return 0;
}
