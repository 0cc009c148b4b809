/*
 * Turns the stored server configuration into positions for the page controls, each held within its
 * range. A connection type sets the stored upload speed, the speed gives the players limit, and
 * that limit overwrites the stored maximum players. No lock is taken here, so the caller must
 * already hold the page lock.
 */
#include "net/server_pages.h"

#include <cmath>

const ConnectionType kConnectionTypes[kConnectionTypeCount] = {
    {"56K Modem", 22},
    {"ISDN", 51},
    {"Cable/DSL 128 kbit/s upload", 102},
    {"Cable/DSL 256 kbit/s upload", 205},
    {"LAN", 10000},
    {"Custom", 102},
};

namespace {
const char* const kFlagRules[] = {"Off", "Black Only", "On"};
const char* const kUsage[] = {"Off", "Normal", "2x", "3x", "4x", "5x", "6x", "7x"};
const char* const kFailures[] = {"Off", "Normal", "Time Scaled"};
const char* const kWeather[] = {"Changing", "Clear", "Cloudy"};

int32_t Clamp(int32_t v, int32_t lo, int32_t hi) { return v < lo ? lo : (v > hi ? hi : v); }
}  // namespace

const OptionList kOptionLists[kOptionListCount] = {
    {"flagrules", "Flag Rules", kFlagRules, 3}, {"fuel", "Fuel Usage", kUsage, 8},
    {"tires", "Tire Usage", kUsage, 8},         {"failures", "Mech Failures", kFailures, 3},
    {"weather", "Weather", kWeather, 3},
};

int32_t PlayersLimit(int32_t upload_kbps, int32_t dsfm, int32_t& estimate) {
  const double per_client = dsfm != 0 ? 0.155 : 0.2;
  const double u = upload_kbps > 0 ? upload_kbps : 0;
  // At 102 kbit/s this is floor(sqrt(51)) = 7 with dsfm 0, and floor(sqrt(65.8)) = 8 with any
  // other value.
  const double e = std::floor(std::sqrt(0.1 / per_client * u));
  estimate = e > 1000000.0 ? 1000000 : static_cast<int32_t>(e);
  if (dsfm == 9183) return 47;
  return dsfm != 0 ? Clamp(estimate, 2, 47) : Clamp(estimate, 2, 16);
}

void ServerPages::SetupPlayersSlider() {
  int32_t e = 0;
  const int32_t m = PlayersLimit(stored.uploadSpeed_kbps, stored.dsfm, e);
  stored.maxPlayers = m;
  playersLimit = m;
  // With dsfm 9183 and e = 8 the slider stands at 8 under a limit of 47; an upload of 0 gives e =
  // 0, which the next line raises to 2.
  playersSlider = e < m ? e : m;
  if (playersSlider < 2) playersSlider = 2;
}

void ServerPages::SetupSliders() {
  uploadSlider = Clamp(stored.uploadSpeed_kbps, kMinUpload_kbps, kMaxUpload_kbps);
  SetupPlayersSlider();
}

void ServerPages::FillOptionControls() {
  raceNameEdit.assign(stored.raceName, 0, kRaceNameChars);
  passwordEdit.assign(stored.password, 0, kPasswordChars);
  // The slider shows the stored fraction as a percentage within its range; a file
  // may hold any number here, even one that is not a number.
  double percent = static_cast<double>(stored.raceLength) * 100.0;
  // NaN and infinity cannot be rounded to a percentage, so they show as 10; finite values are
  // clamped before rounding, so 0.01 shows as 3.
  if (!std::isfinite(percent)) percent = 10.0;
  raceLengthSlider = static_cast<int32_t>(std::lround(std::fmin(std::fmax(percent, 3.0), 100.0)));
  damageSlider = Clamp(stored.damageMultiplier, 0, 100);
}

void ServerPages::SetConnectionType(int32_t index) {
  stored.connectionType = index;
  if (index >= 0 && index < kConnectionTypeCount) stored.uploadSpeed_kbps = kConnectionTypes[index].upload_kbps;
  SetupSliders();
}
