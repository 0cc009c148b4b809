// The penalty queue and the pit-lane speeding rule: what the authority posts, what
// every machine applies, and that nothing but the authority decides.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "ai/ai_db.h"
#include "ai/pace_car.h"
#include "ai/scoring.h"
#include "ai/steward.h"
#include "common/text_dictionary.h"
#include "engine/vidman.h"
#include "net/NetComm.h"
#include "net/net_comm_impl.h"
#include "presentation/message_display.h"
#include "race/event_dispatch.h"
#include "race/event_queue.h"
#include "shell/plrfile.h"
#include "tests/ai/race_control_helpers.h"
#include "tests/race/race_fixture.h"

namespace {

using aitest::Hex;
using aitest::Posted;
using aitest::Shown;
using racetest::RaceTest;

constexpr int kCar = 2;
// Values for gGame.controlFlags: the two share bit 1, and only the authority also has bit 0. The
// tables switch between them to show that a machine without bit 0 applies what it is told but
// posts no decision of its own.
constexpr int kAuthority = 3;
constexpr int kClient = 2;

// Control modes a table runs with: the local player's car, an AI car, a remote car.
constexpr int kModes[] = {0, 1, 2};

// Field() lays a race of four cars with everything a rule depends on in a known state, and the
// tests then change one thing at a time on slot kCar. Results are read back from three places: the
// scoring record, the outgoing queue through Posted(), and the player's message lines through
// Shown(). Because Field() empties the queue and the display, counts of posts and lines cover only
// what happened since the last call.
class PenaltyTest : public RaceTest {
 protected:
  void SetUp() override {
    RaceTest::SetUp();
    Field(1);
  }
  // Mode 0 makes kCar the local player's car, so its driver sees notices; with 1 or 2 the player
  // slot falls back to slot 0 and the machine is marked dedicated. Call it before setting flags,
  // laps or penalties, since it overwrites session, race phase, control flags, flag rules, flag
  // state and the scoring of slots 0 to 3. Tests that loop over rows call it per row so that
  // nothing leaks from one row to the next.
  void Field(int mode) {
    MakeField(4);
    gDynMan.slots[kCar].dynamics.SetControlMode(mode, false);
    // The local player drives the mode-0 car; otherwise this is a dedicated server.
    gDynMan.playerSlot = &gDynMan.slots[mode == 0 ? kCar : 0];
    // The player's index is a position in the active list, not a slot number, so it is searched
    // for. It has to agree with playerSlot set just above.
    for (int i = 0; i < gDynMan.ActiveCountBounded(); ++i)
      if (gDynMan.activeList[i] == gDynMan.playerSlot) gDynMan.playerIndex = i;
    gNetComm.Impl().dedicatedFlag = mode != 0;
    gDynMan.slots[kCar].dynamics.pitState.SetPenaltyPending(false);
    gGame.phase = Game::kRun;
    gGame.sessionType = kSessionRace;
    gGame.racePhase = 5;
    gGame.controlFlags = kAuthority;
    // Level 2 is the setting with penalties on. Tests that want the rules off set level 0 after
    // Field() returns.
    gPlayerFile.flagRules[PlayerFile::kCurrent].SetClamped(2);
    gSteward.flagState = 0;
    // The limit is in m/s and equals 80 km/h. The pit-lane tables pick speeds around it: 22 is
    // under, 22.5 and 23 slightly over, 25 and 30 well over.
    gSteward.pitSpeedLimit = 22.222221f;
    for (int i = 0; i < 4; ++i) gDynMan.slots[i].scoring.ResetForSession();
    gOutgoingQueue.ResetForTest();
    gMessageDisplay.ResetForTest();
  }
  ScoringRecord& R() { return gDynMan.slots[kCar].scoring; }
  // The pit menu's serve-penalty item doubles as the pending indicator: it offers two choices
  // while a penalty is pending. Field() clears the pending state, so a true result comes from
  // something the test did.
  bool Indicator() { return gDynMan.slots[kCar].dynamics.pitState.menu.items[PitMenu::kServePenalty].setting.count == 2; }
  // A received 23 or 24, as the authority's own post or from node `origin`.
  static EventMessage Message(int subtype, std::vector<uint8_t> bytes, int origin = event::kLocalOrigin) {
    // The payload length is the size of the byte list, which lets a test build a message that is
    // too short as easily as a valid one. The copy is skipped for an empty list, as for a 28,
    // which carries no bytes here.
    EventMessage m = Make(4, subtype, static_cast<int>(bytes.size()), kCar);
    if (!bytes.empty()) std::memcpy(m.payload, bytes.data(), bytes.size());
    m.origin = origin;
    return m;
  }
};

// A Penalty reads as type, laps to serve, value, with type 1 a stop/go, 2 a pass-through and 3 an
// end of line. A new entry gets 4 laps to serve, or 8 for an end of line. Only one is held, so a
// newcomer either replaces the old entry, is dropped, or adds to it: a stop/go of 10 hit by
// another with value 0 becomes {1, 3, 25}, with the laps to serve not renewed.
TEST_F(PenaltyTest, TheQueueKeepsOneEntry) {
  struct Row {
    const char* what;
    ScoringRecord::Penalty before;  // type 0: empty queue
    int finish;
    int type, value;
    ScoringRecord::Penalty after;  // type 0: still empty
    int laps_lost;
  } const kRows[] = {
      {"stop/go into an empty queue", {}, 0, 1, 4, {1, 4, 4}, 0},
      {"pass-through into an empty queue", {}, 0, 2, 4, {2, 4, 4}, 0},
      {"end of line into an empty queue", {}, 0, 3, 4, {3, 8, 4}, 0},
      {"a second stop/go adds 15", {1, 3, 10}, 0, 1, 0, {1, 3, 25}, 0},
      {"a pass-through over a stop/go is dropped", {1, 3, 0}, 0, 2, 0, {1, 3, 0}, 0},
      {"a pass-through replaces an end of line", {3, 6, 0}, 0, 2, 5, {2, 4, 5}, 0},
      {"a pass-through replaces a pass-through", {2, 1, 0}, 0, 2, 5, {2, 4, 5}, 0},
      {"a stop/go replaces a pass-through", {2, 2, 0}, 0, 1, 10, {1, 4, 10}, 0},
      {"a stop/go replaces an end of line", {3, 5, 0}, 0, 1, 0, {1, 4, 0}, 0},
      {"an end of line over a stop/go", {1, 2, 0}, 0, 3, 0, {1, 2, 0}, 0},
      {"an end of line over a pass-through", {2, 2, 0}, 0, 3, 0, {2, 2, 0}, 0},
      {"a finished car loses a lap", {}, 1, 1, 0, {}, 1},
      {"a finished car keeps its queue", {2, 2, 0}, 1, 1, 0, {2, 2, 0}, 1},
  };
  for (int mode : kModes)
    for (const Row& r : kRows) {
      SCOPED_TRACE(std::string(r.what) + " mode " + std::to_string(mode));
      Field(mode);
      R().lapsCompleted = 5;
      R().finishStatus = r.finish;
      R().penaltyCount = r.before.type ? 1 : 0;
      R().penalties[0] = r.before;
      // Dispatching directly, with the default local origin, runs the handler as if the
      // authority's own post had come round, without going through the outgoing queue.
      Message(23, {static_cast<uint8_t>(r.type), static_cast<uint8_t>(r.value)}).Dispatch();
      EXPECT_EQ(R().penaltyCount, r.after.type ? 1 : 0);
      EXPECT_EQ(R().penalties[0].type, r.after.type);
      EXPECT_EQ(R().penalties[0].lapsToServe, r.after.lapsToServe);
      EXPECT_EQ(R().penalties[0].value, r.after.value);
      // A car that has finished can no longer serve anything, so it pays with a lap instead: 5
      // completed laps become 4, and whatever was queued stays as it was.
      EXPECT_EQ(R().lapsCompleted, 5 - r.laps_lost);
      // The indicator goes on even when the new penalty was dropped in favour of the queued one,
      // since something is still waiting to be served. Only the finished car, which lost a lap
      // instead, leaves it off.
      EXPECT_EQ(Indicator(), r.finish == 0);
    }
}

// The type in a 24 is not matched against the queue: an end of line is queued, and even types that
// no penalty has, such as 0x7F, clear it. The entry's type must go back to 0 as well as the count,
// and the indicator must go out.
TEST_F(PenaltyTest, ServedClearsWhateverTheTypeByte) {
  for (int type : {0, 1, 2, 3, 0x7F, 0xFF}) {
    SCOPED_TRACE(type);
    Field(2);
    Message(23, {3, 0}).Dispatch();
    ASSERT_TRUE(R().HasLinePenalty());
    ASSERT_TRUE(Indicator());
    Message(24, {static_cast<uint8_t>(type)}).Dispatch();
    EXPECT_EQ(R().penaltyCount, 0);
    EXPECT_EQ(R().penalties[0].type, 0);
    EXPECT_FALSE(R().HasLinePenalty());
    EXPECT_FALSE(Indicator());
  }
  // A stop/go is queued but is not a line penalty, so HasLinePenalty() has to look at the type and
  // not merely at the queue being in use.
  Message(23, {1, 0}).Dispatch();
  EXPECT_FALSE(R().HasLinePenalty());
}

TEST_F(PenaltyTest, OnlyTheAuthorityPostsAndOnlyItsOwnPostsCount) {
  // The authority: one 23 and one 24, plain, for the car; the notice for a local player.
  Field(0);
  // Both posts wait in the outgoing queue and touch the record only when it is drained. They come
  // out in the order posted, so the 23 queues the stop/go and the 24 then clears it.
  R().IssuePenalty("Dangerous Driving", 1, 10);
  R().PostPenaltyServed(2);
  auto p23 = Posted(23), p24 = Posted(24);
  ASSERT_EQ(p23.size(), 1u);
  ASSERT_EQ(p24.size(), 1u);
  EXPECT_EQ(Hex(p23[0]), "01 0A");
  EXPECT_EQ(Hex(p24[0]), "02");
  EXPECT_EQ(p23[0].Slot(), kCar);
  EXPECT_EQ(p23[0].Delivery(), event::kOrdinary);
  EXPECT_TRUE(Shown("Stop/Go Penalty: Dangerous Driving"));
  // Applied once, through the outgoing queue.
  gOutgoingQueue.Drain();
  EXPECT_EQ(R().penaltyCount, 0);  // the 24 came after the 23
  // A peer's copy on the authority changes nothing and is counted.
  const uint64_t refused = gEventDispatcher.Gated() + gEventDispatcher.Dropped(EventDispatcher::Drop::kSender);
  Message(23, {1, 0}, 2).Dispatch();
  EXPECT_EQ(R().penaltyCount, 0);
  // A penalty is planted by hand so that the peer's 24 would have something to clear; with an
  // empty queue the check below would pass whether or not the message was refused.
  R().penaltyCount = 1;
  R().penalties[0] = {1, 4, 0};
  Message(24, {1}, 2).Dispatch();
  Message(28, {}, 2).Dispatch();
  EXPECT_EQ(R().penaltyCount, 1);
  EXPECT_EQ(R().finishStatus, 0);
  // Two counters are summed because a message can be refused either at the gate or for its sender,
  // and the test does not care which. The 23, the 24 and the 28 account for the three.
  EXPECT_EQ(gEventDispatcher.Gated() + gEventDispatcher.Dropped(EventDispatcher::Drop::kSender), refused + 3);

  // A client posts nothing, and applies the host's messages; its driver sees the prefix.
  Field(0);
  // The same three calls that post on the authority must now leave the queue empty and the display
  // silent. The messages that follow come from node 0, the host, and those are applied.
  gGame.controlFlags = kClient;
  R().IssuePenalty("Sped Into Pit Lane", 2, 0);
  R().PostPenaltyServed(2);
  R().Disqualify("Wrong Way");
  EXPECT_EQ(gOutgoingQueue.Count(), 0);
  EXPECT_FALSE(Shown("Pass Through Penalty: Sped Into Pit Lane"));
  Message(23, {2, 0}, 0).Dispatch();
  EXPECT_EQ(R().penaltyCount, 1);
  // A 23 carries only a type and a value, not the reason, so a client can show the prefix but not
  // the words "Sped Into Pit Lane" that the authority's own driver would read.
  EXPECT_TRUE(Shown("Pass Through Penalty:"));
  Message(28, {}, 0).Dispatch();
  EXPECT_EQ(R().finishStatus, 3);
  EXPECT_TRUE(Shown("Disqualified:"));
}

// The prefix and the reason are looked up as separate keys and then joined, so one translated
// reason serves both the warning and the stop/go. The prefix keys include their colon.
TEST_F(PenaltyTest, EachPartOfANoticeIsTranslated) {
  Field(0);
  // In key order, as a loaded dictionary keeps them.
  gTextDictionary.Add("Cut Track", "Abgekuerzt");
  gTextDictionary.Add("Stop/Go Penalty:", "Stop-and-Go:");
  gTextDictionary.Add("Warning:", "Achtung:");
  R().Warning("Cut Track");
  EXPECT_TRUE(Shown("Achtung: Abgekuerzt"));
  R().IssuePenalty("Cut Track", 1, 0);
  EXPECT_TRUE(Shown("Stop-and-Go: Abgekuerzt"));
  // Not the driver's car: no line, though the penalty is posted.
  Field(1);
  // Field(1) made the car an AI car and emptied the queue, so the single 23 counted below belongs
  // to this second half and not to the stop/go issued above.
  R().Warning("Cut Track");
  R().IssuePenalty("Cut Track", 1, 0);
  EXPECT_EQ(gMessageDisplay.Lines().size(), 0u);
  EXPECT_EQ(Posted(23).size(), 1u);
}

// Types outside 1 to 3 must leave the queue empty and add one to a running count. The count is not
// reset between cases, which is why it is read before each dispatch and compared as a difference.
TEST_F(PenaltyTest, ABadTypeIsDroppedAndCounted) {
  for (uint8_t type : {0, 4, 0xFF}) {
    const uint64_t before = race_handlers::MalformedCount();
    Message(23, {type, 0}).Dispatch();
    EXPECT_EQ(R().penaltyCount, 0);
    EXPECT_EQ(race_handlers::MalformedCount(), before + 1);
  }
  const uint64_t before = race_handlers::MalformedCount();
  // The type is valid here but the value byte is missing, so it is the length that makes the
  // message malformed.
  Message(23, {1}).Dispatch();
  EXPECT_EQ(R().penaltyCount, 0);
  EXPECT_EQ(race_handlers::MalformedCount(), before + 1);
}

// AgePenalties() takes one lap off the queued penalty, and a car that runs out is disqualified.
// Being in the pit lane buys one more call: from 1 the count drops to 0 without a
// disqualification, and only a call that finds 0 disqualifies. A car holding its caution place
// does not age at all. The client's count goes down like the authority's, but only the authority
// posts the 28.
TEST_F(PenaltyTest, QueuedLapsAgeUntilTheCarIsDisqualified) {
  struct Row {
    const char* what;
    int laps;
    bool in_pit_lane, caution;
    int after;
    bool disqualified;
  } const kRows[] = {
      {"4 -> 3", 4, false, false, 3, false},
      {"2 -> 1", 2, false, false, 1, false},
      {"1 outside the pit lane", 1, false, false, 0, true},
      {"1 in the pit lane", 1, true, false, 0, false},
      {"0 in the pit lane", 0, true, false, 0, true},
      {"under caution", 1, false, true, 1, false},
  };
  for (int mode : kModes)
    for (int flags : {kAuthority, kClient})
      for (const Row& r : kRows) {
        SCOPED_TRACE(std::string(r.what) + " mode " + std::to_string(mode) + " flags " + std::to_string(flags));
        Field(mode);
        gGame.controlFlags = flags;
        R().penaltyCount = 1;
        R().penalties[0] = {1, r.laps, 0};
        gDynMan.slots[kCar].dynamics.pitState.inPitLane = r.in_pit_lane;
        // Race status 10 marks a car holding its place in the caution line; it is this status, not
        // the steward's flag state, that freezes the count here.
        if (r.caution) R().raceStatus = 10;
        R().AgePenalties();
        EXPECT_EQ(R().penalties[0].lapsToServe, r.after);
        EXPECT_EQ(Posted(28).size(), r.disqualified && flags == kAuthority ? 1u : 0u);
        if (mode == 0 && r.disqualified && flags == kAuthority) {
          EXPECT_TRUE(Shown("Disqualified: Ignored Stop/Go Penalty"));
        }
      }
}

struct PitRun {
  float speed, seconds;
};

// These tests drive CheckRules() alone, with speeds written straight into the car and no physics.
// The sequence matters: the rule sees the car in the lane tick after tick, and it must then see it
// outside once for the visit to be judged.
class PitLaneSpeedTest : public PenaltyTest {
 protected:
  // The car runs each leg through the pit lane at its speed, stopping in its stall
  // between legs, and leaves; the rule step runs at 40 Hz throughout.
  void Run(std::vector<PitRun> legs) {
    VehicleSlot& car = gDynMan.slots[kCar];
    car.dynamics.pitState.inPitLane = true;
    bool first = true;
    for (const PitRun& leg : legs) {
      if (!first) {
        // The end of a stop, as the pit stop leaves it.
        R().pitStopMade = 1;
        // Clearing the overspeed here separates the way in from the way out. The stop flag set
        // with it tells the exit rule which half of the visit the remaining overspeed belongs to.
        R().pitOverspeedIntegral = 0.0f;
      }
      first = false;
      // The factors 0.6 and 0.8 form a 3-4-5 triangle, so the horizontal speed equals the leg's
      // speed while neither component does. At 25 m/s the components are 15 and -20, both under
      // the limit in size, so a rule that looked at one axis would miss the speeding.
      car.dynamics.velocity[0] = 0.6f * leg.speed;
      car.dynamics.velocity[2] = -0.8f * leg.speed;
      // Adding 0.5 before truncating rounds to the nearest tick, so 20 s gives 800 steps of 0.025
      // s despite float error.
      for (int i = 0; i < static_cast<int>(leg.seconds * 40.0f + 0.5f); ++i)
        R().CheckRules(0.025f, car.dynamics.controlMode == 1);
    }
    // The penalty is decided on the first step after the car has left the lane, so without this
    // last call the table's rows would have no exit to judge.
    car.dynamics.pitState.inPitLane = false;
    R().CheckRules(0.025f, car.dynamics.controlMode == 1);
  }
};

// Excess over the limit multiplied by time separates the rows: 22.5 m/s for 20 s is about 5.6 m
// over and still lets a pass-through count as served, 23 m/s for 12 s is about 9.3 m and draws a
// pass-through, 25 m/s for 20 s is about 56 m and draws a stop/go, and 30 m/s for 20 s is about
// 156 m and disqualifies. What is already queued, the flag state and a stop in between then change
// the type or the wording.
TEST_F(PitLaneSpeedTest, TheExitDecides) {
  struct Row {
    const char* what;
    std::vector<PitRun> legs;
    int flag;
    ScoringRecord::Penalty queued;
    const char* p23;  // payload of the 23, "" none
    const char* p24;
    bool disqualified;
    const char* text;  // the player's line, "" none
  } const kRows[] = {
      {"25 m/s for 20 s", {{25, 20}}, 0, {}, "01 00", "", false, "Stop/Go Penalty: Sped Into And Out Of Pit Lane"},
      {"23 m/s for 12 s", {{23, 12}}, 0, {}, "02 00", "", false, "Pass Through Penalty: Sped Into Pit Lane"},
      {"sped after a stop", {{20, 10}, {23, 12}}, 0, {}, "02 00", "", false, "Pass Through Penalty: Sped Out Of Pit Lane"},
      {"sped in and out", {{23, 12}, {23, 12}}, 1, {}, "01 00", "", false, "Stop/Go Penalty: Sped Into And Out Of Pit Lane"},
      {"a pass-through served", {{22.5f, 20}}, 0, {2, 3, 0}, "", "02", false, ""},
      {"a stop/go is not", {{22.5f, 20}}, 0, {1, 3, 0}, "", "", false, ""},
      {"a stop/go instead of a pass-through", {{23, 12}}, 0, {2, 3, 0}, "01 00", "", false,
       "Stop/Go Penalty: Sped Into Pit Lane While Serving A Pass Through Penalty"},
      {"excessive under green", {{30, 20}}, 0, {}, "", "", true, "Disqualified: Excessive Speeding In Pitlane"},
      {"excessive under yellow", {{30, 20}}, 4, {}, "", "", true, "Disqualified: Excessive Speeding In Pitlane"},
      {"speeding under yellow", {{25, 20}}, 3, {}, "03 00", "", false,
       "Start At End Of Longest Line Penalty: Speeding In Pitlane"},
      {"below the limit", {{22, 30}}, 0, {}, "", "", false, ""},
  };
  for (int mode : kModes)
    for (const Row& r : kRows) {
      SCOPED_TRACE(std::string(r.what) + " mode " + std::to_string(mode));
      Field(mode);
      gSteward.flagState = r.flag;
      R().penaltyCount = r.queued.type ? 1 : 0;
      R().penalties[0] = r.queued;
      Run(r.legs);
      const auto p23 = Posted(23), p24 = Posted(24);
      // An empty string in the row means that nothing was posted; otherwise the text is the
      // payload in hex, type first and then value.
      EXPECT_EQ(p23.empty() ? "" : Hex(p23[0]), r.p23);
      EXPECT_EQ(p24.empty() ? "" : Hex(p24[0]), r.p24);
      EXPECT_LE(p23.size(), 1u);
      EXPECT_EQ(Posted(28).size(), r.disqualified ? 1u : 0u);
      // The display wraps a long line.
      std::string shown;
      // The pieces are joined without a separator so that the result compares with the whole
      // sentence wherever the line was broken. An exact match also rules out a second notice for
      // the same exit.
      for (const auto& l : gMessageDisplay.Lines()) shown += l.text;
      if (mode == 0) {
        EXPECT_EQ(shown, r.text);
      }
      if (mode != 0) {
        EXPECT_EQ(gMessageDisplay.Lines().size(), 0u);
      }
    }
}

TEST_F(PitLaneSpeedTest, EnteringStartsAfreshAndOnlyARaceIsJudged) {
  // Last visit's stop and speeding do not carry into this one.
  R().pitStopMade = 1;
  // Left-over overspeed of 40 with the stop flag still set would look like speeding on the way
  // out. The run itself stays at 22 m/s, below the limit, so a post could only come from the old
  // values.
  R().pitOverspeedIntegral = 40.0f;
  R().spedLeaving = true;
  Run({{22, 10}});
  EXPECT_EQ(gOutgoingQueue.Count(), 0);
  // Outside a race, with rules off, or before the green: nothing is posted.
  for (int what = 0; what < 3; ++what) {
    SCOPED_TRACE(what);
    // Calling Field() inside the loop puts back the session, flag rules or race phase that the
    // previous pass changed, so each pass tests one condition alone.
    Field(2);
    if (what == 0) gGame.sessionType = kSessionPractice1;
    if (what == 1) gPlayerFile.flagRules[PlayerFile::kCurrent].SetClamped(0);
    if (what == 2) gGame.racePhase = 4;
    // The same 25 m/s for 20 s draws a stop/go in TheExitDecides, so an empty queue here is due to
    // the changed condition and not to the speed.
    Run({{25, 20}});
    EXPECT_EQ(gOutgoingQueue.Count(), 0);
  }
}

// A remote car's pit visit as its 6/1 messages tell it: the server judges it from
// them; a client posts nothing.
TEST_F(PitLaneSpeedTest, ARemoteCarsVisit) {
  // The states are sent in turn as 2 on entry, 3 for the stop, 4 when it is done and 0 on leaving.
  // A visit without the 3 does not count as a stop, so "done without a stop" leaves its stop/go
  // unserved. The two closed-pit rows earn an end of line with value 10, the hex 0A in the
  // payload.
  struct Row {
    const char* what;
    int entry_flag;
    ScoringRecord::Penalty queued;
    std::vector<int> states;  // 6/1 request states in turn
    float speed;              // m/s through the lane
    const char* p23;
    const char* p24;
  } const kRows[] = {
      {"a stop under green serves a stop/go", 0, {1, 3, 10}, {2, 3, 4, 0}, 20, "", "01"},
      {"a stop under green serves a pass-through", 0, {2, 3, 0}, {2, 3, 4, 0}, 20, "", "02"},
      {"a stop with nothing queued", 0, {}, {2, 3, 4, 0}, 20, "", ""},
      {"a stop in closed pits", 1, {}, {2, 3, 4, 0}, 20, "03 0A", ""},
      {"a stop in closed pits (8)", 8, {}, {2, 3, 4, 0}, 20, "03 0A", ""},
      {"done without a stop", 0, {1, 3, 0}, {2, 4, 0}, 20, "", ""},
      {"speeding through", 0, {}, {2, 0}, 25, "01 00", ""},
  };
  for (int flags : {kAuthority, kClient})
    for (const Row& r : kRows) {
      SCOPED_TRACE(std::string(r.what) + " flags " + std::to_string(flags));
      Field(2);
      gGame.controlFlags = flags;
      // Field(2) marked the machine dedicated, which suits the server rows only; a client is not a
      // dedicated server, so the flag follows the row.
      gNetComm.Impl().dedicatedFlag = flags == kAuthority;
      R().penaltyCount = r.queued.type ? 1 : 0;
      R().penalties[0] = r.queued;
      VehicleSlot& car = gDynMan.slots[kCar];
      car.dynamics.velocity[0] = r.speed;
      bool stopped = false;
      for (int state : r.states) {
        // The row's flag holds from the entry message through the steps after it, then returns to
        // green. A closed-pit penalty therefore has to come from the state at entry, not from the
        // state when the car stops or leaves.
        gSteward.flagState = state == 2 ? r.entry_flag : 0;
        EventMessage m = Make(6, 1, 1, kCar);
        m.payload[0] = static_cast<uint8_t>(state);
        ASSERT_TRUE(car.dynamics.pitState.ApplyPitMessage(m));
        if (state == 4) stopped = R().pitStopMade != 0;
        // 20 s of the rule step between messages, as the server's field steps it.
        for (int i = 0; i < (state == 0 ? 1 : 800); ++i) R().CheckRules(0.025f, 0);
      }
      // The four-state visits are the ones that include the 3, so the length of the list tells
      // whether a stop should have been recorded. The flag was read as the 4 was applied, before
      // further rule steps ran.
      EXPECT_EQ(stopped, r.states.size() == 4);
      const auto p23 = Posted(23), p24 = Posted(24);
      const bool server = flags == kAuthority;
      EXPECT_EQ(p23.empty() ? "" : Hex(p23[0]), server ? r.p23 : "");
      EXPECT_EQ(p24.empty() ? "" : Hex(p24[0]), server ? r.p24 : "");
      // Serving and being penalised exclude each other here: one visit leads to a single 23 or a
      // single 24, or to neither.
      EXPECT_LE(p23.size() + p24.size(), 1u);
    }
}

// Under flag state 3 the pits open only to cars on the lead lap, and that is measured by distance,
// not by the lap counters. On the 1000 m ring a leader with 6 laps at 500 m is 1400 m ahead of a
// car with 5 laps at 100 m, so it is shut out. With the leader at 100 m and the car at 500 m the
// gap is 600 m, less than a lap, and the pits are open.
TEST_F(PenaltyTest, ClosedPitsAndTheLeadLap) {
  aitest::LayRing(1000.0f);
  struct Row {
    const char* what;
    int flag;
    int leader_laps;
    float leader_at, car_at;
    bool open;
    const char* p23;
  } const kRows[] = {
      {"green", 0, 10, 500, 100, true, ""},
      {"closed 1", 1, 5, 500, 100, false, ""},
      {"closed 2", 2, 5, 500, 100, false, ""},
      {"closed 8", 8, 5, 500, 100, false, ""},
      {"state 3, lead lap", 3, 5, 500, 100, true, ""},
      {"state 3, a lap down", 3, 6, 500, 100, false, "03 00"},
      {"state 3, a lap down but ahead on the lap", 3, 6, 100, 500, true, ""},
      {"state 3, two laps down", 3, 7, 100, 500, false, "03 00"},
      {"state 4", 4, 9, 500, 100, true, ""},
  };
  for (const Row& r : kRows) {
    SCOPED_TRACE(r.what);
    Field(2);
    gSteward.flagState = r.flag;
    // Slot 1 heads the running order, which makes it the leader whose laps and position the car is
    // measured against.
    gSteward.runningOrder[0] = 1;
    gDynMan.slots[1].scoring.lapsCompleted = r.leader_laps;
    R().lapsCompleted = 5;
    aitest::PlaceOnRing(gDynMan.slots[1], r.leader_at);
    aitest::PlaceOnRing(gDynMan.slots[kCar], r.car_at);
    EXPECT_EQ(R().PitsOpenForVehicle(), r.open);
    // In states 1, 2 and 8 the pits are closed, yet entering alone posts nothing. Only the lapped
    // car in state 3 is sent to the end of the line at once.
    R().ClosedPitEntry();
    const auto p23 = Posted(23);
    EXPECT_EQ(p23.empty() ? "" : Hex(p23[0]), r.p23);
  }
}

// With an impulse of 100 a tick of contact adds 0.25, so 8 ticks reach 2.0 and pass the 1.9 limit
// while 7 stop at 1.75. In the gap row neither touch gets there alone, at 1.75 and 1.25, but the
// 12 ticks together make 3.0 in an integral that outlives the short break. The rule applies in a
// bend of either sign and not on a near-straight or at 14.9 m/s.
TEST_F(PenaltyTest, RidingTheWall) {
  aitest::LayRing(1000.0f);
  struct Row {
    const char* what;
    int session;
    float curvature, forward;
    bool warned;
    std::vector<int> touches;  // ticks touching, then one tick off, in turn
    const char* line;          // "" none
    bool stop_go, lap_invalid;
  } const kRows[] = {
      {"first finding warns", kSessionRace, 0.001f, 20, false, {8}, "Warning: Riding Wall", false, false},
      {"the next is a stop/go", kSessionRace, 0.001f, 20, true, {8}, "Stop/Go Penalty: Riding Wall", true, false},
      {"short of 1.9", kSessionRace, 0.001f, 20, false, {7}, "", false, false},
      {"the second integral spans a gap", kSessionRace, -0.001f, 20, false, {7, 5}, "Warning: Riding Wall", false, false},
      {"a straight", kSessionRace, 0.0002f, 20, false, {40}, "", false, false},
      {"slow", kSessionRace, 0.001f, 14.9f, false, {40}, "", false, false},
      {"qualifying", kSessionQualify, 0.001f, 20, false, {8}, "Lap Time Will Not Count: Riding Wall", false, true},
  };
  for (const Row& r : kRows) {
    SCOPED_TRACE(r.what);
    Field(0);
    gGame.sessionType = r.session;
    for (Waypoint& w : gAIDatabase.waypoints) w.lineCurvature = r.curvature;
    VehicleSlot& car = gDynMan.slots[kCar];
    aitest::PlaceOnRing(car, 100.0f);
    R().lapValidity = 2;
    R().wallWarned = r.warned;
    // Forward is negative on the car's local z axis, so the row's forward speed is negated.
    car.dynamics.localVelocity[2] = -r.forward;
    car.dynamics.zeroGripWallImpulse = 100.0f;  // 10 per second of contact
    for (int ticks : r.touches) {
      car.dynamics.touchedZeroGripWall = true;
      for (int i = 0; i < ticks; ++i) R().CheckRules(0.025f, 0);
      car.dynamics.touchedZeroGripWall = false;
      R().CheckRules(0.025f, 0);
    }
    EXPECT_EQ(gMessageDisplay.Lines().size(), *r.line ? 1u : 0u);
    if (*r.line) {
      EXPECT_TRUE(Shown(r.line));
    }
    EXPECT_EQ(Posted(23).size(), r.stop_go ? 1u : 0u);
    // In a race the finding costs a warning or a stop/go and the lap stands; in qualifying the
    // lap's validity drops from 2 to 1 instead and no 23 is posted.
    EXPECT_EQ(R().lapValidity, r.lap_invalid ? 1 : 2);
  }
  // A remote car's wall contacts are the driving machine's: the server judges none.
  Field(2);
  for (Waypoint& w : gAIDatabase.waypoints) w.lineCurvature = 0.001f;
  VehicleSlot& car = gDynMan.slots[kCar];
  aitest::PlaceOnRing(car, 100.0f);
  // Already warned and touching for 40 ticks, or 10.0 on the first integral, this car would get a
  // stop/go if it were the local player's. Control mode 2 is the only reason why nothing is
  // posted.
  R().wallWarned = true;
  car.dynamics.localVelocity[2] = -20.0f;
  car.dynamics.zeroGripWallImpulse = 100.0f;
  car.dynamics.touchedZeroGripWall = true;
  for (int i = 0; i < 40; ++i) R().CheckRules(0.025f, 0);
  EXPECT_EQ(Posted(23).size(), 0u);
}

// A car on the ring at lap distance s, `out` metres outside the centre, running
// along the track at `speed`, heading where it goes.
void RunOnRing(VehicleSlot& car, float s, float out, float speed) {
  // PlaceOnRing() sets the position, and the offset is then added to it, so it has to run first.
  // With angle a round the ring, outward is (cos a, sin a) and the direction of travel is (-sin a,
  // cos a) in x and z. At s = 0 the car is pushed towards +x, moves towards +z and has a yaw of
  // pi; a quarter of the way round it moves towards -x with a yaw of pi / 2.
  aitest::PlaceOnRing(car, s);
  const float a = static_cast<float>(2.0 * M_PI * s / gAIDatabase.lapLength);
  car.dynamics.position[0] += std::cos(a) * out;
  car.dynamics.position[2] += std::sin(a) * out;
  car.dynamics.velocity[0] = -std::sin(a) * speed;
  car.dynamics.velocity[2] = std::cos(a) * speed;
  car.dynamics.angles[0] = car.dynamics.angles[2] = 0.0f;
  car.dynamics.angles[1] = static_cast<float>(M_PI) - a;
}

// The car runs 11 m outside the centre and returns on the last step, when the cut is judged by the
// distance covered and the places won. Gaining a place over 30 m is a stop/go at once; 2 m without
// a gain is a warning until two findings are on record; 1 m is nothing. Practice only invalidates
// the lap, even with five earlier findings, and a car holding its caution place is not judged.
TEST_F(PenaltyTest, CuttingTheTrack) {
  // Nearly straight, 5 m between waypoints, so the cut lengths come out as driven.
  aitest::LayRing(20000.0f, 4000);
  struct Row {
    const char* what;
    int session;
    int gained;
    float metres, seconds;
    int earlier;  // findings before
    bool caution;
    const char* line;
    bool stop_go, lap_invalid;
  } const kRows[] = {
      {"a place and 30 m in 1 s", kSessionRace, 1, 30, 1, 0, false, "Stop/Go Penalty: Cut Track", true, true},
      {"2 m in 1 s", kSessionRace, 0, 2, 1, 0, false, "Warning: Cut Track", false, true},
      {"2 m in 1 s, caught once", kSessionRace, 0, 2, 1, 1, false, "Warning: Cut Track", false, true},
      {"2 m in 1 s, caught twice", kSessionRace, 0, 2, 1, 2, false, "Stop/Go Penalty: Cut Track", true, true},
      {"practice, 2 m in 1 s", kSessionPractice1, 0, 2, 1, 5, false, "Lap Will Not Count", false, true},
      {"1 m in 1 s", kSessionRace, 0, 1, 1, 2, false, "", false, false},
      {"holding its caution place", kSessionRace, 1, 30, 1, 2, true, "", false, false},
  };
  for (int mode : {0, 2})
    for (const Row& r : kRows) {
      SCOPED_TRACE(std::string(r.what) + " mode " + std::to_string(mode));
      Field(mode);
      gGame.sessionType = r.session;
      VehicleSlot& car = gDynMan.slots[kCar];
      R().lapValidity = 2;
      R().position = 3;
      R().cutCount = r.earlier;
      if (r.caution) R().raceStatus = 10;
      const float speed = r.metres / r.seconds;
      RunOnRing(car, 100.0f, 11.0f, speed);
      // This first step, already off the track, lets the rule note where the cut began and the
      // position of 3 held at that moment.
      R().CheckRules(0.025f, 0);
      const int n = static_cast<int>(r.seconds * 40.0f + 0.5f);
      for (int i = 1; i <= n; ++i) {
        // The new position must be in place before the step that brings the car back, because that
        // step compares it with the position at the start of the cut.
        if (i == n) R().position = 3 - r.gained;
        RunOnRing(car, 100.0f + r.metres * static_cast<float>(i) / static_cast<float>(n), i == n ? 0.0f : 11.0f, speed);
        R().CheckRules(0.025f, 0);
      }
      EXPECT_FALSE(R().cutTracking);
      EXPECT_EQ(Posted(23).size(), r.stop_go ? 1u : 0u);
      EXPECT_EQ(R().lapValidity, r.lap_invalid ? 1 : 2);
      EXPECT_EQ(R().cutCount, r.earlier + (*r.line ? 1 : 0));
      if (mode == 0) {
        if (*r.line) {
          EXPECT_TRUE(Shown(r.line));
        }
        // Outside a race two lines appear for one finding: that the lap will not count, and the
        // usual cut warning.
        if (r.session != kSessionRace && *r.line) {
          EXPECT_TRUE(Shown("Warning: Cut Track"));
        }
      } else {
        EXPECT_EQ(gMessageDisplay.Lines().size(), 0u);
      }
    }
}

// The warning comes once the car has gone more than 10 m backwards, so 9.5 m stays silent and 12 m
// does not, and the disqualification falls between 120 m and 130 m. With the rules at 0 the
// warning is still shown but the 28 is not posted.
TEST_F(PenaltyTest, WrongWay) {
  aitest::LayRing(1000.0f);
  struct Row {
    const char* what;
    float speed, seconds;  // along the path, negative backwards
    int rules;
    bool line, disqualified;
  } const kRows[] = {
      {"forward", 20, 10, 2, false, false},
      {"9.5 m back", -19, 0.5f, 2, false, false},
      {"12 m back", -20, 0.6f, 2, true, false},
      {"120 m back", -20, 6, 2, true, false},
      {"130 m back", -20, 6.5f, 2, true, true},
      {"130 m back, penalties off", -20, 6.5f, 0, true, false},
      {"130 m back in steps, forward in between", -20, -1, 2, true, false},
  };
  for (int mode : {0, 2})
    for (const Row& r : kRows) {
      SCOPED_TRACE(std::string(r.what) + " mode " + std::to_string(mode));
      Field(mode);
      gPlayerFile.flagRules[PlayerFile::kCurrent].SetClamped(r.rules);
      VehicleSlot& car = gDynMan.slots[kCar];
      aitest::PlaceOnRing(car, 100.0f);
      const float a = static_cast<float>(2.0 * M_PI * 100.0 / 1000.0);
      // Only the velocity is set; the car stays at 100 m on the ring. The distance is therefore
      // summed from speed and time, and the angle worked out once stays right for the whole drive.
      auto drive = [&](float speed, float seconds) {
        car.dynamics.velocity[0] = -std::sin(a) * speed;
        car.dynamics.velocity[2] = std::cos(a) * speed;
        for (int i = 0; i < static_cast<int>(seconds * 40.0f + 0.5f); ++i) R().CheckRules(0.025f, 0);
      };
      if (r.seconds > 0) {
        drive(r.speed, r.seconds);
      } else {
        // A negative time selects the stepped drive: 65 m back, one tick forward at 1 m/s, then 65
        // m back again. The single forward tick must bring the sum to zero, otherwise the two
        // halves would add up to 130 m and disqualify.
        drive(r.speed, 3.25f);
        drive(1.0f, 0.025f);
        EXPECT_EQ(R().wrongWayDistance, 0.0f);
        drive(r.speed, 3.25f);
      }
      EXPECT_NEAR(R().wrongWayDistance, r.speed < 0 ? -r.speed * (r.seconds > 0 ? r.seconds : 3.25f) : 0.0f, 0.05f);
      if (mode == 0) {
        EXPECT_EQ(Shown("Wrong Way"), r.line);
      }
      EXPECT_EQ(Posted(28).size(), r.disqualified ? 1u : 0u);
      // A timing line is not counted while the car runs the wrong way.
      R().sector = 2;
      R().startLine = false;
      gOutgoingQueue.ResetForTest();
      R().CrossTimingLine(0, 50.0f);
      EXPECT_EQ(Posted(8).size(), R().wrongWayDistance > 10.0f ? 0u : 1u);
    }
}

// The caution line on the ring: `order` from its front, every car in it holding its
// caution place under flag state 3 in race phase 5, the pace car off the track.
class CautionOrderTest : public PenaltyTest {
 protected:
  // Field() runs first because it resets the scoring that the race status of 10 is then written
  // into. A slot left out of the order keeps its reset status and is not in the line. The race
  // clock starts at 100 so that tests can give a remote car a last update slightly before it.
  void Line(int mode, std::vector<int> order) {
    Field(mode);
    aitest::LayRing(1000.0f);
    gVidMan.raceClock = 100.0;
    gPaceCar.ResetForTest();
    gSteward.lineUp.Reset();
    gSteward.flagState = 3;
    for (int s : order) {
      gSteward.lineUp.Add(s, 0.0f);
      gDynMan.slots[s].scoring.raceStatus = 10;
    }
    for (int s = 0; s < 4; ++s) RunOnRing(gDynMan.slots[s], 300.0f + 10.0f * s, 0.0f, 0.0f);
    gMessageDisplay.ResetForTest();
    seen.clear();
  }
  // The check at 40 Hz for `seconds` of race clock; `move` places the cars each step.
  void Step(float seconds, int moment, const std::function<void(float)>& move) {
    // The clock advances before the cars are placed, but the placing function gets the time since
    // the start, beginning at 0, so the first check sees the cars at their starting points.
    const int n = static_cast<int>(seconds * 40.0f + 0.5f);
    for (int i = 0; i < n; ++i) {
      gVidMan.raceClock += 0.025;
      move(0.025f * static_cast<float>(i));
      Check(moment);
    }
  }
  // One check; the lines it leaves shown are noted, as the next one takes its warnings down.
  void Check(int moment) {
    // The moment says why the check is made: in these tables 0 is an ordinary step, 1 the green, 2
    // the finish and 3 the pit entrance. Lines are collected after the check, so a warning that is
    // shown for only one step still counts.
    R().CheckCautionOrder(0.025f, moment);
    for (const auto& l : gMessageDisplay.Lines()) seen.insert(l.text);
  }
  // Every line shown since the line-up was laid, in text order, each followed by "|".
  std::string Seen() const {
    // The set sorts the lines and drops repeats, so expected texts are written in alphabetical
    // order and not in the order shown: "Driving Too Slow" stands before "Warning" although the
    // warning came first.
    std::string out;
    for (const std::string& l : seen) out += l + "|";
    return out;
  }
  std::set<std::string> seen;
};

// With kCar at the head there is no car in the line to follow, so it is judged on speed and on how
// long it keeps it. At 5 m/s it is warned within a second and sent to the end after about five. On
// the pace lap 35 m/s earns a stop/go only after some five seconds, but 45 m/s within 1.6 s. Flag
// states 2 and 7 switch the early check off, and 22 m/s is an acceptable pace.
TEST_F(CautionOrderTest, TheCarLeadingTheLine) {
  struct Row {
    const char* what;
    int phase, flag;
    float speed, seconds;
    const char* shown;  // the player's lines, each followed by "|"
    bool stop_go, moved;
  } const kRows[] = {
      {"slow under yellow", 5, 3, 5, 1, "Warning: Driving Too Slow Under Yellow|", false, false},
      {"slow for 5 s", 5, 3, 5, 5.2f, "Driving Too Slow: Moved To End Of Line|Warning: Driving Too Slow Under Yellow|",
       false, true},
      {"early", 3, 0, 35, 1.6f, "Warning: Accelerating Too Early|", false, false},
      {"early for 5 s", 3, 0, 35, 5.1f, "Stop/Go Penalty: Accelerated Too Early|Warning: Accelerating Too Early|", true,
       false},
      {"well early for 1.5 s", 3, 0, 45, 1.6f,
       "Stop/Go Penalty: Accelerated Too Early|Warning: Accelerating Too Early|", true, false},
      {"early while the pits close", 3, 2, 45, 3, "", false, false},
      {"early at the restart", 3, 7, 45, 3, "", false, false},
      {"at the formation speed", 3, 0, 22, 6, "", false, false},
  };
  for (int mode : {0, 2})
    for (const Row& r : kRows) {
      SCOPED_TRACE(std::string(r.what) + " mode " + std::to_string(mode));
      Line(mode, {kCar, 1, 3});
      gGame.racePhase = r.phase;
      gSteward.flagState = r.flag;
      Step(r.seconds, 0, [&](float t) { RunOnRing(gDynMan.slots[kCar], 100.0f + r.speed * t, 0.0f, r.speed); });
      EXPECT_EQ(Posted(23).size(), r.stop_go ? 1u : 0u);
      if (r.stop_go) {
        EXPECT_EQ(Hex(Posted(23)[0]), "01 00");
      }
      EXPECT_EQ(gSteward.lineUp.IsLast(kCar), r.moved);
      // The move to the end also tells the player the car to follow.
      seen.erase("Under Caution: Stay Behind Car #");
      EXPECT_EQ(Seen(), mode == 0 ? r.shown : "");
    }
  // Only the authority judges: a client's own car is never penalised by itself.
  Line(0, {kCar, 1, 3});
  // This repeats the "well early" row for twice as long, so the authority would have warned and
  // penalised. The client must neither post nor show anything.
  gGame.racePhase = 3;
  gSteward.flagState = 0;
  gGame.controlFlags = kClient;
  Step(3, 0, [&](float t) { RunOnRing(gDynMan.slots[kCar], 100.0f + 45.0f * t, 0.0f, 45.0f); });
  EXPECT_EQ(gOutgoingQueue.Count(), 0);
  EXPECT_EQ(Seen(), "");
}

// At the green the pace car has left the track at the pit entry, short of the line,
// and the leader is most of a lap past it: one crossing more than the pace car is the
// line's own; only a further one laps the field.
TEST_F(CautionOrderTest, TheLeaderAtTheGreen) {
  struct Row {
    int count;
    int laps_after;
    const char* p23;
  } const kRows[] = {{0, 5, ""}, {1, 5, ""}, {2, 4, "01 00"}, {3, 3, "01 00"}};
  for (int mode : {0, 2})
    for (const Row& r : kRows) {
      SCOPED_TRACE(std::to_string(r.count) + " mode " + std::to_string(mode));
      Line(mode, {kCar, 1, 3});
      gGame.racePhase = 5;
      gSteward.flagState = 7;
      RunOnRing(gDynMan.slots[kCar], 800.0f, 0.0f, 22.0f);
      // The count held here is the car's line crossings. One is free and each further one costs a
      // lap: 2 takes 5 laps to 4, and 3 takes them to 3, with a single stop/go in either case.
      R().lineUpValue = r.count;
      R().lapsCompleted = 5;
      Check(1);
      const auto p23 = Posted(23);
      EXPECT_EQ(p23.empty() ? "" : Hex(p23[0]), r.p23);
      EXPECT_EQ(R().lapsCompleted, r.laps_after);
    }
}

// The car is second, behind slot 1, and is compared with it in crossings first and in distance
// second. Three crossings up disqualifies wherever the car is; two up does so only when it is also
// ahead on the track. Being ahead on an ordinary step only warns, while at the green, the finish
// or the pit entrance it costs a stop/go, the last needing more than the row's 8 m. Passing on the
// left matters only under flag state 7 and not on a road course.
TEST_F(CautionOrderTest, TheCarToFollow) {
  struct Row {
    const char* what;
    int flag, moment;
    float car_at, car_out, target_at, target_out;
    int own_count, target_count;
    int laps;
    bool road_course;
    float target_age;  // a remote target's last update, s ago; < 0: the target is an AI car
    const char* p23;   // "" none
    bool disqualified;
    int laps_after;
    const char* shown;
  };
  // Once warned, the second check shows the ahead line.
  const Row kRows[] = {
      {"three crossings up", 3, 0, 100, 0, 120, 0, 3, 0, 5, false, -1, "", true, 5,
       "Disqualified: Lapped Field Multiple Times|"},
      {"two up and ahead", 3, 0, 130, 0, 120, 0, 2, 0, 5, false, -1, "", true, 5,
       "Disqualified: Lapped Field Multiple Times|"},
      {"two up behind it", 3, 0, 100, 0, 120, 0, 2, 0, 5, false, -1, "", false, 5,
       "Warning: You Are Ahead Of The Car You Should Be Following|"},
      {"a stale remote target", 3, 0, 100, 0, 120, 0, 3, 0, 5, false, 1.0f, "", false, 5, ""},
      {"a fresh remote target", 3, 0, 100, 0, 120, 0, 3, 0, 5, false, 0.5f, "", true, 5,
       "Disqualified: Lapped Field Multiple Times|"},
      {"passed on the left at the restart", 7, 0, 105, 3, 100, -3, 0, 0, 5, false, -1, "01 00", false, 5,
       "Stop/Go Penalty: Passed On Left During Restart|"},
      {"passed on the left before a lap", 7, 0, 105, 3, 100, -3, 0, 0, 0, false, -1, "01 00", false, 0,
       "Stop/Go Penalty: Illegally Passed On Left|"},
      {"passed on the right", 7, 0, 105, -3, 100, 3, 0, 0, 5, false, -1, "", false, 5, ""},
      {"on a road course", 7, 0, 105, 3, 100, -3, 0, 0, 5, true, -1, "", false, 5, ""},
      {"ahead before the green", 3, 1, 115, 0, 100, 0, 0, 0, 5, false, -1, "01 00", false, 5,
       "Stop/Go Penalty: Illegally Passed Before Green|" "Warning: You Are Ahead Of The Car You Should Be Following|"},
      {"ahead at the finish", 3, 2, 115, 0, 100, 0, 0, 0, 5, false, -1, "01 00", false, 5,
       "Stop/Go Penalty: Illegally Passed Before Finish|" "Warning: You Are Ahead Of The Car You Should Be Following|"},
      {"15 m ahead at the pit entrance", 3, 3, 115, 0, 100, 0, 0, 0, 5, false, -1, "01 00", false, 5,
       "Stop/Go Penalty: Illegally Passed Before Pit Entrance|" "Warning: You Are Ahead Of The Car You Should Be Following|"},
      {"8 m ahead at the pit entrance", 3, 3, 108, 0, 100, 0, 0, 0, 5, false, -1, "", false, 5, "Warning: You Are Ahead Of The Car You Should Be Following|"},
      {"ahead on a step", 3, 0, 115, 0, 100, 0, 0, 0, 5, false, -1, "", false, 5,
       "Warning: You Are Ahead Of The Car You Should Be Following|"},
      {"a crossing up at the green", 3, 1, 100, 0, 120, 0, 1, 0, 5, false, -1, "01 00", false, 4,
       "1 Lap Also Deducted|Stop/Go Penalty: Lapped Field Under Yellow|" "Warning: You Are Ahead Of The Car You Should Be Following|"},
      {"in its place", 3, 1, 100, 0, 120, 0, 0, 0, 5, false, -1, "", false, 5, ""},
  };
  for (int mode : {0, 2})
    for (const Row& r : kRows) {
      SCOPED_TRACE(std::string(r.what) + " mode " + std::to_string(mode));
      Line(mode, {1, kCar, 3});
      gSteward.flagState = r.flag;
      gSteward.roadCourse = r.road_course;
      VehicleSlot& target = gDynMan.slots[1];
      // A remote target is only as good as its last update: with the clock at 100, a last snapshot
      // at 99.5 is recent enough to judge by and one at 99.0 is not. Check() does not move the
      // clock, so the age is the same for both checks.
      if (r.target_age >= 0) {
        target.dynamics.SetControlMode(2, false);
        target.lastSnapshotTime = 100.0f - r.target_age;
      }
      // Holding its place in race phase 5 is a restart in progress: only the flag's 7 is here.
      if (r.flag != 7) R().raceStatus = 3;
      RunOnRing(gDynMan.slots[kCar], r.car_at, r.car_out, 20.0f);
      RunOnRing(target, r.target_at, r.target_out, 20.0f);
      R().lineUpValue = r.own_count;
      target.scoring.lineUpValue = r.target_count;
      R().lapsCompleted = r.laps;
      for (int k = 0; k < 2; ++k) Check(r.moment);
      const auto p23 = Posted(23);
      EXPECT_EQ(p23.empty() ? "" : Hex(p23[0]), r.p23);
      // Two checks find the same offence, yet it must be punished once.
      EXPECT_LE(p23.size(), 1u);
      EXPECT_EQ(Posted(28).size(), r.disqualified ? 1u : 0u);
      EXPECT_EQ(R().lapsCompleted, r.laps_after);
      EXPECT_EQ(Seen(), mode == 0 ? r.shown : "");
    }
}

// The gap to the car ahead has to be both over 75 m and growing. Over 14 s the first row opens
// from 80 m to about 108 m and is moved to the end; 90 m closing to 76 m and 40 m growing to 68 m
// pass without a word. A car already last cannot be moved back, so on the pace lap it gets a
// stop/go instead, but only when it is more than half of the 1000 m ring behind.
TEST_F(CautionOrderTest, FallingBehind) {
  struct Row {
    const char* what;
    int phase;
    std::vector<int> order;
    float gap, opening;  // m at the start, m/s
    bool warned, moved;
    const char* p23;
  } const kRows[] = {
      {"falling back", 5, {1, kCar, 3}, 80, 2, true, true, ""},
      {"closing", 5, {1, kCar, 3}, 90, -1, false, false, ""},
      {"within 75 m", 5, {1, kCar, 3}, 40, 2, false, false, ""},
      {"last, half a lap back on the pace lap", 3, {1, kCar}, 520, 2, true, false, "01 00"},
      {"last, half a lap back after the green", 5, {1, kCar}, 520, 2, true, false, ""},
      {"last, near on the pace lap", 3, {1, kCar}, 80, 2, true, false, ""},
  };
  for (int mode : {0, 2})
    for (const Row& r : kRows) {
      SCOPED_TRACE(std::string(r.what) + " mode " + std::to_string(mode));
      Line(mode, r.order);
      gGame.racePhase = r.phase;
      R().raceStatus = 3;
      Step(14, 0, [&](float t) {
        RunOnRing(gDynMan.slots[kCar], 100.0f + 18.0f * t, 0.0f, 18.0f);
        RunOnRing(gDynMan.slots[1], 100.0f + r.gap + (18.0f + r.opening) * t, 0.0f, 18.0f + r.opening);
      });
      const auto p23 = Posted(23);
      EXPECT_EQ(p23.empty() ? "" : Hex(p23[0]), r.p23);
      // A car that started last is still last without having been moved, so the expectation covers
      // both ways of being there.
      EXPECT_EQ(gSteward.lineUp.IsLast(kCar), r.moved || r.order.back() == kCar);
      // Slot 3 closes the line only where it was put there and the car was not moved behind it; in
      // the two-car orders it is not in the line at all.
      EXPECT_EQ(gSteward.lineUp.IsLast(3), !r.moved && r.order.back() == 3);
      if (mode == 0) {
        EXPECT_EQ(seen.count("Warning: Driving Too Slow"), r.warned ? 1u : 0u);
        EXPECT_EQ(seen.count("Driving Too Slow: Moved To End Of Line"), r.moved ? 1u : 0u);
        EXPECT_EQ(seen.count("Stop/Go Penalty: Driving Too Slow"), *r.p23 ? 1u : 0u);
      } else {
        EXPECT_EQ(Seen(), "");
      }
    }
}

// The laps come off the completed count but not below zero: 1 lap less 2 gives 0, while the
// message still names the 2 laps charged. One lap uses a separate singular text.
TEST_F(CautionOrderTest, LappingTheFieldCostsLaps) {
  struct Row {
    int laps, n, after;
    const char* line;
  } const kRows[] = {{5, 2, 3, "2 Laps Also Deducted"}, {5, 1, 4, "1 Lap Also Deducted"}, {1, 2, 0, "2 Laps Also Deducted"}};
  for (const Row& r : kRows) {
    SCOPED_TRACE(r.line);
    Line(0, {1, kCar});
    R().lapsCompleted = r.laps;
    R().LappedFieldUnderYellow(r.n);
    EXPECT_EQ(R().lapsCompleted, r.after);
    EXPECT_EQ(Hex(Posted(23).at(0)), "01 00");
    for (const auto& l : gMessageDisplay.Lines()) seen.insert(l.text);
    EXPECT_EQ(Seen(), std::string(r.line) + "|Stop/Go Penalty: Lapped Field Under Yellow|");
  }
  // A translation may move the count but brings no conversion of its own.
  Line(0, {1, kCar});
  // The translation serves as a format string for the lap count. This one keeps the single number
  // conversion and is filled in normally.
  gTextDictionary.Add("%d Laps Also Deducted", "%d Runden abgezogen");
  R().LappedFieldUnderYellow(3);
  EXPECT_TRUE(Shown("3 Runden abgezogen"));
  Line(0, {1, kCar});
  // This translation asks for a string that the call does not pass, and formatting with it would
  // read an argument that is not there. It must be shown as plain text, with its conversions
  // unreplaced.
  gTextDictionary.Add("%d Laps Also Deducted", "%s %d Runden");
  R().LappedFieldUnderYellow(3);
  EXPECT_TRUE(Shown("%s %d Runden"));
}

// Who runs the check: the rule step under yellow for a car holding its place, the
// clock's pace lap; never for an AI car.
TEST_F(CautionOrderTest, WhereTheCheckRuns) {
  for (int mode : kModes)
    for (int where = 0; where < 3; ++where) {
      SCOPED_TRACE("mode " + std::to_string(mode) + " where " + std::to_string(where));
      Line(mode, {1, kCar, 3});
      RunOnRing(gDynMan.slots[kCar], 100.0f, 0.0f, 20.0f);
      RunOnRing(gDynMan.slots[1], 120.0f, 0.0f, 20.0f);
      // Three crossings up on the car ahead disqualifies on any check, as in TheCarToFollow, so
      // one posted 28 shows that the check ran, and its absence shows that it did not.
      R().lineUpValue = 3;
      if (where == 0) {
        R().CheckRules(0.025f, mode == 1);
      } else if (where == 1) {
        // On the pace lap, race phase 3, the session clock makes the check itself, so CheckRules()
        // is not called in this branch and a 28 can come only from UpdateSessionClock().
        gGame.racePhase = 3;
        gPlayerFile.autoPaceLap.value = 1;
        gSteward.UpdateSessionClock();
      } else {
        // Off the caution line: the rule step leaves the order alone.
        gSteward.lineUp.Remove(kCar);
        R().CheckRules(0.025f, mode == 1);
      }
      EXPECT_EQ(Posted(28).size(), mode != 1 && where != 2 ? 1u : 0u);
      if (where == 1 && mode == 0) {
        // With the automatic pace lap on, the same clock update also hands the local player's car
        // to the automatic driver, recorded as the bit with value 4 in its reasons.
        EXPECT_NE(gDynMan.slots[kCar].dynamics.autoDriveReasons & 4u, 0u);
      }
    }
}

// A shown blue flag is race status 11 with the other car's slot noted; otherwise the status stays
// 5. The race rows vary one condition at a time round a case that shows the flag: within about 25
// m behind, not much slower, ahead in the order, and on another lap or sector. Practice goes by
// lap validity and reaches further, showing at 40 m but not at 55 m, and wants a speed that fits
// the waypoint's 40 m/s.
TEST_F(PenaltyTest, TheBlueFlag) {
  aitest::LayRing(1000.0f);
  for (Waypoint& w : gAIDatabase.waypoints) w.profileSpeed = 40.0f;
  struct Row {
    const char* what;
    int session;
    float behind;             // the other car's distance behind along the lap, m
    float speed, other_speed;  // m/s
    int other_position, other_laps, other_sector;  // this car: position 5, 5 laps, sector 0
    float own_lap, other_lap;                      // last lap times, s
    int own_validity, other_validity;
    bool in_pit_lane;
    bool shown;
  } const kRows[] = {
      {"a lap up, 10 m behind", kSessionRace, 10, 30, 30, 1, 6, 0, 30, 30, 0, 0, false, true},
      {"a lap up, 24 m behind", kSessionRace, 24, 30, 30, 1, 6, 0, 30, 30, 0, 0, false, true},
      {"a lap up, 26 m behind", kSessionRace, 26, 30, 30, 1, 6, 0, 30, 30, 0, 0, false, false},
      {"a lap up, ahead on the track", kSessionRace, -10, 30, 30, 1, 6, 0, 30, 30, 0, 0, false, false},
      {"both below 5 m/s", kSessionRace, 10, 4.5f, 4.5f, 1, 6, 0, 30, 30, 0, 0, false, false},
      {"the other 5.5 m/s slower", kSessionRace, 10, 30, 24.5f, 1, 6, 0, 30, 30, 0, 0, false, false},
      {"the other 4.5 m/s slower", kSessionRace, 10, 30, 25.5f, 1, 6, 0, 30, 30, 0, 0, false, true},
      {"this car's last lap 1 s faster", kSessionRace, 10, 30, 30, 1, 6, 0, 29, 30, 0, 0, false, false},
      {"this car's last lap 0.5 s faster", kSessionRace, 10, 30, 30, 1, 6, 0, 29.5f, 30, 0, 0, false, true},
      {"behind in the running order", kSessionRace, 10, 30, 30, 6, 6, 0, 30, 30, 0, 0, false, false},
      {"the same lap and sector", kSessionRace, 10, 30, 30, 1, 5, 0, 30, 30, 0, 0, false, false},
      {"the same lap, another sector", kSessionRace, 10, 30, 30, 1, 5, 2, 30, 30, 0, 0, false, true},
      {"in the pit lane", kSessionRace, 10, 30, 30, 1, 6, 0, 30, 30, 0, 0, true, false},
      {"practice, 40 m behind a timed lap", kSessionPractice1, 40, 30, 30, 1, 6, 0, 30, 30, 1, 2, false, true},
      {"practice, both timed", kSessionPractice1, 40, 30, 30, 1, 6, 0, 30, 30, 2, 2, false, false},
      {"practice, slow for the waypoint", kSessionPractice1, 40, 19, 19, 1, 6, 0, 30, 30, 1, 2, false, false},
      {"practice, 55 m behind", kSessionPractice1, 55, 30, 30, 1, 6, 0, 30, 30, 1, 2, false, false},
  };
  for (int mode : {0, 2})
    for (const Row& r : kRows) {
      SCOPED_TRACE(std::string(r.what) + " mode " + std::to_string(mode));
      Field(mode);
      gGame.sessionType = r.session;
      gPlayerFile.flagRules[PlayerFile::kCurrent].SetClamped(0);  // level 0: not gated
      VehicleSlot& car = gDynMan.slots[kCar];
      VehicleSlot& other = gDynMan.slots[1];
      // The whole field is parked 300 m away first, so that only slot 1, placed afterwards, can be
      // the car behind.
      for (int s = 0; s < 4; ++s) RunOnRing(gDynMan.slots[s], 600.0f + 5.0f * s, 0.0f, 0.0f);
      RunOnRing(car, 300.0f, 0.0f, r.speed);
      RunOnRing(other, 300.0f - r.behind, 0.0f, r.other_speed);
      for (ScoringRecord* s : {&R(), &other.scoring}) {
        s->ResetForSession();
        s->raceStatus = 5;
      }
      R().position = 5;
      R().lapsCompleted = 5;
      // The last lap time is stored at completed laps minus one, so 5 laps puts it at index 4. The
      // other car's index follows its own lap count in the same way.
      R().lapTimes[4] = r.own_lap;
      R().lapValidity = r.own_validity;
      other.scoring.position = r.other_position;
      other.scoring.lapsCompleted = r.other_laps;
      other.scoring.lapTimes[r.other_laps - 1] = r.other_lap;
      other.scoring.sector = r.other_sector;
      other.scoring.lapValidity = r.other_validity;
      car.dynamics.pitState.inPitLane = r.in_pit_lane;
      // A racing driver keeps the status it is told.
      car.driver.states.aiState = 5;
      R().CheckRules(0.025f, 0);
      EXPECT_EQ(R().raceStatus, r.shown ? 11 : 5);
      if (r.shown) {
        EXPECT_EQ(R().blueFlagCar, 1);
      }
      // Taken down at the next step without one; "Ignored Blue Flags" never grows.
      RunOnRing(other, 500.0f, 0.0f, r.other_speed);
      // The other car is now 200 m ahead instead of close behind, so this one step must restore
      // the status of 5.
      R().CheckRules(0.025f, 0);
      EXPECT_EQ(R().raceStatus, 5);
      EXPECT_EQ(R().blueFlagIgnoredTime, 0.0f);
      EXPECT_EQ(gOutgoingQueue.Count(), 0);
    }
}

// The contact is planted with its severity already worked out, and the rule step judges it once
// 1.5 s have passed. A severity of 2 against a sensitivity of 1.5 warns, 3.1 is a stop/go with
// value 10, and 1.4 is ignored even with a finding on record. Earlier findings raise the outcome:
// with one a severity of 2 becomes a stop/go, with two a disqualification. Practice only warns.
TEST_F(PenaltyTest, DangerousDriving) {
  aitest::LayRing(1000.0f);
  struct Row {
    const char* what;
    int session;
    float level;       // the stored severity; the other car turned nothing since
    int earlier;       // findings before
    int other_mode;
    float after;       // s from the contact to the rule step
    const char* shown;  // "" none
    const char* p23;
    bool disqualified, judged;
  } const kRows[] = {
      {"L 2 warns", kSessionRace, 2, 0, 1, 1.6f, "Warning: Dangerous Driving", "", false, true},
      {"L 3.1 is a stop/go", kSessionRace, 3.1f, 0, 2, 1.6f, "Stop/Go Penalty: Dangerous Driving", "01 0A", false, true},
      {"a second finding", kSessionRace, 2, 1, 1, 1.6f, "Stop/Go Penalty: Dangerous Driving", "01 0A", false, true},
      {"a third finding", kSessionRace, 2, 2, 1, 1.6f, "Disqualified: Dangerous Driving", "", true, true},
      {"below the sensitivity", kSessionRace, 1.4f, 1, 1, 1.6f, "", "", false, false},
      {"before 1.5 s", kSessionRace, 3.1f, 0, 1, 1.4f, "", "", false, false},
      {"a car neither AI nor remote", kSessionRace, 3.1f, 0, 3, 1.6f, "", "", false, false},
      {"practice: L 3.1 warns", kSessionPractice1, 3.1f, 0, 1, 1.6f, "Warning: Dangerous Driving", "", false, true},
  };
  for (const Row& r : kRows) {
    SCOPED_TRACE(r.what);
    Field(0);
    gGame.sessionType = r.session;
    gPlayerFile.unsportsmanlikeSensitivitity[PlayerFile::kCurrent].value = 1.5f;
    VehicleSlot& car = gDynMan.slots[kCar];
    VehicleSlot& other = gDynMan.slots[1];
    other.dynamics.SetControlMode(r.other_mode, false);
    RunOnRing(car, 100.0f, 0.0f, 20.0f);
    RunOnRing(other, 110.0f, 0.0f, 20.0f);
    R().dangerousCount = r.earlier;
    R().contactOther = 1;
    R().contactTime = 50.0f;
    R().contactSeverity = r.level;
    R().contactOtherCosine = 0.0f;
    R().contactZ = 0.0f;
    // The waiting time is measured on the car's own step time: a contact at 50 seen at 51.4 is
    // still waiting, while at 51.6 it is due.
    car.dynamics.lastStepTime = 50.0f + r.after;
    R().CheckRules(0.025f, 0);
    std::string shown;
    for (const auto& l : gMessageDisplay.Lines()) shown += l.text;
    EXPECT_EQ(shown, r.shown);
    const auto p23 = Posted(23);
    EXPECT_EQ(p23.empty() ? "" : Hex(p23[0]), r.p23);
    EXPECT_EQ(Posted(28).size(), r.disqualified ? 1u : 0u);
    EXPECT_EQ(R().dangerousCount, r.earlier + (r.judged ? 1 : 0));
    // The judgement time is written only when a finding was made; a contact dismissed as too light
    // leaves it at the reset value, so it does not start the quiet period in which further
    // contacts are ignored.
    EXPECT_EQ(R().lastJudgementTime, r.judged ? 50.0f + r.after : ScoringRecord::kLongAgo);
    // Waiting, the contact stays; judged or not, it is forgotten after 1.5 s.
    EXPECT_EQ(R().contactOther, r.after < 1.5f ? 1 : -1);
  }
}

TEST_F(PenaltyTest, AContactIsRecordedOnceAndOnlyByTheAuthority) {
  aitest::LayRing(1000.0f);
  VehicleSlot& car = gDynMan.slots[kCar];
  // The car runs at 20 m/s, 4 m behind and slightly inside one doing 10 m/s, so it closes at about
  // 10 m/s and the contact has a real severity to compute.
  auto place = [&] {
    RunOnRing(car, 100.0f, 0.0f, 20.0f);
    RunOnRing(gDynMan.slots[1], 104.0f, 1.0f, 10.0f);
  };
  Field(0);
  place();
  R().JudgeContact(1, 10.0f);
  EXPECT_EQ(R().contactOther, 1);
  EXPECT_EQ(R().contactTime, 10.0f);
  EXPECT_TRUE(std::isfinite(R().contactSeverity));
  // Within 2 s only the last contact time moves.
  R().contactOther = -1;
  // The record is cleared by hand first, so that a repeat contact 1.5 s later would be seen if it
  // were stored again.
  R().JudgeContact(1, 11.5f);
  EXPECT_EQ(R().contactOther, -1);
  EXPECT_EQ(R().lastContactTime, 11.5f);
  EXPECT_EQ(R().contactTime, 10.0f);
  // Within 9 s of the last judgement: ignored.
  R().lastJudgementTime = 10.0f;
  // At 18.0 the last contact is 6.5 s old, well past the 2 s rule, so it is the judgement 8 s
  // earlier that blocks this one. At 19.5 the judgement is 9.5 s old and the contact is recorded.
  R().JudgeContact(1, 18.0f);
  EXPECT_EQ(R().contactOther, -1);
  R().JudgeContact(1, 19.5f);
  EXPECT_EQ(R().contactOther, 1);
  // Two cars in one place at one speed: no closing, no separation, no number lost.
  Field(0);
  RunOnRing(car, 100.0f, 0.0f, 20.0f);
  RunOnRing(gDynMan.slots[1], 100.0f, 0.0f, 20.0f);
  R().JudgeContact(1, 10.0f);
  // With no distance and no speed between the cars there is no direction to measure along, and
  // dividing by either would give a value that is not a number. The contact must still be
  // recorded, with a severity of exactly 0.
  EXPECT_EQ(R().contactOther, 1);
  EXPECT_EQ(R().contactSeverity, 0.0f);
  // A client, or rules off: nothing recorded.
  for (int what = 0; what < 2; ++what) {
    Field(0);
    place();
    if (what == 0) gGame.controlFlags = kClient;
    if (what == 1) gPlayerFile.flagRules[PlayerFile::kCurrent].SetClamped(0);
    R().JudgeContact(1, 10.0f);
    EXPECT_EQ(R().contactOther, -1);
  }
}

}  // namespace
