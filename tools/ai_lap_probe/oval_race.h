// A race under green on the generated oval: computer-driven sample cars released at a
// rolling start, their database "Speed" spread from 60 (front) to 100 (back), stepped by
// the race field in 1/40-s frames, with contact damage on and, when asked, mechanical
// failures as in a race session. Counts what a race should show: passes held for a lap,
// each car's laps, frames with damage level 2 or a recovery mode, ticks with the
// track-order ring out of lap-distance order, and contact reactions.
//
// The start: single file on the inside grid places (16 m apart), at 20 m/s, each car on
// the line the pace lap leaves it on (7 for an odd grid position, 8 for an even one).
// Cars placed two abreast and released far below their waypoint speed all mark speed
// zones at their lateral +- 3 m; beside each other those zones join into a band from the
// low lane to past the wall, which the car behind must pass below, so its lateral range
// closes onto its low bound and it steers into the car alongside low whatever its
// squeeze asks. Placement also leaves the cars on line 6, which sends an outside car up
// to line 9 and then straight across the track to line 6 while it is below pace.
#pragma once
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "ai/steward.h"
#include "ai/traffic_ring.h"
#include "common/key_tree.h"
#include "shell/plrfile.h"
#include "tools/ai_lap_probe/oval_run.h"

namespace ovalrun {

struct RaceStats {
  int32_t passes = 0;      // a car moved ahead of another and held it for a lap
  int32_t fewestLaps = 0;  // laps of the car with the fewest
  int32_t damaged = 0, recovering = 0;
  int64_t misorderedTicks = 0;
  int32_t contacts = 0;  // contact reactions (the grip-restore timer started)
  double wall = 0.0, simulated = 0.0;
  std::vector<double> laps;    // each car's laps at the end
  std::vector<int32_t> state;  // each car's driver state at the end (3: parked)
  bool opened = false;
};

// `cars` cars until every car has done `laps` laps or 60 s a lap have passed, every
// draw from `seed`. `around(frame, after)` runs before and after each frame's step.
inline RaceStats Race(const std::string& root, int32_t cars, int32_t laps, bool failures,
                      const std::function<void(int64_t, bool)>& around = nullptr, uint32_t seed = 3) {
  using Clock = std::chrono::steady_clock;
  RaceStats r;
  Seed(seed);
  OvalWorld world;
  std::string error;
  if (!world.Open(root, error)) {
    std::printf("race: %s\n", error.c_str());
    return r;
  }
  gGame.sessionType = kSessionRace;
  gGame.racePhase = 5;
  gSteward.flagState = 0;
  // The world opens a testing session, failures off; with them on an impact can end an
  // engine (the lives rolled take random draws, so the run's course differs).
  if (failures) gPlayerFile.failureRate[PlayerFile::kCurrent].SetClamped(1);
  for (int32_t n = 0; n < cars; ++n) {
    char name[32], speed[16];
    std::snprintf(name, sizeof name, "Oval Driver %d", static_cast<int>(n));
    std::snprintf(speed, sizeof speed, "%.0f", 60.0 + 40.0 * n / std::max(cars - 1, 1));
    KeyTreeNode* node = gGameDatabase.Find(name);
    if (!node) node = gGameDatabase.AddNode(name, "", nullptr, nullptr);
    KeyTreeNode* key = node->FindChild("Speed");
    if (key) key->value.Assign(speed);
    else gGameDatabase.AddNode("Speed", speed, nullptr, node);
    float pos[3], ori[3];
    if (!gAIDatabase.GridSpot(2 * n, pos, ori) || !world.AddCar(n, pos, ori, n, error)) {
      std::printf("race: car %d: %s\n", static_cast<int>(n), error.c_str());
      world.Close();
      gGame.sessionType = 0;
      return r;
    }
  }
  r.opened = true;
  gVidMan.raceClock = 0.0;
  gDynMan.SyncPhysicsTicks(0.0);
  gTrackOrderRing.Reset();
  // Rolling at 20 m/s along each car's heading: from a standstill at full throttle some
  // cars spin at the launch and are retired as stationary.
  for (int32_t n = 0; n < cars; ++n) {
    OvalWorld::Start(n);
    VehicleSlot& s = gDynMan.slots[n];
    VehicleDynamics& c = s.dynamics;
    c.velocity[0] = -20.0f * c.orientation[2];
    c.velocity[2] = -20.0f * c.orientation[8];
    s.driver.states.aiState = 5;
    s.driver.SetMode(s.driver.LineUpParityLine());
  }

  const float lap = gAIDatabase.lapLength;
  std::vector<int32_t> wraps(cars, 0);
  std::vector<float> previous(cars), restore(cars, 0.0f);
  std::vector<double> start(cars), along(cars);
  for (int32_t n = 0; n < cars; ++n) previous[n] = gDynMan.slots[n].driver.tracking.lapDistance;
  // passedAt[a * cars + b]: how far a had gone when it moved ahead of b; -1 when
  // behind, or once the pass was counted.
  std::vector<double> passedAt(static_cast<size_t>(cars) * cars, -1.0);
  std::vector<bool> ahead(static_cast<size_t>(cars) * cars, false);
  bool first = true;
  const int64_t last_frame = static_cast<int64_t>(60.0 * laps / kFrame);
  const auto wall_start = Clock::now();
  int64_t f = 0;
  for (; f < last_frame; ++f) {
    if (around) around(f, false);
    OvalWorld::Frame();
    if (around) around(f, true);
    int32_t done = 0;
    for (int32_t n = 0; n < cars; ++n) {
      const VehicleSlot& s = gDynMan.slots[n];
      const float d = s.driver.tracking.lapDistance;
      if (d < previous[n] - 0.5f * lap) ++wraps[n];
      if (d > previous[n] + 0.5f * lap) --wraps[n];
      previous[n] = d;
      along[n] = static_cast<double>(wraps[n]) * lap + d;
      if (first) start[n] = along[n];
      done += along[n] - start[n] >= static_cast<double>(laps) * lap;
      if (s.dynamics.damageLevel >= 2.0f) ++r.damaged;
      if (s.driver.lines.lineWord <= 4 || s.driver.states.aiState == 4) ++r.recovering;
      const float timer = s.driver.controls.gripRestoreTimer;
      if (timer > restore[n]) ++r.contacts;
      restore[n] = timer;
    }
    for (int32_t a = 0; a < cars; ++a)
      for (int32_t b = 0; b < cars; ++b) {
        if (a == b) continue;
        const size_t i = static_cast<size_t>(a) * cars + b;
        const bool now_ahead = along[a] > along[b];
        if (now_ahead && !ahead[i] && !first) passedAt[i] = along[a];
        if (!now_ahead) passedAt[i] = -1.0;
        if (passedAt[i] >= 0.0 && along[a] >= passedAt[i] + lap) {
          ++r.passes;
          passedAt[i] = -1.0;
        }
        ahead[i] = now_ahead;
      }
    first = false;
    int32_t walk[TrackOrderRing::kEntries];
    const int32_t in_ring = gTrackOrderRing.Walk(walk, TrackOrderRing::kEntries);
    bool ordered = in_ring == cars;
    for (int32_t i = 1; ordered && i < in_ring; ++i)
      ordered = gDynMan.slots[walk[i]].driver.tracking.lapDistance <= gDynMan.slots[walk[i - 1]].driver.tracking.lapDistance;
    r.misorderedTicks += !ordered;
    if (done == cars) break;
  }
  r.wall = std::chrono::duration<double>(Clock::now() - wall_start).count();
  r.simulated = static_cast<double>(f) * kFrame;
  r.fewestLaps = laps * 1000;
  for (int32_t n = 0; n < cars; ++n) {
    r.laps.push_back((along[n] - start[n]) / lap);
    r.state.push_back(gDynMan.slots[n].driver.states.aiState);
    r.fewestLaps = std::min(r.fewestLaps, static_cast<int32_t>((along[n] - start[n]) / lap));
  }
  world.Close();
  gGame.sessionType = 0;
  return r;
}

// Each car's laps and its driver's final state, then the counts, on one line each.
inline void PrintRace(const char* what, const RaceStats& r) {
  std::printf("%s, laps (state):", what);
  for (size_t n = 0; n < r.laps.size(); ++n)
    std::printf(" %d:%.1f(%d)", static_cast<int>(n), r.laps[n], static_cast<int>(r.state[n]));
  std::printf("\n%s: %.0f simulated s in %.1f wall s; passes held a lap %d; fewest laps %d; frames with damage level 2 "
              "%d, in recovery %d; ticks with the ring out of order %lld; contacts %d\n",
              what, r.simulated, r.wall, r.passes, r.fewestLaps, r.damaged, r.recovering,
              static_cast<long long>(r.misorderedTicks), r.contacts);
}

}  // namespace ovalrun
