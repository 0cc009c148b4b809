// Binding by pressing: axes moved from their recorded rest (with the pedal centres
// they set), buttons and hats of both slots, the last test winning, the controller
// over a key, and the keys the controls page may store.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "shell/hwinput.h"
#include "shell/plrfile.h"
#include "tests/support/reset_managers.h"

namespace {

// The centres in the table are 0.0, 0.5 and 1.0, so a negative value can't be mistaken for one; it
// makes a case skip the centre check.
constexpr float kNoCentre = -9.0f;

class InputDetectionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    swtest::ResetAllManagers();
    gPlayerFile.ResetForTest();
  }
  void TearDown() override { swtest::ResetAllManagers(); }
  // Both slots' axes read their raw value as the fraction of their range.
  static void Rest(float rest) {
    // Replacing the whole controller also drops the buttons, flags and hats an earlier case set,
    // so each case starts from axes at rest alone.
    for (GameController& c : gHWInput.controllers) {
      c = GameController();
      for (int32_t a = 0; a < GameController::kAxes; ++a) {
        c.rawMinimum[a] = 0.0f;
        c.rawScale[a] = 1.0f;
        c.raw[a] = rest;
      }
      // A hat at -1 is centred. Zero is a direction, so a zeroed hat would count as pushed once
      // its flag is set.
      for (int32_t& h : c.hats) h = -1;
    }
  }
  static void Move(int32_t slot, int32_t axis, float at) { gHWInput.controllers[slot].raw[axis] = at; }
};

TEST_F(InputDetectionTest, ControllerInputs) {
  struct Case {
    const char* name;
    float rest;
    std::function<void()> act;
    // Axis ids come in plus and minus pairs: axis 0 of the first slot gives 1 and 2, and axis 2
    // plus gives 2 * 2 + 1 = 5.
    int32_t id;            // -1: nothing found
    const char* text;
    int32_t slot, axis;    // the centre setting that changes
    float centre;
  };
  // From a rest of 0.5, a move of 0.36 is found and one of 0.34 is not. When an axis is found, a
  // rest at either end becomes its centre (0.0 or 1.0), while 0.075 and 0.925 are already far
  // enough inside to give 0.5.
  const Case cases[] = {
      {"X pushed right", 0.5f, [] { Move(0, 0, 0.86f); }, 1, "JOY1 X+", 0, 0, 0.5f},
      {"X pushed left", 0.5f, [] { Move(0, 0, 0.14f); }, 2, "JOY1 X-", 0, 0, 0.5f},
      {"moved 0.34 is not enough", 0.5f, [] { Move(0, 0, 0.84f); }, -1, "?", 0, 0, kNoCentre},
      {"pedal at the low end", 0.0f, [] { Move(0, 2, 0.9f); }, 5, "JOY1 Z+", 0, 2, 0.0f},
      {"pedal just above the low end", 0.075f, [] { Move(0, 2, 0.9f); }, 5, "JOY1 Z+", 0, 2, 0.5f},
      {"pedal at the high end pulled back", 1.0f, [] { Move(1, 7, 0.1f); }, 109, "JOY2 S1-", 1, 7, 1.0f},
      {"pedal just below the high end", 0.925f, [] { Move(1, 7, 0.1f); }, 109, "JOY2 S1-", 1, 7, 0.5f},
      {"slot 2 button over slot 1 axis", 0.5f,
       [] {
         // Both inputs are active at once. The full axis push would be found by itself, but the
         // button in the other slot replaces it as the result.
         Move(0, 1, 1.0f);
         gHWInput.controllers[1].buttons[3] = 0x80;
       },
       45, "JOY2 B4", 0, 1, 0.5f},
      {"hat right", 0.5f,
       [] {
         gHWInput.controllers[0].flags = GameController::kPresent | GameController::kHatBits[0];
         gHWInput.controllers[0].hats[0] = 9000;
       },
       71, "JOY1 P0R", 0, 0, kNoCentre},
      {"a hat the controller lacks", 0.5f,
       [] {
         // The flags announce hat 0 while hat 1 is the one pushed, so only the missing flag bit
         // keeps this direction from being reported.
         gHWInput.controllers[1].flags = GameController::kPresent | GameController::kHatBits[0];
         gHWInput.controllers[1].hats[1] = 0;
       },
       -1, "?", 0, 0, kNoCentre},
      {"nothing", 0.5f, [] {}, -1, "?", 0, 0, kNoCentre},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The previous case may have left a centre of 0.0 or 1.0, and the check after the recording
    // pass expects 0.5.
    gPlayerFile.ResetForTest();
    Rest(c.rest);
    char name[16] = "?";
    int32_t id = 0;
    EXPECT_FALSE(gHWInput.DetectControllerInput(name, sizeof name, id, true));  // records the rest
    EXPECT_EQ(gHWInput.axisRest[c.slot][c.axis], c.rest);
    // Recording the rest must not touch the centre, even with a pedal resting at 0.0; it changes
    // only once a moved axis is found.
    EXPECT_EQ(gPlayerFile.axisCenter[c.slot][c.axis].value, 0.5f);
    c.act();
    EXPECT_EQ(gHWInput.DetectControllerInput(name, sizeof name, id, false), c.id != -1);
    EXPECT_EQ(id, c.id);
    EXPECT_STREQ(name, c.text);
    if (c.centre != kNoCentre) {
      EXPECT_EQ(gPlayerFile.axisCenter[c.slot][c.axis].value, c.centre);
    }
    // The rest stays until the next record; recording the moved axes finds no axis.
    EXPECT_EQ(gHWInput.DetectControllerInput(name, sizeof name, id, false), c.id != -1);
    EXPECT_EQ(id, c.id);
    // Buttons and hats have no recorded rest, so they are found again even by a recording call. A
    // moved axis then equals its new rest and the id drops to -1.
    const bool axisFound = (c.id >= 1 && c.id <= 12) || c.id >= 102;
    gHWInput.DetectControllerInput(name, sizeof name, id, true);
    EXPECT_EQ(id, axisFound ? -1 : c.id);
  }
}

TEST_F(InputDetectionTest, ControllerBeforeKeyAndNamesCut) {
  struct Case {
    const char* name;
    bool button;
    uint16_t key;  // 0: none pending
    // The size counts the terminator: 4 bytes hold "JOY" and 3 hold "SP".
    size_t bytes;
    bool found;
    int32_t kind, code;
    const char* text;
  };
  // Kind 1 is a controller input and kind 0 a key. The entry 0x801E is key 30 with the flag
  // 0x8000, which must not reach the returned code.
  const Case cases[] = {
      {"button and key: the button", true, 30, 16, true, 1, 13, "JOY1 B1"},
      {"key alone", false, 0x801E, 16, true, 0, 30, "A"},
      {"name cut", true, 0, 4, true, 1, 13, "JOY"},
      {"key name cut", false, 57, 3, true, 0, 57, "SP"},
      {"neither", false, 0, 16, false, -5, -5, "?"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rest(0.5f);
    gHWInput.keyboard = Keyboard();
    gHWInput.keyboard.modeWord = Keyboard::kFocusGame;
    if (c.key != 0) gHWInput.keyboard.pending[gHWInput.keyboard.pendingCount++] = c.key;
    gHWInput.controllers[0].buttons[0] = c.button ? 0x80 : 0;
    char name[24];
    // The buffer is larger than the largest size passed (16), so the byte just past the allowed
    // part can be checked for an untouched '#'.
    std::memset(name, '#', sizeof name);
    std::strcpy(name, "?");
    // No valid result is -5, so the last case proves that a failed search leaves both outputs as
    // they were.
    int32_t kind = -5, code = -5;
    EXPECT_EQ(gHWInput.DetectPressedInput(name, c.bytes, kind, code, true), c.found);
    EXPECT_EQ(kind, c.kind);
    EXPECT_EQ(code, c.code);
    EXPECT_STREQ(name, c.text);
    EXPECT_EQ(name[c.bytes], '#') << "written past the buffer";
  }
}

TEST_F(InputDetectionTest, BindableKeys) {
  // Refused codes give -1 and code 1 becomes 89, which the key table names "N.A."; other codes
  // pass unchanged, even those outside 0 to 255, such as -2 or 299.
  std::vector<int32_t> refused = {21, 29, 42, 49, 54, 87, 88, 156, 157, 197, 199, 201, 207, 209, 210, 211};
  for (int32_t k = 58; k <= 83; ++k) refused.push_back(k);
  for (int32_t code = -2; code < 300; ++code) {
    SCOPED_TRACE(code);
    int32_t want = code;
    if (code == 1) want = 89;
    for (int32_t r : refused)
      if (code == r) want = -1;
    EXPECT_EQ(HWInput::FilterBindableKey(code), want);
  }
  EXPECT_EQ(HWInput::FilterBindableKey(0), 0);
  EXPECT_EQ(HWInput::FilterBindableKey(30), 30);
  EXPECT_EQ(HWInput::FilterBindableKey(212), 212);
}

}  // namespace
