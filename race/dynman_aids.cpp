// The driving-aid keys of the local player's car: F1-F9 cycle the aids in the
// profile, and the limiter, brake-bias, ignition and starter controls.
#include <cstring>

#include "common/owned_string.h"
#include "common/text_dictionary.h"
#include "frontend/options.h"
#include "presentation/message_display.h"
#include "race/dynman.h"
#include "race/step_probe.h"
#include "shell/hwinput.h"
#include "shell/keyboard.h"
#include "shell/plrfile.h"
#include "vehicle/hdvehicle.h"

namespace {

// Control numbers handed to ControlPressed, which is a separate path from the F1-F9 key codes
// below.
constexpr int32_t kIgnition = 43, kStarter = 44, kBiasForward = 45, kBiasRearward = 46, kLimiter = 47;
constexpr int32_t kFirstAidKey = 59;
constexpr int32_t kShiftModeAid = 3;

// One row per aid key. A row's place in the table is its key code minus 59, so moving a row moves
// the aid to another key: code 61 gives row 2, Stability Control.
struct AidKey {
  int32_t aid, maximum;
  const char* label;
  IntSetting PlayerFile::*setting;
};
// Keys 59-67 (F1-F9) in order.
const AidKey kAidKeys[] = {
    {7, 2, "Steering Help:", &PlayerFile::steeringHelp},
    {8, 2, "Braking Help:", &PlayerFile::brakeHelp},
    {2, 2, "Stability Control:", &PlayerFile::stabilityControl},
    {9, 1, "Spin Recovery:", &PlayerFile::spinRecovery},
    {5, 1, "Invulnerability:", &PlayerFile::invulnerability},
    {4, 1, "Auto Clutch:", &PlayerFile::autoClutch},
    {3, 3, "Auto Shifting:", &PlayerFile::shiftMode},
    {0, 2, "Traction Control:", &PlayerFile::throttleControl},
    {1, 2, "Anti-lock Brakes:", &PlayerFile::antilockBrakes},
};
constexpr int32_t kAidKeyCount = static_cast<int32_t>(sizeof kAidKeys / sizeof kAidKeys[0]);

// Returns untranslated words for the caller to look up. Level 1 reads "On" when the aid has only
// two levels and "Low" when it has more, while the shift mode names its levels itself.
const char* LevelText(int32_t aid, int32_t level, int32_t maximum) {
  if (level == 0) return "Off";
  if (aid == kShiftModeAid) return level == 1 ? "Upshifts" : level == 2 ? "Downshifts" : "On";
  if (level == 1) return maximum == 1 ? "On" : "Low";
  return "High";
}

}  // namespace

void CycleDrivingAid(int32_t aid, int32_t* level, int32_t maximum, const char* label) {
  // The dictionary answers in one shared buffer: the label is copied before the next look-up.
  char name[512], text[512];
  FormatBounded(name, sizeof name - 1, "%s", gTextDictionary.Translate(label));
  // Tested before the level is touched, so a disallowed aid leaves the profile and the car as they
  // were.
  if (!gPlayerFile.IsAidAllowed(aid)) {
    FormatBounded(text, sizeof text - 1, "%s %s", name, gTextDictionary.Translate("Disallowed"));
    gMessageDisplay.PostMessageLine(text, 3, MessageDisplay::kColourByLevel, false);
    return;
  }
  int32_t next = *level + 1;
  // The test below zero also brings a bad stored level back into range: -5 steps to -4 and becomes
  // 0.
  if (next > maximum || next < 0) next = 0;
  // The shift mode skips its two middle levels, so the key switches between Off and On: 0 steps to
  // 1 and is raised to 3, and 3 steps to 4 and wraps to 0.
  if (aid == kShiftModeAid && next != 0 && next != 3) next = 3;
  *level = next;
  // Label and space are how the line posted below begins at every level, which is the text handed
  // to RemoveLine.
  FormatBounded(text, sizeof text - 1, "%s ", name);
  gMessageDisplay.RemoveLine(text, true);
  FormatBounded(text, sizeof text - 1, "%s %s", name, gTextDictionary.Translate(LevelText(aid, next, maximum)));
  gMessageDisplay.PostMessageLine(text, 3, MessageDisplay::kColourByLevel, false);
  // Has to follow the write to the level, or the car would take the old one.
  gHDVehicle.ImportDrivingAids();
}

void DynMan::HandleDrivingAidKeys() {
  race::NoteStep("DynMan::HandleDrivingAidKeys");
  if (!HasPlayerVehicle() || gOptions.IsFrontEndActive()) return;
  HWInput& in = gHWInput;
  if (in.KeyboardInUse()) {
    for (uint16_t entry : in.KeyEvents()) {
      // With the Ctrl bit cleared, Ctrl+F1 counts as F1.
      const int32_t code = entry & ~static_cast<int32_t>(Keyboard::kCtrl);
      if (code < kFirstAidKey || code >= kFirstAidKey + kAidKeyCount) continue;
      const AidKey& k = kAidKeys[code - kFirstAidKey];
      CycleDrivingAid(k.aid, &(gPlayerFile.*k.setting).value, k.maximum, k.label);
    }
  }
  HDVehicle& car = gHDVehicle;
  // The aid keys above have already acted by now; until the car is built, only the ignition toggle
  // remains of the other controls.
  if (!car.Built()) {
    if (in.ControlPressed(kIgnition)) speedLimiterUsable = !speedLimiterUsable;
    return;
  }
  if (in.ControlPressed(kLimiter) && speedLimiterUsable && car.engine.speedLimiter &&
      !car.controlState.aid[HDControls::kAutopit])
    car.SetSpeedLimiter(car.engine.limiterOn == 0, false);
  if (in.ControlPressed(kBiasForward)) car.AdjustBrakeBias(-1);
  if (in.ControlPressed(kBiasRearward)) car.AdjustBrakeBias(1);
  // Comes after the limiter test, so when both controls are pressed in one frame the limiter still
  // goes by the old permission.
  if (in.ControlPressed(kIgnition)) speedLimiterUsable = !speedLimiterUsable;
  if (in.ControlPressed(kStarter) && car.CanStartEngine()) car.StartEngine(false);
}
