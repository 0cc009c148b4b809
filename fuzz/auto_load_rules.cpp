// The auto-load rules file beside the profile (.gal): no file may crash the reader or grow
// the list past its bound.
#include <cstddef>
#include <cstdint>
#include <string>

#include "common/owned_string.h"
#include "fuzz/scratch_file.h"
#include "race/garage.h"
#include "shell/plrfile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = swfuzz::WriteScratchFile("auto_load_rules", data, size, "prof.gal");
  if (path.empty()) return 0;
  CopyBounded(gPlayerFile.path, (path.substr(0, path.size() - 4) + ".PLR").c_str(), sizeof gPlayerFile.path - 1);
  gAutoLoadList.LoadAutoLoadEntries(gPlayerFile);
  char name[128];
  gAutoLoadList.GetSessionSetupName(name, sizeof name);
  return 0;
}
