// The championship tables: lifetime statistics, best laps by venue, the season
// schedule, the current setup, the season statistics with their order and icons,
// and the season summary, each built from a small championship and database.
#include "frontend/screens/season_tables.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "career/championship.h"
#include "career/championship_season.h"
#include "common/key_tree.h"
#include "common/text_dictionary.h"
#include "frontend/screens/gizmo_types.h"
#include "race/dynman.h"
#include "race/vehicle_slot.h"
#include "shell/game.h"
#include "shell/plrfile.h"
#include "shell/scene_list.h"
#include "shell/vehicle_list.h"
#include "tests/frontend/table_fixture.h"

namespace {

struct Race {
  const char* scene;
  const char* venue;  // null: no such key
  const char* event;
  const char* date;
};

class SeasonTablesTest : public TableTest {
 protected:
  // "SeasonRaces" entries and a "RaceOrder" of the same races in that order.
  static void Races(const std::vector<Race>& races) {
    KeyTreeNode* order = gGameDatabase.AddNode("RaceOrder", "", nullptr, nullptr);
    KeyTreeNode* all = gGameDatabase.AddNode("SeasonRaces", "", nullptr, nullptr);
    for (const Race& r : races) {
      gGameDatabase.AddNode(r.scene, "", nullptr, order);
      KeyTreeNode* race = gGameDatabase.AddNode(r.scene, "", nullptr, all);
      if (r.venue) gGameDatabase.AddNode("VenueName", r.venue, nullptr, race);
      if (r.event) gGameDatabase.AddNode("EventName", r.event, nullptr, race);
      if (r.date) gGameDatabase.AddNode("Date", r.date, nullptr, race);
    }
  }
  static void Stat(const char* scene, float best) {
    auto t = std::make_unique<TrackStat>();
    t->TrackName = scene;
    t->TrackFile = std::string("Season04\\Tracks\\") + scene + ".scn";
    t->BestLapTime = best;
    gChampionship.trackStats.push_back(std::move(t));
  }
  // A running season over the events, the player plus `opponents` active entries.
  static ChampionshipSeason& Season(const std::vector<std::string>& events, int32_t opponents) {
    auto s = std::make_unique<ChampionshipSeason>();
    s->events = events;
    s->SeasonStatus = ChampionshipSeason::kRunning;
    s->player.Name = "Arlo Vantry";
    s->player.Active = true;
    for (int32_t i = 0; i < opponents; ++i) s->opponents[i].Active = true;
    gChampionship.seasons.push_back(std::move(s));
    return *gChampionship.CurrentSeason();
  }
};

TEST_F(SeasonTablesTest, CareerStatsRowsAreRebuiltOnEveryPageEntry) {
  gTextDictionary.Add("WINS:", "VICTOIRES:");
  gChampionship.TotalLaps = 1234;
  gChampionship.AvgRaceDistance = 87.25f;
  gChampionship.TotalRaces = 17;
  gChampionship.AvgStartPosition = 12.04f;
  gChampionship.AvgFinishPosition = std::numeric_limits<float>::quiet_NaN();
  gChampionship.TotalPoles = 2;
  gChampionship.TotalWins = 3;
  gChampionship.TotalPointsScored = 2045;
  auto box = Make<CareerStatsSelectBox>("APP_SelectBox_CareerStats");
  ASSERT_TRUE(box);
  EXPECT_EQ(box->bestLaps, 0);
  box->firstVisibleRow = 4;
  box->thumbPosition = 9;
  box->SetSelectable(1);
  box->AddRow("left over", nullptr, nullptr, nullptr, false);
  box->OnPageEnter();
  const std::vector<std::string> want = {
      "NAME:\t \tArlo Vantry",      "EXPERIENCE (LAPS):\t \t1234", "AVERAGE RACE LENGTH (%):\t \t87.2",
      "STARTS:\t \t17",             "AVERAGE START:\t \t12.0",    "AVERAGE FINISH:\t \t0.0",
      "POLES:\t \t2",               "VICTOIRES:\t \t3",           "POINTS:\t \t2045"};
  EXPECT_EQ(Rows(*box), want);
  EXPECT_EQ(box->firstVisibleRow, 0);
  EXPECT_EQ(box->thumbPosition, 0);
  EXPECT_EQ(box->selectable, 0);

  gChampionship.TotalWins = 4;
  box->OnPageEnter();
  EXPECT_EQ(Rows(*box)[7], "VICTOIRES:\t \t4");
  EXPECT_EQ(box->RowCount(), 9);
}

TEST_F(SeasonTablesTest, BestLapsGroupVenuesWithoutCase) {
  struct LapStat {
    const char* scene;
    float best;
  };
  struct Case {
    const char* what;
    std::vector<Race> races;
    std::vector<LapStat> stats;
    std::vector<std::string> rows;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const Case cases[] = {
      {"one venue under two events, one without a lap",
       {{"MarrowA", "Marrow Speedway", "Spring 200", nullptr},
        {"MarrowB", "Marrow Speedway", "Fall 300", nullptr},
        {"Dun", "Dunmore", "Dunmore 400", nullptr}},
       {{"MarrowA", 31.2f}, {"Dun", 0.0f}, {"MarrowB", 30.9f}},
       {"Dunmore\t \t--:--.--\t \tMarrow Speedway\t \t0:30.900"}},
      // The spellings differ only in case: one group, its cell named by the first
      // event in event order, and other venues ordered by their bytes; "ashford
      // oval" would sort after "Zeta" by its bytes, yet stays in its group.
      {"case-only spellings and byte order",
       {{"As1", "Ashford Oval", "Ash 250", nullptr},
        {"As2", "ashford oval", "Ash Twilight", nullptr},
        {"M1", "MARROW SPEEDWAY", "Summer 250", nullptr},
        {"M2", "Marrow speedway", "Autumn 150", nullptr},
        {"Al", "alpha Park", "Alpha 100", nullptr},
        {"Ze", "Zeta", "Zeta 50", nullptr},
        {"M3", "Marrow Speedway", "Winter 90", nullptr}},
       {{"M1", 61.5f}, {"As2", 20.5f}, {"M2", nan}, {"Al", 75.25f}, {"Ze", -3.0f}, {"M3", 62.0f}, {"As1", 19.99f}},
       {"Ashford Oval\t \t0:19.990\t \tMarrow speedway\t \t1:01.500", "Zeta\t \t--:--.--\t \talpha Park\t \t1:15.250"}},
      // A lap long enough to need minutes above 99 still formats; a missing
      // venue groups under the race's own name.
      {"long lap, missing venue",
       {{"Ring", nullptr, "Endurance", nullptr}, {"Ova", "Oval", "Oval 10", nullptr}},
       {{"Ring", 6000.5f}, {"Ova", 1e9f}},
       {"Oval\t \t--:--.--\t \tRing\t \t100:00.500"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    swtest::ResetAllManagers();
    Races(c.races);
    for (const LapStat& s : c.stats) Stat(s.scene, s.best);
    auto box = Make<CareerStatsSelectBox>("APP_SelectBox_CareerBestLaps");
    ASSERT_TRUE(box);
    EXPECT_EQ(box->bestLaps, 1);
    box->Init();
    EXPECT_EQ(Rows(*box), c.rows);
  }
}

TEST_F(SeasonTablesTest, ScheduleSelectsTheCurrentRaceWithoutScrolling) {
  Races({{"Alder", "Alder Park", "Alder 200", "Feb 15"},
         {"Birch", "Birch Raceway", "Birch 400", "Mar 2"},
         {"Cedar", "Cedar Oval", "Cedar\t500", "Mar 9"}});
  ChampionshipSeason& s = Season({"Cedar", "Birch", "Alder"}, 0);
  s.CurrentRace = 1;  // "Birch" in the race order: the second event of the season
  auto box = Make<SeasonScheduleSelectBox>("APP_SelectBox_SeasonSchedule");
  ASSERT_TRUE(box);
  box->firstVisibleRow = 0;
  box->OnPageEnter();
  const std::vector<std::string> want = {"Mar 9\tCedar 500\tCedar Oval", "Mar 2\tBirch 400\tBirch Raceway",
                                         "Feb 15\tAlder 200\tAlder Park"};
  EXPECT_EQ(Rows(*box), want);
  EXPECT_EQ(box->GetSelectedIndex(), 1);
  EXPECT_EQ(box->firstVisibleRow, 0);
  EXPECT_EQ(box->selectable, 0);

  s.CurrentRace = 7;  // outside the order: nothing selected
  box->OnPageEnter();
  EXPECT_EQ(box->GetSelectedIndex(), -1);
  gChampionship.seasons.clear();
  box->OnPageEnter();
  EXPECT_EQ(box->RowCount(), 0);
}

TEST_F(SeasonTablesTest, CurrentSetupShowsTheHeadingFolderAndName) {
  auto box = Make<GarageCurrentSetupSelectBox>("APP_SelectBox_GarageCurrentSetup");
  ASSERT_TRUE(box);
  box->Init();
  box->SetSelectable(1);
  box->OnPageEnter();
  // No setup loaded: no folder, and the name the setup list shows for none.
  const std::vector<std::string> want = {"CURRENT SETUP", "", " - "};
  EXPECT_EQ(Rows(*box), want);
  EXPECT_EQ(box->selectable, 0);
}

TEST_F(SeasonTablesTest, SortNameIsSurnameFirst) {
  const struct {
    const char* name;
    const char* sort;
  } cases[] = {{"Arlo Vantry", "VantryArlo "}, {"Cher", "Cher"}, {"Jo Ann Ray", "Ann RayJo "}, {" Lead", "Lead "}};
  for (const auto& c : cases) EXPECT_EQ(SeasonSortName(c.name), c.sort) << c.name;
}

TEST_F(SeasonTablesTest, SeasonStatsCountFinishedRacesAndBreakTiesInOrder) {
  Cars({{"A/Alpha", 7, "Arlo Vantry", "C"}, {"B/Bravo", 21, "Bea Cole", "C"}, {"D/Delta", 3, "Dee Lane", "C"}});
  ChampionshipSeason& s = Season({}, 4);
  struct Entry {
    SeasonEntry* e;
    const char* name;
    const char* veh;  // vehicle-list file; "" for a car not listed
    int32_t position, points, poles, led, laps;
    std::vector<std::pair<int32_t, int32_t>> results;  // (place, finished)
  };
  const char* alpha = gVehicleList.At(1)->file.CStr();  // sorted by number: Delta 3, Alpha 7, Bravo 21
  const char* bravo = gVehicleList.At(2)->file.CStr();
  const char* delta = gVehicleList.At(0)->file.CStr();
  const Entry entries[] = {
      // The player: a retirement in first place counts for nothing.
      {&s.player, "Arlo Vantry", alpha, 1, 40, 1, 12, 300, {{1, 1}, {1, 0}, {6, 1}, {11, 1}}},
      // Tied on position and points with the player, fewer wins.
      {&s.opponents[0], "Bea Cole", bravo, 1, 40, 3, 30, 290, {{4, 1}, {2, 1}, {10, 1}, {12, 1}}},
      // Tied on every count: the surname decides ("AcreZed " before "ZornAbe ").
      {&s.opponents[1], "Abe Zorn", delta, 3, 20, 0, 0, 100, {{5, 1}}},
      {&s.opponents[2], "Zed Acre", "", 3, 20, 0, 0, 100, {{5, 1}}},
      // Position decides before points.
      {&s.opponents[3], "Cy Moor", "", 2, 10, 0, 0, 10, {{3, 0}}},
  };
  for (const Entry& x : entries) {
    x.e->Name = x.name;
    x.e->VehFile = x.veh;
    x.e->PointsPosition = x.position - 1;
    x.e->SeasonPoints = x.points;
    x.e->PolesTaken = x.poles;
    x.e->LapsLead = x.led;
    x.e->LapsCompleted = x.laps;
    for (size_t r = 0; r < x.results.size(); ++r) {
      x.e->FinishPosition[r] = x.results[r].first;
      x.e->FinishResult[r] = x.results[r].second;
    }
  }
  // Active cars: slot 0 drives for "bea cole" (any case), slot 1 for the player.
  gDynMan.activeCount = 2;
  gDynMan.activeList[0] = &gDynMan.slots[0];
  gDynMan.activeList[1] = &gDynMan.slots[1];
  std::strcpy(gDynMan.slots[0].name, "bea cole");
  std::strcpy(gDynMan.slots[1].name, "Arlo Vantry");

  auto box = Make<SeasonStatsSelectBox>("APP_SelectBox_SeasonStats");
  ASSERT_TRUE(box);
  box->OnPageEnter();
  // position, number, name, points, behind, wins, poles, top 5, top 10, laps led, laps completed
  const std::vector<std::string> want = {
      "\t1\t7\tArlo Vantry\t40\t0\t1\t1\t1\t2\t12\t300",  // the retired win counts nowhere
      "\t1\t21\tBea Cole\t40\t0\t0\t3\t2\t3\t30\t290",
      "\t2\t\tCy Moor\t10\t30\t0\t0\t0\t0\t0\t10",
      "\t3\t\tZed Acre\t20\t20\t0\t0\t1\t1\t0\t100",
      "\t3\t3\tAbe Zorn\t20\t20\t0\t0\t1\t1\t0\t100",
  };
  EXPECT_EQ(Rows(*box), want);
  const int32_t icons[] = {1, 0, -1, -1, -1};
  for (int32_t r = 0; r < 5; ++r) EXPECT_EQ(box->RowIcon(r), icons[r]) << r;
  EXPECT_EQ(box->selectable, 0);
}

TEST_F(SeasonTablesTest, SeasonStatsTiesFallThroughEveryCount) {
  // Zoe is better in one count, Abe in every later one and in the name: the
  // earlier count decides, from points down to laps led.
  const char* counts[] = {"points", "wins", "poles", "top 5", "top 10", "laps led"};
  for (int32_t k = 0; k < 6; ++k) {
    SCOPED_TRACE(counts[k]);
    SeasonStatsLine a, b;
    a.name = "Abe Able";
    b.name = "Zoe Zed";
    a.position = b.position = 2;
    int32_t* fields[2][6] = {{&a.points, &a.wins, &a.poles, &a.top5, &a.top10, &a.lapsLed},
                             {&b.points, &b.wins, &b.poles, &b.top5, &b.top10, &b.lapsLed}};
    *fields[1][k] = 1;
    for (int32_t later = k + 1; later < 6; ++later) *fields[0][later] = 5;
    a.sortName = SeasonSortName(a.name);
    b.sortName = SeasonSortName(b.name);
    std::vector<SeasonStatsLine> lines = {a, b};
    SortSeasonStatsLines(lines);
    EXPECT_EQ(lines[0].name, "Zoe Zed");
  }
}

TEST_F(SeasonTablesTest, SummaryFollowsTheRunningSeason) {
  Races({{"Alder", "Alder Park", "ALDER 200", nullptr}, {"Birch", "Birch Raceway", "BIRCH 400", nullptr}});
  gTextDictionary.Add("BIRCH 400", "Birch Four Hundred");
  for (const char* scene : {"Alder", "Birch"}) {
    const std::string dir = std::string("Season04/Tracks/") + scene;
    ASSERT_TRUE(swtest::WriteFile(Join(dir + "/" + scene + ".scn"), ""));
    gSceneList.AddSceneFile((std::string("Season04\\Tracks\\") + scene + "\\" + scene + ".scn").c_str());
  }
  auto box = Make<ChampPlayerSeasonSummarySelectBox>("APP_Selbox_ChampPlayerSeasonSummary");
  ASSERT_TRUE(box);
  box->Init();
  ASSERT_EQ(box->ValueStringCount(), 4);

  const std::vector<std::string> none = {"SELECTED PLAYER:\t-", "DRIVERS POSITION/POINTS:\t-", "NEXT RACE:\t-"};
  box->Update();
  EXPECT_EQ(Rows(*box), none);  // no season

  ChampionshipSeason& s = Season({"Alder", "Birch"}, 0);
  s.CurrentRace = 1;
  s.player.PointsPosition = 2;
  s.player.SeasonPoints = 42;
  box->Update();
  const std::vector<std::string> running = {"SELECTED PLAYER:\tArlo Vantry", "DRIVERS POSITION/POINTS:\t3/42",
                                            "NEXT RACE:\tBirch Four Hundred"};
  EXPECT_EQ(Rows(*box), running);
  // The race's track became the current scene.
  EXPECT_STREQ(gSceneList.currentName, "Birch");

  s.SeasonStatus = ChampionshipSeason::kOver;
  box->Update();
  EXPECT_EQ(Rows(*box), none);
}

}  // namespace
