/*
 * Turns career and season records into the text rows of the statistics, best laps, schedule, setup
 * and summary boxes. Values pass through small helpers that clean and bound them, because a row is
 * one string whose cells are split by tabs. Most boxes are rebuilt when their page is entered, the
 * career box at Init and the season summary at each update. Where an order is needed, the records
 * are sorted through a PtrList of plain pointers, and a map leads from each pointer back to the
 * data it belongs to.
 */
#include "frontend/screens/season_tables.h"

#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <unordered_map>
#include <vector>

#include "career/championship.h"
#include "career/championship_season.h"
#include "common/ascii.h"
#include "common/owned_string.h"
#include "common/ptr_list.h"
#include "common/text_dictionary.h"
#include "frontend/screens/gizmo_types.h"
#include "frontend/screens/list_sort.h"
#include "race/dynman.h"
#include "race/garage.h"
#include "race/vehicle_slot.h"
#include "shell/plrfile.h"
#include "shell/scene_list.h"
#include "shell/vehicle_list.h"

namespace {

// Ends one cell, adds a cell that holds a single blank, and starts the next, which leaves a spacer
// column between label and value.
constexpr const char* kLabelGap = "\t \t";
// Cell widths of the season's texts.
constexpr size_t kVenueChars = 63, kEventChars = 255, kNameChars = 127, kShortNameChars = 63;
// A lap slower than this is no lap (and its minutes would not fit an int).
constexpr double kLongestLap_s = 1.0e7;

// The dictionary answers in one shared buffer: the translation is copied at once.
std::string Translated(const char* key, size_t max_chars) { return TableCell(gTextDictionary.Translate(key), max_chars); }

// NaN and infinity are shown as 0.0. The largest float takes 39 digits before the point, so with
// sign and decimal it needs 42 characters and fits the buffer.
std::string OneDecimal(float v) {
  char buffer[48];
  FormatBounded(buffer, sizeof buffer - 1, "%.1f", std::isfinite(v) ? static_cast<double>(v) : 0.0);
  return buffer;
}

}  // namespace

// Control characters become blanks, because a tab inside a name would start a new column and shift
// the rest of the row. Bytes from 0x80 up are kept for accented letters, and null gives an empty
// cell.
std::string TableCell(const char* text, size_t max_chars) {
  std::string out;
  if (!text) return out;
  const size_t n = strnlen(text, max_chars);
  out.assign(text, n);
  for (char& c : out)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
  return out;
}

// Compares paths without regard to case and returns the first match, or null for an empty or
// unlisted path. The entry belongs to gVehicleList, so callers must not delete it.
const VehicleEntry* ListedVehicle(const char* veh_path) {
  if (!veh_path || !*veh_path) return nullptr;
  for (int32_t i = 0; i < gVehicleList.Count(); ++i)
    if (const VehicleEntry* v = gVehicleList.At(i); AsciiEqualNoCase(v->file.CStr(), veh_path)) return v;
  return nullptr;
}

std::string SeasonRaceCell(const char* race, const char* key, size_t max_chars) {
  // Holds 255 characters and the terminator, as much as the widest cell, kEventChars, can take.
  char buffer[256];
  ReadSeasonRaceKey(buffer, sizeof buffer, key, race);
  return TableCell(buffer, max_chars);
}

std::string IntCell(int64_t value) {
  // The longest 64-bit value has 20 characters with its sign, so it is not cut.
  char buffer[24];
  FormatBounded(buffer, sizeof buffer - 1, "%lld", static_cast<long long>(value));
  return buffer;
}

// 65.25 s becomes "1:05.250": one whole minute, and the rest padded to two digits before the
// point. Zero, negative, NaN and overlong times show dashes.
std::string LapTimeText(float seconds) {
  const double t = seconds;
  if (!(t > 0.0) || !std::isfinite(t) || t >= kLongestLap_s) return "--:--.--";
  const int minutes = static_cast<int>(t / 60.0);
  char buffer[32];
  FormatBounded(buffer, sizeof buffer - 1, "%i:%06.3f", minutes, t - 60.0 * minutes);
  return buffer;
}

// ---- Career statistics and best laps ----

int32_t CareerStatsSelectBox::Init() {
  // Scrolling starts at the top again, since the rows are built anew.
  firstVisibleRow = 0;
  thumbPosition = 0;
  SetSelectable(0);
  ClearRows();
  if (bestLaps)
    FillBestLaps();
  else
    FillStats();
  return Layout();
}

void CareerStatsSelectBox::FillStats() {
  char name[kNameChars + 1] = {};
  gPlayerFile.GetPlayerName(name, sizeof name);
  const ChampionshipRecord& r = gChampionship;
  const struct {
    const char* label;
    std::string value;
  } rows[] = {
      {"NAME:", TableCell(name, kNameChars)},
      {"EXPERIENCE (LAPS):", IntCell(r.TotalLaps)},
      {"AVERAGE RACE LENGTH (%):", OneDecimal(r.AvgRaceDistance)},
      {"STARTS:", IntCell(r.TotalRaces)},
      {"AVERAGE START:", OneDecimal(r.AvgStartPosition)},
      {"AVERAGE FINISH:", OneDecimal(r.AvgFinishPosition)},
      {"POLES:", IntCell(r.TotalPoles)},
      {"WINS:", IntCell(r.TotalWins)},
      {"POINTS:", IntCell(r.TotalPointsScored)},
  };
  for (const auto& row : rows) {
    const std::string text = Translated(row.label, kEventChars) + kLabelGap + row.value;
    AddRow(text.c_str(), nullptr, nullptr, nullptr, false);
  }
}

// Works in three passes: collect the laps and the spellings of their venues, sort them by venue
// and event, then reduce each run of one venue to its best lap.
void CareerStatsSelectBox::FillBestLaps() {
  struct Lap {
    ListEntry key;      // the venue's group spelling, the event
    std::string venue;  // as the race spells it
    float best = 0.0f;
  };
  std::vector<std::unique_ptr<Lap>> laps;
  // Spellings of one venue that differ in case sort as one: each takes the
  // smallest spelling of its group, so the order stays consistent and a group
  // never splits around another venue ("Ashford" and "ashford" around "Dunmore").
  std::map<std::string, std::string> group_spelling;  // upper-cased venue -> smallest spelling
  for (const auto& stat : gChampionship.trackStats) {
    if (!stat) continue;
    // Each lap is allocated by itself, so the address of its key stays valid while the vector
    // grows. The list and the owner map below rely on that.
    auto lap = std::make_unique<Lap>();
    lap->venue = SeasonRaceCell(stat->TrackName.c_str(), "VenueName", kVenueChars);
    lap->key.second.Assign(SeasonRaceCell(stat->TrackName.c_str(), "EventName", kEventChars).c_str());
    lap->best = stat->BestLapTime;
    std::string upper = lap->venue;
    for (char& c : upper) c = AsciiToUpper(c);
    auto [it, added] = group_spelling.emplace(upper, lap->venue);
    // emplace leaves an existing entry alone, so a smaller spelling has to replace it here:
    // "ashford" followed by "Ashford" ends as "Ashford", because capitals come first in byte
    // order.
    if (!added && lap->venue < it->second) it->second = lap->venue;
    laps.push_back(std::move(lap));
  }
  std::unordered_map<const void*, const Lap*> owner;
  PtrList list;
  for (const auto& lap : laps) {
    std::string upper = lap->venue;
    for (char& c : upper) c = AsciiToUpper(c);
    // Left to a second pass, because the smallest spelling of a group is known only after all laps
    // have been read.
    lap->key.text.Assign(group_spelling[upper].c_str());
    owner[&lap->key] = lap.get();
    list.Append(static_cast<void*>(&lap->key), false, nullptr);
  }
  list.Sort(ListEntryPrecedes);

  // One cell per group, named as its first race spells the venue: its best lap above 0.
  std::vector<std::string> cells;
  const Lap* group = nullptr;
  float best = 0.0f;
  // Does nothing before the first group. It runs at each change of venue and once after the loop,
  // without which the last venue would be missing.
  const auto close = [&] {
    if (group) cells.push_back(group->venue + kLabelGap + LapTimeText(best));
  };
  for (PtrList::Node* n = list.head; n; n = n->next) {
    const Lap* lap = owner[n->item];
    // Comparing neighbours is enough, because the sort has brought the laps of one venue together.
    if (!group || !AsciiEqualNoCase(group->venue.c_str(), lap->venue.c_str())) {
      close();
      group = lap;
      best = 0.0f;
    }
    const float t = lap->best;
    // A best of 0 means none yet. Laps of 0, 92.5 and 91.8 s give 91.8; a venue without a valid
    // lap keeps 0 and shows dashes.
    if (t > 0.0f && std::isfinite(t) && (!(best > 0.0f) || t < best)) best = t;
  }
  close();
  // Two venues share a row: five cells make three rows, the last with one venue.
  for (size_t i = 0; i < cells.size(); i += 2) {
    std::string row = cells[i];
    if (i + 1 < cells.size()) row += kLabelGap + cells[i + 1];
    AddRow(row.c_str(), nullptr, nullptr, nullptr, false);
  }
}

// ---- Season schedule ----

void SeasonScheduleSelectBox::OnPageEnter() {
  SetSelectable(0);
  ClearRows();
  ChampionshipSeason* season = gChampionship.CurrentSeason();
  if (!season) return;
  for (const std::string& event : season->events) {
    const std::string row = SeasonRaceCell(event.c_str(), "Date", kShortNameChars) + '\t' +
                            SeasonRaceCell(event.c_str(), "EventName", kEventChars) + '\t' +
                            SeasonRaceCell(event.c_str(), "VenueName", kVenueChars);
    AddRow(row.c_str(), nullptr, nullptr, nullptr, false);
  }
  const int32_t current = season->CurrentEventIndex();
  // The event index counts from 0 and is passed on plus one, so the first event selects with 1. An
  // index outside the rows selects nothing.
  if (current >= 0 && current < RowCount()) SelectRow(current + 1, false);
}

// ---- Current garage setup ----

int32_t GarageCurrentSetupSelectBox::Init() {
  // Only the first string is replaced; further strings already in the box are kept.
  if (valueStrings.empty())
    valueStrings.emplace_back("CURRENT SETUP");
  else
    valueStrings[0] = "CURRENT SETUP";
  return Layout();
}

void GarageCurrentSetupSelectBox::OnPageEnter() {
  SetSelectable(0);
  ClearRows();
  const char* file = gAutoLoadList.CurrentSetupFile();
  const char* slash = std::strrchr(file, '\\');
  // The folder keeps its closing backslash: "Cars\Blue\Wet.svm" gives "Cars\Blue\". A path without
  // a backslash gives an empty row.
  const std::string folder = slash ? std::string(file, static_cast<size_t>(slash - file) + 1) : std::string();
  char name[256] = {};
  gAutoLoadList.GetCurrentSetupName(name, sizeof name, nullptr);
  for (const std::string& row : {TableCell(GetValueString(0), kEventChars), TableCell(folder.c_str(), kEventChars),
                                 TableCell(name, kEventChars)})
    AddRow(row.c_str(), nullptr, nullptr, nullptr, false);
}

// ---- Season statistics ----

std::string SeasonSortName(const std::string& name) {
  // Moves the first word to the end, so "Ann Lee" sorts as "LeeAnn ". Only the first blank counts:
  // "Ann de Vries" becomes "de VriesAnn ". A single word is unchanged.
  const size_t blank = name.find(' ');
  if (blank == std::string::npos) return name;
  return name.substr(blank + 1) + name.substr(0, blank + 1);
}

SeasonStatsLine MakeSeasonStatsLine(const SeasonEntry& e, int32_t leader_points) {
  SeasonStatsLine line;
  // The stored position counts from 0, the shown one from 1.
  line.position = e.PointsPosition + 1;
  line.points = e.SeasonPoints;
  line.poles = e.PolesTaken;
  line.lapsLed = e.LapsLead;
  for (int32_t i = 0; i < SeasonEntry::kRaces; ++i) {
    if (e.FinishResult[i] != 1) continue;  // a retirement's place counts for nothing
    const int32_t place = e.FinishPosition[i];
    // The counts overlap: a win is also a top 5 and a top 10 finish, while seventh place adds to
    // the top 10 only. A place of 0 adds to none.
    if (place == 1) ++line.wins;
    if (place >= 1 && place <= 5) ++line.top5;
    if (place >= 1 && place <= 10) ++line.top10;
  }
  line.name = TableCell(e.Name.c_str(), kShortNameChars);
  line.sortName = SeasonSortName(line.name);
  const VehicleEntry* v = ListedVehicle(e.VehFile.c_str());
  // The order of the cells is the order of the columns. A car that is not listed gets an empty
  // number, so the later cells stay in their columns. The fifth cell is the gap to the leader:
  // with 120 points against 95 it shows 25.
  const std::string cells[] = {IntCell(line.position),
                               v ? TableCell(v->number, sizeof v->number) : std::string(),
                               line.name,
                               IntCell(line.points),
                               IntCell(int64_t{leader_points} - line.points),
                               IntCell(line.wins),
                               IntCell(line.poles),
                               IntCell(line.top5),
                               IntCell(line.top10),
                               IntCell(line.lapsLed),
                               IntCell(e.LapsCompleted)};
  // Each cell is preceded by a tab, the first one too, so the row's first column carries no text.
  for (const std::string& c : cells) line.row += '\t' + c;
  return line;
}

// Sorts light records instead of the lines and then moves the lines into the order found. The map
// from a record's address to its line works because each record is allocated by itself and lives
// until the function ends.
void SortSeasonStatsLines(std::vector<SeasonStatsLine>& lines) {
  std::vector<std::unique_ptr<StatsRecord>> records;
  std::unordered_map<const void*, size_t> index;
  PtrList list;
  for (size_t i = 0; i < lines.size(); ++i) {
    const SeasonStatsLine& l = lines[i];
    auto r = std::make_unique<StatsRecord>();
    // The values are copied by position, so their order must agree with the one
    // StatsRecordPrecedes expects.
    const int32_t values[7] = {l.position, l.points, l.wins, l.poles, l.top5, l.top10, l.lapsLed};
    std::memcpy(r->values, values, sizeof values);
    r->text.Assign(l.sortName.c_str());
    index[r.get()] = i;
    list.Append(static_cast<void*>(r.get()), false, nullptr);
    records.push_back(std::move(r));
  }
  list.Sort(StatsRecordPrecedes);
  std::vector<SeasonStatsLine> sorted;
  sorted.reserve(lines.size());
  // Each line has one record in the list, so it is moved out exactly once.
  for (PtrList::Node* n = list.head; n; n = n->next) sorted.push_back(std::move(lines[index[n->item]]));
  lines = std::move(sorted);
}

void SeasonStatsSelectBox::OnPageEnter() {
  SetSelectable(0);
  ClearRows();
  RebuildIcons();
  lines_.clear();
  ChampionshipSeason* season = gChampionship.CurrentSeason();
  if (!season) return;
  const SeasonEntry* leader = season->Leader();
  // Without a leader the gaps are counted from 0 points.
  const int32_t leader_points = leader ? leader->SeasonPoints : 0;
  lines_.push_back(MakeSeasonStatsLine(*season->PlayerEntry(), leader_points));
  const int32_t opponents = season->CountOpponents();
  for (int32_t i = 0; i < opponents; ++i)
    if (const SeasonEntry* e = season->OpponentEntry(i)) lines_.push_back(MakeSeasonStatsLine(*e, leader_points));
  // Sorted before the rows are added, so that row i and lines_[i] are the same driver when the
  // icons are set below.
  SortSeasonStatsLines(lines_);

  const int32_t active = gDynMan.ActiveCountBounded();
  for (size_t i = 0; i < lines_.size(); ++i) {
    AddRow(lines_[i].row.c_str(), nullptr, nullptr, nullptr, false);
    // The icon number is the place in the active list of the first vehicle with the driver's name.
    // It stays -1 for a driver who is not on the track.
    int32_t icon = -1;
    for (int32_t a = 0; a < active && icon < 0; ++a)
      if (const VehicleSlot* s = gDynMan.activeList[a]; s && AsciiEqualNoCase(s->name, lines_[i].name.c_str()))
        icon = a;
    SetRowIcon(static_cast<int32_t>(i), icon);
  }
  PlaceIcons();
}

// ---- Season summary ----

int32_t ChampPlayerSeasonSummarySelectBox::Init() {
  valueStrings = {"SELECTED PLAYER:", "DRIVERS POSITION/POINTS:", "CONSTRUCTORS POSITION/POINTS:", "NEXT RACE:"};
  return Layout();
}

int32_t ChampPlayerSeasonSummarySelectBox::Update() {
  ClearRows();
  // The dashes remain when there is no running season or the current race has no parameters.
  std::string player = "-", standing = "-", next = "-";
  ChampionshipSeason* season = gChampionship.CurrentSeason();
  if (season && gChampionship.CurrentSeasonStatus() == ChampionshipSeason::kRunning && season->PlayerEntry()) {
    // Selects the race's track in the scene list as it answers.
    if (const ChampionshipSeason::RaceParams* p = gChampionship.CurrentRaceParameters()) {
      const SeasonEntry& me = *season->PlayerEntry();
      char name[kShortNameChars + 1] = {};
      gPlayerFile.GetPlayerName(name, sizeof name);
      player = TableCell(name, kShortNameChars);
      char points[32];
      // A stored position of 2 with 57 points shows as "3/57".
      FormatBounded(points, sizeof points - 1, "%d/%d", me.PointsPosition + 1, me.SeasonPoints);
      standing = points;
      // Done before the event name is fetched, as that lookup passes no race name of its own.
      if (gSceneList.Count() > 0 && gSceneList.SelectByName(p->TrackName.c_str())) gSceneList.ApplyCurrent();
      next = Translated(SeasonRaceCell(nullptr, "EventName", kEventChars).c_str(), kEventChars);
    }
  }
  // A missing label becomes an empty text, because a std::string must not be built from a null
  // pointer.
  const std::string rows[] = {std::string(GetValueString(0) ? GetValueString(0) : "") + '\t' + player,
                              std::string(GetValueString(1) ? GetValueString(1) : "") + '\t' + standing,
                              std::string(GetValueString(3) ? GetValueString(3) : "") + '\t' + next};
  for (const std::string& row : rows) AddRow(row.c_str(), nullptr, nullptr, nullptr, false);
  return 0;
}

// ---- Types ----

void RegisterSeasonTableTypes() {
  const int32_t stats = FindGizmoType("APP_SelectBox_CareerStats");
  const int32_t best = FindGizmoType("APP_SelectBox_CareerBestLaps");
  // One factory covers the range from statistics to best laps. The first argument of a type's
  // entry tells the two apart and is taken as 0 when the entry has none.
  RegisterGizmoTypes(stats, best, [](const GizmoTypeEntry& e) -> BaseGizmo* {
    return new CareerStatsSelectBox(e.argCount > 0 ? e.args[0] : 0);
  });
  const int32_t schedule = FindGizmoType("APP_SelectBox_SeasonSchedule");
  RegisterGizmoTypes(schedule, schedule, [](const GizmoTypeEntry&) -> BaseGizmo* { return new SeasonScheduleSelectBox; });
  const int32_t season_stats = FindGizmoType("APP_SelectBox_SeasonStats");
  RegisterGizmoTypes(season_stats, season_stats,
                     [](const GizmoTypeEntry&) -> BaseGizmo* { return new SeasonStatsSelectBox; });
  const int32_t setup = FindGizmoType("APP_SelectBox_GarageCurrentSetup");
  RegisterGizmoTypes(setup, setup, [](const GizmoTypeEntry&) -> BaseGizmo* { return new GarageCurrentSetupSelectBox; });
  const int32_t summary = FindGizmoType("APP_Selbox_ChampPlayerSeasonSummary");
  RegisterGizmoTypes(summary, summary,
                     [](const GizmoTypeEntry&) -> BaseGizmo* { return new ChampPlayerSeasonSummarySelectBox; });
}
