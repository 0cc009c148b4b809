// The track display's scene sources: the input as "trackdisplay.gen", and when its
// first byte says so, split there into "Tview.scn" and the template. Any text
// (long lines, stray '<', tags of any case, gzip or not) is expanded within the
// size cap into a scratch scene, without a crash or a hang.
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "fuzz/scratch_file.h"
#include "frontend/track_display.h"
#include "shell/config.h"
#include "shell/scene_list.h"

namespace {

bool WriteAll(const char* name, const uint8_t* data, size_t size) {
  FILE* f = std::fopen(name, "wb");
  if (!f) return false;
  const bool whole = std::fwrite(data, 1, size, f) == size;
  return std::fclose(f) == 0 && whole;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!swfuzz::EnterScratchFolder("track_display_template")) return 0;
  static const bool listed = [] {
    gSceneList.AddSceneFile("SEASON04\\TRACKS\\OVAL\\OVAL.SCN");
    return true;
  }();
  (void)listed;
  gConfig.seasonDir.Assign("");
  gConfig.tracksDir.Assign("");
  // First byte b: below 128 the whole input is the template; else the first
  // (b - 128) * size / 128 bytes after it are the view file.
  size_t view = 0;
  if (size > 0 && data[0] >= 128) view = (static_cast<size_t>(data[0] - 128) * (size - 1)) / 128;
  const uint8_t* rest = size > 0 ? data + 1 : data;
  const size_t rest_size = size > 0 ? size - 1 : 0;
  if ((view == 0 || WriteAll("Tview.scn", rest, view)) &&
      WriteAll("trackdisplay.gen", rest + view, rest_size - view))
    WriteTrackDisplayScene("tmptrack.scn");
  for (const char* name : {"Tview.scn", "trackdisplay.gen", "tmptrack.scn"}) std::remove(name);
  swfuzz::LeaveScratchFolder();
  return 0;
}
