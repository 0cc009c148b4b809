// A ".hat" height cache lies in the log folder and may be stale, cut or foreign:
// no bytes may crash the reader, overrun its arrays or allocate from a count alone.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "presentation/specialfx.h"
#include "race/htree.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string path = "/tmp/stellwyn-fuzz-hat-" + std::to_string(getpid()) + ".hat";
  static const bool surfaces = [] {
    for (int i = 0; i < 4; ++i) {
      TerrainSurface s;
      s.dryGrip = 1.0f;
      s.sink = 0.01 * i;
      gSpecialFX.surfaces.push_back(s);
    }
    HeightTree::FillDirectionTable();
    return true;
  }();
  (void)surfaces;
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return 0;
  std::fwrite(data, 1, size, f);
  std::fclose(f);
  HeightTree tree;
  if (tree.ReadHatFile(path.c_str()) == 0) {
    tree.BuildTopGrid();
    HatQuery q;
    q.x = tree.originX, q.z = tree.originZ, q.maxRise = 10, q.best = 1e37;
    tree.QueryGroundHeight(q);
  }
  return 0;
}
