// The track page's 3-D map on the headless device: the scene written from the
// season's view file and track template into the save folder, loaded as the
// shared scene and deleted; the countdown on a change of track; the messages.
// The written bytes are checked against an expander of its own by
// tests/frontend/test_track_display.py.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "common/trace.h"
#include "engine/scene.h"
#include "engine/view.h"
#include "frontend/object3d_gizmo.h"
#include "frontend/screens/gizmo_types.h"
#include "frontend/track_display.h"
#include "shell/config.h"
#include "shell/game.h"
#include "shell/scene_list.h"
#include "tests/frontend/gizmo_fixture.h"
#include "tests/support/test_support.h"

namespace {

constexpr const char* kView = "// the map's view\nVIEW=MAP\n{\nSIZE=(1.0,1.0)\nCENTER=(0.5,0.5)\nCLEAR=TRUE\n}\n";
constexpr const char* kTemplate =
    "INSTANCE=MAP<ID>\n{\nMESHFILE=<TEAMDIR><TRACKNAME>.MTS\n<NOTSPIN>BROKEN=(\n}\n";

class TrackDisplay : public GizmoTest {
 protected:
  void SetUp() override {
    GizmoTest::SetUp();
    OpenScreen(800, 600);
    gTrace.ReadCommandLine("trace=1", "");
    gConfig.SetSeasonDir("Season04\\");
    gConfig.SetTracksDir("Tracks\\");
    gConfig.SetSaveDir("Save\\");
    gConfig.SetOptionsDir("Options\\");
    std::filesystem::create_directories(Path("Save"));
    std::filesystem::create_directories(Path("Options"));
    for (const char* track : {"Oval", "Road"}) {
      const std::string folder = std::string("Season04/Tracks/") + track;
      std::filesystem::create_directories(Path(folder));
      Write(folder + "/" + track + ".scn", "");
      std::string out;
      ASSERT_EQ(swtest::RunCommand("cd '" + Path(folder) + "' && '" + swtest::BinaryDir() + "/tools/mtswrite' box " +
                                       std::string(track) + ".MTS 2>&1",
                                   &out),
                0)
          << out;
    }
    ASSERT_EQ(gSceneList.Scan(), 2);
    Write("Season04/Tview.scn", kView);
    Write("Season04/Tracks/trackdisplay.gen", kTemplate);
    picture_ = std::make_unique<TrackDisplayPicture>();
    picture_->owner = &app_;
    picture_->SetRect(100, 292, 100, 356);
  }
  void TearDown() override {
    picture_.reset();
    gTrace.Close();
    GizmoTest::TearDown();
  }
  std::string Log() {
    std::string out;
    swtest::ReadFile(Path("trace.txt"), out);
    return out;
  }
  bool TempLeft() const { return std::filesystem::exists(Path("Save/tmptrack.scn")); }

  std::unique_ptr<TrackDisplayPicture> picture_;
};

TEST_F(TrackDisplay, TheMapIsBuiltLoadedAndItsFileDeleted) {
  TrackDisplayPicture& p = *picture_;
  p.trackShown = 7;
  p.Init();
  EXPECT_EQ(p.trackShown, -1);
  EXPECT_FLOAT_EQ(p.viewHeight, TrackDisplayPicture::kViewHeight);

  ASSERT_TRUE(gSceneList.SelectByName("Road"));
  SceneReloadTimer = -1.0f;
  EXPECT_FALSE(p.LoadScene());
  VornScene* scene = Generic3DObjectGizmo::SharedScene();
  ASSERT_NE(scene, nullptr) << Log();
  EXPECT_STREQ(Generic3DObjectGizmo::SharedSceneName(), "Save\\tmptrack.scn");
  EXPECT_FALSE(TempLeft());
  // The track's own mesh through <TEAMDIR><TRACKNAME>; the NOTSPIN line left out.
  ASSERT_NE(scene->FindInstance("MAP000", nullptr), nullptr);
  EXPECT_EQ(p.instance, scene->GetInstance(0));
  EXPECT_NE(p.View(), nullptr);
  EXPECT_EQ(p.trackShown, gSceneList.CurrentIndex());
  EXPECT_FLOAT_EQ(SceneReloadTimer, -1.0f);
  EXPECT_EQ(p.visible, 1);
  EXPECT_EQ(Log().find("VORN error"), std::string::npos) << Log();
}

TEST_F(TrackDisplay, AnotherTrackStartsTheCountdown) {
  TrackDisplayPicture& p = *picture_;
  p.Init();
  SceneReloadTimer = -1.0f;
  p.CheckSceneSource();
  EXPECT_FLOAT_EQ(SceneReloadTimer, 2.0f);  // -1 shown: the first track counts as a change
  SceneReloadTimer = 0.5f;
  p.CheckSceneSource();
  EXPECT_FLOAT_EQ(SceneReloadTimer, 0.5f);
  ASSERT_TRUE(gSceneList.SelectIndex(1 - gSceneList.CurrentIndex()));
  p.CheckSceneSource();
  EXPECT_FLOAT_EQ(SceneReloadTimer, 2.0f);
}

TEST_F(TrackDisplay, MissingSourcesAndTheRunPhase) {
  // No view file: skipped without a word.
  std::filesystem::remove(Path("Season04/Tview.scn"));
  ASSERT_TRUE(WriteTrackDisplayScene("Save\\out.scn"));
  std::string text;
  ASSERT_TRUE(swtest::ReadFile(Path("Save/out.scn"), text));
  EXPECT_EQ(text.rfind("INSTANCE=MAP000\n", 0), 0u) << text;
  EXPECT_EQ(Log().find("Could not open"), std::string::npos);

  // No template: named in the message, nothing written.
  std::filesystem::remove(Path("Save/out.scn"));
  std::filesystem::remove(Path("Season04/Tracks/trackdisplay.gen"));
  EXPECT_FALSE(WriteTrackDisplayScene("Save\\out.scn"));
  EXPECT_NE(Log().find("Could not open Season04\\Tracks\\trackdisplay.gen"), std::string::npos) << Log();
  EXPECT_FALSE(std::filesystem::exists(Path("Save/out.scn")));

  // A load without a template fails as a missing scene does, and leaves nothing behind.
  EXPECT_TRUE(picture_->LoadScene());
  EXPECT_EQ(Generic3DObjectGizmo::SharedScene(), nullptr);
  EXPECT_FALSE(TempLeft());

  // In the Run phase the writer is quiet and the display builds nothing.
  gTrace.Close();
  std::filesystem::remove(Path("trace.txt"));
  gTrace.ReadCommandLine("trace=1", "");
  gGame.phase = Game::kRun;
  EXPECT_FALSE(WriteTrackDisplayScene("Save\\out.scn"));
  Write("Season04/Tracks/trackdisplay.gen", kTemplate);
  EXPECT_TRUE(picture_->LoadScene());
  EXPECT_EQ(Generic3DObjectGizmo::SharedScene(), nullptr);
  EXPECT_EQ(Log().find("Could not open"), std::string::npos) << Log();
}

TEST_F(TrackDisplay, AnUnmatchedBracketIsNamedAndTheLineKept) {
  Write("Season04/Tracks/trackdisplay.gen", "A=<ID>b<c\n");
  ASSERT_TRUE(WriteTrackDisplayScene("Save\\out.scn"));
  std::string text;
  ASSERT_TRUE(swtest::ReadFile(Path("Save/out.scn"), text));
  EXPECT_NE(text.find("A=000B<C\n\n"), std::string::npos) << text;
  EXPECT_NE(Log().find("< does not have matching > in Season04\\Tracks\\trackdisplay.gen"), std::string::npos)
      << Log();
}

TEST_F(TrackDisplay, TheTypeMakesTheMap) {
  std::unique_ptr<BaseGizmo> g(CreateGizmoOfType(FindGizmoType("APP_Picture_3DTrackDisplay")));
  EXPECT_NE(dynamic_cast<TrackDisplayPicture*>(g.get()), nullptr);
}

}  // namespace
