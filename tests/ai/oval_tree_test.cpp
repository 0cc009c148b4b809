// The generated oval's waypoint file through Init's reading and a session
// start: the graph is whole, the pit lane and stalls are linked, points on the
// racing surface and the pit road find a waypoint whose cell holds them, and the
// track information reads the event's keys.
#include <random>

#include "shell/scene_list.h"
#include "tests/ai/aidb_fixture.h"
#include "tools/trackgen/oval.h"

using aitest::AIDbTest;

namespace {

class OvalTree : public AIDbTest {
 protected:
  void SetUp() override {
    AIDbTest::SetUp();
    ASSERT_TRUE(swtest::WriteFile(dir.Join("Oval.gdb"), "Oval\n{\n  EventName = Test 100\n}\n"));
    const std::string tool = swtest::BinaryDir() + "/tools/trackgen";
    ASSERT_EQ(swtest::RunCommand("'" + tool + "' '" + dir.path() + "' --name Oval >/dev/null"), 0);
    std::snprintf(gSceneList.currentAiwFile, sizeof gSceneList.currentAiwFile, "%s", "Oval.AIW");
    std::snprintf(gSceneList.currentName, sizeof gSceneList.currentName, "%s", "Oval");
    ASSERT_TRUE(LoadSeasonRaceFile("Oval.scn"));
    gAIDatabase.Init();
    ASSERT_GT(gAIDatabase.Count(), 300);
    gAIDatabase.Restart();
    gTrackInfo.Read();
    for (int32_t i = 0; i < gAIDatabase.Count(); ++i) {
      const int32_t b = gAIDatabase.waypoints[i].branchId;
      if (b == 0) ++mainCount;
      if (b == 1) lane.push_back(i);
    }
  }
  int32_t mainCount = 0;
  std::vector<int32_t> lane;
  const oval::Oval shape{};
};

}  // namespace

TEST_F(OvalTree, GraphAndLinksAfterASessionStart) {
  const auto& w = gAIDatabase.waypoints;
  // The main loop closes through every main waypoint.
  const Waypoint* p = &w[0];
  for (int32_t i = 0; i < mainCount; ++i) {
    ASSERT_NE(p->next, nullptr);
    ASSERT_EQ(p->branchId, 0);
    p = p->next;
  }
  EXPECT_EQ(p, &w[0]);
  EXPECT_EQ(w[0].lapDistance, 0.0f);
  // Fork and merge: the lane's ends get main links; the stalls keep theirs.
  ASSERT_GT(lane.size(), 100u);
  EXPECT_EQ(w[lane.front()].prev->link, &w[lane.front()]);
  ASSERT_NE(w[lane.front()].link, nullptr);
  EXPECT_EQ(w[lane.front()].link->branchId, 0);
  ASSERT_NE(w[lane.back()].link, nullptr);
  EXPECT_EQ(w[lane.back()].link->branchId, 0);
  EXPECT_EQ(w[lane.back()].next->branchId, 0);
  int32_t stall_links = 0;
  for (int32_t i : lane)
    if (w[i].link && w[i].link->branchId >= 50) ++stall_links;
  EXPECT_EQ(stall_links, 44);
  // Branch distances rise along the lane, to the last waypoint but one.
  for (size_t j = 1; j + 1 < lane.size(); ++j) EXPECT_GT(w[lane[j]].branchDistance, w[lane[j - 1]].branchDistance) << j;
  for (int k = 0; k < 44; ++k) {
    SCOPED_TRACE(k);
    float pos[3];
    ASSERT_TRUE(gAIDatabase.PitSpot(k, pos, nullptr));
    Waypoint* s = gAIDatabase.FindWaypointOnPath(pos, nullptr, 50 + k, false, nullptr);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->branchId, 50 + k);
    EXPECT_NEAR(s->dryLateral, -4.0f, 1e-3);
    EXPECT_EQ(s->link->branchId, 1);
    EXPECT_GT(s->branchDistance, 0.0f);
  }
  EXPECT_TRUE(gAIDatabase.IsLeftHandedPit());
}

TEST_F(OvalTree, PointsOnTheRoadsFindTheirCells) {
  const uint32_t seed = 23;
  SCOPED_TRACE(testing::Message() << "seed " << seed);
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  const double half = shape.prm.width / 2 - 0.3;
  const oval::PitLayout pits = shape.Pits();
  for (int n = 0; n < 400; ++n) {
    oval::V3 q;
    if (n % 2 == 0) {  // the racing surface
      q = shape.Point(unit(rng) * shape.Lap(), (unit(rng) * 2 - 1) * half);
    } else {  // the pit road's lane region, between fork and merge
      const double z = pits.fork + 4 + unit(rng) * (pits.merge - pits.fork - 8);
      const double out = shape.PitRoadOffset(z);
      q = shape.Point(z, -(shape.prm.width / 2 + unit(rng) * out));
    }
    const float p[3] = {float(q.x), float(q.y), float(q.z)};
    SCOPED_TRACE(testing::Message() << "point " << n << " at " << p[0] << "," << p[1] << "," << p[2]);
    Waypoint* r = gAIDatabase.NearestWaypoint(p, nullptr);
    ASSERT_NE(r, nullptr);
    EXPECT_TRUE(r->branchId == 0 || r->branchId == 1);
    EXPECT_LT(r->OutsideDistance(p), 0.0f);
    // From a hint a few waypoints away along the same path.
    Waypoint* hint = r->prev && r->prev->prev ? r->prev->prev : r;
    Waypoint* h = gAIDatabase.NearestWaypoint(p, hint);
    ASSERT_NE(h, nullptr);
    EXPECT_LT(h->OutsideDistance(p), 0.0f);
  }
}

TEST_F(OvalTree, TrackInformationFromTheEventKeys) {
  EXPECT_EQ(gTrackInfo.trackType, TrackInfo::kSpeedway);
  const std::vector<double> starts = shape.SegmentStarts();
  for (int i = 0; i < 6; ++i) EXPECT_NEAR(gTrackInfo.segmentStart_m[i], starts[i], 0.1) << i;
  EXPECT_FLOAT_EQ(gTrackInfo.pitEntry_m, gAIDatabase.waypoints[lane.front()].lapDistance);
  EXPECT_EQ(gTrackInfo.SegmentAt(0.0f), 5);
  EXPECT_NEAR(gTrackInfo.lapLength_m, shape.Lap(), 1e-3);
}
