// Pit control: a car's request states from its ask for a stop until it leaves the
// pit lane, the stop in its box (length, fuel, tyres, adjustments) and the pit
// messages that tell the other machines about each change.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "ai/ai_db.h"
#include "ai/pace_car.h"
#include "ai/pit_crew.h"
#include "ai/pit_state.h"
#include "ai/pitman.h"
#include "ai/race_clock.h"
#include "ai/scoring.h"
#include "ai/steward.h"
#include "ai/track_info.h"
#include "audio/commentary.h"
#include "common/ascii.h"
#include "common/random.h"
#include "common/text_dictionary.h"
#include "common/trace.h"
#include "frontend/options.h"
#include "net/NetComm.h"
#include "presentation/hud.h"
#include "presentation/message_display.h"
#include "presentation/onscreen.h"
#include "race/dynman.h"
#include "race/event_message.h"
#include "race/event_queue.h"
#include "race/step_probe.h"
#include "shell/game.h"
#include "shell/hwinput.h"
#include "shell/plrfile.h"
#include "shell/scene_list.h"

namespace {

constexpr float kRefuelRate = 12.0f;  // litres per second
// Seconds a request stays open before Update withdraws it, if the car has not entered the pit
// lane.
constexpr float kRequestExpiry = 150.0f;
// Upper limit in seconds for a whole stop, penalty and holding time included.
constexpr float kStopCap = 100.0f;
constexpr int32_t kKeyYes = 21, kKeyNo = 49;  // the Y and N keys' codes


void Show(const char* text, int32_t level) {
  gMessageDisplay.PostMessageLine(gTextDictionary.Translate(text), level, MessageDisplay::kColourByLevel, false);
}

// The jack lift of one side at crew time c, its window [start, end) after the work start.
float JackLift(float c, float work_start, float start, float end) {
  // A negative start marks a side that is not lifted in this service.
  if (start < 0) return 0.0f;
  const float x = c - work_start;
  if (x >= end) return 0.0f;
  if (x >= start + 0.5f) return 0.18f;
  // The rise takes half a second at 0.36 per second and so meets the 0.18 plateau without a jump:
  // with start 5.3, x = 5.55 gives 0.09. At the window's end the lift drops straight to 0.
  if (x >= start) return (x - start) * 0.36f;
  return 0.0f;
}

// The track name the short-pit-lane rule reads: the scene's when the key is missing.
bool ShortPitLaneTrack() {
  char name[128] = {};
  GetTrackName(name, sizeof name);
  return AsciiContainsNoCase(name, "Ostrell");
}

}  // namespace

// Counts refused pit messages over all slots; ApplyPitMessage uses it to thin out its traces.
int32_t gPitMessagesDropped = 0;

// ---- Request state ----

void PitState::SetRequestState(int32_t s) {
  // Setting the current state again must do nothing: it would restart requestTime and send the
  // message twice. ApplyPitMessage relies on this when it calls the entry and exit methods.
  if (s == pitRequest) return;
  pitRequest = s;
  requestTime = RaceClock();
  if (gNetComm.IsNetworkGame() && !gNetComm.IsServer() && slotId >= DynMan::kMaxActive) return;
  // The state has already changed here, so when no message can be had the change stands locally
  // and is just not sent.
  EventMessage* m = gOutgoingQueue.Post();
  if (!m || !m->EncodeHeader(event::kPit, 1, 1, slotId, EventMessage::FloatBits(requestTime), event::kOrdinary)) return;
  m->payload[0] = static_cast<uint8_t>(static_cast<int8_t>(s));
}

// Takes over a request state sent by another machine. The fields are written directly, not through
// SetRequestState, so the change isn't posted again and the sender's time is kept.
bool PitState::ApplyPitMessage(const EventMessage& m) {
  uint8_t byte = 0;
  const int8_t value = m.ReadU8(0, &byte) ? static_cast<int8_t>(byte) : -1;
  if (value < kNone || value > kDone) {
    ++gPitMessagesDropped;
    // True when the count is a power of two, so drops 1, 2, 4, 8 and so on are traced and a flood
    // of bad messages can't fill the log.
    if ((gPitMessagesDropped & (gPitMessagesDropped - 1)) == 0)
      SW_TRACE(1, "Pit message for slot %d dropped: request state %d (%d dropped)", slotId, value,
               gPitMessagesDropped);
    return false;
  }
  // The old state is needed below: kDone counts as a finished stop only when it follows kInBox, as
  // a missed box goes from kInLane to kDone.
  const int32_t was = pitRequest;
  pitRequest = value;
  requestTime = m.Time();
  VehicleSlot* owner = Owner();
  if (!owner) return true;
  const int32_t mode = owner->dynamics.controlMode;
  // For these control modes the message drives the lane entry and exit. pitRequest already holds
  // the new value, so the SetRequestState calls inside them return at once.
  if (mode == 2 || mode == 3) {
    if (value == kNone) ExitPitLane();
    else if (value == kInLane) EnterPitLane();
    else if (value == kDone && was == kInBox && mode == 2) EndRemoteStop(*owner);
    pitRequest = value;  // entry and exit post nothing for a car stepped elsewhere
  }
  if (gGame.sessionType == kSessionRace && owner->IsLocalPlayer() && value == kInLane && gGame.racePhase < 8) {
    float pos[3], ori[3];
    if (gSteward.PitBoxSpot(slotId, pos, ori)) {
      gAIDatabase.OffsetSpotForCurrentCar(owner->pitStall, pos, ori);
      gPitCrew.PlaceAt(pos, ori);
    }
  }
  return true;
}

// Does the scoring part of EndStop for a car whose stop ran on another machine: marks the stop
// made, clears the overspeed sum and settles penalties by the flag noted at pit entry.
void PitState::EndRemoteStop(VehicleSlot& owner) {
  ScoringRecord& r = owner.scoring;
  r.pitStopMade = 1;
  r.pitOverspeedIntegral = 0.0f;
  // The client's "Serve Penalty:" choice never reaches the server: a stop entered
  // under green serves the queued penalty. Both post on the authority only.
  const int32_t entry = menu.flagStateAtEntry;
  if (entry == 1 || entry == 2 || entry == 8)
    r.IssuePenalty("Pitted On Closed Pitlane", 3, 10);
  else if (entry == 0 && r.penaltyCount > 0)
    r.PostPenaltyServed(r.penalties[0].type);
}

// A new request is taken only from rest or after a finished stop, so it can't throw a car in the
// lane or box back to kRequested.
void PitState::RequestPit() {
  if (pitRequest == kNone || pitRequest == kDone) SetRequestState(kRequested);
}

// Once the car is in the lane the request can no longer be withdrawn here.
void PitState::CancelRequest() {
  if (pitRequest == kRequested) SetRequestState(kNone);
}

// ---- Per step ----

void PitState::Update(float t) {
  VehicleSlot* owner = Owner();
  if (!owner) return;
  VehicleDynamics& d = owner->dynamics;
  const bool local = owner->IsLocalPlayer();
  // Stands before the sub-tick return below so that the Y and N keys are looked at on each call,
  // not just on sub-tick 0.
  if (gSteward.flagState != 0 && local && owner->scoring.HoldsCautionPlace() && d.controlMode == 1) CheckPitPrompt();
  // Cars with nothing going on are handled on sub-tick 0 alone; a requested or running stop is
  // handled on each call.
  if ((pitRequest == kNone || pitRequest == kDone) && gDynMan.SubTick() != 0) return;

  // A negative life of the first component or a NaN wheel radius marks a car too damaged to run
  // the stop sequence in a race, unless its control mode is 1.
  bool intact = d.componentLife[0] >= 0.0f;
  for (const AIWheel& w : d.wheels) intact = intact && !std::isnan(w.radius);
  const bool race_intact = gGame.sessionType == kSessionRace && intact;
  if (race_intact || d.controlMode == 1) {
    switch (pitRequest) {
      case kNone:
        if (local && owner->scoring.sector != 0) {
          const int32_t n = plannedStopCount < kPlannedStops ? plannedStopCount : kPlannedStops;
          // lapsCompleted + 1 is the lap being driven: with 11 laps done, a stop planned for lap
          // 12 is requested now. The count is clamped above so that the array is not read past its
          // end.
          for (int32_t k = 0; k < n; ++k)
            if (plannedStopLaps[k] == owner->scoring.lapsCompleted + 1) SetRequestState(kRequested);
        }
        break;
      case kRequested:
        if (t - requestTime > kRequestExpiry) SetRequestState(kNone);
        break;
      case kInLane:
        // The test can itself end the visit: a missed box may set kDone and then returns false.
        if (IsInPitBox()) {
          // Clearing this makes the next Update call StartStop, which is repeated until the car
          // has come to rest and stopped is set.
          stopped = 0;
          SetRequestState(kInBox);
        }
        break;
      case kInBox:
        if (stopped) UpdateStop(t);
        else StartStop(t);
        break;
      default:
        d.SetAutoDriveReason(true, 2);
        break;
    }
  } else if (pitRequest == kInLane && d.controlMode == 0 && IsInPitBox()) {
    // Outside the stop sequence above, a mode 0 car standing in its box just raises this flag; no
    // timed stop is started.
    standIns.inSessionRequest = 1;
  }
}

// ---- Pit lane ----

void PitState::EnterPitLane() {
  // Guards against a second entry, which would take a new flag state and clear pitStopMade in the
  // middle of a visit.
  if (inPitLane) return;
  VehicleSlot* owner = Owner();
  // Penalties are judged by the flag at entry, so it is stored now; by the time ComputeStopTime or
  // EndRemoteStop reads it, the flag may have changed.
  menu.flagStateAtEntry = gSteward.flagState;
  if (owner && owner->scoring.HoldsCautionPlace()) owner->scoring.CheckCautionOrder(0.0f, 3);
  if (owner && owner->IsLocalPlayer()) {
    // Reason 2 is set before reason 4 is cleared, so there is no moment between them with neither
    // set. ExitPitLane swaps them back in the same manner.
    owner->dynamics.SetAutoDriveReason(true, 2);
    owner->dynamics.SetAutoDriveReason(false, 4);
    ChooseCrewService();
    char text[96];
    // The limit is in metres per second: 25 is shown as 56 MPH or 90 KPH after rounding.
    const float limit = gSteward.pitSpeedLimit;
    if (gPlayerFile.measurementUnits.value != 0)
      std::snprintf(text, sizeof text, "%s: %d MPH", gTextDictionary.Translate("Pit Lane Speed Limit"),
                    static_cast<int>(std::lround(limit * 2.236936292054402)));
    else
      std::snprintf(text, sizeof text, "%s: %d KPH", gTextDictionary.Translate("Pit Lane Speed Limit"),
                    static_cast<int>(std::lround(limit * 3.6)));
    gMessageDisplay.PostMessageLine(text, 3, MessageDisplay::kColourByLevel, false);
    if (owner->scoring.penaltyCount > 0 && gSteward.flagState != 0) Show("Cannot serve stop/go under a yellow flag!", 3);
  }
  SetPitPrompt(0);
  SetRequestState(kInLane);
  inPitLane = true;
  race::NoteStep("Commentary::OnPitEntry", slotId);
  gCommentary.OnPitEntry(slotId);
  // A car in the pit lane holds no place in the line-up; ExitPitLane adds it again when the flag
  // calls for one.
  gSteward.RemoveFromLineUp(slotId);
  if (owner) {
    // The stop byte tells this visit's stop only.
    owner->scoring.pitStopMade = 0;
    owner->scoring.ClosedPitEntry();
    owner->scoring.InvalidateLapInPitLane();
  }
}

void PitState::WarnIncorrectEntrance() {
  const VehicleSlot* owner = Owner();
  if (gGame.racePhase >= 5 && owner && owner->IsLocalPlayer() && pitRequest == kNone)
    Show("Incorrect Pit Lane Entrance, Pitstop Will Not Occur", 3);
}

void PitState::ExitPitLane() {
  // A repeated exit, or one for a car that never went through EnterPitLane, must not post, comment
  // or join the line-up.
  if (slotId >= DynMan::kMaxActive || !inPitLane) return;
  VehicleSlot* owner = Owner();
  SetRequestState(kNone);
  inPitLane = false;
  race::NoteStep("Commentary::OnPitExit", slotId);
  gCommentary.OnPitExit(slotId);
  if (!owner) return;
  owner->scoring.pitExitTime = RaceClock();
  const int32_t flag = gSteward.flagState;
  if (flag != 0 && flag != 1 && flag != 7 && owner->scoring.finishStatus == 0) {
    // Both along the lap in the waypoints' line time, the short way round: the pace car
    // counts no laps, and a car just past the line is ahead of a pace car just short of it.
    float ahead = owner->dynamics.SecondaryLapDistance() - gPaceCar.SecondaryLapDistance();
    const float lap_time = gAIDatabase.idealLapTime;
    // Without a usable lap time the difference can't be wrapped and is used as it is.
    if (lap_time > 0.0f && std::isfinite(lap_time) && std::isfinite(ahead)) {
      // Brings the gap into half a lap either way. With a 90 second lap, a car at 2 and the pace
      // car at 88 give -86, which becomes +4: the car is just ahead.
      ahead = std::fmod(ahead, lap_time);
      if (ahead > 0.5f * lap_time) ahead -= lap_time;
      if (ahead < -0.5f * lap_time) ahead += lap_time;
    }
    // pitStopMade was cleared at entry, so -1 goes to a car that stopped on this visit and comes
    // out ahead of the pace car; others get 0.
    owner->scoring.lineUpValue = ahead > 0.0f && owner->scoring.pitStopMade ? -1 : 0;
    gSteward.AddToLineUp(slotId, RaceClock());
  }
  if (owner->IsLocalPlayer()) {
    owner->dynamics.SetAutoDriveReason(true, 4);
    owner->dynamics.SetAutoDriveReason(false, 2);
    // -1 means no service chosen; EndStop checks for it before ending the crew's work.
    crewService = -1;
    gPitCrew.HideService();
    SetPitPrompt(0);
  }
}

// ---- The box ----

bool PitState::IsInPitBox() {
  // True when the car stands in its box well enough to be served: near the spot, lined up and
  // slow. A car judged to have gone past goes through MissedBox, which may change the request
  // state.
  VehicleSlot* owner = Owner();
  if (!owner) return false;
  VehicleDynamics& d = owner->dynamics;
  float spot[3], ori[3];
  if (!gAIDatabase.PitSpot(owner->pitStall, spot, ori)) {
    // The flag limits this trace to once for as long as the spot is missing, since the test runs
    // on each step in the lane.
    if (!noSpotTraced) SW_TRACE(1, "Slot %d: stall %d has no pit spot, no stop", slotId, owner->pitStall);
    noSpotTraced = true;
    return false;
  }
  noSpotTraced = false;
  // The spot's lateral axis X and longitudinal axis Z from its heading.
  const float h = ori[1];
  const float X[3] = {std::cos(h), 0.0f, -std::sin(h)};
  const float Z[3] = {std::sin(h), 0.0f, std::cos(h)};
  const float D[3] = {d.position[0] - spot[0], d.position[1] - spot[1], d.position[2] - spot[2]};
  const float dist = std::sqrt(D[0] * D[0] + D[1] * D[1] + D[2] * D[2]);
  // Offset along the lane: positive while the car is still short of the spot, negative once past
  // it, because a parked car points along -Z.
  float e = D[0] * Z[0] + D[1] * Z[1] + D[2] * Z[2];
  // Far from the spot the axis says little (the lane may bend): a stall waypoint
  // well ahead along the path means still short of the box.
  if (dist > 25.0f) {
    const AIDriver& driver = owner->driver;
    const float gap = driver.WaypointGap(driver.stallWaypoint);
    // A positive gap replaces the axis value, so a car that merely looks past the box across a
    // bend isn't reported as having missed it.
    if (gap >= 50.0f) e = gap;
  } else {
    // The box reaches from 1.5 m before the spot to 5 m beyond it. Earlier the car is still on its
    // way; later it has missed.
    if (e > 1.5f) return false;
    if (e < -5.0f) {
      owner->driver.Start();
      return MissedBox();
    }
    const float side = D[0] * X[0] + D[1] * X[1] + D[2] * X[2];
    if (std::fabs(side) <= 1.5f) {
      // The car points along -Z when parked: its forward axis is -(third column).
      const float fwd[3] = {-d.orientation[2], -d.orientation[5], -d.orientation[8]};
      // 1 for a car parked straight; the 0.85 limit allows about 32 degrees off the line.
      const float dot = -(fwd[0] * Z[0] + fwd[1] * Z[1] + fwd[2] * Z[2]);
      if (dot >= 0.85f) {
        const float v2 = d.velocity[0] * d.velocity[0] + d.velocity[1] * d.velocity[1] + d.velocity[2] * d.velocity[2];
        // Squared speeds: past the spot under 2 m/s will do, short of it the car must be under 0.2
        // m/s, so it isn't caught before it has pulled up. A faster car returns false without
        // counting as missed.
        return v2 < (e < 0.0f ? 4.0f : 0.040000003f);
      }
    }
  }
  // Reached from close by when the car is too far to the side or turned too much: short of the
  // spot it may still correct this, past it the box is missed.
  if (e >= 0.0f) return false;
  return MissedBox();
}

// Returns false in all cases, so IsInPitBox can return its result directly. Only a local player
// with autopit on has the stop given up; for others the request state stays and the test goes on.
bool PitState::MissedBox() {
  const VehicleSlot* owner = Owner();
  if (owner && owner->IsLocalPlayer() && gPlayerFile.autopit.value != 0) {
    Show("Pitstop Skipped: Poor Pit Lane Entrance", 3);
    SetRequestState(kDone);
  }
  return false;
}

void PitState::StartStop(float t) {
  VehicleSlot* owner = Owner();
  if (!owner) return;
  VehicleDynamics& d = owner->dynamics;
  const float v2 = d.velocity[0] * d.velocity[0] + d.velocity[1] * d.velocity[1] + d.velocity[2] * d.velocity[2];
  // At rest means 0.2 m/s or less. A car still rolling is held anyway, and the rest of the stop
  // waits for a later call.
  stopped = v2 > 0.040000003f ? 0 : 1;
  CarHoldInPit(true);
  if (d.controlMode == 1 && !owner->IsLocalPlayer()) {
    d.AIRequestGear(0);
    owner->driver.ServicePit();
  } else if (gOnScreen.CurrentInfoPage() == OnScreen::kPitstopPage) {
    gOnScreen.SetCurrentInfoPage(OnScreen::kNoPage);
  }
  if (!stopped) return;
  ChooseCrewService();
  // Must be set before ComputeStopTime, which counts the refuelling, tyre and crew start times
  // from it. The crew service must be chosen by then too.
  stopStart = t;
  float floor = 0.0f;
  const float base = ComputeStopTime(floor);
  float length = gPitCrew.ServiceLength(crewService);
  // The floor is a minimum for the work, while base is added on top: a 7 second service with an 8
  // second floor and a 10 second penalty lasts 18 seconds.
  if (length < floor) length = floor;
  length += base;
  // Written as a negated test so that a NaN length also becomes 0; stopEnd would otherwise never
  // be reached.
  if (!(length >= 0.0f)) length = 0.0f;
  if (length > kStopCap) length = kStopCap;
  stopEnd = t + length;
  float pos[3], ori[3];
  if (gSteward.PitBoxSpot(slotId, pos, ori)) d.SetPose(pos, ori);
}

// Returns the seconds to add to the work and sets floor to the least time the work may take. It
// also carries out the menu's choices (penalties, tyres, adjustments), so it must run once per
// stop.
float PitState::ComputeStopTime(float& floor) {
  fuelFlag = tyreFlag = 0;
  floor = 0.0f;
  float base = 0.0f, extra = 0.0f;
  VehicleSlot* owner = Owner();
  if (!owner) return 0.0f;
  VehicleDynamics& d = owner->dynamics;
  const bool local = owner->IsLocalPlayer();
  const int32_t entry = menu.flagStateAtEntry;
  if (entry == 1 || entry == 2 || entry == 8) owner->scoring.IssuePenalty("Pitted On Closed Pitlane", 3, 10);
  // The penalty is served when the menu offers the choice, it is set and the lane was entered
  // under flag state 0. The penalty's value is then added to the stop as seconds.
  if (menu.items[PitMenu::kServePenalty].setting.index == 1 && menu.items[PitMenu::kServePenalty].setting.count > 1 &&
      entry == 0 && owner->scoring.penaltyCount > 0) {
    base = static_cast<float>(owner->scoring.penalties[0].value);
    owner->scoring.PostPenaltyServed(owner->scoring.penalties[0].type);
  }
  if (!local) extra = 2.0f * Random::Uniform();
  if (ShortPitLaneTrack() && !gAIDatabase.IsLeftHandedPit()) {
    base += 12.0f;
    Show("Holding For 12 Seconds To Compensate For Short Pit Lane", 3);
  }
  fuelAtStopStart = d.fuel;
  float target = d.fuel + FuelForChoice(menu.items[PitMenu::kFuel].setting.index);
  const float cap = d.fuelCapacity > 0.0f ? d.fuelCapacity : 0.0f;
  // Keeps the target between empty and full: 30 litres plus 80 in a 100 litre tank gives 100, not
  // 110.
  target = target < 0.0f ? 0.0f : target > cap ? cap : target;
  targetFuel = target;
  if (target > d.fuel) {
    fuelFlag = 1;
    // Fuel starts to flow one second plus a random delay after the stop begins, not at once.
    refuelStart = stopStart + 1.0f + 2.0f * Random::Uniform();
  } else if (gGame.sessionType != kSessionRace) {
    // Outside a race the tank may be lowered, and that happens immediately; in a race a target at
    // or below the present fuel changes nothing.
    CarSetFuel(target);
  }
  tyreChangeKind = menu.items[PitMenu::kTires].setting.index;
  const int32_t compound = menu.items[PitMenu::kCompound].setting.index;
  auto pressure = [&](int32_t wheel) {
    // Relies on the four pressure items standing in the menu in wheel order, starting with
    // kLeftFront.
    CarSetCornerAdjustment(wheel, menu.items[PitMenu::kLeftFront + wheel].Value());
  };
  if (tyreChangeKind == 1 || tyreChangeKind == 2) {
    // Kind 1 takes wheels 0 and 2, the left side, and kind 2 takes 1 and 3, the right side; the
    // lifts in UpdateStop use the same order.
    for (int32_t wheel = tyreChangeKind - 1; wheel < 4; wheel += 2) {
      pressure(wheel);
      d.SetTireCompound(wheel, compound, true);
    }
  } else if (tyreChangeKind == 3) {
    for (int32_t wheel = 0; wheel < 4; ++wheel) pressure(wheel);
    d.SetAllTireCompounds(compound, true);
  }
  if (tyreChangeKind >= 1 && tyreChangeKind <= 3) {
    tyreFlag = 1;
    tyreWorkStart = stopStart;
  }
  if (menu.items[PitMenu::kDamage].setting.count > 1 && menu.items[PitMenu::kDamage].setting.index == 1) {
    EventMessage* m = gOutgoingQueue.Post();
    const float now = RaceClock();
    if (m && m->EncodeHeader(event::kPit, 0, 4, slotId, EventMessage::FloatBits(now), event::kOrdinary))
      std::memcpy(m->payload, &now, 4);
    if (floor < 8.0f) floor = 8.0f;
  }
  if (local) gPitCrew.StartService(crewService, stopStart);
  // Each changed adjustment raises the floor to its own time, but the times don't add up: wedge
  // and grille tape together need 6.5 seconds, not 11.8.
  const struct {
    int32_t item;
    float floor;
    int32_t type;
  } adjustments[] = {{PitMenu::kWedge, 5.3f, 3}, {PitMenu::kTrackBar, 5.4f, 14}, {PitMenu::kGrilleTape, 6.5f, 29}};
  for (const auto& a : adjustments) {
    PitMenuItem& it = menu.items[a.item];
    // reference holds the setting already on the car. Updating it below keeps the next stop from
    // applying the same change again and paying its time.
    if (it.setting.index == it.reference) continue;
    it.reference = it.setting.index;
    if (floor < a.floor) floor = a.floor;
    ApplyAdjustmentToCar(a.type, it.Value());
  }
  if (d.controlMode == 1) owner->driver.StopIsFullService();
  return base + extra;
}

// Moves a running stop forward from the clock alone: fuel and jack heights are worked out afresh
// from the start times, so uneven steps don't add up errors.
void PitState::UpdateStop(float t) {
  VehicleSlot* owner = Owner();
  if (!owner) return;
  if (t >= stopEnd) {
    EndStop();
    return;
  }
  if (owner == gDynMan.currentSlot && owner->scoring.finishStatus == 0) gHud.ShowPopup(2, true);
  if (fuelFlag && t > refuelStart) {
    // From 20 litres, three seconds of flow at 12 litres per second give 56, held at targetFuel.
    const float f = fuelAtStopStart + kRefuelRate * (t - refuelStart);
    CarSetFuel(f < targetFuel ? f : targetFuel);
  }
  if (tyreFlag) {
    // Turns real time into the crew's script time, in which the lift windows below are given. At
    // rate 2, four real seconds after the start count as eight, so the jacks keep pace with the
    // crew.
    const float c = stopStart + gPitCrew.ServiceRate(crewService) * (t - stopStart);
    float left[2] = {-1, 0}, right[2] = {-1, 0};
    const bool lh = gAIDatabase.IsLeftHandedPit();
    auto set = [](float* w, float a, float b) { w[0] = a, w[1] = b; };
    // The side windows are mirrored by pit side: the left side at left-handed pits has the times
    // of the right side at right-handed ones. A four-tyre change lifts one side after the other.
    if (tyreChangeKind == 1) set(left, lh ? 7.7f : 5.46f, lh ? 14.26f : 12.166f);
    if (tyreChangeKind == 2) set(right, lh ? 5.46f : 7.7f, lh ? 12.166f : 14.26f);
    if (tyreChangeKind == 3) {
      set(left, lh ? 16.7f : 5.3f, lh ? 21.7f : 11.2f);
      set(right, lh ? 5.3f : 16.7f, lh ? 11.2f : 21.7f);
    }
    const float l = JackLift(c, tyreWorkStart, left[0], left[1]);
    const float r = JackLift(c, tyreWorkStart, right[0], right[1]);
    const float lifts[4] = {l, r, l, r};
    CarSetJackHeights(lifts);
  }
}

void PitState::EndStop() {
  VehicleSlot* owner = Owner();
  if (!owner) return;
  // The stop can end before the flow has reached the target, since refuelling time isn't part of
  // its length; this gives the car the full amount.
  if (fuelFlag) CarSetFuel(targetFuel);
  SetRequestState(kDone);
  race::NoteStep("Commentary::OnPitStopDone", slotId);
  gCommentary.OnPitStopDone(slotId);
  stopDuration = RaceClock() - stopStart;
  owner->dynamics.SetAutoDriveReason(true, 2);
  if (owner->dynamics.controlMode == 1) {
    owner->driver.FinishPitStop();
    owner->driver.SetState(15);
  }
  // The jacks go down before the hold is released, so the car isn't let go while still lifted.
  const float zero[4] = {};
  CarSetJackHeights(zero);
  CarHoldInPit(false);
  if (owner->IsLocalPlayer() && crewService != -1) gPitCrew.EndService();
  // ExitPitLane reads this when it works out the car's line-up value.
  owner->scoring.pitStopMade = 1;
  owner->scoring.pitOverspeedIntegral = 0.0f;
}

// ---- The prompt ----

void PitState::SetPitPrompt(int32_t s) {
  // States: 0 not asked, 1 waiting for an answer, 2 yes, 3 no. The driver and the info page follow
  // for the local player alone, but the state is stored for any car.
  VehicleSlot* owner = Owner();
  if (owner && owner->IsLocalPlayer()) {
    if (s == 0 || s == 3) owner->driver.CancelPit();
    if (s == 2) {
      owner->driver.RequestPit(true);
      gOnScreen.SetCurrentInfoPage(OnScreen::kPitstopPage);
    }
  }
  promptState = s;
}

void PitState::CheckPitPrompt() {
  VehicleSlot* owner = Owner();
  if (!owner) return;
  const int32_t flag = gSteward.flagState;
  const bool leader_laps = owner->scoring.lapsCompleted >= gSteward.leaderLapsCounted;
  // Flag states 4 to 7 allow the question for any car that gets here; state 3 allows it only once
  // the car has completed at least the leader's counted laps.
  if (!(flag >= 4 && flag <= 7) && !(flag == 3 && leader_laps)) return;
  const float d = owner->scoring.lapDistance;
  const float entry = gTrackInfo.pitEntry_m;
  if (promptState == 0) {
    // The question opens in the last 30% of a lap before the pit entry: on a 4000 m lap with the
    // entry at 3800 m, between 2600 and 3800 m.
    if (d > entry - 0.3f * gTrackInfo.lapLength_m && d < entry) SetPitPrompt(1);
    return;
  }
  // Once answered, the prompt stays closed until it is set back to 0, as on entering or leaving
  // the pit lane.
  if (promptState != 1) return;
  const char* question = gTextDictionary.Translate("Pit This Lap? (Y/N)");
  if (owner->scoring.finishStatus == 1) {
    SetPitPrompt(3);
    gMessageDisplay.RemoveLine(question, false);
    return;
  }
  const bool keys = gHWInput.KeyboardInUse();
  if (keys && gHWInput.KeyEvent(kKeyYes)) {
    SetPitPrompt(2);
    gMessageDisplay.RemoveLine(question, false);
    Show("Pitstop Requested", 0);
  } else if (keys && gHWInput.KeyEvent(kKeyNo)) {
    SetPitPrompt(3);
    gMessageDisplay.RemoveLine(question, false);
    Show("Pitstop Declined", 0);
  } else if (d >= entry) {
    // Reaching the pit entry without an answer counts as no.
    SetPitPrompt(3);
  }
}

// ---- Car services ----

namespace {
// The car's adjustment calls carry a 64-bit value: the physical value's double bits.
int64_t ValueBits(double v) {
  int64_t bits = 0;
  // Copying the bytes keeps the exact bit pattern; a cast would convert the number instead,
  // turning 5.5 into 5.
  std::memcpy(&bits, &v, sizeof bits);
  return bits;
}
}  // namespace

void PitState::CarSetFuel(float litres) {
  VehicleSlot* owner = Owner();
  if (owner) owner->dynamics.SetFuel(litres);
}

void PitState::CarHoldInPit(bool hold) {
  VehicleSlot* owner = Owner();
  if (owner) owner->dynamics.HoldInPit(hold);
  standIns.heldInPit = hold;
  // The front end's car-hold state; the start countdown gives it back as 0.
  if (hold && owner && owner == gDynMan.playerSlot && owner->IsLocalPlayer()) gOptions.carHoldState = 1;
}

void PitState::CarSetJackHeights(const float lifts[4]) {
  for (int32_t i = 0; i < 4; ++i) standIns.jackHeights[i] = lifts[i];
  VehicleSlot* owner = Owner();
  if (owner) owner->dynamics.SetJackHeights(lifts);
}

void PitState::CarSetCornerAdjustment(int32_t wheel, double value) {
  // Guards the array write below as well as the call to the car.
  if (wheel < 0 || wheel >= 4) return;
  // This copy is rounded to float; the car gets the full double as bits.
  standIns.cornerPressure[wheel] = static_cast<float>(value);
  VehicleSlot* owner = Owner();
  if (owner) owner->dynamics.SetCornerAdjustment(wheel, 1, ValueBits(value));
}

void PitState::ApplyAdjustmentToCar(int32_t type, double value) {
  standIns.lastAdjustment[0] = static_cast<float>(type);
  standIns.lastAdjustment[1] = static_cast<float>(value);
  VehicleSlot* owner = Owner();
  if (owner) owner->dynamics.ApplyAdjustment(type, ValueBits(value));
}
