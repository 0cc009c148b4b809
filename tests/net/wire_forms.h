// Wire forms the network tests build field by field, apart from the program's codecs.
#pragma once
#include <cstdint>
#include <cstdio>
#include <vector>

#include "common/byte_order.h"
#include "net/player_slot_info.h"

namespace nettest {

// An event message as it travels: the 32-bit header word, the time word, the payload.
inline std::vector<uint8_t> Wire(int32_t category, int32_t subtype, int32_t length, int32_t slot, int32_t session,
                                 int32_t delivery, float time = 1.0f, const std::vector<uint8_t>& payload = {}) {
  std::vector<uint8_t> b(8 + static_cast<size_t>(length), 0);
  const uint32_t h = static_cast<uint32_t>(slot) | static_cast<uint32_t>(length) << 6 |
                     static_cast<uint32_t>(subtype) << 16 | static_cast<uint32_t>(session) << 22 |
                     static_cast<uint32_t>(delivery) << 26 | static_cast<uint32_t>(category) << 28;
  WriteU32(b.data(), h);
  WriteF32(b.data() + 4, time);
  for (size_t i = 0; i < payload.size() && 8 + i < b.size(); ++i) b[8 + i] = payload[i];
  return b;
}

// A player's record (kind 2) as a node publishes it.
inline std::vector<uint8_t> Record(uint8_t flags, int8_t place, const char* vehicle = "", const char* name = "") {
  PlayerSlotInfo r;
  r.kind = 2;
  std::snprintf(r.vehicle, sizeof r.vehicle, "%s", vehicle);
  std::snprintf(r.name, sizeof r.name, "%s", name);
  r.flags = flags;
  r.place = place;
  uint8_t bytes[PlayerSlotInfo::kBytes];
  r.Serialize(bytes);
  return std::vector<uint8_t>(bytes, bytes + sizeof bytes);
}

}  // namespace nettest
