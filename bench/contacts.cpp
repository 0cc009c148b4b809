// The contacts of a full field: 43 computer-driven sample cars and the pace car, in
// mode 1, each with the body its graphics set-up built carrying the car's probes, in a
// three-wide pack posed along the lap at 50 m/s: a third against the inner wall, a
// third in the middle, a third against the outer wall. Their live flag is clear, so
// their model does not step; the benchmark poses them before each collision tick.
// Measured: the collision world's step and all 44 cars' contact resolution, 40
// times per simulated second, "AI to AI Collision Rate" 10. Prints the wall seconds
// per simulated second (the share of one core) on the generated oval (the
// baseline), on an oval of about 100,000 triangles (goal: at most 5 % of one core),
// their ratio, and the large oval with each wall one mesh, with its ratio to the
// segmented walls (goal: at most 2; the hit test's triangle tree). Each oval's
// contacts are hashed into a digest, so a change to the search shows whether it
// kept every result.
#include <benchmark/benchmark.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "ai/steward.h"
#include "bench/bench_tree.h"
#include "bench/smoke.h"
#include "common/rotation.h"
#include "race/searchgrid.h"
#include "race/vehicle_contacts.h"
#include "tools/ai_lap_probe/oval_run.h"

namespace {

constexpr int kCars = 43;
constexpr int32_t kPace = DynMan::kExtraSlot;
const int kTicks = SmokeOr(40, 40 * 20);  // 20 simulated seconds of collision ticks (1 in a smoke run)
constexpr float kTick = 1.0f / 40.0f;
constexpr float kSpeed = 50.0f;
constexpr float kRowGap = 7.0f;  // metres between rows

int32_t SlotOf(int n) { return n == kCars ? kPace : n; }

// The main path's waypoints in lap order.
std::vector<const Waypoint*> gMain;

void ListMainPath() {
  gMain.clear();
  for (const Waypoint& w : gAIDatabase.waypoints)
    if (w.branchId == 0) gMain.push_back(&w);
  std::sort(gMain.begin(), gMain.end(), [](const Waypoint* a, const Waypoint* b) { return a->lapDistance < b->lapDistance; });
}

// The main path's waypoint at lap distance d and the fraction to the next one.
const Waypoint* MainAt(double d, float* frac) {
  const float lap = gAIDatabase.lapLength;
  d = std::fmod(d, static_cast<double>(lap));
  if (d < 0.0) d += lap;
  auto it = std::upper_bound(gMain.begin(), gMain.end(), d, [](double v, const Waypoint* w) { return v < w->lapDistance; });
  if (it == gMain.begin()) return nullptr;
  const Waypoint* best = *(it - 1);
  if (!best->next) return best;
  float seg = best->next->lapDistance - best->lapDistance;
  if (seg <= 0.0f) seg += lap;
  *frac = seg > 0.0f ? static_cast<float>((d - best->lapDistance) / seg) : 0.0f;
  return best;
}

// Car c at lap distance d, `lateral` metres right of the centre line, its wheels on
// the road, moving along the lap at kSpeed; its waypoint found (the driver's work).
void Pose(VehicleDynamics& c, double d, float lateral, float rest_height) {
  float f = 0.0f;
  const Waypoint* w = MainAt(d, &f);
  if (!w || !w->next) return;
  const Waypoint* n = w->next;
  float p[3], dir[3], up[3];
  for (int i = 0; i < 3; ++i) {
    dir[i] = n->pos[i] - w->pos[i];
    up[i] = w->normal[i] + f * (n->normal[i] - w->normal[i]);
    p[i] = w->pos[i] + f * dir[i] + lateral * (w->perp[i] + f * (n->perp[i] - w->perp[i]));
  }
  float a[3];
  if (!DirectionToEuler(dir, up, a)) return;
  for (int i = 0; i < 3; ++i) c.angles[i] = a[i];
  EulerToMatrix(c.angles, c.orientation);
  const float* R = c.orientation;
  for (int i = 0; i < 3; ++i) c.position[i] = p[i] + rest_height * R[3 * i + 1];
  // Forward is the body's -z.
  for (int i = 0; i < 3; ++i) c.velocity[i] = -kSpeed * R[3 * i + 2], c.angularVelocity[i] = 0.0f;
  for (int i = 0; i < 3; ++i) c.localVelocity[i] = R[i] * c.velocity[0] + R[3 + i] * c.velocity[1] + R[6 + i] * c.velocity[2];
  c.NearestWaypoint();
  c.SyncGraphicsPose();
}

struct Result {
  double share = -1.0;    // wall seconds per simulated second
  double contacts = 0.0;  // contact records per tick, over the field
  uint64_t digest = 0;    // of every record and every car's motion after it: same contacts, same digest
};

// FNV-1a over the bytes of what a resolution left.
void Mix(uint64_t& h, const void* p, size_t n) {
  if (h == 0) h = 1469598103934665603ull;
  for (size_t i = 0; i < n; ++i) h = (h ^ static_cast<const unsigned char*>(p)[i]) * 1099511628211ull;
}
void MixResolution(uint64_t& h, const VehicleDynamics& car) {
  for (int32_t i = 0; i < contacts::PoolCount(); ++i) {
    const ContactRecord& c = contacts::PoolRecord(i);
    Mix(h, &c.probe, sizeof c.probe);
    Mix(h, &c.otherKind, sizeof c.otherKind);
    Mix(h, &c.impulse, sizeof c.impulse);
    Mix(h, &c.depth, sizeof c.depth);
    Mix(h, &c.hitPoint, sizeof c.hitPoint);
    Mix(h, &c.point, sizeof c.point);
    Mix(h, &c.normal, sizeof c.normal);
    Mix(h, &c.impulseDir, sizeof c.impulseDir);
  }
  Mix(h, car.position, sizeof car.position);
  Mix(h, car.velocity, sizeof car.velocity);
  Mix(h, car.angularVelocity, sizeof car.angularVelocity);
}

// The oval of `root` loaded as the lap runs load it (tools/ai_lap_probe/oval_run.h),
// but without the height tree: the contacts never read it, the field is posed from
// the waypoints, and building it for the large oval takes minutes. False with a
// message on stderr.
bool OpenWithoutGround(const std::string& root, VornScene** scene) {
  std::string error;
  if (!ovalrun::LoadOvalSceneAndWaypoints(root, scene, error)) {
    std::fprintf(stderr, "contacts bench: %s\n", error.c_str());
    return false;
  }
  // The surfaces of terrain.ini on the scene's materials; no scene yet, so no tree.
  gVidMan.trackScene = nullptr;
  gSpecialFX.Init();
  gVidMan.trackScene = *scene;
  gSpecialFX.ApplySurfaceMaterials();
  if (!gTireManager.LoadBrands()) {
    std::fprintf(stderr, "contacts bench: no tyre brands\n");
    return false;
  }
  gGame.sessionType = 0;
  gDynMan.ResetAllSlots();
  gVidMan.raceClock = 0.0;
  gDynMan.SyncPhysicsTicks(0.0);
  return true;
}

// Opens the oval in `root`, lines up the field and measures it; share -1 on failure.
Result Measure(const std::string& root) {
  Result out;
  ovalrun::Seed(3);
  // The triggers' responses, bound as the scene loads: the lines are no walls.
  VornEngine* engine = nullptr;
  if (VornEngine::Create(&engine, nullptr, 0, 0, VornEngine::kInitNoDisplay) != 0) {
    std::fprintf(stderr, "contacts bench: no engine\n");
    return out;
  }
  gSteward.Setup();
  ovalrun::OvalWorld world;  // for its car set-up alone
  std::string error;
  VornScene* scene = nullptr;
  if (!OpenWithoutGround(root, &scene)) return out;
  ListMainPath();
  gPlayerFile.aiToAiCollisionRate.SetClamped(10);
  // The event's order: the grid's extents, then the world filed in it.
  gSearchGrid.Build(scene);
  gCollisionWorld.Build(scene);
  float rest = 0.0f, reach = 0.0f;
  for (int n = 0; n <= kCars; ++n) {
    const int32_t slot = SlotOf(n);
    float pos[3], ori[3];
    if (!gAIDatabase.GridSpot(0, pos, ori) || !world.AddCar(slot, pos, ori, slot == kPace ? 43 : slot, error)) {
      std::fprintf(stderr, "contacts bench: car %d: %s\n", n, error.c_str());
      return out;
    }
    VehicleSlot& s = gDynMan.slots[slot];
    s.SetActive(true);
    s.SetOnTrack(true);
    s.SetLive(false);
    if (n == 0) {
      const VehicleDynamics& c = s.dynamics;
      float lowest = 1e30f;
      for (const AIWheel& w : c.wheels) lowest = std::fmin(lowest, w.staticHeight - w.radius);
      rest = -lowest + 0.01f;
      for (const auto& e : c.probeEnds) reach = std::fmax(reach, std::fabs(e[0]));
    }
  }
  gDynMan.activeCount = gDynMan.BuildActiveList();
  gDynMan.playerIndex = DynMan::kMaxActive - 1;  // a server drives no car of its own
  // Lanes: the outer probes 2 cm into each wall, and the centre line.
  const float half = gAIDatabase.GetWaypoint(0)->drivableWidth[1];
  const float lanes[3] = {-(half - reach + 0.02f), 0.0f, half - reach + 0.02f};
  auto pose_all = [&](double lead) {
    Pose(gDynMan.slots[kPace].dynamics, lead + 60.0, 0.0f, rest);
    for (int n = 0; n < kCars; ++n) Pose(gDynMan.slots[n].dynamics, lead - kRowGap * (n / 3), lanes[n % 3], rest);
  };
  // Every car's resolution, the extra car first as the race field runs them; the
  // records each made.
  auto resolve = [](uint64_t* digest) {
    gDynMan.slots[kPace].dynamics.ResolveVehicleContacts();
    int32_t made = contacts::PoolCount();
    if (digest) MixResolution(*digest, gDynMan.slots[kPace].dynamics);
    for (int32_t i = 0; i < gDynMan.activeCount; ++i) {
      gDynMan.activeList[i]->dynamics.ResolveVehicleContacts();
      made += contacts::PoolCount();
      if (digest) MixResolution(*digest, gDynMan.activeList[i]->dynamics);
    }
    return made;
  };
  // Starts a lap's third in, clear of the pit road.
  const double start = gAIDatabase.lapLength / 3.0;
  pose_all(start);
  for (int n = 0; n <= kCars; ++n) gCollisionWorld.RefreshVehicleBody(gDynMan.slots[SlotOf(n)].dynamics);
  double wall = 0.0, records = 0.0;
  for (int k = 0; k < kTicks; ++k) {
    const double t = 1.0 + k * static_cast<double>(kTick);
    pose_all(start + kSpeed * kTick * k);
    gDynMan.SetSubTickForTest((8 * k) % 320);
    const auto t0 = std::chrono::steady_clock::now();
    gCollisionWorld.Step(static_cast<float>(t));
    const int32_t made = resolve(nullptr);
    wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    records += made;
  }
  // Once more outside the clock, for the digest: the same poses give the same
  // contacts whatever the hit test's search.
  for (int k = 0; k < kTicks; k += 8) {
    pose_all(start + kSpeed * kTick * k);
    gDynMan.SetSubTickForTest((8 * k) % 320);
    gCollisionWorld.Step(static_cast<float>(1.0 + k * static_cast<double>(kTick)));
    resolve(&out.digest);
  }
  out.share = wall / (kTicks * static_cast<double>(kTick));
  std::fprintf(stderr, "contacts bench: %d fixed targets, %.3f s measured\n", static_cast<int>(gCollisionWorld.FixedCount()), wall);
  out.contacts = records / kTicks;
  world.Close();  // the cars' bodies go while the scene stands
  gVidMan.trackScene = nullptr;
  VornEngine::FreeScene(scene);
  return out;
}

// Each oval in a process of its own: the managers are global objects that load one
// event; a child makes its folder, measures and writes its result to the pipe.
Result MeasureApart(const std::string& track_args) {
  Result r;
  int fd[2];
  if (pipe(fd) != 0) return r;
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid < 0) {
    close(fd[0]);
    close(fd[1]);
    return r;
  }
  if (pid == 0) {
    close(fd[0]);
    const std::string root = bench_tree::Make("contacts", track_args, true);
    Result m;
    if (!root.empty()) m = Measure(root);
    const bool ok = write(fd[1], &m, sizeof m) == static_cast<ssize_t>(sizeof m);
    if (!root.empty() && std::system(("rm -rf '" + root + "'").c_str()) != 0) std::perror(root.c_str());
    std::fflush(nullptr);
    _exit(ok ? 0 : 1);
  }
  close(fd[1]);
  Result got;
  if (read(fd[0], &got, sizeof got) == static_cast<ssize_t>(sizeof got)) r = got;
  close(fd[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  return r;
}

void BM_FieldContacts(benchmark::State& state) {
  Result sample, large, whole;
  for (auto _ : state) {
    sample = MeasureApart("");
    large = BenchSmoke() ? sample : MeasureApart("--length 35500");  // the same oval in a smoke run
    whole = MeasureApart(SmokeOr("--segment-quads 0", "--length 35500 --segment-quads 0"));
  }
  if (sample.share <= 0.0 || large.share <= 0.0 || whole.share <= 0.0) {
    state.SkipWithError("an oval could not be made or measured");
    return;
  }
  state.counters["sample_oval_share"] = sample.share;
  state.counters["large_oval_share"] = large.share;
  state.counters["ratio"] = large.share / sample.share;
  state.counters["large_one_instance_per_wall_share"] = whole.share;
  state.counters["one_mesh_to_segmented_ratio"] = whole.share / large.share;
  std::printf("collision step and 44 cars' contacts, 40 ticks per simulated second:\n"
              "  generated oval:                      %.3f %% of one core (%.1f contact records per tick)\n"
              "  oval of --length 35500:              %.3f %% of one core (%.1f); ratio to the generated oval %.2f "
              "(goal: at most 5 %%)\n"
              "  the same with one-mesh walls:        %.3f %% of one core (%.1f); ratio to the segmented walls %.2f "
              "(goal: at most 2)\n"
              "contact digests: %016llx %016llx %016llx\n",
              100.0 * sample.share, sample.contacts, 100.0 * large.share, large.contacts, large.share / sample.share,
              100.0 * whole.share, whole.contacts, whole.share / large.share,
              static_cast<unsigned long long>(sample.digest), static_cast<unsigned long long>(large.digest),
              static_cast<unsigned long long>(whole.digest));
}
BENCHMARK(BM_FieldContacts)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
