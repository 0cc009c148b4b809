// The championship record and grid ranking (stand-ins until the career issue: each
// notes itself to the race field's step probe); the race-field builders are in
// career/race_field.h.
#pragma once
#include <cstdint>

class ChampionshipRecord {
 public:
  void UpdateStandings(int32_t flag);
};

extern ChampionshipRecord gChampionship;

// Gives the cars of the race field places 1..n in the order of their grid positions.
void RankFieldByGridPlace();
