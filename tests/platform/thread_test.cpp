/*
 * Tests the recursive timed mutex and the worker thread that runs a callback in passes. A worker
 * starts paused, runs after Resume, and can be woken, paused, stopped and started again. The
 * callback records its passes in atomics that the test thread polls.
 */
#include "platform/thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "tests/support/wait_for.h"

namespace {
struct Probe {
  std::atomic<int> passes{0};
  std::atomic<bool> paused{false};
  std::atomic<bool> ran_while_paused{false};
};
void Count(void* arg) {
  auto* p = static_cast<Probe*>(arg);
  if (p->paused) p->ran_while_paused = true;
  ++p->passes;
}
}  // namespace

TEST(MutexTest, RecursiveAndTimed) {
  plat::Mutex m;
  ASSERT_TRUE(m.Lock());
  ASSERT_TRUE(m.Lock(0));  // recursive for its owner
  std::atomic<int> other{-1};
  std::thread t([&] { other = m.Lock(2) ? 1 : 0; });
  t.join();
  EXPECT_EQ(other, 0);  // another thread times out
  // One Unlock for each Lock; with one missing, the second thread could not get the mutex.
  m.Unlock();
  m.Unlock();
  std::thread t2([&] {
    other = m.Lock(50) ? 1 : 0;
    if (other) m.Unlock();
  });
  t2.join();
  EXPECT_EQ(other, 1);
}

TEST(WorkerTest, StartsPausedResumesPausesAndWakes) {
  Probe probe;
  plat::Worker w;
  // A long idle wait: only Wake can bring the next pass soon.
  ASSERT_TRUE(w.Start(&Count, &probe, 60LL * 1000000));
  EXPECT_TRUE(w.IsPaused());
  EXPECT_EQ(probe.passes, 0);
  w.Resume();
  ASSERT_TRUE(swtest::WaitFor([&] { return probe.passes >= 1; }));
  w.Wake();
  ASSERT_TRUE(swtest::WaitFor([&] { return probe.passes >= 2; }));
  ASSERT_TRUE(w.Pause());
  // Set only after Pause has returned, so a pass that was still finishing is not reported as
  // running while paused.
  probe.paused = true;
  for (int i = 0; i < 100; ++i) {
    w.Wake();
    std::this_thread::yield();
  }
  EXPECT_FALSE(probe.ran_while_paused);
  probe.paused = false;
  const int before = probe.passes;
  w.Resume();
  ASSERT_TRUE(swtest::WaitFor([&] { return probe.passes > before; }));
  w.Stop();
  EXPECT_FALSE(w.Running());
}

TEST(WorkerTest, StopsWhilePaused) {
  // Declared outside the block so that it outlives the worker whose callback points to it.
  Probe probe;
  {
    plat::Worker w;
    ASSERT_TRUE(w.Start(&Count, &probe, 5000));
    w.Stop();  // never resumed: must still end
    EXPECT_FALSE(w.Running());
    ASSERT_TRUE(w.Start(&Count, &probe, 5000));
  }  // the destructor stops a paused worker too
  EXPECT_EQ(probe.passes, 0);
}
