// The buttons that move the player through the screens and the sessions: the main
// menu's way on, the circuit and car choices, back to driving, finishing and
// advancing sessions, the way back after a session, and the game-mode choice.
// Every loop that walks the sessions stops at the race or after as many steps as
// there are sessions to pass.
#include <cstdint>
#include <functional>

#include "ai/steward.h"
#include "audio/commentary.h"
#include "audio/sound.h"
#include "career/career_season.h"
#include "career/championship.h"
#include "career/championship_season.h"
#include "career/race_simulator.h"
#include "common/trace.h"
#include "engine/vidman.h"
#include "frontend/options.h"
#include "frontend/screens/app_button.h"
#include "frontend/screens/front_end_runner.h"
#include "frontend/screens/game_options_app.h"
#include "frontend/screens/gizmo_types.h"
#include "frontend/screens/race_grid.h"
#include "net/NetComm.h"
#include "race/dynman.h"
#include "race/step_probe.h"
#include "race/vehicle_setup.h"
#include "shell/game.h"
#include "shell/hwinput.h"
#include "shell/plrfile.h"

namespace {

constexpr int32_t kNetworkClient = 3;
constexpr int32_t kNetworkJoining = 4;
constexpr int32_t kSessionSteps = 7;  // practice 1 to the race at most
// Keeps a simulator that never reports its end from hanging the front end.
constexpr int32_t kMaxQualifyingSteps = 1'000'000;
constexpr float kQualifyingTimeLimit_s = 1e9f;

QualifyingStepper gQualifyingStepperForTest;

int32_t Mode() { return gPlayerFile.GetSettingsType(); }
void SetMode(int32_t mode) { gPlayerFile.settingsType.SetClamped(mode); }
int32_t RunSessions() { return gPlayerFile.runSessions[PlayerFile::kCurrent].value; }

// The rest of the session, simulated by the race grid (unique gizmo 6).
void SimulateRestOfSession() {
  // Does nothing without an application, or when gizmo 6 is absent or of another class, since the
  // cast then gives null.
  if (GameOptionsApp* app = FrontEndApp())
    if (auto* grid = dynamic_cast<RaceGridSelectBox*>(app->GetUniqueGizmo(6))) grid->SimulateRest();
}

// Whether "Run Sessions" has the player drive this session.
bool IsRunSession(int32_t session) {
  // The setting 0 has the player drive practice 4, qualifying, warm-up and the race; 2 leaves only
  // the race; any other value gives qualifying and the race. Sessions not named here, such as
  // practice 1, are passed over whatever the setting.
  switch (session) {
    case kSessionRace: return true;
    case kSessionQualify: return RunSessions() != 2;
    case kSessionPractice4:
    case kSessionWarmup: return RunSessions() == 0;
    default: return false;
  }
}

// A fresh simulator to its end, bounded; then the next car is finished.
void SimulateQualifying() {
  gSound.StopAllAudio();
  gGame.SetPaused(false);
  // The notice is drawn by hand because the loop below holds this thread until the simulation
  // ends, so the caller gets no chance to draw a frame in between.
  gOptions.ShowFrontEndNotice("Simulating Qualification", 0.001f, false);
  DrawFrontEnd();
  RaceSimulator sim;
  int32_t steps = 0;
  for (;;) {
    const int32_t going =
        gQualifyingStepperForTest ? gQualifyingStepperForTest() : sim.StepSimulatedRace(kQualifyingTimeLimit_s);
    if (going == 0) break;
    // Reaching the limit is not treated as a failure: it is traced, and the session is still
    // closed below as after a normal end.
    if (++steps >= kMaxQualifyingSteps) {
      SW_TRACE(1, "Qualifying simulation stopped after %d steps without an end", kMaxQualifyingSteps);
      break;
    }
  }
  gSteward.FinishNextVehicle();
}

// ---- Navigation ----

int32_t MainPageNavigationRelease(AppButton&) {
  // Returns 0 in every mode, so the screen file's own RELEASE actions run as well. Modes without a
  // case choose no page here and leave the way on to those actions.
  switch (Mode()) {
    case PlayerFile::kPractice:
    case PlayerFile::kQuick:
    case PlayerFile::kGrandPrix:
      GotoFrontEndPage("SELECTCIRCUITPAGE");
      break;
    case PlayerFile::kChampionship:
      GotoFrontEndPage("2003_Career_News");
      break;
    case PlayerFile::kMulti:
      GotoFrontEndPage("MPLOBBY");
      break;
    default:
      break;
  }
  return 0;
}

int32_t CircuitSelectRelease(AppButton&) {
  gCommentary.StopSpeech();
  // FinishSessionRelease leaves the session it ended in its button's word. Writing kSessionNone
  // here drops such a mark before a newly chosen circuit is driven. The cast leaves a gizmo of any
  // other class alone.
  if (GameOptionsApp* app = FrontEndApp())
    if (auto* finish = dynamic_cast<AppButton*>(app->GetUniqueGizmo(1))) finish->word = kSessionNone;
  gPlayerFile.displayTrackStats.SetClamped(0);
  if (Mode() == PlayerFile::kMulti) GotoFrontEndPage("MPRULESSETTINGS");
  else gFrontEndStatus = 1;
  return -1;
}

// The mode is a template argument because a row holds plain function pointers, which cannot carry
// a value of their own. Each mode thus gets its own function.
template <int32_t kMode>
int32_t ModeAndTeamDriverRelease(AppButton&) {
  SetMode(kMode);
  GotoFrontEndPage("TEAMDRIVERPAGE");
  return 0;
}

bool IsConnectedClient() { return Mode() == PlayerFile::kMulti && gNetComm.GetNetworkMode() == kNetworkClient; }

// Second half of a client's vehicle request: TeamDriverRelease sends it, and this update collects
// the answer. For everyone else it returns at once and leaves the button's state alone.
void TeamDriverUpdate(AppButton& b) {
  if (!IsConnectedClient()) return;
  gNetComm.ProcessIncoming();
  // Tested after ProcessIncoming, so a connection found lost while reading is handled in the same
  // update. The session is left before the lobby page opens.
  if (!gNetComm.IsTransportConnected()) {
    gNetComm.LeaveSession();
    GotoFrontEndPage("MPLOBBY");
    return;
  }
  const int32_t result = gNetComm.TakeVehicleRequestResult();
  // Result 0 keeps the button disabled; any other value enables it. With 2 the client moves on to
  // its monitor page, while 3 only shows the notice, so the player can choose again and press once
  // more.
  b.SetDisabled(result == 0 ? 1 : 0);
  if (result == 2) {
    gFrontEndStatus = 1;
    GotoFrontEndPage("2003_MULTI_CLIENT_MONITOR");
  } else if (result == 3) {
    gOptions.ShowFrontEndNotice("Vehicle in use.", 2.0f, false);
  }
}

int32_t TeamDriverRelease(AppButton& b) {
  gCommentary.StopSpeech();
  switch (Mode()) {
    case PlayerFile::kChampionship:
      EnterSeasonEvent();
      gPlayerFile.SetSettingsType(PlayerFile::kChampionship);
      SetMode(PlayerFile::kChampionship);
      GotoFrontEndPage("CH_RESUME");
      return -1;
    case PlayerFile::kMulti:
      // A connected client stays on this page with the button disabled, which stops a second
      // request while the first is open; TeamDriverUpdate acts on the answer. A host, or a client
      // without a connection, goes to the track selection instead.
      if (gNetComm.GetNetworkMode() == kNetworkClient && gNetComm.IsTransportConnected()) {
        gNetComm.RequestVehicle();
        b.SetDisabled(1);
      } else {
        GotoFrontEndPage("MP HOST TRACK SELECT");
      }
      return -1;
    case PlayerFile::kPractice:
    case PlayerFile::kQuick:
    case PlayerFile::kGrandPrix:
    case PlayerFile::kSchool:
      GotoFrontEndPage("SELECTCIRCUITPAGE");
      return -1;
    default:
      return 0;
  }
}

// ---- Back to driving ----

bool MayReturnToDriving() {
  // Each test below can refuse on its own, and only a state that passes them all allows driving.
  // Without a player slot the two tests on the player's car are skipped and the session and
  // network tests decide.
  if (gSteward.AllVehiclesFinished()) return false;
  const VehicleSlot* p = gDynMan.playerSlot;
  // In qualifying, a player's car with control mode 0 may not go back out once it has completed a
  // lap.
  if (p && gGame.sessionType == kSessionQualify && p->dynamics.controlMode == 0 && p->scoring.lapsCompleted >= 1)
    return false;
  if (p && p->scoring.finishStatus != 0) return false;
  // In race phases 5 and 8 the way back closes once the clock has passed the end time: with an end
  // time of 3600, a clock of 3600 still allows it and 3601 does not.
  if ((gGame.racePhase == 5 || gGame.racePhase == 8) && gSteward.endTime < gVidMan.raceClock) return false;
  const int32_t network = gNetComm.GetNetworkMode();
  return network == 0 || network == kNetworkJoining;
}

void ToRealtimeUpdate(AppButton& b) { b.SetDisabled(MayReturnToDriving() ? 0 : 1); }

int32_t ToRealtimeRelease(AppButton& b) {
  gCommentary.StopSpeech();
  if (gGame.sessionType == kSessionRace) {
    // The row sets no word, so this question is asked only for a button whose type passes a
    // nonzero argument, and then only in a race with a changed setup. It returns before any
    // resource is released, because the front end must stay usable for the confirmation page.
    if (b.word != 0 && gVehicleSetup.changed) {
      GotoFrontEndPage("TOREALTIMESETUPCONFIRM");
      return -1;
    }
    ShowModeMonitorPage();
  }
  gOptions.ReleaseFrontEndResources();
  gFrontEndStatus = 2;
  return -1;
}

// ---- Sessions ----

void FinishSessionUpdate(AppButton& b) {
  const int32_t mode = Mode();
  // The comparison is strict: once the clock reaches the end time there is nothing left to cut
  // short, and the button goes disabled.
  const bool enabled = (mode == PlayerFile::kGrandPrix || mode == PlayerFile::kChampionship) &&
                       gGame.sessionType != kSessionRace && gSteward.endTime > gVidMan.raceClock;
  b.SetDisabled(enabled ? 0 : 1);
}

// The rest of the session is simulated before the steward finishes the next vehicle. The session
// type is noted last in the word, where CircuitSelectRelease can clear it again.
int32_t FinishSessionRelease(AppButton& b) {
  gGame.SetPaused(false);
  SimulateRestOfSession();
  gSteward.FinishNextVehicle();
  b.SetDisabled(1);
  b.word = static_cast<uint32_t>(gGame.sessionType);
  return 0;
}

// Moves on to the next session the player drives, passing the others. Returns 1 when the state
// cannot be advanced, which cancels the button's RELEASE actions, and 0 otherwise.
int32_t NextSessionRelease(AppButton&) {
  gChampionship.UpdateTrackStat();
  // In a network game only the server may advance, and it takes a single step: the skipping of
  // sessions below is for local games.
  if (gNetComm.GetNetworkMode() != 0) {
    if (!gNetComm.IsServer()) return 1;
    gFrontEndStatus = 4;
    return gNetComm.StartNextSession() ? 0 : 1;
  }
  gGame.SetPaused(false);
  // A qualifying left early is completed first, while it is still the current session, so the cars
  // have their results before the state moves on.
  if (gGame.sessionType == kSessionQualify) {
    SimulateRestOfSession();
    gSteward.FinishNextVehicle();
  }
  // With RunSessions() at 2 and practice 4 just over, the first advance reaches qualifying, which
  // is simulated, the second advance in the same step reaches warm-up, and the next step reaches
  // the race and returns 0.
  for (int32_t step = 0; step < kSessionSteps; ++step) {
    if (gOptions.SetGameStateForSession() != 0) return 1;
    gFrontEndStatus = 4;
    if (IsRunSession(gGame.sessionType)) return 0;
    // A qualifying passed without being run still gets its results.
    if (gGame.sessionType == kSessionQualify) {
      SimulateQualifying();
      if (gOptions.SetGameStateForSession() != 0) return 1;
      if (IsRunSession(gGame.sessionType)) return 0;
    }
  }
  return 0;
}

// Besides setting the button's look, this passes sessions the player does not drive without
// waiting for a press, so a mere update can change the session and block while qualifying is
// simulated.
void NextSessionUpdate(AppButton& b) {
  const int32_t mode = Mode();
  if (mode == PlayerFile::kPractice) {
    b.SetVisible(0);
    return;
  }
  if (mode == PlayerFile::kGrandPrix || mode == PlayerFile::kChampionship || mode == PlayerFile::kCareer) {
    for (int32_t step = 0; step < kSessionSteps; ++step) {
      const int32_t t = gGame.sessionType;
      // Ends the walk at a session the player drives, or at any type outside practice 1 to
      // warm-up, the race included.
      if (t < kSessionPractice1 || t > kSessionWarmup || IsRunSession(t)) break;
      if (t == kSessionQualify) {
        SimulateQualifying();
        if (gOptions.SetGameStateForSession() == 0) gFrontEndStatus = 4;
        // The walk ends after a simulated qualifying even when the next session is not driven
        // either; a warm-up to be skipped is passed on the next update.
        break;
      }
      if (gOptions.SetGameStateForSession() != 0) break;
      gFrontEndStatus = 4;
    }
  }
  b.SetVisible(1);
  b.SetDisabled(gGame.sessionType == kSessionRace ? 1 : 0);
}

// ---- Monitors and the way back ----

int32_t BackToMonitorRelease(AppButton&) {
  if (gGame.phase != Game::kRun) return 0;
  ShowModeMonitorPage();
  gHWInput.Post();
  gHWInput.Setup();
  gHWInput.Init();
  gHWInput.Restart();
  return -1;
}

int32_t MonitorRelease(AppButton&) {
  ShowModeMonitorPage();
  return -1;
}

void PostRaceNavigationUpdate(AppButton& b) {
  // The button is held only while a local game is running and half distance has not been reached.
  // Multiplayer, or any phase other than kRun, frees it at once.
  const bool hold = gGame.phase == Game::kRun && Mode() != PlayerFile::kMulti && !gSteward.halfDistance;
  b.SetDisabled(hold ? 1 : 0);
}

int32_t PostRaceNavigationRelease(AppButton&) {
  gCommentary.StopSpeech();
  switch (Mode()) {
    case PlayerFile::kChampionship: {
      ShowChampionshipCeremony();
      const ChampionshipSeason* season = gChampionship.CurrentSeason();
      // A missing season takes the same way as one still going on, to the championship's main
      // page.
      GotoFrontEndPage(season && season->SeasonStatus == ChampionshipSeason::kOver ? "CH_END SEASON SUMMARY"
                                                                                   : "CHAMPIONSHIP MAIN");
      return -1;
    }
    case PlayerFile::kMulti:
      GotoFrontEndPage(gNetComm.IsServer() ? "2003_MULTI_HOST_MONITOR" : "2003_MULTI_CLIENT_MONITOR");
      return -1;
    case PlayerFile::kCareer: {
      CareerSeason& career = gPlayerFile.Career();
      // The index is noted before NextRace, so the test is about the race just driven. With 16
      // races, index 14 leads back to the career page and index 15, the last, to the postseason
      // summary.
      const int32_t noted = career.RaceIndex();
      career.NextRace();
      GotoFrontEndPage(noted < career.SeasonRacesCount() - 1 ? "2003_CAREER_MAIN" : "2003_CAREER_POSTSEASON_SUMMARY");
      gFrontEndStatus = 3;
      return -1;
    }
    default:
      GotoFrontEndPage("MAIN MENU");
      gFrontEndStatus = 3;
      return -1;
  }
}

// Acts only while the game is in kRun. In other phases the return of 0 leaves the whole navigation
// to the screen file's actions.
int32_t ReturnToMainRelease(AppButton&) {
  if (gGame.phase == Game::kRun) {
    gCommentary.Close();
    ShowLobbyOrMainMenu(false);
  }
  return 0;
}

// ---- Game modes ----

template <int32_t kMode>
int32_t ModeWithSettingsRelease(AppButton&) {
  gPlayerFile.SetSettingsType(kMode);
  SetMode(kMode);
  return 0;
}

// With a season under way its race is set up and the screen file's actions lead on. Without one
// there is nothing to set up, so the player is sent to the basic settings and those actions are
// cancelled.
int32_t ChampionshipModeRelease(AppButton&) {
  gPlayerFile.SetSettingsType(PlayerFile::kChampionship);
  SetMode(PlayerFile::kChampionship);
  if (gChampionship.CurrentSeason()) {
    gChampionship.SetupCurrentRace();
    return 0;
  }
  GotoFrontEndPage("CH_BASIC_SETTINGS");
  return -1;
}

// Unlike ModeWithSettingsRelease, this sets the mode without calling SetSettingsType; the
// multiplayer and replay choices use it.
template <int32_t kMode>
int32_t ModeOnlyRelease(AppButton&) {
  SetMode(kMode);
  return 0;
}

// Operations not named in a row stay null, and AppButton then uses its default. The rows must have
// static storage, because the registered factory and each button refer to them rather than copy
// them.
constexpr AppButtonRow kMainPageNavigation{.releaseHook = MainPageNavigationRelease};
constexpr AppButtonRow kCircuitSelect{.releaseHook = CircuitSelectRelease};
constexpr AppButtonRow kTeamDriver{.releaseHook = TeamDriverRelease, .updateEnabled = TeamDriverUpdate};
constexpr AppButtonRow kQuickrace{.releaseHook = ModeAndTeamDriverRelease<PlayerFile::kQuick>};
constexpr AppButtonRow kGrandPrix{.releaseHook = ModeAndTeamDriverRelease<PlayerFile::kGrandPrix>};
constexpr AppButtonRow kToRealtime{.releaseHook = ToRealtimeRelease, .updateEnabled = ToRealtimeUpdate};
// The word starts at 2 when the type passes no argument, and FinishSessionRelease later overwrites
// it with the session it ended.
constexpr AppButtonRow kFinishSession{
    .releaseHook = FinishSessionRelease, .updateEnabled = FinishSessionUpdate, .word = 2};
constexpr AppButtonRow kNextSession{.releaseHook = NextSessionRelease, .updateEnabled = NextSessionUpdate};
constexpr AppButtonRow kBackToMonitor{.releaseHook = BackToMonitorRelease};
constexpr AppButtonRow kMonitor{.releaseHook = MonitorRelease};
constexpr AppButtonRow kPostRaceNavigation{
    .releaseHook = PostRaceNavigationRelease, .updateEnabled = PostRaceNavigationUpdate};
constexpr AppButtonRow kReturnToMain{.releaseHook = ReturnToMainRelease};
constexpr AppButtonRow kPractice{.releaseHook = ModeWithSettingsRelease<PlayerFile::kPractice>};
constexpr AppButtonRow kQuickRaceMode{.releaseHook = ModeWithSettingsRelease<PlayerFile::kQuick>};
constexpr AppButtonRow kGrandPrixMode{.releaseHook = ModeWithSettingsRelease<PlayerFile::kGrandPrix>};
constexpr AppButtonRow kChampionshipMode{.releaseHook = ChampionshipModeRelease};
constexpr AppButtonRow kMultiPlayerMode{.releaseHook = ModeOnlyRelease<PlayerFile::kMulti>};
constexpr AppButtonRow kReplayMode{.releaseHook = ModeOnlyRelease<PlayerFile::kReplay>};

}  // namespace

void SetQualifyingStepperForTest(QualifyingStepper stepper) { gQualifyingStepperForTest = std::move(stepper); }

// Two names may share a row and differ only in their type's argument, as the two ToRealtime
// buttons can. The table may be local because registration keeps just the row pointers, not the
// table's entries.
void RegisterAppFlowButtonTypes() {
  const struct {
    const char* type;
    const AppButtonRow* row;
  } kTypes[] = {
      {"APP_Button_MainPageNavigation", &kMainPageNavigation},
      {"APP_Button_CircuitSelect", &kCircuitSelect},
      {"APP_Button_TeamDriver", &kTeamDriver},
      {"APP_Button_Quickrace", &kQuickrace},
      {"APP_Button_GrandPrix", &kGrandPrix},
      {"APP_Button_ToRealtime", &kToRealtime},
      {"APP_Button_ToRealtimeCheckSetup", &kToRealtime},
      {"APP_Unique_Button_FinishSession", &kFinishSession},
      {"APP_Button_FinishSession", &kFinishSession},
      {"APP_Button_NextSession", &kNextSession},
      {"APP_Button_BackToMonitor", &kBackToMonitor},
      {"APP_Button_BasicGarage", &kMonitor},
      {"APP_Button_Garage_Exit", &kMonitor},
      {"APP_Button_PostRaceNavigation", &kPostRaceNavigation},
      {"APP_Button_ReturnToMain_PageSelectable", &kReturnToMain},
      {"APP_Button_GameModeSelect_Practice", &kPractice},
      {"APP_Button_GameModeSelect_QuickRace", &kQuickRaceMode},
      {"APP_Button_GameModeSelect_GrandPrix", &kGrandPrixMode},
      {"APP_Button_GameModeSelect_Championship", &kChampionshipMode},
      {"APP_Button_GameModeSelect_MultiPlayer", &kMultiPlayerMode},
      {"APP_Button_GameModeSelect_Replay", &kReplayMode},
  };
  for (const auto& t : kTypes) RegisterAppButtonType(FindGizmoType(t.type), t.row);
}
