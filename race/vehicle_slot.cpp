/*
 * Keeps one car's identity, pit stall and flags in step with its driver, dynamics, graphics,
 * sounds and scoring record. A car gets its slot id and vehicle first; Init then builds its
 * resources and enters it in the collision world, Restart and PlaceAtStart put it at its start
 * spot, and Release takes it out and empties the slot. PackSnapshot gathers the car's state into
 * SnapshotFields for the encoder, and ApplySnapshot decodes such a message and spreads it
 * according to the control mode.
 */
#include "race/vehicle_slot.h"

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "ai/ai_db.h"
#include "ai/steward.h"
#include "common/owned_string.h"
#include "common/rotation.h"
#include "common/text_dictionary.h"
#include "common/trace.h"
#include "engine/vidman.h"
#include "frontend/options.h"
#include "net/NetComm.h"
#include "presentation/onscreen.h"
#include "race/collision_world.h"
#include "race/dynman.h"
#include "race/event_message.h"
#include "race/event_queue.h"
#include "race/step_probe.h"
#include "race/vehicle_snapshot.h"
#include "shell/game.h"
#include "shell/plrfile.h"
#include "shell/vehicle_list.h"

namespace {
// Engine speed to revolutions per minute.
constexpr float kRadPerSecToRpm = 9.549296f;
}  // namespace

VehicleSlot::VehicleSlot() {
  driver.SetDrivenSlot(this);
  dynamics.graphics.owner = this;
  ClearIdentity();
}

// The driver, dynamics and scoring record are given the id too, so it has to change here; writing
// slotId alone would leave them on the old one.
void VehicleSlot::SetSlotId(int32_t id) {
  slotId = id;
  driver.SetDrivenSlot(this);
  dynamics.graphics.owner = this;
  driver.SetSlotIndex(id);
  dynamics.SetSlotId(id);
  scoring.slotId = id;
}

void VehicleSlot::SetDriverName(const char* text) {
  CopyBounded(name, text ? text : "", sizeof name - 1);
  MakeShortLabel();
}

// The label keeps an initial and what follows the first space: "First Middle Last" gives "F.
// MIDDLE LAST". Three characters and at most 12 more fill the 15 that the label has room for; a
// name with no space is cut to 15.
void VehicleSlot::MakeShortLabel() {
  // A name that is a dictionary key stands for its text.
  char full[64];
  CopyBounded(full, gTextDictionary.Translate(name), sizeof full - 1);
  const char* space = std::strchr(full, ' ');
  if (space)
    FormatBounded(label, sizeof label - 1, "%c. %-.12s", full[0], space + 1);
  else
    FormatBounded(label, sizeof label - 1, "%-.15s", full);
  for (char& c : label) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
}

namespace {
VehicleSlot::CareerNumberQuery gCareerNumberQuery = nullptr;
}  // namespace

void VehicleSlot::SetCareerNumberQuery(CareerNumberQuery query) { gCareerNumberQuery = query; }

// The career query is asked when it is installed, the settings are career ones and this is the
// local player's car. If it is not asked or returns null, the vehicle entry's number is used, and
// with no entry the text is empty.
void VehicleSlot::GetCarNumber(char* out, int32_t size) const {
  if (!out || size <= 0) return;
  const char* text = nullptr;
  if (gCareerNumberQuery && gPlayerFile.GetSettingsType() == PlayerFile::kCareer && IsLocalPlayer())
    text = gCareerNumberQuery();
  if (!text) {
    const VehicleEntry* entry = gVehicleList.At(vehicleIndex);
    text = entry ? entry->number : "";
  }
  CopyBounded(out, text, static_cast<size_t>(size) - 1);
}

namespace {
// Text to integer as the vehicle entries write them: 0 when not a number.
int32_t TextToInt(const char* text) { return static_cast<int32_t>(std::strtol(text, nullptr, 10)); }
}  // namespace

bool VehicleSlot::AssignVehicle(int32_t index) {
  const VehicleEntry* entry = gVehicleList.At(index);
  if (!entry) {
    SW_TRACE(1, "VehicleSlot::AssignVehicle: no vehicle %d in the list of %d", index, gVehicleList.Count());
    return false;
  }
  SetDriverName(entry->driver);  // the list has removed its commas
  CopyBounded(description, entry->description, sizeof description - 1);
  CopyBounded(team, entry->team, sizeof team - 1);
  numberValue = TextToInt(entry->number);
  commentaryId = TextToInt(entry->commId);
  CopyBounded(vehiclePath, entry->file.CStr(), sizeof vehiclePath - 1);
  vehicleIndex = index;
  return true;
}

// Moves the global list's current entry as a side effect, then assigns whichever entry is current.
bool VehicleSlot::SelectVehicleFile(const char* text) {
  gVehicleList.SelectByName(text);
  return AssignVehicle(gVehicleList.CurrentIndex());
}

const char* VehicleSlot::GetVehicleFileName() const {
  const char* slash = std::strrchr(vehiclePath, '\\');
  return slash ? slash + 1 : vehiclePath;
}

// slotId is left alone, so after Release the slot can take a new vehicle under the same id.
void VehicleSlot::ClearIdentity() {
  name[0] = description[0] = team[0] = label[0] = vehiclePath[0] = setupPath[0] = '\0';
  numberValue = vehicleIndex = commentaryId = reservedIndex = pitStall = pitStallSide = -1;
  remoteStatus = 0;
  noNumber = false;
  networkTime = lastSnapshotTime = snapshotTimer = 0.0f;
  lastPartsRefresh = kNeverRefreshed;
  flags = kActive | kOnTrack | kLive;
}

// Needs slotId, vehicleIndex and the control mode set beforehand, because the graphics are set up
// from them.
void VehicleSlot::Init(int32_t arg) {
  race::NoteStep("VehicleSlot::Init", slotId);
  dynamics.graphics.Setup(arg, slotId, vehicleIndex, dynamics.controlMode);
  if (dynamics.controlMode == 0 && IsLocalPlayer()) gOnScreen.LoadCockpitArt();
  dynamics.soundSet.Reset();
  dynamics.pitState.ResetForSession();
  scoring.ClearFinish();
  gTrackOrderRing.Reset();
  ClearPitStall();
  if (dynamics.controlMode == 0) gPlayerFile.GetPlayerName(name, sizeof name);
  gCollisionWorld.AddVehicle(dynamics);
}

// A partial restart resets graphics, dynamics and driver but skips scoring.ResetForSession; a full
// one also poses the car before driver.Init runs. PlaceAtStart(true) poses it in both cases.
void VehicleSlot::Restart(bool full) {
  race::NoteStep("VehicleSlot::Restart", slotId);
  dynamics.graphics.Reset(full, slotId, dynamics.controlMode);
  dynamics.Reset();
  gCollisionWorld.RefreshVehicleBody(dynamics);
  if (full) scoring.ResetForSession();
  // Race control assigns the grid spot and pit stall (the extra car its pit box);
  // the spots themselves are asked again wherever the car is placed.
  float spot[3], spot_angles[3];
  if (slotId == DynMan::kExtraSlot) {
    gSteward.PitBoxSpot(slotId, spot, spot_angles);
  } else {
    gSteward.GridSpot(slotId, spot, spot_angles);
    gSteward.PitStallSpot(slotId, spot, spot_angles);
  }
  if (full) {
    float position[3], angles[3];
    gSteward.StartSpot(slotId, position, angles);
    dynamics.SetPose(position, angles);
  }
  driver.Init(full);
  PlaceAtStart(true);
  // Makes the next remote snapshot apply the detached parts at once instead of waiting out the
  // 15-second interval.
  lastPartsRefresh = kNeverRefreshed;
  // The speed profile is computed once per event, by the first car restarted.
  if (!(gAIDatabase.idealLapTime > 0.0f)) dynamics.PrepareAIPath();
  if (IsLocalPlayer()) {
    SetOnTrack(true);
    SetActive(!gOptions.IsFrontEndActive());
  }
}

// Without force, a car that scoring finds on its grid spot keeps its pose and pit state; the
// scoring and driver resets run either way.
void VehicleSlot::PlaceAtStart(bool force) {
  race::NoteStep("VehicleSlot::PlaceAtStart", slotId);
  scoring.ResetAtStartSpot();
  float position[3], angles[3];
  const bool out_of_stall = gSteward.StartSpot(slotId, position, angles);
  if (force || !scoring.IsOnGridSpot(0)) {
    dynamics.SetPose(position, angles);
    dynamics.graphics.SetInstancePose();
    if (out_of_stall) {
      dynamics.pitState.LeaveStall();
      if (IsLocalPlayer() && gGame.sessionType == kSessionRace) dynamics.pitState.startedOutOfStall = true;
    } else {
      dynamics.pitState.PlaceInStall();
    }
  }
  driver.Reset();
  if (gGame.sessionType == kSessionRace && (gGame.racePhase == 3 || gGame.racePhase == 4)) dynamics.StartEngine(false);
}

void VehicleSlot::Release() {
  race::NoteStep("VehicleSlot::Release", slotId);
  gCollisionWorld.RemoveVehicle(dynamics);
  dynamics.FreeModelData();
  dynamics.graphics.Release();
  dynamics.soundSet.ReleaseSounds();
  scoring.FreeLapArrays();
  gTrackOrderRing.Reset();
  // Other cars' drivers may still refer to this slot, so the active ones are told to drop it by
  // id; empty list entries are skipped.
  const int32_t count = gDynMan.ActiveCountBounded();
  for (int32_t i = 0; i < count; ++i)
    if (VehicleSlot* other = gDynMan.activeList[i]) other->driver.ForgetVehicle(slotId);
  ClearPitStall();
  ClearIdentity();
}

void VehicleSlot::AssignPitStall() {
  if (slotId >= 0 && slotId < DynMan::kMaxActive) {
    // Starting order counts from 1 and stalls from 0, so order 5 gets stall 4. Without an order
    // the slot id decides, wrapping at 44: slot 45 gets stall 1.
    pitStall = scoring.startingOrder >= 1 ? scoring.startingOrder - 1 : slotId % 44;
    pitStallSide = 0;
  } else if (slotId == DynMan::kExtraSlot) {
    pitStall = gSteward.stallCount - 1;
    pitStallSide = 0;
  }
}

void VehicleSlot::ClearPitStall() {
  pitStall = -1;
  pitStallSide = -1;
}

void VehicleSlot::SetActive(bool on) { flags = on ? (flags | kActive) : (flags & ~kActive); }

void VehicleSlot::SetOnTrack(bool on) {
  dynamics.graphics.onTrack = on;
  if (on) {
    flags |= kOnTrack | kOnTrackToo;
    // The camera's view mode for the local car comes with the camera manager.
    dynamics.graphics.SetViewMode(0, false);
    return;
  }
  // Has to come before the flags are cleared: sounds are stopped here only if the car was on the
  // track until now and the game is running.
  if (HasFlag(kOnTrack) && gGame.phase == Game::kRun) dynamics.soundSet.StopAll();
  flags &= ~(kOnTrack | kOnTrackToo);
  dynamics.graphics.SetViewMode(3, false);
}

void VehicleSlot::SetLive(bool on) {
  if (on) {
    flags |= kLive;
    return;
  }
  flags &= ~kLive;
  dynamics.Stop();
}

bool VehicleSlot::IsLocalPlayer() const {
  const VehicleSlot* player = gDynMan.PlayerEntry();
  return gDynMan.HasPlayerVehicle() && player && player->slotId == slotId;
}

// The order of the tests decides which status wins: an overlay on the local car hides being off
// the track, which in turn hides a stopped engine. The codes chosen here lie in 0 to 7, which fits
// the snapshot's three status bits.
int32_t VehicleSlot::GetStatus() const {
  if (dynamics.controlMode == 2) {
    if (gNetComm.IsNodeLatencyAbove(slotId, 2.0f)) return 0;
    return remoteStatus;
  }
  if (IsLocalPlayer()) {
    const int32_t overlay = gOptions.GetOverlayKind();
    if (overlay >= 1 && overlay <= 3) return overlay;
  }
  if (!HasFlag(kOnTrack)) return 5;
  if (dynamics.engineSpeed * kRadPerSecToRpm <= 0.0f) return 6;
  if (driver.states.aiState != 0) return 7;
  return 4;
}

void VehicleSlot::QueueSnapshot(EventQueue& queue) {
  race::NoteStep("VehicleSlot::QueueSnapshot", slotId);
  const int32_t mode = dynamics.controlMode;
  if (mode != 0 && mode != 1) return;
  if (gNetComm.IsNetworkGame()) {
    // The limits keep a frame's overrun or a huge interval from carrying over. With an interval of
    // 0.1 and frames of 0.04 the timer goes 0.06, 0.02, -0.02, so the third call posts. Outside
    // network games the timer is not used.
    float t = snapshotTimer < 0.0f ? 0.0f : snapshotTimer > 5.0f ? 5.0f : snapshotTimer;
    t -= static_cast<float>(gVidMan.frameTime);
    snapshotTimer = t;
    if (t > 0.0f) return;
    snapshotTimer = gNetComm.UpdateIntervalForSpeed(slotId, -1.0f);
  }
  PackSnapshot(queue.Post(), snapshot::kRaceClockTime);
  dynamics.QueueVisualState();
}

void VehicleSlot::PackSnapshot(EventMessage* m, float time) {
  float stamp = time;
  if (time == snapshot::kRaceClockTime) stamp = static_cast<float>(gVidMan.GetGameTime());
  else dynamics.PoseGraphicsAt(time);
  m->EncodeHeader(event::kVehicleState, snapshot::kFullSubtype, snapshot::kFullBytes, slotId,
                  EventMessage::FloatBits(stamp), event::kOrdinary);
  // Position and angles are taken from the graphics and velocities from the dynamics, so
  // PoseGraphicsAt has to run before these reads.
  const VehicleDynamics& d = dynamics;
  const VehicleGraphics& g = d.graphics;
  SnapshotFields f;
  for (int i = 0; i < 3; ++i) {
    f.position[i] = g.position[i];
    f.angles[i] = g.angles[i];
    f.velocity[i] = d.velocity[i];
    f.angularVelocity[i] = d.angularVelocity[i];
  }
  f.accelX = d.accelWorld[0];
  f.accelZ = d.accelWorld[2];
  for (int i = 0; i < 4; ++i) {
    // Wheel height and body offset travel as one sum, which ApplySnapshot passes straight to
    // SetWheelPose.
    f.suspension_m[i] = g.wheels[i].height_m + g.bodyOffset_m;
    f.spin[i] = d.wheels[i].spin;
  }
  f.engineSpeed = d.engineSpeed;
  f.horn = d.horn;
  f.throttle = d.throttle;
  f.gear = d.gear;
  f.carFlag = carFlag;
  f.steering = d.steering;
  f.detachedParts = g.DetachedParts();
  f.shown = g.driverShown;
  f.brakeLight = d.brake > 0.01f;
  f.pitFlag = d.pitState.startedOutOfStall;
  f.onTrack = HasFlag(kOnTrack);
  f.status = GetStatus();
  f.viewedSlot = gDynMan.currentSlot ? gDynMan.currentSlot->slotId : 0;
  f.cautionPlace = HoldsCautionPlace();
  VehicleSnapshot::Encode(f, m->payload);
}

void VehicleSlot::ApplySnapshot(const EventMessage& m, float time) {
  // The time since the previous snapshot rolls the wheels on: 0.05 s at spin 40 adds 2 to the spin
  // angle. A step back in time rolls them backwards.
  const float dt = time - lastSnapshotTime;
  lastSnapshotTime = time;
  SnapshotFields f;
  VehicleSnapshot::Decode(m.payload, &f);
  VehicleGraphics& g = dynamics.graphics;
  float matrix[9];
  EulerToMatrix(f.angles, matrix);
  g.SetPose(f.position, f.angles, matrix);
  g.steering = f.steering;
  const float steer = f.steering * g.steeringRange;
  for (int i = 0; i < 4; ++i)
    g.SetWheelPose(i, f.suspension_m[i], g.wheels[i].spinAngle + dt * f.spin[i], i < 2 ? steer : 0.0f);
  dynamics.soundSet.SetState(f.position, matrix, f.velocity, f.engineSpeed, f.throttle);
  dynamics.horn = f.horn;
  const int32_t mode = dynamics.controlMode;
  if (mode == 2) {
    dynamics.steering = f.steering;
    dynamics.SetStateFromSnapshot(m);
    dynamics.SetEngineFromSnapshot(f.engineSpeed, 0.5f, f.throttle);
    for (int i = 0; i < 4; ++i) {
      dynamics.wheels[i].position[1] = f.suspension_m[i];
      dynamics.wheels[i].spin = f.spin[i];
    }
    dynamics.pitState.startedOutOfStall = f.pitFlag;
    // A remote car's parts are not set on each snapshot but after more than 15 seconds; fabs lets
    // a clock that jumped back that far trigger it too.
    if (std::fabs(time - lastPartsRefresh) > 15.0f) {
      lastPartsRefresh = time;
      for (int n = 0; n < VehicleGraphics::kParts; ++n) g.SetPartState(n, (f.detachedParts >> n) & 1u);
    }
    carFlag = f.carFlag;
  } else if (mode == 3) {
    // Vertical acceleration is not in the snapshot, so it is given as 0.
    const float accel[3] = {f.accelX, 0.0f, f.accelZ};
    dynamics.SetReplayOrientation(matrix, accel);
    for (int i = 0; i < 4; ++i) g.SetWheelSpinModel(i, f.spin[i]);
    for (int n = 0; n < VehicleGraphics::kParts; ++n) g.SetPartState(n, (f.detachedParts >> n) & 1u);
    SetOnTrack(f.onTrack);
    SetActive(f.onTrack);
  }
  if (f.shown != g.driverShown) {
    g.driverShown = f.shown;
    g.SetViewMode(g.viewMode, true);
  }
  g.brakeLight = f.brakeLight;
  SetRemoteStatus(f.status);
  // A viewed slot outside the field leaves the stored one.
  if (f.viewedSlot < DynMan::kSlotCount) viewedSlot = static_cast<int16_t>(f.viewedSlot);
  cautionLineStatus = f.cautionPlace;
}
