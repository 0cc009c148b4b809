// The height tree of the generated oval: built at Init, ground under the grid
// places, along and across the track and over the seams; the cache is written and
// later read while the track's files are older.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "ai/ai_car_model.h"
#include "ai/ai_db.h"
#include "common/trace.h"
#include "engine/engine.h"
#include "engine/vidman.h"
#include "presentation/specialfx.h"
#include "race/htree.h"
#include "race/vehicle_dynamics.h"
#include "shell/config.h"
#include "shell/plrfile.h"
#include "shell/scene_list.h"
#include "tests/engine/mesh_fixture.h"
#include "tests/support/reset_managers.h"
#include "tests/support/test_support.h"
#include "tools/trackgen/oval.h"
#include "tools/trackgen/oval_ground.h"
#include "tools/trackgen/surface_grid.h"

namespace {

// The cache of the scene "Season04\Tracks\Oval\Oval.SCN": its whole path names it.
constexpr const char* kCache = "LOG/HAT/Season04+~5cTracks+~5cOval+~5cOval.hat";

class HeightTreeOval : public MeshTest {
 protected:
  void SetUp() override {
    swtest::ResetAllManagers();
    MeshTest::SetUp();
    scene_.reset();
    OpenDisplay();
    ASSERT_TRUE(swtest::WriteOval(dir_.path()));
    // The road's grip as the track values expect it.
    std::string ini;
    ASSERT_TRUE(swtest::ReadFile(Path("Season04/Tracks/terrain.ini"), ini));
    const size_t at = ini.find("DRY=1.00 WET=0.80");
    ASSERT_NE(at, std::string::npos);
    ini.replace(at, 17, "DRY=1.10 WET=0.90");
    Write("Season04/Tracks/terrain.ini", ini);
    VornEngine::AddSearchPath("SEASON04\\TRACKS\\OVAL\\");
    gConfig.SetLogDir("LOG");
    gPlayerFile.sceneFile.Set("Season04\\Tracks\\Oval\\Oval.SCN");
    // Grid place 0: the inside of the front row, just behind the finish line.
    const oval::V3 p = oval_.Across(oval_.At(-4), 0.3);
    gSpecialFX.gridSpot0[0] = static_cast<float>(p.x);
    gSpecialFX.gridSpot0[1] = static_cast<float>(p.y);
    gSpecialFX.gridSpot0[2] = static_cast<float>(p.z);
  }
  void TearDown() override {
    gSpecialFX.Post();
    Free();
    MeshTest::TearDown();
    swtest::ResetAllManagers();
  }
  void Free() {
    if (gVidMan.trackScene) VornEngine::FreeScene(gVidMan.trackScene);
    gVidMan.trackScene = nullptr;
  }
  void Init() {
    Free();
    VornScene* s = nullptr;
    ASSERT_EQ(VornEngine::LoadScene(&s, "OVAL.SCN", 0), 0) << VornEngine::LastErrorText();
    gVidMan.trackScene = s;
    std::strcpy(gSceneList.currentName, "OVAL");
    gSpecialFX.Init();
  }
  static const HatCell* Ground(const oval::V3& p, double above, double rise, HatQuery& q) {
    q = HatQuery{};
    q.x = p.x, q.y = p.y + above, q.z = p.z, q.maxRise = rise, q.best = static_cast<double>(1e37f);
    return gHeightTree.QueryGroundHeight(q);
  }
  int64_t CacheTime() { return HeightTree::FileModificationTime(Path(kCache).c_str()); }
  void Touch(const std::string& rel, const char* when) {
    ASSERT_EQ(swtest::RunCommand("TZ=UTC touch -d '" + std::string(when) + "' '" + Path(rel) + "'"), 0);
  }
  void DateTrack(const char* when) {
    Touch("Season04/Tracks/Oval/Oval.scn", when);
    Touch("Season04/Tracks/Oval/Oval.MAS", when);
    Touch("Season04/Tracks/terrain.ini", when);
  }

  oval::Oval oval_;
};

TEST_F(HeightTreeOval, GroundUnderTheGridAlongAndAcrossTheTrack) {
  Init();
  ASSERT_FALSE(gHeightTree.cells.empty());
  // Track values from the cell under grid place 0.
  ASSERT_NE(gSpecialFX.trackSurface, nullptr);
  EXPECT_STREQ(gSpecialFX.trackSurface->materials.CStr(), "ROAD");
  EXPECT_FLOAT_EQ(gSpecialFX.aiDryGrip, 1.1f);
  EXPECT_FLOAT_EQ(gSpecialFX.aiWetGrip, 0.9f);

  // A car's four wheels at every grid place, two abreast every 8 m.
  for (int place = 0; place < 44; ++place) {
    const double s = -4 - 8.0 * (place / 2);
    const oval::Station st = oval_.At(s);
    const oval::V3 centre = oval_.Across(st, place % 2 == 0 ? 0.3 : 0.7);
    for (int w = 0; w < 4; ++w) {
      const oval::V3 wheel = centre + st.left * (w % 2 ? 0.8 : -0.8) + st.t * (w / 2 ? 1.4 : -1.4);
      HatQuery q;
      const HatCell* cell = Ground(wheel, 0.2, 0.3, q);
      ASSERT_NE(cell, nullptr) << "place " << place << " wheel " << w;
      ASSERT_NE(cell->surface, nullptr);
      EXPECT_STREQ(cell->surface->materials.CStr(), "ROAD") << "place " << place << " wheel " << w;
    }
  }
  // Along the centre line and across the track: within 0.1 m of the surface.
  for (double s = 0; s < oval_.Lap(); s += 3.7) {
    const oval::Station st = oval_.At(s);
    for (double u : {0.02, 0.25, 0.5, 0.75, 0.98}) {
      const oval::V3 p = oval_.Across(st, u);
      HatQuery q;
      ASSERT_NE(Ground(p, 0.5, 1.0, q), nullptr) << s << " " << u;
      EXPECT_NEAR(q.height, p.y, 0.1) << s << " " << u;
    }
    // Across the inner edge, road to infield (or pit road): ground on both sides.
    for (double u = -0.02; u <= 0.02; u += 0.0025) {
      const oval::V3 p = oval_.Across(st, u);
      HatQuery q;
      EXPECT_NE(Ground(p, 0.5, 1.0, q), nullptr) << s << " " << u;
    }
  }
}

TEST_F(HeightTreeOval, CacheIsWrittenThenReadWhileTheTrackIsOlder) {
  Init();
  const size_t cells = gHeightTree.cells.size();
  ASSERT_GT(cells, 0u);
  ASSERT_GT(CacheTime(), 0);
  std::vector<uint8_t> built_overlap;
  for (const HatCell& cell : gHeightTree.cells) built_overlap.push_back(cell.overlap);
  EXPECT_EQ(swtest::RunCommand("gzip -t '" + Path(kCache) + "'"), 0);
  gSpecialFX.Post();
  EXPECT_TRUE(gHeightTree.cells.empty());

  struct Case {
    const char* name;
    const char* track;  // date of the scene, MAS and terrain.ini
    const char* newer;  // one of them dated later, or null
    bool rebuild;
    bool always = false;
  };
  const Case cases[] = {
      {"track older than the cache", "2020-01-01", nullptr, false},
      {"scene newer", "2020-01-01", "Season04/Tracks/Oval/Oval.scn", true},
      {"MAS newer", "2020-01-01", "Season04/Tracks/Oval/Oval.MAS", true},
      {"terrain.ini newer", "2020-01-01", "Season04/Tracks/terrain.ini", true},
      {"same second as the cache", "2021-01-01 00:00:00.5", nullptr, true},
      {"Always Rebuild HAT", "2020-01-01", nullptr, true, true},
  };
  const int64_t cache_time = 1609459200;  // 2021-01-01 00:00:00 UTC
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DateTrack(c.track);
    if (c.newer) Touch(c.newer, "2022-01-01");
    ASSERT_EQ(swtest::RunCommand("TZ=UTC touch -d '2021-01-01 00:00:00' '" + Path(kCache) + "'"), 0);
    ASSERT_EQ(CacheTime(), cache_time);
    gPlayerFile.alwaysRebuildHat.value = c.always ? 1 : 0;
    Init();
    EXPECT_EQ(gHeightTree.cells.size(), cells);
    EXPECT_EQ(CacheTime() != cache_time, c.rebuild);
    // A read tree's cells carry the built tree's overlap flags.
    for (size_t i = 0; i < gHeightTree.cells.size() && i < cells; ++i)
      ASSERT_EQ(gHeightTree.cells[i].overlap, built_overlap[i]) << i;
    gSpecialFX.Post();
  }
  gPlayerFile.alwaysRebuildHat.value = 0;
  // A truncated cache with the times passing is rebuilt.
  std::string bytes;
  ASSERT_TRUE(swtest::ReadFile(Path(kCache), bytes));
  Write(kCache, bytes.substr(0, bytes.size() / 2));
  DateTrack("2020-01-01");
  ASSERT_EQ(swtest::RunCommand("TZ=UTC touch -d '2021-01-01 00:00:00' '" + Path(kCache) + "'"), 0);
  Init();
  EXPECT_EQ(gHeightTree.cells.size(), cells);
  EXPECT_NE(CacheTime(), cache_time);
  EXPECT_EQ(swtest::RunCommand("gzip -t '" + Path(kCache) + "'"), 0);
}

// The computer drivers' curvatures and speed profile over the tree built from the
// scene agree with those over the oval's analytic surface.
TEST_F(HeightTreeOval, AiProfileOnTheTreeMatchesTheAnalyticGround) {
  Init();
  ASSERT_GT(gHeightTree.cells.size(), 0u);
  ConstantGripModel model(1.2f, 9.0f, 3.0f, 80.0f);
  VehicleDynamics car;
  car.aiModel = &model;
  oval::OvalGround analytic{oval_};
  struct Run {
    std::vector<float> curvature;
    float lap = 0;
    int32_t misses = 0;
  };
  auto run = [&](AIGround* ground) {
    Run r;
    gAIDatabase.ResetForTest();
    EXPECT_TRUE(gAIDatabase.LoadFile("Season04\\Tracks\\Oval\\Oval.AIW"));
    gAIDatabase.Restart();
    gAIDatabase.SetGround(ground);  // null: the height tree
    gAIDatabase.ComputeCurvatures(nullptr);
    r.misses = gAIDatabase.groundMisses;
    for (const Waypoint& w : gAIDatabase.waypoints)
      if (w.branchId == 0) r.curvature.push_back(w.lineCurvature);
    gAIDatabase.ComputeSpeedProfile(car);
    r.lap = gAIDatabase.idealLapTime;
    return r;
  };
  const Run want = run(&analytic);
  const Run got = run(nullptr);
  // A few lane points at the edges of the drivable ground find no cell.
  EXPECT_LE(got.misses, static_cast<int32_t>(want.curvature.size() / 100));
  ASSERT_EQ(got.curvature.size(), want.curvature.size());
  ASSERT_GT(want.curvature.size(), 100u);
  // Within 2 % in the bends, and as flat as the analytic ground on the straights.
  float largest = 0;
  for (float k : want.curvature) largest = std::max(largest, std::fabs(k));
  for (size_t i = 0; i < want.curvature.size(); ++i)
    EXPECT_NEAR(got.curvature[i], want.curvature[i], 0.02f * largest) << "main waypoint " << i;
  EXPECT_GT(want.lap, 0.0f);
  EXPECT_NEAR(got.lap, want.lap, 0.01f * want.lap);
}

// The tree over the road and pit road cut into segments gives the heights, cells
// and surfaces of the tree over them as single instances (--segment-quads 0),
// across the track, the pit road, the infield edge and every seam.
TEST_F(HeightTreeOval, SegmentedGroundGivesTheSameHeights) {
  struct Sample {
    bool found;
    double height;
    std::string surface;
    bool operator==(const Sample&) const = default;
  };
  auto build = [&](const std::string& quads) {
    const std::string tool = swtest::BinaryDir() + "/tools/trackgen";
    EXPECT_EQ(swtest::RunCommand("'" + tool + "' '" + Path("Season04/Tracks/Oval") + "' --segment-quads " + quads), 0);
    std::remove(Path(kCache).c_str());
    Init();
    EXPECT_GT(gHeightTree.cells.size(), 0u);
    std::vector<Sample> out;
    for (double s = 0; s < oval_.Lap(); s += 0.61) {
      const oval::Station st = oval_.At(s);
      for (double u : {-1.0, -0.5, -0.01, 0.0, 0.001, 0.3, 0.5, 0.999, 1.0}) {
        HatQuery q;
        const HatCell* cell = Ground(oval_.Across(st, u), 0.5, 1.0, q);
        out.push_back({cell != nullptr, cell ? q.height : 0.0,
                       cell && cell->surface ? std::string(cell->surface->materials.CStr()) : std::string()});
      }
    }
    const size_t cells = gHeightTree.cells.size();
    gSpecialFX.Post();
    return std::make_pair(out, cells);
  };
  const auto whole = build("0");
  const auto cut = build("32");
  const auto fine = build("3");
  EXPECT_EQ(cut.second, whole.second);
  EXPECT_EQ(fine.second, whole.second);
  ASSERT_EQ(cut.first.size(), whole.first.size());
  int found = 0;
  for (size_t i = 0; i < whole.first.size(); ++i) {
    found += whole.first[i].found;
    ASSERT_EQ(cut.first[i], whole.first[i]) << "sample " << i;
    ASSERT_EQ(fine.first[i], whole.first[i]) << "sample " << i;
  }
  EXPECT_GT(found, static_cast<int>(whole.first.size() * 3 / 4));  // mostly on ground, not all misses
}

// With the track's waypoint file read, grid place 0 comes from it: the track values
// are the road's although the stand-in place lies far off the track.
TEST_F(HeightTreeOval, GridPlaceComesFromTheWaypointFile) {
  gSpecialFX.gridSpot0[0] = gSpecialFX.gridSpot0[2] = 5000.0f;
  ASSERT_TRUE(gAIDatabase.LoadFile("Season04\\Tracks\\Oval\\Oval.AIW"));
  Init();
  float spot[3], orientation[3];
  ASSERT_TRUE(gAIDatabase.GridSpot(0, spot, orientation));
  for (int k = 0; k < 3; ++k) EXPECT_EQ(gSpecialFX.gridSpot0[k], spot[k]);
  EXPECT_EQ(gSpecialFX.waypointCount, gAIDatabase.Count());
  EXPECT_FLOAT_EQ(gSpecialFX.aiDryGrip, 1.1f);
  EXPECT_FLOAT_EQ(gSpecialFX.aiWetGrip, 0.9f);
}

// The tree read back from its cache answers as the tree that wrote it: every cell
// the same, and cars driving along the lap with their own query records (whose
// cached cell may answer alone) find the same cells and heights. A read tree whose
// cells all claimed overlaps took other cells at their shared edges, and a race
// from a cached ground went another way than one from a built ground.
TEST_F(HeightTreeOval, TheCacheAnswersAsTheBuiltTree) {
  struct Answer {
    int64_t cell;
    double height, best;
    bool operator==(const Answer&) const = default;
  };
  auto drive = [&] {
    std::vector<Answer> out;
    for (double u : {0.1, 0.3, 0.5, 0.7, 0.9, -0.4}) {
      HatQuery q;  // one car's record, kept along its lap
      for (double s = 0; s < oval_.Lap(); s += 0.0731) {
        const oval::V3 p = oval_.Across(oval_.At(s), u);
        q.x = p.x, q.y = p.y + 0.2, q.z = p.z, q.maxRise = 0.3, q.best = static_cast<double>(1e37f);
        const HatCell* c = gHeightTree.QueryGroundHeight(q);
        out.push_back({c ? c - gHeightTree.cells.data() : -1, q.height, q.best});
      }
    }
    return out;
  };
  auto cells = [] {
    std::vector<std::vector<double>> out;
    for (const HatCell& c : gHeightTree.cells)
      out.push_back({c.a, c.b, c.c, c.d, c.e, c.f, c.edges[0].a, c.edges[1].b, c.edges[2].c,
                     static_cast<double>(c.overlap), static_cast<double>(c.surfaceIndex)});
    return out;
  };
  Init();
  const int64_t written = CacheTime();
  ASSERT_GT(written, 0);
  const auto built_cells = cells();
  const auto built = drive();
  gSpecialFX.Post();
  DateTrack("2020-01-01");
  ASSERT_EQ(swtest::RunCommand("TZ=UTC touch -d '2021-01-01 00:00:00' '" + Path(kCache) + "'"), 0);
  Init();
  ASSERT_EQ(CacheTime(), 1609459200);  // read, not written again
  EXPECT_TRUE(cells() == built_cells);
  const auto read = drive();
  ASSERT_EQ(read.size(), built.size());
  size_t differ = 0;
  while (differ < built.size() && read[differ] == built[differ]) ++differ;
  EXPECT_EQ(differ, built.size()) << "first difference at query " << differ;
}

// A wheel anywhere on the racing surface finds ground within 5 cm of the surface
// (the build benchmark runs the same grid on the large oval, too slow under the
// sanitizers). At the bends' apexes, where corners lie near x = 0, cell fits went
// wrong in the elimination: the ground stood up to 36 cm above the road (more than
// a wheel's 0.3 m rise: no ground there), and six fits failed.
TEST_F(HeightTreeOval, WheelsFindGroundOverTheWholeRacingSurface) {
  gTrace.ReadCommandLine("trace=1", Path("").c_str());
  Init();
  gTrace.Close();
  std::string log;
  swtest::ReadFile(Path("trace.txt"), log);
  EXPECT_EQ(log.find("Gaussian elimination for HAT poly failed"), std::string::npos) << log;
  ASSERT_GT(gHeightTree.cells.size(), 0u);
  const oval::SurfaceGrid g = oval::WheelsOverTheSurface(oval_, gHeightTree);
  EXPECT_GT(g.queries, 490000);
  EXPECT_EQ(g.misses, 0) << "first at lap distance " << g.firstDistance << ", " << g.firstLateral << " m right";
}

}  // namespace
