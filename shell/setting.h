// Self-describing profile settings: each knows its key, value and (for numbers)
// default and range; writes itself as one profile line and takes its value back
// from such a line, clamping numbers into range. A SettingList holds them in
// registration order, which is the file's order.
//
// Line formats (no blank around '='; the description as a trailing comment):
//   [ Section ]                     preceded by an empty line
//   Key="text"
//   Key="12" // description         integers, "0.25000" floats ("%.5f"), "1"/"0" booleans
//   Key="(0, 30)"                   control bindings (kind, code)
#pragma once
#include <cstdint>
#include <type_traits>
#include <vector>

#include "common/owned_string.h"

class DataFile;

// The enumerated value types of the choice settings: 32-bit values that behave
// exactly as plain integers; the names document which family uses which values.
using FailureRateMode = int32_t;      // 0 none, 1 normal, 2 time-scaled, 3 season
using RunSessionsMode = int32_t;      // 0 to 2
using FlagRulesLevel = int32_t;       // 0 off, 1 black flags only, 2 all
using WeatherMode = int32_t;          // 0 to 5
using AmbientTemperature = int32_t;   // 39 random, 40 to 100 degrees Fahrenheit
using SoundDetailLevel = int32_t;     // 0 to 3
using InCarDashMode = int32_t;        // 0 to 2
using EffectDetailLevel = int32_t;    // 0 to 4
using StartingViewKind = int32_t;     // 0 to 4
using SkyboxDetailLevel = int32_t;    // 0 to 2
using SettingsType = int32_t;         // 0 CURNT .. 8 CAREER
using MeasurementUnits = int32_t;     // 0 or 1
using NetConnectionType = int32_t;    // 0 28K, 1 56K, 2 ISDN, 3 cable/DSL, 4 LAN
using MultiplayerListType = int32_t;  // 0 LAN, 1 internet
using FfbDeviceType = int32_t;        // 0 none, 1 wheel, 2 stick or custom, 3 rumble pad
using FfbEffectsLevel = int32_t;      // 0 none .. 4 full, 5 custom
using FfbWaveType = int32_t;          // 0 sine, 1 square, 2 triangle, 3 saw up, 4 saw down

class Setting {
 public:
  Setting() = default;
  Setting(const Setting&) = delete;
  Setting& operator=(const Setting&) = delete;
  virtual ~Setting() = default;

  virtual bool Write(DataFile& file) const = 0;
  // Takes the value from the text that followed '=' (quotes and comment removed).
  virtual bool Parse(const char* text) = 0;
  virtual void Reset() = 0;
  // Finds this setting's line at or after the file's position (see the .cpp) and
  // parses it. True when the key was found.
  bool ReadFrom(DataFile& file);
  const char* Key() const { return key.CStr(); }

  OwnedString key;
};

class SectionSetting : public Setting {
 public:
  void Init(const char* name);
  bool Write(DataFile& file) const override;
  bool Parse(const char*) override { return true; }
  void Reset() override {}
};

class StringSetting : public Setting {
 public:
  // A null text leaves its member unchanged.
  void Init(const char* key_text, const char* value_text, const char* description_text);
  bool Write(DataFile& file) const override;
  bool Parse(const char* text) override;
  void Reset() override {}  // a text has no default
  const char* Get() const { return value.CStr(); }
  void Set(const char* text) { value.Assign(text ? text : ""); }

  OwnedString description;
  OwnedString value;
};

// The numeric kinds: a value with its default and range. Only the value's type
// and its text differ between them (see the .cpp); SetClamped takes a wide value
// (a float for the float kind) and clamps it into [minimum, maximum].
template <typename T>
class RangedSetting : public Setting {
 public:
  using Wide = std::conditional_t<std::is_floating_point_v<T>, float, int64_t>;

  void Init(const char* key_text, T def, T min, T max, const char* description_text, bool set_value);
  bool Write(DataFile& file) const override;
  bool Parse(const char* text) override;
  void Reset() override { value = defaultValue; }
  void SetClamped(Wide v);

  OwnedString description;
  T value = 0;
  T defaultValue = 0;
  T minimum = 0;
  T maximum = 0;
};

extern template class RangedSetting<int32_t>;
extern template class RangedSetting<float>;
extern template class RangedSetting<uint8_t>;
extern template class RangedSetting<uint16_t>;

using IntSetting = RangedSetting<int32_t>;
using FloatSetting = RangedSetting<float>;
using BoolSetting = RangedSetting<uint8_t>;  // 0 or 1 on the line
using ShortSetting = RangedSetting<uint16_t>;

// A control binding: (source kind, source code). (0, 89) names no key.
class PointSetting : public Setting {
 public:
  void Init(const char* key_text, int32_t x, int32_t y);
  bool Write(DataFile& file) const override;
  bool Parse(const char* text) override;
  void Reset() override {
    x = defaultX;
    y = defaultY;
  }
  void Set(int32_t kind, int32_t code) {
    x = kind;
    y = code;
  }

  int32_t defaultX = 0;
  int32_t defaultY = 89;
  int32_t x = 0;
  int32_t y = 89;
};

// Text conversions of the numeric kinds.
int32_t ParseIntText(const char* text);
float ParseFloatText(const char* text);
uint16_t ParseShortText(const char* text);
bool ParseBoolText(const char* text);

class SettingList {
 public:
  SettingList() = default;
  SettingList(const SettingList&) = delete;
  SettingList& operator=(const SettingList&) = delete;
  ~SettingList();

  // True: this list becomes the one settings register in; false: none does.
  void SetCurrent(bool flag);
  static void Register(Setting* setting);
  void Append(Setting* setting);
  void ReadAll(DataFile& file);
  void WriteAll(DataFile& file, const char* banner);
  void ResetAll();
  void Clear();
  int32_t Count() const { return static_cast<int32_t>(settings_.size()); }
  Setting* At(int32_t i) const { return i >= 0 && i < Count() ? settings_[i] : nullptr; }
  // The first setting whose key equals `key` without regard to ASCII case; null
  // for none, a null key or "".
  Setting* Find(const char* key) const;

 private:
  std::vector<Setting*> settings_;  // not owned: members of the list's owner
  bool active_ = false;
};
