/*
 * Converts a PlayerSlotInfo to and from its fixed 116-byte wire form. Serialize and Deserialize
 * share one table of offsets, so both sides of the format change together, and numbers pass
 * through the byte-order helpers instead of a copy of the struct. Clear gives the empty state that
 * the constructor also uses.
 */
#include "net/player_slot_info.h"

#include <cstring>

#include "common/byte_order.h"

namespace {
constexpr size_t kKindAt = 0;
constexpr size_t kNameAt = 4;
constexpr size_t kVehicleAt = 36;
constexpr size_t kPaintAt = 68;
constexpr size_t kPlaceAt = 100;
constexpr size_t kClassAt = 101;
constexpr size_t kReserved102At = 102;
constexpr size_t kReserved103At = 103;
constexpr size_t kReserved104At = 104;
constexpr size_t kFlagsAt = 112;
constexpr size_t kReserved113At = 113;
// Ties the offset table to the record size: 113 + 3 = 116. A field added or widened at the end
// without a new kBytes stops the build.
static_assert(kReserved113At + 3 == PlayerSlotInfo::kBytes);

void CopyText(char (&dest)[32], const uint8_t* src) {
  std::memcpy(dest, src, sizeof dest);
  dest[sizeof dest - 1] = 0;  // a peer's text may lack its terminator
}
}  // namespace

void PlayerSlotInfo::Clear() {
  kind = 0;
  std::memset(name, 0, sizeof name);
  std::memset(vehicle, 0, sizeof vehicle);
  std::memset(paint, 0, sizeof paint);
  // -1 means no place, since 0 is a real one. It travels as byte 255 and the int8_t cast in
  // Deserialize turns it back into -1.
  place = -1;
  connectionClass = 0;
  reserved102 = 255;
  reserved103 = 0;
  std::memset(reserved104, 0, sizeof reserved104);
  flags = 0;
  std::memset(reserved113, 0, sizeof reserved113);
}

void PlayerSlotInfo::Serialize(uint8_t (&out)[kBytes]) const {
  WriteU32(out + kKindAt, static_cast<uint32_t>(kind));
  std::memcpy(out + kNameAt, name, sizeof name);
  std::memcpy(out + kVehicleAt, vehicle, sizeof vehicle);
  std::memcpy(out + kPaintAt, paint, sizeof paint);
  out[kPlaceAt] = static_cast<uint8_t>(place);
  out[kClassAt] = connectionClass;
  out[kReserved102At] = reserved102;
  out[kReserved103At] = reserved103;
  std::memcpy(out + kReserved104At, reserved104, sizeof reserved104);
  out[kFlagsAt] = flags;
  std::memcpy(out + kReserved113At, reserved113, sizeof reserved113);
}

bool PlayerSlotInfo::Deserialize(const uint8_t* in, size_t length) {
  // Checked before the first field is written, which is what leaves the record whole on failure.
  if (!in || length != kBytes) return false;
  kind = static_cast<int32_t>(ReadU32(in + kKindAt));
  CopyText(name, in + kNameAt);
  CopyText(vehicle, in + kVehicleAt);
  CopyText(paint, in + kPaintAt);
  place = static_cast<int8_t>(in[kPlaceAt]);
  connectionClass = in[kClassAt];
  reserved102 = in[kReserved102At];
  reserved103 = in[kReserved103At];
  std::memcpy(reserved104, in + kReserved104At, sizeof reserved104);
  flags = in[kFlagsAt];
  std::memcpy(reserved113, in + kReserved113At, sizeof reserved113);
  return true;
}
