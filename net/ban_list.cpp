/*
 * Keeps a short in-memory list of refused addresses, each held for ten minutes from its latest
 * boot. Add, BannedFor and Entries drop outdated entries before they do their own work, so no
 * timer is needed. Times come from the callers, who must all pass the same microsecond clock.
 */
#include "net/ban_list.h"

BanList gBanList;

// The caller must hold lock_. Survivors slide down in their old order, so the front stays the
// oldest.
void BanList::ExpireLocked(int64_t now_us) {
  size_t kept = 0;
  for (size_t i = 0; i < entries_.size(); ++i) {
    if (now_us - entries_[i].since_us >= kBan_us) continue;
    if (kept != i) entries_[kept] = std::move(entries_[i]);
    ++kept;
  }
  entries_.resize(kept);
}

void BanList::Add(uint32_t ip, const std::string& name, int64_t now_us) {
  plat::MutexGuard guard(lock_);
  ExpireLocked(now_us);
  // A repeated boot removes the old entry and appends a new one, which restarts the ten minutes
  // and makes a refusal line due at once.
  for (size_t i = 0; i < entries_.size(); ++i) {
    if (entries_[i].ip != ip) continue;
    entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(i));
    break;
  }
  if (entries_.size() >= kEntries) entries_.erase(entries_.begin());
  Entry e;
  e.ip = ip;
  e.name = name;
  e.since_us = now_us;
  entries_.push_back(std::move(e));
}

int64_t BanList::BannedFor(uint32_t ip, int64_t now_us, bool* line_due) {
  if (line_due) *line_due = false;
  plat::MutexGuard guard(lock_);
  ExpireLocked(now_us);
  for (Entry& e : entries_) {
    if (e.ip != ip) continue;
    if (line_due && (!e.logged || now_us - e.lastLine_us >= kLineInterval_us)) {
      *line_due = true;
      e.logged = true;
      e.lastLine_us = now_us;
    }
    // Division truncates: 1,999,999 us gives 1.
    return (now_us - e.since_us) / 1'000'000;
  }
  return -1;
}

bool BanList::Lift(uint32_t ip, std::string* name) {
  plat::MutexGuard guard(lock_);
  for (size_t i = 0; i < entries_.size(); ++i) {
    if (entries_[i].ip != ip) continue;
    if (name) *name = entries_[i].name;
    entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(i));
    return true;
  }
  return false;
}

std::vector<BanList::Entry> BanList::Entries(int64_t now_us) {
  plat::MutexGuard guard(lock_);
  ExpireLocked(now_us);
  return entries_;
}

void BanList::ResetForTest() {
  plat::MutexGuard guard(lock_);
  entries_.clear();
}
