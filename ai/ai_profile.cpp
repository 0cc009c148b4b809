// Curvatures on the ground, the line's shaping and the speed profile.
#include <algorithm>
#include <cmath>

#include "ai/ai_db.h"
#include "common/trace.h"
#include "race/vehicle_dynamics.h"

namespace {

// Works out how fast the car can take each waypoint and how long the lap lasts, limiting speed by
// cornering, then braking, then acceleration. ComputeSpeedProfile runs it all: the line is shifted
// sideways for speed, the bends are measured anew, and the passes write cornerSpeed, profileSpeed
// and lineTime into the waypoints, each reading what the one before left. The line is put back at
// the end, while the speeds found on it stay.
constexpr float kGravity = 9.81f;

double Dot3(const double a[3], const double b[3]) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
void Cross3(const double a[3], const double b[3], double out[3]) {
  out[0] = a[1] * b[2] - a[2] * b[1];
  out[1] = a[2] * b[0] - a[0] * b[2];
  out[2] = a[0] * b[1] - a[1] * b[0];
}
float Distance(const float a[3], const float b[3]) {
  const float d[3] = {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
  return std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
}

}  // namespace

// The inverse radius of the circle through three points, from twice the cross product over the
// product of the side lengths. (1,0), (0,1), (-1,0) give a cross product of 2 and lengths of 4, so
// 2 * 2 / 4 = 1, the unit circle. Points in a row or coinciding give 0. The result has no sign;
// callers add it.
float CircleCurvature(float x1, float y1, float x2, float y2, float x3, float y3) {
  const double ax = double(x2) - x1, ay = double(y2) - y1;
  const double bx = double(x3) - x1, by = double(y3) - y1;
  const double cx = double(x3) - x2, cy = double(y3) - y2;
  const double cross = ax * by - ay * bx;
  const double lengths = std::sqrt((ax * ax + ay * ay) * (bx * bx + by * by) * (cx * cx + cy * cy));
  if (cross == 0.0 || !(lengths > 0.0)) return 0.0f;
  return static_cast<float>(2.0 * std::fabs(cross) / lengths);
}

// Kinds: 1 the line only, 3 the line and both lanes. False when a ground query
// failed (what was not yet measured keeps its reset values).
bool AIDatabase::ComputeCurvaturesOf(Waypoint& w, int32_t kinds) {
  w.lineCurvature = 0.0f;
  w.verticalCurvature = 0.0f;
  w.roadGravity[0] = 0.0f;
  w.roadGravity[1] = -kGravity;
  w.roadGravity[2] = 0.0f;
  if (!w.prev || !w.next) return true;
  AIGround& ground = Ground();
  for (int32_t kind = 0; kind < kinds; ++kind) {
    float a[3], b[3], c[3];
    if (kind == 0) {
      std::copy(w.prev->linePos, w.prev->linePos + 3, a);
      std::copy(w.linePos, w.linePos + 3, b);
      std::copy(w.next->linePos, w.next->linePos + 3, c);
    } else {
      w.prev->LanePoint(a, kind - 1);
      w.LanePoint(b, kind - 1);
      w.next->LanePoint(c, kind - 1);
    }
    float n[3];
    if (!ground.Query(a, a[1], nullptr) || !ground.Query(b, b[1], n) || !ground.Query(c, c[1], nullptr)) return false;
    const double N[3] = {n[0], n[1], n[2]};
    const double ac[3] = {double(a[0]) - c[0], double(a[1]) - c[1], double(a[2]) - c[2]};
    // With both neighbours on one spot there is no direction of travel to build a frame from. The
    // line keeps the zero set above, a lane keeps its earlier value, and the remaining kinds are
    // still measured.
    if (Dot3(ac, ac) == 0.0) continue;
    double S[3], T[3];
    Cross3(N, ac, S);
    const double ls = std::sqrt(Dot3(S, S));
    if (!(ls > 0.0)) return true;
    for (double& v : S) v /= ls;
    // S points across the road, N along its normal and T backwards along it, since ac runs from
    // the next point to the previous one. Bends are measured in this frame, so a banked or sloping
    // road is not mistaken for a curve.
    Cross3(S, N, T);
    const double ra[3] = {double(a[0]) - b[0], double(a[1]) - b[1], double(a[2]) - b[2]};
    const double rc[3] = {double(c[0]) - b[0], double(c[1]) - b[1], double(c[2]) - b[2]};
    const double as = Dot3(ra, S), an = Dot3(ra, N), at = Dot3(ra, T);
    const double cs = Dot3(rc, S), cn = Dot3(rc, N), ct = Dot3(rc, T);
    float horizontal = CircleCurvature(float(as), float(at), 0.0f, 0.0f, float(cs), float(ct));
    // The sign tells the side: negative when the neighbours lie, on balance, against S from the
    // middle point.
    if (as + cs < 0.0) horizontal = -horizontal;
    if (kind == 0) {
      // The road frame's gravity and the vertical bend are the line's.
      w.roadGravity[0] = static_cast<float>(S[1] * -kGravity);
      w.roadGravity[1] = static_cast<float>(N[1] * -kGravity);
      w.roadGravity[2] = static_cast<float>(T[1] * -kGravity);
      float vertical = CircleCurvature(float(an), float(at), 0.0f, 0.0f, float(cn), float(ct));
      // Neighbours above the middle point along the normal mean a dip, which is negative; a crest
      // is positive.
      if (an + cn > 0.0) vertical = -vertical;
      w.verticalCurvature = vertical;
      w.lineCurvature = horizontal;
    } else if (kind == 1) {
      w.lane0Curvature = horizontal;
    } else {
      w.lane1Curvature = horizontal;
    }
  }
  return true;
}

// One waypoint gets only its line measured and leaves groundMisses alone; null measures line and
// lanes of them all and counts the misses afresh.
void AIDatabase::ComputeCurvatures(Waypoint* w) {
  Ground().BeginWalk();
  if (w) {
    ComputeCurvaturesOf(*w, 1);
    return;
  }
  groundMisses = 0;
  for (Waypoint& x : waypoints)
    if (!ComputeCurvaturesOf(x, 3)) ++groundMisses;
}

float AIDatabase::CornerSpeed(VehicleDynamics& car, const Waypoint& w) {
  return car.AIMaxCornerSpeed(w.verticalCurvature, w.roadGravity, w.lineCurvature, 16);
}

// Tries ten offsets around each dry lateral, from -0.045 to +0.045 in steps of 0.01, and keeps the
// fastest. Waypoints are settled in order, so each one is judged against a previous neighbour that
// may already have moved.
void AIDatabase::OptimiseLine(VehicleDynamics& car) {
  for (Waypoint& w : waypoints) w.SetLineBlend(1.0f);
  Ground().BeginWalk();
  for (Waypoint& w : waypoints) {
    if (!w.prev || !w.next) continue;
    Waypoint* three[3] = {w.prev, &w, w.next};
    // Moving one point also changes the bend at both neighbours, so an offset is worth the slowest
    // corner speed of the three.
    auto slowest = [&] {
      float v = 0.0f;
      for (int k = 0; k < 3; ++k) {
        ComputeCurvaturesOf(*three[k], 1);
        const float c = CornerSpeed(car, *three[k]);
        v = k == 0 ? c : std::min(v, c);
      }
      return v;
    };
    float best = slowest();
    float bestLateral = w.dryLateral;
    for (int i = 0; i < 10; ++i) {
      const float m = w.dryLateral - 0.045f + 0.01f * static_cast<float>(i);
      if (!(m < w.dryLateral + 0.05f)) break;
      for (int k = 0; k < 3; ++k) w.linePos[k] = w.pos[k] + m * w.perp[k];
      const float v = slowest();
      // A tie keeps the earlier choice, so the line stays at its dry lateral unless an offset is
      // really faster.
      if (v > best) {
        best = v;
        bestLateral = m;
      }
    }
    for (int k = 0; k < 3; ++k) w.linePos[k] = w.pos[k] + bestLateral * w.perp[k];
  }
}

void AIDatabase::ComputeSpeedProfile(VehicleDynamics& car) {
  const int32_t n = Count();
  OptimiseLine(car);
  // The trials above leave the curvatures of the last offset tried, not of the one kept, so they
  // must be measured again before any corner speed is read.
  ComputeCurvatures(nullptr);
  for (Waypoint& w : waypoints) w.cornerSpeed = CornerSpeed(car, w);

  // Braking: back from every waypoint while the car must slow to make it. A step
  // that lowers nothing ends the walk: from there on it is that waypoint's own
  // walk, done before or still to come (on coincident waypoints every walk would
  // otherwise run the whole run). The distance bound ends a walk on a model
  // without braking grip.
  for (Waypoint& s : waypoints) {
    Waypoint* cur = &s;
    for (float walked = 0.0f; walked < kBrakingWalk_m;) {
      Waypoint* r = cur->prev;
      // Where the two links do not point at each other, chains join or part, and the walk must not
      // carry its limit across.
      if (!r || r->next != cur) break;
      const float v = cur->cornerSpeed;
      if (!(v > 0.0f)) break;
      const float d = Distance(cur->linePos, r->linePos);
      const float a = car.AIGripAlongPath(v, r->verticalCurvature, r->roadGravity, r->lineCurvature);
      // Midpoint step: the grip at v gives the speed halfway through, and the grip at that speed
      // gives the whole change. With v 20, d 10 and a steady grip of 8, mid is 22 and vr is 10 /
      // 22 * 8 + 20, about 23.6; a waypoint at 30 is lowered to that, one at 22 ends the walk.
      const float mid = a * (d / v) * 0.5f + v;
      if (!(mid > 0.0f)) break;
      const float vr = d / mid * car.AIGripAlongPath(mid, r->verticalCurvature, r->roadGravity, r->lineCurvature) + v;
      if (!(vr < r->cornerSpeed)) break;
      r->cornerSpeed = std::max(vr, 0.0f);
      cur = r;
      walked += std::max(d, kWalkStepFloor_m);
    }
  }
  // Acceleration: forward from every waypoint while the car cannot reach the next's speed.
  for (Waypoint& w : waypoints) w.profileSpeed = w.cornerSpeed;
  // profileSpeed starts from the braking-limited speeds and is only ever lowered, so this pass
  // must follow the braking one. The grip is taken at the waypoint being left, and n steps bound
  // the walk to one round.
  for (Waypoint& s : waypoints) {
    Waypoint* cur = &s;
    for (int32_t step = 0; step < n; ++step) {
      Waypoint* r = cur->next;
      if (!r || r->prev != cur) break;
      const float v = cur->profileSpeed;
      if (!(v > 0.0f)) break;
      const float d = Distance(cur->linePos, r->linePos);
      const float a =
          car.AIGripAlongPathForWaypoints(v, cur->verticalCurvature, cur->roadGravity, cur->lineCurvature);
      const float mid = a * (d / v) * 0.5f + v;
      if (!(mid > 0.0f)) break;
      const float vr =
          d / mid *
              car.AIGripAlongPathForWaypoints(mid, cur->verticalCurvature, cur->roadGravity, cur->lineCurvature) +
          v;
      if (!(vr < r->profileSpeed)) break;
      r->profileSpeed = std::max(vr, 0.0f);
      cur = r;
    }
  }
  // Line times: from the first waypoint after the start/finish line onwards.
  for (Waypoint& w : waypoints) w.lineTime = -1.0f;
  idealLapTime = 0.0f;
  for (Waypoint& start : waypoints) {
    Waypoint* r = &start;
    for (int32_t step = 0; step < n && r; ++step, r = r->next) {
      Waypoint* s = r->prev;
      if (!s || r->lineTime != -1.0f) break;
      const float average = (s->profileSpeed + r->profileSpeed) * 0.5f;
      // A lap distance that drops means the line was crossed, so timing starts from the line
      // itself: 5 m past it at an average of 50 m/s is 0.1 s. Other waypoints need a timed
      // predecessor; -1 marks those not yet reached.
      if (r->lapDistance < s->lapDistance) {
        r->lineTime = average > 0.0f ? r->lapDistance / average : 0.0f;
      } else if (s->lineTime != -1.0f) {
        r->lineTime = average > 0.0f ? s->lineTime + Distance(s->linePos, r->linePos) / average : s->lineTime;
        // Only branch 0 counts towards the ideal lap, so a slower side branch cannot lengthen it.
        if (r->branchId == 0 && r->lineTime > idealLapTime) idealLapTime = r->lineTime;
      } else {
        break;
      }
    }
  }
  // The shaped line only set the speeds: back to the weather's line.
  const float dryness = CurrentDryness();
  for (Waypoint& w : waypoints) {
    w.SetLineBlend(dryness);
    if (w.branchId < firstGridPath) w.UpdateGeometry();
  }
  LinesMoved();
  SW_TRACE(1, "Speed profile: ideal lap %.3f s; ground not found under %d of %d waypoints", idealLapTime, groundMisses,
           n);
}
