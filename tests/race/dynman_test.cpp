#include "race/dynman.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "engine/vidman.h"
#include "frontend/options.h"
#include "net/NetComm.h"
#include "net/net_comm_impl.h"
#include "presentation/Replay.h"
#include "race/collision_world.h"
#include "shell/plrfile.h"
#include "tests/race/race_fixture.h"
#include "tests/support/test_support.h"
#include "vehicle/telemetry.h"

namespace {

using racetest::Call;
using racetest::RaceTest;

// The race clock half-way into tick k, so that floor(clock x 320) is k whatever the rounding.
double Clock(int k) { return (k + 0.5) / 320; }

// A field stepped from a scripted race clock, as the frame loop does.
class StepTest : public RaceTest {
 protected:
  void SetUp() override {
    RaceTest::SetUp();
    gReplayManager.mode = 0;
  }
  void TearDown() override {
    gReplayManager.mode = 0;
    RaceTest::TearDown();
  }
  // Enter, Init and Restart with `n` computer-driven cars (slot `player` local when >= 0).
  // A race, so that placement keeps the computer's cars on the track.
  void StartSession(int n, int player = -1) {
    gGame.sessionType = 7;
    gDynMan.Enter();
    gDynMan.fieldPreset = true;  // the test's own field
    for (int i = 0; i < n; ++i) gDynMan.slots[i].dynamics.SetControlMode(i == player ? 0 : 1, false);
    gDynMan.activeCount = n;
    gDynMan.Init();
    gDynMan.Restart();
    calls.clear();
  }
  // Frames at `fps` until the race clock reaches `seconds` past its current value.
  void RunFrames(double seconds, int fps) {
    const int frames = static_cast<int>(seconds * fps + 0.5);
    const double start = gVidMan.raceClock;
    for (int f = 1; f <= frames; ++f) {
      gVidMan.raceClock = start + static_cast<double>(f) / fps;
      gDynMan.StepVehicles();
    }
  }
};

TEST_F(StepTest, OneSimulatedSecondRunsEachTaskAtItsRate) {
  StartSession(2);
  RunFrames(1.0, 60);
  EXPECT_EQ(gDynMan.PhysicsTick(), 320);
  EXPECT_EQ(gDynMan.SubTick(), 0);
  EXPECT_EQ(Count("CollisionWorld::Step"), 40);
  EXPECT_EQ(Count("AIDriver::Update", 48), 40);  // the extra car
  EXPECT_EQ(Count("AIDriver::Update", 1), 40);
  EXPECT_EQ(Count("VehicleDynamics::UpdateWheelEffects", 0), 40);
  EXPECT_EQ(Count("DynMan::ComputeDraft"), 8);
  EXPECT_EQ(Count("VehicleDynamics::RecoverFlippedOrStuck", 1), 8);
  EXPECT_EQ(Count("VehicleDynamics::UpdateAIBrakeTemperatures", 1), 8);
  EXPECT_EQ(Count("VehicleDynamics::RollMechanicalFailures", 0), 1);
  // 8 Hz and 1 Hz work is for the active cars only, never the extra car.
  EXPECT_EQ(Count("VehicleDynamics::RecoverFlippedOrStuck", 48), 0);
  EXPECT_EQ(Count("VehicleDynamics::RollMechanicalFailures", 48), 0);
  // Each live car is stepped by the collision world, the extra car first.
  EXPECT_EQ(Count("VehicleDynamics::Step", 48), 40);
  EXPECT_EQ(Count("VehicleDynamics::Step", 0), 40);
  EXPECT_EQ(Count("HWInput::UpdateForceFeedback"), 60);
  EXPECT_EQ(Count("CollisionWorld::Update"), 60);
}

TEST_F(StepTest, OrderOfOneFortyHertzTick) {
  StartSession(1);
  gVidMan.raceClock = Clock(1);
  gDynMan.StepVehicles();
  const std::vector<Call> expected = {
      {"DynMan::HandleDrivingAidKeys", -1},
      {"AIDriver::TrackPath", 48},
      {"AIDriver::TrackPath", 0},
      {"TrackOrderRing::Update", -1},
      {"AIDriver::Update", 48},
      {"AIDriver::Update", 0},
      {"CollisionWorld::Step", -1},
      {"VehicleDynamics::Step", 48},
      {"VehicleDynamics::Step", 0},
      {"HDVehicle::ClearExternalForces", -1},
      {"VehicleDynamics::ResolveVehicleContacts", 48},
      {"VehicleDynamics::ResolveVehicleContacts", 0},
      {"VehicleDynamics::UpdateWheelEffects", 48},
      {"VehicleDynamics::UpdateWheelEffects", 0},
      {"VehicleDynamics::RollMechanicalFailures", 0},
      {"VehicleDynamics::BuildAIPerformanceTables", 0},  // the first slow update after set-up
      {"DynMan::ComputeDraft", -1},
      {"VehicleDynamics::RecoverFlippedOrStuck", 0},
      {"VehicleDynamics::UpdateAIBrakeTemperatures", 0},
      {"ScoringRecord::CheckRules", 0},  // every racing car on the authority, never the pace car
      {"HWInput::UpdateForceFeedback", -1},
      {"CollisionWorld::Update", -1},
  };
  EXPECT_EQ(calls, expected);
}

TEST_F(StepTest, PlayerCarRateFollowsHalfRate) {
  const struct {
    int half_rate;
    int steps;
  } cases[] = {{1, 160}, {0, 320}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.half_rate);
    SetUp();
    StartSession(3, 1);
    gPlayerFile.halfRate.value = c.half_rate;
    RunFrames(1.0, 50);
    EXPECT_EQ(Count("VehicleDynamics::Step", 1), c.steps);
    EXPECT_EQ(Count("CollisionWorld::Step"), 40);  // forty of them through the collision world
    EXPECT_EQ(Count("ScoringRecord::CheckRules", 1), 40);
    EXPECT_EQ(Count("VehicleDynamics::Step", 2), 40);
  }
}

TEST_F(StepTest, PlayerStepsOnEvenSubTicksWithHalfRate) {
  StartSession(1, 0);
  std::vector<int> sub_ticks;
  race::SetStepProbe([&](const char* name, int32_t car) {
    if (std::string(name) == "VehicleDynamics::Step" && car == 0) sub_ticks.push_back(gDynMan.SubTick());
  });
  gVidMan.raceClock = Clock(8);
  gDynMan.StepVehicles();
  EXPECT_EQ(sub_ticks, (std::vector<int>{0, 2, 4, 6}));
}

TEST_F(StepTest, DedicatedServerHasNoPlayerCarToStep) {
  gNetComm.Impl().dedicatedFlag = true;
  StartSession(2, 0);  // a slot in mode 0 is still not a local player here
  RunFrames(1.0, 40);
  EXPECT_EQ(Count("VehicleDynamics::Step", 0), 40);  // the collision world only
  // The server judges every car, the one a client drives as well.
  EXPECT_EQ(Count("ScoringRecord::CheckRules", 0), 40);
  EXPECT_EQ(Count("ScoringRecord::CheckRules", 1), 40);
  EXPECT_EQ(Count("ScoringRecord::CheckRules", 48), 0);
}

TEST_F(StepTest, OnlyTheAuthorityJudges) {
  struct Row {
    int flags, mode;
    int checks;
  } const kRows[] = {{3, 0, 40}, {3, 1, 40}, {3, 2, 40}, {3, 3, 0}, {3, -1, 0}, {2, 0, 0}, {2, 2, 0}};
  for (const Row& r : kRows) {
    SCOPED_TRACE(::testing::Message() << "flags " << r.flags << " mode " << r.mode);
    SetUp();
    StartSession(2);
    gDynMan.slots[1].dynamics.SetControlMode(r.mode, false);
    gDynMan.activeCount = gDynMan.BuildActiveList();
    gGame.controlFlags = r.flags;
    RunFrames(1.0, 40);
    EXPECT_EQ(Count("ScoringRecord::CheckRules", 1), r.checks);
  }
}

TEST_F(StepTest, LongStallRunsAtMost161Ticks) {
  StartSession(1);
  gVidMan.raceClock = 10.0;
  gDynMan.StepVehicles();
  EXPECT_EQ(gDynMan.PhysicsTick(), 3200);
  EXPECT_EQ(gDynMan.SubTick(), 161);
  EXPECT_EQ(Count("HDVehicle::ClearExternalForces"), 21);  // sub-ticks 0, 8, ..., 160

  // The schedule keeps its own phase: the next 40 Hz tick is sub-tick 168, on the eighth tick.
  calls.clear();
  gVidMan.raceClock = Clock(3207);
  gDynMan.StepVehicles();
  EXPECT_EQ(Count("CollisionWorld::Step"), 0);
  EXPECT_EQ(gDynMan.SubTick(), 168);
  gVidMan.raceClock = Clock(3208);
  gDynMan.StepVehicles();
  EXPECT_EQ(Count("CollisionWorld::Step"), 1);
  EXPECT_EQ(gDynMan.SubTick(), 169);
}

TEST_F(StepTest, SyncMovesOnlyThePhysicsTick) {
  StartSession(1);
  gVidMan.raceClock = Clock(3);
  gDynMan.StepVehicles();
  EXPECT_EQ(gDynMan.SubTick(), 3);
  gDynMan.SyncPhysicsTicks(100.0);
  EXPECT_EQ(gDynMan.PhysicsTick(), 32000);
  EXPECT_EQ(gDynMan.SubTick(), 3);
  calls.clear();
  gVidMan.raceClock = Clock(32006);
  gDynMan.StepVehicles();
  EXPECT_EQ(Count("CollisionWorld::Step"), 1);  // sub-tick 8 came on the sixth tick
  EXPECT_EQ(gDynMan.SubTick(), 9);
  // A restart begins the schedule again.
  gDynMan.Restart();
  EXPECT_EQ(gDynMan.PhysicsTick(), 0);
  EXPECT_EQ(gDynMan.SubTick(), 0);
}

TEST_F(StepTest, SubTickWrapsAt320AndBadClocksDoNotOverflow) {
  StartSession(1);
  RunFrames(2.0, 7);
  EXPECT_EQ(gDynMan.SubTick(), 0);
  EXPECT_EQ(Count("VehicleDynamics::RollMechanicalFailures"), 2);
  // Ticks one frame ran: the sub-tick counts them modulo 320.
  auto frame = [](double clock) {
    const int32_t before = gDynMan.SubTick();
    gVidMan.raceClock = clock;
    gDynMan.StepVehicles();
    return (gDynMan.SubTick() - before + DynMan::kTicksPerSecond) % DynMan::kTicksPerSecond;
  };
  constexpr int32_t kHeld = INT32_MAX - DynMan::kMaxCatchUpTicks - 1;  // the tick range a clock maps into
  const struct {
    double clock;
    int32_t tick;
  } cases[] = {{1e300, kHeld}, {-1e300, -kHeld}, {std::nan(""), -kHeld}, {-std::numeric_limits<double>::infinity(), -kHeld}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.clock);
    EXPECT_LE(frame(c.clock), DynMan::kMaxCatchUpTicks);
    gDynMan.SyncPhysicsTicks(c.clock);
    EXPECT_EQ(gDynMan.PhysicsTick(), c.tick);
    EXPECT_LE(frame(Clock(3200)), DynMan::kMaxCatchUpTicks);  // the next good frame
  }
  gDynMan.SyncPhysicsTicks(Clock(100));
  EXPECT_EQ(frame(Clock(3200)), DynMan::kMaxCatchUpTicks);
  EXPECT_EQ(gDynMan.PhysicsTick(), 3200);
}

TEST_F(StepTest, ReplayPlaybackRunsNoTickButUpdatesTheWorld) {
  StartSession(2);
  gReplayManager.mode = 2;
  RunFrames(0.5, 10);
  EXPECT_EQ(gDynMan.PhysicsTick(), 0);
  EXPECT_EQ(Count("HWInput::UpdateForceFeedback"), 5);
  EXPECT_EQ(Count("CollisionWorld::Update"), 5);
  EXPECT_EQ(Count("DynMan::HandleDrivingAidKeys"), 0);
  EXPECT_EQ(calls.size(), 10u);
}

TEST_F(StepTest, SlotsBeyondTheActiveCountAreVisitedByNone) {
  StartSession(3);
  RunFrames(1.0, 10);
  std::set<int> visited;
  for (const auto& c : calls)
    if (c.car >= 0) visited.insert(c.car);
  EXPECT_EQ(visited, (std::set<int>{0, 1, 2, 48}));
}

TEST_F(RaceTest, InitFallsBackToSlot0OnlyWithoutReplay) {
  gDynMan.Enter();
  gDynMan.fieldPreset = true;  // the test's own field
  gDynMan.slots[0].dynamics.SetControlMode(1, false);
  gDynMan.slots[1].dynamics.SetControlMode(1, false);
  gDynMan.activeCount = 2;
  gDynMan.Init();
  EXPECT_EQ(gDynMan.playerSlot, &gDynMan.slots[0]);
  EXPECT_EQ(gDynMan.currentSlot, &gDynMan.slots[0]);
  EXPECT_EQ(gDynMan.slots[47].scoring.startingOrder, 48);  // every scanned slot numbered
  EXPECT_EQ(gDynMan.slots[48].pitStall, 43);
  EXPECT_EQ(gDynMan.slots[48].extraCarFlag, 1);
  EXPECT_EQ(gDynMan.extraList[0], &gDynMan.slots[48]);
  EXPECT_EQ(gCollisionWorld.CarCount(), 3);  // extra car and the two active cars

  gDynMan.ResetForTest();
  gDynMan.Enter();
  gDynMan.fieldPreset = true;  // the test's own field
  gReplayManager.mode = 2;
  gDynMan.Init();
  gReplayManager.mode = 0;
  EXPECT_EQ(gDynMan.playerSlot, nullptr);
}

TEST_F(RaceTest, InitFindsThePlayerAndNumbersTheScannedSlots) {
  gDynMan.Enter();
  gDynMan.fieldPreset = true;  // the test's own field
  gDynMan.slots[2].dynamics.SetControlMode(1, false);
  gDynMan.slots[5].dynamics.SetControlMode(0, false);
  gDynMan.activeCount = 2;
  gDynMan.Init();
  EXPECT_EQ(gDynMan.playerSlot, &gDynMan.slots[5]);
  EXPECT_EQ(gDynMan.playerIndex, 1);  // active list: 2, 5, then the rest
  EXPECT_EQ(gDynMan.slots[5].scoring.startingOrder, 6);
  EXPECT_EQ(gDynMan.slots[6].scoring.startingOrder, -1);  // unset
  EXPECT_EQ(Count("AutoLoadList::ApplySetupsToSlots", 5), 1);
  EXPECT_TRUE(gDynMan.slots[5].IsLocalPlayer());
  EXPECT_FALSE(gDynMan.slots[2].IsLocalPlayer());
}

TEST_F(RaceTest, PlayersCarTakesTheProfileNameAndStaysInactiveUnderTheFrontEnd) {
  std::strcpy(gPlayerFile.path, "Save\\Ann Other\\Ann Other.PLR");
  gGame.sessionType = 7;  // in a race the computer's car is placed active
  gDynMan.Enter();
  gDynMan.fieldPreset = true;  // the test's own field
  gDynMan.slots[0].dynamics.SetControlMode(1, false);
  gDynMan.slots[1].dynamics.SetControlMode(0, false);
  gDynMan.activeCount = 2;
  gDynMan.Init();
  EXPECT_STREQ(gDynMan.slots[1].name, "Ann Other");
  EXPECT_STREQ(gDynMan.slots[0].name, "");
  gOptions.frontEndActive = true;
  gDynMan.Restart();
  EXPECT_FALSE(gDynMan.slots[1].HasFlag(VehicleSlot::kActive));
  EXPECT_TRUE(gDynMan.slots[0].HasFlag(VehicleSlot::kActive));
  gOptions.frontEndActive = false;
  gDynMan.Restart();
  EXPECT_TRUE(gDynMan.slots[1].HasFlag(VehicleSlot::kActive));
}

// The race-field builders Init calls, in order: the pace car always; a new field
// unless the slots are kept, ranked by car number in a grand prix that runs its
// sessions; a kept championship field ranked in practice and painted.
TEST_F(RaceTest, InitCallsTheFieldBuildersByModeAndKeptField) {
  const std::vector<std::string> kField = {"PlacePaceCarAndField", "BuildRaceField", "RankFieldByCarNumber",
                                           "SetStartingPlaces", "AssignPaintSchemes"};
  const struct {
    const char* name;
    int mode, run_sessions;
    bool keep;
    int session;
    std::vector<std::string> steps;
  } cases[] = {
      {"grand prix", 3, 1, false, 1, {"PlacePaceCarAndField", "BuildRaceField", "RankFieldByCarNumber"}},
      {"grand prix, Run Sessions 2", 3, 2, false, 1, {"PlacePaceCarAndField", "BuildRaceField", "SetStartingPlaces"}},
      {"practice", 1, 1, false, 1, {"PlacePaceCarAndField", "BuildRaceField", "SetStartingPlaces"}},
      {"kept championship practice", 4, 1, true, 2, {"PlacePaceCarAndField", "RankFieldByCarNumber", "AssignPaintSchemes"}},
      {"kept championship race", 4, 1, true, 7, {"PlacePaceCarAndField", "AssignPaintSchemes"}},
      {"kept multiplayer field", 5, 1, true, 1, {"PlacePaceCarAndField"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    gPlayerFile.settingsType.value = c.mode;
    gPlayerFile.runSessions[PlayerFile::kCurrent].value = c.run_sessions;
    gGame.sessionType = c.session;
    MakeField(2);
    gDynMan.fieldPreset = c.keep;
    calls.clear();
    gDynMan.Init();
    std::vector<std::string> seen;
    for (const auto& name : Names())
      if (std::find(kField.begin(), kField.end(), name) != kField.end()) seen.push_back(name);
    EXPECT_EQ(seen, c.steps);
  }
}

TEST_F(RaceTest, PostReleasesTheFieldAndResetsEverySlot) {
  MakeField(3);
  gDynMan.Init();
  gDynMan.slots[1].SetDriverName("Ann Other");
  gDynMan.Post();
  EXPECT_EQ(gDynMan.activeCount, 0);
  EXPECT_EQ(Count("VehicleSlot::Release"), 4);
  EXPECT_EQ(gDynMan.slots[1].name[0], '\0');
  for (const auto& s : gDynMan.slots) EXPECT_EQ(s.dynamics.controlMode, -1);
  EXPECT_EQ(gCollisionWorld.CarCount(), 0);
}

// The server's first event load: every slot emptied, then Init with no field of its own.
TEST_F(RaceTest, AFirstLoadWithoutCarsStepsNoSlot) {
  gDynMan.ResetForTest();
  ASSERT_EQ(gDynMan.activeCount, 1);  // as constructed
  gDynMan.ResetAllSlots();
  gDynMan.fieldPreset = true;
  gDynMan.Init();
  EXPECT_EQ(gDynMan.activeCount, 0);
  EXPECT_EQ(gDynMan.ActiveCountBounded(), 0);
  EXPECT_EQ(Count("VehicleSlot::Init"), 1);  // the extra slot alone
  EXPECT_EQ(gCollisionWorld.CarCount(), 1);
}

TEST_F(RaceTest, ActiveListIsAPermutationWithTheFieldFirst) {
  gDynMan.ResetAllSlots();
  for (int id : {40, 3, 17}) gDynMan.slots[id].dynamics.SetControlMode(2, false);
  gDynMan.SetPlayerVehicle(17);
  gDynMan.SetCurrentVehicle(40);
  EXPECT_EQ(gDynMan.BuildActiveList(), 3);
  EXPECT_EQ(gDynMan.activeList[0]->slotId, 3);
  EXPECT_EQ(gDynMan.activeList[1]->slotId, 17);
  EXPECT_EQ(gDynMan.activeList[2]->slotId, 40);
  EXPECT_EQ(gDynMan.activeList[3]->slotId, 0);
  EXPECT_EQ(gDynMan.playerIndex, 1);
  EXPECT_EQ(gDynMan.currentIndex, 2);
  std::set<int> ids;
  for (auto* s : gDynMan.activeList) ids.insert(s->slotId);
  EXPECT_EQ(ids.size(), 48u);
  EXPECT_EQ(*ids.rbegin(), 47);
  EXPECT_EQ(gDynMan.activeCount, 1);  // not changed by the build
}

TEST_F(RaceTest, CurrentVehicleOutsideTheActiveEntries) {
  MakeField(2);
  gDynMan.SetCurrentVehicleByIndex(1);
  EXPECT_EQ(gDynMan.SetCurrentVehicle(48), 48);
  EXPECT_EQ(gDynMan.currentIndex, 1);
  EXPECT_EQ(gDynMan.currentSlot, &gDynMan.slots[48]);
  EXPECT_EQ(gDynMan.SetCurrentVehicle(7), 7);
  EXPECT_EQ(gDynMan.SetCurrentVehicle(60), 48);  // no such slot: nothing is read
  gDynMan.SetCurrentVehicleByIndex(48);
  EXPECT_EQ(gDynMan.currentIndex, 7);
}

TEST_F(RaceTest, IterationYieldsTheActiveCarsThenTheExtraCar) {
  const struct {
    int count;
    std::vector<int> ids;
  } cases[] = {{0, {48}}, {-3, {48}}, {3, {0, 1, 2, 48}}, {60, {}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.count);
    MakeField(48);
    gDynMan.activeCount = c.count;
    std::vector<int> ids;
    for (int id = gDynMan.FirstVehicle(); !gDynMan.IterationDone(); id = gDynMan.NextVehicle()) ids.push_back(id);
    if (c.count > 48) {
      EXPECT_EQ(ids.size(), 49u);  // a count past the list still ends after the extra car
      EXPECT_EQ(ids.back(), 48);
    } else {
      EXPECT_EQ(ids, c.ids);
    }
  }
}

TEST_F(RaceTest, PlayerQueries) {
  MakeField(2, 0);
  gDynMan.SetPlayerVehicle(1);
  EXPECT_TRUE(gDynMan.HasPlayerVehicle());
  EXPECT_TRUE(gDynMan.PlayerVehicleActive());
  gDynMan.slots[1].dynamics.SetControlMode(-1, false);
  EXPECT_FALSE(gDynMan.PlayerVehicleActive());
  gPlayerFile.noPlayer = 1;
  EXPECT_FALSE(gDynMan.HasPlayerVehicle());
  gPlayerFile.noPlayer = 0;
  gNetComm.Impl().networkMode = 1;
  EXPECT_FALSE(gDynMan.HasPlayerVehicle());
}

}  // namespace

namespace {

// The 1 Hz failure roll and the 8 Hz brake temperatures are computer-driver work:
// only cars in control mode 1 get them, whatever the modes around them.
TEST_F(StepTest, DriverTasksOnlyForComputerCars) {
  StartSession(4, 0);
  gDynMan.slots[2].dynamics.SetControlMode(2, false);
  calls.clear();
  RunFrames(1.0, 60);
  const struct {
    int slot, mode, rolls, brakes, recoveries;
  } cases[] = {{0, 0, 0, 0, 8}, {1, 1, 1, 8, 8}, {2, 2, 0, 0, 8}, {3, 1, 1, 8, 8}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.slot);
    EXPECT_EQ(gDynMan.slots[c.slot].dynamics.controlMode, c.mode);
    EXPECT_EQ(Count("VehicleDynamics::RollMechanicalFailures", c.slot), c.rolls);
    EXPECT_EQ(Count("VehicleDynamics::UpdateAIBrakeTemperatures", c.slot), c.brakes);
    EXPECT_EQ(Count("VehicleDynamics::RecoverFlippedOrStuck", c.slot), c.recoveries);
  }
}

// Samples are taken per physics tick inside the collision tick, not per frame: one
// second at rate 40 gives 40 samples and one aids record whatever the frame rate.
TEST_F(StepTest, AnOpenRecordingTakesASampleEveryIntervalOfTicks) {
  const struct {
    int rate, fps, samples;
  } cases[] = {{40, 60, 40}, {40, 25, 40}, {13, 60, 14}, {1, 30, 1}};
  swtest::ScopedTempDir dir;
  dir.Enter();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rate * 1000 + c.fps);
    gVidMan.raceClock = 0.0;
    StartSession(2, 0);
    gDynMan.SetPlayerVehicle(0);
    gGame.sessionType = kSessionPractice1;
    gPlayerFile.telemetryRate.value = c.rate;
    gPlayerFile.telemetryFile.Set("rec.spt");
    gTelemetry.StartRecording();
    ASSERT_TRUE(gTelemetry.IsOpen());
    RunFrames(1.0, c.fps);
    gTelemetry.CloseFile();
    std::string data;
    ASSERT_TRUE(swtest::ReadFile("rec.spt", data));
    // The header's size is what the closed file holds with no record; the records follow.
    gTelemetry.StartRecording();
    gTelemetry.CloseFile();
    std::string header;
    ASSERT_TRUE(swtest::ReadFile("rec.spt", header));
    EXPECT_EQ(data.size() - header.size(), static_cast<size_t>(c.samples * 229 + 25));
  }
}

// On the server the player's slot is its own place: the template pass leaves it empty.
TEST_F(StepTest, TelemetryTemplatesDoNothingOnTheServer) {
  gNetComm.Impl().dedicatedFlag = true;
  gPlayerFile.telemetryRate.value = 40;
  gDynMan.genTelemetry = 2;
  gDynMan.Enter();
  gDynMan.fieldPreset = true;
  gDynMan.slots[1].dynamics.SetControlMode(1, false);
  gDynMan.activeCount = 2;
  gDynMan.SetPlayerVehicle(0);
  gDynMan.Init();
  gDynMan.Restart();
  EXPECT_EQ(gDynMan.slots[0].dynamics.controlMode, -1);
  EXPECT_EQ(Count("VehicleSlot::Release", 0), 0);
  EXPECT_EQ(gDynMan.genTelemetry, 1);
}

// "+gentelem" asks for telemetry templates: Init arms the request, the next Restart
// writes them for the player's car and disarms it until the next Init.
TEST_F(StepTest, TelemetryTemplatesArmRunAndDisarm) {
  const struct {
    const char* command_line;
    int after_init, generated, after_restart;
  } cases[] = {{"+gentelem", 2, 1, 1}, {"", 0, 0, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command_line);
    gDynMan.genTelemetry = 0;
    gPlayerFile.ReadCommandLine(c.command_line);
    gDynMan.Enter();
    gDynMan.fieldPreset = true;  // the test's own field
    for (int i = 0; i < 2; ++i) gDynMan.slots[i].dynamics.SetControlMode(i == 0 ? 0 : 1, false);
    gDynMan.activeCount = 2;
    gDynMan.Init();
    EXPECT_EQ(gDynMan.genTelemetry, c.after_init);
    calls.clear();
    gDynMan.Restart();
    EXPECT_EQ(Count("DynMan::GenerateVehicleTelemetry", 0), c.generated);
    EXPECT_EQ(gDynMan.genTelemetry, c.after_restart);
    calls.clear();
    gDynMan.Restart();  // disarmed: no second set
    EXPECT_EQ(Count("DynMan::GenerateVehicleTelemetry"), 0);
  }
}

}  // namespace
