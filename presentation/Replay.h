// ReplayManager: records races and plays them back.
#pragma once
#include <cstdint>
#include <string>

#include "common/hires_timer.h"
#include "presentation/replay_helper.h"
#include "presentation/vcr_recorder.h"

struct EventMessage;

class ReplayManager {
 public:
  void Setup();
  void Init();
  void Restart();
  void PlayStep();
  void Record();
  void Update();
  void Post();
  void Exit();

  // Whether the file (gzip or plain) opens and begins with the replay tag and version.
  static bool IsValidFile(const char* path);
  // The range of the recording or the loaded replay (0 without chunks).
  float GetStartTime() const { return vcr.start_s; }
  float GetEndTime() const { return vcr.end_s; }
  float GetLength() const { return vcr.end_s - vcr.start_s; }
  // Once per session while recording (the front end calls it as driving starts):
  // "Recording - On" and, outside network games, the instant-replay key.
  void ShowRecordingNotice();
  bool noticeShown = false;
  // While set, recording steps do nothing (sessions the simulator runs untaken).
  void SuspendRecording(bool flag) { vcr.suspended = flag; }
  // REPLAYDIR, the track's name (cut at its first comma, one file name), ".Vcr".
  static std::string TrackFileName();
  // REPLAYDIR + `name` as one file name ('\\', '/', ':' become '_', dots alone "_") + ".Vcr".
  static std::string ReplayPathFor(const char* name);
  // The stretch between the bookmarks around the playback time as REPLAYDIR + name +
  // ".Vcr", without bookmarks; false when there is no such stretch, the name or path
  // is too long (refused, never cut) or nothing was written. The notice stays 1 s.
  bool SaveClip(const char* name);
  static constexpr size_t kMaxClipName = 255;
  static constexpr size_t kMaxClipPath = 1024;
  // A flush writes at most one ring of chunks: the length limit leaves room for it.
  static constexpr int64_t kStreamHeadroomBytes = 64LL * 1024 * 1024;
  // Playback controls: 0 Begin, 1 End, 2-4 backwards (fast, scan, play), 5 Stop, 6-8
  // forwards (play, scan, fast); 9-13 are bookmark actions that leave the control.
  static constexpr int32_t kBegin = 0;
  static constexpr int32_t kEnd = 1;
  static constexpr int32_t kStop = 5;
  static constexpr int32_t kPlay = 6;
  static constexpr int32_t kDropBookmark = 9;
  static constexpr int32_t kRemoveBookmark = 10;
  static constexpr int32_t kRemoveAllBookmarks = 11;
  static constexpr int32_t kNextBookmark = 12;
  static constexpr int32_t kPreviousBookmark = 13;
  int32_t GetControl() const { return control; }
  // Values above 13 (and below 0) are ignored.
  void SetControl(int32_t value);
  // Names 0..10; "No Description" beyond.
  static const char* ControlName(int32_t value);

  // The replay the front end chose (checked with IsValidFile); Init in mode 2 loads it.
  void SetFileName(const char* path) { fileName = path ? path : ""; }
  const char* GetFileName() const { return fileName.c_str(); }
  // Init's load: false (mode 0, the field and the profile as they were) on any fault.
  bool LoadPlayback();
  float GetTime() const { return vcr.playTime_s; }
  float GetElapsed() const { return vcr.playTime_s - vcr.previousTime_s; }
  void Seek(float t) { vcr.Seek(t); }
  void Advance(float seconds) { vcr.Seek(vcr.playTime_s + seconds); }
  int32_t GetLoopCount() const { return vcr.loopCount; }
  int32_t GetBookmarkCount() const { return static_cast<int32_t>(vcr.header.bookmarks.size()); }
  // -1 when n is out of range.
  float GetBookmarkTime(int32_t n) const;
  // Where the playback time lies in the range (0 when its length is not positive);
  // during an instant replay, in [its start mark, the live race time].
  float GetProgress() const;
  // False only in playback while the control is not 6, 7 or 8.
  bool IsPlayingForward() const { return mode != 2 || (control >= 6 && control <= 8); }
  // Shows the recording's last `length` seconds (10..180) in a frame loop of its own
  // and returns to the live race. False when it was refused or nothing was recorded.
  bool InstantReplay(float length);
  bool IsInstantReplay() const { return vcr.instantReplay; }
  // The control that starts and ends an instant replay.
  static constexpr int32_t kInstantReplayControl = 15;
  // The step kind from the arrows while the game has the keyboard: Left 0, Up 1,
  // Down 3, Right 4, else 2.
  static int32_t ReadInstantReplayKeys();
  // One frame's step: 0 back by dt, 1 no movement (voices paused), 2 forward by dt,
  // 3 slow (x 0.083333336), 4 fast (x 3.34). Without `unlimited` the time stays in
  // [instant-replay start mark, end of the range] instead of wrapping.
  void KeyStep(int32_t key, float dt, bool unlimited = true);
  // The slot's pose at `time` (-1e38: the playback time) from its record's snapshots;
  // false without a record valid then.
  bool SetVehicleFromReplay(int32_t slot, EventMessage* out, float time);
  // The demonstration's keys drive the keyboard while a replay plays with the helper on.
  bool UsesRecordedInput() const { return mode == 2 && helper.mode == 2; }
  // The helper's 256 key states (0x81 down).
  const uint8_t* GetRecordedControls() const { return helper.keyState; }
  ReplayHelper helper;
  // The process-wide helper mode: 0 at every Restart, 2 while an auto-launch is active.
  int32_t helperMode = 0;

  // 0 off, 1 recording, 2 playback
  int32_t mode = 0;
  int32_t control = kStop;
  std::string fileName;  // the replay being played
  VcrRecorder vcr;
  HiResTimer frameWatch;  // the frame seconds the disk check counts
};

extern ReplayManager gReplayManager;
