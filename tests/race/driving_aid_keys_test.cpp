// The local player's driving-aid keys: F1-F9 cycle the profile's aids with their
// message lines, and the limiter, brake-bias, ignition and starter controls reach
// the high-detail car.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/text_dictionary.h"
#include "frontend/options.h"
#include "presentation/message_display.h"
#include "race/dynman.h"
#include "shell/hwinput.h"
#include "shell/plrfile.h"
#include "tests/support/input_support.h"
#include "tests/support/reset_managers.h"
#include "vehicle/hdvehicle.h"

namespace {

// Drives gDynMan.HandleDrivingAidKeys one press at a time, either from a queued keyboard entry or
// from a control's state, then reads the result out of the profile, the message display and
// gHDVehicle. These are all globals, so the managers are reset before and after each test. SetUp
// must open the scripted keyboard before a key is pressed. The numbers below index
// gHWInput.controls and are not key codes.
constexpr int32_t kIgnition = 43, kStarter = 44, kBiasForward = 45, kBiasRearward = 46, kLimiter = 47;

class AidKeysTest : public ::testing::Test {
 protected:
  void SetUp() override {
    swtest::ResetAllManagers();
    swtest::OpenScriptedKeyboard();
    gHWInput.keyboard.modeWord |= Keyboard::kFocusGame;
  }
  void TearDown() override { swtest::ResetAllManagers(); }
  static std::vector<std::string> Texts() {
    std::vector<std::string> out;
    for (const MessageDisplay::Line& l : gMessageDisplay.Lines()) out.push_back(l.text);
    return out;
  }
  // One pending entry this frame: the code with its modifier flags.
  static void Press(int32_t entry) {
    // The scripted event takes the bare key code from the low byte, while the pending entry keeps
    // the modifier flags as well and so has to fit in 16 bits.
    swtest::SetKeyEvents({entry & 0xFF});
    gHWInput.keyboard.pending[0] = static_cast<uint16_t>(entry);
    gDynMan.HandleDrivingAidKeys();
    // Clears the scripted events so that the next press starts with no key left over.
    swtest::SetKeyEvents({});
  }
  // The state is 1 for a single call and then 0 again, so each call counts as one press: two in a
  // row switch the limiter on and off.
  static void Control(int32_t control) {
    gHWInput.controls[control].state = 1;
    gDynMan.HandleDrivingAidKeys();
    gHWInput.controls[control].state = 0;
  }
};

TEST_F(AidKeysTest, FunctionKeysCycleTheProfilesAids) {
  PlayerFile& p = gPlayerFile;
  struct Row {
    const char* name;
    int32_t code;
    IntSetting* setting;
    int32_t from, to;
    const char* line;
  };
  // Codes run from 59 for F1 to 67 for F9, so 65 is F7. Each row sets its own starting level and
  // does not depend on the row before. A level wraps to 0 after its last: throttleControl goes
  // from 2 to 0, spinRecovery already from 1.
  const Row rows[] = {
      {"Auto Shifting from off is fully automatic", 65, &p.shiftMode, 0, 3, "Auto Shifting: On"},
      {"and off again", 65, &p.shiftMode, 3, 0, "Auto Shifting: Off"},
      {"Shift Mode 4 steps round to off", 65, &p.shiftMode, 4, 0, "Auto Shifting: Off"},
      {"Ctrl with F1 counts", 59 | Keyboard::kCtrl, &p.steeringHelp, 0, 1, "Steering Help: Low"},
      {"F2 to high", 60, &p.brakeHelp, 1, 2, "Braking Help: High"},
      {"spin recovery has two levels", 62, &p.spinRecovery, 0, 1, "Spin Recovery: On"},
      {"and its second is off", 62, &p.spinRecovery, 1, 0, "Spin Recovery: Off"},
      {"F5", 63, &p.invulnerability, 0, 1, "Invulnerability: On"},
      {"F6", 64, &p.autoClutch, 1, 0, "Auto Clutch: Off"},
      {"F8", 66, &p.throttleControl, 2, 0, "Traction Control: Off"},
      {"F9", 67, &p.antilockBrakes, 1, 2, "Anti-lock Brakes: High"},
      {"F3", 61, &p.stabilityControl, 0, 1, "Stability Control: Low"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    // Emptied for each row, because the comparison below expects exactly one line.
    gMessageDisplay.ResetForTest();
    r.setting->value = r.from;
    Press(r.code);
    EXPECT_EQ(r.setting->value, r.to);
    EXPECT_EQ(Texts(), std::vector<std::string>{r.line});
  }
  // The car takes its aids again.
  p.shiftMode.value = 0;
  p.autoClutch.value = 0;
  Press(65);
  EXPECT_EQ(gHDVehicle.controlState.aid[HDControls::kShiftMode], 3);
  // The profile's auto clutch was set to 0 and only F7 was pressed, yet the car gets 1: fully
  // automatic shifting brings the clutch with it.
  EXPECT_EQ(gHDVehicle.controlState.aid[HDControls::kAutoClutch], 1);
  // The older line with the label goes first; other lines stay.
  gMessageDisplay.ResetForTest();
  gMessageDisplay.PostMessageLine("Pit lane open", 3, MessageDisplay::kColourByLevel, false);
  p.brakeHelp.value = 0;
  Press(60);
  // Braking help goes 0, 1, 2; the line for level 1 is replaced, so only the one for High remains.
  Press(60);
  EXPECT_EQ(Texts(), (std::vector<std::string>{"Pit lane open", "Braking Help: High"}));
  // Code 68 (F10) and keys with Shift are none of them.
  Press(68);
  Press(59 | Keyboard::kShift);
  // The display was not emptied, so these are the two lines from above; a steering help change
  // would have added a third.
  EXPECT_EQ(Texts().size(), 2u);
}

TEST_F(AidKeysTest, ADisallowedAidKeepsItsLevel) {
  gPlayerFile.settingsType.value = PlayerFile::kMulti;
  // Clears bit 2 alone, the bit for stability control, and leaves the other aids allowed. The
  // press is still answered with a message, but the level stays at 1.
  gPlayerFile.multiAllowedAids.value = ~(1 << 2);
  gPlayerFile.stabilityControl.value = 1;
  Press(61);
  EXPECT_EQ(gPlayerFile.stabilityControl.value, 1);
  EXPECT_EQ(Texts(), std::vector<std::string>{"Stability Control: Disallowed"});
}

TEST_F(AidKeysTest, NothingWithTheFrontEndOrWithoutAPlayer) {
  gPlayerFile.steeringHelp.value = 0;
  gOptions.frontEndActive = true;
  Press(59);
  // Cleared before the second press, so that the absent player alone has to stop it. Had either
  // press got through, steering help would have left 0.
  gOptions.frontEndActive = false;
  gPlayerFile.noPlayer = 1;
  Press(59);
  EXPECT_EQ(gPlayerFile.steeringHelp.value, 0);
  EXPECT_TRUE(Texts().empty());
}

TEST_F(AidKeysTest, LimiterBiasIgnitionAndStarter) {
  HDVehicle& h = gHDVehicle;
  h.MarkBuiltForTest();
  h.engine.speedLimiter = 1;
  Control(kLimiter);
  EXPECT_EQ(h.engine.limiterOn, 1);
  Control(kLimiter);
  EXPECT_EQ(h.engine.limiterOn, 0);
  // Ignition takes the limiter away, and gives it back.
  Control(kIgnition);
  Control(kLimiter);
  EXPECT_EQ(h.engine.limiterOn, 0);
  Control(kIgnition);
  // Not with Autopit, nor on a car without a limiter.
  h.controlState.aid[HDControls::kAutopit] = 1;
  Control(kLimiter);
  EXPECT_EQ(h.engine.limiterOn, 0);
  // Autopit goes off before the limiter is removed, so each of the two conditions is shown to
  // block the press by itself.
  h.controlState.aid[HDControls::kAutopit] = 0;
  h.engine.speedLimiter = 0;
  Control(kLimiter);
  EXPECT_EQ(h.engine.limiterOn, 0);

  h.onboardBrakeBias = 1;
  // Index 2 of 5 leaves room on both sides: one press forward gives 1, two rearward give 3, and no
  // step meets an end of the range.
  h.rearBrake.min = 0.3, h.rearBrake.step = 0.05, h.rearBrake.count = 5, h.rearBrake.index = 2;
  Control(kBiasForward);
  EXPECT_EQ(h.rearBrake.index, 1);
  Control(kBiasRearward);
  Control(kBiasRearward);
  EXPECT_EQ(h.rearBrake.index, 3);

  // The starter only when the engine may start.
  h.fuelLoad = 10;
  // Fuel, engine life and the starter are all in place before the first press, so engineOn is the
  // only difference between the two attempts.
  h.engine.life = 1;
  h.engine.onboardStarter = 1;
  h.driveline.lowIdle = 80;
  h.engine.starterTiming[0] = 1;
  Control(kStarter);
  EXPECT_EQ(h.engine.starterTimer, 0);  // switched off: no start
  h.driveline.engineOn = true;
  Control(kStarter);
  EXPECT_GT(h.engine.starterTimer, 0);
  h.ResetForTest();
}

}  // namespace
