// The pre-race presentation on the scripted-car bench: the real server's loop, with
// "Grid Walkthrough" and "Formation Lap" on, runs the oval's script in race phase 2
// (no camera update, as on the dedicated server) and moves on to the formation lap
// when the script ends, or at once without one.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "ai/steward.h"
#include "ai/ai_db.h"
#include "presentation/camera.h"
#include "presentation/camera_manager.h"
#include "presentation/hud.h"
#include "race/dynman.h"
#include "shell/game.h"
#include "shell/plrfile.h"
#include "tests/ai/scripted_bench.h"
#include "tests/support/test_support.h"

namespace {

using bench::ScriptedBench;

// The race clock at which the race leaves phase 2, with `script` as the oval's ".cin"
// (null: trackgen's own; empty: none).
double PresentationEnd(const char* script) {
  ScriptedBench b;
  for (int32_t i = 0; i < 3; ++i) b.AddCar(i);
  if (!b.Start()) return -1;
  for (PlayerFile::Mode m : {PlayerFile::kCurrent, PlayerFile::kMulti}) {
    gPlayerFile.gridWalkthrough[m].SetClamped(1);
    gPlayerFile.formationLap[m].SetClamped(1);
    gPlayerFile.reconnaissance[m].SetClamped(0);
  }
  const std::string path = b.Path("Season04/Tracks/Oval/Oval.cin");
  std::string generated;
  EXPECT_TRUE(swtest::ReadFile(path, generated)) << "trackgen writes the oval's script";
  if (script && !*script) std::remove(path.c_str());
  if (script && *script) {
    EXPECT_TRUE(swtest::WriteFile(path, script));
  }
  for (int s = 5; s <= 7; ++s) {
    b.NextSession();
    b.Step();
  }
  EXPECT_EQ(gGame.sessionType, 7);
  const double start = b.Now();
  // The commentary hears of the presentation's end once, when it ends.
  int32_t told = 0;
  double told_at = -1.0;
  b.SetNoteWatch([&](const char* name, int32_t) {
    if (std::strcmp(name, "Commentary::OnPaceLapUpdate") != 0) return;
    if (told++ == 0) told_at = b.Now();
  });
  const bool ended = b.RunUntil([] { return gGame.racePhase != 2; }, 200.0);
  const double end = b.Now();
  EXPECT_EQ(gGame.racePhase, 3);
  EXPECT_FALSE(gSteward.script.IsRunning());
  b.Steps(30);
  b.SetNoteWatch(nullptr);
  if (!ended) return -1;
  EXPECT_EQ(told, 1);
  EXPECT_GE(told_at, start);
  EXPECT_LE(told_at, end);
  return end - start;
}

TEST(BenchPresentationTest, PhaseTwoLastsAsTheOvalsScript) {
  const struct {
    const char* what;
    const char* script;
    double low, high;  // seconds of race clock after the move into the race
  } kRows[] = {
      {"no script: at the authority's first update", "", 0.0, 0.1},
      {"a WAIT at 3 s",
       "PreRacePresentation\n{\nCinematicEvent\n{\nType=CAMERA_ACQUIRE_CONTROL\n}\n"
       "CinematicEvent\n{\nType=CAMERA_SELECT\nCamera=Overhead\n}\n"
       "CinematicEvent\n{\nType=WAIT\nTime=3\n}\nCinematicEvent\n{\nType=SCRIPT_END\n}\n}\n",
       3.0, 3.1},
      {"trackgen's script: 2 s and 2 s", nullptr, 4.0, 4.1},
  };
  for (const auto& r : kRows) {
    SCOPED_TRACE(r.what);
    const double took = PresentationEnd(r.script);
    EXPECT_GE(took, r.low);
    EXPECT_LE(took, r.high);
    // Handed back. (The server has no car to view from, so no camera was current when
    // the script took over and none is reselected: the script's last choice stays.)
    EXPECT_NE(gCameraManager.controlMode, CameraManager::kScript);
  }
}

// As the front end's 3-D displays do, the camera manager is updated every frame: the
// walk camera moves down the grid from the front and pages the grid card at the
// scripted cars standing on their grid places, so the walk ends long before the 102 s
// it lasts on the server.
TEST(BenchPresentationTest, TheWalkCameraPassesDownTheGrid) {
  ScriptedBench b;
  constexpr int32_t kCars = 5;
  for (int32_t i = 0; i < kCars; ++i) b.AddCar(i);
  ASSERT_TRUE(b.Start());
  for (PlayerFile::Mode m : {PlayerFile::kCurrent, PlayerFile::kMulti}) {
    gPlayerFile.gridWalkthrough[m].SetClamped(1);
    gPlayerFile.formationLap[m].SetClamped(1);
    gPlayerFile.reconnaissance[m].SetClamped(0);
  }
  ASSERT_TRUE(swtest::WriteFile(b.Path("Season04/Tracks/Oval/Oval.cin"),
                                "PreRacePresentation\n{\nCinematicEvent\n{\nType=CAMERA_ACQUIRE_CONTROL\n}\n"
                                "CinematicEvent\n{\nType=GRIDWALK\n}\nCinematicEvent\n{\nType=SCRIPT_END\n}\n}\n"));
  for (int s = 5; s <= 7; ++s) {
    b.NextSession();
    b.Step();
  }
  ASSERT_EQ(gGame.sessionType, 7);
  std::vector<std::vector<float>> path;  // the walk camera's positions while it walks
  int32_t pages = 0;
  b.SetNoteWatch([&](const char* name, int32_t) {
    if (std::string(name) == "Hud::StepPopup") ++pages;
  });
  b.SetStepWatch([&](const char* name) {
    if (std::string(name) != "Steward::Update" || gGame.racePhase != 2) return;
    for (int32_t i = 0; i < kCars; ++i) {
      b.PlaceAtItsSpot(i);
      b.Stop(i);
    }
    gCameraManager.Update();
    const Camera* walk = gCameraManager.FindByName("GRIDWALK_CAM");
    if (!walk || gCameraManager.GetCurrent() != walk) return;
    float at[3];
    walk->GetPosition(at, nullptr);
    path.push_back({at[0], at[1], at[2]});
  });
  const double start = b.Now();
  ASSERT_TRUE(b.RunUntil([] { return gGame.racePhase != 2; }, 200.0));
  b.SetStepWatch(nullptr);
  b.SetNoteWatch(nullptr);
  const double took = b.Now() - start;
  EXPECT_LT(took, 60.0) << "the walk reached the last car";
  EXPECT_GT(took, 3.5);
  // Cars 1 and 3 reached (two pages each): the index is then the field's size.
  EXPECT_EQ(pages, 4);
  ASSERT_GT(path.size(), 10u);
  // From the front of the grid down it: nearer the first place at the start and the
  // fifth at the end.
  float first[3], fifth[3];
  ASSERT_TRUE(gAIDatabase.GridSpot(0, first, nullptr));
  ASSERT_TRUE(gAIDatabase.GridSpot(4, fifth, nullptr));
  auto dist = [](const std::vector<float>& a, const float* p) {
    return std::hypot(a[0] - p[0], a[1] - p[1], a[2] - p[2]);
  };
  EXPECT_LT(dist(path.front(), first), dist(path.front(), fifth));
  EXPECT_LT(dist(path.back(), fifth), dist(path.back(), first));
  float moved = 0.0f;
  for (size_t i = 1; i < path.size(); ++i) moved += dist(path[i], path[i - 1].data());
  EXPECT_GT(moved, 0.8f * dist(path.front(), fifth));
}

}  // namespace
