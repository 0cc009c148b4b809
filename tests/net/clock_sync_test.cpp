// The client's clock on the host's (clock answers, the slew) and the host's check of
// each client's clock (subtype 51), through a fake transport.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "common/byte_order.h"
#include "engine/vidman.h"
#include "net/NetComm.h"
#include "net/net_comm_impl.h"
#include "net/session_subtypes.h"
#include "platform/clock.h"
#include "presentation/message_display.h"
#include "race/dynman.h"
#include "frontend/options.h"
#include "shell/game.h"
#include "shell/plrfile.h"
#include "tests/net/fake_host.h"
#include "tests/net/fake_transport.h"
#include "tests/net/wire_forms.h"
#include "tests/support/reset_managers.h"

namespace {

using nettest::Record;

class ClockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    swtest::ResetAllManagers();
    plat::SetClock(&clock);
    fake = nettest::EnterOnFakeTransport();
  }
  void TearDown() override {
    swtest::ResetAllManagers();
    plat::SetClock(nullptr);
  }
  NetCommImpl& nc() { return gNetComm.Impl(); }
  // A client (node 7) joined to a host (node 1) that drives the car of place 0.
  void Client() {
    ASSERT_TRUE(gNetComm.Join("127.0.0.1:3397", ""));
    fake->state = TransportLink::kJoined;
    fake->ownId = 7;
    fake->nodes = {{1, 2, Record(PlayerSlotInfo::kReady | PlayerSlotInfo::kServerNode, 0)}, {7, 1, {}}};
    ASSERT_EQ(gNetComm.GetNetworkMode(), 3);
    gNetComm.RefreshPlayerList(true);
    nc().placeToNode[0] = 1;
    gDynMan.slots[0].dynamics.controlMode = 2;
    nc().pingCountdown_s = 100.0f;  // no requests unless a case asks
  }
  void Reply(double value, std::vector<uint8_t> data) {
    fake->ScriptClockReply(value, std::move(data));
    gVidMan.frameTime = 0.0;
    gNetComm.SendUpdates();
  }
  bool HasLine(const std::string& text) const {
    for (const MessageDisplay::Line& l : gMessageDisplay.Lines())
      if (l.text == text) return true;
    return false;
  }
  // 16 samples of a place at the given delay.
  void Samples(int32_t place, double delay_s) {
    PeerTiming& t = nc().peerTiming;
    for (int i = 0; i < 16; ++i) {
      t.Tick(0.51f);
      EventMessage m;
      m.header = static_cast<uint32_t>(place) | 2u << 28;
      m.SetTime(static_cast<float>(100.0 - delay_s));
      t.OnReceive(m, 100.0);
    }
  }

  plat::ManualClock clock{1'000'000};
  FakeTransport* fake = nullptr;
};

TEST_F(ClockTest, AnswersSetOrSlewTheClock) {
  Client();
  struct Case {
    double answer;
    double clock;
    double pending;
    const char* line;
  } kCases[] = {
      {12.0, 12.0, 0.0, "Synchronizing game"},            // 2 s behind: set
      {8.5, 8.5, 0.0, "Synchronizing game"},              // 1.5 s ahead
      {10.8, 10.3, 0.5, "Synchronizing game (300 ms)"},   // 0.8 s behind: 0.5 behind now
      {9.2, 9.7, -0.5, "Synchronizing game (-300 ms)"},   // 0.8 s ahead
      {11.0, 10.5, 0.5, "Synchronizing game (500 ms)"},   // exactly 1 s: the middle case
      {10.2, 10.0, 0.2, nullptr},                          // within 0.5 s: slewed in
      {9.5, 10.0, -0.5, nullptr},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.answer);
    gVidMan.SetGameTime(10.0, false);
    gMessageDisplay.ResetForTest();
    nc().pendingCorrection_s = 0.0;
    Reply(c.answer, {static_cast<uint8_t>(gGame.sessionType)});
    EXPECT_NEAR(gVidMan.GetGameTime(), c.clock, 1e-9);
    EXPECT_NEAR(nc().pendingCorrection_s, c.pending, 1e-9);
    if (c.line) EXPECT_TRUE(HasLine(c.line));
    else EXPECT_TRUE(gMessageDisplay.Lines().empty());
  }
  // The jump sets the physics ticks from the host's time.
  gDynMan.ResetForTest();
  gVidMan.SetGameTime(10.0, false);
  Reply(40.0, {});
  DynMan reference;
  reference.SyncPhysicsTicks(40.0);
  EXPECT_EQ(gDynMan.PhysicsTick(), reference.PhysicsTick());
  EXPECT_NE(gDynMan.PhysicsTick(), 0);
}

TEST_F(ClockTest, TheLastHalfSecondSlewsInAtOnePercent) {
  Client();
  gVidMan.SetGameTime(10.0, false);
  Reply(10.8, {});
  ASSERT_DOUBLE_EQ(nc().pendingCorrection_s, 0.5);
  // Each frame step gains 1 %, until what is left fits in one.
  double total = 0.0, steps = 0.0;
  int frames = 0;
  while (nc().pendingCorrection_s != 0.0 && frames < 100000) {
    const double s = gNetComm.SlewClock(0.02);
    EXPECT_LE(s, 0.0202 + 1e-12);
    total += s;
    steps += 0.02;
    ++frames;
  }
  EXPECT_NEAR(frames, 2500, 1);  // 0.5 / (1 % of 0.02), within a rounding of the remainder
  EXPECT_NEAR(total - steps, 0.5, 1e-9);
  EXPECT_EQ(gNetComm.SlewClock(0.02), 0.02);
  // Ahead: the steps shrink.
  nc().pendingCorrection_s = -0.0003;
  EXPECT_DOUBLE_EQ(gNetComm.SlewClock(0.02), 0.0198);
  EXPECT_DOUBLE_EQ(gNetComm.SlewClock(0.02), 0.02 - 0.0001);
  EXPECT_EQ(nc().pendingCorrection_s, 0.0);
}

// A reply whose value is no time would become the clock (infinite) or the pending
// correction that is slewed into it (NaN fails both tests before): it is ignored.
// Without data the session byte is not read.
TEST_F(ClockTest, NonFiniteAnswersAndMissingData) {
  Client();
  gGame.sessionType = 4;
  for (double bad : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                     -std::numeric_limits<double>::infinity()}) {
    SCOPED_TRACE(bad);
    gVidMan.SetGameTime(10.0, false);
    Reply(bad, {2});
    EXPECT_EQ(gVidMan.GetGameTime(), 10.0);
    EXPECT_EQ(nc().pendingCorrection_s, 0.0);
    EXPECT_EQ(gNetComm.SlewClock(0.01), 0.01);
    EXPECT_EQ(gGame.sessionType, 4);
  }
  EXPECT_EQ(nc().droppedClockReplies, 3);
  Reply(10.1, {});
  EXPECT_EQ(gGame.sessionType, 4);
  EXPECT_NEAR(nc().pendingCorrection_s, 0.1, 1e-9);
}

TEST_F(ClockTest, AnotherSessionInTheAnswer) {
  Client();
  struct Case {
    uint8_t type;
    int32_t session;
    bool popup;
    float countdown;
  } kCases[] = {{5, 5, true, 2.0f}, {4, 4, false, 100.0f}, {9, 4, false, 100.0f}, {200, 4, false, 100.0f},
                {0, 0, true, 2.0f}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(int(c.type));
    gGame.sessionType = 4;
    gOptions.requestRestartPopup = false;
    nc().pingCountdown_s = 100.0f;
    gVidMan.SetGameTime(10.0, false);
    Reply(10.0, {c.type});
    EXPECT_EQ(gGame.sessionType, c.session);
    EXPECT_EQ(gOptions.requestRestartPopup, c.popup);
    EXPECT_EQ(nc().sessionChangeInProgress, c.popup);
    EXPECT_FLOAT_EQ(nc().pingCountdown_s, c.countdown);
  }
}

TEST_F(ClockTest, RequestsEveryPingPeriodButNotBeforeANextTrack) {
  Client();
  nc().pingCountdown_s = 0.05f;
  for (bool pending : {false, true}) {
    SCOPED_TRACE(pending);
    nc().nextTrackPending = pending;
    nc().pingCountdown_s = 0.05f;
    fake->clockRequests = 0;
    gVidMan.frameTime = 0.1;
    gNetComm.SendUpdates();
    EXPECT_EQ(fake->clockRequests, pending ? 0 : 1);
    EXPECT_FLOAT_EQ(nc().pingCountdown_s, 10.0f);
    gNetComm.SendUpdates();
    EXPECT_EQ(fake->clockRequests, pending ? 0 : 1);
  }
}

// The host tells each ready client every 5 s how late it sees it.
TEST_F(ClockTest, HostSendsEachClientItsLatency) {
  nc().dedicatedFlag = true;
  SessionSettings record;
  record.PackFromSettings();
  ASSERT_TRUE(gNetComm.HostSession(record, ""));
  gGame.sessionType = 1;
  gNetComm.Init();
  gNetComm.Update();
  // Node 2 at place 1 (ready), node 3 at place 2 (not ready), node 4 at place 3 (ready, few samples).
  fake->nodes.push_back({2, 1, Record(PlayerSlotInfo::kReady, 1)});
  fake->nodes.push_back({3, 1, Record(0, 2)});
  fake->nodes.push_back({4, 1, Record(PlayerSlotInfo::kReady, 3)});
  gNetComm.RefreshPlayerList(true);
  for (int32_t p = 1; p <= 3; ++p) {
    nc().nodeToPlace[p] = p + 1;
    gDynMan.slots[p].dynamics.controlMode = 2;
  }
  nc().sessionChangeInProgress = true;  // the records name no car: keep the test's cars loaded
  struct Case {
    double delay;
    int16_t units;
  // Samples are whole milliseconds (x 999.99994 + 0.5, cut toward zero): -0.1 s is -99 ms.
  } kCases[] = {{0.1, 400}, {0.0503, 200}, {6.0, 20000}, {-6.0, -20000}, {-0.1, -396}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.delay);
    nc().peerTiming.Reset(true);
    Samples(1, c.delay);
    Samples(2, c.delay);
    nc().peerTiming.sampleCount[3] = 15;
    fake->sent.clear();
    gVidMan.frameTime = 2.5;
    gNetComm.Update();
    EXPECT_TRUE(fake->sent.empty());
    gNetComm.Update();  // 5 s
    ASSERT_EQ(fake->sent.size(), 1u);
    const SentMessage& s = fake->sent[0];
    EXPECT_EQ(s.node_id, 2);
    ASSERT_EQ(s.bytes.size(), 10u);
    // Slot 63, length 2, subtype 51, session 1, delivery 0, category 4 (Python's struct.pack('<I', ...)).
    EXPECT_EQ(std::vector<uint8_t>(s.bytes.begin(), s.bytes.begin() + 4), (std::vector<uint8_t>{0xBF, 0x00, 0x73, 0x40}));
    EXPECT_EQ(static_cast<int16_t>(ReadU16(s.bytes.data() + 8)), c.units);
  }
}

// The client widens its tolerance when the host's figure and its own differ.
TEST_F(ClockTest, ClientToleranceFollowsTheChecks) {
  Client();
  auto check = [&](int16_t units) {
    std::vector<uint8_t> b(10, 0);
    const uint32_t h = 63u | 2u << 6 | 51u << 16 | static_cast<uint32_t>(gGame.sessionType) << 22 | 4u << 28;
    WriteU32(b.data(), h);
    WriteF32(b.data() + 4, 100.0f);
    WriteU16(b.data() + 8, static_cast<uint16_t>(units));
    fake->incoming.emplace_back(b, 1, false);
    gNetComm.ProcessIncoming();
  };
  // Fewer than 16 samples of the host's place: nothing.
  check(4000);
  EXPECT_FLOAT_EQ(nc().clockTolerance_s, 0.01f);
  Samples(0, 0.1);
  struct Step {
    int16_t units;
    float tolerance;
    float countdown;
  } kSteps[] = {
      {400, 0.01f, 100.0f},      // agrees: never below 0.01
      {800, 0.035f, 1.0f},       // 0.2 s: off by more than the tolerance
      {400, 0.03325f, 100.0f},   // falls by 5 %
      {-1, 0.05825f, 1.0f},      // negative
  };
  for (const Step& s : kSteps) {
    SCOPED_TRACE(s.units);
    nc().pingCountdown_s = 100.0f;
    check(s.units);
    EXPECT_NEAR(nc().clockTolerance_s, s.tolerance, 1e-6);
    EXPECT_FLOAT_EQ(nc().pingCountdown_s, s.countdown);
  }
  // The step is at most 0.01 s.
  nc().clockTolerance_s = 1.0f;
  check(400);
  EXPECT_NEAR(nc().clockTolerance_s, 0.99f, 1e-6);
}

}  // namespace
