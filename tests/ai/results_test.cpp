// The race results file, read back by an independent reader (tests/ai/results_reader.py).
#include <gtest/gtest.h>

#include <string>

#include "ai/steward.h"
#include "platform/clock.h"
#include "platform/fs.h"
#include "race/event_queue.h"
#include "shell/config.h"
#include "shell/plrfile.h"
#include "tests/race/race_fixture.h"
#include "tests/support/test_support.h"

namespace {

using racetest::RaceTest;

// Feeds timed line crossings to the scoring records of three cars, has gSteward write the results,
// and checks the file with an external Python reader or by text search. The fixed clock makes the
// file name predictable. SetUp enters a temporary folder and gives the green at 40 s; Run must
// follow it, and the write comes last.
plat::LocalTime FixedTime() { return {2026, 3, 7, 9, 5, 2}; }

class ResultsTest : public RaceTest {
 protected:
  void SetUp() override {
    RaceTest::SetUp();
    dir_.Enter();
    gConfig.SetLogDir("Log\\Deep");
    plat::SetLocalTimeSource(FixedTime);
    MakeField(3);
    gGame.phase = Game::kRun;
    gGame.sessionType = 7;
    gPlayerFile.flagRules[PlayerFile::kCurrent].SetClamped(2);
    // Set before ResetForSession, which sizes the lap arrays from it.
    gSteward.raceLaps = 4;
    for (int i = 0; i < 3; ++i) {
      VehicleSlot& s = gDynMan.slots[i];
      s.scoring.ResetForSession();
      s.scoring.sector = 2;
      s.scoring.startingOrder = i + 1;
    }
    gDynMan.slots[0].SetDriverName("Ana Roe");
    gDynMan.slots[1].SetDriverName("Bo\nPlace=1");  // a forged line must stay inside its value
    gDynMan.slots[2].SetDriverName("Cy Dee");
    gGame.racePhase = 5;
    gSteward.GreenFlag(40.0f, -1);
  }
  void TearDown() override {
    // The time source is global; left in place, it would give later tests the fixed time.
    plat::SetLocalTimeSource(nullptr);
    RaceTest::TearDown();
  }
  // Car i crosses the line at `start`, then runs `n` laps of `lap` seconds.
  void Run(int i, float start, int n, float lap) {
    ScoringRecord& r = gDynMan.slots[i].scoring;
    r.CrossTimingLine(0, start);
    for (int k = 1; k <= n; ++k) {
      const float t = start + lap * static_cast<float>(k);
      r.CrossTimingLine(1, t - lap * 0.6f);
      r.CrossTimingLine(2, t - lap * 0.3f);
      r.CrossTimingLine(0, t);
    }
    gOutgoingQueue.Discard();
  }
  std::string ResultsPath() const { return dir_.Join("Log/Deep/Results/2026_03_07_09_05_02.txt"); }
  int Read(const std::string& expected_json) {
    const std::string json = dir_.Join("expected.json");
    EXPECT_TRUE(swtest::WriteFile(json, expected_json));
    std::string out;
    // The reader's error output is merged into out, so a failed check shows its reason.
    const int rc = swtest::RunCommand("/usr/bin/python3 '" + swtest::SourceDir() + "/tests/ai/results_reader.py' '" +
                                          ResultsPath() + "' '" + json + "' 2>&1",
                                      &out);
    EXPECT_EQ(rc, 0) << out;
    return rc;
  }
  swtest::ScopedTempDir dir_;
};

TEST_F(ResultsTest, AFinishedRaceReadsBackWithItsLapsPlacesAndChecksum) {
  // Cars 1 and 2 run before car 0, whose fourth lap at 285 s ends the race; after that, their next
  // crossing would finish them early.
  Run(1, 46.0f, 3, 62.5f);  // a lap down when the leader finishes
  Run(2, 47.0f, 1, 70.0f);  // then out
  Run(0, 45.0f, 4, 60.0f);
  gDynMan.slots[0].scoring.position = 1;
  gDynMan.slots[1].scoring.position = 2;
  gDynMan.slots[2].scoring.position = 3;
  // Set before Retire, which keeps a reason already present.
  gDynMan.slots[2].scoring.retireReason = 1;
  gDynMan.slots[2].scoring.Retire(true, true);
  gOutgoingQueue.Discard();
  // Half of four laps is two, reached during car 1's run; without it no file is written.
  ASSERT_TRUE(gSteward.halfDistance);
  gSteward.Post();
  // The line break in car 1's name is expected back as a space.
  Read(R"({"time_string": "2026_03_07_09_05_02", "tolerance": 0.0015, "slots": [
      {"slot": 0, "place": 1, "laps": 4, "lap_times": [60, 60, 60, 60], "driver": "Ana Roe"},
      {"slot": 1, "place": 2, "laps": 3, "lap_times": [62.5, 62.5, 62.5], "driver": "Bo Place=1"},
      {"slot": 2, "place": 3, "laps": 1, "lap_times": [70], "driver": "Cy Dee"}]})");
  // The lap arrays go with the session.
  EXPECT_EQ(gDynMan.slots[0].scoring.lapCapacity, 0);
}

TEST_F(ResultsTest, WrittenOnlyForARaceThatGotHalfWayWithStatisticsOn) {
  struct Row {
    int session;
    bool half;
    int output;
    bool written;
  } const kRows[] = {{7, true, 1, true}, {7, false, 1, false}, {4, true, 1, false}, {7, true, 0, false}};
  // Rows two to four each change one condition of the first, so each condition alone must stop the
  // write.
  for (const Row& r : kRows) {
    SCOPED_TRACE(testing::Message() << r.session << r.half << r.output);
    // Every row uses the same file name, so the first row's file would otherwise look like output
    // from the second.
    plat::RemoveFile("Log\\Deep\\Results\\2026_03_07_09_05_02.txt");
    gGame.sessionType = r.session;
    gSteward.halfDistance = r.half;
    gPlayerFile.outputRaceStatistics.value = static_cast<uint8_t>(r.output);
    gSteward.WriteResults();
    std::string text;
    EXPECT_EQ(swtest::ReadFile(ResultsPath(), text), r.written);
  }
}

TEST_F(ResultsTest, ThousandAndOneLapsWriteTheThousandKept) {
  // The reset below must follow this, so the arrays are sized for the new race length.
  gSteward.raceLaps = 1001;
  ScoringRecord& r = gDynMan.slots[0].scoring;
  r.ResetForSession();
  r.sector = 2;
  gSteward.GreenFlag(40.0f, -1);
  Run(0, 45.0f, 1001, 1.0f);
  ASSERT_EQ(r.lapsCompleted, 1001);
  gSteward.halfDistance = true;
  gSteward.WriteResults();
  std::string text;
  ASSERT_TRUE(swtest::ReadFile(ResultsPath(), text));
  EXPECT_NE(text.find("Total Laps=1001\n"), std::string::npos);
  // Lap indexes start at 0, so 999 is the thousandth entry. The total still counts all 1001 laps.
  EXPECT_NE(text.find("Lap=(999, "), std::string::npos);
  EXPECT_EQ(text.find("Lap=(1000, "), std::string::npos);
}

TEST_F(ResultsTest, AFolderThatCannotBeMadeLeavesNoFileAndSaysWhy) {
  // A file where the folder should be.
  ASSERT_TRUE(swtest::WriteFile(dir_.Join("Log/Deep/Results"), "x"));
  // Meets the half-distance condition, so the write gets as far as needing the folder.
  gSteward.halfDistance = true;
  testing::internal::CaptureStderr();
  gSteward.WriteResults();
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("Results"), std::string::npos) << err;
}

}  // namespace
