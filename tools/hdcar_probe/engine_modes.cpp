// hdcar_probe's engine and aero modes: the random tables on stdin, results on stdout.
//   hdcar_probe fuel      stdin: 256 uniform-table values. For fuel k x 0.05 L (k 0..100)
//                         and model time j / 160 s (j 0..10240), engine on, writes the
//                         doubles FuelFeed, FuelNoise, FuelPressure (host byte order).
//   hdcar_probe failure   stdin: 256 uniform then 256 signed values. For each start
//                         0..255 of the counter, each starting effect set (none, level
//                         1, 2 or 3), worn out or not and the speed term above the
//                         temperature term or not, prints "fail START SET WORN SPEED
//                         FINAL L1 L2 L3 LIFE EXTRA NEXT" (hex floats; NEXT the uniform
//                         value the next draw reads).
//   hdcar_probe yaw       lines "SIDEWAYS PEAKYAW PEAKMULT U W"; prints the factor (hex).
#include <cstdio>
#include <cstring>
#include <vector>

#include "common/random.h"
#include "tools/hdcar_probe/scripted.h"
#include "vehicle/hdvehicle.h"

namespace {

bool ReadTable(float* out) {
  for (int i = 0; i < Random::kTableSize; ++i)
    if (std::scanf("%f", &out[i]) != 1) return false;
  return true;
}

int Fuel() {
  float uniform[Random::kTableSize], zeros[Random::kTableSize] = {};
  if (!ReadTable(uniform)) return 2;
  Random::FillTablesForTest(uniform, zeros);
  HDVehicle& h = gHDVehicle;
  h.driveline.engineOn = true;
  std::vector<double> row(3 * 10241);
  for (int k = 0; k <= 100; ++k) {
    h.fuelLoad = k * 0.05;
    for (int j = 0; j <= 10240; ++j) {
      h.time = j / 160.0;
      row[3 * j] = h.FuelFeed();
      row[3 * j + 1] = h.FuelNoise();
      row[3 * j + 2] = h.FuelPressure();
    }
    if (std::fwrite(row.data(), sizeof(double), row.size(), stdout) != row.size()) return 1;
  }
  return 0;
}

int Failure() {
  float uniform[Random::kTableSize], signed_values[Random::kTableSize];
  if (!ReadTable(uniform) || !ReadTable(signed_values)) return 2;
  const double sets[4][3] = {{0, 0, 0}, {-0.3, 0, 0}, {0, 0.2, 0}, {0, 0, 0.1}};
  for (int start = 0; start < Random::kTableSize; ++start)
    for (int set = 0; set < 4; ++set)
      for (int worn = 0; worn < 2; ++worn)
        for (int speed = 0; speed < 2; ++speed) {
          Random::FillTablesForTest(uniform, signed_values);
          for (int i = 0; i < start; ++i) Random::Uniform();
          HDEngine e;
          for (int k = 0; k < 3; ++k) e.effects[k] = sets[set][k];
          e.extraWear = 0.125;
          e.life = 0;
          const bool final_failure = HDVehicle::FailureTree(e, worn ? 2.2250738585072014e-308 : 0.5, speed != 0);
          std::printf("fail %d %d %d %d %d %a %a %a %a %a %a\n", start, set, worn, speed, final_failure ? 1 : 0,
                      e.effects[0], e.effects[1], e.effects[2], e.life, e.extraWear,
                      static_cast<double>(Random::Uniform()));
        }
  return 0;
}

int Yaw() {
  double s, y, m, u, w;
  while (std::scanf("%lf %lf %lf %lf %lf", &s, &y, &m, &u, &w) == 5) {
    YawFactor f;
    f.Init(s, y, m);
    std::printf("%a\n", f.Evaluate(u, w));
  }
  return 0;
}

}  // namespace

bool RunEngineMode(const char* mode, int* status) {
  if (std::strcmp(mode, "fuel") == 0) return *status = Fuel(), true;
  if (std::strcmp(mode, "failure") == 0) return *status = Failure(), true;
  if (std::strcmp(mode, "yaw") == 0) return *status = Yaw(), true;
  return false;
}
