// The input manager over the scripted layer, frames stepped by hand: the input
// sources, binding the 61 controls from the profile, their evaluation, the vehicle
// model's ramped controls and the manager's phases.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "common/trace.h"
#include "net/NetComm.h"
#include "net/net_comm_impl.h"
#include "platform/input/fake_kernel.h"
#include "platform/input/scripted_layer.h"
#include "shell/autolaunch.h"
#include "shell/game.h"
#include "shell/hwinput.h"
#include "shell/plrfile.h"
#include "tests/support/reset_managers.h"
#include "tests/support/test_support.h"

namespace {

// One sixteenth is exact in binary, so the step given to PollDevices carries no rounding of its
// own.
constexpr float kFrame_s = 1.0f / 16.0f;
// The two kinds of a profile pair. They are not the binding's kinds: a source pair ends up as
// ControlBinding::kButton or kAxis, depending on what its id names.
constexpr int32_t kKey = 0, kSource = 1;
// Codes that index both the scripted key array and the keyboard's mode table. kA is Accelerate and
// kZ is Brake without any binding by the test.
constexpr int32_t kA = 30, kP = 25, kZ = 44, kLeftArrow = 203;

// The manager, the profile and the game phase are globals shared by the whole process, so they are
// reset before and after each test. Tests change the script between frames, and the next poll
// reads the change through the scripted layer.
class HWInputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    swtest::ResetAllManagers();
    gGame.phase = Game::kSetup;
    script = std::make_shared<plat::input::Script>();
    kb = script->AddKeyboard("Keyboard");
    // The order of adding decides the slot: the first pad feeds the JOY1 sources, the second the
    // JOY2 sources.
    pads[0] = script->AddController("Pad 1", 1);
    pads[1] = script->AddController("Pad 2", 4);
    // Axes 0..2000 centred at 1000, no dead zone, linear: raw 1000 + 1000 v reads v.
    for (int32_t c = 0; c < 2; ++c) {
      plat::input::ScriptedDevice& d = script->Dev(pads[c]);
      for (int32_t a = 0; a < plat::input::kAxes; ++a) {
        d.rangeMin[a] = 0;
        d.rangeMax[a] = 2000;
        // The resting position must be set by hand: with this range a raw 0 reads as -1, a full
        // push to the negative side.
        d.state.axes[a] = 1000;
        gPlayerFile.axisDeadZone[c][a].value = 0.0f;
        gPlayerFile.axisSensitivity[c][a].value = 0.5f;
        gPlayerFile.axisCenter[c][a].value = 0.5f;
      }
    }
    // The lambda holds its own share of the script, and each call makes a new layer over it. Setup
    // can therefore run again, as in Reinitialize, and find the same devices.
    gHWInput.layerForTest = [s = script](int32_t&) { return plat::input::MakeScriptedLayer(s); };
  }
  void TearDown() override {
    gTrace.Close();
    swtest::ResetAllManagers();
  }
  // Setup, Init and Restart as at an event's start; then the race runs.
  void Start() {
    // A failed ASSERT here leaves only Start, not the calling test. Bindings and axis settings
    // have to be in the profile before this point, since they are taken over during these calls.
    ASSERT_EQ(gHWInput.Setup(), 0);
    gHWInput.Init();
    gHWInput.Restart();
    gGame.phase = Game::kRun;
  }
  // One frame with a fixed time step. Polling comes first because the evaluation reads the source
  // values that the poll has just stored.
  void Frame() {
    gHWInput.PollDevices(kFrame_s);
    gHWInput.EvaluateControls();
  }
  // Sets the complete keyboard state: a key missing from the list is released. The high bit, 0x80,
  // marks a key as down.
  void Keys(const std::vector<int32_t>& down) {
    for (uint8_t& k : script->Dev(kb).keys) k = 0;
    for (int32_t k : down) script->Dev(kb).keys[k] = 0x80;
  }
  plat::input::ControllerState& Pad(int32_t slot) { return script->Dev(pads[slot]).state; }
  // Buttons count from 0 here but from 1 in the source names, so b = 0 on slot 0 is JOY1 B1,
  // source 13, and on slot 1 JOY2 B1, source 42.
  void Button(int32_t slot, int32_t b, bool down) { Pad(slot).buttons[b] = down ? 0x80 : 0; }
  // Writes the profile only. The manager's controls change at the next Start or BindAllControls,
  // and the order of Bind calls has no effect.
  static void Bind(int32_t control, int32_t kind, int32_t code) { gPlayerFile.controls[control].Set(kind, code); }
  static const ControlBinding& Control(int32_t i) { return gHWInput.controls[i]; }

  std::shared_ptr<plat::input::Script> script;
  int32_t kb = 0;
  int32_t pads[2] = {};
};

TEST_F(HWInputTest, SourceNamesById) {
  // The table typed from its rows: 0 none, JOY1 halves and buttons, 29 none, JOY2,
  // 58-59 none, the mouse, the hats, the sliders.
  std::vector<std::string> want = {"N.A."};
  const char* axes[] = {"X", "Y", "Z", "RX", "RY", "RZ"};
  for (const char* joy : {"JOY1", "JOY2"}) {
    // Each axis takes two ids, plus before minus. JOY1 X+ is 1, X- is 2, RZ- is 12, and B1 follows
    // at 13; JOY2 repeats the pattern from 30, with its B1 at 42.
    for (const char* a : axes)
      for (const char* h : {"+", "-"}) want.push_back(std::string(joy) + " " + a + h);
    for (int b = 1; b <= 16; ++b) want.push_back(std::string(joy) + " B" + std::to_string(b));
    want.push_back("N.A.");
  }
  want.push_back("N.A.");
  for (const char* m : {"X+", "X-", "Y+", "Y-", "Z+", "Z-", "A", "B", "C", "D"}) want.push_back(std::string("MOUSE ") + m);
  // Four ids a hat and sixteen a pad, starting at 70: JOY2 P3L is 70 + 16 + 3 * 4 + 3 = 101.
  for (const char* joy : {"JOY1", "JOY2"})
    for (int p = 0; p < 4; ++p)
      for (const char* d : {"U", "R", "D", "L"}) want.push_back(std::string(joy) + " P" + std::to_string(p) + d);
  for (const char* joy : {"JOY1", "JOY2"})
    for (const char* s : {"S0+", "S0-", "S1+", "S1-"}) want.push_back(std::string(joy) + " " + s);
  ASSERT_EQ(want.size(), 110u);
  for (int32_t id = 0; id < 110; ++id) EXPECT_EQ(HWInput::GetSourceName(id), want[static_cast<size_t>(id)]) << id;
  // A check typed by hand, so that a slip in the loops above cannot hide a shift of the table: the
  // mouse starts at 60, and Z+ is its fifth name.
  EXPECT_STREQ(HWInput::GetSourceName(64), "MOUSE Z+");
  // An id outside the table gives an empty string, not null. GetControlName differs: it returns
  // null for a bad index.
  for (int32_t id : {-1, 110, 1 << 30}) EXPECT_STREQ(HWInput::GetSourceName(id), "") << id;
}

TEST_F(HWInputTest, AxisHalves) {
  // Steer Left on JOY1 X-, Steer Right on JOY1 X+.
  Bind(controls::kSteerLeft, kSource, 2);
  Bind(controls::kSteerRight, kSource, 1);
  Start();
  // Each half reads 0 while the axis is on the other side, and the minus half keeps its sign. Raw
  // 1400 gives (1400 - 1000) / 1000 = 0.4 on X+ and 0 on X-; raw 600 gives 0 and -0.4.
  const struct {
    int32_t raw;
    float positive, negative;
  } cases[] = {{1000, 0.0f, 0.0f}, {1400, 0.4f, 0.0f}, {0, 0.0f, -1.0f}, {600, 0.0f, -0.4f}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.raw);
    Pad(0).axes[0] = c.raw;
    Frame();
    EXPECT_FLOAT_EQ(input_sources::FindAxis(1)->value, c.positive);
    EXPECT_FLOAT_EQ(input_sources::FindAxis(2)->value, c.negative);
    EXPECT_FLOAT_EQ(Control(controls::kSteerLeft).value, -c.negative);  // the absolute value
    // The value follows the half axis all the way, but the control counts as on only past one
    // half: raw 600 gives 0.4 and stays off, raw 0 gives 1 and is on.
    EXPECT_EQ(Control(controls::kSteerLeft).state, c.negative < -0.5f ? 1 : 0);
    EXPECT_FLOAT_EQ(input_sources::FindAxis(30)->value, 0.0f);  // controller 2 rests
  }
}

TEST_F(HWInputTest, HatDirections) {
  Start();  // pad 1 has one hat, pad 2 four
  // Readings are hundredths of a degree clockwise from up, with -1 for a centred hat. The id is 70
  // + 16 * slot + 4 * hat + reading / 9000, so slot 1, hat 2 at 18000 is 70 + 16 + 8 + 2 = 96. A
  // diagonal turns on neither of its neighbours.
  const struct {
    int32_t slot, hat, reading;
    std::vector<int32_t> on;  // the ids of the hat directions on
  } cases[] = {
      {0, 0, 0, {70}},       {0, 0, 9000, {71}},    {0, 0, 18000, {72}},   {0, 0, 27000, {73}},
      {0, 0, 4500, {}},      {0, 0, 13500, {}},     {0, 0, 22500, {}},     {0, 0, 31500, {}},
      {0, 0, -1, {}},        {0, 1, 0, {}},  // pad 1 has no second hat
      {1, 0, 9000, {87}},    {1, 3, 27000, {101}},  {1, 2, 18000, {96}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.slot) + " " + std::to_string(c.hat) + " " + std::to_string(c.reading));
    // Both pads are centred first; a direction left from the case before would otherwise appear in
    // the list.
    for (int32_t s = 0; s < 2; ++s)
      for (int32_t& h : Pad(s).hats) h = -1;
    Pad(c.slot).hats[c.hat] = c.reading;
    Frame();
    std::vector<int32_t> on;
    // Collecting from the whole table also catches a direction that is on when it should not be,
    // which a look at the expected id alone would miss.
    for (const ButtonSource& h : input_sources::gHatDirections)
      if (h.state != 0) on.push_back(h.id);
    EXPECT_EQ(on, c.on);
  }
}

TEST_F(HWInputTest, EdgeAndLevelButtons) {
  // Shift Up (mode 2) on JOY1 B1 holds; Pit Menu Up (mode 1) on JOY1 B2 pulses;
  // Instant Replay (mode 0) and Look Left (mode 2, bound later) share JOY2 B1: it holds.
  Bind(4, kSource, 13);
  Bind(7, kSource, 14);
  // The mode belongs to the source, not to the control, so two controls on one button share
  // whichever mode was bound last.
  Bind(15, kSource, 42);
  Bind(12, kSource, 42);
  Start();
  // Two presses with one frame of release between them: a level button is on for five frames, an
  // edge button only on the first frame of each press, frames 0 and 4.
  const std::vector<bool> presses = {true, true, true, false, true, true};
  std::vector<int32_t> level, edge, shared12, shared15;
  for (bool p : presses) {
    Button(0, 0, p);
    Button(0, 1, p);
    Button(1, 0, p);
    Frame();
    level.push_back(Control(4).state);
    edge.push_back(Control(7).state);
    shared12.push_back(Control(12).state);
    shared15.push_back(Control(15).state);
  }
  EXPECT_EQ(level, (std::vector<int32_t>{1, 1, 1, 0, 1, 1}));
  EXPECT_EQ(edge, (std::vector<int32_t>{1, 0, 0, 0, 1, 0}));
  EXPECT_EQ(shared12, level);
  EXPECT_EQ(shared15, level);
  // Shift Up (mode 2) and Instant Replay (mode 0, bound later) share it: it pulses.
  Bind(12, kKey, 89);
  Bind(4, kSource, 42);
  // The binding order is the manager's own, not the index order: Look Left (12) is bound after
  // Instant Replay (15), which made the button hold above. With Look Left moved away, Instant
  // Replay comes last and its mode 0 also governs Shift Up.
  gHWInput.BindAllControls();
  std::vector<int32_t> shared4, sharedAgain15;
  for (bool p : presses) {
    Button(1, 0, p);
    Frame();
    shared4.push_back(Control(4).state);
    sharedAgain15.push_back(Control(15).state);
  }
  EXPECT_EQ(shared4, edge);
  EXPECT_EQ(sharedAgain15, edge);
}

TEST_F(HWInputTest, MouseSourcesNeverTurnOnAndAReleasedPadKeepsItsValues) {
  Bind(12, kSource, 60);  // MOUSE X+
  Bind(13, kSource, 66);  // MOUSE A
  Bind(0, kSource, 3);    // JOY1 Y+
  Bind(4, kSource, 13);
  Start();
  Pad(0).axes[1] = 1800;
  Button(0, 0, true);
  Frame();
  // Mouse ids are accepted like other sources and get the matching kind; they just never report a
  // value or a press.
  EXPECT_EQ(Control(12).kind, ControlBinding::kAxis);
  EXPECT_EQ(Control(13).kind, ControlBinding::kButton);
  EXPECT_EQ(Control(12).state + Control(13).state, 0);
  EXPECT_FLOAT_EQ(Control(0).value, 0.8f);
  gGame.phase = Game::kPost;
  // Post lets go of the devices. The pad is put back to rest only afterwards, so the frame below
  // shows that a released pad is no longer read and that its sources keep their last values.
  gHWInput.Post();
  Pad(0).axes[1] = 1000;
  Button(0, 0, false);
  Frame();
  EXPECT_FLOAT_EQ(input_sources::FindAxis(3)->value, 0.8f);
  EXPECT_EQ(input_sources::FindButtonOrHat(13)->state, 1);
  // Shift Up holds its button by level, so the stale press keeps the control on as well.
  EXPECT_EQ(Control(4).state, 1);
}

TEST_F(HWInputTest, BindingFromProfilePairs) {
  Start();
  // Key 89 stands for no key: a binding to a source leaves it in keyCode, and a pair that cannot
  // be bound falls back to it. wantSource 0 means that neither source pointer is set.
  const struct {
    const char* name;
    int32_t kind, code, mode;
    int32_t wantKind, wantKey, wantSource;
    int32_t sourceMode;  // -1: no button source
  } cases[] = {
      {"a key", 0, 30, 2, ControlBinding::kKey, 30, 0, -1},
      {"a button, level with mode 2", 1, 13, 2, ControlBinding::kButton, 89, 13, ButtonSource::kLevel},
      {"a button, edge with mode 1", 1, 13, 1, ControlBinding::kButton, 89, 13, ButtonSource::kEdge},
      {"a hat direction", 1, 72, 0, ControlBinding::kButton, 89, 72, ButtonSource::kEdge},
      {"not a button: a half axis", 1, 3, 2, ControlBinding::kAxis, 89, 3, -1},
      {"no source", 1, 200, 2, ControlBinding::kKey, 89, 0, -1},
      {"a key code past the table", 0, 300, 2, ControlBinding::kKey, 89, 0, -1},
      {"a negative key code", 0, -5, 2, ControlBinding::kKey, 89, 0, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ControlBinding b;
    // The binding starts on a real key with mode 1, so that its release shows: Bind must put that
    // key's mode back to 0, whether or not the new pair is usable.
    b.BindKey(kZ, 1);
    b.Bind(c.kind, c.code, c.mode);
    EXPECT_EQ(b.kind, c.wantKind);
    EXPECT_EQ(b.keyCode, c.wantKey);
    EXPECT_EQ(gHWInput.keyboard.keyModes[kZ], 0);  // the replaced key
    const int32_t source = b.buttonSource ? b.buttonSource->id : b.axisSource ? b.axisSource->id : 0;
    EXPECT_EQ(source, c.wantSource);
    // Guards the pointer: rows with -1 have no button source to read.
    if (c.sourceMode >= 0) {
      EXPECT_EQ(b.buttonSource->mode, c.sourceMode);
    }
    if (c.wantKind == ControlBinding::kKey && c.wantKey != 89) {
      EXPECT_EQ(gHWInput.keyboard.keyModes[c.wantKey], c.mode);
    }
  }
  ControlBinding b;
  // The direct calls report a bad id with -1: 200 is no source at all, and 3 is a half axis, not a
  // button.
  EXPECT_EQ(b.BindAxis(200), -1);
  EXPECT_EQ(b.BindButton(3, true), -1);
  // Kinds other than 0 and 1 are ignored altogether. Unlike a bad code, they leave the earlier
  // binding in place instead of dropping to key 89.
  for (const auto& [kind, code] : {std::pair{2, 1}, std::pair{7, 0}}) {
    ControlBinding kept;
    kept.Bind(1, 14, 2);
    kept.Bind(kind, code, 2);
    EXPECT_EQ(kept.kind, ControlBinding::kButton);
    EXPECT_EQ(kept.buttonSource, input_sources::FindButtonOrHat(14));
  }
}

TEST_F(HWInputTest, BindAllControlsOrderAndDefaultKeyModes) {
  Bind(controls::kSteerLeft, kKey, kLeftArrow);  // mode 2; Pit Menu Decrease (mode 1) binds later
  Keyboard& k = gHWInput.keyboard;
  k.SetAllKeyModes(1);
  // A mode different from the 1 set just before, so that any write to this unclaimed key would
  // show.
  k.keyModes[35] = 2;  // H: nobody's
  gHWInput.BindAllControls();
  // A key has one mode, shared by its controls. Steer Left sets 2 on the left arrow, then Pit Menu
  // Decrease overwrites it with 1.
  EXPECT_EQ(k.keyModes[kLeftArrow], 1);
  EXPECT_EQ(k.keyModes[kA], 2);
  EXPECT_EQ(k.keyModes[kP], 0);
  // Writes the fixed key lists first and binds the controls again afterwards, so a control's mode
  // wins over the list's for the same key.
  gHWInput.SetDefaultKeyModes();
  EXPECT_EQ(k.keyModes[kLeftArrow], 1);  // the controls come last
  const struct {
    int32_t mode;
    std::vector<int32_t> keys;
  } lists[] = {
      {2, {29, 157, 56, 42, 54, 71, 72, 73, 75, 76, 77, 79, 80, 81, 14}},
      {0, {210, 199, 201, 211, 207, 209, 197, 57, 74, 78, 181, 55, 2, 11, 59, 68, 87, 88}},
      {1, {13, 12}},
      {1, {26, 27, 200, 208, 205}},  // listed at 2, but the brake bias and pit menu controls' mode wins
  };
  for (const auto& l : lists)
    for (int32_t key : l.keys) EXPECT_EQ(k.keyModes[key], l.mode) << key;
  EXPECT_EQ(k.keyModes[35], 2);  // every other key keeps its mode
  EXPECT_EQ(k.keyModes[kZ], 2);  // Brake
  EXPECT_EQ(k.keyModes[19], 0);  // Instant Replay's R
}

TEST_F(HWInputTest, Evaluation) {
  Bind(controls::kSteerRight, kSource, 1);
  Start();
  Keyboard& k = gHWInput.keyboard;
  // The threshold is strict: raw 1500 reads exactly 0.5 and is off, raw 1502 reads 0.502 and is
  // on. An auto-launched race holds both keys and axes off, but only in phase Run.
  const struct {
    const char* name;
    int32_t focus;
    std::vector<int32_t> keys;
    int32_t axis;
    bool autoLaunch;
    int32_t phase;
    int32_t accelerate, steerRight;
  } cases[] = {
      {"key with the game bit", Keyboard::kFocusGame, {kA}, 1000, false, Game::kRun, 1, 0},
      {"chat holds the keyboard", Keyboard::kFocusChat, {kA}, 1000, false, Game::kRun, 0, 0},
      {"half axis at 0.5 is off", Keyboard::kFocusGame, {}, 1500, false, Game::kRun, 0, 0},
      {"half axis above 0.5", Keyboard::kFocusGame, {}, 1502, false, Game::kRun, 0, 1},
      {"auto-launch local session in Run", Keyboard::kFocusGame, {kA}, 2000, true, Game::kRun, 0, 0},
      {"auto-launch outside Run", Keyboard::kFocusGame, {kA}, 2000, true, Game::kPost, 1, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    k.Reset();
    Keys(c.keys);
    Pad(0).axes[0] = c.axis;
    gAutoLaunch.launched = c.autoLaunch;
    gAutoLaunch.SetMode(c.autoLaunch ? AutoLaunch::kQuickRace : AutoLaunch::kOff);
    gGame.phase = c.phase;
    Frame();
    // The frame above polled with the game's focus, so the key is already down. Changing the word
    // only now and evaluating again tests the evaluation by itself, not the poll.
    k.modeWord = c.focus;
    gHWInput.EvaluateControls();
    EXPECT_EQ(Control(controls::kAccelerate).state, c.accelerate);
    // A key has no travel, so its control's value is exactly 1 or 0.
    EXPECT_EQ(Control(controls::kAccelerate).value, c.accelerate ? 1.0f : 0.0f);
    EXPECT_EQ(Control(controls::kSteerRight).state, c.steerRight);
    // Put back so that the next case polls with the game's focus.
    k.modeWord = Keyboard::kFocusGame;
  }
  // An unknown kind keeps its state.
  gAutoLaunch.launched = false;
  // Control 60 is the last of the 61, and 5 is no binding kind. The evaluation must leave such a
  // control as it is, not clear it.
  gHWInput.controls[60].kind = 5;
  gHWInput.controls[60].state = 1;
  gHWInput.EvaluateControls();
  EXPECT_EQ(Control(60).state, 1);
}

TEST_F(HWInputTest, VehicleControls) {
  // A setting r moves its ramp by 10 * r a second. Steering at 0.175 covers 1.75 a second: 0.175
  // in 0.1 s, and four times as fast on a reversal, 1.0 - 4 * 1.75 * 0.01 = 0.93. The throttle
  // falls by 5 * 0.1 = 0.5, or by 0.75 with Brake held.
  gPlayerFile.keyboardSteering.value = 0.175f;
  gPlayerFile.keyboardThrottle.value = 0.5f;
  gPlayerFile.keyboardBrake.value = 0.5f;
  gPlayerFile.keyboardClutch.value = 0.25f;
  constexpr float kKeep = -9.0f;  // a ramp not set before, or not checked after, the step
  constexpr int32_t K = ControlBinding::kKey, A = ControlBinding::kAxis;
  // What one control holds after evaluation, written straight into the binding. No device is
  // polled, so state and value can be chosen independently of each other.
  struct Set {
    int32_t control, kind, state;
    float value;
  };
  // Outputs and ramps in the order steering, throttle, brake, handbrake, clutch.
  const struct {
    // With both halves of a pair on axes the value passes straight through, with no ramp: steering
    // goes from 0.5 to -0.3 within 0.01 s, left being negative. With a single half on an axis,
    // only its on or off state counts and the ramp runs as for a key.
    const char* name;
    std::vector<Set> sets;  // every other control is an idle key
    float before[5];
    float t;
    float after[5];
  } rows[] = {
      {"pedal axis forward", {{0, A, 1, 1.0f}, {1, A, 0, 0.0f}}, {kKeep, 0.3f, 0.3f, kKeep, kKeep}, 0.01f,
       {kKeep, 1.0f, 0.0f, kKeep, kKeep}},
      {"pedal axis back", {{0, A, 0, 0.0f}, {1, A, 1, 1.0f}}, {kKeep, 0.3f, 0.3f, kKeep, kKeep}, 0.01f,
       {kKeep, 0.0f, 1.0f, kKeep, kKeep}},
      {"steering axis left", {{2, A, 0, 0.3f}, {3, A, 0, 0.0f}}, {0.5f, kKeep, kKeep, kKeep, kKeep}, 0.01f,
       {-0.3f, kKeep, kKeep, kKeep, kKeep}},
      {"steering axis right", {{2, A, 0, 0.0f}, {3, A, 1, 0.9f}}, {0.0f, kKeep, kKeep, kKeep, kKeep}, 0.01f,
       {0.9f, kKeep, kKeep, kKeep, kKeep}},
      {"one half axis, off at 0.4: ramp stays", {{3, A, 0, 0.4f}}, {0.0f, kKeep, kKeep, kKeep, kKeep}, 0.1f,
       {0.0f, kKeep, kKeep, kKeep, kKeep}},
      {"one half axis, on at 0.6: ramps", {{3, A, 1, 0.6f}}, {0.0f, kKeep, kKeep, kKeep, kKeep}, 0.1f,
       {0.175f, kKeep, kKeep, kKeep, kKeep}},
      {"reversal at four rates", {{2, K, 1, 1.0f}}, {1.0f, kKeep, kKeep, kKeep, kKeep}, 0.01f,
       {0.93f, kKeep, kKeep, kKeep, kKeep}},
      {"both held: towards the centre", {{2, K, 1, 1.0f}, {3, K, 1, 1.0f}}, {-0.1f, kKeep, kKeep, kKeep, kKeep},
       0.05f, {-0.0125f, kKeep, kKeep, kKeep, kKeep}},
      {"released: stops at the centre", {}, {0.05f, kKeep, kKeep, kKeep, kKeep}, 0.05f,
       {0.0f, kKeep, kKeep, kKeep, kKeep}},
      {"throttle falls", {}, {kKeep, 1.0f, kKeep, kKeep, kKeep}, 0.1f, {kKeep, 0.5f, kKeep, kKeep, kKeep}},
      {"throttle falls 1.5 times as fast with Brake", {{1, K, 1, 1.0f}}, {kKeep, 1.0f, 0.0f, kKeep, kKeep}, 0.1f,
       {kKeep, 0.25f, 0.5f, kKeep, kKeep}},
      {"throttle rises, at most 1", {{0, K, 1, 1.0f}}, {kKeep, 0.8f, kKeep, kKeep, kKeep}, 0.1f,
       {kKeep, 1.0f, kKeep, kKeep, kKeep}},
      {"clutch jumps, handbrake ramps", {{6, K, 1, 1.0f}, {50, K, 1, 1.0f}}, {kKeep, kKeep, kKeep, 0.0f, 0.0f},
       0.01f, {kKeep, kKeep, kKeep, 0.05f, 1.0f}},
      {"clutch falls at 2.5 a second", {}, {kKeep, kKeep, kKeep, kKeep, 1.0f}, 0.2f,
       {kKeep, kKeep, kKeep, kKeep, 0.5f}},
  };
  HWInput& in = gHWInput;
  float* ramps[5] = {&in.steering, &in.throttle, &in.brake, &in.handbrake, &in.clutch};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    // A default binding is an idle key. Without this, the controls held in the row before would go
    // on driving the ramps.
    for (ControlBinding& b : in.controls) b = ControlBinding{};
    for (const Set& set : r.sets) {
      in.controls[set.control].kind = set.kind;
      in.controls[set.control].state = set.state;
      in.controls[set.control].value = set.value;
    }
    // Ramps marked kKeep carry over whatever the previous row left, which is why their results are
    // not checked either.
    for (int i = 0; i < 5; ++i)
      if (r.before[i] != kKeep) *ramps[i] = r.before[i];
    float out[5];
    int32_t gear = 0;
    in.GetVehicleControls(r.t, out[0], out[1], out[2], out[3], out[4], gear);
    for (int i = 0; i < 5; ++i) {
      // An exact comparison, since the output and the stored ramp are the same number; the
      // tolerance further down is for the arithmetic of the step.
      EXPECT_EQ(out[i], *ramps[i]) << i;  // the ramps persist as handed out
      if (r.after[i] != kKeep) {
        EXPECT_NEAR(out[i], r.after[i], 1e-6f) << i;
      }
    }
  }
}

TEST_F(HWInputTest, GearRequest) {
  float s, t, b, h, c;
  // A gear that is never requested, so the -2 below proves that the call writes the output even
  // with no gear control bound.
  int32_t gear = 99;
  // Every gear control unbound: -2 stays, whatever is held.
  Start();
  EXPECT_FALSE(gHWInput.gearControlsBound);
  // Turns First on behind the manager's back. As gearControlsBound is false, the gear controls are
  // not looked at.
  gHWInput.controls[34].state = 1;
  gHWInput.GetVehicleControls(0.01f, s, t, b, h, c, gear);
  EXPECT_EQ(gear, -2);
  // Gear buttons on JOY1 B1.. (Reverse on B1, First on B2, ... Seventh on B8).
  for (int32_t g = controls::kReverseGear; g <= controls::kSeventhGear; ++g) Bind(g, kSource, 13 + g - 33);
  gHWInput.BindAllControls();
  gHWInput.Restart();
  ASSERT_TRUE(gHWInput.gearControlsBound);
  // The highest held control wins: First and Seventh give 7, and First beats Reverse. With nothing
  // held, the request is -2 when the hold setting is off and 0 when it is on.
  const struct {
    std::vector<int32_t> held;  // controls on
    int32_t hold;
    int32_t gear;
  } cases[] = {
      {{34, 40}, 0, 7}, {{33, 34}, 0, 1}, {{33}, 0, -1}, {{}, 0, -2}, {{}, 1, 0}, {{36}, 1, 3},
  };
  for (const auto& cs : cases) {
    for (int32_t g = 33; g <= 40; ++g) gHWInput.controls[g].state = 0;
    for (int32_t g : cs.held) gHWInput.controls[g].state = 1;
    gPlayerFile.gearSelectButtonHold.value = cs.hold;
    gHWInput.GetVehicleControls(0.01f, s, t, b, h, c, gear);
    EXPECT_EQ(gear, cs.gear);
  }
  // The ramps and the request survive a Post and a new event.
  gHWInput.controls[37].state = 1;
  // Control 37 is Fourth, so the manager now stores 4 as the last request.
  gHWInput.GetVehicleControls(0.01f, s, t, b, h, c, gear);
  gHWInput.throttle = 0.75f;
  // Key 89 unbinds the gear controls. From here on the request is no longer worked out again, and
  // the stored 4 is handed out.
  for (int32_t g = 33; g <= 40; ++g) Bind(g, kKey, 89);
  gGame.phase = Game::kPost;
  gHWInput.Post();
  gGame.phase = Game::kSetup;
  Start();
  EXPECT_FALSE(gHWInput.gearControlsBound);
  EXPECT_EQ(gHWInput.throttle, 0.75f);
  // A step of zero seconds moves no ramp, so the throttle must come back exactly as stored.
  gHWInput.GetVehicleControls(0.0f, s, t, b, h, c, gear);
  EXPECT_EQ(gear, 4);
  EXPECT_EQ(t, 0.75f);
}

TEST_F(HWInputTest, ControlNames) {
  // Names are given by Enter, not at construction; until then a valid index yields an empty
  // string.
  EXPECT_STREQ(gHWInput.GetControlName(0), "");  // never named
  EXPECT_EQ(gHWInput.Enter(), 0);
  const struct {
    int32_t index;
    const char* name;
  } cases[] = {{0, "Accelerate"}, {6, "Clutch"}, {16, "Pause"}, {20, "Quick Chat #1"}, {31, "Quick Chat #12"},
               {41, "Zero Head Tracker"}, {45, "Brake Bias (F)"}, {60, "EXT Cancel"}, {61, nullptr}, {-1, nullptr}};
  for (const auto& c : cases) {
    if (c.name == nullptr) {
      EXPECT_EQ(gHWInput.GetControlName(c.index), nullptr) << c.index;
    } else {
      EXPECT_STREQ(gHWInput.GetControlName(c.index), c.name) << c.index;
    }
  }
}

TEST_F(HWInputTest, PhasesTraceOutsideTheRaceOnly) {
  swtest::ScopedTempDir dir;
  // The log folder given below is relative, so the test moves into its own folder first.
  dir.Enter();
  gTrace.ReadCommandLine("trace=2", "Log\\");
  gGame.phase = Game::kEnter;
  gHWInput.Enter();
  gGame.phase = Game::kSetup;
  Start();  // phase Run from here
  // Runs Post, Setup, Init and Restart once more, now in phase Run, where none of them may add a
  // line. Exit still writes its line although the phase has not changed.
  gHWInput.Reinitialize();
  gHWInput.Exit();
  // The trace is closed before the file is read, so that all lines are on disk.
  gTrace.Close();
  std::string text;
  ASSERT_TRUE(swtest::ReadFile(dir.Join("Log/trace.txt"), text));
  std::vector<std::string> lines;
  // Cuts each entry from its match to the end of the line, which drops whatever the trace puts in
  // front.
  for (size_t at = text.find("Entered HWInput::"); at != std::string::npos; at = text.find("Entered HWInput::", at + 1))
    lines.push_back(text.substr(at, text.find('\n', at) - at));
  EXPECT_EQ(lines, (std::vector<std::string>{"Entered HWInput::Enter()", "Entered HWInput::Setup()",
                                             "Entered HWInput::Init()", "Entered HWInput::Restart()",
                                             "Entered HWInput::Exit()"}));
}

TEST_F(HWInputTest, PostRestartAndReinitialize) {
  Start();
  Keyboard& k = gHWInput.keyboard;
  ASSERT_EQ(k.keyModes[kA], 2);
  Keys({kA});
  Frame();
  ASSERT_EQ(Control(0).state, 1);
  gHWInput.Post();
  // Post sets the whole mode table to 1; the sample takes in both ends, a level key and a key with
  // mode 0.
  for (int32_t key : {0, kA, kP, 88, 255}) EXPECT_EQ(k.keyModes[key], 1) << key;
  EXPECT_EQ(gHWInput.directInput, nullptr);
  EXPECT_EQ(k.device.device, nullptr);
  EXPECT_EQ(gHWInput.controllers[0].device.device, nullptr);
  EXPECT_EQ(Control(0).state, 1);  // kept until the next Update
  // Restart clears the keyboard.
  ASSERT_EQ(gHWInput.Setup(), 0);
  // A is still down in the script, so the new keyboard device reports it again. That gives Restart
  // something to clear.
  Frame();
  ASSERT_NE(k.keyState[kA], 0);
  gHWInput.Restart();
  EXPECT_EQ(k.keyState[kA], 0);
  EXPECT_EQ(k.pendingCount, 0);
  // Reinitialize: Post, Setup, Init, Restart; the devices are opened anew.
  script->calls.clear();
  // A wrong mode on purpose: finding 2 afterwards proves that Reinitialize bound the controls
  // again.
  k.keyModes[kA] = 0;
  gHWInput.Reinitialize();
  EXPECT_EQ(k.keyModes[kA], 2);
  ASSERT_FALSE(script->calls.empty());
  // The first call on the layer is a release, so the old devices go before new ones are opened,
  // starting with the last pad.
  EXPECT_EQ(script->calls.front(), "Unacquire Pad 2");
  EXPECT_NE(gHWInput.controllers[1].device.device, nullptr);
  EXPECT_NE(k.device.device, nullptr);
}

TEST_F(HWInputTest, ALayerThatCannotBeMade) {
  gHWInput.layerForTest = [](int32_t& failure) {
    // Setup hands this code back unchanged and stops before binding, so the profile's new source
    // for control 0 is not taken over.
    failure = 0x7FFF0001;
    return std::unique_ptr<plat::input::Layer>{};
  };
  gPlayerFile.controls[0].Set(kSource, 13);
  EXPECT_EQ(gHWInput.Setup(), 0x7FFF0001);
  EXPECT_EQ(gHWInput.directInput, nullptr);
  EXPECT_EQ(gHWInput.keyboard.device.device, nullptr);
  EXPECT_EQ(Control(0).kind, ControlBinding::kKey);  // not rebound
  gHWInput.Init();
  gHWInput.Restart();
  gGame.phase = Game::kRun;
  Keys({kA, kZ});
  Button(0, 0, true);
  // The whole Update runs here, not the shortened Frame: with no layer and no devices it must get
  // through and leave each control off, although the script holds keys and a button down.
  for (int f = 0; f < 3; ++f) gHWInput.Update();
  for (const ControlBinding& b : gHWInput.controls) EXPECT_EQ(b.state, 0);
  gHWInput.Exit();
  gHWInput.Exit();  // nothing released twice
  EXPECT_EQ(gHWInput.directInput, nullptr);
}

TEST_F(HWInputTest, TheDedicatedServerOpensNoDevice) {
  // The second pass is the counterproof: with the flag off, the same kernel does get opened and
  // yields a keyboard, so zero opens in the first pass are down to the flag.
  for (const bool dedicated : {true, false}) {
    SCOPED_TRACE(dedicated);
    // Each pass needs a fresh manager, as the kernel and the devices of the pass before must not
    // carry over.
    gHWInput.ResetForTest();
    auto kernel = std::make_shared<plat::input::FakeKernel>();
    plat::input::FakeNode& node = kernel->nodes[0];
    node.name = "Keys";
    for (int32_t key = 1; key < 60; ++key) node.keys.insert(key);
    gHWInput.kernel = kernel;
    gNetComm.Impl().dedicatedFlag = dedicated;
    EXPECT_EQ(gHWInput.Setup(), 0);
    EXPECT_EQ(kernel->opens == 0, dedicated);
    EXPECT_EQ(gHWInput.keyboard.device.device == nullptr, dedicated);
    gHWInput.Post();
    // Holds in both passes: after Post no descriptor may be left open.
    EXPECT_TRUE(kernel->openFds.empty());
  }
}

// A seeded session through PollDevices, EvaluateControls and GetVehicleControls,
// recomputed in numpy float32 by input_session_check.py from the same profile.
TEST_F(HWInputTest, ControllerSessionMatchesNumpy) {
  // Floats go into the session as their bit patterns, so the checker reads the exact values and no
  // decimal rounding can hide or cause a difference.
  const auto bits = [](float f) {
    uint32_t u;
    std::memcpy(&u, &f, 4);
    char text[12];
    std::snprintf(text, sizeof text, "%08x", u);
    return std::string(text);
  };
  // The fixed seed repeats the same session on each run. The checker needs no generator of its
  // own, since all drawn inputs are written to the file.
  std::mt19937 rng(69);
  const auto uniform = [&rng](float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(rng); };
  std::string session;
  gPlayerFile.ApplyControlsPreset(2);  // steering on JOY1 X, the combined pedal on JOY1 Y
  const std::pair<int32_t, int32_t> extra[] = {
      {15, 16}, {14, 16},  // Instant Replay (edge) and Look Behind share JOY1 B4
      {6, 15},             // Clutch: JOY1 B3
      {33, 42}, {34, 70}, {35, 71}, {36, 92}, {40, 43},  // gears on JOY2 buttons and both pads' hats
      {50, 34},            // Handbrake: JOY2 Z+
      {12, 102},           // Look Left: JOY1 S0+
  };
  // Applied after the preset, so that these pairs replace the preset's for the same controls.
  for (const auto& [control, id] : extra) Bind(control, kSource, id);
  gPlayerFile.gearSelectButtonHold.value = 1;
  gPlayerFile.keyboardSteering.value = 0.2f;
  gPlayerFile.keyboardThrottle.value = 0.4f;
  gPlayerFile.keyboardBrake.value = 0.3f;
  gPlayerFile.keyboardClutch.value = 0.25f;
  session += "rates " + bits(0.2f) + " " + bits(0.4f) + " " + bits(0.3f) + " " + bits(0.25f) + " hold 1\n";
  for (int32_t c = 0; c < 2; ++c) {
    plat::input::ScriptedDevice& d = script->Dev(pads[c]);
    // Pad 2 is cut from four hats to two. The frames below still script four readings a pad, so
    // the surplus ones must be ignored.
    d.caps.hats = c == 0 ? 1 : 2;
    for (int32_t a = 0; a < plat::input::kAxes; ++a) {
      d.rangeMin[a] = 0;
      d.rangeMax[a] = 65535;
      gPlayerFile.axisDeadZone[c][a].value = uniform(0.0f, 0.2f);
      gPlayerFile.axisSensitivity[c][a].value = uniform(0.3f, 0.7f);
      gPlayerFile.axisCenter[c][a].value = uniform(0.45f, 0.55f);
      session += "axis " + std::to_string(c) + " " + std::to_string(a) + " 0 65535 " +
                 bits(gPlayerFile.axisCenter[c][a].value) + " " + bits(gPlayerFile.axisDeadZone[c][a].value) + " " +
                 bits(gPlayerFile.axisSensitivity[c][a].value) + "\n";
    }
    session += "hats " + std::to_string(c) + " " + std::to_string(d.caps.hats) + "\n";
  }
  // Written after the preset and the extra pairs, so the checker binds from the final profile.
  for (int32_t i = 0; i < HWInput::kControlCount; ++i)
    session += "pair " + std::to_string(i) + " " + std::to_string(gPlayerFile.controls[i].x) + " " +
               std::to_string(gPlayerFile.controls[i].y) + "\n";
  // The ranges, the hat counts and the profile must be complete before this call.
  Start();
  const int32_t keys[] = {25, 200, 30, 48, 203, 57};
  bool keyDown[6] = {};
  int32_t rawAxes[2][plat::input::kAxes];
  for (auto& pad : rawAxes)
    for (int32_t& v : pad) v = 32767;
  // The centred reading, the four directions and two diagonals.
  const int32_t angles[] = {-1, 0, 4500, 9000, 18000, 27000, 31500};
  float out[5];
  int32_t gear = 0;
  for (int32_t f = 0; f < 400; ++f) {
    const float t = uniform(0.008f, 0.05f);
    std::vector<int32_t> down;
    for (int32_t k = 0; k < 6; ++k) {
      // A key flips with a chance of 15 % a frame, so presses last several frames and the ramps
      // have time to build up and to reverse.
      if (uniform(0.0f, 1.0f) < 0.15f) keyDown[k] = !keyDown[k];
      if (keyDown[k]) down.push_back(keys[k]);
    }
    Keys(down);
    session += "frame " + bits(t) + " keys";
    for (int32_t k : down) session += " " + std::to_string(k);
    for (int32_t c = 0; c < 2; ++c) {
      plat::input::ControllerState& st = Pad(c);
      session += " pad";
      for (int32_t a = 0; a < plat::input::kAxes; ++a) {
        const float r = uniform(0.0f, 1.0f);
        int32_t& v = rawAxes[c][a];
        // In 3 % of the draws the axis jumps to 0 and in another 3 % to 65535, so both ends occur
        // exactly; otherwise it wanders by up to 9000 and is clamped.
        v = r < 0.03f ? 0 : r < 0.06f ? 65535 : std::clamp(v + static_cast<int32_t>(uniform(-9000.0f, 9000.0f)), 1, 65535);
        st.axes[a] = v;
        session += " " + std::to_string(v);
      }
      for (int32_t b = 0; b < 16; ++b) {
        if (uniform(0.0f, 1.0f) < 0.2f) st.buttons[b] ^= 0x80;
        session += (st.buttons[b] & 0x80) != 0 ? " 1" : " 0";
      }
      for (int32_t h = 0; h < 4; ++h) {
        if (uniform(0.0f, 1.0f) < 0.3f) st.hats[h] = angles[rng() % 7];
        session += " " + std::to_string(st.hats[h]);
      }
    }
    session += "\n";
    // The same t goes to the poll and to the ramps, and the session line above holds it for the
    // checker.
    gHWInput.PollDevices(t);
    gHWInput.EvaluateControls();
    gHWInput.GetVehicleControls(t, out[0], out[1], out[2], out[3], out[4], gear);
    // The results of the frame just described: 61 states as one string of digits, 61 values, the
    // five ramps and the gear. The checker relies on this order.
    session += "out ";
    for (const ControlBinding& b : gHWInput.controls) session += b.state != 0 ? '1' : '0';
    for (const ControlBinding& b : gHWInput.controls) session += " " + bits(b.value);
    for (float o : out) session += " " + bits(o);
    session += " " + std::to_string(gear) + "\n";
  }
  swtest::ScopedTempDir dir;
  ASSERT_TRUE(swtest::WriteFile(dir.Join("session.txt"), session));
  std::string report;
  // The checker works the session out again and exits with an error on a mismatch; its output
  // becomes the failure message.
  const int rc = swtest::RunCommand("/usr/bin/python3 '" + swtest::SourceDir() + "/tests/shell/input_session_check.py' '" +
                                        dir.Join("session.txt") + "' 2>&1",
                                    &report);
  EXPECT_EQ(rc, 0) << report;
}

}  // namespace
