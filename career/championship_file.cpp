/*
 * Reads and writes the championship record as key=value lines in nested bracketed blocks. Load
 * opens the file, clears the record and passes one ChampionshipLines reader down through record,
 * season and entry, each taking the lines it knows until its block ends. Save goes through the
 * same levels the other way, into a temporary file that replaces the old one when complete. The
 * readers share the line buffer lines.cl, so a line must be used before the next is fetched.
 * Bounds on text, lines and blocks limit what a damaged file can make.
 */
#include "career/championship_file.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>

#include "career/championship.h"
#include "career/championship_season.h"
#include "common/ascii.h"
#include "common/atomic_write.h"
#include "common/data_file.h"
#include "common/trace.h"
#include "shell/scene_list.h"

// True only when the key matches and a number follows; otherwise out is unchanged and the caller
// can try the next key. 99999999999 reads as 2147483647, and strtoll itself saturates beyond 64
// bits.
bool ReadSaturatedInt(ConfigLine& cl, const char* key, int32_t& out) {
  if (!cl.MatchKey(key)) return false;
  char* end = nullptr;
  const long long v = std::strtoll(cl.value, &end, 10);
  if (end == cl.value) return false;
  out = static_cast<int32_t>(std::clamp<long long>(v, std::numeric_limits<int32_t>::min(),
                                                   std::numeric_limits<int32_t>::max()));
  return true;
}

void PrintQuoted(DataFile& file, const char* key, const std::string& text) {
  // A double quote inside the text would end the quoted value early, so a copy with single quotes
  // is printed.
  std::string t = text;
  for (char& c : t)
    if (c == '"') c = '\'';
  file.Printf("%s=\"%s\"\n", key, t.c_str());
}

namespace {

constexpr int kEnd = ChampionshipLines::kEnd;

bool ReadBool(ConfigLine& cl, const char* key, bool& out) {
  int32_t v = 0;
  if (!ReadSaturatedInt(cl, key, v)) return false;
  out = v != 0;
  return true;
}

// An average: a value that is not finite reads as 0.
bool ReadAverage(ConfigLine& cl, const char* key, float& out) {
  float v = 0.0f;
  if (!cl.ReadFloats(key, &v)) return false;
  // A NaN would pass through the clamps of the running means and spoil the later averages.
  out = std::isfinite(v) ? v : 0.0f;
  return true;
}

bool ReadText(ConfigLine& cl, const char* key, std::string& out) {
  char text[ConfigLine::kLineChars];
  if (!cl.ReadString(key, text)) return false;
  out = text;
  return true;
}

// "WORDn=v" for n in 0..47 sets element n; any other number is passed over. True
// when the line holds the word.
bool ReadFinish(ConfigLine& cl, const char* word, int32_t (&values)[SeasonEntry::kRaces]) {
  const char* at = std::strstr(cl.line, word);
  if (!at) return false;
  const char* digits = at + std::strlen(word);
  // A word without a usable number still counts as handled, so the line is not offered to the
  // other keys.
  if (!AsciiIsDigit(*digits)) return true;
  const long n = std::strtol(digits, nullptr, 10);
  if (n < 0 || n >= SeasonEntry::kRaces) return true;
  char key[32];
  // Rebuilds the key with at least two digits, as Write prints it: index 7 becomes 07.
  std::snprintf(key, sizeof key, "%s%02ld", word, n);
  ReadSaturatedInt(cl, key, values[n]);
  return true;
}

}  // namespace

// Gives the next usable line and its kind, or kEnd; once ended it stays ended. Over-long lines are
// skipped without the caller seeing them.
int ChampionshipLines::Next(ConfigLine& out) {
  char raw[ConfigLine::kLineChars];
  while (!ended_) {
    if (!file_.ReadLine(raw, static_cast<int32_t>(sizeof raw))) break;
    // The expanded position, so that a gzip file is bounded by what it unpacks to.
    const int64_t at = file_.Tell();
    if (at < 0 || at > kMaxBytes) {
      NoteLimit(kTextLimit, "16 MiB of text");
      break;
    }
    size_t n = std::strlen(raw);
    // A full buffer without a newline means the line goes on; a shorter one without a newline is
    // the file's last line and still counts.
    const bool whole = (n > 0 && raw[n - 1] == '\n') || n < sizeof raw - 1;
    if (!whole) {
      // The rest of an over-long line is skipped, never read as a line of its own.
      NoteLimit(kLongLine, "255 characters a line");
      for (;;) {
        if (!file_.ReadLine(raw, static_cast<int32_t>(sizeof raw))) {
          ended_ = true;
          break;
        }
        const int64_t pos = file_.Tell();
        // The same bound applies while skipping, so one endless line cannot run past it.
        if (pos < 0 || pos > kMaxBytes) {
          NoteLimit(kTextLimit, "16 MiB of text");
          ended_ = true;
          break;
        }
        const size_t m = std::strlen(raw);
        if ((m > 0 && raw[m - 1] == '\n') || m < sizeof raw - 1) break;
      }
      continue;
    }
    while (n > 0 && (raw[n - 1] == '\n' || raw[n - 1] == '\r')) raw[--n] = 0;
    if (n > kMaxLineChars) {
      NoteLimit(kLongLine, "255 characters a line");
      continue;
    }
    std::memcpy(out.line, raw, n + 1);
    return out.Normalize();
  }
  ended_ = true;
  return kEnd;
}

// Each limit is traced once per reader through its bit in noted_. Only kTextLimit marks the
// reading as cut, so skipped lines or blocks alone do not make Load return false.
void ChampionshipLines::NoteLimit(Limit limit, const char* what) {
  if (noted_ & limit) return;
  noted_ |= limit;
  if (limit == kTextLimit) cut_ = true;
  SW_TRACE(1, "%.200s: more than %s; the rest is passed over", name_.c_str(), what);
}

void PrintFloatLine(DataFile& file, const char* key, float value) {
  char text[64];
  // to_chars ignores the locale, so the decimal sign is a point everywhere: 1.5 gives 1.500000. It
  // writes no terminator, hence the byte kept back; the largest float needs 47 characters with its
  // sign.
  const auto r = std::to_chars(text, text + sizeof text - 1, static_cast<double>(value), std::chars_format::fixed, 6);
  if (r.ec != std::errc()) std::strcpy(text, "0.000000");
  else *r.ptr = 0;
  file.Printf("%s=%s\n", key, text);
}

// ---- Season entries and seasons ----

bool SeasonEntry::Read(ChampionshipLines& lines) {
  bool any = false;
  while (lines.NextInBlock()) {
    any = true;
    ConfigLine& cl = lines.cl;
    // A line goes to the first reader that takes it; unknown keys fall through and are ignored,
    // and keys absent from the block leave the entry's values as they were.
    if (ReadText(cl, "NAME", Name) || ReadText(cl, "VEHFILE", VehFile) || ReadText(cl, "MODFILE", ModFile) ||
        ReadText(cl, "RCDFILE", RcdFile))
      continue;
    if (ReadFinish(cl, "FINISHRESULT", FinishResult) || ReadFinish(cl, "FINISHPOSITION", FinishPosition) ||
        ReadFinish(cl, "FINISHPOINTS", FinishPoints))
      continue;
    if (ReadSaturatedInt(cl, "SEASONPOINTS", SeasonPoints) || ReadSaturatedInt(cl, "POINTSPOSITION", PointsPosition) ||
        ReadSaturatedInt(cl, "POLESTAKEN", PolesTaken) || ReadSaturatedInt(cl, "LAPSLEAD", LapsLead) ||
        ReadSaturatedInt(cl, "LAPSCOMPLETED", LapsCompleted) || ReadSaturatedInt(cl, "ORIGINALGRIDPOSITION", OriginalGridPosition) ||
        ReadSaturatedInt(cl, "CURRENTGRIDPOSITION", CurrentGridPosition) || ReadSaturatedInt(cl, "CONTROLTYPE", ControlType))
      continue;
    ReadBool(cl, "ACTIVE", Active);
  }
  return any;
}

void SeasonEntry::Write(DataFile& file) const {
  PrintQuoted(file, "Name", Name);
  PrintQuoted(file, "VehFile", VehFile);
  PrintQuoted(file, "ModFile", ModFile);
  PrintQuoted(file, "RCDFile", RcdFile);
  for (int32_t i = 0; i < kRaces; ++i) {
    // A negative place marks a race without a result; its three lines are left out, and reading
    // then leaves those elements alone.
    if (FinishPosition[i] < 0) continue;
    file.Printf("FinishResult%2.2d=%d\n", i, FinishResult[i]);
    file.Printf("FinishPosition%2.2d=%d\n", i, FinishPosition[i]);
    file.Printf("FinishPoints%2.2d=%d\n", i, FinishPoints[i]);
  }
  file.Printf("SeasonPoints=%d\n", SeasonPoints);
  file.Printf("PointsPosition=%d\n", PointsPosition);
  file.Printf("PolesTaken=%d\n", PolesTaken);
  file.Printf("LapsLead=%d\n", LapsLead);
  file.Printf("LapsCompleted=%d\n", LapsCompleted);
  file.Printf("OriginalGridPosition=%d\n", OriginalGridPosition);
  file.Printf("CurrentGridPosition=%d\n", CurrentGridPosition);
  file.Printf("ControlType=%d\n", ControlType);
  file.Printf("Active=%d\n", Active ? 1 : 0);
  // The empty line ends the entry's block; without it the lines that follow would be read as part
  // of this entry.
  file.Printf("\n");
}

bool ChampionshipSeason::Read(ChampionshipLines& lines) {
  // Stays false for an empty block, and ReadRecordLine then drops the season.
  bool any = false;
  while (lines.NextInBlock()) {
    any = true;
    ConfigLine& cl = lines.cl;
    if (const char* at = std::strstr(cl.line, "[OPPONENT")) {
      const char* digits = at + std::strlen("[OPPONENT");
      // The number follows the word directly: [OPPONENT07] gives 7, and a header without digits
      // gives -1.
      const long n = AsciiIsDigit(*digits) ? std::strtol(digits, nullptr, 10) : -1;
      // A block with an unusable number is still read through, into a throwaway entry, so its
      // lines do not land in the season.
      SeasonEntry discarded;
      (n >= 0 && n < kOpponents ? opponents[n] : discarded).Read(lines);
      continue;
    }
    if (std::strstr(cl.line, "[PLAYER]")) {
      player.Read(lines);
      continue;
    }
    if (ReadSaturatedInt(cl, "SEASONSTATUS", SeasonStatus) || ReadSaturatedInt(cl, "RACESESSION", RaceSession) ||
        ReadBool(cl, "RACEOVER", RaceOver) || ReadSaturatedInt(cl, "CURRENTRACE", CurrentRace))
      continue;
    std::string event;
    if (ReadText(cl, "EVENT", event)) events.push_back(event);
  }
  return any;
}

void ChampionshipSeason::Write(DataFile& file, const char* header) const {
  file.Printf("%s\n", header);
  file.Printf("SeasonStatus=%d\n", SeasonStatus);
  file.Printf("RaceSession=%d\n", RaceSession);
  file.Printf("RaceOver=%d\n", RaceOver ? 1 : 0);
  file.Printf("CurrentRace=%d\n", CurrentRace);
  for (const std::string& e : events) file.Printf("Event=%s\n", e.c_str());
  file.Printf("[PLAYER]\n");
  player.Write(file);
  for (int32_t i = 0; i < kOpponents; ++i) {
    // Inactive opponents are not written; the number in the header keeps the others at their index
    // when read back.
    if (!opponents[i].Active) continue;
    file.Printf("[OPPONENT%2.2d]\n", i);
    opponents[i].Write(file);
  }
  // Ends the season's own block; the entries' empty lines have ended only theirs.
  file.Printf("\n");
}

// ---- The record ----

bool ChampionshipRecord::Load(const char* path) {
  DataFile file;
  if (!path || !file.OpenRead(path, true)) return false;
  // Only now, with the file open, is the old record given up. When the text limit is hit, what was
  // read so far stays although the answer is false.
  Clear();
  ChampionshipLines lines(file, path);
  Read(lines);
  return !lines.Cut();
}

bool ChampionshipRecord::Save(const char* path) {
  if (!path) return false;
  DataFile file;
  std::string temp;
  if (!BeginAtomicWrite(path, file, temp)) {
    SW_TRACE(1, "%.200s could not be opened for writing; the championship record was not saved", path);
    return false;
  }
  Write(file);
  // Write returns nothing, so this is where an incomplete file is noticed, before it takes the old
  // one's place.
  if (!CommitAtomicWrite(file, temp, path)) {
    SW_TRACE(1, "%.200s could not be written whole; the old file stays", path);
    return false;
  }
  return true;
}

void ChampionshipRecord::Read(ChampionshipLines& lines) {
  // The open statistics, innermost last; null for one past the bound, read and dropped.
  std::vector<std::unique_ptr<TrackStat>> open;
  // Write puts no empty line between track statistics, so in a saved file each header opens a
  // block within the one before. Headers A, B and C with one empty line after them close C there,
  // and the end of the file closes B, then A. The list therefore comes out last first, and of two
  // such blocks for one track file the later wins.
  int32_t made = 0;
  for (;;) {
    const int kind = lines.Next(lines.cl);
    if (kind == kEnd) break;
    ConfigLine& cl = lines.cl;
    if (kind == ConfigLine::kEmpty) {
      // An empty line with no statistic open ends the record; what follows is not read.
      if (open.empty()) break;
      CloseTrackStat(std::move(open.back()));
      open.pop_back();
      continue;
    }
    if (std::strstr(cl.line, "[PLAYERTRACKSTAT]")) {
      if (made < kMaxTrackStats) {
        open.push_back(std::make_unique<TrackStat>());
        ++made;
      } else {
        lines.NoteLimit(ChampionshipLines::kStatLimit, "1024 track statistics");
        // The null holds the place of the skipped block, so that its empty line does not close an
        // outer one.
        open.push_back(nullptr);
      }
      continue;
    }
    // Only the innermost open statistic takes lines; what it does not know goes on to the record's
    // own keys.
    if (!open.empty() && open.back()) {
      TrackStat& s = *open.back();
      if (ReadSaturatedInt(cl, "TOTALNUMLAPS", s.TotalNumLaps) || ReadText(cl, "TRACKNAME", s.TrackName) ||
          ReadText(cl, "TRACKFILE", s.TrackFile))
        continue;
      float best = 0.0f;
      if (cl.ReadFloats("BESTLAPTIME", &best)) {
        s.BestLapTime = std::isfinite(best) ? best : 0.0f;
        continue;
      }
    }
    ReadRecordLine(lines);
  }
  while (!open.empty()) {
    CloseTrackStat(std::move(open.back()));
    open.pop_back();
  }
}

bool ChampionshipRecord::ReadRecordLine(ChampionshipLines& lines) {
  ConfigLine& cl = lines.cl;
  if (std::strstr(cl.line, "[CAREERSEASON]")) {
    auto season = std::make_unique<ChampionshipSeason>();
    if (season->Read(lines)) {
      if (static_cast<int32_t>(seasons.size()) >= kMaxSeasons)
        lines.NoteLimit(ChampionshipLines::kSeasonLimit, "16 seasons");
      // AppendSeason makes room by dropping the oldest, so the last block read becomes the current
      // season.
      AppendSeason(std::move(season));
    }
    return true;
  }
  return ReadSaturatedInt(cl, "ABORTEDSEASONS", AbortedSeasons) || ReadSaturatedInt(cl, "TOTALLAPS", TotalLaps) ||
         ReadSaturatedInt(cl, "TOTALRACES", TotalRaces) || ReadSaturatedInt(cl, "TOTALRACESWITHAI", TotalRacesWithAI) ||
         ReadSaturatedInt(cl, "TOTALPOINTSSCORED", TotalPointsScored) ||
         ReadSaturatedInt(cl, "TOTALCHAMPIONSHIPS", TotalChampionships) || ReadSaturatedInt(cl, "TOTALWINS", TotalWins) ||
         ReadSaturatedInt(cl, "TOTALPOLES", TotalPoles) || ReadSaturatedInt(cl, "TOTALLAPRECORDS", TotalLapRecords) ||
         ReadAverage(cl, "AVGSTARTPOSITION", AvgStartPosition) ||
         ReadAverage(cl, "AVGFINISHPOSITION", AvgFinishPosition) ||
         ReadAverage(cl, "AVGRACEDISTANCE", AvgRaceDistance) ||
         ReadAverage(cl, "AVGOPPONENTSTRENGTH", AvgOpponentStrength);
}

void ChampionshipRecord::Write(DataFile& file) {
  file.Printf("[CAREER]\n");
  file.Printf("AbortedSeasons=%d\n", AbortedSeasons);
  file.Printf("TotalLaps=%d\n", TotalLaps);
  file.Printf("TotalRaces=%d\n", TotalRaces);
  file.Printf("TotalRacesWithAI=%d\n", TotalRacesWithAI);
  file.Printf("TotalPointsScored=%d\n", TotalPointsScored);
  file.Printf("TotalChampionships=%d\n", TotalChampionships);
  file.Printf("TotalWins=%d\n", TotalWins);
  file.Printf("TotalPoles=%d\n", TotalPoles);
  file.Printf("TotalLapRecords=%d\n", TotalLapRecords);
  PrintFloatLine(file, "AvgStartPosition", AvgStartPosition);
  PrintFloatLine(file, "AvgFinishPosition", AvgFinishPosition);
  PrintFloatLine(file, "AvgRaceDistance", AvgRaceDistance);
  PrintFloatLine(file, "AvgOpponentStrength", AvgOpponentStrength);
  // Only the current season is saved, so earlier ones are gone after the next Load.
  if (const ChampionshipSeason* s = CurrentSeason()) s->Write(file, "[CAREERSEASON]");
  // Gives each listed scene a statistic before the loop below prints them. This can add to
  // trackStats, which is why Write is not const.
  for (int32_t i = 0; i < gSceneList.Count(); ++i) TrackStatFor(SceneFileOf(*gSceneList.At(i)).c_str());
  for (const auto& t : trackStats) {
    file.Printf("[PLAYERTRACKSTAT]\n");
    file.Printf("TrackName=%s\n", t->TrackName.c_str());
    file.Printf("TrackFile=%s\n", t->TrackFile.c_str());
    file.Printf("TotalNumLaps=%d\n", t->TotalNumLaps);
    PrintFloatLine(file, "BestLapTime", t->BestLapTime);
  }
  file.Printf("\n");
}
