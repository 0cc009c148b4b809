// Options: the manager between the Game phases and the front end. Its Setup phase
// runs one front-end frame per loop pass until the front end reports quit or the
// start of a session; a skip request raised by the multiplayer layer before it
// starts a session itself makes Setup return at once and keeps the race field.
#pragma once
#include <cstdint>

class Options {
 public:
  // 0 go on to Init, 1 stop the program.
  int32_t Setup();
  void Init();
  void Restart();
  void Post();

  void BreakFrontEndLoop() { breakRequest = true; }
  void RequestFrontEndQuit() { quitRequest = true; }
  // The next Setup runs no front end (cleared by Restart).
  void SkipNextFrontEnd() { skipRequest = true; }
  bool IsSkipRequested() const { return skipRequest; }
  void SetFrontEndActive(bool flag);
  bool IsFrontEndActive() const { return frontEndActive; }

  // Advances the session type t in 1..6 to t + 1; 1 (nothing changed) for any other t.
  int32_t SetGameStateForSession();

  // Without an options application (every dedicated run) these do nothing.
  void ReleaseFrontEndResources() {}
  bool ShowFrontEndNotice(const char*, float, bool) { return false; }
  void AddChatLine(const char*) {}
  // The in-race overlay open over the race: 0 none, 2 the garage page, 1 or 3 chat.
  int32_t GetOverlayKind() const { return overlayKind; }

  void ResetForTest() { *this = Options{}; }

  bool frontEndActive = false;
  // Stand-in until the front end core's issue builds the options application, whose
  // top layer then answers GetOverlayKind: none open unless a test says so.
  int32_t overlayKind = 0;
  int32_t frameCounter = 0;
  bool breakRequest = false;
  bool quitRequest = false;
  bool skipRequest = false;
  int32_t skipOptionsMode = 0;  // 2 after "skipoptions"
  bool skipOptionsFirstPass = true;
  bool skipOptionsIgnoredTraced = false;
  // The in-race restart popup's request (a plain flag until the front end lands).
  bool requestRestartPopup = false;
};

extern Options gOptions;

// Reads "skipoptions" (anywhere in the line) and accepts "altosc", which changes nothing.
void ParseOptionsCommandLine(const char* command_line);
