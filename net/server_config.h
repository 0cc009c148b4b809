// DedicatedServer.ini: the operator's choices kept between runs. Read when the
// server loop starts, written after Finish and when the server stops.
//
// Format: line-oriented text; everything from the first line feed, then from the
// first carriage return, then from the first "//" on a line is ignored (also inside
// quotes); empty lines are skipped. Lines before one that starts with "[TRACKS]" are
// KEY=value lines for the configuration-line reader; every non-empty line after it
// is one event name, in running order. Written exactly as FormatServerConfig prints.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct ServerConfig {
  // The twelve Allow values, in file order.
  enum Allow : int32_t {
    kSteerHelp, kBrakeHelp, kABS, kTraction, kStability, kInvulnerable,
    kSpinRecover, kAutoShift, kAutoClutch, kAutoPace, kAutoPit, kDupVehicles, kAllowCount
  };

  int32_t dsfm = 0;
  int32_t connectionType = 0;
  int32_t uploadSpeed_kbps = 22;
  int32_t maxPlayers = 3;
  char raceName[64] = {};
  char password[32] = {};
  int32_t flagRules = 0;
  int32_t fuelUsage = 1;
  int32_t tireUsage = 1;
  int32_t mechFailures = 1;
  int32_t weather = 1;
  bool allow[kAllowCount] = {true, true, true, true, true, false, true, true, true, true, true, false};
  float raceLength = 0.1f;
  int32_t damageMultiplier = 100;
};

// The file's keys for the Allow values, in file order.
extern const char* const kAllowKeys[ServerConfig::kAllowCount];

// Reads the file (plain or gzip) into `config` and `events`. Keys not in the file
// keep their values. False when the file cannot be opened (values untouched,
// `events` emptied). The caller fills an empty event list.
bool ReadServerConfig(const char* game_path, ServerConfig& config, std::vector<std::string>& events);
// The file's text.
std::string FormatServerConfig(const ServerConfig& config, const std::vector<std::string>& events);
// Writes the text as a new owner-only file replacing the old one; false when it cannot.
bool WriteServerConfig(const char* game_path, const ServerConfig& config, const std::vector<std::string>& events);
