// Log lines that threads serving peers produce, written by a thread of their own.
// A producer copies its line into a bounded ring and goes on: it never waits on a
// lock, on the writing thread or on a reader of the stream. A full ring drops the
// line and counts it; the writer reports the count once it can write again.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <thread>

// A bounded ring for many producers and one consumer. Each slot carries a sequence
// number that says whose turn it is, so producers only race each other for the head
// (compare-and-swap) and never wait for the consumer.
class LogLineQueue {
 public:
  static constexpr size_t kSlots = 128;  // a power of two
  static constexpr size_t kLineBytes = 256;

  LogLineQueue();
  // Copies the line (cut to kLineBytes); false when the ring is full (dropped, counted).
  bool Push(const char* text, size_t length);
  // The consumer's side: the oldest line, false when none.
  bool Pop(char (&out)[kLineBytes], size_t& length);
  uint64_t Dropped() const { return dropped_.load(std::memory_order_relaxed); }

 private:
  struct Slot {
    std::atomic<size_t> turn{0};
    size_t length = 0;
    char text[kLineBytes];
  };
  Slot slots_[kSlots];
  std::atomic<size_t> head_{0};
  size_t tail_ = 0;  // the consumer's alone
  std::atomic<uint64_t> dropped_{0};
};

class LogLineWriter {
 public:
  // Writes one line; it may wait as long as the stream needs (it runs on the writer's thread).
  using Sink = void (*)(const char* text, size_t length);

  // `drop_prefix` opens the line that reports dropped lines ("transport").
  LogLineWriter(Sink sink, const char* drop_prefix);
  // Stops the thread; the sink must be able to finish the line it is writing.
  ~LogLineWriter();
  LogLineWriter(const LogLineWriter&) = delete;
  LogLineWriter& operator=(const LogLineWriter&) = delete;

  // Never waits. The line should end with its line feed.
  void Post(const char* text, size_t length);
  // Waits at most max_wait_ms until every posted line was handed to the sink.
  bool Drain(int32_t max_wait_ms);
  uint64_t Dropped() const { return queue_.Dropped(); }
  uint64_t Written() const { return written_.load(std::memory_order_relaxed); }

 private:
  void Loop();

  Sink sink_;
  const char* dropPrefix_;
  LogLineQueue queue_;
  std::atomic<uint32_t> posted_{0};  // the writer sleeps on its change
  std::atomic<uint64_t> pushed_{0};
  std::atomic<uint64_t> written_{0};
  std::atomic<bool> stop_{false};
  std::thread thread_;
};
