// VehicleGraphics: a car's scene instances, part of its dynamics object.
// (Stand-in until the race-presentation issue: the operations the race field calls
// and the values it reads; nothing is drawn.)
#pragma once
#include <cstdint>
#include <vector>

#include "presentation/deform.h"
#include "presentation/vehgfx_effects.h"
#include "presentation/vehgfx_paint.h"

class VehicleSlot;
class VornInstance;
class VornMaterial;
class VornMesh;
class VornScene;

// One detachable piece of the car: its instance and its rest pose under the body.
struct VehiclePart {
  VornInstance* instance = nullptr;
  float restPosition[3] = {};
  float restAngles[3] = {};
  float restMatrix[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  bool initiallyVisible = false;
  // Its positions are taken about its own pivot.
  bool pivotRelative = false;
  // Takes the instance's pose as the rest pose; `move_pivot` first moves its origin
  // near its centre of mass (a collision-body kind's weighting). Null clears it.
  void Capture(VornInstance* in, bool pivot_relative, bool move_pivot, int32_t pivot_kind);
};

class VehicleGraphics {
 public:
  // The slot the car belongs to (the slot's constructor sets it): its paint scheme
  // index is the car's, and its sound set follows the view. A copied car belongs to
  // no slot, and a slot assigned over keeps its own, so no link outlives its slot.
  struct SlotLink {
    VehicleSlot* slot = nullptr;
    SlotLink() = default;
    SlotLink(const SlotLink&) {}
    SlotLink& operator=(const SlotLink&) { return *this; }
    SlotLink& operator=(VehicleSlot* s) {
      slot = s;
      return *this;
    }
    operator VehicleSlot*() const { return slot; }
    VehicleSlot* operator->() const { return slot; }
  };
  SlotLink owner;
  // Builds the car of vehicle-list entry `vehicle_index` for slot `slot_id` into the
  // track scene from its graphics template; `full` also prepares it for the hit
  // tests. A vehicle naming no template gets no car. Set up again with the same
  // vehicle, the car stays.
  void Setup(int32_t full, int32_t slot_id, int32_t vehicle_index, int32_t control_mode);
  // A new start: parts back on, lights, backfire and emitters cleared, the view mode
  // applied again; without `repair` the local player's and AI cars (control modes 0
  // and 1) post the repair event every copy of the car repairs at.
  void Reset(bool repair, int32_t slot_id = -1, int32_t control_mode = -1);
  // Frees the car Setup built (a body a test bench gave stays).
  void Release();

  // Paint. The first scheme of the vehicle's list whose file name begins with `name`
  // (any case) becomes the car's; false and the scheme kept when none does.
  bool SelectPaintScheme(const char* name);
  // The five generic materials take the car's own names ("<STEM>_NN" and its suffixed
  // forms); nothing without a scheme in range or a skin.
  void RenameMaterials();
  // Loads the five textures into the renamed materials and marks the car painted.
  void ApplyPaint();
  // Keeps a copy of `skin` (null: none) in place of the previous one.
  void SetSkin(const CreateACarSkin* skin);
  // Setup's painting: none on the server, the names alone while skinning is delayed.
  void Paint();
  // The per-car name of generic material k (kPaintMaterials order); false without a
  // vehicle or when it would not fit.
  bool PaintMaterialName(int32_t k, char* out, size_t size) const;
  CreateACarSkin skin;
  bool hasSkin = false;
  int32_t PaintScheme() const;

  // Camera anchors, world frame: the target with the body's angles; the eye point
  // moved by the head offset, with the body's orientation turned by the head angles;
  // the mirror point with the body's angles.
  void GetCameraTarget(float pos[3], float ori[3]) const;
  void GetEyepoint(float pos[3], float ori[9]) const;
  void GetMirrorPoint(float pos[3], float ori[3]) const;
  // The helmets lean by `angle` (rad): each rolls by it and moves 0.2 m per radian in x.
  void SetHelmetLean(float angle);
  float helmetLean = 0.0f;
  // The sound set as last told (-1: not yet): 1 inside, 0 outside.
  int32_t soundInside = -1;
  // Inside sounds in the cockpit and hidden modes and for the current car seen from a
  // driver's, on-board or swingman camera; the set is told on a change only.
  void TellSoundSet(int32_t mode);
  // Sparks of the active emitters at `position` + `m` x their points; a pass-through
  // height-tree cell. Returns how many were emitted.
  int32_t UpdateEmitters(const float m[9], const float position[3], const void* cell);
  // The arms' steering animation times as last set (left, right; two meshes each;
  // -1 never set).
  float armTimes[2][2] = {{-1.0f, -1.0f}, {-1.0f, -1.0f}};
  // Suspension morph of this frame for the wheels the view mode shows (0 all, 1 the
  // front two); the camera's position decides whether it runs at all.
  void MorphSuspension();
  bool MorphWanted() const;
  int32_t morphedVertices = 0;
  // The arms follow the steer on the current car; another car's rest once at time 1.
  void UpdateArms(float steer);
  // Body deformation (vehgfx_deform.cpp). The damage file's limits and the deformable
  // parts: the body, then each wing and panel that is attached and was initially visible.
  void ReadDeformationLimits(int32_t vehicle_index);
  void BuildDeformParts(const DeformationLimits& limits);
  // An impact at `point` (car frame) with `vector` (m); false, and nothing added, for a
  // value that is not finite. A zero vector adds nothing.
  bool ApplyImpact(float time, const float point[3], const float vector[3]);
  bool AddPartialRepair(float time);
  bool AddFullRepair(float time);
  void SetDeformTime(float time);
  void RepairAll();
  void ReleaseDeformParts();
  // Rebuilds the parts late events marked (once, whatever their number).
  void SettleDeformation();
  static constexpr int32_t kMaxDeformParts = 15;
  std::vector<DeformablePart> deformParts;
  // Events stamped before a part's current time, and events refused for values that
  // are not finite.
  int32_t lateDeformEvents = 0;
  int32_t refusedDeformEvents = 0;
  // Frames in which late events made the car rebuild its dents.
  int32_t deformRebuildFrames = 0;
  // 0 outside view, 1 cockpit, 3 hidden (always off the track); an unchanged mode
  // changes nothing unless forced.
  void SetViewMode(int32_t mode, bool force);
  bool AnyPartDetached() const;
  bool onTrack = true;
  // The pit crew clears it while the wheels are off.
  bool tyresShown = true;
  // Set by a reset: another car's arms rest at their animation's time 1.0.
  bool armsAtRest = false;
  // The body's intact and damaged variants (SelectDamageVariants).
  VornInstance* intactVariant = nullptr;
  VornInstance* damagedVariant = nullptr;
  // How many times visibility was applied (tests).
  int32_t visibilityChanges = 0;
  // The body instance (when there is one) at the pose: its origin at position +
  // orientation x body offset, where the probes and the car box also put it.
  void SetInstancePose();
  // Every frame: body, attached tyres and spindles at their poses, the disc glow, the
  // steering wheel, the rain and brake lights and the backfire.
  void UpdateInstances();
  void PlaceWheel(int32_t w);
  void SetDiscGlow(int32_t w);
  // The backfire's animation from now (the race clock).
  void StartBackfire();
  // "Backfire Anim Speed", at least 1 frame a second.
  static float BackfireAnimSpeed();

  // What the snapshots give and take: the pose, steering, four wheels, 18 part
  // states, the shown flag and the brake light.
  struct Wheel {
    float height_m = 0.0f;  // suspension offset as drawn
    float spinAngle = 0.0f;
    float steerAngle = 0.0f;
    // 0 still or slow, 1 from 16 rad/s, 2 from 64 rad/s; -1 refreshes at the next call.
    int32_t spinModel = 0;
    WheelEffectState effects;
  };
  static constexpr int32_t kParts = 18;
  // Part numbers: the four wheels, the two wings, then the body parts.
  static constexpr int32_t kWheelParts = 4, kFrontWingPart = 4, kRearWingPart = 5, kFirstBodyPart = 6;
  static constexpr int32_t kBodyParts = kParts - kFirstBodyPart;

  void SetPose(const float p[3], const float a[3], const float m[9]) {
    for (int i = 0; i < 3; ++i) position[i] = p[i], angles[i] = a[i];
    for (int i = 0; i < 9; ++i) matrix[i] = m[i];
  }
  void SetWheelPose(int32_t i, float suspension_m, float spin_angle, float steer_angle) {
    if (i < 0 || i >= 4) return;
    wheels[i].height_m = suspension_m;
    wheels[i].spinAngle = spin_angle;
    wheels[i].steerAngle = steer_angle;
  }
  // The tyre's spin model for a spin rate (rad/s); a change shows the model's frame on
  // the tyre's animated materials and the tyre kind's on its TREAD material.
  void SetWheelSpinModel(int32_t i, float rate);
  // Detaches or restores part `part` (0-17) when its state differs.
  void SetPartState(int32_t part, bool detached);
  bool IsPartDetached(int32_t part) const;
  // A lost wheel: its tyre (spin model 0) and spindle come off, the spindle hidden.
  void DetachWheel(int32_t wheel);
  void RestoreWheel(int32_t wheel);
  // Body part 0-11 (part 6-17) comes off: unlinked from the body, shown, and out of
  // sight until the collision world places the loose piece.
  void DetachPart(int32_t body_part);
  void RestoreAllParts();
  void SavePartStates();
  void RestorePartStates();
  int32_t savedPartStates[kParts] = {};
  // Remembers the panel of that instance name (-1: none), which the dynamics watch
  // for falling off.
  void WatchPart(const char* name);
  int32_t watchedPart = -1;
  bool IsWatchedPart(int32_t part) const { return watchedPart >= 0 && part == watchedPart; }
  // The body's children of those names: the one shown while the car is whole and the
  // one shown once any part is off.
  void SelectDamageVariants(const char* intact, const char* damaged);
  // Bit n: part n is off (wheels 0-3 always counted; the others only when fitted).
  uint32_t DetachedParts() const {
    uint32_t bits = 0;
    for (int32_t n = 0; n < kParts; ++n)
      if (partDetached[n] && (n < 4 || partFitted[n])) bits |= 1u << n;
    return bits;
  }

  int32_t viewMode = 0;
  float position[3] = {};
  float angles[3] = {};
  float matrix[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  float steering = 0.0f;
  float steeringRange = 0.0f;  // road-wheel angle at full steering (rad)
  Wheel wheels[4];
  bool partDetached[kParts] = {};
  bool partFitted[kParts] = {};
  // The 18 detachable parts' scene instances (wheels 0-3, wings 4-5, parts 6-17).
  // None until the vehicle-graphics issue; a part is attached to the car's graphics
  // while its part state is not detached.
  VornInstance* partInstances[kParts] = {};
  VornInstance* PartInstance(int32_t part) const { return part >= 0 && part < kParts ? partInstances[part] : nullptr; }
  bool PartAttached(int32_t part) const { return part >= 0 && part < kParts && !partDetached[part]; }
  // A part that came off goes back under the body at its rest pose, and its loose
  // body leaves the collision world.
  void RestorePart(int32_t part);
  void DetachPartNumber(int32_t part);
  bool brakeLight = false;
  // Rain lights light only on a road course (set at set-up).
  bool rainLightEnabled = false;
  float bodyOffset_m = 0.0f;
  float longitudinalOffset_m = 0.0f;
  int32_t tireKind = 0;
  // Stores the kind (the compound number) and refreshes the four wheels' frames at
  // their next spin model.
  void SetTireKind(int32_t kind);
  VornMaterial* treadMaterial = nullptr;
  // Flap level 0..0.9: a trigger value above 25 raises it by 0.3, any other lowers it.
  float flapLevel = 0.0f;
  void UpdateFlaps(float trigger);
  // A changed level reapplies the view mode.
  void SetFlapLevel(float level);
  // Brake disc glow per wheel, 0..1.
  float discGlow[4] = {};
  // The graphics' shown flag: cleared when the car retires (the driver hidden).
  bool driverShown = true;
  float lodMultiplier = 1.0f;
  // Every LOD distance of the car's body, its children and their siblings becomes its
  // set-up distance x the multiplier (never scaled by new / old, which 0 would break).
  void SetLodMultiplier(float multiplier);
  struct LodBase {
    VornMesh* mesh = nullptr;
    float nearDistance = 0.0f, farDistance = 0.0f;
  };
  std::vector<LodBase> lodBases;
  // Notes the LOD distances of the car Setup built as they are now.
  void CaptureLodBases();
  // The car's body instance in the track scene, whose probes meet the triggers and
  // which the shadow rule skips (null: none).
  VornInstance* bodyInstance = nullptr;
  // Setup's car: its body (bodyInstance) and the slot and vehicle it was built for.
  bool ownsBody = false;
  int32_t setupSlot = -1, setupVehicle = -1;
  float bodyBoundsMin[3] = {}, bodyBoundsMax[3] = {};
  bool paintApplied = false;

  // The parts' rest poses as set up (their instances are partInstances), the body's,
  // and the spindles' (a missing spindle takes its tyre's).
  VehiclePart bodyPart;
  VehiclePart parts[kParts];
  VehiclePart spindles[kWheelParts];
  // Each wheel's first two meshes carrying the disc-glow material (spindle's first).
  VornMesh* discGlowMeshes[kWheelParts][2] = {};
  // The tyre's rest position below the body.
  float wheelRestOffset[kWheelParts][3] = {};
  // The other instances the car may have, found below the body (each may be null).
  enum Named : int32_t {
    kCockpit, kSuspension, kHelmet, kHelmet2, kHelmet3, kDriverBody, kLeftArm, kRightArm, kRightArmMorph,
    kSteeringWheel, kRainLight, kBrakeLight, kBackfire, kFlapsMid, kFlapsUp, kCockpitFlapsMid, kCockpitFlapsUp,
    kNamedCount
  };
  static const char* const kNamedInstances[kNamedCount];
  VornInstance* named[kNamedCount] = {};
  float helmetRestX[3] = {};
  // Up to two meshes per arm (left, right).
  VornMesh* armMeshes[2][2] = {};
  // The body grown by tyres, spindles and wings; and the box the initially visible
  // panels grow from it, its floor kept.
  float fullBoundsMin[3] = {}, fullBoundsMax[3] = {};
  float panelBoundsMin[3] = {}, panelBoundsMax[3] = {};
  // The suspension mesh's vertices and how each follows its nearest wheel.
  struct MorphVertex {
    int32_t vertex = 0;
    int32_t wheel = 0;
    float rest[3] = {};
    float offset[3] = {};  // from the tyre's rest position, in the tyre's rest frame
    float weight = 0.0f;
  };
  VornMesh* suspensionMesh = nullptr;
  std::vector<MorphVertex> morphVertices;
  // Steering as the dynamics give it and as other cars show it; the local player's
  // car (control mode 0 at set-up) shows the raw value.
  float rawSteer = 0.0f, smoothedSteer = 0.0f;
  bool localCar = false;
  float steeringWheelRest[3] = {};
  // Rain light: blinking on request with its period, else lit above the threshold.
  bool blinkRequest = false, rainLightOn = false, brakeLightShown = false;
  float blinkPeriod_s = 0.0f, rainLightThreshold = 0.0f;
  // Backfire: 32 frames at the animation speed from its start (-1: none shown).
  static constexpr float kBackfireAnimSpeed = 30.0f;
  int32_t backfireFrame = -1;
  float backfireStart_s = -3.4028235e38f, backfireDuration_s = 32.0f / kBackfireAnimSpeed;
  // Camera anchors (car frame) and the flow point's offset, from the vehicle file.
  float cameraTarget[3] = {}, eyePoint[3] = {}, headOffset[3] = {}, headAngles[3] = {};
  float mirrorPos[3] = {}, mirrorNormal[3] = {};
  float steeringWheelAxis[3] = {0, 0, 1}, flowCenter[3] = {}, flowPoint[3] = {};
  // Finds and captures the parts below the body and takes the set-up values.
  void CollectParts(VornScene* scene, int32_t vehicle_index);
  // Moves tyre and spindle w so that they turn about the tyre's bound centre.
  void CenterWheelMeshes(int32_t w);
  void BuildSuspensionMorph();

  // What the car models take from the car Setup built (zero without one); car axes,
  // metres, the body's frame. The support-point instances: the body (offset 0), the
  // tyres at their hubs and the wings at their pivots.
  struct Instance {
    bool present = false;
    float offset[3] = {};
    // Vertices about the instance's origin in the body's axes; the support point is
    // the farthest along a direction.
    const float (*vertices)[3] = nullptr;
    int32_t vertexCount = 0;
    // Setup's copy of the vertices (x, y, z each), which `vertices` then points at: it
    // lives as long as the car, and a copied instance points at its own copy.
    std::vector<float> owned;
    Instance() = default;
    Instance(const Instance& o) { *this = o; }
    Instance& operator=(const Instance& o);
    // Takes the instance's finest vertices turned by `m` (null: as they are) at `at`;
    // null clears it.
    void Take(const VornInstance* in, const float m[9], const float at[3]);
    // Frees the copy too.
    void Clear();
  };
  enum InstanceKind : int32_t { kBody = 0, kWheelFL, kWheelFR, kWheelRL, kWheelRR, kFrontWing, kRearWing, kInstances };
  float wheelRest[4][3] = {};
  float bodyMin[3] = {}, bodyMax[3] = {};
  float bodyBaseHeight = 0.0f;
  // The height the high-detail car's wheel centres are measured from (car axes, m).
  float referenceHeight = 0.0f;
  // The high-detail chassis' origin offset; nothing is placed by it.
  float originOffset[3] = {};
  // Where the body instance's origin sits in the car's frame (placement, probes, car box).
  float bodyOffset[3] = {};
  Instance instances[kInstances];
  // Each panel's pivot below the body (0 for a panel the car lacks).
  float partPositions[12][3] = {};
  float scrapePoints[13][3] = {};
  float undertrayPoints[4][3] = {};
  struct WheelTransform {
    float position[3] = {};
    float spin = 0.0f, toe = 0.0f, camber = 0.0f;
  };
  WheelTransform wheelTransforms[4];
  void InitWheelTransform(int32_t wheel, const float p[3], float spin, float toe, float camber) {
    if (wheel < 0 || wheel >= 4) return;
    WheelTransform& w = wheelTransforms[wheel];
    for (int i = 0; i < 3; ++i) w.position[i] = p[i];
    w.spin = spin, w.toe = toe, w.camber = camber;
  }
  // The support point of instance k along d (instance frame plus its offset); false
  // without the instance or its vertices.
  bool GetInstanceSupportPoint(int32_t k, const float d[3], float out[3]) const {
    if (k < 0 || k >= kInstances) return false;
    const Instance& in = instances[k];
    if (!in.present || !in.vertices || in.vertexCount <= 0) return false;
    int32_t best = -1;
    float best_dot = 0.0f;
    for (int32_t i = 0; i < in.vertexCount; ++i) {
      const float* v = in.vertices[i];
      const float dot = v[0] * d[0] + v[1] * d[1] + v[2] * d[2];
      if (dot > best_dot) best = i, best_dot = dot;
    }
    // With no vertex along d the origin is the support point.
    for (int i = 0; i < 3; ++i) out[i] = best >= 0 ? in.vertices[best][i] : 0.0f;
    return true;
  }
  bool HasBodyInstance() const { return instances[kBody].present; }

  // Particle emitters the car contacts fill (vehicle-graphics issue: kept, nothing
  // is drawn). Records 0..12 follow the probes, 13..16 the wheels.
  struct Emitter {
    uint8_t particles = 0;
    uint8_t intensity = 0;
    float point[3] = {};
    float velocity[3] = {};
  };
  static constexpr int32_t kEmitters = 17;
  Emitter emitters[kEmitters];
  bool emitterFlag = false;

  EngineEffectState engineEffects;
  // The body's wet spray (only its spray level is used).
  WheelEffectState bodySpray;
  // The pit-limiter lamp and the car's forward speed (m/s) as the sync sets them.
  bool limiterLamp = false;
  float forwardSpeed = 0.0f;
  // The packed visual state the dynamics post and replays keep (vehgfx_state.cpp).
  static constexpr int32_t kVisualStateBytes = 18;
  uint8_t visualState[kVisualStateBytes] = {};
  // Bytes 0-6 from the wheels' and engine's levels now; bytes 7-17 only while an
  // emitter is active, so they keep the last active emitter's until the next reset.
  void PackVisualState();
  void ClearVisualState();
};
