// The scoring record: timing-line crossings into sector and lap results, the lap
// arrays, finishing, retiring and the crossing message a remote car's laps come from.
#include "ai/scoring.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "ai/ai_db.h"
#include "ai/pace_car.h"
#include "ai/steward.h"
#include "engine/vidman.h"
#include "race/event_queue.h"
#include "shell/plrfile.h"
#include "tests/ai/race_control_helpers.h"
#include "tests/race/race_fixture.h"
#include "tests/support/test_support.h"
#include "vehicle/telemetry.h"

namespace {

using racetest::RaceTest;

struct Sent {
  int subtype;
  int slot;
  float time;
  float value;
  int code;
  int laps;
  int delivery;
};

// Every message 8 in the outgoing queue, in order; the queue is emptied.
std::vector<Sent> TakeCrossings() {
  std::vector<Sent> out;
  EventMessage m;
  while (gOutgoingQueue.Peek(&m)) {
    if (m.Category() != 4 || m.Subtype() != 8) continue;
    Sent s{8, m.Slot(), m.Time(), 0, 0, 0, m.Delivery()};
    int16_t c = 0, l = 0;
    m.ReadF32(0, &s.value);
    m.ReadS16(4, &c);
    m.ReadS16(6, &l);
    s.code = c;
    s.laps = l;
    out.push_back(s);
  }
  gOutgoingQueue.Discard();
  return out;
}

class ScoringTest : public RaceTest {
 protected:
  void SetUp() override {
    RaceTest::SetUp();
    MakeField(3);
    gGame.phase = Game::kRun;
    gGame.sessionType = 7;
    gGame.racePhase = 3;
    gPlayerFile.flagRules[PlayerFile::kCurrent].SetClamped(2);
    gSteward.raceLaps = 3;
    for (int i = 0; i < 3; ++i) gDynMan.slots[i].scoring.ResetForSession();
  }
  ScoringRecord& R(int i = 0) { return gDynMan.slots[i].scoring; }
  // The car went round the pace lap to XSECTOR2; green at 40 s.
  void GreenAt40() {
    R().sector = 2;
    gGame.racePhase = 5;
    gSteward.GreenFlag(40.0f, -1);
    gOutgoingQueue.Discard();
  }
};

TEST_F(ScoringTest, CrossingsOfTheFirstTimedLap) {
  GreenAt40();
  EXPECT_EQ(R().raceStatus, 9);
  struct Row {
    int code;
    float t;
    Sent sent;
    int laps;
    int sector;
  } const kRows[] = {
      {0, 45.0f, {8, 0, 45.0f, 45.0f, 0, -1, 3}, 0, 0},   // the first crossing after the green starts the timed lap
      {1, 65.0f, {8, 0, 65.0f, 20.0f, 1, 0, 3}, 0, 1},
      {2, 85.0f, {8, 0, 85.0f, 40.0f, 2, 0, 3}, 0, 2},
      {0, 105.0f, {8, 0, 105.0f, 60.0f, 0, 0, 3}, 1, 0},
  };
  for (const Row& r : kRows) {
    SCOPED_TRACE(r.t);
    R().CrossTimingLine(r.code, r.t);
    const auto sent = TakeCrossings();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].time, r.sent.time);
    EXPECT_EQ(sent[0].value, r.sent.value);
    EXPECT_EQ(sent[0].code, r.sent.code);
    EXPECT_EQ(sent[0].laps, r.sent.laps);
    EXPECT_EQ(sent[0].delivery, r.sent.delivery);
    EXPECT_EQ(R().lapsCompleted, r.laps);
    EXPECT_EQ(R().sector, r.sector);
  }
  EXPECT_EQ(R().raceStatus, 5);
  EXPECT_EQ(R().bestSplit[0], 20.0f);
  EXPECT_EQ(R().LapTime(0), 60.0f);
  EXPECT_EQ(R().bestLap, 60.0f);
  EXPECT_EQ(R().bestLapStart, 45.0f);
  EXPECT_EQ(R().leaderTimes[0], 60.0f);
  EXPECT_EQ(R().leaderTimes[1], 20.0f);
  EXPECT_EQ(R().leaderTimes[2], 40.0f);
  EXPECT_EQ(R().LapStartTime(1), 105.0f);
  EXPECT_EQ(R().LapStartTime(0), -1.0f);
  EXPECT_EQ(R().LapTime(1), -1.0f);  // not yet completed
}

// Crossings that must change nothing but what the row says.
TEST_F(ScoringTest, CrossingsThatDoNotCount) {
  struct Row {
    const char* what;
    int code;
    float wrong_way;
    bool pace_car_out;
    int expect_laps;
    int expect_status;
  } const kRows[] = {
      {"out of order: a sector line skipped", 2, 0.0f, false, 0, 5},
      {"more than 10 m into a wrong-way run", 1, 10.5f, false, 0, 5},
      {"exactly 10 m wrong way still counts", 1, 10.0f, false, 0, 5},
  };
  for (const Row& r : kRows) {
    SCOPED_TRACE(r.what);
    SetUp();
    GreenAt40();
    R().CrossTimingLine(0, 45.0f);
    TakeCrossings();
    R().wrongWayDistance = r.wrong_way;
    R().CrossTimingLine(r.code, 60.0f);
    const auto sent = TakeCrossings();
    const bool counted = r.code == 1 && r.wrong_way <= 10.0f;
    EXPECT_EQ(sent.size(), counted ? 1u : 0u);
    EXPECT_EQ(R().sector, counted ? 1 : 0);
    EXPECT_EQ(R().lapsCompleted, r.expect_laps);
    EXPECT_EQ(R().raceStatus, r.expect_status);
  }
}

// The player's car's counted crossings go into an open telemetry recording, 5 bytes
// each; a computer car's do not.
TEST_F(ScoringTest, ThePlayersCountedCrossingsAreRecorded) {
  swtest::ScopedTempDir dir;
  dir.Enter();
  gDynMan.SetPlayerVehicle(0);
  gPlayerFile.telemetryRate.value = 40;
  gPlayerFile.telemetryInRace.value = 1;
  gPlayerFile.telemetryFile.Set("rec.spt");
  for (int mode : {0, 1}) {
    SCOPED_TRACE(mode);
    for (int i = 0; i < 3; ++i) R(i).ResetForSession();
    GreenAt40();
    gDynMan.slots[2].dynamics.SetControlMode(0, false);  // the recorded car
    gDynMan.slots[0].dynamics.SetControlMode(mode, false);
    std::string header, data;
    gTelemetry.StartRecording();
    gTelemetry.CloseFile();
    ASSERT_TRUE(swtest::ReadFile("rec.spt", header));
    gTelemetry.StartRecording();
    ASSERT_TRUE(gTelemetry.IsOpen());
    const struct {
      int code;
      float t;
    } kLap[] = {{0, 45.0f}, {1, 60.0f}, {2, 75.0f}, {0, 90.0f}};
    for (const auto& c : kLap) R().CrossTimingLine(c.code, c.t);
    EXPECT_EQ(R().lapsCompleted, 1);
    gTelemetry.CloseFile();
    ASSERT_TRUE(swtest::ReadFile("rec.spt", data));
    const size_t grown = data.size() - header.size();
    if (mode == 0) {
      EXPECT_GT(grown, 0u);
      EXPECT_EQ(grown % 5, 0u);
    } else {
      EXPECT_EQ(grown, 0u);
    }
  }
}

TEST_F(ScoringTest, GreenPendingStaysWhileThePaceCarIsOnTheTrack) {
  gDynMan.slots[48].dynamics.SetControlMode(1, false);
  gDynMan.slots[48].SetOnTrack(true);
  GreenAt40();
  R().CrossTimingLine(0, 45.0f);
  EXPECT_EQ(R().raceStatus, 9);
  EXPECT_EQ(R().lapValidity, 2);  // the timed lap starts all the same
}

TEST_F(ScoringTest, LapsCountOnlyInTheRacingPhases) {
  const struct {
    int phase;
    int game_phase;
    int finish;
    bool counts;
  } kRows[] = {{5, Game::kRun, 0, true},  {6, Game::kRun, 0, true},   {8, Game::kRun, 0, true},
               {3, Game::kRun, 0, false}, {4, Game::kRun, 0, false},  {7, Game::kRun, 0, false},
               {5, Game::kPost, 0, false}, {5, Game::kRun, 1, false}, {5, Game::kRun, 3, false},
               {5, Game::kRun, 2, true}};
  for (const auto& r : kRows) {
    SCOPED_TRACE(testing::Message() << r.phase << " " << r.game_phase << " " << r.finish);
    gGame.racePhase = r.phase;
    gGame.phase = r.game_phase;
    R().finishStatus = r.finish;
    EXPECT_EQ(R().CountsLap(0), r.counts);
  }
  gGame.racePhase = 5;
  gGame.phase = Game::kRun;
  R().finishStatus = 0;
  gPlayerFile.flagRules[PlayerFile::kCurrent].SetClamped(1);
  EXPECT_TRUE(R().CountsLap(1));
  EXPECT_FALSE(R().CountsLap(2));
}

// Laps 1..n at 60 s each from a start at 45 s.
void RunLaps(ScoringRecord& r, int n, float start = 45.0f) {
  for (int lap = 1; lap <= n; ++lap) {
    const float t = start + 60.0f * static_cast<float>(lap);
    r.CrossTimingLine(1, t - 40.0f);
    r.CrossTimingLine(2, t - 20.0f);
    r.CrossTimingLine(0, t);
  }
}

TEST_F(ScoringTest, TheFirstToCompleteTheRaceEndsItAndEveryOtherFinishesAtItsNextCrossing) {
  GreenAt40();
  R(1).sector = 2;
  R(0).CrossTimingLine(0, 45.0f);
  R(1).CrossTimingLine(0, 46.0f);
  RunLaps(R(0), 3);
  EXPECT_EQ(R(0).finishStatus, 1);
  EXPECT_EQ(gGame.racePhase, 8);
  EXPECT_FLOAT_EQ(R(0).totalElapsed, 225.0f - 40.0f);
  // The other car is a lap down: it finishes at its next crossing.
  RunLaps(R(1), 2, 46.0f);
  EXPECT_EQ(R(1).lapsCompleted, 1);  // its first lap already finished it
  EXPECT_EQ(R(1).finishStatus, 1);
  EXPECT_FLOAT_EQ(R(1).totalElapsed, 106.0f - 40.0f);
}

TEST_F(ScoringTest, HalfDistanceIsHalfTheRaceLapsRoundedUp) {
  for (int laps : {3, 4, 5}) {
    SCOPED_TRACE(laps);
    SetUp();
    gSteward.raceLaps = laps;
    R().ResetForSession();
    GreenAt40();
    R().CrossTimingLine(0, 45.0f);
    const int half = (laps + 1) / 2;
    RunLaps(R(), half - 1);
    EXPECT_FALSE(gSteward.halfDistance);
    RunLaps(R(), 1, 45.0f + 60.0f * static_cast<float>(half - 1));
    EXPECT_TRUE(gSteward.halfDistance);
  }
}

TEST_F(ScoringTest, InCautionOneACarBehindALappingCarWaitsForTheCautionLine) {
  GreenAt40();
  R().CrossTimingLine(0, 45.0f);
  // As a posted caution leaves them: the car's driver reads the phase when its status changes.
  gSteward.flagState = 1;
  gGame.racePhase = 6;
  R(1).lapsCompleted = 1;  // already completed the lap this car is now finishing
  RunLaps(R(), 1);
  EXPECT_FALSE(R().HoldsCautionPlace());
  EXPECT_EQ(gSteward.lineUp.Count(), 0);
  R(1).lapsCompleted = 0;
  RunLaps(R(), 1, 105.0f);
  EXPECT_TRUE(R().HoldsCautionPlace());
  // Taking the line, the player's car is told whom to follow: nobody yet (-2).
  EXPECT_EQ(R().followTarget, -2);
  EXPECT_EQ(gSteward.lineUp.CarAt(0), 0);
  EXPECT_EQ(R().lineUpValue, 0);
}

TEST_F(ScoringTest, LapArraysAreBoundedByTheirCapacity) {
  struct Row {
    int race_laps;
    int run;
    int capacity;
  } const kRows[] = {
      {0, 1, 0},        // a lap counted in a 0-lap race reads no array
      {-5, 1, 0},       // a negative lap setting gives capacity 0
      {1001, 1001, 1000},
  };
  for (const Row& r : kRows) {
    SCOPED_TRACE(r.race_laps);
    SetUp();
    gGame.sessionType = 4;  // a timed session: the lap limit does not finish the car here
    gSteward.raceLaps = r.race_laps;
    gSteward.endTime = 1e9f;
    R().ResetForSession();
    EXPECT_EQ(R().lapCapacity, r.capacity);
    gGame.racePhase = 5;
    R().sector = 2;
    R().lapValidity = 2;
    R().lapStart = 45.0f;
    R().finishStatus = 0;
    for (int lap = 1; lap <= r.run; ++lap) {
      R().finishStatus = 0;  // keep counting past the lap limit
      const float t = 45.0f + 60.0f * static_cast<float>(lap);
      R().CrossTimingLine(1, t - 40.0f);
      R().CrossTimingLine(2, t - 20.0f);
      R().CrossTimingLine(0, t);
    }
    gOutgoingQueue.Discard();
    EXPECT_EQ(R().lapsCompleted, r.run);
    for (int lap : {r.run - 1, r.run, r.capacity, r.capacity + 1, 999, 1000}) {
      const float t = R().LapTime(lap);
      const float s = R().LapStartTime(lap);
      if (lap >= r.capacity || lap >= r.run) {
        EXPECT_EQ(t, -1.0f) << lap;
      }
      if (lap - 1 >= r.capacity || lap <= 0) {
        EXPECT_EQ(s, -1.0f) << lap;
      }
    }
    if (r.capacity == 1000) {
      // Lap 1001 reused index 999: its time is what the 1001st lap took.
      EXPECT_EQ(R().LapTime(999), 60.0f);
      EXPECT_EQ(R().LapStartTime(1000), 45.0f + 60.0f * 1000);
    }
  }
}

TEST_F(ScoringTest, RetireUnretireAndDisqualify) {
  gGame.racePhase = 5;
  struct Step {
    const char* what;
    int action;  // 0 retire, 1 unretire, 2 disqualify (applied)
    int expect;
  } const kSteps[] = {
      {"retire", 0, 2}, {"retire again", 0, 2}, {"un-retire", 1, 0},
      {"disqualify", 2, 3}, {"un-retire a disqualified car", 1, 3}, {"retire a disqualified car", 0, 3},
  };
  R().retireReason = 4;
  for (const Step& s : kSteps) {
    SCOPED_TRACE(s.what);
    if (s.action == 0) R().Retire(true, true);
    if (s.action == 1) R().Retire(false, true);
    if (s.action == 2) R().Disqualify("Test");
    // The poster's outgoing queue dispatches what it posted: applied twice, no further change.
    gOutgoingQueue.Drain();
    EXPECT_EQ(R().finishStatus, s.expect);
  }
  EXPECT_EQ(R().retireReason, 4);
  EXPECT_FALSE(gDynMan.slots[0].HasFlag(VehicleSlot::kActive));
}

TEST_F(ScoringTest, ARetirementTakesTheReasonFromThePayloadOnlyWhenNoneWasSet) {
  gGame.racePhase = 5;
  EventMessage m = Make(4, 26, 1, 0);
  m.payload[0] = 6;
  R().ApplyRetirement(m);
  EXPECT_EQ(R().retireReason, 6);
  EXPECT_STREQ(RetireReasonName(6), "Accident");
  EXPECT_STREQ(RetireReasonName(0), "DNF");
  EXPECT_STREQ(RetireReasonName(9), "DNF");
}

TEST_F(ScoringTest, DeductLapOnlyWithPenaltiesQueued) {
  struct Row {
    int penalties;
    int laps;
    int position;
    int led;
    int expect_laps;
    int expect_led;
  } const kRows[] = {{0, 5, 1, 2, 5, 2}, {1, 5, 1, 2, 4, 1}, {1, 0, 1, 0, 0, 0}, {1, 5, 2, 2, 4, 2}};
  for (const Row& r : kRows) {
    R().penaltyCount = r.penalties;
    R().lapsCompleted = r.laps;
    R().position = r.position;
    R().lapsLed = r.led;
    R().DeductLap();
    EXPECT_EQ(R().lapsCompleted, r.expect_laps);
    EXPECT_EQ(R().lapsLed, r.expect_led);
  }
}

TEST_F(ScoringTest, ConstructedAndResetDefaults) {
  ScoringRecord fresh;
  EXPECT_EQ(fresh.sector, 2);
  EXPECT_EQ(fresh.position, -1);
  EXPECT_EQ(fresh.startingOrder, -1);
  EXPECT_EQ(fresh.bestLap, -1.0f);
  EXPECT_EQ(fresh.followTarget, -2);
  EXPECT_EQ(fresh.pitLaps[9], -1);
  gGame.sessionType = 4;
  R().ResetForSession();
  EXPECT_EQ(R().raceStatus, 5);
  EXPECT_EQ(R().lapValidity, 1);
  EXPECT_FALSE(R().startLine);
  EXPECT_EQ(R().sector, 0);
}

// A remote car's laps come from its own crossing messages.
// On the server a client's crossing is a claim: the host's clock times it, its
// own lap count, value and time word are ignored, and what its record could not
// count is refused.
TEST_F(ScoringTest, ARemoteCarCountsFromItsCrossingMessagesOnTheHostsClock) {
  gDynMan.slots[1].dynamics.SetControlMode(2, false);
  gAIDatabase.idealLapTime = 40.0f;
  GreenAt40();
  R(1).sector = 2;
  const struct {
    double arrives;  // the host's race clock
    float value, t;  // the client's claims
    int16_t code, laps;
    bool taken;
  } kMsgs[] = {
      {45.0, 45.0f, 45.0f, 0, -1, true},    // the first line after the green starts the laps
      {65.0, 20.0f, 65.0f, 1, 0, true},     {85.0, 40.0f, 85.0f, 2, 0, true},
      {86.0, 0.5f, 86.0f, 0, 7, true},      // a lap of 41 s, whatever the client says
      {87.0, 0.5f, 87.0f, 1, 9, true},      // the next sector, in order
      {88.0, 0.5f, 88.0f, 2, 9, true},
      {89.0, 0.5f, 89.0f, 0, 9, false},     // 3 s after the last line: under half the ideal lap
      {89.5, 0.5f, 89.5f, 2, 9, false},     // out of order
  };
  for (const auto& k : kMsgs) {
    SCOPED_TRACE(k.arrives);
    EventMessage m = Make(4, 8, 8, 1, EventMessage::FloatBits(k.t));
    const uint32_t bits = EventMessage::FloatBits(k.value);
    std::memcpy(m.payload, &bits, 4);
    std::memcpy(m.payload + 4, &k.code, 2);
    std::memcpy(m.payload + 6, &k.laps, 2);
    m.origin = 2;
    gVidMan.raceClock = k.arrives;
    EXPECT_EQ(R(1).ApplyCrossingMessage(m), k.taken);
  }
  EXPECT_EQ(R(1).lapsCompleted, 1);
  EXPECT_FLOAT_EQ(R(1).LapTime(0), 41.0f);  // 45 s to 86 s on the host's clock
  EXPECT_FLOAT_EQ(R(1).bestSplit[0], 1.0f);  // 86 s to 87 s: sector lines have no floor
  EXPECT_TRUE(TakeCrossings().empty());  // a remote car's crossings are not posted again
  // A bad code is dropped: nothing changes.
  EventMessage bad = Make(4, 8, 8, 1, EventMessage::FloatBits(165.0f));
  const int16_t code = 3, laps = 1;
  std::memcpy(bad.payload + 4, &code, 2);
  std::memcpy(bad.payload + 6, &laps, 2);
  bad.origin = 2;
  gIncomingQueue.PostReceived(bad);
  gIncomingQueue.Drain();
  EXPECT_EQ(R(1).lapsCompleted, 1);
}

// The host takes a client's line only where it last saw the car: a line reported from
// elsewhere on the lap would start the car's laps early (the honest line after it then
// out of order) or end a lap it never drove.
TEST_F(ScoringTest, ARemoteCarsLinesCountOnlyWhereTheHostLastSawIt) {
  VehicleSlot& car = gDynMan.slots[1];
  car.dynamics.SetControlMode(2, false);
  aitest::LayRing(1200.0f);  // lines at 0, 400 and 800 m; ideal lap 30 s
  GreenAt40();
  R(1).sector = 2;
  const struct {
    double arrives;
    float at;  // where the host last saw the car (m)
    int16_t code;
    bool taken;
    int laps;
  } kMsgs[] = {
      {40.5, 1100.0f, 0, false, 0},  // 100 m short of the line: no start yet
      {42.0, 1195.0f, 0, true, 0},   // at the line: the timed laps start
      {42.5, 1199.0f, 0, false, 0},  // again: out of order
      {50.0, 300.0f, 1, false, 0},   // 100 m short of its line
      {52.5, 402.0f, 1, true, 0},    {62.0, 790.0f, 2, true, 0},
      {70.0, 900.0f, 0, false, 0},   // 300 m short
      {72.5, 1160.0f, 0, true, 1},   // 40 m short: within the link's lag
  };
  for (const auto& k : kMsgs) {
    SCOPED_TRACE(k.arrives);
    aitest::RingPoint(1200.0f, k.at, car.dynamics.position);
    car.dynamics.nearestWaypoint = nullptr;
    EventMessage m = Make(4, 8, 8, 1, EventMessage::FloatBits(static_cast<float>(k.arrives)));
    const int16_t laps = 0;
    std::memcpy(m.payload + 4, &k.code, 2);
    std::memcpy(m.payload + 6, &laps, 2);
    m.origin = 2;
    gVidMan.raceClock = k.arrives;
    EXPECT_EQ(R(1).ApplyCrossingMessage(m), k.taken);
    EXPECT_EQ(R(1).lapsCompleted, k.laps);
  }
  EXPECT_FLOAT_EQ(R(1).LapTime(0), 30.5f);  // 42 s to 72.5 s on the host's clock
}

}  // namespace
