// A session's published description and a node's record in the node table.
//
// Serialized NodeInfo (messages 2 and 10), little-endian unless noted, 47 + n bytes:
//   0 u32 stamp | 4 char[32] name | 36 u8 flag1 | 37 u8 flag2 | 38 u8 flag3
//   39 u8 maximum nodes | 40 u8 data length n | 41 n data
//   41+n u16 UDP port (network order) | 43+n u32 IPv4 address (network order)
// Serialized NodeRecord (message 8), T = data length + 11:
//   0 u16 T | 2 T-11 data | T-9 i32 kind | T-5 i32 id | T-1 u8 index
#pragma once
#include <cstdint>

#include "net/transport/byte_block.h"
#include "net/transport/net_address.h"

class NodeInfo {
 public:
  static constexpr int32_t kNameBytes = 32;
  static constexpr int32_t kMaxData = 255;
  static constexpr int32_t kFixedBytes = 47;

  NodeInfo() { Reset(); }
  void Reset();
  void CopyFrom(const NodeInfo& o) { *this = o; }
  // Copies up to 255 bytes and sets the data length.
  void SetData(const uint8_t* data, int32_t length);
  // Copies data-length bytes into buffer when they fit; the length copied.
  int32_t GetData(uint8_t* buffer, int32_t capacity) const;
  void SetName(const char* name);
  int32_t SerializedSize() const { return kFixedBytes + data_length; }
  // Writes SerializedSize() bytes; false when `capacity` is smaller.
  bool Serialize(uint8_t* out, int32_t capacity) const;
  // False (this unchanged) when the bytes are shorter than the record they declare.
  bool Deserialize(const uint8_t* in, int32_t length);

  uint32_t stamp = 0;  // a float's bits in answers to host searches
  char name[kNameBytes] = {};
  uint8_t flag1 = 1, flag2 = 0, flag3 = 0;
  uint8_t max_nodes = 0;
  uint8_t data_length = 0;
  uint8_t data[kMaxData] = {};
  NetAddress address;  // the node's UDP address as the receiver saw it
};

struct Connection;

struct NodeRecord {
  ByteBlock data;
  int32_t kind = 0;  // 1 member, 2 host, 0 none
  int32_t id = -1;
  uint8_t index = 0;
  uint8_t change_counter = 0;
  Connection* connection = nullptr;

  void CopyFrom(const NodeRecord& o) {
    data.CopyFrom(o.data);
    kind = o.kind;
    id = o.id;
    index = o.index;
    change_counter = o.change_counter;
  }
};

constexpr int32_t kNodeRecordFixedBytes = 11;
constexpr int32_t kMaxNodeRecordPayload = 768;
// Writes the record; the byte count, or 0 when it does not fit in `capacity`.
int32_t SerializeNodeRecord(const NodeRecord& r, uint8_t* out, int32_t capacity);
// Reads a record from a message-8 payload: T must be at least 11 and lie within
// the payload. On success `out` holds data, kind, id and index.
bool DeserializeNodeRecord(const uint8_t* in, int32_t length, NodeRecord& out);
