// Wall-clock seconds for the figures benchmarks print beside their tables.
#pragma once
#include <chrono>

namespace bench_clock {

inline double Seconds(std::chrono::steady_clock::time_point from) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count();
}

}  // namespace bench_clock
