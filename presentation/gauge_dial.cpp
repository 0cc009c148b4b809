/*
 * Turns a raw engine reading into a needle angle and draws a dial with its needle as two textured
 * quads. LoadDial or LoadDialScaled has to run before LoadNeedle, because the needle takes its
 * centre from the dial rectangle stored by then. SetValue then converts and stores a reading,
 * draws the dial and sets the needle's vertices from NeedleDegrees and NeedleCorners. The object
 * owns its quads and textures and hands them back to VornEngine on Release or before a reload.
 */
#include "presentation/gauge_dial.h"

#include <cmath>

#include "engine/bitmap.h"
#include "engine/engine.h"
#include "engine/polygon.h"
#include "engine/texture.h"

namespace {

// A textured screen quad, drawn in one piece (clamped at its edges).
VornPolygon* MakeQuad(VornTexture* texture) {
  VornPolygon* p = nullptr;
  if (VornEngine::CreatePolygon(&p, 2, texture, texture ? 0x20 : 0, 0xC40) != 0) return nullptr;
  return p;
}

VornTexture* LoadArt(const char* name) {
  VornTexture* t = nullptr;
  if (!name || !*name) return nullptr;
  if (VornEngine::CreateTexture(&t, name, 0, 0, 0, 0, VornBitmap::kColourKeyed | VornBitmap::kSystemTexture, 0) != 0)
    return nullptr;
  return t;
}

// Both temperature scales meet at -40, so shifting by 40 leaves a plain factor of 1.8: 373.16 K is
// 100 C, 140 * 1.8 - 40 = 212 F.
float Fahrenheit(float kelvin) { return (kelvin - 273.16f + 40.0f) * 1.8f - 40.0f; }

}  // namespace

bool GaugeDial::Convert(int32_t kind, float raw, float& value, float& minimum, float& maximum) {
  switch (kind) {
    case kRpm:
      // Radians per second to turns per minute, 60 / (2 pi): 500 rad/s shows as about 4775.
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
      // With the range starting below zero, a pressure of 0 is stored as 3 of 103 and the needle
      // stands slightly off its start.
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
  // An unknown kind leaves the earlier reading in place, so the needle does not move.
  if (!Convert(kind, raw, v, lo, hi)) return;
  value = v - lo;
  range = hi - lo;
}

float GaugeDial::NeedleDegrees() const {
  const float s = startAngle, e = endAngle;
  // Before the first reading the range is 0 and the needle rests at the start angle.
  const float share = range != 0.0f ? value / range : 0.0f;
  // The sweep wraps through 0 when the end is not below the start: 210 to 330 covers 360 - 120 =
  // 240 degrees, so half the range gives 210 - 120 = 90, straight up.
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
  // At 90 degrees these are tip right, tip left, tail left and tail right, the order the texture
  // coordinates in SetValue rely on.
  const float at[4] = {a - spread, a + spread, a + pi - spread, a + pi + spread};
  for (int i = 0; i < 4; ++i) {
    corners[i][0] = needleX + half_diagonal * std::cos(at[i]);
    corners[i][1] = needleY - half_diagonal * std::sin(at[i]);
  }
}

int32_t GaugeDial::LoadDial(const char* texture, float x, float y, float width, float height) {
  if (dialQuad) VornEngine::FreePolygon(dialQuad);
  if (dialTexture) VornEngine::ReleaseTexture(dialTexture);
  dialTexture = LoadArt(texture);
  dialQuad = MakeQuad(dialTexture);
  PlaceDial(x, y, width, height);
  return dialTexture ? 0 : 1;
}

int32_t GaugeDial::LoadDialScaled(const char* texture, float x, float y, float scale_x, float scale_y) {
  // The picture's size is known only once it is loaded, so the dial is loaded with no size and
  // placed again below. After a failed load it keeps zero size.
  const int32_t r = LoadDial(texture, x, y, 0.0f, 0.0f);
  const VornBitmap* art = dialTexture ? dialTexture->bitmap.get() : nullptr;
  if (art) PlaceDial(x, y, static_cast<float>(art->width) * scale_x, static_cast<float>(art->height) * scale_y);
  return r;
}

void GaugeDial::PlaceDial(float x, float y, float width, float height) {
  dialX = x;
  dialY = y;
  dialWidth = width;
  dialHeight = height;
  if (!dialQuad) return;
  const float u[4] = {0, 1, 1, 0}, v[4] = {0, 0, 1, 1};
  for (int i = 0; i < 4; ++i) dialQuad->SetVertex(i, x + u[i] * width, y + v[i] * height, 0.0f, u[i], v[i], 0xFFFFFFFFu);
}

int32_t GaugeDial::LoadNeedle(const char* texture, float scale_x, float scale_y) {
  if (needleQuad) VornEngine::FreePolygon(needleQuad);
  if (needleTexture) VornEngine::ReleaseTexture(needleTexture);
  needleTexture = LoadArt(texture);
  needleQuad = MakeQuad(needleTexture);
  needleX = dialX + dialWidth * 0.5f;
  needleY = dialY + dialHeight * 0.5f;
  const VornBitmap* art = needleTexture ? needleTexture->bitmap.get() : nullptr;
  needleWidth = art ? static_cast<float>(art->width) * scale_x : 0.0f;
  needleHeight = art ? static_cast<float>(art->height) * scale_y : 0.0f;
  return needleTexture ? 0 : 1;
}

// Also resets direction and sweep, so SetSweep is needed again afterwards. A second call finds
// null pointers and frees nothing.
void GaugeDial::Release() {
  if (dialQuad) VornEngine::FreePolygon(dialQuad);
  if (needleQuad) VornEngine::FreePolygon(needleQuad);
  if (dialTexture) VornEngine::ReleaseTexture(dialTexture);
  if (needleTexture) VornEngine::ReleaseTexture(needleTexture);
  *this = GaugeDial{};
}

void GaugeDial::SetValue(int32_t kind, float raw, VornBitmap* target) {
  SetReading(kind, raw);
  if (dialQuad && dialTexture) dialQuad->Draw(target);
  if (!needleQuad || !needleTexture) return;
  float c[4][2];
  NeedleCorners(c);
  // The needle picture points up: the tip pair takes its top edge.
  const float u[4] = {1, 0, 0, 1}, v[4] = {0, 0, 1, 1};
  for (int i = 0; i < 4; ++i) needleQuad->SetVertex(i, c[i][0], c[i][1], 0.0f, u[i], v[i], 0xFFFFFFFFu);
  needleQuad->Draw(target);
}
