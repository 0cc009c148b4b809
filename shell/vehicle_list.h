// VehicleList: the cars of the vehicles folder. (Stand-in until the vehicle-list issue.)
#pragma once
#include <cstdint>

class VehicleList {
 public:
  // Number of vehicles listed.
  int32_t Scan();
};

extern VehicleList gVehicleList;
