// The scripted-car bench: the real server (DedicatedServer's loop, the Game phases,
// race control, the race field) on the generated oval, hosting through the fake
// transport, with a clock the test advances and cars the test drives.
//
// How it is put together, so a test can rely on it:
// - Start() lays out a season in the working folder (the sample oval's event file,
//   the oval and its waypoints from tools/trackgen), opens a headless display and
//   hosts; the first event (practice, session 4) is then loaded by the loop itself.
// - The oval scene is loaded at "VidMan::Init" when the engine has not loaded it,
//   and freed at "VidMan::Post"; each event gets fresh body instances.
// - The field is made at "DynMan::Init": the cars added with AddCar, slot 48 the
//   pace car when asked. A scripted car (mode 1) has a box body instance with the
//   actor "VEHICLE", its slot in SPECIAL1 and probes from its centre outward (the
//   forward one 4 m, longer than a 40 Hz tick's travel at race speed). A remote car
//   (mode 2) has no body: its laps come from message 8s the bench puts into the
//   incoming queue as its own machine would send them (from node kRemoteNode).
// - Each 40 Hz "AIDriver::Update" the race field reports moves a scripted car by its
//   speed along the main path (or the pit lane) and sets its pose, velocity and step
//   time; the probes then meet the triggers in the car-contacts step. The car model
//   takes no passes of its own (no gravity on a car without a model).
// - The server's own player-slot refresh ("NetComm::Update") is not run: it would
//   unload cars that no joined player owns. gDynMan.loadedCarCount is the
//   bench's car count, so the server does not pause.
// - Every message of the outgoing queue is recorded before its dispatch (Posted).
//
// Typical use:
//   ScriptedBench b;
//   b.AddCar(0); b.AddCar(1); b.AddPaceCar();
//   ASSERT_TRUE(b.Start());
//   b.SetSpeed(0, 60.0f);
//   b.RunUntil([] { return gGame.racePhase == 8; }, 400.0);
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "race/event_message.h"

namespace plat {
class ManualClock;
}
namespace swtest {
class ScopedTempDir;
}
class FakeTransport;
class VornEngine;

namespace bench {

// A posted race-control or other message, as the outgoing queue held it.
struct PostedMessage {
  double time;  // the race clock when it was dispatched
  EventMessage message;
  int Category() const { return message.Category(); }
  int Subtype() const { return message.Subtype(); }
};

// A timing line the script moved a car across (its distance passing the line's).
struct ScriptedCrossing {
  int32_t slot;
  int32_t code;  // 0 finish, 1 and 2 the sector lines
  float time;
};

class ScriptedBench {
 public:
  static constexpr int32_t kRemoteNode = 2;
  static constexpr int32_t kPaceSlot = 48;
  static constexpr double kFrameSeconds = 0.025;  // one server step: a 40 Hz frame

  ScriptedBench();
  ~ScriptedBench();
  ScriptedBench(const ScriptedBench&) = delete;
  ScriptedBench& operator=(const ScriptedBench&) = delete;

  // ---- Before Start ----
  // A car of the field in slot 0..47: mode 1 scripted, mode 2 remote. Its number is slot + 10.
  void AddCar(int32_t slot, int32_t mode = 1);
  void AddPaceCar() { paceCar_ = true; }
  // The sample tree as tools/make-sample.sh lays it out, as far as a race needs it:
  // the sample event file for the first event, the oval with its terrain (the height
  // tree the car model stands on), cargen's files beside the sample vehicle files, and
  // the vehicle list scanned as at start-up. The pace car (AddPaceCar) and the cars
  // added with AddDrivenCar are then driven by their own computer driver and car
  // model, never by the script; each carries the body its set-up built from the car's
  // template, with the car's own probes.
  void UseSampleTree() { sampleTree_ = true; }
  // A car of the field in slot 0..47 on the sample car, driven by its computer driver
  // (with UseSampleTree). Its number is slot + 10.
  void AddDrivenCar(int32_t slot);
  // A key of the "DefaultScoring" node of the game database (e.g. "Practice4Duration").
  void SetScoringKey(const std::string& key, const std::string& value);
  // Race laps of the race session (the profile's current value, set at each Restart).
  void SetRaceLaps(int32_t laps) { raceLaps_ = laps; }
  // The scene is written without its timing responses ("RESPONSE=VEHICLE,TIMING").
  void DropTimingResponses() { dropTiming_ = true; }
  // Events the server runs (at most 4), in order: "Bench 100" on scene "Oval", "Bench 200" on
  // "Park", "Bench 300" on "Ring", "Bench 400" on "Star", each the same oval; default one.
  void SetEvents(int32_t count) { eventCount_ = count; }

  // Called with each Game step's name before the step runs (and before the bench's own handling).
  void SetStepWatch(std::function<void(const char* name)> watch) { stepWatch_ = std::move(watch); }
  // Called with each race-field step note (race/step_probe.h) and its car.
  void SetNoteWatch(std::function<void(const char* name, int32_t car)> watch) { noteWatch_ = std::move(watch); }

  // Lays out the season, hosts and loads the first event. False (with a gtest failure) when any step fails.
  bool Start();

  // ---- Driving ----
  // Puts the car at lap distance d (metres past the line, negative before it), keeping its speed.
  void PlaceAt(int32_t slot, double d);
  // Puts the car at the lap distance of the spot where race control last placed it.
  void PlaceAtItsSpot(int32_t slot);
  void SetSpeed(int32_t slot, float metres_per_second);
  void Stop(int32_t slot) { SetSpeed(slot, 0.0f); }
  // Drives in the pit lane (on the front straight) instead of the racing line.
  void SetPitLane(int32_t slot, bool on);
  // In the pit lane: turns in over the last 15 m before the car's stall (the one race
  // control gave it) and stops on its spot; with `on` false it leaves again, back onto
  // the lane over 15 m, at the speed SetSpeed gives.
  void DriveToStall(int32_t slot, bool on);
  // The lap distance of the car's stall (its spot on the front straight).
  static double StallDistance(int32_t stall);
  // The pace car on the track (the slot's on-track flag, which race control reads), or
  // parked off it by the pace-car controller, as its pit entry would: a shortcut for
  // tests about the field, which do not drive the pace car into the pits.
  void SetPaceCarOnTrack(bool on);
  // The car's scripted lap distance, unwrapped (laps * lap length + distance).
  double Distance(int32_t slot) const;

  // ---- Time ----
  // One server step: the clock moves on by one 40 Hz frame, then DedicatedServer::Step.
  void Step();
  void Steps(int n) {
    for (int i = 0; i < n; ++i) Step();
  }
  // Steps until done() is true or `limit` race seconds have passed; false on the limit.
  bool RunUntil(const std::function<bool()>& done, double limit_seconds);
  // Server steps run since Start.
  int64_t Frames() const { return frames_; }
  // The race clock (VidMan's game time).
  double Now() const;
  // The next session now, as the console's command does (the loop runs it at the next step).
  void NextSession();
  // The next event now, as the console's command does.
  void NextEvent();

  // ---- Reading ----
  const std::vector<PostedMessage>& Posted() const { return posted_; }
  std::vector<PostedMessage> Posted(int category, int subtype) const;
  void ClearPosted() { posted_.clear(); }
  // Every car's scripted line crossings, in order, whether or not anything counted them.
  const std::vector<ScriptedCrossing>& Crossings() const { return crossings_; }
  FakeTransport* Transport() const { return fake_; }
  // The working folder and a file in it.
  std::string Path(const std::string& rel) const;
  // The lap length of the generated oval (m).
  static double LapLength();
  // Event loads seen (Game::Setup runs).
  int32_t EventLoads() const { return eventLoads_; }

 private:
  struct Car {
    bool used = false;
    bool driven = false;  // by its own driver and car model
    int32_t mode = 1;
    double distance = 0.0;
    float speed = 0.0f;
    bool pitLane = false;
    // The stall the car turns into (parking) or out of; stallZ < -1e8 when none.
    bool parking = false;
    double stallZ = -1e9;
    double lastTime = -1.0;
    // The remote car's own scoring, as its machine keeps it.
    int32_t remoteLaps = 0;
    int32_t remoteSector = 2;
    float remoteLapStart = -1.0f;
    bool remoteStarted = false;
    bool remoteFinished = false;
  };
  void MakeField();
  class SceneFolder;
  void MakeBodies();
  void DrivenBodies();
  void MoveCar(int32_t slot);
  void PoseCar(int32_t slot, double t);
  void RemoteCrossing(int32_t slot, int32_t code, float t);
  bool LoadTrack();
  void FreeTrack();

  std::unique_ptr<swtest::ScopedTempDir> dir_;
  std::unique_ptr<plat::ManualClock> clock_;
  VornEngine* engine_ = nullptr;
  FakeTransport* fake_ = nullptr;
  Car cars_[49];
  bool paceCar_ = false;
  bool dropTiming_ = false;
  bool sampleTree_ = false;
  int32_t raceLaps_ = 5;
  int32_t eventCount_ = 1;
  int32_t eventLoads_ = 0;
  int64_t frames_ = 0;
  bool sceneOwned_ = false;
  std::vector<std::pair<std::string, std::string>> scoringKeys_;
  std::vector<PostedMessage> posted_;
  std::vector<ScriptedCrossing> crossings_;
  std::function<void(const char*)> stepWatch_;
  std::function<void(const char*, int32_t)> noteWatch_;
};

// What the script says each car did in a race: the timed laps between the first
// line crossing after the green and the crossing at or after the leader's last lap,
// in finishing order (most laps, then the earlier finish).
struct ScriptedResult {
  int32_t slot;
  std::vector<double> laps;  // lap times
  double finish;
};
std::vector<ScriptedResult> ScriptedRace(const ScriptedBench& b, double green, int race_laps);

// Checks the results file at `results` with tests/ai/results_reader.py against the
// script: cars 0..cars-1 in field order, each with its finishing place, laps, driver
// and lap times, the file named by `time_string`. 0 when the reader agrees, -1 when a
// car is missing from the script; the reader's output in `out`.
int CheckResultsFile(const ScriptedBench& b, const std::string& results, const std::vector<ScriptedResult>& script,
                     int32_t cars, const std::string& time_string, std::string* out);

}  // namespace bench
