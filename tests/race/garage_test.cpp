/*
 * Checks how a car gets its setup file, from the folder a track's setups live in to the values the
 * garage ends up with. Rules read from the profile's .gal file tie a track, a class and a session
 * kind to a setup; the matching one is copied to a temporary garage file, which is then loaded
 * into gVehicleSetup within the ranges of the player's car. Computer and remote cars are only
 * given a path. The state is global, so order matters: vehicles are scanned before a rule or slot
 * refers to them, and the active list is built before setups are applied.
 */
#include "race/garage.h"

#include <gtest/gtest.h>

#include <string>

#include "common/key_tree.h"
#include "race/dynman.h"
#include "race/vehicle_setup.h"
#include "shell/game.h"
#include "shell/plrfile.h"
#include "shell/vehicle_list.h"
#include "tests/vehicle/vehdata_fixture.h"

namespace {

using swtest::VehDataTest;

// The tests share a profile at Save\Joe\Joe.PLR. The game's paths use backslashes, while the files
// the tests write and read under the scratch folder use forward slashes. SetUp creates the
// profile's folder itself, since one test has the rules file saved there without writing anything
// to it first.
class GarageTest : public VehDataTest {
 protected:
  void SetUp() override {
    VehDataTest::SetUp();
    gConfig.SetSaveDir("Save\\");
    CopyBounded(gPlayerFile.path, "Save\\Joe\\Joe.PLR", sizeof gPlayerFile.path - 1);
    SeasonKey("Track Type", "Oval");
    ASSERT_EQ(swtest::RunCommand("mkdir -p '" + dir.Join("Save/Joe") + "'"), 0);
  }
  // Puts the first n slots under the given control mode and leaves the others reset. The active
  // list is rebuilt last, so that activeList and activeCount describe this field and not an
  // earlier one.
  void Field(int n, int mode) {
    gDynMan.ResetAllSlots();
    for (int i = 0; i < n; ++i) gDynMan.slots[i].dynamics.SetControlMode(mode, false);
    gDynMan.activeCount = gDynMan.BuildActiveList();
  }
  // The top node and the folder are reused if they exist, but the action is added on each call, so
  // a folder can hold several actions of the same name, such as the two Copy entries of My Oval.
  void Action(const char* folder, const char* action, const char* value) {
    KeyTreeNode* top = gGameDatabase.Find("Circuit_Settings_Folder_Create_Actions");
    if (!top) top = gGameDatabase.AddNode("Circuit_Settings_Folder_Create_Actions", "", nullptr, nullptr);
    KeyTreeNode* f = top->FindChild(folder);
    if (!f) f = gGameDatabase.AddNode(folder, "", nullptr, top);
    gGameDatabase.AddNode(action, value, nullptr, f);
  }
};

TEST_F(GarageTest, FolderNames) {
  const struct {
    const char* in;
    // A letter at the start or after a non-letter becomes upper case and the rest lower case. In
    // "a1b" the digit ends a word, which gives "A1B".
    const char* out;
  } kCaps[] = {{"my new track", "My New Track"}, {"x-ray", "X-Ray"}, {"OVAL", "Oval"}, {"a1b", "A1B"}, {"", ""}};
  for (const auto& c : kCaps) {
    char t[64];
    CopyBounded(t, c.in, sizeof t - 1);
    CapitalizeFolderName(t);
    EXPECT_STREQ(t, c.out) << c.in;
  }
  const struct {
    const char* value;
    // A value with a path separator, a drive colon or just two dots is dropped for "Oval", so the
    // folder name stays a single name below the settings root.
    const char* folder;
  } kFolders[] = {{"Short Oval", "Short Oval"}, {"..\\up", "Oval"}, {"a/b", "Oval"}, {"c:x", "Oval"}, {"..", "Oval"}};
  for (const auto& c : kFolders) {
    gGameDatabase.ResetForTest();
    SeasonKey("SettingsFolder", c.value);
    char out[64];
    GetTrackSettingsFolderName(nullptr, out, sizeof out);
    EXPECT_STREQ(out, c.folder) << c.value;
  }
  // These kinds are what a rule's Session line holds: type 4 looks for Session=5 and type 6 for
  // Session=7.
  EXPECT_EQ(SessionKindOf(4), 5);
  EXPECT_EQ(SessionKindOf(6), 7);
}

TEST_F(GarageTest, BrowserFoldersAndGoUp) {
  Write("Save/Joe/Settings/Oval/b.svm", "");
  Write("Save/Joe/Settings/Oval/a.svm", "");
  Write("Save/Joe/Settings/Oval/Sub/x.svm", "");
  gSetupBrowser.OpenSettingsRoot();
  EXPECT_STREQ(gSetupBrowser.GetRootPath(), "Save\\Joe\\Settings\\");
  ASSERT_TRUE(gSetupBrowser.EnterFolder("Oval"));
  EXPECT_EQ(gSetupBrowser.GetFileCount(), 2);
  // b.svm was written first, yet a.svm is listed first: the files come in name order.
  EXPECT_STREQ(gSetupBrowser.GetFile(0), "a.svm");
  EXPECT_STREQ(gSetupBrowser.GetSubFolder(0), "Sub");
  EXPECT_EQ(gSetupBrowser.GetFile(2), nullptr);
  const int32_t scans = gSetupBrowser.GetScanCount();
  // A refused name must leave the browser where it is, without a new scan; that is why Sub can
  // still be entered from Oval just below.
  EXPECT_FALSE(gSetupBrowser.EnterFolder("..\\..\\etc"));
  EXPECT_FALSE(gSetupBrowser.EnterFolder(".."));
  EXPECT_EQ(gSetupBrowser.GetScanCount(), scans);
  ASSERT_TRUE(gSetupBrowser.EnterFolder("Sub"));
  EXPECT_STREQ(gSetupBrowser.GetRelativePath(), "Oval\\Sub\\");
  EXPECT_STREQ(gSetupBrowser.GetFullPath(), "Save\\Joe\\Settings\\Oval\\Sub\\");
  gSetupBrowser.GoUp();
  EXPECT_STREQ(gSetupBrowser.GetRelativePath(), "Oval\\");
  gSetupBrowser.GoUp();
  EXPECT_TRUE(gSetupBrowser.IsAtRoot());
}

TEST_F(GarageTest, TrackFoldersGetTheirInitialFilesOnlyWhenNew) {
  gSceneList.AddSceneFile("Tracks\\Oval\\oval.scn");
  ASSERT_EQ(gSceneList.Count(), 1);
  CopyBounded(gSceneList.currentName, gSceneList.At(0)->name, sizeof gSceneList.currentName - 1);
  const std::string track = gSceneList.At(0)->name;
  // The key's "my oval" becomes the folder "My Oval", and the actions have to be filed under that
  // capitalised name to be found.
  SeasonKey("SettingsFolder", "my oval", track.c_str());
  Write("Save/Setups/base.svm", "base");
  Write("Save/Setups/fast.svm", "fast");
  Action("My Oval", "Copy", "Setups\\base.svm");
  Action("My Oval", "Default", "Setups\\fast.SVM");
  Action("My Oval", "Other", "Setups\\base.svm");
  Action("My Oval", "Copy", "..\\..\\outside.svm");
  gSetupBrowser.OpenTrackFolder();
  EXPECT_STREQ(gSetupBrowser.GetRelativePath(), "My Oval\\");
  std::string text;
  EXPECT_TRUE(swtest::ReadFile(dir.Join("Save/Joe/Settings/My Oval/base.svm"), text));
  EXPECT_EQ(text, "base");
  // Four actions yield one rule, and its track keeps the key's own spelling, not that of the
  // folder.
  ASSERT_EQ(gAutoLoadList.Entries().size(), 1u);
  EXPECT_STREQ(gAutoLoadList.Entries()[0].track.CStr(), "my oval");
  EXPECT_TRUE(Logged("File name ..\\..\\outside.svm leaves the data folder"));
  // Not new: nothing is copied again.
  swtest::RunCommand("rm -f '" + dir.Join("Save/Joe/Settings/My Oval") + "'/*.svm");
  // The setups have just been deleted but the folder is still there, and its existence alone makes
  // it old. Refresh is needed before counting, as the browser's list dates from the earlier scan.
  EXPECT_EQ(gSetupBrowser.CreateTrackFolders(), 0);
  gSetupBrowser.Refresh();
  EXPECT_EQ(gSetupBrowser.GetFileCount(), 0);
}

TEST_F(GarageTest, RulesChoiceAndFile) {
  // Two rules for one track and class: the session's kind decides.
  Write("Save/Joe/Joe.gal",
        "AutoLoadEntry\n{\n  Track=\"Oval\"\n  Classes=\"\"\n  Session=7\n  File=\"race.svm\"\n}\n\n"
        "AutoLoadEntry\n{\n  Track=\"oval\"\n  Session=5\n  File=\"qual.svm\"\n}\n\n"
        "AutoLoadEntry\n{\n  Track=\"Road\"\n}\n\n"
        "AutoLoadEntry\n{\n  Track=\"Last\"\n  File=\"last.svm\"\n}");
  gAutoLoadList.LoadAutoLoadEntries(gPlayerFile);
  // The third rule has neither Session nor File, and the fourth ends the text without a line
  // break; both must still be counted.
  ASSERT_EQ(gAutoLoadList.Entries().size(), 4u);
  EXPECT_STREQ(gAutoLoadList.Entries()[2].file.CStr(), "");  // kept without a File line
  EXPECT_STREQ(gAutoLoadList.Entries()[3].file.CStr(), "last.svm");  // no empty line at the end
  char name[64];
  const struct {
    int32_t type;
    const char* file;
  } kCases[] = {{4, "qual.svm"}, {6, "race.svm"}, {0, "race.svm"}, {3, "qual.svm"}};
  // The race rule stands first, so type 4 getting qual.svm shows that the kind outweighs the
  // order. The second rule's "oval" also matches the same track as "Oval", so case does not count.
  for (const auto& c : kCases) {
    gGame.sessionType = c.type;
    EXPECT_EQ(gAutoLoadList.GetSessionSetupName(name, sizeof name), 0);
    EXPECT_STREQ(name, c.file) << c.type;
  }
  // Saving as current replaces the first matching rule's file and keeps its kind.
  gGame.sessionType = 4;
  // Type 4 would pick the qual.svm rule when reading, but saving changes the race rule at index 0:
  // here the session kind is not compared. A null track stands for the current one.
  EXPECT_EQ(gAutoLoadList.SetEntryForSession("new.svm", nullptr), 0);
  EXPECT_STREQ(gAutoLoadList.Entries()[0].file.CStr(), "new.svm");
  EXPECT_EQ(gAutoLoadList.Entries()[0].session, 7);
  EXPECT_STREQ(gAutoLoadList.SessionRuleFile(), "new.svm");
  // The name matches in any case. SessionRuleFile is cleared with the rule it named, although the
  // qual.svm rule for this track remains.
  gAutoLoadList.RemoveEntry("NEW.SVM");
  EXPECT_EQ(gAutoLoadList.Entries().size(), 3u);
  EXPECT_STREQ(gAutoLoadList.SessionRuleFile(), "");
  CopyBounded(gSceneList.currentName, "None", 10);
  // With no track chosen the call returns 1 and empties the name, so the caller is not left with
  // the one from the loop above.
  EXPECT_EQ(gAutoLoadList.GetSessionSetupName(name, sizeof name), 1);
  EXPECT_STREQ(name, "");
}

TEST_F(GarageTest, RulesFileWrittenAsPrinted) {
  gGame.sessionType = 4;
  gAutoLoadList.SetEntryForSession("Save\\Joe\\Settings\\Oval\\fast.svm", "Oval");
  // A vehicle of the list gives its class to new rules.
  gGame.sessionType = 6;
  Write("Season/Vehicles/S/s.veh", "Classes=\"STOCK\"\n");
  gVehicleList.Scan();
  gPlayerFile.vehicleFile.Set(gVehicleList.At(0)->file.CStr());
  // A different track makes this a second rule; the first, made before any vehicle was listed, is
  // not replaced.
  gAutoLoadList.SetEntryForSession("Save\\Joe\\Settings\\Road\\r.svm", "Road");
  std::string got, want;
  ASSERT_TRUE(swtest::ReadFile(dir.Join("Save/Joe/Joe.gal"), got));
  ASSERT_TRUE(swtest::ReadFile(swtest::SourceDir() + "/tests/race/data/expected_rules.gal", want));
  EXPECT_EQ(got, want);
  // A gzip copy reads back alike.
  Gzip("Save/Joe/Joe.gal");
  // The compressed copy takes over the plain .gal name, so the loader can tell it is compressed
  // only from its content.
  ASSERT_EQ(swtest::RunCommand("mv '" + dir.Join("Save/Joe/Joe.gal.gz") + "' '" + dir.Join("Save/Joe/Joe.gal") + "'"), 0);
  gAutoLoadList.LoadAutoLoadEntries(gPlayerFile);
  ASSERT_EQ(gAutoLoadList.Entries().size(), 2u);
  EXPECT_STREQ(gAutoLoadList.Entries()[1].classes.CStr(), "STOCK");
  EXPECT_EQ(gAutoLoadList.Entries()[1].session, 7);

  // A rules path of 256 characters or more is refused.
  CopyBounded(gPlayerFile.path, (std::string(253, 'p') + ".PLR").c_str(), sizeof gPlayerFile.path - 1);
  // 253 letters and ".PLR" make 257 characters, and ".gal" is just as long. Saving only logs the
  // refusal, while loading also leaves the list empty, though it held two rules.
  gAutoLoadList.SaveAutoLoadEntries(gPlayerFile);
  EXPECT_TRUE(Logged("is too long"));
  gAutoLoadList.LoadAutoLoadEntries(gPlayerFile);
  EXPECT_EQ(gAutoLoadList.Entries().size(), 0u);
}

TEST_F(GarageTest, SetupFilesOfTheCars) {
  // The dedicated server has no local player's car.
  gPlayerFile.noPlayer = 1;
  EXPECT_EQ(gAutoLoadList.LoadSetupFile("x.svm", true), 1);

  Action("Oval", "AI", "Setups\\ai.svm");
  Write("Season/Vehicles/A/a.veh", "");
  Write("Season/Vehicles/A/ai.svm", "");
  Write("Season/Vehicles/B/Oval.race.svm", "");
  Write("Season/Vehicles/B/Oval.svm", "");
  // The folder part is 16 + 110 + 1 = 127 characters, so adding "Oval.race.svm" gives 140 and
  // "ai.svm" gives 133. Both files exist, and length is the only reason to pass them over.
  const std::string deep = "Season/Vehicles/" + std::string(110, 'd') + "/";
  Write(deep + "Oval.race.svm", "");
  Write(deep + "ai.svm", "");
  Field(4, 2);  // remote cars get their paths too
  const char* const veh[4] = {"Season\\Vehicles\\A\\a.veh", "Season\\Vehicles\\B\\b.veh", "Season\\Vehicles\\C\\c.veh",
                              nullptr};
  const std::string deep_veh = "Season\\Vehicles\\" + std::string(110, 'd') + "\\x.veh";
  for (int i = 0; i < 4; ++i)
    CopyBounded(gDynMan.activeList[i]->vehiclePath, veh[i] ? veh[i] : deep_veh.c_str(),
                sizeof gDynMan.activeList[i]->vehiclePath - 1);
  gGame.sessionType = 6;
  gPlayerFile.vehicleSpecificAiSetups.value = 1;
  // Car A has only ai.svm in its folder and takes it; B has both Oval files and takes the race
  // one; C has nothing and falls back to the AI action's file, whose path is set although this
  // test never writes that file.
  ChooseSessionSetupFiles();
  EXPECT_STREQ(gDynMan.activeList[0]->setupPath, "Season\\Vehicles\\A\\ai.svm");
  EXPECT_STREQ(gDynMan.activeList[1]->setupPath, "Season\\Vehicles\\B\\Oval.race.svm");
  EXPECT_STREQ(gDynMan.activeList[2]->setupPath, "Save\\Setups\\ai.svm");
  // Too long for the slot's path: skipped, the next candidate that fits is not there either.
  EXPECT_STREQ(gDynMan.activeList[3]->setupPath, "Save\\Setups\\ai.svm");
  EXPECT_TRUE(Logged("is longer than 127 characters; skipped"));
  gGame.sessionType = 4;
  ChooseSessionSetupFiles();
  // Outside the race the .race file is passed by for the plain track file in the same folder.
  EXPECT_STREQ(gDynMan.activeList[1]->setupPath, "Season\\Vehicles\\B\\Oval.svm");
  gPlayerFile.vehicleSpecificAiSetups.value = 0;
  ChooseSessionSetupFiles();
  // With the option off, even a car that has its own ai.svm gets the common one.
  EXPECT_STREQ(gDynMan.activeList[0]->setupPath, "Save\\Setups\\ai.svm");
}

}  // namespace

namespace {

// The local player's car (an offline run): its rule's setup is copied over the
// temporary garage file, which the slot then uses and the garage loads.
TEST_F(GarageTest, LocalPlayersCarTakesItsRulesSetup) {
  Write("Season/Vehicles/Tyres/b.tbc", "[COMPOUND]\nName=\"Dry\"\n\n[COMPOUND]\nName=\"Wet\"\n\n");
  gTireManager.LoadBrands();
  Write("Season/Vehicles/P/p.veh", "HDVehicle=\"p.hdv\"\nClasses=\"STOCK\"\n");
  Write("Season/Vehicles/P/p.hdv",
        "[GENERAL]\nTireBrand=\"b\"\nWedgeRange=(0,1,10) WedgeSetting=2\nFuelRange=(0,1,50) FuelSetting=10\n");
  ASSERT_EQ(gVehicleList.Scan(), 1);
  gPlayerFile.vehicleFile.Set(gVehicleList.At(0)->file.CStr());
  gPlayerFile.noPlayer = 0;
  ASSERT_TRUE(gDynMan.HasPlayerVehicle());
  Write("Save/Joe/Settings/Oval/mine.svm", "[GENERAL]\nWedgeSetting=7\nNotes=\"mine\"\n");
  // An older garage file with another wedge value, so the 7 found later can only come from the
  // rule's setup.
  Write("Save/Joe/tempGarage.svm", "[GENERAL]\nWedgeSetting=1\n");
  gGame.sessionType = 6;
  gAutoLoadList.SetEntryForSession("Save\\Joe\\Settings\\Oval\\mine.svm", nullptr);
  Field(1, 0);
  gSetupBrowser.OpenSettingsRoot();
  gAutoLoadList.ApplySetupsToSlots(99);
  EXPECT_STREQ(gDynMan.activeList[0]->setupPath, "Save\\Joe\\tempGarage.svm");
  std::string text;
  ASSERT_TRUE(swtest::ReadFile(dir.Join("Save/Joe/tempGarage.svm"), text));
  EXPECT_EQ(text, "[GENERAL]\nWedgeSetting=7\nNotes=\"mine\"\n");
  // The index comes from the setup file and the default from the car's own p.hdv, where
  // WedgeSetting is 2.
  EXPECT_EQ(gVehicleSetup.general[3].index, 7);
  EXPECT_EQ(gVehicleSetup.general[3].defaultIndex, 2);
  EXPECT_STREQ(gVehicleSetup.notes.CStr(), "mine");
  EXPECT_STREQ(gAutoLoadList.CurrentSetupFile(), "Save\\Joe\\Settings\\Oval\\mine.svm");
  char name[64];
  bool changed = true;
  gAutoLoadList.GetCurrentSetupName(name, sizeof name, &changed);
  // The shown name is the setup's path below the browser's root, without its extension; an
  // asterisk is added once a setting differs.
  EXPECT_STREQ(name, "Oval\\mine");
  EXPECT_FALSE(changed);
  gVehicleSetup.SetGeneralSetting(3, 4);
  gAutoLoadList.GetCurrentSetupName(name, sizeof name, &changed);
  EXPECT_STREQ(name, "Oval\\mine*");
  EXPECT_TRUE(changed);

  // Saving the garage setup keeps its changed flag; saving as current moves the rule.
  EXPECT_EQ(gAutoLoadList.SaveCurrentSetup(), 0);
  EXPECT_EQ(gVehicleSetup.changed, 1);
  ASSERT_TRUE(swtest::ReadFile(dir.Join("Save/Joe/tempGarage.svm"), text));
  EXPECT_NE(text.find("WedgeSetting=4\n"), std::string::npos);
  // With true as the second argument the save also points the rule at the new file. Loading it
  // back gives index 4, the value changed in the garage, not the 7 of mine.svm.
  EXPECT_EQ(gAutoLoadList.SaveSetupFile("Save\\Joe\\Settings\\Oval\\new.svm", true), 0);
  EXPECT_STREQ(gAutoLoadList.Entries()[0].file.CStr(), "Save\\Joe\\Settings\\Oval\\new.svm");
  EXPECT_EQ(gAutoLoadList.LoadSetupFile("Save\\Joe\\Settings\\Oval\\new.svm", true), 0);
  EXPECT_EQ(gVehicleSetup.general[3].index, 4);
  gVehicleSetup.ResetToDefaults();
  EXPECT_EQ(gVehicleSetup.general[3].index, 2);
  EXPECT_EQ(gVehicleSetup.changed, 1);

  // A rule whose file is gone: the rule is dropped and the garage file stays empty.
  gAutoLoadList.SetEntryForSession("Save\\Joe\\Settings\\Oval\\gone.svm", nullptr);
  // The garage file saved earlier must not survive, or the slot would go on with the previous
  // setup under a rule that names another.
  gAutoLoadList.ChooseSetupForSlot(gDynMan.activeList[0]->slotId);
  EXPECT_EQ(gAutoLoadList.Entries().size(), 0u);
  EXPECT_STREQ(gAutoLoadList.CurrentSetupFile(), "");
  EXPECT_FALSE(swtest::ReadFile(dir.Join("Save/Joe/tempGarage.svm"), text));
}

// A profile naming a car the tree no longer holds: the field races a listed car in
// its place, and the garage sets that car up (its ranges, class and defaults), not
// an empty setup. Outside a session the profile's car is the garage's.
TEST_F(GarageTest, TheGarageSetsUpTheCarThePlayerRaces) {
  Write("Season/Vehicles/P/p.veh", "HDVehicle=\"p.hdv\"\nClasses=\"STOCK\"\n");
  Write("Season/Vehicles/P/p.hdv", "[CONTROLS]\nRearBrakeRange=(0.3,0.01,41) RearBrakeSetting=20\n");
  Write("Season/Vehicles/Q/q.veh", "HDVehicle=\"q.hdv\"\nClasses=\"OPEN\"\n");
  Write("Season/Vehicles/Q/q.hdv", "[CONTROLS]\nRearBrakeRange=(0.4,0.02,11) RearBrakeSetting=3\n");
  ASSERT_EQ(gVehicleList.Scan(), 2);
  // The two cars are told apart by class, so the test does not depend on the scan's order; 1 - p
  // is then the other car.
  const int32_t p = gVehicleList.At(0)->classes == std::string("STOCK") ? 0 : 1;
  gPlayerFile.vehicleFile.Set("Season\\Vehicles\\Gone\\gone.veh");
  gPlayerFile.noPlayer = 0;
  gGame.sessionType = 7;
  // The other class's rule comes first: only the raced car's class passes it by.
  Write("Save/Joe/Joe.gal",
        "AutoLoadEntry\n{\n  Track=\"Oval\"\n  Classes=\"OPEN\"\n  Session=7\n  File=\"Save\\Joe\\q.svm\"\n}\n\n"
        "AutoLoadEntry\n{\n  Track=\"Oval\"\n  Classes=\"\"\n  Session=7\n  File=\"Save\\Joe\\p.svm\"\n}\n");
  Write("Save/Joe/p.svm", "[CONTROLS]\nRearBrakeSetting=25\n");
  Write("Save/Joe/q.svm", "[CONTROLS]\nRearBrakeSetting=5\n");
  gAutoLoadList.LoadAutoLoadEntries(gPlayerFile);
  ASSERT_EQ(gAutoLoadList.Entries().size(), 2u);
  Field(1, 0);
  // The slot is given its car before it is made the player's, so the garage finds a listed car
  // there and not the missing one of the profile.
  ASSERT_TRUE(gDynMan.activeList[0]->AssignVehicle(p));
  gDynMan.SetPlayerVehicle(gDynMan.activeList[0]->slotId);
  gSetupBrowser.OpenSettingsRoot();
  gAutoLoadList.ApplySetupsToSlots(0);
  const SetupSetting& bias = gVehicleSetup.general[31];
  EXPECT_DOUBLE_EQ(bias.min, 0.3);
  EXPECT_EQ(bias.count, 41);
  EXPECT_EQ(bias.defaultIndex, 20);
  // 25 is p.svm's value. Had the OPEN rule been taken, the index would be 5, and with the other
  // car's ranges the count would be 11.
  EXPECT_EQ(bias.index, 25);
  EXPECT_STREQ(gAutoLoadList.CurrentSetupFile(), "Save\\Joe\\p.svm");

  // After the session the profile's car counts again; an unlisted one loads nothing.
  gDynMan.ResetAllSlots();
  // With the slots reset, only the profile's missing car is left to go by, and the load returns 1
  // although p.svm itself exists.
  EXPECT_EQ(gAutoLoadList.LoadSetupFile("Save\\Joe\\p.svm", false), 1);
  gPlayerFile.vehicleFile.Set(gVehicleList.At(1 - p)->file.CStr());
  EXPECT_EQ(gAutoLoadList.LoadSetupFile("Save\\Joe\\p.svm", false), 0);
  EXPECT_DOUBLE_EQ(gVehicleSetup.general[31].min, 0.4);
  EXPECT_EQ(gVehicleSetup.general[31].index, 10);  // 25 held to the last of 11
}

}  // namespace
