#include <algorithm>
#include <cmath>
#include <map>
#include <sstream>

#include "engine/actor.h"
#include "engine/probes.h"
#include "engine/triangle_tree.h"
#include "engine/view.h"
#include "tests/engine/mesh_fixture.h"

namespace {

struct Seen {
  int probe;
  const void* triangle;
  std::string what;
  int32_t target_special = 0, prober_special = 0;
};
std::vector<Seen> gSeen;

int OnResponse(ProbeHit* h) {
  int32_t t = -999, p = -999;
  h->target->GetSpecialValue(0x800, &t);
  h->prober->GetSpecialValue(0x800, &p);
  gSeen.push_back({h->probe, h->triangle, "response" + std::to_string(h->user), t, p});
  return 0;
}
int OnActor(ProbeHit* h) {
  gSeen.push_back({h->probe, h->triangle, "actor" + std::to_string(h->user)});
  return 0;
}

ProbeSegment Seg(float sx, float sy, float sz, float ex, float ey, float ez) {
  return ProbeSegment{{sx, sy, sz}, {ex, ey, ez}, {0, 0}};
}

}  // namespace

class HitTests : public MeshTest {
 protected:
  void SetUp() override {
    MeshTest::SetUp();
    gSeen.clear();
    ASSERT_EQ(VornEngine::Create(&engine_, nullptr, 0, 0, VornEngine::kInitNoDisplay), 0);
  }
  // A target whose first mesh holds the triangles (a, b, c) listed, planes from
  // (b - a) x (c - a).
  VornInstance* Target(const std::vector<std::array<float, 9>>& tris, uint32_t flags = 0, const char* name = "T") {
    MtsMeshDesc m;
    MtsMaterialDesc mat;
    mat.name = "TARGET";
    m.materials.push_back(mat);
    MtsSurfaceDesc s;
    for (const auto& t : tris)
      for (int k = 0; k < 3; ++k) s.vertices.push_back(V(t[3 * k], t[3 * k + 1], t[3 * k + 2]));
    m.surfaces.push_back(s);
    for (uint16_t i = 0; i < tris.size(); ++i)
      m.AddTriangle(0, static_cast<uint16_t>(3 * i), static_cast<uint16_t>(3 * i + 1), static_cast<uint16_t>(3 * i + 2));
    const std::string file = std::string(name) + ".mts";
    EXPECT_TRUE(WriteMesh(file, m));
    VornInstance* t = Load(file, flags, name);
    EXPECT_NE(t, nullptr);
    if (!t) return nullptr;
    t->meshes->Prepare(0);
    t->SetCollTarget(true);
    return t;
  }
  VornInstance* Prober() {
    auto* p = new VornInstance();
    p->SetName("P");
    scene_->AppendLoose(p);
    return p;
  }
};

TEST_F(HitTests, ActorRegistry) {
  EXPECT_EQ(VornEngine::RegisterActor("VEHICLE", nullptr, 0), 0);
  EXPECT_EQ(VornEngine::RegisterActor("VEHICLE", nullptr, 0), -1);
  EXPECT_STREQ(VornEngine::LastErrorText(), "Actor VEHICLE already exists");
  EXPECT_EQ(VornEngine::ActorManager()->ActorCount(), 1u);
  EXPECT_EQ(VornEngine::RegisterResponse("TIMING", OnResponse, 1), 0);
  EXPECT_EQ(VornEngine::RegisterResponse("TIMING", OnResponse, 1), -1);
  EXPECT_STREQ(VornEngine::LastErrorText(), "Response TIMING already exists");
  VornInstance a, b;
  EXPECT_EQ(VornEngine::BindResponse(&a, "VEHICLE", "TIMING"), 0);
  EXPECT_EQ(VornEngine::BindResponse(&b, "VEHICLE", "TIMING"), 0);
  EXPECT_EQ(VornEngine::ActorManager()->BindingCount(), 1u);  // one record, two nodes
  EXPECT_EQ(VornEngine::BindResponse(&a, "NOBODY", "NOTHING"), -1);
  EXPECT_STREQ(VornEngine::LastErrorText(), "Could not find actor NOBODY");
  EXPECT_EQ(VornEngine::BindResponse(&a, "VEHICLE", "NOTHING"), -1);
  EXPECT_STREQ(VornEngine::LastErrorText(), "Could not find resposne NOTHING");
  EXPECT_EQ(VornEngine::SetInstanceActor(&a, "vehicle", 0), -1);  // names compare with case
  VornEngine::ActorManager()->Clear();
  EXPECT_EQ(VornEngine::BindResponse(&a, "VEHICLE", "TIMING"), -1);
  EXPECT_STREQ(VornEngine::LastErrorText(), "Could not find actor VEHICLE");
  // Records outlive the registry while instances hold them.
  EXPECT_EQ(a.bindings.size(), 1u);
  EXPECT_EQ(a.bindings[0]->response->name, "TIMING");
}

TEST_F(HitTests, ProbeCases) {
  ASSERT_EQ(VornEngine::RegisterActor("CAR", OnActor, 7), 0);
  ASSERT_EQ(VornEngine::RegisterResponse("WALL", OnResponse, 3), 0);
  // Triangle in the plane y = 0, normal +y: (0,0,0) (4,0,0) (0,0,4).
  VornInstance* target = Target({{0, 0, 0, 4, 0, 0, 0, 0, 4}});
  ASSERT_NE(target, nullptr);
  ASSERT_EQ(VornEngine::BindResponse(target, "CAR", "WALL"), 0);
  VornInstance* prober = Prober();
  ASSERT_EQ(VornEngine::SetInstanceActor(prober, "CAR", 0), 0);
  const struct {
    const char* name;
    ProbeSegment seg;
    bool hit;
  } kCases[] = {{"front to back inside", Seg(1, 1, 1, 1, -1, 1), true},
                {"back to front", Seg(1, -1, 1, 1, 1, 1), false},
                {"an end point on the plane", Seg(1, 1, 1, 1, 0, 1), false},
                {"a start point on the plane", Seg(1, 0, 1, 1, -1, 1), false},
                {"a point on an edge", Seg(2, 1, 0, 2, -1, 0), true},
                {"a vertex", Seg(4, 1, 0, 4, -1, 0), true},
                {"outside the triangle", Seg(3, 1, 3, 3, -1, 3), false}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    gSeen.clear();
    prober->CreateCollisionProbes(&c.seg, 1);
    EXPECT_EQ(prober->CollideWith(target, 1), 0);
    ProbeHit hit;
    EXPECT_EQ(prober->GetProbeHit(0, &hit), c.hit ? 1 : 0);
    if (!c.hit) {
      EXPECT_TRUE(gSeen.empty());
      continue;
    }
    // Dispatch order: the target's responses, then the prober's actor.
    ASSERT_EQ(gSeen.size(), 2u);
    EXPECT_EQ(gSeen[0].what, "response3");
    EXPECT_EQ(gSeen[1].what, "actor7");
    EXPECT_EQ(hit.target, target);
    EXPECT_FLOAT_EQ(hit.point.y, 0.0f);
    EXPECT_FLOAT_EQ(hit.reach, 1.0f);
    EXPECT_STREQ(reinterpret_cast<const char*>(hit.material->name), "TARGET");
    prober->ResetProbeHits(0);
    EXPECT_EQ(prober->GetProbeHit(0, &hit), 0);
  }
  // Disabled probes: all in state 2 returns 1 and tests nothing; state 4 is
  // skipped but does not count as disabled.
  const ProbeSegment two[2] = {Seg(1, 1, 1, 1, -1, 1), Seg(1, 1, 1, 1, -1, 1)};
  prober->CreateCollisionProbes(two, 2);
  prober->Probes()->probes[0].state = 2;
  prober->Probes()->probes[1].state = 2;
  gSeen.clear();
  EXPECT_EQ(prober->CollideWith(target, 1), 1);
  EXPECT_TRUE(gSeen.empty());
  prober->Probes()->probes[1].state = 4;
  EXPECT_EQ(prober->CollideWith(target, 1), 0);
  EXPECT_TRUE(gSeen.empty());
  // A hidden target, or one that is no collision target, is left alone.
  prober->CreateCollisionProbes(two, 1);
  target->SetCollTarget(false);
  EXPECT_EQ(prober->CollideWith(target, 1), 0);
  EXPECT_TRUE(gSeen.empty());
  EXPECT_EQ(prober->CollideWith(prober, 1), 0);
}

TEST_F(HitTests, TwoCrossingsAndMovingTargets) {
  ASSERT_EQ(VornEngine::RegisterActor("CAR", nullptr, 0), 0);
  ASSERT_EQ(VornEngine::RegisterResponse("WALL", OnResponse, 0), 0);
  // Two stacked triangles: one probe crosses both and is dispatched twice.
  VornInstance* target = Target({{0, 0, 0, 4, 0, 0, 0, 0, 4}, {0, -0.5f, 0, 4, -0.5f, 0, 0, -0.5f, 4}});
  ASSERT_EQ(VornEngine::BindResponse(target, "CAR", "WALL"), 0);
  VornInstance* prober = Prober();
  ASSERT_EQ(VornEngine::SetInstanceActor(prober, "CAR", 0), 0);
  const ProbeSegment seg = Seg(1, 1, 1, 1, -1, 1);
  prober->CreateCollisionProbes(&seg, 1);
  prober->CollideWith(target, 1);
  ASSERT_EQ(gSeen.size(), 2u);
  ProbeHit hit;
  ASSERT_EQ(prober->GetProbeHit(0, &hit), 1);
  EXPECT_EQ(hit.triangle, &target->meshes->triangles[1]);  // the last crossing's record stays
  EXPECT_FLOAT_EQ(hit.point.y, -0.5f);

  // A moving target rotated a quarter turn about z: its plane faces -x. The
  // triangle's plane constant is written back for every tested probe, its axis
  // code on a crossing.
  gSeen.clear();
  VornInstance* mover = Target({{0, 0, 0, 4, 0, 0, 0, 0, 4}}, VornInstance::kMovable, "MOVER");
  ASSERT_EQ(VornEngine::BindResponse(mover, "CAR", "WALL"), 0);
  mover->SetPositionOrientation(10, 0, 0, 0, 0, 1.5707964f);
  mover->UpdateTransform(nullptr, nullptr);
  VornVec3 n;
  Transform().Rotate({0, 1, 0}, n, mover->world);
  const ProbeSegment cross = Seg(10 + n.x, 1 + n.y, 1, 10 - n.x, 1 - n.y, 1);
  prober->CreateCollisionProbes(&cross, 1);
  prober->CollideWith(mover, 1);
  const VornTriangle& t = mover->meshes->triangles[0];
  EXPECT_NEAR(t.distance, n.x * 10, 1e-4);
  EXPECT_EQ(t.axis, ProbeAxisCode(n));
  EXPECT_EQ(gSeen.size(), 1u);
  // A probe that is tested but does not cross still writes the constant back;
  // the axis code waits for a crossing.
  mover->meshes->triangles[0].distance = 12345.0f;
  mover->meshes->triangles[0].axis = 0;
  const ProbeSegment back = Seg(10 - n.x, 1 - n.y, 1, 10 + n.x, 1 + n.y, 1);
  prober->CreateCollisionProbes(&back, 1);
  prober->CollideWith(mover, 1);
  EXPECT_NEAR(t.distance, n.x * 10, 1e-4);
  EXPECT_EQ(t.axis, 0);
  EXPECT_EQ(gSeen.size(), 1u);

  // A prober with a mesh is filtered by its first mesh's world centre: after it
  // moves, the centre is that of its new place (nothing renders on a server to
  // refresh it).
  gSeen.clear();
  ASSERT_TRUE(WriteMesh("body.mts", SmallMesh("BODY")));
  VornInstance* car = Load("body.mts", VornInstance::kMovable, "CARBODY");
  ASSERT_NE(car, nullptr);
  ASSERT_EQ(car->meshes->Prepare(0), 0);
  ASSERT_EQ(VornEngine::SetInstanceActor(car, "CAR", 0), 0);
  const ProbeSegment down = Seg(0, 1, 0, 0, -1, 0);
  car->CreateCollisionProbes(&down, 1);
  car->SetPosition(500, 0, 500);
  car->CollideWith(target, 1);
  EXPECT_TRUE(gSeen.empty());
  car->SetPosition(1, 0, 1);
  car->CollideWith(target, 1);
  EXPECT_EQ(gSeen.size(), 2u);  // both stacked triangles
}

TEST_F(HitTests, AgreesWithTextbookMollerTrumbore) {
  ASSERT_EQ(VornEngine::RegisterActor("CAR", nullptr, 0), 0);
  ASSERT_EQ(VornEngine::RegisterResponse("WALL", OnResponse, 0), 0);
  // Python draws triangles and segments, keeps the cases clear of edges and
  // planes, and answers with Moller-Trumbore plus the front-side rule.
  const std::string script = R"PY(
import random
random.seed(1234)
def sub(a, b): return [a[i] - b[i] for i in range(3)]
def cross(a, b): return [a[1]*b[2]-a[2]*b[1], a[2]*b[0]-a[0]*b[2], a[0]*b[1]-a[1]*b[0]]
def dot(a, b): return sum(a[i]*b[i] for i in range(3))
out = []
while len(out) < 300:
    i = len(out)
    off = [i * 50.0, 0.0, 0.0]
    a, b, c = [[random.uniform(-5, 5) + off[k] for k in range(3)] for _ in range(3)]
    n = cross(sub(c, a), sub(b, a))  # the engine's winding: clockwise from the front
    if dot(n, n) < 1.0: continue
    # Segments through the triangle's plane near it, inside or outside, either way.
    u, w = random.uniform(-0.4, 1.0), random.uniform(-0.4, 1.0)
    p0 = [a[k] + u * (b[k] - a[k]) + w * (c[k] - a[k]) for k in range(3)]
    dv = [random.uniform(-3, 3) for _ in range(3)]
    f = random.uniform(0.1, 0.9)
    s = [p0[k] + dv[k] * f for k in range(3)]
    e = [p0[k] - dv[k] * (1 - f) for k in range(3)]
    d = sub(e, s)
    e1, e2 = sub(b, a), sub(c, a)
    p = cross(d, e2); det = dot(e1, p)
    if abs(det) < 1e-6: continue
    tv = sub(s, a); u = dot(tv, p) / det
    q = cross(tv, e1); v = dot(d, q) / det
    t = dot(e2, q) / det
    # Clear of the edges and the segment's ends, so single precision agrees.
    m = 0.02
    if min(abs(u), abs(v), abs(1 - u - v), abs(t), abs(1 - t)) < m: continue
    inside = u > 0 and v > 0 and u + v < 1 and 0 < t < 1
    front = dot(n, sub(s, a)) > 0
    out.append((a, b, c, s, e, 1 if inside and front else 0))
for a, b, c, s, e, hit in out:
    print(*a, *b, *c, *s, *e, hit)
)PY";
  std::string printed;
  ASSERT_EQ(Python(script, &printed), 0) << printed;
  std::istringstream in(printed);
  std::vector<std::array<float, 9>> tris;
  std::vector<ProbeSegment> segs;
  std::vector<int> expect;
  for (;;) {
    std::array<float, 9> t;
    ProbeSegment s{};
    int hit = 0;
    for (float& v : t) in >> v;
    for (float& v : s.start) in >> v;
    for (float& v : s.end) in >> v;
    if (!(in >> hit)) break;
    tris.push_back(t);
    segs.push_back(s);
    expect.push_back(hit);
  }
  ASSERT_EQ(tris.size(), 300u);
  VornInstance* target = Target(tris);
  ASSERT_NE(target, nullptr);
  ASSERT_EQ(VornEngine::BindResponse(target, "CAR", "WALL"), 0);
  VornInstance* prober = Prober();
  ASSERT_EQ(VornEngine::SetInstanceActor(prober, "CAR", 0), 0);
  prober->CreateCollisionProbes(segs.data(), static_cast<int>(segs.size()));
  prober->CollideWith(target, 1);
  std::vector<int> got(segs.size(), 0);
  for (const Seen& s : gSeen) {
    const int tri = static_cast<int>(static_cast<const VornTriangle*>(s.triangle) - target->meshes->triangles.data());
    EXPECT_EQ(tri, s.probe);  // cases lie 50 apart: a probe meets only its own triangle
    got[static_cast<size_t>(s.probe)] = 1;
  }
  int hits = 0;
  for (size_t i = 0; i < segs.size(); ++i) {
    EXPECT_EQ(got[i], expect[i]) << "case " << i;
    hits += expect[i];
  }
  EXPECT_GT(hits, 40);
  EXPECT_LT(hits, 260);  // misses of both kinds are in the table too
}

TEST_F(HitTests, ALongOneMeshWallAgreesWithTextbookMollerTrumbore) {
  ASSERT_EQ(VornEngine::RegisterActor("CAR", nullptr, 0), 0);
  ASSERT_EQ(VornEngine::RegisterResponse("WALL", OnResponse, 0), 0);
  // Python builds a 1.5 km wall of 3,000 one-metre quads that wanders and leans,
  // and 400 short probes near it, each from its own place (most cross it, some
  // fall short, some come from behind); it answers which triangles each crosses
  // with Moller-Trumbore and the front-side rule, clear of edges and ends.
  const std::string script = R"PY(
import math, random
random.seed(4321)
def sub(a, b): return [a[i] - b[i] for i in range(3)]
def cross(a, b): return [a[1]*b[2]-a[2]*b[1], a[2]*b[0]-a[0]*b[2], a[0]*b[1]-a[1]*b[0]]
def dot(a, b): return sum(a[i]*b[i] for i in range(3))
Q = 1500
def foot(x): return [x, 0.2 * math.sin(x / 5.0), 3.0 * math.sin(x / 40.0)]
def top(x): f = foot(x); return [f[0], f[1] + 2.0, f[2] + 0.3 + 0.2 * math.sin(x / 3.0)]
tris = []
for i in range(Q):
    a, b, c, d = foot(i), foot(i + 1), top(i), top(i + 1)
    tris.append((a, c, b))  # front faces +z
    tris.append((b, c, d))
def answer(s, e):
    out = []
    lo = max(0, int(min(s[0], e[0])) - 2); hi = min(Q, int(max(s[0], e[0])) + 3)
    for q in range(lo, hi):
        for t in (2 * q, 2 * q + 1):
            a, b, c = tris[t]
            n = cross(sub(c, a), sub(b, a))
            dv = sub(e, s); e1, e2 = sub(b, a), sub(c, a)
            p = cross(dv, e2); det = dot(e1, p)
            if abs(det) < 1e-9: continue
            tv = sub(s, a); u = dot(tv, p) / det
            qq = cross(tv, e1); v = dot(dv, qq) / det; tt = dot(e2, qq) / det
            if min(abs(u), abs(v), abs(1 - u - v), abs(tt), abs(1 - tt)) < 0.01: return None
            if u > 0 and v > 0 and u + v < 1 and 0 < tt < 1 and dot(n, sub(s, a)) > 0: out.append(t)
    return out
for a, b, c in tris: print(*a, *b, *c)
cases = 0
while cases < 400:
    x = random.uniform(1.0, Q - 1.0); h = random.uniform(0.1, 0.9)
    f, t = foot(x), top(x)
    p = [f[k] + h * (t[k] - f[k]) for k in range(3)]
    d = [random.uniform(-0.3, 0.3), random.uniform(-0.3, 0.3), random.choice([-1.0, -1.0, -1.0, 1.0])]
    l = random.uniform(0.2, 1.2)
    s = [p[k] - d[k] * l * random.uniform(0.2, 0.8) for k in range(3)]
    e = [s[k] + d[k] * l for k in range(3)]
    hit = answer(s, e)
    if hit is None: continue
    cases += 1
    print(*s, *e, len(hit), *hit)
)PY";
  std::string printed;
  ASSERT_EQ(Python(script, &printed), 0) << printed;
  std::istringstream in(printed);
  std::vector<std::array<float, 9>> tris(3000);
  for (auto& t : tris)
    for (float& v : t) in >> v;
  VornInstance* wall = Target(tris, 0, "WALL");
  ASSERT_NE(wall, nullptr);
  ASSERT_EQ(VornEngine::BindResponse(wall, "CAR", "WALL"), 0);
  VornInstance* prober = Prober();
  ASSERT_EQ(VornEngine::SetInstanceActor(prober, "CAR", 0), 0);
  int cases = 0, hits = 0, empty = 0;
  for (;; ++cases) {
    float s[3], e[3];
    size_t n = 0;
    if (!(in >> s[0] >> s[1] >> s[2] >> e[0] >> e[1] >> e[2] >> n)) break;
    std::vector<int> expect(n);
    for (int& t : expect) in >> t;
    // The probe in the prober's axes from its start: its sphere is the probe's length.
    prober->SetPosition(s[0], s[1], s[2]);
    const ProbeSegment seg = Seg(0, 0, 0, e[0] - s[0], e[1] - s[1], e[2] - s[2]);
    prober->CreateCollisionProbes(&seg, 1);
    gSeen.clear();
    prober->CollideWith(wall, 1);
    std::vector<int> got;
    for (const Seen& h : gSeen)
      got.push_back(static_cast<int>(static_cast<const VornTriangle*>(h.triangle) - wall->meshes->triangles.data()));
    EXPECT_EQ(got, expect) << "case " << cases;  // in the triangles' order, as the full pass dispatches
    hits += static_cast<int>(expect.size());
    empty += expect.empty() ? 1 : 0;
  }
  EXPECT_EQ(cases, 400);
  EXPECT_GT(hits, 200);
  EXPECT_GT(empty, 40);
}

TEST_F(HitTests, TheTriangleTreeKeepsEveryTriangleTheSphereTestCanPass) {
  // A 20,000-triangle strip, with a few triangles whose sphere is broken or vast:
  // the exact test cannot rule those out, so every query must return them.
  std::vector<VornTriangle> tris(20000);
  for (size_t i = 0; i < tris.size(); ++i) {
    tris[i].centre = {0.5f * static_cast<float>(i), std::sin(0.01f * static_cast<float>(i)), 0.0f};
    tris[i].radius = 0.3f + 0.2f * static_cast<float>(i % 7);
  }
  tris[7].centre.y = NAN;
  tris[11].radius = INFINITY;
  tris[13].radius = -2.0f;  // the test adds it signed: |r + R| still reaches
  tris[17].centre.x = 3e18f;
  TriangleTree tree;
  tree.Build(tris);
  ASSERT_TRUE(tree.Covers(tris.size()));
  EXPECT_LE(tree.NodeCount(), tris.size());
  std::vector<uint32_t> near;
  const struct {
    const char* name;
    VornVec3 p;
    float reach;
  } kCases[] = {{"near the start", {3, 0, 0}, 1.5f},     {"mid strip", {5000, 1, 0.5f}, 2.0f},
                {"just off the end", {10001, 0, 0}, 1.0f}, {"far away", {-500, 0, 0}, 1.0f},
                {"on a box's edge", {100.25f, 0, 1.3f}, 0.4f}, {"a wide sphere", {2500, 0, 0}, 60.0f}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    near.clear();
    tree.Query(c.p, c.reach, near);
    EXPECT_TRUE(std::is_sorted(near.begin(), near.end()));
    std::vector<uint32_t> passing;
    for (uint32_t i = 0; i < tris.size(); ++i) {
      // The hit test's sphere filter, as it is written there.
      const VornVec3& t = tris[i].centre;
      const float dx = c.p.x - t.x, dy = c.p.y - t.y, dz = c.p.z - t.z;
      const float r = tris[i].radius + c.reach;
      if (!(dx * dx + dy * dy + dz * dz > r * r)) passing.push_back(i);
    }
    EXPECT_TRUE(std::includes(near.begin(), near.end(), passing.begin(), passing.end()));
    for (uint32_t broken : {7u, 11u, 17u}) EXPECT_TRUE(std::binary_search(near.begin(), near.end(), broken));
    // A few boxes' worth beyond those that pass, not the strip.
    EXPECT_LE(near.size(), passing.size() + 3 + 64) << near.size() << " candidates";
  }
  // A point that is not a number gets every triangle, as the full pass tests them all.
  near.clear();
  tree.Query({NAN, 0, 0}, 1.0f, near);
  EXPECT_EQ(near.size(), tris.size());
  // Rebuilt smaller, the tree covers the new list only.
  tris.resize(8);
  tree.Build(tris);
  EXPECT_FALSE(tree.Covers(20000));
  EXPECT_FALSE(tree.Covers(8));  // too small to be worth a tree: the full pass
}

namespace {
std::unique_ptr<VornScene>* gOwner = nullptr;
int gNested = -1;
int FreeTheScene(ProbeHit* h) {
  gSeen.push_back({h->probe, h->triangle, "freed"});
  gOwner->reset();  // the prober, the target and its mesh go with it
  return 0;
}
int CollideAgain(ProbeHit* h) {
  gSeen.push_back({h->probe, h->triangle, "again"});
  gNested = h->prober->CollideWith(h->target, 1);
  return 0;
}
}  // namespace

TEST_F(HitTests, CallbacksThatFreeTheSceneOrCollideAgain) {
  // Two stacked triangles: the probe crosses both, so the pass would go on.
  const std::vector<std::array<float, 9>> stacked = {{0, 0, 0, 4, 0, 0, 0, 0, 4}, {0, -0.5f, 0, 4, -0.5f, 0, 0, -0.5f, 4}};
  const ProbeSegment seg = Seg(1, 1, 1, 1, -1, 1);
  // A response that starts another collision test gets nothing from it; the
  // outer pass dispatches both crossings.
  ASSERT_EQ(VornEngine::RegisterActor("CAR", OnActor, 0), 0);
  ASSERT_EQ(VornEngine::RegisterResponse("AGAIN", CollideAgain, 0), 0);
  ASSERT_EQ(VornEngine::RegisterResponse("FREE", FreeTheScene, 0), 0);
  VornInstance* target = Target(stacked, 0, "AGAINT");
  ASSERT_EQ(VornEngine::BindResponse(target, "CAR", "AGAIN"), 0);
  VornInstance* prober = Prober();
  ASSERT_EQ(VornEngine::SetInstanceActor(prober, "CAR", 0), 0);
  prober->CreateCollisionProbes(&seg, 1);
  prober->CollideWith(target, 1);
  EXPECT_EQ(gNested, 0);
  ASSERT_EQ(gSeen.size(), 4u);  // response and actor, twice
  EXPECT_EQ(gSeen[0].what, "again");
  EXPECT_EQ(gSeen[3].what, "actor0");
  // A response that frees the scene ends the pass and the dispatch: neither
  // the second triangle nor the prober's actor is touched again.
  gSeen.clear();
  VornInstance* doomed = Target(stacked, 0, "FREET");
  ASSERT_EQ(VornEngine::BindResponse(doomed, "CAR", "FREE"), 0);
  gOwner = &scene_;
  prober->CollideWith(doomed, 1);
  gOwner = nullptr;
  EXPECT_EQ(scene_, nullptr);
  ASSERT_EQ(gSeen.size(), 1u);
  EXPECT_EQ(gSeen[0].what, "freed");
}
