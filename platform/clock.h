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
};

// The clock in use: the real monotonic clock unless a test installed another.
Clock& GetClock();
// Installs `clock` (not owned); null puts the real clock back.
void SetClock(Clock* clock);

inline int64_t NowMicros() { return GetClock().NowMicros(); }
inline void SleepMicros(int64_t us) { GetClock().SleepMicros(us); }
inline void SleepMillis(int64_t ms) { GetClock().SleepMicros(ms * 1000); }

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
