// The height tree from small scenes made with the mesh writer: which triangles
// are ground, and the cache's load decision, name and folder through Load.
#include <gtest/gtest.h>

#include <strings.h>

#include <cstring>
#include <string>
#include <vector>

#include "common/trace.h"
#include "engine/vidman.h"
#include "platform/fs.h"
#include "presentation/specialfx.h"
#include "race/htree.h"
#include "shell/config.h"
#include "shell/plrfile.h"
#include "tests/engine/mesh_fixture.h"
#include "tests/support/reset_managers.h"

namespace {

struct P {
  float x, y, z;
};
struct Face {
  P a, b, c;  // wound so that the engine's normal (a - b) x (c - b) points up
  uint32_t material;
};

class HatSceneTest : public MeshTest {
 protected:
  void SetUp() override {
    swtest::ResetAllManagers();
    MeshTest::SetUp();
    scene_.reset();
    OpenDisplay();
    gConfig.SetLogDir("LOG");
    Write("Season04/Tracks/T/.keep", "");
    Write("Season04/Tracks/terrain.ini", "");
    Write("Season04/Tracks/T/T.MAS", "");
    VornEngine::AddSearchPath("SEASON04\\TRACKS\\T\\");
    gPlayerFile.sceneFile.Set("Season04\\Tracks\\T\\T.scn");
    // ROAD 0, KERB 1, ZERO 2 (no grip: not ground).
    for (const auto& [name, dry] : {std::pair{"ROAD", 1.0f}, {"KERB", 1.2f}, {"ZERO", 0.0f}}) {
      TerrainSurface s;
      s.materials.Assign(name);
      s.dryGrip = dry;
      gSpecialFX.surfaces.push_back(s);
    }
    HeightTree::FillDirectionTable();
  }
  void TearDown() override {
    gTrace.Close();
    if (gVidMan.trackScene) VornEngine::FreeScene(gVidMan.trackScene);
    gVidMan.trackScene = nullptr;
    MeshTest::TearDown();
    swtest::ResetAllManagers();
  }

  // One mesh file of the track folder: one mesh surface per face, in order.
  void WriteFaces(const std::string& file, const std::vector<std::string>& materials, const std::vector<Face>& faces) {
    MtsMeshDesc m;
    for (const std::string& name : materials) {
      MtsMaterialDesc mat;
      mat.name = name;
      m.materials.push_back(mat);
    }
    for (const Face& f : faces) {
      MtsSurfaceDesc s;
      s.material = f.material;
      s.vertices = {V(f.a.x, f.a.y, f.a.z), V(f.b.x, f.b.y, f.b.z), V(f.c.x, f.c.y, f.c.z)};
      s.indices = {0, 1, 2};
      m.surfaces.push_back(s);
    }
    m.AddAllTriangles();
    ASSERT_TRUE(WriteMesh("Season04/Tracks/T/" + file, m));
  }
  void LoadScene(const std::string& text) {
    Write("Season04/Tracks/T/T.scn", text);
    VornScene* s = nullptr;
    ASSERT_EQ(VornEngine::LoadScene(&s, "T.SCN", 0), 0) << VornEngine::LastErrorText();
    gVidMan.trackScene = s;
  }
  // Two ground squares of ROAD, 10 m, at y = 1.
  void FlatScene() {
    WriteFaces("g.mts", {"ROAD"}, Square(0, 0, 1, 0));
    LoadScene("INSTANCE=Ground\n{\nMESHFILE=g.mts\nHATTARGET=TRUE\n}\n");
  }
  static std::vector<Face> Square(float x, float z, float y, uint32_t material) {
    const P p00{x, y, z}, p10{x + 10, y, z}, p11{x + 10, y, z + 10}, p01{x, y, z + 10};
    return {{p01, p00, p10, material}, {p01, p10, p11, material}};
  }
  void Touch(const std::string& rel, const char* when) {
    ASSERT_EQ(swtest::RunCommand("TZ=UTC touch -d '" + std::string(when) + "' '" + Path(rel) + "'"), 0);
  }
  // The scene's whole path names its cache.
  static constexpr const char* kCache = "LOG/HAT/Season04+~5cTracks+~5cT+~5cT.hat";
  std::string Cache() const { return Path(kCache); }
  int64_t CacheTime() const { return HeightTree::FileModificationTime(Cache().c_str()); }
  std::string Log() {
    gTrace.Close();
    std::string log;
    swtest::ReadFile(Path("trace.txt"), log);
    return log;
  }
};

TEST_F(HatSceneTest, CollectionTakesOnlyGroundTriangles) {
  const P a{0, 0, 10}, b{0, 0, 0}, c{10, 0, 0};
  std::vector<Face> faces = {
      {a, b, c, 0},                                  // ROAD
      {{0, 0, 30}, {0, 0, 20}, {10, 0, 20}, 1},      // KERB
      {{0, 0, 50}, {0, 0, 40}, {10, 0, 40}, 0},      // ROAD again after the kerb
      {c, b, a, 0},                                  // wound downwards
      {{20, 0, 0}, {20, 5, 0}, {30, 0, 0}, 0},       // a wall: normal across
      {{20, 0, 0}, {25, 0, 0}, {30, 0, 0}, 0},       // degenerate
      {{40, 0, 10}, {40, 0, 0}, {50, 0, 0}, 2},      // no grip
      {{60, 0, 10}, {60, 0, 0}, {70, 0, 0}, 3},      // a material without a surface
      {{80, 0, 10}, {80, 0.1f, 0}, {90, 0.15f, 0}, 0},  // ROAD, slightly inclined
  };
  WriteFaces("g.mts", {"ROAD", "KERB", "ZERO", "NONE"}, faces);
  WriteFaces("w.mts", {"ROAD"}, {{{0, 0, 110}, {0, 0, 100}, {10, 0, 100}, 0}});
  LoadScene(
      "INSTANCE=Ground\n{\nMESHFILE=g.mts\nHATTARGET=TRUE\n}\n"
      "INSTANCE=Wall\n{\nMESHFILE=w.mts\nCOLLTARGET=TRUE\n}\n");

  struct Want {
    float z0;  // the first corner's z identifies the face
    int16_t surface;
  };
  const Want want[] = {{10, 0}, {30, 1}, {50, 0}, {10, 0}};
  for (int mode : {0, 1, 2}) {
    SCOPED_TRACE("mode " + std::to_string(mode));
    HatTriangleList list;
    gHeightTree.BuildTriangles(mode, list);
    ASSERT_EQ(list.Count(), 4);
    for (int i = 0; i < 4; ++i) {
      const HatTriangle& t = list.triangles[static_cast<size_t>(i)];
      EXPECT_EQ(t.keyByte, 255) << i;
      EXPECT_EQ(t.surfaceIndex, want[i].surface) << i;
      const HatVertex& first = list.vertices[static_cast<size_t>(t.vertices[0])];
      if (i < 3) {
        EXPECT_EQ(first.z, want[i].z0) << i;
      } else {
        EXPECT_EQ(first.x, 80.0f) << i;
      }
      // Flat and planar ground: every mode keeps the geometry's heights.
      for (int k = 0; k < 6; k += 2) {
        const HatVertex& v = list.vertices[static_cast<size_t>(t.vertices[k])];
        EXPECT_NEAR(v.h, v.y, 1e-9) << i;
      }
    }
  }
  // Without a track scene there is nothing to collect.
  VornEngine::FreeScene(gVidMan.trackScene);
  gVidMan.trackScene = nullptr;
  HatTriangleList none;
  gHeightTree.BuildTriangles(2, none);
  EXPECT_EQ(none.Count(), 0);
}

// Without a track scene no ground can be built: an empty cache would later be read
// as the track's ground, so none is written and an existing one is kept.
TEST_F(HatSceneTest, NoTrackSceneWritesNoCache) {
  gTrace.ReadCommandLine("trace=1", (dir_.path() + "/").c_str());
  ASSERT_EQ(gHeightTree.Load(2), 0);
  EXPECT_TRUE(gHeightTree.cells.empty());
  EXPECT_EQ(CacheTime(), -1) << "a cache was written without ground";
  EXPECT_NE(Log().find("no track scene"), std::string::npos);

  // A cache of the real ground, older than the scene: kept for the next load.
  Write(kCache, "stale");
  Touch(kCache, "2020-01-01");
  ASSERT_EQ(gHeightTree.Load(2), 0);
  std::string bytes;
  ASSERT_TRUE(swtest::ReadFile(Cache(), bytes));
  EXPECT_EQ(bytes, "stale");
}

// The load decision on a small scene, each file's time set explicitly: the cache
// time staying at 2021-01-01 is a read, any other a rebuild.
TEST_F(HatSceneTest, LoadReadsOrRebuilds) {
  FlatScene();
  ASSERT_EQ(gHeightTree.Load(2), 0);
  ASSERT_EQ(gHeightTree.cells.size(), 2u);
  ASSERT_GT(CacheTime(), 0);
  std::string plain;
  ASSERT_EQ(swtest::RunCommand("zcat '" + Cache() + "'", &plain), 0);
  int32_t vertex_count = 0;
  std::memcpy(&vertex_count, plain.data() + 86, 4);
  ASSERT_EQ(vertex_count, 4);
  // Header 46, grid 32, counts 12, vertices 16 each; the root is a leaf of two
  // cells (min, max, kind), a cell's indices 24 bytes in.
  const size_t indices_at = 90 + 16 * 4 + 9 + 24;

  struct Case {
    const char* name;
    const char* scene_file;  // null: the fixture's T.scn
    const char* removed;     // a source file taken away for this case
    bool bad_index;          // the cache's first cell names corner 4 of 4
    bool rebuild;
  };
  const Case cases[] = {
      {"sources older than the cache", nullptr, nullptr, false, false},
      {"archive missing", nullptr, "Season04/Tracks/T/T.MAS", false, false},
      {"terrain.ini missing", nullptr, "Season04/Tracks/terrain.ini", false, false},
      {"scene path in upper case", "SEASON04\\TRACKS\\T\\T.SCN", nullptr, false, false},
      {"scene path without .SCN", "Season04\\Tracks\\T\\T.gmt", nullptr, false, true},
      {"scene path with .SC only", "Season04\\Tracks\\T\\T.sc", nullptr, false, true},
      {"an index equal to the vertex count", nullptr, nullptr, true, true},
  };
  const int64_t cache_time = 1609459200;  // 2021-01-01 00:00:00 UTC
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Write("Season04/Tracks/T/T.MAS", "");
    Write("Season04/Tracks/terrain.ini", "");
    for (const char* f : {"Season04/Tracks/T/T.scn", "Season04/Tracks/T/T.MAS", "Season04/Tracks/terrain.ini"})
      Touch(f, "2020-01-01");
    if (c.removed) {
      ASSERT_TRUE(plat::RemoveFile(Path(c.removed).c_str()));
    }
    gPlayerFile.sceneFile.Set(c.scene_file ? c.scene_file : "Season04\\Tracks\\T\\T.scn");
    if (c.bad_index) {
      std::string bad = plain;
      uint64_t packed = 0;
      std::memcpy(&packed, bad.data() + indices_at, 8);
      packed = (packed & ~0x1FFFFFull) | 4u;
      std::memcpy(bad.data() + indices_at, &packed, 8);
      Write(kCache, bad);
    }
    Touch(kCache, "2021-01-01 00:00:00");
    ASSERT_EQ(gHeightTree.Load(2), 0);
    EXPECT_EQ(gHeightTree.cells.size(), 2u);
    EXPECT_EQ(CacheTime() != cache_time, c.rebuild);
    EXPECT_EQ(swtest::RunCommand("gzip -t '" + Cache() + "'"), 0);
    HatQuery q;
    q.x = 3, q.y = 1.2, q.z = 4, q.maxRise = 0.3, q.best = static_cast<double>(1e37f);
    ASSERT_NE(gHeightTree.QueryGroundHeight(q), nullptr);
    EXPECT_DOUBLE_EQ(q.height, 1.0);
  }
}

TEST_F(HatSceneTest, CacheNameAndFolder) {
  struct Case {
    const char* scene_file;
    const char* cache;
  };
  const Case names[] = {
      // Two seasons' tracks of one name keep their own caches.
      {"Season04\\Tracks\\Oval\\Oval.SCN", "LOG\\HAT\\Season04+~5cTracks+~5cOval+~5cOval.hat"},
      {"Season05\\Tracks\\Oval\\Oval.SCN", "LOG\\HAT\\Season05+~5cTracks+~5cOval+~5cOval.hat"},
      {"Y.SCN", "LOG\\HAT\\Y.hat"},
      {"a/../../b/Y.SCN", "LOG\\HAT\\a+~5c..+~5c..+~5cb+~5cY.hat"},  // one name: nothing moves out of the folder
      {"a\\b/Y.x.scn", "LOG\\HAT\\a+~5cb+~5cY.x.hat"},
      {"a+b\\Y.scn", "LOG\\HAT\\a+~2bb+~5cY.hat"},  // no two paths share a name
      {"a+~5cb\\Y.scn", "LOG\\HAT\\a+~2b~5cb+~5cY.hat"},
      {"a.b\\Y", "LOG\\HAT\\a.b+~5cY.hat"},
      {"Y", "LOG\\HAT\\Y.hat"},
  };
  for (const Case& c : names) EXPECT_EQ(HeightTree::CachePath(c.scene_file), c.cache) << c.scene_file;

  // An existing folder in another letter case is reused, and a name the data-file
  // layer escapes is found again at the next load.
  FlatScene();
  Write("log/Hat/.keep", "");
  Write("Season04/Tracks/T/BEACON.SCN", "");
  Touch("Season04/Tracks/T/BEACON.SCN", "2020-01-01");
  for (const char* f : {"Season04/Tracks/T/T.MAS", "Season04/Tracks/terrain.ini"}) Touch(f, "2020-01-01");
  gPlayerFile.sceneFile.Set("Season04\\Tracks\\T\\BEACON.SCN");
  ASSERT_EQ(gHeightTree.Load(2), 0);
  std::vector<plat::DirEntry> top, hat;
  ASSERT_TRUE(plat::ListDir(dir_.path().c_str(), top));
  int logs = 0;
  for (const plat::DirEntry& e : top) logs += strcasecmp(e.name.c_str(), "log") == 0 ? 1 : 0;
  EXPECT_EQ(logs, 1);
  ASSERT_TRUE(plat::ListDir(Path("log/Hat").c_str(), hat));
  std::string written;
  for (const plat::DirEntry& e : hat)
    if (e.name != ".keep") written = e.name;
  ASSERT_FALSE(written.empty());
  EXPECT_EQ(written.find("BEACON"), std::string::npos) << written;  // "CON" is escaped
  const std::string file = Path("log/Hat/" + written);
  ASSERT_EQ(swtest::RunCommand("TZ=UTC touch -d '2021-01-01' '" + file + "'"), 0);
  const int64_t before = HeightTree::FileModificationTime(file.c_str());
  ASSERT_EQ(gHeightTree.Load(2), 0);
  EXPECT_EQ(gHeightTree.cells.size(), 2u);
  EXPECT_EQ(HeightTree::FileModificationTime(file.c_str()), before) << "the escaped cache was not reused";
}

// The limits of a ground, lowered to reach them with two triangles and four
// corners: a ground past the cell limit gets no tree and no cache, one past the
// vertex limit a tree but no cache. Refining may make four cells of a triangle and
// holds four while it works, so a load counts four before refining: the flat
// ground, which refines into two cells, needs a limit of eight.
TEST_F(HatSceneTest, GroundLimits) {
  FlatScene();
  struct Case {
    const char* name;
    int32_t cells, vertices;
    size_t tree;
    bool cache;
    const char* message;
  };
  const Case cases[] = {
      {"within both", 8, 4, 2, true, nullptr},
      {"past the cell limit", 1, 4, 0, false, "more than 0 triangles, which could refine into more than 1 cells"},
      {"past what refining may make", 7, 4, 0, false,
       "more than 1 triangles, which could refine into more than 7 cells; the track has no height tree"},
      {"past the vertex limit", 8, 3, 2, false, "4 corner vertices are more than a cache file can index"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(swtest::RunCommand("rm -f '" + Cache() + "' '" + Path("trace.txt") + "'") == 0);
    gTrace.ReadCommandLine("trace=1", (dir_.path() + "/").c_str());
    gHeightTree.cellLimit = c.cells;
    gHeightTree.vertexLimit = c.vertices;
    testing::internal::CaptureStderr();
    ASSERT_EQ(gHeightTree.Load(2), 0);
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(gHeightTree.cells.size(), c.tree);
    // A track with no tree is said where the operator sees start-up faults.
    EXPECT_EQ(said.find("the track has no height tree") != std::string::npos, c.tree == 0) << said;
    EXPECT_EQ(CacheTime() >= 0, c.cache);
    HatQuery q;
    q.x = 3, q.y = 1.2, q.z = 4, q.maxRise = 0.3, q.best = static_cast<double>(1e37f);
    EXPECT_EQ(gHeightTree.QueryGroundHeight(q) != nullptr, c.tree > 0);
    const std::string log = Log();
    if (c.message) {
      EXPECT_NE(log.find(c.message), std::string::npos) << log;
      EXPECT_NE(log.find(c.cache || c.tree ? "LOG\\HAT\\Season04+~5cTracks+~5cT+~5cT.hat" : "Season04\\Tracks\\T\\T.scn"), std::string::npos)
          << log;
    }
    // Collection alone stops at the limit too; only refining counts four.
    for (int mode : {0, 1, 2}) {
      HatTriangleList list;
      gHeightTree.BuildTriangles(mode, list);
      EXPECT_EQ(static_cast<size_t>(list.Count()), c.cells < (mode == 2 ? 8 : 2) ? 0u : 2u) << "mode " << mode;
    }
  }
}

}  // namespace
