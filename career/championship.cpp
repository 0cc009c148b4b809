#include "career/championship.h"

ChampionshipRecord gChampionship;

// Stand-ins until the career issue: no standings, no ranking.
void ChampionshipRecord::UpdateStandings(int32_t) {}
void RankFieldByGridPlace() {}
