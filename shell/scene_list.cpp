/*
 * Finds the season's scene files on disk, keeps them in a bounded table and tracks which entry is
 * current. Scan fills the table through AddSceneFile, which also loads the scene's race data into
 * the shared game database, and then sorts it by that database. The Select methods move just the
 * index; ApplyCurrent or TakeProfileScene must follow before the current name and path texts agree
 * with it. A season lookup given no scene goes by the current name text, so a selection alone does
 * not change its answer.
 */
#include "shell/scene_list.h"

#include <cstring>
#include <string>

#include "common/ascii.h"
#include "common/file_checksum.h"
#include "common/file_finder.h"
#include "common/key_tree.h"
#include "common/owned_string.h"
#include "common/path_parts.h"
#include "common/trace.h"
#include "platform/fs.h"
#include "shell/config.h"
#include "shell/game.h"
#include "shell/plrfile.h"

SceneList gSceneList;

namespace {

// The path with its extension (from the last '.') replaced by ".gdb", at most 511 characters.
std::string RaceFilePath(const char* scene_path) {
  std::string p(scene_path ? scene_path : "");
  if (p.size() > 511) p.resize(511);
  const size_t dot = p.find_last_of('.');
  if (dot != std::string::npos) p.resize(dot);
  return p + ".gdb";
}

}  // namespace

int32_t SceneList::Scan() {
  currentName[0] = currentSceneFile[0] = currentAiwFile[0] = 0;
  entries_.clear();
  current_ = 0;
  const std::string folder = std::string(gConfig.seasonDir.CStr()) + gConfig.tracksDir.CStr();
  gFileFinder.Search("*.scn", true, folder.c_str(), true);
  // The results are copied out and the shared finder reset before a scene is processed, so work
  // done per scene cannot disturb the walk.
  std::vector<std::string> found;
  for (bool more = gFileFinder.First(); more; more = gFileFinder.Next())
    if (const char* rel = gFileFinder.GetPath()) found.push_back(folder + rel);
  gFileFinder.Reset();
  for (const auto& path : found)
    if (Game::StopAsked()) break;
    else if (FILE* f = plat::OpenFile(path.c_str(), "r")) {
      // The open proves that the file can be read; an unreadable one is left out.
      std::fclose(f);
      AddSceneFile(path.c_str());
    }
  // The index is still 0 here, so the scene that sorts first is the selected one. A scan cut short
  // by a stop request still sorts and counts what it has.
  SortByRaceOrder();
  return Count();
}

// Returns the race file's checksum, not an index; a null path, a full table or a failed checksum
// gives -1. For "T\Dover\Dover,Night b.scn" the last path part is cut at the blank to
// "Dover,Night", then stored as name "Dover" and second name "Night".
int32_t SceneList::AddSceneFile(const char* scene_path) {
  if (!scene_path) return -1;
  std::string stem(scene_path);
  const size_t dot = stem.find_last_of('.');
  if (dot != std::string::npos) stem.resize(dot);
  const char* slash = std::strrchr(stem.c_str(), '\\');
  std::string word = slash ? slash + 1 : stem;
  const size_t blank = word.find(' ');
  if (blank != std::string::npos) word.resize(blank);

  SceneEntry* entry = nullptr;
  for (auto& e : entries_)
    if (!entry && word == e.name) entry = &e;  // byte for byte, against the name cut at its comma
  if (!entry) {
    // A full table refuses new names; a file whose name is already listed still updates its entry.
    if (Count() >= kMaxScenes) {
      SW_TRACE(1, "More than %d scenes: %s not listed", kMaxScenes, scene_path);
      return -1;
    }
    entries_.emplace_back();
    entry = &entries_.back();
    const size_t comma = word.find(',');
    CopyCut(entry->name, sizeof entry->name, word.substr(0, comma).c_str());
    if (comma != std::string::npos) {
      std::string second = word.substr(comma + 1);
      if (!second.empty() && second[0] == ' ') second.erase(0, 1);
      CopyCut(entry->secondName, sizeof entry->secondName, second.c_str());
    }
  }
  // A file that matched an existing entry replaces its path, so the last file found under a name
  // wins.
  CopyCut(entry->pathStem, sizeof entry->pathStem, stem.c_str());
  // Must come before the road-course test, which reads the track type this call loads.
  LoadSeasonRaceFile(scene_path);
  entry->roadCourse = IsRoadCourse(entry->name);
  entry->raceFileChecksum = ChecksumRaceFile(scene_path);
  return entry->raceFileChecksum;
}

bool LoadSeasonRaceFile(const char* scene_path) {
  const std::string gdb = RaceFilePath(scene_path);
  KeyTreeNode* races = gGameDatabase.Find("SeasonRaces");
  if (!races) races = gGameDatabase.AddNode("SeasonRaces", nullptr, gdb.c_str(), nullptr);
  return gGameDatabase.Load(gdb.c_str(), races);
}

int32_t SceneList::ChecksumRaceFile(const char* scene_path) {
  uint32_t sum = 0;
  if (!FileChecksum(RaceFilePath(scene_path).c_str(), kChecksumParamA, kChecksumParamB, sum)) return -1;
  return static_cast<int32_t>(sum);
}

void SceneList::SortByRaceOrder() {
  const KeyTreeNode* order = gGameDatabase.Find("RaceOrder");
  if (!order) return;
  const int32_t children = order->CountChildren();
  // Unlisted scenes keep the child count as rank, which puts them last: with three names in the
  // order, listed scenes rank 0 to 2 and the others 3.
  std::vector<int32_t> rank(entries_.size(), children);
  for (size_t i = 0; i < entries_.size(); ++i) {
    int32_t pos = 0;
    for (const KeyTreeNode* c = order->child; c; c = c->next, ++pos)
      if (AsciiEqualNoCase(c->GetName(), entries_[i].name)) {
        rank[i] = pos;
        break;
      }
  }
  // Selection sort with swaps: equal ranks need not keep their order.
  for (size_t i = 0; i < entries_.size(); ++i) {
    size_t best = i;
    for (size_t j = i + 1; j < entries_.size(); ++j)
      if (rank[j] < rank[best]) best = j;
    if (best != i) {
      // The ranks move with their entries, since the search above needs both arrays to stay
      // parallel. The current index is not adjusted.
      std::swap(entries_[i], entries_[best]);
      std::swap(rank[i], rank[best]);
    }
  }
}

namespace {

// The waypoint file beside a scene: its stem with ".AIW", or else the track folder's
// own (the folder above the scene's, '\', its name and ".AIW").
std::string WaypointFileOf(const std::string& stem) {
  // For the stem "T\Dover\Night\Race" this tries "T\Dover\Night\Race.AIW", then falls back to
  // "T\Dover\Dover.AIW" without checking that it exists.
  const std::string beside = stem + ".AIW";
  if (plat::PathExists(beside.c_str())) return beside;
  const size_t scene_dir_end = stem.find_last_of('\\');
  const std::string scene_dir = scene_dir_end == std::string::npos ? std::string() : stem.substr(0, scene_dir_end);
  const size_t track_dir_end = scene_dir.find_last_of('\\');
  const std::string track_dir = track_dir_end == std::string::npos ? std::string() : scene_dir.substr(0, track_dir_end);
  const size_t name_start = track_dir.find_last_of('\\');
  const std::string track_name = name_start == std::string::npos ? track_dir : track_dir.substr(name_start + 1);
  return track_dir + "\\" + track_name + ".AIW";
}

}  // namespace

// Checks the three lengths before copying, so a refusal leaves the old texts whole and never mixes
// two scenes. An 80-byte path buffer holds 79 characters: a stem of 76 plus ".SCN" makes 80 and is
// refused.
bool SceneList::SetCurrentTexts(const char* name, const std::string& scene_file, const std::string& aiw_file) {
  // A cut path names another file: the scene is not made current at all.
  if (std::strlen(name) >= sizeof currentName || scene_file.size() >= sizeof currentSceneFile ||
      aiw_file.size() >= sizeof currentAiwFile) {
    SW_TRACE(1, "Scene %s not selected: its path is longer than %zu characters (%.200s)", name,
             sizeof currentSceneFile - 1, scene_file.c_str());
    return false;
  }
  CopyCut(currentName, sizeof currentName, name);
  CopyCut(currentSceneFile, sizeof currentSceneFile, scene_file.c_str());
  CopyCut(currentAiwFile, sizeof currentAiwFile, aiw_file.c_str());
  return true;
}

void SceneList::ApplyCurrent() {
  const SceneEntry* e = GetCurrent();
  if (!e) return;
  // The profile is written after the texts are accepted, so a refused scene leaves it unchanged.
  if (!SetCurrentTexts(e->name, std::string(e->pathStem) + ".SCN", WaypointFileOf(e->pathStem))) return;
  gPlayerFile.sceneFile.Set(currentSceneFile);
  gPlayerFile.sceneDescription.Set(currentName);
  gPlayerFile.aiDatabaseFile.Set(currentAiwFile);
}

bool SceneList::TakeProfileScene(int32_t index) {
  const SceneEntry* e = At(index);
  if (!e) return false;
  current_ = index;
  const char* aiw = gPlayerFile.aiDatabaseFile.Get();
  return SetCurrentTexts(e->name, gPlayerFile.sceneFile.Get(), aiw[0] ? std::string(aiw) : WaypointFileOf(e->pathStem));
}

int32_t SceneList::IndexOfFile(const char* file_path) const {
  if (!file_path) return -1;
  const std::string given = StemName(file_path);
  for (int32_t i = 0; i < Count(); ++i) {
    // The entry's stem name need only begin the given one, so "Dover" also accepts "dover_night",
    // and the first such entry in list order wins. An empty stem is skipped because it would match
    // everything.
    const std::string mine = StemName(entries_[i].pathStem);
    if (!mine.empty() && AsciiStartsWithNoCase(given.c_str(), mine.c_str())) return i;
  }
  return -1;
}

bool SceneList::SelectByName(const char* name) {
  if (!name) return false;
  for (int32_t i = 0; i < Count(); ++i)
    if (AsciiEqualNoCase(entries_[i].name, name)) {
      current_ = i;
      return true;
    }
  return false;
}

bool SceneList::SelectByFile(const char* file_path) {
  const int32_t i = IndexOfFile(file_path);
  if (i < 0) return false;
  current_ = i;
  return true;
}

bool SceneList::SelectIndex(int32_t index) {
  if (index < 0 || index >= Count()) return false;
  current_ = index;
  return true;
}

const SceneEntry* SceneList::FindByFile(const char* file_path) const { return At(IndexOfFile(file_path)); }

const SceneEntry* SceneList::FindByEventName(const char* text) const {
  if (!text) return nullptr;
  char value[256];
  // The result must be 0: otherwise the buffer holds the scene name put in as a fallback, which is
  // no event name.
  for (const auto& e : entries_)
    if (ReadSeasonRaceKey(value, sizeof value, "EventName", e.name) == 0 && AsciiEqualNoCase(value, text)) return &e;
  return nullptr;
}

bool SceneList::ContainsName(const char* name) const {
  if (!name) return false;
  for (const auto& e : entries_)
    if (AsciiEqualNoCase(e.name, name)) return true;
  return false;
}

int32_t ReadSeasonRaceKey(char* out, size_t size, const char* key, const char* scene) {
  char name[64];
  CopyCut(name, sizeof name, scene ? scene : gSceneList.currentName);
  const KeyTreeNode* races = gGameDatabase.Find("SeasonRaces");
  const KeyTreeNode* race = races ? races->FindChild(name) : nullptr;
  const KeyTreeNode* node = race && key ? race->FindChild(key) : nullptr;
  if (node) {
    CopyCut(out, size, node->GetValue());
    return 0;
  }
  // The output is filled on both results, so a caller that shows it has the scene name when the
  // key or the race is missing.
  CopyCut(out, size, name);
  return 1;
}

int32_t GetEventName(char* out, size_t size) { return ReadSeasonRaceKey(out, size, "EventName", nullptr); }
int32_t GetLocation(char* out, size_t size) { return ReadSeasonRaceKey(out, size, "Location", nullptr); }
int32_t GetTrackName(char* out, size_t size) { return ReadSeasonRaceKey(out, size, "TrackName", nullptr); }
int32_t GetVenueName(char* out, size_t size) { return ReadSeasonRaceKey(out, size, "VenueName", nullptr); }

bool IsRoadCourse(const char* scene) {
  if (!scene) return false;
  char value[256];
  return ReadSeasonRaceKey(value, sizeof value, "Track Type", scene) == 0 && AsciiEqualNoCase(value, "road course");
}
