/*
 * Works out the geometry the AI drives by at each waypoint: the racing line's position and
 * direction, the room beside it, look-ahead angles and corner radii, plus temporary speed zones.
 * The steps feed one another: line positions must be blended along the whole chain before
 * UpdateGeometry takes directions from them, and ComputeTurnRadii needs those directions and
 * rooms. Missing neighbours are allowed, and the steps that need them then fall back or leave the
 * old values.
 */
#include "ai/waypoint.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "ai/ai_db.h"
#include "ai/race_clock.h"
#include "ai/track_info.h"

namespace {

constexpr float kPi = 3.14159265358979f;

float Len3(const float v[3]) { return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); }

// The radius from two points and the chord leaving each, in the ground plane:
// the perpendicular to each chord through its point, intersected; the nearer
// point's distance to that intersection. Parallel perpendiculars give `parallel`.
float RadiusFromChords(const float a[3], double ax_chord, double az_chord, const float b[3], double bx_chord,
                       double bz_chord, float parallel) {
  // Example: a chord along +x at (0, 0) and one along +z at (10, 10) have perpendiculars that meet
  // at (0, 10), so both distances and the radius are 10.
  const double pax = -az_chord, paz = ax_chord;  // perpendicular of the first chord
  const double pbx = -bz_chord, pbz = bx_chord;
  const double pbz_test = pbz == 0.0 ? 0.00001 : pbz;
  const double cross_test = pax * pbz_test - paz * pbx;
  const double cross = pax * pbz - paz * pbx;
  if (std::fabs(cross_test) <= 0.00001 || cross == 0.0) return parallel;
  const double dx = double(b[0]) - a[0], dz = double(b[2]) - a[2];
  const double t = (dx * pbz - dz * pbx) / cross;
  const double ix = a[0] + t * pax, iz = a[2] + t * paz;
  const double ra = std::hypot(ix - a[0], iz - a[2]);
  const double rb = std::hypot(ix - b[0], iz - b[2]);
  const double r = std::min(ra, rb);
  // Capped before narrowing, since a double beyond the float range has no defined conversion.
  return r > FLT_MAX ? FLT_MAX : static_cast<float>(r);
}

float RadiusThroughPoints(const float a[3], const float b[3], const float c[3], float parallel) {
  return RadiusFromChords(a, double(b[0]) - a[0], double(b[2]) - a[2], b, double(c[0]) - b[0],
                          double(c[2]) - b[2], parallel);
}

}  // namespace

bool TrackSpot::IsSet() const {
  for (int i = 0; i < 3; ++i)
    if (pos[i] != 0.0f || ori[i] != 0.0f) return true;
  return false;
}

float HeadingOf(float dx, float dz) {
  // atan(dx/dz) turned half a circle when dz > 0; along x the formula's limit, so
  // +x heads -pi/2 (the rotation maths' atan2(-dx, -dz)).
  if (dz == 0.0f) return dx > 0.0f ? -kPi / 2 : kPi / 2;
  const float h = std::atan(dx / dz);
  return dz > 0.0f ? h + kPi : h;
}

void Waypoint::ComputePathVector() {
  const float* from = pos;
  const float* to = nullptr;
  if (next) {
    to = next->pos;
  } else if (prev) {
    // The last waypoint reuses the step that led to it. The vector keeps its full length.
    to = pos;
    from = prev->pos;
  }
  if (!to) {
    pathVector[0] = 0.0f;
    pathVector[1] = 0.0f;
    pathVector[2] = -1.0f;
    return;
  }
  for (int i = 0; i < 3; ++i) pathVector[i] = to[i] - from[i];
}

void Waypoint::SetLineBlend(float t) {
  // t runs from wet (0) to dry (1): wet 2, dry -2 and t 0.25 give 1. Moving linePos also makes the
  // previous waypoint's direction stale, so UpdateGeometry must follow for both.
  lineLateral = (1.0f - t) * wetLateral + t * dryLateral;
  for (int i = 0; i < 3; ++i) linePos[i] = pos[i] + lineLateral * perp[i];
}

void Waypoint::UpdateGeometry() {
  if (next) {
    for (int i = 0; i < 3; ++i) lineDir[i] = next->linePos[i] - linePos[i];
  } else if (prev) {
    // Takes the previous direction as it stands, so that waypoint must be updated first.
    for (int i = 0; i < 3; ++i) lineDir[i] = prev->lineDir[i];
  } else {
    for (float& d : lineDir) d = 0.0f;  // nothing to point along
  }
  // lineLateral is positive to the right: widths of 6 on both sides and a line at 2 leave 6.5 on
  // the left and 2.5 on the right. Room can go negative.
  outerLeftRoom = width[2] - 1.5f + lineLateral;
  outerRightRoom = width[3] - 1.5f - lineLateral;
  leftRoom = width[0] - 1.5f + lineLateral;
  rightRoom = width[1] - 1.5f - lineLateral;
  outerExtent[0] = width[0] + drivableWidth[2];
  outerExtent[1] = width[1] + drivableWidth[3];
  segmentLength = Len3(lineDir);
  if ((lineDir[0] != 0.0f || lineDir[1] != 0.0f || lineDir[2] != 0.0f) && segmentLength > 0.0f)
    for (float& d : lineDir) d /= segmentLength;
  if (link) {
    float d[3];
    for (int i = 0; i < 3; ++i) d[i] = link->linePos[i] - linePos[i];
    linkDistance = Len3(d);
  }
  heading = HeadingOf(lineDir[0], lineDir[2]);

  if (!next || !next->next) return;
  bool floored = false;
  float floor_sum = 0.0f;
  const Waypoint* k = next;
  for (int i = 1; i <= 5; ++i) {
    // The floors grow by halves: 1, 1.5, 1.75, 1.875 and 1.9375 times kLookAheadFloor.
    floor_sum += kLookAheadFloor / static_cast<float>(1 << (i - 1));
    k = k->next;  // the (i+1)-th successor
    // A chain that ends early leaves the remaining entries at their old values.
    if (!k) break;
    const float vx = k->linePos[0] - linePos[0], vz = k->linePos[2] - linePos[2];
    const float lv = std::sqrt(vx * vx + vz * vz);
    const float ld = std::sqrt(lineDir[0] * lineDir[0] + lineDir[2] * lineDir[2]);
    float c = 1.0f;
    // The clamp keeps rounding from pushing the cosine past 1, where acos gives NaN.
    if (lv > 0.0f && ld > 0.0f) c = std::clamp((vx * lineDir[0] + vz * lineDir[2]) / (lv * ld), -1.0f, 1.0f);
    float entry = floor_sum;
    if (!floored && c < 1.0f) entry = std::acos(c);
    // Once an angle falls under the floor or the line runs straight, this entry and the later ones
    // use the floor sums, even if the road bends further on.
    if (entry < kLookAheadFloor) {
      entry = floor_sum;
      floored = true;
    }
    if (!(c < 1.0f)) floored = true;
    lookAhead[i - 1] = entry;
  }
}

float Waypoint::LaneLateral(int32_t kind) {
  switch (kind) {
    case 0:
      if (!(lockedLanes & 1)) {
        // Lane 0 lies on the line unless the right side lacks 4.5 m for lane 1: rightRoom 3 puts
        // lane 0 at -1.5 and lane 1 at 3. A set lock bit keeps the stored lateral.
        float v = rightRoom > 4.5f ? 0.0f : rightRoom - 4.5f;
        laneLateral[0] = std::max(v, -leftRoom);
      }
      return laneLateral[0];
    case 1:
      if (!(lockedLanes & 2)) laneLateral[1] = std::min(laneLateral[0] + 4.5f, rightRoom);
      return laneLateral[1];
    case 3:
      return transitionLateral[0];
    case 4:
      return transitionLateral[1];
    default:
      return 0.0f;
  }
}

void Waypoint::LanePoint(float out[3], int32_t kind) {
  const float l = LaneLateral(kind);
  for (int i = 0; i < 3; ++i) out[i] = linePos[i] + l * perp[i];
}

void Waypoint::ComputeTurnRadii() {
  if (!prev || !next || !next->next || next == this) return;
  Waypoint* n = next;
  Waypoint* nn = next->next;
  float a[3], b[3], c[3];
  LanePoint(a, 1);
  n->LanePoint(b, 1);
  nn->LanePoint(c, 1);
  lane1Radius = RadiusThroughPoints(a, b, c, FLT_MAX);
  LanePoint(a, 0);
  n->LanePoint(b, 0);
  nn->LanePoint(c, 0);
  lane0Radius = RadiusThroughPoints(a, b, c, FLT_MAX);
  // Uses the stored directions and not three points, so this waypoint and the next need
  // UpdateGeometry first.
  lineRadius = RadiusFromChords(linePos, lineDir[0], lineDir[2], n->linePos, n->lineDir[0], n->lineDir[2],
                                kStraightRadius);
  if (link && prev) {
    if (link == this) {
      linkRadius = 0.0f;
    } else {
      // From the previous waypoint's line into this one, then turning towards the link.
      linkRadius = RadiusFromChords(prev->linePos, prev->lineDir[0], prev->lineDir[2], linePos,
                                    double(link->linePos[0]) - linePos[0], double(link->linePos[2]) - linePos[2],
                                    FLT_MAX);
    }
  }
}

bool Waypoint::BlocksLane(int32_t lane) {
  const float l0 = LaneLateral(0);
  // Each lane needs 3.5 m beyond its centre: lane 0 on the line needs leftRoom 3.5, and lane 1 at
  // 4.5 needs rightRoom 8.
  if (lane == 0) return l0 - 3.5f < -leftRoom;
  return LaneLateral(1) + 3.5f > rightRoom;
}

float Waypoint::BranchDistanceTo(const Waypoint* other) const {
  return other ? other->branchDistance - branchDistance : 99999.0f;
}

// Returns the largest signed excess over the cell's sides, ends and height, so a negative result
// means inside. A point 2 m right of centre with 8 m drivable is at -6 for the sides.
float Waypoint::OutsideDistance(const float p[3]) const {
  const float d[3] = {p[0] - pos[0], p[1] - pos[1], p[2] - pos[2]};
  const float l = d[0] * perp[0] + d[1] * perp[1] + d[2] * perp[2];
  float f = l < 0.0f ? -l - drivableWidth[0] : l - drivableWidth[1];
  // Without a neighbour the cell has no end on that side: as a zero-length link.
  if (!next || !prev) return 10.0f;
  for (const Waypoint* o : {next, prev}) {
    const float u[3] = {o->pos[0] - pos[0], o->pos[1] - pos[1], o->pos[2] - pos[2]};
    const float h = Len3(u);
    if (h == 0.0f) return 10.0f;
    // Measures how far the point lies past the neighbour along the link.
    f = std::max(f, (d[0] * u[0] + d[1] * u[1] + d[2] * u[2]) / h - h);
  }
  return std::max(f, std::fabs(d[1]) - 5.0f);
}

void Waypoint::MarkSpeedZone(const float* source_mps, float duration_s, float low, float high) {
  // An expiry of FLT_MAX marks a zone that never ends and is not to be changed.
  if (branchId != 0 || zoneExpiry == FLT_MAX) return;
  zoneFlag = 1;
  const float now = RaceClock();
  if (zoneExpiry < now) {
    zoneLow = low;
    zoneHigh = high;
    // Keeps the pointer, not the speed: SpeedZoneLimit reads it later, so the value must outlive
    // the zone and may change meanwhile.
    zoneSource = source_mps;
  } else {
    const float current = zoneSource ? *zoneSource : 99999.9f;
    const float offered = source_mps ? *source_mps : 99999.9f;
    // In a live zone the slower source wins and widens the range. An offer of 40 against 30
    // changes neither and only resets the expiry.
    if (offered <= current) {
      if (zoneLow > zoneHigh) {
        zoneLow = low;
        zoneHigh = high;
      } else {
        zoneLow = std::min(zoneLow, low);
        zoneHigh = std::max(zoneHigh, high);
      }
      zoneSource = source_mps;
    }
  }
  zoneExpiry = now + duration_s;
  if (gTrackInfo.trackType == TrackInfo::kRoadCourse) {
    // An inverted range means no lateral limits, so SpeedZoneLimit applies the speed across the
    // full width.
    zoneLow = 1.0f;
    zoneHigh = -1.0f;
  }
}

float Waypoint::SpeedZoneLimit(float x, float* low, float* high) const {
  float v = zoneSource ? *zoneSource : 99999.9f;
  v = std::max(v, gAIDatabase.minZoneSpeed);
  if (low) *low = zoneLow;
  if (high) *high = zoneHigh;
  if ((zoneHigh - zoneLow) * 1.5f <= 0.0f) return v;
  // The limit relaxes away from the zone: with zoneLow 0, x = 0.5 gives v and x = -1 gives 2.5 *
  // v. zoneExpiry is not consulted here.
  if (x < zoneLow + 0.5f) return v * (zoneLow + 0.5f - x + 1.0f);
  if (x > zoneHigh - 0.5f) return v * (x - (zoneHigh - 0.5f) + 1.0f);
  return v;
}

// sector2_m is compared as a lap distance from the start, not as the length of the second sector;
// a waypoint exactly on a boundary belongs to the later section.
int32_t Waypoint::LapSection(float sector1_m, float sector2_m) const {
  if (lapDistance < sector1_m) return 0;
  return lapDistance < sector2_m ? 1 : 2;
}
