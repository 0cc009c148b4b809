#include "net/NetComm.h"

#include <cstdio>

#include "common/trace.h"
#include "shell/config.h"

NetComm gNetComm;

// Stand-ins until the multiplayer issue: no transport, no sessions.
void NetComm::Enter() { SW_TRACE(2, "Entered NetComm::Enter()"); }
void NetComm::Setup() { SW_TRACE(2, "Entered NetComm::Setup()"); }
void NetComm::Init() { SW_TRACE(2, "Entered NetComm::Init()"); }
void NetComm::SynchronizeWithServer() { SW_TRACE(2, "Entered NetComm::SynchronizeWithServer()"); }
void NetComm::ProcessIncoming() {}
void NetComm::Update() {}
void NetComm::SendUpdates() {}
void NetComm::Post() { SW_TRACE(2, "Entered NetComm::Post()"); }
void NetComm::Exit() { SW_TRACE(2, "Entered NetComm::Exit()"); }
void NetComm::ApplyGridOrder() {}
void NetComm::AssignGridPlaces() {}
// Stand-in until the dedicated-server issue: there is no server object yet.
bool NetComm::RunDedicatedServer() { return false; }

void NetComm::SetSessionPassword(const char* text) { CopyBounded(sessionPassword, text ? text : "", sizeof sessionPassword - 1); }

void NetComm::ResetForTest() {
  networkMode = 0;
  dedicatedFlag = false;
  relaunchRequest = false;
  relaunchGameName.Clear();
  sessionPassword[0] = 0;
}

// Stand-in until the multiplayer issue reads the options: every run is a dedicated server.
void ParseNetCommandLine(const char*) {
  std::printf("Initializing Stellwyn Dedicated Server...\n");
  std::fflush(stdout);
  gConfig.windowedMode = true;
  gNetComm.dedicatedFlag = true;
}
