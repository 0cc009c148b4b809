#include "net/NetComm.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>

#include "engine/vidman.h"
#include "frontend/options.h"
#include "net/net_comm_impl.h"
#include "race/event_queue.h"
#include "shell/game.h"
#include "shell/plrfile.h"
#include "tests/net/fake_host.h"
#include "tests/net/fake_transport.h"
#include "tests/support/reset_managers.h"

namespace {

class NetCommTest : public ::testing::Test {
 protected:
  void SetUp() override {
    swtest::ResetAllManagers();
    fake = nettest::EnterOnFakeTransport();
  }
  void TearDown() override { swtest::ResetAllManagers(); }
  // Hosting as the dedicated server does.
  void Host() {
    gNetComm.Impl().dedicatedFlag = true;
    SessionSettings record;
    record.PackFromSettings();
    ASSERT_TRUE(gNetComm.HostSession(record, ""));
  }
  static std::vector<uint8_t> Record(uint8_t flags, int8_t place, const char* vehicle) {
    PlayerSlotInfo r;
    r.kind = 2;
    std::snprintf(r.vehicle, sizeof r.vehicle, "%s", vehicle);
    r.flags = flags;
    r.place = place;
    uint8_t bytes[PlayerSlotInfo::kBytes];
    r.Serialize(bytes);
    return std::vector<uint8_t>(bytes, bytes + sizeof bytes);
  }

  FakeTransport* fake = nullptr;
};

TransportLinkParams g_params;
TransportLink* CaptureAndFail(const TransportLinkParams& params, TransportEvents*) {
  g_params = params;
  return nullptr;
}

TEST(NetCommEnter, TransportParametersAndAMissingTransport) {
  swtest::ResetAllManagers();
  SetTransportFactory(CaptureAndFail);
  gPlayerFile.portStart.SetClamped(14000);
  gNetComm.Enter();
  EXPECT_EQ(g_params.basePort, 14000);
  EXPECT_STREQ(g_params.title, "Stellwyn 1.002");
  // Without a transport the mode stays 0 and every hook does nothing.
  gNetComm.Impl().networkMode = 2;
  gPlayerFile.settingsType.SetClamped(5);
  gNetComm.Setup();
  EXPECT_EQ(gNetComm.GetNetworkMode(), 0);
  gNetComm.Init();
  gNetComm.Restart();
  gNetComm.ProcessIncoming();
  gNetComm.Update();
  gNetComm.SendUpdates();
  SessionSettings record;
  EXPECT_FALSE(gNetComm.HostSession(record, ""));
  EXPECT_FALSE(gNetComm.ReadHostSettings(record));
  swtest::ResetAllManagers();
}

TEST_F(NetCommTest, ModeQueries) {
  EXPECT_FALSE(gNetComm.IsDedicatedServer());
  gNetComm.Impl().dedicatedFlag = true;
  EXPECT_TRUE(gNetComm.IsDedicatedServer());  // in mode 0
  EXPECT_FALSE(gNetComm.IsNetworkGame());
  EXPECT_FALSE(gNetComm.IsServer());

  gNetComm.Impl().networkMode = 4;  // joining
  fake->state = TransportLink::kConnected;
  EXPECT_EQ(gNetComm.GetNetworkMode(), 4);
  EXPECT_TRUE(gNetComm.IsTransportConnected());
  fake->state = TransportLink::kJoined;
  EXPECT_EQ(gNetComm.GetNetworkMode(), 3);
  fake->state = TransportLink::kConnected;
  EXPECT_EQ(gNetComm.GetNetworkMode(), 3);  // stays a client
  fake->state = TransportLink::kIdle;
  EXPECT_FALSE(gNetComm.IsTransportConnected());

  Host();
  EXPECT_EQ(gNetComm.GetNetworkMode(), 1);
  EXPECT_TRUE(gNetComm.IsServer());
  EXPECT_TRUE(gNetComm.IsSessionDedicated());
  EXPECT_FALSE(gNetComm.AreJoinsOpen());  // closed until the next Restart
}

TEST_F(NetCommTest, HostingTakesTheCommandLineLimit) {
  gNetComm.Impl().commandLinePlayerLimit = 6;
  Host();
  EXPECT_EQ(fake->local.maxNodes, 6);
  SessionSettings published;
  ASSERT_TRUE(gNetComm.ReadHostSettings(published));
  EXPECT_EQ(published.maxPlayers, 6);
  EXPECT_EQ(gNetComm.Impl().checksumList.rebuilds, 1);
  // A description whose data is not a whole record reads as nothing.
  fake->local.dataLength = 91;
  EXPECT_FALSE(gNetComm.ReadHostSettings(published));
  EXPECT_FALSE(gNetComm.IsSessionDedicated());
}

TEST_F(NetCommTest, RestartOpensJoinsOutsideRacesAndClosedQualifying) {
  Host();
  const struct {
    const char* name;
    int32_t session;
    bool closed_qualify;
    bool open;
  } kCases[] = {
      {"practice", 1, true, true},
      {"qualifying, closed", 5, true, false},
      {"qualifying, open", 5, false, true},
      {"warm-up", 6, true, true},
      {"race", 7, false, false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    gGame.sessionType = c.session;
    gPlayerFile.closedMpQualifySessions.SetClamped(c.closed_qualify ? 1 : 0);
    gNetComm.Restart();
    EXPECT_EQ(gNetComm.AreJoinsOpen(), c.open);
    EXPECT_EQ(fake->joinable, c.open);
  }
}

TEST_F(NetCommTest, InitAndRestartRates) {
  Host();
  gPlayerFile.netConnectionType.SetClamped(2);
  gPlayerFile.netFlushThreshold.SetClamped(300);
  gGame.controlFlags = 0;
  gNetComm.Init();
  EXPECT_EQ(gGame.controlFlags, 3);  // a host holds race-control authority
  EXPECT_EQ(gPlayerFile.netDataRate.value, 12);
  EXPECT_EQ(gPlayerFile.netDataRateMax.value, 12);
  EXPECT_EQ(gPlayerFile.netDataRateMax.minimum, gPlayerFile.netDataRate.minimum);
  EXPECT_EQ(fake->bundleLimit, 300);
  EXPECT_TRUE(gNetComm.Impl().justInitialised);
  gNetComm.Restart();
  EXPECT_FLOAT_EQ(gNetComm.Impl().sendInterval_s, 1.0f / 12.0f);
  EXPECT_TRUE(gNetComm.Impl().justInitialised);  // still set: the first Update acts on it
  gNetComm.Update();
  EXPECT_FALSE(gNetComm.Impl().justInitialised);
  gNetComm.Restart();  // a session change within the event
  EXPECT_TRUE(gNetComm.Impl().justInitialised);

  gNetComm.Impl().networkMode = NetComm::kClient;  // a client follows the host's race control
  gNetComm.Init();
  EXPECT_EQ(gGame.controlFlags, 2);
}

TEST_F(NetCommTest, NodeRecords) {
  Host();
  NetCommImpl& nc = gNetComm.Impl();
  fake->nodes.push_back({2, 1, Record(PlayerSlotInfo::kReady, 3, "car.veh")});
  fake->nodes.push_back({3, 1, Record(0, 4, "car.veh")});  // not ready: no place
  fake->nodes.push_back({4, 1, {}});                       // no data yet
  fake->nodes.push_back({5, 1, std::vector<uint8_t>(115, 0xAB)});  // not a whole record
  gNetComm.RefreshPlayerList(true);
  EXPECT_EQ(gNetComm.SlotCount(), 5);
  EXPECT_EQ(nc.placeToNode[3], 2);
  EXPECT_EQ(nc.placeToNode[4], -1);
  EXPECT_EQ(nc.droppedNodeRecords, 1);
  PlayerSlotInfo r;
  int32_t node = 0;
  ASSERT_TRUE(gNetComm.GetSlotInfo(4, r, node));
  EXPECT_EQ(node, 5);
  EXPECT_EQ(r.place, -1);  // cleared
  EXPECT_FALSE(gNetComm.GetSlotInfo(5, r, node));
  EXPECT_FALSE(gNetComm.GetSlotInfo(-1, r, node));
  // A node table longer than the 48 records is cut, never written past.
  nc.OnNodeEntry(48, 99, 1, nullptr, 0);
  EXPECT_EQ(nc.droppedNodeRecords, 2);

  // The host's place map forgets nodes that left.
  nc.nodeToPlace[1] = 2;
  nc.nodeToPlace[2] = 77;
  gNetComm.RefreshPlayerList(false);
  EXPECT_EQ(nc.nodeToPlace[1], 2);
  EXPECT_EQ(nc.nodeToPlace[2], -1);
}

TEST_F(NetCommTest, NodeEntryWaitsForTheSlotLockAtMost250ms) {
  NetCommImpl& nc = gNetComm.Impl();
  std::atomic<bool> held{false}, release{false};
  std::thread holder([&] {
    nc.slotLock.Lock();
    held = true;
    while (!release) std::this_thread::yield();
    nc.slotLock.Unlock();
  });
  while (!held) std::this_thread::yield();
  const std::vector<uint8_t> data = Record(PlayerSlotInfo::kReady, 1, "");
  nc.OnNodeEntry(0, 7, 1, data.data(), static_cast<int32_t>(data.size()));
  release = true;
  holder.join();
  EXPECT_EQ(nc.droppedNodeRecords, 1);
  EXPECT_EQ(nc.placeToNode[1], -1);
}

TEST_F(NetCommTest, SessionMessagesOnTheWire) {
  Host();
  gGame.sessionType = 3;
  gNetComm.AnnounceTrackOpen(false);
  gNetComm.AnnounceTrackOpen(true);
  gNetComm.SendNextTrack();
  EXPECT_TRUE(gNetComm.IsTrackOpen());
  ASSERT_EQ(fake->sent.size(), 3u);
  // Opening track: header bits slot 63, length 0, subtype 47, session 3, delivery 3, category 4.
  const uint32_t open_header = 63u | (47u << 16) | (3u << 22) | (3u << 26) | (4u << 28);
  const std::vector<uint8_t>& bytes = fake->sent[1].bytes;
  ASSERT_EQ(bytes.size(), 8u);
  EXPECT_EQ(bytes[0] | bytes[1] << 8 | bytes[2] << 16 | static_cast<uint32_t>(bytes[3]) << 24, open_header);
  EXPECT_EQ(fake->sent[1].node_id, -1);
  EXPECT_TRUE(fake->sent[1].reliable);
  EXPECT_EQ(fake->sent[1].channel, 1);
  EXPECT_EQ(fake->sent[0].Decoded().Subtype(), 46);
  // The next-track message carries slot 0 and goes at once on channel 2.
  const EventMessage next_track = fake->sent[2].Decoded();
  EXPECT_EQ(next_track.Subtype(), 5);
  EXPECT_EQ(next_track.Slot(), 0);
  EXPECT_EQ(fake->sent[2].channel, 2);
  EXPECT_TRUE(fake->sent[2].immediate);

  // Next session: the type alone, or in a race the grid order too.
  gNetComm.SendNextSession(-1);
  EventMessage m = fake->sent.back().Decoded();
  EXPECT_EQ(m.Subtype(), 2);
  ASSERT_EQ(m.Length(), 1);
  EXPECT_EQ(m.payload[0], 3);
  gGame.sessionType = 7;
  gNetComm.Impl().nextSession.count = 2;
  gNetComm.Impl().nextSession.nodeIds[0] = 5;
  gNetComm.Impl().nextSession.nodeIds[1] = 0x01020304;
  gNetComm.SendNextSession(4);
  m = fake->sent.back().Decoded();
  EXPECT_EQ(fake->sent.back().node_id, 4);
  ASSERT_EQ(m.Length(), 10);
  const uint8_t expected[] = {7, 2, 5, 0, 0, 0, 4, 3, 2, 1};
  EXPECT_EQ(std::memcmp(m.payload, expected, sizeof expected), 0);
}

TEST_F(NetCommTest, StartNextSession) {
  Host();
  gGame.sessionType = 2;
  EXPECT_TRUE(gNetComm.StartNextSession());
  EXPECT_EQ(gGame.sessionType, 3);
  EXPECT_EQ(fake->sent.back().Decoded().Subtype(), 2);
  EXPECT_TRUE(gNetComm.Impl().sessionChangeInProgress);
  gNetComm.SendUpdates();
  EXPECT_FALSE(gNetComm.Impl().sessionChangeInProgress);
  // No session follows a race: nothing is sent.
  gGame.sessionType = 7;
  const size_t sent = fake->sent.size();
  EXPECT_FALSE(gNetComm.StartNextSession());
  EXPECT_EQ(fake->sent.size(), sent);
}

TEST_F(NetCommTest, OutgoingQueueGoesToThePlayersInTheGame) {
  Host();
  gNetComm.Init();
  gNetComm.Update();  // the first Update after Init marks the server's own record ready
  fake->nodes.push_back({2, 1, Record(PlayerSlotInfo::kReady, 1, "a.veh")});
  fake->nodes.push_back({3, 1, Record(PlayerSlotInfo::kReady | PlayerSlotInfo::kLoading, 2, "b.veh")});
  gNetComm.RefreshPlayerList(true);
  gOutgoingQueue.ResetForTest();
  const struct {
    int32_t delivery;
    int32_t slot;
  } kPosts[] = {{0, 5}, {3, 5}, {1, 5}};
  for (const auto& p : kPosts) {
    EventMessage* m = gOutgoingQueue.Post();
    m->EncodeHeader(event::kRaceControl, 9, 2, p.slot, 0, p.delivery);
    m->payload[0] = 0xAA;
    m->payload[1] = 0xBB;
  }
  EventMessage* snapshot = gOutgoingQueue.Post();
  snapshot->EncodeHeader(event::kVehicleState, 0, 52, 5, 0, 0);
  // A refused header encoding leaves a category-0 record: it never goes to a peer.
  EXPECT_FALSE(gOutgoingQueue.Post()->EncodeHeader(event::kRaceControl, 99, 2, 5, 0, 0));

  gPlayerFile.throttling.SetClamped(0);
  fake->sent.clear();
  gNetComm.SendUpdates();
  // Node 2 is in the game: it gets all three; node 3 is loading: only the guaranteed one.
  ASSERT_EQ(fake->sent.size(), 4u);
  EXPECT_EQ(fake->sent[0].node_id, 2);
  EXPECT_FALSE(fake->sent[0].reliable);
  EXPECT_EQ(fake->sent[1].node_id, 2);
  EXPECT_EQ(fake->sent[2].node_id, 3);
  EXPECT_TRUE(fake->sent[2].reliable);
  EXPECT_EQ(fake->sent[3].node_id, 2);
  EXPECT_EQ(fake->sent[3].bytes.size(), 48u);  // the snapshot in its network form
  const EventMessage m = fake->sent[0].Decoded();
  EXPECT_EQ(fake->sent[0].bytes.size(), 10u);
  EXPECT_EQ(m.Slot(), 5);  // the host's posts keep the car they name
  EXPECT_EQ(m.payload[1], 0xBB);
  EXPECT_EQ(gNetComm.Impl().unsentSnapshots, 0);

  // With throttling the scheduler serves the players in the game (node 2 holds no
  // place, so no car states); the loading one still gets the guaranteed message.
  gPlayerFile.throttling.SetClamped(1);
  fake->sent.clear();
  gNetComm.SendUpdates();
  ASSERT_EQ(fake->sent.size(), 3u);
  EXPECT_EQ(fake->sent[0].node_id, 3);
  EXPECT_TRUE(fake->sent[0].reliable);
  EXPECT_EQ(fake->sent[0].value, 2000);
  for (int i = 1; i < 3; ++i) {
    EXPECT_EQ(fake->sent[i].node_id, 2);
    EXPECT_EQ(fake->sent[i].value, 500);
    EXPECT_EQ(fake->sent[i].Decoded().Category(), event::kRaceControl);
  }
  gOutgoingQueue.ResetForTest();
}

// The transport asks for the clock on its worker thread while the game thread moves the
// race clock and the session: the worker used to read both unlocked (a data race that
// the thread sanitizer build reports). It answers what the game thread handed over.
TEST_F(NetCommTest, ClockRequestsOnTheWorkerThread) {
  Host();
  constexpr int kFrames = 2000;
  gVidMan.SetGameTime(0.0, false);
  gGame.sessionType = 1;
  gNetComm.ProcessIncoming();
  std::atomic<bool> done{false};
  bool answers_ok = true;
  std::thread worker([&] {
    while (!done) {
      double t = -1.0;
      uint8_t data[255] = {};
      int32_t length = 0;
      ASSERT_TRUE(gNetComm.Impl().OnClockRequest(2, t, data, length));
      // Frame i runs at game time i in session 1 + i % 7.
      const int i = static_cast<int>(t);
      if (length != 1 || t != static_cast<double>(i) || i < 0 || i >= kFrames || data[0] != 1 + i % 7)
        answers_ok = false;
    }
  });
  for (int i = 0; i < kFrames; ++i) {
    gVidMan.SetGameTime(static_cast<double>(i), false);
    gGame.sessionType = 1 + i % 7;
    gNetComm.ProcessIncoming();
  }
  done = true;
  worker.join();
  EXPECT_TRUE(answers_ok);
  double t = 0.0;
  uint8_t data[255] = {};
  int32_t length = 0;
  ASSERT_TRUE(gNetComm.Impl().OnClockRequest(2, t, data, length));
  EXPECT_EQ(t, kFrames - 1.0);
  EXPECT_EQ(data[0], 1 + (kFrames - 1) % 7);
}

TEST_F(NetCommTest, PostLeavesTheSessionUnlessSkipping) {
  Host();
  gOptions.SkipNextFrontEnd();
  gNetComm.Post();
  EXPECT_EQ(fake->leaveCalls, 0);
  EXPECT_EQ(gNetComm.GetNetworkMode(), 1);
  gOptions.Restart();
  gNetComm.Post();
  EXPECT_EQ(fake->leaveCalls, 1);
  EXPECT_EQ(fake->suspends, 1);
  EXPECT_EQ(gNetComm.GetNetworkMode(), 0);
}

TEST_F(NetCommTest, InitPublishesThisPlayersOwnRecord) {
  NetCommImpl& nc = gNetComm.Impl();
  nc.networkMode = NetComm::kClient;
  gPlayerFile.vehicleFile.Set("Season04\\Vehicles\\Rondo\\car.veh");
  std::snprintf(nc.networkName, sizeof nc.networkName, "%s", "A name longer than the record's thirty-one");
  gNetComm.Init();
  PlayerSlotInfo r;
  ASSERT_TRUE(gNetComm.ReadLocalSlotInfo(r));
  EXPECT_EQ(r.kind, 2);
  EXPECT_STREQ(r.name, "A name longer than the record's");  // 31 characters
  EXPECT_STREQ(r.vehicle, "car.veh");
  EXPECT_STREQ(r.paint, "");  // the car is not in the vehicle list
  EXPECT_EQ(r.place, -1);
  EXPECT_EQ(r.flags, 0);

  // Nothing when the front end is skipped, nor on a dedicated host, which has no player.
  fake->ownData.clear();
  gOptions.SkipNextFrontEnd();
  gNetComm.Init();
  EXPECT_TRUE(fake->ownData.empty());
  gOptions.Restart();
  nc.networkMode = NetComm::kDedicatedHost;
  gNetComm.Init();
  EXPECT_TRUE(fake->ownData.empty());
}

TEST_F(NetCommTest, AutoHostOnlyWhenRequested) {
  NetCommImpl& nc = gNetComm.Impl();
  gPlayerFile.vehicleFile.Set("car.veh");
  gPlayerFile.announceHost.SetClamped(0);
  gNetComm.AutoHost();
  EXPECT_EQ(gPlayerFile.settingsType.value, 0);
  EXPECT_EQ(fake->resumes, 0);
  EXPECT_STREQ(nc.frontEndPage.CStr(), "");

  nc.autoHostRequest = true;
  gNetComm.AutoHost();
  EXPECT_EQ(gPlayerFile.settingsType.value, PlayerFile::kMulti);
  EXPECT_EQ(gPlayerFile.announceHost.value, 1);
  EXPECT_EQ(fake->resumes, 1);
  EXPECT_STREQ(gPlayerFile.previousVehicleFile.Get(), "car.veh");
  EXPECT_STREQ(nc.frontEndPage.CStr(), "MULTIPLAYER_CREATEGAME");
  std::snprintf(nc.gameName, sizeof nc.gameName, "%s", "Night Race");  // +gamename
  gNetComm.AutoHost();
  EXPECT_STREQ(nc.frontEndPage.CStr(), "VEHICLE SELECT");
}

}  // namespace
