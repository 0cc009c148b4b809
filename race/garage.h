// The garage: setup folders beside the profile (one per track), the auto-load rules
// that remember which setup was used on which track, class and kind of session, the
// garage setup's loading and saving, and the setup of every car at session start.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "common/owned_string.h"
#include "shell/game.h"

class PlayerFile;

// Sorts names in ascending byte order (the garage screens sort their lists too).
void SortFileList(std::vector<std::string>& names);
// The track's settings-folder name: SeasonRaces/<scene>/SettingsFolder, or the scene
// name when there is none or when the value would not be one folder name. Null: current.
void GetTrackSettingsFolderName(const char* scene, char* out, size_t size);
// Each word begins with a capital: "my new track" -> "My New Track", "x-ray" -> "X-Ray".
void CapitalizeFolderName(char* text);
// Setup kind of a session type: kSessionQualify for practice 3, 4 and qualifying,
// else kSessionRace.
int32_t SessionKindOf(int32_t session_type);

class SetupBrowser {
 public:
  void OpenSettingsRoot();
  // 1 when at least one track folder was created.
  int32_t CreateTrackFolders();
  void OpenTrackFolder();
  // Null: root + relative path. False when the folder cannot be listed.
  bool ScanSetupFolder(const char* folder);
  void Refresh() { ScanSetupFolder(nullptr); }
  // One folder name, never a path: a name holding '\', '/', ':' or only dots is refused.
  bool EnterFolder(const char* name);
  void GoUp();
  const char* GetFullPath();
  const char* GetRelativePath() const { return relative_.CStr(); }
  const char* GetRootPath() const { return root_.CStr(); }
  bool IsAtRoot() const { return relative_.CStr()[0] == 0; }
  const char* GetSubFolder(int32_t n) const;
  int32_t GetSubFolderCount() const { return static_cast<int32_t>(folders_.size()); }
  int32_t GetFileCount() const { return static_cast<int32_t>(files_.size()); }
  const char* GetFile(int32_t n) const;
  // The n-th file's name as it lies on disk (escaped), beside GetFile's unescaped one.
  const char* GetFoundFile(int32_t n) const;
  int32_t GetScanCount() const { return scanCount_; }
  void ResetForTest() { *this = SetupBrowser{}; }

 private:
  OwnedString root_;
  OwnedString relative_;
  OwnedString output_;
  int32_t scanCount_ = 0;
  std::vector<std::string> folders_;
  std::vector<std::string> files_;
  std::vector<std::string> foundFiles_;
};

struct AutoLoadEntry {
  OwnedString track;
  OwnedString classes;
  int32_t session = kSessionRace;
  OwnedString file;
};

class AutoLoadList {
 public:
  // Most rules one file may hold; the rest of a larger file is ignored (logged).
  static constexpr int32_t kMaxEntries = 4096;

  void LoadAutoLoadEntries(const PlayerFile& profile);
  void SaveAutoLoadEntries(const PlayerFile& profile);
  void Clear();
  // 0 with the rule's file copied (cut to size), 1 with an empty buffer when none.
  int32_t GetSessionSetupName(char* buffer, size_t size);
  // Null track: the current track's settings-folder name. 0, or 1 when the list is full.
  int32_t SetEntryForSession(const char* file, const char* track);
  void RemoveEntry(const char* file);
  int32_t LoadSetupFile(const char* path, bool make_current);
  int32_t SaveSetupFile(const char* path, bool make_current);
  int32_t SaveCurrentSetup();
  void GetCurrentSetupName(char* buffer, size_t size, bool* changed);
  // An index outside the active list applies to every active slot.
  void ApplySetupsToSlots(int32_t active_index);
  void ChooseSetupForSlot(int32_t slot_id);
  const std::vector<AutoLoadEntry>& Entries() const { return entries_; }
  const char* CurrentSetupFile() const { return currentSetup_.CStr(); }
  const char* SessionRuleFile() const { return sessionRule_.CStr(); }
  // The temporary garage file beside the profile (escaped).
  std::string TempGaragePath() const;
  void ResetForTest() { *this = AutoLoadList{}; }

 private:
  OwnedString tempGarage_;
  OwnedString currentSetup_;
  OwnedString sessionRule_;
  bool loaded_ = false;
  std::vector<AutoLoadEntry> entries_;
};

// Setup paths of the computer-driven cars at every session start.
void ChooseSessionSetupFiles();

extern SetupBrowser gSetupBrowser;
extern AutoLoadList gAutoLoadList;
