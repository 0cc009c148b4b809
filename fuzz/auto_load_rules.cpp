// The auto-load rules file beside the profile (.gal): no file may crash the reader or grow
// the list past its bound.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "common/owned_string.h"
#include "race/garage.h"
#include "shell/plrfile.h"

namespace {

// Writes the input to a file of this process's own folder; returns its game path.
std::string WriteInput(const uint8_t* data, size_t size, const char* name) {
  static const std::string folder = "/tmp/stellwyn-fuzz-auto_load_rules-" + std::to_string(getpid());
  static const bool made = std::system(("mkdir -p " + folder).c_str()) == 0;
  if (!made) return "";
  const std::string path = folder + "/" + name;
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return "";
  std::fwrite(data, 1, size, f);
  std::fclose(f);
  std::string game_path = path;
  for (char& c : game_path)
    if (c == '/') c = '\\';
  return game_path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = WriteInput(data, size, "prof.gal");
  if (path.empty()) return 0;
  CopyBounded(gPlayerFile.path, (path.substr(0, path.size() - 4) + ".PLR").c_str(), sizeof gPlayerFile.path - 1);
  gAutoLoadList.LoadAutoLoadEntries(gPlayerFile);
  char name[128];
  gAutoLoadList.GetSessionSetupName(name, sizeof name);
  return 0;
}
