// traffic_probe: the track-order ring and the line-up speed on text lines, for
// outside checks. Commands on stdin, one per line:
//   ring D0 D1 ...   ->  cars 0..n-1 in list order at those lap distances, the ring
//                        rebuilt and updated once; prints the walk from the head
//   step D0 D1 ...   ->  new distances, one update of the same ring; prints the walk
//   lineup P V S T ALONG LAPGAP MAIN
//                    ->  pace speed P; this car at V; the car ahead in its line at S
//                        with speed trend T, ALONG metres down the road and LAPGAP
//                        ahead on the 1000-m lap; MAIN 1 when this car's waypoint is
//                        on the main path; prints the line-up speed
//   lineuppace P V H ALONG
//                    ->  pace speed P; this car at V, first in its line; the pace car
//                        on the track at H (steady), ALONG metres down the road, both
//                        on the main path; prints the line-up speed
//   courtesy SEED A C K  S1 K1 N1 F1  S2 K2 N2 F2 ...
//                    ->  car 0 with aggression A, courtesy C and pace skill K rolls
//                        toward cars 1..n (status Si, pace skill Ki, Ni 1 when a
//                        neighbour, Fi its acting flag toward car 0) after
//                        SwSrand(SEED); prints the rolled flags
//   apply ACTION GAP V VN ALONG RELLAT RELALONG AGGR MAIN
//                    ->  the speed target after one speed action toward a car ahead
//                        (999999 when none)
//   pass FLAG ALONG CLOSING LATERAL LINE LEFT RIGHT FRAC SINCE
//                    ->  the pass side the car ahead answers
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "ai/ai_db.h"
#include "ai/ai_driver.h"
#include "ai/pace_car.h"
#include "ai/steward.h"
#include "ai/waypoint.h"
#include "common/random.h"
#include "race/dynman.h"
#include "race/vehicle_slot.h"

namespace {

// The floats after the command word; -1 on a bad or overlong list.
int ReadDistances(const char* text, float* out, int capacity) {
  int n = 0;
  char* end = nullptr;
  for (const char* p = text;; p = end) {
    const float v = std::strtof(p, &end);
    if (end == p) break;
    if (n >= capacity) return -1;
    out[n++] = v;
  }
  return n;
}

void PrintWalk() {
  int32_t walk[TrackOrderRing::kEntries];
  const int32_t n = gTrackOrderRing.Walk(walk, TrackOrderRing::kEntries);
  for (int32_t i = 0; i < n; ++i) std::printf(i ? " %d" : "%d", walk[i]);
  std::printf("\n");
}

}  // namespace

int main() {
  gDynMan.ResetAllSlots();
  Waypoint main_path, pit;
  main_path.lineDir[2] = pit.lineDir[2] = -1.0f;
  main_path.branchId = 0;
  pit.branchId = 1;
  char line[2048];
  while (std::fgets(line, sizeof line, stdin)) {
    float d[TrackOrderRing::kEntries];
    const bool ring = std::strncmp(line, "ring ", 5) == 0;
    if (ring || std::strncmp(line, "step ", 5) == 0) {
      const int n = ReadDistances(line + 5, d, TrackOrderRing::kEntries);
      if (n < 0) return 1;
      if (ring) {
        for (int i = 0; i < n; ++i) gDynMan.activeList[i] = &gDynMan.slots[i];
        gDynMan.activeCount = n;
        gTrackOrderRing.Reset();
      }
      for (int i = 0; i < n; ++i) gTrackOrderRing.SetDistance(i, d[i]);
      gTrackOrderRing.Update();
      PrintWalk();
      continue;
    }
    float p = 0, v = 0, s = 0, t = 0, along = 0, lap_gap = 0;
    int on_main = 0;
    if (std::sscanf(line, "lineup %f %f %f %f %f %f %d", &p, &v, &s, &t, &along, &lap_gap, &on_main) == 7) {
      gAIDatabase.lapLength = 1000.0f;
      gSteward.formationSpeed = p;
      gSteward.lineUp.Reset();
      gSteward.lineUp.outside.Append(2, 0.0f);
      gSteward.lineUp.outside.Append(3, 0.0f);
      AIDriver& own = gDynMan.slots[3].driver;
      AIDriver& ahead = gDynMan.slots[2].driver;
      own.tracking.currentWaypoint = on_main ? &main_path : &pit;
      own.tracking.carSpeed = v;
      own.tracking.lapDistance = 500.0f;
      ahead.tracking.carSpeed = s;
      ahead.tracking.carSpeedTrend = t;
      ahead.tracking.lapDistance = 500.0f + lap_gap;
      gDynMan.slots[2].dynamics.position[2] = -along;
      std::printf("%.9g\n", static_cast<double>(own.LineUpSpeed(2, -2)));
      continue;
    }
    float h = 0;
    if (std::sscanf(line, "lineuppace %f %f %f %f", &p, &v, &h, &along) == 4) {
      gAIDatabase.lapLength = 1000.0f;
      gSteward.formationSpeed = p;
      gSteward.lineUp.Reset();
      gSteward.lineUp.outside.Append(3, 0.0f);
      AIDriver& own = gDynMan.slots[3].driver;
      own.tracking.currentWaypoint = &main_path;
      own.tracking.carSpeed = v;
      own.tracking.lapDistance = 500.0f;
      VehicleSlot& pace = gDynMan.slots[DynMan::kExtraSlot];
      pace.dynamics.SetControlMode(1, false);
      pace.SetOnTrack(true);
      pace.driver.tracking.currentWaypoint = &main_path;
      pace.driver.tracking.lapDistance = 500.0f + along;
      pace.dynamics.position[2] = -along;
      pace.dynamics.velocity[2] = -h;
      if (!gPaceCar.IsOnTrack()) return 1;
      std::printf("%.9g\n", static_cast<double>(own.LineUpSpeed(-2, -2)));
      continue;
    }
    if (std::strncmp(line, "courtesy ", 9) == 0) {
      float vals[4 + 4 * 47];
      const int n = ReadDistances(line + 9, vals, 4 + 4 * 47);
      if (n < 4 || (n - 4) % 4 != 0) return 1;
      const int cars = 1 + (n - 4) / 4;
      gDynMan.activeCount = cars;
      for (int i = 0; i < cars; ++i) {
        gDynMan.activeList[i] = &gDynMan.slots[i];
        for (auto& pair : gDynMan.slots[i].driver.following.courtesy) pair[0] = pair[1] = 1;
      }
      AIDriver& own = gDynMan.slots[0].driver;
      own.talent.aggression = vals[1];
      own.talent.courtesyValue = vals[2];
      own.talent.paceSkill = vals[3];
      for (AIDriver::Neighbour& nb : own.following.neighbours) nb = AIDriver::Neighbour{};
      int taken = 0;
      for (int i = 1; i < cars; ++i) {
        AIDriver& o = gDynMan.slots[i].driver;
        const float* c = vals + 4 * i;
        o.talent.status = c[0];
        o.talent.paceSkill = c[1];
        if (c[2] != 0.0f && taken < AIDriver::kNeighbours) own.following.neighbours[taken++].slot = i;
        o.following.courtesy[0][1] = c[3] != 0.0f ? 1 : 0;
      }
      SwSrand(static_cast<uint32_t>(vals[0]));
      own.CourtesyRolls();
      for (int i = 1; i < cars; ++i) std::printf(i > 1 ? " %d" : "%d", own.following.courtesy[i][0]);
      std::printf("\n");
      continue;
    }
    int action = 0;
    float gap = 0, vn = 0, rel_lat = 0, rel_along = 0, aggr = 0;
    if (std::sscanf(line, "apply %d %f %f %f %f %f %f %f %d", &action, &gap, &v, &vn, &along, &rel_lat, &rel_along,
                    &aggr, &on_main) == 9) {
      gDynMan.activeCount = 2;
      AIDriver& own = gDynMan.slots[3].driver;
      own.tracking.currentWaypoint = on_main ? &main_path : &pit;
      own.talent.aggression = aggr;
      own.speedWalk.speedTarget = AIDriver::kNoTarget;
      AIDriver::Neighbour& nb = own.following.neighbours[0];
      nb = AIDriver::Neighbour{};
      nb.slot = 2;
      nb.speed = vn;
      nb.relativeLateral = rel_lat;
      nb.relativeAlongSpeed = rel_along;
      nb.speedAction = action;
      nb.followGap = gap;
      own.ApplyRelation(0, v, along);
      std::printf("%.9g\n", static_cast<double>(own.speedWalk.speedTarget));
      continue;
    }
    int flag = 0;
    float closing = 0, lateral = 0, line_lateral = 0, left = 0, right = 0, frac = 0, since = 0;
    if (std::sscanf(line, "pass %d %f %f %f %f %f %f %f %f", &flag, &along, &closing, &lateral, &line_lateral, &left,
                    &right, &frac, &since) == 9) {
      gSteward.flagState = flag;
      gSteward.lineUp.Reset();
      AIDriver& asked = gDynMan.slots[2].driver;
      AIDriver& asker = gDynMan.slots[3].driver;
      asked.tracking.currentWaypoint = &main_path;
      asker.tracking.currentWaypoint = asker.tracking.lookAheadWaypoint = &main_path;
      asker.states.wanderRamp = 0.0f;
      asker.lines.lineWord = 13;
      asker.lines.forcedLineBase = 11;
      asker.lines.mixMode = 0;
      asker.lines.blendFraction = 0.0f;
      asker.lines.forcedLineOffset = line_lateral;
      main_path.leftRoom = left;
      main_path.rightRoom = right;
      asked.clock = 100.0f;
      asked.states.crossingTime = 100.0f - since;
      asked.talent.paceFraction = frac;
      std::printf("%d\n", asked.PassSide(3, along, closing, lateral, &main_path));
      continue;
    }
    return 1;
  }
  return 0;
}
