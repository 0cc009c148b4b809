// Named stand-ins for the parts of the multiplayer layer that later issues build.
// Each keeps only what its callers here need; the comment names its owner.
#pragma once
#include <cstdint>

#include "career/championship.h"

// The championship record's update after a session (nothing on the server: no local
// player's car).
inline void UpdateChampionshipAfterSession() { gChampionship.UpdateAfterSession(); }

// Whole minutes and seconds of a time (the timing-texts issue's helper).
inline void SplitMinutesSeconds(float seconds, int32_t& minutes, float& rest) {
  if (!(seconds >= 0.0f)) seconds = 0.0f;
  minutes = static_cast<int32_t>(seconds / 60.0f);
  rest = seconds - static_cast<float>(minutes) * 60.0f;
}
