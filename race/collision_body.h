// CollisionBody: one object of the collision world with its bounding sphere and
// kind, and the contact record the car contacts and the loose objects share.
#pragma once
#include <cstdint>

#include "race/field_vec.h"

class CollisionBody;
class LooseObject;
class VehicleDynamics;
class VornInstance;
struct TerrainSurface;
struct VornTriangle;

enum class CollisionBodyKind : int32_t {
  Cone = 0,
  Post = 1,
  Sign = 2,
  Wheel = 3,
  Wing = 4,
  Part = 5,
  Vehicle = 6,
  StaticPoly = 7,
  FixedTarget = 8,
  None = 9,
};

inline bool IsLooseKind(CollisionBodyKind k) {
  return static_cast<int32_t>(k) >= 0 && static_cast<int32_t>(k) <= static_cast<int32_t>(CollisionBodyKind::Part);
}

// One contact of a car: what was hit, where, how deep, and the impulse.
struct ContactRecord {
  int32_t probe = -1;       // the car's probe (0..12), -1 for a loose object
  float impulse = 0.0f;     // N s
  float depth = 0.0f;       // m along normal
  int32_t otherKind = 9;    // 0..5 loose kinds, 6 car, 9 (or 10) wall / fixed target
  // What was hit, by kind: the body for kinds 0..6, the hit material's surface for
  // walls. Each has its own type, so neither can be read as the other.
  CollisionBody* otherBody = nullptr;
  const TerrainSurface* wallSurface = nullptr;
  const VornTriangle* hitTriangle = nullptr;
  FieldVec hitPoint;
  FieldVec point;
  FieldVec impulseDir;  // unit, on this car; zero with no impulse
  FieldVec normal;      // unit, towards this car

  CollisionBody* OtherBody() const { return otherKind >= 0 && otherKind <= 6 ? otherBody : nullptr; }
};

// A loose object's physical parameters: mass, principal inertia, contact constants.
struct LooseObjectParams {
  float mass = 10.0f;
  float inertia[3] = {1.0f, 1.0f, 1.0f};
  float stiffness = 2500.0f;
  float damping = 60.0f;
  float friction = 0.7f;
};

// A placed state: time, position, orientation angles, velocity, angular velocity.
struct ObjectPoseRecord {
  float time = 0.0f;
  float position[3] = {};
  float angles[3] = {};
  float velocity[3] = {};
  float angularVelocity[3] = {};
};

// Moves a cone's, post's or sign's origin near its centre of mass (w of the bounds'
// centre, the rest the vertices' mean) keeping the geometry where it was.
void SetObjectPivot(VornInstance* instance, CollisionBodyKind kind);
// Moves every vertex of every mesh of the instance by -shift (its own frame) and
// refreshes the meshes' bounds and triangle data; the instance is not moved.
void ShiftInstanceVertices(VornInstance* instance, const float shift[3]);
// A fixed target's sphere: from the bounds' centre, a 5 x 5 x 5 search of nearby
// centres for the smallest radius over its first mesh's vertices (world coordinates).
bool FitEnclosingSphere(const VornInstance* instance, float centre[3], float* radius);

class CollisionBody {
 public:
  CollisionBody() = default;
  CollisionBody(const CollisionBody&) = delete;
  CollisionBody& operator=(const CollisionBody&) = delete;

  // 0 changed and not sent, 1 sent, 2 just torn off a car.
  static constexpr int32_t kChanged = 0, kSent = 1, kTornOff = 2;

  int32_t activeIndex = -1;
  // The last grid query that visited the body (64-bit: the key never wraps).
  uint64_t queryStamp = UINT64_MAX;
  int16_t index = -1;
  int32_t postState = kSent;
  float centre[3] = {};
  float radius = 0.0f;
  CollisionBodyKind kind = CollisionBodyKind::None;
  // Not owned: a VehicleDynamics (Vehicle), a VornInstance (StaticPoly, FixedTarget)
  // or a LooseObject (loose kinds).
  void* object = nullptr;

  VehicleDynamics* Vehicle() const {
    return kind == CollisionBodyKind::Vehicle ? static_cast<VehicleDynamics*>(object) : nullptr;
  }
  LooseObject* Loose() const { return IsLooseKind(kind) ? static_cast<LooseObject*>(object) : nullptr; }
  // The scene instance that shows the body: a static or fixed body's own, a loose
  // object's (none for a car part on its car), none for a car.
  VornInstance* Instance() const;

  void InitVehicle(int32_t i, VehicleDynamics* dynamics);
  void InitStatic(int32_t i, VornInstance* instance);
  void InitFixedTarget(int32_t i, VornInstance* instance);
  void InitCone(int32_t i, LooseObject* object_in) { InitLoose(i, CollisionBodyKind::Cone, object_in); }
  void InitPost(int32_t i, LooseObject* object_in) { InitLoose(i, CollisionBodyKind::Post, object_in); }
  void InitSign(int32_t i, LooseObject* object_in) { InitLoose(i, CollisionBodyKind::Sign, object_in); }
  void InitWheel(int32_t i, LooseObject* object_in) { InitLoose(i, CollisionBodyKind::Wheel, object_in); }
  void InitWing(int32_t i, LooseObject* object_in) { InitLoose(i, CollisionBodyKind::Wing, object_in); }
  void InitPart(int32_t i, LooseObject* object_in) { InitLoose(i, CollisionBodyKind::Part, object_in); }

  // Takes the instance (its pivot moved for cones, posts and signs), sets the rest
  // pose and the sphere and files the body as resting unless keepOut.
  void Attach(VornInstance* instance, bool keepOut);
  void ComputeSphere();
  void SetPhysicalParams(const LooseObjectParams& params);
  void SetPoseAndWake(const ObjectPoseRecord& pose);
  void Wake();
  void Settle();
  void ResetLoose();
  // One collision tick; false when the body has come to rest.
  bool Step(float t);
  void SyncGraphics(float t);
  void PostPose();

  // The body's side of a car contact (defined with the vehicle contacts).
  void TestAgainstVehicle(VehicleDynamics* car);
  void ApplyContactImpulse(const ContactRecord& contact, float t);
  void ApplyContactPush(const ContactRecord& contact);

 private:
  void InitLoose(int32_t i, CollisionBodyKind k, LooseObject* object_in);
};
