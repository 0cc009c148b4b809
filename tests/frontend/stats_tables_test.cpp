// The team and track statistics tables: their rows from the vehicle list and the
// game database, and when they refresh.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "career/career_season.h"
#include "common/key_tree.h"
#include "common/text_dictionary.h"
#include "frontend/screens/gizmo_types.h"
#include "frontend/screens/stats_tables.h"
#include "shell/config.h"
#include "shell/plrfile.h"
#include "shell/scene_list.h"
#include "shell/vehicle_list.h"
#include "tests/support/reset_managers.h"
#include "tests/support/test_support.h"

namespace {

std::vector<std::string> Rows(const GenericSelectBox& box) {
  std::vector<std::string> rows;
  for (int32_t i = 0; i < box.RowCount(); ++i) rows.emplace_back(box.GetRowText(i));
  return rows;
}

// Creates a gizmo through the type table, as a screen would, and hands it over as T. A gizmo of
// another class is deleted here, and the caller gets null. The check is an EXPECT because a gtest
// ASSERT cannot be used in a function that returns a value.
template <class T>
std::unique_ptr<T> Make(const char* type) {
  BaseGizmo* g = CreateGizmoOfType(FindGizmoType(type));
  auto* t = dynamic_cast<T*>(g);
  if (!t) delete g;
  EXPECT_NE(t, nullptr) << type;
  return std::unique_ptr<T>(t);
}

// Fixture for both tables. They read global managers (player file, vehicle list, game database,
// dictionary), so these are reset before and after each test, and the files are written under a
// temporary directory.
class StatsTables : public ::testing::Test {
 protected:
  void SetUp() override {
    swtest::ResetAllManagers();
    // Entered before any file is written, because the season and vehicle paths are relative.
    dir_.Enter();
    gConfig.SetSeasonDir("Season04\\");
    gConfig.SetVehiclesDir("Vehicles\\");
  }
  void TearDown() override { swtest::ResetAllManagers(); }

  // Two cars: Ann Wood's Blue team and Bo Hart's Red team, Bo's the current one.
  void Vehicles() {
    ASSERT_TRUE(swtest::WriteFile("Season04/Vehicles/A/alpha.veh",
                                  "Driver=\"Ann Wood\"\nFullTeamName=\"Blue Racing\"\nTeamFounded=\"1971\"\n"
                                  "TeamHeadquarters=\"Lakeside\"\nTeamStarts=\"400\"\nTeamPoles=\"12\"\n"
                                  "TeamWins=\"9\"\nTeamWorldChampionships=\"1\"\n"));
    ASSERT_TRUE(swtest::WriteFile("Season04/Vehicles/B/bravo.veh",
                                  "Driver=\"Bo Hart\"\nFullTeamName=\"Red Works\"\nTeamFounded=\"1990\"\n"
                                  "TeamHeadquarters=\"Hill Town\"\nTeamStarts=\"50\"\nTeamPoles=\"0\"\n"
                                  "TeamWins=\"2\"\nTeamWorldChampionships=\"0\"\n"));
    ASSERT_EQ(gVehicleList.Scan(), 2);
    // Find also makes the vehicle it finds the current one, which the check below confirms.
    // Searching by driver keeps the test independent of the order in which Scan lists the files.
    for (int32_t i = 0; i < gVehicleList.Count(); ++i)
      if (std::string(gVehicleList.At(i)->driver) == "Bo Hart") gVehicleList.Find(gVehicleList.At(i)->file.CStr());
    ASSERT_STREQ(gVehicleList.GetCurrent()->driver, "Bo Hart");
  }
  // Ann Wood's record: her nationality under the dictionary's word, and three figures.
  static void AnnsRecord() {
    // The record is stored under the translated word, so the nationality row appears only if the
    // table looks its key up through the dictionary. The caption of the row stays NATIONALITY.
    gTextDictionary.Add("Nationality", "Nationalitaet");
    KeyTreeNode* ann = gGameDatabase.AddNode("Ann Wood", "", nullptr, nullptr);
    gGameDatabase.AddNode("Nationalitaet", "Canadian", nullptr, ann);
    gGameDatabase.AddNode("DateOfBirth", "3 March 1975", nullptr, ann);
    gGameDatabase.AddNode("Starts", "210", nullptr, ann);
    gGameDatabase.AddNode("Wins", "14", nullptr, ann);
  }
  // Sets the two profile values the team table follows: whose team to show, and whether to show it
  // at all.
  static void Driver(const char* name, bool stats) {
    gPlayerFile.driverName.Set(name);
    gPlayerFile.displayDriverStats.value = stats ? 1 : 0;
  }

  swtest::ScopedTempDir dir_;
};

// The seven team rows of Ann Wood's car, then a row with empty caption and empty value that
// divides them from the driver's rows.
const std::vector<std::string> kBlueRows = {"TEAM:\tBlue Racing", "FOUNDED:\t1971", "HEADQUARTERS:\tLakeside",
                                            "STARTS:\t400", "POLE POSITIONS:\t12", "WINS:\t9",
                                            "CONSTRUCTOR CHAMPIONSHIPS:\t1", "\t"};

TEST_F(StatsTables, TeamStatsRowsForEachDriver) {
  Vehicles();
  AnnsRecord();
  // The driver row shows the name as the profile gives it.
  auto AnnAs = [](const std::string& name) {
    // Five driver rows follow the eight team rows, 13 in all. Keys her record lacks, such as pole
    // positions, give no row.
    std::vector<std::string> rows = kBlueRows;
    for (const std::string& r : {"DRIVER:\t" + name, std::string("NATIONALITY:\tCanadian"),
                                 std::string("DATE OF BIRTH:\t3 March 1975"), std::string("STARTS:\t210"),
                                 std::string("WINS:\t14")})
      rows.push_back(r);
    return rows;
  };
  const std::vector<std::string> ann = AnnAs("Ann Wood");
  const std::vector<std::string> red = {"TEAM:\tRed Works", "FOUNDED:\t1990", "HEADQUARTERS:\tHill Town",
                                        "STARTS:\t50", "POLE POSITIONS:\t0", "WINS:\t2",
                                        "CONSTRUCTOR CHAMPIONSHIPS:\t0", "\t"};
  // Without a vehicle the captions remain and only their values are empty.
  const std::vector<std::string> none = {"TEAM:\t", "FOUNDED:\t", "HEADQUARTERS:\t", "STARTS:\t", "POLE POSITIONS:\t",
                                         "WINS:\t", "CONSTRUCTOR CHAMPIONSHIPS:\t", "\t"};
  // Each name takes a different path: a vehicle with a record, the same pair in other case, the
  // name that stands for the current vehicle, a vehicle without a record, and neither of the two.
  const struct {
    const char* driver;
    std::vector<std::string> rows;
  } kCases[] = {
      {"Ann Wood", ann},
      {"ann wood", AnnAs("ann wood")},  // the vehicle and the record by name without case
      {"tolv", red},       // the current vehicle
      {"Bo Hart", red},    // no record: the team rows and the empty row only
      {"Nobody", none},    // no vehicle of that driver
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.driver);
    Driver(c.driver, true);
    auto box = Make<TeamStats>("APP_TextValue_TeamStats");
    box->Init();
    EXPECT_EQ(Rows(*box), c.rows);
  }
}

// Walks one box through a series of profile changes. The steps build on each other: the edit to
// the wins must come while Bo Hart's rows are shown, and shows up only once the name has changed
// away and back.
TEST_F(StatsTables, TeamStatsFollowTheSwitchAndTheDriverName) {
  Vehicles();
  AnnsRecord();
  Driver("Bo Hart", false);
  auto box = Make<TeamStats>("APP_TextValue_TeamStats");
  box->Init();
  EXPECT_EQ(box->RowCount(), 0);  // off: nothing built
  box->Update();
  EXPECT_FALSE(box->visible);
  Driver("Bo Hart", true);
  box->Update();
  EXPECT_TRUE(box->visible);
  // Seven team rows and the empty one; Bo Hart has no record to add more.
  EXPECT_EQ(box->RowCount(), 8);
  // Nothing changed: the rows stay as built, even when the vehicle list changes.
  std::strcpy(gVehicleList.GetCurrent()->teamWins, "3");
  box->Update();
  // The vehicle already says 3, but the driver name is the same, so Update kept the old rows.
  EXPECT_EQ(Rows(*box)[5], "WINS:\t2");
  Driver("Ann Wood", true);
  box->Update();
  // Eight team rows and five from Ann Wood's record.
  EXPECT_EQ(Rows(*box).size(), 13u);
  Driver("Bo Hart", true);
  box->Update();
  // The change of name rebuilt the rows, which now read the edited vehicle.
  EXPECT_EQ(Rows(*box)[5], "WINS:\t3");
  Driver("Bo Hart", false);
  box->Update();
  EXPECT_FALSE(box->visible);
}

// Adds two scenes and their database records to the fixture, for the track table.
class TrackStatsTest : public StatsTables {
 protected:
  // Two scenes; the oval's record has all keys but the banking.
  void Scenes() {
    gSceneList.AddSceneFile("Season04\\Tracks\\Oval\\Oval.scn");  // listed without its race file
    gSceneList.AddSceneFile("Season04\\Tracks\\Road\\Road.scn");
    ASSERT_EQ(gSceneList.Count(), 2);
    // Listing a scene may have made the database's SeasonRaces already.
    KeyTreeNode* races = gGameDatabase.Find("SeasonRaces");
    // Reuses an existing node, so that the records below are not put under a second SeasonRaces.
    if (!races) races = gGameDatabase.AddNode("SeasonRaces", "", nullptr, nullptr);
    KeyTreeNode* oval = gGameDatabase.AddNode("Oval", "", nullptr, races);
    gGameDatabase.AddNode("Track Type", "Oval", nullptr, oval);
    gGameDatabase.AddNode("Length", "1.5 miles", nullptr, oval);
    gGameDatabase.AddNode("Capacity", "90,000", nullptr, oval);
    gGameDatabase.AddNode("Track Record", "28.9 s", nullptr, oval);
    gGameDatabase.AddNode("RaceLaps", "80", nullptr, oval);
    KeyTreeNode* road = gGameDatabase.AddNode("Road", "", nullptr, races);
    // The road's record holds the one key the oval lacks, so the two tracks together cover every
    // row, and each shows that a missing key gives no row.
    gGameDatabase.AddNode("Banking", "2 degrees", nullptr, road);
  }
};

TEST_F(TrackStatsTest, RowsOfTheCurrentTrackThenItsLaps) {
  Scenes();
  Driver("Ann Wood", false);
  // Quick Race's laps: the profile's race's 80 at half length.
  gPlayerFile.settingsType.value = PlayerFile::kQuick;
  // The laps come from the race named here and not from the selected scene. That is why the Road,
  // whose record has no RaceLaps, also shows 80 x 0.5 = 40.
  gPlayerFile.sceneDescription.Set("Oval");
  gPlayerFile.raceLength[PlayerFile::kQuick].value = 0.5f;
  const struct {
    int32_t scene;
    std::vector<std::string> rows;
  } kCases[] = {
      {0, {"TYPE:\tOval", "LENGTH:\t1.5 miles", "CAPACITY:\t90,000", "TRACK RECORD:\t28.9 s", "NO. OF LAPS:\t40"}},
      {1, {"BANKING:\t2 degrees", "NO. OF LAPS:\t40"}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.scene);
    ASSERT_TRUE(gSceneList.SelectIndex(c.scene));
    auto box = Make<TrackStats>("APP_TextValue_TrackStats");
    box->Init();
    EXPECT_EQ(Rows(*box), c.rows);
  }
  // Empties the database while the scene stays selected; even the laps row is then left out.
  gGameDatabase.ResetForTest();
  auto box = Make<TrackStats>("APP_TextValue_TrackStats");
  box->Init();
  EXPECT_EQ(box->RowCount(), 0);  // no SeasonRaces record: no rows at all
}

// Shows that Update does nothing without a driver name, and otherwise copies the mode's conditions
// into the current ones before it rebuilds the rows.
TEST_F(TrackStatsTest, EveryFrameWithADriverNameReappliesTheSettingsType) {
  Scenes();
  ASSERT_TRUE(gSceneList.SelectIndex(0));
  gPlayerFile.settingsType.value = PlayerFile::kQuick;
  gPlayerFile.sceneDescription.Set("Oval");
  gPlayerFile.raceLength[PlayerFile::kQuick].value = 0.5f;
  Driver("", false);
  auto box = Make<TrackStats>("APP_TextValue_TrackStats");
  box->Init();
  // Init builds the rows even with an empty driver name; only Update depends on it.
  ASSERT_EQ(box->RowCount(), 5);
  EXPECT_EQ(Rows(*box).back(), "NO. OF LAPS:\t40");
  gPlayerFile.raceLength[PlayerFile::kQuick].value = 0.25f;
  // A marker that neither race length would give (80 x 0.5 = 40, 80 x 0.25 = 20), so an unwanted
  // refresh would overwrite it visibly.
  gPlayerFile.raceLaps[PlayerFile::kCurrent].value = 7;
  box->Update();  // no driver name: no refresh
  EXPECT_EQ(Rows(*box).back(), "NO. OF LAPS:\t40");
  EXPECT_EQ(gPlayerFile.raceLaps[PlayerFile::kCurrent].value, 7);
  Driver("Ann Wood", false);
  box->Update();
  EXPECT_EQ(Rows(*box).back(), "NO. OF LAPS:\t20");
  EXPECT_EQ(gPlayerFile.raceLaps[PlayerFile::kCurrent].value, 20);  // the mode's conditions copied in
  box->ClearRows();
  // Entering the page builds the rows again after they were cleared.
  box->OnPageEnter();
  EXPECT_EQ(box->RowCount(), 5);
}

TEST_F(TrackStatsTest, CareerTrackStatsTakeTheCareersCurrentRace) {
  Scenes();
  ASSERT_TRUE(gSceneList.SelectIndex(0));
  // The calendar spells the tracks in other case than the scene list, so the match must ignore
  // case. Mystery has no scene at all.
  ASSERT_TRUE(swtest::WriteFile("Season04/Career.gdb", "SeasonRaces\n{\n  R=OVAL\n  R=road\n  R=Mystery\n}\n"));
  CareerSeason& season = gPlayerFile.Career();
  season.LoadRules(false);
  // The career table shows these current laps as they stand, 12 for both tracks.
  gPlayerFile.raceLaps[PlayerFile::kCurrent].value = 12;
  const struct {
    int32_t race;
    std::vector<std::string> rows;
  } kCases[] = {
      {1, {"BANKING:\t2 degrees", "NO. OF LAPS:\t12"}},
      {0, {"TYPE:\tOval", "LENGTH:\t1.5 miles", "CAPACITY:\t90,000", "TRACK RECORD:\t28.9 s", "NO. OF LAPS:\t12"}},
      {2, {}},  // no scene of that name
      {3, {}},  // past the calendar
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.race);
    // The second argument is the index into the calendar above: 0 is the oval, 1 the road, 2
    // Mystery, and 3 lies past its end.
    season.SetState(2, c.race, -1);
    auto box = Make<TrackStats>("APP_TextValue_CareerTrackStats");
    box->Init();
    EXPECT_EQ(Rows(*box), c.rows);
  }
}

}  // namespace
