// AIDriver: the computer driver part of a vehicle slot, with the track-order ring,
// the AI path cache and the player's auto-drive.
// (Stand-in until the AI-driver issue: the operations the race field calls per
// tick and per phase; no car is driven.)
#pragma once
#include <cstdint>

class AIDriver {
 public:
  void Init(bool) {}
  void Reset() {}
  void UpdateTraffic() {}
  void Update() {}
  void ForgetVehicle(int32_t) {}
  // Looks up the car's stall waypoint again after the waypoints were read (stand-in).
  void FindStallWaypoint() {}
  // The driving mode and the control hold, stored until the AI-driver issue acts on them.
  void SetMode(int32_t m) { mode = m; }
  void ClearControlHold() { controlHold = false; }
  // AI-driver issue: an event for the driver (17: a tyre failed, the wheel as argument).
  void SetState(int32_t, int32_t = 0) {}

  int32_t slotId = -1;
  int32_t mode = 0;
  bool controlHold = false;
  // Nonzero while the driver holds a special state (reported as status 7).
  int32_t stateWord = 0;
};

class TrackOrderRing {
 public:
  void Update() {}
  void Reset() {}
};

class AIPathCache {
 public:
  static constexpr int kEntries = 48;
  void Invalidate(int32_t) {}
};

class AutoDrive {
 public:
  void Release(bool) {}
};

inline TrackOrderRing gTrackOrderRing;
inline AIPathCache gAIPathCache;
inline AutoDrive gAutoDrive;
