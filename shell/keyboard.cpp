/*
 * Compares a fresh 256-byte key snapshot with the states left by the previous call, which is how a
 * new press is told from a held key. Setup creates the device, and without one Update returns at
 * once. Update takes its snapshot from the device or from the replay's recorded controls, then
 * passes presses and repeats through Append into pending. That list lasts one frame, while
 * keyState, repeatTimer and holdOff carry over. ConsumeKey and Reset edit the same arrays between
 * updates.
 */
#include "shell/keyboard.h"

#include <cmath>
#include <cstring>

#include "engine/vidman.h"
#include "presentation/Replay.h"
#include "shell/autolaunch.h"
#include "shell/game.h"
#include "shell/hwinput.h"
#include "shell/osman.h"

using plat::input::Result;

namespace {
// Key codes (the class's kCtrl ... kShift are the flags they give).
constexpr int32_t kCodeEsc = 1, kCodeLeftCtrl = 29, kCodeLeftShift = 42, kCodeRightShift = 54, kCodeLeftAlt = 56,
                  kCodeSpace = 57, kCodeCapsLock = 58, kCodeNumLock = 69, kCodeRightCtrl = 157;
constexpr uint8_t kDown = 0x80;

bool IsLetter(int32_t code) {
  return (code >= 16 && code <= 25) || (code >= 30 && code <= 38) || (code >= 44 && code <= 50);
}
}  // namespace

int32_t Keyboard::Setup(uint32_t window, bool windowed) {
  for (int32_t k = 0; k < kKeys; ++k) {
    keyModes[k] = 1;
    keyState[k] = 0;
    repeatTimer[k] = 0.0f;
  }
  repeatDelay = -0.5f;
  repeatInterval = -0.1f;
  modeWord = kFocusGame;
  plat::input::Layer* layer = gHWInput.directInput.get();
  if (layer == nullptr) return -1;
  if (!device.Enumerate(*layer, InputDevice::kTypeKeyboard) || !device.Create(*layer)) return -1;
  plat::input::Device& d = *device.device;
  const uint32_t common = plat::input::kNonExclusive | plat::input::kNoWinKey;
  // The preferred cooperative level depends on windowed, and the other one is the fallback, so
  // this step fails only when both are refused.
  const uint32_t first = windowed ? plat::input::kBackground : plat::input::kForeground;
  const uint32_t second = windowed ? plat::input::kForeground : plat::input::kBackground;
  if (d.SetCooperativeLevel(window, common | first) != Result::kOk &&
      d.SetCooperativeLevel(window, common | second) != Result::kOk)
    return -1;
  if (d.GetCapabilities(device.capabilities) != Result::kOk) return -1;
  if (d.SetDataFormat(plat::input::DataFormat::kKeyboard) != Result::kOk) return -1;
  return d.Acquire() == Result::kOk ? 0 : -1;
}

void Keyboard::SetDeviceInstance(int32_t type, const plat::input::DeviceInstance& instance) {
  device.type = type;
  device.instance = instance;
}

void Keyboard::Release() {
  device.type = 0;
  if (device.device == nullptr) return;
  device.device->Unacquire();
  device.device.reset();
}

void Keyboard::SetKeyRepeat(float delay_s, float interval_s) {
  // Stored negative because repeatTimer counts up towards zero; fabs makes the argument's sign
  // irrelevant.
  repeatDelay = -std::fabs(delay_s);
  repeatInterval = -std::fabs(interval_s);
}

void Keyboard::SetAllKeyModes(int32_t mode) { std::memset(keyModes, static_cast<uint8_t>(mode), sizeof keyModes); }

void Keyboard::Reset() {
  pendingCount = 0;
  std::memset(pending, 0, sizeof pending);
  std::memset(keyState, 0, sizeof keyState);
  for (float& h : holdOff) h = 0.0f;
}

void Keyboard::ConsumeKey(int32_t code, float hold_off_s) {
  int32_t k = 0;
  if (!KeyIndex(code, k)) return;
  keyState[k] = 0;
  for (int32_t i = 0; i < pendingCount && i < kPendingMax; ++i) {
    if (pending[i] != code) continue;
    // The entry is blanked in place, so pendingCount and the order of the others stay as they are.
    // Update starts at code 1, so 0 can't be a real key here.
    pending[i] = 0;
    break;
  }
  // With realElapsed at 12 and a hold of 0.5, the key counts as up until 12.5. If it is still down
  // then, Update sees a new press, because keyState was cleared.
  holdOff[k] = hold_off_s > 0.0f ? static_cast<float>(gVidMan.realElapsed + hold_off_s) : 0.0f;
}

Result Keyboard::ReadState(uint8_t (&buffer)[kKeys]) {
  if (device.device == nullptr) return Result::kFailed;
  const Result first = device.device->GetDeviceState(buffer, kKeys);
  if (first != Result::kNotAcquired && first != Result::kInputLost) return first;
  // A lost device is acquired again and read once more; if that fails, the caller gets the first
  // error.
  if (device.device->Acquire() != Result::kOk) return first;
  return device.device->GetDeviceState(buffer, kKeys);
}

void Keyboard::Append(int32_t code, uint16_t flags) {
  if (pendingCount >= kPendingMax) {
    ++pendingOverflows;  // no log line: this runs every Run frame
    return;
  }
  // Codes stay below 256 and the flags start at 0x1000, so they share the word without overlap:
  // code 30 with Shift is 0x801E.
  pending[pendingCount++] = static_cast<uint16_t>(code | flags);
}

void Keyboard::Update(float frame_s) {
  if (device.device == nullptr) return;
  pendingCount = 0;
  uint8_t state[kKeys] = {};
  const bool recorded = gReplayManager.UsesRecordedInput();
  if (recorded) {
    std::memcpy(state, gReplayManager.GetRecordedControls(), kKeys);
    uint8_t live[kKeys] = {};
    // During playback the live keyboard supplies only Esc, so the player can still break in; under
    // auto-launch, live Space counts as Esc too.
    if (gOSMan.keyboardFocus && ReadState(live) == Result::kOk) {
      if (!gAutoLaunch.IsActive())
        state[kCodeEsc] = live[kCodeEsc];
      else if ((live[kCodeEsc] & kDown) != 0 || (live[kCodeSpace] & kDown) != 0)
        state[kCodeEsc] |= kDown;
    }
  } else if (!gOSMan.keyboardFocus || ReadState(state) != Result::kOk) {
    return;
  }
  const auto down = [&state](int32_t code) { return (state[code] & kDown) != 0; };
  uint16_t flags = 0;
  if (down(kCodeLeftCtrl) || down(kCodeRightCtrl)) flags |= kCtrl;
  if (down(kCodeLeftAlt)) flags |= kLeftAlt;
  if (down(kCodeLeftShift) || down(kCodeRightShift)) flags |= kShift;
  if (down(kCodeNumLock)) flags |= kNumLock;
  const bool onlyRecordedAndEsc = gAutoLaunch.IsRunningLocalSession() && gGame.phase == Game::kRun;
  for (int32_t k = 1; k < kKeys; ++k) {
    if (!down(k) || gVidMan.realElapsed < holdOff[k]) {
      keyState[k] = 0;
      continue;
    }
    if ((keyState[k] & kHeld) != 0) {
      if (keyModes[k] == 0) {
        keyState[k] = kHeld;
      } else if (keyModes[k] == 1) {
        // With a delay of 0.5 and frames of 0.125, the timer starts at -0.5 and reaches 0 on the
        // fourth frame after the press, which gives the first repeat.
        repeatTimer[k] += frame_s;
        keyState[k] = kHeld;
        if (repeatTimer[k] >= 0.0f) {
          keyState[k] = kHeld | kEvent;
          repeatTimer[k] = repeatInterval;
        }
      }
    } else {
      keyState[k] = kHeld | kEvent;
      repeatTimer[k] = repeatDelay;
    }
    if ((keyState[k] & kEvent) == 0) continue;
    // The key's state is already set at this point; only its pending entry is withheld.
    if (onlyRecordedAndEsc && !recorded && k != kCodeEsc) continue;
    Append(k, flags);
  }
  if (!down(kCodeCapsLock)) return;
  // Flipping the bit lets Shift and Caps Lock cancel out: 0x801E becomes 0x001E.
  for (int32_t i = 0; i < pendingCount; ++i)
    if (IsLetter(pending[i] & 0xFF)) pending[i] ^= kShift;
}
