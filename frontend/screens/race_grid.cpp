/*
 * Turns the scoring records of the active cars into tab-separated rows and keeps the select box
 * equal to them. Unless gFrontEndStatus is 1, Update builds the wanted rows afresh, the running
 * order while detailCar is -1 and otherwise that car's lap history, and replaces the shown rows
 * when they differ. A right press switches between the two by setting detailCar alone; the next
 * Update does the rest. Update also counts down to SimulateRest, whose loop updates the gizmos and
 * so enters Update again. The flag against a second run is static, shared by all grids.
 */
#include "frontend/screens/race_grid.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "ai/ai_db.h"
#include "ai/steward.h"
#include "career/race_simulator.h"
#include "common/ascii.h"
#include "common/owned_string.h"
#include "common/trace.h"
#include "engine/vidman.h"
#include "frontend/options_app.h"
#include "frontend/screens/front_end_runner.h"
#include "frontend/screens/game_options_app.h"
#include "frontend/screens/gizmo_types.h"
#include "net/NetComm.h"
#include "race/dynman.h"
#include "race/vehicle_slot.h"
#include "shell/game.h"
#include "shell/osman.h"
#include "shell/plrfile.h"
#include "shell/scene_list.h"

namespace {

// Longest column text without its terminator. FormatBounded is given this count, CopyCut the whole
// array size, which is one more.
constexpr size_t kColumnChars = 47;
constexpr double kMilesPerMetre = 0.0006213712;
constexpr double kSecondsPerHour = 3600.0;
// A time this long is no lap anybody drove (and keeps the minutes within an int).
constexpr double kLongestTime_s = 1e9;
// SimulateRest shows the notice again at each step, so it needs no longer life of its own.
constexpr float kNoticeSeconds = 0.001f;
constexpr const char* kNoTime = "-:--.---";
constexpr const char* kNoDetailTime = "--:--.---";
constexpr const char* kNoSpeed = "--.---";

using Column = char[kColumnChars + 1];

bool InRace() { return gGame.sessionType == kSessionRace; }

// NaN, infinities, zero and negative values all count as no time, which the formatters below show
// as dashes.
bool IsTime(double t) { return std::isfinite(t) && t > 0.0 && t < kLongestTime_s; }

// An empty column adds neither text nor tab, so whatever follows moves one column to the left. The
// dashes written for missing values keep the later columns in place.
void AppendColumn(std::string& text, const char* column) {
  if (!*column) return;
  if (!text.empty()) text += '\t';
  text += column;
}

// `format` must take an int and then a double. With "%i:%06.3f", 65.2 s gives 1 minute and 5.2 s
// left, shown as "1:05.200".
void FormatTime(Column& out, double t, const char* format, const char* none) {
  if (!IsTime(t)) {
    CopyCut(out, sizeof out, none);
    return;
  }
  const int minutes = static_cast<int>(t / 60.0);
  FormatBounded(out, kColumnChars, format, minutes, t - 60.0 * minutes);
}

// Miles over hours, or the dashes when either is no usable number.
void FormatSpeed(Column& out, double miles, double seconds) {
  // The division comes before the tests: with zero seconds it gives an infinity or NaN, which the
  // tests then turn into dashes. 2.5 miles in 50 s is 2.5 * 3600 / 50, shown as "180.000".
  const double speed = miles * kSecondsPerHour / seconds;
  if (!(miles > 0.0) || !IsTime(seconds) || !std::isfinite(speed)) {
    CopyCut(out, sizeof out, kNoSpeed);
    return;
  }
  FormatBounded(out, kColumnChars, "%03.3f", speed);
}

// A row's data text as a slot id: the whole text one decimal number in 0..47.
int32_t SlotFromData(const char* data) {
  // Null and empty texts end here, as an empty text has no first digit. The range test inside the
  // loop keeps long digit strings from overflowing: "47" passes, while "470" is refused when its
  // third digit is added.
  if (!data || !AsciiIsDigit(data[0])) return -1;
  int32_t v = 0;
  for (const char* p = data; *p; ++p) {
    if (!AsciiIsDigit(*p)) return -1;
    v = v * 10 + (*p - '0');
    if (v >= RaceSimulator::kSlots) return -1;
  }
  return v;
}

// The test for opening a history and, on later updates, for keeping it open. A control mode of -1
// also keeps a car out of GridRows.
bool HasHistory(const VehicleSlot& car) { return car.dynamics.controlMode != -1 && car.scoring.lapsCompleted >= 1; }

}  // namespace

bool RaceGridSelectBox::simulating_ = false;

// The two layouts start as opposites, but GridRowText tests each flag by itself.
RaceGridSelectBox::RaceGridSelectBox(bool host_layout, bool selectable)
    : hostLayout(host_layout ? 1 : 0), fullColumns(!host_layout) {
  SetSelectable(selectable ? 1 : 0);
}

bool RaceGridSelectBox::SimulationRunning() { return simulating_; }

double RaceGridSelectBox::TrackMiles() {
  char length[64];
  if (ReadSeasonRaceKey(length, sizeof length, "Length", nullptr) == 0) {
    char* end = nullptr;
    // strtod reads the leading number and ignores what follows; `end` still at the start means
    // there was none, and the lap length is used instead. A lap of 4000 m gives about 2.485 miles.
    const double miles = std::strtod(length, &end);
    if (end != length && std::isfinite(miles) && miles > 0.0) return miles;
  }
  const double miles = static_cast<double>(gAIDatabase.lapLength) * kMilesPerMetre;
  return std::isfinite(miles) && miles > 0.0 ? miles : 0.0;
}

const char* RaceGridSelectBox::GridRowFont(const VehicleSlot& car) {
  const int32_t status = car.scoring.finishStatus;
  // Status 3 is grey in any session, status 2 in the race alone. RowsMatch compares the font too,
  // so a change of status rebuilds the rows.
  return status == 3 || (status == 2 && InRace()) ? kGreyFont : "";
}

std::string RaceGridSelectBox::GridRowText(const VehicleSlot& car) const {
  const ScoringRecord& r = car.scoring;
  std::string text;
  Column c;
  if (r.position >= 1) FormatBounded(c, kColumnChars, "%d", r.position);
  else CopyCut(c, sizeof c, "-");
  AppendColumn(text, c);
  char number[sizeof c] = {};
  car.GetCarNumber(number, static_cast<int32_t>(sizeof number));
  FormatBounded(c, kColumnChars, "#%s", number);
  AppendColumn(text, c);
  CopyCut(c, sizeof c, car.name);
  AppendColumn(text, c);
  FormatTime(c, r.bestLap, "%i:%06.3f", kNoTime);
  AppendColumn(text, c);
  if (fullColumns) {
    const double miles = TrackMiles();
    FormatSpeed(c, miles, r.bestLap);
    AppendColumn(text, c);
    // Average speed over the laps done: 10 laps of 2.5 miles in 500 s give "180.000". Before the
    // first completed lap the distance is 0 and dashes appear.
    if (InRace()) FormatSpeed(c, r.lapsCompleted * miles, r.totalElapsed);
    else CopyCut(c, sizeof c, kNoSpeed);
    AppendColumn(text, c);
    FormatBounded(c, kColumnChars, "%d", r.LapsLed());
    AppendColumn(text, c);
    FormatBounded(c, kColumnChars, "%d", r.lapsCompleted);
    AppendColumn(text, c);
    FormatBounded(c, kColumnChars, "%d", gPlayerFile.raceLaps[PlayerFile::kCurrent].value);
    AppendColumn(text, c);
  }
  if (hostLayout && gNetComm.IsNetworkGame()) {
    CopyCut(c, sizeof c, car.IsLocalPlayer() ? "-" : GetVehicleStatusName(car.GetStatus()));
    AppendColumn(text, c);
  }
  return text;
}

std::vector<RaceGridSelectBox::Row> RaceGridSelectBox::GridRows(int32_t* player_row) const {
  std::vector<Row> rows;
  if (player_row) *player_row = -1;
  const int32_t n = gDynMan.ActiveCountBounded();
  // For each place the active list is searched from its start, so if two cars hold the same place
  // the first in the list gets the row.
  for (int32_t p = 1; p <= kMaxPlaces; ++p) {
    int32_t at = -1;
    for (int32_t i = 0; i < n && at < 0; ++i)
      if (gDynMan.activeList[i] && gDynMan.activeList[i]->scoring.position == p) at = i;
    // The places are dense: the first one nobody holds ends the table.
    if (at < 0) break;
    const VehicleSlot& car = *gDynMan.activeList[at];
    // Such a car still holds its place, so the search goes on behind it. From here on a row's
    // index can differ from its place less one.
    if (car.dynamics.controlMode == -1) continue;
    Row row;
    row.text = GridRowText(car);
    row.font = GridRowFont(car);
    Column data;
    FormatBounded(data, kColumnChars, "%d", car.slotId);
    row.data = data;
    row.activeIndex = at;
    // Taken before the push, the size is the index this row is about to get.
    if (player_row && car.IsLocalPlayer()) *player_row = static_cast<int32_t>(rows.size());
    rows.push_back(std::move(row));
  }
  return rows;
}

std::vector<RaceGridSelectBox::Row> RaceGridSelectBox::DetailRows(const VehicleSlot& car, int32_t* best_row) {
  std::vector<Row> rows;
  if (best_row) *best_row = -1;
  const ScoringRecord& r = car.scoring;
  // Laps beyond the record's capacity have no stored data, so the smaller count rules. The lower
  // bound of 0 turns a negative count into no rows and keeps the cast for reserve from wrapping.
  const int32_t n = std::clamp(std::min(r.lapCapacity, r.lapsCompleted), 0, ScoringRecord::kMaxLaps);
  char number[kColumnChars + 1] = {};
  car.GetCarNumber(number, static_cast<int32_t>(sizeof number));
  rows.reserve(static_cast<size_t>(n));
  for (int32_t lap = 0; lap < n; ++lap) {
    std::string text;
    Column c;
    if (r.lapPositions) FormatBounded(c, kColumnChars, "%d", r.lapPositions[lap]);
    else CopyCut(c, sizeof c, "-");
    AppendColumn(text, c);
    // The number is a text: "#%s" as on the grid's rows.
    FormatBounded(c, kColumnChars, "#%s", number);
    AppendColumn(text, c);
    CopyCut(c, sizeof c, car.name);
    AppendColumn(text, c);
    const float t = r.LapTime(lap);
    FormatTime(c, t, "%d:%06.3f", kNoDetailTime);
    AppendColumn(text, c);
    // An exact comparison: the row is the first lap whose stored time equals the best lap. Without
    // a match it stays -1 and UpdateDetail selects nothing.
    if (best_row && *best_row < 0 && IsTime(t) && t == r.bestLap) *best_row = lap;
    Row row;
    row.text = std::move(text);
    rows.push_back(std::move(row));
  }
  return rows;
}

bool RaceGridSelectBox::RowsMatch(const std::vector<Row>& rows) const {
  // Equal counts are needed first, because the loop indexes `rows` by the position of the child.
  // The cast relies on all children being SelectBoxRow.
  if (static_cast<size_t>(RowCount()) != rows.size()) return false;
  int32_t i = 0;
  for (const BaseGizmo* g = firstChild; g; g = g->nextSibling, ++i) {
    const auto* have = static_cast<const SelectBoxRow*>(g);
    const Row& want = rows[static_cast<size_t>(i)];
    if (want.text != have->MainText() || want.data != have->data.CStr() ||
        !AsciiEqualNoCase(want.font.c_str(), have->fontName.CStr()))
      return false;
  }
  return true;
}

void RaceGridSelectBox::SetRows(const std::vector<Row>& rows) {
  ClearRows();
  // Icons go back to -1 here because the lap history has none; Fill assigns them again for the
  // running order.
  for (int32_t i = 0; i < kMaxRows; ++i) SetRowIcon(i, -1);
  for (const Row& row : rows) {
    // A nonzero result means the row was not added, so its font is skipped; otherwise it would
    // land on the row before.
    if (AddRow(row.text.c_str(), nullptr, nullptr, row.data.c_str(), false) != 0) continue;
    SetRowFont(RowCount() - 1, row.font.c_str());
  }
}

void RaceGridSelectBox::FollowPlayer(int32_t player_row) {
  // Works once per request. While the player has no row the request stays pending, and a later
  // Fill tries again.
  if (!followPlayer || player_row < 0) return;
  followPlayer = 0;
  firstVisibleRow = player_row;
  Layout();
  ThumbFromRow();
}

void RaceGridSelectBox::Fill(bool check) {
  int32_t player_row = -1;
  const std::vector<Row> rows = GridRows(&player_row);
  // The check compares exactly what a rebuild would make, so an unchanged field
  // keeps its rows (and the player's selection) from frame to frame.
  if (!check || !RowsMatch(rows)) SetRows(rows);
  // Done even when the rows were kept: RowsMatch does not compare activeIndex, so a reordered
  // active list with unchanged texts shows up only here.
  for (int32_t i = 0; i < kMaxRows; ++i)
    SetRowIcon(i, static_cast<size_t>(i) < rows.size() ? rows[static_cast<size_t>(i)].activeIndex : -1);
  FollowPlayer(player_row);
  PlaceIcons();
}

void RaceGridSelectBox::UpdateDetail() {
  // The range is tested before the slot is read. Going back to -1 makes the next Update fill the
  // running order again.
  if (detailCar < 0 || detailCar >= RaceSimulator::kSlots || !HasHistory(gDynMan.slots[detailCar])) {
    detailCar = -1;
    return;
  }
  int32_t best_row = -1;
  const std::vector<Row> rows = DetailRows(gDynMan.slots[detailCar], &best_row);
  if (RowsMatch(rows)) return;
  SetRows(rows);
  // Reached after a rebuild alone, so a selection made by the player lasts until the history
  // changes. SelectRow is given the row index plus one: the first row is 1.
  if (best_row >= 0) SelectRow(best_row + 1, true);
}

int32_t RaceGridSelectBox::Update() {
  // From 2, the first update leaves 1 and the second reaches 0 and simulates. The counter is
  // already 0 when SimulateRest starts, so the nested updates do not start it again.
  if (simulationCountdown > 0 && --simulationCountdown == 0) SimulateRest();
  if (gFrontEndStatus != 1) {
    if (detailCar < 0) Fill(true);
    else UpdateDetail();
  }
  if (IconCount() != gDynMan.ActiveCountBounded() || rebuildIcons) {
    rebuildIcons = 0;
    RebuildIcons();
  }
  return 0;
}

void RaceGridSelectBox::OnPageEnter() {
  rebuildIcons = 1;
  if (gGame.sessionType == kSessionQualify) followPlayer = 1;
}

int32_t RaceGridSelectBox::OnRightPress() {
  // With a history open, a right press anywhere closes it. Otherwise the press must be left of the
  // box's edge, where it picks a car by its height.
  if (detailCar >= 0) {
    detailCar = -1;
  } else {
    int32_t x = 0, y = 0;
    if (owner) owner->GetMousePos(&x, &y);
    if (x < GetLeft()) {
      // The selection is borrowed to find the row at this height and is cleared again below,
      // whether or not a history opens.
      selection = RowAtY(y);
      const SelectBoxRow* row = GetSelectedRow();
      const int32_t slot = row ? SlotFromData(row->data.CStr()) : -1;
      if (slot >= 0 && HasHistory(gDynMan.slots[slot])) detailCar = slot;
    }
  }
  selection = -1;
  return 0;
}

float RaceGridSelectBox::SimulationTimeLimit() {
  const int32_t session = gGame.sessionType;
  const float end = gSteward.endTime;
  if (session == kSessionQualify || session == kSessionRace || end == Steward::kNone || !std::isfinite(end))
    return kOpenSessionLimit_s;
  // The simulator counts its end time from the session's start.
  const double limit = static_cast<double>(end) - gSteward.greenTime;
  // An end at 5400 with the green at 600 gives 4800 s. If the green came at or after the end, the
  // difference is not positive and the present clock is used below.
  if (limit > 0.0) return static_cast<float>(std::min(limit, static_cast<double>(kOpenSessionLimit_s)));
  // A session already past its end: over at once, the clock where it is.
  const double now = gVidMan.raceClock - gSteward.greenTime;
  return static_cast<float>(std::clamp(now, 1e-3, static_cast<double>(kOpenSessionLimit_s)));
}

void RaceGridSelectBox::SimulateRest() {
  // The gizmo updates below run this grid's (and the other grids') Update.
  if (simulating_) {
    SW_TRACE(2, "A session simulation was asked for while one runs: ignored");
    return;
  }
  simulating_ = true;
  OptionsApp* app = owner;
  // Input stays off until the loop is left. Both exits are breaks, so the two lines that restore
  // input and clear the flag are reached; a return inside the loop would skip them.
  if (app) app->SetInputHandling(false);
  const char* notice =
      gGame.sessionType == kSessionQualify ? "    Simulating Qualification" : "    Simulating Results";
  const float limit = SimulationTimeLimit();
  RaceSimulator sim;
  for (int32_t steps = 1;; ++steps) {
    // The result is tested after the drawing, so the final step is shown as well.
    const int32_t going = sim.StepSimulatedRace(limit);
    if (app) app->ShowTimedNotice(notice, kNoticeSeconds);
    gOSMan.PumpMessages();
    if (app) app->UpdateGizmos();
    DrawFrontEnd();
    if (going == 0) break;
    if (steps >= kMaxSimulationSteps) {
      SW_TRACE(1, "Session simulation stopped after %d steps without an end", kMaxSimulationSteps);
      // At the step limit the simulator has not ended by itself, so it is told to finish before
      // the loop is left.
      sim.Finish();
      break;
    }
  }
  if (app) app->SetInputHandling(true);
  simulating_ = false;
}

void RegisterRaceGridTypes() {
  // The two names are the ends of a range, so the types between them are bound as well. A missing
  // argument counts as 0.
  const int32_t first = FindGizmoType("APP_Unique_SelBox_RaceGrid");
  const int32_t last = FindGizmoType("APP_Unique_SelBox_PostRaceGrid");
  RegisterGizmoTypes(first, last, [](const GizmoTypeEntry& e) -> BaseGizmo* {
    // Arguments: the host layout, then whether rows can be selected.
    return new RaceGridSelectBox(e.argCount > 0 && e.args[0] != 0, e.argCount > 1 && e.args[1] != 0);
  });
}
