// The session description a host publishes: the data of its transport NodeInfo,
// read by clients and by the online reporting.
//
// SessionSettings, 92 bytes, little-endian:
//   0 char[32] host name (31 used) | 32 char[32] track (scene file base name, 31 used)
//  64 f32 race length | 68 u8 opponents | 69 u8 players | 70 u8 max players
//  71 u8 fuel usage | 72 u8 tyre usage | 73 u8 damage | 74 u8 failures | 75 u8 data rate
//  76 u8 weather | 77 u8 flag rules | 78 u8 rule sensitivity (0..255 over the setting's range)
//  79 u8 flags (bit 0 dedicated, 1 damage dynamics, 2 password required)
//  80 u16 ping ms | 82 u16 host port | 84 i16 allowed aids | 86 u16 physics word
//  88 u16 collision threshold ms | 90 2 bytes reserved
// Physics word: bits 0-5 "Force Physics"; 6 auto lift; 7 auto blip; 8 half rate;
// 10 reconnaissance; 11 grid walkthrough; 12 formation lap.
#pragma once
#include <cstddef>
#include <cstdint>

class SessionSettings {
 public:
  static constexpr size_t kBytes = 92;
  enum Flag : int32_t { kDedicated = 0, kDamageDynamics = 1, kPasswordRequired = 2 };

  SessionSettings() { Init(); }
  void Init();
  void SetFlag(int32_t bit, bool on);
  bool HasFlag(int32_t bit) const;

  // Fills the record from the profile's multiplayer settings; the host name stays.
  void PackFromSettings();
  // Copies the record into the profile, each value clamped to its setting's range.
  void ApplyToSettings() const;

  void Serialize(uint8_t (&out)[kBytes]) const;
  // Valid only at exactly kBytes; false (record unchanged) otherwise.
  bool Deserialize(const uint8_t* in, size_t length);

  char hostName[32];
  char track[32];
  float raceLength;
  uint8_t opponents;
  uint8_t players;
  uint8_t maxPlayers;
  uint8_t fuelUsage;
  uint8_t tyreUsage;
  uint8_t damage;
  uint8_t failures;
  uint8_t dataRate;
  uint8_t weather;
  uint8_t flagRules;
  uint8_t ruleSensitivity;
  uint8_t flags;
  uint16_t ping_ms;
  uint16_t hostPort;
  int16_t allowedAids;
  uint16_t physics;
  uint16_t collisionThreshold_ms;
  uint8_t reserved[2];
};

// The data rate a connection class sends at: "Net Connection Type" 1 → 8, 2 → 12,
// 3 → 14, 4 → 32, anything else 6.
int32_t DataRateForConnection(int32_t connection_type);
