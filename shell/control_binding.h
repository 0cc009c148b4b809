// ControlBinding: one of the 61 game controls, bound to a key, a controller button or
// hat direction, or one half of an axis, and evaluated once per frame into an on/off
// state and an amount.
#pragma once
#include <cstdint>

#include "shell/input_source.h"

class ControlBinding {
 public:
  static constexpr int32_t kKey = 0, kButton = 1, kAxis = 2;
  static constexpr int32_t kUnboundKey = 89;  // no key has it

  // A profile pair (kind, code): kind 0 a key, 1 an input-source id; any other kind
  // changes nothing.
  void Bind(int32_t stored_kind, int32_t code, int32_t key_mode);
  // A code outside the key tables binds as kUnboundKey.
  void BindKey(int32_t code, int32_t key_mode);
  // 0, or -1 (a key binding of kUnboundKey) when no button or hat has the id.
  int32_t BindButton(int32_t id, bool level);
  // 0, or -1 (a key binding of kUnboundKey) when no half axis has the id.
  int32_t BindAxis(int32_t id);
  void ApplyKeyMode() const;
  void Update();

  int32_t kind = kKey;
  int32_t keyCode = kUnboundKey;
  int32_t keyMode = 0;
  ButtonSource* buttonSource = nullptr;
  AxisSource* axisSource = nullptr;
  int32_t state = 0;
  float value = 0.0f;

 private:
  void UnbindKey();
};

namespace controls {
constexpr int32_t kCount = 61;
constexpr int32_t kAccelerate = 0, kBrake = 1, kSteerLeft = 2, kSteerRight = 3, kClutch = 6, kPause = 16,
                  kRealtimeChat = 19, kQuickChat1 = 20, kReverseGear = 33, kFirstGear = 34, kSeventhGear = 40,
                  kHandbrake = 50;
// The display name of control i (untranslated); null outside 0..60.
const char* DisplayName(int32_t i);
// The order BindAllControls binds in, and each control's key mode there; the gear
// controls (kGearMode) take 2 with "Gear Select Button Hold", else 0.
constexpr int32_t kGearMode = -1;
struct BindStep {
  int32_t control;
  int32_t keyMode;
};
extern const BindStep kBindOrder[kCount];
}  // namespace controls
