// VehicleDynamics: a car's dynamics inside its slot, with the control mode that
// says who moves it (-1 none, 0 local player, 1 computer driver, 2 remote, 3 replay),
// its sound set, graphics and pit state.
// (Thin until the vehicle-dynamics issue of the race field: the control mode, the
// state the field and the dispatcher read and write, and named per-tick operations
// that do not yet move the car.)
#pragma once
#include <cstdint>

#include "ai/ai_car_model.h"
#include "ai/pit_state.h"
#include "audio/vehicle_sound.h"
#include "presentation/vehgfx.h"

class Waypoint;

class VehicleDynamics {
 public:
  static constexpr int kVisualStateBytes = 18;

  void SetSlotId(int32_t id);
  void SetControlMode(int32_t mode, bool hand_over);

  // One physics step ending at time t (race seconds).
  void Step(float t);
  // Velocities and wheel spins to zero.
  void Stop();
  void Reset();
  void SetPose(const float position_m[3], const float angles_rad[3]);
  void StartEngine(bool);
  void FreeModelData();
  void PrepareAIPath();
  // The AI model's corner and grip answers (m/s, m/s^2) for the speed profile.
  float AIMaxCornerSpeed(float vertical_curvature, const float road_gravity[3], float curvature, int32_t steps);
  float AIGripAlongPath(float speed, float vertical_curvature, const float road_gravity[3], float curvature);
  float AIGripAlongPathForWaypoints(float speed, float vertical_curvature, const float road_gravity[3],
                                    float curvature);
  void ResolveVehicleContacts();
  void UpdateWheelEffects();
  void RollMechanicalFailures(float dt);
  void RecoverFlippedOrStuck(float dt);
  void UpdateAIBrakeTemperatures(float dt);
  // Reasons why the local player's car is driven by the computer; a bit set.
  void SetAutoDriveReason(bool set, int32_t reason);
  // The body origin's offset from the car's reference point (m); zero until the car model.
  void GetBodyOffset(float out[3]) const { for (int i = 0; i < 3; ++i) out[i] = bodyOffset_m[i]; }

  // The smoothed height above the ground, from a remote car's received positions.
  void SmoothGroundClearance(const float point[3]);

  int32_t slotId = -1;
  VehicleSoundSet soundSet;
  VehicleGraphics graphics;
  int32_t controlMode = -1;
  PitState pitState;
  uint32_t autoDriveReasons = 1;
  float lastStepTime = 0.0f;
  float position[3] = {};
  float angles[3] = {};
  float velocity[3] = {};
  float localVelocity[3] = {};
  float angularVelocity[3] = {};
  float engineSpeed = 0.0f;  // rad/s
  // Throttle drag factor 0..1 from race control (one byte per active car).
  float throttleDrag = 0.0f;
  // The 18-byte visual part state last received for a remote or replayed car.
  uint8_t receivedVisualState[kVisualStateBytes] = {};
  float bodyOffset_m[3] = {};
  float groundClearance_m = 0.0f;
  // The cached AI waypoint nearest to the car; null: none yet.
  Waypoint* nearestWaypoint = nullptr;
  // The AI model answering the corner and grip asks; null: the stock constant-grip model.
  AICarModel* aiModel = nullptr;
};
