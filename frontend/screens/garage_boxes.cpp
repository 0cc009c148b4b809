/*
 * Turns gizmo types into the garage's boxes, and lists and loads the saved setups. Registration
 * looks up each setting name in the type table and binds one shared creator, which works out from
 * the type index which setting a box shows. The setup selector shows readable labels but keeps
 * each file's found name as the entry's key, and loads by that key. Its Sync rebuilds the list
 * once the profile path or the garage's setup name differs from what the list was built for.
 */
#include "frontend/screens/garage_boxes.h"

#include <cstring>
#include <iterator>

#include "common/ascii.h"
#include "common/data_file.h"
#include "common/file_finder.h"
#include "common/file_name_confined.h"
#include "common/trace.h"
#include "frontend/app_slider.h"
#include "frontend/screens/gizmo_types.h"
#include "frontend/screens/setup_pictures.h"
#include "race/garage.h"
#include "race/vehicle_setup.h"
#include "shell/plrfile.h"

// A name's position is the general index given to GarageSpinBox. The order must also follow the
// type table, because only the first name's type is looked up for the arithmetic and the rest are
// reached by offset.
const char* const kGarageGeneralNames[kGarageGeneralNameCount] = {
    "TireCompound",       "WeightLateral",      "WeightDistrib",    "WeightWedge",       "FuelLevel",
    "FrontAntisway",      "RearAntiSway",       "FrontToeIn",       "RearToeIn",         "LeftFenderFlare",
    "RightFenderFlare",   "LeftCaster",         "RightCaster",      "LeftTrackBar",      "RightTrackBar",
    "Front3rdPackers",    "Front3rdSpring",     "Front3rdSlowBump", "Front3rdFastBump",  "Front3rdSlowRebound",
    "Front3rdFastRebound", "Rear3rdPackers",    "Rear3rdSpring",    "Rear3rdSlowBump",   "Rear3rdFastBump",
    "Rear3rdSlowRebound", "Rear3rdFastRebound", "FrontWing",        "RearWing",          "Radiator",
    "BrakeDucts",         "BrakeBalance",       "BrakePressure",    "HandbrakePressure", "SteerLock",
    "DiffPump",           "DiffPower",          "DiffCoast",        "DiffPreload",       "RevLimiter",
    "EngineMap",          "EngineBrakeMap",     "GearFinal",        "GearReverse",       "GearOne",
    "GearTwo",            "GearThree",          "GearFour",         "GearFive",          "GearSix",
    "GearSeven",          "NumPitstops",        "PitStopOne",       "PitStopTwo",        "PitStopThree",
};

const char* const kGarageCornerNames[kGarageCornerNameCount] = {
    "Camber",   "Pressure",    "RideHeight",  "Packers",   "Spring", "SlowBump",
    "FastBump", "SlowRebound", "FastRebound", "BrakeDisc", "BrakePad",
};

const char* const kGarageCornerPrefixes[kGarageCornerCount] = {"FL", "FR", "RL", "RR"};

namespace {

constexpr char kBoxPrefix[] = "APP_SpinBox_Garage_";
// The position in this list is the number handed to GarageSlider, so the order matters.
constexpr const char* kSliderTypes[] = {"APP_Slider_Garage_BasicDownForce", "APP_Slider_Garage_BasicBalance",
                                        "APP_Slider_Garage_BasicRide", "APP_Slider_Garage_BasicGearing"};
// The escaped load path is cut nowhere: a longer one is refused.
constexpr size_t kLoadPathBytes = 256;

int32_t BoxType(const std::string& name) { return FindGizmoType((kBoxPrefix + name).c_str()); }

// The whole-car names stand one after the other from the first; the corner names
// setting by setting, the four corners of each together.
struct SettingTypeBase {
  // A negative first type means the table lacks the name, and switches off that whole range in
  // RefOfIndex.
  int32_t firstGeneral = -1;
  int32_t firstCorner = -1;
};

// Looked up on the first call and then kept, so a name the type table lacks at that moment stays
// unknown.
const SettingTypeBase& SettingTypes() {
  static const SettingTypeBase base = [] {
    SettingTypeBase b;
    b.firstGeneral = BoxType(kGarageGeneralNames[0]);
    b.firstCorner = BoxType(std::string(kGarageCornerPrefixes[0]) + kGarageCornerNames[0]);
    return b;
  }();
  return base;
}

// Works by offset alone and does not prove that the type is a garage box; GarageSettingOfType adds
// that check.
bool RefOfIndex(int32_t type, GarageSettingRef* out) {
  const SettingTypeBase& b = SettingTypes();
  GarageSettingRef r;
  if (b.firstGeneral >= 0 && type >= b.firstGeneral && type < b.firstGeneral + kGarageGeneralNameCount) {
    r.general = type - b.firstGeneral;
  } else if (b.firstCorner >= 0 && type >= b.firstCorner &&
             type < b.firstCorner + kGarageCornerCount * kGarageCornerNameCount) {
    // With four corners per setting, offset 6 gives corner 6 % 4 = 2 and setting 6 / 4 = 1, which
    // is "RLPressure".
    r.corner = (type - b.firstCorner) % kGarageCornerCount;
    r.setting = (type - b.firstCorner) / kGarageCornerCount;
  } else {
    return false;
  }
  *out = r;
  return true;
}

// Reverses RefOfIndex: general 4 gives "FuelLevel", and corner 2 with setting 1 gives
// "RLPressure".
std::string NameOfRef(const GarageSettingRef& r) {
  if (r.corner == GarageSpinBox::kWholeCar) return kGarageGeneralNames[r.general];
  return std::string(kGarageCornerPrefixes[r.corner]) + kGarageCornerNames[r.setting];
}

BaseGizmo* CreateSettingBox(const GizmoTypeEntry& entry) {
  GarageSettingRef r;
  if (!GarageSettingOfType(entry.index, &r)) return nullptr;
  if (r.corner == GarageSpinBox::kWholeCar) return new GarageSpinBox(r.general, entry.index);
  return new GarageSpinBox(r.corner, r.setting, entry.index);
}

}  // namespace

// Looks the computed name up again and compares the types, so an unrelated type standing inside
// the run is refused instead of showing the wrong setting. The result is written only on success.
bool GarageSettingOfType(int32_t type, GarageSettingRef* out) {
  GarageSettingRef r;
  // The arithmetic holds only where the type's own name is the one it computes.
  if (!out || !RefOfIndex(type, &r) || BoxType(NameOfRef(r)) != type) return false;
  *out = r;
  return true;
}

// ---- Setup selector ----

std::string GarageSetupSelectBox::GarageSetupName() {
  char name[256] = {};
  bool changed = false;
  gAutoLoadList.GetCurrentSetupName(name, sizeof name, &changed);
  std::string text = name;
  // Only one trailing '*' goes, and only while a change is reported, so an unchanged setup whose
  // name ends in '*' keeps it.
  if (changed && !text.empty() && text.back() == '*') text.pop_back();
  return text;
}

// Lists the folder afresh, sorts the entries and picks the one to show. The old position and file
// name are read before ClearEntries because the choice at the end depends on both.
void GarageSetupSelectBox::Build() {
  ++rebuildCount;
  const int32_t previous = position;
  const std::string previous_file = Selected() ? Selected()->key.CStr() : "";
  ClearEntries();
  // Both values are recorded before the folder is read, so a folder that cannot be listed is not
  // tried again by Sync on every frame.
  builtProfile.assign(gPlayerFile.GetFilePath(), strnlen(gPlayerFile.GetFilePath(), kProfilePathChars));
  builtSetup = GarageSetupName();
  char folder[kLoadPathBytes] = {};
  if (gPlayerFile.GetSettingsFolder(folder, sizeof folder) == 0) {
    FileFinder finder;
    finder.Search("*.svm", false, folder, true);
    for (bool more = finder.First(); more && EntryCount() < kMaxEntries; more = finder.Next()) {
      const FileFindData* data = finder.GetFindData();
      const char* found = finder.GetPath();
      if (!data || data->is_dir || !found || !IsSingleFileName(found)) continue;
      char shown[256] = {};
      if (!UnescapeFileName(found, shown, sizeof shown)) continue;
      // Only the last extension is cut: "oval.v2.svm" is shown as "oval.v2".
      if (char* dot = std::strrchr(shown, '.')) *dot = 0;
      // The label is the unescaped name, while the key keeps the name as the finder gave it, which
      // Apply needs to reach the file.
      AddEntry(shown, shown)->key.Assign(found);
    }
  }
  SortEntries();
  // With this name the first entry in sorted order is shown and no match is sought.
  if (builtSetup == " - " && EntryCount() > 0) {
    ShowEntry(0);
    return;
  }
  // Two files may show one name: the one selected before stays selected.
  int32_t match = -1;
  // The first match is taken, and a later one replaces it only if it is the file selected before.
  // With matches at 3 and 5 and the old file at 5, the result goes from 3 to 5; with the old file
  // at 3 it stays 3.
  for (int32_t i = 0; i < EntryCount(); ++i) {
    const ListBoxEntry* e = EntryAt(i);
    if (!AsciiEqualNoCase(e->label.CStr(), builtSetup.c_str())) continue;
    if (match < 0 || previous_file == e->key.CStr()) match = i;
  }
  if (match >= 0) {
    ShowEntry(match);
    return;
  }
  // No entry names the garage's setup: the position stays where it was.
  if (!ShowEntry(previous)) SetText("");
}

int32_t GarageSetupSelectBox::Init() {
  DropDownListBox::Init();
  Build();
  return 0;
}

// Relists on every entry, which picks up files added or deleted meanwhile; Sync does not notice
// those.
void GarageSetupSelectBox::OnPageEnter() {
  DropDownListBox::OnPageEnter();
  Build();
}

int32_t GarageSetupSelectBox::Sync() {
  // The garage's name never matches the entry while it shows " - " or a changed
  // setup: comparing with what the list was built for keeps the folder from
  // being listed every frame.
  const char* profile = gPlayerFile.GetFilePath();
  // Compares no more than the 127 characters Build stored; otherwise a longer path would look
  // changed on every frame.
  if (builtProfile.compare(0, std::string::npos, profile, strnlen(profile, kProfilePathChars)) != 0 ||
      builtSetup != GarageSetupName())
    Build();
  return 0;
}

void GarageSetupSelectBox::Step(int32_t direction) {
  const int32_t before = position;
  ListSpinBox::Step(direction);
  // A one-entry list wraps onto itself; the step still loads it.
  if (EntryCount() == 1 && position == before) {
    Apply();
    ShowEntry(position);
  }
}

// Does nothing without a selection or a settings folder.
void GarageSetupSelectBox::Apply() {
  const ListBoxEntry* e = Selected();
  if (!e) return;
  char folder[kLoadPathBytes] = {};
  if (gPlayerFile.GetSettingsFolder(folder, sizeof folder) != 0) return;
  const char* found = e->key.CStr();
  if (!IsSingleFileName(found)) {
    SW_TRACE(1, "Setup \"%.80s\" is not one file name; nothing loaded", found);
    return;
  }
  // The name the file was found under, never one rebuilt from the shown label.
  const std::string path = std::string(folder) + found;
  char escaped[kEscapedPathBytes] = {};
  bool complete = false;
  EscapePathWhole(path.c_str(), escaped, sizeof escaped, &complete);
  // The limit includes the terminator: 255 escaped characters pass and 256 are refused, since a
  // cut path could name another file.
  if (!complete || std::strlen(escaped) >= kLoadPathBytes) {
    SW_TRACE(1, "Setup path %.80s... does not fit in %d bytes; nothing loaded", path.c_str(),
             static_cast<int>(kLoadPathBytes));
    return;
  }
  // Zero means loaded; a failure is only traced, and the caller is not told.
  if (gAutoLoadList.LoadSetupFile(escaped, true) != 0) SW_TRACE(1, "Setup %.200s did not load", escaped);
}

// ---- Symmetric ----

void GarageSymmetricBox::Step(int32_t) {
  // Either direction toggles, and any nonzero value counts as set.
  gVehicleSetup.symmetric = gVehicleSetup.symmetric ? 0 : 1;
  RefreshText();
}

void GarageSymmetricBox::RefreshText() { SetText(gVehicleSetup.symmetric ? "Yes" : "No"); }

// ---- Registration ----

void RegisterGarageBoxTypes() {
  // One creator serves all the setting boxes, since the entry's index tells it which setting to
  // show. Names without a type are skipped here and below, and the others are still bound.
  const GizmoTypeCreator boxes = CreateSettingBox;
  for (int32_t n = 0; n < kGarageGeneralNameCount; ++n)
    if (const int32_t t = BoxType(kGarageGeneralNames[n]); t >= 0) RegisterGizmoTypes(t, t, boxes);
  for (const char* prefix : kGarageCornerPrefixes)
    for (const char* setting : kGarageCornerNames)
      if (const int32_t t = BoxType(std::string(prefix) + setting); t >= 0) RegisterGizmoTypes(t, t, boxes);
  if (const int32_t t = BoxType("SetupSelect"); t >= 0)
    RegisterGizmoTypes(t, t, [](const GizmoTypeEntry&) { return new GarageSetupSelectBox; });
  if (const int32_t t = BoxType("Symmetric"); t >= 0)
    RegisterGizmoTypes(t, t, [](const GizmoTypeEntry&) { return new GarageSymmetricBox; });
  // The lambda copies i because the creator is called after the loop variable has moved on.
  for (int32_t i = 0; i < static_cast<int32_t>(std::size(kSliderTypes)); ++i)
    if (const int32_t t = FindGizmoType(kSliderTypes[i]); t >= 0)
      RegisterGizmoTypes(t, t, [i](const GizmoTypeEntry&) { return new GarageSlider(i); });
  RegisterSetupPictureTypes();
}
