// Race control's flags: incident detection, the caution's steps and their
// messages, the pits opening, the sections and the caution lights.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "ai/ai_db.h"
#include "ai/pace_car.h"
#include "ai/steward.h"
#include "ai/track_info.h"
#include "ai/waypoint.h"
#include "common/key_tree.h"
#include "engine/instance.h"
#include "engine/scene.h"
#include "engine/vidman.h"
#include "net/NetComm.h"
#include "net/net_comm_impl.h"
#include "presentation/message_display.h"
#include "race/event_dispatch.h"
#include "race/event_queue.h"
#include "race/step_probe.h"
#include "shell/plrfile.h"
#include "shell/scene_list.h"
#include "tests/ai/race_control_helpers.h"
#include "tests/race/race_fixture.h"

namespace {

using racetest::RaceTest;
using aitest::Hex;
using aitest::Posted;
using aitest::Shown;

// Sets the scene shared by the tests: a four-car race in race phase 5 with the flag rules at 2, on
// a 1600 m ring. Table-driven tests call SetUp() again for a row when flag state, messages or car
// state left by the row before would spoil the result.
class FlagsTest : public RaceTest {
 protected:
  void SetUp() override {
    RaceTest::SetUp();
    MakeField(4);
    gGame.phase = Game::kRun;
    gGame.sessionType = 7;
    gGame.racePhase = 5;
    gPlayerFile.flagRules[PlayerFile::kCurrent].SetClamped(2);
    gSteward.raceLaps = 50;
    gSteward.greenTime = 0.0f;
    aitest::LayRing(1600.0f);
    // The pit opening point lies 100 m before this, at 1300 m. That is why the pace car is put at
    // 1310 m wherever a test wants the pits to open.
    gTrackInfo.pitEntry_m = 1400.0f;
    for (int i = 0; i < 4; ++i) {
      VehicleSlot& s = gDynMan.slots[i];
      s.scoring.ResetForSession();
      // Car 0 leads at 400 m and the others follow at 300, 200 and 100 m, which agrees with the
      // running order filled in below.
      aitest::PlaceOnRing(s, 400.0f - 100.0f * static_cast<float>(i));
      // False means that the car has already crossed the line. With it true on all four cars, a
      // stopped car raises no caution.
      s.scoring.startLine = false;
      s.dynamics.SetForwardSpeed(30.0f);
      gSteward.runningOrder[i] = i;
    }
    // With the green at 0, this is well past the 10 s in which a stopped car is excused.
    gVidMan.raceClock = 100.0;
    gVidMan.frameTime = 0.025;
  }
  // Every slice of the active list once.
  void DetectAll() {
    // One call looks at a quarter of the list, so four calls in a row reach each car whatever
    // slice comes first.
    for (int k = 0; k < 4; ++k) gSteward.DetectIncident();
  }
  // Gives the flag states in posting order, taken from the first payload byte of each message 22.
  // Reading leaves the messages queued, so a whole sequence can be read at the end of a test,
  // provided nothing has drained or discarded the queue meanwhile.
  std::vector<int> States() {
    std::vector<int> out;
    for (const auto& m : Posted(22)) out.push_back(m.payload[0]);
    return out;
  }
  // Builds the path SeasonRaces / current scene / key, creating the two parent nodes if they are
  // absent. The key itself is added without looking for an earlier one, so the database should be
  // reset between rows.
  void SeasonRaceKey(const char* key, const char* value) {
    KeyTreeNode* races = gGameDatabase.Find("SeasonRaces");
    if (!races) races = gGameDatabase.AddNode("SeasonRaces", "", nullptr, nullptr);
    KeyTreeNode* race = races->FindChild(gSceneList.currentName);
    if (!race) race = gGameDatabase.AddNode(gSceneList.currentName, "", nullptr, races);
    gGameDatabase.AddNode(key, value, nullptr, race);
  }
};

TEST_F(FlagsTest, WhatStartsACaution) {
  struct Row {
    const char* what;
    float speed;      // forward m/s; negative: sideways at that speed
    double clock;     // green at 0
    bool pit_lane;
    bool off_track;
    float recovery;
    int pit_request;
    bool nobody_crossed;
    int flag_rules;
    bool caution;
  } const kRows[] = {
      {"stopped on the track", 0.0f, 100.0, false, false, 0.0f, 0, false, 2, true},
      {"stopped within 10 s of the green", 0.0f, 9.9, false, false, 0.0f, 0, false, 2, false},
      {"stopped just after the grace", 0.0f, 10.0, false, false, 0.0f, 0, false, 2, true},
      {"stopped in the pit lane", 0.0f, 100.0, true, false, 0.0f, 0, false, 2, false},
      {"stopped more than 2 m off the track", 0.0f, 100.0, false, true, 0.0f, 0, false, 2, false},
      {"sliding on the track", -20.0f, 100.0, false, false, 0.0f, 0, false, 2, true},
      {"sliding within the grace still counts", -20.0f, 5.0, false, false, 0.0f, 0, false, 2, true},
      {"sliding in the pit lane", -20.0f, 100.0, true, false, 0.0f, 0, false, 2, false},
      {"sliding off the track", -20.0f, 100.0, false, true, 0.0f, 0, false, 2, false},
      {"sliding on the way into the pits", -20.0f, 100.0, false, false, 0.0f, 3, false, 2, false},
      {"being recovered, even off the track", 30.0f, 100.0, false, true, 0.5f, 0, false, 2, true},
      {"driving on", 30.0f, 100.0, false, false, 0.0f, 0, false, 2, false},
      {"nobody has crossed the line yet", 0.0f, 100.0, false, false, 0.0f, 0, true, 2, false},
      {"flag rules: penalties only", 0.0f, 100.0, false, false, 0.0f, 0, false, 1, false},
  };
  // The car holds a plain pointer to this waypoint while UpdateSections runs, so it is declared
  // outside the loop and outlives the use in each row.
  Waypoint edge;
  for (const Row& r : kRows) {
    SCOPED_TRACE(r.what);
    // A caution raised by one row would otherwise still be flying in the next, and its message
    // would spoil the exact comparison with States() below.
    SetUp();
    gPlayerFile.flagRules[PlayerFile::kCurrent].SetClamped(r.flag_rules);
    VehicleDynamics& d = gDynMan.slots[2].dynamics;
    if (r.speed >= 0.0f) {
      d.SetForwardSpeed(r.speed);
    } else {
      // A row's -20 becomes 20 m/s along x with no forward part, which makes the car slide instead
      // of roll.
      const float v[3] = {-r.speed, 0.0f, 0.0f};
      d.SetVelocity(v);
    }
    d.pitState.inPitLane = r.pit_lane;
    // Off the track: 3 m beyond a 5 m edge of the car's cached nearest waypoint.
    edge.perp[0] = 1.0f;
    // Both sides get the same width, so the result does not hang on which side is left or right.
    // The car is 8 m out, 3 m past the edge and so beyond the 2 m that still counts as on the
    // track.
    edge.width[0] = edge.width[1] = 5.0f;
    edge.pos[0] = d.position[0] - 8.0f;
    edge.pos[2] = d.position[2];
    // Rows on the track run without a cached waypoint. The stopped car still brings out the
    // caution there, so a null pointer must count as on the track.
    d.nearestWaypoint = r.off_track ? &edge : nullptr;
    d.recoveryTimer = r.recovery;
    d.pitState.pitRequest = r.pit_request;
    if (r.nobody_crossed)
      for (int i = 0; i < 4; ++i) gDynMan.slots[i].scoring.startLine = true;
    gVidMan.raceClock = r.clock;
    // Goes through UpdateSections, the per-frame entry, instead of calling DetectIncident
    // directly. Four passes are needed to cover the four slices.
    for (int k = 0; k < 4; ++k) gSteward.UpdateSections();
    EXPECT_EQ(gSteward.flagState, r.caution ? 1 : 0);
    if (r.caution) {
      // Exactly one message is expected: passes made after the car has been found must not post
      // the caution again.
      EXPECT_EQ(States(), std::vector<int>{1});
      EXPECT_EQ(Posted(22)[0].payload[1], 2);  // the car named
      EXPECT_EQ(gGame.racePhase, 6);
    }
  }
}

TEST_F(FlagsTest, DetectionLooksAtOneSliceOfTheFieldPerCall) {
  // Three cars: only the last of the four slices holds cars, so the check finds the
  // stopped car on every fourth call.
  MakeField(3);
  for (int i = 0; i < 3; ++i) gDynMan.slots[i].dynamics.SetForwardSpeed(30.0f);
  // Car 0 stands first in the list, yet it is found on the fourth call, because with three cars
  // the earlier slices are empty.
  gDynMan.slots[0].dynamics.SetForwardSpeed(0.0f);
  for (int call = 0; call < 3; ++call) {
    gSteward.DetectIncident();
    EXPECT_EQ(gSteward.flagState, 0) << call;
  }
  gSteward.DetectIncident();
  EXPECT_EQ(gSteward.flagState, 1);
}

TEST_F(FlagsTest, ThrowCautionOnlyUnderFullFlagRules) {
  for (int rules : {0, 1, 2}) {
    SCOPED_TRACE(rules);
    SetUp();
    gPlayerFile.flagRules[PlayerFile::kCurrent].SetClamped(rules);
    gSteward.ThrowCaution("Rain");
    EXPECT_EQ(gSteward.flagState, rules == 2 ? 1 : 0);
    EXPECT_EQ(Shown("Rain"), rules == 2);
    // ThrowCaution names no car, so the line without "(Car #)" appears, next to the reason passed
    // in.
    EXPECT_EQ(Shown("Yellow Flag: Detected, Pits Closed"), rules == 2);
  }
}

// The payload is the state byte followed by the slot byte. A slot of -1, meaning no car, narrows
// to 255 on the wire.
TEST_F(FlagsTest, FlagMessageBytesMatchPythonStruct) {
  // struct.pack("<BB", 1, 3) and struct.pack("<BB", 1, 255)
  gSteward.PostFlag(1, 3);
  ASSERT_EQ(Posted(22).size(), 1u);
  EXPECT_EQ(Hex(Posted(22)[0]), "01 03");
  // Clients take the flag state from this message, so it must not be sent in a way that allows it
  // to be lost.
  EXPECT_EQ(Posted(22)[0].Delivery(), event::kGuaranteed);
  // Without this the first message would still be at index 0, and the check below would read the
  // old bytes.
  gOutgoingQueue.Discard();
  gSteward.PostFlag(1, -1);
  EXPECT_EQ(Hex(Posted(22)[0]), "01 FF");
}

// A caution is full when at least 3 more body parts are off than at the last decision: 6 - 3 = 3
// is full, 5 - 3 = 2 is a quickie. On a road course 4 new parts still give a quickie.
TEST_F(FlagsTest, FullOrQuickieByTheBodyPartsOff) {
  struct Row {
    const char* what;
    int parts_off;
    int stored;
    bool road;
    bool full;
  } const kRows[] = {
      {"first caution, 3 parts off", 3, 0, false, true},
      {"first caution, 2 parts off", 2, 0, false, false},
      {"3 more than at the last decision", 6, 3, false, true},
      {"2 more than at the last decision", 5, 3, false, false},
      {"road course", 4, 0, true, false},
  };
  for (const Row& r : kRows) {
    SCOPED_TRACE(r.what);
    SetUp();
    gSteward.roadCourse = r.road;
    gSteward.detachedAtDecision = r.stored;
    // Spread over two cars.
    for (int p = 0; p < r.parts_off; ++p) gDynMan.slots[p % 2].dynamics.graphics.partDetached[p] = true;
    EXPECT_EQ(gSteward.IsFullCaution(), r.full);
    // The question also stores the new total, whatever the answer. Asking twice for one caution
    // would therefore go wrong: after 3 parts off the second call finds 0 new ones and answers
    // quickie.
    EXPECT_EQ(gSteward.detachedAtDecision, r.parts_off);
  }
}

// Here x is the pace car's lap distance and y the distance at which the pits closed. Closing at
// 1250 m, only 50 m before the 1300 m point, costs a further pace car lap, while closing at 1000 m
// does not. The extra argument raises the laps needed in the same way.
TEST_F(FlagsTest, WhenThePitsOpen) {
  struct Row {
    const char* what;
    float x, y;
    int laps_counted;
    int extra;
    const char* race_time_mid;
    bool open;
  } const kRows[] = {
      {"within 100 m of the pit entry", 1310.0f, 1000.0f, 0, 0, nullptr, true},
      {"past the window wraps to -260", 1340.0f, 1000.0f, 0, 0, nullptr, false},
      {"short of the point", 1290.0f, 1000.0f, 0, 0, nullptr, false},
      {"closed near the point: one lap more", 1310.0f, 1250.0f, 0, 0, nullptr, false},
      {"closed near the point, lap counted", 1310.0f, 1250.0f, 1, 0, nullptr, true},
      {"to all: one lap more", 1310.0f, 1000.0f, 0, 1, nullptr, false},
      {"to all after a lap", 1310.0f, 1000.0f, 1, 1, nullptr, true},
      // 40 x 22.222221 x 1.25 = 1111.11 m before the point.
      {"race time mid widens the distance", 1310.0f, 1000.0f, 0, 0, "40", false},
      {"closed before the widened distance", 1310.0f, 150.0f, 0, 0, "40", true},
      {"race time mid too small to matter", 1310.0f, 1000.0f, 0, 0, "5", true},
  };
  for (const Row& r : kRows) {
    SCOPED_TRACE(r.what);
    SetUp();
    // Clears the AIRaceTimeMid of an earlier row, and must come before the key is added. A value
    // of 40 puts the limit at 1300 - 1111.11 = 188.89 m, so closing at 150 m passes and 1000 m
    // fails. A value of 5 gives 138.89 m, a limit of 1161.11 m, and 1000 m passes.
    gGameDatabase.ResetForTest();
    if (r.race_time_mid) SeasonRaceKey("AIRaceTimeMid", r.race_time_mid);
    gDynMan.slots[48].scoring.lapDistance = r.x;
    gPaceCar.closedAtDistance = r.y;
    gPaceCar.cautionLaps = r.laps_counted;
    EXPECT_EQ(gSteward.PitsMayOpen(r.extra), r.open);
  }
}

// The caution's steps in order, each posted as message 22 and applied on the
// authority once.
TEST_F(FlagsTest, AQuickieAndAFullCautionRunTheirStates) {
  for (bool full : {false, true}) {
    SCOPED_TRACE(full ? "full" : "quickie");
    SetUp();
    gMessageDisplay.ResetForTest();
    VehicleSlot& pace = gDynMan.slots[48];
    pace.dynamics.SetControlMode(1, false);
    gPaceCar.Deploy(false);
    // At 500 m the pace car is far short of the 1300 m opening point, so closing the pits cannot
    // be followed at once by opening them.
    aitest::PlaceOnRing(pace, 500.0f);
    if (full)
      for (int p = 0; p < 3; ++p) gDynMan.slots[3].dynamics.graphics.partDetached[p] = true;
    gSteward.cautionLights.resize(2);
    gDynMan.slots[1].dynamics.SetForwardSpeed(0.0f);
    DetectAll();
    EXPECT_EQ(gSteward.flagState, 1);
    EXPECT_EQ(gSteward.cautionLights[0].state, 1);
    // The field takes the caution line at the line; the leader holds its place.
    for (int i = 0; i < 4; ++i) {
      gDynMan.slots[i].scoring.SetCautionLineStatus(true);
      gSteward.lineUp.Add(i, 100.0f);
    }
    gSteward.StepFlags(false, 0);
    EXPECT_EQ(gSteward.flagState, 2);
    // A quickie runs 4 laps and a full caution 5. The three parts taken off car 3 above are what
    // decides it.
    EXPECT_EQ(gSteward.cautionLaps, full ? 5 : 4);
    EXPECT_TRUE(Shown(full ? "Full Caution" : "Quickie Caution"));
    // Closing the pits records where the pace car was. PitsMayOpen measures from it, and 500 m is
    // early enough that no additional lap is asked for.
    EXPECT_FLOAT_EQ(gPaceCar.closedAtDistance, 500.0f);
    aitest::PlaceOnRing(pace, 1310.0f);
    gSteward.StepFlags(false, 0);
    // A quickie skips state 3 and opens the pits to everyone at once, while a full caution first
    // opens them to the lead lap cars.
    EXPECT_EQ(gSteward.flagState, full ? 3 : 4);
    if (full) {
      gSteward.StepFlags(false, 0);
      // The pace car still stands at 1310 m, but opening to all also needs one counted lap, so a
      // second step changes nothing.
      EXPECT_EQ(gSteward.flagState, 3);
      gPaceCar.cautionLaps = 1;
      gSteward.StepFlags(false, 0);
      EXPECT_EQ(gSteward.flagState, 4);
    }
    // Two laps short of the total must hold state 4, and one lap short moves on to 6. For a
    // quickie of 4 laps that is 2 and then 3, for a full caution of 5 it is 3 and then 4.
    gPaceCar.cautionLaps = gSteward.cautionLaps - 2;
    gSteward.StepFlags(false, 0);
    EXPECT_EQ(gSteward.flagState, 4);
    gPaceCar.cautionLaps = gSteward.cautionLaps - 1;
    gSteward.StepFlags(false, 0);
    EXPECT_EQ(gSteward.flagState, 6);
    EXPECT_TRUE(gSteward.lineUp.built);
    // Not ready while the pace car is out.
    gSteward.StepFlags(false, 0);
    EXPECT_EQ(gSteward.flagState, 6);
    EXPECT_EQ(pace.driver.states.aiState, 7);  // state 6 asked the pace car to the pits
    gPaceCar.Park(false);
    // The leader is moved beyond three quarters of the 1600 m lap, 1200 m, so its position does
    // not hold back the next step.
    aitest::PlaceOnRing(gDynMan.slots[0], 1500.0f);
    gSteward.StepFlags(false, 0);
    EXPECT_EQ(gSteward.flagState, 7);
    // The race phase goes back to 5 with state 7, one step before the flag itself returns to 0.
    EXPECT_EQ(gGame.racePhase, 5);
    EXPECT_EQ(gSteward.cautionLights[0].state, 3);
    // Green once the leader has left its caution place at the line.
    gSteward.StepFlags(false, 0);
    EXPECT_EQ(gSteward.flagState, 7);
    gDynMan.slots[0].scoring.SetCautionLineStatus(false);
    gSteward.StepFlags(false, 0);
    EXPECT_EQ(gSteward.flagState, 0);
    EXPECT_EQ(gDynMan.slots[3].scoring.raceStatus, 5);  // every car left the caution line

    const std::vector<int> want = full ? std::vector<int>{1, 2, 3, 4, 6, 7, 0} : std::vector<int>{1, 2, 4, 6, 7, 0};
    EXPECT_EQ(States(), want);
    const char* lines[] = {"Yellow Flag: Pits Closed", "Yellow Flag: Pits Open To All Vehicles",
                           "Yellow Flag: Prepare to Re-start", "Green Flag: May Pass On Outside",
                           "Green Flag: Resume Normal Racing"};
    for (const char* l : lines) EXPECT_TRUE(Shown(l)) << l;
    // This line belongs to state 3, so its presence or absence tells the two kinds of caution
    // apart.
    EXPECT_EQ(Shown("Yellow Flag: Pits Open To Lead Lap Vehicles"), full);
    // The authority's own 22s come back through its dispatch and change nothing.
    const int state = gSteward.flagState;
    gOutgoingQueue.Drain();
    EXPECT_EQ(gSteward.flagState, state);
  }
}

// One caution through race control's frames on the authority of a network game:
// a car stops, the leader takes the caution line, the pace car's laps count, the
// green is withheld once while the line-up leader is short of three quarters of the
// lap, then given when the line has settled.
TEST_F(FlagsTest, OneCautionThroughTheFrames) {
  gNetComm.Impl().networkMode = 1;
  gSteward.cautionLights.resize(1);
  for (int i = 0; i < 4; ++i) {
    ScoringRecord& r = gDynMan.slots[i].scoring;
    aitest::PlaceOnRing(gDynMan.slots[i], 400.0f - 100.0f * static_cast<float>(i));
    r.lapsCompleted = 5;
    r.sector = 1;
    // 255 is no car of this field, so the check after the first frame proves that Update works out
    // the running order itself.
    gSteward.runningOrder[i] = 255;
  }
  VehicleSlot& pace = gDynMan.slots[48];
  pace.dynamics.SetControlMode(1, false);
  gPaceCar.Deploy(false);
  aitest::PlaceOnRing(pace, 500.0f);

  std::vector<int> posted;
  double t = 100.0;
  // Plays one frame: advance the clock, update, note the states posted, then drain. The states
  // have to be copied before the drain, which empties the queue.
  auto frame = [&](double dt = 0.25) {
    t += dt;
    gVidMan.frameTime = dt;
    gVidMan.raceClock = t;
    gSteward.Update();
    for (const auto& m : Posted(22)) posted.push_back(m.payload[0]);
    gOutgoingQueue.Drain();
  };
  // Runs frames until the state is reached, at most 16 of them, or 4 s at the default step. A step
  // that does not come thus fails the caller's check instead of hanging the test.
  auto until = [&](int state) {
    for (int f = 0; f < 16 && gSteward.flagState != state; ++f) frame();
    return gSteward.flagState;
  };

  frame();
  EXPECT_EQ(gSteward.runningOrder[0], 0);
  gDynMan.slots[2].dynamics.SetForwardSpeed(0.0f);
  ASSERT_EQ(until(1), 1);
  EXPECT_EQ(gGame.racePhase, 6);
  EXPECT_EQ(gSteward.cautionLights[0].state, 1);
  // The leader takes the caution line at the line; the others follow.
  gDynMan.slots[0].scoring.CompleteLap(60.0f, static_cast<float>(t), 0, 5);
  EXPECT_TRUE(gDynMan.slots[0].scoring.HoldsCautionPlace());
  ASSERT_EQ(until(2), 2);
  EXPECT_TRUE(Shown("Quickie Caution"));
  for (int i = 1; i < 4; ++i) gDynMan.slots[i].scoring.CompleteLap(60.0f, static_cast<float>(t), 0, 5);
  EXPECT_EQ(gSteward.lineUp.outside.count, 4);
  // Under caution a network game publishes the line-up each second; its change moves the time.
  frame(1.0);
  EXPECT_EQ(gSteward.flagState, 2);
  EXPECT_FLOAT_EQ(gSteward.lineUp.changeTime, static_cast<float>(t));
  EXPECT_EQ(gSteward.lineUp.lastSentCount, 4);
  aitest::PlaceOnRing(pace, 1310.0f);
  ASSERT_EQ(until(4), 4);
  // The pace car's caution laps at its finish-line crossings.
  for (int lap = 0; lap < 3; ++lap)
    for (int code : {2, 0, 1}) gSteward.OnTimingLine(48, code, static_cast<float>(t));
  // Nine timing calls give three laps, so just one code in each group of three counts. Three is
  // one less than the quickie's 4 laps, which is what state 6 waits for.
  EXPECT_EQ(gPaceCar.cautionLaps, 3);
  ASSERT_EQ(until(6), 6);
  EXPECT_TRUE(gSteward.lineUp.built);
  frame();
  EXPECT_EQ(gSteward.flagState, 6);  // the pace car is still out
  gPaceCar.Park(false);
  // Settling: the line-up last changed under 5 s ago, which sets the latch.
  gSteward.lineUp.changeTime = static_cast<float>(t);
  // 1300 m is past the 1200 m mark, so the recent line-up change is the one thing left to hold the
  // flag at 6.
  aitest::PlaceOnRing(gDynMan.slots[0], 1300.0f);
  frame();
  EXPECT_EQ(gSteward.flagState, 6);
  // The leader short of three quarters on its marked lap: withheld once.
  aitest::PlaceOnRing(gDynMan.slots[0], 800.0f);
  gDynMan.slots[0].scoring.lineUpValue = 1;
  // Empties the queue so that the counts of messages 40 and 6 below belong to this one update.
  gOutgoingQueue.Discard();
  // The frame is played by hand because the helper would drain the queue before messages 40 and 6
  // could be counted.
  gVidMan.frameTime = 0.25;
  gVidMan.raceClock = (t += 0.25);
  gSteward.Update();
  EXPECT_EQ(Posted(40).size(), 1u);
  ASSERT_EQ(Posted(6).size(), 1u);
  gOutgoingQueue.Drain();
  // Withholding the green costs one more caution lap, from 3 to 4, seen here after the posted
  // messages have been drained.
  EXPECT_EQ(gPaceCar.cautionLaps, 4);
  EXPECT_TRUE(gPaceCar.withholding);
  aitest::PlaceOnRing(gDynMan.slots[0], 1300.0f);
  // A single 6 s frame outlasts the 5 s settling time. With the leader past 1200 m again, nothing
  // keeps the restart back.
  frame(6.0);
  EXPECT_EQ(gSteward.flagState, 7);
  EXPECT_EQ(gGame.racePhase, 5);
  EXPECT_EQ(gSteward.cautionLights[0].state, 3);
  // Green once the leader has crossed the line again.
  gDynMan.slots[0].scoring.CompleteLap(60.0f, static_cast<float>(t), 0, 6);
  ASSERT_EQ(until(0), 0);
  EXPECT_EQ(posted, (std::vector<int>{1, 2, 4, 6, 7, 0}));
  // Going green must release every car's caution place, not just the leader's, who gave it up by
  // crossing the line.
  for (int i = 0; i < 4; ++i) EXPECT_FALSE(gDynMan.slots[i].scoring.HoldsCautionPlace()) << i;
  EXPECT_TRUE(Shown("Green Flag: Resume Normal Racing"));
}

TEST_F(FlagsTest, AppliedStatesSetTheRacePhaseLinesAndLights) {
  struct Row {
    const char* what;
    int state;
    bool road;
    int last_lap_car;  // laps completed by car 0
    const char* line;
    bool shown;  // false: the state's line stays empty
    int phase;
    int light;  // -1: left as it was
  } const kRows[] = {
      {"detected, no car", 1, false, 0, "Yellow Flag: Detected, Pits Closed", true, 6, 1},
      {"prepare to restart", 6, false, 0, "Yellow Flag: Prepare to Re-start", true, 6, 1},
      {"prepare to restart, a car on its last lap", 6, false, 49, "Yellow Flag: Prepare to Re-start", false, 6, 1},
      {"may pass", 7, false, 0, "Green Flag: May Pass On Outside", true, 5, 3},
      {"may pass on a road course", 7, true, 0, "Green Flag: May Pass On Outside", false, 5, 3},
      {"state 5 leaves the lights", 5, false, 0, "Yellow Flag: Pits Open To All Vehicles", true, 6, -1},
      {"red flag", 8, false, 0, "Red Flag Detected", true, 7, 2},
  };
  for (const Row& r : kRows) {
    SCOPED_TRACE(r.what);
    SetUp();
    gMessageDisplay.ResetForTest();
    gSteward.cautionLights.resize(1);
    // 9 is a marker that none of these states writes, so the state 5 row can show that the light
    // was left alone.
    gSteward.cautionLights[0].state = 9;
    gSteward.roadCourse = r.road;
    // With 50 race laps, 49 completed puts car 0 on its last lap. The flag still moves to 6, but
    // the restart line is not shown.
    gDynMan.slots[0].scoring.lapsCompleted = r.last_lap_car;
    gSteward.SetFlag(r.state, -1);
    EXPECT_EQ(gSteward.flagState, r.state);
    EXPECT_EQ(gGame.racePhase, r.phase);
    EXPECT_EQ(Shown(r.line), r.shown);
    EXPECT_EQ(gSteward.cautionLights[0].state, r.light < 0 ? 9 : r.light);
  }
  // Before the green phases every light is off.
  gGame.racePhase = 4;
  // The state is written directly because SetFlag(1) would move the race phase to 6 and undo the
  // phase 4 set just above.
  gSteward.flagState = 1;
  gSteward.UpdateFlagLights();
  EXPECT_EQ(gSteward.cautionLights[0].state, 0);
}

// Leftovers from an earlier caution would make the new one open the pits or restart too early, so
// state 1 must clear the counters of the cars, the pace car's slot 48 and the line-up.
TEST_F(FlagsTest, ACautionStartsFromZero) {
  for (int i = 0; i < 4; ++i) gDynMan.slots[i].scoring.lineUpValue = 3;
  gDynMan.slots[48].scoring.lineUpValue = 3;
  gPaceCar.cautionLaps = 4;
  gPaceCar.withholding = true;
  gSteward.lineUp.Add(2, 1.0f);
  gSteward.SetFlag(1, 2);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(gDynMan.slots[i].scoring.lineUpValue, 0u);
  EXPECT_EQ(gDynMan.slots[48].scoring.lineUpValue, 0u);
  EXPECT_EQ(gPaceCar.cautionLaps, 0);
  EXPECT_FALSE(gPaceCar.withholding);
  EXPECT_EQ(gPaceCar.lastSector, 1);
  EXPECT_EQ(gSteward.lineUp.Count(), 0);
  // Car 2 was passed to SetFlag, so the text for a named car is shown in place of the plain one.
  EXPECT_TRUE(Shown("Yellow Flag: Detected (Car #), Pits Closed"));
}

TEST_F(FlagsTest, ReceivedFlagsAreCheckedAndActOnlyOnAClientUnderTheFlagPhases) {
  gGame.controlFlags = 2;  // a client
  struct Row {
    const char* what;
    uint8_t state, slot;
    int phase;
    int applied;  // the state after, or -1 unchanged (0)
  } const kRows[] = {
      {"caution named", 1, 3, 5, 1},   {"no car named", 2, 255, 6, 2}, {"state past 8", 9, 255, 5, 0},
      {"slot past the racers", 1, 48, 5, 0}, {"before the green", 1, 3, 4, 0},
  };
  for (const Row& r : kRows) {
    SCOPED_TRACE(r.what);
    // The rows share one setup so that the malformed count can build up. The flag has to be put
    // back by hand.
    gSteward.flagState = 0;
    gGame.racePhase = r.phase;
    EventMessage m = Make(4, 22, 2, 63);
    m.payload[0] = r.state;
    m.payload[1] = r.slot;
    m.origin = 0;
    m.Dispatch();
    EXPECT_EQ(gSteward.flagState, r.applied);
  }
  // State 9 and slot 48 are the two counted. The message arriving in phase 4 is well formed and is
  // ignored without being counted.
  EXPECT_EQ(race_handlers::MalformedCount(), 2u);
}

TEST_F(FlagsTest, SectionsAndTheirMessages) {
  gSteward.BuildSections();
  EXPECT_EQ(gSteward.sectionCount, 9);  // 1600 x 0.005 + 1
  EXPECT_FLOAT_EQ(gSteward.sections[8].end, 1600.0f);
  // Nothing flags a section: message 10 goes out empty every 5 s.
  gPlayerFile.flagRules[PlayerFile::kCurrent].SetClamped(0);
  gVidMan.frameTime = 1.0;
  int sent = 0;
  for (int f = 0; f < 12; ++f) {
    gOutgoingQueue.Discard();
    gSteward.UpdateSections();
    for (const auto& m : Posted(10)) {
      EXPECT_EQ(m.Length(), 0);
      ++sent;
    }
  }
  // Twelve frames of 1 s contain two full 5 s periods, and the remaining 2 s send nothing.
  EXPECT_EQ(sent, 2);
  // struct.pack("<H", 2 * 64 + 1)
  gGame.controlFlags = 2;
  // Section 5 gets a flag that message 10 does not mention. It must be 0 afterwards, because
  // message 10 replaces the whole set.
  gSteward.sections[5].flag = 7;
  EventMessage ten = Make(4, 10, 2, 63);
  // An entry is a little-endian 16-bit number, section times 64 plus flag. 0x0081 is 129 = 2 x 64
  // + 1, so section 2 gets flag 1.
  ten.payload[0] = 0x81;
  ten.payload[1] = 0x00;
  ten.origin = 0;
  ten.Dispatch();
  EXPECT_EQ(gSteward.sections[2].flag, 1);
  EXPECT_EQ(gSteward.sections[5].flag, 0);
  EventMessage eleven = Make(4, 11, 2, 63);
  const uint16_t e = 4 * 64 + 2;
  std::memcpy(eleven.payload, &e, 2);
  eleven.origin = 0;
  eleven.Dispatch();
  // Message 11 changes just the sections it lists, so section 2 keeps the flag that message 10
  // gave it.
  EXPECT_EQ(gSteward.sections[2].flag, 1);
  EXPECT_EQ(gSteward.sections[4].flag, 2);
  // A section past the track's is dropped whole and counted.
  const uint16_t bad[2] = {3 * 64 + 1, 9 * 64 + 1};
  EventMessage past = Make(4, 10, 4, 63);
  std::memcpy(past.payload, bad, 4);
  past.origin = 0;
  past.Dispatch();
  EXPECT_EQ(gSteward.sections[3].flag, 0);
  EXPECT_EQ(gSteward.sections[2].flag, 1);
  EXPECT_EQ(race_handlers::MalformedCount(), 1u);
  // On the authority a peer's 10 changes nothing.
  gGame.controlFlags = 3;
  ten.payload[0] = 0xC1;  // section 3
  ten.Dispatch();
  EXPECT_EQ(gSteward.sections[3].flag, 0);
}

TEST_F(FlagsTest, CautionLightsAreFoundByNameWithTheirGlows) {
  auto* scene = new VornScene;
  const char* names[] = {"CAUTION_LIGHT01", "CAUTION_GLOW01", "TURN3_CAUTION_LIGHT_B", "CAUTION_LIGHT02", "XFINISH"};
  for (const char* n : names) {
    auto* inst = new VornInstance;
    inst->SetName(n);
    scene->AddInstance(inst);
  }
  gVidMan.trackScene = scene;
  gSteward.FindCautionLights();
  // Of the five instances three count as lights: the text may stand anywhere in the name, as in
  // the TURN3 one, while the glow and XFINISH are passed over.
  ASSERT_EQ(gSteward.cautionLights.size(), 3u);
  EXPECT_NE(gSteward.cautionLights[0].glow, nullptr);
  EXPECT_EQ(gSteward.cautionLights[1].glow, nullptr);  // no "CAUTION_GLOW_B"
  EXPECT_EQ(gSteward.cautionLights[2].glow, nullptr);
  // The event's Post keeps none of the scene's instances.
  gSteward.Post();
  EXPECT_TRUE(gSteward.cautionLights.empty());
  // Cleared before the delete so that the global does not point to a destroyed scene.
  gVidMan.trackScene = nullptr;
  delete scene;
}

}  // namespace

namespace {

// Moving the flag asks each computer-driven car of the field whether to pit, with
// the new flag state in place; a remote car's own machine decides for it.
TEST_F(FlagsTest, FlagMovesAskTheComputerDriversToPit) {
  struct Row {
    const char* what;
    int state;
    std::vector<int> asked;
  } const kRows[] = {
      {"detected: the drivers re-plan", 1, {0, 1, 3}},
      {"pits closed: the drivers re-plan", 2, {0, 1, 3}},
      {"prepare to restart: nobody", 6, {}},
      {"green: nobody", 0, {}},
  };
  for (const Row& r : kRows) {
    SCOPED_TRACE(r.what);
    SetUp();
    // Control mode 2 makes car 2 the remote one and the rest are driven by the computer here, so
    // slot 2 is missing from the expected lists.
    for (int i = 0; i < 4; ++i) gDynMan.slots[i].dynamics.controlMode = i == 2 ? 2 : 1;
    std::vector<int> asked;
    std::vector<int> seen_state;
    race::SetStepProbe([&](const char* name, int32_t car) {
      // The probe is called with the names of other steps too, so the pit check is picked out by
      // name. The flag state is noted at that moment, since a look after SetFlag could not show
      // the order.
      if (std::string(name) == "AIDriver::PitCheckCaution") {
        asked.push_back(car);
        seen_state.push_back(gSteward.flagState);
      }
    });
    gSteward.SetFlag(r.state, -1);
    // The probe captures this row's vectors by reference, so it must be removed before they go out
    // of scope.
    race::SetStepProbe(nullptr);
    EXPECT_EQ(asked, r.asked);
    for (int s : seen_state) EXPECT_EQ(s, r.state);
  }
}

}  // namespace
