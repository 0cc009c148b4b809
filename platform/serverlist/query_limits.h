// The numbers that bound what the query port and the browser take and give. Tests
// read them from here.
//
// A plain query carries nothing the server chose, so a spoofed one could aim an
// answer many times its size at any address. Stock query clients send only that
// query and expect the answer at once, so instead of a challenge the bytes that
// reach one address are bounded: a per-address byte budget (keyed by IP, not port)
// checked before any parsing, and a global cap on answers.
#pragma once
#include <cstddef>
#include <cstdint>

namespace plat::slist {

// Largest answer: one datagram that crosses any path unfragmented.
inline constexpr size_t kMaxAnswerBytes = 1400;
// Longer datagrams are not queries.
inline constexpr size_t kMaxQueryBytes = 32;
// Per address: two full answers a second, the burst the same. A query goes on only
// while the address's budget holds a full answer; the bytes sent are charged.
inline constexpr double kAddressBytesPerSecond = 2.0 * kMaxAnswerBytes;
inline constexpr double kAddressBurstBytes = 2.0 * kMaxAnswerBytes;
// Addresses with a budget of their own; beyond that they share one.
inline constexpr int32_t kAddressTable = 1024;
// Answers to everybody together, per second (the burst the same).
inline constexpr double kAnswersPerSecond = 256.0;
// Datagrams read per processing step; the kernel drops what waits beyond them.
inline constexpr int32_t kDatagramsPerStep = 64;
// Ports a LAN update scans and the query port may take, from the first one.
inline constexpr int32_t kPortRange = 100;
// Keys, players and texts the browser keeps from one answer, and servers in its list.
inline constexpr int32_t kMaxAnswerKeys = 32;
inline constexpr int32_t kMaxAnswerPlayers = 64;
inline constexpr size_t kMaxTextBytes = 63;
inline constexpr int32_t kMaxListedServers = 512;
// A probe the browser sent counts as out until an answer or this long.
inline constexpr int64_t kProbeTimeout_us = 2000000;
// Player names as answers carry them.
inline constexpr size_t kMaxNameBytes = 31;
// Drop notes a reason may log per interval.
inline constexpr int64_t kDropNoteInterval_us = 10000000;

}  // namespace plat::slist
