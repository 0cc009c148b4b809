// LooseObject: the rigid body of one movable track object (cone, post, sign, or a
// wheel, wing or body part, placed in the scene or torn off a car).
#pragma once
#include <cstdint>

#include "vehicle/pmodel.h"

class VornInstance;
struct ContactRecord;

class LooseObject {
 public:
  static constexpr int32_t kMaxProbes = 9;
  static constexpr float kNever = 3.4028235e38f;

  LooseObject() = default;
  virtual ~LooseObject() = default;
  LooseObject(const LooseObject&) = delete;
  LooseObject& operator=(const LooseObject&) = delete;

  // Sets up the probes once the instance is known.
  virtual void BuildProbes();
  // Whether the object leaves the sight when it comes to rest.
  virtual bool MayVanishAtRest();
  // Called at every rigid-body step before the probes are tested.
  virtual void RefreshProbes();

  // One 40 Hz tick; false when the object has been retired or taken out of the
  // stepping, true while it moves or waits out its rest delay. centre: its position
  // afterwards.
  bool Step(float t, float centre[3]);
  // One rigid-body step of dt with gravity, drag and the probes' contacts.
  void StepTrackObject(double dt);
  void ResetToRest(float centre[3]);
  void SetMassInertia(double mass, const Vec3& inertia);
  void SetContactConstants(double stiffness_in, double damping_in, double friction_in);
  void ApplyImpulse(const ContactRecord& contact, float t);
  void ApplyPush(const ContactRecord& contact, float position[3]);
  // Places the instance at the state extrapolated to t.
  void SyncGraphics(float t);
  // The instance's pose (position and orientation angles) stored as the rest pose.
  void StoreRestPose();
  // The instance at the body's pose.
  void PlaceInstance();
  // Out of sight and out of reach: instance, body and lastPosition far away.
  void Park();
  static constexpr float kParked = 1.0e9f;
  static constexpr double kGravity = 9.81;
  // The on-track test of scene objects: on the racing surface or within about a
  // metre of its edge (false without waypoints).
  bool NearRacingSurface() const;

  float restPosition[3] = {};
  float restAngles[3] = {};
  float lifeEnd = kNever;
  float restStart = kNever;
  float stepTime = 0.0f;
  double stiffness = 256.0, damping = 64.0, friction = 0.5;
  double linearDrag = 0.001, angularDrag = 0.0005;
  int32_t probeCount = 0;
  float probeEnds[kMaxProbes][3] = {};
  float lastPosition[3] = {};
  float probeReach = 0.0f;
  const void* groundCell = nullptr;
  VornInstance* instance = nullptr;
  PModelBody body;
};

// A wheel, wing or body part: always removed from sight when it comes to rest.
class LoosePart : public LooseObject {
 public:
  bool MayVanishAtRest() override { return true; }
};

// The wheel variety: its own probes around the tyre.
class LooseWheel : public LoosePart {
 public:
  void BuildProbes() override;
  void RefreshProbes() override;
  double halfWidth = 0.0, tyreRadius = 0.0;
};

// Orientation angles of a matrix by the instances' rule (x from row 1, the heading
// into y when the matrix looks straight up or down).
Vec3 InstanceAngles(const Mat3& m);
