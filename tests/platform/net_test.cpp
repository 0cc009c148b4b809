/*
 * Exercises plat::Socket over real loopback connections, with both ends held by one thread, and
 * checks ParseIpv4 against a table. Calls return at once instead of blocking, so a test sends,
 * polls through WaitFor until the other end is ready, and only then reads. Each socket test binds
 * its own fixed offsets from kPort, so a port already held elsewhere on the machine fails the bind
 * assertions.
 */
#include "platform/net.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

namespace {
constexpr uint32_t kLoopback = 0x7F000001;
constexpr uint16_t kPort = 47950;

// Runs pred about every millisecond until it holds or ten seconds pass. It stops at the first
// true, so a predicate may act as well as look: the one calling Accept takes a single connection.
template <typename Pred>
bool WaitFor(Pred pred) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!pred()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}
}  // namespace

TEST(NetTest, UdpPortsAreNotShared) {
  plat::Socket a, b;
  ASSERT_TRUE(a.OpenUdp());
  ASSERT_TRUE(b.OpenUdp());
  ASSERT_EQ(a.Bind(kPort), 0);
  EXPECT_EQ(b.Bind(kPort), EADDRINUSE);  // the port walk relies on this
}

TEST(NetTest, DatagramsAndTruncation) {
  plat::Socket a, b;
  ASSERT_TRUE(a.OpenUdp());
  ASSERT_TRUE(b.OpenUdp());
  ASSERT_EQ(a.Bind(kPort + 1), 0);
  // The sender is bound too, so that the source address checked below is known.
  ASSERT_EQ(b.Bind(kPort + 2), 0);
  char buf[8];
  plat::NetAddress from;
  EXPECT_TRUE(a.RecvFrom(buf, sizeof buf, from).WouldBlock());  // never blocks
  const char msg[] = "0123456789";
  ASSERT_EQ(b.SendTo(msg, 10, {kLoopback, static_cast<uint16_t>(kPort + 1)}).bytes, 10);
  ASSERT_TRUE(WaitFor([&] { return a.Readable(); }));
  // Ten bytes meet an eight-byte buffer: bytes reports the 8 stored, and truncated tells of the
  // loss.
  const plat::NetResult r = a.RecvFrom(buf, sizeof buf, from);
  EXPECT_TRUE(r.truncated);
  EXPECT_EQ(r.bytes, 8);
  EXPECT_EQ(from, (plat::NetAddress{kLoopback, static_cast<uint16_t>(kPort + 2)}));
}

TEST(NetTest, TcpConnectAcceptAndClose) {
  plat::Socket listener, client, server;
  ASSERT_TRUE(listener.OpenTcp());
  ASSERT_EQ(listener.Bind(kPort + 3), 0);
  ASSERT_EQ(listener.Listen(), 0);
  ASSERT_TRUE(client.OpenTcp());
  int e = client.Connect({kLoopback, static_cast<uint16_t>(kPort + 3)});
  ASSERT_TRUE(e == 0 || e == EINPROGRESS);
  ASSERT_TRUE(WaitFor([&] { return client.ConnectResult() != EINPROGRESS; }));
  // Asked again after the wait: reading the result must not use it up.
  EXPECT_EQ(client.ConnectResult(), 0);
  plat::NetAddress peer;
  ASSERT_TRUE(WaitFor([&] { return listener.Accept(server, peer) == 0; }));
  plat::NetAddress local;
  // The client never bound a port, so the system's choice has to be read back before comparing.
  ASSERT_TRUE(client.LocalAddress(local));
  EXPECT_EQ(peer, local);
  ASSERT_EQ(client.Send("abc", 3).bytes, 3);
  char buf[8];
  ASSERT_TRUE(WaitFor([&] { return server.Readable(); }));
  EXPECT_EQ(server.Recv(buf, sizeof buf).bytes, 3);
  client.CloseGracefully();
  // End of stream also counts as readable; zero bytes without an error then tells a close from
  // having no data yet.
  ASSERT_TRUE(WaitFor([&] { return server.Readable(); }));
  const plat::NetResult r = server.Recv(buf, sizeof buf);
  EXPECT_EQ(r.bytes, 0);  // the peer's close
  EXPECT_EQ(r.error, 0);
  // Sending to a closed peer reports an error, never SIGPIPE.
  EXPECT_TRUE(WaitFor([&] { return server.Send("x", 1).error != 0; }));
}

TEST(NetTest, ParseIpv4) {
  const struct {
    const char* text;
    bool ok;
    uint32_t ip;
  } cases[] = {{"127.0.0.1", true, kLoopback}, {"10.1.2.3", true, 0x0A010203}, {"256.0.0.1", false, 0},
               {"1.2.3", false, 0},           {"1.2.3.4x", false, 0},         {"", false, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    uint32_t ip = 0;
    EXPECT_EQ(plat::ParseIpv4(c.text, ip), c.ok);
    if (c.ok) {
      EXPECT_EQ(ip, c.ip);
    }
  }
}

// One poll for several sockets answers for each in its place, closed ones
// (skipped by the poll) included.
TEST(NetTest, ReadableEachAnswersPerSocket) {
  plat::Socket with_datagram, quiet, closed, listener, client, sender;
  ASSERT_TRUE(with_datagram.OpenUdp() && quiet.OpenUdp() && sender.OpenUdp());
  ASSERT_EQ(with_datagram.Bind(kPort + 20), 0);
  ASSERT_EQ(quiet.Bind(kPort + 21), 0);
  ASSERT_TRUE(listener.OpenTcp() && client.OpenTcp());
  // Set before Bind, where it takes effect.
  ASSERT_EQ(listener.SetReuseAddress(true), 0);
  ASSERT_EQ(listener.Bind(kPort + 22), 0);
  ASSERT_EQ(listener.Listen(), 0);
  // The closed socket comes first, so an answer shifted by skipping it would show.
  plat::Socket* const sockets[4] = {&closed, &with_datagram, &quiet, &listener};
  // Starting from true proves that every entry is written, even the closed one's.
  bool ready[4] = {true, true, true, true};
  plat::Socket::ReadableEach(sockets, ready, 4);
  EXPECT_FALSE(ready[0] || ready[1] || ready[2] || ready[3]);

  ASSERT_EQ(sender.SendTo("x", 1, {kLoopback, static_cast<uint16_t>(kPort + 20)}).bytes, 1);
  const int e = client.Connect({kLoopback, static_cast<uint16_t>(kPort + 22)});
  ASSERT_TRUE(e == 0 || e == EINPROGRESS);
  ASSERT_TRUE(WaitFor([&] { return with_datagram.Readable() && listener.Readable(); }));
  plat::Socket::ReadableEach(sockets, ready, 4);
  EXPECT_FALSE(ready[0]);
  EXPECT_TRUE(ready[1]);
  EXPECT_FALSE(ready[2]);
  // A listener is readable when a connection waits to be accepted.
  EXPECT_TRUE(ready[3]);
  plat::Socket::ReadableEach(sockets + 2, ready, 1);  // a shorter list
  EXPECT_FALSE(ready[0]);
}
