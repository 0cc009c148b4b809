// The high-detail car's controls pass on a filled record (one body, scripted inputs,
// one tick at a time): the aid import, inputs and gears, launch control, steering,
// the helps, throttle, clutch and brakes, and the brake-bias keys.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "ai/ai_db.h"
#include "ai/weather.h"
#include "common/random.h"
#include "presentation/message_display.h"
#include "race/dynman.h"
#include "shell/hwinput.h"
#include "shell/plrfile.h"
#include "tests/vehicle/vehdata_fixture.h"
#include "vehicle/hdvehicle.h"

namespace {

using A = HDControls;
// Runs the controls pass of the global car one tick at a time on a hand-filled record and checks
// the throttle, brake, steer, gear request, clutch opening and brake limits it leaves behind.
// Fill() sets up car and body, Pedals() and Hold() script the global input, Tick() moves the time
// and calls ApplyControls(), and the tests then read the car. No other vehicle step runs between
// ticks, so speeds stay as a test sets them. Car, input, slots, player file and road are globals,
// so whatever a row changes outside Fill() has to be put back by hand.
constexpr int32_t kShiftUp = 4, kShiftDown = 5, kOverride = 11, kNeutral = 32, kLaunch = 42;

class ControlsTest : public swtest::VehDataTest {
 protected:
  void SetUp() override {
    VehDataTest::SetUp();
    Fill();
  }
  void TearDown() override {
    // The global car outlives the fixture, but Fill() pointed it at a body the fixture owns, so it
    // is reset while that body still exists.
    gHDVehicle.ResetForTest();
    VehDataTest::TearDown();
  }
  // A rear-driven five-speed car standing still, engine running at 500 rad/s.
  void Fill() {
    HDVehicle& h = gHDVehicle;
    // Tables of rows call Fill() again for each row, so settings made on the car before the call
    // do not carry over. Held controls and slot state are not touched here, apart from the pedals.
    h.ResetForTest();
    body = std::make_unique<PModelBody>();
    body->Init("body", 1000, {500, 500, 500});
    h.body = body.get();
    h.slotId = 0;
    // At 160 ticks a second, 80 ticks are 0.5 s; the timed rows count on this.
    h.timeStep = 1.0 / 160;
    h.time = 10;
    h.controlsEnabled = 1;
    HDDriveline& d = h.driveline;
    d.driveType = 0;
    d.forwardGears = 5;
    d.ratio[0] = -12;
    // Gives 12, 6, 4, 3 and 2.4 for gears 1 to 5, while slot 0 holds the negative ratio.
    // LaunchControl uses the 12 of first gear in its expected clutch opening.
    for (int32_t g = 1; g <= 5; ++g) d.ratio[g] = 12.0 / g;
    d.lowIdle = 80, d.highIdle = 100, d.revLimit = 1000;
    d.engineOn = true;
    d.engineSpeed = d.gearboxSpeed = 500;
    d.clutchTorque = 1000;
    h.fuelLoad = 50;
    h.engine.allowManualOverride = 1;
    for (double& s : h.engine.downshiftSpeed) s = 300;
    // The third value is minus half of the second and is not worked out here, so the two have to
    // be changed together.
    h.steeringLock = 0.25, h.maxSteeringLock = 0.35, h.minusHalfMaxLock = -0.175;
    // With 1000 of capacity and 10 of friction per wheel, a rear share of 0.4 makes full braking
    // 0.6 x 1000 + 10 = 610 in front and 410 behind.
    h.brakePressure = 1, h.rearBrakeValue = 0.4, h.handbrakePressure = 0.5;
    for (HDCorner& c : h.corners) {
      c.brakeCapacity = 1000, c.frictionTorque = 10, c.adhesion = 1, c.radius = 0.3;
      // The reference grips start equal to the current ones, so any later difference is the bonus
      // a help has added.
      c.refLatGrip = c.latGrip = 1.5, c.refLongGrip = c.longGrip = 1.6;
      c.refRollingResistance = c.tireRollingResistance = 100;
    }
    // The expected factors of both aids fit 1 - L x (0.8 - adhesion), with L = 0.3 at level 1 and
    // 0.9 at level 2. An adhesion of 0.5 thus gives 0.73 at level 2 and 0.91 at level 1. Changing
    // these values moves the numbers in LaunchControl and ThrottleClutchAndBrakes.
    h.tractionControlGrip[0] = h.absGrip[0] = 1.0, h.tractionControlGrip[1] = h.absGrip[1] = 0.2;
    h.tractionControlLevel[0] = h.absLevel[0] = 0.3, h.tractionControlLevel[1] = h.absLevel[1] = 0.9;
    h.autoUpshiftGripThresh = h.autoDownshiftGripThresh = 0.63;
    Pedals(0, 0);
  }
  // Sets the current and the requested gear together, so that no shift is pending when the tick
  // starts.
  static void Gear(int32_t g) { gHDVehicle.driveline.gear = gHDVehicle.driveline.requestedGear = g; }
  // Steering is two one-sided axes, so a signed steer is split: -0.5 becomes 0.5 on control 2 and
  // 0 on control 3. Arguments left out are written as 0, which releases those axes.
  static void Pedals(float throttle, float brake, float steer = 0, float clutch = 0, float hand = 0) {
    ControlBinding* c = gHWInput.controls;
    for (int32_t i : {0, 1, 2, 3, 6, 50}) c[i].kind = ControlBinding::kAxis;
    c[0].value = throttle, c[1].value = brake, c[6].value = clutch, c[50].value = hand;
    c[2].value = steer < 0 ? -steer : 0, c[3].value = steer > 0 ? steer : 0;
  }
  // Sets the level of a control, not an edge. A fresh press needs a tick with the control released
  // before it is held again.
  static void Hold(int32_t control, bool on) {
    gHWInput.controls[control].value = on ? 1.0f : 0.0f;
    gHWInput.controls[control].state = on ? 1 : 0;
  }
  // Time moves before the pass runs, so the first pass already sees one step more than the time
  // the test set.
  static void Tick(int32_t n = 1) {
    for (int32_t i = 0; i < n; ++i) {
      gHDVehicle.time += gHDVehicle.timeStep;
      gHDVehicle.ApplyControls();
    }
  }
  // A straight road along -z: waypoints every `spacing` m, 5 m either side, target speed V.
  static void Road(double spacing, float V, int32_t count = 40) {
    gAIDatabase.ResetForTest();  // its index of the last road goes too
    std::vector<Waypoint>& w = gAIDatabase.waypoints;
    // The vector gets its full size before any link is taken; growing it later would leave prev
    // and next dangling.
    w.assign(count, Waypoint());
    for (int32_t i = 0; i < count; ++i) {
      w[i].pos[2] = static_cast<float>(-spacing * i);
      w[i].perp[0] = 1;
      w[i].width[0] = w[i].width[1] = w[i].drivableWidth[0] = w[i].drivableWidth[1] = 5;
      w[i].branchId = 0;
      w[i].profileSpeed = V;
      w[i].prev = i > 0 ? &w[i - 1] : nullptr;
      w[i].next = i + 1 < count ? &w[i + 1] : nullptr;
    }
    // A second loop, because a path vector may depend on neighbours, whose positions and links
    // must all be in place first.
    for (Waypoint& x : w) x.ComputePathVector();
  }
  static double Limit(int32_t i) { return gHDVehicle.driveline.brakeLimit[i]; }
  std::unique_ptr<PModelBody> body;
};

// Each row asks for some aids and gives the session's mask. Clearing bit 1 drops traction control,
// bit 2 anti-lock and bit 8 the shift mode. The mask beats the forcing rules: stability control
// normally raises anti-lock to 2, but with bit 2 cleared it stays 0.
TEST_F(ControlsTest, AidImportFollowsTheSessionsMask) {
  struct Row {
    const char* name;
    uint32_t mask;  // multiplayer mask; all bits: a single-player session
    int32_t antiLock, stability, shiftMode, autoClutch, brakeHelp, traction;
    int32_t wantAntiLock, wantAutoClutch, wantTraction;
  };
  const Row rows[] = {
      {"single player, stability forces anti-lock", ~0u, 0, 1, 0, 0, 0, 2, 2, 0, 2},
      {"traction control disallowed", ~0u & ~1u, 1, 0, 0, 0, 0, 2, 1, 0, 0},
      {"anti-lock disallowed, stability on", ~0u & ~2u, 1, 1, 0, 0, 0, 0, 2, 0, 0},
      {"brake help forces anti-lock", ~0u, 0, 0, 0, 0, 1, 0, 2, 0, 0},
      {"a shift mode forces the clutch", ~0u, 0, 0, 3, 0, 0, 0, 0, 1, 0},
      {"shift mode disallowed: no forced clutch", ~0u & ~8u, 0, 0, 3, 0, 0, 0, 0, 0, 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    PlayerFile& p = gPlayerFile;
    // A full mask stands for single player, so the settings type must change as well as the mask.
    p.settingsType.value = r.mask == ~0u ? 0 : PlayerFile::kMulti;
    p.multiAllowedAids.value = static_cast<int32_t>(r.mask);
    p.antilockBrakes.value = r.antiLock, p.stabilityControl.value = r.stability, p.shiftMode.value = r.shiftMode;
    p.autoClutch.value = r.autoClutch, p.brakeHelp.value = r.brakeHelp, p.throttleControl.value = r.traction;
    p.speedSensitiveSteering.value = 0.25f;
    gHDVehicle.ImportDrivingAids();
    const HDControls& c = gHDVehicle.controlState;
    EXPECT_EQ(c.aid[A::kAntiLock], r.wantAntiLock);
    EXPECT_EQ(c.aid[A::kAutoClutch], r.wantAutoClutch);
    EXPECT_EQ(c.aid[A::kTractionControl], r.wantTraction);
    EXPECT_DOUBLE_EQ(c.speedSensitive, static_cast<double>(0.25f) * 0.925);
  }
}

// Every row starts from a fresh car in a chosen gear, feeds presses over some ticks and reads the
// requested gear. Presses must act once each, however long they are held, and the automatic modes
// must act on their own thresholds.
TEST_F(ControlsTest, InputsAndGears) {
  HDVehicle& h = gHDVehicle;
  HDDriveline& d = h.driveline;
  struct Row {
    const char* name;
    std::function<void()> run;
  };
  const Row rows[] = {
      {"controls disabled: full brake, nothing requested",
       [&] {
         Gear(2);
         h.controlsEnabled = 0;
         Pedals(1, 0, 0.5f);
         Hold(kShiftUp, true);
         // Full throttle, half steer and a shift press are all waiting, so the checks below show
         // that each one is ignored.
         Tick();
         EXPECT_EQ(h.throttle, 0);
         EXPECT_EQ(h.brake, 1);
         EXPECT_EQ(h.controlState.steer, 0);
         EXPECT_EQ(d.requestedGear, 2);
       }},
      {"auto reverse in reverse swaps the pedals",
       [&] {
         Gear(-1);
         // The swap is tested with all its conditions together: reverse gear, shift mode 3 and the
         // auto reverse setting.
         h.controlState.aid[A::kShiftMode] = 3;
         gPlayerFile.autoReverse.value = 1;
         Pedals(0.7f, 0.2f);
         Tick();
         EXPECT_FLOAT_EQ(h.throttle, 0.2f);
         EXPECT_FLOAT_EQ(h.brake, 0.7f);
       }},
      {"a held Shift Up shifts once; pressed again, once more",
       [&] {
         Gear(1);
         Hold(kShiftUp, true);
         Tick(20);
         EXPECT_EQ(d.requestedGear, 2);
         Hold(kShiftUp, false);
         // This tick with the control released is what makes the next hold count as a new press.
         Tick();
         Hold(kShiftUp, true);
         Tick(5);
         EXPECT_EQ(d.requestedGear, 3);
       }},
      {"Shift Mode 3 drops manual shifts without AllowManualOverride",
       [&] {
         Gear(2);
         h.controlState.aid[A::kShiftMode] = 3;
         h.engine.allowManualOverride = 0;
         Hold(kShiftUp, true);
         Tick();
         Hold(kShiftUp, false), Hold(kShiftDown, true);
         Tick();
         EXPECT_EQ(d.requestedGear, 2);
         // Once the vehicle allows it, the press still held shifts once.
         h.engine.allowManualOverride = 1;
         // Three ticks with the press still held give one shift, from 2 to 1: the refused press
         // was kept waiting, and it is used up once taken.
         Tick(3);
         EXPECT_EQ(d.requestedGear, 1);
       }},
      {"Shift Mode 4 takes both directions",
       [&] {
         Gear(2);
         h.controlState.aid[A::kShiftMode] = 4;
         h.engine.allowManualOverride = 0;
         Hold(kShiftUp, true);
         Tick();
         EXPECT_EQ(d.requestedGear, 3);
         Hold(kShiftUp, false), Hold(kShiftDown, true);
         Tick();
         EXPECT_EQ(d.requestedGear, 2);
       }},
      {"after an automatic upshift a press held through the window shifts once when it ends",
       [&] {
         Gear(2);
         h.controlState.aid[A::kShiftMode] = 4;
         h.engine.shiftState = 6;
         // The window starts now. After 80 ticks (0.5 s) the press is still held back; after 100
         // ticks (0.625 s) it has been taken, and 20 more ticks add nothing.
         h.engine.shiftStartTime = h.time;
         Hold(kShiftUp, true);
         Tick(80);  // 0.5 s
         EXPECT_EQ(d.requestedGear, 2);
         Tick(20);
         EXPECT_EQ(d.requestedGear, 3);
         Tick(20);
         EXPECT_EQ(d.requestedGear, 3);
       }},
      {"neutral acts on its rising edge",
       [&] {
         Gear(3);
         Hold(kNeutral, true);
         Tick();
         EXPECT_EQ(d.requestedGear, 0);
         EXPECT_EQ(h.controlState.lastDirectGear, 0);
         // Another request comes in while neutral is still held. If neutral acted on its level,
         // the next ticks would put gear 0 back.
         h.RequestGear(2, 0);
         Tick(3);
         EXPECT_EQ(d.requestedGear, 2);
       }},
      {"down from first: nothing with Neutral bound, neutral without; from neutral reverse",
       [&] {
         // Any key code other than the unbound one makes Neutral bound. Shift Down then refuses to
         // leave first, since the driver has a direct way to neutral.
         gHWInput.controls[kNeutral].keyCode = 30;
         Gear(1);
         Hold(kShiftDown, true);
         Tick();
         EXPECT_EQ(d.requestedGear, 1);
         gHWInput.controls[kNeutral].keyCode = ControlBinding::kUnboundKey;
         // Release, tick, press, tick: without the tick in between, the pass would see one long
         // hold and no new press.
         Hold(kShiftDown, false), Tick(), Hold(kShiftDown, true), Tick();
         EXPECT_EQ(d.requestedGear, 0);
         Gear(0);
         gHWInput.controls[kNeutral].keyCode = 30;
         Hold(kShiftDown, false), Tick(), Hold(kShiftDown, true), Tick();
         EXPECT_EQ(d.requestedGear, -1);
       }},
      {"a new direct gear once; one the car lacks is still remembered",
       [&] {
         Gear(1);
         gHWInput.gearControlsBound = true;
         // Direct gears start at control 34 for first, so 34 + 2 is third and 34 + 6 is seventh.
         Hold(34 + 2, true);  // third gear
         Tick();
         EXPECT_EQ(d.requestedGear, 3);
         EXPECT_EQ(d.requestSource, 1);
         // With third still held, a different request must survive, which shows that a direct gear
         // acts when it changes and not on every tick.
         h.RequestGear(2, 0);
         Tick();
         EXPECT_EQ(d.requestedGear, 2);
         Hold(34 + 2, false), Hold(34 + 6, true);  // seventh: the car has five
         Tick();
         EXPECT_EQ(d.requestedGear, 2);
         EXPECT_EQ(h.controlState.lastDirectGear, 7);
       }},
      {"automatic: neutral to first above high idle at 0.2 throttle",
       [&] {
         Gear(0);
         h.controlState.aid[A::kShiftMode] = 3;
         // 150 is above the high idle of 100, so the throttle is the one condition left to decide:
         // 0.19 is refused and 0.2 accepted.
         d.engineSpeed = 150;
         Pedals(0.19f, 0);
         Tick();
         EXPECT_EQ(d.requestedGear, 0);
         Pedals(0.2f, 0);
         Tick();
         EXPECT_EQ(d.requestedGear, 1);
         EXPECT_EQ(d.requestSource, 4);
       }},
      {"automatic: up above 0.935 of the rev limit only with the driven wheels gripping",
       [&] {
         Gear(2);
         h.controlState.aid[A::kShiftMode] = 3;
         // The limit is 0.935 x 1000 = 935, so 940 is just above it.
         d.engineSpeed = 940;
         Pedals(1, 0);
         // One driven wheel at 0.5 is enough to block the shift, although the mean of the two,
         // 0.75, is above the 0.63 threshold.
         h.corners[2].adhesion = 0.5;
         Tick();
         EXPECT_EQ(d.requestedGear, 2);
         h.corners[2].adhesion = 1;
         Tick();
         EXPECT_EQ(d.requestedGear, 3);
       }},
      {"automatic: down below the gear's downshift speed",
       [&] {
         Gear(3);
         h.controlState.aid[A::kShiftMode] = 3;
         // Fill() put every downshift speed at 300, so 301 and 299 lie on either side of it.
         d.engineSpeed = 301;
         Tick();
         EXPECT_EQ(d.requestedGear, 3);
         d.engineSpeed = 299;
         Tick();
         EXPECT_EQ(d.requestedGear, 2);
       }},
      {"automatic: reverse after a second of brake below 1 m/s",
       [&] {
         Gear(0);
         h.controlState.aid[A::kShiftMode] = 3;
         gPlayerFile.autoReverse.value = 1;
         Pedals(0, 1);
         // 150 ticks are 0.94 s, just short of the second; the 12 more below bring it to 1.01 s.
         Tick(150);
         EXPECT_EQ(d.requestedGear, 0);
         Tick(12);
         EXPECT_EQ(d.requestedGear, -1);
       }},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    Fill();
    // The input is global and keeps the last row's presses. This also zeroes the pedals, so it has
    // to come before the row sets its own.
    for (int32_t c = 0; c < HWInput::kControlCount; ++c) Hold(c, false);
    gHWInput.gearControlsBound = false;
    r.run();
  }
}

// Follows launch control from refusal through armed (state 1) to the release in gear (state 2) and
// back to 0, checking the throttle, the clutch and the sound request on the way.
TEST_F(ControlsTest, LaunchControl) {
  HDVehicle& h = gHDVehicle;
  HDControls& c = h.controlState;
  float uniform[Random::kTableSize], signedv[Random::kTableSize];
  // Constant tables make the random spread of the launch sound predictable: volume 1 - 0.4 x 0.15
  // = 0.94 before the player's ratio, and pitch 1 - 0.5 x 0.1 = 0.95.
  for (int32_t i = 0; i < Random::kTableSize; ++i) uniform[i] = 0.4f, signedv[i] = -0.5f;
  Random::FillTablesForTest(uniform, signedv);
  c.launchEfficiency = 0.8, c.launchLow = 600, c.launchHigh = 800;
  // Refusals: no efficiency, in gear, moving, held in the pit.
  const std::function<void()> refusals[] = {[&] { c.launchEfficiency = 0; }, [&] { Gear(1); },
                                            [&] { body->velocity = {0, 0, -2.5}; }, [&] { h.holdBrakes = 2; }};
  for (const auto& r : refusals) {
    Fill();
    c.launchEfficiency = 0.8;
    // Runs after Fill(), which would otherwise undo the refusal. The lambdas look up body when
    // called, so they reach the one just made.
    r();
    Hold(kLaunch, true);
    Tick();
    EXPECT_EQ(c.launchState, 0);
  }
  Fill();
  c.launchEfficiency = 0.8, c.launchLow = 600, c.launchHigh = 800;
  Hold(kLaunch, true);
  Pedals(1, 0);
  for (HDCorner& k : h.corners) k.adhesion = 0.5;
  Tick();
  EXPECT_EQ(c.launchState, 1);
  EXPECT_EQ(h.holdBrakes, 1);
  const VehicleSoundSet& s = gDynMan.slots[0].dynamics.soundSet;
  EXPECT_FLOAT_EQ(s.SlotVolume(42), (1.0f - 0.4f * 0.15f) * gPlayerFile.otherVolumeRatio.value);
  EXPECT_FLOAT_EQ(s.requests[42].pitch, 1.0f - 0.5f * 0.1f);
  // Armed: traction control at level 2 (0.5 adhesion: x 0.73) and the clutch open.
  EXPECT_NEAR(h.throttle, 0.73, 1e-12);
  EXPECT_EQ(h.driveline.clutchOpen[0], 1);
  // The launch rev limit between the two speeds.
  h.driveline.engineSpeed = 700;
  Tick();
  // 700 is halfway from 600 to 800, which allows half throttle. The result is 0.5 and not 0.5 x
  // 0.73, so the two limits do not multiply.
  EXPECT_NEAR(h.throttle, 0.5, 1e-12);
  Hold(kLaunch, false);
  h.driveline.engineSpeed = 500;
  Gear(1);
  h.driveline.gearboxSpeed = 400;
  // A radius of 0.3 less 0.01 of deflection gives the 0.29 in the torque below, taken for two
  // driven wheels.
  for (HDCorner& k : h.corners) k.adhesion = 1, k.deflection = 0.01, k.maxFriction = 5000;
  Tick();
  EXPECT_EQ(c.launchState, 2);
  // T = 2 x 0.29 x 5000; 1 - (0.8 / 12 x T) / 1000.
  EXPECT_NEAR(h.driveline.clutchOpen[0], 1 - (0.8 / 12 * 2900) / 1000, 1e-12);
  // Car values that cannot divide leave the clutch closed.
  h.driveline.ratio[1] = 0;
  Tick();
  EXPECT_EQ(h.driveline.clutchOpen[0], 0);
  h.driveline.ratio[1] = 12, h.driveline.clutchTorque = 0;
  Tick();
  EXPECT_EQ(h.driveline.clutchOpen[0], 0);
  // Easing the pedal from 1 to 0.79 is enough to end the launch.
  Pedals(0.79f, 0);
  Tick();
  EXPECT_EQ(c.launchState, 0);
}

TEST_F(ControlsTest, SteeringRatioSpeedSensitivityAndOppositeLock) {
  HDVehicle& h = gHDVehicle;
  HDControls& c = h.controlState;
  BarEntry bar;
  // The car now points at a local variable, which is valid only until this test returns; no tick
  // may run on the car after that.
  h.rackPoint[0] = &bar;
  h.rackRestX[0] = 0.1, h.rackTravel[0] = -0.05;
  struct Row {
    double speed, fraction;
  };
  // The lock falls in a straight line from 0.35 at rest to 0.25 at 25 m/s and then stays there, so
  // 12.5 m/s gives 0.30. The fraction is that lock over the largest one.
  for (const Row& r : {Row{0, 1.0}, Row{12.5, 0.30 / 0.35}, Row{25, 0.25 / 0.35}, Row{40, 0.25 / 0.35}}) {
    SCOPED_TRACE(r.speed);
    body->velocity = {0, 0, -r.speed};
    Pedals(0, 0, 0.5f);
    Tick();
    EXPECT_NEAR(c.lockFraction, r.fraction, 1e-12);
    EXPECT_NEAR(bar.local.x, 0.1 - 0.05 * r.fraction * 0.5, 1e-12);
  }
  // A lock that is not positive steers nothing, never infinity.
  h.steeringLock = 0;
  body->velocity = {0, 0, -30};
  Tick();
  EXPECT_EQ(c.lockFraction, 0);
  h.steeringLock = 0.25, h.maxSteeringLock = 0;
  body->velocity = {0, 0, -10};
  Tick();
  EXPECT_EQ(c.lockFraction, 0);
  EXPECT_TRUE(std::isfinite(bar.local.x));
  h.maxSteeringLock = 0.35;

  c.speedSensitive = 0.25 * 0.925;
  // The expected factor is 1 - (1 - cos(v x pi / 64)) x s / 2 with s = 0.23125. At 32 m/s the
  // cosine is 0, giving 0.884375; at 64 it is -1, giving 0.76875; faster speeds keep that value.
  for (const auto& [v, k] : {std::pair{32.0, 0.884375}, std::pair{64.0, 0.76875}, std::pair{90.0, 0.76875}}) {
    body->velocity = {0, 0, -v};
    Pedals(0, 0, 1);
    Tick();
    EXPECT_NEAR(c.steer, k, 1e-12) << v;
  }
  // Opposite lock: only with the raw steer on the slide's side.
  gPlayerFile.steerRatioSpeed.value = 0;  // q = 1 / lock
  c.speedSensitive = 0.925;
  c.aid[A::kOppositeLock] = 1;
  body->velocity = {2.45, 0, -10};
  const double v = std::hypot(2.45, 10.0);
  const double k = 1 - (1 - std::cos(v * M_PI / 64)) * 0.925 * 0.5;
  const double dl = std::atan2(-2.45, 10.0) / 0.25;
  // The slide angle asks for about -0.961, while the speed factor k allows about 0.942. These
  // checks keep the two apart and below full lock, so the result shows which one was used.
  ASSERT_GT(std::fabs(dl), k);
  ASSERT_LT(std::fabs(dl), 1);
  Pedals(0, 0, -1);
  Tick();
  EXPECT_NEAR(c.steer, dl, 1e-12);
  Pedals(0, 0, 1);
  Tick();
  EXPECT_NEAR(c.steer, k, 1e-12);
}

// The driver holds full throttle and 0.2 brake on a road with a target of 30 m/s, and the help may
// add brake or take the throttle away. At level 2, 27 m/s leaves both pedals alone while 28.5 m/s
// does not.
TEST_F(ControlsTest, BrakeHelpAndItsWetTarget) {
  HDVehicle& h = gHDVehicle;
  HDControls& c = h.controlState;
  struct Row {
    const char* name;
    int32_t level;
    double speed, wet;
    const char* trackType;
    double brake, throttle;
  };
  const Row rows[] = {
      {"level 1 at 28.5 m/s", 1, 28.5, 0, "Oval", 0.35, 1},
      {"level 2 at 28.5 m/s", 2, 28.5, 0, "Oval", 0.5, 0},
      {"level 2 at 27 m/s", 2, 27, 0, "Oval", 0.2, 1},
      {"wet: V x (sqrt 0.8 + 0.8) / 2", 2, 28.5, 0.5, "Oval", 1.0, 0},
      {"superspeedway turns it off", 2, 28.5, 0, "SuperSpeedway", 0.2, 1},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    Fill();
    SeasonKey("Track Type", r.trackType, r.name);
    Road(10, 30);
    gWeatherMan.onPathWetness = gWeatherMan.offPathWetness = static_cast<float>(r.wet);
    // Wetness 0.5 with a wet grip ratio of 0.6 leaves 1 - 0.5 x 0.4 = 0.8 of the grip. The target
    // becomes 30 x 0.847, about 25.4 m/s, so 28.5 is now too fast and the brake goes to 1.
    h.wetGripRatio = 0.6;
    Gear(3);
    c.aid[A::kBrakeHelp] = static_cast<uint8_t>(r.level);
    body->position = {0, 0, -24};
    body->velocity = {0, 0, -r.speed};
    h.corners[0].brakeTemp_k = 1500;
    Pedals(1, 0.2f);
    Tick();
    EXPECT_NEAR(h.brake, r.brake, 1e-6);
    EXPECT_NEAR(h.throttle, r.throttle, 1e-6);
    // The 1500 set above is brought down in every row, including those where the help leaves the
    // pedals as they were.
    EXPECT_DOUBLE_EQ(h.corners[0].brakeTemp_k, 1148.16);
  }
  // Without waypoints the helps do nothing.
  Fill();
  // With all three helps on but no road to follow, the driver's own brake and steer must come
  // through unchanged.
  gAIDatabase.waypoints.clear();
  c.aid[A::kBrakeHelp] = 2, c.aid[A::kSpinRecovery] = 2, c.aid[A::kSteeringHelp] = 2;
  Gear(3);
  body->velocity = {0, 0, -40};
  Pedals(1, 0.2f, 0.3f);
  Tick();
  EXPECT_FLOAT_EQ(h.brake, 0.2f);
  EXPECT_FLOAT_EQ(c.steer, 0.3f);
}

TEST_F(ControlsTest, SteeringHelpGripBonusIsNeverCompounded) {
  HDVehicle& h = gHDVehicle;
  HDControls& c = h.controlState;
  Road(10, 30);
  gPlayerFile.steeringHelpFunctionality.value = 1;
  body->position = {0, 0, -24};
  body->velocity = {0, 0, -20};
  Gear(3);
  // Three ticks at each level, then back to level 1, would expose a bonus applied to the already
  // raised grip. Front lateral grip must read 1.5 x 1.0513 on every level 1 tick, so it has to be
  // built from the reference values each time.
  for (int32_t level : {1, 2, 1}) {
    c.aid[A::kSteeringHelp] = static_cast<uint8_t>(level);
    for (int32_t tick = 0; tick < 3; ++tick) {
      Tick();
      for (int32_t i = 0; i < 4; ++i) {
        const double f = i < 2 ? (level == 1 ? 1.0513 : 1.1026) : (level == 1 ? 1.0603 : 1.1264);
        EXPECT_DOUBLE_EQ(h.corners[i].latGrip, 1.5 * f);
        EXPECT_DOUBLE_EQ(h.corners[i].longGrip, 1.6 * f);
        EXPECT_DOUBLE_EQ(h.corners[i].tireRollingResistance, 100 + (level == 1 ? 700 : 1477));
      }
    }
  }
  // Functionality 0: the raw steer times 9.5 degrees x q, on the line (h = 0).
  gPlayerFile.steeringHelpFunctionality.value = 0;
  c.aid[A::kSteeringHelp] = 1;
  body->velocity = {0, 0, -30};
  Pedals(0, 0, 0.1f);
  Tick();
  EXPECT_NEAR(c.steer, 0.1f * 9.5 * M_PI / 180 / 0.25, 1e-7);
}

// The car is at z = -45 on a road with waypoints every 40 m, so the next one is 35 m ahead. From x
// = 6 it lies about 10 degrees off the nose, from x = 20 about 30 degrees, which is what separates
// the push from the turning torque.
TEST_F(ControlsTest, SpinRecovery) {
  HDVehicle& h = gHDVehicle;
  HDControls& c = h.controlState;
  struct Row {
    const char* name;
    int32_t level;
    Vec3 position;
    Vec3 yAxisRoll;  // the body's x column: (1, 0, 0) upright
    int32_t finish;
    bool pitting;
    Vec3 force, torque;
    double throttle;
  };
  const Vec3 upright{1, 0, 0}, side{0, 1, 0};
  const Row rows[] = {
      {"off road, facing the next waypoint: pushed forward", 2, {6, 0, -45}, upright, 0, false, {0, 0, -2000}, {}, 1},
      {"the push needs level 2", 1, {6, 0, -45}, upright, 0, false, {}, {}, 1},
      {"no push toward the stall with Autopit", 2, {6, 0, -45}, upright, 0, true, {}, {}, 1},
      {"turned away: a torque toward the line", 1, {20, 0, -45}, upright, 0, false, {}, {0, 24000, 0}, 1},
      {"turned away in the stall with Autopit: held", 1, {20, 0, -45}, upright, 0, true, {}, {0, 24000, 0}, 0},
      {"on its side: nothing", 2, {20, 0, -45}, side, 0, false, {}, {}, 1},
      {"finished: nothing", 2, {20, 0, -45}, upright, 1, false, {}, {}, 1},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    Fill();
    Road(40, 30);
    Gear(1);
    c.aid[A::kSpinRecovery] = static_cast<uint8_t>(r.level);
    h.autopit = r.pitting;
    gDynMan.slots[0].dynamics.pitState.standIns.inStall = r.pitting;
    gDynMan.slots[0].scoring.finishStatus = r.finish;
    body->position = r.position;
    // Rolls the body a quarter turn about its z axis by writing the x column (0, 1, 0) and the y
    // column (-1, 0, 0). The row's vector serves just as the switch for this.
    if (r.yAxisRoll.y != 0) body->orientation.m[0] = 0, body->orientation.m[3] = 1, body->orientation.m[1] = -1,
                            body->orientation.m[4] = 0;
    body->SetAngularVelocity({0, 2, 0});
    Pedals(1, 0);
    Tick();
    EXPECT_EQ(h.helpForce, r.force);
    EXPECT_EQ(h.helpTorque, r.torque);
    EXPECT_EQ(h.throttle, r.throttle);
    // The slot is global and Fill() leaves it alone, so a finished car or one in its stall would
    // carry over into later tests.
    gDynMan.slots[0].scoring.finishStatus = 0;
    gDynMan.slots[0].dynamics.pitState.standIns.inStall = false;
  }
}

// Each limit is pedal x share x 1000 + 10 of friction. Half brake gives 310 in front and 210
// behind, and a full handbrake adds 0.5 x 1000 at the rear, making 710. Auto clutch at 90, midway
// between the idles, is 0.75 open and not 0.5, so the curve is not a straight line.
TEST_F(ControlsTest, ThrottleClutchAndBrakes) {
  HDVehicle& h = gHDVehicle;
  HDControls& c = h.controlState;
  HDDriveline& d = h.driveline;
  struct Row {
    const char* name;
    std::function<void()> set;
    double throttle, clutch;
    double limit[4];  // brake torque limits (N m); capacity 1000, friction 10
  };
  const double unbraked[4] = {10, 10, 10, 10};
  const Row rows[] = {
      {"traction control level 2 at mean adhesion 0.5",
       [&] {
         c.aid[A::kTractionControl] = 2;
         // The two driven wheels differ but average 0.5, so 0.73 shows that the mean is used and
         // not the worse wheel.
         h.corners[2].adhesion = 0.3, h.corners[3].adhesion = 0.7;
         Pedals(1, 0);
       },
       0.73, 0, {10, 10, 10, 10}},
      {"traction control override held",
       [&] {
         c.aid[A::kTractionControl] = 2;
         h.corners[2].adhesion = h.corners[3].adhesion = 0.5;
         Hold(kOverride, true);
         Pedals(1, 0);
       },
       1, 0, {10, 10, 10, 10}},
      {"auto clutch between the idles", [&] { c.aid[A::kAutoClutch] = 1, d.engineSpeed = 90, Pedals(0.3f, 0); }, 0.3,
       0.75, {10, 10, 10, 10}},
      {"auto clutch below low idle", [&] { c.aid[A::kAutoClutch] = 1, d.engineSpeed = 79, Pedals(0.3f, 0); }, 0.3, 1,
       {10, 10, 10, 10}},
      {"auto clutch at high idle", [&] { c.aid[A::kAutoClutch] = 1, d.engineSpeed = 100, Pedals(0.3f, 0); }, 0.3, 0,
       {10, 10, 10, 10}},
      {"brakes held in neutral after a build", [&] { Gear(0), h.holdBrakes = 1, Pedals(0, 0); }, 0, 0,
       {610, 610, 410, 410}},
      {"held in the pit: clutch open, brakes on", [&] { h.holdBrakes = 2, Pedals(0.5f, 0); }, 0.5, 1,
       {610, 610, 410, 410}},
      {"bias split and handbrake", [&] { Pedals(0, 0.5f, 0, 0, 1); }, 0, 0, {310, 310, 710, 710}},
      {"stability control level 2",
       [&] {
         // The car slides sideways with the pedals released. The expected limits rise on wheels 0
         // and 2 while 1 and 3 keep bare friction, and the throttle becomes 0.175 without the
         // driver asking.
         c.aid[A::kStabilityControl] = 2;
         body->velocity = {2, 0, -10};
         Pedals(0, 0);
       },
       0.175, 0, {151.65600386489265, 10, 151.65600386489265, 10}},
      {"anti-lock, common factor at adhesion 1.0, level 2", [&] { c.aid[A::kAntiLock] = 2, Pedals(0, 0.5f); }, 0, 0,
       {364, 364, 246, 246}},
      {"anti-lock, common factor at smallest adhesion 0.5",
       [&] { c.aid[A::kAntiLock] = 2, h.corners[3].adhesion = 0.5, Pedals(0, 0.5f); }, 0, 0, {229, 229, 156, 156}},
      {"anti-lock per wheel",
       [&] {
         c.aid[A::kAntiLock] = 1, h.abs4Wheel = 1;
         // Per wheel, 0.9 adhesion would give 1.03 but the limit stays at 310, so the factor stops
         // at 1, while 0.5 gives 0.91 and a limit of 283. The common factor above has no such
         // stop: it reaches 1.18, hence 364.
         h.corners[0].adhesion = 0.9, h.corners[1].adhesion = 0.5;
         Pedals(0, 0.5f);
       },
       0, 0, {310, 0.3 * 0.91 * 1000 + 10, 210, 210}},
      {"a front tyre off takes both front brakes",
       [&] {
         gDynMan.slots[0].dynamics.graphics.partDetached[1] = true;
         Pedals(0, 0.5f);
       },
       0, 0, {10, 10, 210, 210}},
  };
  (void)unbraked;
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    Fill();
    // Releases a held override from an earlier row and zeroes the pedals, so it has to stay ahead
    // of r.set(). Gear(1) comes before it too, because one row picks neutral.
    for (int32_t k = 0; k < HWInput::kControlCount; ++k) Hold(k, false);
    gDynMan.slots[0].dynamics.graphics.partDetached[1] = false;
    Gear(1);
    r.set();
    Tick();
    EXPECT_NEAR(h.throttle, r.throttle, 1e-6);
    EXPECT_NEAR(d.clutchOpen[0], r.clutch, 1e-6);
    for (int32_t i = 0; i < 4; ++i) EXPECT_NEAR(Limit(i), r.limit[i], 1e-6) << i;
  }
  // The traction cut is what traction control took.
  Fill();
  Gear(1);
  c.aid[A::kTractionControl] = 2;
  h.corners[2].adhesion = h.corners[3].adhesion = 0.5;
  Pedals(1, 0);
  Tick();
  EXPECT_NEAR(h.engine.throttleCut, 0.27, 1e-12);
}

// The helps' geometry on a curving road of unequal segments, against numpy's
// interpolation over the same waypoints (tests/vehicle/help_geometry_reference.py).
TEST_F(ControlsTest, HelpGeometryMatchesNumpy) {
  std::mt19937 random(swtest::TestSeed(73));
  std::uniform_real_distribution<float> u(0, 1);
  std::vector<Waypoint>& w = gAIDatabase.waypoints;
  w.assign(30, Waypoint());
  float heading = 0, x = 0, z = 0;
  std::string text;
  char line[512];
  // Builds a winding road whose segments are 2 to 20 m long. Links can be taken inside the loop
  // because the vector already has its final size.
  for (size_t i = 0; i < w.size(); ++i) {
    w[i].pos[0] = x, w[i].pos[1] = 0.5f * u(random), w[i].pos[2] = z;
    w[i].perp[0] = std::cos(heading), w[i].perp[2] = -std::sin(heading);
    w[i].profileSpeed = 20 + 30 * u(random);
    w[i].prev = i > 0 ? &w[i - 1] : nullptr;
    w[i].next = i + 1 < w.size() ? &w[i + 1] : nullptr;
    const float step = 2 + 18 * u(random);  // unequal segments
    heading += 0.3f * (u(random) - 0.5f);
    // The step runs along the new heading, so each segment is at right angles to the perp of the
    // waypoint it ends at.
    x -= step * std::sin(heading), z -= step * std::cos(heading);
  }
  for (Waypoint& k : w) {
    k.ComputePathVector();
    // Nine significant digits bring a float back exactly and seventeen a double, so the script
    // works on the same values as the code under test.
    std::snprintf(line, sizeof line, "wp %.9g %.9g %.9g %.9g %.9g %.9g %.9g\n", k.pos[0], k.pos[1], k.pos[2], k.perp[0],
                  k.perp[1], k.perp[2], k.profileSpeed);
    text += line;
  }
  for (int32_t n = 0; n < 400; ++n) {
    // The factor 29.99 keeps the index at 29 or below even if the draw rounds up to 1. The last
    // waypoint, which has no next, is included.
    const int32_t i = static_cast<int32_t>(u(random) * 29.99f);
    const Waypoint& W = w[i];
    // Query points lie up to 6 m from the waypoint along x and z, so they fall on both sides of
    // the line and both ahead of and behind the waypoint.
    const float p[3] = {W.pos[0] + 12 * (u(random) - 0.5f), W.pos[1] + u(random) - 0.5f,
                        W.pos[2] + 12 * (u(random) - 0.5f)};
    const double l = 3 + 40 * u(random);
    const HelpSpot spot = HelpSpotAt(W, p);
    const Vec3 t = SteeringHelpPoint(W, spot.e, l, 30) + spot.offset;
    std::snprintf(line, sizeof line, "q %d %.9g %.9g %.9g %.17g %.17g %.17g %.17g %.17g %.17g %.17g %.17g %.17g\n", i,
                  p[0], p[1], p[2], l, spot.e, t.x, t.y, t.z, spot.offset.x, spot.offset.y, spot.offset.z, spot.speed);
    text += line;
  }
  Write("help.txt", text);
  std::string out;
  // The script reads the file written just above, and its output is shown when the check fails.
  EXPECT_EQ(swtest::RunPythonCheck("tests/vehicle/help_geometry_reference.py", {dir.Join("help.txt")}, &out), 0) << out;
}

TEST_F(ControlsTest, BrakeBiasSteps) {
  HDVehicle& h = gHDVehicle;
  // The value is min + index x step, so index 1 stands for 0.35 and index 2 for 0.4.
  h.rearBrake.min = 0.3, h.rearBrake.step = 0.05, h.rearBrake.count = 5, h.rearBrake.index = 1;
  h.rearBrakeValue = h.rearBrake.Value();
  h.AdjustBrakeBias(1);
  EXPECT_EQ(h.rearBrake.index, 1);  // no onboard bias
  h.onboardBrakeBias = 1;
  // This older line on the same level must be gone after the bias change, since one line is
  // expected below.
  gMessageDisplay.PostMessageLine("older", 3, MessageDisplay::kColourByLevel, false);
  h.AdjustBrakeBias(1);
  EXPECT_EQ(h.rearBrake.index, 2);
  EXPECT_DOUBLE_EQ(h.rearBrakeValue, 0.4);
  const std::vector<MessageDisplay::Line> lines = gMessageDisplay.Lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].text, "BRAKE BIAS 60.0:40.0");
  EXPECT_EQ(lines[0].level, 3);
  EXPECT_EQ(lines[0].colour, MessageDisplay::ColourForLevel(3));
  // Five steps up from 2 stop at count - 1 = 4, and seven steps down from there stop at 0.
  for (int32_t i = 0; i < 5; ++i) h.AdjustBrakeBias(1);
  EXPECT_EQ(h.rearBrake.index, 4);
  for (int32_t i = 0; i < 7; ++i) h.AdjustBrakeBias(-1);
  EXPECT_EQ(h.rearBrake.index, 0);
  // An empty range has no last index to stop at, since count - 1 would be -1; the index must stay
  // at 0.
  h.rearBrake.count = 0;
  h.AdjustBrakeBias(1);
  EXPECT_EQ(h.rearBrake.index, 0);
}

}  // namespace
