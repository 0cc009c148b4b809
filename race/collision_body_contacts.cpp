// A collision body's side of a car contact: which test a body makes against a
// car (the car's probes against a sign, another car or a wall; the car's box
// against a loose object), and the impulse and push a contact gives the body.
#include <cstdint>

#include "engine/instance.h"
#include "race/collision_body.h"
#include "race/collision_world.h"
#include "race/dynman.h"
#include "race/loose_object.h"
#include "race/vehicle_dynamics.h"
#include "vehicle/pmodel_maths.h"

void CollisionBody::TestAgainstVehicle(VehicleDynamics* car) {
  if (!car) return;
  VornInstance* probes = car->graphics.bodyInstance;
  // The target is a collision target for this test alone.
  auto collide = [probes](VornInstance* target) {
    if (!probes || !target) return;
    target->SetCollTarget(true);
    probes->CollideWith(target, 1);
    target->SetCollTarget(false);
  };
  switch (kind) {
    case CollisionBodyKind::Cone:
    case CollisionBodyKind::Post:
    case CollisionBodyKind::Wheel:
    case CollisionBodyKind::Wing:
    case CollisionBodyKind::Part:
      if (LooseObject* o = Loose()) car->ContactLooseObject(this, o->instance, &o->body);
      return;
    case CollisionBodyKind::Sign: {
      LooseObject* o = Loose();
      if (!o || !o->instance) return;
      float lead[3];
      ToFloats(o->body.velocity, lead);
      car->SetProbes(lead);
      collide(o->instance);
      return;
    }
    case CollisionBodyKind::Vehicle: {
      VehicleDynamics* other = Vehicle();
      if (!other || other == car || car->slotId == DynMan::kExtraSlot || other->slotId == DynMan::kExtraSlot) return;
      if (other->slotId < 0 || other->slotId >= DynMan::kSlotCount) return;
      if (!gDynMan.slots[other->slotId].HasFlag(VehicleSlot::kActive)) return;
      if (car->controlMode == 1 && other->controlMode == 1) {
        const int32_t interval = gCollisionWorld.aiPairInterval > 0 ? gCollisionWorld.aiPairInterval : 1;
        if (gDynMan.SubTick() % interval != 0) return;
      }
      car->SetProbes(other->velocity);
      collide(other->graphics.bodyInstance);
      return;
    }
    case CollisionBodyKind::StaticPoly:
      car->SetProbes(nullptr);
      collide(Instance());
      return;
    default:
      return;
  }
}

void CollisionBody::ApplyContactImpulse(const ContactRecord& contact, float t) {
  if (VehicleDynamics* car = Vehicle()) {
    car->ApplyContactImpulse(contact, true);
    return;
  }
  LooseObject* o = Loose();
  if (!o) return;
  Wake();
  o->ApplyImpulse(contact, t);
}

void CollisionBody::ApplyContactPush(const ContactRecord& contact) {
  if (VehicleDynamics* car = Vehicle()) {
    car->ApplyContactPush(contact);
    for (int i = 0; i < 3; ++i) centre[i] = car->position[i];
    return;
  }
  LooseObject* o = Loose();
  if (!o) return;
  o->ApplyPush(contact, centre);
  if (postState == kSent) postState = kChanged;
}
