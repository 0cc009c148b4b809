// Wheel queries over the generated oval's racing surface: a grid every 0.25 m along
// the lap and 0.2 m across, up to 5 cm from the edges (where the road meets the
// infield, the pit road or a wall), each with a wheel's limits and one record kept
// along the lap. A query misses when it finds no ground, or ground more than 5 cm
// from the surface.
#pragma once
#include <cmath>
#include <cstdint>

#include "race/htree.h"
#include "tools/trackgen/oval.h"

namespace oval {

struct SurfaceGrid {
  int64_t queries = 0, misses = 0;
  double firstDistance = -1, firstLateral = 0;  // the first miss: lap distance, metres right
};

inline SurfaceGrid WheelsOverTheSurface(const Oval& o, const HeightTree& tree) {
  SurfaceGrid g;
  HatQuery q;
  for (double s = 0; s < o.Lap(); s += 0.25)
    for (double lateral = -o.prm.width / 2 + 0.05; lateral <= o.prm.width / 2 - 0.05 + 1e-9; lateral += 0.2) {
      const V3 p = o.Point(s, lateral);
      q.x = p.x, q.y = p.y + 0.2, q.z = p.z, q.maxRise = 0.3, q.best = static_cast<double>(1e37f);
      ++g.queries;
      if (tree.QueryGroundHeight(q) && std::fabs(q.height - p.y) < 0.05) continue;
      if (g.misses++ == 0) g.firstDistance = s, g.firstLateral = lateral;
    }
  return g;
}

}  // namespace oval
