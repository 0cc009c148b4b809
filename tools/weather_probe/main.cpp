// weather_probe: runs the weather's state as the authority does and prints it.
//   weather_probe < REQUESTS
// Each input line is one request:
//   track T0 CONDITIONS AMBIENT CARS N   a one-point script (conditions 0..1, C);
//                                        prints the track temperature after each of
//                                        N advances of 1 s, one per line
//   pack CLOUD RAIN ON OFF AMBIENT TRACK prints the state message's 12 bytes in hex
// Lines that do not parse print "bad line N" and are skipped.
#include <cstdio>
#include <cstring>

#include "ai/weather.h"
#include "common/key_tree.h"
#include "shell/game.h"

int main() {
  char line[256];
  int n = 0;
  while (std::fgets(line, sizeof line, stdin)) {
    ++n;
    double t0 = 0, c = 0, a = 0, d = 0, e = 0, f = 0;
    int cars = 0, steps = 0;
    if (std::sscanf(line, "track %lf %lf %lf %d %d", &t0, &c, &a, &cars, &steps) == 5 && steps >= 0 &&
        steps <= 1000000) {
      KeyTree tree;
      KeyTreeNode* weather = tree.AddNode("Weather", "", nullptr, nullptr);
      KeyTreeNode* block = tree.AddNode("Race", "", nullptr, weather);
      char v[64];
      std::snprintf(v, sizeof v, "%.9g", c * 100.0);
      tree.AddNode("Conditions", v, nullptr, block);
      std::snprintf(v, sizeof v, "%.9g", a);
      tree.AddNode("AmbientTemp", v, nullptr, block);
      std::snprintf(v, sizeof v, "%.9g", t0);
      tree.AddNode("TrackTemp", v, nullptr, block);
      gWeatherMan.ResetForTest();
      if (!gWeatherMan.ReadSessionBlock(weather, kSessionRace, 1.0f, 40.0f, "probe")) {
        std::printf("bad line %d\n", n);
        continue;
      }
      for (int i = 0; i < steps; ++i) {
        gWeatherMan.Advance(1.0f, 0.0f, cars);
        std::printf("%.9g\n", gWeatherMan.trackTemperature_c);
      }
    } else if (std::sscanf(line, "pack %lf %lf %lf %lf %lf %lf", &c, &a, &d, &e, &f, &t0) == 6) {
      WeatherMan& w = gWeatherMan;
      w.cloudiness = static_cast<float>(c);
      w.rain = static_cast<float>(a);
      w.onPathWetness = static_cast<float>(d);
      w.offPathWetness = static_cast<float>(e);
      w.ambientTemperature_c = static_cast<float>(f);
      w.trackTemperature_c = static_cast<float>(t0);
      uint8_t b[WeatherMan::kStateBytes];
      w.PackState(b);
      for (int i = 0; i < WeatherMan::kStateBytes; ++i) std::printf(i ? " %02X" : "%02X", b[i]);
      std::printf("\n");
    } else {
      std::printf("bad line %d\n", n);
    }
  }
  return 0;
}
