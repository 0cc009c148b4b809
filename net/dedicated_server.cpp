/*
 * Runs the dedicated server as a state machine driven at a fixed rate. Run prepares the console
 * pages, then RunLoop waits for each step, applies the operator's queued commands and calls Step,
 * which acts on the current state. Normal flow goes from configuring to hosting, to loading an
 * event, to running, and back to loading or to the next session when CheckSessionEnd or the
 * operator asks. The console's pages are reached through WithPages, with data copied in and out,
 * and changes of state are mostly requests that the following Step carries out.
 */
#include "net/dedicated_server.h"

#include <cmath>
#include <cstdio>

#include "ai/steward.h"
#include "common/owned_string.h"
#include "common/text_dictionary.h"
#include "common/trace.h"
#include "engine/vidman.h"
#include "frontend/options.h"
#include "frontend/screens/game_options_app.h"
#include "net/NetComm.h"
#include "net/chat_text.h"
#include "net/player_slot_info.h"
#include "net/server_scenes.h"
#include "net/session_settings.h"
#include "platform/clock.h"
#include "platform/fs.h"
#include "platform/operator_io.h"
#include "presentation/onscreen.h"
#include "race/dynman.h"
#include "shell/config.h"
#include "shell/game.h"
#include "shell/plrfile.h"

namespace {

// Limits how much lost time is caught up. With a period of 0.02 s, a stall of 2 s leaves 0.5 s of
// carry, or about 25 steps run back to back, instead of 100.
constexpr float kMaxCarry_s = 0.5f;
constexpr int64_t kIdleSleep_us = 5000;
// How long a session that is over stays up while cars are still there; CheckSessionEnd also uses
// these limits to hold back reloads on an empty server.
constexpr float kTimedSessionGrace_s = 60.0f;
constexpr float kRaceGrace_s = 120.0f;

const char* StatusSessionName(int32_t t) {
  if (t >= kSessionPractice1 && t <= kSessionPractice4) return "Practice";
  if (t == kSessionQualify) return "Qualifying";
  if (t == kSessionWarmup) return "Happy Hour";
  if (t == kSessionRace) return "Race";
  return "Testing";
}

const char* RacePhaseSuffix(int32_t phase) {
  static const char* const kNames[] = {" - Before",    " - Reconnaissance", " - Walkthrough", " - Formation",
                                       " - Countdown", " - Green",          " - Yellow",      " - Red",
                                       " - Checkered"};
  // The table has nine names, 0 to 8; a phase outside 1 to 8 falls back to " - Before".
  return phase >= 1 && phase <= 8 ? kNames[phase] : kNames[0];
}

const char* ConnectionName(int32_t upload_kbps) {
  // The bounds are exclusive: 35 is a modem, 36 is ISDN, 76 is broadband and 10000 is LAN.
  if (upload_kbps < 36) return "Modem";
  if (upload_kbps < 76) return "ISDN";
  if (upload_kbps < 10000) return "Broadband";
  return "LAN";
}

// "Net Connection Type" for a connection-type index (5, Custom, by the upload speed).
int32_t NetConnectionTypeFor(int32_t type, int32_t upload_kbps) {
  switch (type) {
    case 0: return 1;
    case 1:
    case 2: return 2;
    case 3: return 3;
    case 4: return 4;
    default:
      // Only types outside 0 to 4 get here and are judged by speed: 50 kbps gives 1, 128 gives 2,
      // 153 gives 3 and 10000 gives 4.
      if (upload_kbps < 51) return 1;
      if (upload_kbps < 153) return 2;  // midway between 102 and 205
      if (upload_kbps < 10000) return 3;
      return 4;
  }
}

// Multiplayer aid-mask bits of the Allow values, in file order (-1: not an aid).
constexpr int32_t kAllowAidBits[ServerConfig::kAllowCount] = {7, 8, 1, 0, 2, 5, 9, 3, 4, 11, 10, -1};

}  // namespace

// The carry starts at zero, so the first step falls due one full period after this call.
void StepPacer::Start(double period_s) {
  period_s_ = period_s;
  carry_s_ = 0.0;
  watch_.Init(1);
  watch_.Restart();
}

// A true result uses up the step, so ask once per step. With a period of 0.02 s and 0.025 s
// elapsed, the step is due and 0.005 s is carried, which makes the next one due after 0.015 s and
// keeps the average rate.
bool StepPacer::Due() {
  const double e = watch_.Elapsed() + carry_s_;
  if (e < period_s_) return false;
  carry_s_ = std::fmin(e - period_s_, static_cast<double>(kMaxCarry_s));
  watch_.Restart();
  return true;
}

int64_t StepPacer::DueAtMicros() const {
  // The first whole microsecond past the due time, so a clock that reads the
  // deadline always finds the step due (a sleep to the reading itself would spin).
  return watch_.StartReading() + static_cast<int64_t>(std::floor((period_s_ - carry_s_) * 1.0e6)) + 1;
}

DedicatedServer& GetDedicatedServer() {
  static DedicatedServer server;
  return server;
}

void DedicatedServer::ResetForTest() {
  console_.Stop();
  console_.ResetForTest();
  events_.clear();
  cursor_ = 0;
  for (std::string& t : clientTexts_) t.clear();
  configPath_.clear();
  state_ = kConfigure;
  frameCounter_ = 0;
  uptime_s_ = 0.0f;
  idleTimer_s_ = 0.0f;
  lastCarCount_ = 0;
  eventLoaded_us_ = 0;
  failure_.clear();
  running_ = false;
  vote_ = VoteRecord{};
  droppedVoteCommands = 0;
}

void DedicatedServer::Fail(const std::string& message) {
  // The first failure is kept, since later ones are often its consequences; each message is still
  // printed and traced. The state is not changed here, so callers stop the server themselves.
  if (failure_.empty()) failure_ = message;
  // A stop never waits on a standard error that nobody reads.
  const std::string line = message + "\n";
  plat::WriteNoWait(plat::kStandardError, line.data(), line.size());
  SW_TRACE(1, "%s", message.c_str());
}

const std::string& DedicatedServer::ConfigPath() {
  // The path is built once and kept, so a later change of the save folder has no effect until
  // ResetForTest clears it.
  if (configPath_.empty()) configPath_ = std::string(gConfig.saveDir.CStr()) + "DedicatedServer.ini";
  return configPath_;
}

bool DedicatedServer::ReadConfig() {
  ServerConfig config;
  // The stored values are copied out, updated from the file and copied back, so the file is read
  // outside the WithPages calls.
  console_.WithPages([&](ServerPages& p) { config = p.stored; });
  const bool read = ReadServerConfig(ConfigPath().c_str(), config, events_);
  // With no events configured, every server scene goes into the rotation.
  if (events_.empty()) {
    for (int32_t i = 0; i < gServerScenes.Count(); ++i) events_.push_back(gServerScenes.EventName(i));
  }
  cursor_ = 0;
  console_.WithPages([&](ServerPages& p) { p.stored = config; });
  return read;
}

bool DedicatedServer::WriteConfig() {
  ServerConfig config;
  console_.WithPages([&](ServerPages& p) { config = p.stored; });
  // The save folder may not exist yet on a fresh tree.
  plat::MakeDir(gConfig.saveDir.CStr());
  if (WriteServerConfig(ConfigPath().c_str(), config, events_)) return true;
  SW_TRACE(1, "Could not write \"%s\"", ConfigPath().c_str());
  const std::string line = "Could not write " + plat::ResolvePath(ConfigPath().c_str()) + "\n";
  plat::WriteNoWait(plat::kStandardError, line.data(), line.size());
  return false;
}

void DedicatedServer::FillPages() {
  console_.WithPages([&](ServerPages& p) {
    p.sceneEvents.clear();
    p.sceneTracks.clear();
    p.sceneDetails.clear();
    p.available.clear();
    for (int32_t i = 0; i < gServerScenes.Count(); ++i) {
      p.sceneEvents.push_back(gServerScenes.EventName(i));
      const ServerScene scene = gServerScenes.Describe(i);
      p.sceneTracks.push_back(scene.trackName);
      p.sceneDetails.push_back(scene.trackType + ", " + scene.length);
      p.available.push_back(p.sceneEvents.back());
    }
    p.selected = events_;
    // Each selected event is taken out of the available list, ignoring case: available A, B, C
    // with "b" selected leaves A, C. The break matters because the erase shifts the indexes the
    // loop is using.
    for (const std::string& e : p.selected) {
      for (size_t k = 0; k < p.available.size(); ++k) {
        if (plat::CompareNoCase(p.available[k].c_str(), e.c_str()) == 0) {
          p.available.erase(p.available.begin() + static_cast<std::ptrdiff_t>(k));
          break;
        }
      }
    }
    p.SetupSliders();
    p.FillOptionControls();
    p.status = StatusSnapshot{};
  });
}

bool DedicatedServer::Prepare(bool with_ui) {
  statusTimer_.Init(1);
  statusTimer_.Restart();
  buttonTimer_.Init(1);
  buttonTimer_.Restart();
  // The configuration is read before FillPages, which copies events_ into the selected list.
  ReadConfig();
  state_ = kConfigure;
  console_.SetHandshake(ServerConsole::kStarting);
  if (with_ui) {
    std::string socket_path = plat::ResolvePath((std::string(gConfig.saveDir.CStr()) + "DedicatedServer.sock").c_str());
    // A relative path is made absolute by putting the current folder in front.
    if (!socket_path.empty() && socket_path[0] != '/') socket_path = plat::CurrentDir() + socket_path;
    plat::MakeDir(gConfig.saveDir.CStr());
    if (!console_.Start(true, socket_path)) {
      Fail("The operator console could not be started");
      return false;
    }
    // The UI thread marks its pages created; the game thread fills them.
    while (console_.GetHandshake() == ServerConsole::kStarting) plat::SleepMillis(1);
  }
  FillPages();
  // A handshake that has already moved past kCreated is left alone, so that a later value is not
  // overwritten and Step can still react to it.
  if (console_.GetHandshake() <= ServerConsole::kCreated) console_.SetHandshake(ServerConsole::kFilled);
  return true;
}

bool DedicatedServer::Run() {
  // A nested or repeated call returns at once and reports success.
  if (running_) {
    SW_TRACE(1, "The dedicated server is already running: no second server is started");
    return true;
  }
  running_ = true;
  if (Prepare(true)) RunLoop();
  // These steps run even when Prepare fails, so the console is stopped and the configuration saved
  // on both paths.
  console_.Stop();
  WriteConfig();
  running_ = false;
  return true;
}

// A negative max_steps means no limit; otherwise the loop ends after that many steps, or earlier
// when Step returns false.
void DedicatedServer::RunLoop(int64_t max_steps) {
  StepPacer pacer;
  pacer.Start(1.0 / static_cast<double>(gPlayerFile.dedicatedTargetRate.value));
  for (int64_t steps = 0; max_steps < 0 || steps < max_steps; ++steps) {
    // Sleep to the deadline: a zero-length sleep returns at once and spins a core.
    while (!pacer.Due()) plat::SleepUntilMicros(pacer.DueAtMicros());
    // Commands go first, so a state they request is acted on by the Step of the same pass.
    ProcessCommands();
    if (!Step()) break;
    // With no cars loaded, each pass gives up another 5 ms of processor time.
    if (gDynMan.loadedCarCount == 0) plat::SleepMicros(kIdleSleep_us);
  }
}

bool DedicatedServer::Step() {
  ++frameCounter_;
  const int32_t handshake = console_.GetHandshake();
  // A closed console stops the server only from these two states. The hosting and loading states
  // last a single step, so the closing is noticed on a later one.
  if ((handshake == ServerConsole::kClosed || handshake == ServerConsole::kEnded) &&
      (state_ == kConfigure || state_ == kRunning))
    state_ = kExit;
  // The status is refreshed before the switch so that "Starting server..." or "Loading..." is on
  // the page before the slow work begins.
  RefreshStatus();
  UpdateButtons(false);

  switch (state_) {
    case kHost: {
      // Set first as the normal outcome; a failed HostSession below replaces it with kExit.
      state_ = kNextEvent;
      console_.WithPages([](ServerPages& p) { p.buttons.hosting = true; });
      SessionSettings record;
      record.PackFromSettings();
      record.SetFlag(SessionSettings::kDedicated, true);
      if (!gNetComm.HostSession(record, gNetComm.GetSessionPassword())) {
        Fail("The server could not start hosting (no free UDP and TCP ports from \"Port Start\")");
        state_ = kExit;
        return true;
      }
      int32_t udp_port = 0, tcp_port = 0;
      if (gNetComm.GetPorts(udp_port, tcp_port))
        console_.Notice("Hosting on UDP port " + std::to_string(udp_port) + " and TCP port " + std::to_string(tcp_port));
      PlayerSlotInfo own;
      std::snprintf(own.name, sizeof own.name, "%s", "[Server]");
      gNetComm.WriteLocalSlotInfo(own);
      // This has to follow HostSession, because ApplyConfiguration gives up when no host settings
      // can be read. The session opens with the player file's settings, and the operator's choices
      // are applied here.
      ApplyConfiguration();
      return true;
    }
    case kNextEvent:
      // One failed load ends the server; the next event in the list is not tried.
      if (LoadNextEvent()) {
        gOptions.SetFrontEndActive(true);
        state_ = kRunning;
        ClearVote();
      } else {
        Fail("No event could be loaded: the server stops");
        state_ = kExit;
      }
      return true;
    case kNextSession:
      StartNextSession();
      state_ = kRunning;
      return true;
    case kRunning:
      gGame.RunFrames();
      gNetComm.PublishClock();  // the frame's last steps moved the race clock
      // This may set state_ to the next session or event, which the next Step then carries out.
      CheckSessionEnd();
      RunVoteTimer();
      return true;
    case kExit:
      if (gGame.phase != Game::kSetup) gGame.Post();
      console_.Stop();
      // The false result is what ends RunLoop.
      return false;
    default:
      return true;
  }
}

void DedicatedServer::ProcessCommands() {
  const std::vector<int32_t> commands = console_.TakeCommands();
  // Within one batch the first advance request wins: after kNextSession the state is no longer
  // kRunning, so a kNextEvent behind it is ignored.
  for (const int32_t c : commands) {
    // A command queued while the server was running never revives a stopping server.
    if (c == ServerConsole::kNextSession && state_ == kRunning) state_ = kNextSession;
    if (c == ServerConsole::kNextEvent && state_ == kRunning) state_ = kNextEvent;
    // While configuring, this starts hosting; later it applies the edited pages to the live
    // session, which loads an event again.
    if (c == ServerConsole::kFinish) {
      if (state_ == kConfigure)
        state_ = kHost;
      else if (state_ != kExit)
        ApplyConfiguration();
    }
    // The node id is carried in the command code itself: kBootNode + 3 means node 3. The server's
    // own node is refused.
    if (c >= ServerConsole::kBootNode && c < ServerConsole::kBootNode + ServerConsole::kBootNodes) {
      const int32_t node = c - ServerConsole::kBootNode;
      PlayerSlotInfo r;
      int32_t index = 0;
      if (node != gNetComm.LocalNodeId() && gNetComm.FindSlotInfoByNode(node, r, index))
        gNetComm.BootNode(node);
      else
        console_.Notice("No node has the id " + std::to_string(node) + " any more: nobody was booted.");
    }
    if (c >= ServerConsole::kBootPlace && c < ServerConsole::kBootPlace + ServerConsole::kBootPlaces) {
      // The place's driver comes from the host's own map, never from what a record claims.
      PlayerSlotInfo r;
      int32_t node = -1;
      if (gNetComm.FindSlotInfo(c - ServerConsole::kBootPlace, r, node) && node != gNetComm.LocalNodeId())
        gNetComm.BootNode(node);
      else
        console_.Notice("No client holds id " + std::to_string(c - ServerConsole::kBootPlace) + " any more: nobody was booted.");
    }
  }
  // The forced update skips the button timer, so the page reflects a command at once.
  if (!commands.empty()) UpdateButtons(true);
  for (const std::string& line : console_.TakeChatLines()) SendServerChat(line, -1);
}

bool DedicatedServer::IsSessionOver() {
  const int32_t n = gDynMan.loadedCarCount;
  const int32_t t = gGame.sessionType;
  if (t >= kSessionPractice1 && t <= kSessionWarmup) {
    // A timed session whose clock has run out counts as over only while cars are present;
    // otherwise the test at the end decides.
    if (gVidMan.GetGameTime() > gSteward.endTime && n > 0) return true;
  } else if (t == kSessionRace) {
    return gSteward.AllVehiclesFinished();
  }
  return !gNetComm.AreJoinsOpen() && n == 0;
}

void DedicatedServer::CheckSessionEnd() {
  const int32_t n = gDynMan.loadedCarCount;
  const int32_t t = gGame.sessionType;
  // With no cars the game is paused, so the session does not run on without players.
  gGame.SetPaused(n == 0);
  const bool over = IsSessionOver();
  // Normal play: the session is not over and the field has not just emptied. Resetting the timer
  // here means the grace period is counted from the moment the session ends.
  if (!over && (lastCarCount_ <= 0 || n > 0)) {
    lastCarCount_ = n;
    idleTimer_s_ = 0.0f;
    return;
  }
  idleTimer_s_ += static_cast<float>(gVidMan.frameTime);
  const float limit = t == kSessionRace ? kRaceGrace_s : kTimedSessionGrace_s;
  if (n == 0) {
    // The last player just left: the next event at once. A session that counts as
    // over with nobody there at all (joins closed, or a race with no car) moves on
    // only once the grace period has passed since the event loaded, so an empty
    // server never reloads events back to back.
    const bool everyone_left = lastCarCount_ > 0;
    const double since_load_s = static_cast<double>(plat::NowMicros() - eventLoaded_us_) * 1e-6;
    if (!everyone_left && since_load_s < static_cast<double>(limit)) {
      lastCarCount_ = n;
      return;
    }
  } else if (idleTimer_s_ <= limit) {
    // Cars are still present after the end, so the session waits out its grace period: 60 s for a
    // timed session, 120 s for a race.
    lastCarCount_ = n;
    return;
  }
  idleTimer_s_ = 0.0f;
  lastCarCount_ = n;
  // An empty server moves to a new event whatever the session type. With cars present, type 7 also
  // does so, while types 1 to 6 go to the next session of the same event.
  if (n == 0 || t == 7)
    state_ = kNextEvent;
  else if (t >= 1 && t <= 6)
    state_ = kNextSession;
}

bool DedicatedServer::LoadNextEvent() {
  // The front end draws once here; a dedicated run has no screens.
  DrawFrontEnd();
  if (events_.empty()) return false;
  // The list may have become shorter since the last load, so a cursor past its end starts over at
  // the first event.
  if (cursor_ >= events_.size() || events_[cursor_].empty()) cursor_ = 0;
  const int32_t scene = gServerScenes.FindByEventName(events_[cursor_].c_str());
  // The cursor moves on before anything can fail, so a later call tries the following event. With
  // three events it runs 0, 1, 2, 0.
  cursor_ = (cursor_ + 1) % events_.size();
  if (scene < 0 || !gServerScenes.MakeCurrent(scene)) return false;
  // A failed event change must not go on into Setup without the skip request: Setup
  // would run the front end again, inside the server.
  if (!gNetComm.StartNextEvent()) return false;
  // An event that has not run a frame yet (phase Restart) is loaded all the same: a
  // change asked for at once must end it, or its managers stay and the next load
  // stacks on them.
  if (gGame.phase == Game::kRun || gGame.phase == Game::kRestart) {
    gGame.Post();
  } else {
    gPlayerFile.settingsType.SetClamped(PlayerFile::kMulti);
    // Control mode -1 marks a slot without a car; RefreshStatus uses the same test when it lists
    // clients.
    for (VehicleSlot& slot : gDynMan.slots) slot.dynamics.SetControlMode(-1, false);
    gDynMan.loadedCarCount = 0;
    gDynMan.BuildActiveList();
    gDynMan.fieldPreset = true;  // the field is the network players
  }
  // MakeCurrent has already switched the scene, so this shows the new track's name while Setup is
  // running.
  RefreshStatus();
  if (gGame.Setup() != 0 || gGame.Init() != 0) return false;
  gGame.Restart();
  gNetComm.PublishClock();
  // The counter and timer restart together, so the loading time does not pull down the first frame
  // rate shown.
  frameCounter_ = 0;
  statusTimer_.Restart();
  // CheckSessionEnd measures an empty server's grace period from this time, so it is taken after
  // loading has finished.
  eventLoaded_us_ = plat::NowMicros();
  return true;
}

void DedicatedServer::StartNextSession() {
  gNetComm.StartNextSession();
  // The game restarts before the clock is published, so the clients get the new session's clock
  // and not the old one's.
  gGame.Restart();
  gNetComm.PublishClock();
  ClearVote();
}

void DedicatedServer::ApplyConfiguration() {
  ServerPages p;
  // Working on a copy gives the whole method one consistent set of values, even if the operator
  // goes on editing.
  console_.WithPages([&](ServerPages& pages) { p = pages; });
  events_.clear();
  for (const std::string& item : p.selected) {
    const int32_t scene = gServerScenes.FindByEventName(item.c_str());
    // Names with no matching scene are dropped, and the scene list's own spelling is stored.
    if (scene >= 0) events_.push_back(gServerScenes.EventName(scene));
  }
  cursor_ = 0;

  SessionSettings record;
  // Without a readable host session nothing is published or saved and the state stays as it was,
  // although the event list above has already been replaced.
  if (!gNetComm.ReadHostSettings(record)) return;
  PlayerFile& pr = gPlayerFile;
  constexpr int32_t m = PlayerFile::kMulti;
  const ServerConfig& s = p.stored;
  pr.netConnectionType.SetClamped(NetConnectionTypeFor(s.connectionType, s.uploadSpeed_kbps));
  pr.throttleUpstreamOverride.SetClamped(s.uploadSpeed_kbps);
  pr.throttling.SetClamped(1);
  pr.settingsType.SetClamped(PlayerFile::kMulti);
  if (s.flagRules >= 0 && s.flagRules <= 2) pr.flagRules[m].SetClamped(s.flagRules);
  pr.fuelConsumptionMultiplier[m].SetClamped(s.fuelUsage);
  pr.tireWearMultiplier[m].SetClamped(s.tireUsage);
  pr.failureRate[m].SetClamped(s.mechFailures);
  // The stored choices map as 0 to 0, 1 to 2, and anything else to 3.
  pr.weather[m].SetClamped(s.weather == 0 ? 0 : s.weather == 1 ? 2 : 3);
  // The table entry of -1 is not an aid and is skipped here. Duplicate vehicles are handled on
  // their own below, with the sense reversed: allowing them turns the unique-vehicle check off.
  for (int32_t i = 0; i < ServerConfig::kAllowCount; ++i)
    if (kAllowAidBits[i] >= 0) pr.SetMultiplayerAidAllowed(kAllowAidBits[i], s.allow[i]);
  pr.uniqueVehicleCheck.SetClamped(s.allow[ServerConfig::kDupVehicles] ? 0 : 1);
  // One is added for the server's own slot, so a slider at 15 asks for 16. The status text takes
  // one off again.
  pr.maxMpPlayers.SetClamped(p.playersSlider + 1);
  // The slider is in percent: 50 becomes 0.5.
  pr.raceLength[m].SetClamped(static_cast<float>(p.raceLengthSlider) * 0.01f);
  pr.damageMultiplier.SetClamped(p.damageSlider);

  // Packed only after the player file has been updated, so the record carries the new values. The
  // name typed by the operator wins, then the name already in the record, then "My Server".
  record.PackFromSettings();
  if (!p.raceNameEdit.empty())
    CopyBounded(record.hostName, p.raceNameEdit.c_str(), sizeof record.hostName - 1);
  else if (!record.hostName[0])
    CopyBounded(record.hostName, "My Server", sizeof record.hostName - 1);
  gNetComm.SetSessionPassword(p.passwordEdit.c_str());
  gNetComm.PublishSessionSettings(record);
  // Applying the pages to a hosted server leads to an event load, which is how the new list and
  // settings take effect.
  state_ = state_ != kConfigure ? kNextEvent : kHost;
  WriteConfig();
}

void DedicatedServer::RefreshStatus() {
  const int32_t state = state_;
  // The scene's texts come from the season's key tree: read only when shown, not at
  // every step of an idle server.
  if (state == kHost || state == kNextEvent) {
    const ServerScene scene = gServerScenes.Current();
    console_.WithPages([&](ServerPages& p) {
      StatusSnapshot& st = p.status;
      st.state = state;
      st.hostName = state == kHost ? "Starting server..." : "Loading...";
      st.version.clear();
      st.connection.clear();
      st.frameRate.clear();
      st.players.clear();
      st.track = state == kHost ? std::string() : scene.trackName;
      st.event = state == kHost ? std::string() : scene.eventName;
      st.session.clear();
      st.uptime.clear();
      st.vote.clear();
      st.clientsEnabled = false;
    });
    return;
  }
  // While configuring or exiting, only the state is updated; the other texts stay as they are.
  if (state != kNextSession && state != kRunning) {
    console_.WithPages([&](ServerPages& p) { p.status.state = state; });
    return;
  }
  const double elapsed_s = statusTimer_.Elapsed();
  // The full snapshot is rebuilt only once per status period; the steps in between update just the
  // state.
  if (elapsed_s <= static_cast<double>(kStatusPeriod_s)) {
    console_.WithPages([&](ServerPages& p) { p.status.state = state; });
    return;
  }

  const ServerScene scene = gServerScenes.Current();
  SessionSettings record;
  const bool published = gNetComm.ReadHostSettings(record);
  uptime_s_ += static_cast<float>(elapsed_s);
  char text[128];
  StatusSnapshot st;
  st.state = state;
  st.clientsEnabled = true;
  st.hostName = published ? record.hostName : "";
  std::snprintf(text, sizeof text, "%.3f", static_cast<double>(gGame.version));
  st.version = text;
  int32_t upload = 0;
  console_.WithPages([&](ServerPages& p) { upload = p.stored.uploadSpeed_kbps; });
  std::snprintf(text, sizeof text, "%s (%d kbps)", gTextDictionary.Translate(ConnectionName(upload)), upload);
  st.connection = text;
  if (gDynMan.loadedCarCount == 0) {
    st.frameRate = "N/A";
  } else {
    // Steps counted since the last refresh divided by the time passed: 120 steps in 2 s show as 60
    // fps.
    std::snprintf(text, sizeof text, "%d fps", static_cast<int32_t>(frameCounter_ / elapsed_s));
    st.frameRate = text;
  }
  frameCounter_ = 0;
  // One is taken off both numbers for the server itself: 5 slots with a maximum of 17 show as "4 /
  // 16".
  std::snprintf(text, sizeof text, "%d / %d", gNetComm.SlotCount() - 1, (published ? record.maxPlayers : 0) - 1);
  st.players = text;
  st.track = scene.trackName;
  st.event = scene.eventName;
  st.session = StatusSessionName(gGame.sessionType);
  if (gGame.sessionType == kSessionRace) st.session += RacePhaseSuffix(gGame.racePhase);
  int32_t minutes = 0;
  float seconds = 0.0f;
  OnScreen::SplitMinutesSeconds(uptime_s_, minutes, seconds);
  // An uptime of 3725 s is 62 minutes and 5 seconds, shown as "1:02:05".
  std::snprintf(text, sizeof text, "%d:%.02d:%.02d", minutes / 60, minutes % 60, static_cast<int32_t>(seconds));
  st.uptime = text;
  st.vote = VoteStatusText();
  for (int32_t place = 0; place < 48; ++place) {
    std::string client;
    if (gDynMan.slots[place].dynamics.controlMode != -1) {
      PlayerSlotInfo r;
      int32_t node = -1;
      std::string name;
      if (gNetComm.FindSlotInfo(place, r, node)) name = chat::CleanName(r.name, sizeof r.name);
      std::snprintf(text, sizeof text, "%s (id: %d)", name.c_str(), place);
      client = text;
    }
    clientTexts_[place] = client;
    if (!client.empty()) {
      // The three client lists are parallel, so each row must add to all of them. A node of -1
      // means that no slot record was found for the place.
      st.clients.push_back(client);
      st.clientPlaces.push_back(place);
      PlayerSlotInfo r;
      int32_t node = -1;
      gNetComm.FindSlotInfo(place, r, node);
      st.clientNodes.push_back(node);
    }
  }
  // Every other node: one still joining, or holding a place without a car.
  const int32_t own = gNetComm.LocalNodeId();
  for (int32_t i = 0; i < gNetComm.SlotCount(); ++i) {
    PlayerSlotInfo r;
    int32_t node = -1;
    // The server's own node is left out, and the test below skips nodes whose car was already
    // listed above.
    if (!gNetComm.GetSlotInfo(i, r, node) || node < 0 || node == own) continue;
    const int32_t place = gNetComm.PlaceOfNode(node);
    if (place < 48 && gDynMan.slots[place].dynamics.controlMode != -1) continue;
    std::string who = chat::CleanName(r.name, sizeof r.name);
    const std::string address = gNetComm.NodeAddressText(node);
    if (!address.empty()) who += who.empty() ? address : " " + address;
    std::snprintf(text, sizeof text, "%s (node: %d)", who.c_str(), node);
    st.clients.push_back(text);
    // Place -1 marks a row without a car, which can be identified only by its node id.
    st.clientPlaces.push_back(-1);
    st.clientNodes.push_back(node);
  }
  // The finished snapshot replaces the old one in a single assignment, so the page does not show a
  // half-filled status.
  console_.WithPages([&](ServerPages& p) { p.status = st; });
  // Restarted along with the frame counter reset above; the next frame rate depends on both
  // covering the same span.
  statusTimer_.Restart();
}

void DedicatedServer::UpdateButtons(bool force) {
  if (!force && buttonTimer_.Elapsed() < static_cast<double>(kButtonPeriod_s)) return;
  buttonTimer_.Restart();
  // Before hosting starts, the buttons keep the state the pages gave them.
  if (state_ == kConfigure) return;
  const bool running = state_ == kRunning;
  // Moving to the next session needs a running, non-race session with at least one car.
  const bool can_advance = running && gGame.sessionType != kSessionRace && gDynMan.loadedCarCount > 0;
  console_.WithPages([&](ServerPages& p) {
    p.buttons.nextSession = can_advance;
    p.buttons.nextEvent = running;
    p.buttons.config = running;
    p.buttons.finish = running;
  });
}
