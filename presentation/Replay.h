// ReplayManager: records races and plays them back. (Stand-in until the replay issue.)
#pragma once
#include <cstdint>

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
  // Playback control; 5 is Stop. 0 until the replay issue.
  int32_t GetControl() const { return control; }
  void SetControl(int32_t value) { control = value; }
  // Stand-ins until replay II: playback driving the keyboard, and its recorded key
  // states (bit 7 down), which tests fill.
  bool UsesRecordedInput() const { return usesRecordedInput; }
  const uint8_t* GetRecordedControls() const { return recordedControls; }
  bool usesRecordedInput = false;
  uint8_t recordedControls[256] = {};

  // 0 off, 1 recording, 2 playback
  int32_t mode = 0;
  int32_t control = 0;
};

extern ReplayManager gReplayManager;
