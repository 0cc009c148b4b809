// CollisionWorld: every object cars can touch besides the ground - the 49 car
// bodies, the track's static and trigger polygons, its fixed collision targets and
// the loose objects (cones, posts, signs, and wheels, wings and parts, the cars' 18
// detachable parts among them). Built once per event, stepped at 40 Hz, filed in
// the search grid; turns loose objects' states into pose messages and back.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "race/collision_body.h"

struct EventMessage;
class LooseObject;
class VehicleDynamics;
class VornInstance;
class VornScene;

class CollisionWorld {
 public:
  static constexpr int kMaxCars = 49;
  static constexpr int32_t kPaceCarSlot = 48;
  // The cars' own parts come first in their kinds' lists.
  static constexpr int32_t kCarWheels = 49 * 4, kCarWings = 49 * 2, kCarParts = 49 * 12;
  // A pose message carries the index in 16 signed bits.
  static constexpr int32_t kMaxPerKind = 32767;
  static constexpr int32_t kLooseKinds = 6;
  // Seconds between the poses of every active object while a replay records.
  static constexpr float kBroadcastInterval = 0.3f;

  CollisionWorld() = default;
  CollisionWorld(const CollisionWorld&) = delete;
  CollisionWorld& operator=(const CollisionWorld&) = delete;

  // From the video manager's track scene; the scene form serves the tests.
  void Build();
  void Build(VornScene* scene);
  void Reset();
  // Frees every body and object (the event's end).
  void Clear();
  void Step(float t);
  void Update(double t);
  void AddVehicle(const VehicleDynamics& dynamics);
  void RemoveVehicle(const VehicleDynamics& dynamics);
  void RefreshVehicleBody(const VehicleDynamics& dynamics);
  // Received 1/1-1/6 messages; false when ignored or refused.
  bool ApplyObjectPoseMessage(const EventMessage& message);
  bool ApplyRecordedObjectPose(const EventMessage& message);
  void RefreshAllBodies();
  // kind Wheel, Wing or Part; n the part's number within its kind.
  bool DetachVehiclePart(CollisionBodyKind kind, const LooseObjectParams& params, int32_t slot, int32_t n,
                         const ObjectPoseRecord& pose);
  void RemovePartBody(const VornInstance* instance);
  void BindVehicleParts(int32_t slot, bool bind);
  CollisionBody* FindSignBody(const VornInstance* instance) const;
  void Deactivate(CollisionBody* body);
  // Appends the body to the active list (activeIndex its place).
  void Activate(CollisionBody* body);

  // "AI to AI Collision Rate" N to the pair interval in 320 Hz ticks.
  static int32_t PairIntervalFor(int32_t rate);

  int32_t aiPairInterval = 32;
  float lastPoseBroadcast = 0.0f;

  // Car bodies in the active list.
  int32_t CarCount() const;
  int32_t ActiveCount() const { return static_cast<int32_t>(active_.size()); }
  CollisionBody* Active(int32_t i) const { return active_[static_cast<size_t>(i)]; }
  CollisionBody* CarBody(int32_t slot) { return slot >= 0 && slot < kMaxCars ? &cars_[slot] : nullptr; }
  int32_t StaticCount() const { return static_cast<int32_t>(statics_.size()); }
  CollisionBody* StaticBody(int32_t i) const { return statics_[static_cast<size_t>(i)].get(); }
  int32_t FixedCount() const { return static_cast<int32_t>(fixed_.size()); }
  CollisionBody* FixedBody(int32_t i) const { return fixed_[static_cast<size_t>(i)].get(); }
  // Loose kinds 0..5.
  int32_t Count(CollisionBodyKind kind) const;
  CollisionBody* Body(CollisionBodyKind kind, int32_t i) const;
  LooseObject* Object(CollisionBodyKind kind, int32_t i) const;
  // Received poses refused for a time word that is not finite.
  uint64_t RefusedPoses() const { return refusedPoses_; }

  void ResetForTest();

 private:
  struct LooseList {
    std::vector<std::unique_ptr<CollisionBody>> bodies;
    std::vector<std::unique_ptr<LooseObject>> objects;
  };
  LooseList* ListOf(CollisionBodyKind kind);
  const LooseList* ListOf(CollisionBodyKind kind) const;
  void EnsureCarBodies();
  // The car's graphics instance of its kind-relative part n (none when absent).
  static VornInstance* CarPartInstance(int32_t slot, CollisionBodyKind kind, int32_t n);
  bool DecodePose(const EventMessage& message, CollisionBody** body, ObjectPoseRecord* pose,
                  bool* carPart) const;

  CollisionBody cars_[kMaxCars];
  bool carsReady_ = false;
  std::vector<CollisionBody*> active_;
  std::vector<std::unique_ptr<CollisionBody>> statics_;
  std::vector<std::unique_ptr<CollisionBody>> fixed_;
  LooseList loose_[kLooseKinds];
  uint64_t refusedPoses_ = 0;
};

extern CollisionWorld gCollisionWorld;
