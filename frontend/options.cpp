/*
 * Runs the front end between sessions and tells the game whether to go on or stop. Setup returns
 * early for a session already chosen, a skip request or the skipoptions switch; otherwise it loops
 * over front-end frames until a break request or the frame's status ends it. RunSessionFrame runs
 * one such frame over a running session and leaves a chosen session for the next Setup to find.
 * Restart and Post reset the state kept between these phases.
 */
#include "frontend/options.h"

#include <cstring>
#include <functional>

#include "audio/commentary.h"
#include "career/career_season.h"
#include "career/championship.h"
#include "common/trace.h"
#include "engine/vidman.h"
#include "frontend/screens/front_end_runner.h"
#include "frontend/screens/game_options_app.h"
#include "net/NetComm.h"
#include "race/dynman.h"
#include "shell/autolaunch.h"
#include "shell/game.h"
#include "shell/hwinput.h"
#include "shell/mouse_cursors.h"
#include "shell/osman.h"
#include "shell/plrfile.h"

Options gOptions;

Options::Options() = default;
Options::~Options() = default;
Options::Options(Options&&) noexcept = default;
Options& Options::operator=(Options&&) noexcept = default;

namespace {
// Each front-end call passes the Game's step hook, which tests record.
void Step(const char* name, const std::function<void()>& real) {
  // Wraps a void call as one that returns 0. The wrapper holds `real` by reference, so it is valid
  // only until Step returns.
  gGame.RunStep(name, [&real] {
    real();
    return 0;
  });
}
}  // namespace

int32_t Options::Setup() {
  SW_TRACE(2, "Entered Options::Setup()");
  if (sessionChosenInRun) {
    // Used up here, so the choice lets just one Setup pass.
    sessionChosenInRun = false;
    gAutoLaunch.Cancel();
    return 0;
  }
  // The request is only read here and stays set, so IsSkipRequested answers true until Restart.
  if (skipRequest) {
    gDynMan.fieldPreset = true;  // the next DynMan::Init keeps the slots as they are
    return 0;
  }
  // Outside a dedicated server, the first Setup that gets here returns 0 and the next returns 1,
  // so the program goes straight on once and then stops.
  if (skipOptionsMode == 2) {
    // On a dedicated run the first Setup must reach the front end's first frame,
    // which runs the server: skipping it would start an empty session loop.
    if (gNetComm.IsDedicatedServer()) {
      if (!skipOptionsIgnoredTraced) {
        SW_TRACE(1, "skipoptions ignored: this run is a dedicated server");
        skipOptionsIgnoredTraced = true;
      }
    } else if (skipOptionsFirstPass) {
      skipOptionsFirstPass = false;
      return 0;
    } else {
      return 1;
    }
  }
  gAutoLaunch.Cancel();
  for (;;) {
    Step("HWInput::PollDevices", [] { gHWInput.PollDevices(static_cast<float>(gVidMan.frameTime)); });
    // Stays 0, which keeps the loop going, if the step hook does not run the real call.
    int32_t status = 0;
    Step("RunFrontEnd", [this, &status] { status = RunFrontEnd(frameCounter, quitRequest); });
    ++frameCounter;
    Step("Commentary::ServiceStream", [] { gCommentary.ServiceStream(); });
    Step("VidMan::AddFrameTimeToClock", [] { gVidMan.AddFrameTimeToClock(); });
    Step("AutoLaunch::Update", [] { gAutoLaunch.Update(); });
    // Tested before the status, so a break wins over a quit reported by the same frame.
    if (breakRequest) {
      breakRequest = false;
      return 0;
    }
    // -1 is the front end's quit and 1 a chosen session; any other status pumps the messages and
    // runs another frame.
    if (status == -1) return 1;
    if (status == 1) return 0;
    Step("OSMan::PumpMessages", [] { gOSMan.PumpMessages(); });
  }
}

int32_t Options::RunSessionFrame() {
  int32_t status = 0;
  Step("RunFrontEnd", [this, &status] { status = RunFrontEnd(frameCounter, quitRequest); });
  ++frameCounter;
  Step("AutoLaunch::Update", [] { gAutoLaunch.Update(); });
  if (status == 1) sessionChosenInRun = true;
  return status;
}

void Options::Init() {
  SW_TRACE(2, "Entered Options::Init()");
  LoadInRacePopups();
}

void Options::Restart() {
  SW_TRACE(2, "Entered Options::Restart()");
  frameCounter = 0;
  // A skip request has to be raised after this and before the next Setup, or it is lost.
  skipRequest = false;
  carHoldState = 0;
  requestRestartPopup = 0;
  raceEndCameraSwitched = 0;
  // A launched replay leaves the front end for a while: its pictures need not stay.
  if (gAutoLaunch.IsActive() && gAutoLaunch.GetMode() == AutoLaunch::kReplay && gGameOptionsApp) gGameOptionsApp->PurgeTemporarySurfaces();
}

void Options::SkipNextFrontEnd() {
  skipRequest = true;
  HideMouseCursor();
}

void Options::Post() {
  SW_TRACE(2, "Entered Options::Post()");
  frameCounter = 0;
  // The scene owns the flyover's instance; only our handles go.
  jetFlyover = AnimatedInstance{};
  ResetInRacePopups();
}

void Options::SetFrontEndActive(bool flag) {
  // Setting the same flag again must not restart the count of a front end that is already running.
  if (flag != frontEndActive) frameCounter = 0;
  frontEndActive = flag;
}

int32_t Options::SetGameStateForSession() {
  const int32_t t = gGame.sessionType;
  // Read once, before SetSession changes it. Speech is stopped even when the type is out of range
  // and nothing else happens.
  gCommentary.StopSpeech();
  if (t < kSessionPractice1 || t > kSessionWarmup) return 1;
  const int32_t mode = gPlayerFile.GetSettingsType();
  // Career bookkeeping runs while the game still holds the finished session's type; the
  // championship season advances only after the change.
  if (mode == PlayerFile::kCareer) gPlayerFile.Career().AfterSession();
  gGame.SetSession(t + 1);
  if (mode == PlayerFile::kChampionship) {
    if (ChampionshipSeason* season = gChampionship.CurrentSeason()) season->AdvanceSession();
  }
  return 0;
}

void ParseOptionsCommandLine(const char* command_line) {
  // A null line, or one without the word, leaves the mode as it was.
  if (command_line && std::strstr(command_line, "skipoptions")) gOptions.skipOptionsMode = 2;
}
