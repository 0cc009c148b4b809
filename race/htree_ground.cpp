// Ground preparation: the track scene's ground triangles turned into a list of
// triangles with shared corners and midpoints, smoothed heights, refined cells
// and overlap flags.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "common/trace.h"
#include "engine/instance.h"
#include "engine/material.h"
#include "engine/mesh.h"
#include "engine/scene.h"
#include "engine/vidman.h"
#include "presentation/specialfx.h"
#include "presentation/util.h"
#include "race/htree.h"
#include "shell/plrfile.h"

namespace {

// The bit pattern makes the lookup exact: two coordinates share a key when they compare equal,
// with no tolerance. Corners that differ in the last bit therefore become separate vertices and
// their triangles are not joined.
uint32_t FloatKey(float v) {
  if (v == 0.0f) v = 0.0f;  // -0.0 is the same point as 0.0
  uint32_t u;
  std::memcpy(&u, &v, sizeof u);
  return u;
}
uint64_t DoubleKey(double v) {
  if (v == 0.0) v = 0.0;
  uint64_t u;
  std::memcpy(&u, &v, sizeof u);
  return u;
}

constexpr float kInf = std::numeric_limits<float>::infinity();

// Half open in the same sense as the descent in FindOrInsertCorner, where a coordinate equal to
// the node's goes to the low side. So the low bound is excluded and the high bound included;
// changing one of the two without the other would place points in the wrong subtree.
bool InRegion(const HatVertex& v, float x, float z) { return v.x0 < x && x <= v.x1 && v.z0 < z && z <= v.z1; }

}  // namespace

void HatTriangleList::Reserve(int32_t n) {
  if (n > 0) triangles.reserve(static_cast<size_t>(n));
}

void HatTriangleList::Clear() {
  triangles = {};
  vertices = {};
  cornerHash_ = {};
  midHash_ = {};
  cornerRoot = -1;
  lastCorner_ = -1;
}

// Returns an index, since push_back may move the array: a reference into `vertices` taken before
// this call must not be used after it. The height h starts equal to y, so a list that is never
// smoothed is fitted on its raw heights.
int32_t HatTriangleList::NewVertex(const HatPoint& p, bool midpoint) {
  HatVertex v;
  v.x = p.x;
  v.y = p.y;
  v.z = p.z;
  v.h = p.y;
  v.midpoint = midpoint;
  vertices.push_back(v);
  return static_cast<int32_t>(vertices.size() - 1);
}

// The same tree a descent from the root builds: an existing (x, z) is found by its
// hash, a new point is placed by climbing from a nearby node to the first ancestor
// whose region holds it and descending from there.
// The deepest node near the point whose region holds it: the triangle's corners
// placed so far, the corners of their triangles and the last node inserted, each
// climbing a few levels. The root when none does.
int32_t HatTriangleList::StartNode(const HatPoint& p, const int32_t* near, int count) const {
  int32_t best = cornerRoot;
  auto consider = [&](int32_t v) {
    if (v < 0) return;
    // A corner that shares its (x, z) with an earlier one hangs on that node's y chain and has no
    // region or parent of its own. The hash leads from it to the chain's head, which is the real
    // tree node.
    v = cornerHash_.at(static_cast<uint64_t>(FloatKey(vertices[static_cast<size_t>(v)].x)) << 32 |
                       FloatKey(vertices[static_cast<size_t>(v)].z));
    for (int up = 0; up < 8 && v >= 0; ++up, v = vertices[static_cast<size_t>(v)].parent) {
      // Climbing only gets shallower, so once v is no deeper than the best node found, nothing
      // further up can improve on it.
      if (vertices[static_cast<size_t>(v)].depth <= vertices[static_cast<size_t>(best)].depth) return;
      if (InRegion(vertices[static_cast<size_t>(v)], p.x, p.z)) {
        best = v;
        return;
      }
    }
  };
  consider(lastCorner_);
  for (int i = 0; i < count; ++i) {
    consider(near[i]);
    const HatVertex& c = vertices[static_cast<size_t>(near[i])];
    // triangleCount goes on past the eleven stored entries, so it has to be limited before it
    // indexes the list.
    const uint32_t n = std::min<uint32_t>(c.triangleCount, HatVertex::kMaxTriangles);
    for (uint32_t k = 0; k < n; ++k)
      for (int s = 0; s < 6; s += 2) consider(triangles[static_cast<size_t>(c.triangles[k])].vertices[s]);
  }
  return best;
}

// Corners are keyed by plan position, with heights at one position on a chain. A bridge corner at
// (10, 20) and height 6 above a road corner at (10, 20) and height 0 gives one tree node and one
// chained vertex, so the two surfaces are not welded together.
int32_t HatTriangleList::FindOrInsertCorner(const HatPoint& p, const int32_t* near, int count) {
  const uint64_t key = static_cast<uint64_t>(FloatKey(p.x)) << 32 | FloatKey(p.z);
  const auto found = cornerHash_.find(key);
  if (found != cornerHash_.end()) {
    int32_t v = found->second;
    for (;;) {
      if (vertices[static_cast<size_t>(v)].y == p.y) return v;
      const int32_t nx = vertices[static_cast<size_t>(v)].next;
      if (nx < 0) break;
      v = nx;
    }
    const int32_t n = NewVertex(p, false);
    vertices[static_cast<size_t>(v)].next = n;
    return n;
  }
  // The vertex is created before any reference is taken below, since growing the array would leave
  // such a reference dangling.
  const int32_t n = NewVertex(p, false);
  cornerHash_.emplace(key, n);
  lastCorner_ = n;
  if (cornerRoot < 0) {
    cornerRoot = n;
    HatVertex& r = vertices[static_cast<size_t>(n)];
    // The root covers the whole plane, which is why StartNode can fall back on it for any finite
    // point.
    r.x0 = r.z0 = -kInf;
    r.x1 = r.z1 = kInf;
    return n;
  }
  int32_t at = StartNode(p, near, count);
  for (;;) {
    HatVertex& v = vertices[static_cast<size_t>(at)];
    // Children are 0 for greater x and z, 1 for greater z alone, 2 for greater x alone and 3 for
    // neither. The child's region is its parent's cut at the parent's point: below a root at x =
    // 10, a point at x = 12 gets (10, inf] and one at x = 10 gets (-inf, 10].
    const bool gx = p.x > v.x, gz = p.z > v.z;
    const int child = gz ? (gx ? 0 : 1) : (gx ? 2 : 3);
    if (v.children[child] >= 0) {
      at = v.children[child];
      continue;
    }
    v.children[child] = n;
    HatVertex& c = vertices[static_cast<size_t>(n)];
    c.parent = at;
    c.depth = v.depth + 1;
    c.x0 = gx ? v.x : v.x0;
    c.x1 = gx ? v.x1 : v.x;
    c.z0 = gz ? v.z : v.z0;
    c.z1 = gz ? v.z1 : v.z;
    return n;
  }
}

// Keyed by the position the midpoint had when it was created. SmoothHeights rewrites midpoint
// heights without touching these keys, and in this file each list is filled before it is smoothed.
int32_t HatTriangleList::FindOrInsertMidpoint(const HatPoint& p) {
  const MidKey key{FloatKey(p.x), FloatKey(p.z), DoubleKey(p.y)};
  const auto found = midHash_.find(key);
  if (found != midHash_.end()) return found->second;
  const int32_t n = NewVertex(p, true);
  midHash_.emplace(key, n);
  return n;
}

// Each edge first looks for a triangle already holding both of its corners and takes over that
// triangle's midpoint, so neighbours share one vertex and with it one edge height. The exact hash
// is the second chance, for instance when a corner has more triangles than its list stores.
int32_t HatTriangleList::AddTriangle(const HatPoint& a, const HatPoint& b, const HatPoint& c, uint32_t key,
                                     const double* mids) {
  const int32_t ti = static_cast<int32_t>(triangles.size());
  triangles.emplace_back();
  triangles.back().SetSurfaceKey(key);
  const HatPoint corners[3] = {a, b, c};
  int32_t cv[3];
  cv[0] = FindOrInsertCorner(a, nullptr, 0);
  cv[1] = FindOrInsertCorner(b, cv, 1);
  cv[2] = FindOrInsertCorner(c, cv, 2);
  int32_t mv[3];
  for (int e = 0; e < 3; ++e) {
    const int32_t g = cv[e], f = cv[(e + 1) % 3];
    mv[e] = -1;
    const HatVertex& gv = vertices[static_cast<size_t>(g)];
    const HatVertex& fv = vertices[static_cast<size_t>(f)];
    const uint32_t gn = std::min<uint32_t>(gv.triangleCount, HatVertex::kMaxTriangles);
    const uint32_t fn = std::min<uint32_t>(fv.triangleCount, HatVertex::kMaxTriangles);
    // A triangle in both corners' lists contains both ends of the edge. The new triangle is not in
    // any list yet, so it cannot be found here.
    for (uint32_t i = 0; i < gn && mv[e] < 0; ++i) {
      const int32_t other = gv.triangles[i];
      bool shared = false;
      for (uint32_t k = 0; k < fn; ++k) shared = shared || fv.triangles[k] == other;
      if (!shared) continue;
      const HatTriangle& t = triangles[static_cast<size_t>(other)];
      for (int k = 0; k < 3 && mv[e] < 0; ++k) {
        if (t.vertices[2 * k] != g) continue;
        // Neighbours usually run along a shared edge in opposite directions, so f may come before
        // or after g. With g in slot 0, f in slot 4 gives the midpoint in slot 5, and f in slot 2
        // gives the one in slot 1.
        const int before = (k + 2) % 3, after = (k + 1) % 3;
        if (t.vertices[2 * before] == f) mv[e] = t.vertices[2 * before + 1];
        else if (t.vertices[2 * after] == f) mv[e] = t.vertices[2 * k + 1];
      }
    }
    if (mv[e] < 0) {
      const HatPoint& p = corners[e];
      const HatPoint& q = corners[(e + 1) % 3];
      // The sum does not depend on the order of p and q, so both directions of an edge produce the
      // same bits and the same hash key.
      mv[e] = FindOrInsertMidpoint({(p.x + q.x) * 0.5f, (p.y + q.y) * 0.5, (p.z + q.z) * 0.5f});
    }
  }
  HatTriangle& t = triangles[static_cast<size_t>(ti)];
  for (int e = 0; e < 3; ++e) {
    t.vertices[2 * e] = cv[e];
    t.vertices[2 * e + 1] = mv[e];
  }
  // Registers the triangle with its midpoints as well as its corners, because smoothing walks the
  // fan of both. The count keeps rising when the list is full, which is how ComputeSmoothedHeight
  // recognises a fan it does not know completely.
  for (int32_t v : t.vertices) {
    HatVertex& vx = vertices[static_cast<size_t>(v)];
    if (vx.triangleCount < HatVertex::kMaxTriangles) vx.triangles[vx.triangleCount] = ti;
    if (vx.triangleCount < UINT32_MAX) ++vx.triangleCount;
  }
  // Replaces the starting height of the midpoints, not their position. A midpoint shared by two
  // triangles keeps the height given last.
  if (mids)
    for (int e = 0; e < 3; ++e) vertices[static_cast<size_t>(mv[e])].h = mids[e];
  return ti;
}

// Takes the smoothed h, not y, and pairs mid[k] with the edge from corner k to corner k + 1, the
// order the fit expects.
HatFitInput HatTriangleList::FitInputOf(const HatTriangle& t) const {
  HatFitInput in;
  for (int k = 0; k < 3; ++k) {
    const HatVertex& c = vertices[static_cast<size_t>(t.vertices[2 * k])];
    in.x[k] = c.x;
    in.z[k] = c.z;
    in.h[k] = c.h;
    in.mid[k] = vertices[static_cast<size_t>(t.vertices[2 * k + 1])].h;
  }
  in.surfaceIndex = t.surfaceIndex;
  in.overlap = t.overlap;
  return in;
}

int32_t HatTriangleList::LinkTriangles() {
  for (size_t i = 0; i < triangles.size(); ++i)
    triangles[i].next = i + 1 < triangles.size() ? static_cast<int32_t>(i + 1) : -1;
  return triangles.empty() ? -1 : 0;
}

// Every corner is either a tree node or on a y chain, so counting the vertices that are not
// midpoints gives the length of the order NumberTree produces.
int32_t HatTriangleList::CountTree() const {
  int32_t n = 0;
  for (const HatVertex& v : vertices) n += v.midpoint ? 0 : 1;
  return n;
}

void HatTriangleList::NumberTree(std::vector<int32_t>& order) {
  order.clear();
  if (cornerRoot < 0) return;
  std::vector<int32_t> stack{cornerRoot};
  while (!stack.empty()) {
    const int32_t v = stack.back();
    stack.pop_back();
    HatVertex& vx = vertices[static_cast<size_t>(v)];
    vx.index = static_cast<int32_t>(order.size());
    order.push_back(v);
    // The stack hands entries back in reverse, so the y chain goes in first and child 0 last.
    // Child 0 with its whole subtree is then numbered first and the chain after all four children.
    if (vx.next >= 0) stack.push_back(vx.next);
    for (int c = 3; c >= 0; --c)
      if (vx.children[c] >= 0) stack.push_back(vx.children[c]);
  }
}

namespace {

struct D3 {
  double x, y, z;
};
D3 Sub(D3 a, D3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
D3 Cross(D3 a, D3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
double Dot(D3 a, D3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
// A zero vector comes back unchanged instead of as NaN. For a spoke that points straight up the
// cross product with the vertical is zero, a1 and b1 below become 0, and the spoke is passed over.
D3 Normalised(D3 a) {
  const double l = std::sqrt(Dot(a, a));
  return l > 0 ? D3{a.x / l, a.y / l, a.z / l} : a;
}
D3 Pos(const HatVertex& v) { return {v.x, v.y, v.z}; }

// Neighbours of each slot of a triangle, in fan order.
constexpr int kFan[6][4] = {{1, 5, -1, -1}, {2, 3, 5, 0}, {3, 1, -1, -1},
                            {4, 5, 1, 2},   {5, 3, -1, -1}, {0, 1, 3, 4}};

}  // namespace

// Moves a vertex towards the chords that its neighbours span across it, so that facets meet in a
// rounder profile. It reads positions (x, y, z) and writes h alone, so the result does not depend
// on the order in which vertices are visited. A vertex with a single triangle, or with more than
// its list can hold, keeps the height it has.
void HatTriangleList::ComputeSmoothedHeight(int32_t vi) {
  HatVertex& v = vertices[static_cast<size_t>(vi)];
  if (v.triangleCount < 2 || v.triangleCount > static_cast<uint32_t>(HatVertex::kMaxTriangles)) return;
  struct Entry {
    int32_t n, surface, prev = -1, next = -1;
  };
  // Eleven triangles with at most four spokes each give at most 44 entries.
  Entry entries[44];
  int count = 0;
  for (uint32_t i = 0; i < v.triangleCount; ++i) {
    const HatTriangle& t = triangles[static_cast<size_t>(v.triangles[i])];
    const D3 a = Pos(vertices[static_cast<size_t>(t.vertices[0])]);
    const D3 b = Pos(vertices[static_cast<size_t>(t.vertices[2])]);
    const D3 c = Pos(vertices[static_cast<size_t>(t.vertices[4])]);
    const D3 n = Cross(Sub(a, b), Sub(c, b));
    const double len = std::sqrt(Dot(n, n));
    // Leaves out degenerate triangles and those steeper than about 45.6 degrees, whose normal has
    // a vertical part below 0.7, so that a wall or kerb face does not bend the ground beside it.
    if (!(len > 0) || n.y / len < 0.7) continue;
    // A key byte of 255 means that the surface index identifies the surface; another value is used
    // as the identity itself. Entries are kept per surface, so ground of different surfaces is not
    // smoothed across their border.
    const int32_t sid = t.keyByte == 255 ? t.surfaceIndex : t.keyByte;
    int slot = 0;
    while (slot < 6 && t.vertices[slot] != vi) ++slot;
    if (slot == 6) continue;
    int seq[4];
    int len_seq = 0;
    // Lists the vertices around vi in turning order. Inside one triangle a corner sees two spokes
    // and a midpoint four, for example slots 2, 3, 5, 0 around slot 1.
    for (int k : kFan[slot])
      if (k >= 0) seq[len_seq++] = t.vertices[k];
    for (int k = 0; k < len_seq; ++k) {
      Entry* e = nullptr;
      for (int m = 0; m < count; ++m)
        if (entries[m].n == seq[k] && entries[m].surface == sid) e = &entries[m];
      if (!e) {
        if (count == 44) continue;
        e = &entries[count++];
        *e = Entry{seq[k], sid};
      }
      // The last spoke of one triangle is the first of the next, so one supplies prev and the
      // other next. The first value found stays. A spoke on the rim of the fan keeps one side at
      // -1 and is dropped in the loop below.
      if (k > 0 && e->prev < 0) e->prev = seq[k - 1];
      if (k + 1 < len_seq && e->next < 0) e->next = seq[k + 1];
    }
  }
  const D3 vp = Pos(v);
  double sum = 0.0;
  for (int m = 0; m < count; ++m) {
    const Entry& e = entries[m];
    if (e.prev < 0 || e.next < 0) continue;
    const D3 d = Sub(Pos(vertices[static_cast<size_t>(e.n)]), vp);
    const D3 a = Sub(Pos(vertices[static_cast<size_t>(e.next)]), vp);
    const D3 b = Sub(Pos(vertices[static_cast<size_t>(e.prev)]), vp);
    // p is horizontal and square to the spoke, q is square to both and points upwards. In this
    // frame the two neighbours become points (a1, a2) and (b1, b2) of a cross-section with the
    // vertex at the origin.
    const D3 p = Normalised(Cross(d, {0, 1, 0}));
    const D3 q = Normalised(Cross(p, d));
    const double a1 = Dot(a, p), a2 = Dot(a, q), b1 = Dot(b, p), b2 = Dot(b, q);
    // The neighbours must lie on opposite sides of the spoke, or the chord between them does not
    // pass over the vertex. The form of the test also turns away NaN and the zero a1 that would be
    // divided by next.
    if (!((a1 > 0 && b1 < 0) || (a1 < 0 && b1 > 0))) continue;
    const double delta = std::fabs(std::atan(a2 / a1) - std::atan(b2 / b1));
    // A bend above 0.15 radians counts as a real edge and stays sharp.
    if (!(delta <= 0.15)) continue;
    // lambda is where the chord crosses the spoke, and dividing by q.y turns the distance along q
    // into a vertical one. For a crest with a = (2, -0.02), b = (-2, -0.02) and q.y = 1, lambda is
    // 0.5, offset -0.02 and delta about 0.02.
    const double lambda = a1 / (a1 - b1);
    const double offset = (a2 + lambda * (b2 - a2)) / q.y;
    // The weight falls from 0.5 for a flat section to 0 at 0.15 radians, so there is no jump at
    // the limit. The crest above gets about 0.433 and contributes about -0.0087.
    sum += offset * (1.0 - delta * 6.666666666666667) * 0.5;
  }
  // Not std::clamp: a NaN sum must not move the height.
  if (sum > 0.025) sum = 0.025;
  else if (sum < -0.025) sum = -0.025;
  else if (!(sum == sum)) sum = 0.0;
  v.h = v.y + sum;
}

// The passes must stay separate and in this order: the first needs the original y of all vertices,
// and the later ones borrow the midpoints' y as scratch space.
void HatTriangleList::SmoothHeights() {
  for (size_t i = 0; i < vertices.size(); ++i) ComputeSmoothedHeight(static_cast<int32_t>(i));
  for (const HatTriangle& t : triangles)
    for (int e = 0; e < 3; ++e) {
      const HatVertex& p = vertices[static_cast<size_t>(t.vertices[2 * e])];
      const HatVertex& q = vertices[static_cast<size_t>(t.vertices[(2 * e + 2) % 6])];
      // Holds the mean of the smoothed corner heights for the next pass. Corners keep their own y.
      vertices[static_cast<size_t>(t.vertices[2 * e + 1])].y = (p.h + q.h) * 0.5;
    }
  // Runs over vertices, not triangles, so a midpoint shared by two triangles is averaged once.
  // With corner heights 0 and 0.02 and a midpoint height of 0.03, y is 0.01 and h becomes 0.02.
  for (HatVertex& v : vertices)
    if (v.midpoint) v.h = (v.y + v.h) * 0.5;
  for (const HatTriangle& t : triangles)
    for (int e = 0; e < 3; ++e) {
      const HatVertex& p = vertices[static_cast<size_t>(t.vertices[2 * e])];
      const HatVertex& q = vertices[static_cast<size_t>(t.vertices[(2 * e + 2) % 6])];
      // Puts the midpoint back on the straight line between its corners' unsmoothed positions,
      // undoing the scratch use of y.
      HatVertex& m = vertices[static_cast<size_t>(t.vertices[2 * e + 1])];
      m.x = (p.x + q.x) * 0.5f;
      m.y = (p.y + q.y) * 0.5;
      m.z = (p.z + q.z) * 0.5f;
    }
}

namespace {

// Two cells count as the same surface at a point when they differ by less than half a millimetre.
bool CellsAgreeAt(const HatCell& a, const HatCell& b, double x, double z) {
  return std::fabs(a.HeightAt(x, z) - b.HeightAt(x, z)) < 0.0005;
}

// Work-list slots of one input triangle's sub-triangles S0..S3.
struct Quad {
  const HatTriangleList* w;
  // Relies on the order in which RefineTriangles adds the pieces: S0, S1 and S2 sit at corners 0,
  // 1 and 2 and S3 in the middle, with each corner piece holding its original corner in slot 2b.
  // Reordering those four calls breaks all the accessors below.
  int32_t first;
  int32_t V(int s, int slot) const { return w->triangles[static_cast<size_t>(first + s)].vertices[slot]; }
  const HatVertex& X(int s, int slot) const { return w->vertices[static_cast<size_t>(V(s, slot))]; }
  int32_t Corner(int b) const { return V(b, 2 * b); }
  int32_t Mid(int b) const { return V(b, (2 * b + 2) % 6); }
  // The points a quarter of the way from either end of edge b, found as midpoints of the two
  // pieces along it: for edge 0 these are slot 1 of S0 and slot 1 of S1.
  int32_t Quarter(int b, int which) const { return V(which == 0 ? b : (b + 1) % 3, 2 * b + 1); }
  // The midpoint of the inner edge that cuts off corner s, between the midpoints of the two edges
  // meeting there.
  int32_t Inner(int s) const {
    static constexpr int kSlot[3] = {3, 5, 1};
    return V(s, kSlot[s]);
  }
};

HatFitInput FromVertices(const HatTriangleList& w, const int32_t c[3], const int32_t m[3], const HatTriangle& t) {
  HatFitInput in;
  for (int k = 0; k < 3; ++k) {
    const HatVertex& v = w.vertices[static_cast<size_t>(c[k])];
    in.x[k] = v.x;
    in.z[k] = v.z;
    in.h[k] = v.h;
    in.mid[k] = w.vertices[static_cast<size_t>(m[k])].h;
  }
  in.surfaceIndex = t.surfaceIndex;
  in.overlap = t.overlap;
  return in;
}

// Cuts the triangle from the middle of edge a to the opposite corner cc. For a = 0 the halves are
// (c0, m01, c2) and (m01, c1, c2). In plan the middle of that cut is (A + B) / 4 + C / 2, exactly
// where Inner(cc) lies, so an existing vertex gives the height of the new edge.
void Half(const Quad& q, int a, int which, int32_t c[3], int32_t m[3]) {
  const int b = (a + 1) % 3, cc = (a + 2) % 3;
  if (which == 0) {
    c[0] = q.Corner(a), c[1] = q.Mid(a), c[2] = q.Corner(cc);
    m[0] = q.Quarter(a, 0), m[1] = q.Inner(cc), m[2] = q.Mid(cc);
  } else {
    c[0] = q.Mid(a), c[1] = q.Corner(b), c[2] = q.Corner(cc);
    m[0] = q.Quarter(a, 1), m[1] = q.Mid(b), m[2] = q.Inner(cc);
  }
}

HatCell FitWhole(const Quad& q) {
  const int32_t c[3] = {q.Corner(0), q.Corner(1), q.Corner(2)};
  const int32_t m[3] = {q.Mid(0), q.Mid(1), q.Mid(2)};
  HatCell p;
  FitHatCellPolynomial(p, FromVertices(*q.w, c, m, q.w->triangles[static_cast<size_t>(q.first)]), false);
  return p;
}

// Finds the fewest cells that still follow the refined heights. Returns 0 to keep all four pieces,
// 4 for one cell over the whole triangle, and a + 1 for the two halves that split edge a.
int ChooseRefinement(const Quad& q, const HatCell sub[3]) {
  const HatCell p = FitWhole(q);
  auto agrees = [&](const HatCell& cell, int32_t v) {
    const HatVertex& x = q.w->vertices[static_cast<size_t>(v)];
    return CellsAgreeAt(cell, p, x.x, x.z);
  };
  int failing = 0;
  bool fails[3];
  for (int b = 0; b < 3; ++b) {
    // Edge b can stay whole when the fine cells at its ends match the single cell at both quarter
    // points.
    fails[b] = !agrees(sub[b], q.Quarter(b, 0)) || !agrees(sub[(b + 1) % 3], q.Quarter(b, 1));
    failing += fails[b] ? 1 : 0;
  }
  // Halving splits one edge, so two edges that need splitting leave only the four pieces.
  if (failing >= 2) return 0;
  bool candidate[3] = {fails[0], fails[1], fails[2]};
  if (failing == 0) {
    if (agrees(sub[0], q.Inner(0)) && agrees(sub[1], q.Inner(1)) && agrees(sub[2], q.Inner(2))) return 4;
    // The edges fit but the interior does not: any of the three cuts may do, and the first that
    // passes is taken.
    candidate[0] = candidate[1] = candidate[2] = true;
  }
  const HatTriangle& t = q.w->triangles[static_cast<size_t>(q.first)];
  for (int a = 0; a < 3; ++a) {
    if (!candidate[a]) continue;
    HatCell half[2];
    for (int which = 0; which < 2; ++which) {
      int32_t c[3], m[3];
      Half(q, a, which, c, m);
      FitHatCellPolynomial(half[which], FromVertices(*q.w, c, m, t), false);
    }
    const HatVertex& ia = q.w->vertices[static_cast<size_t>(q.Inner(a))];
    const HatVertex& ib = q.w->vertices[static_cast<size_t>(q.Inner((a + 1) % 3))];
    if (CellsAgreeAt(half[0], sub[a], ia.x, ia.z) && CellsAgreeAt(half[1], sub[(a + 1) % 3], ib.x, ib.z))
      return a + 1;
  }
  return 0;
}

}  // namespace

// Cuts each triangle in four, smooths again on the finer mesh and merges back where fewer cells
// are enough. Empties `in` on the way; `out` receives finished heights and needs no further
// smoothing.
void HeightTree::RefineTriangles(HatTriangleList& in, HatTriangleList& out) {
  HatTriangleList work;
  const int32_t n = in.Count();
  work.Reserve(4 * n);
  for (const HatTriangle& t : in.triangles) {
    HatPoint p[6];
    for (int k = 0; k < 6; ++k) {
      const HatVertex& v = in.vertices[static_cast<size_t>(t.vertices[k])];
      // The smoothed height becomes the new y, so the second smoothing builds on the first.
      p[k] = {v.x, v.h, v.z};
    }
    const uint32_t key = t.GetSurfaceKey();
    work.AddTriangle(p[0], p[1], p[5], key);
    work.AddTriangle(p[1], p[2], p[3], key);
    work.AddTriangle(p[5], p[3], p[4], key);
    work.AddTriangle(p[3], p[5], p[1], key);
  }
  work.SmoothHeights();
  in.Clear();
  std::vector<uint8_t> codes(static_cast<size_t>(n));
  // All choices are made before the next loop changes any height, so a triangle's code does not
  // depend on where it stands in the list.
  for (int32_t i = 0; i < n; ++i) {
    const Quad q{&work, 4 * i};
    HatCell sub[3];
    for (int s = 0; s < 3; ++s)
      FitHatCellPolynomial(sub[s], work.FitInputOf(work.triangles[static_cast<size_t>(4 * i + s)]), false);
    codes[static_cast<size_t>(i)] = static_cast<uint8_t>(ChooseRefinement(q, sub));
  }
  for (int32_t i = 0; i < n; ++i) {
    const int code = codes[static_cast<size_t>(i)];
    if (code == 0) continue;
    const Quad q{&work, 4 * i};
    const HatCell p = FitWhole(q);
    for (int b = 0; b < 3; ++b) {
      // Along an edge that stays whole, the quarter points are moved onto the large cell. A
      // neighbour that is split there uses them as its edge midpoints, so both sides follow the
      // same curve without a step. With code 4 the comparison matches no edge and all three are
      // treated.
      if (b == code - 1) continue;
      for (int which = 0; which < 2; ++which) {
        HatVertex& v = work.vertices[static_cast<size_t>(q.Quarter(b, which))];
        // FitWhole reads corner and edge-middle heights but no quarter points, so these writes do
        // not affect the fits of later triangles.
        v.h = p.HeightAt(v.x, v.z);
      }
    }
  }
  out.Reserve(n);
  // The height h becomes the y of the new corner, and the midpoint heights are passed along
  // because AddTriangle would otherwise start them on the straight mean.
  auto emit = [&](const int32_t c[3], const int32_t m[3], uint32_t key) {
    HatPoint p[3];
    double mids[3];
    for (int k = 0; k < 3; ++k) {
      const HatVertex& v = work.vertices[static_cast<size_t>(c[k])];
      p[k] = {v.x, v.h, v.z};
      mids[k] = work.vertices[static_cast<size_t>(m[k])].h;
    }
    out.AddTriangle(p[0], p[1], p[2], key, mids);
  };
  for (int32_t i = 0; i < n; ++i) {
    const int code = codes[static_cast<size_t>(i)];
    const Quad q{&work, 4 * i};
    const uint32_t key = work.triangles[static_cast<size_t>(4 * i)].GetSurfaceKey();
    if (code == 0) {
      for (int s = 0; s < 4; ++s) {
        const int32_t c[3] = {q.V(s, 0), q.V(s, 2), q.V(s, 4)};
        const int32_t m[3] = {q.V(s, 1), q.V(s, 3), q.V(s, 5)};
        emit(c, m, key);
      }
    } else if (code == 4) {
      const int32_t c[3] = {q.Corner(0), q.Corner(1), q.Corner(2)};
      const int32_t m[3] = {q.Mid(0), q.Mid(1), q.Mid(2)};
      emit(c, m, key);
    } else {
      for (int which = 0; which < 2; ++which) {
        int32_t c[3], m[3];
        Half(q, code - 1, which, c, m);
        emit(c, m, key);
      }
    }
  }
  work.Clear();
}

// True when two edges cross in plan at a point more than 1 mm from all four ends. Edges that
// merely meet at a common corner, parallel edges and the same edge in either direction give false,
// so ordinary neighbours are not reported.
bool EdgesCross(double p0x, double p0z, double p1x, double p1z, double q0x, double q0z, double q1x, double q1z) {
  if ((p0x == q0x && p0z == q0z && p1x == q1x && p1z == q1z) ||
      (p0x == q1x && p0z == q1z && p1x == q0x && p1z == q0z))
    return false;
  if (p1x == p0x) {
    std::swap(p0x, q0x);
    std::swap(p0z, q0z);
    std::swap(p1x, q1x);
    std::swap(p1z, q1z);
    if (p1x == p0x) return false;
  }
  const double rx = p1x - p0x, rz = p1z - p0z, sx = q1x - q0x, sz = q1z - q0z;
  const double denom = rx * sz - rz * sx;
  if (denom == 0.0) return false;
  const double wx = q0x - p0x, wz = q0z - p0z;
  // u is the position of the crossing along p and t along q, both from 0 to 1. Multiplied by the
  // lengths below they become metres: u = 0.00005 on a 10 m edge is 0.5 mm from its end and does
  // not count.
  const double u = (wx * sz - wz * sx) / denom;
  const double t = (wx * rz - wz * rx) / denom;
  if (!(t > 0 && t < 1 && u > 0 && u < 1)) return false;
  const double lp = std::sqrt(rx * rx + rz * rz), lq = std::sqrt(sx * sx + sz * sz);
  return u * lp > 0.001 && u * lp < lp - 0.001 && t * lq > 0.001 && t * lq < lq - 0.001;
}

namespace {

// A triangle in plan view with its edge lines moved 1 mm inwards, each formed once
// for every pair the sweep tests it in.
struct PlanTri {
  float x[3], z[3];
  float a[3], b[3], c[3];  // inside the moved edge j when a x + b z > c
};

PlanTri PlanOf(const HatTriangleList& l, const HatTriangle& t) {
  PlanTri p;
  for (int k = 0; k < 3; ++k) {
    const HatVertex& v = l.vertices[static_cast<size_t>(t.vertices[2 * k])];
    p.x[k] = v.x;
    p.z[k] = v.z;
  }
  for (int j = 0; j < 3; ++j) {
    const int q = (j + 1) % 3, r = (j + 2) % 3;
    float a = p.z[j] - p.z[q], b = p.x[q] - p.x[j];
    float c = b * p.z[j] + a * p.x[j];
    // The third corner decides which side is inside, so the test works for either winding.
    if (a * p.x[r] + b * p.z[r] < c) {
      a = -a;
      b = -b;
      c = -c;
    }
    // a and b are not normalised, so 1 mm has to be scaled by the edge length. An edge from (0, 0)
    // to (10, 0) with the third corner at (0, 5) gives a = 0, b = 10 and c = 0.01, hence inside
    // from z > 0.001.
    c += 0.001f * std::sqrt(a * a + b * b);
    p.a[j] = a, p.b[j] = b, p.c[j] = c;
  }
  return p;
}

bool InsideMoved(const PlanTri& t, float x, float z) {
  for (int j = 0; j < 3; ++j)
    if (!(t.a[j] * x + t.b[j] * z > t.c[j])) return false;
  return true;
}

// Triangles overlap when a corner of one lies inside the other or when their edges cross; the
// second case covers shapes like a star, where no corner is inside. The 1 mm margins keep
// triangles that share an edge from counting.
bool Overlaps(const PlanTri& t1, const PlanTri& t2) {
  for (int k = 0; k < 3; ++k)
    if (InsideMoved(t1, t2.x[k], t2.z[k]) || InsideMoved(t2, t1.x[k], t1.z[k])) return true;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      if (EdgesCross(t1.x[i], t1.z[i], t1.x[(i + 1) % 3], t1.z[(i + 1) % 3], t2.x[j], t2.z[j], t2.x[(j + 1) % 3],
                     t2.z[(j + 1) % 3]))
        return true;
  return false;
}

}  // namespace

void HatTriangleList::FlagOverlaps() {
  struct Box {
    float x0, x1, z0, z1;
    int32_t t;
  };
  std::vector<Box> boxes;
  std::vector<PlanTri> plans;
  boxes.reserve(triangles.size());
  plans.reserve(triangles.size());
  for (size_t i = 0; i < triangles.size(); ++i) {
    // AddTriangle leaves the flag at 1, so it is cleared for the whole list before the early
    // return further down.
    triangles[i].overlap = 0;
    plans.push_back(PlanOf(*this, triangles[i]));
    const PlanTri& p = plans.back();
    // The box carries the triangle's index because boxes are removed and sorted afterwards, while
    // `plans` stays in triangle order.
    boxes.push_back({std::min({p.x[0], p.x[1], p.x[2]}), std::max({p.x[0], p.x[1], p.x[2]}),
                     std::min({p.z[0], p.z[1], p.z[2]}), std::max({p.z[0], p.z[1], p.z[2]}),
                     static_cast<int32_t>(i)});
  }
  // A box with a NaN corner meets no other (every comparison with it is false).
  std::erase_if(boxes, [](const Box& b) {
    return !std::isfinite(b.x0) || !std::isfinite(b.x1) || !std::isfinite(b.z0) || !std::isfinite(b.z1);
  });
  if (boxes.size() < 2) return;
  // The sweep order: within a grid cell pairs are met, and their triangles passed to
  // Overlaps, in the order of one sweep along x over the whole list.
  std::stable_sort(boxes.begin(), boxes.end(), [](const Box& a, const Box& b) { return a.x0 < b.x0; });

  // A sweep along x alone meets every box whose x range it shares: on a long
  // straight along z that is the whole straight. So the boxes go into a plan grid
  // first, its cell the median box size, doubled while the boxes would take more
  // than 8 cells each on average.
  double ox = boxes[0].x0, oz = boxes[0].z0, far_x = ox, far_z = oz;
  std::vector<double> sizes;
  sizes.reserve(boxes.size());
  for (const Box& b : boxes) {
    oz = std::min<double>(oz, b.z0);
    far_x = std::max<double>(far_x, b.x1);
    far_z = std::max<double>(far_z, b.z1);
    sizes.push_back(std::max<double>(static_cast<double>(b.x1) - b.x0, static_cast<double>(b.z1) - b.z0));
  }
  std::nth_element(sizes.begin(), sizes.begin() + static_cast<std::ptrdiff_t>(sizes.size() / 2), sizes.end());
  double cell = sizes[sizes.size() / 2];
  const double span = std::max(far_x - ox, far_z - oz);
  // At most 2^20 cells a side, and a cell of some extent.
  if (!(cell >= span / 1048576.0)) cell = span / 1048576.0;
  if (!(cell > 0)) cell = 1.0;
  auto column = [&](float v) { return static_cast<uint64_t>((v - ox) / cell); };
  auto row = [&](float v) { return static_cast<uint64_t>((v - oz) / cell); };
  // The limit on entries keeps memory proportional to the number of triangles, even with a few
  // huge boxes among many small ones.
  const uint64_t budget = 8 * static_cast<uint64_t>(boxes.size());
  uint64_t count = 0;
  for (int doubling = 0; doubling < 64; ++doubling, cell *= 2) {
    count = 0;
    for (const Box& b : boxes) {
      // A box over columns 2 to 4 of a single row takes 3 entries. Once a cell is wider than the
      // whole ground each box takes at most a few, so the doubling comes to an end within the
      // budget.
      count += (column(b.x1) - column(b.x0) + 1) * (row(b.z1) - row(b.z0) + 1);
      if (count > budget) break;
    }
    if (count <= budget) break;
  }
  struct Entry {
    uint64_t cell;
    uint32_t box;  // position in the sweep order
  };
  std::vector<Entry> entries;
  entries.reserve(std::min(count, budget));
  for (size_t i = 0; i < boxes.size(); ++i) {
    const Box& b = boxes[i];
    // Column and row each fit in 32 bits because of the limit of 2^20 cells a side, so the packed
    // key is unique for a cell.
    for (uint64_t cx = column(b.x0); cx <= column(b.x1); ++cx)
      for (uint64_t cz = row(b.z0); cz <= row(b.z1); ++cz) entries.push_back({cx << 32 | cz, static_cast<uint32_t>(i)});
  }
  // Brings the boxes of one cell together and keeps them in ascending x0 within it, which the
  // early exit of the inner loop depends on.
  std::sort(entries.begin(), entries.end(),
            [](const Entry& a, const Entry& b) { return a.cell != b.cell ? a.cell < b.cell : a.box < b.box; });

  for (size_t first = 0; first < entries.size();) {
    size_t last = first;
    while (last < entries.size() && entries[last].cell == entries[first].cell) ++last;
    const uint64_t cx = entries[first].cell >> 32, cz = entries[first].cell & 0xFFFFFFFFu;
    for (size_t i = first; i < last; ++i) {
      const Box& bi = boxes[entries[i].box];
      for (size_t j = i + 1; j < last && boxes[entries[j].box].x0 <= bi.x1; ++j) {
        const Box& bj = boxes[entries[j].box];
        if (!(bi.z1 > bj.z0 && bi.z0 < bj.z1)) continue;
        // A pair whose boxes share several cells is taken in one: the cell of the
        // corner where their overlap starts.
        if (column(bj.x0) != cx || row(std::max(bi.z0, bj.z0)) != cz) continue;
        HatTriangle& a = triangles[static_cast<size_t>(bi.t)];
        HatTriangle& b = triangles[static_cast<size_t>(bj.t)];
        if (a.overlap && b.overlap) continue;  // nothing left to learn from this pair
        if (Overlaps(plans[static_cast<size_t>(bi.t)], plans[static_cast<size_t>(bj.t)])) a.overlap = b.overlap = 1;
      }
    }
    first = last;
  }
}

namespace {

// Halves a triangle's longest edge until every edge is at most 150 m, handing each
// piece to `piece` in the order the halves were always added; stops when `piece`
// returns false. An explicit stack: a 100 km edge halves many times.
template <typename Piece>
void SplitLongEdges(const HatPoint& a, const HatPoint& b, const HatPoint& c, Piece&& piece) {
  struct Tri {
    HatPoint a, b, c;
  };
  std::vector<Tri> stack{{a, b, c}};
  auto sq = [](const HatPoint& p, const HatPoint& q) {
    const double dx = static_cast<double>(p.x) - q.x, dy = p.y - q.y, dz = static_cast<double>(p.z) - q.z;
    return dx * dx + dy * dy + dz * dz;
  };
  auto mid = [](const HatPoint& p, const HatPoint& q) {
    return HatPoint{(p.x + q.x) * 0.5f, (p.y + q.y) * 0.5, (p.z + q.z) * 0.5f};
  };
  while (!stack.empty()) {
    const Tri t = stack.back();
    stack.pop_back();
    const double ab = sq(t.a, t.b), bc = sq(t.b, t.c), ca = sq(t.c, t.a);
    // Pushed second-half first so that the first half is added first.
    if (ab >= bc && ab >= ca && ab > 22500.0) {
      const HatPoint m = mid(t.a, t.b);
      stack.push_back({m, t.b, t.c});
      stack.push_back({t.a, m, t.c});
    } else if (bc >= ab && bc >= ca && bc > 22500.0) {
      const HatPoint m = mid(t.b, t.c);
      stack.push_back({t.a, m, t.c});
      stack.push_back({t.a, t.b, m});
    } else if (ca >= ab && ca >= bc && ca > 22500.0) {
      const HatPoint m = mid(t.c, t.a);
      stack.push_back({m, t.b, t.c});
      stack.push_back({t.a, t.b, m});
    } else if (!piece(t.a, t.b, t.c)) {
      return;
    }
  }
}

}  // namespace

int64_t HeightTree::CountSplitPieces(const HatPoint& a, const HatPoint& b, const HatPoint& c, int64_t cap) {
  int64_t n = 0;
  // Returning false at cap + 1 ends the split, so the cost is bounded by the cap and the result
  // says either the exact number or just "more than cap".
  SplitLongEdges(a, b, c, [&](const HatPoint&, const HatPoint&, const HatPoint&) { return ++n <= cap; });
  return n;
}

void HeightTree::AddTriangleSplit(const HatPoint& a, const HatPoint& b, const HatPoint& c, uint32_t key,
                                  HatTriangleList& list, int32_t limit) {
  // Counted before any is added: a sliver of length L splits into about (L/150)^2
  // pieces, so a ground past the limit stops before the work, not after it.
  const int64_t room = std::max<int64_t>(0, static_cast<int64_t>(limit) - list.Count());
  if (CountSplitPieces(a, b, c, room) > room) {
    tooLarge = true;
    return;
  }
  SplitLongEdges(a, b, c, [&](const HatPoint& p, const HatPoint& q, const HatPoint& r) {
    list.AddTriangle(p, q, r, key);
    return true;
  });
}

// Does not reset tooLarge; BuildTriangles does that before the call and clears the partly filled
// list when it comes back set.
void HeightTree::CollectSceneTriangles(const VornScene* scene, HatTriangleList& list, int32_t limit) {
  if (!scene) return;
  const char* scene_file = gPlayerFile.sceneFile.Get();
  char last_name[64] = {};
  bool have_name = false;
  int32_t index = -1;
  const TerrainSurface* surface = nullptr;
  int32_t skipped = 0;
  for (int i = 0; i < scene->GetInstanceCount(); ++i) {
    const VornInstance* inst = scene->GetInstance(i);
    if (!inst) continue;
    for (int m = 0; m < inst->GetMeshCount(); ++m) {
      const VornMesh* mesh = inst->GetMesh(m);
      if (!mesh || (mesh->flags & VornMesh::kHatTarget) == 0) continue;
      for (int t = 0; t < mesh->GetTriangleCount(); ++t) {
        char name[64] = {};
        if (const VornMaterial* mat = mesh->GetTriangleMaterial(t)) mat->GetName(name);
        name[sizeof name - 1] = '\0';
        // Looks the surface up only when the material name changes from one triangle to the next.
        // have_name is needed for the first triangle, whose name might otherwise equal the zeroed
        // last_name and leave the surface unset.
        if (!have_name || std::strcmp(name, last_name) != 0) {
          std::memcpy(last_name, name, sizeof name);
          have_name = true;
          index = gSpecialFX.FindSurface(name);
          surface = gSpecialFX.GetSurface(index);
        }
        // Triangles without a surface or with a dry grip of exactly 0 are not ground to drive on.
        if (!surface || surface->dryGrip == 0.0f) continue;
        VornVec3 a, b, c, n;
        mesh->GetTriangle(t, &a, &b, &c);
        // Keeps upward-facing triangles. Written as a negated comparison so that a NaN normal is
        // dropped too.
        if (TriangleNormal(a, b, c, &n) != 0 || !(n.y >= 0.001f)) continue;
        const HatPoint pa{a.x, a.y, a.z}, pb{b.x, b.y, b.z}, pc{c.x, c.y, c.z};
        bool bad = false;
        for (const HatPoint* p : {&pa, &pb, &pc})
          if (!std::isfinite(p->x) || !std::isfinite(p->y) || !std::isfinite(p->z)) bad = true;
        for (int e = 0; e < 3 && !bad; ++e) {
          const HatPoint& p = e == 0 ? pa : e == 1 ? pb : pc;
          const HatPoint& q = e == 0 ? pb : e == 1 ? pc : pa;
          const double dx = static_cast<double>(p.x) - q.x, dy = p.y - q.y, dz = static_cast<double>(p.z) - q.z;
          if (dx * dx + dy * dy + dz * dz > kMaxEdge * kMaxEdge) bad = true;
        }
        if (bad) {
          // Traces the first eight skipped triangles of a call and passes over the rest silently.
          if (skipped++ < 8)
            SW_TRACE(1, "%s: ground triangle %d of mesh %d of instance %d has a non-finite corner or an edge"
                        " above 100 km; skipped", scene_file, t, m, i);
          continue;
        }
        // Low byte 255 makes smoothing go by the surface index, which sits in the upper 16 bits:
        // index 5 gives 0x000500FF. The cast to uint16_t comes first so that a negative index
        // stays within 16 bits.
        AddTriangleSplit(pa, pb, pc, 255u | static_cast<uint32_t>(static_cast<uint16_t>(index)) << 16, list, limit);
        if (tooLarge) return;
      }
    }
  }
}

// Mode 2 smooths and refines, mode 1 smooths, and any other mode keeps the raw heights. On a
// ground that is too large `out` is left empty and tooLarge stays set for the caller.
void HeightTree::BuildTriangles(int32_t mode, HatTriangleList& out) {
  tooLarge = false;
  const VornScene* scene = gVidMan.trackScene;
  if (mode == 2) {
    // Refining makes up to four cells of a triangle, and its work list holds four of
    // each whatever it keeps: counted at collection, so a ground that could pass the
    // limit stops before that work, not after it.
    HatTriangleList temp;
    CollectSceneTriangles(scene, temp, cellLimit / 4);
    if (!tooLarge) {
      temp.SmoothHeights();
      RefineTriangles(temp, out);
    }
  } else {
    CollectSceneTriangles(scene, out, cellLimit);
    if (mode == 1 && !tooLarge) out.SmoothHeights();
  }
  if (tooLarge) {
    if (mode == 2)
      SW_TRACE(1, "%s: the ground has more than %d triangles, which could refine into more than %d cells; the track"
                  " has no height tree", gPlayerFile.sceneFile.Get(), cellLimit / 4, cellLimit);
    else
      SW_TRACE(1, "%s: the ground has more than %d triangles; the track has no height tree",
               gPlayerFile.sceneFile.Get(), cellLimit);
    out.Clear();
    return;
  }
  // Comes last because refinement makes new triangles, and new triangles carry the flag set until
  // this pass has tested them.
  out.FlagOverlaps();
}

void BuildFlatGround(float halfExtent) {
  HeightTree::FillDirectionTable();
  // The key 255 below carries surface index 0, so at least one surface has to exist.
  if (gSpecialFX.surfaces.empty()) gSpecialFX.surfaces.push_back(TerrainSurface{});
  const float e = halfExtent;
  auto at = [](float x, float z) { return HatPoint{x, 0.0, z}; };
  HatTriangleList list;
  // Two triangles share the diagonal and are cut to edges of at most 150 m. A half extent of 75
  // gives sides of exactly 150 m, which stay, and a diagonal of 212 m, which is halved, so four
  // triangles in all.
  gHeightTree.AddTriangleSplit(at(-e, -e), at(e, -e), at(e, e), 255u, list);
  gHeightTree.AddTriangleSplit(at(-e, -e), at(e, e), at(-e, e), 255u, list);
  list.FlagOverlaps();
  gHeightTree.Clear();
  gHeightTree.ComputeGrid(list);
  gHeightTree.BuildFromList(list);
  gHeightTree.BuildTopGrid();
}
