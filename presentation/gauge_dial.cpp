#include "presentation/gauge_dial.h"

#include <cmath>

namespace {

float Fahrenheit(float kelvin) { return (kelvin - 273.16f + 40.0f) * 1.8f - 40.0f; }

}  // namespace

bool GaugeDial::Convert(int32_t kind, float raw, float& value, float& minimum, float& maximum) {
  switch (kind) {
    case kRpm:
      value = raw * 9.549296585513721f;
      minimum = 0.0f;
      maximum = 10000.0f;
      break;
    case kWaterTemp:
    case kOilTemp:
      value = Fahrenheit(raw);
      minimum = 120.0f;
      maximum = 280.0f;
      break;
    case kOilPressure:
      value = raw * 0.14503774f;
      minimum = -3.0f;
      maximum = 100.0f;
      break;
    case kFuelPressure:
      value = raw * 0.14503774f;
      minimum = 0.0f;
      maximum = 12.0f;
      break;
    default:
      return false;
  }
  // NaN reads as the minimum.
  if (!(value >= minimum)) value = minimum;
  if (value > maximum) value = maximum;
  return true;
}

void GaugeDial::SetReading(int32_t kind, float raw) {
  float v = 0.0f, lo = 0.0f, hi = 0.0f;
  if (!Convert(kind, raw, v, lo, hi)) return;
  value = v - lo;
  range = hi - lo;
}

float GaugeDial::NeedleDegrees() const {
  const float s = startAngle, e = endAngle;
  const float share = range != 0.0f ? value / range : 0.0f;
  if (direction == 0) return s - share * (s > e ? s - e : 360.0f - (e - s));
  if (direction == 1) return s + share * (s > e ? 360.0f - (s - e) : e - s);
  return s;
}

void GaugeDial::NeedleCorners(float corners[4][2]) const {
  const float hw = needleWidth * 0.5f, hh = needleHeight * 0.5f;
  const float half_diagonal = std::sqrt(hw * hw + hh * hh);
  const float spread = std::atan2(hw, hh);
  const float a = NeedleDegrees() * kRadiansPerDegree;
  const float pi = 3.14159265f;
  const float at[4] = {a - spread, a + spread, a + pi - spread, a + pi + spread};
  for (int i = 0; i < 4; ++i) {
    corners[i][0] = needleX + half_diagonal * std::cos(at[i]);
    corners[i][1] = needleY - half_diagonal * std::sin(at[i]);
  }
}
