/*
 * Loads and saves the dedicated server's settings and its list of event names as text. A read
 * passes each line through CutLine and then routes it by position: lines ahead of the [TRACKS]
 * line go to ReadSettingsLine, which tries the known keys on it, and later ones become event
 * names. Writing builds the whole text in memory with FormatServerConfig before the platform layer
 * gets it. Reader and writer share kAllowKeys, so both use the same spelling and index for the
 * Allow switches.
 */
#include "net/server_config.h"

#include <cstdio>
#include <cstring>

#include "common/config_line.h"
#include "common/data_file.h"
#include "common/owned_string.h"
#include "platform/private_file.h"

// Entry i names allow[i], so the order here has to match the Allow enum; a swapped pair would
// store each switch under the other's key.
const char* const kAllowKeys[ServerConfig::kAllowCount] = {
    "AllowSteerHelp",  "AllowBrakeHelp", "AllowABS",       "AllowTraction",   "AllowStability", "AllowInvulnerable",
    "AllowSpinRecover", "AllowAutoShift", "AllowAutoClutch", "AllowAutoPace", "AllowAutoPit",  "AllowDupVehicles"};

namespace {

constexpr int32_t kLineBytes = 513;  // lines of up to 512 characters

// Cuts the line at its first line feed, then its first carriage return, then its first "//".
void CutLine(char* line) {
  if (char* p = std::strchr(line, '\n')) *p = 0;
  if (char* p = std::strchr(line, '\r')) *p = 0;
  if (char* p = std::strstr(line, "//")) *p = 0;
}

void ReadSettingsLine(const char* text, ServerConfig& c) {
  ConfigLine cl;
  CopyBounded(cl.line, text, sizeof cl.line - 1);
  if (cl.Normalize() != ConfigLine::kContent) return;
  int32_t connection = 0;
  // The calls do not exclude each other: a content line is offered to each key in turn, and a
  // field whose key is absent keeps the value the caller put in.
  cl.ReadInts("DSFM", &c.dsfm);
  if (cl.ReadInts("ConnectionType", &connection)) c.connectionType = connection;
  cl.ReadInts("UploadSpeed", &c.uploadSpeed_kbps);
  cl.ReadInts("MaxPlayers", &c.maxPlayers);
  cl.ReadString("RaceName", c.raceName);
  cl.ReadString("Password", c.password);
  cl.ReadInts("FlagRules", &c.flagRules);
  cl.ReadInts("FuelUsage", &c.fuelUsage);
  cl.ReadInts("TireUsage", &c.tireUsage);
  cl.ReadInts("MechFailures", &c.mechFailures);
  cl.ReadInts("Weather", &c.weather);
  for (int32_t i = 0; i < ServerConfig::kAllowCount; ++i) cl.ReadBools(kAllowKeys[i], &c.allow[i]);
  cl.ReadFloats("RaceLength", &c.raceLength);
  cl.ReadInts("DamageMultiplier", &c.damageMultiplier);
}

}  // namespace

bool ReadServerConfig(const char* game_path, ServerConfig& config, std::vector<std::string>& events) {
  events.clear();
  DataFile file;
  if (!file.OpenRead(game_path, true)) return false;
  char line[kLineBytes];
  bool tracks = false;
  while (file.ReadLine(line, sizeof line)) {
    // Cutting comes before the empty test, so a line holding only a comment is reduced to nothing
    // and skipped.
    CutLine(line);
    if (!line[0]) continue;
    // Only the first eight characters are compared, so text after the bracket does not matter.
    if (!tracks && std::strncmp(line, "[TRACKS]", 8) == 0) {
      tracks = true;
      continue;
    }
    if (tracks)
      events.emplace_back(line);
    else
      ReadSettingsLine(line, config);
  }
  return true;
}

std::string FormatServerConfig(const ServerConfig& c, const std::vector<std::string>& events) {
  std::string out = "//\n// Dedicated Server configuration file\n//\n\n[SETTINGS]\n";
  char buf[160];
  auto add_int = [&](const char* key, int32_t v) {
    std::snprintf(buf, sizeof buf, "%s=%d\n", key, v);
    out += buf;
  };
  add_int("DSFM", c.dsfm);
  add_int("ConnectionType", c.connectionType);
  add_int("UploadSpeed", c.uploadSpeed_kbps);
  add_int("MaxPlayers", c.maxPlayers);
  // The two texts are appended directly, so the 160 bytes of buf only have to hold the short
  // number lines.
  out += "RaceName=\"";
  out += c.raceName;
  out += "\"\nPassword=\"";
  out += c.password;
  out += "\"\n";
  add_int("FlagRules", c.flagRules);
  add_int("FuelUsage", c.fuelUsage);
  add_int("TireUsage", c.tireUsage);
  add_int("MechFailures", c.mechFailures);
  add_int("Weather", c.weather);
  for (int32_t i = 0; i < ServerConfig::kAllowCount; ++i) add_int(kAllowKeys[i], c.allow[i] ? 1 : 0);
  // Four decimals are kept: the default 0.1 becomes "RaceLength=0.1000".
  std::snprintf(buf, sizeof buf, "RaceLength=%.4f\n", static_cast<double>(c.raceLength));
  out += buf;
  add_int("DamageMultiplier", c.damageMultiplier);
  out += "\n[TRACKS]\n";
  for (const std::string& e : events) {
    out += e;
    out += '\n';
  }
  return out;
}

bool WriteServerConfig(const char* game_path, const ServerConfig& config, const std::vector<std::string>& events) {
  const std::string text = FormatServerConfig(config, events);
  return plat::WritePrivateFile(game_path, text.data(), text.size());
}
