// Cursor file, little-endian:
//   header, 6 bytes: 0 u16 reserved (0) | 2 u16 type (2, a cursor) | 4 u16 image count (1..16)
//   entries, 16 bytes each from offset 6: 0 u8 width (0 for 256) | 1 u8 height (0 for 256) | 2 u8 colours
//     | 3 u8 reserved | 4 u16 hot-spot x | 6 u16 hot-spot y | 8 u32 image bytes | 12 u32 image offset
//   image: a bitmap (40-byte header whose height counts the colour rows and the mask rows, the colour
//     rows bottom first, then 1-bit mask rows, every row padded to 4 bytes), or a PNG file.
#include "platform/cursor_file.h"

#include <cstring>

#include "platform/byte_order.h"

namespace plat {
namespace {
constexpr size_t kHeaderBytes = 6, kEntryBytes = 16, kBitmapHeaderBytes = 40, kPngSignatureBytes = 8;
constexpr uint16_t kTypeCursor = 2;
constexpr uint8_t kPngSignature[kPngSignatureBytes] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
constexpr int32_t kMaxSide = 256;

int32_t Side(uint8_t stored) { return stored == 0 ? kMaxSide : stored; }
}  // namespace

bool ReadCursorFile(const uint8_t* data, size_t size, CursorFileInfo& out) {
  if (data == nullptr || size < kHeaderBytes || size > kMaxCursorFileBytes) return false;
  const uint16_t count = U16(data + 4);
  if (U16(data) != 0 || U16(data + 2) != kTypeCursor || count < 1 || count > kMaxCursorImages) return false;
  if (size < kHeaderBytes + kEntryBytes * count) return false;
  CursorFileInfo info;
  info.images = count;
  for (uint16_t i = 0; i < count; ++i) {
    const uint8_t* e = data + kHeaderBytes + kEntryBytes * i;
    const int32_t w = Side(e[0]), h = Side(e[1]);
    const int32_t hx = U16(e + 4), hy = U16(e + 6);
    const uint64_t bytes = U32(e + 8), offset = U32(e + 12);
    if (hx >= w || hy >= h) return false;
    if (offset > size || bytes > size - offset) return false;
    const uint8_t* image = data + offset;
    const bool png = bytes >= kPngSignatureBytes && std::memcmp(image, kPngSignature, kPngSignatureBytes) == 0;
    const bool bitmap = bytes >= kBitmapHeaderBytes && U32(image) == kBitmapHeaderBytes;
    if (!png && !bitmap) return false;
    if (i == 0) info.width = w, info.height = h, info.hotX = hx, info.hotY = hy, info.png = png;
  }
  out = info;
  return true;
}

std::vector<uint8_t> WriteCursorFile(int32_t width, int32_t height, const uint32_t* argb, int32_t hot_x,
                                     int32_t hot_y) {
  if (argb == nullptr || width < 1 || height < 1 || width > kMaxSide || height > kMaxSide || hot_x < 0 ||
      hot_y < 0 || hot_x >= width || hot_y >= height)
    return {};
  const size_t w = static_cast<size_t>(width), h = static_cast<size_t>(height);
  const size_t maskRow = (w + 31) / 32 * 4;
  const size_t pixelBytes = w * h * 4 + maskRow * h;
  const size_t imageBytes = kBitmapHeaderBytes + pixelBytes;
  const size_t offset = kHeaderBytes + kEntryBytes;
  std::vector<uint8_t> f(offset + imageBytes, 0);
  Put16(&f[2], kTypeCursor);
  Put16(&f[4], 1);
  uint8_t* e = &f[kHeaderBytes];
  e[0] = static_cast<uint8_t>(width == kMaxSide ? 0 : width);
  e[1] = static_cast<uint8_t>(height == kMaxSide ? 0 : height);
  Put16(e + 4, static_cast<uint32_t>(hot_x));
  Put16(e + 6, static_cast<uint32_t>(hot_y));
  Put32(e + 8, static_cast<uint32_t>(imageBytes));
  Put32(e + 12, static_cast<uint32_t>(offset));
  uint8_t* b = &f[offset];
  Put32(b, kBitmapHeaderBytes);
  Put32(b + 4, static_cast<uint32_t>(width));
  Put32(b + 8, static_cast<uint32_t>(height * 2));  // colour rows and mask rows
  Put16(b + 12, 1);                                  // planes
  Put16(b + 14, 32);                                 // bits per pixel
  Put32(b + 20, static_cast<uint32_t>(pixelBytes));
  uint8_t* colour = b + kBitmapHeaderBytes;
  uint8_t* mask = colour + w * h * 4;
  for (size_t row = 0; row < h; ++row) {
    const uint32_t* src = argb + (h - 1 - row) * w;  // bottom row first
    for (size_t x = 0; x < w; ++x) {
      Put32(colour + (row * w + x) * 4, src[x]);  // B, G, R, A
      if ((src[x] >> 24) == 0) mask[row * maskRow + x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
    }
  }
  return f;
}

}  // namespace plat
