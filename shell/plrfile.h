// PlayerFile: the player's profile. Every setting the player can choose is a member
// (shell/plrfile_settings.def lists them in file order) and every subsystem reads
// the members directly. On disk a profile is S\<name>\<name>.PLR under the save
// folder S, plain text, one "Key="value"" line per setting.
#pragma once
#include <cfloat>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "shell/setting.h"

class CareerSeason;
class VehicleSlot;

class PlayerFile {
 public:
  static constexpr int32_t kModeCount = 9;      // CURNT, PRACT, QUICK, GPRIX, CHAMP, MULTI, DRSCH, RPLAY, CAREER
  static constexpr int32_t kControlCount = 61;  // game controls 0..60
  static constexpr int32_t kHeadTrackerZeroControl = 41;  // never registered
  enum Mode : int32_t { kCurrent = 0, kPractice, kQuick, kGrandPrix, kChampionship, kMulti, kSchool, kReplay, kCareer };
  enum FamilyFlags : int32_t { kCareerKeyAlone = 1, kDescriptionOnCurrentOnly = 2 };

  PlayerFile();
  PlayerFile(const PlayerFile&) = delete;
  PlayerFile& operator=(const PlayerFile&) = delete;
  ~PlayerFile();

  // Gives every setting its key, default, range and description and registers it.
  // Runs once, early in the entry point: before Config.ini and the dictionary are
  // read (three defaults take Config's construction values, the chat texts stay
  // English), and never from a constructor.
  void RegisterSettings();
  bool IsRegistered() const { return registered_; }

  // ---- Files ----
  int32_t LoadMostRecent();
  int32_t LoadFromPath(const char* path_or_name);
  // 0, or -1 when the file cannot be opened (nothing changes then).
  int32_t Load();
  // 0; -1 when the profile could not be written (the old file then stays as it was),
  // also when no path is set or its escaped form would be cut.
  int32_t Save();
  // 0, or -1 for a null name, one that is not a single file name, or one whose
  // escaped profile path would not fit in `path`.
  int32_t Create(const char* name);

  static bool MakeSettingsTypeKey(int32_t mode, const char* name, char* dest, size_t size);
  // S, the name and '\' / the folder, the name and ".PLR". -1 for a null argument
  // or when the path would be cut.
  static int32_t MakeProfileFolder(const char* name, char* dest, size_t size);
  static int32_t MakeProfilePath(const char* name, char* dest, size_t size);
  // A profile name must be one file name: no separators, no drive, not "." or "..".
  static bool IsValidProfileName(const char* name);
  // A path that begins with the save folder and has no ".." component (and fits).
  static bool IsInsideSaveFolder(const char* text);
  const char* GetFilePath() const { return path; }
  int32_t GetFolder(char* dest, size_t size) const;
  void GetSettingsSubfolder(char* dest, size_t size) const;
  int32_t GetSettingsFolder(char* dest, size_t size) const;
  int32_t GetChampionshipPath(char* dest, size_t size) const;
  bool CreateSettingsFolder() const;
  bool GetVehiclePrefix(char* dest, size_t size) const;
  void GetVehicleFileName(char* dest, size_t size) const;
  void GetPlayerName(char* dest, size_t size) const;

  // ---- Modes ----
  // Copies mode m's members of the mode families into CURNT; false outside 1..8.
  bool SetSettingsType(int32_t mode);
  void ReadSeasonRaceOptions(float length_fraction);
  // Mode m's allowed-vehicles text, cut to fit a buffer of `size` bytes and terminated.
  void GetAllowedVehicles(int32_t mode, char* dest, size_t size) const;
  bool IsAidAllowed(int32_t aid) const;
  void SetMultiplayerAidAllowed(int32_t aid, bool allowed);
  void SaveVehicleChoice();
  void RestoreVehicleChoice();
  int32_t GetInactiveSleepTime() const;
  void UpdateChampionship();

  // ---- Presets ----
  void ApplyControlsPreset(int32_t preset);
  void ApplyAllPresets(bool pick_controls_by_devices);
  void ApplyForceFeedbackPreset();
  void ApplyDifficultyPreset();
  void ApplyRulesPreset();
  void ApplyDisplayPreset();
  void ApplyAudioPreset();

  // ---- Phases and command line ----
  void ReadCommandLine(const char* command_line);
  int32_t Enter();
  int32_t Setup();
  void Restart();
  void Post();

  // "Race Session", clamped to its range.
  void SetRaceSession(int32_t session) { raceSession.SetClamped(session); }
  int32_t GetRaceSession() const { return raceSession.value; }
  int32_t GetSettingsType() const { return settingsType.value; }
  // Back to a freshly registered profile (tests).
  void ResetForTest();

  SettingList settings;
  char path[256] = {};

#define SW_SECTION(m, name) SectionSetting m;
#define SW_TEXT(m, key, def, desc) StringSetting m;
#define SW_TEXT_TRANSLATED(m, key, def, desc) StringSetting m;
#define SW_INT(m, key, def, lo, hi, desc) IntSetting m;
#define SW_FLOAT(m, key, def, lo, hi, desc) FloatSetting m;
#define SW_BOOL(m, key, def, lo, hi, desc) BoolSetting m;
#define SW_SHORT(m, key, def, lo, hi, desc) ShortSetting m;
#define SW_FAMILY_INT(m, name, defs, lo, hi, desc, flags) IntSetting m[kModeCount];
#define SW_FAMILY_FLOAT(m, name, defs, lo, hi, desc, flags) FloatSetting m[kModeCount];
#define SW_FAMILY_BOOL(m, name, defs, lo, hi, desc, flags) BoolSetting m[kModeCount];
#define SW_FAMILY_TEXT(m, name, defs) StringSetting m[kModeCount];
#define SW_AXES()                  \
  FloatSetting axisDeadZone[2][8]; \
  FloatSetting axisSensitivity[2][8]; \
  FloatSetting axisCenter[2][8];
#define SW_CONTROLS() PointSetting controls[kControlCount];
#define SW_SPRINGS()                          \
  FloatSetting springSaturationPos[2][8];     \
  FloatSetting springCoefficientPos[2][8];    \
  FloatSetting springSaturationNeg[2][8];     \
  FloatSetting springCoefficientNeg[2][8];
#include "shell/plrfile_settings.def"

  // Set and compared by the replay subsystem.
  int32_t replayControlMode = 0;
  // Both 1 when LoadMostRecent found no profile and created one (read by the front end).
  uint8_t newProfile[2] = {};
  // 1 after "playerno" on the command line: no local player's car takes part.
  int32_t noPlayer = 0;
  // The race field's slot array, recorded at Enter.
  VehicleSlot* vehicleSlots = nullptr;
  // The career season: made with the profile, read by every load ("Career.ini" in
  // the profile folder) and written by every save while a season exists.
  CareerSeason& Career() { return *careerSeason_; }

 private:
  int32_t LoadMostRecentOnce(bool may_create);
  void ClearRunState();

  bool registered_ = false;
  std::unique_ptr<CareerSeason> careerSeason_;
};

extern PlayerFile gPlayerFile;

// Which game controllers the input manager has; the controls preset fits the
// bindings to them. (Stand-in until the input issue: none, unless a test says so.)
bool HasFirstGameController();
bool HasSecondGameController();
void SetGameControllersForTest(bool first, bool second);

// "+gentelem" on the command line: the race field generates telemetry.
// (The flag lives with the race field: gDynMan.genTelemetry.)
