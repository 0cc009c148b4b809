// The program must work wherever it is installed: the folder names above the data
// tree are the operator's, never read as part of the game's own paths.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "common/file_finder.h"
#include "common/key_tree.h"
#include "net/NetComm.h"
#include "net/transport_link.h"
#include "platform/fs.h"
#include "shell/config.h"
#include "shell/game.h"
#include "shell/plrfile.h"
#include "shell/scene_list.h"
#include "tests/support/reset_managers.h"
#include "tests/support/test_support.h"

namespace {

TransportLinkParams g_hosted;
TransportLink* CaptureParams(const TransportLinkParams& params, TransportEvents*) {
  g_hosted = params;
  return nullptr;
}

class InstallFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    swtest::ResetAllManagers();
    dir.Enter();
    gGame.phase = Game::kEnter;
  }
  void TearDown() override { swtest::ResetAllManagers(); }
  // Makes `install` (below the scoped folder) the working folder.
  std::string EnterInstall(const std::string& install) {
    const std::string root = dir.Join(install);
    swtest::WriteFile(root + "/.keep", "");
    EXPECT_EQ(chdir(root.c_str()), 0);  // the scoped folder puts the old one back
    plat::ClearPathCache();
    return root;
  }
  swtest::ScopedTempDir dir;
};

}  // namespace

TEST_F(InstallFolderTest, FolderNamesAboveTheTreeAreNotTheTreeFolders) {
  // Install folders named like the save and season folders (in other letter cases).
  for (const char* install : {"save/server", "games/SAVE", "season04/server", "Season04"}) {
    SCOPED_TRACE(install);
    swtest::ResetAllManagers();
    gGame.phase = Game::kEnter;
    const std::string root = EnterInstall(install);
    swtest::WriteFile(root + "/Save/Max/Max.PLR", "[USER]\nPort Start=\"14567\"\n");
    EXPECT_EQ(gPlayerFile.LoadMostRecent(), 0);
    EXPECT_STREQ(gPlayerFile.path, "Save\\Max\\Max.PLR");
    SetTransportFactory(CaptureParams);
    g_hosted = TransportLinkParams{};
    gNetComm.Enter();
    EXPECT_EQ(g_hosted.basePort, 14567);  // the port the server hosts on

    swtest::WriteFile(root + "/Season04/game.gdb", "Gdb Key\n");
    swtest::WriteFile(root + "/Season04/Tracks/A/a.rcd", "Rcd Key\n");
    swtest::WriteFile(root + "/Season04/pits.pit", "Pit Key\n");
    plat::ClearPathCache();
    EXPECT_TRUE(LoadGameDatabase(gConfig.seasonDir.CStr(), gConfig.gameDatabase.CStr()));
    EXPECT_NE(gGameDatabase.Find("Gdb Key"), nullptr);
    EXPECT_NE(gGameDatabase.Find("Rcd Key"), nullptr);
    EXPECT_NE(gGameDatabase.Find("Pit Key"), nullptr);
  }
}

TEST_F(InstallFolderTest, ConfiguredFoldersAreUsedAsWritten) {
  // Folder names the file-name escaper would change: a reserved device name inside
  // a word ("con" in Bacon) and bytes of 128 and more ("José").
  for (const char* install : {"Bacon", "Jos\xc3\xa9"}) {
    SCOPED_TRACE(install);
    swtest::ResetAllManagers();
    gGame.phase = Game::kEnter;
    const std::string root = dir.Join(install);
    swtest::WriteFile(root + "/Season04/game.gdb", "Gdb Key\n");
    swtest::WriteFile(root + "/Season04/Tracks/Oval/Oval.scn", "");
    swtest::WriteFile(root + "/Season04/Tracks/Oval/Oval.gdb", "Oval\n{\n  EventName = Oval 500\n}\n");
    swtest::WriteFile(dir.Join("Config.ini"), "[COMPONENTS]\nSEASONDIR=\"" + root + "/Season04\"\nSAVEDIR=\"" + root +
                                                  "/Save\"\n\n");
    plat::ClearPathCache();
    ASSERT_TRUE(gConfig.Load("Config.ini"));
    ASSERT_EQ(std::string(gConfig.saveDir.CStr()), root + "/Save\\");

    EXPECT_EQ(gPlayerFile.LoadMostRecent(), 0);  // creates "Player", saves and loads it
    EXPECT_EQ(std::string(gPlayerFile.path), root + "/Save\\Player\\Player.PLR");
    EXPECT_TRUE(plat::IsRegularFile((root + "/Save/Player/Player.PLR").c_str()));
    gPlayerFile.portStart.SetClamped(15000);
    EXPECT_EQ(gPlayerFile.Save(), 0);
    gPlayerFile.portStart.SetClamped(13433);
    EXPECT_EQ(gPlayerFile.LoadMostRecent(), 0);
    EXPECT_EQ(gPlayerFile.portStart.value, 15000);

    EXPECT_TRUE(LoadGameDatabase(gConfig.seasonDir.CStr(), gConfig.gameDatabase.CStr()));
    EXPECT_NE(gGameDatabase.Find("Gdb Key"), nullptr);
    EXPECT_EQ(gSceneList.Scan(), 1);
    char event[64] = {};
    EXPECT_EQ(ReadSeasonRaceKey(event, sizeof event, "EventName", "Oval"), 0);
    EXPECT_STREQ(event, "Oval 500");
  }
}
