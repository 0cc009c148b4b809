// HDVehicle: the high-detail model of the local player's car, one global object.
// (Stand-in until the high-detail model's issue: each call notes itself to the
// race field's step probe, and the state the dynamics object copies after each of
// its ticks is a plain record that tests fill.)
#pragma once
#include <cstdint>

// What the dynamics object reads from the model after a tick.
struct HDVehicleState {
  struct Wheel {
    double spin = 0;  // rad/s
    int32_t groundCell = 0;
    double slideSpeed = 0;   // m/s
    double maxFriction = 0;  // N
    double adhesion = 0;
    double brakeTemperature = 0;  // K
  };
  // The main body: its transform of the reference point, its matrix m[3*row + column],
  // velocity and angular velocity (world), inverse mass and force sum.
  double position[3] = {};
  double matrix[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  double velocity[3] = {};
  double angularVelocity[3] = {};
  double inverseMass = 0;
  double forceSum[3] = {};
  Wheel wheels[4];
  int32_t gear = 0;
  double engineSpeed = 0, maxEngineSpeed = 0;  // rad/s
  double throttle = 0, steering = 0, steeringRatio = 1, brake = 0;
  // Not above 0 once the engine has failed; its three effect (smoke) levels then.
  double engineLife = 1;
  double engineEffects[3] = {};
  double fuel = 0;  // litres
  double starterTimer = 0;
  // The damage readouts the commentary asks for.
  double damageSum = 0, maxWheelValue = 0;
  // The chassis build's body offset vector (car axes, m), which the simplified
  // model's set-up takes from the graphics' body offset for this car.
  double bodyOffset[3] = {};
};

// One corner of the model (high-detail model issue: its cut is recorded).
struct HDCorner {
  int32_t index = 0;
  void CutTire();
};

class HDVehicle {
 public:
  // Builds the model for the slot's car.
  void Build(int32_t slot);
  // Hands the tyre and engine state back to the garage and empties the model.
  void Reset();
  // Zeroes the external force and torque that the car contacts add to.
  void ClearExternalForces();
  // The model placed at the dynamics object's pose, moving at its velocity, stopped,
  // given its fuel (litres).
  void SetPose(const float position_m[3], const float angles_rad[3]);
  void MatchVelocity(const float velocity_mps[3]);
  void StopMotion();
  void SetFuel(float litres);
  // Contact damage (high-detail model issue: recorded): a wheel bent by 0..1, a corner
  // torn off, aero damage a of the body or the rear wing.
  void BendWheel(int32_t wheel, float amount);
  void DetachPart(int32_t part);
  void DamageBodyAero(float a);
  void DamageRearWing(float a);
  // A car contact's force at a world point, and the model moved by an offset
  // (high-detail model issue: recorded).
  void AddForceAtPoint(const float point[3], const float force[3]);
  void Translate(const float offset[3]);
  // A pit repair's limit on the aero damage (recorded), and the damage readouts,
  // which answer the state's values (high-detail model issue).
  void LimitAeroDamage();
  float DamageSum() const { return static_cast<float>(state.damageSum); }
  float MaxWheelValue() const { return static_cast<float>(state.maxWheelValue); }
  void ResetForTest() { state = HDVehicleState(); }

  HDVehicleState state;
  // The aids that spare the car damage (high-detail model issue: fields tests set).
  bool invulnerability = false;
  bool autopit = false;
  HDCorner corners[4] = {{0}, {1}, {2}, {3}};
};

extern HDVehicle gHDVehicle;
