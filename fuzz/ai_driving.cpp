// A computer driver on a downloaded track: the waypoint file and whatever pose, speed
// and state the car is in may not make the driving steps write a non-finite or
// out-of-range input, walk further than the track has waypoints, or misbehave.
// The input is a waypoint file, two more cars (10 bytes each) and a 20-byte tail:
//   car: u8 flags (bit 0 present, bit 1 stopped in its stall), u8 state,
//        u16 waypoint index, i16 x and z offsets (cm), i16 speed along (cm/s);
//   tail: u16 waypoint index, 3 x i16 position offset (cm), 3 x i16 velocity (cm/s),
//   i16 heading (1e-4 rad), u8 state, u8 line word, u8 recovery mode, u8 flags
// (bit 0: the extra car's slot; bit 1: the recovery mode replaces the line word).
// The other cars make the traffic steps run: the neighbour walk, the classes and
// the line-up speed (the three share the line-up).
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
#include "ai/steward.h"
#include "common/rotation.h"
#include "engine/vidman.h"
#include "fuzz/flat_ai_ground.h"
#include "race/dynman.h"
#include "race/htree.h"
#include "race/vehicle_dynamics.h"
#include "race/vehicle_slot.h"
#include "shell/game.h"
#include "shell/scene_list.h"
#include "tests/support/reset_managers.h"

namespace {

constexpr size_t kTail = 20;
constexpr size_t kCarBytes = 10;
constexpr int32_t kOthers = 2;

int16_t I16(const uint8_t* p) { return static_cast<int16_t>(static_cast<uint16_t>(p[0] | (p[1] << 8))); }


void Check(const VehicleDynamics& c, const AIDriver& d) {
  if (!(c.throttle >= 0.0f && c.throttle <= 1.0f)) __builtin_trap();
  if (!(c.brake >= 0.0f && c.brake <= 1.0f)) __builtin_trap();
  if (!(c.steering >= -1.0f && c.steering <= 1.0f)) __builtin_trap();
  // The braking walk is bounded by its distance, each step counting at least the
  // floor: on a short ring it may go round more than once.
  const int32_t max_steps = static_cast<int32_t>(AIDatabase::kBrakingWalk_m / AIDatabase::kWalkStepFloor_m) + 1;
  if (d.speedWalk.walkSteps > max_steps || d.speedWalk.walkStepsMax > max_steps) __builtin_trap();
  // Neighbours are other racing slots, nearest first (those the analysis dropped
  // aside), with finite geometry.
  float last = 0.0f;
  for (const AIDriver::Neighbour& n : d.following.neighbours) {
    if (n.slot < 0) break;
    if (n.slot >= DynMan::kMaxActive || n.slot == d.slotIndex) __builtin_trap();
    if (n.Ignored()) continue;
    if (n.distanceSq < last) __builtin_trap();
    last = n.distanceSq;
    if (!std::isfinite(n.along) || !std::isfinite(n.lateral) || !std::isfinite(n.timeToContact)) __builtin_trap();
  }
  for (int32_t i : d.following.classIndex)
    if (i < -1 || i >= AIDriver::kNeighbours) __builtin_trap();
}

// Another car at a waypoint, moving along it; false when the bytes say none.
bool PlaceOther(VehicleSlot& s, const uint8_t* b, ConstantGripModel& model) {
  if (!(b[0] & 1)) return false;
  VehicleDynamics& c = s.dynamics;
  c.aiModel = &model;
  c.SetControlMode(1, false);
  Waypoint* w = gAIDatabase.GetWaypoint((b[2] | (b[3] << 8)) % gAIDatabase.Count());
  float pos[3] = {w->pos[0] + I16(b + 4) * 0.01f, w->pos[1], w->pos[2] + I16(b + 6) * 0.01f};
  float ori[3] = {0.0f, w->heading, 0.0f};
  c.SetPose(pos, ori);
  const float speed = I16(b + 8) * 0.01f;
  for (int i = 0; i < 3; ++i) c.velocity[i] = speed * w->lineDir[i];
  AIDriver& d = s.driver;
  d.tracking.currentWaypoint = w;
  d.tracking.lapDistance = w->lapDistance;
  d.tracking.carSpeed = std::fabs(speed);
  d.states.aiState = b[1] % 20;
  d.speedWalk.stoppedInStall = (b[0] & 2) != 0;
  gTrackOrderRing.SetDistance(s.slotId, w->lapDistance);
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string path = "/tmp/stellwyn-fuzz-ai-driving-" + std::to_string(getpid()) + ".aiw";
  static bool flat = false;
  if (!flat) {
    BuildFlatGround(5000.0f);
    flat = true;
  }
  if (size < kTail + kOthers * kCarBytes) return 0;
  const size_t text = size - kTail - kOthers * kCarBytes;
  const uint8_t* cars = data + text;
  const uint8_t* tail = cars + kOthers * kCarBytes;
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

  // The driven car and the others in the active list and the line-up.
  gDynMan.activeCount = 0;
  if (slot != DynMan::kExtraSlot) gDynMan.activeList[gDynMan.activeCount++] = &s;
  gSteward.lineUp.outside.Append(slot, 0.0f);
  for (int32_t k = 0; k < kOthers; ++k) {
    VehicleSlot& other = gDynMan.slots[1 + k];
    if (!PlaceOther(other, cars + k * kCarBytes, model)) continue;
    gDynMan.activeList[gDynMan.activeCount++] = &other;
    if (k == 0) {
      gSteward.lineUp.outside.Reset();
      gSteward.lineUp.outside.Append(other.slotId, 0.0f);
      gSteward.lineUp.outside.Append(slot, 0.0f);
    } else {
      gSteward.lineUp.inside.Append(other.slotId, 0.0f);
    }
  }
  gTrackOrderRing.Reset();

  gVidMan.raceClock = 1.0;
  for (int tick = 0; tick < 40; ++tick) {
    gVidMan.raceClock += AIDriver::kUpdatePeriod;
    d.TrackPath();
    gTrackOrderRing.Update();
    for (int32_t i = 0; i < AIPathCache::kEntries; ++i) gAIPathCache.Invalidate(i);
    d.Update();
    Check(c, d);
    const float lineUp = d.LineUpSpeed(gSteward.lineUp.CarAhead(slot), gSteward.lineUp.CarAlongside(slot));
    if (!std::isfinite(lineUp)) __builtin_trap();
    // The car goes on at its velocity: the pose changes as a moving car's would.
    for (int i = 0; i < 3; ++i) c.position[i] += c.velocity[i] * AIDriver::kUpdatePeriod;
  }
  gAIDatabase.Post();
  return 0;
}
