// A car's deformable parts: built from the damage file the car's physics file names,
// fed the impacts and repairs that reach the car as vehicle events.
#include <cmath>
#include <memory>

#include "common/trace.h"
#include "engine/instance.h"
#include "presentation/deform.h"
#include "presentation/vehgfx.h"
#include "race/event_dispatch.h"
#include "race/vehicle_setup.h"
#include "shell/vehicle_list.h"
#include "vehicle/vehicle_params.h"

namespace {

bool Finite3(const float v[3]) { return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]); }

}  // namespace

// Parts of the previous car go first, whatever happens next. A missing list entry, an empty
// physics file name, a failed read (non-zero result) or an empty damage file name leaves the
// limits as default-constructed, and the parts are still built with them.
void VehicleGraphics::ReadDeformationLimits(int32_t vehicle_index) {
  ReleaseDeformParts();
  DeformationLimits limits;
  const VehicleEntry* entry = gVehicleList.At(vehicle_index);
  if (entry && entry->physicsFile.CStr() && entry->physicsFile.CStr()[0]) {
    auto params = std::make_unique<VehicleParams>();
    auto setup = std::make_unique<VehicleSetup>();
    if (ReadVehiclePhysicsFile(*params, entry->physicsFile.CStr(), *setup, kReadVehicleNamesOnly) == 0 &&
        params->damageFile.CStr() && params->damageFile.CStr()[0])
      limits.Read(params->damageFile.CStr());
  }
  BuildDeformParts(limits);
}

// Needs bodyInstance, partInstances, the rest poses and the detached flags to be set already.
// Without a body the list stays empty, so later impacts and repairs are accepted but reach no
// part.
void VehicleGraphics::BuildDeformParts(const DeformationLimits& limits) {
  ReleaseDeformParts();
  if (!bodyInstance) return;
  const float none[3] = {};
  // The body plus part numbers 4 to 17 makes at most 1 + 14 = 15 entries, so this one reservation
  // covers the list and no element moves while it grows.
  deformParts.reserve(kMaxDeformParts);
  deformParts.emplace_back();
  deformParts.back().Build(bodyInstance->meshes, limits, none);

  for (int32_t n = kFrontWingPart; n < kParts && static_cast<int32_t>(deformParts.size()) < kMaxDeformParts; ++n) {
    const VehiclePart& p = parts[n];
    // A part that is off at this moment gets no entry, and restoring it later does not add one;
    // only another build does.
    if (!partInstances[n] || partDetached[n] || !p.initiallyVisible) continue;
    deformParts.emplace_back();
    deformParts.back().Build(partInstances[n]->meshes, limits, p.pivotRelative ? p.restPosition : none);
    deformParts.back().partNumber = n;
  }
}

bool VehicleGraphics::ApplyImpact(float time, const float point[3], const float vector[3]) {
  if (!std::isfinite(time) || !Finite3(point) || !Finite3(vector)) {
    ++refusedDeformEvents;
    return false;
  }
  DeformEvent e;
  e.kind = DeformEvent::kImpact;
  e.time = time;
  for (int i = 0; i < 3; ++i) e.vector[i] = vector[i];
  e.magnitude = std::sqrt(vector[0] * vector[0] + vector[1] * vector[1] + vector[2] * vector[2]);
  // Finite components can still overflow when squared: 1e20 squared is 1e40, beyond float range,
  // so the magnitude becomes infinite and the event is refused.
  if (!std::isfinite(e.magnitude)) {
    ++refusedDeformEvents;
    return false;
  }
  if (e.magnitude == 0.0f) return true;
  bool late = false;
  for (DeformablePart& d : deformParts) {
    // Rewritten for each part, from car frame to that part's own: x 1.0 with body offset 0.2 and
    // shift 0.3 gives 0.5.
    for (int i = 0; i < 3; ++i) e.point[i] = point[i] - bodyOffset[i] - d.shift[i];
    // AddEvent stands first so that short-circuiting cannot skip it once a part was late. An event
    // late for several parts counts once.
    late = d.AddEvent(e) || late;
  }
  if (late) ++lateDeformEvents;
  return true;
}

namespace {

bool AddRepair(VehicleGraphics& g, int32_t kind, float time) {
  if (!std::isfinite(time)) {
    ++g.refusedDeformEvents;
    return false;
  }
  DeformEvent e;
  e.kind = kind;
  e.time = time;
  bool late = false;
  for (DeformablePart& d : g.deformParts) late = d.AddEvent(e) || late;
  if (late) ++g.lateDeformEvents;
  return true;
}

}  // namespace

bool VehicleGraphics::AddPartialRepair(float time) { return AddRepair(*this, DeformEvent::kPartialRepair, time); }

bool VehicleGraphics::AddFullRepair(float time) { return AddRepair(*this, DeformEvent::kFullRepair, time); }

// Replay playback and the instant replay (their issues) call it; tests until then.
void VehicleGraphics::SetDeformTime(float time) {
  // Unlike a refused event, a time that is not finite is ignored without being counted.
  if (!std::isfinite(time)) return;
  for (DeformablePart& d : deformParts) d.AdvanceTo(time);
}

void VehicleGraphics::RepairAll() {
  for (DeformablePart& d : deformParts) d.RepairAll();
}

void VehicleGraphics::SettleDeformation() {
  bool rebuilt = false;
  for (DeformablePart& d : deformParts) {
    // The flag is read before Settle handles the pending rebuild.
    rebuilt = rebuilt || d.rebuildPending;
    d.Settle();
  }
  if (!rebuilt) return;
  // A peer decides how often this happens: the line is rate-limited.
  ++deformRebuildFrames;
  if (LogThisOccurrence(static_cast<uint64_t>(deformRebuildFrames)))
    SW_TRACE(2, "Car SLOT%03d: dents rebuilt for %d late events (time %.3f s)", static_cast<int>(setupSlot),
             static_cast<int>(lateDeformEvents), deformParts.empty() ? 0.0 : static_cast<double>(deformParts[0].currentTime));
}

// The counters restart with the parts, so they describe the current set only; RepairAll leaves
// them alone.
void VehicleGraphics::ReleaseDeformParts() {
  deformParts.clear();
  lateDeformEvents = 0;
  refusedDeformEvents = 0;
  deformRebuildFrames = 0;
}
