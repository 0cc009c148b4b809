// Filling the slots: the player's car and the opponents by game mode, the pace car
// and extra cars, starting places, the car-number order, paint schemes and the
// season lookups they read.
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "career/race_field.h"
#include "net/NetComm.h"
#include "net/net_comm_impl.h"
#include "presentation/Replay.h"
#include "shell/game.h"
#include "tests/career/field_fixture.h"

namespace {

using fieldtest::CarSpec;
using fieldtest::FieldTest;

// Drives the field-building functions with small made-up seasons and reads back what they leave in
// the shared globals. Profile settings go in through gPlayerFile and cars through gVehicleList,
// while the results land in gDynMan's slots. Table-driven tests call SetUp and TearDown by hand
// for every row, inside the pair the framework runs, so that a row starts with fresh files, log
// and slots. Fields that a function must leave alone are filled beforehand with values it would
// not produce, such as 77 or 9.0. The lookup tests at the end need a current scene, because the
// qualifying order is read through it.
constexpr const char* kPlayerFile = "Season04\\Vehicles\\P\\Mine\\Mine.veh";

// The player's car, six class cars Q1..Q6 (numbers 1..6, list indices 0..5) and
// two with paint schemes (one with none).
const std::vector<CarSpec> kField = {
    {"O/C1", 1, "Q1", "Stock TVFavorite", {"Plain", "Blue Night"}},
    {"O/C2", 2, "Q2", "Stock TVFavorite"},
    {"O/C3", 3, "Q3", "Stock TVFavorite"},
    {"O/C4", 4, "Q4", "Stock TVFavorite"},
    {"O/C5", 5, "Q5", "Stock TVFavorite"},
    {"O/C6", 6, "Q6", "Stock TVFavorite"},
    {"P/Mine", 50, "Arlo Vantry", "Stock", {"Mine"}},
};
// The scan sorts by car number, so number 50 comes after 1 to 6 and lands at index 6.
constexpr int32_t kMine = 6;

// The name and the .veh path are set even when the player is absent. The no-player row of
// BuildRaceFieldByGameMode depends on that: slot 0 still takes this car, but under computer
// control.
void Player(bool present) {
  gPlayerFile.noPlayer = present ? 0 : 1;
  gPlayerFile.driverName.Set("Arlo Vantry");
  gPlayerFile.vehicleFile.Set(kPlayerFile);
}

TEST_F(FieldTest, BuildRaceFieldByGameMode) {
  const struct {
    const char* name;
    // active is the count before the call; the count wanted afterwards is the length of slots,
    // unless random_size is set. The two differ when the field shrinks: practice with opponents
    // goes from 6 to 1, and the unknown class from 4 to 1.
    int type, practice_opponents, start_setting, active;
    bool player;
    const char* filter;
    // -1: any distinct class car; otherwise the list index wanted in slot i.
    std::vector<int32_t> slots;
    // The final count is then only known to be 3 to 5, so slots lists just the player and the rest
    // are checked as free picks.
    bool random_size;
  } kCases[] = {
      {"practice without opponents: 3 to 5 cars", 1, 0, 1, 1, true, "", {kMine}, true},
      {"practice with opponents: the player alone", 1, 2, 1, 6, true, "", {kMine}, false},
      {"quick race as qualified: the player's place left out", 2, 0, 44, 5, true, "", {kMine, 0, 1, 2, 3}, false},
      {"grand prix: picks from slot 1", 3, 0, 1, 4, true, "Stock", {kMine, -1, -1, -1}, false},
      {"no player: picks from slot 0, which takes the profile's car", 3, 0, 1, 3, false, "Stock",
       {kMine, -1, -1}, false},
      {"too few cars for the filter: slot 0 alone", 3, 0, 1, 4, true, "NoSuchClass", {kMine}, false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    SetUp();
    Cars(kField);
    // The player is third in this list. The as-qualified row wants five cars, so slots 1 to 4 take
    // Q1, Q2, Q3 and Q4 (indices 0 to 3); without passing over third place, the player's car would
    // appear twice.
    Oval("Qualifying\n{\nQ1\nQ2\nArlo Vantry\nQ3\nQ4\nQ5\n}\n");
    Player(c.player);
    gPlayerFile.settingsType.value = c.type;
    gPlayerFile.opponents[PlayerFile::kPractice].value = c.practice_opponents;
    gPlayerFile.quickRaceStartingPos.value = c.start_setting;
    gDynMan.ResetAllSlots();
    gDynMan.activeCount = c.active;
    BuildRaceField(c.filter);

    const int32_t n = gDynMan.activeCount;
    if (c.random_size) {
      EXPECT_GE(n, 3);
      EXPECT_LE(n, 5);
    } else {
      EXPECT_EQ(n, static_cast<int32_t>(c.slots.size()));
    }
    std::set<int32_t> picked;
    for (int32_t i = 0; i < n; ++i) {
      SCOPED_TRACE(i);
      const VehicleSlot& s = gDynMan.slots[i];
      EXPECT_EQ(s.slotId, i);
      // Mode 0 is expected for slot 0 when a player takes part, and mode 1 for the other filled
      // slots. With noPlayer set, slot 0 has mode 1 as well, although it holds the profile's car.
      EXPECT_EQ(s.dynamics.controlMode, i == 0 && c.player ? 0 : 1);
      // Slots past the end of the list, as in the random-size row, are treated like -1 entries.
      const int32_t want = i < static_cast<int32_t>(c.slots.size()) ? c.slots[i] : -1;
      if (want >= 0) {
        EXPECT_EQ(s.vehicleIndex, want);
      } else {
        EXPECT_GE(s.vehicleIndex, 0);
        EXPECT_LT(s.vehicleIndex, kMine);  // never the excluded player's car
        // insert reports false for an index already in the set, so a car picked twice fails here.
        EXPECT_TRUE(picked.insert(s.vehicleIndex).second);
      }
    }
    // Slots behind the final count must be empty, which matters most where the count was reduced
    // during the call.
    for (int32_t i = n; i < DynMan::kMaxActive; ++i) EXPECT_EQ(gDynMan.slots[i].dynamics.controlMode, -1) << i;
    EXPECT_EQ(gDynMan.activeList[0], &gDynMan.slots[0]);
    // The comparison works both ways: the message must appear for the unknown class and must be
    // absent in the other rows.
    EXPECT_EQ(Log().find("opponents match") != std::string::npos, std::string(c.filter) == "NoSuchClass");
    TearDown();
  }
}

// Setting 44 puts Q1 in slot 1 and Q2 in slot 2 without any random pick, so each expected scheme
// belongs to a known car. Only the scheme mode changes between rows.
TEST_F(FieldTest, BuildRaceFieldPaintsTheComputerCarsByTheSchemeMode) {
  const struct {
    const char* name;
    int mode;
    // Holds the schemes allowed for Q1: random mode may give either one, the other modes exactly
    // one. Value 7 is not a listed mode and behaves like the default, scheme 0.
    std::set<int32_t> c1;  // the car with two schemes; the other has none
  } kCases[] = {{"race specific", 1, {1}}, {"random", 2, {0, 1}}, {"default", 0, {0}}, {"other value", 7, {0}}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    SetUp();
    Cars(kField);
    // The text after the equals sign is looked for inside the paint descriptions, ignoring case:
    // "night" is found in "Blue Night", which is scheme 1 of Q1. Q2 has the same entry but no
    // schemes, so it must end at 0.
    Oval("Qualifying\n{\nQ1\nQ2\n}\nPaintSchemes\n{\nQ1 = night\nQ2 = night\n}\n");
    Player(true);
    gPlayerFile.settingsType.value = PlayerFile::kQuick;
    gPlayerFile.quickRaceStartingPos.value = 44;
    // The player's car has a single scheme, yet slot 0 is expected to hold 3 in every mode: the
    // profile's index is stored as given and the computer cars' mode has no effect on it.
    gPlayerFile.paintSchemeIndex.value = 3;
    gPlayerFile.aiPaintSchemeSelection.value = c.mode;
    gDynMan.ResetAllSlots();
    // Starts at 9 so that the 0 expected later proves the slot was written.
    gDynMan.slots[2].paintScheme = 9;
    gDynMan.activeCount = 3;
    BuildRaceField("");
    // These two stop the test if they fail, because the scheme checks below mean nothing for a
    // different car.
    ASSERT_EQ(gDynMan.slots[1].vehicleIndex, 0);
    ASSERT_EQ(gDynMan.slots[2].vehicleIndex, 1);
    EXPECT_TRUE(c.c1.count(gDynMan.slots[1].paintScheme)) << gDynMan.slots[1].paintScheme;
    // A car without paint schemes used to be a division by zero in random mode.
    EXPECT_EQ(gDynMan.slots[2].paintScheme, 0);
    EXPECT_EQ(gDynMan.slots[0].paintScheme, 3);
    TearDown();
  }
}

// "As qualified" (44) read back from a profile line lines the field up as
// qualified; a range that stopped at 43 turned it into 43rd place.
TEST_F(FieldTest, AsQualifiedReadFromTheProfile) {
  Cars(kField);
  Oval("Qualifying\n{\nQ1\nQ2\nArlo Vantry\nQ3\nQ4\nQ5\n}\n");
  Player(true);
  gPlayerFile.settingsType.value = PlayerFile::kQuick;
  // The text goes through Parse because the range limit applies there; assigning value directly
  // would pass over what is being tested.
  ASSERT_TRUE(gPlayerFile.quickRaceStartingPos.Parse("44"));
  ASSERT_EQ(gPlayerFile.quickRaceStartingPos.value, 44);
  gDynMan.ResetAllSlots();
  gDynMan.activeCount = 5;
  BuildRaceField("");
  // The player is third in the list and already in slot 0, so the others follow as Q1, Q2, Q3, Q4.
  const int32_t want[] = {kMine, 0, 1, 2, 3};
  for (int32_t i = 0; i < 5; ++i) EXPECT_EQ(gDynMan.slots[i].vehicleIndex, want[i]) << i;
}

// Without other entries the racer is index 0 and the pace car, number 99, index 1. That makes the
// fallback to the first vehicle visible as index 0.
TEST_F(FieldTest, PaceCarAndExtraSlots) {
  const struct {
    const char* name;
    // Flags 3 and 2 differ only in the lowest bit: with it the pace car gets mode 1, without it
    // mode 2. Replay mode 2 overrides both and gives mode 3. A wanted mode of -1 means the slot
    // stays empty.
    int replay_mode, control_flags, extras, mode;
    bool pace_listed;
  } kCases[] = {
      {"local game: computer-driven", 0, 3, 1, 1, true},
      {"client: remote", 0, 2, 1, 2, true},
      {"replay playback", 2, 3, 1, 3, true},
      {"replay playback on a client", 2, 2, 1, 3, true},
      {"no pace car listed: the first vehicle", 0, 3, 1, 1, false},
      {"more extra cars than slots: only slot 48", 0, 3, 3, 1, true},
      {"no extra car", 0, 3, 0, -1, true},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    SetUp();
    std::vector<CarSpec> cars = {{"R/Racer", 7, "Ada Harrow", "Stock"}};
    // Capitals here, "Pace Car" in KeptFieldGetsOnlyThePaceCar: both spellings have to be found.
    if (c.pace_listed) cars.push_back({"R/Pace", 99, "PACE CAR", "NotAI"});
    Cars(cars);
    Oval("Qualifying\n{\nAda Harrow = 31.5\n}\n");
    gReplayManager.mode = c.replay_mode;
    gGame.controlFlags = c.control_flags;
    gDynMan.extraCount = c.extras;
    gDynMan.ResetAllSlots();
    // Slot 3 stands for a car placed earlier by someone else. The call must keep its mode and name
    // and must not fill the slots around it.
    gDynMan.slots[3].dynamics.SetControlMode(2, false);
    gDynMan.slots[3].SetDriverName("Remote");
    PlacePaceCarAndField();
    const VehicleSlot& pace = gDynMan.slots[DynMan::kExtraSlot];
    EXPECT_EQ(pace.dynamics.controlMode, c.mode);
    // With no extra car the slot is empty, so its id and vehicle are left unchecked.
    if (c.extras > 0) {
      EXPECT_EQ(pace.slotId, 48);
      EXPECT_EQ(pace.vehicleIndex, c.pace_listed ? 1 : 0);
    }
    EXPECT_EQ(gDynMan.slots[3].dynamics.controlMode, 2);
    EXPECT_STREQ(gDynMan.slots[3].name, "Remote");
    for (int i = 0; i < DynMan::kMaxActive; ++i) {
      if (i == 3) continue;
      EXPECT_EQ(gDynMan.slots[i].dynamics.controlMode, -1) << i;
    }
    // Asking for three extras still fills one slot, and the log has to say so; the other rows must
    // not log it.
    EXPECT_EQ(Log().find("Extra cars limited to 1 of 3") != std::string::npos, c.extras == 3);
    TearDown();
  }
}

// On a server the multiplayer layer keeps its field: an event load places only the pace car.
TEST_F(FieldTest, KeptFieldGetsOnlyThePaceCar) {
  Cars({{"R/Racer", 7, "Ada Harrow", "Stock TVFavorite"}, {"R/Pace", 99, "Pace Car", "NotAI"}});
  gPlayerFile.settingsType.value = PlayerFile::kMulti;
  gDynMan.Enter();
  // With this set, Init adds the pace car but leaves the racing slots alone: slot 0 keeps mode 2
  // and the active count stays 1.
  gDynMan.fieldPreset = true;
  gDynMan.slots[0].dynamics.SetControlMode(2, false);
  // Assigning the vehicle also gives the slot its driver name, which is why "Ada Harrow" can be
  // expected below without a SetDriverName call.
  gDynMan.slots[0].AssignVehicle(0);
  gDynMan.activeCount = 1;
  gDynMan.Init();
  EXPECT_EQ(gDynMan.slots[48].dynamics.controlMode, 1);
  EXPECT_EQ(gDynMan.slots[48].slotId, 48);
  EXPECT_STREQ(gDynMan.slots[48].name, "Pace Car");
  EXPECT_EQ(gDynMan.slots[0].dynamics.controlMode, 2);
  EXPECT_STREQ(gDynMan.slots[0].name, "Ada Harrow");
  EXPECT_EQ(gDynMan.activeCount, 1);
  for (int i = 1; i < DynMan::kMaxActive; ++i) EXPECT_EQ(gDynMan.slots[i].dynamics.controlMode, -1) << i;
}

TEST_F(FieldTest, StartingPlacesBySettingsType) {
  constexpr int kKeep = 77;  // a field the function leaves alone keeps this
  // Means no qualifying time. It differs from the 9.0 put in beforehand, so a cleared time can be
  // told from an untouched one.
  constexpr float kNone = -1.0f;
  const struct {
    const char* name;
    // setting is the wanted place, with 0 for a random one and 44 for as qualified. Setting 7
    // among 10 cars puts slot 0 seventh, slots 1 to 6 in places 1 to 6 and slots 7 to 9 in places
    // 8 to 10. Setting 30 among 4 cars is cut to place 4.
    int type, setting, n;
    bool player;
    std::vector<int> places;
    std::vector<float> times;
    std::vector<int> positions;
    // The defaults are a local practice session. In the race rows position must equal the starting
    // order, except with network mode 2, where it keeps 77.
    int session = kSessionPractice1, network = 0;
  } kCases[] = {
      {"as qualified; missing driver 48th", 2, 44, 4, true, {3, 1, 2, 48}, {31.0f, 30.5f, kNone, kNone}, {3, 1, 2, 48}},
      {"as qualified, player's place clamped to n", 3, 44, 2, true, {2, 1}, {31.0f, 30.5f}, {2, 1}},
      {"as qualified without a player", 1, 44, 2, false, {3, 1}, {31.0f, 30.5f}, {3, 1}},
      {"setting 7", 3, 7, 10, true, {7, 1, 2, 3, 4, 5, 6, 8, 9, 10}, std::vector<float>(10, kNone),
       std::vector<int>(10, kKeep)},
      {"setting beyond the field", 1, 30, 4, true, {4, 1, 2, 3}, std::vector<float>(4, kNone),
       std::vector<int>(4, kKeep)},
      {"no player: slot order", 5, 3, 4, false, {1, 2, 3, 4}, std::vector<float>(4, kNone), std::vector<int>(4, kKeep)},
      {"driving school", 6, 0, 3, true, {1, 2, 3}, std::vector<float>(3, kNone), {1, 2, 3}},
      {"current: nothing", 0, 5, 2, true, {kKeep, kKeep}, {9.0f, 9.0f}, {kKeep, kKeep}},
      {"replay: nothing", 7, 5, 2, true, {kKeep, kKeep}, {9.0f, 9.0f}, {kKeep, kKeep}},
      {"career: nothing", 8, 5, 2, true, {kKeep, kKeep}, {9.0f, 9.0f}, {kKeep, kKeep}},
      // A random place with no car used to be rand() mod 0.
      {"empty field", 2, 0, 0, true, {}, {}, {}},
      // A race loaded as the event's first session runs no order before its pace lap.
      {"quick race loaded as a race", 2, 3, 4, true, {3, 1, 2, 4}, std::vector<float>(4, kNone), {3, 1, 2, 4},
       kSessionRace},
      {"a race without a player", 2, 3, 3, false, {1, 2, 3}, std::vector<float>(3, kNone), {1, 2, 3}, kSessionRace},
      {"network race: the host orders it", 5, 2, 3, true, {2, 1, 3}, std::vector<float>(3, kNone),
       std::vector<int>(3, kKeep), kSessionRace, 2},
  };
  const char* names[] = {"Arlo Vantry", "Q1", "Q2", "Nobody"};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    SetUp();
    // The player is third, so with two cars on the grid his place is cut to 2; without a player
    // the same car keeps 3. Q2's 9.5 lies below the 10 seconds that SeasonLookups shows as
    // accepted, so it counts as no time while its second place stands.
    Oval("Qualifying\n{\nQ1 = 30.5\nQ2 = 9.5\nArlo Vantry = 31.0\n}\n");
    Player(c.player);
    gPlayerFile.settingsType.value = c.type;
    gPlayerFile.quickRaceStartingPos.value = c.setting;
    gGame.sessionType = c.session;
    gNetComm.Impl().networkMode = c.network;
    gDynMan.ResetAllSlots();
    // Fills the slots beyond the active count too, so that a write past the field shows up. The
    // names repeat every four slots, which puts "Nobody", who is not in the list, in slot 3.
    for (int i = 0; i < DynMan::kMaxActive; ++i) {
      VehicleSlot& s = gDynMan.slots[i];
      s.SetDriverName(names[i % 4]);
      s.scoring.startingOrder = s.scoring.position = kKeep;
      s.scoring.qualifyingTime = 9.0f;
    }
    gDynMan.activeCount = c.n;
    SetStartingPlaces();
    for (int i = 0; i < c.n; ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(gDynMan.slots[i].scoring.startingOrder, c.places[i]);
      EXPECT_FLOAT_EQ(gDynMan.slots[i].scoring.qualifyingTime, c.times[i]);
      EXPECT_EQ(gDynMan.slots[i].scoring.position, c.positions[i]);
    }
    // The first slot behind the field must be untouched; for the empty field that is slot 0.
    EXPECT_EQ(gDynMan.slots[c.n].scoring.startingOrder, kKeep);
    TearDown();
  }
}

TEST_F(FieldTest, RandomStartingPlaceTakesTheNextRandAndTheOthersFillAround) {
  Player(true);
  gPlayerFile.settingsType.value = PlayerFile::kQuick;
  gPlayerFile.quickRaceStartingPos.value = 0;
  gDynMan.ResetAllSlots();
  gDynMan.activeCount = 20;
  SwSrand(2024);
  // Works out the place in advance: the remainder is 0 to 19, so the place is 1 to 20.
  const int own = SwRand() % 20 + 1;
  // Seeding again rewinds the generator, so the function's first draw is the number just used. An
  // additional draw before it would break the match.
  SwSrand(2024);
  SetStartingPlaces();
  EXPECT_EQ(gDynMan.slots[0].scoring.startingOrder, own);
  std::vector<int> others;
  for (int i = 1; i < 20; ++i) others.push_back(gDynMan.slots[i].scoring.startingOrder);
  std::vector<int> expected;
  // The other cars take the free places in slot order. If the player drew 5, slots 1 to 4 get
  // places 1 to 4 and slot 5 gets 6.
  for (int p = 1; p <= 20; ++p)
    if (p != own) expected.push_back(p);
  EXPECT_EQ(others, expected);
}

TEST_F(FieldTest, RankFieldByCarNumber) {
  constexpr int kKeep = 77;
  const struct {
    const char* name;
    std::vector<int> numbers;      // by slot
    // Kept apart from the slot order to show what decides ties: slots 0 and 1 both carry number 3
    // and stand in reverse in the list, yet slot 0 ranks first.
    std::vector<int> active_order;  // slots in active-list order
    int active;
    std::vector<int> positions;  // by slot
  } kCases[] = {
      {"3, 3, 99: ties by slot id", {3, 3, 99}, {2, 1, 0}, 3, {1, 2, 3}},
      {"999 and above get none", {999, 5, 1000, 7}, {0, 1, 2, 3}, 4, {kKeep, 1, kKeep, 2}},
      {"cars beyond the active count get none", {4, 2, 1}, {1, 0, 2}, 2, {2, 1, kKeep}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    SetUp();
    std::vector<CarSpec> cars;
    for (size_t i = 0; i < c.numbers.size(); ++i)
      cars.push_back({std::string("K/N").append(std::to_string(i)), c.numbers[i], std::string("K").append(std::to_string(i)), "Stock"});
    Cars(cars);
    gDynMan.ResetAllSlots();
    for (size_t i = 0; i < c.numbers.size(); ++i) {
      VehicleSlot& s = gDynMan.slots[i];
      // The scan reorders the cars by number, so a slot's car has to be found by driver. With
      // numbers 4, 2, 1 the car for slot 0 is at index 2.
      s.AssignVehicle(IndexOfDriver(std::string("K").append(std::to_string(i))));
      s.scoring.position = kKeep;
    }
    for (size_t k = 0; k < c.active_order.size(); ++k) gDynMan.activeList[k] = &gDynMan.slots[c.active_order[k]];
    // In the last row the count leaves out slot 2. Its number 1 would be the lowest, but slot 1
    // ranks first and slot 2 keeps 77.
    gDynMan.activeCount = c.active;
    RankFieldByCarNumber();
    for (size_t i = 0; i < c.numbers.size(); ++i) EXPECT_EQ(gDynMan.slots[i].scoring.position, c.positions[i]) << i;
    TearDown();
  }
}

TEST_F(FieldTest, AssignPaintSchemesKeepsThePlayersChoiceOutsideCareer) {
  const struct {
    const char* name;
    int type, chosen;
    const char* player_entry;  // the player's line under "PaintSchemes", or none
    // Chosen so that the source of the value is visible: "gold" matches "Gold Star", scheme 1,
    // while the choice in that row is 2. In the career row 7 is the value already in the slot, so
    // neither the choice nor the season entry may replace it.
    int expected;
  } kCases[] = {
      {"championship, no season scheme: the chosen one", 4, 1, nullptr, 1},
      {"championship, nothing chosen", 4, 0, nullptr, 0},
      {"the season's scheme wins over the choice", 4, 2, "Arlo Vantry = gold", 1},
      {"career: the player's car keeps its scheme", 8, 1, "Arlo Vantry = gold", 7},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    SetUp();
    Cars({{"A/Mine", 1, "Arlo Vantry", "Stock", {"Plain", "Gold Star"}}, {"A/Opp", 2, "Q1", "Stock", {"Plain", "Silver"}}});
    Oval(std::string("PaintSchemes\n{\nQ1 = SILVER\n") + (c.player_entry ? c.player_entry : "") + "\n}\n");
    Player(true);
    gPlayerFile.settingsType.value = c.type;
    gPlayerFile.paintSchemeIndex.value = c.chosen;
    gDynMan.ResetAllSlots();
    gDynMan.slots[0].dynamics.SetControlMode(0, false);
    gDynMan.slots[0].AssignVehicle(0);
    gDynMan.slots[0].paintScheme = 7;
    gDynMan.slots[1].dynamics.SetControlMode(1, false);
    gDynMan.slots[1].AssignVehicle(1);
    gDynMan.activeCount = gDynMan.BuildActiveList();
    AssignPaintSchemes();
    EXPECT_EQ(gDynMan.slots[0].paintScheme, c.expected);
    // "SILVER" matches the second scheme whatever the row, so the opponent gets the season's
    // scheme in career mode as well.
    EXPECT_EQ(gDynMan.slots[1].paintScheme, 1);
    TearDown();
  }
}

TEST_F(FieldTest, SeasonLookups) {
  // Cars for N1, N2 and N48 at list indices 1..3; index 0 is a car nobody qualified.
  Cars({{"L/Zero", 1, "Zero", "Stock"},
        {"L/N1", 10, "N1", "Stock", {"Plain Red", "Blue Night", "Night Gold"}},
        {"L/N2", 20, "N2", "Stock"},
        {"L/N48", 30, "N48", "Stock"}});
  std::string body = "Qualifying\n{\n";
  // Values for N1 to N6: a plain time, the lowest one accepted, one just below it, text, no value
  // and infinity. The last four must read as -1.
  const char* values[] = {"35.25", "10", "9.99", "abc", "", "inf"};
  // Fifty names go past the 48 places the lookups use. N49 even has a time of 40, yet must come
  // back as place 48 with no time, just like an unknown driver.
  for (int i = 1; i <= 50; ++i) {
    body.append("N").append(std::to_string(i));
    if (i <= 6 && *values[i - 1]) body.append(" = ").append(values[i - 1]);
    body.append(i == 49 ? " = 40\n" : "\n");
  }
  // "NIGHT" fits both "Blue Night" and "Night Gold"; the first match wins, giving 1. N2 has an
  // entry but no schemes, giving 0.
  body += "}\nPaintSchemes\n{\nN1 = NIGHT\nN2 = gold\n}\n";
  Oval(body);

  const struct {
    const char* name;
    int place;
    float seconds;
  } kDrivers[] = {
      {"N1", 1, 35.25f},  {"n2", 2, 10.0f},   {"N3", 3, -1.0f},  {"N4", 4, -1.0f}, {"N5", 5, -1.0f},
      {"N6", 6, -1.0f},   {"N48", 48, -1.0f}, {"N49", 48, -1.0f}, {"Nobody", 48, -1.0f},
  };
  for (const auto& d : kDrivers) {
    SCOPED_TRACE(d.name);
    EXPECT_EQ(QualifyingPlace(d.name), d.place);
    EXPECT_FLOAT_EQ(QualifyingTime(d.name), d.seconds);
  }
  EXPECT_EQ(QualifyingPlace(nullptr), 48);
  EXPECT_FLOAT_EQ(QualifyingTime(nullptr), -1.0f);

  // Pairs of place and vehicle index. Places below 1 count as 1 and those above 48 as 48, which is
  // N48's car at index 3. N3 holds third place but has no car, so the answer falls back to index
  // 0.
  const int kPlaces[][2] = {{1, 1}, {0, 1}, {-5, 1}, {2, 2}, {3, 0}, {48, 3}, {49, 3}, {1000, 3}};
  for (const auto& p : kPlaces) EXPECT_EQ(QualifyingVehicle(p[0]), p[1]) << p[0];

  // Pairs of vehicle index and scheme; indices outside the list, -1 and 99, give 0.
  const int kSchemes[][2] = {{1, 1}, {2, 0}, {0, 0}, {3, 0}, {-1, 0}, {99, 0}};
  for (const auto& s : kSchemes) EXPECT_EQ(PaintSchemeIndex(s[0]), s[1]) << s[0];
  // The oval is still the selected scene, so this shows that the scheme lookup goes by the
  // profile's scene description.
  gPlayerFile.sceneDescription.Set("Elsewhere");
  EXPECT_EQ(PaintSchemeIndex(1), 0);

  gSceneList.ResetForTest();  // no current scene
  EXPECT_EQ(QualifyingPlace("N1"), 48);
  EXPECT_FLOAT_EQ(QualifyingTime("N1"), -1.0f);
  EXPECT_EQ(QualifyingVehicle(1), 0);
}

}  // namespace

namespace {

// The sample tree's oval lists its qualifying order, so the server's lookups read real data.
TEST_F(FieldTest, SampleTreeQualifyingList) {
  // The sample script writes the tree into the temporary folder; the paths are quoted so that
  // spaces in them do no harm. A failure ends the test, since the later steps load those files.
  ASSERT_EQ(swtest::RunCommand("bash '" + swtest::SourceDir() + "/tools/make-sample.sh' '" + swtest::BinaryDir() +
                               "' '" + dir->path() + "' >/dev/null"),
            0);
  ASSERT_TRUE(gGameDatabase.Load("Season04\\game.gdb", nullptr));
  ASSERT_NE(gSceneList.AddSceneFile("Season04\\Tracks\\Oval\\Oval.scn"), -1);
  ASSERT_TRUE(gSceneList.SelectByName("Oval"));
  ASSERT_EQ(gVehicleList.Scan(), 2);
  EXPECT_EQ(QualifyingPlace("Ada Harrow"), 1);
  EXPECT_FLOAT_EQ(QualifyingTime("Ada Harrow"), 35.412f);
  EXPECT_EQ(QualifyingVehicle(1), IndexOfDriver("Ada Harrow"));
  // The pace car is not in the qualifying list, so it gets the place of an unknown driver.
  EXPECT_EQ(QualifyingPlace("Pace Car"), 48);
}

}  // namespace
