// HWInput: input devices, the 61 game controls and force feedback.
// (Stand-in until the input issue; the server has no devices.)
#pragma once
#include <cstdint>

class HWInput {
 public:
  int32_t Enter();
  void Setup();
  void Init();
  void Restart();
  void Update();
  void Post();
  void Exit();
  void PollDevices();
  void UpdateForceFeedback();
};

extern HWInput gHWInput;
