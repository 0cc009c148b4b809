// Relighting a surface must stay a small multiple of copying its device
// vertices: a 65,535-vertex surface lit per vertex with eight local lights, per
// face and flat, each printed beside a memcpy of the same device vertices
// measured in the same run.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/smoke.h"
#include "bench/wall_clock.h"
#include "engine/engine.h"
#include "engine/instance.h"
#include "engine/light.h"
#include "engine/mesh.h"
#include "engine/mts_writer.h"
#include "engine/scene.h"
#include "engine/view.h"
#include "platform/clock.h"

namespace {

// Builds a gently waved grid mesh, loads it through the engine as a real mesh file, and times how
// long one surface takes to relight. Grid describes the geometry, Rig writes it to a temporary
// folder and sets up the engine, lights and view around it, and Relight alternates a forced
// relight with a plain copy of equal size. The three registered cases differ only in the surface
// flags they pass down. Rig changes process-wide state (the clock, the engine and the working
// directory), so only one may exist at a time.
const int kSide = SmokeOr(32, 256);  // 256 x 256 - 1 = 65,535 vertices

MtsMeshDesc Grid(uint32_t surface_flags) {
  MtsMeshDesc m;
  MtsMaterialDesc mat;
  mat.name = "GRID";
  for (int k = 0; k < 3; ++k) mat.diffuse[k] = mat.ambient[k] = 0.6f;
  m.materials.push_back(mat);
  MtsSurfaceDesc s;
  s.flags = surface_flags;
  // The last corner is left out, so the vertex count as well as every index fits in 16 bits.
  for (int i = 0; i < kSide * kSide - 1; ++i) {
    MtsVertex v;
    const int x = i % kSide, z = i / kSide;
    v.pos[0] = static_cast<float>(x);
    v.pos[1] = 0.2f * std::sin(0.1f * static_cast<float>(x + z));
    v.pos[2] = static_cast<float>(z);
    // The slope of the height is 0.02 * cos(0.1 * (x + z)) along both x and z, so the normal is
    // (-slope, 1, -slope) before scaling. At the origin nx is -0.02 and len about 1.0004.
    const float nx = -0.02f * std::cos(0.1f * static_cast<float>(x + z)), len = std::sqrt(1 + 2 * nx * nx);
    v.normal[0] = nx / len;
    v.normal[1] = 1 / len;
    v.normal[2] = nx / len;
    s.vertices.push_back(v);
  }
  for (int z = 0; z + 1 < kSide; ++z)
    for (int x = 0; x + 1 < kSide; ++x) {
      const int a = z * kSide + x, b = a + 1, c = a + kSide, d = c + 1;
      // d is the cell's largest index, and only in the last cell does it name the omitted corner.
      // That cell is dropped whole, leaving 65,024 cells or 130,048 triangles at full size.
      if (d >= kSide * kSide - 1) continue;
      // With a side of 256 the first cell gives the triangles 0, 256, 1 and 1, 256, 257.
      for (int k : {a, c, b, b, c, d}) s.indices.push_back(static_cast<uint16_t>(k));
    }
  m.surfaces.push_back(s);
  return m;
}

using bench_clock::Seconds;

// One engine on the headless display, a scene with a sun and eight omni lights
// over the grid, and one instance of the grid in the asked lighting mode.
class Rig {
 public:
  explicit Rig(uint32_t surface_flags) {
    char dir[] = "/tmp/stellwyn-bench-lighting-XXXXXX";
    if (!mkdtemp(dir)) std::abort();
    dir_ = dir;
    home_ = getcwd(nullptr, 0);
    if (!home_ || chdir(dir_.c_str()) != 0) std::abort();
    plat::SetClock(&clock_);
    // The benchmark library may call a case several times, each with a new Rig, so every one
    // starts from a reset engine.
    VornEngine::ResetForTest();
    if (VornEngine::Create(&engine_, nullptr, 0, 0, 0) != 0 || VornEngine::SetDisplayMode(0, 640, 480, 8, 0x1, 0) != 0)
      std::abort();
    VornEngine::LinkScene(&scene_);
    VornLight* l = nullptr;
    if (scene_.CreateLight(&l, "SUN", VornLight::kDirectional) != 0) std::abort();
    l->SetDirection(0.3f, -0.9f, 0.2f);
    for (int k = 0; k < 8; ++k) {
      if (scene_.CreateLight(&l, ("OMNI" + std::to_string(k)).c_str(), VornLight::kStaticOmni) != 0) std::abort();
      l->SetPosition(32.0f * static_cast<float>(k), 5.0f, 128.0f);
      // Well beyond the roughly 285 units between a light and the farthest grid vertex.
      l->SetRange(1000.0f);
      l->SetColour(2, 200, 180, 160);
    }
    std::vector<uint8_t> bytes;
    if (!BuildMts(Grid(surface_flags), bytes, nullptr)) std::abort();
    FILE* f = std::fopen("grid.mts", "wb");
    if (!f || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size() || std::fclose(f) != 0) std::abort();
    instance_ = new VornInstance();
    scene_.AppendLoose(instance_);
    if (instance_->Load("GRID", "grid.mts") != 0) std::abort();
    mesh_ = instance_->meshes;
    if (mesh_->Prepare(0) != 0 || mesh_->BuildDeviceBuffers() != 0) std::abort();
    // Lights and half vector are worked out once here, outside the timing, so Relight measures
    // Process alone.
    mesh_->ChooseLights(&scene_, instance_, instance_->world);
    view_.SetPosition(-128, -40, 60);
    mesh_->ComputeHalfVector(&view_);
  }
  ~Rig() {
    // Unlinked before the delete, so the scene is not left holding a freed instance. The scene and
    // clock are members and outlive this body, while the engine and the platform clock let go of
    // them.
    scene_.UnlinkLoose(instance_);
    delete instance_;
    VornEngine::ResetForTest();
    plat::SetClock(nullptr);
    // Leaves the temporary folder before removing it; rmdir also needs it empty, hence the file
    // goes first.
    if (chdir(home_) != 0) std::abort();
    std::free(home_);
    std::remove((dir_ + "/grid.mts").c_str());
    rmdir(dir_.c_str());
  }
  VornSurface& Surface() { return mesh_->surfaces[0]; }
  const VornView& View() const { return view_; }
  int ChosenLights() const { return mesh_->chosen_light_count; }

 private:
  std::string dir_;
  char* home_ = nullptr;
  plat::ManualClock clock_{1000};
  VornEngine* engine_ = nullptr;
  VornScene scene_;
  VornInstance* instance_ = nullptr;
  VornMesh* mesh_ = nullptr;
  VornView view_;
};

void Relight(benchmark::State& state, uint32_t surface_flags) {
  Rig rig(surface_flags);
  VornSurface& s = rig.Surface();
  const size_t bytes = static_cast<size_t>(s.vertex_count) * 64;
  // Filling both buffers touches their memory before the timing starts. At full size each is
  // 65,535 * 64 = 4,194,240 bytes.
  std::vector<uint8_t> from(bytes, 1), to(bytes);
  double light = 0, copy = 0;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    // Raised again before every call, so no iteration depends on an earlier one having left it
    // set.
    s.device_flags |= VornSurface::kReprocess;
    s.Process(&rig.View(), 1);
    light += Seconds(t0);
    t0 = std::chrono::steady_clock::now();
    std::memcpy(to.data(), from.data(), bytes);
    // Keeps the compiler from dropping a copy whose result is never read.
    benchmark::DoNotOptimize(to.data());
    benchmark::ClobberMemory();
    copy += Seconds(t0);
  }
  const double runs = static_cast<double>(state.iterations());
  state.counters["vertices"] = s.vertex_count;
  state.counters["lights"] = rig.ChosenLights();
  state.counters["light_ms"] = light / runs * 1e3;
  state.counters["memcpy_ms"] = copy / runs * 1e3;
  // A ratio of totals, as the iteration count cancels out: 90 ms against 6 ms gives 15. It is 0
  // when the copies took no measurable time.
  state.counters["vs_memcpy"] = copy > 0 ? light / copy : 0;
}

void PerVertex(benchmark::State& state) { Relight(state, VornSurface::kPerVertex | VornSurface::kChosenLights); }
void PerFace(benchmark::State& state) { Relight(state, VornSurface::kPerFace | VornSurface::kChosenLights); }
// Passes no kChosenLights, yet the lights counter still shows the mesh's chosen count, since Rig
// chooses lights whatever the flags.
void Flat(benchmark::State& state) { Relight(state, 0); }

BENCHMARK(PerVertex)->Unit(benchmark::kMillisecond)->MinTime(SmokeOr(0.01, 0.5));
BENCHMARK(PerFace)->Unit(benchmark::kMillisecond)->MinTime(SmokeOr(0.01, 0.5));
BENCHMARK(Flat)->Unit(benchmark::kMillisecond)->MinTime(SmokeOr(0.01, 0.5));

}  // namespace
