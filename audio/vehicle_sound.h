// VehicleSoundSet: a car's sounds, part of its dynamics object.
// (Stand-in until the audio issue: the lifecycle the race field calls; nothing plays.)
#pragma once

class VehicleSoundSet {
 public:
  void Reset() {}
  void ReleaseSounds() {}
  void StopAll() {}
  // Per frame from Sound::Update. Stand-in until the vehicle-sound issue.
  void Update() {}
};
