// The player's championship record: lifetime totals and averages, the championship
// seasons (the last is the current one) and one track statistic per scene, kept in
// the profile's Championship.bch. Also the grid ranking of the race field; the
// race-field builders are in career/race_field.h.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "career/championship_season.h"

class ChampionshipLines;
class DataFile;
struct SceneEntry;

struct TrackStat {
  std::string TrackName;  // the scene's display name
  std::string TrackFile;  // the scene file path, the key of the list
  int32_t TotalNumLaps = 0;
  float BestLapTime = 0.0f;  // seconds; 0 = none
};

class ChampionshipRecord {
 public:
  // Bounds on what one file may make (blocks beyond are read and dropped).
  static constexpr int32_t kMaxTrackStats = 1024;
  static constexpr int32_t kMaxSeasons = 16;

  // True when the file was read whole (a file that cannot be opened leaves the
  // record as it was).
  bool Load(const char* path);
  // Replaces the file whole; false (logged, the old file kept) when it could not.
  bool Save(const char* path);
  void Clear();
  void ResetForTest();

  ChampionshipSeason* CurrentSeason() const { return seasons.empty() ? nullptr : seasons.back().get(); }
  int32_t CurrentSeasonStatus() const;
  void StartNewSeason();
  void RemoveCurrentSeason();
  bool SetupCurrentRace();
  void UpdateStandings();
  int32_t CurrentRaceIndex() const;
  const ChampionshipSeason::RaceParams* RaceParameters(int32_t n);
  const ChampionshipSeason::RaceParams* CurrentRaceParameters() { return RaceParameters(CurrentRaceIndex()); }

  TrackStat* FindTrackStat(const char* trackFile) const;
  // The statistic of the scene with that file, made from its scene-list entry when
  // missing; null when the scene list has no such scene. The current scene stays.
  TrackStat* TrackStatFor(const char* trackFile);
  void UpdateTrackStat();
  void UpdateAfterSession();
  void SetRacePending(bool on) { racePending = on; }
  // The current season's upgrade provider: six floats (tyre grip, aero drag divisor,
  // aero lift, slipstream, low- and high-rpm torque) for the player's car. (Career
  // issue: answers false unless a test installed six.)
  bool RequestUpgradeMultipliers(float out[6]) const;
  void InstallUpgradesForTest(const float values[6]);

  void AddChampionship() { Add(TotalChampionships, 1); }
  void AddLaps(int32_t n) { Add(TotalLaps, n); }
  void AddRace() { Add(TotalRaces, 1); }
  void AddPoints(int32_t n) { Add(TotalPointsScored, n); }
  void AddWin() { Add(TotalWins, 1); }
  void AddPole() { Add(TotalPoles, 1); }
  void UpdateAvgStartPosition(float value);
  void UpdateAvgFinishPosition(float value);
  void UpdateAvgRaceDistance(float fraction);
  void UpdateAvgOpponentStrength(float value);

  std::vector<std::unique_ptr<ChampionshipSeason>> seasons;
  std::vector<std::unique_ptr<TrackStat>> trackStats;
  int32_t AbortedSeasons = 0;
  int32_t TotalLaps = 0;
  int32_t TotalRaces = 0;
  int32_t TotalRacesWithAI = 0;
  int32_t TotalPointsScored = 0;
  int32_t TotalChampionships = 0;
  int32_t TotalWins = 0;
  int32_t TotalPoles = 0;
  int32_t TotalLapRecords = 0;
  float AvgStartPosition = 0.0f;
  float AvgFinishPosition = 0.0f;
  float AvgRaceDistance = 0.0f;
  float AvgOpponentStrength = 0.0f;
  bool racePending = false;

 private:
  bool upgradesInstalled_ = false;
  float upgrades_[6] = {};
  static void Add(int32_t& total, int32_t n);
  // Reads lines up to an empty line at the top or the end of the file.
  void Read(ChampionshipLines& lines);
  // A line the record itself takes (a season block or a total); false otherwise.
  bool ReadRecordLine(ChampionshipLines& lines);
  void AppendSeason(std::unique_ptr<ChampionshipSeason> season);
  void Write(DataFile& file);
  // Appends a finished statistic unless its TrackFile is already listed.
  void CloseTrackStat(std::unique_ptr<TrackStat> stat);
};

extern ChampionshipRecord gChampionship;

// The scene file a scene-list entry stands for (its path with ".SCN").
std::string SceneFileOf(const SceneEntry& e);

// Running positions 1..n of the active cars in the order of their starting places
// (ties by slot id; a car without one after the others).
void RankFieldByGridPlace();
