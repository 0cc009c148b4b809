// The generated oval: it loads from its archive through a search path given
// with backslashes, its geometry is what the race needs, and a car probe that
// crosses the finish line reaches race control's timing response once. Its road,
// pit road and walls come in segments along the lap whose seams match bit for bit.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "ai/ai_db.h"
#include "engine/actor.h"
#include "engine/device.h"
#include "engine/light.h"
#include "engine/mts_writer.h"
#include "engine/particles.h"
#include "engine/probes.h"
#include "engine/view.h"
#include "tests/engine/mesh_fixture.h"

namespace {
int gTimingCalls = 0;
int32_t gTriggerSpecial = -999, gProberSpecial = -999;
std::vector<std::string> gEvents;  // "T" or "P" and the trigger's SPECIAL1, in order
int OnTiming(ProbeHit* h) {
  ++gTimingCalls;
  h->target->GetSpecialValue(0x800, &gTriggerSpecial);
  h->prober->GetSpecialValue(0x800, &gProberSpecial);
  gEvents.push_back("T" + std::to_string(gTriggerSpecial));
  return 0;
}
int OnPit(ProbeHit* h) {
  int32_t special = -999;
  h->target->GetSpecialValue(0x800, &special);
  gEvents.push_back("P" + std::to_string(special));
  return 0;
}

// Height of the ground meshes under (x, z): the first triangle whose ground
// projection holds the point; false when none does.
bool GroundHeight(const std::vector<const VornMesh*>& ground, float x, float z, float* y) {
  for (const VornMesh* m : ground)
    for (const VornTriangle& t : m->triangles) {
      const VornVec3 a = m->Vertex(t.surface, t.v[0]).Position(), b = m->Vertex(t.surface, t.v[1]).Position(),
                     c = m->Vertex(t.surface, t.v[2]).Position();
      const double d = double(b.x - a.x) * (c.z - a.z) - double(c.x - a.x) * (b.z - a.z);
      if (d == 0) continue;
      const double u = (double(x - a.x) * (c.z - a.z) - double(c.x - a.x) * (z - a.z)) / d;
      const double v = (double(b.x - a.x) * (z - a.z) - double(x - a.x) * (b.z - a.z)) / d;
      if (u < -1e-6 || v < -1e-6 || u + v > 1 + 1e-6) continue;
      *y = static_cast<float>(a.y + u * (b.y - a.y) + v * (c.y - a.y));
      return true;
    }
  return false;
}
// The segments BASE_nnn of a strip (road, pit road or a wall), in the order they
// run along the lap; none when the scene has BASE as one instance.
std::vector<VornInstance*> Segments(const VornScene* s, const char* base) {
  std::vector<VornInstance*> out;
  std::vector<int> blocks;
  for (int k = 0; k < 1000; ++k) {
    char name[32];
    std::snprintf(name, sizeof name, "%s_%03d", base, k);
    if (VornInstance* i = s->FindInstance(name, nullptr)) {
      out.push_back(i);
      blocks.push_back(k);
    }
  }
  // A strip across the line (the pit road) starts after its largest gap.
  size_t first = 0;
  for (size_t i = 1; i < blocks.size(); ++i)
    if (blocks[i] - blocks[i - 1] > 1) first = i;
  std::rotate(out.begin(), out.begin() + static_cast<long>(first), out.end());
  return out;
}

bool SameBits(const VornVec3& a, const VornVec3& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// The cross-sections of a strip's segments (each two vertices), each seam's
// section once; a closed strip's last section (the first again) is dropped.
std::vector<std::pair<VornVec3, VornVec3>> Sections(const std::vector<VornInstance*>& segments, bool closed) {
  std::vector<std::pair<VornVec3, VornVec3>> out;
  for (const VornInstance* i : segments) {
    const VornMesh* m = i->meshes;
    for (int v = out.empty() ? 0 : 1; v < m->surfaces[0].vertex_count / 2; ++v)
      out.push_back({m->Vertex(0, 2 * v).Position(), m->Vertex(0, 2 * v + 1).Position()});
  }
  if (closed && !out.empty()) out.pop_back();
  return out;
}

}  // namespace

class Oval : public MeshTest {
 protected:
  void SetUp() override {
    MeshTest::SetUp();
    scene_.reset();
    OpenDisplay();
    Write("Tracks/Oval/.keep", "");
    Generate("Tracks/Oval", "");
    VornEngine::AddSearchPath("TRACKS\\OVAL\\");
    gTimingCalls = 0;
  }
  void Register() {
    ASSERT_EQ(VornEngine::RegisterActor("VEHICLE", nullptr, 0), 0);
    ASSERT_EQ(VornEngine::RegisterResponse("TIMING", OnTiming, 0), 0);
    ASSERT_EQ(VornEngine::RegisterResponse("PITSTOP", OnPit, 0), 0);
  }
  void Generate(const std::string& dir, const std::string& extra) {
    const std::string tool = swtest::BinaryDir() + "/tools/trackgen";
    ASSERT_EQ(swtest::RunCommand("'" + tool + "' '" + Path(dir) + "' --length 400 --radius 120 --width 16 " + extra), 0);
  }
  // tools/sceneshot's 800 x 600 "shot.png" of the oval from MAINVIEW above the
  // back straight, pitched down 0.25.
  bool BackStraightShot(const std::string& extra, std::string* out) {
    const std::string tool = swtest::BinaryDir() + "/tools/sceneshot";
    return swtest::RunCommand("cd '" + dir_.path() + "' && '" + tool +
                                  "' Tracks/Oval/Oval.scn shot.png --size 800x600 --pos 0 40 -200 --angles 0.25 0 0 " +
                                  extra + " 2>&1",
                              out) == 0;
  }
  VornScene* LoadOval() {
    VornScene* s = nullptr;
    EXPECT_EQ(VornEngine::LoadScene(&s, "OVAL.SCN", 0), 0) << VornEngine::LastErrorText();
    return s;
  }
  // A box car with the actor VEHICLE, its slot in SPECIAL1 and one probe from
  // its centre forward (+z) by `reach`.
  VornInstance* Car(VornScene* s, float reach) {
    MtsMeshDesc box = SmallMesh("CARBODY");
    EXPECT_TRUE(WriteMesh("car.mts", box));
    VornInstance* car = nullptr;
    EXPECT_EQ(s->CreateInstance(&car, "CAR", "car.mts", VornInstance::kMovable), 0);
    s->AddInstance(car);
    EXPECT_EQ(VornEngine::SetInstanceActor(car, "VEHICLE", 0), 0);
    car->SetSpecialValue(0x800, 5);
    const ProbeSegment probe{{0, 0.5f, 0}, {0, 0.5f, reach}, {0, 0}};
    car->CreateCollisionProbes(&probe, 1);
    return car;
  }
  // The middle of the back straight (half a lap from the line) and the road's
  // height there, checked flat 3 m around.
  void BackStraight(const VornScene* s, double* cx, float* y, double* cz) {
    const std::vector<VornInstance*> road = Segments(s, "ROAD");
    ASSERT_FALSE(road.empty());
    const VornMesh* m = road[road.size() / 2]->meshes;
    double x = 0, z = 0;
    int n = 0;
    for (const VornTriangle& t : m->triangles)
      for (int k = 0; k < 3; ++k) {
        const VornVec3 p = m->Vertex(t.surface, t.v[k]).Position();
        x += p.x, z += p.z, ++n;
      }
    ASSERT_GT(n, 0);
    *cx = x / n, *cz = z / n;
    std::vector<const VornMesh*> ground;
    for (const VornInstance* i : road) ground.push_back(i->meshes);
    ASSERT_TRUE(GroundHeight(ground, static_cast<float>(*cx), static_cast<float>(*cz), y));
    for (float dx : {-3.0f, 3.0f})
      for (float dz : {-3.0f, 3.0f}) {
        float h = 0;
        ASSERT_TRUE(GroundHeight(ground, static_cast<float>(*cx) + dx, static_cast<float>(*cz) + dz, &h));
        ASSERT_NEAR(h, *y, 1e-4) << "the road is not flat there";
      }
  }
};

TEST_F(Oval, LoadsWithWhatTheRaceNeeds) {
  VornScene* s = LoadOval();
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(VornEngine::ArchiveCount(), 0);  // the scene's archive closed after preparation
  VornView* main = s->FindView("MAINVIEW");
  ASSERT_NE(main, nullptr);
  int w = 0, h = 0;
  main->GetViewport(nullptr, nullptr, &w, &h);
  EXPECT_EQ(w, 640);
  EXPECT_EQ(h, 480);
  ASSERT_NE(s->FindView("REARVIEW"), nullptr);
  VornLight* sun = s->GetLight(0);
  ASSERT_NE(sun, nullptr);
  EXPECT_LT(sun->direction.y, -0.9f);
  // Ground the loose objects meet is a fixed target too; the infield fan is ground only.
  const uint32_t kGround = VornMesh::kHatTarget | VornMesh::kCollTarget;
  std::vector<VornInstance*> strips;
  for (const char* base : {"ROAD", "PITROAD", "OUTERWALL", "INNERWALL"}) {
    const std::vector<VornInstance*> segs = Segments(s, base);
    EXPECT_GT(segs.size(), 1u) << base;
    strips.insert(strips.end(), segs.begin(), segs.end());
  }
  struct Part {
    VornInstance* instance;
    uint32_t mesh_bits;
    bool hidden;
    int32_t special;
  };
  std::vector<Part> parts = {{s->FindInstance("INFIELD", nullptr), VornMesh::kHatTarget, false, -999},
                {s->FindInstance("XFINISH", nullptr), VornMesh::kCollTarget, true, 0},
                {s->FindInstance("XSECTOR1", nullptr), VornMesh::kCollTarget, true, 1},
                {s->FindInstance("XSECTOR2", nullptr), VornMesh::kCollTarget, true, 2},
                {s->FindInstance("XPITIN", nullptr), VornMesh::kCollTarget, true, -11},
                {s->FindInstance("XPITOUT", nullptr), VornMesh::kCollTarget, true, -25},
                {s->FindInstance("XPITBAD", nullptr), VornMesh::kCollTarget, true, -69}};
  for (VornInstance* i : strips)
    parts.push_back({i, std::strstr(i->name, "WALL") ? VornMesh::kCollTarget : kGround, false, -999});
  // The sound emitters: hidden, no target, their kind as SPECIAL2.
  for (const int kind : {1, 2, 5, 6}) {
    VornInstance* e = s->FindInstance(("XSOUND" + std::to_string(kind)).c_str(), nullptr);
    ASSERT_NE(e, nullptr) << kind;
    int32_t special2 = 0;
    e->GetSpecialValue(0x1000, &special2);
    EXPECT_EQ(special2, kind);
    EXPECT_EQ(e->meshes->flags & (VornMesh::kHatTarget | VornMesh::kCollTarget), 0u);
    EXPECT_TRUE(e->flags & VornInstance::kHiddenRender);
  }
  for (const auto& p : parts) {
    ASSERT_NE(p.instance, nullptr);
    VornInstance* i = p.instance;
    SCOPED_TRACE(i->name);
    EXPECT_EQ(i->meshes->flags & (VornMesh::kHatTarget | VornMesh::kCollTarget), p.mesh_bits);
    EXPECT_EQ((i->flags & VornInstance::kHiddenRender) != 0, p.hidden);
    int32_t special = -999;
    i->GetSpecialValue(0x800, &special);
    EXPECT_EQ(special, p.special);
    EXPECT_EQ(i->position.x, 0.0f);  // static geometry: no placement of its own
    EXPECT_TRUE(i->meshes->flags & VornMesh::kPrepared);
  }
  // Walls have real height, so the search grid, over all fixed targets together,
  // gets extent on every axis (a straight's segment alone is flat across).
  float lo[3] = {1e30f, 1e30f, 1e30f}, hi[3] = {-1e30f, -1e30f, -1e30f};
  for (const VornInstance* i : Segments(s, "OUTERWALL"))
    for (int v = 0; v < i->meshes->surfaces[0].vertex_count; ++v) {
      const VornVec3 p = i->meshes->Vertex(0, v).Position();
      const float c[3] = {p.x, p.y, p.z};
      for (int k = 0; k < 3; ++k) lo[k] = std::min(lo[k], c[k]), hi[k] = std::max(hi[k], c[k]);
    }
  for (int k = 0; k < 3; ++k) EXPECT_GT(hi[k] - lo[k], 1.0f) << k;
  EXPECT_TRUE(Segments(s, "OUTERWALL")[Segments(s, "OUTERWALL").size() / 4]->meshes->flags & VornMesh::kHasExtent);
  // Ground materials are named as surfaces and their textures loaded.
  VornMaterial* road = s->matlib->FindMaterial("ROAD");
  ASSERT_NE(road, nullptr);
  EXPECT_FALSE(road->flags & VornMaterial::kNotLoaded);
  EXPECT_NE(s->matlib->FindMaterial("GRASS"), nullptr);
  EXPECT_NE(s->matlib->FindMaterial("PITROAD"), nullptr);
  // The road faces up; the finish line faces the oncoming traffic (-z at the
  // middle of the front straight, where cars drive towards +z).
  for (const VornInstance* i : Segments(s, "ROAD"))
    for (const VornTriangle& t : i->meshes->triangles) ASSERT_GT(i->meshes->planes[t.plane].y, 0.9f);
  VornMesh* fm = s->FindInstance("XFINISH", nullptr)->meshes;
  for (const VornTriangle& t : fm->triangles) EXPECT_NEAR(fm->planes[t.plane].z, -1.0f, 1e-5);
  VornMesh* bad = s->FindInstance("XPITBAD", nullptr)->meshes;
  EXPECT_NEAR(bad->planes[bad->triangles[0].plane].z, 1.0f, 1e-5);  // the wrong way in
  VornEngine::FreeScene(s);
}

// Each strip's segments hold at most N quads, chain seam to seam with the same
// vertex bits (the height tree merges ground corners only on exact equality), and
// together are the one-instance strip of --segment-quads 0, section for section.
// The pit road is cut at the road's stations.
TEST_F(Oval, SegmentsChainSeamToSeam) {
  Write("Tracks/Whole/.keep", "");
  Generate("Tracks/Whole", "--name Whole --segment-quads 0");
  VornEngine::AddSearchPath("TRACKS\\WHOLE\\");
  VornScene* whole = nullptr;
  ASSERT_EQ(VornEngine::LoadScene(&whole, "WHOLE.SCN", 0), 0) << VornEngine::LastErrorText();
  const struct {
    const char* base;
    bool closed;
  } kStrips[] = {{"ROAD", true}, {"PITROAD", false}, {"OUTERWALL", true}, {"INNERWALL", true}};
  std::vector<std::vector<std::pair<VornVec3, VornVec3>>> reference;
  for (const auto& strip : kStrips) {
    VornInstance* one = whole->FindInstance(strip.base, nullptr);
    ASSERT_NE(one, nullptr) << strip.base;
    EXPECT_TRUE(Segments(whole, strip.base).empty());
    reference.push_back(Sections({one}, false));  // one closed mesh repeats no section
  }
  VornEngine::FreeScene(whole);
  const int n = static_cast<int>(reference[0].size());  // stations round the lap

  for (const int quads : {32, 7}) {
    SCOPED_TRACE(quads);
    Generate("Tracks/Oval", "--segment-quads " + std::to_string(quads));
    VornScene* s = LoadOval();
    ASSERT_NE(s, nullptr);
    std::vector<VornVec3> road_cuts;  // the road's seam sections, inner edge
    for (size_t k = 0; k < std::size(kStrips); ++k) {
      const auto& strip = kStrips[k];
      SCOPED_TRACE(strip.base);
      const std::vector<VornInstance*> segs = Segments(s, strip.base);
      ASSERT_FALSE(segs.empty());
      if (strip.closed) {
        EXPECT_EQ(segs.size(), static_cast<size_t>((n + quads - 1) / quads));
      }
      for (size_t i = 0; i < segs.size(); ++i) {
        const VornMesh* m = segs[i]->meshes;
        SCOPED_TRACE(segs[i]->name);
        EXPECT_LE(m->surfaces[0].vertex_count / 2 - 1, quads);
        EXPECT_LE(m->triangles.size(), static_cast<size_t>(2 * quads));
        const VornMesh* next = segs[(i + 1) % segs.size()]->meshes;
        if (i + 1 == segs.size() && !strip.closed) break;
        const int last = m->surfaces[0].vertex_count - 2;
        EXPECT_TRUE(SameBits(m->Vertex(0, last).Position(), next->Vertex(0, 0).Position()));
        EXPECT_TRUE(SameBits(m->Vertex(0, last + 1).Position(), next->Vertex(0, 1).Position()));
        if (k == 0) road_cuts.push_back(next->Vertex(0, 0).Position());
        if (k == 1) {
          bool at_road_cut = false;
          for (const VornVec3& c : road_cuts) at_road_cut = at_road_cut || SameBits(c, next->Vertex(0, 0).Position());
          EXPECT_TRUE(at_road_cut);
        }
      }
      const auto sections = Sections(segs, strip.closed);
      ASSERT_EQ(sections.size(), reference[k].size());
      for (size_t i = 0; i < sections.size(); ++i) {
        ASSERT_TRUE(SameBits(sections[i].first, reference[k][i].first)) << i;
        ASSERT_TRUE(SameBits(sections[i].second, reference[k][i].second)) << i;
      }
    }
    VornEngine::FreeScene(s);
  }
}

TEST_F(Oval, TimingTriggerEndToEnd) {
  Register();  // bindings are made while the scene file is read
  VornScene* s = LoadOval();
  ASSERT_NE(s, nullptr);
  VornInstance* finish = s->FindInstance("XFINISH", nullptr);
  ASSERT_NE(finish, nullptr);
  ASSERT_EQ(finish->bindings.size(), 1u);
  VornInstance* car = Car(s, 3.0f);
  // The probe straddles the line, away from the quad's shared diagonal.
  const float x = 120.0f + 0.3f * 16.0f;
  car->SetPositionOrientation(x, 0, -1.5f, 0, 0, 0);
  car->CollideWith(finish, 1);
  EXPECT_EQ(gTimingCalls, 1);
  EXPECT_EQ(gTriggerSpecial, 0);
  EXPECT_EQ(gProberSpecial, 5);
  // The other way across fires nothing.
  car->SetPositionOrientation(x, 0, 1.5f, 0, 3.1415927f, 0);
  car->CollideWith(finish, 1);
  EXPECT_EQ(gTimingCalls, 1);
  // Freeing the scene empties the registry; a second load after registering
  // again fires again.
  VornEngine::FreeScene(s);
  EXPECT_EQ(VornEngine::ActorManager()->ActorCount(), 0u);
  Register();
  s = LoadOval();
  ASSERT_NE(s, nullptr);
  car = Car(s, 3.0f);
  car->SetPositionOrientation(x, 0, -1.5f, 0, 0, 0);
  car->CollideWith(s->FindInstance("XFINISH", nullptr), 1);
  EXPECT_EQ(gTimingCalls, 2);
  VornEngine::FreeScene(s);
}

TEST_F(Oval, OtherScenesKeepTheirBindingsWhenOneIsFreed) {
  Register();
  VornScene* a = LoadOval();
  ASSERT_NE(a, nullptr);
  VornScene* b = nullptr;
  Write("other.scn", "INSTANCE=X\n{\nMESHFILE=car.mts\n}\n");
  MtsMeshDesc box = SmallMesh("OTHER");
  ASSERT_TRUE(WriteMesh("car.mts", box));
  ASSERT_EQ(VornEngine::LoadScene(&b, "other.scn", 0), 0);
  VornInstance* car = Car(a, 3.0f);  // bound before the other scene goes
  VornEngine::FreeScene(b);  // empties the registry: the oval's trigger keeps its records
  EXPECT_EQ(VornEngine::ActorManager()->ActorCount(), 0u);
  VornInstance* finish = a->FindInstance("XFINISH", nullptr);
  ASSERT_EQ(finish->bindings.size(), 1u);
  EXPECT_EQ(finish->bindings[0]->response->name, "TIMING");  // still a live record
  // A car of the surviving scene still reaches race control's response.
  car->SetPositionOrientation(120.0f + 0.3f * 16.0f, 0, -1.5f, 0, 0, 0);
  car->CollideWith(finish, 1);
  EXPECT_EQ(gTimingCalls, 1);
  VornEngine::FreeScene(a);
}

TEST_F(Oval, ALapCrossesEveryTriggerOnceInOrder) {
  // A car drives the road's polyline (the middle of each pair of road vertices,
  // or a lane nearer the inner edge) with its probe forward, stepping less than
  // the probe's length; each trigger it newly crosses is one event.
  Register();
  VornScene* s = LoadOval();
  ASSERT_NE(s, nullptr);
  VornInstance* car = Car(s, 3.0f);
  std::vector<VornInstance*> triggers;
  for (const char* n : {"XFINISH", "XSECTOR1", "XSECTOR2", "XPITIN", "XPITOUT", "XPITBAD"})
    triggers.push_back(s->FindInstance(n, nullptr));
  const auto road = Sections(Segments(s, "ROAD"), true);
  const int samples = static_cast<int>(road.size());
  auto lane = [&](int i, float u) {
    const VornVec3 in = road[static_cast<size_t>(i % samples)].first;
    const VornVec3 out = road[static_cast<size_t>(i % samples)].second;
    return VornVec3{in.x + (out.x - in.x) * u, in.y + (out.y - in.y) * u, in.z + (out.z - in.z) * u};
  };
  auto drive = [&](float u, bool forward) {
    gEvents.clear();
    std::vector<bool> before(triggers.size(), false);
    for (int k = 1; k <= samples; ++k) {
      const int i = forward ? k : samples - k, j = forward ? k + 1 : samples - k - 1 + samples;
      const VornVec3 a = lane(i, u), b = lane(j, u);
      for (int step = 0; step < 4; ++step) {
        const float f = step / 4.0f;
        car->SetPositionOrientation(a.x + (b.x - a.x) * f, a.y + (b.y - a.y) * f, a.z + (b.z - a.z) * f, 0,
                                    std::atan2(b.x - a.x, b.z - a.z), 0);
        for (size_t t = 0; t < triggers.size(); ++t) {
          const size_t seen = gEvents.size();
          car->ResetProbeHits(0x8000000);
          car->CollideWith(triggers[t], 1);
          const bool now = gEvents.size() > seen;
          if (now && before[t]) gEvents.resize(seen);  // the same crossing, seen again
          before[t] = now;
        }
      }
    }
    return gEvents;
  };
  using Events = std::vector<std::string>;
  // The racing surface crosses no pit trigger, whatever its lane.
  EXPECT_EQ(drive(0.5f, true), (Events{"T1", "T2", "T0"}));
  EXPECT_EQ(drive(0.02f, true), (Events{"T1", "T2", "T0"}));
  EXPECT_EQ(drive(0.02f, false), (Events{}));
  // Along the pit road (a third of the way out from the track's edge, where its
  // lane runs): in, the line, out; the wrong-way trigger only catches a car
  // driving back.
  const auto pit = Sections(Segments(s, "PITROAD"), false);
  const int pit_samples = static_cast<int>(pit.size());
  auto pit_drive = [&](bool forward) {
    gEvents.clear();
    std::vector<bool> before(triggers.size(), false);
    auto at = [&](int i) {
      const VornVec3 in = pit[static_cast<size_t>(i)].first, out = pit[static_cast<size_t>(i)].second;
      return VornVec3{in.x + (out.x - in.x) / 3, in.y, in.z + (out.z - in.z) / 3};
    };
    for (int k = 0; k + 1 < pit_samples; ++k) {
      const int i = forward ? k : pit_samples - 1 - k, j = forward ? k + 1 : pit_samples - 2 - k;
      const VornVec3 a = at(i), b = at(j);
      for (int step = 0; step < 4; ++step) {
        const float f = step / 4.0f;
        car->SetPositionOrientation(a.x + (b.x - a.x) * f, a.y + (b.y - a.y) * f, a.z + (b.z - a.z) * f, 0,
                                    std::atan2(b.x - a.x, b.z - a.z), 0);
        for (size_t t = 0; t < triggers.size(); ++t) {
          const size_t seen = gEvents.size();
          car->ResetProbeHits(0x8000000);
          car->CollideWith(triggers[t], 1);
          const bool now = gEvents.size() > seen;
          if (now && before[t]) gEvents.resize(seen);
          before[t] = now;
        }
      }
    }
    return gEvents;
  };
  EXPECT_EQ(pit_drive(true), (Events{"P-11", "T0", "P-25"}));
  EXPECT_EQ(pit_drive(false), (Events{"P-69"}));
  VornEngine::FreeScene(s);
}

TEST_F(Oval, WaypointsAndSpotsLieOnTheGroundAndMeetTheTriggers) {
  Register();
  VornScene* s = LoadOval();
  ASSERT_NE(s, nullptr);
  ASSERT_TRUE(gAIDatabase.LoadFile(Path("Tracks/Oval/Oval.AIW").c_str()));
  std::vector<const VornMesh*> ground;
  for (const char* base : {"ROAD", "PITROAD"})
    for (const VornInstance* i : Segments(s, base)) ground.push_back(i->meshes);
  ground.push_back(s->FindInstance("INFIELD", nullptr)->meshes);
  auto on_ground = [&](const float p[3]) {
    float y = 0;
    if (!GroundHeight(ground, p[0], p[2], &y)) return false;
    return std::fabs(y - p[1]) <= 0.02f;
  };
  for (const Waypoint& w : gAIDatabase.waypoints) EXPECT_TRUE(on_ground(w.pos)) << gAIDatabase.IndexOf(&w);
  for (int k = 0; k < 48; ++k) {
    float pos[3];
    ASSERT_TRUE(gAIDatabase.GridSpot(k, pos, nullptr));
    EXPECT_TRUE(on_ground(pos)) << "grid " << k;
    ASSERT_TRUE(gAIDatabase.TeleportSpot(k, pos, nullptr));
    EXPECT_TRUE(on_ground(pos)) << "teleport " << k;
    if (k < 44) {
      ASSERT_TRUE(gAIDatabase.PitSpot(k, pos, nullptr));
      EXPECT_TRUE(on_ground(pos)) << "pit " << k;
    }
  }

  // A short forward probe driven through a run of waypoints in small steps; each
  // new trigger crossing is noted with the lap distance where it happened.
  VornInstance* car = Car(s, 0.5f);
  std::vector<VornInstance*> triggers;
  for (const char* n : {"XFINISH", "XSECTOR1", "XSECTOR2", "XPITIN", "XPITOUT", "XPITBAD"})
    triggers.push_back(s->FindInstance(n, nullptr));
  struct Crossing {
    std::string event;
    float lap_distance;
  };
  auto drive = [&](const std::vector<const Waypoint*>& run) {
    std::vector<Crossing> out;
    std::vector<bool> before(triggers.size(), false);
    for (size_t i = 0; i + 1 < run.size(); ++i) {
      const Waypoint* a = run[i];
      const Waypoint* b = run[i + 1];
      const float dx = b->pos[0] - a->pos[0], dy = b->pos[1] - a->pos[1], dz = b->pos[2] - a->pos[2];
      float span = b->lapDistance - a->lapDistance;
      if (span < -1000) span += gAIDatabase.lapLength;
      for (int step = 0; step < 20; ++step) {
        const float f = step / 20.0f;
        car->SetPositionOrientation(a->pos[0] + dx * f, a->pos[1] + dy * f + 0.2f, a->pos[2] + dz * f, 0,
                                    std::atan2(dx, dz), 0);
        for (size_t t = 0; t < triggers.size(); ++t) {
          const size_t seen = gEvents.size();
          car->ResetProbeHits(0x8000000);
          car->CollideWith(triggers[t], 1);
          const bool now = gEvents.size() > seen;
          if (now && !before[t]) out.push_back({gEvents.back(), a->lapDistance + span * f + 0.25f});
          before[t] = now;
        }
      }
    }
    return out;
  };
  const int32_t n = static_cast<int32_t>(std::count_if(gAIDatabase.waypoints.begin(), gAIDatabase.waypoints.end(),
                                                       [](const Waypoint& w) { return w.branchId == 0; }));
  std::vector<const Waypoint*> lap;
  for (int32_t i = 1; i <= n; ++i) lap.push_back(&gAIDatabase.waypoints[i % n]);
  lap.push_back(&gAIDatabase.waypoints[1]);
  const auto crossings = drive(lap);
  ASSERT_EQ(crossings.size(), 3u);
  EXPECT_EQ(crossings[0].event, "T1");
  EXPECT_NEAR(crossings[0].lap_distance, gAIDatabase.sector1Length, 0.5f);
  EXPECT_EQ(crossings[1].event, "T2");
  EXPECT_NEAR(crossings[1].lap_distance, gAIDatabase.sector2Length, 0.5f);
  EXPECT_EQ(crossings[2].event, "T0");
  const float past_line = std::fmod(crossings[2].lap_distance, gAIDatabase.lapLength);
  EXPECT_LT(std::min(past_line, gAIDatabase.lapLength - past_line), 0.5f);

  std::vector<const Waypoint*> pit_run;
  float first_stall = 1e9f, last_stall = -1e9f;
  for (const Waypoint& w : gAIDatabase.waypoints) {
    if (w.branchId == 1) {
      if (pit_run.empty()) pit_run.push_back(w.prev);
      pit_run.push_back(&w);
    }
    if (w.branchId >= 50) {
      first_stall = std::min(first_stall, w.pos[2]);
      last_stall = std::max(last_stall, w.pos[2]);
    }
  }
  pit_run.push_back(pit_run.back()->next);
  const auto pit = drive(pit_run);
  ASSERT_EQ(pit.size(), 3u);
  auto z_of = [&](float lap_distance) { return lap_distance > gAIDatabase.lapLength / 2 ? lap_distance - gAIDatabase.lapLength : lap_distance; };
  EXPECT_EQ(pit[0].event, "P-11");
  EXPECT_LT(z_of(pit[0].lap_distance), first_stall);
  EXPECT_EQ(pit[1].event, "T0");
  EXPECT_EQ(pit[2].event, "P-25");
  EXPECT_GT(z_of(pit[2].lap_distance), last_stall);
  VornEngine::FreeScene(s);
}

TEST_F(Oval, AModeChangeRebuildsTheLoadedScenesBuffers) {
  VornScene* s = LoadOval();
  ASSERT_NE(s, nullptr);
  ASSERT_NE(s->FindInstance("ROAD_000", nullptr), nullptr);
  VornMesh* road = s->FindInstance("ROAD_000", nullptr)->meshes;
  ASSERT_NE(road, nullptr);
  ASSERT_NE(road->flags & VornMesh::kDeviceBuffers, 0u);
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    ASSERT_EQ(VornEngine::SetDisplayMode(0, 800, 600, 8, 0x1, 0), 0) << VornEngine::LastErrorText();
    EXPECT_NE(road->flags & VornMesh::kDeviceBuffers, 0u);
    EXPECT_NE(s->flags & VornScene::kRelightOnce, 0u);
    // The lock lands in a chunk of the new device's pool.
    uint8_t* p = road->LockVertices(0, 0);
    ASSERT_NE(p, nullptr);
    bool in_pool = false;
    for (int c = 0; c < gVornDevice.VertexChunkCount(false); ++c)
      in_pool = in_pool || gVornDevice.VertexChunk(false, c)->buffer == road->surfaces[0].device.vertices.buffer;
    EXPECT_TRUE(in_pool);
    p[0] ^= 1;  // writable memory of the live buffer
    road->UnlockVertices(0);
  }
  // A scene whose device objects cannot be rebuilt fails the mode change.
  ASSERT_GT(gVornDevice.VertexChunkCount(false), 0);
  gfx::AdapterConfig refusing = gfx::HeadlessAdapter();
  refusing.refuse_buffer_bytes = static_cast<size_t>(gVornDevice.VertexChunk(false, 0)->count) * 64;
  gfx::SetAdaptersForTest({refusing});
  EXPECT_EQ(VornEngine::SetDisplayMode(0, 640, 480, 8, 0x1, 0), -1);
  EXPECT_STREQ(VornEngine::LastErrorText(), "Error creating vertex buffer");
  EXPECT_FALSE(gVornDevice.DrawingStateSetUp());
  gfx::SetAdaptersForTest({});
  ASSERT_EQ(VornEngine::SetDisplayMode(0, 640, 480, 8, 0x1, 0), 0) << VornEngine::LastErrorText();
  EXPECT_NE(road->flags & VornMesh::kDeviceBuffers, 0u);
  EXPECT_GE(gVornDevice.SpareCount(), 1);
  VornEngine::FreeScene(s);
}

// A material's flags, diffuse, ambient and emissive colours as words for the
// Python checks below.
static std::string MaterialWords(const VornMaterial& m) {
  char head[256];
  std::snprintf(head, sizeof(head), "%u %.9g %.9g %.9g %.9g %.9g %.9g %.9g %.9g %.9g %.9g", m.flags, m.diffuse[0],
                m.diffuse[1], m.diffuse[2], m.diffuse[3], m.ambient[0], m.ambient[1], m.ambient[2], m.emissive[0],
                m.emissive[1], m.emissive[2]);
  return head;
}

// Python: the generated scene's ambient colour and sun, read from its text, and
// lit(), a flat surface's colour (0..255 per channel) from its material.
const char* const kOvalLightPy = R"(
import re, glob, numpy as np
f = np.float32
text = open(glob.glob('Tracks/Oval/*.scn')[0]).read()
amb = np.array(re.search(r'AMBIENTCOLOR=\((\d+),(\d+),(\d+)\)', text).groups(), f) / f(255)
light = text[text.index('TYPE=DIRECTIONAL'):]
sun = np.array(re.search(r'COLOR=\((\d+),(\d+),(\d+)\)', light).groups(), f)
inten = f(re.search(r'INTENSITY=\(([\d.]+)\)', light).group(1))
sun = sun / f(255) * inten  # the scene's COLOR is the light's diffuse colour; its ambient colour stays black
def lit(flags, dif, emi):
    A = np.rint((amb + emi * (f(1) if flags & 0x20000000 else inten)) * f(255))
    D = np.rint(dif * sun * inten * f(255))
    return np.clip(A + D, 0, 255)
)";

// Every device vertex of the oval's flat surfaces holds the colour numpy works
// out from its material, the scene's sun and its ambient colour (read from the
// generated scene text), not the stored vertex colours.
TEST_F(Oval, FlatSurfacesAreLitByTheSunAndTheAmbientColour) {
  VornScene* s = LoadOval();
  ASSERT_NE(s, nullptr);
  std::string rows;
  int surfaces = 0;
  for (int k = 0; VornInstance* inst = s->GetInstance(k); ++k)
    for (VornMesh* m = inst->meshes; m; m = m->next)
      for (const VornSurface& surf : m->surfaces) {
        if ((surf.flags & 3) || !surf.material || !surf.device.vertices.buffer) continue;
        const VornMaterial* mat = surf.material;
        rows += MaterialWords(*mat);
        for (int i = 0; i < surf.vertex_count; ++i) {
          uint32_t c;
          std::memcpy(&c, surf.device.vertices.buffer->data() + static_cast<size_t>(surf.device.first_vertex + i) * 64 + 24, 4);
          rows += " " + std::to_string(c) + ":" + std::to_string(m->Vertex(static_cast<int>(&surf - m->surfaces.data()), i).Colour());
        }
        rows += "\n";
        ++surfaces;
      }
  ASSERT_GT(surfaces, 10);
  Write("surfaces.txt", rows);
  const std::string script = std::string(kOvalLightPy) + R"(
checked = 0
for line in open('surfaces.txt'):
    w = line.split()
    flags = int(w[0]); v = np.array(w[1:11], f)
    dif, alpha, mamb, emi = v[0:3], v[3], v[4:7], v[7:10]
    pairs = [tuple(int(x) for x in p.split(':')) for p in w[11:]]
    if flags & 0x20:
        assert all(d == s for d, s in pairs), line
        continue
    rgb = lit(flags, dif, emi)
    want = (int(np.clip(np.rint(alpha * f(255)), 0, 255)) << 24) | (int(rgb[0]) << 16) | (int(rgb[1]) << 8) | int(rgb[2])
    for d, s in pairs:
        got = [(d >> sh) & 255 for sh in (24, 16, 8, 0)]
        exp = [(want >> sh) & 255 for sh in (24, 16, 8, 0)]
        assert max(abs(a - b) for a, b in zip(got, exp)) <= 1, (hex(d), hex(want), hex(s))
        checked += 1
assert checked > 100, checked
print("OK", checked)
)";
  std::string out;
  ASSERT_EQ(Python(script, &out), 0) << out;
  EXPECT_NE(out.find("OK"), std::string::npos) << out;
  VornEngine::FreeScene(s);
}

// tools/sceneshot draws the oval from MAINVIEW, placed above the back
// straight and pitched down, into an 800 x 600 PNG: Pillow reads it; numpy,
// from the view's position, angles and field of view, finds the infield's
// centre on the grass and the rows above the horizon untouched (black).
TEST_F(Oval, SceneshotDrawsTheTrackFromMainView) {
  std::string out;
  ASSERT_TRUE(BackStraightShot("--frames 2", &out)) << out;
  const std::string script = R"(
import numpy as np
from PIL import Image
img = Image.open('shot.png')
assert img.size == (800, 600) and img.mode == 'RGB', (img.size, img.mode)
px = np.asarray(img).astype(int)
W, H = 800, 600
pitch, yaw, roll = 0.25, 0.0, 0.0
t = -np.array([0, 40, -200.0])
sA, cA, sB, cB, sC, cC = np.sin(pitch), np.cos(pitch), np.sin(yaw), np.cos(yaw), np.sin(roll), np.cos(roll)
M = np.array([[cC*cB - sA*sB*sC, sA*sB*cC + sC*cB, -cA*sB], [-cA*sC, cA*cC, sA], [sB*cC + sA*sC*cB, sB*sC - sA*cC*cB, cA*cB]])
th, tv = np.tan(np.radians(80) / 2), np.tan(np.radians(60) / 2)
def project(p):
    c = (np.array(p, float) + t) @ M
    return W / 2 + c[0] / c[2] * (W / 2) / th, H / 2 - c[1] / c[2] * (H / 2) / tv
# The horizon: a ground point far ahead; nothing of the track lies above it.
_, horizon = project([0, 0, 1e6])
assert 0 < horizon < H, horizon
assert px[:int(horizon) - 5].max() == 0, 'drawn above the horizon'
# The infield's centre lies on the grass: green over red and blue.
x, y = project([0, 0, 0])
r, g, b = px[int(round(y)), int(round(x))]
assert g > r and g > b and g > 40, (x, y, r, g, b)
print('OK', horizon, x, y)
)";
  ASSERT_EQ(Python(script, &out), 0) << out;
  EXPECT_NE(out.find("OK"), std::string::npos) << out;
}

// The picture's pixels are texels times the flat-lit colour: the surfaces of the
// road, grass and wall, loaded in-process for their materials and world
// triangles, are projected by numpy from the view sceneshot is given; at each
// visible triangle centre the pixel is one of the generator's two checker
// colours of that texture times the colour numpy lights the surface with.
TEST_F(Oval, SceneshotPixelsAreTexelsTimesTheLitColour) {
  VornScene* sc = LoadOval();
  ASSERT_NE(sc, nullptr);
  std::string rows;
  for (int k = 0; VornInstance* inst = sc->GetInstance(k); ++k)
    for (VornMesh* m = inst->meshes; m; m = m->next)
      for (const VornSurface& surf : m->surfaces) {
        const VornMaterial* mat = surf.material;
        if ((surf.flags & 3) || !mat || mat->stages.empty() || (mat->flags & 0x20)) continue;
        const std::string tex = mat->stages[0].texture_name;
        if (tex != "ROAD.BMP" && tex != "GRASS.BMP" && tex != "WALL.BMP") continue;
        rows += tex + " " + MaterialWords(*mat);
        const int si = static_cast<int>(&surf - m->surfaces.data());
        for (size_t t = 0; t + 2 < surf.indices.size(); t += 3) {
          VornVec3 c{0, 0, 0};
          for (size_t j = 0; j < 3; ++j) {
            const VornVec3 p = m->Vertex(si, surf.indices[t + j]).Position();
            c = {c.x + p.x / 3, c.y + p.y / 3, c.z + p.z / 3};
          }
          const VornVec3 n = m->Vertex(si, surf.indices[t]).Normal();
          char tri[160];
          std::snprintf(tri, sizeof(tri), " %.9g,%.9g,%.9g,%.9g,%.9g,%.9g", c.x, c.y, c.z, n.x, n.y, n.z);
          rows += tri;
        }
        rows += "\n";
      }
  VornEngine::FreeScene(sc);
  Write("triangles.txt", rows);
  std::string out;
  ASSERT_TRUE(BackStraightShot("", &out)) << out;
  const std::string script = std::string(kOvalLightPy) + R"(
from PIL import Image
# The generator's 8-texel checker of each texture (opaque, RGB).
checker = {'ROAD.BMP': (0x505050, 0x585858), 'GRASS.BMP': (0x2E7D32, 0x388E3C), 'WALL.BMP': (0xF0F0F0, 0xD32F2F)}
px = np.asarray(Image.open('shot.png').convert('RGB')).astype(int)
W, H = 800, 600
t = -np.array([0, 40, -200.0])
pitch = 0.25
sA, cA = np.sin(pitch), np.cos(pitch)
M = np.array([[1, 0, 0], [0, cA, sA], [0, -sA, cA]])
th, tv = np.tan(np.radians(80) / 2), np.tan(np.radians(60) / 2)
def rgb(c): return np.array([(c >> 16) & 255, (c >> 8) & 255, c & 255])
checked, bad = {}, []
for line in open('triangles.txt'):
    w = line.split()
    tex, flags = w[0], int(w[1])
    v = np.array(w[2:12], f)
    dif, emi = v[0:3], v[7:10]
    want = [rgb(a) * lit(flags, dif, emi) / 255.0 for a in checker[tex]]
    for tri in w[12:]:
        p, n = np.split(np.array(tri.split(','), float), 2)
        if np.dot(n, -t - p) <= 0: continue  # faces away: one-sided, not drawn
        c = (p + t) @ M
        if c[2] < 5: continue
        x, y = W / 2 + c[0] / c[2] * (W / 2) / th, H / 2 - c[1] / c[2] * (H / 2) / tv
        if not (2 <= x < W - 2 and 2 <= y < H - 2): continue
        got = px[int(y), int(x)]
        checked[tex] = checked.get(tex, 0) + 1
        if min(np.abs(got - wv).max() for wv in want) > 1:
            bad.append((tex, round(x), round(y), got.tolist(), [np.rint(wv).tolist() for wv in want]))
for tex in checker:
    assert checked.get(tex, 0) >= 3, ('too few points', checked)
# A centre may lie behind a nearer surface (a wall before the road): at most a few.
assert len(bad) <= max(2, sum(checked.values()) // 50), (checked, bad[:8])
print('OK', checked, len(bad))
)";
  ASSERT_EQ(Python(script, &out), 0) << out;
  EXPECT_NE(out.find("OK"), std::string::npos) << out;
}

// tools/sceneshot draws the oval with a box caster a metre above the middle of
// the back straight and without it. numpy projects the box along the scene
// file's sun onto the road (lifted as receivers are) and into the view: pixels
// well inside that footprint are the plain picture times (255 - the texture
// factor of the file's ambient colour) / 255; pixels well outside the footprint
// and the box are unchanged.
TEST_F(Oval, SceneshotDarkensTheRoadUnderABoxCaster) {
  VornScene* s = LoadOval();
  ASSERT_NE(s, nullptr);
  double cx = 0, cz = 0;
  float y = 0;
  ASSERT_NO_FATAL_FAILURE(BackStraight(s, &cx, &y, &cz));
  VornEngine::FreeScene(s);

  MtsMeshDesc box;
  box.materials.push_back(MtsMaterialDesc{});
  box.materials[0].name = "BOXBODY";
  const float size[3] = {1, 1, 1}, at[3] = {0, 0, 0};
  box.surfaces.push_back(MtsBoxSurface(size, at, 0));
  box.AddAllTriangles();
  ASSERT_TRUE(WriteMesh("Tracks/Oval/box.mts", box));
  std::string scene;
  ASSERT_TRUE(swtest::ReadFile(Path("Tracks/Oval/Oval.scn"), scene));
  char caster[256];
  std::snprintf(caster, sizeof caster,
                "INSTANCE=SHADOWBOX\n{\nMESHFILE=box.mts\nMOVEABLE=TRUE\nSHADOWCASTER=TRUE\nPOS=(%.3f,%.3f,%.3f)\n}\n", cx,
                y + 1.5, cz);
  Write("Tracks/Oval/Shadow.scn", scene + caster);

  const std::string tool = swtest::BinaryDir() + "/tools/sceneshot";
  char view[160];
  std::snprintf(view, sizeof view, " --size 800x600 --pos %.3f %.3f %.3f --angles -0.7853982 0 0 --frames 4 2>&1", cx,
                y + 14.0, cz - 14.0);
  for (const char* name : {"Oval", "Shadow"}) {
    std::string out;
    ASSERT_EQ(swtest::RunCommand("cd '" + dir_.path() + "' && '" + tool + "' Tracks/Oval/" + name + ".scn " + name +
                                     ".png" + view,
                                 &out),
              0)
        << out;
  }
  char numbers[160];
  std::snprintf(numbers, sizeof numbers, "cx, cy, cz = %.3f, %.3f, %.3f\n", cx, y, cz);
  const std::string script = std::string("import re\nimport numpy as np\nfrom PIL import Image\n") + numbers +
                             kHullDistancePy + R"(
text = open('Tracks/Oval/Oval.scn').read()
sun = re.search(r'LIGHT=SUN\s*\{[^}]*?DIR=\(([^)]*)\)', text)
d = np.array([float(v) for v in sun.group(1).split(',')]); d /= np.linalg.norm(d)
amb = [np.float32(v) for v in re.search(r'AMBIENTCOLOR=\(([^)]*)\)', text).group(1).split(',')]
factor = [255 - int(np.float32(255) * (a / np.float32(255))) for a in amb]
A = np.asarray(Image.open('Oval.png').convert('RGB')).astype(int)
B = np.asarray(Image.open('Shadow.png').convert('RGB')).astype(int)
H, W = A.shape[:2]
pos = np.array([cx, cy + 14.0, cz - 14.0])
pitch = -0.7853982
sA, cA = np.sin(pitch), np.cos(pitch)
M = np.array([[1, 0, 0], [0, cA, sA], [0, -sA, cA]])
th, tv = np.tan(np.radians(80) / 2), np.tan(np.radians(60) / 2)
def screen(P):
    e = (P - pos) @ M
    return np.stack([W / 2 + e[:, 0] / e[:, 2] * (W / 2) / th, H / 2 - e[:, 1] / e[:, 2] * (H / 2) / tv], 1)
corners = np.array([[cx + x, cy + yy, cz + z] for x in (-0.5, 0.5) for yy in (1.0, 2.0) for z in (-0.5, 0.5)])
ground = corners + ((cy + 0.05 - corners[:, 1]) / d[1])[:, None] * d
ys, xs = np.mgrid[0:H, 0:W]
pix = np.stack([xs.ravel() + 0.5, ys.ravel() + 0.5], 1)
foot = dist(screen(ground), pix).reshape(H, W)
boxd = dist(screen(corners), pix).reshape(H, W)
inside = (foot < -3) & (boxd > 3)
outside = (foot > 3) & (boxd > 3)
assert inside.sum() > 200 and outside.sum() > 10000, (inside.sum(), outside.sum())
for k in range(3):
    want = A[..., k] * (255 - factor[k]) / 255
    err = np.abs(B[..., k] - want)[inside]
    assert err.max() <= 2, (k, err.max(), factor)
assert (A[outside] == B[outside]).all(), np.argwhere(outside & (A != B).any(-1))[:5]
print('OK', inside.sum(), factor)
)";
  std::string out;
  ASSERT_EQ(Python(script, &out), 0) << out;
  EXPECT_NE(out.find("OK"), std::string::npos) << out;
}

// The oval drawn in-process from above the back straight, with a list-mode
// system of three flat quads (red, green, blue) standing on the road and
// without it. numpy projects each quad's corners into the view: pixels well
// inside a quad are its colour, pixels well outside every quad are unchanged.
TEST_F(Oval, ParticlesOverTheRoadDrawWhereNumpyProjectsThem) {
  VornScene* s = LoadOval();
  ASSERT_NE(s, nullptr);
  double cx = 0, cz = 0;
  float y = 0;
  ASSERT_NO_FATAL_FAILURE(BackStraight(s, &cx, &y, &cz));
  VornView* view = s->FindView("MAINVIEW");
  ASSERT_NE(view, nullptr);
  constexpr float kPitch = -0.7853982f;
  view->SetOrientation(kPitch, 0, 0);
  view->SetPosition(static_cast<float>(-cx), -(y + 14.0f), static_cast<float>(-(cz - 14.0)));
  view->SetDrawParticles(true);
  view->SetActive(true);
  VornParticleDesc desc;
  desc.name = "ROADSMOKE";
  desc.flags = 0x01;  // flat quads in list mode
  desc.count = 3;
  desc.colour = 0xFFFFFFFF;
  VornParticleSystem* smoke = nullptr;
  ASSERT_EQ(s->CreateParticleSystem(&smoke, desc), 0) << VornEngine::LastErrorText();
  gfx::Device* dev = gVornDevice.Device();
  const auto picture = [&](const char* file) {
    ASSERT_EQ(s->Render(), 0);
    const gfx::Surface* b = dev->GetBackBuffer();
    ASSERT_NE(b, nullptr);
    std::string bytes;
    for (int r = 0; r < b->height(); ++r)
      for (int c = 0; c < b->width(); ++c) {
        const uint32_t px = gfx::ReadPixel(b->format(), b->bits() + static_cast<size_t>(r) * b->pitch() +
                                                            static_cast<size_t>(c) * (gfx::FormatBits(b->format()) / 8));
        bytes.append(reinterpret_cast<const char*>(&px), 4);
      }
    Write(file, bytes);
  };
  ASSERT_NO_FATAL_FAILURE(picture("plain.raw"));
  const uint32_t kColours[3] = {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu};
  for (int j = 0; j < 3; ++j) {
    smoke->EmitParticle(j);
    smoke->SetParticlePosition(j, static_cast<float>(cx) + 2.5f * static_cast<float>(j - 1), y + 1.0f,
                               static_cast<float>(cz));
    smoke->SetParticleScale(j, 2.0f, 1.5f, 1.0f);
    smoke->SetParticleValue(j, kColours[j]);
  }
  ASSERT_NO_FATAL_FAILURE(picture("smoke.raw"));
  int w = 0, h = 0;
  view->GetViewport(nullptr, nullptr, &w, &h);
  float fh = 0, fv = 0;
  view->GetFieldOfView(&fh, &fv);
  char numbers[256];
  std::snprintf(numbers, sizeof numbers, "cx, cy, cz, W, H, fh, fv, pitch = %.6f, %.6f, %.6f, %d, %d, %.9g, %.9g, %.9g\n",
                cx, y, cz, dev->GetBackBuffer()->width(), dev->GetBackBuffer()->height(), fh, fv, kPitch);
  const std::string script = std::string("import numpy as np\n") + numbers + kHullDistancePy + R"(
A = np.fromfile('plain.raw', '<u4').astype(np.int64).reshape(H, W)
B = np.fromfile('smoke.raw', '<u4').astype(np.int64).reshape(H, W)
pos = np.array([cx, cy + 14.0, cz - 14.0])
sA, cA = np.sin(pitch), np.cos(pitch)
M = np.array([[1, 0, 0], [0, cA, sA], [0, -sA, cA]])
def screen(P):
    e = (P - pos) @ M
    return np.stack([(e[:, 0] / e[:, 2] / np.tan(fh / 2) + 1) / 2 * W, (1 - e[:, 1] / e[:, 2] / np.tan(fv / 2)) / 2 * H], 1)
ys, xs = np.mgrid[0:H, 0:W]
pix = np.stack([xs.ravel() + 0.5, ys.ravel() + 0.5], 1)
colours = [(255, 0, 0), (0, 255, 0), (0, 0, 255)]
near = np.zeros((H, W), bool)
for j in range(3):
    c = np.array([cx + 2.5 * (j - 1), cy + 1.0, cz])
    quad = screen(np.array([c + [-1, 0.75, 0], c + [1, 0.75, 0], c + [1, -0.75, 0], c + [-1, -0.75, 0]]))
    d = dist(quad, pix).reshape(H, W)
    inside = d < -2
    near |= d < 2
    assert inside.sum() > 300, (j, inside.sum())
    got = np.stack([(B >> 16) & 255, (B >> 8) & 255, B & 255], -1)[inside]
    err = np.abs(got - colours[j]).max()
    assert err <= 2, (j, err, got[:3])
assert (A[~near] == B[~near]).all(), np.argwhere(~near & (A != B))[:5]
assert (A[near] != B[near]).any()
print('OK')
)";
  std::string out;
  ASSERT_EQ(Python(script, &out), 0) << out;
  EXPECT_NE(out.find("OK"), std::string::npos) << out;
  s->FreeParticleSystem(smoke);
  VornEngine::FreeScene(s);
}
