// The pace-car controller on a 1000-m ring: when it sends the pace car out under a
// caution, when it pulls off, sends it in and parks it, how its crossings count the
// caution laps, and race control's calls of it.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "ai/ai_db.h"
#include "ai/pace_car.h"
#include "ai/steward.h"
#include "ai/track_info.h"
#include "common/trace.h"
#include "engine/vidman.h"
#include "net/NetComm.h"
#include "net/net_comm_impl.h"
#include "race/collision_world.h"
#include "race/event_queue.h"
#include "shell/plrfile.h"
#include "tests/ai/race_control_helpers.h"
#include "tests/race/race_fixture.h"
#include "tests/support/test_support.h"

namespace {

using aitest::Posted;

constexpr float kLap = 1000.0f;
constexpr int32_t kPace = DynMan::kExtraSlot;
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

class PaceCarTest : public racetest::RaceTest {
 protected:
  void SetUp() override {
    RaceTest::SetUp();
    Field(4);
  }
  // `n` computer cars spaced 100 m apart behind the leader (slot 0, at 500 m), the
  // running order in slot order, and the pace car in its stall 43.
  void Field(int n) {
    calls.clear();
    MakeField(n);
    gGame.phase = Game::kRun;
    gGame.sessionType = 7;
    gGame.racePhase = 6;
    gSteward.flagState = 2;
    aitest::LayRing(kLap);
    for (int i = 0; i < n; ++i) {
      VehicleSlot& s = gDynMan.slots[i];
      s.scoring.ResetForSession();
      aitest::PlaceOnRing(s, 500.0f - 100.0f * static_cast<float>(i));
      gSteward.runningOrder[i] = i;
    }
    VehicleSlot& pace = Pace();
    pace.dynamics.SetControlMode(1, false);
    pace.AssignPitStall();
    pace.SetActive(false);
    pace.SetOnTrack(false);
    pace.SetLive(false);
    aitest::PlaceOnRing(pace, 100.0f);
    gVidMan.raceClock = 100.0;
    gVidMan.frameTime = 0.025;
  }
  static VehicleSlot& Pace() { return gDynMan.slots[kPace]; }
  static VehicleSlot& Leader() { return gDynMan.slots[0]; }
  int Inits() const { return Count("VehicleSlot::Init", kPace); }
};

TEST_F(PaceCarTest, TheReleaseWindowIsOpenAtBothEnds) {
  struct Row {
    const char* what;
    int flag;
    float leader_m;
    bool deployed;
    bool message40;
    float lap = kLap;
    int leader_mode = 1;
  } const kRows[] = {
      {"at 0.8 of the lap", 2, 800.0f, false, false},
      {"just inside", 2, 800.1f, true, true},
      {"just short of 0.87", 2, 869.9f, true, true},
      {"past 0.87", 2, 870.1f, false, false},
      {"green", 0, 850.0f, false, false},
      {"prepare to restart", 6, 850.0f, false, false},
      {"green, passing outside", 7, 850.0f, false, false},
      {"yellow detected: no message", 1, 850.0f, true, false},
      {"pits open", 4, 850.0f, true, true},
      {"leader without a car", 2, 850.0f, false, false, kLap, -1},
      {"lap length 0", 2, 0.0f, false, false, 0.0f},
      {"lap length not a number", 2, 850.0f, false, false, kNaN},
      {"leader distance not a number", 2, kNaN, false, false},
      {"leader distance infinite", 2, std::numeric_limits<float>::infinity(), false, false},
  };
  for (const Row& r : kRows) {
    SCOPED_TRACE(r.what);
    SetUp();
    if (r.leader_mode != 1) {
      Field(1);
      Leader().dynamics.SetControlMode(r.leader_mode, false);
    }
    gSteward.flagState = r.flag;
    Leader().scoring.lapDistance = r.leader_m;
    gAIDatabase.lapLength = r.lap;
    gPaceCar.Update();
    EXPECT_EQ(gPaceCar.active, r.deployed);
    EXPECT_EQ(gPaceCar.pullOffPending, r.deployed);
    EXPECT_EQ(Pace().HasFlag(VehicleSlot::kOnTrack), r.deployed);
    const auto m40 = Posted(40);
    ASSERT_EQ(m40.size(), r.message40 ? 1u : 0u);
    if (r.message40) {
      const EventMessage& m = m40[0];
      EXPECT_EQ(m.Category(), 4);
      EXPECT_EQ(m.Subtype(), 40);
      EXPECT_EQ(m.Length(), 0);
      EXPECT_EQ(m.Slot(), 63);
      EXPECT_EQ(m.word1, EventMessage::FloatBits(100.0f));
      EXPECT_EQ(m.Delivery(), 3);
    }
  }
}

TEST_F(PaceCarTest, APaceCarOutIsNotSentAgainUntilParked) {
  Leader().scoring.lapDistance = 850.0f;
  gPaceCar.Update();
  ASSERT_TRUE(gPaceCar.active);
  for (float d : {700.0f, 820.0f, 850.0f}) {
    Leader().scoring.lapDistance = d;
    gPaceCar.Update();
  }
  EXPECT_EQ(Inits(), 1);
  EXPECT_EQ(Posted(40).size(), 1u);
  gPaceCar.Park(false);
  gPaceCar.Update();
  EXPECT_TRUE(gPaceCar.active);
  EXPECT_EQ(Posted(40).size(), 2u);
}

TEST_F(PaceCarTest, TheWaypointFileMovesTheWindow) {
  swtest::ScopedTempDir dir;
  dir.Enter();
  ASSERT_TRUE(swtest::WriteFile(dir.Join("w.aiw"),
                                "[Waypoint]\nPaceCarReleaseDist=(0.5,0.6)\nlap_length=12.5\nnumber_waypoints=3\n"
                                "wp_pos=(0,0,0)\nwp_perp=(1,0,0)\nwp_score=(0,0)\nwp_ptrs=(2,1,-1)\n"
                                "wp_pos=(0,0,4)\nwp_perp=(1,0,0)\nwp_score=(0,4)\nwp_ptrs=(0,2,-1)\n"
                                "wp_pos=(3,0,2)\nwp_perp=(0,0,-1)\nwp_score=(1,8.5)\nwp_ptrs=(1,0,-1)\n"));
  ASSERT_TRUE(gAIDatabase.LoadFile("w.aiw"));
  ASSERT_FLOAT_EQ(gAIDatabase.paceCarReleaseDist[0], 0.5f);
  aitest::LayRing(kLap);
  const struct {
    float leader_m;
    bool deployed;
  } kRows[] = {{500.0f, false}, {550.0f, true}, {599.9f, true}, {600.1f, false}, {850.0f, false}};
  for (const auto& r : kRows) {
    SCOPED_TRACE(r.leader_m);
    gPaceCar.ResetForTest();
    Leader().scoring.lapDistance = r.leader_m;
    gPaceCar.Update();
    EXPECT_EQ(gPaceCar.active, r.deployed);
  }
}

TEST_F(PaceCarTest, DeploySendsTheCarOutOfItsStallAtThePaceSpeed) {
  Pace().scoring.lapDistance = 120.0f;
  gSteward.formationSpeed = 31.0f;
  gPaceCar.cautionLaps = 3;
  gPaceCar.lastSector = 2;
  const int32_t stall = Pace().pitStall;
  ASSERT_EQ(stall, 43);
  Pace().dynamics.engineSpeed = 0.0f;
  Pace().dynamics.idleSpeed = 80.0f;
  for (float& t : Pace().dynamics.starterTiming) t = 0.0f;
  gPaceCar.Deploy(false);
  EXPECT_TRUE(gPaceCar.active);
  EXPECT_FALSE(gPaceCar.pullOffPending);
  EXPECT_FLOAT_EQ(gPaceCar.deployTime, 100.0f);
  EXPECT_FLOAT_EQ(gPaceCar.deployLapDistance, 120.0f);
  EXPECT_EQ(gPaceCar.cautionLaps, 0);
  EXPECT_EQ(gPaceCar.lastSector, 1);
  EXPECT_EQ(Inits(), 1);
  EXPECT_EQ(Pace().driver.states.aiState, 9);  // launched from the stall
  EXPECT_EQ(Pace().pitStall, stall);    // the re-initialisation keeps it
  for (auto f : {VehicleSlot::kActive, VehicleSlot::kOnTrack, VehicleSlot::kLive}) EXPECT_TRUE(Pace().HasFlag(f));
  EXPECT_FLOAT_EQ(Pace().driver.states.speedLimit, 31.0f);
  // The extra car's limit is kept: the driver's own limit setting leaves it.
  Pace().driver.SetSpeedLimit(60);
  EXPECT_FLOAT_EQ(Pace().driver.states.speedLimit, 31.0f);
  EXPECT_TRUE(Pace().dynamics.startTimer > 0.0f || Pace().dynamics.engineSpeed > 0.0f);  // engine started
}

TEST_F(PaceCarTest, ParkTakesTheCarOffTheRoad) {
  for (bool visible : {true, false}) {
    SCOPED_TRACE(visible);
    SetUp();
    gPaceCar.Deploy(true);
    gPaceCar.lastSector = 2;
    gPaceCar.Park(visible);
    EXPECT_FALSE(gPaceCar.active);
    EXPECT_EQ(gPaceCar.lastSector, 1);
    EXPECT_EQ(Inits(), 2);
    EXPECT_EQ(Pace().driver.states.aiState, 3);
    for (auto f : {VehicleSlot::kActive, VehicleSlot::kOnTrack, VehicleSlot::kLive})
      EXPECT_EQ(Pace().HasFlag(f), visible);
    EXPECT_EQ(gPaceCar.IsOnTrack(), visible);
  }
  // The pit-lane entry of the pace car parks it out of sight.
  SetUp();
  gPaceCar.Deploy(true);
  gSteward.OnPitLine(kPace, -11);
  EXPECT_FALSE(gPaceCar.active);
  EXPECT_FALSE(gPaceCar.IsOnTrack());
  EXPECT_FALSE(Pace().HasFlag(VehicleSlot::kLive));
}

// The other pit lane's entry (code -69) parks a short track's pace car when it is
// sent in; it is never the pace car's wrong-side entry.
TEST_F(PaceCarTest, TheOtherPitLaneParksAShortTracksPaceCarWhenItIsSentIn) {
  struct Row {
    const char* what;
    int track, phase, flag;
    bool parked;
  } const kRows[] = {
      {"short track, pace lap", TrackInfo::kShortTrack, 3, 0, true},
      {"short track, prepare to restart", TrackInfo::kShortTrack, 6, 6, true},
      {"short track, red flag", TrackInfo::kShortTrack, 7, 8, true},
      {"short track, pits open", TrackInfo::kShortTrack, 6, 4, false},
      {"short track, green", TrackInfo::kShortTrack, 5, 0, false},
      {"speedway, prepare to restart", TrackInfo::kSpeedway, 6, 6, false},
  };
  for (const Row& r : kRows) {
    SCOPED_TRACE(r.what);
    SetUp();
    gPaceCar.Deploy(false);
    gTrackInfo.trackType = r.track;
    gGame.racePhase = r.phase;
    gSteward.flagState = r.flag;
    gSteward.OnPitLine(kPace, -69);
    EXPECT_EQ(gPaceCar.active, !r.parked);
    EXPECT_EQ(gPaceCar.IsOnTrack(), !r.parked);
    EXPECT_EQ(Pace().dynamics.pitState.wrongSideEntries, 0);
  }
}

TEST_F(PaceCarTest, PullOffOnceTheLeaderHasClosedUp) {
  struct Row {
    const char* what;
    float leader_m, pace_m;
    float along_m;  // the pace car's place ahead along the leader's waypoint; NaN: no waypoint
    bool in_line_up;
    bool pulls;
  } const kRows[] = {
      {"across the line, the short way: 20 m", 990.0f, 10.0f, kNaN, true, true},
      {"across the line the other way: 20 m behind", 10.0f, 990.0f, kNaN, true, true},
      {"120 m ahead across the line (the long way would be -880)", 900.0f, 20.0f, kNaN, true, false},
      {"along the waypoint: 29.9 m", 400.0f, 440.0f, 29.9f, true, true},
      {"along the waypoint: 30.0 m", 400.0f, 420.0f, 30.0f, true, false},
      {"along the waypoint, the lap gap says 20", 400.0f, 420.0f, 45.0f, true, false},
      {"lap gap 60 m: along the lap", 400.0f, 460.0f, 10.0f, true, false},
      {"line-up empty", 400.0f, 410.0f, kNaN, false, false},
  };
  for (const Row& r : kRows) {
    SCOPED_TRACE(r.what);
    SetUp();
    gPaceCar.Deploy(true);
    calls.clear();
    if (r.in_line_up) gSteward.lineUp.Add(0, 100.0f);
    Leader().scoring.lapDistance = r.leader_m;
    Pace().scoring.lapDistance = r.pace_m;
    Leader().driver.tracking.currentWaypoint = nullptr;
    if (!std::isnan(r.along_m)) {
      // A waypoint heading along +x (its next one 2 m on), the pace car ahead on it and 3 m aside.
      Waypoint& w = gAIDatabase.waypoints[7];
      w.pathVector[0] = 2.0f;
      w.pathVector[1] = w.pathVector[2] = 0.0f;
      Leader().driver.tracking.currentWaypoint = &w;
      Leader().dynamics.position[0] = 5.0f;
      Leader().dynamics.position[2] = 1.0f;
      Pace().dynamics.position[0] = 5.0f + r.along_m;
      Pace().dynamics.position[2] = 4.0f;
    }
    Pace().driver.lines.lineWord = 7;
    gPaceCar.Update();
    EXPECT_EQ(!gPaceCar.pullOffPending, r.pulls);
    EXPECT_EQ(Pace().driver.lines.lineWord, r.pulls ? 12 : 7);
    if (r.pulls) {
      // Once: the next frame leaves the line alone.
      Pace().driver.lines.lineWord = 8;
      gPaceCar.Update();
      EXPECT_EQ(Pace().driver.lines.lineWord, 8);
    }
  }
}

TEST_F(PaceCarTest, GreenSendsThePaceCarInEveryFrameUntilItGoes) {
  gPaceCar.Deploy(false);
  gSteward.flagState = 4;
  gPaceCar.Update();
  EXPECT_EQ(Pace().driver.states.aiState, 9);  // not under caution
  gSteward.flagState = 0;
  gPaceCar.Update();
  EXPECT_EQ(Pace().driver.states.aiState, 7);
  EXPECT_EQ(Count("AIDriver::RequestPit", kPace), 1);
  // Asked again each frame; a car already heading in keeps its plan.
  Pace().driver.pitPlan.pitArmed = true;
  gPaceCar.Update();
  EXPECT_EQ(Count("AIDriver::RequestPit", kPace), 2);
  EXPECT_TRUE(Pace().driver.pitPlan.pitArmed);
  EXPECT_EQ(Pace().driver.states.aiState, 7);
}

TEST_F(PaceCarTest, LineCrossingsCountCautionLaps) {
  struct Row {
    const char* what;
    int from, to, flag, phase;
    int track, lanes;
    int laps;      // counted
    bool changed;  // the answer
    bool to_pits;
  } const kRows[] = {
      {"last line to finish under caution", 2, 0, 2, 6, TrackInfo::kSpeedway, 1, 1, true, false},
      {"skipped sector", 1, 0, 2, 6, TrackInfo::kSpeedway, 1, 0, true, false},
      {"under green", 2, 0, 0, 5, TrackInfo::kSpeedway, 1, 0, true, false},
      {"pace lap", 2, 0, 0, 3, TrackInfo::kSpeedway, 1, 1, true, false},
      {"pace lap, short track, two pit lanes", 2, 0, 0, 3, TrackInfo::kShortTrack, 2, 1, true, true},
      {"pace lap, short track, one pit lane", 2, 0, 0, 3, TrackInfo::kShortTrack, 1, 1, true, false},
      {"pace lap, speedway, two pit lanes", 2, 0, 0, 3, TrackInfo::kSpeedway, 2, 1, true, false},
      {"caution on a short track after the green", 2, 0, 2, 6, TrackInfo::kShortTrack, 2, 1, true, false},
      {"sector line", 0, 1, 2, 6, TrackInfo::kSpeedway, 1, 0, true, false},
      {"the same line again", 0, 0, 2, 6, TrackInfo::kSpeedway, 1, 0, false, false},
  };
  for (const Row& r : kRows) {
    SCOPED_TRACE(r.what);
    SetUp();
    gPaceCar.Deploy(false);
    gSteward.flagState = r.flag;
    gGame.racePhase = r.phase;
    gTrackInfo.trackType = r.track;
    gAIDatabase.pitLanes = r.lanes;
    gPaceCar.lastSector = r.from;
    gPaceCar.cautionLaps = 2;
    Leader().scoring.lineUpValue = 5;
    EXPECT_EQ(gPaceCar.OnLineCrossing(r.to), r.changed);
    EXPECT_EQ(gPaceCar.lastSector, r.to);
    EXPECT_EQ(gPaceCar.cautionLaps, 2 + r.laps);
    EXPECT_EQ(static_cast<int>(Leader().scoring.lineUpValue), 5 - r.laps);
    EXPECT_EQ(Pace().driver.states.aiState == 7, r.to_pits);
  }
}

TEST_F(PaceCarTest, CautionLapsLowerEveryCarsCrossingCounter) {
  for (int i = 0; i < 4; ++i) gDynMan.slots[i].scoring.lineUpValue = i;
  gPaceCar.CountCautionLap();
  EXPECT_EQ(gPaceCar.cautionLaps, 1);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(static_cast<int32_t>(gDynMan.slots[i].scoring.lineUpValue), i - 1);
  // A deployment under flag state 2 posts message 40, which counts a lap where it is handled.
  Leader().scoring.lapDistance = 850.0f;
  gPaceCar.Update();
  ASSERT_TRUE(gPaceCar.active);
  EXPECT_EQ(gPaceCar.cautionLaps, 0);
  gOutgoingQueue.Drain();
  EXPECT_EQ(gPaceCar.cautionLaps, 1);
  EXPECT_TRUE(gPaceCar.withholding);
}

TEST_F(PaceCarTest, SecondaryLapDistanceAndClock) {
  // 50 m past the line on the ring: line time 1.25 s; a lap's ideal time is 25 s.
  aitest::PlaceOnRing(Pace(), 50.0f);
  ASSERT_EQ(Pace().scoring.sector, 0);
  gPaceCar.lastSector = 2;
  EXPECT_NEAR(gPaceCar.SecondaryLapDistance(), 26.25f, 0.01f);
  EXPECT_EQ(Pace().scoring.sector, 0);
  gPaceCar.lastSector = 0;
  EXPECT_NEAR(gPaceCar.SecondaryLapDistance(), 1.25f, 0.01f);

  Pace().networkTime = 42.0f;
  EXPECT_FLOAT_EQ(gPaceCar.ClockTime(), 100.0f);
  gNetComm.Impl().networkMode = 3;
  gGame.controlFlags = 3;
  EXPECT_FLOAT_EQ(gPaceCar.ClockTime(), 100.0f);  // the host keeps its own clock
  gGame.controlFlags = 2;
  EXPECT_FLOAT_EQ(gPaceCar.ClockTime(), 42.0f);
}

// Slot 48 without a vehicle: nothing happens and nothing waits for a pace car, with one
// log line for the session.
TEST_F(PaceCarTest, NoPaceCarDoesNothingAndSaysSoOnce) {
  swtest::ScopedTempDir dir;
  gTrace.ReadCommandLine("trace=1", (dir.path() + "/").c_str());
  Pace().dynamics.SetControlMode(-1, false);
  gDynMan.slots[kPace].SetOnTrack(true);
  Leader().scoring.lapDistance = 850.0f;
  for (int k = 0; k < 3; ++k) {
    gPaceCar.Update();
    gPaceCar.Deploy(true);
    gPaceCar.GoToPits();
    gPaceCar.Park(true);
  }
  gTrace.Close();
  EXPECT_FALSE(gPaceCar.active);
  EXPECT_FALSE(gPaceCar.IsOnTrack());
  EXPECT_EQ(Inits(), 0);
  EXPECT_EQ(Count("AIDriver::RequestPit"), 0);
  EXPECT_EQ(Posted(40).size(), 0u);
  std::string log;
  ASSERT_TRUE(swtest::ReadFile(dir.Join("trace.txt"), log));
  const std::string line = "No pace car in this session";
  const size_t at = log.find(line);
  EXPECT_NE(at, std::string::npos) << log;
  EXPECT_EQ(log.find(line, at + 1), std::string::npos) << log;
}

// A session that ended under caution left the controller deployed; the next one starts clean.
TEST_F(PaceCarTest, EverySessionRestartReleasesTheController) {
  gPaceCar.Deploy(true);
  gPaceCar.cautionLaps = 3;
  gPaceCar.lastSector = 0;
  gPaceCar.withholding = true;
  gDynMan.Restart();
  EXPECT_FALSE(gPaceCar.active);
  EXPECT_FALSE(gPaceCar.pullOffPending);
  EXPECT_EQ(gPaceCar.cautionLaps, 0);
  EXPECT_EQ(gPaceCar.lastSector, 2);
  EXPECT_FALSE(gPaceCar.withholding);
  EXPECT_FLOAT_EQ(gPaceCar.deployTime, 0.0f);
}

// Sending the car out and parking it re-initialise its slot mid-session: nothing of it
// may be added twice, nor lost.
TEST_F(PaceCarTest, TenDeploysAndParksAddNothingTwice) {
  gPaceCar.Deploy(false);
  gPaceCar.Park(false);
  const int32_t bodies = gCollisionWorld.ActiveCount();
  for (int k = 0; k < 10; ++k) {
    gPaceCar.Deploy(k % 2 == 0);
    EXPECT_TRUE(gPaceCar.IsOnTrack());
    gPaceCar.Park(k % 3 == 0);
  }
  EXPECT_EQ(gCollisionWorld.ActiveCount(), bodies);
  EXPECT_EQ(Inits(), 22);
  EXPECT_EQ(Pace().pitStall, 43);
  EXPECT_EQ(Count("OnScreen::LoadCockpitArt"), 0);
}

// Race control at the start and on the pace lap.
TEST_F(PaceCarTest, RaceControlStartsThePaceCarAndCallsItOnThePaceLap) {
  struct Row {
    const char* what;
    int track, lanes;
    bool out;
  } const kRows[] = {
      {"speedway", TrackInfo::kSpeedway, 2, true},
      {"short track, one pit lane", TrackInfo::kShortTrack, 1, true},
      // Left standing in its stall it would hold the green for ever.
      {"short track, two pit lanes", TrackInfo::kShortTrack, 2, false},
  };
  for (const Row& r : kRows) {
    SCOPED_TRACE(r.what);
    SetUp();
    gSteward.flagState = 0;
    gTrackInfo.trackType = r.track;
    gAIDatabase.pitLanes = r.lanes;
    Pace().SetOnTrack(true);
    gGame.racePhase = 4;
    gSteward.greenTime = 90.0f;
    gSteward.countdownBase = 80.0f;
    gSteward.UpdateSessionClock();
    ASSERT_EQ(gGame.racePhase, 3);
    EXPECT_EQ(gPaceCar.active, r.out);
    EXPECT_EQ(gPaceCar.IsOnTrack(), r.out);
    EXPECT_EQ(Pace().driver.states.aiState, r.out ? 9 : 3);
  }
  // On the pace lap the controller runs every frame and asks the pace car in, so the
  // green is not withheld for ever.
  SetUp();
  gSteward.flagState = 0;
  gGame.racePhase = 3;
  gPaceCar.Deploy(false);
  gSteward.UpdateRaceControl();
  EXPECT_EQ(Pace().driver.states.aiState, 7);
}

}  // namespace
