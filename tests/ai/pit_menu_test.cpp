// The pit menu: item names and stepping, fuel and compound choices, the indicators,
// the crew service picked from the menu, the stop plan, the shown texts and
// PitMod.dat kept between the local player's sessions.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "ai/pit_crew.h"
#include "ai/pit_state.h"
#include "ai/steward.h"
#include "common/text_dictionary.h"
#include "net/NetComm.h"
#include "net/net_comm_impl.h"
#include "race/vehicle_setup.h"
#include "shell/plrfile.h"
#include "tests/race/race_fixture.h"
#include "tests/support/test_support.h"
#include "vehicle/tire_manager.h"

namespace {

// Fills the numbers of one setting and leaves its text alone. A setting's value is min + step *
// index, so min 100, step 1 and index 80 stand for 180, the figure the text tests expect.
void Set(SetupSetting& s, double min, double step, int count, int index) {
  s.min = min;
  s.step = step;
  s.count = count;
  s.index = index;
}

// A setup with every setting the menu copies.
VehicleSetup SampleSetup() {
  // The numbers are chosen so that the expected results can be worked out by hand. Wedge is -2 +
  // 0.25 * 8 = 0 and the track bar is 0.2 + 0.005 * 10 = 0.25. Changing an index here changes the
  // expected plan, texts and file bytes in the tests below.
  VehicleSetup v;
  Set(v.general[VehicleSetup::kFuel], 0, 1, 120, 80);
  Set(v.general[VehicleSetup::kTireCompound], 0, 1, 3, 2);
  for (int c = 0; c < 4; ++c) Set(v.corner[c][VehicleSetup::kPressure], 100, 1, 200, 80);
  Set(v.general[VehicleSetup::kWedge], -2, 0.25, 17, 8);
  Set(v.general[PitState::kTrackBarSetting], 0.2, 0.005, 40, 10);
  Set(v.general[PitState::kGrilleTapeSetting], 0, 10, 8, 2);
  Set(v.general[VehicleSetup::kNumPitstops], 0, 1, 4, 3);
  // These two settings hold the fuel for the stints after the first and second stop. With the 80
  // in kFuel and 0.5 laps per unit, the planned laps add up as 40, then 40 + 30 = 70, then 70 + 25
  // = 95.
  Set(v.general[VehicleSetup::kNumPitstops + 1], 0, 1, 120, 60);
  Set(v.general[VehicleSetup::kNumPitstops + 2], 0, 1, 120, 50);
  v.fuelToLaps = 0.5;
  return v;
}

// Shared base of the tests below: a field of two cars in session type 7, with the first session
// reset already done on car 0 only. Car 1 stays free for tests that need another reset without
// disturbing car 0.
class PitMenuTest : public racetest::RaceTest {
 protected:
  // The field has to exist before Pit() is used, because the pit state lives inside a car slot.
  // The setup is filled before the reset, since the menu items are copied from it.
  void SetUp() override {
    RaceTest::SetUp();
    MakeField(2);
    gGame.sessionType = 7;
    setup = SampleSetup();
    Pit().ResetForSession(&setup);
  }
  // Returns the state inside the global car slot, by reference, so a change made through Pit, Menu
  // or Item is seen by every later call on that car.
  PitState& Pit(int i = 0) { return gDynMan.slots[i].dynamics.pitState; }
  PitMenu& Menu() { return Pit().menu; }
  SetupSetting& Item(int n) { return Menu().items[n].setting; }

  VehicleSetup setup;
};

TEST_F(PitMenuTest, ItemNamesAndChoiceCounts) {
  const char* names[] = {"Serve Penalty:",    "Fuel:",           "Tires:",           "Damage:",
                         "Tire Compound:",    "Left Front Tire:", "Right Front Tire:", "Left Rear Tire:",
                         "Right Rear Tire:",  "Wedge:",          "Track Bar:",       "Grille Tape:"};
  for (int n = 0; n < 12; ++n) EXPECT_STREQ(PitMenu::ItemName(n), names[n]) << n;
  // The valid items are 0 to 11; one step outside on either side gives a fixed text instead of
  // reading past the names.
  EXPECT_STREQ(PitMenu::ItemName(-1), "ERROR");
  EXPECT_STREQ(PitMenu::ItemName(12), "ERROR");

  Pit().SetPenaltyPending(true);
  EXPECT_EQ(Menu().ChoiceCount(0), 2);
  Menu().flagStateAtEntry = 4;  // entered under a caution: no choice even with a penalty
  EXPECT_EQ(Menu().ChoiceCount(0), 0);
}

// Only the compound item goes round: with 3 choices, 2 steps on to 0 and 0 steps back to 2. The
// fuel and wedge rows stay at their end, as wedge does at 16 of 17.
TEST_F(PitMenuTest, NextAndPrevChoiceWrapOnlyWhereTheItemWraps) {
  struct Row {
    int item;
    int count;  // set before the step (compound)
    int from;
    bool next;
    int to;
  } rows[] = {
      {1, 6, 5, true, 5},   // "2 Cans" stays
      {1, 6, 0, false, 0},  // "None" stays
      {4, 3, 2, true, 0},   // last compound goes to the first
      {4, 3, 0, false, 2},
      {2, 4, 1, true, 2},
      {9, 17, 16, true, 16},
  };
  for (const Row& r : rows) {
    // The count needs setting for the compound item, because the session reset leaves it with a
    // single choice here and there would be nothing to step through.
    Item(r.item).count = r.count;
    Item(r.item).index = r.from;
    if (r.next) Menu().NextChoice(r.item);
    else Menu().PrevChoice(r.item);
    EXPECT_EQ(Item(r.item).index, r.to) << r.item << " from " << r.from;
  }
}

// Whether item 11 wraps is state of the menu and not a fixed property of the item. A newly built
// PitState goes from 2 of 3 back to 0, while after ResetForSession the last of the 8 choices,
// index 7, stays put.
TEST_F(PitMenuTest, GrilleTapeWrapsUntilTheFirstSessionReset) {
  PitState fresh;
  fresh.menu.items[11].setting.count = 3;
  fresh.menu.items[11].setting.index = 2;
  fresh.menu.NextChoice(11);
  EXPECT_EQ(fresh.menu.items[11].setting.index, 0);

  Item(11).index = Item(11).count - 1;  // after the session reset
  Menu().NextChoice(11);
  EXPECT_EQ(Item(11).index, Item(11).count - 1);
}

TEST_F(PitMenuTest, FuelAmountsAndTheFuelChoice) {
  // Choice 3 is shown as "1 Can" and choice 5 as "2 Cans", and the litres agree: 2 * 41.63953 =
  // 83.27906. An index outside 0 to 5 counts as no fuel.
  const float litres[] = {0.0f, 9.46353f, 20.819765f, 41.63953f, 62.459297f, 83.27906f};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(PitState::FuelForChoice(i), litres[i]);
  EXPECT_EQ(PitState::FuelForChoice(6), 0.0f);
  EXPECT_EQ(PitState::FuelForChoice(-1), 0.0f);

  struct Row {
    // This amount is not in litres: 0.5 already selects choice 3, and 30 ends at the top choice.
    // NaN and 1e30 have rows of their own because converting such a float straight to int is
    // undefined in C++.
    float amount;
    int index;
  } rows[] = {{0.05f, 0}, {0.1f, 1}, {30.0f, 5}, {-3.0f, 0}, {NAN, 0}, {1e30f, 5}, {0.5f, 3}};
  for (const Row& r : rows) {
    Pit().SetFuelChoice(r.amount);
    EXPECT_EQ(Item(1).index, r.index) << r.amount;
  }
}

// Names match without regard to case, and the word "Compound" may be left off, so "wet" and "Wet
// Compound" both give 5.
TEST_F(PitMenuTest, CompoundKinds) {
  struct Row {
    const char* name;
    int kind;
  } rows[] = {{"wet", 5},           {"Medium", 1},          {"dry compound", 7}, {"Hard Compound", 2},
              {"SOFT COMPOUND", 3}, {"Intermediate Compound", 4}, {"Wet Compound", 5}, {"Monsoon Compound", 6},
              {"Dry", 7},           {"", 1}};
  for (const Row& r : rows) EXPECT_EQ(PitMenu::CompoundIndex(r.name), r.kind) << r.name;

  Pit().tyreBrand = nullptr;
  EXPECT_EQ(Pit().CompoundName(0), nullptr);
  // Kind 0 is the answer when there is no compound to look up, either because no brand is set or
  // because the choice is past the brand's list, as with choice 2 of 2 below.
  EXPECT_EQ(Pit().CompoundKindOfChoice(0), 0);

  TireBrand brand;
  brand.compounds.resize(2);
  brand.compounds[0].name = OwnedString("Dry");
  brand.compounds[1].name = OwnedString("Wet");
  Pit().tyreBrand = &brand;
  EXPECT_EQ(Pit().CompoundKindOfChoice(0), 7);
  EXPECT_EQ(Pit().CompoundKindOfChoice(1), 5);
  EXPECT_EQ(Pit().CompoundKindOfChoice(2), 0);
  // The brand is a local object and the car slot outlives it, so the pointer must be dropped
  // before the test ends.
  Pit().tyreBrand = nullptr;
}

TEST_F(PitMenuTest, PenaltyDamageAndGrilleTapeIndicators) {
  Pit().SetPenaltyPending(true);
  EXPECT_EQ(Item(0).count, 2);
  EXPECT_EQ(Item(0).index, 1);
  EXPECT_EQ(Menu().items[0].reference, 1);
  // Stands for the driver declining to serve. Repeating the pending call must not put the choice
  // back to 1, so the call acts only when the item does not yet have two choices.
  Item(0).index = 0;
  Pit().SetPenaltyPending(true);  // already two choices: unchanged
  EXPECT_EQ(Item(0).index, 0);
  Pit().SetPenaltyPending(false);
  EXPECT_EQ(Item(0).count, 1);
  EXPECT_EQ(Item(0).index, 0);

  Pit().SetDamageRepairable(true);
  EXPECT_EQ(Item(3).count, 2);
  EXPECT_EQ(Item(3).index, 1);
  Pit().SetDamageRepairable(false);
  EXPECT_EQ(Item(3).count, 1);

  // Starts from an index other than 0, so the fall to a single choice at index 0 is visible. The
  // reference goes to 0 as well, which leaves no difference from the setup to show.
  Item(11).index = 4;
  Pit().LoseGrilleTape();
  EXPECT_EQ(Item(11).count, 1);
  EXPECT_EQ(Item(11).index, 0);
  EXPECT_EQ(Menu().items[11].reference, 0);
  EXPECT_EQ(Pit().standIns.lastAdjustment[0], 29.0f);
  EXPECT_EQ(Pit().standIns.lastAdjustment[1], static_cast<float>(Item(11).min));
}

// The share e is the fuel that will go in, limited by the room left in the tank, divided by
// capacity. Without tyres the limits 0.01, 0.25, 0.5 and 0.75 separate services 0 to 4. With tyres
// only 0.01 and 0.5 count, and the three services start at 5, 8 or 11 for tyre choice 1, 2 or 3. A
// share exactly on a limit belongs to the lower service.
TEST_F(PitMenuTest, CrewServiceFromFuelShareAndTyres) {
  VehicleDynamics& d = gDynMan.slots[0].dynamics;
  // Fuel added over capacity: choice 1 (9.46353 L) against a capacity chosen per row.
  struct Row {
    // Capacity is varied because the fuel amounts are fixed. 9.46353 / 37.85412 is 0.25 and gives
    // service 1, while 9.46353 / 37.8 is about 0.2504 and gives 2.
    float capacity;
    float fuel;
    int fuel_choice;
    int tyres;
    int service;
  } rows[] = {
      {946.353f, 0, 1, 0, 0},      // e = 0.01
      {946.0f, 0, 1, 0, 1},        // just above 0.01
      {37.85412f, 0, 1, 0, 1},     // 0.25
      {37.8f, 0, 1, 0, 2},         // just above
      {18.92706f, 0, 1, 0, 2},     // 0.5
      {12.61804f, 0, 1, 0, 3},     // 0.75
      {12.6f, 0, 1, 0, 4},         // just above
      {946.353f, 0, 1, 1, 5},  {18.92706f, 0, 1, 1, 6}, {18.9f, 0, 1, 1, 7},
      {946.353f, 0, 1, 2, 8},  {18.92706f, 0, 1, 2, 9}, {18.9f, 0, 1, 2, 10},
      {946.353f, 0, 1, 3, 11}, {18.92706f, 0, 1, 3, 12}, {18.9f, 0, 1, 3, 13},
      {100.0f, 99.5f, 5, 0, 0},    // room caps e at 0.005
      {100.0f, 70.0f, 5, 3, 12},   // room 0.3
      {0.0f, 0.0f, 5, 0, 0},       // no tank: e = 0
      {-5.0f, 0.0f, 5, 3, 11},
      {100.0f, 150.0f, 5, 0, 0},   // over-full tank: e not below 0
  };
  for (const Row& r : rows) {
    d.fuelCapacity = r.capacity;
    d.fuel = r.fuel;
    Item(1).index = r.fuel_choice;
    Item(2).index = r.tyres;
    Pit().ChooseCrewService();
    EXPECT_EQ(Pit().crewService, r.service) << r.capacity << " " << r.fuel << " " << r.tyres;
  }
}

TEST_F(PitMenuTest, PlanFromTheSetup) {
  EXPECT_EQ(Pit().plannedStopCount, 3);
  EXPECT_EQ(Pit().plannedStopLaps[0], 40);
  EXPECT_EQ(Pit().plannedStopLaps[1], 70);
  EXPECT_EQ(Pit().plannedStopLaps[2], 95);
  EXPECT_FLOAT_EQ(Pit().lapsPerFuel, 0.5f);

  // With no laps-per-fuel figure the plan falls back to a stop every 100 laps, instead of putting
  // all the stops on lap 0.
  setup.fuelToLaps = 0;
  // Uses car 1 so that the items of car 0, checked at the end of this test, still come from the
  // unchanged setup.
  Pit(1).ResetForSession(&setup);
  EXPECT_EQ(Pit(1).plannedStopLaps[0], 100);
  EXPECT_EQ(Pit(1).plannedStopLaps[1], 200);
  EXPECT_EQ(Pit(1).plannedStopLaps[2], 300);

  setup.fuelToLaps = std::nan("");
  Pit(1).ResetForSession(&setup);
  EXPECT_EQ(Pit(1).plannedStopLaps[0], 0);

  setup.fuelToLaps = 1e30;
  Pit(1).ResetForSession(&setup);
  // 80 * 1e30 is far beyond an int, so the lap has to be limited before conversion; the check is
  // that it does not come out negative or zero.
  EXPECT_GT(Pit(1).plannedStopLaps[2], 0);

  // Items copied with their reference; the fuel item is the menu's own.
  EXPECT_EQ(Item(1).count, 6);
  EXPECT_EQ(Item(1).index, 5);
  EXPECT_EQ(Item(2).index, 3);
  EXPECT_EQ(Item(5).index, 80);
  EXPECT_EQ(Menu().items[5].reference, 80);
  // The setup offers 3 compounds with index 2 chosen. With the item cut to one choice the index
  // must drop to 0 to stay inside the count.
  EXPECT_EQ(Item(4).count, 1);  // not a road course
  EXPECT_EQ(Item(4).index, 0);
}

// The answer is the first planned lap later than the laps completed, looking only at the first
// plannedStopCount entries, or -1. At 199 laps done the stop on 200 is still ahead, at 200 it is
// not, and the one on 300 lies beyond the 250-lap race.
TEST_F(PitMenuTest, NextPitstopLap) {
  Pit().plannedStopLaps[0] = 100;
  Pit().plannedStopLaps[1] = 200;
  Pit().plannedStopLaps[2] = 300;
  gSteward.raceLaps = 250;
  struct Row {
    int count;
    int done;
    int lap;
  } rows[] = {{3, 150, 200}, {3, 250, -1}, {3, 0, 100}, {1, 150, -1}, {3, 199, 200}, {3, 200, -1}};
  for (const Row& r : rows) {
    Pit().plannedStopCount = r.count;
    gDynMan.slots[0].scoring.lapsCompleted = r.done;
    EXPECT_EQ(Pit().NextPitstopLap(), r.lap) << r.count << " " << r.done;
  }
}

// Adds one translation, so the tests can tell a looked-up word from a literal one: "Yes" is shown
// as "Ja", while "No" has no entry added here and is shown as it is.
class PitMenuTextTest : public PitMenuTest {
 protected:
  void SetUp() override {
    PitMenuTest::SetUp();
    gTextDictionary.Add("Yes", "Ja");
  }
  // The text is written by FormatMenu, so a test has to call that after changing an index, a
  // reference or the units, or it reads the old text.
  const char* Text(int n) { return Item(n).text; }
};

// Pressure 183 against 180 gives "(+3)"; in the other units 183 * 0.145 is 26.5 and the difference
// 0.4. The track bar 0.25 is shown as 25.0, or 25 / 2.54 = 9.84. Grille tape counts down from
// 100%, so index 2 with step 10 reads 80% and a higher index shows a negative change.
TEST_F(PitMenuTextTest, ShownValues) {
  struct Row {
    int item;
    int index;
    // The bracketed change is index minus reference, times the step, and is left out when they are
    // equal. The wedge, fuel and tyre rows differ from their reference yet show no change.
    int reference;
    int units;
    const char* text;
  } rows[] = {
      {5, 80, 80, 0, "180"},           {5, 83, 80, 0, "183 (+3)"},      {5, 77, 80, 0, "177 (-3)"},
      {5, 80, 80, 1, "26.1"},          {5, 83, 80, 1, "26.5 (+0.4)"},   {5, 77, 80, 1, "25.7 (-0.4)"},
      {9, 8, 8, 0, "0.00 turns"},      {9, 10, 8, 0, "0.50 turns"},
      {10, 10, 10, 0, "25.0"},         {10, 12, 10, 0, "26.0 (+1.0)"},  {10, 8, 10, 0, "24.0 (-1.0)"},
      {10, 10, 10, 1, "9.84"},         {10, 12, 10, 1, "10.24 (+0.39)"},
      {11, 2, 2, 0, "80%"},            {11, 3, 2, 0, "70% (-10%)"},     {11, 1, 2, 0, "90% (+10%)"},
      {1, 5, 5, 0, "2 Cans"},          {1, 3, 5, 0, "1 Can"},           {2, 1, 3, 0, "Change Left"},
  };
  for (const Row& r : rows) {
    Item(r.item).index = r.index;
    Menu().items[r.item].reference = r.reference;
    gPlayerFile.measurementUnits.value = r.units;
    Pit().FormatMenu();
    EXPECT_STREQ(Text(r.item), r.text) << r.item << " " << r.index << " " << r.units;
  }
}

TEST_F(PitMenuTextTest, PenaltyDamageAndCompoundTexts) {
  ScoringRecord& sc = gDynMan.slots[0].scoring;
  // Straight after the reset these three items have one choice each, which is shown as "N/A".
  Pit().FormatMenu();
  EXPECT_STREQ(Text(0), "N/A");
  EXPECT_STREQ(Text(3), "N/A");
  EXPECT_STREQ(Text(4), "N/A");

  Pit().SetPenaltyPending(true);
  sc.penaltyCount = 1;
  // The text shows one lap fewer than lapsToServe: 3 reads as 2 laps and 2 as "1 Lap", in the
  // singular. The number stops at 99, so 500 does not widen the text.
  sc.penalties[0] = {1, 3, 0};
  Pit().FormatMenu();
  EXPECT_STREQ(Text(0), "Ja (2 Laps Left)");
  Item(0).index = 0;
  sc.penalties[0].lapsToServe = 2;
  Pit().FormatMenu();
  EXPECT_STREQ(Text(0), "No (1 Lap Left)");
  sc.penalties[0].lapsToServe = 500;
  Pit().FormatMenu();
  EXPECT_STREQ(Text(0), "No (99 Laps Left)");
  // For this type the text is the penalty's name alone, with neither the yes or no choice nor the
  // laps left.
  sc.penalties[0].type = 3;
  Pit().FormatMenu();
  EXPECT_STREQ(Text(0), "Longest Line");

  Pit().SetDamageRepairable(true);
  Pit().FormatMenu();
  EXPECT_STREQ(Text(3), "Repair");
  Item(3).index = 0;
  Pit().FormatMenu();
  EXPECT_STREQ(Text(3), "Do Not Repair");

  TireBrand brand;
  brand.compounds.resize(2);
  brand.compounds[0].name = OwnedString("Dry");
  brand.compounds[1].name = OwnedString("Wet");
  Pit().tyreBrand = &brand;
  // Raised by hand because the reset left one choice, and the item would otherwise read "N/A"
  // despite the brand.
  Item(4).count = 2;
  Item(4).index = 1;
  Pit().FormatMenu();
  EXPECT_STREQ(Text(4), "Wet");
  Pit().tyreBrand = nullptr;
}

// PitMod.dat: the local player's menu kept between sessions.
class PitModTest : public PitMenuTest {
 protected:
  // The base SetUp runs car 0's first session before the folder and profile are in place, so the
  // next ResetForSession in a test is a later session, the kind that saves and loads. Writing the
  // profile also creates Save/Bob, where the menu file goes.
  void SetUp() override {
    PitMenuTest::SetUp();
    dir.Enter();
    ASSERT_TRUE(swtest::WriteFile(dir.Join("Save/Bob/Bob.PLR"), "x\n"));
    // The game's path uses backslashes and is relative to the folder just entered; it names the
    // same place as the slash path in FilePath.
    std::strcpy(gPlayerFile.path, "Save\\Bob\\Bob.PLR");
    // From here on every condition for saving holds; NeverWrittenWithoutALocalPlayerOrTheSetting
    // breaks them one at a time.
    gPlayerFile.storePitModifications.value = 1;
    gPlayerFile.noPlayer = 0;
    gDynMan.playerIndex = 0;
  }
  std::string FilePath() { return dir.Join("Save/Bob/BobPitMod.dat"); }
  bool Exists() {
    std::string s;
    return swtest::ReadFile(FilePath(), s);
  }

  swtest::ScopedTempDir dir;
};

// Only the last dot of the file name starts an extension. A dot in a folder name, as in "Bob.x",
// is left alone, and "a.b.PLR" loses just ".PLR".
TEST_F(PitModTest, NameBesideTheProfile) {
  struct Row {
    const char* in;
    const char* out;
  } rows[] = {{"Save\\Bob\\Bob.PLR", "Save\\Bob\\BobPitMod.dat"},
              {"Save\\Bob.x\\Bob", "Save\\Bob.x\\BobPitMod.dat"},
              {"Bob", "BobPitMod.dat"},
              {"a.b.PLR", "a.bPitMod.dat"}};
  for (const Row& r : rows) {
    char out[64];
    ASSERT_TRUE(PitState::PitModPath(r.in, out, sizeof out));
    EXPECT_STREQ(out, r.out);
  }
  // The full result is 22 characters plus the terminator. When it does not fit, the call fails
  // with an empty string, so a cut-off path can't be mistaken for a real one.
  char small[12];
  EXPECT_FALSE(PitState::PitModPath("Save\\Bob\\Bob.PLR", small, sizeof small));
  EXPECT_STREQ(small, "");
}

TEST_F(PitModTest, WrittenBytesAreTwelveLines) {
  ASSERT_TRUE(gDynMan.slots[0].IsLocalPlayer());
  Pit().ResetForSession(&setup);  // second session: the first session's menu is written
  std::string bytes;
  ASSERT_TRUE(swtest::ReadFile(FilePath(), bytes));
  // One line per item in menu order, holding the choice index and not the value: tyre pressure is
  // 80, not 180. The colon belongs to the item name, which is why the separator looks like ":=".
  EXPECT_EQ(bytes,
            "Serve Penalty:=0\nFuel:=5\nTires:=3\nDamage:=0\nTire Compound:=0\nLeft Front Tire:=80\n"
            "Right Front Tire:=80\nLeft Rear Tire:=80\nRight Rear Tire:=80\nWedge:=8\nTrack Bar:=10\nGrille Tape:=2\n");
}

TEST_F(PitModTest, FirstSessionNeitherWritesNorReads) {
  EXPECT_FALSE(Exists());  // SetUp ran the car's first session
  ASSERT_TRUE(swtest::WriteFile(FilePath(), "Fuel:=1\n"));
  PitState& p = Pit(0);
  // Reset takes the car back to having had no session, so the next session counts as its first.
  // The saved fuel choice 1 is then not loaded, and the menu's default 5 does not overwrite the
  // file.
  p.Reset();  // a car that never had a session
  p.ResetForSession(&setup);
  EXPECT_EQ(Item(1).index, 5);
  std::string bytes;
  ASSERT_TRUE(swtest::ReadFile(FilePath(), bytes));
  EXPECT_EQ(bytes, "Fuel:=1\n");
}

// The order is write, reset, read. Were the write to come after the reset, the file would hold the
// defaults 5, 3 and 8 in place of the choices 2, 1 and 12.
TEST_F(PitModTest, LaterSessionWritesResetsAndReadsBack) {
  Item(1).index = 2;
  Item(2).index = 1;
  Item(9).index = 12;
  Pit().ResetForSession(&setup);
  EXPECT_EQ(Item(1).index, 2);
  EXPECT_EQ(Item(2).index, 1);
  EXPECT_EQ(Item(9).index, 12);
  EXPECT_EQ(Menu().items[9].reference, 8);  // the reference is the setup's
}

TEST_F(PitModTest, ReadingClampsIgnoresAndReadsGzip) {
  // Names match in any case, unknown names are skipped and numbers are clamped to the item's
  // choices: 99 becomes 5, -4 becomes 0, and the number too large for an int becomes 16. "zz" is
  // no number and leaves 80 as it was. Damage ends at 0 because that item has a single choice.
  const std::string text =
      "fuel:=99\nTIRES:=-4\nSomething=3\nSERVE PENALTY:=1\nWedge:=99999999999999999999\n"
      "Left Front Tire:=zz\nDamage:=1\n";
  ASSERT_TRUE(swtest::WriteFile(FilePath(), text));
  ASSERT_TRUE(Pit().ReadPitMod("Save\\Bob\\BobPitMod.dat"));
  EXPECT_EQ(Item(1).index, 5);
  EXPECT_EQ(Item(2).index, 0);
  EXPECT_EQ(Item(0).index, 0);  // no penalty pending: 1 choice
  EXPECT_EQ(Item(9).index, 16);
  EXPECT_EQ(Item(5).index, 80);
  EXPECT_EQ(Item(3).index, 0);

  // Moves the index away from the 4 in the compressed file, so the check below passes only if that
  // file was really read.
  Item(1).index = 0;
  ASSERT_EQ(swtest::RunCommand("printf 'Fuel:=4\\n' | gzip -c > '" + FilePath() + "'"), 0);
  ASSERT_TRUE(Pit().ReadPitMod("Save\\Bob\\BobPitMod.dat"));
  EXPECT_EQ(Item(1).index, 4);

  ASSERT_EQ(std::remove(FilePath().c_str()), 0);
  // A missing file is reported as false and leaves the menu as it stood.
  EXPECT_FALSE(Pit().ReadPitMod("Save\\Bob\\BobPitMod.dat"));
  EXPECT_EQ(Item(1).index, 4);
}

TEST_F(PitModTest, NeverWrittenWithoutALocalPlayerOrTheSetting) {
  // Each row breaks exactly one condition: the setting, the profile's player, the dedicated flag,
  // and car 0 being the player's.
  struct Row {
    int store;
    int no_player;
    bool dedicated;
    int player_index;
  } rows[] = {{0, 0, false, 0}, {1, 1, false, 0}, {1, 0, true, 0}, {1, 0, false, 1}};
  for (const Row& r : rows) {
    gPlayerFile.storePitModifications.value = r.store;
    gPlayerFile.noPlayer = r.no_player;
    gNetComm.Impl().dedicatedFlag = r.dedicated;
    gDynMan.playerIndex = r.player_index;
    Pit().ResetForSession(&setup);
    EXPECT_FALSE(Exists()) << r.store << r.no_player << r.dedicated << r.player_index;
  }
  // The flag belongs to a global object, so it is put back for whatever runs next.
  gNetComm.Impl().dedicatedFlag = false;
}

// The new menu goes to a file ending in ".tmp" first, so a write that cannot start leaves the old
// one whole.
TEST_F(PitModTest, AFailedWriteKeepsTheOldFile) {
  ASSERT_TRUE(swtest::WriteFile(FilePath(), "Fuel:=1\n"));
  // A folder where the temporary file would go: the write cannot begin.
  ASSERT_TRUE(swtest::WriteFile(dir.Join("Save/Bob/BobPitMod.dat.tmp/x"), ""));
  // Differs from the 1 in the file, so any new bytes reaching it would show.
  Item(1).index = 3;
  EXPECT_FALSE(Pit().WritePitMod("Save\\Bob\\BobPitMod.dat"));
  std::string bytes;
  ASSERT_TRUE(swtest::ReadFile(FilePath(), bytes));
  EXPECT_EQ(bytes, "Fuel:=1\n");
}

}  // namespace
