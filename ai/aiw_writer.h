// Writes a waypoint file (".AIW") that the AIDatabase reads: the "[Features]",
// "[GRID]", "[TELEPORT]" and "[PITS]" blocks (each closed by an empty line), the
// global keys, then one record per waypoint closed by its wp_ptrs line. Used by
// the track generator, the benchmark and the geometry fixtures.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "ai/waypoint.h"

struct AiwDescription {
  int32_t pitLanes = 1;
  int32_t gridPlaces = 48;
  int32_t pitSpots = 44;
  int32_t garageSpots = 1;
  // Unset spots (all six values zero) are left out.
  std::vector<TrackSpot> grid;
  std::vector<TrackSpot> teleport;
  std::vector<TrackSpot> pits;
  float lapLength = 3.0f;
  float sector1Length = 1.0f;
  float sector2Length = 2.0f;
  int32_t trackType = 0;
  bool leftHandedPits = true;
  float fuelUse = 0.0f;
  // Written from each waypoint's file fields (position, axes, widths, laterals,
  // score and lap distance, branch, pit lane, zone flag, marks and link indexes).
  std::vector<Waypoint> waypoints;
};

std::string WriteAiw(const AiwDescription& d);
