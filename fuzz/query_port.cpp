// Runs of (source address, length-prefixed datagram) through the query port's
// budgets and answers, over an in-memory socket and scripted time, checking the
// bounds itself: no address gets more answer bytes in a second than its budget,
// the global cap holds, and no answer exceeds one datagram.
//
// Input: records of u8 address (low byte of 10.0.0.x), u8 time step (ms), u8 length, bytes.
#include <cstdint>
#include <cstdlib>
#include <map>

#include "platform/serverlist/query_port.h"
#include "tests/platform/serverlist/fake_datagram_socket.h"

namespace {

class Responder : public plat::slist::QueryResponder {
 public:
  void ServerKeys(std::vector<plat::slist::KeyValue>& out) override {
    out = {{"hostname", std::string(40, 'h')}, {"mapname", "Alpha 300"}, {"numplayers", "40"}};
  }
  void Players(std::vector<std::string>& out) override {
    out.clear();
    for (int i = 0; i < 60; ++i) out.push_back(std::string(static_cast<size_t>(i % 35), static_cast<char>('a' + i % 26)));
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace plat::slist;
  swtest::FakeDatagrams d;
  QueryPort port(std::make_unique<swtest::FakeDatagramSocket>(&d));
  uint16_t bound = 0;
  if (port.Start(13333, kPortRange, bound) != 0) std::abort();
  Responder responder;
  int64_t now_us = 0;
  std::map<uint32_t, double> bytes_in_window;
  double answers_in_window = 0;
  int64_t window_start = 0;
  size_t pos = 0;
  while (pos + 3 <= size) {
    const uint32_t ip = 0x0A000000u | data[pos];
    const int64_t step_us = static_cast<int64_t>(data[pos + 1]) * 1000;
    size_t n = data[pos + 2];
    pos += 3;
    if (n > size - pos) n = size - pos;
    d.inbound.push_back({plat::NetAddress{ip, 4000}, std::vector<uint8_t>(data + pos, data + pos + n)});
    pos += n;
    now_us += step_us;
    if (now_us - window_start >= 1000000) {
      window_start = now_us;
      bytes_in_window.clear();
      answers_in_window = 0;
    }
    d.sent.clear();
    port.Process(now_us, responder);
    for (const auto& g : d.sent) {
      if (g.bytes.size() > kMaxAnswerBytes) std::abort();
      bytes_in_window[g.peer.ip] += static_cast<double>(g.bytes.size());
      answers_in_window += 1;
    }
    // A window of at most one second sees the burst plus one second's refill at most.
    for (const auto& [addr, bytes] : bytes_in_window) {
      if (bytes > kAddressBurstBytes + kAddressBytesPerSecond) std::abort();
    }
    if (answers_in_window > 2 * kAnswersPerSecond) std::abort();
  }
  return 0;
}
