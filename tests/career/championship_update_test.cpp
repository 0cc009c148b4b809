// The championship record's update after a session, over a player's slot set up
// here, and the grid ranking of the race field.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ai/steward.h"
#include "career/championship.h"
#include "common/key_tree.h"
#include "net/NetComm.h"
#include "net/net_comm_impl.h"
#include "presentation/Replay.h"
#include "race/dynman.h"
#include "shell/game.h"
#include "shell/plrfile.h"
#include "shell/scene_list.h"
#include "tests/support/reset_managers.h"
#include "tests/support/test_support.h"

namespace {

// A best lap of -1 means that no lap was timed. One lap is then taken off the count, so 5 laps are
// recorded as 4.
constexpr float kNoBest = -1.0f;

// The defaults describe a championship race that counts: 10 laps, from third to second, with one
// other car. A row names only what differs, and the names must follow the order of the members
// here, as designated initializers require.
struct Session {
  int32_t settingsType = PlayerFile::kChampionship;
  int32_t sessionType = kSessionRace;
  bool pending = true;
  int32_t replayMode = 0;
  bool noPlayer = false;
  int32_t laps = 10;
  float best = 40.0f;
  int32_t start = 3;
  int32_t place = 2;
  int32_t lapsLed = 0;
  // More than the 2 laps the player leads in one row and fewer than the 9 in others, so the bonus
  // for leading most can be tested both ways.
  int32_t otherLed = 5;  // the other car's laps led
  int32_t opponentsNow = 0;  // the current "Opponents"
  float raceLength = 0.5f;
};

// What the record holds beforehand. A `statBest` of 0 means that no statistic is made at all.
struct Before {
  int32_t totalRaces = 0;
  int32_t racesWithAI = 0;
  float statBest = 0.0f;
  float avgStart = 0.0f, avgFinish = 0.0f, avgDistance = 0.0f, avgStrength = 0.0f;
};

// `races` is the increase, while `racesWithAI` and the averages are final values. When `races` is
// 0 the test compares those with Before instead, so the zeros in such rows are only fillers.
struct After {
  int32_t totalLaps, statLaps;
  float statBest;
  int32_t races, poles, wins, points;
  float avgStart, avgFinish, avgDistance, avgStrength;
  int32_t racesWithAI;
};

class ChampionshipUpdateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    swtest::ResetAllManagers();
    dir.Enter();
    // Places 1..3 score 175, 170, 165 (one child by value, the others by name).
    ASSERT_TRUE(swtest::WriteFile(dir.Join("game.gdb"), "SeasonScoringInfo\n{\n  P1 = 175\n  170\n  165\n}\n"));
    ASSERT_TRUE(gGameDatabase.Load("game.gdb", nullptr));
    // The one scene listed, so the laps must be credited to its statistic.
    gSceneList.AddSceneFile("Season04\\Tracks\\Oval\\Oval.scn");
  }
  void TearDown() override { swtest::ResetAllManagers(); }

  // Two cars: the player in slot 0, another in slot 1.
  void Run(const Session& s, const Before& b) {
    // First of all, because it would wipe the values planted below.
    gChampionship.ResetForTest();
    gChampionship.TotalRaces = b.totalRaces;
    gChampionship.TotalRacesWithAI = b.racesWithAI;
    gChampionship.AvgStartPosition = b.avgStart;
    gChampionship.AvgFinishPosition = b.avgFinish;
    gChampionship.AvgRaceDistance = b.avgDistance;
    gChampionship.AvgOpponentStrength = b.avgStrength;
    // TrackStatFor makes the statistic if there is none. It is called only for rows with a stored
    // time, so in the others the update itself has to make it.
    if (b.statBest != 0.0f) gChampionship.TrackStatFor("Season04\\Tracks\\Oval\\Oval.scn")->BestLapTime = b.statBest;
    gChampionship.SetRacePending(s.pending);

    gPlayerFile.settingsType.value = s.settingsType;
    gPlayerFile.noPlayer = s.noPlayer ? 1 : 0;
    gPlayerFile.opponents[PlayerFile::kCurrent].value = s.opponentsNow;
    gPlayerFile.raceLength[PlayerFile::kCurrent].value = s.raceLength;
    // Three different strengths, so the average shows which one was used: 110 for the
    // championship, 90 for the career, 80 otherwise.
    gPlayerFile.aiDriverStrength.value = 80;
    gPlayerFile.aiDriverStrengthChampionship.value = 110;
    gPlayerFile.aiDriverStrengthCareer.value = 90;
    gGame.sessionType = s.sessionType;
    gReplayManager.mode = s.replayMode;

    gDynMan.activeCount = 2;
    for (int i = 0; i < 2; ++i) {
      gDynMan.activeList[i] = &gDynMan.slots[i];
      gDynMan.slots[i].slotId = i;
      gDynMan.slots[i].scoring.slotId = i;
    }
    // The player's car is found through this index; the second car matters only for its laps led.
    gDynMan.playerIndex = 0;
    ScoringRecord& p = gDynMan.slots[0].scoring;
    p.lapsCompleted = s.laps;
    p.bestLap = s.best;
    p.startingOrder = s.start;
    p.position = s.place;
    p.lapsLed = s.lapsLed;
    gDynMan.slots[1].scoring.lapsLed = s.otherLed;

    gChampionship.UpdateAfterSession();
  }

  swtest::ScopedTempDir dir;
};

TEST_F(ChampionshipUpdateTest, AfterSessionTable) {
  struct Case {
    const char* name;
    Session s;
    Before b;
    After a;
  };
  // Second place, worked out: 170 for the place, 5 for leading and 5 for leading most make 180.
  // With one race before, start is (3 + 1) / 2 = 2, finish (4 + 2) / 2 = 3, distance (20 + 50) / 2
  // = 35 and strength (100 + 110) / 2 = 105. In the career row the stored -1 counts as no races,
  // so the old 70 has no weight and the result is 90.
  const Case cases[] = {
      {"no local player's car", {.noPlayer = true}, {}, {0, 0, 0.0f, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {"replay playing back", {.replayMode = 2}, {}, {0, 0, 0.0f, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {"driving school", {.settingsType = PlayerFile::kSchool}, {}, {0, 0, 0.0f, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {"best -1.0: one lap less, no best time",
       {.sessionType = kSessionPractice1, .laps = 5, .best = kNoBest},
       {},
       {4, 4, 0.0f, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {"0 laps add nothing", {.sessionType = kSessionWarmup, .laps = 0}, {}, {0, 0, 0.0f, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {"a faster lap replaces the stored one",
       {.sessionType = kSessionQualify, .laps = 3, .best = 39.5f},
       {.statBest = 40.0f},
       {3, 3, 39.5f, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {"a slower lap does not",
       {.sessionType = kSessionQualify, .laps = 3, .best = 41.0f},
       {.statBest = 40.0f},
       {3, 3, 40.0f, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {"a race without racePending counts laps only",
       {.pending = false},
       {},
       {10, 10, 40.0f, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {"racePending outside a race counts laps only",
       {.sessionType = kSessionQualify},
       {},
       {10, 10, 40.0f, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {"first championship race: exact averages and points by value",
       {.start = 7, .place = 1, .lapsLed = 2},
       {},
       {10, 10, 40.0f, 1, 0, 1, 180, 7.0f, 1.0f, 50.0f, 110.0f, 1}},
      {"second place scores by name, +5 +5 for leading most",
       {.start = 1, .place = 2, .lapsLed = 9},
       {.totalRaces = 1, .racesWithAI = 1, .avgStart = 3.0f, .avgFinish = 4.0f, .avgDistance = 20.0f,
        .avgStrength = 100.0f},
       {10, 10, 40.0f, 1, 1, 0, 180, 2.0f, 3.0f, 35.0f, 105.0f, 2}},
      {"place 49 goes in as 48, length 0.01 as 3",
       {.place = 49, .raceLength = 0.01f},
       {},
       {10, 10, 40.0f, 1, 0, 0, 0, 3.0f, 48.0f, 3.0f, 110.0f, 1}},
      {"career strength; a stored -1 becomes 1",
       {.settingsType = PlayerFile::kCareer, .place = 3},
       {.racesWithAI = -1, .avgStrength = 70.0f},
       {10, 10, 40.0f, 1, 0, 0, 165, 3.0f, 3.0f, 50.0f, 90.0f, 1}},
      {"quick race won from pole: a race and a win only",
       {.settingsType = PlayerFile::kQuick, .start = 1, .place = 1, .lapsLed = 9, .opponentsNow = 0},
       {},
       {10, 10, 40.0f, 1, 0, 1, 0, 1.0f, 1.0f, 50.0f, 0.0f, 0}},
      {"practice type with opponents: the current strength",
       {.settingsType = PlayerFile::kPractice, .opponentsNow = 3},
       {},
       {10, 10, 40.0f, 1, 0, 0, 0, 3.0f, 2.0f, 50.0f, 80.0f, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Run(c.s, c.b);
    const ChampionshipRecord& r = gChampionship;
    EXPECT_EQ(r.TotalLaps, c.a.totalLaps);
    // Looked up with the extension in upper case, although the statistic was planted with .scn.
    // The result is null when the update made none, which the next checks read as 0.
    const TrackStat* t = r.FindTrackStat("Season04\\Tracks\\Oval\\Oval.SCN");
    EXPECT_EQ(t ? t->TotalNumLaps : 0, c.a.statLaps);
    EXPECT_EQ(t ? t->BestLapTime : 0.0f, c.a.statBest);
    EXPECT_EQ(r.TotalRaces, c.b.totalRaces + c.a.races);
    EXPECT_EQ(r.TotalPoles, c.a.poles);
    EXPECT_EQ(r.TotalWins, c.a.wins);
    EXPECT_EQ(r.TotalPointsScored, c.a.points);
    EXPECT_FLOAT_EQ(r.AvgStartPosition, c.a.races ? c.a.avgStart : c.b.avgStart);
    EXPECT_FLOAT_EQ(r.AvgFinishPosition, c.a.races ? c.a.avgFinish : c.b.avgFinish);
    EXPECT_FLOAT_EQ(r.AvgRaceDistance, c.a.races ? c.a.avgDistance : c.b.avgDistance);
    EXPECT_FLOAT_EQ(r.AvgOpponentStrength, c.a.races ? c.a.avgStrength : c.b.avgStrength);
    EXPECT_EQ(r.TotalRacesWithAI, c.a.races ? c.a.racesWithAI : c.b.racesWithAI);
    // Cleared past the gate whatever happened.
    const bool gated = c.s.noPlayer || c.s.replayMode == 2 || c.s.settingsType == PlayerFile::kSchool;
    // The flag survives only where the update returned early; past that point it is cleared even
    // if no race was counted, so a later session cannot use it.
    EXPECT_EQ(r.racePending, gated && c.s.pending);
  }
}

// Race control's end of a session updates the record, except where another place
// does: the championship ceremony (Settings Type 4) and the event change of a network
// game. Either way a client's laps would count twice.
TEST_F(ChampionshipUpdateTest, StewardPostUpdatesUnlessAnotherPlaceDoes) {
  struct Case {
    const char* name;
    int32_t settingsType;
    int32_t networkMode;
    int32_t laps;
  };
  // The 10 is the default number of laps of a Session, added once. The rows with 0 expect Post to
  // leave the record untouched.
  const Case cases[] = {
      {"quick race", PlayerFile::kQuick, 0, 10},
      {"career", PlayerFile::kCareer, 0, 10},
      {"championship: the ceremony updates", PlayerFile::kChampionship, 0, 0},
      {"network game: the event change updates", PlayerFile::kQuick, 3, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Run({.settingsType = c.settingsType, .sessionType = kSessionPractice1}, {});
    // Run has already updated the record once. The reset removes those laps, so that only what
    // Post adds is counted.
    gChampionship.ResetForTest();
    gNetComm.Impl().networkMode = c.networkMode;
    gSteward.Post();
    EXPECT_EQ(gChampionship.TotalLaps, c.laps);
    // A global that would otherwise make the next row, or a later test, run as a network game.
    gNetComm.Impl().networkMode = 0;
  }
}

TEST_F(ChampionshipUpdateTest, TotalsSaturate) {
  // Sets up the slots and the player file; the second update below then runs over the same
  // session.
  Run({.sessionType = kSessionPractice1}, {});
  // Seven below the limit, so the 10 laps would overflow by 3 without the check.
  gChampionship.TotalLaps = 2147483640;
  gChampionship.UpdateAfterSession();
  EXPECT_EQ(gChampionship.TotalLaps, 2147483647);
}

TEST_F(ChampionshipUpdateTest, RankFieldByGridPlace) {
  struct Case {
    const char* name;
    std::vector<int32_t> starts;  // by slot
    std::vector<int32_t> positions;
  };
  // In the first row slot 2 leads, and slots 0 and 1 share order 2, so the lower id gets place 2.
  // In the second a plain sort would put -1 at the front; it has to count as behind every real
  // place.
  const Case cases[] = {
      {"ties by slot id", {2, 2, 1}, {2, 3, 1}},
      {"no starting place comes last", {-1, 2, 1}, {3, 2, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int32_t n = static_cast<int32_t>(c.starts.size());
    gDynMan.activeCount = n;
    for (int32_t i = 0; i < n; ++i) {
      // Listed in reverse, so the order is not the active list's.
      gDynMan.activeList[n - 1 - i] = &gDynMan.slots[i];
      gDynMan.slots[i].slotId = i;
      gDynMan.slots[i].scoring.startingOrder = c.starts[i];
      // Places start at 1, so -1 cannot be mistaken for a result, nor can a value left by the row
      // before.
      gDynMan.slots[i].scoring.position = -1;
    }
    RankFieldByGridPlace();
    for (int32_t i = 0; i < n; ++i) EXPECT_EQ(gDynMan.slots[i].scoring.position, c.positions[i]) << "slot " << i;
  }
}

}  // namespace
