// Engine timers on the performance counter (here: the injectable clock, counted
// in microseconds), the engine's timer table, and the processor's cycle counter.
#pragma once
#include <cstdint>

#include "engine/engine.h"

class VornTimer : public VornObject {
 public:
  void Start();
  void Reset(int run);
  void Resume();
  void Pause();
  double Lap();
  double Elapsed();
  double Accumulated();
  int ReadCounter(uint32_t* high, uint32_t* low);

  uint32_t Frequency() const { return frequency_; }
  void SetOffset(double seconds) { offset_s_ = seconds; }
  // Seconds of a count difference: low half / frequency + high half * 2^32 / frequency.
  double CountsToSeconds(uint64_t d) const;

  // The performance counter's frequency for every timer started afterwards
  // (tests: 0 stands for a machine without a counter). Negative restores 1 MHz.
  static void SetFrequencyForTest(int64_t frequency);

 private:
  uint64_t Now() const;

  uint32_t frequency_ = 0;
  double high_weight_s_ = 0.0;
  double offset_s_ = 0.0;
  uint64_t start_ = 0;
  uint64_t last_lap_ = 0;
  uint64_t accumulated_ = 0;
  uint64_t span_start_ = 0;
};

namespace engine_timers {
constexpr int kOwnTimers = 32;
constexpr int kTableSize = 42;
constexpr int kPublicCount = 3;
constexpr int kRendererFrameTimer = -1;
// The entry of a public (>= 0) or engine-own (< 0) index, or null outside the table.
VornTimer* Entry(int index);
void ResetForTest();
}  // namespace engine_timers

// The processor's time-stamp counter as high and low 32-bit halves (the random
// source reads it on every draw). On x86-64 the real counter, elsewhere the
// monotonic clock in nanoseconds; tests install their own source.
void ReadTimeStampCounter(uint32_t* high, uint32_t* low);
using TimeStampSource = uint64_t (*)();
void SetTimeStampSource(TimeStampSource source);  // null restores the default
