// What one receiver refresh of a car-sized caster costs on trackgen's track of
// about 100,000 triangles (35.5 km), with the default segments and with
// --segment-quads 0 (one instance each for the road, the pit road and the
// walls): each run prints its seconds per refresh beside a memcpy of the 1,149
// vertices of 16 bytes a full refresh writes (the baseline, measured in the
// same run), and the share of a second 20 refreshes a car take.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/bench_tree.h"
#include "bench/smoke.h"
#include "bench/wall_clock.h"
#include "engine/engine.h"
#include "engine/instance.h"
#include "engine/mesh.h"
#include "engine/mts_writer.h"
#include "engine/scene.h"
#include "engine/shadow.h"
#include "platform/clock.h"

namespace {

using bench_clock::Seconds;

// A car-sized box (2.0 x 1.2 x 4.6 m) about its centre.
MtsMeshDesc CarBox() {
  MtsMeshDesc m;
  MtsMaterialDesc mat;
  mat.name = "BENCHCAR";
  m.materials.push_back(mat);
  MtsSurfaceDesc s;
  for (int k = 0; k < 8; ++k) {
    MtsVertex v;
    v.pos[0] = (k & 1) ? 1.0f : -1.0f;
    v.pos[1] = (k & 2) ? 0.6f : -0.6f;
    v.pos[2] = (k & 4) ? 2.3f : -2.3f;
    s.vertices.push_back(v);
  }
  s.indices = {0, 2, 1, 1, 2, 3, 4, 5, 6, 5, 7, 6, 0, 1, 4, 1, 5, 4, 2, 6, 3, 3, 6, 7, 0, 4, 2, 2, 4, 6, 1, 3, 5, 3, 7, 5};
  m.surfaces.push_back(s);
  return m;
}

void Refresh(benchmark::State& state) {
  const std::string args = std::string(SmokeOr("", "--length 35500")) + (state.range(0) ? "" : " --segment-quads 0");
  const std::string root = bench_tree::Make("shadow", args, false);
  if (root.empty()) {
    state.SkipWithError("trackgen failed");
    return;
  }
  char* home = getcwd(nullptr, 0);
  if (!home || chdir((root + "/Season04/Tracks/Oval").c_str()) != 0) std::abort();
  std::vector<uint8_t> bytes;
  std::string error;
  if (!BuildMts(CarBox(), bytes, &error)) std::abort();
  if (FILE* f = std::fopen("BENCHCAR.MTS", "wb")) {
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
  }
  VornEngine* engine = nullptr;
  VornScene* scene = nullptr;
  if (VornEngine::Create(&engine, nullptr, 0, 0, 0) != 0 || VornEngine::SetDisplayMode(0, 800, 600, 8, 0x1, 0) != 0 ||
      VornEngine::LoadScene(&scene, "OVAL.SCN", 0) != 0 || scene->shadow_receivers.empty()) {
    state.SkipWithError(VornEngine::LastErrorText());
    return;
  }
  // The caster half a metre above the first receiving triangle of the road.
  VornVec3 spot;
  for (VornInstance* i : scene->shadow_receivers)
    if (i->meshes && !i->meshes->triangles.empty()) {
      spot = i->meshes->triangles[0].centre;
      break;
    }
  VornInstance* car = nullptr;
  if (scene->CreateInstance(&car, "BENCHCAR", "BENCHCAR.MTS", VornInstance::kMovable) != 0 || !car) std::abort();
  scene->AddInstance(car);
  car->meshes->Prepare(scene->flags);  // its radius
  car->SetPosition(spot.x, spot.y + 1.1f, spot.z);
  car->CreateShadow(car->meshes, nullptr);
  scene->SetupShadowCasters();
  VornShadowObject* o = car->shadow;
  if (!o) std::abort();
  o->mesh->flags |= VornMesh::kInside;
  o->RenderTexture(false);  // places the shadow view
  o->period = 0.0f;         // every call refreshes
  std::vector<uint8_t> from(static_cast<size_t>(1149) * 16, 0x5A), to(from.size());

  double refresh = 0, copy = 0;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    o->UpdateReceivers();
    refresh += Seconds(t0);
    state.PauseTiming();
    t0 = std::chrono::steady_clock::now();
    for (int k = 0; k < 100; ++k) {
      std::memcpy(to.data(), from.data(), from.size());
      benchmark::DoNotOptimize(to.data());
      benchmark::ClobberMemory();
    }
    copy += Seconds(t0) / 100;
    state.ResumeTiming();
  }
  const double runs = static_cast<double>(state.iterations());
  state.counters["triangles"] = scene->triangle_count;
  state.counters["receivers"] = static_cast<double>(o->receivers.size());
  state.counters["refresh_s"] = refresh / runs;
  state.counters["memcpy_s"] = copy / runs;
  state.counters["refresh_vs_memcpy"] = copy > 0 ? refresh / copy : 0;
  state.counters["share_of_a_second_at_20Hz"] = 20 * refresh / runs;
  VornEngine::FreeScene(scene);
  VornEngine::ResetForTest();
  if (chdir(home) != 0) std::abort();
  std::free(home);
  std::system(("rm -rf '" + root + "'").c_str());
}

}  // namespace

// 1: trackgen's default segments; 0: one instance each for road, pit road, walls.
BENCHMARK(Refresh)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond)->Iterations(SmokeOr(1, 200));
