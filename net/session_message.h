// The wire form of the game's event messages between peers, as NetComm builds and
// reads the session ones.
//
// Message, 8 + n bytes, little-endian:
//   0 u32 header: bits 0-5 slot (63 all/none) | 6-15 payload length n | 16-21 subtype
//                 22-25 session type | 26-27 delivery (3 guaranteed, 1 local only)
//                 28-31 category (4 race control / session)
//   4 f32 time (game seconds) | 8 n payload bytes
#pragma once
#include <cstddef>
#include <cstdint>

struct SessionMessage {
  static constexpr size_t kHeaderBytes = 8;
  static constexpr size_t kMaxBytes = 208;  // the receive buffer
  static constexpr size_t kMaxPayload = kMaxBytes - kHeaderBytes;
  static constexpr int32_t kCategorySession = 4;
  static constexpr int32_t kDeliveryGuaranteed = 3;
  static constexpr int32_t kSlotAll = 63;

  enum Subtype : int32_t {
    kNextSession = 2,
    kVerifyRequest = 3,
    kVerify = 4,
    kNextTrack = 5,
    kChat = 6,
    kClosingTrack = 46,
    kOpeningTrack = 47,
  };

  int32_t slot = kSlotAll;
  int32_t subtype = 0;
  int32_t sessionType = 0;
  int32_t delivery = kDeliveryGuaranteed;
  int32_t category = kCategorySession;
  float time_s = 0.0f;
  uint8_t payload[kMaxPayload] = {};
  size_t payloadBytes = 0;

  // The wire bytes; false when the payload does not fit. `bytes` is 8 + payload.
  bool Write(uint8_t* out, size_t capacity, size_t& bytes) const;
  // False when the bytes are shorter than the header or the payload length they declare.
  bool Read(const uint8_t* in, size_t length);
};
