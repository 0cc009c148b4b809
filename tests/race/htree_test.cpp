// The height tree: cell fit, queries, ground preparation and the cache file.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "common/rotation.h"
#include "common/trace.h"
#include "presentation/specialfx.h"
#include "race/htree.h"
#include "shell/config.h"
#include "shell/plrfile.h"
#include "tests/support/reset_managers.h"
#include "tests/support/test_support.h"

namespace {

struct Tri {
  HatPoint a, b, c;
  int16_t surface = 0;
};

class HeightTreeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    swtest::ResetAllManagers();
    HeightTree::FillDirectionTable();
    for (double sink : {0.0, 0.05}) {
      TerrainSurface s;
      s.dryGrip = 1.1f;
      s.wetLoss = 0.2f;
      s.sink = sink;
      gSpecialFX.surfaces.push_back(s);
    }
  }
  void TearDown() override {
    gTrace.Close();
    swtest::ResetAllManagers();
  }

  // Mode 0: collection only.
  static void Fill(HatTriangleList& list, const std::vector<Tri>& tris) {
    HeightTree t;
    for (const Tri& x : tris)
      t.AddTriangleSplit(x.a, x.b, x.c, 255u | static_cast<uint32_t>(static_cast<uint16_t>(x.surface)) << 16, list);
    list.FlagOverlaps();
  }
  static void Build(HeightTree& tree, const std::vector<Tri>& tris, const char* path = nullptr) {
    HatTriangleList list;
    Fill(list, tris);
    tree.Clear();
    tree.ComputeGrid(list);
    if (path) tree.WriteHatFile(path, list);
    else tree.BuildFromList(list);
    tree.BuildTopGrid();
  }
  static HatQuery Q(double x, double y, double z, double rise = 0.3) {
    HatQuery q;
    q.x = x, q.y = y, q.z = z, q.maxRise = rise, q.best = static_cast<double>(1e37f);
    return q;
  }
};

HatFitInput Input(std::initializer_list<double> xs, std::initializer_list<double> zs, std::initializer_list<double> hs,
                  std::initializer_list<double> mids) {
  HatFitInput in;
  std::copy(xs.begin(), xs.end(), in.x);
  std::copy(zs.begin(), zs.end(), in.z);
  std::copy(hs.begin(), hs.end(), in.h);
  std::copy(mids.begin(), mids.end(), in.mid);
  in.surfaceIndex = 1;
  return in;
}

TEST_F(HeightTreeTest, CellFitSolvesAgainAboutACornerAndThenFails) {
  swtest::ScopedTempDir dir;
  gTrace.ReadCommandLine("trace=1", (dir.path() + "/").c_str());
  // Six-point solve first: with these corners it misses corner 1 by about 0.41.
  const double e = 0.01f;  // corners are floats
  const HatFitInput tilted = Input({e, 10, 0}, {e, 0, 10}, {0, 1, 2}, {0.5, 1.5, 1.0});
  double m[6][7], *rows[6];
  const double px[6] = {e, 10, 0, (e + 10) / 2, 5, e / 2}, pz[6] = {e, 0, 10, e / 2, 5, (e + 10) / 2};
  const double ph[6] = {0, 1, 2, 0.5, 1.5, 1.0};
  for (int i = 0; i < 6; ++i) {
    const double r[7] = {px[i] * px[i], pz[i] * pz[i], px[i] * pz[i], px[i], pz[i], 1, ph[i]};
    std::memcpy(m[i], r, sizeof r);
    rows[i] = m[i];
  }
  SolveLinearSystem(rows, 6);
  HatCell six;
  six.a = m[0][6], six.b = m[1][6], six.c = m[2][6], six.d = m[3][6], six.e = m[4][6], six.f = m[5][6];
  EXPECT_NEAR(std::fabs(six.HeightAt(10, 0) - 1.0), 0.41, 0.02);

  // That miss is the elimination's (a pivot of 1e-4 at a corner near the origin):
  // solved again about the first corner, the fit meets all six points, here a plane.
  HatCell cell;
  ASSERT_EQ(FitHatCellPolynomial(cell, tilted, false), 0);
  EXPECT_NEAR(cell.a, 0.0, 1e-12);
  EXPECT_NEAR(cell.b, 0.0, 1e-12);
  EXPECT_NEAR(cell.c, 0.0, 1e-12);
  for (int k = 0; k < 6; ++k) EXPECT_NEAR(cell.HeightAt(px[k], pz[k]), ph[k], 1e-9);

  // Collinear corners: both solves fail.
  HatCell line;
  EXPECT_EQ(FitHatCellPolynomial(line, Input({0, 1, 2}, {0, 1, 2}, {0, 1, 2}, {0.5, 1.5, 1}), false), -1);
  gTrace.Close();
  std::string log;
  ASSERT_TRUE(swtest::ReadFile(dir.path() + "/trace.txt", log));
  EXPECT_NE(log.find("Gaussian elimination for HAT poly failed once"), std::string::npos) << log;
  EXPECT_NE(log.find("Gaussian elimination for HAT poly failed twice"), std::string::npos) << log;
  EXPECT_NE(log.find("htree"), std::string::npos) << log;

  // The sink (0.05 on surface 1) only with apply sink.
  HatCell with, without;
  FitHatCellPolynomial(with, tilted, true);
  FitHatCellPolynomial(without, tilted, false);
  EXPECT_DOUBLE_EQ(without.f - with.f, 0.05);
}

TEST_F(HeightTreeTest, EdgesAreTheSameForEitherWindingAndLongestFirst) {
  struct Case {
    HatFitInput in;
  };
  const HatFitInput ccw = Input({1.1, 7.3, 2.9}, {0.7, 1.9, 8.6}, {0, 0, 0}, {0, 0, 0});
  const HatFitInput cw = Input({1.1, 2.9, 7.3}, {0.7, 8.6, 1.9}, {0, 0, 0}, {0, 0, 0});
  HatCell a, b;
  FitHatCellPolynomial(a, ccw, false);
  FitHatCellPolynomial(b, cw, false);
  for (int j = 0; j < 2; ++j) {
    const float la = a.edges[j].a * a.edges[j].a + a.edges[j].b * a.edges[j].b;
    const float lb = a.edges[j + 1].a * a.edges[j + 1].a + a.edges[j + 1].b * a.edges[j + 1].b;
    EXPECT_GE(la, lb);
  }
  // Points accepted by one are accepted by the other, edges in float.
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> u(0, 9);
  for (int i = 0; i < 2000; ++i) {
    HatQuery q1 = Q(u(rng), 0, u(rng), 1), q2 = q1;
    EXPECT_EQ(a.TestQuery(q1), b.TestQuery(q2));
  }
}

TEST_F(HeightTreeTest, CountNodesAndGridIndex) {
  const int32_t counts[][2] = {{0, 0}, {-3, 0}, {1, 1}, {2, 1}, {3, 3}, {4, 3}, {5, 5}, {7, 7}, {8, 7}};
  for (const auto& c : counts) EXPECT_EQ(HeightTree::CountNodes(c[0]), c[1]) << c[0];
  struct G {
    double v;
    bool inside;
    int32_t index;
  };
  const G grid[] = {{1.5, true, 2},  {2.5, true, 2},     {0.5, true, 0},      {-0.5, true, 0}, {31.49, true, 31},
                    {31.5, false, 0}, {-0.51, false, 0}, {NAN, false, 0},     {1e300, false, 0},
                    {INFINITY, false, 0}, {-INFINITY, false, 0}};
  for (const G& g : grid) {
    int32_t i = -7;
    EXPECT_EQ(HeightTree::GridIndex(g.v, i), g.inside) << g.v;
    if (g.inside) {
      EXPECT_EQ(i, g.index) << g.v;
    }
  }
}

// Ground 0..100 square at y = 0 (two cells sharing the diagonal), a bridge deck at
// y = 5 over x 40..60, and a separate plane y = 0.1 x + 0.2 z at x 200..210.
std::vector<Tri> BridgeGround() {
  return {{{0, 0, 0}, {100, 0, 0}, {100, 0, 100}, 0},
          {{0, 0, 0}, {100, 0, 100}, {0, 0, 100}, 0},
          {{40, 5, -10}, {60, 5, -10}, {60, 5, 110}, 0},
          {{40, 5, -10}, {60, 5, 110}, {40, 5, 110}, 0},
          {{200, 20, 0}, {210, 21, 0}, {210, 23, 10}, 0},
          {{200, 20, 0}, {210, 23, 10}, {200, 22, 10}, 0}};
}

TEST_F(HeightTreeTest, QueryTable) {
  HeightTree tree;
  Build(tree, BridgeGround());
  ASSERT_EQ(tree.cells.size(), 6u);
  struct Case {
    const char* name;
    double x, y, z, rise;
    bool found;
    double height;
  };
  const Case cases[] = {
      {"ground beside the bridge", 20, 0.2, 30, 0.3, true, 0.0},
      {"under the deck, deck above max rise", 50, 0.2, 30, 0.3, true, 0.0},
      {"under the deck, nearer the deck", 50, 3.0, 30, 10, true, 5.0},
      {"under the deck, nearer the ground", 50, 2.0, 30, 10, true, 0.0},
      {"on the deck", 50, 5.1, 30, 0.3, true, 5.0},
      {"shared diagonal", 30, 0.5, 30, 0.3, true, 0.0},
      {"deck end beyond the ground", 50, 5, 105, 0.3, true, 5.0},
      {"outside every cell", 150, 0, 50, 0.3, false, 0},
      {"far outside the grid", 1e9, 0, 1e9, 0.3, false, 0},
      {"NaN", NAN, 0, 0, 0.3, false, 0},
      {"every cell above max rise", 20, -1, 30, 0.3, false, 0},
      {"inclined plane", 205, 0, 5, 100, true, 20 + 0.1 * 5 + 0.2 * 5},
  };
  for (const Case& c : cases) {
    HatQuery q = Q(c.x, c.y, c.z, c.rise);
    q.height = -123;
    const HatCell* cell = tree.QueryGroundHeight(q);
    EXPECT_EQ(cell != nullptr, c.found) << c.name;
    EXPECT_EQ(q.cell, cell) << c.name;
    if (c.found) {
      EXPECT_NEAR(q.height, c.height, 1e-9) << c.name;
      EXPECT_NEAR(q.best, std::fabs(c.height - c.y), 1e-9) << c.name;
    } else {
      EXPECT_EQ(q.height, -123) << c.name;  // height and best keep their values
      EXPECT_EQ(q.best, static_cast<double>(1e37f)) << c.name;
    }
  }
  // The shared diagonal: the first cell tested wins; both contain the point.
  HatQuery q = Q(30, 0.5, 30);
  const HatCell* first = tree.QueryGroundHeight(q);
  ASSERT_NE(first, nullptr);
  int holding = 0;
  for (const HatCell& c : tree.cells) {
    HatQuery t = Q(30, 0.5, 30);
    holding += c.TestQuery(t) ? 1 : 0;
  }
  EXPECT_EQ(holding, 2);

  // Overlap flags: the ground and deck overlap, the inclined plane does not.
  int flagged = 0;
  for (const HatCell& c : tree.cells) flagged += c.overlap;
  EXPECT_EQ(flagged, 4);

  // A stale cached cell: the new cell is found and cached.
  HatQuery cache = Q(203, 25, 1, 100);
  const HatCell* c1 = tree.QueryGroundHeight(cache);
  ASSERT_NE(c1, nullptr);
  EXPECT_EQ(c1->overlap, 0);
  cache.x = 201, cache.z = 9, cache.best = 1e37;
  const HatCell* c2 = tree.QueryGroundHeight(cache);
  ASSERT_NE(c2, nullptr);
  EXPECT_NE(c1, c2);
  EXPECT_EQ(cache.cell, c2);
  // A cached cell flagged overlapping never answers alone: the deck is nearer.
  HatQuery over = Q(50, 0.1, 30, 10);
  ASSERT_NE(tree.QueryGroundHeight(over), nullptr);
  EXPECT_EQ(over.height, 0.0);
  over.y = 4.0, over.best = 1e37;
  tree.QueryGroundHeight(over);
  EXPECT_NEAR(over.height, 5.0, 1e-9);

  // The normal of the inclined plane.
  float n[3] = {9, 9, 9};
  HatQuery nq = Q(205, 21, 5, 100);
  ASSERT_NE(tree.QueryGroundNormal(nq, n), nullptr);
  const double k = 1 / std::sqrt(0.01 + 0.04 + 1);
  EXPECT_NEAR(n[0], -0.1 * k, 1e-6);
  EXPECT_NEAR(n[1], k, 1e-6);
  EXPECT_NEAR(n[2], -0.2 * k, 1e-6);
  float untouched[3] = {9, 9, 9};
  HatQuery none = Q(150, 0, 50);
  EXPECT_EQ(tree.QueryGroundNormal(none, untouched), nullptr);
  EXPECT_EQ(untouched[0], 9.0f);
}

TEST_F(HeightTreeTest, EmptyTreeAnswersNothing) {
  HeightTree tree;
  Build(tree, {});
  EXPECT_TRUE(tree.cells.empty());
  EXPECT_TRUE(tree.nodes.empty());
  HatQuery q = Q(0, 0, 0);
  EXPECT_EQ(tree.QueryGroundHeight(q), nullptr);
}

TEST_F(HeightTreeTest, EdgesCrossTable) {
  struct Case {
    const char* name;
    double p[4], q[4];
    bool cross;
  };
  const Case cases[] = {
      {"true crossing", {0, 0, 10, 10}, {0, 10, 10, 0}, true},
      {"identical", {0, 0, 10, 10}, {0, 0, 10, 10}, false},
      {"identical reversed", {0, 0, 10, 10}, {10, 10, 0, 0}, false},
      {"two vertical", {0, 0, 0, 10}, {0, 5, 0, 20}, false},
      {"vertical crossing a slope", {5, 0, 5, 10}, {0, 0, 10, 10}, true},
      {"parallel", {0, 0, 10, 0}, {0, 1, 10, 1}, false},
      {"crossing within 0.001 of an end", {0, 0, 10, 0}, {0.0005, -1, 0.0005, 1}, false},
      {"meeting at an end", {0, 0, 10, 0}, {10, 0, 10, 5}, false},
      {"apart", {0, 0, 1, 1}, {5, 0, 6, -1}, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(EdgesCross(c.p[0], c.p[1], c.p[2], c.p[3], c.q[0], c.q[1], c.q[2], c.q[3]), c.cross) << c.name;
}

TEST_F(HeightTreeTest, GroundPreparationTable) {
  // A 200 m edge is halved until none is above 150 m.
  {
    HatTriangleList l;
    Fill(l, {{{0, 0, 0}, {200, 0, 0}, {100, 0, 30}, 0}, {{0, 0, 500}, {400, 3, 500}, {0, 1, 900}, 0}});
    EXPECT_EQ(l.triangles[0].vertices[0] >= 0, true);
    double area = 0;
    for (const HatTriangle& t : l.triangles) {
      const HatVertex* v[3];
      for (int k = 0; k < 3; ++k) v[k] = &l.vertices[static_cast<size_t>(t.vertices[2 * k])];
      for (int k = 0; k < 3; ++k) {
        const double dx = v[k]->x - v[(k + 1) % 3]->x, dy = v[k]->y - v[(k + 1) % 3]->y,
                     dz = v[k]->z - v[(k + 1) % 3]->z;
        EXPECT_LE(dx * dx + dy * dy + dz * dz, 22500.0);
      }
      area += std::fabs((v[1]->x - v[0]->x) * (v[2]->z - v[0]->z) - (v[2]->x - v[0]->x) * (v[1]->z - v[0]->z)) / 2;
    }
    EXPECT_NEAR(area, 200 * 30 / 2.0 + 400 * 400 / 2.0, 1e-3);
    HatTriangleList one;
    Fill(one, {{{0, 0, 0}, {200, 0, 0}, {100, 0, 30}, 0}});
    EXPECT_EQ(one.Count(), 2);
  }
  // Flat inclined ground keeps the geometry's heights and every triangle code 4.
  {
    HatTriangleList in, out;
    std::vector<Tri> tris;
    auto y = [](double x, double z) { return 1 + 0.05 * x + 0.02 * z; };
    for (int i = 0; i < 4; ++i)
      for (int j = 0; j < 4; ++j) {
        const float x0 = 10.0f * i, z0 = 10.0f * j, x1 = x0 + 10, z1 = z0 + 10;
        tris.push_back({{x0, y(x0, z0), z0}, {x1, y(x1, z0), z0}, {x1, y(x1, z1), z1}, 0});
        tris.push_back({{x0, y(x0, z0), z0}, {x1, y(x1, z1), z1}, {x0, y(x0, z1), z1}, 0});
      }
    Fill(in, tris);
    in.SmoothHeights();
    for (const HatVertex& v : in.vertices) EXPECT_NEAR(v.h, y(v.x, v.z), 1e-9);
    HeightTree::RefineTriangles(in, out);
    EXPECT_EQ(out.Count(), static_cast<int32_t>(tris.size()));
    for (const HatVertex& v : out.vertices) EXPECT_NEAR(v.h, y(v.x, v.z), 1e-9);
  }
  // A cone: a vertex of 12 triangles keeps its height, one of 6 moves by the clamp.
  for (int fan : {6, 12}) {
    HatTriangleList l;
    std::vector<Tri> tris;
    for (int k = 0; k < fan; ++k) {
      const double a0 = 2 * M_PI * k / fan, a1 = 2 * M_PI * (k + 1) / fan;
      tris.push_back({{0, 3, 0},
                      {static_cast<float>(10 * std::cos(a1)), 0, static_cast<float>(10 * std::sin(a1))},
                      {static_cast<float>(10 * std::cos(a0)), 0, static_cast<float>(10 * std::sin(a0))},
                      0});
    }
    Fill(l, tris);
    l.SmoothHeights();
    const HatVertex& apex = l.vertices[static_cast<size_t>(l.triangles[0].vertices[0])];
    ASSERT_EQ(apex.y, 3.0);
    if (fan == 12) {
      EXPECT_EQ(apex.h, 3.0);
    } else {
      EXPECT_TRUE(apex.h == 3.0 - 0.025 || apex.h == 3.0 + 0.025 || apex.h == 3.0) << apex.h;
    }
  }
  // A shared edge is no overlap; crossing triangles flag both.
  {
    HatTriangleList l;
    Fill(l, {{{0, 0, 0}, {10, 0, 0}, {10, 0, 10}, 0}, {{0, 0, 0}, {10, 0, 10}, {0, 0, 10}, 0}});
    EXPECT_EQ(l.triangles[0].overlap + l.triangles[1].overlap, 0);
    HatTriangleList b;
    Fill(b, {{{0, 0, 0}, {10, 0, 0}, {10, 0, 10}, 0}, {{4, 5, -5}, {6, 5, -5}, {5, 5, 20}, 0},
             {{50, 0, 0}, {60, 0, 0}, {60, 0, 10}, 0}});
    EXPECT_EQ(b.triangles[0].overlap, 1);
    EXPECT_EQ(b.triangles[1].overlap, 1);
    EXPECT_EQ(b.triangles[2].overlap, 0);
  }
  // A kerb of another surface forms its own ring entries: the vertex between two
  // surfaces on a flat plane keeps its height all the same.
  {
    HatTriangleList l;
    Fill(l, {{{0, 0, 0}, {10, 0, 0}, {10, 0, 10}, 0}, {{0, 0, 0}, {10, 0, 10}, {0, 0, 10}, 1}});
    l.SmoothHeights();
    for (const HatVertex& v : l.vertices) EXPECT_EQ(v.h, v.y);
  }
}

TEST_F(HeightTreeTest, CornerTreePreOrder) {
  HatTriangleList l;
  // A (0,0); B (1,1) child 0 of A; C (-1,1) child 1 of A; D (2,2) child 0 of B;
  // E (0,0) at another height: A's y chain, numbered after A's children.
  l.AddTriangle({0, 0, 0}, {1, 0, 1}, {-1, 0, 1}, 255);
  l.AddTriangle({1, 0, 1}, {2, 0, 2}, {0, 1, 0}, 255);
  std::vector<int32_t> order;
  l.NumberTree(order);
  ASSERT_EQ(order.size(), 5u);
  const float expect[5][3] = {{0, 0, 0}, {1, 0, 1}, {2, 0, 2}, {-1, 0, 1}, {0, 1, 0}};
  for (size_t i = 0; i < 5; ++i) {
    const HatVertex& v = l.vertices[static_cast<size_t>(order[i])];
    EXPECT_EQ(v.x, expect[i][0]) << i;
    EXPECT_EQ(v.y, expect[i][1]) << i;
    EXPECT_EQ(v.z, expect[i][2]) << i;
    EXPECT_EQ(v.index, static_cast<int32_t>(i));
  }
  EXPECT_EQ(l.CountTree(), 5);
}

TEST_F(HeightTreeTest, LongSortedStripIsAddedNumberedAndCleared) {
  HatTriangleList l;
  constexpr int kN = 200000;
  for (int i = 0; i < kN / 2; ++i) {
    const float x0 = static_cast<float>(i), x1 = x0 + 1;
    l.AddTriangle({x0, 0, 0}, {x1, 0, 0}, {x1, 0, 1}, 255);
    l.AddTriangle({x0, 0, 0}, {x1, 0, 1}, {x0, 0, 1}, 255);
  }
  std::vector<int32_t> order;
  l.NumberTree(order);
  EXPECT_EQ(l.Count(), kN);
  EXPECT_EQ(order.size(), static_cast<size_t>(kN + 2));
  // The same tree a descent from the root builds: every node lies in its region.
  for (const HatVertex& v : l.vertices) {
    if (v.midpoint || v.parent < 0) continue;
    const HatVertex& p = l.vertices[static_cast<size_t>(v.parent)];
    int child = -1;
    for (int c = 0; c < 4; ++c)
      if (p.children[c] >= 0 && &l.vertices[static_cast<size_t>(p.children[c])] == &v) child = c;
    ASSERT_GE(child, 0);
    EXPECT_EQ(child, (v.z > p.z ? (v.x > p.x ? 0 : 1) : (v.x > p.x ? 2 : 3)));
  }
  l.Clear();
  EXPECT_EQ(l.Count(), 0);
}

// The cache file.
class HatFileTest : public HeightTreeTest {
 protected:
  swtest::ScopedTempDir dir_;
  std::string File(const char* name) { return dir_.Join(name); }
};

TEST_F(HatFileTest, RoundTripAndExternalChecks) {
  HeightTree built, read;
  const std::string path = File("g.hat");
  Build(built, BridgeGround(), path.c_str());
  ASSERT_EQ(read.ReadHatFile(path.c_str()), 0);
  read.BuildTopGrid();
  ASSERT_EQ(read.cells.size(), built.cells.size());
  // The bridge's cells keep the overlap flags they were built with.
  int overlapping = 0;
  for (size_t i = 0; i < read.cells.size(); ++i) {
    EXPECT_EQ(read.cells[i].overlap, built.cells[i].overlap) << i;
    overlapping += read.cells[i].overlap;
  }
  EXPECT_GT(overlapping, 0);
  EXPECT_LT(overlapping, static_cast<int>(read.cells.size()));
  std::mt19937 rng(11);
  std::uniform_real_distribution<double> ux(-5, 215), uz(-15, 115);
  for (int i = 0; i < 3000; ++i) {
    HatQuery a = Q(ux(rng), 2.5, uz(rng), 100), b = a;
    const HatCell* ca = built.QueryGroundHeight(a);
    const HatCell* cb = read.QueryGroundHeight(b);
    ASSERT_EQ(ca != nullptr, cb != nullptr) << a.x << " " << a.z;
    if (ca) {
      EXPECT_EQ(std::memcmp(&a.height, &b.height, sizeof(double)), 0) << a.x << " " << a.z;
    }
  }
  // The sink (surface 1) is subtracted after reading.
  std::vector<Tri> sunk = BridgeGround();
  for (Tri& t : sunk) t.surface = 1;
  const std::string sunk_path = File("s.hat");
  HeightTree s1, s2;
  Build(s1, sunk, sunk_path.c_str());
  ASSERT_EQ(s2.ReadHatFile(sunk_path.c_str()), 0);
  s2.BuildTopGrid();
  HatQuery q = Q(20, 0, 30);
  ASSERT_NE(s2.QueryGroundHeight(q), nullptr);
  EXPECT_DOUBLE_EQ(q.height, -0.05);
  // One file read twice gives identical cells; written twice it is byte-identical.
  HeightTree again;
  ASSERT_EQ(again.ReadHatFile(path.c_str()), 0);
  ASSERT_EQ(again.cells.size(), read.cells.size());
  for (size_t i = 0; i < read.cells.size(); ++i)
    EXPECT_EQ(std::memcmp(&again.cells[i].a, &read.cells[i].a, 6 * sizeof(double)), 0);
  const std::string path2 = File("g2.hat");
  HeightTree other;
  Build(other, BridgeGround(), path2.c_str());
  std::string b1, b2;
  ASSERT_TRUE(swtest::ReadFile(path, b1));
  ASSERT_TRUE(swtest::ReadFile(path2, b2));
  EXPECT_EQ(b1, b2);
  // gzip level 9 (XFL 2), a valid stream, and its header.
  ASSERT_GT(b1.size(), 10u);
  EXPECT_EQ(static_cast<unsigned char>(b1[8]), 2);
  EXPECT_EQ(swtest::RunCommand("gzip -t '" + path + "'"), 0);
  std::string head;
  ASSERT_EQ(swtest::RunCommand("zcat '" + path + "' | head -c 46", &head), 0);
  EXPECT_EQ(head, std::string("Ver 0.07 This file is automatically generated", 46));
  // The last four bytes: zlib's CRC-32 of everything before them.
  std::string content;
  ASSERT_EQ(swtest::RunCommand("zcat '" + path + "'", &content), 0);
  ASSERT_GT(content.size(), 4u);
  uint32_t stored = 0;
  std::memcpy(&stored, content.data() + content.size() - 4, 4);
  EXPECT_EQ(stored, crc32(0, reinterpret_cast<const Bytef*>(content.data()), static_cast<uInt>(content.size() - 4)));
  // A plain copy loads the same.
  const std::string plain = File("plain.hat");
  ASSERT_EQ(swtest::RunCommand("zcat '" + path + "' > '" + plain + "'"), 0);
  HeightTree p;
  ASSERT_EQ(p.ReadHatFile(plain.c_str()), 0);
  ASSERT_EQ(p.cells.size(), read.cells.size());
  for (size_t i = 0; i < read.cells.size(); ++i)
    EXPECT_EQ(std::memcmp(&p.cells[i].a, &read.cells[i].a, 6 * sizeof(double)), 0);
}

TEST_F(HatFileTest, EmptyGroundAndEveryCutFail) {
  HeightTree empty, e2;
  const std::string path = File("e.hat");
  Build(empty, {}, path.c_str());
  ASSERT_EQ(e2.ReadHatFile(path.c_str()), 0);
  EXPECT_TRUE(e2.cells.empty());
  EXPECT_TRUE(e2.nodes.empty());

  HeightTree t;
  const std::string full = File("f.hat");
  Build(t, BridgeGround(), full.c_str());
  std::string plain;
  ASSERT_EQ(swtest::RunCommand("zcat '" + full + "'", &plain), 0);
  const std::string cut = File("cut.hat");
  for (size_t n = 0; n < plain.size(); ++n) {
    ASSERT_TRUE(swtest::WriteFile(cut, plain.substr(0, n)));
    HeightTree r;
    EXPECT_EQ(r.ReadHatFile(cut.c_str()), -1) << n;
  }
}

// Byte offsets of the plain file: header 46, grid 32, counts 12, then 16 per vertex.
TEST_F(HatFileTest, DistrustedFieldsFailTheRead) {
  HeightTree t;
  const std::string full = File("f.hat");
  Build(t, {{{0, 0, 0}, {10, 0, 0}, {10, 0, 10}, 0}, {{0, 0, 0}, {10, 0, 10}, {0, 0, 10}, 0},
            {{20, 0, 0}, {30, 0, 0}, {30, 0, 10}, 0}},
        full.c_str());
  std::string plain;
  ASSERT_EQ(swtest::RunCommand("zcat '" + full + "'", &plain), 0);
  int32_t vertex_count = 0;
  std::memcpy(&vertex_count, plain.data() + 86, 4);
  ASSERT_EQ(vertex_count, 7);
  const size_t tree_at = 90 + 16 * 7;  // root: min, max, kind, index
  const size_t first_cell = [&] {
    // Root split, then its first child: a leaf (n = 3 gives 1 + 2) or a split.
    size_t at = tree_at + 10;
    return at + 9;  // child min, max, kind
  }();
  // Each case with its checksum made good again, so the field's own test must refuse it.
  auto patch = [&](size_t at, const void* bytes, size_t n) {
    std::string s = plain;
    std::memcpy(s.data() + at, bytes, n);
    const uint32_t crc = crc32(0, reinterpret_cast<const Bytef*>(s.data()), static_cast<uInt>(s.size() - 4));
    std::memcpy(s.data() + s.size() - 4, &crc, 4);
    return s;
  };
  const int32_t neg = -1, big = (1 << 22) + 1, wrong_nodes = 4;
  const double nan = NAN;
  const float inf = INFINITY;
  const int8_t bad_kind = 2, bad_dir = 9;
  const float far = 2e5f;
  uint64_t indices = 0;
  std::memcpy(&indices, plain.data() + first_cell + 24, 8);
  const uint64_t index_eq_count = (indices & ~0x1FFFFFull) | 7u;
  const int16_t no_surface = 99;
  struct Case {
    const char* name;
    std::string bytes;
  };
  const Case cases[] = {
      {"foreign header", patch(0, "X", 1)},
      {"non-finite grid value", patch(46, &nan, 8)},
      {"negative cell count", patch(78, &neg, 4)},
      {"too many cells", patch(78, &big, 4)},
      {"node count", patch(82, &wrong_nodes, 4)},
      {"negative vertex count", patch(86, &neg, 4)},
      {"NaN vertex height", patch(90 + 4, &nan, 8)},
      {"infinite vertex x", patch(90, &inf, 4)},
      {"vertex 100 km away", patch(90 + 16, &far, 4)},
      {"kind outside -2..1", patch(tree_at + 8, &bad_kind, 1)},
      {"direction outside 0-7", patch(tree_at + 9, &bad_dir, 1)},
      {"NaN midpoint height", patch(first_cell, &nan, 8)},
      {"index equal to the vertex count", patch(first_cell + 24, &index_eq_count, 8)},
      {"surface naming no surface", patch(first_cell + 32, &no_surface, 2)},
  };
  const std::string bad = File("bad.hat");
  {
    HeightTree ok;
    ASSERT_TRUE(swtest::WriteFile(bad, plain));
    ASSERT_EQ(ok.ReadHatFile(bad.c_str()), 0);
  }
  for (const Case& c : cases) {
    ASSERT_TRUE(swtest::WriteFile(bad, c.bytes));
    HeightTree r;
    EXPECT_EQ(r.ReadHatFile(bad.c_str()), -1) << c.name;
  }
}

// Any changed byte fails the read: without a checksum of its own, about half of such
// mutations loaded silently as another ground.
TEST_F(HatFileTest, EveryMutationFailsTheRead) {
  HeightTree t;
  const std::string full = File("f.hat");
  Build(t, BridgeGround(), full.c_str());
  std::string plain;
  ASSERT_EQ(swtest::RunCommand("zcat '" + full + "'", &plain), 0);
  const unsigned seed = swtest::TestSeed(54006);
  std::mt19937 rng(seed);
  std::uniform_int_distribution<size_t> at(0, plain.size() - 1);
  std::uniform_int_distribution<int> flip(1, 255);
  const std::string bad = File("bad.hat");
  int loaded = 0;
  size_t first = 0;
  for (int i = 0; i < 600; ++i) {
    std::string s = plain;
    const size_t k = at(rng);
    s[k] = static_cast<char>(s[k] ^ flip(rng));
    ASSERT_TRUE(swtest::WriteFile(bad, s));
    HeightTree r;
    if (r.ReadHatFile(bad.c_str()) == 0 && loaded++ == 0) first = k;
  }
  EXPECT_EQ(loaded, 0) << "of 600; the first changed byte " << first;
}

}  // namespace

namespace {

TEST_F(HeightTreeTest, TreeAnswersAsAScanOfEveryCell) {
  const unsigned seed = swtest::TestSeed(20261215);
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 rng(seed);
  std::vector<Tri> tris;
  auto y = [&](int i, int j) { return std::sin(i * 1.3 + j * 0.7) * 2 + (i * 7 + j * 3) % 5 * 0.1; };
  for (int i = 0; i < 20; ++i)
    for (int j = 0; j < 20; ++j) {
      const float x0 = 100 + 10.0f * i, z0 = 100 + 10.0f * j, x1 = x0 + 10, z1 = z0 + 10;
      tris.push_back({{x0, y(i, j), z0}, {x1, y(i + 1, j), z0}, {x1, y(i + 1, j + 1), z1}, 0});
      tris.push_back({{x0, y(i, j), z0}, {x1, y(i + 1, j + 1), z1}, {x0, y(i, j + 1), z1}, 0});
    }
  tris.push_back({{180, 6, 90}, {220, 6.5, 90}, {220, 7, 310}, 0});
  tris.push_back({{180, 6, 90}, {220, 7, 310}, {180, 6.5, 310}, 0});
  HeightTree tree;
  Build(tree, tris);
  std::uniform_real_distribution<double> u(95, 305), uy(-3, 10), rise(0.1, 20);
  for (int k = 0; k < 5000; ++k) {
    HatQuery q = Q(u(rng), uy(rng), u(rng), rise(rng));
    HatQuery scan = q;
    for (const HatCell& c : tree.cells) c.TestQuery(scan);
    tree.QueryGroundHeight(q);
    ASSERT_EQ(q.cell != nullptr, scan.cell != nullptr) << q.x << " " << q.z;
    EXPECT_EQ(q.best, scan.best) << q.x << " " << q.z;
    EXPECT_EQ(q.height, scan.height) << q.x << " " << q.z;
  }
}

// A triangle whose pieces would pass the limit is refused before any is added: the
// work is bounded by the count, not done and thrown away (a 35.5 km oval's infield
// slivers once spent a minute and 2.9 GB before the limit stopped them).
TEST_F(HeightTreeTest, SplitPiecesAreCountedBeforeAnyIsAdded) {
  HeightTree t;
  t.cellLimit = 1000;
  HatTriangleList list;
  t.AddTriangleSplit({0, 0.0, 0}, {90000, 0.0, 0}, {0, 0.0, 90000}, 255u, list);
  EXPECT_TRUE(t.tooLarge);
  EXPECT_EQ(list.Count(), 0);
  EXPECT_EQ(HeightTree::CountSplitPieces({0, 0.0, 0}, {90000, 0.0, 0}, {0, 0.0, 90000}, 1000), 1001);
  // Within the limit the triangle is added whole, as many pieces as counted, each
  // edge at most 150 m.
  HeightTree u;
  HatTriangleList whole;
  const int64_t n = HeightTree::CountSplitPieces({0, 0.0, 0}, {600, 0.0, 0}, {0, 0.0, 600}, 1000);
  u.AddTriangleSplit({0, 0.0, 0}, {600, 0.0, 0}, {0, 0.0, 600}, 255u, whole);
  EXPECT_FALSE(u.tooLarge);
  EXPECT_EQ(whole.Count(), n);
  EXPECT_GE(n, 16);  // (600 * sqrt 2 / 150)^2 / 2
  for (const HatTriangle& tri : whole.triangles)
    for (int e = 0; e < 3; ++e) {
      const HatVertex& p = whole.vertices[static_cast<size_t>(tri.vertices[2 * e])];
      const HatVertex& q = whole.vertices[static_cast<size_t>(tri.vertices[(2 * e + 2) % 6])];
      EXPECT_LE(std::hypot(p.x - q.x, p.z - q.z), 150.0);
    }
}

// Overlaps are found wherever they lie however the plan is cut up to find them: a
// straight of 16 m x 0.5 m slivers along z (a sweep along x alone meets the whole
// straight at every triangle) with decks over it, small, large, across its end, and
// one beside it.
TEST_F(HeightTreeTest, OverlapsAreFoundAlongALongStraight) {
  HatTriangleList l;
  constexpr int kQuads = 2000;
  for (int k = 0; k < kQuads; ++k) {
    const float z0 = 0.5f * static_cast<float>(k), z1 = 0.5f * static_cast<float>(k + 1);
    l.AddTriangle({0, 0.0, z0}, {16, 0.0, z0}, {16, 0.0, z1}, 255);
    l.AddTriangle({0, 0.0, z0}, {16, 0.0, z1}, {0, 0.0, z1}, 255);
  }
  struct Deck {
    float x0, x1, z0, z1;
    bool over;
  };
  const Deck decks[] = {{3, 5, 100.25f, 101.25f, true},
                        {-5, 21, 500.25f, 520.25f, true},
                        {10, 60, 999.25f, 1010, true},
                        {30, 40, 200, 300, false}};
  for (const Deck& d : decks) {
    l.AddTriangle({d.x0, 1.0, d.z0}, {d.x1, 1.0, d.z0}, {d.x1, 1.0, d.z1}, 255);
    l.AddTriangle({d.x0, 1.0, d.z0}, {d.x1, 1.0, d.z1}, {d.x0, 1.0, d.z1}, 255);
  }
  l.FlagOverlaps();
  int under = 0;
  for (int k = 0; k < kQuads; ++k) {
    bool covered = false;
    for (const Deck& d : decks)
      covered = covered || (d.over && d.z0 < 0.5f * static_cast<float>(k + 1) && d.z1 > 0.5f * static_cast<float>(k));
    under += covered ? 1 : 0;
    const int flagged = l.triangles[static_cast<size_t>(2 * k)].overlap + l.triangles[static_cast<size_t>(2 * k + 1)].overlap;
    EXPECT_EQ(flagged > 0, covered) << "quad " << k;
  }
  EXPECT_EQ(under, 3 + 41 + 2);
  for (size_t d = 0; d < std::size(decks); ++d)
    for (size_t h = 0; h < 2; ++h)
      EXPECT_EQ(l.triangles[static_cast<size_t>(2 * kQuads) + 2 * d + h].overlap, decks[d].over ? 1 : 0) << d << " " << h;
}

// One crafted triangle refined: the code shows in what is emitted (0: the four
// sub-triangles, 4: the whole triangle, 1-3: two halves across that edge's midpoint).
TEST_F(HeightTreeTest, RefinementCodesOfCraftedCells) {
  // A stronger bend along one edge bends its neighbours through the smoothing of
  // the sub-triangles and gives four.
  struct Case {
    const char* name;
    double mids[3];  // edges 0-1, 1-2, 2-0; the corners are at height 0
    int emitted;
    int split_edge;  // for two halves: the edge whose midpoint both share
  };
  const Case cases[] = {
      {"flat", {0, 0, 0}, 1, -1},
      {"a bump on every edge", {1, 1, 1}, 4, -1},
      {"a slight bend along edge 0-1 only", {0.01, 0, 0}, 2, 0},
      {"a slight bend along edge 1-2 only", {0, 0.01, 0}, 2, 1},
      {"a slight bend along edge 2-0 only", {0, 0, 0.01}, 2, 2},
      {"a bend within the agreement", {0.001, 0, 0}, 1, -1},
  };
  const HatPoint c[3] = {{0, 0, 0}, {10, 0, 0}, {0, 0, 10}};
  for (const Case& k : cases) {
    HatTriangleList in, out;
    in.AddTriangle(c[0], c[1], c[2], 255, k.mids);
    HeightTree::RefineTriangles(in, out);
    ASSERT_EQ(out.Count(), k.emitted) << k.name;
    if (k.split_edge < 0) continue;
    const float mx = (c[k.split_edge].x + c[(k.split_edge + 1) % 3].x) / 2;
    const float mz = (c[k.split_edge].z + c[(k.split_edge + 1) % 3].z) / 2;
    for (const HatTriangle& t : out.triangles) {
      bool has = false;
      for (int s = 0; s < 6; s += 2) {
        const HatVertex& v = out.vertices[static_cast<size_t>(t.vertices[s])];
        has = has || (v.x == mx && v.z == mz);
      }
      EXPECT_TRUE(has) << k.name;
    }
  }
}

// A valley and a ridge along z = 50 with 0.05 slopes: the smoothing sum at the
// middle vertex is far beyond the clamp, which gives exactly y + 0.025 and y - 0.025;
// a plane beside them keeps its height.
TEST_F(HeightTreeTest, SharpCreaseIsClampedExactly) {
  struct Case {
    const char* name;
    double slope;
    double shift;
  };
  const Case cases[] = {{"valley", 0.05, 0.025}, {"ridge", -0.05, -0.025}, {"plane", 0.0, 0.0}};
  for (const Case& c : cases) {
    auto y = [&](float z) { return 1.0 + c.slope * std::fabs(z - 50.0); };
    std::vector<Tri> tris;
    for (int i = 0; i < 2; ++i)
      for (int j = 0; j < 2; ++j) {
        const float x0 = 50.0f * i, z0 = 50.0f * j, x1 = x0 + 50, z1 = z0 + 50;
        tris.push_back({{x0, y(z1), z1}, {x0, y(z0), z0}, {x1, y(z0), z0}, 0});
        tris.push_back({{x0, y(z1), z1}, {x1, y(z0), z0}, {x1, y(z1), z1}, 0});
      }
    HatTriangleList l;
    Fill(l, tris);
    l.SmoothHeights();
    const HatVertex* middle = nullptr;
    for (const HatVertex& v : l.vertices)
      if (!v.midpoint && v.x == 50.0f && v.z == 50.0f) middle = &v;
    ASSERT_NE(middle, nullptr) << c.name;
    EXPECT_EQ(middle->y, 1.0) << c.name;
    EXPECT_EQ(middle->h, 1.0 + c.shift) << c.name;
  }
}

}  // namespace
