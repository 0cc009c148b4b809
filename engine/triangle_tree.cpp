#include "engine/triangle_tree.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "engine/mesh.h"

namespace {

// Relative slack on the boxes and the query: far above the few float roundings of
// the exact test (about 1e-7 each), so the tree never drops a triangle that test
// would pass.
constexpr double kSlack = 1e-5;
constexpr double kFloor = 1e-6;  // m, for spheres at the origin
// Beyond this the exact test's float squares overflow and it rules nothing out;
// such triangles and queries are not pruned either.
constexpr double kHuge = 1e18;

bool Moderate(double v) { return std::fabs(v) < kHuge; }  // false for NaN too
bool Moderate(const VornVec3& v) { return Moderate(v.x) && Moderate(v.y) && Moderate(v.z); }

// Rounded away from the box's inside; past the float range is infinite.
float Low(double v) { return v < -FLT_MAX ? -INFINITY : std::nextafter(static_cast<float>(v), -INFINITY); }
float High(double v) { return v > FLT_MAX ? INFINITY : std::nextafter(static_cast<float>(v), INFINITY); }

double Axis(const VornVec3& v, int k) { return k == 0 ? v.x : k == 1 ? v.y : v.z; }

}  // namespace

void TriangleTree::Clear() {
  nodes_ = {};
  order_ = {};
  unbounded_ = {};
  triangleCount_ = 0;
  built_ = false;
}

void TriangleTree::Build(const std::vector<VornTriangle>& triangles) {
  Clear();
  const size_t n = triangles.size();
  if (n < kMinTriangles || n > UINT32_MAX / 2) return;
  std::vector<VornVec3> centres(n), lows(n), highs(n);
  order_.reserve(n);
  for (uint32_t i = 0; i < n; ++i) {
    const VornTriangle& t = triangles[i];
    if (!Moderate(t.centre) || !Moderate(t.radius)) {
      unbounded_.push_back(i);
      continue;
    }
    const double c[3] = {t.centre.x, t.centre.y, t.centre.z};
    const double big = std::max({std::fabs(c[0]), std::fabs(c[1]), std::fabs(c[2])});
    // The sphere's radius as the test adds it may be negative; its size is not.
    const double s = std::fabs(static_cast<double>(t.radius)) * (1.0 + kSlack) + kSlack * big + kFloor;
    centres[i] = t.centre;
    lows[i] = {Low(c[0] - s), Low(c[1] - s), Low(c[2] - s)};
    highs[i] = {High(c[0] + s), High(c[1] + s), High(c[2] + s)};
    order_.push_back(i);
  }
  nodes_.reserve(order_.size() + 1);
  if (!order_.empty()) BuildRange(0, static_cast<uint32_t>(order_.size()), centres, lows, highs);
  triangleCount_ = n;
  built_ = true;
}

// Median splits halve every range, so the depth stays below 32 for any count and
// the recursion and the query's stack are bounded.
uint32_t TriangleTree::BuildRange(uint32_t begin, uint32_t end, const std::vector<VornVec3>& centres,
                                  const std::vector<VornVec3>& lows, const std::vector<VornVec3>& highs) {
  const uint32_t index = static_cast<uint32_t>(nodes_.size());
  nodes_.push_back({});
  Node node{};
  double cmin[3] = {INFINITY, INFINITY, INFINITY}, cmax[3] = {-INFINITY, -INFINITY, -INFINITY};
  for (int k = 0; k < 3; ++k) node.lo[k] = INFINITY, node.hi[k] = -INFINITY;
  for (uint32_t i = begin; i < end; ++i) {
    const uint32_t t = order_[i];
    for (int k = 0; k < 3; ++k) {
      node.lo[k] = std::min(node.lo[k], static_cast<float>(Axis(lows[t], k)));
      node.hi[k] = std::max(node.hi[k], static_cast<float>(Axis(highs[t], k)));
      cmin[k] = std::min(cmin[k], Axis(centres[t], k));
      cmax[k] = std::max(cmax[k], Axis(centres[t], k));
    }
  }
  if (end - begin <= kLeafTriangles) {
    node.first = begin;
    node.count = end - begin;
    nodes_[index] = node;
    return index;
  }
  int axis = 0;
  for (int k = 1; k < 3; ++k)
    if (cmax[k] - cmin[k] > cmax[axis] - cmin[axis]) axis = k;
  const uint32_t mid = begin + (end - begin) / 2;
  std::nth_element(order_.begin() + begin, order_.begin() + mid, order_.begin() + end, [&](uint32_t a, uint32_t b) {
    const double ca = Axis(centres[a], axis), cb = Axis(centres[b], axis);
    return ca < cb || (ca == cb && a < b);
  });
  BuildRange(begin, mid, centres, lows, highs);
  node.first = BuildRange(mid, end, centres, lows, highs);
  node.count = 0;
  nodes_[index] = node;
  return index;
}

void TriangleTree::Query(const VornVec3& p, float reach, std::vector<uint32_t>& out) const {
  if (!built_) return;
  const size_t start = out.size();
  if (!Moderate(p) || !Moderate(reach)) {
    for (uint32_t i = 0; i < triangleCount_; ++i) out.push_back(i);
    return;
  }
  out.insert(out.end(), unbounded_.begin(), unbounded_.end());
  const double lim = std::fabs(static_cast<double>(reach)) * (1.0 + kSlack) + kFloor;
  const double lim2 = lim * lim;
  const double q[3] = {p.x, p.y, p.z};
  uint32_t stack[64];
  int top = 0;
  if (!nodes_.empty()) stack[top++] = 0;
  while (top > 0) {
    const uint32_t at = stack[--top];
    const Node& node = nodes_[at];
    double d2 = 0.0;
    for (int k = 0; k < 3; ++k) {
      const double d = q[k] < node.lo[k] ? node.lo[k] - q[k] : q[k] > node.hi[k] ? q[k] - node.hi[k] : 0.0;
      d2 += d * d;
    }
    if (d2 > lim2) continue;
    if (node.count > 0) {
      out.insert(out.end(), order_.begin() + node.first, order_.begin() + node.first + node.count);
      continue;
    }
    stack[top++] = node.first;
    stack[top++] = at + 1;
  }
  std::sort(out.begin() + static_cast<std::ptrdiff_t>(start), out.end());
}

size_t TriangleTree::Bytes() const {
  return nodes_.capacity() * sizeof(Node) + (order_.capacity() + unbounded_.capacity()) * sizeof(uint32_t);
}
