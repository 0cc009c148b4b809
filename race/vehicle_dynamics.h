// VehicleDynamics: a car's dynamics inside its slot, with the control mode that
// says who moves it (-1 none, 0 local player, 1 computer driver, 2 remote, 3 replay),
// its sound set, graphics and pit state.
#pragma once
#include <cstdint>
#include <vector>

#include "ai/ai_car_model.h"
#include "ai/pit_state.h"
#include "audio/vehicle_sound.h"
#include "presentation/vehgfx.h"
#include "race/field_vec.h"
#include "race/htree.h"
#include "vehicle/vehicle_params.h"

class Waypoint;
class CollisionBody;
class PModelBody;
class VornInstance;
struct ContactRecord;
struct ProbeHit;
class VehicleParams;
class VehicleSetup;
struct EventMessage;

struct HatCell;
class TireBrand;
struct TireWheelParams;

// One wheel of the simplified model. Car axes: x left, y up, z rearward.
struct AIWheel {
  float centreWorld[3] = {};
  float position[3] = {};  // x, current y, z in car axes
  float pointVelocity[3] = {};
  float spinAngle = 0.0f;
  float steerAngle = 0.0f;
  float spin = 0.0f;  // rad/s, negative rolling forward
  float deflection = 0.0f;
  float groundNormal[3] = {0.0f, 1.0f, 0.0f};
  float load = 0.0f;
  float maxForce = 0.0f;  // N
  float gripUse = 0.0f;
  float wheelTorque = 0.0f;
  float brakeTorque = 0.0f;
  float brakeTemperature = 0.0f;  // K
  float staticHeight = 0.0f;
  float baseSpinInertia = 0.0f, spinInertia = 0.0f, inverseSpinInertia = 0.0f;
  float dt = 0.0f;
  float compression = 0.0f;
  float springShare = 0.0f;
  float dampingSpeedLimit = 0.0f;
  float transferLoad = 0.0f;
  float transferFromForce = 0.0f, transferFromPitch = 0.0f, transferFromRoll = 0.0f;
  float radius = 0.33f;  // m
  float slipStiffness = 0.0f;
  float inverseAxleBrakeTorque = 0.0f;
  float grip = 0.0f, dryGrip = 0.0f, wetGrip = 0.0f;
  float loadSensitivity = 0.0f, loadCap = 0.0f;
  float wear = 1.0f, wearRate = 0.0f;
  float rollingResistance = 0.0f;
  float steerCos = 1.0f, steerSin = 0.0f;
  float anchorX = 1e37f, anchorZ = 1e37f;
  float contactPoint[3] = {};
  float tyreForce[3] = {};
  float heightOffset = 0.0f;
  int32_t groundCell = 0;  // the high-detail model's cell number, copied for the snapshots
  const HatCell* groundCellCache = nullptr;  // the height tree's cell of the last query
  float spring = 0.0f, damper = 0.0f;
  float weightShare = 0.0f;
  float slideSpeed = 0.0f;  // m/s

  // Ground under the reference point; R the car's orientation, position its place.
  void UpdateGroundContact(const float R[9], const float position[3]);
  void ComputeTyreForce(const float R[9]);
  void IntegrateSpin();
};

// One axle's brakes.
struct AIAxleBrakes {
  float brakeTorque = 0.0f, frictionTorque = 0.0f, brakeHeating = 0.0f, brakeCooling = 0.0f, ductCooling = 0.0f;
};

class VehicleDynamics {
 public:
  static constexpr int kVisualStateBytes = 18;
  // The smallest normal float: an engine life that fails at the next roll.
  static constexpr float kSmallestLife = 1.1754944e-38f;

  void SetSlotId(int32_t id);
  void SetControlMode(int32_t mode, bool hand_over);

  // Velocity v (world), the wheels' spins and the engine speed and gear for it.
  void SetVelocity(const float v[3]);
  // Moving along the car's forward axis (local -z) at v.
  void SetForwardSpeed(float v);
  // 1 moving straight ahead, -1 backwards, 0 at rest.
  float HeadingAlignment() const;

  // One physics step ending at time t (race seconds).
  void Step(float t);
  // Velocities and wheel spins to zero.
  void Stop();
  // For a new session: the model data freed, then in modes 0-3 the car's physics
  // and setup files read and the model set up from them (ResetWith).
  void Reset();
  // Reset's steps after reading: placements, passes and step lengths, the race
  // clock, the simplified model's constants.
  void ResetWith(const VehicleParams& params, const VehicleSetup& setup);
  // The simplified model's constants from the car's data.
  void SetupVehicleDynamics(const VehicleSetup& setup, const VehicleParams& params);
  // The local player's car takes the high-detail model's state after its tick.
  void CopyFromHDVehicle();
  // Angles stored, the matrix from them, position = the given point - R x body offset.
  void SetPose(const float position_m[3], const float angles_rad[3]);
  // Position + R x body offset, and the angles.
  void GetPose(float position_m[3], float angles_rad[3]) const;
  // The graphics posed at t: moved on from the last step by the velocities.
  void PoseGraphicsAt(float t);
  // A remote car's state at t from the network's interpolator, applied to its slot.
  void StepRemote(float t);
  // A remote car takes a snapshot's state (position, angles, matrix, velocities,
  // accelerations, gear); engine speed and throttle, and half a tank.
  void SetStateFromSnapshot(const EventMessage& m);
  void SetEngineFromSnapshot(float engine_speed, float fuel_share, float throttle_in);
  // A replayed car takes the snapshot's matrix and acceleration.
  void SetReplayOrientation(const float matrix[9], const float accel[3]);
  // After a snapshot: the graphics' visual state goes out as a 2/2 message when it
  // changed (at most every 0.125 s) or after 4 s unchanged.
  void QueueVisualState();
  // The visual state last sent and when (race clock); cleared with the graphics.
  uint8_t sentVisualState[kVisualStateBytes] = {};
  float lastVisualStateTime = 0.0f;
  void StartEngine(bool);
  void FreeModelData();
  void PrepareAIPath();
  // The performance tables from the wheel and aero constants; forPathPass: the
  // path pass's fixed usage fractions with the driver's grip factor divided out.
  void BuildAIPerformanceTables(bool forPathPass);
  // ---- Performance envelope ----
  static constexpr int kAITableSize = 15;
  // A table's value at `value` (value x inverse step entries along); NaN and
  // negative give entry 0, past the end the last interval is extrapolated.
  static float TableLookup(const float table[kAITableSize], float inverse_step, float value);
  // Throttle 0..1 of zero engine torque, and of holding the current speed.
  float AIIdleThrottle() const;
  float AICruiseThrottle() const;
  // Brake input 0..1 at which the wheel with the most margin reaches its tyre limit.
  float AIBrakeLimit() const;
  // Each wheel's 1 / its axle's brake torque, from the axles as they stand.
  void UpdateInverseBrakeTorques();
  // The table's corner speed at 1/radius, times the square root of factor.
  float AICornerSpeed(float radius_m, float factor) const;
  // Speed left after braking over distance with `fraction` of the car's deceleration.
  float AISpeedAfterDistance(float speed_mps, float distance_m, float fraction) const;
  // Vertical load (N) and lateral demand (N) at speed v.
  float AIVerticalLoad(float v, float vertical_curvature, const float accel[3]) const;
  float AILateralDemand(float v, float curvature, const float accel[3]) const;
  // Cornering grip left over the lateral demand at v (N).
  float AICorneringMargin(float v, float vertical_curvature, const float accel[3], float curvature) const;
  float AIMaxCornerSpeedFromTables(float vertical_curvature, const float accel[3], float curvature, float step) const;
  float AIGripAlongPathFromTables(float v, float vertical_curvature, const float accel[3], float curvature) const;
  float AIGripAlongPathForWaypointsFromTables(float v, float vertical_curvature, const float accel[3],
                                              float curvature) const;
  // Full-throttle acceleration in the lowest gear below the rev limit at v; 0 with none.
  float AIEngineAcceleration(float v) const;

  float aiGripFactor = 1.0f;
  float nextGripRefresh = -3.4e38f;
  float brakeGripStep = 0.0f, brakeGripTable[kAITableSize] = {};
  float rightLoadedStep = 0.0f, rightLoadedTable[kAITableSize] = {};
  float leftLoadedStep = 0.0f, leftLoadedTable[kAITableSize] = {};
  float tractionStep = 0.0f, tractionTable[kAITableSize] = {};
  float cornerSpeedStep = 0.0f, cornerSpeedTable[kAITableSize] = {};
  float maxBrakeDecel = 0.0f;  // m/s^2
  float drivenRadius = 0.0f;   // m
  float effectiveDrag = 0.0f;  // N per (m/s)^2
  // The AI model's corner and grip answers (m/s, m/s^2) for the speed profile: the
  // performance tables', or the test model's when one is installed. road_gravity:
  // the track's accelerations in car axes (lateral, vertical, longitudinal);
  // step (m/s) widens the corner-speed bracket.
  float AIMaxCornerSpeed(float vertical_curvature, const float road_gravity[3], float curvature, float step);
  float AIGripAlongPath(float speed, float vertical_curvature, const float road_gravity[3], float curvature);
  float AIGripAlongPathForWaypoints(float speed, float vertical_curvature, const float road_gravity[3],
                                    float curvature);
  void ResolveVehicleContacts();
  // Once per collision tick: the graphics' effect levels from the model that drives
  // the car, or from its last received visual state.
  void UpdateWheelEffects();
  // The graphics' three exhaust levels from smokeLevels (-789: by engine load).
  void UpdateExhaustEffects();
  // The track's wetness where the car is (on or off the driving line).
  float WetnessAtCar();
  // A wheel's two surface bytes and contact point (car contacts and underbody sparks).
  void SetWheelSurface(int32_t wheel, uint8_t a, uint8_t b, const float point[3]);
  struct WheelSurface {
    uint8_t a = 0, b = 0;
    float point[3] = {};
  };
  WheelSurface wheelSurfaces[4];
  // The pit-lane limiter lamp as the graphics show it.
  bool IsPitLimiterLit() const;
  // Wheel engine speed over its top-gear value, 0..1.
  float GetThrottle() const;
  // The helmet's random sign: the presentation's own generator, seeded at each reset
  // so that drawing it every frame leaves the race's draws alone.
  uint32_t leanRandom = 1;
  void RollMechanicalFailures(float dt);
  void RecoverFlippedOrStuck(float dt);
  // The player's high-detail car after ticks in a row its model could not take: put
  // together at rest and set down, stopped and upright with its heading, at its last
  // good position (where it stands when it never had one).
  void RecoverFailedModel();
  void UpdateAIBrakeTemperatures(float dt);
  // Why the local player's car is driven by the computer: a set of reasons, pit 2
  // and pace lap or caution line 4; 8 in a request means all of them. The car is in
  // mode 1 while the set holds one; other cars keep 1 and ignore requests.
  void SetAutoDriveReason(bool set, int32_t reason);
  static constexpr int32_t kAutoDrivePit = 2, kAutoDrivePace = 4, kAutoDriveAll = 8;
  // The local player's warning, with "Autopit" off, before the computer hands the car back.
  void ShowPrepareForManualControl();
  // A pit repair: both wings back on, the repair indicator cleared, half the extra
  // frontal drag taken off and the downforce restored.
  void RepairWings();
  // For the commentary: extra drag plus lost downforce, and 0.025 once the suspension
  // failed; the high-detail model answers for the local player's car (mode 0).
  float DamageSum() const;
  float MaxWheelValue() const;
  // The body origin's offset from the car's reference point (m); zero until the car model.
  void GetBodyOffset(float out[3]) const { for (int i = 0; i < 3; ++i) out[i] = bodyOffset_m[i]; }

  // The smoothed height above the ground, from a remote car's received positions.
  void SmoothGroundClearance(const float point[3]);

  int32_t slotId = -1;
  VehicleSoundSet soundSet;
  VehicleGraphics graphics;
  int32_t controlMode = -1;
  PitState pitState;
  uint32_t autoDriveReasons = 1;
  // The commentary announced the hand-over since the pace reason was last set.
  bool manualControlAnnounced = false;
  float lastStepTime = 0.0f;
  float position[3] = {};
  float angles[3] = {};
  float velocity[3] = {};
  float localVelocity[3] = {};
  float angularVelocity[3] = {};
  float engineSpeed = 0.0f;  // rad/s
  // Throttle drag factor 0..1 from race control (one byte per active car).
  float throttleDrag = 0.0f;
  // Seconds the car has lain tilted more than 45 degrees (0 while upright); race
  // control's incident check reads it as a car waiting to be righted.
  float recoveryTimer = 0.0f;
  // More than 2 m beyond the track edge at the cached nearest waypoint (none: false).
  bool IsOffTrack() const;
  // ---- Recovery of stuck and overturned cars (eight passes a second) ----
  // Less than 2 m from the car's pit-stall spot (no spot: false).
  bool IsAtPitStall() const;
  // The stationary check: hides finished cars, retires racing ones that stand still.
  void RemoveIfStationary(float dt);
  float stationaryTimer = 0.0f;
  float lastStationaryPosition[3] = {};
  // Where every attached wheel last had ground (at least three attached).
  float lastGoodPosition[3] = {};
  bool hasLastGoodPosition = false;
  // More than one attached wheel without ground at the previous pass.
  bool wasAirborne = false;
  // The 18-byte visual part state last received for a remote or replayed car.
  uint8_t receivedVisualState[kVisualStateBytes] = {};
  float bodyOffset_m[3] = {};
  float orientation[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  float accelWorld[3] = {};
  float accelLocal[3] = {};
  float throttle = 0.0f;
  float steering = 0.0f;
  float brake = 0.0f;
  int32_t gear = 0;
  bool horn = false;
  float fuel = 0.0f;
  float fuelCapacity = 0.0f;
  AIWheel wheels[4];
  int32_t drivetrain = 0;  // 0 rear, 1 four-wheel, 2 front
  float ratios[8] = {};    // reverse, then the forward gears
  int32_t forwardGears = 0;
  int32_t appliedGear = -2;
  float revLimit = 0.0f;   // rad/s
  float idleSpeed = 0.0f;  // rad/s
  float groundClearance_m = 0.0f;
  // The car's own ground query record: its cell answers the next query near it.
  HatQuery groundQuery;
  // Model passes per 40 Hz tick (1..64) and their step lengths (s).
  int32_t passes = 1;
  float spinThresholdSq = 0.0f;
  float passDt = 1.0f / 40.0f;
  float fastPassDt = 1.0f / 80.0f;
  float subDt = 1.0f / 40.0f;
  float startTimer = 0.0f;
  float componentLife[5] = {};  // engine first; negative: failed
  float smokeLevels[3] = {};
  float wheelEngineSpeed = 0.0f;  // rad/s
  float engineTorque = 0.0f;
  float baseMass = 0.0f, mass = 0.0f, inverseMass = 0.0f;  // kg, 1/kg
  // The simplified model's engine map; freed with the model data.
  std::vector<float> torqueTable;
  // The cached AI waypoint nearest to the car; null: none yet.
  Waypoint* nearestWaypoint = nullptr;
  // Where the car was when the cache was filled.
  float nearestWaypointPos[3] = {};

  // ---- Waypoints, lap distance and timing lines ----
  // The nearest waypoint, searched again only after the car moved more than 0.25 m.
  Waypoint* NearestWaypoint();
  // The nearest waypoint of the car's pit lane; a cached pit-lane waypoint is kept.
  Waypoint* NearestPathWaypoint();
  // Runs the car waypoint by waypoint through the pit lane to its stall, testing its
  // probes against the timing lines on the way; a failed walk leaves it where it was.
  void MoveToGarageSpot();
  // The graphics and the body instance take the model's pose.
  void SyncGraphicsPose();
  // Distance round the lap, 0..track length.
  float LapDistance();
  // The same, continued across the start line as the scoring record's line side says.
  float LapDistanceUnwrapped();
  // Along the waypoints' line times, continued across the start line like the above.
  float SecondaryLapDistance();
  // When during the last tick the car crossed the plane through `point` with unit
  // `normal`; `probe` (0..12) names the probe end used as the timing point.
  float TimingLineCrossTime(const float point[3], const float normal[3], int32_t probe) const;
  // The AI model answering the corner and grip asks; null: the car's own AI tables.
  AICarModel* aiModel = nullptr;

  // ---- The simplified model (control mode 1) ----
  // One 40 Hz tick ending at race time t.
  void StepAIModel(float t);
  void BeginAISubStep();
  void UpdateAIShift();
  void AddAIGravityAndAero();
  void UpdateAIEngineAndBrakes();
  void UpdateAIWheelForces();
  void IntegrateAISubStep();
  // Summed mass and mass-weighted mean height of the model's wheels, spindles and
  // rear axle; 0 and 0 when the file cannot be read.
  static void UnsprungMassFromModel(const char* path, float& mass_out, float& height_out);
  // The nine named bodies' masses and heights (0 for a missing body); false when
  // the file cannot be read.
  static bool UnsprungBodiesFromModel(const char* path, float masses[9], float heights[9]);

  // ---- Services ----
  void StopEngine();
  void AIRequestGear(int32_t gear_in);
  void PostEffectEvent();
  void SetWheelGrip(float grip_in, int32_t wheel);
  void SetTireCompound(int32_t wheel, int32_t compound, bool recompute);
  void SetAllTireCompounds(int32_t compound, bool recompute);
  // The tyre brand's name of the stored compound, or "".
  const char* GetTireCompoundName() const;
  // The engine's life shortened so that the next failure roll breaks it.
  void FailEngine();
  // The driver's grip factor (finite, above 0): grips, and by "AI Power Calibration"
  // power, gearing and fuel rate, scale by the ratio to the old factor.
  void ApplyAIGripFactor(float factor);
  // Litres (finite; negative gives 0).
  void SetFuel(float litres);
  void ApplyAdjustment(int32_t type, int64_t value);
  void SetCornerAdjustment(int32_t corner, int32_t type, int64_t value);
  void HoldInPit(bool hold);
  // Each wheel's jack height (m), wheels 0-3; refused unless all four are finite.
  void SetJackHeights(const float heights_m[4]);
  void SetPitLimiter(bool on);
  void UpdateProbeCentre();
  float SetProbes(const float* lead_velocity);
  // The five component lives (s): 3.4e38 (never) unless "Failure Rate" is 1 or 2.
  void RollComponentLifetimes(const VehicleParams& params);
  // The finish reason, only while the car's scoring record holds none.
  void RecordRetireReason(int32_t reason);
  // The engine's life ran out (it held life_before): it waits, smokes or dies.
  void FailEngineNow(float life_before);
  // Tyre wear stops falling here.
  static constexpr float kWearFloor = 0.6875f;
  // The 13 probe ends from the vehicle file's keys or the graphics; W and the body radius.
  void SetupProbeEnds(const VehicleParams& params);

  float inertia[3] = {}, inverseInertia[3] = {};
  float force[3] = {}, torque[3] = {};
  float torqueStab[3] = {};
  float steerLock = 0.43f;
  float topGearWheelSpeed = 0.0f;
  const TireBrand* tyreBrand = nullptr;
  int32_t compoundIndex = 0;
  float antiRollCoupling = 0.0f;
  float inverseFuelCapacity = 0.0f, fuelRate = 0.0f;
  float engineInertia = 0.0f, inverseEngineInertia = 0.0f;
  float launchSpeed = 0.0f;
  float closedTorque = 0.0f, torqueRange = 0.0f;
  int32_t torqueTableCount = 0;  // entries of torqueTable, each a (closed, range) pair
  float starterTiming[3] = {};
  float gearRatio = 0.0f;
  uint8_t speedLimiter = 0, launchActive = 0, gearboxFailed = 0;
  float upshiftTime = 0.0f, downshiftTime = 0.0f, shiftTimer = 0.0f;
  int32_t requestedGear = 0;
  float upshiftSpeed = 0.0f;
  float downshiftSpeed[8] = {};
  AIAxleBrakes frontBrakes, rearBrakes;
  float wind[3] = {};
  float drag[3] = {};  // side, vertical, frontal
  float downforce = 0.0f, downforceArm = 0.0f;
  float baseFrontalDrag = 0.0f, fullDownforce = 0.0f, groundEffectDownforce = 0.0f;
  float cgHeightRef = 0.0f, cgHeightRef2 = 0.0f;
  float exhaustPoint[3] = {};
  float damageLevel = 0.0f;
  float lastBackfireTime = -1e30f;
  int32_t syncCallCounter = 0;
  // The vehicle data's detachable-part record, kept for the damage issue.
  PhysicalParts damageParts = {};
  // Collision probes: 13 ends and the centre in car axes, the shift, the centre in world.
  float probeEnds[13][3] = {};
  float probeCentreLocal[3] = {}, probeCentreWorld[3] = {}, probeShift[3] = {};
  float wheelCentreMean[3] = {};
  float probeHalfSize = 0.0f, bodyRadius = 0.0f;
  bool wingProbe = false, touchedZeroGripWall = false, behindWall = false;
  // The summed impulse of this tick's contacts with zero-grip walls (the rule step's wall force).
  float zeroGripWallImpulse = 0.0f;

  // ---- Contacts with walls, other cars and loose objects ----
  // The larger of W and the probe centre's distance from the position, plus 3.2 m.
  float BodySearchRadius() const;
  bool NeedsWallTest();
  // A resolution (ResolveVehicleContacts) in its steps: the wheels' pending
  // emitters passed on; the contacts collected into the pool (the grid's bodies,
  // the walls, the probes' hits; the count); impulses and depths normalised over
  // the pool; the response (impulses, sounds, sparks, wall scrapes); the pushes
  // apart. Each step takes the count the collection returned.
  void PassOnWheelEmitters();
  int32_t CollectContacts();
  void NormaliseContacts(int32_t count);
  void RespondToContacts(int32_t count);
  void PushOutOfContacts(int32_t count);
  // Every probe hit of the body instance into the pool, in its steps below.
  void CollectProbeContacts();
  // A probe hit's record: point, hit point, normal and depth; null when refused
  // (the second wing without its part, an upper probe's side hit on a fixed object).
  ContactRecord* TakeProbeContact(int32_t probe, const ProbeHit& hit);
  // What the probe hit: another car (returned; the normal turns towards the line
  // between the cars), a sign, or a wall with its surface.
  VehicleDynamics* IdentifyProbeContact(ContactRecord& contact, const ProbeHit& hit);
  // The contact's impulse against the car, sign or wall, and the spark light.
  void ProbeContactImpulse(ContactRecord& contact, const VehicleDynamics* other);
  FieldVec ProbeEndInWorld(int32_t probe) const;
  // At most one contact with a loose object's body (instance and rigid body its own).
  void ContactLooseObject(CollisionBody* body, VornInstance* instance, const PModelBody* rigid);
  // Normal speed vn, inverse effective mass k and slip velocity (world) at a point.
  void ContactPointResponse(const FieldVec& point, const FieldVec& normal, float* vn, float* k, FieldVec* slip) const;
  void ApplyContactImpulse(const ContactRecord& contact, bool with_damage);
  void ApplyContactPush(const ContactRecord& contact);
  // Damage and part loss: the car driven here is damaged by its contacts, and its parts fly off.
  void ApplyContactDamage(const FieldVec& r_local, const FieldVec& impulse_local, const ContactRecord& contact);
  void DetachPart(int32_t part);
  // Aero damage a (0..1): more frontal drag, then less downforce; the body and rear-wing
  // forms pass it on to the local player's high-detail model too.
  void AddAeroDamage(float a);
  void AddBodyAeroDamage(float a);
  void AddRearWingAeroDamage(float a);
  // Every frame: the graphics posed at t, the sound set fed, the helmet and the body
  // scale; then the wheels' ground points for the tyre marks.
  void SyncGraphicsAndSound(float t);
  void UpdateWheelGroundContacts();
  void UpdateHelmetLean();
  void UpdateSurfaceSounds();
  // Outputs of each resolution: the brightest spark light (0..1) at its point (car
  // axes) with its pitch.
  float sparkIntensity = 0.0f, sparkPitch = 1.0f, sparkPoint[3] = {};
  // Where the last wall test of a computer-driven car was made (far: none yet).
  float lastWallTestPosition[3] = {1.0e18f, 1.0e18f, 1.0e18f};
  // Wheel emitters waiting for the next resolution to copy them into records 13..16.
  VehicleGraphics::Emitter pendingWheelEmitters[4];
  // Who the last call of the set-up came from (messages name the vehicle file).
  const char* vehicleFileName = "";
};
