// Keyboard: the system keyboard read as a 256-byte state every frame and turned into
// per-key states (three key modes), modifier flags and this frame's pending keys.
#pragma once
#include <cstdint>

#include "shell/input_device.h"

class Keyboard {
 public:
  static constexpr int32_t kKeys = 256;
  static constexpr int32_t kPendingMax = 24;
  static constexpr uint16_t kCtrl = 0x1000, kLeftAlt = 0x2000, kNumLock = 0x4000, kShift = 0x8000;
  // Focus bits: which consumer the keyboard serves.
  static constexpr int32_t kFocusGame = 1, kFocusAutoLaunch = 2, kFocusChat = 4;
  // Key-state bits.
  static constexpr uint8_t kHeld = 1, kEvent = 2;

  int32_t Setup(uint32_t window, bool windowed);
  void SetDeviceInstance(int32_t type, const plat::input::DeviceInstance& instance);
  void Release();
  void SetKeyRepeat(float delay_s, float interval_s);
  void SetAllKeyModes(int32_t mode);
  void Reset();
  // Takes one press of `code` away from everybody else; the key counts as up for
  // `hold_off_s` of real time.
  void ConsumeKey(int32_t code, float hold_off_s);
  plat::input::Result ReadState(uint8_t (&buffer)[kKeys]);
  void Update(float frame_s);

  // A key code's table index; false for a code outside the tables.
  static bool KeyIndex(int32_t code, int32_t& index) {
    if (code < 0 || code >= kKeys) return false;
    index = code;
    return true;
  }

  InputDevice device;
  int32_t modeWord = 0;  // focus: kFocusGame, kFocusAutoLaunch, kFocusChat
  uint8_t keyModes[kKeys] = {};
  uint8_t keyState[kKeys] = {};
  float repeatTimer[kKeys] = {};
  float holdOff[kKeys] = {};  // real time before which the key counts as up; 0 none
  float repeatDelay = 0.0f;   // stored negated
  float repeatInterval = 0.0f;
  int32_t pendingCount = 0;
  uint16_t pending[kPendingMax] = {};
  // Key events that found the pending list full (their states were still set).
  int64_t pendingOverflows = 0;

 private:
  void Append(int32_t code, uint16_t flags);
};
