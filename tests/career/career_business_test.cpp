// The career business over a small typed rules tree: the supporting operations,
// the race income (reputation, sponsors, wear, research), the season bonus,
// research and the garage with its skin files, the sponsors and the notices.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "career/career_data.h"
#include "career/career_money.h"
#include "career/career_season.h"
#include "common/data_file.h"
#include "common/key_tree.h"
#include "common/random.h"
#include "platform/fs.h"
#include "race/step_probe.h"
#include "race/vehicle_slot.h"
#include "shell/plrfile.h"
#include "tests/support/reset_managers.h"
#include "tests/support/test_support.h"
#include "vehicle/hdvehicle.h"

namespace {

// Messages carry their tokens as words (a text with tokens comes back with each
// word followed by one space, one without stays as written); bands of 0-39, 40-69
// and 70-100 expect places 20-43, 10-19 and 1-9; "CarDamageLevels" has no
// children, so its defaults (6 and 10 parts, 1.0 and 1.5 damage) hold.
const char kRules[] =
    "CareerMessages\n{\n"
    "  RaceEarnings = Earned $RACE_INCOME today\n"
    "  RepBetterSameBand = rep up\n"
    "  RepWorseSameBand = rep down\n"
    "  RepBetterHigherBand = rep up band\n"
    "  RepWorseLowerBand = rep down band\n"
    "  SponsorEndsContract = SPONSOR walks\n"
    "  CarDamageFromLaps = CAR wore AMOUNT\n"
    "  CarDamageLight = CAR light\n"
    "  CarDamageHeavy = CAR heavy\n"
    "  ResearchComplete = FOCUS reached LEVEL\n"
    "  WonChampionship = Champion $SEASON_BONUS as PLACE\n"
    "  EarnedEndOfSeasonBonus = Bonus $SEASON_BONUS for PLACE\n"
    "  NoResearch = Buy research\n"
    "  SponsorSpaceAvailable = Space free\n"
    "  SponsorUnhappy = SPONSOR unhappy\n"
    "  SponsorPossible = SPONSOR possible\n"
    "  SponsorInterested = SPONSOR interested\n"
    "}\n"
    "ReputationMaintenance\n{\n  0-39 = 20-43\n  40-69 = 10-19\n  70-100 = 1-9\n}\n"
    "ReputationChangePerBand = 3\n"
    "ReputationLabels\n{\n  1-39 = Rookie\n  40-69 = Veteran\n  70-100 = Legend\n}\n"
    "CarDepreciationPerLap = 0.2\n"
    "CarDamageLevels = 1\n"
    "CarDepreciationByDamage\n{\n  light = 10\n  heavy = 30\n}\n"
    "ResearchTime\n{\n  l1 = 4\n  l2 = 6\n  l3 = 10\n  l4 = 1\n  l5 = 4\n}\n"
    "ResearchTimeReductionMultiplier\n{\n  s0 = 0\n  s1 = 0.25\n  s2 = 0.5\n}\n"
    "ResearchCost\n{\n  l1 = 10000\n  l2 = 20000\n  l3 = 40000\n  l4 = 100\n  l5 = 3000000000\n}\n"
    "ResearchCostMultipliers\n{\n  s0 = 1\n  s1 = 1.5\n  s2 = 2\n}\n"
    "CarCost\n{\n  b1 = 50000\n  b2 = 80000\n  b3 = 120000\n  b4 = 160000\n  b5 = 200000\n}\n"
    "CarRepairCost\n{\n  b1 = 10000\n  b2 = 20000\n  b3 = 30000\n  b4 = 40000\n  b5 = 50000\n}\n"
    "CarRepairCostMultiplier = 1.5\n"
    "CarSellPrice\n{\n  b1 = 25000\n  b2 = 40000\n  b3 = 60000\n  b4 = 80000\n  b5 = 100000\n}\n"
    "CarMaxPerformancePenalty = 10\n"
    "ResearchResults\n{\n"
    "  Short\n  {\n    L0 = 1, 2, 3, 4, 5, 6\n    L1 = 2, 2, 2, 2, 2, 9\n  }\n"
    "  Speedway\n  {\n    L0 = 3, 0, 0, 0, 0, 0\n  }\n"
    "}\n"
    "SponsorLocations\n{\n  Hood\n  Quarter\n  Roof\n  Door\n  Bumper\n  Deck\n}\n"
    "SponsorValues\n{\n  v0 = 10000\n  v1 = 10000\n  v2 = 10000\n  v3 = 10000\n  v4 = 10000\n  v5 = 10000\n}\n"
    "SponsorIntrestLevel\n{\n  Unhappy\n  Happy\n}\n"
    "SponsorEndContractPenaltyMultiplier = 0.5\n"
    "Sponsors\n{\n"
    "  Sponsor = Acme\n  {\n    Reputation = 30\n    $PerRace = 25000\n    ContractLength = 5\n  }\n"
    "  Sponsor = Zero\n  {\n    Reputation = 0\n    $PerRace = 1000\n    ContractLength = 5\n  }\n"
    "  Sponsor = High\n  {\n    Reputation = 90\n    $PerRace = 1000\n    ContractLength = 5\n  }\n"
    "  Sponsor = Long\n  {\n    Reputation = 10\n    $PerRace = 5000\n    ContractLength = 300\n  }\n"
    "}\n";

// Holds a rules tree loaded from a real file in a temporary directory and one career that Fresh
// puts back to a known start. Table tests call Fresh for each row because the operations change
// the career in place. AddCar and AddContract fill the career directly, past the checks and prices
// of the operations under test, and Draws fixes the random numbers that sponsor offers depend on.
class BusinessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    swtest::ResetAllManagers();
    dir = std::make_unique<swtest::ScopedTempDir>();
    dir->Enter();
    // The skin tests expect a car's file beside this player file, as in Save\Max\Blue.skn, so the
    // path is set before any car is renamed or sold.
    std::strcpy(gPlayerFile.path, "Save\\Max\\Max.PLR");
    ASSERT_TRUE(swtest::WriteFile(dir->Join("rules.gdb"), kRules));
    ASSERT_TRUE(rules.Load("rules.gdb", nullptr));
    // Made on disk because WriteSkin opens files in this directory later.
    ASSERT_EQ(swtest::RunCommand("mkdir -p Save/Max"), 0);
    Fresh();
  }
  void TearDown() override {
    // A probe may capture locals of the test body by reference, and those are gone by now, so it
    // is removed before anything else runs.
    race::SetStepProbe(nullptr);
    swtest::ResetAllManagers();
  }
  // Bank 1000, reputation 50, one car "Blue" (condition 100) current, no research.
  void Fresh() {
    // The assignment also frees the old cars, contracts and offers, so references and pointers
    // taken before a call to Fresh must not be used after it.
    d = CareerData{};
    d.Bank = 1000;
    d.Reputation = 50;
    AddCar("Blue", 100);
    d.currentCar = 0;
  }
  // The reference stays good while the list grows, since the list holds pointers to the cars, and
  // ends when the car is sold. The current car does not change, unlike after BuyCar.
  CareerCar& AddCar(const char* name, int condition, uint8_t level = 0) {
    auto car = std::make_unique<CareerCar>();
    car->Name = name;
    car->Condition = static_cast<uint8_t>(condition);
    for (uint8_t& l : car->Level) l = level;
    d.cars.push_back(std::move(car));
    return *d.cars.back();
  }
  // Length and time left both start at the given value, as if the contract had just been signed.
  // Each listed location is marked as taken and must be an index below the six of the rules.
  SponsorContract& AddContract(const char* name, int income, int reputation, int left,
                               std::vector<int> locations = {}) {
    auto c = std::make_unique<SponsorContract>();
    c->Name = name;
    c->Income = income;
    c->Reputation = static_cast<uint8_t>(reputation);
    c->ContractLength = c->TimeLeftInContract = static_cast<uint8_t>(left);
    for (int l : locations) c->Level[l] = 1;
    d.contracts.push_back(std::move(c));
    return *d.contracts.back();
  }
  // The uniform table: `values` first, then 2.0 (never offered).
  static void Draws(std::vector<float> values) {
    float uniform[Random::kTableSize], signed_values[Random::kTableSize] = {};
    // Should the code draw more often than a test lists, the extra draw shows up as a missing
    // offer and not as a chance result.
    for (int i = 0; i < Random::kTableSize; ++i) uniform[i] = i < static_cast<int>(values.size()) ? values[i] : 2.0f;
    Random::FillTablesForTest(uniform, signed_values);
  }
  std::vector<std::string> Names(const std::vector<std::unique_ptr<SponsorContract>>& list) const {
    std::vector<std::string> out;
    for (const auto& c : list) out.push_back(c->Name);
    return out;
  }
  // Game paths use backslashes and may hold characters that are escaped on disk, so the path goes
  // through DiskName before the lookup.
  static bool OnDisk(const std::string& game_path) {
    return plat::PathExists(DataFile::DiskName(game_path.c_str()).c_str());
  }
  // Writing through DataFile gives the skin the same disk name that the game's own writes would
  // get. The content does not matter to the tests, only that the file exists.
  static bool WriteSkin(const std::string& game_path) {
    DataFile f;
    if (!f.OpenWrite(game_path.c_str(), 0, true, false)) return false;
    f.Printf("skin\n");
    return f.Close();
  }

  std::unique_ptr<swtest::ScopedTempDir> dir;
  KeyTree rules;
  CareerData d;
};

// --- Supporting operations ---

TEST_F(BusinessTest, ReplaceTokenTakesWholeWordsOnly) {
  const struct {
    const char* text;
    const char* token;
    const char* value;
    // The limit handed to ReplaceToken, counting the terminating zero, and not the size of the
    // buffer. With 6, the result "abc xyz " is cut to five characters, "abc x", and the call still
    // returns true.
    size_t length;
    const char* want;
  } kCases[] = {
      {"AMOUNT AMOUNTS amount AMOUNT", "AMOUNT", "5", 64, "5 AMOUNTS amount 5 "},
      {"  lost   AMOUNT  points", "AMOUNT", "7", 64, "lost 7 points "},
      {"CAR wore", "CAR", "Big Blue", 64, "Big Blue wore "},
      {"%s %n %d", "X", "y", 64, "%s %n %d "},
      {"abc def", "def", "xyz", 6, "abc x"},
      {"", "A", "b", 8, ""},
  };
  for (const auto& c : kCases) {
    char buffer[64];
    std::strcpy(buffer, c.text);
    // The texts with percent signs must come back unchanged, which shows that a message is never
    // used as a format string.
    EXPECT_TRUE(ReplaceToken(c.token, c.value, buffer, c.length)) << c.text;
    EXPECT_STREQ(buffer, c.want) << c.text;
  }
  char text[16];
  // A limit of 5 leaves four characters of "Buy research" and the terminating zero.
  EXPECT_TRUE(CareerMessageText(rules, "NoResearch", text, 5));
  EXPECT_STREQ(text, "Buy ");
  EXPECT_FALSE(CareerMessageText(rules, "Missing", text, sizeof text));
  // The buffer still held "Buy " from the call before, so an empty text proves that a missing key
  // clears it.
  EXPECT_STREQ(text, "");
}

TEST_F(BusinessTest, BandsAndLabels) {
  // BandIndex returns the position of the child whose name is a range holding the value, counted
  // from 0. Both ends belong to the range, so 39 is in band 0 and 40 in band 1, and a value
  // outside every range gives -1.
  const KeyTreeNode* m = rules.Find("ReputationMaintenance");
  const struct {
    int32_t value;
    int32_t band;
  } kBands[] = {{0, 0}, {39, 0}, {40, 1}, {69, 1}, {70, 2}, {100, 2}, {101, -1}, {-1, -1}};
  for (const auto& c : kBands) EXPECT_EQ(BandIndex(m, c.value), c.band) << c.value;
  EXPECT_EQ(BandIndex(nullptr, 5), -1);
  // Names that are no range match nothing.
  EXPECT_EQ(BandIndex(rules.Find("SponsorLocations"), 0), -1);
  int32_t low = 0, high = 0;
  // Refused are a single number, a missing end, letters, a range that runs backwards, trailing
  // characters and an empty name.
  for (const char* bad : {"5", "5-", "a-b", "5-3", "1-2x", ""}) EXPECT_FALSE(ParseRange(bad, &low, &high)) << bad;
  // A leading minus belongs to the number and the next one separates, so this reads as -5 to 3.
  EXPECT_TRUE(ParseRange("-5-3", &low, &high));
  EXPECT_EQ(low, -5);
  EXPECT_EQ(high, 3);

  const struct {
    int reputation;
    const char* label;
  } kLabels[] = {{0, "Rookie"}, {1, "Rookie"}, {40, "Veteran"}, {100, "Legend"}};
  // Reputation 0 lies below the first labelled range, 1-39, and still has to read Rookie.
  for (const auto& c : kLabels) {
    d.Reputation = static_cast<uint8_t>(c.reputation);
    EXPECT_STREQ(d.ReputationLabel(rules), c.label) << c.reputation;
  }
  KeyTree empty;
  EXPECT_STREQ(d.ReputationLabel(empty), "Good");
  KeyTree gap;
  // The inner call makes the parent first and the range is then hung below it. The loop above left
  // the reputation at 100, which 0-10 does not cover, so the default label is expected.
  gap.AddNode("0-10", "Low", nullptr, gap.AddNode("ReputationLabels", "", nullptr, nullptr));
  EXPECT_STREQ(d.ReputationLabel(gap), "Good");
}

// --- After a race ---

struct IncomeRow {
  const char* name;
  // Changes the fresh career before the call. It is null for the two contract rows, whose setup
  // needs the fixture's AddContract and so sits in the loop.
  std::function<void(CareerData&)> before;
  int32_t finish;
  int32_t earnings;
  int32_t bank;
  int32_t reputation;
  int32_t condition;
  // The complete list in order, so a row also fails on a message it does not expect.
  std::vector<std::string> messages;
  // Further checks for rows whose effect the common columns do not cover; may be left null.
  std::function<void(const CareerData&)> after = nullptr;
};

TEST_F(BusinessTest, PayRaceIncome) {
  const auto none = [](CareerData&) {};
  // Place 15 suits the starting reputation 50, whose band expects 10-19, so rows about money, wear
  // or research use it to keep the reputation still.
  const IncomeRow kRows[] = {
      {"earnings", none, 15, 1234567, 1235567, 50, 100, {"Earned $1,234,567 today "}},
      {"no earnings", none, 15, 0, 1000, 50, 100, {}},
      {"inside the band: the pending bonus only", [](CareerData& c) { c.pendingReputation = 4; }, 15, 0, 1000, 54,
       100, {"rep up"}},
      {"a band better", none, 5, 0, 1000, 53, 100, {"rep up"}},
      {"a band worse, into the lower band", [](CareerData& c) { c.Reputation = 41; }, 30, 0, 1000, 38, 100,
       {"rep down band"}},
      {"into the higher band", [](CareerData& c) { c.Reputation = 68; }, 1, 0, 1000, 71, 100, {"rep up band"}},
      {"same band worse", [](CareerData& c) { c.Reputation = 60; }, 25, 0, 1000, 57, 100, {"rep down"}},
      {"99 and a pending 5", [](CareerData& c) { c.Reputation = 99, c.pendingReputation = 5; }, 3, 0, 1000, 100, 100,
       {"rep up"}},
      {"a place no band expects", none, 50, 0, 1000, 50, 100, {}},
      {"16 laps wear 3, which is 5", [](CareerData& c) { c.lapsRun = 16; }, 15, 0, 1000, 50, 95, {"Blue wore 5 "}},
      {"200 laps wear 40, which is 20", [](CareerData& c) { c.lapsRun = 200; }, 15, 0, 1000, 50, 80,
       {"Blue wore 20 "}},
      {"no laps no wear", none, 15, 0, 1000, 50, 100, {}},
      {"6 parts lost", [](CareerData& c) { c.partsLost = 6, c.lapsRun = 100; }, 15, 0, 1000, 50, 90, {"Blue light "}},
      {"10 parts lost", [](CareerData& c) { c.partsLost = 10; }, 15, 0, 1000, 50, 70, {"Blue heavy "}},
      {"5 parts lost wear by the laps", [](CareerData& c) { c.partsLost = 5, c.lapsRun = 50; }, 15, 0, 1000, 50, 90,
       {"Blue wore 10 "}},
      {"damage 1.0", [](CareerData& c) { c.damage = 1.0f; }, 15, 0, 1000, 50, 90, {"Blue light "}},
      {"damage 1.5", [](CareerData& c) { c.damage = 1.5f; }, 15, 0, 1000, 50, 70, {"Blue heavy "}},
      {"condition never below 0", [](CareerData& c) { c.damage = 2.0f, c.cars[0]->Condition = 20; }, 15, 0, 1000,
       50, 0, {"Blue heavy "}},
      {"research completes",
       [](CareerData& c) { c.CurrentType = 3, c.CurrentLevel = 2, c.racesTillBreakthrough = 1, c.racesTotal = 4; },
       15, 0, 1000, 50, 100, {"Road Track reached 2 "},
       [](const CareerData& c) {
         // The level that was being researched becomes the type's level, and the current research
         // is cleared so that a new one can be bought.
         EXPECT_EQ(c.ResearchLevel[3], 2);
         EXPECT_EQ(c.CurrentType, -1);
         // One sum stands for the four fields, which are all 0 once the research is done.
         EXPECT_EQ(c.CurrentLevel + c.racesTillBreakthrough + c.racesTotal + c.CurrentCost, 0);
       }},
      {"research counts a race",
       [](CareerData& c) { c.CurrentType = 0, c.CurrentLevel = 1, c.racesTillBreakthrough = 3, c.CurrentCost = 9; },
       15, 0, 1000, 50, 100, {},
       [](const CareerData& c) {
         // One race less to go, while the research stays current and the level is not yet granted.
         EXPECT_EQ(c.racesTillBreakthrough, 2);
         EXPECT_EQ(c.CurrentType, 0);
         EXPECT_EQ(c.ResearchLevel[0], 0);
       }},
      {"contracts pay and run out", nullptr, 15, 0, 9000, 50, 100, {},
       [](const CareerData& c) {
         ASSERT_EQ(c.ContractCount(), 1);
         EXPECT_EQ(c.contracts[0]->Name, "Stays");
         EXPECT_EQ(c.contracts[0]->TimeLeftInContract, 2);
       }},
      {"an unhappy sponsor of a higher band leaves", nullptr, 25, 0, 3000, 30, 100, {"Big Co walks "},
       [](const CareerData& c) {
         ASSERT_EQ(c.ContractCount(), 1);
         EXPECT_EQ(c.contracts[0]->Name, "Same");
       }},
  };
  for (const IncomeRow& row : kRows) {
    SCOPED_TRACE(row.name);
    Fresh();
    Draws({});
    // Rows without a setup function are told apart by their name. Renaming the first contract row
    // in the table alone would send it to the last branch.
    if (row.before) {
      row.before(d);
    } else if (std::string(row.name) == "contracts pay and run out") {
      // All three contracts pay, 1000 + 5000 + 2000 + 1000 = 9000, even the one with no time left.
      // After that 3 becomes 2 and the other two contracts go.
      AddContract("Stays", 5000, 10, 3);
      AddContract("Last", 2000, 10, 1);
      AddContract("None left", 1000, 10, 0);  // as a file may hold it: no wrap to 255
    } else {
      d.Reputation = 30;  // band 0, expecting 20-43
      // Reputation 45 lies in the band that expects 10-19, so place 25 disappoints this sponsor,
      // while 35 shares the career's band and stays. Both still pay for the race: 1000 + 1000 +
      // 1000 = 3000.
      AddContract("Big Co", 1000, 45, 5);
      AddContract("Same", 1000, 35, 5);
    }
    // Old entries in both lists show that the call replaces the messages and empties the notices
    // instead of adding to them.
    d.messages = {"old"};
    d.notices = {"old"};
    // The result tells whether sponsors are on offer afterwards. With every draw at 2.0 none is.
    EXPECT_FALSE(d.PayRaceIncome(rules, 1, row.finish, 0, row.earnings));
    EXPECT_EQ(d.Bank, row.bank);
    // The change is 3 points for each band between the place and the reputation, plus the pending
    // bonus. From 50, place 5 is one band better and gives 53; from 41, place 30 is one worse and
    // gives 38, in the lower band. 99 with 5 pending would be 104 and is held to 100, and place
    // 50, which no band expects, changes nothing.
    EXPECT_EQ(d.Reputation, row.reputation);
    EXPECT_EQ(d.pendingReputation, 0);
    // Wear by laps is 0.2 a lap, held between 5 and 20: 16 laps give 3.2 and cost 5, 200 laps give
    // 40 and cost 20. Six lost parts or damage 1.0 cost 10, and ten parts or 1.5 cost 30, in place
    // of the lap wear and not on top: 100 laps with six parts lost cost 10.
    EXPECT_EQ(d.cars[0]->Condition, row.condition);
    EXPECT_EQ(d.messages, row.messages);
    EXPECT_TRUE(d.notices.empty());
    if (row.after) row.after(d);
  }
}

// A rules file may hold any figure as the damage's depreciation.
TEST_F(BusinessTest, DepreciationFiguresAtTheIntegerLimits) {
  // Each case starts at condition 60 and subtracts the figure. -30 raises it to 90, while the two
  // extremes must end at the limits 100 and 0. 60 less -2147483648 does not fit in an int32, so
  // plain 32-bit arithmetic would overflow here.
  const struct {
    const char* heavy;
    int condition;
  } kCases[] = {{"-2147483648", 100}, {"2147483647", 0}, {"-30", 90}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.heavy);
    std::string text = kRules;
    const std::string from = "heavy = 30";
    // The searched text has to stand in kRules exactly as written, since replace throws when find
    // comes back with no position.
    text.replace(text.find(from), from.size(), std::string("heavy = ") + c.heavy);
    ASSERT_TRUE(swtest::WriteFile(dir->Join("limits.gdb"), text));
    KeyTree limits;
    ASSERT_TRUE(limits.Load("limits.gdb", nullptr));
    Fresh();
    Draws({});
    // Above the heavy limit of 1.5, so the replaced figure is the one used.
    d.damage = 2.0f;
    d.cars[0]->Condition = 60;
    d.PayRaceIncome(limits, 1, 15, 0, 0);
    EXPECT_EQ(d.cars[0]->Condition, c.condition);
  }
}

TEST_F(BusinessTest, PayRaceIncomeRefreshesTheOffersLast) {
  // Place 1 is two bands above reputation 28, hence the two steps of 3. Offers refreshed before
  // that change would lack Acme, because 28 is below the 30 it asks.
  Draws({0.0f, 0.0f});
  // Acme asks reputation 30: offered on the reputation this race gave (28 + 2 x 3).
  d.Reputation = 28;
  EXPECT_TRUE(d.PayRaceIncome(rules, 1, 1, 0, 0));
  EXPECT_EQ(d.Reputation, 34);
  EXPECT_EQ(Names(d.offers), (std::vector<std::string>{"Acme", "Long"}));
}

TEST_F(BusinessTest, PaySeasonBonus) {
  // Place 1 takes the champion's message and the others the bonus message. 12 ends in 2 but reads
  // 12th, while 22 reads 22nd. A negative amount is booked in full, 1000 - 5 = 995, although the
  // message shows $0.
  const struct {
    int32_t place, amount;
    const char* message;
  } kCases[] = {{1, 5000, "Champion $5,000 as 1st "},
                {12, 5000, "Bonus $5,000 for 12th "},
                {22, 1234567, "Bonus $1,234,567 for 22nd "},
                {3, -5, "Bonus $0 for 3rd "}};
  for (const auto& c : kCases) {
    Fresh();
    d.PaySeasonBonus(rules, c.place, c.amount);
    EXPECT_EQ(d.Bank, 1000 + c.amount);
    EXPECT_EQ(d.messages, std::vector<std::string>{c.message});
  }
  // Without rules there is no message text, but the money is paid all the same.
  KeyTree empty;
  Fresh();
  d.PaySeasonBonus(empty, 1, 100);
  EXPECT_EQ(d.Bank, 1100);
  EXPECT_TRUE(d.messages.empty());
}

// --- Research and garage ---

TEST_F(BusinessTest, BuyResearch) {
  // Races are the level's time less the speed's share, and cost is the level's price times the
  // speed's multiplier. Level 2 at speed 1 takes 6 less a quarter, which comes to 4, and costs
  // 20000 x 1.5 = 30000; level 3 at speed 2 takes 5 races and costs 80000. Level 256 must be
  // refused and not shrink to 0 in a byte.
  const struct {
    const char* name;
    int32_t bank, type, level, speed;
    bool commit;
    // True means only that the level and speed exist and the terms were filled in. A purchase that
    // the balance does not cover, or of a level already reached, also returns true, and just the
    // unchanged bank and current type show that nothing was bought.
    bool result;
    int32_t races, cost, bank_after, current_type;
  } kCases[] = {
      {"level 1, no reduction", 100000, 0, 1, 0, false, true, 4, 10000, 100000, -1},
      {"level 2, a quarter off", 100000, 1, 2, 1, false, true, 4, 30000, 100000, -1},
      {"level 3, half off", 100000, 2, 3, 2, false, true, 5, 80000, 100000, -1},
      {"the cut is at least 1 and races at least 1", 100000, 0, 4, 1, false, true, 1, 150, 100000, -1},
      {"bought", 100000, 1, 2, 1, true, true, 4, 30000, 70000, 1},
      {"a type already at that level", 100000, 3, 2, 1, true, true, 4, 30000, 100000, -1},
      {"short of money", 29999, 1, 2, 1, true, true, 4, 30000, 29999, -1},
      {"a balance below 0 covers nothing", -5, 1, 1, 0, true, true, 4, 10000, -5, -1},
      {"a price past int32 is clamped", 100000, 0, 5, 0, false, true, 4, 2147483647, 100000, -1},
      {"level 0", 100000, 0, 0, 0, false, false, -1, -1, 100000, -1},
      {"level 256", 100000, 0, 256, 0, false, false, -1, -1, 100000, -1},
      {"no such speed", 100000, 0, 1, 3, false, false, -1, -1, 100000, -1},
      {"no such level", 100000, 0, 6, 0, false, false, -1, -1, 100000, -1},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    Fresh();
    d.Bank = c.bank;
    // Needed by the row that asks for type 3 at level 2 again.
    d.ResearchLevel[3] = 2;
    // Refused calls must leave both outputs alone, so the -1 set here is what those rows expect.
    int32_t races = -1, cost = -1;
    EXPECT_EQ(d.BuyResearch(rules, c.type, c.level, c.speed, c.commit, &races, &cost), c.result);
    EXPECT_EQ(races, c.races);
    EXPECT_EQ(cost, c.cost);
    EXPECT_EQ(d.Bank, c.bank_after);
    EXPECT_EQ(d.CurrentType, c.current_type);
    int32_t type = 0, level = 0;
    EXPECT_EQ(d.CurrentResearch(&type, &level), c.current_type >= 0);
    if (c.current_type >= 0) {
      EXPECT_EQ(level, c.level);
      EXPECT_EQ(d.ResearchRacesLeft(), c.races);
      EXPECT_EQ(d.racesTotal, c.races);
      EXPECT_EQ(d.ResearchCost(), c.cost);
      // Refused while research runs.
      EXPECT_FALSE(d.BuyResearch(rules, 0, 1, 0, false, nullptr, nullptr));
    }
  }
  EXPECT_STREQ(CareerData::TrackTypeName(1), "Speedway");
  // Track types run from 0 to 3. Outside them the name is null and the level reads 0.
  EXPECT_EQ(CareerData::TrackTypeName(4), nullptr);
  EXPECT_EQ(d.ResearchLevelOf(3), 2);
  EXPECT_EQ(d.ResearchLevelOf(-1), 0);
}

TEST_F(BusinessTest, CarBands) {
  // The band is the mean of the four levels, rounded down and held between 1 and 5: 2, 2, 2, 1
  // gives 1.75 and so band 1, a mean of 0 is raised to 1, and four times 255 comes down to 5.
  const struct {
    uint8_t levels[4];
    int32_t band;
  } kCases[] = {{{3, 3, 3, 3}, 3}, {{0, 0, 0, 1}, 1}, {{5, 5, 5, 5}, 5}, {{0, 0, 0, 0}, 1},
                {{1, 2, 3, 2}, 2}, {{2, 2, 2, 1}, 1}, {{255, 255, 255, 255}, 5}};
  for (const auto& c : kCases) EXPECT_EQ(CareerData::CarBand(c.levels), c.band);
}

TEST_F(BusinessTest, RepairBuySellSelect) {
  int32_t cost = -1;
  // Condition 100 costs nothing.
  EXPECT_TRUE(d.RepairCar(rules, 0, true, &cost));
  EXPECT_EQ(cost, 0);
  // Band 3 at condition 60: 1.5 x 0.4 x 30000 + 0.5.
  CareerCar& worn = AddCar("Worn", 60, 3);
  // The rows share one car and run in order. The first three must leave it at 60 so that the last
  // one still finds 18000 worth of repair. Asking without commit succeeds whatever the balance,
  // while a commit one short of the price is refused.
  const struct {
    int32_t bank;
    bool commit, result;
    int32_t bank_after, condition;
  } kRepairs[] = {{100, false, true, 100, 60},
                  {17999, true, false, 17999, 60},
                  {-5, true, false, -5, 60},
                  {20000, true, true, 2000, 100}};
  for (const auto& r : kRepairs) {
    d.Bank = r.bank;
    // Reset for each row, so that a cost left over from the row before cannot pass the check.
    cost = -1;
    EXPECT_EQ(d.RepairCar(rules, 1, r.commit, &cost), r.result) << r.bank;
    EXPECT_EQ(cost, 18000);
    EXPECT_EQ(d.Bank, r.bank_after);
    EXPECT_EQ(worn.Condition, r.condition);
  }
  EXPECT_FALSE(d.RepairCar(rules, 2, false, &cost));

  // Buying at the research levels (band 1: 50000).
  d.ResearchLevel[0] = 1;
  d.Bank = 49999;
  // Without commit the price is given even though the bank is one short of it.
  EXPECT_TRUE(d.BuyCar(rules, "New", false, &cost));
  EXPECT_EQ(cost, 50000);
  EXPECT_FALSE(d.BuyCar(rules, "New", true, &cost));
  EXPECT_EQ(d.CarCount(), 2);
  d.Bank = 60000;
  ASSERT_TRUE(d.BuyCar(rules, "New", true, &cost));
  EXPECT_EQ(d.Bank, 10000);
  ASSERT_EQ(d.CarCount(), 3);
  // A bought car goes to the end of the garage and becomes the current one at once.
  EXPECT_EQ(d.currentCar, 2);
  EXPECT_EQ(d.cars[2]->Name, "New");
  EXPECT_EQ(d.cars[2]->Level[0], 1);
  EXPECT_EQ(d.cars[2]->Condition, 100);
  EXPECT_FALSE(d.BuyCar(rules, "", false, &cost));

  // Car 2 is already current, and choosing it again returns false just like an index outside the
  // garage.
  EXPECT_FALSE(d.SelectCar(2));
  EXPECT_FALSE(d.SelectCar(3));
  EXPECT_FALSE(d.SelectCar(-1));
  EXPECT_TRUE(d.SelectCar(1));
  EXPECT_EQ(d.currentCar, 1);

  // Selling: band 3 at condition 50 gives 60000 x 0.5; the skin (read-only) goes.
  worn.Condition = 50;
  ASSERT_TRUE(WriteSkin("Save\\Max\\Worn.skn"));
  ASSERT_EQ(chmod("Save/Max/Worn.skn", 0444), 0);
  int32_t price = -1;
  EXPECT_TRUE(d.SellCar(rules, 1, false, &price));
  EXPECT_EQ(price, 30000);
  EXPECT_EQ(d.CarCount(), 3);
  // The sold car leaves the garage here, so the reference worn must not be used from this line on.
  EXPECT_TRUE(d.SellCar(rules, 1, true, &price));
  // 10000 left after the purchase plus the price of 30000.
  EXPECT_EQ(d.Bank, 40000);
  EXPECT_FALSE(OnDisk("Save\\Max\\Worn.skn"));
  ASSERT_EQ(d.CarCount(), 2);
  // The current car was sold: the first remaining one is current.
  EXPECT_EQ(d.currentCar, 0);
  EXPECT_EQ(d.cars[1]->Name, "New");
  // Selling a car before the current one keeps the current car.
  d.currentCar = 1;
  EXPECT_TRUE(d.SellCar(rules, 0, true, &price));
  // The index drops from 1 to 0 because the list moved up, and it still means the car called New.
  EXPECT_EQ(d.currentCar, 0);
  EXPECT_EQ(d.CurrentCar()->Name, "New");
  EXPECT_TRUE(d.SellCar(rules, 0, true, &price));
  EXPECT_EQ(d.CarCount(), 0);
  // Even the last car may be sold, and callers then get a null current car.
  EXPECT_EQ(d.CurrentCar(), nullptr);
}

TEST_F(BusinessTest, AGarageLargerThanTheFileKeepsIsRefused) {
  // 63 cars at 50000 come to 3150000, so the refusal below cannot be for lack of money.
  d.Bank = 2000000000;
  // Counting starts at 1 because the fixture's Blue already fills one of the 64 places.
  for (int i = 1; i < CareerData::kMaxCars; ++i) ASSERT_TRUE(d.BuyCar(rules, ("Car" + std::to_string(i)).c_str(), true, nullptr)) << i;
  ASSERT_EQ(d.CarCount(), 64);
  const int32_t bank = d.Bank;
  EXPECT_FALSE(d.BuyCar(rules, "One too many", true, nullptr));
  EXPECT_EQ(d.Bank, bank);
  EXPECT_EQ(d.CarCount(), 64);
}

TEST_F(BusinessTest, CarNamesStayFilesOfTheirOwn) {
  AddCar("a.b", 100);
  ASSERT_TRUE(WriteSkin("Save\\Max\\Blue.skn"));
  // Dots, slashes and backslashes turn into underscores in the file name, and two cars may not
  // share the result, compared without regard to case. The stored name keeps such characters, but
  // a double quote becomes an apostrophe, and the two names starting with _CREATEACAR and
  // _tmpcreateacar get an underscore added at the end.
  const struct {
    const char* name;
    bool ok;
    const char* stored;
    const char* file;  // the skin's game path after the rename
  } kCases[] = {
      {"..\\x", true, "..\\x", "Save\\Max\\___x.skn"},
      {"a/b", false, nullptr, nullptr},  // a_b: the skin of "a.b"
      {"A_B", false, nullptr, nullptr},
      {"_CREATEACAR", true, "_CREATEACAR_", "Save\\Max\\_CREATEACAR_.skn"},
      {"_tmpcreateacar", true, "_tmpcreateacar_", "Save\\Max\\_tmpcreateacar_.skn"},
      {"a\"b", true, "a'b", "Save\\Max\\a'b.skn"},
      {"x*y", true, "x*y", "Save\\Max\\x*y.skn"},
      {"", false, nullptr, nullptr},
  };
  // Follows the skin from row to row. A refused rename must leave it here, and an accepted one
  // must move it, so that the old path is gone and the new one exists.
  std::string at = "Save\\Max\\Blue.skn";
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::string before = d.cars[0]->Name;
    EXPECT_EQ(d.RenameCar(0, c.name), c.ok);
    if (!c.ok) {
      EXPECT_EQ(d.cars[0]->Name, before);
      EXPECT_TRUE(OnDisk(at));
      continue;
    }
    EXPECT_EQ(d.cars[0]->Name, c.stored);
    EXPECT_FALSE(OnDisk(at));
    EXPECT_TRUE(OnDisk(c.file));
    at = c.file;
  }
  EXPECT_FALSE(d.RenameCar(5, "z"));
  // One character above the longest name allowed.
  EXPECT_FALSE(d.RenameCar(0, std::string(CareerData::kMaxCarNameChars + 1, 'n').c_str()));
  EXPECT_TRUE(OnDisk(at));
  // A purchase may not take another car's skin either, whatever the case.
  d.Bank = 1000000;
  // The clash is with the skin of a.b, and in the next line with x*y, the name the last accepted
  // rename gave to car 0.
  EXPECT_FALSE(d.BuyCar(rules, "A_b", true, nullptr));
  EXPECT_FALSE(d.BuyCar(rules, "X*Y", true, nullptr));
  EXPECT_EQ(d.CarCount(), 2);
  EXPECT_TRUE(d.BuyCar(rules, "_createACar", true, nullptr));
  EXPECT_EQ(d.cars[2]->Name, "_createACar_");
  // Selling deletes the escaped file the write made.
  EXPECT_TRUE(d.SellCar(rules, 0, true, nullptr));
  EXPECT_FALSE(OnDisk(at));
}

TEST_F(BusinessTest, CarPerformanceAndRaceDamage) {
  d.ResearchLevel[0] = 1;
  d.cars[0]->Condition = 80;
  float v[6] = {-9, -9, -9, -9, -9, -9};
  // A null entry asks for no value, and the -9 in v[1] has to survive the call.
  float* out[6] = {&v[0], nullptr, &v[2], &v[3], &v[4], &v[5]};
  ASSERT_TRUE(d.CarPerformance(rules, out));
  // Best of Short level 1 and Speedway level 0, less 10 x 20 x 0.01.
  const float want[6] = {1, -9, 0, 0, 0, 7};
  for (int k = 0; k < 6; ++k) EXPECT_FLOAT_EQ(v[k], want[k]) << k;
  KeyTree empty;
  EXPECT_FALSE(d.CarPerformance(empty, out));

  auto owned = std::make_unique<VehicleSlot>();
  VehicleSlot& slot = *owned;
  VehicleGraphics& g = slot.dynamics.graphics;
  g.partDetached[0] = g.partDetached[3] = true;               // two wheels
  g.partDetached[6] = g.partFitted[6] = true;                 // a fitted body part
  g.partDetached[7] = true;                                   // one the car does not have
  g.partDetached[4] = true;                                   // a wing the car does not have
  slot.scoring.lapsCompleted = 12;
  gHDVehicle.state.damageSum = 0.5;
  gHDVehicle.state.maxWheelValue = 0.25;
  // Called twice to show that the figures add up over races. Each call counts two wheels and one
  // fitted body part, 12 laps, and damage 0.5 + 0.25, so two calls give 6, 24 and 1.5.
  d.RecordRaceDamage(slot);
  d.RecordRaceDamage(slot);
  EXPECT_EQ(d.partsLost, 6);
  EXPECT_EQ(d.lapsRun, 24);
  EXPECT_FLOAT_EQ(d.damage, 1.5f);
}

// --- Sponsors ---

TEST_F(BusinessTest, SponsorOffers) {
  const struct {
    const char* name;
    int reputation;
    std::vector<int> unhappy;  // reputations of unhappy contracts
    // Used in the order of the rules, one for each sponsor that gets as far as a draw. A failed
    // draw is used up as well: 0.35 turns Acme down and Long still gets 0.1. The booted row lists
    // one value only, so it also shows that a booted sponsor takes none.
    std::vector<float> draws;
    std::vector<std::string> booted;
    std::vector<std::string> offers;
  } kCases[] = {
      // Zero and High are skipped without a draw; Long draws second.
      {"both offered", 40, {}, {0.35f, 0.1f}, {}, {"Acme", "Long"}},
      {"two unhappy: x 100 <= 30", 40, {50, 60}, {0.29f, 0.31f}, {}, {"Acme"}},
      {"two unhappy: 35 is too much", 40, {50, 60}, {0.35f, 0.1f}, {}, {"Long"}},
      {"reputation too low for Acme", 20, {}, {0.1f, 0.1f}, {}, {"Long"}},
      {"booted", 40, {}, {0.1f}, {"Acme"}, {"Long"}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    Fresh();
    d.Reputation = static_cast<uint8_t>(c.reputation);
    // 50 and 60 lie above the career's 40, which makes both contracts count as unhappy and lowers
    // the chance of new offers.
    for (int r : c.unhappy) AddContract("Other", 100, r, 5);
    d.bootedSponsors = c.booted;
    Draws(c.draws);
    EXPECT_EQ(d.RefreshSponsorOffers(rules), !c.offers.empty());
    EXPECT_EQ(Names(d.offers), c.offers);
  }
  // An offer already under contract goes; the contract length is clamped to a byte.
  Fresh();
  AddContract("Acme", 100, 10, 5);
  Draws({0.0f, 0.0f});
  EXPECT_TRUE(d.RefreshSponsorOffers(rules));
  ASSERT_EQ(Names(d.offers), std::vector<std::string>{"Long"});
  // The rules ask for 300, which would turn into 44 if it were simply cut to a byte.
  EXPECT_EQ(d.offers[0]->ContractLength, 255);
  EXPECT_EQ(d.offers[0]->Reputation, 10);
  EXPECT_EQ(d.offers[0]->Income, 5000);
  // Time starts to run only on signing, which copies the contract length.
  EXPECT_EQ(d.offers[0]->TimeLeftInContract, 0);
}

TEST_F(BusinessTest, SigningAndSpace) {
  Draws({0.0f, 0.0f});
  ASSERT_TRUE(d.RefreshSponsorOffers(rules));
  // Borrowed from the offer list, and not to be used after the committed signing takes the offer
  // out of it.
  const SponsorContract* acme = d.offers[0].get();
  ASSERT_EQ(acme->Name, "Acme");
  // Six free locations at 10000 each.
  EXPECT_EQ(d.FreeSponsorSpace(rules), 60000);
  // Four locations taken: two free cannot cover 25000.
  AddContract("Other", 100, 10, 5, {0, 2, 3, 5});
  EXPECT_EQ(d.FreeSponsorSpace(rules), 20000);
  EXPECT_FALSE(d.SignSponsor(rules, acme, false));
  EXPECT_FALSE(d.SignSponsor(rules, acme, true));
  d.contracts.clear();
  AddContract("Other", 100, 10, 5, {1});
  // Asking only tells that the space suffices. Neither list changes until the call with commit.
  EXPECT_TRUE(d.SignSponsor(rules, acme, false));
  EXPECT_EQ(d.ContractCount(), 1);
  EXPECT_EQ(d.OfferCount(), 2);
  ASSERT_TRUE(d.SignSponsor(rules, acme, true));
  ASSERT_EQ(d.ContractCount(), 2);
  EXPECT_EQ(Names(d.offers), std::vector<std::string>{"Long"});
  const SponsorContract& c = *d.FindContract("Acme");
  // Free locations are taken in order until their values cover the 25000: 0, 2 and 3 make 30000,
  // with 1 skipped as taken. That leaves 4 and 5, worth 20000.
  const uint8_t claimed[6] = {1, 0, 1, 1, 0, 0};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(c.Level[i], claimed[i]) << i;
  EXPECT_EQ(c.TimeLeftInContract, 5);
  EXPECT_EQ(d.FreeSponsorSpace(rules), 20000);
  EXPECT_EQ(d.FindContract("Nobody"), nullptr);
  EXPECT_FALSE(d.SignSponsor(rules, nullptr, true));
}

TEST_F(BusinessTest, EndingAContract) {
  // The penalty is income x races left x 0.5, here 25000 x 3 x 0.5 = 37500. Unlike a purchase,
  // ending a contract is never refused for lack of money in these rows, and the balance may drop
  // below 0.
  const struct {
    const char* name;
    int32_t bank;
    bool commit;
    int32_t bank_after;
  } kCases[] = {{"asked", 100000, false, 100000},
                {"at an exact balance", 37500, true, 0},
                {"into debt", 1000, true, -36500},
                {"from debt", -5, true, -37505}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    Fresh();
    d.Bank = c.bank;
    // Points into the contract list, so it is not used again after a committed end removes the
    // entry.
    const SponsorContract* acme = &AddContract("Acme", 25000, 10, 3);
    int32_t penalty = -1;
    EXPECT_TRUE(d.EndContract(rules, acme, c.commit, &penalty));
    EXPECT_EQ(penalty, 37500);
    EXPECT_EQ(d.Bank, c.bank_after);
    EXPECT_EQ(d.ContractCount(), c.commit ? 0 : 1);
    EXPECT_EQ(d.bootedSponsors, c.commit ? std::vector<std::string>{"Acme"} : std::vector<std::string>{});
  }
  // A booted sponsor is offered again only after the season's end.
  d.Reputation = 50;
  Draws({0.0f, 0.0f, 0.0f, 0.0f});
  d.RefreshSponsorOffers(rules);
  EXPECT_EQ(Names(d.offers), std::vector<std::string>{"Long"});
  d.ForgetBootedSponsors();
  d.RefreshSponsorOffers(rules);
  EXPECT_EQ(Names(d.offers), (std::vector<std::string>{"Acme", "Long"}));

  SponsorContract stranger;
  // A contract that is not in the career's list cannot be ended.
  EXPECT_FALSE(d.EndContract(rules, &stranger, true, nullptr));
  KeyTree empty;
  const SponsorContract* c = &AddContract("X", 100, 10, 3);
  // Without rules there is no penalty to work out, so the call is refused and the contract stays.
  EXPECT_FALSE(d.EndContract(empty, c, true, nullptr));
  EXPECT_EQ(d.ContractCount(), 1);
}

TEST_F(BusinessTest, DecalsInterestAndNotices) {
  std::vector<std::pair<std::string, int32_t>> notes;
  // Records the name and number of each step the code reports, which is how the test sees the
  // stamps. The probe refers to a local, and TearDown removes it.
  race::SetStepProbe([&](const char* name, int32_t n) { notes.emplace_back(name, n); });
  Draws({0.0f, 0.0f});
  ASSERT_TRUE(d.RefreshSponsorOffers(rules));
  AddContract("Other", 100, 10, 5, {1});
  // Shows the locations a signing would take, 0, 2 and 3 with 1 already in use, but claims none of
  // them: the offer's own marks stay 0.
  d.PreviewSponsorDecals(rules, "Acme");
  const std::vector<std::pair<std::string, int32_t>> want = {
      {"CreateACar::SetSponsorStamp", 0}, {"CreateACar::SetSponsorStamp", 2}, {"CreateACar::SetSponsorStamp", 3}};
  EXPECT_EQ(notes, want);
  for (uint8_t l : d.offers[0]->Level) EXPECT_EQ(l, 0);
  notes.clear();
  d.PreviewSponsorDecals(rules, "Nobody");
  EXPECT_TRUE(notes.empty());
  // A dot in the sponsor's name is written out as a word, and the name of location 2 follows
  // directly.
  EXPECT_EQ(SponsorStampFile(rules, "a.b", 2), "a dot bRoof.tga");

  EXPECT_STREQ(CareerData::SponsorLocationName(rules, 5), "Deck");
  // One past the last of the six locations gives null.
  EXPECT_EQ(CareerData::SponsorLocationName(rules, 6), nullptr);
  // Reputation 80 against the career's 50 makes this sponsor unhappy, and it also uses up location
  // 5.
  SponsorContract& unhappy = AddContract("Grumpy", 100, 80, 5, {5});
  EXPECT_STREQ(d.SponsorInterest(rules, &unhappy), "Unhappy");
  EXPECT_STREQ(d.SponsorInterest(rules, d.contracts[0].get()), "Happy");
  EXPECT_STREQ(d.SponsorInterest(rules, nullptr), "");
  KeyTree empty;
  EXPECT_STREQ(d.SponsorInterest(empty, &unhappy), "");

  // Locations 0, 2, 3, 4 free (40000): Acme fits, and so does Long.
  d.messages = {"race"};
  d.BuildNotices(rules);
  // The order is fixed: research, free space, unhappy sponsors, then the offers.
  const std::vector<std::string> notices = {"Buy research", "Space free", "Grumpy unhappy ", "Acme possible ",
                                            "Long possible "};
  EXPECT_EQ(d.notices, notices);
  // Only location 4 is left, worth 10000. That no longer covers Acme's 25000, which turns possible
  // into interested, while Long's 5000 still fits. With research running, the hint to buy some
  // goes too.
  AddContract("Wide", 100, 10, 5, {0, 2, 3});
  d.CurrentType = 1;
  d.BuildNotices(rules);
  const std::vector<std::string> later = {"Space free", "Grumpy unhappy ", "Acme interested ", "Long possible "};
  EXPECT_EQ(d.notices, later);
  // Messages and notices are counted and read as one list, messages first: 1 + 4 = 5, and index 5
  // is past the end.
  ASSERT_EQ(d.MessageCount(), 5);
  EXPECT_STREQ(d.Message(0), "race");
  EXPECT_STREQ(d.Message(1), "Space free");
  EXPECT_EQ(d.Message(5), nullptr);
}

}  // namespace
