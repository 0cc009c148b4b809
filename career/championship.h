// The championship record and grid ranking. (Stand-in until the career issue.)
#pragma once
#include <cstdint>

class ChampionshipRecord {
 public:
  void UpdateStandings(int32_t flag);
};

extern ChampionshipRecord gChampionship;

// Gives the cars of the race field places 1..n in the order of their grid positions.
void RankFieldByGridPlace();
