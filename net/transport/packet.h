// The transport packet, its 28-bit header and the frame on the wire.
//
// Header (4 bytes), fields in this order, each stored most significant bit first
// at its position; bit position p is bit (p mod 8) of byte p / 8, bit 0 the least
// significant; values masked to the field width; bits 28-31 are 0:
//   pos 0  user (1 bit)    1 user message, 0 system message
//   pos 1  kind (8 bits)   system message kind 1-15, 0 for user messages
//   pos 9  reliable (1)    goes over the TCP connection, never bundled
//   pos 10 channel (2)     carried unchanged
//   pos 12 value (16)      carried
//
// Frame, little-endian, the same in a datagram and in the TCP stream:
//   0 u16 header length (4) | 2 u16 payload length | 4 header | 4+h payload
// accepted only when the total is exactly 4 + h + n and at most 1540 bytes.
#pragma once
#include <cstdint>
#include <vector>

#include "common/bit_buffer.h"
#include "common/byte_order.h"
#include "net/transport/byte_block.h"
#include "net/transport/net_address.h"

constexpr int32_t kHeaderBytes = 4;
constexpr int32_t kFramePrefixBytes = 4;
constexpr int32_t kMaxFrameBytes = 1540;

// Where an outgoing message goes: every node, or the listed addresses and node ids.
class DestinationSet {
 public:
  bool all_nodes = false;  // written directly by the user

  void Clear();
  void RemoveNode(int32_t id);
  // Adds the id when absent; true when it was present already.
  bool AddNode(int32_t id);
  bool Contains(int32_t id) const;
  int32_t NodeCount() const { return static_cast<int32_t>(nodes_.size()); }
  int32_t NodeAt(int32_t i) const;
  int32_t AddressCount() const { return static_cast<int32_t>(addresses_.size()); }
  const NetAddress* AddressAt(int32_t i) const;
  void AddAddress(const NetAddress& a);
  void RemoveAddressAt(int32_t i);
  void CopyFrom(const DestinationSet& other);

 private:
  std::vector<NetAddress> addresses_;
  std::vector<int32_t> nodes_;
};

// Result of TransportPacket::Read.
enum PacketReadResult : int32_t { kReadCopied = 0, kReadNoStorage = 1, kReadTooSmall = 4 };

// Result of checking a received frame.
enum class FrameCheck : uint8_t { Ok, TooLong, TooShort, LengthMismatch, BadHeaderLength };

class TransportPacket {
 public:
  TransportPacket();
  TransportPacket(const TransportPacket&) = delete;
  TransportPacket& operator=(const TransportPacket&) = delete;

  // user 1, kind 0, reliable 0, channel 0, value 0; no payload, no destination.
  void Reset();
  void SetHeader(uint32_t user, uint32_t kind, uint32_t reliable, uint32_t channel, int32_t value);
  bool SetPayload(const uint8_t* data, int32_t length) { return payload.Set(data, length); }
  // kReadCopied with the payload copied, kReadTooSmall (buffer untouched) or
  // kReadNoStorage when there is no payload at all.
  int32_t Read(uint8_t* buffer, int32_t capacity, int32_t& length) const;

  uint32_t User() const { return GetField(user_field_); }
  uint32_t Kind() const { return GetField(kind_field_); }
  uint32_t Reliable() const { return GetField(reliable_field_); }
  uint32_t Channel() const { return GetField(channel_field_); }
  uint32_t Value() const { return GetField(value_field_); }
  const uint8_t* HeaderBytes() const { return header_.Data(); }
  // Copies 4 header bytes in (masking the 4 unused bits).
  void SetHeaderBytes(const uint8_t* bytes);

  int32_t FrameBytes() const { return kFramePrefixBytes + kHeaderBytes + payload.Length(); }
  // Writes the frame; false (nothing written) when it would pass 1540 bytes or `capacity`.
  bool WriteFrame(uint8_t* out, int32_t capacity, int32_t& written) const;
  // Fills header and payload from a frame that passed CheckFrame.
  bool ReadFrame(const uint8_t* frame, int32_t length);
  // Copies sender, payload, header, countdown and spare from another packet.
  bool CopyFrom(const TransportPacket& other);

  int32_t attempts = 0;
  int32_t sender = -1;
  ByteBlock payload;
  DestinationSet* destination = nullptr;
  int32_t resend_countdown_ms = 0;
  int32_t spare = 0;

 private:
  uint32_t GetField(int32_t index) const;
  void PutField(int32_t index, uint32_t value);

  BitBuffer header_;
  int32_t user_field_ = -1, kind_field_ = -1, reliable_field_ = -1, channel_field_ = -1, value_field_ = -1;
};

// Checks a received frame's lengths. Ok only for a frame of exactly 4 + h + n bytes,
// at most 1540, whose header length h is 4.
FrameCheck CheckFrame(const uint8_t* data, int32_t length);
