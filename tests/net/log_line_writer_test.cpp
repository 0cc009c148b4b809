/*
 * Checks that threads posting log lines are not held up by an output that has stalled, that lines
 * lost meanwhile are counted and reported, and that each producer's lines keep their order. One
 * test puts a blocking sink behind a LogLineWriter, overfills it from two threads, then opens the
 * sink and compares the counts with what arrived. The other drives LogLineQueue alone with four
 * producers and one consumer. The sink receives only text and length, so it finds its stream
 * through a global pointer, which must stay set for as long as the writer lives.
 */
#include "net/log_line_writer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/wait_for.h"

namespace {

// A stream whose reader is away until the test lets it go on.
struct StuckStream {
  std::mutex m;
  std::condition_variable cv;
  bool open = false;
  std::vector<std::string> lines;
};
StuckStream* g_stream = nullptr;

void StuckSink(const char* text, size_t length) {
  std::unique_lock<std::mutex> lock(g_stream->m);
  // Waiting releases the mutex, so the test can lock it to set `open` while the sink is stuck
  // here.
  g_stream->cv.wait(lock, [] { return g_stream->open; });
  g_stream->lines.emplace_back(text, length);
}

// A standard error that nobody read used to stop the transport's worker inside its
// log line, and with it every join and the stop.
TEST(LogLineWriter, ProducersNeverWaitOnAStuckStreamAndDropsAreReported) {
  StuckStream stream;
  g_stream = &stream;
  {
    LogLineWriter writer(StuckSink, "transport");
    constexpr int kPerThread = 1500;
    std::vector<std::thread> producers;
    for (int t = 0; t < 2; ++t) {
      producers.emplace_back([t, &writer] {
        char line[64];
        for (int i = 0; i < kPerThread; ++i) {
          const int n = std::snprintf(line, sizeof line, "p%d %d\n", t, i);
          writer.Post(line, static_cast<size_t>(n));
        }
      });
    }
    for (std::thread& p : producers) p.join();  // returned with the stream still stuck
    const uint64_t dropped = writer.Dropped();
    // Of 3000 lines the queue keeps kSlots, and one more survives if the writer had already taken
    // it into the stuck sink; hence two possible counts.
    EXPECT_GE(dropped, 2u * kPerThread - LogLineQueue::kSlots - 1);
    EXPECT_LE(dropped, 2u * kPerThread - LogLineQueue::kSlots);
    {
      // This lock must end before Drain, because StuckSink needs the same mutex to finish a line.
      std::lock_guard<std::mutex> lock(stream.m);
      stream.open = true;
    }
    stream.cv.notify_all();
    EXPECT_TRUE(writer.Drain(10000));
    EXPECT_EQ(writer.Written() + dropped, 2u * kPerThread);
    ASSERT_TRUE(swtest::WaitFor([&] {
      std::lock_guard<std::mutex> lock(stream.m);
      return !stream.lines.empty() && stream.lines.back().find("dropped") != std::string::npos;
    }));
    std::lock_guard<std::mutex> lock(stream.m);
    EXPECT_EQ(stream.lines.back(),
              "transport: " + std::to_string(dropped) + " log lines dropped: the output could not take them\n");
    // Each producer's kept lines come out in its order.
    int last[2] = {-1, -1};
    // Stops before the last line, which is the drop report. Dropped lines leave gaps, so the
    // numbers need only rise, not follow one another.
    for (size_t k = 0; k + 1 < stream.lines.size(); ++k) {
      int t = -1, i = -1;
      ASSERT_EQ(std::sscanf(stream.lines[k].c_str(), "p%d %d", &t, &i), 2) << stream.lines[k];
      ASSERT_TRUE(t == 0 || t == 1);
      EXPECT_GT(i, last[t]);
      last[t] = i;
    }
  }
  g_stream = nullptr;
}

TEST(LogLineQueue, ManyProducersLoseNothingWhileThereIsRoom) {
  LogLineQueue queue;
  constexpr int kThreads = 4, kPerThread = 20000;
  std::atomic<int> done{0};
  std::vector<std::thread> producers;
  for (int t = 0; t < kThreads; ++t) {
    producers.emplace_back([t, &queue, &done] {
      for (int i = 0; i < kPerThread; ++i) {
        const uint32_t v = static_cast<uint32_t>(t) << 24 | static_cast<uint32_t>(i);
        while (!queue.Push(reinterpret_cast<const char*>(&v), sizeof v)) std::this_thread::yield();
      }
      ++done;
    });
  }
  std::vector<int> next(kThreads, 0);
  char line[LogLineQueue::kLineBytes];
  size_t length = 0;
  int taken = 0;
  while (taken < kThreads * kPerThread) {
    if (!queue.Pop(line, length)) {
      std::this_thread::yield();
      continue;
    }
    ASSERT_EQ(length, sizeof(uint32_t));
    uint32_t v;
    std::memcpy(&v, line, sizeof v);
    const int t = static_cast<int>(v >> 24), i = static_cast<int>(v & 0xFFFFFF);
    ASSERT_LT(t, kThreads);
    // Stricter than in the writer test: a refused Push is retried, so each thread's numbers must
    // arrive without a gap.
    ASSERT_EQ(i, next[t]) << "thread " << t;
    ++next[t];
    ++taken;
  }
  for (std::thread& p : producers) p.join();
  EXPECT_FALSE(queue.Pop(line, length));
  EXPECT_EQ(done.load(), kThreads);
  // A line longer than a slot is cut, never written past it.
  const std::string longer(LogLineQueue::kLineBytes + 40, 'x');
  ASSERT_TRUE(queue.Push(longer.data(), longer.size()));
  ASSERT_TRUE(queue.Pop(line, length));
  EXPECT_EQ(length, LogLineQueue::kLineBytes);
}

}  // namespace
