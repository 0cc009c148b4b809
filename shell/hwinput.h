// HWInput: input devices, the 61 game controls and force feedback.
// (Stand-in until the input issue; the server has no devices.)
#pragma once
#include <algorithm>
#include <cstdint>
#include <vector>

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

  // Seam until the input issue: the server has no keyboard; tests drive these.
  static constexpr int32_t kKeyLeftCtrl = 29, kKeyF = 33, kKeyG = 34, kKeyT = 20, kKeyF12 = 88;
  bool KeyEvent(int32_t code) const { return std::find(keyEvents.begin(), keyEvents.end(), code) != keyEvents.end(); }
  bool keyboardInUse = false;
  std::vector<int32_t> keyEvents;  // the key codes that reported an event this frame, in order
  bool pauseControl = false;       // the Pause control is on this frame
  void ResetForTest() { *this = HWInput{}; }
};

extern HWInput gHWInput;
