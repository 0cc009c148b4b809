// The mouse state: the pointer as the window messages report it (clamped to bounds,
// or held at their centre while the cameras capture it), its motion, buttons and
// wheel notches, and the cursors.
#pragma once
#include <cstdint>

#include "shell/mouse_cursors.h"

class MouseState {
 public:
  // Kinds the window procedure passes: buttons 0..2 (value 1 down, 0 up), the wheel
  // (value +1 or -1); any other kind is a move.
  static constexpr int32_t kMove = -1, kLeft = 0, kMiddle = 1, kRight = 2, kWheel = 3;

  void SetBounds(int32_t left_px, int32_t top_px, int32_t right_px, int32_t bottom_px);
  void OnWindowMessage(int32_t x_px, int32_t y_px, int32_t kind, int32_t value);
  // The notches since the last call; then none.
  int32_t TakeWheelSteps();

  int32_t top = 0, bottom = 0, left = 0, right = 0;
  int32_t x = 0, y = 0;
  int32_t motionX = 0, motionY = 0;  // since its reader last cleared it
  float xScale = 0.0f, yScale = 0.0f;
  float normalisedX = 0.0f, normalisedY = 0.0f;
  MouseCursors cursors;
  int32_t leftButton = 0, middleButton = 0, rightButton = 0;
  int32_t wheelSteps = 0;
  bool captured = false;  // the cameras' mouse look

 private:
  void Normalise();
};
