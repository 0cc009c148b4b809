// The high-detail car's engine and gearbox on the sample car: gear requests and the
// shift, the limiters, idle and starter, fuel feed, the housekeeping's fuel burn and
// engine life, failure and the services the dynamics object passes on.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "ai/steward.h"
#include "ai/weather.h"
#include "audio/vehicle_sound.h"
#include "audio/vehicle_sound_file.h"
#include "common/random.h"
#include "engine/vidman.h"
#include "presentation/message_display.h"
#include "race/dynman.h"
#include "race/event_queue.h"
#include "shell/game.h"
#include "shell/hwinput.h"
#include "shell/plrfile.h"
#include "tests/vehicle/vehdata_fixture.h"
#include "vehicle/hdvehicle.h"

namespace {

// The smallest positive normal double: the engine still counts as alive, but the wear of the next
// UpdateEngine takes life to zero or below. WearOutEngine therefore leaves the failure itself to
// that update.
constexpr double kWornOut = 2.2250738585072014e-308;

// Each test gets a freshly built player car in slot 0, whose gearbox, idle and shift settings
// SetUp then overwrites, so the expected numbers below follow from these values and not from the
// sample car's data. The car pointer does not own the car. Options, game state and the outgoing
// queue are globals, so a test that changes them sets what it needs or puts them back.
class HDEngineTest : public swtest::SampleCarTest {
 protected:
  void SetUp() override {
    SampleCarTest::SetUp();
    // A fatal assertion in the base SetUp only returns from that function, so it has to be checked
    // here before the car is built.
    if (HasFatalFailure()) return;
    gDynMan.ResetAllSlots();
    car = &BuildPlayerCar(0);
    ASSERT_TRUE(car->Built());
    HDDriveline& d = car->driveline;
    // A known box: four gears, rear drive, every wheel at rest.
    d.forwardGears = 4;
    const double ratios[5] = {-14, 12, 8, 6, 5};
    for (int g = 0; g <= 4; ++g) d.ratio[g] = ratios[g];
    d.driveType = 0;
    d.revLimit = 800;
    d.lowIdle = 100;
    d.highIdle = 120;
    d.engineOn = true;
    car->fuelLoad = 20;
    HDEngine& e = car->engine;
    e.upshiftDelay = 0.15;
    e.downshiftDelay = 0.2;
    // The clutch times are negative because the shift timer runs on below zero: the delay is the
    // part above zero, and the clutch closes between zero and this value.
    e.upshiftClutchTime = -0.1;
    e.downshiftClutchTime = -0.2;
    e.blipThrottle = 0.6;
    // The rev limiter's full width, centred on the limit: with a limit of 800 it works from 780 to
    // 820.
    e.revWindow = 40;
    e.idleThrottle = 0.1;
    e.extraWear = 0;
    e.starterTimer = 0;
    e.semiAutomatic = 0;
    // With both options off, only the mode passed to EngineControls or a semi-automatic box can
    // blip or lift, unless a case turns an option on.
    gPlayerFile.autoBlip.value = 0;
    gPlayerFile.autoLift.value = 0;
  }
  std::string BuildMessages() { return LevelOneFrom("hdvehicle"); }
  VehicleSoundSet& Sounds() { return gDynMan.slots[0].dynamics.soundSet; }
  // Each shift sound covers three consecutive entries, and any one of them counts, so the tests do
  // not depend on which was chosen.
  bool Played(int32_t first) {
    const VehicleSoundSet& s = Sounds();
    return s.active[first] || s.active[first + 1] || s.active[first + 2];
  }
  void ClearSounds() {
    for (auto& a : Sounds().active) a = 0;
  }
  // The driven wheels' target for gear g at the wheels' spins.
  double Target(int32_t g) {
    // TargetShaftSpeed works from the current gear, so g is put in for the call and the old gear
    // restored. With rear drive the result is minus the ratio times the mean rear spin: gear 2 at
    // -20 rad/s gives 8 x 20 = 160.
    HDDriveline& d = car->driveline;
    const int32_t was = d.gear;
    d.gear = g;
    const double spins[4] = {car->corners[0].spin, car->corners[1].spin, car->corners[2].spin, car->corners[3].spin};
    const double s = d.TargetShaftSpeed(spins);
    d.gear = was;
    return s;
  }
  HDVehicle* car = nullptr;
};

// An accepted request puts the box in neutral at once and keeps the wanted gear in requestedGear;
// the delay timer, direction, state, start time and sound are set in the same call. A rejected
// request must leave all of them alone.
TEST_F(HDEngineTest, RequestGearStartsTheShiftByDirectionAndSource) {
  struct Case {
    const char* name;
    int32_t current, requested, gear, source;
    bool changes;
    int32_t direction, state;
    double timer;
    bool up_sound;
  };
  // Direction is not simply the sign of the gear change. Reverse counts as an upshift from neutral
  // and from first, with the 0.15 delay and the upshift sound, while neutral has direction 0 but
  // takes the downshift's delay and sound.
  const Case cases[] = {
      {"the requested gear again", 2, 2, 2, 0, false, 0, 9, 0, false},
      {"up, manual", 2, 2, 3, 0, true, 1, 3, 0.15, true},
      {"down, automatic", 3, 3, 2, 4, true, -1, 5, 0.2, false},
      {"neutral", 3, 3, 0, 0, true, 0, 2, 0.2, false},
      {"reverse uses the upshift delay", 0, 0, -1, 4, true, 1, 6, 0.15, true},
      {"reverse from first, manual", 1, 1, -1, 0, true, 1, 3, 0.15, true},
      {"a direct gear control leaves the state", 3, 3, 1, 1, true, -1, 9, 0.2, false},
      {"above the top gear", 2, 2, 5, 0, false, 0, 9, 0, false},
      {"below reverse", 2, 2, -2, 0, false, 0, 9, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HDDriveline& d = car->driveline;
    HDEngine& e = car->engine;
    d.gear = c.current;
    d.requestedGear = c.requested;
    e.shiftDirection = 0;
    // 9 is a state that no case expects to be set, so finding it afterwards shows that the request
    // left the state untouched. The start time of -1 does the same job.
    e.shiftState = 9;
    e.shiftTimer = 0;
    e.shiftStartTime = -1;
    car->time = 12.5;
    ClearSounds();
    car->RequestGear(c.gear, c.source);
    EXPECT_EQ(d.requestedGear, c.changes ? c.gear : c.requested);
    EXPECT_EQ(d.gear, c.changes ? 0 : c.current);
    EXPECT_EQ(e.shiftDirection, c.direction);
    EXPECT_EQ(e.shiftState, c.state);
    EXPECT_EQ(e.shiftTimer, c.timer);
    EXPECT_EQ(e.shiftStartTime, c.changes ? 12.5 : -1.0);
    EXPECT_EQ(Played(vsound::kShiftUp1), c.changes && c.up_sound);
    EXPECT_EQ(Played(vsound::kShiftDown1), c.changes && !c.up_sound);
  }
}

TEST_F(HDEngineTest, AManualBoxWithoutAutoClutchShiftsOnlyAtExactlyTheTargetSpeed) {
  HDDriveline& d = car->driveline;
  HDEngine& e = car->engine;
  // This spin makes the target 8 x 30 / 7, about 34.29 rad/s, which is no round number. The
  // comparison is exact, so the target has to come from the same spins and the same function.
  for (HDCorner& k : car->corners) k.spin = -30.0 / 7;
  d.gear = 3;
  car->RequestGear(2, 0);
  const double S = Target(2);
  // One representable double below the target: the closest miss there is, and still not enough to
  // end the shift.
  d.engineSpeed = std::nextafter(S, 0.0);
  // Enough calls to run the 0.2 delay out, so what remains open afterwards is the speed match
  // alone.
  for (int i = 0; i < 200; ++i) car->EngineControls(0, 0);
  EXPECT_EQ(e.shiftDirection, -1);
  EXPECT_EQ(d.gear, 2);  // the timer engaged it; the shift goes on
  d.engineSpeed = S;
  car->EngineControls(0, 0);
  EXPECT_EQ(e.shiftDirection, 0);
}

// Without a semi-automatic box, the mode works like two switches: 1 lifts on upshifts, 2 blips on
// downshifts, and 3 does both. Auto Lift and Auto Blip do the same when the mode does not ask for
// it.
TEST_F(HDEngineTest, AutoClutchRampsTheClutchAndBlipsOrLifts) {
  HDDriveline& d = car->driveline;
  HDEngine& e = car->engine;
  const double dt = car->timeStep;
  struct Case {
    const char* name;
    int32_t direction, mode, autoBlip, autoLift;
    double engine_offset;  // engine speed minus S
    double timer_after;    // the timer once this tick counted it down
    double throttle_in, throttle_out, clutch;
    int32_t direction_after;
  };
  // While the timer is above zero the clutch value stays 0. Below zero it starts near 1 and falls
  // linearly: at -0.05 of 0.2 it is 1 - 0.05 / 0.2 = 0.75, at -0.15 it is 0.25. Past the clutch
  // time it is 0 and the shift ends.
  const Case cases[] = {
      {"downshift, mode 2 blips below S", -1, 2, 0, 0, -50, 0.1, 0.2, 0.6, 0, -1},
      {"downshift, mode 3 blips", -1, 3, 0, 0, -50, 0.1, 0.2, 0.6, 0, -1},
      {"downshift, Auto Blip blips", -1, 0, 1, 0, -50, 0.1, 0.2, 0.6, 0, -1},
      {"downshift, mode 1 does not blip", -1, 1, 0, 0, -50, 0.1, 0.2, 0.2, 0, -1},
      {"downshift above S: no blip", -1, 2, 0, 0, 50, 0.1, 0.2, 0.2, 0, -1},
      {"downshift clutch at -0.05 of 0.2", -1, 0, 0, 0, 50, -0.05, 0.2, 0.2, 0.75, -1},
      {"downshift clutch at -0.15 of 0.2", -1, 0, 0, 0, 50, -0.15, 0.2, 0.2, 0.25, -1},
      {"downshift clutch time over", -1, 0, 0, 0, 50, -0.25, 0.2, 0.2, 0, 0},
      {"upshift, mode 1 lifts above S", 1, 1, 0, 0, 50, 0.1, 0.9, 0, 0, 1},
      {"upshift, mode 3 lifts", 1, 3, 0, 0, 50, 0.1, 0.9, 0, 0, 1},
      {"upshift, Auto Lift lifts", 1, 0, 0, 1, 50, 0.1, 0.9, 0, 0, 1},
      {"upshift, mode 2 does not lift", 1, 2, 0, 0, 50, 0.1, 0.9, 0.9, 0, 1},
      {"upshift below S: no lift", 1, 1, 0, 0, -50, 0.1, 0.9, 0.9, 0, 1},
      {"upshift clutch at -0.05 of 0.1", 1, 0, 0, 0, -50, -0.05, 0.9, 0.9, 0.5, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (HDCorner& k : car->corners) k.spin = -20;
    // The state RequestGear leaves behind: neutral engaged and the wanted gear waiting.
    d.requestedGear = 2;
    d.gear = 0;
    e.shiftDirection = c.direction;
    // EngineControls takes one time step off before it uses the timer, so the step is added here
    // to make the timer land on the value in the table.
    e.shiftTimer = c.timer_after + dt;
    e.semiAutomatic = 0;
    d.clutchOpen[0] = 0;
    gPlayerFile.autoBlip.value = c.autoBlip;
    gPlayerFile.autoLift.value = c.autoLift;
    // The target is 8 x 20 = 160, so the engine runs at 110 or 210, well below the 780 where the
    // rev limiter would begin to change the throttle.
    d.engineSpeed = Target(2) + c.engine_offset;
    car->throttle = c.throttle_in;
    car->brake = 0;
    car->EngineControls(c.mode, 1);
    EXPECT_NEAR(car->throttle, c.throttle_out, 1e-12);
    EXPECT_NEAR(d.clutchOpen[0], c.clutch, 1e-9);
    EXPECT_EQ(e.shiftDirection, c.direction_after);
  }
}

// A semi-automatic box differs in three ways: it lifts with every option off, it works
// clutchOpen[1] instead of entry 0, and its shift ends when the gearbox speed, not the engine
// speed, equals the target exactly.
TEST_F(HDEngineTest, ASemiAutomaticBoxOpensItsShiftClutchAndEndsAtTheShaftSpeed) {
  HDDriveline& d = car->driveline;
  HDEngine& e = car->engine;
  const double dt = car->timeStep;
  for (HDCorner& k : car->corners) k.spin = -20;
  e.semiAutomatic = 1;
  d.requestedGear = 3;
  e.shiftDirection = 1;
  e.shiftTimer = -0.05 + dt;
  // The lift needs the engine above the target, here 6 x 20 = 120, so it turns at 130.
  d.engineSpeed = Target(3) + 10;
  car->throttle = 1;
  car->EngineControls(0, 0);
  EXPECT_EQ(car->throttle, 0);  // the lift, whatever the options
  EXPECT_NEAR(d.clutchOpen[1], 0.5, 1e-9);
  // Past the upshift clutch time of -0.1 the clutch is closed again, yet the shift stays open
  // while the shaft is one double short of the target.
  e.shiftTimer = -0.2 + dt;
  d.gearboxSpeed = std::nextafter(Target(3), 0.0);
  car->EngineControls(0, 0);
  EXPECT_EQ(d.clutchOpen[1], 0);
  EXPECT_EQ(e.shiftDirection, 1);
  e.shiftTimer = -0.2 + dt;
  d.gearboxSpeed = Target(3);
  car->EngineControls(0, 0);
  EXPECT_EQ(e.shiftDirection, 0);
}

TEST_F(HDEngineTest, ADownshiftUnderBrakePostsTheBackfireOnlyWhenEveryConditionHolds) {
  HDDriveline& d = car->driveline;
  HDEngine& e = car->engine;
  struct Case {
    const char* name;
    int32_t direction, requested;
    double brake, fuel, engine;
    bool posts;
  };
  // The first row meets every condition, and each later row breaks just one of them. The engine
  // condition is strict: exactly half the rev limit, 400 of 800, posts nothing.
  const Case cases[] = {
      {"all hold", -1, 2, 0.5, 10, 500, true},     {"an upshift", 1, 2, 0.5, 10, 500, false},
      {"into neutral", -1, 0, 0.5, 10, 500, false}, {"no brake", -1, 2, 0, 10, 500, false},
      {"no fuel", -1, 2, 0.5, 0, 500, false},       {"engine at half the limit", -1, 2, 0.5, 10, 400, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Both times are set again for every case, so that a backfire posted by an earlier row has no
    // influence on a later one.
    gDynMan.slots[0].dynamics.lastBackfireTime = -100;
    gVidMan.raceClock = 10;
    for (HDCorner& k : car->corners) k.spin = 0;
    d.requestedGear = c.requested;
    e.shiftDirection = c.direction;
    e.shiftTimer = 1;
    d.engineSpeed = c.engine;
    car->brake = c.brake;
    car->fuelLoad = c.fuel;
    // The queue is shared and may already hold events, so only the difference is checked.
    const int32_t before = gOutgoingQueue.Count();
    car->EngineControls(0, 0);
    EXPECT_EQ(gOutgoingQueue.Count() - before, c.posts ? 1 : 0);
  }
}

// The limiters put a ceiling on the throttle and do not scale it: 0.8 at the rev limit becomes
// 0.5, not 0.4, and 20 below the limit the ceiling is high enough to leave 0.8 alone.
TEST_F(HDEngineTest, TheLimitersCutTheThrottle) {
  HDDriveline& d = car->driveline;
  HDEngine& e = car->engine;
  const double pit = gSteward.pitSpeedLimit;
  // Gear 4 (ratio 5), wheel radius 0.3: road speed = 0.3 / 5 x engine speed.
  auto at_road_speed = [](double v) { return v * 5 / 0.3; };
  struct Case {
    const char* name;
    int32_t gear;
    bool on, has_limiter;
    double engine, throttle_out;
  };
  // The road speed is worked out from the engine speed, gear ratio and wheel radius, so neutral
  // has no pit limit. A car with a limiter is held closer to the limit: it reaches half throttle
  // 0.25 m/s below, the car without one already 0.5 m/s below.
  const Case cases[] = {
      {"rev limit - w/2 leaves it", 0, false, true, 780, 0.8},
      {"rev limit: half", 0, false, true, 800, 0.5},
      {"rev limit + w/2: none", 0, false, true, 820, 0},
      {"limiter: at the pit limit + 0.5 m/s", 4, true, true, at_road_speed(pit + 0.5), 0},
      {"limiter: 0.25 m/s below", 4, true, true, at_road_speed(pit - 0.25), 0.5},
      {"no limiter: 0.5 m/s below", 4, true, false, at_road_speed(pit - 0.5), 0.5},
      {"no limiter: 1 m/s above", 4, true, false, at_road_speed(pit + 1), 0},
      {"limiter off", 4, false, true, at_road_speed(pit + 1), 0.8},
      {"limiter in neutral", 0, true, true, at_road_speed(pit + 1), 0.8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (HDCorner& k : car->corners) k.radius = 0.3;
    e.shiftDirection = 0;
    d.gear = c.gear;
    e.limiterOn = c.on;
    e.speedLimiter = c.has_limiter;
    e.throttleCut = 0;
    d.engineSpeed = c.engine;
    car->throttle = 0.8;
    car->EngineControls(0, 0);
    EXPECT_NEAR(car->throttle, c.throttle_out, 1e-9);
    // throttleCut records the throttle taken away, times 0.166: a cut from 0.8 to 0.5 gives 0.3 x
    // 0.166 = 0.0498.
    EXPECT_NEAR(e.throttleCut, (0.8 - c.throttle_out) * 0.166, 1e-9);
  }
}

TEST_F(HDEngineTest, IdleThrottleStarterAndStallRestart) {
  HDDriveline& d = car->driveline;
  HDEngine& e = car->engine;
  // Idle: full below low idle, linear to 0 at high idle.
  for (const auto& [speed, want] : {std::pair{50.0, 0.1}, {110.0, 0.05}, {120.0, 0.0}}) {
    // Halfway between the idles, at 110, the throttle is 0.1 x (120 - 110) / (120 - 100) = 0.05.
    d.engineSpeed = speed;
    car->throttle = 0;
    car->EngineControls(0, 0);
    EXPECT_NEAR(car->throttle, want, 1e-12) << speed;
  }
  // The starter counts down, then the engine jumps to low idle.
  e.starterTimer = car->timeStep * 1.5;
  // With one and a half steps on the timer, the first call leaves half a step and must not touch
  // the speed; the second runs it out and sets the speed to low idle.
  d.engineSpeed = 10;
  car->EngineControls(0, 0);
  EXPECT_EQ(d.engineSpeed, 10);
  car->EngineControls(0, 0);
  EXPECT_EQ(d.engineSpeed, 100);

  // A stalled engine restarts unless any one condition blocks it.
  struct Case {
    const char* name;
    double engine, starter;
    int32_t phase;
    bool bound, life, fuel;
    bool restarts;
  };
  // The first row restarts, and every other row changes one thing from it. The speed bound is 100
  // / 128 = 0.78125, so 0.79 no longer counts as stalled.
  const Case cases[] = {
      {"stalled", 0, 0, 0, false, true, true, true},
      {"above low idle / 128", 0.79, 0, 0, false, true, true, false},
      {"cranking", 0, 0.5, 0, false, true, true, false},
      {"race phase 2", 0, 0, 2, false, true, true, false},
      {"starter bound", 0, 0, 0, true, true, true, false},
      {"engine failed", 0, 0, 0, false, false, true, false},
      {"no fuel", 0, 0, 0, false, true, false, false},
  };
  Random::ResetForTest();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    d.engineSpeed = c.engine;
    d.requestedGear = d.gear = 2;
    e.shiftDirection = 0;
    e.starterTimer = c.starter;
    // With the second and third timings at zero the random part drops out, and the starter time is
    // exactly 1.5.
    e.starterTiming[0] = 1.5, e.starterTiming[1] = 0, e.starterTiming[2] = 0;
    gGame.racePhase = c.phase;
    gHWInput.controls[44].keyCode = c.bound ? 30 : ControlBinding::kUnboundKey;
    e.life = c.life ? 100 : -1;
    car->fuelLoad = c.fuel ? 10 : 0;
    e.onboardStarter = 1;
    car->EngineControls(0, 0);
    // A restart also asks for neutral, so gear 2 remaining here shows that nothing was started.
    EXPECT_EQ(d.requestedGear, c.restarts ? 0 : 2);
    if (c.restarts) {
      // The restart and the countdown happen in the same call, so one step is already gone.
      EXPECT_NEAR(e.starterTimer, 1.5 - car->timeStep, 1e-12);
    }
  }
  // The binding and the race phase are globals, so they are put back for the tests that follow.
  gHWInput.controls[44].keyCode = ControlBinding::kUnboundKey;
  gGame.racePhase = 0;
}

TEST_F(HDEngineTest, StartEngineSpeedLimiterAndCanStart) {
  HDDriveline& d = car->driveline;
  HDEngine& e = car->engine;
  float uniform[256], signed_values[256];
  // Every entry is different, so the expected values also pin the order of the draws. Both tables
  // share one running position: the starter takes entry 0, and the limiter's click takes 1 and
  // then 2.
  for (int i = 0; i < 256; ++i) uniform[i] = 0.25f + i / 1024.0f, signed_values[i] = -0.5f + i / 512.0f;
  Random::FillTablesForTest(uniform, signed_values);
  e.starterTiming[0] = 1.0, e.starterTiming[1] = 2.0, e.starterTiming[2] = 0.5;
  d.engineSpeed = 0;
  ClearSounds();
  car->StartEngine(false);
  EXPECT_DOUBLE_EQ(e.starterTimer, -0.5 * 2.0 + 0.5 + 1.0);  // the signed entry 0
  EXPECT_TRUE(Sounds().active[40]);
  EXPECT_EQ(Sounds().requests[40].volume, 1.0f);
  ClearSounds();
  // The immediate start goes straight to low idle without the starter sound. It must not draw a
  // random number either, or the click below would read later entries.
  car->StartEngine(true);
  EXPECT_EQ(d.engineSpeed, 100);
  EXPECT_FALSE(Sounds().active[40]);

  // The limiter's click: volume from the uniform entry 1, pitch from the signed entry 2.
  e.speedLimiter = 1;
  e.limiterOn = 0;
  car->SetSpeedLimiter(true, false);
  EXPECT_TRUE(Sounds().active[41]);
  EXPECT_EQ(Sounds().requests[41].volume, 1.0f - uniform[1] * 0.15f);
  EXPECT_EQ(Sounds().requests[41].pitch, 1.0f + signed_values[2] * 0.1f);
  ClearSounds();
  car->SetSpeedLimiter(true, false);  // no change: no sound
  // The silent flag suppresses only the sound; the limiter is still switched.
  car->SetSpeedLimiter(false, true);  // silent
  EXPECT_FALSE(Sounds().active[41]);
  EXPECT_EQ(e.limiterOn, 0);
  // Without a fitted limiter the switch still changes, but makes no click.
  e.speedLimiter = 0;
  car->SetSpeedLimiter(true, false);
  EXPECT_FALSE(Sounds().active[41]);
  EXPECT_EQ(e.limiterOn, 1);

  // Without an onboard starter only in the stall and nearly still.
  e.life = 10;
  car->fuelLoad = 5;
  e.onboardStarter = 0;
  PitStandIns& pit = gDynMan.slots[0].dynamics.pitState.standIns;
  pit.inStall = false;
  EXPECT_FALSE(car->CanStartEngine());
  pit.inStall = true;
  EXPECT_TRUE(car->CanStartEngine());
  // 1.5 m/s is already too fast to start without an onboard starter, even in the stall; with one,
  // the same speed is no obstacle.
  car->body->velocity = Vec3{0, 0, -1.5};
  EXPECT_FALSE(car->CanStartEngine());
  e.onboardStarter = 1;
  EXPECT_TRUE(car->CanStartEngine());
  car->SwitchOffEngine();
  EXPECT_FALSE(car->CanStartEngine());
}

TEST_F(HDEngineTest, FuelFeedAndPressureAtTheirEdges) {
  float uniform[256], zeros[256] = {};
  // 97 is odd, so the index runs through all 256 values once in a scattered order. The table thus
  // contains both 0 and 1, the extremes for the feed's bounds of 0.6 and 1.
  for (int i = 0; i < 256; ++i) uniform[i] = static_cast<float>((i * 97) % 256) / 255.0f;
  Random::FillTablesForTest(uniform, zeros);
  for (int j = 0; j < 640; ++j) {
    car->time = j / 160.0;
    car->fuelLoad = 0.9;
    EXPECT_EQ(car->FuelFeed(), 1.0);
    car->fuelLoad = 0.5;
    EXPECT_GE(car->FuelFeed(), 0.6);
    EXPECT_LE(car->FuelFeed(), 1.0);
    car->fuelLoad = 4.4;
    EXPECT_EQ(car->FuelPressure(), 58.5);
    car->fuelLoad = 0;
    EXPECT_EQ(car->FuelPressure(), 0);
    EXPECT_EQ(car->FuelFeed(), 0);
  }
  car->fuelLoad = 3;
  car->SwitchOffEngine();
  EXPECT_EQ(car->FuelFeed(), 0);
  // The misfire: throttle x (1 - n^2 x extra wear), n read between two entries.
  car->driveline.engineOn = true;
  HDEngine& e = car->engine;
  e.extraWear = 0.2;
  gVidMan.raceClock = 2.0;
  car->driveline.engineSpeed = 500;  // p = 2 x 11.5 / 800 x 500 = 14.375
  car->fuelLoad = 10;
  car->throttle = 1;
  car->EngineControls(0, 0);
  // Entries 14 and 15 are 78 / 255 and 175 / 255, so n is about 0.4485 and the throttle about
  // 0.9598.
  const double n = uniform[14] + 0.375 * (static_cast<double>(uniform[15]) - uniform[14]);
  EXPECT_NEAR(car->throttle, 1 - n * 0.2 * n, 1e-15);
  car->driveline.revLimit = 0;  // p not finite: nothing
  // A zero limit makes the factor infinite, and infinity times zero speed is NaN; the throttle
  // must come through unchanged.
  car->driveline.engineSpeed = 0;
  e.revWindow = 0;
  car->throttle = 1;
  car->EngineControls(0, 0);
  EXPECT_EQ(car->throttle, 1);
}

TEST_F(HDEngineTest, FuelBurnsToEmptyAndRetiresOnce) {
  HDEngine& e = car->engine;
  ScoringRecord& scoring = gDynMan.slots[0].scoring;
  struct Case {
    int32_t reason_before, reason_after;
  };
  // Running dry sets reason 8 only when no reason is there yet; an earlier reason 3 stays.
  for (const Case c : {Case{0, 8}, Case{3, 3}}) {
    scoring.retireReason = c.reason_before;
    // Less than one update burns, so the load has to stop at exactly 0 and not go negative.
    car->fuelLoad = 1e-6;
    car->throttle = 1;
    car->driveline.engineSpeed = 500;
    e.fuelMultiplier = 1;
    car->UpdateEngine();
    EXPECT_EQ(car->fuelLoad, 0);
    EXPECT_EQ(scoring.retireReason, c.reason_after);
    if (car->fuelTank) {
      EXPECT_EQ(car->fuelTank->mass, 1.0);
    }
  }
  car->fuelLoad = 10;
  e.fuelMultiplier = 0.5;
  car->throttle = 0.5;
  car->UpdateEngine();
  // No time step appears: the consumption applies per update. An exact comparison works because
  // multiplying by 0.5 does not round, which leaves the order of the factors without effect.
  EXPECT_EQ(car->fuelLoad, 10 - car->fuelConsumption * 0.5 * 500 * 0.5);
}

TEST_F(HDEngineTest, LifeWearsByItsTwoTermsAndAWornOutEngineFailsNextTick) {
  HDEngine& e = car->engine;
  HDDriveline& d = car->driveline;
  e.lifeSpeed[0] = 600, e.lifeSpeed[1] = 50;
  e.lifeTemp[0] = 390, e.lifeTemp[1] = 4;
  e.life = 1000;
  e.extraWear = 0.01;
  d.engineSpeed = 650;
  car->oilTemp_k = 380;
  car->waterTemp_k = 380;
  // With every heat term zero and oil and water equally warm, the oil stays at 380 and its wear
  // term can be predicted.
  e.oilMinimumCooling = e.engineSpeedHeat = e.combustionHeat = e.oilWaterTransfer[0] = e.oilWaterTransfer[1] = 0;
  car->UpdateEngine();
  const double dt = car->timeStep;
  // The speed term is 2^((650 - 600) / 50) = 2 and the oil term 2^((380 - 390) / 4), about 0.177.
  // Half their sum plus the extra wear is about 1.098 life per second.
  EXPECT_DOUBLE_EQ(e.life, 1000 - dt * ((std::exp2(1.0) + std::exp2(-2.5)) * 0.5 + 0.01));
  // A spread not above 0 counts nothing.
  e.lifeSpeed[1] = 0;
  e.life = 1000;
  car->UpdateEngine();
  EXPECT_DOUBLE_EQ(e.life, 1000 - dt * (std::exp2(-2.5) * 0.5 + 0.01));

  car->WearOutEngine();
  EXPECT_EQ(e.life, kWornOut);
  car->WearOutEngine();
  EXPECT_EQ(e.life, kWornOut);
  gDynMan.slots[0].scoring.retireReason = 0;
  gGame.sessionType = 6;
  const int32_t queued = gOutgoingQueue.Count();
  car->UpdateEngine();
  // The severity of the failure is drawn at random, so any sign of it is accepted; the retirement
  // reason and the single event are fixed.
  EXPECT_TRUE(e.life <= 0 || e.effects[0] != 0 || e.effects[1] != 0 || e.effects[2] != 0);
  EXPECT_EQ(gDynMan.slots[0].scoring.retireReason, 1);
  EXPECT_EQ(gOutgoingQueue.Count() - queued, 1);
  gGame.sessionType = 0;
}

TEST_F(HDEngineTest, TheFinalFailureZeroesTheThrottleTorqueAndTheFailedEngineGoesQuiet) {
  HDEngine& e = car->engine;
  HDDriveline& d = car->driveline;
  ASSERT_GT(d.torqueCount, 2);
  float uniform[256], zeros[256] = {};
  // Every entry is the same, so the outcome does not depend on how many numbers are drawn or where
  // the table is read.
  for (float& u : uniform) u = 0.7f;  // u >= 0.5: level 3 (r = 0.7), then the final failure
  Random::FillTablesForTest(uniform, zeros);
  // Less life than one step of wear uses up, so this update triggers the failure.
  e.life = 1e-12;
  e.extraWear = 1;
  d.engineSpeed = 0;
  car->UpdateEngine();
  EXPECT_EQ(e.life, 0);
  EXPECT_NEAR(e.effects[2], 1 - 0.7 * 0.3, 1e-6);
  EXPECT_NEAR(e.effects[1], 1 - 0.7 * 0.3, 1e-6);
  for (int32_t i = 0; i < d.torqueCount; ++i) EXPECT_EQ(d.throttleTorque[i], 0) << i;

  // Slow: the count-down halves at -10.1 and ends at -15.4.
  e.life = -10.1 + car->timeStep / 2;
  // After the failure, negative life serves as a clock that runs on downwards. It starts half a
  // step above the mark, so exactly one update crosses it: the first two effects halve and the
  // third drops to 0.
  e.effects[0] = 0.8, e.effects[1] = 0.6, e.effects[2] = 0.4;
  car->UpdateEngine();
  EXPECT_EQ(e.effects[0], 0.4);
  EXPECT_EQ(e.effects[1], 0.3);
  EXPECT_EQ(e.effects[2], 0);
  e.life = -15.4 + car->timeStep / 2;
  car->UpdateEngine();
  EXPECT_EQ(e.effects[0], 0);
  EXPECT_EQ(e.effects[1], 0);
  // Fast: the count stops.
  e.life = -5;
  car->body->velocity = Vec3{0, 0, -6};
  car->UpdateEngine();
  EXPECT_EQ(e.life, -5);
}

TEST_F(HDEngineTest, BuildValues) {
  // Built again because SetUp wrote over several of the values checked here.
  HDVehicle& h = BuildPlayerCar(0);
  const HDEngine& e = h.engine;
  const HDDriveline& d = h.driveline;
  EXPECT_FALSE(d.engineOn);
  EXPECT_EQ(d.engineSpeed, 0);
  EXPECT_EQ(e.limiterOn, 0);
  EXPECT_EQ(e.upshiftClutchTime, -0.1);
  EXPECT_EQ(e.downshiftClutchTime, -0.2);
  EXPECT_EQ(e.blipThrottle, 0.6);
  const double ambient = static_cast<double>(gWeatherMan.ambientTemperature_c) + 273.16;
  EXPECT_EQ(h.waterTemp_k, ambient);
  EXPECT_EQ(h.oilTemp_k, (ambient + e.optimumOil_k) / 2);
  EXPECT_GT(e.life, 0);
  // Downshift speeds: 0.705 x ratio step x 0.935 x rev limit on an oval, high idle below.
  for (int32_t g = 0; g <= d.forwardGears; ++g) {
    // Gears below 2 have no lower forward gear and get high idle. With ratios 12 and 8 and a limit
    // of 800, gear 2 would get 0.705 x 8 / 12 x 748, about 351.6.
    const double want = g < 2 ? d.highIdle : std::max(d.highIdle, 0.705 * (d.ratio[g] / d.ratio[g - 1]) * (0.935 * d.revLimit));
    EXPECT_EQ(e.downshiftSpeed[g], want) << g;
  }
  EXPECT_EQ(BuildMessages(), "");
  // "Failure Rate" 0: the engine never fails.
  gPlayerFile.failureRate[PlayerFile::kCurrent].value = 0;
  // At this size, subtracting a step's wear rounds back to the same number, so life never runs
  // down.
  EXPECT_EQ(BuildPlayerCar(0).engine.life, DBL_MAX);
}

TEST_F(HDEngineTest, TheDynamicsObjectPassesItsEngineServicesOn) {
  VehicleDynamics& v = gDynMan.slots[0].dynamics;
  HDVehicle& h = *car;
  gPlayerFile.failureRate[PlayerFile::kCurrent].value = 1;
  h.engine.life = 50;
  v.FailEngine();
  // Failing through the dynamics object also only wears the engine out; the failure itself follows
  // in the next UpdateEngine.
  EXPECT_EQ(h.engine.life, kWornOut);
  v.StopEngine();
  EXPECT_FALSE(h.driveline.engineOn);
  h.driveline.engineSpeed = 0;
  // Starting switches the stopped engine on again, and the immediate form puts it at low idle
  // without waiting for the starter.
  v.StartEngine(true);
  EXPECT_TRUE(h.driveline.engineOn);
  EXPECT_EQ(h.driveline.engineSpeed, h.driveline.lowIdle);
  h.engine.speedLimiter = 1;
  ClearSounds();
  v.SetPitLimiter(true);
  EXPECT_EQ(h.engine.limiterOn, 1);
  EXPECT_FALSE(Sounds().active[41]);  // silent
}

}  // namespace
