// Stopwatch on the high-resolution counter. The counter is the project clock
// (plat::GetClock(), microseconds), so tests that install a ManualClock drive it.
#pragma once
#include <cstdint>

class HiResTimer {
 public:
  // use_counter 1 reads the counter; anything else leaves the timer reading 0.
  int Init(uint32_t use_counter);
  // Restarts the stopwatch; the low 32 bits of the new start reading (0 without a counter).
  uint32_t Restart();
  // The current counter reading, set only while a counter is in use. Always 0.
  int ReadCounter(uint32_t& high, uint32_t& low) const;
  // Seconds since the previous Lap, Restart or Init.
  double Lap();
  // Seconds since the start reading.
  double Elapsed() const;

  uint32_t Frequency() const { return frequency_; }
  // The counter reading at the last Restart or Init (project-clock microseconds).
  int64_t StartReading() const { return start_; }

 private:
  double TicksToSeconds(int64_t ticks) const;

  uint32_t frequency_ = 0;     // counter ticks per second; 0 when no counter is in use
  double high_factor_ = 0.0;   // seconds per 2^32 ticks
  int64_t start_ = 0;
  int64_t lap_ = 0;
  uint32_t use_counter_ = 0;   // bit 0: read the counter
};
