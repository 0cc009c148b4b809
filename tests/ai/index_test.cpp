// The indexed nearest-waypoint queries answer exactly what the plain scans in
// index order answer: on the generated oval, on a 20,000-waypoint track and on a
// fixture whose pit-lane cells overlap the main cells.
#include <random>

#include "tests/ai/aidb_fixture.h"
#include "tests/ai/long_track.h"
#include "tests/ai/reference_queries.h"

using aitest::AIDbTest;

namespace {

void CompareAround(uint32_t seed, int points, double spread_m, double height_m) {
  SCOPED_TRACE(testing::Message() << "seed " << seed);
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  const int32_t n = gAIDatabase.Count();
  ASSERT_GT(n, 0);
  Waypoint* previous = nullptr;
  for (int i = 0; i < points; ++i) {
    const Waypoint& base = gAIDatabase.waypoints[static_cast<size_t>(unit(rng) * n) % n];
    const float p[3] = {static_cast<float>(base.pos[0] + (unit(rng) * 2 - 1) * spread_m),
                        static_cast<float>(base.pos[1] + (unit(rng) * 2 - 1) * height_m),
                        static_cast<float>(base.pos[2] + (unit(rng) * 2 - 1) * spread_m)};
    SCOPED_TRACE(testing::Message() << "point " << i << " " << p[0] << "," << p[1] << "," << p[2]);
    Waypoint* hints[3] = {nullptr, &gAIDatabase.waypoints[static_cast<size_t>(unit(rng) * n) % n], previous};
    for (Waypoint* h : hints) {
      Waypoint* got = gAIDatabase.NearestWaypoint(p, h);
      ASSERT_EQ(gAIDatabase.IndexOf(got), gAIDatabase.IndexOf(aitest::ReferenceNearestWaypoint(gAIDatabase, p, h)))
          << "hint " << gAIDatabase.IndexOf(h);
      previous = got;
    }
    for (int32_t path : {0, 1, 50, 7}) {
      ASSERT_EQ(gAIDatabase.IndexOf(gAIDatabase.NearestWaypointOnPath(p, path)),
                gAIDatabase.IndexOf(aitest::ReferenceNearestWaypointOnPath(gAIDatabase, p, path)))
          << "path " << path;
    }
  }
}

}  // namespace

TEST_F(AIDbTest, IndexedQueriesAnswerAsTheScanOnTheOval) {
  const std::string tool = swtest::BinaryDir() + "/tools/trackgen";
  ASSERT_EQ(swtest::RunCommand("'" + tool + "' '" + dir.path() + "' --name Oval >/dev/null"), 0);
  ASSERT_TRUE(gAIDatabase.LoadFile("Oval.AIW"));
  gAIDatabase.Restart();
  CompareAround(1, 300, 12, 3);    // on and beside the roads
  CompareAround(2, 100, 60, 25);   // far off and high above
  gWeatherMan.onPathWetness = gWeatherMan.offPathWetness = 0.5f;
  for (int i = 0; i < 200; ++i) gAIDatabase.Update();  // the lines move with the weather
  CompareAround(3, 100, 12, 3);
}

TEST_F(AIDbTest, IndexedQueriesAnswerAsTheScanOnALongTrack) {
  ASSERT_TRUE(Load(WriteAiw(aitest::LongTrack(20000, 200))));
  ASSERT_EQ(gAIDatabase.Count(), 20200);
  gAIDatabase.Restart();
  CompareAround(4, 150, 10, 2);
  CompareAround(5, 50, 200, 40);
}

// The wetness pass moves twenty lines a frame: their entries in the path index
// follow them, so a query between two batches answers as the scan without the
// index being built again (it used to be rebuilt after every batch).
TEST_F(AIDbTest, TheWetnessPassMovesIndexEntriesInsteadOfRebuilding) {
  AiwDescription d = aitest::LongTrack(3000, 300);
  for (size_t i = 0; i < d.waypoints.size(); ++i) d.waypoints[i].wetLateral = i % 2 ? 3.0f : -3.0f;
  ASSERT_TRUE(Load(WriteAiw(d)));
  gAIDatabase.Restart();
  CompareAround(7, 20, 10, 2);
  const int32_t builds = gAIDatabase.pathIndexBuilds;
  ASSERT_EQ(builds, 1);
  gWeatherMan.onPathWetness = gWeatherMan.offPathWetness = 1.0f;
  int32_t frames = 0;
  do {
    gAIDatabase.Update();
    CompareAround(100 + frames, 3, 10, 2);
  } while (gAIDatabase.updateCursor >= 0 && ++frames < 1000);
  EXPECT_EQ(gAIDatabase.pathIndexBuilds, builds);
  EXPECT_EQ(gAIDatabase.waypoints[1].lineLateral, 3.0f);  // soaked: the wet line
  CompareAround(8, 150, 10, 2);
}

TEST_F(AIDbTest, IndexedQueriesWithOverlappingPitLaneCells) {
  // The pit lane 4 m left of the main path, its cells reaching over the main ones:
  // the first qualifying waypoint in index order must win.
  ASSERT_TRUE(Load(WriteAiw(aitest::LongTrack(120, 40))));
  gAIDatabase.Restart();
  CompareAround(6, 400, 9, 4);
  // Points exactly on pit-lane waypoints, where both paths' cells hold them.
  for (int32_t i = 120; i < gAIDatabase.Count(); ++i) {
    const float* p = gAIDatabase.waypoints[i].pos;
    EXPECT_EQ(gAIDatabase.IndexOf(gAIDatabase.NearestWaypoint(p, nullptr)),
              gAIDatabase.IndexOf(aitest::ReferenceNearestWaypoint(gAIDatabase, p, nullptr)));
  }
}

TEST_F(AIDbTest, IndexedQueriesGiveTiesToTheLowerIndex) {
  // Waypoint 35 stands where waypoint 5 stands: every point is as far from both.
  AiwDescription d;
  for (int i = 0; i < 40; ++i) {
    Waypoint w = aitest::Wp(0, 0, 4.0f * (i == 35 ? 5 : i), i > 0 ? i - 1 : -1, i < 39 ? i + 1 : -1, -1, 0);
    w.perp[0] = 1;
    w.drivableWidth[0] = w.drivableWidth[1] = 3;
    d.waypoints.push_back(w);
  }
  ASSERT_TRUE(Load(WriteAiw(d)));
  gAIDatabase.Restart();
  for (float dx : {1.0f, -2.0f, 6.0f}) {
    const float p[3] = {dx, 0, 20};
    SCOPED_TRACE(dx);
    EXPECT_EQ(gAIDatabase.IndexOf(gAIDatabase.NearestWaypointOnPath(p, 0)),
              gAIDatabase.IndexOf(aitest::ReferenceNearestWaypointOnPath(gAIDatabase, p, 0)));
    EXPECT_EQ(gAIDatabase.IndexOf(gAIDatabase.NearestWaypoint(p, nullptr)),
              gAIDatabase.IndexOf(aitest::ReferenceNearestWaypoint(gAIDatabase, p, nullptr)));
  }
}
