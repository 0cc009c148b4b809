// Addresses of players the operator booted, kept out for a while: a booted player
// must not be back in its place a second later. The game thread adds (at a boot),
// the transport's worker asks (at each join), the operator thread lifts; one lock.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/thread.h"

class BanList {
 public:
  static constexpr size_t kEntries = 64;  // the oldest goes first beyond this
  static constexpr int64_t kBan_us = 600'000'000;
  static constexpr int64_t kLineInterval_us = 10'000'000;

  struct Entry {
    uint32_t ip = 0;  // host order
    std::string name;
    int64_t since_us = 0;
    int64_t lastLine_us = 0;
    bool logged = false;
  };

  void Add(uint32_t ip, const std::string& name, int64_t now_us);
  // Whole seconds since the address was banned, -1 when it is not. `line_due` (may be
  // null) is set when a refusal line may go out now (one per address every 10 s).
  int64_t BannedFor(uint32_t ip, int64_t now_us, bool* line_due);
  // False when the address held no ban; `name` takes the booted player's name.
  bool Lift(uint32_t ip, std::string* name);
  std::vector<Entry> Entries(int64_t now_us);
  void ResetForTest();

 private:
  void ExpireLocked(int64_t now_us);
  plat::Mutex lock_;
  std::vector<Entry> entries_;  // oldest first
};

extern BanList gBanList;
