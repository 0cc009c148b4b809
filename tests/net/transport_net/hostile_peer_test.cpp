// A host under a hostile peer's traffic on real loopback sockets: admission places,
// handshake texts in the read, replies a stranger can draw.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

#include "tests/net/transport_net/frames.h"
#include "tests/net/transport_net/recorder.h"

using frames::Bytes;
using frames::Frame;

namespace {
constexpr uint16_t kBase = 46500;

struct Host {
  Recorder rec;
  Transport* t = nullptr;
  explicit Host(uint16_t base) {
    t = MakeTransport(&rec, base);
    if (t && HostSession(t, 8, "") != 0) {
      DestroyTransport(t);
      t = nullptr;
    }
  }
  ~Host() {
    if (t) DestroyTransport(t);
  }
  WinsockTransport* Core() { return t->Core(); }
};

// A UDP socket on 127.0.0.1 that talks to the host's game port.
struct Stranger {
  plat::Socket s;
  NetAddress host;
  bool Open(uint16_t host_port) {
    host = {0x7F000001, host_port};
    return s.OpenUdp() && s.BindTo({0x7F000001, 0}) == 0;
  }
  uint16_t Port() {
    NetAddress a;
    return s.LocalAddress(a) ? a.port : 0;
  }
  void Send(const Bytes& b) { s.SendTo(b.data(), b.size(), host); }
  // Bytes of every datagram waiting.
  long Drain() {
    long total = 0;
    uint8_t buf[2048];
    NetAddress from;
    for (int i = 0; i < 100000 && s.Readable(); ++i) {
      const plat::NetResult r = s.RecvFrom(buf, sizeof buf, from);
      if (r.error != 0) break;
      total += r.bytes;
    }
    return total;
  }
};
}  // namespace

// Sixteen idle connections from one address used to refuse every player. Two may
// wait per address; more are closed at once and counted.
TEST(HostilePeerTest, UnadmittedConnectionsAreCappedPerAddress) {
  Host host(kBase);
  ASSERT_NE(host.t, nullptr);
  const NetAddress listen{0x7F000001, host.Core()->TcpPort()};
  std::unique_ptr<plat::Socket> idle[3];
  for (auto& s : idle) {
    s = std::make_unique<plat::Socket>();
    ASSERT_TRUE(s->OpenTcp());
    ASSERT_EQ(s->BindTo({0x7F000002, 0}), 0);
    const int e = s->Connect(listen);
    ASSERT_TRUE(e == 0 || e == EINPROGRESS);
  }
  ASSERT_TRUE(WaitFor([&] { return host.Core()->LimitsReached(Limit::UnadmittedPerSource) == 1; }));
  EXPECT_EQ(host.Core()->ConnectionCount(), 2);
  // The refused one was closed: its peer sees the end of the stream.
  int closed = 0;
  ASSERT_TRUE(WaitFor([&] {
    closed = 0;
    for (auto& s : idle) {
      uint8_t b[8];
      const plat::NetResult r = s->Recv(b, sizeof b);
      closed += r.error == 0 && r.bytes == 0;
    }
    return closed == 1;
  }));
  // A player from another address still gets in.
  Recorder rec;
  Transport* joiner = MakeTransport(&rec, kBase + 10);
  ASSERT_NE(joiner, nullptr);
  const std::string address = "127.0.0.1:" + std::to_string(host.Core()->UdpPort());
  ASSERT_EQ(joiner->Join(address.c_str(), ""), 0);
  EXPECT_TRUE(WaitFor([&] { return joiner->GetState() == 3; }));
  DestroyTransport(joiner);
}

// A handshake text used to end the read of the game port: a flood of them left
// the players' datagrams waiting. One pass now reads texts and frames alike.
TEST(HostilePeerTest, HandshakeTextsDoNotEndTheRead) {
  Host host(kBase + 20);
  ASSERT_NE(host.t, nullptr);
  WinsockTransport* core = host.Core();
  Stranger player;
  ASSERT_TRUE(player.Open(core->UdpPort()));
  ASSERT_TRUE(core->SuspendThread());  // this thread runs the pump from here on
  // The player is a member whose UDP address is our socket.
  Connection* c = core->AddConnectionForTest({0x7F000001, 40000}, {});
  const Bytes hello = Frame(0, 6, 1, frames::AddressPayload(0x7F000001, player.Port()));
  const Bytes password = Frame(0, 3, 1, frames::Password(""));
  core->ConsumeStream(c, -1, hello.data(), static_cast<int32_t>(hello.size()));
  core->ConsumeStream(c, -1, password.data(), static_cast<int32_t>(password.size()));
  ASSERT_EQ(core->GetNodeCount(), 2);
  const Bytes text = frames::Text(std::string("<<PGWsock>> TCPReq") + kTitle);
  for (int i = 0; i < 20; ++i) player.Send(text);
  player.Send(Frame(1, 0, 0, {'g', 'o'}));
  // Loopback datagrams are in the socket's queue once sent: one pump reads them all.
  core->ReceivePump();
  EXPECT_EQ(core->IncomingCount(), 1);
}

// The host answered every text, ping and search at once: a stranger with a
// spoofed address could aim its answers at anyone. A stranger's replies now stay
// within a small budget, far below what it sends.
TEST(HostilePeerTest, StrangersDrawOnlyASmallReplyBudget) {
  Host host(kBase + 40);
  ASSERT_NE(host.t, nullptr);
  Stranger s;
  ASSERT_TRUE(s.Open(host.Core()->UdpPort()));
  const auto start = std::chrono::steady_clock::now();
  const Bytes text = frames::Text(std::string("<<PGWsock>> TCPReq") + kTitle);
  const Bytes ping = Frame(0, 11, 0, {0, 0, 0, 0});
  long sent = 0, got = 0;
  // In rounds the socket's buffer holds, each read by the worker before the next.
  for (int round = 0; round < 20; ++round) {
    const uint32_t refused = host.Core()->LimitsReached(Limit::ReplyBudget);
    for (int i = 0; i < 50; ++i) {
      s.Send(text);
      s.Send(ping);
      sent += static_cast<long>(text.size() + ping.size());
    }
    ASSERT_TRUE(WaitFor([&] { return host.Core()->LimitsReached(Limit::ReplyBudget) >= refused + 60; }));
    got += s.Drain();
  }
  got += s.Drain();
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_GT(got, 0);  // a join's answer still comes
  EXPECT_LE(got, WinsockTransport::kReplyBurstBytes + WinsockTransport::kReplyBytesPerSecond * seconds);
  EXPECT_LT(got, sent / 10);
  EXPECT_LE(got, sent);
  EXPECT_FALSE(host.rec.Logged("Ping Request"));
}
