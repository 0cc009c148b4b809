// Named stand-ins for the parts of the multiplayer layer that later issues build.
// Each keeps only what its callers here need; the comment names its owner.
#pragma once
#include <cstdint>

#include "career/championship.h"

// The championship record's update after a session (nothing on the server: no local
// player's car).
inline void UpdateChampionshipAfterSession() { gChampionship.UpdateAfterSession(); }
