// Cockpit gauges: the viewed car's 3-D cockpit instruments (the read-out, the
// shift and status lights, the four-page LCD and five needle dials), and the rules
// they follow. OnScreen loads, draws and releases them (LoadCockpitArt,
// DrawCockpitGauges, ReleaseCockpitArt, SetLcdPage).
#pragma once
#include <cstdint>

#include "presentation/gauge_dial.h"

class VornBitmap;
class VornFont;
class VornMaterial;
class VornTexture;
class VehicleSlot;

namespace cockpit {

constexpr uint32_t kGreen = 0xFF00FF00u, kYellow = 0xFFFFFF00u, kRed = 0xFFFF0000u, kBlack = 0xFF000000u;
constexpr int32_t kShiftLights = 4;  // LED165, LED170, LED175, LED182

// Which shift lights are on at a shift-light level (-1 none .. 3 all four).
void ShiftLights(int32_t level, bool on[kShiftLights]);
// A tread temperature's colour: blue to magenta below 70 C, magenta to red below
// 110 C, red to yellow up to 150 C; clamped to 30..150 (NaN reads as 30).
uint32_t TreadColour(float celsius);
// The share of a wear bar filled: clamp((wear - 0.6875) x 3.2, 0, 1); NaN gives 0.
float WearFraction(float wear);
// Green above 0.8, yellow above 0.5, else red.
uint32_t WearColour(float fraction);
// The player's wear bar in (x, y, w, h) of the LCD picture: black, then the
// fraction of its width in the wear colour.
void DrawWearBar(VornBitmap* lcd, int32_t x, int32_t y, int32_t w, int32_t h, float wear);
// The tyre page's pictures in the LCD01 texture (texts aside): the wing
// indicators, each wheel's tread temperature and wear bars, and the notice bar.
struct TyrePage {
  bool player = true;                  // the viewed car is the local player's
  bool wingPresent[2] = {true, true};  // front wing, rear wing: instance and attached
  bool wheelPresent[4] = {true, true, true, true};
  float tread[4][3] = {};              // each wheel's three tread temperatures, C
  float wear[4] = {1.0f, 1.0f, 1.0f, 1.0f};
  bool notice = false;                 // the player's one-shot notice (already read)
  double raceClock = 0.0;
};
void DrawTyrePage(VornBitmap* lcd, const TyrePage& page);
// Blinking: on while the race clock modulo 1 s is above 0.5.
bool BlinkOn(double race_clock);

// The status lights' names in the cockpit's material library, in this order.
enum StatusLight : int32_t { kLedSL, kLedPSY, kLedPSR, kLedLF, kLedFR, kLedFY, kLedFB, kStatusLights };
extern const char* const kStatusLightNames[kStatusLights];
struct StatusInputs {
  bool limiter = false;      // the pit-lane speed limiter is on
  int32_t pitRequest = 0;    // the car's pit request state
  float fuel = 0.0f;         // litres
  float fuelFactor = 1.0f;   // the car's fuel factor
  float consumption = 0.0f;  // the profile's "Fuel Consumption Multiplier"
  bool black = false, yellow = false, blue = false;
  double raceClock = 0.0;
};
// LEDSL blinks with the limiter; LEDPSY for pit requests 1..3; LEDPSR stays off;
// LEDLF blinks on low fuel (below 0.05 x the multiplier, when that is above 0);
// LEDFR, LEDFY and LEDFB follow the black, yellow and blue flag tests.
void StatusLights(const StatusInputs& in, bool on[kStatusLights]);

// The aids page: one character of the aids font per setting at its place.
struct AidCell {
  const char* setting;
  int32_t base;
  int32_t x, y;
};
constexpr int32_t kAidCells = 11;
const AidCell& AidCellAt(int32_t index);
// The character shown for a setting's value (value + base), 0 outside 1..255.
int32_t AidCharacter(int32_t index, int32_t value);

// What LoadCockpitArt found and loaded; null where something is missing.
struct Art {
  enum Font : int32_t { kReadFont, kLcdFont, kAidsFont, kFonts };
  enum Dial : int32_t { kTach, kWater, kOil, kOilPressure, kFuelPressure, kDials };
  bool loaded = false;
  VornFont* fonts[kFonts] = {};
  VornTexture* readout = nullptr;
  VornTexture* lcdTextures[2] = {};  // LCD00, LCD01
  VornBitmap* lcdBitmaps[2] = {};    // their backgrounds
  VornMaterial* lcd = nullptr;
  VornMaterial* shiftLights[kShiftLights] = {};
  VornMaterial* statusLights[kStatusLights] = {};
  GaugeDial dials[kDials];
};
extern Art gArt;
extern const char* const kFontNames[Art::kFonts];
// The dials' table: texture, needle scale, sweep and GaugeDial kind.
struct DialRow {
  const char* texture;
  float needleScale;
  float start, end;
  int32_t kind;
};
extern const DialRow kDialRows[Art::kDials];

// Frame 1 (on) or 0 (off) of `material` on the car's cockpit instances; nothing
// without the material or the car.
void SetCockpitMaterial(const VehicleSlot* car, VornMaterial* material, bool on);
// The viewed car is drawn dead (no texts): a remote car, or replay playback.
bool IsDead(const VehicleSlot& car);

}  // namespace cockpit
