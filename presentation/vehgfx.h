// VehicleGraphics: a car's scene instances, part of its dynamics object.
// (Stand-in until the race-presentation issue: the operations the race field calls
// and the values it reads; nothing is drawn.)
#pragma once
#include <cstdint>

class VehicleGraphics {
 public:
  void Setup(int32_t) {}
  void Reset(bool) {}
  void Release() {}
  void ReleaseDeformParts() {}
  // 0 outside view, 1 cockpit, 3 off track.
  void SetViewMode(int32_t mode, bool) { viewMode = mode; }
  void SetInstancePose() {}

  int32_t viewMode = 0;
  // Vehicle-graphics issue: state race control reads and sets until then.
  int32_t tireKind = 0;
  bool driverShown = true;
  float lodMultiplier = 1.0f;
  int32_t detachedParts = 0;
};
