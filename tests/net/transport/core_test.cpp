#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "platform/clock.h"
#include "tests/net/transport/loop_core.h"
#include "tests/support/wait_for.h"

namespace {
struct LogCapture : TransportCallbacks {
  void OnLogMessage(const char* text, int32_t level) override {
    std::lock_guard<std::mutex> g(m);
    lines.push_back(std::to_string(level) + " " + text);
  }
  std::vector<std::string> Lines() {
    std::lock_guard<std::mutex> g(m);
    return lines;
  }
  std::mutex m;
  std::vector<std::string> lines;
};

class ManualClockTest : public ::testing::Test {
 protected:
  void SetUp() override { plat::SetClock(&clock); }
  void TearDown() override { plat::SetClock(nullptr); }
  plat::ManualClock clock{1000000};
};
}  // namespace

TEST(TransportRoutingTest, RoutesByFlagAndSet) {
  const struct {
    const char* name;
    int32_t nodes;  // node table size (0: empty)
    bool reliable;
    bool all;
    std::vector<int32_t> ids;
    int32_t outgoing;              // packets queued at once
    std::vector<int32_t> bundles;  // nodes that got a bundle
  } cases[] = {
      {"reliable goes out as it is", 3, true, true, {}, 1, {}},
      {"unreliable to all nodes", 3, false, true, {}, 0, {1, 2, 3}},
      {"unreliable to a set", 3, false, false, {2, 5}, 0, {2, 5}},
      {"all nodes with an empty table", 0, false, true, {}, 0, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LoopLink link;
    LoopCore core(&link);
    if (c.nodes > 0) core.JoinLink(1, c.nodes);
    TransportPacket* p = core.AcquirePacket();
    p->SetHeader(1, 0, c.reliable ? 1 : 0, 0, 9);
    p->destination->all_nodes = c.all;
    for (int32_t id : c.ids) p->destination->AddNode(id);
    p->destination->AddAddress({0x7F000001, 4000});  // never used on this path
    core.RouteUserMessage(p);
    EXPECT_EQ(core.OutgoingCount(), c.outgoing);
    std::vector<int32_t> bundles;
    for (int32_t i = 0; i < core.ActiveBundleCount(); ++i) bundles.push_back(core.ActiveBundleAt(i)->node);
    EXPECT_EQ(bundles, c.bundles);
    core.ClearOutgoing();
  }
}

TEST_F(ManualClockTest, FailedPacketIsSentSixTimesThenDropped) {
  LogCapture log;
  LoopLink link;
  LoopCore core(&link, &log);
  core.JoinLink(1, 2);
  core.fail_sends = true;
  TransportPacket* p = core.AcquirePacket();
  p->SetHeader(1, 0, 1, 0, 0);
  p->destination->AddNode(2);
  core.QueueOutgoing(p);
  core.WorkerPass();  // starts the timers' first tick
  for (int step = 0; step < 1000; ++step) {
    clock.Advance(10000);
    core.WorkerPass();
  }
  ASSERT_EQ(core.send_times_us.size(), 6u);
  for (size_t i = 1; i < core.send_times_us.size(); ++i) {
    SCOPED_TRACE(i);
    const int64_t gap = core.send_times_us[i] - core.send_times_us[i - 1];
    // The countdown is lowered only at upkeeps (about every 0.34 s).
    EXPECT_GE(gap, 680000);
    EXPECT_LE(gap, 1100000);
  }
  for (double u : core.upkeeps_s) EXPECT_GT(u, 0.333);
  EXPECT_EQ(core.ResendCount(), 0);
  EXPECT_EQ(core.Drops(DropCause::ResendExhausted), 1u);
  const auto lines = core.Drops(DropCause::ResendExhausted) ? log.Lines() : std::vector<std::string>{};
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], "2 Dropped 1 message(s): not sent after six tries");
}

TEST_F(ManualClockTest, DropReportsAreRateLimited) {
  LogCapture log;
  LoopLink link;
  LoopCore core(&link, &log);
  for (int i = 0; i < 50; ++i) core.CountDrop(DropCause::Refused);
  core.ReportDrops();
  core.CountDrop(DropCause::Refused);
  core.ReportDrops();  // within 10 s: no line
  EXPECT_EQ(log.Lines().size(), 1u);
  clock.Advance(10000000);
  core.ReportDrops();
  const auto lines = log.Lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "2 Dropped 50 message(s): not accepted from its sender");
  EXPECT_EQ(lines[1], "2 Dropped 1 message(s): not accepted from its sender");
}

TEST_F(ManualClockTest, WorkerTiming) {
  LoopLink link;
  LoopCore core(&link);
  core.WorkerPass();
  clock.Advance(5000);  // below 1/128 s: no network pass
  core.WorkerPass();
  EXPECT_TRUE(core.send_times_us.empty() && core.upkeeps_s.empty());
  clock.Advance(30 * 1000000);  // a stalled machine: counts as 10 s
  const double search_before = core.TimeSinceHostSearch();
  core.WorkerPass();
  ASSERT_EQ(core.upkeeps_s.size(), 1u);
  EXPECT_DOUBLE_EQ(core.upkeeps_s[0], 10.0);
  EXPECT_DOUBLE_EQ(core.TimeSinceHostSearch() - search_before, 10.0);
}

// The worker sleeps until its next pass is due: a fixed shorter wait woke it
// about twice per pass, the second time for nothing.
TEST_F(ManualClockTest, WorkerWaitsUntilItsNextPassIsDue) {
  LoopLink link;
  LoopCore core(&link);
  core.WorkerPass();
  clock.Advance(8000);
  core.WorkerPass();  // a pass: the tick restarts here
  ASSERT_EQ(core.pumps, 1);
  const int64_t tick_us = 7813 + TransportCore::kDueSlackUs;  // 1/128 s, rounded up
  struct Step {
    int64_t advance_us;  // negative: the clock is set back
    int32_t pumps;       // passes so far
    int64_t wait_us;
  };
  const Step steps[] = {
      {0, 1, tick_us},
      {5000, 1, tick_us - 5000},
      {2800, 1, tick_us - 7800},
      {20, 2, tick_us},              // due: a pass, then a whole tick
      {-1000000, 2, tick_us},        // set back: never longer than a tick
      {30 * 1000000, 3, tick_us},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.advance_us);
    clock.Advance(s.advance_us);
    core.WorkerPass();
    EXPECT_EQ(core.pumps, s.pumps);
    EXPECT_EQ(core.NextWaitUs(), s.wait_us);
  }
}

TEST_F(ManualClockTest, ClockContinuesAcrossSuspendAndResume) {
  LoopLink link;
  LoopCore core(&link);
  clock.Advance(2500000);
  EXPECT_DOUBLE_EQ(core.GetTime(), 2.5);
  ASSERT_TRUE(core.StartThread());
  ASSERT_TRUE(core.ResumeThread());
  ASSERT_TRUE(core.SuspendThread());
  clock.Advance(500000);
  const double before = core.GetTime();
  ASSERT_TRUE(core.ResumeThread());
  EXPECT_DOUBLE_EQ(core.GetTime(), before);
  clock.Advance(250000);
  EXPECT_DOUBLE_EQ(core.GetTime(), 3.25);
  core.StopThread();
  EXPECT_FALSE(core.HasThread());
}

TEST(TransportCoreTest, StopsAPausedWorker) {
  LoopLink link;
  LoopCore core(&link);
  ASSERT_TRUE(core.StartThread());  // created paused, never resumed
  core.StopThread();
  EXPECT_FALSE(core.HasThread());
  ASSERT_TRUE(core.StartThread());
  // Destruction with a paused worker must not hang either.
}

TEST(TransportCoreTest, TwoCoresExchangeMessages) {
  LoopLink link;
  LoopCore a(&link), b(&link);
  a.JoinLink(1, 2);
  b.JoinLink(2, 2);
  a.StartThread();
  b.StartThread();
  a.ResumeThread();
  b.ResumeThread();
  // One reliable message straight out, three unreliable ones in a bundle.
  for (int i = 0; i < 4; ++i) {
    TransportPacket* p = a.AcquirePacket();
    const uint8_t payload[2] = {static_cast<uint8_t>(i), 0x5A};
    p->SetPayload(payload, 2);
    p->SetHeader(1, 0, i == 0 ? 1 : 0, 2, 100 + i);
    p->destination->AddNode(2);
    a.RouteUserMessage(p);
  }
  a.FlushBundles(0);
  a.WakeWorker();
  // A frame no correct peer sends (header length 3) is dropped and counted.
  b.Inject(1, {3, 0, 1, 0, 1, 0, 0, 7});
  ASSERT_TRUE(swtest::WaitFor([&] { return b.IncomingCount() == 4 && b.Drops(DropCause::HeaderLength) == 1; }));
  std::vector<uint32_t> values;
  TransportPacket* p = nullptr;
  while (b.TakeIncoming(p)) {
    EXPECT_EQ(p->sender, 1);
    values.push_back(p->Value());
    b.ReleasePacket(p);
  }
  EXPECT_EQ(values, (std::vector<uint32_t>{100, 101, 102, 103}));
}

namespace {
// A core whose worker makes a Leave-like ResumeThread call while the caller's
// thread is suspending it (a refusal or a lost host arriving at that moment).
class ResumingCore : public LoopCore {
 public:
  using LoopCore::LoopCore;
  bool ReceivePump() override {
    if (resume_from_worker.exchange(false)) {
      in_pump = true;
      swtest::WaitFor([&] { return WorkerPauseRequested(); });
      ResumeThread();
      resumed = true;
    }
    return LoopCore::ReceivePump();
  }
  std::atomic<bool> resume_from_worker{false};
  std::atomic<bool> in_pump{false};
  std::atomic<bool> resumed{false};
};
}  // namespace

TEST(TransportCoreTest, WorkerResumingItselfDuringSuspendDoesNotDeadlock) {
  LoopLink link;
  ResumingCore core(&link);
  ASSERT_TRUE(core.StartThread());
  ASSERT_TRUE(core.ResumeThread());
  core.resume_from_worker = true;
  ASSERT_TRUE(swtest::WaitFor([&] { return core.in_pump.load(); }));
  std::atomic<bool> suspended{false};
  std::thread caller([&] { suspended = core.SuspendThread(); });
  if (!swtest::WaitFor([&] { return suspended.load(); }, 20000)) {
    ADD_FAILURE() << "SuspendThread and the worker's ResumeThread wait for each other";
    std::fflush(stdout);
    std::_Exit(1);  // both threads are stuck: nothing can be joined
  }
  caller.join();
  EXPECT_TRUE(core.resumed);
  EXPECT_TRUE(core.WorkerPauseRequested());  // the suspend stands
}
