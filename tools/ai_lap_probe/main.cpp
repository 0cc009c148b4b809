// ai_lap_probe: one computer-driven car laps the generated oval and the probe prints
// its speed profile and its lap-line crossings, as CSV rows led by their kind.
//   ai_lap_probe ROOT [--laps N] [--seed S] [--limit SECONDS] [--pursuit SPEED]
// ROOT holds the sample .veh files, cargen's tree and trackgen's oval (see
// oval_run.h). Slot 0 takes the sample car, with the body its template builds, from
// grid place 0 in a testing session (fuel use, tyre wear and failures off; its
// driver's "Speed" 200) and is stepped by the race field in
// 1/40-s frames until it has crossed the line N + 1 times (default 50 laps) or the
// limit (default 60 s a lap) has passed. With --pursuit the car model's pursuit
// driver holds SPEED (m/s) in place of the computer driver. Rows:
//   wp,index,branch,lap_distance,line_x,line_y,line_z,next,profile_speed,line_time
//   profile,ideal_lap_time
//   cross,n,time        each crossing of waypoint 0's plane along the lap,
//                       interpolated between frames
//   offroad,n           frames after the second crossing with the car off the road
//   driver,non_finite_outputs,walk_mean,walk_max   the driver's own counters
//   run,frames,crossings,seconds
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "tools/ai_lap_probe/oval_run.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: ai_lap_probe ROOT [--laps N] [--seed S] [--limit SECONDS] [--pursuit SPEED]\n");
    return 2;
  }
  int laps = 50;
  unsigned seed = 1;
  double limit = -1.0;
  float pursuit = -1.0f;
  for (int i = 2; i < argc; ++i) {
    const bool value = i + 1 < argc;
    if (value && std::strcmp(argv[i], "--laps") == 0) laps = std::atoi(argv[++i]);
    else if (value && std::strcmp(argv[i], "--seed") == 0) seed = static_cast<unsigned>(std::strtoul(argv[++i], nullptr, 10));
    else if (value && std::strcmp(argv[i], "--limit") == 0) limit = std::strtod(argv[++i], nullptr);
    else if (value && std::strcmp(argv[i], "--pursuit") == 0) pursuit = std::strtof(argv[++i], nullptr);
    else {
      std::fprintf(stderr, "ai_lap_probe: unknown argument %s\n", argv[i]);
      return 2;
    }
  }
  if (laps < 1 || laps > 1000) {
    std::fprintf(stderr, "ai_lap_probe: laps must be 1..1000\n");
    return 2;
  }
  if (!(limit > 0.0)) limit = 60.0 * laps;
  if (limit > 3600.0 * 24) limit = 3600.0 * 24;

  ovalrun::Seed(seed);
  ovalrun::OvalWorld world;
  std::string error;
  if (!world.Open(argv[1], error)) {
    std::fprintf(stderr, "ai_lap_probe: %s\n", error.c_str());
    return 1;
  }
  float spot[3], ori[3];
  if (!gAIDatabase.GridSpot(0, spot, ori) || !world.AddCar(0, spot, ori, 0, error)) {
    std::fprintf(stderr, "ai_lap_probe: %s\n", error.empty() ? "no grid place 0" : error.c_str());
    return 1;
  }

  for (int32_t i = 0; i < gAIDatabase.Count(); ++i) {
    const Waypoint& w = *gAIDatabase.GetWaypoint(i);
    std::printf("wp,%d,%d,%.6f,%.9g,%.9g,%.9g,%d,%.9g,%.9g\n", i, w.branchId, w.lapDistance, w.linePos[0], w.linePos[1],
                w.linePos[2], w.linkIndex[1], w.profileSpeed, w.lineTime);
  }
  std::printf("profile,%.9g\n", gAIDatabase.idealLapTime);

  ovalrun::OvalWorld::Start(0);
  const VehicleDynamics& c = gDynMan.slots[0].dynamics;
  const Waypoint& w0 = *gAIDatabase.GetWaypoint(0);
  double before = ovalrun::PastPlane(w0, c.position);
  int crossings = 0, offroad = 0;
  int64_t frames = 0;
  const int64_t last = static_cast<int64_t>(limit / ovalrun::kFrame);
  while (frames < last && crossings < laps + 1) {
    const double t0 = gVidMan.raceClock;
    if (pursuit > 0.0f) ovalrun::Pursue(gDynMan.slots[0], pursuit);
    ovalrun::OvalWorld::Frame();
    ++frames;
    const double now = ovalrun::PastPlane(w0, c.position);
    double lateral = 0.0;
    for (int i = 0; i < 3; ++i) lateral += static_cast<double>(c.position[i] - w0.linePos[i]) * w0.perp[i];
    if (before < 0.0 && now >= 0.0 && now - before < 10.0 && std::fabs(lateral) < 40.0) {
      const double t = t0 + ovalrun::kFrame * (-before / (now - before));
      std::printf("cross,%d,%.9f\n", ++crossings, t);
    }
    before = now;
    if (crossings >= 2) {
      VehicleDynamics& m = gDynMan.slots[0].dynamics;
      const Waypoint* w = m.NearestWaypoint();
      if (!w || !ovalrun::OnRoad(*w, m.position)) ++offroad;
    }
  }
  std::printf("offroad,%d\n", offroad);
  const AIDriver& d = gDynMan.slots[0].driver;
  std::printf("driver,%d,%.3f,%d\n", static_cast<int>(d.controls.nonFiniteOutputs),
              d.speedWalk.walkCalls > 0
                  ? static_cast<double>(d.speedWalk.walkStepsTotal) / static_cast<double>(d.speedWalk.walkCalls)
                  : 0.0,
              static_cast<int>(d.speedWalk.walkStepsMax));
  std::printf("run,%lld,%d,%.3f\n", static_cast<long long>(frames), crossings, gVidMan.raceClock);
  world.Close();
  return 0;
}
