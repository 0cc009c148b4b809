// A waypoint file comes with a track download: no file may crash or hang the
// reader, the session start that derives its geometry, the queries on it, the
// speed profile or the groove.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "ai/ai_car_model.h"
#include "ai/ai_db.h"
#include "ai/track_info.h"
#include "fuzz/flat_ai_ground.h"
#include "presentation/specialfx.h"
#include "race/vehicle_dynamics.h"

namespace {
}  // namespace

// Writes the input to a scratch file named after the process id, so parallel runs do not overwrite
// each other's, and loads it into the global waypoint database. A refused file ends the run there;
// an accepted one goes through restart, update, queries, speed profile and groove, all on that
// same database.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string path = "/tmp/stellwyn-fuzz-aiw-" + std::to_string(getpid()) + ".aiw";
  // Both objects are global and outlive a call, so without the resets one input's result could
  // depend on the input before it.
  gAIDatabase.ResetForTest();
  gTrackInfo.ResetForTest();
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return 0;
  std::fwrite(data, 1, size, f);
  std::fclose(f);
  if (!gAIDatabase.LoadFile(path.c_str())) return 0;
  gAIDatabase.Restart();
  gAIDatabase.appliedDryness = 0.0f;  // forces one batched pass
  // The first call runs whatever the cursor holds; later ones need it non-negative, and 200 calls
  // is the cap.
  for (int i = 0; i < 200 && (i == 0 || gAIDatabase.updateCursor >= 0); ++i) gAIDatabase.Update();
  const int32_t n = gAIDatabase.Count();
  for (int32_t i = 0; i < n && i < 64; ++i) {
    Waypoint* w = gAIDatabase.GetWaypoint(i);
    const float p[3] = {w->pos[0] + 1.0f, w->pos[1], w->pos[2] - 1.0f};
    gAIDatabase.NearestWaypoint(p, nullptr);
    gAIDatabase.NearestWaypoint(p, w);
    // The last argument comes from the opposite end of the list: with 10 waypoints, index 0 is
    // paired with 9.
    gAIDatabase.FindWaypointOnPath(p, w, w->branchId, true, gAIDatabase.GetWaypoint(n - 1 - i));
    gAIDatabase.FindWaypointOnPath(p, nullptr, 0, false, nullptr);
    w->SpeedZoneLimit(0.0f, nullptr, nullptr);
    w->LaneLateral(i % 5);
  }
  float pos[3], ori[3];
  // Starts at -1 so that a negative index is tried too.
  for (int32_t k = -1; k <= 48; ++k) {
    gAIDatabase.GridSpot(k, pos, ori);
    gAIDatabase.TeleportSpot(k, pos, ori);
    gAIDatabase.PitSpot(k, pos, ori);
  }
  gAIDatabase.IsLeftHandedPit();
  static fuzzsupport::FlatGround ground;
  static ConstantGripModel model(1.2f, 9.0f, 3.0f, 80.0f);
  gAIDatabase.SetGround(&ground);
  VehicleDynamics car;
  car.aiModel = &model;
  gAIDatabase.ComputeSpeedProfile(car);
  gSpecialFX.ResetForTest();
  gAIDatabase.LayGroove(1, 0);
  // The input's length picks the arguments, so they repeat for the same input: 23 bytes give 2 and
  // 3.
  gAIDatabase.LayGroove(static_cast<int32_t>(size % 7), static_cast<int32_t>(size % 5));
  gSpecialFX.ResetForTest();
  gTrackInfo.Read();
  gTrackInfo.SegmentFraction(gAIDatabase.lapLength * 0.3f, nullptr);
  gAIDatabase.Post();
  return 0;
}
