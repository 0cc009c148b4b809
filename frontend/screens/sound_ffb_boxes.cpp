/*
 * Builds the spin boxes for sound, force feedback and the axis locks, and binds each to a numeric
 * gizmo type. Registration stores factories that create the boxes later, so what they capture has
 * to outlive the registering call. The boxes work on the global profile, either through a bound
 * pointer or through a copy of their own that a refresh writes back. The lock boxes instead point
 * into a small static array, which other code reaches through the flag functions.
 */
#include "frontend/screens/sound_ffb_boxes.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "audio/sound.h"
#include "frontend/screens/gizmo_types.h"
#include "shell/plrfile.h"

namespace {
// Indexed by controller, then by lock kind. Lock boxes keep pointers to these elements, so the
// array has to stay at a fixed address for the program's life.
int gAxisLocks[2][2] = {};

bool ValidLock(int controller, int kind) {
  return controller >= 0 && controller < 2 && kind >= 0 && kind < 2;
}
}  // namespace

int AxisLockFlag(int controller, int kind) {
  return ValidLock(controller, kind) ? gAxisLocks[controller][kind] : 0;
}

void SetAxisLockFlag(int controller, int kind, int on) {
  if (ValidLock(controller, kind)) gAxisLocks[controller][kind] = on ? 1 : 0;
}

void ResetAxisLockFlags() {
  for (auto& row : gAxisLocks)
    for (int& flag : row) flag = 0;
}

// ---- The table's rows ----

namespace {

#define SW_WAVES {"Sine", "Square", "Triangle", "Sawtooth up", "Sawtooth down"}

// The range is given apart from the labels, so max may exceed the last label's index. Labels past
// kMaxLabels are dropped.
OptionBoxRow Row(int32_t type, const char* name, const char* key, int32_t max, std::initializer_list<const char*> labels) {
  OptionBoxRow r{};
  r.type = type, r.name = name, r.key = key, r.kind = OptionKind::kInt;
  r.min = 0, r.max = max, r.stepUp = r.stepDown = 1;
  int32_t i = 0;
  for (const char* l : labels)
    if (i < OptionBoxRow::kMaxLabels) r.labels[i++] = l;
  return r;
}

// Built on the first call and constant afterwards. The factories and ForceFeedbackBoxRows hand out
// pointers to its elements, so the vector must not grow or be rebuilt.
const std::vector<OptionBoxRow>& Rows() {
  static const std::vector<OptionBoxRow> rows = {
      Row(309, "APP_SpinBox_ForceFB_BrakeVibrationType", "FFB brake vibe wave type", 4, SW_WAVES),
      // Two labels over 0..2: a 2 shows the last.
      Row(310, "APP_SpinBox_ForceFB_BrakingFXAxis", "FFB Brake FX on steer axis", 2, {"Braking", "Steering"}),
      Row(314, "APP_SpinBox_ForceFB_RumbleStripVibeType", "FFB rumble strip wave type", 4, SW_WAVES),
      Row(315, "APP_SpinBox_ForceFB_SteeringVibeType", "FFB steer vibe wave type", 4, SW_WAVES),
      Row(316, "APP_SpinBox_ForceFB_ThrottleFXAxis", "FFB Throttle FX on steer axis", 2, {"Throttle", "Steering"}),
      Row(317, "APP_SpinBox_ForceFB_ThrottleVibeType", "FFB throttle vibe wave type", 4, SW_WAVES),
      Row(324, "APP_SpinBox_GameOpt_ForceFeedback", "Force Feedback", 1, {"Off", "On"}),
  };
  return rows;
}

#undef SW_WAVES

constexpr int32_t kMusicVol = 490, kSoundDetail = 491, kSoundFxVol = 492, kEngineVol = 493;
constexpr int32_t kForceFeedbackFx = 293, kControlType = 311, kDetailLevel = 312, kRefreshRate = 313;
constexpr int32_t kFirstLock = 524;  // controller 1's sensitivity and dead zone, then controller 2's

// The index is 64-bit so that a caller can subtract without overflow, and it is checked before
// being narrowed. An index outside the labels gives empty text.
const char* Label(const BaseGizmo& g, int64_t i) {
  return i >= 0 && i < g.ValueStringCount() ? g.GetValueString(static_cast<int32_t>(i)) : "";
}

}  // namespace

const OptionBoxRow* ForceFeedbackBoxRows() { return Rows().data(); }
int32_t ForceFeedbackBoxRowCount() { return static_cast<int32_t>(Rows().size()); }

// ---- Sound ----

SoundDetailSpinBox::SoundDetailSpinBox() {
  typeIndex = kSoundDetail;
  min = 0, max = 2;
  for (const char* l : {"Low", "Medium", "High"}) AddValueString(l, 0);
  bound = &own;
}

// The profile's value has to be copied first, because RefreshText writes own back and would
// otherwise replace the profile's choice with a stale one.
int32_t SoundDetailSpinBox::Init() {
  own = gPlayerFile.soundDetail.value;
  RefreshText();
  return 0;
}

void SoundDetailSpinBox::RefreshText() {
  // Wraps the own value (a "Sound Detail" of 3 comes back as 0) and shows it.
  AppSpinBox::RefreshText();
  // Comes after the base's refresh, so the profile receives the wrapped value: a stored 3 becomes
  // 0 there too.
  gPlayerFile.soundDetail.SetClamped(own);
  ResetPresetToCustom(OptionPreset::kAudio);
}

VolumeSpinBox::VolumeSpinBox(FloatSetting* setting_, bool music_) : setting(setting_), music(music_) {}

int32_t VolumeSpinBox::Init() {
  GenericSpinBox::Init();
  if (!setting) return 0;
  char shown[32];
  std::snprintf(shown, sizeof shown, "%.1f", static_cast<double>(setting->value));
  SetText(shown);
  return 0;
}

// Stops at the ends instead of wrapping: 1.0 stepped up stays 1.0, and 0.0 stepped down gives
// -0.1, which is stored as 0.0. Without a setting, nothing happens.
void VolumeSpinBox::Step(int32_t direction) {
  if (!setting) return;
  const float v = setting->value + (direction == kNext ? 0.1f : -0.1f);
  // Tenths of a float drift past 1.0; the negated test also takes a NaN back to 0.
  setting->SetClamped(!(v > 0.0f) ? 0.0f : std::min(v, 1.0f));
  if (music) gSound.SetMusicVolume(setting->value);
  Init();
}

// ---- Force feedback ----

ControlTypeSpinBox::ControlTypeSpinBox() {
  typeIndex = kControlType;
  min = 0, max = 3;
  for (const char* l : {"None", "Wheel", "Joystick", "Rumble Pad"}) AddValueString(l, 0);
}

// Records the two settings that Sync compares, so calling this also marks the shown text as
// current. A device type outside 0..3 shows empty text.
int32_t ControlTypeSpinBox::Init() {
  rememberedType = gPlayerFile.settingsType.value;
  rememberedValue = gPlayerFile.ffbDeviceType.value;
  bound = &gPlayerFile.ffbDeviceType.value;
  SetText(Label(*this, int64_t{rememberedValue} - min));
  return 0;
}

// Redraws when either setting has been changed from outside the box, such as by another profile's
// values.
int32_t ControlTypeSpinBox::Sync() {
  if (gPlayerFile.settingsType.value != rememberedType || gPlayerFile.ffbDeviceType.value != rememberedValue) Init();
  return 0;
}

void ControlTypeSpinBox::Step(int32_t direction) {
  // Worked out in 64 bits so that a step from the largest integer can't overflow. Past an end it
  // wraps: 3 stepped up gives 4, stored as 0, and 0 stepped down gives -1, stored as 3.
  const int64_t v = int64_t{gPlayerFile.ffbDeviceType.value} + (direction == kNext ? 1 : -1);
  gPlayerFile.ffbDeviceType.SetClamped(v > max ? min : v < min ? max : static_cast<int32_t>(v));
  ResetPresetToCustom(OptionPreset::kControls);
  // The call takes no device type, so the new one has to be in the profile before it. Init follows
  // to show the result and to keep the next Sync from seeing this step as an outside change.
  gPlayerFile.ApplyForceFeedbackPreset();
  Init();
}

FfbDetailLevelSpinBox::FfbDetailLevelSpinBox() {
  typeIndex = kDetailLevel;
  min = 0, max = 4;
  for (const char* l : {"Off", "Low", "Medium", "High", "Full", "Custom"}) AddValueString(l, 0);
  bound = &own;
}

int32_t FfbDetailLevelSpinBox::Init() {
  const int32_t level = gPlayerFile.ffbEffectsLevel.value;
  // A level of 5 is not taken over, yet RefreshText still writes own to the profile. A new box,
  // whose own is 4, therefore turns a stored 5 into 4.
  if (level >= 0 && level <= 4) own = level;
  RefreshText();
  return 0;
}

void FfbDetailLevelSpinBox::RefreshText() {
  AppSpinBox::RefreshText();
  gPlayerFile.ffbEffectsLevel.SetClamped(own);
}

UnboundSpinBox::UnboundSpinBox(int32_t type, int32_t min_, int32_t max_, std::initializer_list<const char*> labels) {
  typeIndex = type;
  min = min_, max = max_;
  for (const char* l : labels) AddValueString(l, 0);
}

AxisLockSpinBox::AxisLockSpinBox(int32_t type, int32_t controller_, int32_t kind_)
    : controller(controller_), kind(kind_) {
  typeIndex = type;
  min = 0, max = 1;
  AddValueString("Off", 0);
  AddValueString("On", 0);
  // Bound straight to the flag, so an edit made through the box is what AxisLockFlag returns next,
  // with no copying step. The check keeps a bad pair from pointing outside the array.
  if (ValidLock(controller, kind)) bound = &gAxisLocks[controller][kind];
}

// ---- Registration ----

void RegisterSoundFfbBoxTypes() {
  for (const OptionBoxRow& r : Rows()) {
    // Points at the element in the static table, which is still there when the factory runs.
    const OptionBoxRow* row = &r;
    RegisterGizmoTypes(r.type, r.type, [row](const GizmoTypeEntry&) { return CreateOptionSpinBox(*row); });
  }
  RegisterGizmoTypes(kSoundDetail, kSoundDetail, [](const GizmoTypeEntry&) { return new SoundDetailSpinBox(); });
  const struct {
    int32_t type;
    FloatSetting* setting;
    bool music;
  } volumes[] = {{kMusicVol, &gPlayerFile.musicVolume, true},
                 {kSoundFxVol, &gPlayerFile.soundfxVolume, false},
                 {kEngineVol, &gPlayerFile.engineVolume, false}};
  for (const auto& v : volumes) {
    // Copied out because the volumes array is local and gone by the time a factory runs. The
    // pointer itself leads into the global profile and stays good.
    FloatSetting* s = v.setting;
    const bool music = v.music;
    RegisterGizmoTypes(v.type, v.type, [s, music](const GizmoTypeEntry&) { return new VolumeSpinBox(s, music); });
  }
  RegisterGizmoTypes(kControlType, kControlType, [](const GizmoTypeEntry&) { return new ControlTypeSpinBox(); });
  RegisterGizmoTypes(kDetailLevel, kDetailLevel, [](const GizmoTypeEntry&) { return new FfbDetailLevelSpinBox(); });
  RegisterGizmoTypes(kRefreshRate, kRefreshRate,
                     [](const GizmoTypeEntry&) { return new UnboundSpinBox(kRefreshRate, 0, 32, {}); });
  // Without a variable: bound to "Antilock Brakes" (0..2) its range 1..5 would
  // rewrite the driving aid every frame the page shows.
  RegisterGizmoTypes(kForceFeedbackFx, kForceFeedbackFx, [](const GizmoTypeEntry&) {
    return new UnboundSpinBox(kForceFeedbackFx, 1, 5, {"Custom", "Off", "Low", "Medium", "High", "Full"});
  });
  // Types 524 to 527 in order. For i = 2, type 526 gets controller 1 (2 / 2) and sensitivity (2 %
  // 2 is 0); i = 3 gets the same controller's dead zone.
  for (int32_t i = 0; i < 4; ++i) {
    const int32_t type = kFirstLock + i;
    RegisterGizmoTypes(type, type, [type, i](const GizmoTypeEntry&) {
      return new AxisLockSpinBox(type, i / 2, i % 2 == 0 ? kLockSensitivity : kLockDeadZone);
    });
  }
}
