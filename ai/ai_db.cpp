#include "ai/ai_db.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>

#include "ai/steward.h"
#include "ai/track_info.h"
#include "ai/weather.h"
#include "common/config_line.h"
#include "common/data_file.h"
#include "common/owned_string.h"
#include "common/trace.h"
#include "net/NetComm.h"
#include "net/dedicated_server.h"
#include "race/dynman.h"
#include "shell/plrfile.h"
#include "shell/scene_list.h"

AIDatabase gAIDatabase;

namespace {

constexpr int32_t kDrivingSchoolMode = 6;
constexpr int32_t kChampionshipMode = 4;
constexpr int32_t kCareerMode = 8;
constexpr int32_t kUpdateBatch = 20;

float HorizontalSq(const float a[3], const float b[3]) {
  const float dx = a[0] - b[0], dz = a[2] - b[2];
  return dx * dx + dz * dz;
}
float DistanceSq(const float a[3], const float b[3]) {
  const float dx = a[0] - b[0], dy = a[1] - b[1], dz = a[2] - b[2];
  return dx * dx + dy * dy + dz * dz;
}
// Height counts four times: a waypoint on a bridge above is far.
float WeightedSq(const float p[3], const float q[3]) {
  const float dx = p[0] - q[0], dy = 4.0f * (p[1] - q[1]), dz = p[2] - q[2];
  return dx * dx + dz * dz + dy * dy;
}
// p lies ahead of w's line point along its direction (ground plane).
bool Ahead(const float p[3], const Waypoint& w) {
  return (w.linePos[0] - p[0]) * w.lineDir[0] + (w.linePos[2] - p[2]) * w.lineDir[2] < 0.0f;
}

bool AllFinite(const float* v, int n) {
  for (int i = 0; i < n; ++i)
    if (!std::isfinite(v[i])) return false;
  return true;
}

int32_t ToInt(float v) {
  if (!(v > -2147483520.0f)) return INT32_MIN;
  if (!(v < 2147483520.0f)) return INT32_MAX;
  return static_cast<int32_t>(v);
}

enum class Block { kNone, kFeatures, kGrid, kTeleport, kPits };

bool HasWaypointKey(ConfigLine& cl) {
  static const char* const kKeys[] = {
      "wp_branchID", "wp_path",   "wp_cheat", "wp_wpse",      "wp_pos",        "wp_alpha",       "wp_galpha",
      "wp_marks",    "wp_groove_lat", "wp_score", "wp_perp",   "wp_normal",     "wp_width",       "wp_dwidth",
      "wp_bitfields", "wp_lockedLats", "wp_stockcarlat", "wp_transitionlat", "wp_translat", "wp_pitlane", "wp_ptrs"};
  for (const char* k : kKeys)
    if (cl.MatchKey(k)) return true;
  return false;
}

}  // namespace

// ---------------------------------------------------------------- phases

void AIDatabase::SetDefaults() {
  const AIDatabase fresh;
  lapLength = fresh.lapLength;
  sector1Length = fresh.sector1Length;
  sector2Length = fresh.sector2Length;
  FreeWaypoints();
  pitLaneLineCodes[0] = 7;
  pitLaneLineCodes[1] = 8;
  aiRange = fresh.aiRange;
  worstAdjust = fresh.worstAdjust;
  midAdjust = fresh.midAdjust;
  bestAdjust = fresh.bestAdjust;
  gridPlaces = 48;
  pitSpotCount = 44;
  garageSpots = 1;
  pitLanes = 1;
  outsideAdjustment = fresh.outsideAdjustment;
  insideAdjustment = fresh.insideAdjustment;
  speedOffset = 0.0f;
  tireWearMulti = 1.0f;
  trackType = 0;
  delayPitCrewLoad = 0;
  grooveWidth = fresh.grooveWidth;
  grooveWidthWet = fresh.grooveWidthWet;
  grooveHeight = fresh.grooveHeight;
  paceCarReleaseDist[0] = 0.8f;
  paceCarReleaseDist[1] = 0.87f;
  fuelUse = 0.0f;
  leftHandedPits = true;
  badSpotAsks = 0;
  AllocateSpotTables();
}

void AIDatabase::Init() {
  SW_TRACE(2, "Entered AIDatabase::Init()");
  LoadFile(gSceneList.currentAiwFile);
  // Strength: the player's setting blends the three adjustments.
  const int32_t mode = gPlayerFile.GetSettingsType();
  int32_t s = gPlayerFile.aiDriverStrength.value;
  if (mode == kCareerMode) s = gPlayerFile.aiDriverStrengthCareer.value;
  else if (mode == kChampionshipMode) s = gPlayerFile.aiDriverStrengthChampionship.value;
  if (s > 100) {
    const float b = static_cast<float>(s - 100) * 0.05f;
    strengthMultiplier = (1.0f - b) * midAdjust + b * bestAdjust;
  } else {
    const float b = static_cast<float>(s - 70) * 0.033333335f;
    strengthMultiplier = (1.0f - b) * worstAdjust + b * midAdjust;
  }
}

bool AIDatabase::LoadFile(const char* path) {
  SetDefaults();
  CopyField(fileName, path);
  DataFile file;
  if (!fileName[0] || !file.OpenRead(fileName, true)) {
    Report(std::string("Waypoint file ") + (fileName[0] ? fileName : "(none)") + ": cannot be opened");
    return false;
  }
  std::string error;
  int32_t line = 0;
  const bool ok = ReadWaypointFile(file, error, line);
  file.Close();
  if (!ok) {
    Report(std::string("Waypoint file ") + fileName + ": line " + std::to_string(line) + ": " + error);
    SetDefaults();  // a malformed file leaves what a missing one does
    return false;
  }
  SW_TRACE(2, "Read waypoint file %s: %d waypoints", fileName, Count());
  return true;
}

void AIDatabase::Report(const std::string& text) {
  SW_TRACE(1, "%s", text.c_str());
  if (gNetComm.IsDedicatedServer()) GetDedicatedServer().Console().Notice(text);
}

float AIDatabase::CurrentDryness() {
  return 1.0f - (gWeatherMan.onPathWetness + gWeatherMan.offPathWetness) * 0.5f;
}

void AIDatabase::Restart() {
  SW_TRACE(2, "Entered AIDatabase::Restart()");
  switch (gTrackInfo.trackType) {
    case TrackInfo::kSuperspeedway: minZoneSpeed = 18.0f; break;
    case TrackInfo::kShortTrack:
    case TrackInfo::kRoadCourse: minZoneSpeed = 15.0f; break;
    default: minZoneSpeed = 20.0f; break;
  }
  const float d = CurrentDryness();
  appliedDryness = d;
  for (Waypoint& w : waypoints) {
    if (w.zoneExpiry < FLT_MAX) w.zoneExpiry = -1.0f;  // a driver's zone; the file's stay
    w.SetLineBlend(d);
  }
  LinesMoved();
  for (Waypoint& w : waypoints)
    if (w.branchId < firstGridPath) w.UpdateGeometry();
  ComputeTurnRadii();
  ComputeBranchDistances();
  ComputeClearDistances();
  updateCursor = -1;
  updatePhase = 0;

  for (Waypoint& w : waypoints) {
    if (w.branchId >= firstStallPath) {
      Waypoint* r = NearestWaypointOnPath(w.pos, w.pitLanePath);
      if (!r) continue;
      w.link = r;
      w.dryLateral = (w.pos[0] - r->pos[0]) * r->perp[0] + (w.pos[2] - r->pos[2]) * r->perp[2];
      w.linkIndex[2] = IndexOf(r);  // R itself: its previous may be the fork
    } else if (w.branchId == 1 && !w.link) {
      Waypoint* r = NearestWaypointOnPath(w.pos, 0);
      if (!r) continue;
      const float l = (w.pos[0] - r->pos[0]) * r->perp[0] + (w.pos[2] - r->pos[2]) * r->perp[2];
      if (((l < 0.0f && -l < r->width[0]) || (l >= 0.0f && l < r->width[1])) && r->prev) {
        w.link = r;
        w.linkIndex[2] = IndexOf(r);
      } else {
        w.linkIndex[2] = -1;
      }
    }
  }
}

void AIDatabase::Update() {
  const float d = CurrentDryness();
  if (std::fabs(appliedDryness - d) <= 0.05f && updateCursor < 0) return;
  if (updateCursor < 0) {
    updateCursor = 0;
    appliedDryness = d;
    updatePhase = 0;
  }
  const int32_t end = std::min(updateCursor + kUpdateBatch, Count());
  for (int32_t i = updateCursor; i < end; ++i) {
    Waypoint& w = waypoints[i];
    if (updatePhase == 0) {
      const float x0 = w.linePos[0], z0 = w.linePos[2];
      const bool was_finite = AllFinite(w.linePos, 3);
      w.SetLineBlend(d);
      LineMoved(i, x0, z0, was_finite);
    } else if (updatePhase == 1) {
      if (w.branchId < firstGridPath) w.UpdateGeometry();
    } else {
      w.ComputeTurnRadii();
    }
  }
  updateCursor = end;
  if (end >= Count()) {
    if (updatePhase < 2) {
      ++updatePhase;
      updateCursor = 0;
    } else {
      updatePhase = 0;
      updateCursor = -1;
    }
  }
}

void AIDatabase::Post() {
  SW_TRACE(2, "Entered AIDatabase::Post()");
  gridSpots.clear();
  pitSpots.clear();
  teleportSpots.clear();
  FreeWaypoints();
  idealLapTime = -1.0f;
  updateCursor = -1;
}

// ---------------------------------------------------------------- the file

void AIDatabase::AllocateSpotTables() {
  gridSpots.assign(static_cast<size_t>(gridPlaces), TrackSpot{});
  teleportSpots.assign(static_cast<size_t>(gridPlaces), TrackSpot{});
  pitSpots.assign(static_cast<size_t>(pitSpotCount), TrackSpot{});
  // No garage table: nothing reads it.
  firstPitLanePath = 1;
  firstGridPath = pitLanes + 1;
  firstStallPath = pitLanes + 1 + gridPlaces;
  endStallPath = firstStallPath + pitSpotCount;
}

void AIDatabase::FreeWaypoints() {
  // No driver keeps a waypoint of a freed table.
  for (VehicleSlot& s : gDynMan.slots) s.driver.DropWaypoints();
  waypoints.clear();
  waypoints.shrink_to_fit();
  ForgetIndexes();
}

void AIDatabase::ResolveLinks() {
  const int32_t n = Count();
  for (Waypoint& w : waypoints) {
    Waypoint** refs[3] = {&w.prev, &w.next, &w.link};
    for (int k = 0; k < 3; ++k) {
      const int32_t i = w.linkIndex[k];
      if (i >= 0 && i < n) {
        *refs[k] = &waypoints[i];
      } else {
        *refs[k] = nullptr;
        w.linkIndex[k] = -1;
      }
    }
  }
}

namespace {

// One read of a waypoint file, line by line: the bracketed blocks (features, grid,
// teleport and pit spots), the global keys, and the waypoint records. A step that
// meets bad input keeps why (and the line) and returns false.
class WaypointFileReader {
 public:
  WaypointFileReader(AIDatabase& db, bool school) : db_(db), school_(school) {}

  bool ReadLine(const char (&raw)[ConfigLine::kLineChars]) {
    ++lineNo;
    // Headers by exact, case-sensitive substring of the line as written.
    Block header = Block::kNone;
    if (std::strstr(raw, "[Features]")) header = Block::kFeatures;
    else if (std::strstr(raw, "[GRID]")) header = Block::kGrid;
    else if (std::strstr(raw, "[TELEPORT]")) header = Block::kTeleport;
    else if (std::strstr(raw, "[PITS]")) header = Block::kPits;
    if (header != Block::kNone) {
      EndBlock();
      block_ = header;
      spot_ = -1;
      return true;
    }
    std::memcpy(cl_.line, raw, sizeof raw);
    const int kind = cl_.Normalize();
    if (block_ != Block::kNone) return ReadBlockLine(kind);
    if (kind != ConfigLine::kContent) return true;
    if (!ReadGlobalKey()) return false;
    if (declared_ <= 0 || !HasWaypointKey(cl_)) return true;
    return ReadRecordLine();
  }

  // The file's end: the records must match the declared count (the fault concerns
  // the whole file: line 0). Without a declared count the graph is two waypoints
  // pointing at each other.
  bool Finish() {
    EndBlock();
    lineNo = 0;
    if (declared_ > 0 && closed_ != declared_) return Fail("the waypoint records do not match number_waypoints");
    if (declared_ > 0 && db_.Count() != closed_) return Fail("more waypoint records than number_waypoints declares");
    if (declared_ <= 0) {
      std::vector<Waypoint>& waypoints = db_.waypoints;
      waypoints.resize(2);
      waypoints[0].linkIndex[0] = waypoints[0].linkIndex[1] = 1;
      waypoints[1].linkIndex[0] = waypoints[1].linkIndex[1] = 0;
      waypoints[1].linePos[2] = 1.0f;
    }
    return true;
  }

  bool HasGraph() const { return declared_ > 0; }

  std::string why;
  int32_t lineNo = 0;

 private:
  bool Fail(const std::string& text) {
    why = text;
    return false;
  }

  // Leaving the features block sizes the spot tables from it.
  void EndBlock() {
    if (block_ == Block::kFeatures) db_.AllocateSpotTables();
  }

  // A line inside a bracketed block; an empty line ends the block.
  bool ReadBlockLine(int kind) {
    if (kind == ConfigLine::kEmpty) {
      EndBlock();
      block_ = Block::kNone;
      return true;
    }
    if (kind != ConfigLine::kContent) return true;
    switch (block_) {
      case Block::kFeatures:
        return ReadFeature();
      case Block::kGrid:
        return ReadSpot(db_.gridSpots, AIDatabase::kFileGridPlaces, "GridIndex", "Pos", "Ori");
      case Block::kTeleport:
        return ReadSpot(db_.teleportSpots, AIDatabase::kFileGridPlaces, "GridIndex", "Pos", "Ori");
      case Block::kPits:
        return ReadSpot(db_.pitSpots, AIDatabase::kFilePitSpots, "TeamIndex", "PitPos", "PitOri");
      case Block::kNone:
        break;
    }
    return true;
  }

  bool ReadFeature() {
    int32_t n = 0;
    if (cl_.ReadInts("pitlanes", &n)) {
      if (n < 0) return Fail("negative pitlanes");
      if (n > AIDatabase::kMaxPitLanes) return Fail("pitlanes above the ceiling");
      db_.pitLanes = n;
    }
    if (cl_.ReadInts("startinggrid", &n)) {
      if (n > AIDatabase::kMaxSpots) return Fail("startinggrid above the ceiling");
      db_.gridPlaces = n;
    }
    if (cl_.ReadInts("pitspots", &n)) {
      if (n > AIDatabase::kMaxSpots) return Fail("pitspots above the ceiling");
      db_.pitSpotCount = n;
    }
    if (cl_.ReadInts("garagespots", &n)) {
      if (n > AIDatabase::kMaxSpots) return Fail("garagespots above the ceiling");
      db_.garageSpots = n;
    }
    db_.gridPlaces = std::max(db_.gridPlaces, 48);
    db_.pitSpotCount = std::max(db_.pitSpotCount, 44);
    db_.garageSpots = std::max(db_.garageSpots, 1);
    return true;
  }

  // A spot's index, position and orientation; a spot outside the file's table is read
  // and dropped.
  bool ReadSpot(std::vector<TrackSpot>& table, int32_t places, const char* index_key, const char* pos_key,
                const char* ori_key) {
    float v[3] = {};
    cl_.ReadInts(index_key, &spot_);
    const bool in = spot_ >= 0 && spot_ < places;
    if (cl_.ReadFloats(pos_key, &v[0], &v[1], &v[2])) {
      if (!AllFinite(v, 3)) return Fail("a number is not finite");
      if (in) std::copy(v, v + 3, table[spot_].pos);
    }
    if (cl_.ReadFloats(ori_key, &v[0], &v[1], &v[2])) {
      if (!AllFinite(v, 3)) return Fail("a number is not finite");
      if (in) std::copy(v, v + 3, table[spot_].ori);
    }
    return true;
  }

  // Global keys: the first that matches.
  bool ReadGlobalKey() {
    int32_t i2[2] = {};
    float f2[2] = {};
    bool bad = false;
    auto readf = [&](const char* key, float* dest) {
      float f = 0.0f;
      if (!cl_.ReadFloats(key, &f)) return false;
      if (!std::isfinite(f)) bad = true;
      else *dest = f;
      return true;
    };
    AIDatabase& db = db_;
    if (cl_.ReadInts("number_waypoints", &i2[0])) {
      if (declared_ >= 0) return Fail("a second number_waypoints");
      if (i2[0] < 0) return Fail("negative number_waypoints");
      if (i2[0] > AIDatabase::kMaxWaypoints)
        return Fail("number_waypoints " + std::to_string(i2[0]) + " above the limit of " +
                    std::to_string(AIDatabase::kMaxWaypoints));
      declared_ = i2[0];
      current_ = 0;
    } else if (cl_.ReadInts("pitlanepaths", &i2[0], &i2[1])) {
      db.pitLaneLineCodes[0] = i2[0];
      db.pitLaneLineCodes[1] = i2[1];
    } else if (cl_.ReadInts("LeftHandedPits", &i2[0])) {
      db.leftHandedPits = i2[0] != 0;
    } else if (readf("WorstAdjust", &db.worstAdjust)) {
      db.worstAdjust = std::max(db.worstAdjust, 0.8f);
    } else if (readf("MidAdjust", &db.midAdjust)) {
    } else if (readf("BestAdjust", &db.bestAdjust)) {
      db.bestAdjust = std::min(db.bestAdjust, 1.2f);
    } else if (readf("AIRange", &db.aiRange) || readf("lap_length", &db.lapLength) ||
               readf("sector_1_length", &db.sector1Length) || readf("sector_2_length", &db.sector2Length) ||
               readf("FuelUse", &db.fuelUse) || readf("TireWearMulti", &db.tireWearMulti) ||
               readf("SpeedOffset", &db.speedOffset)) {
    } else if (cl_.ReadInts("TrackType", &i2[0])) {
      db.trackType = i2[0];
    } else if (cl_.ReadInts("DelayPitCrewLoad", &i2[0])) {
      db.delayPitCrewLoad = i2[0];
    } else if (readf("OutsideAdjustment", &db.outsideAdjustment) ||
               readf("InsideAdjustment", &db.insideAdjustment) || readf("GrooveHeight", &db.grooveHeight)) {
    } else if (readf("GrooveWidth", &db.grooveWidth) || readf("GrooveWidthWet", &db.grooveWidthWet)) {
      for (float* width : {&db.grooveWidth, &db.grooveWidthWet}) {
        if (*width >= 0.0f && *width <= AIDatabase::kMaxGrooveWidth_m) continue;
        const float clamped = std::clamp(*width, 0.0f, AIDatabase::kMaxGrooveWidth_m);
        SW_TRACE(1, "Waypoint file %s: line %d: groove width %g clamped to %g m", db.fileName, lineNo,
                 static_cast<double>(*width), static_cast<double>(clamped));
        *width = clamped;
      }
    } else if (cl_.ReadFloats("PaceCarReleaseDist", &f2[0], &f2[1])) {
      if (!AllFinite(f2, 2)) bad = true;
      if (f2[0] < 0.0f || f2[0] > 1.0f || f2[1] < 0.0f || f2[1] > 1.0f) {
        f2[0] = 0.8f;
        f2[1] = 0.87f;
      }
      db.paceCarReleaseDist[0] = f2[0];
      db.paceCarReleaseDist[1] = f2[1];
    }
    if (bad) return Fail("a number is not finite");
    return true;
  }

  // A line of a waypoint record; its "wp_ptrs" line with all three links closes it.
  bool ReadRecordLine() {
    // A record beyond the declared count is refused before anything of it is kept.
    if (current_ >= declared_) return Fail("more waypoint records than number_waypoints declares");
    // Storage grows with the records read, so a large declared count costs nothing.
    if (current_ == db_.Count()) db_.waypoints.emplace_back();
    Waypoint* w = &db_.waypoints[current_];
    int32_t iv[3] = {w->linkIndex[0], w->linkIndex[1], w->linkIndex[2]};
    if (!ReadRecordKeys(*w)) return false;
    const bool all = cl_.ReadInts("wp_ptrs", &iv[0], &iv[1], &iv[2]);
    if (cl_.MatchKey("wp_ptrs")) std::copy(iv, iv + 3, w->linkIndex);  // values read before a short list stay
    if (all) {
      ++closed_;
      ++current_;
    }
    return true;
  }

  // The record's keys but its links.
  bool ReadRecordKeys(Waypoint& rec) {
    Waypoint* w = &rec;
    float f[4] = {};
    auto floats = [&](const char* key, int n) {
      float* d[4] = {&f[0], n > 1 ? &f[1] : nullptr, n > 2 ? &f[2] : nullptr, n > 3 ? &f[3] : nullptr};
      if (!cl_.ReadFloats(key, d[0], d[1], d[2], d[3])) return 0;
      return AllFinite(f, n) ? 1 : -1;
    };
    int32_t n = 0;
    if (cl_.ReadInts("wp_branchID", &n)) w->branchId = n;
    int r = floats("wp_path", 2);
    if (r < 0) return Fail("a number is not finite");
    if (r > 0) {
      w->dryLateral = f[0];
      w->wetLateral = f[1];
    }
    if ((r = floats("wp_cheat", 1)) < 0) return Fail("a number is not finite");
    if (r > 0) w->speedFactor = f[0];
    if (cl_.ReadInts("wp_wpse", &n)) {
      if (n == 1 || n == 7) {
        w->zoneFlag = 1;
        w->zoneSource = &gSteward.pitSpeedLimit;  // the track's limit, as race control reads it
        w->zoneExpiry = FLT_MAX;
      } else {
        w->zoneFlag = n;
        w->zoneSource = nullptr;
      }
    }
    if ((r = floats("wp_pos", 3)) < 0) return Fail("a number is not finite");
    if (r > 0)
      for (int i = 0; i < 3; ++i) w->pos[i] = w->linePos[i] = f[i];
    if ((r = floats(school_ ? "wp_alpha" : "wp_galpha", 1)) < 0) return Fail("a number is not finite");
    if (r > 0) w->alpha = f[0];
    if (cl_.ReadInts("wp_marks", &n)) w->marks = n;
    if ((r = floats("wp_groove_lat", 1)) < 0) return Fail("a number is not finite");
    if (r > 0) w->grooveLateral = f[0];
    if ((r = floats("wp_score", 2)) < 0) return Fail("a number is not finite");
    if (r > 0) {
      w->score = ToInt(f[0]);
      w->lapDistance = f[1];
    }
    if ((r = floats("wp_perp", 3)) < 0) return Fail("a number is not finite");
    if (r > 0) std::copy(f, f + 3, w->perp);
    if ((r = floats("wp_normal", 3)) < 0) return Fail("a number is not finite");
    if (r > 0) std::copy(f, f + 3, w->normal);
    if ((r = floats("wp_width", 4)) < 0) return Fail("a number is not finite");
    if (r > 0) std::copy(f, f + 4, w->width);
    if ((r = floats("wp_dwidth", 4)) < 0) return Fail("a number is not finite");
    if (r > 0) std::copy(f, f + 4, w->drivableWidth);
    if (cl_.ReadInts("wp_bitfields", &n)) w->bitFields = n;
    if (cl_.ReadInts("wp_lockedLats", &n)) w->lockedLanes = n;
    if ((r = floats("wp_stockcarlat", 2)) < 0) return Fail("a number is not finite");
    if (r > 0) std::copy(f, f + 2, w->laneLateral);
    if ((r = floats("wp_transitionlat", 1)) < 0) return Fail("a number is not finite");
    if (r > 0) w->transitionLateral[0] = f[0];
    if ((r = floats("wp_translat", 2)) < 0) return Fail("a number is not finite");
    if (r > 0) std::copy(f, f + 2, w->transitionLateral);
    if (cl_.ReadInts("wp_pitlane", &n)) w->pitLanePath = n;
    return true;
  }

  AIDatabase& db_;
  const bool school_;
  ConfigLine cl_;
  Block block_ = Block::kNone;
  int32_t spot_ = -1;
  int64_t declared_ = -1;  // -1: no number_waypoints line yet
  int32_t current_ = 0;    // the record being read
  int32_t closed_ = 0;
};

}  // namespace

bool AIDatabase::ReadWaypointFile(DataFile& file, std::string& error, int32_t& error_line) {
  FreeWaypoints();
  AllocateSpotTables();
  leftHandedPits = true;
  WaypointFileReader reader(*this, gPlayerFile.GetSettingsType() == kDrivingSchoolMode);
  char raw[ConfigLine::kLineChars];
  bool ok = true;
  while (ok && file.ReadLine(raw, static_cast<int32_t>(sizeof raw))) ok = reader.ReadLine(raw);
  if (ok) ok = reader.Finish();
  if (!ok) {
    error = reader.why;
    error_line = reader.lineNo;
    return false;
  }
  ResolveLinks();
  ForgetIndexes();
  if (reader.HasGraph())
    for (Waypoint& w : waypoints) w.ComputePathVector();
  for (int32_t i = 0; i < DynMan::kSlotCount; ++i)
    if (gDynMan.slots[i].HasFlag(VehicleSlot::kActive)) gDynMan.slots[i].driver.FindStallWaypoint();
  return true;
}

// ---------------------------------------------------------------- derivations

Waypoint* AIDatabase::GetWaypoint(int32_t index) {
  return index >= 0 && index < Count() ? &waypoints[index] : nullptr;
}

int32_t AIDatabase::IndexOf(const Waypoint* w) const {
  if (!w || waypoints.empty() || w < waypoints.data() || w >= waypoints.data() + waypoints.size()) return -1;
  return static_cast<int32_t>(w - waypoints.data());
}

void AIDatabase::ComputeTurnRadii() {
  for (Waypoint& w : waypoints) w.ComputeTurnRadii();
}

namespace {

// One lane's clear distances. The next links make a functional graph: cut at the
// waypoints that block the lane, it is a forest of in-trees rooted at blocking
// waypoints, at waypoints without a next, and at cycles. Walking a tree from its
// root keeps the path back to the root on a stack with each waypoint's distance
// to the root Q (non-decreasing up the stack), so a waypoint's walk ends at the
// nearest stacked waypoint with Q below its own Q minus the limit: a binary search.
// Sums are in double (exact for any real track) and rounded once.
class ClearSweep {
 public:
  ClearSweep(std::vector<Waypoint>& t, const std::vector<int32_t>& next, const std::vector<uint8_t>& reached)
      : t_(t), next_(next), n_(static_cast<int32_t>(t.size())), blocked_(t.size(), 0) {
    for (int32_t i = 0; i < n_; ++i) reached_.push_back(reached[i]);
  }

  void Run(int32_t lane) {
    lane_ = lane;
    for (int32_t i = 0; i < n_; ++i) blocked_[i] = reached_[i] && t_[i].BlocksLane(lane) ? 1 : 0;
    // Children: every unblocked waypoint with a next hangs under that next.
    std::vector<int32_t> count(n_ + 1, 0);
    for (int32_t i = 0; i < n_; ++i)
      if (Linked(i)) ++count[next_[i] + 1];
    for (int32_t i = 0; i < n_; ++i) count[i + 1] += count[i];
    first_ = count;
    children_.assign(count[n_], 0);
    for (int32_t i = 0; i < n_; ++i)
      if (Linked(i)) children_[count[next_[i]]++] = i;

    FindCycles();
    for (int32_t i = 0; i < n_; ++i) {
      if (!reached_[i]) continue;
      if (blocked_[i]) {
        WalkTree(i, 0.0, nullptr);
      } else if (next_[i] < 0) {
        WalkTree(i, Segment(i), nullptr);  // the walk adds its segment, then ends
      }
    }
    for (const Cycle& c : cycles_)
      for (int32_t j = 0; j < static_cast<int32_t>(c.nodes.size()); ++j) WalkTree(c.nodes[j], 0.0, &c, j);
  }

 private:
  struct Cycle {
    std::vector<int32_t> nodes;  // in walking order
    std::vector<double> sums;    // sums[i]: the segments of nodes 0..i-1, twice round
  };
  static constexpr double kLimit = Waypoint::kClearDistanceLimit_m;

  bool Linked(int32_t i) const { return next_[i] >= 0 && !blocked_[i]; }
  double Segment(int32_t i) const {
    const double s = t_[i].segmentLength;
    return s >= 0.0 ? std::min(s, 1e12) : 0.0;  // NaN or negative adds nothing
  }
  void Store(int32_t i, double d) {
    if (next_[i] >= 0) t_[i].clearDistance[lane_] = static_cast<float>(d);
  }

  void FindCycles() {
    cycles_.clear();
    std::vector<uint8_t> state(n_, 0);  // 0 new, 1 on the current path, 2 done
    std::vector<int32_t> at(n_, -1), path;
    for (int32_t i = 0; i < n_; ++i) {
      if (state[i] || !Linked(i)) continue;
      path.clear();
      int32_t x = i;
      while (x >= 0 && Linked(x) && state[x] == 0) {
        state[x] = 1;
        at[x] = static_cast<int32_t>(path.size());
        path.push_back(x);
        x = next_[x];
      }
      if (x >= 0 && state[x] == 1) {
        Cycle c;
        c.nodes.assign(path.begin() + at[x], path.end());
        const size_t k = c.nodes.size();
        c.sums.assign(2 * k + 1, 0.0);
        for (size_t r = 0; r < 2 * k; ++r) c.sums[r + 1] = c.sums[r] + Segment(c.nodes[r % k]);
        cycles_.push_back(std::move(c));
      }
      for (int32_t y : path) state[y] = 2;
    }
    onCycle_.assign(n_, 0);
    for (const Cycle& c : cycles_)
      for (int32_t y : c.nodes) onCycle_[y] = 1;
  }

  // The walk's sum from node j of the cycle, reached with sum s <= the limit: round
  // the cycle to the first sum past the limit (whole laps counted at once; a
  // cycle of no length is clear to the limit).
  static double RoundCycle(const Cycle& c, int32_t j, double s) {
    const size_t k = c.nodes.size();
    const double lap = c.sums[k];
    if (!(lap > 0.0)) return std::max(s, kLimit);
    const double t = kLimit - s;
    double laps = std::floor(t / lap);
    double rest = t - laps * lap;
    if (rest < 0.0) laps -= 1.0, rest += lap;
    if (rest >= lap) laps += 1.0, rest -= lap;
    const double* from = c.sums.data() + j;
    const double* hit = std::upper_bound(from + 1, from + k + 1, *from + rest);
    if (hit == from + k + 1) hit = from + k;  // rounding: the whole lap
    return s + laps * lap + (*hit - *from);
  }

  // Depth-first down the children of `root`, whose own distance to the walk's end
  // is q_root (for a cycle's node: 0, the cycle going on from it).
  void WalkTree(int32_t root, double q_root, const Cycle* cycle, int32_t j = 0) {
    stackNode_.clear();
    stackQ_.clear();
    stackChild_.clear();
    if (!cycle) {
      // Below the root, the walk's end: nothing more is added there.
      stackNode_.push_back(-1);
      stackQ_.push_back(0.0);
      stackChild_.push_back(0);
    }
    auto visit = [&](int32_t y, double q) {
      const double sum = Answer(q, cycle, j);
      stackNode_.push_back(y);
      stackQ_.push_back(q);
      stackChild_.push_back(first_[y]);
      Store(y, sum);
    };
    if (cycle) {
      stackNode_.push_back(root);
      stackQ_.push_back(0.0);
      stackChild_.push_back(first_[root]);
      Store(root, RoundCycle(*cycle, j, 0.0));
    } else {
      visit(root, q_root);
    }
    while (stackNode_.size() > (cycle ? 0u : 1u)) {
      const int32_t x = stackNode_.back();
      int32_t& c = stackChild_.back();
      if (c >= first_[x + 1]) {
        stackNode_.pop_back();
        stackQ_.pop_back();
        stackChild_.pop_back();
        continue;
      }
      const int32_t y = children_[c++];
      if (onCycle_[y]) continue;  // the cycle's own nodes are walked from the cycle
      visit(y, stackQ_.back() + Segment(y));
    }
  }

  // The sum of the walk from a waypoint whose distance to the root is q: the
  // stack holds the waypoints it passes, nearest last.
  double Answer(double q, const Cycle* cycle, int32_t j) const {
    const auto it = std::lower_bound(stackQ_.begin(), stackQ_.end(), q - kLimit);
    if (it != stackQ_.begin()) return q - *(it - 1);
    if (cycle) return RoundCycle(*cycle, j, q);
    return q;  // reaches the blocking waypoint or the end
  }

  std::vector<Waypoint>& t_;
  const std::vector<int32_t>& next_;
  int32_t n_;
  int32_t lane_ = 0;
  std::vector<uint8_t> reached_, blocked_, onCycle_;
  std::vector<int32_t> first_, children_;
  std::vector<Cycle> cycles_;
  std::vector<int32_t> stackNode_, stackChild_;
  std::vector<double> stackQ_;
};

}  // namespace

void AIDatabase::ComputeClearDistances(std::vector<Waypoint>& table) {
  const int32_t n = static_cast<int32_t>(table.size());
  std::vector<int32_t> next(n, -1);
  std::vector<uint8_t> reached(n, 0);  // what some walk visits: a waypoint with a next, and that next
  for (int32_t i = 0; i < n; ++i) {
    const Waypoint* x = table[i].next;
    if (!x) continue;
    reached[i] = 1;
    if (x >= table.data() && x < table.data() + n) {
      next[i] = static_cast<int32_t>(x - table.data());
      reached[next[i]] = 1;
    }
  }
  ClearSweep sweep(table, next, reached);
  for (int32_t lane = 0; lane < 2; ++lane) sweep.Run(lane);
}

void AIDatabase::ComputeBranchDistances() {
  // Each branch is walked once, from the first main waypoint (by index) whose link
  // starts it; a walk ends on a waypoint some walk has already set, so however
  // many links a file holds the pass stays linear.
  std::vector<uint8_t> done(waypoints.size(), 0);
  for (Waypoint& w : waypoints) {
    Waypoint* l = w.link;
    if (!l || w.branchId != 0 || l->branchId >= firstGridPath) continue;
    const int32_t li = IndexOf(l);
    if (li < 0 || done[li]) continue;
    done[li] = 1;
    l->branchDistance = 0.0f;
    for (Waypoint* r = l->next; r && r->next && r->next->prev == r; r = r->next) {
      const int32_t ri = IndexOf(r);
      if (ri < 0 || done[ri]) break;
      done[ri] = 1;
      r->branchDistance = r->prev ? r->prev->branchDistance + r->prev->segmentLength : 0.0f;
    }
  }
  // Stalls once their lanes are done: the mean of the lane's two nearest distances.
  for (Waypoint& w : waypoints) {
    Waypoint* l = w.link;
    if (!l || l->branchId < firstStallPath) continue;
    Waypoint* r = NearestWaypointOnPath(l->pos, l->pitLanePath);
    if (r && r->prev) l->branchDistance = (r->prev->branchDistance + r->branchDistance) * 0.5f;
  }
}

// ---------------------------------------------------------------- queries

bool AIDatabase::IsScanPath(int32_t branch) const {
  return branch == 0 || branch == 1 || (branch == 2 && pitLanes >= 2);
}

Waypoint* AIDatabase::NearestWaypoint(const float p[3], Waypoint* hint) {
  Waypoint* r = nullptr;
  Waypoint* cell = nullptr;
  float a = 1e9f, b = FLT_MAX, c = FLT_MAX;
  if (hint) {
    r = hint;
    float best = HorizontalSq(p, hint->pos);
    const int32_t n = Count();
    int32_t steps = 0;
    for (Waypoint* q = hint->next; q && steps < n && HorizontalSq(p, q->pos) < best; q = q->next, ++steps) {
      best = HorizontalSq(p, q->pos);
      r = q;
    }
    for (Waypoint* q = hint->prev; q && steps < 2 * n && HorizontalSq(p, q->pos) < best; q = q->prev, ++steps) {
      best = HorizontalSq(p, q->pos);
      r = q;
    }
    const float o = r->OutsideDistance(p);
    if (o < 0.0f) return r;
    a = o;
    c = (a + 30.0f) * (a + 30.0f);
    b = WeightedSq(p, r->pos);
    cell = r;
  }
  EnsureNearIndex();
  // The nearest by weighted distance below b; ties to the lower index.
  if (!nearGrid_.Empty()) {
    int32_t cx, cz;
    nearGrid_.CellOf(p[0], p[2], cx, cz);
    int32_t best_id = -1;
    float best_e = b;
    for (int32_t k = 0;; ++k) {
      const double gap = nearGrid_.RingGap(k);
      if (k > 0 && gap * gap > double(best_e)) break;
      if (!nearGrid_.VisitRing(cx, cz, k, [&](int32_t id) {
            const float e = WeightedSq(p, waypoints[id].pos);
            if (e < best_e || (best_id >= 0 && e == best_e && id < best_id)) {
              best_e = e;
              best_id = id;
            }
          }))
        break;
    }
    if (best_id >= 0) r = &waypoints[best_id];
  }
  if (r && r->OutsideDistance(p) < 0.0f) return r;
  return CellCandidate(p, cell, a, c);
}

Waypoint* AIDatabase::CellCandidateByScan(const float p[3], Waypoint* cell, float a, float c) {
  for (Waypoint& q : waypoints) {
    if (!IsScanPath(q.branchId)) continue;
    const float e = WeightedSq(p, q.pos);
    if (a > 0.0f && e < c) {
      const float o = q.OutsideDistance(p);
      if (o < a) {
        cell = &q;
        a = o;
        c = (o + 30.0f) * (o + 30.0f);
      }
    }
  }
  return cell;
}

// The scan keeps, in index order, each waypoint whose outside distance beats the
// best so far within (best + 30) of weighted distance. With m the least outside
// distance among the waypoints the starting bounds admit (the first of equals):
// when m > 0 and that waypoint lies within (m + 30), the scan ends on it; when
// m <= 0, it ends on the first admitted waypoint with a distance <= 0 if that lies
// within 30. Both are found by a search around p that the cells' reach bounds;
// anything else takes the scan itself.
Waypoint* AIDatabase::CellCandidate(const float p[3], Waypoint* cell, float a0, float c0) {
  if (!(a0 > 0.0f)) return cell;
  double m = HUGE_VAL;
  int32_t qm = -1, qz = -1;
  auto consider = [&](int32_t id) {
    const Waypoint& q = waypoints[id];
    const float e = WeightedSq(p, q.pos);
    if (!(e < c0)) return;
    const float o = q.OutsideDistance(p);
    if (!(o < a0)) return;
    if (o < m || (o == m && id < qm)) {
      m = o;
      qm = id;
    }
    if (o <= 0.0f && (qz < 0 || id < qz)) qz = id;
  };
  for (int32_t id : openCells_) consider(id);
  if (!nearGrid_.Empty() && maxReach_ > 0) {
    int32_t cx, cz;
    nearGrid_.CellOf(p[0], p[2], cx, cz);
    const double slack = 1e-3 + 1e-5 * (std::max({std::fabs(p[0]), std::fabs(p[1]), std::fabs(p[2])}) + maxAbs_);
    for (int32_t k = 0;; ++k) {
      const double gap = nearGrid_.RingGap(k);
      if (k > 0 && (gap / maxReach_ - maxMargin_ - slack > std::max(m, 0.0) || gap * gap > double(c0))) break;
      if (!nearGrid_.VisitRing(cx, cz, k, [&](int32_t id) {
            if (cellReach_[id] > 0) consider(id);
          }))
        break;
    }
  }
  if (qm < 0) return cell;
  if (m > 0) {
    const float mf = static_cast<float>(m);
    if (WeightedSq(p, waypoints[qm].pos) < (mf + 30.0f) * (mf + 30.0f)) return &waypoints[qm];
  } else if (WeightedSq(p, waypoints[qz].pos) < 900.0f) {
    return &waypoints[qz];
  }
  return CellCandidateByScan(p, cell, a0, c0);
}

void AIDatabase::EnsureNearIndex() {
  if (nearIndexValid_) return;
  nearIndexValid_ = true;
  const int32_t n = Count();
  cellReach_.assign(static_cast<size_t>(n), -1.0);
  cellMargin_.assign(static_cast<size_t>(n), 0.0);
  openCells_.clear();
  maxReach_ = maxMargin_ = maxAbs_ = 0;
  std::vector<float> xz;
  std::vector<int32_t> ids;
  for (int32_t i = 0; i < n; ++i) {
    const Waypoint& w = waypoints[i];
    if (!IsScanPath(w.branchId)) continue;
    for (float v : w.pos) maxAbs_ = std::max(maxAbs_, double(std::fabs(v)));
    double reach = 0, margin = 0;
    if (CellReach(w, reach, margin) && reach < 1000.0) {
      cellReach_[i] = reach;
      cellMargin_[i] = margin;
      maxReach_ = std::max(maxReach_, reach);
      maxMargin_ = std::max(maxMargin_, margin);
    } else {
      openCells_.push_back(i);
    }
    xz.push_back(w.pos[0]);
    xz.push_back(w.pos[2]);
    ids.push_back(i);
  }
  nearGrid_.Build(xz, ids);
}

void AIDatabase::LineMoved(int32_t i, float x0, float z0, bool was_finite) {
  if (!pathIndexValid_) return;
  const Waypoint& w = waypoints[i];
  const bool finite = AllFinite(w.linePos, 3);
  const auto it = paths_.find(w.branchId);
  // A line turning finite or not changes which waypoints are listed: build anew.
  if (finite != was_finite || (finite && it == paths_.end())) {
    pathIndexValid_ = false;
    return;
  }
  if (!finite || it->second.grid.Empty()) return;  // a short path is a plain list
  if (!it->second.grid.Move(i, x0, z0, w.linePos[0], w.linePos[2])) pathIndexValid_ = false;
}

void AIDatabase::EnsurePathIndex() {
  if (pathIndexValid_) return;
  pathIndexValid_ = true;
  ++pathIndexBuilds;
  paths_.clear();
  for (int32_t i = 0; i < Count(); ++i) {
    const Waypoint& w = waypoints[i];
    // A line position that is not finite is never within the bound.
    if (!AllFinite(w.linePos, 3)) continue;
    paths_[w.branchId].ids.push_back(i);
  }
  for (auto& [id, entry] : paths_) {
    if (entry.ids.size() < 32) continue;
    std::vector<float> xz;
    for (int32_t i : entry.ids) {
      xz.push_back(waypoints[i].linePos[0]);
      xz.push_back(waypoints[i].linePos[2]);
    }
    entry.grid.Build(xz, entry.ids);
  }
}

Waypoint* AIDatabase::NearestWaypointOnPath(const float p[3], int32_t path_id) {
  EnsurePathIndex();
  const auto it = paths_.find(path_id);
  if (it == paths_.end()) return nullptr;
  const PathEntry& entry = it->second;
  int32_t best_id = -1;
  float bound = 1e37f;
  auto consider = [&](int32_t id) {
    const float d = DistanceSq(p, waypoints[id].linePos);
    if (d < bound || (best_id >= 0 && d == bound && id < best_id)) {
      bound = d;
      best_id = id;
    }
  };
  if (entry.grid.Empty()) {
    for (int32_t id : entry.ids) consider(id);
  } else {
    int32_t cx, cz;
    entry.grid.CellOf(p[0], p[2], cx, cz);
    for (int32_t k = 0;; ++k) {
      const double gap = entry.grid.RingGap(k);
      if (k > 0 && gap * gap > double(bound)) break;
      if (!entry.grid.VisitRing(cx, cz, k, consider)) break;
    }
  }
  if (best_id < 0) return nullptr;
  Waypoint* best = &waypoints[best_id];
  if (Ahead(p, *best)) return best->next;
  return best;
}

Waypoint* AIDatabase::FindFrom(const float p[3], Waypoint* start, int32_t path_id, bool ahead) {
  Waypoint* r = start;
  if (start->branchId != path_id && start->link && start->link->branchId == path_id) r = start->link;
  float best = DistanceSq(p, r->linePos);
  for (;;) {
    Waypoint* pv = r->prev;
    if (!pv) return NearestWaypointOnPath(p, path_id);
    const float d = DistanceSq(p, pv->linePos);
    if (!(d < best) || pv->branchId != path_id) break;
    best = d;
    r = pv;
  }
  for (Waypoint* cur = start;;) {
    Waypoint* nx = cur->next;
    if (!nx) return NearestWaypointOnPath(p, path_id);
    const float d = DistanceSq(p, nx->linePos);
    if (!(d < best)) break;
    best = d;
    r = cur = nx;
  }
  if (ahead && Ahead(p, *r)) r = r->next;
  return r && r->branchId == path_id ? r : nullptr;
}

Waypoint* AIDatabase::FindWaypointOnPath(const float p[3], Waypoint* hint, int32_t path_id, bool ahead,
                                         Waypoint* hint2) {
  if (!hint) return NearestWaypointOnPath(p, path_id);
  Waypoint* r = FindFrom(p, hint, path_id, ahead);
  if (!r && hint2) r = FindFrom(p, hint2, path_id, false);
  return r ? r : NearestWaypointOnPath(p, path_id);
}

bool AIDatabase::CheckedSpot(const std::vector<TrackSpot>& table, int32_t limit, int32_t n, const char* what,
                             float pos[3], float ori[3]) {
  if (n < 0 || n >= limit || n >= static_cast<int32_t>(table.size())) {
    if (badSpotAsks++ == 0) SW_TRACE(1, "AIDatabase: no %s %d in the waypoint file's table", what, n);
    for (int i = 0; i < 3; ++i) {
      if (pos) pos[i] = 0.0f;
      if (ori) ori[i] = 0.0f;
    }
    return false;
  }
  for (int i = 0; i < 3; ++i) {
    if (pos) pos[i] = table[n].pos[i];
    if (ori) ori[i] = table[n].ori[i];
  }
  return true;
}

bool AIDatabase::GridSpot(int32_t n, float pos[3], float ori[3]) {
  if (!CheckedSpot(gridSpots, kFileGridPlaces, n, "grid place", pos, ori)) return false;
  if (gridSpots[n].IsSet()) return true;
  int32_t k = n - 2;
  while (k >= 0 && !gridSpots[k].IsSet()) k -= 2;
  if (k >= 2 && gridSpots[k - 2].IsSet()) {
    // The unset place continues its line at the spacing of the last two set places.
    const TrackSpot& a = gridSpots[k];
    const TrackSpot& b = gridSpots[k - 2];
    for (int i = 0; i < 3; ++i) {
      if (pos) pos[i] = a.pos[i] + (a.pos[i] - b.pos[i]) * static_cast<float>(n - k) * 0.5f;
      if (ori) ori[i] = a.ori[i];
    }
    return true;
  }
  return CheckedSpot(gridSpots, kFileGridPlaces, 0, "grid place", pos, ori);
}

bool AIDatabase::TeleportSpot(int32_t n, float pos[3], float ori[3]) {
  return CheckedSpot(teleportSpots, kFileGridPlaces, n, "teleport spot", pos, ori);
}

bool AIDatabase::PitSpot(int32_t n, float pos[3], float ori[3]) {
  return CheckedSpot(pitSpots, kFilePitSpots, n, "pit spot", pos, ori);
}

bool AIDatabase::PitStallSpot(int32_t n, int32_t, float pos[3], float ori[3]) { return PitSpot(n, pos, ori); }

void AIDatabase::OffsetSpotForCurrentCar(int32_t n, float pos[3], const float* ori) {
  float own[3] = {};
  if (!ori) {
    PitSpot(n, nullptr, own);
    ori = own;
  }
  const VehicleSlot* car = gDynMan.currentSlot;
  if (!car || !pos) return;  // no car: nothing to offset by
  float body[3];
  car->dynamics.GetBodyOffset(body);
  const float l = std::sqrt(body[0] * body[0] + body[1] * body[1] + body[2] * body[2]);
  pos[0] += l * std::sin(ori[1]);
  pos[1] -= l * std::sin(ori[0]);
  pos[2] += l * std::cos(ori[1]);
}

bool AIDatabase::IsLeftHandedPit() {
  if (gDynMan.PlayerVehicleActive() && gDynMan.playerSlot->pitStall != -1) {
    const int32_t stall = gDynMan.playerSlot->pitStall;
    float pos[3];
    if (!PitSpot(stall, pos, nullptr)) return true;
    const Waypoint* w = FindWaypointOnPath(pos, nullptr, firstStallPath + stall, false, nullptr);
    if (!w) return true;
    return w->dryLateral <= 0.0f;
  }
  return leftHandedPits;
}
