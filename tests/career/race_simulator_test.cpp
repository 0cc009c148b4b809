/*
 * Checks the simulation that advances computer-driven cars without driving them: the target lap
 * time, the accident and failure draws, the reordering of places, and whole sessions run to their
 * end. The simulator reads and writes global managers, so the fixtures reset these, fill the
 * vehicle slots by hand and replace the random table with known draws. The first tests call single
 * steps of the simulator directly. The Session tests then set up race control and the clock, and
 * let StepSimulatedRace run until it returns 0, or call Begin and FinishRemaining on their own.
 */
#include "career/race_simulator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <string>
#include <vector>

#include "ai/ai_db.h"
#include "ai/steward.h"
#include "common/key_tree.h"
#include "common/random.h"
#include "engine/vidman.h"
#include "presentation/Replay.h"
#include "race/dynman.h"
#include "race/event_queue.h"
#include "race/step_probe.h"
#include "race/vehicle_slot.h"
#include "shell/game.h"
#include "shell/plrfile.h"
#include "tests/support/reset_managers.h"

namespace {

// The reset runs before and after each test because slots, database and player file are globals
// that would carry over. ResetAllSlots and the race session come after it, so they are not undone.
// The table of 0.5 gives a neutral draw until a test calls Uniform again.
struct Field : ::testing::Test {
  void SetUp() override {
    swtest::ResetAllManagers();
    gDynMan.ResetAllSlots();
    gGame.sessionType = kSessionRace;
    Uniform(std::vector<float>(Random::kTableSize, 0.5f));
  }
  void TearDown() override { swtest::ResetAllManagers(); }

  // The uniform table repeated from `values` (the signed one at 0).
  static void Uniform(const std::vector<float>& values) {
    // Values repeat in order, so a list of two alternates between the first and second draw. The
    // signed table stays at 0, which takes out any spread drawn from it and keeps results exact.
    float u[Random::kTableSize], s[Random::kTableSize] = {};
    for (int i = 0; i < Random::kTableSize; ++i) u[i] = values[i % values.size()];
    Random::FillTablesForTest(u, s);
  }
  // Control mode 1 is a computer car, 0 the local player and 2 a remote car. Only the mode is
  // written, so earlier values in the slot survive a second call.
  static VehicleSlot& Car(int32_t i, int32_t mode = 1) {
    VehicleSlot& c = gDynMan.slots[i];
    c.dynamics.controlMode = mode;
    return c;
  }
  static VehicleSlot& Ai(int32_t i, float best, float speed) {
    VehicleSlot& c = Car(i);
    c.scoring.bestLap = best;
    c.driver.talent.speed = speed;
    return c;
  }
  // "SeasonRaces" / "Oval" with the given children.
  static void Track(const std::vector<std::pair<const char*, const char*>>& keys) {
    // The track must hang below SeasonRaces, since the parent node is passed on. A test that never
    // calls this has no Oval at all, which differs from an Oval without useful keys: the target is
    // then 120 instead of 123.
    KeyTreeNode* races = gGameDatabase.AddNode("SeasonRaces", "", nullptr, nullptr);
    KeyTreeNode* oval = gGameDatabase.AddNode("Oval", "", nullptr, races);
    for (const auto& [k, v] : keys) gGameDatabase.AddNode(k, v, nullptr, oval);
  }
};

// Computer cars' best laps come first, then the track's keys, then the default of 120 s. Each row
// isolates one source or one reason to reject it.
TEST_F(Field, TargetLapTimeFromTheFieldOrTheDatabase) {
  struct Row {
    const char* what;
    std::vector<std::pair<float, float>> ai;  // best lap, speed
    std::vector<std::pair<const char*, const char*>> keys;
    float strength;
    float target, variance, strengthFactor;
  };
  // In the first row the slope is (31.5 - 30) / (0.9 - 0.8) = 15 s per unit of speed. Carried on
  // to speed 1.0 that gives 30 - 1.5 = 28.5, below the floor of 0.97 x 30 = 29.1, so the floor
  // wins. Strength interpolates between slow at 70, mid at 100 and fast at 120: 85 is halfway from
  // 50 to 48, giving 49, and 110 is halfway from 48 to 46, giving 47. Without these times,
  // strength 100 raises the base by 2.5 %: 100 becomes 102.5 and 120 becomes 123.
  const std::vector<Row> rows = {
      {"two AI laps: slope 15, raised to 97 % of the best", {{30.0f, 0.9f}, {31.5f, 0.8f}}, {}, 100, 29.1f, 3.0f / 29.1f, 1},
      {"equal speeds: slope 0", {{30.0f, 0.8f}, {31.5f, 0.8f}}, {}, 100, 30.0f, 0.1f, 1},
      {"a second lap 15 % slower is not taken", {{30.0f, 0.9f}, {34.5f, 0.8f}}, {}, 100, 120.0f, 0.1f, 1},
      {"a best lap of 1.0 is not taken", {{1.0f, 0.9f}, {1.1f, 0.8f}}, {}, 100, 120.0f, 0.1f, 1},
      {"strength 85 between slow and mid", {}, {{"AIRaceTimeSlow", "50"}, {"AIRaceTimeMid", "48"}}, 85, 49.0f, 0.1f, 1},
      {"strength 110 between mid and fast",
       {},
       {{"AIRaceTimeSlow", "50"}, {"AIRaceTimeMid", "48"}, {"AIRaceTimeFast", "46"}},
       110,
       47.0f,
       0.1f,
       1},
      {"strength 70 is slow", {}, {{"AIRaceTimeSlow", "50"}, {"AIRaceTimeMid", "48"}}, 70, 50.0f, 0.1f, 1},
      {"strength 120 is fast",
       {},
       {{"AIRaceTimeSlow", "50"}, {"AIRaceTimeMid", "48"}, {"AIRaceTimeFast", "46"}},
       120,
       46.0f,
       0.1f,
       1},
      {"Variance scales by the target",
       {},
       {{"AIRaceTimeSlow", "50"}, {"AIRaceTimeMid", "48"}, {"Variance", "3"}},
       85,
       49.0f,
       6.0f / 49.0f,
       85.0f / 120.0f},
      {"Qualifying raised by the strength", {}, {{"Qualifying", "100"}}, 100, 102.5f, 0.1f, 100.0f / 120.0f},
      {"nothing but the track", {}, {{"Other", "1"}}, 100, 123.0f, 0.1f, 100.0f / 120.0f},
      {"a slow time that is no number is absent", {}, {{"AIRaceTimeSlow", "nan"}, {"Qualifying", "100"}}, 100, 102.5f, 0.1f, 100.0f / 120.0f},
      {"a target of 0 keeps the variance", {}, {{"Qualifying", "0"}, {"Variance", "3"}}, 100, 0.0f, 0.1f, 100.0f / 120.0f},
  };
  // Slots and database are cleared per row; otherwise laps of an earlier row would outrank the
  // keys of a later one.
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    swtest::ResetAllManagers();
    gDynMan.ResetAllSlots();
    for (size_t i = 0; i < r.ai.size(); ++i) Ai(static_cast<int32_t>(i), r.ai[i].first, r.ai[i].second);
    if (!r.keys.empty()) Track(r.keys);
    RaceSimulator sim;
    sim.TargetLapTime(kSessionRace, "Oval", r.strength);
    EXPECT_TRUE(sim.targetReady);
    EXPECT_NEAR(sim.targetLapTime, r.target, 1e-4f);
    EXPECT_NEAR(sim.variance, r.variance, 1e-6f);
    EXPECT_NEAR(sim.strengthFactor, r.strengthFactor, 1e-6f);
  }

  // A player's or remote car's best lap is not the field's pace; an unknown track
  // keeps the defaults and still counts as computed.
  swtest::ResetAllManagers();
  gDynMan.ResetAllSlots();
  // Both laps would be plausible as a pace, so only the control modes 0 and 2 can keep them out.
  Car(0, 0).scoring.bestLap = 30.0f;
  Car(1, 2).scoring.bestLap = 31.0f;
  RaceSimulator sim;
  sim.TargetLapTime(kSessionRace, "Nowhere", 100);
  EXPECT_TRUE(sim.targetReady);
  EXPECT_EQ(sim.targetLapTime, 120.0f);
  EXPECT_EQ(sim.variance, 0.1f);
}

// The three settings hold different values, so reading the wrong one for a mode shows up.
TEST_F(Field, StrengthFollowsTheGameMode) {
  gPlayerFile.aiDriverStrength.value = 90;
  gPlayerFile.aiDriverStrengthChampionship.value = 95;
  gPlayerFile.aiDriverStrengthCareer.value = 110;
  const std::pair<int32_t, float> rows[] = {{PlayerFile::kCareer, 110}, {PlayerFile::kChampionship, 95}, {PlayerFile::kQuick, 90}};
  for (const auto& [type, strength] : rows) {
    gPlayerFile.settingsType.value = type;
    EXPECT_EQ(RaceSimulator::Strength(), strength) << type;
  }
}

// The accident is drawn before the failure, and the result is 1 for an accident, 2 for a failure
// and 0 for neither. A draw equal to the rate still counts. Equal ability uses 5 % a race for
// both, so over ten laps 0.05 / 10 = 0.005. Otherwise Crash 20 gives 0.20 / 10 = 0.02, and
// completion 90 gives (1 - 0.90) / 10 = 0.01.
TEST_F(Field, CheckFailureRatesAndSettings) {
  struct Row {
    const char* what;
    int32_t session, setting;
    bool equal;
    float crash, completion;
    bool completionRead;
    float accidentDraw, failureDraw;
    int32_t expected;
  };
  // Ten laps, fraction 1: a rate r per race is r / 10 per lap.
  const Row rows[] = {
      {"outside a race nothing", kSessionQualify, 2, true, 0, 0, true, 0.0f, 0.0f, 0},
      {"equal ability: an accident at 0.005", kSessionRace, 2, true, 0, 100, true, 0.005f, 1.0f, 1},
      {"equal ability: no accident above 0.005", kSessionRace, 2, true, 0, 100, true, 0.0051f, 1.0f, 0},
      {"equal ability: a failure at 0.005", kSessionRace, 2, true, 0, 100, true, 1.0f, 0.005f, 2},
      {"Crash 20 gives 0.02 a lap", kSessionRace, 2, false, 20, 100, true, 0.02f, 1.0f, 1},
      {"Crash 20, above it", kSessionRace, 2, false, 20, 100, true, 0.0201f, 1.0f, 0},
      {"CompletedLaps% 90 fails 0.01 a lap", kSessionRace, 2, false, 0, 90, true, 1.0f, 0.01f, 2},
      {"CompletedLaps% 90, above it", kSessionRace, 2, false, 0, 90, true, 1.0f, 0.0101f, 0},
      // The drawn default is a fraction: 0.8 fails 0.02 a lap, not 0.0992.
      {"a drawn completion 0.8 fails 0.02 a lap", kSessionRace, 2, false, 0, 0.8f, false, 1.0f, 0.0201f, 0},
      {"a drawn completion 0.8 at 0.02", kSessionRace, 2, false, 0, 0.8f, false, 1.0f, 0.02f, 2},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    gGame.sessionType = r.session;
    gPlayerFile.failureRate[PlayerFile::kCurrent].value = r.setting;
    VehicleSlot& car = Car(0);
    car.driver.talent.crash = r.crash;
    car.driver.talent.completion = r.completion;
    // Tells a percentage read from the driver's data from a drawn fraction. Taken as a percentage,
    // 0.8 would give (1 - 0.008) / 10 = 0.0992 a lap instead of (1 - 0.8) / 10 = 0.02.
    car.driver.talent.completionRead = r.completionRead;
    Uniform({r.accidentDraw, r.failureDraw});
    RaceSimulator sim;
    sim.totalLaps = 10;
    sim.equalAbility = r.equal;
    EXPECT_EQ(sim.CheckFailure(car, 1.0f), r.expected);
  }

  // Failures off: accidents still come; the multiplier scales failures; no laps, no check.
  VehicleSlot& car = Car(0);
  gGame.sessionType = kSessionRace;
  gPlayerFile.failureRate[PlayerFile::kCurrent].value = 2;
  RaceSimulator sim;
  sim.totalLaps = 10;
  sim.equalAbility = true;
  sim.SetOptions(true, false, 0.0f, 45.0f, true);
  Uniform({0.001f, 0.001f});
  EXPECT_EQ(sim.CheckFailure(car, 1.0f), 1);
  Uniform({1.0f, 0.001f});
  EXPECT_EQ(sim.CheckFailure(car, 1.0f), 0);
  // Accidents are now off and the failure rate is halved: 0.005 x 0.5 = 0.0025. A draw of 0.003
  // would have been an accident before, and now gives nothing.
  sim.SetOptions(false, true, 0.5f, 45.0f, true);
  Uniform({0.003f});
  EXPECT_EQ(sim.CheckFailure(car, 1.0f), 0);
  Uniform({0.0025f});
  EXPECT_EQ(sim.CheckFailure(car, 1.0f), 2);
  sim.totalLaps = 0;
  // A draw of 0 meets any rate, so the result 0 can only come from the lap count, by which the
  // rate would be divided.
  Uniform({0.0f});
  EXPECT_EQ(sim.CheckFailure(car, 1.0f), 0);

  // Setting 3: the driver's planned events decide, whatever the tables say.
  sim.totalLaps = 10;
  gPlayerFile.failureRate[PlayerFile::kCurrent].value = 3;
  // The event is due at lap 4. The table still holds draws of 0, which would mean a failure at
  // once, so the 0 at lap 3 shows that the table is not consulted.
  car.driver.talent.raceEvents[0] = {4, 0};
  car.scoring.lapsCompleted = 3;
  EXPECT_EQ(sim.CheckFailure(car, 1.0f), 0);
  car.scoring.lapsCompleted = 4;
  EXPECT_EQ(sim.CheckFailure(car, 1.0f), 2);
}

// Draws 0.15 apart step through reasons 1 to 5; 0.93 gives 8, and 0.95 lies past the last entry
// and gives 0.
TEST_F(Field, RetireReasonsFromTheTable) {
  const std::pair<float, int> rows[] = {{0.29f, 1}, {0.44f, 2}, {0.59f, 3}, {0.74f, 4}, {0.89f, 5}, {0.93f, 8}, {0.95f, 0}};
  for (const auto& [r, reason] : rows) EXPECT_EQ(RaceSimulator::RetireReasonFor(r), reason) << r;
}

// More laps rank higher in a race, and on equal laps the smaller total time does. Only the car
// passed in climbs; those it passes each drop one place.
TEST_F(Field, UpdatePositionsMovesACarUpPastThoseItBeats) {
  // Race: laps 5, 5, 5, 4 at places 1..4; car 3 adds laps.
  auto set = [](int32_t i, int32_t place, int32_t laps, float total) {
    VehicleSlot& c = Car(i);
    c.scoring.position = place;
    c.scoring.lapsCompleted = laps;
    c.scoring.totalElapsed = total;
  };
  set(0, 1, 5, 100);
  set(1, 2, 5, 101);
  set(2, 3, 5, 102);
  set(3, 4, 4, 90);
  RaceSimulator sim;
  // With 5 laps in 100.5 s, car 3 beats the totals of 102 and 101 but not 100. It goes from 4th to
  // 2nd, and cars 2 and 1 drop to 4th and 3rd.
  gDynMan.slots[3].scoring.lapsCompleted = 5;
  gDynMan.slots[3].scoring.totalElapsed = 100.5f;
  sim.UpdatePositions(gDynMan.slots[3]);
  auto places = [] {
    std::vector<int32_t> p;
    for (int i = 0; i < 4; ++i) p.push_back(gDynMan.slots[i].scoring.position);
    return p;
  };
  EXPECT_EQ(places(), (std::vector<int32_t>{1, 3, 4, 2}));
  // Beating nobody changes nothing.
  gDynMan.slots[2].scoring.totalElapsed = 200;
  sim.UpdatePositions(gDynMan.slots[2]);
  EXPECT_EQ(places(), (std::vector<int32_t>{1, 3, 4, 2}));

  // Qualifying: a smaller best lap, or any best lap against none.
  gGame.sessionType = kSessionQualify;
  gDynMan.slots[0].scoring.bestLap = 30;
  gDynMan.slots[3].scoring.bestLap = -1;
  gDynMan.slots[1].scoring.bestLap = 31;
  gDynMan.slots[2].scoring.bestLap = 29;
  // Its 29 beats 31, no lap at all, and 30, in that order up the field. A best lap of -1 must
  // count as none, not as the smallest time.
  sim.UpdatePositions(gDynMan.slots[2]);  // from 4th to 1st
  EXPECT_EQ(places(), (std::vector<int32_t>{2, 4, 1, 3}));
  sim.UpdatePositions(gDynMan.slots[1]);  // beats the car without a best lap only
  EXPECT_EQ(places(), (std::vector<int32_t>{2, 3, 1, 4}));

  // A car without a place starts after the last one; the walk stays in the field.
  gDynMan.slots[3].scoring.position = -1;
  gDynMan.slots[3].scoring.bestLap = 28;
  sim.UpdatePositions(gDynMan.slots[3]);
  EXPECT_EQ(places(), (std::vector<int32_t>{3, 4, 2, 1}));
}

// Seeded races: after every call the places are a permutation, and a car that just
// added a lap leaves a sorted order sorted.
TEST_F(Field, UpdatePositionsKeepsAPermutationOverSeededRaces) {
  for (uint32_t seed = 1; seed <= 1000; ++seed) {
    swtest::ResetAllManagers();
    gDynMan.ResetAllSlots();
    gGame.sessionType = kSessionRace;
    SwSrand(seed);
    const int32_t n = 2 + SwRand() % 12;
    for (int32_t i = 0; i < n; ++i) Car(i);
    RaceSimulator sim;
    // Gives the cars their first places. The check below indexes with position - 1, so it needs
    // places 1 to n without gaps or repeats.
    for (int32_t i = 0; i < n; ++i) sim.UpdatePositions(gDynMan.slots[i]);
    for (int32_t k = 0; k < 60; ++k) {
      auto sorted = [&] {
        std::vector<int32_t> by_place(n);
        for (int32_t i = 0; i < n; ++i) by_place[gDynMan.slots[i].scoring.position - 1] = i;
        for (int32_t p = 1; p < n; ++p) {
          const ScoringRecord& a = gDynMan.slots[by_place[p - 1]].scoring;
          const ScoringRecord& b = gDynMan.slots[by_place[p]].scoring;
          // Strict comparisons let two cars with the same laps and time stand in either order.
          if (a.lapsCompleted < b.lapsCompleted || (a.lapsCompleted == b.lapsCompleted && a.totalElapsed > b.totalElapsed))
            return false;
        }
        return true;
      };
      // Must be taken before the lap is added, since the promise holds only for a field that was
      // in order beforehand.
      const bool was_sorted = sorted();
      ScoringRecord& r = gDynMan.slots[SwRand() % n].scoring;
      ++r.lapsCompleted;
      r.totalElapsed += 25.0f + static_cast<float>(SwRand() % 1000) * 0.01f;
      sim.UpdatePositions(gDynMan.slots[r.slotId]);
      std::vector<int32_t> places;
      for (int32_t i = 0; i < n; ++i) places.push_back(gDynMan.slots[i].scoring.position);
      std::sort(places.begin(), places.end());
      for (int32_t i = 0; i < n; ++i) ASSERT_EQ(places[i], i + 1) << "seed " << seed;
      if (was_sorted) {
        ASSERT_TRUE(sorted()) << "seed " << seed << " step " << k;
      }
    }
  }
}

// Starts 60 s into the session: the clock reads 160 and green was at 100. Times counted from the
// race clock and from green therefore differ by 100, which shows which one a field uses.
struct Session : Field {
  void SetUp() override {
    Field::SetUp();
    race::SetStepProbe([this](const char* name, int32_t) { steps.push_back(name); });
    gAIDatabase.lapLength = 800.0f;
    gPlayerFile.failureRate[PlayerFile::kCurrent].value = 2;
    gPlayerFile.allVehiclesEqual[PlayerFile::kCurrent].value = 1;
    gSteward.greenTime = 100.0f;
    gVidMan.raceClock = 160.0;
    Uniform({0.9f});  // no accident or failure at the 5 % rates
  }
  // n AI cars at places 1..n, no laps yet, each its driver's speed.
  void Cars(int32_t n) {
    for (int32_t i = 0; i < n; ++i) {
      VehicleSlot& c = Car(i);
      c.scoring.position = i + 1;
      c.driver.talent.speed = 0.9f - 0.02f * static_cast<float>(i);
      c.driver.talent.concentration = 1.0f;
    }
  }
  // Names of the probed steps in the order they ran, for tests that check that a step happened or
  // how often.
  std::vector<std::string> steps;
};

// Whole race through StepSimulatedRace alone, where the end time 0 means that only the lap count
// ends it. The car in mode 0 must come out untouched.
TEST_F(Session, ATenLapRaceRunsToItsEnd) {
  gSteward.raceLaps = 10;
  Cars(12);
  Car(20, 0);  // the local player's car never takes part
  gDynMan.slots[20].scoring.position = 13;
  SwSrand(7);
  RaceSimulator sim;
  int32_t calls = 0;
  auto most_laps = [] {
    int32_t m = 0;
    for (int32_t i = 0; i < 12; ++i) m = std::max(m, gDynMan.slots[i].scoring.lapsCompleted);
    return m;
  };
  // The step in which the leader completes lap 10 is the last.
  while (sim.StepSimulatedRace(0.0f) != 0) {
    // A result other than 0 promises that the leader still has laps to run; the limit on calls
    // keeps a race that never ends from hanging the test.
    ASSERT_LT(most_laps(), 10);
    ASSERT_LT(++calls, 1000);
  }
  EXPECT_EQ(most_laps(), 10);
  EXPECT_TRUE(gSteward.simulatedSession);
  EXPECT_TRUE(gSteward.halfDistance);
  EXPECT_EQ(gDynMan.slots[20].scoring.lapsCompleted, 0);
  int32_t winners = 0, led = 0;
  for (int32_t i = 0; i < 12; ++i) {
    const ScoringRecord& r = gDynMan.slots[i].scoring;
    EXPECT_EQ(r.finishStatus, 1) << i;
    // Cars still running when the leader finishes may be a lap short, yet they also count as
    // finished.
    EXPECT_GE(r.lapsCompleted, 9) << i;
    EXPECT_LE(r.lapsCompleted, 10) << i;
    EXPECT_GT(r.bestLap, 0.0f) << i;
    EXPECT_GT(r.totalElapsed, 0.0f) << i;
    if (r.position == 1) {
      EXPECT_EQ(r.lapsCompleted, 10);
      ++winners;
    }
    led += r.lapsLed;
  }
  EXPECT_EQ(winners, 1);
  EXPECT_EQ(led, 10);  // one leader lap per lap, counted by race control
  EXPECT_EQ(gIncomingQueue.Count(), 0);
  EXPECT_EQ(gOutgoingQueue.Count(), 0);
  // No end time: the race clock stays where the last step left it.
  EXPECT_DOUBLE_EQ(gVidMan.raceClock, 160.0 + 45.0 * (calls + 1));
  EXPECT_NE(std::find(steps.begin(), steps.end(), "ReplayManager::SuspendRecording"), steps.end());
  EXPECT_TRUE(gReplayManager.vcr.suspended);
}

TEST_F(Session, AFailureRetiresTheCarAndPostsIt) {
  gSteward.raceLaps = 10;
  Cars(2);
  // The draws are used in this order: accident check, failure check, then RetireReasonFor, where
  // 0.5 falls to reason 3.
  Uniform({1.0f, 0.0f, 0.5f});  // no accident, a failure, reason 3 (clutch)
  RaceSimulator sim;
  sim.totalLaps = 10;
  sim.sessionKind = kSessionRace;
  sim.targetReady = true;
  // A lap of about 30 s ends within the 45 s step, so a single call reaches the failure check for
  // slot 0.
  sim.targetLapTime = 30.0f;
  sim.step = 45.0f;
  ASSERT_EQ(sim.StepSimulatedRace(0.0f), 1);
  const ScoringRecord& r = gDynMan.slots[0].scoring;
  EXPECT_EQ(r.finishStatus, 2);
  EXPECT_EQ(r.retireReason, 3);
  // The check comes before the lap is counted, so the lap on which the car fails is not credited.
  EXPECT_EQ(r.lapsCompleted, 0);
  ASSERT_GE(gOutgoingQueue.Count(), 1);
  EventMessage m;
  // Only the event at the front is read, so the retirement of slot 0 has to be the first one
  // posted.
  gOutgoingQueue.Rewind();
  ASSERT_TRUE(gOutgoingQueue.Peek(&m));
  EXPECT_EQ(m.Category(), event::kRaceControl);
  EXPECT_EQ(m.Subtype(), 26);
  EXPECT_EQ(m.Slot(), 0);
}

// Begin brings cars that are partway round to the line, so that the steps can work in whole laps.
// The clock moves on to the latest crossing, and progress holds how long each car has already been
// on its next lap. If both laps took 32 s, car 0 would cross after 8 s and car 1 after 32 s; the
// clock would read 192, with progress 24 for car 0 and 32 for car 2, which did not run.
TEST_F(Session, BeginRunsCarsInTheirLapToTheLine) {
  gSteward.raceLaps = 10;
  Cars(3);
  gDynMan.slots[0].scoring.lapDistance = 600.0f;  // 200 m to go
  gDynMan.slots[0].scoring.lapValidity = 2;
  gDynMan.slots[1].scoring.lapDistance = 400.0f;  // runs from 0: its lap is not valid
  gDynMan.slots[1].scoring.lapValidity = 1;
  gDynMan.slots[2].scoring.lapsCompleted = 9;  // at the line already: waits for the step
  RaceSimulator sim;
  sim.totalLaps = 10;
  sim.sessionKind = kSessionRace;
  sim.Begin(0.0f);
  const float lap0 = sim.lapTime[0], lap1 = sim.lapTime[1];
  ASSERT_GT(lap0, 0.0f);
  ASSERT_GT(lap1, 0.0f);
  const float to0 = 200.0f / 800.0f * lap0, to1 = lap1;
  EXPECT_FLOAT_EQ(gDynMan.slots[0].scoring.totalElapsed, 160.0f + to0);
  // totalElapsed follows the race clock from 160, while lapStart counts from green at 100, hence
  // 60.
  EXPECT_FLOAT_EQ(gDynMan.slots[0].scoring.lapStart, 60.0f + to0);
  EXPECT_EQ(gDynMan.slots[0].scoring.lapsCompleted, 1);
  EXPECT_EQ(gDynMan.slots[1].scoring.lapsCompleted, 1);
  EXPECT_EQ(gDynMan.slots[2].scoring.lapsCompleted, 9);
  EXPECT_FLOAT_EQ(sim.clock, 160.0f + std::max(to0, to1));
  EXPECT_FLOAT_EQ(sim.progress[0], std::max(to0, to1) - to0);
  EXPECT_FLOAT_EQ(sim.progress[2], std::max(to0, to1));
  EXPECT_EQ(sim.step, 45.0f);

  // A car whose run to the line makes the count is finished there.
  swtest::ResetAllManagers();
  gDynMan.ResetAllSlots();
  gGame.sessionType = kSessionRace;
  Cars(1);
  gDynMan.slots[0].scoring.lapsCompleted = 9;
  gDynMan.slots[0].scoring.lapDistance = 10.0f;
  gAIDatabase.lapLength = 3.0f;  // unknown: 400 m
  RaceSimulator last;
  last.totalLaps = 10;
  last.Begin(0.0f);
  EXPECT_EQ(gDynMan.slots[0].scoring.finishStatus, 1);
  // A lap time of -1 marks a car that has no further lap to run.
  EXPECT_EQ(last.lapTime[0], -1.0f);
}

TEST_F(Session, QualifyingEndsAtItsTimeAndStopsAtThePlannedLap) {
  gGame.sessionType = kSessionQualify;
  // Takes the lap count out of play, so the end time has to stop the session.
  gSteward.raceLaps = INT_MAX;
  Cars(4);
  for (int32_t i = 0; i < 4; ++i) gDynMan.slots[i].driver.pitPlan.plan[0].stopLap = 3;
  RaceSimulator sim;
  int32_t calls = 0;
  while (sim.StepSimulatedRace(600.0f) != 0) ASSERT_LT(++calls, 1000);
  // The end time counts from green, not from the clock at the start: 100 + 600 = 700. That is 540
  // s after 160, or twelve steps of 45 s.
  EXPECT_DOUBLE_EQ(gVidMan.raceClock, 100.0 + 600.0);
  for (int32_t i = 0; i < 4; ++i) {
    const ScoringRecord& r = gDynMan.slots[i].scoring;
    EXPECT_LE(r.lapsCompleted, 5) << i;  // the stop lap, then its last lap, then Finish's
    EXPECT_EQ(r.finishStatus, 1) << i;
  }
}

// FinishRemaining works without a step before it: it restarts the computer cars, sets their laps
// to the session's count of 3 and marks them finished. The player's slot 5 is passed over.
TEST_F(Session, FinishRemainingGivesEachComputerCarOneLap) {
  gGame.sessionType = kSessionQualify;
  gSteward.raceLaps = 3;
  Cars(3);
  gDynMan.slots[1].scoring.bestLap = 1.0f;  // better than any simulated lap: kept
  Car(5, 0);
  RaceSimulator sim;
  sim.FinishRemaining();
  int32_t restarts = 0;
  for (const std::string& s : steps) restarts += s == "VehicleSlot::Restart";
  EXPECT_EQ(restarts, 3);
  for (int32_t i = 0; i < 3; ++i) {
    const ScoringRecord& r = gDynMan.slots[i].scoring;
    EXPECT_EQ(r.lapsCompleted, 3) << i;
    EXPECT_EQ(r.finishStatus, 1) << i;
  }
  EXPECT_EQ(gDynMan.slots[1].scoring.bestLap, 1.0f);
  // The single best lap of 1.0 is no usable pace and there is no track entry, so the lap comes
  // from the default target of 120 s.
  EXPECT_GT(gDynMan.slots[0].scoring.bestLap, 100.0f);
  EXPECT_EQ(gDynMan.slots[5].scoring.lapsCompleted, 0);
}

}  // namespace
