/*
 * Runs the program's life cycle by calling the managers in a fixed order, phase after phase, and
 * carries out session and race-phase changes. Almost every step goes through Call or its wrapper
 * CallVoid, so one place can skip steps after a stop signal and hand them to a test hook. Each
 * phase method first stores its number in phase, which Call, RunFrames, SetSession and
 * SetRacePhase read to decide how to behave. Enter, Setup and Init return nonzero as soon as a
 * step they check fails, leaving the later steps undone. SetSession and SetRacePhase compare the
 * new value with the stored one, so what they do depends on where the session came from.
 */
#include "shell/game.h"

#include <algorithm>
#include <cstdio>

#include "ai/ai_db.h"
#include "ai/pitman.h"
#include "ai/steward.h"
#include "ai/track_info.h"
#include "ai/weather.h"
#include "audio/commentary.h"
#include "audio/sound.h"
#include "career/championship.h"
#include "common/file_checksum.h"
#include "common/key_tree.h"
#include "common/random.h"
#include "common/text_dictionary.h"
#include "common/trace.h"
#include "engine/render.h"
#include "engine/vidman.h"
#include "frontend/options.h"
#include "net/NetComm.h"
#include "platform/operator_io.h"
#include "platform/sys.h"
#include "presentation/camera_manager.h"
#include "presentation/message_display.h"
#include "presentation/onscreen.h"
#include "presentation/Replay.h"
#include "presentation/specialfx.h"
#include "race/dynman.h"
#include "race/event_queue.h"
#include "race/searchgrid.h"
#include "shell/config.h"
#include "shell/hwinput.h"
#include "shell/osman.h"
#include "shell/plrfile.h"
#include "shell/scene_list.h"
#include "shell/vehicle_list.h"
#include "vehicle/telemetry.h"
#include "vehicle/telemetry_shm.h"
#include "vehicle/tire_manager.h"

Game gGame;

namespace {

// Both tables are indexed directly by SessionKind, so their order must follow the enum values 0 to
// 8. kSessionNone (9) has no entry, and a new kind needs a name in both.
const char* const kSessionDisplayNames[] = {"Testing",    "Practice 1", "Practice 2",
                                            "Practice 3", "Practice 4", "Qualify",
                                            "Warmup",     "Race",       "Driving School"};
const char* const kSessionFileNames[] = {"TestDay",   "Practice1", "Practice2", "Practice3",    "Practice4",
                                         "Qualify",   "Warmup",    "Race",      "DrivingSchool"};

// A start-up failure the operator must see even with tracing off.
void StartupFailure(const char* text) { std::fprintf(stderr, "%s\n", text); }

}  // namespace

const char* GetSessionName(int32_t session_type, bool display) {
  // The bounds are checked before indexing: 5 gives "Qualify", while -1 and kSessionNone (9) give
  // "Unknown".
  if (session_type < kSessionTesting || session_type > kSessionDrivingSchool) return "Unknown";
  return display ? kSessionDisplayNames[session_type] : kSessionFileNames[session_type];
}

// Several codes share a name, so the text cannot be turned back into a status: 4 to 7 all read "On
// Track". Zero, negative and larger codes fall to "Not Ready".
const char* GetVehicleStatusName(int32_t status) {
  switch (status) {
    case 1:
    case 3:
      return "Ready";
    case 2:
      return "Garage";
    case 4:
    case 5:
    case 6:
    case 7:
      return "On Track";
    default:
      return "Not Ready";
  }
}

void Game::ResetForTest() {
  // The hook is moved out first because assigning a fresh Game replaces every member, the hook
  // included. All other state returns to its initialisers in the header.
  StepHook keep = std::move(stepHook_);
  *this = Game{};
  stepHook_ = std::move(keep);
}

// The count is only read, not consumed, so repeated calls keep answering true once a signal has
// been counted.
bool Game::StopAsked() { return plat::StopSignalCount() > 0; }

// The result is the step's own, or 1 when a stop signal skips it. For steps where nonzero means
// failure, that 1 ends Enter early. For the scans in Startup, where zero means failure, the same 1
// passes as "something found", so a stop does not print a false "No scene files found".
int32_t Game::Call(const char* name, const std::function<int32_t()>& real, int32_t car) {
  // Start-up has no exit path of its own but Exit: a stop signal skips what is left
  // of Enter (the dedicated loop reads the signal once it runs).
  if (phase == kEnter && StopAsked()) {
    // The flag is still false at the first skipped step only, so the trace names that step and
    // stays silent for the rest.
    if (!stoppedDuringStart) SW_TRACE(1, "Stop signal during start-up: %s and the steps after it are skipped", name);
    stoppedDuringStart = true;
    return 1;
  }
  // With a hook installed, real runs only if the hook calls it, and the hook's return value
  // decides what the phase does next.
  return stepHook_ ? stepHook_(name, car, real) : real();
}

void Game::CallVoid(const char* name, const std::function<void()>& real, int32_t car) {
  // The result is dropped, so a skipped step shows up only in stoppedDuringStart. The inner lambda
  // holds real by reference, so a hook must run it before returning and not keep it for later.
  Call(name, [&] { real(); return 0; }, car);
}

void Game::ForEachCar(const char* name, const std::function<void(VehicleSlot&)>& action) {
  // The count may come from the network: never walk past the list.
  const int32_t count = std::clamp<int32_t>(gDynMan.activeCount, 0, DynMan::kMaxActive);
  // The count is taken once before the loop, so an action that changes activeCount does not alter
  // this pass. Empty entries are passed over, and the slot id goes along so that a hook can tell
  // the cars apart.
  for (int32_t i = 0; i < count; ++i) {
    VehicleSlot* slot = gDynMan.activeList[i];
    if (slot) CallVoid(name, [&] { action(*slot); }, slot->slotId);
  }
}

// Startup comes first because it loads the data and refuses to go on without scenes or vehicles. A
// failing step returns 1 at once and nothing already entered is undone here; that is left to Exit.
int32_t Game::Enter() {
  phase = kEnter;
  SW_TRACE(2, "Entered Game::Enter()");
  if (Startup() != 0) return 1;
  if (Call("VidMan::Enter", [] { return gVidMan.Enter(); }) != 0) return 1;
  CallVoid("SpecialFX::Enter", [] { gSpecialFX.Enter(); });
  CallVoid("DynMan::Enter", [] { gDynMan.Enter(); });
  CallVoid("PlayerFile::Enter", [] { gPlayerFile.Enter(); });
  if (Call("Sound::Enter", [] { return gSound.Enter(); }) != 0) return 1;
  if (Call("HWInput::Enter", [] { return gHWInput.Enter(); }) != 0) return 1;
  CallVoid("OnScreen::Enter", [] { gOnScreen.Enter(); });
  CallVoid("NetComm::Enter", [] { gNetComm.Enter(); });
  CallVoid("TelemetrySharedMemory::Open", [] { gTelemetryShm.Open(); });
  // A stop during the void steps at the end would otherwise pass for success. If the signal comes
  // while NetComm::Enter runs, the telemetry step is skipped, the flag is set and Enter returns 1.
  return stoppedDuringStart ? 1 : 0;
}

// A return of 1 has two meanings, which quitRequested separates: the front end asked to quit, or
// the player file could not be set up.
int32_t Game::Setup() {
  phase = kSetup;
  SW_TRACE(2, "Entered Game::Setup()");
  CallVoid("VidMan::SelectDisplayDevice", [] { gVidMan.SelectDisplayDevice(gConfig.videoDriver); });
  CallVoid("HWInput::Setup", [] { gHWInput.Setup(); });  // its result is not examined
  CallVoid("ReplayManager::Setup", [] { gReplayManager.Setup(); });
  // The front end runs inside this step. When it reports quit, none of the managers below is set
  // up for a session.
  if (Call("Options::Setup", [] { return gOptions.Setup(); }) != 0) {
    quitRequested = true;  // the front end reported quit: a clean stop
    return 1;
  }
  CallVoid("SpecialFX::Setup", [] { gSpecialFX.Setup(); });
  CallVoid("Steward::Setup", [] { gSteward.Setup(); });
  CallVoid("DynMan::Setup", [] { gDynMan.Setup(); });
  CallVoid("Sound::Setup", [] { gSound.Setup(); });
  CallVoid("OnScreen::Setup", [] { gOnScreen.Setup(); });
  CallVoid("OSMan::PumpMessages", [] { gOSMan.PumpMessages(); });
  CallVoid("VidMan::Setup", [] { gVidMan.Setup(); });
  // This failure leaves quitRequested untouched, so it is not itself reported as a clean stop.
  if (Call("PlayerFile::Setup", [] { return gPlayerFile.Setup(); }) != 0) return 1;
  CallVoid("NetComm::Setup", [] { gNetComm.Setup(); });
  return 0;
}

int32_t Game::Init() {
  phase = kInit;
  SW_TRACE(2, "Entered Game::Init()");
  CallVoid("ReplayManager::Init", [] { gReplayManager.Init(); });
  // A client in a network game gets 2, while a server or an offline game gets 3, so bit 0 is clear
  // only on clients. The network role is read before NetComm::Init runs further down, so it must
  // already be settled by then. Post puts the value back to 3.
  controlFlags = (gNetComm.IsNetworkGame() && !gNetComm.IsServer()) ? 2 : 3;
  // This is the only step of Init whose result is checked. On failure the search grid and all
  // later managers stay uninitialised.
  if (Call("VidMan::Init", [] { return gVidMan.Init(); }) != 0) return 1;
  CallVoid("SearchGrid::Build", [] { gSearchGrid.Build(); });
  CallVoid("WeatherMan::Init", [] { gWeatherMan.Init(); });
  CallVoid("AIDatabase::Init", [] { gAIDatabase.Init(); });
  CallVoid("Options::Init", [] { gOptions.Init(); });
  CallVoid("Steward::Init", [] { gSteward.Init(); });
  CallVoid("HWInput::Init", [] { gHWInput.Init(); });
  CallVoid("SpecialFX::Init", [] { gSpecialFX.Init(); });
  CallVoid("DynMan::Init", [] { gDynMan.Init(); });
  CallVoid("CameraManager::Init", [] { gCameraManager.Init(); });
  CallVoid("Sound::Init", [] { gSound.Init(); });
  CallVoid("Render::Init", [] { gRender.Init(); });
  CallVoid("PitMan::Init", [] { gPitMan.Init(); });
  CallVoid("OnScreen::Init", [] { gOnScreen.Init(); });
  CallVoid("OSMan::PumpMessages", [] { gOSMan.PumpMessages(); });
  CallVoid("NetComm::Init", [] { gNetComm.Init(); });
  CallVoid("Commentary::Init", [] { gCommentary.Init(); });
  return 0;
}

// No result is examined, so this returns 0 in every case. The loading screen is taken down last,
// after the managers have restarted.
int32_t Game::Restart() {
  phase = kRestart;
  SW_TRACE(2, "Entered Game::Restart()");
  CallVoid("NetComm::Restart", [] { gNetComm.Restart(); });
  CallVoid("Sound::Restart", [] { gSound.Restart(); });
  CallVoid("PitMan::Restart", [] { gPitMan.Restart(); });
  CallVoid("Options::Restart", [] { gOptions.Restart(); });
  CallVoid("Steward::Restart", [] { gSteward.Restart(); });
  CallVoid("WeatherMan::Restart", [] { gWeatherMan.Restart(); });
  CallVoid("AIDatabase::Restart", [] { gAIDatabase.Restart(); });
  CallVoid("SpecialFX::Restart", [] { gSpecialFX.Restart(); });
  CallVoid("HWInput::Restart", [] { gHWInput.Restart(); });
  CallVoid("TrackInfo::Read", [] { gTrackInfo.Read(); });
  CallVoid("DynMan::Restart", [] { gDynMan.Restart(); });
  CallVoid("CameraManager::Restart", [] { gCameraManager.Restart(); });
  CallVoid("Render::Restart", [] { gRender.Restart(); });
  CallVoid("OnScreen::Restart", [] { gOnScreen.Restart(); });
  CallVoid("ReplayManager::Restart", [] { gReplayManager.Restart(); });
  CallVoid("VidMan::Restart", [] { gVidMan.Restart(); });
  CallVoid("OSMan::PumpMessages", [] { gOSMan.PumpMessages(); });
  CallVoid("PlayerFile::Restart", [] { gPlayerFile.Restart(); });
  CallVoid("Commentary::Restart", [] { gCommentary.Restart(); });
  CallVoid("TelemetrySharedMemory::Reset", [] { gTelemetryShm.Reset(); });
  // A nonzero id means the loading timer is still running. With no timer, the loading screen is
  // left alone.
  if (gVidMan.loadingTimerId != 0) {
    // Killed before the screen is torn down: a tick still running would draw with it.
    gVidMan.KillLoadingTimer();
    CallVoid("VidMan::ShowLoadingScreen", [] { gVidMan.ShowLoadingScreen(false, 120.0); });
  }
  return 0;
}

// Each pass of the loop is one frame, and the order of the steps carries the data: network input
// is processed and the incoming queue drained before the cars move, and snapshots are queued after
// it. The return value is a RunEnd telling the caller why the loop ended.
int32_t Game::RunFrames() {
  phase = kRun;
  for (;;) {
    CallVoid("VidMan::BeginScene", [] { gVidMan.BeginScene(); });
    CallVoid("ReplayManager::PlayStep", [] { gReplayManager.PlayStep(); });
    CallVoid("NetComm::ProcessIncoming", [] { gNetComm.ProcessIncoming(); });
    CallVoid("ReplayManager::Record", [] { gReplayManager.Record(); });
    CallVoid("EventQueue::Drain(incoming)", [] { gIncomingQueue.Drain(); });
    CallVoid("PitMan::Update", [] { gPitMan.Update(); });
    CallVoid("AIDatabase::Update", [] { gAIDatabase.Update(); });
    CallVoid("Steward::Update", [] { gSteward.Update(); });
    CallVoid("HWInput::Update", [] { gHWInput.Update(); });
    // The snapshots queued next must describe this frame's positions, so the cars are stepped
    // first. Queued ahead of this step, they would send the previous frame's state.
    CallVoid("DynMan::StepVehicles", [] { gDynMan.StepVehicles(); });
    CallVoid("QueueAllVehicleSnapshots", [] { QueueAllVehicleSnapshots(gOutgoingQueue); });
    CallVoid("NetComm::Update", [] { gNetComm.Update(); });
    CallVoid("NetComm::SendUpdates", [] { gNetComm.SendUpdates(); });
    CallVoid("ReplayManager::Update", [] { gReplayManager.Update(); });
    CallVoid("EventQueue::Drain(outgoing)", [] { gOutgoingQueue.Drain(); });
    CallVoid("VidMan::EndScene", [] { gVidMan.EndScene(); });
    CallVoid("Sound::Update", [] { gSound.Update(); });
    CallVoid("Commentary::Update", [] { gCommentary.Update(0); });
    CallVoid("VidMan::Update", [] { gVidMan.Update(); });
    CallVoid("TelemetrySharedMemory::Update", [] { gTelemetryShm.Update(); });
    CallVoid("WeatherMan::Update", [] { gWeatherMan.Update(); });
    CallVoid("OSMan::PumpMessages", [] { gOSMan.PumpMessages(); });
    // The server sets the front end active at every event but never runs it: a
    // front-end frame there would reach the server's hand-over again.
    if (gNetComm.IsDedicatedServer()) return kRunFrameDone;
    if (gOptions.IsFrontEndActive()) {
      // The front end's status is not a RunEnd and has to be mapped: -1 becomes kRunQuit (1) and 1
      // becomes kRunNewSession (2). Other values let the loop go on.
      const int32_t status = gOptions.RunSessionFrame();
      if (status == -1) return kRunQuit;
      if (status == 1) return kRunNewSession;
    }
    // A step may change phase in the middle of a frame. The rest of that frame still runs, and a
    // quit or new session from the front end takes precedence over kRunLeft.
    if (phase != kRun) return kRunLeft;
  }
}

// Undoes the session's work while leaving what Enter acquired for Exit. The search grid built in
// Init is cleared here, for instance, and the telemetry memory is reset but not closed.
void Game::Post() {
  phase = kPost;
  SW_TRACE(2, "Entered Game::Post()");
  CallVoid("SearchGrid::Clear", [] { gSearchGrid.Clear(); });
  CallVoid("Sound::Post", [] { gSound.Post(); });
  CallVoid("WeatherMan::Post", [] { gWeatherMan.Post(); });
  CallVoid("SpecialFX::Post", [] { gSpecialFX.Post(); });
  CallVoid("AIDatabase::Post", [] { gAIDatabase.Post(); });
  CallVoid("Options::Post", [] { gOptions.Post(); });
  CallVoid("Steward::Post", [] { gSteward.Post(); });
  CallVoid("HWInput::Post", [] { gHWInput.Post(); });
  CallVoid("DynMan::Post", [] { gDynMan.Post(); });
  CallVoid("CameraManager::Post", [] { gCameraManager.Post(); });
  CallVoid("Render::Post", [] { gRender.Post(); });
  CallVoid("OnScreen::Post", [] { gOnScreen.Post(); });
  CallVoid("VidMan::Post", [] { gVidMan.Post(); });
  CallVoid("PitMan::Post", [] { gPitMan.Post(); });
  CallVoid("OSMan::PumpMessages", [] { gOSMan.PumpMessages(); });
  CallVoid("PlayerFile::Post", [] { gPlayerFile.Post(); });
  CallVoid("NetComm::Post", [] { gNetComm.Post(); });
  CallVoid("ReplayManager::Post", [] { gReplayManager.Post(); });
  CallVoid("TelemetrySharedMemory::Reset", [] { gTelemetryShm.Reset(); });
  controlFlags = 3;
}

// Since phase is no longer kEnter, Call skips nothing here, so the clean-up runs in full even
// after a stop signal.
void Game::Exit() {
  phase = kExit;
  SW_TRACE(2, "Entered Game::Exit()");
  CallVoid("Sound::Exit", [] { gSound.Exit(); });
  CallVoid("SpecialFX::Exit", [] { gSpecialFX.Exit(); });
  CallVoid("HWInput::Exit", [] { gHWInput.Exit(); });
  CallVoid("DynMan::Exit", [] { gDynMan.Exit(); });
  CallVoid("ReplayManager::Exit", [] { gReplayManager.Exit(); });
  CallVoid("OnScreen::Exit", [] { gOnScreen.Exit(); });
  CallVoid("VidMan::Exit", [] { gVidMan.Exit(); });
  CallVoid("NetComm::Exit", [] { gNetComm.Exit(); });
  CallVoid("TelemetrySharedMemory::Close", [] { gTelemetryShm.Close(); });
  // Run after the managers' own Exit calls but before OSMan::Exit, which mirrors Startup, where
  // OSMan is entered before the tire brands are loaded.
  CallVoid("Game::Shutdown", [this] { Shutdown(); });
  CallVoid("OSMan::Exit", [] { gOSMan.Exit(); });
  // Kept last so that this program has already left the network, closed its shared memory and
  // exited OSMan by the time the relaunch step runs.
  CallVoid("NetComm::RelaunchAsDedicatedServer", [] { gNetComm.RelaunchAsDedicatedServer(); });
}

// Clears what Startup's LoadBrands put into the tire manager and closes the telemetry file.
void Game::Shutdown() {
  gTelemetry.CloseFile();
  gTireManager.Clear();
}

// The integrity value mixed into peer checks: the program's own file on Linux.
void Game::ComputeExeChecksum() {
  char path[512];
  const int len = plat::GetExecutablePath(path, sizeof path);
  // A length equal to the buffer size is refused too, since no room would be left for the
  // terminating zero: 511 is accepted, 512 is not.
  if (len < 0 || len >= static_cast<int>(sizeof path)) return;  // own path unknown: stays -1
  uint32_t sum = 0;
  FileChecksum(path, kExeChecksumParamA, kExeChecksumParamB, sum);  // 0 when it cannot be opened
  // An unreadable file thus leaves 0, while an unknown path leaves the initial -1.
  exeChecksum = static_cast<int32_t>(sum);
}

// Loads the data the managers rely on, before any of them is entered. Only OSMan and the two scans
// can make it fail.
int32_t Game::Startup() {
  CallVoid("Game::ComputeExeChecksum", [this] { ComputeExeChecksum(); });
  if (Call("OSMan::Enter", [] { return gOSMan.Enter(); }) != 0) return 1;
  CallVoid("TextDictionary::Load", [] { gTextDictionary.Load(gConfig.optionsDir.CStr(), nullptr); });
  CallVoid("Random::Seed", [] { Random::Seed(); });
  CallVoid("TireManager::LoadBrands", [] { gTireManager.LoadBrands(); });
  CallVoid("LoadGameDatabase", [] { LoadGameDatabase(gConfig.seasonDir.CStr(), gConfig.gameDatabase.CStr()); });
  // The scans turn the usual convention round: their result acts as a count, so zero is the
  // failure and any other value lets start-up go on.
  if (Call("SceneList::Scan", [] { return gSceneList.Scan(); }) == 0) {
    SW_TRACE(1, "No scene files found");
    StartupFailure("No scene files found");
    return 1;
  }
  if (Call("VehicleList::Scan", [] { return gVehicleList.Scan(); }) == 0) {
    SW_TRACE(1, "No vehicle files found");
    StartupFailure("No vehicle files found");
    return 1;
  }
  return 0;
}

// Prepares the cars for moving from the stored session to t. The old sessionType picks the branch,
// so it is overwritten only at the end; storing it earlier would make every transition look like t
// to t. Pairs of sessions not named here only store the new value.
void Game::SetSession(int32_t t) {
  if (!gNetComm.IsNetworkGame()) {
    // Practice 2 to 4 rank the field whatever came before, but qualifying does so only straight
    // after Practice 4. Going from Practice 1 to Qualify therefore leaves the ranking alone.
    if (t == kSessionPractice2 || t == kSessionPractice3 || t == kSessionPractice4 ||
        (sessionType == kSessionPractice4 && t == kSessionQualify)) {
      CallVoid("RankFieldByGridPlace", [] { RankFieldByGridPlace(); });
    } else if (sessionType == kSessionQualify && t == kSessionWarmup) {
      // The grid position is recorded on leaving qualifying, so that the warm-up to race step can
      // restore it.
      ForEachCar("ScoringRecord::SetGridPosition", [](VehicleSlot& s) { s.scoring.SetGridPosition(); });
      ForEachCar("VehicleSlot::AssignPitStall", [](VehicleSlot& s) { s.AssignPitStall(); });
      CallVoid("PitMan::LoadPitBoxTextures", [] { gPitMan.LoadPitBoxTextures(0); });
      if (gPlayerFile.GetSettingsType() == 4)
        CallVoid("ChampionshipRecord::UpdateStandings", [] { gChampionship.UpdateStandings(); });
    } else if (sessionType == kSessionWarmup && t == kSessionRace) {
      ForEachCar("ScoringRecord::RestoreGridPosition", [](VehicleSlot& s) { s.scoring.RestoreGridPosition(); });
      ForEachCar("VehicleSlot::AssignPitStall", [](VehicleSlot& s) {
        // The stall handed out when the warm-up began is given up before a new one is assigned.
        s.ClearPitStall();
        s.AssignPitStall();
      });
    }
  } else {
    // In a network game only the server records grid positions, on leaving qualifying for any
    // session. This runs before the race branch, so a move from Qualify straight to Race records
    // them and then restores them below.
    if (gNetComm.IsServer() && sessionType == kSessionQualify)
      ForEachCar("ScoringRecord::SetGridPosition", [](VehicleSlot& s) { s.scoring.SetGridPosition(); });
    if (t == kSessionRace) {
      if (phase != kRun) SW_TRACE(2, "Multiplayer mode: setting vehicle places for RACE");
      // The server applies the grid order while clients assign the places on their side. Either
      // way this precedes the restore and the pit stalls, which are done on both.
      if (gNetComm.IsServer())
        CallVoid("NetComm::ApplyGridOrder", [] { gNetComm.ApplyGridOrder(); });
      else
        CallVoid("NetComm::AssignGridPlaces", [] { gNetComm.AssignGridPlaces(); });
      ForEachCar("ScoringRecord::RestoreGridPosition", [](VehicleSlot& s) { s.scoring.RestoreGridPosition(); });
      ForEachCar("VehicleSlot::AssignPitStall", [](VehicleSlot& s) { s.AssignPitStall(); });
      CallVoid("PitMan::LoadPitBoxTextures", [] { gPitMan.LoadPitBoxTextures(0); });
    }
  }
  sessionType = t;
  gPlayerFile.SetRaceSession(t);
}

// A repeated value does nothing. A new value is stored in every phase, but cars, lights and
// messages are touched only during Run. If 2 is set during Init, setting 2 again in Run returns at
// the first test and places no cars. Values outside 0 and 2 to 5 are only stored.
void Game::SetRacePhase(int32_t p) {
  if (p == racePhase) return;
  racePhase = p;
  if (phase != kRun) return;
  if (p == 0 || p == 2 || p == 4) {
    ForEachCar("VehicleSlot::PlaceAtStart", [](VehicleSlot& s) { s.PlaceAtStart(0); });
    CallVoid("Steward::UpdateFlagLights", [] { gSteward.UpdateFlagLights(); });
  } else if (p == 3) {
    ForEachCar("ScoringRecord::SetPaceLapStatus", [](VehicleSlot& s) { s.scoring.SetPaceLapStatus(0); });
    CallVoid("MessageDisplay::PostMessageLine", [] {
      gMessageDisplay.PostMessageLine("Beginning Pace Lap", 3, MessageDisplay::kColourByLevel, false);
    });
  } else if (p == 5) {
    CallVoid("Steward::UpdateFlagLights", [] { gSteward.UpdateFlagLights(); });
    VehicleSlot* player = gDynMan.playerSlot;
    // There may be no player slot, or it may not be driven locally. The local car is checked here
    // on its own, and the remote cars follow in a separate call.
    if (player && player->IsLocalPlayer())
      CallVoid("ScoringRecord::CheckCautionOrder", [player] { player->scoring.CheckCautionOrder(0.0f, 1); },
               player->slotId);
    CheckRemoteCarsCautionOrder(1);
  }
}

void Game::SetPaused(bool flag) {
  paused = flag;
  // Only resuming touches the display. The line is looked up by its translated text, so it must
  // match the wording it was posted with.
  if (!flag) gMessageDisplay.RemoveLine(gTextDictionary.Translate("PAUSED"), false);
}
