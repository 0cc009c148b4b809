// EventMessage: the fixed 208-byte record that carries vehicle states and race
// events within the program, between peers and into replays.
//
// Record, 208 bytes, little-endian words:
//   0   u32  header (below)
//   4   u32  time (f32, the race clock when posted) or a value
//   8   196  payload; only the first `length` bytes are meaningful
//   204 s32  origin: -1 made locally, else the sending node
//
// Header word, from the least significant bit:
//   0-5 slot (0-48, 63 none) | 6-15 payload length | 16-21 subtype |
//   22-25 session type | 26-27 delivery | 28-31 category
#pragma once
#include <cstddef>
#include <cstdint>

class EventQueue;

namespace event {
inline constexpr size_t kRecordBytes = 208;
inline constexpr size_t kHeadBytes = 8;  // header and time word
inline constexpr int32_t kMaxPayload = 196;
inline constexpr int32_t kOriginOffset = 204;
inline constexpr int32_t kLocalOrigin = -1;
inline constexpr int32_t kNoSlot = 63;

// Categories in use.
inline constexpr int32_t kVehicleState = 1;
inline constexpr int32_t kVehicleEvent = 2;
inline constexpr int32_t kSound = 3;
inline constexpr int32_t kRaceControl = 4;
inline constexpr int32_t kPit = 6;

// Delivery values.
inline constexpr int32_t kOrdinary = 0;
inline constexpr int32_t kWeatherSound = 2;
inline constexpr int32_t kGuaranteed = 3;
}  // namespace event

struct EventMessage {
  uint32_t header = 0;
  uint32_t word1 = 0;
  uint8_t payload[event::kMaxPayload] = {};
  int32_t origin = event::kLocalOrigin;

  // Header fields, decoded by shift and mask.
  int32_t Slot() const { return static_cast<int32_t>(header & 0x3Fu); }
  // The length field as carried (0..1023); a received value can exceed the payload.
  int32_t Length() const { return static_cast<int32_t>((header >> 6) & 0x3FFu); }
  int32_t Subtype() const { return static_cast<int32_t>((header >> 16) & 0x3Fu); }
  int32_t SessionType() const { return static_cast<int32_t>((header >> 22) & 0xFu); }
  int32_t Delivery() const { return static_cast<int32_t>((header >> 26) & 0x3u); }
  int32_t Category() const { return static_cast<int32_t>(header >> 28); }
  // The meaningful payload bytes: the length field, never more than the record holds.
  int32_t PayloadLength() const { return Length() < event::kMaxPayload ? Length() : event::kMaxPayload; }

  float Time() const;
  void SetTime(float t);

  // Builds the header from its fields and the game's current session type:
  // ((((category x 4 + delivery) x 16 + session) x 64 + subtype) x 1024 + length) x 64 + slot.
  // Every field is range-checked first, since an out-of-range value would spill into
  // its neighbour: on a bad argument the record becomes a harmless category-0 message
  // (ignored by every reader), the fault is logged and the result is false.
  bool EncodeHeader(int32_t category, int32_t subtype, int32_t length, int32_t slot, uint32_t time_or_value,
                    int32_t delivery);
  static uint32_t FloatBits(float value);

  // Copies the source's length + 8 bytes and its origin word; the bytes between are
  // not copied and have no meaning.
  void Copy(const EventMessage& source);

  // Reads a record from bytes as stored (header, word 1, then the payload's length
  // bytes). The origin is always `origin`, the node the receiver knows the bytes came
  // from: an origin word inside the bytes is the sender's claim and is never taken,
  // since the per-sender checks are keyed by it. False, with a logged message, when
  // fewer bytes than the header and the payload length need.
  static bool FromBytes(const uint8_t* bytes, size_t size, int32_t origin, EventMessage* out);

  // Bounded little-endian payload reads: false when the field lies past the payload length.
  bool ReadU8(int32_t offset, uint8_t* out) const;
  bool ReadS8(int32_t offset, int8_t* out) const;
  bool ReadS16(int32_t offset, int16_t* out) const;
  bool ReadU32(int32_t offset, uint32_t* out) const;
  bool ReadF32(int32_t offset, float* out) const;

  // A 52-byte vehicle state to its 40-byte network form in place (position in fixed
  // point, orientation as one quaternion word), and back. Bytes 0-27 stay; false, and
  // nothing changes, for any other length.
  bool CompressVehicleState();
  bool ExpandVehicleState();
  void SetLength(int32_t length);

  // Acts on the message by category and subtype (the dispatcher's table).
  void Dispatch() const;
};

static_assert(sizeof(EventMessage) == event::kRecordBytes, "the record is 208 bytes");
