/*
 * Advances a session in coarse time steps and writes the results into the scoring records in
 * gDynMan's slots. The first StepSimulatedRace call runs Begin, which sets the pace and brings the
 * cars already on a lap to the line; later calls add time to progress, and a car crosses the line
 * once progress exceeds its drawn lapTime. Crossings update laps, totals and best laps before
 * UpdatePositions compares them, and Finish closes the session when a limit is reached or no car
 * moves. The targetReady flag alone decides whether Begin runs, so the object needs Reset before
 * another session. FinishRemaining is a separate path that fills in a result without stepping.
 */
#include "career/race_simulator.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>

#include "ai/ai_db.h"
#include "ai/steward.h"
#include "common/key_tree.h"
#include "common/random.h"
#include "engine/vidman.h"
#include "presentation/Replay.h"
#include "race/dynman.h"
#include "race/event_queue.h"
#include "race/step_probe.h"
#include "race/vehicle_slot.h"
#include "shell/game.h"
#include "shell/plrfile.h"

namespace {

constexpr int32_t kRetiredSubtype = 26;
constexpr int32_t kAccident = 1;
constexpr int32_t kMechanical = 2;
constexpr float kDefaultTarget = 120.0f;
constexpr float kDefaultVariance = 0.1f;

bool InRace() { return gGame.sessionType == kSessionRace; }

bool InUse(const VehicleSlot& car) { return car.dynamics.controlMode != -1; }

int32_t CarsInUse() {
  int32_t n = 0;
  for (int32_t i = 0; i < RaceSimulator::kSlots; ++i)
    if (InUse(gDynMan.slots[i])) ++n;
  return n;
}

// A database number; false for a missing node or text that is no finite number,
// which counts as absent.
bool ReadNumber(const KeyTreeNode* parent, const char* key, float& out) {
  const KeyTreeNode* node = parent ? parent->FindChild(key) : nullptr;
  if (!node) return false;
  const char* text = node->GetValue();
  char* end = nullptr;
  errno = 0;
  const double v = std::strtod(text, &end);
  // The 3.0e38 bound lies just under the largest float, so the cast below cannot overflow.
  if (end == text || !std::isfinite(v) || std::fabs(v) > 3.0e38) return false;
  out = static_cast<float>(v);
  return true;
}

// Zero or a negative bestLap means no lap has been set, so such a record loses to one with a time
// and takes the first lap offered.
bool HasBest(const ScoringRecord& r) { return r.bestLap > 0.0f; }

void TakeBest(ScoringRecord& r, float lap) {
  if (!HasBest(r) || lap < r.bestLap) r.bestLap = lap;
}

// Whether car a goes ahead of car b in the running order.
bool Beats(const ScoringRecord& a, const ScoringRecord& b) {
  // Both comparisons are strict, so a car that only equals another stays behind it.
  if (InRace())
    return a.lapsCompleted > b.lapsCompleted ||
           (a.lapsCompleted == b.lapsCompleted && a.totalElapsed < b.totalElapsed);
  return HasBest(a) && (!HasBest(b) || a.bestLap < b.bestLap);
}

// Posts the retirement for every machine and applies it here at once.
void RetireCar(VehicleSlot& car, uint8_t reason) {
  EventMessage* m = gOutgoingQueue.Post();
  if (!m->EncodeHeader(event::kRaceControl, kRetiredSubtype, 1, car.slotId,
                       EventMessage::FloatBits(static_cast<float>(gVidMan.raceClock)), event::kOrdinary))
    return;
  m->payload[0] = reason;
  // The same message that was posted changes the local record, so both carry the same reason and
  // time. If the header cannot be encoded, the record stays as it was.
  car.scoring.ApplyRetirement(*m);
}

bool Finished(const ScoringRecord& r) { return r.finishStatus >= 1 && r.finishStatus <= 3; }

// Whether the car still runs laps in this session: below the lap count, not out,
// and outside a race not past its planned stop.
bool StillRunning(const VehicleSlot& car, int32_t total_laps) {
  const ScoringRecord& r = car.scoring;
  // The planned stop is inclusive: with a planned stop at lap 3, a car that has completed 3 laps
  // still runs one more and stops at 4.
  return r.lapsCompleted < total_laps && !Finished(r) &&
         (InRace() || r.lapsCompleted <= car.driver.PlannedStopLap());
}

}  // namespace

void RaceSimulator::Reset() {
  // A negative lap time marks a slot with no lap under way; the step draws a new one when it sees
  // this.
  std::fill(std::begin(lapTime), std::end(lapTime), -1.0f);
  std::fill(std::begin(progress), std::end(progress), 0.0f);
  accidentsEnabled = true;
  failuresEnabled = true;
  targetReady = false;
  equalAbility = false;
  failureMultiplier = 1.0f;
  strengthFactor = 1.0f;
  targetLapTime = kDefaultTarget;
  variance = kDefaultVariance;
  step = 10.0f;
  clock = 0.0f;
  endTime = 0.0f;
  totalLaps = 10;
  sessionKind = kSessionQualify;
}

void RaceSimulator::SetOptions(bool accidents, bool failures, float multiplier, float step_seconds,
                               bool equal_ability) {
  accidentsEnabled = accidents;
  failuresEnabled = failures;
  failureMultiplier = multiplier;
  step = step_seconds;
  equalAbility = equal_ability;
}

bool RaceSimulator::TakesPart(const VehicleSlot& car) {
  return car.dynamics.controlMode != -1 && car.dynamics.controlMode != 0;
}

// The limits are cumulative. A uniform draw gives reason 1 in 30 % of cases, reasons 2 to 5 in 15
// % each, reason 8 in 4 % and 0 in the remaining 6 %.
uint8_t RaceSimulator::RetireReasonFor(float r) {
  if (r < 0.3f) return 1;
  if (r < 0.45f) return 2;
  if (r < 0.6f) return 3;
  if (r < 0.75f) return 4;
  if (r < 0.9f) return 5;
  if (r < 0.94f) return 8;
  return 0;
}

float RaceSimulator::Strength() {
  switch (gPlayerFile.GetSettingsType()) {
    case PlayerFile::kCareer:
      return static_cast<float>(gPlayerFile.aiDriverStrengthCareer.value);
    case PlayerFile::kChampionship:
      return static_cast<float>(gPlayerFile.aiDriverStrengthChampionship.value);
    default:
      return static_cast<float>(gPlayerFile.aiDriverStrength.value);
  }
}

void RaceSimulator::TargetLapTime(int32_t session_kind, const char* track_name, float strength) {
  sessionKind = session_kind;
  targetLapTime = kDefaultTarget;
  variance = kDefaultVariance;
  targetReady = true;

  // From the live field: the best AI lap and the slowest one within 15 % of it
  // give the pace as a line through the two drivers' speeds.
  float best = 99999.9f, skill_a = 0.0f;
  for (int32_t i = 0; i < kSlots; ++i) {
    const VehicleSlot& car = gDynMan.slots[i];
    if (car.dynamics.controlMode != 1 || car.scoring.bestLap <= 1.0f || car.scoring.bestLap >= best) continue;
    best = car.scoring.bestLap;
    skill_a = car.driver.talent.speed;
  }
  // This needs two different lap times. With a single timed AI car the second search finds that
  // same lap, and the method falls through to the database.
  if (best < 9000.0f) {
    float second = 0.0f, skill_b = 0.0f;
    for (int32_t i = 0; i < kSlots; ++i) {
      const VehicleSlot& car = gDynMan.slots[i];
      const float lap = car.scoring.bestLap;
      if (car.dynamics.controlMode != 1 || lap <= 0.0f || lap >= best * 1.15f || lap <= second) continue;
      second = lap;
      skill_b = car.driver.talent.speed;
    }
    if (second > 1.0f && second != best) {
      const float diff = second - best;
      // Slope is seconds per unit of speed talent, and the line is extended to a talent of 1.0.
      // Best 50 s at 0.9 and second 52 s at 0.7 give slope 10, target 49 s and variance 4 / 49,
      // about 0.08. If the slower car has the higher talent, the 0.01 divisor makes the slope very
      // steep, and the floor of 97 % of the best lap holds the target.
      const float slope = skill_a == skill_b ? 0.0f : diff / std::max(skill_a - skill_b, 0.01f);
      targetLapTime = std::max(best - slope * (1.0f - skill_a), best * 0.97f);
      if (targetLapTime > 0.0f) variance = diff * 2.0f / targetLapTime;
      return;
    }
  }

  const KeyTreeNode* races = gGameDatabase.Find("SeasonRaces");
  const KeyTreeNode* track = races && track_name ? races->FindChild(track_name) : nullptr;
  // An unknown track keeps the default pace and spread but still counts as ready.
  if (!track) return;
  float slow = -1.0f, mid = -1.0f, fast = -1.0f, spread = 0.0f;
  ReadNumber(track, "AIRaceTimeSlow", slow);
  ReadNumber(track, "AIRaceTimeMid", mid);
  ReadNumber(track, "AIRaceTimeFast", fast);
  const bool has_spread = ReadNumber(track, "Variance", spread);
  const float s = strength;
  if (slow > 0.0f) {
    // Strength 70 gives the slow time, 100 the mid and 120 the fast one, linear in between. With
    // 52, 50 and 49 s, strength 85 gives 51 s and 110 gives 49.5 s. Strengths outside 70 to 120
    // extend the lines.
    if (s <= 100.0f) {
      targetLapTime = slow * (1.0f - (s - 70.0f) / 30.0f) + mid * ((s - 70.0f) / 30.0f);
    } else {
      targetLapTime = mid * (1.0f - (s - 100.0f) / 20.0f) + fast * ((s - 100.0f) / 20.0f);
    }
    if (has_spread) {
      if (targetLapTime > 0.0f) variance = spread * 2.0f / targetLapTime;
      strengthFactor = s / 120.0f;
    }
    KeepFinite();
    return;
  }
  // A missing "Qualifying" value leaves the 120 s default in place as the base time.
  ReadNumber(track, "Qualifying", targetLapTime);
  if (has_spread && targetLapTime > 0.0f) variance = spread * 2.0f / targetLapTime;
  strengthFactor = s / 120.0f;
  // Strength 120 leaves the time as it is and lower values add up to 15 %: 50 s at strength 60
  // becomes 53.75 s.
  targetLapTime = targetLapTime + targetLapTime * 0.15f * (1.0f - s / 120.0f);
  KeepFinite();
}

void RaceSimulator::KeepFinite() {
  // Database times near the float limit overflow in the blend: such a track has no pace.
  if (!std::isfinite(targetLapTime) || !std::isfinite(variance)) {
    targetLapTime = kDefaultTarget;
    variance = kDefaultVariance;
  }
}

// Draws one lap: the target plus a random loss that grows as ability falls, less 0.15 s. With
// target 120, variance 0.1 and ability 0.94, a lies between 0.05 and 0.44, so the lap falls
// between about 119.96 and 123.8 s before the slow-lap factors below.
float RaceSimulator::SimulatedLapTime(const VehicleSlot& car, float target) {
  const AIDriver::TalentRecord& t = car.driver.talent;
  const float ability = equalAbility ? kEqualAbility : std::clamp(t.speed, 0.0f, 1.0f);
  float a = static_cast<float>(SwRand() % 40) * 0.01f - 0.01f + (1.0f - ability);
  a = std::clamp(a, 0.0f, 1.0f);
  const float d = std::pow(a, 1.334f);
  const float m = std::min(static_cast<float>(SwRand() % 50) * 0.01f + 0.5f, 1.0f);
  float lap = target + (target * variance * d * m - 0.15f);
  // The leader can lose concentration. At 0.9 the cube is 0.729, so 27 of the 100 draws multiply
  // the lap by 1.771; at 1.0 no draw exceeds it.
  if (car.scoring.position == 1) {
    const float conc = std::clamp(t.concentration, 0.0f, 1.0f);
    const float c = conc * conc * conc;
    if (static_cast<float>(SwRand() % 100) * 0.01f > c) lap *= 2.5f - c;
  }
  if (SwRand() % 60 == 0) lap *= 1.7f;
  return lap;
}

// Rates are for the whole race and are spread over its laps: a crash value of 50 in a 200-lap race
// gives 0.0025 a lap at fraction 1. Accidents are drawn first and ignore failureMultiplier.
int32_t RaceSimulator::CheckFailure(const VehicleSlot& car, float fraction) {
  if (!InRace() || totalLaps <= 0) return 0;
  // Setting 3 makes no draw: the car fails on the laps keyed in its driver's data, and accidents
  // do not occur.
  if (gPlayerFile.failureRate[PlayerFile::kCurrent].value == 3)
    return car.driver.FindKeyedValue(car.scoring.lapsCompleted) >= 0 ? kMechanical : 0;
  const AIDriver::TalentRecord& t = car.driver.talent;
  const float per_lap = fraction / static_cast<float>(totalLaps);
  if (accidentsEnabled) {
    const float rate = equalAbility ? 0.05f : t.crash * 0.01f;
    if (Random::Uniform() <= rate * per_lap) return kAccident;
  }
  // A database completion of 90 and a drawn one of 0.9 both come to a failure rate of 0.1.
  if (failuresEnabled) {
    // A drawn default completion is a fraction; a database value a percentage.
    const float rate = equalAbility ? 0.05f : 1.0f - (t.completionRead ? t.completion * 0.01f : t.completion);
    if (Random::Uniform() <= rate * per_lap * failureMultiplier) return kMechanical;
  }
  return 0;
}

// Moves the car up to the foremost place whose holder it beats and shifts the cars between back by
// one; it does not move a car down. A car in 5th that beats the 3rd takes 3, the old 3rd becomes 4
// and the old 4th becomes 5. The car's laps and times must be current before the call.
void RaceSimulator::UpdatePositions(VehicleSlot& car) {
  const int32_t n = CarsInUse();
  VehicleSlot* holder[kSlots + 2] = {};
  int32_t placed = 0;
  for (int32_t i = 0; i < kSlots; ++i) {
    VehicleSlot& s = gDynMan.slots[i];
    const int32_t p = s.scoring.position;
    if (&s == &car || !InUse(s) || p < 1 || p > n) continue;
    // If two cars claim one place, the lower slot holds it for the comparison, while both count
    // towards placed.
    if (!holder[p]) holder[p] = &s;
    ++placed;
  }
  int32_t a = car.scoring.position;
  // A car without a place (or outside the field) starts after the last one.
  if (a < 1 || a > n) {
    // The inner max keeps the clamp's upper bound at 1 or more when no slot is in use.
    a = std::clamp(placed + 1, 1, std::max(n, 1));
    car.scoring.position = a;
  }
  for (int32_t b = 1; b < a; ++b) {
    VehicleSlot* other = holder[b];
    if (!other || !Beats(car.scoring, other->scoring)) continue;
    car.scoring.position = b;
    for (int32_t p = b; p < a; ++p)
      if (holder[p]) holder[p]->scoring.position = p + 1;
    return;
  }
}

void RaceSimulator::Begin(float end_time) {
  race::NoteStep("ReplayManager::SuspendRecording");
  gReplayManager.SuspendRecording(true);
  clock = static_cast<float>(gVidMan.raceClock);
  endTime = end_time;
  // Uses sessionKind, and the loop below uses totalLaps, so the step sets both before calling
  // Begin.
  TargetLapTime(sessionKind, gPlayerFile.sceneDescription.Get(), Strength());

  float multiplier = 1.0f;
  switch (gPlayerFile.failureRate[PlayerFile::kCurrent].value) {
    case 0:
    case 3:
      multiplier = 0.0f;
      break;
    case 1:
      // A lapsRatio of 0.25 raises the failure rate fourfold, so a race with fewer laps keeps a
      // comparable number of failures.
      multiplier = InRace() && gSteward.lapsRatio > 0.0f ? 1.0f / gSteward.lapsRatio : 1.0f;
      break;
    default:
      break;
  }
  // A multiplier of 0 turns off drawn mechanical failures only; accidents stay on.
  SetOptions(true, multiplier != 0.0f, multiplier, 45.0f, gPlayerFile.allVehiclesEqual[PlayerFile::kCurrent].value != 0);

  std::fill(std::begin(lapTime), std::end(lapTime), -1.0f);
  std::fill(std::begin(progress), std::end(progress), 0.0f);
  // The substitute length also keeps the division by length below away from zero.
  const float length = gAIDatabase.lapLength < 10.0f ? 400.0f : gAIDatabase.lapLength;
  float to_line[kSlots] = {};
  float longest = 0.0f;
  for (int32_t i = 0; i < kSlots; ++i) {
    VehicleSlot& car = gDynMan.slots[i];
    ScoringRecord& r = car.scoring;
    // A car with no distance on its lap is left out here and draws its first lap in the step.
    if (!TakesPart(car) || !StillRunning(car, totalLaps) || !(r.lapDistance > 0.0f)) continue;
    lapTime[i] = SimulatedLapTime(car, targetLapTime);
    const float d = r.lapValidity == 0 || r.lapValidity == 1 ? 0.0f : std::min(r.lapDistance, length);
    // The part of the lap still to run, at the drawn pace: 500 of 2000 covered with a 60 s lap
    // leaves 45 s.
    to_line[i] = (length - d) * lapTime[i] / length;
    ++r.lapsCompleted;
    r.totalElapsed = std::max(0.0f, clock + to_line[i]);
    TakeBest(r, lapTime[i]);
    r.lapStart = clock - gSteward.greenTime + to_line[i];
    UpdatePositions(car);
    if (r.lapsCompleted >= totalLaps) {
      r.SetFinished();
      // Clearing the lap time keeps Finish from crediting this car with a further lap.
      lapTime[i] = -1.0f;
    }
    longest = std::max(longest, to_line[i]);
  }
  clock += longest;
  // The clock now stands where the last of these cars crosses, so the others are already into
  // their next lap: with longest 80 and 45 s to the line, progress is 35. The lap time drawn above
  // serves for that lap too.
  for (int32_t i = 0; i < kSlots; ++i) progress[i] = longest - to_line[i];
}

int32_t RaceSimulator::StepSimulatedRace(float end_time) {
  totalLaps = gSteward.raceLaps;
  sessionKind = gGame.sessionType;
  if (!targetReady) Begin(end_time);

  const bool race = InRace();
  bool ended = false;
  bool moved = false;
  clock += step;
  // An end time of 0 or less means no time limit. When the limit is hit no car moves in this step,
  // and Finish completes the laps under way.
  if (end_time > 0.0f && clock >= end_time) ended = true;

  if (!ended) {
    // Share of the field, 0.85 to 0.90, behind which cars end the race one lap down. With 43 cars
    // and 0.90 the bound is 38.7, so places 39 and back stop after their second-to-last lap.
    const float pace = static_cast<float>(SwRand() % 6 + 85) * 0.01f;
    const float cars = static_cast<float>(CarsInUse());
    // Taken before the cars move, so a finish in this step does not affect cars in later slots.
    bool someone_finished = false;
    if (race)
      for (int32_t i = 0; i < kSlots; ++i)
        if (InUse(gDynMan.slots[i]) && gDynMan.slots[i].scoring.finishStatus == 1) someone_finished = true;

    for (int32_t i = 0; i < kSlots; ++i) {
      VehicleSlot& car = gDynMan.slots[i];
      ScoringRecord& r = car.scoring;
      if (!TakesPart(car) || !StillRunning(car, totalLaps)) continue;
      moved = true;
      progress[i] += step;
      if (lapTime[i] < 0.0f) lapTime[i] = SimulatedLapTime(car, targetLapTime);
      if (lapTime[i] >= progress[i]) continue;

      if (const int32_t failure = CheckFailure(car, 1.0f)) {
        // Accidents carry reason 6, which RetireReasonFor does not return. A retiring car gets no
        // credit for the lap it was on.
        RetireCar(car, failure == kAccident ? 6 : RetireReasonFor(Random::Uniform()));
      } else {
        // Time run past the line. With lap 30, progress 45 and clock 1000, the crossing is at 985
        // and 15 s carry into the next lap. A car crosses at most once per step, so any larger
        // surplus waits in progress.
        const float over = progress[i] - lapTime[i];
        if (race && r.lapsCompleted == totalLaps - 1 && static_cast<float>(r.position) >= cars * pace) {
          r.SetFinished();  // one lap down
        } else {
          ++r.lapsCompleted;
        }
        r.totalElapsed = std::max(0.0f, clock - over);
        TakeBest(r, lapTime[i]);
        r.lapStart = clock - over;
        UpdatePositions(car);
        // At the lap count, or once the leader is home, each car finishes at its line.
        if (r.lapsCompleted >= totalLaps || (race && someone_finished)) {
          r.SetFinished();
          // The rest of the field still gets its move in this step; Finish then completes the laps
          // left open.
          if (race) ended = true;
        }
        progress[i] -= lapTime[i];
      }
      lapTime[i] = -1.0f;
    }

    if (race) {
      // Runs after all cars have moved, so the lap led goes to the leader as the step leaves the
      // order.
      for (int32_t i = 0; i < kSlots; ++i) {
        VehicleSlot& car = gDynMan.slots[i];
        if (!InUse(car) || car.scoring.position != 1) continue;
        if (gSteward.CountLeaderLap(car.scoring)) ++car.scoring.lapsLed;
        break;
      }
    }
  }

  gVidMan.raceClock += step;
  if (!ended && moved) return 1;
  Finish();
  // Without an end time the clock stays where the last step left it, not back at the start.
  if (end_time > 0.0f) gVidMan.raceClock = static_cast<double>(gSteward.greenTime) + end_time;
  return 0;
}

void RaceSimulator::Finish() {
  gSteward.simulatedSession = true;
  for (int32_t i = 0; i < kSlots; ++i) {
    VehicleSlot& car = gDynMan.slots[i];
    ScoringRecord& r = car.scoring;
    // Only a car with a lap under way completes it here. A car that crossed in the last step, or
    // the local player's, has a negative lap time and gains no lap.
    if (!InUse(car) || r.finishStatus == 2 || r.finishStatus == 3 || !(lapTime[i] > 0.0f)) continue;
    ++r.lapsCompleted;
    // With clock 1000, lap 50 and progress 20, the car crosses at 1030.
    const float crossing = clock + lapTime[i] - progress[i];
    r.totalElapsed = std::max(0.0f, crossing);
    r.lapStart = crossing;
    r.SetFinished();
    UpdatePositions(car);
    lapTime[i] = -1.0f;
  }
  for (int32_t i = 0; i < kSlots; ++i) {
    VehicleSlot& car = gDynMan.slots[i];
    // Closes the records still open, such as the local player's.
    if (InUse(car) && car.scoring.finishStatus == 0) car.scoring.SetFinished();
  }
  // Its results file is written at the session's end like a driven race's.
  if (InRace()) gSteward.halfDistance = true;
  // Retirements posted during the simulation are already in the records, so messages still queued
  // are dropped.
  gIncomingQueue.Discard();
  gOutgoingQueue.Discard();
}

void RaceSimulator::FinishRemaining() {
  totalLaps = std::clamp(gSteward.raceLaps, 0, ScoringRecord::kMaxLaps);
  sessionKind = gGame.sessionType;
  // This also sets targetReady, so a later step on the same object skips Begin unless Reset comes
  // first.
  TargetLapTime(sessionKind, gPlayerFile.sceneDescription.Get(), Strength());
  for (int32_t i = 0; i < kSlots; ++i) {
    VehicleSlot& car = gDynMan.slots[i];
    if (!TakesPart(car)) continue;
    car.Restart(false);
    ScoringRecord& r = car.scoring;
    if (r.finishStatus != 0 || r.lapsCompleted >= totalLaps) continue;
    const float lap = SimulatedLapTime(car, targetLapTime);
    // One drawn lap stands for the whole session: the car is credited with the full lap count, and
    // the draw counts only towards its best lap.
    r.lapsCompleted = totalLaps;
    TakeBest(r, lap);
    r.SetFinished();
  }
}
