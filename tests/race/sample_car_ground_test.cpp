// The sample car on the generated oval's road, with the body its template built
// carrying its own probes: standing, and driven round a lap by its computer driver,
// no probe meets the ground. A probe end below the road would hit it every tick and lift the car.
// The probes are tested every frame, whether or not the car's own wall test is due.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <set>
#include <sstream>
#include <string>

#include "ai/steward.h"
#include "race/scene_instances.h"
#include "race/searchgrid.h"
#include "race/vehicle_contacts.h"
#include "tests/support/reset_managers.h"
#include "tests/support/test_support.h"
#include "tools/ai_lap_probe/oval_run.h"

namespace {

bool Named(const VornInstance* in, const char* prefix) {
  return std::string(in->name).rfind(prefix, 0) == 0;
}

class SampleCarGround : public ::testing::Test {
 protected:
  void SetUp() override {
    swtest::ResetAllManagers();
    dir.Enter();
    ASSERT_TRUE(swtest::WriteOvalAndCars(dir.path()));
    ovalrun::Seed(11);
    // The triggers' responses, bound as the scene loads: the lines are no walls.
    VornEngine::ResetForTest();
    ASSERT_EQ(VornEngine::Create(&engine, nullptr, 0, 0, VornEngine::kInitNoDisplay), 0);
    gSteward.Setup();
    std::string error;
    ASSERT_TRUE(world.Open(dir.path(), error)) << error;
    // The event's order: the grid's extents, then the world filed in it.
    VornScene* scene = gVidMan.trackScene;
    gSearchGrid.Build(scene);
    ASSERT_GT(gSearchGrid.xScale, 0.0f);
    ASSERT_GT(gSearchGrid.zScale, 0.0f);
    gCollisionWorld.Build(scene);
    ForEachSceneInstance(scene, [this](VornInstance* in) {
      if (Named(in, "ROAD") || Named(in, "PITROAD") || Named(in, "INFIELD")) {
        for (const VornMesh* m = in->meshes; m; m = m->next) ground.insert(m);
        ++roadInstances;
      }
    });
    ASSERT_GT(roadInstances, 0);
    float pos[3], ori[3];
    ASSERT_TRUE(gAIDatabase.GridSpot(0, pos, ori));
    ASSERT_TRUE(world.AddCar(0, pos, ori, 0, error)) << error;
    ASSERT_TRUE(car().graphics.ownsBody) << "the car carries no body of its own";
    ovalrun::OvalWorld::Start(0);
  }
  void TearDown() override {
    world.Close();
    VornEngine::ResetForTest();
    swtest::ResetAllManagers();
  }
  static VehicleDynamics& car() { return gDynMan.slots[0].dynamics; }

  // Ground records among the contact pool's; each described in `what`.
  int GroundRecords(std::ostringstream& what) const {
    int n = 0;
    for (int32_t i = 0; i < contacts::PoolCount(); ++i) {
      const ContactRecord& r = contacts::PoolRecord(i);
      if (!ground.count(contacts::PoolMesh(i))) continue;
      ++n;
      what << " probe " << r.probe << " at (" << r.hitPoint[0] << ", " << r.hitPoint[1] << ", " << r.hitPoint[2]
           << ") depth " << r.depth << ";";
    }
    return n;
  }
  // All 13 probes against the targets round the car, as the wall test makes them:
  // the ground records.
  int ProbeTheGround(std::ostringstream& what) const {
    VehicleDynamics& c = car();
    contacts::EmptyPool();
    const float r = c.SetProbes(nullptr);
    gSearchGrid.VisitTargets(c.graphics.bodyInstance, c.position, r);
    c.UpdateProbeCentre();
    c.CollectProbeContacts();
    return GroundRecords(what);
  }
  // The frame's own resolution (its pool), then the probes whether or not the car's
  // wall test was due.
  void CheckFrame(int64_t frame) {
    std::ostringstream what;
    int hits = GroundRecords(what);
    hits += ProbeTheGround(what);
    tested += 1;
    if (hits > 0 && ++failedFrames <= 5) {
      const VehicleDynamics& c = car();
      ADD_FAILURE() << "frame " << frame << ", car at (" << c.position[0] << ", " << c.position[1] << ", "
                    << c.position[2] << "):" << what.str();
    }
  }

  swtest::ScopedTempDir dir;
  VornEngine* engine = nullptr;
  ovalrun::OvalWorld world;
  std::set<const VornMesh*> ground;
  int roadInstances = 0;
  int64_t tested = 0;
  int failedFrames = 0;
};

TEST_F(SampleCarGround, StandingOnTheRoadNoProbeMeetsTheGround) {
  // Parked: the driver writes nothing, the brake holds; the model settles the car.
  VehicleSlot& s = gDynMan.slots[0];
  s.driver.states.aiState = 3;
  car().throttle = 0.0f, car().brake = 1.0f;
  const float y0 = car().position[1];
  for (int64_t f = 0; f < 120; ++f) {
    ovalrun::OvalWorld::Frame();
    CheckFrame(f);
  }
  EXPECT_EQ(failedFrames, 0);
  // Settled on its wheels, not lifted off the road.
  EXPECT_LT(std::fabs(car().position[1] - y0), 0.1f);
  EXPECT_LT(std::fabs(car().velocity[1]), 0.05f);
  // The check sees the road: the bottom probe's end put 30 cm below the wheels' bottoms is met.
  float lowest = 0.0f;
  for (const AIWheel& w : car().wheels) lowest = std::fmin(lowest, w.staticHeight - w.radius);
  car().probeEnds[12][1] = lowest - 0.3f;
  std::ostringstream what;
  EXPECT_GT(ProbeTheGround(what), 0);
}

TEST_F(SampleCarGround, DrivenRoundALapNoProbeMeetsTheGround) {
  const Waypoint& w0 = *gAIDatabase.GetWaypoint(0);
  VehicleDynamics& c = car();
  double before = ovalrun::PastPlane(w0, c.position);
  int crossings = 0;
  int64_t f = 0;
  float fastest = 0.0f;
  // From the grid the car crosses the line once to start its lap and once to end it.
  for (; f < static_cast<int64_t>(150.0 / ovalrun::kFrame) && crossings < 2; ++f) {
    ovalrun::OvalWorld::Frame();
    CheckFrame(f);
    const double now = ovalrun::PastPlane(w0, c.position);
    if (before < 0.0 && now >= 0.0 && now - before < 10.0) ++crossings;
    before = now;
    fastest = std::fmax(fastest, std::sqrt(c.velocity[0] * c.velocity[0] + c.velocity[2] * c.velocity[2]));
  }
  EXPECT_EQ(crossings, 2) << "after " << f << " frames";
  EXPECT_GT(fastest, 30.0f) << "the car never got up to speed";
  EXPECT_EQ(failedFrames, 0) << "of " << tested << " frames";
}

}  // namespace
