// The paint designer's colour picker: pointing at a colour chart on the screen
// picks the screen's pixel under the pointer. The picking state is shared with
// the paint designer's colour buttons and swatches.
#pragma once
#include <cstdint>

#include "frontend/generic_picture.h"

struct ColourPicking {
  uint32_t picked = 0;    // screen colour
  uint32_t starting = 0;  // the colour button's colour as the picking began
  uint8_t accepted = 0;
  // The paint colour button released last: only its picked byte applies a colour.
  const void* lastButton = nullptr;
  void ResetForTest() { *this = ColourPicking{}; }
};
extern ColourPicking gColourPicking;

class ColourPicker : public GenericStaticPicture {
 public:
  static constexpr int32_t kPickingCursor = 4;

  void OnPageEnter() override;
  // Each frame while held: picks, with the picking cursor.
  int32_t OnHold() override;
  // Picks, with the plain cursor back.
  int32_t OnRelease() override;
  // The screen's pixel under the pointer into the picked colour while the pointer
  // lies within points 0 and 1 (edges included) and on the screen; false otherwise.
  bool Pick();
};

// Binds APP_Picture_ColorSelect.
void RegisterColourPickerTypes();
