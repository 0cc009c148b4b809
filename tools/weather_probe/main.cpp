// weather_probe: runs the weather's state as the authority does and prints it.
//   weather_probe < REQUESTS
// Each input line is one request:
//   track T0 CONDITIONS AMBIENT CARS N   a one-point script (conditions 0..1, C);
//                                        prints the track temperature after each of
//                                        N advances of 1 s, one per line
//   pack CLOUD RAIN ON OFF AMBIENT TRACK prints the state message's 12 bytes in hex
//   generate SEED TYPE DAYTEMP_F RAIN    a script over five days for a track of that
//                                        "Track Type" (one word), "Average Day Temp"
//                                        and "Average Rain" from a seeded source:
//                                        "points N", then N lines "TIME AMBIENT_C CONDITIONS"
//   write SEED PATH                      weather.txt of "generate SEED Road 77 0.5" at
//                                        PATH: prints "written" or "failed"
// Lines that do not parse print "bad line N" and are skipped.
#include <cstdio>
#include <cstring>

#include "ai/weather.h"
#include "common/key_tree.h"
#include "common/random.h"
#include "shell/game.h"
#include "shell/plrfile.h"
#include "shell/scene_list.h"

namespace {

uint32_t Fixed() { return 12345u; }

// The track's climate under SeasonRaces and a source whose draws follow from `seed`.
void SetUp(unsigned seed, const char* type, double day_f, double rain) {
  gGameDatabase.Clear();
  KeyTreeNode* races = gGameDatabase.AddNode("SeasonRaces", "", nullptr, nullptr);
  KeyTreeNode* race = gGameDatabase.AddNode("Probe", "", nullptr, races);
  std::snprintf(gSceneList.currentName, sizeof gSceneList.currentName, "Probe");
  char v[64];
  gGameDatabase.AddNode("Track Type", type, nullptr, race);
  std::snprintf(v, sizeof v, "%.9g", day_f);
  gGameDatabase.AddNode("Average Day Temp", v, nullptr, race);
  std::snprintf(v, sizeof v, "%.9g", rain);
  gGameDatabase.AddNode("Average Rain", v, nullptr, race);
  gPlayerFile.weather[PlayerFile::kCurrent].value = 0;
  Random::ResetForTest();
  Random::SetTimeSources(Fixed, Fixed);
  SwSrand(seed);
  float u[Random::kTableSize], sv[Random::kTableSize];
  for (int i = 0; i < Random::kTableSize; ++i) {
    u[i] = static_cast<float>(SwRand()) / 32767.0f;
    sv[i] = u[i] * 2.0f - 1.0f;
  }
  Random::FillTablesForTest(u, sv);
}

}  // namespace

int main() {
  char line[256];
  int n = 0;
  while (std::fgets(line, sizeof line, stdin)) {
    ++n;
    double t0 = 0, c = 0, a = 0, d = 0, e = 0, f = 0;
    int cars = 0, steps = 0;
    unsigned seed = 0;
    char word[200] = "";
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
    } else if (std::sscanf(line, "generate %u %63s %lf %lf", &seed, word, &c, &a) == 4) {
      SetUp(seed, word, c, a);
      gWeatherMan.ResetForTest();
      gWeatherMan.Generate(0.0f, 432000.0f);
      std::printf("points %d\n", static_cast<int>(gWeatherMan.Script().size()));
      for (const WeatherPoint& p : gWeatherMan.Script())
        std::printf("%.9g %.9g %.9g\n", p.time_s, p.ambient_c, p.conditions);
    } else if (std::sscanf(line, "write %u %199s", &seed, word) == 2) {
      SetUp(seed, "Road", 77.0, 0.5);
      gWeatherMan.ResetForTest();
      gWeatherMan.Generate(0.0f, 432000.0f);
      std::printf(gWeatherMan.WriteFile(word) ? "written\n" : "failed\n");
    } else {
      std::printf("bad line %d\n", n);
    }
  }
  return 0;
}
