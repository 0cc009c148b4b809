// The HUD on the headless screen: widgets per game mode, bars and scale, the pop-up
// rules and clocks, the standings ticker's pages and gap texts, F2, the banners, the
// widgets' text placements and the dashboard's needle against numpy.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "ai/steward.h"
#include "common/key_tree.h"
#include "common/owned_string.h"
#include "engine/polygon.h"
#include "engine/vidman.h"
#include "net/NetComm.h"
#include "net/net_comm_impl.h"
#include "platform/gfx/picture_writer.h"
#include "presentation/Replay.h"
#include "presentation/hud.h"
#include "presentation/hud_widgets.h"
#include "presentation/message_display.h"
#include "presentation/onscreen.h"
#include "race/dynman.h"
#include "shell/autolaunch.h"
#include "shell/config.h"
#include "shell/hwinput.h"
#include "shell/keyboard.h"
#include "shell/plrfile.h"
#include "shell/scene_list.h"
#include "tests/presentation/toolkit_fixture.h"
#include "tests/support/input_support.h"

namespace {

// Drives the global HUD through a fixture and compares what it draws with numbers worked out from
// design coordinates on a 1280 x 1024 screen. Start builds small fonts and art, sets the game mode
// and initialises the HUD; Field lines up cars; Frame moves the clocks one step and updates the
// HUD. A text probe appends the HUD's texts to draws, which the tests search and clear between
// frames. HUD, settings, race and network state are globals, so order matters: the mode goes in
// before Hud::Init, and several tests put flags back at their end.
constexpr int kAdvance = 10, kHeight = 14;  // the test fonts' fixed pitch

std::vector<uint8_t> TgaOf(int w, int h) {
  gfx::Image img;
  img.width = w;
  img.height = h;
  img.argb.assign(static_cast<size_t>(w * h), 0xFF808080u);
  return gfx::WriteTga(img, 32, false, true);
}

class HudTest : public ToolkitTest {
 protected:
  // The display, the four fonts in the options folder's "font.mas", the art in the
  // season folder's "ingame.mas", a game mode, and Hud::Init.
  void Start(int w, int h, int mode = 3) {
    // The HUD goes before the engine because its fonts are registered there; another test checks
    // that Release brings the engine's font count to 0.
    if (engine_) {  // another display size
      gHud.Release();
      VornEngine::Destroy(&engine_);
    }
    OpenDisplay(w, h);
    const std::string font = swtest::BitmapFontBmp(swtest::TestFontPicture(kAdvance, kHeight));
    std::vector<MasWriteEntry> fonts;
    for (const char* name : {"FTTR32WHT", "FTCH32WH", "FTCH32BLK", "FTingame01"})
      fonts.push_back({std::string(name) + ".BMP", std::vector<uint8_t>(font.begin(), font.end())});
    WriteArchive("Options/font.mas", fonts);
    std::vector<MasWriteEntry> art;
    for (const char* name : {"IntroHeader.tga", "PitstopTime.tga", "FlagBK.tga", "FlagBL.tga", "FlagCK.tga",
                             "FlagGN.tga", "FlagRD.tga", "FlagWH.tga", "FlagYL.tga", "MPH_01.tga", "FUEL_01.tga",
                             "WATERTEMP_01.tga", "OILPRESS_01.tga", "OILTEMP_01.tga"})
      art.push_back({name, TgaOf(32, 32)});
    // The dial and needle sizes, 64 x 64 and 8 x 40, are inputs to DashboardNeedleAndGear: its
    // expected widths, centres and corners are computed from them, so change both together.
    art.push_back({"TAC_01.tga", TgaOf(64, 64)});
    art.push_back({"NEEDLE_01.tga", TgaOf(8, 40)});
    WriteArchive("Season/ingame.mas", art);
    gConfig.SetOptionsDir("Options");
    gConfig.SetSeasonDir("Season");
    // Must precede Init, which picks the widgets by this mode.
    gPlayerFile.settingsType.value = mode;
    gHud.SetTextProbeForTest([this](const Hud::TextDraw& d) { draws.push_back(d); });
    gHud.Init();
  }
  void TearDown() override {
    // The probe captures this fixture, so it is removed before the fixture goes away and a later
    // draw cannot call into a dead object.
    gHud.SetTextProbeForTest(nullptr);
    ToolkitTest::TearDown();
  }
  // n cars in running order: slot i at place i, position i + 1, label "CAR i".
  void Field(int n) {
    gDynMan.ResetAllSlots();
    gDynMan.fieldPreset = true;
    for (int i = 0; i < n; ++i) {
      VehicleSlot& s = gDynMan.slots[i];
      s.dynamics.SetControlMode(1, false);
      s.scoring.position = i + 1;
      // Labels are written in lower case while the tests look for "CAR 0", so a match also shows
      // that the drawn text is in upper case.
      FormatBounded(s.label, sizeof s.label - 1, "car %d", i);
      gSteward.runningOrder[i] = i;
    }
    gDynMan.activeCount = gDynMan.BuildActiveList();
    // Slot 0 is the viewed car, which the pit-stop timer follows and the ticker's "POS 1/7"
    // describes.
    gDynMan.currentSlot = &gDynMan.slots[0];
  }
  // One HUD frame of `step` race seconds.
  void Frame(double step) {
    // Both the step and the clock are set by hand, so a test decides exactly how much race time a
    // frame takes. A step of 0.0 is a paused frame: the HUD still updates but no time passes.
    gVidMan.frameStep = step;
    gVidMan.raceClock += step;
    gHud.Update();
  }
  std::vector<std::string> Texts() const {
    std::vector<std::string> out;
    for (const Hud::TextDraw& d : draws) out.push_back(d.text);
    return out;
  }
  // Returns the first draw with exactly this text, or null. The pointer goes into draws, so it is
  // dead after the next clear or the next recorded text.
  const Hud::TextDraw* Find(const std::string& text) const {
    for (const Hud::TextDraw& d : draws)
      if (d.text == text) return &d;
    return nullptr;
  }
  // Grows over frames and widgets until a test clears it; without a clear, Find may return a text
  // from an earlier frame.
  std::vector<Hud::TextDraw> draws;
};

TEST_F(HudTest, WidgetsByGameModeBarsAndScale) {
  // What Init must create in a mode: popups stands for pop-ups 0, 1, 2 and 4 together, gauge for
  // the one gauge at index 0.
  struct Row {
    int mode;
    bool popups, gauge;
  };
  const Row kModes[] = {{0, false, false}, {1, false, true}, {2, false, true}, {3, true, true}, {4, true, true},
                        {5, true, true},   {6, false, false}, {7, false, false}, {8, true, true}};
  Start(800, 600);
  // 800 / 1280 = 0.625 and 600 / 1024 = 0.5859375: design units to pixels, separately for each
  // axis.
  EXPECT_FLOAT_EQ(gHud.ScaleX(), 0.625f);
  EXPECT_FLOAT_EQ(gHud.ScaleY(), 0.5859375f);
  for (int f = 0; f < Hud::kFonts; ++f) EXPECT_NE(gHud.GetFont(f), nullptr) << f;
  EXPECT_EQ(gHud.GetFont(4), nullptr);
  // Bars in virtual units times the scale, half-transparent black.
  const float kRects[5][4] = {{0, 25, 1280, 175}, {0, 800, 1280, 1600}, {0, 0, 1280, 150}, {870, 150, 410, 220},
                              {0, 0, 1280, 50}};
  // Bars are numbered from 1, the rows of kRects from 0. A row is left, top, width and height; bar
  // 4 runs from 870 to 1280 across, which is 543.75 to 800 pixels at this scale.
  for (int bar = 1; bar <= 5; ++bar) {
    SCOPED_TRACE(bar);
    const VornPolygon* p = gHud.BarPolygon(bar);
    ASSERT_NE(p, nullptr);
    float x = 0, y = 0, z = 0, u = 0, v = 0;
    uint32_t colour = 0;
    // Taking the smallest and largest corner makes the check independent of the order in which the
    // polygon stores its vertices.
    float lo[2] = {1e9f, 1e9f}, hi[2] = {-1e9f, -1e9f};
    for (int i = 0; i < 4; ++i) {
      ASSERT_EQ(p->GetVertex(i, &x, &y, &z, &u, &v, &colour), 0);
      EXPECT_EQ(colour, 0x80000000u);
      lo[0] = std::min(lo[0], x), lo[1] = std::min(lo[1], y), hi[0] = std::max(hi[0], x), hi[1] = std::max(hi[1], y);
    }
    const float* r = kRects[bar - 1];
    EXPECT_FLOAT_EQ(lo[0], r[0] * 0.625f);
    EXPECT_FLOAT_EQ(lo[1], r[1] * 0.5859375f);
    EXPECT_FLOAT_EQ(hi[0], (r[0] + r[2]) * 0.625f);
    EXPECT_FLOAT_EQ(hi[1], (r[1] + r[3]) * 0.5859375f);
  }
  for (const Row& r : kModes) {
    SCOPED_TRACE(r.mode);
    gPlayerFile.settingsType.value = r.mode;
    // Init is called again without a Release, so this also checks that a second Init swaps the
    // widget set: mode 6 comes after mode 5 and must have lost the pop-ups and the gauge.
    gHud.Init();
    for (int i : {0, 1, 2, 4}) EXPECT_EQ(gHud.Popup(i) != nullptr, r.popups) << i;
    // Index 3 is a hole in the pop-up numbering in all the modes listed; asking for it gives null,
    // as does an index past the last banner or gauge.
    EXPECT_EQ(gHud.Popup(3), nullptr);
    EXPECT_NE(gHud.Banner(0), nullptr);
    EXPECT_NE(gHud.Banner(1), nullptr);
    EXPECT_EQ(gHud.Banner(2), nullptr);
    EXPECT_EQ(gHud.Gauge(0) != nullptr, r.gauge);
    EXPECT_EQ(gHud.Gauge(1), nullptr);
    // The letterbox's "on" selects the gauge the mode has, if any.
    gHud.SetGaugesVisible(true);
    EXPECT_EQ(gHud.SelectedGauge(), r.gauge ? 0 : -1);
    gHud.SetBanner(1);
    EXPECT_EQ(gHud.CurrentBanner(), 1);
  }
  gHud.Release();
  EXPECT_EQ(gHud.GetFont(0), nullptr);
  // Release must hand the fonts back to the engine as well as drop the HUD's own pointers.
  EXPECT_EQ(VornEngine::FontCount(), 0);
}

TEST_F(HudTest, PopupPrioritiesAndClocks) {
  Start(800, 600);
  Field(3);
  gVidMan.raceClock = 100.0;
  // Who may replace whom.
  const struct {
    const char* what;
    // The pop-up forced up beforehand, -1 for none, and the one then requested without force. By
    // the row names, pop-up 0 ranks 100, pop-up 2 ranks 50, and 1 and 4 rank 49.
    int current, asked;
    bool overlay, local_session;
    // What ShowPopup returns and what is current afterwards. 0 means the requested pop-up is up; 1
    // means it is not, which is also the answer when -1 successfully clears the current one.
    int result, after;
  } kRows[] = {
      {"nothing current", -1, 1, true, false, 0, 1},
      {"50 replaces 49", 1, 2, true, false, 0, 2},
      {"49 does not replace 100", 0, 1, true, false, 1, 0},
      {"the same one again", 4, 4, true, false, 0, 4},
      {"49 does not replace 50", 2, 4, true, false, 1, 2},
      {"no such pop-up", 1, 3, true, false, 1, 1},
      {"-1 clears", 0, -1, true, false, 1, -1},
      {"Broadcast Overlay off", -1, 0, false, false, 1, -1},
      {"a local session of the auto-launch", -1, 0, true, true, 1, -1},
  };
  for (const auto& r : kRows) {
    SCOPED_TRACE(r.what);
    gHud.ResetPopups();
    // This set-up runs under the previous row's overlay and session settings. It does not matter
    // here, because the two rows that turn pop-ups off come last and have nothing to set up.
    if (r.current >= 0) {
      ASSERT_EQ(gHud.ShowPopup(r.current, true), 0);
    }
    gPlayerFile.broadcastOverlay.value = r.overlay ? 1 : 0;
    gAutoLaunch.launched = r.local_session;
    gAutoLaunch.mode = r.local_session ? AutoLaunch::kQuickRace : 0;
    EXPECT_EQ(gHud.ShowPopup(r.asked, false), r.result);
    EXPECT_EQ(gHud.CurrentPopup(), r.after);
  }
  // Back to a state in which unforced requests are accepted, as the clock checks below start with
  // one.
  gPlayerFile.broadcastOverlay.value = 1;
  gAutoLaunch.launched = false;

  // The event title waits 0.5 s of race time, lasts 10 s and stands still while paused.
  gHud.ResetPopups();
  ASSERT_EQ(gHud.ShowPopup(1, false), 0);
  int first_drawn = -1, frames = 0;
  // The bound of 100 frames ends the loop if the pop-up never finishes; the frame count below then
  // fails instead of the test hanging.
  for (; frames < 100 && gHud.CurrentPopup() == 1; ++frames) {
    draws.clear();
    Frame(frames >= 6 && frames < 16 ? 0.0 : 0.25);  // paused for 10 frames
    if (first_drawn < 0 && Find("kkkkkkkkkkkkkkkk")) first_drawn = frames;
  }
  // Frames 0 and 1 use up the 0.5 s delay without drawing, so the title first appears in frame 2.
  EXPECT_EQ(first_drawn, 2);  // 0.5 s at 0.25 s a frame
  // Drawn from 10 s down to 0 (41 frames), one more finds it spent; plus the pause.
  EXPECT_EQ(frames, 2 + 41 + 1 + 10);
  // The delay is full again once the title has ended, ready for the next pop-up.
  EXPECT_FLOAT_EQ(gHud.PopupDelay(), Hud::kPopupDelay);

  // StepPopup: the pit-stop timer ends on its step, the grid card pages.
  ASSERT_EQ(gHud.ShowPopup(0, true), 0);
  gHud.StepPopup();
  gHud.StepPopup();
  gHud.StepPopup();
  EXPECT_EQ(gHud.CurrentPopup(), 0);
  // Three steps on a three-car grid end on page 1 and the card stays up, so the page number is not
  // a plain count of steps.
  EXPECT_EQ(static_cast<GridCardWidget*>(gHud.Popup(0))->page, 1);
  gHud.ResetPopups();
  // ResetPopups also rewinds the card, so the next showing starts at its first page.
  EXPECT_EQ(static_cast<GridCardWidget*>(gHud.Popup(0))->page, 0);
  ASSERT_EQ(gHud.ShowPopup(2, true), 0);
  gHud.StepPopup();
  EXPECT_EQ(gHud.CurrentPopup(), -1);
}

TEST_F(HudTest, PitStopTimerTextAndGrace) {
  Start(1280, 1024);
  Field(2);
  VehicleSlot& car = gDynMan.slots[0];
  car.dynamics.controlMode = 0;
  PitState& pit = car.dynamics.pitState;
  pit.pitRequest = PitState::kInBox;
  // The stop is planned from 100 to 112 and the clock starts at 100, so the time shown while in
  // the box equals the race time added by Frame.
  pit.stopStart = 100.0f;
  pit.stopEnd = 112.0f;
  gVidMan.raceClock = 100.0;
  ASSERT_EQ(gHud.ShowPopup(2, true), 0);
  // The clock becomes 102.25, which is 2.25 s into the stop, and is expected as 2.2, not 2.3.
  Frame(2.25);
  const Hud::TextDraw* d = Find("PIT STOP 2.2");
  ASSERT_NE(d, nullptr) << testing::PrintToString(Texts());
  EXPECT_EQ(d->x, 250);
  EXPECT_EQ(d->y, 165);
  EXPECT_EQ(d->colour, 0xFFFFFFFFu);
  // Out of the box: the stop's length, for 4 s of grace once the stop has a length.
  pit.pitRequest = PitState::kDone;
  // From here the text is the fixed length of 12.0 and no longer follows the clock, which is why
  // the same string can be counted over the frames below.
  pit.stopDuration = 12.0f;
  int shown = 0;
  for (int f = 0; f < 100 && gHud.CurrentPopup() == 2; ++f) {
    draws.clear();
    Frame(0.5);
    if (Find("PIT STOP 12.0")) ++shown;
  }
  EXPECT_EQ(shown, 9);  // grace 4.0 down to -0.5 over nine frames, then finished
  EXPECT_EQ(gHud.CurrentPopup(), -1);
  // Another car viewed: finished at once.
  ASSERT_EQ(gHud.ShowPopup(2, true), 0);
  // The timer belongs to the car being viewed. The draws are cleared after the switch, so an empty
  // list shows that the closing frame draws nothing.
  gDynMan.currentSlot = &gDynMan.slots[1];
  draws.clear();
  Frame(0.1);
  EXPECT_EQ(gHud.CurrentPopup(), -1);
  EXPECT_TRUE(draws.empty());
}

TEST_F(HudTest, TickerPagesSevenCarsThenFinishes) {
  Start(800, 600);
  Field(7);
  for (int i = 0; i < 7; ++i) gDynMan.slots[i].scoring.lapsCompleted = 5;
  ASSERT_EQ(gHud.ShowPopup(4, true), 0);
  std::vector<std::string> pages;
  for (int f = 0; f < 100 && gHud.CurrentPopup() == 4; ++f) {
    draws.clear();
    Frame(1.0);
    std::string page;
    for (const Hud::TextDraw& d : draws)
      if (d.text.rfind("CAR ", 0) == 0) page += d.text.substr(4) + ",";
    // A page stays up for several frames but is noted once, when it differs from the last one;
    // frames without a label are skipped.
    if (!page.empty() && (pages.empty() || pages.back() != page)) pages.push_back(page);
  }
  EXPECT_EQ(pages, (std::vector<std::string>{"0,1,2,", "3,4,5,", "6,"}));
  EXPECT_EQ(gHud.CurrentPopup(), -1);
  // Never in a network game.
  gNetComm.Impl().networkMode = 3;
  // The request itself is accepted, with result 0; it is the widget that finishes in its first
  // frame without drawing.
  ASSERT_EQ(gHud.ShowPopup(4, true), 0);
  draws.clear();
  Frame(0.1);
  EXPECT_EQ(gHud.CurrentPopup(), -1);
  EXPECT_TRUE(draws.empty());
  // The network mode is global and would otherwise close the ticker in later tests too.
  gNetComm.Impl().networkMode = 0;
}

// The gap texts against Python's printf of the same float32 values.
TEST_F(HudTest, TickerGapTextsMatchPython) {
  const struct {
    bool leads;
    // A positive gap in seconds wins over laps_down. With no positive gap the text falls back to
    // laps, or to "--" when laps_down is zero or negative.
    float gap;
    int laps_down, leader_laps;
  } kRows[] = {{true, 0.0f, 0, 12},  {false, 0.25f, 0, 12}, {false, 59.9996f, 0, 12}, {false, 61.25f, 0, 12},
               {false, 600.5f, 0, 3}, {false, -1.0f, 2, 12}, {false, -1.0f, 0, 12},    {false, 0.0f, -1, 12},
               {false, 119.9999f, 0, 1}};
  std::string got = "rows = [\n";
  for (const auto& r : kRows) {
    char text[64];
    StandingsTickerWidget::GapText(r.leads, r.gap, r.laps_down, r.leader_laps, text, sizeof text);
    char line[160];
    // '%a' writes the value in hexadecimal, so Python reads back exactly the same float32; a
    // decimal text could differ in the last digits and blur the rounding cases.
    std::snprintf(line, sizeof line, "(%d, '%a', %d, %d, %s),\n", r.leads, static_cast<double>(r.gap), r.laps_down,
                  r.leader_laps, ("'" + std::string(text) + "'").c_str());
    got += line;
  }
  // Repeats the calculation in float32. 61.25 gives 1 minute and 1.25 s, "+1:01.250". 59.9996 has
  // 0 minutes and prints "+60.000", and 119.9999 prints "+1:60.000": minutes are split off before
  // the seconds are rounded, and both sides must agree on that.
  const std::string script = got + R"py(]
import numpy as np
f = np.float32
def gap(leads, g, down, laps):
    if leads:
        return "%d %s" % (laps, "LAP(S)")
    g = f(float.fromhex(g))
    if g > 0:
        m = int(f(int(g)) * f(0.016666668))
        s = f(g - f(m) * f(60))
        if s < 0:
            m, s = m - 1, f(s + f(60))
        return "+%.3f" % float(g) if m == 0 else "+%d:%06.3f" % (m, float(s))
    return "+%d LAP(S)" % down if down > 0 else "--"
bad = [(r, gap(*r[:4])) for r in rows if gap(*r[:4]) != r[4]]
print(bad if bad else "ok")
)py";
  std::string out;
  EXPECT_EQ(Python(script, &out), 0) << out;
  // The script prints "ok" or the list of differing rows, which becomes the failure message;
  // comparing two characters ignores the line end.
  EXPECT_EQ(out.substr(0, 2), "ok") << out;
}

TEST_F(HudTest, F2TurnsTheHudOffAndOnWithOneMessage) {
  Start(1280, 1024);
  Field(1);
  gPlayerFile.messageCenterDetail.value = 3;
  swtest::OpenScriptedKeyboard();
  gHWInput.keyboard.modeWord = Keyboard::kFocusGame;
  // Gives the first row a selected gauge to lose; F2 must take the gauge away along with the HUD
  // and bring it back.
  gHud.SetGaugesVisible(true);
  const struct {
    // Rows build on each other: each starts from the HUD state the one before left. The last two
    // hold modified keys, so hud, message and gauge must stay as they were.
    std::vector<int32_t> keys;
    int hud;
    // The complete contents of the message display, so "HUD On" has to replace "HUD Off" rather
    // than join it.
    std::vector<std::string> lines;
    int gauge;
  } kRows[] = {
      {{60}, 0, {"HUD Off"}, -1},
      {{60}, 1, {"HUD On"}, 0},
      {{60 | 0x8000}, 1, {"HUD On"}, 0},  // Shift+F2 is another key
      {{60 | 0x1000}, 1, {"HUD On"}, 0},
  };
  for (const auto& r : kRows) {
    swtest::SetKeyEvents(r.keys);
    Frame(0.1);
    EXPECT_EQ(gPlayerFile.hud.value, r.hud);
    std::vector<std::string> lines;
    for (const auto& l : gMessageDisplay.Lines()) lines.push_back(l.text);
    EXPECT_EQ(lines, r.lines);
    EXPECT_EQ(gHud.SelectedGauge(), r.gauge);
  }
  swtest::SetKeyEvents({});
}

TEST_F(HudTest, BannersAndTheProgressRule) {
  Start(1280, 1024);
  Field(1);
  gOnScreen.ResetForTest();
  gHud.SetBanner(0);
  // Bars out: finished at once.
  Frame(0.1);
  EXPECT_EQ(gHud.CurrentBanner(), -1);
  gLetterbox.Init();
  gVidMan.frameTime = 1.0;
  // With a frame time of 1 s one Update brings the bars fully in. The banners need that, since the
  // banner above was dropped in its first frame while the bars were out.
  gLetterbox.Show(1.0f);
  gLetterbox.Update();
  ASSERT_EQ(gLetterbox.Amount(), 1.0f);
  gReplayManager.vcr.instantReplay = true;
  // The replay covers 10 to 20 s and the rule has 41 marks, so the red ones number 1 plus the
  // whole part of 40 x (play - 10) / 10: 12.5 gives 11, and 12.49 gives 9.96, hence 10.
  gReplayManager.vcr.instantStart_s = 10.0f;
  gReplayManager.vcr.instantLive_s = 20.0f;
  const struct {
    float play;
    int red;  // marks drawn red
  } kRows[] = {{10.0f, 1}, {12.5f, 11}, {12.49f, 10}, {20.0f, 41}};
  for (int banner : {0, 1}) {
    for (const auto& r : kRows) {
      SCOPED_TRACE(r.play);
      gReplayManager.vcr.playTime_s = r.play;
      gHud.SetBanner(banner);
      draws.clear();
      // Update is called directly because the rule depends on the play time set above, not on race
      // time.
      gHud.Update();
      EXPECT_EQ(gHud.CurrentBanner(), banner);
      // Right-aligned text: "INSTANT REPLAY" is 14 x 10 = 140 wide, so its x is 1573.33 - 140, cut
      // to 1433.
      const Hud::TextDraw* title = Find(banner ? "DEMO MODE - Press 'ESC' to exit" : "INSTANT REPLAY");
      ASSERT_NE(title, nullptr);
      // h = 0.1 x 1024 = 102.4: right edge at 1180, y 52.4, both / 0.75.
      EXPECT_EQ(title->x, static_cast<int>(1180.0f / 0.75f - static_cast<float>(std::strlen(title->text.c_str()) * kAdvance)));
      EXPECT_EQ(title->y, static_cast<int>((102.4f - 50.0f) / 0.75f));
      int marks = 0, red = 0, last_red = -1;
      for (const Hud::TextDraw& d : draws) {
        // The rule is made of single "k" texts, which tells its marks apart from the title.
        if (d.text != "k") continue;
        EXPECT_EQ(d.x, 128 + 25 * marks);
        EXPECT_EQ(d.y, static_cast<int>((1.0f - 0.1f) * 1024.0f + 12.5f));
        if (d.colour == 0xFFFF0000u) ++red, last_red = marks;
        ++marks;
      }
      EXPECT_EQ(marks, 41);
      EXPECT_EQ(red, r.red);
      // Together with the count this proves that the red marks are the leftmost ones without a
      // gap.
      EXPECT_EQ(last_red, r.red - 1);
    }
  }
  gReplayManager.vcr.instantReplay = false;
}

// Every widget's texts where the HUD's arithmetic puts them: x and y divided by
// the call's scale, then aligned by the width measured in the font; the font's
// scale is the HUD scale times the call's.
TEST_F(HudTest, TextPlacementsOfTheWidgets) {
  for (const auto& size : {std::pair{1280, 1024}, std::pair{800, 600}}) {
    SCOPED_TRACE(size.first);
    // Start opens a new display on the second pass but leaves draws alone, and leftovers from the
    // first size could satisfy the search below.
    draws.clear();
    Start(size.first, size.second);
    Field(7);
    // The event title and grid card read their names from the season's race entry; its node name
    // has to equal currentName, set below.
    KeyTreeNode* races = gGameDatabase.AddNode("SeasonRaces", "", nullptr, nullptr);
    KeyTreeNode* race = gGameDatabase.AddNode("OVAL", "", nullptr, races);
    gGameDatabase.AddNode("EventName", "Sample 500", nullptr, race);
    gGameDatabase.AddNode("TrackName", "Sample Oval", nullptr, race);
    gGameDatabase.AddNode("VenueName", "Sample Speedway", nullptr, race);
    gGameDatabase.AddNode("Location", "Nowhere", nullptr, race);
    CopyField(gSceneList.currentName, "OVAL");
    gDynMan.slots[1].scoring.qualifyingTime = 61.25f;
    // Grid card, event title and ticker are drawn directly, past the priorities, the delay and the
    // clocks, so all three land in draws together.
    for (int p : {0, 1, 4}) {
      gHud.Popup(p)->Show();
      gHud.Popup(p)->Draw();
    }
    const float sx = gHud.ScaleX(), sy = gHud.ScaleY();
    const struct {
      const char* text;
      float x, y;
      // 0 puts the left edge at x, 1 the right edge and 2 the middle.
      int align, font;
      float scale;
      uint32_t colour;
    } kRows[] = {
        {"Sample Speedway", 790, 54, 1, 1, 0.9f, 0xFFFFFFFF},
        {"Nowhere", 650, 100, 1, 1, 1.0f, 0xFFFFFFFF},
        {"CAR 1", 48 + 110, 858, 0, 1, 0.75f, 0xFFFFFFFF},   // position 2
        {"CAR 0", 700 + 110, 858, 0, 1, 0.75f, 0xFFFFFFFF},  // position 1
        {"CAR 3", 48 + 110, 916, 0, 1, 0.75f, 0xFFFFFFFF},
        {"CAR 2", 700 + 110, 916, 0, 1, 0.75f, 0xFFFFFFFF},
        {"01:01.250", 48 + 425, 858, 0, 1, 0.75f, 0xFFFFFF00},
        {"3", 700, 916, 0, 1, 0.75f, 0xFFFFFFFF},
        {"Sample 500", 640, 50, 2, 0, 1.0f, 0xFFFFFFFF},
        {"kkkkkkkkkkkkkkkk", 640, 90, 2, 3, 1.0f, 0xFFFFFFFF},
        {"Sample Oval", 640, 130, 2, 0, 1.0f, 0xFFFFFFFF},
        {"!", 640, 50, 0, 3, 0.8f, 0xFF00FF00},  // position 1: character 33
        {"CAR 0", 672, 50, 0, 1, 0.8f, 0xFFFFFFFF},
        {"#", 640, 130, 0, 3, 0.8f, 0xFF00FF00},
        {"--", 1080, 90, 0, 1, 0.8f, 0xFFFFFFFF},
        {"POS 1/7", 208, 126, 0, 1, 0.8f, 0xFFFFFFFF},
    };
    for (const auto& r : kRows) {
      SCOPED_TRACE(r.text);
      bool found = false;
      // The same text can be drawn in several places, as "CAR 0" is by the grid card and the
      // ticker, so a mismatch moves on to the next draw instead of failing.
      for (const Hud::TextDraw& d : draws) {
        if (d.text != r.text || d.font != r.font || d.colour != r.colour) continue;
        // "Sample 500" at scale 1.0, centred on 640: 10 characters are 100 wide, so x is 590.
        // These coordinates are the same at both display sizes; the display enters through the
        // font scale.
        float x = r.x / r.scale, y = r.y / r.scale;
        const float w = static_cast<float>(std::strlen(r.text) * kAdvance);
        if (r.align == 1) x -= w;
        if (r.align == 2) x -= w * 0.5f;
        if (d.x != static_cast<int>(x) || d.y != static_cast<int>(y)) continue;
        EXPECT_FLOAT_EQ(d.scaleX, sx * r.scale);
        EXPECT_FLOAT_EQ(d.scaleY, sy * r.scale);
        found = true;
      }
      EXPECT_TRUE(found) << testing::PrintToString(Texts());
    }
    // Removes the race nodes before the second pass adds them again.
    gGameDatabase.ResetForTest();
  }
}

// The dashboard at 800 x 600: dials at their places times the HUD scale, the
// tachometer's needle corners against numpy, and the gear's colour by shift light.
TEST_F(HudTest, DashboardNeedleAndGear) {
  Start(800, 600);
  Field(1);
  auto* dash = static_cast<DashboardGaugeWidget*>(gHud.Gauge(0));
  ASSERT_NE(dash, nullptr);
  const float sx = 0.625f, sy = 0.5859375f;
  const GaugeDial& tach = dash->dials[DashboardGaugeWidget::kTach];
  EXPECT_FLOAT_EQ(tach.dialX, 276 * sx);
  EXPECT_FLOAT_EQ(tach.dialY, 704 * sy);
  EXPECT_FLOAT_EQ(tach.dialWidth, 64 * sx);
  EXPECT_FLOAT_EQ(tach.dialHeight, 64 * sy);
  // The needle picture is 8 x 40, drawn at 0.8 of its size here and at 0.4 on the oil dial.
  EXPECT_FLOAT_EQ(tach.needleWidth, 8 * 0.8f * sx);
  EXPECT_FLOAT_EQ(tach.needleHeight, 40 * 0.8f * sy);
  EXPECT_EQ(tach.startAngle, 302.0f);
  EXPECT_EQ(tach.endAngle, 85.0f);
  const GaugeDial& oil = dash->dials[DashboardGaugeWidget::kOilPressure];
  EXPECT_FLOAT_EQ(oil.dialX, 15 * sx);
  EXPECT_FLOAT_EQ(oil.dialY, 857 * sy);
  EXPECT_FLOAT_EQ(oil.needleWidth, 8 * 0.4f * sx);
  EXPECT_EQ(oil.startAngle, 210.0f);
  EXPECT_EQ(oil.endAngle, 330.0f);

  VehicleDynamics& d = gDynMan.slots[0].dynamics;
  // Makes the gear's colour easy to read off: at 0.976 of the limit it is still yellow, at 0.99 it
  // is red.
  d.revLimit = 1000.0f;
  const struct {
    float engine;  // rad/s
    int gear;
    const char* text;
    uint32_t colour;
  } kRows[] = {{300.0f, 3, "3", 0xFFFFFF00}, {976.0f, 4, "4", 0xFFFFFF00}, {990.0f, 4, "4", 0xFFFF0000},
               {500.0f, 0, "N", 0xFFFFFF00}, {100.0f, -1, "R", 0xFFFFFF00}};
  std::string got = "rows = [\n";
  for (const auto& r : kRows) {
    SCOPED_TRACE(r.engine);
    d.engineSpeed = r.engine;
    d.gear = r.gear;
    draws.clear();
    dash->Draw();
    const Hud::TextDraw* g = Find(r.text);
    ASSERT_NE(g, nullptr) << testing::PrintToString(Texts());
    EXPECT_EQ(g->colour, r.colour);
    // Centred both ways on the dial's middle, 0.675 of its height down.
    EXPECT_EQ(g->x, static_cast<int>((276.0f + 32.0f) - kAdvance * 0.5f * std::strlen(r.text)));
    // 704 + 43.2 - 7 = 740.2, cut to 740; half the font height of 14 moves the text up to centre
    // it.
    EXPECT_EQ(g->y, static_cast<int>((704.0f + 0.675f * 64.0f) - kHeight * 0.5f));
    float x[4] = {}, y[4] = {}, z = 0, u = 0, v = 0;
    uint32_t c = 0;
    for (int i = 0; i < 4; ++i) ASSERT_EQ(tach.needleQuad->GetVertex(i, &x[i], &y[i], &z, &u, &v, &c), 0);
    char line[256];
    // Nine significant digits are enough to carry a float32 through text unchanged.
    std::snprintf(line, sizeof line, "('%a', [%.9g, %.9g, %.9g, %.9g, %.9g, %.9g, %.9g, %.9g]),\n",
                  static_cast<double>(r.engine), x[0], y[0], x[1], y[1], x[2], y[2], x[3], y[3]);
    got += line;
  }
  // At 300 rad/s the engine turns 2864.8 rpm, a share of 0.28648, so the needle stands at 302 -
  // 62.2 = 239.8 degrees. The quad turns about the dial's centre, and y is subtracted because
  // screen y grows downwards. Corners may differ by a thousandth of a pixel.
  const std::string script = got + R"(]
import math
import numpy as np
f = np.float32
sx, sy = f(0.625), f(0.5859375)
cx, cy = float(f(276) * sx + f(64) * sx / 2), float(f(704) * sy + f(64) * sy / 2)
w, h = float(f(8) * f(0.8) * sx), float(f(40) * f(0.8) * sy)
bad = 0
for engine, got in rows:
    rpm = min(max(f(float.fromhex(engine)) * f(9.549296585513721), f(0)), f(10000))
    share = f(rpm / f(10000))
    a = float(f(f(302) - f(share * f(302 - 85)))) * 0.01745433  # sweeps down from 302 to 85
    d, spread = math.hypot(w / 2, h / 2), math.atan2(w / 2, h / 2)
    want = []
    for t in (a - spread, a + spread, a + math.pi - spread, a + math.pi + spread):
        want += [cx + d * np.cos(t), cy - d * np.sin(t)]
    if max(abs(p - q) for p, q in zip(want, got)) > 1e-3:
        bad += 1
        print(engine, want, got)
print("bad", bad)
)";
  std::string out;
  EXPECT_EQ(Python(script, &out), 0) << out;
  EXPECT_NE(out.find("bad 0"), std::string::npos) << out;
}

TEST_F(HudTest, ServerLoadsNothingAndEveryCallIsSafe) {
  // With this flag set the HUD has to stay empty although mode 3 would otherwise give it pop-ups;
  // Start is not called.
  gNetComm.Impl().dedicatedFlag = true;
  gPlayerFile.settingsType.value = 3;
  // Two events in a row, so that Init and Restart also run after a Post.
  for (int event = 0; event < 2; ++event) {
    gOnScreen.Init();
    gOnScreen.Restart();
    // Even a forced request is turned down when no widgets exist, and clearing returns 1 as well.
    EXPECT_EQ(gHud.ShowPopup(2, true), 1);
    EXPECT_EQ(gHud.ShowPopup(-1, false), 1);
    gHud.SetBanner(0);
    gHud.StepPopup();
    gHud.ResetPopups();
    EXPECT_EQ(gHud.CurrentPopup(), -1);
    EXPECT_EQ(gHud.CurrentBanner(), -1);
    EXPECT_EQ(gHud.GetFont(0), nullptr);
    gOnScreen.Post();
  }
  gNetComm.Impl().dedicatedFlag = false;
}

}  // namespace
