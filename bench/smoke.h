// CI's start-up check sets SW_BENCH_SMOKE=1 to see each benchmark end cleanly, not
// to measure it: a fixed workload then takes its smallest size.
#pragma once
#include <cstdlib>
#include <cstring>

inline bool BenchSmoke() {
  static const bool smoke = [] {
    const char* v = std::getenv("SW_BENCH_SMOKE");
    return v && std::strcmp(v, "1") == 0;
  }();
  return smoke;
}

// `smoke` in a smoke run, else `full`.
template <typename T>
inline T SmokeOr(T smoke, T full) {
  return BenchSmoke() ? smoke : full;
}
