// The computer driver's pit plan: stops planned at session set-up, the decisions to
// come in, the service it orders and what it does after the stop.
#include "ai/ai_pit_plan.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "ai/ai_db.h"
#include "ai/pit_state.h"
#include "ai/steward.h"
#include "ai/waypoint.h"
#include "ai/weather.h"
#include "common/key_tree.h"
#include "common/random.h"
#include "common/trace.h"
#include "race/dynman.h"
#include "race/step_probe.h"
#include "race/vehicle_slot.h"
#include "shell/game.h"
#include "shell/plrfile.h"
#include "shell/scene_list.h"
#include "vehicle/tire_manager.h"

namespace {

constexpr int32_t kKindWet = 5;
constexpr int32_t kKindDry = 7;
constexpr float kFuelUnset = 9999.9f;

bool InRace() { return gGame.sessionType == kSessionRace; }
int32_t FuelMult() { return gPlayerFile.fuelConsumptionMultiplier[PlayerFile::kCurrent].value; }
int32_t TyreMult() { return gPlayerFile.tireWearMultiplier[PlayerFile::kCurrent].value; }
int32_t SessionLaps() { return std::clamp(gSteward.raceLaps, 0, pitplan::kLapLimit); }

// Truncation with the value clamped in floating point first; NaN gives 0.
int32_t TruncClamped(double v) {
  if (!(v == v)) return 0;
  // Casting a double outside the int32_t range is undefined, so the clamp has to come first.
  v = std::clamp(v, -static_cast<double>(pitplan::kLapLimit), static_cast<double>(pitplan::kLapLimit));
  return static_cast<int32_t>(std::trunc(v));
}

// The current race's node under "SeasonRaces", cut as the season-race reader cuts the name.
const KeyTreeNode* SeasonNode() {
  const KeyTreeNode* races = gGameDatabase.Find("SeasonRaces");
  if (!races) return nullptr;
  char name[64] = {};
  std::memcpy(name, gSceneList.currentName, strnlen(gSceneList.currentName, sizeof name - 1));
  return races->FindChild(name);
}

int32_t KindOfCompound(const TireBrand* brand, int32_t index) {
  const TireCompound* c = brand ? brand->CompoundByIndex(index) : nullptr;
  if (!c) return 0;
  return PitMenu::CompoundIndex(c->name.CStr() ? c->name.CStr() : "");
}

float WearAverage(const VehicleDynamics& d) {
  return (d.wheels[0].wear + d.wheels[1].wear + d.wheels[2].wear + d.wheels[3].wear) * 0.25f;
}

void SwitchOff(VehicleSlot* slot, AIDriver& driver, int32_t state) {
  driver.states.aiState = state;
  slot->SetActive(false);
  slot->SetOnTrack(false);
  slot->SetLive(false);
}

int32_t LeaderLaps() {
  const int32_t id = gSteward.runningOrder[0];
  // A slot id out of range gives -1, so PitCheckCaution takes no car to be on the leader's lap.
  if (id < 0 || id >= DynMan::kSlotCount) return -1;
  return gDynMan.slots[id].scoring.lapsCompleted;
}

}  // namespace

namespace pitplan {

// Reads a text such as "2: 15,30": the first character gives the number of stops, 4 unless it is 1
// to 3, and the list starts at offset 3, here giving 15 and 30. Returns how many laps were read,
// which may be fewer than count; a null text sets count to 4 and returns 0.
int32_t ParseStrategy(const char* text, size_t size, int32_t& count, int32_t laps[4]) {
  count = 4;
  if (!text) return 0;
  size = strnlen(text, size);
  if (size > 0 && text[0] >= '1' && text[0] <= '3') count = text[0] - '0';
  int32_t read = 0;
  size_t i = 3;
  while (read < count && i < size) {
    if (read > 0) {
      if (text[i] != ',') break;
      ++i;
    }
    while (i < size && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
    bool negative = false;
    if (i < size && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
    if (i >= size || text[i] < '0' || text[i] > '9') break;
    int64_t v = 0;
    // Capping at each digit keeps a long number from overflowing.
    for (; i < size && text[i] >= '0' && text[i] <= '9'; ++i) v = std::min<int64_t>(v * 10 + (text[i] - '0'), kLapLimit);
    laps[read++] = static_cast<int32_t>(negative ? -v : v);
  }
  return read;
}

int32_t BuildRacePlan(const char* text, size_t size, int32_t session_laps, int32_t fuel_mult, int32_t tyre_mult,
                      float fuel_per_lap, AIDriver::PlanEntry plan[AIDriver::kPlanEntries]) {
  for (int32_t i = 0; i < AIDriver::kPlanEntries; ++i) plan[i] = {session_laps, kFuelUnset, 1, 0};
  int32_t count = 0;
  // With neither fuel nor tyre use there is nothing to stop for: entry 0 carries the full service
  // mark at session_laps.
  if (fuel_mult == 0 && tyre_mult == 0) {
    plan[0].actions = kFullService;
    return 0;
  }
  if (text) {
    int32_t laps[4] = {};
    const int32_t read = ParseStrategy(text, size, count, laps);
    // The text's laps hold for multiplier 1: lap 30 at multiplier 2 becomes 15.
    for (int32_t i = 0; i < read; ++i) plan[i].stopLap = fuel_mult != 0 ? laps[i] / fuel_mult : laps[i];
    for (int32_t i = 0; i < count; ++i) {
      // A stop in the last 5 laps is dropped with those after it: of 15, 30 and 47 in 50 laps, two
      // stay. Entries the text did not fill still hold session_laps, so they end the count here
      // too.
      if (plan[i].stopLap > session_laps - 5) {
        count = i;
        for (int32_t j = i; j < AIDriver::kPlanEntries; ++j) plan[j].stopLap = session_laps;
        break;
      }
    }
  }
  // Each stop takes fuel for the leg to the next entry: stops at 15 and 30 in 50 laps take 15 and
  // 20 laps of it. The last entry has no successor and keeps kFuelUnset.
  for (int32_t i = 0; i + 1 < AIDriver::kPlanEntries; ++i)
    plan[i].fuel = static_cast<float>(plan[i + 1].stopLap - plan[i].stopLap) * fuel_per_lap;
  plan[count].actions |= kFullService;
  return count;
}

}  // namespace pitplan

// Resets and fills the plan, then sets the starting fuel and tyres from it. The driving school
// gets a fixed plan without stops; in other sessions a car whose controlMode is not 1 is left as
// it is.
void AIDriver::PlanPits() {
  race::NoteStep("AIDriver::PlanPits", slotIndex);
  VehicleSlot* slot = Slot();
  if (!slot) return;
  VehicleDynamics& car = slot->dynamics;
  const float per_lap_use = car.pitState.lapsPerFuel > 0.0f ? 1.0f / car.pitState.lapsPerFuel : 0.0f;
  const float fuel_use = per_lap_use * gAIDatabase.FuelUse();
  if (gGame.sessionType == kSessionDrivingSchool) {
    pitPlan.stopCount = 0;
    pitPlan.plan[0].stopLap = 999;
    pitPlan.stopIndex = 0;
    pitPlan.fuelPerLap = fuel_use;
    car.SetFuel(std::max(5.0f * pitPlan.fuelPerLap, 1.0f));
    return;
  }
  if (car.controlMode != 1) return;

  const int32_t fuel_mult = FuelMult();
  const int32_t tyre_mult = TyreMult();
  const KeyTreeNode* season = SeasonNode();
  pitPlan.pitWindow = -1;
  if (const KeyTreeNode* w = season ? season->FindChild("PitWindow") : nullptr) {
    char* end = nullptr;
    const long v = std::strtol(w->GetValue(), &end, 10);
    const int32_t window = static_cast<int32_t>(std::clamp<long>(v, -pitplan::kLapLimit, pitplan::kLapLimit));
    // Spreads the cars by a lap either way: 40 becomes 39, 40 or 41. The value -1 turns the window
    // off for PitCheckGreen and PitCheckCaution, as happens when either multiplier is not 1.
    pitPlan.pitWindow = window + SwRand() % 3 - 1;
    if (fuel_mult != 1 || tyre_mult != 1) pitPlan.pitWindow = -1;
  }

  const int32_t laps = SessionLaps();
  pitPlan.fuelPerLap = std::max(fuel_use, 1.0f);
  // A floor of 1.2 per unit of the multiplier replaces a smaller computed use: multiplier 4 gives
  // at least 4.8 a lap.
  const float mult_rule = 1.2f * static_cast<float>(fuel_mult);
  if (mult_rule > pitPlan.fuelPerLap) pitPlan.fuelPerLap = std::max(mult_rule, 1.0f);
  pitPlan.stopIndex = 0;
  pitPlan.firstFuelLoad = 9999.0f;
  for (PlanEntry& e : pitPlan.plan) e = {laps, kFuelUnset, 1, 0};
  pitPlan.stopCount = 0;

  switch (gGame.sessionType) {
    case kSessionRace: {
      const KeyTreeNode* all = season ? season->FindChild("PitStopStrategies") : nullptr;
      const KeyTreeNode* mine = all && slot->name[0] ? all->FindChild(slot->name) : nullptr;
      const char* text = mine ? mine->GetValue() : nullptr;
      pitPlan.stopCount = pitplan::BuildRacePlan(text, text ? std::strlen(text) : 0, laps, fuel_mult, tyre_mult,
                                                 pitPlan.fuelPerLap, pitPlan.plan);
      break;
    }
    case kSessionPractice3:
    case kSessionPractice4: {
      // Stops fall on laps 11, 23, 35 and, except in one draw of 25, 47. A 12-lap leg between them
      // is fuelled for 14 laps.
      pitPlan.stopCount = SwRand() % 25 == 0 ? 3 : 4;
      for (int32_t i = 0; i < pitPlan.stopCount; ++i) pitPlan.plan[i].stopLap = 12 * i + 11;
      for (int32_t i = 0; i < pitPlan.stopCount; ++i) {
        pitPlan.plan[i].actions = pitplan::kFullService;
        pitPlan.plan[i].fuel =
            static_cast<float>(pitPlan.plan[i + 1].stopLap - pitPlan.plan[i].stopLap + 2) * pitPlan.fuelPerLap;
      }
      break;
    }
    case kSessionQualify:
      pitPlan.plan[0].stopLap = 3;
      pitPlan.plan[0].actions = pitplan::kFullService;
      pitPlan.plan[0].fuel = 5.0f * pitPlan.fuelPerLap;
      break;
    default: {
      // Three or four stops, 3 to 7 laps apart. The laps are filled in first because the fuel of
      // an entry depends on the lap of the next one.
      pitPlan.stopCount = SwRand() % 2 + 3;
      int32_t lap = 0;
      for (int32_t i = 0; i < pitPlan.stopCount; ++i) {
        lap += SwRand() % 5 + 3;
        pitPlan.plan[i].stopLap = lap;
      }
      for (int32_t i = 0; i < pitPlan.stopCount; ++i) {
        pitPlan.plan[i].actions = pitplan::kFullService;
        pitPlan.plan[i].fuel =
            static_cast<float>(pitPlan.plan[i + 1].stopLap - pitPlan.plan[i].stopLap + 2) * pitPlan.fuelPerLap;
      }
      break;
    }
  }

  pitPlan.plan[0].stopLap = std::max(pitPlan.plan[0].stopLap, 1);
  // The load reaches the first stop with 2 laps to spare, 34 for lap 15 at 2 a lap, but no more
  // than the tank holds. A race starts on a full tank whatever this gives.
  pitPlan.firstFuelLoad = fuel_mult == 0 ? 1.0f : static_cast<float>(pitPlan.plan[0].stopLap + 2) * pitPlan.fuelPerLap;
  pitPlan.firstFuelLoad = std::min(pitPlan.firstFuelLoad, car.fuelCapacity);
  car.SetFuel(InRace() ? car.fuelCapacity : pitPlan.firstFuelLoad);
  pitPlan.plannedKind = kKindDry;
  car.SetAllTireCompounds(ChooseCompound(), true);
}

// Wetness from 0.25 up overrides the planned kind. The last compound of the wanted kind wins, and
// index 0 is returned when none matches.
int32_t AIDriver::ChooseCompound() {
  VehicleSlot* slot = Slot();
  const TireBrand* brand = slot ? slot->dynamics.tyreBrand : nullptr;
  if (!brand) return 0;
  const int32_t wanted = gWeatherMan.onPathWetness < 0.25f ? pitPlan.plannedKind : kKindWet;
  int32_t found = 0;
  for (int32_t i = 0; i < brand->CompoundCount(); ++i)
    if (KindOfCompound(brand, i) == wanted) found = i;
  return found;
}

// Does nothing in states 7 and 8, on path 1 except for extra cars, under flagState 2, or for the
// local player unless forced. The pit checks can therefore repeat a request without starting it
// over.
void AIDriver::RequestPit(bool force) {
  race::NoteStep("AIDriver::RequestPit", slotIndex);
  VehicleSlot* slot = Slot();
  if (!slot) return;
  if (states.aiState == 7 || states.aiState == 8) return;
  if (tracking.pathId == 1 && !IsExtraCar()) return;
  if (gSteward.flagState == 2) return;
  if (slot->IsLocalPlayer() && !force) return;
  slot->dynamics.pitState.RequestPit();
  pitPlan.pitLaneLine = false;
  // States 11, 18 and 19 lead to 11 instead of 7, and 13 stays as it is although the request has
  // been filed.
  if (states.aiState == 11 || states.aiState == 18 || states.aiState == 19)
    states.aiState = 11;
  else if (states.aiState != 13)
    states.aiState = 7;
  pitPlan.pitArmed = false;
}

void AIDriver::CancelPit() {
  race::NoteStep("AIDriver::CancelPit", slotIndex);
  VehicleSlot* slot = Slot();
  // There is nothing to cancel with forkChoice 0, and on branch 1 it is too late, so the request
  // then stands.
  if (!slot || pitPlan.forkChoice == 0) return;
  if (tracking.currentWaypoint && tracking.currentWaypoint->branchId == 1) return;
  pitPlan.forkChoice = 0;
  slot->dynamics.pitState.CancelRequest();
  if (gSteward.flagState != 0)
    states.aiState = 18;
  else if (states.aiState == 7 || states.aiState == 11 || states.aiState == 18 || states.aiState == 19)
    states.aiState = 5;
}

int32_t AIDriver::LapsOfFuel() const {
  if (FuelMult() == 0) return 100;
  const VehicleSlot* slot = Slot();
  if (!slot) return 0;
  const VehicleDynamics& d = slot->dynamics;
  // A fifth of a lap is held back before truncation: fuel for 3.1 laps counts as 2.
  return TruncClamped(static_cast<double>(d.fuel * d.pitState.lapsPerFuel - 0.2f));
}

int32_t AIDriver::PlannedStopLap() const {
  return pitPlan.plan[pitPlan.stopCount > 0 && pitPlan.stopCount <= kPlanEntries ? pitPlan.stopCount - 1 : 0].stopLap;
}

// In a race this is true when the car is not going on: finished, out of laps, in racePhase 8 or
// damaged, and ServicePit then retires it. In other sessions the current plan entry decides.
bool AIDriver::StopIsFullService() const {
  const VehicleSlot* slot = Slot();
  if (!slot) return false;
  if (!InRace())
    return (pitPlan.plan[std::clamp(pitPlan.stopIndex, 0, kPlanEntries - 1)].actions & pitplan::kFullService) != 0;
  const bool going_on = slot->scoring.finishStatus == 0 && slot->scoring.lapsCompleted < SessionLaps() &&
                        gGame.racePhase != 8 && pitPlan.carDamageFlags == 0;
  return !going_on;
}

void AIDriver::PitCheckGreen() {
  race::NoteStep("AIDriver::PitCheckGreen", slotIndex);
  VehicleSlot* slot = Slot();
  if (!slot || gSteward.flagState != 0 || slot->IsLocalPlayer() || pitPlan.forkChoice == stallPitLane) return;
  const VehicleDynamics& d = slot->dynamics;
  const ScoringRecord& s = slot->scoring;
  const int32_t laps = s.lapsCompleted;
  const int32_t remaining = SessionLaps() - laps;
  const int32_t since = laps - pitPlan.lastStopLap;
  const int32_t fuel_laps = LapsOfFuel();
  const bool tyres_known = d.tyreBrand && d.tyreBrand->CompoundCount() > 0;
  const int32_t wanted = gWeatherMan.onPathWetness < 0.25f ? pitPlan.plannedKind : kKindWet;
  bool stop = laps >= pitPlan.plan[std::clamp(pitPlan.stopIndex, 0, kPlanEntries - 1)].stopLap;
  stop = stop || s.finishStatus == 1 || s.finishStatus == 3 || s.penaltyCount > 0;
  // Without a brand the fitted kind would be 0 and never match, calling the car in at each check;
  // tyres_known prevents that.
  stop = stop || (tyres_known && KindOfCompound(d.tyreBrand, d.compoundIndex) != wanted);
  const float worst = std::min({d.wheels[0].wear, d.wheels[1].wear, d.wheels[2].wear, d.wheels[3].wear});
  stop = stop || worst < 0.75f || WearAverage(d) < 0.85f;
  if (!stop && pitPlan.pitWindow >= 0)
    stop = (pitPlan.carDamageState == 1 && since < pitPlan.pitWindow - 5) ||
           (fuel_laps < remaining && since >= pitPlan.pitWindow - 1);
  else if (!stop)
    stop = pitPlan.carDamageState == 1 && SwRand() % 2 == 0;
  stop = stop || (fuel_laps < 3 && fuel_laps < remaining);
  if (stop) RequestPit(false);
}

void AIDriver::PitCheckCaution() {
  race::NoteStep("AIDriver::PitCheckCaution", slotIndex);
  VehicleSlot* slot = Slot();
  if (!slot || slot->IsLocalPlayer() || pitPlan.forkChoice == stallPitLane) return;
  const VehicleDynamics& d = slot->dynamics;
  const ScoringRecord& s = slot->scoring;
  const int32_t laps = s.lapsCompleted;
  const int32_t remaining = SessionLaps() - laps;
  const int32_t fuel_laps = LapsOfFuel();
  const int32_t flag = gSteward.flagState;
  bool stop = s.finishStatus == 1 || s.finishStatus == 3 || pitPlan.carDamageState == 1 || s.penaltyCount > 0;
  // Under flag 3 routine service is for cars on the leader's lap, under 4 and 5 for all. Damage,
  // penalties and low fuel do not wait for this.
  const bool open = (flag == 3 && laps == LeaderLaps()) || flag == 4 || flag == 5;
  if (!stop && open)
    stop = pitPlan.pitWindow >= 0 ? laps - pitPlan.lastStopLap >= pitPlan.pitWindow / 2 - 1 : WearAverage(d) < 0.815f;
  stop = stop || (InRace() && fuel_laps < 4 && fuel_laps < remaining);
  const float full_tank = d.fuelCapacity * d.pitState.lapsPerFuel - 0.2f;
  // A stop pays when a full tank would reach the end and the present fuel would not: 30 laps to
  // go, fuel for 20 and a tank for 45.
  stop = stop || (fuel_laps < remaining && static_cast<float>(remaining) < full_tank);
  if (stop) RequestPit(false);
}

// Puts a car that cannot go on into crawling state 4, unless it is in state 3 already. In a race
// its engine is stopped; in other sessions the car is serviced and moved to its stall once it has
// nearly come to rest.
void AIDriver::CheckCrippled() {
  race::NoteStep("AIDriver::CheckCrippled", slotIndex);
  VehicleSlot* slot = Slot();
  if (!slot) return;
  VehicleDynamics& d = slot->dynamics;
  const bool crippled =
      pitPlan.carDamageState == 2 || d.fuel <= 0.001f || std::popcount(pitPlan.wheelPresentBits & 0xFu) < 4;
  if (!crippled) {
    // Lesser damage is worth a stop with 3 or more laps to go: in a race of 50 laps a car with 47
    // done still comes in, one with 48 does not.
    if (pitPlan.carDamageState == 1 && pitPlan.carDamageFlags != 0 && slot->scoring.lapsCompleted + 2 < SessionLaps())
      RequestPit(false);
    return;
  }
  if (states.aiState != 3) states.aiState = 4;
  if (states.aiState != 4) return;
  pitPlan.stallTimer = clock + 120.0f;
  // A crawling car warns those behind of the speed it really makes.
  if (tracking.onRoad && tracking.currentWaypoint) {
    speedWalk.zoneSpeed = std::max(tracking.alongSpeed, gAIDatabase.minZoneSpeed);
    if (speedWalk.zoneSpeed < speedWalk.predictedSpeed)
      tracking.currentWaypoint->MarkSpeedZone(&speedWalk.zoneSpeed, 0.25f, tracking.lateral - 3.0f,
                                              tracking.lateral + 3.0f);
  }
  if (InRace()) {
    d.StopEngine();
    return;
  }
  const float v = std::sqrt(d.velocity[0] * d.velocity[0] + d.velocity[1] * d.velocity[1] + d.velocity[2] * d.velocity[2]);
  if (!(v < 1.0f)) return;
  // The order matters: ServicePit writes the fuel into the current entry and FinishPitStop moves
  // stopIndex on, so the amount has to be read between the two.
  ServicePit();
  const float planned = pitPlan.plan[std::clamp(pitPlan.stopIndex, 0, kPlanEntries - 1)].fuel;
  d.SetFuel(std::min(std::max(planned, 1.0f), std::max(d.fuelCapacity, 1.0f)));
  FinishPitStop();
  tracking.pathId = tracking.previousPathId = stallPitLane;
  d.Stop();
  SwitchOff(slot, *this, 3);
  controls.brake = 1.0f;
  controls.throttle = 0.0f;
  pitPlan.forkChoice = 0;
  lines.forcedLateral = 0.0f;
  TrackPath();
  pitPlan.stallTimer = clock + 180.0f;
}

void AIDriver::ServicePit() {
  race::NoteStep("AIDriver::ServicePit", slotIndex);
  VehicleSlot* slot = Slot();
  if (!slot || slot->IsLocalPlayer()) return;
  VehicleDynamics& d = slot->dynamics;
  PitState& pit = d.pitState;
  const int32_t laps = slot->scoring.lapsCompleted;
  const int32_t at = std::clamp(pitPlan.stopIndex, 0, kPlanEntries - 1);
  double c;
  if (at + 1 < pitPlan.stopCount) {
    // Laps to fuel for, with 1.5 to spare: on lap 15 with the next stop at 30 this is 16.5.
    // Anything under 3 is raised to 3 below.
    c = pitPlan.plan[at + 1].stopLap - laps + 1.5;
  } else if (InRace()) {
    c = SessionLaps() - laps + 1.5;
    if (gGame.racePhase != 8) pitPlan.finalStop = true;
  } else {
    c = pitPlan.plan[at].stopLap - laps;
  }
  if (InRace() && (pitPlan.carDamageFlags != 0 || d.damageLevel != 0.0f)) {
    d.StopEngine();
    pitPlan.finalStop = false;
    pitPlan.plan[at].actions |= pitplan::kFullService;
    pitPlan.plan[at].stopLap = laps;
  }
  // In a race, full service means the car goes no further, so it is switched off and retired; in
  // other sessions just the stall time is set.
  if (StopIsFullService() || !InRace()) {
    pitPlan.stallTimer = clock + 180.0f;
    if (InRace()) {
      SwitchOff(slot, *this, 3);
      slot->scoring.Retire(true, false);
    }
  }
  const float add = pitPlan.fuelPerLap * static_cast<float>(std::max(c, 3.0));
  pitPlan.plan[at].fuel = add;
  pit.SetFuelChoice(add);

  int32_t wanted = gWeatherMan.onPathWetness < 0.25f ? pitPlan.plannedKind : kKindWet;
  // Set by CheckTireCompound, this asks for the wet kind even if the path has dried since, and is
  // used up by one service.
  if (pitPlan.wetTyre) {
    wanted = kKindWet;
    pitPlan.wetTyre = false;
  }
  const int32_t menu_kind = pit.CompoundKindOfChoice(pit.menu.items[PitMenu::kCompound].setting.index);
  if ((wanted == kKindDry && menu_kind == kKindWet) || (wanted == kKindWet && menu_kind != kKindWet))
    pit.menu.NextChoice(PitMenu::kCompound);

  const int32_t fitted = KindOfCompound(d.tyreBrand, d.compoundIndex);
  const int32_t chosen = pit.CompoundKindOfChoice(pit.menu.items[PitMenu::kCompound].setting.index);
  int32_t change = 0;
  // A new kind needs all four tyres. Otherwise a side is changed when either of its wheels is
  // below 0.94: 0.90 on the left and 0.97 on the right give 1, the left side alone.
  if (fitted != chosen) {
    change = 3;
  } else {
    const bool left = std::min(d.wheels[0].wear, d.wheels[2].wear) < 0.94f;
    const bool right = std::min(d.wheels[1].wear, d.wheels[3].wear) < 0.94f;
    change = left && right ? 3 : left ? 1 : right ? 2 : 0;
  }
  pit.SetTireChange(change);
}

void AIDriver::FinishPitStop() {
  race::NoteStep("AIDriver::FinishPitStop", slotIndex);
  VehicleSlot* slot = Slot();
  if (!slot) return;
  const int32_t laps = slot->scoring.lapsCompleted;
  slot->scoring.RecordPitLap();
  pitPlan.lastStopLap = laps;
  if (!pitPlan.finalStop) {
    // Read before stopIndex moves on, because outside a race StopIsFullService looks at the entry
    // stopIndex points to.
    const bool full = StopIsFullService();
    pitPlan.stopIndex = std::min(pitPlan.stopIndex + 1, kPlanEntries - 1);
    if (full) slot->dynamics.pitState.SetRequestState(PitState::kNone);
  }
  if (InRace()) pitPlan.stallTimer = 0.0f;
  controls.positionCheckTimer = clock + 4.0f;
  const int32_t session = gGame.sessionType;
  if (session == kSessionQualify) {
    SwitchOff(slot, *this, 3);
    const int32_t n = gDynMan.ActiveCountBounded();
    if (n <= 0) return;
    // In qualifying a car that is done sends out one waiting in state 0. The search starts at
    // random and wraps: with 5 cars and first at 3 it tries 3, 4, 0, 1, 2. This car is in state 3
    // by now and cannot pick itself.
    const int32_t first = SwRand() % n;
    for (int32_t k = 0; k < n; ++k) {
      VehicleSlot* other = gDynMan.activeList[(first + k) % n];
      if (other && other->dynamics.controlMode == 1 && other->driver.states.aiState == 0) {
        other->driver.LaunchFromStall();
        break;
      }
    }
  } else if (session < kSessionRace) {
    SwitchOff(slot, *this, 0);
  }
}

// Dry tyres on a wet track are not allowed: the next service fits the wet kind.
void AIDriver::CheckTireCompound() {
  VehicleSlot* slot = Slot();
  if (!slot || !slot->dynamics.tyreBrand || gWeatherMan.onPathWetness < 0.25f) return;
  if (KindOfCompound(slot->dynamics.tyreBrand, slot->dynamics.compoundIndex) == kKindWet) return;
  RequestPit(false);
  // Set even when RequestPit does nothing, so the wet kind is fitted at whichever service comes
  // next.
  pitPlan.wetTyre = true;
}
