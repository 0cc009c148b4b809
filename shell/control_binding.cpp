/*
 * Connects a game control to one input and turns that input into a state and an amount. Binding
 * first releases the previous key and clears both source pointers, then attaches the new key,
 * button or axis; Update reads whichever one kind names. Key modes live in the shared keyboard
 * object and button modes in the shared source, so controls bound to the same input also share its
 * mode.
 */
#include "shell/control_binding.h"

#include <cmath>

#include "shell/autolaunch.h"
#include "shell/game.h"
#include "shell/hwinput.h"

namespace controls {
namespace {
// Indexed by control number, so the order must match the constants in namespace controls: 16 is
// "Pause" and 50 "Handbrake".
constexpr const char* kNames[kCount] = {
    "Accelerate", "Brake", "Steer Left", "Steer Right", "Shift Up", "Shift Down", "Clutch", "Pit Menu Up",
    "Pit Menu Down", "Pit Menu Increase", "Pit Menu Decrease", "Traction Control Override", "Look Left",
    "Look Right", "Look Behind", "Instant Replay", "Pause", "Restart Race", "Vehicle Labels", "In Car Chat",
    "Quick Chat #1", "Quick Chat #2", "Quick Chat #3", "Quick Chat #4", "Quick Chat #5", "Quick Chat #6",
    "Quick Chat #7", "Quick Chat #8", "Quick Chat #9", "Quick Chat #10", "Quick Chat #11", "Quick Chat #12",
    "Neutral", "Reverse Gear", "First Gear", "Second Gear", "Third Gear", "Fourth Gear", "Fifth Gear",
    "Sixth Gear", "Seventh Gear", "Zero Head Tracker", "Launch Control", "Ignition", "Starter",
    "Brake Bias (F)", "Brake Bias (R)", "RPM Limiter", "Horn", "Headlights", "Handbrake", "Look Up",
    "Look Down", "Look Roll Left", "Look Roll Right", "EXT Up", "EXT Down", "EXT Left", "EXT Right",
    "EXT Select", "EXT Cancel"};
}  // namespace

const char* DisplayName(int32_t i) { return i >= 0 && i < kCount ? kNames[i] : nullptr; }

// Holds every control once. Order matters when two controls share a key, as the later one sets its
// mode: with Accelerate (mode 2) and Pause (mode 0) on one key, Pause comes later and leaves 0.
const BindStep kBindOrder[kCount] = {
    {0, 2},  {1, 2},  {2, 2},  {3, 2},  {4, 2},  {5, 2},  {32, 2}, {33, kGearMode}, {34, kGearMode},
    {35, kGearMode}, {36, kGearMode}, {37, kGearMode}, {38, kGearMode}, {39, kGearMode}, {40, kGearMode},
    {6, 2},  {7, 1},  {8, 1},  {9, 1},  {10, 1}, {11, 2}, {45, 1}, {46, 1}, {14, 2}, {15, 0}, {16, 0},
    {17, 0}, {41, 2}, {19, 0}, {20, 0}, {21, 0}, {22, 0}, {23, 0}, {24, 0}, {25, 0}, {26, 0}, {27, 0},
    {28, 0}, {29, 0}, {30, 0}, {31, 0}, {18, 0}, {12, 2}, {13, 2}, {43, 0}, {44, 0}, {42, 2}, {47, 0},
    {48, 2}, {49, 0}, {50, 2}, {51, 2}, {52, 2}, {53, 2}, {54, 2}, {55, 2}, {56, 2}, {57, 2}, {58, 2},
    {59, 2}, {60, 2}};
}  // namespace controls

void ControlBinding::Bind(int32_t stored_kind, int32_t code, int32_t key_mode) {
  if (stored_kind == kKey) {
    BindKey(code, key_mode);
  } else if (stored_kind == kButton) {
    // Buttons and half axes share one stored kind, so the id is tried as a button or hat first and
    // then as an axis. Mode 2 reads the level; 0 and 1 both read the edge.
    if (BindButton(code, key_mode == 2) != 0) BindAxis(code);
  }
}

void ControlBinding::UnbindKey() {
  int32_t k = 0;
  if (Keyboard::KeyIndex(keyCode, k)) gHWInput.keyboard.keyModes[k] = 0;
}

void ControlBinding::BindKey(int32_t code, int32_t key_mode) {
  kind = kKey;
  // Must run before keyCode changes, since it clears the mode of the key still stored there.
  UnbindKey();
  int32_t k = 0;
  keyCode = Keyboard::KeyIndex(code, k) ? code : kUnboundKey;  // the profile may hold any integer
  keyMode = key_mode;
  ApplyKeyMode();
  buttonSource = nullptr;
  axisSource = nullptr;
}

int32_t ControlBinding::BindButton(int32_t id, bool level) {
  // Drops the old binding and leaves the unbound key in place should the lookup fail. kind changes
  // only once a source is found.
  BindKey(kUnboundKey, 0);
  buttonSource = input_sources::FindButtonOrHat(id);
  if (buttonSource == nullptr) return -1;
  kind = kButton;
  buttonSource->mode = level ? ButtonSource::kLevel : ButtonSource::kEdge;
  return 0;
}

int32_t ControlBinding::BindAxis(int32_t id) {
  BindKey(kUnboundKey, 0);
  axisSource = input_sources::FindAxis(id);
  if (axisSource == nullptr) return -1;
  kind = kAxis;
  return 0;
}

void ControlBinding::ApplyKeyMode() const {
  int32_t k = 0;
  if (kind == kKey && Keyboard::KeyIndex(keyCode, k)) gHWInput.keyboard.keyModes[k] = static_cast<uint8_t>(keyMode);
}

void ControlBinding::Update() {
  // While a launched race or replay runs, controls read as released, whatever the player presses.
  if (gAutoLaunch.IsRunningLocalSession() && gGame.phase == Game::kRun) {
    state = 0;
    value = 0.0f;
    return;
  }
  switch (kind) {
    case kKey: {
      int32_t k = 0;
      const Keyboard& kb = gHWInput.keyboard;
      // KeyIndex has to come before the keyState test because it fills in k. Without game focus
      // the key counts as released.
      state = (kb.modeWord & Keyboard::kFocusGame) != 0 && Keyboard::KeyIndex(keyCode, k) &&
                      (kb.keyState[k] & Keyboard::kEvent) != 0
                  ? 1
                  : 0;
      value = state != 0 ? 1.0f : 0.0f;
      break;
    }
    case kButton:
      if (buttonSource == nullptr) break;
      state = buttonSource->state;
      value = state != 0 ? 1.0f : 0.0f;
      break;
    case kAxis:
      if (axisSource == nullptr) break;
      // Both signs count as an amount: -0.7 gives 0.7 and state 1, while exactly 0.5 gives state
      // 0.
      value = std::fabs(axisSource->value);
      state = value > 0.5f ? 1 : 0;
      break;
    default:
      break;
  }
}
