// The profile: names and folders, load, save and create, and its phases. The
// settings are registered in plrfile_register.cpp, the game-mode copies in
// plrfile_modes.cpp.
#include "shell/plrfile.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "audio/commentary.h"
#include "audio/sound.h"
#include "career/career_season.h"
#include "career/championship.h"
#include "common/ascii.h"
#include "common/atomic_write.h"
#include "common/data_file.h"
#include "common/file_finder.h"
#include "common/file_name_confined.h"
#include "common/key_tree.h"
#include "common/owned_string.h"
#include "common/path_parts.h"
#include "common/text_dictionary.h"
#include "common/trace.h"
#include "net/NetComm.h"
#include "platform/fs.h"
#include "race/dynman.h"
#include "race/garage.h"
#include "shell/config.h"
#include "shell/game.h"
#include "shell/profile_paths.h"
#include "shell/scene_list.h"

PlayerFile gPlayerFile;

namespace {

const char* const kModePrefixes[PlayerFile::kModeCount] = {"CURNT ", "PRACT ", "QUICK ", "GPRIX ", "CHAMP ",
                                                           "MULTI ", "DRSCH ", "RPLAY ", "CAREER "};

// Every line begins with "//" so that the reader passes over it.
const char kBanner[] =
    "//****************************************************************************\n"
    "//*                                                                          *\n"
    "//*                       Stellwyn player file                               *\n"
    "//*                                                                          *\n"
    "//*  Every setting the player chooses, one per line.  Edit this file at      *\n"
    "//*  your own risk: values outside their ranges are clamped when read,       *\n"
    "//*  and lines the program does not know are passed over.                   *\n"
    "//*                                                                          *\n"
    "//*                                                                          *\n"
    "//****************************************************************************\n";

// The championship record follows the profile; the answer is not the profile's.
void LoadChampionshipRecord(const char* path) { gChampionship.Load(path); }
void SaveChampionshipRecord(const char* path) { gChampionship.Save(path); }
// The career season follows the profile in its own file; the answer is not the profile's.
void LoadCareerSeason() { gPlayerFile.Career().Load(); }
void SaveCareerSeason() { gPlayerFile.Career().Save(); }

// The garage's auto-load rules live beside the profile and follow its load, save and clear.
void LoadAutoLoadEntries() { gAutoLoadList.LoadAutoLoadEntries(gPlayerFile); }
void SaveAutoLoadEntries() { gAutoLoadList.SaveAutoLoadEntries(gPlayerFile); }
void ClearAutoLoadEntries() { gAutoLoadList.Clear(); }

bool InRunPhase() { return gGame.phase == Game::kRun; }

}  // namespace

// ---- Names and folders -------------------------------------------------------------

bool PlayerFile::MakeSettingsTypeKey(int32_t mode, const char* name, char* dest, size_t size) {
  if (!dest || size == 0) return false;
  if (mode < 0 || mode >= kModeCount) {
    dest[0] = 0;
    return false;
  }
  FormatBounded(dest, size - 1, "%s%s", kModePrefixes[mode], name ? name : "");
  return true;
}

bool PlayerFile::IsValidProfileName(const char* name) { return IsSingleFileName(name); }

// A path cut to fit would name another file: -1 then.
bool PlayerFile::IsInsideSaveFolder(const char* text) {
  const char* save_dir = gConfig.saveDir.CStr();
  const size_t n = std::strlen(save_dir);
  if (!text || n == 0 || std::strlen(text) >= sizeof PlayerFile::path) return false;
  if (!AsciiStartsWithNoCase(text, save_dir)) return false;
  // No ".." component may lead back out of it.
  for (const char* p = text; *p;) {
    const size_t len = std::strcspn(p, "\\/");
    if (len == 2 && p[0] == '.' && p[1] == '.') return false;
    p += len;
    if (*p) ++p;
  }
  return true;
}

bool IsProfilePathInSaveFolder(const char* unescaped) {
  if (!PlayerFile::IsInsideSaveFolder(unescaped)) return false;
  // Every part below the save folder one file name: an escaped "\\" or ".." in a
  // listed file's name must not turn it into a path elsewhere.
  const char* p = unescaped + std::strlen(gConfig.saveDir.CStr());
  if (!*p) return false;
  while (*p) {
    const size_t len = std::strcspn(p, "\\/");
    const std::string part(p, len);
    if (!PlayerFile::IsValidProfileName(part.c_str())) return false;
    p += len;
    if (*p && !*++p) return false;  // a path ending in a separator names a folder
  }
  return true;
}

int32_t PlayerFile::MakeProfileFolder(const char* name, char* dest, size_t size) {
  if (!name || !dest || size == 0) return -1;
  return FormatBounded(dest, size - 1, "%s%s\\", gConfig.saveDir.CStr(), name) < 0 ? -1 : 0;
}

int32_t PlayerFile::MakeProfilePath(const char* name, char* dest, size_t size) {
  if (!name || !dest || size == 0) return -1;
  return FormatBounded(dest, size - 1, "%s%s\\%s.PLR", gConfig.saveDir.CStr(), name, name) < 0 ? -1 : 0;
}

int32_t PlayerFile::GetFolder(char* dest, size_t size) const {
  if (!dest || size < 1) return -1;
  char escaped[512];
  EscapePathWhole(path, escaped, sizeof escaped, nullptr);
  CopyCut(dest, size, escaped);
  dest[FileNamePart(dest) - dest] = 0;  // up to and including the last separator
  return 0;
}

void PlayerFile::GetSettingsSubfolder(char* dest, size_t size) const {
  if (!dest || size == 0) return;
  if (playerCarEqual.value != 0) {
    CopyCut(dest, size, "Settings");
    return;
  }
  char prefix[8] = {};
  CopyBounded(prefix, FileNamePart(vehicleFile.Get()), 4);
  FormatBounded(dest, size - 1, "Settings\\%s", prefix);
}

int32_t PlayerFile::GetSettingsFolder(char* dest, size_t size) const {
  if (!dest || size < 1) return -1;
  char sub[64];
  GetSettingsSubfolder(sub, sizeof sub);
  const size_t need = std::strlen(sub) + 1;
  if (size <= need) {
    dest[0] = 0;
    return -1;
  }
  GetFolder(dest, size - need);
  const std::string joined = std::string(dest) + sub + "\\";
  CopyCut(dest, size, joined.c_str());
  return 0;
}

int32_t PlayerFile::GetChampionshipPath(char* dest, size_t size) const {
  if (!dest || size < 1) return -1;
  GetFolder(dest, size);
  const std::string joined = std::string(dest) + "Championship.bch";
  CopyCut(dest, size, joined.c_str());
  return 0;
}

bool PlayerFile::CreateSettingsFolder() const {
  char folder[512];
  GetFolder(folder, sizeof folder);
  const std::string settings_dir = std::string(folder) + "Settings";
  return plat::MakeDir(settings_dir.c_str());
}

bool PlayerFile::GetVehiclePrefix(char* dest, size_t size) const {
  if (!dest || size == 0) return false;
  const char* name = FileNamePart(vehicleFile.Get());
  CopyCut(dest, size < 5 ? size : 5, name);
  return *name != 0;
}

void PlayerFile::GetVehicleFileName(char* dest, size_t size) const {
  CopyCut(dest, size, FileNamePart(vehicleFile.Get()));
}

void PlayerFile::GetPlayerName(char* dest, size_t size) const {
  if (!dest || size == 0) return;
  if (const char* network = gNetComm.GetNetworkName()) {  // "+name" on the command line
    CopyCut(dest, size, network);
    return;
  }
  std::string name = FileNamePart(path);
  const char* plr = FindNoCase(name.c_str(), ".PLR");
  if (plr) name.resize(static_cast<size_t>(plr - name.c_str()));
  CopyCut(dest, size, name.c_str());
}

// ---- Load, save, create ----------------------------------------------------------------

int32_t PlayerFile::LoadMostRecent() { return LoadMostRecentOnce(true); }

int32_t PlayerFile::LoadMostRecentOnce(bool may_create) {
  const char* save_dir = gConfig.saveDir.CStr();
  gFileFinder.Search("*.PLR", true, save_dir, true);
  gFileFinder.Sort(FileFinder::kNewestFirst);
  std::string found;
  for (bool more = gFileFinder.First(); more && found.empty(); more = gFileFinder.Next()) {
    const char* rel = gFileFinder.GetPath();
    if (!rel) continue;
    const std::string candidate = std::string(save_dir) + rel;
    char unescaped[sizeof path];
    if (UnescapeFileName(candidate.c_str(), unescaped, sizeof unescaped) && IsProfilePathInSaveFolder(unescaped))
      found = candidate;
    else
      SW_TRACE(1, "Profile skipped: its name does not stay one file in its folder: %.200s", candidate.c_str());
  }
  gFileFinder.Reset();
  if (!found.empty()) return LoadFromPath(found.c_str());
  if (!may_create) {
    // A save folder where no profile can be created must not loop for ever.
    SW_TRACE(1, "No player profile could be created in %s", save_dir);
    return -1;
  }
  Create("Player");
  const int32_t r = LoadMostRecentOnce(false);
  newProfile[0] = newProfile[1] = 1;
  return r;
}

int32_t PlayerFile::LoadFromPath(const char* path_or_name) {
  if (!path_or_name) return -1;
  char previous[sizeof path];
  CopyCut(previous, sizeof previous, path);
  if (FindNoCase(path_or_name, gConfig.saveDir.CStr()) && !IsInsideSaveFolder(path_or_name)) {
    SW_TRACE(1, "Profile path outside the save folder refused: %.200s", path_or_name);
    return -1;
  }
  if (!FindNoCase(path_or_name, gConfig.saveDir.CStr())) {
    if (!IsValidProfileName(path_or_name)) return -1;  // a typed name stays inside the save folder
    char named[sizeof path];
    if (MakeProfilePath(path_or_name, named, sizeof named) != 0) {
      SW_TRACE(1, "Profile name too long: %.60s...", path_or_name);
      return -1;
    }
    CopyCut(path, sizeof path, named);
  } else {
    CopyCut(path, sizeof path, path_or_name);
  }
  const int32_t r = Load();
  // A profile that did not load leaves the current one where it was.
  if (r != 0) CopyCut(path, sizeof path, previous);
  return r;
}

int32_t PlayerFile::Load() {
  if (gNetComm.IsDedicatedServer() && gGame.phase != Game::kEnter) {
    SetSettingsType(settingsType.value);
    return 0;
  }
  DataFile file;
  if (!file.OpenRead(path, true)) return -1;
  char unescaped[256];
  if (!UnescapeFileName(file.Path(), unescaped, sizeof unescaped) || !IsProfilePathInSaveFolder(unescaped)) {
    // Its unescaped name would be the path every later save writes to.
    SW_TRACE(1, "Profile refused: its name does not stay one file in its folder: %.200s", file.Path());
    return -1;
  }
  CopyCut(path, sizeof path, unescaped);

  ApplyControlsPreset(HasFirstGameController() ? 2 : 1);
  settings.ReadAll(file);

  if (fidelityUnilateralNeutralizer.value != 0) fidelityUnilateralNeutralizer.SetClamped(1);
  if (vfx3dHeadTracking.value && optionsNumControls.value < 41) optionsNumControls.SetClamped(41);

  gSceneList.SelectByFile(sceneFile.Get());

  const int32_t mode = settingsType.value;
  int32_t n = opponents[mode >= 0 && mode < kModeCount ? mode : 0].value + (gDynMan.HasPlayerVehicle() ? 1 : 0);
  if (n < 1) n = 1;
  if (n > 48) n = 48;
  if (mode == kMulti) n = 0;
  gDynMan.activeCount = n;  // the race field's vehicle count
  gDynMan.BuildActiveList();

  char championship[256];
  GetChampionshipPath(championship, sizeof championship);
  LoadChampionshipRecord(championship);
  LoadCareerSeason();

  SetSettingsType(settingsType.value);

  LoadAutoLoadEntries();
  gSound.SetMusicVolume(musicVolume.value);
  gCommentary.StopSpeech();
  file.Close();
  return 0;
}

int32_t PlayerFile::Save() {
  if (gNetComm.IsDedicatedServer() && gGame.phase != Game::kEnter) return 0;
  char p[256];
  bool whole = false;
  EscapePathWhole(path, p, sizeof p, &whole);
  if (!path[0] || !whole) {
    SW_TRACE(1, "No profile path to save to: %.60s", path);
    return -1;
  }
  // The temporary file: p cut at its last '.' (not the first character) plus ".TMP".
  std::string t = p;
  const size_t dot = t.find_last_of('.');
  if (dot != std::string::npos && dot > 0) t.resize(dot);
  t += ".TMP";
  MakeFileWritable(p);
  MakeFileWritable(t.c_str());
  if (!InRunPhase()) SW_TRACE(2, "Attempting to save to %s", t.c_str());

  // Write the whole temporary file, put it on the disk and check it before it
  // replaces the profile: a failed write or a power loss must never cost the
  // player the old profile.
  bool written = false;
  {
    DataFile file;
    if (file.OpenWrite(t.c_str(), 0, true, true)) {
      settings.WriteAll(file, kBanner);
      written = file.Tell() > 0 && SealAtomicTemp(file);
    }
  }

  char championship[256];
  GetChampionshipPath(championship, sizeof championship);
  MakeFileWritable(championship);
  SaveChampionshipRecord(championship);
  SaveCareerSeason();
  SaveAutoLoadEntries();

  if (!written) {
    // A full disk: the old profile stays whole and the program goes on with the
    // values it holds (a later save may succeed).
    DeleteFileForced(t.c_str());
    SW_TRACE(1, "Could not write %s (disk full?): the profile %s is kept as it was", t.c_str(), p);
    return 0;
  }
  char escaped_t[kEscapedPathBytes];
  EscapePathWhole(t.c_str(), escaped_t, sizeof escaped_t, nullptr);
  const int rc = ReplaceWithTemp(escaped_t, p) ? 0 : -1;  // replaces the old file in one step
  if (!InRunPhase()) SW_TRACE(2, "Retcode: %d for renaming to %s", rc, p);
  return rc == 0 ? 0 : -1;
}

int32_t PlayerFile::Create(const char* name) {
  if (!IsValidProfileName(name)) return -1;
  // The whole profile path, escaped, must fit: a cut one would be a file no search finds.
  char folder[sizeof path], profile[sizeof path], escaped[512];
  bool whole = false;
  if (MakeProfileFolder(name, folder, sizeof folder) != 0 || MakeProfilePath(name, profile, sizeof profile) != 0 ||
      !EscapePathWhole(profile, escaped, sizeof path, &whole) || !whole) {
    SW_TRACE(1, "Profile name too long: %.60s...", name);
    return -1;
  }
  settings.ResetAll();
  CopyCut(path, sizeof path, folder);
  EscapePathWhole(path, escaped, sizeof escaped, nullptr);
  for (size_t i = 1; escaped[i] && i < 1024; ++i)
    if (escaped[i] == '\\') {
      const std::string level(escaped, i);
      plat::MakeDir(level.c_str());
    }
  plat::MakeDir(escaped);
  CopyCut(path, sizeof path, profile);
  ApplyControlsPreset(HasFirstGameController() ? 2 : 1);
  if (gSceneList.Count() > 0) gSceneList.ApplyCurrent();
  modificationFile.Set("");
  CreateSettingsFolder();
  ApplyAllPresets(true);
  ClearAutoLoadEntries();
  return Save();
}

// ---- Phases and command line ---------------------------------------------------------

void PlayerFile::ReadCommandLine(const char* command_line) {
  if (!command_line) return;
  if (FindNoCase(command_line, "playerno")) noPlayer = 1;
  if (std::strstr(command_line, "+gentelem")) gDynMan.genTelemetry = 1;
}

int32_t PlayerFile::Enter() {
  SW_TRACE(2, "Entered PlayerFile::Enter()");
  if (!registered_) RegisterSettings();  // the entry point registers earlier; never skip it
  vehicleSlots = gDynMan.slots;
  return LoadMostRecent();
}

int32_t PlayerFile::Setup() {
  SW_TRACE(2, "Entered PlayerFile::Setup()");
  SW_TRACE(2, "About to Save PlrFile");
  if (Save() != 0) return 1;
  SW_TRACE(2, "Save complete, about to Load PlrFile");
  if (Load() != 0) return 1;
  SW_TRACE(2, "Load complete");
  return 0;
}

void PlayerFile::Restart() { SW_TRACE(2, "Entered PlayerFile::Restart()"); }

void PlayerFile::Post() {
  SW_TRACE(2, "Entered PlayerFile::Post()");
  Save();
}
