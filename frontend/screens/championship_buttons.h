// The championship's buttons: a new season and the way back into one, the walk
// through the standings pages and movies around each race, and the record's
// deletion.
#pragma once

void RegisterChampionshipButtonTypes();
