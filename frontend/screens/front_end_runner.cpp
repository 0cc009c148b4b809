#include "frontend/screens/front_end_runner.h"

#include <cstring>
#include <memory>

#include "audio/sound.h"
#include "common/trace.h"
#include "frontend/osc_reader.h"
#include "frontend/shared_texts.h"
#include "frontend/screens/game_options_app.h"
#include "frontend/screens/session_start_checks.h"
#include "net/NetComm.h"
#include "presentation/Replay.h"
#include "race/vehicle_slot.h"
#include "shell/game.h"
#include "shell/hwinput.h"
#include "shell/mouse_cursors.h"
#include "shell/plrfile.h"

int32_t gFrontEndStatus = 0;
SessionStartChecks gSessionStartChecks;

namespace {
FrontEndRunner gRunnerForTest = nullptr;
ScreenLoader gScreenLoaderForTest;
// The application the runner built (tests may point gGameOptionsApp at their own).
std::unique_ptr<GameOptionsApp> gOwnedApp;

void NoteCheck(char letter) {
  const size_t n = std::strlen(gSessionStartChecks.order);
  if (n + 1 < sizeof gSessionStartChecks.order) gSessionStartChecks.order[n] = letter;
}

void EntryFrameSetUp(GameOptionsApp& app) {
  if (gGame.phase == Game::kRun && gReplayManager.mode == 2) {
    gHWInput.SetDefaultKeyModes();
  } else {
    app.ApplyControlPreset();
  }
}

// A new profile was made for a first run: the player names it first. The
// placeholder flag stays, so the profile the player adds replaces the placeholder.
void ShowProfileAdd(GameOptionsApp& app) {
  if (!gPlayerFile.newProfile[0]) return;
  gPlayerFile.newProfile[0] = 0;
  app.GotoPage("2003_PLAYERS_GENERAL", 0);
  app.GotoPage("PROFILE ADD", 0);
}

// The first frame on a player's machine; false when the program must end.
bool BuildApplication() {
  gOwnedApp = std::make_unique<GameOptionsApp>();
  GameOptionsApp& app = *gOwnedApp;
  gGameOptionsApp = gOwnedApp.get();
  VehicleSlot::SetCareerNumberQuery(GetCareerCarNumber);
  const bool loaded = gScreenLoaderForTest ? gScreenLoaderForTest(app, app.GetLayoutFileName())
                                           : LoadOptionsScreens(app, app.GetLayoutFileName());
  if (!loaded) return false;
  app.Start();
  gPlayerFile.LoadMostRecent();
  ShowProfileAdd(app);
  gPlayerFile.settingsType.SetClamped(PlayerFile::kGrandPrix);
  app.InitAllGizmos();
  app.soundVolume = gPlayerFile.soundfxVolume.value;
  gSound.PlayMusicFile(nullptr);
  ShowMouseCursor();
  return true;
}

void DestroyApplication() {
  if (!gGameOptionsApp) return;
  gGameOptionsApp->Shutdown();
  if (gOwnedApp.get() == gGameOptionsApp) gOwnedApp.reset();
  gGameOptionsApp = nullptr;
}
}  // namespace

void SetFrontEndRunnerForTest(FrontEndRunner runner) { gRunnerForTest = runner; }

void ResetFrontEndRunnerForTest() {
  gGameOptionsApp = nullptr;
  gOwnedApp.reset();
  gRunnerForTest = nullptr;
  gScreenLoaderForTest = nullptr;
  gFrontEndStatus = 0;
  gSessionStartChecks = SessionStartChecks{};
}
void SetScreenLoaderForTest(ScreenLoader loader) { gScreenLoaderForTest = std::move(loader); }

// A missing screen file leaves an application without layers, which draws "No
// draw stack available"; a report that ends the program gives false.
bool LoadOptionsScreens(GameOptionsApp& app, const char*) {
  Options_OSC_Reader reader;
  reader.LoadOptionsScreens(&app);
  return !reader.Stopped();
}

namespace {
// The checks note their calls, so tests see them run and in which order.
void RunSessionStartChecks() {
  ++gSessionStartChecks.fieldVehicles;
  NoteCheck('F');
  CheckFieldVehicles();
  ++gSessionStartChecks.profileTrack;
  NoteCheck('T');
  CheckProfileTrack();
}
}  // namespace

int32_t RunFrontEnd(int32_t frame_counter, bool quit_request) {
  if (gRunnerForTest) return gFrontEndStatus = gRunnerForTest(frame_counter, quit_request);
  gFrontEndStatus = 5;
  if (!gGameOptionsApp) {
    // A dedicated run: the whole server runs here, and the program quits after it.
    if (gNetComm.RunDedicatedServer()) {
      gFrontEndStatus = -1;
      return -1;
    }
    // Called by a join that no front end started: its own loop paces and ends these frames.
    if (IsAutoJoinWaiting()) return gFrontEndStatus;
    if (!BuildApplication()) {
      SW_TRACE(1, "The front end's screens could not be loaded");
      DestroyApplication();
      gFrontEndStatus = -1;
      return -1;
    }
    AutoJoinSession();
    gNetComm.AutoHost();
    // The join's own frames may have ended the front end already.
    if (gFrontEndStatus == -1 || !gGameOptionsApp) return gFrontEndStatus = -1;
    if (frame_counter == 0) EntryFrameSetUp(*gGameOptionsApp);
  } else if (frame_counter == 0) {
    ShowMouseCursor();
    if (gGame.phase == Game::kRun) {
      ReenterFrontEndInRace();
    } else {
      ReenterFrontEnd();
    }
    EntryFrameSetUp(*gGameOptionsApp);
  }
  GameOptionsApp& app = *gGameOptionsApp;
  app.ProcessInput();
  if (gFrontEndStatus == 5) {
    app.Draw(true);
    if (gFrontEndStatus == 5) gFrontEndStatus = 0;
  }
  gSound.UpdateMusic(-1.0f);
  if (quit_request) gFrontEndStatus = -1;
  switch (gFrontEndStatus) {
    case -1:
      DestroyApplication();
      gPlayerFile.Save();
      break;
    case 1:
      HideMouseCursor();
      RunSessionStartChecks();
      ShowMonitorPage(1);
      break;
    case 2:
      EnterRealtime();
      break;
    default:
      break;
  }
  return gFrontEndStatus;
}
