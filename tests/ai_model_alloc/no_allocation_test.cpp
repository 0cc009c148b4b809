// The computer-driven car model allocates nothing while it steps: 44 cars for 10
// simulated seconds after their first tick, with the program's allocation functions
// replaced by counting ones (a program of its own, so no other test shares them).
#if defined(__GNUC__) && !defined(__clang__)
// The counting functions pair malloc with free themselves; GCC's check sees only
// the replaced names.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <new>
#include <vector>

#include "common/rotation.h"
#include "tests/race/ai_car_fixture.h"
#include "tests/race/plane_ground.h"

namespace {
std::atomic<bool> gCounting{false};
std::atomic<long> gAllocations{0};
}  // namespace

void* operator new(std::size_t n) {
  if (gCounting.load(std::memory_order_relaxed)) gAllocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t n) { return operator new(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
  if (gCounting.load(std::memory_order_relaxed)) gAllocations.fetch_add(1, std::memory_order_relaxed);
  return std::malloc(n ? n : 1);
}
void* operator new[](std::size_t n, const std::nothrow_t& t) noexcept { return operator new(n, t); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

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
  for (auto& c : cars) c->StepAIModel(t);
  gAllocations = 0;
  gCounting = true;
  for (int tick = 0; tick < 400; ++tick) {
    t += 0.025f;
    for (auto& c : cars) {
      racetest::PursueCircle(*c, 100.0f, 20.0f);
      c->StepAIModel(t);
    }
  }
  gCounting = false;
  EXPECT_EQ(gAllocations.load(), 0);
  EXPECT_GT(-cars[0]->localVelocity[2], 5.0f);  // they did drive
}

}  // namespace
