// Keyframe animations: per named track, keys sampled at a fixed rate, each a
// bone's position and rotation. Loaded once per scene and shared by name.
//
// File (little-endian, read whole): 0 char[16] name | 16 u32 kind (bit 0 bone
// tracks, bit 1 the second kind, tested first) | 20 f32 rate | 24 f32 length.
// Bone tracks: u32 count, then each track: char[32] name | u32 index | u32 keys |
// keys of 32 bytes (f32 time, 3 f32 position, 4 f32 quaternion x, y, z, w).
// Second kind: u32 blocks, each: u32 entries, each: u32 records | records of 36 bytes.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/engine.h"
#include "engine/maths.h"

struct VornAnimKey {
  float time = 0.0f;
  VornVec3 position;
  VornQuat rotation;
};

struct VornAnimTrack {
  char name[33] = {};
  uint32_t index = 0;  // its position in the file
  std::vector<VornAnimKey> keys;
};

// The second kind's records: kept with the animation, read by nothing.
struct VornAnimBlock {
  std::vector<std::vector<uint8_t>> entries;
};

class VornAnimation : public VornObject {
 public:
  static constexpr uint32_t kBones = 0x1;
  static constexpr uint32_t kSecondKind = 0x2;
  static constexpr size_t kHeaderBytes = 28;
  static constexpr size_t kTrackBytes = 40;  // a track without keys
  static constexpr size_t kKeyBytes = 32;
  static constexpr size_t kRecordBytes = 36;
  static constexpr size_t kMaxFileBytes = 64u << 20;
  // Players name a track by one byte, 255 meaning none.
  static constexpr uint32_t kMaxTracks = 255;

  // Parses a whole file; false (nothing kept) when it does not hold together.
  bool Parse(const uint8_t* data, size_t size);

  uint32_t kind = 0;
  float frame_time = 1.0f;
  float length = 0.0f;
  std::vector<VornAnimTrack> tracks;
  int key_count = 0;
  std::vector<VornAnimBlock> blocks;
  char name[17] = {};
  VornAnimation* prev = nullptr;
  VornAnimation* next = nullptr;
};

// Loads an animation file by name (as given, the search paths, the open
// archives). 0, or -1 with the engine's last error set.
int ReadAnimationFile(const char* file, VornAnimation* out);
