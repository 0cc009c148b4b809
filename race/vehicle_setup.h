// VehicleSetup: one car's setup as the garage and the car models see it: 44 corner
// settings (11 per wheel) and 55 general settings, each an index into a range the
// car's vehicle physics file gives, the gear tables of its gear file, the notes and
// flags, and the rules that keep settings consistent and within the track's limits.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "common/owned_string.h"

class ConfigLine;

// One adjustable quantity: value = min + index x step.
struct SetupSetting {
  // Largest count a range may declare: every rule loops over a setting's indexes.
  static constexpr int32_t kMaxCount = 10000;

  double min = 0;
  double step = 0;
  int32_t count = 0;
  int32_t index = 0;
  int32_t defaultIndex = 0;
  uint8_t available = 1;
  uint8_t spare = 0;
  char text[34] = {};

  double Value() const { return min + index * step; }
  double ValueAt(int32_t i) const { return min + i * step; }
  void ClampIndex();
  // The basic sliders' mapping: 0.5 is the default index, 0 the first, 1 the last.
  void SetFromFraction(double fraction);
  // Reads "<stem>Range" (min, step and count, the first two times scale) and then
  // "<stem>Setting" from the current line; a null stem's range is not read.
  // The setting key alone is `setting_key` when given. True when the setting was read.
  bool Read(ConfigLine& cl, const char* range_key, const char* setting_key, double scale);
};

struct GearPair {
  int32_t first = 0;
  int32_t second = 0;
};

class GearTable {
 public:
  // Most ratio lines one section of a gear file may hold.
  static constexpr int32_t kMaxPairs = 256;

  std::vector<GearPair> gears;
  std::vector<GearPair> finals;
  GearPair bevel{30, 42};

  int32_t GearCount() const { return static_cast<int32_t>(gears.size()); }
  int32_t FinalCount() const { return static_cast<int32_t>(finals.size()); }
  int32_t GearFirst(int32_t i) const { return i >= 0 && i < GearCount() ? gears[static_cast<size_t>(i)].first : 0; }
  int32_t GearSecond(int32_t i) const { return i >= 0 && i < GearCount() ? gears[static_cast<size_t>(i)].second : 0; }
  int32_t FinalFirst(int32_t i) const { return i >= 0 && i < FinalCount() ? finals[static_cast<size_t>(i)].first : 0; }
  int32_t FinalSecond(int32_t i) const {
    return i >= 0 && i < FinalCount() ? finals[static_cast<size_t>(i)].second : 0;
  }
  // 0 when an index is out of range or a first value (the bevel's too) is not positive.
  double FinalRatio(int32_t final_index) const;
  double OverallRatio(int32_t gear_index, int32_t final_index) const;
  void Clear();
};

class VehicleSetup {
 public:
  static constexpr int32_t kCorners = 4;
  static constexpr int32_t kCornerSettings = 11;
  static constexpr int32_t kGeneralSettings = 55;
  static constexpr int32_t kGroupGeneral = 4;
  // Corner setting numbers.
  enum Corner : int32_t {
    kCamber = 0, kPressure, kRideHeight, kPacker, kSpring, kSlowBump, kFastBump, kSlowRebound, kFastRebound,
    kBrakeDisc, kBrakePad
  };
  // General setting numbers used by name.
  enum General : int32_t {
    kTireCompound = 0, kCGRight = 1, kCGRear = 2, kWedge = 3, kFuel = 4, kRearWing = 28, kRevLimit = 39,
    kFinalDrive = 42, kReverse = 43, kGear1 = 44, kGear7 = 50, kNumPitstops = 51, kPitstop3 = 54
  };

  // Unit names start metric and untranslated: a constructor reads no other global.
  VehicleSetup();

  uint8_t changed = 0;
  int32_t units = 0;
  char unitNames[6][16] = {};
  OwnedString notes;
  char tireBrandName[64] = {};
  SetupSetting corner[kCorners][kCornerSettings];
  SetupSetting general[kGeneralSettings];
  GearTable gearTable;
  uint8_t applySlowToFastDampers = 0;
  uint8_t springBasedAntiSway = 0;
  uint8_t allowNoAntiSway = 0;
  int32_t garageDisplayFlags = 0;
  int32_t rules = 0;
  double fuelToLaps = 0;
  double wedgePushrod = 0;
  uint8_t custom = 1;
  uint8_t symmetric = 0;
  char estimateTexts[6][128] = {};
  float sliders[4] = {0.5f, 0.5f, 0.5f, 0.5f};
  float waterTemp_k = 0, oilTemp_k = 0;
  float brakeTemp_k[4] = {};
  float brakeThickness_m[4] = {};
  float tireTemp_k[4][3] = {};
  float tirePressure_kpa[4] = {};

  SetupSetting& Setting(int32_t group, int32_t n) { return group == kGroupGeneral ? general[n] : corner[group][n]; }
  void ResetReadouts();
  void SetWheelTemperature(int32_t wheel, float kelvin);
  void SetWheelReadout(int32_t wheel, float disc_thickness_m);
  void SetTireTemperature(int32_t wheel, int32_t zone, float kelvin);

  // Display texts in the player's units (units 1 imperial), translated through the
  // text dictionary. Each formatter cuts to its buffer.
  void UnitNames();
  void FormatCornerSetting(int32_t corner_index, int32_t j);
  void FormatGeneralSetting(int32_t n);
  void FormatCornerWeight(double total_weight_n, int32_t corner_index, char* out, size_t size) const;
  void FormatTemperature(double kelvin, char* out, size_t size) const;
  // zone 0..2 one zone, 3 all three.
  void FormatTireTemperatures(int32_t wheel, char* out, size_t size, int32_t zone) const;
  void FormatTirePressure(int32_t wheel, char* out, size_t size) const;

  // Estimates of the garage's setup with gVehicleParams and the tyre brands.
  void AeroTotals(float& drag, float& lift) const;
  double AccelerationAt(double speed) const;
  double CorneringAt(double speed) const;
  void FormatSetupEstimates();
  double GearTopSpeed(int32_t gear) const;
  // The four basic sliders: downforce, balance, ride, gearing.
  void SetBasicSlider(int32_t slider, float value);
  void ApplyBasicSetup();
  void StoreDefaults();
  void ResetToDefaults();
  int32_t SetCornerSetting(int32_t corner_index, int32_t j, int32_t index);
  int32_t SetGeneralSetting(int32_t n, int32_t index);
  // Asks on a copy: trying the neighbours through the rules may move other settings.
  bool IsSettingAdjustable(int32_t group, int32_t n) const;
  // group -1 (or n -1): all settings; 0..3 a corner setting; 4 general setting n.
  void ApplyTrackLimits(int32_t group, int32_t n);
  // Reads a gear file into the gear table; counts of general 42..50 follow it.
  void LoadGearFile(const char* path);
  // Takes `table` as the gear table and limits the gear and final-drive settings to it.
  void ApplyGearTable(const GearTable& table);
  double GetGearRatio(int32_t n) const;
  double GetFinalDriveRatio() const;
  int32_t CountGears() const;
  void SetTireBrandName(const char* text);
  // Writes the .svm; 0 written or nothing to write, -1 (logged) when it cannot be.
  int32_t WriteSetupFile(const char* path, bool force);

 private:
  void GearOrder(int32_t n);
  void DamperPairs(int32_t group, int32_t n);
  void SeasonLimits(int32_t group, int32_t n, bool all);
  void FillUnitNames(bool translate);
  void ApplyBasicGearing(float gearing);
};

extern VehicleSetup gVehicleSetup;
