// The championship record, grid ranking and the race-field builders. (Stand-ins
// until the career issue: each notes itself to the race field's step probe.)
#pragma once
#include <cstdint>

class ChampionshipRecord {
 public:
  void UpdateStandings(int32_t flag);
};

extern ChampionshipRecord gChampionship;

// Gives the cars of the race field places 1..n in the order of their grid positions.
void RankFieldByGridPlace();
// Fills the extra slots (ids 48 and up): the pace car first.
void PlacePaceCarAndField();
// Fills the racing slots for the session about to load; classFilter is the game
// mode's "Allowed Vehicles" text (empty when it has none).
void BuildRaceField(const char* classFilter);
// Starting places and qualifying times by the settings type.
void SetStartingPlaces();
// The paint scheme of every slot from the season data.
void AssignPaintSchemes();
