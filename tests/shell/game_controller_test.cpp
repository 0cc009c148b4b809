// The game controllers over the scripted input layer: enumeration into the two slots,
// capabilities, lost devices, calibration (also checked against numpy in
// calibration_check.py) and the profile's controller presets.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/vidman.h"
#include "platform/input/scripted_layer.h"
#include "shell/hwinput.h"
#include "shell/plrfile.h"
#include "tests/support/reset_managers.h"
#include "tests/support/test_support.h"

namespace {

using plat::input::Result;

// Each test gets its own script behind gHWInput, with the keyboard added before any controller, so
// the first pad is device 1 of the script. Tests that loop over cases call SetUp again, which
// replaces both script and layer; without that, the pads and faults of one case would carry into
// the next.
class GameControllerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    swtest::ResetAllManagers();
    script = std::make_shared<plat::input::Script>();
    script->AddKeyboard("Keyboard");
    gHWInput.directInput = plat::input::MakeScriptedLayer(script);
  }
  void TearDown() override { swtest::ResetAllManagers(); }
  // Slots are numbered from 1 here, as in the test's expectations, while the array starts at 0:
  // slot(1) is controllers[0]. No bounds check, so n must be 1 or 2.
  GameController& slot(int32_t n) { return gHWInput.controllers[n - 1]; }
  // HWInput's Setup order: attach 1, 2; release 2, 1; attach 1, 2.
  std::vector<int32_t> SetupSlots() {
    // Entries 0 and 1 are the first pass for slots 1 and 2, entries 2 and 3 the pass after the
    // releases. A lone pad therefore gives {0, -1, 0, -1}.
    std::vector<int32_t> results;
    results.push_back(slot(1).Attach(0));
    results.push_back(slot(2).Attach(0));
    slot(2).Release();
    slot(1).Release();
    results.push_back(slot(1).Attach(0));
    results.push_back(slot(2).Attach(0));
    return results;
  }
  int32_t Count(const std::string& call) {
    int32_t n = 0;
    // A call is logged as a bare name or as a name, a space and its arguments. rfind at position 0
    // is a prefix test, and the added space keeps a longer name that merely starts the same from
    // being counted.
    for (const std::string& c : script->calls) n += c == call || c.rfind(call + " ", 0) == 0 ? 1 : 0;
    return n;
  }
  std::shared_ptr<plat::input::Script> script;
};

TEST_F(GameControllerTest, EnumerationFillsTheSlots) {
  struct Case {
    std::vector<const char*> pads;
    std::vector<int32_t> results;
    int32_t count;
    const char* name1;
    const char* name2;
  };
  // The third pad of the last case finds no slot: the count stays 2 and the first two pads added
  // keep their places.
  const std::vector<Case> cases = {
      {{}, {-1, -1, -1, -1}, 0, nullptr, nullptr},
      {{"Wheel"}, {0, -1, 0, -1}, 1, "Wheel", nullptr},
      {{"Wheel", "Pedals"}, {0, 0, 0, 0}, 2, "Wheel", "Pedals"},
      {{"Wheel", "Pedals", "Stick"}, {0, 0, 0, 0}, 2, "Wheel", "Pedals"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pads.size());
    SetUp();
    for (const char* p : c.pads) script->AddController(p);
    EXPECT_EQ(SetupSlots(), c.results);
    EXPECT_EQ(gHWInput.controllerCount, c.count);
    for (int32_t n = 1; n <= 2; ++n) {
      const char* want = n == 1 ? c.name1 : c.name2;
      if (want == nullptr) {
        EXPECT_EQ(slot(n).GetName(), nullptr);
        EXPECT_EQ(slot(n).device.device, nullptr);
      } else {
        ASSERT_NE(slot(n).GetName(), nullptr);
        EXPECT_STREQ(slot(n).GetName(), want);
        EXPECT_EQ(slot(n).flags & GameController::kPresent, 1);
      }
    }
    // Slot 2's attach enumerates again when it found nothing the first time.
    EXPECT_EQ(Count("EnumDevices"), c.count == 2 ? 2 : 4);
    // Without a pad the script holds only the keyboard, so device 1 may be looked at only when
    // something was attached.
    if (c.count > 0) {
      EXPECT_EQ(script->Dev(1).deadZone, 0);  // the device applies none of its own
      EXPECT_EQ(script->Dev(1).cooperativeFlags, plat::input::kExclusive | plat::input::kBackground);
      EXPECT_EQ(script->Dev(1).format, plat::input::DataFormat::kController);
      // The dead zone and sensitivity live in the slot: attaching sets 0.05 and 1 there, checked
      // on axis 3, while the device's own dead zone was set to 0 above.
      EXPECT_EQ(slot(1).deadZone[3], 0.05f);
      EXPECT_EQ(slot(1).sensitivity[3], 1.0f);
    }
  }
}

TEST_F(GameControllerTest, Capabilities) {
  struct Case {
    const char* name;
    int32_t hats;
    bool attached;
    const char* failing;
    int32_t result;
    int32_t flags;
    int32_t rangeReads;
  };
  // Bit 0 marks the slot as present and each hat adds one bit from 0x80 upwards, so two hats give
  // 0x80 + 0x100 = 0x180. Eight range reads are one for each axis 0..7. A failed state read clears
  // the present bit, but a failed capabilities read leaves it set.
  const std::vector<Case> cases = {
      {"no hats", 0, true, nullptr, 0, 1, 8},
      {"one hat", 1, true, nullptr, 0, 1 | 0x80, 8},
      {"two hats", 2, true, nullptr, 0, 1 | 0x180, 8},
      {"three hats", 3, true, nullptr, 0, 1 | 0x380, 8},
      {"four hats", 4, true, nullptr, 0, 1 | 0x780, 8},
      {"not attached: no ranges", 2, false, nullptr, 0, 1 | 0x180, 0},
      {"first read fails", 2, true, "GetDeviceState", -1, 0, 0},
      {"capabilities fail", 2, true, "GetCapabilities", -1, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    const int32_t pad = script->AddController("Pad", c.hats);
    script->Dev(pad).caps.attached = c.attached;
    ASSERT_EQ(slot(1).Attach(0), 0);
    // The fault is set only after Attach, which has to succeed first. Clearing the log next limits
    // the count of range reads to those made by ReadCapabilities.
    if (c.failing != nullptr) script->Fail(c.failing, Result::kFailed);
    script->calls.clear();
    EXPECT_EQ(slot(1).ReadCapabilities(), c.result);
    EXPECT_EQ(slot(1).flags, c.flags);
    EXPECT_EQ(Count("GetAxisRange"), c.rangeReads);
  }

  // A range that cannot be read keeps the values computed before.
  SetUp();
  const int32_t pad = script->AddController("Pad");
  ASSERT_EQ(slot(1).Attach(0), 0);
  script->Dev(pad).rangeMin[2] = -100;
  script->Dev(pad).rangeMax[2] = 100;
  // The span is 200, so centre 0.5 lies at -100 + 0.5 * 200 = 0. The dead zone is a share of the
  // whole span, 0.1 * 200 = 20, and half of it falls on either side, hence 10.
  slot(1).SetAxisCalibration(2, 1.0f, 0.1f, 0.5f);
  EXPECT_EQ(slot(1).centreRaw[2], 0.0f);
  EXPECT_EQ(slot(1).halfBand[2], 10.0f);
  EXPECT_EQ(slot(1).rawMinimum[2], -100.0f);
  script->Dev(pad).hasRange[2] = false;
  // With a readable range this call would give a centre of 100 and a half band of 50. Only the
  // setting itself, the dead zone of 0.5, is stored.
  slot(1).SetAxisCalibration(2, 1.0f, 0.5f, 1.0f);
  EXPECT_EQ(slot(1).centreRaw[2], 0.0f);
  EXPECT_EQ(slot(1).halfBand[2], 10.0f);
  EXPECT_EQ(slot(1).deadZone[2], 0.5f);
}

TEST_F(GameControllerTest, LostDevicesRetryEveryThreeSecondsSharedByBothSlots) {
  const int32_t a = script->AddController("A"), b = script->AddController("B");
  ASSERT_EQ(SetupSlots(), (std::vector<int32_t>{0, 0, 0, 0}));
  script->Dev(a).state.axes[0] = 1000;
  script->Dev(b).state.axes[0] = 2000;
  script->Dev(a).state.buttons[0] = 0x80;
  slot(1).ReadState();
  slot(2).ReadState();
  script->Dev(a).acquired = false;  // unplugged and back: not acquired
  script->Dev(b).acquired = false;
  // The new readings differ from the first ones, so a slot that still shows 1000 or 2000 has kept
  // its old value and one that shows 5000 or 6000 has really read the device.
  script->Dev(a).state.axes[0] = 5000;
  script->Dev(b).state.axes[0] = 6000;
  script->Fail("Acquire", Result::kFailed);
  struct Step {
    double time_s;
    std::vector<std::string> acquires;
  };
  // Both slots share one retry time and slot 1 is read first, so A uses up each turn and B is
  // never tried here. After the try at 6.0 the next is due at 9.0 and happens at the first read
  // after that, at 9.25.
  const std::vector<Step> steps = {
      {1.0, {}}, {2.5, {}}, {3.0, {"Acquire A"}}, {3.5, {}}, {5.5, {}}, {6.0, {"Acquire A"}}, {9.25, {"Acquire A"}},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.time_s);
    gVidMan.realElapsed = s.time_s;
    script->calls.clear();
    slot(1).ReadState();
    slot(2).ReadState();
    std::vector<std::string> acquires;
    for (const std::string& c : script->calls)
      if (c.rfind("Acquire", 0) == 0) acquires.push_back(c);
    EXPECT_EQ(acquires, s.acquires);
    EXPECT_EQ(slot(1).raw[0], 1000.0f);  // kept meanwhile
    EXPECT_EQ(slot(2).raw[0], 2000.0f);
  }
  script->ClearFaults();
  // Exactly 3 s after the try at 9.25. Slot 1 is not read at this time, which leaves the turn to
  // B.
  gVidMan.realElapsed = 12.25;
  slot(2).ReadState();  // B's turn: it acquires and reads at once
  EXPECT_EQ(slot(2).raw[0], 6000.0f);
  // Only 0.75 s after B's turn, so A may not be tried yet although its fault is gone, and slot 1
  // keeps 1000.
  gVidMan.realElapsed = 13.0;
  slot(1).ReadState();
  EXPECT_EQ(slot(1).raw[0], 1000.0f);
  // Release keeps the flags and the last readings.
  const int32_t flags = slot(1).flags;
  slot(1).Release();
  EXPECT_EQ(slot(1).device.type, 0);
  EXPECT_EQ(slot(1).flags, flags);
  EXPECT_EQ(slot(1).raw[0], 1000.0f);
  // Still set from the 0x80 read before the device was lost.
  EXPECT_EQ(slot(1).buttons[0], 1);
  slot(1).ReadState();  // closed: nothing changes
  EXPECT_EQ(slot(1).raw[0], 1000.0f);
}

TEST_F(GameControllerTest, HatsAndButtons) {
  const int32_t pad = script->AddController("Pad", 2, 32);
  ASSERT_EQ(slot(1).Attach(0), 0);
  plat::input::ControllerState& s = script->Dev(pad).state;
  s.hats[0] = 9000;
  s.hats[1] = -1;
  // Buttons 16 and 31 are pressed on the device but have no entry among the sixteen bytes compared
  // below. Pressed buttons are stored as 1, not as the device's 0x80.
  for (int32_t b : {0, 5, 15, 16, 31}) s.buttons[b] = 0x80;
  s.buttons[6] = 0x7F;  // bit 7 alone counts
  slot(1).ReadState();
  EXPECT_EQ(slot(1).hats[0], 9000);
  EXPECT_EQ(slot(1).hats[1], -1);
  const uint8_t want[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
  EXPECT_EQ(std::memcmp(slot(1).buttons, want, sizeof want), 0);
}

TEST_F(GameControllerTest, Calibration) {
  const int32_t pad = script->AddController("Pad");
  ASSERT_EQ(slot(1).Attach(0), 0);
  struct Case {
    const char* name;
    int32_t lo, hi;
    float s, dz, centre;
    int32_t raw;
    float value;
  };
  // The names give the profile's sensitivity, which is half the s passed in: profile 1 is s = 2.
  // With s = 1 the response is linear outside the dead zone. In the negative half case, centre 512
  // and raw 256 are half travel, which s = 2 raises from 0.5 to 0.75. An empty range must give 0
  // and not divide by its zero span.
  const std::vector<Case> cases = {
      {"middle", 0, 65535, 1, 0.05f, 0.5f, 32767, 0.0f},
      {"2.5 % below the middle", 0, 65535, 1, 0.05f, 0.5f, 31130, 0.0f},
      {"2.5 % above the middle", 0, 65535, 1, 0.05f, 0.5f, 34405, 0.0f},
      {"maximum", 0, 65535, 1, 0.05f, 0.5f, 65535, 1.0f},
      {"raw 0 is -1", 0, 65535, 1, 0.05f, 0.5f, 0, -1.0f},
      {"pedal at rest", 0, 1024, 1, 0.0f, 0.0f, 0, -1.0f},
      {"pedal a little", 0, 1024, 1, 0.0f, 0.0f, 1, 1.0f / 1024.0f},
      {"pedal half", 0, 1024, 1, 0.0f, 0.0f, 512, 0.5f},
      {"pedal full", 0, 1024, 1, 0.0f, 0.0f, 1024, 1.0f},
      {"sensitivity 0: half travel 0.25", 0, 1024, 0, 0.0f, 0.0f, 512, 0.25f},
      {"sensitivity 1: half travel 0.75", 0, 1024, 2, 0.0f, 0.0f, 512, 0.75f},
      {"sensitivity 1, negative half", 0, 1024, 2, 0.0f, 0.5f, 256, -0.75f},
      {"empty range", 500, 500, 1, 0.05f, 0.5f, 500, 0.0f},
      {"signed range at 0", -32768, 32767, 1, 0.0f, 0.5f, 0, -1.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    script->Dev(pad).rangeMin[0] = c.lo;
    script->Dev(pad).rangeMax[0] = c.hi;
    // The range has to be in the script before this call, because the calibration reads it from
    // the device here and ReadState then works with the stored results.
    slot(1).SetAxisCalibration(0, c.s, c.dz, c.centre);
    // The three cases with raw 0 all expect -1, wherever 0 lies in the range: at the bottom, on a
    // pedal's centre, or next to the middle of -32768..32767.
    script->Dev(pad).state.axes[0] = c.raw;
    slot(1).ReadState();
    EXPECT_NEAR(slot(1).value[0], c.value, 1e-6f);
  }
  // ±1 only at the ends.
  script->Dev(pad).rangeMin[0] = 0;
  script->Dev(pad).rangeMax[0] = 65535;
  slot(1).SetAxisCalibration(0, 1.0f, 0.05f, 0.5f);
  // The dead band is 32767.5 ± 1638.375, or 31129.125 to 34405.875, so 31129 and 34406 are the
  // first raw values outside it and must not read 0. One step from either end the value is about
  // 3.2e-5 short of ±1, which the 1e-5 margin can still tell apart.
  for (int32_t raw : {1, 31129, 34406, 65534}) {
    script->Dev(pad).state.axes[0] = raw;
    slot(1).ReadState();
    EXPECT_GT(slot(1).value[0], -1.0f + 1e-5f) << raw;
    EXPECT_LT(slot(1).value[0], 1.0f - 1e-5f) << raw;
    EXPECT_NE(slot(1).value[0], 0.0f) << raw;
  }
  // Clamped on the way in; an axis outside 0..7 is ignored.
  slot(1).SetAxisCalibration(1, -1.0f, 2.0f, -0.5f);
  EXPECT_EQ(slot(1).sensitivity[1], 0.0f);
  EXPECT_EQ(slot(1).deadZone[1], 1.0f);
  EXPECT_EQ(slot(1).centre[1], 0.0f);
  slot(1).SetAxisCalibration(1, 3.0f, -1.0f, 1.5f);
  // Sensitivity has no upper limit at 1, or even at 2, whereas dead zone and centre are held to
  // 0..1.
  EXPECT_EQ(slot(1).sensitivity[1], 3.0f);
  EXPECT_EQ(slot(1).deadZone[1], 0.0f);
  EXPECT_EQ(slot(1).centre[1], 1.0f);
  for (int32_t axis : {-1, 8, 1 << 20}) slot(1).SetAxisCalibration(axis, 0.5f, 0.5f, 0.5f);  // ASan watches
  // Had one of the bad axis numbers been mapped onto axis 1, its centre would now be 0.5.
  EXPECT_EQ(slot(1).centre[1], 1.0f);
}

TEST_F(GameControllerTest, CalibrateAxesReadsTheProfile) {
  for (int32_t pads : {1, 2}) {
    SCOPED_TRACE(pads);
    SetUp();
    for (int32_t p = 0; p < pads; ++p) script->AddController(p == 0 ? "A" : "B");
    SetupSlots();
    gPlayerFile.axisSensitivity[0][3].value = 0.25f;
    gPlayerFile.axisDeadZone[0][3].value = 0.3f;
    gPlayerFile.axisCenter[0][3].value = 0.0f;
    gPlayerFile.axisSensitivity[1][3].value = 0.75f;
    gPlayerFile.axisDeadZone[1][3].value = 0.2f;
    gPlayerFile.axisCenter[1][3].value = 1.0f;
    // Set by hand to a value that differs from the profile's 1.0, to show whether CalibrateAxes
    // touched slot 2.
    slot(2).centre[3] = 0.5f;
    gHWInput.CalibrateAxes();
    // The profile's sensitivity is doubled on its way to the slot, 0.25 to 0.5 and 0.75 to 1.5, so
    // a profile value of 0.5 is the linear response. Dead zone and centre are passed on unscaled.
    EXPECT_EQ(slot(1).sensitivity[3], 0.5f);
    EXPECT_EQ(slot(1).deadZone[3], 0.3f);
    EXPECT_EQ(slot(1).centre[3], 0.0f);
    // With one controller slot 2 keeps what its failed attach set.
    EXPECT_EQ(slot(2).sensitivity[3], pads == 2 ? 1.5f : 1.0f);
    EXPECT_EQ(slot(2).deadZone[3], pads == 2 ? 0.2f : 0.05f);
    EXPECT_EQ(slot(2).centre[3], pads == 2 ? 1.0f : 0.5f);
  }
}

// A seeded table through SetAxisCalibration and ReadState, recomputed in numpy float32.
TEST_F(GameControllerTest, CalibrationAgreesWithNumpy) {
  const int32_t pad = script->AddController("Pad");
  ASSERT_EQ(slot(1).Attach(0), 0);
  std::mt19937 rng(swtest::TestSeed(6801));
  const auto uniform = [&rng](float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(rng); };
  const auto pick = [&rng](int32_t lo, int32_t hi) { return std::uniform_int_distribution<int32_t>(lo, hi)(rng); };
  // Floats go into the table as the hex of their bits, so the script gets the exact float32 values
  // with no decimal rounding.
  const auto bits = [](float f) {
    uint32_t u = 0;
    std::memcpy(&u, &f, 4);
    return u;
  };
  swtest::ScopedTempDir dir;
  std::string table;
  // The remainders of i force the edge cases at fixed rows among the random ones. Row 2, for
  // example, has kind 2 and 2 % 25 == 2, which makes hi equal to lo: an empty range.
  for (int32_t i = 0; i < 400; ++i) {
    const int32_t kind = i % 4;
    const int32_t lo = kind == 0 ? 0 : kind == 1 ? -32768 : pick(-100000, 100000);
    const int32_t hi = kind == 0 ? 65535 : kind == 1 ? 32767 : lo + (i % 25 == 2 ? 0 : pick(1, 200000));
    const float centre = i % 7 == 0 ? 0.0f : i % 11 == 0 ? 1.0f : i % 5 == 0 ? 0.5f : uniform(0.0f, 1.0f);
    const float dz = i % 9 == 0 ? 0.0f : uniform(0.0f, 0.4f);
    const float profile_s = i % 6 == 0 ? 0.5f : uniform(0.0f, 1.0f);
    // The table carries the profile's value, while the slot gets twice that, as CalibrateAxes
    // would pass it.
    const float s = 2.0f * profile_s;
    // The forced 0 can lie outside lo..hi when the range is random, so readings beyond the range
    // are covered too.
    const int32_t raw = i % 13 == 0 ? 0 : i % 17 == 0 ? hi : pick(lo, hi);
    script->Dev(pad).rangeMin[0] = lo;
    script->Dev(pad).rangeMax[0] = hi;
    slot(1).SetAxisCalibration(0, s, dz, centre);
    script->Dev(pad).state.axes[0] = raw;
    slot(1).ReadState();
    char line[160];
    std::snprintf(line, sizeof line, "%d %d %08x %08x %08x %d %08x\n", lo, hi, bits(centre), bits(dz), bits(profile_s),
                  raw, bits(slot(1).value[0]));
    table += line;
  }
  ASSERT_TRUE(swtest::WriteFile(dir.Join("axes.txt"), table));
  std::string out;
  // Error output is merged into the captured text, so a failing script's message appears in the
  // test report.
  const int rc = swtest::RunCommand("/usr/bin/python3 '" + swtest::SourceDir() + "/tests/shell/calibration_check.py' '" +
                                        dir.Join("axes.txt") + "' 2>&1",
                                    &out);
  EXPECT_EQ(rc, 0) << out;
}

TEST_F(GameControllerTest, ThePresetsAskTheSlotsPresentBits) {
  script->AddController("Wheel");
  ASSERT_EQ(slot(1).Attach(0), 0);
  EXPECT_TRUE(HasFirstGameController());
  EXPECT_FALSE(HasSecondGameController());
  // Sets the present bits directly: slot 2 now counts as present although no second pad exists,
  // and slot 1 as absent although its device is attached.
  SetGameControllersForTest(false, true);
  EXPECT_FALSE(HasFirstGameController());
  EXPECT_EQ(slot(2).flags, GameController::kPresent);
}

}  // namespace
