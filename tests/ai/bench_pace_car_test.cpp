// The pace car on the scripted-car bench: the script drives slot 48 where its AI
// would take it (out of stall 43, round the lap, into the pit lane through XPITIN)
// and the controller decides when it goes out, pulls off, is sent in and is parked.
// With SW_PACE_CAR_CSV set, the caution run writes one row per frame there for
// tests/ai/test_pace_car.py.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

#include "ai/ai_db.h"
#include "ai/pace_car.h"
#include "ai/steward.h"
#include "ai/waypoint.h"
#include "presentation/message_display.h"
#include "race/dynman.h"
#include "shell/game.h"
#include "shell/plrfile.h"
#include "tests/ai/scripted_bench.h"
#include "tools/trackgen/oval.h"

namespace {

using bench::ScriptedBench;

constexpr int32_t kPace = ScriptedBench::kPaceSlot;
constexpr int32_t kCars = 3;
constexpr int32_t kStopped = 1;

const oval::Oval& TheOval() {
  static const oval::Oval o{oval::Params{}};
  return o;
}
double FrontZ(double d) { return TheOval().FrontZ(d); }
VehicleSlot& PaceSlot() { return gDynMan.slots[kPace]; }
// The bench's cars carry no car model: a fuel load keeps the pace car's driver from
// taking it for crippled.
void Fuel() { PaceSlot().dynamics.fuel = 50.0f; }

// Where the pace car's AI takes it, as a script: out of its stall or along the pit
// lane, onto the track after the merge at the pace speed, and into the pit lane at
// the next pit entry once it is asked in; parked, down the lane into its stall.
class PaceScript {
 public:
  explicit PaceScript(ScriptedBench& b) : b_(b) {}

  // Called before each step.
  void Drive() {
    Fuel();
    const bool active = gPaceCar.active;
    if (active && !wasActive_) {
      // Sent out: from its stall onto the pit lane.
      b_.DriveToStall(kPace, false);
      onLane_ = true;
      parkedAtZ_ = 1e9;
      b_.SetSpeed(kPace, 30.0f);
    }
    if (!active && wasActive_) {
      // Parked out of sight; it rolls on down the lane into its stall.
      parkedAtZ_ = FrontZ(b_.Distance(kPace));
      ++parks_;
      b_.DriveToStall(kPace, true);
      b_.SetSpeed(kPace, 15.0f);
    }
    wasActive_ = active;
    if (!active) return;
    const double z = FrontZ(b_.Distance(kPace));
    const oval::PitLayout pits = TheOval().Pits();
    if (onLane_ && z > pits.merge && z < 1e8) {
      b_.SetPitLane(kPace, false);
      onLane_ = false;
      b_.SetSpeed(kPace, gSteward.formationSpeed);
    }
    if (!onLane_ && PaceSlot().driver.states.aiState == 7 && z >= pits.fork && z < pits.pitIn - 10.0) {
      b_.SetPitLane(kPace, true);
      onLane_ = true;
      askedIn_ = true;
    }
  }
  // The front-straight z where the controller last parked the car (1e9 while out).
  double parkedAtZ_ = 1e9;
  int parks_ = 0;
  bool askedIn_ = false;

 private:
  ScriptedBench& b_;
  bool wasActive_ = false;
  bool onLane_ = false;
};

bool ToRace(ScriptedBench& b) {
  for (int i = 0; i < kCars; ++i) b.AddCar(i);
  b.AddPaceCar();
  b.SetRaceLaps(20);
  if (!b.Start()) return false;
  gPlayerFile.flagRules[PlayerFile::kCurrent].SetClamped(2);  // cautions on
  for (int s = 5; s <= 7; ++s) {
    b.NextSession();
    b.Step();
    if (gGame.sessionType != s) return false;
  }
  return b.RunUntil(
      [] {
        Fuel();
        return gGame.racePhase == 3;
      },
      45.0);
}

// The pace lap: the pace car leaves its stall, is asked in by the controller at once
// and is parked by its own pit entry; only then does the green come.
void PaceLap(ScriptedBench& b, PaceScript& pace) {
  ASSERT_EQ(gGame.racePhase, 3);
  EXPECT_TRUE(gPaceCar.active);
  EXPECT_TRUE(gPaceCar.IsOnTrack());
  EXPECT_EQ(PaceSlot().pitStall, 43);
  EXPECT_NEAR(FrontZ(b.Distance(kPace)), ScriptedBench::StallDistance(43), 1.0);
  // The controller runs on the pace lap: the pace car is asked in from its first frame.
  EXPECT_EQ(PaceSlot().driver.states.aiState, 7);
  for (int i = 0; i < kCars; ++i) {
    b.PlaceAtItsSpot(i);
    b.SetSpeed(i, 25.0f);
  }
  bool green_while_out = false;
  ASSERT_TRUE(b.RunUntil(
      [&] {
        pace.Drive();
        if (gGame.racePhase == 5 && gPaceCar.IsOnTrack()) green_while_out = true;
        return gGame.racePhase == 5;
      },
      200.0));
  EXPECT_FALSE(green_while_out);
  EXPECT_TRUE(pace.askedIn_);
  EXPECT_EQ(pace.parks_, 1);
  // Parked by the pit-entry trigger (its forward probe reaches XPITIN first).
  EXPECT_NEAR(pace.parkedAtZ_, TheOval().Pits().pitIn - 2.0, 4.0);
  EXPECT_FALSE(gPaceCar.active);
  EXPECT_EQ(PaceSlot().driver.states.aiState, 3);
  EXPECT_FALSE(PaceSlot().HasFlag(VehicleSlot::kLive));
  ASSERT_EQ(b.Posted(4, 38).size(), 1u);
  bool green = false;
  for (const auto& l : gMessageDisplay.Lines()) green |= l.text == "Green Flag";
  EXPECT_TRUE(green);
}

TEST(BenchPaceCar, TheRaceStartsAfterThePaceCarLeadsThePaceLapIntoThePits) {
  ScriptedBench b;
  ASSERT_TRUE(ToRace(b));
  PaceScript pace(b);
  PaceLap(b, pace);
}

// One row per frame, sampled before the step (what the controller reads in it),
// with what the controller did in the step.
class CsvLog {
 public:
  explicit CsvLog(const char* path) : f_(path && *path ? std::fopen(path, "w") : nullptr) {
    if (f_)
      std::fputs("frame,flag,order_leader,order_d,lineup_leader,lineup_d,lx,ly,lz,wx,wy,wz,pace_d,px,py,pz,"
                 "deploy,pulloff\n",
                 f_);
  }
  ~CsvLog() {
    if (f_) std::fclose(f_);
  }
  CsvLog(const CsvLog&) = delete;
  CsvLog& operator=(const CsvLog&) = delete;
  void Before(int64_t frame) {
    if (!f_) return;
    const int32_t order = gSteward.RunningOrderVehicle(0), line = gSteward.lineUp.CarAt(0);
    const VehicleSlot& p = PaceSlot();
    const bool has_line = line >= 0 && line < DynMan::kMaxActive;
    const VehicleSlot& l = gDynMan.slots[has_line ? line : 0];
    const Waypoint* w = has_line ? l.driver.tracking.currentWaypoint : nullptr;
    std::snprintf(row_, sizeof row_, "%lld,%d,%d,%.9g,%d,%.9g,%.9g,%.9g,%.9g,%.9g,%.9g,%.9g,%.9g,%.9g,%.9g,%.9g",
                  static_cast<long long>(frame), gSteward.flagState, order,
                  order >= 0 && order < DynMan::kMaxActive ? gDynMan.slots[order].scoring.lapDistance : -1.0f, line,
                  has_line ? l.scoring.lapDistance : -1.0f, l.dynamics.position[0], l.dynamics.position[1],
                  l.dynamics.position[2], w ? w->pathVector[0] : 0.0f, w ? w->pathVector[1] : 0.0f,
                  w ? w->pathVector[2] : 0.0f, p.scoring.lapDistance, p.dynamics.position[0], p.dynamics.position[1],
                  p.dynamics.position[2]);
  }
  void After(bool deploy, bool pulloff) {
    if (f_) std::fprintf(f_, "%s,%d,%d\n", row_, deploy ? 1 : 0, pulloff ? 1 : 0);
  }

 private:
  std::FILE* f_;
  char row_[512] = {};
};

// Everything the caution run watches, frame by frame.
struct Watch {
  int deploys = 0, pulloffs = 0;
  int counted_at_crossing = 0, counted_at_message = 0;
  int bad = 0;
  std::string first_bad;
  void Bad(const std::string& what) {
    if (bad++ == 0) first_bad = what;
  }
};

// One frame: the script, the row, the step, and what the controller did in it.
void Frame(ScriptedBench& b, PaceScript& pace, CsvLog& csv, Watch& w) {
  pace.Drive();
  const bool was_active = gPaceCar.active, was_pending = gPaceCar.pullOffPending;
  const int32_t last = gPaceCar.lastSector, laps = gPaceCar.cautionLaps;
  const size_t posted = b.Posted().size();
  const int32_t flag = gSteward.flagState;
  csv.Before(b.Frames());
  b.Step();
  const bool deploy = !was_active && gPaceCar.active;
  const bool pulloff = was_active && gPaceCar.active && was_pending && !gPaceCar.pullOffPending;
  csv.After(deploy, pulloff);
  pace.Drive();  // sees a parking at once
  w.deploys += deploy;
  w.pulloffs += pulloff;
  // A deployment or a new caution starts the count again.
  if (deploy || (flag != 1 && gSteward.flagState == 1)) return;
  int messages = 0;
  for (size_t k = posted; k < b.Posted().size(); ++k)
    if (b.Posted()[k].Category() == 4 && b.Posted()[k].Subtype() == 40) ++messages;
  const bool finish = gPaceCar.lastSector == 0 && last != 0;
  const int expected = (finish && last == 2 ? 1 : 0) + messages;
  if (finish && last == 2) ++w.counted_at_crossing;
  w.counted_at_message += messages;
  if (gPaceCar.cautionLaps - laps != expected)
    w.Bad("caution laps " + std::to_string(laps) + " -> " + std::to_string(gPaceCar.cautionLaps) + " at " +
          std::to_string(b.Now()) + " (line " + std::to_string(last) + " -> " + std::to_string(gPaceCar.lastSector) +
          ", " + std::to_string(messages) + " message 40)");
}

TEST(BenchPaceCar, ACautionSendsThePaceCarOutPullsItOffAndBringsItIn) {
  ScriptedBench b;
  ASSERT_TRUE(ToRace(b));
  PaceScript pace(b);
  PaceLap(b, pace);
  if (HasFatalFailure()) return;
  for (int i = 0; i < kCars; ++i) b.SetSpeed(i, 50.0f);
  ASSERT_FALSE(b.RunUntil([] { return gSteward.flagState != 0; }, 20.0));

  CsvLog csv(std::getenv("SW_PACE_CAR_CSV"));
  Watch w;
  auto run_until = [&](const std::function<bool()>& done, double seconds) {
    for (int f = 0; f < static_cast<int>(seconds / ScriptedBench::kFrameSeconds); ++f) {
      if (done()) return true;
      Frame(b, pace, csv, w);
    }
    return done();
  };

  // The stopped car stands through a whole caution and must stay on the track: "Vehicle
  // Removal" would take it out after pi s.
  gPlayerFile.vehicleRemoval.value = 3600.0f;
  for (int caution = 1; caution <= 2; ++caution) {
    SCOPED_TRACE(caution);
    const int deploys = w.deploys;
    b.Stop(kStopped);
    ASSERT_TRUE(run_until([] { return gSteward.flagState == 1; }, 5.0));
    for (int i = 0; i < kCars; ++i)
      if (i != kStopped) b.SetSpeed(i, 35.0f);
    // Sent out once, when the leader passes into the release window.
    ASSERT_TRUE(run_until([] { return gPaceCar.active; }, 60.0));
    EXPECT_EQ(w.deploys, deploys + 1);
    EXPECT_TRUE(gPaceCar.pullOffPending);
    if (caution == 2) break;
    // The leader closes on the slower pace car, which pulls off once it is within 30 m;
    // the field then follows at its speed.
    ASSERT_TRUE(run_until([] { return !gPaceCar.pullOffPending; }, 120.0));
    EXPECT_EQ(w.pulloffs, 1);
    EXPECT_EQ(PaceSlot().driver.lines.lineWord, 12);
    for (int i = 0; i < kCars; ++i)
      if (i != kStopped) b.SetSpeed(i, gSteward.formationSpeed);
    ASSERT_TRUE(run_until([] { return gSteward.flagState >= 2; }, 60.0));
    b.SetSpeed(kStopped, gSteward.formationSpeed);
    // Sent in under "prepare to restart", parked at the pit entry, then the green.
    ASSERT_TRUE(run_until([] { return gSteward.flagState == 6; }, 400.0));
    const int parks = pace.parks_;
    ASSERT_TRUE(run_until([] { return !gPaceCar.active; }, 200.0));
    EXPECT_EQ(pace.parks_, parks + 1);
    EXPECT_NEAR(pace.parkedAtZ_, TheOval().Pits().pitIn - 2.0, 4.0);
    EXPECT_EQ(gSteward.flagState, 6);
    ASSERT_TRUE(run_until([] { return gSteward.flagState == 7; }, 200.0));
    ASSERT_TRUE(run_until([] { return gSteward.flagState == 0; }, 200.0));
    EXPECT_EQ(w.bad, 0) << w.first_bad;
    EXPECT_GE(w.counted_at_crossing, 2);
    for (int i = 0; i < kCars; ++i) b.SetSpeed(i, 50.0f);
    ASSERT_FALSE(run_until([] { return gSteward.flagState != 0; }, 20.0));
  }
}

}  // namespace
