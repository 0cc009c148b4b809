// One driver of a career season: the vehicle file, the place in the listing, one
// statistics record per season (newest first) and, for the player, the career data.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "career/career_data.h"
#include "career/career_stats.h"

class CareerSeason;

class CareerParticipant {
 public:
  // A new record (year, races) put first; false when Init refused the race count
  // (the record is kept all the same, as the season's arrays are then missing).
  bool AddSeasonStats(int32_t year, int32_t races);
  // The newest record, null when none.
  CareerSeasonStats* GetCurrentStats() { return stats.empty() ? nullptr : stats.front().get(); }
  const CareerSeasonStats* GetCurrentStats() const { return stats.empty() ? nullptr : stats.front().get(); }
  // The slot whose vehicle path equals VehicleFile (no case): slot `preferred` when
  // it matches, else the first slot with a car that matches; -1 when none.
  int32_t FindVehicleSlot(int32_t preferred) const;
  // After a race, for participant `index` of `season`: a new record at the
  // season's first race when the newest is of another year, then the race's
  // places, points, earnings and laps led from its vehicle slot (43rd and nothing
  // else without one); the career data is paid its race income.
  void RecordRaceResult(const CareerSeason& season, int32_t index);
  // After a race: the player's vehicle slot's damage goes to the career data.
  void RecordRaceDamage();

  std::string VehicleFile;
  uint8_t Place = 0;
  std::vector<std::unique_ptr<CareerSeasonStats>> stats;
  std::unique_ptr<CareerData> careerData;  // the player's only
  bool IsPlayer = false;
};
