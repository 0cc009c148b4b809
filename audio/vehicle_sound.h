// VehicleSoundSet: a car's sounds, part of its dynamics object.
// (Stand-in until the audio issue: the lifecycle the race field calls and the state
// it hands over each frame, stored; nothing plays.)
#pragma once
#include <cstdint>

#include "race/contact_calls.h"

class VehicleSoundSet {
 public:
  void Reset() {}
  void ReleaseSounds() {}
  void StopAll() {}
  // Per frame from Sound::Update. Stand-in until the vehicle-sound issue.
  void Update() {}
  // The car's state for this frame's sounds: position, orientation m[3*row + column],
  // velocity (world), engine speed (rad/s) and throttle.
  void SetState(const float position_m[3], const float orientation[9], const float velocity_mps[3],
                float engine_speed, float throttle_in) {
    for (int i = 0; i < 3; ++i) position[i] = position_m[i], velocity[i] = velocity_mps[i];
    for (int i = 0; i < 9; ++i) matrix[i] = orientation[i];
    engineSpeed = engine_speed;
    throttle = throttle_in;
  }

  float position[3] = {};
  float matrix[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  float velocity[3] = {};
  float engineSpeed = 0.0f;
  float throttle = 0.0f;

  // Car model set-up's values and the calls the car makes (audio issue: recorded).
  float topEngineSpeed = 0.0f, bottomEngineSpeed = 0.0f;
  float exhaustPosition[3] = {};
  int32_t rpmRangeCalls = 0, shiftUps = 0, shiftDowns = 0, triggers = 0, lastTriggered = -1;
  void SetRpmRange() { ++rpmRangeCalls; }
  void PlayShiftUp() { ++shiftUps; }
  void PlayShiftDown() { ++shiftDowns; }
  void TriggerSound(int32_t sound, int32_t, float, float) {
    ++triggers;
    lastTriggered = sound;
  }
  // Vehicle-sound issue: how loud the sound already plays this frame (nothing plays,
  // so 0), and a sound at a point in car axes, recorded.
  float SlotVolume(int32_t) const { return 0.0f; }
  void TriggerSoundAt(int32_t sound, int32_t mode, float intensity, float pitch, const float point[3]) {
    ++triggers;
    lastTriggered = sound;
    contacts::gCalls.Note("VehicleSoundSet::TriggerSoundAt", -1, sound * 16 + mode, intensity, pitch, point);
  }
};
