#include "race/collision_world.h"

#include "race/dynman.h"
#include "race/event_message.h"
#include "race/step_probe.h"

CollisionWorld gCollisionWorld;

void CollisionWorld::Build() {
  race::NoteStep("CollisionWorld::Build");
  carCount_ = 0;
}

void CollisionWorld::Reset() { race::NoteStep("CollisionWorld::Reset"); }

void CollisionWorld::Clear() {
  race::NoteStep("CollisionWorld::Clear");
  carCount_ = 0;
}

void CollisionWorld::Step(float t) {
  race::NoteStep("CollisionWorld::Step");
  for (int32_t i = 0; i < carCount_; ++i) {
    VehicleSlot& slot = gDynMan.slots[cars_[i]];
    if (slot.HasFlag(VehicleSlot::kLive) || slot.dynamics.controlMode == 2) slot.dynamics.Step(t);
  }
}

void CollisionWorld::Update(double) { race::NoteStep("CollisionWorld::Update"); }

void CollisionWorld::AddVehicle(const VehicleDynamics& dynamics) {
  const int32_t id = dynamics.slotId;
  if (id < 0 || id >= kMaxCars) return;
  for (int32_t i = 0; i < carCount_; ++i)
    if (cars_[i] == id) return;
  cars_[carCount_++] = id;
}

void CollisionWorld::RemoveVehicle(const VehicleDynamics& dynamics) {
  // As the active list does: the last entry moves into the freed place.
  for (int32_t i = 0; i < carCount_; ++i) {
    if (cars_[i] == dynamics.slotId) {
      cars_[i] = cars_[--carCount_];
      return;
    }
  }
}

void CollisionWorld::RefreshVehicleBody(const VehicleDynamics& dynamics) {
  race::NoteStep("CollisionWorld::RefreshVehicleBody", dynamics.slotId);
}

void CollisionWorld::ApplyObjectPoseMessage(const EventMessage& message) {
  race::NoteStep("CollisionWorld::ApplyObjectPoseMessage", message.Slot());
}
