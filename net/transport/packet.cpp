/*
 * Holds a packet's header as packed bit fields, keeps the set of destinations, and converts
 * packets to and from wire frames. The constructor lays out the fields, and PutField and GetField
 * find the bits through the indexes it keeps. Going out, SetHeader and the payload feed
 * WriteFrame; coming in, ReadFrame runs CheckFrame before it takes any bytes. Reset nulls the
 * destination pointer without deleting anything and CopyFrom leaves it alone, so a packet needs a
 * set attached before it is addressed.
 */
#include "net/transport/packet.h"

#include <algorithm>
#include <cstring>

void DestinationSet::Clear() {
  all_nodes = false;
  addresses_.clear();
  nodes_.clear();
}

void DestinationSet::RemoveNode(int32_t id) {
  nodes_.erase(std::remove(nodes_.begin(), nodes_.end(), id), nodes_.end());
}

bool DestinationSet::AddNode(int32_t id) {
  if (std::find(nodes_.begin(), nodes_.end(), id) != nodes_.end()) return true;
  nodes_.push_back(id);
  return false;
}

bool DestinationSet::Contains(int32_t id) const {
  return all_nodes || std::find(nodes_.begin(), nodes_.end(), id) != nodes_.end();
}

int32_t DestinationSet::NodeAt(int32_t i) const {
  return (i >= 0 && i < NodeCount()) ? nodes_[static_cast<size_t>(i)] : -1;
}

// The pointer goes into the vector, so adding or removing an address can invalidate it.
const NetAddress* DestinationSet::AddressAt(int32_t i) const {
  return (i >= 0 && i < AddressCount()) ? &addresses_[static_cast<size_t>(i)] : nullptr;
}

void DestinationSet::AddAddress(const NetAddress& a) { addresses_.push_back(a); }

// Later addresses move down one place, so a forward loop must look at the same index again after a
// removal.
void DestinationSet::RemoveAddressAt(int32_t i) {
  if (i >= 0 && i < AddressCount()) addresses_.erase(addresses_.begin() + i);
}

void DestinationSet::CopyFrom(const DestinationSet& other) {
  if (this == &other) return;
  all_nodes = other.all_nodes;
  addresses_ = other.addresses_;
  nodes_ = other.nodes_;
}

TransportPacket::TransportPacket() : header_(8, 1, 16, 8) {
  // The order and widths fix the wire positions: 1 + 8 + 1 + 2 + 16 = 28 bits.
  header_.AddField(1, user_field_);
  header_.AddField(8, kind_field_);
  header_.AddField(1, reliable_field_);
  header_.AddField(2, channel_field_);
  header_.AddField(16, value_field_);
  // Reset writes the header through the field indexes, so it must come after the fields are added.
  Reset();
}

void TransportPacket::Reset() {
  SetHeader(1, 0, 0, 0, 0);
  payload.Clear();
  destination = nullptr;
  resend_countdown_ms = 0;
  spare = 0;
  attempts = 0;
  sender = -1;
}

uint32_t TransportPacket::GetField(int32_t index) const {
  BitBuffer::Field f{};
  if (index < 0 || !header_.GetField(static_cast<uint32_t>(index), f)) return 0;
  const uint8_t* d = header_.Data();
  uint32_t v = 0;
  for (uint32_t p = f.first_bit; p < static_cast<uint32_t>(f.first_bit) + f.width_bits; ++p)
    v = v << 1 | ((d[p / 8] >> (p % 8)) & 1u);
  return v;
}

// Kind 13 is 00001101 and starts at bit 1, so its ones land at bits 5, 6 and 8: 0x60 in byte 0 and
// 0x01 in byte 1. Neighbouring fields keep their bits.
void TransportPacket::PutField(int32_t index, uint32_t value) {
  BitBuffer::Field f{};
  if (index < 0 || !header_.GetField(static_cast<uint32_t>(index), f)) return;
  uint8_t* d = header_.Data();
  // Most significant bit first: bit k of the value (from the top) sits at first + k.
  for (uint32_t k = 0; k < f.width_bits; ++k) {
    const uint32_t p = f.first_bit + k;
    const uint32_t bit = (value >> (f.width_bits - 1 - k)) & 1u;
    d[p / 8] = static_cast<uint8_t>((d[p / 8] & ~(1u << (p % 8))) | bit << (p % 8));
  }
}

// Masking drops excess bits instead of rejecting them: value -1 goes in as 0xFFFF and Value()
// returns 65535.
void TransportPacket::SetHeader(uint32_t user, uint32_t kind, uint32_t reliable, uint32_t channel, int32_t value) {
  PutField(user_field_, user & 1u);
  PutField(kind_field_, kind & 0xFFu);
  PutField(reliable_field_, reliable & 1u);
  PutField(channel_field_, channel & 3u);
  PutField(value_field_, static_cast<uint32_t>(value) & 0xFFFFu);
}

void TransportPacket::SetHeaderBytes(const uint8_t* bytes) {
  std::memcpy(header_.Data(), bytes, kHeaderBytes);
  // Bits 28 to 31 are the top half of byte 3, so 0xF3 becomes 0x03.
  header_.Data()[3] &= 0x0F;
}

int32_t TransportPacket::Read(uint8_t* buffer, int32_t capacity, int32_t& length) const {
  length = 0;
  // "Without payload" must not depend on whether a pooled packet held storage before.
  if (!payload.HasStorage() || payload.Length() == 0) return kReadNoStorage;
  if (capacity < payload.Length()) return kReadTooSmall;
  if (payload.Length() > 0) std::memcpy(buffer, payload.Data(), static_cast<size_t>(payload.Length()));
  length = payload.Length();
  return kReadCopied;
}

bool TransportPacket::WriteFrame(uint8_t* out, int32_t capacity, int32_t& written) const {
  written = 0;
  const int32_t n = FrameBytes();
  // Prefix and header take 8 bytes, which leaves at most 1532 for the payload.
  if (n > kMaxFrameBytes || n > capacity) return false;
  WriteU16(out, kHeaderBytes);
  WriteU16(out + 2, static_cast<uint32_t>(payload.Length()));
  std::memcpy(out + 4, header_.Data(), kHeaderBytes);
  if (payload.Length() > 0) std::memcpy(out + 8, payload.Data(), static_cast<size_t>(payload.Length()));
  written = n;
  return true;
}

FrameCheck CheckFrame(const uint8_t* data, int32_t length) {
  if (length > kMaxFrameBytes) return FrameCheck::TooLong;
  // The prefix must be there before the two lengths are read from it; a negative length also ends
  // here.
  if (length < kFramePrefixBytes) return FrameCheck::TooShort;
  const int32_t h = ReadU16(data), n = ReadU16(data + 2);
  if (length != kFramePrefixBytes + h + n) return FrameCheck::LengthMismatch;
  // Only a 4-byte header can come from a correct peer; anything else would reach
  // the game as a made-up user message.
  if (h != kHeaderBytes) return FrameCheck::BadHeaderLength;
  return FrameCheck::Ok;
}

bool TransportPacket::ReadFrame(const uint8_t* frame, int32_t length) {
  if (CheckFrame(frame, length) != FrameCheck::Ok) return false;
  SetHeaderBytes(frame + kFramePrefixBytes);
  return SetPayload(frame + kFramePrefixBytes + kHeaderBytes, ReadU16(frame + 2));
}

bool TransportPacket::CopyFrom(const TransportPacket& other) {
  if (this == &other) return true;
  sender = other.sender;
  std::memcpy(header_.Data(), other.header_.Data(), kHeaderBytes);
  resend_countdown_ms = other.resend_countdown_ms;
  spare = other.spare;
  // A source without storage gives a cleared payload, not a Set of no bytes. The attempts count is
  // not copied, so this packet keeps its own.
  if (!other.payload.HasStorage()) {
    payload.Clear();
    return true;
  }
  return payload.Set(other.payload.Data(), other.payload.Length());
}
