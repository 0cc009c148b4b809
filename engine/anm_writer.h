// Writes animation files (layout in engine/animation.h): bone tracks or the
// second kind's blocks. Key times are written as given; the reader replaces them.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct AnmKeyDesc {
  float time = 0.0f;
  float position[3] = {};
  float rotation[4] = {0, 0, 0, 1};  // x, y, z, w
};

struct AnmTrackDesc {
  std::string name;
  int32_t index = -1;  // -1: the track's position
  std::vector<AnmKeyDesc> keys;
};

struct AnmDesc {
  std::string name;
  uint32_t kind = 1;
  float rate = 10.0f;
  float length = 0.0f;
  std::vector<AnmTrackDesc> tracks;
  // Second kind: per block, per entry, its record count (records are zeros).
  std::vector<std::vector<uint32_t>> blocks;
};

std::vector<uint8_t> BuildAnm(const AnmDesc& desc);
