// Race control on the scripted-car bench: the real server on the generated oval,
// cars driven by script, laps counted from the engine's trigger hits.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "ai/steward.h"
#include "engine/vidman.h"
#include "net/dedicated_server.h"
#include "race/dynman.h"
#include "shell/game.h"
#include "tests/ai/scripted_bench.h"

namespace {

using bench::ScriptedBench;

TEST(ScriptedBenchTest, PracticeCountsLapsFromTheTriggersAndEndsOnTheClock) {
  ScriptedBench b;
  b.AddCar(0);
  b.AddCar(1);
  b.SetScoringKey("Practice4Duration", "2");
  ASSERT_TRUE(b.Start());
  EXPECT_EQ(gGame.sessionType, 4);
  ASSERT_TRUE(b.RunUntil([] { return gGame.racePhase == 5; }, 10.0));
  const double lap = ScriptedBench::LapLength();
  b.PlaceAt(0, -30.0);
  b.PlaceAt(1, -60.0);
  b.SetSpeed(0, 60.0f);
  b.SetSpeed(1, 50.0f);
  const double start = b.Now();
  ASSERT_TRUE(b.RunUntil([] { return gGame.racePhase == 8; }, 130.0));
  EXPECT_NEAR(b.Now(), 125.0, 0.05);
  const ScoringRecord& a = gDynMan.slots[0].scoring;
  const ScoringRecord& c = gDynMan.slots[1].scoring;
  // Laps completed: whole laps since the first line crossing.
  const int laps_a = static_cast<int>(std::floor((60.0 * (125.0 - start) - 30.0) / lap));
  const int laps_c = static_cast<int>(std::floor((50.0 * (125.0 - start) - 60.0) / lap));
  EXPECT_EQ(a.lapsCompleted, laps_a);
  EXPECT_EQ(c.lapsCompleted, laps_c);
  EXPECT_NEAR(a.bestLap, lap / 60.0, 0.03);
  EXPECT_NEAR(c.bestLap, lap / 50.0, 0.03);
  EXPECT_NEAR(a.bestSplit[0], lap / 3 / 60.0, 0.03);
  EXPECT_NEAR(a.bestSplit[1], 2 * lap / 3 / 60.0, 0.03);
  // The practice order: the faster best lap first.
  EXPECT_EQ(gSteward.runningOrder[0], 0);
  EXPECT_EQ(gSteward.runningOrder[1], 1);
  EXPECT_EQ(gSteward.runningOrder[2], 255);
  // The loop opens qualifying 60 s after the end.
  const int64_t ended = b.Frames();
  ASSERT_TRUE(b.RunUntil([] { return gGame.sessionType == 5; }, 70.0));
  EXPECT_NEAR((b.Frames() - ended) * ScriptedBench::kFrameSeconds, 60.0, 0.1);
  EXPECT_EQ(gGame.racePhase, 0);
  EXPECT_LT(b.Now(), 1.0);  // the session clock starts again
}

}  // namespace
