// CollisionWorld: the cars and loose track objects that collide.
// (Thin until the collision-world issue: the car bodies added and removed by the
// slots, and the 40 Hz step of every live or remote car in the order they were
// added; no contacts, no loose objects.)
#pragma once
#include <cstdint>

struct EventMessage;
class VehicleDynamics;

class CollisionWorld {
 public:
  static constexpr int kMaxCars = 49;

  void Build();
  void Reset();
  void Clear();
  void Step(float t);
  void Update(double t);
  void AddVehicle(const VehicleDynamics& dynamics);
  void RemoveVehicle(const VehicleDynamics& dynamics);
  void RefreshVehicleBody(const VehicleDynamics& dynamics);
  void ApplyObjectPoseMessage(const EventMessage& message);

  int32_t CarCount() const { return carCount_; }
  void ResetForTest() { *this = CollisionWorld{}; }

 private:
  // Slot ids of the car bodies in the active list, in the order they were added.
  int32_t cars_[kMaxCars] = {};
  int32_t carCount_ = 0;
};

extern CollisionWorld gCollisionWorld;
