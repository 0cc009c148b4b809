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
  // 0 off, 1 recording, 2 playback
  int32_t mode = 0;
};

extern ReplayManager gReplayManager;
