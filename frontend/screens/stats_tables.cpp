/*
 * Builds select-box tables of "label, tab, value" rows from the vehicle list, the player file and
 * the game database. Both tables rebuild the same way: Refresh drops the old rows and adds them
 * again, taking labels by index from the value strings, so label order and value order must stay
 * in step. TeamStats rebuilds when its switch or the driver name changes. TrackStats rebuilds in
 * Init, on page entry and on each Update while the profile has a driver name. The registration
 * function at the end ties both classes to their gizmo types.
 */
#include "frontend/screens/stats_tables.h"

#include "career/career_season.h"
#include "common/ascii.h"
#include "common/key_tree.h"
#include "common/owned_string.h"
#include "common/text_dictionary.h"
#include "frontend/screens/gizmo_types.h"
#include "shell/plrfile.h"
#include "shell/scene_list.h"
#include "shell/vehicle_list.h"

namespace {

// The driver name that stands for the player's own choice of car.
constexpr const char* kCurrentCarDriver = "TOLV";

// A null label or value becomes empty text, so the tab is still there. The limit is one less than
// the buffer, which leaves room for the terminator.
void AddLabelRow(GenericSelectBox& box, const char* label, const char* value) {
  char row[GenericSelectBox::kMaxRowChars + 1];
  FormatBounded(row, sizeof row - 1, "%s\t%s", label ? label : "", value ? value : "");
  box.AddRow(row, nullptr, nullptr, nullptr, false);
}

// The special name gives the current car; any other name gives the first entry whose driver
// matches without regard to case, or null. If two cars share a driver, the earlier one in the list
// wins.
const VehicleEntry* EntryOfDriver(const char* name) {
  if (AsciiEqualNoCase(name, kCurrentCarDriver)) return gVehicleList.GetCurrent();
  for (int32_t i = 0; i < gVehicleList.Count(); ++i)
    if (const VehicleEntry* e = gVehicleList.At(i); AsciiEqualNoCase(e->driver, name)) return e;
  return nullptr;
}

}  // namespace

// With the switch off nothing is filled and lastSwitch_ keeps its starting -1, so the first Update
// sees a change from -1 to 0 and hides the table.
int32_t TeamStats::Init() {
  GenericSelectBox::Init();
  if (gPlayerFile.displayDriverStats.value) {
    lastSwitch_ = 1;
    Refresh();
  }
  return 0;
}

// Does work only on a change. Switching off hides the table and leaves its rows; switching on
// again rebuilds them even for the same driver name.
int32_t TeamStats::Update() {
  const int32_t on = gPlayerFile.displayDriverStats.value ? 1 : 0;
  const char* name = gPlayerFile.driverName.Get();
  if (on == lastSwitch_ && (!on || (refreshed_ && lastName_ == name))) return 0;
  lastSwitch_ = on;
  SetVisible(static_cast<uint8_t>(on));
  if (on) Refresh();
  return 0;
}

void TeamStats::Refresh() {
  static const char* const kLabels[] = {"TEAM:", "FOUNDED:", "HEADQUARTERS:", "STARTS:", "POLE POSITIONS:", "WINS:",
                                        "CONSTRUCTOR CHAMPIONSHIPS:", "DRIVER:", "NATIONALITY:", "DATE OF BIRTH:",
                                        "STARTS:", "POLE POSITIONS:", "WINS:", "DRIVERS CHAMPIONSHIPS:"};
  // The std::string keeps its own copy, and Update compares the profile's name with it to notice a
  // change.
  lastName_ = gPlayerFile.driverName.Get();
  refreshed_ = true;
  const char* name = lastName_.c_str();
  const VehicleEntry* e = EntryOfDriver(name);
  ClearRows();
  // The labels are added again below, so without this clear each refresh would append fourteen
  // more. Indexes 0 to 6 are the team's, 7 the driver's name and 8 to 13 the driver's figures.
  valueStrings.clear();
  for (const char* label : kLabels) AddValueString(label, 0);
  // Without a vehicle of that driver the team rows keep their labels with empty values.
  const char* team[] = {e ? e->fullTeamName : "",  e ? e->teamFounded : "", e ? e->teamHeadquarters : "",
                        e ? e->teamStarts : "",    e ? e->teamPoles : "",   e ? e->teamWins : "",
                        e ? e->teamChampionships : ""};
  for (int32_t i = 0; i < 7; ++i) AddLabelRow(*this, GetValueString(i), team[i]);
  AddLabelRow(*this, "", "");
  // An empty name is not looked up. Without a record the table ends after the team rows and the
  // blank row.
  const KeyTreeNode* record = *name ? gGameDatabase.Find(name) : nullptr;
  if (!record) return;
  AddLabelRow(*this, GetValueString(7), name);
  // Only the first key is translated, so the database is searched under the translated word. A
  // missing key drops its row, but 8 + i keeps the remaining labels right.
  const char* keys[] = {gTextDictionary.Translate("Nationality"), "DateOfBirth", "Starts", "Poles", "Wins",
                        "DriversChampionships"};
  char nationality[64];
  CopyCut(nationality, sizeof nationality, keys[0]);  // the dictionary's buffer is shared
  keys[0] = nationality;
  for (int32_t i = 0; i < 6; ++i)
    if (const KeyTreeNode* child = record->FindChild(keys[i])) AddLabelRow(*this, GetValueString(8 + i), child->GetValue());
}

// The labels are added once here because Refresh clears only rows. The first five follow the order
// of kKeys; index 5 is the lap count.
TrackStats::TrackStats(bool career) : career_(career) {
  SetSelectable(0);
  for (const char* label : {"TYPE:", "LENGTH:", "BANKING:", "CAPACITY:", "TRACK RECORD:", "NO. OF LAPS:"})
    AddValueString(label, 0);
}

int32_t TrackStats::Init() {
  GenericSelectBox::Init();
  Refresh();
  return 0;
}

int32_t TrackStats::Update() {
  if (*gPlayerFile.driverName.Get()) Refresh();
  return 0;
}

void TrackStats::Refresh() {
  ClearRows();
  const SceneEntry* scene = nullptr;
  if (!career_) {
    scene = gSceneList.GetCurrent();
  } else {
    // A null race name stops the loop before its first step, and a race without a matching scene
    // leaves scene null; either way the table stays empty.
    const CareerSeason& season = gPlayerFile.Career();
    const char* race = season.RaceName(season.RaceIndex());
    for (int32_t i = 0; race && !scene && i < gSceneList.Count(); ++i)
      if (AsciiEqualNoCase(gSceneList.At(i)->name, race)) scene = gSceneList.At(i);
  }
  const KeyTreeNode* races = gGameDatabase.Find("SeasonRaces");
  const KeyTreeNode* record = scene && races ? races->FindChild(scene->name) : nullptr;
  if (!record) return;
  static const char* const kKeys[] = {"Track Type", "Length", "Banking", "Capacity", "Track Record"};
  for (int32_t i = 0; i < 5; ++i)
    if (const KeyTreeNode* child = record->FindChild(kKeys[i])) AddLabelRow(*this, GetValueString(i), child->GetValue());
  // Kept as the screens always did: the mode's race conditions are copied into the
  // current block on every refresh.
  gPlayerFile.SetSettingsType(gPlayerFile.settingsType.value);
  char row[128];
  // The lap count is read from the current block, so this must come after the copy made by
  // SetSettingsType.
  FormatBounded(row, sizeof row - 1, "%s%s%d", GetValueString(5), "\t", gPlayerFile.raceLaps[PlayerFile::kCurrent].value);
  AddRow(row, nullptr, nullptr, nullptr, false);
}

// Each range holds a single type. The two track types share one class and differ only in the
// constructor's flag.
void RegisterStatsTableTypes() {
  const int32_t team = FindGizmoType("APP_TextValue_TeamStats");
  const int32_t track = FindGizmoType("APP_TextValue_TrackStats");
  const int32_t career = FindGizmoType("APP_TextValue_CareerTrackStats");
  RegisterGizmoTypes(team, team, [](const GizmoTypeEntry&) -> BaseGizmo* { return new TeamStats; });
  RegisterGizmoTypes(track, track, [](const GizmoTypeEntry&) -> BaseGizmo* { return new TrackStats(false); });
  RegisterGizmoTypes(career, career, [](const GizmoTypeEntry&) -> BaseGizmo* { return new TrackStats(true); });
}
