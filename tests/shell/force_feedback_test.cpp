// Force-feedback effects on the scripted layer: which effects a session start makes,
// on which axes, how they are prepared and released, and the per-frame update's
// parameter writes, read back from the recorded calls in order.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <cstring>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "common/trace.h"
#include "platform/input/scripted_layer.h"
#include "shell/game.h"
#include "shell/hwinput.h"
#include "shell/plrfile.h"
#include "tests/support/reset_managers.h"
#include "tests/support/test_support.h"

namespace {

using plat::input::EffectCall;
using plat::input::EffectKind;
using plat::input::Result;
namespace pi = plat::input;

constexpr int32_t kX = 0, kY = 1, kZ = 2, kSlider = 6;
// Most effects name an axis by its offset, 4 apart, so X is 0 and Y is 4. The springs name theirs
// by object id instead, kObjectTypeBase plus the axis number, which is why the tests compare
// against two forms.
constexpr int32_t kOffX = 0, kOffY = 4;
// What an ordinary per-frame write carries: new parameters for an effect that keeps playing. The
// first rumble write (kSetStart) and the jolt (kSetDirection added) differ from it and are checked
// apart.
constexpr uint32_t kUpdate = pi::kSetTypeSpecific | pi::kSetNoRestart;

// A profile source id: controller slot, axis, half (0 positive, 1 negative).
int32_t Source(int32_t slot, int32_t axis, int32_t half) { return input_sources::AxisSourceId(slot, axis, half); }

// Runs gHWInput against a scripted layer that records what is asked of it. A test changes settings
// or bindings after SetUp, calls Start to have the effects made, then feeds readings to
// UpdateForceFeedback and reads the recorded calls back through Calls and Writes. The table tests
// call SetUp and TearDown themselves for each row, inside the pair gtest runs, so both have to
// stand being repeated.
class ForceFeedbackTest : public ::testing::Test {
 protected:
  void SetUp() override {
    swtest::ResetAllManagers();
    // The smoothed force is a global that outlives a session, as SteeringForce checks, so it is
    // set to 0 here; otherwise the last force of one test or row would blend into the first frame
    // of the next.
    gSmoothedSteeringForce = 0.0f;
    gGame.phase = Game::kSetup;
    script = std::make_shared<pi::Script>();
    script->AddKeyboard("Keyboard");
    // The order of adding matters: the bindings below name the wheel as controller slot 0 and the
    // pedals as slot 1.
    wheel = script->AddController("Wheel");
    pedals = script->AddController("Pedals");
    // Only the wheel gets actuators, X and Y. The pedals stay without, so by default the throttle
    // and brake effects have to find a place on the wheel.
    script->SetActuators(wheel, {kX, kY});
    // The lambda holds its own copy of the shared pointer, so a layer made by it works on this
    // SetUp's script, and the tests read the same object through the member.
    gHWInput.layerForTest = [s = script](int32_t&) { return pi::MakeScriptedLayer(s); };
    // A wheel: Steer Left on X-, Steer Right on X+; the pedals' Y halves.
    Bind(controls::kSteerLeft, Source(0, kX, 1));
    Bind(controls::kSteerRight, Source(0, kX, 0));
    Bind(controls::kAccelerate, Source(1, kY, 1));
    Bind(controls::kBrake, Source(1, kY, 0));
    // Level 4 with the brake and steering frequencies above 0 is the widest default; tests that
    // compare exact effect numbers lower it to 2, where five effects are made.
    p.ffbEffectsLevel.value = 4;
    p.ffbBrakeVibeFreqMult.value = 1.0f;
    p.ffbSteerVibeFreqMult.value = 1.0f;
  }
  void TearDown() override {
    gTrace.Close();
    swtest::ResetAllManagers();
  }
  static void Bind(int32_t control, int32_t id) { gPlayerFile.controls[control].Set(1, id); }
  // Setup, Init and Restart as at an event's start; the effect calls of Setup are dropped.
  void Start() {
    ASSERT_EQ(gHWInput.Setup(), 0);
    gHWInput.Init();
    // Both records are emptied between Init and Restart, so the first entry is the first effect
    // Restart creates. RolesFromTheBindings relies on this when it takes effectCalls[0] for the
    // steering effect. The two lists differ: calls holds bare names, including Unacquire and
    // Acquire, while effectCalls adds effect numbers, values and parameters.
    script->effectCalls.clear();
    script->calls.clear();
    gHWInput.Restart();
    gGame.phase = Game::kRun;
  }
  ForceFeedback& FF() { return gHWInput.forceFeedback; }
  // Goes by the created flag and not by the handle. A slot whose preparation or start failed can
  // still hold an effect to be released, yet must not be listed here.
  std::set<int32_t> CreatedSlots() {
    std::set<int32_t> out;
    for (int32_t k = 0; k < ForceFeedback::kSlots; ++k)
      if (FF().slots[k].created) out.insert(k);
    return out;
  }
  // The recorded calls as "Op Device #effect =value" (the number and value where they apply).
  std::vector<std::string> Calls(size_t from = 0) {
    std::vector<std::string> out;
    for (size_t i = from; i < script->effectCalls.size(); ++i) {
      const EffectCall& c = script->effectCalls[i];
      std::string s = c.call;
      // A negative number marks a call on the whole device, such as the gain or the pause command,
      // which then prints without a number.
      if (c.effect >= 0) s += " #" + std::to_string(c.effect);
      // rfind with position 0 can match only at the start of the string, so this tests for a
      // prefix. None of the four names begins another, so at most one value is appended, as in
      // "Start Wheel #3 =1".
      for (const char* op : {"Start", "SetFeedbackGain", "SetAutocenter", "SendFeedbackCommand"})
        if (c.call.rfind(op, 0) == 0) s += " =" + std::to_string(c.value);
      out.push_back(s);
    }
    return out;
  }
  // The parameter writes to one slot's effect since call `from`.
  std::vector<EffectCall> Writes(int32_t slot, size_t from = 0) {
    std::vector<EffectCall> out;
    // The number is worked out from the handles held at this moment, so Writes has to be called
    // while the session still holds its effects, before Post.
    const int32_t number = EffectNumber(slot);
    for (size_t i = from; i < script->effectCalls.size(); ++i) {
      const EffectCall& c = script->effectCalls[i];
      if (c.effect == number && c.call.rfind("SetParameters", 0) == 0) out.push_back(c);
    }
    return out;
  }
  // The creation order number of a slot's effect.
  int32_t EffectNumber(int32_t slot) {
    // Effects are numbered from 0 as they are created, and creation follows the slot order, so the
    // number is the count of lower slots that hold a handle. At level 2 the slots 0, 1, 2, 7 and 8
    // hold one, which makes the jolt in slot 7 number 3. A slot without a handle gives -1.
    int32_t n = 0;
    for (int32_t k = 0; k < slot; ++k) n += FF().slots[k].handle != nullptr ? 1 : 0;
    return FF().slots[slot].handle != nullptr ? n : -1;
  }
  // Quiet baseline readings: the four wheels turn alike, surface 6 is no rumble strip, both front
  // wheels are there and no driving aid is on. Tests change only the readings they are about; a
  // spin of 0 stands for a stationary car.
  static ForceFeedbackReadings Driving(float spin) {
    ForceFeedbackReadings r;
    for (float& w : r.wheelSpin) w = spin;
    for (int32_t& s : r.surface) s = 6;
    r.frontPresent[0] = r.frontPresent[1] = true;
    r.assisted = false;
    return r;
  }

  std::shared_ptr<pi::Script> script;
  int32_t wheel = 0, pedals = 0;
  PlayerFile& p = gPlayerFile;
};

// Pins which slots each effects level fills. Level 2 adds friction, damper, jolt and rumble strip
// to the steering effect, level 3 adds slots 3 and 6, level 4 adds slot 5, and 5 gives the same
// set as 4. Slots 5 and 6 also need their frequency multipliers, and drop out when both are 0. A
// gain of 0 makes no effect at all.
TEST_F(ForceFeedbackTest, LevelsAndTheirConditions) {
  const struct {
    const char* name;
    int32_t level;
    float gain, throttleFreq, brakeFreq;
    std::set<int32_t> created;
  } cases[] = {
      {"level 1", 1, 1.0f, 0.1f, 1.0f, {0}},
      {"level 2", 2, 1.0f, 0.1f, 1.0f, {0, 1, 2, 7, 8}},
      {"level 3", 3, 1.0f, 0.1f, 1.0f, {0, 1, 2, 3, 6, 7, 8}},
      {"level 4", 4, 1.0f, 0.1f, 1.0f, {0, 1, 2, 3, 5, 6, 7, 8}},
      {"custom", 5, 1.0f, 0.1f, 1.0f, {0, 1, 2, 3, 5, 6, 7, 8}},
      {"no frequencies", 4, 1.0f, 0.0f, 0.0f, {0, 1, 2, 3, 7, 8}},
      {"gain 0", 4, 0.0f, 0.1f, 1.0f, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each row starts from a fresh script and profile state; its settings must come after this
    // call and before Start, which is where the effects are chosen.
    SetUp();
    p.ffbEffectsLevel.value = c.level;
    p.ffbGain.value = c.gain;
    p.ffbThrottleVibeFreqMult.value = c.throttleFreq;
    p.ffbBrakeVibeFreqMult.value = c.brakeFreq;
    Start();
    EXPECT_EQ(CreatedSlots(), c.created);
    EXPECT_EQ(FF().effectsCreated, c.created.empty() ? 0 : 1);
    // With nothing created, the update must stay silent as well: even at a spin of 50 no call may
    // reach the device.
    if (c.created.empty()) {
      EXPECT_TRUE(script->effectCalls.empty());
      const size_t before = script->effectCalls.size();
      gHWInput.UpdateForceFeedback(Driving(50.0f));
      EXPECT_EQ(script->effectCalls.size(), before);
    }
    TearDown();
  }
}

// Checks how bindings, actuators and device type decide the controller, axis and direction of each
// role. On a wheel the direction follows the bound half, -1 for negative and 1 for positive, and a
// pedal whose controller has no actuators moves to the steering axis. On a pad the direction is 1
// whatever the half, steering takes Y, and the pedals take X if there is one.
TEST_F(ForceFeedbackTest, RolesFromTheBindings) {
  // A controller of -1 means that the role has no place to play; its axis and direction are then
  // not compared.
  struct Role {
    int32_t controller, axis, direction;
  };
  const struct {
    const char* name;
    int32_t deviceType;
    std::vector<int32_t> wheelActuators;
    bool wheelFeedback;
    int32_t steerLeft, accelerate, brake;
    int32_t brakeOnSteer;
    Role steering, throttle, braking;
    // The two settings as read back after Start. They become 1 in the first two rows, where pedals
    // without actuators fall back on the steering axis. The pad with only Y leaves them at 0
    // although its three roles share that axis.
    int32_t throttleOnSteerAfter, brakeOnSteerAfter;
  } cases[] = {
      {"wheel, pedals without actuators", 1, {kX, kY}, true, Source(0, kX, 1), Source(1, kY, 1), Source(1, kY, 0), 0,
       {0, kOffX, -1}, {0, kOffX, -1}, {0, kOffX, -1}, 1, 1},
      {"steering on the positive half", 1, {kX}, true, Source(0, kX, 0), Source(1, kY, 1), Source(1, kY, 0), 0,
       {0, kOffX, 1}, {0, kOffX, 1}, {0, kOffX, 1}, 1, 1},
      {"pedals on the wheel's actuators", 1, {kX, kY}, true, Source(0, kX, 1), Source(0, kY, 1), Source(0, kY, 0), 0,
       {0, kOffX, -1}, {0, kOffY, -1}, {0, kOffY, 1}, 0, 0},
      {"a slider", 1, {kX, kY}, true, Source(0, kSlider, 1), Source(1, kY, 1), Source(1, kY, 0), 0,
       {-1, 0, 0}, {-1, 0, 0}, {-1, 0, 0}, 0, 0},
      {"no force feedback", 1, {kX, kY}, false, Source(0, kX, 1), Source(0, kY, 1), Source(0, kY, 0), 0,
       {-1, 0, 0}, {-1, 0, 0}, {-1, 0, 0}, 0, 0},
      {"no actuator on the axis", 1, {kY}, true, Source(0, kX, 1), Source(1, kY, 1), Source(1, kY, 0), 0,
       {-1, 0, 0}, {-1, 0, 0}, {-1, 0, 0}, 0, 0},
      {"pad, Y only", 3, {kY}, true, Source(0, kX, 1), Source(0, kY, 1), Source(0, kY, 0), 0,
       {0, kOffY, 1}, {0, kOffY, 1}, {0, kOffY, 1}, 0, 0},
      {"pad, X and Y", 3, {kX, kY}, true, Source(0, kX, 1), Source(0, kY, 1), Source(0, kY, 0), 0,
       {0, kOffY, 1}, {0, kOffX, 1}, {0, kOffX, 1}, 0, 0},
      {"pad, brake on the steering axis", 3, {kX, kY}, true, Source(0, kX, 1), Source(0, kY, 1), Source(0, kY, 0), 1,
       {0, kOffY, 1}, {0, kOffX, 1}, {0, kOffY, 1}, 0, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    // Emptied first, so a row that lists only Y really lacks the X actuator given in SetUp.
    script->SetActuators(wheel, {});
    for (int32_t a : c.wheelActuators) script->Dev(wheel).actuator[a] = true;
    // Without the force-feedback capability the roles stay unassigned, even though the row's X and
    // Y actuators are there.
    script->Dev(wheel).caps.forceFeedback = c.wheelFeedback;
    p.ffbDeviceType.value = c.deviceType;
    p.ffbBrakeFxOnSteerAxis.value = c.brakeOnSteer;
    Bind(controls::kSteerLeft, c.steerLeft);
    Bind(controls::kAccelerate, c.accelerate);
    Bind(controls::kBrake, c.brake);
    Start();
    // The roles in index order: 0 steering, 1 expected unassigned in every row, 2 throttle, 3
    // brake. The seeded session further down uses the same indices.
    const Role want[] = {c.steering, {-1, 0, 0}, c.throttle, c.braking};
    for (int32_t r = 0; r < ForceFeedback::kRoles; ++r) {
      EXPECT_EQ(FF().roleController[r], want[r].controller) << "role " << r;
      if (want[r].controller < 0) continue;
      EXPECT_EQ(FF().roleAxis[r], want[r].axis) << "role " << r;
      EXPECT_EQ(FF().roleDirection[r], want[r].direction) << "role " << r;
    }
    EXPECT_EQ(p.ffbThrottleFxOnSteerAxis.value, c.throttleOnSteerAfter);
    EXPECT_EQ(p.ffbBrakeFxOnSteerAxis.value, c.brakeOnSteerAfter);
    // The steering effect sits on the steering role's axis and direction.
    if (c.steering.controller >= 0) {
      ASSERT_FALSE(script->effectCalls.empty());
      // Steering is created first, so its effect shows whether the role's axis and direction reach
      // the device and are not merely stored.
      const EffectCall& first = script->effectCalls[0];
      EXPECT_EQ(first.call, "CreateEffect Wheel");
      EXPECT_EQ(first.params.axisCount, 1);
      EXPECT_EQ(first.params.axes[0], c.steering.axis);
      EXPECT_EQ(first.params.directions[0], c.steering.direction);
    }
    TearDown();
  }
}

// Each controller with actuators gets one spring over all of its own actuator axes, two for the
// wheel and one for the pedals. The level is 3 because level 2 makes no springs.
TEST_F(ForceFeedbackTest, EachControllerItsOwnSpring) {
  script->SetActuators(pedals, {kZ});
  p.ffbEffectsLevel.value = 3;
  // The first index is the controller and the second counts its actuator axes, so the pedals' only
  // one, Z, is index 0 and not 2. Values are fractions of 10000: 0.25 becomes 2500, 0.75 becomes
  // 7500 and 0.125 becomes 1250. The settings left alone show up as 5000 and 10000.
  p.springCoefficientPos[1][0].value = 0.25f;
  p.springSaturationNeg[1][0].value = 0.75f;
  p.springCoefficientPos[0][1].value = 0.125f;
  Start();
  const EffectCall* springs[2] = {};
  for (const EffectCall& c : script->effectCalls) {
    if (c.call.rfind("CreateEffect", 0) != 0 || c.params.kind != EffectKind::kSpring) continue;
    // These point into the recorded vector, so no further call may be made to the layer while they
    // are used: a new record could move the elements.
    springs[c.call == "CreateEffect Wheel" ? 0 : 1] = &c;
  }
  ASSERT_NE(springs[0], nullptr);
  ASSERT_NE(springs[1], nullptr);
  const pi::EffectParams& w = springs[0]->params;
  // Springs are addressed by object id, hence the kObjectTypeBase sums below in place of the
  // offsets 0 and 4 of the other effects.
  EXPECT_EQ(w.flags, pi::kEffectObjectIds | pi::kEffectCartesian);
  ASSERT_EQ(w.axisCount, 2);
  EXPECT_EQ(w.axes[0], pi::kObjectTypeBase + kX);
  EXPECT_EQ(w.axes[1], pi::kObjectTypeBase + kY);
  EXPECT_EQ(w.directions[0], 1);
  EXPECT_EQ(w.directions[1], 0);
  EXPECT_EQ(w.conditions[0].positiveCoefficient, 5000);
  EXPECT_EQ(w.conditions[1].positiveCoefficient, 1250);
  EXPECT_EQ(w.conditions[1].negativeSaturation, 10000);
  const pi::EffectParams& d = springs[1]->params;
  ASSERT_EQ(d.axisCount, 1);
  EXPECT_EQ(d.axes[0], pi::kObjectTypeBase + kZ);
  EXPECT_EQ(d.conditions[0].positiveCoefficient, 2500);
  EXPECT_EQ(d.conditions[0].negativeCoefficient, 5000);
  EXPECT_EQ(d.conditions[0].negativeSaturation, 7500);
  EXPECT_EQ(d.conditions[0].deadBand, 0);
  // The settings of the axes past each controller's count become 0 in the profile.
  for (int32_t c = 0; c < 2; ++c)
    for (int32_t a = 0; a < 8; ++a) {
      // The wheel keeps its first two entries and the pedals one, out of eight. Each check works
      // both ways: an entry past the count must be 0, and a kept one must not be.
      const bool kept = a < (c == 0 ? 2 : 1);
      EXPECT_EQ(p.springCoefficientPos[c][a].value == 0.0f, !kept) << c << " " << a;
      EXPECT_EQ(p.springCoefficientNeg[c][a].value == 0.0f, !kept) << c << " " << a;
      EXPECT_EQ(p.springSaturationPos[c][a].value == 0.0f, !kept) << c << " " << a;
      EXPECT_EQ(p.springSaturationNeg[c][a].value == 0.0f, !kept) << c << " " << a;
    }
}

// The jolt takes the axes of steering and brake together when both lie on one controller, one axis
// when they share it, and the brake's alone when steering is on a slider and has no role. Its
// directions are 1 even where Steer Left sits on the negative half and the steering role points to
// -1. A pad's jolt lasts 300000, twice the 150000 of the others.
TEST_F(ForceFeedbackTest, JoltAxes) {
  const struct {
    const char* name;
    int32_t deviceType;
    int32_t steerLeft, brake;
    std::vector<int32_t> axes, directions;
    const char* device;
    uint32_t duration;
  } cases[] = {
      {"pad", 3, Source(0, kX, 1), Source(0, kY, 0), {kOffX, kOffY}, {1, 1}, "Wheel", 300000},
      {"brake only", 1, Source(0, kSlider, 1), Source(0, kY, 0), {kOffY}, {1}, "Wheel", 150000},
      {"steering and brake on one controller", 1, Source(0, kX, 1), Source(0, kY, 0), {kOffX, kOffY}, {1, 1},
       "Wheel", 150000},
      {"brake shares the steering axis", 1, Source(0, kX, 1), Source(1, kY, 0), {kOffX}, {1}, "Wheel", 150000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    p.ffbDeviceType.value = c.deviceType;
    Bind(controls::kSteerLeft, c.steerLeft);
    Bind(controls::kBrake, c.brake);
    Start();
    ASSERT_TRUE(FF().slots[ForceFeedback::kJolt].created);
    // This is the description kept in the slot, as Start left it; no update has run yet to change
    // its direction or magnitude.
    const pi::EffectParams& e = FF().slots[ForceFeedback::kJolt].effect;
    EXPECT_EQ(e.kind, EffectKind::kConstant);
    ASSERT_EQ(e.axisCount, static_cast<int32_t>(c.axes.size()));
    for (size_t i = 0; i < c.axes.size(); ++i) {
      EXPECT_EQ(e.axes[i], c.axes[i]);
      EXPECT_EQ(e.directions[i], c.directions[i]);
    }
    EXPECT_EQ(e.duration, c.duration);
    EXPECT_TRUE(e.hasEnvelope);
    // The envelope starts at full level at once and fades to nothing. The fade time is the same
    // for both kinds of device, a third of the pad's duration and two thirds of a wheel's.
    EXPECT_EQ(e.envelope.attackLevel, 10000);
    EXPECT_EQ(e.envelope.attackTime, 0);
    EXPECT_EQ(e.envelope.fadeLevel, 0);
    EXPECT_EQ(e.envelope.fadeTime, 100000);
    TearDown();
  }
}

// Gain and autocentre are set once per controller, after its first effect is created and before
// that effect is downloaded, with the device unacquired around them. Later effects on the same
// controller go straight from creation to download.
TEST_F(ForceFeedbackTest, PreparationOncePerControllerAndFailures) {
  p.ffbEffectsLevel.value = 2;
  // The gain is sent in units of 10000, so 0.5 appears below as 5000.
  p.ffbGain.value = 0.5f;
  Start();
  const std::vector<std::string> want = {
      "CreateEffect Wheel", "Unacquire Wheel", "SetFeedbackGain Wheel", "SetAutocenter Wheel", "Acquire Wheel",
      "Download Wheel", "Start Wheel",                      // steering
      "CreateEffect Wheel", "Download Wheel", "Start Wheel",  // friction
      "CreateEffect Wheel", "Download Wheel", "Start Wheel",  // damper
      "CreateEffect Wheel", "Download Wheel",                 // the jolt: downloaded, not started
      "CreateEffect Wheel", "Download Wheel", "Start Wheel"};  // rumble strip
  // After the roles' and actuators' enumerations.
  std::vector<std::string> effects;
  // Uses the plain call list, because only there do Unacquire and Acquire show their place around
  // the two device settings.
  for (const std::string& s : script->calls)
    if (s.rfind("GetObjectInfo", 0) != 0 && s.rfind("EnumObjects", 0) != 0) effects.push_back(s);
  EXPECT_EQ(effects, want);
  // The same sequence with numbers and values. The large start count is the greatest 32-bit value,
  // for effects that go on playing; the jolt, number 3, has no start because it waits for a
  // contact.
  const std::vector<std::string> values = {
      "CreateEffect Wheel #0", "SetFeedbackGain Wheel =5000", "SetAutocenter Wheel =0", "Download Wheel #0",
      "Start Wheel #0 =4294967295", "CreateEffect Wheel #1", "Download Wheel #1", "Start Wheel #1 =4294967295",
      "CreateEffect Wheel #2", "Download Wheel #2", "Start Wheel #2 =4294967295", "CreateEffect Wheel #3",
      "Download Wheel #3", "CreateEffect Wheel #4", "Download Wheel #4", "Start Wheel #4 =4294967295"};
  EXPECT_EQ(Calls(), values);
  EXPECT_EQ(CreatedSlots(), (std::set<int32_t>{0, 1, 2, 7, 8}));

  // A controller whose autocentre cannot be set: effects made, never downloaded or started.
  TearDown();
  SetUp();
  p.ffbEffectsLevel.value = 2;
  // When the controller cannot be prepared its effects still exist but none counts as created, so
  // effectsCreated stays 0. EffectsReleasedBeforeTheirDevice checks that they are released all the
  // same.
  script->Fail("SetAutocenter", Result::kFailed);
  Start();
  for (const std::string& s : Calls()) {
    EXPECT_EQ(s.rfind("Download", 0), std::string::npos) << s;
    EXPECT_EQ(s.rfind("Start", 0), std::string::npos) << s;
  }
  EXPECT_EQ(FF().effectsCreated, 0);
  EXPECT_TRUE(CreatedSlots().empty());

  // A failing start skips only its slot.
  TearDown();
  SetUp();
  p.ffbEffectsLevel.value = 2;
  // Only the second start fails. The first belongs to steering and the second to friction, so slot
  // 1 drops out while damper, jolt and rumble strip go on as usual.
  script->Fail("Start", Result::kFailed, 2, true);
  Start();
  EXPECT_EQ(CreatedSlots(), (std::set<int32_t>{0, 2, 7, 8}));
  EXPECT_EQ(FF().effectsCreated, 1);
}

TEST_F(ForceFeedbackTest, ReleaseAndTheContactForceSum) {
  p.ffbEffectsLevel.value = 2;
  Start();
  ASSERT_EQ(FF().effectsCreated, 1);
  // The forces are added as vectors before the length is taken: (30, 120, 40) has length 130,
  // while adding the lengths 50 and 120 would give 170 and a magnitude of 25. The torque is not 0,
  // to show that it has no part in the result.
  const double a[3] = {30, 0, 40}, b[3] = {0, 120, 0}, torque[3] = {1, 2, 3};
  gHWInput.AddFeedbackForce(a, torque);
  gHWInput.AddFeedbackForce(b, torque);
  size_t from = script->effectCalls.size();
  gHWInput.UpdateForceFeedback(Driving(0.0f));
  // |(30, 120, 40)| = 130; x 1.5 x 0.1 = 19.5.
  std::vector<EffectCall> jolt = Writes(ForceFeedback::kJolt, from);
  ASSERT_EQ(jolt.size(), 1u);
  // 19.5 is cut off, not rounded.
  EXPECT_EQ(jolt[0].params.constant.magnitude, 19);
  // The direction goes along because it follows the contact force. This write does not start the
  // effect, so a separate Start with a count of 1 has to play it, as checked next.
  EXPECT_EQ(jolt[0].what, pi::kSetTypeSpecific | pi::kSetDirection | pi::kSetNoRestart);
  std::vector<std::string> after = Calls(from);
  EXPECT_EQ(std::count(after.begin(), after.end(), "Start Wheel #3 =1"), 1);
  // The update uses the sum up. If it stayed, the same contact would jolt again on the next frame.
  for (double f : FF().contactForce) EXPECT_EQ(f, 0.0);
  // No force since: no jolt.
  from = script->effectCalls.size();
  gHWInput.UpdateForceFeedback(Driving(0.0f));
  EXPECT_TRUE(Writes(ForceFeedback::kJolt, from).empty());

  from = script->effectCalls.size();
  gHWInput.Post();
  std::vector<std::string> released;
  for (const std::string& s : Calls(from))
    if (s.rfind("Unload", 0) == 0 || s.rfind("ReleaseEffect", 0) == 0) released.push_back(s);
  // Each effect is unloaded from the device before it is released, in the order of creation, and
  // the jolt is treated like the others whether or not it is playing.
  const std::vector<std::string> want = {"Unload Wheel #0", "ReleaseEffect Wheel #0", "Unload Wheel #1",
                                         "ReleaseEffect Wheel #1", "Unload Wheel #2", "ReleaseEffect Wheel #2",
                                         "Unload Wheel #3", "ReleaseEffect Wheel #3", "Unload Wheel #4",
                                         "ReleaseEffect Wheel #4"};
  EXPECT_EQ(released, want);
  EXPECT_EQ(FF().effectsCreated, 0);
}

// Every effect goes before its device, whichever way the devices are let go.
TEST_F(ForceFeedbackTest, EffectsReleasedBeforeTheirDevice) {
  struct Case {
    const char* what;
    // Makes effects that are held but not prepared. effectsCreated is then 0, so the release has
    // to go by the handles held and not by that flag.
    bool autocentreFails;
    void (*letGo)();
  };
  const Case cases[] = {
      {"Post", false, [] { gHWInput.Post(); }},
      {"Setup without Post", false, [] { ASSERT_EQ(gHWInput.Setup(), 0); }},
      {"Exit", false, [] { gHWInput.Exit(); }},
      {"Post, effects never prepared", true, [] { gHWInput.Post(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    p.ffbEffectsLevel.value = 2;
    if (c.autocentreFails) script->Fail("SetAutocenter", Result::kFailed);
    Start();
    ASSERT_TRUE(FF().HoldsEffects());
    script->calls.clear();
    c.letGo();
    // The search is for the device's own release, whose name differs from that of an effect. All
    // five effects of level 2 must stand before it and none after it.
    const auto released = std::find(script->calls.begin(), script->calls.end(), "Release Wheel");
    ASSERT_NE(released, script->calls.end());
    EXPECT_EQ(std::count(script->calls.begin(), released, "ReleaseEffect Wheel"), 5);
    EXPECT_EQ(std::count(released, script->calls.end(), "ReleaseEffect Wheel"), 0);
    EXPECT_FALSE(FF().HoldsEffects());
    EXPECT_EQ(FF().effectsCreated, 0);
    TearDown();
  }
}

TEST_F(ForceFeedbackTest, PauseSwitchesTheActuators) {
  Start();  // steering, throttle and brake share the wheel
  // One running frame first, so the pause is a real change from playing to paused.
  gHWInput.UpdateForceFeedback(Driving(50.0f));
  size_t from = script->effectCalls.size();
  gGame.paused = true;
  // The spin changes from frame to frame, yet the writes must all come out as zeros.
  for (int32_t f = 0; f < 3; ++f) gHWInput.UpdateForceFeedback(Driving(50.0f + f));
  std::vector<std::string> calls = Calls(from);
  // The command goes out once per role and not per device or frame: three roles on one wheel over
  // three paused frames give 3, not 9. The value is 1 on pausing and 2 on resuming.
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "SendFeedbackCommand Wheel =1"), 3);
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "SendFeedbackCommand Wheel =2"), 0);
  const std::vector<EffectCall> steer = Writes(ForceFeedback::kSteering, from);
  ASSERT_EQ(steer.size(), 3u);  // every paused frame
  for (const EffectCall& c : steer) {
    EXPECT_EQ(c.params.periodic.magnitude, 0);
    EXPECT_EQ(c.params.periodic.offset, 0);
    EXPECT_EQ(c.params.periodic.period, 1);
    EXPECT_EQ(c.what, kUpdate);
  }
  for (const EffectCall& c : Writes(ForceFeedback::kEngine, from)) EXPECT_EQ(c.params.periodic.magnitude, 0);
  from = script->effectCalls.size();
  gGame.paused = false;
  gHWInput.UpdateForceFeedback(Driving(50.0f));
  // A second running frame shows that the resume commands are sent on the change only; the count
  // below stays at 3.
  gHWInput.UpdateForceFeedback(Driving(50.0f));
  calls = Calls(from);
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "SendFeedbackCommand Wheel =2"), 3);
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "SendFeedbackCommand Wheel =1"), 0);
}

TEST_F(ForceFeedbackTest, RumbleStripPullAndRoughGround) {
  // Surfaces are in the order left front, right front, left rear, right rear. The right front
  // alone pulls by 3500 x 1.5 = 5250 to the negative side; both left wheels add a factor of 1.25
  // and pull to the positive side, 6562.5 cut to 6562. With all four on the strip the two sides
  // cancel to 0.
  const struct {
    const char* name;
    int32_t deviceType;
    int32_t surface[4];
    bool assisted, mimic;
    bool plays;
    int32_t offset;  // the third frame's, once the stored magnitude is there
  } cases[] = {
      // 3500 x 1.5 x 1.25
      {"left wheels on a strip", 1, {11, 6, 11, 6}, false, false, true, 6562},
      {"all four on a strip", 1, {11, 11, 11, 11}, false, false, true, 0},
      {"right front", 1, {6, 11, 6, 6}, false, false, true, -5250},
      {"dirt on a wheel", 1, {9, 6, 6, 6}, false, false, false, 0},
      {"gravel on a pad", 3, {10, 6, 6, 6}, false, false, true, 0},
      {"assisted", 1, {11, 6, 11, 6}, true, false, false, 0},
      {"assisted, mimic: no pull", 1, {11, 6, 11, 6}, true, true, true, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    p.ffbDeviceType.value = c.deviceType;
    p.mimicSteering.value = c.mimic ? 1 : 0;
    Start();
    ASSERT_TRUE(FF().slots[ForceFeedback::kRumble].created);
    const int32_t rumble = EffectNumber(ForceFeedback::kRumble);
    const size_t from = script->effectCalls.size();
    std::vector<EffectCall> writes;
    for (int32_t f = 0; f < 3; ++f) {
      // Spins of 40, 41 and 42 give each frame a new speed, so each has something to write. Three
      // frames are needed because the pull builds on a magnitude stored earlier.
      ForceFeedbackReadings r = Driving(40.0f + static_cast<float>(f));
      for (int32_t w = 0; w < 4; ++w) r.surface[w] = c.surface[w];
      r.assisted = c.assisted;
      gHWInput.UpdateForceFeedback(r);
    }
    writes = Writes(ForceFeedback::kRumble, from);
    if (!c.plays) {
      EXPECT_TRUE(writes.empty());
      continue;
    }
    ASSERT_EQ(writes.size(), 3u);
    // The write that begins the vibration also starts it; those after it must not restart it, or
    // it would begin anew each frame.
    EXPECT_EQ(writes[0].what, pi::kSetTypeSpecific | pi::kSetStart);
    EXPECT_EQ(writes[1].what, kUpdate);
    if (c.deviceType != 3) {
      EXPECT_EQ(writes[2].params.periodic.offset, c.offset);
    }
    // Standing still stops it, once.
    const size_t stopFrom = script->effectCalls.size();
    gHWInput.UpdateForceFeedback(Driving(0.0f));
    gHWInput.UpdateForceFeedback(Driving(0.0f));
    const std::vector<std::string> calls = Calls(stopFrom);
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "Stop Wheel #" + std::to_string(rumble)), 1);
    TearDown();
  }
}

// Follows the steering force through exponent, sign, smoothing and clamp over seven frames. First
// row: 250 / 1000 = 0.25, to the power 0.5 is 0.5, made negative for a positive load; 0.5 x 2 x
// -0.5 plus half of the old 0 gives -0.5, written as -5000. The second gives 0.25 - 0.25 = 0.
TEST_F(ForceFeedbackTest, SteeringForce) {
  p.ffbEffectsLevel.value = 1;
  p.ffbSteerForceGripWeight.value = 0.0f;  // m = 1
  p.ffbSteerForceInputMax.value = 1000.0f;
  p.ffbSteerForceAverageWeight.value = 0.5f;
  p.ffbSteerForceOutputMax.value = 2.0f;
  const struct {
    float exponent, load;
    int32_t offset;  // smoothed from the previous row
  } rows[] = {
      // T = load / 1000; x = |T|^e, negative for T > 0; s = 0.5 x 2 x (signed) + 0.5 s.
      {0.5f, 250.0f, -5000},    // -0.5
      {2.0f, -500.0f, 0},       // 0.25 - 0.25
      {1.3f, 700.0f, -6289},    // -(0.7^1.3) + 0
      {1.0f, 3000.0f, -10000},  // -3 - 0.31.., clamped
      {1.0f, 0.0f, -10000},     // -1.65.., clamped: unchanged, no write
      {1.0f, -1500.0f, 6713},   // 1.5 - 0.82..
      {1.0f, -1500.0f, 10000},  // 1.5 + 0.33..
  };
  Start();
  // A frame without load settles the starting point, so that last holds the offset already written
  // and the first row is compared with a true previous value.
  gHWInput.UpdateForceFeedback(Driving(0.0f));
  float smoothed = gSmoothedSteeringForce;
  int32_t last = FF().steeringParams.offset;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.load);
    p.ffbSteerForceExponent.value = row.exponent;
    const size_t from = script->effectCalls.size();
    ForceFeedbackReadings r = Driving(0.0f);
    r.steeringLoad = row.load;
    gHWInput.UpdateForceFeedback(r);
    const float t = row.load / 1000.0f;
    // The power is taken of the absolute value, since a negative base with a fractional exponent
    // has no real result; the sign, opposite to the load's, is put back below.
    const float x = std::pow(std::fabs(t), row.exponent);
    smoothed = 0.5f * (t > 0 ? -x : x) * 2.0f + 0.5f * smoothed;
    EXPECT_FLOAT_EQ(gSmoothedSteeringForce, smoothed);
    // Only the written offset is clamped; the smoothed value keeps its full size. That is why the
    // row without load still gives -10000: -3.31 halves to -1.66, which is beyond the limit too.
    const int32_t offset = static_cast<int32_t>(std::clamp(smoothed, -1.0f, 1.0f) * 10000.0f);
    // The table's figures are worked out by hand, hence a tolerance of 1. The recorded write is
    // compared exactly with the recomputed offset.
    EXPECT_NEAR(offset, row.offset, 1);
    const std::vector<EffectCall> w = Writes(ForceFeedback::kSteering, from);
    // Any change of the truncated force is written: the threshold 0.015 acts as 0.
    ASSERT_EQ(w.size(), offset != last ? 1u : 0u);
    if (!w.empty()) {
      EXPECT_EQ(w[0].params.periodic.offset, offset);
    }
    last = offset;
  }
  // The smoothed value carries into the next session.
  const float carried = gSmoothedSteeringForce;
  // Post and Start without SetUp in between, because SetUp would clear the value whose survival is
  // checked.
  gHWInput.Post();
  Start();
  EXPECT_EQ(gSmoothedSteeringForce, carried);
}

// The smoothing feeds its own last value back in, so a single infinity or NaN would stay in every
// later frame. Such a load must leave the value untouched.
TEST_F(ForceFeedbackTest, NonFiniteSteeringLoadIsNotKept) {
  p.ffbEffectsLevel.value = 1;
  p.ffbSteerForceGripWeight.value = 0.0f;
  p.ffbSteerForceInputMax.value = 1000.0f;
  Start();
  ForceFeedbackReadings r = Driving(0.0f);
  r.steeringLoad = -500.0f;
  gHWInput.UpdateForceFeedback(r);
  const float before = gSmoothedSteeringForce;
  for (float bad : {std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN()}) {
    r.steeringLoad = bad;
    gHWInput.UpdateForceFeedback(r);
    EXPECT_EQ(gSmoothedSteeringForce, before);
  }
  r.steeringLoad = -500.0f;
  const size_t from = script->effectCalls.size();
  gHWInput.UpdateForceFeedback(r);
  EXPECT_TRUE(std::isfinite(gSmoothedSteeringForce));
  // With the first frame at 0.25 and the bad ones ignored, the next gives 0.25 + 0.125 = 0.375, an
  // offset of 3750.
  EXPECT_FLOAT_EQ(gSmoothedSteeringForce, 0.5f * 0.5f + 0.5f * before);
  const std::vector<EffectCall> w = Writes(ForceFeedback::kSteering, from);
  ASSERT_EQ(w.size(), 1u);
  EXPECT_EQ(w[0].params.periodic.offset, static_cast<int32_t>(gSmoothedSteeringForce * 10000.0f));
}

TEST_F(ForceFeedbackTest, SpeedsTowardZeroLeaveTheVibrationsOff) {
  // Periods from speeds of 1e-6, 0 and infinity: each vibration off, never a wrapped
  // or negative period (the sanitizer build checks the conversions).
  const float inf = std::numeric_limits<float>::infinity();
  // Periods come from dividing by speed, so these give huge, infinite or zero results. Converting
  // a float that does not fit to an integer is undefined in C++, so the update has to catch such
  // values before the conversion.
  for (float speed : {1e-6f, 0.0f, inf}) {
    SCOPED_TRACE(speed);
    SetUp();
    p.ffbSteerVibeFreqMult.value = 0.0f;  // an infinite numerator
    Start();
    const size_t from = script->effectCalls.size();
    ForceFeedbackReadings r = Driving(speed);
    r.engineSpeed = speed;
    r.brake = 1.0f;
    for (int32_t& s : r.surface) s = 11;
    // Braking and then releasing in one session covers both the start of the brake vibration and
    // its end at the same awkward speed.
    for (float brake : {1.0f, 0.0f}) {
      r.brake = brake;
      gHWInput.UpdateForceFeedback(r);
    }
    for (int32_t slot : {ForceFeedback::kSteering, ForceFeedback::kEngine, ForceFeedback::kBrake}) {
      for (const EffectCall& c : Writes(slot, from)) {
        EXPECT_EQ(c.params.periodic.magnitude, 0) << slot;
        EXPECT_GE(c.params.periodic.period, 0) << slot;
      }
    }
    for (const EffectCall& c : Writes(ForceFeedback::kRumble, from)) {
      EXPECT_GE(c.params.periodic.period, 0);
      // At infinite speed the rumble strip may keep a magnitude; only its period is held to the
      // rule there.
      if (speed != inf) {
        EXPECT_EQ(c.params.periodic.magnitude, 0);
      }
    }
    TearDown();
  }
}

// A seeded session per kind of controller set-up, every parameter write dumped beside
// its readings and settings; force_feedback_check.py recomputes the writes in numpy
// float32 from the settings and readings alone.
TEST_F(ForceFeedbackTest, UpdateMatchesAFloat32Recomputation) {
  // Values are dumped as bit patterns, so the Python side starts from exactly the same floats;
  // decimal text could lose the last bits. hexd does the same for the doubles of the matrix and
  // the contact force.
  const auto hex = [](float v) {
    uint32_t u = 0;
    std::memcpy(&u, &v, 4);
    char b[16];
    std::snprintf(b, sizeof b, "%08x", u);
    return std::string(b);
  };
  const auto hexd = [](double v) {
    uint64_t u = 0;
    std::memcpy(&u, &v, 8);
    char b[24];
    std::snprintf(b, sizeof b, "%016llx", static_cast<unsigned long long>(u));
    return std::string(b);
  };
  struct Session {
    int32_t deviceType, brakeSource, mimic;
    float steerFreq, exponent;
  };
  const Session sessions[] = {
      {1, Source(0, kY, 0), 0, 1.0f, 1.0f},   // brake on the wheel's own Y: the jolt on two axes
      {1, Source(1, kY, 0), 0, 0.5f, 0.5f},   // every role on the steering axis
      {3, Source(0, kY, 0), 0, 0.75f, 2.0f},  // a rumble pad
      {1, Source(1, kY, 0), 1, 0.0f, 1.0f},   // mimic steering, no steering vibration
  };
  std::mt19937 rng(71);
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  // One speed in ten is 0 and one in ten lies below 1e-6, to reach the limits of the period; the
  // rest spread from -30 to 120, so wheels also turn backwards.
  const auto speed = [&]() {
    const float u = unit(rng);
    if (u < 0.1f) return 0.0f;
    if (u < 0.2f) return 1e-6f * unit(rng);
    return (unit(rng) - 0.2f) * 150.0f;
  };
  std::string dump;
  for (const Session& ses : sessions) {
    SetUp();
    p.ffbDeviceType.value = ses.deviceType;
    p.mimicSteering.value = static_cast<uint8_t>(ses.mimic);
    p.ffbSteerVibeFreqMult.value = ses.steerFreq;
    p.ffbSteerForceExponent.value = ses.exponent;
    p.ffbSteerVibeSlope.value = 40.0f;
    p.ffbThrottleVibeSlope.value = 3.0f;
    p.ffbBrakeVibeSlope.value = 0.25f;
    p.ffbSteerUpdateThresh.value = ses.deviceType == 3 ? 0.0f : 0.015f;
    Bind(controls::kBrake, ses.brakeSource);
    Start();
    // Set after Start and not 0, so the smoothing term already counts in the first frame. The
    // session line below passes it on as the starting value.
    gSmoothedSteeringForce = 0.125f;
    // The values are written without names, so this order is part of the dump's format and has to
    // change together with the script that reads it.
    const FloatSetting* fs[] = {
        &p.ffbSteerVibeFreqMult, &p.ffbSteerVibeZeroMagnitude, &p.ffbSteerVibeSlope, &p.ffbSteerForceAverageWeight,
        &p.ffbSteerForceExponent, &p.ffbSteerForceInputMax, &p.ffbSteerForceOutputMax, &p.ffbSteerForceGripWeight,
        &p.ffbSteerUpdateThresh, &p.ffbThrottleVibeFreqMult, &p.ffbThrottleVibeZeroMagnitude,
        &p.ffbThrottleVibeSlope, &p.ffbThrottleVibeUpdateThresh, &p.ffbBrakeVibeFreqMult,
        &p.ffbBrakeVibeZeroMagnitude, &p.ffbBrakeVibeSlope, &p.ffbBrakeVibeUpdateThresh, &p.ffbRumbleStripMagnitude,
        &p.ffbRumbleStripFreqMult, &p.ffbRumbleStripPullFactor, &p.ffbRumbleStripUpdateThresh, &p.ffbJoltMagnitude};
    dump += "session " + std::to_string(p.ffbDeviceType.value) + " " + std::to_string(p.ffbEffectsLevel.value) + " " +
            std::to_string(p.mimicSteering.value) + " " + hex(gSmoothedSteeringForce);
    for (const FloatSetting* f : fs) dump += " " + hex(f->value);
    dump += "\nslots";
    for (int32_t k = 0; k < ForceFeedback::kSlots; ++k)
      if (FF().slots[k].created) dump += " " + std::to_string(k);
    // How the roles lie: brake on the throttle's axis; steering and brake on one
    // controller; brake effects on the steering axis.
    const ForceFeedback& f = FF();
    // The last number is the setting as Start left it, which can differ from the profile's when
    // the brake had to move to the steering axis.
    dump += "\nroles " +
            std::to_string(f.roleAxis[3] == f.roleAxis[2] && f.roleController[3] == f.roleController[2]) + " " +
            std::to_string(f.roleController[0] >= 0 && f.roleController[0] == f.roleController[3]) + " " +
            std::to_string(p.ffbBrakeFxOnSteerAxis.value) + "\n";
    for (int32_t frame = 0; frame < 200; ++frame) {
      ForceFeedbackReadings r;
      const bool rolling = unit(rng) < 0.9f;
      for (float& w : r.wheelSpin) w = rolling ? speed() : 0.0f;
      // 11, the rumble strip, stands twice and so comes up two times in eight.
      constexpr int32_t kKinds[] = {0, 6, 7, 8, 9, 10, 11, 11};
      for (int32_t& k : r.surface) k = kKinds[rng() % 8];
      r.frontPresent[0] = unit(rng) < 0.9f;
      r.frontPresent[1] = unit(rng) < 0.8f;
      r.engineSpeed = unit(rng) < 0.1f ? 0.0f : (unit(rng) - 0.05f) * 1000.0f;
      r.brake = unit(rng) < 0.5f ? 0.0f : unit(rng);
      r.steering = unit(rng) * 2.0f - 1.0f;
      r.assisted = unit(rng) < 0.2f;
      r.steeringLoad = (unit(rng) - 0.5f) * 30000.0f;
      r.frontGrip[0] = unit(rng);
      r.frontGrip[1] = unit(rng);
      r.hasMatrix = unit(rng) < 0.8f;
      for (double& m : r.matrix) m = unit(rng) * 2.0 - 1.0;
      const bool paused = unit(rng) < 0.08f;
      gGame.paused = paused;
      // Written straight into the controls, as no device input is scripted; the left one is 0
      // about half the time.
      gHWInput.controls[controls::kSteerLeft].value = unit(rng) < 0.5f ? unit(rng) : 0.0f;
      gHWInput.controls[controls::kSteerRight].value = unit(rng);
      if (unit(rng) < 0.3f) {
        const double force[3] = {(unit(rng) - 0.5) * 4000.0, (unit(rng) - 0.5) * 4000.0, (unit(rng) - 0.5) * 400.0};
        const double torque[3] = {};
        gHWInput.AddFeedbackForce(force, torque);
        // Half of the contacts are added twice, so the recomputation also meets a sum of several
        // forces within one frame.
        if (unit(rng) < 0.5f) gHWInput.AddFeedbackForce(force, torque);
      }
      dump += "frame " + std::to_string(paused);
      for (float w : r.wheelSpin) dump += " " + hex(w);
      for (int32_t k : r.surface) dump += " " + std::to_string(k);
      dump += " " + std::to_string(r.frontPresent[0]) + " " + std::to_string(r.frontPresent[1]);
      for (float v : {r.engineSpeed, r.brake, r.steering}) dump += " " + hex(v);
      dump += " " + std::to_string(r.assisted);
      for (float v : {r.steeringLoad, r.frontGrip[0], r.frontGrip[1]}) dump += " " + hex(v);
      dump += " " + std::to_string(r.hasMatrix);
      for (double m : r.matrix) dump += " " + hexd(m);
      // The frame line has to be written before the update, which clears the contact sum and moves
      // the state on; afterwards the inputs could no longer be read.
      for (double c : FF().contactForce) dump += " " + hexd(c);
      dump += " " + hex(gHWInput.controls[controls::kSteerLeft].value) + " " +
              hex(gHWInput.controls[controls::kSteerRight].value) + "\n";
      const size_t from = script->effectCalls.size();
      gHWInput.UpdateForceFeedback(r);
      for (size_t i = from; i < script->effectCalls.size(); ++i) {
        const EffectCall& c = script->effectCalls[i];
        // The effect number is turned back into a slot, since numbers depend on which effects a
        // session made. Calls on the whole device, such as the pause command, keep -1.
        int32_t slot = -1;
        for (int32_t k = 0; k < ForceFeedback::kSlots; ++k)
          if (c.effect >= 0 && EffectNumber(k) == c.effect) slot = k;
        const std::string op = c.call.substr(0, c.call.find(' '));
        dump += op + " " + std::to_string(slot);
        // A parameter write carries its flags and six numbers, any other call a single value, so
        // the reader tells the two layouts apart by the first word.
        if (op == "SetParameters") {
          const pi::EffectParams& e = c.params;
          dump += " " + std::to_string(c.what) + " " + std::to_string(e.periodic.magnitude) + " " +
                  std::to_string(e.periodic.offset) + " " + std::to_string(e.periodic.period) + " " +
                  std::to_string(e.constant.magnitude) + " " + std::to_string(e.directions[0]) + " " +
                  std::to_string(e.directions[1]);
        } else {
          dump += " " + std::to_string(c.value);
        }
        dump += "\n";
      }
    }
    TearDown();
  }
  swtest::ScopedTempDir dir;
  ASSERT_TRUE(swtest::WriteFile(dir.Join("ffb.txt"), dump));
  std::string report;
  // The error stream is joined to the output, so a mismatch or a Python traceback appears in the
  // failure message through report. An exit code of 0 means that the recomputed writes agreed.
  const int rc = swtest::RunCommand("/usr/bin/python3 '" + swtest::SourceDir() +
                                        "/tests/shell/force_feedback_check.py' '" + dir.Join("ffb.txt") + "' 2>&1",
                                    &report);
  EXPECT_EQ(rc, 0) << report;
}

}  // namespace
