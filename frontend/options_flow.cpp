// The front end's flow around sessions: which page each game mode returns to,
// the movies, the notices and chat lines, and the overlay open over a race.
// Without an options application (every dedicated run) the page and notice
// steps do nothing.
#include <cstdio>
#include <cstring>

#include "audio/commentary.h"
#include "audio/sound.h"
#include "career/championship.h"
#include "career/career_season.h"
#include "career/race_simulator.h"
#include "common/ascii.h"
#include "engine/device.h"
#include "engine/vidman.h"
#include "frontend/options.h"
#include "frontend/options_layer.h"
#include "frontend/options_page.h"
#include "frontend/screens/front_end_runner.h"
#include "frontend/screens/game_options_app.h"
#include "frontend/screens/race_grid.h"
#include "frontend/screens/season_standings.h"
#include "net/NetComm.h"
#include "presentation/Replay.h"
#include "presentation/camera_manager.h"
#include "presentation/message_display.h"
#include "presentation/util.h"
#include "frontend/scratch.h"
#include "frontend/select_box.h"
#include "race/dynman.h"
#include "race/garage.h"
#include "race/step_probe.h"
#include "race/vehicle_setup.h"
#include "shell/autolaunch.h"
#include "shell/config.h"
#include "shell/game.h"
#include "shell/hwinput.h"
#include "shell/mouse_cursors.h"
#include "shell/plrfile.h"
#include "shell/scene_list.h"
#include "shell/vehicle_list.h"
#include "vehicle/telemetry.h"

FrontEndCalls gFrontEndCalls;
std::vector<ChatRow> gChatRows;

namespace {

constexpr size_t kMaxNoticeChars = 255;
constexpr size_t kMaxChatRows = 1000;
constexpr int32_t kHostChatBox = 11, kClientChatBox = 12;
constexpr int32_t kChatSound = 4;
constexpr int32_t kDriverStandings = 17, kConstructorStandings = 19;

// While set, this takes every movie request made through PlayMovie, so gVidMan is not reached.
MoviePlayer gMoviePlayerForTest;

int32_t GameMode() { return gPlayerFile.GetSettingsType(); }
// The mode is stored in the player file, so every later GameMode() call, in this file or after it,
// sees the change.
void SetGameMode(int32_t mode) { gPlayerFile.settingsType.SetClamped(mode); }

void Goto(const char* page, bool fade) {
  if (gGameOptionsApp) gGameOptionsApp->GotoPage(page, fade ? 1 : 0);
}

// Both sources hand back their own result unchanged; callers that report a result pass it on as it
// is.
int32_t PlayMovie(const char* name) {
  if (gMoviePlayerForTest) return gMoviePlayerForTest(name);
  return gVidMan.PlayMovie(name, true);
}

}  // namespace

int32_t PlayFrontEndMovie(const char* name) { return PlayMovie(name); }

void SetMoviePlayerForTest(MoviePlayer player) { gMoviePlayerForTest = std::move(player); }

// Records the line in gChatRows first, then shows it. A box that is null or not a GenericSelectBox
// still gets its record, but nothing is displayed.
void AppendChatRow(BaseGizmo* box, const char* text) {
  // At 1000 rows the oldest is dropped before the new one goes in, so the record stays at 1000.
  // The rows held by the list box itself are not trimmed here.
  if (gChatRows.size() >= kMaxChatRows) gChatRows.erase(gChatRows.begin());
  gChatRows.push_back({box, text});
  if (auto* list = dynamic_cast<GenericSelectBox*>(box)) {
    list->AddWrappedText(text, nullptr);
    // The count is read after the append, because one wrapped text may have added several rows and
    // the selection has to follow the newest.
    list->SelectRow(list->RowCount(), true);
  }
}

// Works in two parts: the mode decides the active flag and perhaps a page, then the clean-up below
// the switch runs for every mode, including those the switch ignores. Only the purge of temporary
// surfaces depends on the argument.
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
      // The front end becomes active here without a page change; whatever page is current stays.
      gOptions.SetFrontEndActive(true);
      break;
    case PlayerFile::kSchool:
      gOptions.SetFrontEndActive(false);
      break;
    default:
      // Modes not named above leave the active flag as it was.
      break;
  }
  gOptions.ReleaseFrontEndResources();
  if (purge && gGameOptionsApp) gGameOptionsApp->PurgeTemporarySurfaces();
  gSound.ServiceAudio(1);
  gCommentary.StopSpeech();
  gVehicleSetup.ResetReadouts();
}

namespace {

// A step whose callee has not landed yet is noted to the race field's step probe
// under its name, so the order can be checked until the callee takes its place.
void NoteLaterStep(const char* name) { race::NoteStep(name); }

// The qualifying runs the player did not wait for, one simulated lap each.
void FinishQualifying() {
  race::NoteStep("RaceSimulator::FinishRemaining");
  RaceSimulator sim;
  sim.FinishRemaining();
}

// Retires the player's car from a race it has not finished.
void RetireRunningPlayer(bool at_once) {
  VehicleSlot* p = gDynMan.playerSlot;
  // Only a finishStatus of 0 may be retired; a car that already has a result keeps it. This also
  // makes a second call harmless once a status has been set.
  if (!gDynMan.PlayerVehicleActive() || !p || p->scoring.finishStatus != 0) return;
  race::NoteStep("ScoringRecord::Retire", p->slotId);
  p->scoring.Retire(true, at_once);
}

// Leaving a running qualifying session in which the player set at least one lap.
bool QualifyingLapDone() {
  const VehicleSlot* p = gDynMan.playerSlot;
  // All parts must hold: a running phase, a qualifying session, a player slot and one completed
  // lap. With lapsCompleted at 0 the callers skip advancing the season or career.
  return gGame.phase == Game::kRun && gGame.sessionType == kSessionQualify && p && p->scoring.lapsCompleted >= 1;
}

// The post-race grid (unique gizmo 9), filled at once when asked, simulates the
// rest of the race once its page has been drawn. Both steps are noted to the
// probe too, which checks their place in the flow.
void ScheduleGridSimulation(bool fill) {
  // The cast gives null when gizmo 9 is absent or of another type. The probe notes below are still
  // written then, so the order can be checked without any screens.
  auto* grid = gGameOptionsApp ? dynamic_cast<RaceGridSelectBox*>(gGameOptionsApp->GetUniqueGizmo(9)) : nullptr;
  if (fill) {
    race::NoteStep("RaceGridSelectBox::Fill");
    if (grid) grid->Fill(false);
  }
  race::NoteStep("RaceGridSelectBox::ScheduleSimulation");
  if (grid) grid->ScheduleSimulation();
}

}  // namespace

// Hands control from the front end to the driven session. It first settles what the player skipped
// or should see, then switches the front end off, resets input, camera and messages, and last
// readies the player's car. The return value is the season movie's result, or 0 when none was
// played.
int32_t EnterRealtime() {
  ++gFrontEndCalls.enterRealtime;
  HideMouseCursor();
  if (gGameOptionsApp) gGameOptionsApp->PurgeTemporarySurfaces();
  const int32_t mode = GameMode();
  const int32_t session = gGame.sessionType;
  int32_t result = 0;
  if (session == kSessionQualify &&
      (((mode == PlayerFile::kGrandPrix || mode == PlayerFile::kCareer) && gDynMan.HasPlayerVehicle()) ||
       mode == PlayerFile::kChampionship)) {
    // Grand prix and career need a player vehicle for this, while championship does it regardless.
    // In a championship, then, entering qualifying simulates the runs, and entering the race may
    // play the movie instead; the two never happen in one call.
    FinishQualifying();
  } else if (mode == PlayerFile::kChampionship && session == kSessionRace && gPlayerFile.playMovies.value == 1) {
    std::string movie = gConfig.movieDir.CStr();
    movie += "Season.bik";
    result = PlayMovie(movie.c_str());
  }
  // The championship record counts the race the player now drives; a replay
  // watched in a race session is not one.
  if (session == kSessionRace && mode != PlayerFile::kReplay) gChampionship.SetRacePending(true);
  gNetComm.OnFrontEndLeft();
  VehicleSlot* player = gDynMan.playerSlot;
  // Worked out once and reused below, so the steps that wake the slot and those that start the car
  // apply to the same case.
  const bool active = gDynMan.PlayerVehicleActive() && player;
  if (active) {
    player->SetActive(true);
    player->SetOnTrack(true);
    player->SetLive(true);
  }
  gOptions.SetFrontEndActive(false);
  gGame.SetPaused(false);
  gVidMan.SetTimeScale(0);
  // The top layer is told only after the front end has been marked inactive, mirroring
  // ShowPostRaceMonitor, which marks it active before sending the page enter.
  if (gGameOptionsApp && gGameOptionsApp->TopLayer()) gGameOptionsApp->TopLayer()->SendPageLeave();
  gHWInput.Reinitialize();
  gHWInput.SetDefaultKeyModes();
  // Needs only a slot, not an active vehicle, so the view still follows the player's slot when the
  // car is not being driven.
  if (player) gDynMan.SetCurrentVehicle(player->slotId);
  gCameraManager.SelectPreferredOnboard();
  gLetterbox.Hide(0.0f);
  SetScratchQuadTexture();
  gMessageDisplay.Clear();
  gReplayManager.ShowRecordingNotice();
  if (active && mode != PlayerFile::kReplay) {
    VehicleDynamics& car = player->dynamics;
    // All automatic driving reasons are cleared before the restart, and the pace reason is added
    // back only after the AI path has been prepared.
    car.SetAutoDriveReason(false, VehicleDynamics::kAutoDriveAll);
    gAutoLoadList.SaveCurrentSetup();
    player->Restart(false);
    // In a race session with racePhase 2, 3 or 4 the engine is left alone; at phase 1 or 5, or in
    // any other session, it is started here.
    const bool held = session == kSessionRace && gGame.racePhase >= 2 && gGame.racePhase <= 4;
    if (!held) {
      race::NoteStep("VehicleDynamics::StartEngine", player->slotId);
      car.StartEngine(false);
    }
    car.PrepareAIPath();
    car.SetAutoDriveReason(true, VehicleDynamics::kAutoDrivePace);
  }
  race::NoteStep("Telemetry::StartRecording");
  gTelemetry.StartRecording();
  NoteLaterStep("CreateACar::Unload");
  return result;
}

// The way back from driving to the front end. The result is settled and the page chosen first,
// then the front end is made active, and only then are telemetry, engine and audio shut down.
// Outside a race session no page is chosen, but the rest still runs.
void ShowPostRaceMonitor() {
  ++gFrontEndCalls.showPostRaceMonitor;
  gVornDevice.RestoreTextures(gVidMan.trackScene);
  ShowMouseCursor();
  gNetComm.OnFrontEndEntered();
  VehicleSlot* player = gDynMan.playerSlot;
  const bool active = gDynMan.PlayerVehicleActive() && player;
  if (active) {
    // The car drives itself while the steps below run; the same reason is withdrawn near the end,
    // after the engine has stopped and the slot has been restarted.
    player->dynamics.SetAutoDriveReason(true, VehicleDynamics::kAutoDriveAll);
    player->dynamics.SetControlMode(0, true);
  }
  if (gGame.sessionType == kSessionRace) {
    switch (GameMode()) {
      case PlayerFile::kPractice:
      case PlayerFile::kQuick:
      case PlayerFile::kGrandPrix:
        // Retiring comes before the grid is scheduled, so the simulation of the remaining race
        // starts with the player's status already decided.
        RetireRunningPlayer(false);
        ScheduleGridSimulation(false);
        Goto("POST RACE MONITOR", true);
        break;
      case PlayerFile::kCareer:
      case PlayerFile::kChampionship:
        // Career shares the championship path except for damage, which is recorded before the
        // retirement and the later Restart touch the car's slot.
        if (GameMode() == PlayerFile::kCareer) {
          race::NoteStep("CareerParticipant::RecordRaceDamage");
          if (CareerParticipant* p = gPlayerFile.Career().PlayerParticipant()) p->RecordRaceDamage();
        }
        RetireRunningPlayer(false);
        // Unlike the modes above, the grid is filled at once here, before the page opens.
        ScheduleGridSimulation(true);
        Goto("POST RACE MONITOR", true);
        break;
      case PlayerFile::kMulti:
        // Multiplayer passes true for an immediate retirement and schedules no grid simulation.
        RetireRunningPlayer(true);
        Goto("POST RACE MONITOR", true);
        break;
      default:
        break;
    }
  }
  gOptions.SetFrontEndActive(true);
  if (gGameOptionsApp && gGameOptionsApp->TopLayer()) gGameOptionsApp->TopLayer()->SendPageEnter();
  race::NoteStep("Telemetry::CloseFile");
  gTelemetry.CloseFile();
  if (active) {
    race::NoteStep("VehicleDynamics::StopEngine", player->slotId);
    player->dynamics.StopEngine();
    // Restarted only after the telemetry file is closed and the engine stopped, so the reset is
    // not part of the recording.
    player->Restart(false);
  }
  gSound.StopAllAudio();
  gSound.ClearAudioEffect();
  if (active) player->dynamics.SetAutoDriveReason(false, VehicleDynamics::kAutoDriveAll);
  gLetterbox.Hide(0.0f);
  gCameraManager.SetMouseMode(false);
  NoteLaterStep("VehicleGraphics::ReloadUnpainted");
  gCommentary.StopSpeech();
}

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
  // A single-player race waits while the front end is over it.
  if ((mode == PlayerFile::kQuick || mode == PlayerFile::kChampionship) && gGame.sessionType == kSessionRace)
    gGame.SetPaused(true);
  gSound.ServiceAudio(0);
}

// Returns -1 only when there is no options application. Replay and kCurrent keep their page yet
// still return 0, so 0 does not mean that a page was opened.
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

// Leaves the current session for good: each mode first stores or closes its own state, then shared
// resources and slots are reset, and last the page and the next game mode are set. The order
// matters, since the mode is read by the switch and overwritten at the end.
void ShowLobbyOrMainMenu(bool fade) {
  // Kept from the start because it also picks the page at the end: a network game left while
  // running goes to the lobby, otherwise to the main menu.
  const bool running = gGame.phase == Game::kRun;
  if (running) {
    gFrontEndStatus = 3;
    gGame.SetPaused(false);
  }
  bool network = false;
  switch (GameMode()) {
    case PlayerFile::kChampionship:
      if (QualifyingLapDone()) {
        if (ChampionshipSeason* season = gChampionship.CurrentSeason()) {
          // Standings are ranked before the session advances, so the ranking belongs to the
          // qualifying session being left.
          season->RankStandings();
          season->AdvanceSession();
        }
      }
      gPlayerFile.Save();
      break;
    case PlayerFile::kCareer:
      if (QualifyingLapDone()) {
        // The other runs are simulated before AfterSession, which would otherwise work on an
        // incomplete session.
        FinishQualifying();
        gPlayerFile.Career().AfterSession();
      }
      gPlayerFile.Save();
      break;
    case PlayerFile::kMulti:
      // Asked before LeaveSession, because the answer is needed below and leaving may change it.
      // In every other mode it stays false and the main menu is used.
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
  // Comes after the saves and season steps above, which still read the player's slot.
  gDynMan.ResetAllSlots();
  if (gNetComm.IsAutoStartPending()) gOptions.RequestFrontEndQuit();
  if (network) {
    Goto(running ? "MPLOBBY" : "MAIN MENU", fade);
    SetGameMode(PlayerFile::kMulti);
  } else {
    Goto("MAIN MENU", fade);
    // Set after the page change, and it replaces whatever mode was left, including the practice
    // mode a replay was given above.
    SetGameMode(PlayerFile::kGrandPrix);
  }
}

// Returns 1 without playing when movies are off, no scene is selected, the scene has no path or
// the name is too long; otherwise the player's own result.
int32_t PlayTrackIntroMovie() {
  if (gPlayerFile.playMovies.value != 1) return 1;
  const SceneEntry* scene = gSceneList.GetCurrent();
  if (!scene || !scene->pathStem[0]) return 1;
  const char* stem = std::strrchr(scene->pathStem, '\\');
  // Only the part after the last backslash names the movie: a stem of "A\B\Track" with a movie
  // folder of "M\" gives "M\Track.bik". A stem without a backslash is used whole.
  stem = stem ? stem + 1 : scene->pathStem;
  char name[256];
  const int n = std::snprintf(name, sizeof name, "%s%s%s", gConfig.movieDir.CStr(), stem, ".bik");
  // A cut name would play some other movie.
  if (n < 0 || static_cast<size_t>(n) >= sizeof name) return 1;
  return PlayMovie(name);
}

namespace {

// MOVIEDIR and a movie's file name; the movie's result, or 1 with movies off.
int32_t PlayFolderMovie(const char* file) {
  if (gPlayerFile.playMovies.value != 1) return 1;
  std::string name = gConfig.movieDir.CStr();
  name += file;
  return PlayMovie(name.c_str());
}

void SelectProfileScene() { gSceneList.SelectByName(gPlayerFile.sceneDescription.Get()); }

// Races of the season the entry won (its finishing place 1 at the event's race-order index).
int32_t SeasonWins(const ChampionshipSeason& season, const SeasonEntry& entry) {
  int32_t wins = 0;
  for (int32_t n = 0; n < season.EventCount(); ++n) {
    // Results are stored by event index while the loop counts in race order, hence the
    // translation. Indices outside 0 to kRaces - 1 are skipped, which keeps the array access in
    // range.
    const int32_t i = season.EventIndexInRaceOrder(n);
    if (i >= 0 && i < SeasonEntry::kRaces && entry.FinishPosition[i] == 1) ++wins;
  }
  return wins;
}

// First on points and no opponent level on points with more wins: a tie on wins
// goes to the player.
bool PlayerIsChampion(ChampionshipSeason& season) {
  const SeasonEntry& player = *season.PlayerEntry();
  if (player.PointsPosition != 0) return false;
  const int32_t mine = SeasonWins(season, player);
  const int32_t n = season.CountOpponents();
  for (int32_t i = 0; i < n; ++i) {
    const SeasonEntry* o = season.OpponentEntry(i);
    if (o && o->PointsPosition == 0 && SeasonWins(season, *o) > mine) return false;
  }
  return true;
}

}  // namespace

// The order carries the data: the new season supplies the race, the race setup comes before the
// scene is selected, and the intro movie is named after the selected scene.
void EnterSeasonEvent() {
  gGame.SetSession(kSessionPractice4);
  gChampionship.StartNewSeason();
  gChampionship.SetupCurrentRace();
  SelectProfileScene();
  gCommentary.StopSpeech();
  PlayTrackIntroMovie();
}

void RefreshSeasonEvent() {
  gChampionship.SetupCurrentRace();
  SelectProfileScene();
  gCommentary.StopSpeech();
  PlayTrackIntroMovie();
  const ChampionshipSeason* season = gChampionship.CurrentSeason();
  // The session is set only when it differs from the season's, so a refresh in the right session
  // does not set it again.
  if (season && season->GetRaceSession() != gGame.sessionType) gGame.SetSession(season->GetRaceSession());
}

// Prepares the drive but opens no page: the mode becomes championship, the replay manager gets 1
// or 0 from the recording option, and the session is taken from the season after its race has been
// set up.
void LeaveToSeasonSession() {
  gCommentary.StopSpeech();
  gPlayerFile.SetSettingsType(PlayerFile::kChampionship);
  gReplayManager.mode = gPlayerFile.recordReplays.value != 0 ? 1 : 0;
  gFrontEndStatus = 1;
  gChampionship.SetupCurrentRace();
  gDynMan.fieldPreset = true;  // the season's field is in the slots already
  if (const ChampionshipSeason* season = gChampionship.CurrentSeason()) gGame.SetSession(season->GetRaceSession());
}

int32_t SelectSeasonTrack() {
  const ChampionshipSeason* season = gChampionship.CurrentSeason();
  // Race parameters are asked for only when a season exists; either one missing gives the failure
  // result 1. The movie's own result is ignored, so a selected track returns 0 even with movies
  // off.
  const ChampionshipSeason::RaceParams* race = season ? gChampionship.CurrentRaceParameters() : nullptr;
  if (!race) return 1;
  gSceneList.SelectByName(race->TrackName.c_str());
  PlayTrackIntroMovie();
  return 0;
}

// Closes a championship race in a fixed order: results are taken over, the winner's movie plays,
// the season advances, and then the standings lists are filled so that they show the updated
// season.
void ShowChampionshipCeremony() {
  gCommentary.StopSpeech();
  gPlayerFile.UpdateChampionship();
  const VehicleSlot* player = gDynMan.playerSlot;
  if (player && player->scoring.position == 1) PlayFolderMovie("winRace.bik");
  if (ChampionshipSeason* season = gChampionship.CurrentSeason()) {
    season->AdvanceSession();
    gChampionship.UpdateAfterSession();
    // Read only after the advance and update, since those steps can end the season. A season that
    // is not over gets its next race set up instead.
    if (season->SeasonStatus == ChampionshipSeason::kOver) {
      if (PlayerIsChampion(*season)) {
        gChampionship.AddChampionship();
        PlayFolderMovie("Champ_Felbrin.bik");
      }
    } else {
      gChampionship.SetupCurrentRace();
    }
  }
  if (gGameOptionsApp) {
    FillSeasonStandings(gGameOptionsApp->GetUniqueGizmo(kDriverStandings), true);
    FillSeasonStandings(gGameOptionsApp->GetUniqueGizmo(kConstructorStandings), false);
  }
  gFrontEndStatus = 3;
}

void PlayConstructorsMovie() {
  ChampionshipSeason* season = gChampionship.CurrentSeason();
  if (!season || season->SeasonStatus != ChampionshipSeason::kOver) return;
  // Team ranks count from 1, unlike PointsPosition, where 0 is first.
  if (season->TeamRank(season->PlayerEntry()->GetVehicleTeam()) == 1) PlayFolderMovie("winconstructors.bik");
}

void DrawFrontEnd() {
  ++gFrontEndCalls.drawFrontEnd;
  // Draws for status 0, 3 and 5 only; the call is counted in every case.
  if (gGameOptionsApp && (gFrontEndStatus == 0 || gFrontEndStatus == 3 || gFrontEndStatus == 5))
    gGameOptionsApp->Draw(true);
}

void Options::ReleaseFrontEndResources() {
  if (gGameOptionsApp) gGameOptionsApp->ReleaseGizmoResources();
}

// False means the notice was refused: no application, no text, or a moment when the front end is
// neither in setup or post phase nor active. Text over 255 bytes is cut, and strnlen reads no
// further than that.
bool Options::ShowFrontEndNotice(const char* text, float seconds, bool busy) {
  if (!gGameOptionsApp || !text) return false;
  if (gGame.phase != Game::kSetup && gGame.phase != Game::kPost && !frontEndActive) return false;
  // A peer's text is data: kept whole up to the limit, never used as a format.
  const std::string cut(text, strnlen(text, kMaxNoticeChars));
  // A busy notice wins and ignores the seconds. Without busy, zero or negative seconds display
  // nothing, yet the result is still true.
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
  // Host and client have separate boxes, 11 and 12. Any other network mode asks for -1, and a null
  // answer drops the line with no record and no sound.
  const int32_t slot = mode == NetComm::kClient ? kClientChatBox : mode == NetComm::kHost ? kHostChatBox : -1;
  BaseGizmo* box = gGameOptionsApp->GetUniqueGizmo(slot);
  // No chat box on the screens: the line is dropped.
  if (!box) return;
  AppendChatRow(box, text);
  gSound.PlayOneShot(kChatSound, 1.0f);
}

// A forced overlayKind of 0 or more wins. Otherwise 0 means nothing is open, 2 a garage layer, 3 a
// chat page and 1 anything else. The layer is tested first, so a chat page inside a garage layer
// gives 2.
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
