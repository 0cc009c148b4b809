#include "career/championship.h"

#include "race/step_probe.h"

ChampionshipRecord gChampionship;

// Stand-ins until the career issue: no standings, no field, no ranking.
void ChampionshipRecord::UpdateStandings(int32_t) {}
void RankFieldByGridPlace() { race::NoteStep("RankFieldByGridPlace"); }
void PlacePaceCarAndField() { race::NoteStep("PlacePaceCarAndField"); }
void BuildRaceField(const char*) { race::NoteStep("BuildRaceField"); }
void SetStartingPlaces() { race::NoteStep("SetStartingPlaces"); }
void AssignPaintSchemes() { race::NoteStep("AssignPaintSchemes"); }
