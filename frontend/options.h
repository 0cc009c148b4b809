// Options: the manager between the Game phases and the front end. Its Setup phase
// runs one front-end frame per loop pass until the front end reports quit or the
// start of a session; a skip request raised by the multiplayer layer before it
// starts a session itself makes Setup return at once and keeps the race field.
#pragma once
#include <cstdint>
#include <memory>

#include "presentation/util.h"

class Options {
 public:
  Options();
  ~Options();
  Options(Options&&) noexcept;
  Options& operator=(Options&&) noexcept;

  // 0 go on to Init, 1 stop the program.
  int32_t Setup();
  // The front end's frame at the end of a Run frame on a player's machine while the
  // front end is active: the runner's frame and auto-launch's step. Input polling,
  // the clock and the message pump stay the Run frame's own. Returns the front-end
  // status; a session chosen here (1) makes the next Setup return 0 at once.
  int32_t RunSessionFrame();
  void Init();
  void Restart();
  void Post();

  void BreakFrontEndLoop() { breakRequest = true; }
  void RequestFrontEndQuit() { quitRequest = true; }
  // The next Setup runs no front end (cleared by Restart); the cursor hides.
  void SkipNextFrontEnd();
  bool IsSkipRequested() const { return skipRequest; }
  void SetFrontEndActive(bool flag);
  bool IsFrontEndActive() const { return frontEndActive; }

  // Advances the session type t in 1..6 to t + 1; 1 (nothing changed) for any other t.
  int32_t SetGameStateForSession();

  // Without an options application (every dedicated run) these do nothing
  // (frontend/options_flow.cpp).
  void ReleaseFrontEndResources();
  // True when shown: the text (cut to 255 characters) as the busy notice, else
  // for `seconds` when above 0. Not shown outside Setup and Post while the front
  // end is inactive.
  bool ShowFrontEndNotice(const char* text, float seconds, bool busy);
  // A chat line for this node's chat box (a client's or a host's); dropped
  // without one.
  void AddChatLine(const char* text);
  // The front end's overlay over the race: 0 none, 2 a garage layer, 3 a chat
  // page, 1 any other.
  int32_t GetOverlayKind() const;

  // In-race front-end events (frontend/race_events.cpp).
  void RequestRestartPopup() { requestRestartPopup = 1; }
  // Every frame from the on-screen display's update.
  void UpdateInRacePopups();
  // Every frame from race control: the winner's celebration and the jet flyover.
  void UpdateRaceEnd();
  int32_t SwitchToTracksideAtFinish(int32_t slot);
  int32_t CheckLapNotice(int32_t slot);
  int32_t SelectTracksideCamera(uint8_t switch_on, float seconds);
  void StartJetFlyover();
  void ArmJetFlyover();
  // 1 once per session, when the music started.
  uint8_t PlayPreRaceMusic();
  void ClearCelebration() {
    celebrationArmed = 0;
    celebrationSeconds = 0.0f;
  }
  const NamedSprite* QuitPopup() const { return quitPopup.get(); }
  const NamedSprite* RestartPopup() const { return restartPopup.get(); }
  const AnimatedInstance& JetFlyover() const { return jetFlyover; }

  void ResetForTest() { *this = Options{}; }

  bool frontEndActive = false;
  // Tests without screens: 0 to 3 answers GetOverlayKind; -1 asks the application.
  int32_t overlayKind = -1;
  int32_t frameCounter = 0;
  bool breakRequest = false;
  bool quitRequest = false;
  bool skipRequest = false;
  // A session was chosen from the front end over a running one: the monitor page is
  // up already, so the next Setup runs no front-end frame.
  bool sessionChosenInRun = false;
  int32_t skipOptionsMode = 0;  // 2 after "skipoptions"
  bool skipOptionsFirstPass = true;
  bool skipOptionsIgnoredTraced = false;
  // 1 while pit control holds the player's car, 0 once the countdown gives it back;
  // the quit popup shows at 2, which nothing sets.
  int32_t carHoldState = 0;
  uint8_t requestRestartPopup = 0;
  // Set by the race end's first trackside switch of the session.
  uint8_t raceEndCameraSwitched = 0;
  uint8_t celebrationArmed = 0;
  float celebrationSeconds = 0.0f;
  float quitLevel = 0.0f;
  float restartLevel = 0.0f;
  // 0 loaded, 1 armed, 2 flown.
  int32_t jetState = 0;
  // The music plays once a session: cleared by ArmJetFlyover.
  uint8_t preRaceMusicPlayed = 0;

 private:
  void LoadInRacePopups();
  void ResetInRacePopups();

  std::unique_ptr<NamedSprite> quitPopup;
  std::unique_ptr<NamedSprite> restartPopup;
  AnimatedInstance jetFlyover;
};

extern Options gOptions;

// Reads "skipoptions" (anywhere in the line) and accepts "altosc", which changes nothing.
void ParseOptionsCommandLine(const char* command_line);
