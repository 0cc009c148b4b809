// Loose objects: the probes of meshes and wheels, the midpoint step with its
// spring-damper contacts and sweep, and the rest, hold and retirement rules.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "ai/ai_db.h"
#include "ai/aiw_writer.h"
#include "race/collision_world.h"
#include "race/htree.h"
#include "race/loose_object.h"
#include "race/searchgrid.h"
#include "engine/mesh.h"
#include "shell/plrfile.h"
#include "tests/race/world_fixture.h"

namespace {

using racetest::WorldSceneTest;
using K = CollisionBodyKind;

constexpr double kConeMass = 2.5, kConeStiffness = 1425.6, kConeDamping = 72.0;

class LooseObjectTest : public WorldSceneTest {
 protected:
  void SetUp() override {
    WorldSceneTest::SetUp();
    // Ground slab, its top at y = 0, and the height tree's flat ground under it.
    Box("GROUND", {100, 1, 100}, {0, 0, 0}, kCollTarget, {0, -0.5f, 0});
    BuildFlatGround(50.0f);
  }
  // A box whose faces look outwards, its mesh prepared as a scene load prepares it
  // (the collision triangles' planes and centres).
  VornInstance* Box(const char* name, const V3& size, const V3& at, uint32_t flags, const V3& centre = {0, 0, 0}) {
    MtsMeshDesc m = BoxMesh(size, centre);
    std::vector<uint16_t>& ix = m.surfaces[0].indices;
    for (size_t i = 0; i + 2 < ix.size(); i += 3) std::swap(ix[i + 1], ix[i + 2]);
    m.triangles.clear();
    m.planes.clear();
    m.AddAllTriangles();
    VornInstance* in = AddMesh(name, m, at, flags);
    if (in->meshes) in->meshes->Prepare(0);
    return in;
  }
  void BuildWorld() {
    gSearchGrid.Build(scene());
    gCollisionWorld.Build(scene());
  }
  // A straight road along -z at x = 0, 6 m to either side (lateral axis -x).
  void LoadRoad() {
    AiwDescription d;
    for (int i = 0; i < 20; ++i) {
      Waypoint w;
      w.pos[2] = -10.0f * static_cast<float>(i) + 50.0f;
      w.perp[0] = -1.0f;
      w.normal[1] = 1.0f;
      w.width[0] = w.width[1] = 6.0f;
      w.width[2] = w.width[3] = 8.0f;
      w.drivableWidth[0] = w.drivableWidth[1] = 6.0f;
      w.lapDistance = 10.0f * static_cast<float>(i);
      w.branchId = 0;
      w.linkIndex[0] = i - 1;
      w.linkIndex[1] = i + 1 < 20 ? i + 1 : -1;
      d.waypoints.push_back(w);
    }
    Write("road.aiw", WriteAiw(d));
    ASSERT_TRUE(gAIDatabase.LoadFile("road.aiw"));
    gAIDatabase.Restart();
  }
  static double DeepestProbe(const LooseObject& o) {
    double deepest = -1e9;
    for (int32_t i = 1; i < o.probeCount; ++i) {
      const Vec3 e = Mat3::TransformPoint(o.body.orientation, o.body.position,
                                          {o.probeEnds[i][0], o.probeEnds[i][1], o.probeEnds[i][2]});
      deepest = std::max(deepest, -e.y);
    }
    return deepest;
  }
  static bool Hidden(const VornInstance* in) {
    int main = 1;
    in->GetVisibility(&main, nullptr);
    return main == 0;
  }
};

// Farthest-point sampling on a hand-worked mesh of 10 vertices: ties go to the
// first vertex, the ends are lengthened, the first sample goes last.
TEST_F(LooseObjectTest, BuildProbesSamplesAHandWorkedMesh) {
  MtsMeshDesc mesh = BoxMesh({1, 1, 1}, {0, 0, 0});
  const float v[10][3] = {{1, 0, 0},  {0, 2, 0}, {0, -2, 0},     {0, 0, 1.5f}, {0, 0, -1.5f},
                          {-1, 0, 0}, {0.5f, 0.5f, 0}, {0, 0.1f, 0}, {0.2f, 0, 0.2f}, {0, 0, 0}};
  MtsSurfaceDesc& s = mesh.surfaces[0];
  s.vertices.clear();
  for (const auto& p : v) {
    MtsVertex x;
    for (int c = 0; c < 3; ++c) x.pos[c] = p[c];
    s.vertices.push_back(x);
  }
  s.indices = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 1};
  mesh.triangles.clear();
  mesh.planes.clear();
  mesh.AddAllTriangles();
  LooseObject o;
  o.instance = AddMesh("PART1", mesh, {0, 0, 0}, kMovable);
  // sqrt(2) m / k + 0.015 = 0.025.
  o.SetMassInertia(1.0, {1, 1, 1});
  o.SetContactConstants(100.0 * std::sqrt(2.0), 10.0, 0.5);
  o.BuildProbes();
  // Samples 1 (tied with 2), 2, 3 (tied with 4), 4, 0 (tied with 5), 5, 7, 6.
  const double k = (std::sqrt(0.5) + 0.025) / std::sqrt(0.5);
  const double want[9][3] = {{0, 0, 0},        {0, -2.025, 0}, {0, 0, 1.525}, {0, 0, -1.525},       {1.025, 0, 0},
                             {-1.025, 0, 0},   {0, 0.125, 0},  {0.5 * k, 0.5 * k, 0}, {0, 2.025, 0}};
  ASSERT_EQ(o.probeCount, 9);
  for (int i = 0; i < 9; ++i)
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(o.probeEnds[i][c], want[i][c], 1e-6) << i << " " << c;
  EXPECT_NEAR(o.probeReach, 2.025, 1e-6);
  ASSERT_NE(o.instance->Probes(), nullptr);

  // Fewer than 8 vertices: every one is a probe; a vertex at the origin stays there.
  MtsMeshDesc small = mesh;
  small.surfaces[0].vertices.resize(4);
  small.surfaces[0].vertices[3].pos[0] = small.surfaces[0].vertices[3].pos[1] = small.surfaces[0].vertices[3].pos[2] = 0;
  small.surfaces[0].indices = {0, 1, 2, 1, 2, 3};
  small.triangles.clear();
  small.planes.clear();
  small.AddAllTriangles();
  LooseObject few;
  few.instance = AddMesh("PART2", small, {0, 0, 0}, kMovable);
  few.SetMassInertia(1.0, {1, 1, 1});
  few.SetContactConstants(100.0 * std::sqrt(2.0), 10.0, 0.5);
  few.BuildProbes();
  // Samples 1, 2, 0, 3.
  const double wantFew[5][3] = {{0, 0, 0}, {0, -2.025, 0}, {1.025, 0, 0}, {0, 0, 0}, {0, 2.025, 0}};
  ASSERT_EQ(few.probeCount, 5);
  for (int i = 0; i < 5; ++i)
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(few.probeEnds[i][c], wantFew[i][c], 1e-6) << i << " " << c;
}

// The wheel's probes reach the tyre's lower side in the listed order, whatever the
// wheel's attitude; lying flat it takes (e, tyreRadius, 0) and its turns.
TEST_F(LooseObjectTest, WheelProbesFollowTheAttitude) {
  LooseWheel w;
  w.instance = Box("WHEEL1", {0.3f, 0.6f, 0.5f}, {0, 0, 0}, kMovable);
  w.SetMassInertia(15.0, {0.7, 0.5, 0.5});
  w.SetContactConstants(5625.0, 45.0, 1.0);
  w.BuildProbes();
  const double s = 15.0 / 5625.0;
  const double hw = 0.15 + s, r = 0.3 + s;
  EXPECT_NEAR(w.halfWidth, hw, 1e-6);
  EXPECT_NEAR(w.tyreRadius, r, 1e-6);
  EXPECT_NEAR(w.probeReach, std::sqrt(hw * hw + r * r), 1e-6);
  ASSERT_EQ(w.probeCount, 9);

  struct Case {
    const char* name;
    double row1[3];  // the orientation's middle row
    double e, l, m;
  } cases[] = {
      {"upright", {0, 1, 0}, hw, -r, 0},
      {"lying flat, axle up", {1, 0, 0}, -hw, r, 0},
      {"lying flat, axle down", {-1, 0, 0}, hw, r, 0},
      {"tilted", {0, 0.6, 0.8}, hw, -0.6 * r, -0.8 * r},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (int i = 0; i < 3; ++i) w.body.orientation(1, i) = c.row1[i];
    w.RefreshProbes();
    const double e = c.e, l = c.l, m = c.m;
    const double want[8][3] = {{e, l, m}, {e, m, -l}, {e, -l, -m}, {e, -m, l},
                               {e, 0, 0}, {-e, l, m}, {-e, m, -l}, {-e, -m, l}};
    for (int i = 0; i < 8; ++i)
      for (int k = 0; k < 3; ++k) EXPECT_NEAR(w.probeEnds[i + 1][k], want[i][k], 1e-6) << i << " " << k;
  }
}

// With drag off, a free fall follows y0 + v0 t - g t^2 / 2 to rounding: the
// midpoint step is exact for a constant force (a plain Euler step is not).
TEST_F(LooseObjectTest, FreeFallFollowsTheTextbook) {
  LooseObject o;
  o.SetMassInertia(kConeMass, {0.25, 0.2, 0.25});
  o.linearDrag = o.angularDrag = 0.0;
  o.body.position = {1.0, 100.0, 2.0};
  o.body.velocity = {0.5, 3.0, 0.0};
  for (int i = 1; i <= 80; ++i) {
    o.StepTrackObject(0.0125);
    const double t = 0.0125 * i;
    ASSERT_NEAR(o.body.position.y, 100.0 + 3.0 * t - 9.81 * t * t / 2.0, 1e-9) << t;
    ASSERT_NEAR(o.body.velocity.y, 3.0 - 9.81 * t, 1e-9) << t;
  }
  EXPECT_NEAR(o.body.position.x, 1.5, 1e-9);
}

// A cone settled on flat ground carries its weight m g on the deepest probe's
// spring alone, however many probes touch: m g / k = 0.0172 m, within 1 %.
TEST_F(LooseObjectTest, ConeRestsAtTheDepthOfOneSpring) {
  Box("CONE1", {0.3f, 0.6f, 0.3f}, {0, 0.35f, 0}, kMovable);
  BuildWorld();
  LooseObject* o = gCollisionWorld.Object(K::Cone, 0);
  ASSERT_NE(o, nullptr);
  ASSERT_EQ(o->probeCount, 9);
  for (int i = 0; i < 240; ++i) o->StepTrackObject(0.0125);
  const double want = kConeMass * 9.81 / kConeStiffness;
  EXPECT_NEAR(DeepestProbe(*o), want, 0.01 * want);
  EXPECT_LT(o->body.velocity.Length(), 0.01);
}

// The contact force rules at the start of a step (pass 0's forces): a pressing
// probe's spring and damper, the halved pull of a separating one, the clamps of
// the force at 65536 N and of the squared velocities at 16384, all four bottom
// probes scaled to the largest single force.
TEST_F(LooseObjectTest, ContactForcesOfTheFourBottomProbes) {
  Box("CONE1", {0.3f, 0.6f, 0.3f}, {0, 1, 0}, kMovable);
  BuildWorld();
  LooseObject* o = gCollisionWorld.Object(K::Cone, 0);
  ASSERT_NE(o, nullptr);
  double lowest = 0.0;
  for (int32_t i = 1; i < o->probeCount; ++i) lowest = std::min(lowest, static_cast<double>(o->probeEnds[i][1]));
  struct Case {
    const char* name;
    double depth, vy;
    double contact;  // the force of the four probes together
    double drag;
  } cases[] = {
      {"pressing", 0.01, -1.0, 0.01 * kConeStiffness + kConeDamping, 0.001},
      {"separating: halved", 0.01, 3.0, 0.5 * (0.01 * kConeStiffness - 3.0 * kConeDamping), -0.009},
      {"clamped force and drag", 0.1, -1000.0, 65536.0, 0.001 * 16384.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    float centre[3];
    o->ResetToRest(centre);
    o->body.position = {0.0, -lowest - c.depth, 0.0};
    o->lastPosition[0] = o->lastPosition[2] = 0.0f;
    o->lastPosition[1] = static_cast<float>(o->body.position.y);
    o->body.velocity = {0.0, c.vy, 0.0};
    o->StepTrackObject(0.0125);
    const double want = -kConeMass * 9.81 + c.drag + c.contact;
    EXPECT_NEAR(o->body.savedForce.y, want, 2e-3 * std::fabs(want));
    EXPECT_NEAR(o->body.savedForce.x, 0.0, 1e-6);
  }
}

// A fast object meets the ground through its sweep probe: pushed out by the depth
// + 0.01 along the normal, without its velocity into the surface.
TEST_F(LooseObjectTest, SweepProbeStopsAFastFall) {
  Box("CONE1", {0.3f, 0.6f, 0.3f}, {0, 0.5f, 0}, kMovable);
  BuildWorld();
  LooseObject* o = gCollisionWorld.Object(K::Cone, 0);
  ASSERT_NE(o, nullptr);
  o->body.velocity = {1.0, -200.0, 0.0};
  o->StepTrackObject(0.0125);
  EXPECT_NEAR(o->body.position.y, 0.01, 1e-5);
  EXPECT_EQ(o->body.velocity.y, 0.0);
  EXPECT_NEAR(o->body.velocity.x, 1.0, 1e-3);
  EXPECT_EQ(o->lastPosition[1], static_cast<float>(o->body.position.y));
}

// A wheel thrown at 80 m/s (2 m a tick) at a wall 1 m thick ends on the near side.
TEST_F(LooseObjectTest, WheelAtEightyMetresPerSecondStopsAtTheWall) {
  Box("WALL", {1, 4, 40}, {0, 0, 0}, kCollTarget, {20, 2, 0});
  Box("WHEEL1", {0.3f, 0.6f, 0.6f}, {0, 0.4f, 0}, kMovable);
  BuildWorld();
  CollisionBody* b = gCollisionWorld.Body(K::Wheel, CollisionWorld::kCarWheels);
  ASSERT_NE(b, nullptr);
  LooseObject* o = b->Loose();
  gPlayerFile.debrisRemoval.value = 100.0f;
  o->body.velocity = {80.0, 0.0, 0.0};
  o->restStart = 100.0f;
  float centre[3];
  double farthest = 0.0;
  for (int i = 1; i <= 80; ++i) {
    o->Step(0.025f * static_cast<float>(i), centre);
    farthest = std::max(farthest, o->body.position.x);
  }
  // Within a tick it may stand in the wall until the next sweep pushes it out,
  // never beyond.
  EXPECT_LT(farthest, 20.5);
  EXPECT_LT(o->body.position.x, 19.5);
  EXPECT_GT(o->body.position.y, -0.1);
}

// A wall segment of small triangles (0.5 m) facing -x at x = 19.6: the wheel's
// midpoints, a metre apart, stand 0.1 m before it and 0.9 m beyond, farther from
// the crossing than a small triangle's reach; the sweep still finds it.
TEST_F(LooseObjectTest, SweepFindsAWallOfSmallTriangles) {
  MtsMeshDesc wall = BoxMesh({1, 1, 1}, {0, 0, 0});
  MtsSurfaceDesc& s = wall.surfaces[0];
  s.vertices.clear();
  s.indices.clear();
  constexpr int kRows = 9, kCols = 13;
  for (int r = 0; r < kRows; ++r)
    for (int c = 0; c < kCols; ++c) {
      MtsVertex v;
      v.pos[0] = 19.6f;
      v.pos[1] = -1.0f + 0.5f * static_cast<float>(r);
      v.pos[2] = -3.0f + 0.5f * static_cast<float>(c);
      s.vertices.push_back(v);
    }
  for (int r = 0; r + 1 < kRows; ++r)
    for (int c = 0; c + 1 < kCols; ++c) {
      const auto a = static_cast<uint16_t>(r * kCols + c), b = static_cast<uint16_t>(a + 1),
                 up = static_cast<uint16_t>(a + kCols), upb = static_cast<uint16_t>(a + kCols + 1);
      s.indices.insert(s.indices.end(), {a, up, b, b, up, upb});
    }
  wall.triangles.clear();
  wall.planes.clear();
  wall.AddAllTriangles();
  VornInstance* w = AddMesh("WALL", wall, {0, 0, 0}, kCollTarget);
  w->meshes->Prepare(0);
  Box("WHEEL1", {0.3f, 0.6f, 0.6f}, {0, 0.4f, 0}, kMovable);
  BuildWorld();
  LooseObject* o = gCollisionWorld.Object(K::Wheel, CollisionWorld::kCarWheels);
  ASSERT_NE(o, nullptr);
  o->body.velocity = {80.0, 0.0, 0.0};
  o->restStart = 100.0f;
  float centre[3];
  for (int i = 1; i <= 40; ++i) o->Step(0.025f * static_cast<float>(i), centre);
  EXPECT_LT(o->body.position.x, 19.6);
  EXPECT_GT(o->body.position.x, 15.0);
}

// The rest and retirement rules of the 40 Hz tick.
TEST_F(LooseObjectTest, WaitingHoldingAndRetirement) {
  LoadRoad();
  Box("CONE1", {0.3f, 0.6f, 0.3f}, {3, 0.3f, 0}, kMovable);     // on the road
  Box("CONE2", {0.3f, 0.6f, 0.3f}, {-20, 0.3f, 0}, kMovable);   // 14 m beyond its edge
  Box("WING1", {1.0f, 0.1f, 0.4f}, {-30, 0.05f, 0}, kMovable);  // off the road too
  BuildWorld();
  gPlayerFile.debrisRemoval.value = 10.0f;
  LooseObject* onRoad = gCollisionWorld.Object(K::Cone, 0);
  LooseObject* offRoad = gCollisionWorld.Object(K::Cone, 1);
  LooseObject* wing = gCollisionWorld.Object(K::Wing, CollisionWorld::kCarWings);
  ASSERT_TRUE(onRoad && offRoad && wing);
  EXPECT_TRUE(onRoad->MayVanishAtRest());
  EXPECT_FALSE(offRoad->MayVanishAtRest());
  EXPECT_TRUE(wing->MayVanishAtRest());

  struct Case {
    const char* name;
    LooseObject* o;
    float lifeEnd, restStart, t;
    bool moving, parked;
  } cases[] = {
      {"resting cone waits", onRoad, LooseObject::kNever, 10.0f, 15.0f, true, false},
      {"still waiting at the limit", onRoad, LooseObject::kNever, 10.0f, 20.0f, true, false},
      {"cone on the road vanishes", onRoad, LooseObject::kNever, 10.0f, 20.025f, false, true},
      {"cone off the road stays", offRoad, LooseObject::kNever, 10.0f, 20.025f, false, false},
      {"wing: debris removal first", wing, 30.0f, 10.0f, 20.025f, false, true},
      {"wing: parts duration first", wing, 15.0f, 10.0f, 15.025f, false, true},
      {"wing waits before parts duration", wing, 15.0f, 10.0f, 14.975f, true, false},
      {"moving wing at parts duration", wing, 15.0f, LooseObject::kNever, 15.025f, false, true},
      {"100 s after a pose: held", onRoad, LooseObject::kNever, 101.0f, 101.025f, true, false},
      {"then retired", onRoad, LooseObject::kNever, 101.0f, 111.025f, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    float centre[3];
    c.o->ResetToRest(centre);
    c.o->instance->SetVisibility(1, 1, 0, 0);
    const Vec3 start = c.o->body.position;
    c.o->body.velocity = {0.5, 0.0, 0.0};
    c.o->lifeEnd = c.lifeEnd;
    c.o->restStart = c.restStart;
    EXPECT_EQ(c.o->Step(c.t, centre), c.moving);
    EXPECT_EQ(c.o->stepTime, c.t);
    EXPECT_EQ(c.o->body.velocity, Vec3{});
    if (c.parked) {
      EXPECT_EQ(c.o->body.position, (Vec3{1.0e9, 1.0e9, 1.0e9}));
      EXPECT_EQ(c.o->lastPosition[0], 1.0e9f);
      EXPECT_EQ(c.o->instance->position.x, 1.0e9f);
      EXPECT_TRUE(Hidden(c.o->instance));
    } else {
      EXPECT_EQ(c.o->body.position, start);
      EXPECT_FALSE(Hidden(c.o->instance));
    }
    EXPECT_EQ(centre[0], static_cast<float>(c.o->body.position.x));
  }

  // A car's touch restarts the wait: stepped again, not retired.
  float centre[3];
  onRoad->ResetToRest(centre);
  onRoad->restStart = 10.0f;
  ContactRecord touch;
  touch.impulse = 1.0f;
  touch.impulseDir[0] = 1.0f;
  onRoad->ApplyImpulse(touch, 15.0f);
  EXPECT_TRUE(onRoad->Step(20.025f, centre));
  EXPECT_GT(onRoad->body.position.x, 3.0);
  EXPECT_EQ(onRoad->restStart, 115.0f);
}

// No waypoints: a cone that comes to rest stays where it is.
TEST_F(LooseObjectTest, WithoutWaypointsConesStay) {
  Box("CONE1", {0.3f, 0.6f, 0.3f}, {3, 0.3f, 0}, kMovable);
  BuildWorld();
  EXPECT_FALSE(gCollisionWorld.Object(K::Cone, 0)->MayVanishAtRest());
}

// The rest test: a settled cone comes to rest (restStart = now), a sliding one
// keeps moving, a fall faster than 100 m/s is stopped at once; beyond the height
// tree a cone vanishes at once with "Crash Recovery" on and flies on with it off.
TEST_F(LooseObjectTest, RestTestsAndCrashRecovery) {
  Box("CONE1", {0.3f, 0.6f, 0.3f}, {0, 0.3f, 0}, kMovable);
  Box("CONE2", {0.3f, 0.6f, 0.3f}, {0, 30.0f, 0}, kMovable);
  BuildWorld();
  LooseObject* cone = gCollisionWorld.Object(K::Cone, 0);
  LooseObject* high = gCollisionWorld.Object(K::Cone, 1);
  float centre[3];
  float t = 0.0f;
  for (int i = 0; i < 200 && cone->restStart == LooseObject::kNever; ++i) {
    t += 0.025f;
    EXPECT_TRUE(cone->Step(t, centre));
  }
  EXPECT_EQ(cone->restStart, t);
  EXPECT_LT(t, 3.0f);
  EXPECT_EQ(cone->body.velocity, Vec3{});

  // Sliding at 2 m/s: still moving.
  cone->restStart = LooseObject::kNever;
  cone->body.velocity = {2.0, 0.0, 0.0};
  EXPECT_TRUE(cone->Step(t + 0.025f, centre));
  EXPECT_EQ(cone->restStart, LooseObject::kNever);

  // Falling at 150 m/s: stopped, then waits.
  high->body.velocity = {0.0, -150.0, 0.0};
  EXPECT_TRUE(high->Step(1.0f, centre));
  EXPECT_EQ(high->restStart, 1.0f);
  EXPECT_EQ(high->body.velocity, Vec3{});

  for (bool recovery : {true, false}) {
    SCOPED_TRACE(recovery);
    gPlayerFile.crashRecovery.value = recovery;
    high->ResetToRest(centre);
    high->instance->SetVisibility(1, 1, 0, 0);
    high->body.position = {80.0, 30.0, 0.0};
    high->body.velocity = {10.0, 0.0, 0.0};
    high->restStart = LooseObject::kNever;
    EXPECT_EQ(high->Step(2.0f, centre), !recovery);
    EXPECT_EQ(centre[0] == 1.0e9f, recovery);
    EXPECT_EQ(Hidden(high->instance), recovery);
  }

  // A track with no height tree at all (a ground too large for one): nothing tells
  // inside from outside, so the cone used to vanish on its first tick.
  gPlayerFile.crashRecovery.value = true;
  gHeightTree.Clear();
  high->ResetToRest(centre);
  high->instance->SetVisibility(1, 1, 0, 0);
  high->body.position = {0.0, 30.0, 0.0};
  high->restStart = LooseObject::kNever;
  EXPECT_TRUE(high->Step(3.0f, centre));
  EXPECT_NE(centre[0], 1.0e9f);
  EXPECT_FALSE(Hidden(high->instance));
}

}  // namespace
