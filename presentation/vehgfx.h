// VehicleGraphics: a car's scene instances, part of its dynamics object.
// (Stand-in until the race-presentation issue: the operations the race field calls
// and the values it reads; nothing is drawn.)
#pragma once
#include <cstdint>
#include <vector>

#include "presentation/vehgfx_effects.h"

class VornInstance;
class VornMaterial;
class VornMesh;

class VehicleGraphics {
 public:
  // Builds the car of vehicle-list entry `vehicle_index` for slot `slot_id` into the
  // track scene from its graphics template; `full` also prepares it for the hit
  // tests. A vehicle naming no template gets no car. Set up again with the same
  // vehicle, the car stays.
  void Setup(int32_t full, int32_t slot_id, int32_t vehicle_index, int32_t control_mode);
  // Of a new start only the packed visual state and the LOD multiplier are reset so
  // far (the rest comes with the vehicle-graphics issue).
  void Reset(bool) {
    ClearVisualState();
    SetLodMultiplier(1.0f);
  }
  // Frees the car Setup built (a body a test bench gave stays).
  void Release();
  void ReleaseDeformParts() {}
  // 0 outside view, 1 cockpit, 3 off track.
  void SetViewMode(int32_t mode, bool) { viewMode = mode; }
  // The body instance (when there is one) at the pose: its origin at position +
  // orientation x body offset, where the probes and the car box also put it.
  void SetInstancePose();

  // What the snapshots give and take: the pose, steering, four wheels, 18 part
  // states, the shown flag and the brake light.
  struct Wheel {
    float height_m = 0.0f;  // suspension offset as drawn
    float spinAngle = 0.0f;
    float steerAngle = 0.0f;
    // 0 still or slow, 1 from 16 rad/s, 2 from 64 rad/s; -1 refreshes at the next call.
    int32_t spinModel = 0;
    WheelEffectState effects;
  };
  static constexpr int32_t kParts = 18;
  // Part numbers: the four wheels, the two wings, then the body parts.
  static constexpr int32_t kWheelParts = 4, kFrontWingPart = 4, kRearWingPart = 5, kFirstBodyPart = 6;
  static constexpr int32_t kBodyParts = kParts - kFirstBodyPart;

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
  // The tyre's spin model for a spin rate (rad/s); a change shows the model's frame on
  // the tyre's animated materials and the tyre kind's on its TREAD material.
  void SetWheelSpinModel(int32_t i, float rate);
  void SetPartState(int32_t part, bool detached) {
    if (part >= 0 && part < kParts) partDetached[part] = detached;
  }
  // Vehicle-graphics issue: a lost wheel (0-3) and a lost body part (0-11) only change
  // the part states; the radiator cover is the part number a test names (-1: none).
  void DetachWheel(int32_t wheel) {
    if (wheel >= 0 && wheel < kWheelParts) SetPartState(wheel, true);
  }
  void DetachPart(int32_t body_part) {
    if (body_part >= 0 && body_part < kBodyParts) SetPartState(kFirstBodyPart + body_part, true);
  }
  int32_t radiatorCoverPart = -1;
  int32_t RadiatorCoverInstance() const { return radiatorCoverPart; }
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
  // The 18 detachable parts' scene instances (wheels 0-3, wings 4-5, parts 6-17).
  // None until the vehicle-graphics issue; a part is attached to the car's graphics
  // while its part state is not detached.
  VornInstance* partInstances[kParts] = {};
  VornInstance* PartInstance(int32_t part) const { return part >= 0 && part < kParts ? partInstances[part] : nullptr; }
  bool PartAttached(int32_t part) const { return part >= 0 && part < kParts && !partDetached[part]; }
  // A part that came off goes back on the car, and its loose body leaves the collision world.
  void RestorePart(int32_t part);
  bool shown = true;
  bool brakeLight = false;
  // Rain lights light only on a road course (set at set-up).
  bool rainLightEnabled = false;
  int32_t viewModeApplies = 0;
  float bodyOffset_m = 0.0f;
  float longitudinalOffset_m = 0.0f;
  int32_t tireKind = 0;
  // Stores the kind (the compound number) and refreshes the four wheels' frames at
  // their next spin model.
  void SetTireKind(int32_t kind);
  VornMaterial* treadMaterial = nullptr;
  // Flap level 0..0.9: a trigger value above 25 raises it by 0.3, any other lowers it.
  float flapLevel = 0.0f;
  void UpdateFlaps(float trigger);
  // A changed level reapplies the view mode.
  void SetFlapLevel(float level);
  // Brake disc glow per wheel, 0..1.
  float discGlow[4] = {};
  bool driverShown = true;
  float lodMultiplier = 1.0f;
  // Every LOD distance of the car's body, its children and their siblings becomes its
  // set-up distance x the multiplier (never scaled by new / old, which 0 would break).
  void SetLodMultiplier(float multiplier);
  struct LodBase {
    VornMesh* mesh = nullptr;
    float nearDistance = 0.0f, farDistance = 0.0f;
  };
  std::vector<LodBase> lodBases;
  // Notes the LOD distances of the car Setup built as they are now.
  void CaptureLodBases();
  // The car's body instance in the track scene, whose probes meet the triggers and
  // which the shadow rule skips (null: none).
  VornInstance* bodyInstance = nullptr;
  // Setup's car: its body (bodyInstance) and the slot and vehicle it was built for.
  bool ownsBody = false;
  int32_t setupSlot = -1, setupVehicle = -1;
  float bodyBoundsMin[3] = {}, bodyBoundsMax[3] = {};
  VornInstance* spindleInstances[kWheelParts] = {};
  bool paintApplied = false;

  // Car model set-up's values (vehicle-graphics issue: zero until then unless a test
  // sets them). Car axes, metres.
  struct Instance {
    bool present = false;
    float offset[3] = {};
    // Vertices in the instance's frame; the support point is the farthest along a direction.
    const float (*vertices)[3] = nullptr;
    int32_t vertexCount = 0;
  };
  enum InstanceKind : int32_t { kBody = 0, kWheelFL, kWheelFR, kWheelRL, kWheelRR, kFrontWing, kRearWing, kInstances };
  float wheelRest[4][3] = {};
  float bodyMin[3] = {}, bodyMax[3] = {};
  float bodyBaseHeight = 0.0f;
  // The height the high-detail car's wheel centres are measured from (car axes, m).
  float referenceHeight = 0.0f;
  // The high-detail chassis' origin offset; nothing is placed by it.
  float originOffset[3] = {};
  // Where the body instance's origin sits in the car's frame (placement, probes, car box).
  float bodyOffset[3] = {};
  Instance instances[kInstances];
  float partPositions[12][3] = {};
  float scrapePoints[13][3] = {};
  float undertrayPoints[4][3] = {};
  struct WheelTransform {
    float position[3] = {};
    float spin = 0.0f, toe = 0.0f, camber = 0.0f;
  };
  WheelTransform wheelTransforms[4];
  void InitWheelTransform(int32_t wheel, const float p[3], float spin, float toe, float camber) {
    if (wheel < 0 || wheel >= 4) return;
    WheelTransform& w = wheelTransforms[wheel];
    for (int i = 0; i < 3; ++i) w.position[i] = p[i];
    w.spin = spin, w.toe = toe, w.camber = camber;
  }
  // The support point of instance k along d (instance frame plus its offset); false
  // without the instance or its vertices.
  bool GetInstanceSupportPoint(int32_t k, const float d[3], float out[3]) const {
    if (k < 0 || k >= kInstances) return false;
    const Instance& in = instances[k];
    if (!in.present || !in.vertices || in.vertexCount <= 0) return false;
    int32_t best = 0;
    float best_dot = 0.0f;
    for (int32_t i = 0; i < in.vertexCount; ++i) {
      const float* v = in.vertices[i];
      const float dot = v[0] * d[0] + v[1] * d[1] + v[2] * d[2];
      if (i == 0 || dot > best_dot) best = i, best_dot = dot;
    }
    for (int i = 0; i < 3; ++i) out[i] = in.vertices[best][i];
    return true;
  }
  bool HasBodyInstance() const { return instances[kBody].present; }

  // Particle emitters the car contacts fill (vehicle-graphics issue: kept, nothing
  // is drawn). Records 0..12 follow the probes, 13..16 the wheels.
  struct Emitter {
    uint8_t particles = 0;
    uint8_t intensity = 0;
    float point[3] = {};
    float velocity[3] = {};
  };
  static constexpr int32_t kEmitters = 17;
  Emitter emitters[kEmitters];
  bool emitterFlag = false;

  EngineEffectState engineEffects;
  // The packed visual state the dynamics post and replays keep (vehgfx_state.cpp).
  static constexpr int32_t kVisualStateBytes = 18;
  uint8_t visualState[kVisualStateBytes] = {};
  // Bytes 0-6 from the wheels' and engine's levels now; bytes 7-17 only while an
  // emitter is active, so they keep the last active emitter's until the next reset.
  void PackVisualState();
  void ClearVisualState();
};
