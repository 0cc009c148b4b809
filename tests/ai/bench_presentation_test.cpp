// The pre-race presentation on the scripted-car bench: the real server's loop, with
// "Grid Walkthrough" and "Formation Lap" on, runs the oval's script in race phase 2
// (no camera update, as on the dedicated server) and moves on to the formation lap
// when the script ends, or at once without one.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "ai/steward.h"
#include "presentation/camera_manager.h"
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
  if (!b.RunUntil([] { return gGame.racePhase != 2; }, 200.0)) return -1;
  EXPECT_EQ(gGame.racePhase, 3);
  EXPECT_FALSE(gSteward.script.IsRunning());
  return b.Now() - start;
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

}  // namespace
