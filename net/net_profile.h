// The player-profile settings the multiplayer layer and the dedicated server read
// and write, each with the default and range of the profile's table. Writes clamp
// to the range, as the profile's own setters do.
// (Local stand-in until PlayerFile carries its typed settings; the values below are
// the profile's defaults and ranges. Only the multiplayer block, Settings Type 5,
// is kept: the server never runs another mode.)
#pragma once
#include <cstdint>

struct NetIntSetting {
  int32_t value;
  int32_t def;
  int32_t min;
  int32_t max;
  void SetClamped(int32_t v) { value = v < min ? min : (v > max ? max : v); }
};

struct NetFloatSetting {
  float value;
  float def;
  float min;
  float max;
  // A NaN (from a peer's record) becomes the minimum.
  void SetClamped(float v) { value = !(v >= min) ? min : (v > max ? max : v); }
};

class NetProfile {
 public:
  // Section "Multiplayer Options".
  NetIntSetting portStart{13433, 13433, 1025, 65535};
  NetIntSetting dedicatedTargetRate{512, 512, 32, 1024};
  NetIntSetting maxMPPlayers{16, 16, 2, 48};
  NetIntSetting netConnectionType{4, 4, 0, 4};
  NetIntSetting netDataRate{12, 12, 6, 32};
  NetIntSetting netDataRateMax{12, 12, 6, 32};
  NetIntSetting netFlushThreshold{472, 472, 0, 1024};
  NetIntSetting netLazyFlush{0, 0, 0, 1};
  NetIntSetting throttling{1, 1, 0, 1};
  NetIntSetting throttleUpstreamOverride{-1, -1, -1, 100000000};
  NetIntSetting uniqueVehicleCheck{0, 0, 0, 1};
  NetIntSetting closedMPQualifySessions{1, 1, 0, 1};
  NetIntSetting announceHost{1, 1, 0, 1};
  NetIntSetting multiAllowedAids{-1, -1, INT32_MIN, INT32_MAX};
  NetIntSetting forcePhysics{16, 16, 0, 31};
  NetFloatSetting collisionThreshold{0.3f, 0.3f, 0.1f, 10.0f};

  // Settings read by several subsystems.
  NetIntSetting settingsType{0, 0, 0, 8};
  NetIntSetting autoLift{0, 0, 0, 1};
  NetIntSetting autoBlip{1, 1, 0, 1};
  NetIntSetting halfRate{1, 1, 0, 1};
  NetIntSetting damageMultiplier{100, 100, 0, 200};
  NetIntSetting damageDynamics{1, 1, 0, 1};
  NetIntSetting fidelityUnilateralNeutralizer{0, 0, 0, 9999};

  // The multiplayer block ("MULTI " keys).
  NetIntSetting opponents{0, 0, 0, 47};
  NetFloatSetting raceLength{0.1f, 0.1f, 0.001f, 1.0f};
  NetIntSetting fuelConsumption{1, 1, 0, 7};
  NetIntSetting tireWear{1, 1, 0, 7};
  NetIntSetting failureRate{2, 2, 0, 3};
  NetIntSetting weather{2, 2, 0, 5};
  NetIntSetting flagRules{2, 2, 0, 2};
  NetFloatSetting unsportsmanlikeSensitivity{1.5f, 1.5f, 0.1f, 10.0f};
  NetIntSetting reconnaissance{0, 0, 0, 12};
  NetIntSetting gridWalkthrough{0, 0, 0, 1};
  NetIntSetting formationLap{0, 0, 0, 1};

  // "Multi Allowed Aids": one bit per driving aid; only while Settings Type is 5.
  void SetMultiplayerAidAllowed(int32_t bit, bool allowed);

  void ResetForTest() { *this = NetProfile{}; }
};

extern NetProfile gNetProfile;
