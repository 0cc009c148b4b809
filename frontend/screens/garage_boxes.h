// The garage's spin boxes and basic sliders: one box per setting of the working
// setup (named from two lists, whole-car and per-corner), the saved-setup selector
// with its drop-down, the symmetric switch, and the four basic-setup sliders.
#pragma once
#include <cstdint>
#include <string>

#include "frontend/app_spin_box.h"
#include "frontend/screens/list_spin_box.h"

constexpr int32_t kGarageGeneralNameCount = 55;
constexpr int32_t kGarageCornerNameCount = 11;
constexpr int32_t kGarageCornerCount = 4;
// Whole-car setting names in general-index order, corner-setting names in
// setting order, and the corner prefixes in corner order.
extern const char* const kGarageGeneralNames[kGarageGeneralNameCount];
extern const char* const kGarageCornerNames[kGarageCornerNameCount];
extern const char* const kGarageCornerPrefixes[kGarageCornerCount];

// The record a setting box's type shows: a whole-car setting (corner
// GarageSpinBox::kWholeCar) or corner setting `setting` of corner `corner`.
struct GarageSettingRef {
  int32_t corner = GarageSpinBox::kWholeCar;
  int32_t setting = GarageSpinBox::kNoCornerSetting;
  int32_t general = GarageSpinBox::kNoGeneral;
};
// False for a type that is not one of the setting boxes.
bool GarageSettingOfType(int32_t type, GarageSettingRef* out);

// APP_SpinBox_Garage_SetupSelect: the ".svm" files of the profile's settings folder.
class GarageSetupSelectBox : public DropDownListBox {
 public:
  static constexpr int32_t kMaxEntries = 4096;
  static constexpr size_t kProfilePathChars = 127;

  int32_t Init() override;
  void OnPageEnter() override;
  int32_t Sync() override;
  // Wraps at both ends and loads the selected file, even when the list has one.
  void Step(int32_t direction) override;
  // Loads the file the selected entry was found under.
  void Apply() override;
  void Build();

  // The garage's current setup name without its changed mark.
  static std::string GarageSetupName();

  std::string builtProfile;   // the profile path the list was built for
  std::string builtSetup;     // and the garage's setup name then
  int32_t rebuildCount = 0;   // folder listings so far
};

// APP_SpinBox_Garage_Symmetric: "Yes" or "No" of the setup's symmetric flag.
class GarageSymmetricBox : public AppSpinBox {
 public:
  void Step(int32_t direction) override;
  void RefreshText() override;
  int32_t Sync() override {
    RefreshText();
    return 0;
  }
};

// Binds the setting boxes, the selector, the symmetric switch, the basic sliders
// and the setup pictures.
void RegisterGarageBoxTypes();
