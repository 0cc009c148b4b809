// AutoLaunch: the demonstration mode, configured by Config.ini's [AUTOLAUNCH]
// section. When the front end has stood on "MAIN MENU" without mouse activity for
// the launch time, it starts a quick race of computer drivers only or plays the
// next replay of the replay folder; when that ends it puts back what it changed.
// It never runs on the dedicated server.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "common/owned_string.h"

class AutoLaunch {
 public:
  enum Mode : int32_t { kOff = 0, kQuickRace = 1, kReplay = 2, kMultiServer = 3, kMultiClient = 4 };
  static constexpr int32_t kModeCount = 5;

  // The index of the mode name equal to the text ignoring case; 0 (Off) when none.
  static int32_t ModeFromName(const char* text);
  // The mode's name; "Off" outside the table.
  static const char* ModeName(int32_t index);

  // Once per front-end frame (Options::Setup) and per Run frame.
  void Update();
  // Launched, started and the idle count cleared: the front end is entered again.
  void Cancel();
  void Launch();
  // The launched session's first Run-phase step.
  void OnSessionStart();
  // Puts back what the launch changed ("Race Length" stays as the launch set it).
  void RestoreSettings();
  // Ends a launched session: the post-race monitor, the front end, "MAIN MENU".
  void ReturnToMainMenu();

  bool IsActive() const { return launched; }
  bool IsRunningLocalSession() const { return launched && (mode == kQuickRace || mode == kReplay); }
  int32_t GetMode() const { return mode; }
  void SetMode(int32_t m) { mode = m; }
  float GetLaunchTime() const { return launchTime; }
  void SetLaunchTime(float seconds) { launchTime = seconds; }
  void SetReplayCycle(bool flag) { replayCycle = flag; }
  void AddListEntry(const char* text) { replayList.emplace_back(text ? text : ""); }
  void SetServerAddress(const char* text) { serverAddress.Assign(text ? text : ""); }
  void ResetForTest() { *this = AutoLaunch{}; }

  int32_t inputSnapshot[5] = {};
  bool launched = false;
  bool started = false;
  int32_t replayLoopLimit = 0;
  float launchTime = 75.0f;
  float idleTimer = 0.0f;
  int32_t mode = kOff;
  bool replayCycle = false;
  OwnedString serverAddress;
  std::vector<std::string> replayList;
  int32_t savedNoPlayer = 0;
  int32_t savedGameMode = 0;
  int32_t savedKeyboardFocus = 1;
  int32_t nextReplayIndex = 0;
  OwnedString savedScene;

 private:
  // The game mode stored into "Settings Type", the break request, the demonstration's
  // "Race Length" and the keyboard's focus word: what both local launches change.
  void ChangeSettingsForDemo(int32_t game_mode);
};

extern AutoLaunch gAutoLaunch;
