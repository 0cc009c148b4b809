// The player's high-detail car: one force pass's four tyre contacts of the sample car on
// grid place 0 of the generated oval's height tree, with "Tire Sampling" 0 (three ground
// samples a tyre) and 1 (five), beside the same 12 (20) bare ground queries at the same
// points with the same warm cell hints. Prints each pass's time over its bare queries.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "ai/ai_db.h"
#include "bench/bench_tree.h"
#include "bench/rate_reporter.h"
#include "engine/vidman.h"
#include "engine/engine.h"
#include "engine/scene.h"
#include "presentation/specialfx.h"
#include "race/dynman.h"
#include "race/htree.h"
#include "shell/config.h"
#include "shell/game.h"
#include "shell/plrfile.h"
#include "shell/vehicle_list.h"
#include "vehicle/hdvehicle.h"
#include "vehicle/tire_manager.h"

namespace {

std::string gRoot;
bool gReady = false;

bool Fail(const char* what) {
  std::fprintf(stderr, "hd_tyre_contact: %s failed\n", what);
  return false;
}

// The oval and its height tree, the sample car built as the player's car and set down
// on grid place 0 with its lowest tyre 1 cm into the ground.
bool CarOnTheOval() {
  if (gReady) return true;
  gRoot = bench_tree::Make("hdtyre", "", true);
  if (gRoot.empty()) return Fail("the generated tree");
  const std::string copy = "cp -Rn '" SW_SOURCE_DIR "/data/sample/Season04/Vehicles/.' '" + gRoot + "/Season04/Vehicles/'";
  if (std::system(copy.c_str()) != 0 || chdir(gRoot.c_str()) != 0) return Fail("the sample cars");
  if (!gPlayerFile.IsRegistered()) gPlayerFile.RegisterSettings();
  gConfig.SetSeasonDir("Season04\\");
  gConfig.SetTracksDir("Tracks\\");
  gConfig.SetVehiclesDir("Vehicles\\");
  gConfig.SetLogDir("LOG");
  gGame.sessionType = 0;
  VornEngine::AddSearchPath("SEASON04\\TRACKS\\OVAL\\");
  VornScene* scene = nullptr;
  if (VornEngine::LoadScene(&scene, "OVAL.SCN", VornScene::kNoDevice) != 0 || !scene) return Fail("the oval scene");
  gVidMan.trackScene = scene;
  if (!gAIDatabase.LoadFile("Season04/Tracks/Oval/Oval.AIW")) return Fail("the waypoints");
  gAIDatabase.Restart();
  gSpecialFX.Init();
  if (gHeightTree.cells.empty()) return Fail("the height tree");
  if (!gTireManager.LoadBrands()) return Fail("no tyre brands");
  if (gVehicleList.Scan() < 1) return Fail("no vehicles");
  gPlayerFile.halfRate.value = 1;
  gDynMan.ResetAllSlots();
  VehicleSlot& s = gDynMan.slots[0];
  if (!s.AssignVehicle(0)) return Fail("AssignVehicle");
  std::snprintf(s.setupPath, sizeof s.setupPath, "%s", "SEASON04\\VEHICLES\\STELLWYN\\ai.svm");
  HDVehicle& h = gHDVehicle;
  h.Build(0);
  if (!h.Built()) return Fail("Build");
  float spot[3], ori[3];
  if (!gAIDatabase.GridSpot(0, spot, ori)) return Fail("grid place 0");
  const double at[3] = {spot[0], spot[1], spot[2]}, angles[3] = {ori[0], ori[1], ori[2]};
  h.SetPose(at, angles);
  double gap = 1e9;
  for (const HDCorner& c : h.corners) {
    HatQuery q;
    q.x = c.wheel->position.x, q.y = c.wheel->position.y + 1.0, q.z = c.wheel->position.z;
    q.maxRise = 2.0, q.best = static_cast<double>(1e37f);
    if (!gHeightTree.QueryGroundHeight(q)) return Fail("the ground under a wheel");
    gap = std::min(gap, c.wheel->position.y - c.radius - q.height);
  }
  // 1 cm into the ground: every tyre carries a load, so each contact runs whole.
  const double down[3] = {0, -gap - 0.01, 0};
  h.Translate(down);
  for (HDCorner& c : h.corners) {
    c.UpdateGroundContact(0.0);
    if (!(c.tireLoad > 0)) return Fail("a loaded tyre on the grid");
  }
  gReady = true;
  return true;
}

// The points a contact samples: the patch's four corners and the wheel centre, as the
// contact places them (at the wheel's unloaded radius; the spin is 0).
struct Samples {
  Vec3 point[4][5];
  const HatCell* hint[4] = {};
};

Samples SamplePoints(int32_t tries) {
  Samples s;
  HDVehicle& h = gHDVehicle;
  for (int32_t i = 0; i < 4; ++i) {
    HDCorner& c = h.corners[i];
    c.UpdateGroundContact(0.0);
    // The contact's frame: the axle, forward level across it, up from the two.
    const Mat3& m = c.wheel->orientation;
    Vec3 A = {m.m[0], m.m[3], m.m[6]};
    const Vec3 F = (1.0 / std::hypot(A.z, A.x)) * Vec3{A.z, 0.0, -A.x};
    Vec3 U = Cross(F, A);
    if (U.y < 0) U = -U;
    if (A.y < 0) A = -A;
    const Vec3 bottom = c.wheel->position - c.radius * U, wa = c.halfWidth * A, lf = c.halfLength * F;
    const Vec3 p[5] = {bottom - wa - lf, bottom - wa + lf, bottom + wa - lf, bottom + wa + lf, c.wheel->position};
    for (int32_t k = 0; k < tries; ++k) s.point[i][k] = p[k];
    s.hint[i] = c.groundQuery.cell;
  }
  return s;
}

void BM_Contacts(benchmark::State& state) {
  if (!CarOnTheOval()) {
    state.SkipWithError("the car on the oval could not be made");
    return;
  }
  gPlayerFile.tireSampling.value = static_cast<int32_t>(state.range(0));
  HDVehicle& h = gHDVehicle;
  double t = 0;
  for (auto _ : state) {
    t += 1.0 / 320;
    for (HDCorner& c : h.corners) c.UpdateGroundContact(t);
    benchmark::DoNotOptimize(h.corners[0].tireLoad);
  }
  state.counters["items_per_second"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                                          benchmark::Counter::kIsRate);
}

void BM_BareQueries(benchmark::State& state) {
  if (!CarOnTheOval()) {
    state.SkipWithError("the car on the oval could not be made");
    return;
  }
  const int32_t tries = state.range(0) == 1 ? 5 : 3;
  gPlayerFile.tireSampling.value = static_cast<int32_t>(state.range(0));
  const Samples s = SamplePoints(tries);
  for (auto _ : state) {
    double sum = 0;
    for (int32_t i = 0; i < 4; ++i) {
      const HatCell* hint = s.hint[i];
      for (int32_t k = 0; k < tries; ++k) {
        HatQuery q;
        q.x = s.point[i][k].x, q.y = s.point[i][k].y + 0.2, q.z = s.point[i][k].z;
        q.maxRise = 0.3, q.best = static_cast<double>(1e37f), q.cell = hint;
        if (const HatCell* cell = gHeightTree.QueryGroundHeight(q)) hint = cell, sum += q.height;
      }
    }
    benchmark::DoNotOptimize(sum);
  }
  state.counters["items_per_second"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                                          benchmark::Counter::kIsRate);
}

BENCHMARK(BM_Contacts)->Arg(0)->Arg(1);
BENCHMARK(BM_BareQueries)->Arg(0)->Arg(1);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RateReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  for (int sampling : {0, 1}) {
    const std::string n = std::to_string(sampling);
    const double pass = reporter.rates["BM_Contacts/" + n], bare = reporter.rates["BM_BareQueries/" + n];
    if (pass > 0 && bare > 0)
      std::printf("Tire Sampling %d: four contacts take %.2f x their %d bare ground queries\n", sampling, bare / pass,
                  sampling == 1 ? 20 : 12);
  }
  benchmark::Shutdown();
  if (gVidMan.trackScene) VornEngine::FreeScene(gVidMan.trackScene);
  gVidMan.trackScene = nullptr;
  if (!gRoot.empty() && std::system(("rm -rf '" + gRoot + "'").c_str()) != 0) std::perror(gRoot.c_str());
  return 0;
}
