// ReplayManager: records races and plays them back. (Playback: stand-in until replay II.)
#pragma once
#include <cstdint>
#include <string>

#include "common/hires_timer.h"
#include "presentation/vcr_recorder.h"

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
  // A flush writes at most one ring of chunks: the length limit leaves room for it.
  static constexpr int64_t kStreamHeadroomBytes = 64LL * 1024 * 1024;
  // Playback control; 5 is Stop. 0 until the replay issue.
  int32_t GetControl() const { return control; }
  void SetControl(int32_t value) { control = value; }
  // Stand-ins until replay II: playback driving the keyboard, and its recorded key
  // states (bit 7 down), which tests fill.
  bool UsesRecordedInput() const { return usesRecordedInput; }
  const uint8_t* GetRecordedControls() const { return recordedControls; }
  bool usesRecordedInput = false;
  uint8_t recordedControls[256] = {};

  // Stand-ins until replay II: the file to play back, and how often playback has
  // wrapped (set by tests).
  void SetFileName(const char* path) { fileName = path ? path : ""; }
  int32_t GetLoopCount() const { return loopCount; }
  std::string fileName;
  int32_t loopCount = 0;

  // 0 off, 1 recording, 2 playback
  int32_t mode = 0;
  int32_t control = 0;
  VcrRecorder vcr;
  HiResTimer frameWatch;  // the frame seconds the disk check counts
};

extern ReplayManager gReplayManager;
