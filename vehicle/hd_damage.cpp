// Wheel damage of the high-detail car: a bent wheel turns by a toe and camber offset
// and its hinges follow; a corner torn off releases what held its wheel.
#include <algorithm>
#include <cmath>

#include "common/random.h"
#include "frontend/options.h"
#include "race/contact_calls.h"
#include "race/dynman.h"
#include "race/step_probe.h"
#include "shell/plrfile.h"
#include "vehicle/hdvehicle.h"

namespace {

constexpr double kBendPerUnit = 0.08726646259971647;  // 5 degrees
constexpr double kMaxOffset = 0.17453292519943295;    // 10 degrees
constexpr double kPi = 3.141592653589793;
// Both thresholds are compared with c.bend, a sum in radians: with kBendPerUnit, 0.015 is reached
// by amounts adding up to about 0.17, and 0.025 by about 0.29.
constexpr double kRetireBend = 0.015, kTracksideBend = 0.025;
constexpr int32_t kSuspensionRetired = 4;

double Limited(double v) { return std::clamp(v, -kMaxOffset, kMaxOffset); }

}  // namespace

// A random angle theta splits the bend between toe and camber. Sine and cosine weight the two
// parts, so before limiting their squares add up to a squared whatever the direction.
void HDVehicle::BendWheel(int32_t wheel, float amount) {
  contacts::gCalls.Note("HDVehicle::BendWheel", -1, wheel, amount);
  if (!Ready() || wheel < 0 || wheel >= 4) return;
  HDCorner& c = corners[wheel];
  const double a = static_cast<double>(amount) * kBendPerUnit;
  c.bent = 1;
  const double theta = static_cast<double>(Random::Uniform()) * kPi;
  const double toe = std::sin(theta) * a;
  // Toe is added on wheels 0 and 3 and subtracted on 1 and 2. The limit acts on the running total,
  // so repeated bends cannot take either offset past kMaxOffset.
  c.toeOffset = Limited(c.toeOffset + (wheel == 0 || wheel == 3 ? toe : -toe));
  c.camberOffset = Limited(c.camberOffset + std::cos(theta) * a);
  // Must come before the hinge loop, which reads the wheel body's orientation.
  SyncWheelBodies();
  // The wheel-side frame of each hinge on the wheel is taken from the other side's, so
  // the bent wheel's hinges start closed.
  const PModelBody* w = c.wheel;
  for (int32_t k = 0; w && k < model.hingeCount; ++k) {
    PModelHinge& h = model.hinges[k];
    if (h.posBody != w && h.negBody != w) continue;
    const bool pos = h.posBody == w;
    HingeEntry* mine = pos ? h.posEntry : h.negEntry;
    const HingeEntry* other = pos ? h.negEntry : h.posEntry;
    const PModelBody* ob = pos ? h.negBody : h.posBody;
    if (!mine || !other || !ob) continue;
    // Takes a vector from the other body's frame to the world and then into the wheel's frame.
    const Mat3 to = Mat3::Multiply(Mat3::Transposed(w->orientation), ob->orientation);
    mine->axis = Mat3::Rotate(to, other->axis);
    mine->u = Mat3::Rotate(to, other->u);
    mine->v = Mat3::Rotate(to, other->v);
  }
  // Unlike the offsets, this sum is not limited, so it goes on counting bends after toe and camber
  // have reached their stops.
  c.bend += a;
  FillState();
  VehicleSlot* slot = slotId >= 0 && slotId < DynMan::kSlotCount ? &gDynMan.slots[slotId] : nullptr;
  // A reason already set is kept.
  if (c.bend > kRetireBend && slot && slot->scoring.retireReason == 0)
    slot->scoring.retireReason = kSuspensionRetired;
  if (c.bend >= kTracksideBend && gPlayerFile.noAiControl.value == 0) gOptions.SelectTracksideCamera(0, -1.0f);
}

// A corner without a spindle hangs on the rear axle: the joints and hinges between wheel and axle
// are released and the method returns early, leaving suspensionBroken alone. A corner with a
// spindle loses its bars instead.
void HDVehicle::DetachPart(int32_t part) {
  contacts::gCalls.Note("HDVehicle::DetachPart", -1, part);
  if (!Ready() || part < 0 || part >= 4) return;
  HDCorner& c = corners[part];
  c.detached = 1;
  if (!c.spindle) {
    const PModelBody* w = c.wheel;
    const PModelBody* axle = rearAxle;
    // The pair can be stored either way round, so both orders count.
    auto joins = [w, axle](const PModelBody* a, const PModelBody* b) {
      return (a == w && b == axle) || (a == axle && b == w);
    };
    for (int32_t k = 0; k < model.jointCount; ++k)
      if (joins(model.joints[k].posBody, model.joints[k].negBody)) model.joints[k].flags |= kReleasedFlag;
    for (int32_t k = 0; k < model.hingeCount; ++k)
      if (joins(model.hinges[k].posBody, model.hinges[k].negBody)) model.hinges[k].flags |= kReleasedFlag;
    return;
  }
  c.suspensionBroken = 1;
  for (int32_t k = 0; k < model.barCount; ++k) {
    PModelBar& b = model.bars[k];
    if (b.posBody == c.spindle || b.negBody == c.spindle) b.flags |= kReleasedFlag;
  }
}
