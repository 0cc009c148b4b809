// picwrite: writes test and sample pictures.
//   picwrite OUT --pattern NAME WxH [--bits 24|32] [--rle] [--top] [--format F] [--mips N]
//   picwrite OUT --from IN            (re-encodes a BMP, TGA, DDS or JPEG)
//   picwrite OUT --font FAMILY PIXELS (a bitmap-font picture of characters 32..127)
// OUT's extension picks the container (.bmp, .tga, .dds, .jpg, .cur; --quality N for JPEG, 90; --hotspot X,Y
// for a cursor of at most 256 x 256, 0,0). DDS formats: A8R8G8B8,
// X8R8G8B8, R8G8B8, R5G6B5, X1R5G5B5, A1R5G5B5, A4R4G4B4, DXT1..DXT5.
// Patterns: gradient (colour ramps with a varying alpha), checker (magenta and
// white squares of 4 pixels), solid:AARRGGBB, ramp:RRGGBB (opaque, from that colour
// up by at most 96 per channel across the picture, so neighbouring pixels differ by at
// most 1 per channel and a scaled copy that picks a texel one off stays within 1).
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/cursor_file.h"
#include "platform/font.h"
#include "platform/gfx/picture.h"
#include "platform/gfx/picture_writer.h"

namespace {

using gfx::Format;
using gfx::Image;

Image Pattern(const std::string& name, int w, int h, bool& ok) {
  Image img;
  img.width = w;
  img.height = h;
  img.argb.resize(static_cast<size_t>(w) * h);
  ok = true;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint32_t c = 0;
      if (name == "gradient") {
        const uint32_t r = static_cast<uint32_t>(x * 255 / std::max(1, w - 1));
        const uint32_t g = static_cast<uint32_t>(y * 255 / std::max(1, h - 1));
        const uint32_t b = static_cast<uint32_t>((x * 7 + y * 13) & 0xFF);
        const uint32_t a = static_cast<uint32_t>(255 - ((x + y) * 255 / std::max(1, w + h - 2)));
        c = a << 24 | r << 16 | g << 8 | b;
      } else if (name == "checker") {
        c = ((x / 4 + y / 4) & 1) ? 0xFFFF00FFu : 0xFFFFFFFFu;
      } else if (name.rfind("ramp:", 0) == 0) {
        const uint32_t base = static_cast<uint32_t>(std::strtoul(name.c_str() + 5, nullptr, 16));
        const auto up = [](uint32_t from, int at, int span) {
          return std::min<uint32_t>(255, from + static_cast<uint32_t>(at * std::min(96, span) / std::max(1, span)));
        };
        const uint32_t r = up(base >> 16 & 0xFF, x, w - 1), g = up(base >> 8 & 0xFF, y, h - 1);
        const uint32_t b = up(base & 0xFF, x + y, w + h - 2);
        c = 0xFF000000u | r << 16 | g << 8 | b;
      } else if (name.rfind("solid:", 0) == 0) {
        c = static_cast<uint32_t>(std::strtoul(name.c_str() + 6, nullptr, 16));
      } else {
        ok = false;
      }
      img.argb[static_cast<size_t>(y) * w + x] = c;
    }
  return img;
}

// A bitmap-font picture of characters 32 to 127 from an installed face: 16 cells
// a row, 6 rows, grid lines of the separator colour along every cell's left and
// top edge. A glyph's top row is left free for the end-signal pixel that marks its
// width (its advance); its ink, white and unblended, starts one row lower. The
// three signal colours sit at the right end of the second-lowest row: end signal,
// background, separator.
bool FontPicture(const char* family, int pixels, Image& img) {
  constexpr uint32_t kSeparator = 0xFFFF00FFu, kBackground = 0xFF000000u, kEndSignal = 0xFF00FF00u;
  constexpr uint32_t kInk = 0xFFFFFFFFu;
  constexpr int kCellsPerRow = 16, kRows = 6;
  plat::FontRequest request;
  request.family = family;
  request.pixel_height = pixels;
  plat::FontFace face;
  if (pixels < 4 || pixels > 128 || !face.Open(request)) {
    std::fprintf(stderr, "picwrite: no font face for %s at %d pixels %s\n", family, pixels, face.Error().c_str());
    return false;
  }
  int advances[96] = {};
  int widest = 1;
  for (int ch = 32; ch < 127; ++ch) {
    plat::CharWidths w;
    if (!face.Widths(static_cast<uint8_t>(ch), &w)) return false;
    advances[ch - 32] = std::max(w.a + w.b + w.c, 1);
    widest = std::max(widest, advances[ch - 32]);
  }
  const int glyph_h = face.Height();
  const int cell = widest + 2, line = glyph_h + 2;  // grid line and end-signal room; grid line and signal row
  img.width = kCellsPerRow * cell;
  img.height = kRows * line;
  img.argb.assign(static_cast<size_t>(img.width) * img.height, kBackground);
  auto put = [&](int x, int y, uint32_t c) { img.argb[static_cast<size_t>(y) * img.width + x] = c; };
  for (int y = 0; y < img.height; ++y)
    for (int x = 0; x < img.width; ++x)
      if (x % cell == 0 || y % line == 0) put(x, y, kSeparator);
  std::vector<uint32_t> scratch(static_cast<size_t>(cell) * glyph_h);
  for (int i = 0; i < 95; ++i) {
    const int gx = (i % kCellsPerRow) * cell + 1, gy = (i / kCellsPerRow) * line + 1;
    std::fill(scratch.begin(), scratch.end(), 0u);
    face.DrawChar(static_cast<uint8_t>(32 + i), 0, 0, 0xFFFFFF, 0x000000, scratch.data(), cell - 1, glyph_h);
    for (int y = 0; y < glyph_h; ++y)
      for (int x = 0; x < cell - 1; ++x)
        if ((scratch[static_cast<size_t>(y) * (cell - 1) + x] & 0xFF) >= 96) put(gx + x, gy + 1 + y, kInk);
    put(gx + std::min(advances[i], cell - 2), gy, kEndSignal);
  }
  // Character 127 has no ink: width 0.
  put((95 % kCellsPerRow) * cell + 1, (95 / kCellsPerRow) * line + 1, kEndSignal);
  put(img.width - 3, img.height - 2, kEndSignal);
  put(img.width - 2, img.height - 2, kBackground);
  put(img.width - 1, img.height - 2, kSeparator);
  return true;
}

bool ReadFile(const char* path, std::vector<uint8_t>& out) {
  FILE* f = std::fopen(path, "rb");
  if (!f) return false;
  uint8_t buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof(buf), f)) > 0) out.insert(out.end(), buf, buf + n);
  std::fclose(f);
  return true;
}

Format ParseFormat(const std::string& s) {
  const struct {
    const char* name;
    Format f;
  } kFormats[] = {{"A8R8G8B8", Format::A8R8G8B8}, {"X8R8G8B8", Format::X8R8G8B8}, {"R8G8B8", Format::R8G8B8},
                  {"R5G6B5", Format::R5G6B5},     {"X1R5G5B5", Format::X1R5G5B5}, {"A1R5G5B5", Format::A1R5G5B5},
                  {"A4R4G4B4", Format::A4R4G4B4}, {"DXT1", Format::DXT1},         {"DXT2", Format::DXT2},
                  {"DXT3", Format::DXT3},         {"DXT4", Format::DXT4},         {"DXT5", Format::DXT5}};
  for (const auto& k : kFormats)
    if (s == k.name) return k.f;
  return Format::Unknown;
}

int Usage() {
  std::fprintf(stderr, "usage: picwrite OUT (--pattern NAME WxH | --from IN | --font FAMILY PIXELS) [--bits 24|32] [--rle] [--top] "
                       "[--format F] [--mips N] [--hotspot X,Y]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return Usage();
  const std::string out_path = argv[1];
  Image img;
  bool have = false;
  int bits = 24, mips = 1;
  bool rle = false, top = false;
  int quality = 90;
  int hot_x = 0, hot_y = 0;
  Format format = Format::A8R8G8B8;
  for (int i = 2; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--pattern" && i + 2 < argc) {
      int w = 0, h = 0;
      if (std::sscanf(argv[i + 2], "%dx%d", &w, &h) != 2 || w <= 0 || h <= 0 || w > 8192 || h > 8192) return Usage();
      bool ok = false;
      img = Pattern(argv[i + 1], w, h, ok);
      if (!ok) return Usage();
      have = true;
      i += 2;
    } else if (a == "--from" && i + 1 < argc) {
      std::vector<uint8_t> bytes;
      if (!ReadFile(argv[++i], bytes) || gfx::DecodePicture(bytes.data(), bytes.size(), 0, img) != gfx::kOk) {
        std::fprintf(stderr, "picwrite: cannot decode %s\n", argv[i]);
        return 1;
      }
      have = true;
    } else if (a == "--font" && i + 2 < argc) {
      if (!FontPicture(argv[i + 1], std::atoi(argv[i + 2]), img)) return 1;
      have = true;
      i += 2;
    } else if (a == "--bits" && i + 1 < argc) {
      bits = std::atoi(argv[++i]);
    } else if (a == "--rle") {
      rle = true;
    } else if (a == "--top") {
      top = true;
    } else if (a == "--format" && i + 1 < argc) {
      format = ParseFormat(argv[++i]);
      if (format == Format::Unknown) return Usage();
    } else if (a == "--quality" && i + 1 < argc) {
      quality = std::atoi(argv[++i]);
      if (quality < 1 || quality > 100) return Usage();
    } else if (a == "--hotspot" && i + 1 < argc) {
      if (std::sscanf(argv[++i], "%d,%d", &hot_x, &hot_y) != 2) return Usage();
    } else if (a == "--mips" && i + 1 < argc) {
      mips = std::atoi(argv[++i]);
    } else {
      return Usage();
    }
  }
  if (!have || (bits != 24 && bits != 32) || mips < 1 || mips > 16) return Usage();
  const std::string ext = out_path.size() >= 4 ? out_path.substr(out_path.size() - 4) : "";
  std::vector<uint8_t> bytes;
  if (ext == ".bmp" || ext == ".BMP") {
    bytes = gfx::WriteBmp(img, bits);
  } else if (ext == ".tga" || ext == ".TGA") {
    bytes = gfx::WriteTga(img, bits, rle, top);
  } else if (ext == ".dds" || ext == ".DDS") {
    if (!gfx::WriteDds(gfx::MipChain(img, mips), format, bytes)) return Usage();
  } else if (ext == ".jpg" || ext == ".JPG") {
    if (!gfx::WriteJpeg(img, quality, bytes)) {
      std::fprintf(stderr, "picwrite: cannot encode %s\n", out_path.c_str());
      return 1;
    }
  } else if (ext == ".cur" || ext == ".CUR") {
    bytes = plat::WriteCursorFile(img.width, img.height, img.argb.data(), hot_x, hot_y);
    if (bytes.empty()) return Usage();
  } else {
    return Usage();
  }
  FILE* f = std::fopen(out_path.c_str(), "wb");
  if (!f || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) {
    std::fprintf(stderr, "picwrite: cannot write %s\n", out_path.c_str());
    if (f) std::fclose(f);
    return 1;
  }
  return std::fclose(f) == 0 ? 0 : 1;
}
