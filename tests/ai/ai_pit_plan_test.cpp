// The computer driver's pit plan: the strategy text, the plan per session, the
// decisions to come in, the crippled car, the service it orders and the stop's end.
// Random draws are checked against a hand-written copy of the classic generator.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "ai/ai_pit_plan.h"
#include "ai/pit_state.h"
#include "ai/weather.h"
#include "common/key_tree.h"
#include "common/owned_string.h"
#include "common/random.h"
#include "shell/plrfile.h"
#include "shell/scene_list.h"
#include "tests/ai/ai_driver_fixture.h"
#include "vehicle/tire_manager.h"

namespace {

using aitest::DriverTest;

// The classic generator, written out here: state * 214013 + 2531011, bits 16..30.
struct Lcg {
  uint32_t state;
  int32_t Next() {
    // The unsigned product wraps at 32 bits, which the sequence relies on. Seed 7 gives 7 * 214013
    // + 2531011 = 4029102, and 4029102 >> 16 is 61, the first draw the tests on seed 7 expect.
    state = state * 214013u + 2531011u;
    return static_cast<int32_t>((state >> 16) & 0x7FFF);
  }
};

constexpr int32_t kFull = 1 << 8;

// One strategy text with the plan expected from it in a 100-lap race. laps covers the first three
// plan entries, including those after the last stop, which hold the race length. fuels[i] is the
// distance from stop i to the next stop or the finish: stops at 40 and 80 need 40 and 20 laps.
struct StrategyRow {
  const char* text;
  int32_t fuelMult, tyreMult;
  int32_t stops;
  int32_t laps[3];
  float fuels[2];  // in laps of fuel
};

TEST(PitStrategy, RacePlanFromText) {
  // A fuel multiplier of 2 halves the stop laps, so 40,80 becomes 20,40 and the last stint grows
  // to 60 laps. A lap too close to the finish ends the list: 95 of 100 is kept, 96 is not, and in
  // "30,96,50" the 50 after it is dropped too.
  const StrategyRow rows[] = {
      {"2, 40,80", 1, 1, 2, {40, 80, 100}, {40, 20}},
      {"2, 40,80", 2, 1, 2, {20, 40, 100}, {20, 60}},
      {"2, 40,80", 0, 1, 2, {40, 80, 100}, {40, 20}},  // multiplier 0: laps as stored
      {"3, 30,60,96", 1, 1, 2, {30, 60, 100}, {30, 40}},
      {"3, 30,96,50", 1, 1, 1, {30, 100, 100}, {70, 0}},
      {"3, 30,60,95", 1, 1, 3, {30, 60, 95}, {30, 35}},
      {"3, 30", 1, 1, 1, {30, 100, 100}, {70, 0}},    // fewer numbers than the digit
      {"0, 10,20,30", 1, 1, 3, {10, 20, 30}, {10, 10}},  // '0' means 4
      {"x, 10,20", 1, 1, 2, {10, 20, 100}, {10, 80}},
      {"2", 1, 1, 0, {100, 100, 100}, {0, 0}},
      {"", 1, 1, 0, {100, 100, 100}, {0, 0}},
      {"2, 40 ,80", 1, 1, 1, {40, 100, 100}, {60, 0}},  // the comma must follow at once
      {"2, 99999999999999999999,5", 1, 1, 0, {100, 100, 100}, {0, 0}},
      {"2, -5,40", 1, 1, 2, {-5, 40, 100}, {45, 60}},
      {"2, 40,80", 0, 0, 0, {100, 100, 100}, {0, 0}},  // both off: no stops
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.text);
    AIDriver::PlanEntry plan[AIDriver::kPlanEntries];
    // The race has 100 laps and each lap burns 2 litres, so every fuel figure in the table is
    // doubled before it is compared.
    const int32_t n = pitplan::BuildRacePlan(r.text, std::strlen(r.text), 100, r.fuelMult, r.tyreMult, 2.0f, plan);
    EXPECT_EQ(n, r.stops);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(plan[i].stopLap, r.laps[i]) << i;
    // The table holds two fuel figures, so the second bound keeps the three-stop rows from reading
    // past fuels.
    for (int i = 0; i < r.stops && i < 2; ++i) EXPECT_FLOAT_EQ(plan[i].fuel, r.fuels[i] * 2.0f) << i;
    // Full service is marked on the entry just after the last stop, not on a stop itself. With two
    // stops that is plan[2], the entry whose stop lap is the finish, and the other entries must
    // carry no actions.
    for (int i = 0; i < AIDriver::kPlanEntries; ++i) EXPECT_EQ(plan[i].actions, i == r.stops ? kFull : 0) << i;
  }
}

TEST(PitStrategy, ReadsOnlyTheGivenBytes) {
  // A text without its terminator: nothing past `size` is read.
  const char text[8] = {'2', ',', ' ', '4', '0', ',', '8', '0'};
  int32_t count = 0;
  int32_t laps[4] = {};
  // Five bytes are "2, 40": the leading digit sets count to 2, but one lap number lies within the
  // size, so the return value is 1. The two results are separate and may differ.
  EXPECT_EQ(pitplan::ParseStrategy(text, 5, count, laps), 1);
  EXPECT_EQ(count, 2);
  EXPECT_EQ(laps[0], 40);
  EXPECT_EQ(pitplan::ParseStrategy(text, 3, count, laps), 0);
  // An empty text finds no laps and still sets count, to 4.
  EXPECT_EQ(pitplan::ParseStrategy(nullptr, 0, count, laps), 0);
  EXPECT_EQ(count, 4);
  // Six numbers are offered and four are taken, which is all that laps has room for.
  EXPECT_EQ(pitplan::ParseStrategy("4, 1,2,3,4,5,6", 14, count, laps), 4);
  EXPECT_EQ(laps[3], 4);
}

// Slot 3 is set up as a healthy car in a 100-lap race on a dry track: full tread, an 80-litre tank
// and a brand with two compounds. Each test then changes just what its decision depends on. The
// random generator is seeded with 7, so an Lcg started at 7 predicts the draws as long as nothing
// else draws first.
class PitPlanTest : public DriverTest {
 protected:
  void SetUp() override {
    DriverTest::SetUp();
    // The scene name must match the race node made by Season(), since the strategy and the pit
    // window are stored under that node.
    std::strcpy(gSceneList.currentName, "Oval");
    gPlayerFile.fuelConsumptionMultiplier[PlayerFile::kCurrent].value = 1;
    gPlayerFile.tireWearMultiplier[PlayerFile::kCurrent].value = 1;
    gSteward.raceLaps = 100;
    gSteward.flagState = 0;
    gGame.sessionType = 7;
    gGame.racePhase = 5;
    gWeatherMan.onPathWetness = 0.0f;
    brand.compounds.resize(2);
    brand.compounds[0].name = OwnedString("Dry");
    brand.compounds[1].name = OwnedString("Wet");
    VehicleSlot& s = Car(3);
    s.SetDriverName("Ann Driver");
    s.dynamics.fuelCapacity = 80.0f;
    // The car and its pit state each hold their own pointer to the brand, so both are set. The
    // brand is a member of the fixture and outlives the test body and TearDown.
    s.dynamics.tyreBrand = &brand;
    s.dynamics.pitState.tyreBrand = &brand;
    s.dynamics.pitState.lapsPerFuel = 0.25f;  // 4 litres a lap before the track's use
    for (auto& w : s.dynamics.wheels) w.wear = 1.0f;
    SwSrand(7);
  }
  void TearDown() override {
    // These settings are globals shared by all tests in the program, so a test that changed them
    // must not leave its values to the next one.
    gPlayerFile.fuelConsumptionMultiplier[PlayerFile::kCurrent].value = 1;
    gPlayerFile.tireWearMultiplier[PlayerFile::kCurrent].value = 1;
    gWeatherMan.onPathWetness = 0.0f;
    DriverTest::TearDown();
  }
  VehicleSlot& Slot3() { return gDynMan.slots[3]; }
  AIDriver& D() { return gDynMan.slots[3].driver; }
  // Finds the race node or creates it, along with its parent, so a strategy and a pit window added
  // in the same test share one race.
  static KeyTreeNode* Season() {
    KeyTreeNode* races = gGameDatabase.Find("SeasonRaces");
    if (!races) races = gGameDatabase.AddNode("SeasonRaces", "", nullptr, nullptr);
    KeyTreeNode* race = races->FindChild("Oval");
    return race ? race : gGameDatabase.AddNode("Oval", "", nullptr, races);
  }
  static void Strategy(const char* text) {
    // The inner call makes the strategies node under the race and the outer one hangs the text
    // below it. The key must equal the driver name given to slot 3 in SetUp.
    gGameDatabase.AddNode("Ann Driver", text, nullptr, gGameDatabase.AddNode("PitStopStrategies", "", nullptr, Season()));
  }
  // lapsPerFuel of 0.25 means 4 litres a lap, scaled by the track's own fuel use and raised to at
  // least 1 litre.
  float ExpectedFuelPerLap() const { return std::max(4.0f * gAIDatabase.FuelUse(), 1.0f); }
  TireBrand brand;
};

TEST_F(PitPlanTest, RacePlanFromTheSeason) {
  Strategy("2, 40,80");
  D().PlanPits();
  const float f = ExpectedFuelPerLap();
  EXPECT_EQ(D().pitPlan.stopCount, 2);
  EXPECT_EQ(D().pitPlan.plan[0].stopLap, 40);
  EXPECT_EQ(D().pitPlan.plan[1].stopLap, 80);
  EXPECT_FLOAT_EQ(D().pitPlan.plan[0].fuel, 40 * f);
  EXPECT_FLOAT_EQ(D().pitPlan.plan[1].fuel, 20 * f);
  // The first load covers the 40 laps to the first stop and 2 to spare, capped by the tank.
  EXPECT_FLOAT_EQ(D().pitPlan.firstFuelLoad, std::min(42 * f, 80.0f));
  EXPECT_FLOAT_EQ(Slot3().dynamics.fuel, 80.0f);  // a race starts on a full tank
  EXPECT_EQ(D().pitPlan.pitWindow, -1);
  EXPECT_EQ(D().PlannedStopLap(), 80);
}

TEST_F(PitPlanTest, NoStrategyNoStops) {
  D().PlanPits();
  EXPECT_EQ(D().pitPlan.stopCount, 0);
  // With no stops the first entry already holds the finish, lap 100.
  EXPECT_EQ(D().pitPlan.plan[0].stopLap, 100);
}

TEST_F(PitPlanTest, FuelMultiplierRuleAndFirstLoad) {
  // 1.2 x 5 = 6 beats the car's own use; multiplier 0 loads 1 litre.
  struct Row {
    int32_t mult;
    float perLap;
  };
  gGame.sessionType = 5;
  for (const Row r : {Row{5, std::max(ExpectedFuelPerLap(), 6.0f)}, Row{0, ExpectedFuelPerLap()}}) {
    gPlayerFile.fuelConsumptionMultiplier[PlayerFile::kCurrent].value = r.mult;
    D().PlanPits();
    EXPECT_FLOAT_EQ(D().pitPlan.fuelPerLap, r.perLap) << r.mult;
    // Qualifying starts on five laps of fuel, capped by the tank, except that a multiplier of 0
    // puts in a single litre.
    EXPECT_FLOAT_EQ(Slot3().dynamics.fuel, r.mult == 0 ? 1.0f : std::min(5 * r.perLap, 80.0f));
  }
  // The last row leaves the multiplier at 0, where fuel is not a limit: 100 laps are reported
  // although the tank holds 1 litre.
  EXPECT_EQ(D().LapsOfFuel(), 100);
}

TEST_F(PitPlanTest, PitWindowOnlyWithBothMultipliersOne) {
  gGameDatabase.AddNode("PitWindow", "20", nullptr, Season());
  Lcg g{7};
  D().PlanPits();
  // The window from the season is shifted by -1, 0 or +1. The first draw from seed 7 is 61 and 61
  // % 3 is 1, so the window stays at 20. PlanPits must make this draw before any other for the
  // prediction to hold.
  EXPECT_EQ(D().pitPlan.pitWindow, 20 + g.Next() % 3 - 1);
  gPlayerFile.tireWearMultiplier[PlayerFile::kCurrent].value = 2;
  D().PlanPits();
  EXPECT_EQ(D().pitPlan.pitWindow, -1);
}

TEST_F(PitPlanTest, SessionsOtherThanRace) {
  const float f = ExpectedFuelPerLap();
  // Practice 3: a seed whose first draw is a multiple of 25 gives three runs.
  for (const bool three : {false, true}) {
    uint32_t seed = 1;
    for (;; ++seed) {
      Lcg g{seed};
      // Searches for the first seed whose first draw falls on the wanted side. Seed 1 draws 41,
      // which is no multiple of 25, so it serves the four-run case at once.
      if ((g.Next() % 25 == 0) == three) break;
    }
    gGame.sessionType = 3;
    SwSrand(seed);
    D().PlanPits();
    EXPECT_EQ(D().pitPlan.stopCount, three ? 3 : 4);
    for (int i = 0; i < D().pitPlan.stopCount; ++i) {
      // Runs are 12 laps apart and the first ends at lap 11, giving 11, 23, 35 and, with four
      // runs, 47.
      EXPECT_EQ(D().pitPlan.plan[i].stopLap, 12 * i + 11);
      EXPECT_EQ(D().pitPlan.plan[i].actions, kFull);
    }
    EXPECT_FLOAT_EQ(D().pitPlan.plan[0].fuel, 14 * f);
    // The car goes out on 13 laps of fuel for a first run of 11, while a refill during the session
    // is planned at 14.
    EXPECT_FLOAT_EQ(Slot3().dynamics.fuel, std::min(13 * f, 80.0f));
  }
  // Practice 1: 3 or 4 runs, each 3..7 laps more.
  gGame.sessionType = 1;
  SwSrand(11);
  Lcg g{11};
  D().PlanPits();
  // The number of runs is drawn first, then one length per run, and this copy must draw in the
  // same order. Seed 11 draws 74, which gives 3 runs, then 27648, which puts the first stop at lap
  // 3 + 3 = 6.
  const int32_t runs = g.Next() % 2 + 3;
  ASSERT_EQ(D().pitPlan.stopCount, runs);
  int32_t lap = 0;
  for (int i = 0; i < runs; ++i) {
    lap += g.Next() % 5 + 3;
    EXPECT_EQ(D().pitPlan.plan[i].stopLap, lap);
  }
  // Qualifying: one run of 3 laps on 5 laps of fuel.
  gGame.sessionType = 5;
  D().PlanPits();
  // No stop is counted, yet entry 0 still carries the end of the run and its fuel, and the full
  // service flag applies to it.
  EXPECT_EQ(D().pitPlan.stopCount, 0);
  EXPECT_EQ(D().pitPlan.plan[0].stopLap, 3);
  EXPECT_FLOAT_EQ(D().pitPlan.plan[0].fuel, 5 * f);
  EXPECT_TRUE(D().StopIsFullService());
  // Driving school: lap 999 and at least a litre.
  gGame.sessionType = 8;
  D().PlanPits();
  EXPECT_EQ(D().pitPlan.plan[0].stopLap, 999);
  // The 1-litre floor applies to the whole five-lap load here, not to each lap as in
  // ExpectedFuelPerLap.
  EXPECT_FLOAT_EQ(Slot3().dynamics.fuel, std::max(5 * 4.0f * gAIDatabase.FuelUse(), 1.0f));
}

TEST_F(PitPlanTest, CompoundByWetness) {
  // Wetness 0.25 itself already selects the second compound; the limit is inclusive.
  for (const auto& [wet, want] : {std::pair{0.24f, 0}, std::pair{0.25f, 1}}) {
    gWeatherMan.onPathWetness = wet;
    EXPECT_EQ(D().ChooseCompound(), want) << wet;
  }
  Slot3().dynamics.tyreBrand = nullptr;
  // The track is still wet from the last row, so the 0 comes from the car having no brand to
  // choose from.
  EXPECT_EQ(D().ChooseCompound(), 0);
}

// One change from a car that would not stop: does the green check ask?
TEST_F(PitPlanTest, GreenDecisionRows) {
  struct Row {
    const char* what;
    void (*change)(VehicleSlot&);
    bool stops;
  };
  const Row rows[] = {
      {"nothing", [](VehicleSlot&) {}, false},
      {"stop lap", [](VehicleSlot& s) { s.scoring.lapsCompleted = 40; }, true},
      {"finished", [](VehicleSlot& s) { s.scoring.finishStatus = 1; }, true},
      {"penalty", [](VehicleSlot& s) { s.scoring.penaltyCount = 1; }, true},
      {"wet tyres on a dry track", [](VehicleSlot& s) { s.dynamics.compoundIndex = 1; }, true},
      {"one wheel 0.74", [](VehicleSlot& s) { s.dynamics.wheels[2].wear = 0.74f; }, true},
      {"one wheel 0.76", [](VehicleSlot& s) { s.dynamics.wheels[2].wear = 0.76f; }, false},
      {"average 0.84",
       [](VehicleSlot& s) {
         // No wheel is below the single-wheel limit, which lies between 0.74 and 0.76, so it is
         // the average that asks. One wheel at 0.76 with three new ones averages 0.94 and does
         // not.
         for (auto& w : s.dynamics.wheels) w.wear = 0.84f;
       },
       true},
      {"fuel for 2 laps", [](VehicleSlot& s) { s.dynamics.fuel = 9.0f; }, true},
      {"fuel for 2 laps, 2 left",
       [](VehicleSlot& s) {
         s.dynamics.fuel = 9.0f;
         s.scoring.lapsCompleted = 98;
         // Moves the plan past both stops to the entry for lap 100. Otherwise lap 98 would be
         // beyond the stop at 40 and ask for that reason, hiding the fuel rule this row is about.
         s.driver.pitPlan.stopIndex = 2;
       },
       false},
      {"yellow",
       [](VehicleSlot& s) {
         s.scoring.lapsCompleted = 40;
         // Lap 40 would bring the car in under green, so this row shows that the green check does
         // nothing while a flag is out.
         gSteward.flagState = 1;
       },
       false},
  };
  Strategy("2, 40,80");
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    // The flag belongs to race control and not to the car, so resetting the slot would not undo a
    // row that changed it.
    gSteward.flagState = 0;
    VehicleSlot& s = Car(3);
    D().PlanPits();
    s.scoring = ScoringRecord{};
    // A fresh record loses the slot number, so it is put back before the check.
    s.scoring.slotId = 3;
    s.scoring.lapsCompleted = 10;
    // Set after PlanPits, which fills the tank itself and would overwrite the value.
    s.dynamics.fuel = 80.0f;
    s.dynamics.compoundIndex = 0;
    s.dynamics.pitState.pitRequest = PitState::kNone;
    for (auto& w : s.dynamics.wheels) w.wear = 1.0f;
    D().states.aiState = 5;
    r.change(s);
    D().PitCheckGreen();
    EXPECT_EQ(s.dynamics.pitState.pitRequest == PitState::kRequested, r.stops);
    // The request and the move from state 5 to 7 go together: a row that does not stop must leave
    // the state alone.
    EXPECT_EQ(D().states.aiState == 7, r.stops);
  }
}

TEST_F(PitPlanTest, GreenDecisionWithPitWindowAndDamage) {
  // Window 20: 19 laps since the last stop with fuel short of the end asks; a
  // damaged car asks within 15 laps of its last stop.
  struct Row {
    int32_t window, laps, lastStop, damage;
    bool stops;
  };
  // Laps since the last stop are 19, 18, 14 and 15. A window of 20 asks at 19 but not at 18;
  // damage asks at 14 but no longer at 15, where the window rule is not yet met either.
  const Row rows[] = {{20, 30, 11, 0, true}, {20, 30, 12, 0, false}, {20, 30, 16, 1, true}, {20, 30, 15, 1, false}};
  for (const auto& r : rows) {
    VehicleSlot& s = Slot3();
    s.dynamics.fuel = 60.0f;  // 14 laps, 70 to go
    s.dynamics.pitState.pitRequest = PitState::kNone;
    // The planned stop is put at the finish so that only the window and damage rules can ask.
    D().pitPlan.plan[0].stopLap = 100;
    D().pitPlan.stopIndex = 0;
    D().pitPlan.pitWindow = r.window;
    D().pitPlan.lastStopLap = r.lastStop;
    D().pitPlan.carDamageState = r.damage;
    s.scoring.lapsCompleted = r.laps;
    D().states.aiState = 5;
    D().PitCheckGreen();
    EXPECT_EQ(s.dynamics.pitState.pitRequest == PitState::kRequested, r.stops) << r.lastStop;
  }
  // Without a window a damaged car comes in when the draw is even.
  Lcg g{7};
  // The generator still stands at seed 7, since the rows above must not draw. The first draw, 61,
  // is odd, so no request is expected.
  const bool even = g.Next() % 2 == 0;
  D().pitPlan.pitWindow = -1;
  D().pitPlan.carDamageState = 1;
  Slot3().dynamics.pitState.pitRequest = PitState::kNone;
  D().states.aiState = 5;
  D().PitCheckGreen();
  EXPECT_EQ(Slot3().dynamics.pitState.pitRequest == PitState::kRequested, even);
}

TEST_F(PitPlanTest, CautionDecisionRows) {
  // Tread average 0.8 (below 0.815): under flag 3 only a lead-lap car comes in.
  struct Row {
    int32_t flag, leaderLaps, damage;
    float fuel;
    bool stops;
  };
  // The car has done 30 laps, so a leader on 31 has lapped it. Flag 3 keeps it out then, while
  // flags 4 and 5 let it in. Under flag 1 the worn tread alone is not enough: it takes damage or a
  // nearly empty tank.
  const Row rows[] = {
      {3, 30, 0, 80.0f, true},  {3, 31, 0, 80.0f, false}, {4, 31, 0, 80.0f, true}, {5, 31, 0, 80.0f, true},
      {2, 30, 1, 80.0f, false},  // closed pits: no request is taken
      {1, 31, 1, 80.0f, true},  {1, 31, 0, 13.0f, true},  // three laps of fuel
      {1, 31, 0, 80.0f, false},
  };
  for (const auto& r : rows) {
    VehicleSlot& s = Slot3();
    VehicleSlot& leader = gDynMan.slots[0];
    // Puts slot 0 at the head of the running order, so its lap count is the one that decides
    // whether slot 3 is on the lead lap.
    gSteward.runningOrder[0] = 0;
    leader.scoring.lapsCompleted = r.leaderLaps;
    gSteward.flagState = r.flag;
    s.scoring.lapsCompleted = 30;
    s.dynamics.fuel = r.fuel;
    for (auto& w : s.dynamics.wheels) w.wear = 0.8f;
    s.dynamics.pitState.pitRequest = PitState::kNone;
    D().pitPlan.pitWindow = -1;
    D().pitPlan.carDamageState = r.damage;
    D().states.aiState = 18;
    D().PitCheckCaution();
    EXPECT_EQ(s.dynamics.pitState.pitRequest == PitState::kRequested, r.stops) << r.flag << " " << r.leaderLaps;
    if (r.stops) {
      // A request under caution leads from state 18 to 11, where the green check goes from 5 to 7.
      EXPECT_EQ(D().states.aiState, 11);
    }
  }
}

TEST_F(PitPlanTest, CautionStopThatReachesTheEnd) {
  // 80 litres give 19 laps; with 15 to go and 10 litres in the tank a stop now finishes the race.
  VehicleSlot& s = Slot3();
  gSteward.flagState = 1;
  s.scoring.lapsCompleted = 85;
  s.dynamics.fuel = 30.0f;  // 7 laps
  D().states.aiState = 18;
  // The 7 laps in the tank fall short of the 15 to go but a full tank covers them, so stopping now
  // saves a later stop.
  D().PitCheckCaution();
  EXPECT_EQ(s.dynamics.pitState.pitRequest, PitState::kRequested);
  s.dynamics.pitState.pitRequest = PitState::kNone;
  s.scoring.lapsCompleted = 60;  // 40 to go: a full tank does not reach
  D().PitCheckCaution();
  EXPECT_EQ(s.dynamics.pitState.pitRequest, PitState::kNone);
}

TEST_F(PitPlanTest, OutOfFuelInPracticeServicedWhereItStops) {
  gGame.sessionType = 1;
  D().PlanPits();
  VehicleSlot& s = Slot3();
  const float planned = std::min(D().pitPlan.plan[0].fuel, 80.0f);
  // The first planned stop is at lap 3 or later, so at lap 2 it is the empty tank that ends the
  // run.
  s.scoring.lapsCompleted = 2;
  s.dynamics.fuel = 0.0f;
  D().states.aiState = 5;
  // A single call does the whole stop: the car is taken out of the active ones, put on its stall's
  // pit lane and refuelled, and the plan moves on to the next entry with this lap recorded as the
  // last stop.
  D().CheckCrippled();
  EXPECT_EQ(D().states.aiState, 3);
  EXPECT_EQ(D().pitPlan.stopIndex, 1);
  EXPECT_EQ(D().pitPlan.lastStopLap, 2);
  EXPECT_FALSE(s.HasFlag(VehicleSlot::kActive));
  EXPECT_EQ(D().tracking.pathId, D().stallPitLane);
  EXPECT_GT(s.dynamics.fuel, 1.0f);
  EXPECT_LE(s.dynamics.fuel, 80.0f);
  (void)planned;
}

TEST_F(PitPlanTest, ServiceOrder) {
  // Fuel need and tread bands at the first of two stops.
  Strategy("2, 40,80");
  D().PlanPits();
  const float f = D().pitPlan.fuelPerLap;
  struct Row {
    float fl, fr, rl, rr;
    int32_t change;
  };
  // The tyre setting follows the side of the worn wheel: 1 for the left front, 2 for the right
  // front, 3 when both sides need it and 0 for none. A tread of 0.93 is changed, 0.95 is kept.
  const Row rows[] = {{0.93f, 1, 1, 1, 1}, {1, 0.93f, 1, 1, 2}, {1, 1, 0.9f, 0.9f, 3}, {0.95f, 0.95f, 0.95f, 0.95f, 0}};
  for (const auto& r : rows) {
    VehicleSlot& s = Slot3();
    s.scoring.lapsCompleted = 40;
    D().pitPlan.stopIndex = 0;
    const float w[4] = {r.fl, r.fr, r.rl, r.rr};
    for (int i = 0; i < 4; ++i) s.dynamics.wheels[i].wear = w[i];
    D().ServicePit();
    EXPECT_EQ(s.dynamics.pitState.menu.items[PitMenu::kTires].setting.index, r.change);
    // Servicing works the fuel out again from the current lap: 80 - 40 = 40 laps to the next stop
    // plus 1.5 in reserve. This replaces the 40 laps that PlanPits had entered.
    EXPECT_FLOAT_EQ(D().pitPlan.plan[0].fuel, f * 41.5f);
    EXPECT_FALSE(D().pitPlan.finalStop);
    EXPECT_EQ(D().states.aiState == 3, false);
  }
  // After the last stop the race's end is the need, and the stop is the final one.
  Slot3().scoring.lapsCompleted = 80;
  D().pitPlan.stopIndex = 1;
  D().ServicePit();
  // From lap 80 the finish is 20 laps away, so the order is 20 + 1.5 laps.
  EXPECT_FLOAT_EQ(D().pitPlan.plan[1].fuel, f * 21.5f);
  EXPECT_TRUE(D().pitPlan.finalStop);
}

TEST_F(PitPlanTest, ServiceStepsTheCompoundOnAWetTrack) {
  Strategy("2, 40,80");
  D().PlanPits();
  PitState& pit = Slot3().dynamics.pitState;
  // The menu item needs two choices and a step of 1, so that servicing can move it from the first
  // compound to the second.
  pit.menu.items[PitMenu::kCompound].setting.count = 2;
  pit.menu.items[PitMenu::kCompound].setting.step = 1;
  pit.menu.items[PitMenu::kCompound].setting.index = 0;
  gWeatherMan.onPathWetness = 0.5f;
  Slot3().scoring.lapsCompleted = 40;
  D().ServicePit();
  EXPECT_EQ(pit.menu.items[PitMenu::kCompound].setting.index, 1);
  // All treads are still at 1.0, which by wear alone would order no tyres; the change of compound
  // forces the full set.
  EXPECT_EQ(pit.menu.items[PitMenu::kTires].setting.index, 3);  // the kind changes: all four
}

TEST_F(PitPlanTest, QualifyingStopSendsOutTheNextCar) {
  gGame.sessionType = 5;
  for (int i = 0; i < 5; ++i) Car(i);
  gDynMan.activeCount = 5;
  for (int i = 0; i < 5; ++i) {
    gDynMan.activeList[i] = &gDynMan.slots[i];
    gDynMan.slots[i].driver.states.aiState = 3;
  }
  // Car 1 is the only one left in state 0, so it is the one the finishing car must send out. This
  // has to follow the loop, which puts every car in state 3.
  gDynMan.slots[1].driver.states.aiState = 0;
  D().states.aiState = 1;
  D().FinishPitStop();
  EXPECT_EQ(D().states.aiState, 3);
  EXPECT_EQ(gDynMan.slots[1].driver.states.aiState, 9);  // launched from its stall
  EXPECT_TRUE(gDynMan.slots[1].HasFlag(VehicleSlot::kActive));
}

TEST_F(PitPlanTest, RequestAndCancelStates) {
  struct Row {
    int32_t from, to;
  };
  for (const Row r : {Row{5, 7}, Row{18, 11}, Row{19, 11}, Row{13, 13}, Row{8, 8}}) {
    // Clears the request left by the row before, so that each row starts from a car that has not
    // asked.
    Slot3().dynamics.pitState.pitRequest = PitState::kNone;
    D().states.aiState = r.from;
    D().RequestPit(false);
    EXPECT_EQ(D().states.aiState, r.to) << r.from;
  }
  // Given a value other than 0 so that the check below can tell that cancelling clears it.
  D().pitPlan.forkChoice = 1;
  D().states.aiState = 7;
  D().CancelPit();
  EXPECT_EQ(D().states.aiState, 5);
  EXPECT_EQ(D().pitPlan.forkChoice, 0);
  EXPECT_EQ(Slot3().dynamics.pitState.pitRequest, PitState::kNone);
}

}  // namespace
