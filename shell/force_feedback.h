// ForceFeedback: the effects a force-feedback wheel, stick or rumble pad plays, made
// at each session start from the profile's FFB settings and updated once per frame
// from the car being viewed.
#pragma once
#include <cstdint>
#include <memory>

#include "platform/input/input_layer.h"

class HWInput;

// What the per-frame update reads of the car being viewed; the race field fills it.
struct ForceFeedbackReadings {
  float wheelSpin[4] = {};  // rad/s: front left, front right, rear left, rear right
  int32_t surface[4] = {};  // 6 dry, 7 wet, 8 grass, 9 dirt, 10 gravel, 11 rumble strip; 0 none
  bool frontPresent[2] = {};
  float engineSpeed = 0.0f;  // rad/s
  float brake = 0.0f;        // 0..1
  float steering = 0.0f;     // as applied to the car, -1..1
  bool assisted = true;      // not driven by the local player
  float steeringLoad = 0.0f;
  float frontGrip[2] = {};
  bool hasMatrix = false;
  double matrix[9] = {};  // the body's orientation, rows of three
};

class ForceFeedback {
 public:
  static constexpr int32_t kSlots = 10;
  static constexpr int32_t kSteering = 0, kFriction = 1, kDamper = 2, kSpring1 = 3, kSpring2 = 4, kEngine = 5,
                           kBrake = 6, kJolt = 7, kRumble = 8;
  // Roles: steering, one nothing fills, throttle, brake.
  static constexpr int32_t kRoleSteering = 0, kRoleThrottle = 2, kRoleBrake = 3, kRoles = 4;
  static constexpr int32_t kMaxActuators = plat::input::kEffectAxes;

  struct Slot {
    bool created = false;
    plat::input::EffectParams effect;
    std::unique_ptr<plat::input::Effect> handle;
    int32_t controller = -1;  // HWInput's controller slot; -1 none
  };

  void Create(HWInput& input);
  void Release();
  // Any effect made, downloaded or not: each must go before its device.
  bool HoldsEffects() const;
  void AddForce(const double force[3]);
  void Update(const ForceFeedbackReadings& readings, HWInput& input, bool game_paused);

  Slot slots[kSlots];
  int32_t effectsCreated = 0;
  bool paused = false;
  plat::input::PeriodicParams steeringParams, engineParams, brakeParams, rumbleParams;
  plat::input::ConditionParams frictionParams, damperParams;
  plat::input::ConstantParams joltParams;
  float periodNumerator[4] = {};  // steering, throttle, brake, rumble strip
  int32_t rumbleNow = 0, rumbleBefore = 0, roughNow = 0, roughBefore = 0;
  int32_t surfaceSumNow = 0, surfaceSumBefore = 0;
  int32_t roleController[kRoles] = {-1, -1, -1, -1};
  int32_t roleDirection[kRoles] = {};
  int32_t roleAxis[kRoles] = {};  // data offset
  int32_t actuatorCount[2] = {};
  int32_t actuators[2][kMaxActuators] = {};
  double contactForce[3] = {};

 private:
  void FindRoles(HWInput& input);
  bool BuildSlot(int32_t k);
  void MakeSlot(int32_t k, HWInput& input, bool prepared[2]);
  void SetParams(int32_t k, uint32_t what);
  void UpdateSteering(const ForceFeedbackReadings& r, const HWInput& input, float S, float W);
  void UpdateEngine(const ForceFeedbackReadings& r, float R);
  void UpdateBrake(const ForceFeedbackReadings& r, float R);
  void UpdateJolt(const ForceFeedbackReadings& r, float S);
  void UpdateRumble(const ForceFeedbackReadings& r, float S, float P);
};

// Collects the object type of each actuator axis into a ForceFeedback::ActuatorList;
// continues while fewer than 8 are collected.
struct ActuatorList {
  int32_t count = 0;
  int32_t types[ForceFeedback::kMaxActuators] = {};
};
bool EnumForceActuatorsCallback(const plat::input::ObjectInfo& object, void* reference);

// The steering force's smoothed value: kept for the whole process, never reset (a
// new session starts from the last value of the previous one).
extern float gSmoothedSteeringForce;
