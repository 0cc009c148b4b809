// The garage's setup files on screen, driven through the front-end driver over a
// temporary profile whose Settings folder holds "Oval" and "Road": the folder and
// file lists, drags onto folders and buttons, the buttons, and crafted file names
// that must not lead outside the setup folders.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "common/ascii.h"
#include "frontend/screens/app_button.h"
#include "frontend/screens/front_end_texts.h"
#include "frontend/screens/garage_file_lists.h"
#include "net/NetComm.h"
#include "net/net_comm_impl.h"
#include "platform/sys.h"
#include "race/dynman.h"
#include "race/garage.h"
#include "race/vehicle_setup.h"
#include "shell/plrfile.h"
#include "shell/vehicle_list.h"
#include "tests/frontend/osc_fixture.h"
#include "tests/support/bitmap_font.h"
#include "tests/support/front_end_driver.h"
#include "tests/support/test_support.h"

namespace {

using swtest::DriverFrame;

// The buttons in the screen file's order, one every 30 from y 100.
const char* const kButtons[] = {"LOADSETUP",         "LOADSETUPCONFIRM", "SAVESETUP",   "SAVESETUPCONFIRMATION",
                                "TODELETESETUP",     "DELETESETUP",      "SETSETUPASDEFAULT", "LOADDEFAULT",
                                "NAVIGATETOMONITOR", "NAVIGATETOSAVEGARAGESETUP", "TELEMETRYTOGGLE", "ENTER"};
// List geometry that has to agree with the loaded screen file. Clicks aim at the middle of a row:
// folder row 2 is y 100 + 32 + 8 = 140, file row 1 is 250 + 16 + 8 = 274.
constexpr int32_t kFolderTop = 100, kFileTop = 250, kRow = 16;
// Disk form, relative to the temporary profile and ending in a slash so a name can be appended.
// The strings held by the game name the same folder with backslashes.
constexpr const char* kSettings = "Save/Joe/Settings/";

// Fixture for the garage page. The helpers address list rows by index, so adding or removing a
// folder or file shifts what a row number means in a test.
class GarageScreen : public OscTest {
 protected:
  // The order matters: profile paths, pictures and setup files have to exist before the screen is
  // loaded and the browser opens its root. A fatal failure here skips the test body, but TearDown
  // still runs.
  void SetUp() override {
    OscTest::SetUp();
    gNetComm.Impl().dedicatedFlag = false;
    StartTrace();
    gConfig.SetSaveDir("Save\\");
    // The settings root follows from this path: the folder of the .PLR file plus "Settings", here
    // the same place as kSettings.
    CopyBounded(gPlayerFile.path, "Save\\Joe\\Joe.PLR", sizeof gPlayerFile.path - 1);
    gPlayerFile.settingsType.value = PlayerFile::kPractice;
    Write("font1.bmp", swtest::BitmapFontBmp(swtest::FixedPitchFont(16)));
    // Four 12 by 8 pictures whose green value steps 100, 140, 180, 220, so no two are alike. A
    // nonzero exit of the script stops the set-up.
    ASSERT_EQ(Python("from PIL import Image\n"
                     "for i, name in enumerate(['G_Folder0000', 'G_Folder0100', 'G_File0000', 'G_File0100']):\n"
                     "    Image.new('RGB', (12, 8), (200, 100 + 40 * i, 50)).save(name + '.bmp')\n"),
              0);
    // Each file has its own text, so a copy can be traced to its source. None of these is a real
    // setup; tests that load values overwrite "fast" with a [GENERAL] section first.
    SetupFile("Oval/short.svm", "oval short");
    SetupFile("Oval/long.svm", "oval long");
    SetupFile("Road/fast.svm", "road fast");
    SetupFile("Road/wet.svm", "road wet");
    std::string screen;
    ASSERT_TRUE(swtest::ReadFile(std::string(SW_SOURCE_DIR) + "/tests/frontend/data/garage_files.osc", screen));
    ASSERT_EQ(Load(screen), 0) << ErrorFile();
    gGameOptionsApp = &game_;
    driver_ = std::make_unique<swtest::FrontEndDriver>(game_);
    gSetupBrowser.OpenSettingsRoot();
  }
  void TearDown() override {
    // The spawn hook is global to the process, so it is taken out here; otherwise the one set by a
    // test would stay active in the tests after it.
    plat::SetSpawnForTest(nullptr);
    driver_.reset();
    gGameOptionsApp = nullptr;
    OscTest::TearDown();
  }
  void SetupFile(const std::string& rel, const std::string& bytes) { Write(kSettings + rel, bytes); }
  // An unreadable or missing file gives "(none)", which keeps it apart from an empty file, whose
  // text is "".
  std::string Bytes(const std::string& rel) {
    std::string text;
    return swtest::ReadFile(Path(rel), text) ? text : "(none)";
  }
  // Tests that the file can be read, not just that a directory entry is there.
  bool Exists(const std::string& rel) {
    std::string text;
    return swtest::ReadFile(Path(rel), text);
  }
  // The garage page entered with the browser where it is, one frame run.
  void Enter() {
    // A failed ASSERT in a helper like this returns from the helper only; the calling test carries
    // on with the page it had.
    ASSERT_EQ(game_.GotoPage("GARAGE", 0), 1);
    Frames(1);
  }
  void Frames(int32_t n) {
    DriverFrame f;
    f.frames = n;
    driver_->Step(f);
  }
  // The left value is 1 to press, 0 to let go and -1 to leave the button as it was, so a hold is a
  // press followed by steps with -1.
  static DriverFrame At(int32_t x, int32_t y, int8_t left = -1, int32_t frames = 1) {
    DriverFrame f;
    f.x = x, f.y = y, f.left = left, f.frames = frames;
    return f;
  }
  // The pointer gets a step over the target before the press, then presses and releases at the
  // same point.
  void Click(int32_t x, int32_t y) { driver_->Run({At(x, y), At(x, y, 1), At(x, y, 0)}); }
  void ClickFolder(int32_t row) { Click(200, kFolderTop + row * kRow + kRow / 2); }
  void ClickFile(int32_t row) { Click(200, kFileTop + row * kRow + kRow / 2); }
  // Gives the y used to hit a button, 10 below its top: index 0 is 110, index 11 ("ENTER") is 440.
  // An unknown name fails the test and yields 0, which lies above the first button.
  static int32_t ButtonY(const char* name) {
    for (int32_t i = 0; i < static_cast<int32_t>(std::size(kButtons)); ++i)
      if (std::string(kButtons[i]) == name) return 110 + 30 * i;
    ADD_FAILURE() << name;
    return 0;
  }
  void ClickButton(const char* name) { Click(600, ButtonY(name)); }
  // A file row pressed left of the scroll column, held, carried to (x, y) and let go.
  void Drag(int32_t file_row, int32_t x, int32_t y, int32_t press_x = 200) {
    const int32_t fy = kFileTop + file_row * kRow + kRow / 2;
    // The three held frames before the move are what turns the press into a drag; the two frames
    // at the target come before the release there. For file row 0 to folder row 1 the path is
    // (200, 258) to (200, 124).
    driver_->Run({At(press_x, fy), At(press_x, fy, 1), At(press_x, fy, -1, 3), At(x, y, -1, 2), At(x, y, 0)});
  }
  void DragToFolder(int32_t file_row, int32_t folder_row) {
    Drag(file_row, 200, kFolderTop + folder_row * kRow + kRow / 2);
  }
  void DragToButton(int32_t file_row, const char* button) { Drag(file_row, 600, ButtonY(button)); }
  std::string Current() const {
    const char* n = game_.GetCurrentPageName();
    return n ? n : "(none)";
  }
  // A null list gives no rows, so a missing gizmo shows up as a failed comparison instead of a
  // crash.
  static std::vector<std::string> Rows(const GenericSelectBox* b) {
    std::vector<std::string> out;
    for (int32_t i = 0; b && i < b->RowCount(); ++i) out.push_back(b->GetRowText(i));
    return out;
  }
  // Null both when no gizmo has the name and when it is of another type.
  AppButton* Button(const char* name) { return dynamic_cast<AppButton*>(game_.FindGizmo(name)); }
  // The default entries' files, joined by '|'.
  static std::string Defaults() {
    std::string out;
    for (const auto& e : gAutoLoadList.Entries()) out += (out.empty() ? "" : "|") + std::string(e.file.CStr());
    return out;
  }
  // Into "Road" and its file row selected, on the garage page.
  void SelectRoadFile(int32_t row) {
    Enter();
    ClickFolder(2);
    ClickFile(row);
  }
  // In "Road", then on the page where the name is typed, the name given.
  void OnSavePage(const char* typed) {
    Enter();
    ClickFolder(2);
    ASSERT_EQ(game_.GotoPage("SAVE PAGE", 0), 1);
    SetFrontEndText(gFrontEndTexts.garageSaveFile, typed);
    Frames(1);
  }
  // The player's car (a small physics file) for loading setups.
  void PlayerCar() {
    gConfig.SetSeasonDir("Season\\");
    gConfig.SetVehiclesDir("Vehicles\\");
    Write("Season/Vehicles/P/p.veh", "HDVehicle=\"p.hdv\"\nClasses=\"STOCK\"\n");
    Write("Season/Vehicles/P/p.hdv",
          "[GENERAL]\nTireBrand=\"b\"\nWedgeRange=(0,1,10) WedgeSetting=2\nFuelRange=(0,1,50) FuelSetting=10\n");
    ASSERT_EQ(gVehicleList.Scan(), 1);
    gPlayerFile.vehicleFile.Set(gVehicleList.At(0)->file.CStr());
    gPlayerFile.noPlayer = 0;
    ASSERT_TRUE(gDynMan.HasPlayerVehicle());
  }

  // Static storage lets the spawn hook, a lambda without captures, reach the list. It outlives a
  // test, so a test that uses it clears it first.
  static std::vector<std::vector<std::string>>& Spawned() {
    static std::vector<std::vector<std::string>> calls;
    return calls;
  }

  std::unique_ptr<swtest::FrontEndDriver> driver_;
};

// ---- Folder list ----

TEST_F(GarageScreen, PageEntryShowsTheFoldersAndReturnsToTheRememberedOne) {
  // The folder is entered in the browser before the page is shown, so the selection at row 2 can
  // only come from the remembered folder.
  ASSERT_TRUE(gSetupBrowser.EnterFolder("Road"));
  Enter();
  GarageFolderList* folders = GarageFolders();
  ASSERT_NE(folders, nullptr);
  EXPECT_EQ(Rows(folders), (std::vector<std::string>{"[General]", "Oval", "Road"}));
  EXPECT_EQ(folders->GetSelectedIndex(), 2);
  EXPECT_STREQ(gSetupBrowser.GetRelativePath(), "Road\\");
  EXPECT_EQ(Rows(GarageFiles()), (std::vector<std::string>{"fast", "wet"}));

  // A remembered folder that is gone: nothing selected, the browser at the root.
  ASSERT_TRUE(gSetupBrowser.EnterFolder("Oval"));
  // Removed on disk without telling the browser, which still points at "Oval" until the page is
  // entered again.
  ASSERT_EQ(swtest::RunCommand("rm -rf '" + Path(std::string(kSettings) + "Oval") + "'"), 0);
  Enter();
  EXPECT_EQ(Rows(folders), (std::vector<std::string>{"[General]", "Road"}));
  EXPECT_EQ(folders->GetSelectedIndex(), -1);
  EXPECT_TRUE(gSetupBrowser.IsAtRoot());
}

TEST_F(GarageScreen, AClickOnAFolderEntersItAndTheFileListFollowsInTheSameFrame) {
  SetupFile("root.svm", "root");
  Enter();
  // Row 0, "[General]", stands for the settings root itself: its relative path is empty and it
  // lists only files lying directly there. Rows are visited out of order and "Oval" twice, so
  // going back to the root and into a folder again is covered too.
  const struct {
    int32_t row;
    const char* relative;
    std::vector<std::string> files;
  } kRows[] = {
      {1, "Oval\\", {"long", "short"}},
      {2, "Road\\", {"fast", "wet"}},
      {0, "", {"root"}},
      {1, "Oval\\", {"long", "short"}},
  };
  for (const auto& r : kRows) {
    SCOPED_TRACE(r.row);
    const int32_t y = kFolderTop + r.row * kRow + kRow / 2;
    // Leaving the release out shows that the press alone changes folder and files. The release
    // follows after the checks, so the next round starts with the button up.
    driver_->Run({At(200, y), At(200, y, 1)});  // the press frame only
    EXPECT_STREQ(gSetupBrowser.GetRelativePath(), r.relative);
    EXPECT_EQ(Rows(GarageFiles()), r.files);
    driver_->Run({At(200, y, 0)});
  }
}

// ---- File list ----

TEST_F(GarageScreen, PageLeaveNamesTheSaveFile) {
  // File row 1 of "Road" is "wet"; leaving the page with it selected copies its text into the save
  // name.
  SelectRoadFile(1);
  ASSERT_EQ(game_.GotoPage("DONE", 0), 1);
  EXPECT_STREQ(gFrontEndTexts.garageSaveFile, "wet");

  // Without a selected row: the current setup's name, folder and extension gone, cut to 24.
  gAutoLoadList.ResetForTest();
  SetupFile("Road/a_name_of_thirty_characters.svm", "[GENERAL]\nWedgeSetting=3\n");
  PlayerCar();
  // A loaded setup becomes the current one, and its path is the source of the name when no row is
  // selected.
  ASSERT_EQ(gAutoLoadList.LoadSetupFile("Save\\Joe\\Settings\\Road\\a_name_of_thirty_characters.svm", true), 0);
  Enter();
  ASSERT_EQ(game_.GotoPage("DONE", 0), 1);
  // Without folder and extension the name has 27 characters; the cut to 24 drops the final "ers".
  EXPECT_STREQ(gFrontEndTexts.garageSaveFile, "a_name_of_thirty_charact");
}

TEST_F(GarageScreen, AHoldLeftOfTheScrollColumnStartsADragOfTheSelectedRow) {
  SelectRoadFile(0);
  const int32_t y = kFileTop + kRow / 2;
  // In the scroll column: no drag.
  driver_->Run({At(340, y), At(340, y, 1), At(340, y, -1, 3)});
  // The press at x 340 lands on the same row height as the one at 200, so the column alone decides
  // that no drag starts.
  EXPECT_STREQ(game_.DragName(), "");
  driver_->Run({At(340, y, 0)});
  driver_->Run({At(200, y), At(200, y, 1), At(200, y, -1, 3)});
  EXPECT_STREQ(game_.DragName(), kGarageFileDrag);
  ASSERT_NE(game_.DragPayload(), nullptr);
  // The payload is the row's text, without folder or extension; the drop target has to find the
  // file from it.
  EXPECT_STREQ(static_cast<const char*>(game_.DragPayload()), "fast");
  driver_->Run({At(200, y, 0)});
  EXPECT_STREQ(game_.DragName(), "");
}

// ---- Drops ----

TEST_F(GarageScreen, DroppingOnAFolderCopiesTheFileThere) {
  // From "Road", the drop goes to a sibling folder, to the folder the file is already in, and to
  // the root. The source is read back each time, which shows a copy and not a move.
  const struct {
    int32_t folder;
    const char* copy;  // where the copy lands, or null
  } kRows[] = {
      {1, "Oval/fast.svm"},
      {2, nullptr},  // its own folder
      {0, "fast.svm"},
  };
  for (const auto& r : kRows) {
    SCOPED_TRACE(r.folder);
    SelectRoadFile(0);
    DragToFolder(0, r.folder);
    EXPECT_EQ(Bytes(std::string(kSettings) + "Road/fast.svm"), "road fast");
    if (r.copy) {
      EXPECT_EQ(Bytes(std::string(kSettings) + r.copy), "road fast");
    }
  }
  // A drop on the file's own folder makes no numbered duplicate either.
  EXPECT_FALSE(Exists(std::string(kSettings) + "Road/fast (2).svm"));
}

TEST_F(GarageScreen, ACopyThatFailsKeepsTheOldTarget) {
  // A source that cannot be read: a link to nothing.
  ASSERT_EQ(swtest::RunCommand("ln -s nowhere '" + Path(std::string(kSettings) + "Road/broken.svm") + "'"), 0);
  SetupFile("Oval/broken.svm", "the old one");
  SelectRoadFile(0);
  ASSERT_EQ(Rows(GarageFiles()), (std::vector<std::string>{"broken", "fast", "wet"}));
  DragToFolder(0, 1);
  // The old bytes survive, so the target must not be emptied or replaced before the source has
  // been read.
  EXPECT_EQ(Bytes(std::string(kSettings) + "Oval/broken.svm"), "the old one");
  EXPECT_NE(TraceText().find("could not be copied"), std::string::npos);
}

TEST_F(GarageScreen, DroppingOnTheButtonsLoadsDeletesAndMakesDefault) {
  PlayerCar();
  SetupFile("Road/fast.svm", "[GENERAL]\nWedgeSetting=7\n");
  const std::string fast = "Save\\Joe\\Settings\\Road\\fast.svm";

  SelectRoadFile(0);
  DragToButton(0, "SETSETUPASDEFAULT");
  EXPECT_EQ(Defaults(), fast);

  // Set to a value other than the file's 7, so that a 7 afterwards can only come from loading.
  gVehicleSetup.general[3].index = 1;
  SelectRoadFile(0);
  DragToButton(0, "LOADSETUP");
  EXPECT_EQ(gVehicleSetup.general[3].index, 7);
  EXPECT_STREQ(gAutoLoadList.CurrentSetupFile(), fast.c_str());

  // The page is entered and the row picked afresh before each drop, so no step depends on where
  // the last drop left the page or the selection.
  SelectRoadFile(0);
  DragToButton(0, "TODELETESETUP");
  EXPECT_FALSE(Exists(std::string(kSettings) + "Road/fast.svm"));
  // Deleting the file also takes out the default entry made at the start of the test; an entry
  // left behind would name a file that is gone.
  EXPECT_EQ(Defaults(), "");
  Frames(1);
  EXPECT_EQ(Rows(GarageFiles()), (std::vector<std::string>{"wet"}));
}

// ---- Buttons ----

TEST_F(GarageScreen, ButtonsWithoutASelectedFileAreDisabled) {
  Enter();
  // Entering a folder lists its files without selecting one, which is the state these five buttons
  // are disabled in.
  ClickFolder(2);
  for (const char* name : {"LOADSETUP", "LOADSETUPCONFIRM", "TODELETESETUP", "DELETESETUP", "SETSETUPASDEFAULT"}) {
    ASSERT_NE(Button(name), nullptr) << name;
    EXPECT_EQ(Button(name)->IsDisabled(), 1) << name;
  }
  ClickFile(0);
  for (const char* name : {"LOADSETUP", "LOADSETUPCONFIRM", "TODELETESETUP", "DELETESETUP", "SETSETUPASDEFAULT"})
    EXPECT_EQ(Button(name)->IsDisabled(), 0) << name;
  // Hidden unless shown explicitly, which is why the test of all the buttons calls Show before
  // clicking it.
  EXPECT_EQ(Button("TELEMETRYTOGGLE")->visible, 0);
  OnSavePage("");
  EXPECT_EQ(Button("SAVESETUP")->IsDisabled(), 1);
  OnSavePage("x");
  EXPECT_EQ(Button("SAVESETUP")->IsDisabled(), 0);
}

TEST_F(GarageScreen, TheButtons) {
  PlayerCar();
  SetupFile("Road/fast.svm", "[GENERAL]\nWedgeSetting=7\n");
  Spawned().clear();
  plat::SetSpawnForTest([](const std::vector<std::string>& argv, const std::vector<std::pair<std::string, std::string>>&) {
    Spawned().push_back(argv);
    return 1234;
  });
  std::vector<std::vector<std::string>>& spawned = Spawned();
  gPlayerFile.telemetryExe.Set("viewer");
  gPlayerFile.telemetryFile.Set("lap.spt");
  // One click per row, each starting from a wedge of 1. The last column tells what was loaded: 2
  // is the car's default, 7 the file "fast", 1 nothing. With unsaved changes LOADSETUPCONFIRM goes
  // to the warning page and leaves 1; without them it loads 7.
  const struct {
    const char* name;
    int32_t fileRow;      // selected in "Road" first, or -1 for none
    const char* typed;    // the save-file name, or null
    bool changed;         // unsaved changes in the garage setup
    const char* page;     // after the click
    const char* newFile;  // under Road, then its start, or null
    int32_t wedge;        // the garage setup's wedge afterwards
  } kRows[] = {
      {"LOADDEFAULT", -1, nullptr, false, "DONE", nullptr, 2},
      {"LOADSETUP", 0, nullptr, false, "DONE", nullptr, 7},
      {"LOADSETUPCONFIRM", 0, nullptr, true, "GARAGE_CONFIRM_LOSS CHANGES", nullptr, 1},
      {"LOADSETUPCONFIRM", 0, nullptr, false, "DONE", nullptr, 7},
      {"SAVESETUP", -1, "mine", false, "2003_SLPLYR_CAR_MANAGER", "mine.svm", 1},
      {"SAVESETUP", -1, "a.b/c\\d", false, "2003_SLPLYR_CAR_MANAGER", "a_b_c_d.svm", 1},
      {"SAVESETUPCONFIRMATION", -1, "conf", false, "2003_SLPLYR_CAR_MANAGER", "conf.svm", 1},
      {"SAVESETUPCONFIRMATION", -1, "", false, "SAVE PAGE", nullptr, 1},
      {"NAVIGATETOMONITOR", -1, nullptr, false, "MONITORPAGE", nullptr, 1},
      {"TELEMETRYTOGGLE", -1, nullptr, false, "DONE", nullptr, 1},
      {"ENTER", -1, nullptr, false, "DONE", nullptr, 1},
  };
  for (const auto& r : kRows) {
    SCOPED_TRACE(std::string(r.name) + " " + (r.typed ? r.typed : ""));
    // Clears what earlier rows saved (a_b_c_d, conf, mine). This keeps "fast" at file row 0 and
    // lets a save go straight through instead of meeting an existing file.
    ASSERT_EQ(swtest::RunCommand("rm -f '" + Path(std::string(kSettings) + "Road") + "'/[acm]*.svm"), 0);
    gAutoLoadList.LoadSetupFile("Save\\Joe\\Settings\\Road\\wet.svm", false);  // the car's defaults
    // Wedge and changed flag are set after the load, so the load cannot overwrite the starting
    // state of the round.
    gVehicleSetup.general[3].index = 1;
    gVehicleSetup.changed = r.changed ? 1 : 0;
    if (r.typed) {
      OnSavePage(r.typed);
    } else {
      Enter();
      ClickFolder(2);
    }
    if (r.fileRow >= 0) ClickFile(r.fileRow);
    if (std::string(r.name) == "TELEMETRYTOGGLE") Button(r.name)->Show(true, true);
    spawned.clear();
    ClickButton(r.name);
    EXPECT_EQ(Current(), r.page);
    EXPECT_EQ(gVehicleSetup.general[3].index, r.wedge);
    if (r.newFile) {
      const std::string rel = std::string(kSettings) + "Road/" + r.newFile;
      // Finding the text at position 0 means the file starts with it. The name typed as "a.b/c\d"
      // lands in a_b_c_d.svm, so dots and both separators become underscores.
      EXPECT_EQ(Bytes(rel).rfind("[GENERAL]\n", 0), 0u) << rel;
      // A save also makes the new file the default entry, replacing the one of the round before.
      EXPECT_EQ(Defaults(), "Save\\Joe\\Settings\\Road\\" + std::string(r.newFile));
    }
    if (std::string(r.name) == "TELEMETRYTOGGLE") {
      ASSERT_EQ(spawned.size(), 1u);
      // The command line has two parts, the program first and one argument after it.
      ASSERT_EQ(spawned[0].size(), 2u);
      EXPECT_NE(spawned[0][0].find("viewer"), std::string::npos);
      spawned.clear();
    }
  }
  EXPECT_EQ(spawned.size(), 0u);
}

TEST_F(GarageScreen, SavingOverAFileInAnyCaseAsksFirst) {
  PlayerCar();
  SetupFile("Road/fast.svm", "road fast");
  // Read-only, so the confirmed write further down has to replace a file it could not simply open
  // for writing by its mode.
  ASSERT_EQ(swtest::RunCommand("chmod 444 '" + Path(std::string(kSettings) + "Road/fast.svm") + "'"), 0);
  // "FAST" has to be recognised as the existing "fast.svm" even where the file system tells the
  // two apart.
  for (const char* typed : {"fast", "FAST"}) {
    SCOPED_TRACE(typed);
    OnSavePage(typed);
    ClickButton("SAVESETUP");
    EXPECT_EQ(Current(), "GARAGE_SAVE_FILE_OVERWRITE_CONFIRMATION");
    EXPECT_EQ(Bytes(std::string(kSettings) + "Road/fast.svm"), "road fast");
  }
  // The confirmation's write replaces the one file, whatever case was typed.
  ASSERT_EQ(game_.GotoPage("SAVE PAGE", 0), 1);
  ClickButton("SAVESETUPCONFIRMATION");
  EXPECT_EQ(Current(), "2003_SLPLYR_CAR_MANAGER");
  EXPECT_EQ(Bytes(std::string(kSettings) + "Road/fast.svm").rfind("[GENERAL]\n", 0), 0u);
  std::string listing;
  ASSERT_EQ(swtest::RunCommand("ls '" + Path(std::string(kSettings) + "Road") + "'", &listing), 0);
  // Exactly two files: the write went into "fast.svm" and left no "FAST.svm" beside it.
  EXPECT_EQ(listing, "fast.svm\nwet.svm\n");
}

TEST_F(GarageScreen, DeletingAFileAndADeleteThatFails) {
  SetupFile("Road/fast.svm", "road fast");
  // A read-only file is still deleted by the button.
  ASSERT_EQ(swtest::RunCommand("chmod 444 '" + Path(std::string(kSettings) + "Road/fast.svm") + "'"), 0);
  // Gives the file a default entry, so the delete has one to remove along with it.
  gAutoLoadList.SetEntryForSession("Save\\Joe\\Settings\\Road\\fast.svm", nullptr);
  SelectRoadFile(0);
  ClickButton("DELETESETUP");
  EXPECT_EQ(Current(), "DONE");
  EXPECT_FALSE(Exists(std::string(kSettings) + "Road/fast.svm"));
  EXPECT_EQ(Defaults(), "");
  Enter();
  EXPECT_EQ(Rows(GarageFiles()), (std::vector<std::string>{"wet"}));

  // The file goes away behind the list's back: the delete fails and changes nothing.
  gAutoLoadList.SetEntryForSession("Save\\Joe\\Settings\\Road\\wet.svm", nullptr);
  SelectRoadFile(0);
  // Moved out of the settings folder while its row stays selected, which leaves the list naming a
  // file that is no longer there.
  ASSERT_EQ(swtest::RunCommand("mv '" + Path(std::string(kSettings) + "Road/wet.svm") + "' '" + Path("aside.svm") + "'"),
            0);
  ClickButton("DELETESETUP");
  // A failed delete stays on the page and keeps both the default entry and the row; a successful
  // one goes on to "DONE" and drops the entry.
  EXPECT_EQ(Current(), "GARAGE");
  EXPECT_EQ(Defaults(), "Save\\Joe\\Settings\\Road\\wet.svm");
  EXPECT_EQ(Rows(GarageFiles()), (std::vector<std::string>{"wet"}));
}

TEST_F(GarageScreen, AReleaseOffTheSaveNameButtonFillsTheName) {
  // The name to fill in comes from the player slot's setup path. In it "+~20" is an escaped space,
  // so "Quick+~20Lap.svm" reads "Quick Lap" once folder and extension are gone.
  gDynMan.playerSlot = &gDynMan.slots[0];
  CopyBounded(gDynMan.slots[0].setupPath, "Save\\Joe\\Settings\\Road\\Quick+~20Lap.svm",
              sizeof gDynMan.slots[0].setupPath - 1);
  SetFrontEndText(gFrontEndTexts.garageSaveFile, "");
  Enter();
  const int32_t y = ButtonY("NAVIGATETOSAVEGARAGESETUP");
  // A click runs the actions only.
  ClickButton("NAVIGATETOSAVEGARAGESETUP");
  EXPECT_EQ(Current(), "DONE");
  EXPECT_STREQ(gFrontEndTexts.garageSaveFile, "");
  // Pressed, then let go off the button.
  Enter();
  // Pressed at x 600, moved to 450 with the button held and released there. No page change
  // follows, but the name is filled in, the reverse of what the click did.
  driver_->Run({At(600, y), At(600, y, 1), At(450, y, -1), At(450, y, 0)});
  EXPECT_EQ(Current(), "GARAGE");
  EXPECT_STREQ(gFrontEndTexts.garageSaveFile, "Quick Lap");
}

// ---- Names that would lead elsewhere ----

TEST_F(GarageScreen, ListedNamesAreActedOnAsFoundAndNeverLeaveTheFolder) {
  // Seen from "Road", "..\..\victim" leads to this very file, so any path built from the row's
  // text would hit it.
  Write("Save/Joe/victim.svm", "victim");
  // On disk this is one ordinary file name; "+~5C" unescapes to a backslash, so only the listed
  // text looks like a path.
  SetupFile("Road/..+~5C..+~5Cvictim.svm", "crafted");
  SetupFile("Road/fast.base.svm", "dotted");
  SetupFile("Road/fast_base.svm", "underscored");
  SetupFile("Oval/fast.base.svm", "oval dotted");
  SelectRoadFile(0);
  // The order fits sorting by whole file name: "fast.base.svm" comes before "fast.svm" because 'b'
  // is before 's', and "fast_base.svm" after both because '.' is before '_'.
  ASSERT_EQ(Rows(GarageFiles()), (std::vector<std::string>{"..\\..\\victim", "fast.base", "fast", "fast_base", "wet"}));

  // The crafted row: no delete, copy or default reaches a path from its text.
  ClickButton("DELETESETUP");
  EXPECT_EQ(Bytes("Save/Joe/victim.svm"), "victim");
  EXPECT_EQ(Current(), "GARAGE");
  SelectRoadFile(0);
  // Folder row 0 is the root, so a copy made under the raw file name would appear there; that is
  // checked below.
  DragToFolder(0, 0);
  SelectRoadFile(0);
  DragToButton(0, "TODELETESETUP");
  SelectRoadFile(0);
  ClickButton("SETSETUPASDEFAULT");
  EXPECT_EQ(Bytes("Save/Joe/victim.svm"), "victim");
  EXPECT_EQ(Bytes(std::string(kSettings) + "Road/..+~5C..+~5Cvictim.svm"), "crafted");
  EXPECT_FALSE(Exists(std::string(kSettings) + "..+~5C..+~5Cvictim.svm"));
  EXPECT_EQ(Defaults(), "");
  EXPECT_NE(TraceText().find("Setup file \"..\\..\\victim\" is not one file name"), std::string::npos);

  // "fast.base" is its own file, never "fast_base.svm".
  SelectRoadFile(1);
  // "Oval" already has a "fast.base.svm" with other text, so reading "dotted" there shows that the
  // right source replaced it.
  DragToFolder(1, 1);
  EXPECT_EQ(Bytes(std::string(kSettings) + "Oval/fast.base.svm"), "dotted");
  SelectRoadFile(1);
  ClickButton("DELETESETUP");
  EXPECT_FALSE(Exists(std::string(kSettings) + "Road/fast.base.svm"));
  // Had the dot been turned into an underscore, as it is for typed names, the delete would have
  // removed this file instead.
  EXPECT_EQ(Bytes(std::string(kSettings) + "Road/fast_base.svm"), "underscored");
}

TEST_F(GarageScreen, AFolderOrFileNameWithASeparatorIsRefused) {
  // A folder whose name unescapes to "..\..", and a file with a literal backslash.
  Write("Save/Joe/Settings/..+~5C../x.svm", "in the crafted folder");
  // The file system here takes a backslash as an ordinary character, so this is one file called
  // "c\d" and not a file in a folder "c".
  SetupFile("Road/c\\d.svm", "a backslash in the name");
  Enter();
  ASSERT_EQ(Rows(GarageFolders()), (std::vector<std::string>{"[General]", "..\\..", "Oval", "Road"}));
  // The crafted folder sorts to row 1 and pushes "Oval" to 2 and "Road" to 3. Clicking it is
  // refused and the browser stays at the root.
  ClickFolder(1);
  EXPECT_TRUE(gSetupBrowser.IsAtRoot());
  ClickFolder(3);
  ClickFile(0);
  ASSERT_EQ(GarageFiles()->GetSelectedText(), std::string("c\\d"));
  DragToFolder(0, 2);
  EXPECT_FALSE(Exists(std::string(kSettings) + "Oval/c\\d.svm"));
  // Both outcomes of a copy are ruled out: a name with the literal backslash and a path with it
  // turned into a slash.
  EXPECT_FALSE(Exists(std::string(kSettings) + "Oval/c/d.svm"));
  // A file dropped on the crafted folder: nothing two folders up.
  ClickFolder(3);
  ClickFile(1);
  DragToFolder(1, 1);
  // Two folders up from "Settings" is "Save", where the drop would land if the folder's text were
  // followed.
  EXPECT_FALSE(Exists("Save/fast.svm"));
  EXPECT_FALSE(Exists(std::string(kSettings) + "..+~5C../fast.svm"));
  EXPECT_NE(TraceText().find("Setup folder \"..\\..\" is not one file name"), std::string::npos);
}

TEST_F(GarageScreen, APathThatWouldNotFitIsRefusedNotCut) {
  PlayerCar();
  // Long enough to overflow only once the file name is added: "Save\" is 5, the folder 220,
  // "\Settings\Road\" 15, the typed name 24 and ".svm" 4, together 268 characters against a limit
  // of 256 bytes.
  const std::string folder(220, 'p');
  ASSERT_EQ(swtest::RunCommand("mkdir -p '" + Path("Save/" + folder + "/Settings/Road") + "'"), 0);
  CopyBounded(gPlayerFile.path, ("Save\\" + folder + "\\J.PLR").c_str(),
              sizeof gPlayerFile.path - 1);
  // The root was opened in SetUp for the old player path, so it has to be opened again after the
  // path changes.
  gSetupBrowser.OpenSettingsRoot();
  ASSERT_TRUE(gSetupBrowser.EnterFolder("Road"));
  ASSERT_EQ(game_.GotoPage("SAVE PAGE", 0), 1);
  SetFrontEndText(gFrontEndTexts.garageSaveFile, "a_long_setup_name_here_x");
  ClickButton("SAVESETUP");
  EXPECT_EQ(Current(), "SAVE PAGE");
  std::string listing;
  ASSERT_EQ(swtest::RunCommand("find '" + Path("Save/" + folder) + "' -type f", &listing), 0);
  // No file at all under the profile folder, so nothing was written under a shortened name either.
  EXPECT_EQ(listing, "");
  EXPECT_NE(TraceText().find("does not fit in 256 bytes"), std::string::npos);
}

}  // namespace
