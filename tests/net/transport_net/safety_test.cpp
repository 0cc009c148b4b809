// The checks that keep a hostile or broken peer from steering the session, driven
// through the transport's own entries (stream bytes, datagrams, upkeep) without sockets.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "tests/net/transport_net/frames.h"
#include "tests/net/transport_net/recorder.h"

namespace {
using Bytes = std::vector<uint8_t>;

using frames::AddressPayload;
using frames::Frame;
using frames::Password;

Bytes Record(const std::string& data, int32_t kind, int32_t id, uint8_t index) {
  Bytes r(2 + data.size() + 9);
  const uint16_t t = static_cast<uint16_t>(data.size() + 11);
  r[0] = static_cast<uint8_t>(t);
  r[1] = static_cast<uint8_t>(t >> 8);
  std::memcpy(r.data() + 2, data.data(), data.size());
  WriteU32(r.data() + t - 9, static_cast<uint32_t>(kind));
  WriteU32(r.data() + t - 5, static_cast<uint32_t>(id));
  r[t - 1] = index;
  return r;
}

class HostSafetyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    plat::SetClock(&clock);
    params.callbacks = &rec;
    std::snprintf(params.title, sizeof params.title, "%s", kTitle);
    t = new WinsockTransport(params);
    t->SetState(SessionState::Hosting);
    int32_t id = 0;
    t->AddNode(id, 2, true);
  }
  void TearDown() override {
    delete t;
    plat::SetClock(nullptr);
  }
  void Feed(Connection* c, const Bytes& bytes) { t->ConsumeStream(c, -1, bytes.data(), static_cast<int32_t>(bytes.size())); }
  // A connection from `ip` that presents its address and `password`.
  Connection* Joiner(uint32_t ip, uint16_t port, const char* password) {
    Connection* c = t->AddConnectionForTest({ip, port}, {});
    Feed(c, Frame(0, 6, 1, AddressPayload(ip, static_cast<uint16_t>(port + 1))));
    Feed(c, Frame(0, 3, 1, Password(password)));
    return c;
  }
  // Takes every queued packet; the number of pings among them.
  int Pings() {
    int n = 0;
    TransportPacket* p = nullptr;
    while (t->TakeOutgoing(p)) {
      if (!p->User() && p->Kind() == 11) ++n;
      t->ReleasePacket(p);
    }
    return n;
  }
  plat::ManualClock clock{1000000};
  Recorder rec;
  TransportParams params;
  WinsockTransport* t = nullptr;
};
}  // namespace

TEST_F(HostSafetyTest, JoinStepsOnlyFromUnlinkedConnections) {
  Connection* c = Joiner(0x7F000002, 5000, "");
  ASSERT_EQ(t->GetNodeCount(), 2);
  EXPECT_EQ(c->udp, (NetAddress{0x7F000002, 5001}));
  const uint32_t refused = t->Drops(DropCause::Refused);
  // A second password, or a new address, on a linked connection.
  Feed(c, Frame(0, 3, 1, Password("")));
  Feed(c, Frame(0, 6, 1, AddressPayload(0x7F000002, 9999)));
  EXPECT_EQ(t->GetNodeCount(), 2);
  EXPECT_EQ(c->udp.port, 5001);
  // Host-only messages from a member: join accepted, node removed, description.
  Feed(c, Frame(0, 9, 1, {1, 0, 0, 0}));
  Feed(c, Frame(0, 4, 1, {2, 0}));
  EXPECT_EQ(t->GetNodeCount(), 2);
  // A reliable user message over UDP, and anything at all from a stranger.
  const Bytes user_reliable = Frame(1, 0, 1, {'x'});
  t->HandleDatagram(user_reliable.data(), static_cast<int32_t>(user_reliable.size()), {0x7F000002, 5001});
  const Bytes user = Frame(1, 0, 0, {'x'});
  t->HandleDatagram(user.data(), static_cast<int32_t>(user.size()), {0x7F000009, 5001});
  EXPECT_EQ(t->IncomingCount(), 0);
  EXPECT_EQ(t->Drops(DropCause::Refused), refused + 6);
  // One line for the member's connection; the stranger has none and is only counted.
  int lines = 0;
  for (const auto& l : rec.Logs()) lines += l.find("Refused system message 3 from 127.0.0.2:5000") != std::string::npos;
  EXPECT_EQ(lines, 1);
  for (const auto& l : rec.Logs()) EXPECT_EQ(l.find("127.0.0.9"), std::string::npos) << l;
  // The member's own unreliable message over UDP is fine.
  t->HandleDatagram(user.data(), static_cast<int32_t>(user.size()), {0x7F000002, 5001});
  EXPECT_EQ(t->IncomingCount(), 1);
}

TEST_F(HostSafetyTest, AnnouncedAddressMustBeTheTcpPeers) {
  Connection* c = t->AddConnectionForTest({0x7F000002, 5000}, {});
  Feed(c, Frame(0, 6, 1, AddressPayload(0x7F000005, 5001)));  // another machine
  EXPECT_FALSE(c->udp.IsSet());
  EXPECT_EQ(t->Drops(DropCause::Refused), 1u);
}

TEST_F(HostSafetyTest, MemberRecordsChangeOnlyTheirOwnData) {
  Connection* c = Joiner(0x7F000002, 5000, "");
  Joiner(0x7F000003, 5000, "");
  ASSERT_EQ(t->GetNodeCount(), 3);
  const uint32_t refused = t->Drops(DropCause::Refused);
  Feed(c, Frame(0, 8, 1, Record("mine", 2, 2, 7)));    // claims host kind and index 7
  Feed(c, Frame(0, 8, 1, Record("theirs", 1, 3, 2)));  // another member's record
  NodeRecord r;
  ASSERT_TRUE(t->CopyNodeRecordAt(1, r));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(r.data.Data()), r.data.Length()), "mine");
  EXPECT_EQ(r.kind, 1);
  EXPECT_EQ(r.index, 1);
  ASSERT_TRUE(t->CopyNodeRecordAt(2, r));
  EXPECT_EQ(r.data.Length(), 0);
  EXPECT_EQ(t->Drops(DropCause::Refused), refused);  // legitimate traffic: not counted
  EXPECT_FALSE(rec.Logged("theirs"));
}

TEST_F(HostSafetyTest, BadLengthsAreRefused) {
  Connection* c = Joiner(0x7F000002, 5000, "");
  const uint32_t bad = t->Drops(DropCause::BadSystemMessage);
  Bytes short_record = Record("", 1, 2, 1);
  short_record[0] = 10;  // T below 11
  Feed(c, Frame(0, 8, 1, short_record));
  Bytes long_record = Record("abc", 1, 2, 1);
  long_record[0] = 40;  // T past the payload
  Feed(c, Frame(0, 8, 1, long_record));
  Bytes oversize = Record(std::string(758, 'x'), 1, 2, 1);  // a whole record of 769 bytes
  ASSERT_EQ(oversize.size(), 769u);
  Feed(c, Frame(0, 8, 1, oversize));
  NodeRecord r;
  ASSERT_TRUE(t->CopyNodeRecordAt(1, r));
  EXPECT_EQ(r.data.Length(), 0);  // none of them was taken
  EXPECT_EQ(t->Drops(DropCause::BadSystemMessage), bad + 3);
  // A frame length no peer sends drops the connection at once, not after 90 s.
  ASSERT_EQ(t->ConnectionCount(), 1);
  Feed(c, {4, 0, 0xFF, 0x7F});
  EXPECT_EQ(t->ConnectionCount(), 0);
  EXPECT_TRUE(rec.Logged("Bad frame length"));
  EXPECT_EQ(t->GetNodeCount(), 1);
}

TEST_F(HostSafetyTest, PasswordsAreRateLimitedPerAddress) {
  t->SetPassword("right");
  for (int i = 0; i < WinsockTransport::kPasswordTriesPerMinute; ++i) Joiner(0x7F000002, static_cast<uint16_t>(5000 + 2 * i), "wrong");
  Joiner(0x7F000002, 6000, "right");  // too many tries: refused like a wrong one
  EXPECT_EQ(t->GetNodeCount(), 1);
  Joiner(0x7F000004, 6000, "right");  // another address is not held back
  EXPECT_EQ(t->GetNodeCount(), 2);
  clock.Advance(61 * 1000000);
  Joiner(0x7F000002, 6100, "right");
  EXPECT_EQ(t->GetNodeCount(), 3);
  for (const auto& line : rec.Logs()) EXPECT_EQ(line.find("right"), std::string::npos) << line;
}

TEST_F(HostSafetyTest, ConnectionUpkeep) {
  Connection* quiet = Joiner(0x7F000002, 5000, "");
  Connection* flagged = Joiner(0x7F000003, 5000, "");
  Connection* silent = t->AddConnectionForTest({0x7F000004, 5000}, {});  // never sends a password
  t->SetPassword("right");
  Connection* refused = Joiner(0x7F000005, 5000, "wrong");  // refused, and stays connected
  refused->drop = 0;  // as if its socket had taken the refusal (a test connection has none)
  flagged->drop = 1;
  t->Upkeep(0.06);
  EXPECT_TRUE(rec.Logged("Drop Flag Set"));
  EXPECT_EQ(t->ConnectionCount(), 3);
  clock.Advance(11 * 1000000);
  t->Upkeep(0.06);
  EXPECT_TRUE(rec.Logged("127.0.0.4:5000: No password"));
  EXPECT_TRUE(rec.Logged("127.0.0.5:5000: Not admitted"));
  EXPECT_EQ(t->ConnectionCount(), 1);
  (void)silent;
  // Quiet for more than 45 s: pinged (a ping goes out on UDP), then every 18 s.
  Pings();
  clock.Advance(24 * 1000000);
  t->Upkeep(0.06);
  EXPECT_EQ(Pings(), 0);  // 35 s quiet
  clock.Advance(11 * 1000000);
  t->Upkeep(0.06);
  EXPECT_EQ(Pings(), 1);  // 46 s
  clock.Advance(17 * 1000000);
  t->Upkeep(0.06);
  EXPECT_EQ(Pings(), 0);  // 17 s after the ping
  clock.Advance(2 * 1000000);
  t->Upkeep(0.06);
  EXPECT_EQ(Pings(), 1);  // 19 s after it
  // Past 90 s: dropped, and its node with it.
  clock.Advance(26 * 1000000);
  t->Upkeep(0.06);
  EXPECT_TRUE(rec.Logged("Maint Drop - conET=("));
  EXPECT_EQ(t->ConnectionCount(), 0);
  EXPECT_EQ(t->GetNodeCount(), 1);
  (void)quiet;
}

// A TCP connection is a duplicate only of one with the same TCP address: a
// stranger connecting from a player's UDP port used to drop that player.
TEST_F(HostSafetyTest, DuplicateIsTheSameTcpAddressOnly) {
  const struct {
    const char* name;
    uint16_t port;
    bool replaces;
  } cases[] = {{"same TCP address", 5000, true}, {"the player's UDP address", 5001, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    Joiner(0x7F000002, 5000, "");  // announces UDP port 5001
    ASSERT_EQ(t->GetNodeCount(), 2);
    const size_t lines = rec.Logs().size();
    t->AddConnectionForTest({0x7F000002, c.port}, {});
    EXPECT_EQ(rec.Logs().size() > lines && rec.Logs().back().find("Duplicate connection") != std::string::npos,
              c.replaces);
    EXPECT_EQ(t->ConnectionCount(), c.replaces ? 1 : 2);
    EXPECT_EQ(t->GetNodeCount(), c.replaces ? 1 : 2);
  }
}

TEST_F(HostSafetyTest, FrameSplitOverThreeReadsIsDeliveredOnceWhenComplete) {
  Connection* c = Joiner(0x7F000002, 5000, "");
  const Bytes frame = Frame(1, 0, 1, {'l', 'a', 'p', ' ', '1', '2'});
  const size_t cuts[] = {0, 3, 9, frame.size()};  // inside the prefix, inside the header, the rest
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(t->IncomingCount(), 0);
    t->ConsumeStream(c, -1, frame.data() + cuts[i], static_cast<int32_t>(cuts[i + 1] - cuts[i]));
  }
  ASSERT_EQ(t->IncomingCount(), 1);
  TransportPacket* p = nullptr;
  ASSERT_TRUE(t->TakeIncoming(p));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(p->payload.Data()), p->payload.Length()), "lap 12");
  EXPECT_EQ(p->sender, 2);
  t->ReleasePacket(p);
  t->ConsumeStream(c, -1, nullptr, 0);  // nothing left over
  EXPECT_EQ(t->IncomingCount(), 0);
}

TEST_F(HostSafetyTest, ClockAnswersCountOnlyInTime) {
  t->SetState(SessionState::Joined);
  const struct {
    const char* name;
    int64_t delay_us;
    bool counted;
  } cases[] = {{"1.9 s", 1900000, true}, {"exactly 2.0 s", 2000000, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    t->SendClockRequest();
    clock.Advance(c.delay_us);
    TransportPacket* p = t->AcquirePacket();
    p->SetHeader(0, 15, 0, 3, 65535);
    uint8_t answer[14] = {};
    const int32_t number = c.counted ? 1 : 2;
    WriteU32(answer, static_cast<uint32_t>(number));
    const double value = 50.0;
    std::memcpy(answer + 4, &value, 8);
    answer[12] = 1;
    answer[13] = 9;
    p->SetPayload(answer, 14);
    t->HandleSystemMessage(*p);
    t->ReleasePacket(p);
    double estimate = 0;
    const uint8_t* data = nullptr;
    int32_t len = 0;
    EXPECT_EQ(t->GetClockReply(estimate, data, len), c.counted);
    if (c.counted) {
      EXPECT_DOUBLE_EQ(estimate, 50.95);
      EXPECT_EQ(len, 1);
    }
  }
}

TEST(JoinerSafetyTest, OfferOnlyFromTheAskedHost) {
  Recorder rec;
  TransportParams params;
  params.callbacks = &rec;
  params.base_port = 47900;
  WinsockTransport t(params);
  ASSERT_EQ(t.Join("127.0.0.1:47990", ""), 0);  // nobody answers there
  ASSERT_EQ(t.GetState(), SessionState::JoinSent);
  const char offer[] = "<<PGWsock>> TCPInfo 47990 127.0.0.1:47900";
  t.HandleDatagram(reinterpret_cast<const uint8_t*>(offer), sizeof offer - 1, {0x7F000001, 47991});
  EXPECT_EQ(t.GetState(), SessionState::JoinSent);
  EXPECT_EQ(t.ConnectionCount(), 0);
  EXPECT_FALSE(rec.Logged("Join: TCP connection"));  // not even tried
  // Exactly the prefix is a (too short) frame, not a text.
  const uint32_t frames = t.Drops(DropCause::FrameLength);
  t.HandleDatagram(reinterpret_cast<const uint8_t*>(offer), 12, {0x7F000001, 47990});
  EXPECT_EQ(t.Drops(DropCause::FrameLength), frames + 1);
  // A refusal, too, counts only from the asked host.
  const char deny[] = "<<PGWsock>> TCPDeny4";
  t.HandleDatagram(reinterpret_cast<const uint8_t*>(deny), sizeof deny - 1, {0x7F000001, 47991});
  EXPECT_EQ(t.GetState(), SessionState::JoinSent);
  char text[80];
  EXPECT_EQ(t.TakeRefusal(text, sizeof text), 0);
  t.HandleDatagram(reinterpret_cast<const uint8_t*>(deny), sizeof deny - 1, {0x7F000001, 47990});
  EXPECT_EQ(t.GetState(), SessionState::Idle);
  EXPECT_EQ(t.TakeRefusal(text, sizeof text), 4);
}

TEST(JoinerSafetyTest, LeaveAbandonsAJoinWaitingForItsAnswer) {
  Recorder rec;
  TransportParams params;
  params.callbacks = &rec;
  params.base_port = 47920;
  WinsockTransport t(params);
  ASSERT_EQ(t.Join("127.0.0.1:47990", ""), 0);  // nobody answers there
  t.Leave();
  EXPECT_EQ(t.GetState(), SessionState::Idle);
  // The host's offer comes late: the user has left, so nothing is joined.
  const char offer[] = "<<PGWsock>> TCPInfo 47990 127.0.0.1:47920";
  t.HandleDatagram(reinterpret_cast<const uint8_t*>(offer), sizeof offer - 1, {0x7F000001, 47990});
  EXPECT_EQ(t.GetState(), SessionState::Idle);
  EXPECT_FALSE(rec.Logged("Join: TCP connection"));  // no connect was even tried
}

namespace {
// A joiner that has connected to its host and sent its password (state 2).
class JoinerStateTwoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    params.callbacks = &rec;
    t = std::make_unique<WinsockTransport>(params);
    t->SetState(SessionState::Connected);
    host = t->AddConnectionForTest(kHostTcp, kHostUdp, true);
  }
  void Feed(const Bytes& bytes) { t->ConsumeStream(host, -1, bytes.data(), static_cast<int32_t>(bytes.size())); }
  static constexpr NetAddress kHostTcp{0x7F000001, 47150}, kHostUdp{0x7F000001, 47100};
  Recorder rec;
  TransportParams params;
  std::unique_ptr<WinsockTransport> t;
  Connection* host = nullptr;
};
}  // namespace

// The session may fill or close between the host's offer and our password: the
// host then refuses at admission, and the code reaches GetJoinRefusal once.
TEST_F(JoinerStateTwoTest, RefusalAtAdmission) {
  const struct {
    const char* name;
    Bytes payload;
    int32_t code;
  } cases[] = {{"full", {3, 0}, 3}, {"closed", {4, 0}, 4}, {"wrong password", {5, 0}, 5}, {"no code", {}, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    Feed(Frame(0, 5, 1, c.payload));
    EXPECT_EQ(t->GetState(), SessionState::Idle);
    EXPECT_EQ(t->ConnectionCount(), 0);  // left the session: the connection is closed
    char text[80];
    EXPECT_EQ(t->TakeRefusal(text, sizeof text), c.code);
    EXPECT_EQ(t->TakeRefusal(text, sizeof text), 0);
    EXPECT_EQ(rec.Events().back(), "join 0 127.0.0.1");
  }
}

TEST_F(JoinerStateTwoTest, HostLostBeforeItAnsweredFailsTheJoin) {
  Feed(Frame(0, 8, 1, Record("", 2, 1, 0)));  // the host's record links the connection
  ASSERT_EQ(t->GetNodeCount(), 1);
  Feed({0, 0, 0, 0});  // a frame length no peer sends: the connection is dropped
  EXPECT_TRUE(rec.Logged("Bad frame length"));
  EXPECT_EQ(t->GetState(), SessionState::Idle);
  EXPECT_EQ(t->GetNodeCount(), 0);
  char text[80];
  EXPECT_EQ(t->TakeRefusal(text, sizeof text), 1);
  EXPECT_EQ(rec.Events().back(), "join 0 127.0.0.1");
}

TEST_F(HostSafetyTest, GoodbyeRemovesTheNodeAndReindexes) {
  Joiner(0x7F000002, 5000, "");
  Connection* third = Joiner(0x7F000003, 5000, "");
  Joiner(0x7F000004, 5000, "");
  ASSERT_EQ(t->GetNodeCount(), 4);
  Feed(third, Frame(0, 7, 1, {}));
  ASSERT_EQ(t->GetNodeCount(), 3);
  NodeRecord r;
  ASSERT_TRUE(t->CopyNodeRecordAt(2, r));
  EXPECT_EQ(r.id, 4);
  EXPECT_EQ(r.index, 2);
  EXPECT_GT(r.change_counter, 0);  // sent again in the next exchange pass
  // The host tells everyone which node went (message 9).
  bool removal_sent = false;
  TransportPacket* p = nullptr;
  while (t->TakeOutgoing(p)) {
    if (!p->User() && p->Kind() == 9 && p->destination->all_nodes && ReadU32(p->payload.Data()) == 3u) removal_sent = true;
    t->ReleasePacket(p);
  }
  EXPECT_TRUE(removal_sent);
}

namespace {
// A host answer (message 2) as a host would send it: NodeInfo with no data.
Bytes HostAnswer(const char* name) {
  Bytes info(47, 0);
  std::memcpy(info.data() + 4, name, std::strlen(name));
  info[36] = 1;
  info[39] = 8;
  return Frame(0, 2, 0, info);
}
}  // namespace

// Host answers used to be kept from anyone, for ever: spoofed ones filled memory
// and slowed every lookup. Only our own search's target may answer, for a while.
TEST_F(HostSafetyTest, HostAnswersOnlyToOurOwnSearch) {
  const Bytes answer = HostAnswer("Spoof");
  const NetAddress asked{0x7F000005, 3397}, other{0x7F000007, 3397};
  const struct {
    const char* name;
    const char* search;  // null: no search; "*": broadcast
    int64_t wait_us;
    NetAddress from;
    int32_t kept;
  } cases[] = {
      {"no search of ours", nullptr, 0, asked, 0},
      {"searched address", "127.0.0.5", 0, asked, 1},
      {"another address", "127.0.0.5", 0, other, 0},
      {"too late", "127.0.0.5", 6 * 1000000, asked, 0},
      {"broadcast search", "*", 0, other, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    const uint8_t identity[48] = {'S', 'W'};
    if (c.search) {
      ASSERT_EQ(t->SearchHosts(identity, std::strcmp(c.search, "*") ? c.search : nullptr, 0), 0);
    }
    clock.Advance(c.wait_us);
    t->HandleDatagram(answer.data(), static_cast<int32_t>(answer.size()), c.from);
    EXPECT_EQ(t->GetFoundHostCount(), c.kept);
  }
  // A broadcast search keeps a bounded list, and says so.
  const uint8_t identity[48] = {};
  ASSERT_EQ(t->SearchHosts(identity, nullptr, 0), 0);
  for (uint32_t i = 0; i < 100; ++i) t->HandleDatagram(answer.data(), static_cast<int32_t>(answer.size()), {0x0A000000 + i, 3397});
  EXPECT_EQ(t->GetFoundHostCount(), TransportCaps::kFoundHosts);
  EXPECT_EQ(t->LimitsReached(Limit::FoundHosts), 100u - TransportCaps::kFoundHosts);
  t->ReportDrops();
  EXPECT_TRUE(rec.Logged("Limit reached 36 time(s): hosts kept from one search"));
}

// Node ids travel in 16 bits (message 4): after 65,535 admissions a joiner got an
// id its record did not have, and its data never reached the host again.
TEST_F(HostSafetyTest, NodeIdsComeRoundBelow65536) {
  t->SetNextNodeIdForTest(65534);
  std::vector<int32_t> ids;
  for (uint32_t ip = 2; ip <= 4; ++ip) {
    Joiner(0x7F000000 + ip, 5000, "");
    TransportPacket* p = nullptr;
    while (t->TakeOutgoing(p)) {
      if (!p->User() && p->Kind() == 4) ids.push_back(ReadU16(p->payload.Data()));
      t->ReleasePacket(p);
    }
  }
  EXPECT_EQ(ids, (std::vector<int32_t>{65534, 65535, 2}));  // 1 is the host's
  std::vector<int32_t> table;
  NodeRecord r;
  for (int32_t i = 0; t->CopyNodeRecordAt(i, r); ++i) table.push_back(r.id);
  EXPECT_EQ(table, (std::vector<int32_t>{1, 65534, 65535, 2}));
}

// User messages waited without limit: one client sending fast grew the server for
// ever. Each sender has its share; a node that leaves takes its messages along.
TEST_F(HostSafetyTest, IncomingQueueIsCappedPerSenderAndPurgedOnLeave) {
  Connection* flooder = Joiner(0x7F000002, 5000, "");
  Joiner(0x7F000003, 5000, "");
  const Bytes user = Frame(1, 0, 0, {'x'});
  for (int i = 0; i < 300; ++i) t->HandleDatagram(user.data(), static_cast<int32_t>(user.size()), {0x7F000002, 5001});
  t->HandleDatagram(user.data(), static_cast<int32_t>(user.size()), {0x7F000003, 5001});
  EXPECT_EQ(t->IncomingCount(), TransportCaps::kIncomingPerSender + 1);
  EXPECT_EQ(t->Drops(DropCause::QueueFull), 300u - TransportCaps::kIncomingPerSender);
  Feed(flooder, Frame(0, 7, 1, {}));  // goodbye
  ASSERT_EQ(t->IncomingCount(), 1);
  TransportPacket* p = nullptr;
  ASSERT_TRUE(t->TakeIncoming(p));
  EXPECT_EQ(p->sender, 3);
  t->ReleasePacket(p);
}

// Every ping wrote a line: 3,000 from a stranger filled the log and blocked the
// worker. Strangers' pings are not logged; a member's are limited.
TEST_F(HostSafetyTest, PingLinesOnlyFromMembersAndFew) {
  // Answers go out on a real (unbound) socket to loopback.
  ASSERT_EQ(t->Start(), 0);
  t->SetState(SessionState::Hosting);
  int32_t host_id = 0;
  t->AddNode(host_id, 2, true);
  Joiner(0x7F000002, 5000, "");
  const Bytes ping = Frame(0, 11, 0, {0, 0, 0, 0});
  const size_t before = rec.Logs().size();
  for (int i = 0; i < 3000; ++i) {
    t->HandleDatagram(ping.data(), static_cast<int32_t>(ping.size()), {0x7F000009, static_cast<uint16_t>(1000 + i)});
    t->HandleDatagram(ping.data(), static_cast<int32_t>(ping.size()), {0x7F000002, 5001});
  }
  int pings = 0;
  for (const auto& l : rec.Logs()) {
    pings += l.find("Ping Request") != std::string::npos;
    EXPECT_EQ(l.find("127.0.0.9"), std::string::npos) << l;
  }
  EXPECT_EQ(pings, 3);
  t->ReportDrops();
  EXPECT_TRUE(rec.Logged("2997 line(s) about ping requests not shown"));
  EXPECT_LE(rec.Logs().size() - before, 10u);
  clock.Advance(10 * 1000000);  // one more line per 10 s
  t->HandleDatagram(ping.data(), static_cast<int32_t>(ping.size()), {0x7F000002, 5001});
  pings = 0;
  for (const auto& l : rec.Logs()) pings += l.find("Ping Request") != std::string::npos;
  EXPECT_EQ(pings, 4);
}

// Sixteen addresses used to push an address's wrong passwords out of the table.
// Entries now expire by time only: new addresses cannot reset anyone's limit.
TEST_F(HostSafetyTest, PasswordLimitCannotBeRotatedAway) {
  t->SetPassword("right");
  for (int i = 0; i < WinsockTransport::kPasswordTriesPerMinute; ++i)
    Joiner(0x7F000002, static_cast<uint16_t>(5000 + 2 * i), "wrong");
  for (uint32_t i = 0; i < 200; ++i) Joiner(0x0A000000 + i, 5000, "wrong");
  Joiner(0x7F000002, 6000, "right");
  EXPECT_EQ(t->GetNodeCount(), 1);
  EXPECT_GT(t->LimitsReached(Limit::PasswordSources), 0u);
  clock.Advance(61 * 1000000);
  Joiner(0x7F000002, 6100, "right");
  EXPECT_EQ(t->GetNodeCount(), 2);
}
