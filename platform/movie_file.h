// The movie file: our own container of 24-bit pictures, written by tools/movwrite
// and read by the movie layer (platform/movie). All values little-endian.
//
//   0 "SWMV" | 4 u32 version 1 | 8 u32 width 1..4096 | 12 u32 height 1..4096 |
//   16 u32 frame count 1..100,000 | 20 u32 frames per 1,000 s, 1..240,000 |
//   24 u32 flags 0                               (28 bytes; width x height <= 4,194,304)
//   then per frame: u32 stored size S, and S bytes:
//     u8 rectangle count R, 0..8 | u8 packing, 0 raw or 1 zlib |
//     R x (u16 x, y, width, height) |
//     the rectangles' pixels, 3 bytes each (blue, green, red), rectangle after
//     rectangle, row by row, raw or as one zlib stream.
// A frame with one rectangle covering the picture is a key frame; frame 0 must be one.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace movie {

constexpr uint8_t kMagic[4] = {'S', 'W', 'M', 'V'};
constexpr uint32_t kVersion = 1;
constexpr size_t kHeaderBytes = 28;
constexpr uint32_t kMaxSide = 4096;
constexpr uint32_t kMaxPixels = 4194304;
constexpr uint32_t kMaxFrames = 100000;
constexpr uint32_t kMaxRate = 240000;  // frames per 1,000 s
constexpr int kMaxRects = 8;
constexpr size_t kFrameHeadBytes = 2;
constexpr size_t kRectBytes = 8;
constexpr uint8_t kRaw = 0;
constexpr uint8_t kZlib = 1;

struct Rect {
  uint32_t x = 0, y = 0, width = 0, height = 0;
};

struct Header {
  uint32_t width = 0, height = 0, frames = 0, rate = 0;
};

// Reads a movie held in memory (the bytes stay with the caller while the reader
// is used). Every value is checked at open; decoding a frame never reads or
// writes outside the file or the picture, and a frame that fails leaves the
// picture as it was.
class Reader {
 public:
  // False with `error` set when the bytes are not a movie this reader accepts.
  bool Open(const uint8_t* data, size_t size, std::string* error);
  const Header& header() const { return header_; }
  bool IsKeyFrame(uint32_t frame) const { return frame < key_.size() && key_[frame] != 0; }
  // The key frame at or before `frame` (0 at worst: frame 0 is one).
  uint32_t KeyFrameAtOrBefore(uint32_t frame) const;
  // Applies frame `frame` over `picture` (width x height x 3 bytes, blue-green-red
  // rows without padding) and gives its rectangles. False with `error` set when the
  // frame is damaged; the picture is then unchanged.
  bool Apply(uint32_t frame, std::vector<uint8_t>& picture, Rect* rects, int* rect_count, std::string* error);

 private:
  const uint8_t* data_ = nullptr;
  size_t size_ = 0;
  Header header_;
  std::vector<size_t> offsets_;  // where each frame's stored bytes start (after S)
  std::vector<uint32_t> sizes_;
  std::vector<uint8_t> key_;
  std::vector<uint8_t> inflated_;  // reused from frame to frame
};

// Builds a movie frame by frame: key frames whole, other frames as at most
// kMaxRects rectangles around what changed since the previous frame.
class Writer {
 public:
  bool Begin(uint32_t width, uint32_t height, uint32_t rate, std::string* error);
  // `bgr`: width x height x 3 bytes. `key` stores the whole picture.
  bool AddFrame(const uint8_t* bgr, bool key, bool zlib, std::string* error);
  // The file's bytes (the frame count filled in); false when no frame was added.
  bool Finish(std::vector<uint8_t>& out, std::string* error);

 private:
  // The rectangles around the pixels that differ from the previous picture.
  int ChangedRects(const uint8_t* bgr, Rect* rects) const;
  Header header_;
  std::vector<uint8_t> previous_;
  std::vector<uint8_t> body_;
  bool begun_ = false;
};

// Checks a header's values against the layout's limits; "" when they hold.
const char* HeaderFault(const Header& h);

}  // namespace movie
