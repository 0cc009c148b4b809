// NetComm: the multiplayer facade whose network mode every subsystem asks.
// (Stand-in until the multiplayer issue: the mode queries, the phase and frame
// hooks, the command-line reader and the relaunch request.)
#pragma once
#include <cstdint>

#include "common/owned_string.h"

// The relaunched server reads its session password from here, never from its command line.
inline constexpr const char* kPasswordEnvVar = "STELLWYN_SESSION_PASSWORD";

class NetComm {
 public:
  void Enter();
  void Setup();
  void Init();
  void SynchronizeWithServer();
  void ProcessIncoming();
  void Update();
  void SendUpdates();
  void Post();
  void Exit();

  // 0 none, 1 dedicated host, 2 host, 3 client, 4 joining
  int32_t GetNetworkMode() const { return networkMode; }
  bool IsNetworkGame() const { return networkMode != 0; }
  bool IsServer() const { return networkMode == 1 || networkMode == 2; }
  bool IsDedicatedServer() const { return networkMode == 1 || dedicatedFlag; }

  void ApplyGridOrder();
  void AssignGridPlaces();
  bool RunDedicatedServer();

  void SetRelaunchDedicated(bool request) { relaunchRequest = request; }
  void SetRelaunchGameName(const char* name) { relaunchGameName.Assign(name ? name : ""); }
  const char* GetRelaunchGameName() const { return relaunchGameName.CStr(); }
  void SetSessionPassword(const char* text);
  const char* GetSessionPassword(int32_t) const { return sessionPassword; }
  // The last step of Game::Exit: starts the program again as a dedicated server when asked.
  void RelaunchAsDedicatedServer();

  void ResetForTest();

  int32_t networkMode = 0;
  bool dedicatedFlag = false;
  bool relaunchRequest = false;
  OwnedString relaunchGameName;
  char sessionPassword[32] = {};
};

extern NetComm gNetComm;

// Reads +password, +gamename, +name and +maxplayers and switches the dedicated mode on.
void ParseNetCommandLine(const char* command_line);
