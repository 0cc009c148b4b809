// The high-detail car's tick on the sample car: the order of its calls, the skip at a
// slowed clock, the wheel angles' wrap, the spindles' re-seat, the car dropped onto
// flat ground standing on its springs with the loads the lever rule gives, and the
// wheel damage services.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "engine/vidman.h"
#include "frontend/options.h"
#include "presentation/specialfx.h"
#include "race/dynman.h"
#include "race/step_probe.h"
#include "shell/game.h"
#include "shell/hwinput.h"
#include "shell/plrfile.h"
#include "tests/race/plane_ground.h"
#include "tests/vehicle/vehdata_fixture.h"
#include "common/random.h"
#include "vehicle/hdvehicle.h"

namespace {

class HDTickTest : public swtest::SampleCarTest {
 protected:
  void SetUp() override {
    SampleCarTest::SetUp();
    if (HasFatalFailure()) return;
    gDynMan.ResetAllSlots();
  }
  void TearDown() override {
    race::SetStepProbe(nullptr);
    VehDataTest::TearDown();
  }
  // Slot 0's racing car built as the player's car at the Half Rate given, with no
  // driving aid: these tests are about the model under the controls.
  HDVehicle& Build(int32_t half_rate) {
    PlayerFile& p = gPlayerFile;
    for (IntSetting* aid : {&p.throttleControl, &p.antilockBrakes, &p.stabilityControl, &p.steeringHelp, &p.brakeHelp,
                            &p.spinRecovery, &p.oppositeLock})
      aid->value = 0;
    return BuildPlayerCar(half_rate);
  }
  // The accelerator and brake pedals as axes at the given travel.
  static void Pedals(float throttle, float brake) {
    for (int32_t c : {0, 1}) gHWInput.controls[c].kind = ControlBinding::kAxis;
    gHWInput.controls[0].value = throttle, gHWInput.controls[1].value = brake;
  }
  // The lowest tyre bottom `gap` m above flat ground at height 0.
  static void DropOntoGround(HDVehicle& h, double gap) {
    racetest::BuildPlaneGround(0, 0, 0);
    double low = 1e9;
    for (const HDCorner& c : h.corners) low = std::fmin(low, c.wheel->position.y - c.radius);
    const double up[3] = {0, gap - low, 0};
    h.Translate(up);
  }
  static double TotalMass(const HDVehicle& h) {
    double m = 0;
    for (int32_t i = 0; i < h.model.bodyCount; ++i) m += h.model.bodies[i].mass;
    return m;
  }
  static double FastestBody(const HDVehicle& h) {
    double v = 0;
    for (int32_t i = 0; i < h.model.bodyCount; ++i) v = std::fmax(v, h.model.bodies[i].velocity.Length());
    return v;
  }
};

// The player's slot in mode 0 steps the model each time the field steps it and copies
// the model's pose: falling free, the car's position and velocity are the model's.
TEST_F(HDTickTest, AModeZeroSlotStepsTheModelAndCopiesItsPose) {
  HDVehicle& h = Build(1);
  VehicleDynamics& d = gDynMan.slots[0].dynamics;
  int32_t ticks = 0;
  race::SetStepProbe([&ticks](const char* name, int32_t) { ticks += std::string(name) == "HDVehicle::ApplyControls"; });
  for (int32_t k = 1; k <= 16; ++k) d.Step(static_cast<float>(k) / 160);
  race::SetStepProbe(nullptr);
  EXPECT_EQ(ticks, 16);
  EXPECT_EQ(h.time, 0.1f);
  EXPECT_EQ(d.lastStepTime, 0.1f);
  // Falling free for 0.1 s, and the dynamics holds the model's pose and velocity.
  EXPECT_LT(h.state.velocity[1], -0.9);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(d.position[i], static_cast<float>(h.state.position[i])) << i;
    EXPECT_EQ(d.velocity[i], static_cast<float>(h.state.velocity[i])) << i;
  }
}

TEST_F(HDTickTest, OneTickCallsItsStagesInOrder) {
  HDVehicle& h = Build(1);
  DropOntoGround(h, 0.01);
  std::vector<std::string> calls;
  race::SetStepProbe([&calls](const char* name, int32_t car) {
    std::string s = name;
    if (s == "HDCorner::UpdateTireThermal" || s == "HDCorner::UpdateBrake") s += std::to_string(car);
    calls.push_back(s);
  });
  h.Step(2.5);
  race::SetStepProbe(nullptr);
  // Between the controls and the sub-steps' end the force passes note their own calls;
  // what follows the sub-steps is the tick's.
  ASSERT_GE(calls.size(), 3u);
  EXPECT_EQ(calls[0], "HDVehicle::ApplyControls");
  EXPECT_EQ(calls[1], "IntegrateTick");
  size_t at = 2;
  int32_t passes = 0;
  while (at < calls.size() && calls[at] != "HDVehicle::UpdateEngine") passes += calls[at++] == "HDVehicle::ComputeAeroForces";
  EXPECT_EQ(passes, 2) << "one sub-step of a car at rest: two force passes";
  const std::vector<std::string> tail = {"HDVehicle::UpdateEngine",       "HDCorner::UpdateTireThermal0",
                                         "HDCorner::UpdateTireThermal1", "HDCorner::UpdateTireThermal2",
                                         "HDCorner::UpdateTireThermal3", "HDCorner::UpdateBrake0",
                                         "HDCorner::UpdateBrake1",       "HDCorner::UpdateBrake2",
                                         "HDCorner::UpdateBrake3"};
  EXPECT_EQ(std::vector<std::string>(calls.begin() + static_cast<long>(at), calls.end()), tail);
  EXPECT_EQ(h.time, 2.5);
}

TEST_F(HDTickTest, ASlowedClockSkipsTheTickOnlyWhileTheFrontEndIsActive) {
  struct Case {
    double scale;
    bool frontEnd;
    bool runs;
  };
  const Case cases[] = {{0.12, true, false}, {1.0, true, true}, {0.12, false, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.scale << " front end " << c.frontEnd);
    HDVehicle& h = Build(1);
    DropOntoGround(h, 0.01);
    gVidMan.timeScale = c.scale;
    gOptions.frontEndActive = c.frontEnd;
    const Vec3 before = h.body->position;
    h.Step(7.0);
    EXPECT_EQ(h.time, c.runs ? 7.0 : 0.0);
    EXPECT_EQ(h.body->position == before, !c.runs);
    gVidMan.timeScale = 1.0;
    gOptions.frontEndActive = false;
  }
}

TEST_F(HDTickTest, WheelAnglesWrapByTheRemainderOfTwoPi) {
  HDVehicle& h = Build(1);
  // Off the ground and still, so only the wrap moves the angles.
  const double angles[4] = {7.0, -7.0, 6.0, -0.5};
  for (int i = 0; i < 4; ++i) h.corners[i].wheelAngle = angles[i];
  h.Step(0.1);
  const double want[4] = {7.0 - 2 * M_PI, -(7.0 - 2 * M_PI), 6.0, -0.5};
  for (int i = 0; i < 4; ++i) EXPECT_NEAR(h.corners[i].wheelAngle, want[i], 1e-15) << i;
}

TEST_F(HDTickTest, ASpindleKnockedOutOfLineIsPutBack) {
  struct Case {
    const char* what;
    Vec3 turn;
    bool detached;
    bool back;
  };
  const double deg = M_PI / 180;
  const Case cases[] = {
      {"61 degrees about z", {0, 0, 61 * deg}, false, true},  {"59 degrees about z", {0, 0, 59 * deg}, false, false},
      {"45 degrees about y", {0, 45 * deg, 0}, false, true},  {"44 degrees about y", {0, 44 * deg, 0}, false, false},
      {"61 degrees, detached", {0, 0, 61 * deg}, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    HDVehicle& h = Build(1);
    h.body->SetAngularVelocity({0.1, 0.2, -0.3});
    PModelBody& s = *h.corners[0].spindle;
    const Vec3 rest = Mat3::TransformPoint(h.body->orientation, h.body->position, h.corners[0].restPoint);
    EXPECT_NEAR((s.position - rest).Length(), 0.0, 1e-9);
    // Knocked: turned about the chassis' own axis and moved.
    Mat3 m = h.body->orientation;
    Vec3 euler;
    Mat3::RotateLocal(m, h.corners[0].restRotation + c.turn, &euler);
    s.SetOrientation(euler);
    s.position += Vec3{0.05, 0.02, 0};
    h.corners[0].detached = c.detached;
    const Vec3 knocked = s.position;
    h.ReseatSpindles();
    if (c.back) {
      const Vec3 at = Mat3::TransformPoint(h.body->orientation, h.body->position, h.corners[0].restPoint);
      EXPECT_NEAR((s.position - at).Length(), 0.0, 1e-12);
      Mat3 want = h.body->orientation;
      Mat3::RotateLocal(want, h.corners[0].restRotation);
      for (int k = 0; k < 9; ++k) EXPECT_NEAR(s.orientation.m[k], want.m[k], 1e-12) << k;
      EXPECT_NEAR((s.angularVelocity - h.body->angularVelocity).Length(), 0.0, 1e-12);
      // The wheel follows its spindle.
      Mat3 wheel = s.orientation;
      Mat3::RotateAboutLocalX(wheel, h.corners[0].wheelAngle);
      for (int k = 0; k < 9; ++k) EXPECT_NEAR(h.corners[0].wheel->orientation.m[k], wheel.m[k], 1e-12) << k;
    } else {
      EXPECT_EQ(s.position, knocked);
    }
  }
}

// Dropped from 1 cm onto flat ground with the engine off, the car comes to rest (its
// vertical tyres have no friction, so settling takes the dampers some seconds) with its
// weight on the tyres, split between the axles and the sides by the lever rule about
// its centre of mass, each tyre pressed by its static deflection and each spring at
// the length it was built at.
TEST_F(HDTickTest, DroppedOntoFlatGroundTheCarStandsOnItsSprings) {
  for (int32_t rate : {1, 0}) {
    SCOPED_TRACE(testing::Message() << "Half Rate " << rate);
    HDVehicle& h = Build(rate);
    double built[4];
    for (int i = 0; i < 4; ++i) {
      const HDCorner& c = h.corners[i];
      const PModelBody& carrier = c.spindle ? *c.spindle : *h.rearAxle;
      built[i] = (Mat3::TransformPoint(carrier.orientation, carrier.position, c.carrierMount) -
                  Mat3::TransformPoint(h.body->orientation, h.body->position, c.bodyMount))
                     .Length();
    }
    DropOntoGround(h, 0.01);
    const int32_t hz = rate ? 160 : 320;
    double fastest = 0;
    for (int32_t k = 1; k <= 7 * hz; ++k) {
      h.Step(static_cast<double>(k) / hz);
      if (k > 6 * hz) fastest = std::fmax(fastest, FastestBody(h));
    }
    EXPECT_LT(fastest, 1e-4);
    EXPECT_EQ(h.nonFiniteSteps, 0);
    // The last tick's tyre loads (one more force pass at the final state).
    h.ComputeForces();
    double loads[4], sum = 0;
    for (int i = 0; i < 4; ++i) sum += loads[i] = h.corners[i].tireLoad;
    const double weight = TotalMass(h) * 9.81;
    EXPECT_NEAR(sum / weight, 1.0, 1e-4);
    // The lever rule about the centre of mass, over the tyre contact points.
    Vec3 cg;
    for (int32_t i = 0; i < h.model.bodyCount; ++i) cg += h.model.bodies[i].mass * h.model.bodies[i].position;
    cg = (1.0 / TotalMass(h)) * cg;
    const Vec3 fl = h.corners[0].wheel->position, fr = h.corners[1].wheel->position;
    const Vec3 rl = h.corners[2].wheel->position, rr = h.corners[3].wheel->position;
    const double front_z = (fl.z + fr.z) / 2, rear_z = (rl.z + rr.z) / 2;
    const double left_x = (fl.x + rl.x) / 2, right_x = (fr.x + rr.x) / 2;
    EXPECT_NEAR((loads[2] + loads[3]) / sum, (cg.z - front_z) / (rear_z - front_z), 1e-3);
    EXPECT_NEAR((loads[1] + loads[3]) / sum, (cg.x - left_x) / (right_x - left_x), 1e-3);
    for (int i = 0; i < 4; ++i) {
      const HDCorner& c = h.corners[i];
      // The cold tyre's rate (set pressure x rate per kPa + base) is below the chassis
      // build's (the rate at the optimum temperature): pressed by load / rate.
      const double deflection = c.radius - c.wheel->position.y;
      EXPECT_NEAR(deflection / (c.tireLoad / c.tireRate), 1.0, 5e-3) << i;
      const PModelBody& carrier = c.spindle ? *c.spindle : *h.rearAxle;
      const double length = (Mat3::TransformPoint(carrier.orientation, carrier.position, c.carrierMount) -
                             Mat3::TransformPoint(h.body->orientation, h.body->position, c.bodyMount))
                                .Length();
      EXPECT_NEAR(length, built[i], 2e-4) << i;
    }
  }
}

// Bends of 0.1 units accumulate: the second passes the retiring bend, the third the
// trackside view's (only while the computer may take the car). A half-way direction
// moves only the toe, by +a at front left and rear right; three units stop at 10
// degrees; the wheel turns by its offsets between its carrier and its spin angle, and
// its hinges read closed.
TEST_F(HDTickTest, BentWheelsTurnRetireTheCarAndSwitchTheView) {
  float uniform[Random::kTableSize], signed_values[Random::kTableSize] = {};
  for (float& u : uniform) u = 0.5f;
  const double a = 0.1f * 0.08726646259971647;
  struct Case {
    int32_t noAiControl;
    int32_t startReason;
    int32_t endReason;
    int32_t trackside;
  };
  const Case cases[] = {{0, 0, 4, 1}, {1, 0, 4, 0}, {0, 2, 2, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "No AI Control " << c.noAiControl << " reason " << c.startReason);
    HDVehicle& h = Build(1);
    Random::FillTablesForTest(uniform, signed_values);
    gPlayerFile.noAiControl.value = c.noAiControl;
    ScoringRecord& scoring = gDynMan.slots[0].scoring;
    scoring.retireReason = c.startReason;
    int32_t trackside = 0;
    race::SetStepProbe([&trackside](const char* name, int32_t) { trackside += std::string(name) == "SelectTracksideCamera"; });
    const int32_t reasons[3] = {c.startReason, c.endReason, c.endReason};
    for (int32_t n = 0; n < 3; ++n) {
      for (int32_t w = 0; w < 4; ++w) h.BendWheel(w, 0.1f);
      EXPECT_EQ(scoring.retireReason, reasons[n]) << n;
      EXPECT_NEAR(h.MaxWheelValue(), (n + 1) * a, 1e-7) << n;
    }
    race::SetStepProbe(nullptr);
    // The first two bends stay below 0.025 rad; the third bend of each wheel switches.
    EXPECT_EQ(trackside, 4 * c.trackside);
    const double sign[4] = {1, -1, -1, 1};
    for (int32_t w = 0; w < 4; ++w) {
      const HDCorner& k = h.corners[w];
      EXPECT_NEAR(k.toeOffset, sign[w] * 3 * a, 1e-15) << w;
      EXPECT_NEAR(k.camberOffset, 3 * a * std::cos(0.5f * M_PI), 1e-15) << w;
      // The wheel between its carrier and its spin angle.
      Mat3 want = k.spindle->orientation;
      Mat3::RotateLocal(want, Vec3{0, k.toeOffset, k.camberOffset});
      Mat3::RotateAboutLocalX(want, k.wheelAngle);
      for (int i = 0; i < 9; ++i) EXPECT_NEAR(k.wheel->orientation.m[i], want.m[i], 1e-14) << w;
    }
    // Every hinge on a wheel: its two world axes agree.
    for (int32_t k = 0; k < h.model.hingeCount; ++k) {
      const PModelHinge& g = h.model.hinges[k];
      const Vec3 p = Mat3::Rotate(g.posBody->orientation, g.posEntry->axis);
      const Vec3 q = Mat3::Rotate(g.negBody->orientation, g.negEntry->axis);
      EXPECT_NEAR(Cross(p, q).Length(), 0.0, 1e-14) << g.name;
    }
    gPlayerFile.noAiControl.value = 0;
  }
  // Three units at once stop at the limit.
  HDVehicle& h = Build(1);
  Random::FillTablesForTest(uniform, signed_values);
  h.BendWheel(1, 3.0f);
  EXPECT_EQ(h.corners[1].toeOffset, -0.17453292519943295);
  EXPECT_NEAR(h.MaxWheelValue(), 3.0f * 0.08726646259971647, 1e-7);
}

// A corner torn off: a spindle corner's suspension breaks and its bars let go (its joint
// and hinge stay); the wheel and spindle rest at the origin; the car ticks on finite.
TEST_F(HDTickTest, ADetachedCornerLetsGoOfItsWheel) {
  HDVehicle& h = Build(1);
  DropOntoGround(h, 0.01);
  h.DetachPart(0);
  const HDCorner& c = h.corners[0];
  EXPECT_TRUE(c.detached);
  EXPECT_TRUE(c.suspensionBroken);
  int32_t released = 0;
  for (int32_t k = 0; k < h.model.barCount; ++k) {
    const PModelBar& b = h.model.bars[k];
    const bool on = b.posBody == c.spindle || b.negBody == c.spindle;
    EXPECT_EQ((b.flags & kReleasedFlag) != 0, on) << b.name;
    released += on;
  }
  EXPECT_EQ(released, 5);
  for (int32_t k = 0; k < h.model.jointCount; ++k) EXPECT_EQ(h.model.joints[k].flags & kReleasedFlag, 0);
  for (int32_t k = 0; k < h.model.hingeCount; ++k) EXPECT_EQ(h.model.hinges[k].flags & kReleasedFlag, 0);
  for (int32_t k = 1; k <= 32; ++k) h.Step(k / 160.0);
  EXPECT_EQ(c.springForce, 0.0);
  EXPECT_EQ(h.nonFiniteSteps, 0);
  for (const PModelBody* b : {c.wheel, c.spindle}) {
    EXPECT_EQ(b->position, Vec3());
    EXPECT_EQ(b->velocity, Vec3());
  }
  for (int32_t i = 0; i < h.model.bodyCount; ++i) {
    const PModelBody& b = h.model.bodies[i];
    EXPECT_TRUE(std::isfinite(b.position.x + b.position.y + b.position.z + b.velocity.Length())) << b.name;
  }
}

// A sub-step that would leave a state that is not sane undoes its tick and stops the
// car: a NaN contact force leaves every body finite, still, and the dynamics' copy
// finite; the message is written once.
TEST_F(HDTickTest, ANonFiniteSubStepStopsTheCarInsteadOfSpreading) {
  HDVehicle& h = Build(1);
  VehicleDynamics& d = gDynMan.slots[0].dynamics;
  d.Step(1 / 160.0f);
  const double point[3] = {0, 0, 0}, nan_force[3] = {std::nan(""), 0, 0};
  for (int32_t k = 2; k <= 3; ++k) {
    h.AddForceAtPoint(point, nan_force);
    d.Step(k / 160.0f);
  }
  EXPECT_EQ(h.nonFiniteSteps, 2);
  for (int32_t i = 0; i < h.model.bodyCount; ++i) {
    const PModelBody& b = h.model.bodies[i];
    EXPECT_TRUE(b.position.IsFinite() && b.angularMomentum.IsFinite()) << b.name;
    EXPECT_EQ(b.velocity, Vec3()) << b.name;
  }
  for (int i = 0; i < 3; ++i) {
    EXPECT_TRUE(std::isfinite(d.position[i]));
    EXPECT_EQ(d.velocity[i], 0.0f);
  }
  const std::string log = Log();
  const std::string line = "a sub-step left a state that is not sane";
  const size_t first = log.find(line);
  EXPECT_NE(first, std::string::npos);
  EXPECT_EQ(log.find(line, first + 1), std::string::npos);
  // The next tick runs again.
  d.Step(4 / 160.0f);
  EXPECT_EQ(h.nonFiniteSteps, 2);
  EXPECT_LT(h.body->velocity.y, 0.0);
}

// On the jacks (lifts 0.3 m): the wheels hang clear, the jacks carry the whole car and
// their points stand lift + RideHeight above the ground less the sag of the unsprung
// mass (the target allows for the sprung mass only); at Half Rate 1 the stored
// clearance's 0.02 m puts them that much lower. Four zeros let the car down.
TEST_F(HDTickTest, OnTheJacksTheCarHangsAtItsLiftAndComesDownOnFourZeros) {
  double heights[2] = {};
  for (int32_t rate : {0, 1}) {
    SCOPED_TRACE(testing::Message() << "Half Rate " << rate);
    HDVehicle& h = Build(rate);
    DropOntoGround(h, 0.01);
    const int32_t hz = rate ? 160 : 320;
    int32_t k = 0;
    auto run = [&](double seconds) {
      for (const int32_t end = k + static_cast<int32_t>(seconds * hz); k < end;) h.Step(static_cast<double>(++k) / hz);
    };
    // Settled first: the target's ground is the point's height less the clearance stored
    // at the last force pass, half a sub-step earlier.
    run(6.0);
    const float lift[4] = {0.3f, 0.3f, 0.3f, 0.3f};
    // Through the race field's service, as the pit stop calls it.
    gDynMan.slots[0].dynamics.SetJackHeights(lift);
    ASSERT_TRUE(h.jacked);
    run(4.0);
    h.ComputeForces();
    double mass = 0, jack = 0, mean = 0;
    for (int32_t i = 0; i < h.model.bodyCount; ++i) mass += h.model.bodies[i].mass;
    for (int i = 0; i < 4; ++i) {
      EXPECT_EQ(h.corners[i].tireLoad, 0.0) << i;
      const Vec3 r = Mat3::Rotate(h.body->orientation, h.undertray[i]);
      const Vec3 v = h.body->velocity + Cross(h.body->angularVelocity, r);
      jack += 160000.0 * (h.jackTarget[i].y - (h.body->position + r).y) - 6500.0 * v.y;
      mean += ((h.body->position + r).y - 0.3 - h.jackOffset[i]) / 4;
    }
    EXPECT_NEAR(jack / (mass * 9.81), 1.0, 1e-6);
    const double sag = (mass - h.sprungMass) * 9.81 / 640000;
    heights[rate] = mean;
    EXPECT_NEAR(mean, -sag - (rate ? 0.02 : 0.0), 1e-4);
    // Four exact zeros clear the flag only.
    const Vec3 target = h.jackTarget[0];
    const float zeros[4] = {};
    h.SetJackHeights(zeros);
    EXPECT_FALSE(h.jacked);
    EXPECT_EQ(h.jackTarget[0], target);
    run(7.0);
    h.ComputeForces();
    double loads = 0;
    for (const HDCorner& c : h.corners) loads += c.tireLoad;
    // The tyres' stick springs hold the wheels where they touched down: the car settles
    // within 0.1 % rather than to the frictionless tyre's 0.01 %.
    EXPECT_NEAR(loads / (mass * 9.81), 1.0, 1e-3);
  }
  EXPECT_NEAR(heights[0] - heights[1], 0.02, 1e-4);
}

// An undertray point below flat ground pushes the body out along the normal with
// 385000 N/m less 17500 N s/m of its normal speed, only while that pushes, and drags
// it against its sliding (normalised beyond 1 m/s) by twice the surface's friction;
// the strongest scrape on a sparking surface sets the sparks.
TEST_F(HDTickTest, AnUndertrayPointBelowTheGroundScrapes) {
  struct Case {
    const char* what;
    int32_t halfRate;
    double vy, vx;
    Vec3 force;
  };
  const Case cases[] = {
      {"1 cm below", 0, 0, 0, {0, 3850, 0}},
      {"1 cm below at Half Rate 1: 1 cm clear", 1, 0, 0, {}},
      {"rising at 0.3 m/s", 0, 0.3, 0, {}},
      {"sliding at 3 m/s", 0, 0, 3, {-3850, 3850, 0}},
      {"sliding at 0.5 m/s", 0, 0, 0.5, {-1925, 3850, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    HDVehicle& h = Build(1);
    racetest::BuildPlaneGround(0, 0, 0);
    gSpecialFX.surfaces[0].collisionFriction = 0.5f;
    gSpecialFX.surfaces[0].sparks = true;
    VehicleDynamics& d = gDynMan.slots[0].dynamics;
    d.sparkIntensity = 0;
    // Only the first point can touch.
    for (int i = 1; i < 4; ++i) h.undertray[i].y = 10;
    const Vec3 p = Mat3::TransformPoint(h.body->orientation, h.body->position, h.undertray[0]);
    const double down[3] = {0, -0.01 - p.y, 0};
    h.Translate(down);
    gPlayerFile.halfRate.value = c.halfRate;
    h.body->velocity = {c.vx, c.vy, 0};
    h.ComputeForces();
    const Vec3 with = h.body->force;
    h.undertray[0].y += 10;
    h.ComputeForces();
    const Vec3 scrape = with - h.body->force;
    EXPECT_NEAR((scrape - c.force).Length(), 0.0, 1e-6) << scrape.x << " " << scrape.y << " " << scrape.z;
    if (c.vx == 3) {
      EXPECT_EQ(d.sparkIntensity, 0.04405975341796875f);
      EXPECT_EQ(d.sparkPitch, 0.53f);
      EXPECT_NEAR(h.maxScrapeForce, 3850, 1e-6);
    }
  }
}

// The sample car at full throttle on a long flat road, upshifting (source 0) at the
// upshift speed: it reaches top gear, every shift ends, the engine stays under the rev
// limit plus the limiter's window, and a second run from the same seed is the same to
// the bit.
TEST_F(HDTickTest, FullThrottleReachesTopGearAndRerunsToTheBit) {
  struct Run {
    std::vector<double> trace;
    int32_t topGear = 0, shifts = 0, unfinished = 0;
    double fastestEngine = 0, limit = 0, speed = 0;
  };
  auto run = [&]() {
    Run r;
    Random::SetTimeSources([]() -> uint32_t { return 6700; }, []() -> uint32_t { return 41; });
    Random::Seed();
    gPlayerFile.autoClutch.value = 1;
    gPlayerFile.shiftMode.value = 0;
    HDVehicle& h = Build(1);
    Random::SetTimeSources(nullptr, nullptr);
    DropOntoGround(h, 0.01);
    for (TerrainSurface& s : gSpecialFX.surfaces) s.dryGrip = 1.0f;
    const double back[3] = {0, 0, 900};  // the road runs 1,900 m ahead (-z)
    h.Translate(back);
    HDDriveline& d = h.driveline;
    h.fuelLoad = 40;
    h.StartEngine(true);
    d.engineSpeed = d.lowIdle;
    h.RequestGear(1, 0);
    r.limit = d.revLimit + h.engine.revWindow;
    double shiftStarted = 0;
    Pedals(1, 0);  // the clutch pedal up; the shifts open it
    for (int32_t k = 1; k <= 160 * 90 && h.body->position.z > -950; ++k) {
      if (h.engine.shiftDirection == 0 && d.gear == d.requestedGear && d.gear < d.forwardGears &&
          d.engineSpeed >= 0.935 * d.revLimit) {
        h.RequestGear(d.gear + 1, 0);
        ++r.shifts;
        shiftStarted = k / 160.0;
      }
      h.Step(k / 160.0);
      if (h.engine.shiftDirection != 0 && k / 160.0 - shiftStarted > 1.0) ++r.unfinished;
      r.fastestEngine = std::fmax(r.fastestEngine, std::fabs(d.engineSpeed));
      r.topGear = std::max(r.topGear, d.gear);
      for (int32_t i = 0; i < h.model.bodyCount; ++i) {
        const PModelBody& b = h.model.bodies[i];
        for (const Vec3& v : {b.position, b.velocity}) r.trace.insert(r.trace.end(), {v.x, v.y, v.z});
      }
      r.trace.insert(r.trace.end(), {d.engineSpeed, h.oilTemp_k});
    }
    r.speed = -h.body->velocity.z;
    EXPECT_EQ(h.nonFiniteSteps, 0);
    EXPECT_EQ(h.engine.shiftDirection, 0);
    EXPECT_EQ(d.gear, d.forwardGears);
    return r;
  };
  const Run a = run();
  EXPECT_EQ(a.topGear, gHDVehicle.driveline.forwardGears);
  EXPECT_EQ(a.shifts, gHDVehicle.driveline.forwardGears - 1);
  EXPECT_EQ(a.unfinished, 0);
  EXPECT_LT(a.fastestEngine, a.limit);
  EXPECT_GT(a.speed, 30.0);
  const Run b = run();
  ASSERT_EQ(a.trace.size(), b.trace.size());
  EXPECT_EQ(std::memcmp(a.trace.data(), b.trace.data(), a.trace.size() * sizeof(double)), 0);
}

// The sample's acceleration channels are the main body's whole force over its mass:
// standing on its springs they read about zero (gravity and the suspension cancel),
// and under full throttle in first gear the longitudinal one, averaged over a second,
// is the change of the body-frame velocity over that second. A tick that the
// integrator splits reports its last sub-step's force, and the wheels hop under full
// throttle, so the two agree to a tenth, not exactly.
TEST_F(HDTickTest, TheAccelerationChannelsFollowTheMainBodysVelocity) {
  gPlayerFile.autoClutch.value = 1;
  gPlayerFile.shiftMode.value = 0;
  HDVehicle& h = Build(1);
  DropOntoGround(h, 0.01);
  for (TerrainSurface& s : gSpecialFX.surfaces) s.dryGrip = 1.0f;
  const double back[3] = {0, 0, 900};
  h.Translate(back);
  h.fuelLoad = 40;
  h.StartEngine(true);
  h.driveline.engineSpeed = h.driveline.lowIdle;
  Pedals(0, 1);
  int32_t k = 1;
  for (; k <= 160 * 3; ++k) h.Step(k / 160.0);  // settled on the springs, braked
  float sample[57];
  h.FillTelemetry(sample);
  for (int i : {5, 6, 7}) {
    SCOPED_TRACE(i);
    EXPECT_LT(std::fabs(sample[i]), 0.2f);
  }
  // Body-frame z velocity: the matrix's third column is the body's z axis in world.
  const auto localZ = [&h]() {
    const double* m = h.state.matrix;
    return m[2] * h.state.velocity[0] + m[5] * h.state.velocity[1] + m[8] * h.state.velocity[2];
  };
  h.RequestGear(1, 0);
  Pedals(1, 0);
  for (const int32_t end = k + 160; k < end; ++k) h.Step(k / 160.0);  // under way
  const double v0 = localZ();
  double sum = 0;
  for (const int32_t end = k + 160; k < end; ++k) {
    h.Step(k / 160.0);
    h.FillTelemetry(sample);
    sum += sample[7];
  }
  const double mean = sum / 160, change = localZ() - v0;
  ASSERT_LT(change, -1.0);  // forward is -z, and the car did gather speed
  EXPECT_NEAR(mean, change, 0.1 * std::fabs(change));
}

}  // namespace

// The braked car on flat ground and across a 10-degree slope: the tyre loads carry
// m g cos(theta) and their lateral forces m g sin(theta), and from 2 s on the car on the
// slope moves within a millimetre of what it moves on flat ground in 10 s (the model's
// own drift, about 2 mm): the slip law alone is viscous near rest and would creep.
// Falling with nothing to touch, brakes and bearings free, in neutral, no air, the
// wheels spinning at 100 rad/s and the car yawing at 1 rad/s: a minute at each rate
// stays finite, keeps the spins and holds every joint together. Wheels spun by the
// library itself came apart within seconds at 160 Hz; the car rebuilds them each stage.
TEST_F(HDTickTest, AFreeSpinningYawingCarHoldsTogetherForAMinute) {
  for (int32_t half : {1, 0}) {
    SCOPED_TRACE(half);
    HDVehicle& h = Build(half);
    h.aero = HDAero{};
    h.driveline.gear = 0;
    double mass = 0;
    Vec3 centre;
    for (int32_t i = 0; i < h.model.bodyCount; ++i) {
      mass += h.model.bodies[i].mass;
      centre += h.model.bodies[i].mass * h.model.bodies[i].position;
    }
    centre = (1 / mass) * centre;
    const Vec3 yaw{0, 1, 0};
    for (int32_t i = 0; i < h.model.bodyCount; ++i) {
      PModelBody& b = h.model.bodies[i];
      b.velocity = Cross(yaw, b.position - centre);
      b.SetAngularVelocity(yaw);
    }
    h.brakePressure = h.handbrakePressure = 0;
    for (HDCorner& c : h.corners) c.frictionTorque = 0, c.spin = -100;
    h.SyncWheelBodies();
    const int32_t rate = half ? 160 : 320;
    double worstGap = 0, worstSpin = 0;
    for (int32_t k = 1; k <= 60 * rate; ++k) {
      h.Step(static_cast<float>(k) / static_cast<float>(rate));
      for (int32_t i = 0; i < h.model.jointCount; ++i) {
        const PModelJoint& j = h.model.joints[i];
        const Vec3 p = Mat3::TransformPoint(j.posBody->orientation, j.posBody->position, j.posEntry->local);
        const Vec3 q = Mat3::TransformPoint(j.negBody->orientation, j.negBody->position, j.negEntry->local);
        worstGap = std::fmax(worstGap, (p - q).Length());
      }
      for (const HDCorner& c : h.corners) worstSpin = std::fmax(worstSpin, std::fabs(c.spin + 100));
    }
    EXPECT_EQ(h.nonFiniteSteps, 0);
    EXPECT_TRUE(std::isfinite(h.body->position.y) && h.body->position.y < -17000);
    EXPECT_LT(worstGap, 0.001);
    EXPECT_LT(worstSpin, 0.01);
  }
}

// The car's heave mode (about 2.5 Hz, damping ratio about 0.1 from its dampers and
// motion ratios) still bounces by about 2 mm two seconds after the 1-cm drop, which
// read as a 2-mm drift when the 10 s were counted from there; by 4 s it is below
// 0.1 mm. Counted from 4 s, a car that creeps (the slip law alone is viscous near
// rest) leaves the millimetre on the slope.
TEST_F(HDTickTest, TheBrakedCarStandsOnFlatAndTiltedGround) {
  for (double degrees : {0.0, 10.0}) {
    SCOPED_TRACE(degrees);
    HDVehicle& h = Build(1);
    const double theta = degrees * M_PI / 180;
    racetest::BuildPlaneGround(0, std::tan(theta), 0);
    for (TerrainSurface& s : gSpecialFX.surfaces) s.dryGrip = 1.0f;
    const Vec3 n = {-std::sin(theta), std::cos(theta), 0};
    const double at[3] = {0, 0, 0}, angles[3] = {0, 0, theta};
    h.SetPose(at, angles);
    double low = 1e9;
    for (const HDCorner& c : h.corners) low = std::fmin(low, Dot(n, c.wheel->position) - c.radius);
    const double up[3] = {n.x * (0.01 - low), n.y * (0.01 - low), 0};
    h.Translate(up);
    // Every brake at its capacity: held in neutral, the split even at twice the pressure.
    h.brakePressure = 2, h.rearBrakeValue = 0.5;
    auto run = [&h](double from, double to) {
      for (int32_t k = static_cast<int32_t>(from * 160) + 1; k <= static_cast<int32_t>(to * 160); ++k) h.Step(k / 160.0);
    };
    run(0, 4);
    const Vec3 settled = h.body->position;
    double moved = 0;
    for (int32_t s = 4; s < 14; ++s) {
      run(s, s + 1);
      moved = std::fmax(moved, (h.body->position - settled).Length());
    }
    EXPECT_LT(moved, 0.001);
    EXPECT_EQ(h.nonFiniteSteps, 0);
    h.ComputeForces();
    const double weight = TotalMass(h) * 9.81;
    double loads = 0, lateral = 0;
    for (const HDCorner& c : h.corners) {
      loads += c.tireLoad;
      lateral += c.lateralForce;
    }
    EXPECT_NEAR(loads / (weight * std::cos(theta)), 1.0, 0.005);
    if (degrees == 0) continue;
    EXPECT_NEAR(std::fabs(lateral) / (weight * std::sin(theta)), 1.0, 0.005);
  }
}

namespace {

// The sample car through its own controls pass: its brakes held after the build until
// a gear is engaged, then in Shift Mode 3 at full throttle from neutral through first
// to top gear, one gear at a time and in order.
TEST_F(HDTickTest, TheSampleCarShiftsItselfThroughEveryGear) {
  gPlayerFile.shiftMode.value = 3;
  HDVehicle& h = Build(1);
  DropOntoGround(h, 0.01);
  for (TerrainSurface& s : gSpecialFX.surfaces) s.dryGrip = 1.0f;
  const double back[3] = {0, 0, 900};
  h.Translate(back);
  HDDriveline& d = h.driveline;
  h.fuelLoad = 40;
  h.StartEngine(true);
  EXPECT_EQ(h.holdBrakes, 1);
  Pedals(0, 0);
  h.Step(1 / 160.0);
  EXPECT_EQ(h.brake, 1);
  EXPECT_EQ(d.gear, 0);
  for (int32_t i = 0; i < 4; ++i) EXPECT_GE(d.brakeLimit[i], 0.4 * h.corners[i].brakeCapacity) << i;
  Pedals(1, 0);
  std::vector<int32_t> requested = {d.requestedGear};
  for (int32_t k = 2; k <= 160 * 90 && h.body->position.z > -950 && d.gear < d.forwardGears; ++k) {
    // The pass after a gear is engaged lets go of the brakes.
    const bool engaged = d.gear != 0;
    h.Step(k / 160.0);
    if (d.requestedGear != requested.back()) requested.push_back(d.requestedGear);
    if (engaged) {
      EXPECT_EQ(h.holdBrakes, 0);
    }
  }
  std::vector<int32_t> want;
  for (int32_t g = 0; g <= d.forwardGears; ++g) want.push_back(g);
  EXPECT_EQ(requested, want);
  EXPECT_EQ(d.gear, d.forwardGears);
  EXPECT_EQ(h.nonFiniteSteps, 0);
}

}  // namespace
