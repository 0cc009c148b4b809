#include "shell/vehicle_list.h"

VehicleList gVehicleList;

// Stand-in until the vehicle-list issue: no vehicle is found.
int32_t VehicleList::Scan() { return 0; }
