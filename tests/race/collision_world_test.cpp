// The collision world: its build from a scene's names, the loose kinds' constants,
// the fixed targets' spheres, pivots, pose posting and receiving, and the part ops.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "common/rotation.h"
#include "engine/vidman.h"
#include "presentation/Replay.h"
#include "race/collision_world.h"
#include "race/dynman.h"
#include "race/event_queue.h"
#include "race/htree.h"
#include "race/loose_object.h"
#include "race/searchgrid.h"
#include "race/vehicle_snapshot.h"
#include "shell/plrfile.h"
#include "tests/race/world_fixture.h"

namespace {

using racetest::WorldSceneTest;
using K = CollisionBodyKind;

// Each test first adds its boxes to the scene, then calls BuildWorld, and after that reads the
// global grid, collision world and outgoing queue. Boxes added later are unknown to the build; the
// tests use those only as car part instances.
class CollisionWorldTest : public WorldSceneTest {
 protected:
  void SetUp() override {
    WorldSceneTest::SetUp();
    // A ground slab that gives the grid its extents (x, z -50..50).
    AddBox("GROUND", {100, 1, 100}, {0, -0.5f, 0}, kCollTarget);
  }
  // The order matters: the world's bodies are expected in the grid's cells straight after this, so
  // the grid must already have its extents and cells when the world is built.
  void BuildWorld() {
    gSearchGrid.Build(scene());
    gCollisionWorld.Build(scene());
  }
  // Peek hands out the next message on each call until it returns false, so the loop reads the
  // whole queue without emptying it. Discard then empties it, and so each call returns just what
  // was posted since the previous one.
  std::vector<EventMessage> Posted() {
    std::vector<EventMessage> out;
    EventMessage m;
    while (gOutgoingQueue.Peek(&m)) out.push_back(m);
    gOutgoingQueue.Discard();
    return out;
  }
  // Searches every cell by pointer, not only the cell under the body's position, so a false result
  // means that the body is nowhere in the chosen list. The resting and moving lists are separate,
  // and a body that changes state has to leave one for the other.
  static bool InGrid(const CollisionBody* b, bool moving) {
    for (int32_t c = 0; c < SearchGrid::kCells; ++c) {
      const SearchGridCell::List& l = moving ? gSearchGrid.Cell(c).moving : gSearchGrid.Cell(c).resting;
      for (const CollisionBody* e : l)
        if (e == b) return true;
    }
    return false;
  }
};

TEST_F(CollisionWorldTest, BuildSortsTheSceneByNameAndFlag) {
  VornInstance* dscone = AddBox("DSCONE1", {0.3f, 0.6f, 0.3f}, {1, 0, 1}, kMovable | kCollTarget);
  VornInstance* cone = AddBox("CONE7", {0.3f, 0.6f, 0.3f}, {2, 0, 1}, kMovable);
  VornInstance* lower = AddBox("cone2", {0.3f, 0.6f, 0.3f}, {3, 0, 1}, kMovable);
  // The prefix alone does not make a loose cone. Without kMovable this one must end up among the
  // fixed targets, next to the ground slab from SetUp.
  VornInstance* fixedCone = AddBox("CONE3", {0.3f, 0.6f, 0.3f}, {4, 0, 1}, kCollTarget);
  VornInstance* post = AddBox("POST1", {0.1f, 1, 0.1f}, {5, 0, 1}, kMovable);
  VornInstance* sign = AddBox("SIGN1", {0.1f, 2, 1}, {6, 0, 1}, kMovable);
  VornInstance* wheel = AddBox("WHEEL1", {0.3f, 0.6f, 0.6f}, {7, 0, 1}, kMovable);
  VornInstance* wing = AddBox("WING1", {1.5f, 0.1f, 0.4f}, {8, 0, 1}, kMovable);
  VornInstance* part = AddBox("PART1", {1, 0.1f, 1}, {9, 0, 1}, kMovable);
  // The finish trigger is added before the pit entry on purpose: the static list is expected to
  // hold them the other way round, which shows that scene order does not decide for triggers.
  VornInstance* finish = AddBox("XFINISH", {10, 3, 0.1f}, {0, 1, 10}, kCollTarget);
  VornInstance* pitIn = AddBox("XPITIN", {10, 3, 0.1f}, {0, 1, 20}, kCollTarget);
  VornInstance* poly = AddBox("DSPOLY1", {2, 2, 2}, {-10, 0, -10}, 0);
  VornInstance* indicator = AddBox("DSINDICATOR4", {2, 2, 2}, {-12, 0, -10}, kMovable);
  BuildWorld();
  CollisionWorld& w = gCollisionWorld;

  // Wheel, wing and part bodies begin with a block for 49 cars: 49 x 4 = 196 wheels, 49 x 2 = 98
  // wings and 49 x 12 = 588 parts. The first one from the scene therefore has the index equal to
  // the block's size. Cones, posts and signs have no such block and start at 0.
  struct Case {
    const char* what;
    K kind;
    int32_t index;
    VornInstance* instance;
  } cases[] = {
      {"DSCONE prefix", K::Cone, 0, dscone}, {"CONE prefix", K::Cone, 1, cone},
      {"POST", K::Post, 0, post},            {"SIGN", K::Sign, 0, sign},
      {"scene wheel after the cars'", K::Wheel, 196, wheel},
      {"scene wing after the cars'", K::Wing, 98, wing},
      {"scene part after the cars'", K::Part, 588, part},
  };
  for (const Case& c : cases) {
    CollisionBody* b = w.Body(c.kind, c.index);
    ASSERT_NE(b, nullptr) << c.what;
    EXPECT_EQ(b->Instance(), c.instance) << c.what;
    EXPECT_EQ(b->kind, c.kind) << c.what;
    EXPECT_EQ(b->index, c.index) << c.what;
    EXPECT_FALSE(c.instance->IsCollTarget()) << c.what;  // MOVEABLE instances lose the flag
    EXPECT_TRUE(InGrid(b, false)) << c.what;
  }
  EXPECT_EQ(w.Count(K::Cone), 2);  // "cone2": prefixes are case-sensitive
  EXPECT_EQ(w.Count(K::Post), 1);
  EXPECT_EQ(w.Count(K::Sign), 1);
  EXPECT_EQ(w.Count(K::Wheel), 196 + 1);
  EXPECT_EQ(w.Count(K::Wing), 98 + 1);
  EXPECT_EQ(w.Count(K::Part), 588 + 1);
  // Index 195 is 4 x 48 + 3, the last wheel of the last car. Its body exists from the build on,
  // but gets an instance only when a car's parts are bound or detached.
  EXPECT_EQ(w.Body(K::Wheel, 195)->Instance(), nullptr);  // the cars' parts have none
  (void)lower;

  // Fixed targets: the ground and the non-MOVEABLE CONE3, which keep their flag;
  // the triggers are not among them.
  ASSERT_EQ(w.FixedCount(), 2);
  // The ground was added first, in SetUp, so it takes fixed index 0 and the cone index 1.
  EXPECT_EQ(w.FixedBody(1)->Instance(), fixedCone);
  EXPECT_TRUE(fixedCone->IsCollTarget());
  // Static polygons: DSPOLY and DSINDICATOR in scene order, then the triggers in
  // race control's order.
  ASSERT_EQ(w.StaticCount(), 4);
  const VornInstance* statics[] = {poly, indicator, pitIn, finish};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(w.StaticBody(i)->Instance(), statics[i]) << i;
  EXPECT_EQ(w.ActiveCount(), 0);
}

// A scene with neither XFINISH nor XPITIN must not leave empty entries: the one static body is the
// DSPOLY, the one fixed body the ground.
TEST_F(CollisionWorldTest, TrackWithoutTriggersBuilds) {
  AddBox("DSPOLY1", {2, 2, 2}, {-10, 0, -10}, 0);
  BuildWorld();
  EXPECT_EQ(gCollisionWorld.StaticCount(), 1);
  EXPECT_EQ(gCollisionWorld.FixedCount(), 1);
}

TEST_F(CollisionWorldTest, KindConstantsAgreeWithPythonStruct) {
  AddBox("CONE1", {0.3f, 0.6f, 0.3f}, {1, 0, 1}, kMovable);
  AddBox("POST1", {0.1f, 1, 0.1f}, {5, 0, 1}, kMovable);
  // A sign of 0.1 x 2 x 1.2 m: its box inertia is (dy² + dz², dz² + dx², dx² + dy²) x 5/12.
  AddBox("SIGN1", {0.1f, 2, 1.2f}, {6, 0, 1}, kMovable);
  BuildWorld();
  std::string out;
  // The friction values are held as 32-bit floats and widened to double. Packing through '<f'
  // gives the same rounding and repr prints it without loss, so the comparisons below can be
  // exact; a plain 0.8 would not equal the widened 0.8f.
  ASSERT_EQ(Python("import struct\nfor x in (0.8, 0.7, 0.6, 1.0):\n"
                   "    print(repr(struct.unpack('<f', struct.pack('<f', x))[0]))\n",
                   &out),
            0);
  std::istringstream lines(out);
  double f08, f07, f06, f10;
  // The reading order has to match the order of the tuple in the Python loop.
  lines >> f08 >> f07 >> f06 >> f10;
  // Cone, post and sign at index 0 come from the scene, while wheel, wing and part 0 belong to car
  // 0 and have no instance here. The constants must be set for those too.
  struct Case {
    K kind;
    int32_t index;
    double mass, stiffness, damping, friction, linearDrag, angularDrag;
  } cases[] = {
      {K::Cone, 0, 2.5, 1425.6, 72.0, f08, 0.001, 0.0005},    {K::Post, 0, 1.2, 400.0, 40.0, f08, 0.001, 0.0005},
      {K::Sign, 0, 5.0, 1024.0, 44.8, f07, 0.005, 0.005},     {K::Wheel, 0, 15.0, 5625.0, 45.0, f10, 0.001, 0.0005},
      {K::Wing, 0, 10.0, 3600.0, 60.0, f06, 0.001, 0.0005},   {K::Part, 0, 10.0, 3600.0, 60.0, f06, 0.001, 0.0005},
  };
  for (const Case& c : cases) {
    const LooseObject* o = gCollisionWorld.Object(c.kind, c.index);
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(o->body.mass, c.mass);
    EXPECT_EQ(o->body.inverseMass, 1.0 / c.mass);
    EXPECT_EQ(o->stiffness, c.stiffness);
    EXPECT_EQ(o->damping, c.damping);
    EXPECT_EQ(o->friction, c.friction) << static_cast<int>(c.kind);
    EXPECT_EQ(o->linearDrag, c.linearDrag);
    EXPECT_EQ(o->angularDrag, c.angularDrag);
  }
  // The same three roundings as literals, so that the expected values do not rest on the Python
  // run alone.
  EXPECT_EQ(f08, 0.800000011920929);
  EXPECT_EQ(f07, 0.699999988079071);
  EXPECT_EQ(f06, 0.6000000238418579);
  const Vec3& i = gCollisionWorld.Object(K::Sign, 0)->body.inertia;
  // The sizes start as floats because the box was given in floats. With a mass of 5 the solid box
  // formula m/12 gives the factor 5/12, so i.x is (4 + 1.44) x 5/12, about 2.267.
  const double dx = 0.1f, dy = 2.0, dz = 1.2f;
  EXPECT_NEAR(i.x, (dy * dy + dz * dz) * 5 / 12, 1e-6);
  EXPECT_NEAR(i.y, (dz * dz + dx * dx) * 5 / 12, 1e-6);
  EXPECT_NEAR(i.z, (dx * dx + dy * dy) * 5 / 12, 1e-6);
  // A cone's inertia is a constant of its kind and is not worked out from its box, so it can be
  // compared exactly.
  const Vec3& c = gCollisionWorld.Object(K::Cone, 0)->body.inertia;
  EXPECT_EQ(c.x, 0.25);
  EXPECT_EQ(c.y, 0.2);
}

// The cases fit 320 / rate, rounded down to a multiple of 8 and never below 8: rate 3 gives 106
// and so 104, rate 16 gives 20 and so 16. Rate 0 counts as 1, which avoids a division by zero, and
// rate 1000 stops at 8.
TEST(CollisionWorldPairInterval, FromTheRate) {
  struct Case {
    int32_t rate, ticks;
  } cases[] = {{1, 320}, {3, 104}, {10, 32}, {16, 16}, {40, 8}, {0, 320}, {1000, 8}};
  for (const Case& c : cases) EXPECT_EQ(CollisionWorld::PairIntervalFor(c.rate), c.ticks) << c.rate;
}

TEST_F(CollisionWorldTest, BuildTakesThePairIntervalFromTheProfile) {
  // The build reads the rate, so it must be set before BuildWorld; 3 is used because its result,
  // 104, also shows the rounding.
  gPlayerFile.aiToAiCollisionRate.value = 3;
  BuildWorld();
  EXPECT_EQ(gCollisionWorld.aiPairInterval, 104);
}

TEST_F(CollisionWorldTest, FitEnclosingSphereMovesTheCentreAndEnclosesEveryVertex) {
  // A flat triangle (0,0,0) (4,0,0) (2,1,0): the bounds' centre (2, 0.5, 0) is 2.06 m
  // from two corners; the search moves it down towards the circumcentre.
  MtsMeshDesc m = BoxMesh({1, 1, 1}, {0, 0, 0});
  // The box mesh only supplies a valid surface to start from. Once it is cut to three vertices,
  // its old indices, triangles and planes no longer fit, so all of them are replaced below before
  // the mesh is added.
  m.surfaces[0].vertices.resize(3);
  const float tri[3][3] = {{0, 0, 0}, {4, 0, 0}, {2, 1, 0}};
  for (int k = 0; k < 3; ++k)
    for (int c = 0; c < 3; ++c) m.surfaces[0].vertices[static_cast<size_t>(k)].pos[c] = tri[k][c];
  m.surfaces[0].indices = {0, 1, 2};
  m.triangles.clear();
  m.planes.clear();
  m.AddAllTriangles();
  // The instance stands away from the origin to show that the centre comes back in world space;
  // the expected centre is shifted by the same 10 and 20.
  VornInstance* in = AddMesh("WALL1", m, {10, 0, 20}, kCollTarget);
  float centre[3], r = 0;
  ASSERT_TRUE(FitEnclosingSphere(in, centre, &r));
  // The same search in numpy's float32, written from the description.
  std::string out;
  // A greedy search over 5 x 5 x 5 offsets of -2 to 2 steps, each 2 % of the bounds' size. The
  // base x is read once per i and the base y once per j, while z follows the best centre at once,
  // so the loop order affects the result. Here y goes from 0.5 to 0.46 and then 0.44, and the
  // radius falls from about 2.062 to 2.048.
  ASSERT_EQ(Python("import numpy as np\nf=np.float32\n"
                   "v=np.array([[0,0,0],[4,0,0],[2,1,0]],dtype=f)\n"
                   "lo,hi=v.min(0),v.max(0); d=hi-lo\n"
                   "best=(lo+hi)*f(0.5); br=f(0.5)*np.sqrt((d*d).sum(dtype=f))\n"
                   "for i in range(5):\n bx=best[0]\n for j in range(5):\n  by=best[1]\n  for k in range(5):\n"
                   "   c=np.array([bx+f(i-2)*f(0.02)*d[0],by+f(j-2)*f(0.02)*d[1],best[2]+f(k-2)*f(0.02)*d[2]],dtype=f)\n"
                   "   r=np.sqrt(((v-c)**2).sum(1,dtype=f)).max()\n"
                   "   if r<br: br=r; best=c\n"
                   "print(repr(float(best[0])),repr(float(best[1])),repr(float(best[2])),repr(float(br)))\n",
                   &out),
            0);
  std::istringstream s(out);
  double want[4];
  s >> want[0] >> want[1] >> want[2] >> want[3];
  EXPECT_NEAR(centre[0], want[0] + 10, 1e-5);
  EXPECT_NEAR(centre[1], want[1], 1e-5);
  EXPECT_NEAR(centre[2], want[2] + 20, 1e-5);
  EXPECT_NEAR(r, want[3], 1e-5);
  EXPECT_LT(want[1], 0.5);  // it moved
  // The bounds' half diagonal is the radius the search starts from, and only a smaller one
  // replaces it, so the result can never be larger.
  EXPECT_LE(r, 0.5f * std::sqrt(17.0f));
  for (const auto& p : tri) {
    const float dx = p[0] + 10 - centre[0], dy = p[1] - centre[1], dz = p[2] + 20 - centre[2];
    // The small relative margin allows for float rounding at the vertex that sets the radius.
    EXPECT_LE(std::sqrt(dx * dx + dy * dy + dz * dz), r * (1 + 1e-6f));
  }
}

// The pivot is a blend, w x bounds centre + (1 - w) x vertex mean, with w 0.7 for cones and posts
// and 0.35 for signs. The vertices move back by as much as the instance moves forward, so nothing
// shifts in the world. The fourth case adds a yaw, where the shift has to be rotated before it is
// added to the position.
TEST_F(CollisionWorldTest, SetObjectPivotKeepsTheGeometryInPlace) {
  struct Case {
    K kind;
    float w;
    float yaw;
  } cases[] = {{K::Cone, 0.7f, 0.0f}, {K::Post, 0.7f, 0.0f}, {K::Sign, 0.35f, 0.0f}, {K::Cone, 0.7f, 1.1f}};
  int n = 0;
  for (const Case& c : cases) {
    // A box 0.4 x 1 x 0.4 standing on the origin, and one more vertex high up, so
    // the vertices' mean and the bounds' centre differ.
    MtsMeshDesc m = BoxMesh({0.4f, 1, 0.4f}, {0.1f, 0.5f, 0});
    MtsVertex top;
    top.pos[1] = 2.0f;
    m.surfaces[0].vertices.push_back(top);
    const std::string name = "OBJ" + std::to_string(n++);
    VornInstance* in = AddMesh(name.c_str(), m, {3, 1, -2}, kMovable);
    in->SetOrientation(0, c.yaw, 0);
    std::vector<std::array<float, 3>> before;
    float rot[9];
    const float ang[3] = {0, c.yaw, 0};
    EulerToMatrix(ang, rot);
    // Reads the instance's position at the time of the call, so the same lambda serves before and
    // after the pivot moves. The rotation is fixed above, since the pivot change must not alter
    // the angles.
    auto world = [&](const VornVec3& p) {
      const std::array<float, 3> w{in->position.x + rot[0] * p.x + rot[1] * p.y + rot[2] * p.z,
                                   in->position.y + rot[3] * p.x + rot[4] * p.y + rot[5] * p.z,
                                   in->position.z + rot[6] * p.x + rot[7] * p.y + rot[8] * p.z};
      return w;
    };
    VornMesh* mesh = in->meshes;
    for (int i = 0; i < mesh->surfaces[0].vertex_count; ++i) before.push_back(world(mesh->Vertex(0, i).Position()));
    // Bounds centre (0.1, 1, 0) (the top vertex lifts it), vertex mean (0.8/9, 6/9, 0).
    const float pivot[3] = {c.w * 0.1f + (1 - c.w) * (0.8f / 9), c.w * 1.0f + (1 - c.w) * (6.0f / 9), 0};
    const float x0 = in->position.x, y0 = in->position.y;
    SetObjectPivot(in, c.kind);
    // With a yaw the instance moves by the rotated pivot, so its shift equals the local pivot only
    // at yaw 0. The yawed case is covered by the vertex comparison below.
    if (c.yaw == 0.0f) {
      EXPECT_NEAR(in->position.x - x0, pivot[0], 1e-6);
      EXPECT_NEAR(in->position.y - y0, pivot[1], 1e-6);
    }
    for (int i = 0; i < mesh->surfaces[0].vertex_count; ++i) {
      const auto after = world(mesh->Vertex(0, i).Position());
      for (int k = 0; k < 3; ++k) EXPECT_NEAR(after[static_cast<size_t>(k)], before[static_cast<size_t>(i)][static_cast<size_t>(k)], 2e-6) << name;
    }
    // The bounds must follow the shifted vertices: the centre was at y = 1, so for a cone it is
    // now 1 - 0.9 = 0.1.
    EXPECT_NEAR(mesh->centre.y, 1.0f - pivot[1], 1e-5) << "bounds recomputed";
  }
}

TEST_F(CollisionWorldTest, PostingAfterAPushAtRestAndWhileRecording) {
  AddBox("CONE1", {0.3f, 0.6f, 0.3f}, {1, 0, 1}, kMovable);
  AddBox("CONE2", {0.3f, 0.6f, 0.3f}, {2, 0, 1}, kMovable);
  BuildWorld();
  CollisionWorld& w = gCollisionWorld;
  CollisionBody* cone = w.Body(K::Cone, 1);
  // What a car's push leaves: the body awake with its state unsent.
  cone->Wake();
  // Wake alone does not mark the state as unsent, so the test sets it by hand, as a push would.
  // Update sends it once and the next Update finds nothing to send.
  cone->postState = CollisionBody::kChanged;
  w.Update(1.0);
  std::vector<EventMessage> sent = Posted();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].Category(), 1);
  EXPECT_EQ(sent[0].Subtype(), 1);
  EXPECT_EQ(sent[0].Delivery(), 0);
  EXPECT_EQ(sent[0].Slot(), 48);
  int16_t index = -1;
  ASSERT_TRUE(sent[0].ReadS16(0, &index));
  EXPECT_EQ(index, 1);
  w.Update(1.05);
  EXPECT_TRUE(Posted().empty());  // sent already
  // Its stepping ends, beyond a ground that lies elsewhere ("Crash Recovery" removes
  // it; on a track with no height tree at all it would stay): sent once more, with 1.
  HeightTree::FillDirectionTable();
  HatTriangleList far;
  // The only ground triangle is near x, z = 500, far from the cone at x = 2, so the next step
  // finds no ground below the cone and takes it out of the active list.
  gHeightTree.AddTriangleSplit({500, 0.0, 500}, {510, 0.0, 500}, {510, 0.0, 510}, 255u, far);
  gHeightTree.Clear();
  gHeightTree.ComputeGrid(far);
  gHeightTree.BuildFromList(far);
  gHeightTree.BuildTopGrid();
  w.Step(1.1f);
  sent = Posted();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].Delivery(), 1);
  EXPECT_EQ(sent[0].Time(), 1.1f);
  EXPECT_EQ(cone->activeIndex, -1);
  EXPECT_TRUE(InGrid(cone, false));
  EXPECT_FALSE(InGrid(cone, true));

  // A torn-off part is first sent with 2.
  LooseObjectParams params;
  ObjectPoseRecord pose;
  pose.time = 2.0f;
  // Car 3's wing 1 has the body index 2 x 3 + 1 = 7, which is also the index its message carries.
  ASSERT_TRUE(w.DetachVehiclePart(K::Wing, params, 3, 1, pose));
  w.Update(2.0);
  sent = Posted();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].Subtype(), 5);
  EXPECT_EQ(sent[0].Delivery(), 2);
  ASSERT_TRUE(sent[0].ReadS16(0, &index));
  EXPECT_EQ(index, 2 * 3 + 1);

  // Recording: every active object every 0.3 s; exactly 0.3 s later nothing extra.
  gReplayManager.mode = 1;
  // The cone is awake again beside the torn-off wing, so a recording pass posts two messages. Only
  // Update runs from here on, never Step, so neither object can come to rest in between.
  cone->Wake();
  struct Tick {
    double t;
    size_t posts;
  } ticks[] = {{2.25, 2}, {2.5, 0}, {2.55, 0}, {2.625, 2}, {2.925, 0}, {2.95, 2}};
  // The 0.3 s count from the last posting, not from the last Update: after 2.25, the tick at 2.55
  // posts nothing, 2.625 posts, and the next posting then waits until 2.95.
  for (const Tick& k : ticks) {
    w.Update(k.t);
    EXPECT_EQ(Posted().size(), k.posts) << k.t;
  }
}

// Builds a pose message of 26 bytes: index at 0, position in two words at 2 and 6, packed
// quaternion at 10, and six 16-bit velocities from 14 on. A smaller length changes only the
// header; the payload is still filled in full, so a receiver has to go by the length.
EventMessage PoseMessage(int32_t subtype, int32_t index, float t, const float p[3], const float angles[3],
                         const int16_t v[6], int32_t length = 26) {
  EventMessage m;
  m.EncodeHeader(1, subtype, length, 5, EventMessage::FloatBits(t), 0);
  // The words at offsets 2, 6 and 10 are not aligned to 4 bytes, so the payload is filled with
  // memcpy and not through typed pointers.
  auto put16 = [&](int at, int16_t x) { std::memcpy(m.payload + at, &x, 2); };
  put16(0, static_cast<int16_t>(index));
  uint32_t wp, wq;
  snapshot::EncodePosition(p, &wp, &wq);
  std::memcpy(m.payload + 2, &wp, 4);
  std::memcpy(m.payload + 6, &wq, 4);
  float q[4];
  EulerToQuaternion(angles, q);
  const uint32_t wquat = snapshot::EncodeQuaternion(q);
  std::memcpy(m.payload + 10, &wquat, 4);
  for (int i = 0; i < 6; ++i) put16(14 + 2 * i, v[i]);
  return m;
}

TEST_F(CollisionWorldTest, ReceivedPoses) {
  AddBox("CONE1", {0.3f, 0.6f, 0.3f}, {1, 0, 1}, kMovable);
  AddBox("WHEEL1", {0.3f, 0.6f, 0.6f}, {7, 0, 1}, kMovable);
  BuildWorld();
  CollisionWorld& w = gCollisionWorld;
  // Car 2's graphics show its left rear wheel (part 2) and its right wing (part 5).
  VornInstance* carWheel = AddBox("CARWHEEL", {0.3f, 0.6f, 0.6f}, {0, 0, 0}, kMovable);
  VornInstance* carWing = AddBox("CARWING", {1.5f, 0.1f, 0.4f}, {0, 0, 0}, kMovable);
  // A car's 18 part instances are ordered as four wheels (0 to 3), two wings (4 and 5) and twelve
  // parts (6 to 17). A body index is instead counted per kind, so wing 1 is instance 5 here but
  // body 2 x 2 + 1.
  VehicleGraphics& g2 = gDynMan.slots[2].dynamics.graphics;
  g2.partInstances[2] = carWheel;
  g2.partInstances[5] = carWing;
  const float p[3] = {4.5f, 1.25f, -3.0f}, a[3] = {0.1f, 0.7f, -0.2f};
  // Linear velocities are in 1/64 units and angular ones in 1/128: 64 and -128 become 1 and -2
  // m/s, 128 and -256 become 1 and -2 rad/s.
  const int16_t v[6] = {64, -128, 32, 128, 0, -256};
  const float nan = std::numeric_limits<float>::quiet_NaN();

  struct Case {
    const char* what;
    int32_t subtype, index;
    float t;
    int32_t length;
    bool applied;
  } cases[] = {
      {"another subtype", 7, 0, 3.0f, 26, false},
      {"index -1", 1, -1, 3.0f, 26, false},
      {"index of the kind's count", 1, 1, 3.0f, 26, false},
      {"a car part with no instance", 4, 4 * 2 + 3, 3.0f, 26, false},
      {"short payload", 1, 0, 3.0f, 12, false},
      {"time not finite", 1, 0, nan, 26, false},
      {"infinite time", 1, 0, std::numeric_limits<float>::infinity(), 26, false},
      {"a scene cone", 1, 0, 3.0f, 26, true},
      {"a scene wheel", 4, 196, 3.0f, 26, true},
      {"car 2's wheel", 4, 4 * 2 + 2, 3.0f, 26, true},
      {"car 2's wing", 5, 2 * 2 + 1, 3.0f, 26, true},
  };
  for (const Case& c : cases) {
    calls.clear();
    const EventMessage m = PoseMessage(c.subtype, c.index, c.t, p, a, v, c.length);
    const int32_t active = w.ActiveCount();
    EXPECT_EQ(w.ApplyObjectPoseMessage(m), c.applied) << c.what;
    // Each accepted case addresses a different body that is still asleep, so the active count
    // grows by exactly one. Repeating a body in the table would break this check.
    EXPECT_EQ(w.ActiveCount(), active + (c.applied ? 1 : 0)) << c.what;
  }
  // Only two of the seven rejected messages raise this counter; the others are dropped without
  // being counted.
  EXPECT_EQ(w.RefusedPoses(), 2u);

  // Car 2's wheel: attached from the car's graphics, the car told, the body awake at
  // the pose with its velocities; the object's time is t and its rest 100 s later.
  CollisionBody* wheel = w.Body(K::Wheel, 10);
  const LooseObject* o = wheel->Loose();
  EXPECT_EQ(o->instance, carWheel);
  EXPECT_TRUE(g2.partDetached[2]);
  EXPECT_TRUE(g2.partDetached[5]);
  EXPECT_EQ(o->stepTime, 3.0f);
  EXPECT_EQ(o->restStart, 103.0f);
  EXPECT_GE(wheel->activeIndex, 0);
  EXPECT_TRUE(InGrid(wheel, true));
  EXPECT_NEAR(o->body.position.x, 4.5, 1e-6);
  EXPECT_NEAR(o->body.position.y, 1.25, 1e-6);
  EXPECT_NEAR(o->body.velocity.x, 1.0, 1e-9);
  EXPECT_NEAR(o->body.velocity.y, -2.0, 1e-9);
  EXPECT_NEAR(o->body.angularVelocity.x, 1.0, 1e-9);
  EXPECT_NEAR(o->body.angularVelocity.z, -2.0, 1e-9);
  EXPECT_NEAR(carWheel->position.z, -3.0f, 1e-6);
  // Angles that went through a quaternion can come back as a different but equal Euler triple, so
  // the rotation matrices are compared. The tolerance covers the quaternion's packing into 32
  // bits.
  float m1[9], m2[9], got[3] = {carWheel->angles.x, carWheel->angles.y, carWheel->angles.z};
  EulerToMatrix(a, m1);
  EulerToMatrix(got, m2);
  for (int i = 0; i < 9; ++i) EXPECT_NEAR(m1[i], m2[i], 3e-3) << i;

  // A replay's record only places the instance.
  CollisionBody* cone = w.Body(K::Cone, 0);
  const Vec3 before = cone->Loose()->body.position;
  const float q[3] = {-7.0f, 0.5f, 8.0f};
  EXPECT_TRUE(w.ApplyRecordedObjectPose(PoseMessage(1, 0, 9.0f, q, a, v)));
  EXPECT_NEAR(cone->Instance()->position.x, -7.0f, 1e-6);
  EXPECT_EQ(cone->Loose()->body.position, before);
  EXPECT_EQ(cone->Loose()->stepTime, 3.0f);
  // The scene has a single cone, so index 5 is out of range; the replay path has to check the
  // index as the network path does.
  EXPECT_FALSE(w.ApplyRecordedObjectPose(PoseMessage(1, 5, 9.0f, q, a, v)));
}

TEST_F(CollisionWorldTest, PartOperations) {
  AddBox("CONE1", {0.3f, 0.6f, 0.3f}, {1, 0, 1}, kMovable);
  AddBox("PART1", {1, 0.1f, 1}, {9, 0, 1}, kMovable);
  BuildWorld();
  CollisionWorld& w = gCollisionWorld;
  VornInstance* carPart = AddBox("CARPART", {1, 0.1f, 1}, {0, 0, 0}, kMovable);
  VehicleGraphics& g = gDynMan.slots[4].dynamics.graphics;
  // The twelve parts follow four wheels and two wings, so part 3 is instance 9, the same entry
  // that partDetached[9] refers to below.
  g.partInstances[6 + 3] = carPart;

  // Detaching: life ends "Parts Duration" after the pose's time.
  gPlayerFile.partsDuration.value = 7.5f;
  LooseObjectParams params;
  params.mass = 12.0f;
  ObjectPoseRecord pose;
  pose.time = 20.0f;
  pose.position[0] = 3.0f;
  ASSERT_TRUE(w.DetachVehiclePart(K::Part, params, 4, 3, pose));
  CollisionBody* body = w.Body(K::Part, 12 * 4 + 3);
  EXPECT_EQ(body->Loose()->lifeEnd, 27.5f);
  EXPECT_EQ(body->Loose()->body.mass, 12.0);
  EXPECT_EQ(body->Instance(), carPart);
  EXPECT_EQ(body->postState, CollisionBody::kTornOff);
  EXPECT_GE(body->activeIndex, 0);
  // Refused in turn: a kind that no car has, a car past the last slot 48, and a part past the last
  // index 11.
  EXPECT_FALSE(w.DetachVehiclePart(K::Cone, params, 4, 3, pose));
  EXPECT_FALSE(w.DetachVehiclePart(K::Part, params, 49, 0, pose));
  EXPECT_FALSE(w.DetachVehiclePart(K::Part, params, 4, 12, pose));

  // RefreshAllBodies skips a part still on a car in use; a part that is off, or of a
  // car with no control mode, is posed.
  gDynMan.slots[4].dynamics.controlMode = 1;
  // Moves the instance away from its body, which is still at x = 3. Whether a refresh leaves it at
  // 100 or brings it back to 3 shows if the part was skipped.
  carPart->SetPosition(100, 0, 0);
  w.RefreshAllBodies();
  EXPECT_EQ(carPart->position.x, 100.0f);
  g.partDetached[9] = true;
  w.RefreshAllBodies();
  EXPECT_EQ(carPart->position.x, 3.0f);

  // Putting it back: idle in playback; otherwise out of the world and not filed again.
  gReplayManager.mode = 2;
  w.RemovePartBody(carPart);
  EXPECT_GE(body->activeIndex, 0);
  gReplayManager.mode = 0;
  w.RemovePartBody(carPart);
  EXPECT_EQ(body->activeIndex, -1);
  EXPECT_FALSE(InGrid(body, true));
  EXPECT_FALSE(InGrid(body, false));
  // A later step must not put the removed body back into a cell, which would leave a hidden part
  // that can still be hit.
  w.Step(21.0f);
  EXPECT_FALSE(InGrid(body, true));

  // Binding gives the car's 18 bodies its part instances, or none.
  g.partInstances[0] = carPart;
  w.BindVehicleParts(4, true);
  EXPECT_EQ(w.Object(K::Wheel, 16)->instance, carPart);
  EXPECT_EQ(w.Object(K::Wheel, 17)->instance, nullptr);
  EXPECT_EQ(w.Object(K::Part, 51)->instance, carPart);
  w.BindVehicleParts(4, false);
  EXPECT_EQ(w.Object(K::Wheel, 16)->instance, nullptr);
  EXPECT_EQ(w.Object(K::Part, 51)->instance, nullptr);

  // Reset: scene objects back to rest and resting; the cars' parts untouched.
  ASSERT_TRUE(w.DetachVehiclePart(K::Part, params, 4, 3, pose));
  CollisionBody* cone = w.Body(K::Cone, 0);
  CollisionBody* scenePart = w.Body(K::Part, 588);
  const float rest = scenePart->Loose()->restPosition[0];
  ObjectPoseRecord moved;
  moved.position[0] = 40.0f;
  cone->SetPoseAndWake(moved);
  scenePart->SetPoseAndWake(moved);
  w.Reset();
  EXPECT_EQ(cone->activeIndex, -1);
  EXPECT_TRUE(InGrid(cone, false));
  EXPECT_FALSE(InGrid(cone, true));
  EXPECT_EQ(scenePart->Loose()->body.position.x, rest);
  EXPECT_EQ(scenePart->Instance()->position.x, rest);
  EXPECT_GE(body->activeIndex, 0);
  EXPECT_EQ(body->Loose()->body.position.x, 3.0);
}

TEST_F(CollisionWorldTest, SignsAreFoundByInstanceAndCarsAddedOnce) {
  VornInstance* sign = AddBox("SIGN1", {0.1f, 2, 1}, {6, 0, 1}, kMovable);
  BuildWorld();
  EXPECT_EQ(gCollisionWorld.FindSignBody(sign), gCollisionWorld.Body(K::Sign, 0));
  EXPECT_EQ(gCollisionWorld.FindSignBody(nullptr), nullptr);
  // Slot 48 is the highest car slot. Adding the same car twice must leave one entry, or a single
  // removal would not take it out again.
  VehicleDynamics& d = gDynMan.slots[48].dynamics;
  d.SetSlotId(48);
  gCollisionWorld.AddVehicle(d);
  gCollisionWorld.AddVehicle(d);
  EXPECT_EQ(gCollisionWorld.CarCount(), 1);
  gCollisionWorld.RemoveVehicle(d);
  EXPECT_EQ(gCollisionWorld.CarCount(), 0);
}

TEST_F(CollisionWorldTest, LooseObjectImpulsePushAndExtrapolatedPose) {
  VornInstance* in = AddBox("CONE1", {0.3f, 0.6f, 0.3f}, {0, 0, 0}, kMovable);
  LooseObject o;
  o.instance = in;
  o.SetMassInertia(2.5, {0.25, 0.2, 0.25});
  // 5 N s along x, 1 m above the centre: v = J / m, w = I^-1 (r x J) = (0, 0, -5 / 0.25).
  ContactRecord c;
  c.impulse = 5.0f;
  c.impulseDir[0] = 1.0f;
  c.point[1] = 1.0f;
  // The contact's time becomes the object's step time, and the later extrapolation counts from it;
  // the rest limit moves to 100 s after it.
  o.ApplyImpulse(c, 4.0f);
  EXPECT_EQ(o.stepTime, 4.0f);
  EXPECT_EQ(o.restStart, 104.0f);
  EXPECT_NEAR(o.body.velocity.x, 2.0, 1e-12);
  EXPECT_NEAR(o.body.angularVelocity.z, -20.0, 1e-12);
  EXPECT_NEAR(o.body.angularVelocity.x, 0.0, 1e-12);

  // The push moves body, instance and the sweep's last position by depth x normal.
  ContactRecord push;
  push.depth = 0.125f;
  push.normal[1] = 1.0f;
  float at[3];
  o.ApplyPush(push, at);
  EXPECT_EQ(at[1], 0.125f);
  EXPECT_EQ(o.lastPosition[1], 0.125f);
  EXPECT_EQ(in->position.y, 0.125f);

  // Half a second on: 1 m along x, turned -10 rad about z (the angle wraps).
  o.SyncGraphics(4.5f);
  EXPECT_NEAR(in->position.x, 1.0f, 1e-6);
  EXPECT_NEAR(in->angles.z, std::remainder(-10.0, 2 * M_PI), 1e-5);
  EXPECT_NEAR(in->angles.x, 0.0f, 1e-6);

  // Back to rest: pose, velocities and the sweep's start.
  o.restPosition[0] = 7.0f;
  float centre[3];
  o.ResetToRest(centre);
  EXPECT_EQ(centre[0], 7.0f);
  EXPECT_EQ(in->position.x, 7.0f);
  EXPECT_EQ(o.body.velocity, Vec3{});
  EXPECT_EQ(o.body.angularVelocity, Vec3{});
  // The sweep's start has to move along with the body, or the next sweep would run from the old
  // place to the rest position.
  EXPECT_EQ(o.lastPosition[0], 7.0f);

  // A mass of 0 (broken data) takes no impulse instead of an infinite one.
  o.SetMassInertia(0.0, {0.25, 0.2, 0.25});
  EXPECT_EQ(o.body.inverseMass, 0.0);
  o.ApplyImpulse(c, 5.0f);
  EXPECT_TRUE(o.body.velocity.IsFinite());
}

}  // namespace
