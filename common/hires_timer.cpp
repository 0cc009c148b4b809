/*
 * Measures time spans by subtracting stored readings of the project clock. Init must run first
 * with 1: until then the frequency is 0, and Restart, Lap and Elapsed return 0 without reading the
 * clock. Restart moves both the start and the lap mark, while Lap moves only its own mark, so
 * Elapsed keeps counting from the start.
 */
#include "common/hires_timer.h"

#include "platform/clock.h"

namespace {
// The project clock counts microseconds.
constexpr uint32_t kCounterFrequency = 1000000;

int64_t ReadRawCounter() { return plat::GetClock().NowMicros(); }
}  // namespace

int HiResTimer::Init(uint32_t use_counter) {
  if (use_counter == 1) {
    start_ = ReadRawCounter();
    frequency_ = kCounterFrequency;
    high_factor_ = 4294967296.0 / frequency_;
  }
  lap_ = start_;
  use_counter_ = use_counter;
  return 0;
}

uint32_t HiResTimer::Restart() {
  if (frequency_ == 0) return 0;
  if (use_counter_ & 1) {
    start_ = ReadRawCounter();
    lap_ = start_;
  }
  return static_cast<uint32_t>(static_cast<uint64_t>(start_));
}

int HiResTimer::ReadCounter(uint32_t& high, uint32_t& low) const {
  if (frequency_ != 0 && (use_counter_ & 1)) {
    const uint64_t now = static_cast<uint64_t>(ReadRawCounter());
    high = static_cast<uint32_t>(now >> 32);
    low = static_cast<uint32_t>(now);
  }
  return 0;
}

double HiResTimer::TicksToSeconds(int64_t ticks) const {
  // Split as the counter's two words so long spans keep their precision.
  const bool negative = ticks < 0;
  const uint64_t t = negative ? 0 - static_cast<uint64_t>(ticks) : static_cast<uint64_t>(ticks);
  // 5,000,000,000 ticks split into low word 705,032,704 and high word 1: 705.032704 + 4294.967296
  // = 5000 seconds.
  const double s = static_cast<double>(static_cast<uint32_t>(t)) / frequency_ +
                   static_cast<double>(static_cast<uint32_t>(t >> 32)) * high_factor_;
  return negative ? -s : s;
}

double HiResTimer::Lap() {
  if (frequency_ == 0) return 0.0;
  const int64_t now = ReadRawCounter();
  const int64_t ticks = now - lap_;
  // Reusing the same reading leaves no gap between laps, so they add up to the whole span.
  lap_ = now;
  return TicksToSeconds(ticks);
}

double HiResTimer::Elapsed() const {
  if (frequency_ == 0) return 0.0;
  return TicksToSeconds(ReadRawCounter() - start_);
}
