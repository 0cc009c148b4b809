// aiwdump: loads a waypoint file through the AIDatabase as a session start does
// and prints what it derives, as CSV.
//   aiwdump FILE.AIW [EVENT.gdb] [--profile MU,BRAKE,ACCEL,TOP]
// With the event's .gdb (whose entry is named after the file's stem), the track
// information is read from it too. With --profile, the speed profile is computed
// on the default generated oval's analytic ground with a constant-grip car (grip
// MU, braking and acceleration in m/s^2, top speed in m/s). Rows, each led by its kind:
//   track,lap_length,sector_1_length,sector_2_length,track_type,pit_entry
//   segment,index,start,end
//   wp,index,branch,lap_distance,x,y,z,line_x,line_y,line_z,perp_x,perp_y,perp_z,line_lateral,
//      dry_lateral,lane0_lateral,lane1_lateral,line_radius,lane0_radius,lane1_radius,segment_length,
//      branch_distance,prev,next,link
//   speed,index,line_curvature,vertical_curvature,lane0_curvature,lane1_curvature,corner_speed,
//      profile_speed,line_time   (with --profile)
//   profile,ideal_lap_time,ground_misses   (with --profile)
// With --lapdist last, points "x y z" are read from stdin (at most 100000 lines)
// and a car placed at each answers its lap distance:
//   lapdist,x,y,z,lap_distance
#include <cstdio>
#include <cstring>
#include <string>

#include "ai/ai_car_model.h"
#include "ai/ai_db.h"
#include "ai/track_info.h"
#include "common/path_parts.h"
#include "race/vehicle_dynamics.h"
#include "shell/scene_list.h"
#include "tools/trackgen/oval_ground.h"

int main(int argc, char** argv) {
  float grip[4] = {};
  bool profile = false;
  bool lapdist = false;
  if (argc >= 3 && std::strcmp(argv[argc - 1], "--lapdist") == 0) {
    lapdist = true;
    --argc;
  }
  if (argc >= 3 && std::strcmp(argv[argc - 2], "--profile") == 0) {
    if (std::sscanf(argv[argc - 1], "%f,%f,%f,%f", &grip[0], &grip[1], &grip[2], &grip[3]) != 4) {
      std::fprintf(stderr, "aiwdump: --profile wants MU,BRAKE,ACCEL,TOP\n");
      return 2;
    }
    profile = true;
    argc -= 2;
  }
  if (argc < 2) {
    std::fprintf(stderr, "usage: aiwdump FILE.AIW [EVENT.gdb] [--profile MU,BRAKE,ACCEL,TOP]\n");
    return 2;
  }
  if (!gAIDatabase.LoadFile(argv[1])) {
    std::fprintf(stderr, "aiwdump: %s cannot be read as a waypoint file\n", argv[1]);
    return 1;
  }
  gAIDatabase.Restart();
  const oval::Oval shape{};
  oval::OvalGround ground(shape);
  ConstantGripModel model(grip[0], grip[1], grip[2], grip[3]);
  if (profile) {
    gAIDatabase.SetGround(&ground);
    VehicleDynamics car;
    car.aiModel = &model;
    gAIDatabase.ComputeSpeedProfile(car);
  }
  if (argc > 2) {
    LoadSeasonRaceFile(argv[2]);
    const std::string stem = StemName(argv[2], kAnySeparator);
    std::snprintf(gSceneList.currentName, sizeof gSceneList.currentName, "%s", stem.c_str());
  }
  gTrackInfo.Read();
  std::printf("track,%.6f,%.6f,%.6f,%d,%.6f\n", gTrackInfo.lapLength_m, gTrackInfo.sector1Length_m,
              gTrackInfo.sector2Length_m, gTrackInfo.trackType, gTrackInfo.pitEntry_m);
  for (int i = 0; i < TrackInfo::kSegments; ++i)
    std::printf("segment,%d,%.6f,%.6f\n", i, gTrackInfo.segmentStart_m[i], gTrackInfo.segmentEnd_m[i]);
  for (int32_t i = 0; i < gAIDatabase.Count(); ++i) {
    Waypoint& w = *gAIDatabase.GetWaypoint(i);
    const float lane0 = w.LaneLateral(0), lane1 = w.LaneLateral(1);
    std::printf("wp,%d,%d,%.6f,%.6f,%.6f,%.6f,%.6f,%.6f,%.6f,%.6f,%.6f,%.6f,%.6f,%.6f,%.6f,%.6f,%.9g,%.9g,%.9g,%.6f,"
                "%.6f,%d,%d,%d\n",
                i, w.branchId, w.lapDistance, w.pos[0], w.pos[1], w.pos[2], w.linePos[0], w.linePos[1], w.linePos[2],
                w.perp[0], w.perp[1], w.perp[2], w.lineLateral, w.dryLateral, lane0, lane1, w.lineRadius,
                w.lane0Radius, w.lane1Radius, w.segmentLength, w.branchDistance, w.linkIndex[0], w.linkIndex[1],
                w.linkIndex[2]);
  }
  if (profile) {
    for (int32_t i = 0; i < gAIDatabase.Count(); ++i) {
      const Waypoint& w = *gAIDatabase.GetWaypoint(i);
      std::printf("speed,%d,%.9g,%.9g,%.9g,%.9g,%.9g,%.9g,%.9g\n", i, w.lineCurvature, w.verticalCurvature,
                  w.lane0Curvature, w.lane1Curvature, w.cornerSpeed, w.profileSpeed, w.lineTime);
    }
    std::printf("profile,%.9g,%d\n", gAIDatabase.idealLapTime, gAIDatabase.groundMisses);
  }
  if (lapdist) {
    VehicleDynamics car;
    char line[256];
    for (int n = 0; n < 100000 && std::fgets(line, sizeof line, stdin); ++n) {
      float p[3];
      if (std::sscanf(line, "%f %f %f", &p[0], &p[1], &p[2]) != 3) continue;
      for (int i = 0; i < 3; ++i) car.position[i] = p[i];
      std::printf("lapdist,%.6f,%.6f,%.6f,%.6f\n", p[0], p[1], p[2], car.LapDistance());
    }
  }
  return 0;
}
