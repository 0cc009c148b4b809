#include "platform/clock.h"

#include <atomic>
#include <ctime>

namespace plat {
namespace {

class MonotonicClock : public Clock {
 public:
  int64_t NowMicros() override {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
  }
  void SleepMicros(int64_t us) override {
    if (us <= 0) return;
    timespec ts{static_cast<time_t>(us / 1000000), static_cast<long>((us % 1000000) * 1000)};
    while (nanosleep(&ts, &ts) != 0) {
    }
  }
};

MonotonicClock g_monotonic;
std::atomic<Clock*> g_clock{nullptr};

}  // namespace

Clock& GetClock() {
  Clock* c = g_clock.load(std::memory_order_acquire);
  return c ? *c : g_monotonic;
}

void SetClock(Clock* clock) { g_clock.store(clock, std::memory_order_release); }

int64_t ManualClock::NowMicros() { return __atomic_load_n(&now_us_, __ATOMIC_ACQUIRE); }
void ManualClock::SleepMicros(int64_t us) {
  if (us > 0) Advance(us);
}
void ManualClock::Advance(int64_t us) { __atomic_add_fetch(&now_us_, us, __ATOMIC_ACQ_REL); }
void ManualClock::Set(int64_t us) { __atomic_store_n(&now_us_, us, __ATOMIC_RELEASE); }

namespace {
LocalTimeSource gLocalTimeSource = nullptr;
}  // namespace

LocalTime GetLocalTime() {
  if (gLocalTimeSource) return gLocalTimeSource();
  const std::time_t now = std::time(nullptr);
  std::tm parts{};
  LocalTime t;
  if (!localtime_r(&now, &parts)) return t;
  t.year = parts.tm_year + 1900;
  t.month = parts.tm_mon + 1;
  t.day = parts.tm_mday;
  t.hour = parts.tm_hour;
  t.minute = parts.tm_min;
  t.second = parts.tm_sec;
  return t;
}

void SetLocalTimeSource(LocalTimeSource source) { gLocalTimeSource = source; }

}  // namespace plat
