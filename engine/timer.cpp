/*
 * Measures time in seconds from a microsecond clock and keeps the engine's table of timers. Start
 * copies the global frequency into a timer, and until then its readings are 0. Lap and Elapsed run
 * on through pauses, while Accumulated sums only the spans between Resume and Pause. VornEngine
 * reaches the table through Entry, and the cycle counter at the end is independent of the timers.
 */
#include "engine/timer.h"

#include <array>
#include <memory>

#include "platform/clock.h"

#if defined(__x86_64__) || defined(__i386__)
#include <x86intrin.h>
#endif

namespace {

int64_t gFrequency = 1000000;  // the clock counts microseconds
// Cancels out in differences, but ReadCounter's raw values include it.
constexpr uint64_t kCounterBias = 1u << 20;

uint64_t DefaultTimeStamp() {
#if defined(__x86_64__) || defined(__i386__)
  return __rdtsc();
#else
  return static_cast<uint64_t>(plat::NowMicros()) * 1000u;
#endif
}

TimeStampSource gTimeStampSource = nullptr;

// Engine-own timers fill the first kOwnTimers slots and public ones follow. A public_count of 0
// keeps the public ones unreachable until StartTimers.
struct TimerTable {
  std::array<VornTimer, engine_timers::kTableSize> timers;
  int public_count = 0;
};
TimerTable& Table() {
  static TimerTable table;
  return table;
}

}  // namespace

uint64_t VornTimer::Now() const {
  if (frequency_ == 0) return 0;
  // Biased so that no reading is 0, which marks a closed span.
  return static_cast<uint64_t>(plat::NowMicros()) + kCounterBias;
}

void VornTimer::SetFrequencyForTest(int64_t frequency) { gFrequency = frequency < 0 ? 1000000 : frequency; }

double VornTimer::CountsToSeconds(uint64_t d) const {
  if (frequency_ == 0) return 0.0;
  // At 1 MHz one unit of the high half weighs 4294.967296 s.
  return static_cast<double>(static_cast<uint32_t>(d)) / frequency_ +
         static_cast<double>(static_cast<uint32_t>(d >> 32)) * high_weight_s_;
}

void VornTimer::Start() {
  // Must be set before Now, which returns 0 while the frequency is 0.
  frequency_ = static_cast<uint32_t>(gFrequency);
  high_weight_s_ = frequency_ ? 4294967296.0 / frequency_ : 0.0;
  const uint64_t now = Now();
  start_ = last_lap_ = span_start_ = now;
  accumulated_ = 0;
  offset_s_ = 0.0;
}

// Keeps the frequency from Start. With run 0 the timer is left paused, and Accumulated stays at 0
// until Resume.
void VornTimer::Reset(int run) {
  const uint64_t now = Now();
  start_ = last_lap_ = now;
  accumulated_ = 0;
  offset_s_ = 0.0;
  span_start_ = run ? now : 0;
}

void VornTimer::Resume() {
  // Reopening a running span would lose the time since it began.
  if (span_start_ != 0) return;
  span_start_ = Now();
}

// Started at 0 s, paused at 2 s and resumed at 5 s, a timer read at 6 s gives 3 from Accumulated
// but 6 from Elapsed.
void VornTimer::Pause() {
  if (span_start_ == 0) return;
  accumulated_ += Now() - span_start_;
  span_start_ = 0;
}

double VornTimer::Lap() {
  if (frequency_ == 0) return 0.0;
  const uint64_t now = Now();
  const double s = CountsToSeconds(now - last_lap_);
  last_lap_ = now;
  return s;
}

double VornTimer::Elapsed() {
  if (frequency_ == 0) return 0.0;
  return CountsToSeconds(Now() - start_);
}

double VornTimer::Accumulated() {
  if (frequency_ == 0) return 0.0;
  uint64_t total = accumulated_;
  // Counts the open span without closing it, so reading does not disturb the timer. The offset is
  // added here only, not in Lap or Elapsed.
  if (span_start_ != 0) total += Now() - span_start_;
  return CountsToSeconds(total) + offset_s_;
}

int VornTimer::ReadCounter(uint32_t* high, uint32_t* low) {
  // Without a frequency both outputs are left as they were.
  if (frequency_ == 0) return 0;
  const uint64_t now = Now();
  if (high) *high = static_cast<uint32_t>(now >> 32);
  if (low) *low = static_cast<uint32_t>(now);
  return 0;
}

namespace engine_timers {

VornTimer* Entry(int index) {
  auto& t = Table();
  if (index >= t.public_count || index < -kOwnTimers) return nullptr;
  // Index -32 is slot 0, -1 is slot 31 and public index 0 is slot 32.
  return &t.timers[static_cast<size_t>(index + kOwnTimers)];
}

void ResetForTest() {
  Table().public_count = 0;
  for (auto& timer : Table().timers) timer = VornTimer();
}

}  // namespace engine_timers

void VornEngine::StartTimers() {
  auto& t = Table();
  // Starts the 32 own and 3 public timers; the table's remaining slots stay unstarted.
  t.public_count = engine_timers::kPublicCount;
  for (int i = 0; i < engine_timers::kOwnTimers + t.public_count; ++i) t.timers[static_cast<size_t>(i)].Start();
}

void VornEngine::ResetTimer(int index) {
  if (VornTimer* timer = engine_timers::Entry(index)) timer->Reset(1);
}

double VornEngine::GetLapTime(int index) {
  VornTimer* timer = engine_timers::Entry(index);
  return timer ? timer->Lap() : 0.0;
}

double VornEngine::GetElapsedTime(int index) {
  VornTimer* timer = engine_timers::Entry(index);
  return timer ? timer->Elapsed() : 0.0;
}

void SetTimeStampSource(TimeStampSource source) { gTimeStampSource = source; }

void ReadTimeStampCounter(uint32_t* high, uint32_t* low) {
  const uint64_t t = gTimeStampSource ? gTimeStampSource() : DefaultTimeStamp();
  if (high) *high = static_cast<uint32_t>(t >> 32);
  if (low) *low = static_cast<uint32_t>(t);
}
