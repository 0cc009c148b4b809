// draft_probe: the race field's wake table and draft pass on text lines, for
// outside checks. Commands on stdin, one per line:
//   table                  ->  128 lines of 16 table values, row by row
//   lookup ROW COL         ->  the table's bilinear value there
//   field N                ->  then N lines "px py pz vx vy vz ax ay az", the active
//                              cars in order; prints each car's wind "x y z" after one pass
#include <cstdio>
#include <cstring>

#include "race/dynman.h"

int main() {
  gDynMan.BuildWakeTable();
  char line[512];
  while (std::fgets(line, sizeof line, stdin)) {
    if (std::strncmp(line, "table", 5) == 0) {
      for (const auto& row : gDynMan.wakeTable) {
        for (int c = 0; c < DynMan::kWakeColumns; ++c) std::printf(c ? " %.9g" : "%.9g", static_cast<double>(row[c]));
        std::printf("\n");
      }
      continue;
    }
    double row = 0, col = 0;
    if (std::sscanf(line, "lookup %lf %lf", &row, &col) == 2) {
      std::printf("%.17g\n", static_cast<double>(gDynMan.WakeAt(row, col)));
      continue;
    }
    int n = 0;
    if (std::sscanf(line, "field %d", &n) == 1) {
      if (n < 0 || n > DynMan::kMaxActive) return 1;
      for (int i = 0; i < n; ++i) {
        VehicleDynamics& d = gDynMan.slots[i].dynamics;
        if (!std::fgets(line, sizeof line, stdin) ||
            std::sscanf(line, "%f %f %f %f %f %f %f %f %f", &d.position[0], &d.position[1], &d.position[2],
                        &d.velocity[0], &d.velocity[1], &d.velocity[2], &d.accelWorld[0], &d.accelWorld[1],
                        &d.accelWorld[2]) != 9)
          return 1;
        gDynMan.activeList[i] = &gDynMan.slots[i];
      }
      gDynMan.activeCount = n;
      gDynMan.ComputeDraft();
      for (int i = 0; i < n; ++i) {
        const float* w = gDynMan.slots[i].dynamics.wind;
        std::printf("%.9g %.9g %.9g\n", static_cast<double>(w[0]), static_cast<double>(w[1]), static_cast<double>(w[2]));
      }
      continue;
    }
    return 1;
  }
  return 0;
}
