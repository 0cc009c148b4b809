// A bounding-volume hierarchy over a mesh's triangles for the hit test. Each
// triangle enters as the box round its test sphere (its centre and radius), so a
// probe set's sphere visits only the branches it can reach: a long one-mesh wall
// costs a few boxes a query instead of a pass over every triangle. Built when the
// mesh's triangle data is computed; leaves hold 2 to 4 triangles, so there are at
// most as many nodes as triangles plus one (32 bytes each, plus 4 bytes a triangle).
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/maths.h"

struct VornTriangle;

class TriangleTree {
 public:
  static constexpr uint32_t kLeafTriangles = 4;
  // Meshes this small keep the plain pass: a tree would not save a test.
  static constexpr size_t kMinTriangles = 16;

  void Build(const std::vector<VornTriangle>& triangles);
  void Clear();
  // Whether the tree was built over `count` triangles; a mesh whose triangle list
  // changed since is not pruned.
  bool Covers(size_t count) const { return built_ && count == triangleCount_; }
  // Appends to `out`, in ascending order, every triangle whose sphere may come
  // within `reach` of p: each one the exact sphere test can pass, and a few more.
  // A point or reach that is not finite (or beyond 1e18) gets every triangle.
  void Query(const VornVec3& p, float reach, std::vector<uint32_t>& out) const;
  size_t NodeCount() const { return nodes_.size(); }
  size_t Bytes() const;

 private:
  // An inner node (count 0) has its children at its own index + 1 and at `first`;
  // a leaf holds order_[first .. first + count).
  struct Node {
    float lo[3], hi[3];
    uint32_t first, count;
  };
  uint32_t BuildRange(uint32_t begin, uint32_t end, const std::vector<VornVec3>& centres,
                      const std::vector<VornVec3>& lows, const std::vector<VornVec3>& highs);

  std::vector<Node> nodes_;
  std::vector<uint32_t> order_;
  // Triangles whose centre or radius is not finite (or beyond 1e18): the exact
  // test cannot rule them out, so every query returns them.
  std::vector<uint32_t> unbounded_;
  size_t triangleCount_ = 0;
  bool built_ = false;
};
