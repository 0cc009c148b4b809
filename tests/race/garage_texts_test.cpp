// The garage's value texts, basic sliders and the standings time texts. The expected
// texts were printed by Python's own % formatting and round() (halves to even) from
// the settings' min, step and index.
#include <gtest/gtest.h>

#include <string>

#include "ai/scoring.h"
#include "common/text_dictionary.h"
#include "race/dynman.h"
#include "race/vehicle_setup.h"
#include "shell/game.h"
#include "shell/plrfile.h"
#include "tests/vehicle/vehdata_fixture.h"
#include "vehicle/vehicle_params.h"

namespace {

using swtest::VehDataTest;

// Settings hold SI values, so the cases divide by kDeg to enter degrees as radians and by kRpm to
// enter rev/min as rad/s: 9500 / kRpm must be shown as "9500".
constexpr double kDeg = 57.29577951308232;
constexpr double kRpm = 9.549296585513721;

// Sets only the four numbers that make a setting's value, min + step x index. The text,
// defaultIndex and available flag stay as they were, so tests that need those set them separately.
void Range(SetupSetting& s, double min, double step, int32_t count, int32_t index) {
  s.min = min;
  s.step = step;
  s.count = count;
  s.index = index;
}

class GarageTextsTest : public VehDataTest {
 protected:
  // The unit names are stored in the setup, so UnitNames must run after units is set; changing
  // units alone would leave the old names in the texts.
  VehicleSetup Units(int32_t units) {
    VehicleSetup s;
    s.units = units;
    s.UnitNames();
    return s;
  }
};

TEST_F(GarageTextsTest, UnitNames) {
  // Never passed through Units, so it shows that a new setup already carries the metric names.
  const VehicleSetup constructed;
  const char* metric[6] = {"kPa", "cm", "deg", "N/mm", "N/m/s", "L"};
  const char* imperial[6] = {"psi", "in", "deg", "lbs/in", "lbs/in/s", "gal"};
  VehicleSetup m = Units(0), i = Units(1);
  for (int u = 0; u < 6; ++u) {
    EXPECT_STREQ(constructed.unitNames[u], metric[u]) << u;
    EXPECT_STREQ(m.unitNames[u], metric[u]) << u;
    EXPECT_STREQ(i.unitNames[u], imperial[u]) << u;
  }
  // Each piece is translated on its own; a long translation is cut to the name's 16 bytes.
  Write("GAME.DIC", "\"N\" = \"Newton\"\n\"mm\" = \"Millimetre\"\n\"kPa\" = \"Kilopascal\"\n");
  ASSERT_EQ(gTextDictionary.Load("", "GAME.DIC"), 3);
  // Loading a dictionary does not touch names already stored; they are built again only by this
  // call.
  m.UnitNames();
  EXPECT_STREQ(m.unitNames[0], "Kilopascal");
  // "Newton/Millimetre" has 17 characters. 15 fit beside the terminator in 16 bytes, which drops
  // the last "re".
  EXPECT_STREQ(m.unitNames[3], "Newton/Millimet");
  // Only "N" is in the dictionary; "m" and "s" have no entry and stay as they are.
  EXPECT_STREQ(m.unitNames[4], "Newton/m/s");
}

// Each corner setting is formatted alone and its text compared. The damper and brake pad texts
// count from 1, so index 3 reads "4" and index 0 reads "1", whatever the value is.
TEST_F(GarageTextsTest, CornerSettings) {
  const struct {
    int32_t units, corner, j;
    double value;
    int32_t index;
    const char* text;
  } kCases[] = {
      {0, 0, VehicleSetup::kCamber, -2.5 / kDeg, 0, "-2.5 deg"},
      {0, 2, VehicleSetup::kPressure, 165, 0, "165 kPa"},
      {1, 2, VehicleSetup::kPressure, 165, 0, "23.9 psi"},
      {0, 0, VehicleSetup::kRideHeight, 0.075, 0, "7.5 cm"},
      {1, 0, VehicleSetup::kRideHeight, 0.075, 0, "2.953 in"},
      {0, 1, VehicleSetup::kRideHeight, 0.075, 0, "7.0 cm"},  // half the wedge's 1 cm taken off
      {0, 2, VehicleSetup::kRideHeight, 0.075, 0, "8.0 cm"},  // and added at the rear left
      {0, 3, VehicleSetup::kRideHeight, 0.075, 0, "7.5 cm"},
      {0, 3, VehicleSetup::kPacker, 0.005, 0, "0.5 cm"},
      {0, 1, VehicleSetup::kSpring, 250000, 0, "250 N/mm"},
      {1, 1, VehicleSetup::kSpring, 250000, 0, "1428 lbs/in"},
      {0, 0, VehicleSetup::kSlowBump, 0, 3, "4"},
      {0, 0, VehicleSetup::kBrakePad, 0, 0, "1"},
  };
  for (const auto& c : kCases) {
    VehicleSetup s = Units(c.units);
    // The wedge is set for every case: 2 turns x 0.005 m of pushrod is 1 cm. Half of it moves the
    // ride height of corners 1 and 2, so 7.5 cm becomes 7.0 and 8.0, while corners 0 and 3 keep
    // 7.5.
    Range(s.general[VehicleSetup::kWedge], 2.0, 0, 1, 0);
    s.wedgePushrod = 0.005;
    Range(s.corner[c.corner][c.j], c.value, 1, 10, c.index);
    // These cases take their value straight from min; only the slow bump case keeps a step of 1.
    if (c.index == 0) s.corner[c.corner][c.j].step = 0;
    s.FormatCornerSetting(c.corner, c.j);
    EXPECT_STREQ(s.corner[c.corner][c.j].text, c.text) << c.corner << " " << c.j;
  }
}

TEST_F(GarageTextsTest, GeneralSettings) {
  struct Case {
    int32_t units, n;
    double value;
    int32_t index;
    // Goes to garageDisplayFlags: 1 shows setting 28 as its index + 1, 2 does the same for setting
    // 29, and 4 shows gears and the final drive as tooth counts instead of ratios.
    int32_t flags;
    const char* text;
  };
  // Halves show the rounding: 12.5 gives "12%" but 37.5 gives "38%". Setting 29 shows 100 less its
  // value, so 37.5 gives 62.5 and then "62%". Setting 2 shows the remainder first, 48.0 for a
  // value of 0.52. An engine speed is padded to four digits, "0800".
  const Case kCases[] = {
      {0, 2, 0.52, 0, 0, "48.0:52.0"},
      {0, 3, 1.25, 0, 0, "1.25 turns"},
      {0, 4, 80, 0, 0, "80 L"},
      {1, 4, 80, 0, 0, "21.1 gal"},
      {0, 39, 9500 / kRpm, 0, 0, "9500"},
      {0, 39, 800 / kRpm, 0, 0, "0800"},
      {0, 42, 0, 0, 0, "5.09:1"},
      {0, 42, 0, 0, 4, "11/40 (bevel 30/42)"},
      {0, 44, 0, 1, 0, "2.50 (12.73)"},
      {0, 44, 0, 1, 4, "12/30 (12.727)"},
      {0, 43, 0, 1, 0, "2.50 (12.73)"},  // reverse shown positive
      {0, 45, 0, 0, 0, "N/A"},           // not available
      {0, 52, 40, 0, 0, "40 L"},
      {0, 53, 40, 0, 0, "N/A"},
      {0, 54, 40, 0, 0, "N/A"},
      {0, 32, 0.125, 0, 0, "12%"},
      {0, 33, 0.375, 0, 0, "38%"},
      {0, 28, 7.5, 0, 0, "8 deg"},
      {0, 28, 7.5, 4, 1, "5"},
      {0, 29, 37.5, 0, 0, "62%"},
      {0, 29, 37.5, 2, 2, "3"},
      {0, 5, 0.0125, 0, 0, "1.25 cm"},
      {1, 5, 0.0125, 0, 0, "0.492 in"},
      {0, 9, 0.015, 0, 0, "1.5 cm"},
      {1, 10, 0.015, 0, 0, "0.59 in"},
      {0, 8, 1.5 / kDeg, 0, 0, "1.50 deg"},
      {0, 16, 180000, 0, 0, "180 N/mm"},
      {0, 41, 0, 6, 0, "6"},
      {0, 0, 0, 0, 0, "Unknown"},
  };
  for (const Case& c : kCases) {
    VehicleSetup s = Units(c.units);
    // Index 1 is 30/12 = 2.50. The final drive is 40/11 x 42/30 = 5.09 with the bevel the setup is
    // constructed with, and the two multiply to the overall 12.73 in brackets.
    s.gearTable.gears = {{10, 40}, {12, 30}};
    s.gearTable.finals = {{11, 40}};
    s.general[VehicleSetup::kFinalDrive].index = 0;
    // An unavailable setting reads "N/A" whatever its value, here for setting 45.
    s.general[45].available = 0;
    // With one pit stop, setting 52 shows its fuel, while 53 and 54 belong to stops that are not
    // made and read "N/A" although they hold the same 40.
    s.general[VehicleSetup::kNumPitstops].index = 1;
    s.garageDisplayFlags = c.flags;
    // Comes after the shared set-up, so that the case's own index wins when it is about a setting
    // already given one above.
    Range(s.general[c.n], c.value, c.index == 0 ? 0 : 1, 10, c.index);
    s.FormatGeneralSetting(c.n);
    EXPECT_STREQ(s.general[c.n].text, c.text) << "setting " << c.n;
  }
}

// The same setting 5 changes its meaning with springBasedAntiSway: a rate, 50000 N/m shown as 50
// N/mm, or a length in cm.
TEST_F(GarageTextsTest, AntiSwayZeroAndLongTranslationsAreCut) {
  VehicleSetup s = Units(0);
  Range(s.general[5], 50000, 1000, 10, 0);
  s.springBasedAntiSway = 1;
  s.FormatGeneralSetting(5);
  EXPECT_STREQ(s.general[5].text, "50 N/mm");
  // With no anti-sway allowed, index 0 stands for no bar at all, so the text is zero although min
  // is still 50000. The same holds for the length below.
  s.allowNoAntiSway = 1;
  s.FormatGeneralSetting(5);
  EXPECT_STREQ(s.general[5].text, "0 N/mm");
  s.springBasedAntiSway = 0;
  s.FormatGeneralSetting(5);
  EXPECT_STREQ(s.general[5].text, "0.00 cm");

  // A translation holds up to 255 characters.
  const std::string long_text(250, 'x');
  Write("GAME.DIC", "\"turns\" = \"" + long_text + "\"\n\"N/A\" = \"" + long_text + "\"\n");
  ASSERT_EQ(gTextDictionary.Load("", "GAME.DIC"), 2);
  Range(s.general[3], 1.25, 0, 1, 0);
  s.FormatGeneralSetting(3);
  // A setting's text holds 33 characters: "1.25 " takes 5 and leaves 28 for the translated unit.
  // The "N/A" text below has no number before it and fills all 33.
  EXPECT_EQ(std::string(s.general[3].text), "1.25 " + std::string(28, 'x'));
  s.general[50].available = 0;
  s.FormatGeneralSetting(50);
  EXPECT_EQ(std::string(s.general[50].text), std::string(33, 'x'));
}

TEST_F(GarageTextsTest, Readouts) {
  char out[64];
  VehicleSetup m = Units(0), i = Units(1);
  m.FormatTemperature(300, out, sizeof out);
  // The literal is split because C is a hexadecimal digit and would otherwise be read as part of
  // the \xb0 escape; the F below needs the same.
  EXPECT_EQ(std::string(out), "27\xb0" "C");
  i.FormatTemperature(300, out, sizeof out);
  EXPECT_EQ(std::string(out), "80\xb0" "F");

  // The arguments are wheel, zone and kelvin. The three readings differ by 10 degrees, so the text
  // also shows the order of the zones.
  m.SetTireTemperature(2, 0, 353.16f);
  m.SetTireTemperature(2, 1, 363.16f);
  m.SetTireTemperature(2, 2, 373.16f);
  m.SetTireTemperature(2, 3, 999.0f);  // no such zone
  // The last argument picks the form: 3 prints every zone, each padded to three characters, and 1
  // prints a single number.
  m.FormatTireTemperatures(2, out, sizeof out, 3);
  EXPECT_STREQ(out, " 80/ 90/100");
  m.FormatTireTemperatures(2, out, sizeof out, 1);
  EXPECT_STREQ(out, " 90");

  // No pressure has been set, so this is the 155 kPa a setup starts with, 22.5 psi in imperial
  // units.
  m.FormatTirePressure(0, out, sizeof out);
  EXPECT_STREQ(out, "155 kPa");
  i.FormatTirePressure(0, out, sizeof out);
  EXPECT_STREQ(out, "22.5 psi");

  // Even weight shares put 2500 N on each corner. One turn of wedge then moves 16.7 N from corners
  // 0 and 3 to corners 1 and 2, leaving the total at 10000.
  for (VehicleSetup* s : {&m, &i}) {
    Range(s->general[1], 0.5, 0, 1, 0);
    Range(s->general[2], 0.5, 0, 1, 0);
    Range(s->general[3], 1.0, 0, 1, 0);
  }
  const char* metric[4] = {"2483.3 N", "2516.7 N", "2516.7 N", "2483.3 N"};
  for (int c = 0; c < 4; ++c) {
    m.FormatCornerWeight(10000, c, out, sizeof out);
    EXPECT_STREQ(out, metric[c]) << c;
  }
  i.FormatCornerWeight(10000, 0, out, sizeof out);
  EXPECT_STREQ(out, "558.3 lbs");
  // Room for five characters and the terminator: a short buffer cuts the text, even in the middle
  // of the number, and it still ends properly.
  char small[6];
  m.FormatCornerWeight(10000, 0, small, sizeof small);
  EXPECT_STREQ(small, "2483.");

  // Brake values away from their defaults, so the checks below can tell that ResetReadouts wrote
  // them; tire 2 still has the temperatures set above.
  m.SetWheelTemperature(1, 500);
  m.SetWheelReadout(1, 0.02f);
  m.ResetReadouts();
  EXPECT_FLOAT_EQ(m.brakeTemp_k[1], 293.16f);
  EXPECT_EQ(m.brakeThickness_m[1], 0.0f);
  EXPECT_FLOAT_EQ(m.tireTemp_k[2][2], 293.16f);
  EXPECT_FLOAT_EQ(m.tirePressure_kpa[3], 155.0f);
}

TEST_F(GarageTextsTest, SetFromFraction) {
  const struct {
    int32_t count;
    double fraction;
    int32_t index;
  } kCases[] = {{11, 0, 0},   {11, 0.25, 2}, {11, 0.3125, 2}, {11, 0.5, 4}, {11, 0.75, 7},
                {11, 1.0, 10}, {11, 2.0, 10}, {11, -1.0, 0},  {0, 0.75, 0}};
  for (const auto& c : kCases) {
    SetupSetting s;
    s.count = c.count;
    s.defaultIndex = 4;
    // No case expects 9, so an index left unwritten would show.
    s.index = 9;
    s.SetFromFraction(c.fraction);
    EXPECT_EQ(s.index, c.index) << c.count << " " << c.fraction;
  }
}

TEST_F(GarageTextsTest, BasicSliders) {
  VehicleSetup s;
  // Nine steps with default 3 make the two halves unequal, 3 steps below and 5 above, so a plain
  // linear mapping would give other indices.
  for (int32_t n : {5, 6, 9, 10, 27, 28, 29, 31}) {
    Range(s.general[n], 0, 1, 9, 0);
    s.general[n].defaultIndex = 3;
  }
  for (auto& c : s.corner)
    for (int32_t j = VehicleSetup::kSpring; j <= VehicleSetup::kFastRebound; ++j) {
      Range(c[j], 0, 1, 11, 0);
      c[j].defaultIndex = 4;
    }
  // Moving a basic slider must clear this and mark the setup as changed. With the sliders in the
  // middle every setting lands on its default.
  s.custom = 1;
  s.SetBasicSlider(0, 0.5f);
  EXPECT_EQ(s.custom, 0);
  EXPECT_EQ(s.changed, 1);
  for (int32_t n : {5, 6, 9, 10, 27, 28, 29, 31}) EXPECT_EQ(s.general[n].index, 3) << n;
  EXPECT_EQ(s.corner[2][VehicleSetup::kFastBump].index, 4);

  // Balance 1: front wing (1 - 0.5) x 0.5 + 0.5 = 0.75, rear wing 0.25, radiator 0.425
  // with a rising step and 0.575 with a falling one.
  s.SetBasicSlider(1, 1.0f);
  EXPECT_EQ(s.general[27].index, 6);   // 3 + 5 x 0.5 = 5.5, to even
  EXPECT_EQ(s.general[28].index, 2);
  EXPECT_EQ(s.general[29].index, 3);  // 2 x 0.425 x 3 = 2.55
  EXPECT_EQ(s.general[31].index, 8);
  EXPECT_EQ(s.general[5].index, 2);   // (1 - 1 + 0.5) x 0.5 = 0.25
  EXPECT_EQ(s.general[6].index, 6);   // 0.75
  // The step is written directly, so nothing is recomputed until ApplyBasicSetup runs; the sign of
  // the step alone turns the radiator fraction from 0.425 to 0.575.
  s.general[29].step = -1;
  s.ApplyBasicSetup();
  EXPECT_EQ(s.general[29].index, 4);  // 3 + 5 x 0.15 = 3.75
  s.SetBasicSlider(2, 0.0f);
  EXPECT_EQ(s.corner[1][VehicleSetup::kSpring].index, 0);

  // A detailed change makes the setup custom again.
  s.SetGeneralSetting(27, 1);
  EXPECT_EQ(s.custom, 1);
}

// Gear ratios (second / first) fall with the index, as do the final drives: index 0
// is the largest first gear and the last index the smallest top gear.
class BasicGearingTest : public GarageTextsTest {
 protected:
  // The 1:1 bevel leaves an overall ratio of gear x final drive. The gears run from 4.0 down to
  // 1.0 and the finals are 4.5, 4.0, 3.5 and 3.0, with 3.5 as the default. Four of the seven gears
  // are available.
  VehicleSetup Geared(const int32_t defaults[4]) {
    VehicleSetup s;
    s.gearTable.bevel = {10, 10};
    s.gearTable.gears.clear();
    for (int32_t second : {40, 35, 30, 26, 22, 19, 16, 14, 12, 10}) s.gearTable.gears.push_back({10, second});
    s.gearTable.finals = {{10, 45}, {10, 40}, {10, 35}, {10, 30}};
    Range(s.general[VehicleSetup::kFinalDrive], 0, 1, 4, 0);
    s.general[VehicleSetup::kFinalDrive].defaultIndex = 2;
    for (int g = 0; g < 7; ++g) {
      SetupSetting& gear = s.general[VehicleSetup::kGear1 + g];
      Range(gear, 0, 1, 10, 0);
      gear.available = g < 4;
      gear.defaultIndex = g < 4 ? defaults[g] : 0;
    }
    return s;
  }
};

TEST_F(BasicGearingTest, FinalDriveAndGearsFollowTheSlider) {
  // Worked by hand: default overall ratios 12.25, 9.1, 6.65, 4.9; the largest first
  // gear 18 and the smallest top gear 3.
  const int32_t defaults[4] = {1, 3, 5, 7};
  const struct {
    float gearing;
    int32_t final_drive;
    int32_t gears[4];
  } kCases[] = {
      {0.0f, 0, {0, 2, 4, 6}},  // targets 18, 13.37, 9.77, 7.2: only the 4.5 final reaches 18
      {0.5f, 2, {1, 3, 5, 7}},  // three finals fit; the default is the nearest
      {1.0f, 3, {3, 5, 7, 9}},  // targets 7.5, 5.57, 4.07, 3: only the 3.0 final reaches 3
  };
  for (const auto& c : kCases) {
    VehicleSetup s = Geared(defaults);
    s.SetBasicSlider(3, c.gearing);
    EXPECT_EQ(s.general[VehicleSetup::kFinalDrive].index, c.final_drive) << c.gearing;
    for (int g = 0; g < 4; ++g) EXPECT_EQ(s.general[VehicleSetup::kGear1 + g].index, c.gears[g]) << c.gearing << " " << g;
  }
}

TEST_F(BasicGearingTest, GearsRiseStrictlyAndBadRatiosKeepTheDefaults) {
  // Gears 1 and 2 share a default, so both have the same target. The second must move on to index
  // 2, since each gear needs a higher index than the one before.
  const int32_t same[4] = {1, 1, 5, 9};
  VehicleSetup s = Geared(same);
  s.SetBasicSlider(3, 0.5f);
  EXPECT_EQ(s.general[VehicleSetup::kFinalDrive].index, 2);
  const int32_t rising[4] = {1, 2, 5, 9};
  for (int g = 0; g < 4; ++g) EXPECT_EQ(s.general[VehicleSetup::kGear1 + g].index, rising[g]) << g;

  const int32_t defaults[4] = {1, 3, 5, 7};
  VehicleSetup bad = Geared(defaults);
  bad.gearTable.gears[3].first = 0;  // gear 2's default ratio is 0
  // Neither the 9s nor the final drive's index 0 are defaults, so the checks show that the
  // defaults are written back and not merely left. One bad ratio resets all gears and the final
  // drive, even with the slider at 1.
  for (int g = 0; g < 4; ++g) bad.general[VehicleSetup::kGear1 + g].index = 9;
  bad.SetBasicSlider(3, 1.0f);
  for (int g = 0; g < 4; ++g) EXPECT_EQ(bad.general[VehicleSetup::kGear1 + g].index, defaults[g]) << g;
  EXPECT_EQ(bad.general[VehicleSetup::kFinalDrive].index, 2);
}

class StandingsTextTest : public VehDataTest {
 protected:
  // Enters slot i in the active list as entry i and returns its scoring. activeCount is left to
  // the caller, who must have filled every entry below it.
  ScoringRecord& Car(int32_t i) {
    gDynMan.activeList[i] = &gDynMan.slots[i];
    return gDynMan.slots[i].scoring;
  }
};

// In a race the leader shows the total time and the others their gap in laps or, on the same lap,
// in time: 3738.75 - 3725.5 = 13.25. Other sessions show the best lap, even for a retired car.
// Times round to milliseconds before they are split, so 3599.9996 carries into the hour. The
// result is 3 when a disqualification or retirement replaces the time, otherwise 0.
TEST_F(StandingsTextTest, Table) {
  const struct {
    int32_t session;
    int32_t laps, position, status, reason;
    float elapsed, best;
    const char* text;
    int32_t result;
  } kCases[] = {
      {kSessionRace, 10, 1, 1, 0, 3725.5f, -1, "1:02:05.500", 0},
      {kSessionRace, 10, 1, 1, 0, 3599.9996f, -1, "1:00:00.000", 0},
      {kSessionRace, 9, 2, 1, 0, 3800, -1, "+1 Lap", 0},
      {kSessionRace, 7, 3, 1, 0, 3800, -1, "+3 Laps", 0},
      {kSessionRace, 10, 2, 1, 0, 3738.75f, -1, "+0:13.250", 0},
      {kSessionRace, 10, 2, 0, 0, 3738.75f, -1, "--:--.---", 0},
      {kSessionRace, 10, 2, 3, 0, 3738.75f, -1, "DQ", 3},
      {kSessionRace, 4, 5, 2, 6, 0, -1, "Accident", 3},
      {kSessionPractice1, 4, 5, 0, 0, 0, 65.25f, "1:05.250", 0},
      {kSessionPractice1, 4, 5, 0, 0, 0, 119.9996f, "2:00.000", 0},
      {kSessionPractice1, 0, 5, 0, 0, 0, -1, "--:--.---", 0},
      {kSessionPractice1, 4, 5, 2, 6, 0, 65.25f, "1:05.250", 0},
      {kSessionQualify, 4, 5, 3, 0, 0, 65.25f, "DQ", 3},
  };
  for (const auto& c : kCases) {
    gGame.sessionType = c.session;
    gDynMan.activeCount = 2;
    ScoringRecord& leader = Car(0);
    leader.lapsCompleted = 10;
    leader.position = 1;
    leader.finishStatus = 1;
    leader.totalElapsed = 3725.5f;
    ScoringRecord& s = Car(1);
    s.lapsCompleted = c.laps;
    s.position = c.position;
    s.finishStatus = c.status;
    s.retireReason = c.reason;
    s.totalElapsed = c.elapsed;
    s.bestLap = c.best;
    // Position 1 cases format the leader itself, entry 0, which therefore needs the case's elapsed
    // time; their laps and status equal those given to the leader above.
    const int32_t entry = c.position == 1 ? 0 : 1;
    if (entry == 0) leader.totalElapsed = c.elapsed;
    char out[32];
    EXPECT_EQ(gDynMan.FormatStandingsTime(entry, out, sizeof out), c.result) << c.text;
    EXPECT_STREQ(out, c.text);
  }
}

// The only car is second, so there is no leader to measure a gap from and the text is dashes. An
// entry outside the active list, 1 or -1 here, gives an empty text and 0.
TEST_F(StandingsTextTest, NoLeaderOrNoEntry) {
  gGame.sessionType = kSessionRace;
  gDynMan.activeCount = 1;
  ScoringRecord& s = Car(0);
  s.lapsCompleted = 3;
  s.position = 2;
  s.finishStatus = 1;
  char out[32] = "x";
  EXPECT_EQ(gDynMan.FormatStandingsTime(0, out, sizeof out), 0);
  EXPECT_STREQ(out, "--:--.---");
  EXPECT_EQ(gDynMan.FormatStandingsTime(1, out, sizeof out), 0);
  EXPECT_STREQ(out, "");
  EXPECT_EQ(gDynMan.FormatStandingsTime(-1, out, sizeof out), 0);
  EXPECT_STREQ(out, "");
  Write("GAME.DIC", "\"Lap\" = \"Runde\"\n");
  ASSERT_EQ(gTextDictionary.Load("", "GAME.DIC"), 1);
  // Called only to put slot 1 in the active list before activeCount includes it. It then leads by
  // 4 - 3 = 1 lap, which uses the singular word.
  Car(1);
  gDynMan.activeCount = 2;
  gDynMan.slots[1].scoring.position = 1;
  gDynMan.slots[1].scoring.lapsCompleted = 4;
  gDynMan.FormatStandingsTime(0, out, sizeof out);
  EXPECT_STREQ(out, "+1 Runde");
}

}  // namespace

namespace {

// A tire brand without data and a newly constructed setup must still give finished texts: "N/A" or
// zeros. speedUnits picks kph when true and mph when false, which also changes the speed named in
// the acceleration heading.
TEST_F(GarageTextsTest, EstimatesWithoutTyreDataOrMass) {
  gPlayerFile.speedUnits.value = true;
  CopyBounded(gVehicleParams.tireBrand, "NOBRAND", sizeof gVehicleParams.tireBrand - 1);
  gVehicleSetup = VehicleSetup();
  gVehicleSetup.FormatSetupEstimates();
  EXPECT_STREQ(gVehicleSetup.estimateTexts[0], "EST. ACCEL. (0-150 kph):");
  EXPECT_STREQ(gVehicleSetup.estimateTexts[3], "N/A");
  EXPECT_STREQ(gVehicleSetup.estimateTexts[4], "0 kph");
  EXPECT_STREQ(gVehicleSetup.estimateTexts[5], "0.00 g");
  EXPECT_EQ(gVehicleSetup.GearTopSpeed(0), 0.0);
  gPlayerFile.speedUnits.value = false;
  // The texts are stored, so they keep the old unit until they are formatted again.
  gVehicleSetup.FormatSetupEstimates();
  EXPECT_STREQ(gVehicleSetup.estimateTexts[0], "EST. ACCEL. (0-100 mph):");
  EXPECT_STREQ(gVehicleSetup.estimateTexts[4], "0 mph");
}

}  // namespace
