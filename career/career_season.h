// The career season: the rules ("Career.gdb" and the season-length file from the
// season folder in one tree), the participants (the player first), one awards
// record per race run, and the calendar position. Its state is "Career.ini" in
// the profile folder (career_file.h). The profile owns one, made by
// NewCareerSeason.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "career/career_participant.h"
#include "common/key_tree.h"

struct CareerAwards {
  std::string Track, Pole, RaceWinner, LedMostLaps, BestLap, BestRookie, MostImprovement;
  int32_t PoleBonus = 0, RaceWinnerBonus = 0, LedMostLapsBonus = 0, BestLapBonus = 0, BestRookieBonus = 0,
          MostImprovementBonus = 0;
};

class CareerSeason {
 public:
  // Bounds of what Career.ini may hold; further blocks are read and discarded.
  static constexpr int32_t kMaxParticipants = 48;
  static constexpr int32_t kMaxAwards = 255;
  static constexpr int32_t kMaxRaces = 255;  // RaceIndex and NumRaces are bytes
  static constexpr int16_t kFirstYear = 2004;
  // Opponents beyond this would take the extra car's slot.
  static constexpr int32_t kMaxOpponents = kMaxParticipants - 1;
  static constexpr int32_t kDefaultOpponents = 42;

  CareerSeason() = default;
  CareerSeason(const CareerSeason&) = delete;
  CareerSeason& operator=(const CareerSeason&) = delete;

  const KeyTree& Rules() const { return *rules_; }
  // A new season of `season_type`: the rules loaded, the opponents chosen by class
  // (at most 47), the player first with a new career, saved.
  bool NewSeason(int32_t season_type);
  // Before a session of the race weekend: participant b in vehicle slot b, the
  // active field, the first session and the race's scene; false when the current
  // race has no name.
  bool LoadParticipants();
  // After a session: a session other than the race moves Session on when it is the
  // one expected (false otherwise); after the race the awards, every participant's
  // result and the standings, once per race (false when it is recorded already).
  bool AfterSession();
  // Whether a participant's record of this year holds a result for the current race.
  bool RaceRecorded() const;
  // The awards of the race just run, over the active slots, paid to the
  // participants who won them.
  void ComputeAwards();
  // AfterSession, then the next race's weekend (RaceIndex stays on the last race).
  bool NextRace();
  // The paint designer's sponsor stamps from the player's contracts.
  void ApplySponsorStamps();
  // The stamp file of a sponsor at a location: its name with the dots spelt out and
  // the location's file.
  std::string SponsorStampName(const char* sponsor, int32_t location) const;
  // The player's current car's skin file; false without a player or career data.
  bool PlayerCarSkinPath(char* buffer, size_t length);
  // Rules lookups: a top-level key's value and child n's value as numbers (0 when
  // absent).
  double RuleNumber(const char* key) const;
  double RuleChildNumber(const char* key, int32_t n) const;
  // Empties the rules, participants and awards; RaceIndex 0, no season, SeasonType
  // 2, Session -1.
  void Clear();
  // Reads "Career.ini" of the profile folder (plain or gzip), then the season file
  // of its SeasonType into the rules; false (and cleared) when it cannot be opened.
  bool Load();
  // Writes "Career.ini" whole; false without a season or when the write failed (the
  // old file then stays).
  bool Save();
  // Clear, then removes the profile's "Career.ini"; the delete's result.
  bool DeleteCareerFile();

  bool HasSeason() const { return hasSeason_; }
  int32_t RaceIndex() const { return raceIndex_; }
  int32_t Session() const { return session_; }
  void SetSession(int32_t s) { session_ = static_cast<int8_t>(s); }
  int32_t SeasonType() const { return seasonType_; }
  int32_t Year() const { return year_; }

  // The calendar.
  int32_t SeasonRacesCount() const;
  const char* RaceName(int32_t n) const;
  int32_t EntryCost(int32_t n) const;
  int32_t Purse(int32_t n) const;
  // Appends every race name; true when there is at least one.
  bool RaceList(std::vector<std::string>& out) const;
  // The name of "SponsorLocations" child n and ".tga" into the buffer (nothing when
  // absent); false as the interface gives it.
  bool SponsorLocationFile(char* buffer, size_t length, int32_t n) const;
  // Every participant with career data pays the current race's entry cost.
  void ChargeEntryCosts();
  // At or past the last race: awards emptied, the end-of-season bonuses paid by
  // standing (places below the last "EndOfSeasonBonus" child), booted sponsors
  // forgotten, Year + 1, a new statistics record for everybody, RaceIndex 0. False
  // before the last race.
  bool SeasonEnd();

  int32_t ParticipantCount() const { return static_cast<int32_t>(participants_.size()); }
  CareerParticipant* Participant(int32_t n);
  const CareerParticipant* Participant(int32_t n) const;
  CareerParticipant* PlayerParticipant();
  int32_t AwardsCount() const { return static_cast<int32_t>(awards_.size()); }
  CareerAwards* Awards(int32_t n);
  const CareerAwards* Awards(int32_t n) const;
  // The awards whose Track equals the name (no case), null when none.
  CareerAwards* FindAwards(const char* track);

  // When a Place 1..count is held twice, every Place becomes its list position + 1.
  void RenumberPlaces();

  // The season file's name for a season type ("Career_Short.gdb" without the key).
  std::string SeasonFileName(int32_t season_type) const;
  // The profile's "Career.ini" path; false without a profile folder.
  static bool CareerFilePath(std::string& out);

  // For the file's reader and the tests: the state as Career.ini holds it.
  void SetState(int32_t season_type, int32_t race_index, int32_t session);
  bool AddParticipant(std::unique_ptr<CareerParticipant> p);
  bool AddAwards(std::unique_ptr<CareerAwards> a);
  void MarkSeason(bool has) { hasSeason_ = has; }
  void SetYear(int32_t year) { year_ = static_cast<int16_t>(year); }
  // Loads "Career.gdb", then (with `season_file`) the season file of SeasonType.
  void LoadRules(bool season_file);

 private:
  int32_t seasonType_ = 2;
  uint8_t raceIndex_ = 0;
  int8_t session_ = -1;
  int16_t year_ = kFirstYear;
  bool hasSeason_ = false;
  std::unique_ptr<KeyTree> rules_ = std::make_unique<KeyTree>();
  std::vector<std::unique_ptr<CareerParticipant>> participants_;
  std::vector<std::unique_ptr<CareerAwards>> awards_;
};

std::unique_ptr<CareerSeason> NewCareerSeason();

// trunc(factor x purse + 0.5), clamped to the int32 range (0 when not finite).
int32_t PurseShare(double factor, int32_t purse);

// "a.b" becomes "a dot b": each '.' a space, the word dot and a space.
std::string SpellOutDots(const char* name);
// The stamp file of a sponsor at a location: its name with the dots spelt out, the
// name of "SponsorLocations" child `location` and ".tga".
std::string SponsorStampFile(const KeyTree& rules, const char* sponsor, int32_t location);
