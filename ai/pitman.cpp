/*
 * Loads, animates and clears the pit crew through the Init, Restart, Update and Post hooks, and
 * decides when AI cars may head for their boxes. SetPitLaneCar fills a table indexed by slot id;
 * MayPitNow reads it to find traffic and drops cars that are no longer on the pit branch. Outside
 * races MayPitNow also spreads entries out through nextPitTime, a single time shared by the whole
 * field.
 */
#include "ai/pitman.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "ai/ai_db.h"
#include "ai/ai_driver.h"
#include "ai/pit_crew.h"
#include "ai/pit_state.h"
#include "ai/race_clock.h"
#include "ai/steward.h"
#include "common/random.h"
#include "common/text_dictionary.h"
#include "common/trace.h"
#include "presentation/Replay.h"
#include "presentation/message_display.h"
#include "race/dynman.h"
#include "race/vehicle_slot.h"
#include "shell/game.h"

PitMan gPitMan;

namespace {
constexpr float kEntrySpacing = 18.0f;  // seconds between two AI cars sent in
constexpr int32_t kHeldInStall = 10;

// A whole number from a float for a modulus: clamped in floating point first, NaN 0.
int32_t WholeCount(float w) {
  // The negated test also catches NaN, for which every ordered comparison is false.
  if (!(w >= 0.0f)) return 0;
  // This is the largest float below 2^31; the next one up would overflow the cast.
  if (w >= 2147483520.0f) return 2147483520;
  return static_cast<int32_t>(w);
}
}  // namespace

void PitMan::Init() {
  SW_TRACE(2, "Entered PitMan::Init()");
  if (gGame.sessionType == kSessionDrivingSchool) return;
  for (auto& c : laneCars) c = nullptr;
  if (gReplayManager.mode != 2 && gDynMan.HasPlayerVehicle() && gAIDatabase.delayPitCrewLoad == 0) LoadCrew();
}

void PitMan::Restart() {
  SW_TRACE(2, "Entered PitMan::Restart()");
  // A time left from an earlier session would hold entries back until the clock passed it.
  nextPitTime = 0.0f;
  // A track that delays its crew builds it at the first race session.
  if (gGame.sessionType == kSessionRace && gAIDatabase.delayPitCrewLoad != 0 && !crewLoaded &&
      gReplayManager.mode != 2 && gDynMan.HasPlayerVehicle())
    LoadCrew();
  for (auto& c : laneCars) c = nullptr;
}

void PitMan::Update() { gPitCrew.Animate(RaceClock()); }

void PitMan::Post() {
  SW_TRACE(2, "Entered PitMan::Post()");
  gPitCrew.Clear();
  crewLoaded = false;
}

void PitMan::SetPitLaneCar(const VehicleSlot* car, bool on) {
  if (!car || car->slotId < 0 || car->slotId >= kLaneCars) return;
  laneCars[car->slotId] = on ? car : nullptr;
}

bool PitMan::MayPitNow(const VehicleSlot* car) {
  if (!car) return false;
  const AIDriver& me = car->driver;
  const int32_t active = std::min(gDynMan.ActiveCountBounded(), kLaneCars);
  int32_t inLane = 0;
  for (int32_t i = 0; i < active; ++i) {
    const VehicleSlot* other = laneCars[i];
    if (!other) continue;
    // Stale entries are dropped as the loop reaches them, so they neither block this car nor count
    // towards inLane.
    if (!other->driver.pitPlan.onPitBranch) {
      laneCars[i] = nullptr;
      continue;
    }
    ++inLane;
    const float g = me.WaypointGap(other->driver.tracking.currentWaypoint);
    const float* v = other->dynamics.velocity;
    const float v2 = v[0] * v[0] + v[1] * v[1] + v[2] * v[2];
    // A car coming down the lane just behind the box.
    if (g > -45.0f && g < -10.5f && other->driver.states.aiState != kHeldInStall && v2 > 1.0f) return false;
  }
  // A race needs only the clear lane; nextPitTime is neither checked nor moved.
  if (gGame.sessionType == kSessionRace) return true;
  if (me.pitPlan.stopIndex >= me.pitPlan.stopCount) return false;

  const int32_t session = gGame.sessionType;
  const bool late_practice_or_qualify = session >= kSessionPractice3 && session <= kSessionQualify;
  // The fuller the lane, the larger e: 43 cars with 40 in the lane give 3 / 14 = 0.21 and e =
  // 0.79, while an empty lane gives the floor of 0.01.
  const float free_share = static_cast<float>(active - inLane) / (late_practice_or_qualify ? 11.0f : 14.0f);
  const float e = std::max(1.0f - free_share, 0.01f);
  const float t = RaceClock();
  const float h = gSteward.greenTime, m = gSteward.endTime;
  const float window = std::max(std::min(h + 3600.0f, m) - h, 1.0f);
  const float p = (t - h) / window;
  const float u = static_cast<float>(car->scoring.lapsCompleted);
  const float v = static_cast<float>(me.PlannedStopLap());
  const int32_t stall = car->pitStall;
  float a = 1.0f;
  // A larger a makes entry likelier. Early in the car's plan it rises with the stall number, later
  // with e.
  if (p < 0.25f) {
    if (v * 0.35f > u) a = stall <= 3 ? 0.25f : stall <= 7 ? 0.7f : 0.85f;
    else a = e > 0.8f ? 0.8f : e > 0.4f ? 0.1f : 0.01f;
  } else if (p < 0.5f) {
    if (v * 0.7f > u) a = stall <= 3 ? 0.4f : 0.66f;
    else a = e > 0.8f ? 0.8f : e > 0.4f ? 0.2f : 0.01f;
  } else if (p < 0.75f) {
    // Compares the time to the planned stop with the time left: 10 laps of 50 s against 1000 s
    // gives a = 0.5.
    const float y = std::max((v - u) * car->scoring.bestLap, 360.0f);
    const float left = std::max(std::min(m, h + 7200.0f) - t, 1.0f);
    a = v * 0.5f > u ? 1.0f : std::min(y / left, 1.0f);
  } else {
    if (t > nextPitTime) {
      nextPitTime = t + kEntrySpacing;
      return true;
    }
    a = 1.0f;
  }
  float spread = a * e * kEntrySpacing;
  if (spread == 0.0f) spread = 0.001f;
  // Sets the odds per call: with a = 1, e = 0.79 and at least 1300 s of session, w is 325 / 14.2 =
  // 22.9, so one draw in 22 passes.
  const float w = std::max(std::min(h + 1300.0f, m) - h, 1.0f) * 0.25f / spread;
  if (w < 1.0f) {
    if (!(t > nextPitTime)) return false;
  } else {
    const int32_t n = WholeCount(w);
    if (n > 0 && SwRand() % n != 0) return false;
    if (t < nextPitTime) return false;
  }
  nextPitTime = t + kEntrySpacing;
  return true;
}

void PitMan::ShowPitPrompt() {
  const char* question = gTextDictionary.Translate("Pit This Lap? (Y/N)");
  const VehicleSlot* player = gDynMan.PlayerEntry();
  const bool open = player && player->IsLocalPlayer() && player->dynamics.pitState.promptState == 1;
  gMessageDisplay.PostMessageLine(question, 0, MessageDisplay::kColourByLevel, !open);
}

void PitMan::ResetForTest() {
  for (auto& c : laneCars) c = nullptr;
  nextPitTime = 0.0f;
  crewLoaded = false;
}
