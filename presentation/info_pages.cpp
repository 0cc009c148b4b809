/*
 * Turns live race data into pages of labelled text, read afresh on each draw. Load fixes a page's
 * size, row count and text scale, so it must succeed before Draw; Update then calls Draw while the
 * screen is free of cinema bars. The text pages share one bar with the title in row 0 and their
 * data from row 1. Four pages follow the viewed car in gDynMan.currentSlot and only show data,
 * while the pit menu works on the player's own car, reads the controls and changes its choices.
 */
#include "presentation/info_pages.h"

#include <cmath>
#include <cstdarg>
#include <string>

#include "ai/pit_state.h"
#include "ai/steward.h"
#include "common/owned_string.h"
#include "common/text_dictionary.h"
#include "net/NetComm.h"
#include "presentation/cockpit_gauges.h"
#include "presentation/onscreen.h"
#include "presentation/timing_text.h"
#include "race/dynman.h"
#include "race/vehicle_slot.h"
#include "shell/game.h"
#include "shell/hwinput.h"
#include "shell/plrfile.h"
#include "vehicle/hdvehicle.h"

namespace {

constexpr const char* kFont = "FTTR32WHT";
constexpr uint32_t kTitleColour = 0xFF5249FFu, kWhite = 0xFFFFFFFFu;
constexpr float kValueGap = 0.025f;
// The game controls that drive the pit menu.
constexpr int32_t kPitMenuUp = 7, kPitMenuDown = 8, kPitMenuIncrease = 9, kPitMenuDecrease = 10;

const char* Word(const char* key) { return gTextDictionary.Translate(key); }

// The attribute lets the compiler check the arguments against the format. `size` must be at least
// 1, since size - 1 would wrap round to a huge bound at 0.
__attribute__((format(printf, 3, 4))) void Into(char* out, size_t size, const char* format, ...) {
  va_list args;
  va_start(args, format);
  FormatBoundedV(out, size - 1, format, args);
  va_end(args);
}

// The pages' text scale: 0.75 of the screen's size over 1280 x 1024.
void SetPageTextScale(NamedSprite& sprite) {
  // At 1920 x 1080 this gives 1.125 across and about 0.79 down, so text keeps its proportion to
  // the page.
  sprite.SetTextScale(static_cast<float>(ScreenWidth()) / 1280.0f * 0.75f,
                      static_cast<float>(ScreenHeight()) / 1024.0f * 0.75f);
}

// The tyre page reads wear and temperatures from gHDVehicle, which is not looked up by car, so it
// needs this test. An instant replay sets controlMode to 3, which makes it false.
bool IsPlayersCar(const VehicleSlot& car) { return car.IsLocalPlayer() && car.dynamics.controlMode == 0; }

}  // namespace

void InfoPage::Update() {
  // The pages' own Draw methods do not test the bars, so drawing has to go through here.
  if (gLetterbox.Amount() <= 0.0f) Draw();
}

// ---- Pages of text rows ----

int32_t TextBarPage::Load() {
  Release();
  // The count is taken once: cars that join later add no rows until the next Load. The height
  // follows it, 6 rows giving 0.18 and 8 rows 0.24.
  const int32_t rows = RowCount();
  const std::string archive = OnScreen::ArtArchive();
  if (bar_.Load(kFont, 0xFFFFFFFFu, "TEXTBAR_01.BMP", 1.0f, 1.0f, 1.0f, 0.3f, 0.03f * static_cast<float>(rows), rows,
                4, archive.c_str()) != 0)
    return 1;
  SetPageTextScale(bar_);
  return 0;
}

void TextBarPage::DrawFrame() {
  bar_.Draw();
  bar_.DrawTextRow(Word(title_), 0.5f, 0, kTitleColour, 2, 0.0f, 0.0f, nullptr);
}

// The label is translated here but the value is not, so callers translate words inside a value
// themselves, as with "mph". With labelX_ = 0.35 the label ends there and the value starts at
// 0.375.
void TextBarPage::Row(int32_t row, const char* label, const char* value, uint32_t value_colour) {
  bar_.DrawTextRow(Word(label), labelX_, row, cockpit::kYellow, 1, 0.0f, 0.0f, nullptr);
  bar_.DrawTextRow(value, labelX_ + kValueGap, row, value_colour, 0, 0.0f, 0.0f, nullptr);
}

void VehicleInfoPage::Draw() {
  DrawFrame();
  const VehicleSlot* car = gDynMan.currentSlot;
  if (!car) return;
  const VehicleDynamics& d = car->dynamics;
  char text[64];
  timing_text::PositionText(*car, text, sizeof text);
  Row(1, "Position:", text);
  Into(text, sizeof text, "%d %s", timing_text::SpeedMph(d.velocity), Word("mph"));
  Row(2, "Speed:", text);
  Into(text, sizeof text, "%c", timing_text::GearCharacter(d.gear));
  // The gear turns red at shift-light level 3.
  const bool at_limit = timing_text::ShiftLightLevel(d.engineSpeed, d.revLimit) == 3;
  Row(3, "Gear:", text, at_limit ? cockpit::kRed : kWhite);
  timing_text::FuelText(*car, text, sizeof text);
  Row(4, "Fuel:", text);
  timing_text::FlagNameText(*car, text, sizeof text);
  Row(5, "Flags:", text);
}

void LapInfoPage::Draw() {
  DrawFrame();
  const VehicleSlot* car = gDynMan.currentSlot;
  if (!car) return;
  char text[64];
  if (gGame.sessionType == kSessionQualify) {
    timing_text::FormatLapsQualifying(car->scoring.lapsCompleted, gSteward.raceLaps, text, sizeof text);
  } else {
    timing_text::LapsText(*car, text, sizeof text);
  }
  Row(1, "Lap:", text);
  timing_text::CurrentLapText(*car, text, sizeof text);
  Row(2, "Current Lap Time:", text);
  timing_text::LastLapText(*car, text, sizeof text);
  Row(3, "Last Lap Time:", text);
  timing_text::BestLapText(*car, text, sizeof text);
  Row(4, "Best Lap Time:", text);
}

// ---- Current positions ----

int32_t PositionsInfoPage::RowCount() const {
  if (gNetComm.IsTransportConnected()) return 8;
  // The extra row is the title: 5 cars give 6 rows, 20 cars stop at 8.
  const int32_t rows = gDynMan.ActiveCountBounded() + 1;
  return rows < 8 ? rows : 8;
}

int32_t PositionsInfoPage::WindowStart(int32_t p, int32_t window, int32_t cars) {
  if (cars <= window) return 1;
  // Starts with p in the middle, then shifts one place at a time until the window lies inside
  // 1..cars. With window 6 and 20 cars, p = 10 gives 7 at once, p = 1 goes from -2 up to 1, and p
  // = 20 goes from 17 down to 14, showing 14 to 20. Having more cars than `window` ensures that a
  // fitting start exists.
  int32_t first = p - window / 2;
  for (int32_t move = 0; move < 51; ++move) {
    const int32_t last = first + window;
    if (first < 1) {
      ++first;
    } else if (last > cars) {
      --first;
    } else {
      return first;
    }
  }
  return 0;
}

void PositionsInfoPage::Draw() {
  if (gGame.racePhase < 5) return;
  DrawFrame();
  const VehicleSlot* viewed = gDynMan.currentSlot;
  const bool neutralizer = gPlayerFile.fidelityUnilateralNeutralizer.value != 0;
  // One row goes to the title and one to the inclusive end of the loop below: 8 rows give window
  // 6, which is 7 positions in rows 1 to 7.
  const int32_t window = bar_.Rows() - 2;
  const int32_t cars = gDynMan.ActiveCountBounded();
  const int32_t p = !viewed ? 1 : neutralizer ? viewed->scoring.orderField : viewed->scoring.position;
  const int32_t first = WindowStart(p, window, cars);
  if (first < 1) return;
  int32_t row = 1;
  for (int32_t pos = first; pos <= first + window && pos <= cars; ++pos) {
    const VehicleSlot* car = nullptr;
    if (neutralizer) {
      const int32_t slot = gSteward.RunningOrderVehicle(pos - 1);
      if (slot >= 0 && slot < DynMan::kSlotCount) car = &gDynMan.slots[slot];
    } else {
      for (int32_t i = 0; i < cars && !car; ++i)
        if (gDynMan.activeList[i] && gDynMan.activeList[i]->scoring.orderField == pos) car = gDynMan.activeList[i];
    }
    // `row` moves on only after a car is drawn, so a position without one leaves no blank line.
    if (!car) continue;
    char text[128], number[16];
    Into(text, sizeof text, "%2d.", pos);
    bar_.DrawTextRow(text, 0.125f, row, cockpit::kYellow, 1, 0.0f, 0.0f, nullptr);
    car->GetCarNumber(number, sizeof number);
    Into(text, sizeof text, "%s %s", number, car->name);
    bar_.DrawTextRow(text, 0.125f, row, car == viewed ? cockpit::kGreen : kWhite, 0, 0.0f, 0.0f, nullptr);
    ++row;
  }
}

// ---- Tyres ----

int32_t TireInfoPage::Load() {
  Release();
  const std::string archive = OnScreen::ArtArchive();
  if (picture_.LoadScaled(kFont, 0xFFFFFFFFu, "Tires_01.bmp", 1.0f, 1.0f, 1.0f, 0.3f, 0.25f, 4, archive.c_str()) != 0)
    return 1;
  SetPageTextScale(picture_);
  // The wear bars are plain coloured rectangles; without one they are not drawn.
  wearBar_.Load(cockpit::kGreen, nullptr, 0, 0, 1, 0, 0, 0, nullptr);
  return 0;
}

void TireInfoPage::Release() {
  picture_.Release();
  wearBar_.Release();
}

void TireInfoPage::Draw() {
  picture_.Draw();
  picture_.DrawTextScaled(Word("Tire Information"), 0.5f, 0.03f, kTitleColour, 2, 0.0f, 0.0f, nullptr, false);
  const VehicleSlot* car = gDynMan.currentSlot;
  if (!car) return;
  const bool player = IsPlayersCar(*car);
  const bool fahrenheit = gPlayerFile.measurementUnits.value == 1;
  int x = 0, y = 0, depth = 0, w = 0, h = 0;
  picture_.GetPosition(&x, &y, &depth);
  picture_.GetSize(&w, &h);
  const float fw = static_cast<float>(w), fh = static_cast<float>(h);
  for (int32_t wheel = 0; wheel < 4; ++wheel) {
    // Wheels run front left, front right, rear left, rear right.
    const bool left = wheel % 2 == 0, front = wheel < 2;
    const HDCorner& corner = gHDVehicle.corners[wheel];
    if (!car->dynamics.graphics.partDetached[wheel]) {
      const int bx = static_cast<int>(static_cast<float>(x) + (left ? 0.08f : 0.577f) * fw);
      const int by = static_cast<int>(static_cast<float>(y) + (front ? 0.52f : 0.95f) * fh);
      const int bw = static_cast<int>(0.347f * fw), bh = static_cast<int>(0.039f * fh);
      // Another car's wear is not available here, so its bars are full and green. For the player
      // the fraction sets the length: 0.5 of a 138-pixel bar gives 69, and 0 draws nothing.
      const float f = player ? cockpit::WearFraction(static_cast<float>(corner.wear)) : 1.0f;
      if (f > 0.0f) {
        wearBar_.Place(bx, by, 1, 0);
        wearBar_.SetSize(static_cast<int>(f * static_cast<float>(bw)), bh);
        wearBar_.SetColour(player ? cockpit::WearColour(f) : cockpit::kGreen);
        wearBar_.Draw();
      }
    }
    if (!player) continue;
    for (int32_t i = 0; i < 3; ++i) {
      const float celsius = static_cast<float>(corner.tireTemp_k[i] - 273.16);
      // Adding 40, scaling by 1.8 and taking 40 off converts to Fahrenheit: 100 gives 212. That
      // result is rounded, while Celsius is cut by the cast below, 99.9 showing as 99.
      const float shown = fahrenheit ? std::floor((celsius + 40.0f) * 1.8f - 40.0f + 0.5f) : celsius;
      char text[16];
      // Only NaN differs from itself, and it shows as 0. The limits come before the cast because
      // converting an out-of-range float to an integer is undefined.
      Into(text, sizeof text, "%d", !(shown == shown) ? 0 : shown > 99999.0f ? 99999 : shown < -99999.0f ? -99999
                                                                                   : static_cast<int32_t>(shown));
      // The limits are in Celsius whichever unit is shown.
      const uint32_t colour = celsius > 170.0f ? cockpit::kRed : celsius > 120.0f ? cockpit::kYellow : kWhite;
      const float tx = (left ? 0.109f : 0.6f) + 0.145f * static_cast<float>(i);
      picture_.DrawTextScaled(text, tx, front ? 0.375f : 0.79f, colour, 8, 0.0f, 0.0f, nullptr, false);
    }
  }
}

// ---- Pit menu ----

int32_t PitstopInfoPage::Load() {
  selected_ = 1;
  return TextBarPage::Load();
}

int32_t PitstopInfoPage::MoveSelection(const PitMenu& menu, int32_t from, int32_t step) {
  int32_t item = from;
  for (int32_t n = 0; n < PitMenu::kItems; ++n) {
    // Adding kItems keeps the remainder from going negative: with 12 items, a step of -1 from 0
    // gives 11. The last of the kItems tries, for a step of 1 or -1, is `from` itself.
    item = (item + step + PitMenu::kItems) % PitMenu::kItems;
    if (menu.ChoiceCount(item) >= 2) return item;
  }
  return from;
}

void PitstopInfoPage::Draw() {
  VehicleSlot* player = gDynMan.playerSlot;
  if (!player) {
    DrawFrame();
    return;
  }
  PitState& pits = player->dynamics.pitState;
  PitMenu& menu = pits.menu;
  // One control is handled per draw, in this order, so up wins over down when both are pressed.
  if (gHWInput.ControlPressed(kPitMenuUp)) {
    selected_ = MoveSelection(menu, selected_, -1);
  } else if (gHWInput.ControlPressed(kPitMenuDown)) {
    selected_ = MoveSelection(menu, selected_, 1);
  } else if (gHWInput.ControlPressed(kPitMenuIncrease)) {
    menu.NextChoice(selected_);
  } else if (gHWInput.ControlPressed(kPitMenuDecrease)) {
    menu.PrevChoice(selected_);
  }
  // Runs after the input so that the rows show the new choice. The selection is checked again
  // afterwards, because an item with fewer than two choices must not stay selected while another
  // has them.
  pits.FormatMenu();
  if (menu.ChoiceCount(selected_) < 2) selected_ = MoveSelection(menu, selected_, -1);

  DrawFrame();
  // The rows use 0.8 of the page's scale, and the old scale is put back below. Without that the
  // text would shrink on every draw, to 0.8, then 0.64.
  const float sx = bar_.TextScaleX(), sy = bar_.TextScaleY();
  bar_.SetTextScale(sx * 0.8f, sy * 0.8f);
  for (int32_t item = 0; item < PitMenu::kItems; ++item) {
    bar_.DrawTextRow(Word(PitMenu::ItemName(item)), 0.5f, item + 1, kWhite, 1, 0.0f, 0.0f, nullptr);
    bar_.DrawTextRow(Word(menu.items[item].setting.text), 0.5f, item + 1, cockpit::kYellow, 0, 0.0f, 0.0f, nullptr);
  }
  bar_.SetTextScale(sx, sy);

  // A frame round the selected row, the bar's full width.
  int x = 0, y = 0, depth = 0, w = 0, h = 0;
  bar_.GetPosition(&x, &y, &depth);
  bar_.GetSize(&w, &h);
  const int rows = bar_.Rows();
  // Rounded to the nearest pixel: 400 / 13 gives 31.
  const int row_h = static_cast<int>(static_cast<float>(h) / static_cast<float>(rows) + 0.5f);
  // Item 0 sits in row 1 under the title, hence selected_ + 1.
  const int top = y + static_cast<int>(static_cast<float>(h) * bar_.RowFraction() * static_cast<float>(selected_ + 1));
  const int right = x + w - 1, bottom = top + row_h - 1;
  DrawScreenLine(x, top, right, top, cockpit::kYellow);
  DrawScreenLine(right, top, right, bottom, cockpit::kYellow);
  DrawScreenLine(right, bottom, x, bottom, cockpit::kYellow);
  DrawScreenLine(x, bottom, x, top, cockpit::kYellow);
}
