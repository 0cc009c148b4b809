// The sound, force-feedback and controller pages' spin boxes, and the four axis lock
// flags their lock boxes set and the per-axis sliders read.
#pragma once
#include <cstdint>
#include <initializer_list>

#include "frontend/app_spin_box.h"
#include "frontend/screens/option_spin_boxes.h"
#include "shell/setting.h"

// Which setting of a controller's axes a lock ties together.
enum AxisLockKind : int { kLockSensitivity = 0, kLockDeadZone = 1 };

// Front-end flags, not profile settings: 0 at start, never saved. When a flag is on,
// moving one axis's slider of that kind moves all eight axes of that controller.
// controller is 0 or 1; out-of-range arguments read as off and are not written.
int AxisLockFlag(int controller, int kind);
void SetAxisLockFlag(int controller, int kind, int on);

// Tests: every lock off.
void ResetAxisLockFlags();

// ---- The boxes ----

// The force-feedback rows bound to profile settings by key ("Force Feedback", the
// wave types, the effect axes): plain wrapping steps, no preset touched.
const OptionBoxRow* ForceFeedbackBoxRows();
int32_t ForceFeedbackBoxRowCount();

// "Sound Detail" through a value of the box's own (0..2): every refresh writes it
// back and sets "Basic Audio" to Custom.
class SoundDetailSpinBox : public AppSpinBox {
 public:
  SoundDetailSpinBox();
  int32_t Init() override;
  void OnPageEnter() override { Init(); }
  void RefreshText() override;

  int32_t own = 0;
};

// A volume in tenths, 0.0 .. 1.0, shown "%.1f"; the music's also sets the playing volume.
class VolumeSpinBox : public GenericSpinBox {
 public:
  VolumeSpinBox(FloatSetting* setting_, bool music_);
  int32_t Init() override;
  void OnPageEnter() override { Init(); }
  void Step(int32_t direction) override;

  FloatSetting* setting;
  bool music;
};

// "FFB Device Type": a step applies the device type's force-feedback preset.
class ControlTypeSpinBox : public AppSpinBox {
 public:
  ControlTypeSpinBox();
  int32_t Init() override;
  int32_t Sync() override;
  void Step(int32_t direction) override;
  void RefreshText() override {}

  int32_t rememberedType = -1;
  int32_t rememberedValue = -1;
};

// "FFB Effects Level" through a value of the box's own (0..4): Custom (5) is shown
// as a label but never chosen, and a profile at Custom leaves the own value.
class FfbDetailLevelSpinBox : public AppSpinBox {
 public:
  FfbDetailLevelSpinBox();
  int32_t Init() override;
  void OnPageEnter() override { Init(); }
  void RefreshText() override;

  // Full: every effect the other levels create, so a page shown never switches one off.
  int32_t own = 4;

 private:
  void ShowOwn();
};

// A box with labels and a range but nothing to edit: empty, its steps change nothing.
class UnboundSpinBox : public AppSpinBox {
 public:
  UnboundSpinBox(int32_t type, int32_t min_, int32_t max_, std::initializer_list<const char*> labels);
};

// A lock flag's box: Off / On, touching no profile setting.
class AxisLockSpinBox : public AppSpinBox {
 public:
  AxisLockSpinBox(int32_t type, int32_t controller_, int32_t kind_);
  int32_t controller, kind;
};

void RegisterSoundFfbBoxTypes();
