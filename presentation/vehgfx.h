// VehicleGraphics: a car's scene instances, part of its dynamics object.
// (Stand-in until the race-presentation issue: the operations the race field calls
// and the values it reads; nothing is drawn.)
#pragma once
#include <cstdint>

class VornInstance;

class VehicleGraphics {
 public:
  void Setup(int32_t) {}
  void Reset(bool) {}
  void Release() {}
  void ReleaseDeformParts() {}
  // 0 outside view, 1 cockpit, 3 off track.
  void SetViewMode(int32_t mode, bool) { viewMode = mode; }
  void SetInstancePose() {}

  // What the snapshots give and take: the pose, steering, four wheels, 18 part
  // states, the shown flag and the brake light.
  struct Wheel {
    float height_m = 0.0f;  // suspension offset as drawn
    float spinAngle = 0.0f;
    float steerAngle = 0.0f;
    float spinModel = 0.0f;
  };
  static constexpr int32_t kParts = 18;

  void SetPose(const float p[3], const float a[3], const float m[9]) {
    for (int i = 0; i < 3; ++i) position[i] = p[i], angles[i] = a[i];
    for (int i = 0; i < 9; ++i) matrix[i] = m[i];
  }
  void SetWheelPose(int32_t i, float suspension_m, float spin_angle, float steer_angle) {
    if (i < 0 || i >= 4) return;
    wheels[i].height_m = suspension_m;
    wheels[i].spinAngle = spin_angle;
    wheels[i].steerAngle = steer_angle;
  }
  void SetWheelSpinModel(int32_t i, float rate) {
    if (i >= 0 && i < 4) wheels[i].spinModel = rate;
  }
  void SetPartState(int32_t part, bool detached) {
    if (part >= 0 && part < kParts) partDetached[part] = detached;
  }
  // Bit n: part n is off (wheels 0-3 always counted; the others only when fitted).
  uint32_t DetachedParts() const {
    uint32_t bits = 0;
    for (int32_t n = 0; n < kParts; ++n)
      if (partDetached[n] && (n < 4 || partFitted[n])) bits |= 1u << n;
    return bits;
  }
  void ReapplyViewMode() {
    ++viewModeApplies;
    SetViewMode(viewMode, false);
  }

  int32_t viewMode = 0;
  float position[3] = {};
  float angles[3] = {};
  float matrix[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  float steering = 0.0f;
  float steeringRange = 0.0f;  // road-wheel angle at full steering (rad)
  Wheel wheels[4];
  bool partDetached[kParts] = {};
  bool partFitted[kParts] = {};
  bool shown = true;
  bool brakeLight = false;
  int32_t viewModeApplies = 0;
  float bodyOffset_m = 0.0f;
  float longitudinalOffset_m = 0.0f;
  // Vehicle-graphics issue: state race control reads and sets until then.
  int32_t tireKind = 0;
  bool driverShown = true;
  float lodMultiplier = 1.0f;
  // The car's body instance in the track scene, whose probes meet the triggers (null: none).
  VornInstance* bodyInstance = nullptr;
};
