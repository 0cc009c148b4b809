// The physics model's constraint solve and read, each beside a plain baseline timed
// in the same run: the sample car (four corners, generated model) and its twin with
// one bar moved to the other spindle (40 rows, sparse plan) against a dense LU with
// partial pivoting of the same 40 x 40 system; the read against reading the file's
// lines alone. The ratios print after the table (baseline time / case time).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "common/data_file.h"
#include "vehicle/pmodel.h"

namespace {

// Builds the model file's text: one body, then a wheel and a spindle per corner, then a joint, a
// hinge and five bars per corner. The 40 rows are thus ten for each corner, and moving a bar
// changes which bodies are coupled but not how many constraints there are.
std::string CarText(bool movedBar) {
  std::string s = "[BODY]\nname=body mass=1200 inertia=(800,1300,500) pos=(0,0.45,0)\n\n";
  const struct {
    const char* name;
    double sx, z;
  } corners[] = {{"fl", 1, -1.35}, {"fr", -1, -1.35}, {"rl", 1, 1.35}, {"rr", -1, 1.35}};
  // Every formatted block has to fit in 256 bytes with its terminator, since snprintf cuts a
  // longer one short without stopping.
  char line[256];
  for (const auto& c : corners) {
    std::snprintf(line, sizeof line,
                  "[BODY]\nname=%s_wheel mass=20 inertia=(1.1,0.7,0.7) pos=(%g,0.32,%g)\n\n"
                  "[BODY]\nname=%s_spindle mass=12 inertia=(0.15,0.12,0.12) pos=(%g,0.32,%g)\n\n",
                  c.name, 0.8 * c.sx, c.z, c.name, 0.7 * c.sx, c.z);
    s += line;
  }
  // The p end is on the spindle and the n end on the body. x is mirrored by sx and z is relative
  // to the corner: bar 0 at "fr" runs from (-0.68, 0.5, -1.35) to (-0.3, 0.52, -1.6).
  const struct {
    double px, py, pz, nx, ny, nz;
  } bars[] = {{0.68, 0.50, 0, 0.30, 0.52, -0.25}, {0.68, 0.50, 0, 0.30, 0.52, 0.25},
              {0.72, 0.16, 0, 0.25, 0.18, -0.30}, {0.72, 0.16, 0, 0.25, 0.18, 0.30},
              {0.66, 0.30, 0.14, 0.28, 0.30, 0.16}};
  // A second pass over the corners, so all bodies are in the text before any constraint names
  // them; the moved bar at "fl" refers to "fr_spindle", which belongs to a later corner.
  for (const auto& c : corners) {
    std::snprintf(line, sizeof line,
                  "[JOINT]\nposbody=%s_wheel negbody=%s_spindle pos=%s_wheel\n\n"
                  "[HINGE]\nposbody=%s_wheel negbody=%s_spindle axis=(1,0,0)\n\n",
                  c.name, c.name, c.name, c.name, c.name);
    s += line;
    for (int b = 0; b < 5; ++b) {
      // Only bar 2 of "fl" changes its second body, and its end points stay the same. It ties two
      // corners together directly, where otherwise they meet only through the main body.
      const bool moved = movedBar && b == 2 && std::string(c.name) == "fl";
      std::snprintf(line, sizeof line, "[BAR]\nposbody=%s_spindle negbody=%s pos=(%g,%g,%g) neg=(%g,%g,%g)\n\n",
                    c.name, moved ? "fr_spindle" : "body", bars[b].px * c.sx, bars[b].py, c.z + bars[b].pz,
                    bars[b].nx * c.sx, bars[b].ny, c.z + bars[b].nz);
      s += line;
    }
  }
  return s;
}

// Each variant has its own fixed name in the working folder, so neither overwrites the other, and
// main deletes both after the runs.
std::string WriteCar(bool movedBar) {
  const std::string path = movedBar ? "bench_twin.pm" : "bench_car.pm";
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return path;
  const std::string text = CarText(movedBar);
  std::fwrite(text.data(), 1, text.size(), f);
  std::fclose(f);
  return path;
}

// A model in motion, with forces, so every term of the assembly is live.
struct Car {
  explicit Car(bool movedBar) {
    path = WriteCar(movedBar);
    ok = model.Read(path.c_str()) == 0;
    for (int i = 0; ok && i < model.bodyCount; ++i) {
      PModelBody& b = model.bodies[i];
      // The x velocity grows with the index, so no two bodies move alike; indices 1, 4, 7 and so
      // on also get the fast spin about x.
      b.velocity = {0.3 * i, -0.1, 20.0};
      b.SetAngularVelocity({i % 3 == 1 ? 60.0 : 0.1, 0.2, 0.0});
    }
  }
  // Sets the same loads each time, so repeated solves start from equal input whatever the previous
  // one left in the forces. The y part is the weight: -11772 for the 1200 body.
  void Forces() {
    model.ClearForces();
    for (int i = 0; i < model.bodyCount; ++i) model.bodies[i].force = {100, -9.81 * model.bodies[i].mass, 50};
  }
  // The assembled system, full and symmetric, and its right side.
  void Snapshot(std::vector<double>& a, std::vector<double>& b) {
    Forces();
    model.Assemble();
    const int n = model.n;
    a.assign(size_t(n) * n, 0.0);
    b.assign(model.rightSide, model.rightSide + n);
    // The lower triangle is read from the model and mirrored, because DenseSolve works on whole
    // rows.
    for (int r = 0; r < n; ++r)
      for (int c = 0; c <= r; ++c) a[size_t(r) * n + c] = a[size_t(c) * n + r] = model.rowTable[r][c];
  }
  std::string path;
  PModel model;
  bool ok = false;
};

// Dense LU with partial pivoting, written plainly: the baseline.
void DenseSolve(std::vector<double>& a, std::vector<double>& b, int n) {
  // Works in place: a is destroyed and b ends up as the solution, so callers pass copies. The
  // matrix must not be singular, as the pivot is divided by unchecked. For rows (2, 1) and (4, 3)
  // with right side (3, 7), the rows swap, the factor 0.5 leaves -0.5 and -0.5 in the second row,
  // and back substitution gives 1 and 1.
  for (int k = 0; k < n; ++k) {
    int p = k;
    for (int r = k + 1; r < n; ++r)
      if (std::fabs(a[size_t(r) * n + k]) > std::fabs(a[size_t(p) * n + k])) p = r;
    if (p != k) {
      for (int c = 0; c < n; ++c) std::swap(a[size_t(k) * n + c], a[size_t(p) * n + c]);
      std::swap(b[k], b[p]);
    }
    const double d = 1.0 / a[size_t(k) * n + k];
    for (int r = k + 1; r < n; ++r) {
      const double f = a[size_t(r) * n + k] * d;
      // A row that already has zero in this column needs no change, so the baseline also gains
      // something from the system's zeros.
      if (f == 0.0) continue;
      for (int c = k; c < n; ++c) a[size_t(r) * n + c] -= f * a[size_t(k) * n + c];
      b[r] -= f * b[k];
    }
  }
  // Runs from the last row up, so every b[c] used here is already a solved unknown.
  for (int k = n - 1; k >= 0; --k) {
    double s = b[k];
    for (int c = k + 1; c < n; ++c) s -= a[size_t(k) * n + c] * b[c];
    b[k] = s / a[size_t(k) * n + k];
  }
}

void BM_SolveAndApply(benchmark::State& state) {
  Car car(state.range(0) != 0);
  if (!car.ok) {
    state.SkipWithError("the model did not read");
    return;
  }
  for (auto _ : state) {
    // Setting the forces is inside the timed loop, so its small cost counts towards the case.
    car.Forces();
    car.model.Solve();
    car.model.ApplyConstraintForces();
    benchmark::DoNotOptimize(car.model.bodies[0].force);
  }
}

void BM_FactorAndSolve(benchmark::State& state) {
  Car car(state.range(0) != 0);
  if (!car.ok) {
    state.SkipWithError("the model did not read");
    return;
  }
  std::vector<double> a, b;
  car.Snapshot(a, b);
  const int n = car.model.n;
  for (auto _ : state) {
    // The solve leaves its result in rightSide, so the system is put back before every pass,
    // within the timing. Only the lower triangle is restored: 820 values for 40 rows.
    for (int r = 0; r < n; ++r) {
      for (int c = 0; c <= r; ++c) car.model.rowTable[r][c] = a[size_t(r) * n + c];
      car.model.rightSide[r] = b[r];
    }
    car.model.SolveAssembled();
    benchmark::DoNotOptimize(car.model.rightSide[0]);
  }
}

void BM_DenseLU(benchmark::State& state) {
  Car car(state.range(0) != 0);
  if (!car.ok) {
    state.SkipWithError("the model did not read");
    return;
  }
  std::vector<double> a, b, wa, wb;
  car.Snapshot(a, b);
  for (auto _ : state) {
    // The copies are timed, as the restore in BM_FactorAndSolve is. After the first pass the
    // vectors already have the room, so they do not allocate again.
    wa = a;
    wb = b;
    DenseSolve(wa, wb, car.model.n);
    benchmark::DoNotOptimize(wb[0]);
  }
}

void BM_Read(benchmark::State& state) {
  const std::string path = WriteCar(false);
  PModel m;
  for (auto _ : state) benchmark::DoNotOptimize(m.Read(path.c_str()));
}

void BM_ReadLinesOnly(benchmark::State& state) {
  const std::string path = WriteCar(false);
  char line[384];
  for (auto _ : state) {
    // A new DataFile each pass, so opening the file is part of the baseline as well as reading its
    // lines.
    DataFile f;
    int lines = 0;
    if (f.OpenRead(path.c_str(), true))
      while (f.ReadLine(line, sizeof line)) ++lines;
    benchmark::DoNotOptimize(lines);
  }
}

// 0: the sample car (generated model); 1: the moved-bar twin (sparse plan).
BENCHMARK(BM_SolveAndApply)->Arg(0)->Arg(1);
BENCHMARK(BM_FactorAndSolve)->Arg(0)->Arg(1);
BENCHMARK(BM_DenseLU)->Arg(0)->Arg(1);
BENCHMARK(BM_Read);
BENCHMARK(BM_ReadLinesOnly);

// Keeps each run's time per iteration, and prints the ratios at the end.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    // The key includes the argument, as in "BM_DenseLU/0", and a later run of the same name
    // replaces the earlier one. Times are in each benchmark's own unit, so the two sides of a
    // ratio must be registered with the same unit.
    for (const Run& r : runs) times_[r.benchmark_name()] = r.GetAdjustedRealTime();
    ConsoleReporter::ReportRuns(runs);
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    auto ratio = [this](const char* label, const std::string& base, const std::string& ours) {
      // A pair is left out if either side did not run, for instance under a filter. Otherwise
      // above 1 means the case is faster: 6000 against 1500 prints 4.00.
      if (!times_.count(base) || !times_.count(ours) || times_[ours] <= 0) return;
      std::printf("%-52s %6.2f\n", label, times_[base] / times_[ours]);
    };
    std::printf("\nratios (baseline time / case time)\n");
    ratio("dense LU / solve+apply, sample car (generated)", "BM_DenseLU/0", "BM_SolveAndApply/0");
    ratio("dense LU / solve+apply, moved-bar twin (plan)", "BM_DenseLU/1", "BM_SolveAndApply/1");
    ratio("dense LU / factor+solve, sample car (generated)", "BM_DenseLU/0", "BM_FactorAndSolve/0");
    ratio("dense LU / factor+solve, moved-bar twin (plan)", "BM_DenseLU/1", "BM_FactorAndSolve/1");
    ratio("reading the lines / PModel::Read", "BM_ReadLinesOnly", "BM_Read");
  }

 private:
  std::map<std::string, double> times_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  // A filtered run may have written only one of the files or neither; remove then just returns an
  // error, which is ignored.
  std::remove("bench_car.pm");
  std::remove("bench_twin.pm");
  return 0;
}
