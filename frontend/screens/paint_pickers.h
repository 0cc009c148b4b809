// The paint designer's pickers: the car's make, style, number, decal and number
// font, each stepped through the designer's catalogue. Number, decal and font
// change the skin at once; make and style wait. Either way the composite is
// rebuilt one second after the last step, so a burst of steps costs one rebuild.
#pragma once
#include <cstdint>

#include "frontend/app_spin_box.h"

class PaintPicker;

// What one picker steps over and how a choice takes effect.
struct PaintPickerRow {
  int32_t (*count)() = nullptr;
  const char* (*item)(int32_t n) = nullptr;
  // The skin's own value (its model, style, number, decal or font); null without one.
  const char* (*current)() = nullptr;
  // Sets the item at the step. Null: the picker keeps its own position and
  // `apply` sets the item when the delay runs out.
  bool (*set)(const char* item) = nullptr;
  bool (*apply)(const char* item) = nullptr;
  // What a change asks of the car display: 1 repaint, 2 reload its scene.
  int32_t changeKind = 1;
  // A new make reloads the car: the gizmos' device resources go first.
  bool releasesResources = false;
};

class PaintPicker : public AppSpinBox {
 public:
  static constexpr int64_t kDelay_us = 1'000'000;

  explicit PaintPicker(const PaintPickerRow& r) : row(r) {}

  void OnPageEnter() override;
  int32_t Update() override;
  void Step(int32_t direction) override;
  // The picker's value shown; disabled while it has none.
  void RefreshText() override;

  // The shown item: the picker's own position, or the skin's value.
  const char* Shown();
  // The position of the skin's value in the catalogue (any case), 0 when absent.
  int32_t SkinPosition();
  // The step's change kind (0: nothing changed).
  int32_t StepChoice(int32_t direction);
  // The apply step, the composite's rebuild and the display's request.
  void Apply();

  const PaintPickerRow& row;
  int32_t index = 0;           // own position (make, style)
  int64_t delay_us = -1;       // -1 idle
  int32_t pendingKind = 0;
  bool steppedThisFrame = false;
};

// Binds APP_SpinBox_CreateACar_*.
void RegisterPaintPickerTypes();
