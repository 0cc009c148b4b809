/*
 * Turns ARGB images into complete picture files held in byte vectors. BMP, TGA and DDS headers are
 * appended field by field in little-endian order, PNG fields in big-endian order, while deflate
 * comes from zlib and JPEG from libjpeg. For DDS, MipChain can supply the levels, WriteDds cuts
 * each into 4x4 blocks or converted pixels, and EncodeDxtBlock picks its colour indices through
 * the same DXT1 decoder the loader declares. The functions share no state between calls. WriteBmp
 * and WriteTga return their bytes unconditionally; the other writers report failure through a bool
 * and fill an output vector.
 */
#include "platform/gfx/picture_writer.h"

#include <jpeglib.h>
#include <zlib.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace gfx {
namespace {

void Put16(std::vector<uint8_t>& v, uint32_t x) {
  v.push_back(static_cast<uint8_t>(x));
  v.push_back(static_cast<uint8_t>(x >> 8));
}
void Put32(std::vector<uint8_t>& v, uint32_t x) {
  for (int i = 0; i < 4; ++i) v.push_back(static_cast<uint8_t>(x >> (8 * i)));
}
// Coordinates past the right or bottom edge repeat the last column or row, which lets block and
// box loops overrun small levels: x = 3 in a 2-pixel row reads x = 1. Negative coordinates are not
// handled, and the image must hold at least one pixel.
uint32_t Pixel(const Image& img, int x, int y) {
  x = std::min(x, img.width - 1);
  y = std::min(y, img.height - 1);
  return img.argb[static_cast<size_t>(y) * img.width + x];
}

// Low bits are cut off, not rounded: 0xFF8040 gives red 31, green 32 and blue 8, packed as 0xFC08.
// Alpha is dropped.
uint16_t To565(uint32_t c) {
  return static_cast<uint16_t>((((c >> 16) & 0xFF) >> 3) << 11 | (((c >> 8) & 0xFF) >> 2) << 5 | ((c & 0xFF) >> 3));
}

}  // namespace

std::vector<uint8_t> WriteBmp(const Image& img, int bits) {
  const size_t bpp = bits == 32 ? 4 : 3;
  // BMP rows are padded to a multiple of 4 bytes: 5 pixels of 3 bytes make 15, which becomes 16.
  const size_t row = (static_cast<size_t>(img.width) * bpp + 3) & ~static_cast<size_t>(3);
  std::vector<uint8_t> v;
  v.push_back('B');
  v.push_back('M');
  // The 54 bytes are the 14-byte file header and the 40-byte info header. Sizes are written before
  // the pixels exist, so they must agree with what the row loop appends.
  Put32(v, static_cast<uint32_t>(54 + row * img.height));
  Put32(v, 0);
  Put32(v, 54);
  Put32(v, 40);
  Put32(v, static_cast<uint32_t>(img.width));
  // A positive height marks the rows as bottom-up, so the loop below has to start from the last
  // row.
  Put32(v, static_cast<uint32_t>(img.height));
  Put16(v, 1);
  Put16(v, static_cast<uint32_t>(bpp * 8));
  Put32(v, 0);
  Put32(v, static_cast<uint32_t>(row * img.height));
  Put32(v, 2835);
  Put32(v, 2835);
  Put32(v, 0);
  Put32(v, 0);
  for (int y = img.height - 1; y >= 0; --y) {
    const size_t start = v.size();
    for (int x = 0; x < img.width; ++x) {
      const uint32_t c = Pixel(img, x, y);
      v.push_back(static_cast<uint8_t>(c));
      v.push_back(static_cast<uint8_t>(c >> 8));
      v.push_back(static_cast<uint8_t>(c >> 16));
      if (bpp == 4) v.push_back(static_cast<uint8_t>(c >> 24));
    }
    // Fills the row with zeros up to its padded length; 32-bit rows already end there.
    v.resize(start + row, 0);
  }
  return v;
}

std::vector<uint8_t> WriteTga(const Image& img, int bits, bool rle, bool top_down) {
  const size_t bpp = bits == 32 ? 4 : 3;
  std::vector<uint8_t> v(18, 0);
  v[2] = rle ? 10 : 2;
  // The header has 16 bits for each side, low byte first, so both sides must fit in that range.
  v[12] = static_cast<uint8_t>(img.width);
  v[13] = static_cast<uint8_t>(img.width >> 8);
  v[14] = static_cast<uint8_t>(img.height);
  v[15] = static_cast<uint8_t>(img.height >> 8);
  v[16] = static_cast<uint8_t>(bpp * 8);
  // The low bits give the number of alpha bits and 0x20 puts the origin at the top. The flag must
  // match the row order chosen below, or readers show the picture upside down.
  v[17] = static_cast<uint8_t>((bpp == 4 ? 8 : 0) | (top_down ? 0x20 : 0));
  // Pixels in file order, so the plain and the run-length branch work alike for both row
  // directions.
  std::vector<uint32_t> order;
  for (int i = 0; i < img.height; ++i) {
    const int y = top_down ? i : img.height - 1 - i;
    for (int x = 0; x < img.width; ++x) order.push_back(Pixel(img, x, y));
  }
  auto put = [&](uint32_t c) {
    v.push_back(static_cast<uint8_t>(c));
    v.push_back(static_cast<uint8_t>(c >> 8));
    v.push_back(static_cast<uint8_t>(c >> 16));
    if (bpp == 4) v.push_back(static_cast<uint8_t>(c >> 24));
  };
  if (!rle) {
    for (uint32_t c : order) put(c);
    return v;
  }
  // Run-length packets never cross a row, as readers expect.
  for (size_t row = 0; row < static_cast<size_t>(img.height); ++row) {
    const size_t begin = row * img.width, end = begin + img.width;
    size_t i = begin;
    while (i < end) {
      // The packet's low 7 bits hold the length less one, hence the limit of 128: a run of 5 is
      // written as 0x84 and one pixel value.
      size_t run = 1;
      while (i + run < end && run < 128 && order[i + run] == order[i]) ++run;
      if (run > 1) {
        v.push_back(static_cast<uint8_t>(0x80 | (run - 1)));
        put(order[i]);
        i += run;
        continue;
      }
      // The first pixel is known to differ from its neighbour, so it is taken unchecked. The
      // packet then stops just before a pair of equal pixels: A B C C gives a literal packet of A
      // B, then a run of two C.
      size_t lit = 1;
      while (i + lit < end && lit < 128 && !(i + lit + 1 < end && order[i + lit] == order[i + lit + 1])) ++lit;
      v.push_back(static_cast<uint8_t>(lit - 1));
      for (size_t k = 0; k < lit; ++k) put(order[i + k]);
      i += lit;
    }
  }
  return v;
}

// The result starts with a copy of `top`, even for a count of 0 or 1. Once a level is 1x1, further
// levels repeat that size until the count is reached.
std::vector<Image> MipChain(const Image& top, int count) {
  std::vector<Image> chain{top};
  while (static_cast<int>(chain.size()) < count) {
    // This reference points into the vector, so it must not be used after the push_back below,
    // which may move the elements.
    const Image& p = chain.back();
    Image n;
    n.width = std::max(1, p.width / 2);
    n.height = std::max(1, p.height / 2);
    n.argb.resize(static_cast<size_t>(n.width) * n.height);
    for (int y = 0; y < n.height; ++y)
      for (int x = 0; x < n.width; ++x) {
        uint32_t out = 0;
        for (int s = 0; s < 32; s += 8) {
          uint32_t sum = 0;
          // Bit 0 of k steps right and bit 1 steps down. On a side of length 1, Pixel repeats the
          // edge, so the average still has four samples.
          for (int k = 0; k < 4; ++k) sum += (Pixel(p, 2 * x + (k & 1), 2 * y + (k >> 1)) >> s) & 0xFF;
          // Adding 2 rounds to nearest: 10, 10, 11, 11 sum to 42 and give 11. Four bytes of 255
          // still give 255, so nothing spills into the next channel.
          out |= ((sum + 2) / 4) << s;
        }
        n.argb[static_cast<size_t>(y) * n.width + x] = out;
      }
    chain.push_back(std::move(n));
  }
  return chain;
}

// Writes 8 bytes for DXT1, which loses the alpha, and 16 for the other formats: 8 of alpha, then 8
// of colour. `out` must have room for that many.
void EncodeDxtBlock(const uint32_t px[16], Format format, uint8_t* out) {
  uint8_t* colour = out;
  if (format != Format::DXT1) {
    colour = out + 8;
    if (format == Format::DXT2 || format == Format::DXT3) {
      for (int i = 0; i < 8; ++i)
        out[i] = static_cast<uint8_t>(((px[2 * i] >> 24) >> 4) | (((px[2 * i + 1] >> 24) >> 4) << 4));
    } else {
      uint32_t a0 = 0, a1 = 255;
      for (int i = 0; i < 16; ++i) {
        a0 = std::max(a0, px[i] >> 24);
        a1 = std::min(a1, px[i] >> 24);
      }
      // Equal ends would select the other alpha mode, so they are forced apart: all 255 gives 255
      // and 254, all 0 gives 1 and 0. The true value stays in the table either way.
      if (a0 == a1) a1 = a0 > 0 ? a0 - 1 : 0;
      if (a0 == a1) a0 = 1;  // keeps the 8-value mode (a0 > a1)
      out[0] = static_cast<uint8_t>(a0);
      out[1] = static_cast<uint8_t>(a1);
      uint32_t lut[8] = {a0, a1};
      // Six steps between the ends, rounded down: for 255 and 0, entry 2 is 6 * 255 / 7 = 218 and
      // entry 3 is 182.
      for (int i = 2; i < 8; ++i) lut[i] = ((8 - i) * a0 + (i - 1) * a1) / 7;
      uint64_t bits = 0;
      for (int i = 0; i < 16; ++i) {
        const uint32_t a = px[i] >> 24;
        int best = 0;
        for (int k = 1; k < 8; ++k)
          if (std::abs(static_cast<int>(lut[k]) - static_cast<int>(a)) < std::abs(static_cast<int>(lut[best]) - static_cast<int>(a)))
            best = k;
        // Sixteen 3-bit indices fill 48 bits, pixel 0 lowest, which the loop below stores as six
        // bytes.
        bits |= static_cast<uint64_t>(best) << (3 * i);
      }
      for (int i = 0; i < 6; ++i) out[2 + i] = static_cast<uint8_t>(bits >> (8 * i));
    }
  }
  // Colour end points: the brightest and darkest pixels, in 4-colour mode.
  auto luma = [](uint32_t c) { return ((c >> 16) & 0xFF) * 3 + ((c >> 8) & 0xFF) * 6 + (c & 0xFF); };
  uint32_t hi = px[0], lo = px[0];
  for (int i = 1; i < 16; ++i) {
    if (luma(px[i]) > luma(hi)) hi = px[i];
    if (luma(px[i]) < luma(lo)) lo = px[i];
  }
  uint16_t c0 = To565(hi), c1 = To565(lo);
  // Brightness order is not 5-6-5 order: pure green is brighter than pure red, yet 0x07E0 is below
  // 0xF800. The larger value must come first to select 4-colour mode, and swapping costs nothing
  // because the indices are chosen afterwards.
  if (c0 < c1) std::swap(c0, c1);
  // Pixel i of this probe block uses index i % 4, so out[0..3] is the palette.
  const uint8_t probe[8] = {static_cast<uint8_t>(c0), static_cast<uint8_t>(c0 >> 8), static_cast<uint8_t>(c1),
                            static_cast<uint8_t>(c1 >> 8), 0xE4, 0xE4, 0xE4, 0xE4};
  uint32_t pal[16];
  // Taking the palette from the decoder means the errors measured below include its rounding of
  // the in-between colours.
  DecodeDxt1Block(probe, pal, true);
  uint32_t bits = 0;
  // With equal end points every index stays 0, the colour itself. DXT1 reads equal ends as its
  // 3-colour mode, where index 3 would be transparent.
  for (int i = 0; i < 16 && c0 != c1; ++i) {
    int best = 0, best_d = 1 << 30;
    for (int k = 0; k < 4; ++k) {
      int d = 0;
      // Squared distance over blue, green and red; alpha takes no part.
      for (int s = 0; s < 24; s += 8) {
        const int e = static_cast<int>((px[i] >> s) & 0xFF) - static_cast<int>((pal[k] >> s) & 0xFF);
        d += e * e;
      }
      if (d < best_d) {
        best_d = d;
        best = k;
      }
    }
    bits |= static_cast<uint32_t>(best) << (2 * i);
  }
  colour[0] = static_cast<uint8_t>(c0);
  colour[1] = static_cast<uint8_t>(c0 >> 8);
  colour[2] = static_cast<uint8_t>(c1);
  colour[3] = static_cast<uint8_t>(c1 >> 8);
  for (int i = 0; i < 4; ++i) colour[4 + i] = static_cast<uint8_t>(bits >> (8 * i));
}

// PNG layout, big-endian: 8-byte signature, then chunks of u32 length | 4-byte
// type | data | u32 crc32 over type and data. IHDR: u32 width | u32 height |
// u8 depth 8 | u8 colour type 2 (RGB) | u8 compression 0 | u8 filter 0 | u8
// interlace 0. IDAT: zlib stream of rows, each a filter byte (0, none) and RGB.
namespace {
constexpr uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
// At most 4 raw bytes per pixel (a one-pixel-wide picture has a filter byte for each RGB triple),
// so raw data stays within 268,435,456 bytes and fits the 32-bit lengths used below.
constexpr uint64_t kPngMaxPixels = 64ull << 20;

void PutBe32(std::vector<uint8_t>& v, uint32_t x) {
  for (int i = 3; i >= 0; --i) v.push_back(static_cast<uint8_t>(x >> (8 * i)));
}
// The length counts the data alone while the checksum also covers the type, which is why `start`
// is taken after the length is written. With n = 0, as for IEND, `data` may be null.
void PutChunk(std::vector<uint8_t>& v, const char type[4], const uint8_t* data, size_t n) {
  PutBe32(v, static_cast<uint32_t>(n));
  const size_t start = v.size();
  v.insert(v.end(), type, type + 4);
  if (n) v.insert(v.end(), data, data + n);
  const uLong crc = crc32(0L, v.data() + start, static_cast<uInt>(n + 4));
  PutBe32(v, static_cast<uint32_t>(crc));
}
}  // namespace

// `out` is replaced only at the very end, so a refused picture or a failed compression leaves its
// old contents.
bool WritePng(const Image& img, std::vector<uint8_t>& out) {
  if (img.width <= 0 || img.height <= 0) return false;
  const uint64_t pixels = static_cast<uint64_t>(img.width) * static_cast<uint64_t>(img.height);
  if (pixels > kPngMaxPixels || img.argb.size() < pixels) return false;
  const size_t row = 1 + static_cast<size_t>(img.width) * 3;
  std::vector<uint8_t> raw(row * static_cast<size_t>(img.height));
  for (int y = 0; y < img.height; ++y) {
    uint8_t* p = raw.data() + row * static_cast<size_t>(y);
    *p++ = 0;
    for (int x = 0; x < img.width; ++x) {
      const uint32_t c = img.argb[static_cast<size_t>(y) * static_cast<size_t>(img.width) + static_cast<size_t>(x)];
      *p++ = static_cast<uint8_t>(c >> 16);
      *p++ = static_cast<uint8_t>(c >> 8);
      *p++ = static_cast<uint8_t>(c);
    }
  }
  // Goes in as the buffer's capacity and comes back as the bytes used. The vector keeps its larger
  // size, so the IDAT chunk must take its length from this variable.
  uLongf packed_bytes = compressBound(static_cast<uLong>(raw.size()));
  std::vector<uint8_t> packed(packed_bytes);
  if (compress2(packed.data(), &packed_bytes, raw.data(), static_cast<uLong>(raw.size()), 6) != Z_OK) return false;
  std::vector<uint8_t> v(kPngSignature, kPngSignature + 8);
  std::vector<uint8_t> header;
  PutBe32(header, static_cast<uint32_t>(img.width));
  PutBe32(header, static_cast<uint32_t>(img.height));
  header.insert(header.end(), {8, 2, 0, 0, 0});
  PutChunk(v, "IHDR", header.data(), header.size());
  PutChunk(v, "IDAT", packed.data(), packed_bytes);
  PutChunk(v, "IEND", nullptr, 0);
  out = std::move(v);
  return true;
}

// The header describes the top level alone; readers work out the rest by halving, so the levels
// must follow that rule. On false for an unlisted format, `out` has already lost its old contents
// and holds part of a header.
bool WriteDds(const std::vector<Image>& levels, Format format, std::vector<uint8_t>& out) {
  if (levels.empty()) return false;
  const Image& top = levels[0];
  out.clear();
  Put32(out, 0x20534444);  // "DDS "
  Put32(out, 124);
  uint32_t flags = 0x1 | 0x2 | 0x4 | 0x1000;
  if (levels.size() > 1) flags |= 0x20000;
  flags |= IsCompressed(format) ? 0x80000 : 0x8;
  Put32(out, flags);
  Put32(out, static_cast<uint32_t>(top.height));
  Put32(out, static_cast<uint32_t>(top.width));
  // This field is the byte size of the whole top level for block formats, but the length of one
  // row for the others, in step with the flag chosen above.
  Put32(out, static_cast<uint32_t>(IsCompressed(format) ? ImageBytes(format, top.width, top.height) : RowBytes(format, top.width)));
  Put32(out, 0);
  Put32(out, static_cast<uint32_t>(levels.size()));
  for (int i = 0; i < 11; ++i) Put32(out, 0);
  // Pixel format.
  Put32(out, 32);
  uint32_t fourcc = 0, pf_flags = 0, bits = 0, r = 0, g = 0, b = 0, a = 0;
  switch (format) {
    case Format::DXT1: fourcc = 0x31545844; break;
    case Format::DXT2: fourcc = 0x32545844; break;
    case Format::DXT3: fourcc = 0x33545844; break;
    case Format::DXT4: fourcc = 0x34545844; break;
    case Format::DXT5: fourcc = 0x35545844; break;
    case Format::A8R8G8B8: bits = 32, r = 0xFF0000, g = 0xFF00, b = 0xFF, a = 0xFF000000u; break;
    case Format::X8R8G8B8: bits = 32, r = 0xFF0000, g = 0xFF00, b = 0xFF; break;
    case Format::R8G8B8: bits = 24, r = 0xFF0000, g = 0xFF00, b = 0xFF; break;
    case Format::R5G6B5: bits = 16, r = 0xF800, g = 0x7E0, b = 0x1F; break;
    case Format::X1R5G5B5: bits = 16, r = 0x7C00, g = 0x3E0, b = 0x1F; break;
    case Format::A1R5G5B5: bits = 16, r = 0x7C00, g = 0x3E0, b = 0x1F, a = 0x8000; break;
    case Format::A4R4G4B4: bits = 16, r = 0xF00, g = 0xF0, b = 0xF, a = 0xF000; break;
    default: return false;
  }
  // A format is named either by its four-character code or by bit masks; the alpha bit is added
  // just when there is an alpha mask.
  pf_flags = fourcc ? 0x4 : (0x40 | (a ? 0x1 : 0));
  Put32(out, pf_flags);
  Put32(out, fourcc);
  Put32(out, bits);
  Put32(out, r);
  Put32(out, g);
  Put32(out, b);
  Put32(out, a);
  Put32(out, 0x1000 | (levels.size() > 1 ? 0x400008 : 0));
  for (int i = 0; i < 4; ++i) Put32(out, 0);
  for (const Image& img : levels) {
    if (IsCompressed(format)) {
      // Block counts by the engine's size rule: max(1, w/4) x max(1, h/4).
      const int bw = std::max(1, img.width / 4), bh = std::max(1, img.height / 4);
      const size_t block_bytes = format == Format::DXT1 ? 8 : 16;
      for (int by = 0; by < bh; ++by)
        for (int bx = 0; bx < bw; ++bx) {
          uint32_t px[16];
          // A level smaller than a block still fills one: in a 2x2 level, columns 2 and 3 repeat
          // column 1.
          for (int k = 0; k < 16; ++k) px[k] = Pixel(img, bx * 4 + (k & 3), by * 4 + (k >> 2));
          uint8_t block[16];
          EncodeDxtBlock(px, format, block);
          out.insert(out.end(), block, block + block_bytes);
        }
    } else {
      const size_t bpp = static_cast<size_t>(FormatBits(format)) / 8;
      for (int y = 0; y < img.height; ++y)
        for (int x = 0; x < img.width; ++x) {
          uint8_t p[4];
          WritePixel(format, p, Pixel(img, x, y));
          out.insert(out.end(), p, p + bpp);
        }
    }
  }
  return true;
}

namespace {

struct JpegErrors {
  // Must stay the first member: the error exit receives a pointer to it and casts that to the
  // whole struct.
  jpeg_error_mgr mgr;
  jmp_buf back;
  // Kept in memory: read again after a jump back.
  unsigned char* buffer;
  unsigned long size;
};

// The library's own error exit ends the process: come back here instead.
void JpegErrorExit(j_common_ptr info) { longjmp(reinterpret_cast<JpegErrors*>(info->err)->back, 1); }
// Drops warnings and trace messages, which the library would otherwise print.
void JpegQuiet(j_common_ptr, int) {}

}  // namespace

bool WriteJpeg(const Image& img, int quality, std::vector<uint8_t>& out) {
  out.clear();
  if (img.width <= 0 || img.height <= 0 || img.width > 65500 || img.height > 65500 ||
      img.argb.size() < static_cast<size_t>(img.width) * static_cast<size_t>(img.height)) {
    return false;
  }
  jpeg_compress_struct c {};
  // Zeroed so that `buffer` is null, and freeing it harmless, if an error strikes before the
  // library has allocated anything.
  JpegErrors errors {};
  c.err = jpeg_std_error(&errors.mgr);
  errors.mgr.error_exit = JpegErrorExit;
  errors.mgr.emit_message = JpegQuiet;
  // Built before setjmp, so a jump back does not skip its destructor.
  std::vector<uint8_t> row(static_cast<size_t>(img.width) * 3);
  // The first pass returns 0 and goes on; a library error returns here with 1. It must be set
  // before the first compressor call that can fail.
  if (setjmp(errors.back) != 0) {
    jpeg_destroy_compress(&c);
    std::free(errors.buffer);
    return false;
  }
  jpeg_create_compress(&c);
  jpeg_mem_dest(&c, &errors.buffer, &errors.size);
  c.image_width = static_cast<JDIMENSION>(img.width);
  c.image_height = static_cast<JDIMENSION>(img.height);
  c.input_components = 3;
  c.in_color_space = JCS_RGB;
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, quality < 1 ? 1 : (quality > 100 ? 100 : quality), TRUE);
  jpeg_start_compress(&c, TRUE);
  // jpeg_write_scanlines advances next_scanline, so the loop needs no counter of its own.
  while (c.next_scanline < c.image_height) {
    const uint32_t* src = &img.argb[static_cast<size_t>(c.next_scanline) * static_cast<size_t>(img.width)];
    for (int x = 0; x < img.width; ++x) {
      row[static_cast<size_t>(x) * 3] = static_cast<uint8_t>(src[x] >> 16);
      row[static_cast<size_t>(x) * 3 + 1] = static_cast<uint8_t>(src[x] >> 8);
      row[static_cast<size_t>(x) * 3 + 2] = static_cast<uint8_t>(src[x]);
    }
    JSAMPROW rows[1] = {row.data()};
    jpeg_write_scanlines(&c, rows, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  // The library may move the buffer while it grows, and finishing sets the final pointer and size,
  // so both are read after that. The memory is the caller's to free.
  out.assign(errors.buffer, errors.buffer + errors.size);
  std::free(errors.buffer);
  return true;
}

}  // namespace gfx
