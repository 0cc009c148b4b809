// What the player's car publishes to the race field, and what a failed tick leaves:
// every field of the published state follows its source in the model, and a tick
// whose sub-step leaves a state that is not sane goes back to where the tick began.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "race/dynman.h"
#include "race/step_probe.h"
#include "shell/plrfile.h"
#include "tests/vehicle/vehdata_fixture.h"
#include "vehicle/hdvehicle.h"

namespace {

class HDStateTest : public swtest::SampleCarTest {
 protected:
  void SetUp() override {
    SampleCarTest::SetUp();
    if (HasFatalFailure()) return;
    gDynMan.ResetAllSlots();
  }
  void TearDown() override {
    race::SetStepProbe(nullptr);
    SampleCarTest::TearDown();
  }
  // The state published again after a move of its source (a move by nothing).
  static void Publish(HDVehicle& h) {
    const double none[3] = {0, 0, 0};
    h.Translate(none);
  }
};

// Each published field, moved through its own source: it changes and then reads the
// source's value (the dynamics object, the graphics, force feedback and telemetry
// read nothing else of the model).
TEST_F(HDStateTest, EveryPublishedFieldFollowsItsSource) {
  HDVehicle& h = BuildPlayerCar(1);
  using Move = std::function<void(HDVehicle&)>;
  using Read = std::function<double(const HDVehicle&)>;
  struct Case {
    const char* field;
    Move move;
    Read source;
    Read published;
  };
  const Case cases[] = {
      {"throttle", [](HDVehicle& v) { v.throttle = 0.625; }, [](const HDVehicle& v) { return v.throttle; },
       [](const HDVehicle& v) { return v.state.throttle; }},
      {"steering", [](HDVehicle& v) { v.controlState.steer = -0.375; },
       [](const HDVehicle& v) { return v.controlState.steer; }, [](const HDVehicle& v) { return v.state.steering; }},
      {"steeringRatio", [](HDVehicle& v) { v.controlState.lockFraction = 0.8125; },
       [](const HDVehicle& v) { return v.controlState.lockFraction; },
       [](const HDVehicle& v) { return v.state.steeringRatio; }},
      {"brake", [](HDVehicle& v) { v.brake = 0.4375; }, [](const HDVehicle& v) { return v.brake; },
       [](const HDVehicle& v) { return v.state.brake; }},
      {"fuel", [](HDVehicle& v) { v.fuelLoad = 12.5; }, [](const HDVehicle& v) { return v.fuelLoad; },
       [](const HDVehicle& v) { return v.state.fuel; }},
      {"damageSum", [](HDVehicle& v) { v.aero.bodyDragBase += 0.125; },
       [](const HDVehicle& v) { return v.AeroDamageSum(); }, [](const HDVehicle& v) { return v.state.damageSum; }},
      {"maxWheelValue", [](HDVehicle& v) { v.corners[2].bend = 0.0625; },
       [](const HDVehicle& v) { return v.corners[2].bend; }, [](const HDVehicle& v) { return v.state.maxWheelValue; }},
      {"engineSpeed", [](HDVehicle& v) { v.driveline.engineSpeed = 321.5; },
       [](const HDVehicle& v) { return v.driveline.engineSpeed; },
       [](const HDVehicle& v) { return v.state.engineSpeed; }},
      {"maxEngineSpeed", [](HDVehicle& v) { v.driveline.revLimit = 777.25; },
       [](const HDVehicle& v) { return v.driveline.revLimit; },
       [](const HDVehicle& v) { return v.state.maxEngineSpeed; }},
      {"gear", [](HDVehicle& v) { v.driveline.gear = 3; },
       [](const HDVehicle& v) { return static_cast<double>(v.driveline.gear); },
       [](const HDVehicle& v) { return static_cast<double>(v.state.gear); }},
      {"engineLife", [](HDVehicle& v) { v.engine.life = 55.5; }, [](const HDVehicle& v) { return v.engine.life; },
       [](const HDVehicle& v) { return v.state.engineLife; }},
      {"engineEffects", [](HDVehicle& v) { v.engine.effects[1] = 0.75; },
       [](const HDVehicle& v) { return v.engine.effects[1]; },
       [](const HDVehicle& v) { return v.state.engineEffects[1]; }},
      {"starterTimer", [](HDVehicle& v) { v.engine.starterTimer = 1.25; },
       [](const HDVehicle& v) { return v.engine.starterTimer; },
       [](const HDVehicle& v) { return v.state.starterTimer; }},
      {"wheel spin", [](HDVehicle& v) { v.corners[1].spin = -44.5; }, [](const HDVehicle& v) { return v.corners[1].spin; },
       [](const HDVehicle& v) { return v.state.wheels[1].spin; }},
      {"wheel slideSpeed", [](HDVehicle& v) { v.corners[3].slideSpeed = 2.5; },
       [](const HDVehicle& v) { return v.corners[3].slideSpeed; },
       [](const HDVehicle& v) { return v.state.wheels[3].slideSpeed; }},
      {"wheel maxFriction", [](HDVehicle& v) { v.corners[0].maxFriction = 5432.0; },
       [](const HDVehicle& v) { return v.corners[0].maxFriction; },
       [](const HDVehicle& v) { return v.state.wheels[0].maxFriction; }},
      {"wheel adhesion", [](HDVehicle& v) { v.corners[2].adhesion = 0.375; },
       [](const HDVehicle& v) { return v.corners[2].adhesion; },
       [](const HDVehicle& v) { return v.state.wheels[2].adhesion; }},
      {"wheel brakeTemperature", [](HDVehicle& v) { v.corners[1].brakeTemp_k = 650.5; },
       [](const HDVehicle& v) { return v.corners[1].brakeTemp_k; },
       [](const HDVehicle& v) { return v.state.wheels[1].brakeTemperature; }},
      {"velocity", [](HDVehicle& v) { v.body->velocity.z = -12.5; }, [](const HDVehicle& v) { return v.body->velocity.z; },
       [](const HDVehicle& v) { return v.state.velocity[2]; }},
      {"angularVelocity", [](HDVehicle& v) { v.body->SetAngularVelocity({0, 0.25, 0}); },
       [](const HDVehicle& v) { return v.body->angularVelocity.y; },
       [](const HDVehicle& v) { return v.state.angularVelocity[1]; }},
      {"forceSum", [](HDVehicle& v) { v.body->force.x = 987.5; }, [](const HDVehicle& v) { return v.body->force.x; },
       [](const HDVehicle& v) { return v.state.forceSum[0]; }},
      {"inverseMass", [](HDVehicle& v) { v.body->inverseMass = 0.001; },
       [](const HDVehicle& v) { return v.body->inverseMass; }, [](const HDVehicle& v) { return v.state.inverseMass; }},
      {"bodyOffset", [](HDVehicle& v) { v.originOffset.y = 0.125; }, [](const HDVehicle& v) { return v.originOffset.y; },
       [](const HDVehicle& v) { return v.state.bodyOffset[1]; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.field);
    Publish(h);
    const double before = c.published(h);
    c.move(h);
    Publish(h);
    EXPECT_NE(c.published(h), before);
    EXPECT_EQ(c.published(h), c.source(h));
  }
}

// A falling car whose tick is split (a force spike at the first midpoint rejects the
// whole-tick step, the retried shorter step stands) and whose second sub-step then goes
// wrong: every body, the engine and the wheels are back where the tick began, not
// where the second sub-step began; the car is stopped and the failure counted.
TEST_F(HDStateTest, AFailedSubStepRestoresTheTicksStart) {
  HDVehicle& h = BuildPlayerCar(1);
  for (int32_t k = 1; k <= 4; ++k) h.Step(k / 160.0);  // falling, under way
  struct Body {
    Vec3 position;
    Mat3 orientation;
  };
  std::vector<Body> start;
  for (int32_t i = 0; i < h.model.bodyCount; ++i)
    start.push_back({h.model.bodies[i].position, h.model.bodies[i].orientation});
  double angles[4];
  for (int32_t i = 0; i < 4; ++i) angles[i] = h.corners[i].wheelAngle;
  const double engine = h.driveline.engineSpeed;
  int32_t pass = 0;
  race::SetStepProbe([&h, &pass](const char* name, int32_t) {
    if (std::string(name) != "HDVehicle::ComputeAeroForces") return;
    ++pass;
    // Pass 2 is the first midpoint, 3 the retried step's, 4 the next sub-step's start.
    h.externalForce = pass == 2 ? Vec3{0, 2e6, 0} : pass == 4 ? Vec3{std::nan(""), 0, 0} : Vec3();
  });
  const int32_t failed = h.nonFiniteSteps;
  h.Step(5 / 160.0);
  race::SetStepProbe(nullptr);
  ASSERT_GE(pass, 4) << "the tick was not split";
  EXPECT_EQ(h.nonFiniteSteps, failed + 1);
  for (int32_t i = 0; i < h.model.bodyCount; ++i) {
    const PModelBody& b = h.model.bodies[i];
    SCOPED_TRACE(b.name);
    EXPECT_EQ(b.position, start[static_cast<size_t>(i)].position);
    EXPECT_EQ(std::memcmp(b.orientation.m, start[static_cast<size_t>(i)].orientation.m, sizeof b.orientation.m), 0);
    EXPECT_EQ(b.velocity, Vec3());
  }
  for (int32_t i = 0; i < 4; ++i) {
    EXPECT_EQ(h.corners[i].wheelAngle, angles[i]) << i;
    EXPECT_EQ(h.corners[i].spin, 0.0) << i;
  }
  EXPECT_EQ(h.driveline.engineSpeed, engine);
  EXPECT_EQ(h.time, 5 / 160.0);
}

}  // namespace
