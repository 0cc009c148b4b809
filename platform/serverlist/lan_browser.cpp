/*
 * Probes game servers over one datagram socket, opened when first needed. StartLan and AddServer
 * queue probes; each Think reads waiting answers, drops overdue probes, then moves queued ones
 * into out_ while fewer than concurrent_ are in flight. Read ties an answer to its probe in out_
 * by id and sender, then updates or adds the entry in servers_. An update ends with kComplete once
 * queue_ and out_ are both empty, so the caller must keep calling Think, with times from one
 * clock.
 */
#include "platform/serverlist/lan_browser.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <strings.h>

namespace plat::slist {
namespace {

std::string AddressText(const NetAddress& a) {
  char t[32];
  std::snprintf(t, sizeof t, "%u.%u.%u.%u:%u", a.Byte(0), a.Byte(1), a.Byte(2), a.Byte(3), a.port);
  return t;
}

}  // namespace

// Stops at the first character that is no digit, so "12ab" gives 12. Past INT32_MAX, v is pinned
// at 2147483648, which keeps the next multiplication within int64 and lets a minus sign still
// reach INT32_MIN: "-99999999999" gives -2147483648, and without the sign 2147483647.
int32_t SaturatedNumber(const std::string& text) {
  size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  int64_t v = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    v = v * 10 + (text[i] - '0');
    if (v > INT32_MAX) { v = static_cast<int64_t>(INT32_MAX) + 1; }
  }
  if (negative) v = -v;
  return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

LanBrowser::LanBrowser(std::unique_ptr<DatagramSocket> socket, int32_t concurrent, Callback callback)
    : socket_(socket ? std::move(socket) : MakeUdpSocket()),
      concurrent_(concurrent > 0 ? concurrent : 1),
      callback_(std::move(callback)) {}

bool LanBrowser::EnsureSocket() {
  if (socketOpen_) return true;
  if (!socket_->Open()) return false;
  socket_->SetBroadcast(true);
  socketOpen_ = true;
  return true;
}

int LanBrowser::StartLan(uint32_t broadcast_ip, uint16_t first, int32_t range) {
  if (!EnsureSocket()) return errno ? errno : EMFILE;
  // The sum is an int, so it passes 65535 instead of wrapping to port 0: first 65530 with range
  // 100 queues six probes, 65530 to 65535.
  for (int32_t i = 0; i < range && first + i <= 65535; ++i) {
    queue_.push_back(Probe{NetAddress{broadcast_ip, static_cast<uint16_t>(first + i)}, true, 0, 0});
  }
  running_ = true;
  return 0;
}

// A listed address gets no second entry or kAdded, just another probe; with the list full, a new
// address is neither listed nor probed.
void LanBrowser::AddServer(const NetAddress& address) {
  if (!Find(address)) {
    if (static_cast<int32_t>(servers_.size()) >= kMaxListedServers) return;
    ListedServer s;
    s.address = address;
    servers_.push_back(s);
    if (callback_) callback_(kAdded, &servers_.back(), AddressText(address));
  }
  queue_.push_back(Probe{address, false, 0, 0});
  running_ = true;
}

ListedServer* LanBrowser::Find(const NetAddress& a) {
  for (ListedServer& s : servers_) {
    if (s.address == a) return &s;
  }
  return nullptr;
}

const ListedServer* LanBrowser::Get(int32_t index) const {
  if (index < 0 || index >= Count()) return nullptr;
  return &servers_[static_cast<size_t>(index)];
}

int32_t LanBrowser::State() const {
  if (!running_) return 0;
  for (const Probe& p : queue_) {
    if (p.broadcast) return 1;
  }
  for (const Probe& p : out_) {
    if (p.broadcast) return 1;
  }
  return 2;
}

// nextId_ keeps counting, so a late answer to a forgotten probe does not match a new one.
void LanBrowser::Clear() {
  servers_.clear();
  queue_.clear();
  out_.clear();
  running_ = false;
}

void LanBrowser::Read(int64_t now_us) {
  // One byte over the limit, so an oversized datagram shows as too long instead of passing as one
  // of exactly kMaxAnswerBytes.
  uint8_t in[kMaxAnswerBytes + 1];
  for (int32_t n = 0; n < kDatagramsPerStep; ++n) {
    NetAddress from;
    const NetResult r = socket_->RecvFrom(in, sizeof in, from);
    if (r.error != 0 || r.bytes < 0) break;
    Answer a;
    if (r.truncated || !ParseAnswer(in, static_cast<size_t>(r.bytes), a)) {
      ++droppedAnswers_;
      continue;
    }
    const uint32_t id = static_cast<uint32_t>(a.id[0]) << 24 | static_cast<uint32_t>(a.id[1]) << 16 |
                        static_cast<uint32_t>(a.id[2]) << 8 | a.id[3];
    // Servers answer a broadcast from their own addresses, so just the port can be compared; a
    // direct probe needs the full address to match.
    auto probe = std::find_if(out_.begin(), out_.end(), [&](const Probe& p) {
      return p.id == id && (p.broadcast ? p.to.port == from.port : p.to == from);
    });
    if (probe == out_.end()) {
      ++droppedAnswers_;  // not asked for
      continue;
    }
    const int64_t ping_us = now_us - probe->sent_us;
    if (!probe->broadcast) out_.erase(probe);  // several servers may answer one broadcast
    ListedServer* s = Find(from);
    if (!s) {
      if (static_cast<int32_t>(servers_.size()) >= kMaxListedServers) {
        ++droppedAnswers_;
        continue;
      }
      ListedServer fresh;
      fresh.address = from;
      servers_.push_back(fresh);
      s = &servers_.back();
      if (callback_) callback_(kAdded, s, AddressText(from));
    }
    s->answer = std::move(a);
    s->answered = true;
    s->ping_ms = static_cast<int32_t>(std::clamp<int64_t>(ping_us / 1000, 0, 9999));
    if (callback_) callback_(kUpdated, s, s->answer.Get("hostname", "(NONE)"));
  }
}

void LanBrowser::Think(int64_t now_us) {
  if (!running_ || !EnsureSocket()) return;
  Read(now_us);
  // Probes past their time: a listed server that did not answer is reported.
  for (size_t i = 0; i < out_.size();) {
    if (now_us - out_[i].sent_us < kProbeTimeout_us) {
      ++i;
      continue;
    }
    // Copied first, because erase moves the next probe into slot i; that is also why i stays put.
    const Probe p = out_[i];
    out_.erase(out_.begin() + static_cast<std::ptrdiff_t>(i));
    if (!p.broadcast && callback_) {
      const ListedServer* s = Find(p.to);
      callback_(kFailed, s, AddressText(p.to));
    }
  }
  while (!queue_.empty() && static_cast<int32_t>(out_.size()) < concurrent_) {
    Probe p = queue_.front();
    queue_.pop_front();
    p.id = nextId_++;
    p.sent_us = now_us;
    // Highest byte first, as Read puts it together again: id 258 goes out as 0, 0, 1, 2.
    const uint8_t id[4] = {static_cast<uint8_t>(p.id >> 24), static_cast<uint8_t>(p.id >> 16),
                           static_cast<uint8_t>(p.id >> 8), static_cast<uint8_t>(p.id)};
    uint8_t q[kQueryBytes];
    BuildQuery(id, q);
    if (socket_->SendTo(q, sizeof q, p.to).error != 0) {
      if (!p.broadcast && callback_) callback_(kFailed, Find(p.to), AddressText(p.to));
      continue;
    }
    out_.push_back(p);
  }
  if (queue_.empty() && out_.empty()) {
    // Cleared before the callback, so an update started from inside it is not switched off again.
    running_ = false;
    if (callback_) callback_(kComplete, nullptr, "");
  }
}

void LanBrowser::Sort(const std::string& key, bool numeric, bool ascending) {
  auto value = [&](const ListedServer& s) -> int64_t {
    return key == "ping" ? s.ping_ms : SaturatedNumber(s.answer.Get(key.c_str()));
  };
  std::stable_sort(servers_.begin(), servers_.end(), [&](const ListedServer& a, const ListedServer& b) {
    // Descending order swaps the operands rather than negating the result, so equal entries still
    // compare as not less, which stable_sort requires.
    if (numeric) return ascending ? value(a) < value(b) : value(b) < value(a);
    const int c = strcasecmp(a.answer.Get(key.c_str()).c_str(), b.answer.Get(key.c_str()).c_str());
    return ascending ? c < 0 : c > 0;
  });
}

}  // namespace plat::slist
