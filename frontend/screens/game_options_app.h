// The front end's options application as the shell sees it: the abstract
// application with the two page operations auto-launch calls, and the game's own
// application over it (its screens come with the front-end issues). The pointer is
// null until the front end first runs, and always on the dedicated server.
#pragma once
#include <cstdint>

class OptionsApp {
 public:
  virtual ~OptionsApp() = default;
  // The page on show; null when there is none.
  virtual const char* GetCurrentPageName() const = 0;
  // Shows the named page; 0 when no page has that name.
  virtual int32_t GotoPage(const char* page, int32_t flag) = 0;
};

// Front-end issues: the game's screens, pages and gizmos fill this in.
class GameOptionsApp : public OptionsApp {
 public:
  const char* GetCurrentPageName() const override { return nullptr; }
  int32_t GotoPage(const char*, int32_t) override { return 0; }
};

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
