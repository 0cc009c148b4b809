// The controls page's list, built by the factory from a fixture screen with its
// "POPUP_CONTROL_SET" popup, and every press and key fed through the front-end
// driver and the scripted keyboard and controller: the rows, their refresh and
// hover, and rebinding from the press to the stored pair.
#include "frontend/screens/control_config_list.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/text_dictionary.h"
#include "frontend/options_page.h"
#include "frontend/screens/front_end_runner.h"
#include "net/NetComm.h"
#include "net/net_comm_impl.h"
#include "shell/hwinput.h"
#include "shell/plrfile.h"
#include "tests/frontend/osc_fixture.h"
#include "tests/support/bitmap_font.h"
#include "tests/support/front_end_driver.h"
#include "tests/support/test_support.h"

namespace {

using swtest::DriverFrame;

// Drives two list boxes that show one row per control and let the player rebind it: a press on a
// row opens the popup page and starts a wait, and the next accepted key or button is written to
// the global player file. Frames are stepped by the driver, and the results are read from the row
// texts, the stored pairs, the current page and the application's key handling flag. SetUp
// prepares the profile, control names, font and translations before loading the screen, then runs
// one frame so that the rows have a height to aim at. The tests share the global profile, so they
// return to a known preset before changing it.
constexpr int32_t kBrake = 1, kSteerLeft = 2, kLookRight = 13;
// The same numbers serve as the keys fed to the driver and as the codes expected in the stored
// pairs: pressing 34 must store (0, 34).
constexpr int32_t kKeyEscape = 1, kKeyG = 34, kKeyB = 48, kKeyF5 = 63;
// Adding kColumn to kListX reaches the scroll bar column, so x = 50 + 450 + 10 = 510 is a press
// beside the rows rather than on one.
constexpr int32_t kListX = 50, kListY = 50, kColumn = 450;  // the box and its first offset point


// A binding as the profile stores it. Kind 0 goes with key codes and kind 1 with controller
// inputs; (0, 89) is the unbound pair, shown as N.A.
struct Pair {
  int32_t kind, code;
  bool operator==(const Pair&) const = default;
};
std::ostream& operator<<(std::ostream& os, const Pair& p) { return os << "(" << p.kind << ", " << p.code << ")"; }

// Reads the profile afresh at each call, so it shows what was stored and not what the list
// displays. The index is not checked.
Pair Binding(int32_t c) { return {gPlayerFile.controls[c].x, gPlayerFile.controls[c].y}; }

class ControlConfigList : public OscTest {
 public:  // the case tables act through the fixture
  void SetUp() override {
    OscTest::SetUp();
    gNetComm.Impl().dedicatedFlag = false;
    // The profile is global and outlives a test, so bindings left by an earlier one are dropped
    // before the settings are registered again.
    gPlayerFile.ResetForTest();
    gPlayerFile.RegisterSettings();
    // Every profile load applies the keyboard layout: B is Look Right's.
    gPlayerFile.ApplyControlsPreset(1);
    gHWInput.NameControls();
    Write("2003Tri14.bmp", swtest::BitmapFontBmp(swtest::FixedPitchFont(16)));
    ASSERT_TRUE(game_.AddFont("2003Tri14"));
    // One control name and one message get translations, which shows that rows and messages go
    // through the dictionary. The byte above ASCII tests the upper-casing; the space after it also
    // ends the hex escape.
    ASSERT_EQ(gTextDictionary.Add("Look Right", "Vue \xe9 droite"), 0);
    ASSERT_EQ(gTextDictionary.Add("Reserved Key", "Taste reserviert"), 0);
    ASSERT_TRUE(swtest::ReadFile(std::string(SW_SOURCE_DIR) + "/tests/frontend/data/controls_page.osc", screen_));
    ASSERT_EQ(Load(screen_), 0) << ErrorFile();
    gGameOptionsApp = &game_;
    // The casts give null for an empty slot as well as for a gizmo of another type, so the two
    // assertions below catch both.
    list_ = dynamic_cast<ControlConfigSelectBox*>(game_.GetUniqueGizmo(4));
    realtime_ = dynamic_cast<ControlConfigSelectBox*>(game_.GetUniqueGizmo(5));
    ASSERT_NE(list_, nullptr);
    ASSERT_NE(realtime_, nullptr);
    ASSERT_EQ(game_.GotoPage("CONTROLS", 0), 1);
    driver_ = std::make_unique<swtest::FrontEndDriver>(game_);
    Frames(1);
    // RowY computes its click positions from this height; at zero the rows could not be told
    // apart.
    ASSERT_GT(list_->rowHeight, 0);
  }
  void TearDown() override {
    driver_.reset();
    gGameOptionsApp = nullptr;
    OscTest::TearDown();
  }
  // A controller in slot 1 beside the driver's keyboard, every axis at rest.
  int32_t AddController() {
    const int32_t pad = driver_->script->AddController("Pad", 0, 16);
    for (int32_t& a : driver_->script->Dev(pad).state.axes) a = 32768;
    // The replacement layer has to be in place before Setup runs, so that Setup finds the
    // controller just added to the script.
    gHWInput.layerForTest = [s = driver_->script](int32_t&) { return plat::input::MakeScriptedLayer(s); };
    EXPECT_EQ(gHWInput.Setup(), 0);
    gHWInput.keyboard.modeWord = Keyboard::kFocusGame;
    Frames(1);
    return pad;
  }
  std::string Current() const {
    const char* n = game_.GetCurrentPageName();
    return n ? n : "(none)";
  }
  void Frames(int32_t n) {
    DriverFrame f;
    f.frames = n;
    driver_->Step(f);
  }
  void Key(int32_t code) {
    DriverFrame f;
    f.keys = {code};
    f.frames = 2;
    driver_->Step(f);
  }
  // The middle of a visible row of the box.
  int32_t RowY(const ControlConfigSelectBox* box, int32_t row) const {
    // With a pitch of 20 and row 2 first visible, row 5 lies at 50 + 3 * 20 + 10 = 120. The row
    // must be on show: row 0 would give 20, above the box.
    const int32_t pitch = box->rowHeight + box->rowSpacing;
    return kListY + (row - box->firstVisibleRow) * pitch + pitch / 2;
  }
  // The release is a step of its own without a position. A rebind is already waiting by then, and
  // the release must not be taken as its input.
  void Click(int32_t x, int32_t y) {
    DriverFrame press;
    press.x = x, press.y = y, press.left = 1;
    DriverFrame release;
    release.left = 0;
    driver_->Run({press, release});
  }
  GameOptionsApp& App() { return game_; }
  std::vector<std::string> Rows(const ControlConfigSelectBox* box) const {
    std::vector<std::string> out;
    for (int32_t i = 0; i < box->RowCount(); ++i) out.push_back(box->GetRowText(i));
    return out;
  }

  std::string screen_;
  std::unique_ptr<swtest::FrontEndDriver> driver_;
  ControlConfigSelectBox* list_ = nullptr;
  ControlConfigSelectBox* realtime_ = nullptr;
};

TEST_F(ControlConfigList, RowsFollowTheProfile) {
  struct Case {
    const char* name;
    std::function<void()> set;
    int32_t rows;
    int32_t row;  // a row to look at
    const char* text;
  };
  // A row is the upper-cased name, a tab and the binding's name. Unbound code 89 gives N.A.,
  // whereas a code or kind with no name leaves the part after the tab empty. A count of 99 is cut
  // to 61, making row 60 the last.
  const Case cases[] = {
      {"38 by default, Accelerate on A", [] { gPlayerFile.controls[0].Set(0, 30); }, 38, 0, "ACCELERATE\tA"},
      {"61 controls", [] { gPlayerFile.optionsNumControls.value = 61; }, 61, 60, "EXT CANCEL\tN.A."},
      {"a count past the controls shows 61", [] { gPlayerFile.optionsNumControls.value = 99; }, 61, 1,
       "BRAKE\tDOWN ARROW"},
      {"unbound", [] { gPlayerFile.controls[kBrake].Set(0, 89); }, 38, kBrake, "BRAKE\tN.A."},
      {"translated, only ASCII upper-cased", [] {}, 38, kLookRight, "VUE \xe9 DROITE\tB"},
      {"a key code outside the tables", [] { gPlayerFile.controls[kBrake].Set(0, 250); }, 38, kBrake, "BRAKE\t"},
      {"a kind without names", [] { gPlayerFile.controls[kBrake].Set(7, 3); }, 38, kBrake, "BRAKE\t"},
      {"a controller button", [] { gPlayerFile.controls[kBrake].Set(1, 13); }, 38, kBrake, "BRAKE\tJOY1 B1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from the keyboard preset and 38 controls, because the changes made by the
    // previous case stay in the global profile.
    gPlayerFile.ApplyControlsPreset(1);
    gPlayerFile.optionsNumControls.value = 38;
    c.set();
    Frames(1);
    ASSERT_EQ(list_->RowCount(), c.rows);
    EXPECT_STREQ(list_->GetRowText(c.row), c.text);
    ASSERT_EQ(list_->ValueStringCount(), c.rows);
    // The value string keeps the untranslated control name even though the row shows the French
    // text.
    EXPECT_STREQ(list_->GetValueString(kLookRight), "Look Right");
    EXPECT_STREQ(list_->GetValueString(c.rows - 1), gHWInput.GetControlName(c.rows - 1));
  }
}

TEST_F(ControlConfigList, RebuildsOnlyWhenABindingChanged) {
  const int32_t before = list_->rebuilds;
  Frames(5);
  EXPECT_EQ(list_->rebuilds, before) << "frames with nothing changed";
  // The preset for the first controller, applied elsewhere, shows in the next frame.
  gPlayerFile.ApplyControlsPreset(2);
  Frames(1);
  // The preset replaces a whole set of bindings at once but costs a single rebuild.
  EXPECT_EQ(list_->rebuilds, before + 1);
  EXPECT_STREQ(list_->GetRowText(kBrake), "BRAKE\tJOY1 Y+");
  Frames(3);
  EXPECT_EQ(list_->rebuilds, before + 1);
}

TEST_F(ControlConfigList, HoverCountsFromTheFirstVisibleRow) {
  const struct {
    int32_t scroll;  // wheel notches towards the player
    int32_t shownRow;  // from the first visible row
  } cases[] = {{0, 0}, {0, 3}, {2, 0}, {5, 4}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.scroll << " notches, row " << c.shownRow);
    // The scroll position survives from the case before, so it is put back to the top and laid out
    // again.
    list_->firstVisibleRow = 0;
    list_->Layout();
    DriverFrame f;
    // The pointer is placed over the list first, because the wheel steps below carry no position
    // of their own.
    f.x = kListX + 100, f.y = kListY + 5;
    driver_->Step(f);
    for (int32_t i = 0; i < c.scroll; ++i) {
      DriverFrame notch;
      notch.wheel = -1;
      driver_->Step(notch);
    }
    // One notch moves the list by one row, so in the last case 5 notches and shown row 4 must give
    // hover row 9.
    ASSERT_EQ(list_->firstVisibleRow, c.scroll);
    DriverFrame move;
    move.y = RowY(list_, c.scroll + c.shownRow);
    driver_->Step(move);
    EXPECT_EQ(list_->hoverRow, c.scroll + c.shownRow);
  }
  DriverFrame away;
  away.x = 700, away.y = 580;
  driver_->Step(away);
  EXPECT_EQ(list_->hoverRow, -1);
}

TEST_F(ControlConfigList, Rebinding) {
  struct Case {
    const char* name;
    std::function<void(ControlConfigList&)> act;  // after the press on Brake's name
    Pair brake, lookRight;
    const char* page;
    int32_t state;
    std::vector<std::string> messages;
  };
  // What the keyboard preset gives Brake, expected wherever the attempt must leave the binding
  // alone.
  const Pair keyboardBrake{0, 208};
  // When Brake takes B, it gets (0, 48) and Look Right falls back to (0, 89); Brake's old 208 is
  // not handed over. Escape stores (0, 89) on Brake itself. F5 stores nothing, adds a message and
  // keeps the wait going, so a following G still binds.
  const Case cases[] = {
      {"waiting without input", [](ControlConfigList& t) { t.Frames(6); }, keyboardBrake, {0, 48},
       "POPUP_CONTROL_SET", ControlConfigSelectBox::kWaiting, {}},
      {"G", [](ControlConfigList& t) { t.Key(kKeyG); }, {0, kKeyG}, {0, 48}, "CONTROLS", 0, {}},
      {"B, Look Right's: taken, not swapped", [](ControlConfigList& t) { t.Key(kKeyB); }, {0, kKeyB}, {0, 89},
       "CONTROLS", 0, {}},
      {"Escape unbinds; the popup's target never sees it", [](ControlConfigList& t) { t.Key(kKeyEscape); },
       {0, 89}, {0, 48}, "CONTROLS", 0, {}},
      {"F5 is reserved: still waiting",
       [](ControlConfigList& t) {
         t.Key(kKeyF5);
       },
       keyboardBrake, {0, 48}, "POPUP_CONTROL_SET", ControlConfigSelectBox::kWaiting, {"Taste reserviert"}},
      {"F5, then G",
       [](ControlConfigList& t) {
         t.Key(kKeyF5);
         t.Key(kKeyG);
       },
       {0, kKeyG}, {0, 48}, "CONTROLS", 0, {"Taste reserviert"}},
      {"the popup left for the main menu, then Escape reaches the main menu's target",
       [](ControlConfigList& t) {
         ASSERT_EQ(t.App().GotoPage("MAIN MENU", 0), 1);
         // Gives the list a frame to notice that its popup has been left and to end the wait, so
         // that the Escape after it works as an ordinary page key.
         t.Frames(1);
         t.Key(kKeyEscape);
       },
       keyboardBrake, {0, 48}, "CONTROLS", 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    gPlayerFile.ApplyControlsPreset(1);
    ASSERT_EQ(game_.GotoPage("CONTROLS", 0), 1);
    Frames(3);  // messages of the last case gone
    ASSERT_EQ(list_->bindingState, 0);
    Click(kListX + 20, RowY(list_, kBrake));
    EXPECT_EQ(gPlayerFile.basicControls.value, 0);
    ASSERT_EQ(list_->bindingState, ControlConfigSelectBox::kWaiting);
    EXPECT_EQ(Current(), "POPUP_CONTROL_SET");
    // Key handling is off during the wait, so that Escape reaches the rebind and does not follow
    // the popup page's own target.
    EXPECT_FALSE(game_.keyHandling);
    EXPECT_STREQ(list_->QueryName(), "Brake");
    EXPECT_EQ(list_->control, kBrake);
    c.act(*this);
    EXPECT_EQ(Binding(kBrake), c.brake);
    EXPECT_EQ(Binding(kLookRight), c.lookRight);
    EXPECT_EQ(Current(), c.page);
    EXPECT_EQ(list_->bindingState, c.state);
    // Key handling must be back whenever the wait is over, however it ended; otherwise the pages
    // would stop answering keys.
    EXPECT_EQ(game_.keyHandling, c.state == 0);
    EXPECT_TRUE(game_.inputHandling);
    EXPECT_EQ(game_.MessageLines(), c.messages);
    // Escape is kept for the popup only while it waits.
    if (c.state == ControlConfigSelectBox::kWaiting) Key(kKeyEscape);
    EXPECT_EQ(Current(), "CONTROLS");
    EXPECT_EQ(list_->bindingState, 0);
    Frames(1);
    EXPECT_STREQ(list_->GetRowText(kSteerLeft), "STEER LEFT\tLEFT ARROW") << "other rows untouched";
    // Together with the three frames at the head of the next case, this outlasts any message,
    // since the message lines are compared as a whole.
    Frames(48);
  }
}

TEST_F(ControlConfigList, AControllerButtonIsBound) {
  const int32_t pad = AddController();
  Click(kListX + 20, RowY(list_, kBrake));
  ASSERT_EQ(list_->bindingState, ControlConfigSelectBox::kWaiting);
  Frames(2);
  EXPECT_EQ(list_->bindingState, ControlConfigSelectBox::kWaiting) << "resting axes are no input";
  // The scripted state holds until it is changed, so the button is let go again after the one
  // frame that is enough to bind it.
  driver_->script->Dev(pad).state.buttons[0] = 0x80;
  Frames(1);
  driver_->script->Dev(pad).state.buttons[0] = 0;
  // The first button, index 0 in the script, is stored as code 13 under kind 1 and shown as JOY1
  // B1.
  EXPECT_EQ(Binding(kBrake), (Pair{1, 13}));
  EXPECT_EQ(Current(), "CONTROLS");
  Frames(1);
  EXPECT_STREQ(list_->GetRowText(kBrake), "BRAKE\tJOY1 B1");
}

TEST_F(ControlConfigList, PressesThatStartNothing) {
  const struct {
    const char* name;
    std::function<void(ControlConfigList&)> act;
  } cases[] = {
      {"a press in the scroll bar column",
       [](ControlConfigList& t) { t.Click(kListX + kColumn + 10, t.RowY(t.list_, kBrake)); }},
      {"a request without a selected row",
       [](ControlConfigList& t) {
         // Calls the binding step directly, without a press, to reach selections that a click on a
         // row would not produce.
         t.list_->selection = -1;
         t.list_->StepBinding(true);
       }},
      {"a request on a row past the count",
       [](ControlConfigList& t) {
         // With 38 controls the last row is 37, so this is the first index beyond them.
         t.list_->selection = 38;
         t.list_->StepBinding(true);
       }},
      {"a request on a row past the count after the count shrank",
       [](ControlConfigList& t) {
         // Row 20 was valid under the old count of 38, and no frame has run since the change to
         // rebuild the rows, so the request has to be judged by the new count of 10.
         t.list_->selection = 20;
         gPlayerFile.optionsNumControls.value = 10;
         t.list_->StepBinding(true);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    gPlayerFile.basicControls.value = 1;
    c.act(*this);
    Frames(2);
    EXPECT_EQ(list_->bindingState, 0);
    EXPECT_EQ(Current(), "CONTROLS");
    EXPECT_TRUE(game_.keyHandling);
    // The last case shrinks the count; later steps need all 38 rows again.
    gPlayerFile.optionsNumControls.value = 38;
  }
  EXPECT_EQ(gPlayerFile.basicControls.value, 1) << "only a press sets the custom layout";
  // Even a press that starts no rebind marks the layout as custom, which is why the flag is set
  // back to 1 at the head of each case.
  Click(kListX + kColumn + 10, RowY(list_, kBrake));
  EXPECT_EQ(gPlayerFile.basicControls.value, 0);
}

TEST_F(ControlConfigList, LeavingThePageAsksForARebind) {
  // Cleared first, so that a request left by setup or an earlier test cannot pass for the one made
  // on leaving.
  gHWInput.rebindRequested = false;
  Frames(1);
  EXPECT_FALSE(gHWInput.rebindRequested);
  ASSERT_EQ(game_.GotoPage("MAIN MENU", 0), 1);
  // No frame runs after the page change, so the request has to be made during the change itself.
  EXPECT_TRUE(gHWInput.rebindRequested);
}

TEST_F(ControlConfigList, TheInRaceTwinOnItsOwnPage) {
  ASSERT_EQ(game_.GotoPage("REALTIME", 0), 1);
  Frames(1);
  // Both boxes sit at the same place on their pages, so the same coordinates serve; only the box
  // on the current page may react.
  Click(kListX + 20, RowY(realtime_, kBrake));
  ASSERT_EQ(realtime_->bindingState, ControlConfigSelectBox::kWaiting);
  EXPECT_EQ(list_->bindingState, 0);
  Key(kKeyB);
  EXPECT_EQ(Binding(kBrake), (Pair{0, kKeyB}));
  EXPECT_EQ(Binding(kLookRight), (Pair{0, 89}));
  // The popup gives way to the page the press came from, not to a fixed one.
  EXPECT_EQ(Current(), "REALTIME");
  EXPECT_TRUE(game_.keyHandling);
}

TEST_F(ControlConfigList, NoPopupNoWaiting) {
  // A screen without the popup: waiting there would leave the keys off for good.
  OptionsPage* popup = game_.FindPage("POPUP_CONTROL_SET");
  ASSERT_NE(popup, nullptr);
  // The popup is looked up by name, so renaming it amounts to a screen without one. SetUp loads
  // the screen anew, which keeps the change within this test.
  popup->SetName("ANOTHER POPUP");
  Click(kListX + 20, RowY(list_, kBrake));
  EXPECT_EQ(list_->bindingState, 0);
  EXPECT_TRUE(game_.keyHandling);
  EXPECT_EQ(Current(), "CONTROLS");
}

}  // namespace
