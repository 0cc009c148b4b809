// terrain.ini comes with every season and its add-on tracks: no text may crash
// either reading pass, overrun a surface's reaction slots or a file name.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "presentation/specialfx.h"
#include "shell/config.h"
#include "shell/scene_list.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string folder = "/tmp/stellwyn-fuzz-terrain-" + std::to_string(getpid());
  static const bool made = std::system(("mkdir -p " + folder).c_str()) == 0;
  if (!made) return 0;
  FILE* f = std::fopen((folder + "/terrain.ini").c_str(), "wb");
  if (!f) return 0;
  std::fwrite(data, 1, size, f);
  std::fclose(f);
  std::string season = folder + "/";  // the game's form: '\' separators
  for (char& c : season)
    if (c == '/') c = '\\';
  gConfig.SetSeasonDir(season.c_str());
  gConfig.SetTracksDir("");
  gConfig.SetLogDir(season.c_str());  // the height tree's cache stays in the scratch folder
  std::strcpy(gSceneList.currentName, "OVAL");
  gSpecialFX.Init();
  gSpecialFX.Post();
  return 0;
}
