// The constraint solve: ordering and pattern, the assembled system against numpy's
// J M^-1 J^T and numpy.linalg.solve, the sparse plan's fill, redundant rows, the
// damped closing of a gap against its analytic curve and the velocity terms.
#include <algorithm>
#include <cmath>
#include <random>
#include <sstream>
#include <vector>

#include "tests/vehicle/pmodel_fixture.h"
#include "vehicle/generated_model.h"
#include "vehicle/sparse_plan.h"

namespace {

class PModelSolver : public pmtest::PModelFixture {};

// Row groups of a pattern table and the pairs of groups that couple.
struct Table {
  int n;
  std::vector<std::vector<int>> groups;
  std::vector<std::pair<int, int>> couples;
};

// Four corners: J1 J2 H1 H2 J3 J4 H3 H4 B1 B2 B3 B4.
Table CornersTable() {
  Table t{40, {}, {}};
  const int sizes[12] = {3, 3, 2, 2, 3, 3, 2, 2, 5, 5, 5, 5};
  int row = 0;
  for (int s : sizes) {
    std::vector<int> g;
    for (int i = 0; i < s; ++i) g.push_back(row++);
    t.groups.push_back(g);
  }
  const int J[4] = {0, 1, 4, 5}, H[4] = {2, 3, 6, 7}, B[4] = {8, 9, 10, 11};
  for (int c = 0; c < 4; ++c) t.couples.insert(t.couples.end(), {{J[c], H[c]}, {J[c], B[c]}, {H[c], B[c]}});
  for (int a = 0; a < 4; ++a)
    for (int b = a + 1; b < 4; ++b) t.couples.push_back({B[a], B[b]});
  return t;
}

// Rear axle: RA, FX, AX, FY, BX, BY.
Table AxleTable() {
  Table t{34, {}, {}};
  auto range = [](int a, int b) {
    std::vector<int> g;
    for (int i = a; i <= b; ++i) g.push_back(i);
    return g;
  };
  t.groups = {range(0, 9), range(10, 14), {15, 16, 17, 21}, {18, 19, 20, 22, 23}, range(24, 28), range(29, 33)};
  t.couples = {{0, 2}, {1, 4}, {2, 4}, {2, 5}, {3, 5}, {4, 5}};
  return t;
}

std::vector<std::vector<int>> Expand(const Table& t) {
  std::vector<int> group(t.n, -1);
  for (size_t g = 0; g < t.groups.size(); ++g)
    for (int r : t.groups[g]) group[r] = static_cast<int>(g);
  std::vector<std::vector<int>> m(t.n, std::vector<int>(t.n, 0));
  for (int r = 0; r < t.n; ++r)
    for (int c = 0; c < t.n; ++c) {
      const int a = group[r], b = group[c];
      bool on = a == b;
      for (auto [x, y] : t.couples) on = on || (x == a && y == b) || (x == b && y == a);
      m[r][c] = on;
    }
  return m;
}

// A square matrix with its row table.
struct Square {
  explicit Square(int n_in) : n(n_in), cells(size_t(n) * n, 0.0), rows(n), b(n, 0.0) {
    for (int i = 0; i < n; ++i) rows[i] = cells.data() + size_t(i) * n;
  }
  int n;
  std::vector<double> cells;
  std::vector<double*> rows;
  std::vector<double> b;
};

std::vector<std::vector<int>> PatternOf(const PModel& m) {
  Square s(m.n);
  m.BuildPattern(s.rows.data(), m.n);
  std::vector<std::vector<int>> p(m.n, std::vector<int>(m.n));
  for (int r = 0; r < m.n; ++r)
    for (int c = 0; c < m.n; ++c) p[r][c] = s.rows[r][c] != 0.0;
  return p;
}

std::string MovedBarTwin() {
  // One front-left bar re-attached from the body to the other front spindle.
  std::string text = pmtest::kSampleCar;
  const std::string from = "name=fl_fore_lower posbody=fl_spindle negbody=body";
  const size_t at = text.find(from);
  if (at != std::string::npos) text.replace(at, from.size(), "name=fl_fore_lower posbody=fl_spindle negbody=fr_spindle");
  return text;
}

TEST_F(PModelSolver, OrderingAndPatterns) {
  // Nothing shared: numbering order.
  std::string text;
  for (const char* n : {"a", "b", "c", "d", "e", "f", "g", "h", "i", "j"}) text += std::string("[BODY]\nname=") + n + "\n\n";
  {
    PModel m;
    ASSERT_EQ(ReadText(m, text + "[BAR]\nposbody=e negbody=f pos=(0,0,0) neg=(1,0,0)\n\n[JOINT]\nposbody=a negbody=b\n\n"
                                 "[HINGE]\nposbody=c negbody=d axis=(1,0,0)\n\n"), 0);
    EXPECT_EQ(m.joints[0].posEntry->firstRow, 0);
    EXPECT_EQ(m.hinges[0].posEntry->firstRow, 3);
    EXPECT_EQ(m.bars[0].posEntry->firstRow, 5);
  }
  {
    // The first and last bars share body a; three unrelated ones stand between.
    PModel m;
    ASSERT_EQ(ReadText(m, text + "[BAR]\nposbody=a negbody=b pos=(0,0,0) neg=(1,0,0)\n\n"
                                 "[BAR]\nposbody=c negbody=d pos=(0,0,0) neg=(1,0,0)\n\n"
                                 "[BAR]\nposbody=e negbody=f pos=(0,0,0) neg=(1,0,0)\n\n"
                                 "[BAR]\nposbody=g negbody=h pos=(0,0,0) neg=(1,0,0)\n\n"
                                 "[BAR]\nposbody=i negbody=a pos=(0,0,0) neg=(1,0,0)\n\n"), 0);
    EXPECT_EQ(std::abs(m.bars[0].posEntry->firstRow - m.bars[4].posEntry->firstRow), 1);
  }
  const struct {
    const char* name;
    std::string text;
    Table table;
    int generated;
  } kCases[] = {
      {"sample car", pmtest::kSampleCar, CornersTable(), 0},
      {"rear axle", pmtest::kRearAxleCar, AxleTable(), 1},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    PModel m;
    ASSERT_EQ(ReadText(m, c.text), 0);
    ASSERT_EQ(m.n, c.table.n);
    EXPECT_EQ(PatternOf(m), Expand(c.table));
    EXPECT_EQ(m.generated, GetGeneratedModel(c.generated));
    EXPECT_EQ(m.rowTable, m.generated->RowTable());
    EXPECT_EQ(m.rightSide, m.generated->RightSide());
    EXPECT_FALSE(m.matrixStorage);
    EXPECT_TRUE(m.plan.Empty());
  }
  // The sample's rows: J J H H J J H H, then the bars, each joint beside its hinge's corner.
  PModel m;
  ASSERT_EQ(ReadText(m, pmtest::kSampleCar), 0);
  std::vector<int> jr, hr, br;
  for (int i = 0; i < 4; ++i) jr.push_back(m.joints[i].posEntry->firstRow);
  for (int i = 0; i < 4; ++i) hr.push_back(m.hinges[i].posEntry->firstRow);
  for (int i = 0; i < 20; ++i) br.push_back(m.bars[i].posEntry->firstRow);
  std::sort(jr.begin(), jr.end());
  std::sort(hr.begin(), hr.end());
  std::sort(br.begin(), br.end());
  EXPECT_EQ(jr, (std::vector<int>{0, 3, 10, 13}));
  EXPECT_EQ(hr, (std::vector<int>{6, 8, 16, 18}));
  EXPECT_EQ(br.front(), 20);
  EXPECT_EQ(br.back(), 39);

  // One bar moved to another body: no generated model fits; the sparse plan solves.
  PModel twin;
  ASSERT_EQ(ReadText(twin, MovedBarTwin()), 0);
  EXPECT_EQ(twin.n, 40);
  EXPECT_EQ(twin.generated, nullptr);
  EXPECT_FALSE(twin.plan.Empty());
  EXPECT_TRUE(twin.matrixStorage);
}

// The sample car with its corners' constraint sections in another order (and, when
// asked, every joint first, then every hinge, then every bar).
std::string Reordered(const std::vector<std::string>& corners, bool byKind) {
  const std::string text = pmtest::kSampleCar;
  std::string bodies, constraints[3];
  size_t at = 0;
  std::vector<std::string> sections;
  while (at < text.size()) {
    size_t end = text.find("\n\n", at);
    if (end == std::string::npos) end = text.size();
    sections.push_back(text.substr(at, end - at) + "\n\n");
    at = end + 2;
  }
  for (const std::string& sec : sections)
    if (sec.find("[BODY]") != std::string::npos) bodies += sec;
  for (const std::string& corner : corners)
    for (const std::string& sec : sections) {
      if (sec.find("posbody=" + corner + "_") == std::string::npos) continue;
      const int kind = sec.find("[JOINT]") != std::string::npos ? 0 : sec.find("[HINGE]") != std::string::npos ? 1 : 2;
      constraints[byKind ? kind : 0] += sec;
    }
  return bodies + constraints[0] + constraints[1] + constraints[2];
}

TEST_F(PModelSolver, AnyCornerOrderReachesTheTable) {
  const auto want = Expand(CornersTable());
  for (bool byKind : {false, true})
    for (const std::vector<std::string>& order :
         {std::vector<std::string>{"rr", "fl", "rl", "fr"}, {"rr", "rl", "fr", "fl"}, {"fr", "rr", "fl", "rl"}}) {
      SCOPED_TRACE(testing::Message() << order[0] << order[1] << order[2] << order[3] << (byKind ? " by kind" : ""));
      PModel m;
      ASSERT_EQ(ReadText(m, Reordered(order, byKind)), 0);
      ASSERT_EQ(m.n, 40);
      EXPECT_EQ(m.barCount, 20);
      EXPECT_EQ(PatternOf(m), want);
      EXPECT_EQ(m.generated, GetGeneratedModel(0));
    }
}

TEST_F(PModelSolver, GeneratedModels) {
  GeneratedModel* corners = GetGeneratedModel(0);
  GeneratedModel* axle = GetGeneratedModel(1);
  ASSERT_NE(corners, nullptr);
  ASSERT_NE(axle, nullptr);
  EXPECT_EQ(GetGeneratedModel(2), nullptr);
  EXPECT_EQ(GetGeneratedModel(-1), nullptr);
  EXPECT_TRUE(corners->HasSize(40));
  EXPECT_FALSE(corners->HasSize(34));
  EXPECT_TRUE(axle->HasSize(34));
  EXPECT_EQ(corners->FactorElements(), 370);  // no fill
  EXPECT_EQ(axle->FactorElements(), 280);
  // Each table matches its own model only.
  for (const Table& t : {CornersTable(), AxleTable()}) {
    Square s(t.n);
    const auto p = Expand(t);
    for (int r = 0; r < t.n; ++r)
      for (int c = 0; c < t.n; ++c) s.rows[r][c] = p[r][c];
    EXPECT_EQ(corners->MatchesPattern(s.rows.data(), t.n), t.n == 40);
    EXPECT_EQ(axle->MatchesPattern(s.rows.data(), t.n), t.n == 34);
    s.rows[0][t.n - 1] = 1.0;  // one element more
    EXPECT_FALSE(corners->MatchesPattern(s.rows.data(), t.n));
    EXPECT_FALSE(axle->MatchesPattern(s.rows.data(), t.n));
    // The plan of the table factors without fill too.
    for (int r = 0; r < t.n; ++r)
      for (int c = 0; c < t.n; ++c) s.rows[r][c] = p[r][c];
    SparsePlan plan;
    ASSERT_TRUE(plan.Build(s.rows.data(), s.b.data(), t.n));
    EXPECT_EQ(plan.FactorElements(), t.n == 40 ? 370 : 280);
  }

  // Same matrix, same multipliers, in both solvers; Zero keeps the upper triangle.
  for (GeneratedModel* g : {corners, axle}) {
    const int n = g->HasSize(40) ? 40 : 34;
    std::mt19937 rng(33);
    std::uniform_real_distribution<double> u(-1, 1);
    Square s(n);
    double** rows = g->RowTable();
    for (int r = 0; r < n; ++r) rows[r][r] = 1.0;
    g->Zero();
    for (int r = 0; r < n; ++r) EXPECT_EQ(rows[r][r], 0.0);
    // A diagonally dominant symmetric matrix on the pattern.
    for (const Table& t : {CornersTable(), AxleTable()})
      if (t.n == n) {
        const auto p = Expand(t);
        for (int r = 0; r < n; ++r)
          for (int c = 0; c <= r; ++c)
            if (p[r][c]) {
              const double v = r == c ? 30.0 + u(rng) : u(rng);
              rows[r][c] = v;
              s.rows[r][c] = v;
            }
      }
    for (int r = 0; r < n; ++r) s.b[r] = g->RightSide()[r] = u(rng);
    // Zero clears only on and below the diagonal: mark the upper triangle.
    rows[0][n - 1] = 123.0;
    Square original(n);
    for (int r = 0; r < n; ++r)
      for (int c = 0; c <= r; ++c) original.rows[r][c] = original.rows[c][r] = s.rows[r][c];
    g->FactorAndSolve();
    SparsePlan plan;
    Square shape(n);
    for (int r = 0; r < n; ++r)
      for (int c = 0; c <= r; ++c) shape.rows[r][c] = s.rows[r][c] != 0.0;
    Square dummy(n);
    ASSERT_TRUE(plan.Build(shape.rows.data(), dummy.b.data(), n));
    EXPECT_EQ(plan.Solve(s.rows.data(), s.b.data(), n), 0);
    for (int r = 0; r < n; ++r) EXPECT_EQ(g->RightSide()[r], s.b[r]) << r;
    // Another right side through the factors left behind solves the original matrix.
    std::vector<double> b2(n), x2(n);
    for (int r = 0; r < n; ++r) b2[r] = x2[r] = u(rng);
    ASSERT_TRUE(g->SolveFactored(x2.data()));
    for (int r = 0; r < n; ++r) {
      double ax = 0;
      for (int c = 0; c < n; ++c) ax += original.rows[r][c] * x2[c];
      EXPECT_NEAR(ax, b2[r], 1e-12) << r;
    }
    const double upper = rows[0][1];
    g->Zero();
    EXPECT_EQ(rows[0][1], upper);
    for (int r = 0; r < n; ++r) EXPECT_EQ(g->RightSide()[r], 0.0);
    // ReleaseRow(n) does nothing; ReleaseRow(i) decouples row i.
    std::vector<double> before(rows[0], rows[0] + 40 * 40);
    g->ReleaseRow(n);
    g->ReleaseRow(-1);
    EXPECT_TRUE(std::equal(before.begin(), before.end(), rows[0]));
    g->ReleaseRow(1);
    EXPECT_EQ(rows[1][1], 1.0);

    // Row 1 a copy of row 0 (one group, so the same pattern): its pivot vanishes and
    // the row is decoupled in both solvers alike.
    for (int r = 0; r < n; ++r) {
      for (int c = 0; c <= r; ++c) rows[r][c] = s.rows[r][c] = (r == c ? 30.0 : 0.0) + (shape.rows[r][c] ? 0.5 : 0.0);
      g->RightSide()[r] = s.b[r] = u(rng);
    }
    for (int r = 1; r < n; ++r) rows[r][1] = s.rows[r][1] = rows[r][0];
    rows[1][0] = s.rows[1][0] = rows[0][0];
    rows[1][1] = s.rows[1][1] = rows[0][0];
    g->RightSide()[1] = s.b[1] = g->RightSide()[0];
    EXPECT_EQ(g->FactorAndSolve(), 1);
    EXPECT_EQ(plan.Solve(s.rows.data(), s.b.data(), n), 1);
    EXPECT_EQ(g->RightSide()[1], 0.0);
    for (int r = 0; r < n; ++r) {
      EXPECT_TRUE(std::isfinite(g->RightSide()[r]));
      EXPECT_EQ(g->RightSide()[r], s.b[r]) << r;
    }
  }
}

TEST_F(PModelSolver, SparsePlanFillsAnArrow) {
  // The dense row first: eliminating it fills the whole lower triangle (21 elements).
  const int n = 6;
  Square s(n);
  for (int r = 0; r < n; ++r) {
    s.rows[r][r] = 1;
    s.rows[r][0] = s.rows[0][r] = 1;
  }
  SparsePlan plan;
  ASSERT_TRUE(plan.Build(s.rows.data(), s.b.data(), n));
  EXPECT_EQ(plan.FactorElements(), 21);
  const double a[6][6] = {{10, 1, 2, 3, 4, 5}, {1, 6, 0, 0, 0, 0}, {2, 0, 7, 0, 0, 0},
                          {3, 0, 0, 8, 0, 0},  {4, 0, 0, 0, 9, 0}, {5, 0, 0, 0, 0, 11}};
  Square m(n);
  for (int r = 0; r < n; ++r) {
    for (int c = 0; c <= r; ++c) m.rows[r][c] = a[r][c];
    m.b[r] = r + 1;
  }
  EXPECT_EQ(plan.Solve(m.rows.data(), m.b.data(), n), 0);
  std::string out;
  ASSERT_EQ(Python(R"PY(
import numpy as np
a = np.array([[10,1,2,3,4,5],[1,6,0,0,0,0],[2,0,7,0,0,0],[3,0,0,8,0,0],[4,0,0,0,9,0],[5,0,0,0,0,11]], float)
print(*map(repr, np.linalg.solve(a, np.arange(1, 7, dtype=float))))
)PY", &out), 0);
  std::istringstream in(out);
  for (int r = 0; r < n; ++r) {
    double want;
    in >> want;
    EXPECT_NEAR(m.b[r], want, 1e-14 * std::fabs(want) + 1e-15);
  }
  // Byte indices: sizes outside 1..256 are refused.
  EXPECT_FALSE(SparsePlan().Build(s.rows.data(), s.b.data(), 0));
  EXPECT_FALSE(SparsePlan().Build(s.rows.data(), s.b.data(), 257));
}

// Writes the model's bodies, entries, assembled system and multipliers for numpy.
std::string Dump(PModel& m, const std::vector<int>& releasedRows) {
  std::ostringstream o;
  o.precision(17);
  o << m.n << " " << m.bodyCount << "\n";
  auto vec = [&](const Vec3& v) { o << " " << v.x << " " << v.y << " " << v.z; };
  int entries = 0;
  for (int i = 0; i < m.bodyCount; ++i)
    entries += m.bodies[i].jointEntryCount + m.bodies[i].hingeEntryCount + m.bodies[i].barEntryCount;
  for (int i = 0; i < m.bodyCount; ++i) {
    const PModelBody& b = m.bodies[i];
    o << b.mass;
    for (double w : b.worldInverseInertia.m) o << " " << w;
    o << "\n";
  }
  o << entries << "\n";
  for (int i = 0; i < m.bodyCount; ++i) {
    const PModelBody& b = m.bodies[i];
    for (int k = 0; k < b.jointEntryCount; ++k) {
      o << "0 " << i << " " << int(b.jointEntries[k].side) << " " << b.jointEntries[k].firstRow;
      vec(b.jointEntries[k].arm), vec({}), vec({}), vec({});
      o << "\n";
    }
    for (int k = 0; k < b.hingeEntryCount; ++k) {
      o << "1 " << i << " " << int(b.hingeEntries[k].side) << " " << b.hingeEntries[k].firstRow;
      vec({}), vec(b.hingeEntries[k].worldU), vec(b.hingeEntries[k].worldV), vec({});
      o << "\n";
    }
    for (int k = 0; k < b.barEntryCount; ++k) {
      o << "2 " << i << " " << int(b.barEntries[k].side) << " " << b.barEntries[k].firstRow;
      vec(b.barEntries[k].arm), vec({}), vec({}), vec(b.barEntries[k].direction);
      o << "\n";
    }
  }
  for (int r = 0; r < m.n; ++r) {
    for (int c = 0; c < m.n; ++c) o << " " << (c <= r ? m.rowTable[r][c] : 0.0);
    o << "\n";
  }
  for (int r = 0; r < m.n; ++r) o << " " << m.rightSide[r];
  o << "\n";
  m.SolveAssembled();
  for (int r = 0; r < m.n; ++r) o << " " << m.rightSide[r];
  o << "\n" << releasedRows.size();
  for (int r : releasedRows) o << " " << r;
  o << "\n";
  return o.str();
}

const char kNumpyCheck[] = R"PY(
import numpy as np
t = open('system.txt').read().split()
pos = 0
def take(k):
    global pos
    v = [float(x) for x in t[pos:pos + k]]
    pos += k
    return v
n, nb = int(take(1)[0]), int(take(1)[0])
minv = np.zeros((6 * nb, 6 * nb))
for i in range(nb):
    v = take(10)
    minv[6*i:6*i+3, 6*i:6*i+3] = np.eye(3) / v[0]
    minv[6*i+3:6*i+6, 6*i+3:6*i+6] = np.array(v[1:]).reshape(3, 3)
J = np.zeros((n, 6 * nb))
for _ in range(int(take(1)[0])):
    v = take(16)
    kind, body, side, first = int(v[0]), int(v[1]), int(v[2]), int(v[3])
    r, U, V, d = np.array(v[4:7]), np.array(v[7:10]), np.array(v[10:13]), np.array(v[13:16])
    s = 1.0 if side else -1.0
    c = 6 * body
    if kind == 0:
        for k in range(3):
            e = np.eye(3)[k]
            J[first + k, c:c+3] += s * e
            J[first + k, c+3:c+6] += s * np.cross(r, e)
    elif kind == 1:
        J[first, c+3:c+6] += s * U
        J[first + 1, c+3:c+6] += s * V
    else:
        J[first, c:c+3] += s * d
        J[first, c+3:c+6] += s * np.cross(r, d)
A = J @ minv @ J.T
got = np.array(take(n * n)).reshape(n, n)
b = np.array(take(n))
lam = np.array(take(n))
released = [int(x) for x in take(int(take(1)[0]))]
keep = [i for i in range(n) if i not in released]
low = np.tril(A)
for i in released:
    low[i, :] = 0; low[:, i] = 0; low[i, i] = 1
err_a = np.max(np.abs(np.tril(got) - low)) / np.max(np.abs(A))
ref = np.linalg.solve(A[np.ix_(keep, keep)], b[keep])
err_l = np.max(np.abs(lam[keep] - ref)) / max(np.max(np.abs(ref)), 1e-300)
zero = all(lam[i] == 0.0 for i in released)
print(repr(err_a), repr(err_l), int(zero))
)PY";

// Small random displacements, turns, velocities, spins and forces.
void Disturb(PModel& m, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> u(-1, 1);
  for (int i = 0; i < m.bodyCount; ++i) {
    PModelBody& b = m.bodies[i];
    b.position += 1e-3 * Vec3{u(rng), u(rng), u(rng)};
    b.SetOrientation(Mat3::ToEuler(b.orientation) + 0.02 * Vec3{u(rng), u(rng), u(rng)});
    b.velocity = {u(rng), u(rng), u(rng)};
    b.SetAngularVelocity(3.0 * Vec3{u(rng), u(rng), u(rng)});
    b.force = 10.0 * b.mass * Vec3{u(rng), u(rng), u(rng)};
    b.torque = 50.0 * Vec3{u(rng), u(rng), u(rng)};
  }
}

TEST_F(PModelSolver, AssembledSystemAndMultipliersAgainstNumpy) {
  const struct {
    const char* name;
    std::string text;
    bool generated;
  } kModels[] = {{"sample car, generated model", pmtest::kSampleCar, true},
                 {"moved-bar twin, sparse plan", MovedBarTwin(), false},
                 {"rear axle", pmtest::kRearAxleCar, true}};
  for (const auto& model : kModels)
    for (unsigned seed : {1u, 2u, 3u})
      for (bool release : {false, true}) {
        SCOPED_TRACE(testing::Message() << model.name << " seed " << seed << (release ? " released" : ""));
        PModel m;
        ASSERT_EQ(ReadText(m, model.text), 0);
        EXPECT_EQ(m.generated != nullptr, model.generated);
        Disturb(m, seed);
        std::vector<int> released;
        if (release) {
          PModelJoint& j = m.joints[seed % m.jointCount];
          j.flags |= kReleasedFlag;
          for (int k = 0; k < 3; ++k) released.push_back(j.posEntry->firstRow + k);
        }
        m.Assemble();
        swtest::WriteFile(Path("system.txt"), Dump(m, released));
        std::string out;
        ASSERT_EQ(Python(kNumpyCheck, &out), 0) << out;
        std::istringstream in(out);
        double errA = 1, errL = 1;
        int zero = 0;
        in >> errA >> errL >> zero;
        EXPECT_LT(errA, 1e-12);
        EXPECT_LT(errL, 1e-9);
        EXPECT_EQ(zero, 1);
        EXPECT_EQ(m.singularRowCount, 0);
      }
}

TEST_F(PModelSolver, RedundantJointIsDecoupled) {
  // Two identical joints between the same bodies: the second's rows have no pivot left.
  const char* text = R"(
[BODY]
name=a mass=2 inertia=(1,2,3) pos=(0,0,0)

[BODY]
name=b mass=3 inertia=(2,1,1) pos=(1,0,0)

[JOINT]
posbody=a negbody=b pos=(0.5,0.1,0)

[JOINT]
posbody=a negbody=b pos=(0.5,0.1,0)
)";
  PModel m;
  ASSERT_EQ(ReadText(m, text), 0);
  m.bodies[0].force = {10, -20, 5};
  m.bodies[1].position += Vec3{0.01, 0, 0};
  m.Assemble();
  const int n = m.n;
  Square a(n);
  for (int r = 0; r < n; ++r) {
    for (int c = 0; c <= r; ++c) a.rows[r][c] = a.rows[c][r] = m.rowTable[r][c];
    a.b[r] = m.rightSide[r];
  }
  m.SolveAssembled();
  EXPECT_EQ(m.singularRowCount, 3);
  // The same right side again through the factors left behind: the same multipliers,
  // the decoupled rows' zeros included.
  std::vector<double> again(a.b);
  ASSERT_TRUE(m.plan.SolveFactored(m.rowTable, again.data(), n));
  for (int r = 0; r < n; ++r) EXPECT_EQ(again[r], m.rightSide[r]) << r;
  const int second = m.joints[1].posEntry->firstRow;
  for (int r = 0; r < n; ++r) {
    EXPECT_TRUE(std::isfinite(m.rightSide[r]));
    if (r >= second && r < second + 3) {
      EXPECT_EQ(m.rightSide[r], 0.0);
    }
  }
  std::ostringstream o;
  o.precision(17);
  for (int r = 0; r < n; ++r) {
    for (int c = 0; c < n; ++c) o << a.rows[r][c] << " ";
    o << a.b[r] << " " << m.rightSide[r] << "\n";
  }
  swtest::WriteFile(Path("redundant.txt"), o.str());
  std::string out;
  ASSERT_EQ(Python(R"PY(
import numpy as np
v = np.loadtxt('redundant.txt')
n = v.shape[0]
A, b, lam = v[:, :n], v[:, n], v[:, n + 1]
ref = np.linalg.lstsq(A, b, rcond=None)[0]
print(repr(np.max(np.abs(A @ lam - b)) / np.max(np.abs(b))), repr(np.max(np.abs(A @ ref - b)) / np.max(np.abs(b))))
)PY", &out), 0) << out;
  std::istringstream in(out);
  double ours = 1, lstsq = 1;
  in >> ours >> lstsq;
  EXPECT_LT(ours, 1e-12);
  EXPECT_LT(lstsq, 1e-12);
}

// Relative position of the joint's two points.
Vec3 JointGap(const PModelJoint& j) {
  return (j.posBody->position + Mat3::Rotate(j.posBody->orientation, j.posEntry->local)) -
         (j.negBody->position + Mat3::Rotate(j.negBody->orientation, j.negEntry->local));
}

void Step(PModel& m, double h, const Vec3& gravity = {}) {
  m.ClearForces();
  for (int i = 0; i < m.bodyCount; ++i) m.bodies[i].force = m.bodies[i].mass * gravity;
  m.Solve();
  m.ApplyConstraintForces();
  m.IntegrateAll(h / 2);
  m.ClearForces();
  for (int i = 0; i < m.bodyCount; ++i) m.bodies[i].force = m.bodies[i].mass * gravity;
  m.Solve();
  m.ApplyConstraintForces();
  m.RestepAll(h);
}

TEST_F(PModelSolver, GapClosesAsTheDampedOscillatorDoes) {
  const char* text = R"(
[BODY]
name=a mass=3 inertia=(1,2,3) pos=(1,2,3)

[BODY]
name=b mass=5 inertia=(2,2,1) pos=(1,2,3)

[JOINT]
posbody=a negbody=b pos=(1,2,3)
)";
  const Vec3 delta{1e-3, -2e-3, 0.5e-3};
  {
    PModel m;
    ASSERT_EQ(ReadText(m, text), 0);
    m.Solve();
    for (int r = 0; r < 3; ++r) EXPECT_EQ(m.rightSide[r], 0.0);  // closed and at rest
    m.bodies[1].position += delta;
    m.ClearForces();
    m.Solve();
    m.ApplyConstraintForces();
    const Vec3 rel = (1 / 3.0) * m.bodies[0].force - (1 / 5.0) * m.bodies[1].force;
    // Relative acceleration of the positive point: -K1 (x_pos - x_neg) = K1 delta.
    const Vec3 want = kStartPositionGain * delta;
    EXPECT_NEAR(rel.x, want.x, 1e-12 * want.Length());
    EXPECT_NEAR(rel.y, want.y, 1e-12 * want.Length());
    EXPECT_NEAR(rel.z, want.z, 1e-12 * want.Length());
  }
  // Critically damped (K2^2 = 4 K1, omega0 = 128): gap(t) = delta (1 + w t) e^(-w t).
  {
    PModel m;
    ASSERT_EQ(ReadText(m, text), 0);
    m.bodies[1].position += delta;
    const double h = 1.0 / 5120, w = 128.0;
    double worst = 0;
    for (int i = 1; i <= 512; ++i) {
      Step(m, h);
      const double t = i * h;
      const double curve = (1 + w * t) * std::exp(-w * t);
      worst = std::max(worst, (JointGap(m.joints[0]) + curve * delta).Length());  // starts at -delta
    }
    EXPECT_LT(worst, 1e-4 * delta.Length());
  }
  // Coarse steps still close without overshoot.
  {
    PModel m;
    ASSERT_EQ(ReadText(m, text), 0);
    m.bodies[1].position += delta;
    double last = JointGap(m.joints[0]).Length();
    const Vec3 dir = JointGap(m.joints[0]);
    for (int i = 0; i < 16; ++i) {
      Step(m, 1.0 / 160);
      const Vec3 g = JointGap(m.joints[0]);
      EXPECT_LT(g.Length(), last) << i;
      EXPECT_GT(Dot(g, dir), 0.0) << i;
      last = g.Length();
    }
  }
}

TEST_F(PModelSolver, AtRestNothingPulls) {
  for (bool gravity : {false, true}) {
    SCOPED_TRACE(gravity ? "with weight" : "without");
    PModel m;
    ASSERT_EQ(ReadText(m, pmtest::kSampleCar), 0);
    double weight = 0;
    m.ClearForces();
    for (int i = 0; i < m.bodyCount; ++i) {
      if (gravity) m.bodies[i].force = {0, -9.81 * m.bodies[i].mass, 0};
      weight += 9.81 * m.bodies[i].mass;
    }
    m.Solve();
    for (int r = 0; r < m.n; ++r) EXPECT_LT(std::fabs(m.rightSide[r]), 1e-9 * weight) << r;
  }
}

// Largest joint gap and largest hinge misalignment of a model.
void WorstErrors(const PModel& m, double* gap, double* misalignment) {
  for (int i = 0; i < m.jointCount; ++i) *gap = std::max(*gap, JointGap(m.joints[i]).Length());
  for (int i = 0; i < m.hingeCount; ++i) {
    const PModelHinge& h = m.hinges[i];
    const Vec3 p = Mat3::Rotate(h.posBody->orientation, h.posEntry->axis);
    const Vec3 q = Mat3::Rotate(h.negBody->orientation, h.negEntry->axis);
    *misalignment = std::max(*misalignment, RotationVectorBetween(q, p).Length());
  }
}

// Every body turning at 1 rad/s about the vertical through the centre of mass, the
// wheels spinning at `spin` rad/s about x on top.
void YawRigidly(PModel& m, double spin) {
  double mass = 0;
  Vec3 centre;
  for (int i = 0; i < m.bodyCount; ++i) {
    mass += m.bodies[i].mass;
    centre += m.bodies[i].mass * m.bodies[i].position;
  }
  centre = (1 / mass) * centre;
  const Vec3 yaw{0, 1, 0};
  for (int i = 0; i < m.bodyCount; ++i) {
    PModelBody& b = m.bodies[i];
    b.velocity = Cross(yaw, b.position - centre);
    const bool wheel = b.name.find("WHEEL") != std::string::npos;
    b.SetAngularVelocity(wheel ? yaw + Vec3{spin, 0, 0} : yaw);
  }
}

TEST_F(PModelSolver, VelocityTermsKeepTheErrorSecondOrder) {
  // The car yawing rigidly at 1 rad/s about the vertical through its centre of mass,
  // its wheels spinning at 100 rad/s: the closure error comes only from the steps, and
  // the step pair holds each row to its closing law, so the steps' own truncation never
  // builds up as a gap. Measured: 2.4e-6 m and 2.0e-5 rad at 320 Hz, 40 and 28 times
  // less at 640. The end's moves go through the midpoint's factors, which the wheels'
  // spin turns by 0.15 rad against the end's; with a factorisation of the end's own the
  // pair left 1.0e-10 m and 1.9e-6 rad, and the feedback alone 7e-9 m and 1.7e-4 rad.
  double gap[2] = {}, misalignment[2] = {};
  const double steps[2] = {1.0 / 320, 1.0 / 640};
  for (int k = 0; k < 2; ++k) {
    PModel m;
    ASSERT_EQ(ReadText(m, pmtest::kSampleCar), 0);
    YawRigidly(m, 100);
    const int count = static_cast<int>(std::lround(0.25 / steps[k]));
    for (int i = 0; i < count; ++i) {
      Step(m, steps[k]);
      WorstErrors(m, &gap[k], &misalignment[k]);
    }
  }
  const double bound[2] = {5e-6, 4e-5};
  int which = 0;
  for (const double* worst : {gap, misalignment}) {
    SCOPED_TRACE(testing::Message() << worst[0] << " " << worst[1]);
    EXPECT_LT(worst[0], bound[which++]);
    EXPECT_GT(worst[0] / worst[1], 4.0);
  }
}

// Each row's right side, with the feedback off and no forces, is minus the second
// derivative of its constraint along the bodies' free motion (a hinge's row: the first
// derivative of the relative rate along its U or V), found here by central differences
// of the constraint functions themselves: moving, yawing, the wheels spinning and
// wobbling against their spindles. Bodies are made round so that free motion keeps
// each angular velocity.
TEST_F(PModelSolver, RightSideIsEachRowsSecondDerivative) {
  PModel m;
  ASSERT_EQ(ReadText(m, pmtest::kSampleCar), 0);
  ConstraintPositionGain = 0;
  ConstraintVelocityGain = 0;
  const Vec3 yaw{0, 1, 0};
  for (int i = 0; i < m.bodyCount; ++i) {
    PModelBody& b = m.bodies[i];
    b.SetInertia({1, 1, 1});
    b.UpdateWorldInverseInertia();
    b.velocity = Cross(yaw, b.position) + Vec3{0.3, 0, 2};
    const bool wheel = b.name.find("WHEEL") != std::string::npos || b.name.find("wheel") != std::string::npos;
    b.SetAngularVelocity(wheel ? yaw + Vec3{30, 0.5, 0.3} : yaw);
  }
  m.ClearForces();
  m.Assemble();
  const std::vector<double> b(m.rightSide, m.rightSide + m.n);

  std::vector<Vec3> x0(m.bodyCount);
  std::vector<Mat3> r0(m.bodyCount);
  for (int i = 0; i < m.bodyCount; ++i) x0[i] = m.bodies[i].position, r0[i] = m.bodies[i].orientation;
  // The constraint functions at time t of the free motion, one per row.
  auto at = [&](double t) {
    for (int i = 0; i < m.bodyCount; ++i) {
      PModelBody& k = m.bodies[i];
      k.position = x0[i] + t * k.velocity;
      k.orientation = r0[i];
      Mat3::RotateByVector(k.orientation, t * k.angularVelocity);
    }
    m.UpdateConstraintGeometry();
    std::vector<double> c(m.n, 0.0);
    for (int i = 0; i < m.jointCount; ++i) {
      const Vec3 g = JointGap(m.joints[i]);
      const int r = m.joints[i].posEntry->firstRow;
      c[r] = g.x, c[r + 1] = g.y, c[r + 2] = g.z;
    }
    for (int i = 0; i < m.hingeCount; ++i) {
      const PModelHinge& h = m.hinges[i];
      const Vec3 w = h.posBody->angularVelocity - h.negBody->angularVelocity;
      c[h.posEntry->firstRow] = Dot(w, h.posEntry->worldU);
      c[h.posEntry->firstRow + 1] = Dot(w, h.posEntry->worldV);
    }
    for (int i = 0; i < m.barCount; ++i) {
      const PModelBar& k = m.bars[i];
      const Vec3 p = Mat3::TransformPoint(k.posBody->orientation, k.posBody->position, k.posEntry->local);
      const Vec3 q = Mat3::TransformPoint(k.negBody->orientation, k.negBody->position, k.negEntry->local);
      c[k.posEntry->firstRow] = (p - q).Length();
    }
    return c;
  };
  std::vector<bool> hingeRow(m.n, false);
  for (int i = 0; i < m.hingeCount; ++i) hingeRow[m.hinges[i].posEntry->firstRow] = hingeRow[m.hinges[i].posEntry->firstRow + 1] = true;
  const double d = 1e-4;
  const std::vector<double> before = at(-d), now = at(0), after = at(d);
  double largest = 0;
  for (int r = 0; r < m.n; ++r) largest = std::max(largest, std::fabs(b[r]));
  ASSERT_GT(largest, 1.0);
  for (int r = 0; r < m.n; ++r) {
    const double want = hingeRow[r] ? -(after[r] - before[r]) / (2 * d) : -(after[r] - 2 * now[r] + before[r]) / (d * d);
    EXPECT_NEAR(b[r], want, 1e-5 * largest) << "row " << r << (hingeRow[r] ? " (hinge)" : "");
  }
}

// The car yawing rigidly at 1 rad/s, free, at the start gains (h w0 = 0.8 at 160 Hz):
// kinetic energy is all there is, and the feedback must not feed it. A predicted
// midpoint without the acceleration's term showed every turning bar as stretched by
// (h/2)^2 w^2 |r| / 2, and the pull against it gained 0.27 % in 10 s at 160 Hz and
// 0.02 % at 320 (first order in the step at fixed h w0).
TEST_F(PModelSolver, AYawingCarKeepsItsEnergy) {
  for (const double hz : {160.0, 320.0}) {
    SCOPED_TRACE(hz);
    PModel m;
    ASSERT_EQ(ReadText(m, pmtest::kSampleCar), 0);
    YawRigidly(m, 0);
    auto energy = [&m] {
      double e = 0;
      for (int i = 0; i < m.bodyCount; ++i) {
        const PModelBody& b = m.bodies[i];
        e += 0.5 * b.mass * b.velocity.LengthSquared() + 0.5 * Dot(b.angularVelocity, b.angularMomentum);
      }
      return e;
    };
    const double e0 = energy();
    double worst = 0;
    for (int i = 0; i < static_cast<int>(10 * hz); ++i) {
      Step(m, 1 / hz);
      worst = std::max(worst, std::fabs(energy() / e0 - 1));
    }
    EXPECT_LT(worst, 1e-5);
  }
}

// A compound pendulum (mass 2, centre 1 m from its pivot, moment 0.1 about the centre)
// jointed to a 1e12 kg pivot and let go from 0.8 rad, 600 s at 160 Hz under gravity,
// against scipy's DOP853 period of (I + m L^2) theta'' = -m g L sin(theta). Measured:
// energy above the lowest point gains 0.037 % a minute (0.37 % at 600 s) and the period
// is 2.6e-5 long. With the feedback reading the steps' truncation as gaps it gained
// 0.16 % a minute (1.6 % at 600 s, period 2.6e-4 long); with the predictor lacking the
// acceleration's term, 20 % in the first minute.
TEST_F(PModelSolver, APendulumKeepsItsEnergyAndPeriod) {
  const double theta0 = 0.8, g = 9.81, h = 1.0 / 160;
  char text[512];
  std::snprintf(text, sizeof text, R"(
[BODY]
name=pivot mass=1e12 inertia=(1e12,1e12,1e12) pos=(0,0,0)

[BODY]
name=bob mass=2 inertia=(0.1,0.1,0.1) pos=(%.17g,%.17g,0)

[JOINT]
posbody=bob negbody=pivot pos=(0,0,0)
)",
                std::sin(theta0), -std::cos(theta0));
  PModel m;
  ASSERT_EQ(ReadText(m, text), 0);
  PModelBody& bob = *m.FindBody("bob");
  PModelBody& pivot = *m.FindBody("pivot");
  auto energy = [&] {
    return 0.5 * bob.mass * bob.velocity.LengthSquared() + 0.5 * Dot(bob.angularVelocity, bob.angularMomentum) +
           bob.mass * g * (bob.position.y - (pivot.position.y - 1.0));
  };
  const double e0 = energy();
  double worst = 0, lastSin = std::sin(theta0), first = -1, last = -1;
  int crossings = 0;
  // The weight acts on the bob alone; the pivot stays where it is.
  auto forces = [&] {
    m.ClearForces();
    bob.force = {0, -g * bob.mass, 0};
    m.Solve();
    m.ApplyConstraintForces();
  };
  const int steps = static_cast<int>(600 / h);
  for (int i = 1; i <= steps; ++i) {
    forces();
    m.IntegrateAll(h / 2);
    forces();
    m.RestepAll(h);
    worst = std::max(worst, std::fabs(energy() / e0 - 1));
    ASSERT_TRUE(std::isfinite(worst)) << i;
    // Upward crossings of the vertical (theta from - to +), interpolated in the step.
    const Vec3 r = bob.position - pivot.position;
    const double now = r.x / r.Length();
    if (lastSin < 0 && now >= 0) {
      const double t = (i - 1 + lastSin / (lastSin - now)) * h;
      if (first < 0) first = t;
      last = t;
      ++crossings;
    }
    lastSin = now;
  }
  EXPECT_LT(worst, 0.01);
  ASSERT_GT(crossings, 100);
  const double period = (last - first) / (crossings - 1);
  std::string out;
  ASSERT_EQ(Python(R"PY(
import numpy as np
from scipy.integrate import solve_ivp
m, L, I, g = 2.0, 1.0, 0.1, 9.81
def f(t, y):
    return [y[1], -m * g * L * np.sin(y[0]) / (I + m * L * L)]
def up(t, y):
    return y[0]
up.direction = 1
s = solve_ivp(f, (0, 60), [0.8, 0.0], method="DOP853", rtol=1e-12, atol=1e-12, events=up)
t = s.t_events[0]
print(repr((t[-1] - t[0]) / (len(t) - 1)))
)PY",
                   &out),
            0)
      << out;
  const double want = std::strtod(out.c_str(), nullptr);
  ASSERT_GT(want, 1.0);
  EXPECT_NEAR(period / want, 1.0, 1e-4) << period << " " << want;
}

TEST_F(PModelSolver, MoveBodies) {
  PModel m;
  ASSERT_EQ(ReadText(m, pmtest::kSampleCar), 0);
  Disturb(m, 9);
  PModelBody* body = m.FindBody("body");
  PModelBody* wheel = m.FindBody("fl_wheel");
  PModelBody* spindle = m.FindBody("fl_spindle");
  // The front-left wheel hangs on its spindle by a released joint and hinge only.
  for (int i = 0; i < m.jointCount; ++i)
    if (m.joints[i].posBody == wheel) m.joints[i].flags |= kReleasedFlag;
  for (int i = 0; i < m.hingeCount; ++i)
    if (m.hinges[i].posBody == wheel) m.hinges[i].flags |= kReleasedFlag;
  const Vec3 wheelBefore = wheel->position;
  const Vec3 v = spindle->velocity, l = spindle->angularMomentum;
  const Vec3 local = Mat3::RotateTransposed(body->orientation, spindle->position - body->position);
  const Mat3 relative = Mat3::Multiply(Mat3::Transposed(body->orientation), spindle->orientation);
  const Vec3 target{10, 2, -5}, angles{0.1, 1.2, -0.05};
  m.MoveBodies(body, target, angles, true);
  EXPECT_EQ(wheel->position, wheelBefore);
  for (const Vec3& d : {body->position - target,
                        Mat3::RotateTransposed(body->orientation, spindle->position - body->position) - local})
    EXPECT_LT(d.Length(), 1e-12);
  const Mat3 after = Mat3::Multiply(Mat3::Transposed(body->orientation), spindle->orientation);
  for (int i = 0; i < 9; ++i) EXPECT_NEAR(after.m[i], relative.m[i], 1e-12);
  const Mat3 want = Mat3::FromEuler(angles);
  for (int i = 0; i < 9; ++i) EXPECT_NEAR(body->orientation.m[i], want.m[i], 1e-12);
  EXPECT_EQ(spindle->velocity, v);
  EXPECT_EQ(spindle->angularMomentum, l);
  // Not connected-only: every body moves.
  m.MoveBodies(body, {0, 0, 0}, {}, false);
  EXPECT_NE(wheel->position, wheelBefore);
}

}  // namespace

namespace {

TEST_F(PModelSolver, RestepAllAndSharedStorage) {
  PModel empty;
  EXPECT_EQ(empty.RestepAll(0.01), 1.0);
  empty.Solve();  // nothing to solve
  PModel m;
  ASSERT_EQ(ReadText(m, "[BODY]\nname=light mass=1\n\n[BODY]\nname=heavy mass=100\n\n"), 0);
  m.bodies[0].force = {1000, 0, 0};
  m.bodies[1].force = {1000, 0, 0};
  m.IntegrateAll(0.005);
  m.bodies[0].force = {2000, 0, 0};  // the light body sets the factor
  m.bodies[1].force = {2000, 0, 0};
  EXPECT_NEAR(m.RestepAll(0.01), 0.5 / (1000.0 / 1128.0), 1e-12);
  m.RestoreAll();
  EXPECT_EQ(m.bodies[0].force.x, 1000.0);

  // Clear lets go of the generated storage without freeing it; a second car links again.
  PModel car;
  ASSERT_EQ(ReadText(car, pmtest::kSampleCar), 0);
  GeneratedModel* g = car.generated;
  ASSERT_NE(g, nullptr);
  car.Clear();
  EXPECT_EQ(car.rowTable, nullptr);
  EXPECT_EQ(car.generated, nullptr);
  g->Zero();
  PModel again;
  ASSERT_EQ(ReadText(again, pmtest::kSampleCar), 0);
  EXPECT_EQ(again.rowTable, g->RowTable());
  again.Solve();
  for (int r = 0; r < again.n; ++r) EXPECT_TRUE(std::isfinite(again.rightSide[r]));
}

}  // namespace
