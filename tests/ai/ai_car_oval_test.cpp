// The sample car on the computer-driven car model, on the generated oval as the
// scripted-car bench loads it: read and set up without an error line, placed at grid
// place 0, settled on the real height tree, then taken round one lap by a pursuit
// driver of a few lines.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "ai/ai_db.h"
#include "ai/waypoint.h"
#include "common/trace.h"
#include "race/htree.h"
#include "race/vehicle_dynamics.h"
#include "race/vehicle_setup.h"
#include "tests/ai/scripted_bench.h"
#include "tests/support/test_support.h"
#include "vehicle/tire_manager.h"
#include "vehicle/vehicle_params.h"

namespace {

using bench::ScriptedBench;

// One 40 Hz tick, one sub-step at a time, so that every sub-step's ground contacts
// can be seen: the tick's own choice of count and length, each sub-step a one-pass tick.
// False when a wheel found no ground in one of them.
bool TickWatchingTheGround(VehicleDynamics& c, float t) {
  const int32_t passes = c.passes;
  const float pass_dt = c.passDt, fast_dt = c.fastPassDt, threshold = c.spinThresholdSq;
  const float w2 = c.angularVelocity[0] * c.angularVelocity[0] + c.angularVelocity[1] * c.angularVelocity[1] +
                   c.angularVelocity[2] * c.angularVelocity[2];
  const bool fast = w2 > threshold;
  const int32_t n = fast ? passes + 1 : passes;
  c.passes = 1;
  c.passDt = c.fastPassDt = fast ? fast_dt : pass_dt;
  c.spinThresholdSq = 3.4e38f;
  bool ground = true;
  for (int32_t i = 0; i < n; ++i) {
    c.StepAIModel(t);
    // A wheel without ground is 1e37 m above it.
    for (const AIWheel& w : c.wheels) ground = ground && w.compression > -1e6f;
  }
  c.passes = passes, c.passDt = pass_dt, c.fastPassDt = fast_dt, c.spinThresholdSq = threshold;
  return ground;
}

const Waypoint* NearestMain(const float p[3]) {
  const Waypoint* best = nullptr;
  float best_d = 0.0f;
  for (const Waypoint& w : gAIDatabase.waypoints) {
    if (w.branchId != 0) continue;
    const float dx = w.pos[0] - p[0], dz = w.pos[2] - p[2];
    if (!best || dx * dx + dz * dz < best_d) best = &w, best_d = dx * dx + dz * dz;
  }
  return best;
}

// The driver: steer at the main path 15 m ahead, hold 40 m/s, shift up at the upshift
// speed (and out of the launch).
void Pursue(VehicleDynamics& c) {
  const Waypoint* w = NearestMain(c.position);
  for (float ahead = 0.0f; w && w->next && ahead < 15.0f; w = w->next) ahead += w->segmentLength;
  if (!w) return;
  const float tx = w->pos[0] - c.position[0], tz = w->pos[2] - c.position[2];
  const float* R = c.orientation;
  const float lx = R[0] * tx + R[6] * tz, lz = R[2] * tx + R[8] * tz;
  const float steer = -std::atan2(lx, -lz) / c.steerLock;
  c.steering = steer < -1.0f ? -1.0f : steer > 1.0f ? 1.0f : steer;
  const float v = -c.localVelocity[2];
  c.throttle = v < 40.0f ? 1.0f : 0.0f;
  c.brake = v > 43.0f ? 0.3f : 0.0f;
  if (c.engineSpeed > 0.0f && c.shiftTimer <= 0.0f) {
    if (c.gear == 0) c.AIRequestGear(1);
    else if ((c.engineSpeed >= c.upshiftSpeed || (c.launchActive && c.engineSpeed >= c.launchSpeed - 10.0f)) &&
             c.gear < c.forwardGears)
      c.AIRequestGear(c.gear + 1);
  }
}

// Horizontal distance from p to the segment a-b.
float DistanceToSegment(const float p[3], const float a[3], const float b[3]) {
  const float ex = b[0] - a[0], ez = b[2] - a[2], px = p[0] - a[0], pz = p[2] - a[2];
  const float len2 = ex * ex + ez * ez;
  float s = len2 > 0.0f ? (px * ex + pz * ez) / len2 : 0.0f;
  s = s < 0.0f ? 0.0f : s > 1.0f ? 1.0f : s;
  const float dx = px - s * ex, dz = pz - s * ez;
  return std::sqrt(dx * dx + dz * dz);
}

TEST(AICarOnTheOval, SampleCarSettlesAtGridPlaceZeroAndLapsTheMainPath) {
  ScriptedBench b;
  b.AddCar(1);
  // The track's surfaces, so that the event's load builds the height tree: the
  // generator's terrain file for the same oval.
  ASSERT_TRUE(swtest::WriteFile(b.Path("TerrainSource/.keep"), ""));
  ASSERT_TRUE(swtest::WriteFile(b.Path("Season04/Tracks/.keep"), ""));
  std::string trackgen = std::string("'").append(swtest::BinaryDir()).append("/tools/trackgen' '");
  trackgen.append(b.Path("TerrainSource")).append("' --name Oval --terrain-ini '");
  trackgen.append(b.Path("Season04/Tracks/terrain.ini")).append("' >/dev/null");
  ASSERT_EQ(swtest::RunCommand(trackgen), 0);
  ASSERT_TRUE(b.Start());
  std::string cargen = std::string("'").append(swtest::BinaryDir()).append("/tools/cargen' '");
  cargen.append(b.Path("")).append("' >/dev/null");
  ASSERT_EQ(swtest::RunCommand(cargen), 0);
  ASSERT_TRUE(gTireManager.LoadBrands());

  // Read (the .hdv, then the AI setup over it) and set up with level-1 lines logged.
  ASSERT_TRUE(swtest::WriteFile(b.Path("CarLog/.keep"), ""));
  gTrace.Close();
  gTrace.ReadCommandLine("trace=1", "CarLog\\");
  ASSERT_TRUE(gTrace.IsOpen());
  auto params = std::make_unique<VehicleParams>();
  auto setup = std::make_unique<VehicleSetup>();
  auto car = std::make_unique<VehicleDynamics>();
  ASSERT_EQ(ReadVehiclePhysicsFile(*params, "Season04\\Vehicles\\Stellwyn\\Stellwyn07.hdv", *setup, kReadVehicle), 0);
  ASSERT_EQ(ReadVehiclePhysicsFile(*params, "Season04\\Vehicles\\Stellwyn\\ai.svm", *setup, kReadSetup), 0);
  VehicleDynamics& c = *car;
  c.controlMode = 1;
  c.slotId = 0;
  c.ResetWith(*params, *setup);
  gTrace.Close();
  std::string log;
  ASSERT_TRUE(swtest::ReadFile(b.Path("CarLog/trace.txt"), log));
  const size_t header = log.find("TRACE LEVEL = 1");
  ASSERT_NE(header, std::string::npos);
  EXPECT_EQ(log.find_first_not_of(" \r\n", header + 15), std::string::npos) << log;

  // Grid place 0, the wheels just touching the ground under them.
  float spot[3], ori[3];
  ASSERT_TRUE(gAIDatabase.GridSpot(0, spot, ori));
  c.SetPose(spot, ori);
  HatQuery q;
  q.x = spot[0], q.y = spot[1] + 1.0, q.z = spot[2], q.maxRise = 2.0, q.best = static_cast<double>(1e37f);
  float normal[3];
  ASSERT_NE(gHeightTree.QueryGroundNormal(q, normal), nullptr);
  float lowest = 1e30f;
  for (const AIWheel& w : c.wheels) lowest = std::fmin(lowest, w.staticHeight - w.radius);
  c.position[1] = static_cast<float>(q.height) - lowest + 0.01f;

  // Settles within 2 s (engine off: the brake is held), every load positive.
  float t = 0.0f;
  bool ground = true;
  for (int tick = 0; tick < 80; ++tick) ground = TickWatchingTheGround(c, t += 0.025f) && ground;
  EXPECT_TRUE(ground);
  const float speed = std::sqrt(c.velocity[0] * c.velocity[0] + c.velocity[1] * c.velocity[1] +
                                c.velocity[2] * c.velocity[2]);
  EXPECT_LT(speed, 0.02f);
  float load_sum = 0.0f;
  for (const AIWheel& w : c.wheels) {
    EXPECT_GT(w.load, 0.0f);
    load_sum += w.load;
  }
  EXPECT_NEAR(load_sum, c.mass * 9.81f * normal[1], 0.02f * c.mass * 9.81f);

  // One lap under the pursuit driver.
  c.StartEngine(true);
  std::vector<const Waypoint*> main;
  for (const Waypoint& w : gAIDatabase.waypoints)
    if (w.branchId == 0) main.push_back(&w);
  ASSERT_GT(main.size(), 100u);
  std::vector<float> closest(main.size(), 1e30f);
  const double lap = ScriptedBench::LapLength();
  double travelled = 0.0;
  int missed_ticks = 0;
  for (int tick = 0; tick < 40 * 120 && travelled < lap + 30.0; ++tick) {
    float before[3] = {c.position[0], c.position[1], c.position[2]};
    Pursue(c);
    if (!TickWatchingTheGround(c, t += 0.025f)) ++missed_ticks;
    travelled += std::hypot(c.position[0] - before[0], c.position[2] - before[2]);
    for (size_t i = 0; i < main.size(); ++i)
      closest[i] = std::fmin(closest[i], DistanceToSegment(main[i]->pos, before, c.position));
  }
  EXPECT_GE(travelled, lap + 30.0);
  EXPECT_EQ(missed_ticks, 0);
  int far = 0;
  for (size_t i = 0; i < main.size(); ++i)
    if (closest[i] > 3.0f && far++ < 5)
      ADD_FAILURE() << "waypoint at lap distance " << main[i]->lapDistance << " passed at " << closest[i] << " m";
  EXPECT_EQ(far, 0);
}

}  // namespace
