/*
 * Keeps small mutex-guarded records that outlive a single message. A clock exchange runs Begin,
 * Take, Reply; a host search runs Begin, then Expected for arriving answers. The password text has
 * its own lock, while Allowed and Failure work on the wrong-try budget without taking it.
 */
#include "net/transport/session_records.h"

#include <cstring>

int32_t ClockExchange::Begin(double now_s) {
  plat::MutexGuard g(mutex_);
  sent_s_ = now_s;
  return ++request_;
}

bool ClockExchange::Take(int32_t number, double value, const uint8_t* data, int32_t length, double now_s) {
  plat::MutexGuard g(mutex_);
  const double round_trip = now_s - sent_s_;
  if (number != request_ || round_trip >= kAnswerLimitS) return false;
  arrival_s_ = now_s;
  valid_ = true;
  // Assumes the answer spent half the round trip travelling: sent at 100.0, arrived at 100.5 with
  // value 50 stores 50.25. Reply at 103.5 then yields 53.25.
  peer_value_ = value + round_trip * 0.5;
  // A length outside 1 to kMaxData becomes 0: the value is kept without data, and the copy cannot
  // overrun data_.
  data_length_ = (length >= 1 && length <= kMaxData) ? length : 0;
  std::memcpy(data_, data, static_cast<size_t>(data_length_));
  return true;
}

bool ClockExchange::Reply(double now_s, double& estimate, const uint8_t*& data, int32_t& length) {
  plat::MutexGuard g(mutex_);
  data = nullptr;
  length = 0;
  if (!valid_) return false;
  valid_ = false;
  estimate = now_s - arrival_s_ + peer_value_;
  std::memcpy(data_out_, data_, sizeof data_out_);
  data = data_out_;
  length = data_length_;
  return true;
}

PasswordGate::PasswordGate() : wrong_(TransportCaps::kPasswordSources, kTriesPerMinute, kTriesPerMinute / 60.0) {}

void PasswordGate::Set(const char* text) {
  plat::MutexGuard g(mutex_);
  std::memset(text_, 0, sizeof text_);
  // strncpy adds no NUL when the text fills kChars, so the cleared last byte ends it. Null leaves
  // the password empty.
  if (text) std::strncpy(text_, text, kChars);
}

void PasswordGate::Copy(char* out) {
  plat::MutexGuard g(mutex_);
  std::memcpy(out, text_, kChars + 1);
}

bool PasswordGate::Allowed(uint32_t ip, int64_t now_us) { return wrong_.Available(ip, now_us) >= 1.0; }

bool PasswordGate::Failure(uint32_t ip, int64_t now_us) {
  const uint32_t overflows = wrong_.OverflowCount();
  wrong_.Charge(ip, 1.0, now_us);
  return wrong_.OverflowCount() == overflows;
}

bool LatencyTable::Record(uint32_t ip, int32_t ms) {
  plat::MutexGuard g(mutex_);
  Entry* slot = nullptr;
  // Entries fill from the front and are only cleared together, so a match never lies behind an
  // unused one.
  for (auto& e : entries_)
    if (!slot && (e.ip == ip || e.count == 0)) slot = &e;
  if (!slot) return false;
  slot->ip = ip;
  slot->last_ms = ms;
  slot->sum_ms += ms;
  ++slot->count;
  return true;
}

int32_t LatencyTable::Last(uint32_t ip) {
  plat::MutexGuard g(mutex_);
  for (const auto& e : entries_)
    if (e.count > 0 && e.ip == ip) return e.last_ms;
  return 0;
}

void LatencyTable::Clear() {
  plat::MutexGuard g(mutex_);
  for (auto& e : entries_) e = Entry{};
}

void HostSearch::Begin(const NetAddress& to, bool broadcast, double now_s) {
  plat::MutexGuard g(mutex_);
  target_ = to;
  broadcast_ = broadcast;
  sent_s_ = now_s;
}

void HostSearch::Forget() {
  plat::MutexGuard g(mutex_);
  sent_s_ = -1.0e30;
}

bool HostSearch::Expected(const NetAddress& from, double now_s) {
  plat::MutexGuard g(mutex_);
  if (now_s - sent_s_ > kAnswerWindowS) return false;
  return broadcast_ || from.ip == target_.ip;
}
