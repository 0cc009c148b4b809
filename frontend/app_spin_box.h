// The game's setting spin boxes: a box bound to a 32-bit integer that lives
// elsewhere (mostly a profile setting), written straight through with no apply
// step and shown as one of the box's value labels; and the garage box, which
// shows and steps one setting of the garage's working setup.
#pragma once
#include <cstdint>

#include "frontend/spin_box.h"

struct SetupSetting;

class AppSpinBox : public GenericSpinBox {
 public:
  static constexpr int32_t kMaxLabelChars = 63;

  explicit AppSpinBox(int32_t arrangement_ = 0) : GenericSpinBox(arrangement_) {}

  int32_t OnMouseEnter() override;
  int32_t OnMouseLeave() override;
  void OnPageEnter() override { RefreshText(); }
  int32_t Init() override {
    RefreshText();
    return 0;
  }
  int32_t Update() override;
  // Past either end wraps to the other end.
  void Step(int32_t direction) override;
  // Wraps the variable into range (written back), then shows its label.
  virtual void RefreshText();

  // The label index of `value` in min .. max with steps of stepUp: 0 at min, one
  // more for each step begun above it; 0 for a step below 1.
  static int64_t LabelIndex(int32_t value, int32_t min_, int32_t max_, int32_t step_up);

  int32_t* bound = nullptr;  // none: the box is inert
  int32_t max = 0;
  int32_t min = 0;
  int32_t stepUp = 1;
  int32_t stepDown = 1;
  int32_t typeIndex = 0;
};

class GarageSpinBox : public AppSpinBox {
 public:
  static constexpr int32_t kWholeCar = 4;            // corner of a whole-car setting
  static constexpr int32_t kNoGeneral = 55;          // general index of a corner setting
  static constexpr int32_t kNoCornerSetting = 11;    // corner setting of a whole-car setting

  // A whole-car setting.
  GarageSpinBox(int32_t general_index, int32_t type_index);
  // A corner setting.
  GarageSpinBox(int32_t corner_, int32_t corner_setting, int32_t type_index);

  void OnPageEnter() override;
  int32_t Init() override {
    RefreshText();
    return 0;
  }
  void Step(int32_t direction) override;
  // The setup's own text of the setting; disabled while it cannot be moved.
  void RefreshText() override;

  SetupSetting* record = nullptr;  // null for an index outside the setup
  int32_t generalIndex;
  int32_t cornerSetting;
  int32_t corner;
};
