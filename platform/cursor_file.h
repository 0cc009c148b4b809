// Cursor files: the reader the window layer loads cursors through, and the writer
// the sample tree's cursors come from.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace plat {

constexpr size_t kMaxCursorFileBytes = 1u << 20;
constexpr int32_t kMaxCursorImages = 16;

struct CursorFileInfo {
  int32_t width = 0, height = 0;  // the first image's, as its entry gives them
  int32_t hotX = 0, hotY = 0;
  int32_t images = 0;
  bool png = false;  // the first image is a PNG rather than a bitmap
};

// False for anything but a well-formed cursor file of at most kMaxCursorFileBytes;
// every image is checked, the first one described.
bool ReadCursorFile(const uint8_t* data, size_t size, CursorFileInfo& out);

// One image of 1..256 pixels a side (argb rows top first) as a 32-bit bitmap with
// its mask, hot spot inside; empty when the arguments are out of range.
std::vector<uint8_t> WriteCursorFile(int32_t width, int32_t height, const uint32_t* argb, int32_t hot_x,
                                     int32_t hot_y);

}  // namespace plat
