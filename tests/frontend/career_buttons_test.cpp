// The career buttons over a career made by NewSeason from typed rules in a
// temporary tree, clicked through the front-end driver on a fixture screen: the
// low-bank check at its edge, the purchases without it, a balance below zero, car
// names that share a skin file, the checks before the next race and the career's
// own steps.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>

#include "ai/steward.h"
#include "career/create_a_car.h"
#include "career/create_a_car_data.h"
#include "career/career_data.h"
#include "career/career_participant.h"
#include "career/career_season.h"
#include "common/key_tree.h"
#include "frontend/options_page.h"
#include "frontend/screens/app_button.h"
#include "frontend/screens/career_choices.h"
#include "frontend/screens/front_end_runner.h"
#include "frontend/screens/front_end_texts.h"
#include "frontend/shared_texts.h"
#include "frontend/vehicle_display.h"
#include "net/NetComm.h"
#include "race/dynman.h"
#include "race/vehicle_slot.h"
#include "net/net_comm_impl.h"
#include "shell/config.h"
#include "shell/game.h"
#include "shell/plrfile.h"
#include "tests/frontend/career_fixture.h"
#include "tests/support/front_end_driver.h"
#include "tests/support/test_support.h"

namespace {

class CareerButtonsTest : public CareerPageTest {
 protected:
  void SetUp() override {
    CareerPageTest::SetUp();
    LoadScreen("career_buttons.osc");
  }
};

// What a purchase row sets up and how to tell that it was made.
struct Purchase {
  const char* what;
  const char* page;  // the "errorCheck" button's; page + "_NC" has the plain one
  int32_t cost;
  const char* first;  // shown before the low-bank page
  const char* lowBank;
  std::function<void()> setUp;
  std::function<bool()> made;
};

std::vector<Purchase> Purchases() {
  return {
      {"research", "RESEARCH", 15000, "2003_CAREER_RD", "2003_CAREER_START_RESEARCH_LOW_BANK",
       [] { gCareerChoices.researchType = 2, gCareerChoices.researchLevel = 1; },
       [] {
         int32_t type = -1, level = -1;
         return PlayerCareerData()->CurrentResearch(&type, &level) && type == 2 && level == 1;
       }},
      {"new car", "NEWCAR", 50000, "2003_CAREER_RD", "2003_CAREER_BUILD_CAR_LOW_BANK",
       [] { SetFrontEndText(gFrontEndTexts.careerNewCarName, "Red"); },
       [] { return PlayerCareerData()->CarCount() == 2; }},
      {"repair", "REPAIR", 7500, "2003_CAREER_RD", "2003_CAREER_REPAIR_CAR_LOW_BANK",
       [] {
         PlayerCareerData()->Car(0)->Condition = 50;
         gCareerChoices.carIndex = 0;
       },
       [] { return PlayerCareerData()->Car(0)->Condition == 100; }},
      {"boot a sponsor", "BOOTACCEPT", 2000, "2003_CAREER_SPONSORS_CURRENT", "2003_CAREER_END_CONTRACT_LOW_BANK",
       [] {
         auto c = std::make_unique<SponsorContract>();
         c->Name = "Acme";
         c->Income = 1000;
         c->ContractLength = 5;
         c->TimeLeftInContract = 4;
         PlayerCareerData()->contracts.push_back(std::move(c));
         gSharedTexts.sponsorName.Assign("Acme");
       },
       [] { return PlayerCareerData()->ContractCount() == 0; }},
  };
}

TEST_F(CareerButtonsTest, TheLowBankCheckPassesAtTheEdgeAndStopsOneUnitBelow) {
  for (const Purchase& p : Purchases()) {
    for (const bool checked : {true, false}) {
      for (const int32_t under : {0, 1}) {
        SCOPED_TRACE(std::string(p.what) + (checked ? " checked" : " plain") + (under ? ", one unit short" : ""));
        const int32_t bank = p.cost + kThreeRaces - under;
        NewCareer(bank);
        p.setUp();
        gSharedTexts.seasonEventName.Assign("before");
        CarDisplayRequest = 0;
        const std::string page = std::string(p.page) + (checked ? "" : "_NC");
        Click(page.c_str());
        if (checked && under) {
          EXPECT_EQ(Current(), p.lowBank);
          EXPECT_EQ(Before(), p.first);
          EXPECT_FALSE(p.made());
          EXPECT_EQ(Data()->Bank, bank);
          // The third race is the one the bank would not reach.
          EXPECT_STREQ(gSharedTexts.seasonEventName.CStr(), "Charlie 500");
        } else {
          EXPECT_EQ(Current(), "RELEASED");
          EXPECT_TRUE(p.made());
          EXPECT_EQ(Data()->Bank, bank - p.cost);
          EXPECT_STREQ(gSharedTexts.seasonEventName.CStr(), "before");
        }
      }
    }
  }
}

TEST_F(CareerButtonsTest, SellingTheOnlyCarKeepsTheMoneyForANewOne) {
  // The whole band-1 car sells for 25000; a new one costs 50000.
  const struct {
    const char* page;
    int32_t bank;
    bool second_car;
    const char* shown;
    int32_t cars_after, bank_after;
  } kRows[] = {
      {"SELL", 24999, false, "2003_CAREER_SELL_CAR_LOW_BANK", 1, 24999},
      {"SELL", 25000, false, "RELEASED", 0, 50000},
      {"SELL", 0, true, "RELEASED", 1, 25000},
      {"SELL_NC", 0, false, "RELEASED", 0, 25000},
  };
  for (const auto& r : kRows) {
    SCOPED_TRACE(std::string(r.page) + " " + std::to_string(r.bank) + (r.second_car ? " two cars" : ""));
    NewCareer(r.bank);
    if (r.second_car) AddCar("Spare", 100);
    gCareerChoices.carIndex = 0;
    Click(r.page);
    EXPECT_EQ(Current(), r.shown);
    if (std::string(r.shown) != "RELEASED") {
      EXPECT_EQ(Before(), "2003_CAREER_RD");
    }
    EXPECT_EQ(Data()->CarCount(), r.cars_after);
    EXPECT_EQ(Data()->Bank, r.bank_after);
  }
}

TEST_F(CareerButtonsTest, ABalanceBelowZeroCoversNothing) {
  NewCareer(1900);
  AddContract("Acme", 1000, 4);
  AddContract("Bolt", 1, 1);
  // The penalty (2000) is charged even past zero.
  ASSERT_TRUE(Data()->EndContract(CareerRules(), Data()->FindContract("Acme"), true, nullptr));
  ASSERT_EQ(Data()->Bank, -100);
  Data()->Car(0)->Condition = 99;
  gCareerChoices = {0, 0, 0};
  gSharedTexts.sponsorName.Assign("Bolt");
  SetFrontEndText(gFrontEndTexts.careerNewCarName, "Red");
  for (const char* page : {"BOOT", "GOTORESEARCH", "RESEARCH", "GOTONEWCAR", "NEWCAR", "GOTOREPAIR", "REPAIR"})
    EXPECT_FALSE(Enabled(page)) << page;
  // The same choices with money enabled every one of them.
  Data()->Bank = 1'000'000;
  for (const char* page : {"BOOT", "GOTORESEARCH", "RESEARCH", "GOTONEWCAR", "NEWCAR", "GOTOREPAIR", "REPAIR"})
    EXPECT_TRUE(Enabled(page)) << page;
}

TEST_F(CareerButtonsTest, NamesThatMeetAnotherCarsNameOrSkinFileAreRefused) {
  const struct {
    const char* name;
    bool usable;
  } kRows[] = {
      {"a.b", false},  {"A/B", false}, {"A_B", false}, {"a_b", false}, {"", false},
      {"   ", false},  {" \t ", false}, {" x ", true},  {"a_c", true},  {"../x", true},
  };
  for (const auto& r : kRows) {
    SCOPED_TRACE(std::string("\"") + r.name + "\"");
    NewCareer(1'000'000);
    Data()->Car(0)->Name = "a_b";
    SetFrontEndText(gFrontEndTexts.careerNewCarName, r.name);
    SetFrontEndText(gFrontEndTexts.careerCarNewName, r.name);
    EXPECT_EQ(Enabled("NEWCAR"), r.usable);
    EXPECT_EQ(Enabled("RENAME"), r.usable);
  }
  // A full garage takes no new car, whatever its name.
  NewCareer(1'000'000);
  while (Data()->CarCount() < CareerData::kMaxCars) AddCar(("car" + std::to_string(Data()->CarCount())).c_str(), 100);
  SetFrontEndText(gFrontEndTexts.careerNewCarName, "Red");
  EXPECT_FALSE(Enabled("NEWCAR"));
  EXPECT_FALSE(Enabled("GOTONEWCAR"));
}

TEST_F(CareerButtonsTest, BoughtAndRenamedCarsKeepTheirSkinsInTheProfileFolder) {
  NewCareer(1'000'000);
  Write("Save/Max/Default.skn", "skin");
  const struct {
    const char* page;
    const char* name;
  } kRows[] = {{"RENAME", "../x"}, {"NEWCAR", "/abs"}, {"RENAME", "/etc"}};
  for (const auto& r : kRows) {
    SCOPED_TRACE(std::string(r.page) + " " + r.name);
    SetFrontEndText(gFrontEndTexts.careerCarNewName, r.name);
    SetFrontEndText(gFrontEndTexts.careerNewCarName, r.name);
    Click(r.page);
    EXPECT_EQ(Current(), "RELEASED");
  }
  EXPECT_EQ(Data()->CarCount(), 2);
  EXPECT_EQ(Data()->Car(0)->Name, "../x");
  EXPECT_EQ(Data()->Car(1)->Name, "/etc");
  // Every skin file in the tree, as Python sees it.
  std::string out;
  ASSERT_EQ(Python("import os\n"
                   "rows = []\n"
                   "for here, dirs, files in os.walk('.'):\n"
                   "    rows += [os.path.relpath(os.path.join(here, f), '.') for f in files if f.endswith('.skn')]\n"
                   "print('|'.join(sorted(rows)))\n",
                   &out),
            0);
  EXPECT_EQ(out, "Save/Max/___x.skn|Save/Max/_etc.skn\n");
}

TEST_F(CareerButtonsTest, TheDesignerTriesItsLoadAgainOnlyWhenASkinMayHaveComeIntoReach) {
  // Each row: a skin file the designer does not look at yet, then what makes it look there.
  const struct {
    const char* what;
    const char* skin;
    std::function<void()> event;
  } kRows[] = {
      {"a car bought", "Save/Max/Red.skn",
       [this] {
         SetFrontEndText(gFrontEndTexts.careerNewCarName, "Red");
         Click("NEWCAR_NC");
       }},
      {"the car renamed", "Save/Max/Blue.skn",
       [this] {
         gCareerChoices.carIndex = 0;
         SetFrontEndText(gFrontEndTexts.careerCarNewName, "Blue");
         Click("RENAME");
       }},
      {"another car selected", "Save/Max/Spare.skn", [] { ASSERT_TRUE(Data()->SelectCar(1)); }},
      {"another profile", "Save/Eve/Default.skn", [] { std::strcpy(gPlayerFile.path, "Save\\Eve\\Eve.PLR"); }},
      {"the designer unloaded", "Save/Max/_createACar.skn", [] { gCreateACar.Unload(); }},
  };
  for (const auto& r : kRows) {
    SCOPED_TRACE(r.what);
    std::strcpy(gPlayerFile.path, "Save\\Max\\Max.PLR");
    ASSERT_EQ(swtest::RunCommand("rm -rf '" + Path("Save") + "' && mkdir -p '" + Path("Save/Max") + "' '" +
                                 Path("Save/Eve") + "'"),
              0);
    // A designer still loaded would write its skin into the new career's profile.
    gCreateACar.Unload();
    NewCareer(1'000'000);
    AddCar("Spare", 100);
    gCreateACar.Unload();
    const int64_t before = gCreateACar.Raw().LoadAttempts();
    auto loads = [before] { return gCreateACar.Raw().LoadAttempts() - before; };
    // The pages ask every frame; nothing to paint is found once.
    for (int i = 0; i < 30; ++i) EXPECT_FALSE(gCreateACar.HasSkin());
    EXPECT_EQ(loads(), 1);
    Write(r.skin, "skin");
    for (int i = 0; i < 30; ++i) EXPECT_FALSE(gCreateACar.HasSkin());
    EXPECT_EQ(loads(), 1);
    r.event();
    EXPECT_TRUE(gCreateACar.HasSkin());
    const int64_t after = loads();
    EXPECT_GE(after, 2);
    for (int i = 0; i < 30; ++i) gCreateACar.HasSkin();
    EXPECT_EQ(loads(), after);
  }
}

TEST_F(CareerButtonsTest, TheChecksBeforeTheNextRace) {
  // Race 0's entry costs 100; a new car 50000.
  const struct {
    const char* what;
    int32_t cars;  // besides none: "Default" and spares
    int32_t bank;
    const char* shown;  // for both buttons
    bool loaded;
  } kRows[] = {
      {"no car, a new one beyond the bank", 0, 49999, "2003_CAREER_ERROR_SOL", false},
      {"no car, a new one paid for", 0, 50000, "2003_CAREER_ERROR_CAR", false},
      {"one car, no entry", 1, 99, "2003_CAREER_ERROR_SOL", false},
      {"two cars, no entry", 2, 99, "2003_CAREER_ERROR_MONEY", false},
      {"the entry paid", 1, 100, "RELEASED", true},
      {"the entry paid, two cars", 2, 250, "RELEASED", true},
  };
  for (const auto& r : kRows) {
    for (const bool load : {true, false}) {
      SCOPED_TRACE(std::string(r.what) + (load ? ", load" : ", prepare"));
      NewCareer(r.bank);
      if (r.cars == 0) Data()->cars.clear(), Data()->currentCar = -1;
      if (r.cars == 2) AddCar("Spare", 100);
      gFrontEndStatus = 5;
      Click(load ? "LOADTRACK" : "PREPARE");
      EXPECT_EQ(Current(), r.shown);
      const bool loaded = load && r.loaded;
      EXPECT_EQ(gFrontEndStatus, loaded ? 1 : 5);
      EXPECT_EQ(Data()->Bank, loaded ? r.bank - 100 : r.bank);
      EXPECT_EQ(gPlayerFile.Career().Session(), loaded ? kSessionPractice4 : -1);
    }
  }
  // Rules that price no car: the car page whatever the bank.
  std::string rules = kCareerGdb;
  const size_t car_cost = rules.find("CarCost\n");
  rules.erase(car_cost, rules.find("}\n", car_cost) + 2 - car_cost);
  Write("Season04/Career.gdb", rules);
  NewCareer(0);
  Data()->cars.clear();
  Data()->currentCar = -1;
  Click("LOADTRACK");
  EXPECT_EQ(Current(), "2003_CAREER_ERROR_CAR");
}

TEST_F(CareerButtonsTest, TheSponsorButtons) {
  // Six free locations of 10000 each: an offer of more than 60000 does not fit.
  const struct {
    const char* what;
    const char* selected;
    bool sign, boot;
  } kRows[] = {
      {"nothing selected", "", false, false},
      {"none to select", "N.A.", false, false},
      {"an offer", "Acme", true, false},
      {"an offer too rich for the car", "Gold", false, false},
      {"a current sponsor", "Bolt", false, true},
      {"neither", "Other", false, false},
  };
  for (const auto& r : kRows) {
    SCOPED_TRACE(r.what);
    NewCareer(5000);
    AddOffer("Acme", 1000);
    AddOffer("Gold", 70000);
    AddOffer("N.A.", 1000);
    AddContract("Bolt", 1000, 4);  // 2000 to end
    gSharedTexts.sponsorName.Assign(r.selected);
    EXPECT_EQ(Enabled("SIGN"), r.sign);
    EXPECT_EQ(Enabled("BOOT"), r.boot);
    CarDisplayRequest = 0;
    Click("SIGNACCEPT");
    EXPECT_EQ(Current(), "RELEASED");
    EXPECT_EQ(Data()->ContractCount(), r.sign ? 2 : 1);
    EXPECT_EQ(Data()->OfferCount(), r.sign ? 2 : 3);
    EXPECT_EQ(CarDisplayRequest, r.sign ? 1 : 0);
  }
  // Booting: enabled while the bank covers the penalty, which ends the contract.
  for (const int32_t bank : {1999, 2000}) {
    SCOPED_TRACE(bank);
    NewCareer(bank);
    AddContract("Bolt", 1000, 4);
    gSharedTexts.sponsorName.Assign("Bolt");
    EXPECT_EQ(Enabled("BOOT"), bank == 2000);
    CarDisplayRequest = 0;
    Click("BOOTACCEPT_NC");
    EXPECT_EQ(Data()->ContractCount(), 0);
    EXPECT_EQ(Data()->Bank, bank - 2000);
    EXPECT_EQ(CarDisplayRequest, 1);
  }
}

TEST_F(CareerButtonsTest, TheResearchAndRepairButtonsFollowTheChoices) {
  const struct {
    const char* what;
    int32_t type, speed;
    int32_t level0, others;  // research levels of type 0 and of types 1..3
    int32_t bank;
    bool go, begin;
  } kRows[] = {
      // The cheapest next level over the open areas is type 0's at speed 0.
      {"level 1 at speed 0 paid", 0, 0, 0, 5, 10000, true, true},
      {"one unit short", 0, 0, 0, 5, 9999, false, false},
      {"speed 2 costs double", 0, 2, 0, 5, 10000, true, false},
      {"level 2 of type 0", 0, 0, 1, 5, 20000, true, true},
      {"type 0 at 5: nothing open", 0, 0, 5, 5, 1'000'000, false, false},
      {"another area open and cheaper", 0, 0, 4, 0, 10000, true, false},
      {"the first area the cheapest", 0, 0, 0, 4, 10000, true, true},
      {"no type chosen", -1, 0, 0, 5, 1'000'000, true, false},
      {"type out of range", 4, 0, 0, 5, 1'000'000, true, false},
      {"speed out of range", 0, 3, 0, 5, 1'000'000, true, false},
  };
  for (const auto& r : kRows) {
    SCOPED_TRACE(r.what);
    NewCareer(r.bank);
    Data()->ResearchLevel[0] = static_cast<uint8_t>(r.level0);
    for (int32_t t = 1; t < 4; ++t) Data()->ResearchLevel[t] = static_cast<uint8_t>(r.others);
    gCareerChoices.researchType = r.type;
    gCareerChoices.researchLevel = r.speed;
    EXPECT_EQ(Enabled("GOTORESEARCH"), r.go);
    EXPECT_EQ(Enabled("RESEARCH"), r.begin);
  }
  // Research under way: neither.
  NewCareer(1'000'000);
  gCareerChoices = {0, 0, 0};
  Click("RESEARCH_NC");
  ASSERT_TRUE(Data()->CurrentResearch(nullptr, nullptr));
  EXPECT_FALSE(Enabled("GOTORESEARCH"));
  EXPECT_FALSE(Enabled("RESEARCH"));

  // Repairs: the first worn car decides the way in (its cost capped), the car index the repair.
  const struct {
    const char* what;
    int32_t first, second, index, bank;
    bool go, repair;
  } kCars[] = {
      {"no worn car", 100, 100, 0, 1'000'000, false, false},
      {"the first worn, paid", 50, 100, 0, 7500, true, true},
      {"the first worn, short", 50, 100, 0, 7499, false, false},
      {"the second worn, the index on the first", 100, 50, 0, 7500, true, false},
      {"the second worn and indexed", 100, 50, 1, 7500, true, true},
      {"no car indexed", 50, 50, -1, 7500, true, false},
  };
  for (const auto& r : kCars) {
    SCOPED_TRACE(r.what);
    NewCareer(r.bank);
    Data()->Car(0)->Condition = static_cast<uint8_t>(r.first);
    AddCar("Spare", r.second);
    gCareerChoices.carIndex = r.index;
    EXPECT_EQ(Enabled("GOTOREPAIR"), r.go);
    EXPECT_EQ(Enabled("REPAIR"), r.repair);
    EXPECT_TRUE(Enabled("GOTOSELL"));
    EXPECT_TRUE(Enabled("GOTORENAME"));
    EXPECT_EQ(Enabled("SELL"), r.index >= 0);
  }
  // A repair beyond 10,000,000 is asked as 10,000,000 on the way in.
  std::string rules = kCareerGdb;
  rules.replace(rules.find("b1 = 10000\n  b2 = 20000"), 10, "b1 = 100000000");
  Write("Season04/Career.gdb", rules);
  NewCareer(10'000'000);
  Data()->Car(0)->Condition = 0;
  EXPECT_TRUE(Enabled("GOTOREPAIR"));
  EXPECT_FALSE(Enabled("REPAIR"));
  // Without cars the sell and rename ways are closed.
  Data()->cars.clear();
  Data()->currentCar = -1;
  EXPECT_FALSE(Enabled("GOTOSELL"));
  EXPECT_FALSE(Enabled("GOTORENAME"));
  EXPECT_FALSE(Enabled("RENAME"));
}

TEST_F(CareerButtonsTest, TheCareersOwnSteps) {
  // Main page: game mode 8; the settings page while there is no career.
  for (const bool career : {false, true}) {
    SCOPED_TRACE(career);
    gPlayerFile.Career().Clear();
    if (career) NewCareer(0);
    gPlayerFile.settingsType.value = 2;
    Click("MAINPAGE");
    EXPECT_EQ(gPlayerFile.settingsType.value, 8);
    EXPECT_EQ(Current(), career ? "RELEASED" : "2003 CAREER SETTINGS");
    Click("BACK");
    EXPECT_EQ(Current(), career ? "RELEASED" : "MAIN MENU");
    EXPECT_EQ(Enabled("RESUME"), career);
  }
  // Start: a season of the profile's length.
  gPlayerFile.Career().Clear();
  gPlayerFile.careerSeasonLength.value = 1;
  Click("START");
  EXPECT_TRUE(gPlayerFile.Career().HasSeason());
  EXPECT_EQ(gPlayerFile.Career().SeasonType(), 1);
  // Resume: a weekend under way comes back with its field.
  Click("RESUME");
  EXPECT_EQ(Current(), "RELEASED");
  gPlayerFile.Career().SetSession(kSessionQualify);
  gFrontEndStatus = 5;
  Click("RESUME");
  EXPECT_EQ(Current(), "RESUME");
  EXPECT_EQ(gFrontEndStatus, 1);
  EXPECT_EQ(gDynMan.playerSlot, &gDynMan.slots[0]);
  // The debug buttons never show (the front end drawn again).
  gFrontEndStatus = 5;
  for (const char* page : {"DEBUGLOAD", "DEBUGDATA"}) {
    EXPECT_FALSE(Enabled(page));
    EXPECT_EQ(ButtonOn(page)->visible, 0);
  }
}

TEST_F(CareerButtonsTest, AfterTheRaceAndAfterTheSeason) {
  // One car on the track: the button waits for it to finish.
  NewCareer(0);
  gDynMan.activeCount = 1;
  gDynMan.activeList[0] = &gDynMan.slots[0];
  gDynMan.slots[0].scoring.finishStatus = 0;
  EXPECT_FALSE(Enabled("POSTRACE"));
  gDynMan.slots[0].scoring.SetFinished();
  EXPECT_TRUE(Enabled("POSTRACE"));
  const struct {
    int32_t race;
    const char* shown;
    int32_t after;
  } kRows[] = {{0, "RELEASED", 1}, {2, "RELEASED", 3}, {3, "2003_CAREER_POSTSEASON_SUMMARY", 3}};
  for (const auto& r : kRows) {
    SCOPED_TRACE(r.race);
    gPlayerFile.Career().SetState(0, r.race, -1);
    Click("POSTRACE");
    EXPECT_EQ(Current(), r.shown);
    EXPECT_EQ(gPlayerFile.Career().RaceIndex(), r.after);
  }
  // The season's end: a new year from the first race.
  const int32_t year = gPlayerFile.Career().Year();
  Click("POSTSEASON");
  EXPECT_EQ(gPlayerFile.Career().RaceIndex(), 0);
  EXPECT_EQ(gPlayerFile.Career().Year(), year + 1);
}

TEST_F(CareerButtonsTest, DeletingTheCareerRemovesOnlyCareerIni) {
  NewCareer(0);
  ASSERT_TRUE(gPlayerFile.Career().Save());
  Write("Save/Max/Max.PLR", "profile");
  Write("Save/Max/Default.skn", "skin");
  Click("DELETE");
  EXPECT_EQ(Current(), "RELEASED");
  EXPECT_FALSE(gPlayerFile.Career().HasSeason());
  std::string out;
  ASSERT_EQ(Python("import os\nprint('|'.join(sorted(os.listdir('Save/Max'))))\n", &out), 0);
  EXPECT_EQ(out, "Default.skn|Max.PLR\n");
}

TEST_F(CareerButtonsTest, WithoutCareerDataNothingIsEnabledAndNothingChanges) {
  CareerSeason& season = gPlayerFile.Career();
  season.Clear();
  season.LoadRules(true);
  auto p = std::make_unique<CareerParticipant>();
  p->IsPlayer = true;
  ASSERT_TRUE(season.AddParticipant(std::move(p)));
  season.MarkSeason(true);
  gCareerChoices = {0, 0, 0};
  gSharedTexts.sponsorName.Assign("Acme");
  SetFrontEndText(gFrontEndTexts.careerNewCarName, "Red");
  SetFrontEndText(gFrontEndTexts.careerCarNewName, "Red");
  for (const char* page : {"POSTRACE", "SIGN", "BOOT", "GOTORESEARCH", "RESEARCH", "GOTONEWCAR", "NEWCAR", "GOTOSELL",
                           "SELL", "GOTOREPAIR", "REPAIR", "GOTORENAME", "RENAME"})
    EXPECT_FALSE(Enabled(page)) << page;
  for (const char* page : {"SIGNACCEPT", "BOOTACCEPT", "BOOTACCEPT_NC", "RESEARCH_NC", "NEWCAR_NC", "SELL_NC",
                           "REPAIR_NC", "POSTSEASON", "PREPARE"}) {
    // Disabled buttons take no click: run each action as the release would.
    AppButton* b = ButtonOn(page);
    ASSERT_NE(b, nullptr) << page;
    EXPECT_EQ(b->ReleaseHook(), 0) << page;
  }
  EXPECT_EQ(season.RaceIndex(), 0);
  EXPECT_EQ(season.Year(), CareerSeason::kFirstYear);
}

}  // namespace
