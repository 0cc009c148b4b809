// Loading the screen file: a generated file of 100 pages, each naming every game
// and generic gizmo type with several keys and an ACTIONS block, read into an
// application whose types are all stubs, the title's minimum time on a manual
// clock. Printed as a ratio to reading the same lines through DataFile::ReadLine
// and ConfigLine::Normalize alone, in the same run.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "bench/rate_reporter.h"
#include "common/config_line.h"
#include "common/data_file.h"
#include "frontend/base_gizmo.h"
#include "frontend/generic_factory.h"
#include "frontend/osc_reader.h"
#include "frontend/screens/game_options_app.h"
#include "frontend/screens/gizmo_types.h"
#include "platform/clock.h"
#include "platform/sys.h"
#include "shell/config.h"

namespace {

// Both benchmarks start with WriteScreens, which makes the file on the first call and afterwards
// returns the remembered line count, so they read the same bytes. Each reports its work as
// iterations times lines, which makes the two rates comparable line for line. The main function
// turns those rates into the printed ratio, then deletes the folder, so nothing may read the file
// after that.
constexpr int kPages = 100;

// Does no work in Paint, so the load is charged for reading, creating and filling gizmos, not for
// what a real type does when drawn.
class Stub : public InertGizmo {
 public:
  int32_t Paint(int32_t&, int32_t&, int32_t&, int32_t&) override { return 0; }
};

// The process id in the name keeps two runs at the same time out of each other's files.
std::string Folder() {
  static const std::string folder = "/tmp/stellwyn-bench-screens-" + std::to_string(getpid()) + "/";
  return folder;
}

// Appends exactly 12 lines. The caller passes a running n, so names are unique across the whole
// file, not just within a page.
void Gizmo(std::string& out, const char* type, int n) {
  out += "   GIZMO=\"";
  out += type;
  out += "\"\n   {\n    NAME=\"G" + std::to_string(n) + "\"\n    POS-W-H=(10, 20, 30, 40)\n";
  out += "    CAPTION1=\"Caption\"\n    TOOLTIP=\"Tip\"\n    ACTIONS=\"CLICK\"\n    {\n";
  out += "     DO_PAGE=\"P1\"\n     SIMULATECLICK=\"G1\"\n    }\n   }\n";
}

// The file, written once; its line count.
int64_t WriteScreens() {
  // -1 means not yet written. The library may call a benchmark function several times while
  // settling on an iteration count, and this keeps the file from being rewritten each time. A
  // failure returns 0 without storing it, so the next call tries again.
  static int64_t lines = -1;
  if (lines >= 0) return lines;
  std::string text = "LAYER=\"NORMAL\"\n{\n NAME=\"MAIN\"\n";
  int n = 0;
  for (int p = 0; p < kPages; ++p) {
    text += " PAGE=\"\"\n {\n  NAME=\"P" + std::to_string(p) + "\"\n";
    for (int32_t i = 0; i < kGizmoTypeCount; ++i) Gizmo(text, kGizmoTypeNames[i], n++);
    for (int32_t i = 0; i < kGenericGizmoTypes; ++i) Gizmo(text, kGenericGizmoNames[i], n++);
    text += " }\n";
  }
  text += "}\n";
  std::string mk = "mkdir -p " + Folder();
  if (std::system(mk.c_str()) != 0) return 0;
  FILE* f = std::fopen((Folder() + "optionsLayout.osc").c_str(), "wb");
  if (!f) return 0;
  std::fwrite(text.data(), 1, text.size(), f);
  std::fclose(f);
  lines = 0;
  // Every line ends in a newline, so this is the line count: 4 for the layer and, for each page, 4
  // plus 12 per gizmo. With 10 types in all that would be 4 + 100 * 124 = 12,404.
  for (char c : text) lines += c == '\n';
  return lines;
}

void BM_ReadLinesOnly(benchmark::State& state) {
  const int64_t lines = WriteScreens();
  for (auto _ : state) {
    DataFile file;
    file.OpenRead((Folder() + "optionsLayout.osc").c_str(), true);
    ConfigLine line;
    int64_t n = 0;
    while (file.ReadLine(line.line, 256)) {
      line.Normalize();
      ++n;
    }
    benchmark::DoNotOptimize(n);
  }
  state.SetItemsProcessed(state.iterations() * lines);
}
BENCHMARK(BM_ReadLinesOnly)->Unit(benchmark::kMillisecond);

void BM_LoadScreens(benchmark::State& state) {
  const int64_t lines = WriteScreens();
  plat::ManualClock clock;
  plat::SetClock(&clock);
  gConfig.SetOptionsDir(Folder().c_str());
  Options_OSC_Reader::SetMediaHookForTest([](const char*, const char*, bool) {});
  for (int32_t i = 0; i < kGenericGizmoTypes; ++i)
    RegisterGenericGizmo(i, [](int32_t) -> BaseGizmo* { return new Stub; });
  // Together with the loop above, this covers both name tables that WriteScreens goes through.
  RegisterGizmoTypes(0, kGizmoTypeCount - 1, [](const GizmoTypeEntry&) -> BaseGizmo* { return new Stub; });
  for (auto _ : state) {
    GameOptionsApp app;
    {
      // The inner block destroys the reader within the timed part and before the application is
      // shut down.
      Options_OSC_Reader reader;
      benchmark::DoNotOptimize(reader.LoadOptionsScreens(&app));
    }
    state.PauseTiming();
    app.Shutdown();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * lines);
  // The clock lives on this function's stack, so the global pointer must let go of it before the
  // return.
  plat::SetClock(nullptr);
}
BENCHMARK(BM_LoadScreens)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RateReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const double base = reporter.rates["BM_ReadLinesOnly"], load = reporter.rates["BM_LoadScreens"];
  // Rates are the inverse of time, so base / load is load time over base time: 2,000,000 against
  // 500,000 lines a second prints 4.00. If a command-line filter leaves one benchmark out, nothing
  // is printed.
  if (base > 0 && load > 0)
    std::printf("screen load: %.2f times the time of reading and normalising its %lld lines\n", base / load,
                static_cast<long long>(WriteScreens()));
  std::string rm = "rm -rf " + Folder();
  return std::system(rm.c_str()) == 0 ? 0 : 1;
}
