/*
 * Builds a uniform grid over the waypoints' ground positions and works out how far a waypoint's
 * cell can stretch, so that a nearest-waypoint query can stop once farther rings cannot win. Build
 * has to run first: it fixes the origin, cell size and counts through which CellOf sends a
 * position to its cell, for filling and for Move alike. Cell lists stay in increasing index order
 * throughout, which Move relies on for its binary search. CellReach is independent of the grid and
 * looks at one waypoint and its two neighbours.
 */
#include "ai/waypoint_index.h"

#include <algorithm>
#include <cmath>

#include "ai/waypoint.h"

namespace {

// Caps the number of cells: a track 4096 m long gets cells of at least 4 m.
constexpr int32_t kMaxCellsPerSide = 1024;

double Dot3(const double a[3], const double b[3]) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// Solves the 3x3 system rows · w = rhs; false when singular.
bool Solve3(const double rows[3][3], const double rhs[3], double w[3]) {
  const double (*m)[3] = rows;
  const double det = m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
                     m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
                     m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
  // Written as a negated comparison so that a NaN determinant counts as singular too.
  if (!(std::fabs(det) > 1e-12)) return false;
  // Cramer's rule: column c is replaced by the right-hand side, and that determinant over det is
  // w[c].
  for (int c = 0; c < 3; ++c) {
    double t[3][3];
    for (int r = 0; r < 3; ++r)
      for (int k = 0; k < 3; ++k) t[r][k] = k == c ? rhs[r] : m[r][k];
    w[c] = (t[0][0] * (t[1][1] * t[2][2] - t[1][2] * t[2][1]) - t[0][1] * (t[1][0] * t[2][2] - t[1][2] * t[2][0]) +
            t[0][2] * (t[1][0] * t[2][1] - t[1][1] * t[2][0])) /
           det;
  }
  return true;
}

}  // namespace

// The bounds stay as Build set them, so a waypoint that moves outside lands in a border cell
// through CellOf's clamping.
bool GroundGrid::Move(int32_t id, float x0, float z0, float x1, float z1) {
  if (cells_.empty()) return false;
  int32_t ax, az, bx, bz;
  CellOf(x0, z0, ax, az);
  CellOf(x1, z1, bx, bz);
  if (ax == bx && az == bz) return true;
  std::vector<int32_t>& from = cells_[az * nx_ + ax];
  const auto it = std::lower_bound(from.begin(), from.end(), id);
  if (it == from.end() || *it != id) return false;
  from.erase(it);
  std::vector<int32_t>& to = cells_[bz * nx_ + bx];
  to.insert(std::lower_bound(to.begin(), to.end(), id), id);
  return true;
}

void GroundGrid::Build(const std::vector<float>& xz, const std::vector<int32_t>& ids) {
  ids_ = ids;
  cells_.clear();
  nx_ = nz_ = 0;
  if (ids.empty()) return;
  double x0 = xz[0], x1 = xz[0], z0 = xz[1], z1 = xz[1];
  for (size_t i = 0; i < ids.size(); ++i) {
    x0 = std::min(x0, double(xz[2 * i]));
    x1 = std::max(x1, double(xz[2 * i]));
    z0 = std::min(z0, double(xz[2 * i + 1]));
    z1 = std::max(z1, double(xz[2 * i + 1]));
  }
  // At least 1 m a side, so that waypoints in a line or at one point still span an area to divide.
  const double w = std::max(x1 - x0, 1.0), h = std::max(z1 - z0, 1.0);
  // About two waypoints a cell, at most kMaxCellsPerSide a side.
  cell_ = std::max(std::sqrt(w * h * 2.0 / double(ids.size())), 1.0);
  cell_ = std::max({cell_, w / kMaxCellsPerSide, h / kMaxCellsPerSide});
  minX_ = x0;
  minZ_ = z0;
  // 200 waypoints over 1000 m x 400 m give cells of sqrt(4000) = 63.2 m, so 16 columns and 7 rows.
  nx_ = std::clamp(static_cast<int32_t>(w / cell_) + 1, 1, kMaxCellsPerSide);
  nz_ = std::clamp(static_cast<int32_t>(h / cell_) + 1, 1, kMaxCellsPerSide);
  cells_.assign(static_cast<size_t>(nx_) * nz_, {});
  for (size_t i = 0; i < ids.size(); ++i) {
    int32_t cx, cz;
    CellOf(xz[2 * i], xz[2 * i + 1], cx, cz);
    cells_[cz * nx_ + cx].push_back(ids[i]);
  }
  for (auto& c : cells_) std::sort(c.begin(), c.end());
}

void GroundGrid::CellOf(float x, float z, int32_t& cx, int32_t& cz) const {
  const double fx = (double(x) - minX_) / cell_, fz = (double(z) - minZ_) / cell_;
  // The range is tested before the cast, because converting a double too large for int32_t is
  // undefined.
  cx = fx <= 0 ? 0 : (fx >= nx_ - 1 ? nx_ - 1 : static_cast<int32_t>(fx));
  cz = fz <= 0 ? 0 : (fz >= nz_ - 1 ? nz_ - 1 : static_cast<int32_t>(fz));
}

bool CellReach(const Waypoint& w, double& reach, double& margin) {
  if (!w.next || !w.prev) return false;
  double u[3], v[3], s[3];
  double h = 0, k = 0;
  for (int i = 0; i < 3; ++i) {
    u[i] = double(w.next->pos[i]) - w.pos[i];
    v[i] = double(w.prev->pos[i]) - w.pos[i];
    s[i] = w.perp[i];
  }
  h = std::sqrt(Dot3(u, u));
  k = std::sqrt(Dot3(v, v));
  // A neighbour at the same position gives no direction to normalise.
  if (!(h > 0) || !(k > 0)) return false;
  for (int i = 0; i < 3; ++i) {
    u[i] /= h;
    v[i] /= k;
  }
  // OutsideDistance(p) >= phi(p - position) - margin, phi(d) the largest of d.u,
  // d.v, |d.perp| and |d.y|. {phi <= 1} is a polytope; when bounded, its farthest
  // vertex gives the reach.
  const double ey[3] = {0, 1, 0};
  // perp and the vertical appear twice with opposite signs, which turns their absolute values in
  // phi into plain faces.
  const double* normals[6] = {u, v, s, s, ey, ey};
  const double signs[6] = {1, 1, 1, -1, 1, -1};
  double far = 0;
  int vertices = 0;
  // A vertex is where three of the six faces meet. All 20 triples are solved; parallel faces drop
  // out as singular, and points beyond another face are discarded.
  for (int a = 0; a < 6; ++a)
    for (int b = a + 1; b < 6; ++b)
      for (int c = b + 1; c < 6; ++c) {
        const int idx[3] = {a, b, c};
        double rows[3][3], rhs[3] = {1, 1, 1}, x[3];
        for (int r = 0; r < 3; ++r)
          for (int q = 0; q < 3; ++q) rows[r][q] = signs[idx[r]] * normals[idx[r]][q];
        if (!Solve3(rows, rhs, x)) continue;
        bool inside = true;
        // The tolerance keeps rounding from rejecting a vertex for lying on its own faces.
        for (int r = 0; r < 6 && inside; ++r) inside = signs[r] * Dot3(normals[r], x) <= 1 + 1e-9;
        if (!inside) continue;
        ++vertices;
        // phi grows in proportion to distance, so with the farthest vertex 2 m out, a point 10 m
        // away has a phi of at least 5.
        far = std::max(far, std::sqrt(Dot3(x, x)));
      }
  // Bounded only when no direction keeps phi at or below 0: along the path, the
  // neighbours must lie on opposite sides.
  double along[3] = {s[1] * ey[2] - s[2] * ey[1], s[2] * ey[0] - s[0] * ey[2], s[0] * ey[1] - s[1] * ey[0]};
  const double n_along = std::sqrt(Dot3(along, along));
  if (!(n_along > 1e-6) || vertices == 0) return false;
  const double au = Dot3(along, u) / n_along, av = Dot3(along, v) / n_along;
  if (!((au > 1e-6 && av < -1e-6) || (au < -1e-6 && av > 1e-6))) return false;
  if (!(far > 0) || far > 1e6) return false;
  // Widening both values only loosens the bound: rounding may cost an extra waypoint examined, not
  // one missed.
  reach = far * 1.001 + 1e-9;
  margin = std::max({h, k, double(w.drivableWidth[0]), double(w.drivableWidth[1]), 5.0}) + 1e-3;
  return true;
}
