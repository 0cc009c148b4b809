// A datagram socket in memory: tests queue what arrives and read what was sent.
// Ports listed as busy refuse to bind.
#pragma once
#include <cerrno>
#include <cstring>
#include <deque>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/serverlist/query_port.h"

namespace swtest {

struct FakeDatagrams {
  struct Datagram {
    plat::NetAddress peer;
    std::vector<uint8_t> bytes;
  };
  std::deque<Datagram> inbound;
  std::vector<Datagram> sent;
  std::set<uint16_t> busy;
  uint16_t bound = 0;
  bool open = false;
  bool broadcast = false;
  int32_t recvCalls = 0;
  int recvError = 0;  // returned by the next read, once
};

class FakeDatagramSocket : public plat::slist::DatagramSocket {
 public:
  explicit FakeDatagramSocket(FakeDatagrams* d) : d_(d) {}
  bool Open() override { d_->open = true; return true; }
  int Bind(uint16_t port) override {
    if (d_->busy.count(port)) return EADDRINUSE;
    d_->bound = port;
    return 0;
  }
  int SetBroadcast(bool on) override { d_->broadcast = on; return 0; }
  plat::NetResult RecvFrom(void* buf, size_t cap, plat::NetAddress& from) override {
    plat::NetResult r;
    ++d_->recvCalls;
    if (d_->recvError) {
      r.error = d_->recvError;
      d_->recvError = 0;
      return r;
    }
    if (d_->inbound.empty()) { r.error = EAGAIN; return r; }
    const auto& g = d_->inbound.front();
    const size_t n = g.bytes.size() < cap ? g.bytes.size() : cap;
    if (n) std::memcpy(buf, g.bytes.data(), n);
    from = g.peer;
    r.bytes = static_cast<long>(n);
    r.truncated = g.bytes.size() > cap;
    d_->inbound.pop_front();
    return r;
  }
  plat::NetResult SendTo(const void* data, size_t n, const plat::NetAddress& to) override {
    const auto* p = static_cast<const uint8_t*>(data);
    d_->sent.push_back({to, std::vector<uint8_t>(p, p + n)});
    plat::NetResult r;
    r.bytes = static_cast<long>(n);
    return r;
  }
  void Close() override { d_->open = false; d_->bound = 0; }

 private:
  FakeDatagrams* d_;
};

inline std::vector<uint8_t> Bytes(std::initializer_list<int> v) {
  std::vector<uint8_t> r;
  for (int b : v) r.push_back(static_cast<uint8_t>(b));
  return r;
}
// "text" plus its terminating zero, for layouts typed by hand.
inline void Append(std::vector<uint8_t>& v, const char* text) {
  v.insert(v.end(), text, text + std::strlen(text) + 1);
}

// A query answer as a server sends it, typed from the layout: 00, the id, the keys
// and values, 00 00, then one player.
inline std::vector<uint8_t> QueryAnswerBytes(uint32_t id, const std::vector<std::pair<const char*, std::string>>& keys) {
  std::vector<uint8_t> b = {0x00, static_cast<uint8_t>(id >> 24), static_cast<uint8_t>(id >> 16),
                            static_cast<uint8_t>(id >> 8), static_cast<uint8_t>(id)};
  for (const auto& [k, v] : keys) {
    Append(b, k);
    Append(b, v.c_str());
  }
  b.insert(b.end(), {0x00, 0x00, 0x01});
  Append(b, "player_");
  b.push_back(0x00);
  Append(b, "Solo");
  b.insert(b.end(), {0x00, 0x00});
  return b;
}

}  // namespace swtest
