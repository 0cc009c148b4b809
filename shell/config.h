// Config: where the data lives and how the machine is set up. Filled from defaults
// at construction, from the command line (config=, sound=, msgfont=) and from
// Config.ini, which is created with the current values when it is missing. Every
// data path is a Config folder (ending in '\') followed by a file name ("%s%s").
#pragma once
#include <cstddef>
#include <cstdint>

#include "common/owned_string.h"

class ConfigLine;

class Config {
 public:
  // What the per-user decision asks of the operating system. On Linux the version
  // name is never one of the NT family's, so per-user mode stays off; tests inject
  // other answers to run the per-user logic.
  struct PlatformAnswers {
    const char* windowsVersion = "Linux";
    bool administrator = false;
    const char* documentsFolder = "";  // empty: cannot be obtained
  };

  Config();
  void ReadCommandLine(const char* command_line);
  // Reads `path` (null: the Config.ini path); creates it from the current values
  // when it does not open. True when a file was read.
  bool Load(const char* path);
  // Writes the current values in Config.ini's layout; false when it cannot be opened.
  bool Write(const char* path);
  // Puts the install source in front of the path ("%s%s") when it is set.
  bool PrefixInstallSource(char* path, size_t size) const;
  int32_t GetGridSize() const { return gridSize; }
  bool PerUserMode() const { return perUserMode_; }
  void ResetForTest();

  // Folder setters: a non-empty value without a final backslash gets one.
  void SetSeasonDir(const char* v) { StoreFolder(seasonDir, v); }
  void SetSoundDir(const char* v) { StoreFolder(soundDir, v); }
  void SetVehicleSoundDir(const char* v) { StoreFolder(vehicleSoundDir, v); }
  void SetOptionsAnimDir(const char* v) { StoreFolder(optionsAnimDir, v); }
  void SetOptionsFlagsDir(const char* v) { StoreFolder(optionsFlagsDir, v); }
  void SetOptionsSoundsDir(const char* v) { StoreFolder(optionsSoundsDir, v); }
  void SetOptionsDir(const char* v) { StoreFolder(optionsDir, v); }
  void SetReplayDir(const char* v) { StoreFolder(replayDir, v); }
  void SetMovieDir(const char* v) { StoreFolder(movieDir, v); }
  void SetTracksDir(const char* v) { StoreFolder(tracksDir, v); }
  void SetVehiclesDir(const char* v) { StoreFolder(vehiclesDir, v); }
  void SetDriversDir(const char* v) { StoreFolder(driversDir, v); }
  void SetLogDir(const char* v) { StoreFolder(logDir, v); }
  void SetSaveDir(const char* v) { StoreFolder(saveDir, v); }
  void SetMusicDir(const char* v) { StoreFolder(musicDir, v); }
  void SetCameraEditorDir(const char* v) { StoreFolder(cameraEditorDir, v); }
  void SetInstallFrom(const char* v) { StoreFolder(installFrom, v); }
  void SetInstallTo(const char* v) { StoreFolder(installTo, v); }

  OwnedString configPath;
  OwnedString seasonDir;
  OwnedString soundDir;
  OwnedString vehicleSoundDir;
  OwnedString optionsAnimDir;
  OwnedString optionsFlagsDir;
  OwnedString optionsSoundsDir;
  OwnedString optionsDir;
  OwnedString replayDir;
  OwnedString movieDir;
  OwnedString tracksDir;
  OwnedString vehiclesDir;
  OwnedString driversDir;
  OwnedString logDir;
  OwnedString saveDir;
  OwnedString musicDir;
  OwnedString inGameMovieDir;
  OwnedString installFrom;
  OwnedString installTo;
  OwnedString cameraEditorDir;
  OwnedString schoolDir;
  OwnedString commentaryDir;
  OwnedString userDataDir;
  OwnedString createACarDir;
  OwnedString createACarSaveDir;
  OwnedString videoGuid;
  OwnedString gameDatabase;

  int32_t videoDriver = 0;
  int32_t videoMode = 0;
  int32_t videoRefresh = 0;
  int32_t gridSize = 22;
  int32_t cpuRating = 1;
  int32_t systemRam = 0;
  int32_t videoRam = 0;
  bool windowedMode = false;
  bool runBenchmarks = true;
  bool vsync = false;
  int32_t objDetail = 1;
  int32_t texDetail = 1;
  int32_t fsaa = 0;
  int32_t vbStrategy = 1;
  float version = -1.0f;
  bool soundCard = true;

  // The message lines' font from msgfont= (empty: the default font). The message
  // display takes it from here.
  OwnedString messageFont;

  static void SetPlatformAnswers(const PlatformAnswers& answers);
  static const PlatformAnswers& GetPlatformAnswers();

 private:
  static void StoreFolder(OwnedString& member, const char* value);
  void SetUpPerUser();
  void ReadComponents(ConfigLine& cl);
  void ReadInstall(ConfigLine& cl);
  void ReadAutoLaunch(ConfigLine& cl);
  void ReadVersion(ConfigLine& cl);
  // REPLAYDIR, LOGDIR and SAVEDIR move under the user data folder in per-user mode.
  void StoreRedirectedFolder(OwnedString& member, const char* value);

  bool perUserMode_ = false;
};

extern Config gConfig;

// The running Windows version's name ("Windows XP", ...): the injected answer.
void GetWindowsVersionName(char* buffer, size_t size);
bool IsUserAdministrator();
// Copies the files (not the sub-folders) of one folder into another.
void CopyFolderFiles(const char* source_folder, const char* target_folder);
