/*
 * Meters spending per source with levels that are refilled lazily, from the time each caller
 * passes in, rather than by a timer. A spend, charge or credit takes the mutex, finds the entry,
 * brings its level up to now, changes it and works out when it will be full again. The entry
 * table, the hash index and the set ordered by refill time must agree on who holds which entry.
 * The overflow entry stands outside the index and the set.
 */
#include "platform/source_budget.h"

#include <cmath>
#include <limits>

namespace plat {

// The size is a power of two so that mask_ can wrap a probe, and shift_ is 64 minus its exponent
// so that Home yields a valid slot. For 100 entries the size grows from 4 to 256 and shift_ falls
// from 62 to 56.
SourceBudget::Index::Index(size_t entries) {
  size_t size = 4;
  shift_ = 62;
  while (size < 2 * entries) {
    size *= 2;
    --shift_;
  }
  slots_.resize(size);
  mask_ = size - 1;
}

size_t SourceBudget::Index::Home(uint64_t source) const {
  // Fibonacci hashing: neighbouring addresses land far apart.
  return static_cast<size_t>((source * 0x9E3779B97F4A7C15ull) >> shift_);
}

int32_t SourceBudget::Index::Find(uint64_t source) const {
  // Ends at an empty slot: at most half the slots are ever taken.
  for (size_t i = Home(source);; i = (i + 1) & mask_) {
    const Slot& s = slots_[i];
    if (s.entry < 0) return -1;
    if (s.source == source) return s.entry;
  }
}

// The source must be absent, since duplicates are not looked for. The probe ends because the table
// has spare slots.
void SourceBudget::Index::Insert(uint64_t source, int32_t entry) {
  size_t i = Home(source);
  while (slots_[i].entry >= 0) i = (i + 1) & mask_;
  slots_[i] = Slot{source, entry};
}

void SourceBudget::Index::Erase(uint64_t source) {
  size_t i = Home(source);
  while (slots_[i].entry >= 0 && slots_[i].source != source) i = (i + 1) & mask_;
  if (slots_[i].entry < 0) return;
  slots_[i].entry = -1;
  // Close the gap: a later slot of the run moves back unless its home lies after the gap.
  for (size_t j = (i + 1) & mask_; slots_[j].entry >= 0; j = (j + 1) & mask_) {
    const size_t home = Home(slots_[j].source);
    // With the gap at 3, a source in slot 5 whose home is 4 stays, but one whose home is 2 must
    // move, or its lookup would stop at the empty slot 3. The second form covers a run that wraps:
    // in 8 slots, with the gap at 6 and j at 1, homes 7, 0 and 1 stay.
    const bool stays = i <= j ? (i < home && home <= j) : (i < home || home <= j);
    if (stays) continue;
    slots_[i] = slots_[j];
    slots_[j].entry = -1;
    i = j;
  }
}

void SourceBudget::Index::Clear() {
  for (Slot& s : slots_) s = Slot{};
}

// At least one entry exists whatever the capacity, so Find can read the first element of byFull_
// once the table is fully claimed. index_ is sized from entries_, which therefore has to be
// declared before it.
SourceBudget::SourceBudget(int32_t capacity, double burst, double per_second)
    : entries_(static_cast<size_t>(capacity > 0 ? capacity : 1)),
      index_(entries_.size()),
      burst_(burst),
      per_second_(per_second) {
  overflow_.level = burst_;
}

// Leaves full_us alone, as waiting does not change the moment of being full; the set's order thus
// stays valid without Settle. With burst 10 and 2 per second, level 4 becomes 7 after 1.5 seconds.
// A clock that steps back changes neither a partly filled level nor the stamp.
void SourceBudget::Refill(Entry& e, int64_t now_us) const {
  if (now_us >= e.full_us) {
    e.level = burst_;
  } else if (now_us > e.stamp_us) {
    e.level += static_cast<double>(now_us - e.stamp_us) * 1.0e-6 * per_second_;
    if (e.level > burst_) e.level = burst_;
  }
  if (now_us > e.stamp_us) e.stamp_us = now_us;
}

void SourceBudget::Settle(Entry& e) {
  int64_t full = e.stamp_us;
  if (e.level < burst_) {
    // Level 4 of 10 at 2 per second is full 3,000,000 us after the stamp. With no refill rate the
    // wait is infinite and ends up as the largest time, so the entry is not reused. Rounding up
    // keeps an entry from counting as full too early.
    const double wait_us = per_second_ > 0.0 ? (burst_ - e.level) / per_second_ * 1.0e6 : HUGE_VAL;
    const double limit = static_cast<double>(std::numeric_limits<int64_t>::max() - e.stamp_us);
    full = !(wait_us < limit) ? std::numeric_limits<int64_t>::max() : e.stamp_us + static_cast<int64_t>(std::ceil(wait_us));
  }
  if (&e == &overflow_) {
    e.full_us = full;
    return;
  }
  const int32_t i = static_cast<int32_t>(&e - entries_.data());
  if (full == e.full_us) return;
  // Moved within the order without a new node: no allocation per datagram.
  auto node = byFull_.extract({e.full_us, i});
  // The old full_us is half of the node's key, so it may change only after the node has been
  // extracted.
  e.full_us = full;
  node.value() = {full, i};
  byFull_.insert(std::move(node));
}

SourceBudget::Entry* SourceBudget::Find(uint64_t source, int64_t now_us, bool claim) {
  if (const int32_t found = index_.Find(source); found >= 0) {
    Entry& e = entries_[static_cast<size_t>(found)];
    Refill(e, now_us);
    return &e;
  }
  // Once all entries are claimed, the first in refill order decides: if it is still refilling, so
  // are the others.
  const bool free = claimed_ < static_cast<int32_t>(entries_.size());
  // An entry that has refilled holds no state: it may serve another source.
  const bool refilled = !free && byFull_.begin()->first <= now_us;
  if (free || refilled) {
    if (!claim) return nullptr;  // a fresh entry would hold the whole burst
    int32_t i = 0;
    if (free) {
      i = claimed_++;
      byFull_.insert({now_us, i});
    } else {
      i = byFull_.begin()->second;
      // The old source leaves the index before its entry is overwritten; otherwise its next lookup
      // would land on the newcomer's budget.
      index_.Erase(entries_[static_cast<size_t>(i)].source);
      auto node = byFull_.extract(byFull_.begin());
      node.value() = {now_us, i};
      byFull_.insert(std::move(node));
    }
    index_.Insert(source, i);
    // full_us must equal the time just put in byFull_, or a later extract would not find the node.
    entries_[static_cast<size_t>(i)] = Entry{source, burst_, now_us, now_us};
    return &entries_[static_cast<size_t>(i)];
  }
  if (claim) ++overflows_;
  Refill(overflow_, now_us);
  return &overflow_;
}

bool SourceBudget::Spend(uint64_t source, double cost, int64_t now_us) {
  MutexGuard g(mutex_);
  Entry& e = *Find(source, now_us, true);
  // A refusal needs no Settle, because only the refill has touched the entry. A cost above the
  // burst is refused however long the source waits.
  if (e.level < cost) return false;
  e.level -= cost;
  Settle(e);
  return true;
}

void SourceBudget::Charge(uint64_t source, double cost, int64_t now_us) {
  MutexGuard g(mutex_);
  Entry& e = *Find(source, now_us, true);
  e.level = e.level > cost ? e.level - cost : 0.0;
  Settle(e);
}

void SourceBudget::Credit(uint64_t source, double amount, int64_t now_us) {
  MutexGuard g(mutex_);
  Entry& e = *Find(source, now_us, true);
  e.level = e.level + amount < burst_ ? e.level + amount : burst_;
  Settle(e);
}

double SourceBudget::Available(uint64_t source, int64_t now_us) {
  MutexGuard g(mutex_);
  // Looks without claiming, so a mere question takes no entry from another source and does not
  // count as an overflow.
  const Entry* e = Find(source, now_us, false);
  return e ? e->level : burst_;
}

uint32_t SourceBudget::OverflowCount() {
  MutexGuard g(mutex_);
  return overflows_;
}

int32_t SourceBudget::ActiveSources(int64_t now_us) {
  MutexGuard g(mutex_);
  int32_t n = 0;
  for (const auto& [full_us, i] : byFull_) {
    if (full_us > now_us) ++n;
  }
  return n;
}

void SourceBudget::Clear() {
  MutexGuard g(mutex_);
  for (Entry& e : entries_) e = Entry{};
  claimed_ = 0;
  index_.Clear();
  byFull_.clear();
  overflow_ = Entry{};
  overflow_.level = burst_;
  overflows_ = 0;
}

}  // namespace plat
