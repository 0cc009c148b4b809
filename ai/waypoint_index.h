// Spatial indexes behind the nearest-waypoint queries, so a query visits the
// waypoints around its point instead of every waypoint. Each answers exactly what
// the plain scan in index order answers (ties go to the lower index).
#pragma once
#include <cstdint>
#include <vector>

class Waypoint;

// A uniform grid over the ground plane (x, z); each cell lists waypoint indexes
// in increasing order. Points beyond the grid fall into its border cells.
class GroundGrid {
 public:
  // `points` holds x, z pairs of the waypoints listed in `ids`.
  void Build(const std::vector<float>& xz, const std::vector<int32_t>& ids);
  bool Empty() const { return ids_.empty(); }
  int32_t Columns() const { return nx_; }
  int32_t Rows() const { return nz_; }
  double CellSize() const { return cell_; }
  // The cell column and row holding (x, z), clamped to the grid.
  void CellOf(float x, float z, int32_t& cx, int32_t& cz) const;
  const std::vector<int32_t>& Cell(int32_t cx, int32_t cz) const { return cells_[cz * nx_ + cx]; }
  // Moves `id`, listed at (x0, z0), to (x1, z1); false when it was not listed there.
  bool Move(int32_t id, float x0, float z0, float x1, float z1);
  // A horizontal distance below which no waypoint of a cell k rings away lies.
  double RingGap(int32_t k) const { return k <= 1 ? 0.0 : (k - 1) * cell_ * 0.999; }
  // Calls f(id) for every waypoint of ring k around (cx, cz); false when the ring
  // lies wholly outside the grid.
  template <typename F>
  bool VisitRing(int32_t cx, int32_t cz, int32_t k, F&& f) const {
    bool any = false;
    for (int32_t z = cz - k; z <= cz + k; ++z) {
      if (z < 0 || z >= nz_) continue;
      const bool edge_row = z == cz - k || z == cz + k;
      for (int32_t x = cx - k; x <= cx + k; x += (edge_row || k == 0) ? 1 : 2 * k) {
        if (x < 0 || x >= nx_) continue;
        any = true;
        for (int32_t id : cells_[z * nx_ + x]) f(id);
      }
    }
    return any;
  }

 private:
  double minX_ = 0, minZ_ = 0, cell_ = 1;
  int32_t nx_ = 0, nz_ = 0;
  std::vector<std::vector<int32_t>> cells_;
  std::vector<int32_t> ids_;
};

// How far out a waypoint's cell can reach: for every point p,
// OutsideDistance(p) >= |p - position| / reach - margin. Waypoints whose cell has
// no such bound (a missing neighbour, a zero-length link, a cell open along the
// path) answer false and are examined by every query.
bool CellReach(const Waypoint& w, double& reach, double& margin);
