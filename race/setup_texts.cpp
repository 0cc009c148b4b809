// The garage's value texts: each setting of the setup and the last run's readouts as
// short texts in the player's units.
#include <cstdio>
#include <cstring>

#include "common/owned_string.h"
#include "common/round_int.h"
#include "common/text_dictionary.h"
#include "race/vehicle_setup.h"
#include "vehicle/tire_manager.h"

namespace {

constexpr double kMetresToCm = 100.0;
constexpr double kCmToInches = 0.39370078740157477;
constexpr double kNPerMmToLbsPerIn = 5.710147155067049063;
constexpr double kKpaToPsi = 0.14503773773870307;
constexpr double kLitresToGallons = 0.26417203728418465;
constexpr double kRadiansToDegrees = 57.29577951308232;
constexpr double kRadPerSecToRpm = 9.549296585513721;
constexpr double kNewtonsToLbs = 0.2248089431128759419;
constexpr double kWedgeCornerWeight = 16.68;
// The game's fonts draw the degree sign at this single byte.
constexpr char kDegreeSign = static_cast<char>(176);

// The values index unitNames, and the first three must stay 0 to 2 because the loop in
// FillUnitNames counts through them.
enum Unit { kPressureUnit = 0, kLengthUnit, kAngleUnit, kSpringUnit, kDampingUnit, kVolumeUnit };

// Translate() hands back one shared buffer: each piece is copied out before the next.
void TranslatedCopy(bool translate, const char* key, char* out, size_t size) {
  // Without translation the key itself becomes the text.
  CopyBounded(out, translate ? gTextDictionary.Translate(key) : key, size - 1);
}

// The array is taken by reference so that N is its real size; a plain pointer does not compile
// here.
template <size_t N>
void Put(char (&text)[N], const char* format, double a, const char* unit) {
  FormatBounded(text, N - 1, format, a, unit);
}

template <size_t N>
void PutInt(char (&text)[N], const char* format, int32_t a, const char* unit) {
  FormatBounded(text, N - 1, format, a, unit);
}

}  // namespace

// Has to run again after units changes, since the setting texts read the names stored here while
// choosing their conversions from units directly.
void VehicleSetup::FillUnitNames(bool translate) {
  const bool imperial = units == 1;
  // The imperial flag picks the column, 0 for metric and 1 for imperial.
  const char* single[3][2] = {{"kPa", "psi"}, {"cm", "in"}, {"deg", "deg"}};
  for (int u = 0; u < 3; ++u) TranslatedCopy(translate, single[u][imperial], unitNames[u], sizeof unitNames[u]);
  char a[128], b[128], c[128];
  TranslatedCopy(translate, imperial ? "lbs" : "N", a, sizeof a);
  TranslatedCopy(translate, imperial ? "in" : "mm", b, sizeof b);
  FormatBounded(unitNames[kSpringUnit], sizeof unitNames[0] - 1, "%s/%s", a, b);
  // a still holds the force unit from the spring text. Only the length is replaced, because metric
  // damping is per metre where spring rate is per millimetre.
  TranslatedCopy(translate, imperial ? "in" : "m", b, sizeof b);
  TranslatedCopy(translate, "s", c, sizeof c);
  FormatBounded(unitNames[kDampingUnit], sizeof unitNames[0] - 1, "%s/%s/%s", a, b, c);
  TranslatedCopy(translate, imperial ? "gal" : "L", unitNames[kVolumeUnit], sizeof unitNames[0]);
}

void VehicleSetup::UnitNames() { FillUnitNames(true); }

void VehicleSetup::SetWheelTemperature(int32_t wheel, float kelvin) {
  if (wheel >= 0 && wheel < kCorners) brakeTemp_k[wheel] = kelvin;
}

void VehicleSetup::SetWheelReadout(int32_t wheel, float disc_thickness_m) {
  if (wheel >= 0 && wheel < kCorners) brakeThickness_m[wheel] = disc_thickness_m;
}

void VehicleSetup::SetTireTemperature(int32_t wheel, int32_t zone, float kelvin) {
  // Zones 0 to 2 are stored; zone 3 is a request for all of them in FormatTireTemperatures and has
  // no slot here.
  if (wheel >= 0 && wheel < kCorners && zone >= 0 && zone < 3) tireTemp_k[wheel][zone] = kelvin;
}

namespace {

// The shared forms of the setting texts.
struct SettingText {
  // Both members are references and the result goes straight into s.text, so an instance is meant
  // to live only within one format call.
  const VehicleSetup& setup;
  SetupSetting& s;
  bool imperial() const { return setup.units == 1; }
  const char* unit(int u) const { return setup.unitNames[u]; }

  void Length(double metres) {
    const double cm = metres * kMetresToCm;
    // 0.05 m reads 5.0 in centimetres or 1.969 in inches; the imperial form carries more decimals.
    if (imperial()) Put(s.text, "%.3f %s", cm * kCmToInches, unit(kLengthUnit));
    else Put(s.text, "%.1f %s", cm, unit(kLengthUnit));
  }
  void Spring(bool zero_allowed) {
    // Index 0 can mean that no bar is fitted, and then 0 is shown whatever Value gives. The factor
    // turns N/m into N/mm: 150000 reads 150, or 857 in lbs/in.
    const double n_per_mm = zero_allowed && s.index == 0 ? 0.0 : s.Value() * 0.001;
    PutInt(s.text, "%d %s", RoundToInt(imperial() ? n_per_mm * kNPerMmToLbsPerIn : n_per_mm), unit(kSpringUnit));
  }
  // Steps are shown counting from 1, while index counts from 0.
  void StepNumber() { FormatBounded(s.text, sizeof s.text - 1, "%d", s.index + 1); }
  void Percent(double fraction) { FormatBounded(s.text, sizeof s.text - 1, "%d%%", RoundToInt(fraction * 100)); }
  void Angle(const char* format) { Put(s.text, format, s.Value() * kRadiansToDegrees, unit(kAngleUnit)); }
  void Pressure(double kpa) {
    // 150 kPa reads 150 in metric and 21.8 in psi.
    if (imperial()) Put(s.text, "%.1f %s", kpa * kKpaToPsi, unit(kPressureUnit));
    else PutInt(s.text, "%d %s", RoundToInt(kpa), unit(kPressureUnit));
  }
  void Fuel(double litres) {
    if (imperial()) Put(s.text, "%4.1f %s", litres * kLitresToGallons, unit(kVolumeUnit));
    else PutInt(s.text, "%d %s", RoundToInt(litres), unit(kVolumeUnit));
  }
  void NotAvailable() { CopyBounded(s.text, gTextDictionary.Translate("N/A"), sizeof s.text - 1); }
};

// A tooth count not above 0 gives a ratio of 0 rather than a division by it.
double PairRatio(int32_t first, int32_t second) { return first > 0 ? static_cast<double>(second) / first : 0.0; }

}  // namespace

void VehicleSetup::FormatCornerSetting(int32_t c, int32_t j) {
  // An index out of range leaves all texts as they were.
  if (c < 0 || c >= kCorners || j < 0 || j >= kCornerSettings) return;
  SettingText t{*this, corner[c][j]};
  const double v = t.s.Value();
  switch (j) {
    case kCamber: t.Angle("%.1f %s"); break;
    case kPressure: t.Pressure(v); break;
    case kRideHeight: {
      // Wedge moves the diagonal: the front right down, the rear left up.
      const double k = c == 1 ? -0.5 : (c == 2 ? 0.5 : 0.0);
      // The wedge shift is only shown, not stored: with wedge 2 and wedgePushrod 0.001 the front
      // right reads 0.1 cm lower and the rear left 0.1 cm higher. Both texts must be formatted
      // again when wedge changes.
      t.Length(v + k * general[kWedge].Value() * wedgePushrod);
      break;
    }
    case kPacker:
    case kBrakeDisc: t.Length(v); break;
    case kSpring: t.Spring(false); break;
    default: t.StepNumber(); break;  // dampers and brake pad
  }
}

// Settings are grouped by how they are shown, and those without a case of their own fall to the
// gear test or the plain step number. Some texts also depend on other settings, so changing one
// can leave another's text stale.
void VehicleSetup::FormatGeneralSetting(int32_t n) {
  if (n < 0 || n >= kGeneralSettings) return;
  SettingText t{*this, general[n]};
  SetupSetting& s = general[n];
  const double v = s.Value();
  const bool imperial = units == 1;
  switch (n) {
    case kTireCompound: {
      TireBrand* brand = gTireManager.FindTireBrand(tireBrandName);
      const TireCompound* compound = brand ? brand->CompoundByIndex(s.index) : nullptr;
      CopyBounded(s.text, gTextDictionary.Translate(compound ? compound->name.CStr() : "Unknown"), sizeof s.text - 1);
      break;
    }
    case 1: case 2: case 31:
      // The value is the share of the second side: 0.6 reads 40.0:60.0.
      FormatBounded(s.text, sizeof s.text - 1, "%4.1f:%4.1f", 100 - v * 100, v * 100);
      break;
    case kWedge: Put(s.text, "%.2f %s", v, gTextDictionary.Translate("turns")); break;
    case kFuel: t.Fuel(v); break;
    case 5: case 6:
      // The same two settings hold either a spring rate or a length in metres, as the flag says.
      // In both forms index 0 reads as zero when running without a bar is allowed.
      if (springBasedAntiSway) {
        t.Spring(allowNoAntiSway != 0);
      } else {
        const double cm = allowNoAntiSway && s.index == 0 ? 0.0 : v * 100;
        if (imperial) Put(s.text, "%.3f %s", cm * kCmToInches, unitNames[kLengthUnit]);
        else Put(s.text, "%.2f %s", cm, unitNames[kLengthUnit]);
      }
      break;
    case 7: case 8: t.Angle("%.2f %s"); break;
    case 9: case 10:
      if (imperial) Put(s.text, "%.2f %s", v * 100 * kCmToInches, unitNames[kLengthUnit]);
      else Put(s.text, "%.1f %s", v * 100, unitNames[kLengthUnit]);
      break;
    case 11: case 12: case 34: t.Angle("%.1f %s"); break;
    case 13: case 14: case 15: case 21: t.Length(v); break;
    case 16: case 22: t.Spring(false); break;
    case kRearWing:
      if (garageDisplayFlags & 1) t.StepNumber();
      else PutInt(s.text, "%d %s", RoundToInt(v), unitNames[kAngleUnit]);
      break;
    case 29:
      if (garageDisplayFlags & 2) t.StepNumber();
      else FormatBounded(s.text, sizeof s.text - 1, "%d%%", RoundToInt(100 - v));
      break;
    case 32: case 33: case 35: case 36: case 37: t.Percent(v); break;
    case kRevLimit: {
      const int32_t rpm = RoundToInt(v * kRadPerSecToRpm);
      // Padding the last three digits keeps inner zeros: 9049 splits into 9 and 049 and still
      // reads 9049.
      FormatBounded(s.text, sizeof s.text - 1, "%d%03d", rpm / 1000, rpm % 1000);
      break;
    }
    // Here the index is itself the number, so the first step reads 0, not 1.
    case 41: case kNumPitstops: FormatBounded(s.text, sizeof s.text - 1, "%d", s.index); break;
    case kFinalDrive: {
      const int32_t first = gearTable.FinalFirst(s.index), second = gearTable.FinalSecond(s.index);
      const GearPair& bevel = gearTable.bevel;
      if (garageDisplayFlags & 4) {
        char word[64];
        CopyBounded(word, gTextDictionary.Translate("bevel"), sizeof word - 1);
        FormatBounded(s.text, sizeof s.text - 1, "%2d/%2d (%s %2d/%2d)", first, second, word, bevel.first,
                      bevel.second);
      } else {
        // Bevel and final pair multiply: 20/25 and 10/40 give 1.25 times 4, shown as 5.00:1. A
        // missing tooth count gives 0 rather than a division by zero.
        const double ratio = first > 0 && bevel.first > 0
                                 ? static_cast<double>(bevel.second) * second / (static_cast<double>(bevel.first) * first)
                                 : 0.0;
        FormatBounded(s.text, sizeof s.text - 1, "%.2f:1", ratio);
      }
      break;
    }
    case kPitstop3 - 2: case kPitstop3 - 1: case kPitstop3:
      // The fuel for a stop is shown only when that many stops are planned: the three cases need
      // an index of at least 1, 2 and 3 in turn.
      if (general[kNumPitstops].index >= n - (kPitstop3 - 3)) t.Fuel(v);
      else t.NotAvailable();
      break;
    default:
      if (n >= kReverse && n <= kGear7) {
        if (!s.available) {
          t.NotAvailable();
          break;
        }
        const int32_t first = gearTable.GearFirst(s.index), second = gearTable.GearSecond(s.index);
        // The overall ratio uses the current final drive, so the gear texts must be formatted
        // again when that setting changes.
        const double overall = gearTable.OverallRatio(s.index, general[kFinalDrive].index);
        if (garageDisplayFlags & 4)
          FormatBounded(s.text, sizeof s.text - 1, "%2d/%2d (%.3f)", first, second, overall);
        else
          FormatBounded(s.text, sizeof s.text - 1, "%.2f (%.2f)", PairRatio(first, second), overall);
      } else {
        t.StepNumber();  // 17-20, 23-27, 30, 38, 40
      }
      break;
  }
}

// Splits the force w, in newtons, by the right and rear shares. Wedge is added on one diagonal and
// taken from the other, so the four results still sum to w. Without wedge, w = 7000, r = 0.5 and b
// = 0.55 put 1575 on each front corner and 1925 on each rear one.
void VehicleSetup::FormatCornerWeight(double w, int32_t c, char* out, size_t size) const {
  if (!out || size == 0) return;
  const double r = general[kCGRight].Value(), b = general[kCGRear].Value();
  const double wedge = kWedgeCornerWeight * general[kWedge].Value();
  double n = 0;
  switch (c) {
    case 0: n = w * (1 - r) * (1 - b) - wedge; break;
    case 1: n = w * r * (1 - b) + wedge; break;
    case 2: n = w * b * (1 - r) + wedge; break;
    case 3: n = w * r * b - wedge; break;
    // An unknown corner gives an empty text instead of leaving old contents in the buffer.
    default: out[0] = '\0'; return;
  }
  if (units == 1) FormatBounded(out, size - 1, "%.1f %s", n * kNewtonsToLbs, "lbs");
  else FormatBounded(out, size - 1, "%.1f %s", n, "N");
}

namespace {

int32_t DisplayDegrees(double kelvin, bool imperial) {
  const double c = kelvin - 273.16;
  // The two scales meet at -40, so shifting by 40 leaves only the factor: 100 becomes 140 * 1.8 -
  // 40 = 212.
  return RoundToInt(imperial ? (c + 40) * 1.8 - 40 : c);
}

}  // namespace

void VehicleSetup::FormatTemperature(double kelvin, char* out, size_t size) const {
  if (!out || size == 0) return;
  FormatBounded(out, size - 1, "%d%c%s", DisplayDegrees(kelvin, units == 1), kDegreeSign, units == 1 ? "F" : "C");
}

void VehicleSetup::FormatTireTemperatures(int32_t wheel, char* out, size_t size, int32_t zone) const {
  if (!out || size == 0) return;
  // The text is emptied before the checks, so a bad wheel or zone yields an empty string.
  out[0] = '\0';
  if (wheel < 0 || wheel >= kCorners || zone < 0 || zone > 3) return;
  const bool imperial = units == 1;
  const float* z = tireTemp_k[wheel];
  // Zone 3 asks for all three zones in one text; 0 to 2 give a single number. No unit is added in
  // either form.
  if (zone == 3)
    FormatBounded(out, size - 1, "%3d/%3d/%3d", DisplayDegrees(z[0], imperial), DisplayDegrees(z[1], imperial),
                  DisplayDegrees(z[2], imperial));
  else
    FormatBounded(out, size - 1, "%3d", DisplayDegrees(z[zone], imperial));
}

void VehicleSetup::FormatTirePressure(int32_t wheel, char* out, size_t size) const {
  if (!out || size == 0) return;
  out[0] = '\0';
  if (wheel < 0 || wheel >= kCorners) return;
  const double kpa = tirePressure_kpa[wheel];
  // Unlike the temperature and weight texts, this one takes its unit from unitNames, so
  // FillUnitNames must have run for the current units.
  if (units == 1) FormatBounded(out, size - 1, "%.1f %s", kpa * kKpaToPsi, unitNames[kPressureUnit]);
  else FormatBounded(out, size - 1, "%d %s", RoundToInt(kpa), unitNames[kPressureUnit]);
}
