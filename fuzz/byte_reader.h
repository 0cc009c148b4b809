// The fuzz targets' reader of their input bytes: little-endian fields, each false
// once the bytes run out.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace swfuzz {

struct ByteReader {
  const uint8_t* p;
  size_t left;
  bool U8(uint8_t& v) {
    if (left < 1) return false;
    v = *p++;
    --left;
    return true;
  }
  bool I32(int32_t& v) {
    if (left < 4) return false;
    const uint32_t u = static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                       static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
    std::memcpy(&v, &u, 4);
    p += 4;
    left -= 4;
    return true;
  }
  bool F32(float& v) {
    int32_t bits = 0;
    if (!I32(bits)) return false;
    std::memcpy(&v, &bits, 4);
    return true;
  }
  bool Bytes(void* out, size_t n) {
    if (left < n) return false;
    std::memcpy(out, p, n);
    p += n;
    left -= n;
    return true;
  }
};

}  // namespace swfuzz
