/*
 * Sends race event messages through the dispatcher and checks what they change in the cars, race
 * control, the weather and the message display. A test sets global state such as control flags,
 * race phase and replay mode, builds a message and dispatches it; the route table's gates are
 * asked first, then an owner's gate, then the handler runs. Outcomes are read from the same
 * globals, from the fixture's record of calls and from counters for dispatched, gated, dropped and
 * malformed messages. Because that state is shared, it has to be in place before Dispatch, and
 * table loops compare counters with values taken just beforehand.
 */
#include "race/event_dispatch.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "ai/race_control_routes.h"
#include "ai/steward.h"
#include "ai/weather.h"
#include "engine/vidman.h"
#include "frontend/options.h"
#include "net/NetComm.h"
#include "presentation/Replay.h"
#include "presentation/message_display.h"
#include "race/event_queue.h"
#include "race/state_interpolator.h"
#include "tests/race/race_fixture.h"

namespace {

using racetest::RaceTest;

// The two values differ in bit 0 alone: 3 has it set and makes DispatchContext::authority true, 2
// has it clear and makes it false.
constexpr int kHost = 3;    // control flags of the authority (host or offline)
constexpr int kClient = 2;  // a network client

int gHandled = 0;
// Holds the value from the last handled message and is not cleared by SetUp, so read it only after
// gHandled has risen.
bool gLastAuthority = false;
// Registered in place of a route's own handler, so a test can tell whether the gates let a message
// through without needing that handler's effects.
void CountingHandler(const EventMessage&, const DispatchContext& c) {
  ++gHandled;
  gLastAuthority = c.authority;
}

// Gives each test four cars and no replay. Tests rely on these cars starting out computer-driven
// and set controlMode themselves where they need a remote, replayed or player's car.
class DispatchTest : public RaceTest {
 protected:
  void SetUp() override {
    RaceTest::SetUp();
    gHandled = 0;
    MakeField(4);
    gReplayManager.mode = 0;
  }
  void TearDown() override {
    // The backfire test ends with the mode at 2, and the manager is global, so the mode is put
    // back here.
    gReplayManager.mode = 0;
    RaceTest::TearDown();
  }
};

TEST_F(DispatchTest, UnusedCategoriesAndSubtypesAreIgnored) {
  for (int category : {0, 5, 7, 15}) {
    SCOPED_TRACE(category);
    EventMessage m = Make(category, 0, 0, 1);
    m.Dispatch();
  }
  Make(2, 1, 0, 1).Dispatch();  // no route
  Make(4, 6, 0, 1).Dispatch();  // chat: not handled here
  EXPECT_EQ(gEventDispatcher.Dispatched(), 0u);
  // Register refuses what the route table does not hold: an unused category, an unused subtype,
  // and 16, which is one more than the header's four category bits can carry.
  EXPECT_FALSE(gEventDispatcher.Register(5, 0, CountingHandler));
  EXPECT_FALSE(gEventDispatcher.Register(2, 1, CountingHandler));
  EXPECT_FALSE(gEventDispatcher.Register(16, 0, CountingHandler));
  EXPECT_TRUE(gEventDispatcher.Register(6, 1, CountingHandler));
}

TEST_F(DispatchTest, VehicleStateOnlyForRemoteCars) {
  EventMessage m = Make(1, 0, 52, 2, EventMessage::FloatBits(1.0f));
  // The status sits in the top four bits and the on-track flag in bit 24, so the word is
  // 0x51000000 and the status reads back as 5.
  const uint32_t word = 5u << 28 | 1u << 24;  // status 5, on track
  std::memcpy(m.payload + 4, &word, 4);
  m.Dispatch();  // car 2 is computer-driven: nothing changes
  EXPECT_EQ(gNetComm.GetRemoteVehicleState(2), nullptr);
  EXPECT_EQ(gDynMan.slots[2].remoteStatus, 0);

  gDynMan.slots[2].dynamics.controlMode = 2;
  m.Dispatch();
  ASSERT_NE(gNetComm.GetRemoteVehicleState(2), nullptr);
  EXPECT_EQ(gNetComm.GetRemoteVehicleState(2)->lastTime, 1.0f);
  EXPECT_EQ(gDynMan.slots[2].remoteStatus, 5);

  // The compact state has velocity bits where the full snapshot has the status.
  EventMessage compact = Make(1, 7, 14, 2, EventMessage::FloatBits(2.0f));
  // Taken for a full snapshot's word, this would give status 15. A status still at 5 shows that
  // the compact form leaves it alone while the time moves on to 2.0.
  const uint32_t velocity_bits = 0xFFFFFFFFu;
  std::memcpy(compact.payload + 4, &velocity_bits, 4);
  compact.Dispatch();
  EXPECT_EQ(gNetComm.GetRemoteVehicleState(2)->lastTime, 2.0f);
  EXPECT_EQ(gDynMan.slots[2].remoteStatus, 5);
}

TEST_F(DispatchTest, VisualStateFullAndShortForms) {
  VehicleDynamics& d = gDynMan.slots[1].dynamics;
  d.controlMode = 2;
  EventMessage full = Make(2, 2, 18, 1);
  // Each byte gets its own value, 0x10 to 0x21, so bytes kept from this message can be recognised
  // later: byte 7 is 0x17 and byte 12 is 0x1C.
  for (int i = 0; i < 18; ++i) full.payload[i] = static_cast<uint8_t>(0x10 + i);
  full.Dispatch();
  for (int i = 0; i < 18; ++i) ASSERT_EQ(d.receivedVisualState[i], 0x10 + i) << i;

  // The short form: bytes 0-5 new, 6 and 8-11 zero, 7 and 12-17 as last received,
  // whatever stale bytes the record holds there.
  EventMessage shorter = Make(2, 2, 6, 1);
  // The whole payload is filled first, so a handler that read past the six-byte length would bring
  // 0xAA into the result.
  for (int i = 0; i < 196; ++i) shorter.payload[i] = 0xAA;
  for (int i = 0; i < 6; ++i) shorter.payload[i] = static_cast<uint8_t>(0x40 + i);
  shorter.Dispatch();
  const uint8_t expected[18] = {0x40, 0x41, 0x42, 0x43, 0x44, 0x45, 0, 0x17, 0, 0, 0, 0,
                                0x1C, 0x1D, 0x1E, 0x1F, 0x20, 0x21};
  EXPECT_EQ(0, std::memcmp(d.receivedVisualState, expected, 18));

  // Local and computer-driven cars keep their own state; the extra car is not addressed.
  d.controlMode = 1;
  full.Dispatch();
  EXPECT_EQ(d.receivedVisualState[0], 0x40);
  // Slot 48 is made remote as well, so its control mode cannot be what stops the message; the slot
  // number has to be.
  gDynMan.slots[48].dynamics.controlMode = 2;
  EventMessage extra = Make(2, 2, 18, 48);
  extra.payload[0] = 0x99;
  extra.Dispatch();
  EXPECT_EQ(gDynMan.slots[48].dynamics.receivedVisualState[0], 0);
}

// A backfire starts the car's animation at the race clock, or in playback at the
// message's recorded time.
TEST_F(DispatchTest, BackfireStartsAtTheRaceClockOrTheRecordedTime) {
  const struct {
    int32_t replayMode;
    float start;
  } cases[] = {{0, 40.0f}, {2, 7.5f}};
  // The race clock and the message time are set apart, 40.0 and 7.5, so the start value shows
  // which of the two was taken.
  gVidMan.raceClock = 40.0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.replayMode);
    gReplayManager.mode = c.replayMode;
    VehicleGraphics& g = gDynMan.slots[2].dynamics.graphics;
    g.backfireStart_s = -1.0f;
    Make(2, 0, 0, 2, EventMessage::FloatBits(7.5f)).Dispatch();
    EXPECT_FLOAT_EQ(g.backfireStart_s, c.start);
  }
}

// The payload holds one byte per active car, in the order of activeList, scaled by 255: 51 / 255 =
// 0.2. When the length differs from the number of cars, bytes and cars cannot be matched up, so
// none of them is used.
TEST_F(DispatchTest, ThrottleDragOnlyWhenTheLengthMatchesTheField) {
  EventMessage m = Make(4, 9, 3, 63);
  m.payload[0] = 255;
  m.payload[1] = 51;
  m.Dispatch();  // 3 bytes for 4 cars: nothing changes
  EXPECT_EQ(gDynMan.activeList[0]->dynamics.throttleDrag, 0.0f);
  m = Make(4, 9, 4, 63);
  m.payload[0] = 255;
  m.payload[1] = 51;
  m.Dispatch();
  EXPECT_EQ(gDynMan.activeList[0]->dynamics.throttleDrag, 1.0f);
  EXPECT_FLOAT_EQ(gDynMan.activeList[1]->dynamics.throttleDrag, 0.2f);
}

// Builds the layout shared by the running order (4/7) and the starting order (4/42): three floats
// in bytes 0-11, a flag in byte 12, then one slot id per byte from 13 on. Three cars thus give a
// length of 16. Fifty ids give 63, which still encodes, so a list too long for the order table can
// be built here too.
EventMessage OrderMessage(int subtype, const std::vector<uint8_t>& ids, uint8_t flag = 0, float lead = 0.0f) {
  EventMessage m;
  EXPECT_TRUE(m.EncodeHeader(4, subtype, 13 + static_cast<int>(ids.size()), 63, 0, 0));
  const float times[3] = {lead, lead + 1, lead + 2};
  std::memcpy(m.payload, times, 12);
  m.payload[12] = flag;
  for (size_t i = 0; i < ids.size(); ++i) m.payload[13 + i] = ids[i];
  return m;
}

TEST_F(DispatchTest, RunningOrderSetsPositionsLinksAndTheOrderTable) {
  OrderMessage(7, {2, 0, 3}, 1, 90.0f).Dispatch();
  const auto& s = gDynMan.slots;
  // A car's position is its place in the list plus one, so car 2, named first, gets 1.
  EXPECT_EQ(s[2].scoring.position, 1);
  EXPECT_EQ(s[0].scoring.position, 2);
  EXPECT_EQ(s[3].scoring.position, 3);
  EXPECT_EQ(s[0].scoring.orderField, 2);
  // Neighbours are linked by slot id, with -1 at either end: car 0 follows car 2, and car 3 closes
  // the list.
  EXPECT_EQ(s[2].scoring.carBefore, -1);
  EXPECT_EQ(s[2].scoring.carAfter, 0);
  EXPECT_EQ(s[0].scoring.carBefore, 2);
  EXPECT_EQ(s[3].scoring.carAfter, -1);
  // The times 90, 91 and 92 go to the leading car; car 0 in second place keeps its unset value.
  EXPECT_EQ(s[2].scoring.leaderTimes[2], 92.0f);
  EXPECT_EQ(s[0].scoring.leaderTimes[0], -1.0f);  // unset
  EXPECT_EQ(gSteward.runningOrder[0], 2);
  EXPECT_EQ(gSteward.runningOrder[2], 3);
  EXPECT_EQ(Count("Commentary::Update"), 1);
}

// Lists that could reach past the slots or race control's order table change nothing.
TEST_F(DispatchTest, MalformedOrderListsAreDropped) {
  const struct {
    const char* name;
    EventMessage m;
  } cases[] = {
      {"slot id above 48", OrderMessage(7, {1, 200})},
      {"slot id 49", OrderMessage(7, {49})},
      {"longer than the table", OrderMessage(7, std::vector<uint8_t>(50, 1))},
      {"shorter than its header", Make(4, 7, 5, 63)},
      {"starting order naming slot 99", OrderMessage(42, {1, 99})},
  };
  // The authority does not apply a starting order, so with the host's flags the last case would
  // leave the cars unchanged for a different reason.
  gGame.controlFlags = kClient;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const uint64_t before = race_handlers::MalformedCount();
    c.m.Dispatch();
    EXPECT_EQ(race_handlers::MalformedCount(), before + 1);
    // Some lists name car 1 ahead of the bad id. That it stays at -1 shows that a list is checked
    // to its end before anything is written.
    EXPECT_EQ(gDynMan.slots[1].scoring.position, -1);
    EXPECT_EQ(gDynMan.slots[1].scoring.startingOrder, -1);
    EXPECT_EQ(gSteward.runningOrder[0], 0);
  }
  // A full-length list of the whole field is fine.
  std::vector<uint8_t> all(49);
  // Counts down so that position and slot id differ: car 48 gets position 1, and car 0 ends up in
  // table entry 48.
  for (int i = 0; i < 49; ++i) all[i] = static_cast<uint8_t>(48 - i);
  OrderMessage(7, all).Dispatch();
  EXPECT_EQ(gDynMan.slots[48].scoring.position, 1);
  EXPECT_EQ(gSteward.runningOrder[48], 0);
}

// 4/42 reads its ids only within its own payload: length = 13 + count.
TEST_F(DispatchTest, StartingOrderReadsIdsWithinItsLength) {
  gGame.controlFlags = kClient;
  EventMessage m = OrderMessage(42, {3, 1});
  // Two ids give a length of 15, so index 15 is the first byte outside the list. Read as an id, it
  // would give car 0 a starting place of 3.
  m.payload[15] = 0;  // a stale byte past the list must not be read as a third car
  m.Dispatch();
  EXPECT_EQ(gDynMan.slots[3].scoring.startingOrder, 1);
  EXPECT_EQ(gDynMan.slots[1].scoring.startingOrder, 2);
  EXPECT_EQ(gDynMan.slots[0].scoring.startingOrder, -1);
  // The authority keeps its own starting order.
  gGame.controlFlags = kHost;
  OrderMessage(42, {0}).Dispatch();
  EXPECT_EQ(gDynMan.slots[0].scoring.startingOrder, -1);
}

// Each row sends one message under a given role, session, phase and replay mode and counts one
// call. Flags pass on a client in phases 5, 6 and 7 but not in 4 or 8. Line-up changes 43 to 45
// pass on the host, and closing a grid gap there also depends on the session: 6 passes, 7 does
// not.
TEST_F(DispatchTest, AuthorityGates) {
  const struct {
    const char* name;
    int subtype, length, slot, flags, session, replay;
    const char* call;
    int expected;
    // Rows that leave this out get 6 from the default member initializer; it has to stay the last
    // member for that to work.
    int phase = 6;  // race phase
  } cases[] = {
      {"flag on a client in the race", 22, 2, 63, kClient, 7, 0, "Steward::SetFlag", 1},
      {"flag on the host", 22, 2, 63, kHost, 7, 0, "Steward::SetFlag", 0},
      {"flag on a client in the countdown", 22, 2, 63, kClient, 7, 0, "Steward::SetFlag", 0, 4},
      {"flag on a client under green", 22, 2, 63, kClient, 7, 0, "Steward::SetFlag", 1, 5},
      {"flag on a client under a red flag", 22, 2, 63, kClient, 7, 0, "Steward::SetFlag", 1, 7},
      {"flag on a client after the finish", 22, 2, 63, kClient, 7, 0, "Steward::SetFlag", 0, 8},
      {"flag goes by the race phase, not the session", 22, 2, 63, kClient, 2, 0, "Steward::SetFlag", 1, 5},
      {"line-up on a client", 37, 0, 63, kClient, 7, 0, "Steward::ApplyLineUpMessage", 1},
      {"line-up on the host", 37, 0, 63, kHost, 7, 0, "Steward::ApplyLineUpMessage", 0},
      {"remove from line on the host", 44, 0, 5, kHost, 7, 0, "Steward::RemoveFromLineUp", 1},
      {"remove from line on a client", 44, 0, 5, kClient, 7, 0, "Steward::RemoveFromLineUp", 0},
      {"remove from line, no car", 44, 0, 63, kHost, 7, 0, "Steward::RemoveFromLineUp", 0},
      {"end of line on the host", 45, 0, 5, kHost, 7, 0, "Steward::MoveToEndOfLine", 1},
      {"grid gap on the host in warm-up", 41, 0, 5, kHost, 6, 0, "Steward::CloseGridGap", 1},
      {"grid gap on the host in the race", 41, 0, 5, kHost, 7, 0, "Steward::CloseGridGap", 0},
      {"grid gap on a client", 41, 0, 5, kClient, 6, 0, "Steward::CloseGridGap", 0},
      {"add to line-up on the host", 43, 4, 5, kHost, 7, 0, "Steward::AddToLineUp", 1},
      {"add to line-up on a client", 43, 4, 5, kClient, 7, 0, "Steward::AddToLineUp", 0},
      {"session start", 20, 8, 63, kClient, 7, 0, "Steward::ApplySessionStart", 1},
      {"session start in playback", 20, 8, 63, kClient, 7, 2, "Steward::ApplySessionStart", 0},
      {"manual control on a client", 39, 1, 63, kClient, 7, 0, "Commentary::ShowManualControlMessage", 1},
      {"manual control on the host", 39, 1, 63, kHost, 7, 0, "Commentary::ShowManualControlMessage", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Without this, calls recorded for the previous row would still be counted.
    calls.clear();
    gGame.controlFlags = c.flags;
    gGame.sessionType = c.session;
    gReplayManager.mode = c.replay;
    gGame.racePhase = c.phase;
    EventMessage m = Make(4, c.subtype, c.length, c.slot, EventMessage::FloatBits(3.0f));
    m.payload[0] = 1;
    m.Dispatch();
    EXPECT_EQ(Count(c.call), c.expected);
  }
}

TEST_F(DispatchTest, LineUpValueIsStoredEverywhereButRaceControlActsOnlyOnTheAuthority) {
  gGame.controlFlags = kClient;
  EventMessage m = Make(4, 43, 4, 5);
  // Four different bytes, so a wrong byte order or a shortened read would not compare equal.
  const uint32_t value = 0x01020304u;
  std::memcpy(m.payload, &value, 4);
  m.Dispatch();
  EXPECT_EQ(static_cast<uint32_t>(gDynMan.slots[5].scoring.lineUpValue), value);
  EXPECT_EQ(Count("Steward::AddToLineUp"), 0);
}

TEST_F(DispatchTest, GreenFlagActsOnlyOnAClient) {
  gGame.phase = Game::kRun;
  gGame.controlFlags = kHost;
  // Posted so that the later line count proves something: after the green on the client one line
  // is left, and it reads "Green Flag", so this one must be gone.
  gMessageDisplay.PostMessageLine("Withholding Green Flag Until Track Order Has Settled", 3, 0, false);
  Make(4, 38, 0, 63, EventMessage::FloatBits(61.5f)).Dispatch();
  EXPECT_EQ(gGame.racePhase, 0);
  EXPECT_EQ(gSteward.greenTime, 0.0f);

  gGame.controlFlags = kClient;
  // Car 2 begins as the player's car under computer control with two reasons set (2 | 4 = 6), so
  // the green has both a mode and reasons to clear.
  gDynMan.slots[2].dynamics.controlMode = 1;
  gDynMan.SetPlayerVehicle(2);
  gDynMan.slots[2].dynamics.autoDriveReasons = 2 | 4;
  Make(4, 38, 0, 63, EventMessage::FloatBits(61.5f)).Dispatch();
  EXPECT_EQ(gGame.racePhase, 5);
  EXPECT_EQ(gSteward.greenTime, 61.5f);
  // The green hands the computer-driven car back to the player, whatever its reasons.
  EXPECT_EQ(gDynMan.slots[2].dynamics.autoDriveReasons, 0u);
  EXPECT_EQ(gDynMan.slots[2].dynamics.controlMode, 0);
  EXPECT_EQ(Count("HDVehicle::MatchVelocity"), 1);
  EXPECT_EQ(Count("ScoringRecord::StartAtGreen", 2), 1);
  EXPECT_EQ(Count("Commentary::OnFlag"), 1);
  ASSERT_EQ(gMessageDisplay.Lines().size(), 1u);
  EXPECT_EQ(gMessageDisplay.Lines()[0].text, "Green Flag");
  EXPECT_EQ(gMessageDisplay.Lines()[0].level, 3);
  EXPECT_EQ(gMessageDisplay.Lines()[0].colour, 0xFFFFFFFFu);  // level 3 resolves to white

  // A car the player already drives keeps its reasons.
  gDynMan.slots[2].dynamics.autoDriveReasons = 4;
  Make(4, 38, 0, 63, EventMessage::FloatBits(62.0f)).Dispatch();
  EXPECT_EQ(gDynMan.slots[2].dynamics.autoDriveReasons, 4u);
  EXPECT_EQ(gDynMan.slots[2].dynamics.controlMode, 0);
}

// gHandled runs on through the whole test. Each block mixes messages that should be refused with
// others that should pass, and the total grows only by those that pass, ending at 5.
TEST_F(DispatchTest, RegisteredHandlersGetTheAuthorityBitAndTheirGates) {
  ASSERT_TRUE(gEventDispatcher.Register(2, 0, CountingHandler));  // backfire: racers only
  gGame.controlFlags = kClient;
  // 47 is the highest racer slot, so the gate is tried on both sides of its edge: 47 passes, while
  // 48 is gated further down.
  Make(2, 0, 0, 47).Dispatch();
  EXPECT_EQ(gHandled, 1);
  EXPECT_FALSE(gLastAuthority);
  gGame.controlFlags = kHost;
  Make(2, 0, 0, 3).Dispatch();
  EXPECT_TRUE(gLastAuthority);
  Make(2, 0, 0, 48).Dispatch();  // the extra car is no racer
  Make(2, 0, 0, 63).Dispatch();
  EXPECT_EQ(gHandled, 2);
  EXPECT_EQ(gEventDispatcher.Gated(), 2u);

  // Timing-line crossings act only for remote or replayed cars.
  ASSERT_TRUE(gEventDispatcher.Register(4, 8, CountingHandler));
  Make(4, 8, 8, 1).Dispatch();
  // Car 1 was refused in the state MakeField left it in; mode 3 is what opens the route to the
  // same message.
  gDynMan.slots[1].dynamics.controlMode = 3;
  Make(4, 8, 8, 1).Dispatch();
  EXPECT_EQ(gHandled, 3);

  // Sparks only for a car on track; the weather sound not while the front end runs.
  ASSERT_TRUE(gEventDispatcher.Register(2, 13, CountingHandler));
  ASSERT_TRUE(gEventDispatcher.Register(3, 6, CountingHandler));
  gDynMan.slots[2].SetOnTrack(false);
  Make(2, 13, 28, 2).Dispatch();
  Make(2, 13, 28, 3).Dispatch();
  EXPECT_EQ(gHandled, 4);
  gOptions.frontEndActive = true;
  Make(3, 6, 1, 63).Dispatch();
  gOptions.frontEndActive = false;
  Make(3, 6, 1, 63).Dispatch();
  EXPECT_EQ(gHandled, 5);
}

// An owner's gate narrows its route: the table's gates still hold, and the gate
// sees the origin word, so "own posts only on the authority" needs no table edit.
bool OwnPostOnAuthority(const EventMessage&, const DispatchContext& c) {
  return c.authority && c.origin == event::kLocalOrigin;
}
// Shows that an owner's gate can narrow a route but not widen it: even with this one registered,
// the table still refuses 2/0 for slot 48.
bool AlwaysOpen(const EventMessage&, const DispatchContext&) { return true; }

TEST_F(DispatchTest, OwnersGateIsAskedAfterTheTableAndSeesTheOrigin) {
  const struct {
    const char* what;
    int category, subtype, slot, origin, flags;
    EventDispatcher::Gate gate;
    bool acts;
  } cases[] = {
      {"own post on the authority", 4, 46, 63, -1, kHost, OwnPostOnAuthority, true},
      {"a peer's post on the authority", 4, 46, 63, 2, kHost, OwnPostOnAuthority, false},
      {"own post on a client", 4, 46, 63, -1, kClient, OwnPostOnAuthority, false},
      {"no owner gate: the peer's post acts", 4, 46, 63, 2, kHost, nullptr, true},
      {"table's racers-only gate holds", 2, 0, 48, -1, kHost, AlwaysOpen, false},
      {"open owner gate within the table's", 2, 0, 47, 2, kHost, AlwaysOpen, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    gHandled = 0;
    // Registering a route again replaces both handler and gate, so a row does not inherit the gate
    // of an earlier one on the same route.
    ASSERT_TRUE(gEventDispatcher.Register(c.category, c.subtype, CountingHandler, c.gate));
    gGame.controlFlags = c.flags;
    EventMessage m = Make(c.category, c.subtype, 0, c.slot);
    // An origin of -1 marks a message posted on this machine, and 2 one that came from a peer.
    m.origin = c.origin;
    m.Dispatch();
    EXPECT_EQ(gHandled, c.acts ? 1 : 0);
  }
  // Registering again without a gate drops the earlier one; a null handler ignores the route.
  ASSERT_TRUE(gEventDispatcher.Register(4, 46, CountingHandler, OwnPostOnAuthority));
  ASSERT_TRUE(gEventDispatcher.Register(4, 46, CountingHandler));
  gHandled = 0;
  EventMessage peer = Make(4, 46, 0, 63);
  peer.origin = 2;
  peer.Dispatch();
  EXPECT_EQ(gHandled, 1);
  // Register still returns true because the route exists, but with a null handler there is nothing
  // to call, so the count stays at 1 although the gate is open.
  ASSERT_TRUE(gEventDispatcher.Register(4, 46, nullptr, AlwaysOpen));
  peer.Dispatch();
  EXPECT_EQ(gHandled, 1);
  EXPECT_FALSE(gEventDispatcher.Register(2, 1, CountingHandler, AlwaysOpen));
}

// Race control's routes are its own: the Steward's Init registers them with their
// gates, and a gate that refuses is counted before the handler could run.
TEST_F(DispatchTest, RaceControlRegistersItsRoutesAtInitAndItsGatesRefuseFirst) {
  // Drops the routes race control registered but keeps those of the race field, so the null
  // results below show the state before Init.
  gEventDispatcher.ResetForTest();
  EXPECT_TRUE(gEventDispatcher.RegisteredHandler(4, 21) == nullptr);
  EXPECT_TRUE(gEventDispatcher.RegisteredHandler(4, 22) == nullptr);
  EXPECT_TRUE(gEventDispatcher.RegisteredHandler(1, 0) == race_handlers::VehicleState);  // the race field's own
  ASSERT_EQ(gSteward.Init(), 0);
  EXPECT_TRUE(gEventDispatcher.RegisteredHandler(4, 21) == race_control_routes::RacePhase);
  EXPECT_TRUE(gEventDispatcher.RegisteredHandler(4, 22) == race_control_routes::Flag);

  const struct {
    const char* what;
    int subtype, length, origin, flags, phase;
    const char* call;
    bool acts;
  } cases[] = {
      {"a peer's race phase on the authority", 21, 4, 2, kHost, 6, "Steward::ApplyPhaseMessage", false},
      {"a peer's session start on the authority", 20, 8, 2, kHost, 6, "Steward::ApplySessionStart", false},
      {"a flag on a client before the green", 22, 2, 0, kClient, 4, "Steward::SetFlag", false},
      {"the authority's own race phase", 21, 4, -1, kHost, 6, "Steward::ApplyPhaseMessage", true},
      {"the host's race phase on a client", 21, 4, 0, kClient, 6, "Steward::ApplyPhaseMessage", true},
      {"a flag on a client under caution", 22, 2, 0, kClient, 6, "Steward::SetFlag", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    calls.clear();
    gGame.controlFlags = c.flags;
    gGame.racePhase = c.phase;
    // The counters tell the outcomes apart: a refusal adds one to Gated, a pass adds one to
    // Dispatched, and MalformedCount stands still in both. They keep rising through the loop,
    // hence the fresh starting values per row.
    const uint64_t gated = gEventDispatcher.Gated(), dispatched = gEventDispatcher.Dispatched();
    const uint64_t malformed = race_handlers::MalformedCount();
    EventMessage m = Make(4, c.subtype, c.length, 63);
    m.payload[0] = 6;
    // The origin decides the race phase rows: the authority takes its own (-1) and refuses a
    // peer's (2), while a client takes the one from origin 0.
    m.origin = c.origin;
    m.Dispatch();
    EXPECT_EQ(Count(c.call), c.acts ? 1 : 0);
    EXPECT_EQ(gEventDispatcher.Gated(), gated + (c.acts ? 0 : 1));
    EXPECT_EQ(gEventDispatcher.Dispatched(), dispatched + (c.acts ? 1 : 0));
    EXPECT_EQ(race_handlers::MalformedCount(), malformed);
  }
}

TEST_F(DispatchTest, WeatherMessages) {
  EventMessage m = Make(2, 6, 1, 63);
  // The flash is one byte scaled by 255, so 51 gives 0.2.
  m.payload[0] = 51;
  m.Dispatch();
  EXPECT_FLOAT_EQ(gWeatherMan.lightningFlash, 0.2f);
  Make(2, 6, 0, 63).Dispatch();  // no byte: unchanged
  EXPECT_FLOAT_EQ(gWeatherMan.lightningFlash, 0.2f);
  Make(2, 4, 12, 63).Dispatch();
  const char kMaps[] = "CLOUDS01.TGA\0CLOUDR2";
  // sizeof counts the literal's implicit terminator, so the payload is 12 + 1 + 7 + 1 = 21 bytes
  // and both names end in a zero byte.
  EventMessage maps = Make(2, 5, sizeof kMaps, 63);
  std::memcpy(maps.payload, kMaps, sizeof kMaps);
  maps.Dispatch();
  EXPECT_EQ(Names(), (std::vector<std::string>{"WeatherMan::ApplyStateMessage", "WeatherMan::ApplyCloudMessage"}));

  // Cloud names that are not two plain terminated names are dropped and counted.
  const struct {
    const char* name;
    // The rows give explicit byte counts because the text contains zero bytes, at which
    // construction from a plain literal would stop. The unterminated row has 7 + 1 + 7 = 15 bytes
    // and so really lacks its last zero.
    std::string bytes;
  } kBad[] = {
      {"no names", std::string(20, '\0')},
      {"one name", std::string("CLOUDS1\0", 8)},
      {"unterminated", std::string("CLOUDS1\0CLOUDR2", 15)},
      {"trailing bytes", std::string("CLOUDS1\0CLOUDR2\0x", 17)},
      {"empty second", std::string("CLOUDS1\0\0", 9)},
      {"64 characters", std::string(64, 'C') + std::string("\0R\0", 3)},
      {"backslash", std::string("A\\X\0R\0", 6)},
      {"slash", std::string("A/B\0R\0", 6)},
      {"colon", std::string("C:X\0R\0", 6)},
      {"dots", std::string("A..B\0R\0", 7)},
      {"control", std::string("A\tB\0R\0", 6)},
  };
  for (const auto& c : kBad) {
    SCOPED_TRACE(c.name);
    calls.clear();
    const uint64_t before = race_handlers::MalformedCount();
    EventMessage bad = Make(2, 5, static_cast<int>(c.bytes.size()), 63);
    std::memcpy(bad.payload, c.bytes.data(), c.bytes.size());
    bad.Dispatch();
    EXPECT_EQ(race_handlers::MalformedCount(), before + 1);
    // The malformed count alone would not show that the message also stayed away from the weather
    // code.
    EXPECT_TRUE(Names().empty());
  }
  // 63 characters is the longest name.
  const std::string longest = std::string(63, 'C') + std::string("\0R\0", 3);
  EventMessage ok = Make(2, 5, static_cast<int>(longest.size()), 63);
  std::memcpy(ok.payload, longest.data(), longest.size());
  const uint64_t before = race_handlers::MalformedCount();
  ok.Dispatch();
  EXPECT_EQ(race_handlers::MalformedCount(), before);
}

TEST_F(DispatchTest, EntryCheckRefusesImpossibleRecords) {
  const struct {
    const char* name;
    uint32_t header;
    EventDispatcher::Drop reason;
  } cases[] = {
      {"length 197", 0x40000000u | 197u << 6, EventDispatcher::Drop::kBadLength},
      {"slot 49", 0x40000000u | 49u, EventDispatcher::Drop::kBadSlot},
      {"category 5", 0x50000000u, EventDispatcher::Drop::kUnusedCategory},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EventMessage m;
    // Written directly because EncodeHeader refuses a length of 197. 0x40000000 is category 4, the
    // length starts at bit 6 and the slot fills the low six bits.
    m.header = c.header;
    m.origin = 1;
    // Each reason has its own counter, so a record refused for the wrong cause fails the test.
    const uint64_t before = gEventDispatcher.Dropped(c.reason);
    EXPECT_FALSE(gEventDispatcher.AcceptReceived(m));
    EXPECT_EQ(gEventDispatcher.Dropped(c.reason), before + 1);
  }
  EventMessage ok;
  // Slot 63 lies above 48 but stands for no car at all, so it has to be accepted.
  ok.header = 0x40000000u | 63u;
  EXPECT_TRUE(gEventDispatcher.AcceptReceived(ok));
}

}  // namespace

namespace {

using racetest::RaceTest;

// Every handler that acts on the car its message names, called as a route without
// gates would call it: a slot past the field changes nothing and is counted.
TEST_F(RaceTest, HandlersNeverReachPastTheSlots) {
  MakeField(3, 2);
  const struct {
    const char* name;
    int category, subtype;
    EventDispatcher::Handler handler;
  } cases[] = {
      {"vehicle state", 1, 0, race_handlers::VehicleState},
      {"visual state", 2, 2, race_handlers::VisualState},
      {"penalty", 4, 23, race_control_routes::Penalty},
      {"penalty served", 4, 24, race_control_routes::PenaltyServed},
      {"retirement", 4, 26, race_control_routes::Retirement},
      {"disqualification", 4, 28, race_control_routes::Disqualification},
      {"close grid gap", 4, 41, race_control_routes::CloseGridGap},
      {"add to line-up", 4, 43, race_control_routes::AddToLineUp},
      {"remove from line-up", 4, 44, race_control_routes::RemoveFromLineUp},
      {"move to end of line", 4, 45, race_control_routes::MoveToEndOfLine},
  };
  DispatchContext authority;
  // Some of these routes act on the authority alone. With this set, the role cannot be what stops
  // them.
  authority.authority = true;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // 63 fits the six-bit field and can be encoded, but it is past the last slot, 48.
    EventMessage m = Make(c.category, c.subtype, 18, 63);
    for (int i = 0; i < 18; ++i) m.payload[i] = 0x11;
    calls.clear();
    const uint64_t before = race_handlers::MalformedCount();
    // Calling the handler directly skips the table's gates and the owner's gate, so the handler's
    // own slot check has to stop the message.
    c.handler(m, authority);
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(race_handlers::MalformedCount(), before + 1);
  }
}

}  // namespace
