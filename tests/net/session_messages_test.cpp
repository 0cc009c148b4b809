// Session messages through a fake transport: what leaves, what a host takes from a
// client, what it relays, and the client's side of the session subtypes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "common/byte_order.h"
#include <sys/stat.h>

#include <memory>

#include "engine/engine.h"
#include "engine/instance.h"
#include "engine/mesh.h"
#include "engine/mts_writer.h"
#include "engine/scene.h"
#include "engine/vidman.h"
#include "net/NetComm.h"
#include "net/ban_list.h"
#include "net/net_comm_impl.h"
#include "net/server_scenes.h"
#include "net/session_subtypes.h"
#include "net/session_whitelist.h"
#include "platform/clock.h"
#include "presentation/message_display.h"
#include "race/dynman.h"
#include "race/event_dispatch.h"
#include "race/event_queue.h"
#include "shell/config.h"
#include "shell/game.h"
#include "shell/plrfile.h"
#include "tests/net/fake_host.h"
#include "tests/net/fake_transport.h"
#include "tests/net/wire_forms.h"
#include "shell/vehicle_list.h"
#include "tests/support/reset_managers.h"
#include "tests/support/test_support.h"

namespace {

using nettest::Wire;
using nettest::Record;

std::vector<std::string> gLines;
void CaptureLine(const char* text, size_t length) { gLines.emplace_back(text, length); }

class SessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    swtest::ResetAllManagers();
    plat::SetClock(&clock);
    fake = nettest::EnterOnFakeTransport();
    gLines.clear();
    gNetComm.Impl().senderDrops.SetSink(CaptureLine);
  }
  void TearDown() override {
    swtest::ResetAllManagers();
    plat::SetClock(nullptr);
  }
  NetCommImpl& nc() { return gNetComm.Impl(); }
  // A dedicated host whose "[Server]" record took place 0 in the first Update.
  void Host() {
    nc().dedicatedFlag = true;
    SessionSettings record;
    record.PackFromSettings();
    ASSERT_TRUE(gNetComm.HostSession(record, ""));
    gNetComm.Init();
    gNetComm.Update();
    ASSERT_EQ(nc().nodeToPlace[0], 1);
  }
  // A client (node 7) joined to a host (node 1).
  void Client() {
    ASSERT_TRUE(gNetComm.Join("127.0.0.1:3397", ""));
    fake->state = TransportLink::kJoined;
    fake->ownId = 7;
    fake->nodes = {{1, 2, Record(PlayerSlotInfo::kReady | PlayerSlotInfo::kServerNode, 0, "")}, {7, 1, {}}};
    ASSERT_EQ(gNetComm.GetNetworkMode(), 3);
  }
  // Node `node` asks for its verify; returns the place it was given.
  int32_t Verify(int32_t node) {
    fake->incoming.emplace_back(Wire(4, 3, 0, 0, gGame.sessionType, 3), node, true);
    gNetComm.ProcessIncoming();
    for (int32_t p = 0; p < 48; ++p)
      if (nc().nodeToPlace[p] == node) return p;
    return -1;
  }
  void Receive(std::vector<uint8_t> bytes, int32_t sender, bool reliable = true) {
    fake->incoming.emplace_back(std::move(bytes), sender, reliable);
    gNetComm.ProcessIncoming();
  }

  plat::ManualClock clock{1'000'000};
  FakeTransport* fake = nullptr;
};

TEST_F(SessionTest, SendingTable) {
  Host();
  struct Case {
    int32_t category, subtype, length, delivery, kind, value;
    bool sent;
    size_t bytes;
    bool reliable;
    int32_t channel;
    bool immediate;
    int32_t wireValue;
  } kCases[] = {
      {4, 6, 5, 3, 0, -1, true, 13, true, 0, false, 65535},
      {2, 2, 18, 0, 1, 2000, true, 26, false, 1, false, 2000},
      {2, 2, 18, 2, 2, 1000, true, 26, false, 2, true, 1000},
      {2, 2, 18, 1, 7, 500, true, 26, false, 0, false, 500},
      {4, 36, 80, 3, 1, 500, true, 88, true, 1, false, 500},
      {1, 0, 52, 0, 1, 2000, true, 48, false, 1, false, 2000},  // a full snapshot in its 40-byte form
      {1, 0, 40, 0, 1, 2000, true, 48, false, 1, false, 2000},
      {1, 7, 14, 0, 1, 2000, true, 22, false, 1, false, 2000},
      // Result-changing kinds go on the TCP connection, whatever their delivery.
      {4, 26, 1, 0, 1, 2000, true, 9, true, 1, false, 2000},
      {4, 8, 8, 0, 1, 2000, true, 16, true, 1, false, 2000},
      {6, 0, 4, 0, 1, 2000, true, 12, true, 1, false, 2000},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.category << "/" << c.subtype << " kind " << c.kind);
    EventMessage m;
    ASSERT_TRUE(m.EncodeHeader(c.category, c.subtype, c.length, 5, 0, c.delivery));
    fake->sent.clear();
    EXPECT_EQ(gNetComm.SendMessage(m, c.kind, 4, c.value), c.sent);
    ASSERT_EQ(fake->sent.size(), 1u);
    const SentMessage& s = fake->sent[0];
    EXPECT_EQ(s.bytes.size(), c.bytes);
    EXPECT_EQ(s.node_id, 4);
    EXPECT_EQ(s.reliable, c.reliable);
    EXPECT_EQ(s.channel, c.channel);
    EXPECT_EQ(s.immediate, c.immediate);
    EXPECT_EQ(s.value, c.wireValue);
  }
  // What a refused header encoding leaves is never sent.
  EventMessage refused;
  EXPECT_FALSE(refused.EncodeHeader(4, 64, 0, 5, 0, 3));
  fake->sent.clear();
  EXPECT_FALSE(gNetComm.SendMessage(refused, 1, -1, -1));
  EXPECT_TRUE(fake->sent.empty());
}

// Header words as Python's struct packs them ('<I' of the fields), and the snapshot
// header of piece-two's own example.
TEST_F(SessionTest, HeaderBytes) {
  struct Case {
    int32_t session, category, subtype, length, slot, delivery;
    uint8_t bytes[4];
  } kCases[] = {
      {0, 4, 3, 0, 0, 3, {0x00, 0x00, 0x03, 0x4C}},     // verify request
      {1, 4, 4, 196, 63, 3, {0x3F, 0x31, 0x44, 0x4C}},  // verify answer
      {1, 1, 0, 40, 1, 0, {0x01, 0x0A, 0x40, 0x10}},    // 40-byte state of place 1
      {7, 1, 0, 52, 5, 0, {0x05, 0x0D, 0xC0, 0x11}},    // 0x11C00D05
  };
  for (const Case& c : kCases) {
    gGame.sessionType = c.session;
    EventMessage m;
    ASSERT_TRUE(m.EncodeHeader(c.category, c.subtype, c.length, c.slot, 0, c.delivery));
    uint8_t b[4];
    WriteU32(b, m.header);
    EXPECT_EQ(std::memcmp(b, c.bytes, 4), 0) << std::hex << m.header;
  }
  // The program's own sends carry the same words.
  Client();
  gGame.sessionType = 0;
  gNetComm.RequestVerify();
  ASSERT_FALSE(fake->sent.empty());
  EXPECT_EQ(std::vector<uint8_t>(fake->sent.back().bytes.begin(), fake->sent.back().bytes.begin() + 4),
            (std::vector<uint8_t>{0x00, 0x00, 0x03, 0x4C}));
  EXPECT_EQ(fake->sent.back().channel, 2);
  EXPECT_TRUE(fake->sent.back().reliable);
}

// What a host takes from a client (node 2, place 1), one without a place (node 3) and
// one whose place holds no loaded car (node 4, place 2).
TEST_F(SessionTest, SenderWhitelist) {
  Host();
  ASSERT_EQ(Verify(2), 1);
  ASSERT_EQ(Verify(4), 2);
  fake->nodes.push_back({2, 1, Record(PlayerSlotInfo::kReady, 1, "a.veh")});
  fake->nodes.push_back({3, 1, Record(0, -1, "b.veh")});
  fake->nodes.push_back({4, 1, Record(PlayerSlotInfo::kReady, 2, "c.veh")});
  gNetComm.RefreshPlayerList(true);
  gDynMan.slots[1].dynamics.SetControlMode(2, false);
  gDynMan.slots[2].dynamics.SetControlMode(-1, false);
  constexpr int kCarless = 4;
  constexpr int kPass = -1;
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    const char* what;
    int32_t sender, category, subtype, length, slot, delivery;
    bool reliable;
    uint16_t index;  // payload bytes 0-1
    float time;
    int expect;  // a SenderDrop, or kPass
  } kCases[] = {
      {"own car state", 2, 1, 0, 40, 5, 0, false, 0, 1.0f, kPass},
      {"a state without a place", 3, 1, 0, 40, 0, 0, false, 0, 1.0f, int(SenderDrop::kOtherCar)},
      {"a full state on the wire", 2, 1, 0, 52, 1, 0, false, 0, 1.0f, int(SenderDrop::kNotAllowed)},
      {"own car event", 2, 2, 2, 18, 5, 0, false, 0, 1.0f, kPass},
      {"short form", 2, 2, 2, 6, 63, 0, false, 0, 1.0f, kPass},
      {"car event without a place", 3, 2, 2, 18, 0, 0, false, 0, 1.0f, int(SenderDrop::kOtherCar)},
      {"car event at a wrong length", 2, 2, 2, 10, 1, 0, false, 0, 1.0f, int(SenderDrop::kNotAllowed)},
      {"own wheel pose", 2, 1, 4, 26, 1, 0, false, 4, 1.0f, kPass},
      {"another car's wheel", 2, 1, 4, 26, 1, 0, false, 8, 1.0f, int(SenderDrop::kOtherCar)},
      {"own body part", 2, 1, 5, 26, 1, 0, false, 3, 1.0f, kPass},
      {"own loose part", 2, 1, 6, 26, 1, 0, false, 23, 1.0f, kPass},
      {"place 0's loose part", 2, 1, 6, 26, 1, 0, false, 11, 1.0f, int(SenderDrop::kOtherCar)},
      {"pit request", 2, 6, 0, 4, 1, 3, true, 0, 1.0f, kPass},
      {"line-up request", 2, 4, 43, 4, 1, 3, true, 0, 1.0f, kPass},
      {"closing the track", 2, 4, 46, 0, 63, 3, true, 0, 1.0f, int(SenderDrop::kNotAllowed)},
      {"a race-control order", 2, 4, 21, 4, 1, 3, true, 0, 1.0f, int(SenderDrop::kNotAllowed)},
      {"a verify answer", 2, 4, 4, 196, 63, 3, true, 0, 1.0f, int(SenderDrop::kNotAllowed)},
      {"chat without a place", 3, 4, 6, 5, 0, 3, true, 0x6968, 1.0f, kPass},  // "hi"
      {"empty chat", 3, 4, 6, 0, 0, 3, true, 0, 1.0f, int(SenderDrop::kBadLength)},
      {"check reply too long", 3, 4, 36, 81, 0, 3, true, 0, 1.0f, int(SenderDrop::kBadLength)},
      {"guaranteed over UDP", 2, 4, 43, 4, 1, 3, false, 0, 1.0f, int(SenderDrop::kUnreliable)},
      {"time not a number", 2, 2, 2, 18, 1, 0, false, 0, nan, int(SenderDrop::kNotFinite)},
      // A datagram's source address proves nothing: results only over TCP.
      {"retirement on its TCP connection", 2, 4, 26, 1, 1, 0, true, 0, 1.0f, kPass},
      // Penalties are the server's alone, even about the sender's own car.
      {"own penalty", 2, 4, 23, 2, 1, 0, true, 0x0201, 1.0f, int(SenderDrop::kNotAllowed)},
      {"own penalty served", 2, 4, 24, 1, 1, 0, true, 0, 1.0f, int(SenderDrop::kNotAllowed)},
      {"own disqualification", 2, 4, 28, 0, 1, 0, true, 0, 1.0f, int(SenderDrop::kNotAllowed)},
      {"retirement by datagram", 2, 4, 26, 1, 1, 0, false, 0, 1.0f, int(SenderDrop::kByDatagram)},
      {"crossing by datagram", 2, 4, 8, 8, 1, 0, false, 0, 1.0f, int(SenderDrop::kByDatagram)},
      {"penalty by datagram", 2, 4, 23, 2, 1, 0, false, 0, 1.0f, int(SenderDrop::kByDatagram)},
      {"disqualification by datagram", 2, 4, 24, 1, 1, 0, false, 0, 1.0f, int(SenderDrop::kByDatagram)},
      {"unretirement by datagram", 2, 4, 27, 0, 1, 0, false, 0, 1.0f, int(SenderDrop::kByDatagram)},
      {"line-up by datagram", 2, 4, 28, 0, 1, 0, false, 0, 1.0f, int(SenderDrop::kByDatagram)},
      {"pit repair by datagram", 2, 6, 0, 4, 1, 0, false, 0, 1.0f, int(SenderDrop::kByDatagram)},
      {"pit request by datagram", 2, 6, 1, 1, 1, 0, false, 0, 1.0f, int(SenderDrop::kByDatagram)},
      {"infinite time", 2, 2, 2, 18, 1, 0, false, 0, INFINITY, int(SenderDrop::kNotFinite)},
      // A place without a loaded car has no own car to report on.
      {"crossing without a car", kCarless, 4, 8, 8, 2, 0, true, 0, 1.0f, int(SenderDrop::kOtherCar)},
      {"retirement without a car", kCarless, 4, 26, 1, 2, 0, true, 0, 1.0f, int(SenderDrop::kOtherCar)},
      {"unretirement without a car", kCarless, 4, 27, 0, 2, 0, true, 0, 1.0f, int(SenderDrop::kOtherCar)},
      {"report 41 without a car", kCarless, 4, 41, 0, 2, 0, true, 0, 1.0f, int(SenderDrop::kOtherCar)},
      {"pit repair without a car", kCarless, 6, 0, 4, 2, 0, true, 0, 1.0f, int(SenderDrop::kOtherCar)},
      {"pit request without a car", kCarless, 6, 1, 1, 2, 0, true, 0, 1.0f, int(SenderDrop::kOtherCar)},
      {"chat without a car", kCarless, 4, 6, 5, 2, 3, true, 0x6968, 1.0f, kPass},
      {"a state without a car", kCarless, 1, 0, 40, 2, 0, false, 0, 1.0f, kPass},
      {"own crossing", 2, 4, 8, 8, 1, 0, true, 0, 1.0f, kPass},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    gIncomingQueue.ResetForTest();
    const uint64_t before = nc().senderDrops.Total();
    uint64_t cause_before = 0;
    if (c.expect != kPass) cause_before = nc().DroppedFrom(c.sender, static_cast<SenderDrop>(c.expect));
    std::vector<uint8_t> payload(static_cast<size_t>(c.length), 0);
    if (c.length >= 2) {
      payload[0] = static_cast<uint8_t>(c.index);
      payload[1] = static_cast<uint8_t>(c.index >> 8);
    }
    Receive(Wire(c.category, c.subtype, c.length, c.slot, gGame.sessionType, c.delivery, c.time, payload), c.sender,
            c.reliable);
    if (c.expect == kPass) {
      EXPECT_EQ(nc().senderDrops.Total(), before);
      ASSERT_EQ(gIncomingQueue.Count(), 1);
      EventMessage m;
      gIncomingQueue.Rewind();
      ASSERT_TRUE(gIncomingQueue.Peek(&m));
      EXPECT_EQ(m.Slot(), c.sender == 2 ? 1 : c.sender == kCarless ? 2 : 63);  // the host's place for the sender
      EXPECT_EQ(m.origin, c.sender);
    } else {
      EXPECT_EQ(gIncomingQueue.Count(), 0);
      EXPECT_EQ(nc().senderDrops.Total(), before + 1);
      EXPECT_EQ(nc().DroppedFrom(c.sender, static_cast<SenderDrop>(c.expect)), cause_before + 1);
    }
  }
  // Bytes that differ from what the header declares.
  std::vector<uint8_t> longer = Wire(2, 2, 6, 1, gGame.sessionType, 0);
  longer.resize(longer.size() + 2);
  Receive(longer, 2, false);
  EXPECT_EQ(nc().DroppedFrom(2, SenderDrop::kBadSize), 1u);
  // One line per node and cause within 10 s, whatever the count.
  const size_t lines = gLines.size();
  for (int i = 0; i < 5; ++i) Receive(Wire(4, 46, 0, 63, gGame.sessionType, 3), 2);
  EXPECT_EQ(gLines.size(), lines);
  clock.Advance(11'000'000);
  Receive(Wire(4, 46, 0, 63, gGame.sessionType, 3), 2);
  ASSERT_EQ(gLines.size(), lines + 1);
  EXPECT_NE(gLines.back().find("dropped 13 message(s) from node 2: message kind a client may not send"),
            std::string::npos)
      << gLines.back();
  // The dispatcher asks the same rule over the 52-byte state, on entry to the
  // incoming queue and again at dispatch.
  EventMessage state;
  ASSERT_TRUE(state.EncodeHeader(1, 0, 52, 1, 0, 0));
  state.origin = 2;
  EXPECT_TRUE(gNetComm.MaySenderPost(state));
  state.origin = 3;
  EXPECT_FALSE(gNetComm.MaySenderPost(state));
  const uint64_t refused = gEventDispatcher.Dropped(EventDispatcher::Drop::kSender);
  EXPECT_FALSE(gIncomingQueue.PostReceived(state));
  state.Dispatch();  // a path that skipped the entry check is still refused
  EXPECT_EQ(gEventDispatcher.Dropped(EventDispatcher::Drop::kSender), refused + 2);
  EventMessage closing;
  ASSERT_TRUE(closing.EncodeHeader(4, 46, 0, 63, 0, 3));
  closing.origin = 2;
  EXPECT_FALSE(gIncomingQueue.PostReceived(closing));
  closing.origin = 1;  // the host's own
  EXPECT_TRUE(gNetComm.MaySenderPost(closing));
}

TEST_F(SessionTest, VerifyAnswers) {
  Host();
  gDynMan.slots[0].dynamics.controlMode = 2;
  gDynMan.slots[0].scoring.bestLap = 61.5f;
  fake->sent.clear();
  ASSERT_EQ(Verify(2), 1);
  ASSERT_EQ(fake->sent.size(), 2u);
  const EventMessage answer = fake->sent[0].Decoded();
  EXPECT_EQ(fake->sent[0].bytes.size(), 204u);
  EXPECT_EQ(answer.Subtype(), 4);
  EXPECT_EQ(answer.Slot(), 63);
  EXPECT_EQ(fake->sent[0].node_id, 2);
  uint32_t place = 0;
  ASSERT_TRUE(answer.ReadU32(0, &place));
  EXPECT_EQ(place, 1u);
  float t = 0.0f;
  ASSERT_TRUE(answer.ReadF32(4, &t));
  EXPECT_EQ(t, 61.5f);
  ASSERT_TRUE(answer.ReadF32(8, &t));
  EXPECT_EQ(t, -1.0f);  // no car at place 1
  const EventMessage seeds = fake->sent[1].Decoded();
  EXPECT_EQ(seeds.Subtype(), 35);
  EXPECT_EQ(seeds.Length(), 2);
  EXPECT_EQ(seeds.payload[0], nc().checksumList.seeds[0]);
  for (const SentMessage& s : fake->sent) {
    EXPECT_EQ(s.channel, 2);
    EXPECT_TRUE(s.immediate);
  }

  // Asking again: place -1, every time -1.0, the map unchanged.
  fake->sent.clear();
  EXPECT_EQ(Verify(2), 1);
  ASSERT_EQ(fake->sent.size(), 2u);
  const EventMessage again = fake->sent[0].Decoded();
  ASSERT_TRUE(again.ReadU32(0, &place));
  EXPECT_EQ(place, 0xFFFFFFFFu);
  for (int i = 0; i < 48; ++i) {
    ASSERT_TRUE(again.ReadF32(4 + 4 * i, &t));
    EXPECT_EQ(t, -1.0f);
  }
  int held = 0;
  for (int32_t p = 0; p < 48; ++p) held += nc().nodeToPlace[p] == 2;
  EXPECT_EQ(held, 1);

  // None free: -1 and nothing stored.
  for (int32_t p = 2; p < 48; ++p) nc().nodeToPlace[p] = 100 + p;
  fake->sent.clear();
  EXPECT_EQ(Verify(9), -1);
  ASSERT_TRUE(fake->sent[0].Decoded().ReadU32(0, &place));
  EXPECT_EQ(place, 0xFFFFFFFFu);
}

// The host passes what it queued to every in-game client but the origin, never to
// itself, before the drain; with throttling the scheduler sends it at value 500.
TEST_F(SessionTest, HostRelay) {
  Host();
  ASSERT_EQ(Verify(2), 1);
  ASSERT_EQ(Verify(3), 2);
  fake->nodes.push_back({2, 1, Record(PlayerSlotInfo::kReady, 1, "a.veh")});
  fake->nodes.push_back({3, 1, Record(PlayerSlotInfo::kReady, 2, "b.veh")});
  fake->nodes.push_back({4, 1, Record(PlayerSlotInfo::kReady | PlayerSlotInfo::kLoading, 3, "c.veh")});
  fake->nodes.push_back({5, 1, Record(0, -1, "d.veh")});
  fake->nodes.push_back({6, 1, Record(PlayerSlotInfo::kReady, 4, "e.veh")});
  gNetComm.RefreshPlayerList(true);
  for (int32_t throttling : {0, 1}) {
    SCOPED_TRACE(throttling);
    gPlayerFile.throttling.SetClamped(throttling);
    gIncomingQueue.ResetForTest();
    fake->sent.clear();
    Receive(Wire(2, 2, 18, 1, gGame.sessionType, 0, 2.0f, std::vector<uint8_t>(18, 0x5A)), 2, false);
    if (throttling) gNetComm.SendUpdates();
    std::vector<int32_t> to;
    for (const SentMessage& s : fake->sent) {
      to.push_back(s.node_id);
      EXPECT_EQ(s.channel, 1);
      EXPECT_EQ(s.value, throttling ? 500 : 1000);
      const EventMessage m = s.Decoded();
      EXPECT_EQ(m.Slot(), 1);
      EXPECT_EQ(m.payload[17], 0x5A);
    }
    EXPECT_EQ(to, (std::vector<int32_t>{3, 6}));
  }
  // A message the whitelist refused reaches nobody.
  gIncomingQueue.ResetForTest();
  fake->sent.clear();
  Receive(Wire(4, 46, 0, 63, gGame.sessionType, 3), 2);
  EXPECT_TRUE(fake->sent.empty());
}

// Queueing on a client: guaranteed always, ordinary only of this session and while
// no change of event is pending; 4/0 and 4/1 are consumed.
TEST_F(SessionTest, QueueRuleOnAClient) {
  Client();
  gGame.sessionType = 4;
  struct Case {
    int32_t category, subtype, length, session, delivery;
    bool pending;
    bool queued;
  } kCases[] = {
      {2, 2, 18, 4, 0, false, true},  {2, 2, 18, 3, 0, false, false}, {2, 2, 18, 3, 3, false, true},
      {2, 2, 18, 4, 0, true, false},  {2, 2, 18, 3, 3, true, true},   {4, 0, 0, 4, 3, false, false},
      {4, 1, 0, 4, 3, false, false},  {4, 21, 4, 4, 3, false, true},  {4, 46, 0, 4, 3, false, true},
      {4, 6, 5, 2, 3, false, true},   {4, 6, 0, 4, 3, false, false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.category << "/" << c.subtype << " session " << c.session);
    gIncomingQueue.ResetForTest();
    nc().nextTrackPending = c.pending;
    // A chat line holds text: one left empty is dropped.
    const std::vector<uint8_t> text = c.subtype == 6 ? std::vector<uint8_t>{'h', 'e', 'l', 'l', 'o'} : std::vector<uint8_t>{};
    Receive(Wire(c.category, c.subtype, c.length, 3, c.session, c.delivery, 1.0f, text), 1);
    EXPECT_EQ(gIncomingQueue.Count(), c.queued ? 1 : 0);
    if (c.queued) {
      EventMessage m;
      gIncomingQueue.Rewind();
      ASSERT_TRUE(gIncomingQueue.Peek(&m));
      EXPECT_EQ(m.Slot(), 3);  // a client keeps the slot as sent
    }
  }
}

// A remote car is active and on track exactly when bit 0 of payload byte 7 is set,
// never in qualifying; slot 63 is traced and still goes on.
TEST_F(SessionTest, StatesSetRemoteCarsActive) {
  Client();
  gDynMan.slots[2].dynamics.controlMode = 2;
  gDynMan.slots[3].dynamics.controlMode = 0;
  struct Case {
    int32_t slot, session;
    uint8_t flagByte;
    bool on;
  } kCases[] = {{2, 4, 0x01, true}, {2, 4, 0xFE, false}, {2, 5, 0x01, false}, {2, 7, 0x03, true}, {3, 4, 0x00, true}};
  gVidMan.raceClock = 3.5;  // received times are held within the collision threshold of now
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::Message() << "slot " << c.slot << " session " << c.session << " flags " << int(c.flagByte));
    gGame.sessionType = c.session;
    VehicleSlot& s = gDynMan.slots[c.slot];
    s.flags = c.on ? 0 : VehicleSlot::kActive | VehicleSlot::kOnTrack;  // the opposite of what must follow
    if (c.slot == 3) s.flags = VehicleSlot::kActive | VehicleSlot::kOnTrack;  // a local car is left alone
    std::vector<uint8_t> payload(40, 0);
    payload[7] = c.flagByte;
    Receive(Wire(1, 0, 40, c.slot, c.session, 0, 3.5f, payload), 1, false);
    EXPECT_EQ(s.HasFlag(VehicleSlot::kActive), c.on);
    EXPECT_EQ(s.HasFlag(VehicleSlot::kOnTrack), c.on);
    EXPECT_EQ(s.networkTime, 3.5f);
  }
}

// A 40-byte state written from its layout (position in fixed point, the identity
// orientation) arrives as a 52-byte state with the position exact.
TEST_F(SessionTest, CompactStatesAreExpanded) {
  Client();
  gGame.sessionType = 4;
  std::vector<uint8_t> payload(40, 0);
  payload[7] = 0x01;  // on track
  auto bits = [](int64_t v, int n) { return static_cast<uint32_t>(v & ((int64_t{1} << n) - 1)); };
  const int64_t x = 6400, y = 256, z = -3200;  // 100, 2, -50
  WriteU32(payload.data() + 28, bits(x, 22) | (bits(y, 20) & 0x3FFu) << 22);
  WriteU32(payload.data() + 32, bits(z, 22) | (bits(y, 20) >> 10) << 22);
  WriteU32(payload.data() + 36, 511u << 20 | 511u << 10 | 511u);
  gIncomingQueue.ResetForTest();
  Receive(Wire(1, 0, 40, 2, 4, 0, 3.0f, payload), 1, false);
  ASSERT_EQ(gIncomingQueue.Count(), 1);
  EventMessage m;
  gIncomingQueue.Rewind();
  ASSERT_TRUE(gIncomingQueue.Peek(&m));
  EXPECT_EQ(m.Length(), 52);
  EXPECT_EQ(m.payload[7], 0x01);
  float p[6];
  for (int i = 0; i < 6; ++i) ASSERT_TRUE(m.ReadF32(28 + 4 * i, &p[i]));
  EXPECT_EQ(p[0], 100.0f);
  EXPECT_EQ(p[1], 2.0f);
  EXPECT_EQ(p[2], -50.0f);
  for (int i = 3; i < 6; ++i) EXPECT_NEAR(p[i], 0.0f, 1e-3f);
}

TEST_F(SessionTest, ClientSubtypes) {
  Client();
  gGame.sessionType = 3;
  // Verify: the times go to the scoring records, the place to this node's record.
  std::vector<uint8_t> verify(196, 0);
  WriteU32(verify.data(), 4);
  for (int i = 0; i < 48; ++i) WriteF32(verify.data() + 4 + 4 * i, i == 2 ? 70.25f : -1.0f);
  Receive(Wire(4, 4, 196, 63, 3, 3, 1.0f, verify), 1);
  EXPECT_EQ(gDynMan.slots[2].scoring.bestLap, 70.25f);
  EXPECT_EQ(gDynMan.slots[3].scoring.bestLap, -1.0f);
  PlayerSlotInfo own;
  ASSERT_TRUE(gNetComm.ReadLocalSlotInfo(own));
  EXPECT_EQ(own.place, 4);
  EXPECT_TRUE(own.flags & PlayerSlotInfo::kReady);

  // Next session: what arrived and no more.
  std::vector<uint8_t> next(2 + 4 * 2, 0);
  next[0] = 7;
  next[1] = 200;  // claims 200 ids, brings 2
  WriteU32(next.data() + 2, 7);
  WriteU32(next.data() + 6, 9);
  Receive(Wire(4, 2, 10, 63, 3, 3, 1.0f, next), 1);
  EXPECT_EQ(nc().nextSession.sessionType, 7);
  EXPECT_EQ(nc().nextSession.count, 2);
  EXPECT_EQ(nc().nextSession.nodeIds[1], 9);
  EXPECT_FLOAT_EQ(nc().nextSessionCountdown_s, 5.0f);
  ASSERT_TRUE(gNetComm.ReadLocalSlotInfo(own));
  EXPECT_TRUE(own.flags & PlayerSlotInfo::kLoading);

  // Vehicle answers.
  gNetComm.RequestVehicle();
  EXPECT_EQ(fake->sent.back().Decoded().Subtype(), 48);
  const size_t sent = fake->sent.size();
  gNetComm.RequestVehicle();  // one pending at a time
  EXPECT_EQ(fake->sent.size(), sent);
  Receive(Wire(4, 50, 0, 63, 3, 3), 1);
  EXPECT_EQ(gNetComm.TakeVehicleRequestResult(), 3);
  EXPECT_EQ(gNetComm.TakeVehicleRequestResult(), 0);
  Receive(Wire(4, 49, 0, 63, 3, 3), 1);
  EXPECT_EQ(gNetComm.TakeVehicleRequestResult(), 2);

  // A boot of another node leaves the session alone; of this one, leaves it.
  std::vector<uint8_t> id(4, 0);
  WriteU32(id.data(), 1);
  Receive(Wire(4, 32, 4, 63, 3, 3, 1.0f, id), 1);
  EXPECT_EQ(fake->leaveCalls, 0);
  WriteU32(id.data(), 7);
  Receive(Wire(4, 32, 4, 63, 3, 3, 1.0f, id), 1);
  EXPECT_EQ(fake->leaveCalls, 1);
  EXPECT_EQ(gNetComm.GetNetworkMode(), 3);  // the mode stays
}

TEST_F(SessionTest, BootIgnoredByAHostEvenNamingIt) {
  Host();
  ASSERT_EQ(Verify(2), 1);
  std::vector<uint8_t> id(4, 0);
  WriteU32(id.data(), 1);
  // From the client it is not allowed at all; even as an entry that came through, it does nothing.
  Receive(Wire(4, 32, 4, 63, gGame.sessionType, 3, 1.0f, id), 2);
  EventMessage boot;
  ASSERT_TRUE(boot.EncodeHeader(4, 32, 4, 63, 0, 3));
  WriteU32(boot.payload, 1);
  boot.origin = 2;
  EXPECT_TRUE(nc().HandleSessionMessage(boot));
  EXPECT_EQ(fake->leaveCalls, 0);
  EXPECT_EQ(gNetComm.GetNetworkMode(), 1);
}

// A session subtype of the other role is consumed without effect: nothing queued,
// sent or changed; the track lines pass on to the queue.
TEST_F(SessionTest, EachRoleConsumesTheOthersSubtypes) {
  struct Case {
    bool host;
    int32_t subtype;
    int32_t length;
    bool queued;
  };
  const Case cases[] = {
      {true, 2, 2, false},   {true, 4, 196, false}, {true, 5, 0, false},  {true, 32, 4, false},
      {true, 35, 2, false},  {true, 49, 0, false},  {true, 50, 0, false}, {true, 51, 2, false},
      {false, 3, 0, false},  {false, 36, 8, false}, {false, 48, 4, false}, {false, 46, 0, true},
      {false, 47, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << (c.host ? "host " : "client ") << c.subtype);
    TearDown();
    SetUp();
    if (c.host)
      Host();
    else
      Client();
    gIncomingQueue.Discard();
    PlayerSlotInfo before;
    const bool had_record = gNetComm.ReadLocalSlotInfo(before);
    const size_t sent = fake->sent.size();
    const int32_t mode = gNetComm.GetNetworkMode();
    int32_t places[48];
    std::memcpy(places, nc().nodeToPlace, sizeof places);
    EventMessage m;
    ASSERT_TRUE(m.EncodeHeader(4, c.subtype, c.length, 63, gGame.sessionType, 3));
    for (int32_t i = 0; i < c.length; ++i) m.payload[i] = 1;
    m.origin = c.host ? 2 : 1;
    EXPECT_TRUE(nc().HandleSessionMessage(m));
    EXPECT_EQ(gIncomingQueue.Count(), c.queued ? 1 : 0);
    EXPECT_EQ(fake->sent.size(), sent);
    EXPECT_EQ(fake->leaveCalls, 0);
    EXPECT_EQ(gNetComm.GetNetworkMode(), mode);
    EXPECT_EQ(nc().vehicleRequestState, 0);
    EXPECT_EQ(nc().nextSession.sessionType, kSessionNone);
    EXPECT_FALSE(nc().nextTrackPending);
    PlayerSlotInfo after;
    EXPECT_EQ(gNetComm.ReadLocalSlotInfo(after), had_record);
    if (had_record) {
      EXPECT_EQ(after.flags, before.flags);
    }
    EXPECT_EQ(std::memcmp(places, nc().nodeToPlace, sizeof places), 0);
  }
}

// The opening countdown asks for the time once, at exactly 5.0, and steps by the frame
// time clamped to 0.01..0.5; the client follows a change of event on its timeline.
TEST_F(SessionTest, ClientCountdowns) {
  Client();
  gNetComm.Init();
  nc().trackOpen = false;
  gNetComm.AnnounceTrackOpen(true);
  gVidMan.frameTime = 2.0;  // clamped to 0.5
  gNetComm.Update();
  EXPECT_EQ(fake->clockRequests, 1);
  EXPECT_FLOAT_EQ(nc().openingCountdown_s, 4.5f);
  gVidMan.frameTime = 0.001;  // clamped to 0.01
  gNetComm.Update();
  EXPECT_FLOAT_EQ(nc().openingCountdown_s, 4.49f);
  EXPECT_EQ(fake->clockRequests, 1);
  gVidMan.frameTime = 0.5;
  for (int i = 0; i < 9 && !gNetComm.IsTrackOpen(); ++i) gNetComm.Update();
  EXPECT_TRUE(gNetComm.IsTrackOpen());
  EXPECT_EQ(nc().openingCountdown_s, -1.0f);

  // The host's record names another track: no next-track message needed, pending at
  // the first expiry, applied at the second; unreadable, retried every Update.
  SessionSettings host;
  host.PackFromSettings();
  std::snprintf(host.track, sizeof host.track, "%s", "NoSuchTrack");
  nc().nextTrackCountdown_s = 0.1f;
  fake->local.dataLength = 0;  // unreadable
  gVidMan.frameTime = 0.2;
  gNetComm.Update();
  EXPECT_LT(nc().nextTrackCountdown_s, 0.0f);
  gNetComm.Update();
  EXPECT_LT(nc().nextTrackCountdown_s, 0.0f);
  EXPECT_FALSE(gNetComm.IsNextTrackPending());
  uint8_t bytes[SessionSettings::kBytes];
  host.Serialize(bytes);
  std::memcpy(fake->local.data, bytes, sizeof bytes);
  fake->local.dataLength = sizeof bytes;
  gNetComm.Update();
  EXPECT_TRUE(gNetComm.IsNextTrackPending());
  EXPECT_FLOAT_EQ(nc().nextTrackCountdown_s, 12.5f);
  gVidMan.frameTime = 12.6;
  gNetComm.Update();
  EXPECT_FALSE(gNetComm.IsNextTrackPending());
  EXPECT_STREQ(nc().frontEndPage.CStr(), "2003_MULTI_CLIENT_MONITOR");

  // A next-track message: pending at once, applied 12.5 s later.
  Receive(Wire(4, 5, 0, 0, gGame.sessionType, 3), 1);
  EXPECT_TRUE(gNetComm.IsNextTrackPending());
  gVidMan.frameTime = 12.0;
  gNetComm.Update();
  EXPECT_TRUE(gNetComm.IsNextTrackPending());
  gVidMan.frameTime = 0.6;
  gNetComm.Update();
  EXPECT_FALSE(gNetComm.IsNextTrackPending());
}

TEST_F(SessionTest, VerifyRequestInTheFirstUpdateAfterInit) {
  Client();
  gNetComm.Init();
  fake->sent.clear();
  gNetComm.Update();
  ASSERT_EQ(fake->SentSubtypes(), (std::vector<int32_t>{3}));
  EXPECT_EQ(fake->sent[0].node_id, -1);
  gNetComm.Update();
  EXPECT_EQ(fake->sent.size(), 1u);
}

TEST_F(SessionTest, JoinFailures) {
  const struct {
    int32_t refusal;
    int32_t code;
    const char* text;
  } kCases[] = {
      {0, 0, "No join failure."},
      {1, 3, "Qualifying or Race session in progress,|wait for next session before attempting to join."},
      {2, 1, "Incompatible game versions."},
      {3, 2, "The game is full."},
      {4, 3, "Qualifying or Race session in progress,|wait for next session before attempting to join."},
      {5, 4, "Bad password."},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.refusal);
    fake->refusal = c.refusal;
    fake->state = TransportLink::kIdle;
    EXPECT_EQ(gNetComm.GetJoinFailureCode(), c.code);
    EXPECT_STREQ(JoinFailureText(c.code), c.text);
    fake->state = TransportLink::kConnected;  // still trying: no failure yet
    EXPECT_EQ(gNetComm.GetJoinFailureCode(), 0);
  }
  EXPECT_STREQ(JoinFailureText(5), "Join timed out.");
  EXPECT_STREQ(JoinFailureText(6), "No join failure.");
  fake->joinResult = 1;
  EXPECT_FALSE(gNetComm.Join("127.0.0.1:1", "pw"));
  EXPECT_EQ(gNetComm.GetNetworkMode(), 0);
  fake->joinResult = 0;
  EXPECT_TRUE(gNetComm.Join("127.0.0.1:1", "pw"));
  EXPECT_EQ(gNetComm.GetNetworkMode(), 4);
  EXPECT_EQ(fake->joinPassword, "pw");
  // Nothing listed at that index: no join goes out.
  fake->joinAddress.clear();
  EXPECT_FALSE(SendJoinRequest(0, "pw"));
  EXPECT_TRUE(fake->joinAddress.empty());
}

TEST_F(SessionTest, VehicleRequestsOnTheHost) {
  Host();
  gPlayerFile.uniqueVehicleCheck.SetClamped(1);
  fake->nodes.push_back({2, 1, Record(0, -1, "")});
  fake->nodes.push_back({3, 1, Record(0, -1, "")});
  gNetComm.RefreshPlayerList(true);
  auto request = [&](int32_t node, const std::string& name) {
    fake->sent.clear();
    Receive(Wire(4, 48, static_cast<int32_t>(name.size()), 0, gGame.sessionType, 3, 1.0f,
                 std::vector<uint8_t>(name.begin(), name.end())),
            node);
    EXPECT_EQ(fake->sent.size(), 1u);
    EXPECT_EQ(fake->sent[0].node_id, node);
    EXPECT_EQ(fake->sent[0].channel, 2);
    return fake->sent.empty() ? -1 : fake->sent[0].Decoded().Subtype();
  };
  EXPECT_EQ(request(2, "Car.veh"), 49);
  EXPECT_EQ(request(3, "CAR.VEH"), 50);  // ignoring case
  EXPECT_EQ(request(2, "car.veh"), 49);  // its own earlier request is no rival
  // One request per node, however many it sends.
  for (int i = 0; i < 100; ++i) request(2, std::string("x").append(std::to_string(i)) + ".veh");
  EXPECT_EQ(nc().vehicleRequestCount, 1);
  EXPECT_EQ(request(3, "car.veh"), 49);  // node 2's request was replaced
  // Accepted once the holder has left.
  fake->nodes.erase(fake->nodes.begin() + 2);  // node 3
  gNetComm.RefreshPlayerList(true);
  EXPECT_EQ(request(2, "car.veh"), 49);
}

TEST_F(SessionTest, GridOrder) {
  Host();
  ASSERT_EQ(Verify(2), 1);
  ASSERT_EQ(Verify(3), 2);
  ASSERT_EQ(Verify(4), 3);
  uint8_t server[PlayerSlotInfo::kBytes];
  PlayerSlotInfo s;
  s.kind = 0;
  std::snprintf(s.name, sizeof s.name, "[Server]");
  s.flags = PlayerSlotInfo::kReady | PlayerSlotInfo::kServerNode;
  s.place = 0;
  s.Serialize(server);
  fake->ownData.assign(server, server + sizeof server);
  fake->nodes.push_back({2, 1, Record(PlayerSlotInfo::kReady, 1, "a.veh")});
  fake->nodes.push_back({3, 1, Record(PlayerSlotInfo::kReady, 2, "b.veh")});
  fake->nodes.push_back({4, 1, Record(0, 3, "c.veh")});  // not ready
  gNetComm.RefreshPlayerList(true);
  gDynMan.slots[1].scoring.startingOrder = 3;
  gDynMan.slots[2].scoring.startingOrder = 1;
  gNetComm.ApplyGridOrder();
  ASSERT_EQ(nc().nextSession.count, 4);
  EXPECT_EQ(std::vector<int32_t>(nc().nextSession.nodeIds, nc().nextSession.nodeIds + 4),
            (std::vector<int32_t>{3, 2, 1, 4}));
  EXPECT_EQ(gDynMan.slots[2].scoring.startingOrder, 1);
  EXPECT_EQ(gDynMan.slots[1].scoring.startingOrder, 2);
  EXPECT_EQ(gDynMan.slots[3].scoring.startingOrder, 4);  // index + 1: no place in the order
  EXPECT_EQ(gDynMan.slots[0].scoring.startingOrder, 1);

  // A race boots every listed node that is not ready.
  gGame.sessionType = 6;
  fake->sent.clear();
  EXPECT_TRUE(gNetComm.StartNextSession());
  ASSERT_EQ(gGame.sessionType, 7);
  std::vector<int32_t> subtypes = fake->SentSubtypes();
  ASSERT_EQ(subtypes, (std::vector<int32_t>{32, 2}));
  uint32_t booted = 0;
  ASSERT_TRUE(fake->sent[0].Decoded().ReadU32(0, &booted));
  EXPECT_EQ(booted, 4u);
}

TEST_F(SessionTest, AssignGridPlacesOnAClient) {
  Client();
  nc().placeToNode[0] = 1;
  nc().placeToNode[5] = 9;
  nc().nextSession.count = 2;
  nc().nextSession.nodeIds[0] = 9;
  nc().nextSession.nodeIds[1] = 1;
  gNetComm.AssignGridPlaces();
  EXPECT_EQ(gDynMan.slots[5].scoring.startingOrder, 1);
  EXPECT_EQ(gDynMan.slots[0].scoring.startingOrder, 2);
  // Missing from the list: this node's car runs last.
  nc().placeToNode[3] = 7;
  gDynMan.loadedCarCount = 3;
  gNetComm.AssignGridPlaces();
  EXPECT_EQ(gDynMan.slots[3].scoring.position, 3);
  // A count byte beyond 48 reads 48 entries at most.
  nc().nextSession.count = 255;
  gNetComm.AssignGridPlaces();
}

// Booting over the project clock: 32 to all, the node's messages dropped and counted
// from then on, RemoveNode about a second later, a new join ordinary.
TEST_F(SessionTest, EnforcedBoot) {
  Host();
  ASSERT_EQ(Verify(2), 1);
  fake->nodes.push_back({2, 1, Record(PlayerSlotInfo::kReady, 1, "a.veh")});
  gNetComm.RefreshPlayerList(true);
  fake->sent.clear();
  ASSERT_TRUE(gNetComm.BootNode(2));
  ASSERT_EQ(fake->SentSubtypes(), (std::vector<int32_t>{32}));
  EXPECT_EQ(fake->sent[0].node_id, -1);
  EXPECT_TRUE(fake->sent[0].reliable);
  gIncomingQueue.ResetForTest();
  Receive(Wire(2, 2, 18, 1, gGame.sessionType, 0), 2, false);
  EXPECT_EQ(gIncomingQueue.Count(), 0);
  EXPECT_EQ(nc().DroppedFrom(2, SenderDrop::kBooted), 1u);
  clock.Advance(900'000);
  gNetComm.Update();
  EXPECT_TRUE(fake->removed.empty());
  clock.Advance(200'000);
  gNetComm.Update();
  EXPECT_EQ(fake->removed, (std::vector<int32_t>{2}));
  // The place was freed with the node; a new node joins as any other.
  gNetComm.Update();
  EXPECT_EQ(Verify(3), 1);
  Receive(Wire(2, 2, 18, 1, gGame.sessionType, 0), 3, false);
  EXPECT_EQ(gIncomingQueue.Count(), 1);
}

// The transport's worker asks the host to vet a member's record: the place is the
// host's, and no member is the server node.
TEST_F(SessionTest, MemberRecordsTakeTheHostsPlace) {
  Host();
  ASSERT_EQ(Verify(2), 1);
  gNetComm.PublishClock();
  struct Case {
    int32_t node;
    int8_t claimed;
    uint8_t flags;
    int8_t expected;
  } kCases[] = {
      {2, 0, PlayerSlotInfo::kReady | PlayerSlotInfo::kServerNode, 1},
      {2, 1, PlayerSlotInfo::kReady, 1},
      {5, 3, PlayerSlotInfo::kReady, -1},
  };
  for (const auto& c : kCases) {
    std::vector<uint8_t> r = Record(c.flags, c.claimed, "a.veh");
    nc().OnMemberNodeData(c.node, r.data(), static_cast<int32_t>(r.size()));
    EXPECT_EQ(static_cast<int8_t>(r[100]), c.expected);
    EXPECT_EQ(r[112], c.flags & ~PlayerSlotInfo::kServerNode);
  }
  std::vector<uint8_t> other(40, 0xAB);  // not a record: left alone
  nc().OnMemberNodeData(2, other.data(), 40);
  EXPECT_EQ(other[39], 0xAB);
}

}  // namespace

namespace {

// Loading and unloading cars from scripted records on a dedicated host.
class UpdateSlotsTest : public SessionTest {
 protected:
  void SetUp() override {
    SessionTest::SetUp();
    dir.Enter();
    swtest::WriteFile(dir.Join("Season04/Vehicles/A/alpha.veh"), "Number=\"12\"\nDriver=\"Alpha Driver\"\n");
    swtest::WriteFile(dir.Join("Season04/Vehicles/B/beta.veh"), "Number=\"7\"\nDriver=\"Beta Driver\"\n");
    ASSERT_EQ(gVehicleList.Scan(), 2);
    gDynMan.ResetAllSlots();
  }
  static std::vector<uint8_t> Player(uint8_t flags, int8_t place, const char* vehicle, const char* name,
                                     uint8_t cls = 0) {
    std::vector<uint8_t> r = Record(flags, place, vehicle, name);
    r[101] = cls;
    return r;
  }
  bool HasLine(const std::string& text) const {
    for (const MessageDisplay::Line& l : gMessageDisplay.Lines())
      if (l.text == text) return true;
    return false;
  }
  swtest::ScopedTempDir dir;
};

// A peer's name reaches the car and the "has entered" line without control characters.
TEST_F(UpdateSlotsTest, DriverNamesAreCleaned) {
  struct Case {
    const char* sent;
    const char* shown;
  } kCases[] = {{"An\x1b[2Jn", "An[2Jn"}, {"\x07" "Bo\x7f\n", "Bo"}, {"Cy", "Cy"}};
  constexpr uint8_t kReady = PlayerSlotInfo::kReady;
  Host();
  ASSERT_EQ(Verify(2), 1);
  gVidMan.detailApplied = true;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.shown);
    gMessageDisplay.ResetForTest();
    fake->nodes = {{2, 1, Player(kReady, 1, "ALPHA.veh", c.sent)}};
    gNetComm.Update();
    EXPECT_STREQ(gDynMan.slots[1].name, c.shown);
    if (std::string(c.sent) == kCases[0].sent) {
      EXPECT_TRUE(HasLine(std::string(c.shown) + " has entered the game."));
    }
  }
}

TEST_F(UpdateSlotsTest, LoadsAndUnloadsFromTheRecords) {
  Host();
  ASSERT_EQ(Verify(2), 1);
  ASSERT_EQ(Verify(3), 2);
  constexpr uint8_t kReady = PlayerSlotInfo::kReady;
  fake->nodes.push_back({2, 1, Player(kReady, 1, "ALPHA.veh", "Ann", 3)});
  fake->nodes.push_back({3, 1, Player(0, 2, "beta.veh", "Bob")});        // not ready: no car
  fake->nodes.push_back({4, 1, Player(kReady, 5, "beta.veh", "Cy")});    // no place of the host's: no car
  fake->nodes.push_back({5, 1, Player(kReady, -1, "beta.veh", "Dee")});  // answered -1: no car
  gVidMan.detailApplied = true;
  gNetComm.Update();
  struct Expect {
    int32_t place, mode;
    const char* file;
  } kAfterJoin[] = {{0, -1, ""}, {1, 2, "ALPHA.VEH"}, {2, -1, ""}, {5, -1, ""}};
  for (const Expect& e : kAfterJoin) {
    SCOPED_TRACE(e.place);
    EXPECT_EQ(gDynMan.slots[e.place].dynamics.controlMode, e.mode);
    if (e.mode != -1) {
      EXPECT_STREQ(gDynMan.slots[e.place].GetVehicleFileName(), e.file);
    }
  }
  EXPECT_EQ(gDynMan.loadedCarCount, 1);
  EXPECT_EQ(gDynMan.activeCount, 1);
  EXPECT_EQ(gDynMan.activeList[0], &gDynMan.slots[1]);
  EXPECT_EQ(nc().scheduler.places[1].bytesPerSecond, 28800);  // class 3
  EXPECT_EQ(nc().scheduler.places[1].tickInterval, 10);
  EXPECT_STREQ(gDynMan.slots[1].name, "Ann");
  EXPECT_EQ(gDynMan.slots[1].scoring.startingOrder, 2);
  EXPECT_FALSE(gVidMan.detailApplied);
  EXPECT_TRUE(HasLine("Ann has entered the game."));
  EXPECT_EQ(nc().oneShots[1], 0);  // no sound on a dedicated host

  // Nothing while the session changes; a vehicle changed between sessions reloads in place.
  fake->nodes[1].data = Player(kReady, 1, "beta.veh", "Ann", 3);
  nc().sessionChangeInProgress = true;
  gNetComm.Update();
  EXPECT_STREQ(gDynMan.slots[1].GetVehicleFileName(), "ALPHA.VEH");
  nc().sessionChangeInProgress = false;
  gNetComm.Update();
  EXPECT_STREQ(gDynMan.slots[1].GetVehicleFileName(), "BETA.VEH");
  EXPECT_EQ(gDynMan.slots[1].dynamics.controlMode, 2);
  EXPECT_EQ(gDynMan.loadedCarCount, 1);

  // The player leaves: the car is unloaded and the field shrinks.
  fake->nodes.erase(fake->nodes.begin() + 1);
  gNetComm.Update();
  EXPECT_EQ(gDynMan.slots[1].dynamics.controlMode, -1);
  EXPECT_EQ(gDynMan.loadedCarCount, 0);
  EXPECT_EQ(gDynMan.activeCount, 0);
  EXPECT_TRUE(HasLine("Ann left the game."));
}

// A joining car is set up fully: its body is prepared for the hit tests (bounds and
// triangle data), as every other car's is, so the probes of the cars round it meet it.
TEST_F(UpdateSlotsTest, AJoiningCarsBodyIsPreparedForTheHitTests) {
  auto scene = std::make_unique<VornScene>();
  scene->flags |= VornScene::kNoDevice;  // the server's track scene
  VornEngine::LinkScene(scene.get());
  gVidMan.trackScene = scene.get();
  ASSERT_EQ(::mkdir(dir.Join("Save").c_str(), 0755), 0);
  gConfig.SetSaveDir("Save\\");
  swtest::WriteFile(dir.Join("Season04/Vehicles/G/gamma.veh"), "Graphics=gamma\nNumber=\"3\"\n");
  swtest::WriteFile(dir.Join("Season04/Vehicles/G/gamma.GEN"),
                    "INSTANCE=SLOT<ID>\n{\nMESHFILE=<TEAMDIR>BODY.MTS\n}\n");
  MtsMeshDesc box;
  MtsMaterialDesc paint;
  paint.name = "PAINT";
  box.materials.push_back(paint);
  const float size[3] = {2, 1, 4}, at[3] = {0, 0.5f, 0};
  box.surfaces.push_back(MtsBoxSurface(size, at, 0));
  box.AddAllTriangles();
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(BuildMts(box, bytes, nullptr));
  swtest::WriteFile(dir.Join("Season04/Vehicles/G/BODY.MTS"), std::string(bytes.begin(), bytes.end()));
  ASSERT_EQ(gVehicleList.Scan(), 3);
  Host();
  ASSERT_EQ(Verify(2), 1);
  fake->nodes = {{2, 1, Player(PlayerSlotInfo::kReady, 1, "gamma.veh", "Gil")}};
  gNetComm.Update();
  VehicleSlot& s = gDynMan.slots[1];
  EXPECT_EQ(s.dynamics.controlMode, 2);
  VornInstance* body = s.dynamics.graphics.bodyInstance;
  ASSERT_NE(body, nullptr);
  EXPECT_STREQ(body->name, "SLOT001");
  ASSERT_NE(body->meshes, nullptr);
  EXPECT_NE(body->meshes->flags & VornMesh::kPrepared, 0u);
  s.Release();
  gVidMan.trackScene = nullptr;
  VornEngine::UnlinkScene(scene.get());
}

TEST_F(UpdateSlotsTest, AClientsOwnPlaceIsThePlayersCar) {
  Client();
  fake->ownData = Player(PlayerSlotInfo::kReady, 3, "alpha.veh", "Me");
  fake->nodes.push_back({9, 1, Player(PlayerSlotInfo::kReady, 4, "beta.veh", "You")});
  gNetComm.Update();
  EXPECT_EQ(gDynMan.slots[3].dynamics.controlMode, 0);
  EXPECT_EQ(gDynMan.playerSlot, &gDynMan.slots[3]);
  EXPECT_EQ(gDynMan.currentSlot, &gDynMan.slots[3]);
  EXPECT_EQ(gDynMan.slots[4].dynamics.controlMode, 2);
  EXPECT_EQ(gDynMan.loadedCarCount, 2);
  EXPECT_EQ(nc().oneShots[0], 1);
  EXPECT_EQ(nc().oneShots[1], 1);
}

}  // namespace

namespace {

// Every node has a record of its own. The drop counts used to sit in 64 entries that
// were never freed: from the 65th node with drops on, all shared the last entry, so
// their counts read 0 and most of their lines were never written.
TEST_F(SessionTest, EveryNodeHasItsOwnRecord) {
  Host();
  constexpr int32_t kNodes = 80;
  for (int32_t node = 2; node < 2 + kNodes; ++node) Receive(Wire(4, 46, 0, 63, gGame.sessionType, 3), node);
  ASSERT_EQ(gLines.size(), static_cast<size_t>(kNodes));
  for (int32_t node = 2; node < 2 + kNodes; ++node) {
    SCOPED_TRACE(node);
    EXPECT_EQ(nc().DroppedFrom(node, SenderDrop::kNotAllowed), 1u);
    const std::string want = "dropped 1 message(s) from node " + std::to_string(node) + ":";
    EXPECT_NE(gLines[static_cast<size_t>(node - 2)].find(want), std::string::npos) << gLines[static_cast<size_t>(node - 2)];
  }
  // A node's record goes with the node: none of them is listed.
  gNetComm.Update();
  EXPECT_EQ(nc().DroppedFrom(40, SenderDrop::kNotAllowed), 0u);
  EXPECT_EQ(nc().peers.All().size(), 1u);  // the host's own
}

// One client's flood of its own reports used to reach every other player whole
// (9,100 retirements a second); each kind class now has a budget per node, while
// honest play passes untouched.
TEST_F(SessionTest, RelayBudgetsPerNodeAndClass) {
  gPlayerFile.throttling.value = 0;  // relayed as received, so each relay is counted here
  Host();
  ASSERT_EQ(Verify(2), 1);
  ASSERT_EQ(Verify(3), 2);
  fake->nodes.push_back({2, 1, Record(PlayerSlotInfo::kReady, 1, "a.veh")});
  fake->nodes.push_back({3, 1, Record(PlayerSlotInfo::kReady, 2, "b.veh")});
  gNetComm.RefreshPlayerList(true);
  // Both places hold their cars: a car-less place's reports are refused before any budget.
  gDynMan.slots[1].dynamics.SetControlMode(2, false);
  gDynMan.slots[2].dynamics.SetControlMode(2, false);
  const auto frame = [&](int32_t sender, const std::vector<uint8_t>& bytes, int32_t count) {
    gIncomingQueue.ResetForTest();
    for (int32_t i = 0; i < count; ++i) fake->incoming.emplace_back(bytes, sender, true);
    gNetComm.ProcessIncoming();
  };
  const auto relayed_to = [&](int32_t node, int32_t category, int32_t subtype) {
    int32_t n = 0;
    for (const SentMessage& s : fake->sent) {
      const EventMessage m = s.Decoded();
      n += s.node_id == node && m.Category() == category && m.Subtype() == subtype;
    }
    return n;
  };
  // 91 datagrams of 100 retirements each, in one second of 100 frames.
  fake->sent.clear();
  const std::vector<uint8_t> retire = Wire(4, 26, 1, 1, gGame.sessionType, 0);
  for (int32_t f = 0; f < 100; ++f) {
    frame(2, retire, 91);
    clock.Advance(10'000);
  }
  const RelayBudgetRow reports = RelayBudgetOf(RelayClass::kReport);
  const int32_t reached = relayed_to(3, 4, 26);
  EXPECT_LE(reached, static_cast<int32_t>(reports.burst + reports.perSecond * 1.0) + 1);
  EXPECT_GE(reached, static_cast<int32_t>(reports.burst));
  EXPECT_EQ(nc().DroppedFrom(2, SenderDrop::kOverReports), static_cast<uint64_t>(9100 - reached));
  // Honest play beside it: node 3's states at 32 a second, a crossing and a pit
  // request now and then, all of it passed on to node 2.
  fake->sent.clear();
  const std::vector<uint8_t> state = Wire(1, 0, 40, 2, gGame.sessionType, 0);
  const std::vector<uint8_t> crossing = Wire(4, 8, 8, 2, gGame.sessionType, 0);
  const std::vector<uint8_t> pit = Wire(6, 1, 1, 2, gGame.sessionType, 0);
  for (int32_t t = 0; t < 32 * 60; ++t) {
    frame(3, state, 1);
    if (t % 100 == 0) frame(3, crossing, 1);
    if (t % 500 == 0) frame(3, pit, 1);
    frame(2, retire, 91);  // the flood goes on
    clock.Advance(31'250);
  }
  EXPECT_EQ(relayed_to(2, 1, 0), 32 * 60);
  EXPECT_EQ(relayed_to(2, 4, 8), 20);
  EXPECT_EQ(relayed_to(2, 6, 1), 4);
  EXPECT_EQ(nc().DroppedFrom(3, SenderDrop::kOverCarStates), 0u);
  EXPECT_LE(relayed_to(3, 4, 26), static_cast<int32_t>(reports.perSecond * 60.0) + 1);
  // One line per cause and 10 s, whatever the flood.
  size_t budget_lines = 0;
  for (const std::string& line : gLines) budget_lines += line.find("beyond its relay budget") != std::string::npos;
  EXPECT_LE(budget_lines, 8u);
}

// A node admitted by the transport that never publishes a ready record with a place
// used to hold its player slot for good.
TEST_F(SessionTest, NodesThatNeverVerifyAreRemoved) {
  Host();
  fake->nodes.push_back({5, 1, {}});                                       // silent
  fake->nodes.push_back({6, 1, Record(PlayerSlotInfo::kReady, 3, "a.veh")});  // claims a place it was never given
  gNetComm.Update();
  clock.Advance(20'000'000);
  // A slow joiner verifies late, and keeps its place however long its car takes.
  ASSERT_EQ(Verify(7), 1);
  fake->nodes.push_back({7, 1, Record(PlayerSlotInfo::kReady, 1, "")});
  gNetComm.Update();
  clock.Advance(9'000'000);
  gNetComm.Update();
  EXPECT_TRUE(fake->removed.empty());
  clock.Advance(1'500'000);
  gNetComm.Update();
  EXPECT_EQ(fake->removed, (std::vector<int32_t>{5, 6}));
  EXPECT_EQ(nc().removedUnverified, 2);
  ASSERT_GE(gLines.size(), 2u);
  EXPECT_NE(gLines[gLines.size() - 2].find("removed node 5 (10.0.0.5:5005)"), std::string::npos) << gLines[0];
  clock.Advance(60'000'000);
  gNetComm.Update();
  EXPECT_EQ(fake->removed.size(), 2u);
  EXPECT_EQ(nc().PlaceOfNode(7), 1);
}

// A booted player used to rejoin at once and get its place back.
TEST_F(SessionTest, ABootKeepsTheAddressOut) {
  Host();
  ASSERT_EQ(Verify(2), 1);
  fake->nodes.push_back({2, 1, Record(PlayerSlotInfo::kReady, 1, "a.veh", "Bo")});
  gNetComm.RefreshPlayerList(true);
  const uint32_t ip = 0x0A000002;  // 10.0.0.2, the fake's address of node 2
  EXPECT_EQ(nc().OnJoinRequest(ip), 0);
  ASSERT_TRUE(gNetComm.BootNode(2));
  ASSERT_EQ(gBanList.Entries(plat::NowMicros()).size(), 1u);
  EXPECT_EQ(gBanList.Entries(plat::NowMicros())[0].name, "Bo");
  const size_t lines = gLines.size();
  clock.Advance(5'000'000);
  EXPECT_EQ(nc().OnJoinRequest(ip), 3);  // refused as a full game
  EXPECT_EQ(nc().OnJoinRequest(ip), 3);
  ASSERT_EQ(gLines.size(), lines + 1);  // one line, not one per attempt
  EXPECT_NE(gLines.back().find("Refused 10.0.0.2: booted 5 s ago"), std::string::npos) << gLines.back();
  EXPECT_EQ(nc().OnJoinRequest(0x0A000003), 0);
  // The operator lifts it; an unlifted ban ends after 10 minutes.
  std::string name;
  EXPECT_TRUE(gBanList.Lift(ip, &name));
  EXPECT_EQ(name, "Bo");
  EXPECT_EQ(nc().OnJoinRequest(ip), 0);
  gBanList.Add(ip, "Bo", plat::NowMicros());
  clock.Advance(599'000'000);
  EXPECT_EQ(nc().OnJoinRequest(ip), 3);
  clock.Advance(1'000'000);
  EXPECT_EQ(nc().OnJoinRequest(ip), 0);
  // The host's own dropping of unready nodes before a race bans nobody.
  ASSERT_GE(Verify(4), 0);
  fake->nodes.push_back({4, 1, Record(0, -1, "")});
  gNetComm.RefreshPlayerList(true);
  gNetComm.DropUnreadyNodes();
  EXPECT_TRUE(nc().IsBooted(4));
  EXPECT_EQ(nc().OnJoinRequest(0x0A000004), 0);
  // The list is bounded; the oldest ban goes first.
  for (uint32_t i = 0; i < BanList::kEntries + 1; ++i) gBanList.Add(0x0B000000 + i, "", plat::NowMicros() + i);
  EXPECT_EQ(gBanList.Entries(plat::NowMicros()).size(), BanList::kEntries);
  EXPECT_LT(gBanList.BannedFor(0x0B000000, plat::NowMicros(), nullptr), 0);
  EXPECT_GE(gBanList.BannedFor(0x0B000001, plat::NowMicros(), nullptr), 0);
}

}  // namespace

namespace {

// The opening and closing lines: in the host's chat list, and on a client's screen and
// chat list, only with "Fidelity Unilateral Neutralizer" set.
TEST_F(SessionTest, TrackOpeningAndClosingLines) {
  const std::string track = gServerScenes.Current().trackName.substr(0, 63);
  for (const int32_t setting : {0, 1}) {
    SCOPED_TRACE(setting);
    swtest::ResetAllManagers();
    plat::SetClock(&clock);
    fake = nettest::EnterOnFakeTransport();
    gPlayerFile.fidelityUnilateralNeutralizer.value = setting;
    Host();
    nc().chatList.clear();
    gNetComm.AnnounceTrackOpen(false);
    gNetComm.AnnounceTrackOpen(true);
    const std::vector<std::string> host_lines = {"*** Closing track", "*** Opening " + track};
    EXPECT_EQ(nc().chatList, setting ? host_lines : std::vector<std::string>());
    swtest::ResetAllManagers();
    plat::SetClock(&clock);
    fake = nettest::EnterOnFakeTransport();
    gPlayerFile.fidelityUnilateralNeutralizer.value = setting;
    Client();
    gMessageDisplay.ResetForTest();
    gNetComm.AnnounceTrackOpen(false);
    gNetComm.AnnounceTrackOpen(true);
    const std::vector<std::string> lines = {"*** The server closed " + track, "*** The server opened " + track};
    EXPECT_EQ(nc().chatList, setting ? lines : std::vector<std::string>());
    int32_t shown = 0;
    for (const MessageDisplay::Line& l : gMessageDisplay.Lines()) shown += l.text == lines[0] || l.text == lines[1];
    EXPECT_EQ(shown, setting ? 2 : 0);
  }
}

}  // namespace
