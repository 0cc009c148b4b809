// The garage's setup files: the .svm writer, setup folders, the auto-load rules and
// the setups chosen for every car at session start.
#include "race/garage.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "common/ascii.h"
#include "common/atomic_write.h"
#include "common/config_line.h"
#include "common/data_file.h"
#include "common/file_finder.h"
#include "common/file_name_confined.h"
#include "common/key_tree.h"
#include "common/owned_string.h"
#include "common/path_parts.h"
#include "common/text_dictionary.h"
#include "common/trace.h"
#include "platform/fs.h"
#include "race/dynman.h"
#include "race/vehicle_setup.h"
#include "race/vehicle_slot.h"
#include "shell/config.h"
#include "shell/game.h"
#include "shell/plrfile.h"
#include "shell/scene_list.h"
#include "shell/vehicle_list.h"
#include "vehicle/data_lines.h"
#include "vehicle/vehicle_params.h"

// These two work together: CreateTrackFolders of the browser sets rules in the list, and the list
// uses the browser's root to shorten the name of the current setup.
SetupBrowser gSetupBrowser;
AutoLoadList gAutoLoadList;

namespace {

// Splits the notes into lines of at most 128 characters. A chunk shorter than 128 ends them: 300
// characters give 128, 128 and 44, exactly 128 give a full line and an empty one, and empty notes
// give one empty line.
void WriteChunkedNotes(DataFile& f, const char* notes) {
  const size_t len = std::strlen(notes);
  size_t at = 0;
  for (;;) {
    const size_t n = len - at < 128 ? len - at : 128;
    f.Printf("Notes=\"%.*s\"\n", static_cast<int>(n), notes + at);
    at += n;
    if (n < 128) break;  // a full chunk is always followed by another, maybe empty
  }
}

}  // namespace

// Without force, an unchanged setup is left unwritten and counts as success. The text goes to a
// temporary file that replaces the target at the end, so a failure on the way returns -1 and
// leaves the changed mark set.
int32_t VehicleSetup::WriteSetupFile(const char* path, bool force) {
  if (!force && !changed) return 0;
  DataFile f;
  std::string temp;
  if (!BeginAtomicWrite(path, f, temp)) {
    SW_TRACE(1, "Failed to open %s for writing", path ? path : "");
    return -1;
  }
  // Reads the setting when it is called, so the gear lines further down print the values that the
  // ordering pass leaves.
  auto g = [this](int32_t n) { return general[n].index; };
  f.Printf("[GENERAL]\n");
  WriteChunkedNotes(f, notes.CStr());
  f.Printf("Symmetric=%d\n", symmetric ? 1 : 0);
  f.Printf("CGRightSetting=%d\nCGRearSetting=%d\nWedgeSetting=%d\n", g(1), g(2), g(3));
  f.Printf("TireCompoundSetting=%d\nFuelSetting=%d\nNumPitstopsSetting=%d\n", g(0), g(4), g(51));
  f.Printf("Pitstop1Setting=%d\nPitstop2Setting=%d\nPitstop3Setting=%d\n\n", g(52), g(53), g(54));
  f.Printf("[LEFTFENDER]\nFenderFlareSetting=%d\n\n", g(9));
  f.Printf("[RIGHTFENDER]\nFenderFlareSetting=%d\n\n", g(10));
  f.Printf("[FRONTWING]\nFWSetting=%d\n\n", g(27));
  f.Printf("[REARWING]\nRWSetting=%d\n\n", g(28));
  f.Printf("[BODYAERO]\nRadiatorSetting=%d\nBrakeDuctSetting=%d\n\n", g(29), g(30));
  f.Printf("[SUSPENSION]\n");
  const struct {
    const char* key;
    int32_t n;
  } susp[] = {{"FrontAntiSway", 5},        {"RearAntiSway", 6},         {"FrontToeIn", 7},
              {"RearToeIn", 8},            {"LeftCaster", 11},          {"RightCaster", 12},
              {"LeftTrackBar", 13},        {"RightTrackBar", 14},       {"Front3rdPacker", 15},
              {"Front3rdSpring", 16},      {"Front3rdSlowBump", 17},    {"Front3rdFastBump", 18},
              {"Front3rdSlowRebound", 19}, {"Front3rdFastRebound", 20}, {"Rear3rdPacker", 21},
              {"Rear3rdSpring", 22},       {"Rear3rdSlowBump", 23},     {"Rear3rdFastBump", 24},
              {"Rear3rdSlowRebound", 25},  {"Rear3rdFastRebound", 26}};
  for (const auto& s : susp) f.Printf("%sSetting=%d\n", s.key, g(s.n));
  f.Printf("\n[CONTROLS]\nSteerLockSetting=%d\nRearBrakeSetting=%d\nBrakePressureSetting=%d\n", g(34), g(31), g(32));
  f.Printf("HandbrakePressSetting=%d\n\n", g(33));
  f.Printf("[ENGINE]\nRevLimitSetting=%d\nEngineMapSetting=%d\nEngineBrakingMapSetting=%d\n\n", g(39), g(40), g(41));
  // Raises each gear to at least the setting of the gear below it: 5, 9, 7, 12 becomes 5, 9, 9,
  // 12. This changes the setup in memory as well as the file, and it must run before the gear
  // lines are printed.
  for (int32_t n = kGear1 + 1; n <= kGear7; ++n)
    if (general[n].index < general[n - 1].index) general[n].index = general[n - 1].index;
  f.Printf("[DRIVELINE]\nFinalDriveSetting=%d\nReverseSetting=%d\n", g(42), g(43));
  // Gears the car lacks get no line, although they took part in the ordering above.
  for (int32_t n = kGear1; n <= kGear7; ++n)
    if (general[n].available) f.Printf("Gear%dSetting=%d\n", n - kGear1 + 1, g(n));
  f.Printf("DiffPumpSetting=%d\nDiffPowerSetting=%d\nDiffCoastSetting=%d\nDiffPreloadSetting=%d\n\n", g(35), g(36),
           g(37), g(38));
  const char* const corners[] = {"[FRONTLEFT]", "[FRONTRIGHT]", "[REARLEFT]", "[REARRIGHT]"};
  // The corner array must keep the order of the section names: front left, front right, rear left,
  // rear right. The keys are not in index order, as ride height, index 2, comes after the spring,
  // index 4.
  for (int32_t c = 0; c < kCorners; ++c) {
    const SetupSetting* s = corner[c];
    f.Printf("%s\nCamberSetting=%d\nPressureSetting=%d\nPackerSetting=%d\nSpringSetting=%d\n", corners[c], s[0].index,
             s[1].index, s[3].index, s[4].index);
    f.Printf("RideHeightSetting=%d\nSlowBumpSetting=%d\nFastBumpSetting=%d\nSlowReboundSetting=%d\n", s[2].index,
             s[5].index, s[6].index, s[7].index);
    f.Printf("FastReboundSetting=%d\nBrakeDiscSetting=%d\nBrakePadSetting=%d\n\n", s[8].index, s[9].index,
             s[10].index);
  }
  f.Printf("[BASIC]\nDownforce=%f\nBalance=%f\nRide=%f\nGearing=%f\nCustom=%d\n\n", sliders[0], sliders[1],
           sliders[2], sliders[3], custom ? 1 : 0);
  if (!CommitAtomicWrite(f, temp, path)) {
    SW_TRACE(1, "Failed to open %s for writing", path);
    return -1;
  }
  // Cleared after the commit, so a failed write still shows as unsaved.
  changed = 0;
  return 0;
}

// ---- Names and folders ----

namespace {

// Asked before the messages about refused names and paths: during the run phase the refusal still
// happens, but without a log line.
bool InRun() { return gGame.phase == Game::kRun; }

// A name from a data file that will be one folder or file name inside a known folder.
bool IsOneName(const char* name) {
  // A separator or a colon would let the name reach another folder or drive.
  if (!name || !*name || std::strpbrk(name, "\\/:")) return false;
  // Refuses names made of dots alone, such as ".." for the parent folder; "..a" passes, because
  // its leading dots are two of three characters.
  return std::strspn(name, ".") != std::strlen(name);
}

// Finds the node that lists what to put into a new track folder; null when the database has no
// such section or no child of that name.
const KeyTreeNode* CreateActions(const char* folder_name) {
  const KeyTreeNode* top = gGameDatabase.Find("Circuit_Settings_Folder_Create_Actions");
  return top && folder_name ? top->FindChild(folder_name) : nullptr;
}

// SAVEDIR + a value from the game database, when the value stays inside that folder.
bool SaveDirFile(const char* value, std::string& out) {
  if (!value || !*value) return false;
  // The output is left untouched on every refusal, which lets AiDefaultPath return an empty path
  // without further checks.
  if (!IsConfinedFileName(value)) {
    if (!InRun()) SW_TRACE(1, "File name %s leaves the data folder", value);
    return false;
  }
  out = std::string(gConfig.saveDir.CStr()) + value;
  return true;
}

// The computer-driven cars' setup of the current track: its AI action, else its Default.
std::string AiDefaultPath() {
  char track[64];
  GetTrackSettingsFolderName(nullptr, track, sizeof track);
  const KeyTreeNode* actions = CreateActions(track);
  const KeyTreeNode* node = actions ? actions->FindChild("AI") : nullptr;
  if (!node && actions) node = actions->FindChild("Default");
  std::string out;
  if (node) SaveDirFile(node->GetValue(), out);
  return out;
}

// Compares paths without regard to case and returns the first match; an empty path matches
// nothing.
VehicleEntry* FindVehicle(const char* veh_path) {
  if (!veh_path || !*veh_path) return nullptr;
  for (int32_t i = 0; i < gVehicleList.Count(); ++i)
    if (AsciiEqualNoCase(gVehicleList.At(i)->file.CStr(), veh_path)) return gVehicleList.At(i);
  return nullptr;
}

// The car the garage sets up: the local player's car while a session holds it, else
// the profile's. They differ when the profile names a car no longer listed: the field
// gives the player a listed car in its place, and that car's setup is the one applied.
VehicleEntry* GarageVehicle() {
  // When the slot's index gives no list entry, the search falls through to the profile's vehicle.
  if (gDynMan.PlayerVehicleActive())
    if (VehicleEntry* e = gVehicleList.At(gDynMan.playerSlot->vehicleIndex)) return e;
  return FindVehicle(gPlayerFile.vehicleFile.Get());
}

// Stores a path into a slot's 128-byte setup path; false (logged) when it would be
// cut, since a cut path names another file.
bool StoreSetupPath(VehicleSlot& slot, const std::string& path) {
  // The terminating zero needs a byte too, so 127 characters is the longest path that fits. A
  // refusal leaves the slot's old path in place, and callers that must not keep it clear it
  // themselves.
  if (path.size() >= sizeof slot.setupPath) {
    if (!InRun()) SW_TRACE(1, "Setup path %.60s... is longer than %d characters; skipped", path.c_str(),
             static_cast<int>(sizeof slot.setupPath) - 1);
    return false;
  }
  CopyCut(slot.setupPath, sizeof slot.setupPath, path.c_str());
  return true;
}

// The rules file lies beside the profile and shares its name, with .gal in place of the extension.
// On refusal the output stays unchanged and callers neither read nor write rules.
bool RulesPath(const PlayerFile& profile, std::string& out) {
  const std::string p = WithoutExtension(profile.GetFilePath()) + ".gal";
  if (p.size() >= 256) {
    if (!InRun()) SW_TRACE(1, "Auto-load rules path %.60s... is too long", p.c_str());
    return false;
  }
  out = p;
  return true;
}

}  // namespace

// Sorts by byte value, so capitals come before small letters, and equal names keep their order.
void SortFileList(std::vector<std::string>& names) {
  std::stable_sort(names.begin(), names.end(),
                   [](const std::string& a, const std::string& b) { return std::strcmp(a.c_str(), b.c_str()) < 0; });
}

// A null scene means the current one. The season data may name a shared settings folder for the
// track; if it names none, or the value is not a single folder name, the scene's own name serves.
void GetTrackSettingsFolderName(const char* scene, char* out, size_t size) {
  if (!out || size == 0) return;
  char name[64];
  CopyCut(name, sizeof name, scene ? scene : gSceneList.currentName);
  char value[256];
  if (ReadSeasonRaceKey(value, sizeof value, "SettingsFolder", name) == 0 && IsOneName(value)) {
    CopyCut(out, size, value);
    return;
  }
  CopyCut(out, size, name);
}

void CapitalizeFolderName(char* text) {
  if (!text || !*text) return;
  if (text[0] >= 'a' && text[0] <= 'z') text[0] = AsciiToUpper(text[0]);
  // A character after a letter becomes small and one after anything else becomes a capital: "MONTE
  // carlo" gives "Monte Carlo" and "spa2gp" gives "Spa2Gp".
  for (char* p = text + 1; *p; ++p) *p = AsciiIsAlpha(p[-1]) ? AsciiToLower(*p) : AsciiToUpper(*p);
}

// Setup rules know two kinds of session. The types from the third practice to qualifying, both
// included, count as qualifying and all others as race.
int32_t SessionKindOf(int32_t type) {
  return type >= kSessionPractice3 && type <= kSessionQualify ? kSessionQualify : kSessionRace;
}

// ---- SetupBrowser ----

void SetupBrowser::OpenSettingsRoot() {
  char folder[256];
  gPlayerFile.GetFolder(folder, sizeof folder);
  // The root ends in a backslash, and the relative part is either empty or ends in one, so the two
  // can be joined as they are.
  root_.Assign((std::string(folder) + "Settings\\").c_str());
  relative_.Assign("");
  ScanSetupFolder(nullptr);
}

// Makes the missing track folders and fills them with their starting setups. A folder that already
// exists is skipped whole, so files the player keeps there are not overwritten. Returns 1 when at
// least one folder was made.
int32_t SetupBrowser::CreateTrackFolders() {
  plat::MakeDir(root_.CStr());
  int32_t created = 0;
  for (int32_t i = 0; i < gSceneList.Count(); ++i) {
    char name[64], capital[64];
    // Three forms of the name are in use: this one goes into the auto-load rule, the capitalised
    // one finds the create actions, and the translated and escaped one names the folder on disk.
    GetTrackSettingsFolderName(gSceneList.At(i)->name, name, sizeof name);
    CopyCut(capital, sizeof capital, name);
    CapitalizeFolderName(capital);
    char escaped[256];
    EscapeFileName(gTextDictionary.Translate(capital), escaped, sizeof escaped);
    const std::string folder = std::string(root_.CStr()) + escaped;
    if (plat::IsDirectory(folder.c_str()) || !plat::MakeDir(folder.c_str())) continue;
    ++created;
    const KeyTreeNode* actions = CreateActions(capital);
    for (const KeyTreeNode* a = actions ? actions->child : nullptr; a; a = a->next) {
      const bool is_default = AsciiEqualNoCase(a->GetName(), "Default");
      // Default and Copy both put a file into the folder, and Default also becomes the track's
      // auto-load rule. Other actions, such as AI, are passed over.
      if (!is_default && !AsciiEqualNoCase(a->GetName(), "Copy")) continue;
      std::string source;
      if (!SaveDirFile(a->GetValue(), source)) continue;
      std::string file = gTextDictionary.Translate(a->GetValue());
      // The extension is cut here and added again below, so the name ends in .svm exactly once:
      // "Sub\Fast.svm", if translation leaves it alone, ends as "Fast.svm".
      if (const char* svm = FindNoCase(file.c_str(), ".svm")) file.resize(static_cast<size_t>(svm - file.c_str()));
      // The copy lands in the track folder itself, under the file's own name.
      file = std::string(FileNamePart(file.c_str()));
      char dest_name[256];
      EscapeFileName((file + ".svm").c_str(), dest_name, sizeof dest_name);
      // Checked again because translation may have changed the name since SaveDirFile accepted the
      // database value.
      if (!IsConfinedFileName(dest_name)) continue;
      const std::string dest = folder + "\\" + dest_name;
      // The rule is set after a successful copy, so it does not point at a file that was never
      // made.
      if (CopyFileBytes(source.c_str(), dest.c_str()) && is_default)
        gAutoLoadList.SetEntryForSession(dest.c_str(), name);
    }
  }
  return created > 0 ? 1 : 0;
}

void SetupBrowser::OpenTrackFolder() {
  OpenSettingsRoot();
  CreateTrackFolders();
  // The scan in OpenSettingsRoot came before the new folders were made, so the list is read again
  // before the search.
  ScanSetupFolder(nullptr);
  char name[64];
  GetTrackSettingsFolderName(nullptr, name, sizeof name);
  CapitalizeFolderName(name);
  const std::string wanted = gTextDictionary.Translate(name);
  for (const auto& f : folders_)
    if (AsciiEqualNoCase(f.c_str(), wanted.c_str())) {
      // EnterFolder refills the list that this name belongs to. It is done with the name before it
      // rescans, and the break leaves the loop before the replaced list is touched again.
      EnterFolder(f.c_str());
      break;
    }
}

// Null scans the browser's current folder; a given folder is listed without becoming the current
// one. The old lists are cleared first, so a listing that finds nothing leaves them empty.
bool SetupBrowser::ScanSetupFolder(const char* folder) {
  std::string path = folder ? folder : std::string(root_.CStr()) + relative_.CStr();
  if (!path.empty() && path.back() != '\\') path += '\\';
  folders_.clear();
  files_.clear();
  foundFiles_.clear();
  std::vector<plat::DirEntry> entries;
  const bool ok = plat::ListDir(path.c_str(), entries);
  // Files sort by their shown name; each keeps the name it was found under.
  std::vector<std::pair<std::string, std::string>> files;
  for (const auto& e : entries) {
    if (e.name == "." || e.name == "..") continue;
    char name[256];
    UnescapeFileName(e.name.c_str(), name, sizeof name);
    if (e.is_dir) folders_.emplace_back(name);
    else files.emplace_back(name, e.name);
  }
  SortFileList(folders_);
  std::stable_sort(files.begin(), files.end(),
                   [](const auto& a, const auto& b) { return std::strcmp(a.first.c_str(), b.first.c_str()) < 0; });
  // The pairs are split after sorting, so the same index gives a file's shown name in one list and
  // its name on disk in the other.
  for (auto& f : files) {
    files_.push_back(std::move(f.first));
    foundFiles_.push_back(std::move(f.second));
  }
  // Counts failed scans too, since the lists were cleared all the same.
  ++scanCount_;
  return ok;
}

// Goes one level down. True means that the name was accepted, not that the folder could be listed,
// as the scan's result is not passed on.
bool SetupBrowser::EnterFolder(const char* name) {
  if (!IsOneName(name)) {
    if (!InRun()) SW_TRACE(1, "Setup folder name %.60s is not one folder name", name ? name : "");
    return false;
  }
  char escaped[256];
  EscapeFileName(name, escaped, sizeof escaped);
  relative_.Assign((std::string(relative_.CStr()) + escaped + "\\").c_str());
  ScanSetupFolder(nullptr);
  return true;
}

void SetupBrowser::GoUp() {
  // The closing backslash has to go first, or FolderOf would return the same folder: "A\B\"
  // becomes "A\B" and then "A\". The lists are not rescanned here.
  std::string r = relative_.CStr();
  if (!r.empty() && r.back() == '\\') r.pop_back();
  relative_.Assign(FolderOf(r.c_str()).c_str());
}

const char* SetupBrowser::GetFullPath() {
  // The pointer refers to the browser's own buffer, which the next call fills again.
  output_.Assign((std::string(root_.CStr()) + relative_.CStr()).c_str());
  return output_.CStr();
}

const char* SetupBrowser::GetSubFolder(int32_t n) const {
  return n >= 0 && n < GetSubFolderCount() ? folders_[static_cast<size_t>(n)].c_str() : nullptr;
}

const char* SetupBrowser::GetFile(int32_t n) const {
  return n >= 0 && n < GetFileCount() ? files_[static_cast<size_t>(n)].c_str() : nullptr;
}

const char* SetupBrowser::GetFoundFile(int32_t n) const {
  // Takes the same index as GetFile but gives the name as it stands on disk, still escaped.
  return n >= 0 && n < GetFileCount() ? foundFiles_[static_cast<size_t>(n)].c_str() : nullptr;
}

// ---- AutoLoadList ----

void AutoLoadList::Clear() {
  // The loaded mark stays as it is, so clearing a loaded list does not make GetSessionSetupName
  // read the file again.
  entries_.clear();
  sessionRule_.Assign("");
}

void AutoLoadList::LoadAutoLoadEntries(const PlayerFile& profile) {
  entries_.clear();
  // Set before the file is opened, so a profile without a rules file counts as loaded and is not
  // tried again at each query.
  loaded_ = true;
  std::string path;
  if (!RulesPath(profile, path)) return;
  DataLineReader in;
  if (!in.Open(path.c_str())) return;
  ConfigLine cl;
  // Points into the vector, which may move when it grows; it is therefore set anew right after
  // each entry is added.
  AutoLoadEntry* e = nullptr;
  char text[ConfigLine::kLineChars];
  for (int kind; (kind = in.Next(cl)) != DataLineReader::kEnd;) {
    if (kind == ConfigLine::kEmpty) {
      // An empty line closes the entry, so values after it are ignored until the next heading.
      e = nullptr;
      continue;
    }
    if (std::strcmp(cl.line, "AUTOLOADENTRY") == 0) {
      if (static_cast<int32_t>(entries_.size()) >= kMaxEntries) {
        if (!InRun()) SW_TRACE(1, "%s line %d: more than %d auto-load rules; the rest is ignored", path.c_str(), in.LineNumber(),
                 kMaxEntries);
        break;
      }
      entries_.emplace_back();
      e = &entries_.back();
      continue;
    }
    if (!e) continue;
    if (cl.ReadString("Track", text)) {
      e->track.Assign(text);
    } else if (cl.ReadString("Classes", text)) {
      e->classes.Assign(text);
    } else if (cl.ReadNamePair("Session", text, sizeof text, nullptr, 0)) {
      int v = 0;
      // Text that is not a number leaves the entry's initial session.
      if (std::sscanf(text, "%d", &v) == 1) e->session = v;
    } else if (cl.ReadString("File", text)) {
      e->file.Assign(text);
    }
  }
}

// Replaces the file with the whole list through a temporary file. A path that is too long or a
// file that cannot be opened ends the save without a result to the caller.
void AutoLoadList::SaveAutoLoadEntries(const PlayerFile& profile) {
  std::string path;
  if (!RulesPath(profile, path)) return;
  DataFile f;
  std::string temp;
  if (!BeginAtomicWrite(path.c_str(), f, temp)) return;
  for (const auto& e : entries_) {
    f.Printf("%s\n", "AutoLoadEntry");
    f.Printf("{\n");
    f.Printf("  %s=\"%s\"\n", "Track", e.track.CStr());
    f.Printf("  %s=\"%s\"\n", "Classes", e.classes.CStr());
    f.Printf("  %s=%d\n", "Session", e.session);
    f.Printf("  %s=\"%s\"\n", "File", e.file.CStr());
    f.Printf("}\n\n");
  }
  CommitAtomicWrite(f, temp, path.c_str());
}

namespace {

// The garage car's class; found false when the vehicle is not in the list.
std::string CurrentClass(bool& found) {
  const VehicleEntry* v = GarageVehicle();
  found = v != nullptr;
  return v ? v->classes : "";
}

}  // namespace

// Returns 0 with the setup's path, or 1 with an empty buffer when no rule fits. Track and class
// must match, while the session is just a preference.
int32_t AutoLoadList::GetSessionSetupName(char* buffer, size_t size) {
  if (!loaded_) LoadAutoLoadEntries(gPlayerFile);
  if (buffer && size > 0) buffer[0] = 0;
  bool found = false;
  const std::string cls = CurrentClass(found);
  const int32_t kind = SessionKindOf(gGame.sessionType);
  char track[64];
  GetTrackSettingsFolderName(nullptr, track, sizeof track);
  const AutoLoadEntry* answer = nullptr;
  for (const auto& e : entries_) {
    if (!AsciiEqualNoCase(e.track.CStr(), track)) continue;
    // A rule without a class fits every car, and a garage car that is not in the list fits every
    // rule.
    if (!(e.classes.CStr()[0] == 0 || !found || AsciiEqualNoCase(e.classes.CStr(), cls.c_str()))) continue;
    // The first match stands until one for the right session replaces it. In a race, matches for
    // qualifying, race and race again give the second; a lone qualifying rule is still the answer.
    if (!answer || (answer->session != kind && e.session == kind)) answer = &e;
  }
  if (!answer) return 1;
  CopyCut(buffer, size, answer->file.CStr());
  return 0;
}

// Points the first rule for the track and class at the file, or adds one, then saves. The save
// replaces the whole file, so the profile's rules must be in the list beforehand. Returns 1, with
// nothing changed, when a new rule is needed and the list is full.
int32_t AutoLoadList::SetEntryForSession(const char* file, const char* track_in) {
  char track[64];
  if (track_in) CopyCut(track, sizeof track, track_in);
  else GetTrackSettingsFolderName(nullptr, track, sizeof track);
  bool found = false;
  const std::string cls = CurrentClass(found);
  AutoLoadEntry* hit = nullptr;
  for (auto& e : entries_)
    if (AsciiEqualNoCase(e.track.CStr(), track) &&
        (e.classes.CStr()[0] == 0 || !found || AsciiEqualNoCase(e.classes.CStr(), cls.c_str()))) {
      hit = &e;
      break;
    }
  if (hit) {
    hit->file.Assign(file ? file : "");
    // A rule that fitted any class is narrowed to the garage car's class here; its session stays
    // as it was.
    hit->classes.Assign(cls.c_str());
  } else {
    if (static_cast<int32_t>(entries_.size()) >= kMaxEntries) return 1;
    entries_.emplace_back();
    AutoLoadEntry& e = entries_.back();
    e.track.Assign(track);
    e.classes.Assign(cls.c_str());
    e.session = SessionKindOf(gGame.sessionType);
    e.file.Assign(file ? file : "");
  }
  sessionRule_.Assign(file ? file : "");
  SaveAutoLoadEntries(gPlayerFile);
  return 0;
}

void AutoLoadList::RemoveEntry(const char* file) {
  if (!file) return;
  // Drops every rule that names the file, whatever its track. The rules file is not written here,
  // so the removal reaches the disk with the next save.
  entries_.erase(std::remove_if(entries_.begin(), entries_.end(),
                                [file](const AutoLoadEntry& e) { return AsciiEqualNoCase(e.file.CStr(), file); }),
                 entries_.end());
  if (AsciiEqualNoCase(sessionRule_.CStr(), file)) sessionRule_.Assign("");
}

std::string AutoLoadList::TempGaragePath() const {
  const std::string p = FolderOf(gPlayerFile.GetFilePath()) + "tempGarage.svm";
  char escaped[kEscapedPathBytes];
  bool whole = false;  // the name DataFile opens: a configured folder stays as written
  EscapePathWhole(p.c_str(), escaped, sizeof escaped, &whole);
  return escaped;
}

int32_t AutoLoadList::LoadSetupFile(const char* path, bool make_current) {
  if (!gDynMan.HasPlayerVehicle()) return 1;
  const VehicleEntry* v = GarageVehicle();
  if (!v) return 1;
  gVehicleSetup.units = gPlayerFile.measurementUnits.value;
  gVehicleParams.Reset();
  // The new object loses its units, so they are set again before UnitNames and the physics read.
  gVehicleSetup = VehicleSetup();
  gVehicleSetup.units = gPlayerFile.measurementUnits.value;
  gVehicleSetup.UnitNames();
  if (ReadVehiclePhysicsFile(gVehicleParams, v->physicsFile.CStr(), gVehicleSetup, kReadVehicle) != 0) return 1;
  // Must come between the two reads, so the defaults are the vehicle's own values and not those of
  // the setup file.
  gVehicleSetup.StoreDefaults();
  int32_t result = 1;
  if (ReadVehiclePhysicsFile(gVehicleParams, path, gVehicleSetup, kReadSetup) == 0) {
    // Reading a setup is no edit by the player, so the setup starts out unmarked.
    gVehicleSetup.changed = 0;
    if (make_current) {
      currentSetup_.Assign(path);
      // The temporary garage file is made to match the setup that has just become current.
      CopyFileAtomic(path, TempGaragePath().c_str());
      SetEntryForSession(path, nullptr);
    }
    result = 0;
  }
  // Reached even when the setup file could not be read; the estimates then rest on what the reads
  // left.
  gVehicleSetup.FormatSetupEstimates();
  return result;
}

int32_t AutoLoadList::SaveSetupFile(const char* path, bool make_current) {
  // Forced, so saving under a new name works for an unchanged setup as well.
  if (gVehicleSetup.WriteSetupFile(path, true) != 0) return 1;
  if (make_current) {
    currentSetup_.Assign(path);
    SetEntryForSession(path, nullptr);
  }
  return 0;
}

int32_t AutoLoadList::SaveCurrentSetup() {
  // WriteSetupFile clears the changed mark, but this write goes to the temporary garage file and
  // not to the player's own, so the mark is put back.
  const uint8_t was = gVehicleSetup.changed;
  const int32_t rc = gVehicleSetup.WriteSetupFile(TempGaragePath().c_str(), true);
  gVehicleSetup.changed = was;
  return rc;
}

void AutoLoadList::GetCurrentSetupName(char* buffer, size_t size, bool* changed) {
  if (!buffer || size == 0) return;
  const char* cur = currentSetup_.CStr();
  const char* root = gSetupBrowser.GetRootPath();
  const size_t root_len = std::strlen(root);
  const char* shown = cur;
  // Found at the very start means that the setup lies under the settings root:
  // "Settings\Spa\Fast.svm" below the profile's folder shows as "Spa\Fast". A file elsewhere shows
  // its name alone.
  if (root_len > 0 && std::strlen(cur) >= root_len && FindNoCase(cur, root) == cur) {
    shown = cur + root_len;
  } else {
    shown = FileNamePart(cur);
  }
  char name[256];
  UnescapeFileName(shown, name, sizeof name);
  if (char* dot = std::strrchr(name, '.')) *dot = 0;
  // No current setup shows as a dash, and an unsaved change adds a star to either form.
  std::string text = name[0] ? name : " - ";
  if (changed) *changed = gVehicleSetup.changed != 0;
  if (gVehicleSetup.changed) text += "*";
  CopyCut(buffer, size, text.c_str());
}

// An index within the active list handles that car alone; a negative one or one past the end
// handles them all. Cars in control mode 0 get the temporary garage file, the others the track's
// computer-driver setup.
void AutoLoadList::ApplySetupsToSlots(int32_t index) {
  const std::string ai = AiDefaultPath();
  const int32_t count = gDynMan.ActiveCountBounded();
  for (int32_t i = 0; i < count; ++i) {
    if (index >= 0 && index < count && i != index) continue;
    VehicleSlot* slot = gDynMan.activeList[i];
    if (!slot) continue;
    if (slot->dynamics.controlMode != 0) {
      // An empty path is better than the old one, which may belong to another track.
      if (!StoreSetupPath(*slot, ai)) slot->setupPath[0] = 0;
      continue;
    }
    const std::string temp = TempGaragePath();
    // Deleted first, so a setup from an earlier session is not picked up when no rule answers.
    DeleteFileForced(temp.c_str());
    char rule[256];
    bool have = GetSessionSetupName(rule, sizeof rule) == 0;
    if (have && !CopyFileAtomic(rule, temp.c_str())) {
      // A rule whose file cannot be copied is dropped, and the car goes on as if no rule had
      // matched.
      RemoveEntry(rule);
      have = false;
    }
    sessionRule_.Assign(have ? rule : "");
    currentSetup_.Assign(have ? rule : "");
    StoreSetupPath(*slot, temp);
    // Not made current, because that would copy the file onto itself and set the rule to the
    // temporary file.
    LoadSetupFile(temp.c_str(), false);
  }
}

void AutoLoadList::ChooseSetupForSlot(int32_t slot_id) {
  const int32_t count = gDynMan.ActiveCountBounded();
  for (int32_t i = 0; i < count; ++i)
    if (gDynMan.activeList[i] && gDynMan.activeList[i]->slotId == slot_id) {
      // Passes the position in the active list, not the slot number, since ApplySetupsToSlots
      // would take a number past the list's end as all cars. An unknown slot changes nothing.
      ApplySetupsToSlots(i);
      return;
    }
}

void ChooseSessionSetupFiles() {
  const std::string ai = AiDefaultPath();
  char track[64];
  GetTrackSettingsFolderName(nullptr, track, sizeof track);
  const char* kind = SessionKindOf(gGame.sessionType) == kSessionQualify ? ".qual" : ".race";
  const int32_t count = gDynMan.ActiveCountBounded();
  for (int32_t i = 0; i < count; ++i) {
    VehicleSlot* slot = gDynMan.activeList[i];
    // Cars in control mode 0 keep the path that ApplySetupsToSlots gives them.
    if (!slot || slot->dynamics.controlMode == 0) continue;
    bool chosen = false;
    if (gPlayerFile.vehicleSpecificAiSetups.value) {
      const std::string dir = FolderOf(slot->vehiclePath);
      // From the most specific to the most general: for track "Spa" in a race, the vehicle's
      // folder is asked for Spa.race.svm, Spa.svm and ai.svm. The first that exists and fits the
      // slot's path buffer wins.
      const std::string candidates[] = {dir + track + kind + ".svm", dir + track + ".svm", dir + "ai.svm"};
      for (const auto& c : candidates)
        if (plat::IsRegularFile(c.c_str()) && StoreSetupPath(*slot, c)) {
          chosen = true;
          break;
        }
    }
    // Without a file of its own the car gets the track's setup; if that path is too long, the
    // slot's path is emptied so an old one does not linger.
    if (!chosen && !StoreSetupPath(*slot, ai)) slot->setupPath[0] = 0;
  }
}
