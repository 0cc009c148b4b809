/*
 * Runs several transports in one process against each other over loopback sockets and checks what
 * each of them sees. One hosts, others join it, and node data, messages, clock requests and
 * searches then pass between them. Results arrive some time after the call that causes them, so
 * the tests poll with WaitFor before they compare values. States seen here are 0 for no session, 3
 * for joined and 4 for hosting. Each test picks its own offset from the base port, so ports still
 * in use by one do not shift those of another.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/net/transport_net/recorder.h"

namespace {
// Each test has its own ports, away from other test programs.
constexpr uint16_t kBase = 47100;

std::string Address(uint16_t port) { return "127.0.0.1:" + std::to_string(port); }

// The destructor body runs before the members are destroyed, so rec is still alive to take the
// "closing" event. A test may destroy t early, because DestroyTransport sets the pointer to null
// and the destructor then skips it.
struct Peer {
  Recorder rec;
  Transport* t = nullptr;
  ~Peer() {
    if (t) DestroyTransport(t);
  }
};

// An existing transport is reused, and base then has no effect. A zero from Join means only that
// the attempt has begun.
bool JoinAndWait(Peer& p, uint16_t base, uint16_t host_port, const char* password) {
  p.t = p.t ? p.t : MakeTransport(&p.rec, base);
  if (!p.t || p.t->Join(Address(host_port).c_str(), password) != 0) return false;
  // Waiting for 0 as well as 3 ends the wait at once on a refusal instead of at the timeout; the
  // last test then tells the two apart. This relies on Join having left state 0 before it returns.
  return WaitFor([&] { return p.t->GetState() == 3 || p.t->GetState() == 0; }) && p.t->GetState() == 3;
}
}  // namespace

TEST(TransportSessionTest, JoinExchangeAndLeave) {
  Peer host, a, b;
  host.t = MakeTransport(&host.rec, kBase);
  ASSERT_NE(host.t, nullptr);
  ASSERT_EQ(HostSession(host.t, 8, "secret"), 0);
  EXPECT_EQ(host.t->GetState(), 4);
  EXPECT_EQ(host.t->GetOwnNodeId(), 1);

  ASSERT_TRUE(JoinAndWait(a, kBase, host.t->Core()->UdpPort(), "secret"));
  // IDs count from 1 and indexes from 0: the host has ID 1 and index 0, the first member ID 2 and
  // index 1.
  EXPECT_EQ(a.t->GetOwnNodeId(), 2);
  EXPECT_EQ(a.t->GetOwnNodeIndex(), 1);
  // Node records, the host description, then join accepted.
  const auto events = a.rec.Events();
  // Guards the fixed indexes below; entry 0 is the "ready" event from creating the transport.
  ASSERT_GE(events.size(), 3u);
  EXPECT_EQ(events[1], "info Race Night");
  EXPECT_EQ(events[2], "join 1 127.0.0.1");
  NodeInfo info;
  a.t->GetLocalNodeInfo(info);
  EXPECT_STREQ(info.name, "Race Night");
  EXPECT_EQ(info.data_length, 4);

  // A member's data reaches the host at once and the other members through it.
  ASSERT_TRUE(JoinAndWait(b, kBase, host.t->Core()->UdpPort(), "secret"));
  const std::string car = "car seven";
  a.t->SetOwnNodeData(reinterpret_cast<const uint8_t*>(car.data()), static_cast<int32_t>(car.size()));
  ASSERT_TRUE(WaitFor([&] {
    auto nodes = b.rec.Nodes(b.t);
    return nodes.size() == 3 && nodes[1].data == car;
  }));
  EXPECT_EQ(b.rec.Nodes(b.t)[1], (NodeEntry{1, 2, 1, car}));
  // No wait is needed here, since b got this data through the host.
  EXPECT_EQ(host.rec.Nodes(host.t)[1].data, car);

  // User messages: reliable member -> host, unreliable host -> all members in a bundle.
  DestinationSet* to_host = a.t->AcquireDestinationSet();
  // Destination sets take node IDs, not indexes, so 1 is the host.
  to_host->AddNode(1);
  const uint8_t hello[] = {'h', 'i'};
  EXPECT_EQ(a.t->Send(hello, 2, to_host, 1, 2, 7, 0), 0);
  a.t->ReleaseDestinationSet(to_host);
  a.t->Flush(0);
  uint8_t buf[256];
  int32_t len = 0, sender = 0;
  ASSERT_TRUE(WaitFor([&] {
    // len goes in as the room in buf and comes out as the message size, so it is set again before
    // each attempt.
    len = sizeof buf;
    return host.t->Receive(buf, len, sender) == 0;
  }));
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), len), "hi");
  EXPECT_EQ(sender, 2);
  const uint8_t state[40] = {9};
  EXPECT_EQ(host.t->Send(state, 40, nullptr, 0, 1, 2000, 0), 0);
  host.t->Flush(0);
  for (Peer* m : {&a, &b}) {
    ASSERT_TRUE(WaitFor([&] {
      len = sizeof buf;
      return m->t->Receive(buf, len, sender) == 0;
    }));
    EXPECT_EQ(len, 40);
    EXPECT_EQ(sender, 1);
  }

  // Clock exchange against the host's answer.
  a.t->SendClockRequest();
  double estimate = 0;
  const uint8_t* data = nullptr;
  int32_t data_len = 0;
  ASSERT_TRUE(WaitFor([&] { return a.t->GetClockReply(estimate, data, data_len); }));
  EXPECT_NEAR(estimate, 123.5, 1.0);
  ASSERT_EQ(data_len, 1);
  EXPECT_EQ(data[0], 7);

  // A member leaving: the host drops its node and the others re-index.
  a.t->Leave();
  EXPECT_EQ(a.t->GetState(), 0);
  EXPECT_EQ(a.t->GetOwnNodeIndex(), 0);
  ASSERT_TRUE(WaitFor([&] { return host.rec.Nodes(host.t).size() == 2; }));
  // b moves up from index 2 to 1 but keeps ID 3, so an index must not be held across a departure
  // while an ID can be.
  EXPECT_EQ(host.rec.Nodes(host.t)[1], (NodeEntry{1, 3, 1, ""}));
  ASSERT_TRUE(WaitFor([&] {
    auto nodes = b.rec.Nodes(b.t);
    return nodes.size() == 2 && nodes[1].index == 1;
  }));
}

TEST(TransportSessionTest, Refusals) {
  Peer host;
  host.t = MakeTransport(&host.rec, kBase + 200);
  ASSERT_NE(host.t, nullptr);
  struct Case {
    const char* name;
    const char* title;
    int32_t max_nodes;
    bool open;
    const char* password;
    int32_t code;
    const char* text;
  };
  const Case cases[] = {
      {"title differs", "Stellwyn 1.001", 8, true, "pw", 2, "(Stellwyn 1.000)"},
      {"full", kTitle, 1, true, "pw", 3, ""},
      {"closed", kTitle, 8, false, "pw", 4, ""},
      {"wrong password", kTitle, 8, true, "wrong", 5, ""},
      {"long password cut to 16", kTitle, 8, true, "0123456789abcdefXYZ", 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The host's password and the one in the last row differ only after their first 16 characters,
    // "0123456789abcdef", so that join succeeds only if both are cut.
    ASSERT_EQ(HostSession(host.t, c.max_nodes, "0123456789abcdef-other", c.open), 0);
    // The host gets the same password here, so a refusal in these rows comes from the title, the
    // limit or the closed session.
    if (std::string(c.password) == "pw") host.t->SetPassword("pw");
    if (std::string(c.password) == "wrong") host.t->SetPassword("right");
    Peer j;
    j.t = MakeTransport(&j.rec, kBase + 200, c.title);
    ASSERT_NE(j.t, nullptr);
    // Join returns 0 even in the rows that end in refusal; the reason comes later, through
    // GetJoinRefusal.
    ASSERT_EQ(j.t->Join(Address(host.t->Core()->UdpPort()).c_str(), c.password), 0);
    ASSERT_TRUE(WaitFor([&] { return j.t->GetState() == 0 || j.t->GetState() == 3; }));
    char text[80];
    EXPECT_EQ(j.t->GetJoinRefusal(text), c.code);
    EXPECT_STREQ(text, c.text);
    EXPECT_EQ(j.t->GetJoinRefusal(text), 0);  // once only
    EXPECT_STREQ(text, "");
    if (c.code == 0) {
      EXPECT_EQ(j.t->GetState(), 3);
    }
    host.t->Leave();
  }
}

TEST(TransportSessionTest, FacadeContract) {
  Peer host, other, j;
  host.t = MakeTransport(&host.rec, kBase + 400);
  ASSERT_NE(host.t, nullptr);
  EXPECT_EQ(host.rec.Events()[0], "ready");
  // 255 is the index before any session; after Leave it is 0, as the first test checks.
  EXPECT_EQ(host.t->GetOwnNodeIndex(), 255);
  EXPECT_EQ(host.t->SetBundleLimit(2000), 1024);
  EXPECT_EQ(host.t->Core()->BundleLimit(), 1024);
  uint8_t buf[300];
  int32_t len = sizeof buf, sender = 0;
  EXPECT_EQ(host.t->Receive(buf, len, sender), 11);
  // Send when no packet can be had (the pool run dry): 10, and nothing is kept.
  {
    WinsockTransport* core = host.t->Core();
    core->LimitPacketsForTest(16);
    std::vector<TransportPacket*> held;
    // Takes packets until none is left, so the Send below must fail.
    for (TransportPacket* p = core->AcquirePacket(); p; p = core->AcquirePacket()) held.push_back(p);
    ASSERT_EQ(held.size(), 16u);
    EXPECT_EQ(host.t->Send(buf, 10, nullptr, 1, 0, 0, 1), 10);
    EXPECT_EQ(core->OutgoingCount(), 0);
    core->ReleasePacket(held.back());
    held.pop_back();
    EXPECT_EQ(host.t->Send(buf, 10, nullptr, 0, 0, 0, 0), 0);  // all nodes of an empty table: nobody
    for (TransportPacket* p : held) core->ReleasePacket(p);
    // The held packets go back first; 0 then lifts the limit rather than allowing none.
    core->LimitPacketsForTest(0);
  }

  // Host, leave, host again: fresh sockets on the same ports; a second host takes the next.
  ASSERT_EQ(HostSession(host.t, 8, ""), 0);
  // With a base of 47500, UDP gets 47500 and TCP 47550. The second host finds both taken and gets
  // 47501 and 47551.
  EXPECT_EQ(host.t->Core()->UdpPort(), kBase + 400);
  EXPECT_EQ(host.t->Core()->TcpPort(), kBase + 450);
  other.t = MakeTransport(&other.rec, kBase + 400);
  ASSERT_EQ(HostSession(other.t, 8, ""), 0);
  EXPECT_EQ(other.t->Core()->UdpPort(), kBase + 401);
  EXPECT_EQ(other.t->Core()->TcpPort(), kBase + 451);
  DestroyTransport(other.t);
  EXPECT_EQ(other.t, nullptr);
  EXPECT_FALSE(DestroyTransport(other.t));

  // A refused join, then a join on the same object.
  j.t = MakeTransport(&j.rec, kBase + 400);
  host.t->SetJoinable(0);
  ASSERT_EQ(j.t->Join(Address(host.t->Core()->UdpPort()).c_str(), ""), 0);
  ASSERT_TRUE(WaitFor([&] { return j.t->GetState() == 0; }));
  char text[80];
  EXPECT_EQ(j.t->GetJoinRefusal(text), 4);
  EXPECT_EQ(j.t->Join("no address", ""), 1);
  host.t->SetJoinable(1);
  ASSERT_TRUE(JoinAndWait(j, kBase + 400, host.t->Core()->UdpPort(), ""));

  // Receive results: too long (lost), no payload.
  DestinationSet* to_host = j.t->AcquireDestinationSet();
  to_host->AddNode(1);
  std::vector<uint8_t> big(300, 1);
  // Both messages go reliably, and the two checks below count on their arriving in this order.
  j.t->Send(big.data(), 300, to_host, 1, 0, 0, 0);
  j.t->Send(nullptr, 0, to_host, 1, 0, 0, 0);
  j.t->ReleaseDestinationSet(to_host);
  j.t->Flush(0);
  int32_t r = 11;
  ASSERT_TRUE(WaitFor([&] {
    // The room passed in decides, not the size of buf: 300 bytes do not fit in 208, which gives 4.
    // The message is gone afterwards, so the next result is the empty one's 1.
    len = 208;
    return (r = host.t->Receive(buf, len, sender)) != 11;
  }));
  EXPECT_EQ(r, 4);
  ASSERT_TRUE(WaitFor([&] {
    len = 208;
    return (r = host.t->Receive(buf, len, sender)) != 11;
  }));
  // The drop counters are printed only on failure, to show whether the empty message was discarded
  // on arrival.
  EXPECT_EQ(r, 1) << host.t->Core()->Drops(DropCause::Refused) << " " << host.t->Core()->Drops(DropCause::FrameLength) << " " << host.t->Core()->Drops(DropCause::HeaderLength);

  // Host -> Leave -> Join on the same object.
  host.t->Leave();
  EXPECT_EQ(host.t->GetState(), 0);
  ASSERT_TRUE(WaitFor([&] { return j.t->GetState() == 0; }));
  Peer h2;
  h2.t = MakeTransport(&h2.rec, kBase + 500);
  ASSERT_EQ(HostSession(h2.t, 8, ""), 0);
  ASSERT_TRUE(JoinAndWait(host, kBase + 500, h2.t->Core()->UdpPort(), ""));
  Transport* t = host.t;
  EXPECT_TRUE(DestroyTransport(host.t));
  EXPECT_EQ(host.t, nullptr);
  (void)t;
  EXPECT_EQ(host.rec.Events().back(), "closing");
}

TEST(TransportSessionTest, SendBacklogOverflowDropsTheConnection) {
  Peer host, member;
  host.t = MakeTransport(&host.rec, kBase + 700);
  ASSERT_EQ(HostSession(host.t, 8, ""), 0);
  ASSERT_TRUE(JoinAndWait(member, kBase + 700, host.t->Core()->UdpPort(), ""));
  ASSERT_TRUE(member.t->Suspend());  // reads nothing more: the host's backlog grows
  std::vector<uint8_t> block(1400, 0x42);
  DestinationSet* to = host.t->AcquireDestinationSet();
  to->AddNode(2);
  ASSERT_TRUE(WaitFor([&] {
    // Each round queues 50 * 1400 = 70,000 bytes. Rounds repeat because the system's socket
    // buffers must fill before the host's own backlog can. Results of Send are not checked, as the
    // connection may go down midway.
    for (int i = 0; i < 50; ++i) host.t->Send(block.data(), 1400, to, 1, 0, 0, 0);
    host.t->Flush(0);
    return host.rec.Logged("Out of outgoing buffer room for 127.0.0.1:");
  }, 20000));
  host.t->ReleaseDestinationSet(to);
  ASSERT_TRUE(WaitFor([&] { return host.rec.Logged("Drop Flag Set"); }));
  ASSERT_TRUE(WaitFor([&] { return host.rec.Nodes(host.t).size() == 1; }));
  // Resumed before the destructors run, so that teardown does not meet a suspended transport.
  member.t->Resume();
}

TEST(TransportSessionTest, HostSearchIsAnsweredOncePerInterval) {
  Peer host, searcher;
  host.t = MakeTransport(&host.rec, kBase + 1000);
  ASSERT_EQ(HostSession(host.t, 8, "secret"), 0);
  // The search goes to the searcher's base port at the given address.
  searcher.t = MakeTransport(&searcher.rec, host.t->Core()->UdpPort());
  WinsockTransport* core = searcher.t->Core();
  uint8_t identity[48] = {'S', 'W'};  // the host's record, in its first 16 bytes
  ASSERT_EQ(core->SearchHosts(identity, "127.0.0.1", 10000), 0);
  EXPECT_EQ(core->SearchHosts(identity, "127.0.0.1", 10000), 5);  // too soon
  ASSERT_TRUE(WaitFor([&] { return core->GetFoundHostCount() == 1; }));
  EXPECT_EQ(searcher.rec.Events().back(), "found 0 127.0.0.1 Race Night");
  NodeInfo found;
  ASSERT_TRUE(core->GetFoundHost(0, found));
  EXPECT_STREQ(found.name, "Race Night");
  // The address is held with its first part in the highest byte: 0x7F is 127, giving 127.0.0.1.
  EXPECT_EQ(found.address, (NetAddress{0x7F000001, host.t->Core()->UdpPort()}));
  EXPECT_FALSE(core->GetFoundHost(1, found));
  // Waited for separately, because the searcher can have the reply before the host has recorded
  // sending it.
  ASSERT_TRUE(WaitFor([&] { return host.rec.Events().back() == "answered 127.0.0.1"; }));
  // An interval of 0 keeps the "too soon" result out of the way, so the 1 is for the address.
  EXPECT_EQ(core->SearchHosts(identity, "not an address", 0), 1);
}
