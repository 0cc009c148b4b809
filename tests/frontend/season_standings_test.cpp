// The championship standings boxes over a season started by the championship
// record: a player and four opponents in three teams, points recorded race by
// race from the vehicle slots' results.
#include "frontend/screens/season_standings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "career/championship.h"
#include "career/championship_season.h"
#include "common/key_tree.h"
#include "frontend/screens/gizmo_types.h"
#include "race/dynman.h"
#include "shell/config.h"
#include "shell/game.h"
#include "shell/plrfile.h"
#include "shell/vehicle_list.h"
#include "tests/career/field_fixture.h"
#include "tests/frontend/gizmo_fixture.h"

namespace {

constexpr int32_t kOpponents = 4, kField = kOpponents + 1;
constexpr int32_t kPlaceScores[] = {10, 7, 4, 1, 0};  // places 1..5
// Places by race, slots 0..3 the opponents, slot 4 the player; the winner leads laps.
constexpr int32_t kPlaces[3][kField] = {{1, 2, 3, 4, 5}, {5, 3, 1, 2, 4}, {2, 5, 4, 1, 3}};
constexpr int32_t kLeaderBonus = 10;  // led a lap, and led the most

struct Car {
  const char* driver;
  const char* team;
};
// Team names share no letters run, since team points match by containment.
constexpr Car kCars[] = {{"Ada Quill", "Ardent"}, {"Bo Marsh", "Ardent"}, {"Cy Dorn", "Bexley"},
                         {"Di Vale", "Bexley"},   {"Ed Prow", "Corvan"}};

class SeasonStandings : public GizmoTest {
 protected:
  void SetUp() override {
    GizmoTest::SetUp();
    gPlayerFile.ResetForTest();
    gPlayerFile.RegisterSettings();
    Random::SetTimeSources(fieldtest::FakeTicks, fieldtest::FakeCycles);
    Random::Seed();
    gConfig.SetSeasonDir("Season04\\");
    gConfig.SetVehiclesDir("Vehicles\\");
    int32_t n = 1;
    for (const Car& c : kCars) {
      const std::string leaf = "C" + std::to_string(n);
      Write("Season04/Vehicles/" + leaf + "/" + leaf + ".veh",
            "Number=\"" + std::to_string(n) + "\"\nDriver=\"" + c.driver + "\"\nTeam=\"" + c.team +
                "\"\nClasses=\"VARNOK ClosedWheel 2003 TVFavorite\"\n");
      ++n;
    }
    ASSERT_EQ(gVehicleList.Scan(), 5);
    KeyTreeNode* order = gGameDatabase.AddNode("RaceOrder", "", nullptr, nullptr);
    for (const char* e : {"A", "B", "C"}) gGameDatabase.AddNode(e, "", nullptr, order);
    KeyTreeNode* scores = gGameDatabase.AddNode("SeasonScoringInfo", "", nullptr, nullptr);
    for (int32_t p : kPlaceScores) gGameDatabase.AddNode(std::to_string(p).c_str(), "", nullptr, scores);
    // The player drives Corvan's car.
    gPlayerFile.vehicleFile.Set(gVehicleList.At(4)->file.CStr());
    gPlayerFile.opponents[PlayerFile::kChampionship].value = kOpponents;
    StartSeason();
  }
  void StartSeason() {
    gChampionship.ResetForTest();
    gDynMan.ResetAllSlots();
    gChampionship.StartNewSeason();
    season_ = gChampionship.CurrentSeason();
    ASSERT_NE(season_, nullptr);
    ASSERT_EQ(season_->CountOpponents(), kOpponents);
    season_->PlayerEntry()->Name = "Pat Doyle";
    gDynMan.activeCount = kField;
    for (int32_t i = 0; i < kField; ++i) gDynMan.activeList[i] = &gDynMan.slots[i];
    gPlayerFile.raceSession.value = kSessionRace;
  }
  // Each entry's result of race r from its slot.
  void Race(int32_t r) {
    for (int32_t slot = 0; slot < kField; ++slot) {
      ScoringRecord& s = gDynMan.slots[slot].scoring;
      s.position = kPlaces[r][slot];
      s.finishStatus = 1;
      s.lapsLed = s.position == 1 ? 10 : 0;
    }
    season_->PlayerEntry()->RecordResult(r);
    for (int32_t i = 0; i < kOpponents; ++i) season_->OpponentEntry(i)->RecordResult(r);
  }
  SeasonEntry& EntryOfSlot(int32_t slot) {
    return slot == kOpponents ? *season_->PlayerEntry() : *season_->OpponentEntry(slot);
  }
  // Points after races 0..last, from the tables above.
  static int32_t Points(int32_t slot, int32_t last) {
    int32_t sum = 0;
    for (int32_t r = 0; r <= last; ++r) {
      const int32_t place = kPlaces[r][slot];
      sum += kPlaceScores[place - 1] + (place == 1 ? kLeaderBonus : 0);
    }
    return sum;
  }
  std::string TeamOf(const std::string& driver) const {
    for (const Car& c : kCars)
      if (driver == c.driver) return c.team;
    return slotTeamPlayer_;
  }
  // The rows the box must show after races 0..last: the header, then by points.
  std::vector<std::string> Expected(int32_t mode, int32_t last) {
    struct Row {
      int32_t points;
      std::string text;
    };
    std::vector<Row> rows;
    std::map<std::string, int32_t> teams;
    for (int32_t slot = 0; slot < kField; ++slot) {
      const SeasonEntry& e = EntryOfSlot(slot);
      const std::string team = TeamOf(e.Name);
      teams[team] += Points(slot, last);
      if (mode == 1) rows.push_back({Points(slot, last), e.Name + "\t" + team + "\t" + std::to_string(Points(slot, last))});
    }
    if (mode == 0)
      for (const auto& [team, points] : teams) rows.push_back({points, team + "\t" + std::to_string(points)});
    std::stable_sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) { return a.points > b.points; });
    std::vector<std::string> out = {mode == 1 ? "DRIVER\tTEAM\tPOINTS" : "TEAM\tPOINTS"};
    for (const Row& r : rows) out.push_back(r.text);
    return out;
  }
  static std::vector<std::string> Shown(const SeasonStandingsList& box) {
    std::vector<std::string> out;
    for (int32_t i = 0; i < box.RowCount(); ++i) out.emplace_back(box.GetRowText(i));
    return out;
  }

  ChampionshipSeason* season_ = nullptr;
  std::string slotTeamPlayer_ = "Corvan";
};

TEST_F(SeasonStandings, DriversAndTeamsByPointsRefilledAfterEachRace) {
  // Distinct totals after each race, so the order is one.
  for (int32_t last = 0; last < 3; ++last) {
    std::vector<int32_t> totals;
    for (int32_t slot = 0; slot < kField; ++slot) totals.push_back(Points(slot, last));
    std::sort(totals.begin(), totals.end());
    ASSERT_EQ(std::adjacent_find(totals.begin(), totals.end()), totals.end()) << "race " << last;
  }
  for (const int32_t type : {16, 17, 18, 19}) {
    SCOPED_TRACE(type);
    // Each case on its own season, so the fills see races 0..1 then 0..2.
    StartSeason();
    auto* box = dynamic_cast<SeasonStandingsList*>(CreateGizmoOfType(type));
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->standingsMode, SeasonStandingsList::kDrivers);
    box->Init();
    EXPECT_EQ(box->selectable, 0);
    const int32_t mode = type % 2 == 1 ? SeasonStandingsList::kDrivers : SeasonStandingsList::kTeams;
    Race(0);
    Race(1);
    box->FillSeasonStandings(mode);
    EXPECT_EQ(box->standingsMode, mode);
    EXPECT_EQ(Shown(*box), Expected(mode, 1));
    EXPECT_STREQ(box->GetRowFont(0), SeasonStandingsList::kHeaderFont);
    // The player's row in red wherever it sorts (drivers), and only that one.
    for (int32_t i = 1; i < box->RowCount(); ++i) {
      const bool player = mode == SeasonStandingsList::kDrivers
                              ? std::string(box->GetRowText(i)).rfind("Pat Doyle\t", 0) == 0
                              : std::string(box->GetRowText(i)).rfind("Corvan\t", 0) == 0;
      EXPECT_STREQ(box->GetRowFont(i), player ? SeasonStandingsList::kPlayerFont : "") << box->GetRowText(i);
    }
    // A third race and a second fill: the new points, one header.
    Race(2);
    box->FillSeasonStandings(mode);
    EXPECT_EQ(Shown(*box), Expected(mode, 2));
    EXPECT_EQ(box->valueStrings, (std::vector<std::string>{"TEAM", "DRIVER", "POINTS"}));
    delete box;
  }
}

TEST_F(SeasonStandings, WithoutASeasonOnlyTheModeAndLabels) {
  gChampionship.ResetForTest();
  SeasonStandingsList box;
  box.AddRow("old\t1", nullptr, nullptr, nullptr, false);
  box.FillSeasonStandings(SeasonStandingsList::kTeams);
  EXPECT_EQ(box.standingsMode, SeasonStandingsList::kTeams);
  EXPECT_EQ(box.RowCount(), 0);
  EXPECT_EQ(box.valueStrings, (std::vector<std::string>{"TEAM", "DRIVER", "POINTS"}));
  // A mode of neither kind: one empty row under an empty header.
  StartSeason();
  box.FillSeasonStandings(5);
  EXPECT_EQ(Shown(box), (std::vector<std::string>{"", ""}));
  // The ceremony's call leaves any other gizmo alone.
  TestGizmo other("OTHER", nullptr);
  FillSeasonStandings(&other, true);
  FillSeasonStandings(nullptr, false);
}

}  // namespace
