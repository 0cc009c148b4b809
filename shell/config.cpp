#include "shell/config.h"

#include "common/trace.h"

Config gConfig;

Config::Config() {
  configPath.Init("Config.ini");
  seasonDir.Init("Season04\\");
  soundDir.Init("Audio\\");
  vehicleSoundDir.Init("Audio\\Vehicle\\");
  optionsAnimDir.Init("Options\\Movies\\");
  optionsFlagsDir.Init("Options\\Flags\\");
  optionsSoundsDir.Init("Audio\\Options\\");
  optionsDir.Init("Options\\");
  replayDir.Init("VCR\\");
  movieDir.Init("Movies\\");
  tracksDir.Init("Tracks\\");
  vehiclesDir.Init("Vehicles\\");
  driversDir.Init("Drivers\\");
  logDir.Init("Log\\");
  saveDir.Init("Save\\");
  musicDir.Init("Audio\\Music\\");
  inGameMovieDir.Init("Movies\\InTheGame\\");
  cameraEditorDir.Init("DevFiles\\CamEd\\");
  schoolDir.Init("School\\");
  commentaryDir.Init("Audio\\Commentary\\");
  createACarDir.Init("CreateACar\\");
  createACarSaveDir.Init("__CreateACar\\");
  gameDatabase.Init("game.gdb");
}

// Stand-in until the configuration issue: config=, sound= and msgfont= are not read yet.
void Config::ReadCommandLine(const char*) {}

// Stand-in until the configuration issue: Config.ini is neither read nor created yet.
bool Config::Load(const char*) { return false; }
