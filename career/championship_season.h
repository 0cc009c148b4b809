// One championship season: the player and up to 47 computer drivers over the events
// of the game database's calendar ("RaceOrder"), with every driver's result per race,
// the standings, and the vehicle slots set up for the next race. ChampionshipRecord
// owns the seasons and keeps the current one in Championship.bch.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

class ChampionshipLines;
class DataFile;

// One driver of a season.
struct SeasonEntry {
  static constexpr int32_t kRaces = 48;

  // The results and standings back to a new season's; the texts and the slot stay.
  void Reset();
  bool HasResultOne(int32_t n) const { return n >= 0 && n < kRaces && FinishResult[n] == 1; }
  // Records the session just run from the entry's vehicle slot at "RaceOrder" index raceIndex.
  void RecordResult(int32_t raceIndex);
  // The "Team" text of the entry's car in the vehicle list ("" when it is not listed).
  const char* GetVehicleTeam() const;
  // Races among 0..lastRace finished in place `place`.
  int32_t CountPlaces(int32_t place, int32_t lastRace) const;

  // Lines up to an empty line or the end; true when at least one line was read.
  bool Read(ChampionshipLines& lines);
  void Write(DataFile& file) const;

  std::string Name, VehFile, ModFile, RcdFile;
  int32_t FinishResult[kRaces] = {};
  int32_t FinishPosition[kRaces];
  int32_t FinishPoints[kRaces];
  int32_t SeasonPoints = 0;
  int32_t PointsPosition = 0;
  int32_t PolesTaken = 0;
  int32_t LapsLead = 0;
  int32_t LapsCompleted = 0;
  int32_t OriginalGridPosition = 0;
  int32_t CurrentGridPosition = 0;
  int32_t ControlType = -1;
  bool Active = false;

  SeasonEntry() { Reset(); }
};

class ChampionshipSeason {
 public:
  static constexpr int32_t kOpponents = 47;
  enum Status : int32_t { kNew = 0, kRunning = 2, kOver = 3 };

  struct RaceParams {
    std::string TrackName, SceneFile;
    int32_t QualifyLaps = -1, QualifyTime = -1, RaceLaps = -1, RaceTime = -1;
    int32_t PlayerFinish = -1;
  };

  // Lines up to an empty line or the end; true when at least one line was read.
  bool Read(ChampionshipLines& lines);
  // The block behind `header`, closed by one empty line.
  void Write(DataFile& file, const char* header) const;

  void Start();
  void AddEvent(const char* trackName);
  const char* EventName(int32_t n) const;
  int32_t EventCount() const { return static_cast<int32_t>(events.size()); }
  int32_t NextRaceIndex() const;
  int32_t EventIndexInRaceOrder(int32_t n) const;
  int32_t CurrentEventIndex() const;
  int32_t GetRaceSession() const { return RaceSession; }
  int32_t GetCurrentRace() const { return CurrentRace; }
  // Null when "SeasonRaces" is absent.
  const RaceParams* RaceParameters(int32_t n);
  int32_t CountOpponents() const;
  SeasonEntry* PlayerEntry() { return &player; }
  SeasonEntry* OpponentEntry(int32_t i) { return i >= 0 && i < kOpponents ? &opponents[i] : nullptr; }
  const SeasonEntry* Leader() const;
  int32_t TeamPoints(const char* name) const;
  int32_t TeamRank(const char* name) const;
  void RankStandings();
  void AdvanceSession();
  // Fills the vehicle slots for the current event; always false.
  bool SetupRace();

  std::vector<std::string> events;
  SeasonEntry opponents[kOpponents];
  SeasonEntry player;
  RaceParams raceParameters;
  int32_t SeasonStatus = kNew;
  int32_t CurrentRace = -1;
  int32_t RaceSession = 4;
  bool RaceOver = false;

 private:
  void NextEvent();
  // The last "RaceOrder" position named like the current track, 0 when none.
  int32_t CurrentTrackRaceIndex() const;
  // True when a ranks ahead of b (points, then places won).
  bool Ahead(const SeasonEntry& a, const SeasonEntry& b) const;
};

// "SeasonScoringInfo" child place - 1 as an integer: 0 when absent.
int32_t SeasonScoringPoints(int32_t place);
