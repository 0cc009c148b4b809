// The keyboard over the scripted input layer: key modes and repeat, modifier flags
// and the pending list, hold-offs, focus and recorded input, and Setup's failures.
// Frames are stepped by hand in 1/16 s, so the repeat sums are exact.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "engine/vidman.h"
#include "platform/input/scripted_layer.h"
#include "presentation/Replay.h"
#include "shell/autolaunch.h"
#include "shell/game.h"
#include "shell/hwinput.h"
#include "shell/osman.h"
#include "tests/support/reset_managers.h"

namespace {

using plat::input::Result;
constexpr float kFrame_s = 1.0f / 16.0f;
constexpr int32_t kEsc = 1, kEnter = 28, kA = 30, kB = 48, kQ = 16, kShift = 42, kCaps = 58, kSpace = 57;

// Tests write raw key bytes into a scripted device, Update reads them through the input layer, and
// the results are read back from the key states and the pending list. The keyboard opens the
// device only in Setup, so each test calls that before stepping frames.
class KeyboardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    swtest::ResetAllManagers();
    gVidMan.realElapsed = 4.0;
    script = std::make_shared<plat::input::Script>();
    dev = script->AddKeyboard("Keyboard");
    // The layer works on the same script object the fixture holds, so keys and faults set later in
    // a test reach the keyboard without another Setup.
    gHWInput.directInput = plat::input::MakeScriptedLayer(script);
  }
  void TearDown() override { swtest::ResetAllManagers(); }
  Keyboard& kb() { return gHWInput.keyboard; }
  // One frame with exactly these keys down; returns this frame's pending entries.
  std::vector<int32_t> Step(const std::vector<int32_t>& down) {
    std::fill(std::begin(script->Dev(dev).keys), std::end(script->Dev(dev).keys), uint8_t{0});
    for (int32_t k : down) script->Dev(dev).keys[k] = 0x80;
    // Update runs before the clock moves, so frame f of a test that starts at 4.0 sees the time
    // 4.0 + f / 16.
    kb().Update(kFrame_s);
    gVidMan.realElapsed += kFrame_s;
    return Pending();
  }
  // Entries are widened to int32_t for comparison and keep their modifier flags in the high bits.
  std::vector<int32_t> Pending() {
    return std::vector<int32_t>(kb().pending, kb().pending + kb().pendingCount);
  }
  std::shared_ptr<plat::input::Script> script;
  int32_t dev = 0;
};

TEST_F(KeyboardTest, KeyModesAndRepeat) {
  struct Case {
    const char* name;
    int32_t mode;
    std::vector<int32_t> eventFrames;
  };
  // Half a second is exactly 8 frames. The interval of 0.1 s is 1.6 frames, so a repeat comes on
  // the second frame and the excess is dropped; carrying it over would put an event on frame 13
  // instead of 14.
  const std::vector<Case> cases = {
      {"mode 1: press, 0.5 s, then every 0.1 s", 1, {0, 8, 10, 12, 14, 16}},
      {"mode 0: once", 0, {0}},
      {"mode 2: every frame", 2, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(kb().Setup(0, false), 0);
    // Setup puts the keys back to mode 1, so the mode has to be set after it.
    kb().SetAllKeyModes(c.mode);
    std::vector<int32_t> events;
    for (int32_t f = 0; f <= 16; ++f) {
      const std::vector<int32_t> pending = Step({kA});
      const bool event = (kb().keyState[kA] & Keyboard::kEvent) != 0;
      // The event bit and the pending entry must appear in the same frames; the held bit is set on
      // each frame the key is down.
      EXPECT_EQ(pending == std::vector<int32_t>{kA}, event) << "frame " << f;
      EXPECT_NE(kb().keyState[kA] & Keyboard::kHeld, 0);
      if (event) events.push_back(f);
    }
    EXPECT_EQ(events, c.eventFrames);
    Step({});
    EXPECT_EQ(kb().keyState[kA], 0);
  }
  // Either sign is accepted, and both times are stored as negative numbers.
  kb().SetKeyRepeat(0.3f, -0.04f);
  EXPECT_EQ(kb().repeatDelay, -0.3f);
  EXPECT_EQ(kb().repeatInterval, -0.04f);
}

TEST_F(KeyboardTest, ModifiersAndPendingEntries) {
  struct Case {
    const char* name;
    std::vector<std::vector<int32_t>> frames;  // keys down in each frame
    std::vector<int32_t> pending;              // the last frame's entries
  };
  // A modifier goes down one frame before the key, so its own press event is no longer in the last
  // frame's list. Shift and caps lock cancel each other on letters, and caps lock leaves other
  // keys alone. Both locks act while held and do not toggle: num lock's flag is gone once the key
  // is up.
  const std::vector<Case> cases = {
      {"shift + A", {{kShift}, {kShift, kA}}, {kA | 0x8000}},
      {"right shift + A", {{54}, {54, kA}}, {kA | 0x8000}},
      {"caps lock held + A", {{kCaps}, {kCaps, kA}}, {kA | 0x8000}},
      {"shift and caps lock + A", {{kShift, kCaps}, {kShift, kCaps, kA}}, {kA}},
      {"caps lock leaves non-letters", {{kCaps}, {kCaps, 2, 26, 39, 51}}, {2, 26, 39, 51}},
      {"caps lock + Q and M", {{kCaps}, {kCaps, kQ, 50}}, {kQ | 0x8000, 50 | 0x8000}},
      {"left ctrl", {{29}, {29, kA}}, {kA | 0x1000}},
      {"right ctrl", {{157}, {157, kA}}, {kA | 0x1000}},
      {"left alt", {{56}, {56, kA}}, {kA | 0x2000}},
      {"right alt gives no flag", {{184}, {184, kA}}, {kA}},
      {"num lock held", {{69}, {69, kA}}, {kA | 0x4000}},
      {"num lock released", {{69}, {}, {kA}}, {kA}},
      {"modifiers flag themselves", {{kShift, 29}}, {29 | 0x9000, kShift | 0x9000}},
      {"code order", {{kB, kA, kQ}}, {kQ, kA, kB}},
      {"code 0 never", {{0}}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(kb().Setup(0, false), 0);
    std::vector<int32_t> pending;
    // Each step overwrites the result, so only the last frame's entries are compared.
    for (const std::vector<int32_t>& keys : c.frames) pending = Step(keys);
    EXPECT_EQ(pending, c.pending);
    // Code 0 must stay clear even when the device reports it down, as the last case does.
    EXPECT_EQ(kb().keyState[0], 0);
    Step({});
  }
}

TEST_F(KeyboardTest, ThePendingListKeepsTheFirst24) {
  ASSERT_EQ(kb().Setup(0, false), 0);
  std::vector<int32_t> keys, first;
  for (int32_t k = 100; k < 130; ++k) keys.push_back(k);
  // Thirty keys go down at once, 100 to 129; entries are added in code order, so 100 to 123 are
  // kept and the other 6 are counted as overflows.
  first.assign(keys.begin(), keys.begin() + Keyboard::kPendingMax);
  EXPECT_EQ(Step(keys), first);
  // Overflow costs a key only its list entry: its state still carries the held and event bits.
  for (int32_t k : keys) EXPECT_EQ(kb().keyState[k], Keyboard::kHeld | Keyboard::kEvent) << k;
  EXPECT_EQ(kb().pendingOverflows, 6);
  // The keys are still held in mode 1, so no new events arise in this frame, and the overflow
  // count keeps its total instead of starting again.
  EXPECT_TRUE(Step(keys).empty());
  EXPECT_EQ(kb().pendingOverflows, 6);
}

TEST_F(KeyboardTest, HoldOffs) {
  struct Case {
    const char* name;
    std::vector<float> holdOffs;  // consumed in turn after frame 0
    std::vector<int32_t> heldWith;
    std::vector<int32_t> eventFrames;
    std::vector<int32_t> pendingAfter;  // frame 0's entries after consuming
  };
  // Consuming at frame 0 with 0.25 s silences the key for 4 frames. Frame 4 then counts as a new
  // press, the 0.5 s delay leads to frame 12 and the interval to 14. A second call with 0 replaces
  // the first hold-off, so the new press comes at frame 1. The list entry is zeroed in place, but
  // only if it equals the code without flags.
  const std::vector<Case> cases = {
      {"0.25 s, then a fresh press and delay", {0.25f}, {}, {0, 4, 12, 14}, {0}},
      {"hold-off 0 clears it", {0.25f, 0.0f}, {}, {0, 1, 9, 11, 13}, {0}},
      {"only the bare entry", {0.25f}, {kShift}, {0, 4, 12, 14}, {kEnter | 0x8000, kShift | 0x8000}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(kb().Setup(0, false), 0);
    kb().Reset();  // the last case's hold-off
    // Restarting the clock gives each case the same frame times, which is why the old hold-offs
    // must be cleared first.
    gVidMan.realElapsed = 4.0;
    std::vector<int32_t> down = c.heldWith;
    down.push_back(kEnter);
    std::vector<int32_t> events;
    // The frame is written out here instead of calling Step, because the key has to be consumed
    // after Update and before the clock moves.
    for (int32_t f = 0; f <= 14; ++f) {
      std::fill(std::begin(script->Dev(dev).keys), std::end(script->Dev(dev).keys), uint8_t{0});
      for (int32_t k : down) script->Dev(dev).keys[k] = 0x80;
      kb().Update(kFrame_s);
      if (f == 0) {
        for (float h : c.holdOffs) kb().ConsumeKey(kEnter, h);
        // The state is cleared although the key is still physically down.
        EXPECT_EQ(kb().keyState[kEnter], 0);
        EXPECT_EQ(Pending(), c.pendingAfter);
      } else if ((kb().keyState[kEnter] & Keyboard::kEvent) != 0) {
        events.push_back(f);
      }
      // Consuming the key wiped the event bit of frame 0, so that first press is recorded by hand.
      if (f == 0) events.push_back(0);
      gVidMan.realElapsed += kFrame_s;
    }
    EXPECT_EQ(events, c.eventFrames);
    Step({});
  }
  // Codes outside 0 to 255 must be ignored and not used as an index.
  for (int32_t code : {-1, 256, 1 << 20}) kb().ConsumeKey(code, 1.0f);  // nothing (ASan watches)
  kb().Reset();
  for (float h : kb().holdOff) EXPECT_EQ(h, 0.0f);
}

TEST_F(KeyboardTest, FocusAndRecordedInput) {
  ASSERT_EQ(kb().Setup(0, false), 0);
  kb().keyModes[kA] = 2;
  Step({kA, kB});
  // Without focus the device's release of both keys goes unseen: the states freeze as they were,
  // event bits included, while the pending list is empty. The release is noticed on the first
  // frame with focus again.
  gOSMan.keyboardFocus = false;
  EXPECT_TRUE(Step({}).empty());
  EXPECT_EQ(kb().keyState[kA], Keyboard::kHeld | Keyboard::kEvent);  // a mode-2 key stays on
  EXPECT_EQ(kb().keyState[kB], Keyboard::kHeld | Keyboard::kEvent);
  gOSMan.keyboardFocus = true;
  Step({});
  EXPECT_EQ(kb().keyState[kA], 0);

  struct Case {
    const char* name;
    bool autoLaunch, focus;
    std::vector<int32_t> recorded, device;
    std::vector<int32_t> pending;
  };
  // With focus, recorded keys replace the device's, except that ESC comes from the device and a
  // recorded ESC is dropped. Without focus the recording is used whole, ESC included. Under
  // auto-launch a recorded ESC also counts, and SPACE on the device is reported as ESC.
  const std::vector<Case> cases = {
      {"keys from the recording", false, true, {kA}, {kB}, {kA}},
      {"ESC from the device", false, true, {kA}, {kEsc}, {kEsc, kA}},
      {"recorded ESC ignored", false, true, {kEsc}, {}, {}},
      {"unfocused: recording alone", false, false, {kEsc, kA}, {}, {kEsc, kA}},
      {"auto-launch: device SPACE", true, true, {}, {kSpace}, {kEsc}},
      {"auto-launch: device ESC", true, true, {}, {kEsc}, {kEsc}},
      {"auto-launch: recorded ESC stays", true, true, {kEsc}, {}, {kEsc}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(kb().Setup(0, false), 0);
    gReplayManager.mode = 2;
    gReplayManager.helper.mode = 2;
    gAutoLaunch.launched = c.autoLaunch;
    gOSMan.keyboardFocus = c.focus;
    std::fill(std::begin(gReplayManager.helper.keyState), std::end(gReplayManager.helper.keyState), uint8_t{0});
    for (int32_t k : c.recorded) gReplayManager.helper.keyState[k] = 0x80;
    EXPECT_EQ(Step(c.device), c.pending);
    // Playback is switched off and focus restored before the empty step, so that step reads the
    // released device and not the recording, and the next case starts with no key held.
    gReplayManager.mode = 0;
    gOSMan.keyboardFocus = true;
    Step({});
  }

  // A local auto-launch session in the Run phase: only ESC or recorded keys are appended.
  gAutoLaunch.launched = true;
  gAutoLaunch.mode = AutoLaunch::kQuickRace;
  gGame.phase = Game::kRun;
  EXPECT_EQ(Step({kEsc, kA}), std::vector<int32_t>{kEsc});
  // The limit applies to the list alone; the state of A still shows its press.
  EXPECT_EQ(kb().keyState[kA], Keyboard::kHeld | Keyboard::kEvent);
  // A must be released here, or the recorded A below would be a continued hold in mode 1 and give
  // no event.
  Step({});
  gReplayManager.mode = 2;
    gReplayManager.helper.mode = 2;
  std::fill(std::begin(gReplayManager.helper.keyState), std::end(gReplayManager.helper.keyState), uint8_t{0});
  gReplayManager.helper.keyState[kA] = 0x80;
  EXPECT_EQ(Step({}), std::vector<int32_t>{kA});
}

TEST_F(KeyboardTest, SetupFailures) {
  struct Case {
    const char* name;
    // A fault marked once lets the second attempt succeed, which is how the retry of the
    // cooperative level is told apart from a lasting failure.
    std::vector<std::pair<const char*, bool>> faults;  // operation, once
    bool keyboard;
    int32_t result;
    // Failure and an open device can go together: when a step after creation fails, Setup returns
    // -1 and the device stays set.
    bool open;
  };
  const std::vector<Case> cases = {
      {"opens", {}, true, 0, true},
      {"no keyboard enumerated", {}, false, -1, false},
      {"enumeration", {{"EnumDevices", false}}, true, -1, false},
      {"create", {{"CreateDevice", false}}, true, -1, false},
      {"first cooperative level", {{"SetCooperativeLevel", true}}, true, 0, true},
      {"both cooperative levels", {{"SetCooperativeLevel", false}}, true, -1, true},
      {"capabilities", {{"GetCapabilities", false}}, true, -1, true},
      {"data format", {{"SetDataFormat", false}}, true, -1, true},
      {"acquire", {{"Acquire", true}}, true, -1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    swtest::ResetAllManagers();
    script = std::make_shared<plat::input::Script>();
    if (c.keyboard) dev = script->AddKeyboard("Keyboard");
    // The pad is always present, so the case without a keyboard also shows that another device is
    // not taken in its place.
    script->AddController("Pad");
    gHWInput.directInput = plat::input::MakeScriptedLayer(script);
    for (const auto& [op, once] : c.faults) script->Fail(op, Result::kFailed, 1, once);
    EXPECT_EQ(kb().Setup(0, false), c.result);
    EXPECT_EQ(kb().device.device != nullptr, c.open);
    // The mode word, key modes and repeat delay get their defaults even when Setup fails.
    EXPECT_EQ(kb().modeWord, 1);
    EXPECT_EQ(kb().keyModes[kA], 1);
    EXPECT_EQ(kb().repeatDelay, -0.5f);
    if (c.result != 0 || !c.open) continue;
    // The first read acquires a device that was not.
    script->calls.clear();
    EXPECT_EQ(Step({kA}), std::vector<int32_t>{kA});
    EXPECT_TRUE(script->Dev(dev).acquired);
  }
  // Acquire failed at Setup: the first read acquires and reads again.
  script->ClearFaults();
  // This goes on with the device from the table's last row, so that row must stay last and must
  // leave a device open.
  script->Dev(dev).acquired = false;
  script->calls.clear();
  EXPECT_EQ(Step({kB}), std::vector<int32_t>{kB});
  EXPECT_EQ(script->calls, (std::vector<std::string>{"GetDeviceState Keyboard", "Acquire Keyboard",
                                                     "GetDeviceState Keyboard"}));
  kb().Release();
  EXPECT_EQ(kb().device.type, 0);
  EXPECT_EQ(script->calls.back(), "Release Keyboard");
}

TEST_F(KeyboardTest, CooperativeLevelFollowsTheWindowedFlag) {
  struct Case {
    bool windowed;
    bool firstFails;
    uint32_t flags;
  };
  const uint32_t common = plat::input::kNonExclusive | plat::input::kNoWinKey;
  // A windowed program asks for background access first and a full-screen one for foreground. If
  // that is refused, the other is tried: windowed with a first failure ends up with foreground.
  const std::vector<Case> cases = {
      {true, false, common | plat::input::kBackground},
      {false, false, common | plat::input::kForeground},
      {true, true, common | plat::input::kForeground},
      {false, true, common | plat::input::kBackground},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.windowed << c.firstFails);
    // An unused fault from an earlier case would otherwise change which attempt succeeds.
    script->ClearFaults();
    if (c.firstFails) script->Fail("SetCooperativeLevel", Result::kFailed, 1, true);
    EXPECT_EQ(kb().Setup(7, c.windowed), 0);
    EXPECT_EQ(script->Dev(dev).cooperativeFlags, c.flags);
    kb().Release();
  }
}

TEST_F(KeyboardTest, AFailingReadKeepsStatesAndEmptiesTheList) {
  ASSERT_EQ(kb().Setup(0, false), 0);
  kb().keyModes[kA] = 2;
  EXPECT_EQ(Step({kA}), std::vector<int32_t>{kA});
  // Both faults last, so the read fails and so does the attempt to acquire. No second read
  // follows, and A keeps its held and event bits although the script has released it.
  script->Fail("GetDeviceState", Result::kInputLost);
  script->Fail("Acquire", Result::kFailed);
  script->calls.clear();
  EXPECT_TRUE(Step({}).empty());
  EXPECT_EQ(kb().keyState[kA], Keyboard::kHeld | Keyboard::kEvent);
  EXPECT_EQ(script->calls, (std::vector<std::string>{"GetDeviceState Keyboard", "Acquire Keyboard"}));
}

}  // namespace
