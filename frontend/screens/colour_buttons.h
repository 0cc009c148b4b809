// The paint designer's colour buttons and swatches: a button shows a layer's or
// the number's colour as a swatch and starts picking from it; the picker's two
// swatches show the picked and the starting colour; the accept button marks the
// picked colour as taken, and the button released last applies it to the car.
#pragma once
#include <cstdint>

#include "frontend/generic_button.h"
#include "presentation/util.h"

class PaintColourButton : public GenericButton {
 public:
  enum Kind : int32_t { kLayer = 0, kWord = 1, kSwatch = 2, kSwatchOriginal = 3 };

  explicit PaintColourButton(Kind k) : kind(k) {}
  ~PaintColourButton() override;

  int32_t Paint(int32_t& top_, int32_t& bottom_, int32_t& left_, int32_t& right_) override;
  // Reloads the swatch over the rectangle; applies an accepted colour; the
  // picked byte is cleared either way.
  void OnPageEnter() override;
  // Both picking colours := this button's colour, picked byte set.
  int32_t ReleaseHook() override;
  virtual int32_t GetColour();
  // False when nothing took the colour (no designer, no such layer or word).
  virtual bool SetColour(int32_t colour);

  // CAPTION1 read whole as a decimal number; false when it is not one.
  bool CaptionNumber(int32_t* value) const;
  // The layer or word the button stands for; -1 for none (and for swatches).
  int32_t Index() const;
  // With this button released last and the colour accepted: the colour set, the
  // composite rebuilt and the car displays asked to repaint; true when applied.
  bool ApplyAccepted();
  // The swatch sprite over the rectangle in screen pixels.
  void LoadSwatch();

  const Kind kind;
  NamedSprite swatch;
  uint8_t picked = 0;
};

// Binds the colour buttons, swatches and the accept button, and the paint
// designer's pickers.
void RegisterPaintDesignerTypes();
