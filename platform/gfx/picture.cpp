/*
 * Turns BMP, TGA, DDS and JPEG bytes into top-down ARGB pixels, and moves such pixels into and out
 * of surfaces with scaling and a colour key. Sniff picks the format, a Parse function checks the
 * header against the byte count, and the matching Decode function then relies on the limits that
 * check established. Surface loads go from decoded Image through ApplyKey and Resample to
 * WritePixel, while block-compressed targets get their stored blocks copied unchanged. The
 * functions keep no state between calls; what the parser learned travels in a header struct on the
 * stack.
 */
#include "platform/gfx/picture.h"

#include <jpeglib.h>
#include <jerror.h>

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstring>

#include "platform/byte_order.h"

namespace gfx {
namespace {

// Limits one side; kMaxPixels limits the area separately. 16384 x 4096 is exactly 64 Mi pixels and
// passes, while 16384 x 16384 passes here but fails on area.
constexpr int kMaxDimension = 16384;
// Total work per picture: a small file may declare a huge one.
constexpr int64_t kMaxPixels = int64_t{64} << 20;

using plat::U16;
using plat::U32;
// BMP stores its sizes as signed numbers, and a negative height marks rows stored from the top
// down.
int32_t S32(const uint8_t* p) { return static_cast<int32_t>(U32(p)); }

// Takes 64-bit values so that unsigned 32-bit header fields arrive without turning negative. The
// side limits are tested first, which keeps the product small enough not to overflow.
bool DimensionsOk(int64_t w, int64_t h) {
  return w > 0 && h > 0 && w <= kMaxDimension && h <= kMaxDimension && w * h <= kMaxPixels;
}

// Stretches a field of 1 to 8 bits to a byte by repeating its bits, so zero stays 0 and the
// largest value becomes 255. The 5-bit value 0x10 repeats to 0x210 in ten bits, and dropping the
// lowest two gives 0x84. The caller must not pass 0 bits, as the loop would not end.
uint32_t Widen(uint32_t c, int bits) {
  uint32_t out = 0;
  int filled = 0;
  while (filled < 8) {
    out = (out << bits) | c;
    filled += bits;
  }
  return (out >> (filled - 8)) & 0xFF;
}

// Extracts the field a mask selects and scales it to a byte. With mask 0x7E0 and v 0xFFFF the
// shift is 5, the width 6 and the field 0x3F, which widens to 0xFF.
uint32_t MaskToByte(uint32_t v, uint32_t mask) {
  // An absent channel reads as 0; without this test the search for the lowest set bit would run
  // past bit 31.
  if (!mask) return 0;
  int shift = 0;
  while (!((mask >> shift) & 1)) ++shift;
  int bits = 0;
  while (shift + bits < 32 && ((mask >> (shift + bits)) & 1)) ++bits;
  const uint32_t c = (v & mask) >> shift;
  // Fields wider than a byte keep their top eight bits: a 10-bit 0x3FF is shifted down by 2 to
  // 0xFF.
  return bits >= 8 ? (c >> (bits - 8)) & 0xFF : Widen(c, bits);
}

// ---------------- BMP ----------------
struct BmpHeader {
  // Both are positive once ParseBmp succeeds; the sign of the stored height moves into top_down.
  int width = 0, height = 0;
  bool top_down = false;
  int bpp = 0;
  uint32_t compression = 0;
  uint32_t masks[4] = {};  // r, g, b, a
  bool has_alpha_mask = false;
  size_t palette_offset = 0;
  // The old 12-byte header has three-byte palette entries, the later ones four-byte entries.
  int palette_entry_bytes = 4;
  // After ParseBmp this lies in 1 to 2^bpp for palettised pictures, so it never exceeds the 256
  // entries DecodeBmp holds.
  int palette_count = 0;
  size_t data_offset = 0;
};

// Reads the header and proves that the pixel data is long enough. For pictures without run lengths
// that covers every row in full, so DecodeBmp reads them without further bounds tests.
bool ParseBmp(const uint8_t* d, size_t n, BmpHeader& h) {
  // 26 bytes are the 14-byte file header plus the smallest 12-byte information header, enough for
  // the reads of the first branch.
  if (n < 26 || d[0] != 'B' || d[1] != 'M') return false;
  const uint32_t info = U32(d + 14);
  h.data_offset = U32(d + 10);
  if (info == 12) {
    h.width = U16(d + 18);
    h.height = U16(d + 20);
    h.bpp = U16(d + 24);
    h.palette_entry_bytes = 3;
  } else if (info >= 40 && info <= 124) {
    // The whole information header must be present, which covers the fixed reads up to byte 50
    // and, for headers of 56 bytes or more, the alpha mask at byte 66.
    if (n < 14 + static_cast<size_t>(info)) return false;
    h.width = S32(d + 18);
    const int32_t hh = S32(d + 22);
    // This value has no positive counterpart in 32 bits, so negating it below would overflow.
    if (hh == INT32_MIN) return false;
    h.top_down = hh < 0;
    h.height = hh < 0 ? -hh : hh;
    h.bpp = U16(d + 28);
    h.compression = U32(d + 30);
    // A huge stored count may turn negative here; the range test further down replaces it.
    h.palette_count = static_cast<int>(U32(d + 46));
    if (h.compression == 3 || h.compression == 6) {
      const size_t mask_at = 14 + 40;  // after the 40-byte header, or inside a longer one
      if (n < mask_at + 12) return false;
      h.masks[0] = U32(d + mask_at);
      h.masks[1] = U32(d + mask_at + 4);
      h.masks[2] = U32(d + mask_at + 8);
      // A plain 40-byte header with compression 3 is followed by three masks only, so reading a
      // fourth would take palette or pixel bytes for an alpha mask.
      if (info >= 56 || h.compression == 6) {
        if (n < mask_at + 16) return false;
        h.masks[3] = U32(d + mask_at + 12);
      }
    } else if (info >= 56 && h.bpp == 32) {
      // Version 4/5 headers name an alpha mask even without bit fields.
      h.masks[3] = U32(d + 14 + 52);
    }
    // Run-length coding 1 goes only with 8-bit pixels and 2 only with 4-bit ones; other pairings
    // are refused on the next line.
    const bool rle = (h.compression == 1 && h.bpp == 8) || (h.compression == 2 && h.bpp == 4);
    if (h.compression != 0 && h.compression != 3 && h.compression != 6 && !rle) return false;
    if (rle && hh < 0) return false;  // run-length pictures are stored bottom-up
  } else {
    return false;
  }
  h.palette_offset = 14 + info;
  if (!DimensionsOk(h.width, h.height)) return false;
  if (h.bpp != 1 && h.bpp != 4 && h.bpp != 8 && h.bpp != 16 && h.bpp != 24 && h.bpp != 32) return false;
  if (h.compression == 0) {
    // Uncompressed 16-bit pictures carry no masks and are 5-5-5 by definition, with the top bit
    // unused.
    if (h.bpp == 16) {
      h.masks[0] = 0x7C00;
      h.masks[1] = 0x3E0;
      h.masks[2] = 0x1F;
    } else if (h.bpp >= 24) {
      h.masks[0] = 0xFF0000;
      h.masks[1] = 0xFF00;
      h.masks[2] = 0xFF;
      // Without bit fields an alpha mask counts only if it is exactly the top byte; otherwise the
      // picture is treated as opaque.
      if (h.bpp == 32 && h.masks[3] != 0xFF000000u) h.masks[3] = 0;
    }
  }
  // Alpha is honoured at 32 bits only, so a 16-bit picture with an alpha mask still decodes as
  // opaque.
  h.has_alpha_mask = h.bpp == 32 && h.masks[3] != 0;
  if (h.bpp <= 8) {
    const int max_colours = 1 << h.bpp;
    // A count of zero means the full table. Negative or oversized counts are treated the same way,
    // which bounds the palette loop in DecodeBmp.
    if (h.palette_count <= 0 || h.palette_count > max_colours) h.palette_count = max_colours;
  }
  // Rows are padded to four bytes: 3 pixels of 24 bits are 72 bits, which round up to 3 words or
  // 12 bytes. DecodeBmp must use the same formula, because the size test below is made with it.
  const size_t row = ((static_cast<size_t>(h.width) * h.bpp + 31) / 32) * 4;
  // Must come before the subtractions below, which are unsigned and would wrap to a huge
  // remainder.
  if (h.data_offset > n) return false;
  if (h.compression == 1 || h.compression == 2) {
    // Runs are checked while decoding; before that, the data must be able to set
    // the declared pixels. A two-byte code sets at most 255 of them (a run, or an
    // absolute block whose bytes count as further codes); the codes that end a row
    // or move the position set none, so 16 KB of them no longer stand for a
    // picture of 8192 x 8192.
    const uint64_t codes = (n - h.data_offset) / 2;
    // A picture of 8192 x 8192 therefore needs at least 263173 codes, or 526346 bytes, before its
    // pixels are allocated.
    return static_cast<uint64_t>(h.width) * static_cast<uint64_t>(h.height) <= codes * 255;
  }
  if (row * static_cast<size_t>(h.height) > n - h.data_offset) return false;
  return true;
}

// Run-length 8 and 4-bit pictures into palette indices (bottom-up rows).
bool DecodeBmpRle(const uint8_t* d, size_t n, const BmpHeader& h, std::vector<uint8_t>& idx) {
  // Pixels that the codes skip keep palette index 0.
  idx.assign(static_cast<size_t>(h.width) * h.height, 0);
  const bool four = h.compression == 2;
  size_t pos = h.data_offset;
  int x = 0, y = 0;  // y counts rows from the bottom
  // x stops at the row's end (pixels past it are dropped), so long runs never overflow it.
  auto put = [&](uint8_t v) {
    if (x >= h.width) return;
    // Row 0 of the file is the bottom one, so it lands in the last row and idx comes out top-down.
    // Rows beyond the height are dropped.
    if (y < h.height) idx[static_cast<size_t>(h.height - 1 - y) * h.width + x] = v;
    ++x;
  };
  while (pos < n) {
    // One stray byte at the end is an error, while data that ends exactly between two codes is
    // accepted after the loop.
    if (n - pos < 2) return false;
    const uint8_t count = d[pos], value = d[pos + 1];
    pos += 2;
    if (count > 0) {
      // A 4-bit run alternates the two halves of the value, high half first: count 3 with value
      // 0x12 sets 1, 2, 1.
      for (int i = 0; i < count; ++i) put(four ? ((i & 1) ? value & 0xF : value >> 4) : value);
      continue;
    }
    if (value == 0) {
      // Code 0 ends the row. The rest of that row stays as it was filled at the start.
      x = 0;
      ++y;
    } else if (value == 1) {
      return true;
    } else if (value == 2) {
      if (n - pos < 2) return false;
      // Code 2 moves right and up without setting pixels. Clamping x to the width keeps the test
      // in put valid and stops x from growing with repeated moves.
      x = std::min(x + d[pos], h.width);
      y += d[pos + 1];
      pos += 2;
    } else {
      // Values from 3 up announce that many literal pixels, padded to an even byte count. Five
      // 4-bit pixels take 3 bytes and are followed by 1 byte of padding.
      const size_t bytes = four ? (value + 1u) / 2 : value;
      const size_t padded = (bytes + 1) & ~static_cast<size_t>(1);
      if (n - pos < bytes) return false;
      for (int i = 0; i < value; ++i) put(four ? ((i & 1) ? d[pos + i / 2] & 0xF : d[pos + i / 2] >> 4) : d[pos + i]);
      // The last block may lack its padding byte, so the step is limited to what remains.
      pos += std::min(padded, n - pos);
    }
    // y may equal the height, since the last row can have its own end code before the end marker.
    // Going beyond it ends decoding, which also keeps repeated moves from overflowing y.
    if (y > h.height) return true;
  }
  return true;  // a picture without its end marker keeps what it decoded
}

// Names the nearest device format for reporting. At 16 bits the green mask alone decides, so
// unusual masks are reported as X1R5G5B5, yet DecodeBmp still decodes by the masks themselves.
Format BmpFormat(const BmpHeader& h) {
  switch (h.bpp) {
    case 32: return h.has_alpha_mask ? Format::A8R8G8B8 : Format::X8R8G8B8;
    case 24: return Format::R8G8B8;
    case 16: return h.masks[1] == 0x7E0 ? Format::R5G6B5 : Format::X1R5G5B5;
    default: return Format::P8;
  }
}

bool DecodeBmp(const uint8_t* d, size_t n, Image& img) {
  BmpHeader h;
  if (!ParseBmp(d, n, h)) return false;
  // Indices beyond the stored entries yield 0, transparent black, whereas stored entries are made
  // opaque.
  uint32_t palette[256] = {};
  if (h.bpp <= 8) {
    const size_t need = static_cast<size_t>(h.palette_count) * h.palette_entry_bytes;
    const size_t avail = h.palette_offset <= n ? n - h.palette_offset : 0;
    // A palette cut short by the end of the data gives just the whole entries that are present.
    const int entries = static_cast<int>(std::min(need, avail) / h.palette_entry_bytes);
    for (int i = 0; i < entries; ++i) {
      const uint8_t* p = d + h.palette_offset + static_cast<size_t>(i) * h.palette_entry_bytes;
      palette[i] = 0xFF000000u | static_cast<uint32_t>(p[2]) << 16 | p[1] << 8 | p[0];
    }
  }
  const size_t row = ((static_cast<size_t>(h.width) * h.bpp + 31) / 32) * 4;
  img.width = h.width;
  img.height = h.height;
  img.argb.assign(static_cast<size_t>(h.width) * h.height, 0);
  if (h.compression == 1 || h.compression == 2) {
    std::vector<uint8_t> idx;
    if (!DecodeBmpRle(d, n, h, idx)) return false;
    for (size_t i = 0; i < idx.size(); ++i) img.argb[i] = palette[idx[i] & (h.bpp == 4 ? 0xF : 0xFF)];
    return true;
  }
  for (int y = 0; y < h.height; ++y) {
    // The output is top-down whichever way the file stores its rows: in a bottom-up picture output
    // row 0 reads the last stored row.
    const uint8_t* src = d + h.data_offset + row * static_cast<size_t>(h.top_down ? y : h.height - 1 - y);
    uint32_t* out = img.argb.data() + static_cast<size_t>(y) * h.width;
    for (int x = 0; x < h.width; ++x) {
      uint32_t c = 0;
      switch (h.bpp) {
        // The leftmost pixel is the highest bit. For x = 10 the byte is src[1] and the shift 5.
        case 1: c = palette[(src[x >> 3] >> (7 - (x & 7))) & 1]; break;
        case 4: c = palette[(src[x >> 1] >> ((x & 1) ? 0 : 4)) & 0xF]; break;
        case 8: c = palette[src[x]]; break;
        case 16: {
          const uint32_t v = U16(src + x * 2);
          c = 0xFF000000u | MaskToByte(v, h.masks[0]) << 16 | MaskToByte(v, h.masks[1]) << 8 | MaskToByte(v, h.masks[2]);
          break;
        }
        case 24: c = 0xFF000000u | static_cast<uint32_t>(src[x * 3 + 2]) << 16 | src[x * 3 + 1] << 8 | src[x * 3]; break;
        case 32: {
          const uint32_t v = U32(src + x * 4);
          const uint32_t a = h.has_alpha_mask ? MaskToByte(v, h.masks[3]) : 0xFF;
          c = a << 24 | MaskToByte(v, h.masks[0]) << 16 | MaskToByte(v, h.masks[1]) << 8 | MaskToByte(v, h.masks[2]);
          break;
        }
      }
      out[x] = c;
    }
  }
  return true;
}

// ---------------- TGA ----------------
struct TgaHeader {
  int id_len = 0, cmap_type = 0, type = 0;
  int cmap_first = 0, cmap_len = 0, cmap_bits = 0;
  int width = 0, height = 0, bpp = 0, descriptor = 0;
  size_t cmap_offset = 0, data_offset = 0;
};

// Besides reading the header, this serves Sniff as the test for TGA, which has no signature. Its
// strict checks on type, depth and map therefore also decide what is recognised at all.
bool ParseTga(const uint8_t* d, size_t n, TgaHeader& h) {
  if (n < 18) return false;
  h.id_len = d[0];
  h.cmap_type = d[1];
  h.type = d[2];
  h.cmap_first = U16(d + 3);
  h.cmap_len = U16(d + 5);
  h.cmap_bits = d[7];
  h.width = U16(d + 12);
  h.height = U16(d + 14);
  h.bpp = d[16];
  h.descriptor = d[17];
  // Types 9, 10 and 11 are the run-length forms of 1, 2 and 3, which is why the code tests for run
  // lengths with type >= 9.
  const bool mapped = h.type == 1 || h.type == 9;
  const bool truecolour = h.type == 2 || h.type == 10;
  const bool grey = h.type == 3 || h.type == 11;
  if (!mapped && !truecolour && !grey) return false;
  if (h.cmap_type > 1 || (mapped && h.cmap_type != 1)) return false;
  if (mapped && (h.bpp != 8 || (h.cmap_bits != 15 && h.cmap_bits != 16 && h.cmap_bits != 24 && h.cmap_bits != 32)))
    return false;
  if (truecolour && h.bpp != 15 && h.bpp != 16 && h.bpp != 24 && h.bpp != 32) return false;
  if (grey && h.bpp != 8) return false;
  if (!DimensionsOk(h.width, h.height)) return false;
  h.cmap_offset = 18 + static_cast<size_t>(h.id_len);
  // Counted for unmapped pictures as well, so that the pixel offset steps over a map they do not
  // use. Entries of 15 bits occupy 2 bytes.
  const size_t cmap_bytes = h.cmap_type ? static_cast<size_t>(h.cmap_len) * ((h.cmap_bits + 7) / 8) : 0;
  h.data_offset = h.cmap_offset + cmap_bytes;
  if (h.data_offset > n) return false;
  const size_t pixels = static_cast<size_t>(h.width) * h.height;
  const size_t pix_bytes = (h.bpp + 7) / 8;
  // Raw pictures must be present in full, because their decoding loop has no bounds test.
  if (h.type < 9 && pixels * pix_bytes > n - h.data_offset) return false;
  // A run-length packet (one byte and at least one pixel) gives at most 128
  // pixels: a picture its data cannot cover is refused before any allocation.
  if (h.type >= 9 && pixels > (n - h.data_offset) / (1 + pix_bytes) * 128) return false;
  return true;
}

// Grey and mapped pictures have no direct counterpart here and are reported as X8R8G8B8.
Format TgaFormat(const TgaHeader& h) {
  if (h.type == 3 || h.type == 11 || h.type == 1 || h.type == 9) return Format::X8R8G8B8;
  switch (h.bpp) {
    case 32: return Format::A8R8G8B8;
    case 24: return Format::R8G8B8;
    case 16: return Format::A1R5G5B5;
    default: return Format::X1R5G5B5;
  }
}

uint32_t TgaColour(const uint8_t* p, int bits) {
  switch (bits) {
    // Multiplying copies the grey level into the three colour bytes: 0x80 becomes 0x808080.
    case 8: return 0xFF000000u | static_cast<uint32_t>(p[0]) * 0x010101u;
    case 15:
    case 16: {
      const uint32_t v = U16(p);
      // At 16 bits the top bit is the alpha, fully on or off; at 15 bits it is ignored and the
      // pixel is opaque.
      const uint32_t a = bits == 16 ? ((v & 0x8000) ? 0xFFu : 0u) : 0xFFu;
      return a << 24 | Widen((v >> 10) & 0x1F, 5) << 16 | Widen((v >> 5) & 0x1F, 5) << 8 | Widen(v & 0x1F, 5);
    }
    case 24: return 0xFF000000u | static_cast<uint32_t>(p[2]) << 16 | p[1] << 8 | p[0];
    default: return static_cast<uint32_t>(p[3]) << 24 | p[2] << 16 | p[1] << 8 | p[0];
  }
}

bool DecodeTga(const uint8_t* d, size_t n, Image& img) {
  TgaHeader h;
  if (!ParseTga(d, n, h)) return false;
  const bool mapped = h.type == 1 || h.type == 9;
  const int pix_bytes = (h.bpp + 7) / 8;
  // An unmapped picture may carry a colour map of any entry size: it is skipped.
  std::vector<uint32_t> cmap;
  if (mapped) {
    const int eb = (h.cmap_bits + 7) / 8;
    cmap.resize(static_cast<size_t>(h.cmap_len));
    // No bounds test is needed, since ParseTga refused a data_offset beyond the end and the map
    // lies just before it.
    for (int i = 0; i < h.cmap_len; ++i) cmap[static_cast<size_t>(i)] = TgaColour(d + h.cmap_offset + static_cast<size_t>(i) * eb, h.cmap_bits);
  }
  auto colour_of = [&](const uint8_t* p) -> uint32_t {
    if (mapped) {
      // Stored indices count from cmap_first: with a first index of 16, byte 18 means entry 2. An
      // index outside the map gives opaque black.
      const int idx = p[0] - h.cmap_first;
      return (idx >= 0 && idx < static_cast<int>(cmap.size())) ? cmap[static_cast<size_t>(idx)] : 0xFF000000u;
    }
    return TgaColour(p, h.bpp == 8 ? 8 : h.bpp);
  };
  const size_t total = static_cast<size_t>(h.width) * h.height;
  std::vector<uint32_t> pixels(total);
  size_t pos = h.data_offset;
  if (h.type >= 9) {
    size_t i = 0;
    while (i < total) {
      if (pos >= n) return false;
      const uint8_t packet = d[pos++];
      // The low seven bits hold the count less one, and the top bit marks a run: 0x83 is one
      // colour repeated 4 times.
      const size_t count = (packet & 0x7F) + 1u;
      // A packet may run on from one row into the next, but one that passes the end of the picture
      // fails the decode.
      if (count > total - i) return false;
      if (packet & 0x80) {
        if (n - pos < static_cast<size_t>(pix_bytes)) return false;
        const uint32_t c = colour_of(d + pos);
        pos += pix_bytes;
        for (size_t k = 0; k < count; ++k) pixels[i++] = c;
      } else {
        // Dividing the remaining bytes gives the number of whole pixels left, so the literal loop
        // can read without testing each one.
        if ((n - pos) / pix_bytes < count) return false;
        for (size_t k = 0; k < count; ++k, pos += pix_bytes) pixels[i++] = colour_of(d + pos);
      }
    }
  } else {
    for (size_t i = 0; i < total; ++i, pos += pix_bytes) pixels[i] = colour_of(d + pos);
  }
  img.width = h.width;
  img.height = h.height;
  img.argb.resize(total);
  // Pixels were gathered in file order; these bits say which corner that order starts from, the
  // bottom left if neither is set. The loop below turns the result top-down and left to right.
  const bool top = (h.descriptor & 0x20) != 0;
  const bool right = (h.descriptor & 0x10) != 0;
  for (int y = 0; y < h.height; ++y) {
    const int sy = top ? y : h.height - 1 - y;
    for (int x = 0; x < h.width; ++x) {
      const int sx = right ? h.width - 1 - x : x;
      img.argb[static_cast<size_t>(y) * h.width + x] = pixels[static_cast<size_t>(sy) * h.width + sx];
    }
  }
  return true;
}

// ---------------- DDS ----------------
struct DdsHeader {
  // levels is at least 1 after ParseDds, even if the file states 0.
  int width = 0, height = 0, levels = 1;
  Format format = Format::Unknown;
  uint32_t masks[4] = {};
  // Stays 0 for compressed formats, whose sizes come from blocks instead.
  int bpp = 0;
};

constexpr size_t kDdsHeaderBytes = 128;

bool ParseDds(const uint8_t* d, size_t n, DdsHeader& h) {
  // The 128 bytes are the four-byte signature and a header that states its own size as 124.
  if (n < kDdsHeaderBytes || std::memcmp(d, "DDS ", 4) != 0 || U32(d + 4) != 124) return false;
  h.height = static_cast<int>(U32(d + 12));
  h.width = static_cast<int>(U32(d + 16));
  // Tests the raw unsigned fields, so a size of 2^31 or more is refused as too large instead of
  // appearing negative.
  if (!DimensionsOk(U32(d + 16), U32(d + 12))) return false;
  // The cap keeps the conversion to int in range. It hides no bad count: the longest chain for a
  // side of 16384 has 15 levels, so 64 is still refused below.
  h.levels = std::max<int>(1, static_cast<int>(std::min<uint32_t>(U32(d + 28), 64)));
  const uint8_t* pf = d + 76;
  const uint32_t pf_flags = U32(pf + 4);
  if (pf_flags & 0x4) {
    const uint32_t cc = U32(pf + 8);
    // These constants are the letters DXT1 to DXT5 read as little-endian numbers.
    if (cc == 0x31545844) h.format = Format::DXT1;
    else if (cc == 0x32545844) h.format = Format::DXT2;
    else if (cc == 0x33545844) h.format = Format::DXT3;
    else if (cc == 0x34545844) h.format = Format::DXT4;
    else if (cc == 0x35545844) h.format = Format::DXT5;
    else return false;
  } else if (pf_flags & 0x40) {
    h.bpp = static_cast<int>(U32(pf + 12));
    for (int i = 0; i < 4; ++i) h.masks[i] = U32(pf + 16 + 4 * i);
    // Without the alpha flag the fourth mask has no meaning, and clearing it makes the pixels
    // opaque.
    if (!(pf_flags & 0x1)) h.masks[3] = 0;
    const uint32_t r = h.masks[0], g = h.masks[1], b = h.masks[2], a = h.masks[3];
    // Mask sets that match a device format are named exactly. Other layouts of 16, 24 or 32 bits
    // with some colour mask are reported as a 32-bit format, which works because DecodeDds goes by
    // the masks and not by this name.
    if (h.bpp == 32 && r == 0xFF0000 && g == 0xFF00 && b == 0xFF) h.format = a ? Format::A8R8G8B8 : Format::X8R8G8B8;
    else if (h.bpp == 24 && r == 0xFF0000 && g == 0xFF00 && b == 0xFF) h.format = Format::R8G8B8;
    else if (h.bpp == 16 && r == 0xF800 && g == 0x7E0 && b == 0x1F) h.format = Format::R5G6B5;
    else if (h.bpp == 16 && r == 0x7C00 && g == 0x3E0 && b == 0x1F) h.format = a ? Format::A1R5G5B5 : Format::X1R5G5B5;
    else if (h.bpp == 16 && r == 0xF00 && g == 0xF0 && b == 0xF) h.format = Format::A4R4G4B4;
    else if ((h.bpp == 16 || h.bpp == 24 || h.bpp == 32) && (r | g | b)) h.format = h.bpp == 32 && a ? Format::A8R8G8B8 : Format::X8R8G8B8;
    else return false;
  } else {
    return false;
  }
  // A chain never has more levels than halving reaches 1x1.
  int full = 1;
  // Counts the level sizes down to 1x1: 8x2, 4x1, 2x1, 1x1 makes 4.
  for (int w = h.width, hh = h.height; w > 1 || hh > 1; w = std::max(1, w / 2), hh = std::max(1, hh / 2)) ++full;
  if (h.levels > full) return false;
  return true;
}

// Bytes of one level by the engine's rule: 8 or 16 bytes per block with
// max(1, w/4) x max(1, h/4) blocks, else bits / 8 * w * h.
size_t DdsLevelSize(const DdsHeader& h, int w, int hh) {
  if (IsCompressed(h.format)) {
    const size_t blocks = static_cast<size_t>(std::max(1, w / 4)) * static_cast<size_t>(std::max(1, hh / 4));
    return blocks * (h.format == Format::DXT1 ? 8 : 16);
  }
  return static_cast<size_t>(h.bpp) / 8 * static_cast<size_t>(w) * static_cast<size_t>(hh);
}

bool DdsLevel(const uint8_t*, size_t n, const DdsHeader& h, int level, size_t& offset, size_t& bytes, int& w,
              int& hh) {
  // Finds a level by adding up the larger ones stored before it. In an 8x8 DXT1 file level 2
  // starts at 128 + 32 + 8 = 168 and measures 2x2, still one block of 8 bytes.
  if (level < 0 || level >= h.levels) return false;
  offset = kDdsHeaderBytes;
  w = h.width;
  hh = h.height;
  for (int i = 0; i < level; ++i) {
    offset += DdsLevelSize(h, w, hh);
    w = std::max(1, w / 2);
    hh = std::max(1, hh / 2);
  }
  bytes = DdsLevelSize(h, w, hh);
  // The offset is compared first, because n - offset would wrap if the offset lay beyond the end.
  return offset <= n && bytes <= n - offset;
}

uint32_t Rgb565(uint16_t v) {
  return 0xFF000000u | Widen(v >> 11, 5) << 16 | Widen((v >> 5) & 0x3F, 6) << 8 | Widen(v & 0x1F, 5);
}

bool DecodeDds(const uint8_t* d, size_t n, int level, Image& img) {
  DdsHeader h;
  if (!ParseDds(d, n, h)) return false;
  size_t off, bytes;
  int w, hh;
  if (!DdsLevel(d, n, h, level, off, bytes, w, hh)) return false;
  img.width = w;
  img.height = hh;
  img.argb.assign(static_cast<size_t>(w) * hh, 0);
  const uint8_t* p = d + off;
  if (IsCompressed(h.format)) {
    // These counts must agree with DdsLevelSize, as the bounds test in DdsLevel covers just that
    // many blocks.
    const int bw = std::max(1, w / 4), bh = std::max(1, hh / 4);
    const size_t block_bytes = h.format == Format::DXT1 ? 8 : 16;
    for (int by = 0; by < bh; ++by) {
      for (int bx = 0; bx < bw; ++bx) {
        const uint8_t* block = p + (static_cast<size_t>(by) * bw + bx) * block_bytes;
        uint32_t px[16];
        if (h.format == Format::DXT1) DecodeDxt1Block(block, px, false);
        else if (h.format == Format::DXT2 || h.format == Format::DXT3) DecodeDxt3Block(block, px);
        else DecodeDxt5Block(block, px);
        for (int y = 0; y < 4; ++y)
          for (int x = 0; x < 4; ++x) {
            const int ix = bx * 4 + x, iy = by * 4 + y;
            // Small levels still store whole blocks: a 2x2 level uses px 0, 1, 4 and 5 and drops
            // the rest.
            if (ix < w && iy < hh) img.argb[static_cast<size_t>(iy) * w + ix] = px[y * 4 + x];
          }
      }
    }
    return true;
  }
  const size_t bpp = static_cast<size_t>(h.bpp) / 8;
  for (int y = 0; y < hh; ++y)
    for (int x = 0; x < w; ++x) {
      // Rows are taken as tightly packed, with no padding, as DdsLevelSize also assumes.
      const uint8_t* s = p + (static_cast<size_t>(y) * w + x) * bpp;
      uint32_t v = 0;
      // Builds the pixel from its low byte up, so one loop serves 2, 3 and 4 bytes and the masks
      // apply to the result directly.
      for (size_t k = 0; k < bpp; ++k) v |= static_cast<uint32_t>(s[k]) << (8 * k);
      const uint32_t a = h.masks[3] ? MaskToByte(v, h.masks[3]) : 0xFF;
      img.argb[static_cast<size_t>(y) * w + x] =
          a << 24 | MaskToByte(v, h.masks[0]) << 16 | MaskToByte(v, h.masks[1]) << 8 | MaskToByte(v, h.masks[2]);
    }
  return true;
}

// ---------------- JPEG ----------------
struct JpegError {
  // Must stay the first member: libjpeg hands back a pointer to mgr, and JpegErrorExit casts it to
  // the whole struct to reach jump.
  jpeg_error_mgr mgr;
  jmp_buf jump;
};

// libjpeg's own handler ends the process, and a replacement must not return to the library. The
// jump lands at the setjmp in DecodeJpegInto, so that frame must still be active.
void JpegErrorExit(j_common_ptr cinfo) { longjmp(reinterpret_cast<JpegError*>(cinfo->err)->jump, 1); }
// Warnings stay silent, but data that ends before the picture does is an
// error: the decoder would fill the rest of a declared size from nothing.
void JpegWarning(j_common_ptr cinfo, int level) {
  // Negative levels are warnings, the others trace messages. Other warnings leave the picture
  // usable and are passed over.
  if (level < 0 && cinfo->err->msg_code == JWRN_JPEG_EOF) JpegErrorExit(cinfo);
}

// Lower bound on the coded bits of the first scan: a Huffman-coded block takes
// at least one bit (progressive DC) or two (sequential DC and end of block).
// Arithmetic coding has no such floor (a few hundred bytes declare and fill a
// picture of 8192 x 8192) and nothing in the tree writes it: refused.
bool JpegDataCoversPicture(const jpeg_decompress_struct& cinfo, size_t n) {
  if (cinfo.arith_code) return false;
  uint64_t blocks = 0;
  // These fields are filled in by jpeg_read_header, which stops at the first scan, so the check
  // cannot run earlier.
  for (int i = 0; i < cinfo.comps_in_scan; ++i) {
    const jpeg_component_info* c = cinfo.cur_comp_info[i];
    blocks += static_cast<uint64_t>(c->width_in_blocks) * c->height_in_blocks;
  }
  // A sequential grey picture of 8192 x 8192 has 1024 x 1024 blocks and so needs at least 262144
  // bytes.
  return blocks * (cinfo.progressive_mode ? 1 : 2) <= static_cast<uint64_t>(n) * 8;
}

// The decoder's own DCT scaling (1/1, 1/2, 1/4, 1/8): the smallest output that
// still covers the fit size (0 for no limit).
int JpegScaleDenominator(int width, int height, int fit_width, int fit_height) {
  int denom = 1;
  while (denom < 8 && fit_width > 0 && fit_height > 0) {
    const int next = denom * 2;
    // Rounds up as libjpeg does, so that DecodedSize can predict the decoded size. For 1000 x 800
    // with a fit of 200 x 200, 1/4 gives 250 x 200 and is kept, while 1/8 would give 125 x 100 and
    // is too small.
    if ((width + next - 1) / next < fit_width || (height + next - 1) / next < fit_height) break;
    denom = next;
  }
  return denom;
}

bool IsJpeg(const uint8_t* d, size_t n) { return n >= 3 && d[0] == 0xFF && d[1] == 0xD8 && d[2] == 0xFF; }

// Decodes with libjpeg's defaults (integer DCT, fancy upsampling), the settings
// djpeg uses unless told otherwise. Only plain C objects live in this frame, so
// the error jump skips no destructor.
bool DecodeJpegInto(const uint8_t* d, size_t n, bool header_only, int* width, int* height, std::vector<uint32_t>* out,
                    int fit_width = 0, int fit_height = 0) {
  jpeg_decompress_struct cinfo;
  JpegError err;
  // The error manager has to be in place before jpeg_create_decompress, which can already report
  // errors through it.
  cinfo.err = jpeg_std_error(&err.mgr);
  err.mgr.error_exit = JpegErrorExit;
  err.mgr.emit_message = JpegWarning;
  // volatile: its value must survive the error jump back to setjmp.
  unsigned char* volatile row = nullptr;
  if (setjmp(err.jump)) {
    jpeg_destroy_decompress(&cinfo);
    std::free(row);
    return false;
  }
  jpeg_create_decompress(&cinfo);
  // libjpeg reads the caller's bytes in place, so they must stay valid until decoding ends.
  jpeg_mem_src(&cinfo, d, static_cast<unsigned long>(n));
  jpeg_read_header(&cinfo, TRUE);
  // Refuses before jpeg_start_decompress sets up its working buffers for the declared size.
  if (!DimensionsOk(cinfo.image_width, cinfo.image_height) || !JpegDataCoversPicture(cinfo, n)) {
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  *width = static_cast<int>(cinfo.image_width);
  *height = static_cast<int>(cinfo.image_height);
  // The size given here is the unscaled one, and out is not touched, so callers may pass null for
  // it.
  if (header_only) {
    jpeg_destroy_decompress(&cinfo);
    return true;
  }
  // Fixes the output at three bytes a pixel, which the row buffer and the packing loop count on,
  // for grey pictures too.
  cinfo.out_color_space = JCS_RGB;
  // The scale has an effect only if set between reading the header and starting. The output sizes
  // are read after the start, once it has been applied.
  cinfo.scale_num = 1;
  cinfo.scale_denom = static_cast<unsigned>(
      JpegScaleDenominator(static_cast<int>(cinfo.image_width), static_cast<int>(cinfo.image_height), fit_width, fit_height));
  jpeg_start_decompress(&cinfo);
  *width = static_cast<int>(cinfo.output_width);
  *height = static_cast<int>(cinfo.output_height);
  const size_t w = cinfo.output_width;
  row = static_cast<unsigned char*>(std::malloc(w * 3));
  if (!row) {
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  out->assign(w * cinfo.output_height, 0);
  while (cinfo.output_scanline < cinfo.output_height) {
    // Taken before the read, because jpeg_read_scanlines advances output_scanline.
    const size_t y = cinfo.output_scanline;
    JSAMPROW rows[1] = {row};
    jpeg_read_scanlines(&cinfo, rows, 1);
    uint32_t* o = out->data() + y * w;
    for (size_t x = 0; x < w; ++x)
      o[x] = 0xFF000000u | static_cast<uint32_t>(row[x * 3]) << 16 | row[x * 3 + 1] << 8 | row[x * 3 + 2];
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  std::free(row);
  return true;
}

enum class Kind { Bmp, Tga, Dds, Jpeg, None };

// Signatures come first and TGA last, since its header test is much weaker. Data with a BMP, DDS
// or JPEG signature that later fails to parse is not tried as TGA.
Kind Sniff(const uint8_t* d, size_t n) {
  if (!d || n < 4) return Kind::None;
  if (d[0] == 'B' && d[1] == 'M') return Kind::Bmp;
  if (std::memcmp(d, "DDS ", 4) == 0) return Kind::Dds;
  if (IsJpeg(d, n)) return Kind::Jpeg;
  // TGA has no signature: try its header.
  TgaHeader h;
  if (ParseTga(d, n, h)) return Kind::Tga;
  return Kind::None;
}

// Weighted mean of each of the four bytes, rounded to nearest. Bytes 0 and 255 with weights of 128
// each give (32640 + 128) / 256 = 128. total must be the sum of the weights and not zero. Alpha is
// averaged like a colour, so transparent pixels still contribute theirs.
uint32_t Avg(const uint32_t* px, const int* weights, int count, int total) {
  uint32_t out = 0;
  for (int shift = 0; shift < 32; shift += 8) {
    uint64_t sum = 0;
    for (int i = 0; i < count; ++i) sum += static_cast<uint64_t>((px[i] >> shift) & 0xFF) * weights[i];
    out |= static_cast<uint32_t>((sum + total / 2) / total) << shift;
  }
  return out;
}

// Compares all 32 bits, alpha included, so the key 0xFF000000 removes opaque black only. A key of
// 0 turns keying off; matching pixels become transparent black.
void ApplyKey(Image& img, uint32_t key) {
  if (key == 0) return;
  for (auto& p : img.argb)
    if (p == key) p = 0;
}

}  // namespace

// ---------------- DXT blocks ----------------

void DecodeDxt1Block(const uint8_t* b, uint32_t out[16], bool four_colour_only) {
  const uint16_t c0 = U16(b), c1 = U16(b + 2);
  const uint32_t p0 = Rgb565(c0), p1 = Rgb565(c1);
  uint32_t pal[4] = {p0, p1, 0, 0};
  auto ch = [](uint32_t v, int s) { return (v >> s) & 0xFF; };
  // The order of the two raw 16-bit colours selects the mode. The colour half of a DXT2 to DXT5
  // block has just the four-colour mode, so those decoders force it.
  if (c0 > c1 || four_colour_only) {
    uint32_t a = 0xFF000000u, bb = 0xFF000000u;
    for (int s = 0; s < 24; s += 8) {
      // The middle colours lie at one and two thirds: pure red and pure blue give 0xFFAA0055 and
      // 0xFF5500AA.
      a |= ((2 * ch(p0, s) + ch(p1, s)) / 3) << s;
      bb |= ((ch(p0, s) + 2 * ch(p1, s)) / 3) << s;
    }
    pal[2] = a;
    pal[3] = bb;
  } else {
    uint32_t a = 0xFF000000u;
    for (int s = 0; s < 24; s += 8) a |= ((ch(p0, s) + ch(p1, s)) / 2) << s;
    pal[2] = a;
    // In this mode index 3 means a transparent pixel, and index 2 is the midpoint of the two
    // colours.
    pal[3] = 0;
  }
  const uint32_t bits = U32(b + 4);
  // Two bits per pixel, starting from the lowest, row by row from the top left.
  for (int i = 0; i < 16; ++i) out[i] = pal[(bits >> (2 * i)) & 3];
}

void DecodeDxt3Block(const uint8_t* b, uint32_t out[16]) {
  // The colours must be decoded first: that step writes all of out with opaque alpha, which the
  // loop then replaces.
  DecodeDxt1Block(b + 8, out, true);
  for (int i = 0; i < 16; ++i) {
    const uint32_t a4 = (b[i / 2] >> ((i & 1) * 4)) & 0xF;
    // Multiplying by 17 spreads four bits over a byte: 8 becomes 136 and 15 becomes 255.
    out[i] = (out[i] & 0xFFFFFF) | (a4 * 17) << 24;
  }
}

void DecodeDxt5Block(const uint8_t* b, uint32_t out[16]) {
  DecodeDxt1Block(b + 8, out, true);
  const uint32_t a0 = b[0], a1 = b[1];
  uint32_t lut[8] = {a0, a1};
  if (a0 > a1) {
    // Six steps between the end values: with a0 = 255 and a1 = 0, entry 2 is 6 * 255 / 7 = 218.
    for (int i = 2; i < 8; ++i) lut[i] = ((8 - i) * a0 + (i - 1) * a1) / 7;
  } else {
    // If a0 is not the larger there are four steps, and the last two entries are fixed at fully
    // transparent and fully opaque.
    for (int i = 2; i < 6; ++i) lut[i] = ((6 - i) * a0 + (i - 1) * a1) / 5;
    lut[6] = 0;
    lut[7] = 255;
  }
  uint64_t bits = 0;
  // The sixteen 3-bit indices cross byte borders (pixel 2 uses bits 6 to 8), so the six bytes are
  // joined before they are split.
  for (int i = 0; i < 6; ++i) bits |= static_cast<uint64_t>(b[2 + i]) << (8 * i);
  for (int i = 0; i < 16; ++i) out[i] = (out[i] & 0xFFFFFF) | lut[(bits >> (3 * i)) & 7] << 24;
}

// ---------------- Public entry points ----------------

Result GetPictureInfo(const uint8_t* d, size_t n, PictureInfo& out) {
  // Reads headers only, so a run-length or JPEG picture accepted here can still fail in
  // DecodePicture. out is left alone on failure.
  switch (Sniff(d, n)) {
    case Kind::Bmp: {
      BmpHeader h;
      if (!ParseBmp(d, n, h)) return kErrBadPicture;
      out = {h.width, h.height, BmpFormat(h), 1, PictureType::Bmp};
      return kOk;
    }
    case Kind::Tga: {
      TgaHeader h;
      if (!ParseTga(d, n, h)) return kErrBadPicture;
      out = {h.width, h.height, TgaFormat(h), 1, PictureType::Tga};
      return kOk;
    }
    case Kind::Dds: {
      DdsHeader h;
      size_t off = 0, bytes = 0;
      int w = 0, hh = 0;
      // Only the largest level has to be present; a smaller one that is cut off fails when it is
      // asked for.
      if (!ParseDds(d, n, h) || !DdsLevel(d, n, h, 0, off, bytes, w, hh)) return kErrBadPicture;
      out = {h.width, h.height, h.format, h.levels, PictureType::Dds};
      return kOk;
    }
    case Kind::Jpeg: {
      int w = 0, h = 0;
      if (!DecodeJpegInto(d, n, true, &w, &h, nullptr)) return kErrBadPicture;
      out = {w, h, Format::R8G8B8, 1, PictureType::Jpeg};
      return kOk;
    }
    case Kind::None: break;
  }
  return kErrBadPicture;
}

Result DecodePicture(const uint8_t* d, size_t n, int level, Image& out, int fit_width, int fit_height) {
  const Kind k = Sniff(d, n);
  // Only DDS pictures have levels. Unrecognised data with a non-zero level also ends here, not as
  // a bad picture.
  if (k != Kind::Dds && level != 0) return kErrInvalidCall;
  bool ok = false;
  switch (k) {
    case Kind::Bmp: ok = DecodeBmp(d, n, out); break;
    case Kind::Tga: ok = DecodeTga(d, n, out); break;
    case Kind::Dds: ok = DecodeDds(d, n, level, out); break;
    case Kind::Jpeg: {
      int w = 0, h = 0;
      std::vector<uint32_t> px;
      // The fit size affects JPEG alone; the other decoders return the full size.
      ok = DecodeJpegInto(d, n, false, &w, &h, &px, fit_width, fit_height);
      if (ok) out = {w, h, std::move(px)};
      break;
    }
    case Kind::None: break;
  }
  return ok ? kOk : kErrBadPicture;
}

void DecodedSize(const PictureInfo& info, int fit_width, int fit_height, int* width, int* height) {
  // Predicts what DecodePicture returns for the same fit size, rounding up like the decoder: a
  // width of 1001 at 1/4 becomes 251.
  const int denom =
      info.type == PictureType::Jpeg ? JpegScaleDenominator(info.width, info.height, fit_width, fit_height) : 1;
  *width = (info.width + denom - 1) / denom;
  *height = (info.height + denom - 1) / denom;
}

Result DdsLevelBytes(const uint8_t* d, size_t n, int level, const uint8_t** bytes, size_t* count) {
  DdsHeader h;
  size_t off, len;
  int w, hh;
  // On success the returned pointer points into the caller's data and lives only as long as that
  // does; on failure neither output is written.
  if (!ParseDds(d, n, h) || !DdsLevel(d, n, h, level, off, len, w, hh)) return kErrBadPicture;
  *bytes = d + off;
  *count = len;
  return kOk;
}

Image Resample(const Image& src, int width, int height, Filter filter) {
  Image out;
  out.width = width;
  out.height = height;
  // Zero or negative target sizes give an empty pixel array.
  out.argb.assign(static_cast<size_t>(std::max(width, 0)) * std::max(height, 0), 0);
  if (src.width <= 0 || src.height <= 0 || width <= 0 || height <= 0) return out;
  if (width == src.width && height == src.height) {
    out.argb = src.argb;
    return out;
  }
  const double sx = static_cast<double>(src.width) / width, sy = static_cast<double>(src.height) / height;
  if (filter == Filter::None) {
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) {
        // Takes the source pixel under the target's top-left corner: going from 4 to 2 pixels
        // picks 0 and 2. The limit guards against rounding past the last pixel.
        const int ix = std::min(src.width - 1, static_cast<int>(x * sx));
        const int iy = std::min(src.height - 1, static_cast<int>(y * sy));
        out.argb[static_cast<size_t>(y) * width + x] = src.argb[static_cast<size_t>(iy) * src.width + ix];
      }
    return out;
  }
  // Box: the average of the source pixels each target pixel covers; triangle:
  // a tent of the target pixel's width around its centre. Weights in 1/256.
  std::vector<uint32_t> px;
  std::vector<int> wt;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      px.clear();
      wt.clear();
      // The target pixel's centre in source coordinates: from 4 to 2 pixels, target 0 has its
      // centre at 1.0 and its box covers source 0 and 1.
      const double cx = (x + 0.5) * sx, cy = (y + 0.5) * sy;
      // The lower limits matter when enlarging: a box stays at least one source pixel wide, and a
      // tent reaches the neighbouring pixels, which blends linearly between them.
      const double rx = filter == Filter::Box ? std::max(0.5, sx / 2) : std::max(1.0, sx);
      const double ry = filter == Filter::Box ? std::max(0.5, sy / 2) : std::max(1.0, sy);
      // The range is cut at the picture's edge, where fewer pixels take part; dividing by their
      // own total keeps the brightness. Rounding outwards may add pixels that get no weight and
      // are skipped below.
      const int x0 = std::max(0, static_cast<int>(std::floor(cx - rx))), x1 = std::min(src.width - 1, static_cast<int>(std::ceil(cx + rx)));
      const int y0 = std::max(0, static_cast<int>(std::floor(cy - ry))), y1 = std::min(src.height - 1, static_cast<int>(std::ceil(cy + ry)));
      int total = 0;
      for (int iy = y0; iy <= y1; ++iy) {
        for (int ix = x0; ix <= x1; ++ix) {
          const double dx = std::fabs(ix + 0.5 - cx), dy = std::fabs(iy + 0.5 - cy);
          double w;
          if (filter == Filter::Box) {
            // The length of the source pixel's overlap with the box, so partly covered pixels
            // count in proportion.
            const double ox = std::max(0.0, std::min(ix + 1.0, cx + rx) - std::max(static_cast<double>(ix), cx - rx));
            const double oy = std::max(0.0, std::min(iy + 1.0, cy + ry) - std::max(static_cast<double>(iy), cy - ry));
            w = ox * oy;
          } else {
            w = std::max(0.0, 1 - dx / rx) * std::max(0.0, 1 - dy / ry);
          }
          const int iw = static_cast<int>(std::lround(w * 256));
          if (iw <= 0) continue;
          px.push_back(src.argb[static_cast<size_t>(iy) * src.width + ix]);
          wt.push_back(iw);
          total += iw;
        }
      }
      // Avg would divide by zero if no pixel had weight, so the source pixel under the centre
      // stands in then.
      out.argb[static_cast<size_t>(y) * width + x] =
          total ? Avg(px.data(), wt.data(), static_cast<int>(px.size()), total)
                : src.argb[static_cast<size_t>(std::min(src.height - 1, static_cast<int>(cy))) * src.width +
                           std::min(src.width - 1, static_cast<int>(cx))];
    }
  }
  return out;
}

Result ReadImage(const Surface& src, const Rect* src_rect, Image& out) {
  Rect r{0, 0, src.width(), src.height()};
  if (src_rect) r = *src_rect;
  // Right and bottom are exclusive. Empty, reversed or overhanging rectangles are refused, not
  // clipped.
  if (r.left < 0 || r.top < 0 || r.right > src.width() || r.bottom > src.height() || r.left >= r.right ||
      r.top >= r.bottom)
    return kErrInvalidCall;
  const Format f = src.format();
  // Palette indices and depth values cannot be turned into ARGB from the surface alone.
  if (f == Format::P8 || f == Format::A8P8 || f == Format::Unknown || IsDepth(f)) return kErrInvalidCall;
  out.width = r.right - r.left;
  out.height = r.bottom - r.top;
  out.argb.assign(static_cast<size_t>(out.width) * out.height, 0);
  if (IsCompressed(f)) {
    const size_t block_bytes = f == Format::DXT1 ? 8 : 16;
    for (int y = r.top; y < r.bottom; ++y)
      for (int x = r.left; x < r.right; ++x) {
        // Finds and decodes the pixel's block anew each time, so the rectangle need not be aligned
        // to blocks. Pixel (5, 2) of a DXT1 surface is in the block at byte 8, as px[9].
        const uint8_t* block = src.bits() + static_cast<size_t>(y / 4) * src.pitch() + static_cast<size_t>(x / 4) * block_bytes;
        uint32_t px[16];
        if (f == Format::DXT1) DecodeDxt1Block(block, px, false);
        else if (f == Format::DXT2 || f == Format::DXT3) DecodeDxt3Block(block, px);
        else DecodeDxt5Block(block, px);
        out.argb[static_cast<size_t>(y - r.top) * out.width + (x - r.left)] = px[(y & 3) * 4 + (x & 3)];
      }
    return kOk;
  }
  const size_t bpp = static_cast<size_t>(FormatBits(f)) / 8;
  for (int y = r.top; y < r.bottom; ++y)
    for (int x = r.left; x < r.right; ++x)
      out.argb[static_cast<size_t>(y - r.top) * out.width + (x - r.left)] =
          ReadPixel(f, src.bits() + static_cast<size_t>(y) * src.pitch() + static_cast<size_t>(x) * bpp);
  return kOk;
}

Result WriteImage(Surface& dst, const Rect* dst_rect, const Image& src, Filter filter, uint32_t colour_key) {
  Rect r{0, 0, dst.width(), dst.height()};
  if (dst_rect) r = *dst_rect;
  if (r.left < 0 || r.top < 0 || r.right > dst.width() || r.bottom > dst.height() || r.left >= r.right ||
      r.top >= r.bottom)
    return kErrInvalidCall;
  const Format f = dst.format();
  // No encoder for block formats or palettes: such targets take block copies only.
  if (IsCompressed(f) || f == Format::P8 || f == Format::A8P8 || f == Format::Unknown || IsDepth(f))
    return kErrInvalidCall;
  Image keyed = src;
  // The key goes first, on the original colours: scaling blends neighbouring pixels, and blended
  // ones would no longer match it exactly.
  ApplyKey(keyed, colour_key);
  const Image scaled = Resample(keyed, r.right - r.left, r.bottom - r.top, filter);
  const size_t bpp = static_cast<size_t>(FormatBits(f)) / 8;
  for (int y = r.top; y < r.bottom; ++y)
    for (int x = r.left; x < r.right; ++x)
      WritePixel(f, dst.bits() + static_cast<size_t>(y) * dst.pitch() + static_cast<size_t>(x) * bpp,
                 scaled.argb[static_cast<size_t>(y - r.top) * scaled.width + (x - r.left)]);
  return kOk;
}

Result LoadSurfaceFromMemory(Surface& dst, const Rect* dst_rect, const uint8_t* data, size_t size, int level,
                             Filter filter, uint32_t colour_key) {
  PictureInfo info;
  if (GetPictureInfo(data, size, info) != kOk) return kErrBadPicture;
  if (IsCompressed(dst.format())) {
    // Block formats are copied as stored: same format, whole surface, same size.
    const uint8_t* bytes = nullptr;
    size_t count = 0;
    // Only a DDS picture reports a compressed format, so the others fail the format comparison
    // before DdsLevelBytes runs. The filter and colour key have no effect on this path.
    if (info.format != dst.format() || dst_rect || DdsLevelBytes(data, size, level, &bytes, &count) != kOk)
      return kErrInvalidCall;
    // Guards the copy: a level of another size would read or write past one of the two buffers.
    if (count != dst.byte_size()) return kErrInvalidCall;
    std::memcpy(dst.bits(), bytes, count);
    return kOk;
  }
  Image img;
  // Lets a large JPEG be decoded at a reduced scale that still covers the target; WriteImage does
  // the remaining scaling. A reversed rectangle gives a negative fit, which means no reduction,
  // and is refused by WriteImage.
  const int fit_w = dst_rect ? dst_rect->right - dst_rect->left : dst.width();
  const int fit_h = dst_rect ? dst_rect->bottom - dst_rect->top : dst.height();
  if (DecodePicture(data, size, level, img, fit_w, fit_h) != kOk) return kErrBadPicture;
  return WriteImage(dst, dst_rect, img, filter, colour_key);
}

Result LoadSurfaceFromSurface(Surface& dst, const Rect* dst_rect, const Surface& src, const Rect* src_rect,
                              Filter filter, uint32_t colour_key) {
  if (IsCompressed(dst.format())) {
    // Blocks move only as a whole surface of the same format and byte count, without scaling or
    // keying.
    if (src.format() != dst.format() || dst_rect || src_rect || src.byte_size() != dst.byte_size())
      return kErrInvalidCall;
    std::memcpy(dst.bits(), src.bits(), src.byte_size());
    return kOk;
  }
  Image img;
  // The pixels are copied out before anything is written, so source and target may be the same
  // surface here, even with overlapping rectangles.
  const Result r = ReadImage(src, src_rect, img);
  if (r != kOk) return r;
  return WriteImage(dst, dst_rect, img, filter, colour_key);
}

}  // namespace gfx
