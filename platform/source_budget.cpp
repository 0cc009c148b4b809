#include "platform/source_budget.h"

namespace plat {

SourceBudget::SourceBudget(int32_t capacity, double burst, double per_second)
    : entries_(static_cast<size_t>(capacity > 0 ? capacity : 1)), burst_(burst), per_second_(per_second) {
  overflow_.level = burst_;
}

void SourceBudget::Refill(Entry& e, int64_t now_us) const {
  if (now_us > e.stamp_us) {
    e.level += static_cast<double>(now_us - e.stamp_us) * 1.0e-6 * per_second_;
    if (e.level > burst_) e.level = burst_;
  }
  e.stamp_us = now_us;
}

SourceBudget::Entry* SourceBudget::Find(uint64_t source, int64_t now_us, bool claim) {
  Entry* spare = nullptr;
  for (Entry& e : entries_) {
    if (e.used && e.source == source) {
      Refill(e, now_us);
      return &e;
    }
    if (!spare && !e.used) spare = &e;
  }
  if (!spare) {
    // An entry that has refilled holds no state: it may serve another source.
    for (Entry& e : entries_) {
      Refill(e, now_us);
      if (e.level >= burst_) {
        spare = &e;
        break;
      }
    }
  }
  if (spare) {
    if (!claim) return nullptr;  // a fresh entry would hold the whole burst
    *spare = Entry{source, burst_, now_us, true};
    return spare;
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
  return true;
}

void SourceBudget::Charge(uint64_t source, double cost, int64_t now_us) {
  MutexGuard g(mutex_);
  Entry& e = *Find(source, now_us, true);
  e.level = e.level > cost ? e.level - cost : 0.0;
}

void SourceBudget::Credit(uint64_t source, double amount, int64_t now_us) {
  MutexGuard g(mutex_);
  Entry& e = *Find(source, now_us, true);
  e.level = e.level + amount < burst_ ? e.level + amount : burst_;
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
  for (Entry& e : entries_) {
    if (!e.used) continue;
    Refill(e, now_us);
    if (e.level < burst_) ++n;
  }
  return n;
}

void SourceBudget::Clear() {
  MutexGuard g(mutex_);
  for (Entry& e : entries_) e = Entry{};
  overflow_ = Entry{};
  overflow_.level = burst_;
  overflows_ = 0;
}

}  // namespace plat
