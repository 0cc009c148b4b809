// The information pages: loading from "ingame.mas", each page's texts where the
// pages' arithmetic puts them, the positions window, the tyre bars, the pit menu
// driven by its controls, and the follow tab's pointer.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "ai/pit_state.h"
#include "ai/steward.h"
#include "common/text_dictionary.h"
#include "engine/view.h"
#include "platform/gfx/picture.h"
#include "platform/gfx/picture_writer.h"
#include "presentation/camera_manager.h"
#include "presentation/info_pages.h"
#include "presentation/onscreen.h"
#include "presentation/timing_text.h"
#include "presentation/util.h"
#include "race/dynman.h"
#include "shell/config.h"
#include "shell/game.h"
#include "shell/hwinput.h"
#include "shell/keyboard.h"
#include "shell/plrfile.h"
#include "tests/presentation/toolkit_fixture.h"
#include "tests/support/input_support.h"
#include "vehicle/hdvehicle.h"

namespace {

// Checks the information pages by recording what they draw and comparing it with positions derived
// from each page's own bar or picture. SetUp loads a font and two tiny pictures, puts car 0 in
// view in a running race and installs a probe that sorts draws into texts and lines. A test then
// sets car, steward and session globals and calls DrawPage, which creates the pages when needed
// and draws one. Drawing also handles input on the pit page, so each DrawPage there is one step of
// the menu. The tyre bars are read back from screen pixels.
constexpr uint32_t kTitle = 0xFF5249FFu, kYellow = 0xFFFFFF00u, kWhite = 0xFFFFFFFFu, kGreen = 0xFF00FF00u,
                   kRed = 0xFFFF0000u;

struct Text {
  std::string text;
  int x, y, anchor;
  uint32_t colour;
  // Exact equality, so comparing two vectors of texts checks order, position, alignment and colour
  // at once.
  bool operator==(const Text& o) const {
    return text == o.text && x == o.x && y == o.y && anchor == o.anchor && colour == o.colour;
  }
};
// Lets a failed comparison print readable texts; the stream goes back to decimal so that later
// numbers are not printed in hexadecimal.
std::ostream& operator<<(std::ostream& os, const Text& t) {
  return os << "{\"" << t.text << "\", " << t.x << ", " << t.y << ", anchor " << t.anchor << ", " << std::hex
            << t.colour << std::dec << "}";
}

class InfoPagesTest : public ToolkitTest {
 protected:
  void SetUp() override {
    ToolkitTest::SetUp();
    OpenDisplay();
    LoadFont("FTTR32WHT", 10, 14);
    WriteArchive("ingame.mas", {{"TEXTBAR_01.BMP", Picture(0xFF102030u), false},
                                {"Tires_01.bmp", Picture(0xFF203040u), false}});
    gConfig.seasonDir.Assign("");  // the archive lies in the working folder
    SetDisplaySizeForTest(1280, 1024);
    // The test fills slots directly, so each needs its own number first.
    for (int32_t i = 0; i < DynMan::kSlotCount; ++i) gDynMan.slots[i].SetSlotId(i);
    gDynMan.currentSlot = &car();
    gGame.sessionType = kSessionRace;
    // Phase 5 is the running race. In phase 4 the flag name is empty and the positions page draws
    // nothing.
    gGame.racePhase = 5;
    // The probe holds a pointer to this fixture and keeps adding until DrawPage clears both lists;
    // TearDown removes it first.
    SetScreenDrawProbe([this](const ScreenDraw& d) {
      if (d.kind == ScreenDraw::kText) texts_.push_back({d.text, d.x, d.y, d.anchor, d.colour});
      else lines_.push_back(d);
    });
  }
  void TearDown() override {
    SetScreenDrawProbe(nullptr);
    gCameraManager.mainView = nullptr;
    ToolkitTest::TearDown();
  }
  static std::vector<uint8_t> Picture(uint32_t argb) {
    gfx::Image img;
    // Sixteen pixels are enough, as the pages stretch the picture to their own size: the bars come
    // out 384 wide.
    img.width = img.height = 4;
    img.argb.assign(16, argb);
    return gfx::WriteBmp(img, 24);
  }
  static VehicleSlot& car(int32_t slot = 0) { return gDynMan.slots[slot]; }
  // Loads the pages and draws page `page` once.
  void DrawPage(int32_t page) {
    // Pages are created only when absent. A test that changes something fixed at creation, such as
    // the number of position rows, has to call CreateInfoPages itself.
    if (!gOnScreen.InfoPageAt(page)) gOnScreen.CreateInfoPages();
    ASSERT_NE(gOnScreen.InfoPageAt(page), nullptr) << VornEngine::LastErrorText();
    texts_.clear();
    lines_.clear();
    // Draws the page directly, past the key that opens it and the rule about the cinema bars.
    gOnScreen.InfoPageAt(page)->Draw();
  }
  // Where a bar page puts a text: x at fx of the bar's width, y at the row's share
  // of its height, both truncated, from the bar's top-left corner.
  static Text RowText(const RowSprite& bar, const char* text, float fx, int row, int anchor, uint32_t colour) {
    int x = 0, y = 0, depth = 0, w = 0, h = 0;
    bar.GetPosition(&x, &y, &depth);
    bar.GetSize(&w, &h);
    // The share is rounded to float before the multiplication, and x and y are cut separately
    // before the corner is added. On page 0, with its corner at 896, 840 and size 384 x 184, row 1
    // at 0.35 gives x = 896 + 134 and y = 840 + 30.
    const float share = 1.0f / static_cast<float>(bar.Rows());
    return {text, x + static_cast<int>(static_cast<float>(w) * fx),
            y + static_cast<int>(static_cast<float>(h) * (static_cast<float>(row) * share)), anchor, colour};
  }
  static const RowSprite& BarOf(int32_t page) {
    // The cast holds for pages 0, 1, 2 and 4; page 3 is a TireInfoPage and has a picture instead
    // of a bar.
    return static_cast<const TextBarPage*>(gOnScreen.InfoPageAt(page))->Bar();
  }

  std::vector<Text> texts_;
  std::vector<ScreenDraw> lines_;
};

TEST_F(InfoPagesTest, PagesLoadTheirArtAndAMissingPictureLeavesThePageOut) {
  gOnScreen.Init();
  for (int32_t page = 0; page < OnScreen::kInfoPages; ++page) ASSERT_NE(gOnScreen.InfoPageAt(page), nullptr) << page;
  // Bottom-right corner, 0.3 of the width, 0.03 of the height a row.
  const struct {
    // The height is rows x 0.03 x 1024 rounded to the nearest pixel: 5 rows give 153.6, so 154,
    // and 13 rows give 399.36, so 399.
    int32_t page, rows, height;
  } kBars[] = {{0, 6, 184}, {1, 5, 154}, {2, 2, 61}, {4, 13, 399}};
  for (const auto& b : kBars) {
    SCOPED_TRACE(b.page);
    const RowSprite& bar = BarOf(b.page);
    int x = 0, y = 0, depth = 0, w = 0, h = 0;
    bar.GetPosition(&x, &y, &depth);
    bar.GetSize(&w, &h);
    EXPECT_EQ(bar.Rows(), b.rows);
    EXPECT_EQ(w, 384);
    EXPECT_EQ(h, b.height);
    EXPECT_EQ(x, 1280 - 384);
    EXPECT_EQ(y, 1024 - b.height);
    EXPECT_EQ(depth, 1);
    EXPECT_EQ(std::string(bar.GetName()), "FTTR32WHT");
    EXPECT_FLOAT_EQ(bar.TextScaleX(), 0.75f);
    EXPECT_FLOAT_EQ(bar.TextScaleY(), 0.75f);
  }
  // The open page draws only while the cinema bars are out.
  swtest::OpenScriptedKeyboard();
  gHWInput.keyboard.modeWord = Keyboard::kFocusGame;
  for (bool bars_in : {false, true}) {
    SCOPED_TRACE(bars_in);
    // Closes the page left open by the first pass, so the same key opens page 0 again.
    gOnScreen.SetCurrentInfoPage(-1);
    if (bars_in) {
      gLetterbox.Show(1.0f);
      gVidMan.frameTime = 0.1;
      gLetterbox.Update();
      // After a tenth of a second the bars are in by some amount, and any amount above zero is
      // enough to hold the page back.
      ASSERT_GT(gLetterbox.Amount(), 0.0f);
    }
    texts_.clear();
    swtest::SetKeyEvents({62});
    gOnScreen.UpdateInfoPages();
    // The key opens the page in both cases; the bars suppress the drawing, not the selection.
    EXPECT_EQ(gOnScreen.CurrentInfoPage(), 0);
    EXPECT_EQ(texts_.empty(), bars_in);
  }
  gOnScreen.Post();
  for (int32_t page = 0; page < OnScreen::kInfoPages; ++page) EXPECT_EQ(gOnScreen.InfoPageAt(page), nullptr);

  // Without the tyre picture only the tyre page stays out.
  WriteArchive("ingame.mas", {{"TEXTBAR_01.BMP", Picture(0xFF102030u), false}});
  // Post has emptied the list, so this loads again from the archive that now lacks the tyre
  // picture.
  gOnScreen.CreateInfoPages();
  for (int32_t page = 0; page < OnScreen::kInfoPages; ++page)
    EXPECT_EQ(gOnScreen.InfoPageAt(page) == nullptr, page == 3) << page;
}

TEST_F(InfoPagesTest, VehicleAndLapPagesDrawTheirRows) {
  gDynMan.activeCount = 20;
  // position and orderField differ on purpose: the page must show 5, the orderField.
  car().scoring.position = 3;
  car().scoring.orderField = 5;
  car().dynamics.velocity[0] = 45.0f;  // 100.66 mph
  car().dynamics.gear = 4;
  car().dynamics.revLimit = 1000.0f;
  car().dynamics.engineSpeed = 980.0f;  // shift-light level 3: the gear turns red
  car().dynamics.fuel = 10.0f;
  // 10 units of fuel at 0.25 laps each last 2.5 laps, shown as 2. The 2.6 before the slash fits 10
  // litres as 2.64 US gallons.
  car().dynamics.pitState.lapsPerFuel = 0.25f;
  gPlayerFile.measurementUnits.value = 1;
  gSteward.flagState = 1;
  gSteward.raceLaps = 50;
  // Two laps done means the third is running, hence "3/50". The last lap is the entry at
  // lapsCompleted - 1, index 1 here, whose 61.25 s prints as "01:01.250".
  car().scoring.lapsCompleted = 2;
  car().scoring.lapCapacity = 3;
  car().scoring.lapTimes = std::make_unique<float[]>(3);
  car().scoring.lapTimes[1] = 61.25f;
  car().scoring.bestLap = 59.9f;
  car().scoring.lapValidity = 1;
  DrawPage(0);
  const RowSprite& v = BarOf(0);
  // Listed in drawing order: title, then label and value row by row. Labels end at 0.35 of the
  // width and values start at 0.375; the speed is cut, not rounded, from 100.66.
  const std::vector<Text> vehicle = {
      RowText(v, "Vehicle Information", 0.5f, 0, 2, kTitle),
      RowText(v, "Position:", 0.35f, 1, 1, kYellow), RowText(v, "5/20", 0.375f, 1, 0, kWhite),
      RowText(v, "Speed:", 0.35f, 2, 1, kYellow),    RowText(v, "100 mph", 0.375f, 2, 0, kWhite),
      RowText(v, "Gear:", 0.35f, 3, 1, kYellow),     RowText(v, "4", 0.375f, 3, 0, kRed),
      RowText(v, "Fuel:", 0.35f, 4, 1, kYellow),     RowText(v, "2.6/2", 0.375f, 4, 0, kWhite),
      RowText(v, "Flags:", 0.35f, 5, 1, kYellow),    RowText(v, "Yellow", 0.375f, 5, 0, kWhite),
  };
  EXPECT_EQ(texts_, vehicle);

  DrawPage(1);
  const RowSprite& l = BarOf(1);
  const std::vector<Text> laps = {
      RowText(l, "Lap Information", 0.5f, 0, 2, kTitle),
      RowText(l, "Lap:", 0.65f, 1, 1, kYellow),              RowText(l, "3/50", 0.675f, 1, 0, kWhite),
      RowText(l, "Current Lap Time:", 0.65f, 2, 1, kYellow), RowText(l, "--:--.---", 0.675f, 2, 0, kWhite),
      RowText(l, "Last Lap Time:", 0.65f, 3, 1, kYellow),    RowText(l, "01:01.250", 0.675f, 3, 0, kWhite),
      RowText(l, "Best Lap Time:", 0.65f, 4, 1, kYellow),    RowText(l, "00:59.900", 0.675f, 4, 0, kWhite),
  };
  EXPECT_EQ(texts_, laps);
  // Qualifying shows the qualifying form of the laps.
  gGame.sessionType = kSessionQualify;
  DrawPage(1);
  ASSERT_GE(texts_.size(), 3u);
  // Index 2 is the value of the first row, after the title and the label. With the same two laps
  // and a limit of 50, both numbers are one lower than in the race form.
  EXPECT_EQ(texts_[2].text, "2/49");
}

TEST_F(InfoPagesTest, FlagNamesByTheFirstTrueTest) {
  gSteward.raceLaps = 10;
  const struct {
    const char* what;
    // The rows leave weaker conditions true to prove the order: the first has finish, penalty,
    // blue and caution all set, and the caution row has the leader on the last lap, which alone
    // would give "White".
    int32_t session, phase, leader_finish, leader_laps, penalties, flag_state;
    bool blue;
    const char* name;
  } kCases[] = {
      {"leader finished", kSessionRace, 5, 1, 10, 1, 1, true, "Checkered"},
      {"penalty", kSessionRace, 5, 0, 3, 1, 1, true, "Black"},
      {"blue", kSessionRace, 5, 0, 3, 0, 1, true, "Blue"},
      {"caution", kSessionRace, 5, 0, 9, 0, 1, false, "Yellow"},
      {"last lap", kSessionRace, 5, 0, 9, 0, 0, false, "White"},
      {"racing", kSessionRace, 5, 0, 3, 0, 0, false, "Green"},
      {"before the start", kSessionRace, 4, 0, 0, 0, 0, false, ""},
      {"practice: no leader's flags", kSessionPractice1, 5, 1, 10, 0, 0, false, "Green"},
  };
  // The leader is car 1 and the viewed car is car 0, so a test that read finish or laps from the
  // wrong car would show.
  gSteward.runningOrder[0] = 1;
  car(1).dynamics.controlMode = 1;
  char text[32];
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    gGame.sessionType = c.session;
    gGame.racePhase = c.phase;
    car(1).scoring.finishStatus = c.leader_finish;
    car(1).scoring.lapsCompleted = c.leader_laps;
    // Penalties and the blue flag belong to the viewed car, while finish and laps come from the
    // leader.
    car().scoring.penaltyCount = c.penalties;
    car().scoring.blueFlagShown = c.blue;
    gSteward.flagState = c.flag_state;
    timing_text::FlagNameText(car(), text, sizeof text);
    EXPECT_STREQ(text, c.name);
  }
}

TEST_F(InfoPagesTest, PositionsWindowRoundTheViewedCar) {
  const struct {
    // p is the viewed place and first the place at the top. A window of 6 covers seven places: for
    // p = 10 of 20 it starts at 10 - 3 = 7 and ends at 13.
    int32_t p, window, cars, first;
  } kWindows[] = {
      {3, 6, 5, 1},     // all fit
      {10, 6, 20, 7},   // centred
      {1, 6, 20, 1},    // moved down to the first place
      {20, 6, 20, 14},  // moved up to the last
      {80, 6, 20, 0},   // 66 moves away: given up after 51
      {-60, 6, 20, 0},  // 61 moves
      {-40, 6, 20, 1},  // 44 moves
  };
  for (const auto& w : kWindows) EXPECT_EQ(PositionsInfoPage::WindowStart(w.p, w.window, w.cars), w.first) << w.p;

  // 5 cars, 6 rows... 8 rows while the transport is connected; here min(5 + 1, 8).
  const struct {
    const char* what;
    int32_t cars, viewed_position, phase, fidelity;
    // The places expected from top to bottom; empty means that the page draws nothing, not even
    // its title.
    std::vector<int32_t> positions;
  } kCases[] = {
      {"five cars from row 1", 5, 4, 5, 0, {1, 2, 3, 4, 5}},
      {"twenty cars round the 10th", 20, 10, 5, 0, {7, 8, 9, 10, 11, 12, 13}},
      {"by the running order with the neutralizer", 20, 10, 5, 1, {7, 8, 9, 10, 11, 12, 13}},
      {"before the green", 20, 10, 4, 0, {}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    gDynMan.activeCount = c.cars;
    for (int32_t i = 0; i < c.cars; ++i) {
      // Slot i runs in place cars - i, so the order is not the slot order.
      VehicleSlot& s = car(i);
      gDynMan.activeList[i] = &s;
      // orderField, position and runningOrder all describe the same order, so the page must show
      // the same places whichever source the neutralizer setting selects.
      s.scoring.orderField = c.cars - i;
      s.scoring.position = c.cars - i;
      s.dynamics.controlMode = 1;
      gSteward.runningOrder[c.cars - i - 1] = i;
      std::snprintf(s.name, sizeof s.name, "Driver %d", i);
    }
    // Place p is held by slot cars - p: with five cars, place 4 is slot 1.
    gDynMan.currentSlot = &car(c.cars - c.viewed_position);
    gPlayerFile.fidelityUnilateralNeutralizer.value = c.fidelity;
    gGame.racePhase = c.phase;
    // The bar's row count is fixed when the page is created, from the number of cars at that time,
    // so every case builds the pages anew.
    gOnScreen.CreateInfoPages();
    DrawPage(2);
    if (c.positions.empty()) {
      EXPECT_TRUE(texts_.empty());
      continue;
    }
    const RowSprite& bar = BarOf(2);
    // One row for the title and one per car, at most 8: five cars give 6 rows, twenty give 8.
    ASSERT_EQ(bar.Rows(), c.cars + 1 < 8 ? c.cars + 1 : 8);
    std::vector<Text> want = {RowText(bar, "Current Positions", 0.5f, 0, 2, kTitle)};
    int row = 1;
    for (int32_t pos : c.positions) {
      const VehicleSlot& s = car(c.cars - pos);
      char number[16], label[8];
      s.GetCarNumber(number, sizeof number);
      std::snprintf(label, sizeof label, "%2d.", pos);
      // The place and the name share the point at 0.125 of the width; the place ends there and the
      // name begins there, so they meet without measuring either.
      want.push_back(RowText(bar, label, 0.125f, row, 1, kYellow));
      want.push_back(RowText(bar, (std::string(number) + " " + s.name).c_str(), 0.125f, row, 0,
                             pos == c.viewed_position ? kGreen : kWhite));
      ++row;
    }
    EXPECT_EQ(texts_, want);
  }
}

TEST_F(InfoPagesTest, TyrePageBarsAndTemperatures) {
  SetDisplaySizeForTest(800, 600);  // the bars are read back from the screen's pixels
  gDynMan.playerSlot = &car();
  gDynMan.activeList[0] = &car();
  car().dynamics.controlMode = 0;
  // Tyre temperatures are drawn only for the local player's car, so the checks below depend on
  // this.
  ASSERT_TRUE(car().IsLocalPlayer());
  // Wear 1.0 full green, 0.875 at 0.6 yellow, 0.78125 at 0.3 red, 0.6 none.
  const double wear[4] = {1.0, 0.875, 0.78125, 0.6};
  // Values sit at the limits: 393.16 K is 120 degrees and stays white, while 444 K is 170.84,
  // which prints as 170 but is already red.
  const double kelvin[4][3] = {{373.16, 400.0, 450.0}, {300.0, 393.16, 444.0}, {273.16, 290.0, 310.0},
                               {500.0, 400.0, 300.0}};
  for (int w = 0; w < 4; ++w) {
    gHDVehicle.corners[w].wear = wear[w];
    for (int i = 0; i < 3; ++i) gHDVehicle.corners[w].tireTemp_k[i] = kelvin[w][i];
  }
  gPlayerFile.measurementUnits.value = 0;
  // The bars are found by their colour in the screen's pixels, so earlier drawing has to go first.
  swtest::ClearScreen();
  DrawPage(3);
  // The picture: 240 x 150 at the bottom-right corner.
  const NamedSprite& pic = static_cast<const TireInfoPage*>(gOnScreen.InfoPageAt(3))->Picture();
  int x = 0, y = 0, depth = 0, w = 0, h = 0;
  pic.GetPosition(&x, &y, &depth);
  pic.GetSize(&w, &h);
  ASSERT_EQ(x, 560);
  ASSERT_EQ(y, 450);
  ASSERT_EQ(w, 240);
  ASSERT_EQ(h, 150);
  const struct {
    uint32_t rgb;
    int x, y, w;
  } kBars[] = {
      {0x00FF00, 560 + 19, 450 + 78, 83},  // front left, 0.08 w and 0.52 h
      {0xFFFF00, 560 + 138, 450 + 78, 49},  // front right at 0.577 w, 0.6 of 83
      {0xFF0000, 560 + 19, 450 + 142, 24},  // rear left at 0.95 h, 0.3 of 83
  };
  for (const auto& b : kBars) {
    SCOPED_TRACE(b.rgb);
    // The three bars have different colours, so the box round all pixels of one colour is the box
    // of one bar.
    const swtest::PixelBox box = swtest::ScreenBox(b.rgb);
    EXPECT_EQ(box.left, b.x);
    EXPECT_EQ(box.top, b.y);
    EXPECT_NEAR(box.Width(), b.w, 1);
    EXPECT_EQ(box.Height(), 5);  // 0.039 x 150
  }
  // Title, then three temperatures a wheel, centred; colours by degrees Celsius.
  ASSERT_EQ(texts_.size(), 13u);
  EXPECT_EQ(texts_[0], (Text{"Tire Information", 560 + 120, 450 + 4, 2, kTitle}));
  // Celsius values are cut, not rounded: 300 K is 26.84 and prints as 26.
  const char* kCelsius[4][3] = {{"100", "126", "176"}, {"26", "120", "170"}, {"0", "16", "36"}, {"226", "126", "26"}};
  for (int wh = 0; wh < 4; ++wh) {
    for (int i = 0; i < 3; ++i) {
      SCOPED_TRACE(wh * 3 + i);
      const Text& t = texts_[1 + wh * 3 + i];
      const float c = static_cast<float>(kelvin[wh][i] - 273.16);
      EXPECT_EQ(t.text, kCelsius[wh][i]);
      // Left wheels start at 0.109 of the width and right wheels at 0.6, with 0.145 between
      // readings. The middle reading of the front right wheel lies 240 x 0.745 = 178.8 in, so at
      // 560 + 178.
      EXPECT_EQ(t.x, 560 + static_cast<int>(240.0f * ((wh % 2 == 0 ? 0.109f : 0.6f) + 0.145f * static_cast<float>(i))));
      EXPECT_EQ(t.y, 450 + static_cast<int>(150.0f * (wh < 2 ? 0.375f : 0.79f)));
      EXPECT_EQ(t.anchor, 8);
      // The colour follows the unrounded temperature, and both limits are exclusive.
      EXPECT_EQ(t.colour, c > 170.0f ? kRed : c > 120.0f ? kYellow : kWhite);
    }
  }
  // Fahrenheit rounded, and another car: full green bars, no temperatures.
  gPlayerFile.measurementUnits.value = 1;
  DrawPage(3);
  ASSERT_GE(texts_.size(), 2u);
  EXPECT_EQ(texts_[1].text, "212");
  gDynMan.currentSlot = &car(1);
  // Removes the yellow and red bars, and the old green one, from the pixel count below.
  swtest::ClearScreen();
  DrawPage(3);
  EXPECT_EQ(texts_.size(), 1u);
  // Four full bars of 83 x 5 pixels; the single text is the title.
  EXPECT_EQ(swtest::ScreenBox(0x00FF00).count, 4 * 83 * 5);
}

TEST_F(InfoPagesTest, PitMenuControlsSkipItemsWithoutAChoice) {
  gDynMan.playerSlot = &car();
  PitMenu& menu = car().dynamics.pitState.menu;
  // Items with fewer than two choices cannot be selected: here 3, 4, 10 and 11.
  const int32_t kCounts[PitMenu::kItems] = {2, 6, 3, 1, 0, 5, 5, 5, 5, 3, 1, 0};
  for (int32_t i = 0; i < PitMenu::kItems; ++i) menu.items[i].setting.count = kCounts[i];
  gOnScreen.CreateInfoPages();
  auto* page = static_cast<PitstopInfoPage*>(gOnScreen.InfoPageAt(4));
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(page->Selected(), 1);
  constexpr int32_t kUp = 7, kDown = 8, kInc = 9, kDec = 10;
  const struct {
    const char* what;
    std::vector<int32_t> pressed;
    // Expected after the step. The rows run in sequence, each starting from the selection and fuel
    // index the one before left.
    int32_t selected, fuel_index;
  } kSteps[] = {
      {"down", {kDown}, 2, 0},
      {"down skips items 3 and 4", {kDown}, 5, 0},
      {"up and down: up wins", {kDown, kUp}, 2, 0},
      {"up", {kUp}, 1, 0},
      {"increase", {kInc}, 1, 1},
      {"increase before decrease", {kDec, kInc}, 1, 2},
      {"decrease", {kDec}, 1, 1},
      {"up to 0", {kUp}, 0, 1},
      {"up wraps past 11 and 10", {kUp}, 9, 1},
      {"down wraps to 0", {kDown}, 0, 1},
  };
  for (const auto& s : kSteps) {
    SCOPED_TRACE(s.what);
    // Releases the controls of the previous step, so a press lasts for one draw.
    for (int32_t c = kUp; c <= kDec; ++c) gHWInput.controls[c].state = 0;
    for (int32_t c : s.pressed) gHWInput.controls[c].state = 1;
    // The page reads the controls while it draws, so this call is what moves the selection. Up
    // from 0 passes 11 and 10 and lands on 9; down from 9 passes the same two and lands on 0.
    DrawPage(4);
    EXPECT_EQ(page->Selected(), s.selected);
    EXPECT_EQ(menu.items[PitMenu::kFuel].setting.index, s.fuel_index);
  }
  // Without this the last "down" would move the selection again in the draw below.
  for (int32_t c = kUp; c <= kDec; ++c) gHWInput.controls[c].state = 0;

  // Item 0 loses its choices (the car entered under a flag): the selection moves up.
  menu.flagStateAtEntry = 1;
  DrawPage(4);
  EXPECT_EQ(page->Selected(), 10 - 1);

  // Names white right-aligned and values yellow from the middle, at 0.8 of the text
  // scale; a yellow frame round the selected row (row 10: item 9).
  const RowSprite& bar = BarOf(4);
  // The title, then a name and a value for each item, so item i has its name at index 1 + 2i and
  // its value at 2 + 2i.
  ASSERT_EQ(texts_.size(), 1u + 2u * PitMenu::kItems);
  EXPECT_EQ(texts_[0], RowText(bar, "Pitstop Adjustments", 0.5f, 0, 2, kTitle));
  for (int32_t i = 0; i < PitMenu::kItems; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(texts_[1 + 2 * i], RowText(bar, PitMenu::ItemName(i), 0.5f, i + 1, 1, kWhite));
    EXPECT_EQ(texts_[2 + 2 * i], RowText(bar, menu.items[i].setting.text, 0.5f, i + 1, 0, kYellow));
  }
  EXPECT_FLOAT_EQ(bar.TextScaleX(), 0.75f);  // restored
  int x = 0, y = 0, depth = 0, w = 0, h = 0;
  bar.GetPosition(&x, &y, &depth);
  bar.GetSize(&w, &h);
  // The row height is rounded while the row's top is cut. With a height of 399 the frame is 31
  // high and starts at 625 + 306 = 931.
  const int row_h = static_cast<int>(static_cast<float>(h) / 13.0f + 0.5f);
  const int top = y + static_cast<int>(static_cast<float>(h) * (1.0f / 13.0f) * 10.0f);
  ASSERT_EQ(lines_.size(), 4u);
  // The last pixel inside the row, hence the - 1: x reaches 1279 and y 961.
  const int r = x + w - 1, b = top + row_h - 1;
  // Top, right, bottom and left side, clockwise, each starting where the one before ended.
  const int kEnds[4][4] = {{x, top, r, top}, {r, top, r, b}, {r, b, x, b}, {x, b, x, top}};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ((std::vector<int>{lines_[i].x, lines_[i].y, lines_[i].x1, lines_[i].y1}),
              (std::vector<int>(kEnds[i], kEnds[i] + 4)))
        << i;
    EXPECT_EQ(lines_[i].colour, kYellow);
  }
}

}  // namespace
