// The computer-driven car model allocates nothing while it steps: 44 cars for 10
// simulated seconds after their first tick.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "common/rotation.h"
#include "tests/ai_model_alloc/allocation_counter.h"
#include "tests/race/ai_car_fixture.h"
#include "tests/race/plane_ground.h"

namespace {

class AIModelAllocation : public racetest::AICarTest {};

TEST_F(AIModelAllocation, FortyFourCarsStepWithoutAllocating) {
  Run();
  racetest::BuildPlaneGround(0.0, 0.0, 0.0);
  std::vector<std::unique_ptr<VehicleDynamics>> cars;
  for (int n = 0; n < 44; ++n) {
    auto c = std::make_unique<VehicleDynamics>();
    for (int i = 0; i < 4; ++i)
      for (int k = 0; k < 3; ++k) c->graphics.wheelRest[i][k] = d->graphics.wheelRest[i][k];
    c->slotId = n;
    c->controlMode = 1;
    c->ResetWith(*params, *setup);
    // Neighbours sit 0.12 rad apart on a circle of radius 100; the last is at 43 * 0.12 = 5.16
    // rad, short of a full turn, so no two cars share a place.
    const float a = 0.12f * static_cast<float>(n);
    c->angles[1] = a;
    EulerToMatrix(c->angles, c->orientation);
    c->position[0] = 100.0f * std::cos(a);
    c->position[1] = c->wheels[0].radius - c->wheels[0].staticHeight;
    c->position[2] = -100.0f * std::sin(a);
    c->StartEngine(true);
    cars.push_back(std::move(c));
  }
  float t = 0.025f;
  // The first step runs before Start, so what it allocates is not counted. StepAIModel takes the
  // running time, hence t grows through the 400 ticks of 0.025 s.
  for (auto& c : cars) c->StepAIModel(t);
  allocation_counter::Start();
  for (int tick = 0; tick < 400; ++tick) {
    t += 0.025f;
    for (auto& c : cars) {
      racetest::PursueCircle(*c, 100.0f, 20.0f);
      c->StepAIModel(t);
    }
  }
  EXPECT_EQ(allocation_counter::Stop(), 0);
  // Forward is negative z in the car's axes. Cars standing still could pass the count without
  // proving much.
  EXPECT_GT(-cars[0]->localVelocity[2], 5.0f);  // they did drive
}

}  // namespace
