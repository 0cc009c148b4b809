// The game's own options application over the abstract one (its screens come
// with the front-end issues). The pointer is null until the front end first
// runs, and always on the dedicated server.
#pragma once
#include <cstdint>

#include "frontend/options_app.h"

// Front-end issues: the game's screens, pages and gizmos fill this in.
class GameOptionsApp : public OptionsApp {};

extern GameOptionsApp* gGameOptionsApp;

// The front end's steps around a session. Stand-ins until the front-end core's
// issue: each records its calls here and does nothing (nothing at all without an
// application).
struct FrontEndCalls {
  int32_t showMonitorPage = 0, lastMonitorFlag = -1;
  int32_t enterRealtime = 0, showPostRaceMonitor = 0, reenterFrontEnd = 0;
};
extern FrontEndCalls gFrontEndCalls;
void ShowMonitorPage(int32_t flag);
void EnterRealtime();
void ShowPostRaceMonitor();
void ReenterFrontEnd();
