// The search grid: filing by sphere, the edge cases of its cells and queries, and a
// seeded brute-force reference for what the queries reach.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <memory>
#include <random>
#include <set>
#include <vector>

#include "race/collision_body.h"
#include "race/searchgrid.h"
#include "tests/race/world_fixture.h"

namespace {

using racetest::WorldSceneTest;

// A grid over x 0..80, z 0..80: 10 m cells.
void SetTenMetreCells(SearchGrid& g) {
  g.xMin = 0.0f, g.zMin = 0.0f, g.xScale = 0.1f, g.zScale = 0.1f;
}

std::unique_ptr<CollisionBody> Sphere(float x, float y, float z, float r) {
  auto b = std::make_unique<CollisionBody>();
  b->kind = CollisionBodyKind::Cone;
  b->centre[0] = x, b->centre[1] = y, b->centre[2] = z;
  b->radius = r;
  return b;
}

std::set<int32_t> CellsHolding(const SearchGrid& g, const CollisionBody* b, SearchGrid::ListKind kind) {
  std::set<int32_t> cells;
  for (int32_t c = 0; c < SearchGrid::kCells; ++c) {
    const SearchGridCell& cell = g.Cell(c);
    const SearchGridCell::List& l = kind == SearchGrid::ListKind::kMoving    ? cell.moving
                                    : kind == SearchGrid::ListKind::kResting ? cell.resting
                                                                             : cell.targets;
    for (const CollisionBody* e : l)
      if (e == b) cells.insert(c);
  }
  return cells;
}

class SearchGridTest : public ::testing::Test {
 protected:
  void SetUp() override { SetTenMetreCells(g); }
  SearchGrid g;
};

TEST_F(SearchGridTest, FilingCoversTheSphereAndClampsIntoBorderAndOverflowCells) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    const char* what;
    float x, z, r;
    std::set<int32_t> cells;
  } cases[] = {
      {"inside one cell", 15, 25, 1, {SearchGrid::CellIndex(1, 2)}},
      {"spanning four cells", 20, 30, 1,
       {SearchGrid::CellIndex(1, 2), SearchGrid::CellIndex(1, 3), SearchGrid::CellIndex(2, 2),
        SearchGrid::CellIndex(2, 3)}},
      // Truncation takes -0.5 cells to column 0 without the overflow flag.
      {"between -1 and 0 cells", -5, 15, 0, {SearchGrid::CellIndex(0, 1)}},
      {"just past -1 cell", -10.5f, 15, 0, {SearchGrid::CellIndex(0, 1), SearchGrid::kOverflowCell}},
      {"past the far side", 95, 15, 0, {SearchGrid::CellIndex(7, 1), SearchGrid::kOverflowCell}},
      {"exactly at the far edge", 80, 15, 0, {SearchGrid::CellIndex(7, 1), SearchGrid::kOverflowCell}},
      {"retired at 1e9", 1e9f, 1e9f, 0, {SearchGrid::CellIndex(7, 7), SearchGrid::kOverflowCell}},
      {"NaN centre", nan, nan, 0, {SearchGrid::CellIndex(0, 0), SearchGrid::kOverflowCell}},
      {"huge radius", 40, 40, 1e30f,
       [] {
         std::set<int32_t> all;
         for (int32_t c = 0; c < SearchGrid::kCells; ++c) all.insert(c);
         return all;
       }()},
  };
  for (const Case& c : cases) {
    g.ResetForTest();
    SetTenMetreCells(g);
    auto b = Sphere(c.x, 0, c.z, c.r);
    g.InsertResting(b.get());
    EXPECT_EQ(CellsHolding(g, b.get(), SearchGrid::ListKind::kResting), c.cells) << c.what;
    // Each body is met once by a query covering it, wherever it is filed.
    int met = 0;
    const float p[3] = {c.x, 0, c.z};
    g.VisitBodiesWith(nullptr, p, 1.0f, [&](CollisionBody* seen) { met += seen == b.get(); });
    if (!std::isnan(c.x)) {
      EXPECT_EQ(met, 1) << c.what;
    }
  }
}

TEST_F(SearchGridTest, QueryRules) {
  int car = 0;  // stands for the querying car's dynamics object
  // Exactly touching (3 + 1 = 4 m away) is taken; a hair farther is not.
  auto touching = Sphere(44, 0, 40, 3);
  auto beyond = Sphere(std::nextafter(44.0f, 50.0f), 0, 40, 3);
  auto ownMoving = Sphere(40, 0, 40, 1);
  ownMoving->object = &car;
  auto ownResting = Sphere(40, 1, 40, 1);
  ownResting->object = &car;
  g.InsertMoving(touching.get());
  g.InsertResting(beyond.get());
  g.InsertMoving(ownMoving.get());
  g.InsertResting(ownResting.get());
  const float p[3] = {40, 0, 40};
  std::vector<const CollisionBody*> met;
  g.VisitBodiesWith(&car, p, 1.0f, [&](CollisionBody* b) { met.push_back(b); });
  // Cell 3,3 (the resting body of the car) comes before cell 4,3 (the touching one).
  EXPECT_EQ(met, (std::vector<const CollisionBody*>{ownResting.get(), touching.get()}));

  // A query outside the extents visits the clamped border cells and the overflow cell.
  auto border = Sphere(75, 0, 5, 1);
  auto lost = Sphere(500, 0, -500, 1);
  g.InsertResting(border.get());
  g.InsertResting(lost.get());
  met.clear();
  const float far[3] = {90, 0, -20};
  g.VisitBodiesWith(nullptr, far, 700.0f, [&](CollisionBody* b) { met.push_back(b); });
  EXPECT_NE(std::find(met.begin(), met.end(), border.get()), met.end());
  EXPECT_NE(std::find(met.begin(), met.end(), lost.get()), met.end());

  // Targets follow the same rules.
  auto target = Sphere(20, 0, 20, 15);
  g.InsertTarget(target.get());
  int targets = 0;
  const float q[3] = {20, 0, 20};
  g.VisitTargetsWith(q, 1.0f, [&](CollisionBody* b) { targets += b == target.get(); });
  EXPECT_EQ(targets, 1);
}

TEST_F(SearchGridTest, ListsGrowByEightRemoveBySwapAndClearFrees) {
  std::vector<std::unique_ptr<CollisionBody>> bodies;
  for (int i = 0; i < 9; ++i) bodies.push_back(Sphere(5, 0, 5, 1));
  const SearchGridCell::List& l = g.Cell(0).resting;
  for (int i = 0; i < 8; ++i) g.InsertResting(bodies[static_cast<size_t>(i)].get());
  EXPECT_EQ(l.entries.size(), 8u);
  g.InsertResting(bodies[8].get());
  EXPECT_EQ(l.entries.size(), 16u);
  EXPECT_EQ(l.count, 9);

  // Removal: the last entry takes the freed place; an absent body changes nothing.
  g.RemoveResting(bodies[2].get());
  ASSERT_EQ(l.count, 8);
  EXPECT_EQ(l.entries[2], bodies[8].get());
  EXPECT_EQ(l.entries[7], bodies[7].get());
  g.RemoveResting(bodies[2].get());
  EXPECT_EQ(l.count, 8);

  // RemoveMoving walks all 65 cells whatever the body's sphere says now.
  auto mover = Sphere(75, 0, 75, 1);
  g.InsertMoving(mover.get());
  const float outside[3] = {200, 0, 200};
  g.InsertMoving(mover.get());
  mover->centre[0] = outside[0];  // filed in 7,7 twice; moved away since
  g.InsertMoving(mover.get());    // and in 7,7 plus the overflow cell
  mover->centre[0] = 5;
  for (int k = 0; k < 3; ++k) g.RemoveMoving(mover.get());
  EXPECT_TRUE(CellsHolding(g, mover.get(), SearchGrid::ListKind::kMoving).empty());

  // ClearMoving keeps arrays; Clear frees all, and the next insert starts at 8 again.
  g.InsertMoving(mover.get());
  const SearchGridCell& cell = g.Cell(SearchGrid::CellIndex(0, 7));
  EXPECT_EQ(cell.moving.count, 1);
  g.ClearMoving();
  EXPECT_EQ(cell.moving.count, 0);
  EXPECT_EQ(cell.moving.entries.size(), 8u);
  g.Clear();
  EXPECT_EQ(l.entries.size(), 0u);
  EXPECT_EQ(l.count, 0);
  g.InsertResting(bodies[0].get());
  EXPECT_EQ(l.entries.size(), 8u);
}

TEST_F(SearchGridTest, QueryKeyPastThirtyTwoBitsKeepsEveryBodyReachable) {
  // A 32-bit signed key overflows after 2^31 queries; a body never visited carried
  // the key's largest value and would be skipped at that query.
  for (uint64_t start : {(uint64_t{1} << 31) - 2, (uint64_t{1} << 32) - 2}) {
    g.ResetForTest();
    SetTenMetreCells(g);
    g.queryKey = start;
    auto a = Sphere(15, 0, 15, 1);
    g.InsertResting(a.get());
    const float p[3] = {15, 0, 15};
    for (int q = 0; q < 4; ++q) {
      auto fresh = Sphere(15, 0, 15, 1);  // stamped "never visited"
      g.InsertResting(fresh.get());
      int met = 0;
      g.VisitBodiesWith(nullptr, p, 1.0f, [&](CollisionBody* b) { met += b == a.get() || b == fresh.get(); });
      EXPECT_EQ(met, 2) << "key " << g.queryKey;
      g.RemoveResting(fresh.get());
    }
  }
}

TEST_F(SearchGridTest, SeededSpheresMatchABruteForceScan) {
  const unsigned seed = std::random_device{}();
  std::printf("seed %u\n", seed);
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> pos(-30.0f, 110.0f), rad(0.0f, 12.0f), y(-5.0f, 5.0f);
  std::vector<std::unique_ptr<CollisionBody>> moving, resting, targets;
  int cars[8];
  for (int i = 0; i < 150; ++i) {
    auto b = Sphere(pos(rng), y(rng), pos(rng), rad(rng));
    const int which = i % 3;
    if (which == 0) {
      b->object = &cars[i % 8];
      g.InsertMoving(b.get());
      moving.push_back(std::move(b));
    } else if (which == 1) {
      g.InsertResting(b.get());
      resting.push_back(std::move(b));
    } else {
      g.InsertTarget(b.get());
      targets.push_back(std::move(b));
    }
  }
  auto within = [](const CollisionBody* b, const float p[3], float r) {
    const float dx = p[0] - b->centre[0], dy = p[1] - b->centre[1], dz = p[2] - b->centre[2];
    const float reach = b->radius + r;
    return dx * dx + dy * dy + dz * dz <= reach * reach;
  };
  for (int q = 0; q < 300; ++q) {
    const float p[3] = {pos(rng), y(rng), pos(rng)};
    const float r = rad(rng);
    const int* self = &cars[q % 8];
    std::multiset<const CollisionBody*> got, want;
    g.VisitBodiesWith(self, p, r, [&](CollisionBody* b) { got.insert(b); });
    for (const auto& b : moving)
      if (b->object != self && within(b.get(), p, r)) want.insert(b.get());
    for (const auto& b : resting)
      if (within(b.get(), p, r)) want.insert(b.get());
    ASSERT_EQ(got, want) << "seed " << seed << " query " << q;
    got.clear(), want.clear();
    g.VisitTargetsWith(p, r, [&](CollisionBody* b) { got.insert(b); });
    for (const auto& b : targets)
      if (within(b.get(), p, r)) want.insert(b.get());
    ASSERT_EQ(got, want) << "seed " << seed << " query " << q;
  }
}

TEST_F(WorldSceneTest, GridExtentsComeFromFixedCollisionTargets) {
  // A MOVEABLE target and a plain instance do not count; the fixed target spans
  // x -10..30, z 5..25 at its position.
  AddBox("WALL", {40, 2, 20}, {10, 1, 15}, kCollTarget);
  AddBox("CONE1", {1, 1, 1}, {500, 0, 500}, kCollTarget | kMovable);
  AddBox("TREE", {1, 1, 1}, {-500, 0, -500}, 0);
  SearchGrid g;
  g.Build(scene());
  EXPECT_FLOAT_EQ(g.xMin, -10.0f);
  EXPECT_FLOAT_EQ(g.zMin, 5.0f);
  EXPECT_FLOAT_EQ(g.xScale, 8.0f / 40.0f);
  EXPECT_FLOAT_EQ(g.zScale, 8.0f / 20.0f);

  // Without such an instance, or flat on an axis, the extents stay and one line says why.
  struct Case {
    const char* what;
    bool flat;
  } cases[] = {{"no fixed target", false}, {"flat", true}};
  for (const Case& c : cases) {
    ResetScene();
    AddBox("CONE1", {1, 1, 1}, {0, 0, 0}, kCollTarget | kMovable);
    if (c.flat) AddBox("FLOOR", {40, 0, 20}, {0, 0, 0}, kCollTarget);
    StartTrace();
    g.Build(scene());
    EXPECT_FLOAT_EQ(g.xMin, -10.0f) << c.what;
    EXPECT_FLOAT_EQ(g.zScale, 8.0f / 20.0f) << c.what;
    const std::string log = TraceText();
    EXPECT_NE(log.find(std::string("Could not get extents of scene ... numInstances=") + (c.flat ? "2" : "1")),
              std::string::npos)
        << c.what << log;
  }
}

}  // namespace
