// The hand-over of the local player's car: which requests hand it to the computer
// driver and back, and the warning before the computer gives it back.
#include <gtest/gtest.h>

#include <vector>

#include "presentation/message_display.h"
#include "race/vehicle_dynamics.h"
#include "race/vehicle_slot.h"
#include "shell/game.h"
#include "shell/plrfile.h"
#include "tests/race/race_fixture.h"

namespace {

using racetest::RaceTest;

// Slot indexes. kPlayer is made the local player's slot in SetUp, while kOther shows what the same
// calls do to a car that is not the player's.
constexpr int kPlayer = 2, kOther = 3;
// Differs from both engine speeds in the table (0 and 90), so a started engine can't be mistaken
// for one left alone.
constexpr float kIdle = 80.0f;  // rad/s

class AutoDriveTest : public RaceTest {
 protected:
  void SetUp() override {
    RaceTest::SetUp();
    MakeField(4);
    gDynMan.SetPlayerVehicle(kPlayer);
    gGame.phase = Game::kRun;
  }
  VehicleDynamics& Car(int slot) { return gDynMan.slots[slot].dynamics; }
};

// One SetAutoDriveReason call. With set true the reason is added, with false it is removed, and
// false with 8 removes all of them at once.
struct Request {
  bool set;
  int32_t reason;
};

// Each row puts the car in a starting state, makes its requests in order and checks only the end
// state. Reasons are bits of one mask: a car that holds 2 and is given 4 ends with 6, and clearing
// 2 then leaves 4, so the computer (mode 1) keeps the car. Only when the last bit goes does the
// mode return to 0.
TEST_F(AutoDriveTest, RequestsHandTheCarOverOnlyAsTheirRulesAllow) {
  const struct {
    const char* name;
    int slot;
    uint32_t reasons;
    int32_t mode;
    int32_t phase;
    int32_t session;
    bool caution_place;
    int autopit, auto_pace;
    float engine;  // rad/s
    std::vector<Request> requests;
    uint32_t want_reasons;
    int32_t want_mode;
    // started expects the engine speed to become idleSpeed. handed_back expects one velocity
    // match, which happens only in the rows where the mode goes from 1 back to 0.
    bool started, handed_back;
  } kCases[] = {
      {"pit request with Autopit off stays with the player", kPlayer, 0, 0, 6, 7, false, 0, 1, 90, {{true, 2}}, 0, 0, false, false},
      {"pit request with Autopit on", kPlayer, 0, 0, 6, 7, false, 1, 0, 90, {{true, 2}}, 2, 1, false, false},
      {"caution in a race", kPlayer, 0, 0, 6, 7, true, 0, 1, 90, {{true, 4}}, 4, 1, false, false},
      {"caution, then the pit lane in and out", kPlayer, 0, 0, 6, 7, true, 1, 1, 90,
       {{true, 4}, {true, 2}, {false, 2}}, 4, 1, false, false},
      {"reasons 2 and 4, then 2 cleared", kPlayer, 0, 0, 6, 7, true, 1, 1, 90, {{true, 2}, {true, 4}, {false, 2}}, 4, 1,
       false, false},
      {"reasons 2 and 4, both cleared", kPlayer, 0, 0, 6, 7, true, 1, 1, 90,
       {{true, 2}, {true, 4}, {false, 2}, {false, 4}}, 0, 0, false, true},
      {"green flag clears every reason", kPlayer, 2 | 4, 1, 4, 7, false, 1, 1, 90, {{false, 8}}, 0, 0, false, true},
      {"pace lap with the engine off starts it", kPlayer, 0, 0, 3, 7, false, 0, 1, 0, {{true, 4}}, 4, 1, true, false},
      {"pace lap with the engine running", kPlayer, 0, 0, 3, 7, false, 0, 1, 90, {{true, 4}}, 4, 1, false, false},
      {"before the pace lap the engine is left off", kPlayer, 0, 0, 2, 7, false, 0, 1, 0, {{true, 4}}, 4, 1, false, false},
      {"pace lap, already computer-driven", kPlayer, 2, 1, 3, 7, false, 0, 1, 0, {{true, 4}}, 6, 1, false, false},
      {"before the green without a caution place", kPlayer, 0, 0, 4, 7, false, 0, 1, 90, {{true, 4}}, 4, 1, false, false},
      {"after the green without a caution place", kPlayer, 0, 0, 5, 7, false, 0, 1, 90, {{true, 4}}, 0, 0, false, false},
      {"not a race", kPlayer, 0, 0, 3, 5, true, 0, 1, 0, {{true, 4}}, 0, 0, false, false},
      {"Auto Pace Lap off", kPlayer, 0, 0, 3, 7, true, 1, 0, 0, {{true, 4}}, 0, 0, false, false},
      {"set 8 does nothing", kPlayer, 0, 0, 3, 7, true, 1, 1, 0, {{true, 8}}, 0, 0, false, false},
      {"a reason already set", kPlayer, 4, 0, 3, 7, true, 1, 1, 0, {{true, 4}}, 4, 0, false, false},
      {"clearing in mode 0", kPlayer, 4, 0, 6, 7, true, 1, 1, 90, {{false, 4}}, 4, 0, false, false},
      {"clearing all in mode 0", kPlayer, 6, 0, 6, 7, true, 1, 1, 90, {{false, 8}}, 6, 0, false, false},
      {"clearing a reason not set", kPlayer, 4, 1, 6, 7, true, 1, 1, 90, {{false, 2}}, 4, 1, false, false},
      {"not the local player's car", kOther, 1, 1, 3, 7, true, 1, 1, 0, {{true, 4}, {true, 2}, {false, 8}}, 1, 1, false,
       false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // gtest has run SetUp once for the whole test. Running it again for each row keeps the state
    // one row leaves behind out of the next.
    SetUp();
    VehicleDynamics& d = Car(c.slot);
    d.controlMode = c.mode;
    d.autoDriveReasons = c.reasons;
    d.idleSpeed = kIdle;
    d.engineSpeed = c.engine;
    gGame.racePhase = c.phase;
    gGame.sessionType = c.session;
    gDynMan.slots[c.slot].scoring.raceStatus = c.caution_place ? 10 : 0;
    gPlayerFile.autopit.value = c.autopit;
    gPlayerFile.autoPaceLap.value = c.auto_pace;
    // Drops what the set-up recorded, so the MatchVelocity count below covers the requests alone.
    calls.clear();
    for (const Request& r : c.requests) d.SetAutoDriveReason(r.set, r.reason);
    EXPECT_EQ(d.autoDriveReasons, c.want_reasons);
    EXPECT_EQ(d.controlMode, c.want_mode);
    EXPECT_EQ(d.engineSpeed, c.started ? kIdle : c.engine);
    // The player takes the car with the computer's pose and speed.
    EXPECT_EQ(Count("HDVehicle::MatchVelocity"), c.handed_back ? 1 : 0);
  }
}

// Both cars start with the same mask, 6. Reset leaves the player's car with no reason, but gives
// the other car reason 1, the one the computer's car also holds in the last row of the table
// above.
TEST_F(AutoDriveTest, ResetEmptiesOnlyTheLocalPlayersReasons) {
  for (int slot : {kPlayer, kOther}) {
    Car(slot).controlMode = -1;  // no car data read
    Car(slot).autoDriveReasons = 6;
    Car(slot).Reset();
  }
  EXPECT_EQ(Car(kPlayer).autoDriveReasons, 0u);
  EXPECT_EQ(Car(kOther).autoDriveReasons, 1u);
}

TEST_F(AutoDriveTest, PrepareForManualControlWarnsThePlayerWithoutAutopit) {
  const struct {
    const char* name;
    int slot;
    int autopit;
    bool shown;
  } kCases[] = {
      {"local player, Autopit off", kPlayer, 0, true},
      {"local player, Autopit on", kPlayer, 1, false},
      {"another car", kOther, 0, false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // The display is shared by all rows, so a line from the first row would otherwise be counted
    // in the next two.
    gMessageDisplay.ResetForTest();
    gPlayerFile.autopit.value = c.autopit;
    Car(c.slot).ShowPrepareForManualControl();
    const auto lines = gMessageDisplay.Lines();
    // An ASSERT, because lines[0] is read below and must exist.
    ASSERT_EQ(lines.size(), c.shown ? 1u : 0u);
    if (!c.shown) continue;
    EXPECT_EQ(lines[0].text, "Prepare For Manual Control");
    EXPECT_EQ(lines[0].level, 3);
    EXPECT_EQ(lines[0].colour, MessageDisplay::ColourForLevel(3));
  }
}

}  // namespace
