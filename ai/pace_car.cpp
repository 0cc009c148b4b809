#include "ai/pace_car.h"

#include <cmath>

#include "ai/ai_db.h"
#include "ai/race_clock.h"
#include "ai/steward.h"
#include "ai/track_info.h"
#include "ai/waypoint.h"
#include "common/trace.h"
#include "net/NetComm.h"
#include "race/dynman.h"
#include "race/event_message.h"
#include "race/event_queue.h"
#include "shell/game.h"

PaceCar gPaceCar;

namespace {


// Slot 48's re-initialisation clears its stall; the pace car keeps the one race
// control gave it at the session start, which its driver still steers for.
void ReinitKeepingStall(VehicleSlot& s) {
  const int32_t stall = s.pitStall, side = s.pitStallSide;
  s.Init(1);
  s.pitStall = stall;
  s.pitStallSide = side;
}

}  // namespace

VehicleSlot* PaceCar::Car() {
  VehicleSlot& s = gDynMan.slots[DynMan::kExtraSlot];
  if (s.dynamics.controlMode != -1) return &s;
  if (!missingLogged_) {
    missingLogged_ = true;
    SW_TRACE(1, "No pace car in this session: slot %d holds no vehicle", DynMan::kExtraSlot);
  }
  return nullptr;
}

bool PaceCar::IsOnTrack() const {
  const VehicleSlot& s = gDynMan.slots[DynMan::kExtraSlot];
  return s.dynamics.controlMode != -1 && s.HasFlag(VehicleSlot::kOnTrack);
}

float PaceCar::LapDistance() const { return gDynMan.slots[DynMan::kExtraSlot].scoring.lapDistance; }

float PaceCar::SecondaryLapDistance() const {
  VehicleSlot& s = gDynMan.slots[DynMan::kExtraSlot];
  const int32_t kept = s.scoring.sector;
  s.scoring.sector = lastSector;
  const float d = s.dynamics.SecondaryLapDistance();
  s.scoring.sector = kept;
  return d;
}

float PaceCar::ClockTime() const {
  if (gNetComm.IsNetworkGame() && (gGame.controlFlags & 1) == 0)
    return gDynMan.slots[DynMan::kExtraSlot].networkTime;
  return RaceClock();
}

void PaceCar::CountCautionLap() {
  ++cautionLaps;
  const int32_t n = gDynMan.ActiveCountBounded();
  for (int32_t i = 0; i < n; ++i)
    if (VehicleSlot* s = gDynMan.activeList[i]) --s->scoring.lineUpValue;
}

bool PaceCar::OnLineCrossing(int32_t sector) {
  const bool before_green = gGame.racePhase < 5;
  if (sector == 0 && lastSector == 2 && (gSteward.flagState > 0 || before_green)) {
    CountCautionLap();
    // On a short track with two pit lanes nothing else calls the pace car in
    // before the green, and the green waits for it to leave the track.
    if (before_green && gTrackInfo.trackType == TrackInfo::kShortTrack && gAIDatabase.pitLanes > 1) GoToPits();
  }
  const bool changed = sector != lastSector;
  lastSector = sector;
  return changed;
}

void PaceCar::Deploy(bool pullOff) {
  VehicleSlot* s = Car();
  if (!s) return;
  deployTime = RaceClock();
  ReinitKeepingStall(*s);
  s->driver.LaunchFromStall();
  s->SetActive(true);
  s->SetOnTrack(true);
  s->SetLive(true);
  // The pace speed stays the car's limit for the whole outing (no tick resets it).
  s->driver.states.speedLimit = gSteward.formationSpeed;
  s->dynamics.StartEngine(false);
  cautionLaps = 0;
  pullOffPending = pullOff;
  active = true;
  lastSector = 1;
  deployLapDistance = LapDistance();
}

void PaceCar::Park(bool visible) {
  VehicleSlot* s = Car();
  if (!s) return;
  ReinitKeepingStall(*s);
  // Back in its box, at rest: left where it was parked (on the pit-in line) the next
  // deployment's launch would meet that line again and park it at once.
  float spot[3], angles[3];
  if (gSteward.PitBoxSpot(DynMan::kExtraSlot, spot, angles)) {
    s->dynamics.SetPose(spot, angles);
    s->dynamics.Stop();
    s->dynamics.graphics.SetInstancePose();
    s->dynamics.pitState.PlaceInStall();
  }
  // Its way in is over: kept, the next outing would turn into the pit lane again.
  s->driver.SetPitBranch(0);
  s->SetActive(visible);
  s->SetOnTrack(visible);
  s->SetLive(visible);
  s->driver.Deactivate();
  active = false;
  lastSector = 1;
}

void PaceCar::PullOff() {
  if (VehicleSlot* s = Car()) s->driver.SetMode(12);
  pullOffPending = false;
}

void PaceCar::GoToPits() {
  if (VehicleSlot* s = Car()) s->driver.RequestPit(false);
}

bool PaceCar::GapToLeader(int32_t leader, float* gap_m) const {
  if (leader < 0 || leader >= DynMan::kMaxActive) return false;
  const float lap = gAIDatabase.lapLength;
  const VehicleSlot& car = gDynMan.slots[leader];
  const VehicleSlot& pace = gDynMan.slots[DynMan::kExtraSlot];
  const float dp = pace.scoring.lapDistance, dl = car.scoring.lapDistance;
  if (!(lap > 0.0f) || !std::isfinite(lap) || !std::isfinite(dp) || !std::isfinite(dl)) return false;
  // The short way round: a leader just short of the line and a pace car just past it are close.
  float g = std::fmod(dp - dl, lap);
  if (g > 0.5f * lap) g -= lap;
  if (g < -0.5f * lap) g += lap;
  if (std::fabs(g) <= kAlongBand_m) {
    if (const Waypoint* w = car.driver.tracking.currentWaypoint) {
      const float* v = w->pathVector;
      const float len = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
      if (len > 0.0f && std::isfinite(len)) {
        float along = 0.0f;
        for (int i = 0; i < 3; ++i) along += (pace.dynamics.position[i] - car.dynamics.position[i]) * v[i];
        along /= len;
        if (std::isfinite(along)) g = along;
      }
    }
  }
  *gap_m = g;
  return true;
}

void PaceCar::Update() {
  const int32_t flag = gSteward.flagState;
  if (active) {
    if (pullOffPending) {
      float g = 0.0f;
      // Pulled off when the leader is no more than the band behind and the pace car
      // less than the pull-off gap ahead.
      if (GapToLeader(gSteward.lineUp.CarAt(0), &g) && g <= kAlongBand_m && g < kPullOffGap_m) PullOff();
    }
    if (flag == 0) GoToPits();
    return;
  }
  if (flag == 0 || flag == 6 || flag == 7) return;
  const int32_t leader = gSteward.RunningOrderVehicle(0);
  if (leader < 0 || leader >= DynMan::kMaxActive) return;
  const VehicleSlot& car = gDynMan.slots[leader];
  if (car.dynamics.controlMode == -1) return;
  const float lap = gAIDatabase.lapLength;
  const float d = car.scoring.lapDistance;
  // Strict at both ends; a lap length or distance that is not a number fails both.
  const float lo = gAIDatabase.paceCarReleaseDist[0] * lap, hi = gAIDatabase.paceCarReleaseDist[1] * lap;
  if (!(lap > 0.0f) || !std::isfinite(lap) || !(d > lo && d < hi)) return;
  if (!Car()) return;
  Deploy(true);
  if (flag >= 2)
    if (EventMessage* m = gOutgoingQueue.Post())
      m->EncodeHeader(event::kRaceControl, 40, 0, event::kNoSlot, EventMessage::FloatBits(RaceClock()),
                      event::kGuaranteed);
}
