// Loading a scene must cost the same per instance whatever its size: scenes of
// 2k, 8k and 32k instances (in groups, loose, some with children) load from an
// archive, and each run prints seconds per 1,000 instances beside the time to
// read the same archive's bytes (the baseline, measured in the same run).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/wall_clock.h"
#include "engine/engine.h"
#include "engine/mas.h"
#include "engine/mas_writer.h"
#include "engine/mts_writer.h"
#include "engine/scene.h"

namespace {

std::vector<uint8_t> BoxMesh() {
  MtsMeshDesc m;
  MtsMaterialDesc mat;
  mat.name = "CONCRETE";
  m.materials.push_back(mat);
  MtsSurfaceDesc s;
  auto v = [](float x, float y, float z) {
    MtsVertex out;
    out.pos[0] = x;
    out.pos[1] = y;
    out.pos[2] = z;
    return out;
  };
  s.vertices = {v(0, 0, 0), v(1, 0, 0), v(0, 0, 1), v(0, 2, 0)};
  s.indices = {0, 2, 1, 0, 1, 3};
  m.surfaces.push_back(s);
  m.AddAllTriangles();
  std::vector<uint8_t> bytes;
  BuildMts(m, bytes, nullptr);
  return bytes;
}

// Every eighth instance carries a child; groups of 64 take every other block
// of instances by name, the rest stay loose.
std::string SceneText(int instances) {
  std::string text;
  int made = 0;
  for (int k = 0; made < instances; ++k) {
    text += "INSTANCE=I" + std::to_string(k) + "\n{\nMESHFILE=BOX.MTS\nPOS=(" + std::to_string(k % 200) + ",0," +
            std::to_string(k / 200) + ")\n";
    ++made;
    if (k % 8 == 0 && made < instances) {
      text += "INSTANCE=C" + std::to_string(k) + "\n{\nMESHFILE=BOX.MTS\n}\n";
      ++made;
    }
    text += "}\n";
  }
  const int top = made;  // enough names for the groups below
  for (int g = 0; g * 128 < top; ++g) {
    text += "GROUP=G" + std::to_string(g) + "\n{\n";
    for (int k = g * 128; k < g * 128 + 64; ++k) text += "INSTANCE=I" + std::to_string(k) + "\n";
    text += "}\n";
  }
  return text;
}

class Tree {
 public:
  explicit Tree(int instances) {
    char dir[] = "/tmp/stellwyn-bench-scene-XXXXXX";
    if (!mkdtemp(dir)) std::abort();
    dir_ = dir;
    std::vector<uint8_t> archive;
    const std::string body = SceneText(instances);
    BuildMasArchive({{"BOX.MTS", BoxMesh(), false}, {"BODY.SCN", std::vector<uint8_t>(body.begin(), body.end()), true}},
                    0, archive, nullptr);
    Write("TRACK.MAS", std::string(archive.begin(), archive.end()));
    Write("TRACK.SCN", "MASFILE=TRACK.MAS\nINCLUDEFILE=BODY.SCN\n");
  }
  ~Tree() {
    std::remove(Path("TRACK.MAS").c_str());
    std::remove(Path("TRACK.SCN").c_str());
    rmdir(dir_.c_str());
  }
  std::string Path(const std::string& name) const { return dir_ + "/" + name; }

 private:
  void Write(const std::string& name, const std::string& bytes) {
    FILE* f = std::fopen(Path(name).c_str(), "wb");
    if (!f) std::abort();
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
  }
  std::string dir_;
};

using bench_clock::Seconds;

void LoadScene(benchmark::State& state) {
  const int instances = static_cast<int>(state.range(0));
  Tree tree(instances);
  char* home = getcwd(nullptr, 0);
  if (!home || chdir(tree.Path("").c_str()) != 0) std::abort();
  double load = 0, read = 0;
  int loaded = 0;
  for (auto _ : state) {
    VornEngine::ResetForTest();
    auto t0 = std::chrono::steady_clock::now();
    VornScene* scene = nullptr;
    if (VornEngine::LoadScene(&scene, "TRACK.SCN", VornScene::kNoDevice) != 0) {
      state.SkipWithError(VornEngine::LastErrorText());
      break;
    }
    load += Seconds(t0);
    loaded = scene->GetInstanceCount();
    state.PauseTiming();
    VornEngine::FreeScene(scene);
    // Baseline: the archive's bytes, every entry read and unpacked.
    t0 = std::chrono::steady_clock::now();
    VornMasFile archive;
    std::vector<uint8_t> bytes;
    if (archive.Open("TRACK.MAS") != 0) std::abort();
    for (int i = 0; i < archive.Count(); ++i) archive.ReadEntry(archive.Entry(i).name, bytes);
    benchmark::DoNotOptimize(bytes.data());
    read += Seconds(t0);
    state.ResumeTiming();
  }
  VornEngine::ResetForTest();
  if (chdir(home) != 0) std::abort();
  std::free(home);
  const double runs = static_cast<double>(state.iterations());
  state.counters["top_level"] = loaded;  // instances outside any parent
  state.counters["s_per_1k"] = load / runs / (instances / 1000.0);
  state.counters["archive_read_s"] = read / runs;
  state.counters["load_vs_read"] = read > 0 ? load / read : 0;
}

BENCHMARK(LoadScene)->Arg(2000)->Arg(8000)->Arg(32000)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
