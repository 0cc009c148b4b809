// Config: where the data lives and how the machine is set up. Filled from defaults
// at construction, from the command line and from Config.ini.
// (Stand-in: construction defaults and the folders only; Config.ini reading and
// writing come with the configuration issue.)
#pragma once
#include <cstdint>

#include "common/owned_string.h"

class Config {
 public:
  Config();
  void ReadCommandLine(const char* command_line);
  bool Load(const char* path);
  void ResetForTest() { *this = Config(); }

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
};

extern Config gConfig;
