// The grid walk: its camera and path over the generated oval's grid places (checked
// by tests/presentation/grid_walk_reference.py), its states and timings against a
// commentary that speaks for a set time, the paging, and the end and reset.
#include "presentation/grid_walk.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "ai/aiw_writer.h"
#include "ai/ai_db.h"
#include "audio/commentary.h"
#include "engine/vidman.h"
#include "presentation/camera.h"
#include "presentation/camera_manager.h"
#include "presentation/camera_spline.h"
#include "presentation/hud.h"
#include "shell/plrfile.h"
#include "tests/race/race_fixture.h"
#include "tests/support/test_support.h"
#include "tools/trackgen/oval.h"

namespace {

constexpr double kDt = 0.125;  // exact in binary

class GridWalkTest : public racetest::RaceTest {
 protected:
  void SetUp() override {
    RaceTest::SetUp();
    dir.Enter();
    gPlayerFile.noPlayer = 1;
    ASSERT_TRUE(swtest::WriteFile(dir.Join("c.cam"), "tvkCam=T1\n{\nType=World\nGroup=Trackside\n}\n"));
    ASSERT_TRUE(gCameraManager.ReadCameraFile("c.cam"));
    ASSERT_TRUE(gCameraManager.SelectByName("T1"));
    ASSERT_TRUE(swtest::WriteFile(dir.Join("t.aiw"), WriteAiw(oval::Waypoints(oval::Oval{}))));
    ASSERT_TRUE(gAIDatabase.LoadFile("t.aiw"));
    gVidMan.frameTime = kDt;
    // A grand prix has the grid card and the event title.
    gPlayerFile.settingsType.value = 3;
    gHud.CreateWidgets();
    gCommentary.SetSpeakingForTest([this] { return speaking(now); });
  }
  // A field of n cars in running order, standing `far` metres from the walk camera,
  // which without a camera update stays at the origin.
  void Field(int n, float far) {
    MakeField(n);
    for (int i = 0; i < n; ++i) {
      gDynMan.slots[i].scoring.position = i + 1;
      gDynMan.slots[i].dynamics.position[0] = far;
    }
  }
  swtest::ScopedTempDir dir;
  double now = 0.0;
  std::function<bool(double)> speaking = [](double) { return false; };
  GridWalk walk;
};

TEST_F(GridWalkTest, TheCameraAndItsPathOverTheGrid) {
  Field(48, 1000.0f);
  ASSERT_EQ(walk.Update(), 0);
  EXPECT_EQ(Count("Commentary::OnGridWalk"), 1);
  const Camera* c = gCameraManager.FindByName("GRIDWALK_CAM");
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->GetType(), 2);
  float h = 0, v = 0, near_d = 0, far_d = 0;
  c->GetFieldOfView(&h, &v);
  c->GetClipPlanes(&near_d, &far_d);
  EXPECT_EQ(h, 90.0f);
  EXPECT_EQ(near_d, 0.5f);
  EXPECT_EQ(far_d, 5000.0f);
  EXPECT_EQ(c->GetTrackingRate(), 0.0f);
  EXPECT_EQ(c->GetMovementRate(), 3.0f);
  EXPECT_EQ(c->GetLODMultiplier(), 1.25f);
  ASSERT_NE(c->GetSpline(), nullptr);
  EXPECT_EQ(c->GetSpline()->GetCount(), 53) << "48 cars use every point";
  // Every point, against the reference from the 48 places.
  CameraControlPoint points[GridWalk::kPathPoints];
  ASSERT_TRUE(GridWalk::BuildPath(points, GridWalk::kPathPoints));
  std::string json = "{\"places\": [";
  for (int n = 0; n < 48; ++n) {
    float p[3];
    ASSERT_TRUE(gAIDatabase.GridSpot(n, p, nullptr));
    json += (n ? ", [" : "[") + std::to_string(p[0]) + ", " + std::to_string(p[1]) + ", " + std::to_string(p[2]) + "]";
  }
  json += "], \"points\": [";
  char row[256];
  for (int n = 0; n < GridWalk::kPathPoints; ++n) {
    const CameraControlPoint& q = points[n];
    std::snprintf(row, sizeof row, "%s[%.9g, %.9g, %.9g, %.9g, %.9g, %.9g]", n ? ", " : "", q.pos[0], q.pos[1], q.pos[2],
                  q.ori[0], q.ori[1], q.ori[2]);
    json += row;
  }
  json += "]}";
  ASSERT_TRUE(swtest::WriteFile(dir.Join("walk.json"), json));
  std::string out;
  EXPECT_EQ(swtest::RunPythonCheck("tests/presentation/grid_walk_reference.py", {dir.Join("walk.json")}, &out), 0)
      << out;
  EXPECT_NE(out.find("53 points, 0 failed"), std::string::npos) << out;

  // A field of three uses the first eight points.
  walk.Reset();
  EXPECT_EQ(gCameraManager.FindByName("GRIDWALK_CAM"), nullptr);
  Field(3, 1000.0f);
  ASSERT_EQ(walk.Update(), 0);
  c = gCameraManager.FindByName("GRIDWALK_CAM");
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->GetSpline()->GetCount(), 8);

  // Without grid places there is no path: the walk does not start and answers done.
  walk.Reset();
  gAIDatabase.ResetForTest();
  EXPECT_EQ(walk.Update(), 1);
  EXPECT_FALSE(walk.started);
  EXPECT_EQ(gCameraManager.FindByName("GRIDWALK_CAM"), nullptr);
}

// Each row: the field, how far the cars stand from the camera, when the commentary
// speaks; the seconds after the first frame at which each state begins and the walk
// ends (within a frame), and the pages.
TEST_F(GridWalkTest, StatesAndTimings) {
  const struct Row {
    const char* what;
    int cars;
    float far;
    std::function<bool(double)> speaking;
    double walking_at, ending_at, done_at;
    int pages;
  } kRows[] = {
      {"silent, nobody reached", 3, 1000.0f, [](double) { return false; }, 3.5, 102.0, 104.0, 0},
      {"the card waits for silence", 3, 1000.0f, [](double t) { return t < 5.0; }, 5.0, 102.0, 104.0, 0},
      {"the end waits for silence", 3, 1000.0f, [](double t) { return t > 90.0 && t < 110.0; }, 3.5, 102.0, 110.0, 0},
      {"a field of one: nobody searched", 1, 0.0f, [](double) { return false; }, 3.5, 102.0, 104.0, 0},
      // Cars 1 and 3 reached on the walk's first two frames (3.75 and 3.875 s): two
      // pages each; the index reaches the field's size, the walk clock jumps to 100 s
      // and runs 2 s more.
      {"five cars reached", 5, 0.0f, [](double) { return false; }, 3.5, 5.75, 7.75, 4},
      {"six cars: 1, 3, 5 and the index held at 6", 6, 0.0f, [](double) { return false; }, 3.5, 5.875, 7.875, 6},
      {"within 3.75 m", 5, 3.7f, [](double) { return false; }, 3.5, 5.75, 7.75, 4},
      {"beyond 3.75 m", 5, 3.8f, [](double) { return false; }, 3.5, 102.0, 104.0, 0},
  };
  for (const Row& r : kRows) {
    SCOPED_TRACE(r.what);
    walk.Reset();
    gHud.ResetPopups();  // as each session's Restart does
    Field(r.cars, r.far);
    calls.clear();
    speaking = r.speaking;
    now = 0.0;
    double walking = -1, ending = -1, done = -1;
    ASSERT_EQ(walk.Update(), 0) << "starts";
    ASSERT_EQ(walk.Update(), 0) << "the card";
    EXPECT_EQ(walk.state, GridWalk::kCardShown);
    EXPECT_EQ(gHud.CurrentPopup(), 1);
    EXPECT_EQ(gCameraManager.FindByName("GRIDWALK_CAM")->GetMovementRate(), 0.0f);
    EXPECT_EQ(walk.carIndex, 1);
    for (int f = 0; f < 2000 && done < 0; ++f) {
      now += kDt;
      const int result = walk.Update();
      EXPECT_EQ(gCameraManager.GetCurrent(), gCameraManager.FindByName("GRIDWALK_CAM"));
      if (walking < 0 && walk.state == GridWalk::kWalking) {
        walking = now;
        EXPECT_EQ(gHud.CurrentPopup(), 0);
        EXPECT_EQ(gCameraManager.FindByName("GRIDWALK_CAM")->GetMovementRate(), 3.0f);
      }
      if (ending < 0 && walk.state == GridWalk::kEnding) ending = now;
      if (result == 1) done = now;
    }
    // One frame for the state between the card and the walk.
    EXPECT_NEAR(walking, r.walking_at + kDt, kDt + 1e-9);
    EXPECT_NEAR(ending, r.ending_at, kDt + 1e-9);
    EXPECT_NEAR(done, r.done_at, kDt + 1e-9);
    EXPECT_EQ(Count("Hud::StepPopup"), r.pages);
    EXPECT_EQ(walk.carIndex, r.pages ? r.cars : 1);
  }
}

TEST_F(GridWalkTest, EndOnceAndEveryWalkCameraDeleted) {
  Field(3, 1000.0f);
  ASSERT_EQ(walk.Update(), 0);
  ASSERT_EQ(walk.Update(), 0);
  ASSERT_EQ(gCameraManager.GetCurrent()->GetName(), std::string("GRIDWALK_CAM"));
  calls.clear();
  walk.End();
  walk.End();
  EXPECT_EQ(Count("Hud::ClearPopup"), 1);
  EXPECT_EQ(gHud.CurrentPopup(), -1);
  EXPECT_EQ(gCameraManager.GetCurrent()->GetName(), std::string("T1"));
  // Two more cameras of that name (as a track file could hold): all go.
  for (int i = 0; i < 2; ++i) {
    auto extra = std::make_unique<Camera>();
    extra->SetName("gridwalk_cam");
    ASSERT_TRUE(gCameraManager.AddCamera(std::move(extra)));
  }
  ASSERT_EQ(gCameraManager.Count(), 4);
  walk.DeleteCamera();
  EXPECT_EQ(gCameraManager.Count(), 1);
  EXPECT_EQ(gCameraManager.FindByName("GRIDWALK_CAM"), nullptr);
  // The camera from before the walk went meanwhile: nothing is selected by End.
  walk.Reset();
  ASSERT_EQ(walk.Update(), 0);
  gCameraManager.RemoveCamera(gCameraManager.FindByName("T1"));
  walk.End();
  EXPECT_EQ(gCameraManager.GetCurrent(), gCameraManager.FindByName("GRIDWALK_CAM"));
}

}  // namespace
