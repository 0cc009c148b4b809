#include "frontend/screens/game_options_app.h"

GameOptionsApp* gGameOptionsApp = nullptr;
FrontEndCalls gFrontEndCalls;

void ShowMonitorPage(int32_t flag) {
  ++gFrontEndCalls.showMonitorPage;
  gFrontEndCalls.lastMonitorFlag = flag;
}
void EnterRealtime() { ++gFrontEndCalls.enterRealtime; }
void ShowPostRaceMonitor() { ++gFrontEndCalls.showPostRaceMonitor; }
void ReenterFrontEnd() { ++gFrontEndCalls.reenterFrontEnd; }
