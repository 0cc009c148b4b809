// SceneList: the track layouts of the season, one per scene-file name, ordered by
// the game database's "RaceOrder"; each scene's .gdb season data is loaded under
// "SeasonRaces". The season lookups read a scene's keys from there.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct SceneEntry {
  char pathStem[256] = {};  // the scene file's path without its extension
  char name[64] = {};       // first word of the file name, cut at its first comma
  char secondName[64] = {};
  bool roadCourse = false;
  int32_t raceFileChecksum = -1;
};

class SceneList {
 public:
  // A scan keeps at most this many scene names; further names are dropped (logged).
  static constexpr int32_t kMaxScenes = 64;
  // The pair of this caller's race-file checksums (the multiplayer check).
  static constexpr uint8_t kChecksumParamA = 0x52;
  static constexpr uint8_t kChecksumParamB = 0x46;

  // Number of scenes listed.
  int32_t Scan();
  int32_t AddSceneFile(const char* scene_path);
  static int32_t ChecksumRaceFile(const char* scene_path);
  void SortByRaceOrder();
  // Publishes the current scene to the profile (the list must not be empty).
  void ApplyCurrent();
  // Makes entry `index` the current scene with the profile's own scene and waypoint
  // files (the entry's waypoint file when the profile names none); the profile is
  // left as it is. False when there is no such entry or a path is too long.
  bool TakeProfileScene(int32_t index);
  bool SelectByName(const char* name);
  bool SelectByFile(const char* file_path);
  bool SelectIndex(int32_t index);
  const SceneEntry* FindByFile(const char* file_path) const;
  const SceneEntry* FindByEventName(const char* text) const;
  int32_t IndexOfFile(const char* file_path) const;
  bool ContainsName(const char* name) const;
  int32_t Count() const { return static_cast<int32_t>(entries_.size()); }
  const SceneEntry* At(int32_t i) const { return i >= 0 && i < Count() ? &entries_[i] : nullptr; }
  int32_t CurrentIndex() const { return current_; }
  const SceneEntry* GetCurrent() const { return At(current_); }
  void ResetForTest() { *this = SceneList{}; }

  char currentName[80] = {};
  char currentSceneFile[80] = {};
  char currentAiwFile[80] = {};

 private:
  bool SetCurrentTexts(const char* name, const std::string& scene_file, const std::string& aiw_file);

  std::vector<SceneEntry> entries_;
  int32_t current_ = 0;
};

extern SceneList gSceneList;

// Loads the scene's .gdb under the game database's "SeasonRaces"; true when lines were read.
bool LoadSeasonRaceFile(const char* scene_path);
// 0 with the key's value copied, or 1 with the scene name copied instead. A null
// scene is the current scene.
int32_t ReadSeasonRaceKey(char* out, size_t size, const char* key, const char* scene);
int32_t GetEventName(char* out, size_t size);
int32_t GetLocation(char* out, size_t size);
int32_t GetTrackName(char* out, size_t size);
int32_t GetVenueName(char* out, size_t size);
bool IsRoadCourse(const char* scene);
