// Prints the race simulator's draws for outside checks. Lines on standard input:
//   lap <target> <variance> <ability> <concentration> <position> <seed>
//     -> "<lap time> <the generator's next value>"
//   table <256 uniform values>
//     -> the failure checks of one car (equal ability, ten laps) until the table's
//        values are used up, none twice: "<calls> <accidents> <failures>"
#include <cstdio>
#include <cstring>

#include "career/race_simulator.h"
#include "common/random.h"
#include "race/dynman.h"
#include "race/vehicle_slot.h"
#include "shell/game.h"
#include "shell/plrfile.h"
#include "tools/probe_text.h"

int main() {
  gDynMan.ResetAllSlots();
  VehicleSlot& car = gDynMan.slots[0];
  car.dynamics.controlMode = 1;
  gGame.sessionType = kSessionRace;
  gPlayerFile.failureRate[PlayerFile::kCurrent].value = 2;
  static char line[16384];
  while (std::fgets(line, sizeof line, stdin)) {
    RaceSimulator sim;
    if (std::strncmp(line, "lap ", 4) == 0) {
      double v[6];
      if (!probe_text::ReadNumbers(line + 4, v, 6)) return 1;
      sim.variance = static_cast<float>(v[1]);
      car.driver.talent.speed = static_cast<float>(v[2]);
      car.driver.talent.concentration = static_cast<float>(v[3]);
      car.scoring.position = static_cast<int32_t>(v[4]);
      SwSrand(static_cast<uint32_t>(v[5]));
      const float lap = sim.SimulatedLapTime(car, static_cast<float>(v[0]));
      std::printf("%.9g %d\n", static_cast<double>(lap), SwRand());
    } else if (std::strncmp(line, "table ", 6) == 0) {
      double v[Random::kTableSize];
      if (!probe_text::ReadNumbers(line + 6, v, Random::kTableSize)) return 1;
      float u[Random::kTableSize], s[Random::kTableSize] = {};
      for (int i = 0; i < Random::kTableSize; ++i) u[i] = static_cast<float>(v[i]);
      Random::FillTablesForTest(u, s);
      sim.totalLaps = 10;
      sim.SetOptions(true, true, 1.0f, 45.0f, true);
      int calls = 0, accidents = 0, failures = 0, used = 0;
      // An accident takes one value, anything else two.
      while (used + 2 <= Random::kTableSize) {
        const int r = sim.CheckFailure(car, 1.0f);
        ++calls;
        used += r == 1 ? 1 : 2;
        accidents += r == 1;
        failures += r == 2;
      }
      std::printf("%d %d %d\n", calls, accidents, failures);
    }
    std::fflush(stdout);
  }
  return 0;
}
