// hatprobe: builds a height tree from triangles given as text, or reads a .hat,
// and answers ground queries; for checks written outside the program.
//
//   hatprobe MODE [--write FILE | --read FILE] < INPUT
//
// INPUT lines: "surface DRY SINK" (surfaces numbered from 0 in order),
// "tri X Y Z X Y Z X Y Z SURFACE", "point X Y Z [MAX_RISE]". MODE 0 collects only,
// 1 also smooths, 2 smooths and refines. Each point prints "HEIGHT BEST NX NY NZ"
// (or "none"); the first output line gives the cell and node counts.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "presentation/specialfx.h"
#include "race/htree.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: hatprobe MODE [--write FILE | --read FILE] < INPUT\n");
    return 2;
  }
  const int mode = std::atoi(argv[1]);
  const char* write = nullptr;
  const char* read = nullptr;
  for (int i = 2; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--write") == 0) write = argv[i + 1];
    else if (std::strcmp(argv[i], "--read") == 0) read = argv[i + 1];
  }
  HeightTree::FillDirectionTable();
  HeightTree tree;
  HatTriangleList collected;
  struct Point {
    double x, y, z, rise;
  };
  std::vector<Point> points;
  char line[1024];
  int line_number = 0;
  while (std::fgets(line, sizeof line, stdin)) {
    ++line_number;
    char word[16] = {};
    if (std::sscanf(line, "%15s", word) != 1) continue;
    if (std::strcmp(word, "surface") == 0) {
      TerrainSurface s;
      double sink = 0;
      if (std::sscanf(line, "%*s %f %lf", &s.dryGrip, &sink) != 2) {
        std::fprintf(stderr, "stdin line %d: surface needs DRY SINK\n", line_number);
        return 1;
      }
      s.sink = sink;
      gSpecialFX.surfaces.push_back(s);
    } else if (std::strcmp(word, "tri") == 0) {
      double v[9];
      int surface = 0;
      if (std::sscanf(line, "%*s %lf %lf %lf %lf %lf %lf %lf %lf %lf %d", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5],
                      &v[6], &v[7], &v[8], &surface) != 10) {
        std::fprintf(stderr, "stdin line %d: tri needs nine coordinates and a surface\n", line_number);
        return 1;
      }
      HatPoint p[3];
      for (int k = 0; k < 3; ++k) p[k] = {static_cast<float>(v[3 * k]), v[3 * k + 1], static_cast<float>(v[3 * k + 2])};
      tree.AddTriangleSplit(p[0], p[1], p[2], 255u | static_cast<uint32_t>(static_cast<uint16_t>(surface)) << 16,
                            collected);
    } else if (std::strcmp(word, "point") == 0) {
      Point p{0, 0, 0, 1e30};
      if (std::sscanf(line, "%*s %lf %lf %lf %lf", &p.x, &p.y, &p.z, &p.rise) < 3) {
        std::fprintf(stderr, "stdin line %d: point needs X Y Z\n", line_number);
        return 1;
      }
      points.push_back(p);
    }
  }
  if (read) {
    if (tree.ReadHatFile(read) != 0) {
      std::fprintf(stderr, "%s could not be read\n", read);
      return 1;
    }
  } else {
    HatTriangleList out;
    if (mode == 2) {
      collected.SmoothHeights();
      HeightTree::RefineTriangles(collected, out);
    } else {
      if (mode == 1) collected.SmoothHeights();
      out = std::move(collected);
    }
    out.FlagOverlaps();
    tree.ComputeGrid(out);
    if (write) tree.WriteHatFile(write, out);
    else tree.BuildFromList(out);
  }
  tree.BuildTopGrid();
  std::printf("%zu %zu\n", tree.cells.size(), tree.nodes.size());
  for (const Point& p : points) {
    HatQuery q;
    q.x = p.x, q.y = p.y, q.z = p.z, q.maxRise = p.rise, q.best = static_cast<double>(1e37f);
    float n[3];
    if (tree.QueryGroundNormal(q, n)) std::printf("%.17g %.17g %.9g %.9g %.9g\n", q.height, q.best, n[0], n[1], n[2]);
    else std::printf("none\n");
  }
  return 0;
}
