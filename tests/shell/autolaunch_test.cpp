// Auto-launch, frames stepped by hand with the frame time set by the test, over a
// test options application whose page the test sets.
#include "shell/autolaunch.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "audio/sound.h"
#include "common/trace.h"
#include "engine/render.h"
#include "engine/vidman.h"
#include "frontend/options.h"
#include "frontend/screens/front_end_runner.h"
#include "frontend/screens/game_options_app.h"
#include "net/NetComm.h"
#include "net/net_comm_impl.h"
#include "platform/window.h"
#include "presentation/Replay.h"
#include "presentation/hud.h"
#include "presentation/util.h"
#include "shell/config.h"
#include "shell/game.h"
#include "shell/hwinput.h"
#include "shell/plrfile.h"
#include "shell/scene_list.h"
#include "tests/support/reset_managers.h"
#include "tests/support/test_support.h"

namespace {

// Stands in for the options application: GetCurrentPageName answers with whatever the test put in
// page, and GotoPage logs "name/flag" without changing page. A recorded jump therefore never moves
// the idle count off the main menu.
class TestOptionsApp : public GameOptionsApp {
 public:
  const char* GetCurrentPageName() const override { return page; }
  int32_t GotoPage(const char* name, int32_t flag) override {
    gotos.push_back(std::string(name) + "/" + std::to_string(flag));
    return 1;
  }
  const char* page = "MAIN MENU";
  std::vector<std::string> gotos;
};

// Front-end frames of `frame_s` each.
void Frames(int32_t count, double frame_s) {
  // The frame time is left set after the loop, so a later call to Update outside this helper would
  // still use it.
  gVidMan.frameTime = frame_s;
  for (int32_t i = 0; i < count; ++i) gAutoLaunch.Update();
}

// The cursor is a show count, visible at zero or above. Raising it returns the new count and
// lowering it again leaves the state as found, so n - 1 is the count before the call: at -1 the
// raise returns 0, and 0 - 1 = -1 reads as hidden.
bool CursorShown() {
  const int32_t n = plat::ShowCursor(true);
  plat::ShowCursor(false);
  return n - 1 >= 0;
}

class AutoLaunchTest : public ::testing::Test {
 protected:
  // The reset comes first so that the application pointer and probes are installed on clean
  // managers. The closing loop raises the cursor count until it is visible, because a test that
  // hides it would otherwise affect the next one.
  void SetUp() override {
    swtest::ResetAllManagers();
    dir.Enter();
    gGame.phase = Game::kSetup;
    gGameOptionsApp = &app;
    gSound.SetMusicProbe([this](const char* call, float s) { music.push_back(call + std::string(" ") + Num(s)); });
    gRender.fadeProbe = [this](int from, int to, float s, bool wait) {
      fades.push_back(std::to_string(from) + ">" + std::to_string(to) + " " + Num(s) + (wait ? " wait" : ""));
    };
    while (!CursorShown()) plat::ShowCursor(true);
  }
  // Runs before the fixture's members are destroyed, while app and the two logs that the probes
  // write through the captured pointer still exist.
  void TearDown() override { swtest::ResetAllManagers(); }
  // "%g" drops trailing zeros, which is why the expected logs read "FadeInMusic 3" and "2>0 0.5"
  // rather than "3.000000".
  static std::string Num(float v) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", v);
    return text;
  }
  // The profile as a player left it before the launch.
  void PlayerProfile() {
    // Each value differs from what a QuickRace launch writes (1, kQuick, 0.05 and
    // kFocusAutoLaunch), so both the change and the putting back can be seen.
    gPlayerFile.noPlayer = 0;
    gPlayerFile.settingsType.value = PlayerFile::kChampionship;
    gPlayerFile.raceLength[PlayerFile::kCurrent].value = 0.5f;
    gHWInput.keyboard.modeWord = Keyboard::kFocusGame;
  }
  void WriteReplays(const std::vector<std::string>& names) {
    // ASSERT_TRUE needs a function returning void, and a failed write leaves this helper only; the
    // calling test goes on with the failure recorded.
    for (const std::string& n : names) ASSERT_TRUE(swtest::WriteFile(dir.Join(n), "replay"));
  }

  swtest::ScopedTempDir dir;
  TestOptionsApp app;
  std::vector<std::string> music, fades;
};

// The idle count: only the mouse (position and buttons) and the page reset it; the
// frame time counts clamped to 0..0.5 s; only the Setup phase counts.
TEST_F(AutoLaunchTest, IdleCount) {
  // The rows rest on the launch time in force after a reset, 75 s. At 0.5 s a frame, 149 frames
  // reach 74.5 s and wait, while the 150th reaches 75 s, launches and leaves the count at zero.
  const struct {
    const char* name;
    int32_t mode;
    std::function<void(TestOptionsApp&)> act;
    float idle_s;
    bool launched;
  } kCases[] = {
      {"off", AutoLaunch::kOff, [](TestOptionsApp&) { Frames(200, 0.5); }, 0.0f, false},
      {"74.5 s", AutoLaunch::kQuickRace, [](TestOptionsApp&) { Frames(149, 0.5); }, 74.5f, false},
      {"75 s launches", AutoLaunch::kQuickRace, [](TestOptionsApp&) { Frames(150, 0.5); }, 0.0f, true},
      {"a 1.0 s frame counts 0.5", AutoLaunch::kQuickRace, [](TestOptionsApp&) { Frames(149, 1.0); }, 74.5f, false},
      {"no time backwards", AutoLaunch::kQuickRace,
       [](TestOptionsApp&) {
         // Four frames add 4 x 0.25 = 1.0 s; the three negative ones are clamped to zero and leave
         // it there.
         Frames(4, 0.25);
         Frames(3, -1.0);
       },
       1.0f, false},
      {"page in lower case", AutoLaunch::kQuickRace,
       [](TestOptionsApp& a) {
         a.page = "main menu";
         Frames(150, 0.5);
       },
       0.0f, true},
      {"mouse moved", AutoLaunch::kQuickRace,
       [](TestOptionsApp&) {
         Frames(100, 0.5);
         // The frame that finds the mouse moved drops the 50 s already counted and adds nothing of
         // its own, so the two frames after it make 1.0 s.
         gHWInput.mouse.x = 5;
         Frames(3, 0.5);
       },
       1.0f, false},
      {"mouse moved vertically", AutoLaunch::kQuickRace,
       [](TestOptionsApp&) {
         Frames(100, 0.5);
         gHWInput.mouse.y = -1;
         Frames(1, 0.5);
       },
       0.0f, false},
      {"left button", AutoLaunch::kQuickRace,
       [](TestOptionsApp&) {
         Frames(100, 0.5);
         gHWInput.mouse.leftButton = 1;
         Frames(1, 0.5);
       },
       0.0f, false},
      {"middle button", AutoLaunch::kQuickRace,
       [](TestOptionsApp&) {
         Frames(100, 0.5);
         gHWInput.mouse.middleButton = 1;
         Frames(1, 0.5);
       },
       0.0f, false},
      {"right button released", AutoLaunch::kQuickRace,
       [](TestOptionsApp&) {
         gHWInput.mouse.rightButton = 1;
         Frames(101, 0.5);
         // Letting go is a change just like pressing. The first frame after the release clears the
         // count and the second adds 0.5 s; if the release went unnoticed the result would be
         // larger.
         gHWInput.mouse.rightButton = 0;
         Frames(2, 0.5);
       },
       0.5f, false},
      {"another page", AutoLaunch::kQuickRace,
       [](TestOptionsApp& a) {
         Frames(100, 0.5);
         // Leaving the main menu clears the 50 s and holds the count at zero for as long as the
         // other page is shown.
         a.page = "OPTIONS";
         Frames(100, 0.5);
       },
       0.0f, false},
      {"no current page", AutoLaunch::kQuickRace,
       [](TestOptionsApp& a) {
         Frames(100, 0.5);
         // A null page name has to be handled as "not the main menu" rather than compared as text.
         a.page = nullptr;
         Frames(1, 0.5);
       },
       0.0f, false},
      {"no application: no page test", AutoLaunch::kQuickRace,
       [](TestOptionsApp&) {
         gGameOptionsApp = nullptr;
         Frames(150, 0.5);
       },
       0.0f, true},
      {"keys alone", AutoLaunch::kQuickRace,
       [](TestOptionsApp&) {
         // Codes 30 and 31 alternate so that each frame carries a different key event, yet all 100
         // frames count: 100 x 0.5 = 50 s.
         for (int32_t i = 0; i < 100; ++i) {
           gHWInput.keyboard.pending[0] = static_cast<uint16_t>(30 + i % 2);
           gHWInput.keyboard.pendingCount = 1;
           gHWInput.keyboard.keyState[30 + i % 2] = Keyboard::kEvent | Keyboard::kHeld;
           Frames(1, 0.5);
         }
       },
       50.0f, false},
      {"outside Setup", AutoLaunch::kQuickRace,
       [](TestOptionsApp&) {
         // Each phase gets 200 x 0.5 = 100 s, well past the 75 s limit, so a count that ran in
         // either phase would show as a launch.
         gGame.phase = Game::kRun;
         Frames(200, 0.5);
         gGame.phase = Game::kInit;
         Frames(200, 0.5);
       },
       0.0f, false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    swtest::ResetAllManagers();
    gGame.phase = Game::kSetup;
    // A separate application for each row keeps a changed page from leaking into the next. The
    // global pointer is cleared at the end of the body because this object dies there.
    TestOptionsApp a;
    gGameOptionsApp = &a;
    gAutoLaunch.SetMode(c.mode);
    c.act(a);
    EXPECT_FLOAT_EQ(gAutoLaunch.idleTimer, c.idle_s);
    EXPECT_EQ(gAutoLaunch.IsActive(), c.launched);
    // The break request has to follow the launch exactly: raised with it, and left down in the
    // rows where nothing starts.
    EXPECT_EQ(gOptions.breakRequest, c.launched);
    gGameOptionsApp = nullptr;
  }
}

// A QuickRace launch and what RestoreSettings puts back ("Race Length" stays).
TEST_F(AutoLaunchTest, QuickRace) {
  // The silent run matters because RestoreSettings must not stop music when the volume is zero;
  // the rest of the behaviour is the same for both volumes.
  for (const float volume : {0.2f, 0.0f}) {
    SCOPED_TRACE(volume);
    swtest::ResetAllManagers();
    // The application and the music probe are installed again after the reset. This probe logs the
    // call name without its number, so the expected list holds plain "StopMusic".
    gGameOptionsApp = &app;
    gSound.SetMusicProbe([this](const char* call, float) { music.push_back(call); });
    music.clear();
    gGame.phase = Game::kSetup;
    PlayerProfile();
    gPlayerFile.musicVolume.value = volume;
    gAutoLaunch.SetMode(AutoLaunch::kQuickRace);
    gAutoLaunch.SetLaunchTime(2.0f);
    // 4 x 0.5 = 2.0 s reaches the launch time set above exactly, so the launch falls on the fourth
    // frame.
    Frames(4, 0.5);
    ASSERT_TRUE(gAutoLaunch.IsActive());
    // Launching and starting are separate flags: launched is set here in Setup, while started
    // waits for the first frame of the Run phase.
    EXPECT_FALSE(gAutoLaunch.started);
    EXPECT_FALSE(CursorShown());
    EXPECT_EQ(gPlayerFile.noPlayer, 1);
    EXPECT_EQ(gPlayerFile.settingsType.value, PlayerFile::kQuick);
    EXPECT_TRUE(gOptions.breakRequest);
    EXPECT_FLOAT_EQ(gPlayerFile.raceLength[PlayerFile::kCurrent].value, 0.05f);
    EXPECT_EQ(gHWInput.keyboard.modeWord, Keyboard::kFocusAutoLaunch);
    EXPECT_EQ(gFrontEndCalls.showMonitorPage, 1);
    EXPECT_EQ(gFrontEndCalls.lastMonitorFlag, 1);

    gAutoLaunch.RestoreSettings();
    EXPECT_EQ(gHWInput.keyboard.modeWord, Keyboard::kFocusGame);
    EXPECT_EQ(gPlayerFile.noPlayer, 0);
    EXPECT_EQ(gPlayerFile.settingsType.value, PlayerFile::kChampionship);
    EXPECT_FLOAT_EQ(gPlayerFile.raceLength[PlayerFile::kCurrent].value, 0.05f);
    EXPECT_FLOAT_EQ(gLetterbox.Rate(), 10.0f);  // out over 0.1 s
    EXPECT_EQ(music, volume > 0.0f ? std::vector<std::string>{"StopMusic"} : std::vector<std::string>{});
    EXPECT_TRUE(gAutoLaunch.IsActive());  // until the next Cancel
  }
}

// Replay launches cycle through the replay folder's own "*.vcr" files.
TEST_F(AutoLaunchTest, ReplayCycle) {
  ASSERT_TRUE(swtest::WriteFile(dir.Join("VCR/sub/a0.vcr"), "replay"));
  WriteReplays({"VCR/b.vcr", "VCR/A.VCR", "VCR/c.Vcr", "VCR/x.vcr.bak"});
  // Two tracks are needed so that the current one can change after the launch; ONE is current when
  // the launches save it.
  gSceneList.AddSceneFile("SEASON04\\TRACKS\\ONE\\ONE.SCN");
  gSceneList.AddSceneFile("SEASON04\\TRACKS\\TWO\\TWO.SCN");
  ASSERT_TRUE(gSceneList.SelectByFile("SEASON04\\TRACKS\\ONE\\ONE.SCN"));
  gSceneList.ApplyCurrent();
  gAutoLaunch.SetMode(AutoLaunch::kReplay);
  PlayerProfile();
  gPlayerFile.noPlayer = 1;
  // Three files qualify, so the fourth launch wraps round to the first. The names in the subfolder
  // and with a further ".bak" ending must not turn up.
  for (const char* expected : {"VCR\\A.VCR", "VCR\\b.vcr", "VCR\\c.Vcr", "VCR\\A.VCR"}) {
    SCOPED_TRACE(expected);
    // Cancel clears the active flag, so IsActive below proves this launch and not the one before;
    // it does not rewind the replay cycle. The profile values are put back too, since each launch
    // replaces them and saves what it found.
    gAutoLaunch.Cancel();
    gOptions.breakRequest = false;
    gPlayerFile.settingsType.value = PlayerFile::kChampionship;
    gHWInput.keyboard.modeWord = Keyboard::kFocusGame;
    gAutoLaunch.Launch();
    ASSERT_TRUE(gAutoLaunch.IsActive());
    EXPECT_EQ(gReplayManager.fileName, expected);
    EXPECT_EQ(gReplayManager.mode, 2);
    EXPECT_TRUE(gOptions.breakRequest);
    EXPECT_EQ(gFrontEndCalls.lastMonitorFlag, 0);
  }
  EXPECT_EQ(gFrontEndCalls.showMonitorPage, 4);
  EXPECT_EQ(gPlayerFile.noPlayer, 1);  // the profile's value is untouched
  EXPECT_EQ(gAutoLaunch.savedNoPlayer, 0);
  EXPECT_EQ(gPlayerFile.settingsType.value, PlayerFile::kReplay);
  EXPECT_FLOAT_EQ(gPlayerFile.raceLength[PlayerFile::kCurrent].value, 0.05f);
  EXPECT_EQ(gHWInput.keyboard.modeWord, Keyboard::kFocusAutoLaunch);

  // The replay's own track became current; RestoreSettings brings back the saved one.
  ASSERT_TRUE(gSceneList.SelectByFile("SEASON04\\TRACKS\\TWO\\TWO.SCN"));
  gSceneList.ApplyCurrent();
  gAutoLaunch.RestoreSettings();
  EXPECT_STREQ(gPlayerFile.sceneFile.Get(), "SEASON04\\TRACKS\\ONE\\ONE.SCN");
  EXPECT_EQ(gPlayerFile.settingsType.value, PlayerFile::kChampionship);
  EXPECT_EQ(gHWInput.keyboard.modeWord, Keyboard::kFocusGame);
  // A Replay launch leaves noPlayer alone and savedNoPlayer stays at 0. Restoring in this mode
  // must not copy that 0 over the player's own 1.
  EXPECT_EQ(gPlayerFile.noPlayer, 1);
}

// Against find(1) and Python's sorted: the files the Replay launches cycle through.
TEST_F(AutoLaunchTest, ReplayCycleMatchesFind) {
  // Six of these nine files qualify. Beta.VCR and beta.vcr differ in case alone, and the
  // underscore and the blank test the sort order further.
  WriteReplays({"VCR/zeta.vcr", "VCR/Beta.VCR", "VCR/beta.vcr", "VCR/_under.vcr", "VCR/Alpha.vcr", "VCR/x.vcr.bak",
                "VCR/sub/deep.vcr", "VCR/notes.txt", "VCR/a b.vcr"});
  std::string listed;
  ASSERT_EQ(swtest::RunPythonCheck("tests/shell/replay_cycle_check.py", {dir.Join("VCR")}, &listed), 0) << listed;
  gAutoLaunch.SetMode(AutoLaunch::kReplay);
  std::string played;
  // With six files the seventh launch plays the first one again, so the script's listing has to
  // end with that repeat for the texts to match.
  for (int32_t i = 0; i < 7; ++i) {
    gAutoLaunch.Launch();
    // Cuts the four characters of "VCR\" so that bare file names are compared.
    played += gReplayManager.fileName.substr(4) + "\n";
  }
  EXPECT_EQ(played, listed);
}

// An empty replay folder: the cursor comes back, nothing launches, the count starts
// again. A path over 255 characters is refused (never cut) and the next launch
// tries the next file.
TEST_F(AutoLaunchTest, ReplayWithoutAPlayableFile) {
  gAutoLaunch.SetMode(AutoLaunch::kReplay);
  Frames(150, 0.5);
  EXPECT_FALSE(gAutoLaunch.IsActive());
  EXPECT_TRUE(CursorShown());
  EXPECT_FALSE(gOptions.breakRequest);
  EXPECT_FLOAT_EQ(gAutoLaunch.idleTimer, 0.0f);
  // One more frame shows that counting resumed from zero after the failed launch, instead of
  // trying again at once.
  Frames(1, 0.5);
  EXPECT_FLOAT_EQ(gAutoLaunch.idleTimer, 0.5f);

  // "VCR\" and 251 characters fit in 255; one more does not.
  const std::string fits = std::string(247, 'a') + ".vcr", tooLong = std::string(248, 'b') + ".vcr";
  WriteReplays({"VCR/" + fits, "VCR/" + tooLong, "VCR/c.vcr"});
  PlayerProfile();
  const struct {
    std::string played;  // empty: nothing launched
  } kLaunches[] = {{"VCR\\" + fits}, {""}, {"VCR\\c.vcr"}, {"VCR\\" + fits}, {""}};
  // The refused file still uses up its turn: launch two finds the "b" name and starts nothing,
  // launch three goes on to c.vcr, and launch five meets the long name again after the wrap.
  for (const auto& l : kLaunches) {
    SCOPED_TRACE(l.played);
    gAutoLaunch.Cancel();
    // Cleared so that a refused launch leaves an empty name here; otherwise the previous replay's
    // name would remain and hide the result.
    gReplayManager.fileName.clear();
    gPlayerFile.settingsType.value = PlayerFile::kChampionship;
    gAutoLaunch.Launch();
    EXPECT_EQ(gAutoLaunch.IsActive(), !l.played.empty());
    EXPECT_EQ(gReplayManager.fileName, l.played);
    EXPECT_EQ(CursorShown(), l.played.empty());
    if (l.played.empty()) {
      // The refusal has to come before the settings are changed, or the player would be left in
      // replay mode with nothing running.
      EXPECT_EQ(gPlayerFile.settingsType.value, PlayerFile::kChampionship);
    }
  }
}

// The Run phase of a launched session: the music every frame, the start-up step
// once, and a replay's end at its first wrap.
TEST_F(AutoLaunchTest, RunPhase) {
  // In the music lists the first Run frame gives the first UpdateMusic and, with the volume above
  // zero, the play and fade-in calls. The other two frames add one UpdateMusic each, which shows
  // that the start-up step is not repeated.
  const struct {
    const char* name;
    int32_t mode;
    float volume;
    std::vector<std::string> music;
    int32_t enterRealtime, control;
  } kCases[] = {
      {"quick race", AutoLaunch::kQuickRace, 0.2f,
       {"UpdateMusic -1", "PlayMusicFile 0", "FadeInMusic 3", "UpdateMusic -1", "UpdateMusic -1"}, 0, 0},
      {"quick race, no music", AutoLaunch::kQuickRace, 0.0f, {"UpdateMusic -1", "UpdateMusic -1", "UpdateMusic -1"}, 0,
       0},
      {"replay", AutoLaunch::kReplay, 0.2f,
       {"UpdateMusic -1", "PlayMusicFile 0", "FadeInMusic 3", "UpdateMusic -1", "UpdateMusic -1"}, 1, 6},
  };
  WriteReplays({"VCR/one.vcr"});
  // The managers are not reset between rows, so the state a row checks is cleared by hand.
  // app.gotos is left to grow, because the last check of the test reads the jumps of all three
  // rows together.
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    music.clear();
    fades.clear();
    gHud.ResetForTest();
    gHud.CreateWidgets();
    gFrontEndCalls = FrontEndCalls{};
    // Put to 0 so that the 6 expected after a replay starts must come from this row.
    gReplayManager.SetControl(0);
    gPlayerFile.musicVolume.value = c.volume;
    gGame.phase = Game::kSetup;
    gAutoLaunch.Cancel();
    gAutoLaunch.SetMode(c.mode);
    gAutoLaunch.Launch();
    ASSERT_TRUE(gAutoLaunch.IsActive());
    gGame.phase = Game::kRun;
    Frames(3, 0.5);
    EXPECT_EQ(music, c.music);
    EXPECT_TRUE(gAutoLaunch.started);
    EXPECT_EQ(gHud.CurrentBanner(), 1);
    EXPECT_FLOAT_EQ(gLetterbox.Rate(), 1.0f / 3.0f);  // in over 3.0 s
    EXPECT_EQ(gFrontEndCalls.enterRealtime, c.enterRealtime);
    EXPECT_EQ(gReplayManager.GetControl(), c.control);
    EXPECT_EQ(gGame.phase, Game::kRun);
    // No fade may happen while the replay is still on its first pass.
    EXPECT_TRUE(fades.empty());
  }
  // The replay wraps once: fade out waiting, fade in not waiting, Post, the menu.
  gReplayManager.vcr.loopCount = 1;
  Frames(1, 0.5);
  EXPECT_EQ(fades, (std::vector<std::string>{"2>0 0.5 wait", "0>2 0.5"}));
  EXPECT_EQ(gGame.phase, Game::kPost);
  // Each launch in a single-player mode showed the monitor page first.
  EXPECT_EQ(app.gotos, (std::vector<std::string>{"2003_SLPLYR_MONITOR/1", "2003_SLPLYR_MONITOR/1", "MAIN MENU/0"}));
}

// MultiServer and MultiClient hide the cursor and start nothing; ReturnToMainMenu
// after each mode; Cancel.
TEST_F(AutoLaunchTest, OtherModesReturnAndCancel) {
  WriteReplays({"VCR/one.vcr"});
  // The jump lists hold the launch and the return together. QuickRace visits the monitor page and
  // then the main menu, Replay has the return alone, and the two multiplayer modes make no jump.
  const struct {
    const char* name;
    int32_t mode;
    bool launched;
    std::vector<std::string> gotos;
  } kCases[] = {
      {"multi server", AutoLaunch::kMultiServer, false, {}},
      {"multi client", AutoLaunch::kMultiClient, false, {}},
      {"quick race", AutoLaunch::kQuickRace, true, {"2003_SLPLYR_MONITOR/1", "MAIN MENU/1"}},
      {"replay", AutoLaunch::kReplay, true, {"MAIN MENU/1"}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    app.gotos.clear();
    gFrontEndCalls = FrontEndCalls{};
    gOptions.breakRequest = false;
    gAutoLaunch.Cancel();
    PlayerProfile();
    gAutoLaunch.SetMode(c.mode);
    gAutoLaunch.SetLaunchTime(1.0f);
    // 2 x 0.5 s reaches the 1 s launch time. The cursor is hidden in all four modes, even where no
    // session follows.
    Frames(2, 0.5);
    EXPECT_FALSE(CursorShown());
    EXPECT_EQ(gAutoLaunch.IsActive(), c.launched);
    EXPECT_EQ(gOptions.breakRequest, c.launched);
    EXPECT_EQ(gFrontEndCalls.showMonitorPage, c.launched ? 1 : 0);
    EXPECT_EQ(gHWInput.keyboard.modeWord, c.launched ? Keyboard::kFocusAutoLaunch : Keyboard::kFocusGame);

    gGame.phase = Game::kRun;
    Frames(1, 0.5);
    gGame.phase = Game::kPost;  // race control's end-of-session step stores it first
    // The post-race monitor and the re-entry to the front end are expected once in each mode,
    // launched or not. For launched modes the return also puts back the settings, so this test
    // never calls RestoreSettings itself.
    gAutoLaunch.ReturnToMainMenu();
    EXPECT_EQ(gFrontEndCalls.showPostRaceMonitor, 1);
    EXPECT_EQ(gFrontEndCalls.reenterFrontEnd, 1);
    EXPECT_EQ(app.gotos, c.gotos);
    EXPECT_EQ(gHWInput.keyboard.modeWord, Keyboard::kFocusGame);
    EXPECT_EQ(gPlayerFile.settingsType.value, PlayerFile::kChampionship);

    // Given a value other than zero so that the clearing done by Cancel can be seen.
    gAutoLaunch.idleTimer = 3.0f;
    gAutoLaunch.Cancel();
    EXPECT_FALSE(gAutoLaunch.IsActive());
    EXPECT_FALSE(gAutoLaunch.started);
    EXPECT_FLOAT_EQ(gAutoLaunch.idleTimer, 0.0f);
    // The next row counts idle time again, which needs the Setup phase, and its cursor check means
    // something only if the cursor starts out visible.
    gGame.phase = Game::kSetup;
    while (!CursorShown()) plat::ShowCursor(true);
  }
}

// The server runs Update once after its loop, in Setup with no application: with
// QuickRace and a launch time of 0 that would launch and turn its exit into a session.
TEST_F(AutoLaunchTest, NothingOnTheDedicatedServer) {
  gNetComm.Impl().dedicatedFlag = true;
  ASSERT_TRUE(gNetComm.IsDedicatedServer());
  gGameOptionsApp = nullptr;
  gAutoLaunch.SetMode(AutoLaunch::kQuickRace);
  gAutoLaunch.SetLaunchTime(0.0f);
  PlayerProfile();
  // A frame of 0 s already meets a launch time of 0, and the null application skips the page test,
  // so the dedicated flag is what must hold the launch back.
  Frames(1, 0.0);
  EXPECT_FALSE(gAutoLaunch.IsActive());
  EXPECT_FALSE(gOptions.breakRequest);
  EXPECT_EQ(gPlayerFile.settingsType.value, PlayerFile::kChampionship);
  EXPECT_EQ(gPlayerFile.noPlayer, 0);
}

// Options::Setup cancels auto-launch once as it enters the front end, and updates
// it after every front-end frame: each frame moves the mouse, and the next frame
// finds it in auto-launch's snapshot.
TEST_F(AutoLaunchTest, OptionsSetupDrivesIt) {
  // Static storage lets the lambda below use the list without capturing it. It outlives the test,
  // so it is cleared before use in case the test is repeated.
  static std::vector<int32_t> seen;
  seen.clear();
  // Frames 0 to 2 return 5 and keep the front end running; frame 3 returns -1 and ends it, making
  // four frames.
  SetFrontEndRunnerForTest([](int32_t frame, bool) -> int32_t {
    // Records -1 if the session is active or idle time is left over, otherwise the mouse x that
    // the last Update stored. Frame 0 sees 0 and sets x to 1, the Update after it stores 1, and
    // frame 1 sees that 1.
    seen.push_back(gAutoLaunch.IsActive() || gAutoLaunch.idleTimer != 0.0f ? -1 : gAutoLaunch.inputSnapshot[0]);
    gHWInput.mouse.x = frame + 1;
    return frame < 3 ? 5 : -1;
  });
  gGameOptionsApp = nullptr;
  gAutoLaunch.SetMode(AutoLaunch::kQuickRace);
  gAutoLaunch.SetLaunchTime(1000.0f);
  // A stale launch and idle time are planted here. Without the Cancel on entry, frame 0 would
  // record -1 instead of 0.
  gAutoLaunch.launched = true;
  gAutoLaunch.idleTimer = 7.0f;
  EXPECT_EQ(gOptions.Setup(), 1);
  EXPECT_EQ(seen, (std::vector<int32_t>{0, 1, 2, 3}));
  // Frame 3 set x to 4, so this holds only if Update also runs after the frame that ends the loop.
  EXPECT_EQ(gAutoLaunch.inputSnapshot[0], 4);
}

}  // namespace
