// The option pages' spin boxes (driving aids, presets, game options, race
// conditions, replay and interface): one row per type in a single table, each
// naming its profile setting by key. A box resolves its key to the setting's
// value field when it is built, and again only when the game mode it was
// resolved for changes; every write the box makes goes through the setting's
// own clamp. A few boxes with slots of their own are small classes here.
#pragma once
#include <cstdint>

#include "frontend/app_spin_box.h"

class Setting;
template <typename T>
class RangedSetting;

// The basic presets a changed setting turns back to Custom (level 0).
enum class OptionPreset : uint8_t {
  kNone,
  kDifficulty,
  kRules,  // "Championship Basic Rules" in the championship mode, else "Basic Rules"
  kBasicRules,
  kChampionshipRules,
  kDisplay,
  kAudio,
  kControls,
};

// The preset := 0, clamped to its own range. Shared with the garage pages.
void ResetPresetToCustom(OptionPreset preset);
// Applies the preset at its current level (the box's release).
void ApplyPreset(OptionPreset preset);
// Whether the value is past what this machine draws well for the box's type: the
// text is then drawn in the warning style. By default above OBJDETAIL.
bool ExceedsMachineLimit(int32_t type_index, int32_t value);
// The current "Settings Type", clamped to the game modes 0..8.
int32_t CurrentSettingsType();

enum class OptionKind : uint8_t { kInt, kByte, kFloat };
enum class OptionText : uint8_t {
  kLabels,       // label of the value's step from min
  kNumber,       // "%d"
  kStartPos,     // 0 "Random", 44 "Qualifying", else "%d"
  kTemperature,  // 39 "Random", else Fahrenheit or Celsius by "Measurement Units"
  kSeconds,      // "%d %s" with the first label translated; the value is never wrapped
  kPresetLevel,  // label[value], 0 "Custom"
};
enum class OptionClass : uint8_t {
  kPlain,
  kPreset,
  kBasicControls,
  kSpeedUnits,
  kWeather,
  kGameMode,
  kToolTipDelay,
};

struct OptionBoxRow {
  static constexpr int32_t kMaxLabels = 8, kMaxCopies = 2;

  int32_t type;
  const char* name;      // the type's name, letter case as the table of types writes it
  const char* key;       // with its mode prefix, or the bare name for the current mode's
  bool currentMode;      // the variant of the current "Settings Type"
  OptionKind kind;
  int32_t min, max, stepUp, stepDown;
  const char* labels[kMaxLabels];
  OptionClass cls = OptionClass::kPlain;
  OptionPreset stepReset = OptionPreset::kNone;     // after each step
  OptionPreset preset = OptionPreset::kNone;        // applied on release (preset boxes)
  OptionPreset refreshReset = OptionPreset::kNone;  // on every refresh, after the copies
  const char* copies[kMaxCopies] = {};              // keys that take the value
  bool copyOnStep = false;                          // else on every refresh
  OptionText text = OptionText::kLabels;
  bool machineLimit = false;      // hover and the warning style of the display boxes
  bool stepClamps = false;        // a step stops at the ends instead of wrapping
  bool refreshClamps = false;     // the refresh clamps instead of wrapping
  bool disabledInPractice = false;
};

// The 61 rows, in type order.
const OptionBoxRow* OptionBoxRows();
int32_t OptionBoxRowCount();
// The row of a type index, or null.
const OptionBoxRow* FindOptionBoxRow(int32_t type);
// The setting a row's key names in mode `mode` (for current-mode rows), or null.
Setting* ResolveOptionSetting(const OptionBoxRow& row, int32_t mode);

// The table's boxes bound to an integer setting.
class OptionSpinBox : public AppSpinBox {
 public:
  explicit OptionSpinBox(const OptionBoxRow& row_);

  int32_t OnMouseEnter() override;
  int32_t OnMouseLeave() override;
  void OnPageEnter() override;
  int32_t Sync() override;
  void Step(int32_t direction) override;
  void RefreshText() override;

  const OptionBoxRow& row;
  RangedSetting<int32_t>* setting = nullptr;
  int32_t resolvedType = -1;  // the Settings Type a current-mode key was resolved for
  bool hover = false;

 protected:
  // Re-points a current-mode row when the Settings Type changed.
  void Repoint();
  void ShowValue();

 private:
  RangedSetting<int32_t>* copies_[OptionBoxRow::kMaxCopies] = {};
};

// "Difficulty", "Basic Rules", "Basic Audio", "Basic Display": steps through the
// levels only; the release applies the chosen level.
class PresetSpinBox : public OptionSpinBox {
 public:
  explicit PresetSpinBox(const OptionBoxRow& row_) : OptionSpinBox(row_) {}
  int32_t Update() override;
  int32_t ReleaseHook() override;
  void RefreshText() override;
};

// "Basic Controls": Custom shows only until a step; the two controllers' labels
// are their product names when the profile asks for them.
class BasicControlsSpinBox : public PresetSpinBox {
 public:
  explicit BasicControlsSpinBox(const OptionBoxRow& row_) : PresetSpinBox(row_) {}
  int32_t Init() override;
  void OnPageEnter() override;
  int32_t Sync() override;
  void Step(int32_t direction) override;
  void RefreshText() override;

  int32_t cached = -1;

 private:
  void Notice();
};

// "Speed Units", one byte: either arrow toggles it.
class SpeedUnitsSpinBox : public AppSpinBox {
 public:
  explicit SpeedUnitsSpinBox(const OptionBoxRow& row_);
  void Step(int32_t direction) override;
  void RefreshText() override;

  const OptionBoxRow& row;
  uint8_t* byte = nullptr;
};

// The weather boxes count Clear, Cloudy, Changing, Rain; the profile's "Weather"
// counts random-changing, (season), clear, cloudy, rain, (season).
class WeatherSpinBox : public AppSpinBox {
 public:
  explicit WeatherSpinBox(const OptionBoxRow& row_);
  int32_t Init() override;
  void OnPageEnter() override { Init(); }
  int32_t Sync() override;
  void RefreshText() override;

  // The box's own value for a profile weather (4, past the end, wraps to Clear).
  static int32_t OwnFromProfile(int32_t weather);
  static int32_t ProfileFromOwn(int32_t own);

  const OptionBoxRow& row;
  int32_t own = 0;

 private:
  bool OwnVariantOnly() const;
};

// The game mode the option pages edit: TESTING, RACE, CAREER, MULTIPLAYER.
class GameModeSpinBox : public GenericSpinBox {
 public:
  explicit GameModeSpinBox(const OptionBoxRow& row_) : row(row_) {}
  int32_t Init() override;
  void Step(int32_t direction) override;
  int32_t Sync() override;
  void OnPageLeave() override;
  void OnPageEnter() override;

  static int32_t Next(int32_t mode, int32_t direction);

  const OptionBoxRow& row;
  int32_t remembered = -1;
  int32_t leftOn = -1;  // the mode when the page was last left

 private:
  void Show();
};

// "ToolTip Delay" in seconds, 0.0 .. 5.9 by tenths; 0.0 shows "Off".
class ToolTipDelaySpinBox : public GenericSpinBox {
 public:
  static constexpr float kMaxDelay_s = 5.9f;

  explicit ToolTipDelaySpinBox(const OptionBoxRow& row_);
  int32_t Init() override;
  void Step(int32_t direction) override;
  int32_t Sync() override;

  const OptionBoxRow& row;
  RangedSetting<float>* setting = nullptr;
  int32_t remembered = -1;
};

BaseGizmo* CreateOptionSpinBox(const OptionBoxRow& row);
void RegisterOptionSpinBoxTypes();
