// The race field of a single-player session: computer opponents chosen from the
// vehicle list by class, the vehicle slots filled (player, opponents, the pace car
// and other extra cars), starting places, running order by car number and paint
// schemes. Per-track data come from the game database's "SeasonRaces" child named
// after the track. Free functions without state of their own; every draw comes
// from the program's Random and SwRand, so a seeded test repeats a field.
#pragma once
#include <cstdint>

#include "common/ptr_list.h"

// One chosen opponent; an opponent list is a PtrList that owns its picks.
struct OpponentPick {
  int32_t vehicleIndex = 0;  // into the vehicle list
  float qualifyingAbility = 1.0f;
};

// The season's "Qualifying" list is read this far, and a missing driver starts here.
constexpr int32_t kQualifyingPlaces = 48;
// Car numbers from this one up take no running position.
constexpr int32_t kUnrankedCarNumber = 999;
// At most this many matches of a filter are drawn from.
constexpr int32_t kMaxOpponentMatches = 100;

// Empties the list, then picks by the class stages "TVFavorite", "HalverCup",
// "Tamrel" and "Legends" (no driver twice), and when still short from the whole
// filter with repeats. The number of picks in the list.
int32_t ChooseOpponentsByClass(PtrList& list, int32_t count, const char* excludeVehicleFile, const char* classFilter);
// Appends up to count picks among the first 100 vehicles matching filterText, in a
// random order; without repeats the excluded .veh and drivers already in the list
// are skipped. The number appended.
int32_t ChooseOpponents(PtrList& list, int32_t count, const char* excludeVehicleFile, const char* filterText,
                        bool allowRepeats);
// The driver's "QualifyingAbility" with a random term of +-0.2; 1.0 when unknown.
float QualifyingAbility(const char* driverName);

// Fills the extra slots (ids 48 and up): the pace car first.
void PlacePaceCarAndField();
// Fills the racing slots for the session about to load; classFilter is the game
// mode's "Allowed Vehicles" text (empty when it has none).
void BuildRaceField(const char* classFilter);
// Starting places and qualifying times by the settings type.
void SetStartingPlaces();
// Running positions 1..n of the active cars in car-number order.
void RankFieldByCarNumber();
// The paint scheme of every active slot from the season data.
void AssignPaintSchemes();

// Season lookups of the current track.
// 1-based place in the track's "Qualifying" list; 48 when not listed.
int32_t QualifyingPlace(const char* driverName);
// The listed qualifying time (seconds) when it is at least 10; -1.0 otherwise.
float QualifyingTime(const char* driverName);
// The vehicle-list index of the driver qualified at place (1..48); 0 when none.
int32_t QualifyingVehicle(int32_t place);
// The vehicle's paint scheme for the track's "PaintSchemes"; 0 when none is named.
int32_t PaintSchemeIndex(int32_t vehicleIndex);
