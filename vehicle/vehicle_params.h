// VehicleParams: a car's physical parameters from its vehicle physics file (.hdv) and
// the engine, gear and damage files it names; ReadVehiclePhysicsFile fills it and the
// car's VehicleSetup, and applies setup files (.svm) over both.
#pragma once
#include <cstdint>

#include "common/owned_string.h"

class VehicleSetup;

struct AeroDirectionCoeffs {
  double left[3], right[3], up[3], down[3], aft[3], fore[3], rot[3];
};

struct FenderAero {
  uint8_t present;
  double dragParams[3];
  double liftParams[3];
  double sideways;
  double peakYaw[2];
  double center[3];
  void DragLift(float x, float& drag, float& lift) const;
};

struct ThirdSpringParams {
  double bumpTravel, reboundTravel, bumpStopSpring, bumpStopRisingSpring, bumpStopDamper, bumpStopRisingDamper,
      bumpStage2, reboundStage2;
};

struct CornerParams {
  double bumpTravel, reboundTravel, bumpStopSpring, bumpStopRisingSpring, bumpStopDamper, bumpStopRisingDamper,
      bumpStage2, reboundStage2;
  double springMult;
  double cgOffsetX;
  double pushrodSpindle[3];
  double pushrodBody[3];
  double undertray[3];
  double spinInertia;
  double modelValueA, modelValueB;  // two further values the car model uses (1.0, 0.1)
  double frictionTorque;
  double brakeTorque;
  double brakeOptimumTemp_k;
  double brakeFadeRange;
  double brakeHeating;
  double brakeCooling[2];
  double brakeDuctCooling;
  double brakeDiscInertia;
  // Metres of disc per joule of braking at the optimum temperature, as a file writes it.
  double brakeWearRate;
  double brakeFailure[2];
};

// Mass, inertia[3] and collision parameters[3] of a part that can come off.
struct PartBody {
  float mass;
  float inertia[3];
  float collParams[3];
};

struct PhysicalParts {
  float radiusAdd, radiusMult, radiusMax, engine, aeroDiv, aeroMin, vertMult;
  float frontWingDetach, frontWingRandom, frontWingPos[3];
  PartBody frontWing;
  float rearWingDetach, rearWingRandom, rearWingPos[3];
  PartBody rearWing;
  float tireCutDull[2];
  float tireCutSharp[2];
  float wheelBend, wheelDetach, wheelRandom;
  PartBody wheel[4];
  float partDetach[12];
  float partRandom[12];
  float partPos[12][3];
  PartBody part[12];
  char radiatorCoverInstance[32], deactivateInstance[32], activateInstance[32];
  float wallSkidThresh;
};

struct RpmTorquePoint {
  double speed;  // rad/s
  double closed, full;
};

// How ReadVehiclePhysicsFile treats the file and the files it names.
enum PhysicsReadKind : int32_t {
  kReadVehicle = 0,           // a .hdv with everything it names, read
  kReadSetup = 1,             // a .svm over a record and setup already filled from the .hdv
  kReadVehicleNamesOnly = 2,  // linked files located and their paths stored, not read
  kReadVehicleNoLinks = 3,    // linked-file keys ignored
};

class VehicleParams {
 public:
  static constexpr int32_t kMaxTorquePoints = 128;
  static constexpr int32_t kMaxForwardGears = 7;

  VehicleParams() { Reset(); }
  // Defaults into every field the reset owns; see the .cpp for the ones it leaves alone.
  void Reset();

  // Linked files, the tyre brand file first.
  OwnedString tireBrandFile;
  int32_t tireIntegrity = -1;
  OwnedString gearFile;
  OwnedString restrictorEngineFile;
  OwnedString normalEngineFile;
  OwnedString damageFile;
  OwnedString physicalModelFile;

  // General.
  int32_t rules = 0;
  int32_t garageDisplayFlags = 0;
  double mass = 0;
  double inertia[3] = {};
  double cgHeight = 0;
  double wedgePushrod = 0;
  double graphicalOffset[3] = {};
  char tireBrand[64] = {};
  double fuelTankPos[3] = {};
  double fuelTankMotion[2] = {};

  // Computer-driver tuning.
  int32_t aiMinPassesPerTick = 0;
  double aiRotationThreshold = 0, aiEvenSuspension = 0, aiSpringRate = 0, aiDamperSlow = 0, aiDamperFast = 0,
         aiDownforceZArm = 0, aiDownforceBias = 0;
  double aiTorqueStab[3] = {};

  FenderAero fender[2] = {};  // left, right

  uint8_t fwPresent = 0;
  double fwMaxHeight = 0;
  double fwDragParams[3] = {}, fwLiftParams[3] = {};
  double fwLiftHeight = 0, fwLiftSideways = 0;
  double fwLiftPeakYaw[2] = {};
  AeroDirectionCoeffs fwDir = {};
  double fwCenter[3] = {};

  uint8_t rwPresent = 0;
  double rwDragParams[3] = {}, rwLiftParams[3] = {};
  double rwLiftSideways = 0;
  double rwLiftPeakYaw[2] = {};
  AeroDirectionCoeffs rwDir = {};
  double rwCenter[3] = {};

  double bodyDragBase = 0, bodyDragHeightAvg = 0, bodyDragHeightDiff = 0, bodyMaxHeight = 0;
  double bodyCenter[3] = {};
  AeroDirectionCoeffs bodyDir = {};

  uint8_t diffuserPresent = 0;
  double diffuserBase[3] = {};
  double diffuserFrontHeight = 0, diffuserSideways = 0;
  double diffuserPeakYaw[2] = {};
  double diffuserCenter[3] = {};

  double radiatorDrag = 0, radiatorLift = 0, brakeDuctDrag = 0, brakeDuctLift = 0;

  // Suspension.
  double fixInnerSuspHeight = 0;
  uint8_t applySlowToFastDampers = 0, adjustSuspRates = 0, alignWheels = 0;
  double frontWheelTrack = 0, rearWheelTrack = 0, leftWheelBase = 0, rightWheelBase = 0;
  uint8_t springBasedAntiSway = 0, allowNoAntiSway = 0;
  double frontAntiSwayBase = 0;
  double frontAntiSwayRate[2] = {};
  double rearAntiSwayBase = 0;
  double rearAntiSwayRate[2] = {};
  ThirdSpringParams third[2] = {};  // front, rear

  // Controls.
  double autoUpshiftGripThresh = 0, autoDownshiftGripThresh = 0;
  double tractionControlGrip[2] = {}, tractionControlLevel[2] = {};
  uint8_t abs4Wheel = 0;
  double absGrip[2] = {}, absLevel[2] = {};
  uint8_t onboardBrakeBias = 0;

  // Engine (engine file).
  double fuelConsumption = 0, fuelEstimate = 0;
  double engineInertia = 0;
  double idleRpmLogic[2] = {};  // rad/s
  double idleThrottle = 0;
  double launchEfficiency = 0;
  double launchRpmLogic[2] = {};  // rad/s
  double revLimitLogic = 0;       // rad/s
  int32_t torquePointCount = 0;
  RpmTorquePoint torquePoints[kMaxTorquePoints] = {};
  double optimumOilTemp_k = 0;
  double combustionHeat = 0, engineSpeedHeat = 0, oilMinimumCooling = 0;
  double oilWaterHeatTransfer[2] = {};
  double waterMinimumCooling = 0;
  double radiatorCooling[2] = {};
  double lifetimeEngineRpm[2] = {};  // rad/s
  double lifetimeOilTemp[2] = {};    // kelvin, then a spread
  double lifetimeAvg = 0, lifetimeVar = 0;
  double engineEmission[3] = {};
  uint8_t speedLimiter = 0;
  uint8_t onboardStarter = 0;
  double starterTiming[3] = {};

  // Driveline.
  double clutchInertia = 0, clutchTorque = 0, clutchWear = 0, clutchFriction = 0, baulkTorque = 0;
  uint8_t allowManualOverride = 0, semiAutomatic = 0;
  double upshiftDelay = 0, upshiftClutchTime = 0, downshiftDelay = 0, downshiftClutchTime = 0,
         downshiftBlipThrottle = 0;
  int32_t wheelDrive = 0;  // 0 rear, 1 four, 2 front
  int32_t forwardGears = 0;
  double diffPumpTorque = 0;

  CornerParams corners[4] = {};  // front left, front right, rear left, rear right

  int32_t feelerFlags = 0;
  double feelerOffset[3] = {};
  uint8_t feelersAtCGHeight = 0;
  float feelers[13][3] = {};

  PhysicalParts parts = {};

  // Evaluators of the record; x is a setting value (min + index x step).
  double FrontAntiSwayRate(double x) const;
  double RearAntiSwayRate(double x) const;
  void FrontWingAero(float x, float height, float coeffs[3], float& lift) const;
  void RearWingAero(float x, float coeffs[3], float& lift) const;
  void BodyAero(float brake_duct, float radiator, float height, float coeffs[3], float& lift) const;
  float DiffuserAero(float height) const;
  void EngineTorqueAt(double speed, double& closed, double& full) const;
};

// 0, or -1 when the file cannot be opened or (kind 1) is not a legal setup file.
int32_t ReadVehiclePhysicsFile(VehicleParams& params, const char* path, VehicleSetup& setup, int32_t kind);
// -1 when the engine file cannot be opened (no message), else 0.
int32_t ReadEngineFile(VehicleParams& params, const char* path, VehicleSetup& setup, float rev_multiplier,
                       float torque_multiplier);
// 0, or -1 when the damage file cannot be opened.
int32_t ReadDamageFile(VehicleParams& params, const char* path);

// The garage's record.
extern VehicleParams gVehicleParams;
