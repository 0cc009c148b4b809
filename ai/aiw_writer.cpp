/*
 * Builds the text of a waypoint file in one growing string and returns it; saving it is left to
 * the caller. Small helpers format numbers, number lists and spot blocks, and WriteAiw sets the
 * sequence of blocks, keys and waypoint records. The counts under "[Features]" come from their own
 * fields, not from the sizes of the spot vectors, so whoever fills the description must keep them
 * in step.
 */
#include "ai/aiw_writer.h"

#include <cstdio>

namespace {

std::string Num(double v) {
  char b[64];
  std::snprintf(b, sizeof b, "%.6f", v);
  return b;
}

// {1, 2} gives "(1.000000,2.000000)", without spaces; v must hold at least n values.
std::string List(const float* v, int n) {
  std::string s = "(";
  for (int i = 0; i < n; ++i) {
    if (i) s += ',';
    s += Num(v[i]);
  }
  return s + ")";
}

void Spots(std::string& out, const char* header, const char* index_key, const char* pos_key, const char* ori_key,
           const std::vector<TrackSpot>& spots) {
  out += std::string(header) + "\n";
  for (size_t i = 0; i < spots.size(); ++i) {
    // A skipped spot leaves a gap in the numbering: with only spots 0 and 2 set, the indexes
    // written are 0 and 2.
    if (!spots[i].IsSet()) continue;
    out += std::string(index_key) + "=" + std::to_string(i) + "\n";
    out += std::string(pos_key) + "=" + List(spots[i].pos, 3) + "\n";
    out += std::string(ori_key) + "=" + List(spots[i].ori, 3) + "\n";
  }
  out += "\n";  // the block ends at the first empty line
}

}  // namespace

std::string WriteAiw(const AiwDescription& d) {
  std::string out = "[Features]\n";
  out += "pitlanes=" + std::to_string(d.pitLanes) + "\n";
  out += "startinggrid=" + std::to_string(d.gridPlaces) + "\n";
  out += "pitspots=" + std::to_string(d.pitSpots) + "\n";
  // The second newline is the empty line that closes the block.
  out += "garagespots=" + std::to_string(d.garageSpots) + "\n\n";
  Spots(out, "[GRID]", "GridIndex", "Pos", "Ori", d.grid);
  Spots(out, "[TELEPORT]", "GridIndex", "Pos", "Ori", d.teleport);
  Spots(out, "[PITS]", "TeamIndex", "PitPos", "PitOri", d.pits);
  out += "lap_length=" + Num(d.lapLength) + "\n";
  out += "sector_1_length=" + Num(d.sector1Length) + "\n";
  out += "sector_2_length=" + Num(d.sector2Length) + "\n";
  out += "TrackType=" + std::to_string(d.trackType) + "\n";
  out += std::string("LeftHandedPits=") + (d.leftHandedPits ? "1" : "0") + "\n";
  out += "FuelUse=" + Num(d.fuelUse) + "\n";
  out += "number_waypoints=" + std::to_string(d.waypoints.size()) + "\n";
  for (const Waypoint& w : d.waypoints) {
    out += "wp_pos=" + List(w.pos, 3) + "\n";
    out += "wp_perp=" + List(w.perp, 3) + "\n";
    out += "wp_normal=" + List(w.normal, 3) + "\n";
    out += "wp_width=" + List(w.width, 4) + "\n";
    out += "wp_dwidth=" + List(w.drivableWidth, 4) + "\n";
    const float path[2] = {w.dryLateral, w.wetLateral};
    out += "wp_path=" + List(path, 2) + "\n";
    out += "wp_score=(" + std::to_string(w.score) + "," + Num(w.lapDistance) + ")\n";
    out += "wp_branchID=" + std::to_string(w.branchId) + "\n";
    out += "wp_pitlane=" + std::to_string(w.pitLanePath) + "\n";
    // Zero values are left out, so the number of lines in a record varies.
    if (w.zoneFlag) out += "wp_wpse=" + std::to_string(w.zoneFlag) + "\n";
    if (w.marks) out += "wp_marks=" + std::to_string(w.marks) + "\n";
    // A new key for the record has to go above this line, which ends it.
    out += "wp_ptrs=(" + std::to_string(w.linkIndex[0]) + "," + std::to_string(w.linkIndex[1]) + "," +
           std::to_string(w.linkIndex[2]) + ")\n";
  }
  return out;
}
