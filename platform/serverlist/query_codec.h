// The server-list query, its answer and the heartbeat, as bytes.
//
// Query, 10 bytes:
//   0 u8 0xFE | 1 u8 0xFD | 2 u8 0x00 | 3 4 bytes id (echoed as sent)
//   7 u8 server keys | 8 u8 players | 9 u8 teams   (each 0x00 not asked, 0xFF asked)
//
// Answer (at most kMaxAnswerBytes):
//   0 u8 0x00 | 1 4 bytes id
//   then each section asked for, in this order:
//   server keys: "key\0value\0" per key, then 0x00 0x00
//   players:     u8 count | "player_\0" | 0x00 | "name\0" per player | 0x00
//   teams:       0x00 (no team keys)
//
// Heartbeat and leaving, to a master (at most kMaxAnswerBytes):
//   0 u8 type (1 heartbeat, 2 leaving) | "game id\0" | u16 query port, little-endian
//   then the server keys as in the answer ("key\0value\0"..., 0x00 0x00).
//
// Texts in answers: names cut to kMaxNameBytes, other values to kMaxTextBytes,
// control bytes (0-31, 127) removed; an empty name goes as "?", since a reader
// takes an empty name for the end of the list. Players that do not fit are cut
// whole from the end, and the count byte says how many were sent.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/serverlist/query_limits.h"

namespace plat::slist {

inline constexpr size_t kQueryBytes = 10;
inline constexpr uint8_t kQueryMagic[3] = {0xFE, 0xFD, 0x00};
inline constexpr uint8_t kAsked = 0xFF;
inline constexpr uint8_t kHeartbeatType = 1;
inline constexpr uint8_t kLeavingType = 2;

struct KeyValue {
  std::string key;
  std::string value;
};

struct Query {
  uint8_t id[4] = {};
  bool serverKeys = false;
  bool players = false;
  bool teams = false;
};

// Why a datagram got no answer.
enum class QueryDrop : uint8_t { kBudget, kGlobalCap, kShort, kLong, kMagic, kFlags, kSendFailed, kCount };
const char* QueryDropName(QueryDrop why);

// A query of exactly kQueryBytes; false with the reason otherwise.
bool ParseQuery(const uint8_t* data, size_t length, Query& out, QueryDrop& why);
// The plain query our browser sends (every section asked).
void BuildQuery(const uint8_t (&id)[4], uint8_t (&out)[kQueryBytes]);

// The answer into `out` (capacity at least kMaxAnswerBytes); its length.
size_t BuildAnswer(const Query& q, const std::vector<KeyValue>& keys, const std::vector<std::string>& players,
                   uint8_t* out, size_t capacity);
// The heartbeat or leaving datagram; its length (0 when it cannot fit).
size_t BuildHeartbeat(uint8_t type, const char* game_id, uint16_t query_port, const std::vector<KeyValue>& keys,
                      uint8_t* out, size_t capacity);

// An answer as the browser keeps it.
struct Answer {
  uint8_t id[4] = {};
  std::vector<KeyValue> keys;
  std::vector<std::string> players;
  // Value of `key`, or `fallback` when the answer has none.
  std::string Get(const char* key, const char* fallback = "") const;
};
// Reads an answer from any sender: texts cut to their bounds, at most
// kMaxAnswerKeys keys and kMaxAnswerPlayers players kept. False when it is not
// an answer (too short, wrong first byte, over kMaxAnswerBytes, keys unterminated).
bool ParseAnswer(const uint8_t* data, size_t length, Answer& out);

// A name as answers carry it.
std::string CleanName(const std::string& name);

}  // namespace plat::slist
