// HWInput: input devices, the 61 game controls and force feedback.
// (Phases and PollDevices: stand-ins until input B; the server opens no device.)
#pragma once
#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/input/input_layer.h"
#include "shell/game_controller.h"
#include "shell/keyboard.h"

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
  // The profile's centre, dead zone and sensitivity for every axis of the slots found.
  void CalibrateAxes();

  std::unique_ptr<plat::input::Layer> directInput;  // the input layer; null until one is made
  static constexpr int32_t kControllerSlots = 2;
  int32_t controllerCount = 0;
  GameController controllers[kControllerSlots];  // slots 1 and 2
  double lastReacquire_s = 0.0;  // real time of the last controller re-acquisition, both slots

  // Seam until the input issue: the server has no keyboard; tests drive these.
  static constexpr int32_t kKeyLeftCtrl = 29, kKeyF = 33, kKeyG = 34, kKeyT = 20, kKeyF12 = 88;
  bool KeyEvent(int32_t code) const { return std::find(keyEvents.begin(), keyEvents.end(), code) != keyEvents.end(); }
  bool keyboardInUse = false;
  std::vector<int32_t> keyEvents;  // the key codes that reported an event this frame, in order
  bool pauseControl = false;       // the Pause control is on this frame
  // Held game controls (quick chat 20..31, realtime chat 19) and the keyboard.
  static constexpr int32_t kControlCount = 61;
  static constexpr int32_t kControlRealtimeChat = 19, kControlQuickChat1 = 20;
  static constexpr int32_t kControlInstantReplay = 15;
  // Input C: the display name of a binding (kind 0 a key, 1 a controller input); ""
  // until that issue stores bindings and names them.
  const char* GetBindingName(int32_t /*kind*/, int32_t /*code*/) const { return ""; }
  static constexpr int32_t kKeyEscape = 1, kKeyBackspace = 14, kKeyEnter = 28;
  bool controlHeld[kControlCount] = {};
  bool ControlPressed(int32_t control) const { return control >= 0 && control < kControlCount && controlHeld[control]; }
  Keyboard keyboard;
  void SetDefaultKeyModes() { keyboard.SetAllKeyModes(0); }
  // The character of a key on the keyboard layout (US, unshifted); 0 for none.
  static char TranslateKeyToText(int32_t code);
  // Input issue: a car contact's force and torque felt through the wheel; the last
  // pair and a count are kept.
  void AddFeedbackForce(const double force[3], const double torque[3]) {
    for (int i = 0; i < 3; ++i) feedbackForce[i] = force[i], feedbackTorque[i] = torque[i];
    ++feedbackCount;
  }
  double feedbackForce[3] = {}, feedbackTorque[3] = {};
  int32_t feedbackCount = 0;
  void ResetForTest() { *this = HWInput{}; }
};

extern HWInput gHWInput;
