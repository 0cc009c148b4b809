// Unreliable user messages collected per destination node and sent as one system
// message 13. Entry layout, back to back in the buffer and in the message payload:
//   0 u8 header length h (4) | 1 h header bytes | 1+h u8 payload length n | 2+h n payload
#pragma once
#include <cstdint>

class TransportCore;
class TransportPacket;

class MessageBundle {
 public:
  static constexpr int32_t kBufferBytes = 1024;
  static constexpr int32_t kMaxEntryPayload = 255;
  static constexpr int32_t kResetValue = 500;

  // Length, count and spare 0, value 500; the node stays.
  void Reset();
  // Adds a user message (see the layout above), sending the bundle first when the
  // message would take it to the owner's limit.
  void Add(const TransportPacket& packet);
  // Queues the bundle as one packet when it holds at least `min_length` bytes (and
  // any at all). True when a packet was queued.
  bool Send(int32_t min_length);

  uint8_t buffer[kBufferBytes] = {};
  int32_t length = 0;
  int32_t spare = 0;
  int32_t count = 0;
  int32_t value = kResetValue;
  int32_t node = -1;  // -1: free
  TransportCore* owner = nullptr;
};
