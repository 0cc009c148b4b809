/*
 * Runs the server browser through the global gNetComm from both sides: a host's query port, which
 * answers queries and sends heartbeats to a master server, and a player's list, which probes
 * addresses, takes answers and sorts them. Sockets, transport and clock are fakes, so a test
 * queues inbound bytes, advances time, calls a poll or update and then reads what was sent. The
 * fake sockets are kept in creation order, the browser's before the query port's, and the helpers
 * index them by that order.
 */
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

// A query with id 0x01020304: the four bytes after 0x00 carry the id, high byte first, as the
// probe with id 2 in the LAN test shows.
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
    // Both factories must be in place before Enter(), which creates the browser's socket and the
    // transport that LastFakeTransport() then returns.
    SetTransportFactory(MakeFakeTransport);
    // The browser's socket comes first (Enter), the query port's with the first report.
    SetServerListSocketFactory([this] {
      // A deque leaves its elements in place when one is added at the end, so the pointers held by
      // earlier fake sockets stay valid; a vector could move them.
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
    // The clock is a member of this fixture, so it has to be taken out before the fixture is
    // destroyed, or the global pointer would dangle.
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
    // A failed ASSERT_ leaves only this helper, not the calling test, which then runs on without a
    // hosted session.
    ASSERT_TRUE(gNetComm.HostSession(record, password));
    fake->local.port = 13433;
    // The host's own record has kind 0, and the players follow as nodes 2, 3 and so on with kind
    // 2. RefreshPlayerList() comes after them because it has to find them in the transport.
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
  // Sends one query to the query port and returns the parsed reply. Older datagrams are cleared
  // first, so the count of one covers this query alone. ASSERT_ needs a function that returns
  // void, so the checks are EXPECT_ and the index needs its own test for an empty list.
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

// Checks the key list with its order, then the values. The limit of 16 set in HostDedicated() is
// reported as 15, and the password as 1 instead of its text.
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

// Without a readable record the reply still goes out, with four of the nine keys above; host name,
// port, map and both player counts are left out instead of being sent with invented values.
TEST_F(ServerBrowserTest, UnreadableRecordLeavesItsKeysOut) {
  gNetComm.Impl().networkMode = 1;
  fake->local.dataLength = 3;  // not a whole record
  sb().StartReporting();
  const Answer a = Ask();
  std::vector<std::string> keys;
  for (const KeyValue& kv : a.keys) keys.push_back(kv.key);
  EXPECT_EQ(keys, (std::vector<std::string>{"gamename", "gamever", "gamemode", "password"}));
}

// Notices pile up over the whole test, so the list compared near the end also proves that neither
// the repeated port 13333 nor the missing master is announced a second time.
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
  // With 13333 taken, the search goes on to the next number, 13334. The mark takes effect because
  // the query port still uses the same fake socket after a stop.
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
  // Processing without an open port must do nothing. Nothing clears the sent list in this test, so
  // its being empty covers the earlier sessions too.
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
    // Rebuilds the fixture so that each case starts without notices or sockets. The variable has
    // to be set after this, because SetUp() removes it.
    TearDown();
    SetUp();
    if (c.env) setenv(kMasterEnvVar, c.env, 1);
    gPlayerFile.announceHost.SetClamped(c.announce);
    HostDedicated(1, "");
    sb().StartReporting();
    if (!c.reports) {
      // Twenty seconds is twice the reporting interval, and the restart opens the port anew, so a
      // report that should stay off gets several chances to appear, and so does a repeated notice.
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
    // The port goes low byte first: 13333 is 0x3415, hence 0x15 and then 0x34. The id in a query
    // has the opposite order.
    head.insert(head.end(), {0x15, 0x34});  // 13333
    ASSERT_GT(hb.size(), head.size());
    EXPECT_EQ(std::vector<uint8_t>(hb.begin(), hb.begin() + static_cast<long>(head.size())), head);
    // Five zero bytes replace the heartbeat's head, so that ParseAnswer() finds the server keys at
    // the place where an answer has them.
    std::vector<uint8_t> as_answer = Bytes({0, 0, 0, 0, 0});
    as_answer.insert(as_answer.end(), hb.begin() + static_cast<long>(head.size()), hb.end());
    Answer keys;
    ASSERT_TRUE(ParseAnswer(as_answer.data(), as_answer.size(), keys));
    EXPECT_EQ(keys.Get("hostname"), "E2E Cup");
    EXPECT_EQ(keys.Get("numplayers"), "1");
    // Not again before ten seconds.
    clock.Advance(9999999);
    // At 9,999,999 microseconds a restart sends nothing. One microsecond later the interval is
    // exactly 10,000,000 and the next restart sends, so the limit itself already counts as due.
    gNetComm.Restart();
    EXPECT_EQ(to_master().size(), 1u);
    clock.Advance(1);
    gNetComm.Restart();
    EXPECT_EQ(to_master(), Bytes({kHeartbeatType, kHeartbeatType}));
    gNetComm.Post();
    EXPECT_EQ(to_master(), Bytes({kHeartbeatType, kHeartbeatType, kLeavingType}));
  }
}

// A race runs long without a session change: the master still hears from the server
// every 10 s, from the frames' query processing.
TEST_F(ServerBrowserTest, HeartbeatsEveryTenSecondsThroughALongRace) {
  const plat::NetAddress master{kLoopback, 27900};
  setenv(kMasterEnvVar, "127.0.0.1:27900", 1);
  gPlayerFile.announceHost.SetClamped(1);
  HostDedicated(2, "");
  sb().StartReporting();
  // The first heartbeat left in StartReporting(), before the loop, so its time is entered by hand
  // and seen starts at 1.
  std::vector<int64_t> beats = {clock.NowMicros()};
  ASSERT_EQ(portSocket().sent.size(), 1u);
  size_t seen = 1;
  constexpr int64_t kFrame_us = 1000000 / 64;
  const int64_t end = clock.NowMicros() + 45000000;
  while (clock.NowMicros() < end) {
    clock.Advance(kFrame_us);
    gNetComm.Update();
    for (; seen < portSocket().sent.size(); ++seen) {
      const auto& g = portSocket().sent[seen];
      if (g.peer == master && g.bytes.at(0) == kHeartbeatType) beats.push_back(clock.NowMicros());
    }
  }
  // The start and the marks at 10, 20, 30 and 40 seconds make five within 45 seconds. Sending
  // happens in a frame, so a heartbeat may be late by less than one frame but not early.
  ASSERT_EQ(beats.size(), 5u);
  for (size_t i = 1; i < beats.size(); ++i) {
    EXPECT_GE(beats[i] - beats[i - 1], 10000000) << i;
    EXPECT_LT(beats[i] - beats[i - 1], 10000000 + kFrame_us) << i;
  }
}

namespace {


// Adds the player's side. Within this class Answer is the method below, which hides the type of
// that name returned by Ask().
class BrowsingTest : public ServerBrowserTest {
 protected:
  void Answer(uint16_t port, uint32_t id, const std::vector<std::pair<const char*, std::string>>& keys) {
    browserSocket().inbound.push_back({plat::NetAddress{kLoopback, port}, swtest::QueryAnswerBytes(id, keys)});
  }
  std::string Status() { return gNetComm.GetStatusText(); }
};

}  // namespace

// Follows a LAN update to its end with three queries allowed out at once. Ports are probed upwards
// from 13333 and ids count from 1, so port 13334 has id 2.
TEST_F(BrowsingTest, LanUpdateProbesTheRangeWithBoundedQueriesOut) {
  gPlayerFile.concurrentServerUpdates.SetClamped(3);
  sb().Init();  // the browser takes the setting
  // Init() gave the browser a new socket, and erasing the old one moves it to index 0, where
  // browserSocket() looks. Erasing at the front of a deque keeps pointers to the other elements
  // valid.
  sockets.erase(sockets.begin());  // the first browser's socket
  gNetComm.StartServerListUpdate();
  EXPECT_EQ(gNetComm.ServerListState(), 1);
  EXPECT_TRUE(sb().listChanged);
  EXPECT_TRUE(gNetComm.PollServerListUpdate());  // changed, but the update runs: stays set
  ASSERT_EQ(browserSocket().sent.size(), 3u);
  EXPECT_EQ(browserSocket().sent[0].peer, (plat::NetAddress{0xFFFFFFFF, 13333}));
  EXPECT_EQ(browserSocket().sent[2].peer, (plat::NetAddress{0xFFFFFFFF, 13335}));
  EXPECT_EQ(browserSocket().sent[1].bytes, Bytes({0xFE, 0xFD, 0x00, 0, 0, 0, 2, 0xFF, 0xFF, 0xFF}));
  // Nothing new while an update runs.
  gNetComm.StartServerListUpdate();
  EXPECT_EQ(browserSocket().sent.size(), 3u);

  // The server on the second port answers; an answer nobody asked for is dropped.
  Answer(13334, 2, {{"hostname", "Cup"}, {"numplayers", "1"}});
  Answer(13334, 77, {{"hostname", "Spoof"}});
  std::vector<std::string> texts;
  clock.Advance(1000);
  gNetComm.PollServerListUpdate();
  EXPECT_EQ(gNetComm.ServerCount(), 1);
  EXPECT_EQ(Status(), "Updated Cup");
  EXPECT_EQ(sb().Browser()->DroppedAnswers(), 1u);
  EXPECT_EQ(browserSocket().sent.size(), 3u);  // a broadcast probe stays out until its time

  // Step through: never more than three out, every port probed once, then complete.
  size_t before = browserSocket().sent.size();
  // Each step lets the probes that are out reach their time limit, which makes room for at most
  // three more. The bound of 100 turns an update that never ends into a failed check instead of a
  // hang.
  for (int step = 0; step < 100 && gNetComm.ServerListState() != 0; ++step) {
    clock.Advance(kProbeTimeout_us);
    gNetComm.PollServerListUpdate();
    EXPECT_LE(browserSocket().sent.size() - before, 3u);
    before = browserSocket().sent.size();
  }
  EXPECT_EQ(gNetComm.ServerListState(), 0);
  EXPECT_EQ(browserSocket().sent.size(), static_cast<size_t>(kPortRange));
  EXPECT_EQ(browserSocket().sent.back().peer.port, 13333 + kPortRange - 1);
  EXPECT_EQ(Status(), "Update Complete");
  EXPECT_FALSE(gNetComm.PollServerListUpdate());  // the last poll saw the end and cleared the byte
}

// Enum type 1 selects the internet list, whose update fails at once: the state is 0 and no query
// leaves.
TEST_F(BrowsingTest, InternetUpdateEndsInAQueryError) {
  gPlayerFile.multiplayerEnumType.SetClamped(1);
  gNetComm.StartServerListUpdate();
  EXPECT_EQ(Status(), "Query Error: no internet server list is available");
  EXPECT_EQ(gNetComm.ServerListState(), 0);
  EXPECT_TRUE(browserSocket().sent.empty());
}

// The port may be left out, which gives 13333, but after a colon there must be a number that fits
// 16 bits. Host names are refused, and a refused text adds no entry and no query.
TEST_F(BrowsingTest, AddedServersAnswerOrFail) {
  struct Case {
    const char* text;
    bool ok;
    uint16_t port;
  } cases[] = {
      {"127.0.0.1:2302", true, 2302},
      {"127.0.0.1", true, 13333},
      {"127.0.0.1:", false, 0},
      {"127.0.0.1:x1", false, 0},
      {"127.0.0.1:70000", false, 0},
      {"server.example", false, 0},
  };
  int32_t listed = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(gNetComm.MatcherAddServer(c.text), c.ok);
    if (!c.ok) continue;
    ASSERT_EQ(gNetComm.ServerCount(), ++listed);
    EXPECT_EQ(Status(), std::string("Added 127.0.0.1:") + std::to_string(c.port));
  }
  gNetComm.PollServerListUpdate();
  ASSERT_EQ(browserSocket().sent.size(), 2u);
  EXPECT_EQ(browserSocket().sent[0].peer, (plat::NetAddress{kLoopback, 2302}));
  EXPECT_EQ(gNetComm.ServerListState(), 2);
  // The one at 2302 answers without a host name; the other stays silent.
  Answer(2302, 1, {{"numplayers", "3"}});
  // Port 13333 was queried second, with id 2, so its answer under id 1 is not taken and its entry
  // stays unanswered.
  Answer(13333, 1, {{"hostname", "wrong sender for this id"}});
  gNetComm.PollServerListUpdate();
  EXPECT_EQ(Status(), "Updated (NONE)");
  EXPECT_FALSE(gNetComm.Impl().serverBrowser.Browser()->Get(1)->answered);
  // One more keeps the update running past the silent one's time.
  ASSERT_TRUE(gNetComm.MatcherAddServer("127.0.0.1:4000"));
  // The first wait ends only the query to 13333, so its failure text can still be read. The second
  // ends the one to 4000, and the closing text then replaces the failure.
  clock.Advance(kProbeTimeout_us);
  gNetComm.PollServerListUpdate();
  EXPECT_EQ(Status(), "Couldn't update 127.0.0.1:13333");
  clock.Advance(kProbeTimeout_us);
  gNetComm.PollServerListUpdate();
  EXPECT_EQ(gNetComm.ServerListState(), 0);
  EXPECT_EQ(Status(), "Update Complete");
  gNetComm.ClearServerList();
  EXPECT_EQ(gNetComm.ServerCount(), 0);
}

TEST_F(BrowsingTest, ServerInfoAndSorting) {
  struct Server {
    const char* hostname;
    const char* mode;
    const char* password;
    const char* map;
    const char* players;
  } servers[] = {
      {"Bravo", "openplaying", "0", "Alpha 300", "3"},
      {"alpha", "OPENPLAYING", "1", "Charlie", "9999999999"},
      {"Charlie Charlie Charlie Charlie Charlie", "closedplaying", "0", "Bravo 200", "1"},
      {"Staging", "openstaging", "0", "X", "0"},
  };
  for (int i = 0; i < 4; ++i) {
    ASSERT_TRUE(gNetComm.MatcherAddServer(("127.0.0.1:" + std::to_string(3000 + i)).c_str()));
  }
  gNetComm.PollServerListUpdate();
  for (int i = 0; i < 4; ++i) {
    const Server& s = servers[i];
    // The four queries left in the same poll, so the waits add up: 4, then 4 + 3, then 4 + 3 + 2
    // and so on.
    clock.Advance(1000 * (4 - i));  // pings 4, 7, 9, 10 ms
    Answer(static_cast<uint16_t>(3000 + i), static_cast<uint32_t>(i + 1),
           {{"hostname", s.hostname}, {"gamemode", s.mode}, {"password", s.password}, {"mapname", s.map},
            {"numplayers", s.players}, {"maxplayers", "16"}, {"hostport", "13433"}});
    gNetComm.PollServerListUpdate();
  }
  ASSERT_EQ(gNetComm.ServerCount(), 4);

  // The long name is cut to 31 characters, and 9999999999 players become 255. The mode is read in
  // any case, and the staging server stays in the list although its info call gives false.
  struct Info {
    bool ok;
    const char* hostname;
    bool closed;
    bool password;
    const char* map;  // cut to an 8-byte buffer
    int32_t players;
  } infos[] = {
      {true, "Bravo", false, false, "Alpha 3", 3},
      {true, "alpha", false, true, "Charlie", 255},
      {true, "Charlie Charlie Charlie Charlie", true, false, "Bravo 2", 1},
      {false, "", false, false, "", 0},
  };
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    SessionSettings r;
    char map[8] = {};
    bool closed = false;
    ASSERT_EQ(gNetComm.GetServerInfo(i, r, map, sizeof map, closed), infos[i].ok);
    if (!infos[i].ok) continue;
    EXPECT_STREQ(r.hostName, infos[i].hostname);
    EXPECT_EQ(closed, infos[i].closed);
    EXPECT_EQ(r.HasFlag(SessionSettings::kPasswordRequired), infos[i].password);
    EXPECT_STREQ(map, infos[i].map);
    EXPECT_EQ(r.players, infos[i].players);
    EXPECT_EQ(r.maxPlayers, 16);
    EXPECT_EQ(r.hostPort, 13433);
  }
  SessionSettings r;
  bool closed = false;
  EXPECT_FALSE(gNetComm.GetServerInfo(4, r, nullptr, 0, closed));

  auto order = [] {
    std::string names;
    for (int i = 0; i < gNetComm.ServerCount(); ++i) {
      names += gNetComm.Impl().serverBrowser.Browser()->Get(i)->answer.Get("hostname").substr(0, 1);
    }
    return names;
  };
  // Each row builds on the state left by the one before: the same column flips the direction,
  // another column starts ascending. By ping, Bravo has 4 ms, alpha 7, Charlie 9 and Staging 10,
  // hence "BaCS".
  struct Sort {
    int32_t column;
    int32_t setting;
    const char* order;
  } sorts[] = {
      {0, 0, "aBCS"},  // a new column (the setting was 1): ascending, by name, any case
      {0, 0, "SCBa"},  // the same column again: flipped
      {3, 3, "SCBa"},  // players ascending: 0, 1, 3, saturated
      {3, 3, "aBCS"},
      {1, 1, "BaCS"},  // ping ascending
      {2, 2, "BCaS"},  // map name: "Alpha 300", "Bravo 200", "Charlie", "X"
      {9, 3, "SCBa"},  // clamped to 3, a new column: ascending
  };
  for (const Sort& s : sorts) {
    SCOPED_TRACE(s.column);
    // Cleared so that the check below sees this call alone: arguments (true, false) leave the byte
    // clear, while (false, true) after the loop set it.
    sb().listChanged = 0;
    gNetComm.SortServerList(s.column, true, false);
    EXPECT_EQ(gPlayerFile.gameListSortMethod.value, s.setting);
    EXPECT_EQ(order(), s.order);
    EXPECT_FALSE(sb().listChanged);
  }
  gNetComm.SortServerList(3, false, true);
  EXPECT_TRUE(sb().listChanged);
}

// The answer's hostport replaces the listed port 13333. It must be plain digits from 1 to 65535; a
// sign, a blank, a trailing letter or zero padding refuses the whole address and empties the
// output.
TEST(JoinAddressTest, TheListedAddressWithTheAnswersHostPort) {
  const struct {
    const char* hostport;  // null: no such key
    const char* address;   // "" when no join may be tried
  } kCases[] = {
      {"13433", "10.1.2.3:13433"}, {"1", "10.1.2.3:1"}, {"65535", "10.1.2.3:65535"},
      {nullptr, ""},  {"", ""},       {"0", ""},         {"65536", ""},  {"99999", ""},
      {"134x", ""},   {"+134", ""},   {"-1", ""},        {" 13433", ""}, {"000013433", ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.hostport ? c.hostport : "(none)");
    ListedServer s;
    s.address = plat::NetAddress{0x0A010203, 13333};
    s.answer.keys.push_back({"hostname", "E2E Cup"});
    if (c.hostport) s.answer.keys.push_back({"hostport", c.hostport});
    char out[32] = "stale";
    EXPECT_EQ(JoinAddressOf(s, out, sizeof out), c.address[0] != 0);
    EXPECT_STREQ(out, c.address);
  }
  // An output too small for the whole address gets none of it.
  ListedServer s;
  s.address = plat::NetAddress{0x0A010203, 13333};
  s.answer.keys.push_back({"hostport", "13433"});
  char small[8] = "stale";
  EXPECT_FALSE(JoinAddressOf(s, small, sizeof small));
  EXPECT_STREQ(small, "");
}
