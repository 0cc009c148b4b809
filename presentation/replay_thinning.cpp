// Thinning: a car's snapshots that the state interpolator rebuilds from the snapshots
// around them, within the fidelity's tolerances, leave the ring before it is flushed.
#include <cmath>
#include <cstring>

#include "common/byte_order.h"
#include "presentation/vcr_recorder.h"
#include "race/dynman.h"
#include "race/state_interpolator.h"
#include "race/vehicle_snapshot.h"
#include "shell/plrfile.h"

namespace {

constexpr float kPi = 3.14159265358979f;

struct Tolerance {
  float position_m;
  float positionFactor;
  float angle_rad;
  float angleFactor;
};
// Per fidelity 0-4.
constexpr Tolerance kTolerance[5] = {
    {0.066f, 0.045f, kPi / 32, 0.1f},    {0.045f, 0.03f, kPi / 64, 0.0888f}, {0.022f, 0.015f, kPi / 128, 0.0667f},
    {0.01f, 0.008f, kPi / 192, 0.0225f}, {0.007f, 0.005f, kPi / 256, 0.015f},
};
constexpr int32_t kMostCollected = 12;
constexpr int32_t kFewestCollected = 9;
constexpr float kSuperPlayerSpan_s = 0.02f;
constexpr float kFarChange_m = 2.0f;
constexpr float kLongestChange_m = 7.5f;
constexpr uint32_t kPartBits = (1u << snapshot::kParts) - 1;
constexpr uint32_t kOnTrackBit = 1u << 24;

bool IsCarSnapshot(const EventMessage& m) {
  return m.Category() == event::kVehicleState && m.Subtype() == snapshot::kFullSubtype &&
         m.Length() == snapshot::kFullBytes;
}

uint32_t Status(const EventMessage& m) { return ReadU32(m.payload + 4); }

void Floats(const EventMessage& m, int32_t at, float out[3]) { std::memcpy(out, m.payload + at, 3 * sizeof(float)); }

// |a - b| the short way round, 0..pi.
float AngleGap(float a, float b) {
  const double d = std::remainder(static_cast<double>(a) - static_cast<double>(b), 2.0 * kPi);
  return static_cast<float>(std::fabs(d));
}

// The slot's message of a list: in the vehicle-state list its snapshot when it has one.
ReplayBlock* SlotMessage(const ReplayList& list, int32_t slot, bool prefer_snapshot) {
  ReplayBlock* first = nullptr;
  for (ReplayBlock* b = list.head; b; b = b->next) {
    if (b->message.Slot() != slot) continue;
    if (!prefer_snapshot || IsCarSnapshot(b->message)) return b;
    if (!first) first = b;
  }
  return first;
}

bool HoldsSlot(const ReplayList& list, int32_t slot) {
  for (const ReplayBlock* b = list.head; b; b = b->next)
    if (b->message.Slot() == slot) return true;
  return false;
}

}  // namespace

bool VcrRecorder::PassesDropTest(int32_t slot, const EventMessage& a, const EventMessage& c,
                                 const EventMessage& b) const {
  // Only car snapshots are dropped, and only between car snapshots.
  if (!IsCarSnapshot(a) || !IsCarSnapshot(b) || !IsCarSnapshot(c)) return false;
  const VehicleSlot& car = gDynMan.slots[slot];
  if (gPlayerFile.superPlayerReplay.value != 0 && car.dynamics.controlMode == 0 &&
      !(b.Time() - a.Time() <= kSuperPlayerSpan_s))
    return false;
  if (!(Status(c) & kOnTrackBit) && !(Status(b) & kOnTrackBit)) return true;
  if (fidelity >= 3 && ((Status(a) ^ Status(b)) & kPartBits)) return false;
  VehicleStateInterpolator interpolator;
  const float t = c.Time();
  if (!interpolator.AddReplaySnapshot(t, a) || !interpolator.AddReplaySnapshot(t, b) || !interpolator.HasNewer())
    return false;
  EventMessage made;
  if (!interpolator.InterpolatePose(t, &made, car.dynamics.groundClearance_m)) return false;
  const Tolerance& tol = kTolerance[fidelity < 0 ? 0 : fidelity > 4 ? 4 : fidelity];
  float pa[3], pb[3], pc[3], pm[3];
  Floats(a, 28, pa);
  Floats(b, 28, pb);
  Floats(c, 28, pc);
  Floats(made, 28, pm);
  for (int32_t axis = 0; axis < 3; ++axis) {
    const float weight = axis == 1 ? 2.0f : 1.0f;  // height errors show most
    const float error = std::fabs(pm[axis] - pc[axis]) * weight;
    const float change = std::fabs(pb[axis] - pa[axis]);
    const bool near = error <= tol.position_m;
    const bool in_stride =
        change >= kFarChange_m && error <= tol.positionFactor * (change < kLongestChange_m ? change : kLongestChange_m);
    if (!near && !in_stride) return false;  // NaN fails both
  }
  Floats(a, 40, pa);
  Floats(b, 40, pb);
  Floats(c, 40, pc);
  Floats(made, 40, pm);
  for (int32_t axis = 0; axis < 3; ++axis) {
    const float change = AngleGap(pb[axis], pa[axis]);
    const float error = AngleGap(pm[axis], pc[axis]);
    const float wide = 2.0f * tol.angle_rad > tol.angleFactor * change ? 2.0f * tol.angle_rad : tol.angleFactor * change;
    if (!(error <= tol.angle_rad) && !(error <= wide)) return false;
  }
  return true;
}

void VcrRecorder::ThinSnapshots(int32_t slot) {
  if (slot < 0 || slot >= replay::kSlots || gDynMan.slots[slot].dynamics.controlMode == -1) return;
  const uint64_t bit = uint64_t{1} << slot;
  const int32_t in_use = SlicesInUse();
  for (int32_t list = 0; list < kReplayLists; ++list) {
    // P[0] the newest, back to the first already examined or 12.
    ReplaySlice* from[kMostCollected];
    ReplayBlock* p[kMostCollected];
    int32_t n = 0;
    for (int32_t i = 0, at = newest; i < in_use && n < kMostCollected; ++i, at = (at - 1 + kSlices) % kSlices) {
      ReplaySlice& slice = slices[at];
      if (!(slice.present[list] & bit)) continue;
      if (slice.examined[list] & bit) break;
      ReplayBlock* b = SlotMessage(slice.lists[list], slot, list == 0);
      if (!b) continue;
      from[n] = &slice;
      p[n++] = b;
    }
    if (n < kFewestCollected) continue;
    for (int32_t i = 0; i + 2 < n; ++i) from[i]->examined[list] |= bit;
    // From the oldest anchor, reach as far towards the newest as every snapshot between
    // passes; those between go. P[0] is never an anchor, P[0] and P[1] never go.
    for (int32_t m = n - 1; m > 1;) {
      int32_t good = m - 1;
      for (int32_t j = m - 2; j >= 1; --j) {
        bool all = true;
        for (int32_t i = m - 1; i > j && all; --i) all = PassesDropTest(slot, p[m]->message, p[i]->message, p[j]->message);
        if (!all) break;
        good = j;
      }
      for (int32_t i = good + 1; i < m; ++i) {
        ReplaySlice& slice = *from[i];
        if (!slice.lists[list].Remove(p[i])) continue;
        pool.Give(p[i]);
        --slice.messages;
        if (!HoldsSlot(slice.lists[list], slot)) slice.present[list] &= ~bit;
      }
      m = good;
    }
  }
}
