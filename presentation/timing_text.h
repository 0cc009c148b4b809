// Timing texts: the short label and value texts the on-screen display, the cockpit
// display and the pop-ups make from the viewed car's scoring. Every text is written
// into the caller's buffer of `size` bytes, cut to size - 1 characters; a value
// formatter writes its dashes first and overwrites them only when it has a value.
#pragma once
#include <cstddef>
#include <cstdint>

class VehicleSlot;

namespace timing_text {

constexpr int32_t kUnlimitedLaps = 2147483647;
// The label table's English keys, looked up in the text dictionary.
enum Label : int32_t {
  kCurrent, kBestLap, kBest, kLap, kPosition, kFuel, kPit, kNext, kSplit,
  kSector1, kSector2, kSector3, kPole, kTime, kGold, kSilver, kBronze, kLabelCount
};

// The dictionary's text for the label.
void LabelText(int32_t label, char* out, size_t size);
// "SECTOR 1:", "SECTOR 2:" or "SECTOR 3:" for the timing line after the last one
// passed (sector 0 finish line, 1 and 2 the sector lines).
void SectorLabel(int32_t sector, char* out, size_t size);

// "%.2d:%06.3f" of a time above 0, else "--:--.---".
void FormatTime(float seconds, char* out, size_t size);
// "+mm:ss.sss" or "-mm:ss.sss" of current - best when the lap is timed (validity 2)
// and both times are above 0, else "--:--.---".
void FormatSplit(int32_t lap_validity, float current, float best, char* out, size_t size);
// The gap to the car ahead (sign '-') or behind (sign '+'): a time under a lap, else
// " -%d %s" with the laps and the dictionary's "LAP" or "LAPS".
void FormatGap(char sign, float seconds, int32_t laps, char* out, size_t size);

// "%d/--" with unlimited race laps; "%d/%d" from lap 2, or on lap 1 once the race
// phase is past 4; else "0/%d".
void FormatLaps(int32_t completed, int32_t race_laps, int32_t race_phase, char* out, size_t size);
// Qualifying: "%d/%d" of min(completed, race laps - 1) and race laps - 1 when that
// is not 0 (and completed >= 0), else "-/%d".
void FormatLapsQualifying(int32_t completed, int32_t race_laps, char* out, size_t size);
// "%d/%d" of the position and the active cars, or "-/%d" without a position.
void FormatPosition(int32_t position, int32_t active_cars, char* out, size_t size);
// Fuel left and the laps it lasts: "%.1f" US gallons with us_units, else "%d" litres
// rounded; then "/%d" laps, or "/-" when the laps per unit are not known.
void FormatFuel(float litres, float laps_per_unit, bool us_units, char* out, size_t size);
// "%d" of the next stop's lap when above 0, else "-".
void FormatNextStop(int32_t lap, char* out, size_t size);
// Session time left outside a race and unless game mode 1, once the session started.
void FormatTimeLeft(bool race, int32_t game_mode, float clock, float start, float end, char* out, size_t size);

// The flag's dictionary key by the first true test, "Green" from race phase 5 on,
// else "".
const char* FlagKey(bool checkered, bool black, bool blue, bool yellow, bool white, int32_t race_phase);

// -1 below 0.9 of the rev limit, then 0, 1, 2 at 0.9, 0.93, 0.96, and 3 from 0.977.
int32_t ShiftLightLevel(float engine_speed, float rev_limit);
float EngineRpm(float engine_speed);
// '1'..'7', 'R' for -1, else 'N'.
char GearCharacter(int32_t gear);
int32_t SpeedKmh(const float velocity[3]);
int32_t SpeedMph(const float velocity[3]);

// The viewed car's texts from its scoring, the session and the profile:
// the running lap's time (a timed lap under way after the start, car not finished),
// the laps, the position (the reference position in a race unless "Fidelity
// Unilateral Neutralizer" is set) and the fuel ("Measurement Units" 1: US gallons).
void CurrentLapText(const VehicleSlot& car, char* out, size_t size);
void LapsText(const VehicleSlot& car, char* out, size_t size);
void PositionText(const VehicleSlot& car, char* out, size_t size);
void FuelText(const VehicleSlot& car, char* out, size_t size);

// The car at running position 0 when it is one of the racers (slots 0..47), else null.
const VehicleSlot* Leader();
// The car whose best times the viewed car is compared with: itself, or the car at
// running position 0 with "Split Times Comparison" on (null when there is none).
const VehicleSlot* ReferenceCar(const VehicleSlot& car);
// The best lap's time at a timing line (0 the finish line, the best lap time); -1 for
// no car.
float BestAt(const VehicleSlot* car, int32_t line);
// The timing line after the last one passed: 1, 2, then 0.
int32_t NextLine(int32_t sector);
// The last completed lap's time.
void LastLapText(const VehicleSlot& car, char* out, size_t size);
// The reference car's best lap.
void BestLapText(const VehicleSlot& car, char* out, size_t size);
// The running lap against the reference car's best at the last line passed.
void SplitText(const VehicleSlot& car, char* out, size_t size);
// The reference car's best lap at the next timing line.
void BestToNextText(const VehicleSlot& car, char* out, size_t size);
// The viewed car's own best lap at the next timing line (its label is SectorLabel).
void SectorBestText(const VehicleSlot& car, char* out, size_t size);
// The reference car's short name in upper case once it has a best time at the viewed
// car's last line, else "--------".
void ReferenceDriverText(const VehicleSlot& car, char* out, size_t size);
// The car ahead (step -1) or behind (+1) in the running order, and the gap to it:
// label "%s:" with its short name (upper case ahead) or "--------" when the viewed
// car finished or has no such neighbour; the value a time or laps once both run.
void NeighbourGapTexts(const VehicleSlot& car, int32_t step, char* label, size_t label_size, char* value,
                       size_t value_size);
void NextStopText(const VehicleSlot& car, char* out, size_t size);
// The session time left (the session, game mode and race clock).
void TimeLeftText(char* out, size_t size);
// The dictionary's flag name for the viewed car.
void FlagNameText(const VehicleSlot& car, char* out, size_t size);

// Gap of car A over car B from their completed laps and lap positions: 0 with the
// seconds (same lap, or one lap ahead but behind on the lap, with the ideal lap time
// added) or the whole laps; 1 when B has at least as many laps as A.
int32_t GapFromLaps(int32_t laps_a, float position_a, int32_t laps_b, float position_b, float ideal_lap,
                    float& seconds, int32_t& laps);

}  // namespace timing_text
