// A long generated track for the query index: a closed, wavy loop of `count`
// main waypoints about 2.5 m apart, with a pit lane beside part of it whose
// cells overlap the main cells.
#pragma once
#include <cmath>

#include "ai/aiw_writer.h"

namespace aitest {

inline AiwDescription LongTrack(int count, int lane_count) {
  AiwDescription d;
  const double kPi = 3.14159265358979323846;
  const double lap = 2.5 * count;
  const double big = lap / (2 * kPi);
  auto centre = [&](double s, double out[3]) {
    const double t = s / lap * 2 * kPi;
    const double r = big * (1 + 0.08 * std::sin(7 * t));
    out[0] = r * std::cos(t);
    out[1] = 3 * std::sin(3 * t);
    out[2] = 0.7 * r * std::sin(t);
  };
  auto fill = [&](Waypoint& w, double s, double lateral, float half_width) {
    double a[3], b[3];
    centre(s, a);
    centre(s + 0.5, b);
    double dx = b[0] - a[0], dz = b[2] - a[2];
    const double l = std::hypot(dx, dz);
    dx /= l;
    dz /= l;
    // Right of the travel direction, horizontal.
    w.perp[0] = static_cast<float>(dz);
    w.perp[2] = static_cast<float>(-dx);
    w.normal[1] = 1;
    for (int k = 0; k < 3; ++k) w.pos[k] = static_cast<float>(a[k] + lateral * w.perp[k]);
    for (float& x : w.width) x = half_width;
    w.drivableWidth[0] = w.drivableWidth[1] = half_width;
    w.lapDistance = static_cast<float>(s);
  };
  for (int i = 0; i < count; ++i) {
    Waypoint w;
    fill(w, 2.5 * i, 0, 7.0f);
    w.branchId = 0;
    w.linkIndex[0] = (i + count - 1) % count;
    w.linkIndex[1] = (i + 1) % count;
    w.linkIndex[2] = i == 10 ? count : -1;
    d.waypoints.push_back(w);
  }
  for (int j = 0; j < lane_count; ++j) {
    Waypoint w;
    fill(w, 2.5 * 11 + 2.5 * j, -4.0, 5.0f);
    w.branchId = 1;
    w.linkIndex[0] = j == 0 ? 10 : count + j - 1;
    w.linkIndex[1] = j == lane_count - 1 ? 12 + lane_count : count + j + 1;
    d.waypoints.push_back(w);
  }
  return d;
}

}  // namespace aitest
