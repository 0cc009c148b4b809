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

struct PlayerSlotInfo;

// Decides when the next step may run: one per period, carrying at most 0.5 s of lateness.
class StepPacer {
 public:
  void Start(double period_s);
  // True when a step is due; it then restarts the stopwatch and keeps the lateness.
  bool Due();
  // The project-clock time at which the next step falls due.
  int64_t DueAtMicros() const;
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

  // Runs the whole server: prepare, loop, write DedicatedServer.ini; true. A call from
  // inside a running server returns at once (true), so no server starts inside another.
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

  // Chat and votes (the vote record lives on the game thread).
  // A client's chat line (already cleaned); true when it was a vote command, which
  // stops here. `record` is the sender's record by its place in the host's map, or null.
  bool HandleChatCommand(const std::string& text, const PlayerSlotInfo* record, int32_t node_id);
  void CallVote(int32_t issue, int32_t node_id);
  void CastVote(int32_t node_id, bool yes, bool silent);
  void RunVoteTimer();
  void ClearVote();
  // The server's chat line to one node or to all (-1).
  void SendServerChat(const std::string& text, int32_t node_id);
  // Appends to the operator's chat view.
  void AddChatLine(const std::string& text);
  // "Next Session - 1/0 (3)" while an issue is open, else the translated "No vote in progress".
  std::string VoteStatusText() const;
  struct VoteRecord {
    int64_t lastAction_us = -1;
    float timer_s = -15.0f;
    int32_t votesCalled = 0;
    int32_t needed = 0;
    int32_t voters = 0;
    int32_t issue = 0;  // 0 none, 1 next session, 2 next event
    int32_t votedNodes[48] = {};
    int32_t votedCount = 0;
    int32_t yes = 0;
    int32_t no = 0;
  };
  const VoteRecord& Vote() const { return vote_; }
  // Vote commands from a node without a loaded car: neither counted nor relayed.
  int64_t droppedVoteCommands = 0;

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
  VoteRecord vote_;
  ServerConsole console_;
};

DedicatedServer& GetDedicatedServer();
