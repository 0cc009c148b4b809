// The driver's controls and driving aids of the high-detail car: the aid bytes taken
// from the profile at build, the inputs before and after the aids, and the state the
// controls pass keeps from tick to tick.
#pragma once
#include <cstdint>

#include "vehicle/pmodel_maths.h"

class Waypoint;

struct HDControls {
  // The aid bytes in the profile's order.
  enum Aid : int32_t {
    kTractionControl = 0,
    kAntiLock,
    kStabilityControl,
    kShiftMode,
    kAutoClutch,
    kInvulnerability,
    kOppositeLock,
    kSteeringHelp,
    kBrakeHelp,
    kSpinRecovery,
    kAutopit,
    kAutoPaceLap,
    kAidCount
  };
  uint8_t aid[kAidCount] = {};
  int32_t shiftAids = 0;  // bit 0 auto lift, bit 1 auto blip
  double speedSensitive = 0;

  double steer = 0, clutch = 0, handbrake = 0;
  double rawSteer = 0, rawThrottle = 0, rawBrake = 0, rawClutch = 0;
  int32_t lastShiftRequest = 0;
  bool lastNeutral = false;
  int32_t lastDirectGear = -2;
  double lockFraction = 0;
  double helpSteer = 0;
  // Nearest waypoints of the helps and of spin recovery, and where each was asked.
  Waypoint* helpWaypoint = nullptr;
  float helpQuery[3] = {};
  Waypoint* spinWaypoint = nullptr;
  float spinQuery[3] = {};
  int32_t launchState = 0;  // 0 off, 1 armed, 2 launching
  double launchEfficiency = 0, launchLow = 0, launchHigh = 0;
  double reverseTimer = 0;
  // The four brakes as the last pass left them (0..1 of each corner's capacity).
  double brakes[4] = {};

  // The waypoints are the track's; a new track or pose forgets them.
  void ForgetWaypoints() { helpWaypoint = spinWaypoint = nullptr; }
};

// The helps' view of the waypoint W nearest to P: e = W's direction . (W - P), half
// the car's lateral offset and the target speed, both interpolated towards the
// neighbour on the car's side of W.
struct HelpSpot {
  double e = 0;
  Vec3 offset;
  double speed = 0;
};
HelpSpot HelpSpotAt(const Waypoint& w, const float p[3]);
// The steering help's target point: from the car's projection e ahead of W along the
// waypoint chain to the look-ahead distance l (W's position when e >= l, or when W has
// no usable segment); the walk is bounded by `limit` links.
Vec3 SteeringHelpPoint(const Waypoint& w, double e, double l, int32_t limit);
// A waypoint's unit direction and its forward segment's length (0 when none).
Vec3 WaypointDirection(const Waypoint& w);
double WaypointSegment(const Waypoint& w);
