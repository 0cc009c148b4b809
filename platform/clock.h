// The one monotonic clock. Every stopwatch, the race clock and every sleep read
// it through here, so tests can replace it with a clock they drive.
#pragma once
#include <cstdint>

namespace plat {

class Clock {
 public:
  virtual ~Clock() = default;
  virtual int64_t NowMicros() = 0;
  virtual void SleepMicros(int64_t us) = 0;
  // Sleeps until the clock reads `deadline_us`; at once when it is past. A deadline
  // does not drift with the time spent between reading the clock and sleeping.
  virtual void SleepUntilMicros(int64_t deadline_us) { SleepMicros(deadline_us - NowMicros()); }
};

// The clock in use: the real monotonic clock unless a test installed another.
Clock& GetClock();
// Installs `clock` (not owned); null puts the real clock back.
void SetClock(Clock* clock);

inline int64_t NowMicros() { return GetClock().NowMicros(); }
inline void SleepMicros(int64_t us) { GetClock().SleepMicros(us); }
inline void SleepMillis(int64_t ms) { GetClock().SleepMicros(ms * 1000); }
inline void SleepUntilMicros(int64_t deadline_us) { GetClock().SleepUntilMicros(deadline_us); }

// A clock that moves only when told; a sleep advances it by the time asked.
class ManualClock : public Clock {
 public:
  explicit ManualClock(int64_t start_us = 0) : now_us_(start_us) {}
  int64_t NowMicros() override;
  void SleepMicros(int64_t us) override;
  void Advance(int64_t us);
  void Set(int64_t us);

 private:
  int64_t now_us_;
};

// The local calendar time (month 1..12), for names that carry the date.
struct LocalTime {
  int32_t year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
};
LocalTime GetLocalTime();
// Installs a source tests drive; null puts the system's back.
using LocalTimeSource = LocalTime (*)();
void SetLocalTimeSource(LocalTimeSource source);

}  // namespace plat

namespace plat {

// The multimedia timer: a thread of its own calls `callback(id, arg)` every period.
// Callbacks of one timer never overlap; periods missed while one ran are skipped,
// not made up. Periods are on the real monotonic clock (a test's ManualClock would
// never move on its own).
using TimerCallback = void (*)(uint32_t id, void* arg);
// The timer's id (never 0), or 0 when the period is 0 or no thread can be made.
// The resolution is a hint and is not used.
uint32_t SetPeriodicTimer(uint32_t period_ms, uint32_t resolution_ms, TimerCallback callback, void* arg);
// Stops the timer: when it returns no callback is running and none will run. From
// inside its own callback it only stops it. False for an unknown id.
bool KillPeriodicTimer(uint32_t id);
// Timers whose thread still lives (a killed timer's thread is gone once Kill returned).
int LiveTimerThreads();

// Tests: while on, new timers get no thread; FireTimerForTest runs one tick of such
// a timer on the caller's thread (false for an unknown or killed id).
void SetManualTimersForTest(bool manual);
bool FireTimerForTest(uint32_t id);
// Tests: the period and resolution a live timer was set with; false for an unknown id.
bool TimerSettingsForTest(uint32_t id, uint32_t* period_ms, uint32_t* resolution_ms);

// The next tick's time after `now` for a timer started at `start` with `period`
// (all in microseconds): the first multiple of the period past now, so ticks missed
// during a long callback are skipped.
int64_t NextTickAfter(int64_t start, int64_t period, int64_t now);

}  // namespace plat
