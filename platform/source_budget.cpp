#include "platform/source_budget.h"

#include <cmath>
#include <limits>

namespace plat {

SourceBudget::SourceBudget(int32_t capacity, double burst, double per_second)
    : entries_(static_cast<size_t>(capacity > 0 ? capacity : 1)), burst_(burst), per_second_(per_second) {
  index_.reserve(entries_.size());
  overflow_.level = burst_;
}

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
  e.full_us = full;
  node.value() = {full, i};
  byFull_.insert(std::move(node));
}

SourceBudget::Entry* SourceBudget::Find(uint64_t source, int64_t now_us, bool claim) {
  if (const auto it = index_.find(source); it != index_.end()) {
    Entry& e = entries_[static_cast<size_t>(it->second)];
    Refill(e, now_us);
    return &e;
  }
  const bool free = claimed_ < static_cast<int32_t>(entries_.size());
  // An entry that has refilled holds no state: it may serve another source.
  const bool refilled = !free && byFull_.begin()->first <= now_us;
  if (free || refilled) {
    if (!claim) return nullptr;  // a fresh entry would hold the whole burst
    int32_t i = 0;
    if (free) {
      i = claimed_++;
      index_.emplace(source, i);
      byFull_.insert({now_us, i});
    } else {
      i = byFull_.begin()->second;
      auto key = index_.extract(entries_[static_cast<size_t>(i)].source);
      key.key() = source;
      index_.insert(std::move(key));
      auto node = byFull_.extract(byFull_.begin());
      node.value() = {now_us, i};
      byFull_.insert(std::move(node));
    }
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
  index_.clear();
  byFull_.clear();
  overflow_ = Entry{};
  overflow_.level = burst_;
  overflows_ = 0;
}

}  // namespace plat
