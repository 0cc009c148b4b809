// The height tree on the oval's banked surface sampled ever finer (the largest
// with 100k+ ground polygons): the build with its fitted order, queries at random
// track points with a warm and a cold query record on the built and the read-back
// tree (cells tested per query beside the cell count), and the cached load against
// the build, with their ratio. Also the whole preparation of trackgen's own oval
// scene, written at four spacings (the largest over 100k ground polygons), loaded
// without a device and built as a track load builds it, with the exponent of the
// build time fitted over the four (goal: at most 1.2, N log N); and the large oval
// (--length 35500) built so, with its wheel-query grid.
#include <benchmark/benchmark.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "bench/bench_tree.h"
#include "bench/smoke.h"
#include "engine/engine.h"
#include "engine/scene.h"
#include "engine/vidman.h"
#include "presentation/specialfx.h"
#include "race/htree.h"
#include "tools/trackgen/oval.h"
#include "tools/trackgen/surface_grid.h"
#include "tools/trackgen/terrain_ini.h"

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
// The ground of the queries and of the cached load.
const Size kQueryGround = SmokeOr(kSizes[0], kSizes[2]);

void BM_Build(benchmark::State& state) {
  Surfaces();
  const Size s = kSizes[state.range(0)];
  HeightTree tree;
  for (auto _ : state) Build(tree, s.spacing, s.strips, nullptr);
  state.SetComplexityN(static_cast<int64_t>(tree.cells.size()));
  state.counters["cells"] = static_cast<double>(tree.cells.size());
}
BENCHMARK(BM_Build)->DenseRange(0, 3)->Unit(benchmark::kMillisecond)->Complexity();

// The cells one query tests, by the query's own walk: the cached cell when it may
// answer alone, else every cell of every leaf whose range holds the point.
int64_t CellsTested(const HeightTree& t, const HatQuery& start) {
  HatQuery q = start;
  if (q.cell && q.cell->overlap == 0 && q.cell->TestQuery(q)) return 1;
  int64_t n = start.cell && start.cell->overlap == 0 ? 1 : 0;
  int32_t i = 0, j = 0;
  if (!HeightTree::GridIndex((q.x - t.originX) * t.scaleX, i) || !HeightTree::GridIndex((q.z - t.originZ) * t.scaleZ, j) ||
      t.topGrid[i][j] < 0)
    return n;
  const float fx = static_cast<float>(q.x), fz = static_cast<float>(q.z);
  std::vector<int32_t> stack{t.topGrid[i][j]};
  while (!stack.empty()) {
    const HatNode& node = t.nodes[static_cast<size_t>(stack.back())];
    stack.pop_back();
    if (node.kind < 0) {
      n += -node.kind;
      continue;
    }
    const float s = HatProject(node.kind, node.index, fx, fz);
    const HatNode& first = t.nodes[static_cast<size_t>(node.link)];
    const HatNode& second = t.nodes[static_cast<size_t>(node.link + 1)];
    if (first.min <= s && s <= first.max) stack.push_back(node.link);
    if (!(s < second.min || s > second.max)) stack.push_back(node.link + 1);
  }
  return n;
}

void Queries(benchmark::State& state, bool read_back, bool warm) {
  Surfaces();
  const std::string path = "/tmp/stellwyn-bench-hat-" + std::to_string(getpid()) + ".hat";
  HeightTree tree;
  Build(tree, kQueryGround.spacing, kQueryGround.strips, path.c_str());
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
  // Cells tested per query, over the same sequence before the timed loop.
  int64_t tested = 0, most = 0;
  {
    HatQuery r;
    for (const HatQuery& p : qs) {
      if (warm) {
        r.x = p.x, r.y = p.y, r.z = p.z;
      } else {
        r = p;
      }
      r.maxRise = 0.3;
      r.best = static_cast<double>(1e37f);
      const int64_t n = CellsTested(tree, r);
      tested += n;
      most = std::max(most, n);
      tree.QueryGroundHeight(r);
    }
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
  state.counters["cells_tested"] = static_cast<double>(tested) / static_cast<double>(qs.size());
  state.counters["most_tested"] = static_cast<double>(most);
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
    Build(tree, kQueryGround.spacing, kQueryGround.strips, path.c_str());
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
BENCHMARK(BM_CachedLoadVsBuild)->Unit(benchmark::kMillisecond)->Iterations(SmokeOr(1, 3));

// trackgen's oval made with `args`, in a folder of its own, loaded as the track
// scene; its surfaces named as trackgen's terrain.ini names them.
struct TrackgenOval {
  std::string folder;
  VornScene* scene = nullptr;
  bool ok = false;
  std::vector<TerrainSurface> saved;

  explicit TrackgenOval(const std::string& args) {
    const std::string tools = bench_tree::ToolsDir();
    char dir[] = "/tmp/stellwyn-bench-oval-XXXXXX";
    if (tools.empty() || !mkdtemp(dir)) return;
    folder = dir;
    const std::string command = "mkdir '" + folder + "/Oval' && '" + tools + "trackgen' '" + folder + "/Oval' " + args +
                                " > /dev/null";
    if (std::system(command.c_str()) != 0) return;
    char home[PATH_MAX];
    if (!getcwd(home, sizeof home) || chdir(folder.c_str()) != 0) return;
    VornEngine::ResetForTest();
    VornEngine::AddSearchPath("OVAL\\");
    ok = VornEngine::LoadScene(&scene, "OVAL.SCN", VornScene::kNoDevice) == 0;
    if (chdir(home) != 0) ok = false;
    gVidMan.trackScene = scene;
    saved = gSpecialFX.surfaces;
    gSpecialFX.surfaces.clear();
    for (const trackgen::GroundMaterial& m : trackgen::kGroundMaterials) {
      TerrainSurface s;
      s.materials.Assign(m.name);
      s.dryGrip = m.ground == trackgen::Ground::kWall ? 0.0f : 1.0f;
      gSpecialFX.surfaces.push_back(s);
    }
    HeightTree::FillDirectionTable();
  }
  ~TrackgenOval() {
    if (scene) VornEngine::FreeScene(scene);
    gVidMan.trackScene = nullptr;
    gSpecialFX.surfaces = saved;
    VornEngine::ResetForTest();
    if (!folder.empty() && std::system(("rm -rf '" + folder + "'").c_str()) != 0) std::perror(folder.c_str());
  }
};

constexpr double kTrackgenSpacings[] = {1.25, 0.4, 0.12, 0.048};

// The loaded scene's ground polygons, as collected before refining.
int64_t GroundPolygons() {
  HatTriangleList ground;
  gHeightTree.BuildTriangles(0, ground);
  return ground.Count();
}

// The loaded scene's tree, prepared and built as a track load does.
void BuildFromScene(HeightTree& tree) {
  HatTriangleList list;
  tree.BuildTriangles(2, list);
  tree.Clear();
  tree.ComputeGrid(list);
  tree.BuildFromList(list);
  tree.BuildTopGrid();
}

void BM_BuildTrackgenOval(benchmark::State& state) {
  TrackgenOval oval("--spacing " + std::to_string(kTrackgenSpacings[state.range(0)]));
  if (!oval.ok) {
    state.SkipWithError("trackgen's oval could not be written or loaded");
    return;
  }
  const int64_t polygons = GroundPolygons();
  HeightTree tree;
  for (auto _ : state) BuildFromScene(tree);
  state.SetComplexityN(polygons);
  state.counters["polygons"] = static_cast<double>(polygons);
  state.counters["cells"] = static_cast<double>(tree.cells.size());
}
BENCHMARK(BM_BuildTrackgenOval)->DenseRange(0, 3)->Unit(benchmark::kMillisecond)->Complexity();

// The build is one thread: its CPU time, unlike the wall time, does not grow with
// the load of a shared machine.
double CpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// One build of each of trackgen's ovals made with `args`, and the least-squares
// slope of log CPU time over log ground polygons.
void FitExponent(benchmark::State& state, const std::vector<std::string>& args, const char* family) {
  std::vector<double> lx, ly;
  for (auto _ : state) {
    lx.clear();
    ly.clear();
    for (const std::string& a : args) {
      TrackgenOval oval(a);
      if (!oval.ok) {
        state.SkipWithError("trackgen's oval could not be written or loaded");
        return;
      }
      const double polygons = static_cast<double>(GroundPolygons());
      HeightTree tree;
      const auto t0 = std::chrono::steady_clock::now();
      const double c0 = CpuSeconds();
      BuildFromScene(tree);
      const double s = CpuSeconds() - c0;
      const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
      std::printf("trackgen oval, %s: %.0f ground polygons, %zu cells, %.3f s of CPU (%.3f s wall)\n", a.c_str(),
                  polygons, tree.cells.size(), s, wall);
      lx.push_back(std::log(polygons));
      ly.push_back(std::log(s));
    }
  }
  const double n = static_cast<double>(lx.size());
  double mx = 0, my = 0;
  for (size_t i = 0; i < lx.size(); ++i) mx += lx[i] / n, my += ly[i] / n;
  double sxy = 0, sxx = 0;
  for (size_t i = 0; i < lx.size(); ++i) sxy += (lx[i] - mx) * (ly[i] - my), sxx += (lx[i] - mx) * (lx[i] - mx);
  const double exponent = sxx > 0 ? sxy / sxx : 0;
  std::printf("trackgen oval build, %s: time grows as polygons^%.2f (goal <= 1.2)\n", family, exponent);
  state.counters["exponent"] = exponent;
}

// Finer spacings: the road's and the infield's slivers (16 m and up to 40 m long)
// grow thinner, so each one's box meets more others.
void BM_TrackgenOvalExponent(benchmark::State& state) {
  std::vector<std::string> args;
  for (double spacing : kTrackgenSpacings) args.push_back("--spacing " + std::to_string(spacing));
  if (BenchSmoke()) args = {"--spacing 5", "--spacing 2.5"};
  FitExponent(state, args, "finer spacings");
}
BENCHMARK(BM_TrackgenOvalExponent)->Iterations(1)->Unit(benchmark::kMillisecond);

// Longer straights at the usual spacing: the triangles keep their shape.
void BM_TrackgenOvalLengthExponent(benchmark::State& state) {
  std::vector<std::string> args = {"--length 400", "--length 1200", "--length 3600", "--length 10800"};
  if (BenchSmoke()) args = {"--length 400 --spacing 5", "--length 800 --spacing 5"};
  FitExponent(state, args, "longer straights");
}
BENCHMARK(BM_TrackgenOvalLengthExponent)->Iterations(1)->Unit(benchmark::kMillisecond);

// trackgen's large oval (--length 35500, the engine's benchmark track) built as a
// track load builds it, with the build's CPU time and the process's peak memory;
// then the wheels' grid of the sample oval's test over its whole racing surface
// (under the sanitizers the large oval is too slow for a test).
void BM_LargeOvalWheelGrid(benchmark::State& state) {
  const int length = SmokeOr(400, 35500);
  TrackgenOval large("--length " + std::to_string(length));
  if (!large.ok) {
    state.SkipWithError("trackgen's large oval could not be written or loaded");
    return;
  }
  const int64_t polygons = GroundPolygons();
  oval::Oval o;
  o.prm.length = length;
  HeightTree tree;
  double build = 0;
  oval::SurfaceGrid grid;
  for (auto _ : state) {
    const double c0 = CpuSeconds();
    BuildFromScene(tree);
    build = CpuSeconds() - c0;
    grid = oval::WheelsOverTheSurface(o, tree);
  }
  rusage use{};
  getrusage(RUSAGE_SELF, &use);
  std::printf("large oval: %lld ground polygons, %zu cells, built in %.2f s of CPU, peak memory %.0f MiB; %lld wheel"
              " queries, %lld misses",
              static_cast<long long>(polygons), tree.cells.size(), build, static_cast<double>(use.ru_maxrss) / 1024.0,
              static_cast<long long>(grid.queries), static_cast<long long>(grid.misses));
  if (grid.misses > 0) std::printf(" (the first at lap distance %.2f m, %.2f m right)", grid.firstDistance, grid.firstLateral);
  std::printf("\n");
  state.counters["cells"] = static_cast<double>(tree.cells.size());
  state.counters["build_cpu_s"] = build;
  state.counters["misses"] = static_cast<double>(grid.misses);
}
BENCHMARK(BM_LargeOvalWheelGrid)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
