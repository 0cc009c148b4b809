// Game-database, season and career files are brace-structured key trees read from
// disk: no file may crash the reader, recurse without bound or leak.
#include <unistd.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "career/race_simulator.h"
#include "common/key_tree.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string path = "/tmp/stellwyn-fuzz-keytree-" + std::to_string(getpid()) + ".gdb";
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return 0;
  std::fwrite(data, 1, size, f);
  std::fclose(f);
  KeyTree tree;
  tree.Load(path.c_str(), nullptr);
  // Loading under a node, and twice, as scene files are loaded under "SeasonRaces".
  KeyTreeNode* races = tree.AddNode("SeasonRaces", nullptr, path.c_str(), nullptr);
  tree.Load(path.c_str(), races);
  for (KeyTreeNode* n = tree.BucketHead(0); n; n = n->next) n->GetChild(n->CountChildren() - 1);
  tree.Find("SeasonRaces");

  // The race simulator's pace comes from the first season race's keys: it stays finite.
  gGameDatabase.ResetForTest();
  KeyTreeNode* season = gGameDatabase.AddNode("SeasonRaces", nullptr, path.c_str(), nullptr);
  gGameDatabase.Load(path.c_str(), season);
  if (const KeyTreeNode* first = season->GetChild(0)) {
    for (const float strength : {70.0f, 100.0f, 120.0f}) {
      RaceSimulator sim;
      sim.TargetLapTime(7, first->GetName(), strength);
      if (!std::isfinite(sim.targetLapTime) || !std::isfinite(sim.variance)) __builtin_trap();
    }
  }
  gGameDatabase.ResetForTest();
  return 0;
}
