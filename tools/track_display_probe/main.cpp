// Writes the track display's scene for tests/frontend/test_track_display.py.
// Run in a data folder holding Season04\Tracks\...\*.scn:
//   track_display_probe OUTPUT [TRACK]
// prints "track <name>|<scene path stem>" for the track made current (TRACK, else
// the list's first), then "written" or "failed"; exit 0 either way, 2 on bad use.
#include <cstdio>

#include "common/trace.h"
#include "frontend/track_display.h"
#include "shell/config.h"
#include "shell/scene_list.h"

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: track_display_probe OUTPUT [TRACK]\n");
    return 2;
  }
  gTrace.ReadCommandLine("trace=1", "");
  gConfig.SetSeasonDir("Season04\\");
  gConfig.SetTracksDir("Tracks\\");
  gSceneList.Scan();
  if (argc == 3 && !gSceneList.SelectByName(argv[2])) std::printf("no track %s\n", argv[2]);
  if (const SceneEntry* e = gSceneList.GetCurrent()) std::printf("track %s|%s\n", e->name, e->pathStem);
  std::printf("%s\n", WriteTrackDisplayScene(argv[1]) ? "written" : "failed");
  return 0;
}
