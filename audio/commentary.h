// Commentary: the race commentary's speech player and its event routines.
// The player loads the commentary folder (the event table and every phrase bank
// under it), starts the speech sequencer on it and plays the phrases it hands
// over on one speech stream; while a session is prepared it only reads them
// (buffered mode). The routines decide what is worth a comment and post events.
#pragma once
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "common/data_file.h"

class VehicleSlot;

class AudioDevice;
class AudioStream;
struct SpeechPlayRequest;

class Commentary {
 public:
  static constexpr int32_t kCars = 48;                 // the racing slots
  static constexpr size_t kReadBlock = 1u << 20;       // buffered mode's read
  static constexpr size_t kMaxWholeFile = 4u << 20;    // "events.evt" and each ".hdr"
  static constexpr int32_t kPrimingPosts = 100;

  // One phrase bank found in the folder.
  struct IndexRecord {
    int16_t id = -1;        // bank slot, -1 when refused
    std::string datName;    // relative to the folder, kept whole
    std::vector<uint8_t> contents;
  };

  // ---- the speech player ----
  // 0 started (or already), 1 not: the stream comes from the sound manager's device.
  int32_t Open();
  int32_t OpenOn(AudioDevice* device);
  bool StartSpeechEngine(const char* folder);
  void Shutdown();
  void StopSpeech();
  void SetVolume(float v);
  // Also builds the next utterance for channel 0, which the next service plays.
  bool IsSpeaking();
  void AllocStreamBuffer();
  void Close();
  void ServiceStream();

  // ---- phase hooks ----
  void Init();  // priming
  void Restart();
  void Update(int32_t forced);

  // ---- event routines ----
  void NotePositionChange(int32_t car, int32_t oldPos, int32_t newPos);
  void OnVehicleContact(int32_t car, int32_t other, float impact);
  void OnLapCompleted(int32_t car);
  void AnnounceFinishPosition(int32_t car);
  void OnPitEntry(int32_t car);
  void OnPitStopDone(int32_t car);
  void OnPitExit(int32_t car);
  void OnRuleInfraction();
  void OnPenalty(const char* reason);
  void OnPenaltyIssued() {}
  void OnPaceLapUpdate() {}
  void OnFlag(int32_t type, int32_t value);
  // `place`: the car ahead in the line, -1 the pace car.
  void OnCautionLineup(int32_t car, int32_t place);
  // Once per hand-over of the player's car to the computer for the pace lap: the
  // notice here and, through the outgoing queue, on the other machines.
  void AnnounceManualControl();
  // The notice alone (the race field's dispatcher calls it for a peer's announcement).
  void ShowManualControlMessage();
  void AnnounceTrack();
  void OnGridWalk();
  // Every frame on every machine: remarks on where the player is on the lap and who
  // runs with the player.
  void UpdateTrackProgress();

  // The event's "CommTrackID" and "CommRaceNum", 15 each when missing.
  static void ReadCommTrackId(int32_t* track, int32_t* race);
  static int32_t CommTrackGroup(int32_t track);

  // The common gate of every routine.
  bool Gate() const;

  bool Started() const { return started_; }
  bool Buffered() const { return buffered_; }
  AudioStream* Stream() const { return stream_; }
  const std::vector<IndexRecord>& Index() const { return index_; }
  const std::string& Folder() const { return folder_; }
  size_t QueuedPaths() const { return queue_.size(); }
  const std::vector<std::string>& QueuedPathList() const { return queue_; }
  uint32_t Ticks() const { return ticks_; }

  // Tests: every post as (event, arguments), before it reaches the sequencer.
  using PostProbe = std::function<void(int32_t event, const std::vector<int32_t>& args)>;
  void SetPostProbe(PostProbe probe) { probe_ = std::move(probe); }
  // Tests of the routines: the gate's "started" without a folder.
  void SetStartedForTest(bool on) { started_ = on; }
  // Tests of what waits for silence: while set, IsSpeaking answers it.
  void SetSpeakingForTest(std::function<bool()> speaking) { speakingForTest_ = std::move(speaking); }
  int32_t& UpdateCounterForTest() { return updateCounter_; }
  void ResetForTest();

  // Per-car event state (the racing slots only).
  struct CarState {
    int32_t lastPosition = -1;
    float changeTime = -1.0f;
    int32_t impact = 0;
    float contactTime = -1.0f;
    float secondContactTime = -1.0f;
    float damageAtContact = 0.0f;
    float commentTime = -1.0f;
    int32_t partner = -1;
  };
  const CarState& Car(int32_t slot) const { return cars_[slot]; }
  int32_t NearestAhead() const { return nearestAhead_; }
  int32_t NearestBehind() const { return nearestBehind_; }

 private:
  static void OnPlayRequest(const SpeechPlayRequest& request);
  static uint32_t NextTick();
  void PlayRequest(const SpeechPlayRequest& request);
  void ReadQueuedSpeech();
  void FreeEngineData();
  void Post(int32_t event, std::initializer_list<int32_t> args);
  void PositionComments(bool forced);
  void ContactComments();
  void FuelComments();
  void SnapshotLapDistances(float now, bool remembered);
  // Walks from the player up to three links along the lap (dir +1 ahead, -1 behind),
  // marking the cars taken; the first car found, or -1.
  int32_t WalkPack(const VehicleSlot& player, int32_t dir, bool* taken, int32_t* count) const;
  void PostPack(int32_t a, int32_t b, int32_t c);

  // player
  bool started_ = false;
  bool buffered_ = false;
  AudioStream* stream_ = nullptr;
  std::vector<IndexRecord> index_;
  std::vector<uint8_t*> slots_;
  std::vector<uint8_t> table_;
  std::string folder_;
  std::vector<std::string> queue_;
  DataFile file_;
  std::vector<uint8_t> buffer_;
  uint32_t ticks_ = 0;

  // routines
  CarState cars_[kCars];
  float nextPositionComment_ = 0.0f;
  float previousFuel_ = 0.0f;
  int32_t updateCounter_ = 0;
  // track progress
  float previousFraction_ = 1.0f;
  int32_t lastSegment_ = -1;
  int32_t nearestAhead_ = -1, nearestBehind_ = -1;  // racing slot ids
  float snapshotLap_[kCars] = {};
  bool snapshotValid_[kCars] = {};
  bool snapshotTaken_ = false;
  float nextSnapshot_ = 0.0f;
  float snapshotClock_ = 0.0f;
  PostProbe probe_;
  std::function<bool()> speakingForTest_;
};

extern Commentary gCommentary;
