// The session protocol's own records, each behind its own lock that nothing
// outside the record takes: the clock exchange, the session password and its
// per-address limit, the peers' ping times and our own host search.
#pragma once
#include <cstdint>

#include "net/transport/net_address.h"
#include "net/transport/transport_core.h"
#include "platform/source_budget.h"
#include "platform/thread.h"

// Our clock request and the answer to it.
class ClockExchange {
 public:
  static constexpr double kAnswerLimitS = 2.0;
  static constexpr int32_t kMaxData = 254;

  // Starts a request at `now_s`; its number.
  int32_t Begin(double now_s);
  // An answer (number, the peer's value, its data) arriving at `now_s`: kept when
  // it answers the current request within the limit; false otherwise.
  bool Take(int32_t number, double value, const uint8_t* data, int32_t length, double now_s);
  // The kept answer carried forward to `now_s`, once; false when none is waiting.
  bool Reply(double now_s, double& estimate, const uint8_t*& data, int32_t& length);

 private:
  plat::Mutex mutex_;
  int32_t request_ = 0;
  double sent_s_ = 0.0;
  bool valid_ = false;
  double arrival_s_ = 0.0;
  double peer_value_ = 0.0;
  uint8_t data_[kMaxData] = {};
  int32_t data_length_ = 0;
  uint8_t data_out_[kMaxData] = {};
};

// The session password (set on the caller's thread, read on the worker's) and the
// limit on wrong ones per IPv4 address.
class PasswordGate {
 public:
  static constexpr int32_t kChars = TransportCore::kPasswordChars;
  static constexpr int32_t kTriesPerMinute = 5;

  PasswordGate();
  void Set(const char* text);
  // Copies the password into `out` (kChars + 1 bytes, NUL-padded).
  void Copy(char* out);
  bool Allowed(uint32_t ip, int64_t now_us);
  // Counts a wrong password; false when the address found no place of its own.
  bool Failure(uint32_t ip, int64_t now_us);

 private:
  plat::Mutex mutex_;
  char text_[kChars + 1] = {};
  plat::SourceBudget wrong_;
};

// Ping times per IPv4 address.
class LatencyTable {
 public:
  // False when the table is full.
  bool Record(uint32_t ip, int32_t ms);
  // The last time recorded for the address, 0 when none.
  int32_t Last(uint32_t ip);
  void Clear();

 private:
  struct Entry {
    uint32_t ip = 0;
    int32_t last_ms = 0, sum_ms = 0, count = 0;
  };
  plat::Mutex mutex_;
  Entry entries_[TransportCaps::kLatencies] = {};
};

// Where and when our own host search went, so only its answers count.
class HostSearch {
 public:
  static constexpr double kAnswerWindowS = 5.0;

  void Begin(const NetAddress& to, bool broadcast, double now_s);
  void Forget();
  bool Expected(const NetAddress& from, double now_s);

 private:
  plat::Mutex mutex_;
  NetAddress target_;
  bool broadcast_ = false;
  double sent_s_ = -1.0e30;
};
