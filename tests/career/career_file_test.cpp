// Career.ini: the writer against a file typed from the layout (checked through the
// system's gzip), the reader's rules and bounds, the file replaced whole, and the
// season's statistics and calendar.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "career/career_season.h"
#include "shell/config.h"
#include "shell/plrfile.h"
#include "tests/support/reset_managers.h"
#include "tests/support/test_support.h"

namespace {

// Typed by hand: VehicleFile unquoted and upper-case (the reader upper-cases it),
// the player's newest season after 3 of 10 races, an opponent with no result in
// its second race.
const char kFixture[] =
    "SeasonType=1\n"
    "RaceIndex=3\n"
    "Session=-1\n"
    "\n"
    "Awards\n"
    "{\n"
    "  Track=\"Oval\"\n"
    "  Pole=\"SEASON04\\VEHICLES\\B\\B.VEH\"\n"
    "  RaceWinner=\"SEASON04\\VEHICLES\\A\\A.VEH\"\n"
    "  LedMostLaps=\"SEASON04\\VEHICLES\\A\\A.VEH\"\n"
    "  BestLap=\"\"\n"
    "  BestRookie=\"\"\n"
    "  MostImprovement=\"SEASON04\\VEHICLES\\B\\B.VEH\"\n"
    "  PoleBonus=1000\n"
    "  RaceWinnerBonus=0\n"
    "  LedMostLapsBonus=1500\n"
    "  BestLapBonus=0\n"
    "  BestRookieBonus=0\n"
    "  MostImprovementBonus=250\n"
    "}\n"
    "\n"
    "Participant\n"
    "{\n"
    "  VehicleFile=SEASON04\\VEHICLES\\A\\A.VEH\n"
    "  IsPlayer=1\n"
    "  Place=2\n"
    "  Stats\n"
    "  {\n"
    "    Year=2005\n"
    "    NumRaces=10\n"
    "    Points=355\n"
    "    Standing=1\n"
    "    Earnings=120000\n"
    "    LapsLed=12\n"
    "    QualifyingPos=3\n"
    "    QualifyingPos=1\n"
    "    QualifyingPos=4\n"
    "    FinishPos=2\n"
    "    FinishPos=1\n"
    "    FinishPos=7\n"
    "  }\n"
    "  Stats\n"
    "  {\n"
    "    Year=2004\n"
    "    NumRaces=2\n"
    "    Points=40\n"
    "    Standing=3\n"
    "    Earnings=9000\n"
    "    LapsLed=0\n"
    "    QualifyingPos=12\n"
    "    QualifyingPos=9\n"
    "    FinishPos=11\n"
    "    FinishPos=8\n"
    "  }\n"
    "  CareerData\n"
    "  {\n"
    "    Bank=250000\n"
    "    Reputation=40\n"
    "    CarNumber=17\n"
    "    Message=\"You earned $1,000\"\n"
    "    Message=\"A 'quoted' word\"\n"
    "\n"
    "    Sponsor\n"
    "    {\n"
    "      Name=\"a.b\"\n"
    "      Income=25000\n"
    "      Reputation=30\n"
    "      ContractLength=10\n"
    "      TimeLeftInContract=7\n"
    "      Level0=1\n"
    "      Level2=1\n"
    "      Level5=1\n"
    "    }\n"
    "      BootedSponsor=\"Grumpy Oil\"\n"
    "    \n"
    "    ResearchData\n"
    "    {\n"
    "      ResearchLevel0=1\n"
    "      ResearchLevel1=0\n"
    "      ResearchLevel2=2\n"
    "      ResearchLevel3=0\n"
    "      CurrentType=2\n"
    "      CurrentLevel=3\n"
    "      CurrentNumRacesTillBreakthrough=2\n"
    "      CurrentNumRacesTotal=4\n"
    "      CurrentCost=50000\n"
    "    }\n"
    "    \n"
    "    CarData\n"
    "    {\n"
    "      CurrentCar=\"Second\"\n"
    "      Car\n"
    "      {\n"
    "        Name=\"Default\"\n"
    "        Level0=0\n"
    "        Level1=0\n"
    "        Level2=0\n"
    "        Level3=0\n"
    "        Condition=100\n"
    "      }\n"
    "      Car\n"
    "      {\n"
    "        Name=\"Second\"\n"
    "        Level0=1\n"
    "        Level1=0\n"
    "        Level2=2\n"
    "        Level3=0\n"
    "        Condition=80\n"
    "      }\n"
    "    }\n"
    "  }\n"
    "}\n"
    "\n"
    "Participant\n"
    "{\n"
    "  VehicleFile=SEASON04\\VEHICLES\\B\\B.VEH\n"
    "  Place=1\n"
    "  Stats\n"
    "  {\n"
    "    Year=2005\n"
    "    NumRaces=10\n"
    "    Points=370\n"
    "    Standing=2\n"
    "    Earnings=80000\n"
    "    LapsLed=30\n"
    "    QualifyingPos=1\n"
    "    QualifyingPos=-1\n"
    "    QualifyingPos=2\n"
    "    FinishPos=5\n"
    "    FinishPos=-1\n"
    "    FinishPos=9\n"
    "  }\n"
    "}\n"
    "\n";

// The season under test lives in the global gPlayerFile, not in this class, so each test starts
// and ends with a reset of the managers; gtest builds a new fixture object per test, which gives
// every test a folder of its own.
class CareerFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    swtest::ResetAllManagers();
    // Enter has to come before any file work: Put joins names to the folder, while the shell
    // commands use the bare relative path Save/Player/Career.ini, and both reach the same file
    // only when the folder is the working directory.
    dir.Enter();
    // The career file is looked for in the folder part of this path, which is why the tests put
    // Career.ini in Save/Player.
    std::strcpy(gPlayerFile.path, "Save\\Player\\Player.PLR");
    // Season is where the calendar tests write their Career.gdb.
    gConfig.SetSeasonDir("Season");
  }
  void TearDown() override { swtest::ResetAllManagers(); }

  CareerSeason& Season() { return gPlayerFile.Career(); }
  // Only writes the bytes, leaving the season in memory as it was; a test that wants the new
  // content read has to call Load.
  bool Put(const std::string& content, const char* name = "Save/Player/Career.ini") {
    return swtest::WriteFile(dir.Join(name), content);
  }
  // The saved file expanded by the system's gzip; "" when it is not gzip.
  std::string Expanded() {
    // gzip -dc fails on plain text, so a save that skipped compression comes back as "" and can't
    // match a fixture.
    std::string out;
    if (swtest::RunCommand("gzip -dc Save/Player/Career.ini", &out) != 0) return "";
    return out;
  }
  // False when either the write or the read fails. The case of a missing file therefore calls
  // Season().Load() directly, as this helper would create the file first.
  bool Load(const std::string& content) { return Put(content) && Season().Load(); }

  swtest::ScopedTempDir dir;
};

TEST_F(CareerFileTest, TypedFixtureLoadsAndSavesTheSameText) {
  // The same text goes in once plain and once compressed: the reader has to take both, and the
  // save has to come out as gzip in both rounds.
  for (const char* how : {"plain", "gzip -1"}) {
    SCOPED_TRACE(how);
    ASSERT_TRUE(Put(kFixture));
    if (std::strcmp(how, "plain") != 0) {
      // The output goes through c.gz because redirecting straight onto Career.ini would empty it
      // before gzip had read it.
      ASSERT_EQ(swtest::RunCommand("gzip -1 -c Save/Player/Career.ini > c.gz && mv c.gz Save/Player/Career.ini"), 0);
    }
    // Drops the season of the round before, so the second round can't pass on data left from the
    // first. The path is set again afterwards because Load depends on it.
    gPlayerFile.ResetForTest();
    std::strcpy(gPlayerFile.path, "Save\\Player\\Player.PLR");
    ASSERT_TRUE(Season().Load());
    ASSERT_TRUE(Season().HasSeason());
    ASSERT_EQ(Season().ParticipantCount(), 2);
    ASSERT_TRUE(Season().Save());
    // Compares every byte, so line order, quotes, indentation and the lines holding only spaces
    // count too. It also fixes what the writer leaves out: IsPlayer for the opponent, and the
    // contract levels that are not set.
    EXPECT_EQ(Expanded(), kFixture);
  }
}

TEST_F(CareerFileTest, WhatTheFixtureHolds) {
  ASSERT_TRUE(Load(kFixture));
  const CareerSeason& s = Season();
  EXPECT_EQ(s.SeasonType(), 1);
  EXPECT_EQ(s.RaceIndex(), 3);
  EXPECT_EQ(s.Session(), -1);
  // Career.ini holds no year: the player's newest record gives it.
  EXPECT_EQ(s.Year(), 2005);
  ASSERT_EQ(s.AwardsCount(), 1);
  EXPECT_EQ(s.Awards(0)->MostImprovementBonus, 250);
  // Compares pointers: the lookup ignores case and returns the stored record itself, not a copy.
  EXPECT_EQ(Season().FindAwards("OVAL"), Season().Awards(0));

  CareerParticipant* player = Season().PlayerParticipant();
  ASSERT_NE(player, nullptr);
  EXPECT_EQ(player->VehicleFile, "SEASON04\\VEHICLES\\A\\A.VEH");
  ASSERT_EQ(player->stats.size(), 2u);
  // The current record is the first in the list, as the file puts 2005 ahead of 2004.
  const CareerSeasonStats& now = *player->GetCurrentStats();
  // After 3 of 10 races each array keeps 3 values and 255 in the other 7.
  const std::vector<uint8_t> q = {3, 1, 4, 255, 255, 255, 255, 255, 255, 255};
  const std::vector<uint8_t> f = {2, 1, 7, 255, 255, 255, 255, 255, 255, 255};
  EXPECT_EQ(now.QualifyingPos, q);
  EXPECT_EQ(now.FinishPos, f);
  // A race without a result keeps the later results in their races.
  const CareerSeasonStats& gap = *Season().Participant(1)->GetCurrentStats();
  // FinishPos=-1 in the file becomes 255 in the byte array and is written as -1 again. Were the
  // line skipped instead, the 9 of the third race would slide into the second.
  EXPECT_EQ(gap.FinishPos[0], 5);
  EXPECT_EQ(gap.FinishPos[1], 255);
  EXPECT_EQ(gap.FinishPos[2], 9);

  const CareerData& d = *player->careerData;
  EXPECT_EQ(d.Bank, 250000);
  EXPECT_EQ(d.MessageCount(), 2);
  ASSERT_EQ(d.ContractCount(), 1);
  // Level1 has no line in the file and stays 0, so the sum is 1 + 0 + 1 = 2.
  EXPECT_EQ(d.contracts[0]->Level[0] + d.contracts[0]->Level[1] + d.contracts[0]->Level[5], 2);
  EXPECT_EQ(d.bootedSponsors, std::vector<std::string>{"Grumpy Oil"});
  // The file names the current car as "Second"; the index 1 comes from finding that name in the
  // car list, counted from 0.
  EXPECT_EQ(d.CurrentCarIndex(), 1);
  EXPECT_EQ(d.cars[1]->Condition, 80);
  EXPECT_EQ(d.ResearchLevel[2], 2);
}

TEST_F(CareerFileTest, ReadingRules) {
  struct Case {
    const char* what;
    std::string text;
    int participants;
    int race_index;
  };
  // A small participant that the reader keeps; put after other text, it shows whether reading went
  // on that far.
  const std::string p = "Participant\n{\n  VehicleFile=X.VEH\n  Place=1\n}\n";
  // In the second case the stray brace hides both RaceIndex=5 and the participant after it,
  // leaving 0 participants and index 2. The last two cases have no RaceIndex line and expect 0, so
  // the 2 loaded before them must not survive a new Load.
  const Case cases[] = {
      {"unknown and blank lines", "Foo=3\n\n\nRaceIndex=2\nBar\n" + p, 1, 2},
      {"a } at the top ends the file", "RaceIndex=2\n}\nRaceIndex=5\n" + p, 0, 2},
      {"a participant without a vehicle is discarded", "Participant\n{\n  Place=1\n}\n" + p, 1, 0},
      {"a participant at the end of the file", "Participant\n{\n  VehicleFile=Y.VEH\n", 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Odd content is no failure: Load answers true for all of these, even for a block that is
    // never closed.
    ASSERT_TRUE(Load(c.text));
    EXPECT_EQ(Season().ParticipantCount(), c.participants);
    EXPECT_EQ(Season().RaceIndex(), c.race_index);
  }

  // Lines before NumRaces are ignored; lines past NumRaces fill nothing.
  ASSERT_TRUE(Load("Participant\n{\n  VehicleFile=X.VEH\n  Stats\n  {\n    FinishPos=4\n    NumRaces=2\n"
                   "    FinishPos=6\n    FinishPos=7\n    FinishPos=8\n  }\n}\n"));
  // The 4 comes before NumRaces has given the array a size, 6 and 7 fill the two races, and 8 is
  // one too many.
  const std::vector<uint8_t> two = {6, 7};
  EXPECT_EQ(Season().Participant(0)->GetCurrentStats()->FinishPos, two);

  // A contract without a name is dropped.
  ASSERT_TRUE(Load("Participant\n{\n  VehicleFile=X.VEH\n  CareerData\n  {\n    Sponsor\n    {\n      Income=5\n"
                   "    }\n    Bank=7\n  }\n}\n"));
  ASSERT_NE(Season().Participant(0)->careerData, nullptr);
  EXPECT_EQ(Season().Participant(0)->careerData->ContractCount(), 0);
  // Bank follows the dropped contract's closing brace, so the 7 shows that reading resumed in the
  // enclosing CareerData block.
  EXPECT_EQ(Season().Participant(0)->careerData->Bank, 7);

  // A missing file clears the season and answers false.
  ASSERT_EQ(swtest::RunCommand("rm Save/Player/Career.ini"), 0);
  EXPECT_FALSE(Season().Load());
  // A participant from the load before was still in memory, so these checks show that the failed
  // Load emptied the season.
  EXPECT_FALSE(Season().HasSeason());
  EXPECT_EQ(Season().ParticipantCount(), 0);
}

std::string Repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

TEST_F(CareerFileTest, BoundsOnWhatAFileMakes) {
  const std::string stats = "  Stats\n  {\n    NumRaces=1\n    FinishPos=1\n  }\n";
  const std::string car = "      Car\n      {\n        Name=\"C\"\n      }\n";
  const std::string sponsor = "    Sponsor\n    {\n      Name=\"S\"\n    }\n";
  // Each count goes past its bound: 300 statistics blocks and booted sponsors against 256, and 70
  // messages, contracts and cars against 64.
  const std::string player = "Participant\n{\n  VehicleFile=P.VEH\n  IsPlayer=1\n" + Repeat(stats, 300) +
                             "  CareerData\n  {\n" + Repeat("    Message=\"m\"\n", 70) + Repeat(sponsor, 70) +
                             Repeat("      BootedSponsor=\"b\"\n", 300) + "    CarData\n    {\n" + Repeat(car, 70) +
                             "    }\n  }\n}\n";
  // Participants past the bound hold blocks of their own: they are read past whole.
  const std::string other = "Participant\n{\n  VehicleFile=O.VEH\n" + stats + "}\n";
  const std::string awards = "Awards\n{\n  Track=\"T\"\n}\n";
  // The player comes first so that it is among those kept; with the 59 others the file holds 60
  // participants. RaceIndex stands last to show that the reader got to the end.
  ASSERT_TRUE(Load(Repeat(awards, 300) + player + Repeat(other, 59) + "RaceIndex=9\n"));
  // The bound for awards is 255, not 256. The records share one track name, so duplicates are kept
  // as separate entries.
  EXPECT_EQ(Season().AwardsCount(), 255);
  EXPECT_EQ(Season().ParticipantCount(), 48);
  // Twelve participants are past the bound of 48. If skipping one stopped at the brace closing its
  // Stats, the participant's own brace would count as a } at the top, end the file, and this line
  // would never be read.
  EXPECT_EQ(Season().RaceIndex(), 9);
  const CareerParticipant& p = *Season().Participant(0);
  EXPECT_EQ(p.stats.size(), 256u);
  EXPECT_EQ(p.careerData->messages.size(), 64u);
  EXPECT_EQ(p.careerData->ContractCount(), 64);
  EXPECT_EQ(p.careerData->bootedSponsors.size(), 256u);
  EXPECT_EQ(p.careerData->CarCount(), 64);
}

TEST_F(CareerFileTest, SaveReplacesTheFileWholeOrNotAtAll) {
  ASSERT_TRUE(Load(kFixture));
  // Known bytes replace the file on disk while the fixture's season stays in memory, so any write
  // by the failing Save would show.
  ASSERT_TRUE(Put("old bytes\n"));
  // A folder where the temporary file would go (the tests may run as root).
  ASSERT_TRUE(Put("", "Save/Player/Career.ini.tmp/x"));
  // A folder can't be opened as a file for writing, even by root, whereas removed write permission
  // would not stop root.
  EXPECT_FALSE(Season().Save());
  std::string kept;
  ASSERT_TRUE(swtest::ReadFile(dir.Join("Save/Player/Career.ini"), kept));
  EXPECT_EQ(kept, "old bytes\n");
  ASSERT_EQ(swtest::RunCommand("rm -r Save/Player/Career.ini.tmp"), 0);
  // The same season saves in full once the folder is gone, so the failed attempt lost nothing in
  // memory.
  EXPECT_TRUE(Season().Save());
  EXPECT_EQ(Expanded(), kFixture);

  // No season, no file; DeleteCareerFile clears and removes it.
  EXPECT_TRUE(Season().DeleteCareerFile());
  EXPECT_FALSE(Season().HasSeason());
  EXPECT_FALSE(Season().Save());
  // test -e gives a non-zero status when the file is absent: it was deleted, and the refused Save
  // did not create it again.
  EXPECT_NE(swtest::RunCommand("test -e Save/Player/Career.ini"), 0);
}

TEST_F(CareerFileTest, StatisticsCounts) {
  CareerSeasonStats s;
  // Init gives the arrays their length, so it has to succeed before FinishPos is indexed below.
  ASSERT_TRUE(s.Init(2004, 5));
  const int finish[] = {1, 3, 7, 12, 255};
  for (int r = 0; r < 5; ++r) s.FinishPos[r] = static_cast<uint8_t>(finish[r]);
  EXPECT_EQ(s.CountRacesRun(), 4);
  EXPECT_EQ(s.CountWins(), 1);
  EXPECT_EQ(s.CountTop5(), 2);
  EXPECT_EQ(s.CountTop10(), 3);
  // 255 marks a race without a result and stays out of both sum and divisor: (1 + 3 + 7 + 12) / 4
  // = 5.75.
  EXPECT_DOUBLE_EQ(s.AverageFinish(), 5.75);
  s.RecordRace(5, 1, 1, 10, 10, 10);  // past NumRaces: nothing
  EXPECT_EQ(s.Points, 0);

  CareerSeasonStats none;
  // With no races the arrays stay empty, the counts are 0, and the averages must answer 0.0
  // instead of dividing by zero.
  EXPECT_FALSE(none.Init(2004, 0));
  EXPECT_TRUE(none.FinishPos.empty());
  EXPECT_EQ(none.CountRacesRun() + none.CountPoles() + none.CountWins() + none.CountTop5() + none.CountTop10(), 0);
  EXPECT_EQ(none.AverageStart(), 0.0);
}

TEST_F(CareerFileTest, RulesAndCalendar) {
  ASSERT_TRUE(Put("SeasonTypes\n{\n  Short = Career_S.gdb\n  Long = ..\\Up.gdb\n}\n"
                  "SponsorLocations\n{\n  Hood\n  Quarter\n  Roof\n}\n",
                  "Season/Career.gdb"));
  ASSERT_TRUE(Put("SeasonRaces\n{\n  r0 = Oval\n  r1 = Hills\n}\nSeasonRacesEntryCost\n{\n  c0 = 1500\n}\n"
                  "SeasonRacesPurse\n{\n  p0 = 90000\n  p1 = 120000\n}\n",
                  "Season/Career_S.gdb"));
  // Lies one level above Season and holds one race. If the parent path in SeasonTypes were
  // followed, the calendar would show "Far" and a count of 1 instead of 0.
  ASSERT_TRUE(Put("SeasonRaces\n{\n  r0 = Far\n}\n", "Up.gdb"));
  struct Case {
    int type, races;
    const char* first;
  };
  // Type 1 has no child: Career_Short.gdb, absent here; type 2 names a file outside.
  for (const Case& c : {Case{0, 2, "Oval"}, Case{1, 0, nullptr}, Case{2, 0, nullptr}}) {
    SCOPED_TRACE(c.type);
    ASSERT_TRUE(Load("SeasonType=" + std::to_string(c.type) + "\n"));
    EXPECT_EQ(Season().SeasonRacesCount(), c.races);
    const char* first = Season().RaceName(0);
    EXPECT_STREQ(first ? first : "(null)", c.first ? c.first : "(null)");
  }
  ASSERT_TRUE(Load("SeasonType=0\n"));
  EXPECT_EQ(Season().EntryCost(0), 1500);
  // Only c0 is listed, so the second race has no entry cost and gives 0.
  EXPECT_EQ(Season().EntryCost(1), 0);
  EXPECT_EQ(Season().Purse(1), 120000);
  // The calendar has races 0 and 1; an index past its end gives null, not an empty name.
  EXPECT_EQ(Season().RaceName(2), nullptr);
  std::vector<std::string> list;
  EXPECT_TRUE(Season().RaceList(list));
  EXPECT_EQ(list, (std::vector<std::string>{"Oval", "Hills"}));
  char file[64] = {};
  // Locations count from 0, so 2 is Roof. The name is written to the buffer even though the answer
  // is false.
  EXPECT_FALSE(Season().SponsorLocationFile(file, sizeof file, 2));
  EXPECT_STREQ(file, "Roof.tga");
  EXPECT_EQ(SpellOutDots("a.b") + file, "a dot bRoof.tga");

  // A car's skin file stays inside the profile folder whatever its name.
  CareerData d;
  CareerCar car;
  car.Name = "..\\..\\evil/x";
  char skin[128];
  ASSERT_TRUE(d.SkinFileName(&car, "Save\\Player\\", skin, sizeof skin));
  // The search starts after the folder prefix, since the prefix has backslashes of its own.
  EXPECT_EQ(std::strchr(skin + std::strlen("Save\\Player\\"), '\\'), nullptr);
  EXPECT_EQ(std::strchr(skin, '/'), nullptr);
  EXPECT_EQ(std::strstr(skin, ".."), nullptr);
  EXPECT_FALSE(d.SkinFileName(nullptr, "Save\\Player\\", skin, sizeof skin));
}

TEST_F(CareerFileTest, SeasonEndPaysPlacesAboveTheLastBonusAndMovesTheYearOn) {
  ASSERT_TRUE(Put("SeasonRaces\n{\n  r0 = Oval\n  r1 = Hills\n  r2 = Dunes\n}\n"
                  "EndOfSeasonBonus\n{\n  b1 = 500\n  b2 = 400\n  b3 = 300\n  b4 = 200\n  b5 = 100\n}\n",
                  "Season/Career.gdb"));
  // RaceIndex counts from 0, so with three races 2 is the last and 1 is too early. The
  // participants are written in order of standing, 1 to 6, each with 1000 in the bank.
  std::string text = "SeasonType=0\nRaceIndex=1\nAwards\n{\n  Track=\"Oval\"\n}\n";
  for (int standing = 1; standing <= 6; ++standing)
    text += "Participant\n{\n  VehicleFile=C" + std::to_string(standing) + ".VEH\n" +
            (standing == 1 ? "  IsPlayer=1\n" : "") + "  Stats\n  {\n    Year=2005\n    NumRaces=3\n    Standing=" +
            std::to_string(standing) + "\n  }\n  CareerData\n  {\n    Bank=1000\n      BootedSponsor=\"X\"\n  }\n}\n";
  ASSERT_TRUE(Load(text));
  // Not before the last race.
  EXPECT_FALSE(Season().SeasonEnd());
  // Cutting the text at "Awards" drops the old SeasonType and RaceIndex lines, so only the race
  // index differs in substance.
  ASSERT_TRUE(Load(std::string("RaceIndex=2\n") + text.substr(text.find("Awards"))));
  ASSERT_TRUE(Season().SeasonEnd());
  // The last bonus in the table only marks the cut-off: standings 1 to 4 receive 500, 400, 300 and
  // 200, while the fifth gets nothing despite b5 = 100, as does the sixth.
  const int bank[] = {1500, 1400, 1300, 1200, 1000, 1000};
  for (int i = 0; i < 6; ++i) {
    SCOPED_TRACE(i);
    const CareerParticipant& p = *Season().Participant(i);
    EXPECT_EQ(p.careerData->Bank, bank[i]);
    EXPECT_TRUE(p.careerData->bootedSponsors.empty());
    ASSERT_EQ(p.stats.size(), 2u);
    // The new season's record goes in at the front, which keeps the newest first; the 2005 record
    // stays behind it.
    EXPECT_EQ(p.stats[0]->Year, 2006);
    EXPECT_EQ(p.stats[0]->NumRaces, 3);
  }
  EXPECT_EQ(Season().Year(), 2006);
  EXPECT_EQ(Season().RaceIndex(), 0);
  EXPECT_EQ(Season().AwardsCount(), 0);

  // Career.ini holds no year: a fresh profile reads it from the player's newest record.
  ASSERT_TRUE(Season().Save());
  gPlayerFile.ResetForTest();
  std::strcpy(gPlayerFile.path, "Save\\Player\\Player.PLR");
  // 2004 is the year of a profile with nothing loaded, so the 2006 after Load can only have come
  // from the file.
  EXPECT_EQ(Season().Year(), 2004);
  ASSERT_TRUE(Season().Load());
  EXPECT_EQ(Season().Year(), 2006);
}

TEST_F(CareerFileTest, MoneySaturates) {
  CareerData d;
  d.Bank = 2147483000;
  // The amount is far beyond 32 bits, so it has to be added in 64 bits and then held at the limits
  // of the balance; from here only 647 more would fit.
  d.AddMoney(int64_t{1} << 40);
  EXPECT_EQ(d.Bank, 2147483647);
  d.AddMoney(-(int64_t{1} << 40));
  // Written as a subtraction because 2147483648 does not fit an int, so the lowest value can't be
  // typed as one int literal.
  EXPECT_EQ(d.Bank, -2147483647 - 1);
  // An entry cost the balance does not cover is not paid.
  d.Bank = 100;
  d.PayEntryCost(150);
  EXPECT_EQ(d.Bank, 100);
  // A cost equal to the whole balance is still covered and brings it to exactly 0.
  d.PayEntryCost(100);
  EXPECT_EQ(d.Bank, 0);
}

}  // namespace
