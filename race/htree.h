// HeightTree: the driveable ground of the track scene. One cell per ground
// triangle carries a quadratic height; a binary tree over 14 plan directions,
// entered through a 32 x 32 grid, finds the cells under a point. Built from the
// scene (htree_ground.cpp) or read from the ".hat" cache (htree_file.cpp).
#pragma once
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

struct TerrainSurface;
class DataFile;
class VornScene;

struct HatCell;

// The caller's query record, also the cell cache of one querying object.
struct HatQuery {
  double x = 0, y = 0, z = 0;
  double maxRise = 0;  // cells more than this above y are ignored
  double best = 0;     // in: accept only |h - y| below this; out: that of the cell found
  double height = 0;   // out
  const HatCell* cell = nullptr;
};

struct HatCell {
  struct Edge {
    float a = 0, b = 0, c = 0;  // inside when a*x + b*z >= c
  };
  double a = 0, b = 0, c = 0, d = 0, e = 0, f = 0;
  Edge edges[3];
  const TerrainSurface* surface = nullptr;
  int16_t surfaceIndex = -1;
  uint8_t overlap = 0;

  double HeightAt(double x, double z) const { return x * (z * c + x * a + d) + z * (z * b + e) + f; }
  bool TestQuery(HatQuery& q) const;
};

struct HatNode {
  float min = 0, max = 0;
  int16_t kind = -3;   // 0, 1 split; -1, -2 leaf of one or two cells; -3 unset
  int16_t index = -1;  // direction index of a split node
  int32_t link = -1;   // split: first child (the second follows); leaf: first cell
};

// A point of the ground: x and z in float, the height in double.
struct HatPoint {
  float x = 0;
  double y = 0;
  float z = 0;
};

struct HatVertex {
  static constexpr int kMaxTriangles = 11;
  float x = 0;
  double y = 0;
  float z = 0;
  double h = 0;
  uint32_t triangleCount = 0;
  int32_t triangles[kMaxTriangles] = {};
  int32_t index = -1;
  int32_t children[4] = {-1, -1, -1, -1};
  int32_t next = -1;
  // Corner tree only: parent and the region (x0, x1] x (z0, z1] the node covers.
  int32_t parent = -1;
  int32_t depth = 0;
  float x0 = 0, x1 = 0, z0 = 0, z1 = 0;
  bool midpoint = false;
};

struct HatTriangle {
  int32_t vertices[6] = {-1, -1, -1, -1, -1, -1};  // c0, m01, c1, m12, c2, m20
  uint8_t overlap = 1;
  uint8_t keyByte = 0;
  int16_t surfaceIndex = -1;
  int32_t next = -1;

  uint32_t GetSurfaceKey() const {
    return keyByte | (static_cast<uint32_t>(static_cast<uint16_t>(surfaceIndex)) << 16);
  }
  void SetSurfaceKey(uint32_t key) {
    keyByte = static_cast<uint8_t>(key & 0xFF);
    surfaceIndex = static_cast<int16_t>(static_cast<uint16_t>(key >> 16));
  }
};

// The three corners (x, z, height) and the three edge-midpoint heights a cell is
// fitted from.
struct HatFitInput {
  double x[3] = {}, z[3] = {}, h[3] = {};
  double mid[3] = {};  // edges 0-1, 1-2, 2-0
  int16_t surfaceIndex = -1;
  uint8_t overlap = 0;
};

class HatTriangleList {
 public:
  int32_t Count() const { return static_cast<int32_t>(triangles.size()); }
  void Reserve(int32_t n);
  // Adds one triangle; mids (edges 0-1, 1-2, 2-0) set the midpoint heights when given.
  int32_t AddTriangle(const HatPoint& a, const HatPoint& b, const HatPoint& c, uint32_t key,
                      const double* mids = nullptr);
  void SmoothHeights();
  void FlagOverlaps();
  // Links every triangle to the next; the first, or -1 for an empty list.
  int32_t LinkTriangles();
  void Clear();
  // Corner-vertex tree: count, and numbering in pre-order (vertex, children 0-3, its
  // y chain) into `order`. No walk recurses.
  int32_t CountTree() const;
  void NumberTree(std::vector<int32_t>& order);
  HatFitInput FitInputOf(const HatTriangle& t) const;
  void ComputeSmoothedHeight(int32_t v);

  std::vector<HatTriangle> triangles;
  std::vector<HatVertex> vertices;  // corners and midpoints
  int32_t cornerRoot = -1;

 private:
  int32_t FindOrInsertCorner(const HatPoint& p, const int32_t* near, int count);
  int32_t StartNode(const HatPoint& p, const int32_t* near, int count) const;
  int32_t FindOrInsertMidpoint(const HatPoint& p);
  int32_t NewVertex(const HatPoint& p, bool midpoint);

  std::unordered_map<uint64_t, int32_t> cornerHash_;  // exact (x, z) -> tree node
  struct MidKey {
    uint32_t x, z;
    uint64_t y;
    bool operator==(const MidKey&) const = default;
  };
  struct MidHash {
    size_t operator()(const MidKey& k) const {
      return std::hash<uint64_t>()((static_cast<uint64_t>(k.x) << 32 | k.z) * 0x9E3779B97F4A7C15ull ^ k.y);
    }
  };
  std::unordered_map<MidKey, int32_t, MidHash> midHash_;
  int32_t lastCorner_ = -1;
};

// 0, or -1 when both the six-point and the linear fit failed.
int32_t FitHatCellPolynomial(HatCell& cell, const HatFitInput& t, bool apply_sink);
bool EdgesCross(double p0x, double p0z, double p1x, double p1z, double q0x, double q0z, double q1x, double q1z);

class HeightTree {
 public:
  static constexpr int32_t kGrid = 32;
  static constexpr int32_t kMaxCells = 1 << 22;
  static constexpr int32_t kMaxVertices = 1 << 21;
  static constexpr double kMaxEdge = 100000.0;
  static constexpr int32_t kMaxDepth = 64;

  // Reads the track's cache or builds the tree from the scene; 0.
  int32_t Load(int32_t mode);
  void Clear();
  void ResetForTest() {
    Clear();
    cellLimit = kMaxCells;
    vertexLimit = kMaxVertices;
  }

  const HatCell* QueryGroundHeight(HatQuery& q) const;
  const HatCell* QueryGroundNormal(HatQuery& q, float normal[3]) const;

  void ComputeGrid(const HatTriangleList& list);
  void BuildTopGrid();
  static int32_t CountNodes(int32_t n);
  // Grid column or row of a scaled offset: nearest, halves to even; false outside.
  static bool GridIndex(double v, int32_t& out);
  static void FillDirectionTable();

  // Ground preparation from the loaded track scene.
  void BuildTriangles(int32_t mode, HatTriangleList& out);
  // Stops, setting tooLarge, as soon as the list would pass `limit` triangles.
  void CollectSceneTriangles(const VornScene* scene, HatTriangleList& list, int32_t limit);
  // Adds the triangle with its edges above 150 m halved; when the pieces would take
  // the list past `limit` (cellLimit when not given) none is added and tooLarge is set.
  void AddTriangleSplit(const HatPoint& a, const HatPoint& b, const HatPoint& c, uint32_t key,
                        HatTriangleList& list) {
    AddTriangleSplit(a, b, c, key, list, cellLimit);
  }
  void AddTriangleSplit(const HatPoint& a, const HatPoint& b, const HatPoint& c, uint32_t key,
                        HatTriangleList& list, int32_t limit);
  // The pieces AddTriangleSplit makes of a triangle, counted up to cap + 1.
  static int64_t CountSplitPieces(const HatPoint& a, const HatPoint& b, const HatPoint& c, int64_t cap);
  static void RefineTriangles(HatTriangleList& in, HatTriangleList& out);

  // The cache file. Write always builds the tree in memory; 0. Read: 0 or -1.
  int32_t WriteHatFile(const char* path, HatTriangleList& list);
  int32_t ReadHatFile(const char* path);
  // Whole seconds, -1 when the file cannot be examined.
  static int64_t FileModificationTime(const char* path);
  // LOGDIR + "HAT\" + the scene file's base name + ".hat".
  static std::string CachePath(const char* scene_file);

  // Builds from a list without a file (tests, tools).
  int32_t BuildFromList(HatTriangleList& list) { return WriteHatFile(nullptr, list); }

  std::vector<HatCell> cells;
  std::vector<HatNode> nodes;
  double originX = 0, scaleX = 0, originZ = 0, scaleZ = 0;
  int32_t topGrid[kGrid][kGrid];  // node index, -1 none
  // Set by the last build: the ground had more triangles than a tree may hold.
  bool tooLarge = false;
  // The builder's and writer's limits; tests lower them to reach them with small grounds.
  int32_t cellLimit = kMaxCells;
  int32_t vertexLimit = kMaxVertices;

  HeightTree() { Clear(); }

 private:
  friend struct HatBuilder;
  friend struct HatReader;
  void QueryNode(int32_t node, HatQuery& q, float s_x, float s_z) const;
  int32_t FindCover(float x0, float x1, float z0, float z1) const;
};

// Split direction projection (float), the same in the builder, the cover search
// and the query.
float HatProject(int32_t kind, int32_t index, float x, float z);

extern HeightTree gHeightTree;

// Level ground at y = 0 over the square |x|, |z| <= halfExtent in gHeightTree (one
// default surface if none is loaded): for tools, benchmarks and fuzzing that step cars
// without a track.
void BuildFlatGround(float halfExtent);
