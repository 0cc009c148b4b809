// The dedicated server: once the first front-end frame hands it control, it runs
// its own paced loop on the game thread. It starts hosting, loads events from its
// event list, drives the Game phases itself (Setup, Init, Restart, one Run frame
// per step, Post), moves on when a session ends or the operator asks, and stops
// when the operator closes it.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "common/hires_timer.h"
#include "net/server_console.h"

// Decides when the next step may run: one per period, carrying at most 0.5 s of lateness.
class StepPacer {
 public:
  void Start(double period_s);
  // True when a step is due; it then restarts the stopwatch and keeps the lateness.
  bool Due();
  double Carry() const { return carry_s_; }

 private:
  HiResTimer watch_;
  double period_s_ = 1.0 / 512.0;
  double carry_s_ = 0.0;
};

class DedicatedServer {
 public:
  enum State : int32_t { kConfigure = 0, kHost = 1, kNextEvent = 2, kNextSession = 3, kRunning = 4, kExit = 7 };
  static constexpr float kStatusPeriod_s = 0.9f;
  static constexpr float kButtonPeriod_s = 0.1f;

  // Runs the whole server: prepare, loop, write DedicatedServer.ini. True when it ran.
  bool Run();
  // Reads DedicatedServer.ini, starts the UI thread (unless `with_ui` is false: the
  // pages are then filled at once) and waits until the pages are filled.
  bool Prepare(bool with_ui);
  // The paced loop; `max_steps` >= 0 stops it after that many steps (tests).
  void RunLoop(int64_t max_steps = -1);
  // One step of the state machine; false when the server is to stop.
  bool Step();

  void ProcessCommands();
  void CheckSessionEnd();
  bool IsSessionOver();
  bool LoadNextEvent();
  void StartNextSession();
  void RefreshStatus();
  void UpdateButtons(bool force);
  void ApplyConfiguration();
  bool ReadConfig();
  bool WriteConfig();
  const std::string& ConfigPath();

  int32_t state() const { return state_; }
  void SetStateForTest(int32_t s) { state_ = s; }
  const std::vector<std::string>& Events() const { return events_; }
  ServerConsole& Console() { return console_; }
  // A failure the operator must see (hosting failed, no event could load).
  const std::string& Failure() const { return failure_; }
  bool IsRunning() const { return running_; }
  void ResetForTest();

 private:
  void FillPages();
  void Fail(const std::string& message);

  std::vector<std::string> events_;
  size_t cursor_ = 0;
  std::string clientTexts_[48];
  std::string configPath_;
  int32_t state_ = kConfigure;
  int32_t frameCounter_ = 0;
  HiResTimer statusTimer_;
  HiResTimer buttonTimer_;
  float uptime_s_ = 0.0f;
  float idleTimer_s_ = 0.0f;
  int32_t lastCarCount_ = 0;
  int64_t eventLoaded_us_ = 0;
  std::string failure_;
  bool running_ = false;
  ServerConsole console_;
};

// The holder through which NetComm reaches the one server.
class DedicatedServerHandle {
 public:
  // Shows the start notice once; called by the command-line reader.
  static void ShowStartNotice();
  // Runs the server to its end; true. A call from inside a running server returns
  // at once (true), so no server ever starts inside another.
  static bool Run();
};

DedicatedServer& GetDedicatedServer();
