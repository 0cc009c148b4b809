// Waypoint queries and spots: grid extrapolation, spot getters outside the file's
// tables, the body offset, the pit side, the walk of FindWaypointOnPath and the
// cell rules of NearestWaypoint.
#include <cmath>

#include "race/dynman.h"
#include "tests/ai/aidb_fixture.h"

using aitest::AIDbTest;
using aitest::Wp;

namespace {

// Main path M0..M9 along +z at x = 0 (open ends), pit lane P0..P4 (indexes
// 10..14) at x = -10, z = 20..60, from the fork M1 to the merge M7; P2 links to M4.
std::string PathsFile() {
  // Main waypoints take indexes 0 to 9, so the lane's waypoint i lands at index 10 + i; the link
  // numbers below rely on this push order.
  AiwDescription d;
  for (int i = 0; i < 10; ++i) {
    Waypoint w = Wp(0, 0, 10.0f * i, i > 0 ? i - 1 : -1, i < 9 ? i + 1 : -1, -1, 0);
    w.perp[0] = 1;
    // With 4 m each side the main cells span x = -4 to 4, and the lane's 2 m gives -12 to -8. They
    // never overlap, so a point inside a cell has one path.
    w.drivableWidth[0] = w.drivableWidth[1] = 4;
    d.waypoints.push_back(w);
  }
  for (int i = 0; i < 5; ++i) {
    // Index 10 + i has 9 + i behind it and 11 + i ahead. The ends point at M1 and M7, but those
    // keep their main neighbours and no third link, so the lane leads to the main path and not
    // back.
    Waypoint w = Wp(-10, 0, 20.0f + 10.0f * i, i == 0 ? 1 : 9 + i, i == 4 ? 7 : 11 + i, i == 2 ? 4 : -1, 1);
    w.perp[0] = 1;
    w.drivableWidth[0] = w.drivableWidth[1] = 2;
    d.waypoints.push_back(w);
  }
  return WriteAiw(d);
}

}  // namespace

TEST_F(AIDbTest, GridSpotContinuesItsLine) {
  // Odd and even spots form separate lines. Spots 3 and 5 step -8 m in z, so 7 is at -20 - 8 =
  // -28, 9 at -36 and 11 at -44, all with spot 5's heading. The even line has spot 0 alone, which
  // gives no step, so 2 and 4 repeat its z and heading. Spot 5 stands before 3 in the file to show
  // that the index sets the order.
  ASSERT_TRUE(Load("[GRID]\nGridIndex=0\nPos=(1,0,0)\nOri=(0,3,0)\nGridIndex=1\nPos=(-1,0,-5)\n"
                   "GridIndex=5\nPos=(10,0,-20)\nOri=(0,1,0)\nGridIndex=3\nPos=(10,0,-12)\n\n"));
  const struct {
    int32_t n;
    float z, heading;
  } kCases[] = {{5, -20, 1}, {7, -28, 1}, {9, -36, 1}, {3, -12, 0}, {11, -44, 1}, {4, 0, 3}, {2, 0, 3}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.n);
    // The 9s match no expected value, so an output left unwritten fails the test.
    float pos[3] = {9, 9, 9}, ori[3] = {9, 9, 9};
    EXPECT_TRUE(gAIDatabase.GridSpot(c.n, pos, ori));
    EXPECT_FLOAT_EQ(pos[2], c.z);
    EXPECT_FLOAT_EQ(ori[1], c.heading);
  }
}

TEST_F(AIDbTest, SpotGettersAnswerNoneOutsideTheFileTables) {
  // The file asks for 50 pit spots, yet index 44 is refused below: the declared number does not
  // widen the table.
  ASSERT_TRUE(Load("[Features]\npitspots=50\n\n[PITS]\nTeamIndex=43\nPitPos=(4,3,0)\n\n"
                   "[TELEPORT]\nGridIndex=47\nPos=(4,7,0)\n\n"));
  float pos[3], ori[3];
  EXPECT_TRUE(gAIDatabase.PitSpot(43, pos, ori));
  EXPECT_EQ(pos[1], 3.0f);
  // A stall number as large as 99 is still answered for a known pit and is not counted as a bad
  // ask.
  EXPECT_TRUE(gAIDatabase.PitStallSpot(43, 99, pos, ori));
  EXPECT_TRUE(gAIDatabase.TeleportSpot(47, pos, ori));
  EXPECT_EQ(pos[1], 7.0f);
  const struct {
    const char* name;
    bool (*ask)(float*, float*);
  } kCases[] = {
      {"pit 44 of a 50-spot table", [](float* p, float* o) { return gAIDatabase.PitSpot(44, p, o); }},
      {"pit -1", [](float* p, float* o) { return gAIDatabase.PitSpot(-1, p, o); }},
      {"grid 48", [](float* p, float* o) { return gAIDatabase.GridSpot(48, p, o); }},
      {"grid -2", [](float* p, float* o) { return gAIDatabase.GridSpot(-2, p, o); }},
      {"teleport 48", [](float* p, float* o) { return gAIDatabase.TeleportSpot(48, p, o); }},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // Refilled before each ask, so the zeros show that a refused ask clears both outputs.
    for (int i = 0; i < 3; ++i) pos[i] = ori[i] = 5;
    EXPECT_FALSE(c.ask(pos, ori));
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(pos[i], 0.0f);
      EXPECT_EQ(ori[i], 0.0f);
    }
  }
  // One count for each refused ask; the three answered ones above add nothing.
  EXPECT_EQ(gAIDatabase.badSpotAsks, 5);
}

TEST_F(AIDbTest, OffsetSpotForCurrentCar) {
  ASSERT_TRUE(Load("[PITS]\nTeamIndex=2\nPitPos=(0,0,0)\nPitOri=(0,1.5707964,0)\n\n"));
  float pos[3] = {1, 1, 1};
  gAIDatabase.OffsetSpotForCurrentCar(2, pos, nullptr);  // no current car: no offset
  EXPECT_EQ(pos[0], 1.0f);
  gDynMan.currentSlot = &gDynMan.slots[0];
  gDynMan.slots[0].dynamics.bodyOffset_m[1] = 2.0f;  // only its length counts
  const struct {
    const char* name;
    // The car moves 2 m along (sin heading, cos heading) in x and z. Pitch only adds height, -2
    // sin 0.1 = -0.2 m, and the level move stays at the full 2 m instead of shrinking by the
    // cosine.
    float ori[3];
    float dx, dy, dz;
  } kCases[] = {{"heading pi/2", {0, 1.5707964f, 0}, 2, 0, 0},
                {"heading 0", {0, 0, 0}, 0, 0, 2},
                {"pitch 0.1", {0.1f, 0, 0}, 0, -2 * std::sin(0.1f), 2}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    float p[3] = {1, 1, 1};
    gAIDatabase.OffsetSpotForCurrentCar(0, p, c.ori);
    EXPECT_NEAR(p[0], 1 + c.dx, 1e-5);
    EXPECT_NEAR(p[1], 1 + c.dy, 1e-5);
    EXPECT_NEAR(p[2], 1 + c.dz, 1e-5);
  }
  float p[3] = {0, 0, 0};
  // With a null orientation the index matters: spot 2's heading of pi/2 turns the whole 2 m into
  // x.
  gAIDatabase.OffsetSpotForCurrentCar(2, p, nullptr);  // pit spot 2's orientation
  EXPECT_NEAR(p[0], 2.0f, 1e-5);
}

TEST_F(AIDbTest, IsLeftHandedPitFollowsTheStallSide) {
  // The second waypoint lies exactly on stall 3, and the sign of its dryLateral decides the side:
  // negative is left.
  ASSERT_TRUE(Load("LeftHandedPits=0\n[PITS]\nTeamIndex=3\nPitPos=(-12,0,28)\n\n"
                   "number_waypoints=2\n"
                   "wp_pos=(-8,0,28)\nwp_branchID=1\nwp_ptrs=(-1,-1,-1)\n"
                   "wp_pos=(-12,0,28)\nwp_branchID=53\nwp_ptrs=(-1,-1,-1)\n"));
  EXPECT_FALSE(gAIDatabase.IsLeftHandedPit());  // no local player: the file's flag
  gDynMan.playerSlot = &gDynMan.slots[0];
  gDynMan.slots[0].dynamics.controlMode = 0;
  gDynMan.slots[0].pitStall = 3;
  const struct {
    float lateral;
    bool left;
  } kCases[] = {{-4, true}, {4, false}};
  for (const auto& c : kCases) {
    gAIDatabase.waypoints[1].dryLateral = c.lateral;
    EXPECT_EQ(gAIDatabase.IsLeftHandedPit(), c.left) << c.lateral;
  }
  // The last case left the lateral at 4, which answers false, and the file's flag is 0 too. The
  // true here therefore comes from neither of them.
  gDynMan.slots[0].pitStall = 44;  // no such stall in the file: no waypoint
  EXPECT_TRUE(gAIDatabase.IsLeftHandedPit());
}

TEST_F(AIDbTest, FindWaypointOnPathWalks) {
  ASSERT_TRUE(Load(PathsFile()));
  gAIDatabase.Restart();
  auto W = [](int i) { return gAIDatabase.GetWaypoint(i); };
  // Indexes 10 to 14 are the lane, and -1 stands for a null hint. A search for the nearest gives
  // the waypoint ahead once the point is past one: z = 1 gives M1, and z = 41 on the lane gives
  // 13. A walk from a hint stops at the waypoint just passed, hence 12 for the same lane point
  // with the second hint 11.
  const struct {
    const char* name;
    float p[3];
    int32_t hint, path;
    bool ahead;
    int32_t hint2, expected;
  } kCases[] = {
      {"no hint: the nearest on the path", {0, 0, 50}, -1, 0, false, -1, 5},
      {"walks forward from the hint's next", {0, 0, 50}, 3, 0, false, -1, 5},
      {"walks back along the path", {0, 0, 20}, 5, 0, false, -1, 2},
      {"reaching the path's start falls back to the nearest", {0, 0, 1}, 2, 0, false, -1, 1},
      {"ahead flag takes the next", {0, 0, 51}, 5, 0, true, -1, 6},
      {"without the ahead flag", {0, 0, 51}, 5, 0, false, -1, 5},
      {"a hint off the path starts at its link", {0, 0, 40}, 12, 0, false, -1, 4},
      {"off the path: the second hint's walk", {-10, 0, 41}, 4, 1, false, 11, 12},
      {"off the path without a second hint: the nearest", {-10, 0, 41}, 4, 1, false, -1, 13},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    Waypoint* r = gAIDatabase.FindWaypointOnPath(c.p, c.hint < 0 ? nullptr : W(c.hint), c.path, c.ahead,
                                                 c.hint2 < 0 ? nullptr : W(c.hint2));
    EXPECT_EQ(gAIDatabase.IndexOf(r), c.expected);
  }
  // Just past a waypoint, the nearest on the path is its successor.
  const float past[3] = {0, 0, 30.5f};
  // M3 is only 0.5 m behind the point and M4 9.5 m ahead, so plain distance would give the other
  // answer.
  EXPECT_EQ(gAIDatabase.NearestWaypointOnPath(past, 0), W(4));
}

TEST_F(AIDbTest, NearestWaypointCells) {
  ASSERT_TRUE(Load(PathsFile()));
  gAIDatabase.Restart();
  auto W = [](int i) { return gAIDatabase.GetWaypoint(i); };
  const struct {
    const char* name;
    float p[3];
    // A cell reaches to both sides of its waypoint along the path: z = 31 still belongs to index
    // 11 at z = 30. At x = 6 the point is 6 - 4 = 2 m outside the main cells, and M3 wins the tie
    // by its lower index.
    int32_t hint, expected;
  } kCases[] = {
      {"inside a main cell", {1, 0, 40}, -1, 4},
      {"inside a pit-lane cell", {-10.5f, 0, 31}, -1, 11},
      // Outside every cell: the first waypoint in index order with the least
      // outside distance (M3 and M4 tie at 1 m and 2 m).
      {"6 m above", {0, 6, 40}, -1, 3},
      {"beyond the drivable width", {6, 0, 40}, -1, 3},
      {"a hint walks along its path", {1, 0, 70}, 2, 7},
      {"a hint's cell wins whatever its path", {-10, 0, 40}, 12, 12},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(gAIDatabase.IndexOf(gAIDatabase.NearestWaypoint(c.p, c.hint < 0 ? nullptr : W(c.hint))), c.expected);
  }
  const float above[3] = {0, 10, 40};
  // A cell reaches 5 m up, as the 1 m for a point 6 m above shows, so 10 m up leaves at least 5 m
  // outside.
  EXPECT_GE(W(4)->OutsideDistance(above), 5.0f);
}
