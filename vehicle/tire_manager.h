// TireManager: the tyre brands of the vehicles folder (*.tbc), each with its slip
// curves and compounds; a compound holds one set of tyre parameters per wheel.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "common/owned_string.h"

// One wheel's tyre; angles in radians, speeds in rad/s, temperatures in Celsius as read.
struct TireWheelParams {
  double dryLatLong[2];
  double wetLatLong[2];
  double radius;
  double radiusRpm;  // growth per rad/s
  double width;
  double springBase;
  double springKpa;
  double damper;
  double lobeLift, lobePeak;
  double lobeDwell;
  double lobeZeroLiftSpeed;
  double lobesPerRev;
  double loadSens[3];
  double speedEffects[2];
  double latPeak[3];
  double longPeak[3];
  double camberLatLong[3];
  double rollingResistance;
  double heating[2];
  double transfer[3];
  double heatDistrib[2];
  double airTreadRate;
  double wearRate;
  double softness;
  double aiSens[2];
  double aiGripMult;
  double aiPeakSlip;
  double aiWear;
  double optimumTemp, referenceTemp;
  double optimumPressureBase, pressureMult;
  double gripTempPress[3];
  char latCurve[32];
  char brakingCurve[32];
  char tractiveCurve[32];

  void SetDefaults();
};

class SlipCurve {
 public:
  // Most points one curve keeps: the points bound the work of every later evaluation.
  static constexpr int32_t kMaxPoints = 65536;

  OwnedString name;
  double dropoffSlope = 0;
  double dropoffFunction = 1.0;
  double peakPosition = 0;
  int32_t count = 0;
  std::vector<double> segments;  // count x (A, B, C, D)

  // The curve value at slip s for peak slip s0: 1 at the peak, 0 for an empty curve.
  double Evaluate(double peak_slip, double slip) const;
  // Builds the segments from the points; false (logged, naming the file and line
  // when given) leaves the curve empty.
  bool Build(const std::vector<double>& points, double step, const char* file = "", int32_t line = 0);
  void Clear();
};

class TireCompound {
 public:
  OwnedString name;
  float meanDryGrip = 0;
  float meanWetGrip = 0;
  int32_t level = 7;
  int32_t wetWeather = 0;
  TireWheelParams wheels[4];  // front left, front right, rear left, rear right

  TireCompound();
  // Mean grips and compound level from the wheels.
  void Finish();
  // SpringBase + SpringkPa x p x (OptimumTemp + 273.16) / (reference temperature + 273.16).
  static double TemperatureScaled(const TireWheelParams& wheel, double cold_pressure_kpa);
};

class TireBrand {
 public:
  OwnedString name;
  std::vector<SlipCurve> curves;
  std::vector<TireCompound> compounds;
  OwnedString path;
  int32_t checksum = -1;

  int32_t CurveCount() const { return static_cast<int32_t>(curves.size()); }
  int32_t CompoundCount() const { return static_cast<int32_t>(compounds.size()); }
  const TireCompound* CompoundByIndex(int32_t index) const;
  const TireCompound* CompoundByName(const char* name) const;
  const SlipCurve* CurveByName(const char* name) const;
  void Clear();
};

// 0 read, -1 when the file does not open or its sections miscount (logged).
int32_t ReadTireBrandFile(TireBrand& brand, const char* path);

struct LoadCurve {
  double a = 0, b = 0, c = 0, d = 1;
  double endLoad = 0;
  double At(double load) const;
};
void FitCubicSegment(double slope, double value, double end_load, LoadCurve& out);

struct TirePeakSlip {
  double mean = 0, halfDifference = 0, loadFactor = 0, inverseLoadFactor = 0;
  void Init(double a, double b, double c);
};

struct TireSensitivity {
  float slope = 0, scale = 0;
  void Init(double a, double b);
};

class TireManager {
 public:
  // Upper bounds of what one brand file may declare (logged when exceeded).
  static constexpr int32_t kMaxCurves = 1024;
  static constexpr int32_t kMaxCompounds = 1024;
  // Most slip-curve points one brand file holds in all: real brands hold a few
  // thousand, and the per-curve and per-file caps alone allow tens of millions.
  static constexpr int32_t kMaxBrandPoints = 262144;

  bool LoadBrands();
  void Clear();
  int32_t BrandCount() const { return static_cast<int32_t>(brands_.size()); }
  TireBrand* BrandByIndex(int32_t index);
  TireBrand* FindTireBrand(const char* name);
  // Tests and tools: one brand read from a path, added to the list.
  TireBrand* AddBrandFile(const char* path);
  void ResetForTest() { brands_.clear(); }

 private:
  std::vector<TireBrand> brands_;
};

extern TireManager gTireManager;
