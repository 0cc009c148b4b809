// The race-field values the multiplayer layer writes and reads that DynMan does
// not carry yet: the loaded car count (network cars loaded into vehicle slots),
// the keep-field flag (the next DynMan::Init keeps the slots as they are) and the
// network-field flag.
// (Local stand-in until the race field holds them; then these forward to DynMan.)
#pragma once
#include <cstdint>

struct RaceFieldLink {
  int32_t loadedCarCount = 0;
  bool keepField = false;
  bool networkField = false;
  void ResetForTest() { *this = RaceFieldLink{}; }
};

extern RaceFieldLink gRaceFieldLink;

inline int32_t LoadedCarCount() { return gRaceFieldLink.loadedCarCount; }
