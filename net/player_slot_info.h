// The record every node publishes as its node data in the transport: who it is,
// what it drives, which vehicle place it holds and whether it is ready.
//
// PlayerSlotInfo, 116 bytes, little-endian:
//   0 i32 kind (2 player, 0 none: the dedicated server's "[Server]" record)
//   4 char[32] name | 36 char[32] vehicle file base name ("" = no car)
//  68 char[32] paint scheme base name | 100 i8 place (0..47, -1 none)
// 101 u8 connection class ("Net Connection Type") | 102 u8 reserved (255 when cleared)
// 103 1 byte reserved | 104 8 bytes reserved (0 when cleared)
// 112 u8 flags (bit 0 server node, 1 ready, 2 loading) | 113 3 bytes reserved
#pragma once
#include <cstddef>
#include <cstdint>

struct PlayerSlotInfo {
  static constexpr size_t kBytes = 116;
  static constexpr uint8_t kServerNode = 0x01;
  static constexpr uint8_t kReady = 0x02;
  static constexpr uint8_t kLoading = 0x04;

  PlayerSlotInfo() { Clear(); }
  // Kind 0, empty texts, place -1, class 0, byte 102 = 255, flags 0.
  void Clear();
  // Ready and not loading.
  bool InGame() const { return (flags & kReady) != 0 && (flags & kLoading) == 0; }

  void Serialize(uint8_t (&out)[kBytes]) const;
  // Only a record of exactly kBytes is read; false (record unchanged) otherwise.
  bool Deserialize(const uint8_t* in, size_t length);

  int32_t kind;
  char name[32];
  char vehicle[32];
  char paint[32];
  int8_t place;
  uint8_t connectionClass;
  uint8_t reserved102;
  uint8_t reserved103;
  uint8_t reserved104[8];
  uint8_t flags;
  uint8_t reserved113[3];
};
