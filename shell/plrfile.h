// PlayerFile: the player profile with its typed settings.
// (Stand-in until the profile issue: the phase hooks, the command-line reader,
// the no-player member and the "Race Session" setting.)
#pragma once
#include <cstdint>

class PlayerFile {
 public:
  void Enter();
  int32_t Setup();
  void Restart();
  void Post();
  void ReadCommandLine(const char* command_line);
  // "Race Session", 0..8: clamped to its range.
  void SetRaceSession(int32_t session);
  int32_t GetRaceSession() const { return raceSession; }
  // "Settings Type": the game mode whose settings the race reads (4 championship).
  int32_t GetSettingsType() const { return settingsType; }
  void ResetForTest() { *this = PlayerFile{}; }

  int32_t noPlayer = 0;

 private:
  int32_t raceSession = 0;
  int32_t settingsType = 0;
};

extern PlayerFile gPlayerFile;
