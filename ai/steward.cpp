/*
 * Runs a session from its opening phase to its results: it moves the race phase along by the
 * clock, turns trigger hits into crossings, sorts the field and decides when the green is given.
 * Init tags the track's trigger polygons and picks the session, Restart sets limits, times and the
 * first phase, Update then runs per frame, and Post writes the results and frees what was held.
 * Update steps the clock on each machine, while race control runs on the authority alone. Starts
 * and skipped phases are posted as messages and take effect in the Apply methods. The clock and
 * the messages share greenTime, endTime and countdownBase, where kNone means not set or no limit.
 */
#include "ai/steward.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "ai/ai_db.h"
#include "ai/pace_car.h"
#include "ai/race_clock.h"
#include "ai/race_control_routes.h"
#include "ai/track_info.h"
#include "audio/commentary.h"
#include "career/championship.h"
#include "common/ascii.h"
#include "common/key_tree.h"
#include "common/random.h"
#include "common/trace.h"
#include "engine/actor.h"
#include "engine/engine.h"
#include "engine/instance.h"
#include "engine/scene.h"
#include "engine/vidman.h"
#include "frontend/options.h"
#include "net/NetComm.h"
#include "presentation/Replay.h"
#include "presentation/message_display.h"
#include "race/dynman.h"
#include "race/event_queue.h"
#include "race/step_probe.h"
#include "shell/game.h"
#include "shell/plrfile.h"
#include "shell/scene_list.h"
#include "shell/setting.h"

Steward gSteward;

namespace {

constexpr float kSkipAfterSeconds = 1.5f;
// 52 characters, 53 bytes with the terminator. RestartReady copies it into a 54-byte payload, so a
// longer text needs that length raised too.
constexpr const char* kWithholding = "Withholding Green Flag Until Track Order Has Settled";

// The trigger polygons: scene name, code, what a missing one logs (null: nothing).
struct TriggerName {
  const char* name;
  int32_t code;
  const char* missing;
};
// The table order is also the bit order of missingTriggers, so moving a row changes which bit
// stands for which polygon. Init writes each code onto its polygon's instance, and HitSlotAndCode
// reads it back when a car's probe hits it.
constexpr TriggerName kTriggers[] = {{"XPITIN", -11, "No pit-in poly found"},
                                     {"XPITOUT", -25, "No pit-out poly found"},
                                     {"XPITBAD", -69, nullptr},
                                     {"XFINISH", 0, "No finish poly found"},
                                     {"XSECTOR1", 1, "No sector 1 poly found"},
                                     {"XSECTOR2", 2, "No sector 2 poly found"}};

int32_t Cur(IntSetting (&family)[PlayerFile::kModeCount]) { return family[PlayerFile::kCurrent].value; }

float FrameTime() { return static_cast<float>(gVidMan.frameTime); }
bool Authority() { return (gGame.controlFlags & 1) != 0; }
bool NetworkGame() { return gNetComm.IsNetworkGame(); }

void ShowLine(const char* text) { gMessageDisplay.PostMessageLine(text, 3, MessageDisplay::kColourByLevel, false); }

// Gives null when the header can't be encoded, so callers test the result before they write. The
// length must cover the bytes the caller then puts in the payload.
EventMessage* PostRaceControl(int32_t subtype, int32_t length, float time, int32_t delivery) {
  EventMessage* m = gOutgoingQueue.Post();
  if (!m->EncodeHeader(event::kRaceControl, subtype, length, event::kNoSlot, EventMessage::FloatBits(time), delivery))
    return nullptr;
  return m;
}

// The presentation phase's per-frame vehicle event: one zero byte, which receivers ignore.
void PostPresentationTick(float now) {
  EventMessage* m = gOutgoingQueue.Post();
  if (m && m->EncodeHeader(event::kVehicleEvent, 9, 1, event::kNoSlot, EventMessage::FloatBits(now), event::kOrdinary))
    m->payload[0] = 0;
}

// `at` is a byte offset into the payload. The copy goes through memcpy, so the offset needs no
// alignment.
void PutF32(EventMessage* m, int32_t at, float v) {
  const uint32_t bits = EventMessage::FloatBits(v);
  std::memcpy(m->payload + at, &bits, 4);
}

// The session's keys under the game database's defaults, then the current race's.
const KeyTreeNode* FindKey(const char* key) {
  // The later lookup wins: a key under the race named by the scene description replaces the
  // DefaultScoring one. Null comes back only when neither place has the key.
  const KeyTreeNode* found = nullptr;
  if (const KeyTreeNode* d = gGameDatabase.Find("DefaultScoring"))
    if (const KeyTreeNode* n = d->FindChild(key)) found = n;
  if (const KeyTreeNode* races = gGameDatabase.Find("SeasonRaces"))
    if (const KeyTreeNode* race = races->FindChild(gPlayerFile.sceneDescription.Get()))
      if (const KeyTreeNode* n = race->FindChild(key)) found = n;
  return found;
}

// On a missing key or text that is no number, *out keeps its old value. Restart relies on this,
// setting its defaults first and overwriting them only on true.
bool ReadFloatKey(const char* key, float* out) {
  const KeyTreeNode* n = FindKey(key);
  if (!n) return false;
  float v = 0.0f;
  if (std::sscanf(n->GetValue(), "%f", &v) != 1) return false;
  *out = v;
  return true;
}

// Unlike ReadFloatKey this reports only whether the key exists; a key that is present gives true
// whatever its text.
bool ReadIntKey(const char* key, int32_t* out) {
  const KeyTreeNode* n = FindKey(key);
  if (!n) return false;
  *out = ParseIntText(n->GetValue());
  return true;
}

// The running order's lap distance: the car model's projection on its nearest
// waypoint, held at the line while the scoring record and the waypoint lie on
// opposite sides of it (at the lap's end before the car's crossing is counted, at 0
// after the line until the record leaves the last section).
float RunningOrderDistance(VehicleSlot& car) {
  const Waypoint* w = car.dynamics.NearestWaypoint();
  if (!w) return car.dynamics.LapDistanceUnwrapped();
  const int32_t section = w->LapSection(gAIDatabase.sector1Length, gAIDatabase.sector2Length);
  // With a 4000 m lap, a car 10 m past the line whose crossing isn't counted yet would fall from
  // 3990 to 10 on the same lap count and drop down the order. Reporting 4000 keeps its place until
  // the lap is added.
  if (car.scoring.sector == 2 && section == 0) return gAIDatabase.lapLength;
  // The reverse case: the lap is already counted but the nearest waypoint still lies before the
  // line. Returning about 3990 here would credit the car with nearly a whole extra lap.
  if (car.scoring.sector == 0 && section == 2) return 0.0f;
  return car.dynamics.LapDistanceUnwrapped();
}

// The slot and code a hit names; false when either instance carries none in range.
bool HitSlotAndCode(const ProbeHit* hit, int32_t* slot, int32_t* code) {
  // The slot is range-checked because it indexes gDynMan.slots. The code passes through as read,
  // and OnTimingLine bounds it before handing it to the driver.
  if (!hit || !hit->prober || !hit->target) return false;
  int32_t s = -1, c = 0;
  hit->prober->GetSpecialValue(VornInstance::kSpecial1, &s);
  hit->target->GetSpecialValue(VornInstance::kSpecial1, &c);
  if (s < 0 || s >= DynMan::kSlotCount) return false;
  *slot = s;
  *code = c;
  return true;
}

void ClearHit(ProbeHit* hit) {
  if (hit && hit->prober) hit->prober->ResetProbeHits(hit->probe);
}

}  // namespace

// Registered in Setup as the TIMING response. The crossing time comes from the car's dynamics,
// worked out from the hit's point, normal and probe, and not from the frame's clock.
int Steward::OnTimingTrigger(ProbeHit* hit) {
  int32_t slot = -1, code = 0;
  if (HitSlotAndCode(hit, &slot, &code)) {
    const float point[3] = {hit->point.x, hit->point.y, hit->point.z};
    const float normal[3] = {hit->normal.x, hit->normal.y, hit->normal.z};
    gSteward.OnTimingLine(slot, code, gDynMan.slots[slot].dynamics.TimingLineCrossTime(point, normal, hit->probe));
  }
  // Done for rejected hits too, so a hit with no usable slot doesn't stay on the probe.
  ClearHit(hit);
  return 0;
}

int Steward::OnPitStopTrigger(ProbeHit* hit) {
  int32_t slot = -1, code = 0;
  if (HitSlotAndCode(hit, &slot, &code)) gSteward.OnPitLine(slot, code);
  ClearHit(hit);
  return 0;
}


// Negative puts a first. Cars with finish status 3 go last and skip straight to the position test,
// so they keep their order among themselves. The others go by laps, then by finish state, then by
// elapsed time if both have finished or by progress round the lap if neither has.
int32_t CompareRace(const VehicleSlot& a, const VehicleSlot& b) {
  const ScoringRecord& x = a.scoring;
  const ScoringRecord& y = b.scoring;
  const bool dx = x.finishStatus == 3, dy = y.finishStatus == 3;
  if (dx != dy) return dx ? 1 : -1;
  if (!dx) {
    if (x.lapsCompleted != y.lapsCompleted) return x.lapsCompleted > y.lapsCompleted ? -1 : 1;
    const bool fx = x.finishStatus == 1, fy = y.finishStatus == 1;
    // On equal laps the car still running goes ahead: a finisher with 48 laps sorts behind a
    // running car with 48. Elapsed time is compared only between two finishers.
    if (fx != fy) return fx ? 1 : -1;
    if (fx) {
      if (x.totalElapsed != y.totalElapsed) return x.totalElapsed < y.totalElapsed ? -1 : 1;
    } else {
      if (x.startLine != y.startLine) return x.startLine ? 1 : -1;
      if (x.sector != y.sector) return x.sector > y.sector ? -1 : 1;
      if (x.lapDistance != y.lapDistance) return x.lapDistance > y.lapDistance ? -1 : 1;
    }
  }
  // The present position settles a tie, so level cars don't swap places from one sort to the next.
  // The slot id after it leaves no two different cars equal.
  if (x.position != y.position) return x.position < y.position ? -1 : 1;
  return a.slotId < b.slotId ? -1 : (a.slotId > b.slotId ? 1 : 0);
}

int32_t ComparePractice(const VehicleSlot& a, const VehicleSlot& b) {
  const ScoringRecord& x = a.scoring;
  const ScoringRecord& y = b.scoring;
  const bool dx = x.finishStatus == 3, dy = y.finishStatus == 3;
  if (dx != dy) return dx ? 1 : -1;
  // An unset best lap is -1 and would sort as the fastest if compared directly. Testing for a
  // positive time first puts cars without a lap behind those with one.
  const bool tx = x.bestLap > 0.0f, ty = y.bestLap > 0.0f;
  if (tx != ty) return tx ? -1 : 1;
  if (tx && x.bestLap != y.bestLap) return x.bestLap < y.bestLap ? -1 : 1;
  if (x.position != y.position) return x.position < y.position ? -1 : 1;
  return a.slotId < b.slotId ? -1 : (a.slotId > b.slotId ? 1 : 0);
}

// The state is kept even when the track has neither instance, because UpdateSessionClock decides
// by pitLight1.state and not by what is drawn.
void StewardLight::Set(int32_t frame) {
  state = frame;
  if (light) light->SetMaterialFrame(frame, nullptr, 0);
  if (glow) glow->SetMaterialFrame(frame, nullptr, 0);
}

// ---- Phases ----

void Steward::Setup() {
  SW_TRACE(2, "Entered Steward::Setup()");
  // Registering again in a later event is answered "already there", which is fine.
  VornEngine::RegisterActor("VEHICLE", nullptr, 0);
  VornEngine::RegisterResponse("TIMING", Steward::OnTimingTrigger, 0);
  VornEngine::RegisterResponse("PITSTOP", Steward::OnPitStopTrigger, 0);
}

int32_t Steward::Init() {
  SW_TRACE(2, "Entered Steward::Init()");
  race_control_routes::Register();
  VornScene* scene = gVidMan.trackScene;
  // Without a track scene each lookup gives null; the lights then only keep state, and all the
  // triggers count as missing.
  auto find = [scene](const char* name) { return scene ? scene->FindInstance(name, nullptr) : nullptr; };
  startLight = StewardLight{0, find("STLITE"), find("STGLOW")};
  pitLight2 = StewardLight{0, find("PTLIT02"), find("PTGLOW02")};
  pitLight1 = StewardLight{0, find("PTLIT01"), find("PTGLOW01")};
  // Stays 0 on a track without this light, and the approach test in UpdateRunningOrder is then
  // measured to the start of the lap.
  pitLight1Distance = 0.0f;
  if (pitLight1.light) {
    float p[3];
    pitLight1.light->GetPosition(&p[0], &p[1], &p[2]);
    if (Waypoint* w = gAIDatabase.NearestWaypoint(p, nullptr)) pitLight1Distance = w->lapDistance;
  }
  FindCautionLights();
  BuildSections();
  missingTriggers = 0;
  for (size_t i = 0; i < std::size(kTriggers); ++i) {
    VornInstance* t = find(kTriggers[i].name);
    if (t) {
      t->SetSpecialValue(VornInstance::kSpecial1, kTriggers[i].code);
    } else {
      // Bit i stands for row i of kTriggers: a missing XFINISH, row 3, sets the value 8. XPITBAD
      // sets its bit as well, though it logs nothing.
      missingTriggers |= 1 << i;
      if (kTriggers[i].missing) SW_TRACE(1, "%s", kTriggers[i].missing);
    }
  }
  // Must come before Restart, which chooses phase, laps and times by the session type. A settings
  // type not listed, such as a championship, leaves the session as it stands.
  switch (gPlayerFile.GetSettingsType()) {
    case PlayerFile::kPractice: gGame.SetSession(kSessionTesting); break;
    case PlayerFile::kQuick: gGame.SetSession(kSessionRace); break;
    case PlayerFile::kGrandPrix:
      gGame.SetSession(Cur(gPlayerFile.runSessions) ? kSessionQualify : kSessionPractice4);
      break;
    case PlayerFile::kMulti: gGame.SetSession(kSessionPractice4); break;
    case PlayerFile::kSchool: gGame.SetSession(kSessionDrivingSchool); break;
    default: break;
  }
  char type[64] = {};
  // ReadSeasonRaceKey answers 0 on success, the opposite sense to ReadFloatKey. A missing key
  // leaves roadCourse false.
  roadCourse = ReadSeasonRaceKey(type, sizeof type, "Track Type", nullptr) == 0 && AsciiEqualNoCase(type, "Road Course");
  std::snprintf(sceneName, sizeof sceneName, "%s", gPlayerFile.sceneFile.Get());
  std::snprintf(aidbName, sizeof aidbName, "%s", gPlayerFile.aiDatabaseFile.Get());
  gOptions.StartJetFlyover();
  return 0;
}

// Brings the object back to the start of a session and relies on the session type being set
// already. Whatever lasts for one session has to be reset here, or it leaks into the next one.
void Steward::Restart() {
  SW_TRACE(2, "Entered Steward::Restart()");
  halfDistance = false;
  simulatedSession = false;
  lapsRatio = 1.0f;
  orderTimer = 0.0f;
  gapMessageTime = 0.0f;
  orderCount = 0;
  startLight.Set(0);
  pitLight2.Set(1);
  // State 2 holds until something sets another: the blinking at the end of UpdateSessionClock
  // leaves a light in state 2 alone.
  pitLight1.Set(2);
  trackOrderFlag = false;
  countdownBase = kNone;
  skipRequested = false;
  presentation = false;
  flagState = 0;
  cautionLaps = 5;
  greenGiven = false;
  restartLatch = false;
  countdownSeen = false;
  lineUp.Reset();
  detachedAtDecision = 0;
  incidentSlice = 0;
  leaderLapsCounted = 0;
  lineCrossed = false;

  // Metres per second: 22.22 is 80 km/h. The keys are in miles per hour, so 60 becomes 60 *
  // 0.44704 = 26.82.
  pitSpeedLimit = formationSpeed = 22.222221f;
  std::snprintf(day, sizeof day, "%s", "Wednesday");
  // Seconds since midnight, 9 * 3600, so nine in the morning unless the session's Start key says
  // otherwise.
  timeOfDay = 32400;
  const int32_t type = gGame.sessionType;
  float mph = 0.0f;
  if (ReadFloatKey("FormationSpeedMPH", &mph)) formationSpeed = mph * 0.44704f;
  const bool race_pit_limit = type == kSessionWarmup || type == kSessionRace;
  if (ReadFloatKey(race_pit_limit ? "RacePitMPH" : "NormalPitMPH", &mph)) pitSpeedLimit = mph * 0.44704f;
  const char* session = GetSessionName(type, false);
  char key[64];
  std::snprintf(key, sizeof key, "%sDay", session);
  if (const KeyTreeNode* n = FindKey(key)) std::snprintf(day, sizeof day, "%s", n->GetValue());
  std::snprintf(key, sizeof key, "%sStart", session);
  if (const KeyTreeNode* n = FindKey(key)) {
    int h = 0, m = 0;
    float sec = 0.0f;
    // Two fields are enough, since seconds may be left out: "13:30" gives 13 * 3600 + 30 * 60 =
    // 48600.
    if (std::sscanf(n->GetValue(), "%d:%d:%f", &h, &m, &sec) >= 2) {
      const double t = h * 3600.0 + m * 60.0 + sec;
      // The range is tested in double before the cast, because converting a value that doesn't fit
      // int32_t is undefined.
      if (t >= 0.0 && t < 2147483647.0) timeOfDay = static_cast<int32_t>(t);
    }
  }

  if (type == kSessionTesting || type == kSessionDrivingSchool) {
    gGame.SetRacePhase(5);
    raceLaps = INT_MAX;
    greenTime = 0.0f;
    endTime = kNone;
    pitLight1.Set(1);
  } else if (type == kSessionRace) {
    // Loaded for a race whichever phase comes first. Phase 2 gives the script control once it is
    // loaded, and phases 3 and 4 finish it.
    script.Stop();
    script.LoadScript();
    script.Start("PreRacePresentation");
    raceLaps = Cur(gPlayerFile.raceLaps);
    std::snprintf(key, sizeof key, "%sLaps", session);
    int32_t d = 0;
    // Scales the database's race length to the chosen one: 199 laps against 49 chosen gives 200 /
    // 50 = 4. Adding one to both keeps the divisor above zero for a race of 0 laps, and without
    // the key the ratio stays 1.
    if (ReadIntKey(key, &d))
      lapsRatio = static_cast<float>((static_cast<double>(d) + 1.0) / (static_cast<double>(raceLaps) + 1.0));
    // The first enabled stage decides the opening phase: reconnaissance, walkthrough, formation
    // lap, then the countdown. UpdateSessionClock follows the same order when a stage ends, so a
    // change here needs one there.
    if (Cur(gPlayerFile.reconnaissance)) {
      gGame.SetRacePhase(0);
      greenTime = 5.0f;
      // The walkthrough adds 300 s when it begins, so 1505 + 300 = 1805 and both settings leave
      // the last of these stages at the same moment.
      endTime = Cur(gPlayerFile.gridWalkthrough) ? 1505.0f : 1805.0f;
    } else if (Cur(gPlayerFile.gridWalkthrough)) {
      gGame.SetRacePhase(2);
      greenTime = 0.0f;
      endTime = 300.0f;
    } else if (Cur(gPlayerFile.formationLap)) {
      gGame.SetRacePhase(3);
      greenTime = endTime = 0.0f;
    } else {
      gGame.SetRacePhase(4);
      presentation = false;
      // With kNone in countdownBase the authority knows that no start has been sent, and with
      // kNone in greenTime the countdown can't run out before ApplySessionStart fills both in.
      countdownBase = greenTime = endTime = kNone;
    }
    pitLight1.Set(2);
    lineUp.FromGrid();
  } else if (type >= kSessionPractice1 && type <= kSessionWarmup) {
    gGame.SetRacePhase(0);
    greenTime = 5.0f;
    pitLight1.Set(2);
    raceLaps = type == kSessionQualify ? Cur(gPlayerFile.qualifyLaps) : INT_MAX;
    // Qualifying has no time limit unless a key gives one; the other sessions default to an hour.
    // The Duration key is in minutes.
    double duration = type == kSessionQualify ? static_cast<double>(kNone) : 3600.0;
    float minutes = 0.0f;
    std::snprintf(key, sizeof key, "%sDuration", session);
    if (ReadFloatKey(key, &minutes)) duration = static_cast<double>(minutes) * 60.0;
    std::snprintf(key, sizeof key, "%sLaps", session);
    int32_t laps = 0;
    if (ReadIntKey(key, &laps)) raceLaps = laps;
    // Added in double and capped at kNone, so an unlimited session ends up with exactly that value
    // and later tests against kNone still recognise it.
    endTime = static_cast<float>(std::min(static_cast<double>(greenTime) + duration, static_cast<double>(kNone)));
  }
  if (type == kSessionQualify && !NetworkGame()) {
    // The modulo needs n above zero. A pick whose control mode isn't 1 moves on by one and wraps:
    // with 20 cars, 19 becomes 0.
    const int32_t n = gDynMan.ActiveCountBounded();
    if (n > 0) {
      qualifyingCar = static_cast<int32_t>(Random::Next() % static_cast<uint32_t>(n));
      const VehicleSlot* s = gDynMan.activeList[qualifyingCar];
      if (s && s->dynamics.controlMode != 1) qualifyingCar = (qualifyingCar + 1) % n;
    }
  }
  // A filler that makes the first sorted order count as changed, so it is sent at once and not
  // only at the periodic resend.
  for (int32_t& e : runningOrder) e = 255;
  UpdateFlagLights();
  gOptions.ClearCelebration();
  gOptions.ArmJetFlyover();
}

void Steward::Post() {
  SW_TRACE(2, "Entered Steward::Post()");
  // Results, and the championship update below, come before the lap arrays are freed, so both can
  // still read the records.
  WriteResults();
  script.Stop();
  FreeSections();
  // The championship ceremony updates a championship race, the event change a network
  // session's: either would count the laps twice.
  if (gPlayerFile.GetSettingsType() != PlayerFile::kChampionship && !gNetComm.IsNetworkGame())
    gChampionship.UpdateAfterSession();
  const int32_t n = gDynMan.ActiveCountBounded();
  for (int32_t i = 0; i < n; ++i)
    if (VehicleSlot* s = gDynMan.activeList[i]) s->scoring.FreeLapArrays();
  // The scene goes with the event: keep no instance of it.
  startLight = pitLight1 = pitLight2 = StewardLight{};
  cautionLights.clear();
}

void Steward::Update() {
  const int32_t phase = gGame.racePhase;
  if (inRaceRestartRequested && Authority() && gGame.sessionType == kSessionRace &&
      (phase == 3 || (phase >= 5 && phase <= 8)) && !NetworkGame() && gReplayManager.mode != 2 &&
      gOptions.carHoldState == 0 && !gOptions.IsFrontEndActive())
    gOptions.RequestRestartPopup();
  if (gGame.paused || gReplayManager.mode == 2) return;
  // The clock goes first so that race control acts on the phase just set. Machines without
  // authority get their phase from this clock and from received messages.
  UpdateSessionClock();
  if (Authority()) UpdateRaceControl();
  gCommentary.UpdateTrackProgress();
  gOptions.UpdateRaceEnd();
}

// Called with false on the pace lap and with true after the green. Each machine checks its own
// player's car; the authority also checks the cars in control mode 2.
void Steward::PaceLapChecks(bool started) {
  const float dt = FrameTime();
  VehicleSlot* player = gDynMan.playerSlot;
  // A slot that isn't a local player's, or a dedicated server, has no player to steer or instruct;
  // the authority's loop below still runs.
  if (!player || !player->IsLocalPlayer() || gNetComm.IsDedicatedServer()) player = nullptr;
  // After the green only cars still on their first lap from the start are checked.
  auto starting = [](const VehicleSlot& s) { return s.scoring.lapsCompleted == 0 && s.scoring.raceStatus == 9; };
  if (player && !started) player->dynamics.SetAutoDriveReason(true, 4);
  if (player && (!started || starting(*player))) player->scoring.CheckPaceLapOrder(dt);
  if (!Authority()) return;
  const int32_t n = gDynMan.ActiveCountBounded();
  for (int32_t i = 0; i < n; ++i)
    if (VehicleSlot* s = gDynMan.activeList[i]; s && s->dynamics.controlMode == 2 && (!started || starting(*s)))
      s->scoring.CheckPaceLapOrder(dt);
}

// Phases change here when the clock reaches greenTime or endTime. Those times may have been set by
// Restart or by a received message, so each machine can step by itself between messages.
void Steward::UpdateSessionClock() {
  const int32_t type = gGame.sessionType;
  const float now = RaceClock();
  const int32_t phase = gGame.racePhase;
  if (type >= kSessionPractice1 && type <= kSessionWarmup) {
    if (phase == 0 && now >= greenTime) {
      gGame.SetRacePhase(5);
    } else if (phase == 5 && now >= endTime) {
      gGame.SetRacePhase(8);
      pitLight1.Set(2);
    } else if (phase == 7 && endTime < kNone) {
      // Time spent in phase 7 is given back: ten seconds there move the end ten seconds later. An
      // endTime of kNone is left alone because it means no limit.
      endTime += FrameTime();
    }
  } else if (type == kSessionRace) {
    const bool walkthrough = Cur(gPlayerFile.gridWalkthrough) != 0;
    const bool formation = Cur(gPlayerFile.formationLap) != 0;
    // Only opens phase 4. The start times stay kNone until the authority's message 20 arrives,
    // which also stops the old greenTime from ending the countdown at once.
    auto to_countdown = [this] {
      gGame.SetRacePhase(4);
      countdownBase = greenTime = kNone;
      presentation = false;
    };
    switch (phase) {
      case 0:
        if (now >= greenTime) {
          gGame.SetRacePhase(1);
          pitLight1.Set(1);
        }
        break;
      case 1:
        if (now >= endTime) {
          if (walkthrough) {
            gGame.SetRacePhase(2);
            endTime += 300.0f;
          } else if (formation) {
            gGame.SetRacePhase(3);
          } else {
            to_countdown();
          }
        } else if (now >= greenTime + 900.0f) {
          // 900 s after the stage opened, so at 905 with Restart's greenTime of 5. The stage
          // itself runs on until endTime.
          pitLight1.Set(2);
        }
        break;
      case 2:
        presentation = true;
        if (script.state == CinematicScript::kLoaded) {
          if (VehicleSlot* player = gDynMan.playerSlot) player->dynamics.graphics.SetViewMode(0, true);
          script.TakeControl();
        }
        script.Update();
        if (now >= endTime) {
          presentation = false;
          script.Finish();
          if (formation)
            gGame.SetRacePhase(3);
          else
            to_countdown();
        }
        PostPresentationTick(now);
        break;
      case 3:
        // Phase 3 can be reached by message as well as from phase 2, so the script is ended here
        // whichever way it came.
        script.Finish();
        PaceLapChecks(false);
        break;
      case 4:
        // countdownSeen limits the finish call to the first frame of the countdown; Restart clears
        // it.
        if (!countdownSeen) {
          countdownSeen = true;
          script.Finish();
        }
        if (now >= greenTime) {
          // The strict grid check made here has no effect and is left out.
          startLight.Set(0);
          // The end of the countdown starts the pace lap, not the race. The green comes later,
          // when RestartReady holds in phase 3.
          greenTime = 0.0f;
          gGame.SetRacePhase(3);
          // A short track with two pit lanes starts without the pace car: it is taken
          // off the track, where standing in its stall it would hold the green for ever.
          if (gTrackInfo.trackType == TrackInfo::kShortTrack && gAIDatabase.pitLanes >= 2)
            gPaceCar.Park(false);
          else
            gPaceCar.Deploy(false);
        } else {
          // The countdown text never reaches "00:00", so its last line has to be taken down
          // explicitly. If it is still due, it is posted again below.
          if (NetworkGame()) gMessageDisplay.RemoveLine("00:01", false);
          int32_t frame = 0;
          // One frame per second from the base: with a base of 40, frame 1 shows from 40 and frame
          // 3 from 42, until greenTime ends the phase. Frame 0 means the base isn't reached, and
          // the light is left as it is.
          if (now >= countdownBase + 4.0f) frame = 5;
          else if (now >= countdownBase + 3.0f) frame = 4;
          else if (now >= countdownBase + 2.0f) frame = 3;
          else if (now >= countdownBase + 1.0f) frame = 2;
          else if (now >= countdownBase) frame = 1;
          if (frame) startLight.Set(frame);
          if (now < countdownBase && NetworkGame()) {
            // 32.5 is the earliest network base: SendSessionStart waits for 31 and adds 1.5. The
            // remainder counts up to the next second, so at 30.0 the 2.5 s left show as "00:03".
            const float f = 32.5f - now;
            if (f > 0.0f) {
              const int32_t secs = static_cast<int32_t>(f + 1.0f);
              char line[16];
              std::snprintf(line, sizeof line, "%02d:%02d", secs / 60 % 100, secs % 60);
              // The line posted last time is removed by its text, so lastCountdown has to match
              // exactly what was posted.
              gMessageDisplay.RemoveLine(lastCountdown, false);
              gMessageDisplay.PostMessageLine(line, 3, MessageDisplay::kColourByLevel, false);
              std::snprintf(lastCountdown, sizeof lastCountdown, "%s", line);
            }
          }
        }
        break;
      case 5:
        // After the green the light keeps state 2 until some active car has reached sector 1.
        if (pitLight1.state == 2) {
          const int32_t n = gDynMan.ActiveCountBounded();
          for (int32_t i = 0; i < n; ++i)
            if (const VehicleSlot* s = gDynMan.activeList[i]; s && s->scoring.sector == 1) {
              pitLight1.Set(1);
              break;
            }
        }
        PaceLapChecks(true);
        break;
      default:
        break;
    }
  }
  // On the authority UpdateRunningOrder sets this distance for the racing cars; elsewhere it is
  // refreshed here. The extra slot below isn't part of that order, so it is refreshed on both.
  if (!Authority())
    for (VehicleSlot& s : gDynMan.slots)
      if (s.dynamics.controlMode != -1) s.scoring.lapDistance = s.dynamics.LapDistance();
  VehicleSlot& pace = gDynMan.slots[DynMan::kExtraSlot];
  if (pace.dynamics.controlMode != -1) pace.scoring.lapDistance = pace.dynamics.LapDistance();
  if (pitLight1.state != 2) {
    // While trackOrderFlag is set the light changes twice a second, by the fraction of the clock:
    // 12.3 shows frame 1 and 12.7 frame 4.
    const double frac = RaceClock() - std::floor(RaceClock());
    pitLight1.Set(trackOrderFlag && frac > 0.5 ? 4 : 1);
  }
}

// Runs on the authority after the session clock. Outside a race there is only the running order
// and the sections to keep; in a race each phase has its own way to end early.
void Steward::UpdateRaceControl() {
  const int32_t type = gGame.sessionType;
  const float now = RaceClock();
  if (type < kSessionTesting || type > kSessionRace) return;
  if (type != kSessionRace) {
    // The midpoint between start and end: 5 and 3605 give 1805. The sum is made in double because
    // endTime may be kNone.
    if ((static_cast<double>(greenTime) + endTime) / 2.0 <= now) halfDistance = true;
    UpdateRunningOrder();
    UpdateSections();
    return;
  }
  const bool walkthrough = Cur(gPlayerFile.gridWalkthrough) != 0;
  const bool formation = Cur(gPlayerFile.formationLap) != 0;
  switch (gGame.racePhase) {
    case 0:
    case 1:
      // A skip only asks for the next phase by message. skipRequested stays set until the message
      // is applied, which clears it on the receiving side.
      if (skipRequested) {
        if (walkthrough)
          RequestPhase(2, now + 300.0f);
        else if (formation)
          RequestPhase(3, endTime);
        else
          SendSessionStart();
      }
      break;
    case 2:
      // The presentation ends with the script, or on a skip once it has shown a little.
      if ((skipRequested && script.sinceStart > kSkipAfterSeconds) ||
          (!script.IsRunning() && !Cur(gPlayerFile.reconnaissance))) {
        script.Finish();
        if (formation)
          RequestPhase(3, endTime);
        else
          SendSessionStart();
        race::NoteStep("Commentary::OnPaceLapUpdate");
        gCommentary.OnPaceLapUpdate();
      }
      PostPresentationTick(now);
      break;
    case 3:
      // The pace lap needs the controller too: it sends the pace car in once the green is due.
      gPaceCar.Update();
      if (AllOnGridSpots()) SendSessionStart();
      UpdateRunningOrder();
      lineUp.SendPeriodically(FrameTime());
      if (!greenGiven) gCommentary.AnnounceManualControl();
      // greenGiven makes this happen once per session; Restart clears it. The phase is set before
      // GreenFlag, which restarts the cars' timing.
      if (!greenGiven && RestartReady()) {
        greenGiven = true;
        gGame.SetRacePhase(5);
        GreenFlag(now, -1);
      }
      break;
    case 4:
      // Tried again each update until ApplySessionStart has filled countdownBase. In a network
      // game the early tries return without sending.
      if (countdownBase == kNone) SendSessionStart();
      break;
    default:
      gPaceCar.Update();
      if (!halfDistance && (static_cast<double>(greenTime) + endTime) / 2.0 <= now) halfDistance = true;
      UpdateRunningOrder();
      UpdateSections();
      break;
  }
}

// Posts the start and changes nothing here. The payload holds the countdown base, then the green
// time: offline at 10 s with r = 0.5 the base is 13 and the green 15. The random part keeps
// drivers from learning the gap.
void Steward::SendSessionStart() {
  const float now = RaceClock();
  float lead = 3.0f;
  if (NetworkGame()) {
    if (now < 31.0f) return;
    lead = 1.5f;
  }
  const float r = Random::Uniform();
  EventMessage* m = PostRaceControl(20, 8, now, event::kGuaranteed);
  if (!m) return;
  PutF32(m, 0, now + lead);
  PutF32(m, 4, now + lead + 2.0f * r + 1.0f);
}

void Steward::ApplySessionStart(const EventMessage& m) {
  float base = 0.0f, start = 0.0f;
  // Both values are read before any state changes, so a message too short for them leaves the
  // countdown as it was.
  if (!m.ReadF32(0, &base) || !m.ReadF32(4, &start)) return;
  skipRequested = false;
  countdownBase = base;
  greenTime = start;
  presentation = false;
  const double minutes = Cur(gPlayerFile.raceTime);
  // raceTime is in minutes: a start at 15 with 60 minutes ends at 3615. A very long race is capped
  // at kNone.
  endTime = static_cast<float>(std::min(static_cast<double>(start) + minutes * 60.0, static_cast<double>(kNone)));
  gGame.SetRacePhase(4);
  const int32_t n = gDynMan.ActiveCountBounded();
  for (int32_t i = 0; i < n; ++i)
    if (VehicleSlot* s = gDynMan.activeList[i]) s->scoring.BeginTimedLap(start);
}

// Payload: the phase in bytes 0 to 3, the end time in bytes 4 to 7. The phase itself changes in
// ApplyPhaseMessage.
void Steward::RequestPhase(int32_t phase, float end_time) {
  EventMessage* m = PostRaceControl(21, 8, RaceClock(), event::kGuaranteed);
  if (!m) return;
  std::memcpy(m->payload, &phase, 4);
  PutF32(m, 4, end_time);
}

void Steward::ApplyPhaseMessage(const EventMessage& m) {
  uint32_t phase = 0;
  float end = 0.0f;
  // The phase is read unsigned, so a negative number becomes a large one and the single test
  // against 8 refuses it too.
  if (!m.ReadU32(0, &phase) || !m.ReadF32(4, &end) || phase > 8) return;
  skipRequested = false;
  greenTime = RaceClock();
  endTime = end;
  gGame.SetRacePhase(static_cast<int32_t>(phase));
  if (phase == 3) ShowLine("Beginning Pace Lap");
}

// Restarts the timing of the active cars from one moment, then tells the other machines with
// message 38, which has no payload: the time travels in its header. except_slot goes to each
// record unchanged; the pace lap passes -1.
void Steward::GreenFlag(float time, int32_t except_slot) {
  greenTime = time;
  const int32_t n = gDynMan.ActiveCountBounded();
  for (int32_t i = 0; i < n; ++i)
    if (VehicleSlot* s = gDynMan.activeList[i]) s->scoring.StartAtGreen(time, except_slot);
  PostRaceControl(38, 0, time, event::kGuaranteed);
  ShowLine("Green Flag");
  race::NoteStep("Commentary::OnFlag");
  gCommentary.OnFlag(0, -1);
}

bool Steward::RestartReady() {
  // The latch is true only if the last call found the first car in the window but the line-up too
  // recently changed. If that car is then found back early in the lap, it has passed the window
  // without a green, and the withholding message goes out once.
  const bool latch = restartLatch;
  restartLatch = false;
  if (gPaceCar.IsOnTrack()) return false;
  // With no valid first car the position tests are skipped and only the settling time counts.
  const int32_t d = lineUp.CarAt(0);
  const float lap = gAIDatabase.lapLength;
  if (d >= 0 && d < DynMan::kMaxActive) {
    VehicleSlot& car = gDynMan.slots[d];
    float s = car.dynamics.LapDistanceUnwrapped();
    if (s < 0.75f * lap) {
      if (car.scoring.lineUpValue == 1 && latch) {
        PostRaceControl(40, 0, RaceClock(), event::kGuaranteed);
        if (NetworkGame()) {
          // The text and its terminator in a zeroed record: length 54 as peers expect.
          // A reused queue record keeps an earlier message's bytes past the text.
          if (EventMessage* m = PostRaceControl(6, 54, RaceClock(), event::kOrdinary)) {
            std::memset(m->payload, 0, 54);
            std::memcpy(m->payload, kWithholding, std::strlen(kWithholding) + 1);
          }
        } else {
          ShowLine(kWithholding);
        }
      }
      return false;
    }
    float pos[3], ori[3];
    if (gAIDatabase.TeleportSpot(0, pos, ori) &&
        (pos[0] != 0 || pos[1] != 0 || pos[2] != 0 || ori[0] != 0 || ori[1] != 0 || ori[2] != 0)) {
      // The green needs the first car at least 20 m beyond the spot's waypoint and more than 20 m
      // before the lap's end. With a 4000 m lap and the waypoint at 3700 that is from 3720 up to
      // 3980. The loops first bring s within half a lap of the waypoint so the two can be
      // compared.
      if (Waypoint* w = gAIDatabase.NearestWaypoint(pos, nullptr)) {
        const float wd = w->lapDistance;
        if (s >= lap - 20.0f) return false;
        while (s < wd - lap / 2.0f) s += lap;
        while (s > wd + lap / 2.0f) s -= lap;
        if (s < wd + 20.0f) return false;
      }
    }
  }
  // The line-up must have stood unchanged for five seconds. Until then the latch records that only
  // this was missing.
  if (lineUp.changeTime + 5.0f <= RaceClock()) return true;
  restartLatch = true;
  return false;
}

float Steward::SecondaryLapDistance(const VehicleSlot& car) const {
  // The car model caches its nearest waypoint, so it is asked through the field's own slot.
  if (car.slotId < 0 || car.slotId >= DynMan::kSlotCount) return 0.0f;
  return gDynMan.slots[car.slotId].dynamics.SecondaryLapDistance();
}

bool Steward::AllOnGridSpots() const {
  // On a formation start endTime is 0, so the test begins at 30 s. The start it triggers moves
  // endTime to the race's end, which keeps it from firing again straight away.
  if (!(RaceClock() >= endTime + 30.0f)) return false;
  const int32_t n = gDynMan.ActiveCountBounded();
  for (int32_t i = 0; i < n; ++i)
    if (const VehicleSlot* s = gDynMan.activeList[i]; s && !s->scoring.IsOnGridSpot(false)) return false;
  return true;
}

// Any finish status but 0 counts as done, retirements included, and an empty field gives true.
bool Steward::AllVehiclesFinished() const {
  const int32_t n = gDynMan.ActiveCountBounded();
  for (int32_t i = 0; i < n; ++i)
    if (const VehicleSlot* s = gDynMan.activeList[i]; s && s->scoring.finishStatus == 0) return false;
  return true;
}

// Finishes one car per call, the first unfinished one in active-list order, which need not be the
// running order.
void Steward::FinishNextVehicle() {
  const int32_t n = gDynMan.ActiveCountBounded();
  for (int32_t i = 0; i < n; ++i)
    if (VehicleSlot* s = gDynMan.activeList[i]; s && s->scoring.finishStatus == 0) {
      s->scoring.SetFinished();
      return;
    }
}

bool Steward::CountLeaderLap(const ScoringRecord& car) {
  // Counts a lap once even if the lead changes: with 3 counted, a leader on 3 laps makes it 4, and
  // another car then leading on 3 laps adds nothing. The count stops at raceLaps.
  if (car.position != 1 || car.lapsCompleted < leaderLapsCounted || leaderLapsCounted >= raceLaps) return false;
  ++leaderLapsCounted;
  return true;
}

// Racing cars go to their scoring record and then to their driver. The extra slot has no lap
// scoring here; its crossing is posted as message 8 when the pace car accepts it.
void Steward::OnTimingLine(int32_t slot, int32_t code, float t) {
  if (slot < 0 || slot >= DynMan::kSlotCount) return;
  if (slot < DynMan::kMaxActive) {
    gDynMan.slots[slot].scoring.CrossTimingLine(code, t);
    race::NoteStep("AIDriver::OnEvent", slot);
    // Events 1, 2 and 3: timing lines 0, 1 and 2. A scene's stray code must not
    // become another event (17 would request a pit stop).
    if (code >= 0 && code <= 2) gDynMan.slots[slot].driver.SetState(code + 1);
    return;
  }
  if (gDynMan.slots[slot].dynamics.controlMode == 1 && gPaceCar.OnLineCrossing(code)) {
    EventMessage* m = gOutgoingQueue.Post();
    if (!m->EncodeHeader(event::kRaceControl, 8, 8, slot, EventMessage::FloatBits(t), event::kOrdinary)) return;
    // Both go as 16-bit values, the code at byte 4 and -1 at byte 6 in place of a lap count.
    const int16_t c = static_cast<int16_t>(code), none = -1;
    std::memcpy(m->payload + 4, &c, 2);
    std::memcpy(m->payload + 6, &none, 2);
  }
}

// -11 is the way in and -69 the wrong side; any other code is taken as the way out. The driver is
// told before the pit state changes.
void Steward::OnPitLine(int32_t slot, int32_t code) {
  if (slot < 0 || slot >= DynMan::kSlotCount) return;
  PitState& pit = gDynMan.slots[slot].dynamics.pitState;
  AIDriver& driver = gDynMan.slots[slot].driver;
  if (code == -11) {
    race::NoteStep("AIDriver::OnEvent", slot);
    driver.SetState(4);
    pit.EnterPitLane();
  } else if (code == -69) {
    if (slot == DynMan::kExtraSlot) {
      // A short track's pace car may come in by the other pit lane when it is sent in:
      // left unparked there it would hold the green for ever.
      if (gTrackInfo.trackType == TrackInfo::kShortTrack && (gGame.racePhase == 3 || flagState >= 6)) {
        race::NoteStep("AIDriver::OnEvent", slot);
        driver.SetState(4);
        pit.EnterPitLane();
      }
      return;
    }
    ++pit.wrongSideEntries;
    pit.WarnIncorrectEntrance();
  } else {
    race::NoteStep("AIDriver::OnEvent", slot);
    driver.SetState(5);
    pit.ExitPitLane();
  }
}

// ---- Spots ----

bool Steward::GridSpot(int32_t slot, float pos[3], float ori[3]) const {
  if (slot < 0 || slot >= DynMan::kSlotCount) return false;
  // A car without a starting position asks for a place no table has.
  const int32_t place = gDynMan.slots[slot].scoring.startingOrder;
  // Starting positions count from 1 and the table from 0, so third place asks for index 2.
  return gAIDatabase.GridSpot(place >= 1 ? place - 1 : -2, pos, ori);
}

// Although const, this may give the car a stall on its first request. The spot depends on the
// stall and on the vehicle index, whereas PitBoxSpot goes by the stall alone.
bool Steward::PitStallSpot(int32_t slot, float pos[3], float ori[3]) const {
  if (slot < 0 || slot >= DynMan::kSlotCount) return false;
  VehicleSlot& s = gDynMan.slots[slot];
  if (s.pitStall < 0) s.AssignPitStall();
  return gAIDatabase.PitStallSpot(s.pitStall, s.vehicleIndex, pos, ori);
}

bool Steward::PitBoxSpot(int32_t slot, float pos[3], float ori[3]) const {
  if (slot < 0 || slot >= DynMan::kSlotCount) return false;
  VehicleSlot& s = gDynMan.slots[slot];
  if (s.pitStall < 0) s.AssignPitStall();
  return gAIDatabase.PitSpot(s.pitStall, pos, ori);
}

// The result says whether the car belongs on the grid for the start, not whether a spot was found:
// it is true only in phases 2 to 4 of a race. For a slot out of range pos and ori are left
// untouched.
bool Steward::StartSpot(int32_t slot, float pos[3], float ori[3]) const {
  if (slot < 0 || slot >= DynMan::kSlotCount) return false;
  const VehicleSlot& s = gDynMan.slots[slot];
  // Where no spot is known the car stays where it stands.
  for (int i = 0; i < 3; ++i) {
    pos[i] = s.dynamics.position[i];
    ori[i] = s.dynamics.angles[i];
  }
  const bool front_end = gOptions.IsFrontEndActive();
  const bool finished = s.scoring.finishStatus != 0;
  const int32_t type = gGame.sessionType;
  const int32_t phase = gGame.racePhase;
  // Lookups write to the scratch arrays p and o, so one that fails halfway can't spoil the car's
  // own place already stored in pos and ori.
  auto keep = [&](bool found, float p[3], float o[3]) {
    if (!found) return;
    for (int i = 0; i < 3; ++i) {
      pos[i] = p[i];
      ori[i] = o[i];
    }
  };
  float p[3], o[3];
  // Qualifying cars share the first grid spot, apart from the local player who has finished and is
  // back in the front end.
  if (type == kSessionQualify) {
    if (s.IsLocalPlayer() && front_end && finished)
      keep(PitStallSpot(slot, p, o), p, o);
    else
      keep(gAIDatabase.GridSpot(0, p, o), p, o);
    return false;
  }
  if (front_end && finished) {
    keep(PitStallSpot(slot, p, o), p, o);
    return false;
  }
  if (type == kSessionRace && phase >= 2 && phase <= 4 && slot < DynMan::kMaxActive) {
    keep(GridSpot(slot, p, o), p, o);
    return true;
  }
  keep(slot == DynMan::kExtraSlot ? PitBoxSpot(slot, p, o) : PitStallSpot(slot, p, o), p, o);
  return false;
}

// ---- Running order ----

void Steward::UpdateRunningOrder() {
  // Sorts four times a second, but each frame while flagState is 1. Sending the order and the
  // light messages still waits for the quarter second.
  orderTimer -= FrameTime();
  const bool due = orderTimer <= 0.0f;
  if (due) orderTimer = 0.25f;
  if (!due && flagState != 1) return;
  const int32_t n = gDynMan.ActiveCountBounded();
  const float lap = gAIDatabase.lapLength;
  bool near = false;
  int32_t order[DynMan::kMaxActive];
  int32_t count = 0;
  for (int32_t i = 0; i < n; ++i) {
    VehicleSlot* s = gDynMan.activeList[i];
    if (!s || s->slotId < 0 || s->slotId >= DynMan::kMaxActive) continue;
    s->scoring.lapDistance = RunningOrderDistance(*s);
    const float* v = s->dynamics.velocity;
    const float speed = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    // A car is near when it is within five seconds of the light at its present speed. At 80 m/s
    // and a light at 1000 that is 600 to 1000. With the light at 300, g is -100, so on a 4000 m
    // lap the stretch runs from 3900 over the line to 300.
    const float light = pitLight1Distance, g = light - speed * 5.0f, d = s->scoring.lapDistance;
    if (!s->dynamics.pitState.inPitLane &&
        ((g >= 0.0f && g < d && d < light) || (g < 0.0f && (d < light || d > g + lap))))
      near = true;
    order[count++] = s->slotId;
  }
  // Sent only when the answer differs from trackOrderFlag, the flag that makes the pit light
  // blink.
  if (near != trackOrderFlag && due) PostRaceControl(near ? 33 : 34, 0, RaceClock(), event::kOrdinary);
  const bool race = gGame.sessionType == kSessionRace;
  std::stable_sort(order, order + count, [race](int32_t a, int32_t b) {
    const VehicleSlot& x = gDynMan.slots[a];
    const VehicleSlot& y = gDynMan.slots[b];
    return (race ? CompareRace(x, y) : ComparePractice(x, y)) < 0;
  });
  if (race && Cur(gPlayerFile.speedCompensation) > 0) SendSpeedCompensation(order, count);
  bool changed = false;
  for (int32_t i = 0; i < count; ++i)
    if (runningOrder[i] != order[i]) changed = true;
  ++orderCount;
  // An unchanged order is repeated at every sixteenth sort, 16 * 0.25 = 4 s at the normal rate, so
  // a machine that lost an ordinary message catches up.
  if (!due || !(changed || orderCount % 16 == 0)) return;
  orderCount = 0;
  // 12 bytes of the leader's best-lap times, one byte for lineCrossed and one slot id per car: 20
  // cars make 33 bytes.
  EventMessage* m = PostRaceControl(7, count + 13, RaceClock(), event::kOrdinary);
  if (!m) return;
  const ScoringRecord& leader = gDynMan.slots[count > 0 ? order[0] : 0].scoring;
  for (int k = 0; k < 3; ++k) PutF32(m, 4 * k, leader.leaderTimes[k]);
  m->payload[12] = lineCrossed ? 1 : 0;
  // Cleared only after the message exists, so a failed post keeps the crossing for the next one.
  lineCrossed = false;
  for (int32_t i = 0; i < count; ++i) m->payload[13 + i] = static_cast<uint8_t>(order[i]);
}

void Steward::SendSpeedCompensation(const int32_t* order, int32_t count) {
  const float now = RaceClock();
  // Has its own limit of one message per second, because the caller may sort each frame. A field
  // of one has no gap to even out.
  if (count < 2 || now < gapMessageTime + 1.0f) return;
  gapMessageTime = now;
  const float lap = gAIDatabase.lapLength;
  float range = gPlayerFile.speedCompDist.value;
  // A setting of 2 or less is in laps, a larger one in metres: 0.5 on a 4000 m lap is 2000 m. The
  // floor of 1 keeps the division below away from zero.
  if (range <= 2.0f) range = std::max(range * lap, 1.0f);
  auto total = [lap](int32_t slot) {
    const ScoringRecord& r = gDynMan.slots[slot].scoring;
    return static_cast<float>(r.lapsCompleted) * lap + r.lapDistance;
  };
  const float lead = total(order[0]);
  const float spread = lead - total(order[count - 1]);
  const int32_t level = Cur(gPlayerFile.speedCompensation);
  // The bytes follow the active list, not the running order, so a reader must index them the same
  // way.
  const int32_t n = gDynMan.ActiveCountBounded();
  EventMessage* m = PostRaceControl(9, n, now, event::kOrdinary);
  if (!m) return;
  for (int32_t i = 0; i < n; ++i) {
    const VehicleSlot* s = gDynMan.activeList[i];
    const float mine = s ? total(s->slotId) : 0.0f;
    // The leader gets the most and the last car nothing. At level 5, with a range of 2000 and a
    // spread of 1000, the leader gets 127.5 * 1000 / 2000 = 63.75, sent as 64. Beyond the range
    // the spread is capped, so the leader stays at 128 and cars more than 2000 m back are clamped
    // to 0.
    const float v = 25.5f * static_cast<float>(level) * (std::min(spread, range) - (lead - mine)) / range;
    m->payload[i] = static_cast<uint8_t>(std::lround(std::clamp(v, 0.0f, 255.0f)));
  }
}
