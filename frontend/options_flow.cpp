// The front end's flow around sessions: which page each game mode returns to,
// the movies, the notices and chat lines, and the overlay open over a race.
// Without an options application (every dedicated run) the page and notice
// steps do nothing.
#include <cstdio>
#include <cstring>

#include "audio/commentary.h"
#include "audio/sound.h"
#include "common/ascii.h"
#include "engine/vidman.h"
#include "frontend/options.h"
#include "frontend/options_layer.h"
#include "frontend/options_page.h"
#include "frontend/screens/front_end_runner.h"
#include "frontend/screens/game_options_app.h"
#include "net/NetComm.h"
#include "race/dynman.h"
#include "race/vehicle_setup.h"
#include "shell/autolaunch.h"
#include "shell/config.h"
#include "shell/game.h"
#include "shell/mouse_cursors.h"
#include "shell/plrfile.h"
#include "shell/scene_list.h"
#include "shell/vehicle_list.h"

FrontEndCalls gFrontEndCalls;
std::vector<ChatRow> gChatRows;

namespace {

constexpr size_t kMaxNoticeChars = 255;
constexpr size_t kMaxChatRows = 1000;
constexpr int32_t kHostChatBox = 11, kClientChatBox = 12;
constexpr int32_t kChatSound = 4;

MoviePlayer gMoviePlayerForTest;

int32_t GameMode() { return gPlayerFile.GetSettingsType(); }
void SetGameMode(int32_t mode) { gPlayerFile.settingsType.SetClamped(mode); }

void Goto(const char* page, bool fade) {
  if (gGameOptionsApp) gGameOptionsApp->GotoPage(page, fade ? 1 : 0);
}

int32_t PlayMovie(const char* name) {
  if (gMoviePlayerForTest) return gMoviePlayerForTest(name);
  return gVidMan.PlayMovie(name, true);
}

}  // namespace

void SetMoviePlayerForTest(MoviePlayer player) { gMoviePlayerForTest = std::move(player); }

void AppendChatRow(BaseGizmo* box, const char* text) {
  if (gChatRows.size() >= kMaxChatRows) gChatRows.erase(gChatRows.begin());
  gChatRows.push_back({box, text});
}

void ShowMonitorPage(int32_t purge) {
  ++gFrontEndCalls.showMonitorPage;
  gFrontEndCalls.lastMonitorFlag = purge;
  switch (GameMode()) {
    case PlayerFile::kPractice:
    case PlayerFile::kQuick:
    case PlayerFile::kGrandPrix:
    case PlayerFile::kCareer:
      gOptions.SetFrontEndActive(true);
      Goto("2003_SLPLYR_MONITOR", true);
      break;
    case PlayerFile::kChampionship:
      gOptions.SetFrontEndActive(true);
      Goto("2003_CHAMPIONSHIP_MONITOR_(P)", true);
      break;
    case PlayerFile::kMulti:
    case PlayerFile::kReplay:
      gOptions.SetFrontEndActive(true);
      break;
    case PlayerFile::kSchool:
      gOptions.SetFrontEndActive(false);
      break;
    default:
      break;
  }
  gOptions.ReleaseFrontEndResources();
  if (purge && gGameOptionsApp) gGameOptionsApp->PurgeTemporarySurfaces();
  gSound.ServiceAudio(1);
  gCommentary.StopSpeech();
  gVehicleSetup.ResetReadouts();
}

// Until the session hand-over lands (the player's car, cameras, telemetry): the
// calls are counted.
void EnterRealtime() { ++gFrontEndCalls.enterRealtime; }
void ShowPostRaceMonitor() { ++gFrontEndCalls.showPostRaceMonitor; }

void ReenterFrontEnd() {
  ++gFrontEndCalls.reenterFrontEnd;
  ShowMouseCursor();
  gOptions.SetFrontEndActive(false);
  gSound.PlayMusicFile(nullptr);
  gVehicleList.SelectByFile(gPlayerFile.vehicleFile.Get());
}

void ReenterFrontEndInRace() {
  ++gFrontEndCalls.reenterFrontEndInRace;
  const int32_t mode = GameMode();
  if ((mode == PlayerFile::kQuick || mode == PlayerFile::kChampionship) && gGame.sessionType == kSessionRace)
    gGame.SetPaused(false);
  gSound.ServiceAudio(0);
}

int32_t ShowModeMonitorPage() {
  if (!gGameOptionsApp) return -1;
  switch (GameMode()) {
    case PlayerFile::kMulti:
      Goto(gNetComm.IsServer() ? "2003_MULTI_HOST_MONITOR" : "2003_MULTI_CLIENT_MONITOR", true);
      break;
    case PlayerFile::kReplay:
    case PlayerFile::kCurrent:
      break;
    default:
      Goto("MONITORPAGE", true);
      break;
  }
  return 0;
}

void ShowCarManagerPage() {
  if (!gNetComm.IsNetworkGame()) {
    Goto("2003_SLPLYR_CAR_MANAGER", true);
  } else if (gNetComm.IsServer()) {
    Goto("2003_MULTI_HOST_CAR_MANAGER_(P)", true);
  } else {
    Goto("2003_MULTI_CLIENT_CAR_MANAGER_(P)", true);
  }
}

void ShowLobbyOrMainMenu(bool fade) {
  const bool running = gGame.phase == Game::kRun;
  if (running) {
    gFrontEndStatus = 3;
    gGame.SetPaused(true);
  }
  bool network = false;
  switch (GameMode()) {
    case PlayerFile::kChampionship:
    case PlayerFile::kCareer:
      // The season's qualifying hand-over joins here with the championship and career screens.
      gPlayerFile.Save();
      break;
    case PlayerFile::kMulti:
      network = gNetComm.IsNetworkGame();
      gNetComm.LeaveSession();
      gPlayerFile.RestoreVehicleChoice();
      break;
    case PlayerFile::kReplay:
      SetGameMode(PlayerFile::kPractice);
      break;
    default:
      break;
  }
  gCommentary.StopSpeech();
  gOptions.ReleaseFrontEndResources();
  gDynMan.ResetAllSlots();
  if (gNetComm.IsAutoStartPending()) gOptions.RequestFrontEndQuit();
  if (network) {
    Goto(running ? "MPLOBBY" : "MAIN MENU", fade);
    SetGameMode(PlayerFile::kMulti);
  } else {
    Goto("MAIN MENU", fade);
    SetGameMode(PlayerFile::kGrandPrix);
  }
}

int32_t PlayTrackIntroMovie() {
  if (gPlayerFile.playMovies.value != 1) return 1;
  const SceneEntry* scene = gSceneList.GetCurrent();
  if (!scene || !scene->pathStem[0]) return 1;
  const char* stem = std::strrchr(scene->pathStem, '\\');
  stem = stem ? stem + 1 : scene->pathStem;
  char name[256];
  const int n = std::snprintf(name, sizeof name, "%s%s%s", gConfig.movieDir.CStr(), stem, ".bik");
  // A cut name would play some other movie.
  if (n < 0 || static_cast<size_t>(n) >= sizeof name) return 1;
  return PlayMovie(name);
}

void DrawFrontEnd() {
  ++gFrontEndCalls.drawFrontEnd;
  if (gGameOptionsApp && (gFrontEndStatus == 0 || gFrontEndStatus == 3 || gFrontEndStatus == 5))
    gGameOptionsApp->Draw(true);
}

void Options::ReleaseFrontEndResources() {
  if (gGameOptionsApp) gGameOptionsApp->ReleaseGizmoResources();
}

bool Options::ShowFrontEndNotice(const char* text, float seconds, bool busy) {
  if (!gGameOptionsApp || !text) return false;
  if (gGame.phase != Game::kSetup && gGame.phase != Game::kPost && !frontEndActive) return false;
  // A peer's text is data: kept whole up to the limit, never used as a format.
  const std::string cut(text, strnlen(text, kMaxNoticeChars));
  if (busy) {
    gGameOptionsApp->ShowBusyNotice(cut.c_str());
  } else if (seconds > 0.0f) {
    gGameOptionsApp->ShowTimedNotice(cut.c_str(), seconds);
  }
  return true;
}

void Options::AddChatLine(const char* text) {
  if (!gGameOptionsApp || !text) return;
  const int32_t mode = gNetComm.GetNetworkMode();
  const int32_t slot = mode == NetComm::kClient ? kClientChatBox : mode == NetComm::kHost ? kHostChatBox : -1;
  BaseGizmo* box = gGameOptionsApp->GetUniqueGizmo(slot);
  // No chat box on the screens: the line is dropped.
  if (!box) return;
  AppendChatRow(box, text);
  gSound.PlayOneShot(kChatSound, 1.0f);
}

int32_t Options::GetOverlayKind() const {
  if (overlayKind >= 0) return overlayKind;
  if (!frontEndActive || !gGameOptionsApp) return 0;
  const OptionsLayerBase* top = gGameOptionsApp->TopLayer();
  if (!top) return 0;
  // Page and layer names are upper-cased as they are read: both are found without case.
  const char* layer = top->GetName();
  if (layer && AsciiContainsNoCase(layer, "garage")) return 2;
  const char* page = top->currentPage ? top->currentPage->GetName() : nullptr;
  if (page && AsciiContainsNoCase(page, "chat")) return 3;
  return 1;
}
