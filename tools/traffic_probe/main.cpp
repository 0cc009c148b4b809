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
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "ai/ai_db.h"
#include "ai/ai_driver.h"
#include "ai/steward.h"
#include "ai/waypoint.h"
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
    return 1;
  }
  return 0;
}
