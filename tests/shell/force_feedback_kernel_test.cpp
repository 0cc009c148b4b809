// Force-feedback effects on the kernel's event devices, through HWInput over a fake
// kernel: what a session start uploads and plays, the gain and autocentre events,
// pause as gain 0, the jolt played once, erased at release; and a rumble-only pad's
// two motors.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "platform/input/fake_kernel.h"
#include "shell/game.h"
#include "shell/hwinput.h"
#include "shell/plrfile.h"
#include "tests/support/reset_managers.h"

namespace {

namespace pi = plat::input;
using pi::FfCall;

constexpr int32_t kX = 0, kY = 1;

class ForceFeedbackKernelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    swtest::ResetAllManagers();
    gSmoothedSteeringForce = 0.0f;
    gGame.phase = Game::kSetup;
    pi::FakeNode& keys = k->nodes[0];
    keys.name = "Keys";
    for (int32_t key = 1; key < 60; ++key) keys.keys.insert(key);
    gHWInput.kernel = k;
    Bind(controls::kSteerLeft, 0, kX, 1);
    Bind(controls::kSteerRight, 0, kX, 0);
    Bind(controls::kAccelerate, 0, kY, 1);
    Bind(controls::kBrake, 0, kY, 0);
  }
  void TearDown() override { swtest::ResetAllManagers(); }
  static void Bind(int32_t control, int32_t slot, int32_t axis, int32_t half) {
    gPlayerFile.controls[control].Set(1, input_sources::AxisSourceId(slot, axis, half));
  }
  void AddController(const std::string& name, std::initializer_list<int32_t> ff) {
    pi::FakeNode& n = k->nodes[1];
    n.name = name;
    n.keys = {BTN_SOUTH, BTN_EAST};
    n.abs[ABS_X] = pi::AbsInfo(-32768, 32767);
    n.abs[ABS_Y] = pi::AbsInfo(-32768, 32767);
    n.ff = ff;
  }
  void Start() {
    ASSERT_EQ(gHWInput.Setup(), 0);
    ASSERT_NE(gHWInput.controllers[0].device.device, nullptr);
    gHWInput.Init();
    gHWInput.Restart();
    gGame.phase = Game::kRun;
  }
  // The calls since `from` as "upload #id", "erase #id", "play #id =n", "gain =n", "autocenter =n".
  std::vector<std::string> Calls(size_t from, bool writes_only = false) {
    std::vector<std::string> out;
    char s[64];
    for (size_t i = from; i < k->ffCalls.size(); ++i) {
      const FfCall& c = k->ffCalls[i];
      if (writes_only && c.kind != FfCall::kWrite) continue;
      if (c.kind == FfCall::kUpload) std::snprintf(s, sizeof s, "upload #%d", c.effect.id);
      if (c.kind == FfCall::kErase) std::snprintf(s, sizeof s, "erase #%d", c.erased);
      if (c.kind == FfCall::kWrite && c.event.code == FF_GAIN) std::snprintf(s, sizeof s, "gain =%d", c.event.value);
      if (c.kind == FfCall::kWrite && c.event.code == FF_AUTOCENTER)
        std::snprintf(s, sizeof s, "autocenter =%d", c.event.value);
      if (c.kind == FfCall::kWrite && c.event.code < FF_GAIN)
        std::snprintf(s, sizeof s, "play #%d =%d", c.event.code, c.event.value);
      out.emplace_back(s);
    }
    return out;
  }
  static ForceFeedbackReadings Driving() {
    ForceFeedbackReadings r;
    for (float& w : r.wheelSpin) w = 30.0f;
    for (int32_t& s : r.surface) s = 6;
    r.frontPresent[0] = r.frontPresent[1] = true;
    r.engineSpeed = 600.0f;
    r.assisted = false;
    return r;
  }

  std::shared_ptr<pi::FakeKernel> k = std::make_shared<pi::FakeKernel>();
  PlayerFile& p = gPlayerFile;
};

TEST_F(ForceFeedbackKernelTest, WheelSession) {
  AddController("Wheel", {FF_CONSTANT, FF_PERIODIC, FF_SINE, FF_SQUARE, FF_TRIANGLE, FF_SAW_UP, FF_SAW_DOWN,
                          FF_SPRING, FF_FRICTION, FF_DAMPER, FF_GAIN, FF_AUTOCENTER});
  p.ffbEffectsLevel.value = 2;
  p.ffbGain.value = 0.5f;
  Start();
  ASSERT_EQ(gHWInput.forceFeedback.effectsCreated, 1);
  const std::string forever = " =2147483647";
  const std::vector<std::string> start = {"gain =32767", "autocenter =0", "upload #0", "play #0" + forever,
                                          "upload #1",   "play #1" + forever, "upload #2", "play #2" + forever,
                                          "upload #3",   "upload #4",     "play #4" + forever};
  EXPECT_EQ(Calls(0), start);  // steering, friction, damper, the jolt (not played), rumble strip
  for (const FfCall& c : k->ffCalls) {  // Steer Left on X-; the jolt's own direction is X +1
    if (c.kind == FfCall::kUpload) {
      EXPECT_EQ(c.effect.direction, c.effect.id == 3 ? 0x4000 : 0xC000) << c.effect.id;
    }
  }

  // Paused: the actuators off as gain 0, once per role the wheel plays; then back.
  size_t from = k->ffCalls.size();
  gGame.paused = true;
  gHWInput.UpdateForceFeedback(Driving());
  gGame.paused = false;
  gHWInput.UpdateForceFeedback(Driving());
  const std::vector<std::string> pause = {"gain =0", "gain =0", "gain =0", "gain =32767", "gain =32767",
                                          "gain =32767"};
  EXPECT_EQ(Calls(from, true), pause);

  // A contact force: the jolt uploaded again and played once.
  from = k->ffCalls.size();
  const double force[3] = {0, 0, 100}, torque[3] = {};
  gHWInput.AddFeedbackForce(force, torque);
  gHWInput.UpdateForceFeedback(Driving());
  const std::vector<std::string> after = Calls(from);
  EXPECT_EQ(std::count(after.begin(), after.end(), "upload #3"), 1);
  EXPECT_EQ(std::count(after.begin(), after.end(), "play #3 =1"), 1);

  from = k->ffCalls.size();
  gHWInput.Post();
  EXPECT_EQ(Calls(from), (std::vector<std::string>{"erase #0", "erase #1", "erase #2", "erase #3", "erase #4"}));
  EXPECT_TRUE(k->openFds.empty());
}

// Y the strong motor, X the weak; the conditions cannot be made; the pad's engine
// vibration, an offset with magnitude 0, drives the weak motor.
TEST_F(ForceFeedbackKernelTest, RumblePadMotors) {
  AddController("Pad", {FF_RUMBLE, FF_GAIN});
  p.ffbDeviceType.value = 3;
  p.ffbEffectsLevel.value = 4;
  p.ffbThrottleFxOnSteerAxis.value = 0;
  p.ffbThrottleVibeFreqMult.value = 1.0f;
  p.ffbThrottleVibeZeroMagnitude.value = 0.5f;
  Start();
  const ForceFeedback& ff = gHWInput.forceFeedback;
  ASSERT_EQ(ff.effectsCreated, 1);
  for (int32_t slot : {ForceFeedback::kFriction, ForceFeedback::kDamper, ForceFeedback::kSpring1})
    EXPECT_FALSE(ff.slots[slot].created) << slot;
  ASSERT_TRUE(ff.slots[ForceFeedback::kEngine].created);
  EXPECT_EQ(ff.roleAxis[ForceFeedback::kRoleSteering], 4);
  EXPECT_EQ(ff.roleAxis[ForceFeedback::kRoleThrottle], 0);
  for (const FfCall& c : k->ffCalls) {
    if (c.kind == FfCall::kUpload) {
      EXPECT_EQ(c.effect.type, FF_RUMBLE);
    }
  }
  const size_t from = k->ffCalls.size();
  gHWInput.UpdateForceFeedback(Driving());
  // (600 - 400) x 6.8965516 = 1379; x 0.5 = 689 of 10000; x 65535 / 10000.
  int32_t engines = 0;
  for (size_t i = from; i < k->ffCalls.size(); ++i) {
    const FfCall& c = k->ffCalls[i];
    if (c.kind != FfCall::kUpload || c.effect.u.rumble.weak_magnitude == 0) continue;
    EXPECT_EQ(c.effect.u.rumble.weak_magnitude, 4515);
    EXPECT_EQ(c.effect.u.rumble.strong_magnitude, 0);
    ++engines;
  }
  EXPECT_EQ(engines, 1);
  gHWInput.Post();
  EXPECT_TRUE(k->nodes[1].loaded.empty());
}

}  // namespace
