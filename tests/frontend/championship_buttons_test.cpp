// The championship buttons on a fixture screen, clicked through the front-end
// driver: the new season's warning and the event list's looks, resuming, the
// steps after a race with the season's movie at its end, and the record's
// deletion.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "career/championship.h"
#include "career/championship_season.h"
#include "frontend/options_page.h"
#include "frontend/screens/app_button.h"
#include "frontend/screens/front_end_runner.h"
#include "frontend/screens/game_options_app.h"
#include "frontend/screens/gizmo_types.h"
#include "frontend/screens/scroll_lists.h"
#include "net/NetComm.h"
#include "net/net_comm_impl.h"
#include "race/dynman.h"
#include "race/vehicle_slot.h"
#include "shell/plrfile.h"
#include "tests/frontend/osc_fixture.h"
#include "tests/support/front_end_driver.h"
#include "tests/support/test_support.h"

namespace {

using swtest::DriverFrame;

// Each test puts the global championship record into a chosen state, opens a named page of the
// loaded screen and clicks at one fixed point, then reads the outcome from the page now shown and
// from the globals the button changed. SetUp points the global application pointer at the
// fixture's own application and swaps the movie player for a recorder, and TearDown undoes both.
// The record, player file, front-end status and car list are process-wide, so tests set the values
// they depend on before clicking.
class ChampionshipButtonsTest : public OscTest {
 protected:
  void SetUp() override {
    OscTest::SetUp();
    gNetComm.Impl().dedicatedFlag = false;
    std::string screen;
    // A fatal failure here skips the test body but not TearDown, which therefore has to cope with
    // a driver that was never made.
    ASSERT_TRUE(
        swtest::ReadFile(std::string(SW_SOURCE_DIR) + "/tests/frontend/data/championship_buttons.osc", screen));
    ASSERT_EQ(Load(screen), 0) << ErrorFile();
    gGameOptionsApp = &game_;
    driver_ = std::make_unique<swtest::FrontEndDriver>(game_);
    // The recorder captures this fixture, so TearDown must take it out before the fixture is
    // destroyed.
    SetMoviePlayerForTest([this](const char* name) {
      movies_.push_back(name);
      return 0;
    });
  }
  void TearDown() override {
    SetMoviePlayerForTest(nullptr);
    // Covers a test that stopped early with its own list still registered; the pointer would
    // otherwise outlive that list.
    game_.SetUniqueGizmo(kEventList, nullptr);
    driver_.reset();
    gGameOptionsApp = nullptr;
    OscTest::TearDown();
  }
  std::string Current() const {
    // A std::string must not be built from null, so having no current page becomes a name that a
    // failed comparison can print.
    const char* n = game_.GetCurrentPageName();
    return n ? n : "(none)";
  }
  void Click(const char* page) {
    ASSERT_EQ(game_.GotoPage(page, 0), 1) << page;
    // Set again for each click because an earlier button may have changed it: PRERACE leaves 1.
    gFrontEndStatus = 5;
    driver_->Run({Move(200, 120), Buttons(1), Buttons(0)});
  }
  // Steps one frame after the page change before asking the page's first gizmo whether it is
  // disabled. A missing page, or a first gizmo of another type, fails the test and answers false.
  bool Enabled(const char* page) {
    EXPECT_EQ(game_.GotoPage(page, 0), 1) << page;
    gFrontEndStatus = 5;
    DriverFrame f;
    f.frames = 1;
    driver_->Step(f);
    OptionsPage* p = game_.FindPage(page);
    auto* b = p ? dynamic_cast<AppButton*>(p->firstGizmo) : nullptr;
    EXPECT_NE(b, nullptr) << page;
    return b && b->IsDisabled() == 0;
  }
  static DriverFrame Move(int32_t x, int32_t y) {
    DriverFrame f;
    f.x = x, f.y = y;
    return f;
  }
  // Sets no position, so Click relies on the pointer staying where the preceding Move put it.
  static DriverFrame Buttons(int8_t left) {
    DriverFrame f;
    f.left = left;
    return f;
  }
  // A season of the given status (none for -1).
  static void Season(int32_t status) {
    // Clearing comes first so that -1 really means no season and nothing carries over from the
    // previous table row.
    gChampionship.Clear();
    if (status < 0) return;
    gChampionship.StartNewSeason();
    gChampionship.CurrentSeason()->SeasonStatus = status;
  }

  static constexpr int32_t kEventList = 3;
  std::unique_ptr<swtest::FrontEndDriver> driver_;
  std::vector<std::string> movies_;
};

TEST_F(ChampionshipButtonsTest, ANewSeasonWarnsOverARunningOneAndIncludesEveryEvent) {
  ASSERT_EQ(FindGizmoType("APP_Unique_ScrollBox_SeasonEventSelect"), kEventList);
  SeasonEventList events;
  for (int32_t i = 0; i < 3; ++i) {
    auto* item = new SeasonEventList::EventItem(&events);
    item->look = SeasonEventList::kExcluded;
    item->excluded = 1;
    ASSERT_TRUE(events.AddItem(item, true));
  }
  game_.SetUniqueGizmo(kEventList, &events);
  // Only a running season diverts to the warning page, yet the events are expected to be included
  // in all four rows, so that happens without waiting for the warning to be answered.
  const struct {
    int32_t status;
    const char* shown;
  } kRows[] = {{-1, "RELEASED"},
               {ChampionshipSeason::kNew, "RELEASED"},
               {ChampionshipSeason::kRunning, "CHAMPIONSHIP START NEW SEASON WANING"},
               {ChampionshipSeason::kOver, "RELEASED"}};
  for (const auto& r : kRows) {
    SCOPED_TRACE(r.status);
    Season(r.status);
    // The previous row's click has already included the events; without excluding them again the
    // later rows would pass even if the button did nothing.
    for (int32_t i = 0; i < events.ItemCount(); ++i) events.EventAt(i)->excluded = 1, events.EventAt(i)->look = 8;
    Click("NEWSEASON");
    EXPECT_EQ(Current(), r.shown);
    for (int32_t i = 0; i < events.ItemCount(); ++i) {
      EXPECT_EQ(events.EventAt(i)->look, SeasonEventList::kIncluded) << i;
      EXPECT_EQ(events.EventAt(i)->excluded, 0) << i;
    }
  }
  // The list is a local of this test, so it is unregistered while it still exists.
  game_.SetUniqueGizmo(kEventList, nullptr);
}

TEST_F(ChampionshipButtonsTest, ResumingBringsTheChampionshipsSettingsIn) {
  for (const int32_t status : {-1, 0, 3}) {
    Season(status);
    EXPECT_FALSE(Enabled("RESUME")) << status;
  }
  Season(ChampionshipSeason::kRunning);
  EXPECT_TRUE(Enabled("RESUME"));
  gPlayerFile.settingsType.value = 2;
  // The two sessions start out different, so the 2 found in the current one after the click can
  // only have come from the championship's.
  gPlayerFile.runSessions[PlayerFile::kCurrent].value = 0;
  gPlayerFile.runSessions[PlayerFile::kChampionship].value = 2;
  Click("RESUME");
  EXPECT_EQ(Current(), "RELEASED");
  EXPECT_EQ(gPlayerFile.settingsType.value, PlayerFile::kChampionship);
  EXPECT_EQ(gPlayerFile.runSessions[PlayerFile::kCurrent].value, 2);
}

TEST_F(ChampionshipButtonsTest, TheStepsAroundARace) {
  // Before the race: the season's session, front-end status 1.
  Season(ChampionshipSeason::kRunning);
  Click("PRERACE");
  EXPECT_EQ(gFrontEndStatus, 1);
  EXPECT_EQ(gPlayerFile.settingsType.value, PlayerFile::kChampionship);

  // The monitor's way on waits for every car.
  gDynMan.activeCount = 1;
  gDynMan.activeList[0] = &gDynMan.slots[0];
  gDynMan.slots[0].scoring.finishStatus = 0;
  EXPECT_FALSE(Enabled("POSTMONITOR"));
  gDynMan.slots[0].scoring.SetFinished();
  EXPECT_TRUE(Enabled("POSTMONITOR"));

  // The constructors' standings: the season's movie and the championship page at its end only.
  const struct {
    int32_t status;
    const char* shown;
    bool movie;
  } kRows[] = {{ChampionshipSeason::kRunning, "RELEASED", false}, {ChampionshipSeason::kOver, "CHAMPIONSHIP MAIN", true}};
  for (const auto& r : kRows) {
    SCOPED_TRACE(r.status);
    Season(r.status);
    // Otherwise a movie recorded by an earlier row could count for this one.
    movies_.clear();
    Click("POSTCONSTRUCTORS");
    EXPECT_EQ(Current(), r.shown);
    const bool played = !movies_.empty() && movies_.back() == "Movies\\Season.bik";
    EXPECT_EQ(played, r.movie);
  }
  // The season is still the finished one from the last row, and this button nevertheless takes the
  // ordinary way on.
  Click("POSTDRIVERS");
  EXPECT_EQ(Current(), "RELEASED");
}

TEST_F(ChampionshipButtonsTest, DeleteClearsTheRecord) {
  Season(ChampionshipSeason::kRunning);
  // Has to follow Season, which clears the record; the 7 makes the later 0 meaningful.
  gChampionship.TotalRaces = 7;
  Click("DELETE");
  EXPECT_EQ(Current(), "RELEASED");
  EXPECT_EQ(gChampionship.CurrentSeason(), nullptr);
  EXPECT_EQ(gChampionship.TotalRaces, 0);
}

}  // namespace
