/*
 * Sorts collision bodies into cells by their bounding spheres in the x/z plane, so a query tests
 * only bodies filed near it. Build sets the origin and scale, and CellRange uses them to turn a
 * sphere into cell ranges both when filing and when querying. Bodies filed under earlier extents
 * must therefore be filed again after Build changes them. A body can sit in several cells at once,
 * so removal walks the whole grid.
 */
#include "race/searchgrid.h"

#include <cfloat>
#include <cmath>

#include "common/trace.h"
#include "engine/vidman.h"
#include "presentation/util.h"
#include "race/collision_body.h"
#include "race/scene_instances.h"

SearchGrid gSearchGrid;

void SearchGridCell::List::Append(CollisionBody* body) {
  // The vector's size is the capacity and count the number of live entries; slots past count may
  // hold stale pointers.
  if (count >= static_cast<int32_t>(entries.size())) entries.resize(entries.size() + 8, nullptr);
  entries[static_cast<size_t>(count++)] = body;
}

void SearchGridCell::List::Remove(const CollisionBody* body) {
  for (int32_t i = 0; i < count; ++i) {
    if (entries[static_cast<size_t>(i)] != body) continue;
    entries[static_cast<size_t>(i)] = entries[static_cast<size_t>(count - 1)];
    --count;
    return;
  }
}

void SearchGridCell::List::Free() {
  // Swapping with an empty temporary releases the storage, which clear() would not promise.
  std::vector<CollisionBody*>().swap(entries);
  count = 0;
}

void SearchGrid::Build() { Build(gVidMan.trackScene); }

void SearchGrid::Build(VornScene* scene) {
  // The bounds start inverted, so a scene with no fixed collision target fails the test below and
  // the previous extents stay.
  VornVec3 lo{FLT_MAX, FLT_MAX, FLT_MAX}, hi{-FLT_MAX, -FLT_MAX, -FLT_MAX};
  int32_t count = 0;
  ForEachSceneInstance(scene, [&](VornInstance* in) {
    ++count;
    if (in->IsCollTarget() && !(in->flags & VornInstance::kMovable)) GrowBoundsByInstance(in, &lo, &hi);
  });
  if (hi.x > lo.x && hi.y > lo.y && hi.z > lo.z) {
    xMin = lo.x;
    zMin = lo.z;
    // With x from 0 to 400 the scale is 0.02, so x = 130 gives 2.6 and falls in column 2.
    xScale = 8.0f / (hi.x - lo.x);
    zScale = 8.0f / (hi.z - lo.z);
    return;
  }
  SW_TRACE(1, "Could not get extents of scene ... numInstances=%d", count);
}

void SearchGrid::Clear() {
  for (SearchGridCell& c : cells_) {
    c.moving.Free();
    c.resting.Free();
    c.targets.Free();
  }
}

void SearchGrid::ClearMoving() {
  // Only the counts drop; the storage stays for the next filling.
  for (SearchGridCell& c : cells_) c.moving.count = 0;
}

namespace {
// A cell coordinate: clamped in floating point before the conversion (NaN counts as
// below 0), so far-off or broken centres land in a border cell and the overflow cell.
int32_t CellCoordinate(float v, bool* overflow) {
  if (!(v >= 0.0f)) {
    // Truncation takes (-1, 0) to column 0 without a clamp.
    if (v > -1.0f) return 0;
    *overflow = true;
    return 0;
  }
  // The upper edge itself counts as outside: exactly 8 goes to column 7 and the overflow cell.
  if (v >= 8.0f) {
    *overflow = true;
    return 7;
  }
  return static_cast<int32_t>(v);
}
}  // namespace

SearchGrid::Range SearchGrid::CellRange(const float centre[3], float radius) const {
  Range r;
  r.x0 = CellCoordinate((centre[0] - radius - xMin) * xScale, &r.overflow);
  r.x1 = CellCoordinate((centre[0] + radius - xMin) * xScale, &r.overflow);
  r.z0 = CellCoordinate((centre[2] - radius - zMin) * zScale, &r.overflow);
  r.z1 = CellCoordinate((centre[2] + radius - zMin) * zScale, &r.overflow);
  return r;
}

void SearchGrid::File(CollisionBody* body, ListKind kind) {
  if (!body) return;
  const Range r = CellRange(body->centre, body->radius);
  auto list = [kind](SearchGridCell& c) -> SearchGridCell::List& {
    return kind == ListKind::kMoving ? c.moving : kind == ListKind::kResting ? c.resting : c.targets;
  };
  for (int32_t ix = r.x0; ix <= r.x1; ++ix)
    for (int32_t iz = r.z0; iz <= r.z1; ++iz) list(cells_[CellIndex(ix, iz)]).Append(body);
  if (r.overflow) list(cells_[kOverflowCell]).Append(body);
}

void SearchGrid::RemoveMoving(const CollisionBody* body) {
  // The body may have moved since it was filed, so its present sphere cannot tell which cells hold
  // it.
  for (SearchGridCell& c : cells_) c.moving.Remove(body);
}

void SearchGrid::RemoveResting(const CollisionBody* body) {
  for (SearchGridCell& c : cells_) c.resting.Remove(body);
}

void SearchGrid::VisitBodies(VehicleDynamics* car, const float position[3], float radius) {
  // The car is also passed as self, which keeps its own moving body out of the test.
  VisitBodiesWith(car, position, radius, [car](CollisionBody* b) { b->TestAgainstVehicle(car); });
}

void SearchGrid::VisitTargets(VornInstance* instance, const float position[3], float radius) {
  VisitTargetsWith(position, radius, [instance](CollisionBody* b) {
    if (instance && b->Instance()) instance->CollideWith(b->Instance(), 1);
  });
}

void SearchGrid::ResetForTest() {
  Clear();
  // With zero scales every finite position maps to cell 0 until Build succeeds.
  xMin = xScale = zMin = zScale = 0.0f;
  queryKey = 0;
}
