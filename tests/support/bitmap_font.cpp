/*
 * Paints a test font picture pixel by pixel from its cell measures and can pack it as a BMP. The
 * grid, the end signals and the ink are drawn first, and the three signal colours then overwrite
 * the right end of the second-lowest row.
 */
#include "tests/support/bitmap_font.h"

#include "platform/gfx/picture.h"
#include "platform/gfx/picture_writer.h"

namespace swtest {

std::vector<uint32_t> BitmapFontPixels(const BitmapFontPicture& p) {
  std::vector<uint32_t> px(static_cast<size_t>(p.width) * p.height, p.background);
  for (int y = 0; y < p.height; ++y)
    for (int x = 0; x < p.width; ++x) {
      uint32_t& c = px[static_cast<size_t>(y) * p.width + x];
      const int cx = x % p.cell, cy = y % p.line;
      if (cx == 0 || cy == 0) c = p.separator;
      else if (cy == 1 && cx == p.glyph_width + 1) c = p.end_signal;
      else if (p.fill) c = p.ink;
      // Ink: a glyph-wide block from its third row, each glyph's own height.
      else if (cy >= 2 && cx < p.glyph_width && cy < 2 + ((x / p.cell + y / p.line) % (p.line - 3)) + 1) c = p.ink;
    }
  const size_t row = static_cast<size_t>(p.height - 2) * p.width;
  px[row + p.width - 1] = p.separator;
  px[row + p.width - 2] = p.background;
  px[row + p.width - 3] = p.end_signal;
  return px;
}

std::string BitmapFontBmp(const BitmapFontPicture& p) {
  gfx::Image img;
  img.width = p.width;
  img.height = p.height;
  img.argb = BitmapFontPixels(p);
  // The colours carry no alpha of their own, so each pixel is made opaque.
  for (uint32_t& c : img.argb) c |= 0xFF000000u;
  const std::vector<uint8_t> bytes = gfx::WriteBmp(img, 24);
  return std::string(bytes.begin(), bytes.end());
}

BitmapFontPicture FixedPitchFont(int line) {
  BitmapFontPicture p;
  p.cell = 11;
  p.line = line;
  p.glyph_width = 10;
  p.width = 11 * 16;
  p.height = line * 8;
  return p;
}

}  // namespace swtest
