/*
 * Holds the one shared settings object and edits single bits of its aid mask, in unsigned
 * arithmetic so bit 31 works too.
 */
#include "net/net_profile.h"

NetProfile gNetProfile;

void NetProfile::SetMultiplayerAidAllowed(int32_t bit, bool allowed) {
  if (settingsType.value != 5 || bit < 0 || bit > 31) return;
  const uint32_t mask = 1u << bit;
  uint32_t bits = static_cast<uint32_t>(multiAllowedAids.value);
  bits = allowed ? (bits | mask) : (bits & ~mask);
  multiAllowedAids.value = static_cast<int32_t>(bits);
}
