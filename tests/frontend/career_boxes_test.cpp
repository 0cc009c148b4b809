// The career spin boxes over a career made by NewSeason from typed rules,
// stepped through their arrows with the front-end driver: what each shows, what
// it stores for the other career gizmos, and how it wraps.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "career/career_data.h"
#include "career/career_season.h"
#include "frontend/input_box.h"
#include "frontend/screens/career_choices.h"
#include "frontend/shared_texts.h"
#include "frontend/vehicle_display.h"
#include "shell/plrfile.h"
#include "tests/frontend/career_fixture.h"

namespace {

constexpr const char* kOffers = "APP_SpinBox_CareerPotentialSponsors";
constexpr const char* kRaces = "APP_SpinBox_CareerCyclePreviousRaces";
constexpr const char* kLength = "APP_SpinBox_CareerSeasonLength";
constexpr const char* kCurrentCar = "APP_SpinBox_CareerSetCurrentCar";
constexpr const char* kType = "APP_SpinBox_CareerNewResearchType";
constexpr const char* kCost = "APP_SpinBox_CareerNewResearchCost";
constexpr const char* kCars = "APP_SpinBox_CareerCycleCars";
constexpr bool kUp = true, kDown = false;

class CareerBoxesTest : public CareerPageTest {
 protected:
  void SetUp() override {
    CareerPageTest::SetUp();
    LoadScreen("career_boxes.osc");
  }
  // Leaves the page and enters it again, then one frame.
  void Enter() {
    ASSERT_EQ(game_.GotoPage("ELSEWHERE", 0), 1);
    ASSERT_EQ(game_.GotoPage("BOXES", 0), 1);
    gFrontEndStatus = 5;
    Frames(1);
  }
  // One press and release on an arrow of the box.
  void Step(const char* box, bool up) {
    BaseGizmo* g = game_.FindGizmo(box);
    ASSERT_NE(g, nullptr) << box;
    swtest::DriverFrame press;
    press.x = g->left + (up ? 240 : 10), press.y = g->top + 11, press.left = 1;
    swtest::DriverFrame release;
    release.left = 0;
    driver_->Run({press, release});
  }
  std::string Text(const char* box) {
    auto* b = dynamic_cast<GenericInputBox*>(game_.FindGizmo(box));
    return b ? b->GetText() : "(none)";
  }
};

TEST_F(CareerBoxesTest, SponsorOffersStoreTheSelectedOffer) {
  NewCareer(0);
  AddOffer("Acme", 1000);
  AddOffer("Bolt", 2000);
  Data()->offers[1]->ContractLength = 7;
  CarDisplayRequest = 0;
  const struct {
    int32_t step;  // 0 the page entered, else up (1) or down (-1)
    const char *shown;
    int32_t value, races;
  } kSteps[] = {{0, "Acme", 1000, 5}, {1, "Bolt", 2000, 7}, {1, "Acme", 1000, 5}, {-1, "Bolt", 2000, 7}, {0, "Acme", 1000, 5}};
  for (const auto& s : kSteps) {
    SCOPED_TRACE(std::string(s.shown) + " " + std::to_string(s.step));
    if (s.step == 0) Enter();
    else Step(kOffers, s.step > 0);
    EXPECT_EQ(Text(kOffers), s.shown);
    EXPECT_STREQ(gSharedTexts.sponsorName.CStr(), s.shown);
    EXPECT_EQ(gSharedTexts.sponsorValue, s.value);
    EXPECT_EQ(gSharedTexts.sponsorRaces, s.races);
    // A changed name asks for a repaint; the frames after it do not.
    EXPECT_EQ(CarDisplayRequest, 1);
    CarDisplayRequest = 0;
    Frames(1);
    EXPECT_EQ(CarDisplayRequest, 0);
  }
  Data()->offers.clear();
  Frames(1);
  EXPECT_EQ(Text(kOffers), "N.A.");
  EXPECT_STREQ(gSharedTexts.sponsorName.CStr(), "N.A.");
  EXPECT_EQ(gSharedTexts.sponsorValue, 0);
  EXPECT_EQ(gSharedTexts.sponsorRaces, 0);
}

TEST_F(CareerBoxesTest, PreviousRacesShowTheEventAndStoreTheRace) {
  NewCareer(0);
  // Bravo names no event in the database.
  gPlayerFile.Career().SetState(0, 2, -1);  // Alpha and Bravo run
  const struct {
    int32_t step;
    const char *shown, *award;
  } kSteps[] = {{0, "Alpha 500", "Alpha"}, {1, "Bravo", "Bravo"}, {1, "Alpha 500", "Alpha"}, {-1, "Bravo", "Bravo"}};
  for (const auto& s : kSteps) {
    SCOPED_TRACE(std::string(s.shown) + " " + std::to_string(s.step));
    if (s.step == 0) Enter();
    else Step(kRaces, s.step > 0);
    EXPECT_EQ(Text(kRaces), s.shown);
    EXPECT_STREQ(gSharedTexts.awardName.CStr(), s.award);
  }
  // No race run yet.
  gPlayerFile.Career().SetState(0, 0, -1);
  Enter();
  Step(kRaces, kUp);
  EXPECT_EQ(Text(kRaces), "N.A.");
}

TEST_F(CareerBoxesTest, SeasonLengthAndCurrentCar) {
  NewCareer(0);
  AddCar("Spare", 100);
  AddCar("Third", 100);
  gPlayerFile.careerSeasonLength.value = 7;  // not a length: shown as 12 and reset
  Enter();
  EXPECT_EQ(Text(kLength), "12");
  EXPECT_EQ(gPlayerFile.careerSeasonLength.value, 0);
  EXPECT_EQ(Text(kCurrentCar), "Default");
  const struct {
    const char* box;
    bool up;
    const char* shown;
    int32_t length, current;
    int32_t request;
  } kSteps[] = {
      {kLength, kUp, "24", 1, 0, 0},          {kLength, kUp, "36", 2, 0, 0},           {kLength, kUp, "12", 0, 0, 0},
      {kLength, kDown, "36", 2, 0, 0},        {kCurrentCar, kUp, "Spare", 2, 1, 1},    {kCurrentCar, kDown, "Default", 2, 0, 1},
      {kCurrentCar, kDown, "Third", 2, 2, 1}, {kCurrentCar, kUp, "Default", 2, 0, 1},
  };
  for (const auto& s : kSteps) {
    SCOPED_TRACE(std::string(s.box) + " " + s.shown);
    CarDisplayRequest = 0;
    Step(s.box, s.up);
    EXPECT_EQ(Text(s.box), s.shown);
    EXPECT_EQ(gPlayerFile.careerSeasonLength.value, s.length);
    EXPECT_EQ(Data()->CurrentCarIndex(), s.current);
    EXPECT_EQ(CarDisplayRequest, s.request);
  }
  Data()->cars.clear();
  Data()->currentCar = -1;
  Step(kCurrentCar, kUp);
  EXPECT_EQ(Text(kCurrentCar), "N.A.");
}

TEST_F(CareerBoxesTest, ResearchTypeSkipsCompletedAreasAndTheCostFollows) {
  NewCareer(0);
  Data()->ResearchLevel[1] = 5;  // Speedway complete
  Data()->ResearchLevel[2] = 1;
  Enter();
  EXPECT_EQ(gCareerChoices.researchType, 0);
  EXPECT_EQ(gCareerChoices.researchLevel, 0);
  // Level 1 costs 10000, level 2 20000; speeds 0, 1 and 2 multiply by 1, 1.5 and 2.
  const struct {
    const char* box;
    bool up;
    const char *type, *cost;
    int32_t choice, speed;
  } kSteps[] = {
      {kType, kUp, "Superspeedway", "$20,000", 2, 0}, {kCost, kUp, "Superspeedway", "$30,000", 2, 1},
      {kType, kDown, "Short Track", "$15,000", 0, 1},  {kType, kDown, "Road Track", "$15,000", 3, 1},
      {kCost, kUp, "Road Track", "$20,000", 3, 2},     {kCost, kUp, "Road Track", "$10,000", 3, 0},
      {kCost, kDown, "Road Track", "$20,000", 3, 2},   {kType, kUp, "Short Track", "$20,000", 0, 2},
  };
  for (const auto& s : kSteps) {
    SCOPED_TRACE(std::string(s.box) + " " + s.type + " " + s.cost);
    Step(s.box, s.up);
    EXPECT_EQ(Text(kType), s.type);
    EXPECT_EQ(Text(kCost), s.cost);
    EXPECT_EQ(gCareerChoices.researchType, s.choice);
    EXPECT_EQ(gCareerChoices.researchLevel, s.speed);
  }
  // Nothing is bought by showing a price.
  EXPECT_FALSE(Data()->CurrentResearch(nullptr, nullptr));
  EXPECT_EQ(Data()->Bank, 0);

  // The choice on a completed area moves to the first open one.
  gCareerChoices.researchType = 1;
  Frames(1);
  EXPECT_EQ(gCareerChoices.researchType, 0);
  // Every area complete, or research under way: none.
  const struct {
    const char* what;
    int32_t levels;
    bool running;
  } kNone[] = {{"all complete", 5, false}, {"under way", 0, true}};
  for (const auto& r : kNone) {
    SCOPED_TRACE(r.what);
    for (uint8_t& l : Data()->ResearchLevel) l = static_cast<uint8_t>(r.levels);
    Data()->CurrentType = r.running ? 2 : -1;
    Enter();
    Step(kType, kUp);
    EXPECT_EQ(gCareerChoices.researchType, -1);
    EXPECT_EQ(Text(kType), "N.A.");
    Step(kCost, kUp);
    EXPECT_EQ(gCareerChoices.researchLevel, -1);
    EXPECT_EQ(Text(kCost), "N.A.");
  }
}

TEST_F(CareerBoxesTest, CycleCarsPointsTheCarIndex) {
  NewCareer(0);
  AddCar("Spare", 100);
  gCareerChoices.carIndex = 1;
  Enter();
  const struct {
    bool up;
    const char* shown;
    int32_t index;
  } kSteps[] = {{kUp, "Spare", 1}, {kUp, "Default", 0}, {kDown, "Spare", 1}};
  EXPECT_EQ(Text(kCars), "Default");
  EXPECT_EQ(gCareerChoices.carIndex, 0);
  for (const auto& s : kSteps) {
    Step(kCars, s.up);
    EXPECT_EQ(Text(kCars), s.shown);
    EXPECT_EQ(gCareerChoices.carIndex, s.index);
  }
  // Without a career every box shows "N.A.".
  gPlayerFile.Career().Clear();
  Enter();
  for (const char* box : {kOffers, kRaces, kCurrentCar, kType, kCost, kCars}) EXPECT_EQ(Text(box), "N.A.") << box;
}

}  // namespace
