/*
 * Turns session descriptions and node records into message bytes and back, at the offsets given in
 * the header. The writers test the capacity before the first byte goes out, and the readers test
 * the declared length against the bytes received before they fill their target. In NodeInfo,
 * data_length both sizes the serialized form and places the address behind the data.
 */
#include "net/transport/node_info.h"

#include <cstring>

#include "net/transport/packet.h"

void NodeInfo::Reset() {
  stamp = 0;
  std::memset(name, 0, sizeof name);
  flag1 = 1;
  flag2 = flag3 = 0;
  max_nodes = 0;
  data_length = 0;
  std::memset(data, 0, sizeof data);
  address = NetAddress{};
}

// Null data or a negative length gives length 0, and 300 bytes are cut to 255 so that the length
// fits its byte. Old bytes past data_length stay in the array.
void NodeInfo::SetData(const uint8_t* d, int32_t length) {
  if (!d || length < 0) length = 0;
  if (length > kMaxData) length = kMaxData;
  if (length > 0) std::memcpy(data, d, static_cast<size_t>(length));
  data_length = static_cast<uint8_t>(length);
}

int32_t NodeInfo::GetData(uint8_t* buffer, int32_t capacity) const {
  if (!buffer || capacity < data_length) return 0;
  std::memcpy(buffer, data, data_length);
  return data_length;
}

void NodeInfo::SetName(const char* text) {
  std::memset(name, 0, sizeof name);
  // strncpy adds no terminator after 31 characters; the cleared last byte supplies it.
  if (text) std::strncpy(name, text, kNameBytes - 1);
}

bool NodeInfo::Serialize(uint8_t* out, int32_t capacity) const {
  if (capacity < SerializedSize()) return false;
  WriteU32(out, stamp);
  std::memcpy(out + 4, name, kNameBytes);
  out[4 + kNameBytes - 1] = 0;
  out[36] = flag1;
  out[37] = flag2;
  out[38] = flag3;
  out[39] = max_nodes;
  out[40] = data_length;
  std::memcpy(out + 41, data, data_length);
  uint8_t* tail = out + 41 + data_length;
  WriteU16BE(tail, address.port);
  WriteU32BE(tail + 2, address.ip);
  return true;
}

bool NodeInfo::Deserialize(const uint8_t* in, int32_t length) {
  if (!in || length < kFixedBytes) return false;
  const int32_t n = in[40];
  if (length < kFixedBytes + n) return false;
  stamp = ReadU32(in);
  std::memcpy(name, in + 4, kNameBytes);
  name[kNameBytes - 1] = 0;  // a peer's name is always terminated here
  flag1 = in[36];
  flag2 = in[37];
  flag3 = in[38];
  max_nodes = in[39];
  data_length = static_cast<uint8_t>(n);
  std::memset(data, 0, sizeof data);
  std::memcpy(data, in + 41, static_cast<size_t>(n));
  const uint8_t* tail = in + 41 + n;
  address.port = ReadU16BE(tail);
  address.ip = ReadU32BE(tail + 2);
  return true;
}

// With 5 data bytes T is 16: data at 2 to 6, kind at 7, id at 11, index at 15.
int32_t SerializeNodeRecord(const NodeRecord& r, uint8_t* out, int32_t capacity) {
  const int32_t n = r.data.Length();
  const int32_t t = n + kNodeRecordFixedBytes;
  if (t > 0xFFFF || capacity < t) return 0;
  WriteU16(out, static_cast<uint32_t>(t));
  if (n > 0) std::memcpy(out + 2, r.data.Data(), static_cast<size_t>(n));
  WriteU32(out + t - 9, static_cast<uint32_t>(r.kind));
  WriteU32(out + t - 5, static_cast<uint32_t>(r.id));
  out[t - 1] = r.index;
  return t;
}

bool DeserializeNodeRecord(const uint8_t* in, int32_t length, NodeRecord& out) {
  if (!in || length < 2) return false;
  const int32_t t = ReadU16(in);
  if (t < kNodeRecordFixedBytes || t > length) return false;
  // The connection and change counter in out are left alone.
  if (!out.data.Set(in + 2, t - kNodeRecordFixedBytes)) return false;
  out.kind = static_cast<int32_t>(ReadU32(in + t - 9));
  out.id = static_cast<int32_t>(ReadU32(in + t - 5));
  out.index = in[t - 1];
  return true;
}
