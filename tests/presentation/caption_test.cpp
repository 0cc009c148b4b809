// The trackside caption: when it runs, the screen band, which cars get a label and
// in what order, the label texts, and one label's pointer, background and cursor.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "ai/steward.h"
#include "engine/font.h"
#include "engine/view.h"
#include "frontend/options.h"
#include "net/NetComm.h"
#include "net/net_comm_impl.h"
#include "presentation/Replay.h"
#include "presentation/camera_manager.h"
#include "presentation/caption.h"
#include "presentation/hud.h"
#include "presentation/message_display.h"
#include "presentation/onscreen.h"
#include "race/dynman.h"
#include "shell/game.h"
#include "shell/hwinput.h"
#include "shell/plrfile.h"
#include "tests/presentation/screen_fixture.h"

namespace {

// Fills global race, camera, input and option state by hand, calls one caption function per table
// row, and compares the recorded frame, the text or the screen pixels with the row's values. The
// fixture supplies one camera and a fixed-size font; its helpers place a car in a slot, read back
// the slots last drawn, and project a point so that a test can aim at an exact pixel. The globals
// outlive a row, so a loop has to rewrite what an earlier row changed before it draws again.
constexpr int32_t kVehicleLabels = 18;

// An 800 x 600 screen, a main view at the origin looking along +z, a race car in
// slot 0 keeping the field unfinished, the caption font 14 pixels high.
class CaptionTest : public ScreenTest {
 protected:
  void SetUp() override {
    ScreenTest::SetUp();
    LoadTestFont(caption::kFont, 10, 14);
    SetDisplaySizeForTest(800, 600);
    view_.SetDefaults("MAIN");
    view_.SetViewport(0, 0, 1.0f, 1.0f, false);
    // 1.5707964 is pi / 2, a field of view of 90 degrees for both angles.
    view_.SetFieldOfView(1.5707964f, 1.5707964f, 0);
    view_.SetPositionOrientation(0, 0, 0, 0, 0, 0);
    gCameraManager.mainView = &view_;
    // Only slot 0 enters the active list. Car() never adds its slot, yet those cars are expected
    // to be labelled, so labelling must not depend on this list.
    gDynMan.activeList[0] = &gDynMan.slots[0];
    gDynMan.activeCount = 1;
    gGame.sessionType = kSessionPractice1;
    for (int32_t i = 0; i < DynMan::kSlotCount; ++i) gDynMan.slots[i].SetSlotId(i);
    gOnScreen.SetCaptionToggle(true);
  }
  void TearDown() override {
    // The manager holds the address of a fixture member. Cleared here, it can't point at a
    // destroyed view once the test is over.
    gCameraManager.mainView = nullptr;
    ScreenTest::TearDown();
  }
  // A computer car whose label point (1.25 m above it) is at (x, 0, z).
  static VehicleSlot& Car(int32_t slot, float x, float z, const char* name = "Driver") {
    VehicleSlot& c = gDynMan.slots[slot];
    c.dynamics.controlMode = 1;
    c.dynamics.position[0] = x;
    c.dynamics.position[1] = -1.25f;
    c.dynamics.position[2] = z;
    // strncpy fills the rest of the field with zeros, so a short name wipes a longer one from an
    // earlier row. The last byte is never written and has to be zero already for a name that fills
    // the field.
    std::strncpy(c.name, name, sizeof c.name - 1);
    return c;
  }
  static std::vector<int32_t> Drawn() {
    // Only the first `drawn` entries are copied. `records` can be larger, as a car may be
    // projected without getting a label.
    const caption::Frame& f = caption::LastFrame();
    return std::vector<int32_t>(f.slots, f.slots + f.drawn);
  }
  // The x on the screen of the point (x, 0, z).
  int ScreenX(float x, float z) {
    float sx = 0, sy = 0, d = 0;
    // EXPECT is used since ASSERT can't appear in a function that returns a value; after a failed
    // projection the caller still gets a number. The cast below drops the fraction, so 30.9 counts
    // as pixel 30.
    EXPECT_TRUE(ProjectToScreen(&view_, VornVec3{x, 0, z}, 0, &sx, &sy, &d));
    return static_cast<int>(sx);
  }
  VornView view_;
};

TEST_F(CaptionTest, RunsOnlyInPlayAndTheControlFlipsTheToggle) {
  Car(3, 0.0f, 20.0f);
  gPlayerFile.settingsType.value = 3;  // a grand prix: the pop-ups exist
  gHud.CreateWidgets();
  const struct {
    const char* what;
    bool front_end;
    // Negative means no pop-up. 0 is a real one, the grid card, which is why the loop tests for >=
    // 0.
    int32_t popup;
    bool finished, pressed, toggle_before;
    int32_t network;
    bool toggle_after;
    int32_t records, drawn;
  } kCases[] = {
      {"toggle on", false, -1, false, false, true, 0, true, 1, 1},
      {"toggle off", false, -1, false, false, false, 0, false, 0, 0},
      {"the control turns it on", false, -1, false, true, false, 0, true, 1, 1},
      {"the control turns it off", false, -1, false, true, true, 0, false, 0, 0},
      {"network game, toggle off: projected, not drawn", false, -1, false, false, false, 3, false, 1, 0},
      {"front end up", true, -1, false, true, true, 0, true, 0, 0},
      {"a pop-up current", false, 4, false, true, true, 0, true, 0, 0},
      {"the grid card current", false, 0, false, true, true, 0, true, 0, 0},
      {"every car finished", false, -1, true, true, true, 0, true, 0, 0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    gOptions.frontEndActive = c.front_end;
    // Removes the pop-up of the row before, which would otherwise block this row too.
    gHud.ClearPopup();
    if (c.popup >= 0) gHud.ShowPopup(c.popup, true);
    // Slot 0 is the only active car, so its status alone decides whether the whole field has
    // finished.
    gDynMan.slots[0].scoring.finishStatus = c.finished ? 1 : 0;
    // A state of 1 flips the toggle on each call: two rows in a row hold it and both expect a
    // flip, so there is no wait for a release. In the blocked rows the press is ignored as well
    // and the toggle stays true.
    gHWInput.controls[kVehicleLabels].state = c.pressed ? 1 : 0;
    gNetComm.Impl().networkMode = c.network;
    gOnScreen.SetCaptionToggle(c.toggle_before);
    DrawTracksideCaption();
    EXPECT_EQ(gOnScreen.CaptionToggle(), c.toggle_after);
    EXPECT_EQ(caption::LastFrame().records, c.records);
    EXPECT_EQ(caption::LastFrame().drawn, c.drawn);
  }
}

TEST_F(CaptionTest, TheBandUsesTheHeightForItsSidesAndTheTallerOfBarsAndMessages) {
  const struct {
    const char* what;
    int w, h;
    bool bars;
    int lines;
    // The sides fit a twentieth of the height: 600 gives 30 and 800 - 30 = 770, while 1024 gives
    // 51.2, cut to 51. A twentieth of the width 1280 would give 64.
    caption::Limits want;
  } kCases[] = {
      {"one message line reserved", 800, 600, false, 0, {27, 573, 30, 770}},
      {"wide screen: sides from the height", 1280, 1024, false, 0, {46, 978, 51, 1229}},
      {"taller screen, cut to pixels", 800, 610, false, 0, {27, 583, 30, 770}},
      {"cinema bars over two lines", 800, 600, true, 2, {66, 534, 30, 770}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    SetDisplaySizeForTest(c.w, c.h);
    gMessageDisplay.Clear();
    for (int i = 0; i < c.lines; ++i) gMessageDisplay.PostMessageLine("x", 1, 0xFFFFFFFFu, false);
    // Drops the bars of an earlier row, so that a row without them measures the message lines
    // alone.
    gLetterbox.ResetForTest();
    if (c.bars) {
      gLetterbox.Init();
      gLetterbox.Show(1.0f);
      // The frame time is set before Update, so the letterbox has advanced by one long frame when
      // the limits are read.
      gVidMan.frameTime = 2.0;
      gLetterbox.Update();
    }
    const caption::Limits l = caption::ScreenLimits(c.w, c.h);
    EXPECT_EQ(l.top, c.want.top);
    EXPECT_EQ(l.bottom, c.want.bottom);
    EXPECT_EQ(l.left, c.want.left);
    EXPECT_EQ(l.right, c.want.right);
  }
}

TEST_F(CaptionTest, TheNearestThreeInRangeAreLabelledInAStableOrder) {
  // On the left limit (x 30) no label, one pixel inside a label.
  float on_limit = -25.0f, inside = -25.0f;
  while (ScreenX(on_limit, 20.0f) < 30 && on_limit < 0.0f) on_limit += 0.005f;
  // Continues from the limit in steps of 0.005. At depth 20, with 400 pixels to each side of the
  // centre, a step moves the point by about 0.1 pixel, so no whole pixel is skipped. The test
  // against 0 ends the search if the projection is off.
  inside = on_limit;
  while (ScreenX(inside, 20.0f) < 31 && inside < 0.0f) inside += 0.005f;
  ASSERT_EQ(ScreenX(on_limit, 20.0f), 30);
  ASSERT_EQ(ScreenX(inside, 20.0f), 31);
  const struct {
    const char* what;
    std::vector<std::vector<float>> cars;  // slot, x, z
    bool trackside;
    // Slots in the order of their labels. In the first row slots 1, 3, 2 and 4 are at depths 10,
    // 20, 30 and 40, so 1, 3, 2 are drawn and 4 is left out. In the second, slot 7 is placed
    // before slot 2 at a mirrored x, and slot 2 still comes first.
    std::vector<int32_t> drawn;
  } kCases[] = {
      {"four cars: the three nearest", {{4, 1, 40}, {1, -2, 10}, {2, 3, 30}, {3, -1, 20}}, false, {1, 3, 2}},
      {"equal distances keep slot order", {{7, 3, 10}, {2, -3, 10}, {5, 0, 30}}, false, {2, 7, 5}},
      {"twenty at one point: the first three slots",
       {{5, 0, 20}, {6, 0, 20}, {7, 0, 20}, {8, 0, 20}, {9, 0, 20}, {10, 0, 20}, {11, 0, 20},
        {12, 0, 20}, {13, 0, 20}, {14, 0, 20}, {15, 0, 20}, {16, 0, 20}, {17, 0, 20}, {18, 0, 20},
        {19, 0, 20}, {20, 0, 20}, {21, 0, 20}, {22, 0, 20}, {23, 0, 20}, {24, 0, 20}},
       false,
       {5, 6, 7}},
      {"2.9 m away: none", {{1, 0, 2.9f}, {2, 0, 3.1f}}, false, {2}},
      {"exactly on the left limit: none", {{1, on_limit, 20}, {2, inside, 20}}, false, {2}},
      {"beyond 175 m", {{1, 0, 176}, {2, 0, 174}}, false, {2}},
      {"a trackside camera sees 350 m", {{1, 0, 349}, {2, 0, 351}}, true, {1}},
      {"behind the camera", {{1, 0, -20}}, false, {}},
  };
  ASSERT_TRUE(swtest::WriteFile(fonts_.Join("c.cam"), "tvkCam=T1\n{\nType=World\nGroup=Trackside\n}\n"));
  // Gives a real camera of the Trackside group. With it current a car at 349 m is labelled; with
  // no current camera 176 m is already too far.
  ASSERT_TRUE(gCameraManager.ReadCameraFile(fonts_.Join("c.cam").c_str()));
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    // Takes the cars of earlier rows out. Slots 1 and 3, left by the first row at depths 10 and
    // 20, would push slot 5 at 30 out of the second row's three.
    for (VehicleSlot& s : gDynMan.slots) s.dynamics.controlMode = -1;
    for (const auto& car : c.cars) Car(static_cast<int32_t>(car[0]), car[1], car[2]);
    gCameraManager.current = c.trackside ? gCameraManager.FindByName("T1") : nullptr;
    DrawTracksideCaption();
    EXPECT_EQ(Drawn(), c.drawn);
  }
}

TEST_F(CaptionTest, LabelsStopOnceTheCursorPassesAThirdOfTheScreen) {
  // Cars about 10 m away: scale 0.531, a label th + 8 high; the band starts at 27
  // and ends at 200.4.
  const struct {
    // Two labels move the cursor to 191 or 201. The limit is tested before a label is drawn, not
    // after: the third label at height 140 starts at 191, under 200.4, and runs on to 273.
    int font_height;
    int32_t drawn;
  } kCases[] = {{140, 3}, {150, 2}};  // th 74: 27 + 164 = 191; th 79: 27 + 174 = 201
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.font_height);
    // The font from SetUp has the same name; it goes first so that the lookup finds the one with
    // this row's height.
    VornEngine::FreeFontByName(caption::kFont);
    LoadTestFont(caption::kFont, 10, c.font_height);
    Car(1, -3, 10);
    Car(2, 0, 10.1f);
    Car(3, 3, 10.2f);
    DrawTracksideCaption();
    EXPECT_EQ(caption::LastFrame().drawn, c.drawn);
    // The font is shared by name and the caption scales it while drawing. A scale left at 0.531
    // would shrink the text of its next user.
    VornFont* f = VornEngine::FindFont(caption::kFont);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->XScale(), 1.0f);  // restored
    EXPECT_EQ(f->YScale(), 1.0f);
  }
}

TEST_F(CaptionTest, Texts) {
  const struct {
    const char* what;
    // The ordinal needs a race session and a completed lap. The position is 2 in all these rows,
    // and both practice with 3 laps and a race with 0 laps leave it out.
    int32_t session, laps, position;
    bool no_number;
    // The ping needs a network mode, control mode 2 and a shown number together; 0.1234 s then
    // reads as 123 ms.
    int32_t network, mode;
    // Speed is in metres per second: 10 * 2.237 = 22.4 mph, while 0.44 gives 0.98 mph and is left
    // out.
    float latency, speed;
    bool trackside, instant;
    const char* name;
    const char* want;
  } kCases[] = {
      {"practice", kSessionPractice1, 3, 2, false, 0, 1, 0, 0, false, false, "Ann Lee", "# Ann Lee"},
      {"race before a lap", kSessionRace, 0, 2, false, 0, 1, 0, 0, false, false, "Ann Lee", "# Ann Lee"},
      {"no number", kSessionPractice1, 0, 2, true, 0, 1, 0, 0, false, false, "Ann Lee", "Ann Lee"},
      {"a name is never a format", kSessionPractice1, 0, 2, true, 0, 1, 0, 0, false, false, "%s%n%d", "%s%n%d"},
      {"remote car's ping", kSessionPractice1, 0, 2, false, 3, 2, 0.1234f, 0, false, false, "B", "# B [123 ms]"},
      {"no ping without a number", kSessionPractice1, 0, 2, true, 3, 2, 0.1234f, 0, false, false, "B", "B"},
      {"no ping outside a network game", kSessionPractice1, 0, 2, false, 0, 2, 0.1234f, 0, false, false, "B", "# B"},
      {"no ping for a local car", kSessionPractice1, 0, 2, false, 3, 1, 0.1234f, 0, false, false, "B", "# B"},
      {"speed on a trackside view", kSessionPractice1, 0, 2, false, 0, 1, 0, 10.0f, true, false, "B", "# B 22.4 mph"},
      {"standing still", kSessionPractice1, 0, 2, false, 0, 1, 0, 0, true, false, "B", "# B"},
      {"under 1 mph", kSessionPractice1, 0, 2, false, 0, 1, 0, 0.44f, true, false, "B", "# B"},
      {"not trackside", kSessionPractice1, 0, 2, false, 0, 1, 0, 10.0f, false, false, "B", "# B"},
      {"instant replay", kSessionPractice1, 0, 2, false, 0, 1, 0, 10.0f, true, true, "B", "# B"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    gGame.sessionType = c.session;
    gNetComm.Impl().networkMode = c.network;
    gReplayManager.vcr.instantReplay = c.instant;
    VehicleSlot& car = Car(6, 0, 10, c.name);
    car.scoring.lapsCompleted = c.laps;
    car.scoring.position = c.position;
    gDynMan.slots[6].noNumber = c.no_number;
    // Has to follow Car(), which sets the mode to 1.
    car.dynamics.controlMode = c.mode;
    // 0.6 and 0.8 are the sides of a right triangle with hypotenuse 1, so the velocity's length is
    // c.speed. Reading one axis alone would give 6 or 8 instead of 10.
    car.dynamics.velocity[0] = 0.6f * c.speed;
    car.dynamics.velocity[2] = 0.8f * c.speed;
    auto& timing = gNetComm.Impl().peerTiming;
    timing.sampleCount[6] = 1;
    timing.median_s[6] = c.latency;
    char text[256];
    CaptionText(car, c.trackside, text, sizeof text);
    EXPECT_STREQ(text, c.want);
  }
  // The last row leaves this true; it must not reach the checks below or a later test.
  gReplayManager.vcr.instantReplay = false;
  gNetComm.Impl().networkMode = 0;
  // Running positions and their English ordinals (checked in Python's own words
  // would need a reader: these are the classic cases).
  gGame.sessionType = kSessionRace;
  // Endings 11, 12 and 13 come before the last digit: 111 takes "th" although 101 takes "st".
  const struct {
    int32_t position;
    const char* suffix;
  } kOrdinals[] = {{1, "st"},  {2, "nd"},   {3, "rd"},   {4, "th"},   {11, "th"},  {12, "th"},
                   {13, "th"}, {21, "st"},  {22, "nd"},  {101, "st"}, {111, "th"}, {113, "th"}};
  for (const auto& o : kOrdinals) {
    VehicleSlot& car = Car(6, 0, 10, "C");
    gDynMan.slots[6].noNumber = false;
    car.dynamics.controlMode = 1;
    // One lap is the least that makes the position appear.
    car.scoring.lapsCompleted = 1;
    car.scoring.position = o.position;
    char text[64];
    CaptionText(car, false, text, sizeof text);
    EXPECT_EQ(std::string(text), "# C (" + std::to_string(o.position) + o.suffix + ")");
  }
}

TEST_F(CaptionTest, OneLabelsPointerBackgroundAndCursor) {
  Sprite* back = new Sprite;
  ASSERT_EQ(back->Load(0xFF000000u, nullptr, 0, 0, 0, 32, 32, 0, nullptr), 0);
  gOnScreen.SetPictureForTest(0, back);
  VornFont* font = VornEngine::FindFont(caption::kFont);
  ASSERT_NE(font, nullptr);
  const struct {
    float scale;
    const char* text;
    int32_t cx, cy, cursor;
    // Glyphs are 10 by 14 before scaling. Five at 0.5 are 25 wide and 7 high; one at 0.05 is 0.5
    // by 0.7, and both are cut to 0.
    int32_t tw, th;
  } kCases[] = {
      {1.0f, "ABCD", 400, 400, 50, 40, 14},
      {0.5f, "ABCDE", 300, 500, 100, 25, 7},
      {0.05f, "A", 300, 500, 100, 0, 0},  // under a pixel: nothing
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    swtest::ClearScreen();
    font->SetScale(c.scale, c.scale);
    // A place no row expects, so a position left from the row before can't pass the checks.
    back->Place(-1, -1, 0, 0);
    // The label advances its cursor argument; the copy keeps the row's start value for the
    // comparison.
    int32_t cursor = c.cursor;
    DrawCaptionLabel(CaptionLabel{&gDynMan.slots[1], 20.0f, c.cx, c.cy}, c.text, cursor, font, false);
    if (c.tw == 0) {
      EXPECT_EQ(cursor, c.cursor);
      continue;
    }
    EXPECT_EQ(cursor, c.cursor + c.th + 8);
    // The text is centred with whole-number halves: 25 / 2 = 12 puts the second row's left edge at
    // 288. `base` is the lower edge of the background, 50 + 4 + 14 = 68 in the first row.
    const int32_t g = c.cx - c.tw / 2, e = c.cursor, base = e + 4 + c.th;
    // The pointer stops 95 percent of the way from the text's top to the car: 350 * 0.95 + 54 =
    // 386.5, cut to 386.
    const int32_t yb = static_cast<int32_t>(static_cast<float>(c.cy - e) * 0.95f + static_cast<float>(e + 4));
    int x = 0, y = 0, depth = 0, w = 0, h = 0;
    back->GetPosition(&x, &y, &depth);
    back->GetSize(&w, &h);
    EXPECT_EQ(x, g - 4);
    EXPECT_EQ(y, e - 4);
    EXPECT_EQ(w, c.tw + 8);
    EXPECT_EQ(h, c.th + 8);
    EXPECT_EQ(back->Colour(), 0x88FFFFFFu);
    // The pointer's far end, and below the background the lines between cx - 4 and cx.
    EXPECT_NE(swtest::ScreenPixel(c.cx, yb), 0u);
    EXPECT_EQ(swtest::ScreenPixel(c.cx, yb + 1), 0u);
    // Halfway between the background and the tip, row 227 in the first case, where neither text
    // nor background can light a pixel.
    const int32_t mid = (base + 1 + yb) / 2;
    int lit = 0;
    for (int x = c.cx - 8; x <= c.cx + 4; ++x) {
      const bool on = swtest::ScreenPixel(x, mid) != 0u;
      if (x < c.cx - 4 || x > c.cx) {
        EXPECT_FALSE(on) << x;
      }
      lit += on;
    }
    // Two lit pixels at least, so a pointer drawn as one thin line fails.
    EXPECT_GE(lit, 2);
    // The glyph comparison works at the font's own size, 10 pixels apart; the scaled row is
    // covered by its measures only.
    if (c.scale == 1.0f) {
      EXPECT_TRUE(swtest::TestTextAt(font_, c.text, g, e, 10));
    }
  }
}

}  // namespace
