// The phase driver: one global Game object drives every manager through Enter,
// Setup, Init, Restart, Run, Post and Exit in a fixed order, and keeps the values
// the whole program reads (phase, control flags, session type, race phase, pause).
#pragma once
#include <cstdint>
#include <functional>

class VehicleSlot;

// The running session (Game::sessionType), also carried in every event message.
// kSessionNone stands for "no session yet" where a stored session is cleared.
enum SessionKind : int32_t {
  kSessionTesting = 0,
  kSessionPractice1 = 1,
  kSessionPractice2 = 2,
  kSessionPractice3 = 3,
  kSessionPractice4 = 4,
  kSessionQualify = 5,
  kSessionWarmup = 6,
  kSessionRace = 7,
  kSessionDrivingSchool = 8,
  kSessionNone = 9,
};

class Game {
 public:
  enum Phase : int32_t { kEnter = 1, kSetup = 2, kInit = 3, kRestart = 4, kRun = 5, kPost = 6, kExit = 7 };
  // Why RunFrames returned: after its one frame on a dedicated server; on a player's
  // machine because the front end over the session quit or chose a new session, or
  // because a frame left the Run phase (a demonstration's end).
  enum RunEnd : int32_t { kRunFrameDone = 0, kRunQuit = 1, kRunNewSession = 2, kRunLeft = 3 };

  int32_t Enter();
  int32_t Setup();
  int32_t Init();
  int32_t Restart();
  // A RunEnd.
  int32_t RunFrames();
  void Post();
  void Exit();
  int32_t Startup();
  void Shutdown();

  void SetSession(int32_t type);
  void SetRacePhase(int32_t race_phase);
  void SetPaused(bool flag);

  // True when the last nonzero Setup came from the front end reporting quit
  // (a clean stop), false when a step before the front end failed.
  bool QuitRequested() const { return quitRequested; }
  // A stop signal came during Enter: the remaining steps were skipped and the
  // program ends as after a quit.
  bool StoppedDuringStart() const { return stoppedDuringStart; }
  // True once SIGINT or SIGTERM came: long start-up loops (one data file at a time)
  // end early.
  static bool StopAsked();

  // Test seam: every manager call of the phases and the frame passes through the
  // hook when one is installed. `car` is the slot id for per-car calls, else -1.
  // The hook may run `real` or stand in for it; its result is the call's result.
  using StepHook = std::function<int32_t(const char* name, int32_t car, const std::function<int32_t()>& real)>;
  void SetStepHook(StepHook hook) { stepHook_ = std::move(hook); }
  // Frame loops of their own (the instant replay) pass their steps through the same
  // hook, each under a stable name.
  int32_t RunStep(const char* name, const std::function<int32_t()>& real, int32_t car = -1) {
    return Call(name, real, car);
  }
  void ResetForTest();

  int32_t phase = kEnter;
  int32_t controlFlags = 3;
  int32_t sessionType = kSessionPractice1;
  int32_t racePhase = 0;
  bool paused = false;
  float version = 0.0f;
  int32_t exeChecksum = -1;
  // The executable checksum's fixed parameter pair: every copy of the program uses it.
  static constexpr uint8_t kExeChecksumParamA = 0x53;
  static constexpr uint8_t kExeChecksumParamB = 0x57;

 private:
  int32_t Call(const char* name, const std::function<int32_t()>& real, int32_t car = -1);
  void CallVoid(const char* name, const std::function<void()>& real, int32_t car = -1);
  void ForEachCar(const char* name, const std::function<void(VehicleSlot&)>& action);
  void ComputeExeChecksum();

  bool quitRequested = false;
  bool stoppedDuringStart = false;
  StepHook stepHook_;
};

extern Game gGame;

// Session-type names ("Practice 1" / "Practice1"; "Unknown" outside the session kinds).
const char* GetSessionName(int32_t session_type, bool display);
// Car status names ("Ready", "Garage", "On Track", "Not Ready").
const char* GetVehicleStatusName(int32_t status);
