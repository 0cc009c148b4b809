// The race-field values the multiplayer layer writes and reads that DynMan does
// not carry yet: the loaded car count (network cars loaded into vehicle slots) and
// the network-field flag. (DynMan's keep-field flag is `gDynMan.fieldPreset`.)
// (Local stand-in until the race field holds them; then these forward to DynMan.)
#pragma once
#include <cstdint>

struct RaceFieldLink {
  int32_t loadedCarCount = 0;
  bool networkField = false;
  void ResetForTest() { *this = RaceFieldLink{}; }
};

extern RaceFieldLink gRaceFieldLink;

inline int32_t LoadedCarCount() { return gRaceFieldLink.loadedCarCount; }
