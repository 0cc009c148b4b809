/*
 * Starts a quick race or a replay by itself when the main menu is left idle, and afterwards puts
 * back the settings it saved. During setup Update adds up the time the mouse stays still and calls
 * Launch, which saves and changes the settings. Once the game runs, Update calls OnSessionStart a
 * single time and ends a replay that has looped enough. ReturnToMainMenu finishes with
 * RestoreSettings, which acts only while launched is set; Cancel clears that flag, so it must not
 * come before the restore.
 */
#include "shell/autolaunch.h"

#include <cstdio>

#include "audio/sound.h"
#include "common/ascii.h"
#include "common/file_finder.h"
#include "common/trace.h"
#include "engine/render.h"
#include "engine/vidman.h"
#include "frontend/options.h"
#include "frontend/screens/game_options_app.h"
#include "net/NetComm.h"
#include "presentation/Replay.h"
#include "presentation/hud.h"
#include "presentation/util.h"
#include "shell/config.h"
#include "shell/game.h"
#include "shell/hwinput.h"
#include "shell/mouse_cursors.h"
#include "shell/plrfile.h"
#include "shell/scene_list.h"

AutoLaunch gAutoLaunch;

namespace {
// Indexed by mode number: ModeFromName returns the position of the match, so the order must follow
// the mode constants.
const char* const kModeNames[AutoLaunch::kModeCount] = {"Off", "QuickRace", "Replay", "MultiServer", "MultiClient"};
constexpr const char* kMainMenu = "MAIN MENU";
constexpr float kMaxIdleFrame_s = 0.5f;
constexpr float kDemoRaceLength = 0.05f;
constexpr int32_t kBannerDemo = 1;
constexpr float kShowBars_s = 3.0f, kHideBars_s = 0.1f, kMusicFadeIn_s = 3.0f, kEndFade_s = 0.5f;
constexpr int32_t kGammaBlack = 0, kGammaIdentity = 2;
constexpr int32_t kReplayPlayback = 2, kReplayPlay = 6;
// The replay manager's file name holds at most 255 characters.
constexpr size_t kReplayPathBytes = 256;
}  // namespace

int32_t AutoLaunch::ModeFromName(const char* text) {
  if (!text) return kOff;
  for (int32_t i = 0; i < kModeCount; ++i)
    if (AsciiEqualNoCase(text, kModeNames[i])) return i;
  // Unknown text turns the feature off.
  return kOff;
}

const char* AutoLaunch::ModeName(int32_t index) {
  return index >= 0 && index < kModeCount ? kModeNames[index] : kModeNames[0];
}

void AutoLaunch::Update() {
  // The server runs this once after its loop, in Setup and with no page to test: a
  // launch there would turn the server's exit into a session.
  if (gNetComm.IsDedicatedServer()) return;
  if (mode == kOff) return;
  // Any page but the main menu clears the idle time. Without an options app there is no page to
  // test and the count goes on.
  if (gGameOptionsApp) {
    const char* page = gGameOptionsApp->GetCurrentPageName();
    if (!page || !AsciiEqualNoCase(page, kMainMenu)) {
      idleTimer = 0.0f;
      return;
    }
  }
  if (gGame.phase == Game::kSetup) {
    // The mouse alone counts as activity: keys do not.
    const MouseState& m = gHWInput.mouse;
    const int32_t now[5] = {m.x, m.y, m.leftButton, m.middleButton, m.rightButton};
    bool same = true;
    for (int32_t i = 0; i < 5; ++i) same = same && now[i] == inputSnapshot[i];
    if (same) {
      const double frame_s = gVidMan.frameTime;
      // One frame adds at most 0.5 s, so a 10 s stall cannot trigger a launch by itself; a zero,
      // negative or NaN frame time adds nothing.
      idleTimer += frame_s > 0.0 ? static_cast<float>(frame_s < kMaxIdleFrame_s ? frame_s : kMaxIdleFrame_s) : 0.0f;
    } else {
      idleTimer = 0.0f;
    }
    for (int32_t i = 0; i < 5; ++i) inputSnapshot[i] = now[i];
    if (idleTimer >= launchTime) {
      Launch();
      // Cleared even if Launch started nothing, so the next attempt waits the full launchTime
      // again instead of coming every frame.
      idleTimer = 0.0f;
      replayLoopLimit = 0;
    }
  } else if (gGame.phase == Game::kRun && launched) {
    gSound.UpdateMusic(-1.0f);
    if (!started) {
      OnSessionStart();
      started = true;
    }
    // With the limit at 0, the replay ends as soon as the loop count reaches 1.
    if (mode == kReplay && gReplayManager.GetLoopCount() > replayLoopLimit) {
      gRender.FadeGammaEffect(kGammaIdentity, kGammaBlack, kEndFade_s, true);
      gRender.FadeGammaEffect(kGammaBlack, kGammaIdentity, kEndFade_s, false);
      gGame.phase = Game::kPost;
      if (gGameOptionsApp) gGameOptionsApp->GotoPage(kMainMenu, 0);
    }
  }
}

void AutoLaunch::Cancel() {
  launched = false;
  started = false;
  idleTimer = 0.0f;
}

// Must run once per launch: a second call before RestoreSettings would save the demo's values as
// the player's own.
void AutoLaunch::ChangeSettingsForDemo(int32_t game_mode) {
  savedGameMode = gPlayerFile.settingsType.value;
  gPlayerFile.settingsType.SetClamped(game_mode);
  gOptions.BreakFrontEndLoop();
  gPlayerFile.raceLength[PlayerFile::kCurrent].SetClamped(kDemoRaceLength);  // not put back
  savedKeyboardFocus = gHWInput.keyboard.modeWord;
  gHWInput.keyboard.modeWord = Keyboard::kFocusAutoLaunch;
}

void AutoLaunch::Launch() {
  HideMouseCursor();
  if (mode == kQuickRace) {
    savedNoPlayer = gPlayerFile.noPlayer;
    gPlayerFile.noPlayer = 1;  // no local player takes part
    ChangeSettingsForDemo(PlayerFile::kQuick);
    ShowMonitorPage(1);
    launched = true;
    started = false;
    return;
  }
  if (mode != kReplay) return;  // MultiServer and MultiClient start nothing

  const char* folder = gConfig.replayDir.CStr();
  gFileFinder.Search("*.vcr", false, folder, true);
  const int32_t count = gFileFinder.GetCount();
  if (count <= 0) {
    ShowMouseCursor();
    return;
  }
  // Starts over after the last replay, and also when the folder now holds fewer files: with three
  // the order is 0, 1, 2, 0.
  if (nextReplayIndex >= count || nextReplayIndex < 0) nextReplayIndex = 0;
  bool found = gFileFinder.First();
  // The replay is reached by stepping from the first match; found turns false if the list ends
  // early.
  for (int32_t i = 0; found && i < nextReplayIndex; ++i) found = gFileFinder.Next();
  // A path that does not fit is refused, never cut (a cut one could name another
  // file); the index still moves on, so the next launch tries the next replay.
  const char* name = found ? gFileFinder.GetPath() : nullptr;  // null: too long for the finder
  char path[kReplayPathBytes];
  const int n = name ? std::snprintf(path, sizeof path, "%s%s", folder, name) : -1;
  // snprintf returns the length the whole path needs, so 256 or more means it was cut; 255
  // characters still fit. A missing name arrives here as -1.
  if (n < 0 || static_cast<size_t>(n) >= sizeof path) {
    SW_TRACE(1, "Replay path too long, not played: %.200s%.200s", folder, name ? name : "");
    ++nextReplayIndex;
    ShowMouseCursor();
    return;
  }
  savedNoPlayer = 0;  // the profile's own value is not changed
  ChangeSettingsForDemo(PlayerFile::kReplay);
  launched = true;
  started = false;
  // Kept for RestoreSettings, which selects this scene again; a quick race saves none.
  savedScene.Assign(gPlayerFile.sceneFile.Get());
  gReplayManager.SetFileName(path);
  gReplayManager.mode = kReplayPlayback;
  ShowMonitorPage(0);
  ++nextReplayIndex;
}

void AutoLaunch::OnSessionStart() {
  if (mode != kQuickRace && mode != kReplay) return;
  if (mode == kReplay) EnterRealtime();
  gHud.SetBanner(kBannerDemo);
  gLetterbox.Show(kShowBars_s);
  // RestoreSettings stops the music under the same volume test.
  if (gPlayerFile.musicVolume.value > 0.0f) {
    gSound.PlayMusicFile(nullptr);
    gSound.FadeInMusic(kMusicFadeIn_s, nullptr);
  }
  if (mode == kReplay) gReplayManager.SetControl(kReplayPlay);
}

// Leaves launched set, so until Cancel runs another call would write the saved values again.
void AutoLaunch::RestoreSettings() {
  if (!launched || (mode != kQuickRace && mode != kReplay)) return;
  gHWInput.keyboard.modeWord = savedKeyboardFocus;
  if (mode == kQuickRace) gPlayerFile.noPlayer = savedNoPlayer;
  gPlayerFile.settingsType.SetClamped(savedGameMode);
  gLetterbox.Hide(kHideBars_s);
  if (gPlayerFile.musicVolume.value > 0.0f) gSound.StopMusic();
  if (mode == kReplay && *savedScene.CStr() != '\0') {
    gSceneList.SelectByFile(savedScene.CStr());
    gSceneList.ApplyCurrent();
  }
}

// Also fits a session that was not launched from here: RestoreSettings then returns at once.
void AutoLaunch::ReturnToMainMenu() {
  ShowPostRaceMonitor();
  ReenterFrontEnd();
  if (IsRunningLocalSession() && gGameOptionsApp) gGameOptionsApp->GotoPage(kMainMenu, 1);
  RestoreSettings();
}
