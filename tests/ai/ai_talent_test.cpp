// Driver talent: exact rows where the database values clamp (so no random term
// shows), the race events of a season, the season keys, the defaults' spread, and
// the drift worked by hand from the classic generator seeded with 1.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "ai/track_info.h"
#include "common/key_tree.h"
#include "common/random.h"
#include "shell/plrfile.h"
#include "shell/scene_list.h"
#include "tests/ai/ai_driver_fixture.h"

namespace {

using aitest::DriverTest;

// Feeds the seeding a constant in place of the clock, so a second SetUp restarts the very same
// random sequence. Tests that compare two Init runs for exact equality depend on it.
uint32_t Fixed() { return 12345u; }

class TalentTest : public DriverTest {
 protected:
  // Tests with several rows call this again by hand at the top of a row, to go back to the same
  // seed. The time sources must be in place before Seed, which draws on them.
  void SetUp() override {
    DriverTest::SetUp();
    Random::SetTimeSources(Fixed, Fixed);
    Random::Seed();
    std::strcpy(gSceneList.currentName, "Oval");
  }
  // Slot 3 driven by "Ann Driver" with these database keys (none: no node).
  AIDriver& Driver3(const std::vector<std::pair<const char*, const char*>>& keys, bool node = true) {
    VehicleSlot& s = Car(3);
    s.SetDriverName("Ann Driver");
    // Passing false leaves the name out of the database, which is not the same as a node with no
    // keys: defaults taken without a node are not scaled by realism.
    if (node) {
      KeyTreeNode* d = gGameDatabase.AddNode("Ann Driver", "", nullptr, nullptr);
      for (const auto& [k, v] : keys) gGameDatabase.AddNode(k, v, nullptr, d);
    }
    return s.driver;
  }
  static KeyTreeNode* Season() {
    KeyTreeNode* races = gGameDatabase.Find("SeasonRaces");
    if (!races) races = gGameDatabase.AddNode("SeasonRaces", "", nullptr, nullptr);
    KeyTreeNode* race = races->FindChild("Oval");
    return race ? race : gGameDatabase.AddNode("Oval", "", nullptr, races);
  }
};

TEST_F(TalentTest, ExactRows) {
  struct Row {
    const char* name;
    const char* key;
    const char* value;
    int32_t trackType, session;
    float blend;
    float speed, surplus, paceSkill, throttleLimit;
  };
  // In a race the fast driver gives up 0.03. On the speedway it comes off pace skill, 1.0 to 0.97;
  // on the superspeedway it shows in the throttle limit and pace skill stays at 1.
  const Row rows[] = {
      {"fast, speedway, practice", "Speed", "200", TrackInfo::kSpeedway, 4, 1.2f, 1.0f, 0.05f, 1.0f, 1.0f},
      {"fast, speedway, race", "Speed", "200", TrackInfo::kSpeedway, 7, 1.2f, 1.0f, 0.05f, 0.97f, 1.0f},
      {"fast, superspeedway, race", "Speed", "200", TrackInfo::kSuperspeedway, 7, 1.0f, 1.0f, 0.0f, 1.0f, 0.97f},
      {"slow", "Speed", "-50", TrackInfo::kSpeedway, 4, 1.0f, 0.0f, 0.0f, 0.9f, 1.0f},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    SetUp();
    gTrackInfo.trackType = r.trackType;
    gGame.sessionType = r.session;
    gAIDatabase.strengthMultiplier = r.blend;
    AIDriver& d = Driver3({{r.key, r.value}});
    d.Init(true);
    EXPECT_EQ(d.talent.speed, r.speed);
    EXPECT_NEAR(d.talent.skillSurplus, r.surplus, 1e-6f);
    EXPECT_NEAR(d.talent.paceSkill, r.paceSkill, 1e-6f);
    EXPECT_EQ(d.talent.raceSkill, d.talent.paceSkill);
    EXPECT_NEAR(d.talent.throttleLimit, r.throttleLimit, 1e-6f);
  }
}

TEST_F(TalentTest, AggressionByRealism) {
  struct Row {
    const char* value;
    int32_t mode;
    float realism;
    float aggression;
  };
  // The 200 clamps to 0.95, and the mode's realism scales that by 0.5 + 0.5 * realism: 0.95 * 0.5
  // = 0.475 at 0, 0.95 * 0.75 = 0.7125 at 0.5 and the full 0.95 at 1. The -100 row shows the floor
  // of 0.01.
  const Row rows[] = {
      {"200", PlayerFile::kQuick, 1.0f, 0.95f},        {"200", PlayerFile::kQuick, 0.0f, 0.475f},
      {"200", PlayerFile::kQuick, 0.5f, 0.7125f},      {"200", PlayerFile::kChampionship, 0.0f, 0.475f},
      {"200", PlayerFile::kCareer, 0.0f, 0.475f},      {"-100", PlayerFile::kQuick, 1.0f, 0.01f},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(std::string(r.value) + " mode " + std::to_string(r.mode) + " realism " + std::to_string(r.realism));
    SetUp();
    gPlayerFile.settingsType.value = r.mode;
    // Only the mode's own realism is r.realism; the others would give 0.95 x 0.75.
    gPlayerFile.aiRealism.value = gPlayerFile.aiRealismChampionship.value = gPlayerFile.aiRealismCareer.value = 0.5f;
    if (r.mode == PlayerFile::kCareer) gPlayerFile.aiRealismCareer.value = r.realism;
    else if (r.mode == PlayerFile::kChampionship) gPlayerFile.aiRealismChampionship.value = r.realism;
    else gPlayerFile.aiRealism.value = r.realism;
    AIDriver& d = Driver3({{"Aggression", r.value}});
    d.Init(true);
    EXPECT_FLOAT_EQ(d.talent.aggression, r.aggression);
    EXPECT_FLOAT_EQ(d.following.baseFollowGap, 8.0f - r.aggression);
  }
}

TEST_F(TalentTest, DefaultsWithoutANodeAreNotScaledAndThePaceCarIsOne) {
  float seen[2];
  for (int i = 0; i < 2; ++i) {
    SetUp();
    gPlayerFile.aiRealism.value = i == 0 ? 0.0f : 1.0f;
    AIDriver& d = Driver3({}, false);
    d.Init(true);
    seen[i] = d.talent.aggression;
    EXPECT_GE(d.talent.aggression, 0.0f);
    EXPECT_LE(d.talent.aggression, 0.9f);
  }
  // Both runs start from the same seed and draw the same default, so exact equality is fair:
  // scaling by realism, 0 against 1, would set them a factor of two apart.
  EXPECT_EQ(seen[0], seen[1]);

  SetUp();
  VehicleSlot& p = Car(DynMan::kExtraSlot);
  p.SetDriverName("Pace Car");
  // A Speed of 0 is there to be overruled: in the pace car's slot the talents below still come out
  // as 1, even aggression, which clamps at 0.95 for slot 3.
  gGameDatabase.AddNode("Speed", "0", nullptr, gGameDatabase.AddNode("Pace Car", "", nullptr, nullptr));
  p.driver.Init(true);
  for (float v :
       {p.driver.talent.speed, p.driver.talent.concentration, p.driver.talent.fitness, p.driver.talent.intimidation,
        p.driver.talent.status, p.driver.talent.courtesyValue, p.driver.talent.aggression, p.driver.talent.completion})
    EXPECT_EQ(v, 1.0f);
}

TEST_F(TalentTest, BadNumbersKeepTheirDefaults) {
  // The same draws with and without the bad keys: they take no random value.
  AIDriver& a = Driver3({{"Speed", "nan"}, {"Fitness", "inf"}, {"Crash", "1e999"}, {"Courtesy", "x"}});
  a.Init(true);
  // a and b are both slot 3's driver, so the results have to be copied out before the second Init
  // overwrites them.
  const float speed = a.talent.speed, fitness = a.talent.fitness, courtesy = a.talent.courtesyValue,
              crash = a.talent.crash;
  SetUp();
  AIDriver& b = Driver3({{"Other", "1"}});
  b.Init(true);
  EXPECT_EQ(speed, b.talent.speed);
  EXPECT_EQ(fitness, b.talent.fitness);
  EXPECT_EQ(courtesy, b.talent.courtesyValue);
  EXPECT_EQ(crash, 0.0f);
  EXPECT_TRUE(std::isfinite(speed));
}

TEST_F(TalentTest, RaceEventsOfTheSeason) {
  gGame.sessionType = 7;
  gPlayerFile.failureRate[PlayerFile::kCurrent].value = 3;
  // Laps in the database are divided by this ratio, 201 / 51 = 3.94, and the fraction is dropped:
  // 100 gives 25.4 and so 25, 160 gives 40.6 and so 40.
  gSteward.lapsRatio = 201.0f / 51.0f;
  KeyTreeNode* events = gGameDatabase.AddNode("RaceEvents", "", nullptr, Season());
  KeyTreeNode* mine = gGameDatabase.AddNode("Ann Driver", "", nullptr, events);
  // Refused are the lower-case kind (its 70 would be lap 17), the lap that is no number, the
  // negative one and the very large one. Six remain, and the five entries fill in the order of the
  // children, not by lap: 100 stays ahead of 40.
  const std::pair<const char*, const char*> children[] = {
      {"100", "Engine"},  {"40", "Stall - DNS"}, {"60", "Stall"},   {"70", "stall"},      {"x1", "Engine"},
      {"-4", "Brakes"},   {"100001", "Brakes"},  {"120", "Gearbox"}, {"160", "Suspension"}, {"180", "Brakes"},
  };
  for (const auto& [lap, kind] : children) gGameDatabase.AddNode(lap, kind, nullptr, mine);
  AIDriver& d = Driver3({});
  d.Init(true);
  const int32_t laps[] = {25, 10, 15, 30, 40};
  const int32_t kinds[] = {0, 5, 4, 2, 3};
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(d.talent.raceEvents[i].lap, laps[i]) << i;
    EXPECT_EQ(d.talent.raceEvents[i].kind, kinds[i]) << i;
    EXPECT_EQ(d.FindKeyedValue(laps[i]), kinds[i]);
  }
  EXPECT_EQ(d.FindKeyedValue(45), -1);  // the sixth valid child, not kept
  EXPECT_EQ(d.FindKeyedValue(17), -1);

  // Not a race, or another failure rate: none.
  gPlayerFile.failureRate[PlayerFile::kCurrent].value = 2;
  d.Init(true);
  EXPECT_EQ(d.talent.raceEvents[0].lap, -1);
}

TEST_F(TalentTest, SeasonKeys) {
  KeyTreeNode* season = Season();
  gGameDatabase.AddNode("TireWearToTakeHighLine", "0.6", nullptr, season);
  KeyTreeNode* q = gGameDatabase.AddNode("Qualifying", "20", nullptr, season);
  AIDriver& d = Driver3({});
  d.Init(true);
  EXPECT_EQ(d.talent.highLineWear, 0.6f);
  EXPECT_EQ(gAIDecisionInterval, 5.0f);
  for (const char* bad : {"0", "-3", "nan"}) {
    q->value.Assign(bad);
    d.Init(true);
    EXPECT_EQ(gAIDecisionInterval, 10.0f) << bad;
  }
  std::strcpy(gSceneList.currentName, "Elsewhere");
  // Put back to 5 by hand: the loop above left 10, and without this the last check would pass even
  // if Init never wrote the default.
  gAIDecisionInterval = 5.0f;
  d.Init(true);
  EXPECT_EQ(gAIDecisionInterval, 10.0f);
}

TEST_F(TalentTest, DefaultsFollowTheTextbookSpread) {
  constexpr int kDrivers = 10000;
  double sum = 0, sum2 = 0;
  AIDriver& d = Driver3({}, false);
  for (int i = 0; i < kDrivers; ++i) {
    d.Talent();
    ASSERT_GE(d.talent.speed, 0.0f);
    ASSERT_LE(d.talent.speed, 1.0f);
    ASSERT_GE(d.talent.completion, 0.0f);
    ASSERT_LE(d.talent.completion, 1.0f);
    ASSERT_LE(d.talent.aggression, 0.9f);
    sum += d.talent.speed;
    sum2 += static_cast<double>(d.talent.speed) * d.talent.speed;
  }
  const double mean = sum / kDrivers;
  // The variance is the mean of the squares less the square of the mean, about 0.4925 - 0.49 =
  // 0.0025. So little is left of two near-equal numbers that the sums are kept in double.
  const double sd = std::sqrt(sum2 / kDrivers - mean * mean);
  // With a spread of 0.05 the mean of 10000 draws has a standard error of 0.05 / 100 = 0.0005, so
  // 0.002 allows four of them.
  EXPECT_NEAR(mean, 0.7, 0.002);
  EXPECT_NEAR(sd, 0.05 * std::sqrt(97.0 / 96.0), 0.05 * 0.05);
}

// Pace skill first drops from 0.9 to 0.88, then the new trend is added: 0.88 + 0.003 = 0.883 on
// the speedway, 0.88 + 0.015 = 0.895 on the road course. On the superspeedway the trend goes to
// the throttle cap instead, 0.97 - 0.003 = 0.967 for the leader. Race skill ends 0.04 below pace
// skill, except on the superspeedway, where the two are equal.
TEST_F(TalentTest, DriftWorkedByHand) {
  struct Row {
    const char* name;
    int32_t trackType, position;
    float trend;
    float composure, stamina, paceSkill, raceSkill, throttleCap, newTrend;
  };
  // Start: pace factor and pace skill 0.9, composure 0.5, concentration 0.8, fitness
  // 0.6, stamina 0.5, status 0.5, tread 0.9 left, throttle limit and cap 0.97.
  const Row rows[] = {
      {"other car, speedway", TrackInfo::kSpeedway, 5, 0.0f, 0.42f, 0.53f, 0.883f, 0.843f, 0.97f, 0.003f},
      {"other car, road course", TrackInfo::kRoadCourse, 5, 0.0f, 0.42f, 0.53f, 0.895f, 0.855f, 0.97f, 0.015f},
      {"leader on the groove", TrackInfo::kSpeedway, 1, 0.01f, 0.525f, 0.53f, 0.877f, 0.837f, 0.97f, -0.003f},
      // The cap rises by the trend, then the last clamp holds it at the limit.
      {"other car, superspeedway", TrackInfo::kSuperspeedway, 5, 0.0f, 0.52f, 0.53f, 0.88f, 0.88f, 0.97f, 0.003f},
      {"leader, superspeedway", TrackInfo::kSuperspeedway, 1, 0.0f, 0.525f, 0.53f, 0.88f, 0.88f, 0.967f, -0.003f},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    // No SetUp runs between these rows, so whatever Drift changes has to be written again below
    // before the next one.
    AIDriver& d = Driver3({}, false);
    gTrackInfo.trackType = r.trackType;
    VehicleSlot& s = *d.Slot();
    s.scoring.position = r.position;
    for (AIWheel& w : s.dynamics.wheels) w.wear = 0.9f;
    d.talent.paceFactor = d.talent.paceSkill = 0.9f;
    d.talent.composure = 0.5f;
    d.talent.concentration = 0.8f;
    d.talent.fitness = 0.6f;
    d.talent.stamina = 0.5f;
    d.talent.status = 0.5f;
    d.talent.throttleLimit = d.talent.throttleCap = 0.97f;
    d.talent.paceTrend = r.trend;
    d.lines.lineWord = 11;
    // Alone on the track: the courtesy rolls draw nothing.
    gDynMan.activeCount = 1;
    gDynMan.activeList[0] = &s;
    // Restarts the generator for this row: the expected digits hold for the first draws after seed
    // 1, so nothing may draw between here and Drift.
    SwSrand(1);
    d.Drift();
    EXPECT_NEAR(d.talent.composure, r.composure, 1e-6f);
    EXPECT_NEAR(d.talent.stamina, r.stamina, 1e-6f);
    EXPECT_NEAR(d.talent.paceSkill, r.paceSkill, 1e-6f);
    EXPECT_NEAR(d.talent.raceSkill, r.raceSkill, 1e-6f);
    EXPECT_NEAR(d.talent.throttleCap, r.throttleCap, 1e-6f);
    EXPECT_NEAR(d.talent.paceTrend, r.newTrend, 1e-6f);
  }
}

}  // namespace
