// 43 cars and the pace car on the computer-driven car model, run through the race
// field's 320 Hz step in 1/40 s frames, against the same field in replay mode, whose
// step does nothing. Prints simulated seconds per wall second of both and their ratio.
// The model's work includes its 8 Hz brake heat, 1 Hz wear and failures and the
// periodic table rebuilds. A second benchmark sets the performance-table build
// beside one car's 40 Hz tick: builds per second, ticks per second and their ratio.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>

#include "common/rotation.h"
#include "engine/vidman.h"
#include "presentation/specialfx.h"
#include "race/collision_world.h"
#include "race/dynman.h"
#include "race/htree.h"
#include "race/vehicle_setup.h"
#include "vehicle/vehicle_params.h"

namespace {

constexpr int kCars = 44;
constexpr float kRadius = 150.0f;

// Leaves a setting one possible value: with step 0, count 1 and index 0, min is all that counts.
void Fix(SetupSetting& s, double v) { s.min = v, s.step = 0, s.count = 1, s.index = 0; }

// A plain stock car: 1500 kg, four gears, default tyres.
void MakeCar(VehicleParams& p, VehicleSetup& s) {
  p.mass = 1500;
  p.cgHeight = 0.45;
  p.inertia[0] = 1500, p.inertia[1] = 1700, p.inertia[2] = 400;
  for (double& t : p.aiTorqueStab) t = 1.0;
  p.aiMinPassesPerTick = 4;
  p.aiRotationThreshold = 3;
  p.frontWheelTrack = p.rearWheelTrack = 1.6;
  p.leftWheelBase = p.rightWheelBase = 2.75;
  for (CornerParams& c : p.corners) c.springMult = 1, c.spinInertia = 1.0, c.brakeTorque = 4000, c.frictionTorque = 20;
  p.idleRpmLogic[0] = p.idleRpmLogic[1] = 100;
  p.launchRpmLogic[0] = 400;
  p.torquePointCount = 2;
  p.torquePoints[0] = {0.0, -10.0, 150.0};
  p.torquePoints[1] = {1000.0, -60.0, 400.0};
  p.forwardGears = 4;
  p.engineInertia = 0.15;
  for (int c = 0; c < 4; ++c) {
    Fix(s.corner[c][VehicleSetup::kRideHeight], 0.1);
    Fix(s.corner[c][VehicleSetup::kSpring], 100000);
    Fix(s.corner[c][VehicleSetup::kPressure], 150);
  }
  for (SetupSetting& g : s.general) Fix(g, 0.0);
  Fix(s.general[VehicleSetup::kCGRight], 0.5);
  Fix(s.general[VehicleSetup::kCGRear], 0.5);
  Fix(s.general[VehicleSetup::kFuel], 60);
  Fix(s.general[VehicleSetup::kRevLimit], 900);
  Fix(s.general[31], 0.45);
  s.gearTable.bevel = {1, 1};
  s.gearTable.finals = {{1, 4}};
  s.gearTable.gears = {{1, 3}, {1, 3}, {1, 2}, {2, 3}, {1, 1}};
  // Gives the five settings from kReverse on the gear-table rows 0 to 4. Fix has set their index
  // to 0, so this has to run after the loop over general, or all five would stay on row 0.
  for (int k = 0; k < 5; ++k) s.general[VehicleSetup::kReverse + k].index = k;
}

// Steer at the point 15 m further round the circle; hold 30 m/s; shift up.
void Pursue(VehicleDynamics& c) {
  // 15 m on a 150 m circle is 0.1 rad. The cars go round with this angle falling, hence the minus:
  // from (150, 0) the target is about (149.25, -14.98).
  const float a = std::atan2(c.position[2], c.position[0]) - 15.0f / kRadius;
  const float tx = kRadius * std::cos(a) - c.position[0], tz = kRadius * std::sin(a) - c.position[2];
  const float* R = c.orientation;
  // Turns the offset into the car's own axes, where forward is -z; height is left out because the
  // ground is flat. At (150, 0) with no yaw, lx is -0.75 and lz -14.98, an angle of -0.05 rad, so
  // steering becomes 0.05 / steerLock.
  const float lx = R[0] * tx + R[6] * tz, lz = R[2] * tx + R[8] * tz;
  const float steer = -std::atan2(lx, -lz) / c.steerLock;
  c.steering = steer < -1.0f ? -1.0f : steer > 1.0f ? 1.0f : steer;
  c.throttle = -c.localVelocity[2] < 30.0f ? 1.0f : 0.0f;
  c.brake = 0.0f;
  // Nothing is requested while the engine is stopped or a shift is still running, so one gear
  // change is not asked for again in the middle of another.
  if (c.engineSpeed > 0.0f && c.shiftTimer <= 0.0f) {
    if (c.gear == 0) c.AIRequestGear(1);
    else if ((c.engineSpeed >= c.upshiftSpeed || (c.launchActive && c.engineSpeed >= c.launchSpeed - 10.0f)) &&
             c.gear < c.forwardGears)
      c.AIRequestGear(c.gear + 1);
  }
}

// The field in `mode`, on the circle; then `frames` frames of 1/40 s. Wall seconds.
double RunField(int mode, int frames) {
  // Ground, slots and cars are set up anew on every call, so the two modes start from the same
  // field.
  BuildFlatGround(1000.0f);
  gDynMan.ResetAllSlots();
  auto params = std::make_unique<VehicleParams>();
  auto setup = std::make_unique<VehicleSetup>();
  MakeCar(*params, *setup);
  for (int n = 0; n < kCars; ++n) {
    const int id = n == kCars - 1 ? 48 : n;  // the pace car's slot
    VehicleDynamics& c = gDynMan.slots[id].dynamics;
    c.SetControlMode(mode, false);
    c.ResetWith(*params, *setup);
    // 0.14 rad is 21 m of arc. The 44 cars take up 43 * 0.14 = 6.02 rad of the full 6.28, which
    // leaves about 39 m between the last car and the first.
    const float a = 0.14f * static_cast<float>(n);
    c.angles[0] = c.angles[2] = 0.0f;
    c.angles[1] = a;
    EulerToMatrix(c.angles, c.orientation);
    c.position[0] = kRadius * std::cos(a);
    c.position[1] = c.wheels[0].radius - c.wheels[0].staticHeight;
    c.position[2] = -kRadius * std::sin(a);
    c.StartEngine(true);
    gCollisionWorld.AddVehicle(c);
  }
  gDynMan.activeCount = gDynMan.BuildActiveList();
  // An earlier run leaves the clock at its end time. Clock and tick count go back to 0 together,
  // so that the first frame covers 0.025 s, or 8 steps at 320 Hz.
  gVidMan.raceClock = 0.0;
  gDynMan.SyncPhysicsTicks(0.0);
  const auto start = std::chrono::steady_clock::now();
  for (int f = 0; f < frames; ++f) {
    // Runs in both modes, so the cost of steering the cars is part of the replay baseline too.
    for (int n = 0; n < kCars; ++n) Pursue(gDynMan.slots[n == kCars - 1 ? 48 : n].dynamics);
    gVidMan.raceClock += 0.025;
    gDynMan.StepVehicles();
  }
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // The next call adds the same slots to the collision world again, so they are taken out here,
  // after the clock has been read.
  for (int n = 0; n < kCars; ++n) gCollisionWorld.RemoveVehicle(gDynMan.slots[n == kCars - 1 ? 48 : n].dynamics);
  return wall;
}

void BM_AICarModelField(benchmark::State& state) {
  constexpr int kFrames = 400;  // 10 simulated seconds
  double model = 0, baseline = 0;
  for (auto _ : state) {
    model = RunField(1, kFrames);
    baseline = RunField(3, kFrames);
  }
  const double sim = kFrames * 0.025;
  // If the model takes 0.1 s of wall time and replay 0.02 s, the rates are 100 and 500 and the
  // ratio is 0.2.
  const double model_rate = sim / model, base_rate = sim / baseline;
  state.counters["model_sim_per_wall"] = model_rate;
  state.counters["replay_sim_per_wall"] = base_rate;
  state.counters["ratio"] = model_rate / base_rate;
  std::printf("car model: %.1f simulated s per wall s (goal 100); replay baseline: %.1f; ratio %.4f\n", model_rate,
              base_rate, model_rate / base_rate);
}
BENCHMARK(BM_AICarModelField)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_BuildAIPerformanceTables(benchmark::State& state) {
  constexpr int kTicks = 4000, kBuilds = 4000;
  double builds_per_s = 0, ticks_per_s = 0;
  for (auto _ : state) {
    BuildFlatGround(1000.0f);
    auto params = std::make_unique<VehicleParams>();
    auto setup = std::make_unique<VehicleSetup>();
    MakeCar(*params, *setup);
    // A single car outside gDynMan, stepped directly, so the field's own work does not count
    // towards a tick.
    auto car = std::make_unique<VehicleDynamics>();
    car->controlMode = 1;
    car->ResetWith(*params, *setup);
    car->position[0] = kRadius;
    car->position[1] = car->wheels[0].radius - car->wheels[0].staticHeight;
    car->StartEngine(true);
    float t = 0.0f;
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kTicks; ++i) {
      Pursue(*car);
      // The time is advanced before the call, so the ticks run from 0.025 s to about 100 s.
      car->StepAIModel(t += 0.025f);
    }
    ticks_per_s = kTicks / std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    start = std::chrono::steady_clock::now();
    // Alternates the flag so that both kinds of build are timed equally often, 2000 times each, on
    // a car that has already driven.
    for (int i = 0; i < kBuilds; ++i) car->BuildAIPerformanceTables(i % 2 == 0);
    builds_per_s = kBuilds / std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // Counts as a use of the result, which keeps the builds from being optimised away.
    benchmark::DoNotOptimize(car->cornerSpeedTable[7]);
  }
  state.counters["builds_per_s"] = builds_per_s;
  state.counters["ticks_per_s"] = ticks_per_s;
  // At 0.25, one build takes as long as four ticks.
  state.counters["ratio"] = builds_per_s / ticks_per_s;
  std::printf("table builds: %.0f per s; one car's 40 Hz ticks: %.0f per s; ratio %.4f\n", builds_per_s, ticks_per_s,
              builds_per_s / ticks_per_s);
}
BENCHMARK(BM_BuildAIPerformanceTables)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
