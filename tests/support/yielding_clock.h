// A scripted clock for loops that wait by sleeping zero time (giving up a time
// slice): each such sleep moves it on a little, so the loop makes progress.
#pragma once
#include <cstdint>

#include "platform/clock.h"

namespace swtest {

class YieldingClock : public plat::ManualClock {
 public:
  explicit YieldingClock(int64_t start_us = 1) : plat::ManualClock(start_us) {}
  void SleepMicros(int64_t us) override {
    ++sleeps;
    if (us <= 0) ++zeroSleeps;
    if (us == kIdle_us) ++idleSleeps;
    Advance(us > 0 ? us : kYield_us);
  }
  static constexpr int64_t kYield_us = 100;
  static constexpr int64_t kIdle_us = 5000;
  int sleeps = 0;
  int idleSleeps = 0;
  int zeroSleeps = 0;
};

}  // namespace swtest
