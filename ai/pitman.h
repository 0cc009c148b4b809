// PitMan: the pit-lane table of cars heading for their boxes, the spacing of AI
// pit entries and the pit crew's phase hooks.
#pragma once
#include <cstdint>

class VehicleSlot;

class PitMan {
 public:
  static constexpr int32_t kLaneCars = 48;

  void Init();
  void Restart();
  void Update();
  void Post();
  // Stand-in until the crew presentation issue: no pit-box textures.
  void LoadPitBoxTextures(int32_t arg);
  // Enters or clears the car in the pit-lane table (slot ids 0..47 only).
  void SetPitLaneCar(const VehicleSlot* car, bool on);
  // Whether the AI car may head for the pits now: no car coming down the lane close
  // behind its box, and the session's entries spread out (18 s apart at least).
  bool MayPitNow(const VehicleSlot* car);
  // Every frame: the pit question at level 0 while the local player's prompt is open.
  void ShowPitPrompt();
  void ResetForTest();

  const VehicleSlot* laneCars[kLaneCars] = {};
  float nextPitTime = 0.0f;
};

extern PitMan gPitMan;
