/*
 * Tests periodic timers: the tick arithmetic, firing by hand, and killing a timer from another
 * thread or from its own callback. OnTick records what it sees in a shared Ticks, whose atomics
 * the test sets to steer the callback and reads to judge it. Thread counts are compared with a
 * baseline taken before the timer is made.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/clock.h"
#include "tests/support/wait_for.h"

namespace {

TEST(PeriodicTimer, MissedTicksAreSkipped) {
  // Each result is the first multiple of the period after now, counted from start: 300000 / 67000
  // is 4 whole periods, so tick 5 at 335000 is next.
  const struct {
    int64_t start, period, now, next;
  } cases[] = {
      {0, 67000, 0, 67000},         // first tick one period after the start
      {0, 67000, 66999, 67000},
      {0, 67000, 67000, 134000},    // on time: the next one
      {0, 67000, 300000, 335000},   // a callback of 0.3 s: ticks 2-4 are dropped
      {1000, 10, 500, 1010},        // a clock reading before the start
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.now);
    EXPECT_EQ(plat::NextTickAfter(c.start, c.period, c.now), c.next);
  }
}

struct Ticks {
  std::atomic<int> count{0};
  std::atomic<bool> inside{false};
  std::atomic<bool> overlapped{false};
  std::atomic<bool> hold{false};       // the callback waits while set
  std::atomic<bool> held{false};       // it has reached the wait
  std::atomic<bool> killed{false};     // set by the killer once Kill returned
  std::atomic<bool> ran_past_kill{false};
  std::atomic<bool> kill_self{false};
  std::atomic<bool> self_kill_result{false};
};

void OnTick(uint32_t id, void* arg) {
  auto* t = static_cast<Ticks*>(arg);
  if (t->killed) t->ran_past_kill = true;
  // exchange returns the old value, so finding true means another call is still inside.
  if (t->inside.exchange(true)) t->overlapped = true;
  t->count++;
  if (t->hold) {
    t->held = true;
    // Kill is called meanwhile from another thread: it must not return before we do.
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(100);
    while (std::chrono::steady_clock::now() < end) {
      if (t->killed) t->ran_past_kill = true;
      std::this_thread::yield();
    }
  }
  // A kill from inside the callback cannot wait for that callback to end, or it would wait for
  // itself.
  if (t->kill_self) t->self_kill_result = plat::KillPeriodicTimer(id);
  t->inside = false;
}

TEST(PeriodicTimer, FiredByHandWithoutAThread) {
  plat::SetManualTimersForTest(true);
  Ticks t;
  const int threads = plat::LiveTimerThreads();
  const uint32_t id = plat::SetPeriodicTimer(67, 10, OnTick, &t);
  ASSERT_NE(id, 0u);
  EXPECT_EQ(plat::LiveTimerThreads(), threads);
  EXPECT_TRUE(plat::FireTimerForTest(id));
  EXPECT_TRUE(plat::FireTimerForTest(id));
  EXPECT_EQ(t.count, 2);
  EXPECT_TRUE(plat::KillPeriodicTimer(id));
  EXPECT_FALSE(plat::FireTimerForTest(id));
  EXPECT_FALSE(plat::KillPeriodicTimer(id));
  EXPECT_EQ(plat::SetPeriodicTimer(0, 10, OnTick, &t), 0u);
  // The switch affects timers made later, so it is put back for the tests that need real threads.
  plat::SetManualTimersForTest(false);
}

TEST(PeriodicTimer, KillWaitsForTheRunningTick) {
  Ticks t;
  const int threads = plat::LiveTimerThreads();
  const uint32_t id = plat::SetPeriodicTimer(2, 1, OnTick, &t);
  ASSERT_NE(id, 0u);
  EXPECT_FALSE(plat::FireTimerForTest(id));  // it has a thread
  ASSERT_TRUE(swtest::WaitFor([&] { return t.count >= 3; }));
  t.hold = true;
  // Waiting for held ensures that Kill is called while a callback is running.
  ASSERT_TRUE(swtest::WaitFor([&] { return t.held.load(); }));
  std::thread killer([&] {
    EXPECT_TRUE(plat::KillPeriodicTimer(id));
    t.killed = true;
  });
  killer.join();
  EXPECT_FALSE(t.ran_past_kill);
  EXPECT_FALSE(t.overlapped);
  EXPECT_EQ(plat::LiveTimerThreads(), threads);
}

TEST(PeriodicTimer, CallbackKillsItsOwnTimer) {
  Ticks t;
  t.kill_self = true;
  const int threads = plat::LiveTimerThreads();
  const uint32_t id = plat::SetPeriodicTimer(1, 1, OnTick, &t);
  ASSERT_NE(id, 0u);
  // The timer's thread ends after its callback returns, so the test waits for it; t must stay
  // alive until then.
  ASSERT_TRUE(swtest::WaitFor([&] { return plat::LiveTimerThreads() == threads; }));
  EXPECT_EQ(t.count, 1);
  EXPECT_TRUE(t.self_kill_result);
  EXPECT_FALSE(plat::KillPeriodicTimer(id));
}

}  // namespace
