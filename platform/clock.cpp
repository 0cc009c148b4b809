/*
 * Supplies the program's time and its periodic timers. GetClock hands out a replaceable clock, and
 * GetLocalTime a calendar time whose source can be replaced as well. Timers are separate from
 * both: each normally has a thread running TimerLoop on the steady clock, and a shared map finds
 * it by id. Killing a timer removes it from the map, sets its stop flag, wakes the thread and
 * joins it.
 */
#include "platform/clock.h"

#include <atomic>
#include <cerrno>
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
    // nanosleep writes the time still left back into ts, so an interrupted sleep resumes with the
    // remainder.
    while (nanosleep(&ts, &ts) != 0) {
    }
  }
  void SleepUntilMicros(int64_t deadline_us) override {
    if (deadline_us <= 0) return;
    const timespec ts{static_cast<time_t>(deadline_us / 1000000), static_cast<long>((deadline_us % 1000000) * 1000)};
    // An interrupted sleep goes on to the same deadline.
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {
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

// Null brings back the monotonic clock. The pointer is not owned, so the clock must outlive its
// use.
void SetClock(Clock* clock) { g_clock.store(clock, std::memory_order_release); }

int64_t ManualClock::NowMicros() { return __atomic_load_n(&now_us_, __ATOMIC_ACQUIRE); }
// Sleeping moves the time forward at once instead of waiting.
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
  // On failure the caller gets a default LocalTime.
  if (!localtime_r(&now, &parts)) return t;
  // tm counts years from 1900 and months from 0.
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

#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

namespace plat {
namespace {

// Shared by the map and the timer's thread, so it outlives removal from the map while a tick is
// running. `m` guards `stop`.
struct PeriodicTimer {
  uint32_t id = 0;
  int64_t period_us = 0;
  uint32_t resolution_ms = 0;
  TimerCallback callback = nullptr;
  void* arg = nullptr;
  std::mutex m;
  std::condition_variable cv;
  bool stop = false;
  std::thread thread;
};

std::mutex g_timers_mutex;
std::map<uint32_t, std::shared_ptr<PeriodicTimer>> g_timers;
uint32_t g_next_timer_id = 1;
std::atomic<bool> g_manual_timers{false};
std::atomic<int> g_live_threads{0};

// Reads the steady clock directly, so a clock installed with SetClock does not move the timers.
int64_t RealMicros() {
  return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

void TimerLoop(std::shared_ptr<PeriodicTimer> t) {
  const int64_t start = RealMicros();
  int64_t next = start + t->period_us;
  for (;;) {
    {
      std::unique_lock<std::mutex> lock(t->m);
      const auto due = std::chrono::steady_clock::time_point(std::chrono::microseconds(next));
      t->cv.wait_until(lock, due, [&] { return t->stop || RealMicros() >= next; });
      if (t->stop) break;
    }
    // Called with no lock held, because a callback that kills its own timer takes both mutexes.
    t->callback(t->id, t->arg);
    next = NextTickAfter(start, t->period_us, RealMicros());
  }
  g_live_threads.fetch_sub(1);
}

}  // namespace

// Ticks stay on the grid laid from start, so delays do not add up and missed ticks are skipped.
// With start 0 and period 10, now 35 gives 40, and now 40 gives 50.
int64_t NextTickAfter(int64_t start, int64_t period, int64_t now) {
  if (period <= 0) return now;
  if (now < start) return start + period;
  return start + ((now - start) / period + 1) * period;
}

uint32_t SetPeriodicTimer(uint32_t period_ms, uint32_t resolution_ms, TimerCallback callback, void* arg) {
  if (period_ms == 0 || !callback) return 0;
  auto t = std::make_shared<PeriodicTimer>();
  t->period_us = static_cast<int64_t>(period_ms) * 1000;
  t->resolution_ms = resolution_ms;
  t->callback = callback;
  t->arg = arg;
  // Held until the thread object is assigned: a kill from the first tick waits here, then finds a
  // joinable thread.
  std::lock_guard<std::mutex> lock(g_timers_mutex);
  // Ids skip 0 and any still in use after a wrap.
  do {
    t->id = g_next_timer_id++;
  } while (t->id == 0 || g_timers.count(t->id));
  // Listed first: a callback may kill its own timer at the first tick.
  g_timers[t->id] = t;
  if (!g_manual_timers.load()) {
    // Counted before the thread starts, so the loop's own decrement cannot come first.
    g_live_threads.fetch_add(1);
    try {
      t->thread = std::thread(TimerLoop, t);
    } catch (...) {
      g_live_threads.fetch_sub(1);
      g_timers.erase(t->id);
      return 0;
    }
  }
  return t->id;
}

bool KillPeriodicTimer(uint32_t id) {
  std::shared_ptr<PeriodicTimer> t;
  {
    std::lock_guard<std::mutex> lock(g_timers_mutex);
    auto it = g_timers.find(id);
    if (it == g_timers.end()) return false;
    t = it->second;
    // Erasing under the lock means only one of two competing kills gets the timer; the other
    // returns false.
    g_timers.erase(it);
  }
  {
    std::lock_guard<std::mutex> lock(t->m);
    t->stop = true;
  }
  t->cv.notify_all();
  if (t->thread.joinable()) {
    // From its own callback: the loop ends after this tick; nobody waits for it.
    if (t->thread.get_id() == std::this_thread::get_id()) {
      t->thread.detach();
    } else {
      // The map lock is already released, so a callback still running can use the timer functions
      // while this waits. After the join no further tick comes.
      t->thread.join();
    }
  }
  return true;
}

int LiveTimerThreads() { return g_live_threads.load(); }

void SetManualTimersForTest(bool manual) { g_manual_timers.store(manual); }

bool TimerSettingsForTest(uint32_t id, uint32_t* period_ms, uint32_t* resolution_ms) {
  std::lock_guard<std::mutex> lock(g_timers_mutex);
  auto it = g_timers.find(id);
  if (it == g_timers.end()) return false;
  if (period_ms) *period_ms = static_cast<uint32_t>(it->second->period_us / 1000);
  if (resolution_ms) *resolution_ms = it->second->resolution_ms;
  return true;
}

bool FireTimerForTest(uint32_t id) {
  std::shared_ptr<PeriodicTimer> t;
  {
    std::lock_guard<std::mutex> lock(g_timers_mutex);
    auto it = g_timers.find(id);
    // Only timers made in manual mode can be fired, as they have no thread.
    if (it == g_timers.end() || it->second->thread.joinable()) return false;
    t = it->second;
  }
  // The local shared_ptr keeps the timer alive if the callback kills it.
  t->callback(t->id, t->arg);
  return true;
}

}  // namespace plat
