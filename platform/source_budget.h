// A spending budget per source (an IPv4 address, or any 64-bit key), refilled at a
// steady rate up to a burst. Public ports answer strangers, write log lines for
// them and weigh their passwords through budgets like this, so one source cannot
// take more than its share however fast it sends.
//
// Sources live in a fixed table. An entry whose budget has refilled to the burst
// holds nothing worth keeping and is reused, so entries expire by time and are
// never pushed out by newcomers. When every entry is busy, sources without one
// share a single overflow budget: a flood from many (spoofed) addresses neither
// grows the table nor restores anybody's budget. Entries are found by a hash of
// the source and kept in the order they refill, so a datagram from a new source
// costs about what one from a known source does, however full the table.
#pragma once
#include <cstdint>
#include <set>
#include <utility>
#include <vector>

#include "platform/thread.h"

namespace plat {

class SourceBudget {
 public:
  // `capacity` sources at most; each starts with `burst` and regains
  // `per_second` each second, never above `burst`.
  SourceBudget(int32_t capacity, double burst, double per_second);

  // Spends `cost` when the source has it; false (nothing spent) when it has not.
  bool Spend(uint64_t source, double cost, int64_t now_us);
  // Spends `cost`, or whatever is left when that is less (never below zero, so a
  // flood through the overflow budget shuts others out for one refill, not longer).
  void Charge(uint64_t source, double cost, int64_t now_us);
  // Gives the source `amount` more, never above the burst.
  void Credit(uint64_t source, double amount, int64_t now_us);
  // What the source could spend now.
  double Available(uint64_t source, int64_t now_us);
  // Times a source found every entry busy and used the shared overflow budget.
  uint32_t OverflowCount();
  // Sources holding an entry that has not refilled yet.
  int32_t ActiveSources(int64_t now_us);
  int32_t Capacity() const { return static_cast<int32_t>(entries_.size()); }
  void Clear();

 private:
  struct Entry {
    uint64_t source = 0;
    double level = 0.0;
    int64_t stamp_us = 0;
    int64_t full_us = 0;  // when the level reaches the burst
  };
  // The source's entry refilled to now: its own, a free one (claimed only with
  // `claim`; null otherwise) or, when every entry is busy, the overflow one.
  Entry* Find(uint64_t source, int64_t now_us, bool claim);
  void Refill(Entry& e, int64_t now_us) const;
  // After the level changed: when the entry is full again, and its place in the order.
  void Settle(Entry& e);

  // Source to entry: open addressing with linear probing in a table at least twice
  // the entries' number, so a lookup, found or not, reads a slot or two side by side.
  class Index {
   public:
    explicit Index(size_t entries);
    int32_t Find(uint64_t source) const;  // -1 when absent
    void Insert(uint64_t source, int32_t entry);
    void Erase(uint64_t source);
    void Clear();

   private:
    struct Slot {
      uint64_t source = 0;
      int32_t entry = -1;  // -1: empty
    };
    size_t Home(uint64_t source) const;
    std::vector<Slot> slots_;
    size_t mask_ = 0;
    int shift_ = 0;
  };

  std::vector<Entry> entries_;
  int32_t claimed_ = 0;  // entries [0, claimed_) hold a source
  Index index_;
  std::set<std::pair<int64_t, int32_t>> byFull_;  // (full_us, entry): the first refills first
  Entry overflow_;
  double burst_;
  double per_second_;
  uint32_t overflows_ = 0;
  Mutex mutex_;
};

}  // namespace plat
