/*
 * Flattens the car's current state into one sample of 57 floats. World-space velocity and force
 * are first turned into the car's own axes, then everything is gathered in a double array with
 * fixed slot numbers and narrowed to float in one last pass. The car itself is only read.
 */
#include <algorithm>
#include <cmath>

#include "vehicle/hdvehicle.h"

namespace {

constexpr double kRpmPerRadPerSecond = 9.549296585513721;

}  // namespace

void HDVehicle::FillTelemetry(float out[57]) const {
  const HDVehicleState& s = state;
  // Body-frame velocity and force: the matrix's columns are the body's axes in world.
  double v[3], f[3];
  for (int i = 0; i < 3; ++i) {
    v[i] = s.matrix[i] * s.velocity[0] + s.matrix[3 + i] * s.velocity[1] + s.matrix[6 + i] * s.velocity[2];
    f[i] = s.matrix[i] * s.forceSum[0] + s.matrix[3 + i] * s.forceSum[1] + s.matrix[6 + i] * s.forceSum[2];
  }
  double d[57] = {};
  d[0] = time;
  for (int i = 0; i < 3; ++i) {
    d[1 + i] = s.position[i];
    d[5 + i] = f[i] * s.inverseMass;
  }
  // Forward is the body's -z axis: body velocity (0, 0, -10) reads 0 and (-10, 0, -10) reads pi/4.
  d[4] = std::atan2(-v[0], -v[2]);
  d[8] = driveline.engineSpeed * kRpmPerRadPerSecond;
  d[9] = driveline.gearboxSpeed * kRpmPerRadPerSecond;
  const HDControls& c = controlState;
  d[10] = c.rawThrottle, d[11] = throttle;
  d[12] = c.rawBrake, d[13] = brake;
  d[14] = c.rawSteer, d[15] = s.steering;
  d[16] = 1.0 - driveline.clutchOpen[0];
  // The two engaged shares multiply: clutchOpen values of 0.25 and 0.5 give 0.75 in slot 16 and
  // 0.375 here.
  d[17] = d[16] * (1.0 - driveline.clutchOpen[1]);
  for (int w = 0; w < 4; ++w) {
    const HDCorner& k = corners[w];
    // Nine slots per wheel from 18 on: wheel 2 starts at 36 and wheel 3 ends at 53, just before
    // the gear.
    double* o = d + 18 + 9 * w;
    o[0] = k.spin;
    o[1] = k.compression;
    o[2] = std::max(0.0, undertrayClearance[w]);
    for (int j = 0; j < 3; ++j) o[3 + j] = k.tireTemp_k[j];
    o[6] = k.pressure_kpa;
    o[7] = k.wear;
    o[8] = k.tireLoad;
  }
  d[54] = driveline.gear;
  d[55] = waterTemp_k;
  d[56] = oilTemp_k;
  for (int i = 0; i < 57; ++i) out[i] = static_cast<float>(d[i]);
}
