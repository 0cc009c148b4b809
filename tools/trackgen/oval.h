// The parametric oval of the sample tracks: its centre line, banked surface, pit
// road, stalls, waypoint graph, spots and event keys. One source for the oval's
// numbers: trackgen writes the scene, the waypoint file and the event keys from
// it, and the tests check against it.
//
// Two straights of `length` along z joined by half circles of `radius` (centre
// line), driven anticlockwise seen from above (left turns), the infield on the
// left. Lap distance 0 is the middle of the front straight (x = +R), driving
// towards +z; the finish line lies there. The pit road runs on the infield side
// of the front straight: it forks off the racing surface, runs beside its inner
// edge past 44 stalls on its own infield side and merges back.
#pragma once
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "ai/aiw_writer.h"
#include "common/rotation.h"

namespace oval {

constexpr double kPi = 3.14159265358979323846;

struct V3 {
  double x, y, z;
};
inline V3 operator+(V3 a, V3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline V3 operator-(V3 a, V3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline V3 operator*(V3 a, double k) { return {a.x * k, a.y * k, a.z * k}; }
inline V3 Cross(V3 a, V3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
inline double Dot(V3 a, V3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline V3 Unit(V3 a) {
  const double l = std::sqrt(Dot(a, a));
  return l > 0 ? a * (1.0 / l) : a;
}

struct Params {
  double length = 400, radius = 120, width = 16, banking_deg = 12, wall_height = 1.2;
  double spacing = 1.25;  // cross-sections along the lap (m); finer for larger grounds
};

// One point of the centre line: position (y = 0), travel direction, the
// direction towards the infield, and how much of the turn's banking applies.
struct Station {
  V3 p, t, left;
  double bank;  // 0 on the straights, 1 in the turns
};

// The pit road's layout along the front straight (z, which equals the lap
// distance there, negative before the line).
struct PitLayout {
  static constexpr int kStalls = 44;
  static constexpr double kRoadWidth = 12;    // beyond the track's inner edge
  static constexpr double kLaneOffset = 4;    // lane centre beyond the inner edge
  static constexpr double kStallSide = 4;     // stalls this far left of the lane
  static constexpr double kStallSpacing = 6;
  static constexpr double kLaneStep = 3;      // half a stall: a lane waypoint abreast of each
  static constexpr double kRamp = 42;         // fork and merge transitions
  static constexpr double kMargin = 9;        // from the bends
  // The lane's S-curve off the centre line: from the fork to just before the first
  // stall. The one back on runs from a lane step past the last stall to the merge.
  static constexpr double kLaneIn = 50;
  static constexpr int32_t kPitLaneMark = 6;  // every lane waypoint: the pit lane's mark
  double fork, firstStall, lastStall, pitIn, pitOut, pitBad, merge;
  double laneOut;  // the S-curve back onto the centre line
};

struct Oval {
  Params prm;

  double Lap() const { return 2 * prm.length + 2 * kPi * prm.radius; }
  double Arc() const { return kPi * prm.radius; }
  double Half() const { return prm.length / 2; }

  Station At(double s) const {
    const double L = prm.length, R = prm.radius, arc = Arc();
    s = std::fmod(std::fmod(s, Lap()) + Lap(), Lap());
    const double half = L / 2;
    auto blend = [&](double into_turn) {
      // Banking ramps in over the first and last fifth of each turn.
      const double ramp = arc * 0.2;
      const double a = std::min(into_turn, arc - into_turn);
      return std::clamp(a / ramp, 0.0, 1.0);
    };
    if (s < half) return {{R, 0, s}, {0, 0, 1}, {-1, 0, 0}, 0};
    s -= half;
    if (s < arc) {  // turn 1-2 around (0, 0, L/2)
      const double a = s / R;
      const V3 c{0, 0, half};
      const V3 out{std::cos(a), 0, std::sin(a)};
      return {c + out * R, {-std::sin(a), 0, std::cos(a)}, out * -1.0, blend(s)};
    }
    s -= arc;
    if (s < L) return {{-R, 0, half - s}, {0, 0, -1}, {1, 0, 0}, 0};
    s -= L;
    if (s < arc) {  // turn 3-4 around (0, 0, -L/2)
      const double a = kPi + s / R;
      const V3 c{0, 0, -half};
      const V3 out{std::cos(a), 0, std::sin(a)};
      return {c + out * R, {-std::sin(a), 0, std::cos(a)}, out * -1.0, blend(s)};
    }
    s -= arc;
    return {{R, 0, -half + s}, {0, 0, 1}, {-1, 0, 0}, 0};
  }
  // A point across the track: u from 0 (inner edge) to 1 (outer edge). The
  // banking raises the surface towards the outside.
  V3 Across(const Station& st, double u) const {
    const double lateral = (0.5 - u) * prm.width;  // positive towards the infield
    const double rise = st.bank * std::tan(prm.banking_deg * kPi / 180) * u * prm.width;
    return st.p + st.left * lateral + V3{0, rise, 0};
  }
  // The road surface's centre line.
  V3 Centre(double s) const { return Across(At(s), 0.5); }
  // The surface frame at s: direction of travel (3-D, along the centre line), the
  // unit vector in the surface to its right (across the track towards the
  // outside) and the surface normal.
  void Frame(double s, V3& dir, V3& right, V3& up) const {
    const double h = 0.05;
    dir = Unit(Centre(s + h) - Centre(s - h));
    const Station st = At(s);
    const V3 across = Unit(Across(st, 1) - Across(st, 0));
    right = Unit(across - dir * Dot(across, dir));
    up = Unit(Cross(dir, right));
  }
  // A point at `lateral` metres right of the centre line, in the surface.
  V3 Point(double s, double lateral) const {
    V3 dir, right, up;
    Frame(s, dir, right, up);
    return Centre(s) + right * lateral;
  }

  PitLayout Pits() const {
    PitLayout p{};
    p.fork = -Half() + PitLayout::kMargin;
    p.firstStall = p.fork + PitLayout::kRamp + 10;
    p.lastStall = p.firstStall + (PitLayout::kStalls - 1) * PitLayout::kStallSpacing;
    p.pitIn = p.firstStall - 5;
    p.pitOut = p.lastStall + 5;
    p.pitBad = p.pitOut + 2;
    p.merge = Half() - PitLayout::kMargin;
    p.laneOut = p.merge - p.lastStall - PitLayout::kLaneStep;
    return p;
  }
  // The stalls, the road's ramps and the lane's way back on fit the front straight.
  bool PitRoadFits() const {
    const PitLayout p = Pits();
    return p.lastStall + 12 + PitLayout::kRamp <= p.merge;
  }
  // How far the pit road and its lane are out, 0..1 (0 before the fork and after the merge).
  double PitOpen(double z) const {
    const PitLayout p = Pits();
    const double in = (z - p.fork) / PitLayout::kRamp, out = (p.merge - z) / PitLayout::kRamp;
    return std::clamp(std::min(in, out), 0.0, 1.0);
  }
  // The pit road's infield edge, metres beyond the track's inner edge.
  double PitRoadOffset(double z) const { return PitLayout::kRoadWidth * PitOpen(z); }
  // The pit lane's lateral from the centre line (negative: left, towards the infield).
  // It leaves the centre line along it and eases out on a half cosine (and back in
  // before the merge), so no lane point bends sharply: a driver reaching the fork at
  // speed can take it, and one leaving the last stall keeps to it.
  double PitLaneLateral(double z) const {
    const PitLayout p = Pits();
    const double full = -(prm.width / 2 + PitLayout::kLaneOffset);
    const double t = std::clamp(std::min((z - p.fork) / PitLayout::kLaneIn, (p.merge - z) / p.laneOut), 0.0, 1.0);
    return full * 0.5 * (1.0 - std::cos(kPi * t));
  }
  // Whether the lane runs along the lap at z and its neighbours a lane step either side.
  bool PitLaneStraight(double z) const {
    const PitLayout p = Pits();
    return z - PitLayout::kLaneStep >= p.fork + PitLayout::kLaneIn && z + PitLayout::kLaneStep <= p.merge - p.laneOut;
  }
  // Front-straight z of the pit lane's waypoints: every kLaneStep, abreast of each stall.
  std::vector<double> PitLaneZ() const {
    const PitLayout p = Pits();
    std::vector<double> z;
    const int first = static_cast<int>(std::ceil((p.fork + 3 - p.firstStall) / PitLayout::kLaneStep));
    const int last = static_cast<int>(std::floor((p.merge - 3 - p.firstStall) / PitLayout::kLaneStep));
    for (int j = first; j <= last; ++j) z.push_back(p.firstStall + j * PitLayout::kLaneStep);
    return z;
  }
  V3 Stall(int k) const {
    const double z = Pits().firstStall + k * PitLayout::kStallSpacing;
    return Point(z, PitLaneLateral(z) - PitLayout::kStallSide);
  }
  // The front-straight z of a lap distance (far away off the front straight).
  double FrontZ(double s) const {
    s = std::fmod(std::fmod(s, Lap()) + Lap(), Lap());
    if (s < Half()) return s;
    if (s >= Lap() - Half()) return s - Lap();
    return 1e9;
  }
  // Lap distance of a front-straight z.
  double LapDistance(double z) const { return z < 0 ? z + Lap() : z; }

  // Segment starts: the bends' entries, apexes and exits, as lap distances.
  std::vector<double> SegmentStarts() const {
    const double h = Half(), a = Arc(), L = prm.length;
    return {h, h + a / 2, h + a, h + a + L, h + a + L + a / 2, h + 2 * a + L};
  }
};

// Euler angles (pitch, heading, roll) of a car facing `dir` with `up`.
inline void Orientation(V3 dir, V3 up, float ori[3]) {
  const float d[3] = {float(dir.x), float(dir.y), float(dir.z)};
  const float u[3] = {float(up.x), float(up.y), float(up.z)};
  DirectionToEuler(d, u, ori);
}

inline void Put(float out[3], V3 v) {
  out[0] = static_cast<float>(v.x);
  out[1] = static_cast<float>(v.y);
  out[2] = static_cast<float>(v.z);
}

// The waypoint file of the oval: main path (branch 0, index 0 on the line),
// then the pit lane (branch 1), then one waypoint per stall (branch 50 + k).
inline AiwDescription Waypoints(const Oval& o) {
  AiwDescription d;
  d.lapLength = static_cast<float>(o.Lap());
  d.sector1Length = static_cast<float>(o.Lap() / 3);
  d.sector2Length = static_cast<float>(2 * o.Lap() / 3);
  d.trackType = 0;
  d.leftHandedPits = true;
  d.fuelUse = 1.0f;
  const double half_w = o.prm.width / 2;
  const int n = static_cast<int>(std::ceil(o.Lap() / 5.0));
  const std::vector<double> lane_z = o.PitLaneZ();
  const int lanes = static_cast<int>(lane_z.size());
  const PitLayout pits = o.Pits();
  // The fork: the last main waypoint before the lane's first; the merge: the first after its last.
  auto main_index_at = [&](double s, bool after) {
    const double f = s / o.Lap() * n;
    return (after ? static_cast<int>(std::ceil(f)) : static_cast<int>(std::floor(f))) % n;
  };
  const int fork = main_index_at(o.LapDistance(lane_z.front()) - 1e-9, false);
  const int merge = main_index_at(lane_z.back() + 1e-9, true);
  auto frame = [&](Waypoint& w, double s, double lateral) {
    V3 dir, right, up;
    o.Frame(s, dir, right, up);
    Put(w.pos, o.Centre(s) + right * lateral);
    Put(w.perp, right);
    Put(w.normal, up);
  };
  for (int i = 0; i < n; ++i) {
    const double s = o.Lap() * i / n;
    Waypoint w;
    frame(w, s, 0);
    for (int k = 0; k < 4; ++k) w.width[k] = static_cast<float>(half_w);
    w.drivableWidth[0] = w.drivableWidth[1] = static_cast<float>(half_w);
    w.score = s < d.sector1Length ? 0 : (s < d.sector2Length ? 1 : 2);
    w.lapDistance = static_cast<float>(s);
    w.branchId = 0;
    w.linkIndex[0] = (i + n - 1) % n;
    w.linkIndex[1] = (i + 1) % n;
    w.linkIndex[2] = i == fork ? n : -1;
    d.waypoints.push_back(w);
  }
  for (int j = 0; j < lanes; ++j) {
    const double z = lane_z[j];
    Waypoint w;
    const double lateral = o.PitLaneLateral(z);
    frame(w, z, lateral);
    // The cell covers the pit road out to its infield edge, and the lane's right.
    // Where the lane runs across the lap, a point's distance along it is not its lap
    // distance: there the cell ends at the racing surface's inner edge, which the
    // main path's cells cover (negative while the lane is still on the surface).
    const float wl = static_cast<float>(std::max(3.0, half_w + o.PitRoadOffset(z) + lateral + 0.5));
    w.width[0] = w.width[2] = w.drivableWidth[0] = wl;
    w.width[1] = w.width[3] = 4.5f;
    w.drivableWidth[1] = o.PitLaneStraight(z) ? 4.5f : static_cast<float>(std::min(4.5, -half_w - lateral));
    w.marks = PitLayout::kPitLaneMark;
    const double s = o.LapDistance(z);
    w.score = s < d.sector1Length ? 0 : (s < d.sector2Length ? 1 : 2);
    w.lapDistance = static_cast<float>(s);
    w.branchId = 1;
    w.zoneFlag = z >= pits.pitIn && z <= pits.pitOut ? 1 : 0;
    w.linkIndex[0] = j == 0 ? fork : n + j - 1;
    w.linkIndex[1] = j == lanes - 1 ? merge : n + j + 1;
    const double k = (z - pits.firstStall) / PitLayout::kStallSpacing;
    const int stall = static_cast<int>(std::lround(k));
    w.linkIndex[2] = std::fabs(k - stall) < 1e-6 && stall >= 0 && stall < PitLayout::kStalls ? n + lanes + stall : -1;
    d.waypoints.push_back(w);
  }
  for (int k = 0; k < PitLayout::kStalls; ++k) {
    const double z = pits.firstStall + k * PitLayout::kStallSpacing;
    Waypoint w;
    frame(w, z, o.PitLaneLateral(z) - PitLayout::kStallSide);
    w.lapDistance = static_cast<float>(o.LapDistance(z));
    w.branchId = 50 + k;
    w.pitLanePath = 1;
    d.waypoints.push_back(w);
  }

  // Spots. Grid: two abreast behind the line, even places on lane 0 (the centre
  // line here), odd on lane 1 (4.5 m right); teleport: from the end of the last
  // bend backwards; pits: on each stall, facing along the pit road.
  d.grid.resize(48);
  d.teleport.resize(48);
  d.pits.resize(PitLayout::kStalls);
  auto spot = [&](TrackSpot& t, double s, double lateral) {
    V3 dir, right, up;
    o.Frame(s, dir, right, up);
    Put(t.pos, o.Centre(s) + right * lateral);
    Orientation(dir, up, t.ori);
  };
  for (int g = 0; g < 48; ++g) spot(d.grid[g], -4.0 - 8.0 * (g / 2), g % 2 ? 4.5 : 0.0);
  for (int g = 0; g < 48; ++g) spot(d.teleport[g], -o.Half() - 8.0 * (g / 2), g % 2 ? 4.5 : 0.0);
  for (int k = 0; k < PitLayout::kStalls; ++k) {
    const double z = pits.firstStall + k * PitLayout::kStallSpacing;
    spot(d.pits[k], z, o.PitLaneLateral(z) - PitLayout::kStallSide);
  }
  return d;
}

// The track keys of the event's game-database entry.
inline std::vector<std::pair<std::string, std::string>> EventKeys(const Oval& o) {
  char b[64];
  std::vector<std::pair<std::string, std::string>> keys;
  keys.push_back({"Track Type", "Speedway"});
  std::snprintf(b, sizeof b, "%.3f miles", o.Lap() * 0.0006213712);
  keys.push_back({"Length", b});
  const char* const names[6] = {"Turn 1", "Turn 2", "Back Straight", "Turn 3", "Turn 4", "Front Straight"};
  const std::vector<double> starts = o.SegmentStarts();
  for (int i = 0; i < 6; ++i) {
    std::snprintf(b, sizeof b, "%.6f", starts[i] / o.Lap());
    keys.push_back({names[i], b});
  }
  return keys;
}

}  // namespace oval
