// Picture files (BMP, TGA, DDS, JPEG) held in memory: their description, their
// pixels, and loading them into device surfaces with a colour key and a filter.
// Every size, count and offset read from a file is checked against its length.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/gfx/gfx.h"

namespace gfx {

enum class PictureType : uint8_t { Bmp, Tga, Dds, Jpeg };

struct PictureInfo {
  int width = 0;
  int height = 0;
  Format format = Format::Unknown;  // the format the file stores its pixels in
  int mip_levels = 1;               // levels the file stores (DDS), else 1
  PictureType type = PictureType::Bmp;
};

// Pixels in A8R8G8B8, rows top-down.
struct Image {
  int width = 0;
  int height = 0;
  std::vector<uint32_t> argb;
};

enum class Filter : uint8_t { None, Box, Triangle };

// Reads a picture's description. A DDS must hold exactly its header and the
// levels its header names (sizes by the block or pixel rule).
Result GetPictureInfo(const uint8_t* data, size_t size, PictureInfo& out);
// Every picture is refused (before anything is allocated for its pixels) when
// it declares more than 64 M pixels or more than its data can fill.
// Decodes one stored level (0 for every format but DDS). A JPEG larger than the
// fit size (0: none) is decoded smaller by the decoder's DCT scaling, never
// below that size; see DecodedSize.
Result DecodePicture(const uint8_t* data, size_t size, int level, Image& out, int fit_width = 0, int fit_height = 0);
// The size DecodePicture gives for a fit size.
void DecodedSize(const PictureInfo& info, int fit_width, int fit_height, int* width, int* height);
// The stored bytes of a DDS level (block data for DXT formats).
Result DdsLevelBytes(const uint8_t* data, size_t size, int level, const uint8_t** bytes, size_t* count);

// Loads a picture level into a rectangle of `dst` (whole surface when null),
// scaled with `filter` when the sizes differ. Pixels whose ARGB equals
// `colour_key` (alpha 0xFF for formats without alpha) become transparent black;
// a key of 0 keys nothing. A DXT level loaded into a surface of the same DXT
// format and size is copied block for block.
Result LoadSurfaceFromMemory(Surface& dst, const Rect* dst_rect, const uint8_t* data, size_t size, int level,
                             Filter filter, uint32_t colour_key);
// Converts between surfaces (any formats, compressed sources decoded), scaled
// with `filter` when the rectangles differ.
Result LoadSurfaceFromSurface(Surface& dst, const Rect* dst_rect, const Surface& src, const Rect* src_rect,
                              Filter filter, uint32_t colour_key);
// Writes an image into a surface rectangle (format conversion, scaling, key).
Result WriteImage(Surface& dst, const Rect* dst_rect, const Image& src, Filter filter, uint32_t colour_key);
// Reads a surface rectangle into an image (compressed formats decoded).
Result ReadImage(const Surface& src, const Rect* src_rect, Image& out);

// DXT block decoders (4x4 pixels, ARGB out, row-major). Interpolated colours use
// 5/6-bit endpoints widened by bit replication and integer thirds/halves
// rounded down: (2*c0 + c1) / 3 and (c0 + c1) / 2.
void DecodeDxt1Block(const uint8_t* block, uint32_t out[16], bool four_colour_only);
void DecodeDxt3Block(const uint8_t* block, uint32_t out[16]);
void DecodeDxt5Block(const uint8_t* block, uint32_t out[16]);

// Resamples an image to a new size.
Image Resample(const Image& src, int width, int height, Filter filter);

}  // namespace gfx
