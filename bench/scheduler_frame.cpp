// One server frame of the relay with "Throttling": receive (peer timing, the
// scheduler's frame), scheduling and sending, for 47 clients and 48 present cars,
// through a transport that drops what is sent. Each client sends its car's state 24
// times a second (about two states per 1/512 s frame in all) and a vehicle event now
// and then. "mean_share_of_512Hz_frame" and "worst_share_of_512Hz_frame" are a frame's
// time over the 1/512 s frame period; the goal is at most 0.05 on average.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <deque>
#include <vector>

#include "common/byte_order.h"
#include "engine/vidman.h"
#include "net/NetComm.h"
#include "net/net_comm_impl.h"
#include "net/player_slot_info.h"
#include "race/dynman.h"
#include "race/event_queue.h"
#include "shell/game.h"
#include "shell/plrfile.h"

namespace {

constexpr int kClients = 47;
constexpr int kCars = 48;
// The division is cut from 21.3 to 21, so a client sends about 24.4 states a second, and 47
// clients give about 2.2 a frame.
constexpr int kFramesPerState = 21;  // 512 / 24

struct Incoming {
  std::vector<uint8_t> bytes;
  int32_t sender;
};

// Stands in for the network on both sides: Receive hands out what Frame put in `incoming`, oldest
// first, and Send only counts. The frame's cost therefore holds no socket work.
class NullTransport : public TransportLink {
 public:
  explicit NullTransport(TransportEvents* e) : events(e) {}
  int32_t Host(const uint8_t (&)[48], const HostDescription&, const char*) override { return 0; }
  void SetPassword(const char*) override {}
  void SetJoinable(bool) override {}
  int32_t Leave() override { return 0; }
  int32_t GetState() override { return kHosting; }
  int32_t Send(const uint8_t*, int32_t length, int32_t, bool, int32_t, int32_t, bool) override {
    bytesSent += length;
    ++sends;
    return 0;
  }
  void Flush(int32_t) override {}
  int32_t SetBundleLimit(int32_t b) override { return b; }
  // `length` is only written, so the caller's buffer must have room for the message; the largest
  // made here is 48 bytes. An empty queue answers kNothing.
  int32_t Receive(uint8_t* buffer, int32_t& length, int32_t& sender, bool& reliable) override {
    if (incoming.empty()) return kNothing;
    const Incoming& in = incoming.front();
    std::memcpy(buffer, in.bytes.data(), in.bytes.size());
    length = static_cast<int32_t>(in.bytes.size());
    sender = in.sender;
    reliable = false;
    // Popped last, because `in` refers to the front element until its bytes and sender are copied
    // out.
    incoming.pop_front();
    return kReceived;
  }
  int32_t Join(const char*, const char*) override { return 1; }
  int32_t GetJoinRefusal() override { return 0; }
  int32_t GetOwnNodeIndex() override { return 0; }
  void SendClockRequest() override {}
  bool GetClockReply(double&, const uint8_t*&, int32_t&) override { return false; }
  bool RemoveNode(int32_t) override { return true; }
  void ReportNodes() override {
    // Runs to kClients inclusive, giving 48 nodes: index 0 is the server itself, the rest are
    // clients. A node's id is its index plus one, which is why Frame sends as p + 1 and
    // GetOwnNodeId answers 1.
    for (int32_t i = 0; i <= kClients; ++i) {
      PlayerSlotInfo r;
      r.kind = 2;
      r.flags = PlayerSlotInfo::kReady | (i == 0 ? PlayerSlotInfo::kServerNode : 0);
      r.place = static_cast<int8_t>(i);
      uint8_t bytes[PlayerSlotInfo::kBytes];
      r.Serialize(bytes);
      events->OnNodeEntry(i, i + 1, i == 0 ? 2 : 1, bytes, PlayerSlotInfo::kBytes);
    }
  }
  int32_t GetOwnNodeId() override { return 1; }
  void SetOwnNodeData(const uint8_t*, int32_t) override {}
  int32_t GetOwnNodeData(uint8_t*, int32_t, int32_t&) override { return 1; }
  void SetLocalNodeInfo(const HostDescription&) override {}
  void GetLocalNodeInfo(HostDescription&) override {}
  void GetPorts(int32_t& u, int32_t& t) override { u = t = 0; }
  bool Suspend() override { return true; }
  bool Resume() override { return true; }

  TransportEvents* events;
  std::deque<Incoming> incoming;
  int64_t bytesSent = 0;
  int64_t sends = 0;
};

NullTransport* gNull = nullptr;
// Keeps a second pointer to the transport it returns, so that Frame can queue input and the
// benchmark can read the send count. A later call replaces it.
TransportLink* MakeNull(const TransportLinkParams&, TransportEvents* events) { return gNull = new NullTransport(events); }

std::vector<uint8_t> State(int32_t place, float time, int frame) {
  std::vector<uint8_t> b(48, 0);
  // The place takes the low 6 bits, so it must stay below 64, and the payload length, 40 of the 48
  // bytes, starts at bit 6. Place 5 with session type 0 gives 0x10000A05.
  WriteU32(b.data(), static_cast<uint32_t>(place) | 40u << 6 | static_cast<uint32_t>(gGame.sessionType) << 22 | 1u << 28);
  WriteF32(b.data() + 4, time);
  b[15] = 0x01;  // on track
  // A car moving along x at its own place in the field.
  WriteU32(b.data() + 36, static_cast<uint32_t>((place * 640 + frame) & 0x3FFFFF));
  WriteU32(b.data() + 40, static_cast<uint32_t>((place * 1280) & 0x3FFFFF));
  // Three 10-bit fields, each at 511, the middle of 0 to 1023.
  WriteU32(b.data() + 44, 511u << 20 | 511u << 10 | 511u);
  return b;
}

std::vector<uint8_t> Event(int32_t place, float time) {
  std::vector<uint8_t> b(8 + 18, 0);
  // Same layout as in State, with a payload length of 18 after the 8 header bytes. Place 5 with
  // session type 0 gives 0x20020485.
  WriteU32(b.data(), static_cast<uint32_t>(place) | 18u << 6 | 2u << 16 | static_cast<uint32_t>(gGame.sessionType) << 22 | 2u << 28);
  WriteF32(b.data() + 4, time);
  return b;
}

// The library may call the benchmark function several times while it settles on an iteration
// count, so each call first clears the globals the last one left. The factory has to be set before
// Enter for the session to get the null transport.
void SetUp() {
  gGame.ResetForTest();
  gDynMan.ResetForTest();
  gPlayerFile.ResetForTest();
  gIncomingQueue.ResetForTest();
  gOutgoingQueue.ResetForTest();
  gNetComm.ResetForTest();
  gPlayerFile.throttling.SetClamped(1);
  SetTransportFactory(MakeNull);
  gNetComm.Enter();
  NetCommImpl& nc = gNetComm.Impl();
  nc.networkMode = 1;
  gNetComm.RefreshPlayerList(true);
  nc.scheduler.Reset(4);
  nc.scheduler.SetBandwidth(10000);
  for (int32_t p = 0; p < kCars; ++p) {
    gDynMan.slots[p].dynamics.controlMode = 2;
    gDynMan.slots[p].dynamics.position[0] = 10.0f * p;
    // Place 0 is the server's own car: it is present on track but has no peer to schedule for.
    if (p > 0) {
      nc.nodeToPlace[p] = p + 1;
      nc.scheduler.SetPeerRate(p, 4);
    }
  }
}

void Frame(int frame) {
  const float t = static_cast<float>(frame) / 512.0f;
  gVidMan.raceClock = t;  // received times are held within the collision threshold of now
  for (int32_t p = 1; p <= kClients; ++p) {
    // Spreads the clients over the 21-frame cycle instead of letting all send at once. Frame 22
    // takes clients 1, 22 and 43; frame 27 takes only 6 and 27.
    if (frame % kFramesPerState == p % kFramesPerState) gNull->incoming.push_back({State(p, t, frame), p + 1});
    // One event per client in 512 frames, from clients 1 to 47 in turn, so the other 465 frames
    // carry none.
    if (frame % 512 == p) gNull->incoming.push_back({Event(p, t), p + 1});
  }
  gNetComm.ProcessIncoming();
  gIncomingQueue.Drain();
  gNetComm.SendUpdates();
  gOutgoingQueue.Discard();
}

void BM_SchedulerFrame47Clients(benchmark::State& state) {
  SetUp();
  int frame = 0;
  // `frame` runs on through both loops, so race time keeps rising from the untimed warm-up into
  // the measured frames.
  for (auto _ : state) Frame(++frame);
  // A second's frames, each timed.
  std::vector<double> ns;
  // 1024 frames are two seconds at 512 Hz, so each client's event falls in the sample twice. The
  // time includes building the incoming messages in Frame.
  for (int k = 0; k < 1024; ++k) {
    const auto start = std::chrono::steady_clock::now();
    Frame(++frame);
    ns.push_back(std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count());
  }
  double sum = 0.0;
  for (double v : ns) sum += v;
  const double period = 1e9 / 512.0;
  // The period is 1,953,125 ns, so a mean frame of about 97,656 ns gives 0.05.
  state.counters["mean_share_of_512Hz_frame"] = sum / static_cast<double>(ns.size()) / period;
  // The single dearest frame, so one interruption by the machine shows up here in full.
  state.counters["worst_share_of_512Hz_frame"] = *std::max_element(ns.begin(), ns.end()) / period;
  state.counters["goal_mean_share"] = 0.05;
  // `sends` counts from the transport's creation, so it is divided by all the frames run, not just
  // the 1024 sampled ones.
  state.counters["sends_per_frame"] = static_cast<double>(gNull->sends) / frame;
  gNetComm.ResetForTest();
  SetTransportFactory(nullptr);
}
BENCHMARK(BM_SchedulerFrame47Clients);

}  // namespace
