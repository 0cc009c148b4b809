/*
 * Checks how a car setup keeps its settings within the rules and how a gear file becomes the
 * ratios the setup reports. A setting is a minimum, a step, a count and a chosen index, and the
 * rules work by moving the index or cutting the count. The tests fill settings by hand, act
 * through ApplyTrackLimits or one of the setters, then read the indexes back. Season keys supply
 * the track's limits when rules is 1, so they are written before the limits are applied. The gear
 * test writes a real file and follows it through LoadGearFile to the ratio getters.
 */
#include "race/vehicle_setup.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "shell/game.h"
#include "tests/vehicle/vehdata_fixture.h"

namespace {

using swtest::VehDataTest;
using VS = VehicleSetup;

// Index i stands for the value min + step x i, and count - 1 is the last valid index. The
// available flag is left as it was.
void Range(SetupSetting& s, double min, double step, int32_t count, int32_t index) {
  s.min = min;
  s.step = step;
  s.count = count;
  s.index = index;
}

class SetupRulesTest : public VehDataTest {};

TEST_F(SetupRulesTest, ConstructionAndReadouts) {
  const VehicleSetup s;
  EXPECT_EQ(s.custom, 1);
  EXPECT_EQ(s.symmetric, 0);
  EXPECT_EQ(s.changed, 0);
  EXPECT_EQ(s.gearTable.bevel.first, 30);
  EXPECT_EQ(s.gearTable.bevel.second, 42);
  EXPECT_EQ(s.general[54].available, 1);
  EXPECT_EQ(s.corner[3][10].count, 0);
  EXPECT_FLOAT_EQ(s.sliders[3], 0.5f);
  EXPECT_FLOAT_EQ(s.waterTemp_k, 293.16f);
  EXPECT_FLOAT_EQ(s.tireTemp_k[3][2], 293.16f);
  EXPECT_FLOAT_EQ(s.tirePressure_kpa[1], 155.0f);
  EXPECT_EQ(s.brakeThickness_m[0], 0.0f);
  EXPECT_STREQ(s.unitNames[0], "kPa");  // metric and untranslated until a load
}

// Each case builds a setup, acts on it and checks it.
TEST_F(SetupRulesTest, RulesTable) {
  // Each case runs on a fresh setup, but the season keys and gGame are shared by all of them. The
  // oval and fuel limits therefore reach just the cases that set rules to 1.
  const struct {
    const char* name;
    std::function<void(VS&)> act;
    std::function<void(const VS&)> check;
  } kCases[] = {
      {"gear order lowers below the next, then raises above the previous",
       [](VS& s) {
         // Ratios fall as the index rises, so each gear needs a higher index than the one before.
         // The first gear drops from 5 to 4 to stay below the second, the next two end at 5 and 6,
         // and the fourth keeps 7.
         const int idx[4] = {5, 5, 2, 7};
         for (int g = 0; g < 7; ++g) {
           Range(s.general[44 + g], 0, 1, 8, g < 4 ? idx[g] : 0);
           s.general[44 + g].available = g < 4;
         }
         s.ApplyTrackLimits(-1, -1);
       },
       [](const VS& s) {
         for (int g = 0; g < 4; ++g) EXPECT_EQ(s.general[44 + g].index, 4 + g) << g;
       }},
      {"all rules raise the slow bump to the fast one",
       [](VS& s) {
         // With -1, -1 no particular setting was changed, and a fast bump above the slow one is
         // settled by raising the slow one.
         Range(s.corner[0][5], 0, 100, 10, 3);
         Range(s.corner[0][6], 0, 100, 10, 5);
         s.ApplyTrackLimits(-1, -1);
       },
       [](const VS& s) {
         EXPECT_EQ(s.corner[0][5].index, 5);
         EXPECT_EQ(s.corner[0][6].index, 5);
       }},
      {"changing the slow bump lowers the fast one",
       [](VS& s) {
         Range(s.corner[2][5], 0, 100, 10, 5);
         Range(s.corner[2][6], 0, 100, 10, 5);
         // Here the slow bump is the setting just changed, so it keeps its 3 and the fast one
         // gives way.
         s.SetCornerSetting(2, 5, 3);
       },
       [](const VS& s) {
         EXPECT_EQ(s.corner[2][5].index, 3);
         EXPECT_EQ(s.corner[2][6].index, 3);
         EXPECT_EQ(s.changed, 1);
       }},
      {"third-spring slow settings are raised back, the fast never lowered",
       [](VS& s) {
         Range(s.general[17], 0, 100, 10, 4);
         Range(s.general[18], 0, 100, 10, 4);
         // Unlike a corner damper, the third spring's slow setting yields even when it is the one
         // being changed: the requested 1 goes back to 4.
         s.SetGeneralSetting(17, 1);
       },
       [](const VS& s) {
         EXPECT_EQ(s.general[17].index, 4);
         EXPECT_EQ(s.general[18].index, 4);
       }},
      {"slow-to-fast copies the slow index",
       [](VS& s) {
         s.applySlowToFastDampers = 1;
         // Cleared so that the check shows the limits marking the setup as custom again.
         s.custom = 0;
         Range(s.corner[1][7], 0, 100, 10, 2);
         Range(s.corner[1][8], 0, 100, 10, 6);
         s.ApplyTrackLimits(-1, -1);
       },
       [](const VS& s) {
         EXPECT_EQ(s.corner[1][8].index, 2);
         EXPECT_EQ(s.custom, 1);
       }},
      {"symmetric camber",
       [](VS& s) {
         s.symmetric = 1;
         Range(s.corner[0][0], -0.1, 0.01, 10, 0);
         Range(s.corner[1][0], -0.1, 0.01, 10, 0);
         s.SetCornerSetting(0, 0, 4);
       },
       [](const VS& s) { EXPECT_EQ(s.corner[1][0].index, 4); }},
      {"fuel capacity limit",
       [](VS& s) {
         s.rules = 1;
         // Values run from 0 to 100. The limit of 80 is itself excluded, which leaves 0..79: 80
         // entries with the last index 79.
         Range(s.general[4], 0, 1, 101, 100);
         s.ApplyTrackLimits(VS::kGroupGeneral, 4);
       },
       [](const VS& s) {
         EXPECT_EQ(s.general[4].count, 80);
         EXPECT_EQ(s.general[4].index, 79);
       }},
      {"fuel full in a session other than type 0",
       [](VS& s) {
         gGame.sessionType = 5;
         s.rules = 1;
         Range(s.general[4], 0, 1, 101, 10);
         s.ApplyTrackLimits(-1, -1);
         // The session type is global, so it is put back before the next case runs.
         gGame.sessionType = 0;
       },
       [](const VS& s) { EXPECT_EQ(s.general[4].index, 79); }},
      {"oval rear right ride height stops at its last index",
       [](VS& s) {
         s.rules = 1;
         // The range ends at 0.05 + 4 x 0.01 = 0.09, short of the height the oval rule wants, so
         // the search has to stop at index 4 and not run past the range.
         Range(s.corner[3][2], 0.05, 0.01, 5, 0);
         s.ApplyTrackLimits(-1, -1);
       },
       [](const VS& s) { EXPECT_EQ(s.corner[3][2].index, 4); }},
      {"oval forces compound 0",
       [](VS& s) {
         s.rules = 1;
         Range(s.general[0], 0, 1, 2, 1);
         s.ApplyTrackLimits(-1, -1);
       },
       [](const VS& s) { EXPECT_EQ(s.general[0].index, 0); }},
      {"front right ride height returns to FL - RL + RR",
       [](VS& s) {
         s.rules = 1;
         for (int c = 0; c < 4; ++c) Range(s.corner[c][2], 0.15, 0.005, 20, 4);
         s.corner[0][2].index = 6;
         // All corners share one minimum and step, so indexes can stand for heights: 6 - 4 + 4 = 6
         // replaces the requested 0.
         s.SetCornerSetting(1, 2, 0);
       },
       [](const VS& s) { EXPECT_EQ(s.corner[1][2].index, 6); }},
      {"rules other than 1 apply gear order and damper pairs only",
       [](VS& s) {
         s.rules = 2;
         Range(s.general[0], 0, 1, 2, 1);
         Range(s.general[4], 0, 1, 101, 100);
         Range(s.corner[0][5], 0, 100, 10, 3);
         Range(s.corner[0][6], 0, 100, 10, 5);
         s.ApplyTrackLimits(-1, -1);
       },
       [](const VS& s) {
         EXPECT_EQ(s.general[0].index, 1);
         EXPECT_EQ(s.general[4].count, 101);
         EXPECT_EQ(s.corner[0][5].index, 5);
       }},
      {"a missing season key skips its limit",
       [](VS& s) {
         s.rules = 1;
         Range(s.general[28], 0, 1, 30, 0);  // no spoiler keys on this track
         Range(s.general[2], 0, 0.1, 10, 9);
         s.ApplyTrackLimits(-1, -1);
       },
       [](const VS& s) {
         EXPECT_EQ(s.general[28].index, 0);
         EXPECT_EQ(s.general[2].index, 9);
       }},
  };
  SeasonKey("MaxFuelCapacity", "80");
  SeasonKey("Track Type", "Oval");
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    VehicleSetup s;
    c.act(s);
    c.check(s);
  }
}

// Limits are exclusive. Spoiler index 9 would equal the maximum of 9, so 8 is chosen; rear weight
// stops at 0.4 + 2 x 0.05 = 0.5, below 0.55; the springs go to 100000 + 6 x 10000, the first value
// above 150000.
TEST_F(SetupRulesTest, SeasonLimitsOfWingSpringsAndRearWeight) {
  SeasonKey("MinRearSpoilerAngle", "5");
  SeasonKey("MaxRearSpoilerAngle", "9");
  SeasonKey("MinRearSpring", "150000");
  SeasonKey("MaxRearWeight", "0.55");
  SeasonKey("Track Type", "road course");
  VehicleSetup s;
  s.rules = 1;
  Range(s.general[28], 0, 1, 20, 15);
  Range(s.general[2], 0.4, 0.05, 10, 9);
  Range(s.corner[2][4], 100000, 10000, 10, 0);
  Range(s.corner[3][4], 100000, 10000, 10, 0);
  Range(s.general[0], 0, 1, 2, 1);
  s.ApplyTrackLimits(-1, -1);
  EXPECT_EQ(s.general[28].index, 8);
  EXPECT_EQ(s.general[2].index, 2);
  EXPECT_EQ(s.corner[2][4].index, 6);
  EXPECT_EQ(s.corner[3][4].index, 6);
  EXPECT_EQ(s.general[0].index, 1);  // a road course keeps the compound
}

// Asking must not change the setup asked about, though the neighbour it tries does.
TEST_F(SetupRulesTest, IsSettingAdjustableLeavesTheSetupAlone) {
  VehicleSetup s;
  Range(s.general[23], 0, 100, 10, 5);
  Range(s.general[24], 0, 100, 10, 5);
  EXPECT_TRUE(s.IsSettingAdjustable(VS::kGroupGeneral, 24));
  EXPECT_EQ(s.general[23].index, 5);
  EXPECT_EQ(s.general[24].index, 5);
  EXPECT_EQ(s.changed, 0);
  // A count of 1 leaves no other index to try, so the setting cannot be adjusted.
  Range(s.general[30], 0, 1, 1, 0);
  EXPECT_FALSE(s.IsSettingAdjustable(VS::kGroupGeneral, 30));
}

TEST_F(SetupRulesTest, GearFileAndRatios) {
  Write("gears.ini",
        "[GEAR_RATIOS]\nratio=(30,12)\nratio=(30,24)\nratio=(30,43)\nratio=(x,1)\nratio=(0,0)\n\n"
        "[FINAL_DRIVE]\nratio=(10,35)\nbevel=(30,42)\nratio=(10,40)\n");
  VehicleSetup s;
  s.LoadGearFile("gears.ini");
  ASSERT_EQ(s.gearTable.GearCount(), 4);  // (x,1) does not count; (0,0) does, as ratio 0
  ASSERT_EQ(s.gearTable.FinalCount(), 2);
  // Pairs are sorted by falling ratio and not kept in file order, so (30,43) comes first and (0,0)
  // last.
  EXPECT_EQ(s.gearTable.GearSecond(0), 43);
  EXPECT_EQ(s.gearTable.GearFirst(3), 0);
  // Index 3 is the (0,0) pair, while 4 is past the end and also reads as 0.
  EXPECT_EQ(s.gearTable.GearFirst(4), 0);
  EXPECT_EQ(s.gearTable.FinalSecond(0), 40);
  EXPECT_EQ(s.general[42].count, 2);
  EXPECT_EQ(s.general[50].count, 4);
  s.general[44].index = 0;
  s.general[45].index = 1;
  // After sorting, final drive 1 is (10,35), which gives 3.5.
  s.general[42].index = 1;
  // Gear pair times final drive times bevel: 1.4333 x 3.5 x 1.4 is about 7.02.
  EXPECT_DOUBLE_EQ(s.GetGearRatio(44), 43.0 / 30 * 3.5 * 42 / 30);
  EXPECT_GT(s.GetGearRatio(44), s.GetGearRatio(45));
  // Reverse still has index 0, so it uses the same pair as first gear with the sign turned.
  EXPECT_DOUBLE_EQ(s.GetGearRatio(43), -43.0 / 30 * 3.5 * 42 / 30);
  EXPECT_DOUBLE_EQ(s.GetFinalDriveRatio(), 3.5 * 42 / 30);
  s.general[45].index = 3;  // a pair whose first count is 0
  EXPECT_EQ(s.GetGearRatio(45), 0.0);
  // Setting 51 lies after the last gear, 50, and has no ratio.
  EXPECT_EQ(s.GetGearRatio(51), 0.0);
  // Only two final drives were loaded; an index past them makes every ratio 0.
  s.general[42].index = 7;
  EXPECT_EQ(s.GetGearRatio(44), 0.0);
  EXPECT_EQ(s.GetFinalDriveRatio(), 0.0);
  s.gearTable.bevel.first = 0;  // a bevel with no positive first count
  EXPECT_EQ(s.gearTable.FinalRatio(0), 0.0);
  EXPECT_EQ(s.gearTable.OverallRatio(0, 0), 0.0);

  // A file that cannot be found leaves the table empty and the gear settings with a count of 0.
  VehicleSetup missing;
  missing.LoadGearFile("none.ini");
  EXPECT_EQ(missing.gearTable.GearCount(), 0);
  EXPECT_EQ(missing.general[44].count, 0);
  // Read plain only: a gzip copy gives an empty table.
  Gzip("gears.ini");
  VehicleSetup packed;
  packed.LoadGearFile("gears.ini.gz");
  EXPECT_EQ(packed.gearTable.GearCount(), 0);
}

}  // namespace
