// A fixed-pitch bitmap-font picture for tests: cells separated by grid lines of
// the separator colour, each glyph's width marked by an end-signal pixel in its
// top row, and the three signal colours in the second-lowest row's right end.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace swtest {

struct BitmapFontPicture {
  int width = 256, height = 128;
  int cell = 16, line = 16;
  int glyph_width = 9;  // every glyph's width (0 .. cell - 1); the ink fills it less one column
  bool fill = false;    // ink fills every glyph's whole cell inside the grid lines instead
  uint32_t separator = 0xFF00FF, background = 0x000000, end_signal = 0x00FF00, ink = 0xFFFFFF;
};

// The front-end tests' fixed-pitch font: 16 x 8 cells of 11 x `line`, glyphs 10
// wide; texts measure line - 2 high.
BitmapFontPicture FixedPitchFont(int line = 16);

// The picture's pixels, 0x00RRGGBB, rows top-down.
std::vector<uint32_t> BitmapFontPixels(const BitmapFontPicture& p);
// A 24-bit BMP of it.
std::string BitmapFontBmp(const BitmapFontPicture& p);

}  // namespace swtest
