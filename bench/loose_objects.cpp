// 200 loose objects in motion - a pile-up's 50 wheels, 50 wings and 50 panels and
// 50 knocked cones - thrown across the track at both walls, stepped by the
// collision world at 40 ticks per simulated second. Once on the generated sample
// oval, once on the large oval of the engine's benchmark track (--length 35500, its
// height tree built as a track load builds it; both segmented). Prints each as a
// share of one core (goal: at most 10 % on the large oval), their ratio (goal: at
// most 2, the search grid keeping the cost apart from the track's size), and the
// allocations made after the first tick (goal: none).
#include <benchmark/benchmark.h>
#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "ai/ai_db.h"
#include "bench/bench_tree.h"
#include "bench/smoke.h"
#include "engine/engine.h"
#include "engine/instance.h"
#include "engine/mts_writer.h"
#include "engine/scene.h"
#include "engine/vidman.h"
#include "presentation/specialfx.h"
#include "race/collision_world.h"
#include "race/htree.h"
#include "race/loose_object.h"
#include "race/searchgrid.h"
#include "shell/config.h"
#include "shell/plrfile.h"

namespace {
std::atomic<bool> gCounting{false};
std::atomic<uint64_t> gAllocations{0};
}  // namespace

// A place to stop a debugger at an allocation inside the measured ticks.
extern "C" __attribute__((noinline)) void LooseBenchCountedAllocation() { gAllocations.fetch_add(1, std::memory_order_relaxed); }

void* operator new(size_t size) {
  if (gCounting.load(std::memory_order_relaxed)) LooseBenchCountedAllocation();
  if (void* p = std::malloc(size ? size : 1)) return p;
  std::abort();
}
// The replacement new takes its memory from malloc, so free is its match.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif
void operator delete(void* p) noexcept { std::free(p); }
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
void operator delete(void* p, size_t) noexcept { ::operator delete(p); }

namespace {

constexpr int kPerKind = 50;
constexpr int kTicks = 40 * 4;  // 4 simulated seconds per throw
const int kThrows = SmokeOr(1, 5);

MtsMeshDesc Box(float sx, float sy, float sz) {
  MtsMeshDesc m;
  MtsMaterialDesc mat;
  mat.name = "DEBRIS";
  m.materials.push_back(mat);
  MtsSurfaceDesc s;
  for (int k = 0; k < 8; ++k) {
    MtsVertex v;
    v.pos[0] = (k & 1 ? 0.5f : -0.5f) * sx;
    v.pos[1] = (k & 2 ? 0.5f : -0.5f) * sy;
    v.pos[2] = (k & 4 ? 0.5f : -0.5f) * sz;
    s.vertices.push_back(v);
  }
  s.indices = {0, 2, 1, 1, 2, 3, 4, 5, 6, 5, 7, 6, 0, 1, 4, 1, 5, 4, 2, 6, 3, 3, 6, 7, 0, 4, 2, 2, 4, 6, 1, 3, 5, 3, 7, 5};
  m.surfaces.push_back(s);
  m.AddAllTriangles();
  return m;
}

struct Oval {
  std::string root;
  VornScene* scene = nullptr;
  std::vector<CollisionBody*> thrown;
};

// The oval's scene, height tree and waypoints with 50 boxes of each debris kind
// added to the scene, then the grid and the world built over them.
bool Open(Oval& o, const char* size, std::string& error) {
  o.root = bench_tree::Make("loose", size, false);
  if (o.root.empty() || chdir(o.root.c_str()) != 0) return (error = "trackgen failed", false);
  if (!gPlayerFile.IsRegistered()) gPlayerFile.RegisterSettings();
  gConfig.SetSeasonDir("Season04\\");
  gConfig.SetTracksDir("Tracks\\");
  gConfig.SetLogDir("LOG");
  VornEngine::AddSearchPath("SEASON04\\TRACKS\\OVAL\\");
  if (VornEngine::LoadScene(&o.scene, "OVAL.SCN", VornScene::kNoDevice) != 0 || !o.scene)
    return (error = "the oval scene does not load", false);
  gVidMan.trackScene = o.scene;
  if (!gAIDatabase.LoadFile("Season04/Tracks/Oval/Oval.AIW")) return (error = "no waypoints", false);
  gAIDatabase.Restart();
  gSpecialFX.Init();
  if (gHeightTree.cells.empty()) return (error = "no height tree", false);
  const struct {
    const char* prefix;
    float size[3];
  } kinds[] = {{"CONE", {0.3f, 0.6f, 0.3f}},
               {"WHEEL", {0.3f, 0.66f, 0.66f}},
               {"WING", {1.6f, 0.1f, 0.4f}},
               {"PART", {1.0f, 0.05f, 0.8f}}};
  for (const auto& k : kinds) {
    std::vector<uint8_t> bytes;
    std::string why;
    if (!BuildMts(Box(k.size[0], k.size[1], k.size[2]), bytes, &why)) return (error = why, false);
    const std::string file = std::string(k.prefix) + ".MTS";
    FILE* f = std::fopen(file.c_str(), "wb");
    if (!f || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) return (error = "cannot write " + file, false);
    std::fclose(f);
    for (int i = 0; i < kPerKind; ++i) {
      auto* in = new VornInstance();
      o.scene->AppendLoose(in);
      const std::string name = std::string(k.prefix) + std::to_string(i);
      if (in->Load(name.c_str(), file.c_str()) != 0) return (error = "cannot load " + file, false);
      in->flags |= VornInstance::kMovable;
      in->SetPosition(0.0f, -50.0f - static_cast<float>(i), 0.0f);
    }
  }
  gSearchGrid.Clear();
  gSearchGrid.Build();
  gCollisionWorld.Build();
  for (CollisionBodyKind kind : {CollisionBodyKind::Cone, CollisionBodyKind::Wheel, CollisionBodyKind::Wing,
                                 CollisionBodyKind::Part}) {
    const int32_t first = gCollisionWorld.Count(kind) - kPerKind;
    for (int i = 0; i < kPerKind; ++i) o.thrown.push_back(gCollisionWorld.Body(kind, first + i));
  }
  return true;
}

void Close(Oval& o) {
  gSearchGrid.Clear();
  gCollisionWorld.Clear();
  gSpecialFX.Post();
  gVidMan.trackScene = nullptr;
  if (o.scene) VornEngine::FreeScene(o.scene);
  o.scene = nullptr;
  if (chdir("/tmp") != 0) std::perror("/tmp");
  if (!o.root.empty() && std::system(("rm -rf '" + o.root + "'").c_str()) != 0) std::perror(o.root.c_str());
}

// Every object thrown from the racing line on a spread of waypoints, half towards
// each wall, a metre up; wall seconds for kTicks collision ticks.
double Throw(Oval& o, int round, uint64_t* allocations) {
  const int32_t count = gAIDatabase.Count();
  const float t0 = 100.0f * static_cast<float>(round);
  for (size_t i = 0; i < o.thrown.size(); ++i) {
    const Waypoint& w = gAIDatabase.waypoints[static_cast<size_t>(static_cast<int32_t>(i * 37) % (count > 0 ? count : 1))];
    const float side = i % 2 ? 1.0f : -1.0f;
    const float speed = 15.0f + static_cast<float>(i % 7) * 3.0f;
    ObjectPoseRecord pose;
    pose.time = t0;
    for (int c = 0; c < 3; ++c) {
      pose.position[c] = w.pos[c];
      pose.velocity[c] = side * speed * w.perp[c] + 0.5f * speed * w.lineDir[c];
      pose.angularVelocity[c] = static_cast<float>((i + static_cast<size_t>(c)) % 5) - 2.0f;
    }
    pose.position[1] += 1.0f;
    pose.velocity[1] += 3.0f;
    o.thrown[i]->SetPoseAndWake(pose);
  }
  gCollisionWorld.Step(t0 + 0.025f);
  gAllocations = 0;
  gCounting = true;
  const auto start = std::chrono::steady_clock::now();
  for (int k = 2; k <= kTicks; ++k) gCollisionWorld.Step(t0 + 0.025f * static_cast<float>(k));
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  gCounting = false;
  *allocations += gAllocations;
  return wall * kTicks / (kTicks - 1);
}

// Share of one core: wall seconds per simulated second over kThrows throws.
double Measure(const char* size, const char* what, uint64_t* allocations, std::string& error) {
  Oval o;
  if (!Open(o, size, error)) {
    Close(o);
    return 0.0;
  }
  double wall = 0.0;
  for (int r = 1; r <= kThrows; ++r) wall += Throw(o, r, allocations);
  std::printf("%s: %d objects, %d fixed targets, %d still moving at the end\n", what, static_cast<int>(o.thrown.size()),
              gCollisionWorld.FixedCount(), gCollisionWorld.ActiveCount());
  Close(o);
  return wall / (kThrows * kTicks * 0.025);
}

void BM_LooseObjectsOnTwoOvals(benchmark::State& state) {
  double sample = 0.0, large = 0.0;
  uint64_t allocSample = 0, allocLarge = 0;
  std::string error;
  for (auto _ : state) {
    sample = Measure("", "sample oval", &allocSample, error);
    if (error.empty()) large = Measure(SmokeOr("--length 400", "--length 35500"), "large oval", &allocLarge, error);
  }
  if (!error.empty()) {
    state.SkipWithError(error.c_str());
    return;
  }
  state.counters["sample_share"] = sample;
  state.counters["large_share"] = large;
  state.counters["ratio"] = sample > 0.0 ? large / sample : 0.0;
  std::printf("sample oval: %.4f of one core; large oval: %.4f (goal <= 0.10); ratio %.3f (goal <= 2); "
              "allocations after the first tick: %llu and %llu (goal 0)\n",
              sample, large, sample > 0.0 ? large / sample : 0.0, static_cast<unsigned long long>(allocSample),
              static_cast<unsigned long long>(allocLarge));
}
BENCHMARK(BM_LooseObjectsOnTwoOvals)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
