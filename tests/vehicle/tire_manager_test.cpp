/*
 * Writes small .tbc texts into a temporary season folder, loads them, and checks the brands,
 * compounds, wheel values and slip curves that result, along with the messages left in the trace
 * log. Some tests go through the global gTireManager, which the fixture resets before and after
 * each test, while others have ReadTireBrandFile fill a local TireBrand. Expected numbers are
 * either written out by hand or computed by /usr/bin/python3, in places with numpy and scipy, so
 * those must be installed. Table tests that look for messages clear the log before each case,
 * because a line left by an earlier case would otherwise satisfy the search.
 */
#include "vehicle/tire_manager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <cstdio>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "tests/vehicle/vehdata_fixture.h"

namespace {

using swtest::VehDataTest;

// Four samples, 0, 0.5, 1 and 0.8, spread over two lines and with one comma, so both separators
// are covered. The highest sample is not the last, which puts the fitted peak inside the curve.
const char kCurve4[] =
    "[SLIPCURVE]\nName=\"Lat\"\nStep=0.01\nDropoffFunction=0.5\nData:\n0.0 0.5\n1.0, 0.8\n\n";

// Python's struct: a double stored through a float.
double AsFloat(const char* literal) {
  // The literal stays text so that Python does both the parsing and the narrowing; repr prints
  // enough digits for stod to give back the same double.
  std::string out;
  EXPECT_EQ(swtest::RunCommand("/usr/bin/python3 -c \"import struct;print(repr(struct.unpack('<f',struct.pack('<f'," +
                                   std::string(literal) + "))[0]))\"",
                               &out),
            0);
  return std::stod(out);
}

class TireTest : public VehDataTest {
 protected:
  // The file is written with forward slashes under the temporary folder but loaded by its
  // backslash path relative to the working folder, which the fixture has set to that same folder.
  TireBrand* Load(const std::string& rel, const std::string& text) {
    Write("Season/Vehicles/" + rel, text);
    return gTireManager.AddBrandFile(("Season\\Vehicles\\" + rel).c_str());
  }
};

TEST_F(TireTest, BrandsFoundRecursivelyInNameOrderAndLookedUpWithoutCase) {
  const std::string one = "[COMPOUND]\nName=\"Dry\"\nALL: Softness=0.5\n\n";
  Write("Season/Vehicles/zeta/b.tbc", one);
  Write("Season/Vehicles/alpha/mytyres.tbc", one);
  Write("Season/Vehicles/c.TBC", one);
  ASSERT_TRUE(gTireManager.LoadBrands());
  // Order follows the upper-cased file stem and not the folder: zeta/b.tbc comes first although
  // alpha sorts before zeta. The .TBC file shows that the extension matches in either case.
  ASSERT_EQ(gTireManager.BrandCount(), 3);
  EXPECT_STREQ(gTireManager.BrandByIndex(0)->name.CStr(), "B");
  EXPECT_STREQ(gTireManager.BrandByIndex(1)->name.CStr(), "C");
  EXPECT_STREQ(gTireManager.BrandByIndex(2)->name.CStr(), "MYTYRES");
  EXPECT_STREQ(gTireManager.FindTireBrand("MyTyres")->path.CStr(), "Season\\Vehicles\\alpha\\mytyres.tbc");
  EXPECT_EQ(gTireManager.BrandByIndex(3), nullptr);
  EXPECT_EQ(gTireManager.FindTireBrand("none"), nullptr);
  EXPECT_TRUE(Logged("Non-existent tire brand index 3"));
  EXPECT_TRUE(Logged("Non-existent tire brand \"none\""));
  const TireBrand* b = gTireManager.FindTireBrand("b");
  EXPECT_NE(b->checksum, -1);
  EXPECT_EQ(b->CompoundByName("dry"), &b->compounds[0]);
  EXPECT_EQ(b->CompoundByIndex(1), nullptr);
  EXPECT_EQ(b->CompoundByName("Wet"), nullptr);
  EXPECT_EQ(b->CurveByName("Lat"), nullptr);
  EXPECT_TRUE(Logged("Tire brand doesn't have compound index 1"));
  EXPECT_TRUE(Logged("Tire brand doesn't have compound name Wet"));
  EXPECT_TRUE(Logged("Tire brand doesn't have curve name Lat"));

  // The three brands are dropped first so that the second load starts empty. Only Season is
  // deleted, as the log lies beside it in Log and is still read below.
  gTireManager.Clear();
  swtest::RunCommand("rm -r '" + dir.Join("Season") + "'");
  EXPECT_FALSE(gTireManager.LoadBrands());
  EXPECT_TRUE(Logged("No tire brands (*.tbc) in Season\\Vehicles\\ or memory allocation error"));
}

TEST_F(TireTest, FileMessages) {
  const struct {
    const char* name;
    const char* text;  // null: no file
    const char* message;
  } kCases[] = {
      {"missing", nullptr, "Could not open Season\\Vehicles\\t.tbc"},
      {"no compounds", "[SLIPCURVE]\nName=\"A\"\nData:\n0 1 0.5\n\n", "No compounds found in"},
      // A header right after a section line is swallowed, so one entry stays unread.
      {"swallowed header", "[COMPOUND]\nName=\"A\"\n[COMPOUND]\nName=\"B\"\n\n", "caused miscount"},
      {"commented header", "//[COMPOUND]\n[COMPOUND]\nName=\"A\"\n\n", nullptr},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    ClearLog();
    // Removing the file for each case keeps "missing" independent of its place in the table; -f
    // lets the command succeed when there is nothing to remove.
    swtest::RunCommand("rm -f '" + dir.Join("Season/Vehicles/t.tbc") + "'");
    if (c.text) Write("Season/Vehicles/t.tbc", c.text);
    TireBrand brand;
    const int32_t rc = ReadTireBrandFile(brand, "Season\\Vehicles\\t.tbc");
    // A null message marks the case that must load: return code 0, one compound, and no level-1
    // line from tire_manager. The other cases check only the message.
    if (c.message) {
      EXPECT_TRUE(Logged(c.message)) << Log();
    } else {
      EXPECT_EQ(rc, 0);
      EXPECT_EQ(brand.CompoundCount(), 1);
      EXPECT_EQ(LevelOneFrom("tire_manager"), "") << Log();
    }
  }
}

// Which wheels each block reaches, read back through the Radius of each wheel.
// Each curve under its own cap, the brand over its total: such a file used to load
// every point (a small compressed file made tens of millions of them).
TEST_F(TireTest, OneBrandFileHasOnePointBudget) {
  // Each curve gets exactly the asked number of samples: a leading 0, which a curve must start
  // with, then points - 1 values of 0.5, with a line break at every 128th. The compound at the end
  // is needed because a file without one is reported as having no compounds.
  auto curves = [](int count, int points) {
    std::string text;
    for (int c = 0; c < count; ++c) {
      text += "[SLIPCURVE]\nName=\"C" + std::to_string(c) + "\"\nData:\n0";
      for (int i = 1; i < points; ++i) text += (i % 128 == 0) ? "\n0.5" : " 0.5";
      text += "\n\n";
    }
    return text + "[COMPOUND]\nName=\"Dry\"\n\n";
  };
  const int32_t per_curve = 60000;
  // The integer division rounds down, so fit curves stay within the brand's total and one more
  // goes over it, whatever the constant is changed to.
  const int32_t fit = TireManager::kMaxBrandPoints / per_curve;
  const struct {
    const char* name;
    int32_t count;
    int32_t rc;
  } kCases[] = {{"within", fit, 0}, {"over", fit + 1, -1}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    ClearLog();
    Write("Season/Vehicles/t.tbc", curves(c.count, per_curve));
    TireBrand brand;
    EXPECT_EQ(ReadTireBrandFile(brand, "Season\\Vehicles\\t.tbc"), c.rc);
    // Comparing the two truths checks both ways: the message must appear for the refused file and
    // must be absent for the accepted one.
    EXPECT_EQ(Logged("points in the brand's slip curves; the file is refused"), c.rc != 0) << Log();
    // A refused brand keeps no curves at all, not even those that were within the budget.
    EXPECT_EQ(brand.curves.size(), c.rc == 0 ? static_cast<size_t>(c.count) : 0u);
    if (c.rc == 0) {
      EXPECT_GE(brand.curves.back().count, per_curve);
    }
  }
}

TEST_F(TireTest, SelectorsFillTheirWheels) {
  const struct {
    const char* name;
    const char* body;
    // Wheels run front left, front right, rear left, rear right. 0.325 is the default radius, so
    // it marks a wheel that no Radius key reached. In the last case ALL puts 0.28 on all four,
    // then the FRONTLEFT block, which sets only Width, copies its default radius over wheel 0.
    double radius[4];
  } kCases[] = {
      {"front then rear left", "FRONT:\nRadius=0.3\nREARLEFT:\nRadius=0.31\n", {0.3, 0.3, 0.31, 0.325}},
      {"rearleft is not left", "REARLEFT: Radius=0.31\n", {0.325, 0.325, 0.31, 0.325}},
      {"frontright is not right", "FRONTRIGHT: Radius=0.29\n", {0.325, 0.29, 0.325, 0.325}},
      {"left and right", "LEFT: Radius=0.2\nRIGHT: Radius=0.4\n", {0.2, 0.4, 0.2, 0.4}},
      {"keys on the selector line count", "ALL: Radius=0.28 Width=0.3\n", {0.28, 0.28, 0.28, 0.28}},
      {"keys before a selector are never copied", "Radius=0.5\nREAR:\n", {0.325, 0.325, 0.325, 0.325}},
      {"none copies nothing", "NONE: Radius=0.5\n", {0.325, 0.325, 0.325, 0.325}},
      {"a later block starts from the defaults", "ALL: Radius=0.28\nFRONTLEFT: Width=0.3\n",
       {0.325, 0.28, 0.28, 0.28}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    TireBrand* b = Load("s.tbc", std::string("[COMPOUND]\nName=\"X\"\n") + c.body + "\n");
    ASSERT_EQ(b->CompoundCount(), 1);
    for (int w = 0; w < 4; ++w) EXPECT_DOUBLE_EQ(b->compounds[0].wheels[w].radius, c.radius[w]) << w;
  }
}

TEST_F(TireTest, WheelKeysConversionsAndDefaults) {
  TireBrand* b = Load("k.tbc",
                      "[COMPOUND]\nName=\"Wet\"\nWetWeather=3\nALL: TempAndPressGrip=(0.9,0.2)\n"
                      "RadiusRPM=1 LobeDwell=(90) CamberLatLong=(180,0.2,0.3) HeatDistrib=(90,3)\n"
                      "LatPeak=(0.1,0.2) Softness=1.0 OptimumPressure=(150,0.5) BrakingCurve=\"b\"\n"
                      "LatCurve=\"lat\"\n\n");
  const TireCompound& c = b->compounds[0];
  const TireWheelParams& w = c.wheels[3];
  EXPECT_EQ(c.wetWeather, 1);
  // Two values fill three slots: the first, 0.9, goes to both 0 and 1, and the second, 0.2, to
  // slot 2.
  EXPECT_DOUBLE_EQ(w.gripTempPress[0], 0.9);
  EXPECT_DOUBLE_EQ(w.gripTempPress[1], 0.9);
  EXPECT_DOUBLE_EQ(w.gripTempPress[2], 0.2);
  // A radius change per rpm becomes one per radian per second, a factor of 60 / (2 * pi) = 9.549.
  // The angles below go from degrees to radians, 90 becoming pi / 2, while the second HeatDistrib
  // value is no angle and stays 3.
  EXPECT_DOUBLE_EQ(w.radiusRpm, 9.549296585513721);
  EXPECT_DOUBLE_EQ(w.lobeDwell, M_PI / 2);
  EXPECT_DOUBLE_EQ(w.camberLatLong[0], M_PI);
  EXPECT_DOUBLE_EQ(w.heatDistrib[0], M_PI / 2);
  EXPECT_DOUBLE_EQ(w.heatDistrib[1], 3);
  // A list of the wrong count stores its leading values only.
  EXPECT_DOUBLE_EQ(w.latPeak[0], 0.1);
  EXPECT_DOUBLE_EQ(w.latPeak[1], 0.2);
  EXPECT_DOUBLE_EQ(w.latPeak[2], 30000);
  EXPECT_DOUBLE_EQ(w.optimumPressureBase, 150);
  EXPECT_DOUBLE_EQ(w.pressureMult, 0.5);
  EXPECT_STREQ(w.latCurve, "lat");
  EXPECT_STREQ(w.brakingCurve, "");  // quoted texts count only as a line's first key
  EXPECT_EQ(c.level, 7);  // 22.5 - 15 = 7.5, truncated
  TireWheelParams d;
  d.SetDefaults();
  // The default has been through a float, so it differs from the double 1e-08 from the ninth digit
  // on; the exact comparison holds only for the narrowed value.
  EXPECT_EQ(d.aiWear, AsFloat("1e-08"));
  EXPECT_EQ(d.aiWear, 9.99999993922529e-09);
  EXPECT_DOUBLE_EQ(d.camberLatLong[0], 0.04363323129985824);
  // 22.5 - 15 * 0.5 = 15, the same level at which the huge negative softness below is held. The
  // huge positive one and the NaN both end at 7.
  EXPECT_EQ(Load("h.tbc", "[COMPOUND]\nName=\"H\"\nALL: Softness=0.5\n\n")->compounds[0].level, 15);
  // Levels out of every integer's range are limited before they become integers.
  EXPECT_EQ(Load("x.tbc", "[COMPOUND]\nName=\"X\"\nALL: Softness=-1e300\n\n")->compounds[0].level, 15);
  EXPECT_EQ(Load("y.tbc", "[COMPOUND]\nName=\"Y\"\nALL: Softness=1e300\n\n")->compounds[0].level, 7);
  EXPECT_EQ(Load("z.tbc", "[COMPOUND]\nName=\"Z\"\nALL: Softness=nan\n\n")->compounds[0].level, 7);
  // The ratio is about 1.2388, so the expected result is about 173878.
  EXPECT_DOUBLE_EQ(TireCompound::TemperatureScaled(d, 100), 50000 + 1000 * 100 * (363.16 / 293.16));
}

TEST_F(TireTest, SlipCurveNumbers) {
  TireBrand* b = Load("c.tbc", std::string(kCurve4) + "[COMPOUND]\nName=\"D\"\n\n");
  const SlipCurve* c = b->CurveByName("lat");
  ASSERT_NE(c, nullptr);
  ASSERT_EQ(c->count, 4);
  // Between samples 2 and 3 the cubic is 0.55t^3 - 0.9t^2 + 0.15t + 1, with t counted from sample
  // 2. Its slope is zero at t = 1/11, where the value is 609/605. The curve is divided by this
  // fitted peak and not by the highest sample, so the final 0.8 becomes 484/609.
  const double peak = 609.0 / 605.0;
  EXPECT_NEAR(c->peakPosition, 2 + 1.0 / 11, 1e-12);
  EXPECT_NEAR(c->segments[3 * 4 + 3], 484.0 / 609.0, 1e-12);
  EXPECT_NEAR(c->segments[3 * 4 + 3], 0.7947454844006568, 1e-12);
  EXPECT_NEAR(c->Evaluate(0.1, 0.1), 1.0, 1e-12);
  // The peak lies at 23/11 samples of 0.01, a slip of about 0.0209, so the slope is 0.5 / 0.0209,
  // about 23.9.
  EXPECT_NEAR(c->dropoffSlope, 0.5 / (0.01 * c->peakPosition), 1e-9);
  // Beyond the curve and for slips that are not numbers: the last segment's constant.
  for (double s : {-1.0, 5.0, 1e300, std::numeric_limits<double>::infinity(), std::nan("")})
    EXPECT_NEAR(c->Evaluate(0.1, s), 0.8 / peak, 1e-12) << s;
  // At sample 1 below the peak slip, the unnormalised value 0.5.
  EXPECT_NEAR(c->Evaluate(0.1, 0.1 / c->peakPosition), 0.5 / peak, 1e-12);

  // scipy's Hermite spline through the same points and slopes, before normalisation.
  std::ostringstream xs;
  for (int i = 0; i <= 30; ++i) xs << (i == 0 ? "" : ",") << i * 0.1;
  std::string out;
  ASSERT_EQ(swtest::RunCommand("/usr/bin/python3 -c \"from scipy.interpolate import CubicHermiteSpline as H;"
                               "f=H([0,1,2,3],[0,0.5,1,0.8],[0.85,0.5,0.15,0]);"
                               "print(' '.join(repr(float(f(x))) for x in [" + xs.str() + "]))\"",
                               &out),
            0);
  std::istringstream in(out);
  // Python also returns a value for x = 3, which is not compared; the loop ends at 2.9, inside the
  // last cubic.
  for (int i = 0; i < 30; ++i) {
    double want = 0;
    in >> want;
    const double x = i * 0.1;
    // Four coefficients per segment, highest power first, taken in the absolute position x and not
    // in the distance from the segment's start: x = 1.5 uses coefficients 4 to 7 with 1.5 itself.
    // Multiplying by peak undoes the normalisation so that the values compare with scipy's.
    const double* s = &c->segments[static_cast<size_t>(std::min(std::floor(x), 2.0)) * 4];
    EXPECT_NEAR((((s[0] * x + s[1]) * x + s[2]) * x + s[3]) * peak, want, 1e-9) << x;
  }
}

TEST_F(TireTest, SlipCurveRejections) {
  const struct {
    const char* name;
    const char* data;
    const char* message;
  } kCases[] = {
      {"two points", "Data:\n0 1\n", "Need at least 3 data points found for tire slip curve \"C\""},
      {"first not zero", "Data:\n0.1 1 0.5\n", "First data point must be zero in tire slip curve \"C\""},
      {"step not positive", "Step=0\nData:\n0 1 0.5\n", "Tire slip curve step must be positive for curve \"C\""},
      {"no positive peak", "Data:\n0 0 0\n", "has no positive peak"},
      {"bad token", "Data:\n0 x 1 0.5\n", "Skipping unexpected data point \"X\" in tire slip curve \"C\""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    ClearLog();
    TireBrand* b = Load("r.tbc", std::string("[SLIPCURVE]\nName=\"C\"\n") + c.data + "\n[COMPOUND]\nName=\"D\"\n\n");
    EXPECT_TRUE(Logged(c.message)) << Log();
    // A rejected curve stays in the brand's list with no samples and evaluates to 0. A bad token
    // costs only itself: 0, 1 and 0.5 remain, which is just enough for a curve.
    if (std::string(c.name) != "bad token") {
      EXPECT_EQ(b->curves[0].count, 0);
      EXPECT_EQ(b->curves[0].Evaluate(0.1, 0.05), 0.0);  // an empty curve
    } else {
      EXPECT_EQ(b->curves[0].count, 3);
    }
  }
}

TEST_F(TireTest, LoadCurveMatchesNumpySolveAndSmallRecords) {
  LoadCurve f;
  FitCubicSegment(2e-05, 0.1, 45000, f);  // a positive slope is negated
  std::string out;
  // The rows state the value and slope at 0, then the value and slope at e: 1, -2e-05, 0.1 and 0.
  ASSERT_EQ(swtest::RunCommand("/usr/bin/python3 -c \"import numpy as n;e=45000.0;"
                               "m=n.array([[0,0,0,1],[0,0,1,0],[e**3,e**2,e,1],[3*e**2,2*e,1,0]]);"
                               "print(*[repr(float(v)) for v in n.linalg.solve(m,[1,-2e-05,0.1,0])])\"",
                               &out),
            0);
  std::istringstream in(out);
  double want[4];
  in >> want[0] >> want[1] >> want[2] >> want[3];
  // The tolerance is relative because the leading terms are tiny, a being about 9.9e-15 and b
  // about -4.4e-10; a fixed one such as 1e-12 would accept a = 0.
  EXPECT_NEAR(f.a, want[0], std::fabs(want[0]) * 1e-9);
  EXPECT_NEAR(f.b, want[1], std::fabs(want[1]) * 1e-9);
  EXPECT_NEAR(f.c, want[2], 1e-15);
  EXPECT_NEAR(f.d, want[3], 1e-12);
  EXPECT_NEAR(f.At(0), 1.0, 1e-12);
  EXPECT_NEAR(f.At(45000), 0.1, 1e-9);
  // Past the fitted load the end value is held. The bare cubic would have climbed back to about
  // 2.8 here.
  EXPECT_NEAR(f.At(90000), 0.1, 1e-9);
  FitCubicSegment(-1, 3, 0, f);  // singular: constant 1
  EXPECT_EQ(f.d, 1.0);
  EXPECT_EQ(f.a, 0.0);

  TirePeakSlip p;
  p.Init(0.1, 0.2, 30000);
  EXPECT_DOUBLE_EQ(p.mean, 0.15000000000000002);
  EXPECT_DOUBLE_EQ(p.inverseLoadFactor, 1 / 30000.0);
  // A zero load factor gives an inverse of 0 and a message, not a division by zero.
  p.Init(0.1, 0.2, 0);
  EXPECT_EQ(p.inverseLoadFactor, 0.0);
  EXPECT_TRUE(Logged("Tire load factor should be positive"));
  TireSensitivity s;
  s.Init(1.5, 0);
  EXPECT_EQ(s.scale, 3.4028235e38f);
  s.Init(1.5, 2);
  EXPECT_FLOAT_EQ(s.slope, 0.25f);
}

TEST_F(TireTest, GzipCopyLoadsAlike) {
  const std::string text = std::string(kCurve4) +
                           "[COMPOUND]\nName=\"Dry\"\nFRONT: Radius=0.3 LatCurve=\"Lat\"\nREAR: Softness=0.7\n\n";
  Write("Season/Vehicles/p.tbc", text);
  TireBrand plain, packed;
  ASSERT_EQ(ReadTireBrandFile(plain, "Season\\Vehicles\\p.tbc"), 0);
  // substr(16) drops "Season/Vehicles/" from the returned path, leaving p.tbc.gz to go behind the
  // backslash folder.
  ASSERT_EQ(ReadTireBrandFile(packed, ("Season\\Vehicles\\" + Gzip("Season/Vehicles/p.tbc").substr(16)).c_str()), 0);
  ASSERT_EQ(packed.CompoundCount(), 1);
  ASSERT_EQ(packed.CurveCount(), 1);
  EXPECT_EQ(packed.curves[0].segments, plain.curves[0].segments);
  EXPECT_EQ(packed.compounds[0].level, plain.compounds[0].level);
  // This compares raw bytes, including whatever follows the end of the curve names, so a wheel
  // field left unset by the defaults could make equal wheels differ.
  EXPECT_EQ(std::memcmp(packed.compounds[0].wheels, plain.compounds[0].wheels, sizeof plain.compounds[0].wheels), 0);
}

}  // namespace
