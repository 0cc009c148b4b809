/*
 * Builds, copies, parses and reads the fixed event record. A local message gets its header from
 * EncodeHeader and its payload from the poster, while received bytes come in through FromBytes,
 * which bounds the length before it copies the payload. The typed reads stop at PayloadLength, so
 * a false result tells a handler that the field is absent. CompressVehicleState shortens a full
 * vehicle state in place for the network and ExpandVehicleState brings it back to full length.
 */
#include "race/event_message.h"

#include <atomic>
#include <cstring>

#include "common/byte_order.h"
#include "common/trace.h"
#include "race/event_dispatch.h"
#include "race/vehicle_snapshot.h"
#include "shell/game.h"

namespace {

bool InRange(int32_t v, int32_t lo, int32_t hi) { return v >= lo && v <= hi; }

// Received bytes come from peers: their faults are logged as the entry check's are.
std::atomic<uint64_t> gBadRecords{0};

// fetch_add returns the count before this fault, so the added 1 numbers the first fault 1; faults
// 1 to 8 are logged, then 16, 32 and so on.
bool LogBadRecord() { return LogThisOccurrence(gBadRecords.fetch_add(1, std::memory_order_relaxed) + 1); }

}  // namespace

float EventMessage::Time() const {
  float t;
  std::memcpy(&t, &word1, sizeof t);
  return t;
}

void EventMessage::SetTime(float t) { word1 = FloatBits(t); }

uint32_t EventMessage::FloatBits(float value) {
  uint32_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

bool EventMessage::EncodeHeader(int32_t category, int32_t subtype, int32_t length, int32_t slot,
                                uint32_t time_or_value, int32_t delivery) {
  const int32_t session = gGame.sessionType;
  // Word 1 and the origin are set before the range check, so a refused message carries them too,
  // under a zero header.
  word1 = time_or_value;
  origin = event::kLocalOrigin;
  if (!InRange(category, 0, 15) || !InRange(delivery, 0, 3) || !InRange(session, 0, 15) ||
      !InRange(subtype, 0, 63) || !InRange(length, 0, event::kMaxPayload) || !InRange(slot, 0, 63)) {
    header = 0;
    SW_TRACE(1, "EventMessage::EncodeHeader: field out of range (category %d subtype %d length %d slot %d "
                "delivery %d session %d)",
             category, subtype, length, slot, delivery, session);
    return false;
  }
  // Each multiplication makes room for the next field. Category 2, delivery 3, session 0, subtype
  // 7, length 10 and slot 5 give 0x2C070285.
  const uint32_t h = ((((static_cast<uint32_t>(category) * 4 + static_cast<uint32_t>(delivery)) * 16 +
                        static_cast<uint32_t>(session)) * 64 + static_cast<uint32_t>(subtype)) * 1024 +
                      static_cast<uint32_t>(length)) * 64 + static_cast<uint32_t>(slot);
  header = h;
  return true;
}

void EventMessage::Copy(const EventMessage& source) {
  header = source.header;
  word1 = source.word1;
  // PayloadLength caps the copy: a length field of 1023 still copies 196 bytes.
  std::memcpy(payload, source.payload, static_cast<size_t>(source.PayloadLength()));
  origin = source.origin;
}

bool EventMessage::FromBytes(const uint8_t* bytes, size_t size, int32_t origin_word, EventMessage* out) {
  if (!out) return false;
  if (!bytes || size < event::kHeadBytes) {
    if (LogBadRecord()) SW_TRACE(1, "Event message of %zu bytes has no header", size);
    return false;
  }
  // Parsed into a local record, so a refusal leaves the caller's record as it was and payload
  // bytes past the length are zero.
  EventMessage m;
  m.header = ::ReadU32(bytes);
  m.word1 = ::ReadU32(bytes + 4);
  const size_t length = static_cast<size_t>(m.Length());
  // The first test bounds the copy by the record, the second by the input: length 40 needs at
  // least 48 bytes, and surplus input is ignored.
  if (length > static_cast<size_t>(event::kMaxPayload) || size < event::kHeadBytes + length) {
    if (LogBadRecord()) SW_TRACE(1, "Event message length %zu does not fit its %zu bytes", length, size);
    return false;
  }
  std::memcpy(m.payload, bytes + event::kHeadBytes, length);
  m.origin = origin_word;
  *out = m;
  return true;
}

bool EventMessage::ReadU8(int32_t offset, uint8_t* out) const {
  if (offset < 0 || offset + 1 > PayloadLength()) return false;
  *out = payload[offset];
  return true;
}

bool EventMessage::ReadS8(int32_t offset, int8_t* out) const {
  uint8_t b;
  if (!ReadU8(offset, &b)) return false;
  *out = static_cast<int8_t>(b);
  return true;
}

bool EventMessage::ReadS16(int32_t offset, int16_t* out) const {
  if (offset < 0 || offset + 2 > PayloadLength()) return false;
  *out = static_cast<int16_t>(ReadU16(payload + offset));
  return true;
}

bool EventMessage::ReadU32(int32_t offset, uint32_t* out) const {
  // With a payload of 8 bytes, offset 4 is the last that succeeds; offset 5 would end at byte 9.
  if (offset < 0 || offset + 4 > PayloadLength()) return false;
  *out = ::ReadU32(payload + offset);
  return true;
}

bool EventMessage::ReadF32(int32_t offset, float* out) const {
  uint32_t bits;
  if (!ReadU32(offset, &bits)) return false;
  std::memcpy(out, &bits, sizeof bits);
  return true;
}

void EventMessage::SetLength(int32_t length) {
  header = (header & ~(0x3FFu << 6)) | (static_cast<uint32_t>(length) & 0x3FFu) << 6;
}

bool EventMessage::CompressVehicleState() {
  if (Length() != snapshot::kFullBytes) return false;
  // All six floats are read first, because the packed words overwrite bytes 28-39, where the
  // position lies.
  float p[3], a[3];
  for (int i = 0; i < 3; ++i) {
    p[i] = ::ReadF32(payload + 28 + 4 * i);
    a[i] = ::ReadF32(payload + 40 + 4 * i);
  }
  uint32_t wp, wq;
  snapshot::EncodePosition(p, &wp, &wq);
  WriteU32(payload + 28, wp);
  WriteU32(payload + 32, wq);
  WriteU32(payload + 36, snapshot::EncodeAngles(a));
  std::memset(payload + 40, 0, 12);
  SetLength(snapshot::kNetworkBytes);
  return true;
}

bool EventMessage::ExpandVehicleState() {
  if (Length() != snapshot::kNetworkBytes) return false;
  // Both are decoded before any write, since the position's floats land on the three packed words.
  float p[3], a[3];
  snapshot::DecodePosition(::ReadU32(payload + 28), ::ReadU32(payload + 32), p);
  snapshot::DecodeAngles(::ReadU32(payload + 36), a);
  for (int i = 0; i < 3; ++i) {
    WriteF32(payload + 28 + 4 * i, p[i]);
    WriteF32(payload + 40 + 4 * i, a[i]);
  }
  SetLength(snapshot::kFullBytes);
  return true;
}

void EventMessage::Dispatch() const { gEventDispatcher.Dispatch(*this); }
