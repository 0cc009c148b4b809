// The session subtypes of race-control messages (category 4) between peers.
#pragma once
#include <cstdint>

namespace session {
enum Subtype : int32_t {
  kNextSession = 2,
  kVerifyRequest = 3,
  kVerify = 4,
  kNextTrack = 5,
  kChat = 6,
  kBoot = 32,
  kCheckSeeds = 35,
  kCheckReply = 36,
  kClosingTrack = 46,
  kOpeningTrack = 47,
  kVehicleRequest = 48,
  kVehicleAccepted = 49,
  kVehicleRefused = 50,
  kClockCheck = 51,
};
// The send kinds of NetComm::SendMessage: the transport channel and its immediate flag.
enum Kind : int32_t { kKindPlain = 0, kKindTraffic = 1, kKindReply = 2 };
// Values travelling with a message: a node's own traffic, a host's relay, scheduled sends.
inline constexpr int32_t kValueOwn = 2000;
inline constexpr int32_t kValueRelay = 1000;
inline constexpr int32_t kValueScheduled = 500;
// The payload of a verify answer: the place and 48 best lap times.
inline constexpr int32_t kVerifyBytes = 4 + 4 * 48;
// The unit of a clock check's latency figure (subtype 51), in seconds.
inline constexpr double kClockCheckUnit_s = 0.00025;
}  // namespace session
