// Small picture writer for test fixtures and sample data: BMP (24/32-bit), TGA
// (24/32-bit, plain or run-length), PNG (RGB), DDS (uncompressed formats or DXT1-DXT5) with
// mip chains, and baseline JPEG (libjpeg-turbo's compressor). The DXT encoder is
// a simple end-point fit, good for fixtures.
#pragma once
#include <cstdint>
#include <vector>

#include "platform/gfx/gfx.h"
#include "platform/gfx/picture.h"

namespace gfx {

std::vector<uint8_t> WriteBmp(const Image& img, int bits);
std::vector<uint8_t> WriteTga(const Image& img, int bits, bool rle, bool top_down);
// Baseline JPEG, 8-bit RGB (alpha dropped), quality 1..100. False when the
// compressor refuses the picture (an empty one, or a side above 65,500).
bool WriteJpeg(const Image& img, int quality, std::vector<uint8_t>& out);
// `levels` holds the chain from the top level down (each half the previous).
// Formats: A8R8G8B8, X8R8G8B8, R8G8B8, R5G6B5, X1R5G5B5, A1R5G5B5, A4R4G4B4, DXT1-DXT5.
// False for a format it cannot write.
bool WriteDds(const std::vector<Image>& levels, Format format, std::vector<uint8_t>& out);
// PNG, 8-bit RGB (alpha dropped), no interlace, one deflate stream. False for an
// empty picture or one above 64 M pixels.
bool WritePng(const Image& img, std::vector<uint8_t>& out);
// Halves an image (2x2 box average) down to `count` levels in all.
std::vector<Image> MipChain(const Image& top, int count);
// The DXT encodings of a 4x4 block of ARGB pixels.
void EncodeDxtBlock(const uint32_t px[16], Format format, uint8_t* out);

}  // namespace gfx
