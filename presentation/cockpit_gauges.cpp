#include "presentation/cockpit_gauges.h"

#include <cmath>

#include "engine/bitmap.h"

namespace cockpit {

namespace {

const AidCell kAids[kAidCells] = {
    {"Steering Help", 33, 0, 11},     {"Opposite Lock", 36, 42, 11},   {"Brake Help", 39, 84, 11},
    {"Stability Control", 42, 126, 11}, {"Spin Recovery", 45, 168, 11}, {"Invulnerability", 48, 210, 11},
    {"Shift Mode", 62, 20, 65},       {"Throttle Control", 52, 62, 65}, {"Antilock Brakes", 55, 104, 65},
    {"Autopit", 58, 146, 65},         {"Auto Clutch", 60, 188, 65},
};

// A colour channel from a share of 255, cut toward zero and kept within a byte.
uint32_t Channel(float share) {
  const float v = share * 255.0f;
  return v <= 0.0f ? 0u : v >= 255.0f ? 255u : static_cast<uint32_t>(v);
}

}  // namespace

void ShiftLights(int32_t level, bool on[kShiftLights]) {
  for (int32_t i = 0; i < kShiftLights; ++i) on[i] = level >= i;
}

uint32_t TreadColour(float t) {
  if (!(t >= 30.0f)) t = 30.0f;
  if (t > 150.0f) t = 150.0f;
  if (t < 70.0f) return 0xFF0000FFu | Channel((t - 30.0f) * 0.025f) << 16;
  if (t < 110.0f) return 0xFFFF0000u | Channel(1.0f - (t - 70.0f) * 0.025f);
  return 0xFFFF0000u | Channel((t - 110.0f) * 0.025f) << 8;
}

float WearFraction(float wear) {
  const float f = (wear - 0.6875f) * 3.2f;
  return !(f > 0.0f) ? 0.0f : f > 1.0f ? 1.0f : f;
}

uint32_t WearColour(float f) { return f > 0.8f ? kGreen : f > 0.5f ? kYellow : kRed; }

void DrawWearBar(VornBitmap* lcd, int32_t x, int32_t y, int32_t w, int32_t h, float wear) {
  if (!lcd) return;
  lcd->FillRect(x, y, w, h, kBlack);
  const float f = WearFraction(wear);
  const int32_t filled = static_cast<int32_t>(f * static_cast<float>(w));
  if (filled > 0) lcd->FillRect(x, y, filled, h, WearColour(f));
}

namespace {
struct Rect {
  int32_t x, y, w, h;
};
// By wheel index: 0 and 1 the front wheels (x 164), 2 and 3 the rear (x 48).
constexpr Rect kTread[4] = {{164, 16, 25, 15}, {164, 74, 25, 15}, {48, 16, 25, 15}, {48, 74, 25, 15}};
constexpr Rect kWear[4] = {{164, 4, 25, 7}, {164, 94, 25, 7}, {48, 4, 25, 7}, {48, 94, 25, 7}};
constexpr Rect kWings[2] = {{195, 26, 18, 53}, {42, 35, 14, 35}};
constexpr Rect kNoticeBar = {59, 49, 46, 6}, kMarker = {87, 45, 16, 13};

void Fill(VornBitmap* lcd, const Rect& r, uint32_t colour) { lcd->FillRect(r.x, r.y, r.w, r.h, colour); }

// Whole seconds of the race clock are odd (NaN and huge clocks read as even).
bool OddSecond(double clock) {
  if (!(clock >= 0.0 && clock < 9.0e15)) return false;
  return static_cast<int64_t>(clock) % 2 == 1;
}
}  // namespace

void DrawTyrePage(VornBitmap* lcd, const TyrePage& page) {
  if (!lcd) return;
  const bool odd = OddSecond(page.raceClock);
  for (int32_t i = 0; i < 2; ++i) {
    if (page.wingPresent[i]) Fill(lcd, kWings[i], kGreen);
    else if (odd) Fill(lcd, kWings[i], kRed);
  }
  for (int32_t w = 0; w < 4; ++w) {
    const Rect& t = kTread[w];
    if (!page.wheelPresent[w]) {
      if (!odd) Fill(lcd, t, kRed);
    } else if (!page.player) {
      Fill(lcd, t, kGreen);
    } else {
      const int32_t third = t.h / 3;
      for (int32_t k = 0; k < 3; ++k) {
        const int32_t h = k < 2 ? third : t.h - 2 * third;
        lcd->FillRect(t.x, t.y + k * third, t.w, h, TreadColour(page.tread[w][k]));
      }
    }
    const Rect& r = kWear[w];
    if (page.player) DrawWearBar(lcd, r.x, r.y, r.w, r.h, page.wear[w]);
    else Fill(lcd, r, kGreen);
  }
  Fill(lcd, kNoticeBar, page.player && page.notice ? kYellow : kGreen);
  Fill(lcd, kMarker, 0x0000FF00u);
}

bool BlinkOn(double race_clock) {
  const double m = std::fmod(race_clock, 1.0);
  return m > 0.5;
}

const char* const kStatusLightNames[kStatusLights] = {"LEDSL", "LEDPSY", "LEDPSR", "LEDLF",
                                                       "LEDFR", "LEDFY",  "LEDFB"};

void StatusLights(const StatusInputs& in, bool on[kStatusLights]) {
  const bool blink = BlinkOn(in.raceClock);
  on[kLedSL] = in.limiter && blink;
  on[kLedPSY] = in.pitRequest >= 1 && in.pitRequest <= 3;
  on[kLedPSR] = false;
  on[kLedLF] = in.consumption > 0.0f && in.fuel * in.fuelFactor < 0.05f * in.consumption && blink;
  on[kLedFR] = in.black;
  on[kLedFY] = in.yellow;
  on[kLedFB] = in.blue;
}

const AidCell& AidCellAt(int32_t index) { return kAids[index >= 0 && index < kAidCells ? index : 0]; }

int32_t AidCharacter(int32_t index, int32_t value) {
  if (index < 0 || index >= kAidCells || value < 0 || value > 255) return 0;
  const int32_t c = AidCellAt(index).base + value;
  return c <= 255 ? c : 0;
}

}  // namespace cockpit
