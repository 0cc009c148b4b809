// The driver's traffic answers set directly, for tests of the steps that read them
// (sides free for a line change, cars alongside) without placing cars.
#pragma once
#include <cfloat>

#include "ai/ai_driver.h"

namespace aitest {

inline void SetSides(AIDriver& d, bool lowFree, bool highFree) {
  d.following.sideBlockedUntil[0] = lowFree ? -1.0f : FLT_MAX;
  d.following.sideBlockedUntil[1] = highFree ? -1.0f : FLT_MAX;
}

// Neighbour entries 0 and 1 (slots 4 and 5) alongside low and high.
inline void SetAlongside(AIDriver& d, bool low, bool high) {
  d.following.neighbours[0].slot = 4;
  d.following.neighbours[1].slot = 5;
  d.following.classIndex[AIDriver::kAlongsideLow] = low ? 0 : -1;
  d.following.classIndex[AIDriver::kAlongsideHigh] = high ? 1 : -1;
}

}  // namespace aitest
