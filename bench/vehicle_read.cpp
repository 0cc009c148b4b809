// Reading a car's physics file: the sample .hdv (cargen's racing car) read by the
// game's reader, against reading its lines alone in the same run; and two crafted
// files timed once each (200,000 DamageFile= lines, and ten DamageFile= lines over a
// damage file of 200,000 lines). Prints microseconds per line and the ratio, in
// process CPU time (a shared machine's load does not count).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <string>

#include "bench/bench_tree.h"
#include "common/config_line.h"
#include "race/vehicle_setup.h"
#include "shell/config.h"
#include "vehicle/data_lines.h"
#include "vehicle/tire_manager.h"
#include "vehicle/vehicle_params.h"

namespace {

// Times the vehicle reader and a bare line scan over the same file, so that the cost of parsing
// can be told apart from the cost of fetching lines. Each benchmark first calls Prepare, which
// builds the sample tree on the first call, moves the process into it and leaves the line count in
// gLines as the divisor for the per-line figures. The paths are relative, so nothing here may
// change the working directory afterwards. BM_Summary repeats both measurements with its own clock
// and adds the crafted files, which it writes into that same tree.
const char kHdv[] = "Season04\\Vehicles\\Stellwyn\\Stellwyn07.hdv";

bool gReady = false;
// Counts each result of Next before kEnd. It is above 0 whenever gReady is true, so the divisions
// by it are sound.
int gLines = 0;

void Prepare() {
  static bool done = false;
  if (done) return;
  // Set before the work starts, so a failed setup is not tried again: gReady stays false and every
  // benchmark skips.
  done = true;
  const std::string root = bench_tree::Make("vehread", "", true);
  if (root.empty() || chdir(root.c_str()) != 0) return;
  gConfig.SetSeasonDir("Season04\\");
  gConfig.SetVehiclesDir("Vehicles\\");
  gTireManager.LoadBrands();
  DataLineReader in;
  if (!in.Open(kHdv)) return;
  ConfigLine cl;
  while (in.Next(cl) != DataLineReader::kEnd) ++gLines;
  gReady = gLines > 0;
}

// The clock starts after the parameters and setup are built, so only the read is counted; the loop
// in BM_ReadHdv includes that construction.
double SecondsOf(const char* path, int32_t kind) {
  VehicleParams params;
  params.Reset();
  VehicleSetup setup;
  const std::clock_t start = std::clock();
  ReadVehiclePhysicsFile(params, path, setup, kind);
  return static_cast<double>(std::clock() - start) / CLOCKS_PER_SEC;
}

void Write(const char* path, const std::string& text) {
  if (FILE* f = std::fopen(path, "wb")) {
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
  }
}

double gReadUs = 0, gLinesUs = 0;

void BM_ReadHdv(benchmark::State& state) {
  Prepare();
  if (!gReady) return state.SkipWithError("no sample tree");
  const int32_t kind = static_cast<int32_t>(state.range(0));
  for (auto _ : state) {
    VehicleParams params;
    params.Reset();
    VehicleSetup setup;
    benchmark::DoNotOptimize(ReadVehiclePhysicsFile(params, kHdv, setup, kind));
  }
  // A rate divides the value by the elapsed seconds and kInvert turns it over. With 1,000
  // iterations of 500 lines the value is 0.5; over 0.25 s the rate is 2, which inverts to 0.5
  // microseconds a line.
  state.counters["us_per_line"] = benchmark::Counter(static_cast<double>(state.iterations()) * gLines * 1e-6,
                                                     benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ReadHdv)->Arg(kReadVehicleNoLinks)->Arg(kReadVehicle)->Unit(benchmark::kMicrosecond);

void BM_ReadLinesOnly(benchmark::State& state) {
  Prepare();
  if (!gReady) return state.SkipWithError("no sample tree");
  for (auto _ : state) {
    // A new reader each time, so the cost of opening the file is spread over the lines.
    DataLineReader in;
    in.Open(kHdv);
    ConfigLine cl;
    int n = 0;
    while (in.Next(cl) != DataLineReader::kEnd) ++n;
    benchmark::DoNotOptimize(n);
  }
  state.counters["us_per_line"] = benchmark::Counter(static_cast<double>(state.iterations()) * gLines * 1e-6,
                                                     benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ReadLinesOnly)->Unit(benchmark::kMicrosecond);

// The ratio and the crafted files, measured once after the cases above.
void BM_Summary(benchmark::State& state) {
  Prepare();
  if (!gReady) return state.SkipWithError("no sample tree");
  for (auto _ : state) {
    const int reps = 200;
    double read = 0, lines = 0;
    for (int i = 0; i < reps; ++i) read += SecondsOf(kHdv, kReadVehicleNoLinks);
    for (int i = 0; i < reps; ++i) {
      const std::clock_t start = std::clock();
      DataLineReader in;
      in.Open(kHdv);
      ConfigLine cl;
      while (in.Next(cl) != DataLineReader::kEnd) {
      }
      lines += static_cast<double>(std::clock() - start) / CLOCKS_PER_SEC;
    }
    // Seconds per pass, then per line, then microseconds: 0.4 s over 200 passes of 500 lines gives
    // 4.
    gReadUs = read / reps / gLines * 1e6;
    gLinesUs = lines / reps / gLines * 1e6;

    std::string many = "[GENERAL]\n";
    for (int i = 0; i < 200000; ++i) many += "DamageFile=\"Stellwyn07_damage\"\n";
    // Written with forward slashes because fopen takes the path as it stands; the reader below is
    // given the backslash form.
    Write("Season04/Vehicles/Stellwyn/many.hdv", many);
    std::string big = "[PHYSICAL]\n";
    // One fewer than 200,000, because the section header is a line too.
    for (int i = 0; i < 199999; ++i) big += "RadiusAdd=0.5\n";
    Write("Season04/Vehicles/Stellwyn/bigdmg.ini", big);
    std::string ten = "[GENERAL]\n";
    // Reading the damage file afresh for every key would come to 2,000,000 lines, which would show
    // in this time.
    for (int i = 0; i < 10; ++i) ten += "DamageFile=\"bigdmg\"\n";
    Write("Season04/Vehicles/Stellwyn/ten.hdv", ten);
    const double many_s = SecondsOf("Season04\\Vehicles\\Stellwyn\\many.hdv", kReadVehicle);
    const double ten_s = SecondsOf("Season04\\Vehicles\\Stellwyn\\ten.hdv", kReadVehicle);
    state.counters["many_damage_keys_s"] = many_s;
    state.counters["ten_keys_big_damage_s"] = ten_s;
    std::printf("\nsample .hdv (%d lines): read %.3f us/line, lines alone %.3f us/line, ratio %.2f\n", gLines,
                gReadUs, gLinesUs, gReadUs / gLinesUs);
    std::printf("crafted: 200,000 DamageFile= lines %.3f s; ten over a 200,000-line damage file %.3f s\n", many_s,
                ten_s);
  }
}
// Registered last, so in the default order it follows the other cases. One iteration keeps the
// crafted files to a single timing each.
BENCHMARK(BM_Summary)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
