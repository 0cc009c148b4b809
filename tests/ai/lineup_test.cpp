// The restart line-up: the caution line, the double-file restart order, the
// follow instruction and the line-up messages.
#include "ai/lineup.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "ai/ai_db.h"
#include "ai/pace_car.h"
#include "ai/steward.h"
#include "engine/vidman.h"
#include "net/NetComm.h"
#include "presentation/message_display.h"
#include "race/event_dispatch.h"
#include "race/event_queue.h"
#include "tests/ai/race_control_helpers.h"
#include "tests/race/race_fixture.h"

namespace {

using racetest::RaceTest;
using aitest::Hex;
using aitest::Posted;
using aitest::ShownCount;

// Copies just the used entries of a line, so a comparison covers both length and order and a
// failure prints both.
std::vector<int> Line(const LineUpList& l) { return std::vector<int>(l.slots, l.slots + l.count); }

// Cases drive the one line-up held by the global steward. Table tests call SetUp again for a fresh
// state per row, and the two accessors look the globals up anew, so they stay usable across that.
class LineUpTest : public RaceTest {
 protected:
  void SetUp() override {
    RaceTest::SetUp();
    MakeField(6);
    gGame.phase = Game::kRun;
    gGame.sessionType = 7;
    gGame.racePhase = 6;
    gSteward.raceLaps = 50;
    // Slot i runs in position i, which makes car 0 the leader that laps down are measured against.
    for (int i = 0; i < 6; ++i) {
      gDynMan.slots[i].scoring.ResetForSession();
      gSteward.runningOrder[i] = i;
    }
    gAIDatabase.lapLength = 1600.0f;
    // The silence cases below are measured back from this clock: a last state at 97.0 is exactly 3
    // s old.
    gVidMan.raceClock = 100.0;
  }
  LineUp& L() { return gSteward.lineUp; }
  ScoringRecord& R(int i) { return gDynMan.slots[i].scoring; }
};

TEST_F(LineUpTest, AddBeforeAndAfterTheRestartOrder) {
  // Before: the single-file caution line in joining order.
  L().Add(3, 1.0f);
  L().Add(1, 2.0f);
  L().Add(3, 3.0f);  // already there: stays
  EXPECT_EQ(Line(L().outside), (std::vector<int>{3, 1}));
  EXPECT_TRUE(L().inside.count == 0);

  struct Row {
    const char* what;
    int inside, outside;  // cars already in each line
    int laps;             // the joining car's laps; the leader (car 0) has 10
    bool penalty;
    bool goes_inside;
  } const kRows[] = {
      {"on the lead lap", 1, 1, 10, false, false},
      {"one lap down", 1, 1, 9, false, false},
      {"two laps down", 1, 1, 8, false, true},
      {"penalty, lines equal: outside", 1, 1, 10, true, false},
      {"penalty, inside longer", 2, 1, 10, true, true},
      {"penalty, outside longer", 1, 2, 8, true, false},
  };
  for (const Row& r : kRows) {
    SCOPED_TRACE(r.what);
    // The counts of posted messages and the line contents below are absolute, so nothing may carry
    // over from the previous row.
    SetUp();
    R(0).lapsCompleted = 10;
    // Setting the flag by hand selects the rules for joining after the order is built, without
    // running the build. The filler cars 10 and up and 20 and up lie outside the six-car field and
    // just give the lines their lengths.
    L().built = true;
    for (int i = 0; i < r.inside; ++i) L().inside.Append(10 + i, 0.0f);
    for (int i = 0; i < r.outside; ++i) L().outside.Append(20 + i, 0.0f);
    R(5).lapsCompleted = r.laps;
    // A penalty outranks laps down. In the last row car 5 is two laps down, which alone would send
    // it inside, yet with lines of 1 and 2 it joins the longer outside line. Equal lines also send
    // it outside.
    if (r.penalty) {
      R(5).penaltyCount = 1;
      R(5).penalties[0].type = 3;
    }
    L().Add(5, 50.0f);
    EXPECT_EQ(L().inside.IndexOf(5) >= 0, r.goes_inside);
    EXPECT_EQ(L().IsLast(5), true);
    // Joining the line-up with a penalty posts one message 24, with the car as its slot and the
    // penalty type as its first payload byte.
    const auto served = Posted(24);
    ASSERT_EQ(served.size(), r.penalty ? 1u : 0u);
    if (r.penalty) {
      EXPECT_EQ(served[0].Slot(), 5);
      EXPECT_EQ(served[0].payload[0], 3);
    }
  }
}

TEST_F(LineUpTest, RemoveMoveToEndAndTheCarAhead) {
  for (int s : {0, 1, 2, 3}) L().Add(s, 1.0f);
  L().Remove(1);
  EXPECT_EQ(Line(L().outside), (std::vector<int>{0, 2, 3}));
  L().MoveToEnd(0);
  EXPECT_EQ(Line(L().outside), (std::vector<int>{2, 3, 0}));
  L().MoveToEnd(4);  // not in the line-up: stays out
  EXPECT_FALSE(L().Contains(4));
  // Index 2 is where car 0 now stands, so the move to the end leaves the largest float as that
  // car's value.
  EXPECT_EQ(L().outside.values[2], FLT_MAX);

  // The car ahead skips cars that gave up their place and remote cars silent for 3 s.
  struct Row {
    const char* what;
    int may_pass_of_3;
    int mode_of_3;
    float last_state_of_3;
    int ahead_of_0;
  } const kRows[] = {
      {"the car before", 1, 1, 0.0f, 3},
      {"gave up its place", 0, 1, 0.0f, 2},
      {"remote, silent for 3 s", 1, 2, 97.0f, 2},
      {"remote, heard 2.9 s ago", 1, 2, 97.1f, 3},
  };
  // The line stays 2, 3, 0 throughout. Each row sets the same three fields of car 3, so no reset
  // is needed between rows.
  for (const Row& r : kRows) {
    SCOPED_TRACE(r.what);
    R(3).mayPass = static_cast<uint8_t>(r.may_pass_of_3);
    gDynMan.slots[3].dynamics.controlMode = r.mode_of_3;
    gDynMan.slots[3].lastSnapshotTime = r.last_state_of_3;
    // Car 3 stands directly before car 0; when it is skipped the search goes on to car 2.
    EXPECT_EQ(L().CarAhead(0), r.ahead_of_0);
  }
  // Car 2 heads the line, and -2 is the answer for nobody ahead.
  EXPECT_EQ(L().CarAhead(2), -2);
}

TEST_F(LineUpTest, CarAtReadsTheInsideLinePastTheOutsideLine) {
  MakeField(3);
  // Starting positions count from 1. Odd positions go inside and even ones outside, so cars 0 and
  // 2 share the inside line.
  for (int i = 0; i < 3; ++i) R(i).startingOrder = i + 1;
  L().FromGrid();
  EXPECT_EQ(Line(L().inside), (std::vector<int>{0, 2}));
  EXPECT_EQ(Line(L().outside), (std::vector<int>{1}));
  EXPECT_EQ(L().CarAt(0), 1);
  // The index is not reduced by the length of the outside line: 1 is past its single car, so entry
  // 1 of the inside line answers, not entry 0.
  EXPECT_EQ(L().CarAt(1), 2);  // the position-3 car
  EXPECT_EQ(L().CarAt(2), -2);
  // The car alongside has the same index in the other line: car 1 and car 0 both stand at index 0.
  EXPECT_EQ(L().CarAlongside(1), 0);
}

TEST_F(LineUpTest, TheRestartOrder) {
  struct Row {
    const char* what;
    // The leader has done 10 laps, so 30, 20, 12 and 11 race laps leave 20, 10, 2 and 1 to go.
    int race_laps;
    int laps_down_of_2;   // car 2's laps behind the leader (10 laps)
    float distance_of_2;  // its lap distance; the leader is at 100 m
    std::vector<int> outside, inside;
    int single_file_lines;
  } const kRows[] = {
      {"many laps: lapped car inside", 30, 2, 50.0f, {0, 1, 3}, {2}, 0},
      {"one lap down behind the leader: inside", 30, 1, 50.0f, {0, 1, 3}, {2}, 0},
      {"one lap down ahead of the leader: outside", 30, 1, 800.0f, {0, 1, 2, 3}, {}, 0},
      {"10 to go: single file, with the line", 20, 2, 50.0f, {0, 1, 2, 3}, {}, 1},
      {"2 to go: single file, with the line", 12, 2, 50.0f, {0, 1, 2, 3}, {}, 1},
      {"1 to go: single file, no line", 11, 2, 50.0f, {0, 1, 2, 3}, {}, 0},
  };
  for (const Row& r : kRows) {
    SCOPED_TRACE(r.what);
    SetUp();
    MakeField(4);
    gMessageDisplay.ResetForTest();
    gSteward.raceLaps = r.race_laps;
    // The ring is as long as the lap length from SetUp, so the places on it serve as lap
    // distances.
    aitest::LayRing(1600.0f);
    for (int i = 0; i < 4; ++i) {
      R(i).lapsCompleted = 10;
      // Cars 0 to 3 start at 100, 99, 98 and 97 m, in running order; car 2 is then placed again
      // for its row.
      aitest::PlaceOnRing(gDynMan.slots[i], 100.0f - static_cast<float>(i));
      L().Add(i, 1.0f);
    }
    R(2).lapsCompleted = 10 - r.laps_down_of_2;
    aitest::PlaceOnRing(gDynMan.slots[2], r.distance_of_2);
    L().BuildRestartOrder();
    EXPECT_EQ(Line(L().outside), r.outside);
    EXPECT_EQ(Line(L().inside), r.inside);
    EXPECT_EQ(ShownCount("Will Not Double File For Restart, Too Few Laps Remaining"), r.single_file_lines);
    // Once until the next reset.
    L().outside.Append(5, 0.0f);
    L().BuildRestartOrder();
    // Car 5 serves as a marker. If the second call had built the order again, the car could have
    // moved; with 0, 1, 3 outside it must still be at index 3.
    EXPECT_EQ(L().outside.IndexOf(5), static_cast<int>(r.outside.size()));
  }
  // A penalised car goes to the line that was longer when the step began.
  SetUp();
  MakeField(4);
  for (int i = 0; i < 4; ++i) {
    R(i).lapsCompleted = 10;
    L().Add(i, 1.0f);
  }
  R(1).penaltyCount = 1;
  R(1).penalties[0].type = 3;
  L().BuildRestartOrder();
  // All four cars began outside, so that was the longer line: car 1 gives up second place and
  // rejoins at its end.
  EXPECT_EQ(Line(L().outside), (std::vector<int>{0, 2, 3, 1}));
  ASSERT_EQ(Posted(24).size(), 1u);
}

// The local player's car on a client (the dedicated flag clear).
TEST_F(LineUpTest, TheFollowInstruction) {
  struct Row {
    const char* what;
    int phase;
    bool inside;
    int ahead;  // -2 none
    bool pace_car_out;
    // With 50 race laps, 48 done leaves 2 to go and the text still shows, while 49 leaves 1 and it
    // does not.
    int leader_laps;  // of 50
    const char* text;  // null: nothing shown
  } const kRows[] = {
      {"outside, behind a car", 6, false, 3, false, 10, "Under Caution: Stay Behind Car #"},
      {"inside, behind a car", 6, true, 3, false, 10, "Under Caution: Stay Behind Car # On Inside Line"},
      {"on the pace lap", 3, false, 3, false, 0, "Pace Lap: Stay Behind Car #"},
      {"behind the pace car", 6, false, -2, true, 10, "Under Caution: Stay Behind the Pace Car"},
      {"inside, behind the pace car", 6, true, -2, true, 10, "Under Caution: Stay Behind the Pace Car On Inside Line"},
      {"nobody ahead, no pace car", 6, false, -2, false, 10, nullptr},
      {"leader with 2 to go", 6, false, 3, false, 48, "Under Caution: Stay Behind Car #"},
      {"leader with 1 to go", 6, false, 3, false, 49, nullptr},
      {"after the finish", 8, false, 3, false, 10, nullptr},
  };
  for (const Row& r : kRows) {
    SCOPED_TRACE(r.what);
    SetUp();
    gMessageDisplay.ResetForTest();
    ASSERT_NE(gDynMan.PlayerEntry(), nullptr);
    const int me = gDynMan.PlayerEntry()->slotId;
    ASSERT_TRUE(gDynMan.PlayerEntry()->IsLocalPlayer());
    gGame.racePhase = r.phase;
    R(0).lapsCompleted = r.leader_laps;
    // Slot 48 holds the pace car. Its control mode and its on-track state are set together so that
    // they agree.
    gDynMan.slots[48].dynamics.SetControlMode(r.pace_car_out ? 1 : -1, false);
    gDynMan.slots[48].SetOnTrack(r.pace_car_out);
    (r.inside ? L().inside : L().outside).Append(me, 0.0f);
    // The value differs from every target in the table, including -2, so the first call is a
    // change of target.
    R(me).followTarget = -99;  // as taking the caution line leaves it
    R(me).ShowFollowInstruction(r.ahead);
    // The target is stored even in the rows where no text is shown.
    EXPECT_EQ(R(me).followTarget, r.ahead);
    const auto lines = gMessageDisplay.Lines();
    if (r.text) {
      ASSERT_EQ(lines.size(), 1u);
      EXPECT_EQ(lines[0].text, r.text);
      EXPECT_EQ(lines[0].level, 2);
      // The same target again shows nothing.
      R(me).ShowFollowInstruction(r.ahead);
      EXPECT_EQ(gMessageDisplay.Lines().size(), 1u);
    } else {
      EXPECT_TRUE(lines.empty());
    }
  }
}

TEST_F(LineUpTest, SendAndApply) {
  // struct.pack("BB", 2 | 0x40, 5 | 0x40 | 0x80)
  L().outside.Append(2, 0.0f);
  L().inside.Append(5, 0.0f);
  gVidMan.raceClock = 10.0;
  L().Send();
  auto m = Posted(37);
  ASSERT_EQ(m.size(), 1u);
  // The low six bits hold the slot, 0x40 is the may-pass flag and 0x80 marks the inside line; the
  // outside line is written first. Car 5 inside gives 5 + 0x40 + 0x80 = 0xC5.
  EXPECT_EQ(Hex(m[0]), "42 C5");
  EXPECT_FLOAT_EQ(L().changeTime, 10.0f);
  // The same line-up again leaves the change time; a change moves it.
  gVidMan.raceClock = 11.0;
  L().Send();
  EXPECT_FLOAT_EQ(L().changeTime, 10.0f);
  // The order stays the same, but clearing may-pass drops the 0x40 bit and turns 0xC5 into 0x85,
  // which counts as a change.
  R(5).mayPass = 0;
  gVidMan.raceClock = 12.0;
  L().Send();
  EXPECT_FLOAT_EQ(L().changeTime, 12.0f);

  // A client applies it: lines, change time, may-pass of remote cars.
  SetUp();
  gGame.controlFlags = 2;
  gDynMan.slots[5].dynamics.controlMode = 2;
  // Starts at the opposite of the value in the message, so the 1 expected below can only come from
  // the 0x40 bit of 0xC5.
  R(5).mayPass = 0;
  EventMessage in = Make(4, 37, 2, 63, EventMessage::FloatBits(20.0f));
  in.payload[0] = 0x42;
  in.payload[1] = 0xC5;
  in.origin = 0;
  in.Dispatch();
  EXPECT_EQ(Line(L().outside), (std::vector<int>{2}));
  EXPECT_EQ(Line(L().inside), (std::vector<int>{5}));
  EXPECT_EQ(R(5).mayPass, 1);
  // The change time comes from the message, 20 s, not from the local clock, which SetUp left at
  // 100.
  EXPECT_FLOAT_EQ(L().changeTime, 20.0f);
  EventMessage again = in;
  // Same payload with a later time of 21 s: an unchanged line-up must keep the earlier change time
  // on the client too.
  again.EncodeHeader(4, 37, 2, 63, EventMessage::FloatBits(21.0f), 0);
  again.origin = 0;
  again.Dispatch();
  EXPECT_FLOAT_EQ(L().changeTime, 20.0f);
  // More than 48 entries or a slot past the racers: dropped, counted.
  const uint64_t before = race_handlers::MalformedCount();
  EventMessage bad = Make(4, 37, 1, 63, EventMessage::FloatBits(22.0f));
  bad.payload[0] = 0x30;  // slot 48
  bad.origin = 0;
  bad.Dispatch();
  EXPECT_EQ(race_handlers::MalformedCount(), before + 1);
  // The bad message is dropped whole, so the line-up applied before it stays in force.
  EXPECT_EQ(Line(L().outside), (std::vector<int>{2}));
}

TEST_F(LineUpTest, AClientsOwnCarAsksTheAuthority) {
  gGame.controlFlags = 2;
  const int me = gDynMan.PlayerEntry()->slotId;
  // The car's counter travels as the payload of the join request, which is where the 02 below
  // comes from.
  R(me).lineUpValue = 2;
  L().Add(me, 1.0f);
  EXPECT_FALSE(L().Contains(me));
  auto add = Posted(43);
  ASSERT_EQ(add.size(), 1u);
  EXPECT_EQ(Hex(add[0]), "02 00 00 00");  // struct.pack("<i", 2)
  EXPECT_EQ(add[0].Slot(), me);
  EXPECT_EQ(add[0].Delivery(), event::kGuaranteed);
  // Another car is kept locally until the next 37.
  L().Add(4, 1.0f);
  EXPECT_TRUE(L().Contains(4));
  // The car is not in the local lines, yet removing it and moving it to the end still post their
  // requests, because the authority's line-up is the one that counts.
  L().Remove(me);
  EXPECT_EQ(Posted(44).size(), 1u);
  L().MoveToEnd(me);
  EXPECT_EQ(Posted(45).size(), 1u);

  // On the authority: 43 adds with the message time and stores the counter; 44 removes.
  SetUp();
  EventMessage m = Make(4, 43, 4, 3, EventMessage::FloatBits(5.0f));
  const uint32_t two = 2;
  std::memcpy(m.payload, &two, 4);
  m.origin = 1;
  m.Dispatch();
  EXPECT_EQ(Line(L().outside), (std::vector<int>{3}));
  EXPECT_EQ(R(3).lineUpValue, 2u);
  EventMessage rm = Make(4, 44, 0, 3);
  rm.origin = 1;
  rm.Dispatch();
  EXPECT_FALSE(L().Contains(3));
  // The extra car never joins.
  EventMessage pace = Make(4, 43, 4, 48);
  pace.origin = 1;
  pace.Dispatch();
  // Zero covers both steps: car 3 has gone and slot 48 was refused.
  EXPECT_EQ(L().Count(), 0);
}

}  // namespace
