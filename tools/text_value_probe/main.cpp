// text_value_probe: prints what the screens' read-outs show, byte for byte.
//   text_value_probe < REQUESTS
// Each input line is one request:
//   tag PATH          the music read-out's caption of the file's tag in hex, or "none"
//   temp C UNITS      the WeatherTemperature read-out for an ambient temperature of C
//                     (as a float) in "Measurement Units" UNITS, in hex ("" prints "-")
// Lines that do not parse print "bad line N" and are skipped.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "ai/weather.h"
#include "frontend/screens/gizmo_types.h"
#include "frontend/screens/music_info.h"
#include "frontend/screens/text_values.h"
#include "shell/plrfile.h"

namespace {

std::string Hex(const char* text) {
  std::string s;
  char b[3];
  for (const char* c = text; *c; ++c) {
    std::snprintf(b, sizeof b, "%02x", static_cast<unsigned char>(*c));
    s += b;
  }
  return s.empty() ? "-" : s;
}

}  // namespace

int main() {
  char line[1024];
  std::unique_ptr<BaseGizmo> gizmo(CreateGizmoOfType(FindGizmoType("APP_TextValue_WeatherTemperature")));
  auto* temperature = dynamic_cast<TextValueGizmo*>(gizmo.get());
  if (!temperature) {
    std::printf("no temperature read-out\n");
    return 1;
  }
  for (int n = 1; std::fgets(line, sizeof line, stdin); ++n) {
    line[std::strcspn(line, "\r\n")] = '\0';
    if (std::strncmp(line, "tag ", 4) == 0) {
      char caption[256];
      std::printf("%s\n", ReadMusicTagCaption(line + 4, caption, sizeof caption) ? Hex(caption).c_str() : "none");
      continue;
    }
    char* end = nullptr;
    if (std::strncmp(line, "temp ", 5) == 0) {
      const float c = std::strtof(line + 5, &end);
      char* units_end = nullptr;
      const long units = std::strtol(end, &units_end, 10);
      if (end != line + 5 && units_end != end) {
        gWeatherMan.ambientTemperature_c = c;
        gPlayerFile.measurementUnits.value = static_cast<int32_t>(units);
        temperature->Update();
        std::printf("%s\n", Hex(temperature->GetText()).c_str());
        continue;
      }
    }
    std::printf("bad line %d\n", n);
  }
  return 0;
}
