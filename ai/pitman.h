// PitMan: the pit-lane table of cars heading for their boxes, the spacing of AI
// pit entries and the pit crew's phase hooks.
#pragma once
#include <cstddef>
#include <cstdint>

class VehicleSlot;

class PitMan {
 public:
  static constexpr int32_t kLaneCars = 48;

  void Init();
  void Restart();
  void Update();
  void Post();
  // Builds the local player's pit crew from the track's PITS folder (ai/pit_crew_scene.cpp);
  // with no local player, or in the driving school, it only clears it.
  void LoadCrew();
  // The signs and lollipops of the 43 pit boxes (ai/pit_box_signs.cpp): box i wears
  // the art of the car in running position i, and is hidden without one (or with
  // `clear`). Nothing during replay playback.
  static constexpr int32_t kPitBoxes = 43;
  static constexpr size_t kPathChars = 259;
  void LoadPitBoxTextures(int32_t clear);
  void LoadPitBoxTexture(int32_t box, const VehicleSlot* car);
  // The box and lollipop pictures made from a file's stem; false (nothing written)
  // without a file or when a name would not fit kPathChars.
  static bool PitBoxTextureNames(const char* file, char* box_name, char* lollipop_name);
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
  bool crewLoaded = false;
};

extern PitMan gPitMan;
