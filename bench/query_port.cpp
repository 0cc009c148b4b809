// The query port's costs. BM_Build16: answers per second of one core building a
// 16-player answer, budgets set aside. BM_FloodFrame: the query work of one 512 Hz
// frame while one address sends 10,000 queries a second (about 20 a frame); its
// counters give the frame's work in µs, "share_of_period" of the 1/512 s period
// (the goal is at most 0.05) and "x_of_answer", the frame's work over one answer's
// build measured in the same run. BM_SpoofedFrame: the same flood with a new source
// address on every datagram, as a spoofing sender makes it, beside the one-address
// flood measured in the same run: "x_of_one_address" is the ratio of their mean
// frame work (the goal is at most 3); "worst_us" and "one_address_worst_us" are the
// dearest frames of each, in the cheapest rounds of 256 frames.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>

#include "platform/serverlist/query_port.h"
#include "tests/platform/serverlist/fake_datagram_socket.h"

namespace {

using namespace plat::slist;

const std::vector<uint8_t> kQuery = {0xFE, 0xFD, 0x00, 1, 2, 3, 4, 0xFF, 0xFF, 0xFF};
constexpr int64_t kFrame_us = 1000000 / 512;

class Responder16 : public QueryResponder {
 public:
  void ServerKeys(std::vector<KeyValue>& out) override {
    out = {{"hostname", "Stellwyn League Night"}, {"gamename", "stellwyn2004"}, {"gamever", "1.002"},
           {"hostport", "13433"}, {"mapname", "Alpha 300"}, {"numplayers", "16"}, {"maxplayers", "16"},
           {"gamemode", "openplaying"}, {"password", "0"}};
  }
  void Players(std::vector<std::string>& out) override {
    for (int i = 0; i < 16; ++i) out.push_back("Driver Number " + std::to_string(i));
  }
};

double NsPerAnswer(int32_t n) {
  Responder16 r;
  Query q;
  q.serverKeys = q.players = q.teams = true;
  uint8_t out[kMaxAnswerBytes];
  std::vector<KeyValue> keys;
  std::vector<std::string> players;
  const auto start = std::chrono::steady_clock::now();
  for (int32_t i = 0; i < n; ++i) {
    keys.clear();
    players.clear();
    r.ServerKeys(keys);
    r.Players(players);
    benchmark::DoNotOptimize(BuildAnswer(q, keys, players, out, sizeof out));
  }
  const std::chrono::duration<double, std::nano> spent = std::chrono::steady_clock::now() - start;
  return spent.count() / n;
}

void BM_Build16(benchmark::State& state) {
  Responder16 r;
  Query q;
  q.serverKeys = q.players = q.teams = true;
  uint8_t out[kMaxAnswerBytes];
  std::vector<KeyValue> keys;
  std::vector<std::string> players;
  for (auto _ : state) {
    keys.clear();
    players.clear();
    r.ServerKeys(keys);
    r.Players(players);
    benchmark::DoNotOptimize(BuildAnswer(q, keys, players, out, sizeof out));
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Build16);

void BM_FloodFrame(benchmark::State& state) {
  swtest::FakeDatagrams d;
  QueryPort port(std::make_unique<swtest::FakeDatagramSocket>(&d));
  uint16_t bound = 0;
  port.Start(13333, kPortRange, bound);
  Responder16 r;
  int64_t now = 0;
  double spent_ns = 0.0;
  int64_t frames = 0;
  for (auto _ : state) {
    state.PauseTiming();
    for (int i = 0; i < 20; ++i) d.inbound.push_back({plat::NetAddress{0x0A000001, 4000}, kQuery});
    d.sent.clear();
    now += kFrame_us;
    state.ResumeTiming();
    const auto start = std::chrono::steady_clock::now();
    port.Process(now, r);
    spent_ns += std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
    ++frames;
  }
  const double frame_ns = frames ? spent_ns / static_cast<double>(frames) : 0.0;
  state.counters["frame_us"] = frame_ns / 1000.0;
  state.counters["share_of_period"] = frame_ns / (1.0e9 / 512.0);
  const double answer_ns = NsPerAnswer(20000);
  state.counters["x_of_answer"] = answer_ns > 0.0 ? frame_ns / answer_ns : 0.0;
}
BENCHMARK(BM_FloodFrame);

struct FrameCost {
  double mean_ns = 1e300;
  double worst_ns = 1e300;
};

// A query port under a flood of 20 queries a frame, from one address or from a new
// address on every datagram.
class Flood {
 public:
  explicit Flood(bool new_source_each)
      : newSourceEach_(new_source_each), port_(std::make_unique<swtest::FakeDatagramSocket>(&d_)) {
    uint16_t bound = 0;
    port_.Start(13333, kPortRange, bound);
  }
  // Runs `frames` frames; the round's mean and dearest frame.
  FrameCost Round(int32_t frames) {
    FrameCost c{0.0, 0.0};
    for (int32_t f = 0; f < frames; ++f) {
      for (int i = 0; i < 20; ++i)
        d_.inbound.push_back({plat::NetAddress{newSourceEach_ ? nextIp_++ : 0x0A000001, 4000}, kQuery});
      d_.sent.clear();
      now_ += kFrame_us;
      const auto start = std::chrono::steady_clock::now();
      port_.Process(now_, r_);
      const double ns = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
      c.mean_ns += ns;
      c.worst_ns = std::max(c.worst_ns, ns);
    }
    c.mean_ns /= frames;
    return c;
  }

 private:
  bool newSourceEach_;
  swtest::FakeDatagrams d_;
  QueryPort port_;
  Responder16 r_;
  uint32_t nextIp_ = 0x0B000000;
  int64_t now_ = 0;
};

void BM_SpoofedFrame(benchmark::State& state) {
  // Short rounds taken in turns, each case keeping its cheapest: a round the
  // machine preempted does not count, and both cases meet the same load.
  constexpr int32_t kWarmFrames = 8 * 512;  // the spoofed table full and turning over
  constexpr int32_t kRoundFrames = 256;
  constexpr int32_t kRounds = 40;
  FrameCost spoofed, one;
  auto keep_cheapest = [](FrameCost& best, const FrameCost& c) {
    best.mean_ns = std::min(best.mean_ns, c.mean_ns);
    best.worst_ns = std::min(best.worst_ns, c.worst_ns);
  };
  for (auto _ : state) {
    Flood many(true), single(false);
    many.Round(kWarmFrames);
    single.Round(kWarmFrames);
    for (int32_t r = 0; r < kRounds; ++r) {
      keep_cheapest(spoofed, many.Round(kRoundFrames));
      keep_cheapest(one, single.Round(kRoundFrames));
    }
  }
  state.counters["frame_us"] = spoofed.mean_ns / 1000.0;
  state.counters["worst_us"] = spoofed.worst_ns / 1000.0;
  state.counters["one_address_us"] = one.mean_ns / 1000.0;
  state.counters["one_address_worst_us"] = one.worst_ns / 1000.0;
  state.counters["x_of_one_address"] = one.mean_ns > 0.0 ? spoofed.mean_ns / one.mean_ns : 0.0;
}
BENCHMARK(BM_SpoofedFrame)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
