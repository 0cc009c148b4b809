// A ground of two triangles in the height tree: the plane y = y0 + gx x + gz z over
// -1000..1000 in x and z, for the tests that need flat or tilted ground.
#pragma once
#include "presentation/specialfx.h"
#include "race/htree.h"

namespace racetest {

inline void BuildPlaneGround(double y0, double gx, double gz) {
  HeightTree::FillDirectionTable();
  if (gSpecialFX.surfaces.empty()) gSpecialFX.surfaces.push_back(TerrainSurface{});
  auto at = [&](float x, float z) { return HatPoint{x, y0 + gx * x + gz * z, z}; };
  const HatPoint a = at(-1000, -1000), b = at(1000, -1000), c = at(1000, 1000), d = at(-1000, 1000);
  HatTriangleList list;
  gHeightTree.AddTriangleSplit(a, b, c, 255u, list);
  gHeightTree.AddTriangleSplit(a, c, d, 255u, list);
  list.FlagOverlaps();
  gHeightTree.Clear();
  gHeightTree.ComputeGrid(list);
  gHeightTree.BuildFromList(list);
  gHeightTree.BuildTopGrid();
}

}  // namespace racetest
