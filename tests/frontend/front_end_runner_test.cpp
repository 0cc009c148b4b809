// The front-end runner on a player's machine: the building frame, the new
// profile's first pages, what each frame's outcome does, and the game
// application's own operations.
#include "frontend/screens/front_end_runner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "frontend/options.h"
#include "frontend/screens/game_options_app.h"
#include "net/NetComm.h"
#include "net/net_comm_impl.h"
#include "platform/window.h"
#include "shell/config.h"
#include "shell/hwinput.h"
#include "shell/plrfile.h"
#include "tests/frontend/screen_model_fixture.h"

namespace {

// A gizmo whose frame update sets the front-end status the test asks for.
class StatusGizmo : public TestGizmo {
 public:
  StatusGizmo(std::vector<std::string>* log, int32_t* set_to) : TestGizmo("STATUS", log), setTo_(set_to) {}
  int32_t Update() override {
    TestGizmo::Update();
    if (*setTo_ != 0) gFrontEndStatus = *setTo_;
    return 0;
  }

 private:
  int32_t* setTo_;
};

class RunnerTest : public ScreenModelTest {
 protected:
  void SetUp() override {
    ScreenModelTest::SetUp();
    gNetComm.Impl().dedicatedFlag = false;
    OpenScreen(800, 600);
    // The screens: one layer with a start page and the profile pages.
    SetScreenLoaderForTest([this](GameOptionsApp& app, const char* layout) {
      log_.push_back(std::string("Load:") + layout);
      OptionsLayerBase* l = LayerIn(app, "MAIN");
      OptionsPage* start = Page(l, "START");
      Page(l, "2003_PLAYERS_GENERAL");
      Page(l, "PROFILE ADD");
      start->AddGizmo(new StatusGizmo(&log_, &setStatus_));
      app.PushLayer(l);
      app.ShowPage(start, false, false);
      return true;
    });
  }
  void TearDown() override {
    SetScreenLoaderForTest(nullptr);
    if (gGameOptionsApp) RunFrontEnd(1, true);
    ScreenModelTest::TearDown();
  }
  static std::string ProfileFile() {
    for (const auto& e : std::filesystem::recursive_directory_iterator("."))
      if (e.path().extension() == ".PLR") return e.path().string();
    return "";
  }
  static std::string PageName(OptionsPage* p) { return p && p->GetName() ? p->GetName() : "(none)"; }
  static bool CursorShown() {
    const int32_t n = plat::ShowCursor(true);
    plat::ShowCursor(false);
    return n - 1 >= 0;
  }
  int32_t setStatus_ = 0;
};

TEST_F(RunnerTest, TheFirstFrameBuildsTheApplication) {
  while (CursorShown()) plat::ShowCursor(false);
  // The player's profile, which the first frame loads.
  ASSERT_EQ(gPlayerFile.Create("Tester"), 0);
  gPlayerFile.settingsType.value = PlayerFile::kMulti;
  gPlayerFile.soundfxVolume.value = 0.25f;
  ASSERT_EQ(gPlayerFile.Save(), 0);
  gPlayerFile.ResetForTest();
  std::fill(std::begin(gHWInput.keyboard.keyModes), std::end(gHWInput.keyboard.keyModes), uint8_t{7});
  EXPECT_EQ(RunFrontEnd(0, false), 0);
  ASSERT_NE(gGameOptionsApp, nullptr);
  // Loaded from the layout file, gizmos initialised, the frame updated and drawn.
  const Log log = TakeLog();
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log.front(), std::string("Load:") + gConfig.optionsDir.CStr() + "optionsLayout.osc");
  const auto init = std::find(log.begin(), log.end(), "Init:STATUS");
  EXPECT_NE(init, log.end());
  EXPECT_EQ(std::find(log.begin(), init, "Update:STATUS"), init);  // initialised before the first update
  EXPECT_EQ(log.back(), "Update:STATUS");
  EXPECT_EQ(gPlayerFile.GetSettingsType(), PlayerFile::kGrandPrix);
  EXPECT_FLOAT_EQ(gGameOptionsApp->soundVolume, 0.25f);
  EXPECT_TRUE(CursorShown());
  EXPECT_EQ(gHWInput.keyboard.keyModes[30], 1);  // the entry frame's key preset ran
  EXPECT_EQ(Presents(), 1);
  // Later frames only run and draw; the same application stays.
  GameOptionsApp* app = gGameOptionsApp;
  EXPECT_EQ(RunFrontEnd(1, false), 0);
  EXPECT_EQ(gGameOptionsApp, app);
  EXPECT_EQ(TakeLog(), (Log{"Update:STATUS"}));
  EXPECT_EQ(Presents(), 2);
  EXPECT_EQ(gFrontEndCalls.reenterFrontEnd, 0);
  // A re-entry frame (counter 0) outside Run re-enters the front end; in Run the race's re-entry.
  gGame.phase = Game::kSetup;
  EXPECT_EQ(RunFrontEnd(0, false), 0);
  EXPECT_EQ(gFrontEndCalls.reenterFrontEnd, 1);
  gGame.phase = Game::kRun;
  EXPECT_EQ(RunFrontEnd(0, false), 0);
  EXPECT_EQ(gFrontEndCalls.reenterFrontEnd, 1);
  EXPECT_EQ(gFrontEndCalls.reenterFrontEndInRace, 1);
}

TEST_F(RunnerTest, ANewProfileOpensProfileAddOnce) {
  ASSERT_EQ(ProfileFile(), "");  // no profile yet: LoadMostRecent makes one
  EXPECT_EQ(RunFrontEnd(0, false), 0);
  ASSERT_NE(gGameOptionsApp, nullptr);
  GameOptionsApp& app = *gGameOptionsApp;
  EXPECT_STREQ(app.GetCurrentPageName(), "PROFILE ADD");
  ASSERT_EQ(app.HistoryCount(), 2);
  EXPECT_EQ(PageName(app.HistoryAt(0)), "START");
  EXPECT_EQ(PageName(app.HistoryAt(1)), "2003_PLAYERS_GENERAL");
  EXPECT_EQ(gPlayerFile.newProfile[0], 0);
  EXPECT_EQ(gPlayerFile.newProfile[1], 1);  // the profile added next replaces the placeholder
  // Going back to the start page and re-entering does not open it again.
  app.GotoPage("START", 0);
  EXPECT_EQ(RunFrontEnd(0, false), 0);
  EXPECT_STREQ(app.GetCurrentPageName(), "START");
  // A later run with the profile on disk starts on the start page.
  EXPECT_EQ(RunFrontEnd(1, true), -1);
  ASSERT_NE(ProfileFile(), "");
  gPlayerFile.ResetForTest();
  EXPECT_EQ(RunFrontEnd(0, false), 0);
  ASSERT_NE(gGameOptionsApp, nullptr);
  EXPECT_STREQ(gGameOptionsApp->GetCurrentPageName(), "START");
  EXPECT_EQ(gGameOptionsApp->HistoryCount(), 0);
}

// What a frame's status does: drawn or not, the status returned, the session start,
// back to driving, and the quit that ends the application and saves the profile.
TEST_F(RunnerTest, TheFramesOutcome) {
  const struct {
    int32_t set;  // 0: the gizmos change nothing
    bool quit;
    int32_t result;
    bool drawn;
    int32_t monitor, realtime;
  } kCases[] = {
      {0, false, 0, true, 0, 0},   {5, false, 0, true, 0, 0},   {1, false, 1, false, 1, 0},
      {2, false, 2, false, 0, 1},  {3, false, 3, false, 0, 0},  {4, false, 4, false, 0, 0},
      {0, true, -1, true, 0, 0},   {1, true, -1, false, 0, 0},  {2, true, -1, false, 0, 0},
      {-1, false, -1, false, 0, 0}, {3, true, -1, false, 0, 0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::to_string(c.set) + (c.quit ? " quit" : ""));
    ASSERT_EQ(RunFrontEnd(0, false), 0);
    ASSERT_NE(gGameOptionsApp, nullptr);
    while (!CursorShown()) plat::ShowCursor(true);
    gFrontEndCalls = FrontEndCalls{};
    gSessionStartChecks = SessionStartChecks{};
    gPlayerFile.driverName.Set("Before");
    ASSERT_EQ(gPlayerFile.Save(), 0);
    TakeLog();
    const int presents = Presents();
    setStatus_ = c.set;
    gPlayerFile.driverName.Set("After");
    EXPECT_EQ(RunFrontEnd(1, c.quit), c.result);
    setStatus_ = 0;
    EXPECT_EQ(Presents() - presents, c.drawn ? 1 : 0);
    EXPECT_EQ(gFrontEndCalls.showMonitorPage, c.monitor);
    if (c.monitor) {
      EXPECT_EQ(gFrontEndCalls.lastMonitorFlag, 1);
      EXPECT_STREQ(gSessionStartChecks.order, "FT");
      EXPECT_FALSE(CursorShown());
    } else {
      EXPECT_STREQ(gSessionStartChecks.order, "");
    }
    EXPECT_EQ(gFrontEndCalls.enterRealtime, c.realtime);
    std::string saved;
    swtest::ReadFile(ProfileFile(), saved);
    const bool after = saved.find("\"After\"") != std::string::npos;
    if (c.result == -1) {
      EXPECT_EQ(gGameOptionsApp, nullptr);
      EXPECT_TRUE(after) << "the profile was not saved";
    } else {
      EXPECT_NE(gGameOptionsApp, nullptr);
      EXPECT_FALSE(after);
      RunFrontEnd(1, true);
    }
  }
}

TEST_F(RunnerTest, TheGameApplicationsOwnOperations) {
  GameOptionsApp app;
  app.SetName(std::string(200, 'n').c_str());
  EXPECT_EQ(std::string(app.GetName()), std::string(127, 'n'));
  app.SetName("short");
  EXPECT_STREQ(app.GetName(), "short");
  // The sample tree's Config.ini names the options folder.
  ASSERT_TRUE(gConfig.Load((swtest::SourceDir() + "/data/sample/Config.ini").c_str()));
  // (Config.ini's values read in capitals; names are found without case.)
  EXPECT_STREQ(app.GetLayoutFileName(), "OPTIONS\\optionsLayout.osc");
  EXPECT_STREQ(app.GetDictionaryFileName(), "OPTIONS\\options.dic");
  EXPECT_STREQ(app.GetMasFileName(), "OPTIONS\\options.mas");
  TestGizmo g("U", nullptr);
  EXPECT_TRUE(app.SetUniqueGizmo(63, &g));
  EXPECT_FALSE(app.SetUniqueGizmo(64, &g));
  EXPECT_EQ(app.GetUniqueGizmo(63), &g);
  for (int32_t i : {-1, 64, INT32_MIN, INT32_MAX}) EXPECT_EQ(app.GetUniqueGizmo(i), nullptr) << i;
  EXPECT_EQ(app.CreateGizmo("GenericButton"), nullptr);  // until the gizmo factory lands
}

// The front end's keyboard: the repeat by "Key Repeat Rate", and the key modes
// checked against the kernel's key codes (the system keyboard's codes for the
// plain keys; the extended ones are their second-byte codes + 128).
TEST_F(RunnerTest, TheControlPreset) {
  GameOptionsApp app;
  const struct {
    int32_t rate;
    float delay, interval;
  } kRepeat[] = {{0, -0.4f, -0.07f}, {1, -0.3f, -0.04f}, {2, -0.2f, -0.02f}, {3, -0.1f, 0.0f}, {4, -0.4f, -0.07f}};
  Keyboard& kb = gHWInput.keyboard;
  for (const auto& c : kRepeat) {
    SCOPED_TRACE(c.rate);
    gPlayerFile.keyRepeatRate.value = c.rate;
    kb.repeatDelay = kb.repeatInterval = 5.0f;
    app.ApplyControlPreset();
    EXPECT_FLOAT_EQ(kb.repeatDelay, c.delay);
    EXPECT_FLOAT_EQ(kb.repeatInterval, c.interval);
  }
  for (int i = 0; i < Keyboard::kKeys; ++i) kb.keyModes[i] = static_cast<uint8_t>((i * 7 + 1) % 3);
  app.ApplyControlPreset();
  std::string dump;
  for (int i = 0; i < Keyboard::kKeys; ++i) dump += std::to_string(kb.keyModes[i]) + "\n";
  Write("modes.txt", dump);
  PythonCheck(R"(
import re
codes = {}
for line in open('/usr/include/linux/input-event-codes.h'):
    m = re.match(r'#define\s+(KEY_\w+)\s+(\d+)\b', line)
    if m: codes[m.group(1)] = int(m.group(2))
names = ['BACKSPACE', 'TAB', 'SPACE'] + [str(d) for d in range(10)] + [chr(c) for c in range(65, 91)] + [
    'MINUS', 'EQUAL', 'LEFTBRACE', 'RIGHTBRACE', 'SEMICOLON', 'APOSTROPHE', 'GRAVE', 'BACKSLASH', 'COMMA', 'DOT',
    'SLASH']
typing = {codes['KEY_' + n] for n in names}
# Extended keys share their second byte with the keypad key in the same place: + 128.
typing |= {codes['KEY_KP' + d] + 128 for d in '932468'}
assert len(typing) == 56, len(typing)
level = {codes['KEY_LEFTCTRL'], codes['KEY_LEFTALT'], codes['KEY_LEFTALT'] + 128, codes['KEY_LEFTSHIFT'], codes['KEY_RIGHTSHIFT']}
once = {codes['KEY_ESC'], codes['KEY_ENTER']}
modes = [int(v) for v in open('modes.txt').read().split()]
assert len(modes) == 256
for k in range(256):
    want = 1 if k in typing else 2 if k in level else 0 if k in once else (k * 7 + 1) % 3
    assert modes[k] == want, (k, modes[k], want)
assert modes[157] == (157 * 7 + 1) % 3  # right Control keeps its mode
print('ok')
)");
}

}  // namespace
