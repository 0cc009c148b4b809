/*
 * Crosses the two edges that leave b and divides by the length, so swapping a and c turns the
 * normal round.
 */
#include "presentation/triangle_normal.h"

#include <cmath>

int TriangleNormal(const VornVec3& a, const VornVec3& b, const VornVec3& c, VornVec3* normal) {
  const float ux = a.x - b.x, uy = a.y - b.y, uz = a.z - b.z;
  const float vx = c.x - b.x, vy = c.y - b.y, vz = c.z - b.z;
  VornVec3 n{uy * vz - uz * vy, uz * vx - ux * vz, ux * vy - uy * vx};
  const float len = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
  // Written negated so that a NaN length also counts as degenerate.
  if (!(len > 0.0f)) {
    if (normal) *normal = n;
    return -1;
  }
  if (normal) *normal = {n.x / len, n.y / len, n.z / len};
  return 0;
}
