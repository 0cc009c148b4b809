// AIDatabase: the track's driving knowledge. The waypoint graph and the grid,
// teleport and pit spots from the track's waypoint file (".AIW", line-oriented
// text, plain or gzip), per-track tuning values, and what is derived from them
// each session (line blend, geometry, radii, branch and clear distances).
// Waypoint references are good from Init to Post only.
#pragma once
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "ai/ai_ground.h"
#include "ai/waypoint.h"
#include "ai/waypoint_index.h"

class DataFile;
class VehicleDynamics;
struct GrooveSection;

// 1 / radius of the circle through three points; 0 when collinear or two coincide.
float CircleCurvature(float x1, float y1, float x2, float y2, float x3, float y3);

class AIDatabase {
 public:
  // Ceilings on what a file may declare: far above any track (real ones have a
  // few thousand waypoints), low enough that a hostile count cannot exhaust memory.
  static constexpr int32_t kMaxWaypoints = 65536;
  static constexpr int32_t kMaxPitLanes = 64;
  static constexpr int32_t kMaxSpots = 1024;
  // What the file's blocks can fill.
  static constexpr int32_t kFileGridPlaces = 48;
  static constexpr int32_t kFilePitSpots = 44;
  // Groove widths from the file are clamped to this (m); a section narrows in
  // 0.25-m steps, so no narrowing takes more steps than this.
  static constexpr float kMaxGrooveWidth_m = 100.0f;
  static constexpr int32_t kMaxNarrowingSteps = static_cast<int32_t>(kMaxGrooveWidth_m / 0.25f) + 1;
  // How far back the speed profile's braking walks, and ahead the driver's braking
  // walk, may go: braking from the corner-speed cap of 128 m/s at 3.3 m/s^2 takes
  // 2,500 m. A step counts at least the floor, so waypoints that coincide cannot
  // make a walk long.
  static constexpr float kBrakingWalk_m = 2500.0f;
  static constexpr float kWalkStepFloor_m = 1.0f;

  void Init();
  void Restart();
  void Update();
  void Post();
  void ResetForTest() { *this = AIDatabase{}; }
  // The track's fuel use from its waypoint file ("FuelUse").
  float FuelUse() const { return fuelUse; }

  // Reads the file at `path` as Init does (defaults first); false (and the state
  // of a missing file) when it cannot be opened or is malformed.
  bool LoadFile(const char* path);
  // Parses an open file (the defaults must be set). False with `error` set on a
  // malformed file; the caller then drops what was read.
  bool ReadWaypointFile(DataFile& file, std::string& error, int32_t& error_line);
  void AllocateSpotTables();
  void ResolveLinks();
  void FreeWaypoints();

  void ComputeBranchDistances();
  void ComputeClearDistances() { ComputeClearDistances(waypoints); }
  // Each waypoint's clear distances, as a walk forward summing segment lengths
  // finds them (it ends at a waypoint that blocks the lane, the first sum past the
  // limit, or after a waypoint without a next), in time n log n for any graph.
  static void ComputeClearDistances(std::vector<Waypoint>& table);
  void ComputeTurnRadii();
  Waypoint* GetWaypoint(int32_t index);
  int32_t IndexOf(const Waypoint* w) const;
  int32_t Count() const { return static_cast<int32_t>(waypoints.size()); }

  // Corner and profile speeds, line times and the ideal lap time, from the car's model.
  void ComputeSpeedProfile(VehicleDynamics& car);
  void OptimiseLine(VehicleDynamics& car);
  // Null: every waypoint and its line and lanes; else that waypoint's line only.
  void ComputeCurvatures(Waypoint* w);
  // The visible groove as surface-effect strips; (1, 0) the whole loop from waypoint 0.
  void LayGroove(int32_t first, int32_t last);
  void BuildGrooveSection(Waypoint& w, GrooveSection& out, int32_t mode);
  float InterpolatedAlpha(Waypoint& w);
  // The ground the curvatures and the groove are measured on; null: the height tree.
  void SetGround(AIGround* ground) { ground_ = ground; }
  AIGround& Ground() { return ground_ ? *ground_ : heightTreeGround_; }
  // Waypoints whose ground queries failed in the last curvature pass.
  int32_t groundMisses = 0;

  Waypoint* NearestWaypoint(const float p[3], Waypoint* hint);
  Waypoint* NearestWaypointOnPath(const float p[3], int32_t path_id);
  Waypoint* FindWaypointOnPath(const float p[3], Waypoint* hint, int32_t path_id, bool ahead, Waypoint* hint2);
  // The spot getters answer false with a zero pose outside what the file can fill.
  bool GridSpot(int32_t n, float pos[3], float ori[3]);
  bool TeleportSpot(int32_t n, float pos[3], float ori[3]);
  bool PitSpot(int32_t n, float pos[3], float ori[3]);
  bool PitStallSpot(int32_t n, int32_t ignored, float pos[3], float ori[3]);
  void OffsetSpotForCurrentCar(int32_t n, float pos[3], const float* ori);
  bool IsLeftHandedPit();

  // Whoever moves line positions outside the AIDatabase's own phases says so, so
  // the path index is rebuilt before the next query.
  void LinesMoved() { pathIndexValid_ = false; }
  // How often the path index was built (the wetness pass moves its entries instead).
  int32_t pathIndexBuilds = 0;

  // Dryness from the weather: 1 dry, 0 soaked.
  static float CurrentDryness();

  // Tuning values (file keys in comments).
  float paceCarReleaseDist[2] = {0.8f, 0.87f};  // PaceCarReleaseDist
  float outsideAdjustment = -0.5f;
  float insideAdjustment = -1.0f;
  float grooveHeight = 0.04f;
  float minZoneSpeed = 20.0f;
  int32_t delayPitCrewLoad = 0;
  int32_t trackType = 0;  // the file's TrackType: kept, race rules use TrackInfo's
  float speedOffset = 0.0f;
  float tireWearMulti = 1.0f;
  float grooveWidth = 4.5f;
  float grooveWidthWet = 4.0f;
  int32_t firstPitLanePath = 1;
  int32_t firstGridPath = 2;
  int32_t firstStallPath = 50;
  int32_t endStallPath = 94;
  char fileName[201] = {};
  float aiRange = 0.1f;
  float strengthMultiplier = 1.0f;
  float worstAdjust = 0.8f, midAdjust = 1.0f, bestAdjust = 1.2f;
  std::vector<Waypoint> waypoints;
  float lapLength = 3.0f;
  float sector1Length = 1.0f;
  float sector2Length = 2.0f;
  float idealLapTime = -1.0f;
  float fuelUse = 0.0f;
  std::vector<TrackSpot> gridSpots;
  std::vector<TrackSpot> pitSpots;
  std::vector<TrackSpot> teleportSpots;
  int32_t pitLanes = 1;
  int32_t gridPlaces = 48;
  int32_t pitSpotCount = 44;
  int32_t garageSpots = 1;
  int32_t pitLaneLineCodes[2] = {7, 8};
  bool leftHandedPits = true;
  int32_t updatePhase = 0;
  float appliedDryness = 1.0f;
  int32_t updateCursor = -1;
  // How many spot asks fell outside the tables this event (logged once).
  int32_t badSpotAsks = 0;

 private:
  void SetDefaults();
  bool CheckedSpot(const std::vector<TrackSpot>& table, int32_t limit, int32_t n, const char* what, float pos[3],
                   float ori[3]);
  bool IsScanPath(int32_t branch) const;
  Waypoint* FindFrom(const float p[3], Waypoint* start, int32_t path_id, bool ahead);
  void Report(const std::string& text);
  void EnsureNearIndex();
  void EnsurePathIndex();
  // Waypoint i's line moved from (x0, z0): its path index entry follows it.
  void LineMoved(int32_t i, float x0, float z0, bool was_finite);
  // The cell candidate of the nearest-waypoint scan from its starting state.
  Waypoint* CellCandidate(const float p[3], Waypoint* cell, float a, float c);
  Waypoint* CellCandidateByScan(const float p[3], Waypoint* cell, float a, float c);
  void ForgetIndexes() {
    nearIndexValid_ = false;
    pathIndexValid_ = false;
  }

  // Positions of the waypoints the nearest-waypoint scan visits, with their cells' reach.
  bool nearIndexValid_ = false;
  GroundGrid nearGrid_;
  std::vector<double> cellReach_, cellMargin_;  // reach < 0: no bound
  std::vector<int32_t> openCells_;              // examined by every query
  double maxReach_ = 0, maxMargin_ = 0, maxAbs_ = 0;
  // Line positions by path.
  struct PathEntry {
    std::vector<int32_t> ids;
    GroundGrid grid;  // for long paths
  };
  bool pathIndexValid_ = false;
  std::map<int32_t, PathEntry> paths_;
  AIGround* ground_ = nullptr;
  HeightTreeGround heightTreeGround_;
  bool ComputeCurvaturesOf(Waypoint& w, int32_t kinds);
  float CornerSpeed(VehicleDynamics& car, const Waypoint& w);
};

extern AIDatabase gAIDatabase;
