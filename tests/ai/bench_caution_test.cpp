// One whole caution on the scripted-car bench: a car stops on the track after the
// green, the yellow runs its course behind the scripted pace car and the race ends
// with a results file the Python reader accepts.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "ai/pace_car.h"
#include "ai/steward.h"
#include "engine/instance.h"
#include "engine/mesh.h"
#include "platform/clock.h"
#include "presentation/message_display.h"
#include "race/dynman.h"
#include "shell/config.h"
#include "shell/game.h"
#include "shell/plrfile.h"
#include "shell/vehicle_list.h"
#include "tests/ai/scripted_bench.h"
#include "tests/support/test_support.h"

namespace {

using bench::ScriptedBench;
using bench::ScriptedResult;

constexpr int32_t kPace = ScriptedBench::kPaceSlot;
constexpr int32_t kCars = 3;
constexpr int32_t kStopped = 1;  // the car that stops: number "11"

plat::LocalTime FixedTime() { return {2026, 5, 17, 14, 3, 9}; }

int Frame(const VornInstance* i) { return i && i->meshes ? i->meshes->surfaces[0].current_frame : -99; }

double LapPart(double d) {
  const double lap = ScriptedBench::LapLength();
  return std::fmod(std::fmod(d, lap) + lap, lap);
}

// The lights' frame the flag state calls for (state 5 never occurs here).
int ExpectedLightFrame(int32_t state) { return state == 0 || state == 7 ? 3 : 1; }

// Everything sampled after each server step while the caution runs.
struct Watch {
  std::vector<std::string> newLines;  // message lines in the order they appeared
  std::set<std::string> shown;
  int32_t lastState = 0;
  int32_t lastPaceLaps = 0;
  int32_t lastStatus[kCars] = {};
  int32_t lastLineUp[kCars] = {};
  int32_t lastLaps[kCars] = {};
  struct Joined {
    int32_t slot;
    double time;
    int32_t followTarget;
    float changeTime;
  };
  std::vector<Joined> joined;  // cars taking the caution line
  int paceLapsSeen = 0;
  bool withheldShort = false;  // state 6, pace car parked, line-up leader short of 3/4 lap
  // Frames where the race phase, the lights or a crossing counter were wrong: the
  // count and the first one, so one fault does not report every frame.
  int badFrames = 0;
  std::string firstBad;
  int checkedCounters = 0;

  void Bad(const std::string& what) {
    if (badFrames++ == 0) firstBad = what;
  }

  void Sample(const ScriptedBench& b) {
    std::set<std::string> now;
    for (const auto& l : gMessageDisplay.Lines()) {
      now.insert(l.text);
      if (!shown.count(l.text)) newLines.push_back(l.text);
    }
    shown = now;
    const int32_t state = gSteward.flagState;
    const std::string when = " in state " + std::to_string(state) + " at " + std::to_string(b.Now());
    if (gGame.racePhase < 8) {
      const int want_phase = state == 0 || state == 7 ? 5 : 6;
      if (gGame.racePhase != want_phase) Bad("race phase " + std::to_string(gGame.racePhase) + when);
      for (const StewardLight& l : gSteward.cautionLights)
        if (Frame(l.light) != ExpectedLightFrame(state) || Frame(l.glow) != ExpectedLightFrame(state))
          Bad("light frames " + std::to_string(Frame(l.light)) + "/" + std::to_string(Frame(l.glow)) + when);
    }
    const int32_t pace_laps = gPaceCar.cautionLaps;
    for (int32_t i = 0; i < kCars; ++i) {
      const ScoringRecord& r = gDynMan.slots[i].scoring;
      if (state >= 1 && r.raceStatus == 10 && lastStatus[i] != 10)
        joined.push_back({i, b.Now(), r.followTarget, gSteward.lineUpChangeTime});
      // A pace-car caution lap lowers every car's caution crossing counter.
      if (pace_laps == lastPaceLaps + 1 && state >= 2 && r.raceStatus == 10 && lastStatus[i] == 10) {
        const int32_t crossed = r.lapsCompleted != lastLaps[i] ? 1 : 0;
        ++checkedCounters;
        if (static_cast<int32_t>(r.lineUpValue) != lastLineUp[i] - 1 + crossed)
          Bad("car " + std::to_string(i) + " crossing counter " + std::to_string(lastLineUp[i]) + " -> " +
              std::to_string(static_cast<int32_t>(r.lineUpValue)) + when);
      }
      lastStatus[i] = r.raceStatus;
      lastLineUp[i] = static_cast<int32_t>(r.lineUpValue);
      lastLaps[i] = r.lapsCompleted;
    }
    if (pace_laps == lastPaceLaps + 1 && state >= 2) ++paceLapsSeen;
    lastPaceLaps = pace_laps;
    if (state == 6 && !gPaceCar.IsOnTrack()) {
      const int32_t leader = gSteward.lineUp.CarAt(0);
      if (leader >= 0 && leader < kCars && LapPart(b.Distance(leader)) < 0.7 * ScriptedBench::LapLength())
        withheldShort = true;
    }
    lastState = state;
  }
};

// A full caution (three parts off) opens the pits to the lead lap first; a quickie
// (none off) to all at once, a lap sooner.
void RunCaution(bool full) {
  constexpr int kRaceLaps = 12;
  ScriptedBench b;
  for (int i = 0; i < kCars; ++i) b.AddCar(i);
  b.AddPaceCar();
  b.SetRaceLaps(kRaceLaps);
  ASSERT_TRUE(b.Start());
  gConfig.SetLogDir("Log");
  plat::SetLocalTimeSource(FixedTime);
  for (int s = 5; s <= 7; ++s) {
    b.NextSession();
    b.Step();
    ASSERT_EQ(gGame.sessionType, s);
  }
  gPlayerFile.flagRules[PlayerFile::kCurrent].SetClamped(2);  // cautions on
  // The stopping car's entry, whose "Number" the yellow names.
  ASSERT_TRUE(swtest::WriteFile(b.Path("Season04/Vehicles/Bench/car1.veh"),
                                "Number=\"11\"\nDriver=\"Bench Driver 1\"\n"));
  ASSERT_EQ(gVehicleList.Scan(), 1);
  gDynMan.slots[kStopped].vehicleIndex = 0;
  ASSERT_EQ(gSteward.cautionLights.size(), 1u);
  ASSERT_NE(gSteward.cautionLights[0].light, nullptr);
  ASSERT_NE(gSteward.cautionLights[0].glow, nullptr);

  // The pace lap as the race test drives it; the lights stay off until the green.
  ASSERT_TRUE(b.RunUntil([] { return gGame.racePhase == 3; }, 45.0));
  for (int i = 0; i < kCars; ++i) {
    b.PlaceAtItsSpot(i);
    b.SetSpeed(i, 30.0f);
  }
  b.PlaceAt(kPace, 30.0);
  b.SetSpeed(kPace, 30.0f);
  ASSERT_TRUE(b.RunUntil(
      [&] {
        EXPECT_EQ(Frame(gSteward.cautionLights[0].light), 0);
        return b.Distance(kPace) > 0.5 * ScriptedBench::LapLength();
      },
      40.0));
  b.SetPaceCarOnTrack(false);
  b.Stop(kPace);
  ASSERT_TRUE(b.RunUntil([] { return gGame.racePhase == 5; }, 80.0));
  const double green = b.Posted(4, 38).at(0).time;
  for (int i = 0; i < kCars; ++i) b.SetSpeed(i, 50.0f);
  b.Step();
  EXPECT_EQ(Frame(gSteward.cautionLights[0].light), 3);
  EXPECT_EQ(gSteward.flagState, 0);

  // Racing for a while: no caution without an incident.
  ASSERT_FALSE(b.RunUntil([] { return gSteward.flagState != 0; }, 25.0));
  // The car in the middle stops on the track, three parts off for a full caution.
  if (full)
    for (int p = 0; p < 3; ++p) gDynMan.slots[kStopped].dynamics.graphics.partDetached[p] = true;
  b.Stop(kStopped);
  b.ClearPosted();
  Watch w;
  for (const auto& l : gMessageDisplay.Lines()) w.shown.insert(l.text);
  ASSERT_TRUE(b.RunUntil([&] { return gSteward.flagState == 1; }, 1.0));
  const double yellow = b.Now();
  w.Sample(b);

  // The scripted pace car goes out ahead of the leader; the field slows.
  const int32_t leader = gSteward.runningOrder[0];
  ASSERT_GE(leader, 0);
  ASSERT_LT(leader, kCars);
  b.PlaceAt(kPace, b.Distance(leader) + 150.0);
  b.SetSpeed(kPace, 45.0f);
  b.SetPaceCarOnTrack(true);
  for (int i = 0; i < kCars; ++i)
    if (i != kStopped) b.SetSpeed(i, 45.0f);

  // Under way again once the pits have closed, so no second incident follows the green.
  ASSERT_TRUE(b.RunUntil(
      [&] {
        w.Sample(b);
        return gSteward.flagState == 2;
      },
      60.0));
  b.SetSpeed(kStopped, 45.0f);
  ASSERT_TRUE(b.RunUntil(
      [&] {
        w.Sample(b);
        return gSteward.flagState == 6;
      },
      400.0));
  // State 6 asks the pace car to the pits.
  ASSERT_TRUE(b.RunUntil(
      [&] {
        gDynMan.slots[kPace].dynamics.fuel = 50.0f;  // no car model: not crippled for want of fuel
        w.Sample(b);
        return gDynMan.slots[kPace].driver.states.aiState == 7;
      },
      1.0));
  EXPECT_TRUE(gSteward.lineUp.built);
  // Parked once the line-up leader is past the line, short of three quarters of the lap.
  ASSERT_TRUE(b.RunUntil(
      [&] {
        w.Sample(b);
        const int32_t first = gSteward.lineUp.CarAt(0);
        return first >= 0 && first < kCars && LapPart(b.Distance(first)) < 0.3 * ScriptedBench::LapLength();
      },
      60.0));
  EXPECT_EQ(gSteward.flagState, 6);
  b.SetPaceCarOnTrack(false);
  b.Stop(kPace);
  int32_t at_seven = -1;
  double at_seven_distance = 0.0;
  ASSERT_TRUE(b.RunUntil(
      [&] {
        w.Sample(b);
        if (gSteward.flagState == 7 && at_seven < 0) {
          at_seven = gSteward.lineUp.CarAt(0);
          if (at_seven >= 0 && at_seven < kCars) at_seven_distance = LapPart(b.Distance(at_seven));
        }
        return gSteward.flagState == 0;
      },
      200.0));
  w.Sample(b);
  EXPECT_EQ(w.badFrames, 0) << "first: " << w.firstBad;
  EXPECT_GE(w.checkedCounters, 2 * kCars);

  // Message 22 per step: state, the car's slot or 255, reliable.
  const auto flags = b.Posted(4, 22);
  const std::vector<int> states = full ? std::vector<int>{1, 2, 3, 4, 6, 7, 0} : std::vector<int>{1, 2, 4, 6, 7, 0};
  ASSERT_EQ(flags.size(), states.size());
  for (size_t k = 0; k < flags.size(); ++k) {
    SCOPED_TRACE(k);
    const EventMessage& m = flags[k].message;
    EXPECT_EQ(m.Delivery(), event::kGuaranteed);
    ASSERT_EQ(m.PayloadLength(), 2);
    EXPECT_EQ(m.payload[0], states[k]);
    EXPECT_EQ(m.payload[1], k == 0 ? kStopped : 255);
  }
  EXPECT_NEAR(flags[0].time, yellow, 0.03);

  // The message lines in their order.
  std::vector<std::string> expected = {"Yellow Flag: Detected (Car #11), Pits Closed",
                                       full ? "Full Caution" : "Quickie Caution",
                                       "Yellow Flag: Pits Closed",
                                       "Yellow Flag: Pits Open To Lead Lap Vehicles",
                                       "Yellow Flag: Pits Open To All Vehicles",
                                             "Yellow Flag: Prepare to Re-start",
                                             "Green Flag: May Pass On Outside",
                                             "Green Flag: Resume Normal Racing"};
  if (!full) expected.erase(expected.begin() + 3);
  std::vector<std::string> got;
  for (const std::string& l : w.newLines)
    if (l.rfind("Yellow Flag", 0) == 0 || l.rfind("Green Flag", 0) == 0 || l.find("Caution") != std::string::npos)
      got.push_back(l);
  EXPECT_EQ(got, expected);

  // Every car took the caution line at its own line crossing: status 10, no follow
  // target yet, and the line-up change time two seconds on.
  std::set<int32_t> joined;
  for (const auto& j : w.joined) {
    SCOPED_TRACE(j.slot);
    joined.insert(j.slot);
    EXPECT_EQ(j.followTarget, -99);
    EXPECT_NEAR(j.changeTime, j.time + 2.0, 0.03);
    bool at_line = false;
    for (const auto& c : b.Crossings())
      if (c.slot == j.slot && c.code == 0 && std::fabs(c.time - j.time) < 0.25) at_line = true;
    EXPECT_TRUE(at_line) << "joined at " << j.time;
  }
  EXPECT_EQ(joined.size(), static_cast<size_t>(kCars));
  // The restart comes after four caution laps of the pace car in a full caution, three in a quickie.
  EXPECT_GE(w.paceLapsSeen, full ? 4 : 3);
  EXPECT_EQ(gPaceCar.cautionLaps, full ? 4 : 3);

  // The green was withheld while the line-up leader was short of three quarters of
  // the lap, and came with it past them.
  EXPECT_TRUE(w.withheldShort);
  ASSERT_GE(at_seven, 0);
  ASSERT_LT(at_seven, kCars);
  EXPECT_GE(at_seven_distance, 0.75 * ScriptedBench::LapLength() - 5.0);

  // No caution in the rest of the race, which still ends with its results.
  for (int i = 0; i < kCars; ++i) b.SetSpeed(i, 50.0f + 3.0f * i);
  ASSERT_TRUE(b.RunUntil(
      [] {
        EXPECT_EQ(gSteward.flagState, 0);
        return gSteward.AllVehiclesFinished();
      },
      600.0));
  b.Steps(8);
  const auto script = ScriptedRace(b, green, kRaceLaps);
  ASSERT_EQ(script.size(), static_cast<size_t>(kCars));
  for (const ScriptedResult& r : script)
    EXPECT_EQ(gDynMan.slots[r.slot].scoring.lapsCompleted, static_cast<int>(r.laps.size())) << r.slot;
  const std::string results = b.Path("Log/Results/2026_05_17_14_03_09.txt");
  ASSERT_TRUE(b.RunUntil([&] { return b.EventLoads() == 2; }, 130.0));
  std::string text;
  ASSERT_TRUE(swtest::ReadFile(results, text));
  std::string out;
  EXPECT_EQ(CheckResultsFile(b, results, script, kCars, "2026_05_17_14_03_09", &out), 0) << out << "\n" << text;
}

TEST(BenchCautionTest, AStoppedCarBringsOutAFullCautionThatRunsItsCourseToTheGreen) { RunCaution(true); }
TEST(BenchCautionTest, AQuickieCautionOpensThePitsToAllAtOnce) { RunCaution(false); }

}  // namespace
