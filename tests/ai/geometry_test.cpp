// Waypoint geometry and the session operations: heading, look-ahead floors,
// lanes, turning radii (not a circumcircle), clear and branch distances with
// their bounds, speed zones; Restart's zone speeds and stall links, Update's
// batches, Post.
#include <cfloat>
#include <cmath>
#include <vector>

#include "engine/vidman.h"
#include "tests/ai/aidb_fixture.h"

using aitest::AIDbTest;
using aitest::Wp;

namespace {

constexpr float kPi = 3.14159265358979f;

// A chain of waypoints linked in order (optionally closed), line on the position.
std::vector<Waypoint> Chain(const std::vector<std::array<float, 3>>& pts, bool closed) {
  std::vector<Waypoint> w(pts.size());
  const int n = static_cast<int>(pts.size());
  for (int i = 0; i < n; ++i) {
    for (int k = 0; k < 3; ++k) w[i].pos[k] = w[i].linePos[k] = pts[i][k];
    w[i].prev = i > 0 ? &w[i - 1] : (closed ? &w[n - 1] : nullptr);
    w[i].next = i + 1 < n ? &w[i + 1] : (closed ? &w[0] : nullptr);
  }
  return w;
}

// The fork: main path M0..M5 along +z at x = 0 (closed), a pit lane P0..P3 at
// x = -8 from the fork M1 to the merge M4, one stall 4 m beyond P2 on its left.
std::string ForkFile(float pit_x0 = -8.0f) {
  AiwDescription d;
  for (int i = 0; i < 6; ++i) {
    Waypoint w = Wp(0, 0, 10.0f * i, (i + 5) % 6, (i + 1) % 6, i == 1 ? 6 : -1, 0);
    w.perp[0] = 1;
    w.normal[1] = 1;
    w.width[0] = w.width[1] = 6;
    w.drivableWidth[0] = w.drivableWidth[1] = 6;
    d.waypoints.push_back(w);
  }
  for (int i = 0; i < 4; ++i) {
    Waypoint w = Wp(i == 0 ? pit_x0 : -8.0f, 0, 12.0f + 8.0f * i, i == 0 ? 1 : 5 + i, i == 3 ? 4 : 7 + i,
                    i == 2 ? 10 : -1, 1);
    w.perp[0] = 1;
    w.normal[1] = 1;
    w.width[0] = w.width[1] = 3;
    d.waypoints.push_back(w);
  }
  Waypoint stall = Wp(-12, 0, 28, -1, -1, -1, 50);
  stall.pitLanePath = 1;
  d.waypoints.push_back(stall);
  return WriteAiw(d);
}

}  // namespace

TEST(WaypointGeometry, HeadingOfTheLineDirection) {
  const struct {
    float dx, dz, heading;
  } kCases[] = {{0, -1, 0.0f},       {0, 1, kPi},         {1, -1, -kPi / 4},
                {1, 1, 5 * kPi / 4}, {-1, 0, kPi / 2},    {1, 0, -kPi / 2}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.dx << "," << c.dz);
    auto w = Chain({{{0, 0, 0}}, {{c.dx, 0, c.dz}}}, false);
    w[0].UpdateGeometry();
    EXPECT_NEAR(w[0].heading, c.heading, 1e-6);
  }
  // Without either neighbour there is nothing to point along.
  Waypoint lone;
  lone.lineDir[2] = 1;
  lone.UpdateGeometry();
  EXPECT_EQ(lone.lineDir[0], 0.0f);
  EXPECT_EQ(lone.lineDir[2], 0.0f);
  EXPECT_EQ(lone.segmentLength, 0.0f);
}

TEST(WaypointGeometry, LookAheadFloorsOnAStraight) {
  std::vector<std::array<float, 3>> pts;
  for (int i = 0; i < 8; ++i) pts.push_back({0, 0, 5.0f * i});
  auto w = Chain(pts, false);
  for (auto& x : w) x.UpdateGeometry();
  const float kFloors[5] = {0.02411f, 0.036165f, 0.0421925f, 0.04520625f, 0.046713125f};
  for (int i = 0; i < 5; ++i) EXPECT_NEAR(w[0].lookAhead[i], kFloors[i], 1e-7) << i;
  // A bend keeps its real angles until one falls below the floor.
  auto bend = Chain({{{0, 0, 0}}, {{0, 0, 5}}, {{1, 0, 10}}, {{3, 0, 15}}, {{6, 0, 20}}, {{10, 0, 25}},
                     {{15, 0, 30}}},
                    false);
  for (auto& x : bend) x.UpdateGeometry();
  EXPECT_NEAR(bend[0].lookAhead[0], std::atan2(1.0f, 10.0f), 1e-5);
  EXPECT_NEAR(bend[0].lookAhead[4], std::atan2(15.0f, 30.0f), 1e-5);
}

TEST(WaypointGeometry, LaneLaterals) {
  const struct {
    float right, left, lane0, lane1;
  } kCases[] = {{7, 5, 0, 4.5f}, {3, 5, -1.5f, 3}, {3, 1, -1, 3}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.right << "," << c.left);
    Waypoint w;
    w.rightRoom = c.right;
    w.leftRoom = c.left;
    EXPECT_FLOAT_EQ(w.LaneLateral(0), c.lane0);
    EXPECT_FLOAT_EQ(w.LaneLateral(1), c.lane1);
    w.lockedLanes = 3;
    w.rightRoom = 100;
    EXPECT_FLOAT_EQ(w.LaneLateral(0), c.lane0);  // locked: the stored value
  }
  Waypoint w;
  w.transitionLateral[1] = 2.5f;
  EXPECT_EQ(w.LaneLateral(4), 2.5f);
  EXPECT_EQ(w.LaneLateral(2), 0.0f);
}

TEST(WaypointGeometry, TurnRadiiFromPerpendicularsNotACircumcircle) {
  const double step = 2 * std::asin(2.5 / 100.0);  // chords of 5 m on a 100 m circle
  std::vector<std::array<float, 3>> pts;
  for (int i = 0; i < 4; ++i)
    pts.push_back({static_cast<float>(100 * std::cos(step * i)), 0, static_cast<float>(100 * std::sin(step * i))});
  auto w = Chain(pts, false);
  for (auto& x : w) x.UpdateGeometry();
  w[1].ComputeTurnRadii();
  EXPECT_NEAR(w[1].lineRadius, 99.906f, 0.002f);
  EXPECT_NEAR(w[1].lane0Radius, 99.906f, 0.002f);  // no lateral axis: the lanes are the line
  EXPECT_NEAR(w[1].lane1Radius, 99.906f, 0.002f);

  auto straight = Chain({{{0, 0, 0}}, {{0, 0, 5}}, {{0, 0, 10}}, {{0, 0, 15}}}, false);
  for (auto& x : straight) x.UpdateGeometry();
  straight[1].ComputeTurnRadii();
  EXPECT_EQ(straight[1].lineRadius, 999999.0f);
  EXPECT_EQ(straight[1].lane0Radius, FLT_MAX);
  EXPECT_EQ(straight[1].lane1Radius, FLT_MAX);
}

TEST(WaypointGeometry, SpeedZoneLimit) {
  gAIDatabase.ResetForTest();
  gAIDatabase.minZoneSpeed = 20.0f;
  Waypoint w;
  EXPECT_EQ(w.SpeedZoneLimit(0, nullptr, nullptr), 99999.8984375f);
  const float ten = 10.0f, thirty = 30.0f;
  w.zoneSource = &ten;
  EXPECT_EQ(w.SpeedZoneLimit(0, nullptr, nullptr), 20.0f);
  w.zoneSource = &thirty;
  w.zoneLow = -2;
  w.zoneHigh = 2;
  const struct {
    float x, v;
  } kCases[] = {{0, 30}, {-2, 45}, {3, 75}};
  for (const auto& c : kCases) {
    float lo = 0, hi = 0;
    EXPECT_FLOAT_EQ(w.SpeedZoneLimit(c.x, &lo, &hi), c.v) << c.x;
    EXPECT_EQ(lo, -2.0f);
    EXPECT_EQ(hi, 2.0f);
  }
}

TEST(WaypointGeometry, ClearDistancesEndOnLoops) {
  // A loop whose waypoints share one point used to be walked for ever.
  auto still = Chain({{{1, 0, 1}}, {{1, 0, 1}}, {{1, 0, 1}}}, true);
  for (auto& x : still) {
    x.width[0] = x.width[1] = 50;
    x.UpdateGeometry();
  }
  AIDatabase::ComputeClearDistances(still);
  EXPECT_EQ(still[0].GetClearDistance(0), 500.0f);
  EXPECT_EQ(still[0].GetClearDistance(1), 500.0f);
  // A sound short loop still walks round to the first sum past 500 m.
  std::vector<std::array<float, 3>> pts;
  for (int i = 0; i < 10; ++i) pts.push_back({0, 0, 10.0f * i});
  auto loop = Chain(pts, true);
  loop[9].pos[2] = loop[9].linePos[2] = 90;
  for (auto& x : loop) {
    x.width[0] = x.width[1] = 50;
    x.UpdateGeometry();
  }
  loop[9].segmentLength = 10;  // the closing link counts 10 m like the others
  AIDatabase::ComputeClearDistances(loop);
  EXPECT_EQ(loop[0].GetClearDistance(0), 510.0f);
  // A narrow waypoint ahead ends lane 1's walk there.
  loop[3].width[1] = 1;
  loop[3].UpdateGeometry();
  AIDatabase::ComputeClearDistances(loop);
  EXPECT_EQ(loop[0].GetClearDistance(1), 30.0f);
}

TEST_F(AIDbTest, BranchDistancesOnAFork) {
  ASSERT_TRUE(Load(ForkFile()));
  gAIDatabase.Restart();
  const auto& w = gAIDatabase.waypoints;
  EXPECT_EQ(w[6].branchDistance, 0.0f);   // the first pit-lane waypoint
  EXPECT_EQ(w[7].branchDistance, 8.0f);   // running sums
  EXPECT_EQ(w[8].branchDistance, 16.0f);
  EXPECT_EQ(w[9].branchDistance, 0.0f);   // the last one, before the merge, is not reached
  EXPECT_EQ(w[10].branchDistance, 12.0f);  // the stall: the mean of R's previous and R
  EXPECT_FLOAT_EQ(w[1].BranchDistanceTo(&w[8]), 16.0f);
  EXPECT_EQ(w[1].BranchDistanceTo(nullptr), 99999.0f);
}

TEST_F(AIDbTest, BranchWalkEndsOnAPitLaneCycle) {
  // A pit lane that loops back into itself, never reaching its junction, used to
  // be walked for ever.
  AiwDescription d;
  d.waypoints = {Wp(0, 0, 0, 1, 1, 2, 0), Wp(0, 0, 10, 0, 0, -1, 0), Wp(-5, 0, 0, 0, 3, -1, 1),
                 Wp(-5, 0, 5, 5, 4, -1, 1), Wp(-5, 0, 10, 3, 5, -1, 1), Wp(-5, 0, 15, 4, 3, -1, 1)};
  ASSERT_TRUE(Load(WriteAiw(d)));
  gAIDatabase.Restart();
  for (const Waypoint& w : gAIDatabase.waypoints) EXPECT_TRUE(std::isfinite(w.branchDistance));
}

TEST_F(AIDbTest, RestartZoneSpeedsZonesAndStallLinks) {
  const struct {
    int32_t type;
    float speed;
  } kTypes[] = {{1, 18}, {2, 15}, {3, 15}, {0, 20}};
  for (const auto& c : kTypes) {
    SCOPED_TRACE(c.type);
    gTrackInfo.trackType = c.type;
    gAIDatabase.Restart();
    EXPECT_EQ(gAIDatabase.minZoneSpeed, c.speed);
  }
  gTrackInfo.trackType = 0;

  ASSERT_TRUE(Load(ForkFile(-5.0f)));
  auto& w = gAIDatabase.waypoints;
  w[2].zoneExpiry = 100.0f;  // a driver's zone
  w[3].zoneExpiry = FLT_MAX;  // the file's
  gAIDatabase.Restart();
  EXPECT_EQ(w[2].zoneExpiry, -1.0f);
  EXPECT_EQ(w[3].zoneExpiry, FLT_MAX);
  // The stall, 4 m on the pit lane's negative side, links to the pit-lane waypoint abreast.
  EXPECT_FLOAT_EQ(w[10].dryLateral, -4.0f);
  EXPECT_EQ(w[10].link, &w[8]);
  EXPECT_EQ(w[10].linkIndex[2], 8);
  // P0, 5 m left of the main path (within its 6 m), links to the main waypoint
  // nearest ahead; P1 and P3, 8 m off, link to nothing.
  EXPECT_EQ(w[6].link, &w[2]);
  EXPECT_EQ(w[6].linkIndex[2], 2);
  EXPECT_EQ(w[7].link, nullptr);
  EXPECT_EQ(w[9].link, nullptr);

  // A main waypoint without a previous one gives no link.
  AiwDescription d;
  d.waypoints = {Wp(0, 0, 0, -1, 1, -1, 0), Wp(0, 0, 10, 0, -1, -1, 0), Wp(-3, 0, -2, -1, 3, -1, 1),
                 Wp(-3, 0, 8, 2, 4, -1, 1), Wp(-7, 0, 9, 3, -1, -1, 1)};
  for (auto& x : d.waypoints) {
    x.perp[0] = 1;
    x.width[0] = x.width[1] = 6;
  }
  ASSERT_TRUE(Load(WriteAiw(d)));
  gAIDatabase.Restart();
  EXPECT_EQ(gAIDatabase.waypoints[2].link, nullptr);
  EXPECT_EQ(gAIDatabase.waypoints[3].link, &gAIDatabase.waypoints[1]);
  EXPECT_EQ(gAIDatabase.waypoints[4].link, nullptr);
}

TEST_F(AIDbTest, UpdateFollowsTheWeatherInBatches) {
  AiwDescription d;
  const int n = 50;
  for (int i = 0; i < n; ++i) {
    const float a = 2 * kPi * i / n;
    Waypoint w = Wp(60 * std::cos(a), 0, 60 * std::sin(a), (i + n - 1) % n, (i + 1) % n, -1, 0);
    w.perp[0] = std::cos(a);
    w.perp[2] = std::sin(a);
    w.normal[1] = 1;
    w.width[0] = w.width[1] = 8;
    w.dryLateral = -1;
    w.wetLateral = 3;
    d.waypoints.push_back(w);
  }
  const std::string file = WriteAiw(d);
  // The line a session start in the wet (dryness 0.94) gives at once.
  gWeatherMan.onPathWetness = gWeatherMan.offPathWetness = 0.06f;
  ASSERT_TRUE(Load(file));
  gAIDatabase.Restart();
  const std::vector<Waypoint> wet = gAIDatabase.waypoints;

  gWeatherMan.onPathWetness = gWeatherMan.offPathWetness = 0.0f;
  ASSERT_TRUE(Load(file));
  gAIDatabase.Restart();
  const std::vector<Waypoint> dry = gAIDatabase.waypoints;
  gWeatherMan.onPathWetness = gWeatherMan.offPathWetness = 0.04f;  // dryness 0.96: too small a change
  gAIDatabase.Update();
  EXPECT_EQ(gAIDatabase.updateCursor, -1);
  EXPECT_EQ(gAIDatabase.waypoints[0].linePos[0], dry[0].linePos[0]);

  gWeatherMan.onPathWetness = gWeatherMan.offPathWetness = 0.06f;
  int frames = 0;
  do {
    gAIDatabase.Update();
    ++frames;
  } while (gAIDatabase.updateCursor != -1 && frames < 1000);
  EXPECT_EQ(frames, 3 * ((n + 19) / 20));
  for (int i = 0; i < n; ++i) {
    SCOPED_TRACE(i);
    const Waypoint& a = gAIDatabase.waypoints[i];
    for (int k = 0; k < 3; ++k) {
      EXPECT_EQ(a.linePos[k], wet[i].linePos[k]);
      EXPECT_EQ(a.lineDir[k], wet[i].lineDir[k]);
    }
    EXPECT_EQ(a.lineRadius, wet[i].lineRadius);
    EXPECT_EQ(a.heading, wet[i].heading);
  }
  gAIDatabase.Update();  // settled: nothing more to do
  EXPECT_EQ(gAIDatabase.updateCursor, -1);
}

TEST_F(AIDbTest, PostAndASecondRestart) {
  ASSERT_TRUE(Load(ForkFile()));
  gAIDatabase.Restart();
  gAIDatabase.Restart();  // a second session of the event reuses the graph
  ASSERT_EQ(gAIDatabase.Count(), 11);
  EXPECT_FLOAT_EQ(gAIDatabase.waypoints[10].dryLateral, -4.0f);
  EXPECT_EQ(gAIDatabase.waypoints[10].link, &gAIDatabase.waypoints[8]);
  EXPECT_EQ(gAIDatabase.waypoints[10].branchDistance, 12.0f);
  gAIDatabase.idealLapTime = 60.0f;
  gAIDatabase.Post();
  EXPECT_EQ(gAIDatabase.idealLapTime, -1.0f);
  EXPECT_EQ(gAIDatabase.Count(), 0);
  EXPECT_TRUE(gAIDatabase.gridSpots.empty());
}

TEST_F(AIDbTest, MarkSpeedZone) {
  const float slow = 10.0f, slower = 8.0f, fast = 30.0f;
  gVidMan.SetGameTime(100.0, false);
  Waypoint w;
  w.branchId = 0;
  w.MarkSpeedZone(&slow, 5.0f, -1.0f, 1.0f);  // expired (never set): taken as given
  EXPECT_EQ(w.zoneFlag, 1);
  EXPECT_EQ(w.zoneSource, &slow);
  EXPECT_EQ(w.zoneExpiry, 105.0f);
  w.MarkSpeedZone(&slower, 5.0f, 0.5f, 3.0f);  // still valid, slower: the range widens
  EXPECT_EQ(w.zoneLow, -1.0f);
  EXPECT_EQ(w.zoneHigh, 3.0f);
  EXPECT_EQ(w.zoneSource, &slower);
  w.MarkSpeedZone(&fast, 9.0f, -4.0f, 4.0f);  // a faster source leaves range and source
  EXPECT_EQ(w.zoneLow, -1.0f);
  EXPECT_EQ(w.zoneSource, &slower);
  EXPECT_EQ(w.zoneExpiry, 109.0f);
  gVidMan.SetGameTime(200.0, false);
  w.MarkSpeedZone(&fast, 1.0f, 2.0f, 2.5f);  // expired: replaced
  EXPECT_EQ(w.zoneLow, 2.0f);
  EXPECT_EQ(w.zoneSource, &fast);

  Waypoint pit;
  pit.branchId = 1;  // only the main path takes zones
  pit.MarkSpeedZone(&slow, 5.0f, -1.0f, 1.0f);
  EXPECT_EQ(pit.zoneFlag, 0);
  Waypoint file;
  file.branchId = 0;
  file.zoneExpiry = FLT_MAX;  // the file's zone stays
  file.MarkSpeedZone(&slow, 5.0f, -1.0f, 1.0f);
  EXPECT_EQ(file.zoneSource, nullptr);
  gTrackInfo.trackType = TrackInfo::kRoadCourse;
  Waypoint road;
  road.branchId = 0;
  road.MarkSpeedZone(&slow, 5.0f, -1.0f, 1.0f);
  EXPECT_EQ(road.zoneLow, 1.0f);
  EXPECT_EQ(road.zoneHigh, -1.0f);
}
