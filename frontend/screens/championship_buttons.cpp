/*
 * Hooks for the championship buttons, bound to their gizmo types by name through constant rows.
 * Release hooks act on the shared championship, stop running speech before moving on from a
 * standings or monitor page, and hand the next step to the season helpers. A hook returns -1 where
 * it has already changed the page itself, and 0 to let the screen file's RELEASE actions run.
 * Update hooks keep a button disabled while its action makes no sense.
 */
#include "frontend/screens/championship_buttons.h"

#include <string>

#include "ai/steward.h"
#include "audio/commentary.h"
#include "career/championship.h"
#include "career/championship_season.h"
#include "frontend/screens/app_button.h"
#include "frontend/screens/game_options_app.h"
#include "frontend/screens/gizmo_types.h"
#include "frontend/screens/scroll_lists.h"
#include "shell/config.h"
#include "shell/plrfile.h"

namespace {

constexpr int32_t kSeasonEventList = 3;  // unique gizmo

bool SeasonRunning() { return gChampionship.CurrentSeasonStatus() == ChampionshipSeason::kRunning; }

// The warning page is tried only while a season runs. If that page can't be shown,
// GotoFrontEndPage gives 0 and the release goes on as if no season were running. The event list's
// looks are reset in both cases, and skipped when there is no app or the gizmo is of another type.
int32_t NewSeasonRelease(AppButton&) {
  const bool warned = SeasonRunning() && GotoFrontEndPage("CHAMPIONSHIP START NEW SEASON WANING") != 0;
  if (GameOptionsApp* app = FrontEndApp())
    if (auto* events = dynamic_cast<SeasonEventList*>(app->GetUniqueGizmo(kSeasonEventList))) events->ResetEventLooks();
  return warned ? -1 : 0;
}

void ResumeSeasonUpdate(AppButton& b) { b.SetDisabled(SeasonRunning() ? 0 : 1); }

// Tests the season again, so a release without a running one changes nothing, whatever state the
// button was left in.
int32_t ResumeSeasonRelease(AppButton&) {
  if (!SeasonRunning()) return 0;
  RefreshSeasonEvent();
  gPlayerFile.SetSettingsType(PlayerFile::kChampionship);
  return 0;
}

int32_t PreRaceConstructorStandingsRelease(AppButton&) {
  gCommentary.StopSpeech();
  LeaveToSeasonSession();
  return 0;
}

// Disabled until the steward reports every vehicle finished, so the ceremony can't be started
// during the race.
void PostRaceMonitorUpdate(AppButton& b) { b.SetDisabled(gSteward.AllVehiclesFinished() ? 0 : 1); }

int32_t PostRaceMonitorRelease(AppButton&) {
  gCommentary.StopSpeech();
  ShowChampionshipCeremony();
  return 0;
}

int32_t PostRaceDriverStandingsRelease(AppButton&) {
  gCommentary.StopSpeech();
  PlayConstructorsMovie();
  return 0;
}

// The track is selected before the status is read, so this happens after the last race too. Only a
// season that is over plays the movie and goes to the main page; otherwise 0 leaves the next page
// to the screen file.
int32_t PostRaceConstructorStandingsRelease(AppButton&) {
  gCommentary.StopSpeech();
  SelectSeasonTrack();
  if (gChampionship.CurrentSeasonStatus() != ChampionshipSeason::kOver) return 0;
  PlayFrontEndMovie((std::string(gConfig.movieDir.CStr()) + "Season.bik").c_str());
  GotoFrontEndPage("CHAMPIONSHIP MAIN");
  return -1;
}

int32_t DeleteAcceptRelease(AppButton&) {
  gChampionship.Clear();
  return 0;
}

constexpr AppButtonRow kNewSeason{.releaseHook = NewSeasonRelease};
constexpr AppButtonRow kResumeSeason{.releaseHook = ResumeSeasonRelease, .updateEnabled = ResumeSeasonUpdate};
constexpr AppButtonRow kPreRaceConstructorStandings{.releaseHook = PreRaceConstructorStandingsRelease};
constexpr AppButtonRow kPostRaceMonitor{.releaseHook = PostRaceMonitorRelease, .updateEnabled = PostRaceMonitorUpdate};
constexpr AppButtonRow kPostRaceDriverStandings{.releaseHook = PostRaceDriverStandingsRelease};
constexpr AppButtonRow kPostRaceConstructorStandings{.releaseHook = PostRaceConstructorStandingsRelease};
constexpr AppButtonRow kDeleteAccept{.releaseHook = DeleteAcceptRelease};

}  // namespace

void RegisterChampionshipButtonTypes() {
  // The table itself is local, but the rows it points to have static storage, so the registered
  // pointers stay valid after the return.
  const struct {
    const char* type;
    const AppButtonRow* row;
  } kTypes[] = {
      {"APP_Button_CH_NewSeason", &kNewSeason},
      {"APP_Button_CH_ResumeSeason", &kResumeSeason},
      {"APP_Button_CH_AdvancePreRaceConstructorStandings", &kPreRaceConstructorStandings},
      {"APP_Button_CH_AdvancePostRaceMonitor", &kPostRaceMonitor},
      {"APP_Button_CH_AdvancePostRaceDriverStandings", &kPostRaceDriverStandings},
      {"APP_Button_CH_AdvancePostRaceConstructorStandings", &kPostRaceConstructorStandings},
      {"APP_Button_CH_DeleteAccept", &kDeleteAccept},
  };
  for (const auto& t : kTypes) RegisterAppButtonType(FindGizmoType(t.type), t.row);
}
