#include "frontend/app_spin_box.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "race/vehicle_setup.h"

namespace {

// Above max wraps to min, below min to max.
int32_t Wrapped(int64_t value, int32_t min_, int32_t max_) {
  if (value > max_) return min_;
  if (value < min_) return max_;
  return static_cast<int32_t>(value);
}

}  // namespace

int32_t AppSpinBox::OnMouseEnter() {
  if (!disabled) SetState(kRollover);
  return 0;
}

int32_t AppSpinBox::OnMouseLeave() {
  SetState(kNormal);
  textStyle = 0;
  RefreshText();
  return 0;
}

int32_t AppSpinBox::Update() {
  GenericSpinBox::Update();
  if (state == kNormal) textStyle = 0;
  RefreshText();
  return 0;
}

void AppSpinBox::Step(int32_t direction) {
  if (!bound) return;
  // In 64 bits: a step past the 32-bit limit wraps like any other.
  const int64_t value = direction == kNext ? int64_t{*bound} + stepUp : int64_t{*bound} - stepDown;
  *bound = Wrapped(value, min, max);
  RefreshText();
}

int64_t AppSpinBox::LabelIndex(int32_t value, int32_t min_, int32_t max_, int32_t step_up) {
  // The steps from min that it takes to reach the value (or pass max), found in
  // one division: a box over a wide range would otherwise walk billions of steps.
  if (min_ > max_ || step_up < 1 || value <= min_) return 0;
  const int64_t span = int64_t{std::min(value, max_)} - min_;
  const int64_t steps = (span + step_up - 1) / step_up;
  // The walk also stops at the first step past max.
  const int64_t past_max = (int64_t{max_} - min_) / step_up + 1;
  return std::min(steps, past_max);
}

void AppSpinBox::RefreshText() {
  if (!bound) return;
  *bound = Wrapped(*bound, min, max);
  const int64_t i = LabelIndex(*bound, min, max, stepUp);
  const int32_t labels = ValueStringCount();
  const int32_t shown = labels > 0 ? static_cast<int32_t>(std::min<int64_t>(i, labels - 1)) : 0;
  char label[kMaxLabelChars + 1] = {};
  std::strncpy(label, GetValueString(shown), kMaxLabelChars);
  SetText(label);
}

// ---- Garage ----

GarageSpinBox::GarageSpinBox(int32_t general_index, int32_t type_index)
    : generalIndex(general_index), cornerSetting(kNoCornerSetting), corner(kWholeCar) {
  typeIndex = type_index;
  if (general_index >= 0 && general_index < VehicleSetup::kGeneralSettings)
    record = &gVehicleSetup.general[general_index];
}

GarageSpinBox::GarageSpinBox(int32_t corner_, int32_t corner_setting, int32_t type_index)
    : generalIndex(kNoGeneral), cornerSetting(corner_setting), corner(corner_) {
  typeIndex = type_index;
  if (corner_ >= 0 && corner_ < VehicleSetup::kCorners && corner_setting >= 0 &&
      corner_setting < VehicleSetup::kCornerSettings)
    record = &gVehicleSetup.corner[corner_][corner_setting];
}

void GarageSpinBox::OnPageEnter() { gVehicleSetup.FormatSetupEstimates(); }

void GarageSpinBox::Step(int32_t direction) {
  if (!record) return;
  const int32_t index = static_cast<int32_t>(
      std::clamp<int64_t>(int64_t{record->index} + (direction == kNext ? 1 : -1), INT32_MIN, INT32_MAX));
  // The setup clamps to the setting's range and the track's limits.
  if (corner == kWholeCar) gVehicleSetup.SetGeneralSetting(generalIndex, index);
  else gVehicleSetup.SetCornerSetting(corner, cornerSetting, index);
  RefreshText();
}

void GarageSpinBox::RefreshText() {
  if (!record) return;
  const bool whole_car = corner == kWholeCar;
  if (whole_car) gVehicleSetup.FormatGeneralSetting(generalIndex);
  else gVehicleSetup.FormatCornerSetting(corner, cornerSetting);
  const bool adjustable = whole_car ? gVehicleSetup.IsSettingAdjustable(VehicleSetup::kGroupGeneral, generalIndex)
                                    : gVehicleSetup.IsSettingAdjustable(corner, cornerSetting);
  if (disabled != (adjustable ? 0 : 1)) SetDisabled(adjustable ? 0 : 1);
  const size_t room = static_cast<size_t>(std::max(maxLength - 1, 0));
  const std::string shown(record->text, strnlen(record->text, std::min(room, sizeof record->text)));
  SetText(shown.c_str());
}
