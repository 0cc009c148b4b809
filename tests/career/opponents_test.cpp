// Choosing computer opponents: the class stages, the repeat rule, the 100-match
// window, the excluded car and the drivers already picked; the qualifying ability.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "career/race_field.h"
#include "tests/career/field_fixture.h"

namespace {

using fieldtest::CarSpec;
using fieldtest::FieldTest;

// Checks how computer opponents are drawn from the vehicle list and how a driver's qualifying
// ability is computed. Each choice fills a PtrList with picks, which this helper turns into list
// indices in the order they were made. Since the order within a class stage is random, most rows
// compare sets over stretches of the result and not exact sequences. The ability test instead
// predicts the random numbers from the fixture's fixed tick count.
std::vector<int32_t> Indices(PtrList& list) {
  std::vector<int32_t> out;
  for (PtrList::Node* n = list.head; n; n = n->next) out.push_back(static_cast<OpponentPick*>(n->item)->vehicleIndex);
  return out;
}

TEST_F(FieldTest, OpponentChoiceByClass) {
  // Numbers order the list: car k (1-based number) is list index k - 1.
  const std::vector<CarSpec> kStaged = {
      {"S/Tv1", 1, "Tv One", "Stock TVFavorite"},     {"S/Tv2", 2, "Tv Two", "Stock TVFavorite"},
      {"S/Hc1", 3, "Hc One", "Stock HalverCup"},      {"S/Hc2", 4, "Hc Two", "Stock HalverCup"},
      {"S/Ta1", 5, "Ta One", "Stock Tamrel"},         {"S/Ta2", 6, "Ta Two", "Stock Tamrel"},
      {"S/Le1", 7, "Le One", "Stock Legends"},        {"S/Pace", 8, "Pace Car", "Stock TVFavorite NotAI"},
      {"S/Other", 9, "Off Class", "Open TVFavorite"},
  };
  const struct {
    const char* name;
    std::vector<CarSpec> cars;
    // A nonzero value replaces cars, which those rows leave empty.
    int numbered;  // or this many cars "Stock Legends" numbered 1..n
    const char* filter;
    int count;
    const char* exclude;
    // Equals count while the last stage can repeat drivers, but is 0 when no car fits at all.
    int picks;
    std::function<void(const std::vector<int32_t>&)> check;
  } kCases[] = {
      {"3 matches, 10 wanted: the last stage repeats drivers",
       {{"T/A", 1, "Ann", "Stock TVFavorite"}, {"T/B", 2, "Bob", "Stock HalverCup"}, {"T/C", 3, "Cy", "Stock"},
        {"T/D", 4, "Dee", "Open TVFavorite"}},
       0, "Stock", 10, "", 10,
       [](const std::vector<int32_t>& p) {
         EXPECT_EQ(std::set<int32_t>(p.begin(), p.end()), (std::set<int32_t>{0, 1, 2}));
         // The class stages come first: Ann, then Bob; Cy only joins with the last stage.
         EXPECT_EQ(p[0], 0);
         EXPECT_EQ(p[1], 1);
       }},
      {"150 matches: only the first 100 are drawn from", {}, 150, "Stock", 120, "", 120,
       [](const std::vector<int32_t>& p) {
         EXPECT_EQ(std::set<int32_t>(p.begin(), p.begin() + 100).size(), 100u);  // every one once, then repeats
         // The window is the first 100 matches, here indices 0 to 99; the other 50 cars must not
         // turn up even among the 20 repeats.
         EXPECT_LT(*std::max_element(p.begin(), p.end()), 100);
       }},
      {"stages in order, stopping at count", kStaged, 0, "Stock", 5, "", 5,
       [](const std::vector<int32_t>& p) {
         // Two cars fit each class, so picks 0 and 1 are the TVFavorite pair in either order and
         // picks 2 and 3 the HalverCup pair.
         EXPECT_EQ(std::set<int32_t>(p.begin(), p.begin() + 2), (std::set<int32_t>{0, 1}));
         EXPECT_EQ(std::set<int32_t>(p.begin() + 2, p.begin() + 4), (std::set<int32_t>{2, 3}));
         // Only one place is left for the two Tamrel cars, so either may get it.
         EXPECT_TRUE(p[4] == 4 || p[4] == 5);
       }},
      {"NotAI and other classes never; short without repeats until the last stage", kStaged, 0, "Stock", 9, "", 9,
       [](const std::vector<int32_t>& p) {
         // Seven cars, indices 0 to 6, are eligible. Each must come once before the last stage
         // fills the remaining two of nine picks with repeats. Index 7 is NotAI and index 8 lacks
         // "Stock".
         EXPECT_EQ(std::set<int32_t>(p.begin(), p.begin() + 7).size(), 7u);
         for (int32_t i : p) EXPECT_LT(i, 7);
       }},
      {"a driver already picked is skipped whatever its case",
       {{"R/A", 1, "Ann Lee", "TVFavorite"}, {"R/B", 2, "ANN LEE", "HalverCup"}, {"R/C", 3, "Bo", "HalverCup"}},
       0, "", 2, "", 2, [](const std::vector<int32_t>& p) { EXPECT_EQ(p, (std::vector<int32_t>{0, 2})); }},
      {"the excluded .veh is skipped whatever its case",
       {{"X/A", 1, "Ann", "TVFavorite"}, {"X/B", 2, "Bo", "TVFavorite"}, {"X/C", 3, "Cy", "TVFavorite"}},
       0, "", 2, "season04\\vehicles\\x\\b\\b.veh", 2,
       [](const std::vector<int32_t>& p) { EXPECT_EQ(std::set<int32_t>(p.begin(), p.end()), (std::set<int32_t>{0, 2})); }},
      {"an excluded path outside the data tree is ignored",
       {{"Y/A", 1, "Ann", "TVFavorite"}, {"Y/B", 2, "Bo", "TVFavorite"}}, 0, "", 2, "..\\..\\etc\\b.veh", 2,
       [](const std::vector<int32_t>& p) { EXPECT_EQ(std::set<int32_t>(p.begin(), p.end()), (std::set<int32_t>{0, 1})); }},
      {"no class car and an empty filter: nothing", {{"Z/A", 1, "Ann", "Stock"}}, 0, "", 3, "", 0,
       [](const std::vector<int32_t>&) {}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    SetUp();
    if (c.numbered) {
      NumberedCars(c.numbered, "Stock Legends");
    } else {
      Cars(c.cars);
    }
    PtrList list;
    // If the old entry stayed, the list would be one longer than the number of picks and the size
    // check below would fail.
    list.Append(new OpponentPick{}, true);  // emptied first
    EXPECT_EQ(ChooseOpponentsByClass(list, c.count, c.exclude, c.filter), c.picks);
    const std::vector<int32_t> picks = Indices(list);
    // Stops the row on a wrong size, because the checks read fixed positions such as p[4].
    ASSERT_EQ(static_cast<int>(picks.size()), c.picks);
    c.check(picks);
    if (std::string(c.exclude).find("..") != std::string::npos) {
      EXPECT_NE(Log().find("leaves the data folder and is ignored"), std::string::npos);
    }
    TearDown();
  }
}

// Allowing repeats also lifts the exclusion: the single car is named as excluded, in capitals, and
// still fills all three picks. With repeats off nothing is left to pick. A count of 0 or an
// unknown class gives nothing even with repeats on.
TEST_F(FieldTest, ChooseOpponentsWithRepeatsTakesTheExcludedCarToo) {
  Cars({{"X/A", 1, "Ann", "Cup"}});
  PtrList list;
  EXPECT_EQ(ChooseOpponents(list, 3, "SEASON04\\VEHICLES\\X\\A\\A.VEH", "Cup", true), 3);
  EXPECT_EQ(Indices(list), (std::vector<int32_t>{0, 0, 0}));
  EXPECT_EQ(ChooseOpponents(list, 3, "SEASON04\\VEHICLES\\X\\A\\A.VEH", "Cup", false), 0);
  EXPECT_EQ(ChooseOpponents(list, 0, "", "Cup", true), 0);
  EXPECT_EQ(ChooseOpponents(list, 2, "", "NoSuchClass", true), 0);
}

TEST_F(FieldTest, QualifyingAbilityIsTheDatabaseValuePlusARandomTerm) {
  DriverKey("Ann", "QualifyingAbility", "1.5");
  DriverKey("Bad", "QualifyingAbility", "nan");
  DriverKey("Bo", "Aggression", "0.7");
  // The uniform table after the seed: the C-library generator seeded with the tick count.
  SwSrand(fieldtest::kTicks);
  std::vector<float> table;
  // Two values are enough, as only the last two rows draw a random number.
  for (int i = 0; i < 2; ++i) table.push_back(static_cast<float>(SwRand()) * (1.0f / 32767.0f));
  Random::Seed();
  // The order of the rows matters because they share one random sequence. The first five must
  // return 1.0 without drawing, or "Ann" would no longer meet table[0]. The added term is centred
  // on zero: a draw of 0.5 leaves 1.5 unchanged, while a draw of 0 gives 1.3. The last row also
  // finds the driver in lower case.
  const struct {
    const char* name;
    const char* driver;
    float expected;
  } kCases[] = {
      {"null", nullptr, 1.0f},           {"empty", "", 1.0f},
      {"absent", "Nobody", 1.0f},        {"no ability key", "Bo", 1.0f},
      {"not a number", "Bad", 1.0f},     {"present", "Ann", 1.5f + (table[0] * 0.4f - 0.2f)},
      {"again, next draw", "ann", 1.5f + (table[1] * 0.4f - 0.2f)},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_FLOAT_EQ(QualifyingAbility(c.driver), c.expected);
  }
}

}  // namespace
