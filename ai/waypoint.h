// Waypoint: one node of the track's driving graph (read from the waypoint file,
// everything else derived), and TrackSpot: a grid place, teleport or pit spot.
// Positions are metres in the scene's coordinates (y up); the lateral axis points
// to the right of the direction of travel, so positive laterals lie right.
#pragma once
#include <cstdint>

struct TrackSpot {
  float pos[3] = {};
  float ori[3] = {};  // pitch, heading, roll (radians)
  // A spot whose six values are all zero is unset.
  bool IsSet() const;
};

class Waypoint {
 public:
  static constexpr float kStraightRadius = 999999.0f;
  static constexpr float kLookAheadFloor = 0.02411f;
  static constexpr float kClearDistanceLimit_m = 500.0f;

  Waypoint() = default;

  // Next position minus this one; without a next, this minus the previous; else (0, 0, -1).
  void ComputePathVector();
  // Line lateral = blend of wet and dry by dryness t (1 dry); line position follows.
  void SetLineBlend(float t);
  // Direction, rooms, segment and link lengths, heading and look-ahead angles.
  void UpdateGeometry();
  void ComputeTurnRadii();
  // Whether this waypoint ends a clear-distance walk of lane 0 (3.5 m from the left
  // limit) or lane 1 (3.5 m from the right limit).
  bool BlocksLane(int32_t lane);
  // Kind 0 lane 0, 1 lane 1, 3 and 4 the transition laterals, other kinds 0.
  float LaneLateral(int32_t kind);
  void LanePoint(float out[3], int32_t kind);
  float GetClearDistance(int32_t n) const { return clearDistance[n == 1 ? 1 : 0]; }
  float GetAlpha() const { return alpha; }
  // Other's branch distance minus this one's; 99999 without other.
  float BranchDistanceTo(const Waypoint* other) const;
  // How far p lies outside this waypoint's cell; negative inside.
  float OutsideDistance(const float p[3]) const;
  // A zone slowing drivers between two laterals, for `duration_s` of race clock.
  void MarkSpeedZone(const float* source_mps, float duration_s, float low, float high);
  float SpeedZoneLimit(float x, float* low, float* high) const;
  // The third of the lap this waypoint lies in by its lap distance: 0 before the
  // first sector line (sector1_m), 1 before the second, else 2.
  int32_t LapSection(float sector1_m, float sector2_m) const;

  float pos[3] = {};
  float pathVector[3] = {};
  float dryLateral = 0.0f;
  float laneLateral[2] = {};
  int32_t lockedLanes = 0;
  float wetLateral = 0.0f;
  float perp[3] = {};
  float normal[3] = {};
  float width[4] = {};
  float zoneLow = 0.0f, zoneHigh = 0.0f;
  float zoneExpiry = -1.0f;
  int32_t pitLanePath = 1;
  float segmentLength = 0.0f;
  float linkDistance = 0.0f;
  int32_t score = 0;
  float lapDistance = 0.0f;
  float branchDistance = 0.0f;
  float leftRoom = 0.0f, rightRoom = 0.0f;
  float drivableWidth[4] = {};
  float outerExtent[2] = {};
  float outerLeftRoom = 0.0f, outerRightRoom = 0.0f;
  float lineCurvature = 0.0f;
  float verticalCurvature = 0.0f;
  float roadGravity[3] = {0.0f, -9.81f, 0.0f};
  float cornerSpeed = 0.0f;
  float profileSpeed = 0.0f;
  float lineTime = -1.0f;
  float linePos[3] = {};
  float lineLateral = 0.0f;
  float lineDir[3] = {};
  float lineRadius = 0.0f;
  float transitionLateral[2] = {};
  float lane1Curvature = 0.0f, lane0Curvature = 0.0f;
  float lane0Radius = 0.0f, lane1Radius = 0.0f, linkRadius = 0.0f;
  float heading = 0.0f;
  float lookAhead[5] = {};
  float clearDistance[2] = {};
  Waypoint* prev = nullptr;
  Waypoint* next = nullptr;
  Waypoint* link = nullptr;
  float alpha = 0.0f;
  int32_t marks = 0;
  float grooveLateral = 0.0f;
  int32_t linkIndex[3] = {-1, -1, -1};  // previous, next, branch link
  int32_t branchId = -1;
  int32_t bitFields = 0;
  float speedFactor = 0.0f;
  int32_t zoneFlag = 0;
  const float* zoneSource = nullptr;
};

// The heading of a direction about the vertical axis, as Waypoint keeps it.
float HeadingOf(float dx, float dz);
