/*
 * Turns a SessionMessage into its wire bytes and back: a packed header word, the time's raw float
 * bits, then the payload. Write and Read mirror each other, so a moved bit field must move in
 * both. Each checks lengths before storing anything, so a failure leaves the output untouched.
 */
#include "net/session_message.h"

#include <cstring>

#include "common/byte_order.h"

bool SessionMessage::Write(uint8_t* out, size_t capacity, size_t& bytes) const {
  if (payloadBytes > kMaxPayload || payloadBytes > 1023 || capacity < kHeaderBytes + payloadBytes) return false;
  // Chat (6) with 5 payload bytes and default fields gives 0x4C06017F.
  const uint32_t header = (static_cast<uint32_t>(slot) & 63u) | ((static_cast<uint32_t>(payloadBytes) & 1023u) << 6) |
                          ((static_cast<uint32_t>(subtype) & 63u) << 16) |
                          ((static_cast<uint32_t>(sessionType) & 15u) << 22) |
                          ((static_cast<uint32_t>(delivery) & 3u) << 26) | ((static_cast<uint32_t>(category) & 15u) << 28);
  uint32_t time_bits;
  std::memcpy(&time_bits, &time_s, sizeof time_bits);
  WriteU32(out, header);
  WriteU32(out + 4, time_bits);
  if (payloadBytes) std::memcpy(out + kHeaderBytes, payload, payloadBytes);
  bytes = kHeaderBytes + payloadBytes;
  return true;
}

bool SessionMessage::Read(const uint8_t* in, size_t length) {
  if (!in || length < kHeaderBytes) return false;
  const uint32_t header = ReadU32(in);
  const uint32_t time_bits = ReadU32(in + 4);
  const size_t n = (header >> 6) & 1023u;
  // The subtraction cannot wrap, as length is at least the header here. Extra bytes after the
  // declared payload are ignored.
  if (n > kMaxPayload || length - kHeaderBytes < n) return false;
  slot = static_cast<int32_t>(header & 63u);
  payloadBytes = n;
  subtype = static_cast<int32_t>((header >> 16) & 63u);
  sessionType = static_cast<int32_t>((header >> 22) & 15u);
  delivery = static_cast<int32_t>((header >> 26) & 3u);
  category = static_cast<int32_t>((header >> 28) & 15u);
  std::memcpy(&time_s, &time_bits, sizeof time_s);
  if (n) std::memcpy(payload, in + kHeaderBytes, n);
  return true;
}
