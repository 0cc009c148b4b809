// Plain transcriptions of the nearest-waypoint queries: every waypoint, in index
// order. The indexed queries must answer exactly as these do.
#pragma once
#include <cfloat>

#include "ai/ai_db.h"

namespace aitest {

// Answers nearest-waypoint queries by brute force. The first query follows the hint's links, then
// scans the branches ScanPath admits: 0 and 1, plus 2 with at least two pit lanes. The second
// scans a single branch.
inline bool ScanPath(const AIDatabase& db, int32_t b) { return b == 0 || b == 1 || (b == 2 && db.pitLanes >= 2); }

inline Waypoint* ReferenceNearestWaypoint(AIDatabase& db, const float p[3], Waypoint* hint) {
  auto hsq = [&](const Waypoint* q) {
    const float dx = p[0] - q->pos[0], dz = p[2] - q->pos[2];
    return dx * dx + dz * dz;
  };
  // One metre of height weighs as much as four sideways, adding 16 to the squared distance.
  auto wsq = [&](const Waypoint* q) {
    const float dx = p[0] - q->pos[0], dy = 4.0f * (p[1] - q->pos[1]), dz = p[2] - q->pos[2];
    return dx * dx + dz * dz + dy * dy;
  };
  Waypoint* r = nullptr;
  Waypoint* cell = nullptr;
  float a = 1e9f, b = FLT_MAX, c = FLT_MAX;
  if (hint) {
    r = hint;
    float best = hsq(hint);
    for (Waypoint* q = hint->next; q && hsq(q) < best; q = q->next) {
      best = hsq(q);
      r = q;
    }
    for (Waypoint* q = hint->prev; q && hsq(q) < best; q = q->prev) {
      best = hsq(q);
      r = q;
    }
    const float o = r->OutsideDistance(p);
    if (o < 0.0f) return r;
    a = o;
    // With o = 5 the bound is 35 squared, 1225; waypoints at or beyond it skip the outside test.
    c = (a + 30.0f) * (a + 30.0f);
    b = wsq(r);
    cell = r;
  }
  for (Waypoint& q : db.waypoints) {
    if (!ScanPath(db, q.branchId)) continue;
    const float e = wsq(&q);
    if (e < b) {
      r = &q;
      b = e;
    }
    if (a > 0.0f && e < c) {
      const float o = q.OutsideDistance(p);
      if (o < a) {
        cell = &q;
        a = o;
        c = (o + 30.0f) * (o + 30.0f);
      }
    }
  }
  // The nearest centre wins only when p is inside it; otherwise the smallest outside distance
  // decides.
  if (r && r->OutsideDistance(p) < 0.0f) return r;
  return cell;
}

inline Waypoint* ReferenceNearestWaypointOnPath(AIDatabase& db, const float p[3], int32_t path) {
  Waypoint* best = nullptr;
  float bound = 1e37f;
  for (Waypoint& q : db.waypoints) {
    if (q.branchId != path) continue;
    const float dx = p[0] - q.linePos[0], dy = p[1] - q.linePos[1], dz = p[2] - q.linePos[2];
    const float d = dx * dx + dy * dy + dz * dz;
    if (d < bound) {
      bound = d;
      best = &q;
    }
  }
  // Negative means p has passed best along its direction: a line point at 10 and p at 12 give -2.
  // The next link can be null.
  if (best && (best->linePos[0] - p[0]) * best->lineDir[0] + (best->linePos[2] - p[2]) * best->lineDir[2] < 0.0f)
    return best->next;
  return best;
}

}  // namespace aitest
