// Race control's sessions: the settings each session opens with, timed sessions by
// the clock, the race start (session start message, countdown, green) and the
// messages that carry it.
#include "ai/steward.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "ai/ai_db.h"
#include "ai/aiw_writer.h"
#include "audio/commentary.h"
#include "ai/pace_car.h"
#include "common/key_tree.h"
#include "engine/actor.h"
#include "engine/instance.h"
#include "engine/vidman.h"
#include "net/NetComm.h"
#include "net/net_comm_impl.h"
#include "presentation/camera_manager.h"
#include "presentation/message_display.h"
#include "race/event_dispatch.h"
#include "race/event_queue.h"
#include "shell/plrfile.h"
#include "tests/ai/race_control_helpers.h"
#include "tests/race/race_fixture.h"
#include "tests/support/test_support.h"
#include "tools/trackgen/oval.h"

namespace {

using racetest::RaceTest;
using aitest::Hex;
using aitest::Posted;
using aitest::Shown;

// The tests share one setup: three cars from MakeField, the game in its run phase, and a race
// clock that moves when a test sets it with At. Results are read from the globals (gSteward,
// gGame, gDynMan) and from the outgoing queue, where a posted message stays until Drain dispatches
// it or Discard drops it.
class StewardTest : public RaceTest {
 protected:
  void SetUp() override {
    RaceTest::SetUp();
    MakeField(3);
    gGame.phase = Game::kRun;
  }
  // Puts a key under a named node of the game database, creating the node at the top level when
  // Find does not know it, so that a test can set keys right after ResetForTest.
  void Key(const char* node, const char* key, const char* value) {
    KeyTreeNode* n = gGameDatabase.Find(node);
    if (!n) n = gGameDatabase.AddNode(node, "", nullptr, nullptr);
    gGameDatabase.AddNode(key, value, nullptr, n);
  }
  void At(double t) { gVidMan.raceClock = t; }
  // One frame of the authority: race control, then the outgoing queue's dispatch.
  void Frame(double t, double dt = 0.025) {
    // The frame time must be set before Update, because a stopped session clock is moved on by it.
    // The drain at the end applies what Update posted, so a test that wants to read a message
    // calls Update itself and looks at the queue before draining.
    gVidMan.frameTime = dt;
    At(t);
    gSteward.Update();
    gOutgoingQueue.Drain();
  }
};

// A timed session's end is its opening at 5 s plus its length: 60 minutes give 5 + 3600 = 3605 and
// a duration of 2 gives 5 + 120 = 125. The times of day are seconds after midnight, so 14:30 is 14
// * 3600 + 30 * 60 = 52200. The speeds are in m/s: 50 mph is 22.352. The laps ratio adds one to
// both counts, (200 + 1) / (50 + 1).
TEST_F(StewardTest, RestartTakesTheSessionKeysOfTheGameDatabase) {
  struct Row {
    const char* what;
    int session;
    const char* key;
    const char* value;
    float formation;
    int time_of_day;
    float end;
    float ratio;
  } const kRows[] = {
      {"no keys", 4, nullptr, nullptr, 22.222221f, 32400, 3605.0f, 1.0f},
      {"formation speed in mph", 4, "FormationSpeedMPH", "50", 22.352f, 32400, 3605.0f, 1.0f},
      {"start time", 4, "Practice4Start", "14:30", 22.222221f, 52200, 3605.0f, 1.0f},
      {"a start of one field is ignored", 4, "Practice4Start", "14", 22.222221f, 32400, 3605.0f, 1.0f},
      {"duration in minutes", 4, "Practice4Duration", "2", 22.222221f, 32400, 125.0f, 1.0f},
      {"race laps of the track set only the ratio", 7, "RaceLaps", "200", 22.222221f, 32400, 0.0f, 201.0f / 51.0f},
  };
  for (const Row& r : kRows) {
    SCOPED_TRACE(r.what);
    // Without the reset a key set by an earlier row, such as the start time, would still apply in
    // the rows after it.
    gGameDatabase.ResetForTest();
    if (r.key) Key("DefaultScoring", r.key, r.value);
    // The player's 50 laps are what the race runs; the track's RaceLaps key of 200 must leave
    // raceLaps at 50 and show up in the ratio alone.
    gPlayerFile.raceLaps[PlayerFile::kCurrent].SetClamped(50);
    gGame.sessionType = r.session;
    gSteward.Restart();
    EXPECT_FLOAT_EQ(gSteward.formationSpeed, r.formation);
    EXPECT_EQ(gSteward.timeOfDay, r.time_of_day);
    EXPECT_STREQ(gSteward.day, "Wednesday");
    // A race is judged by its lap count here, so the end time of the race row is not compared.
    if (r.session != 7) {
      EXPECT_FLOAT_EQ(gSteward.endTime, r.end);
    } else {
      EXPECT_EQ(gSteward.raceLaps, 50);
    }
    EXPECT_FLOAT_EQ(gSteward.lapsRatio, r.ratio);
  }
  // The race's own entry overrides the defaults.
  gGameDatabase.ResetForTest();
  Key("DefaultScoring", "Practice4Day", "Monday");
  // The override sits two levels down: SeasonRaces, then a node named after the current scene
  // description, then the same key name as in DefaultScoring. With both Practice4Day entries
  // present, the deeper one has to win.
  KeyTreeNode* races = gGameDatabase.AddNode("SeasonRaces", "", nullptr, nullptr);
  KeyTreeNode* race = gGameDatabase.AddNode(gPlayerFile.sceneDescription.Get(), "", nullptr, races);
  gGameDatabase.AddNode("Practice4Day", "Saturday night long", nullptr, race);
  gGame.sessionType = 4;
  gSteward.Restart();
  EXPECT_STREQ(gSteward.day, "Saturday ni");  // at most 11 characters
}

// Both limits are inclusive: the session is still in phase 0 at 4.9 s and in phase 5 at exactly
// 5.0 s, and it goes to phase 8 at exactly 125.0 s. The end time itself must not move while the
// session runs.
TEST_F(StewardTest, ATimedSessionOpensAtFiveSecondsAndClosesAtItsEnd) {
  gGame.sessionType = 4;
  Key("DefaultScoring", "Practice4Duration", "2");
  gSteward.Restart();
  struct Step {
    double t;
    int phase;
    float end;
  } const kSteps[] = {{4.9, 0, 125.0f}, {5.0, 5, 125.0f}, {124.9, 5, 125.0f}, {125.0, 8, 125.0f}};
  for (const Step& s : kSteps) {
    Frame(s.t);
    EXPECT_EQ(gGame.racePhase, s.phase) << s.t;
  }
  // A red flag stops the session clock.
  gGame.sessionType = 4;
  // The two-minute duration is still in the database, so this restart brings the end time back to
  // 125 before the red flag is tried.
  gSteward.Restart();
  Frame(5.0);
  gGame.SetRacePhase(7);
  // The end is pushed back by the frame time of the frames run under the flag, not by the clock's
  // own movement. The clock jumps from 5.0 to 6.0 before the first of them, yet 40 frames of 0.025
  // s move the end by 1 s, to 126.
  for (int i = 0; i < 40; ++i) Frame(6.0 + i * 0.025);
  EXPECT_NEAR(gSteward.endTime, 125.0f + 40 * 0.025f, 1e-3f);
}

// The three settings choose the phase a race opens in. Reconnaissance comes first and lasts 1800 s
// from the opening at 5 s; with a grid walkthrough as well, it gives up 300 s, so its end falls
// from 1805 to 1505. Without reconnaissance the walkthrough opens in phase 2, the formation lap
// alone in phase 3, and with nothing set the race waits in phase 4 with no start or end time yet.
TEST_F(StewardTest, TheRaceStartSequence) {
  gGame.sessionType = 7;
  struct Row {
    int reconnaissance, walkthrough, formation;
    int phase;
    float start, end;
  } const kRows[] = {
      {1, 0, 0, 0, 5.0f, 1805.0f},       {1, 1, 0, 0, 5.0f, 1505.0f},
      {0, 1, 0, 2, 0.0f, 300.0f},        {0, 0, 1, 3, 0.0f, 0.0f},
      {0, 0, 0, 4, Steward::kNone, Steward::kNone},
  };
  for (const Row& r : kRows) {
    SCOPED_TRACE(testing::Message() << r.reconnaissance << r.walkthrough << r.formation);
    gPlayerFile.reconnaissance[PlayerFile::kCurrent].SetClamped(r.reconnaissance);
    gPlayerFile.gridWalkthrough[PlayerFile::kCurrent].SetClamped(r.walkthrough);
    gPlayerFile.formationLap[PlayerFile::kCurrent].SetClamped(r.formation);
    gSteward.Restart();
    EXPECT_EQ(gGame.racePhase, r.phase);
    // Exact comparison is meant here: kNone is a marker value, and the other times are whole
    // seconds that a float holds exactly.
    EXPECT_EQ(gSteward.greenTime, r.start);
    EXPECT_EQ(gSteward.endTime, r.end);
  }
  // Reconnaissance with the walkthrough: practice to 1505 s, the pit exit red at 905 s,
  // then 300 s of presentation.
  gPlayerFile.reconnaissance[PlayerFile::kCurrent].SetClamped(1);
  gPlayerFile.gridWalkthrough[PlayerFile::kCurrent].SetClamped(1);
  gPlayerFile.formationLap[PlayerFile::kCurrent].SetClamped(0);
  gSteward.Restart();
  Frame(5.0);
  EXPECT_EQ(gGame.racePhase, 1);
  EXPECT_EQ(gSteward.pitLight1.state, 1);
  Frame(904.0);
  EXPECT_EQ(gSteward.pitLight1.state, 1);
  // 905 is 600 s before the end of reconnaissance at 1505; the frame at 904 shows that the light
  // does not change early.
  Frame(905.0);
  EXPECT_EQ(gSteward.pitLight1.state, 2);
  Frame(1505.0);
  EXPECT_EQ(gGame.racePhase, 2);
  // The walkthrough's 300 s start at the end of reconnaissance, 1505 + 300 = 1805, which is the
  // same moment at which reconnaissance without a walkthrough would have ended.
  EXPECT_EQ(gSteward.endTime, 1805.0f);
}

// Runs the start in two parts. The first counts the session start messages over 100 frames and
// checks the two times they carry: the countdown base, 3 s after the sending frame, and the start,
// 1 to 3 s after that base. The second steps the session clock around those times, since the start
// varies within its range and has to be read from the message.
TEST_F(StewardTest, OneSessionStartPerStartAndTheCountdownFromIt) {
  gGame.sessionType = 7;
  gPlayerFile.gridWalkthrough[PlayerFile::kCurrent].SetClamped(0);
  // Asks for the longest race time the setting accepts, which the end time check further down
  // relies on.
  gPlayerFile.raceTime[PlayerFile::kCurrent].SetClamped(INT32_MAX);
  gSteward.Restart();
  ASSERT_EQ(gGame.racePhase, 4);
  int sent = 0;
  float base = 0, start = 0;
  for (int f = 0; f < 100; ++f) {  // up to the first light
    const double t = 1.0 + f * 0.025;
    gVidMan.frameTime = 0.025;
    At(t);
    // Update is called without Frame so that the message can be read while it is still queued.
    // Draining afterwards is what hands the times to race control, and a second message in a later
    // frame would raise the count above one.
    gSteward.Update();
    for (const EventMessage& m : Posted(20)) {
      ++sent;
      m.ReadF32(0, &base);
      m.ReadF32(4, &start);
      EXPECT_FLOAT_EQ(base, static_cast<float>(t) + 3.0f);  // offline lead time
      EXPECT_GE(start, base + 1.0f);
      EXPECT_LE(start, base + 3.0f);
    }
    gOutgoingQueue.Drain();
  }
  EXPECT_EQ(sent, 1);
  // The base is taken over when the message is dispatched, so this also shows that the authority
  // acts on its own session start.
  EXPECT_EQ(gSteward.countdownBase, base);
  // The end time is far off: minutes times 60 in 32 bits would have wrapped.
  EXPECT_GT(gSteward.endTime, start);
  // The lights count down from the base; at the start time the pace lap begins.
  At(base + 0.5);
  gSteward.UpdateSessionClock();
  EXPECT_EQ(gSteward.startLight.state, 1);
  // The phase must hold until the start time itself: a hundredth of a second before it the race is
  // still in phase 4, and at the start time it goes to phase 3 and the light goes out.
  At(start - 0.01);
  gSteward.UpdateSessionClock();
  EXPECT_EQ(gGame.racePhase, 4);
  At(start);
  gSteward.UpdateSessionClock();
  EXPECT_EQ(gGame.racePhase, 3);
  EXPECT_EQ(gSteward.startLight.state, 0);
}

// The network start has a fixed timetable: the message goes out at 31.0 s with its base at 32.5 s,
// a lead of 1.5 s where the offline game uses 3 s. The clock shown at time 0 is 32.5 - 0 + 1 =
// 33.5, cut to whole seconds.
TEST_F(StewardTest, InANetworkGameTheStartWaitsFor31SecondsAndShowsTheClock) {
  gNetComm.Impl().networkMode = 1;
  gGame.sessionType = 7;
  gPlayerFile.gridWalkthrough[PlayerFile::kCurrent].SetClamped(0);
  gSteward.Restart();
  Frame(0.0);
  EXPECT_TRUE(Posted(20).empty());
  EXPECT_TRUE(Shown("00:33")) << "32.5 - 0 + 1";
  Frame(30.975);
  // Frame drains the queue, so a session start sent by 30.975 s would already have set the base.
  // That it is still kNone shows nothing went out one frame early.
  EXPECT_EQ(gSteward.countdownBase, Steward::kNone);
  gVidMan.frameTime = 0.025;
  At(31.0);
  // Update alone, without a drain, keeps the message in the queue for the checks that follow.
  gSteward.Update();
  const auto m = Posted(20);
  ASSERT_EQ(m.size(), 1u);
  float base = 0;
  m[0].ReadF32(0, &base);
  EXPECT_FLOAT_EQ(base, 32.5f);
}

// Slot 1 is the leader because it is the one car in the line-up. On the 1600 m ring three quarters
// of a lap is 1200 m, so 0.7 puts it at 1120 m, short of that, and 0.9 at 1440 m. At clock 100 a
// change at 96 is 4 s old and too fresh, while one at 95 is exactly 5 s old and counts as settled.
TEST_F(StewardTest, RestartReadyWaitsForThePaceCarTheLeaderAndASettledLineUp) {
  gGame.sessionType = 7;
  gSteward.lineUp.Add(1, 0.0f);
  aitest::LayRing(1600.0f);
  const float lap = gAIDatabase.lapLength;
  struct Row {
    const char* what;
    bool pace_car_on_track;
    float leader_distance;  // fraction of the lap
    uint32_t counter;
    bool latch;
    float change_time;
    bool ready;
    bool withheld;  // message 40 posted
  } const kRows[] = {
      {"pace car on the track", true, 0.9f, 0, false, 0.0f, false, false},
      {"leader short of three quarters", false, 0.7f, 0, true, 0.0f, false, false},
      {"short, on its marked lap, latch set: withheld", false, 0.7f, 1, true, 0.0f, false, true},
      {"short, on its marked lap, no latch", false, 0.7f, 1, false, 0.0f, false, false},
      {"line-up changed under 5 s ago", false, 0.9f, 0, false, 96.0f, false, false},
      {"settled for 5 s", false, 0.9f, 0, false, 95.0f, true, false},
  };
  for (const Row& r : kRows) {
    SCOPED_TRACE(r.what);
    // The queue is emptied first so that the message counts below belong to this row.
    gOutgoingQueue.Discard();
    gDynMan.slots[48].dynamics.SetControlMode(r.pace_car_on_track ? 1 : -1, false);
    gDynMan.slots[48].SetOnTrack(r.pace_car_on_track);
    aitest::PlaceOnRing(gDynMan.slots[1], r.leader_distance * lap);
    gDynMan.slots[1].scoring.lineUpValue = r.counter;
    // The latch has to be set anew in each row, because RestartReady can change it, as the last
    // check of this test shows.
    gSteward.restartLatch = r.latch;
    gSteward.lineUp.changeTime = r.change_time;
    At(100.0);
    EXPECT_EQ(gSteward.RestartReady(), r.ready);
    EXPECT_EQ(Posted(40).size(), r.withheld ? 1u : 0u);
    EXPECT_TRUE(Posted(6).empty());  // offline: a message line instead
  }
  // Not ready on a settling line-up sets the latch for the next ask.
  gSteward.lineUp.changeTime = 99.0f;
  EXPECT_FALSE(gSteward.RestartReady());
  EXPECT_TRUE(gSteward.restartLatch);
}

// A queue record that an earlier message filled, then drained: the next post reuses it.
void DirtyTheQueue() {
  EventMessage* m = gOutgoingQueue.Post();
  // Any payload byte the next message leaves unwritten would show up as 0xAB. The length is set to
  // the full payload as well, so that neither is right by accident.
  std::memset(m->payload, 0xAB, sizeof m->payload);
  m->EncodeHeader(event::kRaceControl, 6, event::kMaxPayload, event::kNoSlot, 0, event::kOrdinary);
  gOutgoingQueue.Discard();
}

// The networked counterpart of the withheld row: the notice goes out as a chat message, subtype 6,
// instead of a line on the player's own display.
TEST_F(StewardTest, TheWithholdingChatLineIsItsTextAndTerminatorInAZeroedRecord) {
  gNetComm.Impl().networkMode = 1;
  DirtyTheQueue();
  gSteward.lineUp.Add(1, 0.0f);
  gDynMan.slots[1].scoring.lineUpValue = 1;
  gSteward.restartLatch = true;
  EXPECT_FALSE(gSteward.RestartReady());
  const auto m = Posted(6);
  ASSERT_EQ(m.size(), 1u);
  // The text has 52 characters, so its terminator is byte 52 and the 54 bytes sent include one
  // more, byte 53. That byte must be 0 too and not the 0xAB of the record's earlier use.
  EXPECT_EQ(m[0].Length(), 54);
  EXPECT_STREQ(reinterpret_cast<const char*>(m[0].payload), "Withholding Green Flag Until Track Order Has Settled");
  EXPECT_EQ(m[0].payload[53], 0);
}

// The second argument of GreenFlag names a slot to leave alone: slot 0 goes to race status 9,
// while slot 2 keeps 3. The message to the clients carries the green's own time, 61.5, and is sent
// with guaranteed delivery.
TEST_F(StewardTest, GreenFlagStartsEveryCarAndTellsTheClients) {
  gGame.sessionType = 7;
  for (int i = 0; i < 3; ++i) gDynMan.slots[i].scoring.ResetForSession();
  gSteward.GreenFlag(61.5f, 2);
  EXPECT_EQ(gSteward.greenTime, 61.5f);
  EXPECT_EQ(gDynMan.slots[0].scoring.raceStatus, 9);
  EXPECT_EQ(gDynMan.slots[2].scoring.raceStatus, 3);  // the car named stays
  const auto m = Posted(38);
  ASSERT_EQ(m.size(), 1u);
  EXPECT_EQ(m[0].Time(), 61.5f);
  EXPECT_EQ(m[0].Delivery(), event::kGuaranteed);
  EXPECT_TRUE(Shown("Green Flag"));
}

TEST_F(StewardTest, AllOnGridSpotsNotUntil30SecondsAfterTheEnd) {
  gSteward.endTime = 100.0f;
  // 129.9 is 29.9 s after the end time of 100, just inside the waiting period; what is answered
  // from 130 on is not checked here.
  At(129.9);
  EXPECT_FALSE(gSteward.AllOnGridSpots());
}

// Pins the eight payload bytes: a little-endian float, then two 16-bit integers. A counted lap
// sends the lap time, 105 - 45 = 60.0, which is 0x42700000. A crossing that does not count sends
// the crossing's clock time, 65.0 or 0x42820000, with -1 in place of the laps.
TEST_F(StewardTest, CrossingMessageBytes) {
  gGame.sessionType = 7;
  gGame.racePhase = 5;
  ScoringRecord& r = gDynMan.slots[0].scoring;
  r.ResetForSession();
  r.startLine = false;
  r.sector = 2;
  r.lapValidity = 2;
  r.lapStart = 45.0f;
  r.CrossTimingLine(0, 105.0f);
  gSteward.raceLaps = 3;
  const auto lap = Posted(8);
  ASSERT_EQ(lap.size(), 1u);
  EXPECT_EQ(Hex(lap[0].payload, 8), "00 00 70 42 00 00 00 00");  // 60.0, code 0, laps 0
  gOutgoingQueue.Discard();
  gGame.racePhase = 3;  // not counted: the pass form
  r.CrossTimingLine(1, 65.0f);
  const auto pass = Posted(8);
  ASSERT_EQ(pass.size(), 1u);
  EXPECT_EQ(Hex(pass[0].payload, 8), "00 00 82 42 01 00 FF FF");  // 65.0, code 1, -1
  EXPECT_EQ(pass[0].Delivery(), event::kOrdinary);
}

// With the authority's control flags set, a phase change (21) or session start (20) takes effect
// when its origin is local and is ignored when it comes from machine 2.
TEST_F(StewardTest, TheAuthorityActsOnlyOnItsOwnRaceControlDecisions) {
  gGame.controlFlags = 3;
  gGame.sessionType = 7;
  gGame.racePhase = 3;
  struct Row {
    int origin;
    bool applied;
  } const kRows[] = {{event::kLocalOrigin, true}, {2, false}};
  for (const Row& r : kRows) {
    SCOPED_TRACE(r.origin);
    gGame.racePhase = 3;
    EventMessage phase = Make(4, 21, 8, event::kNoSlot);
    const int32_t five = 5;
    std::memcpy(phase.payload, &five, 4);
    phase.origin = r.origin;
    phase.Dispatch();
    EXPECT_EQ(gGame.racePhase, r.applied ? 5 : 3);
    // The first row sets the base to 3.0. Without this reset the ignored row would still find that
    // value and look as if its message had been applied.
    gSteward.countdownBase = Steward::kNone;
    EventMessage start = Make(4, 20, 8, event::kNoSlot);
    const float times[2] = {3.0f, 4.5f};
    std::memcpy(start.payload, times, 8);
    start.origin = r.origin;
    start.Dispatch();
    EXPECT_EQ(gSteward.countdownBase == 3.0f, r.applied);
  }
  // A phase outside 0..8 is dropped.
  EventMessage bad = Make(4, 21, 8, event::kNoSlot);
  const int32_t nine = 9;
  std::memcpy(bad.payload, &nine, 4);
  gGame.racePhase = 3;
  bad.Dispatch();
  EXPECT_EQ(gGame.racePhase, 3);
}

}  // namespace

namespace {

// The engine's callbacks take the car from the car instance's SPECIAL1 and the
// line from the trigger's; a car value outside the field touches no record.
TEST_F(StewardTest, TriggerCallbacksTakeTheSlotFromTheSceneAndCheckIt) {
  gGame.sessionType = 7;
  gGame.racePhase = 5;
  gDynMan.slots[0].scoring.ResetForSession();
  gDynMan.slots[0].scoring.startLine = false;
  gDynMan.slots[0].scoring.sector = 2;
  struct Row {
    int32_t car;
    bool set;
    int32_t trigger;
    bool counted;  // slot 0's record crossed the line
    bool in_pit_lane;
  } const kRows[] = {
      {49, true, 0, false, false}, {-1, true, 0, false, false}, {63, true, -11, false, false},
      {0, false, 0, false, false},  // a car instance that carries no slot
      {0, true, -11, false, true},  {0, true, -25, false, false}, {0, true, 0, true, false},
  };
  for (const Row& r : kRows) {
    SCOPED_TRACE(testing::Message() << r.car << " " << r.trigger);
    gOutgoingQueue.Discard();
    VornInstance car, trigger;
    // Leaving SPECIAL1 unset is a case of its own: the row's car value is 0, but the instance
    // carries no slot and must not be taken for car 0.
    if (r.set) car.SetSpecialValue(VornInstance::kSpecial1, r.car);
    trigger.SetSpecialValue(VornInstance::kSpecial1, r.trigger);
    ProbeHit hit;
    hit.prober = &car;
    hit.target = &trigger;
    // Negative trigger values go to the pit callback and the others to the timing callback. Both
    // answer 0 whether or not they accept the hit, so the effect has to be read from the queue and
    // the pit state.
    const int answer = r.trigger < 0 ? Steward::OnPitStopTrigger(&hit) : Steward::OnTimingTrigger(&hit);
    EXPECT_EQ(answer, 0);
    EXPECT_EQ(Posted(8).size(), r.counted ? 1u : 0u);
    EXPECT_EQ(gDynMan.slots[0].dynamics.pitState.inPitLane, r.in_pit_lane);
  }
  // The sector began at 2 and is 0 now, which the one counted crossing brings about.
  EXPECT_EQ(gDynMan.slots[0].scoring.sector, 0);
}

}  // namespace

namespace {

// The standings fields the comparators are tried on, in the order the tables list them. In finish,
// 0 is still running, 1 finished and 3 disqualified; a best lap of -1 means no timed lap.
struct Car {
  int laps;
  int finish;
  float elapsed;
  bool start_line;
  int sector;
  float distance;
  int position;
  float best;
};

void Fill(VehicleSlot& s, const Car& c) {
  ScoringRecord& r = s.scoring;
  r.lapsCompleted = c.laps;
  r.finishStatus = c.finish;
  r.totalElapsed = c.elapsed;
  r.startLine = c.start_line;
  r.sector = c.sector;
  r.lapDistance = c.distance;
  r.position = c.position;
  r.bestLap = c.best;
}

// Several rows set the weaker criteria against the expected answer, which proves the order of
// precedence. With 5 laps to 4, car a leads although b has the higher sector, 900 m and the better
// position. The sign is negative when a goes first.
TEST_F(StewardTest, RunningOrderComparators) {
  struct Row {
    const char* what;
    bool race;
    Car a, b;  // slot 0 and slot 1
    int sign;  // of compare(a, b)
  } const kRows[] = {
      {"disqualified last", true, {9, 3, 0, false, 0, 0, 1, 0}, {1, 0, 0, false, 0, 0, 2, 0}, 1},
      {"more laps first", true, {5, 0, 0, false, 0, 0, 2, 0}, {4, 0, 0, false, 2, 900, 1, 0}, -1},
      {"same laps: the one still running first", true, {5, 1, 100, false, 0, 0, 1, 0}, {5, 0, 0, false, 2, 900, 2, 0}, 1},
      {"both finished: less elapsed first", true, {5, 1, 101, false, 0, 0, 1, 0}, {5, 1, 100, false, 0, 0, 2, 0}, 1},
      {"crossed since the green first", true, {0, 0, 0, true, 2, 900, 1, 0}, {0, 0, 0, false, 0, 10, 2, 0}, 1},
      {"higher sector first", true, {2, 0, 0, false, 2, 100, 2, 0}, {2, 0, 0, false, 1, 500, 1, 0}, -1},
      {"greater lap distance first", true, {2, 0, 0, false, 1, 400, 2, 0}, {2, 0, 0, false, 1, 500, 1, 0}, 1},
      {"tie: lower position", true, {2, 0, 0, false, 1, 500, 2, 0}, {2, 0, 0, false, 1, 500, 1, 0}, 1},
      {"tie: lower slot", true, {2, 0, 0, false, 1, 500, 1, 0}, {2, 0, 0, false, 1, 500, 1, 0}, -1},
      {"practice: timed before untimed", false, {0, 0, 0, false, 0, 0, 2, 61}, {0, 0, 0, false, 0, 0, 1, -1}, -1},
      {"practice: faster first", false, {0, 0, 0, false, 0, 0, 1, 61}, {0, 0, 0, false, 0, 0, 2, 60}, 1},
      {"practice: nobody timed, by position", false, {0, 0, 0, false, 0, 0, 2, -1}, {0, 0, 0, false, 0, 0, 1, -1}, 1},
      {"practice: disqualified last", false, {0, 3, 0, false, 0, 0, 1, 50}, {0, 0, 0, false, 0, 0, 2, -1}, 1},
  };
  for (const Row& r : kRows) {
    SCOPED_TRACE(r.what);
    Fill(gDynMan.slots[0], r.a);
    Fill(gDynMan.slots[1], r.b);
    const int32_t ab = r.race ? CompareRace(gDynMan.slots[0], gDynMan.slots[1])
                              : ComparePractice(gDynMan.slots[0], gDynMan.slots[1]);
    // The swapped call must give the opposite sign. Even two identical records do not compare
    // equal, because the slot number settles the tie.
    const int32_t ba = r.race ? CompareRace(gDynMan.slots[1], gDynMan.slots[0])
                              : ComparePractice(gDynMan.slots[1], gDynMan.slots[0]);
    EXPECT_EQ(ab > 0 ? 1 : (ab < 0 ? -1 : 0), r.sign);
    EXPECT_EQ(ba > 0 ? 1 : (ba < 0 ? -1 : 0), -r.sign);
  }
}

// Each comparator must be a strict weak order, or the sort may read out of its range.
TEST_F(StewardTest, RunningOrderComparatorsAreStrictWeakOrders) {
  constexpr int kCars = 12;
  // A fixed seed gives the same 40 fields on each run, so a failure can be repeated. The draw uses
  // the upper bits because the low bits of this kind of generator repeat after short periods.
  uint32_t seed = 12345;
  auto next = [&seed](int n) {
    seed = seed * 1103515245u + 12345u;
    return static_cast<int>((seed >> 16) % static_cast<uint32_t>(n));
  };
  for (int round = 0; round < 40; ++round) {
    // The values come from very small ranges so that ties are frequent, which is where an ordering
    // tends to break. The braces matter as well: they fix the draws to left-to-right order, which
    // function arguments would not.
    for (int i = 0; i < kCars; ++i)
      Fill(gDynMan.slots[i], Car{next(3), next(4), static_cast<float>(next(3)), next(2) == 0, next(3),
                                 static_cast<float>(next(3)) * 100.0f, next(4), next(2) ? -1.0f : 60.0f + next(3)});
    for (auto cmp : {CompareRace, ComparePractice}) {
      auto less = [cmp](int a, int b) { return cmp(gDynMan.slots[a], gDynMan.slots[b]) < 0; };
      // Checks that no car comes before itself, that no two cars come before each other, and that
      // a before b and b before c gives a before c, over 12 * 12 * 12 triples for each comparator.
      for (int a = 0; a < kCars; ++a) {
        EXPECT_FALSE(less(a, a));
        for (int b = 0; b < kCars; ++b) {
          if (less(a, b)) {
            EXPECT_FALSE(less(b, a));
          }
          for (int c = 0; c < kCars; ++c) {
            if (less(a, b) && less(b, c)) {
              EXPECT_TRUE(less(a, c)) << a << b << c;
            }
          }
        }
      }
    }
  }
}

// Race control asks the car model where a car is: the running order holds a car at
// the line while its record and its nearest waypoint lie on opposite sides of it, a
// client takes the wrapped distance, the gaps the line times.
TEST_F(StewardTest, LapDistancesComeFromTheCarModel) {
  aitest::LayRing(1600.0f);  // waypoints 10 m apart, sector lines at 533.3 and 1066.7 m
  const struct {
    const char* what;
    float s;
    int sector;
    float order, client, secondary;
  } kRows[] = {
      {"between waypoints: projected, not the waypoint's", 805.0f, 1, 805.0f, 805.0f, 20.125f},
      {"past the line, crossing not yet counted: held at the lap's end", 4.0f, 2, 1600.0f, 4.0f, 40.1f},
      {"short of the line, record already past it: held at 0", 1594.0f, 0, 0.0f, 1594.0f, -0.15f},
      {"short of the line on its lap", 1594.0f, 2, 1594.0f, 1594.0f, 39.85f},
      {"past the line, counted", 4.0f, 0, 4.0f, 4.0f, 0.1f},
  };
  VehicleSlot& car = gDynMan.slots[0];
  for (const auto& r : kRows) {
    SCOPED_TRACE(r.what);
    aitest::PlaceOnRing(car, r.s);
    car.scoring.sector = r.sector;
    // Starts from a value none of the rows expects, so an update that writes nothing fails the
    // check.
    car.scoring.lapDistance = -1.0f;
    gGame.controlFlags = 3;
    // A timer at 0 makes the order update due at once; the control flags above make this the
    // authority's path, and clearing them below selects the client's.
    gSteward.orderTimer = 0.0f;
    gSteward.UpdateRunningOrder();
    EXPECT_NEAR(car.scoring.lapDistance, r.order, 0.01f);
    gGame.controlFlags = 0;
    gSteward.UpdateSessionClock();
    EXPECT_NEAR(car.scoring.lapDistance, r.client, 0.01f);
    EXPECT_NEAR(gSteward.SecondaryLapDistance(car), r.secondary, 0.001f);
  }
}

// The cars are 0, 200 and 600 m behind the leader. The bytes fit 255 * (reach - gap) / range,
// where reach is the smaller of the range and the last car's gap. For 750 m that is 600 / 750 =
// 0.8 or 204, 400 / 750 or 136, and 0. A range of 0.5 acts as half the 1000 m lap: 500 / 500 is
// 255, 300 / 500 is 153, and the last car, beyond the range, gets 0.
TEST_F(StewardTest, SpeedCompensationByDistanceBehindTheLeader) {
  gAIDatabase.lapLength = 1000.0f;
  gPlayerFile.speedCompensation[PlayerFile::kCurrent].SetClamped(10);
  const struct {
    float range;
    uint8_t expect[3];
  } kRows[] = {{750.0f, {204, 136, 0}}, {0.5f, {255, 153, 0}}};
  for (const auto& r : kRows) {
    SCOPED_TRACE(r.range);
    gOutgoingQueue.Discard();
    // A last message far in the past keeps the once-a-second limit from blocking this row's send.
    gSteward.gapMessageTime = -1.0e9f;
    gPlayerFile.speedCompDist.value = r.range;
    const float totals[3] = {3500.0f, 3300.0f, 2900.0f};
    for (int i = 0; i < 3; ++i) {
      // Splits the total distance into whole laps and the rest: 3500 m on a 1000 m lap is 3 laps
      // and 500 m.
      gDynMan.activeList[i]->scoring.lapsCompleted = static_cast<int>(totals[i] / 1000.0f);
      gDynMan.activeList[i]->scoring.lapDistance = totals[i] - 1000.0f * static_cast<float>(static_cast<int>(totals[i] / 1000.0f));
    }
    const int32_t order[3] = {gDynMan.activeList[0]->slotId, gDynMan.activeList[1]->slotId, gDynMan.activeList[2]->slotId};
    gSteward.SendSpeedCompensation(order, 3);
    const auto m = Posted(9);
    ASSERT_EQ(m.size(), 1u);
    ASSERT_EQ(m[0].Length(), 3);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(m[0].payload[i], r.expect[i]) << i;
  }
}

// The race clock starts over with each race, so the time of the last message must start over too.
// If 2500 were kept through the restart, the second race would send nothing until its own clock
// had passed that value.
TEST_F(StewardTest, TheNextRaceSendsSpeedCompensationFromItsStart) {
  gAIDatabase.lapLength = 1000.0f;
  gPlayerFile.speedCompensation[PlayerFile::kCurrent].SetClamped(10);
  gGame.sessionType = 7;
  const int32_t order[3] = {gDynMan.activeList[0]->slotId, gDynMan.activeList[1]->slotId,
                            gDynMan.activeList[2]->slotId};
  // The first race's last message late in its clock; each race then asks once a second.
  const struct {
    double clock;
    bool restart;
    size_t sent;
  } kSteps[] = {{0.5, true, 0}, {1.0, false, 1}, {1.5, false, 0}, {2500.0, false, 1},
                {0.5, true, 0}, {1.0, false, 1}, {2.0, false, 1}};
  for (const auto& step : kSteps) {
    SCOPED_TRACE(step.clock);
    if (step.restart) gSteward.Restart();
    // Comes after Restart so that anything the restart itself posted is not counted.
    gOutgoingQueue.Discard();
    At(step.clock);
    gSteward.SendSpeedCompensation(order, 3);
    EXPECT_EQ(Posted(9).size(), step.sent);
  }
}

TEST_F(StewardTest, ThePresentationPhaseTicksWithOneZeroByte) {
  gGame.sessionType = 7;
  gPlayerFile.reconnaissance[PlayerFile::kCurrent].SetClamped(0);
  gPlayerFile.gridWalkthrough[PlayerFile::kCurrent].SetClamped(1);
  gSteward.Restart();
  ASSERT_EQ(gGame.racePhase, 2);
  // A reused record full of 0xAB makes the zero byte meaningful: the tick has to write it.
  DirtyTheQueue();
  gVidMan.frameTime = 0.025;
  At(10.0);
  gSteward.UpdateSessionClock();
  std::vector<EventMessage> ticks;
  EventMessage m;
  // The queue is read directly because the tick is a vehicle event, so the filter needs the
  // category as well as the subtype.
  gOutgoingQueue.Rewind();
  while (gOutgoingQueue.Peek(&m))
    if (m.Category() == event::kVehicleEvent && m.Subtype() == 9) ticks.push_back(m);
  ASSERT_EQ(ticks.size(), 1u);
  EXPECT_EQ(ticks[0].Length(), 1);
  EXPECT_EQ(ticks[0].Slot(), event::kNoSlot);
  EXPECT_EQ(ticks[0].payload[0], 0);
}

// Starts with positions 3, 2, 1 for the three cars, so that slot 2 leads, and then leaves the
// field as it is. The first frame has to send the order, with the leader's slot in byte 13; the
// later ones find nothing new to tell.
TEST_F(StewardTest, TheOrderMessageGoesOutWhenTheTimerRanOutAndTheOrderChanged) {
  gGame.sessionType = 4;
  for (int i = 0; i < 3; ++i) gDynMan.activeList[i]->scoring.position = 3 - i;  // slot 2 leads
  gVidMan.frameTime = 0.1;
  int sent = 0;
  for (int f = 0; f < 20; ++f) {
    gOutgoingQueue.Discard();
    gSteward.UpdateRunningOrder();
    const auto m = Posted(7);
    sent += static_cast<int>(m.size());
    if (f == 0) {
      ASSERT_EQ(m.size(), 1u);
      EXPECT_EQ(m[0].Length(), 16);
      EXPECT_EQ(m[0].payload[13], 2);
      // Positions change at the outgoing dispatch, not before.
      EXPECT_EQ(gDynMan.slots[2].scoring.position, 1);
      // Dispatching the message is what fills runningOrder, and the remaining frames are then
      // compared with an order already made known.
      gOutgoingQueue.Drain();
      EXPECT_EQ(gSteward.runningOrder[0], 2);
    }
  }
  // The timer runs out every third frame (7 times); the order stays and the count never reaches 16.
  EXPECT_EQ(sent, 1);
}

// The presentation phase lasts as long as the track's script, on the authority without
// any camera update (as on the dedicated server). Frames of 0.125 s from 0; the race
// clock at which phase 3 (the formation lap) begins.
TEST_F(StewardTest, ThePresentationLastsAsTheTracksScript) {
  swtest::ScopedTempDir dir;
  dir.Enter();
  ASSERT_TRUE(swtest::WriteFile(dir.Join("t.aiw"), WriteAiw(oval::Waypoints(oval::Oval{}))));
  ASSERT_TRUE(gAIDatabase.LoadFile("t.aiw"));
  ASSERT_TRUE(swtest::WriteFile(dir.Join("c.cam"), "tvkCam=T1\n{\nType=World\nGroup=Trackside\n}\n"
                                                   "tvkCam=RoofCam\n{\nType=Local\nGroup=Onboard\n}\n"));
  gCommentary.SetSpeakingForTest([] { return false; });
  for (int i = 0; i < 3; ++i) {
    gDynMan.activeList[i]->scoring.position = i + 1;
    gDynMan.activeList[i]->dynamics.position[0] = 1000.0f;  // far from the walk camera
  }
  // The script is looked for beside the scene under the same base name, so this scene leads to
  // Trk/Oval.cin, which each row writes or leaves out.
  gPlayerFile.sceneFile.Set("Trk\\Oval.scn");
  gPlayerFile.gridWalkthrough[PlayerFile::kCurrent].SetClamped(1);
  gPlayerFile.formationLap[PlayerFile::kCurrent].SetClamped(1);
  gPlayerFile.reconnaissance[PlayerFile::kCurrent].SetClamped(0);
  gGame.sessionType = 7;
  auto ev = [](const char* keys) { return std::string("CinematicEvent\n{\n") + keys + "}\n"; };
  const struct Row {
    const char* what;
    std::string script;  // empty: no file
    double skip_at;      // the skip asked for then (-1 never)
    double ends_at;
  } kRows[] = {
      {"no script", "", -1, 0.0},
      {"a wait of 3 s",
       ev("Type=CAMERA_ACQUIRE_CONTROL\n") + ev("Type=CAMERA_SELECT\nCamera=T1\n") + ev("Type=WAIT\nTime=3\n") +
           ev("Type=SCRIPT_END\n"),
       -1, 3.0},
      // The walk starts on the first frame and shows its card (its clock at 0) on the second.
      {"a grid walk: 102 s of walk clock and 2 s", ev("Type=GRIDWALK\n") + ev("Type=SCRIPT_END\n"), -1, 104.25},
      {"a skip after 1.5 s of script", ev("Type=COMMENTARY_STOP\n"), 0.5, 1.625},
      {"a skip later", ev("Type=COMMENTARY_STOP\n"), 20.0, 20.0},
      {"no skip: the end time", ev("Type=COMMENTARY_STOP\n"), -1, 300.0},
  };
  for (const Row& r : kRows) {
    SCOPED_TRACE(r.what);
    // Removes the previous row's script, since a row with an empty script must find no file.
    std::remove(dir.Join("Trk/Oval.cin").c_str());
    if (!r.script.empty()) {
      ASSERT_TRUE(swtest::WriteFile(dir.Join("Trk/Oval.cin"), "PreRacePresentation\n{\n" + r.script + "}\n"));
    }
    gCameraManager.ResetForTest();
    ASSERT_TRUE(gCameraManager.ReadCameraFile("c.cam"));
    // The roof camera is the one to come back to: the script may take control and select T1, and
    // the last checks want this camera current again.
    ASSERT_TRUE(gCameraManager.SelectByName("RoofCam"));
    gSteward.Restart();
    ASSERT_EQ(gGame.racePhase, 2);
    double ended = -1;
    // 2400 frames of 0.125 s reach exactly 300 s, and the limit includes that frame because the
    // last row ends on it.
    for (int f = 0; f <= 2400 && ended < 0; ++f) {
      const double t = f * 0.125;
      if (r.skip_at >= 0 && t >= r.skip_at) gSteward.skipRequested = true;
      Frame(t, 0.125);
      if (gGame.racePhase != 2) ended = t;
    }
    EXPECT_GE(gGame.racePhase, 3) << "the formation lap (or, with every car on its place, the green)";
    EXPECT_NEAR(ended, r.ends_at, 0.125 + 1e-9);
    EXPECT_FALSE(gSteward.script.IsRunning());
    EXPECT_EQ(gSteward.script.state, CinematicScript::kStopped) << "finished";
    // The cameras come back as they were.
    EXPECT_EQ(gCameraManager.controlMode, CameraManager::kNormal);
    ASSERT_NE(gCameraManager.GetCurrent(), nullptr);
    EXPECT_STREQ(gCameraManager.GetCurrent()->GetName(), "ROOFCAM");
  }
}

// A script still running when the formation lap begins is finished there.
TEST_F(StewardTest, TheFormationLapFinishesAScriptStillRunning) {
  swtest::ScopedTempDir dir;
  dir.Enter();
  ASSERT_TRUE(swtest::WriteFile(dir.Join("Trk/Oval.cin"),
                                "PreRacePresentation\n{\nCinematicEvent\n{\nType=CAMERA_ACQUIRE_CONTROL\n}\n"
                                "CinematicEvent\n{\nType=COMMENTARY_STOP\n}\n}\n"));
  gPlayerFile.sceneFile.Set("Trk\\Oval.scn");
  gPlayerFile.gridWalkthrough[PlayerFile::kCurrent].SetClamped(1);
  gPlayerFile.reconnaissance[PlayerFile::kCurrent].SetClamped(1);  // the script alone never ends it
  gGame.sessionType = 7;
  gSteward.Restart();
  // Reconnaissance would open the race in an earlier phase, so the presentation is entered by
  // hand.
  gGame.SetRacePhase(2);
  Frame(0.0, 0.125);
  // The second frame gives the script time to act on its first event, after which the camera
  // manager must be under script control. With no SCRIPT_END event it stays running.
  Frame(0.125, 0.125);
  ASSERT_EQ(gGame.racePhase, 2);
  ASSERT_TRUE(gSteward.script.IsRunning());
  EXPECT_EQ(gCameraManager.controlMode, CameraManager::kScript);
  // The phase is changed from outside while the script holds the camera. The next frame has to
  // finish the script and give the camera back, or it would stay under script control into the
  // formation lap.
  gGame.SetRacePhase(3);
  Frame(0.25, 0.125);
  EXPECT_FALSE(gSteward.script.IsRunning());
  EXPECT_TRUE(gSteward.script.finished);
  EXPECT_NE(gCameraManager.controlMode, CameraManager::kScript);
}

}  // namespace
