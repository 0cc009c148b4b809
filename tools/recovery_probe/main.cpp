// recovery_probe: a computer-driven car lying at a given orientation, run through the
// recovery passes, for outside checks. Each stdin line holds nine floats, the car's
// orientation row by row, and its speed (m/s); the answer line is
//   PASS YAW R00 R01 R02 R10 R11 R12 R20 R21 R22
// the pass of 0.125 s (at most 80) at which the car stood upright again (0: never),
// then its yaw angle and orientation afterwards.
#include <cstdio>

#include "common/rotation.h"
#include "race/dynman.h"
#include "shell/plrfile.h"

int main() {
  gDynMan.ResetAllSlots();
  gPlayerFile.crashRecovery.value = 1;
  VehicleSlot& slot = gDynMan.slots[0];
  VehicleDynamics& d = slot.dynamics;
  d.SetControlMode(1, false);
  char line[512];
  while (std::fgets(line, sizeof line, stdin)) {
    float m[9], speed = 0.0f;
    if (std::sscanf(line, "%f %f %f %f %f %f %f %f %f %f", &m[0], &m[1], &m[2], &m[3], &m[4], &m[5], &m[6], &m[7],
                    &m[8], &speed) != 10)
      return 1;
    d.Stop();
    d.recoveryTimer = 0.0f;
    for (int i = 0; i < 9; ++i) d.orientation[i] = m[i];
    MatrixToEuler(m, d.angles);
    const float v[3] = {speed, 0.0f, 0.0f};
    d.SetVelocity(v);
    int righted = 0;
    for (int pass = 1; pass <= 80 && !righted; ++pass) {
      const float before = d.angles[1];
      const float up = d.orientation[4];
      d.RecoverFlippedOrStuck(0.125f);
      if (d.orientation[4] != up || d.angles[1] != before) righted = pass;
    }
    std::printf("%d %.9g", righted, static_cast<double>(d.angles[1]));
    for (float x : d.orientation) std::printf(" %.9g", static_cast<double>(x));
    std::printf("\n");
  }
  return 0;
}
