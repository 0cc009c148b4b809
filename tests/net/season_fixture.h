// A small season in the working folder: one scene file per entry and its season
// data (event name, track name, type and length), scanned into the scene list.
#pragma once
#include <string>
#include <vector>

#include "shell/scene_list.h"
#include "tests/support/test_support.h"

struct FixtureScene {
  std::string name;  // scene name: scenes are listed in name order
  std::string eventName;
  std::string trackName;
};

inline int MakeSeason(const swtest::ScopedTempDir& dir, const std::vector<FixtureScene>& scenes) {
  for (const FixtureScene& s : scenes) {
    const std::string base = dir.Join("Season04/Tracks/" + s.name + "/" + s.name);
    swtest::WriteFile(base + ".scn", "");
    swtest::WriteFile(base + ".gdb", s.name + "\n{\n  EventName = " + s.eventName + "\n  TrackName = " + s.trackName +
                                         "\n  Track Type = Speedway\n  Length = 1.5 mi\n}\n");
  }
  return gSceneList.Scan();
}

// Oval 200, Harbour 150 and Dust 100, in that order.
inline int MakeThreeEventSeason(const swtest::ScopedTempDir& dir) {
  return MakeSeason(dir, {{"Alpha", "Oval 200", "Oval Speedway"},
                          {"Bravo", "Harbour 150", "Harbour Road"},
                          {"Charlie", "Dust 100", "Dust Bowl"}});
}
