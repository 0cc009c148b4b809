/*
 * Groups recorded messages by time and writes them into the chunk stream. Blocks leave a pool,
 * wait in one of four linked lists and go back to the pool once a flush has dealt with them. A
 * flush drops what the format cannot hold, sorts if asked, then repeatedly takes the earliest head
 * as a chunk's time and gathers its neighbours from each list. Gathering in a list stops at the
 * first message outside the window, so the lists must be in time order, either by arrival or
 * through the sort.
 */
#include "presentation/replay_chunks.h"

#include <cmath>

#include "common/data_file.h"

namespace {

constexpr int32_t kFirstBlocks = 32;
constexpr int32_t kMoreBlocks = 8;
// A chunk's count is written as a uint16_t, so a fuller group is split and the rest goes into a
// further chunk.
constexpr int32_t kMaxChunkRecords = 0xFFFF;

// Relinks the blocks instead of copying them; both inputs must end in null. The dummy node on the
// stack spares a special case for the first element.
ReplayBlock* Merge(ReplayBlock* left, ReplayBlock* right) {
  ReplayBlock head;
  ReplayBlock* tail = &head;
  while (left && right) {
    // The left element only when strictly earlier: on a tie the right one goes first.
    if (left->message.Time() < right->message.Time()) {
      tail->next = left;
      left = left->next;
    } else {
      tail->next = right;
      right = right->next;
    }
    tail = tail->next;
  }
  tail->next = left ? left : right;
  return head.next;
}

// `count` must be the list's true length, because the walk to the middle does not test for null.
// Five blocks split into 2 and 3.
ReplayBlock* SortBlocks(ReplayBlock* first, int32_t count) {
  if (count < 2) return first;
  const int32_t half = count / 2;
  ReplayBlock* last_left = first;
  for (int32_t i = 1; i < half; ++i) last_left = last_left->next;
  ReplayBlock* right = last_left->next;
  // Without this cut the left half would run on into the right one and Merge would meet the same
  // blocks twice.
  last_left->next = nullptr;
  return Merge(SortBlocks(first, half), SortBlocks(right, count - half));
}

}  // namespace

ReplayBlock* ReplayBlockPool::Take() {
  if (!free_) {
    const int32_t n = allocated_ == 0 ? kFirstBlocks : kMoreBlocks;
    ReplayBlock* blocks = new ReplayBlock[static_cast<size_t>(n)];
    allocations_.push_back(blocks);
    allocated_ += n;
    for (int32_t i = 0; i < n; ++i) Give(&blocks[i]);
  }
  // Only the link is reset; the message still holds what the block's last user left there.
  ReplayBlock* b = free_;
  free_ = b->next;
  b->next = nullptr;
  return b;
}

void ReplayBlockPool::Give(ReplayBlock* block) {
  if (!block) return;
  block->next = free_;
  free_ = block;
}

void ReplayBlockPool::Release() {
  for (ReplayBlock* blocks : allocations_) delete[] blocks;
  allocations_.clear();
  free_ = nullptr;
  allocated_ = 0;
}

void ReplayList::Append(ReplayBlock* block) {
  block->next = nullptr;
  if (tail) tail->next = block;
  else head = block;
  tail = block;
  ++count;
}

ReplayBlock* ReplayList::PopFront() {
  ReplayBlock* b = head;
  if (!b) return nullptr;
  head = b->next;
  // An emptied list must drop its tail too, or the next Append would link through a block that has
  // left.
  if (!head) tail = nullptr;
  b->next = nullptr;
  --count;
  return b;
}

bool ReplayList::Remove(ReplayBlock* block) {
  ReplayBlock* before = nullptr;
  for (ReplayBlock* b = head; b; before = b, b = b->next) {
    if (b != block) continue;
    (before ? before->next : head) = b->next;
    // Removing the last block moves the tail to its predecessor, or to null when it was alone.
    if (tail == b) tail = before;
    b->next = nullptr;
    --count;
    return true;
  }
  return false;
}

void ReplayList::Clear(ReplayBlockPool& pool) {
  while (ReplayBlock* b = PopFront()) pool.Give(b);
}

int32_t ReplayListOf(int32_t category) {
  switch (category) {
    case event::kVehicleState: return 0;
    case event::kVehicleEvent:
    case event::kSound: return 1;
    case event::kRaceControl: return 2;
    case event::kPit: return 3;
    default: return -1;
  }
}

void SortReplayList(ReplayList& list) {
  list.head = SortBlocks(list.head, list.count);
  list.tail = list.head;
  while (list.tail && list.tail->next) list.tail = list.tail->next;
}

ReplayFlushResult FlushReplayLists(ReplayList (&lists)[kReplayLists], bool unsorted, DataFile& file,
                                   ReplayBlockPool& pool, std::vector<ReplayChunkEntry>& index) {
  ReplayFlushResult result;
  // A message the file cannot hold, or one without a usable time, would leave the
  // chunk stream unreadable or the grouping without progress.
  for (ReplayList& list : lists) {
    // Popping and appending keeps the order of the messages that stay.
    ReplayList kept;
    while (ReplayBlock* b = list.PopFront()) {
      if (ReplayRecordFault(b->message.header) || !std::isfinite(b->message.Time())) pool.Give(b);
      else kept.Append(b);
    }
    list = kept;
  }
  if (unsorted)
    for (ReplayList& list : lists) SortReplayList(list);
  for (;;) {
    float t = 0.0f;
    int32_t earliest = -1;
    for (int32_t i = 0; i < kReplayLists; ++i)
      if (lists[i].head && (earliest < 0 || lists[i].head->message.Time() < t)) {
        t = lists[i].head->message.Time();
        earliest = i;
      }
    if (earliest < 0) break;
    ReplayList chunk;
    for (ReplayList& list : lists)
      while (list.head && chunk.count < kMaxChunkRecords) {
        const float m = list.head->message.Time();
        // Both ends are open: with T = 10 s a message at 10.015 joins and one at 10.03 waits for a
        // later chunk.
        if (!(t - replay::kChunkWindow_s < m && m < t + replay::kChunkWindow_s)) break;
        chunk.Append(list.PopFront());
      }
    // Where T + 0.02 rounds to T the window is empty: the earliest message goes alone.
    if (chunk.count == 0) chunk.Append(lists[earliest].PopFront());
    ReplayChunkEntry entry;
    bool ok = WriteReplayChunkEntry(file, t, static_cast<uint16_t>(chunk.count), &entry);
    // The write stands before `&& ok`, so the remaining records are still written after one has
    // failed.
    for (ReplayBlock* b = chunk.head; b; b = b->next) ok = WriteReplayEventRecord(file, b->message, t) && ok;
    result.messages += chunk.count;
    chunk.Clear(pool);
    if (ok) index.push_back(entry);
    result.written = result.written && ok;
    ++result.chunks;
  }
  return result;
}
