// A game list holds hundreds of servers, sorted by a numeric column when the
// player clicks its heading: SortRows of 1,000 rows by column 1, beside a
// std::stable_sort of the same keys. Prints the ratio of the two measured in the
// same run.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/rate_reporter.h"
#include "frontend/select_box.h"

namespace {

constexpr int kRows = 1000;

int Key(int i) { return static_cast<int>((static_cast<unsigned>(i) * 2654435761u >> 7) % 5000); }

void Rows(GenericSelectBox& box) {
  box.ClearRows();
  for (int i = 0; i < kRows; ++i) {
    const std::string text = "Server " + std::to_string(i) + "\t" + std::to_string(Key(i)) + "\tOval";
    box.AddRow(text.c_str(), nullptr, nullptr, nullptr, false);
  }
}

void SortRows(benchmark::State& state) {
  GenericSelectBox box;
  for (auto _ : state) {
    state.PauseTiming();
    Rows(box);
    state.ResumeTiming();
    box.SortRows(GenericSelectBox::kNumericUp, 1);
    benchmark::DoNotOptimize(box.firstChild);
  }
  state.SetItemsProcessed(state.iterations());
}

void StableSort(benchmark::State& state) {
  std::vector<std::pair<int, int>> keys;
  for (auto _ : state) {
    state.PauseTiming();
    keys.clear();
    for (int i = 0; i < kRows; ++i) keys.emplace_back(Key(i), i);
    state.ResumeTiming();
    std::stable_sort(keys.begin(), keys.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    benchmark::DoNotOptimize(keys.data());
  }
  state.SetItemsProcessed(state.iterations());
}

BENCHMARK(SortRows)->Unit(benchmark::kMicrosecond);
BENCHMARK(StableSort)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RateReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const double rows = reporter.rates["SortRows"], plain = reporter.rates["StableSort"];
  if (rows > 0 && plain > 0)
    std::printf("SortRows of %d rows by a numeric column / stable_sort of the same keys, time: %.1f\n", kRows,
                plain / rows);
  return 0;
}
