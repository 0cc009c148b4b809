/*
 * Turns the viewed car's state into cockpit pictures: text, bars and needles drawn into textures
 * of the scene's material library, and lamp materials switched between two frames. The first part
 * holds the rules, which work from plain numbers or a filled struct; the second gathers those
 * numbers from the game's globals and calls the rules. LoadCockpitArt fills the shared gArt,
 * DrawCockpitGauges needs it loaded and draws from it, and ReleaseCockpitArt empties it so that it
 * can be loaded again. An item that was not found stays null, and the drawing code passes over it.
 */
#include "presentation/cockpit_gauges.h"

#include <cmath>

#include "engine/bitmap.h"

namespace cockpit {

namespace {

// The row order is tied to the case numbers in AidValue. The second number is added to the
// setting's value to pick a character, so Brake Help at 2 shows character 41. Steering Help at 3
// would reach 36, the first character of Opposite Lock, so a setting with more values needs the
// bases moved.
const AidCell kAids[kAidCells] = {
    {"Steering Help", 33, 0, 11},     {"Opposite Lock", 36, 42, 11},   {"Brake Help", 39, 84, 11},
    {"Stability Control", 42, 126, 11}, {"Spin Recovery", 45, 168, 11}, {"Invulnerability", 48, 210, 11},
    {"Shift Mode", 62, 20, 65},       {"Throttle Control", 52, 62, 65}, {"Antilock Brakes", 55, 104, 65},
    {"Autopit", 58, 146, 65},         {"Auto Clutch", 60, 188, 65},
};

// A colour channel from a share of 255, cut toward zero and kept within a byte.
uint32_t Channel(float share) {
  // A half share gives 127.5, which is cut to 127.
  const float v = share * 255.0f;
  // Both ends are tested before the cast, because converting a float that does not fit the integer
  // type is undefined.
  return v <= 0.0f ? 0u : v >= 255.0f ? 255u : static_cast<uint32_t>(v);
}

}  // namespace

// The lights fill up from index 0: level 1 lights the first two, and a level above 3 still lights
// all four.
void ShiftLights(int32_t level, bool on[kShiftLights]) {
  for (int32_t i = 0; i < kShiftLights; ++i) on[i] = level >= i;
}

uint32_t TreadColour(float t) {
  // Written as a negated test so that NaN, which fails every comparison, also takes the lower
  // limit.
  if (!(t >= 30.0f)) t = 30.0f;
  if (t > 150.0f) t = 150.0f;
  // Each band is 40 degrees wide, so multiplying by 0.025 runs the share from 0 to 1 across it. 50
  // C gives 0.5, channel 127, and the colour 0xFF7F00FF. Neighbouring bands meet in the same
  // colour: at 70 C the next line starts from full red and full blue.
  if (t < 70.0f) return 0xFF0000FFu | Channel((t - 30.0f) * 0.025f) << 16;
  if (t < 110.0f) return 0xFFFF0000u | Channel(1.0f - (t - 70.0f) * 0.025f);
  return 0xFFFF0000u | Channel((t - 110.0f) * 0.025f) << 8;
}

float WearFraction(float wear) {
  // 3.2 is 1 / (1 - 0.6875), so wear 0.6875 empties the bar and 1.0 fills it.
  const float f = (wear - 0.6875f) * 3.2f;
  return !(f > 0.0f) ? 0.0f : f > 1.0f ? 1.0f : f;
}

// The limits themselves belong to the lower colour: exactly 0.8 is yellow and exactly 0.5 is red.
uint32_t WearColour(float f) { return f > 0.8f ? kGreen : f > 0.5f ? kYellow : kRed; }

// The black fill comes first and wipes the longer bar of an earlier drawing. Wear 0.84375 gives
// the fraction 0.5, so 12 of 25 pixels are filled, in red.
void DrawWearBar(VornBitmap* lcd, int32_t x, int32_t y, int32_t w, int32_t h, float wear) {
  if (!lcd) return;
  lcd->FillRect(x, y, w, h, kBlack);
  const float f = WearFraction(wear);
  const int32_t filled = static_cast<int32_t>(f * static_cast<float>(w));
  // A fraction too small for one whole pixel leaves the bar black.
  if (filled > 0) lcd->FillRect(x, y, filled, h, WearColour(f));
}

namespace {
struct Rect {
  int32_t x, y, w, h;
};
// By wheel index: 0 and 1 the front wheels (x 164), 2 and 3 the rear (x 48).
constexpr Rect kTread[4] = {{164, 16, 25, 15}, {164, 74, 25, 15}, {48, 16, 25, 15}, {48, 74, 25, 15}};
// In the same wheel order as kTread. The bars lie on the outer side of the treads: above those at
// y 16 and below those at y 74.
constexpr Rect kWear[4] = {{164, 4, 25, 7}, {164, 94, 25, 7}, {48, 4, 25, 7}, {48, 94, 25, 7}};
// Front wing, then rear wing, the order of TyrePage::wingPresent.
constexpr Rect kWings[2] = {{195, 26, 18, 53}, {42, 35, 14, 35}};
constexpr Rect kNoticeBar = {59, 49, 46, 6}, kMarker = {87, 45, 16, 13};

void Fill(VornBitmap* lcd, const Rect& r, uint32_t colour) { lcd->FillRect(r.x, r.y, r.w, r.h, colour); }

// Whole seconds of the race clock are odd (NaN and huge clocks read as even).
bool OddSecond(double clock) {
  // The upper limit lies just under 2^53, beyond which a double can no longer hold odd whole
  // numbers, and it also keeps the cast within int64_t.
  if (!(clock >= 0.0 && clock < 9.0e15)) return false;
  return static_cast<int64_t>(clock) % 2 == 1;
}
}  // namespace

// Draws over whatever the picture already holds and clears nothing itself, so the caller puts the
// background down first. In the seconds when a lost part is not drawn red, that background shows
// through.
void DrawTyrePage(VornBitmap* lcd, const TyrePage& page) {
  if (!lcd) return;
  const bool odd = OddSecond(page.raceClock);
  for (int32_t i = 0; i < 2; ++i) {
    // A lost wing is red in odd seconds, while a lost wheel below is red in even ones, so the two
    // flash in turn.
    if (page.wingPresent[i]) Fill(lcd, kWings[i], kGreen);
    else if (odd) Fill(lcd, kWings[i], kRed);
  }
  for (int32_t w = 0; w < 4; ++w) {
    const Rect& t = kTread[w];
    if (!page.wheelPresent[w]) {
      if (!odd) Fill(lcd, t, kRed);
    } else if (!page.player) {
      // Another car's treads are plain green, and its temperature and wear numbers are not used.
      Fill(lcd, t, kGreen);
    } else {
      // The tread is split into three bands from top to bottom. The last takes what the division
      // leaves over, so the box is filled for any height: 15 gives 5, 5, 5 and 16 would give 5, 5,
      // 6.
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
  // Drawn last because it overlaps the notice bar. Unlike the other colours used here, this one
  // has a zero alpha byte.
  Fill(lcd, kMarker, 0x0000FF00u);
}

bool BlinkOn(double race_clock) {
  // 12.75 leaves 0.75, which is on, and 12.25 leaves 0.25, which is off. A negative clock leaves a
  // negative remainder and NaN fails the comparison, so both read as off.
  const double m = std::fmod(race_clock, 1.0);
  return m > 0.5;
}

const char* const kStatusLightNames[kStatusLights] = {"LEDSL", "LEDPSY", "LEDPSR", "LEDLF",
                                                       "LEDFR", "LEDFY",  "LEDFB"};

void StatusLights(const StatusInputs& in, bool on[kStatusLights]) {
  // Taken once, so the limiter and low-fuel lights flash in step.
  const bool blink = BlinkOn(in.raceClock);
  on[kLedSL] = in.limiter && blink;
  on[kLedPSY] = in.pitRequest >= 1 && in.pitRequest <= 3;
  on[kLedPSR] = false;
  // DrawLights passes the inverse tank capacity as fuelFactor, which makes the product the share
  // of the tank left. With 4 of 100 litres the share is 0.04, below 0.05 at multiplier 1, so the
  // light blinks. At multiplier 2 it would start below 0.1.
  on[kLedLF] = in.consumption > 0.0f && in.fuel * in.fuelFactor < 0.05f * in.consumption && blink;
  on[kLedFR] = in.black;
  on[kLedFY] = in.yellow;
  on[kLedFB] = in.blue;
}

// A bad index gives cell 0, so the reference is valid for any input. Code that must tell a bad
// index apart has to test it first, as AidCharacter does.
const AidCell& AidCellAt(int32_t index) { return kAids[index >= 0 && index < kAidCells ? index : 0]; }

int32_t AidCharacter(int32_t index, int32_t value) {
  if (index < 0 || index >= kAidCells || value < 0 || value > 255) return 0;
  // The sum must fit one byte, because DrawAidsPage puts it into a one-character string. 0 tells
  // it to draw nothing in that cell.
  const int32_t c = AidCellAt(index).base + value;
  return c <= 255 ? c : 0;
}

}  // namespace cockpit

// ---- The cockpit art and its frame ----

#include <algorithm>
#include <cstring>
#include <string>

#include "ai/steward.h"
#include "common/format_money.h"
#include "common/text_dictionary.h"
#include "common/trace.h"
#include "engine/engine.h"
#include "engine/font.h"
#include "engine/instance.h"
#include "engine/material.h"
#include "engine/scene.h"
#include "engine/texture.h"
#include "engine/vidman.h"
#include "presentation/Replay.h"
#include "presentation/onscreen.h"
#include "presentation/timing_text.h"
#include "presentation/util.h"
#include "race/dynman.h"
#include "race/step_probe.h"
#include "shell/config.h"
#include "shell/game.h"
#include "shell/plrfile.h"
#include "shell/vehicle_list.h"
#include "vehicle/hdvehicle.h"

namespace cockpit {

// Ownership is mixed: ReleaseCockpitArt frees the fonts, LCD backgrounds and dials, while the
// materials and the read-out and LCD textures are only found in the scene's library and are not
// freed here.
Art gArt;
// In Art::Font order. Each name serves twice: with ".BMP" added it is the file to load, and alone
// it is the name passed when text is drawn.
const char* const kFontNames[Art::kFonts] = {"FONTREAD", "FONTLCD", "FONTAIDS"};
// In Art::Dial order, which the raw values in DrawCockpitGauges must follow. The texture name is
// both the picture the dial is loaded from and the texture that the dial is drawn into.
const DialRow kDialRows[Art::kDials] = {
    {"TACH_COCKPIT.TGA", 1.0f, 298.0f, 81.0f, GaugeDial::kRpm},
    {"WATERTEMP_COCKPIT.TGA", 0.5f, 210.0f, 330.0f, GaugeDial::kWaterTemp},
    {"OILTEMP_COCKPIT.TGA", 0.5f, 210.0f, 330.0f, GaugeDial::kOilTemp},
    {"OILPRESS_COCKPIT.TGA", 0.5f, 210.0f, 330.0f, GaugeDial::kOilPressure},
    {"FUEL_COCKPIT.TGA", 0.5f, 210.0f, 330.0f, GaugeDial::kFuelPressure},
};

namespace {

constexpr const char* kShiftLightNames[kShiftLights] = {"LED165", "LED170", "LED175", "LED182"};
constexpr uint32_t kWhite = 0xFFFFFFFFu;
constexpr int32_t kLabelX = 140, kValueX = 150, kReferenceX = 240;

// Archives a load keeps open while it runs, closed in the reverse order.
class OpenArchives {
 public:
  OpenArchives() = default;
  // A copy would close the same archives a second time.
  OpenArchives(const OpenArchives&) = delete;
  OpenArchives& operator=(const OpenArchives&) = delete;
  ~OpenArchives() {
    for (int i = count_ - 1; i >= 0; --i) VornEngine::CloseMasArchive(open_[i]);
  }
  bool Open(const std::string& name) {
    VornMasFile* mas = nullptr;
    // The count is tested before anything is opened, so an archive is not opened without a slot
    // from which the destructor can close it.
    if (count_ >= 4 || name.empty() || VornEngine::OpenMasArchive(&mas, name.c_str()) != 0 || !mas) return false;
    open_[count_++] = mas;
    return true;
  }

 private:
  VornMasFile* open_[4] = {};
  int count_ = 0;
};

// A null string becomes an empty one, since building a std::string from a null pointer is
// undefined.
std::string Folder(const OwnedString& s) { return s.CStr() ? s.CStr() : ""; }

// The player's vehicle archive: the graphics file with ".mas" for its extension.
std::string VehicleArchive(const VehicleSlot* player) {
  const VehicleEntry* entry = player ? gVehicleList.At(player->vehicleIndex) : nullptr;
  if (!entry || !entry->graphicsFile.CStr() || !entry->graphicsFile.CStr()[0]) return {};
  std::string file = entry->graphicsFile.CStr();
  // A dot counts as the start of an extension only after the last separator: "a.b\car" becomes
  // "a.b\car.mas", not "a.mas".
  const size_t slash = file.find_last_of("\\/");
  const size_t dot = file.rfind('.');
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) file.resize(dot);
  return file + ".mas";
}

VornMaterialLib* SceneLibrary() {
  VornScene* scene = CurrentScene();
  return scene ? scene->GetMaterialLib() : nullptr;
}

// Gives the bitmap only when it has a surface to draw on, so callers need to test just one
// pointer.
VornBitmap* Surface(VornTexture* t) {
  VornBitmap* b = t ? t->bitmap.get() : nullptr;
  return b && b->MainSurface() ? b : nullptr;
}

void LoadDials(VornMaterialLib* lib) {
  for (int32_t i = 0; i < Art::kDials; ++i) {
    const DialRow& row = kDialRows[i];
    GaugeDial& d = gArt.dials[i];
    VornTexture* target = lib ? lib->FindTexture(row.texture) : nullptr;
    VornBitmap* b = target ? target->bitmap.get() : nullptr;
    // Without a texture to draw into, the dial stays as constructed, and the other dials still
    // load.
    if (!b) continue;
    // The dial covers its whole target texture, whatever size that has.
    d.LoadDial(row.texture, 0.0f, 0.0f, static_cast<float>(b->width), static_cast<float>(b->height));
    d.LoadNeedle("NEEDLE_COCKPIT.tga", row.needleScale, row.needleScale);
    d.SetSweep(row.start, row.end);
  }
}

void Label(int32_t label, char* out, size_t size) { timing_text::LabelText(label, out, size); }

// Writes text rows into one LCD picture. Rows are 25 pixels apart starting at y 5, so row 3 is at
// y 80. An empty label or value is skipped, which allows a row with only one of them.
class LcdWriter {
 public:
  LcdWriter(VornBitmap* target, const char* font) : target_(target), font_(font) {}
  void Line(int32_t n, const char* label, const char* value) const {
    const int32_t y = 5 + 25 * n;
    if (label && *label) DrawTextPixels(font_, label, kLabelX, y, kWhite, 1, 1.0f, 1.0f, target_);
    if (value && *value) DrawTextPixels(font_, value, kValueX, y, kWhite, 0, 1.0f, 1.0f, target_);
  }
  void At(const char* text, int32_t x, int32_t y, int32_t anchor) const {
    DrawTextPixels(font_, text, x, y, kWhite, anchor, 1.0f, 1.0f, target_);
  }

 private:
  VornBitmap* target_;
  const char* font_;
};

void NeighbourLine(const LcdWriter& lcd, int32_t n, const VehicleSlot& car, int32_t step) {
  char label[40], value[40];
  timing_text::NeighbourGapTexts(car, step, label, sizeof label, value, sizeof value);
  lcd.Line(n, label, value);
}

// Row 0 is drawn in every session, and the session type picks the rows below it. Testing to
// qualifying is tested as a range, so the values of those session constants must stay together.
// The two buffers are reused, so each row is drawn before the next text is fetched.
void DrawTimingPage(const LcdWriter& lcd, const VehicleSlot& car) {
  char label[48], value[48];
  Label(timing_text::kCurrent, label, sizeof label);
  timing_text::CurrentLapText(car, value, sizeof value);
  lcd.Line(0, label, value);
  const int32_t session = gGame.sessionType;
  if (session >= kSessionTesting && session <= kSessionQualify) {
    timing_text::SectorLabel(car.scoring.sector, label, sizeof label);
    timing_text::SectorBestText(car, value, sizeof value);
    lcd.Line(1, label, value);
    Label(timing_text::kSplit, label, sizeof label);
    timing_text::SplitText(car, value, sizeof value);
    lcd.Line(2, label, value);
    Label(timing_text::kBest, label, sizeof label);
    timing_text::BestToNextText(car, value, sizeof value);
    lcd.Line(3, label, value);
  } else if (session == kSessionWarmup) {
    Label(timing_text::kTime, label, sizeof label);
    timing_text::TimeLeftText(value, sizeof value);
    lcd.Line(1, label, value);
    // Warm-up ends here, without the reference driver's name that the timed sessions and the race
    // show in row 4.
    return;
  } else if (session == kSessionRace) {
    NeighbourLine(lcd, 1, car, -1);
    NeighbourLine(lcd, 2, car, 1);
    Label(timing_text::kBest, label, sizeof label);
    timing_text::BestLapText(car, value, sizeof value);
    lcd.Line(3, label, value);
  } else {
    return;
  }
  char driver[40];
  timing_text::ReferenceDriverText(car, driver, sizeof driver);
  lcd.At(driver, kReferenceX, 5 + 25 * 4, 1);
}

// The case numbers are the row numbers of kAids, and the two must be changed together. Row 10,
// Auto Clutch, is the default.
int32_t AidValue(int32_t index) {
  const PlayerFile& p = gPlayerFile;
  switch (index) {
    case 0: return p.steeringHelp.value;
    case 1: return p.oppositeLock.value;
    case 2: return p.brakeHelp.value;
    case 3: return p.stabilityControl.value;
    case 4: return p.spinRecovery.value;
    case 5: return p.invulnerability.value;
    case 6: return p.shiftMode.value;
    case 7: return p.throttleControl.value;
    case 8: return p.antilockBrakes.value;
    case 9: return p.autopit.value;
    default: return p.autoClutch.value;
  }
}

void DrawAidsPage(VornBitmap* target) {
  if (!gArt.fonts[Art::kAidsFont]) return;
  for (int32_t i = 0; i < kAidCells; ++i) {
    const int32_t ch = AidCharacter(i, AidValue(i));
    if (ch == 0) continue;
    const char text[2] = {static_cast<char>(ch), '\0'};
    DrawTextPixels(kFontNames[Art::kAidsFont], text, AidCellAt(i).x, AidCellAt(i).y, kWhite, 0, 1.0f, 1.0f, target);
  }
}

void DrawTyres(VornBitmap* target, const VehicleSlot& car, const LcdWriter& lcd) {
  const VehicleGraphics& g = car.dynamics.graphics;
  // Being the local player's car is not enough: its control mode must be 0 as well, otherwise the
  // page shows the plain green of another car.
  const bool player = car.IsLocalPlayer() && car.dynamics.controlMode == 0;
  TyrePage page;
  page.player = player;
  page.raceClock = gVidMan.raceClock;
  const int32_t wings[2] = {VehicleGraphics::kFrontWingPart, VehicleGraphics::kRearWingPart};
  // A wing counts as present only if it has an instance and is still attached.
  for (int32_t i = 0; i < 2; ++i) page.wingPresent[i] = g.PartInstance(wings[i]) && g.PartAttached(wings[i]);
  for (int32_t w = 0; w < 4; ++w) {
    // The wheel number is used directly as the part number, so parts 0 to 3 have to be the wheels
    // in the same order as the corners.
    page.wheelPresent[w] = !g.partDetached[w];
    const HDCorner& wheel = gHDVehicle.corners[w];
    // From kelvin to the Celsius that TreadColour expects: 353.16 becomes 80.
    for (int32_t k = 0; k < 3; ++k) page.tread[w][k] = static_cast<float>(wheel.tireTemp_k[k] - 273.16);
    page.wear[w] = static_cast<float>(wheel.wear);
  }
  if (player) {
    // Reading the notice also clears it, so the bar is yellow for one drawing. It is left alone
    // while another car is viewed and so waits for the player's own page.
    page.notice = gHDVehicle.lcdNotice;
    gHDVehicle.lcdNotice = false;
  }
  // The pictures go first, because the fuel and pit texts share space with the upper wear bars and
  // would be painted over.
  DrawTyrePage(target, page);
  char label[32], value[32];
  Label(timing_text::kFuel, label, sizeof label);
  timing_text::FuelText(car, value, sizeof value);
  lcd.At(label, 58, 5, 1);
  lcd.At(value, 66, 5, 0);
  Label(timing_text::kPit, label, sizeof label);
  timing_text::NextStopText(car, value, sizeof value);
  lcd.At(label, 184, 5, 1);
  lcd.At(value, 192, 5, 0);
}

void DrawLcd(int32_t page, const VehicleSlot& car, bool dead) {
  if (page < 0 || page > 3) return;
  // Page 2 has the second LCD texture to itself and the other pages share the first. SetLcdPage
  // shows the matching one through the material's frame. Page 1 draws nothing beyond the
  // background.
  const int32_t which = page == 2 ? 1 : 0;
  VornBitmap* target = Surface(gArt.lcdTextures[which]);
  if (!target) return;
  // Redrawing the background wipes the texts of the last frame. It comes before the test for a
  // dead car, which is therefore left with an empty display instead of old numbers.
  if (VornBitmap* back = gArt.lcdBitmaps[which])
    back->StretchBlit(0.0f, 0.0f, target, 0.0f, 0.0f, 1.0f, 1.0f, 0, 0);
  if (dead || !gArt.fonts[Art::kLcdFont]) return;
  const LcdWriter lcd(target, kFontNames[Art::kLcdFont]);
  if (page == 0) DrawTimingPage(lcd, car);
  else if (page == 2) DrawTyres(target, car, lcd);
  else if (page == 3) DrawAidsPage(Surface(gArt.lcdTextures[0]));
}

void DrawReadout(const VehicleSlot& car, bool dead) {
  VornBitmap* target = Surface(gArt.readout);
  if (!target || !gArt.fonts[Art::kReadFont]) return;
  // Cleared before the test for a dead car, so its read-out goes blank instead of keeping the last
  // speed.
  target->FillRect(0, 0, target->width, target->height, 0);
  if (dead) return;
  const char* font = kFontNames[Art::kReadFont];
  const VehicleDynamics& d = car.dynamics;
  char text[48];
  if (d.gear == -1) {
    gTextDictionary.Lookup("R", text, sizeof text);
  } else if (d.gear == 0) {
    gTextDictionary.Lookup("N", text, sizeof text);
  } else {
    FormatBounded(text, sizeof text - 1, "%d", d.gear);
  }
  DrawTextPixels(font, text, 49, 43, kWhite, 0, 1.0f, 1.0f, target);
  const int32_t speed =
      gPlayerFile.speedUnits.value == 1 ? timing_text::SpeedKmh(d.velocity) : timing_text::SpeedMph(d.velocity);
  // Pads with zeros to three digits: 87 is shown as 087.
  FormatBounded(text, sizeof text - 1, "%.3d", speed);
  DrawTextPixels(font, text, 4, 43, kWhite, 0, 1.0f, 1.0f, target);
  timing_text::PositionText(car, text, sizeof text);
  DrawTextPixels(font, text, 4, 0, kWhite, 0, 1.0f, 1.0f, target);
  timing_text::LapsText(car, text, sizeof text);
  DrawTextPixels(font, text, 4, 21, kWhite, 0, 1.0f, 1.0f, target);
}

bool HasCockpit(const VehicleSlot& car) {
  const VehicleGraphics& g = car.dynamics.graphics;
  return g.named[VehicleGraphics::kCockpit] || g.named[VehicleGraphics::kCockpitFlapsMid] ||
         g.named[VehicleGraphics::kCockpitFlapsUp];
}

void DrawLights(const VehicleSlot& car) {
  const VehicleDynamics& d = car.dynamics;
  StatusInputs in;
  in.limiter = d.IsPitLimiterLit();
  in.pitRequest = d.pitState.pitRequest;
  in.fuel = d.fuel;
  in.fuelFactor = d.inverseFuelCapacity;
  // Without a known tank the share is unknown: no low-fuel light.
  in.consumption = d.inverseFuelCapacity > 0.0f
                       ? static_cast<float>(gPlayerFile.fuelConsumptionMultiplier[PlayerFile::kCurrent].value)
                       : 0.0f;
  in.black = car.scoring.penaltyCount > 0;
  in.yellow = gSteward.flagState > 0;
  in.blue = car.scoring.blueFlagShown;
  in.raceClock = gVidMan.raceClock;
  bool status[kStatusLights] = {};
  StatusLights(in, status);
  // A status light whose material was not found is skipped on its own, without affecting the
  // others.
  for (int32_t i = 0; i < kStatusLights; ++i) SetCockpitMaterial(&car, gArt.statusLights[i], status[i]);
  // The shift lights work only as a full set: one missing material, or a car without any cockpit
  // instance, leaves all four untouched.
  bool all = HasCockpit(car);
  for (VornMaterial* m : gArt.shiftLights) all = all && m;
  if (!all) return;
  bool shift[kShiftLights] = {};
  ShiftLights(timing_text::ShiftLightLevel(d.engineSpeed, d.revLimit), shift);
  for (int32_t i = 0; i < kShiftLights; ++i) SetCockpitMaterial(&car, gArt.shiftLights[i], shift[i]);
}

}  // namespace

void SetCockpitMaterial(const VehicleSlot* car, VornMaterial* material, bool on) {
  if (!car || !material) return;
  const VehicleGraphics& g = car->dynamics.graphics;
  for (int32_t n : {VehicleGraphics::kCockpit, VehicleGraphics::kCockpitFlapsMid, VehicleGraphics::kCockpitFlapsUp})
    if (VornInstance* i = g.named[n]) i->SetMaterialFrame(on ? 1 : 0, material, 0);
}

bool IsDead(const VehicleSlot& car) { return car.dynamics.controlMode == 2 || gReplayManager.mode == 2; }

}  // namespace cockpit

using cockpit::Art;
using cockpit::gArt;

// Returns 1 when any font fails to load, otherwise 0. Other missing items do not change the
// result, and the art counts as loaded either way, so nothing is tried again until
// ReleaseCockpitArt has run.
int32_t OnScreen::LoadCockpitArt() {
  const VehicleSlot* player = gDynMan.PlayerEntry();
  race::NoteStep("OnScreen::LoadCockpitArt", player ? player->slotId : -1);
  if (gArt.loaded) return 0;
  VornMaterialLib* lib = cockpit::SceneLibrary();
  {
    // The block sets how long the archives stay open: both close as soon as the dials have loaded.
    // Neither result is tested, so a missing archive does not stop the load.
    cockpit::OpenArchives archives;
    archives.Open(cockpit::VehicleArchive(player));
    archives.Open(cockpit::Folder(gConfig.seasonDir) + "ingame.mas");
    cockpit::LoadDials(lib);
  }
  if (lib) {
    gArt.lcd = lib->FindMaterial("LCD");
    for (int32_t i = 0; i < cockpit::kShiftLights; ++i) gArt.shiftLights[i] = lib->FindMaterial(cockpit::kShiftLightNames[i]);
    for (int32_t i = 0; i < cockpit::kStatusLights; ++i)
      gArt.statusLights[i] = lib->FindMaterial(cockpit::kStatusLightNames[i]);
    gArt.readout = lib->FindTexture("READOUT.BMP");
    gArt.lcdTextures[0] = lib->FindTexture("LCD00.BMP");
    gArt.lcdTextures[1] = lib->FindTexture("LCD01.BMP");
  }
  int32_t result = 0;
  {
    cockpit::OpenArchives archives;
    // The vehicles folder is tried only when the season folder has no such archive. The parts are
    // joined without a separator, so the folder settings must end in one.
    if (!archives.Open(cockpit::Folder(gConfig.seasonDir) + "CMAPS.MAS"))
      archives.Open(cockpit::Folder(gConfig.seasonDir) + cockpit::Folder(gConfig.vehiclesDir) + "CMAPS.MAS");
    for (int32_t i = 0; i < Art::kFonts; ++i) {
      char file[64];
      FormatBounded(file, sizeof file - 1, "%s.BMP", cockpit::kFontNames[i]);
      VornFont* f = nullptr;
      if (VornEngine::LoadFontEx(file, 0, 0, 0xFFFFFF, 0, 0x10801, &f) != 0 || !f) {
        SW_TRACE(1, "Cockpit font %s did not load", file);
        result = 1;
        continue;
      }
      gArt.fonts[i] = f;
    }
    // Both backgrounds depend on the first LCD texture being there. One that fails to load stays
    // null, and DrawLcd then leaves it out.
    if (gArt.lcdTextures[0]) {
      for (int32_t i = 0; i < 2; ++i) {
        VornBitmap* b = nullptr;
        if (VornEngine::LoadBitmap(&b, i == 0 ? "LCD00.BMP" : "LCD01.BMP", 8, VornBitmap::kSurface) == 0) gArt.lcdBitmaps[i] = b;
      }
    }
  }
  gArt.loaded = true;
  return result;
}

void OnScreen::ReleaseCockpitArt() {
  for (VornBitmap*& b : gArt.lcdBitmaps)
    if (b) VornEngine::FreeBitmap(b);
  for (VornFont* f : gArt.fonts)
    if (f) VornEngine::FreeFont(f);
  for (GaugeDial& d : gArt.dials) d.Release();
  // Clears the loaded flag and all pointers, so a second call has nothing to free twice and
  // LoadCockpitArt can run again.
  gArt = Art{};
}

void OnScreen::DrawCockpitGauges() {
  const VehicleSlot* car = gDynMan.currentSlot;
  if (!gArt.loaded || !car) return;
  const bool dead = cockpit::IsDead(*car);
  cockpit::DrawReadout(*car, dead);
  // The lights of a dead car are not updated and stay as they were last set.
  if (!dead) cockpit::DrawLights(*car);
  cockpit::DrawLcd(lcdPage_, *car, dead);
  const VehicleDynamics& d = car->dynamics;
  // One value for each dial in Art::Dial order. Only the engine speed comes from the viewed car;
  // the other four come from gHDVehicle.
  const float raw[Art::kDials] = {d.engineSpeed, static_cast<float>(gHDVehicle.waterTemp_k),
                                  static_cast<float>(gHDVehicle.oilTemp_k),
                                  static_cast<float>(gHDVehicle.engine.oilPressure),
                                  static_cast<float>(gHDVehicle.FuelPressure())};
  for (int32_t i = 0; i < Art::kDials; ++i) {
    GaugeDial& dial = gArt.dials[i];
    if (!dial.dialQuad) continue;
    // The texture is looked up again at each drawing instead of being kept, so a dial is passed
    // over when the scene or its texture is missing.
    VornMaterialLib* lib = cockpit::SceneLibrary();
    if (VornBitmap* b = cockpit::Surface(lib ? lib->FindTexture(cockpit::kDialRows[i].texture) : nullptr))
      dial.SetValue(cockpit::kDialRows[i].kind, raw[i], b);
  }
}

void OnScreen::SetLcdPage(int32_t page) {
  lcdPage_ = page >= 0 && page <= 3 ? page : 0;
  // Frame 1 belongs to page 2, in agreement with the texture that DrawLcd picks. Only the car
  // viewed at the time of the call is set.
  cockpit::SetCockpitMaterial(gDynMan.currentSlot, gArt.lcd, lcdPage_ == 2);
}
