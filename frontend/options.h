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
