// The shared block's words for the car in view, under a block name of the test's own.
#include "vehicle/telemetry_shm.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <cstring>
#include <string>

#include "ai/steward.h"
#include "engine/vidman.h"
#include "race/dynman.h"
#include "shell/game.h"
#include "shell/plrfile.h"
#include "tests/support/reset_managers.h"
#include "vehicle/hdvehicle.h"

namespace {

// The bit pattern of -1.0f (sign bit set, biased exponent 127, empty mantissa), which the block
// shows where there is no reading. A measured -1.0 must come out as kRealMinusOne instead, so that
// the two stay apart.
constexpr uint32_t kMinusOne = 0xBF800000u;

// Copies the float's bytes instead of converting its value: 5.0f gives 0x40A00000, where a cast
// would give 5. Float words are compared this way, bit for bit and with no tolerance.
uint32_t Bits(float v) {
  uint32_t b;
  std::memcpy(&b, &v, 4);
  return b;
}

// Sets up two cars and the readings of the local car, so a test only has to pick a view, call
// Update and read words back.
class TelemetryBlockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    swtest::ResetAllManagers();
    // The process id keeps test processes running side by side from opening the same block.
    name_ = "/sw-test-block-" + std::to_string(getpid());
    gTelemetryShm.Open(name_.c_str());
    // A fatal failure here keeps the test body from running; without a mapped block the words
    // would just read as 0.
    ASSERT_TRUE(gTelemetryShm.InUse());
    // Slot 0 the local player's car, slot 1 a computer's.
    gDynMan.ResetAllSlots();
    gDynMan.slots[0].dynamics.SetControlMode(0, false);
    gDynMan.slots[1].dynamics.SetControlMode(1, false);
    gDynMan.activeCount = gDynMan.BuildActiveList();
    gDynMan.SetPlayerVehicle(0);
    // Engine speed, position and pose x differ by one between the slots, so a word taken from the
    // wrong car shows up.
    for (int i = 0; i < 2; ++i) {
      VehicleDynamics& d = gDynMan.slots[i].dynamics;
      d.engineSpeed = 600.0f + i;
      d.revLimit = 900.0f;
      d.fuel = 40.0f;
      d.fuelCapacity = 80.0f;
      // The length of (3, 0, 4) is exactly 5, the speed expected in word 14.
      d.velocity[0] = 3.0f, d.velocity[1] = 0.0f, d.velocity[2] = 4.0f;
      d.gear = 3;
      const float pose[3] = {10.0f + i, 20.0f, 30.0f}, accel[3] = {1.5f, -9.75f, 2.25f};
      for (int k = 0; k < 3; ++k) d.graphics.position[k] = pose[k], d.accelLocal[k] = accel[k];
      ScoringRecord& r = gDynMan.slots[i].scoring;
      r.position = 2 + i;
      r.penaltyCount = 2;
      r.lapValidity = 2;
      r.lapStart = 100.0f;
    }
    gSteward.raceLaps = 50;
    gGame.racePhase = 5;
    // With lapStart at 100 the current lap reads 130.5 - 100 = 30.5.
    gVidMan.raceClock = 130.5;
    HDVehicle& h = gHDVehicle;
    h.fuelLoad = 10.0;  // fuel pressure 58.5
    h.waterTemp_k = 272.16;  // -1.0 as read
    h.oilTemp_k = 373.16;
    h.engine.oilPressure = -1.0;
    // No two treads share a temperature: they run from 300 (w 0, j 0), expected in word 23, to 314
    // (w 3, j 2), expected in word 34.
    for (int w = 0; w < 4; ++w)
      for (int j = 0; j < 3; ++j) h.corners[w].tireTemp_k[j] = 300.0 + 4 * w + j;
  }
  void TearDown() override { swtest::ResetAllManagers(); }

  // Only moves the view; the words keep their old values until the next Update.
  static void View(int slot) { gDynMan.SetCurrentVehicle(slot); }
  static uint32_t W(int i) { return gTelemetryShm.Word(i); }

  std::string name_;
};

TEST_F(TelemetryBlockTest, TheWordsFollowTheCarInView) {
  const struct {
    const char* name;
    // A plain function pointer, so the rows' lambdas capture nothing and can reach only globals
    // and the fixture's static View.
    void (*setup)();
    int word;
    uint32_t expected;
  } cases[] = {
      {"engine speed", [] { View(0); }, 6, Bits(600.0f)},
      {"rev limit", [] { View(0); }, 7, Bits(900.0f)},
      {"fuel pressure of the local car", [] { View(0); }, 8, Bits(58.5f)},
      {"fuel", [] { View(0); }, 9, Bits(40.0f)},
      {"capacity", [] { View(0); }, 10, Bits(80.0f)},
      {"a real -1.0 water temperature", [] { View(0); }, 11, TelemetrySharedMemory::kRealMinusOne},
      {"oil temperature in C", [] { View(0); }, 12, Bits(static_cast<float>(373.16 - 273.16))},
      {"a real -1.0 oil pressure", [] { View(0); }, 13, TelemetrySharedMemory::kRealMinusOne},
      {"speed", [] { View(0); }, 14, Bits(5.0f)},
      {"race laps", [] { View(0); }, 15, 50u},
      {"unlimited race laps", [] { View(0), gSteward.raceLaps = INT_MAX; }, 15, 0xFFFFFFFFu},
      {"laps completed", [] { View(0); }, 16, 0u},
      {"no best lap", [] { View(0); }, 17, kMinusOne},
      {"no last lap before the first", [] { View(0); }, 18, kMinusOne},
      {"current lap", [] { View(0); }, 19, Bits(30.5f)},
      {"current lap at race phase 3", [] { View(0), gGame.racePhase = 3; }, 19, kMinusOne},
      {"current lap not timed", [] { View(0), gDynMan.slots[0].scoring.lapValidity = 1; }, 19, kMinusOne},
      {"current lap before the first crossing", [] { View(0), gDynMan.slots[0].scoring.startLine = true; }, 19,
       kMinusOne},
      {"current lap after the finish", [] { View(0), gDynMan.slots[0].scoring.finishStatus = 1; }, 19, kMinusOne},
      {"position", [] { View(1); }, 20, 3u},
      {"cars", [] { View(1); }, 21, 2u},
      {"gear", [] { View(1); }, 22, 3u},
      {"front left tyre's left tread", [] { View(0); }, 23, Bits(static_cast<float>(300.0 - 273.16))},
      {"rear right tyre's right tread", [] { View(0); }, 34, Bits(static_cast<float>(314.0 - 273.16))},
      {"penalties", [] { View(0); }, 35, 2u},
      {"pose x", [] { View(1); }, 36, Bits(11.0f)},
      {"pose x again", [] { View(1); }, 39, Bits(11.0f)},
      {"pose z again", [] { View(1); }, 41, Bits(30.0f)},
      {"acceleration y", [] { View(1); }, 43, Bits(-9.75f)},
      // A computer's car shows none of the local car's readings.
      {"computer car: fuel pressure", [] { View(1); }, 8, kMinusOne},
      {"computer car: water", [] { View(1); }, 11, kMinusOne},
      {"computer car: oil pressure", [] { View(1); }, 13, kMinusOne},
      {"computer car: tyres", [] { View(1); }, 23, kMinusOne},
      {"computer car: last tyre", [] { View(1); }, 34, kMinusOne},
      {"computer car: penalties", [] { View(1); }, 35, 0xFFFFFFFFu},
      // No car in view: the defaults, never the last car's values.
      {"no current car", [] { gDynMan.currentSlot = nullptr; }, 6, kMinusOne},
      {"a current slot without a car", [] { View(5); }, 22, 0xFFFFFFFEu},
      {"a current slot without a car: pose", [] { View(5); }, 36, 0u},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    View(0);
    gTelemetryShm.Update();  // a car's values first, so the defaults cannot pass by standing
    // Puts back what earlier rows changed, such as the INT_MAX laps or race phase 3. This has to
    // come before setup, or it would wipe out the row's own change.
    gSteward.raceLaps = 50;
    gGame.racePhase = 5;
    gDynMan.slots[0].scoring.lapValidity = 2;
    gDynMan.slots[0].scoring.startLine = false;
    gDynMan.slots[0].scoring.finishStatus = 0;
    c.setup();
    gTelemetryShm.Update();
    EXPECT_EQ(W(c.word), c.expected) << "word " << c.word;
  }
  // These words stay zero through all the updates above.
  for (int i = 0; i <= 5; ++i) EXPECT_EQ(W(i), 0u);
}

TEST_F(TelemetryBlockTest, AResetShowsNoGearUntilTheNextUpdate) {
  View(0);
  gTelemetryShm.Update();
  ASSERT_EQ(W(22), 3u);
  gTelemetryShm.Reset();
  // The defaults differ by word: -2 as a signed number for the gear, all ones for the race laps,
  // zero for the speed and -1.0 for the engine speed.
  EXPECT_EQ(W(22), 0xFFFFFFFEu);
  EXPECT_EQ(W(15), 0xFFFFFFFFu);
  EXPECT_EQ(W(14), 0u);
  EXPECT_EQ(W(6), kMinusOne);
  // The view outlives the reset, so one update brings the gear back.
  gTelemetryShm.Update();
  EXPECT_EQ(W(22), 3u);
}

// A closed or never-mapped block: every operation does nothing.
TEST_F(TelemetryBlockTest, AClosedBlockIsLeftAlone) {
  gTelemetryShm.Close();
  EXPECT_FALSE(gTelemetryShm.InUse());
  View(0);
  gTelemetryShm.Update();
  gTelemetryShm.Reset();
  // Zero, not the gear's default of 0xFFFFFFFE, which shows that neither call above wrote a word
  // that can be read back.
  EXPECT_EQ(W(22), 0u);
  // The name went with it: a second open creates the block afresh.
  gTelemetryShm.Open(name_.c_str());
  EXPECT_TRUE(gTelemetryShm.InUse());
}

}  // namespace
