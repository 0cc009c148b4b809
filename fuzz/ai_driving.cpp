// A computer driver on a downloaded track: the waypoint file and whatever pose, speed
// and state the car is in may not make the driving steps write a non-finite or
// out-of-range input, walk further than the track has waypoints, or misbehave.
// The input is a waypoint file followed by a 20-byte tail:
//   u16 waypoint index, 3 x i16 position offset (cm), 3 x i16 velocity (cm/s),
//   i16 heading (1e-4 rad), u8 state, u8 line word, u8 recovery mode, u8 flags
// (bit 0: the extra car's slot; bit 1: the recovery mode replaces the line word).
#include <unistd.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "ai/ai_car_model.h"
#include "ai/ai_db.h"
#include "ai/ai_driver.h"
#include "common/rotation.h"
#include "engine/vidman.h"
#include "fuzz/flat_ai_ground.h"
#include "race/dynman.h"
#include "race/htree.h"
#include "race/vehicle_dynamics.h"
#include "shell/game.h"
#include "shell/scene_list.h"
#include "tests/support/reset_managers.h"

namespace {

constexpr size_t kTail = 20;

int16_t I16(const uint8_t* p) { return static_cast<int16_t>(static_cast<uint16_t>(p[0] | (p[1] << 8))); }


void Check(const VehicleDynamics& c, const AIDriver& d) {
  if (!(c.throttle >= 0.0f && c.throttle <= 1.0f)) __builtin_trap();
  if (!(c.brake >= 0.0f && c.brake <= 1.0f)) __builtin_trap();
  if (!(c.steering >= -1.0f && c.steering <= 1.0f)) __builtin_trap();
  // The braking walk is bounded by the waypoints there are.
  if (d.speedWalk.walkSteps > gAIDatabase.Count() || d.speedWalk.walkStepsMax > gAIDatabase.Count()) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string path = "/tmp/stellwyn-fuzz-ai-driving-" + std::to_string(getpid()) + ".aiw";
  static bool flat = false;
  if (!flat) {
    BuildFlatGround(5000.0f);
    flat = true;
  }
  if (size < kTail) return 0;
  const size_t text = size - kTail;
  const uint8_t* tail = data + text;
  swtest::ResetAllManagers();
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return 0;
  std::fwrite(data, 1, text, f);
  std::fclose(f);
  std::snprintf(gSceneList.currentAiwFile, sizeof gSceneList.currentAiwFile, "%s", path.c_str());
  gAIDatabase.Init();
  if (gAIDatabase.Count() <= 0) return 0;
  gAIDatabase.Restart();
  static fuzzsupport::FlatGround ground;
  static ConstantGripModel model(1.2f, 9.0f, 3.0f, 80.0f);
  gAIDatabase.SetGround(&ground);

  gGame.sessionType = 0;
  gDynMan.ResetAllSlots();
  const int32_t slot = (tail[19] & 1) ? DynMan::kExtraSlot : 0;
  VehicleSlot& s = gDynMan.slots[slot];
  VehicleDynamics& c = s.dynamics;
  c.aiModel = &model;
  c.SetControlMode(1, false);
  if (!(gAIDatabase.idealLapTime > 0.0f)) gAIDatabase.ComputeSpeedProfile(c);
  s.pitStall = slot == DynMan::kExtraSlot ? 43 : 0;

  const Waypoint* w = gAIDatabase.GetWaypoint((tail[0] | (tail[1] << 8)) % gAIDatabase.Count());
  float pos[3], ori[3] = {0.0f, w->heading + I16(tail + 14) * 1e-4f, 0.0f};
  for (int i = 0; i < 3; ++i) pos[i] = w->pos[i] + I16(tail + 2 + 2 * i) * 0.01f;
  c.SetPose(pos, ori);
  for (int i = 0; i < 3; ++i) c.velocity[i] = I16(tail + 8 + 2 * i) * 0.01f;

  AIDriver& d = s.driver;
  d.Init(true);
  d.Reset();
  d.Start();
  d.states.aiState = tail[16] % 20;
  d.lines.lineWord = tail[17] % 19;
  if (tail[19] & 2) d.lines.lineWord = tail[18] % 5;

  gVidMan.raceClock = 1.0;
  for (int tick = 0; tick < 40; ++tick) {
    gVidMan.raceClock += AIDriver::kUpdatePeriod;
    d.TrackPath();
    d.Update();
    Check(c, d);
    // The car goes on at its velocity: the pose changes as a moving car's would.
    for (int i = 0; i < 3; ++i) c.position[i] += c.velocity[i] * AIDriver::kUpdatePeriod;
  }
  gAIDatabase.Post();
  return 0;
}
