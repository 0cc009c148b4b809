/*
 * Takes the car slots through an event and turns the race clock into physics ticks. Enter marks
 * the slots unused, Init builds the world and the field, Restart begins a session, StepVehicles
 * runs once per frame, and Post releases everything. The active list holds each ordinary slot
 * once, those in use first, while the extra car stands apart in extraList; currentIndex and
 * playerIndex are places in that list, not slot ids. Of the 320 ticks in a second every eighth
 * does the full work for all cars, and the others step only the local player's car.
 */
#include "race/dynman.h"

#include <cmath>
#include <string>

#include "ai/ai_driver.h"
#include "ai/pace_car.h"
#include "ai/pitman.h"
#include "career/race_field.h"
#include "common/trace.h"
#include "engine/vidman.h"
#include "net/NetComm.h"
#include "presentation/Replay.h"
#include "race/collision_world.h"
#include "race/garage.h"
#include "race/step_probe.h"
#include "shell/game.h"
#include "shell/hwinput.h"
#include "shell/plrfile.h"
#include "shell/scene_list.h"
#include "shell/vehicle_list.h"
#include "vehicle/hdvehicle.h"
#include "vehicle/telemetry.h"

DynMan gDynMan;

namespace {

// floor(time x 320) as a tick number, held inside the range where a frame's
// catch-up and the tick count cannot overflow (a bad clock value is not a crash).
int32_t TicksAt(double time) {
  // A cast of a double outside the 32-bit range is undefined in C++, hence the limits before it.
  // Rounding is downward also below zero: -0.001 s is -0.32 ticks and gives -1.
  constexpr double kLimit = 2147483647.0 - DynMan::kMaxCatchUpTicks - 1;
  const double ticks = std::floor(time * DynMan::kTicksPerSecond);
  if (!(ticks > -kLimit)) return static_cast<int32_t>(-kLimit);  // also NaN
  if (ticks > kLimit) return static_cast<int32_t>(kLimit);
  return static_cast<int32_t>(ticks);
}

}  // namespace

DynMan::DynMan() { ResetState(); }

void DynMan::ResetState() {
  for (int i = 0; i < kMaxActive; ++i) activeList[i] = &slots[i];
  activeCount = 1;
  extraCount = 1;
  // Stays null until Init, so Restart, Post and the tick all test it before use.
  extraList[0] = nullptr;
  currentIndex = playerIndex = 0;
  currentSlot = playerSlot = nullptr;
  fieldPreset = false;
  loadedCarCount = 0;
  networkField = false;
  genTelemetry = 0;
  cursor = 0;
  physicsTick = subTick = 0;
}

void DynMan::ResetForTest() {
  for (auto& s : slots) s = VehicleSlot{};
  ResetState();
  for (auto& row : wakeTable)
    for (float& v : row) v = 0.0f;
  wakeTableBuilt = false;
  speedLimiterUsable = true;
}

// The game mode as the shell exposes it today: the settings type (4 championship, 8 career).
int32_t DynMan::GameMode() const { return gPlayerFile.GetSettingsType(); }

// Loops over the active list take their limit from here, so a bad count cannot lead them past the
// array.
int32_t DynMan::ActiveCountBounded() const {
  if (activeCount < 0) return 0;
  return activeCount > kMaxActive ? kMaxActive : activeCount;
}

const VehicleSlot* DynMan::PlayerEntry() const {
  if (playerIndex < 0 || playerIndex >= kMaxActive) return nullptr;
  return activeList[playerIndex];
}

void DynMan::Enter() {
  SW_TRACE(2, "Entered DynMan::Enter()");
  ResetAllSlots();
  // The table does not depend on the event, so one build serves all later ones.
  if (!wakeTableBuilt) BuildWakeTable();
}

void DynMan::Setup() { SW_TRACE(2, "Entered DynMan::Setup()"); }
void DynMan::Exit() { SW_TRACE(2, "Entered DynMan::Exit()"); }

// Control mode -1 marks a slot as unused; BuildActiveList and PlayerVehicleActive rely on it.
void DynMan::ResetAllSlots() {
  fieldPreset = false;
  for (int i = 0; i < kSlotCount; ++i) {
    slots[i].SetSlotId(i);
    slots[i].dynamics.SetControlMode(-1, false);
  }
}

void DynMan::Init() {
  SW_TRACE(2, "Entered DynMan::Init()");
  gCollisionWorld.Build();
  cursor = 0;

  const int32_t mode = GameMode();
  int32_t found = -1;
  for (int i = 0; i < kMaxActive && found < 0; ++i) {
    if (mode != 4 && mode != 8) slots[i].scoring.startingOrder = i + 1;
    if (slots[i].dynamics.controlMode == 0) found = i;
  }
  // With no slot under control mode 0 the first slot stands in for the player, except in replay
  // mode 2, where the current and player slots stay as they are.
  if (found < 0 && gReplayManager.mode != 2) found = 0;
  if (found >= 0) {
    SetCurrentVehicle(found);
    SetPlayerVehicle(found);
  }

  // The race-field builders belong to the career and championship code.
  PlacePaceCarAndField();
  if (!fieldPreset) {
    char classFilter[256];
    gPlayerFile.GetAllowedVehicles(mode, classFilter, sizeof classFilter);
    BuildRaceField(classFilter);
    if (mode == 3 && gPlayerFile.runSessions[PlayerFile::kCurrent].value != 2) {
      RankFieldByCarNumber();
    } else {
      SetStartingPlaces();
    }
  } else if (mode == 4) {
    if (gGame.sessionType >= kSessionPractice1 && gGame.sessionType <= kSessionPractice4) RankFieldByCarNumber();
    AssignPaintSchemes();
  }

  // Must follow the field builders, since it sorts by the control modes they leave. It also works
  // out the player's and current index again, because the order of the list can change.
  activeCount = BuildActiveList();

  VehicleSlot& extra = slots[kExtraSlot];
  extraList[0] = &extra;
  extra.Init(1);
  extra.pitStall = 43;
  extra.extraCarFlag = 1;
  const int32_t count = ActiveCountBounded();
  for (int32_t i = 0; i < count; ++i) activeList[i]->Init(1);

  race::NoteStep("SetupBrowser::OpenTrackFolder");
  gSetupBrowser.OpenTrackFolder();
  if (playerIndex >= 0 && playerIndex < kMaxActive && activeList[playerIndex]->dynamics.controlMode == 0) {
    race::NoteStep("AutoLoadList::ApplySetupsToSlots", activeList[playerIndex]->slotId);
    gAutoLoadList.ApplySetupsToSlots(playerIndex);
  }
  // A request of 1 becomes 2 here, and Restart writes the templates only at 2 and then puts 1
  // back. They are thus written once per Init, not at every restart of the session.
  if (genTelemetry == 1) genTelemetry = 2;
}

void DynMan::Restart() {
  SW_TRACE(2, "Entered DynMan::Restart()");
  physicsTick = 0;
  // Makes the first tick of the session a full one, with the once-a-second work included.
  subTick = 0;
  gTrackOrderRing.Reset();
  if (!gNetComm.IsNetworkGame()) gPitMan.LoadPitBoxTextures(0);
  race::NoteStep("ChooseSessionSetupFiles");
  ChooseSessionSetupFiles();
  if (extraList[0]) extraList[0]->Restart(true);
  // A session that ended under caution must not start the next one with a deployed pace car.
  gPaceCar.Release();
  const int32_t count = ActiveCountBounded();
  for (int32_t i = 0; i < count; ++i) activeList[i]->Restart(true);
  // Loose objects go back only after every car has been restarted.
  gCollisionWorld.Reset();
  SetCurrentVehicleByIndex(playerIndex);
  if (genTelemetry == 2) {
    GenerateVehicleTelemetry();
    genTelemetry = 1;
  }
}

void DynMan::Post() {
  SW_TRACE(2, "Entered DynMan::Post()");
  if (extraList[0]) extraList[0]->Release();
  const int32_t count = ActiveCountBounded();
  for (int32_t i = 0; i < count; ++i) activeList[i]->Release();
  // Zeroed only now, as the loop above needs the old count to release every car.
  activeCount = 0;
  race::NoteStep("HDVehicle::Reset");
  gHDVehicle.Reset();
  ResetAllSlots();
  gCollisionWorld.Clear();
}

namespace {

// One file name from two names out of data files: neither may name a folder.
bool TemplateNamePart(const std::string& part) {
  return !part.empty() && part != ".." && part.find_first_of("\\/:") == std::string::npos;
}

}  // namespace

// A header-only recording per listed car, for the viewer's car and track templates.
void DynMan::GenerateVehicleTelemetry() {
  if (!playerSlot) return;
  race::NoteStep("DynMan::GenerateVehicleTelemetry", playerSlot->slotId);
  // On the server the player's slot is the server's own place: no car to cycle
  // through it, no file to write.
  if (!HasPlayerVehicle()) {
    SW_TRACE(1, "Telemetry templates: none without a local player");
    return;
  }
  // The player's own slot is lent to each listed car in turn, so its vehicle and the telemetry
  // file name are kept and put back at the end.
  VehicleSlot& slot = *playerSlot;
  const std::string kept_file = gPlayerFile.telemetryFile.Get();
  const int32_t kept_vehicle = slot.vehicleIndex;
  const std::string track = gSceneList.currentName;
  slot.Release();
  const int32_t count = gVehicleList.Count();
  for (int32_t i = 0; i < count; ++i) {
    // A car that cannot be assigned is passed over; the slot is already released at this point.
    if (!slot.AssignVehicle(i)) continue;
    slot.Init(1);
    slot.Restart(false);
    std::string car = slot.GetVehicleFileName();
    const size_t dot = car.find_last_of('.');
    // Only the last extension goes: "a.b.veh" on track "oval" becomes "a.b.oval.spt".
    if (dot != std::string::npos) car.resize(dot);
    if (TemplateNamePart(car) && TemplateNamePart(track)) {
      gPlayerFile.telemetryFile.Set((car + "." + track + ".spt").c_str());
      gTelemetry.StartRecording();
      gTelemetry.CloseFile();
    } else {
      SW_TRACE(1, "Telemetry template for %s on %s skipped: not a file name", slot.vehiclePath, track.c_str());
    }
    slot.Release();
  }
  // If the slot had no vehicle, or it cannot be assigned again, the slot stays released.
  if (kept_vehicle >= 0 && slot.AssignVehicle(kept_vehicle)) {
    slot.Init(1);
    slot.Restart(false);
  }
  gPlayerFile.telemetryFile.Set(kept_file.c_str());
}

// Moves the count to the given time without running ticks, so the next StepVehicles has only the
// time after it to make up. The sub-tick keeps its phase.
void DynMan::SyncPhysicsTicks(double time) { physicsTick = TicksAt(time); }

void DynMan::StepVehicles() {
  if (gReplayManager.mode != 2) {
    HandleDrivingAidKeys();
    const int32_t target = TicksAt(gVidMan.raceClock);
    // Ticks beyond the limit are skipped, not run late, and subTick does not count them. The
    // difference is taken in 64 bits because the two counts can lie far apart on either side of
    // zero.
    if (static_cast<int64_t>(target) - physicsTick > kMaxCatchUpTicks) physicsTick = target - kMaxCatchUpTicks;
    double t = physicsTick * kTickSeconds;
    while (physicsTick < target) {
      // A tick is stepped with the time at its end: from tick 632 to a clock of 2.0 s (tick 640)
      // there are 8 steps, at 633/320 up to 640/320. If the clock went back, none run.
      t += kTickSeconds;
      StepOneTick(t);
      // Counts 0 to 319 and advances after the step, so StepOneTick sees the number of the tick it
      // is running.
      subTick = subTick + 1 >= kTicksPerSecond ? 0 : subTick + 1;
      ++physicsTick;
    }
  }
  race::NoteStep("HWInput::UpdateForceFeedback");
  gHWInput.UpdateForceFeedback();  // the force-feedback-on test belongs to HWInput
  gCollisionWorld.Update(gVidMan.raceClock);
}

void DynMan::StepOneTick(double t) {
  const float tf = static_cast<float>(t);
  const int32_t count = ActiveCountBounded();
  VehicleSlot* extra = extraList[0];
  // The extra car first, then the active cars in list order. Calls into other
  // subsystems are noted by name; the dynamics' own operations note themselves.
  auto each = [&](const char* name, auto&& action) {
    if (extra) {
      if (name) race::NoteStep(name, extra->slotId);
      action(*extra);
    }
    for (int32_t i = 0; i < count; ++i) {
      if (name) race::NoteStep(name, activeList[i]->slotId);
      action(*activeList[i]);
    }
  };

  // With halfRate set, only sub-ticks 2, 4 and 6 of each group of eight step the car here.
  if (subTick % 8 != 0) {
    // The seven ticks between: only the local player's high-detail car.
    if (PlayerVehicleActive() && playerSlot->dynamics.controlMode == 0 && playerSlot->HasFlag(VehicleSlot::kLive) &&
        (gPlayerFile.halfRate.value == 0 || subTick % 2 == 0))
      playerSlot->dynamics.Step(tf);
    return;
  }

  // Each phase finishes for all cars before the next begins, so the order of the list does not let
  // one driver's Update run before another's TrackPath.
  each("AIDriver::TrackPath", [](VehicleSlot& s) { s.driver.TrackPath(); });
  race::NoteStep("TrackOrderRing::Update");
  gTrackOrderRing.Update();
  // Cached paths last for one full tick at most: the drivers' Update below starts with none from
  // the tick before.
  for (int32_t i = 0; i < AIPathCache::kEntries; ++i) gAIPathCache.Invalidate(i);
  each("AIDriver::Update", [](VehicleSlot& s) { s.driver.Update(); });
  gCollisionWorld.Step(tf);
  race::NoteStep("HDVehicle::ClearExternalForces");
  // Cleared between the world step and the contacts, so what the contacts add stands until the
  // next full tick.
  gHDVehicle.ClearExternalForces();
  each(nullptr, [](VehicleSlot& s) { s.dynamics.ResolveVehicleContacts(); });
  each(nullptr, [](VehicleSlot& s) { s.dynamics.UpdateWheelEffects(); });
  if (subTick % 320 == 0) {
    for (int32_t i = 0; i < count; ++i)
      if (activeList[i]->dynamics.controlMode == 1) activeList[i]->dynamics.RollMechanicalFailures(1.0f);
  }
  // Every 40 ticks, which is the 0.125 s handed to the calls below.
  if (subTick % 40 == 0) {
    ComputeDraft();
    for (int32_t i = 0; i < count; ++i) activeList[i]->dynamics.RecoverFlippedOrStuck(0.125f);
    for (int32_t i = 0; i < count; ++i)
      if (activeList[i]->dynamics.controlMode == 1) activeList[i]->dynamics.UpdateAIBrakeTemperatures(0.125f);
  }
  // Only the authority judges, every racing car once: a car judged on each machine
  // would earn a penalty per machine. The AI's cars get the pit-lane part alone.
  if (gGame.controlFlags & 1) {
    for (int32_t i = 0; i < count; ++i) {
      VehicleSlot& s = *activeList[i];
      const int32_t mode = s.dynamics.controlMode;
      if (s.slotId >= kMaxActive || mode < 0 || mode > 2) continue;
      race::NoteStep("ScoringRecord::CheckRules", s.slotId);
      // 0.025 s is the length of eight ticks, the time since the last check.
      s.scoring.CheckRules(0.025f, mode == 1);
    }
  }
  // Reached only on multiples of 8, so an interval of 20 samples every 40 ticks. The interval must
  // not be zero. Sub-tick 0 fits any interval, so the aids are written once a second.
  if (gTelemetry.IsOpen() && subTick % gTelemetry.SampleInterval() == 0) {
    gTelemetry.WriteSample();
    if (subTick == 0) gTelemetry.WriteAids();
  }
}

bool DynMan::HasPlayerVehicle() const { return gPlayerFile.noPlayer == 0 && !gNetComm.IsDedicatedServer(); }

bool DynMan::PlayerVehicleActive() const {
  return HasPlayerVehicle() && playerSlot && playerSlot->dynamics.controlMode != -1;
}

// Takes a place in the active list, where SetCurrentVehicle takes a slot id.
void DynMan::SetCurrentVehicleByIndex(int32_t index) {
  if (index < 0 || index >= kMaxActive) {
    SW_TRACE(1, "DynMan::SetCurrentVehicleByIndex: index %d outside the active list", index);
    return;
  }
  currentIndex = index;
  currentSlot = activeList[index];
}

// Returns the place in the list, or kMaxActive if there is none. A valid slot outside the list,
// such as the extra car, still becomes current, while currentIndex keeps its old value.
int32_t DynMan::SetCurrentVehicle(int32_t slot_id) {
  if (slot_id < 0 || slot_id >= kSlotCount) return kMaxActive;
  currentSlot = &slots[slot_id];
  for (int32_t i = 0; i < kMaxActive; ++i) {
    if (activeList[i] == currentSlot) {
      currentIndex = i;
      return i;
    }
  }
  return kMaxActive;
}

void DynMan::SetPlayerVehicle(int32_t slot_id) {
  if (slot_id < 0 || slot_id >= kSlotCount) return;
  playerSlot = &slots[slot_id];
  for (int32_t i = 0; i < kMaxActive; ++i) {
    if (activeList[i] == playerSlot) {
      playerIndex = i;
      return;
    }
  }
}

// With slots 0 and 2 of four in use the list becomes 0, 2, 1, 3 and the result is 2. Unused slots
// follow so that every entry stays a valid pointer.
int32_t DynMan::BuildActiveList() {
  bool taken[kMaxActive] = {};
  int32_t k = 0;
  for (int i = 0; i < kMaxActive; ++i) {
    if (slots[i].dynamics.controlMode != -1) {
      activeList[k++] = &slots[i];
      taken[i] = true;
    }
  }
  int32_t n = k;
  for (int i = 0; i < kMaxActive; ++i)
    if (!taken[i]) activeList[n++] = &slots[i];
  // A current or player slot that is not in use gets index 0, though its pointer still names the
  // old slot.
  currentIndex = playerIndex = 0;
  for (int32_t i = 0; i < k; ++i) {
    if (activeList[i] == currentSlot) currentIndex = i;
    if (activeList[i] == playerSlot) playerIndex = i;
  }
  return k;
}

// Begins a walk that yields slot ids: the active cars in list order, then the extra car, then
// kIterationEnd. The cursor is shared, so two walks cannot be nested.
int32_t DynMan::FirstVehicle() {
  if (activeCount <= 0) {
    cursor = extraCount > 0 ? kExtraSlot : kIterationEnd;
    return cursor;
  }
  cursor = 0;
  return activeList[0]->slotId;
}

// The cursor is a place in the list until the active cars run out, then kExtraSlot itself. With
// three active cars the fourth call after FirstVehicle therefore ends the walk. extraCount is not
// consulted here.
int32_t DynMan::NextVehicle() {
  const int32_t old = cursor;
  cursor = old + 1;
  if (cursor < activeCount && old < kMaxActive - 1) return activeList[cursor]->slotId;
  if (old >= kMaxActive - 1) {
    if (cursor > kExtraSlot) cursor = kIterationEnd;
    return cursor;
  }
  cursor = kExtraSlot;
  return cursor;
}
