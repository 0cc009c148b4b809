// Grouping a time slice's four message lists into chunks of the chunk stream: each
// chunk starts at the earliest head and takes, list by list, the messages that lie
// less than 0.02 s from it.
#pragma once
#include <cstdint>
#include <vector>

#include "presentation/replay_layout.h"
#include "race/event_message.h"

class DataFile;

// One recorded message in a slice's list.
struct ReplayBlock {
  EventMessage message;
  ReplayBlock* next = nullptr;
};

// Blocks for recorded messages: allocations of 32 first and 8 later, kept until the
// pool is released; freed blocks go to the front of the free list, so recording does
// not allocate per message once the pool has grown to the ring's needs.
class ReplayBlockPool {
 public:
  ReplayBlockPool() = default;
  ReplayBlockPool(const ReplayBlockPool&) = delete;
  ReplayBlockPool& operator=(const ReplayBlockPool&) = delete;
  ~ReplayBlockPool() { Release(); }

  ReplayBlock* Take();
  void Give(ReplayBlock* block);
  // Frees every allocation; only when no block is in use (program exit, tests).
  void Release();
  int32_t Allocated() const { return allocated_; }

 private:
  std::vector<ReplayBlock*> allocations_;
  ReplayBlock* free_ = nullptr;
  int32_t allocated_ = 0;
};

// A singly linked list of blocks with its tail, for appending.
struct ReplayList {
  ReplayBlock* head = nullptr;
  ReplayBlock* tail = nullptr;
  int32_t count = 0;

  void Append(ReplayBlock* block);
  ReplayBlock* PopFront();
  // Unlinks `block`; false when it is not in the list.
  bool Remove(ReplayBlock* block);
  // Every block back to the pool.
  void Clear(ReplayBlockPool& pool);
};

// The four lists of a slice: 0 vehicle state (category 1), 1 vehicle events and
// sounds (2, 3), 2 race control (4), 3 pit (6). -1 for a category not recorded.
inline constexpr int32_t kReplayLists = 4;
int32_t ReplayListOf(int32_t category);

// Merge sort by message time; on equal times the later half's message goes first.
void SortReplayList(ReplayList& list);

// What flushing one slice wrote.
struct ReplayFlushResult {
  int32_t chunks = 0;
  int32_t messages = 0;
  bool written = true;  // false when a write came short
};

// Writes the lists as chunks (sorting them first when `unsorted`), appends each chunk
// to `index` and returns every block to the pool; the lists end empty.
ReplayFlushResult FlushReplayLists(ReplayList (&lists)[kReplayLists], bool unsorted, DataFile& file,
                                   ReplayBlockPool& pool, std::vector<ReplayChunkEntry>& index);
