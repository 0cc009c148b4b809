// OnScreen's phases with nothing loaded, the race status tabs' reset, the time splits
// and the timing texts that read the dictionary.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "ai/ai_db.h"
#include "ai/steward.h"
#include "frontend/options.h"
#include "shell/game.h"
#include "shell/hwinput.h"
#include "shell/keyboard.h"
#include "shell/plrfile.h"
#include "tests/support/input_support.h"
#include "common/text_dictionary.h"
#include "engine/view.h"
#include "presentation/camera_manager.h"
#include "net/NetComm.h"
#include "net/net_comm_impl.h"
#include "net/player_slot_info.h"
#include "presentation/message_display.h"
#include "presentation/onscreen.h"
#include "presentation/timing_text.h"
#include "presentation/util.h"
#include "presentation/Replay.h"
#include "race/dynman.h"
#include "race/step_probe.h"
#include "tests/presentation/screen_fixture.h"

namespace {

using OnScreenTest = ScreenTest;

// The whole cycle runs twice, so anything left over from the first event would show in the second.
// Pages are set before Restart to give the reset something to undo, and the font count must be
// back at zero after Exit.
TEST_F(OnScreenTest, ServerPhasesLoadNothingAndRestartClears) {
  gNetComm.Impl().dedicatedFlag = true;
  for (int event = 0; event < 2; ++event) {
    SCOPED_TRACE(event);
    gOnScreen.Enter();
    gOnScreen.Setup();
    gOnScreen.Init();
    EXPECT_FALSE(gMessageDisplay.Box().Loaded());
    EXPECT_FALSE(gLetterbox.Ready());
    gOnScreen.SetLcdPage(2);
    gOnScreen.SetCurrentInfoPage(4);
    gOnScreen.Restart();
    EXPECT_EQ(gOnScreen.LcdPage(), 0);
    EXPECT_EQ(gOnScreen.CurrentInfoPage(), -1);
    EXPECT_FALSE(gOnScreen.CaptionToggle());
    gOnScreen.Post();
    gOnScreen.Exit();
    EXPECT_EQ(VornEngine::FontCount(), 0);
  }
  // Pages and LCD pages outside their ranges are none and 0.
  for (int32_t page : {-2, 5, 99}) {
    gOnScreen.SetCurrentInfoPage(page);
    EXPECT_EQ(gOnScreen.CurrentInfoPage(), -1) << page;
    gOnScreen.SetLcdPage(page);
    EXPECT_EQ(gOnScreen.LcdPage(), 0) << page;
  }
}

// Each value is a fraction of the display cut to a whole number. The widths fit 0.04 of the screen
// width: 1280 gives 51.2, so 51, and 640 gives 25.6, so 25. Rounding instead of truncating would
// shift the whole stack, since each place is a multiple of the height.
TEST_F(OnScreenTest, TabsResetOffTheLeftEdgeStackedFromAThirdOfTheHeight) {
  // 0.0533333 x 600 truncates to 31, not 32; 0.3334 x 600 to 200.
  const struct {
    int w, h;
    int width, height, first_y;
  } rows[] = {{800, 600, 32, 31, 200}, {1280, 1024, 51, 54, 341}, {640, 480, 25, 25, 160}};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.w);
    SetDisplaySizeForTest(r.w, r.h);
    // The places are worked out from the display size during Restart, so a new size must be set
    // before it.
    gOnScreen.Restart();
    for (int32_t kind = 0; kind < OnScreen::kTabs; ++kind) {
      const RaceStatusTab& t = gOnScreen.Tab(kind);
      EXPECT_FALSE(t.active);
      EXPECT_EQ(t.width, r.width);
      EXPECT_EQ(t.height, r.height);
      // At minus its own width a tab lies just outside the left edge, and with its target at the
      // same spot it stays there until it is made active.
      EXPECT_EQ(t.x, -r.width);
      EXPECT_EQ(t.targetX, -r.width);
      // A reset tab has the place of its kind as if all kinds were shown: at 800 x 600 kind 3 sits
      // at 200 + 3 x 31 = 293. Once tabs are active, the hidden ones take up no room.
      EXPECT_EQ(t.y, r.first_y + kind * r.height);
      EXPECT_EQ(t.targetY, t.y);
      EXPECT_FLOAT_EQ(t.scaleX, 1.0f);
      EXPECT_EQ(t.picture, 0);
    }
  }
}

// The rounded-up reciprocals of 60 and 3600 land one unit high at these times; the
// split must still give what divmod gives.
TEST_F(OnScreenTest, SplitsNeverLeaveANegativeRest) {
  // For 10186199 the whole hours are 2829, or 10184400 s, leaving 1799 s = 29 min 59 s. A minute
  // count one too high would give 169770 and a rest of -1.
  const struct {
    float t;
    int h, hm, m;
    float rest;
  } rows[] = {
      {10186199.0f, 2829, 29, 169769, 59.0f},
      {14749199.0f, 4096, 59, 245819, 59.0f},
      {61.25f, 0, 1, 1, 1.25f},
      {59.9f, 0, 0, 0, 59.9f},
      {3600.0f, 1, 0, 60, 0.0f},
      {0.0f, 0, 0, 0, 0.0f},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.t);
    // The start values of -9 occur in no row, so an output that is not written shows up as a
    // failure.
    int32_t m = -9, h = -9, hm = -9;
    float rest = -9.0f, hrest = -9.0f;
    OnScreen::SplitMinutesSeconds(r.t, m, rest);
    EXPECT_EQ(m, r.m);
    EXPECT_FLOAT_EQ(rest, r.rest);
    OnScreen::SplitHoursMinutesSeconds(r.t, h, hm, hrest);
    EXPECT_EQ(h, r.h);
    EXPECT_EQ(hm, r.hm);
    EXPECT_FLOAT_EQ(hrest, r.rest);
  }
  // Outside values give a bounded answer rather than undefined conversions.
  int32_t m = 0;
  float rest = 0.0f;
  // NaN compares false with every number, so a plain range check can let it through. The minutes
  // must come out as 0.
  OnScreen::SplitMinutesSeconds(__builtin_nanf(""), m, rest);
  EXPECT_EQ(m, 0);
  // This is far beyond what 32 bits hold. Only the sign is checked, because the exact bound does
  // not matter, but a wrapped value could be negative.
  OnScreen::SplitMinutesSeconds(3.0e38f, m, rest);
  EXPECT_GT(m, 0);
}

// Only two entries are added, so the other words show that a key without an entry is printed as it
// is. Singular and plural are separate keys: three laps use the translated "LAPS", one lap the
// untranslated "LAP". A sector past the last gets the third label, and a label index equal to the
// count gives an empty text.
TEST_F(OnScreenTest, LabelsAndLapWordsComeFromTheDictionary) {
  gTextDictionary.Add("LAPS", "RUNDEN");
  gTextDictionary.Add("SECTOR 2:", "S2:");
  char text[32];
  const struct {
    int32_t sector;
    const char* label;
  } sectors[] = {{0, "SECTOR 1:"}, {1, "S2:"}, {2, "SECTOR 3:"}, {7, "SECTOR 3:"}};
  for (const auto& s : sectors) {
    timing_text::SectorLabel(s.sector, text, sizeof text);
    EXPECT_STREQ(text, s.label) << s.sector;
  }
  timing_text::LabelText(timing_text::kPole, text, sizeof text);
  EXPECT_STREQ(text, "P POLE:");
  timing_text::LabelText(timing_text::kLabelCount, text, sizeof text);
  EXPECT_STREQ(text, "");
  timing_text::FormatGap('+', 0.0f, 3, text, sizeof text);
  EXPECT_STREQ(text, " +3 RUNDEN");
  timing_text::FormatGap('-', 0.0f, 1, text, sizeof text);
  EXPECT_STREQ(text, " -1 LAP");
  // Cut to the buffer, never past it.
  char small[6];
  std::memset(small, 'x', sizeof small);
  // The full text would be "01:01.250". Six bytes hold five characters and the terminator, so the
  // fraction falls away.
  timing_text::FormatTime(61.25f, small, sizeof small);
  EXPECT_STREQ(small, "01:01");
}

// The flags are tested in the order of the arguments and the first one set wins, so each row drops
// the winner of the row before. With none set, phase 5 gives green and phase 4 no flag at all.
// Gears 1 to 7 are digits and -1 is reverse; other values fall back to neutral.
TEST_F(OnScreenTest, FlagNamesInOrderAndGearCharacters) {
  const struct {
    bool c, k, b, y, w;
    int32_t phase;
    const char* name;
  } flags[] = {
      {true, true, true, true, true, 5, "Checkered"}, {false, true, true, true, true, 5, "Black"},
      {false, false, true, true, true, 5, "Blue"},    {false, false, false, true, true, 5, "Yellow"},
      {false, false, false, false, true, 5, "White"}, {false, false, false, false, false, 5, "Green"},
      {false, false, false, false, false, 4, ""},
  };
  for (const auto& f : flags) EXPECT_STREQ(timing_text::FlagKey(f.c, f.k, f.b, f.y, f.w, f.phase), f.name);
  const struct {
    int32_t gear;
    char c;
  } gears[] = {{1, '1'}, {7, '7'}, {-1, 'R'}, {0, 'N'}, {8, 'N'}, {-2, 'N'}};
  for (const auto& g : gears) EXPECT_EQ(timing_text::GearCharacter(g.gear), g.c) << g.gear;
}

TEST_F(OnScreenTest, GapOfCarsUsesTheIdealLapTime) {
  float seconds = 5.0f;
  int32_t laps = 5;
  // Without one of the cars the status is 1, and both outputs are cleared from 5 to 0 so that a
  // caller cannot show old numbers.
  EXPECT_EQ(OnScreen::GetGap(nullptr, &gDynMan.slots[1], seconds, laps), 1);
  EXPECT_EQ(seconds, 0.0f);
  EXPECT_EQ(laps, 0);
  // A: lap 4 at 3 s round; B: the table's laps and positions; T = 30 s.
  const struct {
    int32_t laps_b;
    float pos_b;
    int32_t status;
    float seconds;
    int32_t laps;
  } rows[] = {
      {4, 1.0f, 0, 2.0f, 0},    // same lap
      {5, 1.0f, 1, 0.0f, 0},    // B ahead
      {3, 10.0f, 0, 23.0f, 0},  // one count behind, farther round: a time
      {3, 1.0f, 0, 0.0f, 1},    // one lap
      {2, 10.0f, 0, 0.0f, 1},   // two counts behind, farther round: one lap
  };
  for (const auto& r : rows) {
    EXPECT_EQ(timing_text::GapFromLaps(4, 3.0f, r.laps_b, r.pos_b, 30.0f, seconds, laps), r.status);
    EXPECT_FLOAT_EQ(seconds, r.seconds) << r.laps_b;
    EXPECT_EQ(laps, r.laps) << r.laps_b;
  }
}

}  // namespace

namespace {

// A race at green with the viewed car in slot 0; every picture a loaded sprite
// without art, so draws are recorded.
class TabsTest : public OnScreenTest {
 protected:
  // Every picture gets a sprite, because a tab whose picture is missing is not drawn. Restart
  // comes last: it lays the tabs out from the display size set above, and the race state is then
  // ready for the first update.
  void SetUp() override {
    OnScreenTest::SetUp();
    OpenScreen();
    SetDisplaySizeForTest(800, 600);
    for (int32_t i = 0; i < OnScreen::kPictures; ++i) {
      Sprite* s = new Sprite;
      ASSERT_EQ(s->Load(0xFF000000u, nullptr, 0, 0, 0, 32, 32, 0, nullptr), 0);
      gOnScreen.SetPictureForTest(i, s);
    }
    gGame.sessionType = kSessionRace;
    gGame.racePhase = 5;
    gSteward.flagState = 0;
    gDynMan.currentSlot = &gDynMan.slots[0];
    car().scoring.raceStatus = 5;
    swtest::OpenScriptedKeyboard();
    gOnScreen.Restart();
  }
  static VehicleSlot& car() { return gDynMan.slots[0]; }
  // The keys and the frame time go in before the update, which reads both. Time passes only
  // through this call, so each test controls exactly how far the tabs move.
  static void Frame(double dt, std::vector<int32_t> keys = {}) {
    swtest::SetKeyEvents(std::move(keys));
    gVidMan.frameTime = dt;
    gOnScreen.UpdateRaceStatusTabs();
  }
  // The kinds come out in rising order, so a test can compare the result with a plain list.
  static std::vector<int32_t> Active() {
    std::vector<int32_t> kinds;
    for (int32_t k = 0; k < OnScreen::kTabs; ++k)
      if (gOnScreen.Tab(k).active) kinds.push_back(k);
    return kinds;
  }
};

TEST_F(TabsTest, FlagAndPitsStackAndAPenaltyPushesThePitsDown) {
  Frame(0.1);
  ASSERT_EQ(Active(), (std::vector<int32_t>{0, 3}));  // the car flag shows green as the race flag
  EXPECT_EQ(gOnScreen.Tab(0).picture, 13);
  EXPECT_EQ(gOnScreen.Tab(3).picture, 15);
  EXPECT_EQ(gOnScreen.Tab(0).targetY, 200);
  // Only active tabs are stacked. The pits are kind 3 but second in the stack, so they aim for 200
  // + 31 and not for their reset place at 293.
  EXPECT_EQ(gOnScreen.Tab(3).targetY, 231);
  EXPECT_EQ(gOnScreen.Tab(0).targetX, 5);
  // Six seconds are enough for both tabs to slide in and stop, so the movement checked below
  // starts from rest.
  for (int i = 0; i < 60; ++i) Frame(0.1);
  EXPECT_EQ(gOnScreen.Tab(0).x, 5);
  EXPECT_EQ(gOnScreen.Tab(3).y, 231);
  EXPECT_FLOAT_EQ(gOnScreen.Tab(3).speedY, 0.0f);

  // A queued pass-through: the car flag turns black, the penalty tab follows it, and
  // the pits slide down to their new place, the speed growing 7.5 x dt a frame.
  car().scoring.penaltyCount = 1;
  car().scoring.penalties[0].type = 2;
  Frame(0.1);
  ASSERT_EQ(Active(), (std::vector<int32_t>{0, 1, 2, 3}));
  EXPECT_EQ(gOnScreen.Tab(1).picture, 9);
  EXPECT_EQ(gOnScreen.Tab(2).picture, 6);
  EXPECT_EQ(gOnScreen.Tab(1).targetX, 15);
  EXPECT_EQ(gOnScreen.Tab(2).targetY, 262);
  EXPECT_EQ(gOnScreen.Tab(3).targetY, 293);
  EXPECT_FLOAT_EQ(gOnScreen.Tab(3).speedY, 0.75f);
  EXPECT_EQ(gOnScreen.Tab(3).y, 231);  // trunc(231 + 0.75)
  Frame(0.1);
  EXPECT_FLOAT_EQ(gOnScreen.Tab(3).speedY, 1.5f);
  // Positions are whole numbers and the fraction is dropped each frame. The first step of 0.75
  // therefore moves nothing, and the second gives 231 + 1.5 = 232.5, so 232.
  EXPECT_EQ(gOnScreen.Tab(3).y, 232);
  for (int i = 0; i < 100; ++i) Frame(0.1);
  // The speed keeps growing while the tab moves, so the last step would overshoot if it were not
  // stopped at the target.
  EXPECT_EQ(gOnScreen.Tab(3).y, 293);  // never past the target
  // Pits closed under the full-course caution.
  gSteward.flagState = 2;
  Frame(0.1);
  EXPECT_EQ(gOnScreen.Tab(3).picture, 16);
}

TEST_F(TabsTest, AChangedPicturePopsInRedAndLowFuelNeverCountsAsChanged) {
  Frame(0.1);
  // The flash and the growth from the first appearance have to run out first, so that the tab
  // shows its resting colour and scale before the picture changes.
  for (int i = 0; i < 30; ++i) Frame(0.1);
  EXPECT_EQ(gOnScreen.Tab(3).Colour(), 0x88FFFFFFu);
  EXPECT_FLOAT_EQ(gOnScreen.Tab(3).scaleX, 1.0f);
  gSteward.flagState = 1;  // pits close: a new picture
  swtest::ClearDrawLog();
  Frame(0.03);
  // This is a reference to the live tab, so the checks after later frames read new values without
  // fetching it again.
  const RaceStatusTab& pits = gOnScreen.Tab(3);
  EXPECT_EQ(pits.picture, 16);
  EXPECT_FLOAT_EQ(pits.shownTime, 0.03f);
  EXPECT_FLOAT_EQ(pits.flashTime, 1.25f - 0.03f);
  // The growth is 2.994012 per second, so 0.03 s gives about 0.09. That is under the 0.1 a tab
  // needs to be drawn, which leaves the flag as the single draw.
  EXPECT_FLOAT_EQ(pits.scaleX, 0.03f * 2.994012f);
  EXPECT_EQ(swtest::PolygonDraws(), 1);  // the race flag; the pits not at scale 0.1 or less
  // At 0.15 the tab draws, flashing: e = (1.1 - 0.15) / 1.1.
  Frame(0.12);
  // The log was not cleared in between: one draw from the frame before, and two now that the pits
  // are drawn as well.
  EXPECT_EQ(swtest::PolygonDraws(), 3);
  {
    // The flash time counts down from 1.25 while the shown time counts up, so after 0.15 s they
    // are 1.1 and 0.15 and the red share is about 0.86. The blend runs from opaque red to the
    // resting 0x88FFFFFF, which puts alpha near 238 and green and blue near 34 here.
    const float e = (pits.flashTime - pits.shownTime) / pits.flashTime, f = 1.0f - e;
    EXPECT_NEAR(e, (1.1f - 0.15f) / 1.1f, 1e-5f);
    const uint32_t want = static_cast<uint32_t>(136.0f * f + 255.0f * e) << 24 |
                          static_cast<uint32_t>(255.0f * f + 255.0f * e) << 16 |
                          static_cast<uint32_t>(255.0f * f) << 8 | static_cast<uint32_t>(255.0f * f);
    EXPECT_EQ(pits.Colour(), want);
    int w = 0, h = 0;
    gOnScreen.Picture(16)->GetSize(&w, &h);
    // The size is the full tab of 32 x 31 times a scale of about 0.449, truncated to 14 x 13.
    EXPECT_EQ(w, static_cast<int>(32.0f * pits.scaleX));
    EXPECT_EQ(h, static_cast<int>(31.0f * pits.scaleY));
  }
  for (int i = 0; i < 5; ++i) Frame(0.1);
  EXPECT_FLOAT_EQ(pits.scaleX, 1.0f);  // grown in within 0.334 s

  // Low fuel shows without a flash; it stays unflashed while shown.
  gSteward.flagState = 0;
  // Laps left are the fuel times this factor: 4 x 0.25 is one lap and shows the tab, while 80 x
  // 0.25 is twenty and hides it.
  car().dynamics.pitState.lapsPerFuel = 0.25f;
  car().dynamics.fuel = 4.0f;  // one lap left
  Frame(0.1);
  EXPECT_TRUE(gOnScreen.Tab(4).active);
  EXPECT_EQ(gOnScreen.Tab(4).picture, 14);
  EXPECT_FLOAT_EQ(gOnScreen.Tab(4).flashTime, 1.25f - 0.1f);  // first shown: its shown time was 0
  for (int i = 0; i < 20; ++i) Frame(0.1);
  car().dynamics.fuel = 80.0f;
  Frame(0.1);
  EXPECT_FALSE(gOnScreen.Tab(4).active);
  car().dynamics.fuel = 4.0f;
  Frame(0.1);  // hidden tabs keep their shown time: back without a flash
  EXPECT_FLOAT_EQ(gOnScreen.Tab(4).flashTime, 0.0f);
}

// A flip counts only for the bare key code while the game has the keyboard. Shift and Ctrl arrive
// as extra bits in the same number, so a compare that masked them off would accept the modified
// keys too.
TEST_F(TabsTest, F9FlipsTheSettingOnlyWithoutModifiers) {
  const struct {
    const char* what;
    std::vector<int32_t> keys;
    bool game_keyboard;
    uint8_t after;
  } rows[] = {
      {"F9", {67}, true, 0},
      {"Shift+F9", {67 | 0x8000}, true, 1},
      {"Ctrl+F9", {67 | 0x1000}, true, 1},
      {"chat entry", {67}, false, 1},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    // Each row starts with the tabs switched on, so a 0 afterwards can only come from that row's
    // key.
    gPlayerFile.showRaceStatusTabs.value = 1;
    gHWInput.keyboard.modeWord = r.game_keyboard ? Keyboard::kFocusGame : Keyboard::kFocusChat;
    swtest::ClearDrawLog();
    Frame(0.1, r.keys);
    EXPECT_EQ(gPlayerFile.showRaceStatusTabs.value, r.after);
    EXPECT_EQ(swtest::PolygonDraws() == 0, r.after == 0);
  }
  // Outside a race nothing happens at all.
  gGame.sessionType = kSessionQualify;
  // The keyboard goes back to the game first, as the last row left it with the chat. Now only the
  // session type can be the reason that the key is ignored.
  gHWInput.keyboard.modeWord = Keyboard::kFocusGame;
  Frame(0.1, {67});
  EXPECT_EQ(gPlayerFile.showRaceStatusTabs.value, 1);
}

// Codes 62 to 66 stand for pages 0 to 4. Pressing the key of the open page closes it, another key
// switches, and with two keys in one frame the later one decides. Page 2 is refused in practice
// and also closed there if it was already open, even when no key is pressed.
TEST_F(TabsTest, InfoPageKeys) {
  gHWInput.keyboard.modeWord = Keyboard::kFocusGame;
  const struct {
    const char* what;
    int32_t session;
    int32_t before;
    std::vector<int32_t> keys;
    int32_t after;
  } rows[] = {
      {"F4 opens 0", kSessionRace, -1, {62}, 0},
      {"F4 again closes", kSessionRace, 0, {62}, -1},
      {"F4 and F5: the last wins", kSessionRace, -1, {62, 63}, 1},
      {"F8 switches", kSessionRace, 1, {66}, 4},
      {"Shift+F4", kSessionRace, -1, {62 | 0x8000}, -1},
      {"Ctrl+F4", kSessionRace, -1, {62 | 0x1000}, -1},
      {"F6 in qualifying", kSessionQualify, -1, {64}, 2},
      {"F6 in practice", kSessionPractice1, -1, {64}, -1},
      {"practice closes page 2", kSessionPractice1, 2, {}, -1},
      {"practice keeps page 3", kSessionPractice1, 3, {}, 3},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    gGame.sessionType = r.session;
    gOnScreen.SetCurrentInfoPage(r.before);
    swtest::SetKeyEvents(r.keys);
    gOnScreen.UpdateInfoPages();
    EXPECT_EQ(gOnScreen.CurrentInfoPage(), r.after);
  }
}

// The rows fix an order of precedence. With all three conditions set the next track wins, then the
// countdown, then the silence. A host with a single record shows nothing even when the next track
// is pending, and neither does a client while the front end is up.
TEST_F(TabsTest, NetworkIconConditionsAndPlacement) {
  const struct {
    const char* what;
    bool front_end, network;
    int32_t mode, slots;
    bool next_track, next_session, silence;
    int32_t picture;
  } rows[] = {
      {"client waiting for the next track", false, true, 3, 1, true, true, true, 2},
      {"host, countdown", false, true, 2, 2, false, true, true, 3},
      {"silence", false, true, 3, 1, false, false, true, 1},
      {"all well", false, true, 3, 1, false, false, false, -1},
      {"host alone", false, true, 2, 1, true, false, false, -1},
      {"front end up", true, true, 3, 4, true, false, false, -1},
      {"not a network game", false, false, 3, 4, true, false, false, -1},
  };
  auto& net = gNetComm.Impl();
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    gOptions.frontEndActive = r.front_end;
    // Mode 0 stands for no network game, so that row keeps its other values and still draws
    // nothing.
    net.networkMode = r.network ? r.mode : 0;
    net.recordCount = r.slots;
    // Every record in use is marked ready, so the icon depends only on the values set in the row.
    for (int32_t i = 0; i < r.slots; ++i) net.records[i].flags |= PlayerSlotInfo::kReady;
    net.nextTrackPending = r.next_track;
    net.nextSessionCountdown_s = r.next_session ? 5.0f : 0.0f;
    net.silenceTimer_s = r.silence ? 30.0f : 0.0f;
    swtest::ClearDrawLog();
    gOnScreen.DrawNetworkStatusIcon();
    // This is asserted before the placement is read, since the sprite's position would otherwise
    // be left over from an earlier row.
    ASSERT_EQ(swtest::PolygonDraws(), r.picture < 0 ? 0 : 1);
    if (r.picture < 0) continue;
    int x = 0, y = 0, depth = 0, w = 0, h = 0;
    gOnScreen.Picture(r.picture)->GetPosition(&x, &y, &depth);
    gOnScreen.Picture(r.picture)->GetSize(&w, &h);
    EXPECT_EQ(w, 75);  // 600 / 8
    EXPECT_EQ(h, 75);
    EXPECT_EQ(x, 800 - 75 - 4);
    // Half of 75 truncates to 37, which centres the icon on the screen's height at 263; its left
    // edge is at 721, four pixels clear of the right side.
    EXPECT_EQ(y, 300 - 37);
    EXPECT_EQ(depth, 1);
  }
}

}  // namespace

namespace {

// Both size and colour follow the square of the amount. The full side is a third of the height,
// 1024 / 3 = 341.3; at 0.5 a quarter of it gives 85, and each colour channel is 255 / 4, so 0x3F.
// At 1.2 the side grows by 1.44 to 491, but the colour stops at 0xFF. An amount of 0 still makes
// one draw, of size 0.
TEST_F(TabsTest, ShowLogoAtTheTopLeftCorner) {
  SetDisplaySizeForTest(1280, 1024);
  const struct {
    float amount;
    int side;
    uint32_t colour;
  } rows[] = {{1.0f, 341, 0xFFFFFFFFu}, {0.5f, 85, 0x3F3F3F3Fu}, {0.0f, 0, 0u}, {1.2f, 491, 0xFFFFFFFFu}};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.amount);
    swtest::ClearDrawLog();
    gOnScreen.DrawShowLogo(r.amount);
    ASSERT_EQ(swtest::PolygonDraws(), 1);
    Sprite* logo = gOnScreen.Picture(18);
    int x = -1, y = -1, depth = 0, w = 0, h = 0;
    logo->GetPosition(&x, &y, &depth);
    logo->GetSize(&w, &h);
    EXPECT_EQ(x, 0);
    EXPECT_EQ(y, 0);
    EXPECT_EQ(depth, 1);
    EXPECT_EQ(w, r.side);
    EXPECT_EQ(h, r.side);
    EXPECT_EQ(logo->Colour(), r.colour);
  }
}

// With no pictures loaded, each drawing call must cope with a null picture. The race state is set
// so that a tab really is chosen, otherwise the empty draw log would prove nothing.
TEST_F(OnScreenTest, ClientWithoutTheArchiveLoadsNoPictureAndDrawsNothing) {
  SetDisplaySizeForTest(800, 600);
  LoadTestFont("ARIAL.TTF");
  gOnScreen.Init();
  for (int32_t i = 0; i < OnScreen::kPictures; ++i) EXPECT_EQ(gOnScreen.Picture(i), nullptr) << i;
  gGame.sessionType = kSessionRace;
  gGame.racePhase = 5;
  gDynMan.currentSlot = &gDynMan.slots[0];
  swtest::ClearDrawLog();
  gOnScreen.Restart();
  gOnScreen.UpdateRaceStatusTabs();
  gOnScreen.DrawShowLogo(1.0f);
  gOnScreen.DrawNetworkStatusIcon();
  EXPECT_TRUE(gOnScreen.Tab(0).active);  // chosen, but without its picture nothing draws
  EXPECT_EQ(swtest::PolygonDraws(), 0);
  gOnScreen.Post();
  gOnScreen.Exit();
}

}  // namespace

namespace {

// In a race with the setting at 0 the place comes from orderField, here 5; with the setting at 1,
// or outside a race, it comes from position, here 3.
TEST_F(OnScreenTest, ViewedCarTextsFollowTheSessionAndProfile) {
  VehicleSlot& car = gDynMan.slots[0];
  gDynMan.activeCount = 20;
  car.scoring.position = 3;
  car.scoring.orderField = 5;
  const struct {
    int32_t session, fidelity;
    const char* text;
  } positions[] = {{kSessionRace, 0, "5/20"}, {kSessionRace, 1, "3/20"}, {kSessionQualify, 0, "3/20"}};
  char text[32];
  for (const auto& p : positions) {
    gGame.sessionType = p.session;
    gPlayerFile.fidelityUnilateralNeutralizer.value = p.fidelity;
    timing_text::PositionText(car, text, sizeof text);
    EXPECT_STREQ(text, p.text) << p.session << " " << p.fidelity;
  }
  car.dynamics.fuel = 10.0f;
  car.dynamics.pitState.lapsPerFuel = 0.25f;
  for (int32_t units : {1, 0}) {
    gPlayerFile.measurementUnits.value = units;
    timing_text::FuelText(car, text, sizeof text);
    // The number after the slash is whole laps of fuel, 10 x 0.25 = 2.5 cut to 2. It does not
    // depend on the units, which change only the amount in front.
    EXPECT_STREQ(text, units ? "2.6/2" : "10/2");
  }
  // The lap shown is the one being driven, completed laps plus one, and dashes replace the total
  // when the race has no lap limit.
  gSteward.raceLaps = timing_text::kUnlimitedLaps;
  car.scoring.lapsCompleted = 2;
  timing_text::LapsText(car, text, sizeof text);
  EXPECT_STREQ(text, "3/--");

  // The running lap: timed, started, not finished, past the start phase.
  const struct {
    int32_t validity, finish, phase;
    bool start_line;
    double clock;
    const char* text;
  } laps[] = {
      {2, 0, 5, false, 161.25, "01:01.250"}, {1, 0, 5, false, 161.25, "--:--.---"},
      {2, 1, 5, false, 161.25, "--:--.---"}, {2, 0, 3, false, 161.25, "--:--.---"},
      {2, 0, 5, true, 161.25, "--:--.---"},  {2, 0, 5, false, 99.0, "--:--.---"},
  };
  car.scoring.lapStart = 100.0f;
  for (const auto& l : laps) {
    car.scoring.lapValidity = l.validity;
    car.scoring.finishStatus = l.finish;
    car.scoring.startLine = l.start_line;
    gGame.racePhase = l.phase;
    gVidMan.raceClock = l.clock;
    timing_text::CurrentLapText(car, text, sizeof text);
    EXPECT_STREQ(text, l.text) << l.validity << l.finish << l.phase << l.start_line << l.clock;
  }
}

// A probe records the name of each step as it runs. The whole list is compared, so a step that is
// missing, doubled or moved fails alike. The special cases each leave out one step and keep the
// order of the rest.
TEST_F(OnScreenTest, UpdateRunsItsStepsInOrder) {
  const std::vector<std::string> kAll = {
      "Letterbox::Update",        "Hud::Update",          "OnScreen::DrawCockpitGauges",
      "OnScreen::UpdateRaceStatusTabs", "PitMan::ShowPitPrompt", "MessageDisplay::Draw",
      "DrawTracksideCaption",     "OnScreen::DrawNetworkStatusIcon", "OnScreen::UpdateInfoPages",
      "Options::UpdateInRacePopups", "NetComm::CheckConnectionLost"};
  auto without = [&](const char* step) {
    std::vector<std::string> v;
    for (const std::string& s : kAll)
      if (s != step) v.push_back(s);
    return v;
  };
  const struct {
    const char* what;
    bool player;
    int32_t replay_mode;
    std::vector<std::string> want;
  } kCases[] = {
      {"a player's car, live", true, 0, kAll},
      {"no player's car: no pit prompt", false, 0, without("PitMan::ShowPitPrompt")},
      {"replay playback: no message lines", true, 2, without("MessageDisplay::Draw")},
  };
  std::vector<std::string> calls;
  race::SetStepProbe([&](const char* name, int32_t) { calls.emplace_back(name); });
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    calls.clear();
    gDynMan.slots[0].SetSlotId(0);
    gDynMan.slots[0].dynamics.controlMode = 0;
    // The slot is entered both in the active list and as the player's slot, so both agree on
    // whether there is a player's car.
    gDynMan.activeList[0] = c.player ? &gDynMan.slots[0] : nullptr;
    gDynMan.playerSlot = c.player ? &gDynMan.slots[0] : nullptr;
    gReplayManager.mode = c.replay_mode;
    gOnScreen.Update();
    EXPECT_EQ(calls, c.want);
  }
  // The probe holds a reference to the local list of calls, so it has to be removed before the
  // function returns.
  race::SetStepProbe(nullptr);
}

}  // namespace
namespace {

// The follow tab under caution: a frame round the tab and a three-line pointer to the
// car ahead in the line-up, seen by the main view at the origin looking along +z.
TEST_F(TabsTest, FollowTabPointsAtTheCarAhead) {
  VornView view;
  view.SetDefaults("MAIN");
  view.SetViewport(0, 0, 1.0f, 1.0f, false);
  // The angle is a quarter turn, so at depth z the view reaches z to each side. A car at x 19 and
  // depth 20 is then 95 % of the way to the edge, too far out for a pointer.
  view.SetFieldOfView(1.5707964f, 1.5707964f, 0);
  view.SetPositionOrientation(0, 0, 0, 0, 0, 0);
  gCameraManager.mainView = &view;
  // The line-up names cars by slot number, so each slot must know its own for the lookup to find
  // the right one.
  for (int32_t i = 0; i < DynMan::kSlotCount; ++i) gDynMan.slots[i].SetSlotId(i);
  car().scoring.raceStatus = 10;  // holds its caution place
  std::vector<ScreenDraw> lines;
  SetScreenDrawProbe([&](const ScreenDraw& d) {
    if (d.kind == ScreenDraw::kLine) lines.push_back(d);
  });
  const struct {
    const char* what;
    bool in_line;
    int32_t target;
    float x, z;
    size_t lines;
  } kCases[] = {
      {"the car ahead in the line", true, 3, 0.0f, 20.0f, 7},
      {"in no line: the pace car", false, 48, 0.0f, 20.0f, 7},
      {"beyond 200 m", true, 3, 0.0f, 250.0f, 0},
      {"near the screen's edge", true, 3, 19.0f, 20.0f, 0},
      {"behind the camera", true, 3, 0.0f, -20.0f, 0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    gSteward.lineUp.Reset();
    if (c.in_line) {
      // The target is appended before the viewed car, which makes it the one directly ahead. With
      // an empty line-up the tab falls back on slot 48.
      gSteward.lineUp.outside.Append(c.target, 0.0f);
      gSteward.lineUp.outside.Append(0, 0.0f);
    }
    // Both possible targets are first put behind the camera, so a position left from an earlier
    // row cannot produce lines when the wrong car is picked.
    for (VehicleSlot* s : {&gDynMan.slots[3], &gDynMan.slots[48]}) s->dynamics.position[2] = -500.0f;
    VehicleSlot& target = gDynMan.slots[c.target];
    target.dynamics.position[0] = c.x;
    target.dynamics.position[1] = 0.0f;
    target.dynamics.position[2] = c.z;
    gOnScreen.Restart();
    for (int i = 0; i < 40; ++i) Frame(0.1);  // slid in and grown to full size
    // The clock is set once and then left alone, so a colour that follows it is the same in the
    // drawn frame and in the expected value below.
    gVidMan.raceClock = 12.25;
    lines.clear();
    Frame(0.1);
    const RaceStatusTab& t = gOnScreen.Tab(5);
    ASSERT_TRUE(t.active);
    ASSERT_EQ(lines.size(), c.lines);
    if (c.lines == 0) continue;
    const uint32_t colour = OnScreen::PulseColour(0x00333333u, 0x88FF7777u, 0.667f);
    // The pointer leaves from the middle of the right side, 31 / 2 = 15 below the top. Its three
    // lines start one row apart and meet at 400, 300, the screen's centre, where a car straight
    // ahead of the camera appears.
    const int r = t.x + 32, b = t.y + 31, mid = t.y + 15;
    const int kEnds[7][4] = {{t.x, t.y, r, t.y}, {r, t.y, r, b}, {r, b, t.x, b}, {t.x, b, t.x, t.y},
                             {r, mid - 1, 400, 300}, {r, mid, 400, 300}, {r, mid + 1, 400, 300}};
    for (int i = 0; i < 7; ++i) {
      EXPECT_EQ((std::vector<int>{lines[i].x, lines[i].y, lines[i].x1, lines[i].y1}),
                (std::vector<int>(kEnds[i], kEnds[i] + 4)))
          << i;
      EXPECT_EQ(lines[i].colour, colour) << i;
    }
  }
  SetScreenDrawProbe(nullptr);
  gCameraManager.mainView = nullptr;
}

}  // namespace
