// The height tree on the oval's banked surface sampled ever finer (the largest
// with 100k+ ground polygons): the build with its fitted order, queries at random
// track points with a warm and a cold query record on the built and the read-back
// tree (cells tested per query beside the cell count), and the cached load against
// the build, with their ratio.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "presentation/specialfx.h"
#include "race/htree.h"
#include "tools/trackgen/oval.h"

namespace {

void Surfaces() {
  static bool done = false;
  if (done) return;
  done = true;
  TerrainSurface s;
  s.dryGrip = 1.0f;
  gSpecialFX.surfaces.push_back(s);
  HeightTree::FillDirectionTable();
}

// The road surface every `spacing` metres along the lap, `strips` strips across.
void OvalGround(HatTriangleList& list, double spacing, int strips) {
  const oval::Oval o;
  const int n = static_cast<int>(o.Lap() / spacing);
  auto point = [&](int i, int k) {
    const oval::V3 p = o.Across(o.At(o.Lap() * (i % n) / n), static_cast<double>(k) / strips);
    return HatPoint{static_cast<float>(p.x), p.y, static_cast<float>(p.z)};
  };
  HeightTree t;
  for (int i = 0; i < n; ++i)
    for (int k = 0; k < strips; ++k) {
      t.AddTriangleSplit(point(i, k), point(i, k + 1), point(i + 1, k), 255, list);
      t.AddTriangleSplit(point(i, k + 1), point(i + 1, k + 1), point(i + 1, k), 255, list);
    }
}

void Build(HeightTree& tree, double spacing, int strips, const char* path) {
  HatTriangleList in, out;
  OvalGround(in, spacing, strips);
  in.SmoothHeights();
  HeightTree::RefineTriangles(in, out);
  out.FlagOverlaps();
  tree.Clear();
  tree.ComputeGrid(out);
  tree.WriteHatFile(path, out);
  tree.BuildTopGrid();
}

struct Size {
  double spacing;
  int strips;
};
constexpr Size kSizes[] = {{4.0, 2}, {2.0, 4}, {1.0, 8}, {0.45, 16}};

void BM_Build(benchmark::State& state) {
  Surfaces();
  const Size s = kSizes[state.range(0)];
  HeightTree tree;
  for (auto _ : state) Build(tree, s.spacing, s.strips, nullptr);
  state.SetComplexityN(static_cast<int64_t>(tree.cells.size()));
  state.counters["cells"] = static_cast<double>(tree.cells.size());
}
BENCHMARK(BM_Build)->DenseRange(0, 3)->Unit(benchmark::kMillisecond)->Complexity();

// Counts cell tests through a tree of the same cells: the query walks its tree.
void Queries(benchmark::State& state, bool read_back, bool warm) {
  Surfaces();
  const std::string path = "/tmp/stellwyn-bench-hat-" + std::to_string(getpid()) + ".hat";
  HeightTree tree;
  Build(tree, 1.0, 8, path.c_str());
  if (read_back) {
    tree.Clear();
    tree.ReadHatFile(path.c_str());
    tree.BuildTopGrid();
  }
  std::remove(path.c_str());
  const oval::Oval o;
  std::mt19937 rng(5);
  std::uniform_real_distribution<double> lap(0, o.Lap()), across(0.05, 0.95);
  std::vector<HatQuery> qs(4096);
  for (size_t k = 0; k < qs.size(); ++k) {
    HatQuery& q = qs[k];
    // Warm: a car driving along the lap, 0.1 m a step; cold: random points.
    const oval::V3 p = warm ? o.Across(o.At(0.1 * static_cast<double>(k)), 0.4) : o.Across(o.At(lap(rng)), across(rng));
    q.x = p.x, q.y = p.y + 0.2, q.z = p.z, q.maxRise = 0.3;
  }
  size_t i = 0;
  HatQuery record;
  int64_t found = 0;
  for (auto _ : state) {
    const HatQuery& p = qs[i++ & 4095];
    if (warm) {  // the record keeps its cell
      record.x = p.x, record.y = p.y, record.z = p.z;
    } else {
      record = p;
    }
    record.maxRise = 0.3;
    record.best = static_cast<double>(1e37f);
    found += tree.QueryGroundHeight(record) != nullptr;
  }
  state.counters["cells"] = static_cast<double>(tree.cells.size());
  state.counters["found"] = static_cast<double>(found) / static_cast<double>(state.iterations());
}
void BM_QueryBuiltCold(benchmark::State& s) { Queries(s, false, false); }
void BM_QueryBuiltWarm(benchmark::State& s) { Queries(s, false, true); }
void BM_QueryReadCold(benchmark::State& s) { Queries(s, true, false); }
void BM_QueryReadWarm(benchmark::State& s) { Queries(s, true, true); }
BENCHMARK(BM_QueryBuiltCold);
BENCHMARK(BM_QueryBuiltWarm);
BENCHMARK(BM_QueryReadCold);
BENCHMARK(BM_QueryReadWarm);

// The cached load against the build of the same ground, and their ratio.
void BM_CachedLoadVsBuild(benchmark::State& state) {
  Surfaces();
  const std::string path = "/tmp/stellwyn-bench-hat2-" + std::to_string(getpid()) + ".hat";
  HeightTree tree;
  double build_s = 0, read_s = 0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    Build(tree, 1.0, 8, path.c_str());
    const auto t1 = std::chrono::steady_clock::now();
    tree.Clear();
    tree.ReadHatFile(path.c_str());
    tree.BuildTopGrid();
    const auto t2 = std::chrono::steady_clock::now();
    build_s += std::chrono::duration<double>(t1 - t0).count();
    read_s += std::chrono::duration<double>(t2 - t1).count();
  }
  std::remove(path.c_str());
  state.counters["build_over_read"] = read_s > 0 ? build_s / read_s : 0;
}
BENCHMARK(BM_CachedLoadVsBuild)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
