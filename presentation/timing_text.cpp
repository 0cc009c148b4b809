/*
 * Turns race state into the short strings of a timing display. The formatters in the first half
 * take plain numbers, so their rules depend on little global state, while the car-based functions
 * further down read the slot, steward, game and settings globals and pass the values on. Text goes
 * into a caller's buffer through one bounded writer, and several functions write a dash
 * placeholder first and overwrite it once a real value is known. Gaps between cars run from the
 * running order through OnScreen::GetGap to GapFromLaps, which does the arithmetic.
 */
#include "presentation/timing_text.h"

#include <cctype>
#include <cmath>
#include <cstdarg>
#include <cstring>

#include "ai/ai_db.h"
#include "ai/pit_state.h"
#include "ai/steward.h"
#include "common/owned_string.h"
#include "common/text_dictionary.h"
#include "engine/vidman.h"
#include "presentation/onscreen.h"
#include "race/dynman.h"
#include "race/vehicle_slot.h"
#include "shell/game.h"
#include "shell/plrfile.h"

namespace timing_text {

namespace {

// Indexed by the label constants, so the order here must match them. The strings are also the
// lookup keys for the text dictionary, and changing one breaks its translation.
const char* const kLabels[kLabelCount] = {
    "CURRENT:",  "BEST LAP:", "BEST:",     "LAP:",      "POSITION:", "FUEL:",  "PIT:",   "NEXT:",   "SPLIT:",
    "SECTOR 1:", "SECTOR 2:", "SECTOR 3:", "P POLE:",   "TIME:",     "GOLD",   "SILVER", "BRONZE",
};

constexpr const char* kNoTime = "--:--.---";
constexpr const char* kNoText = "--------";

// Writes the formatted text into out's size bytes (cut to size - 1).
__attribute__((format(printf, 3, 4))) void Into(char* out, size_t size, const char* format, ...) {
  if (!out || size == 0) return;
  va_list args;
  va_start(args, format);
  FormatBoundedV(out, size - 1, format, args);
  va_end(args);
}

void Put(const char* text, char* out, size_t size) { Into(out, size, "%s", text); }

// The padding keeps the width steady: 1 minute and 23.456 seconds with sign "+" gives
// "+01:23.456".
void PutTime(const char* sign, float seconds, char* out, size_t size) {
  int32_t minutes = 0;
  float rest = 0.0f;
  OnScreen::SplitMinutesSeconds(seconds, minutes, rest);
  Into(out, size, "%s%.2d:%06.3f", sign, minutes, static_cast<double>(rest));
}

float Speed(const float v[3]) { return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); }

// A float product as an int, 0 for NaN and the int's ends beyond them.
int32_t Trunc(float value) {
  // NaN is the one value unequal to itself. The limits below are the floats nearest to the int
  // range from inside, because casting a float beyond that range is undefined behaviour.
  if (!(value == value)) return 0;
  if (value >= 2147483520.0f) return 2147483647;
  if (value <= -2147483520.0f) return -2147483647;
  return static_cast<int32_t>(value);
}

// A slot's short label as a terminated string, upper-cased when asked.
void ShortName(const VehicleSlot& car, bool upper, char* out, size_t size) {
  // The label may fill its array without a terminator, so the copy has one extra zeroed byte to
  // end it.
  char name[sizeof car.label + 1] = {};
  std::memcpy(name, car.label, sizeof car.label);
  if (upper)
    for (char* c = name; *c; ++c) *c = static_cast<char>(std::toupper(static_cast<unsigned char>(*c)));
  Put(name, out, size);
}

const VehicleSlot* SlotOrNull(int32_t slot) {
  return slot >= 0 && slot < DynMan::kSlotCount ? &gDynMan.slots[slot] : nullptr;
}

// The car `step` places from this one in the running order (null: none).
const VehicleSlot* Neighbour(const VehicleSlot& car, int32_t step) {
  for (int32_t place = 0; place < Steward::kOrderEntries; ++place) {
    if (gSteward.RunningOrderVehicle(place) != car.slotId) continue;
    return SlotOrNull(gSteward.RunningOrderVehicle(place + step));
  }
  return nullptr;
}

int32_t LastLine(const ScoringRecord& sc) { return sc.sector >= 0 && sc.sector < 3 ? sc.sector : 0; }

}  // namespace

void LabelText(int32_t label, char* out, size_t size) {
  if (!out || size == 0) return;
  out[0] = 0;
  if (label < 0 || label >= kLabelCount) return;
  gTextDictionary.Lookup(kLabels[label], out, size);
}

// Names the sector that ends at the next line: sector 0 gives kSector1, 1 gives kSector2, and 2 or
// an out-of-range value gives kSector3.
void SectorLabel(int32_t sector, char* out, size_t size) {
  const int32_t next = sector >= 0 && sector < 2 ? sector + 1 : 0;
  LabelText(next == 1 ? kSector1 : next == 2 ? kSector2 : kSector3, out, size);
}

void FormatTime(float seconds, char* out, size_t size) {
  Put(kNoTime, out, size);
  // Zero, negative and NaN times fail this test and keep the dashes, which is how the -1 from
  // BestAt ends up as "no time".
  if (seconds > 0.0f) PutTime("", seconds, out, size);
}

void FormatSplit(int32_t lap_validity, float current, float best, char* out, size_t size) {
  Put(kNoTime, out, size);
  if (lap_validity != 2 || !(current > 0.0f) || !(best > 0.0f)) return;
  const float d = current - best;
  // The sign is passed separately and the time made positive, so 31.2 against a best of 31.5 shows
  // "-00:00.300".
  PutTime(d >= 0.0f ? "+" : "-", std::fabs(d), out, size);
}

// With laps at 0 the gap is a time, otherwise a count: sign '+' and 2 laps give " +2 " and the
// dictionary's word for "LAPS".
void FormatGap(char sign, float seconds, int32_t laps, char* out, size_t size) {
  Put(kNoText, out, size);
  if (laps == 0) {
    const char s[2] = {sign, 0};
    PutTime(s, std::fabs(seconds), out, size);
    return;
  }
  char word[TextDictionary::kTextChars];
  gTextDictionary.Lookup(laps == 1 ? "LAP" : "LAPS", word, sizeof word);
  Into(out, size, " %c%d %s", sign, laps, word);
}

void FormatLaps(int32_t completed, int32_t race_laps, int32_t race_phase, char* out, size_t size) {
  // Shows the lap being driven, not laps done: 4 completed of 10 gives "5/10", and 10 completed is
  // capped at "10/10". The sum is 64-bit so that adding one can't overflow.
  int64_t lap = static_cast<int64_t>(completed) + 1;
  if (lap > race_laps) lap = race_laps;
  if (race_laps == kUnlimitedLaps) {
    Into(out, size, "%d/--", static_cast<int32_t>(lap));
  } else if (lap > 1 || (lap == 1 && race_phase > 4)) {
    Into(out, size, "%d/%d", static_cast<int32_t>(lap), race_laps);
  } else {
    Into(out, size, "0/%d", race_laps);
  }
}

void FormatLapsQualifying(int32_t completed, int32_t race_laps, char* out, size_t size) {
  // One lap is left out of the total: with race_laps 4, 2 completed gives "2/3", 9 gives "3/3" and
  // 0 gives "-/3".
  const int64_t m = static_cast<int64_t>(race_laps) - 1;
  const int64_t shown = completed < m ? completed : m;
  if (completed >= 0 && shown != 0) {
    Into(out, size, "%lld/%lld", static_cast<long long>(shown), static_cast<long long>(m));
  } else {
    Into(out, size, "-/%lld", static_cast<long long>(m));
  }
}

void FormatPosition(int32_t position, int32_t active_cars, char* out, size_t size) {
  if (position > 0) {
    Into(out, size, "%d/%d", position, active_cars);
  } else {
    Into(out, size, "-/%d", active_cars);
  }
}

void FormatFuel(float litres, float laps_per_unit, bool us_units, char* out, size_t size) {
  char tail[16] = "/-";
  // Laps left come from the litre figure before any unit change, cut to whole laps; 40 litres at
  // 0.5 gives "/20", and without a positive rate the tail stays "/-".
  if (laps_per_unit > 0.0f) FormatBounded(tail, sizeof tail - 1, "/%d", Trunc(litres * laps_per_unit));
  // The factor converts litres to US gallons, so 40 litres reads "10.6" here and "40" in the other
  // branch, which rounds to the nearest litre.
  if (us_units) {
    Into(out, size, "%.1f%s", static_cast<double>(litres * 0.26417205f), tail);
  } else {
    Into(out, size, "%d%s", Trunc(std::floor(litres + 0.5f)), tail);
  }
}

void FormatNextStop(int32_t lap, char* out, size_t size) {
  if (lap > 0) {
    Into(out, size, "%d", lap);
  } else {
    Put("-", out, size);
  }
}

void FormatTimeLeft(bool race, int32_t game_mode, float clock, float start, float end, char* out, size_t size) {
  Put(kNoText, out, size);
  if (race || game_mode == 1) return;
  const float left = end - clock;
  // Time is shown only strictly between start and end; before, after, or at either limit the
  // dashes stay.
  if (left > 0.0f && clock > start) PutTime("", left, out, size);
}

// The order of the tests is the priority when several flags apply. An empty key means no flag,
// which happens below phase 5.
const char* FlagKey(bool checkered, bool black, bool blue, bool yellow, bool white, int32_t race_phase) {
  if (checkered) return "Checkered";
  if (black) return "Black";
  if (blue) return "Blue";
  if (yellow) return "Yellow";
  if (white) return "White";
  return race_phase >= 5 ? "Green" : "";
}

int32_t ShiftLightLevel(float engine_speed, float rev_limit) {
  if (!(rev_limit > 0.0f)) return -1;
  const float r = engine_speed / rev_limit;
  // Written as a negated test so that NaN also gives -1, no light. As an example, 950 of 1000 is
  // 0.95 and gives level 1.
  if (!(r >= 0.9f)) return -1;
  if (r < 0.93f) return 0;
  if (r < 0.96f) return 1;
  if (r < 0.977f) return 2;
  return 3;
}

// The factor is 60 / (2 * pi), radians per second to revolutions per minute: 100 gives about 955.
float EngineRpm(float engine_speed) { return engine_speed * 9.549296585513721f; }

char GearCharacter(int32_t gear) {
  if (gear >= 1 && gear <= 7) return static_cast<char>('0' + gear);
  return gear == -1 ? 'R' : 'N';
}

// Metres per second go to miles per hour, then by metres per mile to km/h. A speed of 50.1 shows
// as 180 here and 112 in SpeedMph, since both drop the fraction.
int32_t SpeedKmh(const float velocity[3]) { return Trunc(Speed(velocity) * 2.2369363f * 1609.344f * 0.001f); }
int32_t SpeedMph(const float velocity[3]) { return Trunc(Speed(velocity) * 2.2369363f); }

void CurrentLapText(const VehicleSlot& car, char* out, size_t size) {
  const ScoringRecord& sc = car.scoring;
  const float t = static_cast<float>(gVidMan.raceClock) - sc.lapStart;
  const bool running = sc.lapValidity == 2 && t >= 0.0f && sc.finishStatus == 0 && !sc.startLine;
  Put(kNoTime, out, size);
  if (running && gGame.racePhase > 3) PutTime("", t, out, size);
}

void LapsText(const VehicleSlot& car, char* out, size_t size) {
  FormatLaps(car.scoring.lapsCompleted, gSteward.raceLaps, gGame.racePhase, out, size);
}

void PositionText(const VehicleSlot& car, char* out, size_t size) {
  const bool reference = gGame.sessionType == kSessionRace && gPlayerFile.fidelityUnilateralNeutralizer.value == 0;
  FormatPosition(reference ? car.scoring.orderField : car.scoring.position, gDynMan.ActiveCountBounded(), out, size);
}

void FuelText(const VehicleSlot& car, char* out, size_t size) {
  FormatFuel(car.dynamics.fuel, car.dynamics.pitState.lapsPerFuel, gPlayerFile.measurementUnits.value == 1, out,
             size);
}

const VehicleSlot* Leader() {
  const int32_t leader = gSteward.RunningOrderVehicle(0);
  return leader >= 0 && leader <= 47 ? &gDynMan.slots[leader] : nullptr;
}

// A setting of 0 compares the car with itself, any other value with the leader, which can be null;
// callers must allow for that.
const VehicleSlot* ReferenceCar(const VehicleSlot& car) {
  if (gPlayerFile.splitTimesComparison.value == 0) return &car;
  return SlotOrNull(gSteward.RunningOrderVehicle(0));
}

// Takes a null car or a bad line and answers -1, so callers can pass ReferenceCar's result
// straight in.
float BestAt(const VehicleSlot* car, int32_t line) {
  return car && line >= 0 && line < 3 ? car->scoring.leaderTimes[line] : -1.0f;
}

int32_t NextLine(int32_t sector) { return sector == 2 ? 0 : sector == 0 ? 1 : 2; }

void LastLapText(const VehicleSlot& car, char* out, size_t size) {
  FormatTime(car.scoring.LapTime(car.scoring.lapsCompleted - 1), out, size);
}

void BestLapText(const VehicleSlot& car, char* out, size_t size) {
  const VehicleSlot* ref = ReferenceCar(car);
  FormatTime(ref ? ref->scoring.bestLap : -1.0f, out, size);
}

void SplitText(const VehicleSlot& car, char* out, size_t size) {
  const ScoringRecord& sc = car.scoring;
  const int32_t last = LastLine(sc);
  FormatSplit(sc.lapValidity, sc.currentLap[last], BestAt(ReferenceCar(car), last), out, size);
}

void BestToNextText(const VehicleSlot& car, char* out, size_t size) {
  FormatTime(BestAt(ReferenceCar(car), NextLine(car.scoring.sector)), out, size);
}

void SectorBestText(const VehicleSlot& car, char* out, size_t size) {
  FormatTime(BestAt(&car, NextLine(car.scoring.sector)), out, size);
}

void ReferenceDriverText(const VehicleSlot& car, char* out, size_t size) {
  Put(kNoText, out, size);
  const VehicleSlot* ref = ReferenceCar(car);
  // Uses the same reference time as SplitText, so a name appears only when there is a time to
  // compare with.
  if (ref && BestAt(ref, LastLine(car.scoring)) > 0.0f) ShortName(*ref, true, out, size);
}

void NeighbourGapTexts(const VehicleSlot& car, int32_t step, char* label, size_t label_size, char* value,
                       size_t value_size) {
  Put(kNoText, label, label_size);
  Put(kNoTime, value, value_size);
  const VehicleSlot* other = car.scoring.finishStatus == 0 ? Neighbour(car, step) : nullptr;
  if (!other) return;
  char name[sizeof other->label + 1];
  ShortName(*other, step < 0, name, sizeof name);
  Into(label, label_size, "%s:", name);
  // A neighbour that is no longer running keeps its name in the label, but its gap stays as
  // dashes.
  if (other->scoring.finishStatus != 0) return;
  // GapFromLaps expects the car in front as a, so the two swap with the direction of step.
  const VehicleSlot* a = step < 0 ? other : &car;
  const VehicleSlot* b = step < 0 ? &car : other;
  float seconds = 0.0f;
  int32_t laps = 0;
  // The lap measure finds the nearest waypoint, which it caches in the car.
  if (OnScreen::GetGap(const_cast<VehicleSlot*>(a), const_cast<VehicleSlot*>(b), seconds, laps) == 0)
    FormatGap(step < 0 ? '-' : '+', seconds, laps, value, value_size);
}

void NextStopText(const VehicleSlot& car, char* out, size_t size) {
  FormatNextStop(car.dynamics.pitState.NextPitstopLap(), out, size);
}

void TimeLeftText(char* out, size_t size) {
  FormatTimeLeft(gGame.sessionType == kSessionRace, gPlayerFile.GetSettingsType(),
                 static_cast<float>(gVidMan.raceClock), gSteward.greenTime, gSteward.endTime, out, size);
}

void FlagNameText(const VehicleSlot& car, char* out, size_t size) {
  const bool race = gGame.sessionType == kSessionRace;
  const VehicleSlot* leader = race ? Leader() : nullptr;
  const bool checkered = leader && leader->scoring.finishStatus == 1;
  // True once the leader has one lap left: 9 completed of 10. Outside a race the leader is null,
  // so neither this nor the checkered flag can show.
  const bool white = leader && static_cast<int64_t>(leader->scoring.lapsCompleted) >=
                                   static_cast<int64_t>(gSteward.raceLaps) - 1;
  const char* key = FlagKey(checkered, car.scoring.penaltyCount > 0, car.scoring.blueFlagShown,
                            gSteward.flagState > 0, white, gGame.racePhase);
  Put("", out, size);
  if (*key) Put(gTextDictionary.Translate(key), out, size);
}

// Returns 0 when a gap was measured, and 1 when a has fewer laps than b. Positions are in the same
// unit as ideal_lap, because the two are added. On equal laps the result can be negative;
// FormatGap drops that sign.
int32_t GapFromLaps(int32_t laps_a, float position_a, int32_t laps_b, float position_b, float ideal_lap,
                    float& seconds, int32_t& laps) {
  seconds = 0.0f;
  laps = 0;
  if (laps_a == laps_b) {
    seconds = position_a - position_b;
    return 0;
  }
  if (laps_b >= laps_a) return 1;
  const int64_t ahead = static_cast<int64_t>(laps_a) - laps_b;
  // One lap apart on the counter but less than a lap on the track: a at 10 and b at 80 with an
  // ideal lap of 90 gives 10 + 90 - 80 = 20 seconds.
  if (ahead == 1 && position_b > position_a) {
    seconds = position_a + ideal_lap - position_b;
    return 0;
  }
  // If b is further round the lap, the last lap of difference isn't complete: 3 laps ahead on the
  // counter then counts as 2.
  const int64_t whole = ahead - (position_b > position_a ? 1 : 0);
  laps = whole > 2147483647 ? 2147483647 : static_cast<int32_t>(whole);
  return 0;
}

}  // namespace timing_text

// Clears both outputs first, so they hold zeros even when it returns 1 for a null car or an
// unmeasurable gap.
int32_t OnScreen::GetGap(VehicleSlot* a, VehicleSlot* b, float& seconds, int32_t& laps) {
  seconds = 0.0f;
  laps = 0;
  if (!a || !b) return 1;
  const float pa = a->dynamics.SecondaryLapDistance(), pb = b->dynamics.SecondaryLapDistance();
  return timing_text::GapFromLaps(a->scoring.lapsCompleted, pa, b->scoring.lapsCompleted, pb, gAIDatabase.idealLapTime,
                                  seconds, laps);
}
