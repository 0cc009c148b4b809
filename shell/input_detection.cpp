// Binding by pressing: which controller input or key the player just used, for the
// controls page.
#include <cstddef>

#include "common/owned_string.h"
#include "shell/hwinput.h"
#include "shell/input_source.h"
#include "shell/plrfile.h"

namespace {
constexpr float kDetectTravel = 0.35f;                 // of an axis's range, from rest
constexpr float kRestLowEnd = 0.075f, kRestHighEnd = 0.925f;
constexpr int32_t kHatDegreesStep = 9000;              // hundredths of a degree
constexpr int32_t kUnbindKey = 89;

bool ValidAxis(int32_t axis, int32_t slot, const float* rest) {
  return rest != nullptr && axis >= 0 && axis < GameController::kAxes && slot >= 0 && slot < HWInput::kControllerSlots;
}

float Normalised(const GameController& c, int32_t axis) { return (c.raw[axis] - c.rawMinimum[axis]) * c.rawScale[axis]; }

void CopyName(char* name, size_t name_bytes, const char* text) {
  if (name != nullptr && name_bytes > 0) CopyBounded(name, text, name_bytes - 1);
}
}  // namespace

bool HWInput::DetectAxisIncrease(int32_t axis, int32_t slot, const float* rest) {
  if (!ValidAxis(axis, slot, rest)) return false;
  if (Normalised(controllers[slot], axis) - rest[axis] <= kDetectTravel) return false;
  // An axis found resting at its low end is a pedal: its centre moves to that end.
  gPlayerFile.axisCenter[slot][axis].SetClamped(rest[axis] < kRestLowEnd ? 0.0f : 0.5f);
  return true;
}

bool HWInput::DetectAxisDecrease(int32_t axis, int32_t slot, const float* rest) {
  if (!ValidAxis(axis, slot, rest)) return false;
  if (Normalised(controllers[slot], axis) - rest[axis] >= -kDetectTravel) return false;
  gPlayerFile.axisCenter[slot][axis].SetClamped(rest[axis] > kRestHighEnd ? 1.0f : 0.5f);
  return true;
}

bool HWInput::DetectControllerInput(char* name, size_t name_bytes, int32_t& id, bool record) {
  using namespace input_sources;
  if (record)
    for (int32_t c = 0; c < kControllerSlots; ++c)
      for (int32_t a = 0; a < GameController::kAxes; ++a) axisRest[c][a] = Normalised(controllers[c], a);
  // Every test runs; the last that succeeds wins.
  int32_t found = -1;
  for (int32_t c = 0; c < kControllerSlots; ++c) {
    const GameController& pad = controllers[c];
    for (int32_t a = 0; a < GameController::kAxes; ++a) {
      if (DetectAxisIncrease(a, c, axisRest[c])) found = AxisSourceId(c, a, 0);
      if (DetectAxisDecrease(a, c, axisRest[c])) found = AxisSourceId(c, a, 1);
    }
    for (int32_t b = 0; b < kControllerButtons && b < GameController::kButtons; ++b)
      if (pad.buttons[b] != 0) found = ButtonSourceId(c, b);
    for (int32_t h = 0; h < GameController::kHats && (pad.flags & GameController::kHatBits[h]) != 0; ++h)
      for (int32_t d = 0; d < kHatDirections; ++d)
        if (pad.hats[h] == d * kHatDegreesStep) found = HatSourceId(c, h, d);
  }
  id = found;
  if (found == -1) return false;
  CopyName(name, name_bytes, GetSourceName(found));
  return true;
}

bool HWInput::DetectPressedInput(char* name, size_t name_bytes, int32_t& kind, int32_t& code, bool record) {
  int32_t found = 0;
  if (DetectControllerInput(name, name_bytes, found, record)) {
    kind = 1, code = found;
    return true;
  }
  if (GetPendingKeyName(name, name_bytes, found)) {
    kind = 0, code = found;
    return true;
  }
  return false;
}

int32_t HWInput::FilterBindableKey(int32_t code) {
  if (code == kKeyEscape) return kUnbindKey;
  if (code >= 58 && code <= 83) return -1;  // CAPSLOCK, F1..F10, the locks, the keypad
  switch (code) {
    case 21:   // Y
    case 29:   // CTRL
    case 42:   // LEFT SHIFT
    case 49:   // N
    case 54:   // RIGHT SHIFT
    case 87:   // F11
    case 88:   // F12
    case 156:  // KEYPAD ENTER
    case 157:  // CTRL
    case 197:  // NUM LOCK
    case 199:  // HOME
    case 201:  // PAGE UP
    case 207:  // END
    case 209:  // PAGE DOWN
    case 210:  // INSERT
    case 211:  // DELETE
      return -1;
    default:
      return code;
  }
}
