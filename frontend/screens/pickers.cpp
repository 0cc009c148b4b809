#include "frontend/screens/pickers.h"

#include <cstdio>
#include <cstring>

#include "audio/sound.h"
#include "common/ascii.h"
#include "common/data_file.h"
#include "common/file_finder.h"
#include "common/path_parts.h"
#include "common/trace.h"
#include "frontend/options_app.h"
#include "frontend/screens/gizmo_types.h"
#include "frontend/screens/scroll_lists.h"
#include "frontend/surfaces.h"
#include "frontend/value_paint.h"
#include "shell/config.h"
#include "shell/plrfile.h"
#include "shell/profile_paths.h"
#include "shell/scene_list.h"
#include "shell/setting.h"
#include "shell/vehicle_list.h"

OwnedString gChosenProfileIcon;

namespace {

constexpr size_t kTextChars = 256;

// The file name of a path without its folder and extension.
std::string StemOf(const char* path) {
  std::string name = FileNamePart(path);
  const size_t dot = name.find_last_of('.');
  if (dot != std::string::npos) name.resize(dot);
  return name;
}

std::string Unescaped(const std::string& text) {
  char out[kTextChars];
  UnescapeFileName(text.c_str(), out, sizeof out);
  return out;
}

}  // namespace

// ---- Shared scans ----

std::vector<FoundProfile> FindProfiles(int32_t sort_mode) {
  std::vector<FoundProfile> found;
  const char* save_dir = gConfig.saveDir.CStr();
  FileFinder finder;  // the shared finder may be in use by the caller
  finder.Search("*.PLR", true, save_dir, true);
  finder.Sort(sort_mode);
  for (bool more = finder.First(); more && static_cast<int32_t>(found.size()) < kMaxListedProfiles;
       more = finder.Next()) {
    const char* rel = finder.GetPath();
    if (!rel) continue;
    FoundProfile p;
    p.path = std::string(save_dir) + rel;
    char unescaped[sizeof PlayerFile::path];
    if (!UnescapeFileName(p.path.c_str(), unescaped, sizeof unescaped) ||
        !IsProfilePathInSaveFolder(unescaped)) {
      SW_TRACE(1, "Profile not listed: its name does not stay one file in its folder: %.200s", p.path.c_str());
      continue;
    }
    p.name = StemOf(rel);
    p.shown = Unescaped(p.name);
    found.push_back(std::move(p));
  }
  return found;
}

std::vector<const VehicleEntry*> AllowedVehicles() {
  char allowed[1024];
  gPlayerFile.GetAllowedVehicles(gPlayerFile.GetSettingsType(), allowed, sizeof allowed);
  gVehicleFilter.SetExpression(allowed);
  std::vector<const VehicleEntry*> out;
  for (int32_t i = 0; i < gVehicleFilter.Count(); ++i)
    if (const VehicleEntry* v = gVehicleFilter.GetVehicle(i)) out.push_back(v);
  return out;
}

const char* VehicleSeriesLetter(const VehicleEntry& v) {
  if (AsciiContainsNoCase(v.classes, "Tamrel")) return "B";
  if (AsciiContainsNoCase(v.classes, "Halvercup")) return "A";
  if (AsciiContainsNoCase(v.classes, "Legend")) return "C";
  return "";
}

void SplitAtComma(const char* text, std::string* before, std::string* after) {
  const char* comma = std::strchr(text, ',');
  *before = comma ? std::string(text, static_cast<size_t>(comma - text)) : std::string(text);
  *after = comma ? std::string(comma + 1) : std::string();
}

std::string SceneTrackName(const char* scene_name) {
  char track[kTextChars];
  ReadSeasonRaceKey(track, sizeof track, "TrackName", scene_name ? scene_name : "");
  return track;
}

std::vector<TrackScene> ListTrackScenes() {
  std::vector<TrackScene> out;
  for (int32_t i = 0; i < gSceneList.Count(); ++i) {
    const SceneEntry* e = gSceneList.At(i);
    const std::string track = SceneTrackName(e->name);
    auto same = out.begin();
    while (same != out.end() && same->track != track) ++same;
    // This scene stands for its track, whatever came before it.
    if (same != out.end() && AsciiEqualNoCase(e->name, "Lumora500")) {
      out.erase(same);
      same = out.end();
    }
    if (same == out.end()) out.push_back({track, e->name, e->roadCourse});
  }
  return out;
}

void ApplyTrackWeatherRule(bool road_course) {
  IntSetting& weather = gPlayerFile.weather[PlayerFile::kCurrent];
  if (!road_course && weather.value == 4) weather.SetClamped(0);
}

// ---- Driver ----

std::string DriverSelectBox::SortKey(const VehicleEntry& v) {
  std::string before, after;
  SplitAtComma(v.description, &before, &after);
  char number[16];
  std::snprintf(number, sizeof number, "%03d", ParseIntText(v.number));
  return std::string(VehicleSeriesLetter(v)) + number + after + before;
}

std::string DriverSelectBox::ShownName(const VehicleEntry& v) {
  std::string name;
  for (const char* p = v.description; *p; ++p)
    if (*p != ',') name += *p;
  return name;
}

void DriverSelectBox::Build() {
  ClearEntries();
  for (const VehicleEntry* v : AllowedVehicles())
    AddEntry(ShownName(*v).c_str(), SortKey(*v).c_str())->key.Assign(v->file.CStr());
  SortEntries();
  Sync();
}

int32_t DriverSelectBox::Init() {
  DropDownListBox::Init();
  Build();
  return 0;
}

void DriverSelectBox::OnPageEnter() {
  DropDownListBox::OnPageEnter();
  Build();
}

int32_t DriverSelectBox::Sync() {
  const char* file = gPlayerFile.vehicleFile.Get();
  if (const ListBoxEntry* e = Selected(); e && AsciiEqualNoCase(e->key.CStr(), file)) return 0;
  for (int32_t i = 0; i < EntryCount(); ++i)
    if (AsciiEqualNoCase(EntryAt(i)->key.CStr(), file)) {
      ShowEntry(i);
      break;
    }
  return 0;
}

void DriverSelectBox::Apply() {
  const ListBoxEntry* e = Selected();
  if (!e) return;
  gPlayerFile.vehicleFile.Set(e->key.CStr());
  gPlayerFile.driverName.Set(e->label.CStr());
}

// ---- Profile ----

void ProfileSelectBox::Build() {
  ClearEntries();
  for (const FoundProfile& p : FindProfiles(FileFinder::kNewestFirst)) {
    std::string key = p.shown;
    for (char& c : key) c = AsciiToUpper(c);
    AddEntry(p.shown.c_str(), key.c_str())->key.Assign(p.path.c_str());
  }
  SortEntries();
  char name[kTextChars];
  gPlayerFile.GetPlayerName(name, sizeof name);
  for (int32_t i = 0; i < EntryCount(); ++i)
    if (AsciiEqualNoCase(EntryAt(i)->label.CStr(), name)) {
      ShowEntry(i);
      break;
    }
}

int32_t ProfileSelectBox::Init() {
  DropDownListBox::Init();
  Build();
  return 0;
}

int32_t ProfileSelectBox::Sync() {
  if (!Selected()) {
    // A scan of the save folder each frame while no profile matches would be
    // a directory walk per frame: an empty box looks again now and then.
    if (rebuildWait > 0) {
      --rebuildWait;
      return 0;
    }
    Build();
    rebuildWait = kRebuildFrames;
    return 0;
  }
  char name[kTextChars];
  gPlayerFile.GetPlayerName(name, sizeof name);
  if (AsciiEqualNoCase(Selected()->label.CStr(), name)) return 0;
  for (int32_t i = 0; i < EntryCount(); ++i)
    if (AsciiEqualNoCase(EntryAt(i)->label.CStr(), name)) {
      ShowEntry(i);
      break;
    }
  return 0;
}

void ProfileSelectBox::OnPageLeave() { gPlayerFile.Save(); }

void ProfileSelectBox::Apply() {
  const ListBoxEntry* e = Selected();
  if (!e) return;
  gPlayerFile.Save();
  // The listed path, never one rebuilt from the shown name.
  if (gPlayerFile.LoadFromPath(e->key.CStr()) != 0) SW_TRACE(1, "Profile %.200s did not load", e->key.CStr());
  gSound.SetMusicVolume(gPlayerFile.musicVolume.value);
}

// ---- Track ----

void TrackSelectBox::Build() {
  ClearEntries();
  for (const TrackScene& t : ListTrackScenes()) {
    ListBoxEntry* e = AddEntry(t.track.c_str(), t.track.c_str());
    e->key.Assign(t.scene.c_str());
    e->link = t.roadCourse ? 1 : 0;
  }
  SortEntries();
  ShowEntry(ProfileTrackEntry());
}

int32_t TrackSelectBox::ProfileTrackEntry() const {
  const std::string track = SceneTrackName(gPlayerFile.sceneDescription.Get());
  for (int32_t i = 0; i < EntryCount(); ++i)
    if (AsciiEqualNoCase(EntryAt(i)->label.CStr(), track.c_str())) return i;
  return -1;
}

int32_t TrackSelectBox::Init() {
  DropDownListBox::Init();
  Build();
  return 0;
}

int32_t TrackSelectBox::Sync() {
  // Tracks are compared, not scenes: the profile may hold another event of the
  // selected track, chosen in the event box, and that choice stays.
  const std::string track = SceneTrackName(gPlayerFile.sceneDescription.Get());
  if (const ListBoxEntry* e = Selected(); e && AsciiEqualNoCase(e->label.CStr(), track.c_str())) return 0;
  const int32_t i = ProfileTrackEntry();
  if (i < 0) return 0;
  ShowEntry(i);
  if (gSceneList.SelectByName(gPlayerFile.sceneDescription.Get())) {
    gSceneList.ApplyCurrent();
    ApplyTrackWeatherRule(EntryAt(i)->link != 0);
  }
  return 0;
}

void TrackSelectBox::Apply() {
  const ListBoxEntry* e = Selected();
  if (!e || !gSceneList.SelectByName(e->key.CStr())) return;
  gSceneList.ApplyCurrent();
  ApplyTrackWeatherRule(e->link != 0);
}

void TrackSelectBox::OnOpenChanged() {
  // The arrows would step the track under the open list.
  autoRepeat = IsOpen() ? 0 : 1;
  if (!owner) return;
  for (int32_t i = 1; i < FriendGizmoCount(); ++i)
    if (BaseGizmo* g = owner->FindGizmo(GetFriendGizmoName(i)); g && g != this) g->SetVisible(IsOpen() ? 0 : 1);
}

// ---- Event ----

void EventSelectBox::Build() {
  ClearEntries();
  const SceneEntry* chosen = gSceneList.FindByFile(sceneFile.CStr());
  if (chosen) {
    const std::string track = SceneTrackName(chosen->name);
    for (int32_t i = 0; i < gSceneList.Count(); ++i) {
      const SceneEntry* e = gSceneList.At(i);
      if (!AsciiEqualNoCase(SceneTrackName(e->name).c_str(), track.c_str())) continue;
      char event[kTextChars];
      ReadSeasonRaceKey(event, sizeof event, "EventName", e->name);
      AddEntry(event, event)->key.Assign(e->name);
    }
  }
  for (int32_t i = 0; i < EntryCount(); ++i)
    if (AsciiEqualNoCase(EntryAt(i)->key.CStr(), gPlayerFile.sceneDescription.Get())) {
      ShowEntry(i);
      break;
    }
}

int32_t EventSelectBox::Init() {
  ListSpinBox::Init();
  sceneFile.Assign("");
  ClearEntries();
  Sync();
  return 0;
}

int32_t EventSelectBox::Sync() {
  const char* file = gPlayerFile.sceneFile.Get();
  if (std::strcmp(file, sceneFile.CStr()) != 0) {
    sceneFile.Assign(file);
    Build();
  }
  const uint8_t off = EntryCount() <= 1 ? 1 : 0;
  if (disabled != off) SetDisabled(off);
  return 0;
}

void EventSelectBox::Step(int32_t direction) {
  const int32_t n = EntryCount();
  if (n == 0) return;
  int32_t next = position;
  if (direction == 1) ++next;
  else if (direction == 0) --next;
  if (next >= n) next = 0;
  if (next < 0) next = n - 1;
  ShowEntry(next);
  if (gSceneList.SelectByName(EntryAt(next)->key.CStr())) gSceneList.ApplyCurrent();
}

// ---- Paint scheme ----

void VehicleSkinSelectBox::Build() {
  ClearEntries();
  VehicleEntry* v = gVehicleList.Find(vehicleFile.CStr());
  const int32_t n = v ? v->CountPaintSchemes() : 0;
  const std::string word = Translated("Paint Scheme");
  // Left in scheme order: entry n is scheme n and its label says so.
  for (int32_t i = 0; i < n; ++i) {
    const std::string label = word + " " + std::to_string(i + 1);
    AddEntry(label.c_str(), label.c_str())->link = i;
  }
}

void VehicleSkinSelectBox::Show(int32_t n) {
  const ListBoxEntry* e = EntryAt(n);
  if (!e) return;
  position = n;
  gPlayerFile.paintSchemeIndex.SetClamped(n);
  char description[kTextChars] = {};
  const VehicleEntry* v = gVehicleList.Find(vehicleFile.CStr());
  if (v && v->ReadPaintDescription(n, description, sizeof description) && description[0]) SetText(description);
  else SetText(e->label.CStr());
}

int32_t VehicleSkinSelectBox::Init() {
  ListSpinBox::Init();
  vehicleFile.Assign(gPlayerFile.vehicleFile.Get());
  Build();
  const int32_t index = gPlayerFile.paintSchemeIndex.value;
  Show(EntryAt(index) ? index : 0);
  return 0;
}

int32_t VehicleSkinSelectBox::Sync() {
  const int32_t index = gPlayerFile.paintSchemeIndex.value;
  if (!AsciiEqualNoCase(vehicleFile.CStr(), gPlayerFile.vehicleFile.Get())) {
    vehicleFile.Assign(gPlayerFile.vehicleFile.Get());
    Build();
    Show(EntryAt(index) ? index : 0);
  } else if (EntryCount() > 0 && position != index) {
    Show(EntryAt(index) ? index : 0);
  }
  const uint8_t off = EntryCount() == 1 ? 1 : 0;
  if (disabled != off) SetDisabled(off);
  return 0;
}

int32_t VehicleSkinSelectBox::ReleaseHook() {
  const VehicleEntry* v = gVehicleList.Find(gPlayerFile.vehicleFile.Get());
  if (EntryCount() > 0 && v && v->paintSchemeCount > 0)
    gPlayerFile.paintSchemeIndex.SetClamped(position >= 0 && position < v->paintSchemeCount ? position : 0);
  return 0;
}

// ---- Profile icon ----

void ProfileIconBox::Rescan() {
  ClearItems();
  paths.clear();
  currentIndex = 0;
  gChosenProfileIcon.Assign(kDefaultProfileIcon);
  const std::string folder = gConfig.optionsFlagsDir.CStr();
  FileFinder finder;
  finder.Search("*.BMP", true, folder.c_str(), true);
  finder.Sort(FileFinder::kNameAscending);
  int32_t looked = 0;
  for (bool more = finder.First(); more && looked < kMaxIcons; more = finder.Next(), ++looked) {
    const char* rel = finder.GetPath();
    if (!rel) continue;
    // The sub-folder stays in the path: without it the path names no file.
    const std::string path = folder + rel;
    SurfaceEntry* s = owner ? owner->LoadSurface(path.c_str(), false, true, true) : nullptr;
    if (s && s->GetSurface()) {
      AddItem(StemOf(rel).c_str());
      paths.push_back(path);
    } else {
      SW_TRACE(1, "Profile icon %.200s does not load", path.c_str());
      if (owner) owner->LoadSurface((folder + kDefaultProfileIcon).c_str(), false, true, true);
    }
  }
  UpdateChosenIcon();
}

void ProfileIconBox::UpdateChosenIcon() {
  if (currentIndex >= 0 && currentIndex < static_cast<int32_t>(paths.size()))
    gChosenProfileIcon.Assign(paths[static_cast<size_t>(currentIndex)].c_str());
}

int32_t ProfileIconBox::Update() {
  GenericDropDownMenuSpinBox::Update();
  UpdateChosenIcon();
  return 0;
}

int32_t ProfileIconBox::ReleaseHook() {
  UpdateChosenIcon();
  return 0;
}

// ---- Registration ----

namespace {

template <class T>
void Bind(const char* name) {
  const int32_t type = FindGizmoType(name);
  RegisterGizmoTypes(type, type, [](const GizmoTypeEntry&) -> BaseGizmo* { return new T; });
}

}  // namespace

void RegisterPickerTypes() {
  Bind<SeasonEventList>("APP_Unique_ScrollBox_SeasonEventSelect");
  Bind<ProfileIconBox>("APP_DropDownSpinbox_ProfileIcon");
  Bind<DriverScrollList>("APP_ScrollBox_DriverSelect");
  Bind<ProfileScrollList>("APP_ScrollBox_ProfileSelect");
  Bind<TrackScrollList>("APP_ScrollBox_TrackSelect");
  Bind<DriverSelectBox>("APP_SpinBox_DriverSelect");
  Bind<EventSelectBox>("APP_SpinBox_EventSelect");
  Bind<ProfileSelectBox>("APP_SpinBox_ProfileSelect");
  Bind<TrackSelectBox>("APP_SpinBox_TrackSelect");
  Bind<VehicleSkinSelectBox>("APP_SpinBox_VehicleSkinSelect");
}
