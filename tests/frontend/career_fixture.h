// The career pages' fixture: a career made by NewSeason from typed rules in a
// temporary tree, the game database's event names, and a fixture screen clicked
// through the front-end driver.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "career/career_data.h"
#include "career/career_participant.h"
#include "career/career_season.h"
#include "common/key_tree.h"
#include "frontend/options_page.h"
#include "frontend/screens/app_button.h"
#include "frontend/screens/career_choices.h"
#include "frontend/screens/front_end_runner.h"
#include "frontend/screens/game_options_app.h"
#include "net/NetComm.h"
#include "net/net_comm_impl.h"
#include "shell/config.h"
#include "shell/plrfile.h"
#include "tests/frontend/osc_fixture.h"
#include "tests/support/front_end_driver.h"
#include "tests/support/test_support.h"

// Entry costs 100, 200, 400 and 800 for the four races; every price below is
// the rules' own: research level 1 at speed 1 is 10000 x 1.5, a band-1 car
// 50000 (sold at 25000 when whole), a band-1 repair at condition 50 is
// 1.5 x 0.5 x 10000, and ending a 1000-a-race contract with 4 races left costs
// 0.5 x 4 x 1000.
const char kCareerGdb[] =
    "SeasonTypes\n{\n  Short = Career_Short.gdb\n}\n"
    "StartingBank = 100000\n"
    "StartingReputation = 50\n"
    "NumberOfOpponents = 0\n"
    "ResearchTime\n{\n  l1 = 4\n  l2 = 6\n  l3 = 10\n  l4 = 12\n  l5 = 14\n}\n"
    "ResearchTimeReductionMultiplier\n{\n  s0 = 0\n  s1 = 0.25\n  s2 = 0.5\n}\n"
    "ResearchCost\n{\n  l1 = 10000\n  l2 = 20000\n  l3 = 40000\n  l4 = 80000\n  l5 = 160000\n}\n"
    "ResearchCostMultipliers\n{\n  s0 = 1\n  s1 = 1.5\n  s2 = 2\n}\n"
    "CarCost\n{\n  b1 = 50000\n  b2 = 80000\n  b3 = 120000\n  b4 = 160000\n  b5 = 200000\n}\n"
    "CarRepairCost\n{\n  b1 = 10000\n  b2 = 20000\n  b3 = 30000\n  b4 = 40000\n  b5 = 50000\n}\n"
    "CarRepairCostMultiplier = 1.5\n"
    "CarSellPrice\n{\n  b1 = 25000\n  b2 = 40000\n  b3 = 60000\n  b4 = 80000\n  b5 = 100000\n}\n"
    "SponsorLocations\n{\n  Hood\n  Quarter\n  Roof\n  Door\n  Bumper\n  Deck\n}\n"
    "SponsorValues\n{\n  v0 = 10000\n  v1 = 10000\n  v2 = 10000\n  v3 = 10000\n  v4 = 10000\n  v5 = 10000\n}\n"
    "SponsorEndContractPenaltyMultiplier = 0.5\n";
const char kSeasonGdb[] =
    "SeasonRaces\n{\n  R = Alpha\n  R = Bravo\n  R = Charlie\n  R = Delta\n}\n"
    "SeasonRacesEntryCost\n{\n  C = 100\n  C = 200\n  C = 400\n  C = 800\n}\n";
constexpr int32_t kThreeRaces = 100 + 200 + 400;

class CareerPageTest : public OscTest {
 protected:
  void SetUp() override {
    OscTest::SetUp();
    gNetComm.Impl().dedicatedFlag = false;
    gConfig.SetSeasonDir("Season04\\");
    std::strcpy(gPlayerFile.path, "Save\\Max\\Max.PLR");
    ASSERT_EQ(swtest::RunCommand("mkdir -p '" + Path("Save/Max") + "'"), 0);
    Write("Season04/Career.gdb", kCareerGdb);
    Write("Season04/Career_Short.gdb", kSeasonGdb);
    KeyTreeNode* races = gGameDatabase.AddNode("SeasonRaces", "", nullptr, nullptr);
    for (const char* race : {"Alpha", "Bravo", "Charlie", "Delta"}) {
      KeyTreeNode* r = gGameDatabase.AddNode(race, "", nullptr, races);
      // Bravo names no event.
      if (std::strcmp(race, "Bravo") != 0)
        gGameDatabase.AddNode("EventName", (std::string(race) + " 500").c_str(), nullptr, r);
    }
  }
  // The fixture screen of tests/frontend/data.
  void LoadScreen(const char* file) {
    std::string screen;
    ASSERT_TRUE(swtest::ReadFile(std::string(SW_SOURCE_DIR) + "/tests/frontend/data/" + file, screen));
    ASSERT_EQ(Load(screen), 0) << ErrorFile();
    gGameOptionsApp = &game_;
    driver_ = std::make_unique<swtest::FrontEndDriver>(game_);
  }
  void TearDown() override {
    driver_.reset();
    gGameOptionsApp = nullptr;
    OscTest::TearDown();
  }
  // A new season (one car "Default", whole, current), then the bank.
  void NewCareer(int32_t bank) {
    ASSERT_TRUE(gPlayerFile.Career().NewSeason(0));
    ASSERT_NE(Data(), nullptr);
    Data()->Bank = bank;
  }
  static CareerData* Data() { return PlayerCareerData(); }
  std::string Current() const {
    const char* n = game_.GetCurrentPageName();
    return n ? n : "(none)";
  }
  // The page shown before the current one (the history keeps the pages left).
  std::string Before() const {
    const OptionsPage* p = game_.HistoryAt(game_.HistoryCount() - 1);
    return p && p->GetName() ? p->GetName() : "(none)";
  }
  AppButton* ButtonOn(const char* page) {
    OptionsPage* p = game_.FindPage(page);
    return p ? dynamic_cast<AppButton*>(p->firstGizmo) : nullptr;
  }
  // Shows the page, runs one frame (the buttons' enabled tests), clicks.
  void Click(const char* page) {
    ASSERT_EQ(game_.GotoPage(page, 0), 1) << page;
    driver_->Run({Move(200, 120), Buttons(1), Buttons(0)});
  }
  // Shows the page and runs a frame: whether its button is enabled then.
  bool Enabled(const char* page) {
    EXPECT_EQ(game_.GotoPage(page, 0), 1) << page;
    swtest::DriverFrame f;
    f.frames = 1;
    driver_->Step(f);
    AppButton* b = ButtonOn(page);
    EXPECT_NE(b, nullptr) << page;
    return b && b->IsDisabled() == 0 && b->visible != 0;
  }
  void Frames(int32_t n) {
    swtest::DriverFrame f;
    f.frames = n;
    driver_->Step(f);
  }
  static swtest::DriverFrame Move(int32_t x, int32_t y) {
    swtest::DriverFrame f;
    f.x = x, f.y = y;
    return f;
  }
  static swtest::DriverFrame Buttons(int8_t left) {
    swtest::DriverFrame f;
    f.left = left;
    return f;
  }
  static void AddContract(const char* name, int32_t income, int32_t left) {
    auto c = std::make_unique<SponsorContract>();
    c->Name = name;
    c->Income = income;
    c->ContractLength = static_cast<uint8_t>(left);
    c->TimeLeftInContract = static_cast<uint8_t>(left);
    Data()->contracts.push_back(std::move(c));
  }
  static void AddOffer(const char* name, int32_t income) {
    auto c = std::make_unique<SponsorContract>();
    c->Name = name;
    c->Income = income;
    c->ContractLength = 5;
    Data()->offers.push_back(std::move(c));
  }
  static CareerCar& AddCar(const char* name, int32_t condition) {
    auto car = std::make_unique<CareerCar>();
    car->Name = name;
    car->Condition = static_cast<uint8_t>(condition);
    Data()->cars.push_back(std::move(car));
    return *Data()->cars.back();
  }

  std::unique_ptr<swtest::FrontEndDriver> driver_;
};
