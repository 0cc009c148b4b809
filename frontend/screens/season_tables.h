// The championship's read-only tables: the player's lifetime statistics and best
// laps by venue, the season schedule, the current garage setup, the season
// standings with their statistics and icons, and the season summary. Rows are
// tab-separated cells; the texts come from the profile's files and the game
// database, so every cell is copied through TableCell and never used as a format.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "frontend/screens/vehicle_icon_select_box.h"
#include "frontend/select_box.h"

struct SeasonEntry;
struct VehicleEntry;

// At most `max_chars` of the text, with every tab or other control byte turned
// into a blank so that it cannot shift the columns; "" for null.
std::string TableCell(const char* text, size_t max_chars);
// The vehicle-list entry of that .veh path (no case), without making it the
// list's current car; null when not listed.
const VehicleEntry* ListedVehicle(const char* veh_path);
// One text of a "SeasonRaces" entry (null: the current scene's) as a cell: the
// key's value, or the race's own name when the key is missing.
std::string SeasonRaceCell(const char* race, const char* key, size_t max_chars);
std::string IntCell(int64_t value);
// "%i:%06.3f" of a lap time, "--:--.--" for none (not above 0 or not finite).
std::string LapTimeText(float seconds);

// The player's lifetime statistics (best-laps byte 0) or the best lap per venue
// (1), rebuilt at Init and on every page entry.
class CareerStatsSelectBox : public GenericSelectBox {
 public:
  explicit CareerStatsSelectBox(int32_t best_laps) : bestLaps(best_laps != 0 ? 1 : 0) {}

  int32_t Init() override;
  void OnPageEnter() override { Init(); }

  uint8_t bestLaps;

 private:
  void FillStats();
  void FillBestLaps();
};

// One row per event of the current season; the current race's row selected.
class SeasonScheduleSelectBox : public GenericSelectBox {
 public:
  void OnPageEnter() override;
};

// "CURRENT SETUP", the setup file's folder and its name.
class GarageCurrentSetupSelectBox : public GenericSelectBox {
 public:
  int32_t Init() override;
  void OnPageEnter() override;
};

// A season entry as the statistics table sorts it.
struct SeasonStatsLine {
  int32_t position = 0;  // points position + 1
  int32_t points = 0, wins = 0, poles = 0, top5 = 0, top10 = 0, lapsLed = 0;
  std::string name, sortName, row;
};

// The standings with their statistics, each row with its driver's car icon.
class SeasonStatsSelectBox : public VehicleIconSelectBox {
 public:
  void OnPageEnter() override;
  // Built on page entry: the season's entries in the order shown.
  const std::vector<SeasonStatsLine>& Lines() const { return lines_; }

 private:
  std::vector<SeasonStatsLine> lines_;
};

// The surname first: the part after the first blank, then the part up to and
// with it ("Arlo Vantry" sorts as "VantryArlo "); a name without a blank as is.
std::string SeasonSortName(const std::string& name);
// The entry's line: wins, top 5 and top 10 counted over the races it finished.
SeasonStatsLine MakeSeasonStatsLine(const SeasonEntry& entry, int32_t leader_points);
// Orders the lines by position, then points, wins, poles, top 5, top 10 and laps
// led (more first), then the sort name byte-wise, through the lists' merge sort.
void SortSeasonStatsLines(std::vector<SeasonStatsLine>& lines);

// The player, the standing and the next race of the running season, rebuilt
// every frame; "-" for each without one.
class ChampPlayerSeasonSummarySelectBox : public GenericSelectBox {
 public:
  int32_t Init() override;
  int32_t Update() override;
};

// Binds the championship tables' types.
void RegisterSeasonTableTypes();
