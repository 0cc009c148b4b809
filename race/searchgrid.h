// SearchGrid: the broad phase of the collision world. An 8 x 8 grid over the
// horizontal extent (x, z) of the track's fixed collision geometry plus one overflow
// cell; every collision body is filed by its bounding sphere in the cells it covers.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "race/collision_body.h"

class VehicleDynamics;
class VornInstance;
class VornScene;

// One cell: three lists of bodies, referred to and never owned. A list grows by 8
// entries when full; removal swaps the last entry into the freed place.
class SearchGridCell {
 public:
  struct List {
    std::vector<CollisionBody*> entries;  // size() is the capacity
    int32_t count = 0;
    void Append(CollisionBody* body);
    // The first entry equal to body takes the last entry; nothing when absent.
    void Remove(const CollisionBody* body);
    void Free();
    CollisionBody* const* begin() const { return entries.data(); }
    CollisionBody* const* end() const { return entries.data() + count; }
  };
  List moving;
  List resting;
  List targets;
};

class SearchGrid {
 public:
  static constexpr int32_t kSide = 8;
  static constexpr int32_t kOverflowCell = 64;
  static constexpr int32_t kCells = 65;
  // Stamp of a body never visited: a value the key never reaches.
  static constexpr uint64_t kNeverVisited = UINT64_MAX;

  enum class ListKind : int32_t { kMoving = 0, kResting, kTargets };

  // Extents from the track scene's fixed collision targets (the video manager's
  // track scene); the scene form serves the tests.
  void Build();
  void Build(VornScene* scene);
  void Clear();
  void ClearMoving();
  void InsertMoving(CollisionBody* body) { File(body, ListKind::kMoving); }
  void InsertResting(CollisionBody* body) { File(body, ListKind::kResting); }
  void InsertTarget(CollisionBody* body) { File(body, ListKind::kTargets); }
  void RemoveMoving(const CollisionBody* body);
  void RemoveResting(const CollisionBody* body);
  // CollisionBody::TestAgainstVehicle for every moving or resting body near position.
  void VisitBodies(VehicleDynamics* car, const float position[3], float radius);
  // The instance's probes against every fixed target near position.
  void VisitTargets(VornInstance* instance, const float position[3], float radius);

  // What VisitBodies and VisitTargets reach, in visiting order: each body at most
  // once per query, stamped before f runs; a moving body standing for `self` is skipped.
  template <typename F>
  void VisitBodiesWith(const void* self, const float position[3], float radius, F&& f);
  template <typename F>
  void VisitTargetsWith(const float position[3], float radius, F&& f);

  // The cells a sphere covers: inclusive column and row ranges, and whether a
  // coordinate was clamped (the overflow cell is then included).
  struct Range {
    int32_t x0 = 0, x1 = 0, z0 = 0, z1 = 0;
    bool overflow = false;
  };
  Range CellRange(const float centre[3], float radius) const;
  static int32_t CellIndex(int32_t ix, int32_t iz) { return ix * kSide + iz; }

  const SearchGridCell& Cell(int32_t i) const { return cells_[i]; }
  float xMin = 0.0f, xScale = 0.0f, zMin = 0.0f, zScale = 0.0f;
  uint64_t queryKey = 0;

  void ResetForTest();

 private:
  void File(CollisionBody* body, ListKind kind);
  SearchGridCell cells_[kCells];
};

template <typename F>
void SearchGrid::VisitBodiesWith(const void* self, const float position[3], float radius, F&& f) {
  const uint64_t key = queryKey++;
  const Range r = CellRange(position, radius);
  auto near = [&](const CollisionBody* b) {
    const float dx = position[0] - b->centre[0], dy = position[1] - b->centre[1], dz = position[2] - b->centre[2];
    const float reach = b->radius + radius;
    return dx * dx + dy * dy + dz * dz <= reach * reach;
  };
  auto cell = [&](SearchGridCell& c) {
    // Walked by index with the count read anew: a test may refile bodies.
    for (int32_t i = 0; i < c.moving.count; ++i) {
      CollisionBody* b = c.moving.entries[static_cast<size_t>(i)];
      if (b->queryStamp == key || b->object == self || !near(b)) continue;
      b->queryStamp = key;
      f(b);
    }
    for (int32_t i = 0; i < c.resting.count; ++i) {
      CollisionBody* b = c.resting.entries[static_cast<size_t>(i)];
      if (b->queryStamp == key || !near(b)) continue;
      b->queryStamp = key;
      f(b);
    }
  };
  for (int32_t ix = r.x0; ix <= r.x1; ++ix)
    for (int32_t iz = r.z0; iz <= r.z1; ++iz) cell(cells_[CellIndex(ix, iz)]);
  if (r.overflow) cell(cells_[kOverflowCell]);
}

template <typename F>
void SearchGrid::VisitTargetsWith(const float position[3], float radius, F&& f) {
  const uint64_t key = queryKey++;
  const Range r = CellRange(position, radius);
  auto cell = [&](SearchGridCell& c) {
    for (int32_t i = 0; i < c.targets.count; ++i) {
      CollisionBody* b = c.targets.entries[static_cast<size_t>(i)];
      const float dx = position[0] - b->centre[0], dy = position[1] - b->centre[1], dz = position[2] - b->centre[2];
      const float reach = b->radius + radius;
      if (b->queryStamp == key || dx * dx + dy * dy + dz * dz > reach * reach) continue;
      b->queryStamp = key;
      f(b);
    }
  };
  for (int32_t ix = r.x0; ix <= r.x1; ++ix)
    for (int32_t iz = r.z0; iz <= r.z1; ++iz) cell(cells_[CellIndex(ix, iz)]);
  if (r.overflow) cell(cells_[kOverflowCell]);
}

extern SearchGrid gSearchGrid;
