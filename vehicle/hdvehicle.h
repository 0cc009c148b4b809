// HDVehicle: the high-detail model of the local player's car, one global object.
// (Stand-in until the high-detail model's issue: each call notes itself to the
// race field's step probe.)
#pragma once

class HDVehicle {
 public:
  // Hands the tyre and engine state back to the garage and empties the model.
  void Reset();
  // Zeroes the external force and torque that the car contacts add to.
  void ClearExternalForces();
};

extern HDVehicle gHDVehicle;
