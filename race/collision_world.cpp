/*
 * Makes a collision body for each car slot and for the collidable objects of a track scene, moves
 * the awake ones and turns pose messages into object movement. Build sorts scene instances by flag
 * and name and gives them bodies; Step then advances the active list and settles what came to
 * rest, and Update syncs graphics and posts poses. A body's activeIndex is its place in the active
 * list, or -1 outside it, and the two must change together. The wheel, wing and part lists begin
 * with the cars' own parts in slot order, so an index there names both car and part.
 */
#include "race/collision_world.h"

#include <cmath>
#include <cstring>

#include "common/rotation.h"
#include "common/trace.h"
#include "engine/instance.h"
#include "engine/scene.h"
#include "engine/vidman.h"
#include "presentation/Replay.h"
#include "presentation/util.h"
#include "race/dynman.h"
#include "race/event_message.h"
#include "race/loose_object.h"
#include "race/scene_instances.h"
#include "race/searchgrid.h"
#include "race/step_probe.h"
#include "race/vehicle_snapshot.h"
#include "shell/plrfile.h"

CollisionWorld gCollisionWorld;

namespace {
constexpr const char* kTriggers[] = {"XPITIN", "XPITOUT", "XPITBAD", "XFINISH", "XSECTOR1", "XSECTOR2"};

bool HasPrefix(const char* name, const char* prefix) { return std::strncmp(name, prefix, std::strlen(prefix)) == 0; }

// Compares the whole name, unlike the prefix tests in Build: "XPITIN2" is not a trigger.
bool IsTrigger(const char* name) {
  for (const char* t : kTriggers)
    if (std::strcmp(name, t) == 0) return true;
  return false;
}

// Build picks the row by the kind's enum value, so the table's row order must follow
// CollisionBodyKind 0 to 5.
struct KindConstants {
  double mass;
  double inertia[3];
  double stiffness, damping;
  // Build widens it to double, so 0.8f enters the contact maths as about 0.800000012, not as 0.8.
  float friction;  // kept from single precision
  double linearDrag, angularDrag;
};
// Cone, post, sign (inertia from its box), wheel, wing, part.
constexpr KindConstants kConstants[6] = {
    {2.5, {0.25, 0.2, 0.25}, 1425.6, 72.0, 0.8f, 0.001, 0.0005},
    {1.2, {0.5, 0.1, 0.5}, 400.0, 40.0, 0.8f, 0.001, 0.0005},
    {5.0, {0.0, 0.0, 0.0}, 1024.0, 44.8, 0.7f, 0.005, 0.005},
    {15.0, {0.7, 0.5, 0.5}, 5625.0, 45.0, 1.0f, 0.001, 0.0005},
    {10.0, {1.0, 0.5, 1.5}, 3600.0, 60.0, 0.6f, 0.001, 0.0005},
    {10.0, {1.0, 0.5, 1.5}, 3600.0, 60.0, 0.6f, 0.001, 0.0005},
};

// How many entries at the head of the kind's list belong to cars: 196 wheels, 98 wings, 588 parts,
// and 0 for kinds that come from the scene alone.
int32_t CarPartsOf(CollisionBodyKind kind) {
  switch (kind) {
    case CollisionBodyKind::Wheel: return CollisionWorld::kCarWheels;
    case CollisionBodyKind::Wing: return CollisionWorld::kCarWings;
    case CollisionBodyKind::Part: return CollisionWorld::kCarParts;
    default: return 0;
  }
}
// Parts per car of the kind and the first of the car's own part numbers.
int32_t PerCar(CollisionBodyKind kind) {
  // Any kind but Wheel and Wing counts as 12, so a caller must know beforehand that it has one of
  // the three car kinds.
  return kind == CollisionBodyKind::Wheel ? 4 : kind == CollisionBodyKind::Wing ? 2 : 12;
}
// A car numbers its wheels 0 to 3, its wings 4 and 5 and its parts 6 to 17.
int32_t FirstPartNumber(CollisionBodyKind kind) {
  return kind == CollisionBodyKind::Wheel ? 0 : kind == CollisionBodyKind::Wing ? 4 : 6;
}

// A field that cannot be read becomes 0, so a pose cut short after its packed words still decodes,
// with the unread velocities at zero.
void ReadS16(const EventMessage& m, int32_t at, int16_t* out) {
  if (!m.ReadS16(at, out)) *out = 0;
}
}  // namespace

// The result is a whole number of 8-tick physics steps, from 8 at rate 40 to 320 at rate 1. Rate
// 15 gives 40 / 15 = 2.67, rounded to 3, so 24 ticks. A half rounds to even in the default
// rounding mode: rate 16 gives 2.5, then 2, so 16 ticks.
int32_t CollisionWorld::PairIntervalFor(int32_t rate) {
  const int32_t n = rate < 1 ? 1 : (rate > 40 ? 40 : rate);
  const float q = 40.0f / static_cast<float>(n);
  int32_t ticks = 8 * static_cast<int32_t>(std::nearbyint(q));
  if (ticks < 8) ticks = 8;
  if (ticks > 320) ticks = 320;
  return ticks;
}

// Null for cars, static polygons and fixed targets; callers that take any kind must test for it.
CollisionWorld::LooseList* CollisionWorld::ListOf(CollisionBodyKind kind) {
  return IsLooseKind(kind) ? &loose_[static_cast<int32_t>(kind)] : nullptr;
}
const CollisionWorld::LooseList* CollisionWorld::ListOf(CollisionBodyKind kind) const {
  return IsLooseKind(kind) ? &loose_[static_cast<int32_t>(kind)] : nullptr;
}

int32_t CollisionWorld::Count(CollisionBodyKind kind) const {
  const LooseList* l = ListOf(kind);
  return l ? static_cast<int32_t>(l->bodies.size()) : 0;
}
// The world keeps ownership: the pointer is good until the next Build or Clear, which free the
// loose bodies, the cars' parts included.
CollisionBody* CollisionWorld::Body(CollisionBodyKind kind, int32_t i) const {
  const LooseList* l = ListOf(kind);
  return l && i >= 0 && i < static_cast<int32_t>(l->bodies.size()) ? l->bodies[static_cast<size_t>(i)].get() : nullptr;
}
LooseObject* CollisionWorld::Object(CollisionBodyKind kind, int32_t i) const {
  const LooseList* l = ListOf(kind);
  return l && i >= 0 && i < static_cast<int32_t>(l->objects.size()) ? l->objects[static_cast<size_t>(i)].get()
                                                                     : nullptr;
}

int32_t CollisionWorld::CarCount() const {
  int32_t n = 0;
  for (const CollisionBody* b : active_)
    if (b->kind == CollisionBodyKind::Vehicle) ++n;
  return n;
}

// Ties each car body once to the dynamics inside its slot. The slots are never moved, so the
// bodies outlive later builds and keep their place in the active list.
void CollisionWorld::EnsureCarBodies() {
  if (carsReady_) return;
  for (int32_t i = 0; i < kMaxCars; ++i) cars_[i].InitVehicle(i, &gDynMan.slots[i].dynamics);
  carsReady_ = true;
}

void CollisionWorld::Build() { Build(gVidMan.trackScene); }

// The lists are gathered in full before a body is made, because the count of each kind settles the
// indexes and the room needed in the active list. Running it again for the same scene is allowed,
// since Clear drops the former bodies first.
void CollisionWorld::Build(VornScene* scene) {
  race::NoteStep("CollisionWorld::Build");
  Clear();
  EnsureCarBodies();

  std::vector<VornInstance*> statics, fixed, loose[kLooseKinds];
  bool capped = false;
  // A pose names its object by a 16-bit index: a kind takes at most 32,767 bodies,
  // the cars' parts among them.
  auto add = [&](std::vector<VornInstance*>& list, VornInstance* in, int32_t cars = 0) {
    // With the 196 car wheels counted, a scene can add 32,571 more, and the highest index is
    // 32,766. What exceeds the limit is dropped, and one trace after the scan reports it.
    if (static_cast<int32_t>(list.size()) + cars >= kMaxPerKind) {
      capped = true;
      return;
    }
    list.push_back(in);
  };
  ForEachSceneInstance(scene, [&](VornInstance* in) {
    const char* name = in->name;
    // The prefixes exclude one another, so an instance lands in at most one list although the
    // tests are not chained.
    if (in->flags & VornInstance::kMovable) {
      if (HasPrefix(name, "DSPOLY") || HasPrefix(name, "DSINDICATOR")) add(statics, in);
      if (HasPrefix(name, "DSCONE") || HasPrefix(name, "CONE")) add(loose[0], in);
      if (HasPrefix(name, "POST")) add(loose[1], in);
      if (HasPrefix(name, "SIGN")) add(loose[2], in);
      if (HasPrefix(name, "WHEEL")) add(loose[3], in, kCarWheels);
      if (HasPrefix(name, "WING")) add(loose[4], in, kCarWings);
      if (HasPrefix(name, "PART")) add(loose[5], in, kCarParts);
      // Movable instances stop being targets, even those whose name matched nothing.
      // CollisionBody::TestAgainstVehicle turns the flag on just for the length of its own test.
      in->SetCollTarget(false);
    } else if (HasPrefix(name, "DSPOLY") || HasPrefix(name, "DSINDICATOR")) {
      add(statics, in);
    } else if (in->IsCollTarget() && !IsTrigger(name)) {
      // Triggers are left out here because the lookup below puts them among the statics; otherwise
      // one instance would get two bodies. Fixed targets have no pose message, so they bypass the
      // limit on indexes.
      fixed.push_back(in);
    }
  });
  // Triggers found in the scene take the indexes after the polygons, in table order; one that is
  // absent leaves no gap.
  for (const char* t : kTriggers)
    if (VornInstance* in = scene ? scene->FindInstance(t, nullptr) : nullptr) add(statics, in);
  if (capped)
    SW_TRACE(1, "Collision world: scene \"%s\" has more than %d objects of one kind; the rest are left out",
             gPlayerFile.sceneFile.Get(), kMaxPerKind);

  for (size_t i = 0; i < statics.size(); ++i) {
    statics_.push_back(std::make_unique<CollisionBody>());
    statics_.back()->InitStatic(static_cast<int32_t>(i), statics[i]);
    statics_.back()->Attach(statics[i], false);
  }
  for (size_t i = 0; i < fixed.size(); ++i) {
    fixed_.push_back(std::make_unique<CollisionBody>());
    CollisionBody* b = fixed_.back().get();
    b->InitFixedTarget(static_cast<int32_t>(i), fixed[i]);
    // The sphere is fitted before the insertion, so the grid receives a body whose centre and
    // radius are already set.
    FitEnclosingSphere(fixed[i], b->centre, &b->radius);
    gSearchGrid.InsertTarget(b);
  }
  size_t total = kMaxCars + statics_.size() + fixed_.size();
  for (int32_t k = 0; k < kLooseKinds; ++k) {
    const CollisionBodyKind kind = static_cast<CollisionBodyKind>(k);
    const int32_t cars = CarPartsOf(kind);
    const int32_t count = cars + static_cast<int32_t>(loose[k].size());
    LooseList& l = loose_[k];
    const KindConstants& c = kConstants[k];
    for (int32_t i = 0; i < count; ++i) {
      // A car's part starts without an instance and gets one from BindVehicleParts, or when it
      // comes off the car. Wheel 196 is therefore the first wheel taken from the scene.
      VornInstance* in = i < cars ? nullptr : loose[k][static_cast<size_t>(i - cars)];
      std::unique_ptr<LooseObject> o;
      if (kind == CollisionBodyKind::Wheel) o = std::make_unique<LooseWheel>();
      else if (kind == CollisionBodyKind::Wing || kind == CollisionBodyKind::Part) o = std::make_unique<LoosePart>();
      else o = std::make_unique<LooseObject>();
      o->body.Init(nullptr, c.mass, {1.0, 1.0, 1.0});
      Vec3 inertia{c.inertia[0], c.inertia[1], c.inertia[2]};
      if (kind == CollisionBodyKind::Sign && in) {
        // A solid box of the sign's mass over its bounds.
        VornVec3 lo, hi;
        // Bounds with lo.x above hi.x count as empty: all three sides become 0, and so does the
        // inertia.
        GetInstanceBounds(in, &lo, &hi);
        const double dx = lo.x <= hi.x ? hi.x - lo.x : 0.0, dy = lo.x <= hi.x ? hi.y - lo.y : 0.0,
                     dz = lo.x <= hi.x ? hi.z - lo.z : 0.0;
        // Each axis takes mass / 12 times the sum of the squares of the other two sides. A sign 2
        // high and 1 wide with no depth, sides (1, 2, 0), gets 4 x 5 / 12 = 1.67 about x. The 5.0
        // is the mass from the sign's row above, so the two must be changed together.
        inertia = {(dy * dy + dz * dz) * 5.0 / 12.0, (dz * dz + dx * dx) * 5.0 / 12.0, (dx * dx + dy * dy) * 5.0 / 12.0};
      }
      o->SetMassInertia(c.mass, inertia);
      o->SetContactConstants(c.stiffness, c.damping, static_cast<double>(c.friction));
      o->linearDrag = c.linearDrag;
      o->angularDrag = c.angularDrag;
      auto b = std::make_unique<CollisionBody>();
      switch (kind) {
        case CollisionBodyKind::Cone: b->InitCone(i, o.get()); break;
        case CollisionBodyKind::Post: b->InitPost(i, o.get()); break;
        case CollisionBodyKind::Sign: b->InitSign(i, o.get()); break;
        case CollisionBodyKind::Wheel: b->InitWheel(i, o.get()); break;
        case CollisionBodyKind::Wing: b->InitWing(i, o.get()); break;
        default: b->InitPart(i, o.get()); break;
      }
      // The body holds a plain pointer to the object. Moving the owning pointer into the list
      // leaves the object where it is, so that pointer stays good.
      l.objects.push_back(std::move(o));
      l.bodies.push_back(std::move(b));
      if (in) l.bodies.back()->Attach(in, false);
    }
    total += static_cast<size_t>(count);
  }
  // Room for every body at once: a body can be in the list only once, so Activate never has to
  // reallocate during the event.
  active_.reserve(total);
  // The setting is read here alone, so a changed rate takes effect with the next build.
  aiPairInterval = PairIntervalFor(gPlayerFile.aiToAiCollisionRate.value);
}

// Puts back the scene's loose objects only; the cars' own parts at the head of each list are
// passed over.
void CollisionWorld::Reset() {
  race::NoteStep("CollisionWorld::Reset");
  // The race clock starts again from a low value. With the old time kept, the difference in Update
  // would be negative and no broadcast would fall due until the clock had passed it.
  lastPoseBroadcast = 0.0f;
  for (int32_t k = 0; k < kLooseKinds; ++k) {
    const int32_t first = CarPartsOf(static_cast<CollisionBodyKind>(k));
    LooseList& l = loose_[k];
    for (size_t i = static_cast<size_t>(first); i < l.bodies.size(); ++i) l.bodies[i]->ResetLoose();
  }
}

// The active list points into the lists freed below, so it is emptied while those bodies still
// exist.
void CollisionWorld::Clear() {
  race::NoteStep("CollisionWorld::Clear");
  // The grid must not keep the bodies freed here (a second build of one event).
  gSearchGrid.Clear();
  // Car bodies stay; they leave the active list with their slots.
  std::vector<CollisionBody*> cars;
  for (CollisionBody* b : active_)
    if (b->kind == CollisionBodyKind::Vehicle) cars.push_back(b);
  // Activate refuses a body whose index is not -1, so every index is reset before the cars go back
  // in; they keep their order but are numbered anew from 0.
  for (CollisionBody* b : active_) b->activeIndex = -1;
  active_.clear();
  for (CollisionBody* b : cars) Activate(b);
  statics_.clear();
  fixed_.clear();
  for (LooseList& l : loose_) {
    // Bodies go before the objects they point to.
    l.bodies.clear();
    l.objects.clear();
  }
}

// A body already in the list is left alone, so repeated wake-ups cannot enter it twice.
void CollisionWorld::Activate(CollisionBody* body) {
  if (!body || body->activeIndex >= 0) return;
  body->activeIndex = static_cast<int32_t>(active_.size());
  active_.push_back(body);
}

// Removal takes constant time but changes the order: taking B out of A, B, C, D leaves A, D, C. A
// body that is not in the list is ignored, so a second call does no harm.
void CollisionWorld::Deactivate(CollisionBody* body) {
  if (!body) return;
  const int32_t i = body->activeIndex;
  if (i < 0 || i >= static_cast<int32_t>(active_.size()) || active_[static_cast<size_t>(i)] != body) return;
  CollisionBody* last = active_.back();
  active_[static_cast<size_t>(i)] = last;
  last->activeIndex = i;
  active_.pop_back();
  // Must come last: when the body is itself the final entry, the line that renumbers the moved one
  // has just written its index again.
  body->activeIndex = -1;
}

// The grid's moving entries are dropped before the bodies take their new places.
void CollisionWorld::Step(float t) {
  race::NoteStep("CollisionWorld::Step");
  gSearchGrid.ClearMoving();
  // The index moves on only when the body at this place stays in the list, because a body that
  // settles can shorten the list during the loop.
  for (size_t i = 0; i < active_.size();) {
    CollisionBody* b = active_[i];
    if (!b->Step(t)) {
      b->Settle();
      // The former last body now sits here: look at this place again.
      if (b->activeIndex < 0) continue;
    }
    ++i;
  }
}

void CollisionWorld::Update(double t) {
  race::NoteStep("CollisionWorld::Update");
  const float tf = static_cast<float>(t);
  // Loose bodies get no sync in this mode; ApplyRecordedObjectPose writes recorded poses straight
  // to their instances.
  if (gReplayManager.mode == 2) {
    for (CollisionBody* b : active_)
      if (b->kind == CollisionBodyKind::Vehicle) b->SyncGraphics(tf);
    return;
  }
  for (CollisionBody* b : active_) b->SyncGraphics(tf);
  // In the float of the broadcast time: exactly 0.3 s after it is not yet due.
  const bool broadcast = gReplayManager.mode == 1 && tf - lastPoseBroadcast > kBroadcastInterval;
  if (broadcast) lastPoseBroadcast = tf;
  for (CollisionBody* b : active_) {
    if (b->kind == CollisionBodyKind::Vehicle) continue;
    // Between broadcasts only a body whose state is not yet sent is posted, such as one just
    // pushed by a contact or torn off a car. Bodies at rest are not in this list and post nothing.
    if (broadcast || b->postState != CollisionBody::kSent) b->PostPose();
  }
}

// Only the slot number is taken from the argument; the body itself reads the dynamics of that slot
// in gDynMan.
void CollisionWorld::AddVehicle(const VehicleDynamics& dynamics) {
  const int32_t id = dynamics.slotId;
  if (id < 0 || id >= kMaxCars) return;
  EnsureCarBodies();
  CollisionBody& b = cars_[id];
  // A second add (a slot set up again) is refused.
  if (b.activeIndex >= 0) return;
  Activate(&b);
}

void CollisionWorld::RemoveVehicle(const VehicleDynamics& dynamics) {
  const int32_t id = dynamics.slotId;
  if (id < 0 || id >= kMaxCars) return;
  Deactivate(&cars_[id]);
}

void CollisionWorld::RefreshVehicleBody(const VehicleDynamics& dynamics) {
  race::NoteStep("CollisionWorld::RefreshVehicleBody", dynamics.slotId);
  const int32_t id = dynamics.slotId;
  if (id < 0 || id >= kMaxCars) return;
  EnsureCarBodies();
  cars_[id].ComputeSphere();
}

VornInstance* CollisionWorld::CarPartInstance(int32_t slot, CollisionBodyKind kind, int32_t n) {
  if (slot < 0 || slot >= kMaxCars || n < 0 || n >= PerCar(kind)) return nullptr;
  return gDynMan.slots[slot].dynamics.graphics.PartInstance(FirstPartNumber(kind) + n);
}

// Subtypes 1 to 6 stand for kinds 0 to 5. Bytes 0 and 1 hold the index, 2 to 13 three packed words
// for position and rotation, and 14 to 25 six velocities. The outputs are written only after the
// last check that can refuse the message.
bool CollisionWorld::DecodePose(const EventMessage& m, CollisionBody** body, ObjectPoseRecord* pose,
                                bool* carPart) const {
  const int32_t subtype = m.Subtype();
  if (m.Category() != event::kVehicleState || subtype < 1 || subtype > kLooseKinds) return false;
  const CollisionBodyKind kind = static_cast<CollisionBodyKind>(subtype - 1);
  int16_t index = -1;
  // The index is checked against this scene's own count, so a pose for an object that does not
  // exist here is refused.
  if (!m.ReadS16(0, &index) || index < 0 || index >= Count(kind)) return false;
  uint32_t wp = 0, wq = 0, wquat = 0;
  if (!m.ReadU32(2, &wp) || !m.ReadU32(6, &wq) || !m.ReadU32(10, &wquat)) return false;
  int16_t v[6] = {};
  for (int i = 0; i < 6; ++i) ReadS16(m, 14 + 2 * i, &v[i]);
  pose->time = m.Time();
  snapshot::DecodePosition(wp, wq, pose->position);
  float q[4];
  snapshot::DecodeQuaternion(wquat, q);
  QuaternionToEuler(q, pose->angles);
  for (int i = 0; i < 3; ++i) {
    // Fixed point: a raw 640 means 10.0 here and 5.0 as an angular velocity below.
    pose->velocity[i] = static_cast<float>(v[i]) / 64.0f;
    pose->angularVelocity[i] = static_cast<float>(v[3 + i]) / 128.0f;
  }
  *body = Body(kind, index);
  *carPart = index < CarPartsOf(kind);
  return true;
}

bool CollisionWorld::ApplyObjectPoseMessage(const EventMessage& message) {
  race::NoteStep("CollisionWorld::ApplyObjectPoseMessage", message.Slot());
  if (!std::isfinite(message.Time())) {
    // A broken or hostile time word would carry the object out of every test.
    ++refusedPoses_;
    // One line at the 1st, 2nd, 4th, 8th ... refusal: a peer cannot flood the log.
    if ((refusedPoses_ & (refusedPoses_ - 1)) == 0)
      SW_TRACE(1, "Object pose refused: time is not finite (%llu refused)",
               static_cast<unsigned long long>(refusedPoses_));
    return false;
  }
  CollisionBody* body = nullptr;
  ObjectPoseRecord pose;
  bool carPart = false;
  if (!DecodePose(message, &body, &pose, &carPart) || !body) return false;
  // A car part outside the active list is first taken over from its car: the body gets the car's
  // instance, then the car lets go of the part. Wheel index 9 is slot 2, wheel 1, as 9 / 4 = 2
  // with 1 left over.
  if (carPart && body->activeIndex < 0) {
    const int32_t per = PerCar(body->kind);
    const int32_t slot = body->index / per, n = body->index % per;
    VornInstance* in = CarPartInstance(slot, body->kind, n);
    if (!in) return false;
    body->Attach(in, true);
    gDynMan.slots[slot].dynamics.DetachPart(FirstPartNumber(body->kind) + n);
  }
  body->SetPoseAndWake(pose);
  return true;
}

// Moves the instance alone: the body is neither woken nor given the pose, so the simulation state
// stays as it was. A car part must have been bound by BindVehicleParts before, or the call returns
// false.
bool CollisionWorld::ApplyRecordedObjectPose(const EventMessage& message) {
  if (!std::isfinite(message.Time())) return false;
  CollisionBody* body = nullptr;
  ObjectPoseRecord pose;
  bool carPart = false;
  if (!DecodePose(message, &body, &pose, &carPart) || !body) return false;
  VornInstance* in = body->Instance();
  if (!in) return false;
  in->SetPositionOrientation(pose.position[0], pose.position[1], pose.position[2], pose.angles[0], pose.angles[1],
                             pose.angles[2]);
  return true;
}

// Covers bodies at rest too, which Update does not reach because it walks the active list.
void CollisionWorld::RefreshAllBodies() {
  const float t = static_cast<float>(gVidMan.raceClock);
  for (int32_t k = 0; k < kLooseKinds; ++k) {
    const CollisionBodyKind kind = static_cast<CollisionBodyKind>(k);
    const int32_t cars = CarPartsOf(kind);
    LooseList& l = loose_[k];
    for (size_t i = 0; i < l.bodies.size(); ++i) {
      CollisionBody* b = l.bodies[i].get();
      if (static_cast<int32_t>(i) < cars) {
        const int32_t per = PerCar(kind);
        const int32_t slot = static_cast<int32_t>(i) / per, n = static_cast<int32_t>(i) % per;
        const VehicleDynamics& car = gDynMan.slots[slot].dynamics;
        // A part still on a car in use is placed with that car, so its loose body must not place
        // it.
        if (car.controlMode != -1 && car.graphics.PartAttached(FirstPartNumber(kind) + n)) continue;
      }
      b->SyncGraphics(t);
    }
  }
}

// Fills and wakes the loose body of a part, but does not take the part off the car as
// ApplyObjectPoseMessage does.
bool CollisionWorld::DetachVehiclePart(CollisionBodyKind kind, const LooseObjectParams& params, int32_t slot, int32_t n,
                                       const ObjectPoseRecord& pose) {
  if (kind != CollisionBodyKind::Wheel && kind != CollisionBodyKind::Wing && kind != CollisionBodyKind::Part) return false;
  if (slot < 0 || slot >= kMaxCars || n < 0 || n >= PerCar(kind)) return false;
  CollisionBody* body = Body(kind, slot * PerCar(kind) + n);
  LooseObject* o = body ? body->Loose() : nullptr;
  if (!o) return false;
  // Counted from the pose's time: a duration of 60 and a pose at 100.5 give an end at 160.5.
  o->lifeEnd = gPlayerFile.partsDuration.value + pose.time;
  body->Attach(CarPartInstance(slot, kind, n), true);
  body->SetPhysicalParams(params);
  body->SetPoseAndWake(pose);
  // Set after the steps above so that this mark is the one that stands; as it is not kSent, the
  // next Update posts the part without waiting for a broadcast.
  body->postState = CollisionBody::kTornOff;
  return true;
}

// The null test matters for the search: unbound car parts hold a null instance, and the first of
// them would match.
void CollisionWorld::RemovePartBody(const VornInstance* instance) {
  if (gReplayManager.mode == 2 || !instance) return;
  for (CollisionBodyKind kind : {CollisionBodyKind::Wheel, CollisionBodyKind::Wing, CollisionBodyKind::Part}) {
    LooseList& l = *ListOf(kind);
    for (size_t i = 0; i < l.bodies.size(); ++i) {
      CollisionBody* b = l.bodies[i].get();
      if (l.objects[i]->instance != instance) continue;
      // The index tells which half of the grid holds the body, so it is read before Deactivate
      // sets it to -1.
      if (b->activeIndex >= 0) {
        Deactivate(b);
        gSearchGrid.RemoveMoving(b);
      } else {
        gSearchGrid.RemoveResting(b);
      }
      return;
    }
  }
}

// Sets the pointers alone and wakes nothing. Unbinding leaves the objects with no pointer into the
// car's graphics.
void CollisionWorld::BindVehicleParts(int32_t slot, bool bind) {
  if (slot < 0 || slot >= kMaxCars) return;
  for (CollisionBodyKind kind : {CollisionBodyKind::Wheel, CollisionBodyKind::Wing, CollisionBodyKind::Part}) {
    const int32_t per = PerCar(kind);
    for (int32_t n = 0; n < per; ++n)
      if (LooseObject* o = Object(kind, slot * per + n)) o->instance = bind ? CarPartInstance(slot, kind, n) : nullptr;
  }
}

CollisionBody* CollisionWorld::FindSignBody(const VornInstance* instance) const {
  if (!instance) return nullptr;
  const LooseList& l = loose_[static_cast<int32_t>(CollisionBodyKind::Sign)];
  for (size_t i = 0; i < l.bodies.size(); ++i)
    if (l.objects[i]->instance == instance) return l.bodies[i].get();
  return nullptr;
}

// The active list is emptied before Clear, which would otherwise put the cars back into it.
void CollisionWorld::ResetForTest() {
  for (CollisionBody* b : active_) b->activeIndex = -1;
  active_.clear();
  Clear();
  for (CollisionBody& b : cars_) {
    b.activeIndex = -1;
    b.queryStamp = UINT64_MAX;
    b.postState = CollisionBody::kSent;
  }
  carsReady_ = false;
  // The interval that PairIntervalFor gives for rate 10: 40 / 10 = 4 steps of 8 ticks.
  aiPairInterval = 32;
  lastPoseBroadcast = 0.0f;
  refusedPoses_ = 0;
}
