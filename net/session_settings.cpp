/*
 * Carries a session description between the profile's settings, a SessionSettings record and a
 * fixed 92-byte image. PackFromSettings then Serialize turns the profile into bytes; Deserialize
 * then ApplyToSettings goes the other way, so a change to one step needs its mirror changed too.
 * Deserialize checks the length and ends the texts but takes the numbers as they come;
 * ApplyToSettings is where they meet the ranges of the local settings. Host name, ping and host
 * port have no source in the profile, so packing leaves them as they were.
 */
#include "net/session_settings.h"

#include <cmath>
#include <cstring>

#include "common/byte_order.h"
#include "common/owned_string.h"
#include "net/NetComm.h"
#include "net/server_scenes.h"
#include "shell/plrfile.h"
#include "shell/scene_list.h"

namespace {

// Serialize and Deserialize both address the image through these offsets, so padding in the struct
// never shapes the bytes. Two 32-byte texts and a 4-byte float put the first single-byte field at
// 68.
constexpr size_t kHostNameAt = 0;
constexpr size_t kTrackAt = 32;
constexpr size_t kRaceLengthAt = 64;
constexpr size_t kOpponentsAt = 68;
constexpr size_t kPlayersAt = 69;
constexpr size_t kMaxPlayersAt = 70;
constexpr size_t kFuelAt = 71;
constexpr size_t kTyreAt = 72;
constexpr size_t kDamageAt = 73;
constexpr size_t kFailuresAt = 74;
constexpr size_t kDataRateAt = 75;
constexpr size_t kWeatherAt = 76;
constexpr size_t kFlagRulesAt = 77;
constexpr size_t kSensitivityAt = 78;
constexpr size_t kFlagsAt = 79;
constexpr size_t kPingAt = 80;
constexpr size_t kHostPortAt = 82;
constexpr size_t kAidsAt = 84;
constexpr size_t kPhysicsAt = 86;
constexpr size_t kCollisionAt = 88;
constexpr size_t kReservedAt = 90;
// Checks the end of the table only (90 + 2 = 92); an offset changed in the middle still compiles
// and has to be compared with its neighbours by hand.
static_assert(kReservedAt + 2 == SessionSettings::kBytes);

// Keeps the low eight bits and does not clamp: 300 would become 44 and -1 would become 255.
uint8_t ToByte(int32_t v) { return static_cast<uint8_t>(v); }

// The fixed-size texts travel zero-terminated: whatever a peer sent, the last byte is 0.
void CopyText(char (&dest)[32], const uint8_t* src) {
  // Reads 32 bytes from src whatever the text's length, which Deserialize's length check makes
  // available.
  std::memcpy(dest, src, sizeof dest);
  dest[sizeof dest - 1] = 0;
}

}  // namespace

// An unknown type, zero and negatives included, gets the lowest rate of the table.
int32_t DataRateForConnection(int32_t connection_type) {
  switch (connection_type) {
    case 1: return 8;
    case 2: return 12;
    case 3: return 14;
    case 4: return 32;
    default: return 6;
  }
}

void SessionSettings::Init() {
  // Both texts are cleared to their full size because Serialize copies the whole arrays, bytes
  // behind the terminator included.
  std::memset(hostName, 0, sizeof hostName);
  std::memset(track, 0, sizeof track);
  raceLength = 0.0f;
  opponents = 0;
  players = 0;
  maxPlayers = 16;
  fuelUsage = 1;
  tyreUsage = 1;
  damage = 100;
  failures = 1;
  dataRate = 0;
  weather = 0;
  flagRules = 0;
  ruleSensitivity = 0;
  flags = 0;
  ping_ms = 0;
  hostPort = 0;
  allowedAids = 0;
  physics = 0;
  collisionThreshold_ms = 200;
  reserved[0] = reserved[1] = 0;
}

void SessionSettings::SetFlag(int32_t bit, bool on) {
  // An out-of-range bit is ignored, since its mask would not fit the flag byte. Other bits survive
  // a call, so packing does not disturb kPasswordRequired.
  if (bit < 0 || bit > 7) return;
  const uint8_t mask = static_cast<uint8_t>(1u << bit);
  flags = on ? static_cast<uint8_t>(flags | mask) : static_cast<uint8_t>(flags & ~mask);
}

bool SessionSettings::HasFlag(int32_t bit) const { return bit >= 0 && bit <= 7 && ((flags >> bit) & 1u) != 0; }

void SessionSettings::PackFromSettings() {
  PlayerFile& p = gPlayerFile;
  constexpr int32_t m = PlayerFile::kMulti;
  if (gSceneList.SelectByFile(p.sceneFile.Get())) gSceneList.ApplyCurrent();
  SceneTrackBase(p.sceneFile.Get(), track);

  opponents = ToByte(p.opponents[m].value);
  // Packing resets the player count to 0, so a live count has to be written after this call.
  players = 0;
  maxPlayers = ToByte(p.maxMpPlayers.value);
  fuelUsage = ToByte(p.fuelConsumptionMultiplier[m].value);
  tyreUsage = ToByte(p.tireWearMultiplier[m].value);
  damage = ToByte(p.damageMultiplier.value);
  failures = ToByte(p.failureRate[m].value);
  weather = ToByte(p.weather[m].value);
  flagRules = ToByte(p.flagRules[m].value);

  // The low six bits say which settings the host forces, the higher ones carry values; forcing
  // auto lift (1) with the lift on (1 << 6) gives 65. Masking each value with 1 keeps it out of
  // its neighbour's bit.
  physics = static_cast<uint16_t>((p.forcePhysics.value & 63) | ((p.autoLift.value & 1) << 6) |
                                  ((p.autoBlip.value & 1) << 7) | ((p.halfRate.value & 1) << 8) |
                                  ((p.reconnaissance[m].value & 1) << 10) |
                                  ((p.gridWalkthrough[m].value & 1) << 11) | ((p.formationLap[m].value & 1) << 12));

  // Seconds become whole milliseconds by rounding, because 0.7f times 1000 lies just below 700 and
  // truncation would give 699. The limits come before the cast: 70 s gives 65535 instead of
  // wrapping to 4464.
  long threshold_ms = std::lround(static_cast<double>(p.collisionThreshold.value) * 1000.0);
  if (threshold_ms < 0) threshold_ms = 0;
  if (threshold_ms > 65535) threshold_ms = 65535;
  collisionThreshold_ms = static_cast<uint16_t>(threshold_ms);

  // Writes to the profile as well: the rate is first limited to the setting's range, and the
  // limited value is what gets published.
  p.netDataRate.SetClamped(DataRateForConnection(p.netConnectionType.value));
  dataRate = ToByte(p.netDataRate.value);

  raceLength = p.raceLength[m].value;
  allowedAids = static_cast<int16_t>(p.multiAllowedAids.value & 0xFFFF);

  const FloatSetting& s = p.unsportsmanlikeSensitivitity[m];
  // Spreads the setting's range over 0..255, so the range must not be empty. With a range of 0 to
  // 1, 0.5 gives 127.5, is rounded to 128 and comes back as about 0.502.
  ruleSensitivity =
      ToByte(static_cast<int32_t>(std::lround((s.value - s.minimum) * 255.0f / (s.maximum - s.minimum))));

  SetFlag(kDedicated, gNetComm.IsDedicatedServer());
  SetFlag(kDamageDynamics, p.damageDynamics.value != 0);
}

void SessionSettings::ApplyToSettings() const {
  PlayerFile& p = gPlayerFile;
  constexpr int32_t m = PlayerFile::kMulti;
  const int32_t scene = gServerScenes.FindByFileBase(track);
  // When the track is not found here, the current scene stays and the remaining settings are still
  // applied.
  if (scene >= 0) gServerScenes.MakeCurrent(scene);

  p.opponents[m].SetClamped(opponents);
  p.maxMpPlayers.SetClamped(maxPlayers);
  p.fuelConsumptionMultiplier[m].SetClamped(fuelUsage);
  p.tireWearMultiplier[m].SetClamped(tyreUsage);
  p.damageMultiplier.SetClamped(damage);
  p.failureRate[m].SetClamped(failures);
  // The host's rate lands in the maximum, not in netDataRate, which PackFromSettings derives from
  // the local connection type.
  p.netDataRateMax.SetClamped(dataRate);
  p.weather[m].SetClamped(weather);
  p.flagRules[m].SetClamped(flagRules);
  // A peer's NaN must not reach the setting; the range's low end stands in for it.
  p.raceLength[m].SetClamped(std::isnan(raceLength) ? p.raceLength[m].minimum : raceLength);
  p.multiAllowedAids.SetClamped(allowedAids);  // sign-extended

  // Each of these four is taken over only when its force bit is set; otherwise the player's own
  // choice stays. A word of 0x41 turns auto lift on, 0x40 leaves it alone. The three session
  // phases below have no such gate.
  if (physics & 0x01) p.autoLift.SetClamped((physics >> 6) & 1);
  if (physics & 0x02) p.autoBlip.SetClamped((physics >> 7) & 1);
  if (physics & 0x04) p.halfRate.SetClamped((physics >> 8) & 1);
  if (physics & 0x10) p.collisionThreshold.SetClamped(static_cast<float>(collisionThreshold_ms) * 0.001f);
  p.reconnaissance[m].SetClamped((physics >> 10) & 1);
  p.gridWalkthrough[m].SetClamped((physics >> 11) & 1);
  p.formationLap[m].SetClamped((physics >> 12) & 1);

  FloatSetting& s = p.unsportsmanlikeSensitivitity[m];
  s.SetClamped(s.minimum + (s.maximum - s.minimum) * static_cast<float>(ruleSensitivity) / 255.0f);
  p.damageDynamics.SetClamped(HasFlag(kDamageDynamics) ? 1 : 0);
  // Has to come last: a value put into the multiplayer block after this copy would miss the
  // current one.
  p.SetSettingsType(PlayerFile::kMulti);  // copies the multiplayer block into the current one
}

void SessionSettings::Serialize(uint8_t (&out)[kBytes]) const {
  std::memcpy(out + kHostNameAt, hostName, sizeof hostName);
  std::memcpy(out + kTrackAt, track, sizeof track);
  // The float's bits go through an integer so that WriteU32 can fix their byte order.
  uint32_t length_bits;
  std::memcpy(&length_bits, &raceLength, sizeof length_bits);
  WriteU32(out + kRaceLengthAt, length_bits);
  out[kOpponentsAt] = opponents;
  out[kPlayersAt] = players;
  out[kMaxPlayersAt] = maxPlayers;
  out[kFuelAt] = fuelUsage;
  out[kTyreAt] = tyreUsage;
  out[kDamageAt] = damage;
  out[kFailuresAt] = failures;
  out[kDataRateAt] = dataRate;
  out[kWeatherAt] = weather;
  out[kFlagRulesAt] = flagRules;
  out[kSensitivityAt] = ruleSensitivity;
  out[kFlagsAt] = flags;
  WriteU16(out + kPingAt, ping_ms);
  WriteU16(out + kHostPortAt, hostPort);
  WriteU16(out + kAidsAt, static_cast<uint16_t>(allowedAids));
  WriteU16(out + kPhysicsAt, physics);
  WriteU16(out + kCollisionAt, collisionThreshold_ms);
  out[kReservedAt] = reserved[0];
  out[kReservedAt + 1] = reserved[1];
}

bool SessionSettings::Deserialize(const uint8_t* in, size_t length) {
  // This exact length is what makes each fixed offset below readable, and it is tested before the
  // first field changes.
  if (!in || length != kBytes) return false;
  CopyText(hostName, in + kHostNameAt);
  CopyText(track, in + kTrackAt);
  const uint32_t length_bits = ReadU32(in + kRaceLengthAt);
  std::memcpy(&raceLength, &length_bits, sizeof raceLength);
  opponents = in[kOpponentsAt];
  players = in[kPlayersAt];
  maxPlayers = in[kMaxPlayersAt];
  fuelUsage = in[kFuelAt];
  tyreUsage = in[kTyreAt];
  damage = in[kDamageAt];
  failures = in[kFailuresAt];
  dataRate = in[kDataRateAt];
  weather = in[kWeatherAt];
  flagRules = in[kFlagRulesAt];
  ruleSensitivity = in[kSensitivityAt];
  flags = in[kFlagsAt];
  ping_ms = ReadU16(in + kPingAt);
  hostPort = ReadU16(in + kHostPortAt);
  allowedAids = static_cast<int16_t>(ReadU16(in + kAidsAt));
  physics = ReadU16(in + kPhysicsAt);
  collisionThreshold_ms = ReadU16(in + kCollisionAt);
  reserved[0] = in[kReservedAt];
  reserved[1] = in[kReservedAt + 1];
  return true;
}
