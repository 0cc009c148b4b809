// HWInput: the input manager. Owns the input layer, the keyboard, two controller
// slots and the 61 game controls; runs every Run frame, on the server too (where it
// opens no device and every control stays off).
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>

#include "common/owned_string.h"
#include "platform/input/evdev.h"
#include "platform/input/input_layer.h"
#include "shell/control_binding.h"
#include "shell/force_feedback.h"
#include "shell/game_controller.h"
#include "shell/head_tracker.h"
#include "shell/keyboard.h"
#include "shell/mouse_state.h"

class HWInput {
 public:
  int32_t Enter();
  // 0, or the input layer's failure code (nothing is opened then).
  int32_t Setup();
  void Init();
  void Restart();
  void Update();
  void Post();
  void Exit();
  void Reinitialize();
  void PollDevices(float frame_s);
  void EvaluateControls();
  // Once per frame: nothing unless effects were created; else the race field's
  // readings of the car being viewed into the entry below.
  void UpdateForceFeedback();
  void UpdateForceFeedback(const ForceFeedbackReadings& readings);
  void CreateForceFeedbackEffects() { forceFeedback.Create(*this); }
  void ReleaseForceFeedbackEffects() { forceFeedback.Release(); }
  // The profile's centre, dead zone and sensitivity for every axis of the slots found.
  void CalibrateAxes();

  void BindControl(int32_t control, int32_t key_mode);
  void BindAllControls();
  void SetDefaultKeyModes();
  void NameControls();
  // "" when unset; null outside 0..60.
  const char* GetControlName(int32_t control) const;
  static const char* GetSourceName(int32_t id) { return input_sources::Name(id); }
  void GetVehicleControls(float elapsed_s, float& steering_out, float& throttle_out, float& brake_out,
                          float& handbrake_out, float& clutch_out, int32_t& gear_out);

  // Views other subsystems read.
  static constexpr int32_t kControlCount = controls::kCount;
  static constexpr int32_t kControlRealtimeChat = controls::kRealtimeChat, kControlQuickChat1 = controls::kQuickChat1;
  static constexpr int32_t kKeyEscape = 1, kKeyBackspace = 14, kKeyEnter = 28;
  // A key code's display name; "" for a code without one.
  static const char* GetKeyName(int32_t code);
  // Kind 0 a key's name, kind 1 a source's; null for any other kind (callers test it).
  static const char* GetBindingName(int32_t kind, int32_t code);
  // The first pending key of this frame while the game has the keyboard: its name
  // (cut to the buffer) and code.
  bool GetPendingKeyName(char* name, size_t name_bytes, int32_t& code) const;
  static constexpr int32_t kKeyLeftCtrl = 29, kKeyF = 33, kKeyG = 34, kKeyT = 20, kKeyF12 = 88;
  bool ControlPressed(int32_t control) const {
    return control >= 0 && control < kControlCount && controls[control].state != 0;
  }
  float ControlValue(int32_t control) const {
    return control >= 0 && control < kControlCount ? controls[control].value : 0.0f;
  }
  // The key reported an event this frame (its state's event bit); codes 0..255.
  bool KeyEvent(int32_t code) const { return KeyStateBit(code, Keyboard::kEvent); }
  bool KeyHeld(int32_t code) const { return KeyStateBit(code, Keyboard::kHeld); }
  // This frame's pending entries in code order, each code | its modifier flags; a
  // consumed entry reads 0.
  std::span<const uint16_t> KeyEvents() const {
    return {keyboard.pending, static_cast<size_t>(keyboard.pendingCount < 0 ? 0 : keyboard.pendingCount)};
  }
  // An open keyboard whose focus word has the game bit.
  bool KeyboardInUse() const {
    return keyboard.device.device != nullptr && (keyboard.modeWord & Keyboard::kFocusGame) != 0;
  }
  // The character a pending entry (code | modifier flags) types, in code page 850;
  // 0 for none.
  static uint8_t TranslateKeyToText(int32_t entry);

  // Binding by pressing: a controller input moved from rest or pressed (sources by
  // id), or a key. `record` first takes the axes' present readings as their rest.
  bool DetectAxisIncrease(int32_t axis, int32_t slot, const float* rest);
  bool DetectAxisDecrease(int32_t axis, int32_t slot, const float* rest);
  bool DetectControllerInput(char* name, size_t name_bytes, int32_t& id, bool record);
  bool DetectPressedInput(char* name, size_t name_bytes, int32_t& kind, int32_t& code, bool record);
  // What the controls page may store for a pressed key: ESC unbinds (89), -1 for a
  // key that may not be bound, else the code.
  static int32_t FilterBindableKey(int32_t code);
  // Each slot's normalised axis readings when the controls page last recorded them.
  float axisRest[2][8] = {};

  std::unique_ptr<plat::input::Layer> directInput;  // the input layer; null until Setup makes one
  Keyboard keyboard;
  MouseState mouse;  // fed by the window procedure
  static constexpr int32_t kControllerSlots = 2;
  int32_t controllerCount = 0;
  GameController controllers[kControllerSlots];  // slots 1 and 2
  double lastReacquire_s = 0.0;  // real time of the last controller re-acquisition, both slots
  ControlBinding controls[kControlCount];
  OwnedString controlNames[kControlCount];
  float throttle = 0.0f, brake = 0.0f, handbrake = 0.0f, steering = 0.0f, clutch = 0.0f;
  int32_t gearRequest = -2;  // -2 none, -1 reverse, 0 neutral, 1..7
  bool gearControlsBound = false;
  ForceFeedback forceFeedback;
  HeadTracker headTracker;            // its status is -1 after Exit
  bool rebindRequested = false;       // the front end's controls page asks for a rebind

  // Which layer Setup makes: a test's when set (null with a code: creation failed);
  // else none on the dedicated server; else the kernel's event devices over `kernel`
  // (the system's when null).
  using LayerMaker = std::function<std::unique_ptr<plat::input::Layer>(int32_t& failure)>;
  LayerMaker layerForTest;
  std::shared_ptr<plat::input::Kernel> kernel;

  // A contact force on the player's car, summed into the next update's jolt; the
  // torque is not used.
  void AddFeedbackForce(const double force[3], const double torque[3]) {
    (void)torque;
    forceFeedback.AddForce(force);
  }
  void ResetForTest();

 private:
  bool KeyStateBit(int32_t code, uint8_t bit) const {
    int32_t k = 0;
    return Keyboard::KeyIndex(code, k) && (keyboard.keyState[k] & bit) != 0;
  }
  void ReleaseDevices();
  void RefreshSources(int32_t slot);
};

extern HWInput gHWInput;
