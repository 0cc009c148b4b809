// HeadPhysics: the driver's head, a small body of the car's model tied to the car
// body by springs read from the car's head file; the cockpit view takes its sway.
#pragma once
#include <cstdint>
#include <memory>

#include "vehicle/pmodel.h"

struct HeadSpring {
  static constexpr int32_t kSliding = 0, kNormal = 1, kFreeDamping = 2;
  int32_t type = -1;
  Vec3 direction{0, 1, 0};  // car frame; SLIDING only
  Vec3 headPoint;           // head frame
  Vec3 bodyPoint;           // car frame
  double freeLength = 0;    // dead zone; 0 or less none
  double stiffness = 0, damping = 0;
};

class HeadPhysics {
 public:
  // A file cannot ask for more: every evaluation of the car's forces walks them.
  static constexpr int32_t kMaxSprings = 64;

  HeadPhysics() = default;
  HeadPhysics(const HeadPhysics&) = delete;
  HeadPhysics& operator=(const HeadPhysics&) = delete;

  void Clear();
  // Without a head body the file is not opened; a file that does not open leaves
  // the head without springs, silently.
  void Read(PModelBody* head, const char* file, const Vec3& rest_position, const Vec3& rest_orientation);
  // The springs on the head body only (the car body takes no reaction); time unused.
  void ApplySpringForces(const PModelBody& car, double time);
  // The head's offset and rotation from its rest pose in the car body's frame, scaled
  // by "Head Physics" (and "Head Rotation") and clamped to the file's limits.
  void GetViewOffset(const PModelBody& car, Vec3* offset, Vec3* rotation) const;

  PModelBody* headBody = nullptr;
  Vec3 restPosition, minPosition, maxPosition;
  Vec3 restOrientation, minOrientation, maxOrientation;  // radians
  int32_t capacity = 0, count = 0;
  std::unique_ptr<HeadSpring[]> springs;

 private:
  // A "Spring" line: the array grows by 3 when full; false past kMaxSprings.
  bool AddSpring(int32_t type);
};
