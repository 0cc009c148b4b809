// The graphics pages' spin boxes: one table row per type, each bound to its
// profile setting by key and built as an option box. Most rows step, reset
// "Basic Display" to Custom and warn past the machine's limit; a few step
// plainly; Special FX, the sky box and the visible-vehicle count step their own way.
#pragma once
#include <cstdint>

#include "frontend/screens/option_spin_boxes.h"
#include "shell/setting.h"

// The graphics types the machine-limit check tells apart.
enum DisplayBoxType : int32_t {
  kDisplayOpponentDetail = 454,
  kDisplayPitCrewAnimDetail = 456,
  kDisplayPlayerDetail = 457,
  kDisplayShadows = 459,
  kDisplaySpecialFX = 463,
  kDisplayTextureDetail = 498,
};

// The highest value of the type the configured machine draws well (OBJDETAIL,
// TEXDETAIL and SYSTEMRAM of Config.ini); above it the box warns.
int32_t DisplayMachineLimit(int32_t type_index);

enum class DisplayStep : uint8_t {
  kChecked,          // wrap, "Basic Display" to Custom, the machine-limit warning
  kPlain,            // wrap only
  kSpecialFX,        // a checked step that also sets the four particle settings
  kSkyBox,           // clamps, "Basic Display" to Custom
  kVisibleVehicles,  // clamps to 1..23, then the setting's own range
};

struct DisplayBoxRow {
  int32_t type;
  const char* name;  // the type's name as the table of types writes it
  const char* key;
  int32_t min, max;
  DisplayStep step;
  const char* labels[OptionBoxRow::kMaxLabels];
};

// The 25 rows, in type order.
const DisplayBoxRow* DisplayBoxRows();
int32_t DisplayBoxRowCount();

// "Special FX": after the step, its level sets skid, smoke, dust and particle detail.
class SpecialFxSpinBox : public OptionSpinBox {
 public:
  using OptionSpinBox::OptionSpinBox;
  void Step(int32_t direction) override;
};

// "Max Visible Vehicles" shown as the opponents it leaves room for (the value − 1).
class OpponentsVisibleSpinBox : public OptionSpinBox {
 public:
  using OptionSpinBox::OptionSpinBox;
  void RefreshText() override;
};

// The sky box and the visible-vehicle count: a clamped step, shown without a
// write-back; both read their setting again when the Settings Type changes.
class ClampedDisplaySpinBox : public AppSpinBox {
 public:
  explicit ClampedDisplaySpinBox(const DisplayBoxRow& row_);
  int32_t Init() override;
  void OnPageEnter() override { Init(); }
  int32_t Sync() override;
  void Step(int32_t direction) override;
  void RefreshText() override {}

  const DisplayBoxRow& row;
  IntSetting* setting = nullptr;
  int32_t rememberedType = -1;
};

// The graphics, video, sound and controller pages' boxes.
void RegisterDisplayBoxTypes();
