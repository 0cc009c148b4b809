// Pit stops in the running server on the scripted-car bench: a computer car asks for
// a stop, is driven through the pit-lane entry to its stall, serviced for the stop's
// length and driven out through the exit; a remote car's pit messages move its pit
// state on the host.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "ai/ai_driver.h"
#include "ai/pit_crew.h"
#include "ai/pit_state.h"
#include "ai/steward.h"
#include "common/random.h"
#include "race/dynman.h"
#include "race/event_queue.h"
#include "race/vehicle_setup.h"
#include "shell/game.h"
#include "shell/plrfile.h"
#include "tests/ai/scripted_bench.h"
#include "tests/support/test_support.h"
#include "vehicle/tire_manager.h"
#include "vehicle/vehicle_params.h"

namespace {

using bench::ScriptedBench;

constexpr int32_t kPace = ScriptedBench::kPaceSlot;
// The stop's length tests/ai/test_pit_times.py computes for this bench's request
// (BENCH_STOP there) from the crew's and the rules' definitions; it checks this value.
constexpr float kBenchStopLength = 15.6310625f;

// The request state bytes of the car's pit messages (6/1), in order.
std::vector<int> RequestBytes(const ScriptedBench& b, int32_t slot) {
  std::vector<int> out;
  for (const auto& p : b.Posted(6, 1))
    if (p.message.Slot() == slot) out.push_back(static_cast<int8_t>(p.message.payload[0]));
  return out;
}

// From practice to the race and on to the green with cars 0..n-1 running.
void ToGreen(ScriptedBench& b, int n) {
  for (int s = 5; s <= 7; ++s) {
    b.NextSession();
    b.Step();
    ASSERT_EQ(gGame.sessionType, s);
  }
  ASSERT_TRUE(b.RunUntil([] { return gGame.racePhase == 3; }, 45.0));
  for (int i = 0; i < n; ++i) {
    b.PlaceAtItsSpot(i);
    b.SetSpeed(i, 30.0f);
  }
  b.SetPaceCarOnTrack(false);
  ASSERT_TRUE(b.RunUntil([] { return gGame.racePhase == 5; }, 120.0));
  for (int i = 0; i < n; ++i) b.SetSpeed(i, 50.0f);
}

// Cars 0..2 (2 remote) and the pace car to the green; then car 1 stops on the track:
// the yellow, the pace car out ahead of the leader and the pits closed, until the
// remote car joins the line-up.
constexpr int32_t kCautionRemote = 2;
void CautionWithTheRemoteInLine(ScriptedBench& b, int32_t laps) {
  constexpr int32_t kRemote = kCautionRemote, kStopped = 1;
  b.AddCar(0);
  b.AddCar(kStopped);
  b.AddCar(kRemote, 2);
  b.AddPaceCar();
  b.SetRaceLaps(laps);
  ASSERT_TRUE(b.Start());
  gPlayerFile.flagRules[PlayerFile::kCurrent].SetClamped(2);  // cautions on
  ToGreen(b, 3);
  if (::testing::Test::HasFatalFailure()) return;
  for (int32_t i = 0; i < 3; ++i) gDynMan.slots[i].dynamics.fuel = 50.0f;
  ASSERT_FALSE(b.RunUntil([] { return gSteward.flagState != 0; }, 10.0));
  b.Stop(kStopped);
  ASSERT_TRUE(b.RunUntil([] { return gSteward.flagState == 1; }, 5.0));
  const int32_t leader = gSteward.runningOrder[0];
  ASSERT_GE(leader, 0);
  b.PlaceAt(kPace, b.Distance(leader) + 150.0);
  b.SetSpeed(kPace, 45.0f);
  b.SetPaceCarOnTrack(true);
  b.SetSpeed(0, 45.0f);
  b.SetSpeed(kRemote, 45.0f);
  ASSERT_TRUE(b.RunUntil([] { return gSteward.flagState == 2; }, 60.0));
  ASSERT_TRUE(b.RunUntil([] { return gSteward.lineUp.Contains(kRemote); }, 120.0));
}

// The sample car's setup, read as the game reads it (the generated sample tree).
bool SampleSetup(const ScriptedBench& b, VehicleSetup& setup) {
  std::string cargen = "'";
  cargen.append(swtest::BinaryDir()).append("/tools/cargen' '").append(b.Path("")).append("' >/dev/null");
  if (swtest::RunCommand(cargen) != 0) return false;
  if (!gTireManager.LoadBrands()) return false;
  auto params = std::make_unique<VehicleParams>();
  return ReadVehiclePhysicsFile(*params, "Season04\\Vehicles\\Stellwyn\\Stellwyn07.hdv", setup, kReadVehicle) == 0 &&
         ReadVehiclePhysicsFile(*params, "Season04\\Vehicles\\Stellwyn\\ai.svm", setup, kReadSetup) == 0;
}

TEST(BenchPitTest, AComputerCarAsksIsServicedForTheStopsLengthAndLeaves) {
  ScriptedBench b;
  b.AddCar(0);
  b.AddPaceCar();
  b.SetRaceLaps(12);
  ASSERT_TRUE(b.Start());
  ToGreen(b, 1);
  if (HasFatalFailure()) return;

  // The sample setup's menu, 20 litres in the tank, worn tyres all round.
  auto setup = std::make_unique<VehicleSetup>();
  ASSERT_TRUE(SampleSetup(b, *setup));
  VehicleSlot& car = gDynMan.slots[0];
  VehicleDynamics& d = car.dynamics;
  PitState& pit = d.pitState;
  pit.ResetForSession(setup.get());
  const SetupSetting& fuel_setting = setup->general[VehicleSetup::kFuel];
  d.fuelCapacity = static_cast<float>(fuel_setting.min + fuel_setting.step * (fuel_setting.count - 1));
  d.fuel = 20.0f;
  for (AIWheel& w : d.wheels) w.wear = 0.9f;
  car.driver.pitPlan.stopCount = 1;
  car.driver.pitPlan.plan[0].stopLap = 3;
  car.driver.pitPlan.plan[1].stopLap = 12;
  ASSERT_GE(car.pitStall, 0);

  // The random tables: every uniform draw u, every signed draw r.
  constexpr float u = 0.25f, r = 0.5f;
  std::vector<float> uniform(Random::kTableSize, u), signed_values(Random::kTableSize, r);
  Random::FillTablesForTest(uniform.data(), signed_values.data());
  gPitCrew.Clear();

  b.ClearPosted();
  car.driver.RequestPit(false);
  EXPECT_EQ(pit.pitRequest, PitState::kRequested);

  // Round to the pit entry, down the lane and into the stall.
  const double lap = ScriptedBench::LapLength();
  auto lap_part = [&] { return std::fmod(std::fmod(b.Distance(0), lap) + lap, lap); };
  ASSERT_TRUE(b.RunUntil([&] { return lap_part() > 0.3 * lap && lap_part() < 0.6 * lap; }, 120.0));
  b.DriveToStall(0, true);
  b.SetSpeed(0, 20.0f);
  ASSERT_TRUE(b.RunUntil([&] { return pit.pitRequest == PitState::kInLane; }, 120.0)) << pit.pitRequest;
  ASSERT_TRUE(b.RunUntil([&] { return pit.pitRequest == PitState::kInBox && pit.stopped; }, 60.0))
      << pit.pitRequest << " at " << b.Distance(0) << ", stall at " << ScriptedBench::StallDistance(car.pitStall);

  // The driver ordered the service: "2 Cans", and all four tyres for the wear.
  EXPECT_EQ(pit.menu.items[PitMenu::kFuel].setting.index, 5);
  EXPECT_EQ(pit.menu.items[PitMenu::kTires].setting.index, 3);
  const float start = pit.stopStart;
  const float refuel_start = start + 1.0f + 2.0f * u;
  const float target = std::min(20.0f + PitState::kFuelAmounts[5], d.fuelCapacity);
  EXPECT_FLOAT_EQ(pit.refuelStart, refuel_start);
  EXPECT_NEAR(pit.stopEnd - start, kBenchStopLength, 2e-4f) << "service " << pit.crewService;

  // Fuel rises at 12 L/s once refuelling starts; the car stays held.
  int samples = 0;
  ASSERT_TRUE(b.RunUntil(
      [&] {
        if (pit.pitRequest != PitState::kInBox) return true;
        const float t = d.lastStepTime;
        const float want = t > refuel_start ? std::min(20.0f + 12.0f * (t - refuel_start), target) : 20.0f;
        EXPECT_NEAR(d.fuel, want, 0.35f) << "at " << t;
        EXPECT_TRUE(pit.standIns.heldInPit);
        ++samples;
        return false;
      },
      60.0));
  EXPECT_GT(samples, 100);
  EXPECT_EQ(pit.pitRequest, PitState::kDone);
  EXPECT_FLOAT_EQ(d.fuel, target);
  EXPECT_NEAR(pit.stopDuration, kBenchStopLength, 0.05f);
  EXPECT_EQ(car.driver.states.aiState, 10);  // event 15: waiting to be released
  EXPECT_FALSE(pit.standIns.heldInPit);

  // Out of the stall and through the pit exit.
  b.DriveToStall(0, false);
  b.SetSpeed(0, 20.0f);
  ASSERT_TRUE(b.RunUntil([&] { return !pit.inPitLane; }, 60.0));
  EXPECT_EQ(RequestBytes(b, 0), (std::vector<int>{1, 2, 3, 4, 0}));
}

TEST(BenchPitTest, ARemoteCarsPitMessagesMoveItOutOfTheLineUpAndBackUnderCaution) {
  constexpr int32_t kRemote = kCautionRemote;
  ScriptedBench b;
  CautionWithTheRemoteInLine(b, 12);
  if (HasFatalFailure()) return;

  // Its machine's request states arrive one by one.
  PitState& pit = gDynMan.slots[kRemote].dynamics.pitState;
  b.ClearPosted();
  auto arrive = [&](int byte) {
    EventMessage m;
    ASSERT_TRUE(m.EncodeHeader(6, 1, 1, kRemote, EventMessage::FloatBits(static_cast<float>(b.Now())), 0));
    m.payload[0] = static_cast<uint8_t>(byte);
    m.origin = ScriptedBench::kRemoteNode;
    ASSERT_TRUE(gIncomingQueue.PostReceived(m));
    b.Step();
    EXPECT_EQ(pit.pitRequest, byte);
  };
  arrive(1);
  EXPECT_TRUE(gSteward.lineUp.Contains(kRemote));
  arrive(2);
  EXPECT_TRUE(pit.inPitLane);
  EXPECT_FALSE(gSteward.lineUp.Contains(kRemote));
  EXPECT_EQ(pit.menu.flagStateAtEntry, 2);  // entered with the pits closed
  arrive(3);
  arrive(4);
  EXPECT_FALSE(gSteward.lineUp.Contains(kRemote));
  arrive(0);
  EXPECT_FALSE(pit.inPitLane);
  EXPECT_TRUE(gSteward.lineUp.Contains(kRemote));
  // The host posts none of the remote car's states back.
  EXPECT_EQ(RequestBytes(b, kRemote), std::vector<int>{});
}

// Leaving the pit lane under caution: a car that made its stop and comes out ahead of
// the pace car on the lap goes round to the back of the restart line (counter -1).
// The pace car has run laps over the real timing lines first; its own record counts
// none of them, so only where the cars stand on the lap may decide.
TEST(BenchPitTest, ACarLeavingThePitsUnderCautionIsJudgedAgainstThePaceCarsPlaceOnTheLap) {
  constexpr int32_t kRemote = kCautionRemote;
  ScriptedBench b;
  CautionWithTheRemoteInLine(b, 20);
  if (HasFatalFailure()) return;

  // Two more laps for the pace car, each over its own finish line.
  auto pace_lines = [&] {
    int n = 0;
    for (const auto& c : b.Crossings()) n += c.slot == kPace && c.code == 0;
    return n;
  };
  const int lines = pace_lines();
  ASSERT_TRUE(b.RunUntil([&] { return pace_lines() >= lines + 2; }, 120.0));
  ASSERT_GT(gDynMan.slots[kRemote].scoring.lapsCompleted, 1);

  PitState& pit = gDynMan.slots[kRemote].dynamics.pitState;
  ScoringRecord& sc = gDynMan.slots[kRemote].scoring;
  auto arrive = [&](int byte) {
    EventMessage m;
    ASSERT_TRUE(m.EncodeHeader(6, 1, 1, kRemote, EventMessage::FloatBits(static_cast<float>(b.Now())), 0));
    m.payload[0] = static_cast<uint8_t>(byte);
    m.origin = ScriptedBench::kRemoteNode;
    ASSERT_TRUE(gIncomingQueue.PostReceived(m));
    b.Step();
  };
  // Away from the line, so that both cars stand in one third of the lap.
  const double lap = ScriptedBench::LapLength();
  auto mid_third = [&](double d) {
    const double f = std::fmod(std::fmod(d, lap) + lap, lap) / lap;
    return f > 0.38 && f < 0.62;
  };
  struct Row {
    const char* what;
    bool ahead;  // of the pace car
    bool stop;
    int32_t counter;
  } rows[] = {{"behind the pace car after a stop", false, true, 0},
              {"ahead of it without a stop", true, false, 0},
              {"ahead of it after a stop", true, true, -1}};
  for (const Row& r : rows) {
    // The pace car a little behind the car, within the same third: no line between them.
    ASSERT_TRUE(b.RunUntil(
        [&] {
          return mid_third(b.Distance(kPace)) && mid_third(b.Distance(kRemote)) &&
                 mid_third(b.Distance(kRemote) - 20.0);
        },
        120.0))
        << r.what;
    if (r.ahead) b.PlaceAt(kPace, b.Distance(kRemote) - 20.0);
    ASSERT_EQ(b.Distance(kRemote) > b.Distance(kPace), r.ahead) << r.what;
    arrive(1);
    arrive(2);
    ASSERT_TRUE(pit.inPitLane) << r.what;
    if (r.stop) {
      arrive(3);
      arrive(4);
    }
    sc.lineUpValue = 7;
    arrive(0);
    EXPECT_FALSE(pit.inPitLane) << r.what;
    EXPECT_EQ(sc.lineUpValue, r.counter) << r.what << ": pace car at " << b.Distance(kPace) << ", car at "
                                         << b.Distance(kRemote);
    EXPECT_TRUE(gSteward.lineUp.Contains(kRemote)) << r.what;
  }
}

}  // namespace
