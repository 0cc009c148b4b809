/*
 * Carries log lines from many threads to one writer thread through a fixed ring. Post copies a
 * line into a slot and wakes the writer; Loop pops the lines in ring order, hands them to the
 * sink, reports new drops and sleeps until posted_ changes. A slot's turn number passes it between
 * producers and consumer, so Pop must stay on a single thread.
 */
#include "net/log_line_writer.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "platform/clock.h"

// Masking replaces a modulo only for such sizes: position 130 & 127 gives slot 2.
static_assert((LogLineQueue::kSlots & (LogLineQueue::kSlots - 1)) == 0, "the ring's size is a power of two");

LogLineQueue::LogLineQueue() {
  // A turn equal to the position means free, position + 1 filled, position + 128 free for the next
  // lap. Slot 5 goes 5, 6, 133.
  for (size_t i = 0; i < kSlots; ++i) slots_[i].turn.store(i, std::memory_order_relaxed);
}

bool LogLineQueue::Push(const char* text, size_t length) {
  size_t pos = head_.load(std::memory_order_relaxed);
  Slot* slot = nullptr;
  for (;;) {
    slot = &slots_[pos & (kSlots - 1)];
    const size_t turn = slot->turn.load(std::memory_order_acquire);
    const intptr_t diff = static_cast<intptr_t>(turn) - static_cast<intptr_t>(pos);
    if (diff == 0) {
      // A failed exchange reloads pos, so the loop retries with the slot of the new head.
      if (head_.compare_exchange_weak(pos, pos + 1, std::memory_order_relaxed)) break;
    } else if (diff < 0) {
      dropped_.fetch_add(1, std::memory_order_relaxed);  // the consumer has not freed it yet
      return false;
    } else {
      pos = head_.load(std::memory_order_relaxed);
    }
  }
  if (length > kLineBytes) length = kLineBytes;
  if (length) std::memcpy(slot->text, text, length);
  slot->length = length;
  // Must come last: the release makes text and length visible to the Pop that sees this turn.
  slot->turn.store(pos + 1, std::memory_order_release);
  return true;
}

bool LogLineQueue::Pop(char (&out)[kLineBytes], size_t& length) {
  Slot& slot = slots_[tail_ & (kSlots - 1)];
  // A slot claimed but not yet filled also stops the consumer, even if later slots are ready,
  // which keeps the order.
  if (slot.turn.load(std::memory_order_acquire) != tail_ + 1) return false;
  length = slot.length;
  std::memcpy(out, slot.text, length);
  slot.turn.store(tail_ + kSlots, std::memory_order_release);
  ++tail_;
  return true;
}

LogLineWriter::LogLineWriter(Sink sink, const char* drop_prefix) : sink_(sink), dropPrefix_(drop_prefix) {
  thread_ = std::thread(&LogLineWriter::Loop, this);
}

LogLineWriter::~LogLineWriter() {
  stop_.store(true, std::memory_order_release);
  posted_.fetch_add(1, std::memory_order_release);
  posted_.notify_one();
  if (thread_.joinable()) thread_.join();
}

void LogLineWriter::Post(const char* text, size_t length) {
  if (queue_.Push(text, length)) pushed_.fetch_add(1, std::memory_order_relaxed);
  // A futex wake: it takes no lock the writer could hold.
  posted_.fetch_add(1, std::memory_order_release);
  posted_.notify_one();
}

// Post counts a line only after Push, so written_ can briefly run ahead of pushed_; hence the
// less-than test.
bool LogLineWriter::Drain(int32_t max_wait_ms) {
  // Counted in sleeps, not clock readings: a test's clock may stand still.
  for (int32_t waited_ms = 0; written_.load(std::memory_order_acquire) < pushed_.load(std::memory_order_acquire);
       ++waited_ms) {
    if (waited_ms >= max_wait_ms) return false;
    plat::SleepMillis(1);
  }
  return true;
}

void LogLineWriter::Loop() {
  uint64_t reported = 0;
  char line[LogLineQueue::kLineBytes];
  for (;;) {
    // Read before draining: a line posted after this changes posted_, so the wait below returns at
    // once instead of missing it.
    const uint32_t seen = posted_.load(std::memory_order_acquire);
    size_t length = 0;
    while (queue_.Pop(line, length)) {
      sink_(line, length);
      written_.fetch_add(1, std::memory_order_release);
    }
    const uint64_t dropped = queue_.Dropped();
    if (dropped != reported) {
      const int n = std::snprintf(line, sizeof line, "%s: %" PRIu64 " log lines dropped: the output could not take them\n",
                                  dropPrefix_, dropped - reported);
      // snprintf returns the untruncated length, so it is cut to the 255 characters the buffer can
      // hold.
      if (n > 0) sink_(line, static_cast<size_t>(n) < sizeof line ? static_cast<size_t>(n) : sizeof line - 1);
      reported = dropped;
    }
    // Checked after the drain, so lines already queued at shutdown are still written.
    if (stop_.load(std::memory_order_acquire)) return;
    posted_.wait(seen, std::memory_order_acquire);
  }
}
