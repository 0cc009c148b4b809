// The corner build's brakes, tyres, controls and aid settings over the sample car's
// files with hand-typed values, worked by hand; its three messages, the failure
// setting, degenerate values, and the pit crew's pressure.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <string>

#include "ai/steward.h"
#include "ai/weather.h"
#include "common/random.h"
#include "frontend/options.h"
#include "presentation/specialfx.h"
#include "race/dynman.h"
#include "race/vehicle_setup.h"
#include "shell/game.h"
#include "shell/plrfile.h"
#include "tests/vehicle/vehdata_fixture.h"
#include "vehicle/hdvehicle.h"
#include "vehicle/vehicle_params.h"

namespace {

// Each test builds the sample car through the game's own path, reads its files again into a
// parameter set it can edit, overwrites chosen values and calls BuildCorners directly, then
// compares the corner fields with arithmetic done by hand. The build also reads global state such
// as the weather, options, game phase, tyre brands and player file, so tests set those between the
// read and the build. Tests that count log lines clear the log just before the builds they
// measure.
constexpr char kSampleVehicle[] = "Season04\\Vehicles\\Stellwyn\\Stellwyn07.hdv";
constexpr char kSampleSetup[] = "SEASON04\\VEHICLES\\STELLWYN\\ai.svm";
constexpr double kPi = 3.141592653589793;

// Serves as both time sources, so the random draws behind the failure thickness repeat from run to
// run.
uint32_t Fixed() { return 12345; }

class HDTireBuildTest : public swtest::SampleCarTest {
 protected:
  void SetUp() override {
    SampleCarTest::SetUp();
    // A fatal failure in the base SetUp returns only from that function, so without this check the
    // set-up would carry on with a half-made car.
    if (HasFatalFailure()) return;
    gDynMan.ResetAllSlots();
    // The sources go in before Seed, so that the seed comes from the constant.
    Random::SetTimeSources(Fixed, Fixed);
    Random::Seed();
  }
  // Puts back the globals here as well as in the tests, because a failed ASSERT leaves a test
  // before its own restoring lines. Two tests also call this and SetUp between their cases to
  // start each from fresh state.
  void TearDown() override {
    Random::SetTimeSources(nullptr, nullptr);
    gOptions.frontEndActive = false;
    gGame.phase = Game::kSetup;
    SampleCarTest::TearDown();
  }
  // Slot 0's racing car built as the player's car.
  HDVehicle& Build(int32_t half_rate) { return BuildPlayerCar(half_rate); }
  // The car's files read as the build reads them, then the hand-typed values.
  void ReadCar() {
    // The reset lets a test call this once per case without values left from the case before. A
    // failing ASSERT below ends only this method, not the calling test.
    params.Reset();
    ASSERT_EQ(ReadVehiclePhysicsFile(params, kSampleVehicle, setup, kReadVehicle), 0);
    ASSERT_EQ(ReadVehiclePhysicsFile(params, kSampleSetup, setup, kReadSetup), 0);
    // The four corners get equal values, so one set of expected numbers serves them all.
    for (CornerParams& k : params.corners) {
      k.frictionTorque = 12.5;
      k.brakeTorque = 4000;
      // Kelvin here is Celsius plus 273.16, giving 773.16; expected values must use the same
      // offset to match.
      k.brakeOptimumTemp_k = 500 + 273.16;
      k.brakeFadeRange = 300;
      k.brakeHeating = 0.002;
      k.brakeCooling[0] = 0.02, k.brakeCooling[1] = 0.0003;
      k.brakeDuctCooling = 0.0004;
      k.brakeDiscInertia = 0.8;
      k.brakeWearRate = 3e-5;
      k.brakeFailure[0] = 0.0065, k.brakeFailure[1] = 0.0005;
    }
    // The duct setting's value is min + index x step = 0 + 2 x 1 = 2, which multiplies
    // brakeDuctCooling in the cooling per speed.
    SetupSetting& duct = setup.general[30];
    duct.min = 0, duct.step = 1, duct.count = 3, duct.index = 2;
    params.autoUpshiftGripThresh = 0.7, params.autoDownshiftGripThresh = 0.6;
    // These four pairs deliberately include values outside 0 to 1, to show that the build clamps
    // them: 1.4 becomes 1.0 and -0.2 becomes 0.0.
    params.tractionControlGrip[0] = 1.4, params.tractionControlGrip[1] = -0.2;
    params.tractionControlLevel[0] = 0.5, params.tractionControlLevel[1] = 2.0;
    params.absGrip[0] = 0.3, params.absGrip[1] = 7.0;
    params.absLevel[0] = -1.0, params.absLevel[1] = 0.25;
    params.abs4Wheel = 1;
    params.onboardBrakeBias = 1;
  }
  // Returns a reference into the shared tyre manager, so an edit is seen by later builds. The
  // brand is dereferenced unchecked: call this after ReadCar and before a test puts an unknown
  // name in tireBrand.
  TireWheelParams& Wheel(int32_t i) { return gTireManager.FindTireBrand(params.tireBrand)->compounds[0].wheels[i]; }
  int32_t Count(const std::string& text) {
    const std::string log = Log();
    int32_t n = 0;
    // Resumes one character past each match, so overlapping occurrences count too.
    for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++n;
    return n;
  }
  VehicleParams params;
  VehicleSetup setup;
};

// Builds twice from the same parameters: with the front end active the controls must be off and
// the brakes held, and without it the controls must come on.
TEST_F(HDTireBuildTest, BrakesControlsAndAidsAsWorkedByHand) {
  HDVehicle& h = Build(0);
  ReadCar();
  gWeatherMan.ambientTemperature_c = 25.0f;
  gOptions.frontEndActive = true;
  // Cleared first, so the 1 expected later can only come from the build.
  h.holdBrakes = 0;
  ASSERT_TRUE(h.BuildCorners(setup, params));
  gOptions.frontEndActive = false;
  // BrakeDisc (0.025, 0.001, 11) at 5: 0.030 m, the largest 0.035 m; BrakeDuct 2.
  for (int32_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    const HDCorner& c = h.corners[i];
    EXPECT_EQ(c.frictionTorque, 12.5);
    EXPECT_EQ(c.maxBrakeTorque, 4000);
    EXPECT_EQ(c.brakeCapacity, 4000);
    EXPECT_EQ(c.fadeRange, 300);
    EXPECT_DOUBLE_EQ(c.piOverFadeRange, kPi / 300);
    // The disc starts at the ambient temperature: 25 + 273.16 = 298.16 K.
    EXPECT_DOUBLE_EQ(c.brakeTemp_k, 298.16);
    EXPECT_DOUBLE_EQ(c.brakeOptimum_k, 773.16);
    // Heating and cooling scale with the largest thickness on offer, 0.025 + 10 x 0.001 = 0.035 m,
    // while the inertia below uses the chosen 0.030 m.
    EXPECT_DOUBLE_EQ(c.brakeHeating, 0.035 * 0.002);
    EXPECT_DOUBLE_EQ(c.brakeCoolingBase, 0.035 * 0.02);
    EXPECT_DOUBLE_EQ(c.brakeCoolingPerSpeed, 0.035 * (2 * 0.0004 + 0.0003));
    EXPECT_DOUBLE_EQ(c.discThickness_m, 0.030);
    // "Failure Rate" 2 by default, race-length ratio 1.
    EXPECT_DOUBLE_EQ(c.brakeWearCoefficient, 3e-5 / (773.16 * 773.16 * 773.16));
    // The thickness is drawn at random, so only its range is checked. Six spreads around 0.0065
    // give 0.0035 to 0.0095 m, well inside the clamp limits of 0.0003 and 0.0297 m.
    EXPECT_GE(c.failureThickness, 0.01 * 0.030);
    EXPECT_LE(c.failureThickness, 0.99 * 0.030);
    EXPECT_NEAR(c.failureThickness, 0.0065, 6 * 0.0005);
    // Disc and wheel add up to 0.8 x 0.030 + 1.1 = 1.124; the driveline keeps the reciprocal, so
    // the two must be built from the same sum.
    EXPECT_DOUBLE_EQ(c.wheelInertia, 0.8 * 0.030 + 1.1);
    EXPECT_DOUBLE_EQ(h.driveline.inverseSpinInertia[i], 1 / (0.8 * 0.030 + 1.1));
    EXPECT_EQ(c.setPressure_kpa, 150);
    EXPECT_EQ(c.surfaceGrip, 1.0);
    EXPECT_EQ(c.groundQuery.cell, nullptr);
  }
  EXPECT_EQ(h.controlsEnabled, 0);
  EXPECT_EQ(h.holdBrakes, 1);
  // RearBrake (0.3, 0.01, 41) at 10, BrakePressure (0.5, 0.01, 51) at 40.
  EXPECT_DOUBLE_EQ(h.rearBrakeValue, 0.4);
  EXPECT_EQ(h.rearBrake.count, 41);
  EXPECT_DOUBLE_EQ(h.brakePressure, 0.9);
  EXPECT_EQ(h.onboardBrakeBias, 1);
  EXPECT_EQ(h.autoUpshiftGripThresh, 0.7);
  EXPECT_EQ(h.autoDownshiftGripThresh, 0.6);
  // What ReadCar's values become once held to 0 to 1, for example absGrip 7.0 to 1.0 and absLevel
  // -1.0 to 0.0.
  const double tc[2] = {1.0, 0.0}, tl[2] = {0.5, 1.0}, ag[2] = {0.3, 1.0}, al[2] = {0.0, 0.25};
  for (int k = 0; k < 2; ++k) {
    EXPECT_EQ(h.tractionControlGrip[k], tc[k]);
    EXPECT_EQ(h.tractionControlLevel[k], tl[k]);
    EXPECT_EQ(h.absGrip[k], ag[k]);
    EXPECT_EQ(h.absLevel[k], al[k]);
  }
  EXPECT_EQ(h.abs4Wheel, 1);
  ASSERT_TRUE(h.BuildCorners(setup, params));
  EXPECT_EQ(h.controlsEnabled, 1);
}

// The sample compound is the brand's defaults with radius and grips set; the test
// changes a few values of the front-left wheel.
TEST_F(HDTireBuildTest, TyreAsWorkedByHand) {
  // Fields up to wearMultiplier are inputs; those from slipScale on are the expected results.
  struct Case {
    const char* what;
    int32_t halfRate;
    const char* heatMult;  // the track's "TireHeatMult", none when null
    double lobeDwell, lobesPerRev, zeroLift;
    double hot;  // second "GripTempPress"
    int32_t wearMultiplier;
    double slipScale, springFactor, heat, blowOut;
    bool lobe;
  };
  // With a hot value of 1.0 the blow-out temperature is the optimum plus 1 / hotSlope, 363.16 +
  // 363.16; at zero or below it is DBL_MAX, so it is never reached. The long spring factor is 0.92
  // held as a float and widened, which the exact comparisons need.
  const Case cases[] = {
      {"Half Rate 0, no heat key", 0, nullptr, 1.0, 2, -30, 1.0, 1, 16.0, 1.0, 1.0, 2 * 363.16, true},
      {"Half Rate 1, heat 1.5", 1, "1.5", 1.0, 2, 30, 1.0, 3, 20.0, 0.9200000166893005, 1.5, 2 * 363.16, true},
      {"dwell of 2 pi: no lobes", 0, nullptr, 2 * kPi, 2, 30, 0.0, 1, 16.0, 1.0, 1.0, DBL_MAX, false},
      {"no lobes per rev, wear 0", 0, nullptr, 1.0, 0, 30, -1.0, 0, 16.0, 1.0, 1.0, DBL_MAX, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Starts each case afresh, since the one before changed the tyre data, the surfaces and
    // perhaps the season file.
    TearDown();
    SetUp();
    if (c.heatMult) SeasonKey("TireHeatMult", c.heatMult);
    HDVehicle& h = Build(c.halfRate);
    ReadCar();
    TireWheelParams& w = Wheel(0);
    w.lobeLift = 0.004, w.lobePeak = 0.3, w.lobeDwell = c.lobeDwell, w.lobesPerRev = c.lobesPerRev;
    w.lobeZeroLiftSpeed = c.zeroLift;
    w.gripTempPress[1] = c.hot;
    w.speedEffects[0] = 30, w.speedEffects[1] = 0.002;
    w.camberLatLong[2] = 0.5;
    gSpecialFX.playerTireWear = 2.0f;
    gPlayerFile.tireWearMultiplier[PlayerFile::kCurrent].SetClamped(c.wearMultiplier);
    gSpecialFX.surfaces.clear();
    // Surface a has the higher dry grip but b the smaller wet loss, so the wet-grip check shows
    // that b is the one chosen.
    TerrainSurface a, b;
    a.dryGrip = 1.1f, a.wetLoss = 0.25f, b.dryGrip = 1.0f, b.wetLoss = 0.125f;
    gSpecialFX.surfaces = {a, b};
    // The upgrade scales both grips and the wet loss: 1.35 x 1.25 = 1.6875 and 0.35 x 1.25 =
    // 0.4375.
    h.upgrade[0] = 1.25;
    ASSERT_TRUE(h.BuildCorners(setup, params));
    const HDCorner& k = h.corners[0];
    EXPECT_EQ(k.radius, w.radius);
    EXPECT_EQ(k.radiusGrowth, 4e-06);
    EXPECT_EQ(k.lobeAmplitude, c.lobe ? 0.004 : 0.0);
    // The fade speed is the size of the zero-lift speed, so -30 in the first case and 30 in the
    // others both give 30.
    EXPECT_EQ(k.lobeFadeSpeed, 30);
    EXPECT_DOUBLE_EQ(k.halfWidth, 0.365 * 0.45);
    EXPECT_DOUBLE_EQ(k.halfLength, 0.365 * 0.15);
    EXPECT_EQ(k.speedGripFalloff, 30);
    EXPECT_EQ(k.loadShift, 0.002);
    EXPECT_EQ(k.loadCurve.endLoad, 45000);
    EXPECT_DOUBLE_EQ(k.refLatGrip, 1.35 * 1.25);
    EXPECT_DOUBLE_EQ(k.longGrip, 1.35 * 1.25);
    EXPECT_DOUBLE_EQ(k.latWetLoss, 0.35 * 1.25);
    EXPECT_EQ(k.latPeak.loadFactor, 30000);
    ASSERT_NE(k.latCurve, nullptr);
    ASSERT_NE(k.brakingCurve, nullptr);
    ASSERT_NE(k.tractiveCurve, nullptr);
    // The multiplier is the reciprocal of the load times the curve's value, so their product must
    // come back to 1.
    EXPECT_DOUBLE_EQ(k.frictionMultiplier * 10000 * k.latCurve->Evaluate(1.0, 0.0001), 1.0);
    const double knee = 2.5 * kPi / 180;
    EXPECT_DOUBLE_EQ(k.camberKnee, knee);
    // The sine reaches its peak exactly at the knee: 2.5 degrees gives a frequency of 36, and 36 x
    // 2.5 = 90 degrees. The fade below then runs half a cosine turn from the knee to 90 degrees.
    EXPECT_DOUBLE_EQ(k.camberSineFrequency, kPi / 2 / knee);
    EXPECT_DOUBLE_EQ(k.camberFadeFrequency, kPi / (kPi / 2 - knee));
    EXPECT_EQ(k.camberCoefficient, 0.1);
    // The factor is 2 / pi, so the loss grows linearly with camber and reaches the full 0.5 at pi
    // / 2.
    EXPECT_DOUBLE_EQ(k.camberLongLoss, 0.5 * 0.6366197723675814);
    EXPECT_DOUBLE_EQ(k.startTemp_k, 293.16);
    EXPECT_DOUBLE_EQ(k.carcassTemp_k, 293.16);
    for (double t : k.tireTemp_k) EXPECT_DOUBLE_EQ(t, 293.16);
    EXPECT_EQ(k.slipSpeedScale, c.slipScale);
    EXPECT_EQ(k.inverseSlipSpeedScale, 1 / c.slipScale);
    EXPECT_EQ(k.springBase, 50000 * c.springFactor);
    EXPECT_EQ(k.ratePerKpa, 1000 * c.springFactor);
    EXPECT_EQ(k.tireDamper, 500 * c.springFactor);
    EXPECT_DOUBLE_EQ(k.pressurePerKelvin, 150 / 293.16);
    EXPECT_DOUBLE_EQ(k.pressure_kpa, 150);
    // Air and carcass stiffness add: 150 x 1000 + 50000 = 200000 at a spring factor of 1.
    EXPECT_DOUBLE_EQ(k.tireRate, 150 * 1000 * c.springFactor + 50000 * c.springFactor);
    EXPECT_DOUBLE_EQ(k.optimumTemp_k, 363.16);
    EXPECT_DOUBLE_EQ(k.coldSlope, -1 / 363.16);
    EXPECT_DOUBLE_EQ(k.hotSlope, c.hot / 363.16);
    EXPECT_DOUBLE_EQ(k.blowOutTemp_k, c.blowOut);
    EXPECT_EQ(k.optimumPressureBase, 139);
    EXPECT_EQ(k.pressureGripSlope, 0.3);
    EXPECT_EQ(k.tireRollingResistance, 1000);
    EXPECT_DOUBLE_EQ(k.rollingHeat, 0.487 * c.heat);
    EXPECT_DOUBLE_EQ(k.slidingHeat, 0.01 * k.frictionMultiplier * c.heat);
    EXPECT_EQ(k.inverseHeatDistrib[0], 1 / 0.24);
    EXPECT_EQ(k.inverseHeatDistrib[1], 1 / 41.0);
    // Both wear settings multiply the rate: 2.0 x 3 makes it six times the base in the second
    // case, and a multiplier of 0 stops wear.
    EXPECT_DOUBLE_EQ(k.wearRate, 3.72e-08 * 2.0 * c.wearMultiplier * k.frictionMultiplier);
    EXPECT_EQ(k.wear, 1.0);
    EXPECT_EQ(k.cut, 0);
    EXPECT_EQ(k.gripFactor, 0.0);
    // Wet over dry grips of the wheel built last, times the best wet surface (1 - 0.125).
    EXPECT_DOUBLE_EQ(h.wetGripRatio, 2.0 / 2.7 * 0.875);
  }
}

// Each case builds twice, first with a bad camber and a bad curve name, then with an unknown
// brand. One of each message is expected in set-up and none during a run.
TEST_F(HDTireBuildTest, TheThreeMessagesAtLevelOneNeverInRun) {
  struct Case {
    const char* what;
    bool run;
  };
  for (const Case& c : {Case{"set-up", false}, Case{"run", true}}) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    HDVehicle& h = Build(0);
    ReadCar();
    // Exactly 90 degrees is the limit itself, and it must already draw the message.
    Wheel(1).camberLatLong[0] = kPi / 2;
    std::strcpy(Wheel(2).brakingCurve, "NOCURVE");
    ClearLog();
    gGame.phase = c.run ? Game::kRun : Game::kSetup;
    ASSERT_TRUE(h.BuildCorners(setup, params));
    // Comes after the Wheel edits, because Wheel looks the brand up by this name. The second build
    // then meets corners already filled by the first, so the zeros below show that old tyre values
    // are cleared.
    std::strcpy(params.tireBrand, "NoSuchBrand");
    ASSERT_TRUE(h.BuildCorners(setup, params));
    gGame.phase = Game::kSetup;
    const int32_t n = c.run ? 0 : 1;
    EXPECT_EQ(Count("Tire optimum camber angle should be less than 90 degrees"), n);
    EXPECT_EQ(Count("Could not find one of tire slip curves "), n);
    EXPECT_EQ(Count("/NOCURVE/"), n);
    EXPECT_EQ(Count("*.hdv file references unknown tire compound \"NoSuchBrand\""), n);
    // A missing brand leaves the tyres at zero, the chassis's radius kept.
    for (const HDCorner& k : h.corners) {
      EXPECT_EQ(k.tireRate, 0.0);
      EXPECT_EQ(k.latCurve, nullptr);
      EXPECT_EQ(k.frictionMultiplier, 0.0);
      EXPECT_GT(k.radius, 0.0);
    }
  }
}

// The sample car as the car generator writes it (corner brake keys, the brand's
// default tyre values) logs none of these builds' lines.
TEST_F(HDTireBuildTest, TheSampleCarBuildsQuietly) {
  // Uses the car's files as they stand, without ReadCar, at both Half Rate values.
  for (int32_t rate : {0, 1}) {
    ClearLog();
    Build(rate);
    for (const char* text : {"tire slip curves", "camber angle", "unknown tire compound", "is not above 0",
                             "wet-grip ratio", "Tire load factor", "friction multiplier"})
      EXPECT_EQ(Count(text), 0) << rate << " " << text;
  }
}

TEST_F(HDTireBuildTest, FailureRateScalesTheDiscWear) {
  struct Case {
    int32_t rate, session;
    double factor;
  };
  // Rate 0 turns disc wear off and rate 1 ignores the race-length ratio. Rate 2 takes the ratio of
  // 0.5 in both sessions tried, and rate 3 takes it in session 3.
  const Case cases[] = {{0, 0, 0.0}, {1, 7, 1.0}, {2, 0, 0.5}, {2, 7, 0.5}, {3, 3, 0.5}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.rate << " in session " << c.session);
    HDVehicle& h = Build(0);
    ReadCar();
    gPlayerFile.failureRate[PlayerFile::kCurrent].SetClamped(c.rate);
    gGame.sessionType = c.session;
    gSteward.lapsRatio = 0.5f;
    ASSERT_TRUE(h.BuildCorners(setup, params));
    for (const HDCorner& k : h.corners) EXPECT_DOUBLE_EQ(k.brakeWearCoefficient, 3e-5 / std::pow(773.16, 3) * c.factor);
    gSteward.lapsRatio = 1.0f;
    gGame.sessionType = 0;
  }
}

// A spread of 1.0 dwarfs the limits of 0.0003 and 0.0297 m, so the draws are expected to land on
// one limit or the other. Eight builds of four corners give the 32 draws; the fixed seed keeps the
// outcome the same in each run.
TEST_F(HDTireBuildTest, AWideFailureSpreadClampsTheFailureThickness) {
  HDVehicle& h = Build(0);
  ReadCar();
  for (CornerParams& k : params.corners) k.brakeFailure[0] = 0.0065, k.brakeFailure[1] = 1.0;
  int32_t low = 0, high = 0;
  for (int32_t n = 0; n < 8; ++n) {
    ASSERT_TRUE(h.BuildCorners(setup, params));
    for (const HDCorner& k : h.corners) {
      // Each comparison adds 0 or 1; exact equality works because a clamped value is the limit
      // itself.
      low += k.failureThickness == 0.01 * k.discThickness_m;
      high += k.failureThickness == 0.99 * k.discThickness_m;
    }
  }
  EXPECT_EQ(low + high, 32);
  EXPECT_GT(low, 0);
  EXPECT_GT(high, 0);
}

// Degenerate values give 0 with one line naming the file and the quantity, never NaN.
TEST_F(HDTireBuildTest, DegenerateValuesGiveZeroWithALine) {
  HDVehicle& h = Build(0);
  ReadCar();
  // The four faults sit on separate corners, so each line logged and each zero can be traced to
  // one cause. Each value ends up as a divisor: the optimum temperature, the fade range, the
  // starting temperature and the sum of dry grips.
  params.corners[0].brakeOptimumTemp_k = 0;
  params.corners[1].brakeFadeRange = 0;
  // -273.16 + 273.16 makes the starting temperature 0 K, by which the pressure would be divided.
  Wheel(2).referenceTemp = -273.16;
  // Wheel 3 is built last and the wet-grip ratio comes from the last wheel, so zero grips on
  // another wheel would not show here.
  Wheel(3).dryLatLong[0] = Wheel(3).dryLatLong[1] = 0;
  ClearLog();
  ASSERT_TRUE(h.BuildCorners(setup, params));
  EXPECT_EQ(h.corners[0].brakeWearCoefficient, 0.0);
  EXPECT_EQ(h.corners[1].piOverFadeRange, 0.0);
  EXPECT_EQ(h.corners[2].pressurePerKelvin, 0.0);
  EXPECT_EQ(h.corners[2].pressure_kpa, 0.0);
  EXPECT_EQ(h.wetGripRatio, 0.0);
  EXPECT_EQ(Count("corner 0 BrakeOptimumTemp (K) 0 is not above 0"), 1);
  EXPECT_EQ(Count("corner 1 BrakeFadeRange 0 is not above 0"), 1);
  EXPECT_EQ(Count("tyre starting temperature 0 K is not above 0"), 1);
  EXPECT_EQ(Count("tyre dry grips sum to 0; wet-grip ratio 0"), 1);
}

TEST_F(HDTireBuildTest, APitStopsPressureReachesTheSetPressure) {
  HDVehicle& h = Build(0);
  VehicleDynamics& d = gDynMan.slots[0].dynamics;
  // The pit crew passes the pressure as a double's bits.
  auto bitsOf = [](double v) {
    int64_t b;
    std::memcpy(&b, &v, sizeof b);
    return b;
  };
  // The arguments are the corner, the kind and the bits; kind 1 is the pressure.
  d.SetCornerAdjustment(1, 1, bitsOf(172.5));
  EXPECT_EQ(h.corners[1].setPressure_kpa, 172.5);
  // Other kinds and corners outside 0..3 change nothing.
  const int64_t bits = bitsOf(99.0);
  d.SetCornerAdjustment(1, 2, bits);
  d.SetCornerAdjustment(4, 1, bits);
  d.SetCornerAdjustment(-1, 1, bits);
  for (int32_t i = 0; i < 4; ++i) EXPECT_EQ(h.corners[i].setPressure_kpa, i == 1 ? 172.5 : 150.0) << i;
  // A new compound rebuilds the tyre at the new pressure.
  d.SetTireCompound(1, 1, false);
  EXPECT_EQ(h.compoundIndex, 1);
  EXPECT_DOUBLE_EQ(h.corners[1].pressure_kpa, 172.5);
  // This differs from the 1.35 of compound 0, showing that the grips were rebuilt from the new
  // compound while the pit pressure was kept.
  EXPECT_DOUBLE_EQ(h.corners[1].refLatGrip, 1.05);
}

}  // namespace
