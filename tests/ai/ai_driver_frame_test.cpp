// The computer driver's 40 Hz frame on the generated oval: the per-state steps, the
// update of a car that is not driving, the periodic decisions, the order of the
// frame's calls and the hand-over from the player.
#include <gtest/gtest.h>

#include <cfloat>
#include <functional>
#include <string>
#include <vector>

#include "ai/pace_car.h"
#include "ai/pitman.h"
#include "ai/waypoint.h"
#include "common/random.h"
#include "engine/vidman.h"
#include "tests/ai/ai_driver_fixture.h"
#include "tests/ai/traffic_fields.h"

namespace {

using aitest::DriverTest;

// The rows derive other speeds from this one: 0.8 x 22.22 is 17.78, whose whole part 17 is the
// limit expected in state 11, and 22 is the whole part expected in state 15.
constexpr float kPace = 22.222221f;

// Tests take a car from Prepared, bend its state or the race globals, then run either Tick or
// Update alone. Since the globals are shared, table tests call SetUp again for each row so that
// slots and waypoints start afresh.
class FrameTest : public DriverTest {
 protected:
  // A car of slot i in a race session on the main path, in state `state`, its
  // decisions not yet due.
  AIDriver& Prepared(int32_t i, int32_t state, int32_t session = 7) {
    VehicleSlot& s = Car(i);
    gGame.sessionType = session;
    s.dynamics.fuel = 50.0f;
    // The order matters: the car has to stand on its waypoint before Reset runs, and the state is
    // written after Reset because Reset leaves the driver in state 0.
    s.driver.Init(true);
    PoseAt(s, OnBranch(0, 100.0f));
    s.driver.Reset();
    s.driver.states.aiState = state;
    // Far beyond the clock of a test, so the timed decisions stay quiet until a test moves this
    // time back to the present.
    s.driver.states.decisionTime = 1e9f;
    // A race reset searches the pit lane first and may have asked for its line.
    s.driver.lines.lineChangeHold = 0.0f;
    // Emptied so that a row reading the last request sees the one made by the frame under test,
    // not one left from the preparation.
    s.driver.lines.lastLineRequest = {};
    if (i == DynMan::kExtraSlot) gDynMan.extraList[0] = &s;
    return s.driver;
  }
  // One frame as the race field runs it.
  void Tick(AIDriver& d) {
    // TrackPath comes first because it finds the current waypoint and the lateral, which the
    // per-state steps in Update work from.
    d.TrackPath();
    d.Update();
  }
  std::vector<std::string> Calls() const { return calls; }
  // A stopped car level with this one, ahead of it in the outside line: the
  // line-up speed falls far below the pace.
  static void StoppedCarAheadInLine(AIDriver& d) {
    // Only the position is copied, so the other car keeps the speed of a freshly reset slot. It
    // goes into the outside list here, and a row that wants the tested car behind it must append
    // slot 3 after this call.
    VehicleSlot& ahead = gDynMan.slots[2];
    for (int i = 0; i < 3; ++i) ahead.dynamics.position[i] = d.Slot()->dynamics.position[i];
    gSteward.lineUp.outside.Append(2, 0.0f);
  }
};

// One frame per row, split in two: TrackPath runs before the row's setup, so the setup can use the
// waypoint and lateral it found, and Update runs after it. Calling Tick instead would search the
// path again over the values the setup has just arranged.
TEST_F(FrameTest, PerStateSteps) {
  struct Row {
    const char* name;
    int32_t slot, state;
    std::function<void(AIDriver&)> setup;
    int32_t next;
    std::function<void(AIDriver&)> check;
  };
  const auto none = [](AIDriver&) {};
  const std::vector<Row> rows = {
      {"wrecked", 3, 5, [](AIDriver& d) { d.Slot()->dynamics.damageLevel = 2.0f; }, 4, none},
      {"out of fuel", 3, 7, [](AIDriver& d) { d.Slot()->dynamics.fuel = 0.001f; }, 4, none},
      {"racing", 3, 5, none, 5,
       [](AIDriver& d) {
         // In state 5 neither speed holds the car back: a cap of 500 is far above any speed target
         // in use, so the pedal rules leave the throttle to the target alone.
         EXPECT_EQ(d.states.speedCap, 500.0f);
         EXPECT_EQ(d.states.speedLimit, 500.0f);
       }},
      {"racing status reached", 3, 6, [](AIDriver& d) { d.Slot()->scoring.raceStatus = 5; }, 5, none},
      {"racing status pending", 3, 6, [](AIDriver& d) { d.Slot()->scoring.raceStatus = 10; }, 6, none},
      {"pit lane back on the main path", 3, 8,
       [](AIDriver& d) {
         // Status 5 leads from state 8 to 5, while status 10 in the next row leads to 6. The pit
         // limit of 20 must still arrive in speedLimit during the very frame that leaves state 8.
         d.Slot()->scoring.raceStatus = 5;
         gSteward.pitSpeedLimit = 20.0f;
       },
       5, [](AIDriver& d) { EXPECT_EQ(d.states.speedLimit, 20.0f); }},
      {"pit lane, caution status", 3, 8, [](AIDriver& d) { d.Slot()->scoring.raceStatus = 10; }, 6, none},
      {"going to pit, line 7 refused", 3, 7,
       [](AIDriver& d) {
         d.controls.slipCounter = 5;  // a sliding car changes no line
         d.clock = 0;
       },
       7,
       [](AIDriver& d) {
         // These gains are set even though the line change was refused; the pit exit event later
         // puts the closing gain back to 2.
         EXPECT_EQ(d.following.closingGain, 3.0f);
         EXPECT_EQ(d.following.followGain, 2.0f);
         EXPECT_EQ(d.following.baseFollowGap, 9.0f);
         EXPECT_EQ(d.pitPlan.forkChoice, d.stallPitLane);
         EXPECT_EQ(d.states.pitEntrySlowUntil, d.clock + 2.0f);
         EXPECT_TRUE(d.pitPlan.pitArmed);
       }},
      {"going to pit", 3, 7, none, 7,
       [](AIDriver& d) {
         EXPECT_EQ(d.lines.lastLineRequest.line, 7);
         EXPECT_LT(d.states.pitEntrySlowUntil, d.clock);
       }},
      {"pace car going to pit", 48, 7, none, 7,
       [](AIDriver& d) {
         EXPECT_EQ(d.lines.lineWord, 12);
         EXPECT_EQ(d.pitPlan.forkChoice, 1);
       }},
      {"pace car going to pit, short track, two lanes", 48, 7,
       [](AIDriver&) {
         // Both conditions are set together here; without them the row above expects fork 1.
         gTrackInfo.trackType = TrackInfo::kShortTrack;
         gAIDatabase.pitLanes = 2;
       },
       7, [](AIDriver& d) { EXPECT_EQ(d.pitPlan.forkChoice, 2); }},
      {"pace car leaving its stall", 48, 9, none, 16, none},
      {"leaving the stall, right", 3, 9,
       [](AIDriver& d) {
         d.stallWaypoint->dryLateral = 2.0f;
         // Laterals grow to the right, so the car is 1.6 m left of the stored exit lateral and may
         // go on to state 16. At 1.4 m, in the next row, it must stay in state 9, which puts the
         // threshold between the two.
         d.states.pitExitLateral = d.tracking.lateral + 1.6f;
       },
       16, none},
      {"leaving the stall, right, not yet", 3, 9,
       [](AIDriver& d) {
         d.stallWaypoint->dryLateral = 2.0f;
         d.states.pitExitLateral = d.tracking.lateral + 1.4f;
       },
       9, none},
      {"waiting in the stall", 3, 10, [](AIDriver& d) { d.pitPlan.stallTimer = 1e9f; }, 10,
       [](AIDriver& d) {
         // A waiting car is held by full brake with steering and throttle at zero, whatever they
         // were before.
         EXPECT_EQ(d.controls.steering, 0.0f);
         EXPECT_EQ(d.controls.throttle, 0.0f);
         EXPECT_EQ(d.controls.brake, 1.0f);
       }},
      {"waiting in the stall, released", 3, 10, [](AIDriver& d) { d.pitPlan.stallTimer = 0.0f; }, 9, none},
      {"waiting in the stall, held", 3, 10,
       [](AIDriver& d) {
         // A car coming down the lane 20 m behind at 5 m/s.
         static Waypoint behind;
         VehicleSlot& other = gDynMan.slots[4];
         behind.lapDistance = d.tracking.currentWaypoint->lapDistance - 20.0f;
         // The waypoint is static because the other driver keeps this pointer after the setup has
         // returned, and Update follows it later.
         other.driver.tracking.currentWaypoint = &behind;
         other.driver.pitPlan.onPitBranch = true;
         other.driver.states.aiState = 8;
         other.dynamics.velocity[2] = 5.0f;
         gPitMan.SetPitLaneCar(&other, true);
         gDynMan.activeCount = 5;
         // The timer has already run out, as in the released row above, so the approaching car is
         // the only reason left to wait. The check then shows the hold moving the timer up to the
         // current clock.
         d.pitPlan.stallTimer = 0.0f;
       },
       10, [](AIDriver& d) { EXPECT_EQ(d.pitPlan.stallTimer, d.clock); }},
      {"pit under caution", 3, 11,
       [](AIDriver& d) {
         // The order of the two entries decides who is ahead: slot 2 is appended by the helper,
         // slot 3 behind it.
         StoppedCarAheadInLine(d);
         gSteward.lineUp.outside.Append(3, 0.0f);
       },
       11,
       [](AIDriver& d) {
         EXPECT_EQ(d.states.speedCap, kPace);
         // The limit is cut to whole metres per second, not rounded: 17.78 gives 17, where
         // rounding would give 18. The cap above keeps the full pace.
         EXPECT_EQ(d.states.speedLimit, 17.0f);
         EXPECT_EQ(d.lines.lastLineRequest.line, 7);
         EXPECT_TRUE(d.lines.lastLineRequest.forced);
       }},
      {"pit under caution, 18 m/s stays 18", 3, 11,
       [](AIDriver& d) {
         gSteward.formationSpeed = 23.0f;  // 0.8 of it is 18.4
         StoppedCarAheadInLine(d);
         gSteward.lineUp.outside.Append(3, 0.0f);
       },
       11, [](AIDriver& d) { EXPECT_EQ(d.states.speedLimit, 18.0f); }},
      {"at the pace speed", 3, 15, none, 15,
       [](AIDriver& d) {
         EXPECT_EQ(d.states.speedCap, kPace);
         EXPECT_EQ(d.states.speedLimit, 22.0f);
       }},
      {"pace car at the pace speed", 48, 15, [](AIDriver& d) { d.states.speedLimit = 30.0f; }, 15,
       [](AIDriver& d) {
         // The 30 set beforehand survives, since state 15 writes the limit for ordinary cars but
         // leaves the extra car's own value alone.
         EXPECT_EQ(d.states.speedCap, kPace);
         EXPECT_EQ(d.states.speedLimit, 30.0f);
       }},
      {"pace car to the pit line, pull-off pending", 48, 16, [](AIDriver&) { gPaceCar.pullOffPending = true; }, 15,
       [](AIDriver& d) { EXPECT_EQ(d.lines.lineWord, 5); }},
      {"pace car to the pit line", 48, 16, none, 15, [](AIDriver& d) { EXPECT_EQ(d.lines.lineWord, 12); }},
      {"leaving toward the pit line, aligned", 3, 16, none, 8,
       [](AIDriver& d) {
         // Line 6 at once, then state 8's line choice blends to the second pit-lane line.
         EXPECT_EQ(d.lines.previousLine, 6);
         EXPECT_EQ(d.lines.lineWord, 8);
       }},
      {"leaving toward the pit line, turned", 3, 16, [](AIDriver& d) { d.Slot()->dynamics.angles[1] += 0.3f; }, 16,
       none},
      {"joining the line-up by parity", 3, 17, none, 14,
       [](AIDriver& d) { EXPECT_EQ(d.lines.lastLineRequest.line, 8); }},  // grid place 4
      {"line-up, green pending", 4, 14, [](AIDriver& d) { d.Slot()->scoring.raceStatus = 9; }, 6, none},
      // Nobody ahead and no pace car: the line-up rule's open-road speed, P (0.55 + 125 x 0.009) 0.95.
      {"following, not in the outside line", 3, 18, [](AIDriver&) { gSteward.flagState = 3; }, 19,
       [](AIDriver& d) { EXPECT_NEAR(d.states.speedCap, 1.59125f * kPace, 1e-3f); }},
      {"following in the outside line", 3, 18,
       [](AIDriver& d) {
         gSteward.flagState = 3;
         StoppedCarAheadInLine(d);
         gSteward.lineUp.outside.Append(3, 0.0f);
       },
       18, [](AIDriver&) {}},
      {"catching up into the outside line", 3, 19,
       [](AIDriver& d) {
         // Returning from state 19 to 18 takes two things: a place in the outside list and a
         // line-up speed below the pace. The next row has the place but an open road ahead, and
         // stays in 19.
         gSteward.flagState = 3;
         StoppedCarAheadInLine(d);
         gSteward.lineUp.outside.Append(3, 0.0f);
       },
       18, [](AIDriver& d) { EXPECT_FLOAT_EQ(d.states.speedCap, 0.8f * kPace); }},
      {"catching up, line-up faster than the pace", 3, 19,
       [](AIDriver&) {
         gSteward.flagState = 3;
         gSteward.lineUp.outside.Append(3, 0.0f);  // nobody ahead: above the pace
       },
       19, none},
      {"following, green", 3, 18, [](AIDriver&) { gSteward.flagState = 0; }, 6, none},
      {"catching up, line taken under flag 7", 3, 19,
       [](AIDriver& d) {
         // Under flag 7 the start line mark alone releases the car to state 6, without the green
         // of flag 0 that the row above uses.
         gSteward.flagState = 7;
         d.Slot()->scoring.startLine = true;
       },
       6, none},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    SetUp();
    AIDriver& d = Prepared(r.slot, r.state);
    d.TrackPath();
    ASSERT_NE(d.tracking.currentWaypoint, nullptr);
    // TrackPath may settle on a neighbouring waypoint, so the heading is taken from the one it
    // chose. The aligned row then starts with no angle error, and the turned row is off by exactly
    // its 0.3.
    d.Slot()->dynamics.angles[1] = d.tracking.currentWaypoint->heading;
    r.setup(d);
    d.Update();
    EXPECT_EQ(d.states.aiState, r.next);
    r.check(d);
  }
}

TEST_F(FrameTest, FollowingForcesTheHighLineAfterFiveSecondsOfRefusal) {
  AIDriver& d = Prepared(3, 18);
  gSteward.flagState = 3;
  gSteward.lineUp.outside.Append(3, 0.0f);
  aitest::SetSides(d, true, false);  // line 8 lies high of line 7
  d.lines.lineWord = 7;
  int ticks = 0;
  // The bound of 400 ticks is 10 s, twice the expected wait, so a line that is not forced ends the
  // loop and fails the check below instead of hanging.
  while (d.lines.lineWord != 8 && ticks < 400) {
    Tick(d);
    ++ticks;
  }
  EXPECT_NEAR(ticks, 200, 1);  // 5 s of 0.025 s ticks
  EXPECT_TRUE(d.lines.lastLineRequest.forced);
}

// The answer is one of the outer edges, -7 or 3. The switch lies at -2, the middle of both the
// inner edges (-5 and 1) and the outer ones. At exactly -2 the tie goes left; at -1.9 the right
// edge is nearer and gives 3.
TEST_F(FrameTest, CrawlLateralTakesTheNearerEdge) {
  Waypoint w;
  w.leftRoom = 5.0f;
  w.rightRoom = 1.0f;
  w.outerLeftRoom = 7.0f;
  w.outerRightRoom = 3.0f;
  AIDriver& d = Driver(3);
  d.tracking.currentWaypoint = &w;
  const struct {
    float u, expected;
  } rows[] = {
      {-4.0f, -7.0f},  // 1 m from the left edge: not across the road
      {-6.0f, -7.0f}, {2.0f, 3.0f}, {0.5f, 3.0f}, {-2.0f, -7.0f}, {-1.9f, 3.0f},
  };
  for (const auto& r : rows) {
    d.tracking.lateral = r.u;
    EXPECT_EQ(d.CrawlLateral(), r.expected) << r.u;
  }
}

// A phase change is a difference between storedPhase and phase. Rows where both are 5 reach their
// next state by another way, a finished service or a retirement, and the extra car ignores the
// change altogether.
TEST_F(FrameTest, NotDrivingAndPeriodicDecisions) {
  struct Row {
    const char* name;
    int32_t slot, state, session, storedPhase, phase;
    std::function<void(AIDriver&)> setup;
    int32_t next;
    std::function<void(AIDriver&)> check;
  };
  const auto none = [](AIDriver&) {};
  const std::vector<Row> rows = {
      {"pace car", 48, 0, 7, 0, 5, none, 0, none},
      {"serviced in the stall", 3, 1, 7, 5, 5, [](AIDriver& d) { d.Slot()->dynamics.pitState.pitRequest = 4; }, 5,
       none},
      {"green in a race", 3, 0, 7, 4, 5, none, 17, [](AIDriver& d) { EXPECT_EQ(d.states.storedPhase, 5); }},
      {"green in practice", 3, 0, 4, 0, 5, none, 10, none},
      {"green in testing", 3, 0, 0, 0, 5, none, 10, none},
      {"green in the warm-up", 3, 0, 6, 0, 5, none, 10, none},
      {"green in the driving school", 3, 0, 8, 0, 5, none, 0, none},
      {"green in qualifying, the car sent out", 3, 0, 5, 0, 5, [](AIDriver&) { gSteward.qualifyingCar = 3; }, 9,
       [](AIDriver& d) { EXPECT_TRUE(d.Slot()->HasFlag(VehicleSlot::kLive)); }},
      {"green in qualifying, another car", 3, 0, 5, 0, 5, [](AIDriver&) { gSteward.qualifyingCar = 4; }, 0, none},
      {"green in qualifying, laps done", 3, 0, 5, 0, 5,
       [](AIDriver& d) {
         gSteward.qualifyingCar = 3;
         // This is the car sent out, as two rows above, but with two laps completed it is not sent
         // again.
         d.Slot()->scoring.lapsCompleted = 2;
       },
       0, none},
      {"green, in the stall", 3, 1, 7, 0, 5, none, 1, none},
      {"pace lap", 3, 0, 7, 3, 3, none, 17, none},
      {"retired", 3, 0, 7, 5, 5, [](AIDriver& d) { d.Slot()->scoring.finishStatus = 2; }, 3,
       [](AIDriver& d) {
         // Switching off an ordinary car clears all three flags; the player's car, in the next
         // row, reaches state 3 as well but stays on the track.
         EXPECT_FALSE(d.Slot()->HasFlag(VehicleSlot::kActive));
         EXPECT_FALSE(d.Slot()->HasFlag(VehicleSlot::kLive));
         EXPECT_FALSE(d.Slot()->HasFlag(VehicleSlot::kOnTrack));
       }},
      {"retired, the player's car", 0, 0, 7, 5, 5, [](AIDriver& d) { d.Slot()->scoring.finishStatus = 2; }, 3,
       [](AIDriver& d) { EXPECT_TRUE(d.Slot()->HasFlag(VehicleSlot::kOnTrack)); }},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    SetUp();
    AIDriver& d = Prepared(r.slot, r.state, r.session);
    d.states.storedPhase = r.storedPhase;
    gGame.racePhase = r.phase;
    r.setup(d);
    Tick(d);
    EXPECT_EQ(d.states.aiState, r.next);
    r.check(d);
  }

  // One phase change acts once: the stored phase moved with it.
  SetUp();
  AIDriver& d = Prepared(3, 0, 4);
  gGame.racePhase = 5;
  Tick(d);
  ASSERT_EQ(d.states.aiState, 10);
  // The state is put back by hand while the race phase stays 5. If the stored phase had not been
  // updated, the second tick would send the car to state 10 again.
  d.states.aiState = 0;
  Tick(d);
  EXPECT_EQ(d.states.aiState, 0);
}

TEST_F(FrameTest, PeriodicDecisions) {
  AIDriver& d = Prepared(3, 5);
  Tick(d);
  // The first tick has set the clock, so times equal to it are due in the next tick.
  d.states.pitCheckTime = d.clock;
  d.states.decisionTime = d.clock;
  d.states.wanderRamp = 0.99f;
  calls.clear();
  Tick(d);
  EXPECT_EQ(Count("AIDriver::PitCheckGreen@3"), 1);
  EXPECT_EQ(Count("AIDriver::CheckCrippled@3"), 1);
  // The pit check fires once and then disarms itself; crossing the start/finish line arms it
  // again, 2 s ahead. The decisions below instead repeat every 10 s.
  EXPECT_EQ(d.states.pitCheckTime, FLT_MAX);
  EXPECT_EQ(d.states.wanderRamp, 1.0f);
  EXPECT_EQ(d.states.decisionTime, d.clock + 10.0f);

  // After the leader finished the pit check asks for the stop; a retired car that
  // stands still is switched off.
  gGame.racePhase = 8;
  // Both times must be armed again, because the tick before left one at FLT_MAX and the other 10 s
  // away.
  d.states.pitCheckTime = d.clock;
  d.states.decisionTime = d.clock;
  d.Slot()->scoring.finishStatus = 2;
  calls.clear();
  Tick(d);
  EXPECT_EQ(Count("AIDriver::RequestPit@3"), 1);
  EXPECT_EQ(Count("AIDriver::PitCheckGreen@3"), 0);
  EXPECT_EQ(d.states.aiState, 3);

  // Not for the extra car: its ramp and timers stay.
  AIDriver& p = Prepared(48, 15);
  // Zero would be due at once for an ordinary car, so finding it unchanged shows that the extra
  // car skips the periodic step.
  p.states.pitCheckTime = 0.0f;
  p.states.wanderRamp = 0.5f;
  Tick(p);
  EXPECT_EQ(p.states.wanderRamp, 0.5f);
  EXPECT_EQ(p.states.pitCheckTime, 0.0f);
}

// The lists are compared whole, so a call that is added, dropped or swapped fails. The lateral and
// speed targets are settled before the steering and pedals use them. ChooseLine runs last, so a
// line it picks first reaches ComputeLineLateral in the next frame. The pace car leaves out the
// steps about neighbours, traffic and line choice.
TEST_F(FrameTest, OrderOfTheFrame) {
  struct Row {
    const char* name;
    int32_t slot, state, session;
    std::vector<std::string> expected;
  };
  const std::vector<Row> rows = {
      {"racing", 3, 5, 7,
       {"AIDriver::PeriodicDecisions@3", "AIDriver::ComputeLineLateral@3", "AIDriver::FindNeighbours@3",
        "AIDriver::ComputeSpeedTarget@3", "AIDriver::ComputeLateralLimits@3", "AIDriver::AnalyseTraffic@3",
        "AIDriver::SmoothLateral@3", "AIDriver::SteerAndPedals@3", "AIDriver::ChooseGear@3",
        "AIDriver::ChooseLine@3"}},
      {"pace car", 48, 15, 7,
       {"AIDriver::ComputeLineLateral@48", "AIDriver::ComputeSpeedTarget@48", "AIDriver::ComputeLateralLimits@48",
        "AIDriver::SmoothLateral@48", "AIDriver::SteerAndPedals@48", "AIDriver::ChooseGear@48"}},
      {"waiting in the stall", 3, 10, 5, {"AIDriver::PeriodicDecisions@3"}},
      {"not driving", 3, 2, 7, {}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    SetUp();
    AIDriver& d = Prepared(r.slot, r.state, r.session);
    d.TrackPath();
    d.states.speedLimit = 30.0f;
    // SetUp does not empty this list, so without the clearing the previous row's calls and those
    // of the preparation would stand in front of the frame's own.
    calls.clear();
    d.Update();
    EXPECT_EQ(Calls(), r.expected);
    if (r.slot == 48) {
      EXPECT_EQ(d.states.speedLimit, 30.0f);
    }
  }
}

TEST_F(FrameTest, OutputsReachTheCarOnlyInComputerControl) {
  for (int32_t mode : {1, 2, 0}) {
    SetUp();
    AIDriver& d = Prepared(3, 2);
    d.Slot()->dynamics.SetControlMode(mode, false);
    // The remembered mode must match the new one, or Update would take the difference for a
    // hand-over and run that step too.
    d.states.lastControlMode = mode;
    // A mark that differs from the full brake a car in state 2 puts out: 1.0 afterwards means the
    // outputs were copied, 0.25 that they were held back.
    d.Slot()->dynamics.brake = 0.25f;
    Tick(d);
    EXPECT_EQ(d.Slot()->dynamics.brake, mode == 1 ? 1.0f : 0.25f) << mode;
  }
}

TEST_F(FrameTest, HandOverFromThePlayerKeepsTheCarWhereItIs) {
  for (int32_t branch : {0, 1}) {
    SCOPED_TRACE(branch);
    SetUp();
    AIDriver& d = Prepared(0, 5);
    VehicleSlot& s = gDynMan.slots[0];
    ASSERT_TRUE(s.IsLocalPlayer());
    s.dynamics.SetControlMode(0, false);
    // With the remembered mode at 0, the switch to mode 1 below is what Update recognises as the
    // hand-over.
    d.states.lastControlMode = 0;
    // On the lane where it runs along the lap, not in its curve off the track.
    const Waypoint* w = OnBranch(branch, branch == 0 ? 150.0f : static_cast<float>(shape.LapDistance(-100.0)));
    PoseAt(s, w, 1.25f);
    d.TrackPath();
    ASSERT_EQ(d.tracking.currentWaypoint, w);
    s.dynamics.SetControlMode(1, false);
    EXPECT_EQ(d.lines.lineWord, 18);
    d.Update();
    const int32_t base = branch == 0 ? 8 : 7;
    EXPECT_EQ(d.lines.forcedLineBase, base);
    EXPECT_NEAR(d.lines.forcedLineOffset, 1.25f - d.tracking.currentWaypoint->LaneLateral(base - 7), 1e-4f);
    EXPECT_EQ(d.lines.lastLineRequest.line, base);
    EXPECT_TRUE(d.lines.lastLineRequest.forced);
    EXPECT_EQ(d.lines.lastLineRequest.rate, 0.005f);
    EXPECT_EQ(d.lines.forcedLateral, 0.0f);
    // Remembering the new mode makes the hand-over act once; the next frame finds no difference.
    EXPECT_EQ(d.states.lastControlMode, 1);
  }
}

}  // namespace

namespace {

// A constant in place of the time, so that Random::Seed starts from the same value in both runs.
uint32_t FixedTime() { return 777u; }

TEST_F(FrameTest, TwoSeededRunsGiveTheSameDrivers) {
  // Eight racing drivers over a minute; what they hold at the end.
  auto run = [this] {
    // Both generators are seeded before any driver is initialised, so that whatever Init and Reset
    // draw is repeated as well.
    Random::SetTimeSources(FixedTime, FixedTime);
    Random::Seed();
    SwSrand(7);
    gGame.sessionType = 7;
    gGame.racePhase = 5;
    for (int32_t i = 1; i <= 8; ++i) {
      VehicleSlot& s = Car(i);
      s.dynamics.fuel = 50.0f;
      s.scoring.position = i;
      s.driver.Init(true);
      PoseAt(s, OnBranch(0, 40.0f * static_cast<float>(i)), 0.5f);
      s.driver.Reset();
      s.driver.states.aiState = 5;
    }
    for (int tick = 0; tick < 2400; ++tick) {
      // The clock is computed from the tick number instead of being summed, so it carries no
      // growing rounding error; 2400 ticks of 0.025 s make the minute.
      gVidMan.raceClock = tick * 0.025;
      // Each car finishes its whole frame before the next begins, so later cars react to what
      // earlier ones have just done. The fixed slot order is therefore part of what makes the runs
      // repeat.
      for (int32_t i = 1; i <= 8; ++i) {
        gDynMan.slots[i].driver.TrackPath();
        gDynMan.slots[i].driver.Update();
      }
    }
    std::vector<float> out;
    for (int32_t i = 1; i <= 8; ++i) {
      const AIDriver& d = gDynMan.slots[i].driver;
      // The order counts: thirteen values per car, with stamina at index 9, which the last check
      // of this test reads for the first car.
      out.insert(out.end(), {static_cast<float>(d.states.aiState), d.states.wanderPeriod, d.states.wanderAmplitude,
                             d.states.wanderRamp, d.talent.speed, d.talent.aggression, d.talent.paceSkill,
                             d.talent.raceSkill, d.talent.composure, d.talent.stamina, d.talent.paceTrend,
                             d.talent.throttleCap, d.states.decisionTime});
    }
    return out;
  };
  const std::vector<float> first = run();
  SetUp();
  const std::vector<float> second = run();
  // The comparison is exact, without tolerance, and a value that is not a number would fail it
  // too, since it does not equal itself.
  EXPECT_EQ(first, second);
  EXPECT_NE(first[9], 1.0f);  // the drift moved the stamina
}

// A rolled courtesy flag acts once the decision time has passed, in a race only;
// placement sets every pair to give way.
TEST_F(FrameTest, CourtesyActsFromTheNextDecision) {
  for (int32_t session : {7, 0}) {
    SCOPED_TRACE(session);
    AIDriver& d = Prepared(3, 5, session);
    EXPECT_EQ(d.following.courtesy[4][0], 1);
    EXPECT_EQ(d.following.courtesy[4][1], 1);
    // Index 0 holds the rolled flag and index 1 the one in force. Only the first is changed, and
    // the first tick must not carry it over because Prepared put the decision time far ahead.
    d.following.courtesy[4][0] = 0;
    Tick(d);
    EXPECT_EQ(d.following.courtesy[4][1], 1) << "before the decision time";
    d.states.decisionTime = 0.0f;
    Tick(d);
    // With the decision due, the race session copies the 0 across, while session 0 keeps the 1
    // from placement.
    EXPECT_EQ(d.following.courtesy[4][1], session == 7 ? 0 : 1);
  }
}

}  // namespace
