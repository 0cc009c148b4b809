/*
 * Formats slider values as caption text and keeps the garage sliders in step with gVehicleSetup.
 * The percentage sliders leave captions[1] empty when nothing is bound. A garage slider loads its
 * value from the setup while idle and writes it back on press, on release and on keys that move
 * it; the pressed flag decides which side leads in between.
 */
#include "frontend/app_slider.h"

#include <cstdio>

#include "frontend/options_app.h"
#include "race/vehicle_setup.h"

namespace {

void SetPercent(OwnedString& caption, int32_t percent) {
  char text[16];
  std::snprintf(text, sizeof text, "%d%%", percent);
  caption.Assign(text);
}

bool ValidSlider(int32_t i) { return i >= 0 && i < 4; }

}  // namespace

int32_t AppSlider::FormatValue() {
  if (!BoundVariable()) {
    captions[1].Assign("");
    return 0;
  }
  // Adding 0.5 before the truncation rounds to the nearest percent: 0.756 becomes 76.1 and shows
  // 76%.
  SetPercent(captions[1], SliderToInt(ReadValue() * 100.0f + 0.5f));
  return 0;
}

int32_t FfbSlider::FormatValue() {
  const float width = high - low;
  // A range without width has no read-out rather than a division by zero.
  if (!BoundVariable() || !(width != 0.0f)) {
    captions[1].Assign("");
    return 0;
  }
  SetPercent(captions[1], SliderToInt(ReadValue() / width * 100.0f));
  return 0;
}

// ---- Garage ----

float GarageSlider::SetupValue() const {
  return ValidSlider(sliderIndex) ? gVehicleSetup.sliders[sliderIndex] : 0.5f;
}

void GarageSlider::ApplyToSetup() { gVehicleSetup.SetBasicSlider(sliderIndex, value); }

int32_t GarageSlider::Init() {
  Reset();
  value = SetupValue();
  captions[1].Assign("");
  if (!gVehicleSetup.custom) gVehicleSetup.FormatSetupEstimates();
  // Cleared first so that a repeated Init leaves CUSTOM as string 0, the one FormatValue reads.
  valueStrings.clear();
  AddValueString(kCustomLabel, 0);
  return 0;
}

int32_t GarageSlider::FormatValue() {
  if (gVehicleSetup.custom) {
    const char* label = GetValueString(0);
    captions[1].Assign(label ? label : "");
    SetDraggable(0);
    value = 0.5f;
  } else {
    captions[1].Assign("");
    SetDraggable(1);
    // While pressed, the value belongs to the player's drag; reloading it here would pull the knob
    // back.
    if (!pressed) value = SetupValue();
  }
  return 0;
}

int32_t GarageSlider::OnPress() {
  ApplyToSetup();
  SetDraggable(1);
  pressed = 1;
  int32_t y = 0;
  if (owner) owner->GetMousePos(nullptr, &y);
  if (y >= GetTop() && y <= GetBottom()) dragging = 1;
  FollowMouse();
  if (PressHook() == 0) RunClickActions();
  return 0;
}

// Stores the final value before the estimates are formatted; clearing pressed lets FormatValue
// load from the setup again.
int32_t GarageSlider::ReleaseHook() {
  ApplyToSetup();
  gVehicleSetup.FormatSetupEstimates();
  pressed = 0;
  return 0;
}

bool GarageSlider::OnKeys(const int32_t* codes, int32_t count) {
  const bool any = GenericSlider::OnKeys(codes, count);
  // Only a batch that moved the knob re-derives the setup: any other key would
  // throw away the player's detailed settings.
  if (any) ApplyToSetup();
  return any;
}
