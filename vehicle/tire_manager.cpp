/*
 * Loads tyre brand files and keeps their slip curves and compounds for lookup by index or name.
 * LoadBrands finds and sorts the files, and a BrandFileReader goes through each one twice: once to
 * count the sections, once to fill them. Curve sections end in SlipCurve::Build, which fits a
 * normalised spline, and compound sections in TireCompound::Finish, which derives the averages.
 * Lookups return pointers into the manager's own vectors, so reloading, clearing or adding brands
 * can leave them dangling.
 */
#include "vehicle/tire_manager.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/ascii.h"
#include "common/config_line.h"
#include "common/file_checksum.h"
#include "common/file_finder.h"
#include "common/owned_string.h"
#include "common/rotation.h"
#include "common/trace.h"
#include "shell/config.h"
#include "shell/game.h"
#include "vehicle/data_checksum.h"
#include "vehicle/data_lines.h"

TireManager gTireManager;

namespace {

constexpr double kRpmToRadPerSec = 0.10471975511965977;
constexpr double kRadPerSecToRpm = 9.549296585513721;
constexpr double kDegToRad = 0.017453292519943295;

// Lookups and Init functions use this to keep quiet during a run, where a repeated miss would
// flood the trace.
bool InRun() { return gGame.phase == Game::kRun; }

// Solves the 4x4 system rows (augmented) through the common solver.
bool Solve4(double m[4][5], double out[4]) {
  double* rows[4] = {m[0], m[1], m[2], m[3]};
  if (SolveLinearSystem(rows, 4) != 0) return false;
  for (int i = 0; i < 4; ++i) {
    out[i] = m[i][4];
    // A solution that overflowed counts as a failure, so that callers use their fallback instead
    // of storing infinities.
    if (!std::isfinite(out[i])) return false;
  }
  return true;
}

}  // namespace

void TireWheelParams::SetDefaults() {
  // Covers what is not set below, such as the lobe fields, speedEffects and the curve names. The
  // type must stay trivially copyable for this.
  std::memset(this, 0, sizeof *this);
  dryLatLong[0] = dryLatLong[1] = 1.3;
  wetLatLong[0] = wetLatLong[1] = 1.0;
  radius = 0.325;
  radiusRpm = 4e-06;
  width = 0.365;
  springBase = 50000;
  springKpa = 1000;
  damper = 500;
  loadSens[0] = -2e-05;
  loadSens[1] = 0.1;
  loadSens[2] = 45000;
  latPeak[0] = longPeak[0] = 0.1;
  latPeak[1] = longPeak[1] = 0.2;
  latPeak[2] = longPeak[2] = 30000;
  // Angles are held in radians, as ReadWheelKeys stores them.
  camberLatLong[0] = 2.5 * kDegToRad;
  camberLatLong[1] = 0.1;
  rollingResistance = 1000;
  heating[0] = 0.487;
  heating[1] = 0.01;
  transfer[0] = 0.006;
  transfer[1] = 0.004;
  transfer[2] = 0.0001;
  heatDistrib[0] = 0.24;
  heatDistrib[1] = 41;
  airTreadRate = 0.005;
  wearRate = 3.72e-08;
  softness = 0.5;
  aiSens[0] = aiSens[1] = 1.0;
  aiGripMult = 1.0;
  aiPeakSlip = 0.0625;
  // Rounded to float first; the plain double literal would give a slightly different value.
  aiWear = static_cast<double>(1e-08f);
  optimumTemp = 90;
  referenceTemp = 20;
  optimumPressureBase = 139;
  pressureMult = 0;
  gripTempPress[0] = gripTempPress[1] = 1.0;
  gripTempPress[2] = 0.3;
}

// ---- Slip curves ----

void SlipCurve::Clear() {
  count = 0;
  segments.clear();
  peakPosition = 0;
  dropoffSlope = 0;
}

// Maps slip to x, a position counted in data points, and evaluates the cubic there. Up to the
// peak, x scales with slip / peak_slip. Past it, dropoffFunction blends two tails: 0 keeps the
// file's step, 1 stretches the tail with the peak slip. With peakPosition 10, step 0.01, peak_slip
// 0.05 and slip 0.1, x is 15 for 0 and 20 for 1. An unbuilt curve gives 0.
double SlipCurve::Evaluate(double peak_slip, double slip) const {
  if (count <= 0 || segments.size() < static_cast<size_t>(count) * 4) return 0;
  double x;
  if (slip <= peak_slip)
    x = slip / peak_slip * peakPosition;
  else
    x = peakPosition * (1 + (slip - peak_slip) * (dropoffFunction / peak_slip + dropoffSlope));
  // Negative, NaN, infinite and too-large x all take the last segment.
  int32_t seg = count - 1;
  if (x >= 0 && x < static_cast<double>(count - 1)) seg = static_cast<int32_t>(std::floor(x));
  const double* s = &segments[static_cast<size_t>(seg) * 4];
  if (seg == count - 1) return s[3];  // the constant tail; x itself may be infinite or NaN
  return ((s[0] * x + s[1]) * x + s[2]) * x + s[3];
}

// Fits one cubic per interval through the points, finds the highest value and scales the curve so
// that its peak is 1. The members are filled only at the end, so a failed build leaves an empty
// curve.
bool SlipCurve::Build(const std::vector<double>& y, double step, const char* file, int32_t line) {
  Clear();
  const char* nm = name.CStr();
  // Written as a negation so that a NaN step is refused too.
  if (!(step > 0)) {
    SW_TRACE(1, "Tire slip curve step must be positive for curve \"%s\"", nm);
    return false;
  }
  const int32_t n = static_cast<int32_t>(y.size());
  if (n < 3) {
    SW_TRACE(1, "Need at least %d data points found for tire slip curve \"%s\"", 3, nm);
    return false;
  }
  if (y[0] != 0) {
    SW_TRACE(1, "First data point must be zero in tire slip curve \"%s\"", nm);
    return false;
  }
  std::vector<double> slope(static_cast<size_t>(n), 0.0);
  // Extends the next two slopes backwards: 0, 1, 4, 9 has slopes 2 and 4 at points 1 and 2, so the
  // first becomes 2 * 2 - 4 = 0. Three points are too few for this and use the first difference.
  slope[0] = n < 4 ? y[1] - y[0] : ((y[2] - y[0]) * 2 - (y[3] - y[1])) * 0.5;
  for (int32_t i = 0; i < n - 2; ++i) slope[i + 1] = (y[i + 2] - y[i]) * 0.5;
  // Flat at the end, so the last cubic runs smoothly into the constant tail.
  slope[n - 1] = 0;

  std::vector<double> seg(static_cast<size_t>(n) * 4, 0.0);
  for (int32_t i = 0; i + 1 < n; ++i) {
    const double x0 = i, x1 = i + 1.0;
    // Two rows fix the values at both ends and two the slopes, so neighbouring segments join
    // without a kink. x is the absolute point index, not an offset in the segment, and Evaluate
    // relies on that.
    double m[4][5] = {{x0 * x0 * x0, x0 * x0, x0, 1, y[i]},
                      {x1 * x1 * x1, x1 * x1, x1, 1, y[i + 1]},
                      {3 * x0 * x0, 2 * x0, 1, 0, slope[i]},
                      {3 * x1 * x1, 2 * x1, 1, 0, slope[i + 1]}};
    double r[4];
    double* out = &seg[static_cast<size_t>(i) * 4];
    if (Solve4(m, r)) {
      std::memcpy(out, r, sizeof r);
    } else {  // the straight line through both points
      out[0] = out[1] = 0;
      out[2] = y[i + 1] - y[i];
      out[3] = y[i] - out[2] * x0;
    }
  }
  double* last = &seg[static_cast<size_t>(n - 1) * 4];
  last[0] = last[1] = last[2] = 0;
  last[3] = y[n - 1];

  auto at = [&seg](int32_t i, double x) {
    const double* s = &seg[static_cast<size_t>(i) * 4];
    return ((s[0] * x + s[1]) * x + s[2]) * x + s[3];
  };
  double peak = -HUGE_VAL, peak_x = 0;
  auto consider = [&](double v, double x) {
    // Strictly greater, so the first of several equal peaks wins.
    if (v > peak) {
      peak = v;
      peak_x = x;
    }
  };
  for (int32_t i = 0; i < n; ++i) {
    const double* s = &seg[static_cast<size_t>(i) * 4];
    consider(at(i, i), i);
    if (s[0] != 0) {  // roots of 3A x^2 + 2B x + C
      const double a = 3 * s[0], b = 2 * s[1], c = s[2];
      const double disc = b * b - 4 * a * c;
      if (disc >= 0) {
        const double q = std::sqrt(disc);
        for (double r : {(-b - q) / (2 * a), (-b + q) / (2 * a)})
          if (r > i && r < i + 1) consider(at(i, r), r);
      }
    }
    if (i + 1 < n) consider(at(i, i + 1.0), i + 1.0);
  }
  // A curve that never rises above zero has nothing to normalise by.
  if (!(peak > 0) || !std::isfinite(peak)) {
    SW_TRACE(1, "%s line %d: tire slip curve \"%s\" has no positive peak", file ? file : "", line, nm);
    return false;
  }
  // Dividing the coefficients scales the values but leaves the peak's position unchanged.
  for (double& v : seg) v /= peak;
  segments = std::move(seg);
  count = n;
  peakPosition = peak_x;
  // The division works because a curve that starts at zero and has a positive peak reaches it at a
  // position above zero.
  dropoffSlope = (1 - dropoffFunction) / (step * peakPosition);
  return true;
}

// ---- Compounds ----

TireCompound::TireCompound() {
  // Wheels that no selector in the file names keep these defaults.
  for (auto& w : wheels) w.SetDefaults();
}

// Averages grip over four wheels and two directions, hence the 8, so it must run after the wheels
// are filled.
void TireCompound::Finish() {
  double dry = 0, wet = 0, soft = 0;
  for (const auto& w : wheels) {
    dry += w.dryLatLong[0] + w.dryLatLong[1];
    wet += w.wetLatLong[0] + w.wetLatLong[1];
    soft += w.softness;
  }
  meanDryGrip = static_cast<float>(dry / 8);
  meanWetGrip = static_cast<float>(wet / 8);
  // Softer means a lower level: a mean softness of 0.5 gives 15, and 1.0 gives 7.5, which is cut
  // to 7. The limits keep the result within 7 to 15.
  double lv = 22.5 - 15 * (soft / 4);
  // Limited before the conversion: a NaN or huge softness must not reach the cast.
  if (!(lv >= 7)) lv = 7;
  if (lv > 15) lv = 15;
  level = static_cast<int32_t>(lv);
}

// Scales the pressure share by the ratio of absolute temperatures, as for a gas at fixed volume.
// The defaults with p = 139 give 50000 + 139000 * 363.16 / 293.16, about 222190. referenceTemp
// must stay above -273.16.
double TireCompound::TemperatureScaled(const TireWheelParams& w, double p) {
  return w.springBase + w.springKpa * p * (w.optimumTemp + 273.16) / (w.referenceTemp + 273.16);
}

// ---- Load curves and small records ----

void FitCubicSegment(double slope, double value, double end_load, LoadCurve& out) {
  if (slope > 0) slope = -slope;
  if (value < 0) value = 0;
  if (value > 1) value = 1;
  const double e = end_load;
  double m[4][5] = {{0, 0, 0, 1, 1}, {0, 0, 1, 0, slope}, {e * e * e, e * e, e, 1, value}, {3 * e * e, 2 * e, 1, 0, 0}};
  double r[4];
  if (Solve4(m, r)) {
    out.a = r[0];
    out.b = r[1];
    out.c = r[2];
    out.d = r[3];
  } else {
    out.a = out.b = out.c = 0;
    out.d = 1;
  }
  out.endLoad = end_load;
}

double LoadCurve::At(double load) const {
  // Past endLoad the cubic would turn away from its end value, so the load is held there. A NaN
  // load fails the comparison and takes endLoad too.
  const double x = load < endLoad ? load : endLoad;
  return ((a * x + b) * x + c) * x + d;
}

// Stores a and b as mean plus and minus halfDifference: 0.1 and 0.2 become 0.15 and -0.05. A load
// factor of zero or less gets an inverse of 0 instead of a division by zero.
void TirePeakSlip::Init(double a, double b, double c) {
  mean = (a + b) / 2;
  halfDifference = (a - b) / 2;
  loadFactor = c;
  if (c > 0) {
    inverseLoadFactor = 1 / c;
  } else {
    inverseLoadFactor = 0;
    if (!InRun()) SW_TRACE(1, "Tire load factor should be positive");
  }
}

// Sets the slope of a line that is 1 at zero and a at b: 0.8 at 50 gives -0.004. A b that is not
// positive is replaced by the largest float, which makes the slope practically zero.
void TireSensitivity::Init(double a, double b) {
  const double s = b > 0 ? b : 3.4028235e38;
  scale = static_cast<float>(s);
  slope = static_cast<float>((a - 1) / s);
}

// ---- Brands ----

void TireBrand::Clear() {
  curves.clear();
  compounds.clear();
  checksum = -1;
}

const TireCompound* TireBrand::CompoundByIndex(int32_t index) const {
  if (index < 0 || index >= CompoundCount()) {
    SW_TRACE(1, "Tire brand doesn't have compound index %d", index);
    return nullptr;
  }
  return &compounds[static_cast<size_t>(index)];
}

// Ignores case and returns the first match, so a later compound of the same name is out of reach
// here. A null name matches nothing.
const TireCompound* TireBrand::CompoundByName(const char* text) const {
  for (const auto& c : compounds)
    if (text && AsciiEqualNoCase(c.name.CStr(), text)) return &c;
  SW_TRACE(1, "Tire brand doesn't have compound name %s", text ? text : "");
  return nullptr;
}

const SlipCurve* TireBrand::CurveByName(const char* text) const {
  for (const auto& c : curves)
    if (text && AsciiEqualNoCase(c.name.CStr(), text)) return &c;
  SW_TRACE(1, "Tire brand doesn't have curve name %s", text ? text : "");
  return nullptr;
}

namespace {

// Wheels each selector names: bits 0..3 front left, front right, rear left, rear right.
// Tested in this order as substrings, so that FRONTLEFT: is not taken for LEFT:.
const struct {
  const char* text;
  int mask;
} kSelectors[] = {{"NONE:", 0},  {"FRONTLEFT:", 1}, {"FRONTRIGHT:", 2}, {"REARLEFT:", 4}, {"REARRIGHT:", 8},
                  {"FRONT:", 3}, {"REAR:", 12},     {"LEFT:", 5},       {"RIGHT:", 10},   {"ALL:", 15}};

// Tries every key on the one line; a key that is not there leaves its field as it was. Units are
// converted on the way in: 3000 for LobeZeroLiftRPM is stored as about 314.16 rad/s, and
// RadiusRPM, a per-rpm rate, is multiplied by 9.549 to become per rad/s.
void ReadWheelKeys(ConfigLine& cl, TireWheelParams& w) {
  const struct {
    const char* key;
    double* field;
    int count;
    double first_scale;  // applied to the first value only when the whole list parsed
    double all_scale;
  } keys[] = {
      {"DryLatLong", w.dryLatLong, 2, 1, 1},
      {"WetLatLong", w.wetLatLong, 2, 1, 1},
      {"Radius", &w.radius, 1, 1, 1},
      {"RadiusRPM", &w.radiusRpm, 1, kRadPerSecToRpm, 1},
      {"Width", &w.width, 1, 1, 1},
      {"SpringBase", &w.springBase, 1, 1, 1},
      {"SpringkPa", &w.springKpa, 1, 1, 1},
      {"Damper", &w.damper, 1, 1, 1},
      {"LobeLift", &w.lobeLift, 1, 1, 1},
      {"LobePeak", &w.lobePeak, 1, 1, 1},
      {"LobeDwell", &w.lobeDwell, 1, kDegToRad, 1},
      {"LobeZeroLiftRPM", &w.lobeZeroLiftSpeed, 1, kRpmToRadPerSec, 1},
      {"LobesPerRev", &w.lobesPerRev, 1, 1, 1},
      {"LoadSens", w.loadSens, 3, 1, 1},
      {"SpeedEffects", w.speedEffects, 2, 1, 1},
      {"LatPeak", w.latPeak, 3, 1, 1},
      {"LongPeak", w.longPeak, 3, 1, 1},
      {"CamberLatLong", w.camberLatLong, 3, kDegToRad, 1},
      {"RollingResistance", &w.rollingResistance, 1, 1, 1},
      {"Heating", w.heating, 2, 1, 1},
      {"Transfer", w.transfer, 3, 1, 1},
      {"HeatDistrib", w.heatDistrib, 2, kDegToRad, 1},
      {"AirTreadRate", &w.airTreadRate, 1, 1, 1},
      {"WearRate", &w.wearRate, 1, 1, 1},
      {"Softness", &w.softness, 1, 1, 1},
      {"AISens", w.aiSens, 2, 1, 1},
      {"AIGripMult", &w.aiGripMult, 1, 1, 1},
      {"AIPeakSlip", &w.aiPeakSlip, 1, 1, 1},
      {"AIWear", &w.aiWear, 1, 1, 1},
      {"OptimumTemp", &w.optimumTemp, 1, 1, 1},
      {"Temperatures", &w.optimumTemp, 2, 1, 1},  // optimumTemp and referenceTemp lie side by side
      {"OptimumPressure", &w.optimumPressureBase, 2, 1, 1},
      {"OptimumPressureBase", &w.optimumPressureBase, 1, 1, 1},
      {"OptimumPressureMult", &w.pressureMult, 1, 1, 1},
      {"GripTempPress", w.gripTempPress, 3, 1, 1},
  };
  for (const auto& k : keys) {
    double* f = k.field;
    bool ok = false;
    if (k.count == 1) ok = cl.ReadDoubles(k.key, &f[0]);
    else if (k.count == 2) ok = cl.ReadDoubles(k.key, &f[0], &f[1]);
    else ok = cl.ReadDoubles(k.key, &f[0], &f[1], &f[2]);
    // Scaled only after a successful read; otherwise a value converted on an earlier line would be
    // converted again.
    if (ok) f[0] *= k.first_scale;
  }
  double ab[2];
  // A short form: one number serves both of the first two entries, the other the third.
  if (cl.ReadDoubles("TempAndPressGrip", &ab[0], &ab[1])) {
    w.gripTempPress[0] = w.gripTempPress[1] = ab[0];
    w.gripTempPress[2] = ab[1];
  }
  cl.ReadString("LatCurve", w.latCurve);
  cl.ReadString("BrakingCurve", w.brakingCurve);
  cl.ReadString("TractiveCurve", w.tractiveCurve);
}

// Reads one file into one brand. Run and the section readers share the same reader and line
// buffer, so a section's lines are used up before Run goes on. The brand and the path are borrowed
// and must outlive the object.
class BrandFileReader {
 public:
  BrandFileReader(TireBrand& brand, const char* path) : brand_(brand), path_(path) {}
  int32_t Run();

 private:
  // A section's next line: kEnd at the empty line that ends it or at the end of the file.
  int NextSectionLine() {
    for (;;) {
      const int kind = in_.Next(cl_);
      if (kind == DataLineReader::kEnd || kind == ConfigLine::kEmpty) return DataLineReader::kEnd;
      if (kind == ConfigLine::kContent) return kind;
    }
  }
  void ReadCurve(SlipCurve& curve);
  void ReadCompound(TireCompound& compound);

  TireBrand& brand_;
  const char* path_;
  DataLineReader in_;
  ConfigLine cl_;
  // Counts down over all curves of the file and is not refilled between them.
  int32_t points_left_ = TireManager::kMaxBrandPoints;
  bool over_budget_ = false;
};

// Takes settings until a line with DATA:, then numbers until the section ends. Anything after
// DATA: on its own line is not read as a point.
void BrandFileReader::ReadCurve(SlipCurve& curve) {
  double step = 0.01;
  char text[ConfigLine::kLineChars];
  std::vector<double> points;
  bool data = false;
  while (NextSectionLine() != DataLineReader::kEnd) {
    if (!data) {
      if (cl_.ReadString("Name", text)) curve.name.Assign(text);
      cl_.ReadDoubles("Step", &step);
      cl_.ReadDoubles("DropoffFunction", &curve.dropoffFunction);
      if (std::strstr(cl_.line, "DATA:")) data = true;
      continue;
    }
    char* cursor = cl_.line;
    while (*cursor) {
      cursor += std::strspn(cursor, " \t,");
      if (!*cursor) break;
      const size_t len = std::strcspn(cursor, " \t,");
      const char saved = cursor[len];
      // Cuts the token in place for strtod and the trace; the saved character goes back afterwards
      // so that the scan can go on.
      cursor[len] = 0;
      char* end = nullptr;
      const double v = std::strtod(cursor, &end);
      // The whole token must be a finite number, so "0.5x", "inf" and "nan" are skipped and the
      // points around them close up.
      if (end == cursor || *end || !std::isfinite(v)) {
        SW_TRACE(1, "Skipping unexpected data point \"%s\" in tire slip curve \"%s\"", cursor, curve.name.CStr());
      } else if (points_left_ == 0) {
        // The per-curve and per-brand caps multiply (tens of millions of points from
        // a small compressed file): the whole file is refused, not only this curve.
        SW_TRACE(1, "%s line %d: more than %d points in the brand's slip curves; the file is refused", path_,
                 in_.LineNumber(), TireManager::kMaxBrandPoints);
        over_budget_ = true;
        return;
      } else if (points.size() >= static_cast<size_t>(SlipCurve::kMaxPoints)) {
        SW_TRACE(1, "%s line %d: more than %d points in tire slip curve \"%s\"; the rest is dropped", path_,
                 in_.LineNumber(), SlipCurve::kMaxPoints, curve.name.CStr());
        cursor[len] = saved;
        // Leaves only this line. The outer loop still reads to the section's end, so Run carries
        // on behind it.
        break;
      } else {
        points.push_back(v);
        --points_left_;
      }
      cursor[len] = saved;
      cursor += len;
    }
  }
  // The result is not needed: a curve that fails stays in the list, empty, and evaluates to 0.
  curve.Build(points, step, path_, in_.LineNumber());
}

// Gathers keys in one record and copies it to the wheels of the current selector when the next
// selector or the section's end arrives. FRONT: has mask 3, for example, and fills wheels 0 and 1.
void BrandFileReader::ReadCompound(TireCompound& c) {
  char text[ConfigLine::kLineChars];
  TireWheelParams record;
  record.SetDefaults();
  int mask = 0;  // keys before the first selector go to a record that is never copied
  auto copy_out = [&] {
    for (int i = 0; i < 4; ++i)
      if (mask & (1 << i)) c.wheels[i] = record;
  };
  while (NextSectionLine() != DataLineReader::kEnd) {
    if (cl_.ReadString("Name", text)) c.name.Assign(text);
    int32_t wet = 0;
    if (cl_.ReadInts("WetWeather", &wet)) c.wetWeather = wet != 0 ? 1 : 0;
    for (const auto& s : kSelectors) {
      char* at = std::strstr(cl_.line, s.text);
      if (!at) continue;
      copy_out();
      // Each selector starts from the defaults, so keys do not carry over from the group before.
      record.SetDefaults();
      mask = s.mask;
      // The keys after the selector on its own line fill the new record.
      const char* rest = at + std::strlen(s.text);
      while (*rest == ' ') ++rest;
      // memmove, because source and target overlap; the extra byte is the terminator.
      std::memmove(cl_.line, rest, std::strlen(rest) + 1);
      break;
    }
    ReadWheelKeys(cl_, record);
  }
  // The last group has no selector after it to trigger the copy, and Finish needs its wheels.
  copy_out();
  c.Finish();
}

// Returns 0, or -1 when the file cannot be opened, passes a limit or has sections that do not add
// up. Name, path and checksum are set before the file is opened, so a brand that fails can still
// be identified.
int32_t BrandFileReader::Run() {
  brand_.Clear();
  brand_.path.Assign(path_);
  uint32_t sum = 0;
  if (FileChecksum(path_, kTireBrandChecksumParamA, kTireBrandChecksumParamB, sum))
    brand_.checksum = static_cast<int32_t>(sum);
  // The brand is named after its file, without folder or extension and in capitals:
  // "Tires/slick.tbc" becomes "SLICK".
  const char* base = path_;
  for (const char* p = path_; *p; ++p)
    if (*p == '\\' || *p == '/') base = p + 1;
  char name[64];
  CopyCut(name, sizeof name, base);
  if (char* dot = std::strrchr(name, '.')) *dot = 0;
  for (char* p = name; *p; ++p) *p = AsciiToUpper(*p);
  brand_.name.Assign(name);

  if (!in_.Open(path_)) {
    SW_TRACE(1, "Could not open %s", path_);
    return -1;
  }
  int32_t curves = 0, compounds = 0;
  // The first pass only counts section headers, so both lists get their final size before anything
  // is read into them.
  for (int kind; (kind = in_.Next(cl_)) != DataLineReader::kEnd;) {
    if (std::strstr(cl_.line, "[SLIPCURVE]")) ++curves;
    if (std::strstr(cl_.line, "[COMPOUND]")) ++compounds;
  }
  if (in_.Capped()) SW_TRACE(1, "%s: more than %d lines; the rest is ignored", path_, DataLineReader::kMaxLines);
  if (curves > TireManager::kMaxCurves || compounds > TireManager::kMaxCompounds) {
    SW_TRACE(1, "%s line %d: more than %d slip curves or compounds", path_, in_.LineNumber(), TireManager::kMaxCurves);
    return -1;
  }
  brand_.curves.resize(static_cast<size_t>(curves));
  brand_.compounds.resize(static_cast<size_t>(compounds));
  if (compounds == 0) SW_TRACE(1, "No compounds found in %s", path_);

  in_.Rewind();
  int32_t curve_at = 0, compound_at = 0;
  for (int kind; (kind = in_.Next(cl_)) != DataLineReader::kEnd;) {
    if (std::strstr(cl_.line, "[SLIPCURVE]")) {
      if (curve_at >= curves) {
        SW_TRACE(1, "Bad syntax in file %s caused miscount of tire slip curves", path_);
        return -1;
      }
      ReadCurve(brand_.curves[static_cast<size_t>(curve_at++)]);
      if (over_budget_) {
        // Drops the curves already read too, so that no partly read brand is left behind.
        brand_.curves.clear();
        brand_.compounds.clear();
        return -1;
      }
    } else if (std::strstr(cl_.line, "[COMPOUND]")) {
      if (compound_at >= compounds) {
        SW_TRACE(1, "Bad syntax in file %s caused miscount of tire compounds", path_);
        return -1;
      }
      ReadCompound(brand_.compounds[static_cast<size_t>(compound_at++)]);
    }
  }
  // The first pass sees every line, but in the second a section swallows everything up to its
  // empty line. A header that follows without an empty line between is therefore counted but never
  // reached, and the file is refused here.
  if (curve_at < curves || compound_at < compounds) {
    SW_TRACE(1, "Bad syntax in file %s caused miscount", path_);
    return -1;
  }
  return 0;
}

}  // namespace

// A null path returns -1 and leaves the brand as it was.
int32_t ReadTireBrandFile(TireBrand& brand, const char* path) {
  if (!path) return -1;
  BrandFileReader reader(brand, path);
  return reader.Run();
}

// ---- Manager ----

bool TireManager::LoadBrands() {
  // The precision set for the curve fitting must be put back on both ways out.
  const int32_t fpu = SetFpuPrecision(kFpuPrecision53);
  Clear();
  const std::string folder = std::string(gConfig.seasonDir.CStr()) + gConfig.vehiclesDir.CStr();
  std::vector<std::string> found;
  {
    FileFinder finder;  // the shared finder may be in use by the caller
    finder.Search("*.tbc", true, folder.c_str(), true);
    // Sorting keeps brand indices independent of the order in which the folder is listed.
    finder.Sort(FileFinder::kNameAscending);
    for (bool more = finder.First(); more; more = finder.Next())
      if (const char* rel = finder.GetPath()) found.emplace_back(rel);
  }
  if (found.empty()) {
    SW_TRACE(1, "No tire brands (*.tbc) in %s or memory allocation error", folder.c_str());
    RestoreFpuPrecision(fpu);
    return false;
  }
  // There is one entry per file found, and read failures do not remove any. An unreadable file, or
  // one not reached after a stop, leaves a brand without curves or compounds.
  brands_.resize(found.size());
  // A stop signal during start-up ends the list early (the program is ending).
  for (size_t i = 0; i < found.size() && !Game::StopAsked(); ++i)
    ReadTireBrandFile(brands_[i], (folder + found[i]).c_str());
  RestoreFpuPrecision(fpu);
  return true;
}

void TireManager::Clear() { brands_.clear(); }

TireBrand* TireManager::BrandByIndex(int32_t index) {
  if (index < 0 || index >= BrandCount()) {
    if (!InRun()) SW_TRACE(1, "Non-existent tire brand index %d", index);
    return nullptr;
  }
  return &brands_[static_cast<size_t>(index)];
}

// Matches without regard to case; the first brand in file order wins.
TireBrand* TireManager::FindTireBrand(const char* text) {
  for (auto& b : brands_)
    if (text && AsciiEqualNoCase(b.name.CStr(), text)) return &b;
  if (!InRun()) SW_TRACE(1, "Non-existent tire brand \"%s\"", text ? text : "");
  return nullptr;
}

// Returns the new brand even if reading failed, so check its contents. Growing the vector may move
// the others, which invalidates brand pointers handed out earlier.
TireBrand* TireManager::AddBrandFile(const char* path) {
  brands_.emplace_back();
  ReadTireBrandFile(brands_.back(), path);
  return &brands_.back();
}
