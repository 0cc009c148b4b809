#include "race/searchgrid.h"

SearchGrid gSearchGrid;

// Stand-ins until the track-world issue: the grid stays empty.
void SearchGrid::Build() {}
void SearchGrid::Clear() {}
