/*
 * Answers ground height and normal queries over triangles laid out in plan view.
 * FitHatCellPolynomial turns a triangle into a cell with three edge lines and a quadratic height
 * function; a binary tree over the cells, with a grid above it, narrows a query to a few of them.
 * A query goes from grid square to tree node to leaf, and TestQuery records the best cell so far
 * in the HatQuery. The direction table must be filled before anything is projected, and the grid's
 * origin and scale, the nodes and the cells must be in place before BuildTopGrid runs.
 */
#include "race/htree.h"

#include <cmath>
#include <functional>

#include "common/rotation.h"
#include "common/trace.h"
#include "presentation/specialfx.h"

HeightTree gHeightTree;

namespace {
// Sines of eight angles from 0 to 90 degrees in equal steps. Entry 7 - i is the cosine of angle i,
// so one table serves both axes.
float gDirections[8];
}

// The step is pi/14, so entry 7 would be sin(pi/2); it is set to exactly 1. Until this has run the
// table is all zero and every projection gives 0.
void HeightTree::FillDirectionTable() {
  for (int i = 0; i < 7; ++i) gDirections[i] = static_cast<float>(std::sin(i * 0.2243994752564138));
  gDirections[7] = 1.0f;
}

// Distance along a unit direction in the x-z plane; any kind but 0 mirrors the z part. Index 0
// with kind 0 gives plain z, index 7 gives plain x.
float HatProject(int32_t kind, int32_t index, float x, float z) {
  const float sx = gDirections[index] * x;
  const float sz = gDirections[7 - index] * z;
  return kind == 0 ? sx + sz : sx - sz;
}

namespace {

// Edge lines of a triangle in plan view, in float so that either winding gives the
// same lines; longest first.
void FormEdges(const HatFitInput& t, HatCell::Edge out[3]) {
  float len[3];
  for (int j = 0; j < 3; ++j) {
    const int p = j, q = (j + 1) % 3, r = (j + 2) % 3;
    const float px = static_cast<float>(t.x[p]), pz = static_cast<float>(t.z[p]);
    const float qx = static_cast<float>(t.x[q]), qz = static_cast<float>(t.z[q]);
    const float rx = static_cast<float>(t.x[r]), rz = static_cast<float>(t.z[r]);
    float a = pz - qz, b = qx - px;
    float c = b * pz + a * px;
    // The third corner must lie on the side where a*x + b*z >= c. Turning the line round when it
    // does not lets TestQuery use one comparison for all three edges, whatever the winding.
    if (a * rx + b * rz < c) {
      a = -a;
      b = -b;
      c = -c;
    }
    out[j] = {a, b, c};
    len[j] = a * a + b * b;
  }
  for (;;) {
    while (len[0] < len[1]) {
      std::swap(len[0], len[1]);
      std::swap(out[0], out[1]);
    }
    if (len[1] < len[2]) {
      std::swap(len[1], len[2]);
      std::swap(out[1], out[2]);
      continue;
    }
    break;
  }
}

// Gaussian elimination with the largest pivot of each column; false when a column
// has none.
bool SolvePivoted(double m[6][7]) {
  for (int i = 0; i < 6; ++i) {
    int best = i;
    for (int j = i + 1; j < 6; ++j)
      if (std::fabs(m[j][i]) > std::fabs(m[best][i])) best = j;
    // Written as a negated comparison so that a NaN pivot is refused as well as a zero one.
    if (!(std::fabs(m[best][i]) > 0.0)) return false;
    if (best != i)
      for (int k = 0; k < 7; ++k) std::swap(m[i][k], m[best][k]);
    // The column is cleared above the pivot as well as below, so no back substitution is needed:
    // one division per row at the end leaves the solution in column 6.
    for (int j = 0; j < 6; ++j) {
      if (j == i) continue;
      const double f = m[j][i] / m[i][i];
      for (int k = i; k < 7; ++k) m[j][k] -= f * m[i][k];
    }
  }
  for (int i = 0; i < 6; ++i) m[i][6] /= m[i][i];
  return true;
}

// One row of the six-point quadratic fit h = a x² + b z² + c x z + d x + e z + f.
void FitRow(double row[7], double x, double z, double h) {
  row[0] = x * x;
  row[1] = z * z;
  row[2] = x * z;
  row[3] = x;
  row[4] = z;
  row[5] = 1.0;
  row[6] = h;
}

// The six-point fit again about the first corner, with pivots by size: where a
// corner lies near x = 0 or z = 0 the plain elimination of world coordinates meets a
// tiny pivot and its quadratic misses its own sample points by decimetres (the
// generated oval's bend apex). False when this fit misses them too.
bool FitCentred(HatCell& cell, const double px[6], const double pz[6], const double ph[6]) {
  const double x0 = px[0], z0 = pz[0];
  double m[6][7];
  for (int i = 0; i < 6; ++i) FitRow(m[i], px[i] - x0, pz[i] - z0, ph[i]);
  if (!SolvePivoted(m)) return false;
  const double A = m[0][6], B = m[1][6], C = m[2][6], D = m[3][6], E = m[4][6], F = m[5][6];
  HatCell fit = cell;
  fit.a = A;
  fit.b = B;
  fit.c = C;
  // Expands the polynomial in (x - x0, z - z0) back to world coordinates. With A = 1, x0 = 10 and
  // the rest 0, (x - 10)² gives d = -20 and f = 100.
  fit.d = D - 2.0 * A * x0 - C * z0;
  fit.e = E - 2.0 * B * z0 - C * x0;
  fit.f = F + A * x0 * x0 + B * z0 * z0 + C * x0 * z0 - D * x0 - E * z0;
  for (int i = 0; i < 6; ++i)
    if (!(std::fabs(fit.HeightAt(px[i], pz[i]) - ph[i]) <= 0.001)) return false;
  // The caller's cell changes only here, so a failed fit leaves its earlier coefficients as they
  // were.
  cell = fit;
  return true;
}

}  // namespace

int32_t FitHatCellPolynomial(HatCell& cell, const HatFitInput& t, bool apply_sink) {
  const TerrainSurface* surface = gSpecialFX.GetSurface(t.surfaceIndex);
  cell.surface = surface;
  cell.surfaceIndex = t.surfaceIndex;
  cell.overlap = t.overlap;
  FormEdges(t, cell.edges);

  double px[6], pz[6], ph[6];
  for (int j = 0; j < 3; ++j) {
    px[j] = t.x[j];
    pz[j] = t.z[j];
    ph[j] = t.h[j];
    const int k = (j + 1) % 3;
    // Points 3 to 5 are the edge midpoints: mid[j] is the height halfway between corner j and
    // corner j + 1, wrapping round to 0.
    px[3 + j] = (t.x[j] + t.x[k]) * 0.5;
    pz[3 + j] = (t.z[j] + t.z[k]) * 0.5;
    ph[3 + j] = t.mid[j];
  }
  double m[6][7];
  double* rows[6];
  for (int i = 0; i < 6; ++i) {
    FitRow(m[i], px[i], pz[i], ph[i]);
    rows[i] = m[i];
  }
  const bool solved = SolveLinearSystem(rows, 6) == 0;
  cell.a = m[0][6];
  cell.b = m[1][6];
  cell.c = m[2][6];
  cell.d = m[3][6];
  cell.e = m[4][6];
  cell.f = m[5][6];
  // A fit that misses one of its own six points went wrong in the elimination, not
  // in the shape: solved again about its first corner. Well-conditioned cells keep
  // their coefficients bit for bit.
  bool six = solved;
  for (int i = 0; i < 6 && six; ++i)
    if (!(std::fabs(cell.HeightAt(px[i], pz[i]) - ph[i]) <= 0.001)) six = false;
  if (!six && !FitCentred(cell, px, pz, ph) && !solved)
    SW_TRACE(1, "Gaussian elimination for HAT poly failed once");
  // Only the corners decide whether the quadratic is dropped for a plane through them; a miss at a
  // midpoint alone keeps it. A plane that cannot be solved returns -1, with the surface and edges
  // already set.
  bool misses = false;
  for (int j = 0; j < 3; ++j)
    if (!(std::fabs(cell.HeightAt(t.x[j], t.z[j]) - t.h[j]) <= 0.001)) misses = true;
  if (misses) {
    double l[3][4];
    double* lrows[3];
    for (int j = 0; j < 3; ++j) {
      l[j][0] = t.x[j];
      l[j][1] = t.z[j];
      l[j][2] = 1.0;
      l[j][3] = t.h[j];
      lrows[j] = l[j];
    }
    if (SolveLinearSystem(lrows, 3) != 0) {
      SW_TRACE(1, "Gaussian elimination for HAT poly failed twice");
      return -1;
    }
    cell.a = cell.b = cell.c = 0.0;
    cell.d = l[0][3];
    cell.e = l[1][3];
    cell.f = l[2][3];
  }
  // Lowers the whole cell evenly. It must follow the checks above, which compare against the
  // heights before sinking.
  if (apply_sink && surface) cell.f -= surface->sink;
  return 0;
}

// Takes the cell if the point is inside it, its surface is at most maxRise above q.y, and it is
// strictly nearer than q.best. With q.y = 10 and maxRise = 1, a height of 13 is refused, 10.5 is
// taken, and 9.8 then replaces it. There is no limit downwards. On false the query is unchanged.
bool HatCell::TestQuery(HatQuery& q) const {
  // The edges were formed in float, so the point is rounded the same way. A point exactly on an
  // edge counts as inside.
  const float fx = static_cast<float>(q.x), fz = static_cast<float>(q.z);
  for (const Edge& e : edges)
    if (!(e.a * fx + e.b * fz >= e.c)) return false;
  const double h = HeightAt(q.x, q.z);
  const double delta = h - q.y;
  if (delta > q.maxRise) return false;
  if (!(std::fabs(delta) < q.best)) return false;
  q.best = std::fabs(delta);
  q.height = h;
  q.cell = this;
  return true;
}

// Nodes needed for n cells when a leaf holds one or two and the larger half goes first. For n = 5
// the halves 3 and 2 need 3 and 1 nodes, so 5 with the parent.
int32_t HeightTree::CountNodes(int32_t n) {
  if (n <= 0) return 0;
  if (n <= 2) return 1;
  return CountNodes(n - n / 2) + CountNodes(n / 2) + 1;
}

void HeightTree::Clear() {
  cells = {};
  nodes = {};
  originX = scaleX = originZ = scaleZ = 0.0;
  for (auto& row : topGrid)
    for (int32_t& g : row) g = -1;
}

void HeightTree::ComputeGrid(const HatTriangleList& list) {
  float minx = 3.4028235e38f, maxx = -3.4028235e38f, minz = 3.4028235e38f, maxz = -3.4028235e38f;
  for (const HatTriangle& t : list.triangles) {
    // The corner indices are entries 0, 2 and 4 of the triangle's list.
    for (int k = 0; k < 6; k += 2) {
      const HatVertex& v = list.vertices[static_cast<size_t>(t.vertices[k])];
      minx = std::fmin(minx, v.x);
      maxx = std::fmax(maxx, v.x);
      minz = std::fmin(minz, v.z);
      maxz = std::fmax(maxz, v.z);
    }
  }
  const double wx = (static_cast<double>(maxx) - minx) * 0.03125;
  const double wz = (static_cast<double>(maxz) - minz) * 0.03125;
  // The origin is the centre of the first square, so rounding to nearest finds the square. For x
  // from 0 to 320 the width is 10 and the origin 5; x = 12 gives 0.7, square 1, which spans 10 to
  // 20. A zero extent gets scale 0, which puts every finite coordinate in index 0.
  originX = minx + 0.5 * wx;
  scaleX = wx == 0.0 ? 0.0 : 1.0 / wx;
  originZ = minz + 0.5 * wz;
  scaleZ = wz == 0.0 ? 0.0 : 1.0 / wz;
}

// Descends from the root while only one child can touch the rectangle, and returns the node where
// both can, or a leaf; -1 when neither can. Queries in that square can then skip the levels above.
int32_t HeightTree::FindCover(float x0, float x1, float z0, float z1) const {
  int32_t n = 0;
  for (;;) {
    const HatNode& node = nodes[static_cast<size_t>(n)];
    if (node.kind < 0) return n;
    // A projection is linear, so its extremes over the rectangle lie at the four corners. A
    // child's min and max are measured along its parent's direction.
    float s[4] = {HatProject(node.kind, node.index, x0, z0), HatProject(node.kind, node.index, x1, z0),
                  HatProject(node.kind, node.index, x0, z1), HatProject(node.kind, node.index, x1, z1)};
    bool outside[2];
    for (int c = 0; c < 2; ++c) {
      const HatNode& child = nodes[static_cast<size_t>(node.link + c)];
      bool below = true, above = true;
      for (float v : s) {
        if (!(v < child.min)) below = false;
        if (!(v > child.max)) above = false;
      }
      outside[c] = below || above;
    }
    if (outside[0] && outside[1]) return -1;
    if (outside[0]) n = node.link + 1;
    else if (outside[1]) n = node.link;
    else return n;
  }
}

void HeightTree::BuildTopGrid() {
  for (auto& row : topGrid)
    for (int32_t& g : row) g = -1;
  if (nodes.empty()) return;
  const double cw = scaleX == 0.0 ? 0.0 : 1.0 / scaleX;
  const double cz = scaleZ == 0.0 ? 0.0 : 1.0 / scaleZ;
  for (int i = 0; i < kGrid; ++i) {
    for (int j = 0; j < kGrid; ++j) {
      const float x0 = static_cast<float>(originX + (i - 0.5) * cw);
      const float x1 = static_cast<float>(originX + (i + 0.5) * cw);
      const float z0 = static_cast<float>(originZ + (j - 0.5) * cz);
      const float z1 = static_cast<float>(originZ + (j + 0.5) * cz);
      topGrid[i][j] = FindCover(x0, x1, z0, z1);
    }
  }
}

void HeightTree::QueryNode(int32_t n, HatQuery& q, float fx, float fz) const {
  const HatNode& node = nodes[static_cast<size_t>(n)];
  if (node.kind < 0) {
    cells[static_cast<size_t>(node.link)].TestQuery(q);
    // Kind -2 marks a leaf of two neighbouring cells; other negative kinds hold one.
    if (node.kind == -2) cells[static_cast<size_t>(node.link + 1)].TestQuery(q);
    return;
  }
  const float s = HatProject(node.kind, node.index, fx, fz);
  const HatNode& first = nodes[static_cast<size_t>(node.link)];
  const HatNode& second = nodes[static_cast<size_t>(node.link + 1)];
  // The children's ranges may overlap, so both may be visited; q.best keeps the nearer result.
  if (first.min <= s && s <= first.max) QueryNode(node.link, q, fx, fz);
  if (!(s < second.min || s > second.max)) QueryNode(node.link + 1, q, fx, fz);
}

// Range-tested in double before any conversion: a far or NaN point is outside.
bool HeightTree::GridIndex(double v, int32_t& out) {
  const double r = std::nearbyint(v);
  if (!(r >= 0.0 && r < kGrid)) return false;
  out = static_cast<int32_t>(r);
  return true;
}

// The caller must set q.best and q.maxRise before each query, since a best left from the last one
// would refuse cells no nearer than it. Returns null when no cell fits.
const HatCell* HeightTree::QueryGroundHeight(HatQuery& q) const {
  // A record kept across events may name a cell of a freed tree: only a cell of
  // this one is tested.
  const bool ours = !cells.empty() && !std::less<const HatCell*>()(q.cell, cells.data()) &&
                    std::less<const HatCell*>()(q.cell, cells.data() + cells.size());
  // The last cell is tried first, but only if its overlap is 0; otherwise another cell might be
  // nearer in height, and the tree must be searched.
  if (ours && q.cell->overlap == 0 && q.cell->TestQuery(q)) return q.cell;
  q.cell = nullptr;
  int32_t i = 0, j = 0;
  if (GridIndex((q.x - originX) * scaleX, i) && GridIndex((q.z - originZ) * scaleZ, j) && topGrid[i][j] >= 0)
    QueryNode(topGrid[i][j], q, static_cast<float>(q.x), static_cast<float>(q.z));
  return q.cell;
}

const HatCell* HeightTree::QueryGroundNormal(HatQuery& q, float normal[3]) const {
  const HatCell* c = QueryGroundHeight(q);
  if (!c) return nullptr;
  const double fx = static_cast<float>(q.x), fz = static_cast<float>(q.z);
  // The slopes of the quadratic along x and z; the normal is (-gx, 1, -gz) brought to unit length.
  // Slopes 0.75 and 0 give k = 0.8 and the normal (-0.6, 0.8, 0). When no cell is found, normal is
  // left untouched.
  const double gx = 2.0 * c->a * q.x + c->c * fz + c->d;
  const double gz = 2.0 * c->b * q.z + c->c * fx + c->e;
  const double k = 1.0 / std::sqrt(gx * gx + gz * gz + 1.0);
  normal[0] = static_cast<float>(-gx * k);
  normal[1] = static_cast<float>(k);
  normal[2] = static_cast<float>(-gz * k);
  return c;
}
