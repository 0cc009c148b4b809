#include "career/championship.h"

#include "race/step_probe.h"

ChampionshipRecord gChampionship;

// Stand-ins until the career issue: no standings, no grid ranking.
void ChampionshipRecord::UpdateStandings(int32_t) {}
void RankFieldByGridPlace() { race::NoteStep("RankFieldByGridPlace"); }
