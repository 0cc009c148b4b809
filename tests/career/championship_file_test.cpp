// Championship.bch: the writer against a file typed from the layout, the reader's
// rules and bounds, and the replacement of the file whole or not at all.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <string>
#include <vector>

#include "career/championship.h"
#include "common/trace.h"
#include "shell/scene_list.h"
#include "tests/support/reset_managers.h"
#include "tests/support/test_support.h"

namespace {

// Typed by hand: unquoted names upper-case (the reader upper-cases them), floats
// exact in binary.
const char kHead[] =
    "[CAREER]\n"
    "AbortedSeasons=1\n"
    "TotalLaps=120\n"
    "TotalRaces=3\n"
    "TotalRacesWithAI=2\n"
    "TotalPointsScored=355\n"
    "TotalChampionships=0\n"
    "TotalWins=1\n"
    "TotalPoles=1\n"
    "TotalLapRecords=2\n"
    "AvgStartPosition=35.500000\n"
    "AvgFinishPosition=2.250000\n"
    "AvgRaceDistance=10.000000\n"
    "AvgOpponentStrength=97.500000\n"
    "[CAREERSEASON]\n"
    "SeasonStatus=2\n"
    "RaceSession=5\n"
    "RaceOver=0\n"
    "CurrentRace=3\n"
    "Event=OVAL\n"
    "Event=HILLS\n"
    "[PLAYER]\n"
    "Name=\"Max Racer\"\n"
    "VehFile=\"Season04\\Vehicles\\A\\A.veh\"\n"
    "ModFile=\"Mods\\x.mod\"\n"
    "RCDFile=\"\"\n"
    "FinishResult00=1\n"
    "FinishPosition00=2\n"
    "FinishPoints00=170\n"
    "FinishResult03=0\n"
    "FinishPosition03=0\n"
    "FinishPoints03=0\n"
    "SeasonPoints=170\n"
    "PointsPosition=1\n"
    "PolesTaken=0\n"
    "LapsLead=3\n"
    "LapsCompleted=50\n"
    "OriginalGridPosition=2\n"
    "CurrentGridPosition=2\n"
    "ControlType=0\n"
    "Active=1\n"
    "\n"
    "[OPPONENT00]\n"
    "Name=\"Dee One\"\n"
    "VehFile=\"Season04\\Vehicles\\B\\B.veh\"\n"
    "ModFile=\"\"\n"
    "RCDFile=\"Rcd\\d1.rcd\"\n"
    "FinishResult00=0\n"
    "FinishPosition00=1\n"
    "FinishPoints00=185\n"
    "SeasonPoints=185\n"
    "PointsPosition=0\n"
    "PolesTaken=1\n"
    "LapsLead=40\n"
    "LapsCompleted=49\n"
    "OriginalGridPosition=0\n"
    "CurrentGridPosition=0\n"
    "ControlType=1\n"
    "Active=1\n"
    "\n"
    "[OPPONENT46]\n"
    "Name=\"Dee Last\"\n"
    "VehFile=\"Season04\\Vehicles\\C\\C.veh\"\n"
    "ModFile=\"\"\n"
    "RCDFile=\"\"\n"
    "SeasonPoints=0\n"
    "PointsPosition=2\n"
    "PolesTaken=0\n"
    "LapsLead=0\n"
    "LapsCompleted=0\n"
    "OriginalGridPosition=1\n"
    "CurrentGridPosition=1\n"
    "ControlType=1\n"
    "Active=1\n"
    "\n"
    "\n";

// The blocks carry no closing empty line, so joined together each one opens inside the one before
// it. They are kept apart so that Fixture can join them in either order.
const char* const kStats[] = {
    "[PLAYERTRACKSTAT]\nTrackName=OVAL\nTrackFile=SEASON04\\TRACKS\\OVAL\\OVAL.SCN\nTotalNumLaps=100\n"
    "BestLapTime=35.500000\n",
    "[PLAYERTRACKSTAT]\nTrackName=HILLS\nTrackFile=SEASON04\\TRACKS\\HILLS\\HILLS.SCN\nTotalNumLaps=20\n"
    "BestLapTime=81.250000\n",
    "[PLAYERTRACKSTAT]\nTrackName=SHORT\nTrackFile=SEASON04\\TRACKS\\SHORT\\SHORT.SCN\nTotalNumLaps=0\n"
    "BestLapTime=0.000000\n",
};

// Appends the statistics in list order or back to front: with `reversed`, 2 - i takes SHORT,
// HILLS, OVAL. One read turns the order round, so a test needs both forms of the same content.
std::string Fixture(bool reversed) {
  std::string s = kHead;
  for (int i = 0; i < 3; ++i) s += kStats[reversed ? 2 - i : i];
  // The one empty line closes the innermost block only; the two around it are closed by the end of
  // the text.
  return s + "\n";
}

// The totals of a record with nothing in it. It stops before the statistics and the closing empty
// line, which the test appends itself.
const char kTotalsZero[] =
    "[CAREER]\nAbortedSeasons=0\nTotalLaps=0\nTotalRaces=0\nTotalRacesWithAI=0\nTotalPointsScored=0\n"
    "TotalChampionships=0\nTotalWins=0\nTotalPoles=0\nTotalLapRecords=0\nAvgStartPosition=0.000000\n"
    "AvgFinishPosition=0.000000\nAvgRaceDistance=0.000000\nAvgOpponentStrength=0.000000\n";

// Each test gets cleared managers and a temporary folder as its working folder, so the code under
// test can be handed the bare name "Championship.bch" while Put and Get reach the same file
// through dir.Join.
class ChampionshipFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    swtest::ResetAllManagers();
    dir.Enter();
  }
  // The managers are process-wide objects, so what a test leaves in them would otherwise reach the
  // next suite in the same program.
  void TearDown() override { swtest::ResetAllManagers(); }

  bool Put(const std::string& content, const char* name = "Championship.bch") {
    return swtest::WriteFile(dir.Join(name), content);
  }
  // The read is checked with EXPECT because a fatal ASSERT cannot stand in a function that returns
  // a value. After a failed read the test goes on with whatever `s` holds, and its own comparison
  // reports the rest.
  std::string Get(const char* name = "Championship.bch") {
    std::string s;
    EXPECT_TRUE(swtest::ReadFile(dir.Join(name), s));
    return s;
  }
  // Loads `content` into a cleared record.
  bool Load(const std::string& content) {
    // The reset gives every call the same start, whatever an earlier text left behind, so a table
    // of texts can run within one test.
    gChampionship.ResetForTest();
    // The && stops at a failed write; otherwise Load could read the file of the case before and
    // seem to succeed.
    return Put(content) && gChampionship.Load("Championship.bch");
  }
  // Lists the TrackFile of each statistic in the record's own order, so one vector comparison
  // checks which were kept, how many there are and how they are ordered.
  std::vector<std::string> StatFiles() const {
    std::vector<std::string> out;
    for (const auto& t : gChampionship.trackStats) out.push_back(t->TrackFile);
    return out;
  }

  swtest::ScopedTempDir dir;
};

// The round trip takes two passes because every read reverses the nested statistics: the first
// save must give the fixture with its statistics turned round, the second the typed bytes again.
// Comparing whole files also covers the fields that are not checked one by one.
TEST_F(ChampionshipFileTest, TypedFixtureLoadsAndSavesTheSameBytes) {
  ASSERT_TRUE(Load(Fixture(false)));
  const ChampionshipRecord& r = gChampionship;
  EXPECT_EQ(r.TotalPointsScored, 355);
  EXPECT_EQ(r.AvgStartPosition, 35.5f);
  ASSERT_EQ(r.seasons.size(), 1u);
  const ChampionshipSeason& s = *r.seasons[0];
  EXPECT_EQ(s.RaceSession, 5);
  EXPECT_EQ(s.CurrentRace, 3);
  ASSERT_EQ(s.events.size(), 2u);
  EXPECT_EQ(s.events[1], "HILLS");
  EXPECT_EQ(s.player.Name, "Max Racer");
  // Race 3 is in the file with the value 0 and race 1 is not there at all. The first must read as
  // 0 and the second keep its -1, since the save below has to write the one and leave out the
  // other.
  EXPECT_EQ(s.player.FinishPosition[3], 0);
  EXPECT_EQ(s.player.FinishPosition[1], -1);
  EXPECT_EQ(s.opponents[0].RcdFile, "Rcd\\d1.rcd");
  EXPECT_EQ(s.opponents[0].FinishPoints[0], 185);
  // 46 is the highest entry number the reader takes, so this checks the end of the array, with the
  // unlisted entries before it left inactive.
  EXPECT_TRUE(s.opponents[46].Active);
  EXPECT_FALSE(s.opponents[1].Active);
  // Entries 0 and 46 are counted although they are far apart: the count goes by Active, not by the
  // first gap.
  EXPECT_EQ(s.CountOpponents(), 2);
  // The blocks nest: the last in the file is listed first.
  EXPECT_EQ(StatFiles(), (std::vector<std::string>{"SEASON04\\TRACKS\\SHORT\\SHORT.SCN",
                                                   "SEASON04\\TRACKS\\HILLS\\HILLS.SCN",
                                                   "SEASON04\\TRACKS\\OVAL\\OVAL.SCN"}));
  EXPECT_EQ(gChampionship.trackStats[1]->BestLapTime, 81.25f);

  // Save writes the list front to back, so SHORT, which was closed first on reading, now leads the
  // file.
  ASSERT_TRUE(gChampionship.Save("Championship.bch"));
  EXPECT_EQ(Get(), Fixture(true));
  // Loading again without a reset also shows that Load replaces the record. Had the old statistics
  // stayed, the new ones would have been dropped as duplicates and the order would not have turned
  // back.
  ASSERT_TRUE(gChampionship.Load("Championship.bch"));
  ASSERT_TRUE(gChampionship.Save("Championship.bch"));
  EXPECT_EQ(Get(), Fixture(false));
}

TEST_F(ChampionshipFileTest, EdgeCases) {
  // No season: the totals, every listed scene's statistic, the empty line.
  gSceneList.AddSceneFile("Season04\\Tracks\\Oval\\Oval.scn");
  // The doubled folder has to survive in TrackFile while TrackName stays the plain "Hills".
  gSceneList.AddSceneFile("Season04\\Tracks\\Hills\\Hills\\Hills.scn");
  gSceneList.SelectIndex(1);
  ASSERT_TRUE(gChampionship.Save("Championship.bch"));
  // The record held no statistics before the save, so these two were made from the scene list.
  // They keep the case they were added with, apart from the extension, which comes out as .SCN.
  EXPECT_EQ(Get(), std::string(kTotalsZero) +
                       "[PLAYERTRACKSTAT]\nTrackName=Oval\nTrackFile=Season04\\Tracks\\Oval\\Oval.SCN\n"
                       "TotalNumLaps=0\nBestLapTime=0.000000\n"
                       "[PLAYERTRACKSTAT]\nTrackName=Hills\nTrackFile=Season04\\Tracks\\Hills\\Hills\\Hills.SCN\n"
                       "TotalNumLaps=0\nBestLapTime=0.000000\n\n");
  // Making the statistics leaves the current scene as it was.
  EXPECT_EQ(gSceneList.CurrentIndex(), 1);

  // Upper-cased names read back still find their statistic.
  ASSERT_TRUE(gChampionship.Load("Championship.bch"));
  ASSERT_EQ(gChampionship.trackStats.size(), 2u);
  // Hills was written second and so nested inside Oval; it closes first and comes to the front.
  EXPECT_EQ(gChampionship.trackStats[0]->TrackName, "HILLS");
  // The pointers are compared, not the contents: the mixed-case name has to lead to the very
  // object read from the file.
  EXPECT_EQ(gChampionship.FindTrackStat("Season04\\Tracks\\Oval\\Oval.scn"), gChampionship.trackStats[1].get());
  // TrackStatFor makes a statistic when it finds none. Getting the existing object back shows that
  // a difference in case does not add a second one for the same track.
  EXPECT_EQ(gChampionship.TrackStatFor("season04\\tracks\\hills\\hills\\HILLS.SCN"),
            gChampionship.trackStats[0].get());

  // A finished season followed by a new one: one season written, one read back.
  gChampionship.seasons.push_back(std::make_unique<ChampionshipSeason>());
  gChampionship.seasons.back()->SeasonStatus = ChampionshipSeason::kOver;
  gChampionship.seasons.push_back(std::make_unique<ChampionshipSeason>());
  gChampionship.seasons.back()->SeasonStatus = ChampionshipSeason::kRunning;
  ASSERT_TRUE(gChampionship.Save("Championship.bch"));
  ASSERT_TRUE(gChampionship.Load("Championship.bch"));
  // A single season could be either of the two; the status below tells that the finished one was
  // left out.
  ASSERT_EQ(gChampionship.seasons.size(), 1u);
  EXPECT_EQ(gChampionship.CurrentSeasonStatus(), ChampionshipSeason::kRunning);
}

TEST_F(ChampionshipFileTest, ReadingRules) {
  // `stats` holds the TrackFile values in list order. `totalLaps` doubles as a probe: the texts
  // place TotalLaps lines so that the value left at the end tells where the reader stopped.
  struct Case {
    const char* name;
    std::string text;
    size_t seasons;
    std::vector<std::string> stats;
    int32_t totalLaps;
  };
  // The block is left open on purpose. In "a season then the totals" the added newline forms the
  // empty line that closes it, so TotalLaps=4 belongs to the record.
  const std::string season = "[CAREERSEASON]\nSeasonStatus=2\n";
  // The last row, step by step: the first empty line closes B, so TotalNumLaps=4 goes to A; the
  // second closes A; TotalLaps=9 is then the record's; the third ends the record and TotalLaps=1
  // is not read. In the duplicate row the inner a.scn closes first, is upper-cased to A.SCN, and
  // the outer block is dropped when it closes.
  const Case cases[] = {
      {"unknown keys and lines ignored", "[CAREER]\nColour=RED\nnonsense\nTotalLaps=7\n\n", 0, {}, 7},
      {"the [CAREER] line matches nothing", "[CAREER]=9\nTotalLaps=8\n", 0, {}, 8},
      {"an empty line ends the record", "TotalLaps=1\n\nTotalLaps=2\n", 0, {}, 1},
      {"a season block with nothing read is dropped", "[CAREERSEASON]\n\nTotalLaps=3\n", 0, {}, 3},
      {"a season then the totals", season + "\nTotalLaps=4\n", 1, {}, 4},
      {"a duplicate keeps the one appended first (the later)",
       "[PLAYERTRACKSTAT]\nTrackFile=A.SCN\nTotalNumLaps=1\n[PLAYERTRACKSTAT]\nTrackFile=a.scn\nTotalNumLaps=2\n",
       0,
       {"A.SCN"},
       0},
      {"totals inside a statistic count", "[PLAYERTRACKSTAT]\nTrackFile=X\nTotalLaps=5\n\nTotalLaps=6\n", 0, {"X"}, 6},
      {"an empty line closes only the innermost",
       "[PLAYERTRACKSTAT]\nTrackFile=A\n[PLAYERTRACKSTAT]\nTrackFile=B\n\nTotalNumLaps=4\n\nTotalLaps=9\n\nTotalLaps=1\n",
       0,
       {"B", "A"},
       9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(Load(c.text));
    EXPECT_EQ(gChampionship.seasons.size(), c.seasons);
    EXPECT_EQ(StatFiles(), c.stats);
    EXPECT_EQ(gChampionship.TotalLaps, c.totalLaps);
  }
  // "an empty line closes only the innermost": the laps went to A.
  ASSERT_TRUE(Load(cases[7].text));
  // The rows are picked by position here and below, as cases[7] and cases[5]. A row inserted
  // before them moves these checks to another text.
  EXPECT_EQ(gChampionship.FindTrackStat("A")->TotalNumLaps, 4);
  // The duplicate kept is the later block's.
  ASSERT_TRUE(Load(cases[5].text));
  EXPECT_EQ(gChampionship.trackStats[0]->TotalNumLaps, 2);

  // Entry numbers and race indexes outside the arrays are read and discarded.
  ASSERT_TRUE(Load(season +
                   "[OPPONENT47]\nName=\"Ghost\"\nActive=1\n\n[OPPONENT]\nActive=1\n\n"
                   "[OPPONENT05]\nFINISHPOSITION48=3\nFinishPosition47=4\nFinishPosition7=6\nActive=1\n\n\n"));
  ASSERT_EQ(gChampionship.seasons.size(), 1u);
  const ChampionshipSeason& s = *gChampionship.seasons[0];
  // Only [OPPONENT05] counts: 47 is one past the last entry and [OPPONENT] has no number. The
  // rejected blocks are still read up to their empty lines, so their keys do not land in the
  // season around them.
  EXPECT_EQ(s.CountOpponents(), 1);
  EXPECT_TRUE(s.opponents[5].Active);
  // 47 is the last race index and is kept; the 3 given for index 48 goes nowhere.
  EXPECT_EQ(s.opponents[5].FinishPosition[47], 4);
  EXPECT_EQ(s.opponents[5].FinishPosition[7], -1);  // the key must carry two digits
  for (const SeasonEntry& e : s.opponents) EXPECT_NE(e.Name, "Ghost");

  // Values: non-finite averages read as 0, totals saturate.
  ASSERT_TRUE(Load("AvgStartPosition=nan\nAvgRaceDistance=inf\nTotalWins=99999999999\nTotalPoles=-99999999999\n"));
  // The averages are running ones, so a stored nan or infinity would carry over into the value
  // worked out after the next race.
  EXPECT_EQ(gChampionship.AvgStartPosition, 0.0f);
  EXPECT_EQ(gChampionship.AvgRaceDistance, 0.0f);
  EXPECT_EQ(gChampionship.TotalWins, 2147483647);
  // Written as a subtraction because 2147483648 does not fit a 32-bit int, and the minus sign
  // applies only after the literal has its type.
  EXPECT_EQ(gChampionship.TotalPoles, -2147483647 - 1);
}

TEST_F(ChampionshipFileTest, NestingKeepsTheRecursiveOrderWithoutRecursion) {
  std::string text;
  // No block is closed, so each one lies inside the one before. The end of the text closes them
  // from the inside out, which puts T999 at the front and T0 at the back. 1000 stays below the
  // limit on statistics, so none is dropped.
  for (int i = 0; i < 1000; ++i) text += "[PLAYERTRACKSTAT]\nTrackFile=T" + std::to_string(i) + "\n";
  ASSERT_TRUE(Load(text));
  ASSERT_EQ(gChampionship.trackStats.size(), 1000u);
  EXPECT_EQ(gChampionship.trackStats.front()->TrackFile, "T999");
  EXPECT_EQ(gChampionship.trackStats.back()->TrackFile, "T0");

  // 200,000 nested blocks: bounded statistics, no stack.
  std::string deep;
  // The 18 bytes of each line make 3.6 million in all, well below the limit on text, so it is the
  // depth alone that is tested.
  for (int i = 0; i < 200000; ++i) deep += "[PLAYERTRACKSTAT]\n";
  // This line stands inside the innermost block and must still reach the record's total.
  deep += "TotalLaps=12\n";
  ASSERT_TRUE(Load(deep));
  EXPECT_EQ(gChampionship.TotalLaps, 12);
  // Unnamed blocks are duplicates of the first closed.
  EXPECT_EQ(gChampionship.trackStats.size(), 1u);
}

TEST_F(ChampionshipFileTest, BoundsOnWhatAFileMakes) {
  std::string text;
  // Here every block has its own empty line, so nothing nests and the list keeps the order of the
  // file: T0 to T1023 fill the 1024 places and the later ones are turned away.
  for (int i = 0; i < 1100; ++i) text += "[PLAYERTRACKSTAT]\nTrackFile=T" + std::to_string(i) + "\n\n";
  // Each season is put in front of the text so far, so the file runs from CurrentRace=19 down to
  // CurrentRace=0 and 0 is read last.
  for (int i = 0; i < 20; ++i) text = "[CAREERSEASON]\nCurrentRace=" + std::to_string(i) + "\n\n" + text;
  ASSERT_TRUE(Load(text));
  EXPECT_EQ(gChampionship.trackStats.size(), static_cast<size_t>(ChampionshipRecord::kMaxTrackStats));
  EXPECT_EQ(gChampionship.trackStats.back()->TrackFile, "T1023");
  ASSERT_EQ(gChampionship.seasons.size(), static_cast<size_t>(ChampionshipRecord::kMaxSeasons));
  // The oldest went first: the last read is current.
  EXPECT_EQ(gChampionship.CurrentRaceIndex(), 0);
  // With 20 seasons for 16 places, 19 to 16 were dropped. Seasons thus lose the oldest at the
  // limit, while statistics refuse the newest.
  EXPECT_EQ(gChampionship.seasons.front()->CurrentRace, 15);

  // A line over 255 characters is skipped whole, never read on as a line.
  const std::string tail = "TotalLaps=66";
  // The lengths sit on the limit: "TotalPoles=" has 11 characters, with 243 zeros and the 2 that
  // makes 255, which is read. "TotalLapRecords=" has 16, with 239 zeros and the 7 that makes 256,
  // which is skipped. The tails would set TotalLaps to 66 if the rest of a long line were taken
  // for a new one.
  ASSERT_TRUE(Load("TotalWins=1\nX=" + std::string(1000, 'A') + tail + "\n" + "TotalPoles=" + std::string(243, '0') +
                   "2\nTotalLapRecords=" + std::string(239, '0') + "7\nX=" + std::string(300, 'A') + tail +
                   "\nTotalRaces=5\n"));
  EXPECT_EQ(gChampionship.TotalLaps, 0);
  EXPECT_EQ(gChampionship.TotalWins, 1);
  EXPECT_EQ(gChampionship.TotalPoles, 2);  // 255 characters
  EXPECT_EQ(gChampionship.TotalLapRecords, 0);  // 256
  // The line after a skipped one is read as usual.
  EXPECT_EQ(gChampionship.TotalRaces, 5);

  // At most 16 MiB of text, also when it comes packed.
  std::string big = "TotalWins=3\n";
  while (big.size() < (size_t{17} << 20)) big += "[CAREER]" + std::string(100, 'x') + "\n";
  // The text now exceeds 17 MiB, with TotalWins ahead of the limit and TotalPoles behind it, so
  // the two totals show where reading stopped.
  big += "TotalPoles=4\n";
  ASSERT_TRUE(Put(big, "big"));
  // The repeated lines pack into a small file, so a check of the size on disk would not notice the
  // limit; the unpacked text has to be counted.
  ASSERT_EQ(swtest::RunCommand("gzip -c big > Championship.bch"), 0);
  gChampionship.ResetForTest();
  EXPECT_FALSE(gChampionship.Load("Championship.bch"));
  // Load reports failure here but keeps what it had read up to the limit, unlike a file that
  // cannot be opened, which changes nothing.
  EXPECT_EQ(gChampionship.TotalWins, 3);
  EXPECT_EQ(gChampionship.TotalPoles, 0);
}

TEST_F(ChampionshipFileTest, SaveReplacesTheFileWholeOrNotAtAll) {
  ASSERT_TRUE(Put("old bytes\n", "ro/Championship.bch"));
  // A folder where the temporary file would go (the tests may run as root, whom a
  // folder's mode does not stop).
  ASSERT_TRUE(Put("", "ro/Championship.bch.tmp/x"));
  // A value the old file does not contain: it identifies the new file after the second save and
  // shows at the end that the failed load left the record alone.
  gChampionship.TotalLaps = 5;
  EXPECT_FALSE(gChampionship.Save("ro\\Championship.bch"));
  // The failed save must not have touched the target; the new content goes to the .tmp name first.
  EXPECT_EQ(Get("ro/Championship.bch"), "old bytes\n");
  ASSERT_EQ(swtest::RunCommand("rm -r ro/Championship.bch.tmp"), 0);
  EXPECT_TRUE(gChampionship.Save("ro\\Championship.bch"));
  EXPECT_NE(Get("ro/Championship.bch").find("TotalLaps=5\n"), std::string::npos);

  // A file that cannot be opened leaves the record as it was.
  EXPECT_FALSE(gChampionship.Load("missing\\Championship.bch"));
  EXPECT_EQ(gChampionship.TotalLaps, 5);
}

TEST_F(ChampionshipFileTest, QuotesInNamesAndTheDecimalPoint) {
  gChampionship.seasons.push_back(std::make_unique<ChampionshipSeason>());
  // A double quote inside the quoted value would end the name early on reading, so the writer
  // turns it into a single one.
  gChampionship.seasons.back()->player.Name = "Max \"Flash\" R";
  gChampionship.AvgFinishPosition = 2.5f;
  // Written with a dot whatever the process locale (a locale with a decimal comma
  // made for the test).
  const std::string locales = dir.Join("locales");
  const bool made = swtest::RunCommand("mkdir -p " + locales + " && localedef -i de_DE -f UTF-8 " + locales + "/de_DE.UTF-8 >/dev/null 2>&1") == 0;
  // Copied into a string because a later setlocale call may overwrite the text its result points
  // to.
  const std::string old = std::setlocale(LC_NUMERIC, nullptr);
  // LOCPATH has to be set before setlocale, which looks there for the locale just made.
  setenv("LOCPATH", locales.c_str(), 1);
  const bool comma = made && std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr;
  // The result is held back and asserted only after the locale and the environment are restored; a
  // fatal failure here would return at once and leave the comma to the tests that follow.
  const bool saved = gChampionship.Save("Championship.bch");
  std::setlocale(LC_NUMERIC, old.c_str());
  unsetenv("LOCPATH");
  ASSERT_TRUE(saved);
  const std::string text = Get();
  EXPECT_NE(text.find("Name=\"Max 'Flash' R\"\n"), std::string::npos);
  EXPECT_NE(text.find("AvgFinishPosition=2.500000\n"), std::string::npos);
  ASSERT_TRUE(gChampionship.Load("Championship.bch"));
  // The exchange is one-way: the name comes back with single quotes, not as it was set.
  EXPECT_EQ(gChampionship.seasons.back()->player.Name, "Max 'Flash' R");
  // Skipping comes last, so every check above has already run. It only reports that the dot was
  // not tried against a decimal comma.
  if (!comma) GTEST_SKIP() << "no locale with a decimal comma could be made; the dot was checked in C only";
}

}  // namespace
