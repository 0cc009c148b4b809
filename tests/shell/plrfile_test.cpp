#include "shell/plrfile.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "common/key_tree.h"
#include "common/trace.h"
#include "net/NetComm.h"
#include "net/net_comm_impl.h"
#include "platform/fs.h"
#include "race/dynman.h"
#include "shell/config.h"
#include "shell/game.h"
#include "tests/support/reset_managers.h"
#include "tests/support/test_support.h"

namespace {

class PlayerFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    swtest::ResetAllManagers();
    dir.Enter();
    gGame.phase = Game::kEnter;
  }
  void TearDown() override { swtest::ResetAllManagers(); }
  std::string Read(const std::string& game_path) {
    std::string s;
    swtest::ReadFile(plat::ResolvePath(game_path.c_str()), s);
    return s;
  }
  std::string S() const { return gConfig.saveDir.CStr(); }
  swtest::ScopedTempDir dir;
  PlayerFile& pf = gPlayerFile;
};

}  // namespace

TEST_F(PlayerFileTest, EmptySaveFolderCreatesPlayer) {
  // After Config.ini is created and read back the save folder is "SAVE\".
  ASSERT_TRUE(gConfig.Load(nullptr));
  ASSERT_EQ(S(), "SAVE\\");
  EXPECT_EQ(pf.Enter(), 0);
  EXPECT_EQ(std::string(pf.GetFilePath()), S() + "Player\\Player.PLR");
  EXPECT_EQ(pf.newProfile[0], 1);
  EXPECT_EQ(pf.newProfile[1], 1);
  EXPECT_EQ(pf.vehicleSlots, gDynMan.slots);
  EXPECT_TRUE(plat::IsDirectory((S() + "Player\\Settings").c_str()));
  // The banner's ten comment lines, then an empty line and the first section.
  const std::string text = Read(S() + "Player\\Player.PLR");
  size_t pos = 0;
  for (int i = 0; i < 10; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(text.compare(pos, 2, "//"), 0);
    pos = text.find('\n', pos) + 1;
  }
  EXPECT_EQ(text.compare(pos, 11, "\n[ USER ]\nB"), 0);
  EXPECT_FALSE(plat::PathExists((S() + "Player\\Player.TMP").c_str()));
  char name[64];
  pf.GetPlayerName(name, sizeof name);
  EXPECT_STREQ(name, "Player");
}

TEST_F(PlayerFileTest, NewestProfileLoadsAndValuesRoundTrip) {
  ASSERT_EQ(pf.Create("Older"), 0);
  ASSERT_EQ(pf.Create("Newer"), 0);
  // Write times one second apart, whatever the file system's resolution.
  namespace fs = std::filesystem;
  fs::last_write_time(plat::ResolvePath("Save\\Older\\Older.PLR"), fs::file_time_type::clock::now() - std::chrono::hours(2));
  pf.driverName.Set("Someone Else");
  pf.speedSensitiveSteering.value = 0.6f;
  pf.maxVisibleVehicles.value = 20;
  pf.raceLength[PlayerFile::kQuick].value = 0.123456f;
  pf.controls[1].Set(1, 3);
  ASSERT_EQ(pf.Save(), 0);
  pf.ResetForTest();
  ASSERT_EQ(pf.LoadMostRecent(), 0);
  EXPECT_EQ(std::string(pf.GetFilePath()), "Save\\Newer\\Newer.PLR");
  EXPECT_STREQ(pf.driverName.Get(), "Someone Else");
  EXPECT_FLOAT_EQ(pf.speedSensitiveSteering.value, 0.6f);
  EXPECT_EQ(pf.maxVisibleVehicles.value, 20);
  EXPECT_FLOAT_EQ(pf.raceLength[PlayerFile::kQuick].value, 0.12346f);  // five decimals
  EXPECT_EQ(pf.controls[1].x, 1);
  EXPECT_EQ(pf.controls[1].y, 3);
  EXPECT_EQ(pf.newProfile[0], 0);
  // A bare name is a profile of the save folder.
  EXPECT_EQ(pf.LoadFromPath("Older"), 0);
  EXPECT_EQ(std::string(pf.GetFilePath()), "Save\\Older\\Older.PLR");
  EXPECT_STREQ(pf.driverName.Get(), "Arlo Vantry");  // Older was saved with the default name
}

TEST_F(PlayerFileTest, TypedNamesAreEscapedAndConfined) {
  ASSERT_EQ(pf.Create("Max*<1>"), 0);
  EXPECT_FALSE(Read("Save\\Max+~2a+~3c1+~3e\\Max+~2a+~3c1+~3e.PLR").empty());
  ASSERT_EQ(pf.LoadFromPath("Max*<1>"), 0);
  char name[64];
  pf.GetPlayerName(name, sizeof name);
  EXPECT_STREQ(name, "Max*<1>");
  // The network name from "+name" comes first.
  ParseNetCommandLine("+name \"Racer Joe\"");
  pf.GetPlayerName(name, sizeof name);
  EXPECT_STREQ(name, "Racer Joe");
  gNetComm.ResetForTest();
  // A name that is not one file name never becomes a path.
  const char* const kBad[] = {"..", "..\\..\\etc", "a/b", "C:x", "", nullptr};
  for (const char* bad : kBad) {
    SCOPED_TRACE(bad ? bad : "null");
    EXPECT_EQ(pf.Create(bad), -1);
    EXPECT_EQ(pf.LoadFromPath(bad), -1);
  }
  // Naming the save folder does not make a path of any text: it must begin there
  // and never lead back out.
  swtest::WriteFile(dir.Join("Elsewhere/Save/Evil.PLR"), "Driver Name=\"Evil\"\n");
  swtest::WriteFile(dir.Join("Evil.PLR"), "Driver Name=\"Evil\"\n");
  const std::string outside[] = {"Elsewhere\\Save\\Evil.PLR", dir.Join("Elsewhere/Save/Evil.PLR"),
                                 "Save\\..\\Evil.PLR", "Save\\Max+~2a+~3c1+~3e\\..\\..\\Evil.PLR"};
  for (const auto& bad : outside) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(pf.LoadFromPath(bad.c_str()), -1);
    EXPECT_STRNE(pf.driverName.Get(), "Evil");
  }
  EXPECT_EQ(pf.LoadFromPath("SAVE\\Max+~2a+~3c1+~3e\\Max+~2a+~3c1+~3e.PLR"), 0);
  // A name whose profile path (escaped) would be cut is refused: a cut path would
  // be a file without ".PLR" that no later start finds.
  const struct {
    const char* name;
    std::string text;
    int result;
  } lengths[] = {
      {"fits", std::string(120, 'n'), 0},
      {"too long", std::string(130, 'n'), -1},
      {"too long once escaped", std::string(40, '*'), -1},
  };
  for (const auto& c : lengths) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(pf.Create(c.text.c_str()), c.result);
    if (c.result != 0) {
      EXPECT_EQ(pf.LoadFromPath(c.text.c_str()), -1);
    }
  }
  std::string listing;
  swtest::RunCommand("find " + dir.Join("Save") + " -type f", &listing);
  EXPECT_NE(listing.find(std::string(120, 'n') + ".PLR"), std::string::npos);
  EXPECT_EQ(listing.find(std::string(130, 'n')), std::string::npos);
  EXPECT_EQ(listing.find("+~2a+~2a"), std::string::npos);
  pf.path[0] = 0;
  EXPECT_EQ(pf.Save(), -1);  // no profile to save to
  EXPECT_FALSE(plat::PathExists(".TMP"));
}

TEST_F(PlayerFileTest, SaveNeverLosesTheOldProfile) {
  ASSERT_EQ(pf.Create("Keep"), 0);
  const std::string before = Read("Save\\Keep\\Keep.PLR");
  ASSERT_FALSE(before.empty());
  // The temporary file cannot be written (a folder stands in its place).
  ASSERT_TRUE(plat::MakeDir("Save\\Keep\\Keep.TMP"));
  pf.driverName.Set("Changed");
  EXPECT_EQ(pf.Save(), 0);  // logged; the program goes on
  EXPECT_EQ(Read("Save\\Keep\\Keep.PLR"), before);
  // A path without a dot is saved through the path followed by ".TMP".
  CopyBounded(pf.path, "Save\\Keep\\nodot", sizeof pf.path - 1);
  EXPECT_EQ(pf.Save(), 0);
  EXPECT_NE(Read("Save\\Keep\\nodot").find("Driver Name=\"Changed\""), std::string::npos);
  EXPECT_FALSE(plat::PathExists("Save\\Keep\\nodot.TMP"));
}

TEST_F(PlayerFileTest, FullDiskKeepsTheOldProfileAndGoesOn) {
  ASSERT_EQ(pf.Create("Full"), 0);
  const std::string before = Read("Save\\Full\\Full.PLR");
  ASSERT_FALSE(before.empty());
  // Every write to the temporary file meets a full disk.
  std::filesystem::create_symlink("/dev/full", dir.Join("Save/Full/Full.TMP"));
  gTrace.ReadCommandLine("trace=1", "Log\\");
  pf.driverName.Set("Changed");
  EXPECT_EQ(pf.Save(), 0);  // Setup goes on with the profile it holds
  gTrace.Close();
  EXPECT_EQ(Read("Save\\Full\\Full.PLR"), before);
  EXPECT_NE(Read("Log\\trace.txt").find("Full.TMP"), std::string::npos);
  EXPECT_FALSE(std::filesystem::is_symlink(dir.Join("Save/Full/Full.TMP")));
}

TEST_F(PlayerFileTest, UnwritableSaveFolderFailsCleanly) {
  swtest::WriteFile(dir.Join("Save"), "a file where the folder should be");
  EXPECT_EQ(pf.LoadMostRecent(), -1);  // no endless create-and-retry
}

TEST_F(PlayerFileTest, DedicatedServerTouchesTheProfileOnlyInEnter) {
  ASSERT_EQ(pf.Create("Host"), 0);
  gNetComm.Impl().dedicatedFlag = true;
  ASSERT_EQ(pf.Enter(), 0);
  const std::string before = Read("Save\\Host\\Host.PLR");
  gGame.phase = Game::kSetup;
  pf.driverName.Set("Not written");
  pf.settingsType.value = PlayerFile::kQuick;
  pf.opponents[PlayerFile::kQuick].value = 12;
  EXPECT_EQ(pf.Setup(), 0);
  EXPECT_EQ(Read("Save\\Host\\Host.PLR"), before);
  EXPECT_STREQ(pf.driverName.Get(), "Not written");  // not read back either
  EXPECT_EQ(pf.opponents[PlayerFile::kCurrent].value, 12);  // the mode is reapplied
  pf.Post();
  EXPECT_EQ(Read("Save\\Host\\Host.PLR"), before);
}

TEST_F(PlayerFileTest, LoadFixUpsAndFieldSize) {
  ASSERT_EQ(pf.Create("Field"), 0);
  const struct {
    int mode;
    int opponents;
    bool player;
    int field;
  } cases[] = {{2, 42, true, 43}, {2, 47, true, 48}, {5, 20, true, 0}, {3, 0, false, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.field);
    pf.settingsType.value = c.mode;
    pf.opponents[c.mode].value = c.opponents;
    gPlayerFile.noPlayer = c.player ? 0 : 1;
    ASSERT_EQ(pf.Save(), 0);
    ASSERT_EQ(pf.Load(), 0);
    EXPECT_EQ(gDynMan.activeCount, c.field);
  }
  pf.fidelityUnilateralNeutralizer.value = 7;
  pf.vfx3dHeadTracking.value = 1;
  pf.optionsNumControls.value = 10;
  ASSERT_EQ(pf.Save(), 0);
  ASSERT_EQ(pf.Load(), 0);
  EXPECT_EQ(pf.fidelityUnilateralNeutralizer.value, 1);
  EXPECT_EQ(pf.optionsNumControls.value, 41);
  EXPECT_EQ(pf.Load(), 0);
  CopyBounded(pf.path, "Save\\Missing\\Missing.PLR", sizeof pf.path - 1);
  EXPECT_EQ(pf.Load(), -1);
}

TEST_F(PlayerFileTest, FoldersAndNames) {
  ASSERT_EQ(pf.Create("Max"), 0);
  char out[256];
  pf.playerCarEqual.value = 0;
  pf.vehicleFile.Set("Season04\\Vehicles\\Rondo\\Carvelle20\\Carvelle20.veh");
  pf.GetSettingsFolder(out, sizeof out);
  EXPECT_STREQ(out, "Save\\Max\\Settings\\Carv\\");
  pf.playerCarEqual.value = 1;
  pf.GetSettingsFolder(out, sizeof out);
  EXPECT_STREQ(out, "Save\\Max\\Settings\\");
  pf.GetChampionshipPath(out, sizeof out);
  EXPECT_STREQ(out, "Save\\Max\\Championship.bch");
  EXPECT_TRUE(pf.GetVehiclePrefix(out, sizeof out));
  EXPECT_STREQ(out, "Carv");
  pf.GetVehicleFileName(out, sizeof out);
  EXPECT_STREQ(out, "Carvelle20.veh");
  EXPECT_TRUE(PlayerFile::MakeSettingsTypeKey(8, "Opponents", out, sizeof out));
  EXPECT_STREQ(out, "CAREER Opponents");
  EXPECT_FALSE(PlayerFile::MakeSettingsTypeKey(9, "Opponents", out, sizeof out));
  EXPECT_STREQ(out, "");
  // Create after a load keeps the texts and resets numbers and bindings.
  pf.driverName.Set("Kept Name");
  pf.maxReplayLength.value = 5;
  pf.steeringHelp.value = 0;
  pf.controls[0].Set(1, 7);
  ASSERT_EQ(pf.Create("Second"), 0);
  EXPECT_STREQ(pf.driverName.Get(), "Kept Name");
  EXPECT_EQ(pf.maxReplayLength.value, 360);
  EXPECT_EQ(pf.steeringHelp.value, 2);  // reset, then the difficulty preset of a new profile
  EXPECT_EQ(pf.controls[0].x, 0);       // reset, then the keyboard layout
  EXPECT_EQ(pf.controls[0].y, 200);
}

TEST_F(PlayerFileTest, CommandLine) {
  pf.ReadCommandLine("x PLAYERNO y");
  EXPECT_EQ(pf.noPlayer, 1);
  EXPECT_EQ(gDynMan.genTelemetry, 0);
  pf.ReadCommandLine("+gentelem");
  EXPECT_EQ(gDynMan.genTelemetry, 1);
  pf.ResetForTest();
  pf.ReadCommandLine("+password \"playerno\"");  // inside another option's value: still matches
  EXPECT_EQ(pf.noPlayer, 1);
}
