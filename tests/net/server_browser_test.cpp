#include "net/server_browser.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <deque>

#include "net/NetComm.h"
#include "net/net_comm_impl.h"
#include "platform/clock.h"
#include "shell/plrfile.h"
#include "tests/net/fake_transport.h"
#include "tests/platform/serverlist/fake_datagram_socket.h"
#include "tests/support/reset_managers.h"

using namespace plat::slist;
using swtest::Bytes;

namespace {

const std::vector<uint8_t> kPlainQuery = Bytes({0xFE, 0xFD, 0x00, 0x01, 0x02, 0x03, 0x04, 0xFF, 0xFF, 0xFF});
constexpr uint32_t kLoopback = 0x7F000001;

class ServerBrowserTest : public ::testing::Test {
 protected:
  void SetUp() override {
    swtest::ResetAllManagers();
    sockets.clear();
    notices.clear();
    unsetenv(kMasterEnvVar);
    plat::SetClock(&clock);
    SetTransportFactory(MakeFakeTransport);
    // The browser's socket comes first (Enter), the query port's with the first report.
    SetServerListSocketFactory([this] {
      sockets.emplace_back();
      return std::make_unique<swtest::FakeDatagramSocket>(&sockets.back());
    });
    gNetComm.Enter();
    fake = LastFakeTransport();
    sb().SetNoticeSink([this](const std::string& s) { notices.push_back(s); });
  }
  void TearDown() override {
    unsetenv(kMasterEnvVar);
    swtest::ResetAllManagers();
    plat::SetClock(nullptr);
  }
  static ServerBrowser& sb() { return gNetComm.Impl().serverBrowser; }
  swtest::FakeDatagrams& browserSocket() { return sockets.at(0); }
  swtest::FakeDatagrams& portSocket() { return sockets.at(1); }

  // A dedicated host with the "[Server]" record first and `players` players.
  void HostDedicated(int players, const char* password) {
    gNetComm.Impl().dedicatedFlag = true;
    gPlayerFile.maxMpPlayers.SetClamped(16);
    SessionSettings record;
    record.PackFromSettings();
    std::snprintf(record.hostName, sizeof record.hostName, "%s", "E2E Cup");
    std::snprintf(record.track, sizeof record.track, "%s", "Alpha");
    record.SetFlag(SessionSettings::kDedicated, true);
    ASSERT_TRUE(gNetComm.HostSession(record, password));
    fake->local.port = 13433;
    fake->ownData = Record("[Server]", 0);
    for (int i = 0; i < players; ++i) {
      fake->nodes.push_back({2 + i, 1, Record(("Driver " + std::to_string(i)).c_str(), 2)});
    }
    gNetComm.RefreshPlayerList(true);
  }
  static std::vector<uint8_t> Record(const char* name, int32_t kind) {
    PlayerSlotInfo r;
    r.kind = kind;
    std::snprintf(r.name, sizeof r.name, "%s", name);
    uint8_t bytes[PlayerSlotInfo::kBytes];
    r.Serialize(bytes);
    return std::vector<uint8_t>(bytes, bytes + sizeof bytes);
  }
  Answer Ask() {
    portSocket().sent.clear();
    portSocket().inbound.push_back({plat::NetAddress{kLoopback, 40000}, kPlainQuery});
    sb().ProcessQueries();
    Answer a;
    EXPECT_EQ(portSocket().sent.size(), 1u);
    if (!portSocket().sent.empty()) {
      EXPECT_TRUE(ParseAnswer(portSocket().sent[0].bytes.data(), portSocket().sent[0].bytes.size(), a));
    }
    return a;
  }

  plat::ManualClock clock{1000000};
  std::deque<swtest::FakeDatagrams> sockets;
  std::vector<std::string> notices;
  FakeTransport* fake = nullptr;
};

}  // namespace

TEST_F(ServerBrowserTest, AnswerFromTheHostsRecords) {
  HostDedicated(4, "pw42");
  gNetComm.Restart();  // joins open outside a race
  sb().StartReporting();
  ASSERT_TRUE(sb().IsReporting());
  const Answer a = Ask();
  std::vector<std::string> keys;
  for (const KeyValue& kv : a.keys) keys.push_back(kv.key);
  EXPECT_EQ(keys, (std::vector<std::string>{"hostname", "gamename", "gamever", "hostport", "mapname", "numplayers",
                                            "maxplayers", "gamemode", "password"}));
  EXPECT_EQ(a.Get("hostname"), "E2E Cup");
  EXPECT_EQ(a.Get("gamename"), "stellwyn2004");
  EXPECT_EQ(a.Get("gamever"), "1.002");
  EXPECT_EQ(a.Get("hostport"), "13433");
  EXPECT_EQ(a.Get("mapname"), "Alpha");  // no current scene: the record's track
  EXPECT_EQ(a.Get("numplayers"), "4");
  EXPECT_EQ(a.Get("maxplayers"), "15");
  EXPECT_EQ(a.Get("password"), "1");
  EXPECT_EQ(a.Get("gamemode"), gNetComm.AreJoinsOpen() ? "openplaying" : "closedplaying");
  // The host's own "[Server]" record is no player; all four players are.
  EXPECT_EQ(a.players, (std::vector<std::string>{"Driver 0", "Driver 1", "Driver 2", "Driver 3"}));

  // Joins closed, no password.
  gNetComm.Impl().SetJoinable(false);
  gNetComm.SetSessionPassword(nullptr);
  const Answer closed = Ask();
  EXPECT_EQ(closed.Get("gamemode"), "closedplaying");
  EXPECT_EQ(closed.Get("password"), "0");
}

TEST_F(ServerBrowserTest, UnreadableRecordLeavesItsKeysOut) {
  gNetComm.Impl().networkMode = 1;
  fake->local.dataLength = 3;  // not a whole record
  sb().StartReporting();
  const Answer a = Ask();
  std::vector<std::string> keys;
  for (const KeyValue& kv : a.keys) keys.push_back(kv.key);
  EXPECT_EQ(keys, (std::vector<std::string>{"gamename", "gamever", "gamemode", "password"}));
}

TEST_F(ServerBrowserTest, QueryPortOpensAtInitClosesAtPostAndTellsTheOperator) {
  HostDedicated(0, "");
  gNetComm.Init();
  ASSERT_TRUE(sb().IsReporting());
  EXPECT_EQ(portSocket().bound, 13333);
  gNetComm.Update();
  gNetComm.Post();
  EXPECT_FALSE(sb().IsReporting());
  EXPECT_FALSE(portSocket().open);
  // The same port again: no second notice. A moved port: a new one.
  HostDedicated(0, "");
  gNetComm.Init();
  EXPECT_EQ(portSocket().bound, 13333);
  sb().StopReporting();
  portSocket().busy = {13333};
  sb().StartReporting();
  EXPECT_EQ(sb().QueryPort(), 13334);
  EXPECT_EQ(notices, (std::vector<std::string>{"Answering server queries on UDP port 13333",
                                               "Not listed on the internet: no master server is set",
                                               "Answering server queries on UDP port 13334"}));
  // None free: the server runs unlisted.
  sb().StopReporting();
  for (int p = 13333; p < 13433; ++p) portSocket().busy.insert(static_cast<uint16_t>(p));
  sb().StartReporting();
  EXPECT_FALSE(sb().IsReporting());
  sb().ProcessQueries();
  EXPECT_TRUE(portSocket().sent.empty());
}

TEST_F(ServerBrowserTest, ReportsToTheMaster) {
  const plat::NetAddress master{kLoopback, 27900};
  auto to_master = [&] {
    std::vector<uint8_t> types;
    for (const auto& g : portSocket().sent) {
      if (g.peer == master) types.push_back(g.bytes.at(0));
    }
    return types;
  };
  struct Case {
    const char* what;
    const char* env;
    int32_t announce;
    bool reports;
    const char* notice;
  } cases[] = {
      {"set", "127.0.0.1:27900", 1, true, nullptr},
      {"announce off", "127.0.0.1:27900", 0, false, "Not listed on the internet: \"Announce Host\" is 0"},
      {"unset", nullptr, 1, false, "Not listed on the internet: no master server is set"},
      {"no port", "127.0.0.1", 1, false, "Not listed on the internet: the master server is not a.b.c.d:port"},
      {"bad port", "127.0.0.1:70000", 1, false, "Not listed on the internet: the master server is not a.b.c.d:port"},
      {"name", "master.example:27900", 1, false, "Not listed on the internet: the master server is not a.b.c.d:port"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    if (c.env) setenv(kMasterEnvVar, c.env, 1);
    gPlayerFile.announceHost.SetClamped(c.announce);
    HostDedicated(1, "");
    sb().StartReporting();
    if (!c.reports) {
      sb().Heartbeat();
      clock.Advance(20000000);
      sb().Heartbeat();
      sb().StopReporting();
      sb().StartReporting();
      EXPECT_TRUE(to_master().empty());
      ASSERT_EQ(notices.size(), 2u);  // the port, then once why it is unlisted
      EXPECT_EQ(notices[1], c.notice);
      continue;
    }
    ASSERT_EQ(to_master(), Bytes({kHeartbeatType}));
    // The heartbeat: type, game id, query port, then the answer's server keys.
    const std::vector<uint8_t>& hb = portSocket().sent.back().bytes;
    std::vector<uint8_t> head = Bytes({0x01});
    swtest::Append(head, "stellwyn2004");
    head.insert(head.end(), {0x15, 0x34});  // 13333
    ASSERT_GT(hb.size(), head.size());
    EXPECT_EQ(std::vector<uint8_t>(hb.begin(), hb.begin() + static_cast<long>(head.size())), head);
    std::vector<uint8_t> as_answer = Bytes({0, 0, 0, 0, 0});
    as_answer.insert(as_answer.end(), hb.begin() + static_cast<long>(head.size()), hb.end());
    Answer keys;
    ASSERT_TRUE(ParseAnswer(as_answer.data(), as_answer.size(), keys));
    EXPECT_EQ(keys.Get("hostname"), "E2E Cup");
    EXPECT_EQ(keys.Get("numplayers"), "1");
    // Not again before ten seconds.
    clock.Advance(9999999);
    gNetComm.Restart();
    EXPECT_EQ(to_master().size(), 1u);
    clock.Advance(1);
    gNetComm.Restart();
    EXPECT_EQ(to_master(), Bytes({kHeartbeatType, kHeartbeatType}));
    gNetComm.Post();
    EXPECT_EQ(to_master(), Bytes({kHeartbeatType, kHeartbeatType, kLeavingType}));
  }
}
