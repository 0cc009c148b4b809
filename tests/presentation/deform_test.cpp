// Body deformation: the damage file's limits, the parts' vertex records and
// adjacency, the timed history (duplicates, the 20-event cap, late events, rewinds,
// the bounded rebuild) and the car's entry points.
#include "presentation/deform.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "common/trace.h"
#include "engine/instance.h"
#include "presentation/vehgfx.h"
#include "tests/presentation/toolkit_fixture.h"

namespace {

// Feeds impacts and repairs to DeformablePart objects built on small meshes and reads the vertices
// back from the mesh. Build records each vertex's rest state and limit; AddEvent then keeps a
// timed history, AdvanceTo moves through it in either direction, and Settle carries out a rebuild
// that late events have put off. Much of the proof is by comparison: a part with a tangled history
// must equal, bit for bit, a fresh part fed in time order. The last test goes through
// VehicleGraphics, which moves an impact into the frame of each piece before passing it on.
const float kNone[3] = {};

class DeformTest : public ToolkitTest {
 protected:
  void SetUp() override {
    ToolkitTest::SetUp();
    gTrace.ReadCommandLine("trace=1", "");
  }
  void TearDown() override {
    gTrace.Close();
    ToolkitTest::TearDown();
  }
  // Closes the trace so that its lines are on disk, which means it belongs after the last step
  // whose messages matter.
  std::string Log() {
    gTrace.Close();
    std::string log;
    swtest::ReadFile(Path("trace.txt"), log);
    return log;
  }
  // A row of 101 vertices along x, 1 cm apart, normals up, no triangles.
  static VornMesh* Row() {
    std::vector<LooseVertex> v(101);
    for (int i = 0; i < 101; ++i) v[static_cast<size_t>(i)].pos[0] = 0.01f * static_cast<float>(i);
    return NewLooseMesh(v, {});
  }
  // The impact point lies on the x axis and the vector in the xy plane. The magnitude is worked
  // out here because it is a field of its own, and the history weighs impacts by it.
  static DeformEvent Impact(float t, float px, float vy, float vx = 0.0f) {
    DeformEvent e;
    e.time = t;
    e.point[0] = px;
    e.vector[0] = vx;
    e.vector[1] = vy;
    e.magnitude = std::sqrt(vx * vx + vy * vy);
    return e;
  }
  static DeformEvent Repair(int32_t kind, float t) {
    DeformEvent e;
    e.kind = kind;
    e.time = t;
    return e;
  }
  // Three floats per vertex, so the height of vertex i is at 3 * i + 1. The casts are there
  // because the mesh's accessors are not const.
  static std::vector<float> Positions(const VornMesh& m) {
    std::vector<float> out;
    for (int i = 0; i < const_cast<VornMesh&>(m).GetVertexCount(); ++i) {
      VornVertexRef v;
      const_cast<VornMesh&>(m).LocateVertex(i, &v, nullptr);
      const VornVec3 p = v.Position();
      out.insert(out.end(), {p.x, p.y, p.z});
    }
    return out;
  }
};

// ---- Limits ----

TEST_F(DeformTest, DamageFileLimits) {
  // The value sits behind 390 spaces, so a reader that cut the line into pieces could still pick
  // up the 0.1. Refusing the whole line leaves the default at 1.0.
  const std::string long_line = std::string(390, ' ') + "DefaultLimit=(0.1)\n";
  std::string many;
  // One line more than can be held. No RestrictionLimit comes first, so each sphere has the limit
  // 1.0.
  for (int i = 0; i < 257; ++i) many += "RestrictionSphere=(9,9,9,0.5)\n";
  // Limits are kept squared. At x = 0.5 the point is inside both spheres of radius 2 and 1, so the
  // smaller limit 0.1 wins and gives 0.01. At x = 1 it lies exactly on the inner sphere, which
  // does not count as inside, so the outer one gives 0.3 * 0.3 = 0.09. The default acts as a
  // ceiling: a sphere with 0.9 cannot lift 0.5.
  const struct {
    const char* name;
    std::string text;
    float defaultSq;
    float at[3];
    float expectSq;
    int restrictions;
  } cases[] = {
      {"default", "DefaultLimit=(0.1)\n", 0.1f * 0.1f, {5, 5, 5}, 0.1f * 0.1f, 0},
      {"bare value", "DefaultLimit=0.2\n", 0.2f * 0.2f, {0, 0, 0}, 0.2f * 0.2f, 0},
      {"limit before any RestrictionLimit is 1.0",
       "DefaultLimit=(3)\nRestrictionSphere=(0,0,0,1)\nRestrictionLimit=(0.2)\nRestrictionSphere=(5,0,0,1)\n", 9.0f,
       {0, 0, 0}, 1.0f, 2},
      {"a RestrictionLimit applies to the spheres after it",
       "DefaultLimit=(3)\nRestrictionSphere=(0,0,0,1)\nRestrictionLimit=(0.2)\nRestrictionSphere=(5,0,0,1)\n", 9.0f,
       {5.5f, 0, 0}, 0.2f * 0.2f, 2},
      {"the smallest of the containing spheres",
       "DefaultLimit=(0.5)\nRestrictionLimit=(0.3)\nRestrictionSphere=(0,0,0,2)\nRestrictionLimit=(0.1)\n"
       "RestrictionSphere=(0,0,0,1)\n",
       0.25f, {0.5f, 0, 0}, 0.1f * 0.1f, 2},
      {"on a sphere's surface it does not apply",
       "DefaultLimit=(0.5)\nRestrictionLimit=(0.3)\nRestrictionSphere=(0,0,0,2)\nRestrictionLimit=(0.1)\n"
       "RestrictionSphere=(0,0,0,1)\n",
       0.25f, {1, 0, 0}, 0.3f * 0.3f, 2},
      {"a larger limit never raises the default", "DefaultLimit=(0.5)\nRestrictionLimit=(0.9)\nRestrictionSphere=(0,0,0,3)\n",
       0.25f, {0, 0, 0}, 0.25f, 1},
      {"other lines skipped", "[PHYSICAL]\nRadiusAdd=0.5\njunk line\n// DefaultLimit=(0.7)\nDefaultLimit=(0.3)\n}\n",
       0.3f * 0.3f, {0, 0, 0}, 0.3f * 0.3f, 0},
      {"a long line is refused whole", long_line, 1.0f, {0, 0, 0}, 1.0f, 0},
      {"not finite refused", "DefaultLimit=(0.4)\nDefaultLimit=(nan)\nRestrictionSphere=(0,0,0,inf)\n", 0.4f * 0.4f,
       {0, 0, 0}, 0.4f * 0.4f, 0},
      {"at most 256 spheres", many, 1.0f, {9, 9, 9}, 1.0f, 256},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Write("damage.ini", c.text);
    DeformationLimits limits;
    ASSERT_TRUE(limits.Read(Path("damage.ini").c_str()));
    EXPECT_FLOAT_EQ(limits.defaultLimitSq, c.defaultSq);
    EXPECT_FLOAT_EQ(limits.LimitSqAt(c.at, kNone), c.expectSq);
    EXPECT_EQ(static_cast<int>(limits.restrictions.size()), c.restrictions);
    // The same text through a gzip stream reads the same.
    gzFile gz = gzopen(Path("damage.gz").c_str(), "wb");
    ASSERT_NE(gz, nullptr);
    gzwrite(gz, c.text.data(), static_cast<unsigned>(c.text.size()));
    gzclose(gz);
    DeformationLimits packed;
    ASSERT_TRUE(packed.Read(Path("damage.gz").c_str()));
    EXPECT_EQ(packed.defaultLimitSq, limits.defaultLimitSq);
    EXPECT_EQ(packed.restrictions.size(), limits.restrictions.size());
    // Lines are refused by their content, so the packed copy must refuse just as many.
    EXPECT_EQ(packed.refusedLines, limits.refusedLines);
  }
  const std::string log = Log();
  EXPECT_NE(log.find("damage.ini line 257: more than 256 RestrictionSphere lines"), std::string::npos) << log;
  EXPECT_NE(log.find("line 2: DefaultLimit not finite"), std::string::npos) << log;
  EXPECT_NE(log.find("line 1: line too long"), std::string::npos) << log;

  DeformationLimits missing;
  // Filled beforehand to show that a failed Read still resets the limits: default 1.0 and no
  // spheres, not the leftovers of earlier use.
  missing.restrictions.resize(3);
  EXPECT_FALSE(missing.Read(Path("nowhere.ini").c_str()));
  EXPECT_EQ(missing.defaultLimitSq, 1.0f);
  EXPECT_TRUE(missing.restrictions.empty());
  EXPECT_TRUE(missing.forceFields.empty());
}

// ---- Records ----

// A cube of side 1 about the origin, four vertices per face (split), two triangles
// per face wound so that their normals point out.
VornMesh* Cube() {
  // Corners are not shared between faces, which makes 24 vertices and 12 triangles, with three
  // vertices at each corner of the cube. The caller owns the mesh returned.
  std::vector<LooseVertex> v;
  std::vector<uint16_t> t;
  for (int axis = 0; axis < 3; ++axis)
    for (int sign = -1; sign <= 1; sign += 2) {
      // The other two axes in cyclic order, so that u, w and axis keep the same handedness on
      // every face and one winding per sign is enough.
      const int u = (axis + 1) % 3, w = (axis + 2) % 3;
      const uint16_t base = static_cast<uint16_t>(v.size());
      const float corners[4][2] = {{-0.5f, -0.5f}, {0.5f, -0.5f}, {0.5f, 0.5f}, {-0.5f, 0.5f}};
      for (const auto& c : corners) {
        LooseVertex x;
        x.pos[axis] = 0.5f * static_cast<float>(sign);
        x.pos[u] = c[0];
        x.pos[w] = c[1];
        x.normal[0] = x.normal[1] = x.normal[2] = 0.0f;
        x.normal[axis] = static_cast<float>(sign);
        // The low byte is the vertex number, so a record that took its colour from the wrong
        // vertex is noticed.
        x.colour = 0xFF000000u | static_cast<uint32_t>(v.size());
        v.push_back(x);
      }
      // (c0 - c1) x (c2 - c1) points along +axis for the order 0, 3, 2 / 0, 2, 1.
      const uint16_t plus[6] = {0, 3, 2, 0, 2, 1}, minus[6] = {0, 1, 2, 0, 2, 3};
      for (uint16_t k : sign > 0 ? plus : minus) t.push_back(static_cast<uint16_t>(base + k));
    }
  return NewLooseMesh(v, t);
}

TEST_F(DeformTest, CubeRecordsListThreeOutwardTrianglesEach) {
  std::unique_ptr<VornMesh> mesh(Cube());
  DeformationLimits limits;
  // This is a limit of 0.2 m. The force fields also take a centre and a squared radius, so theirs
  // are 0.1 and 0.7 m.
  limits.defaultLimitSq = 0.04f;
  limits.forceFields.push_back({{0.5f, 0.5f, 0.5f}, 0.01f});
  limits.forceFields.push_back({{0.0f, 0.0f, 0.95f}, 0.49f});
  DeformablePart part;
  part.Build(mesh.get(), limits, kNone);
  ASSERT_EQ(part.meshes.size(), 1u);
  const auto& records = part.meshes[0].records;
  ASSERT_EQ(records.size(), 24u);
  // Records are sorted by their rest z and no longer follow the mesh's numbering; index is the way
  // back to the mesh vertex.
  for (size_t i = 1; i < records.size(); ++i) EXPECT_LE(records[i - 1].rest[2], records[i].rest[2]);
  for (const auto& r : records) {
    SCOPED_TRACE(r.index);
    VornVertexRef v;
    mesh->LocateVertex(r.index, &v, nullptr);
    EXPECT_EQ(r.restColour, v.Colour());
    EXPECT_EQ(r.restNormal[0], v.Normal().x);
    EXPECT_EQ(r.rest[2], v.Position().z);
    // Triangles are gathered by position across the split vertices, with one kept per face. The
    // corner (0.5, 0.5, 0.5) touches six triangles, two on each of three faces, yet lists three
    // whose normals cover all three axes.
    ASSERT_EQ(r.adjacentCount, 3);
    bool axis_seen[3] = {};
    for (int a = 0; a < r.adjacentCount; ++a) {
      VornVec3 c[3];
      mesh->GetTriangle(r.adjacent[a], &c[0], &c[1], &c[2]);
      const float n[3] = {(c[0].y - c[1].y) * (c[2].z - c[1].z) - (c[0].z - c[1].z) * (c[2].y - c[1].y),
                          (c[0].z - c[1].z) * (c[2].x - c[1].x) - (c[0].x - c[1].x) * (c[2].z - c[1].z),
                          (c[0].x - c[1].x) * (c[2].y - c[1].y) - (c[0].y - c[1].y) * (c[2].x - c[1].x)};
      // The cube is centred on the origin, so a normal that points outwards has a positive product
      // with the vertex's own position.
      EXPECT_GT(n[0] * r.rest[0] + n[1] * r.rest[1] + n[2] * r.rest[2], 0.0f);
      for (int k = 0; k < 3; ++k)
        if (n[k] != 0.0f) axis_seen[k] = true;
    }
    EXPECT_TRUE(axis_seen[0] && axis_seen[1] && axis_seen[2]);
  }
  // The corner's three copies lie in the first field; the second reaches the top
  // face's corners (0.84 m away) only through radius + limit (0.7 + 0.2).
  ASSERT_EQ(part.fields.size(), 2u);
  EXPECT_EQ(part.fields[0].vertices.size(), 3u);
  // Four top corners with three copies each make 12. The bottom corners are about 1.61 m away,
  // beyond the reach of 0.9 m.
  EXPECT_EQ(part.fields[1].vertices.size(), 12u);
}

TEST_F(DeformTest, PivotRelativePiecesMoveSphereCentresIntoTheirFrame) {
  std::unique_ptr<VornMesh> mesh(Cube());
  DeformationLimits limits;
  limits.defaultLimitSq = 0.01f;
  // The sphere has radius 0.1 and limit 0.05, both stored squared. Its centre is in the car's
  // frame: with the shift of 2.0 taken off, x 2.5 becomes 0.5, a corner of the cube. Without the
  // shift it would touch no vertex.
  limits.restrictions.push_back({{2.5f, 0.5f, 0.5f}, 0.01f, 0.0025f});
  limits.forceFields.push_back({{2.5f, 0.5f, 0.5f}, 0.01f});
  const float shift[3] = {2.0f, 0.0f, 0.0f};
  DeformablePart part;
  part.Build(mesh.get(), limits, shift);
  int limited = 0;
  for (const auto& r : part.meshes[0].records) limited += r.limitSq == 0.0025f ? 1 : 0;
  // The three copies of that one corner; the other 21 records keep the default 0.01.
  EXPECT_EQ(limited, 3);
  EXPECT_EQ(part.fields[0].vertices.size(), 3u);
  EXPECT_FLOAT_EQ(part.fields[0].centre[0], 0.5f);
}

// ---- The history ----

TEST_F(DeformTest, IdenticalImpactsDentOnce) {
  std::unique_ptr<VornMesh> mesh(Row());
  DeformablePart part;
  part.Build(mesh.get(), DeformationLimits{}, kNone);
  part.AddEvent(Impact(1.0f, 0.0f, 0.1f));
  part.AddEvent(Impact(1.0f, 0.0f, 0.1f));
  EXPECT_EQ(part.eventCount, 1);
  // Vertex 0 is at the impact point and moves by the full vector. Had the second copy counted, it
  // would stand at 0.2.
  EXPECT_FLOAT_EQ(Positions(*mesh)[1], 0.1f);
  // Differing in the last bit is another event.
  part.AddEvent(Impact(std::nextafter(1.0f, 2.0f), 0.0f, 0.1f));
  EXPECT_EQ(part.eventCount, 2);
  // A late copy of a held event leaves the part at its time.
  part.AddEvent(Impact(5.0f, 0.5f, 0.1f));
  part.AddEvent(Impact(1.0f, 0.0f, 0.1f));
  // The copy is dropped before its earlier time can matter. Otherwise the part would go back to
  // 1.0 and lose the dent made at 5.0.
  EXPECT_EQ(part.currentTime, 5.0f);
  EXPECT_GT(Positions(*mesh)[3 * 50 + 1], 0.0f);
}

TEST_F(DeformTest, TheTwentyFirstEventDropsTheLowestWeight) {
  // Twenty events held (times 1..20 unless the row sets a kind); the 21st is an impact of
  // magnitude 0.9 at time 30. Which time leaves?
  const struct {
    const char* name;
    // Kind 1 is a partial repair and 2 a full one; the number is held as a float only to share the
    // pair type and is cast back below.
    std::vector<std::pair<int, float>> kinds;  // (index, kind) overrides; impacts weigh 0.5
    std::vector<std::pair<int, float>> sizes;  // (index, magnitude)
    float dropped;
  } cases[] = {
      {"the lowest impact", {}, {{4, 0.2f}, {9, 0.3f}}, 5.0f},
      {"the first of equal weights", {}, {{6, 0.2f}, {2, 0.2f}}, 3.0f},
      {"a partial repair after a repair", {{3, 2}, {4, 1}}, {{0, 0.1f}}, 5.0f},
      {"a partial repair after an impact is kept", {{4, 1}}, {{7, 0.1f}}, 8.0f},
      {"a full repair first", {{0, 2}}, {{7, 0.1f}}, 1.0f},
      {"a full repair after a full repair", {{5, 2}, {6, 2}}, {{9, 0.1f}}, 7.0f},
      {"a full repair after an impact is kept", {{5, 2}}, {{9, 0.1f}}, 10.0f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<VornMesh> mesh(Row());
    DeformablePart part;
    part.Build(mesh.get(), DeformationLimits{}, kNone);
    for (int i = 0; i < 20; ++i) {
      float size = 0.5f;
      int kind = 0;
      for (const auto& s : c.sizes)
        if (s.first == i) size = s.second;
      for (const auto& k : c.kinds)
        if (k.first == i) kind = static_cast<int>(k.second);
      const float t = static_cast<float>(i + 1);
      part.AddEvent(kind == 0 ? Impact(t, 0.0f, size) : Repair(kind, t));
    }
    ASSERT_EQ(part.eventCount, 20);
    // At 0.9 the new impact is the heaviest held, and time 30 puts it last.
    part.AddEvent(Impact(30.0f, 0.0f, 0.9f));
    ASSERT_EQ(part.eventCount, 20);
    // The count is still 20, so the missing time is the one event that made room.
    for (int i = 0; i < part.eventCount; ++i) EXPECT_NE(part.events[i].time, c.dropped) << i;
    EXPECT_EQ(part.events[19].time, 30.0f);
  }
}

// Parts fed the same events in different orders end alike and as a fresh part fed
// them in time order.
TEST_F(DeformTest, LateEventsReapplyEverythingHeldUpToTheCurrentTime) {
  // The three impact points are only 5 cm apart, so the dents overlap on the row and the order in
  // which they are applied can show in the result.
  const DeformEvent e1 = Impact(1.0f, 0.2f, 0.3f), e2 = Impact(2.0f, 0.25f, -0.1f, 0.2f), e3 = Impact(3.0f, 0.3f, 0.2f);
  const DeformEvent p = Repair(DeformEvent::kPartialRepair, 1.5f);
  const struct {
    const char* name;
    std::vector<DeformEvent> order;
    float time;
  } cases[] = {
      {"e2, then e1, then e3", {e2, e1, e3}, 3.0f},
      {"e3, e2, then e1", {e3, e2, e1}, 3.0f},
      {"a late repair between", {e1, e2, e3, p}, 3.0f},
      {"late impact with nothing after it takes its time", {e2, e1}, 2.0f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<VornMesh> a(Row()), b(Row());
    DeformablePart late, fresh;
    late.Build(a.get(), DeformationLimits{}, kNone);
    fresh.Build(b.get(), DeformationLimits{}, kNone);
    for (const DeformEvent& e : c.order) late.AddEvent(e);
    // Late events only put off a rebuild; the mesh is not valid for comparison until Settle has
    // carried it out.
    late.Settle();
    std::vector<DeformEvent> sorted = c.order;
    // Stable, so events of equal time would keep the order in which they arrived.
    std::stable_sort(sorted.begin(), sorted.end(), [](const DeformEvent& x, const DeformEvent& y) { return x.time < y.time; });
    for (const DeformEvent& e : sorted) fresh.AddEvent(e);
    // Exact equality is possible because both parts end up applying the same events in the same
    // order, each from the rest positions.
    EXPECT_EQ(Positions(*a), Positions(*b));
    EXPECT_EQ(late.currentTime, c.time);
  }
  // A late impact with nothing held after it dents at once, and the part's time
  // becomes its own.
  std::unique_ptr<VornMesh> m(Row());
  DeformablePart part;
  part.Build(m.get(), DeformationLimits{}, kNone);
  // Moves the time to 5.0 with an empty history. The impact at 2.0 is then late, but no held event
  // comes after it, so it can be applied directly without a rebuild.
  part.AdvanceTo(5.0f);
  EXPECT_TRUE(part.AddEvent(Impact(2.0f, 1.0f, 0.1f)));
  EXPECT_EQ(part.currentTime, 2.0f);
  EXPECT_FLOAT_EQ(Positions(*m)[3 * 100 + 1], 0.1f);
  EXPECT_EQ(part.rebuilds, 0);
}

TEST_F(DeformTest, ManyLateEventsRebuildOnce) {
  std::unique_ptr<VornMesh> a(Row()), b(Row());
  DeformablePart late, fresh;
  late.Build(a.get(), DeformationLimits{}, kNone);
  fresh.Build(b.get(), DeformationLimits{}, kNone);
  // Held at time 100, this makes each event from the loop late. Its magnitude of 0.05 is also
  // above their largest, 0.012, so the cap never drops it.
  late.AddEvent(Impact(100.0f, 0.5f, 0.05f));
  std::vector<DeformEvent> all = {Impact(100.0f, 0.5f, 0.05f)};
  for (int i = 0; i < 100; ++i) {
    const DeformEvent e = Impact(static_cast<float>(i) * 0.5f, 0.01f * static_cast<float>(i), 0.002f * static_cast<float>(i % 7));
    late.AddEvent(e);
    all.push_back(e);
  }
  // A rebuild for each late event would cost up to 20 applications every time. The hundred calls
  // only note that one is due, the first Settle does it, and the second finds nothing left to do.
  EXPECT_EQ(late.rebuilds, 0);
  late.Settle();
  late.Settle();
  EXPECT_EQ(late.rebuilds, 1);
  EXPECT_EQ(late.currentTime, 100.0f);
  // The fresh part ends with the same 20 held events, fed in time order.
  for (int i = 0; i < late.eventCount; ++i) fresh.AddEvent(late.events[i]);
  EXPECT_EQ(Positions(*a), Positions(*b));
}

TEST_F(DeformTest, DeformTimeForwardAndBackIsAFreshPartAdvanced) {
  std::unique_ptr<VornMesh> a(Cube());
  DeformationLimits limits;
  limits.defaultLimitSq = 0.09f;
  DeformablePart part;
  part.Build(a.get(), limits, kNone);
  const std::vector<DeformEvent> events = {Impact(1.0f, 0.5f, -0.2f), Impact(2.0f, 0.4f, 0.3f, -0.1f),
                                           Repair(DeformEvent::kPartialRepair, 3.0f), Impact(4.0f, -0.5f, 0.2f),
                                           Repair(DeformEvent::kFullRepair, 5.0f), Impact(6.0f, 0.0f, 0.25f, 0.25f)};
  for (const DeformEvent& e : events) part.AddEvent(e);
  // Mixes steps forwards and backwards, and lands exactly on the times 1.0, 3.0, 4.0 and 6.0. An
  // event counts as applied when its time equals t, as the <= below has it.
  for (float t : {6.5f, 2.5f, 4.0f, 0.5f, 5.5f, 3.0f, 6.0f, 1.0f, -1.0f}) {
    SCOPED_TRACE(t);
    part.AdvanceTo(t);
    // A fresh part fed only the events up to t, in order.
    std::unique_ptr<VornMesh> b(Cube());
    DeformablePart direct;
    direct.Build(b.get(), limits, kNone);
    for (const DeformEvent& e : events)
      if (e.time <= t) direct.AddEvent(e);
    EXPECT_EQ(Positions(*a), Positions(*b));
    // Only 0.5 and -1.0 get past this, the two times before the first impact.
    if (t >= 1.0f) continue;
    // Before the first impact every vertex, normal and colour is back at rest.
    std::unique_ptr<VornMesh> c(Cube());
    EXPECT_EQ(Positions(*a), Positions(*c));
    for (int i = 0; i < a->GetVertexCount(); ++i) {
      VornVertexRef x, r;
      a->LocateVertex(i, &x, nullptr);
      c->LocateVertex(i, &r, nullptr);
      EXPECT_EQ(x.Colour(), r.Colour()) << i;
      EXPECT_EQ(x.Normal().x, r.Normal().x) << i;
      EXPECT_EQ(x.Normal().y, r.Normal().y) << i;
      EXPECT_EQ(x.Normal().z, r.Normal().z) << i;
    }
  }
}

TEST_F(DeformTest, MeshesMarkedChangedOnlyWhenSomethingApplies) {
  std::unique_ptr<VornMesh> mesh(Row());
  DeformablePart part;
  part.Build(mesh.get(), DeformationLimits{}, kNone);
  // Reads the flag and clears it, so each call reports only what has happened since the one
  // before.
  auto marked = [&] {
    const bool m = (mesh->surfaces[0].device_flags & VornSurface::kReprocess) != 0;
    mesh->surfaces[0].device_flags = 0;
    return m;
  };
  part.AdvanceTo(3.0f);
  EXPECT_FALSE(marked()) << "nothing to apply";
  part.AddEvent(Impact(4.0f, 0.0f, 0.1f));
  EXPECT_TRUE(marked());
  part.AdvanceTo(10.0f);
  EXPECT_FALSE(marked());
  // Going back does not by itself mean a change: the impact at 4.0 is still in force at 5.0, so
  // the mesh stays as it is.
  part.AdvanceTo(5.0f);
  EXPECT_FALSE(marked()) << "no event between 5 and 10";
  part.AdvanceTo(1.0f);
  EXPECT_TRUE(marked()) << "rewound past the impact";
  part.AddEvent(Impact(4.5f, 0.0f, 0.1f));
  // Unlike a full repair event, this empties the history, puts the time back to 0 and returns the
  // mesh to rest.
  part.RepairAll();
  EXPECT_EQ(part.eventCount, 0);
  EXPECT_EQ(part.currentTime, 0.0f);
  EXPECT_EQ(Positions(*mesh)[1], 0.0f);
}

// A displaced vertex without triangles, or whose triangles cancel, keeps its rest normal.
TEST_F(DeformTest, DisplacedVerticesWithoutANormalKeepTheirRestNormal) {
  // Vertex 0 stays at the origin, and all four start with their normals pointing up.
  std::vector<LooseVertex> v(4);
  v[1].pos[0] = 1.0f;
  v[2].pos[2] = 1.0f;
  v[3].pos[0] = 3.0f;  // no triangle
  // The same triangle both ways round: their normals cancel.
  std::unique_ptr<VornMesh> mesh(NewLooseMesh(v, {0, 1, 2, 0, 2, 1}));
  DeformablePart part;
  part.Build(mesh.get(), DeformationLimits{}, kNone);
  part.AddEvent(Impact(1.0f, 0.0f, 0.1f));
  part.AddEvent(Impact(2.0f, 3.0f, 0.1f));
  // Vertex 0 has triangles whose normals add up to zero, and vertex 3 has none at all. Neither sum
  // has a length to divide by, so the rest normal must stand in. The dent colour is set all the
  // same.
  for (int i : {0, 3}) {
    VornVertexRef r;
    mesh->LocateVertex(i, &r, nullptr);
    EXPECT_NE(r.Position().y, 0.0f) << i;
    EXPECT_EQ(r.Normal().y, 1.0f) << i;
    EXPECT_EQ(r.Colour(), DeformablePart::kDentColour) << i;
  }
}

// ---- The car's entry points ----

TEST_F(DeformTest, CarEntryPointsMoveImpactsIntoEachPiecesFrame) {
  auto body = std::make_unique<VornInstance>();
  body->meshes = Row();
  auto wing = std::make_unique<VornInstance>();
  wing->meshes = Row();
  auto hidden = std::make_unique<VornInstance>();
  hidden->meshes = Row();
  VehicleGraphics g;
  g.bodyInstance = body.get();
  g.partInstances[VehicleGraphics::kRearWingPart] = wing.get();
  g.parts[VehicleGraphics::kRearWingPart].instance = wing.get();
  g.parts[VehicleGraphics::kRearWingPart].pivotRelative = true;
  g.parts[VehicleGraphics::kRearWingPart].initiallyVisible = true;
  g.parts[VehicleGraphics::kRearWingPart].restPosition[0] = 2.0f;
  g.partInstances[VehicleGraphics::kFirstBodyPart + 1] = hidden.get();
  g.parts[VehicleGraphics::kFirstBodyPart + 1].initiallyVisible = false;
  g.bodyOffset[1] = 1.0f;
  // The parts are built even though -1 names no entry in the vehicle list. The visibility flags
  // and the wing's rest position must be set before this call, because building reads them.
  g.ReadDeformationLimits(-1);
  ASSERT_EQ(g.deformParts.size(), 2u) << "body and wing; the hidden panel is left out";
  EXPECT_EQ(g.deformParts[0].partNumber, -1);
  EXPECT_EQ(g.deformParts[1].partNumber, VehicleGraphics::kRearWingPart);

  // The point is in the car's frame. Less the body offset it is (2, 0, 0) for the body, and less
  // the wing's rest position it becomes (0, 0, 0) for the wing.
  const float at[3] = {2.0f, 1.0f, 0.0f}, up[3] = {0.0f, 0.1f, 0.0f}, zero[3] = {};
  // A zero vector is not refused: the call succeeds and the refusal count stays unchanged, but no
  // part receives an event.
  EXPECT_TRUE(g.ApplyImpact(1.0f, at, zero));
  EXPECT_EQ(g.deformParts[0].eventCount, 0) << "a zero vector adds nothing";
  EXPECT_TRUE(g.ApplyImpact(1.0f, at, up));
  // The body's vertex at x 2.0 is past its row's end (1.0): untouched; the wing's
  // vertex at its own origin is hit in full.
  EXPECT_EQ(Positions(*body->meshes)[3 * 100 + 1], 0.0f);
  EXPECT_FLOAT_EQ(Positions(*wing->meshes)[1], 0.1f);
  EXPECT_FLOAT_EQ(g.deformParts[0].events[0].point[1], 0.0f) << "the body offset is subtracted";
  EXPECT_FLOAT_EQ(g.deformParts[1].events[0].point[0], 0.0f);

  const float nan_point[3] = {NAN, 0, 0};
  // Checked before anything is shared out, so a refused call changes no part and raises the count
  // by one, whatever the number of parts.
  EXPECT_FALSE(g.ApplyImpact(2.0f, nan_point, up));
  EXPECT_FALSE(g.ApplyImpact(INFINITY, at, up));
  EXPECT_FALSE(g.AddFullRepair(NAN));
  EXPECT_FALSE(g.AddPartialRepair(-INFINITY));
  EXPECT_EQ(g.refusedDeformEvents, 4);
  EXPECT_EQ(g.deformParts[1].eventCount, 1);

  g.AddFullRepair(3.0f);
  EXPECT_EQ(Positions(*wing->meshes)[1], 0.0f);
  // The repair at 3.0 is still in the history but lies ahead of time 2.0, so the dent comes back.
  // RepairAll then drops the impact and the repair together.
  g.SetDeformTime(2.0f);
  EXPECT_FLOAT_EQ(Positions(*wing->meshes)[1], 0.1f);
  g.RepairAll();
  EXPECT_EQ(g.deformParts[1].eventCount, 0);
  g.ReleaseDeformParts();
  EXPECT_TRUE(g.deformParts.empty());
  // The instances belong to the test's own pointers, so g lets go of them before its destructor
  // runs.
  g.bodyInstance = nullptr;
  for (VornInstance*& p : g.partInstances) p = nullptr;
}

}  // namespace
