// Set-up of the computer-driven car model from a small hand-made car whose every
// expected value was worked out by hand from its numbers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>

#include "presentation/specialfx.h"
#include "race/vehicle_dynamics.h"
#include "race/vehicle_setup.h"
#include "shell/plrfile.h"
#include "vehicle/hdvehicle.h"
#include "tests/race/ai_car_fixture.h"
#include "vehicle/vehicle_params.h"

namespace {

using racetest::Fix;
// Checks how one set-up pass turns parameters, garage settings, tyre data and graphics wheel
// places into the figures the driving model runs on. A test first changes the fixture's inputs
// (params, setup, the globals or d->graphics), then calls Run, then reads the results from d. That
// order matters because the results are derived during Run. Tests that go through several cars
// rebuild the fixture by hand between them. The model-file reader and the tyre compound setter are
// also called directly, without a set-up pass around them.
class AIModelSetup : public racetest::AICarTest {};

TEST_F(AIModelSetup, WorkedValuesOfTheFixtureCar) {
  // The three fuel multipliers come from different places and are set to unlike values, so that
  // leaving one out shows in the fuel rate checked below: 0.002 x 1.5 x 2 x 0.8 = 0.0048.
  gSpecialFX.aiFuelMult = 1.5f;
  gPlayerFile.fuelConsumptionMultiplier[PlayerFile::kCurrent].value = 2;
  gPlayerFile.aiAdditionalFuelMult.value = 0.8f;
  Run();
  const VehicleDynamics& v = *d;
  // Tyre: 0.32 x 0.98; series rate 100000 x 200000 / 300000.
  const double radius = 0.32 * 0.98, series = 100000.0 * 200000.0 / 300000.0;
  // The centre of gravity is taken with 100 units of fuel plus 1 kg at height 0, whatever is in
  // the tank: 1000 x 0.4 / 1073.6 = 0.3726. The mass checked further down counts the 50 units on
  // board instead.
  const double y_cg = 400.0 / (1000.0 + 100 * 0.726 + 1);
  EXPECT_NEAR(v.bodyOffset_m[0], 0.0, 1e-6);
  EXPECT_NEAR(v.bodyOffset_m[1], -y_cg, 1e-6);
  EXPECT_NEAR(v.bodyOffset_m[2], 0.0, 1e-6);
  EXPECT_NEAR(v.cgHeightRef, y_cg + 0.075, 1e-6);
  // Static wheel height in the frame of the centre of gravity: -0.1 + 0.3136 - 0.0368 - 0.3726 =
  // -0.1958. The 2452.5 is a quarter of 1000 x 9.81, so the third term is how far that load
  // compresses the two springs in series.
  const double static_y = -0.1 + radius - 2452.5 / series - y_cg;
  // Expected load transfer per wheel, fronts first and left before right. Each value is the 0.125
  // share divided by the wheel's own z or x, so its sign follows the side of the car the wheel is
  // on.
  const struct {
    double x, z, pitch, roll;
  } kWheels[4] = {{0.8, -1.4, 0.125 / -1.4, -0.125 / 0.8},
                  {-0.8, -1.4, 0.125 / -1.4, 0.125 / 0.8},
                  {0.8, 1.4, 0.125 / 1.4, -0.125 / 0.8},
                  {-0.8, 1.4, 0.125 / 1.4, 0.125 / 0.8}};
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    const AIWheel& w = v.wheels[i];
    EXPECT_NEAR(w.radius, radius, 1e-6);
    EXPECT_NEAR(w.weightShare, 0.25, 1e-7);
    EXPECT_NEAR(w.position[0], kWheels[i].x, 1e-6);
    EXPECT_NEAR(w.position[2], kWheels[i].z, 1e-6);
    EXPECT_NEAR(w.staticHeight, static_y, 1e-6);
    // The fixture's AI spring rate of 0.5 splits the load: half of the series rate acts as a real
    // spring, 33333 here, and the other half goes to the transfer terms, which is why they hold
    // 0.125 rather than 0.25.
    EXPECT_NEAR(w.spring, series * 0.5, 1e-2);
    // The 200000 rate over the sum of both rates, 200000 / 300000.
    EXPECT_NEAR(w.springShare, 2.0 / 3.0, 1e-6);
    EXPECT_NEAR(w.damper, 2000 * 0.5 + 4000 * 1.0, 1e-3);
    EXPECT_NEAR(w.dampingSpeedLimit, 0.6, 1e-6);
    EXPECT_NEAR(w.transferFromForce, -0.125, 1e-6);
    EXPECT_NEAR(w.transferFromPitch, kWheels[i].pitch, 1e-6);
    EXPECT_NEAR(w.transferFromRoll, kWheels[i].roll, 1e-6);
    EXPECT_NEAR(w.brakeTemperature, 293.16, 1e-3);
    EXPECT_NEAR(w.inverseSpinInertia, 0.5, 1e-7);
    // Wheels 0 and 1 take the front axle's torque and wheels 2 and 3 the rear's, the same 2400 and
    // 1600 that the brake checks below expect.
    EXPECT_NEAR(w.inverseAxleBrakeTorque, i < 2 ? 1.0 / 2400 : 1.0 / 1600, 1e-9);
    EXPECT_NEAR(w.slipStiffness, 16.0, 1e-5);
    EXPECT_EQ(w.anchorX, 1e37f);
    // Graphics: the wheel's transform, toe negated on the right, camber on the left.
    EXPECT_NEAR(v.graphics.wheelTransforms[i].camber, i % 2 == 0 ? -0.02 : 0.02, 1e-7);
  }
  EXPECT_NEAR(v.fuel, 50, 1e-6);
  EXPECT_NEAR(v.fuelCapacity, 100, 1e-6);
  EXPECT_NEAR(v.fuelRate, 0.002 * 1.5 * 2 * 0.8, 1e-8);
  // Here the fuel on board counts: 1000 + 0.726 x 50 = 1036.3.
  EXPECT_NEAR(v.mass, 1000 + 0.726 * 50, 1e-3);
  EXPECT_NEAR(v.inverseInertia[2], 1.0 / 300, 1e-9);
  EXPECT_NEAR(v.engineInertia, 0.2, 1e-7);
  EXPECT_NEAR(v.idleSpeed, 60, 1e-6);
  EXPECT_NEAR(v.launchSpeed, 400, 1e-6);
  // Engine map: 2 + trunc(900 / 32) entries of (closed - 5, full - closed), linear here.
  ASSERT_EQ(v.torqueTableCount, 30);
  // Two floats for each of the 30 entries. The assertion ends the test on a wrong size, because
  // the loop below reads up to element 59.
  ASSERT_EQ(v.torqueTable.size(), 60u);
  for (int k : {0, 1, 17, 29}) {
    // Entry k stands for an engine speed of 32 k, so the last one, 928, lies beyond the rev limit
    // of 900 and a lookup at the limit still has an entry above it. For k = 17 the speed is 544,
    // closed is -31.76 and full is 208.8, which gives the pair -36.76 and 240.56.
    const double w = 32.0 * k, closed = -10 - 40 * w / 1000, full = 100 + 200 * w / 1000;
    EXPECT_NEAR(v.torqueTable[2 * k], closed - 5, 1e-4) << k;
    EXPECT_NEAR(v.torqueTable[2 * k + 1], full - closed, 1e-4) << k;
  }
  // Reverse sits at index 0, so forward gear k has its ratio at index k; the slot after the last
  // gear stays 0.
  const float ratios[5] = {-12, 12, 8, 6, 4};
  for (int k = 0; k < 5; ++k) EXPECT_FLOAT_EQ(v.ratios[k], ratios[k]) << k;
  EXPECT_EQ(v.ratios[5], 0.0f);
  // -2 lies below reverse (-1), so it matches no gear that can be engaged.
  EXPECT_EQ(v.appliedGear, -2);
  // Rev limit over the top gear's ratio: 900 / 4.
  EXPECT_NEAR(v.topGearWheelSpeed, 225, 1e-4);
  EXPECT_NEAR(v.upshiftSpeed, 859.5, 1e-3);
  // First gear has no lower gear to compare with, so its point is the floor of 1.03 x idle: 1.03 x
  // 60.
  EXPECT_NEAR(v.downshiftSpeed[1], 61.8, 1e-4);
  // An upshift at 859.5 from ratio 12 to ratio 8 drops the engine to 573. The downshift point is
  // 0.705 of that, about 404, so a car that has just shifted up is well clear of shifting back
  // down.
  EXPECT_NEAR(v.downshiftSpeed[2], 859.5 * 8 / 12 * 0.705, 1e-3);
  EXPECT_NEAR(v.downshiftSpeed[3], 859.5 * 6 / 8 * 0.705, 1e-3);
  EXPECT_NEAR(v.downshiftSpeed[4], 859.5 * 4 / 6 * 0.705, 1e-3);
  // Brakes with RearBrake 0.4.
  EXPECT_NEAR(v.frontBrakes.brakeTorque, 2400, 1e-3);
  EXPECT_NEAR(v.rearBrakes.brakeTorque, 1600, 1e-3);
  EXPECT_NEAR(v.rearBrakes.frictionTorque, 20, 1e-5);
  EXPECT_NEAR(v.frontBrakes.brakeHeating, 1.12, 1e-6);
  EXPECT_NEAR(v.frontBrakes.brakeCooling, 2.24, 1e-6);
  EXPECT_NEAR(v.frontBrakes.ductCooling, 0.56 * 2 * 3.5, 1e-5);
  // Sound range and its two calls.
  EXPECT_NEAR(v.soundSet.topEngineSpeed, 918, 1e-3);
  EXPECT_NEAR(v.soundSet.bottomEngineSpeed, 47, 1e-4);
  EXPECT_FLOAT_EQ(v.soundSet.inverseRange, 1.0f / (918.0f - 47.0f));  // after each speed
  // "Failure Rate" 2 (the default) rolls the lives: finite, below "never".
  EXPECT_LT(v.componentLife[0], 3.4e38f);
  EXPECT_EQ(v.steerLock, 0.43f);
}

// The edge cases of the set-up, each a change to the fixture and what it must give.
TEST_F(AIModelSetup, EdgeCases) {
  // The lambdas capture nothing and so convert to plain function pointers; a case reaches the
  // fixture through its arguments alone.
  struct Case {
    const char* name;
    void (*change)(VehicleParams&, VehicleSetup&, VehicleGraphics&);
    void (*check)(const VehicleDynamics&);
  };
  const Case kCases[] = {
      {"AlignWheels mirrors each axle at the mean z",
       [](VehicleParams& p, VehicleSetup&, VehicleGraphics& g) {
         // The places start out uneven on purpose: x becomes the mean distance (0.9 + 0.7) / 2 =
         // 0.8 and z the mean (-1.5 - 1.3) / 2 = -1.4.
         p.alignWheels = 1;
         g.wheelRest[0][0] = 0.9f, g.wheelRest[0][2] = -1.5f;
         g.wheelRest[1][0] = -0.7f, g.wheelRest[1][2] = -1.3f;
       },
       [](const VehicleDynamics& v) {
         EXPECT_NEAR(v.graphics.wheelRest[0][0], 0.8, 1e-6);
         EXPECT_NEAR(v.graphics.wheelRest[1][0], -0.8, 1e-6);
         EXPECT_NEAR(v.graphics.wheelRest[0][2], -1.4, 1e-6);
         EXPECT_NEAR(v.graphics.wheelRest[1][2], -1.4, 1e-6);
       }},
      {"track and wheelbase keys move unequal wheels by equal amounts",
       [](VehicleParams& p, VehicleSetup&, VehicleGraphics& g) {
         // The front track is 0.9 + 0.7 = 1.6 and the key asks for 1.8, so each wheel moves out by
         // 0.1 and the asymmetry stays. On the left the wheelbase grows from 2.8 to 3.0, again 0.1
         // at each end.
         g.wheelRest[0][0] = 0.9f, g.wheelRest[1][0] = -0.7f;
         p.frontWheelTrack = 1.8;
         p.leftWheelBase = 3.0;
       },
       [](const VehicleDynamics& v) {
         EXPECT_NEAR(v.graphics.wheelRest[0][0], 1.0, 1e-6);
         EXPECT_NEAR(v.graphics.wheelRest[1][0], -0.8, 1e-6);
         EXPECT_NEAR(v.graphics.wheelRest[0][2], -1.5, 1e-6);
         EXPECT_NEAR(v.graphics.wheelRest[2][2], 1.5, 1e-6);
         EXPECT_NEAR(v.graphics.wheelRest[1][2], -1.4, 1e-6);  // right side: no key
         EXPECT_NEAR(v.graphics.wheelRest[2][0], 0.8, 1e-6);   // rear track: no key
       }},
      {"CGRear 0.6 puts 0.2 on each front and 0.3 on each rear wheel",
       [](VehicleParams&, VehicleSetup& s, VehicleGraphics&) { Fix(s.general[VehicleSetup::kCGRear], 0.6); },
       [](const VehicleDynamics& v) {
         EXPECT_NEAR(v.wheels[0].weightShare, 0.2, 1e-7);
         EXPECT_NEAR(v.wheels[1].weightShare, 0.2, 1e-7);
         EXPECT_NEAR(v.wheels[2].weightShare, 0.3, 1e-7);
         EXPECT_NEAR(v.wheels[3].weightShare, 0.3, 1e-7);
       }},
      {"AISpringRate 1: no load transfer",
       [](VehicleParams& p, VehicleSetup&, VehicleGraphics&) { p.aiSpringRate = 1.0; },
       [](const VehicleDynamics& v) {
         // With the whole load on the springs the transfer share is 1 - 1 = 0, so exact zeros are
         // expected and the full series rate of 66667 remains.
         for (const AIWheel& w : v.wheels) {
           EXPECT_EQ(w.transferFromForce, 0.0f);
           EXPECT_EQ(w.transferFromPitch, 0.0f);
           EXPECT_EQ(w.transferFromRoll, 0.0f);
           EXPECT_NEAR(w.spring, 100000.0 * 200000.0 / 300000.0, 1e-2);
         }
       }},
      {"AISpringRate 0: no spring rate",
       [](VehicleParams& p, VehicleSetup&, VehicleGraphics&) { p.aiSpringRate = 0.0; },
       [](const VehicleDynamics& v) {
         for (const AIWheel& w : v.wheels) {
           EXPECT_EQ(w.spring, 0.0f);
           // The opposite end: the springs carry nothing and each wheel takes a full quarter of
           // the vertical force.
           EXPECT_NEAR(w.transferFromForce, -0.25, 1e-6);
         }
       }},
      {"AIEvenSuspension 1 gives every corner the means",
       [](VehicleParams& p, VehicleSetup& s, VehicleGraphics&) {
         p.aiEvenSuspension = 1.0;
         Fix(s.corner[2][VehicleSetup::kSpring], 200000);
         Fix(s.corner[3][VehicleSetup::kSpring], 200000);
         Fix(s.corner[0][VehicleSetup::kSlowBump], 7000);
       },
       [](const VehicleDynamics& v) {
         // Two corners at 100000 and two at 200000 average 150000. The averaging comes before the
         // series formula; averaging the four finished rates would give another number.
         const double k = 150000.0 * 200000.0 / 350000.0;
         for (const AIWheel& w : v.wheels) {
           EXPECT_NEAR(w.spring, k * 0.5, 1e-2);
           // Raising the slow bump of one corner lifts the mean by 2000 / 4 = 500, so every wheel
           // gets 5500.
           EXPECT_NEAR(w.damper, 2000 * 0.5 + (4000 + 2000 / 4.0), 1e-3);
         }
       }},
      {"launch speed below idle is raised to it",
       [](VehicleParams& p, VehicleSetup&, VehicleGraphics&) { p.launchRpmLogic[0] = 30; },
       [](const VehicleDynamics& v) { EXPECT_EQ(v.launchSpeed, 60.0f); }},
      {"launch speed above the rev limit is lowered to it",
       [](VehicleParams& p, VehicleSetup&, VehicleGraphics&) { p.launchRpmLogic[0] = 2000; },
       [](const VehicleDynamics& v) { EXPECT_EQ(v.launchSpeed, 900.0f); }},
      {"downshift points never below 1.03 x idle",
       [](VehicleParams& p, VehicleSetup&, VehicleGraphics&) { p.idleRpmLogic[0] = p.idleRpmLogic[1] = 500; },
       [](const VehicleDynamics& v) {
         // Idle at 500 puts the floor at 515, above the roughly 404 computed for second gear.
         EXPECT_NEAR(v.downshiftSpeed[2], 515, 1e-3);
         EXPECT_NEAR(v.downshiftSpeed[3], 515, 1e-3);  // 454.47 computed
       }},
      {"fender lift counts in the downforce but not in its arm",
       [](VehicleParams& p, VehicleSetup&, VehicleGraphics&) {
         p.rwPresent = 1;
         p.rwLiftParams[0] = -2.0;
         p.rwDragParams[0] = 0.3;
         p.rwCenter[2] = 0.5;
         p.fender[0].present = 1;
         p.fender[0].liftParams[0] = -1.0;
         p.fender[0].dragParams[0] = 0.1;
       },
       [](const VehicleDynamics& v) {
         EXPECT_NEAR(v.downforce, 3.0, 1e-6);
         EXPECT_NEAR(v.fullDownforce, 3.0, 1e-6);
         // The wing's lever is 1.9, the rear axle's z of 1.4 plus its own 0.5. The fender adds to
         // the divisor but not to the moment: -3.8 / -3 = 1.267.
         EXPECT_NEAR(v.downforceArm, (-2.0 * 1.9) / -3.0, 1e-6);
         EXPECT_NEAR(v.drag[0], 0.1, 1e-7);
         EXPECT_NEAR(v.drag[2], 0.4, 1e-7);
         EXPECT_NEAR(v.baseFrontalDrag, 0.4, 1e-7);
       }},
      {"an axle without brake torque gets inverse 0",
       [](VehicleParams&, VehicleSetup& s, VehicleGraphics&) { Fix(s.general[31], 1.0); },
       [](const VehicleDynamics& v) {
         // At 1.0 the rear axle gets the full 4000 and the front none, where a plain reciprocal
         // would divide by zero.
         EXPECT_EQ(v.wheels[0].inverseAxleBrakeTorque, 0.0f);
         EXPECT_NEAR(v.wheels[2].inverseAxleBrakeTorque, 1.0 / 4000, 1e-9);
       }},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // The framework has already called SetUp once, so tearing down first keeps the calls paired
    // and gives each case an unchanged car.
    TearDown();
    SetUp();
    // The graphics object is passed as an input too, because its wheel places must be changed
    // before Run reads them.
    c.change(*params, *setup, d->graphics);
    Run();
    c.check(*d);
  }
}

TEST_F(AIModelSetup, DownshiftFactorFollowsTheTrackType) {
  const struct {
    const char* type;  // null: no key
    // The road course factor is higher, so the car shifts down sooner: 573 x 0.835 = 478 against
    // 404. The two spellings show that letter case does not matter.
    double factor;
  } kCases[] = {{nullptr, 0.705}, {"Road Course", 0.835}, {"ROAD COURSE", 0.835}, {"Oval", 0.705}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.type ? c.type : "(none)");
    TearDown();
    SetUp();
    if (c.type) SeasonKey("Track Type", c.type);
    else SeasonKey("Other", "x");
    Run();
    EXPECT_NEAR(d->downshiftSpeed[2], 859.5 * 8 / 12 * c.factor, 1e-3);
  }
}

TEST_F(AIModelSetup, ProbeEndsFromTheKeys) {
  // Each probe gets its own distance, and y is shifted by 0.5, so mixed-up probes or a swapped
  // height axis would be noticed.
  for (int n = 0; n < 13; ++n)
    for (int c = 0; c < 3; ++c) params->feelers[n][c] = 0.1f * static_cast<float>(n + 1) + (c == 1 ? 0.5f : 0.0f);
  Run();
  const float* bo = d->bodyOffset_m;
  float w = 0.0f;
  for (int n = 0; n < 13; ++n)
    for (int c = 0; c < 3; ++c) {
      EXPECT_NEAR(d->probeEnds[n][c], params->feelers[n][c] + bo[c], 1e-6) << n;
      // Tracks the farthest probe end from the car's position; the half size must equal it and the
      // body radius add 0.1.
      w = std::max(w, std::sqrt(d->probeEnds[n][0] * d->probeEnds[n][0] + d->probeEnds[n][1] * d->probeEnds[n][1] +
                                d->probeEnds[n][2] * d->probeEnds[n][2]));
    }
  EXPECT_FLOAT_EQ(d->probeHalfSize, w);
  EXPECT_FLOAT_EQ(d->bodyRadius, w + 0.1f);
  // Scrape points: the corner ends narrowed and shortened.
  EXPECT_FLOAT_EQ(d->graphics.scrapePoints[0][0], d->probeEnds[0][0] * 0.95f);
  EXPECT_FLOAT_EQ(d->graphics.scrapePoints[0][2], d->probeEnds[0][2] * 0.7f);
  EXPECT_FLOAT_EQ(d->graphics.scrapePoints[5][2], d->probeEnds[5][2]);

  TearDown();
  SetUp();
  for (int n = 0; n < 13; ++n) params->feelers[n][1] = 0.3f;
  params->feelersAtCGHeight = 1;
  Run();
  // The flag puts the first eight probes level with the centre of gravity, y = 0 in this frame.
  // The other five keep their own height plus the body offset.
  for (int n = 0; n < 13; ++n) EXPECT_NEAR(d->probeEnds[n][1], n < 8 ? 0.0 : 0.3 + d->bodyOffset_m[1], 1e-6) << n;
}

// The local player's car keeps the high-detail model's reference point (the graphics
// origin) as its position: no offset, whatever the graphics were left holding from
// the last set-up or the model's own offset is.
TEST_F(AIModelSetup, LocalPlayersCarKeepsTheHighDetailModelsReferencePoint) {
  Run();
  const float cg_ref = d->cgHeightRef;
  // Taking the offset off turns the wheel height from the centre-of-gravity frame into the
  // graphics frame, about 0.177. That is the height expected once the offset is zero.
  const float wheel_y = d->wheels[0].staticHeight - d->bodyOffset_m[1];
  gHDVehicle.state.bodyOffset[0] = 0.01, gHDVehicle.state.bodyOffset[1] = -0.5, gHDVehicle.state.bodyOffset[2] = 0.02;
  // Control mode 0 selects the local player's car; the first Run above supplied the reference
  // values without it.
  d->controlMode = 0;
  // The second pass sets up an already prepared car again, so an offset that accumulated from one
  // set-up to the next would show.
  for (int setup = 0; setup < 2; ++setup) {
    SCOPED_TRACE(setup);
    d->graphics.bodyOffset[0] = 0.1f, d->graphics.bodyOffset[1] = 0.2f, d->graphics.bodyOffset[2] = 0.3f;
    Run();
    for (int c = 0; c < 3; ++c) {
      EXPECT_EQ(d->bodyOffset_m[c], 0.0f) << c;
      EXPECT_EQ(d->graphics.bodyOffset[c], 0.0f) << c;
    }
    // The wheels sit in that frame; the height reference does not move.
    EXPECT_NEAR(d->wheels[0].position[0], 0.8, 1e-6);
    EXPECT_NEAR(d->wheels[0].position[2], -1.4, 1e-6);
    EXPECT_NEAR(d->wheels[0].staticHeight, wheel_y, 1e-6);
    EXPECT_FLOAT_EQ(d->cgHeightRef, cg_ref);
  }
}

TEST_F(AIModelSetup, UndertrayAndExhaustPoints) {
  params->corners[1].undertray[0] = -0.2, params->corners[1].undertray[1] = 0.05;
  params->engineEmission[0] = 0.3, params->engineEmission[2] = 0.9;
  Run();
  // The corner's values are offsets added to a base at the front axle, (0, -0.4, -1.4). The
  // exhaust point below starts from the same height at the rear axle, z = 1.4.
  EXPECT_NEAR(d->graphics.undertrayPoints[1][0], 0.0 - 0.2, 1e-6);
  EXPECT_NEAR(d->graphics.undertrayPoints[1][1], -0.4 + 0.05, 1e-6);
  EXPECT_NEAR(d->graphics.undertrayPoints[1][2], -1.4, 1e-6);
  EXPECT_NEAR(d->exhaustPoint[0], 0.3, 1e-6);
  EXPECT_NEAR(d->exhaustPoint[1], -0.4, 1e-6);
  EXPECT_NEAR(d->exhaustPoint[2], 1.4 + 0.9, 1e-6);
  EXPECT_EQ(d->soundSet.exhaustPosition[2], d->exhaustPoint[2]);
}

TEST_F(AIModelSetup, UnsprungMassFromAModelFile) {
  // Eight wheel and spindle bodies and the rear axle; the body is not counted.
  std::string pm = "[BODY]\nname=body\nmass=(900)\ninertia=(500,550,120)\npos=(0,0.45,0)\n";
  const char* names[] = {"fl_wheel", "fl_spindle", "fr_wheel", "fr_spindle", "rl_wheel", "rl_spindle", "rr_wheel", "rr_spindle"};
  for (int i = 0; i < 8; ++i)
    pm += std::string("\n[BODY]\nname=") + names[i] + "\nmass=(" + (i % 2 == 0 ? "20" : "10") +
          ")\ninertia=(1,1,1)\npos=(0," + (i % 2 == 0 ? "0.3" : "0.4") + ",0)\n";
  Write("car.pm", pm);
  float m = -1, h = -1;
  VehicleDynamics::UnsprungMassFromModel("car.pm", m, h);
  EXPECT_NEAR(m, 120.0, 1e-4);
  // Mass-weighted mean height: four wheels of 20 at 0.3 and four spindles of 10 at 0.4 give 40 /
  // 120 = 0.333.
  EXPECT_NEAR(h, (80 * 0.3 + 40 * 0.4) / 120.0, 1e-6);
  Write("axle.pm", pm + "\n[BODY]\nname=rear_axle\nmass=(60)\ninertia=(1,1,1)\npos=(0,0.6,0)\n");
  VehicleDynamics::UnsprungMassFromModel("axle.pm", m, h);
  EXPECT_NEAR(m, 180.0, 1e-4);
  EXPECT_NEAR(h, (80 * 0.3 + 40 * 0.4 + 60 * 0.6) / 180.0, 1e-6);
  // Both outputs still hold the axle file's results here, so the zeros show that a failed read
  // overwrites them.
  VehicleDynamics::UnsprungMassFromModel("missing.pm", m, h);
  EXPECT_EQ(m, 0.0f);
  EXPECT_EQ(h, 0.0f);

  // In the set-up the wheels and spindles count at the corners' provisional heights
  // (ride height 0.1 below, radius 0.3136 above the base) and the axle 0.3 above
  // the model's rear wheels, i.e. at 0.5136.
  params->physicalModelFile = OwnedString("axle.pm");
  Run();
  const double h0 = 0.0, yp = h0 - 0.1 + 0.32 * 0.98, m_f = 73.6;
  // The eight corner bodies sit at 0.2136 and the axle at 0.5136, which averages 0.3136.
  const double h_u = (120 * yp + 60 * (yp + 0.3)) / 180.0;
  // The 180 of unsprung mass is taken out of the car's 1000, leaving 820 at 0.4, and the full-tank
  // mass again counts at height 0: 384.45 / 1073.6 = 0.358.
  const double y_cg = (820 * 0.4 + 180 * h_u) / (1000 + m_f);
  EXPECT_NEAR(d->bodyOffset_m[1], -y_cg, 1e-5);
}

TEST_F(AIModelSetup, DegenerateDataGivesZerosAndMessages) {
  // No wheel places, no gear, no masses: every quotient must stay finite.
  for (auto& w : d->graphics.wheelRest) w[0] = w[1] = w[2] = 0.0f;
  params->mass = 0;
  for (double& i : params->inertia) i = 0;
  for (CornerParams& c : params->corners) c.spinInertia = 0;
  params->engineInertia = params->clutchInertia = 0;
  setup->gearTable.gears.clear();
  setup->general[VehicleSetup::kFuel] = SetupSetting{};
  for (int c = 0; c < 4; ++c) Fix(setup->corner[c][VehicleSetup::kSpring], 0);
  Run();
  auto finite = [](float x) { return std::isfinite(x); };
  for (const AIWheel& w : d->wheels) {
    EXPECT_TRUE(finite(w.transferFromForce) && finite(w.transferFromPitch) && finite(w.transferFromRoll));
    EXPECT_TRUE(finite(w.inverseSpinInertia) && finite(w.springShare) && finite(w.staticHeight));
  }
  EXPECT_TRUE(finite(d->inverseMass) && finite(d->inverseInertia[0]) && finite(d->inverseEngineInertia));
  EXPECT_TRUE(finite(d->inverseFuelCapacity) && finite(d->topGearWheelSpeed));
  for (float s : d->downshiftSpeed) EXPECT_TRUE(finite(s));
  // Without gears there is no top ratio to divide the rev limit by, so the result is 0 and a
  // message is logged.
  EXPECT_EQ(d->topGearWheelSpeed, 0.0f);
  EXPECT_EQ(d->wheels[0].transferFromPitch, 0.0f);
  EXPECT_TRUE(Logged("a wheel's z is zero or not finite"));
  EXPECT_TRUE(Logged("the top gear ratio is zero"));
}

TEST_F(AIModelSetup, RevLimitOutOfRangeGivesATwoEntryMap) {
  // NaN compares false with everything, so a range test must be written to reject it. A limit of
  // 1e9 would otherwise ask for over 31 million map entries.
  for (double limit : {0.0, -5.0, 1e9, std::nan("")}) {
    SCOPED_TRACE(limit);
    TearDown();
    SetUp();
    Fix(setup->general[VehicleSetup::kRevLimit], limit);
    Run();
    EXPECT_EQ(d->torqueTableCount, 2);
    EXPECT_EQ(d->torqueTable.size(), 4u);
    EXPECT_TRUE(Logged("out of range; a 2-entry engine map used"));
  }
}

TEST_F(AIModelSetup, TireCompoundValues) {
  Write("Season/Vehicles/t2.tbc",
        "[COMPOUND]\nName=\"A\"\nALL: Radius=0.32 RadiusRPM=0.0001 SpringBase=1000 SpringkPa=0 "
        "RollingResistance=50 AIGripMult=1.2 DryLatLong=(1.5,1.7) WetLatLong=(1.0,1.2) AIPeakSlip=0 "
        "AISens=(0.5,4000) AIWear=2e-8\n\n"
        "[COMPOUND]\nName=\"B\"\nALL: Radius=0.3 SpringBase=0 SpringkPa=0 AIPeakSlip=0.05\n\n");
  d->tyreBrand = gTireManager.AddBrandFile("Season\\Vehicles\\t2.tbc");
  // The brand must exist before a compound is selected from it, so the test ends here if the file
  // was not loaded.
  ASSERT_NE(d->tyreBrand, nullptr);
  gSpecialFX.aiTireWear = 3.0f;
  d->aiGripFactor = 0.9f;
  d->SetTireCompound(2, 0, false);
  const AIWheel& w = d->wheels[2];
  // The file gives radius growth per rpm, while the model works in rad/s; one rad/s is 9.549 rpm.
  const double rpm_growth = 0.0001 * 60.0 / (2.0 * M_PI);  // per rad/s
  // The radius is taken at a speed of 50: 50 / 0.32 = 156.25 rad/s adds 0.149 before the 0.98
  // factor, giving about 0.460.
  EXPECT_NEAR(w.radius, (0.32 + rpm_growth * 50.0 / 0.32) * 0.98, 1e-6);
  EXPECT_NEAR(w.rollingResistance, 50.0 / 1000.0, 1e-7);
  // Grip uses the mean of the two directions, (1.5 + 1.7) / 2 = 1.6, times the AI multiplier; the
  // car's own factor of 0.9 enters only the working grip below.
  EXPECT_NEAR(w.dryGrip, 1.2 * 1.6, 1e-6);
  EXPECT_NEAR(w.wetGrip, 1.2 * 1.1, 1e-6);
  EXPECT_NEAR(w.grip, 1.2 * 1.6 * 0.9, 1e-6);
  // Compound A has a peak slip of 0, which has no reciprocal, so a fixed 17.5 is used. Compound
  // B's 0.05 gives 1 / 0.05 = 20.
  EXPECT_EQ(w.slipStiffness, 17.5f);
  EXPECT_NEAR(w.loadSensitivity, -0.5 / 4000, 1e-10);
  EXPECT_EQ(w.loadCap, 4000.0f);
  EXPECT_NEAR(w.wearRate, 2e-8 * 3.0, 1e-14);
  d->SetTireCompound(1, 1, false);
  EXPECT_EQ(d->wheels[1].rollingResistance, 0.0f);  // spring at 190 not above 0
  EXPECT_NEAR(d->wheels[1].slipStiffness, 20.0, 1e-5);
  // Out of range wheel: nothing changes; a missing compound takes the default tyre.
  d->SetTireCompound(4, 0, false);
  d->SetTireCompound(-1, 0, false);
  // Still the index from the last valid call; both rejected calls asked for 0, so a change would
  // be visible.
  EXPECT_EQ(d->compoundIndex, 1);
  d->SetTireCompound(0, 7, false);
  // The default tyre has a radius of 0.325 and grows by 4e-6 per rad/s, which gives about 0.3191.
  EXPECT_NEAR(d->wheels[0].radius, (0.325 + 4e-6 * 50 / 0.325) * 0.98, 1e-6);
  EXPECT_TRUE(Logged("Tire brand doesn't have compound index 7"));
}

}  // namespace
