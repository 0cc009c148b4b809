/*
 * Keeps one driver's season records in step with what happens on the track. The link to the race
 * is the vehicle path, matched against the live slots. A race result is read from the found slot,
 * written into the newest statistics record and, where career data exists, paid out as income.
 */
#include "career/career_participant.h"

#include "career/career_file.h"
#include "career/career_season.h"
#include "career/championship_season.h"
#include "common/ascii.h"
#include "common/key_tree.h"
#include "race/dynman.h"

bool CareerParticipant::AddSeasonStats(int32_t year, int32_t races) {
  // The record goes in front whatever Init answers, because GetCurrentStats takes the front as the
  // newest.
  auto s = std::make_unique<CareerSeasonStats>();
  const bool ok = s->Init(year, races);
  stats.insert(stats.begin(), std::move(s));
  return ok;
}

int32_t CareerParticipant::FindVehicleSlot(int32_t preferred) const {
  if (VehicleFile.empty()) return -1;
  // A control mode of -1 marks a slot without a car, whose path must not count.
  const auto matches = [&](int32_t slot) {
    const VehicleSlot& s = gDynMan.slots[slot];
    return s.dynamics.controlMode != -1 && AsciiEqualNoCase(s.vehiclePath, VehicleFile.c_str());
  };
  // Repeated drivers share a path: participant b sits in slot b.
  if (preferred >= 0 && preferred < DynMan::kSlotCount && matches(preferred)) return preferred;
  for (int32_t slot = 0; slot < DynMan::kSlotCount; ++slot)
    if (matches(slot)) return slot;
  return -1;
}

void CareerParticipant::RecordRaceResult(const CareerSeason& season, int32_t index) {
  const int32_t race = season.RaceIndex();
  const CareerSeasonStats* newest = GetCurrentStats();
  // A season's first race opens a record only if the newest one is of another year, so a record
  // already added by SeasonEnd or NewSeason is used as it is.
  if (race == 0 && (!newest || newest->Year != season.Year()) &&
      static_cast<int32_t>(stats.size()) < CareerFileCaps::kRecords)
    AddSeasonStats(season.Year(), season.SeasonRacesCount());
  // Not in the race: started and finished behind the whole field.
  int32_t laps = 0, start = 43, finish = 43, points = 0, earnings = 0, led = 0;
  const int32_t slot = FindVehicleSlot(index);
  if (slot >= 0) {
    const ScoringRecord& s = gDynMan.slots[slot].scoring;
    laps = s.lapsCompleted;
    start = s.startingOrder;
    finish = s.position;
    led = s.LapsLed();
    points = SeasonScoringPoints(finish) + (led > 0 ? 5 : 0);
    // A finish of 0 asks for child -1, which finds nothing and earns 0.
    earnings = PurseShare(season.RuleChildNumber("RacePurseMultiplier", finish - 1), season.Purse(race));
  }
  if (CareerSeasonStats* now = GetCurrentStats()) now->RecordRace(race, start, finish, points, earnings, led);
  if (careerData) careerData->PayRaceIncome(season.Rules(), start, finish, laps, earnings);
}

void CareerParticipant::RecordRaceDamage() {
  if (careerData && gDynMan.playerSlot) careerData->RecordRaceDamage(*gDynMan.playerSlot);
}
