// The front end's shared texts: the season event lookup over a career set up here,
// the career car number as the vehicle slots show it, and texts that outlive pages.
#include <gtest/gtest.h>

#include <climits>
#include <memory>
#include <string>

#include "career/career_data.h"
#include "career/career_participant.h"
#include "career/career_season.h"
#include "common/key_tree.h"
#include "frontend/shared_texts.h"
#include "race/dynman.h"
#include "race/vehicle_slot.h"
#include "shell/config.h"
#include "shell/plrfile.h"
#include "shell/vehicle_list.h"
#include "tests/support/reset_managers.h"
#include "tests/support/test_support.h"

namespace {

// Drives the season event lookup and the car number display through the program's global managers,
// which every test here shares, so they are reset both before and after each test. The helpers
// build the two inputs the lookup combines: entry costs and the player's bank on the career side,
// event names in the game database. The vehicle test instead goes from vehicle files to the
// scanned list to two slots, and then switches the settings type to see which number wins.
class SharedTextsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    swtest::ResetAllManagers();
    // The files are written under relative paths, so the temporary folder has to be entered before
    // a test writes anything.
    dir_.Enter();
    gConfig.SetSeasonDir("Season04\\");
    gConfig.SetVehiclesDir("Vehicles\\");
  }
  void TearDown() override { swtest::ResetAllManagers(); }

  // Four races, each with its entry cost; the player's bank; the calendar at `race`.
  static void Career(const std::string& costs, int32_t bank, int32_t race, bool data = true) {
    ASSERT_TRUE(swtest::WriteFile("Season04/Career.gdb",
                                  "SeasonRaces\n{\n  R=Alpha\n  R=Bravo\n  R=Charlie\n  R=Delta\n}\n"
                                  "SeasonRacesEntryCost\n{\n" + costs + "}\n"));
    CareerSeason& season = gPlayerFile.Career();
    // The table test calls this once per row; clearing first keeps an earlier row's participant
    // from staying in the season.
    season.Clear();
    season.LoadRules(false);
    season.SetState(2, race, -1);
    auto p = std::make_unique<CareerParticipant>();
    p->IsPlayer = true;
    // With data false the participant is still the player but its careerData stays null, a case
    // the lookup must survive.
    if (data) {
      p->careerData = std::make_unique<CareerData>();
      p->careerData->Bank = bank;
    }
    ASSERT_TRUE(season.AddParticipant(std::move(p)));
  }
  // The game database's events: every race but Delta names one.
  static void Events() {
    KeyTreeNode* races = gGameDatabase.AddNode("SeasonRaces", "", nullptr, nullptr);
    for (const char* race : {"Alpha", "Bravo", "Charlie"}) {
      KeyTreeNode* r = gGameDatabase.AddNode(race, "", nullptr, races);
      gGameDatabase.AddNode("EventName", (std::string(race) + " 500").c_str(), nullptr, r);
    }
    // Delta is a known race with no EventName child, so a shortfall there is reported without a
    // name to store.
    gGameDatabase.AddNode("Delta", "", nullptr, races);
  }

  swtest::ScopedTempDir dir_;
};

TEST_F(SharedTextsTest, TheSeasonEventIsTheFirstRaceThePlayerCouldNotEnter) {
  const std::string k40 = "  C=40\n  C=40\n  C=40\n  C=40\n";
  // Costs come off bank minus amount race by race, and the first negative balance decides. With
  // bank 100 and amount 0 the balances are 60, 20, -20, so Charlie is named; with amount 70, 30 -
  // 40 is already negative at Alpha. Exactly 0 still counts as paid. With bank 120 the third race
  // leaves 0 and the result is false, although Delta would bring -40: the lookup covers three
  // races from the current one.
  const struct {
    const char* what;
    std::string costs;
    int32_t bank, amount, race;
    bool events, expect;
    const char* stored;  // "" leaves the text as it was ("before")
  } kRows[] = {
      {"the third race is short", k40, 100, 0, 0, true, true, "Charlie 500"},
      {"the first race is short", k40, 100, 70, 0, true, true, "Alpha 500"},
      {"from the current race on", k40, 100, 30, 1, true, true, "Charlie 500"},
      {"all three paid", k40, 120, 0, 0, true, false, ""},
      {"free races", "  C=0\n  C=0\n  C=0\n  C=0\n", 0, 0, 0, true, false, ""},
      {"the race without an event", k40, 100, 0, 1, true, true, ""},
      {"past the calendar's end", k40 + "  C=40\n  C=40\n", 50, 0, 3, true, true, ""},
      {"no SeasonRaces in the database", k40, 100, 0, 0, false, true, ""},
      // bank - amount wraps in 32 bits to a large negative number.
      {"the balance kept in 64 bits", k40, INT_MAX, INT_MIN + 1, 0, true, false, ""},
      {"a negative balance from the start", k40, INT_MIN, 1, 0, true, true, "Alpha 500"},
  };
  for (const auto& r : kRows) {
    SCOPED_TRACE(r.what);
    // Removes the events of the previous row, otherwise the row without SeasonRaces would still
    // find them.
    gGameDatabase.ResetForTest();
    if (r.events) Events();
    Career(r.costs, r.bank, r.race);
    // A marker value, so that a lookup that stores nothing can be told from one that stores an
    // empty text.
    gSharedTexts.seasonEventName.Assign("before");
    EXPECT_EQ(LookupSeasonEventName(r.amount), r.expect);
    EXPECT_STREQ(gSharedTexts.seasonEventName.CStr(), *r.stored ? r.stored : "before");
  }
}

TEST_F(SharedTextsTest, NoCareerNoEvent) {
  Events();
  gSharedTexts.seasonEventName.Assign("before");
  gPlayerFile.Career().Clear();
  EXPECT_FALSE(LookupSeasonEventName(1000));  // no participant at all
  Career("  C=40\n", 0, 0, false);
  // The amount of 1000 would put an empty bank far below zero, so false here shows that missing
  // data is not treated as a balance of 0.
  EXPECT_FALSE(LookupSeasonEventName(1000));  // a player without career data
  EXPECT_STREQ(gSharedTexts.seasonEventName.CStr(), "before");
}

TEST_F(SharedTextsTest, ThePlayersCareerCarShowsTheCareerNumber) {
  ASSERT_TRUE(swtest::WriteFile("Season04/Vehicles/A/alpha.veh", "Number=\"12\"\nDriver=\"Ann\"\n"));
  ASSERT_TRUE(swtest::WriteFile("Season04/Vehicles/B/beta.veh", "Number=\"7\"\nDriver=\"Bob\"\n"));
  // The scan must follow the writing of both files and come before the slots select their vehicles
  // by file name without extension.
  ASSERT_EQ(gVehicleList.Scan(), 2);
  EXPECT_STREQ(GetCareerCarNumber(), "");
  VehicleSlot::SetCareerNumberQuery(GetCareerCarNumber);
  VehicleSlot& mine = gDynMan.slots[0];
  VehicleSlot& other = gDynMan.slots[1];
  mine.SetSlotId(0);
  other.SetSlotId(1);
  ASSERT_TRUE(mine.SelectVehicleFile("alpha"));
  ASSERT_TRUE(other.SelectVehicleFile("beta"));
  gDynMan.SetPlayerVehicle(0);
  // The local player checks below rely on the player's slot being chosen and the active list
  // built.
  gDynMan.BuildActiveList();
  ASSERT_TRUE(mine.IsLocalPlayer());
  ASSERT_FALSE(other.IsLocalPlayer());
  // Differs from the 12 in the car's own file, so the number shown reveals its source.
  SetCareerCarNumber("42");

  const struct {
    int32_t type;
    const char *mine, *other;
  } kRows[] = {{PlayerFile::kCareer, "42", "7"}, {PlayerFile::kGrandPrix, "12", "7"}};
  // The career number replaces the file's only for the player's slot and only under the career
  // type; the other slot shows 7 in both rows.
  for (const auto& r : kRows) {
    SCOPED_TRACE(r.type);
    gPlayerFile.settingsType.value = r.type;
    char number[16] = {};
    mine.GetCarNumber(number, sizeof number);
    EXPECT_STREQ(number, r.mine);
    other.GetCarNumber(number, sizeof number);
    EXPECT_STREQ(number, r.other);
  }
  // Without the front end's query (a server) the vehicle's number stands.
  VehicleSlot::SetCareerNumberQuery(nullptr);
  // The loop ended on the grand prix type, under which 12 appears anyway; only the career type
  // shows that the missing query is what brings the file's number back.
  gPlayerFile.settingsType.value = PlayerFile::kCareer;
  char number[16] = {};
  mine.GetCarNumber(number, sizeof number);
  EXPECT_STREQ(number, "12");
}

}  // namespace
