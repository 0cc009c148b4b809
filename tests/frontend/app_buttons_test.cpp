// The action buttons, built by the factory from a fixture screen and pressed
// through the front-end driver: the profiles over a temporary save folder (walked
// by Python after each row), navigation, game modes, sessions, movies and the
// exit picture.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "ai/steward.h"
#include "career/championship.h"
#include "career/career_season.h"
#include "career/championship_season.h"
#include "common/text_dictionary.h"
#include "engine/vidman.h"
#include "frontend/options.h"
#include "frontend/options_layer.h"
#include "frontend/options_page.h"
#include "frontend/screens/app_button.h"
#include "frontend/screens/front_end_runner.h"
#include "frontend/screens/front_end_texts.h"
#include "net/NetComm.h"
#include "net/net_comm_impl.h"
#include "race/dynman.h"
#include "race/step_probe.h"
#include "race/vehicle_setup.h"
#include "shell/config.h"
#include "shell/game.h"
#include "shell/plrfile.h"
#include "tests/frontend/osc_fixture.h"
#include "tests/frontend/typing.h"
#include "tests/net/fake_transport.h"
#include "tests/support/front_end_driver.h"
#include "tests/support/front_end_feed.h"
#include "tests/support/test_support.h"

namespace {

using swtest::DriverFrame;

class AppButtonsTest : public OscTest {
 protected:
  void SetUp() override {
    OscTest::SetUp();
    // gNetComm is a global, so the flag is put in a known state here rather than taken over from
    // whatever ran before.
    gNetComm.Impl().dedicatedFlag = false;
    std::string screen;
    ASSERT_TRUE(swtest::ReadFile(std::string(SW_SOURCE_DIR) + "/tests/frontend/data/app_buttons.osc", screen));
    ASSERT_EQ(Load(screen), 0) << ErrorFile();
    gGameOptionsApp = &game_;
    ASSERT_EQ(game_.GotoPage("START", 0), 1);
    driver_ = std::make_unique<swtest::FrontEndDriver>(game_);
    // Stands in for the movie player and records each name in play order. It answers 1 for a name
    // listed in brokenMovies_ and 0 otherwise, which lets a test have one movie fail in the middle
    // of a sequence. The key goes down inside the call, so it is already held when the button
    // looks at the input after that movie.
    SetMoviePlayerForTest([this](const char* name) {
      movies_.push_back(name);
      if (name == holdKeyDuring_) swtest::SetScriptedKey(driver_->script->Dev(0), 30, true);
      return std::find(brokenMovies_.begin(), brokenMovies_.end(), std::string(name)) != brokenMovies_.end() ? 1 : 0;
    });
    race::SetStepProbe([this](const char* name, int32_t) { steps_.push_back(name); });
  }
  // Both hooks capture this fixture, so they are removed before its members go away. The driver
  // holds a reference to game_ and is therefore destroyed before the base class tears down.
  void TearDown() override {
    race::SetStepProbe(nullptr);
    SetMoviePlayerForTest(nullptr);
    driver_.reset();
    gGameOptionsApp = nullptr;
    OscTest::TearDown();
  }
  std::string Current() const {
    const char* n = game_.GetCurrentPageName();
    return n ? n : "(none)";
  }
  // The single button of a page.
  BaseGizmo* ButtonOn(const char* page) {
    // Returns the page's first gizmo, or null if there is no such page. On a page with further
    // gizmos, such as ADD with its text fields, the button has to come first in the screen file
    // for this to find it.
    OptionsPage* p = game_.FindPage(page);
    return p ? p->firstGizmo : nullptr;
  }
  // Null also when the first gizmo exists but is no AppButton. Tests use this form to reach the
  // button's word, which BaseGizmo pointers are not used for here.
  AppButton* AppButtonOn(const char* page) { return dynamic_cast<AppButton*>(ButtonOn(page)); }
  // Shows the page, then one frame (the buttons' per-frame tests) and a click.
  void Click(const char* page) {
    // A failed ASSERT leaves this helper only, and the calling test goes on; the page name in the
    // message tells which click it was.
    ASSERT_EQ(game_.GotoPage(page, 0), 1) << page;
    // Move, press and release are three separate steps, so the button gets a frame under the
    // pointer before the press. A page clicked this way must have its button under (200, 120).
    driver_->Run({Move(200, 120), Buttons(1), Buttons(0)});
  }
  // Runs n frames with no scripted input of their own. Tests use one frame after GotoPage, because
  // a page is entered and its buttons run their per-frame tests in a frame and not in GotoPage
  // itself.
  void Frames(int32_t n) {
    DriverFrame f;
    f.frames = n;
    driver_->Step(f);
  }
  static DriverFrame Move(int32_t x, int32_t y) {
    DriverFrame f;
    f.x = x, f.y = y;
    return f;
  }
  // Sets the left button and leaves the position fields at their defaults. Click depends on the
  // pointer staying where the preceding Move put it.
  static DriverFrame Buttons(int8_t left) {
    DriverFrame f;
    f.left = left;
    return f;
  }
  int32_t Count(const char* step) const { return static_cast<int32_t>(std::count(steps_.begin(), steps_.end(), step)); }
  // Writes the game mode straight into the player file, without the copying of settings that the
  // mode buttons do on a click.
  void Mode(int32_t m) { gPlayerFile.settingsType.value = m; }

  std::unique_ptr<swtest::FrontEndDriver> driver_;
  std::vector<std::string> movies_, brokenMovies_, steps_;
  std::string holdKeyDuring_;  // a key goes down while this movie plays
};

// ---- Profiles ----

class ProfileButtons : public AppButtonsTest {
 protected:
  // The profile tests work on real files below the test folder: Save for the profiles and
  // Options/Flags for the default icon. The base SetUp has to run first, and -p makes the command
  // succeed when a folder exists already.
  void SetUp() override {
    AppButtonsTest::SetUp();
    ASSERT_EQ(swtest::RunCommand("mkdir -p '" + Path("Save") + "' '" + Path("Options/Flags") + "'"), 0);
  }
  // A profile made as the program makes one; it becomes the newest.
  void Profile(const char* name) {
    // Uses a PlayerFile of its own, so gPlayerFile keeps what it had loaded. A test that needs the
    // new profile as the current one calls LoadMostRecent or sets the path afterwards.
    PlayerFile made;
    made.RegisterSettings();
    ASSERT_EQ(made.Create(name), 0) << name;
    Frames(1);  // file times apart
  }
  // The add page shown, the name typed into its field (which takes the focus
  // there), each further text typed after a click on the next field (date, town,
  // team), then the button clicked.
  void AddTyped(const std::string& name, const std::vector<std::string>& others = {}) {
    ASSERT_EQ(game_.GotoPage("ADD", 0), 1);
    // Enters the page, which empties the name field and gives it the focus; text typed before this
    // frame would have no field to go to.
    Frames(1);
    ASSERT_TRUE(swtest::TypeText(*driver_, name)) << name;
    for (size_t i = 0; i < others.size(); ++i) {
      // The further fields lie 50 pixels apart from y = 260: index 0 (date) is clicked at 260, 1
      // (town) at 310 and 2 (team) at 360.
      driver_->Run({Move(150, 260 + 50 * static_cast<int32_t>(i)), Buttons(1), Buttons(0)});
      ASSERT_TRUE(swtest::TypeText(*driver_, others[i])) << others[i];
    }
    driver_->Run({Move(200, 120), Buttons(1), Buttons(0)});
  }
  // Every folder, link, profile and icon below Save as Python's os.walk sees it
  // ("d " folders, "f " files, "l " links), sorted, joined by '|'.
  std::string Tree() {
    // os.walk lists a link to a folder but does not descend into it, so a linked folder shows as
    // one "l " row without its contents. Files other than .PLR and .BMP, in either case, are left
    // out. Sorting works on the whole row, which puts folders before files before links, and
    // capitals before small letters.
    std::string out;
    EXPECT_EQ(Python("import os\n"
                     "root = os.path.realpath('Save')\n"
                     "rows = []\n"
                     "for here, dirs, files in os.walk(root):\n"
                     "    for d in dirs:\n"
                     "        p = os.path.join(here, d)\n"
                     "        rows.append(('l ' if os.path.islink(p) else 'd ') + os.path.relpath(p, root))\n"
                     "    for f in files:\n"
                     "        if f.upper().endswith(('.PLR', '.BMP')):\n"
                     "            rows.append('f ' + os.path.relpath(os.path.join(here, f), root))\n"
                     "print('|'.join(sorted(rows)))\n",
                     &out),
              0);
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    return out;
  }
};

// The rows cover how a typed name becomes a folder name. A name that is reserved gets an
// underscore appended; characters unfit for a path become underscores when they reach the buffer
// ("a.b/c" gives a_b_c), while the text field drops them as they are typed (abc). Trailing blanks
// and letter case do not make a name different, so "Arlo  " and "ARLO" both collide with Arlo and
// leave the tree unchanged.
TEST_F(ProfileButtons, AddingAProfile) {
  // With a translation in the dictionary, the expected message shows that the text went through
  // the lookup and is not the English key itself.
  ASSERT_EQ(gTextDictionary.Add("Profile already exists", "Dieses Profil gibt es schon"), 0);
  const struct {
    const char* typed;
    bool setDirectly;      // a name the field refuses, put in its buffer
    const char* existing;  // made first
    const char* page;      // after the click
    const char* tree;
  } kRows[] = {
      {"_createACAR", false, nullptr, "MAIN MENU",
       "d _createACAR_|d _createACAR_/Settings|f _createACAR_/_createACAR_.PLR"},
      {"a.b/c", true, nullptr, "MAIN MENU", "d a_b_c|d a_b_c/Settings|f a_b_c/a_b_c.PLR"},
      {"a.b/c", false, nullptr, "MAIN MENU", "d abc|d abc/Settings|f abc/abc.PLR"},
      {"Arlo  ", false, "Arlo", "PROFILE EXISTS PAGE", "d Arlo|d Arlo/Settings|f Arlo/Arlo.PLR"},
      {"ARLO", false, "Arlo", "PROFILE EXISTS PAGE", "d Arlo|d Arlo/Settings|f Arlo/Arlo.PLR"},
  };
  for (const auto& r : kRows) {
    SCOPED_TRACE(r.typed);
    // Each row starts from an empty Save folder, so the expected tree lists that row's profiles
    // and nothing from the row before.
    ASSERT_EQ(swtest::RunCommand("rm -rf '" + Path("Save") + "' && mkdir '" + Path("Save") + "'"), 0);
    if (r.existing) {
      Profile(r.existing);
    }
    // Cleared per row; otherwise the message of one collision could satisfy the check of the next.
    gFrontEndTexts.message[0] = 0;
    if (r.setDirectly) {
      ASSERT_EQ(game_.GotoPage("ADD", 0), 1);
      Frames(1);  // the page entered: its name field emptied its buffer
      SetFrontEndText(gFrontEndTexts.newProfileName, r.typed);
      driver_->Run({Move(200, 120), Buttons(1), Buttons(0)});
    } else {
      AddTyped(r.typed);
    }
    EXPECT_EQ(Current(), r.page);
    EXPECT_EQ(Tree(), r.tree);
    EXPECT_STREQ(gFrontEndTexts.message,
                 std::string(r.page) == "PROFILE EXISTS PAGE" ? "Dieses Profil gibt es schon" : "");
  }
}

TEST_F(ProfileButtons, TheNewProfileTakesTheTypedFieldsTheIconAndReplacesThePlaceholder) {
  Write("Options/Flags/ProfileIcon_DFT.bmp", "icon bytes");
  // The placeholder is a real profile on disk named Player, and newProfile[1] marks it as such.
  // Adding a profile while the flag is set may reuse that name, and a successful add clears the
  // flag.
  ASSERT_EQ(gPlayerFile.LoadMostRecent(), 0);  // no profile: the placeholder is made
  ASSERT_EQ(gPlayerFile.newProfile[1], 1);
  ASSERT_EQ(Tree(), "d Player|d Player/Settings|f Player/Player.PLR");
  // The placeholder's own name is free while it is the placeholder.
  AddTyped("Player", {"1970-01-02", "Westby", "Blue Team"});
  EXPECT_EQ(Current(), "MAIN MENU");
  EXPECT_EQ(gPlayerFile.newProfile[1], 0);
  EXPECT_EQ(Tree(), "d Player|d Player/Settings|f Player/Player.PLR|f Player/ProfileIcon.bmp");
  EXPECT_STREQ(gPlayerFile.birthDate.Get(), "1970-01-02");
  EXPECT_STREQ(gPlayerFile.homeTown.Get(), "Westby");
  EXPECT_STREQ(gPlayerFile.teamName.Get(), "Blue Team");
  std::string icon;
  ASSERT_TRUE(swtest::ReadFile(Path("Save/Player/ProfileIcon.bmp"), icon));
  EXPECT_EQ(icon, "icon bytes");

  // An icon already there stays; with the flag clear "Player" is taken.
  Write("Save/Player/ProfileIcon.bmp", "mine");
  Write("Options/Flags/ProfileIcon_DFT.bmp", "icon bytes");
  // The icon is there before the profile is, so the add finds a folder that already holds one and
  // must not copy the default over it.
  Write("Save/Bea/ProfileIcon.bmp", "mine too");
  AddTyped("Bea");
  ASSERT_TRUE(swtest::ReadFile(Path("Save/Bea/ProfileIcon.bmp"), icon));
  EXPECT_EQ(icon, "mine too");
  // The same name was accepted above while the placeholder flag was set. Now the flag is clear and
  // Player is an ordinary profile, so even the lower-case spelling is refused.
  AddTyped("player");
  EXPECT_EQ(Current(), "PROFILE EXISTS PAGE");
}

// Two ways for an add to come to nothing. With no name the button is disabled and the click has no
// effect; with a file in the way the click is taken but the create fails, and the button's page
// change must not run.
TEST_F(ProfileButtons, AnEmptyNameDisablesAddAndAFailedCreateRunsNoAction) {
  Profile("Arlo");
  ASSERT_EQ(gPlayerFile.LoadMostRecent(), 0);
  AddTyped("");
  EXPECT_EQ(Current(), "ADD");
  EXPECT_EQ(ButtonOn("ADD")->IsDisabled(), 1);
  // A file where the new profile's folder must go: the create fails.
  Write("Save/Cy", "in the way");
  AddTyped("Cy");
  EXPECT_EQ(Current(), "ADD");
  // Every gizmo is initialised again after an add, failed or not: the fields
  // start empty and the button waits for a name.
  EXPECT_STREQ(gFrontEndTexts.newProfileName, "");
  EXPECT_EQ(ButtonOn("ADD")->IsDisabled(), 1);
  // After the failed create the current profile is Arlo, the newest one on disk, and not a
  // half-made Cy.
  EXPECT_NE(std::string(gPlayerFile.GetFilePath()).find("Arlo.PLR"), std::string::npos);  // the newest loaded
}

// Deletion may remove a folder directly below Save that belongs to the loaded profile, and nothing
// else. Of the four rows only the first changes the tree; a loose file, a deeper folder and a
// linked folder stay as they are, yet the button still goes on to MAIN MENU.
TEST_F(ProfileButtons, DeletingAProfileStaysInsideItsOwnFolder) {
  // The outside file is called Link.PLR so that Save\Link\Link.PLR, reached through the link, has
  // the same folder and file name as a proper profile. Its path alone does not give it away.
  ASSERT_EQ(swtest::RunCommand("mkdir -p '" + Path("Outside") + "' && printf 'keep me' > '" + Path("Outside/Link.PLR") +
                               "' && printf 'and me' > '" + Path("Outside/other.txt") + "'"),
            0);
  // Both outside files are hashed before and after the rows and the two outputs compared, which
  // catches changed contents as well as a removed file, since open would then fail.
  const std::string kOutsideHash =
      "import hashlib\n"
      "print(hashlib.sha256(open('Outside/Link.PLR','rb').read()).hexdigest()[:16],"
      " hashlib.sha256(open('Outside/other.txt','rb').read()).hexdigest()[:16])\n";
  std::string outside_before;
  ASSERT_EQ(Python(kOutsideHash, &outside_before), 0);
  const struct {
    const char* what;
    const char* setup;    // shell lines run in the test folder
    const char* current;  // the loaded profile's path
    const char* page;
    const char* tree;
  } kRows[] = {
      {"the newest of two loads", "", "Save\\Bea\\Bea.PLR", "MAIN MENU", "d Arlo|d Arlo/Settings|f Arlo/Arlo.PLR"},
      {"a loose profile file", "printf 'x' > Save/x.PLR", "Save\\x.PLR", "MAIN MENU",
       "d Arlo|d Arlo/Settings|d Bea|d Bea/Settings|f Arlo/Arlo.PLR|f Bea/Bea.PLR|f x.PLR"},
      {"a profile two folders down", "mkdir -p Save/a/b && printf 'x' > Save/a/b/b.PLR", "Save\\a\\b\\b.PLR",
       "MAIN MENU",
       "d Arlo|d Arlo/Settings|d Bea|d Bea/Settings|d a|d a/b|f Arlo/Arlo.PLR|f Bea/Bea.PLR|f a/b/b.PLR"},
      {"a profile folder that links outside", "ln -s ../Outside Save/Link", "Save\\Link\\Link.PLR", "MAIN MENU",
       "d Arlo|d Arlo/Settings|d Bea|d Bea/Settings|f Arlo/Arlo.PLR|f Bea/Bea.PLR|l Link"},
  };
  for (const auto& r : kRows) {
    SCOPED_TRACE(r.what);
    // rm removes a link itself and not what it points to, so clearing Save after the link row
    // leaves Outside untouched.
    ASSERT_EQ(swtest::RunCommand("cd '" + Path("") + "' && rm -rf Save && mkdir Save"), 0);
    Profile("Arlo");
    Profile("Bea");
    if (*r.setup) {
      ASSERT_EQ(swtest::RunCommand("cd '" + Path("") + "' && " + r.setup), 0);
    }
    // Only the stored path is replaced, nothing is loaded. That way a row can point at a file
    // holding a single "x", which need not be a readable profile.
    CopyCut(gPlayerFile.path, sizeof gPlayerFile.path, r.current);
    Click("DELETE");
    EXPECT_EQ(Current(), r.page);
    EXPECT_EQ(Tree(), r.tree);
  }
  std::string outside_after;
  ASSERT_EQ(Python(kOutsideHash, &outside_after), 0);
  EXPECT_EQ(outside_after, outside_before);

  // The last profile: the add-profile popup, and no RELEASE action.
  ASSERT_EQ(swtest::RunCommand("cd '" + Path("") + "' && rm -rf Save && mkdir Save"), 0);
  Profile("Arlo");
  ASSERT_EQ(gPlayerFile.LoadMostRecent(), 0);
  Click("DELETE");
  EXPECT_EQ(Current(), "POPUP_ADDPROFILE_FORCED");
  EXPECT_EQ(Tree(), "");
}

TEST_F(ProfileButtons, KeyPressToClickOnMouseReleases) {
  // With quick entry on, the page would leave without any input, as the next test's second row
  // shows, and the mouse rows would prove nothing.
  gPlayerFile.quickEntryAndExit.value = 0;
  const struct {
    const char* what;
    // A pointer to member picks the field of DriverFrame, so one loop body presses and releases
    // the left, right or middle button.
    int8_t DriverFrame::*button;
    bool release;  // the button goes up again in the next frame
    const char* page;
  } kRows[] = {{"left release", &DriverFrame::left, true, "MAIN MENU"},
               {"right release", &DriverFrame::right, true, "MAIN MENU"},
               {"middle release", &DriverFrame::middle, true, "MAIN MENU"},
               {"left press alone", &DriverFrame::left, false, "KEYPRESS"},
               {"right press alone", &DriverFrame::right, false, "KEYPRESS"}};
  for (const auto& r : kRows) {
    SCOPED_TRACE(r.what);
    ASSERT_EQ(game_.GotoPage("KEYPRESS", 0), 1);
    Frames(1);
    // The pointer is kept well away from the spot that Click uses: a release counts wherever it
    // happens on the page.
    DriverFrame down = Move(600, 500);
    down.*r.button = 1;
    driver_->Step(down);
    EXPECT_EQ(Current(), "KEYPRESS");  // a press is no release
    if (r.release) {
      DriverFrame up;
      up.*r.button = 0;
      driver_->Step(up);
    }
    EXPECT_EQ(Current(), r.page);
    // If the button stayed down, its release would fall into the next row's KEYPRESS page and
    // count there.
    if (!r.release) {  // let go on a page without the button
      ASSERT_EQ(game_.GotoPage("START", 0), 1);
      DriverFrame up;
      up.*r.button = 0;
      driver_->Step(up);
    }
  }
}

// Three reasons can make the page move on by itself: quick entry, a key, and a forced new profile,
// which takes precedence over the plain quick entry and opens the popup. With none of them the
// page stays.
TEST_F(ProfileButtons, KeyPressToClickAmericanOnlyAndTheGameModeButton) {
  const struct {
    bool quick, key, forced;
    const char* page;
  } kRows[] = {
      {true, false, true, "RELEASED"},  // the popup's button clicked, its action run
      {true, false, false, "MAIN MENU"},
      {false, true, false, "MAIN MENU"},
      {false, false, false, "KEYPRESS"},
  };
  for (const auto& r : kRows) {
    SCOPED_TRACE(testing::Message() << r.quick << r.key << r.forced);
    ASSERT_EQ(game_.GotoPage("KEYPRESS", 0), 1);
    gPlayerFile.quickEntryAndExit.value = r.quick;
    gPlayerFile.newProfile[0] = r.forced;
    DriverFrame f;
    f.x = 600, f.y = 500;
    if (r.key) f.keys = {30};
    driver_->Step(f);
    EXPECT_EQ(Current(), r.page);
    // The forced flag is used up by the frame that acts on it, so it would not open the popup a
    // second time.
    EXPECT_EQ(gPlayerFile.newProfile[0], 0);
  }

  for (const char* locale : {"american", "English", ""}) {
    SCOPED_TRACE(locale);
    ResetGizmoTypeRegistry();
    gTextDictionary.ResetForTest();
    if (*locale) {
      ASSERT_EQ(gTextDictionary.Add("__OSC_LOCALE_STRING", locale), 0);
    }
    ASSERT_EQ(game_.GotoPage("AMERICAN", 0), 1);
    BaseGizmo* b = ButtonOn("AMERICAN");
    // The button is first enabled and shown by hand, so a disabled and hidden state afterwards
    // must come from the button's own per-frame test.
    b->SetDisabled(0);
    b->SetVisible(1);
    Frames(1);
    const bool shown = std::string(locale) == "american";
    EXPECT_EQ(b->IsDisabled(), shown ? 0 : 1);
    EXPECT_EQ(b->visible, shown ? 1 : 0);
  }

  // Runs through all modes from 0 to 8; the button shows in mode 4 alone, the mode that
  // MODE_CHAMPIONSHIP selects in GameModeChoices.
  for (int32_t mode = 0; mode <= 8; ++mode) {
    Mode(mode);
    ASSERT_EQ(game_.GotoPage("CHMODE", 0), 1);
    Frames(1);
    EXPECT_EQ(ButtonOn("CHMODE")->visible, mode == 4 ? 1 : 0) << mode;
  }
}

// ---- Navigation and game modes ----

TEST_F(AppButtonsTest, MainPageNavigationByGameMode) {
  // Indexed by game mode. MAINNAV as the expected page means the click changed nothing, which
  // holds for modes 0 and 6 to 8.
  const char* const kPages[] = {"MAINNAV",  "SELECTCIRCUITPAGE", "SELECTCIRCUITPAGE", "SELECTCIRCUITPAGE",
                                "2003_CAREER_NEWS", "MPLOBBY", "MAINNAV", "MAINNAV", "MAINNAV"};
  for (int32_t mode = 0; mode <= 8; ++mode) {
    Mode(mode);
    Click("MAINNAV");
    EXPECT_EQ(Current(), kPages[mode]) << mode;
  }
}

TEST_F(AppButtonsTest, CircuitSelectStartsTheSessionOrGoesToTheRules) {
  // The finish button is made outside any page. The circuit button reaches it through the game's
  // table of unique gizmos and changes its word from 2 to 9, which is what the rows check.
  AppButton* finish = dynamic_cast<AppButton*>(game_.CreateGizmo("APP_Unique_Button_FinishSession"));
  ASSERT_NE(finish, nullptr);
  EXPECT_EQ(finish->word, 2u);
  for (int32_t mode : {2, 5}) {
    SCOPED_TRACE(mode);
    Mode(mode);
    gFrontEndStatus = 5;
    // Put back in each round, since the first round's click leaves 9 behind and the second would
    // pass without doing anything.
    finish->word = 2;
    gPlayerFile.displayTrackStats.value = 1;
    Click("CIRCUIT");
    EXPECT_EQ(finish->word, 9u);
    EXPECT_EQ(gPlayerFile.displayTrackStats.value, 0);
    // The hook answers -1: the button's own DO_PAGE never runs.
    EXPECT_EQ(Current(), mode == 5 ? "MPRULESSETTINGS" : "CIRCUIT");
    // 5 is the value set before the click, so in mode 5 the status is untouched and only the page
    // changes. In mode 2 it is the reverse: the page stays and the status becomes 1.
    EXPECT_EQ(gFrontEndStatus, mode == 5 ? 5 : 1);
  }
  // The entry is cleared before the delete so that the game keeps no pointer to a destroyed gizmo.
  // The test deletes it because no page owns it.
  game_.SetUniqueGizmo(1, nullptr);
  delete finish;
}

TEST_F(AppButtonsTest, GameModeChoices) {
  const struct {
    const char* page;
    int32_t mode;
    bool copied;  // the mode block copied into the current one
  } kRows[] = {{"MODE_PRACTICE", 1, true},    {"MODE_QUICKRACE", 2, true},   {"MODE_GRANDPRIX", 3, true},
               {"MODE_MULTIPLAYER", 5, false}, {"MODE_REPLAY", 7, false}};
  for (const auto& r : kRows) {
    SCOPED_TRACE(r.page);
    Mode(0);
    // Different numbers in the two blocks reveal a copy: 11 in the current block means the mode's
    // settings were taken over, 3 means they were left alone.
    gPlayerFile.opponents[PlayerFile::kCurrent].value = 3;
    gPlayerFile.opponents[r.mode].value = 11;
    Click(r.page);
    EXPECT_EQ(gPlayerFile.settingsType.value, r.mode);
    EXPECT_EQ(gPlayerFile.opponents[PlayerFile::kCurrent].value, r.copied ? 11 : 3);
  }
  // Without a season: its basic settings; with one, its current race is prepared.
  Mode(0);
  Click("MODE_CHAMPIONSHIP");
  EXPECT_EQ(gPlayerFile.settingsType.value, 4);
  EXPECT_EQ(Current(), "CH_BASIC_SETTINGS");

  Click("QUICKRACE");
  EXPECT_EQ(gPlayerFile.settingsType.value, 2);
  EXPECT_EQ(Current(), "RELEASED");  // the RELEASE actions still run after TEAMDRIVERPAGE
}

// Modes 0 and 7 have no destination of their own and stay on the page.
TEST_F(AppButtonsTest, TeamDriverByGameMode) {
  const struct {
    int32_t mode;
    const char* page;
  } kRows[] = {{1, "SELECTCIRCUITPAGE"}, {2, "SELECTCIRCUITPAGE"}, {3, "SELECTCIRCUITPAGE"},
               {6, "SELECTCIRCUITPAGE"}, {5, "MP HOST TRACK SELECT"}, {0, "TEAMDRIVER"}, {7, "TEAMDRIVER"}};
  for (const auto& r : kRows) {
    Mode(r.mode);
    Click("TEAMDRIVER");
    EXPECT_EQ(Current(), r.page) << r.mode;
  }
  // A client whose transport is gone leaves the session for the lobby in the next frame.
  Mode(5);
  gNetComm.Impl().networkMode = 3;
  ASSERT_EQ(game_.GotoPage("TEAMDRIVER", 0), 1);
  Frames(1);
  EXPECT_EQ(Current(), "MPLOBBY");
}

// Follows vehicleRequestState through its values. At 0 the button is disabled; 1 means an answer
// is awaited; 2 is a grant, which opens the client monitor and sets the status to 1; 3 is a
// refusal, which shows a notice and leaves the page as it is.
TEST_F(AppButtonsTest, AConnectedClientsVehicleRequest) {
  FakeTransport link(nullptr);
  link.state = TransportLink::kJoined;
  gNetComm.Impl().transport = &link;
  gGame.phase = Game::kSetup;  // notices show in the front end's own phases
  gNetComm.Impl().networkMode = 3;
  Mode(5);
  const struct {
    int32_t result;
    bool disabled;
    const char* page;
    int32_t status;
    const char* notice;
  } kRows[] = {{0, true, "TEAMDRIVER", 5, ""},
               {1, false, "TEAMDRIVER", 5, ""},
               {2, false, "2003_MULTI_CLIENT_MONITOR", 1, ""},
               {3, false, "TEAMDRIVER", 5, "Vehicle in use."}};
  for (const auto& r : kRows) {
    SCOPED_TRACE(r.result);
    ASSERT_EQ(game_.GotoPage("TEAMDRIVER", 0), 1);
    // Notice and status are reset per row, so an expected empty text or a status of 5 means this
    // row's frame set nothing.
    game_.noticeText.clear();
    game_.noticeSeconds = -1.0f;
    gFrontEndStatus = 5;
    gNetComm.Impl().vehicleRequestState = r.result;
    Frames(1);
    EXPECT_EQ(ButtonOn("TEAMDRIVER")->IsDisabled(), r.disabled ? 1 : 0);
    EXPECT_EQ(Current(), r.page);
    EXPECT_EQ(gFrontEndStatus, r.status);
    EXPECT_EQ(game_.noticeText, r.notice);
    if (*r.notice) {
      EXPECT_NEAR(game_.noticeSeconds, 2.0f, 0.1f);  // a frame of it has passed
    }
    // A result is taken once: an answer does not come back in the next frame.
    if (r.result >= 2) {
      EXPECT_EQ(gNetComm.Impl().vehicleRequestState, 0);
    }
  }
  // A release asks the host for the chosen car; a second release while the answer
  // is awaited asks nothing more.
  gPlayerFile.vehicleFile.Set("Sample.veh");
  // Cleared once before the loop and not inside it: a count of 1 after the second click as well
  // means that click sent nothing.
  link.sent.clear();
  for (size_t sent : {1u, 1u}) {
    ASSERT_EQ(game_.GotoPage("TEAMDRIVER", 0), 1);
    // Enabled in the frames of the click: a refusal just came, or the request is awaited.
    if (gNetComm.Impl().vehicleRequestState != 1) gNetComm.Impl().vehicleRequestState = 3;
    // A refusal is consumed in the frame that sees it, and the state then falls back to 0, where
    // the button is disabled. So 3 is written again before each frame of the click. Once the state
    // is 1 the writes stop, because they would erase the awaited request.
    driver_->Step(Move(200, 120));
    if (gNetComm.Impl().vehicleRequestState != 1) gNetComm.Impl().vehicleRequestState = 3;
    driver_->Step(Buttons(1));
    if (gNetComm.Impl().vehicleRequestState != 1) gNetComm.Impl().vehicleRequestState = 3;
    driver_->Step(Buttons(0));
    EXPECT_EQ(link.sent.size(), sent);
    EXPECT_EQ(gNetComm.Impl().vehicleRequestState, 1);
    EXPECT_EQ(Current(), "TEAMDRIVER");
  }
  // link lives on this function's stack, so the global must let go of it before the test returns.
  gNetComm.Impl().transport = nullptr;
  gNetComm.Impl().networkMode = 0;
}

TEST_F(AppButtonsTest, BackToDrivingIsRefusedByEachCondition) {
  const struct {
    const char* what;
    int32_t racePhase;
    double clock;
    int32_t network;
    bool enabled;
  } kRows[] = {{"nothing against it", 0, 0.0, 0, true},
               {"the session's time is up", 5, 100.0, 0, false},
               {"time up in phase 8", 8, 100.0, 0, false},
               {"time up in another phase", 3, 100.0, 0, true},
               {"a network game", 0, 0.0, 2, false},
               {"joining", 0, 0.0, 4, true}};
  for (const auto& r : kRows) {
    SCOPED_TRACE(r.what);
    gGame.racePhase = r.racePhase;
    // The session ends at 50, so a clock of 100 is past it and 0 is not. Passing the end matters
    // in race phases 5 and 8 only; the phase 3 row has the same clock and stays enabled.
    gSteward.endTime = 50.0f;
    gVidMan.raceClock = r.clock;
    gNetComm.Impl().networkMode = r.network;
    ASSERT_EQ(game_.GotoPage("TOREALTIME", 0), 1);
    Frames(1);
    EXPECT_EQ(ButtonOn("TOREALTIME")->IsDisabled(), r.enabled ? 0 : 1);
  }
}

TEST_F(AppButtonsTest, BackToDrivingByThePlayersCar) {
  // Two cars: the player's in slot 0 and another.
  const struct {
    // With a player's car, that car alone decides: it must not have finished, and in qualifying it
    // must not have driven a lap under the player's control (control 0; 1 is the computer).
    // Without one, the button stays enabled until every car has finished.
    const char* what;
    bool player;  // slot 0 is the player's car
    int32_t session, control, laps, playerFinish, otherFinish;
    bool enabled;
  } kRows[] = {{"both running", true, kSessionQualify, 0, 0, 0, 0, true},
               {"qualifying: the player drove a lap", true, kSessionQualify, 0, 1, 0, 0, false},
               {"qualifying: the lap driven by the computer", true, kSessionQualify, 1, 1, 0, 0, true},
               {"a lap in practice", true, kSessionPractice1, 0, 3, 0, 0, true},
               {"the player's car finished", true, kSessionRace, 0, 0, 1, 0, false},
               {"only the other car finished", true, kSessionRace, 0, 0, 0, 1, true},
               {"no player car, one car running", false, kSessionRace, 0, 0, 1, 0, true},
               {"no player car, every car finished", false, kSessionRace, 0, 0, 1, 1, false}};
  // Phase 0 and no network game rule out the conditions tested above, so the cars alone decide
  // here.
  gGame.racePhase = 0;
  gNetComm.Impl().networkMode = 0;
  for (const auto& r : kRows) {
    SCOPED_TRACE(r.what);
    gDynMan.ResetAllSlots();
    gDynMan.fieldPreset = true;
    gDynMan.slots[0].dynamics.SetControlMode(r.control, false);
    gDynMan.slots[1].dynamics.SetControlMode(1, false);
    gDynMan.activeCount = gDynMan.BuildActiveList();
    // Both cars must be in the active list, or the rows about the other car would pass without it
    // being looked at.
    ASSERT_EQ(gDynMan.ActiveCountBounded(), 2);
    gDynMan.playerSlot = r.player ? &gDynMan.slots[0] : nullptr;
    gDynMan.slots[0].scoring.lapsCompleted = r.laps;
    gDynMan.slots[0].scoring.finishStatus = r.playerFinish;
    gDynMan.slots[1].scoring.finishStatus = r.otherFinish;
    gGame.sessionType = r.session;
    ASSERT_EQ(game_.GotoPage("TOREALTIME", 0), 1);
    Frames(1);
    EXPECT_EQ(ButtonOn("TOREALTIME")->IsDisabled(), r.enabled ? 0 : 1);
  }
  // The slots are global, and so is this pointer; cleared so that no later test finds a player's
  // car.
  gDynMan.playerSlot = nullptr;
}

TEST_F(AppButtonsTest, BackToDrivingInARace) {
  gGame.sessionType = kSessionRace;
  gSteward.endTime = 1000.0f;
  Mode(2);
  // A changed setup sends the checking button to the confirmation page with the status untouched.
  // The flag is still set for the second click, where the button without the check ignores it.
  gVehicleSetup.changed = 1;
  Click("TOREALTIMECHECK");
  EXPECT_EQ(Current(), "TOREALTIMESETUPCONFIRM");
  EXPECT_EQ(gFrontEndStatus, 5);
  Click("TOREALTIME");  // no check: the monitor page, then back to driving
  EXPECT_EQ(Current(), "MONITORPAGE");
  EXPECT_EQ(gFrontEndStatus, 2);
}

TEST_F(AppButtonsTest, FinishSessionIsEnabledOnlyWhileTheSessionRuns) {
  const struct {
    int32_t mode, session;
    float end;
    bool enabled;
  } kRows[] = {{3, 5, 100.0f, true},  {4, 1, 100.0f, true}, {3, 7, 100.0f, false},
               {2, 5, 100.0f, false}, {3, 5, 10.0f, false}, {3, 5, 20.0f, false}};
  gVidMan.raceClock = 20.0;
  for (const auto& r : kRows) {
    SCOPED_TRACE(testing::Message() << r.mode << " " << r.session << " " << r.end);
    Mode(r.mode);
    gGame.sessionType = r.session;
    gSteward.endTime = r.end;
    ASSERT_EQ(game_.GotoPage("FINISH", 0), 1);
    Frames(1);
    EXPECT_EQ(ButtonOn("FINISH")->IsDisabled(), r.enabled ? 0 : 1);
  }
  Mode(3);
  gGame.sessionType = kSessionQualify;
  gSteward.endTime = 100.0f;
  // Paused beforehand to show that finishing the session also lifts the pause; the button's word
  // takes the type of the session it ended.
  gGame.SetPaused(true);
  Click("FINISH");
  AppButton* b = AppButtonOn("FINISH");
  EXPECT_EQ(b->word, static_cast<uint32_t>(kSessionQualify));
  EXPECT_FALSE(gGame.paused);
}

// ---- Sessions ----

TEST_F(AppButtonsTest, NextSessionStopsAtTheSessionsToBeRun) {
  int32_t simulated = 0;
  // Answers 0, meaning done, at the first call, so the counter equals the number of qualifying
  // sessions that were simulated instead of driven.
  SetQualifyingStepperForTest([&simulated] {
    ++simulated;
    return 0;
  });
  // With Run Sessions at 0 each release stops at the next session: 5, 6, 7. At 1 a release from 5
  // goes straight to the race, session 7, and nothing is simulated. At 2 a release from 4 passes
  // the qualifying too, which is simulated once on the way.
  const struct {
    int32_t mode, runSessions, from;
    std::vector<int32_t> stops;  // the session after each release
    int32_t simulations;
  } kRows[] = {{3, 0, 1, {5, 6, 7}, 0},
               {3, 1, 5, {7}, 0},
               {3, 2, 4, {7}, 1},
               // No per-frame advance in a quick race: the release passes the qualifying itself.
               {2, 2, 4, {7}, 1}};
  for (const auto& r : kRows) {
    SCOPED_TRACE(testing::Message() << "mode " << r.mode << " Run Sessions " << r.runSessions << " from " << r.from);
    simulated = 0;
    Mode(r.mode);
    gPlayerFile.runSessions[PlayerFile::kCurrent].value = r.runSessions;
    gGame.sessionType = r.from;
    gFrontEndStatus = 5;
    ASSERT_EQ(game_.GotoPage("NEXTSESSION", 0), 1);
    Frames(1);
    // The first frame passes what is skipped before any release (practice 1 to 3).
    if (r.from == 1) {
      EXPECT_EQ(gGame.sessionType, 4);
    }
    for (int32_t stop : r.stops) {
      // Put back before each release, so the 4 checked below was set by this one.
      gFrontEndStatus = 5;
      Click("NEXTSESSION");
      EXPECT_EQ(gGame.sessionType, stop);
      EXPECT_EQ(gFrontEndStatus, 4);
    }
    EXPECT_EQ(simulated, r.simulations);
    gFrontEndStatus = 5;
    Frames(1);
    EXPECT_EQ(ButtonOn("NEXTSESSION")->IsDisabled(), 1);  // in the race
  }
}

TEST_F(AppButtonsTest, NextSessionPerFrameAndItsBounds) {
  int32_t steps = 0;
  // A stepper that never finishes shows the bound: after 1,000,000 calls the simulation is given
  // up and the session advances all the same, so the frame cannot hang.
  SetQualifyingStepperForTest([&steps] {
    ++steps;
    return 1;  // never done
  });
  Mode(3);
  gPlayerFile.runSessions[PlayerFile::kCurrent].value = 2;
  gGame.sessionType = kSessionQualify;
  ASSERT_EQ(game_.GotoPage("NEXTSESSION", 0), 1);
  Frames(1);
  EXPECT_EQ(steps, 1'000'000);
  EXPECT_EQ(gGame.sessionType, kSessionWarmup);  // one advance in that frame
  EXPECT_EQ(gFrontEndStatus, 4);
  gFrontEndStatus = 5;
  Frames(1);
  EXPECT_EQ(gGame.sessionType, kSessionRace);
  // Hidden in practice mode.
  Mode(1);
  gFrontEndStatus = 5;
  Frames(1);
  EXPECT_EQ(ButtonOn("NEXTSESSION")->visible, 0);
}

// ---- After a session ----

TEST_F(AppButtonsTest, PostRaceNavigation) {
  // While the session still runs, the button is disabled in mode 2 but enabled in mode 5; the rows
  // below then use the phase after the session.
  gGame.phase = Game::kRun;
  Mode(2);
  gSteward.halfDistance = false;
  ASSERT_EQ(game_.GotoPage("POSTRACE", 0), 1);
  Frames(1);
  EXPECT_EQ(ButtonOn("POSTRACE")->IsDisabled(), 1);
  Mode(5);
  Frames(1);
  EXPECT_EQ(ButtonOn("POSTRACE")->IsDisabled(), 0);
  gGame.phase = Game::kPost;
  // Network mode 2 leads to the host's monitor and 3 to the client's, both with the status left at
  // 5. A status of -1 marks a row whose status is not checked.
  const struct {
    int32_t mode, network;
    const char* page;
    int32_t status;
  } kRows[] = {{2, 0, "MAIN MENU", 3}, {1, 0, "MAIN MENU", 3}, {5, 2, "2003_MULTI_HOST_MONITOR", 5},
               {5, 3, "2003_MULTI_CLIENT_MONITOR", 5}, {4, 0, "CHAMPIONSHIP MAIN", -1}};
  for (const auto& r : kRows) {
    SCOPED_TRACE(r.mode);
    Mode(r.mode);
    gNetComm.Impl().networkMode = r.network;
    gFrontEndStatus = 5;
    Click("POSTRACE");
    EXPECT_EQ(Current(), r.page);
    if (r.status >= 0) {
      EXPECT_EQ(gFrontEndStatus, r.status);
    }
  }
}

TEST_F(AppButtonsTest, PostRaceNavigationInAChampionshipAndACareer) {
  gGame.phase = Game::kPost;
  gNetComm.Impl().networkMode = 0;
  const struct {
    int32_t status;  // the season's
    const char* page;
  } kSeasons[] = {{ChampionshipSeason::kOver, "CH_END SEASON SUMMARY"},
                  {ChampionshipSeason::kRunning, "CHAMPIONSHIP MAIN"}};
  for (const auto& r : kSeasons) {
    SCOPED_TRACE(r.page);
    // Emptied in each round so that the new season is the single one in the list, which takes
    // ownership of it.
    gChampionship.seasons.clear();
    auto season = std::make_unique<ChampionshipSeason>();
    season->SeasonStatus = r.status;
    season->RaceSession = kSessionQualify;  // the ceremony moves it on, not into the next event
    gChampionship.seasons.push_back(std::move(season));
    Mode(4);
    Click("POSTRACE");
    EXPECT_EQ(Current(), r.page);
  }
  gChampionship.seasons.clear();

  // A three-race career: the summary after the last race only.
  gConfig.SetSeasonDir("Season04\\");
  // Career.gdb maps the season type to a second file, and that file lists the races. Its three
  // entries give the count checked in the loop.
  Write("Season04/Career.gdb", "SeasonTypes\n{\n  Short = Career_Short.gdb\n}\n");
  Write("Season04/Career_Short.gdb", "SeasonRaces\n{\n  R = Alpha\n  R = Bravo\n  R = Charlie\n}\n");
  const char* const kPages[] = {"2003_CAREER_MAIN", "2003_CAREER_MAIN", "2003_CAREER_POSTSEASON_SUMMARY"};
  for (int32_t race = 0; race < 3; ++race) {
    SCOPED_TRACE(race);
    CareerSeason& career = gPlayerFile.Career();
    career.Clear();
    // The race index counts from 0, so of the three races index 2 is the last, and it alone leads
    // to the summary.
    career.SetState(0, race, -1);
    career.LoadRules(true);
    ASSERT_EQ(career.SeasonRacesCount(), 3);
    Mode(8);
    gFrontEndStatus = 5;
    Click("POSTRACE");
    EXPECT_EQ(Current(), kPages[race]);
    EXPECT_EQ(gFrontEndStatus, 3);
  }
}

TEST_F(AppButtonsTest, BackToMonitorOnlyWhileRunning) {
  Mode(2);
  gGame.phase = Game::kPost;
  Click("BACKTOMONITOR");
  EXPECT_EQ(Current(), "RELEASED");  // [0]: the screen's own action runs
  gGame.phase = Game::kRun;
  Click("BACKTOMONITOR");
  EXPECT_EQ(Current(), "MONITORPAGE");
}

// ---- Movies and exit ----

TEST_F(AppButtonsTest, MoviesPlayFromTheMovieFolderOnly) {
  // Two clicks but one movie: BINK plays from the Movies folder, while BINKOUT's click never
  // reaches the player.
  Click("BINK");
  Click("BINKOUT");
  EXPECT_EQ(movies_, std::vector<std::string>({"Movies\\intro.bik"}));

  ASSERT_EQ(swtest::RunCommand("mkdir -p '" + Path("Movies") + "'"), 0);
  // Written out of order, with one capital extension and one file that is no movie. The expected
  // list shows that names are sorted, that the extension's case does not matter and that notes.txt
  // is passed over.
  for (const char* m : {"b.bik", "a.BIK", "c.bik", "notes.txt"}) Write(std::string("Movies/") + m, "x");
  // The folder was filled after SetUp had loaded the screen, so the gizmos are initialised again
  // before the click.
  ResetGizmoTypeRegistry();
  game_.InitAllGizmos();
  // A movie that fails does not stop the sequence: c.bik is still played after it.
  brokenMovies_ = {"Movies\\b.bik"};
  movies_.clear();
  Click("INTHEGAME");
  Frames(1);
  EXPECT_EQ(movies_, std::vector<std::string>({"Movies\\a.BIK", "Movies\\b.bik", "Movies\\c.bik"}));
  EXPECT_EQ(AppButtonOn("INTHEGAME")->word, 0u);
  Frames(1);
  EXPECT_EQ(movies_.size(), 3u);  // the request was cleared

  // A key held once a movie has played ends the sequence; the request is cleared.
  brokenMovies_.clear();
  holdKeyDuring_ = "Movies\\a.BIK";
  movies_.clear();
  Click("INTHEGAME");
  Frames(1);
  holdKeyDuring_.clear();
  // Released again so that the frames below show the cleared request at work, not a key that is
  // still held down.
  swtest::SetScriptedKey(driver_->script->Dev(0), 30, false);
  EXPECT_EQ(movies_, std::vector<std::string>({"Movies\\a.BIK"}));
  EXPECT_EQ(AppButtonOn("INTHEGAME")->word, 0u);
  Frames(2);
  EXPECT_EQ(movies_.size(), 1u);
}

TEST_F(AppButtonsTest, TheExitPicture) {
  gPlayerFile.quickEntryAndExit.value = 0;
  // Requested beforehand, so the checks for false show that leaving the program withdraws the
  // relaunch. It is requested again for the quick exit below, because the first exit has used it
  // up.
  gNetComm.SetRelaunchDedicated(true);
  ASSERT_EQ(game_.GotoPage("EXIT", 0), 1);
  Frames(1);  // the page is entered in its first frame
  EXPECT_EQ(game_.GetFocusGizmo(), ButtonOn("EXIT"));
  DriverFrame n;
  // Key 49 declines: the main menu opens and the status stays at 5. Key 21 in the second round
  // confirms, and the status becomes -1.
  n.keys = {49};
  driver_->Step(n);
  EXPECT_EQ(Current(), "MAIN MENU");
  EXPECT_EQ(gFrontEndStatus, 5);

  ASSERT_EQ(game_.GotoPage("EXIT", 0), 1);
  Frames(1);
  DriverFrame y;
  y.keys = {21};
  driver_->Step(y);
  EXPECT_EQ(gFrontEndStatus, -1);
  EXPECT_FALSE(gNetComm.Impl().relaunchRequest);

  gFrontEndStatus = 5;
  // With quick exit on, the first frame of the page leaves the program without waiting for a key.
  gPlayerFile.quickEntryAndExit.value = 1;
  gNetComm.SetRelaunchDedicated(true);
  ASSERT_EQ(game_.GotoPage("EXIT", 0), 1);
  Frames(1);
  EXPECT_EQ(gFrontEndStatus, -1);
  EXPECT_FALSE(gNetComm.Impl().relaunchRequest);
}

}  // namespace
