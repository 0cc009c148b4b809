// Championship.bch, the championship record's file: text lines of at most 255
// characters, plain or gzip. Key matching is case-insensitive and unquoted values
// come back upper-cased. An empty line ends the block being read.
//
//   [CAREER]
//   AbortedSeasons=%d  TotalLaps=%d  TotalRaces=%d  TotalRacesWithAI=%d
//   TotalPointsScored=%d  TotalChampionships=%d  TotalWins=%d  TotalPoles=%d
//   TotalLapRecords=%d  AvgStartPosition=%f  AvgFinishPosition=%f
//   AvgRaceDistance=%f  AvgOpponentStrength=%f          (one per line, this order)
//   [CAREERSEASON]                                       (the current season only)
//   SeasonStatus=%d  RaceSession=%d  RaceOver=%d  CurrentRace=%d  Event=%s ...
//   [PLAYER] / [OPPONENTnn] (nn 00..46, active entries only), each entry:
//     Name="%s"  VehFile="%s"  ModFile="%s"  RCDFile="%s"
//     FinishResultNN=%d  FinishPositionNN=%d  FinishPointsNN=%d  (raced indexes, ascending)
//     SeasonPoints PointsPosition PolesTaken LapsLead LapsCompleted
//     OriginalGridPosition CurrentGridPosition ControlType Active (=%d each)
//     <empty line>
//   <empty line>                                         (closes the season)
//   [PLAYERTRACKSTAT]  TrackName=%s  TrackFile=%s  TotalNumLaps=%d  BestLapTime=%f
//                                                        (five lines per scene, no gap)
//   <empty line>
//
// Each "[PLAYERTRACKSTAT]" opens a statistic inside the one before it, which an
// empty line or the end of the file closes: the statistics are listed innermost
// (last in the file) first, and of two with the same TrackFile the later one stays.
#pragma once
#include <cstdint>
#include <string>

#include "common/config_line.h"

class DataFile;

// The file's lines, bounded: at most kMaxBytes of text (of a gzip file, its expanded
// text), and a line over kMaxLineChars skipped whole. Each bound met is logged once.
class ChampionshipLines {
 public:
  static constexpr int64_t kMaxBytes = int64_t{16} << 20;
  static constexpr size_t kMaxLineChars = 255;
  static constexpr int kEnd = -1;

  ChampionshipLines(DataFile& file, const char* name) : file_(file), name_(name ? name : "") {}
  // The next line normalized into `cl` and its ConfigLine kind, or kEnd.
  int Next(ConfigLine& cl);
  // The next line of a block into `cl`: false at an empty line or the end.
  bool NextInBlock() {
    const int kind = Next(cl);
    return kind != kEnd && kind != ConfigLine::kEmpty;
  }
  enum Limit : uint32_t {
    kTextLimit = 1,
    kLongLine = 2,
    kStatLimit = 4,
    kSeasonLimit = 8,
    // Career.ini's blocks past their bounds.
    kParticipantLimit = 16,
    kAwardsLimit = 32,
    kRecordLimit = 64,
    kMessageLimit = 128,
    kCarLimit = 256,
    kContractLimit = 512,
    kBootedLimit = 1024,
  };
  // Logs once per file and bound that the bound was met.
  void NoteLimit(Limit limit, const char* what);

  // True when the text bound cut the file short.
  bool Cut() const { return cut_; }

  ConfigLine cl;

 private:
  DataFile& file_;
  std::string name_;
  int64_t bytes_ = 0;
  bool ended_ = false;
  uint32_t noted_ = 0;
  bool cut_ = false;
};

// KEY=n as a 32-bit integer (a number past the range saturates); false when the line
// lacks the key or its number.
bool ReadSaturatedInt(ConfigLine& cl, const char* key, int32_t& out);
// KEY="text"; the reader ends a quoted text at the next quote, so one inside the
// text is written as a single quote.
void PrintQuoted(DataFile& file, const char* key, const std::string& text);
// Writes a float as "%f" prints it in the C locale, whatever the process locale.
void PrintFloatLine(DataFile& file, const char* key, float value);
