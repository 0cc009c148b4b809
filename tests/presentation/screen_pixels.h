// What the toolkit tests read back from the headless screen: its pixels, the
// device's polygon draws, and text drawn in the fixed-pitch test font, whose
// glyphs are told apart by their ink heights as the font picture's rule gives.
#pragma once
#include <algorithm>
#include <string>

#include "engine/bitmap.h"
#include "engine/device.h"
#include "platform/gfx/gfx.h"
#include "platform/gfx/picture.h"
#include "tests/support/bitmap_font.h"

namespace swtest {

// Calls f(x, y, rgb) for every pixel of the back buffer; false without one.
template <class F>
bool ForEachScreenPixel(F f) {
  const gfx::Surface* bb = gVornDevice.HasDevice() ? gVornDevice.Device()->GetBackBuffer() : nullptr;
  if (!bb) return false;
  const size_t bytes = gfx::FormatBits(bb->format()) / 8;
  for (int y = 0; y < bb->height(); ++y)
    for (int x = 0; x < bb->width(); ++x)
      f(x, y, gfx::ReadPixel(bb->format(), bb->bits() + static_cast<size_t>(y) * bb->pitch() +
                                                static_cast<size_t>(x) * bytes) & 0xFFFFFFu);
  return true;
}

inline uint32_t ScreenPixel(int x, int y) {
  const gfx::Surface* bb = gVornDevice.HasDevice() ? gVornDevice.Device()->GetBackBuffer() : nullptr;
  if (!bb || x < 0 || y < 0 || x >= bb->width() || y >= bb->height()) return 0;
  const size_t bytes = gfx::FormatBits(bb->format()) / 8;
  return gfx::ReadPixel(bb->format(), bb->bits() + static_cast<size_t>(y) * bb->pitch() + static_cast<size_t>(x) * bytes) &
         0xFFFFFFu;
}

// The rectangle holding every screen pixel whose colour passes `keep` (right and
// bottom exclusive); count 0 when there is none.
struct PixelBox {
  int left = 0, top = 0, right = 0, bottom = 0, count = 0;
  int Width() const { return right - left; }
  int Height() const { return bottom - top; }
};
template <class F>
PixelBox ScreenBoxWhere(F keep) {
  PixelBox b;
  ForEachScreenPixel([&](int x, int y, uint32_t c) {
    if (!keep(c)) return;
    if (b.count == 0) b = {x, y, x + 1, y + 1, 0};
    b.left = std::min(b.left, x);
    b.top = std::min(b.top, y);
    b.right = std::max(b.right, x + 1);
    b.bottom = std::max(b.bottom, y + 1);
    ++b.count;
  });
  return b;
}
inline PixelBox ScreenBox(uint32_t rgb) {
  return ScreenBoxWhere([rgb](uint32_t c) { return c == rgb; });
}

inline void ClearScreen() {
  if (VornBitmap* s = gVornDevice.ScreenBitmap()) s->FillRect(0, 0, s->width, s->height, 0xFF000000u);
}

// Polygon draws the device recorded since the log was last cleared.
inline int PolygonDraws() {
  if (!gVornDevice.HasDevice()) return 0;
  int n = 0;
  for (const gfx::DrawRecord& r : gVornDevice.Device()->draw_log())
    if (r.call == gfx::Call::Draw || r.call == gfx::Call::DrawIndexed) ++n;
  return n;
}
inline void ClearDrawLog() {
  if (gVornDevice.HasDevice()) gVornDevice.Device()->ClearDrawLog();
}

// The test font: every glyph `advance` pixels wide, lines `height` + 2 pixels
// (its measured height is `height`), white ink.
inline BitmapFontPicture TestFontPicture(int advance, int height) {
  BitmapFontPicture p;
  p.cell = std::max(16, advance + 2);
  p.line = height + 2;
  p.width = 16 * p.cell;
  p.height = 8 * p.line;
  p.glyph_width = advance;
  return p;
}
constexpr uint32_t kTestInk = 0xFFFFFF;
// Rows of ink of a character's glyph, from the first row drawn: its cell's
// column plus row, modulo the line less 3, plus 1.
inline int TestGlyphInk(const BitmapFontPicture& p, unsigned char ch) {
  const int i = ch - 32;
  return (i % 16 + i / 16) % (p.line - 3) + 1;
}
// True when `text` was drawn with its pen at (x, y) one glyph every `advance`
// pixels: each glyph's last ink column holds its ink rows and nothing below.
inline bool TestTextAt(const BitmapFontPicture& p, const std::string& text, int x, int y, int advance) {
  for (size_t k = 0; k < text.size(); ++k) {
    const int column = x + static_cast<int>(k) * advance + p.glyph_width - 2;
    const int ink = TestGlyphInk(p, static_cast<unsigned char>(text[k]));
    for (int r = 0; r < p.line - 2; ++r)
      if ((ScreenPixel(column, y + r) == kTestInk) != (r < ink)) return false;
  }
  return true;
}

}  // namespace swtest
