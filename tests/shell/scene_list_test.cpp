/*
 * Builds small track folders on disk, scans them into a scene list, and checks how scenes are
 * named, ordered, found and selected. A scan also loads the season data beside the scenes, which
 * the key lookups then read. Selecting a scene only marks it in the list; ApplyCurrent is the step
 * that writes its paths and description to the global profile. A scan therefore has to come first,
 * then a selection, then ApplyCurrent.
 */
#include "shell/scene_list.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "common/key_tree.h"
#include "platform/fs.h"
#include "shell/plrfile.h"
#include "tests/support/reset_managers.h"
#include "tests/support/test_support.h"

namespace {

class SceneListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    swtest::ResetAllManagers();
    dir.Enter();
  }
  void TearDown() override { swtest::ResetAllManagers(); }
  void Put(const std::string& rel, const std::string& text = "") { swtest::WriteFile(dir.Join(rel), text); }
  swtest::ScopedTempDir dir;
  // A list of the test's own, separate from gSceneList, which the free functions and the profile
  // checks use.
  SceneList list;
};

}  // namespace

TEST_F(SceneListTest, ScanNamesAndSeasonData) {
  // The scene name ends at the first space or comma, so both Oval files become one scene named
  // "Oval" and the four .scn files give three entries.
  Put("Season04/Tracks/Oval/Oval Day.scn");
  Put("Season04/Tracks/Oval/Oval Night.scn");
  Put("Season04/Tracks/Oval/Oval Night.gdb", "Oval\n{\n  EventName = Big Oval 500\n  RaceLaps = 500\n}\n");
  Put("Season04/Tracks/Hills/Hills/Hills.scn");
  Put("Season04/Tracks/Hills/Hills/Hills.gdb", "Hills\n{\n  Track Type = Road Course\n  TrackName = Hill Park\n}\n");
  Put("Season04/Tracks/Hills/Hills.AIW");
  Put("Season04/Tracks/Short/Short,Inner.scn");
  ASSERT_EQ(list.Scan(), 3);
  // Without "RaceOrder" the discovery order stays: Hills, Oval, Short.
  EXPECT_STREQ(list.At(0)->name, "Hills");
  const SceneEntry* oval = list.At(1);
  EXPECT_STREQ(oval->name, "Oval");
  EXPECT_EQ(std::string(oval->pathStem), "Season04\\Tracks\\Oval\\Oval Night");  // the one found last
  EXPECT_NE(oval->raceFileChecksum, -1);
  EXPECT_FALSE(oval->roadCourse);
  EXPECT_TRUE(list.At(0)->roadCourse);
  const SceneEntry* shortest = list.At(2);
  EXPECT_STREQ(shortest->name, "Short");
  EXPECT_STREQ(shortest->secondName, "Inner");
  EXPECT_EQ(shortest->raceFileChecksum, -1);  // no .gdb

  char text[64];
  // Scene names are compared without regard to case. The result 0 means the key was found; 1 means
  // it was not, and the scene's name is returned in its place.
  EXPECT_EQ(ReadSeasonRaceKey(text, sizeof text, "EventName", "oval"), 0);
  EXPECT_STREQ(text, "Big Oval 500");
  EXPECT_EQ(ReadSeasonRaceKey(text, sizeof text, "EventName", "Short"), 1);
  EXPECT_STREQ(text, "Short");
  EXPECT_EQ(list.FindByEventName("BIG OVAL 500"), oval);
  ASSERT_TRUE(list.SelectByName("hills"));
  // GetTrackName and GetEventName take no list and work on the global one, so the same folders are
  // scanned again into it.
  gSceneList.ResetForTest();
  ASSERT_EQ(gSceneList.Scan(), 3);
  gSceneList.SelectByName("Hills");
  gSceneList.ApplyCurrent();
  EXPECT_EQ(GetTrackName(text, sizeof text), 0);
  EXPECT_STREQ(text, "Hill Park");
  EXPECT_EQ(GetEventName(text, sizeof text), 1);  // no EventName: the scene's name
  EXPECT_STREQ(text, "Hills");
  EXPECT_STREQ(gPlayerFile.sceneFile.Get(), "Season04\\Tracks\\Hills\\Hills\\Hills.SCN");
  EXPECT_STREQ(gPlayerFile.sceneDescription.Get(), "Hills");
  // No Hills.AIW beside the scene: the track folder's own name one level up.
  EXPECT_STREQ(gPlayerFile.aiDatabaseFile.Get(), "Season04\\Tracks\\Hills\\Hills.AIW");
  gSceneList.SelectByName("Oval");
  gSceneList.ApplyCurrent();
  // No .AIW lies beside this scene either. One level above its folder is "Tracks", so the name
  // becomes Tracks.AIW even though no such file exists.
  EXPECT_STREQ(gPlayerFile.aiDatabaseFile.Get(), "Season04\\Tracks\\Tracks.AIW");  // not checked
}

TEST_F(SceneListTest, RaceOrderAndFileLookups) {
  gGameDatabase.ResetForTest();
  Put("order.gdb", "RaceOrder\n{\n  Zed\n  Alpha\n}\n");
  ASSERT_TRUE(gGameDatabase.Load("order.gdb", nullptr));
  for (const char* n : {"Alpha", "Mid", "Zed", "Late"}) Put(std::string("Season04/Tracks/") + n + "/" + n + ".scn");
  // Discovery gives Alpha, Late, Mid, Zed with ranks 1, 2, 2, 0. Zed is swapped with Alpha, then
  // Alpha with Late, which leaves Late behind Mid. A stable sort would give a different order.
  ASSERT_EQ(list.Scan(), 4);
  // Ranked by "RaceOrder"; unlisted scenes (rank 2 each) follow in selection-sort order.
  EXPECT_STREQ(list.At(0)->name, "Zed");
  EXPECT_STREQ(list.At(1)->name, "Alpha");
  EXPECT_STREQ(list.At(2)->name, "Mid");
  EXPECT_STREQ(list.At(3)->name, "Late");
  // The lookup ignores the folder, the extension, the case and the text after the underscore, so
  // this path still finds "Alpha".
  EXPECT_EQ(list.IndexOfFile("C:\\x\\ALPHA_B.AIW"), 1);
  EXPECT_EQ(list.IndexOfFile("mid.scn"), 2);
  EXPECT_EQ(list.IndexOfFile("Nowhere.scn"), -1);
  EXPECT_FALSE(list.SelectByFile("Nowhere.scn"));
  EXPECT_TRUE(list.SelectByFile("SEASON04\\TRACKS\\LATE\\LATE.SCN"));
  EXPECT_EQ(list.CurrentIndex(), 3);
  // Indexes start at 0, so 4 is one past the last of the four scenes.
  EXPECT_FALSE(list.SelectIndex(4));
  EXPECT_TRUE(list.ContainsName("zed"));
  EXPECT_FALSE(IsRoadCourse(nullptr));
}

TEST_F(SceneListTest, AtMost64Scenes) {
  // Counting from 100 keeps every number at three digits, so name order equals number order and
  // the 64 scenes kept are T100 to T163.
  for (int i = 0; i < 70; ++i) Put("Season04/Tracks/T" + std::to_string(100 + i) + ".scn");
  EXPECT_EQ(list.Scan(), SceneList::kMaxScenes);
  EXPECT_STREQ(list.At(63)->name, "T163");
}

TEST_F(SceneListTest, CurrentScenePathsAreNeverCut) {
  // "Season04\Tracks\" + folder + "\Oval.SCN": 25 characters plus the folder's.
  for (const size_t folder_chars : {size_t{54}, size_t{55}}) {
    SCOPED_TRACE(folder_chars);
    // Clears what the previous pass left, because the longer path must be seen to leave the
    // current scene empty.
    swtest::ResetAllManagers();
    const std::string folder(folder_chars, 'F');
    Put("Season04/Tracks/" + folder + "/Oval.scn");
    ASSERT_EQ(gSceneList.Scan(), 1);
    // A known earlier path shows what a refusal does: the profile keeps it, while the list's
    // current scene stays empty.
    gPlayerFile.sceneFile.Set("Season04\\Tracks\\Before\\Before.SCN");
    gSceneList.ApplyCurrent();
    const std::string full = "Season04\\Tracks\\" + folder + "\\Oval.SCN";
    // With its terminator a path of 79 characters fills 80 bytes. 54 folder characters give 79 and
    // fit; 55 give 80 and are refused.
    if (full.size() <= 79) {
      EXPECT_EQ(std::string(gPlayerFile.sceneFile.Get()), full);
      EXPECT_EQ(std::string(gSceneList.currentSceneFile), full);
    } else {
      EXPECT_STREQ(gPlayerFile.sceneFile.Get(), "Season04\\Tracks\\Before\\Before.SCN");
      EXPECT_STREQ(gSceneList.currentSceneFile, "");
      EXPECT_STREQ(gSceneList.currentName, "");
    }
    // The old folder has to go, or the next scan would find two scenes. The path cache is cleared
    // along with it so that no removed path is remembered.
    std::filesystem::remove_all(dir.Join("Season04"));
    plat::ClearPathCache();
  }
}
