// The career tables: the sponsor lists and the selected sponsor they leave
// behind, standings and statistics, schedule, awards, messages, research and
// cars, each over a small career season of the profile.
#include "frontend/screens/career_tables.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "career/career_data.h"
#include "career/career_participant.h"
#include "career/career_season.h"
#include "common/key_tree.h"
#include "common/owned_string.h"
#include "frontend/screens/gizmo_types.h"
#include "frontend/shared_texts.h"
#include "frontend/vehicle_display.h"
#include "shell/game.h"
#include "shell/plrfile.h"
#include "shell/vehicle_list.h"
#include "tests/frontend/table_fixture.h"

namespace {

// Checks the career tables by building a small season in the global player profile, opening a
// table on it and comparing its rows as tab-separated text. A test calls Career first, adds
// contracts, cars, awards or statistics to what it returns or to the season, and then makes the
// box. OnPageEnter does the first fill, so the data must be in place before it. Later Update calls
// show which changes refill the rows or the shared texts and which leave them alone. The profile,
// the shared texts, the vehicle list and the repaint request are globals, so the order of steps
// within a test matters.
class CareerTablesTest : public TableTest {
 protected:
  void SetUp() override {
    TableTest::SetUp();
    // The request is a global that outlives a test, and the potential sponsors test compares it
    // with exact values, so each test starts from 0.
    CarDisplayRequest = 0;
  }
  void TearDown() override {
    CarDisplayRequest = 0;
    TableTest::TearDown();
  }
  // The rules: four races with costs and purses, the sponsors' interest texts and
  // the cars' sale prices by band; the player first (with career data when asked).
  CareerData* Career(bool data = true, int32_t race = 0) {
    // EXPECT is used here because the ASSERT macros return without a value, which does not compile
    // in a function that returns a pointer.
    EXPECT_TRUE(swtest::WriteFile(Join("Season04/Career.gdb"),
                                  "SeasonRaces\n{\n  R=Alder\n  R=Birch\n  R=Cedar\n  R=Dogwood\n}\n"
                                  "SeasonRacesEntryCost\n{\n  C=1500\n  C=0\n  C=250\n  C=1000000\n}\n"
                                  "SeasonRacesPurse\n{\n  P=100000\n  P=25000\n  P=5\n  P=1234567\n}\n"
                                  "SponsorIntrestLevel\n{\n  Unhappy\n  Happy\n}\n"
                                  "CarSellPrice\n{\n  P=10000\n  P=20000\n  P=30000\n}\n"));
    CareerSeason& season = gPlayerFile.Career();
    season.Clear();
    season.LoadRules(false);
    // The second argument is the current race counted from zero: the schedule test passes 2 and
    // expects the third row, Cedar, to be selected.
    season.SetState(2, race, -1);
    auto p = std::make_unique<CareerParticipant>();
    p->IsPlayer = true;
    p->VehicleFile = "Season04\\Vehicles\\Mine.veh";
    CareerData* d = nullptr;
    if (data) {
      p->careerData = std::make_unique<CareerData>();
      // Taken before the participant is moved into the season. The season owns the data from then
      // on, so the pointer is good only while that participant exists; it stays null when no
      // career data was asked for.
      d = p->careerData.get();
    }
    EXPECT_TRUE(season.AddParticipant(std::move(p)));
    return d;
  }
  static SponsorContract* Sponsor(std::vector<std::unique_ptr<SponsorContract>>& list, const char* name, int32_t income,
                                  int32_t reputation, int32_t length, int32_t left) {
    auto c = std::make_unique<SponsorContract>();
    c->Name = name;
    c->Income = income;
    // Reputation, length and races left are narrowed to one byte, so arguments have to lie within
    // 0 to 255 to arrive unchanged.
    c->Reputation = static_cast<uint8_t>(reputation);
    c->ContractLength = static_cast<uint8_t>(length);
    c->TimeLeftInContract = static_cast<uint8_t>(left);
    list.push_back(std::move(c));
    // The contract lives on the heap behind its unique_ptr, so this pointer stays valid when the
    // vector grows, until the entry itself is removed.
    return list.back().get();
  }
};

TEST_F(CareerTablesTest, SponsorsSelectTheSponsorBehindTheRow) {
  CareerData* d = Career();
  // The interest text comes from comparing this value with the sponsor's: 20 against 10 gives
  // Happy, 20 against 90 gives Unhappy.
  d->Reputation = 20;
  Sponsor(d->contracts, "Acme\tCo", 12345, 10, 5, 3);
  Sponsor(d->contracts, "Bolt%s", 500, 90, 4, 1);
  // Stale values from an earlier choice, planted so that the checks after OnPageEnter prove that
  // it clears all four fields.
  gSharedTexts.sponsorName.Assign("old");
  gSharedTexts.sponsorDetail.Assign("old detail");
  gSharedTexts.sponsorValue = gSharedTexts.sponsorRaces = 9;
  auto box = Make<CareerSponsorsSelectBox>("APP_Selbox_CareerSponsors");
  ASSERT_TRUE(box);
  box->OnPageEnter();
  EXPECT_STREQ(gSharedTexts.sponsorName.CStr(), "");
  EXPECT_STREQ(gSharedTexts.sponsorDetail.CStr(), "");
  EXPECT_EQ(gSharedTexts.sponsorValue, 0);
  EXPECT_EQ(gSharedTexts.sponsorRaces, 0);
  // The tab in the name becomes a space because tabs separate the columns, and %s survives because
  // the name is not used as a format. The third column is the races left, 3 and 1, not the
  // contract lengths 5 and 4.
  const std::vector<std::string> want = {"Acme Co\t$12,345\t3\tHappy", "Bolt%s\t$500\t1\tUnhappy"};
  EXPECT_EQ(Rows(*box), want);
  EXPECT_EQ(box->selectable, 1);

  const struct {
    int32_t row;
    const char* name;
    const char* detail;
    int32_t value, races;
  } kFrames[] = {{2, "Bolt%s", "Unhappy", 500, 1}, {1, "Acme Co", "Happy", 12345, 3}};
  for (const auto& f : kFrames) {
    SCOPED_TRACE(f.row);
    // SelectRow counts rows from 1, while GetSelectedIndex in the other tests counts from 0.
    box->SelectRow(f.row, false);
    // The figures are the contract's, whatever the row's text says.
    d->contracts[0]->Income = 1;
    box->Update();
    EXPECT_STREQ(gSharedTexts.sponsorName.CStr(), f.name);
    EXPECT_STREQ(gSharedTexts.sponsorDetail.CStr(), f.detail);
    // In the Acme frame 12345 is expected although the contract holds 1 during Update, so the
    // figure was taken before that change.
    EXPECT_EQ(gSharedTexts.sponsorValue, f.value);
    EXPECT_EQ(gSharedTexts.sponsorRaces, f.races);
    // Put back before the next frame, which selects Acme and expects the full income.
    d->contracts[0]->Income = 12345;
  }

  // Without career data, or without the player, the table stays empty.
  Career(false);
  // The rows of the earlier fill must disappear, not just stay unfilled. The data behind d
  // belonged to the previous season's participant, so d is not used from here on.
  box->OnPageEnter();
  EXPECT_EQ(box->RowCount(), 0);
  gPlayerFile.Career().Clear();
  box->OnPageEnter();
  EXPECT_EQ(box->RowCount(), 0);
}

TEST_F(CareerTablesTest, PotentialSponsorsKeepTheChoiceAndAskForARepaint) {
  CareerData* d = Career();
  Sponsor(d->offers, "Acme", 1000, 0, 5, 0);
  Sponsor(d->offers, "Bolt", 2000, 0, 7, 0);
  auto box = Make<CareerSponsorsPotentialSelectBox>("APP_Selbox_CareerSponsorsPotential");
  ASSERT_TRUE(box);

  // Set before the page is entered: the table looks for this name among the offers and selects its
  // row, here the second, index 1.
  gSharedTexts.sponsorName.Assign("Bolt");
  box->OnPageEnter();
  // An offer shows its full length, 5 and 7; the races left are 0 in both and do not appear.
  EXPECT_EQ(Rows(*box), (std::vector<std::string>{"Acme\t$1,000\t5", "Bolt\t$2,000\t7"}));
  EXPECT_EQ(box->GetSelectedIndex(), 1);
  box->Update();  // the same sponsor: no repaint
  EXPECT_EQ(CarDisplayRequest, 0);
  EXPECT_EQ(gSharedTexts.sponsorValue, 2000);
  EXPECT_EQ(gSharedTexts.sponsorRaces, 7);

  box->SelectRow(1, false);
  box->Update();
  // A changed sponsor raises the request, whereas the Update above filled in the figures for the
  // kept sponsor without raising it.
  EXPECT_EQ(CarDisplayRequest, 1);
  EXPECT_STREQ(gSharedTexts.sponsorName.CStr(), "Acme");
  EXPECT_EQ(gSharedTexts.sponsorValue, 1000);
  // Nothing in the test consumes the request, so it is cleared by hand to show that a second
  // Update on the same row does not raise it again.
  CarDisplayRequest = 0;
  box->Update();
  EXPECT_EQ(CarDisplayRequest, 0);

  // A name no row holds: the first row.
  gSharedTexts.sponsorName.Assign("Zed");
  box->OnPageEnter();
  EXPECT_EQ(box->GetSelectedIndex(), 0);

  // No offers: "N.A." and zero figures.
  d->offers.clear();
  box->OnPageEnter();
  box->Update();
  EXPECT_STREQ(gSharedTexts.sponsorName.CStr(), "N.A.");
  EXPECT_EQ(gSharedTexts.sponsorValue, 0);
  EXPECT_EQ(gSharedTexts.sponsorRaces, 0);
}

TEST_F(CareerTablesTest, StandingsAndStatisticsInStandingOrder) {
  Cars({{"D/Delta", 7, "Dee Lane", "C"}});
  Career();
  SetCareerCarNumber("42");
  CareerSeason& season = gPlayerFile.Career();
  // Entries are added in the order second, third, first, so the expected rows prove sorting by
  // standing rather than by insertion.
  const struct {
    const char* veh;  // "" for the player
    int32_t standing;
    std::vector<std::vector<int32_t>> races;  // start, finish, points, laps led
  } kEntries[] = {
      {"", 2, {{1, 2, 170, 10}, {3, 11, 130, 0}}},
      {"Season04\\Vehicles\\Nowhere.veh", 3, {{20, 30, 73, 0}}},
      {"DELTA", 1, {{2, 1, 180, 50}, {1, 4, 160, 5}}},
  };
  for (const auto& e : kEntries) {
    CareerParticipant* p = nullptr;
    if (!*e.veh) {
      p = season.PlayerParticipant();
    } else {
      auto o = std::make_unique<CareerParticipant>();
      // The listed car's own file string is used so that the lookup finds it; the Nowhere file
      // matches no listed car and gives number 199 and the name Nobody.
      o->VehicleFile = std::strcmp(e.veh, "DELTA") == 0 ? gVehicleList.At(0)->file.CStr() : e.veh;
      p = o.get();
      ASSERT_TRUE(season.AddParticipant(std::move(o)));
    }
    // Must come before GetCurrentStats, whose result is dereferenced at once.
    p->AddSeasonStats(2004, 4);
    CareerSeasonStats& s = *p->GetCurrentStats();
    for (size_t r = 0; r < e.races.size(); ++r)
      s.RecordRace(static_cast<int32_t>(r), e.races[r][0], e.races[r][1], e.races[r][2], 0, e.races[r][3]);
    s.Standing = static_cast<uint8_t>(e.standing);
  }
  VehicleEntry* car = gVehicleList.At(0);
  ASSERT_NE(car, nullptr);
  // The tables show this description as the car's name, while the player's row shows the player's
  // name.
  FormatBounded(car->description, sizeof car->description - 1, "%s", "Delta Desc");
  auto standings = Make<CareerStandingsSelectBox>("APP_Selbox_CareerStandings");
  auto stats = Make<CareerStatisticsSelectBox>("APP_Selbox_CareerStatistics");
  ASSERT_TRUE(standings && stats);
  // Switched on beforehand so that the later check for 0 proves that entering the page turns
  // selection off.
  standings->SetSelectable(1);
  standings->OnPageEnter();
  // Delta has 180 + 160 = 340 points, and the player 170 + 130 = 300, hence -40. Finishes of 2 and
  // 11 give the player one top 5 and one top 10.
  stats->OnPageEnter();
  // standing, number, name, points, points - leader's, races, wins, top 5, top 10
  EXPECT_EQ(Rows(*standings), (std::vector<std::string>{"1\t7\tDelta Desc\t340\t0\t2\t1\t2\t2",
                                                        "2\t42\tArlo Vantry\t300\t-40\t2\t0\t1\t1",
                                                        "3\t199\tNobody\t73\t-267\t1\t0\t0\t0"}));
  EXPECT_EQ(standings->selectable, 0);
  // name, average start, average finish, poles, laps led, wins
  EXPECT_EQ(Rows(*stats), (std::vector<std::string>{"Delta Desc\t1.500\t2.500\t1\t55\t1",
                                                    "Arlo Vantry\t2.000\t6.500\t1\t10\t0",
                                                    "Nobody\t20.000\t30.000\t0\t0\t0"}));
}

TEST_F(CareerTablesTest, ScheduleSelectsAndShowsTheCurrentRace) {
  // The names under this node match those in the rules file; the event and venue columns come from
  // here, the cost and purse from the rules.
  KeyTreeNode* races = gGameDatabase.AddNode("SeasonRaces", "", nullptr, nullptr);
  for (const char* r : {"Alder", "Birch", "Cedar", "Dogwood"}) {
    KeyTreeNode* n = gGameDatabase.AddNode(r, "", nullptr, races);
    gGameDatabase.AddNode("EventName", (std::string(r) + " 500").c_str(), nullptr, n);
    gGameDatabase.AddNode("VenueName", (std::string(r) + " Park").c_str(), nullptr, n);
  }
  Career(true, 2);
  auto box = Make<CareerScheduleSelectBox>("APP_Selbox_CareerSchedule");
  ASSERT_TRUE(box);
  box->OnPageEnter();
  EXPECT_EQ(Rows(*box), (std::vector<std::string>{"Alder 500\tAlder Park\t$1,500\t$100,000",
                                                  "Birch 500\tBirch Park\t$0\t$25,000",
                                                  "Cedar 500\tCedar Park\t$250\t$5",
                                                  "Dogwood 500\tDogwood Park\t$1,000,000\t$1,234,567"}));
  EXPECT_EQ(box->GetSelectedIndex(), 2);
  EXPECT_EQ(box->firstVisibleRow, 2);  // scrolled to it
  EXPECT_EQ(box->selectable, 0);
}

TEST_F(CareerTablesTest, AwardsFollowTheChosenRaceOnly) {
  Cars({{"D/Delta", 7, "Dee Lane", "C"}});
  Career();
  VehicleEntry* car = gVehicleList.At(0);
  ASSERT_NE(car, nullptr);
  FormatBounded(car->description, sizeof car->description - 1, "%s", "Delta Desc");
  CareerSeason& season = gPlayerFile.Career();
  const std::string delta = gVehicleList.At(0)->file.CStr();
  auto a = std::make_unique<CareerAwards>();
  a->Track = "Birch";
  a->Pole = season.PlayerParticipant()->VehicleFile;
  a->PoleBonus = 5000;
  a->RaceWinner = a->LedMostLaps = delta;
  a->RaceWinnerBonus = 150000;
  a->LedMostLapsBonus = 2500;
  a->BestLap = "Season04\\Vehicles\\Gone.veh";
  a->BestLapBonus = 1000;
  a->MostImprovementBonus = 0;
  // The season takes ownership on the next line, so this raw pointer is kept to change the bonus
  // later.
  CareerAwards* kept = a.get();
  ASSERT_TRUE(season.AddAwards(std::move(a)));

  auto box = Make<CareerAwardsSelectBox>("APP_Selbox_CareerAwards");
  ASSERT_TRUE(box);
  gSharedTexts.awardName.Assign("Alder");  // no awards for it
  box->OnPageEnter();
  EXPECT_EQ(box->RowCount(), 0);

  // Lower case on purpose: the awards are stored under Birch and are still found, so the lookup
  // ignores case.
  gSharedTexts.awardName.Assign("birch");
  box->Update();
  const std::vector<std::string> want = {"Pole\tArlo Vantry\t$5,000", "Race Winner\tDelta Desc\t$150,000",
                                         "Front Runner\tDelta Desc\t$2,500", "Best Lap\tNobody\t$1,000",
                                         "All Charged Up\t-\t$0"};
  // The improvement award has no winner set, which shows as a dash, and a file not in the vehicle
  // list shows as Nobody.
  EXPECT_EQ(Rows(*box), want);
  EXPECT_EQ(box->selectable, 0);
  // The same race: the rows stay as filled.
  kept->PoleBonus = 7;
  box->Update();
  EXPECT_EQ(Rows(*box), want);
  // Differs from the last name only in case, yet it triggers a refill that picks up the bonus of
  // 7. The test for a changed race is therefore case-sensitive, unlike the lookup.
  gSharedTexts.awardName.Assign("Birch");
  box->Update();
  EXPECT_EQ(Rows(*box)[0], "Pole\tArlo Vantry\t$7");
}

TEST_F(CareerTablesTest, MessagesAreShownAsWritten) {
  CareerData* d = Career();
  d->CurrentType = 0;  // research runs: no notice of none
  d->messages = {"Win 100% of races", "Paid %s%n\tnow", std::string(300, 'x')};
  auto box = Make<CareerMessagesSelectBox>("APP_Selbox_CareerMessages");
  ASSERT_TRUE(box);
  box->OnPageEnter();
  // Percent signs come through untouched, a tab turns into a space, and the message of 300
  // characters is cut to 255.
  EXPECT_EQ(Rows(*box), (std::vector<std::string>{"Win 100% of races", "Paid %s%n now", std::string(255, 'x')}));
}

TEST_F(CareerTablesTest, ResearchByAreaAndLevelRefilledWhenTheAreaChanges) {
  CareerData* d = Career();
  // One finished level per area: 2 marks the first two levels Complete, 0 none and 5 all five.
  const uint8_t levels[4] = {2, 0, 1, 5};
  std::memcpy(d->ResearchLevel, levels, sizeof levels);
  // Areas count from 0 and levels from 1, so this is level 2 of Superspeedway, the third row,
  // which alone shows a cost and races left.
  d->CurrentType = 2;
  d->CurrentLevel = 2;
  d->racesTillBreakthrough = 1;
  d->CurrentCost = 25000;
  auto box = Make<CareerResearchSelectBox>("APP_Selbox_CareerResearch");
  ASSERT_TRUE(box);
  box->OnPageEnter();
  const std::vector<std::string> want = {
      "Short Track\tComplete\tComplete\tN.A.\tN.A.\tN.A.\tN.A.\tN.A.",
      "Speedway\tN.A.\tN.A.\tN.A.\tN.A.\tN.A.\tN.A.\tN.A.",
      "Superspeedway\tComplete\tIn Progress\tN.A.\tN.A.\tN.A.\t$25,000\t1 Race",
      "Road Track\tComplete\tComplete\tComplete\tComplete\tComplete\tN.A.\tN.A."};
  EXPECT_EQ(Rows(*box), want);

  d->racesTillBreakthrough = 2;  // the same area: not refilled
  box->Update();
  EXPECT_EQ(Rows(*box), want);
  // The new area forces the refill, which also brings in the 2 races set earlier, now in the
  // plural. Superspeedway falls back to its one finished level.
  d->CurrentType = 1;
  d->CurrentLevel = 1;
  box->Update();
  EXPECT_EQ(Rows(*box)[1], "Speedway\tIn Progress\tN.A.\tN.A.\tN.A.\tN.A.\t$25,000\t2 Races");
  EXPECT_EQ(Rows(*box)[2], "Superspeedway\tComplete\tN.A.\tN.A.\tN.A.\tN.A.\tN.A.\tN.A.");
}

TEST_F(CareerTablesTest, CarsRatedAndRefilledWhenTheirNumberChanges) {
  CareerData* d = Career();
  const struct {
    const char* name;
    uint8_t levels[4];
    uint8_t condition;
  } kCars[] = {{"Car #1", {1, 2, 3, 4}, 80}, {"Old\tOne", {0, 0, 0, 1}, 50}};
  for (const auto& c : kCars) {
    auto car = std::make_unique<CareerCar>();
    car->Name = c.name;
    // The size is that of the destination, so Level must not be longer than the four bytes in each
    // table entry.
    std::memcpy(car->Level, c.levels, sizeof car->Level);
    car->Condition = c.condition;
    d->cars.push_back(std::move(car));
  }
  auto box = Make<CareerCarsSelectBox>("APP_Selbox_CareerCars");
  ASSERT_TRUE(box);
  box->OnPageEnter();
  // Band 2 sells for 20,000 x 80 %, band 1 for 10,000 x 50 %; the mean 52.5 is cut.
  const std::vector<std::string> want = {"Car #1\t60\t70\t80\t90\t75\t80\t$16,000",
                                         "Old One\t50\t50\t50\t60\t52\t50\t$5,000"};
  EXPECT_EQ(Rows(*box), want);

  d->cars[0]->Condition = 100;  // the same number of cars: not refilled
  box->Update();
  EXPECT_EQ(Rows(*box), want);
  // Dropping the second car changes the count, and the refill then shows the condition of 100 set
  // earlier and the full band price of 20,000.
  d->cars.pop_back();
  box->Update();
  EXPECT_EQ(Rows(*box), (std::vector<std::string>{"Car #1\t60\t70\t80\t90\t75\t100\t$20,000"}));
}

}  // namespace
