/*
 * Turns an outline font or a picture of characters into a glyph page with a table of glyph
 * positions, and draws and measures text from it. LoadTrueType picks the loader by extension:
 * LoadOutline renders characters 32 to 126 onto a texture, while LoadBitmapFont finds the cells by
 * marker pixels in the picture. DrawText then either blits cells from the page or, for textured
 * fonts, fills a vertex buffer with quads through DrawRun. Textured fonts need that buffer before
 * they can draw; on device loss the release function frees it and the restore function makes it
 * again. Text objects hold a counted reference to a font of the engine's cache.
 */
#include "engine/font.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "common/owned_string.h"
#include "common/trace.h"
#include "engine/bitmap.h"
#include "engine/texture.h"
#include "platform/font.h"

namespace {

// The file's base name without directory and extension.
void BaseName(const char* path, char* out, size_t cap) {
  const char* base = path;
  for (const char* p = path; *p; ++p)
    if (*p == '\\' || *p == '/') base = p + 1;
  CopyBounded(out, base, cap - 1);
  if (char* dot = std::strchr(out, '.')) *dot = '\0';
}

// Knows only the all-upper and all-lower extension, so mixed case must be folded by the caller, as
// LoadFontEx does.
bool IsTrueTypeName(const char* name) {
  const char* dot = std::strrchr(name, '.');
  return dot && (std::strcmp(dot, ".TTF") == 0 || std::strcmp(dot, ".ttf") == 0);
}

// 300 gives 512 and 256 stays 256. Growth ends at 16384, which is also the result for larger
// values.
int RoundUpPow2(int v) {
  int p = 1;
  while (p < v && p < (1 << 14)) p <<= 1;
  return p;
}

// The page sizes by point size.
void PageSize(int points, int* w, int* h) {
  if (points <= 20) *w = *h = 256;
  else if (points <= 40) *w = *h = 512;
  else *w = 1024, *h = 512;
}

// Positions are in screen pixels and rhw is 1, so the vertices skip the 3-D transform. Four
// floats, the colour and two texture coordinates make 28 bytes.
struct QuadVertex {
  float x, y, z, rhw;
  uint32_t colour;
  float u, v;
};
// Vertices are copied at steps of kVertexBytes, so a change to either size alone would scramble
// the quads.
static_assert(sizeof(QuadVertex) == VornFont::kVertexBytes);

}  // namespace

VornFont::VornFont() = default;
// Destroy checks what exists, so it may already have run, as it has when FreeFont deletes a font.
VornFont::~VornFont() { Destroy(); }

// A textured picture font holds both a picture and a texture. The texture wins, because quad
// coordinates must be divided by the texture's size and not the picture's.
VornBitmap* VornFont::Page() const {
  if (page_tex_ && page_tex_->bitmap) return page_tex_->bitmap.get();
  return page_.get();
}

void VornFont::Destroy() {
  FreeQuadBuffer();
  if (page_tex_) {
    // The device must let go of the texture before it is deleted.
    gVornDevice.UnbindTexture(page_tex_.get());
    page_tex_.reset();
  }
  page_.reset();
}

int VornFont::CreateQuadBuffer() {
  // Fonts without quads, and fonts that already have a buffer, count as done, so the restore step
  // can call this for every cached font.
  if (!(font_flags_ & kTextured) || quad_.buffer) return 0;
  quad_ = VornVertexBuffer{};
  quad_.flags = VornDevice::kDynamic | 0x12;
  quad_.fvf = VornDevice::kScreenQuadFvf;
  quad_.vertex_size = kVertexBytes;
  quad_.count = kQuadVertices;
  if (gVornDevice.CreateVertexBuffer(&quad_) != 0) return -1;
  if (uint8_t* p = gVornDevice.LockVertexBuffer(&quad_, 0, 0, kQuadVertices)) {
    // Blanks the buffer so that vertices never filled in hold a zero colour and no area. If the
    // lock fails, the blanking is skipped and the buffer is still used.
    const QuadVertex blank{0.0f, 0.0f, 0.0f, 1.0f, 0, 0.0f, 0.0f};
    for (int i = 0; i < kQuadVertices; ++i) std::memcpy(p + i * kVertexBytes, &blank, kVertexBytes);
    gVornDevice.UnlockVertexBuffer(&quad_);
  }
  used_ = 0;
  return 0;
}

void VornFont::FreeQuadBuffer() {
  if (quad_.buffer) gVornDevice.ReleaseVertexBuffer(&quad_);
  // Clearing the record also nulls the buffer pointer, which lets CreateQuadBuffer make a new one
  // later.
  quad_ = VornVertexBuffer{};
  used_ = 0;
}

int VornFont::RestorePage() {
  if (!(font_flags_ & kTextured) || !page_tex_) return 0;
  // The system copy keeps the texels; the next draw makes the device copy again.
  gVornDevice.UnbindTexture(page_tex_.get());
  return 0;
}

void VornFont::SetColour(uint32_t argb) {
  colour_ = argb;
  // Any alpha in the top byte turns flag 0x20 on: 0x80FFFFFF sets it, 0x00FFFFFF clears it.
  draw_flags_ = (argb >> 24) ? 0x20u : (draw_flags_ & ~0x20u);
}

// Only bit 0x20 of the draw flags and bits 0x40 and 0x80 of the style survive; other bits are
// dropped silently.
void VornFont::SetStyle(uint32_t draw_flags, uint32_t style) {
  draw_flags_ = draw_flags & 0x20;
  style_ = style & 0xC0;
}

void VornFont::SetShade(uint32_t colour, int level_type) {
  // Type 0 gives level 191 and type 4 gives 8. A type outside 0 to 4 changes the colour but keeps
  // the current level.
  static constexpr int kLevels[] = {191, 127, 63, 0, 8};
  shade_colour_ = colour;
  if (level_type >= 0 && level_type < 5) alpha_level_ = kLevels[level_type];
}

// ---- Loading ----

int VornFont::LoadTrueType(const char* name, int points, int weight, uint32_t colour, uint32_t background,
                           uint32_t flags) {
  if (!name || !*name) {
    VornEngine::SetLastEngineError(-1, "Invalid font name");
    return -1;
  }
  // Releases the old page first, so the same font object can be loaded again. If the new load then
  // fails, the font has no page and DrawText returns -1.
  Destroy();
  BaseName(name, name_, sizeof(name_));
  EngineUpper(name_);
  colour_ = colour;
  background_ = background;
  // Any other extension is taken for a picture file.
  if (IsTrueTypeName(name)) return LoadOutline(name, points, weight, flags);
  return LoadBitmapFont(name, flags);
}

int VornFont::LoadOutline(const char* file, int points, int weight, uint32_t flags) {
  // The face name is a family for fontconfig: never a path we open.
  char face[kNameChars + 1];
  const char* base = file;
  for (const char* p = file; *p; ++p)
    if (*p == '\\' || *p == '/') base = p + 1;
  CopyBounded(face, base, sizeof(face) - 1);
  if (char* dot = std::strchr(face, '.')) *dot = '\0';
  // Converts points at 72 per inch to pixels at 96 per inch: 24 points give 32 pixels, 10 points
  // give 13.33, rounded to 13.
  const int pixels = static_cast<int>(std::lround(std::abs(static_cast<double>(points)) * 96.0 / 72.0));
  plat::FontRequest req;
  req.family = face;
  req.pixel_height = pixels;
  req.weight = weight;
  req.italic = flags & 0x40;
  req.underline = flags & 0x80;
  req.strike_out = flags & 0x100;
  plat::FontFace ft;
  if (!ft.Open(req)) {
    VornEngine::SetLastEngineError(-1, "Font %s: %s", file, ft.Error().c_str());
    return -1;
  }
  CopyBounded(face_path_, ft.Path().c_str(), sizeof(face_path_) - 1);
  font_flags_ = 0x120000;
  points_ = points;
  draw_flags_ = (colour_ >> 24) ? 0x20 : 0;
  if (flags & 0x10) style_ |= 0x40;
  if (flags & 0x20) style_ |= 0x80;
  // The first matching flag decides, so 0x200 wins over 0x400 and 0x400 over 0x800.
  alpha_level_ = (flags & 0x200) ? 4 : (flags & 0x400) ? 8 : (flags & 0x800) ? 10 : 0;

  int pw = 0, ph = 0;
  PageSize(points, &pw, &ph);
  page_tex_ = std::make_unique<VornTexture>();
  if (page_tex_->Create("FONTTEX", pw, ph, 3, VornBitmap::kSystemTexture) != 0) {
    page_tex_.reset();
    return -1;
  }
  // A scratch image of 32 bits per pixel; the glyphs are drawn here first and reduced to 16 bits
  // when copied to the page.
  std::vector<uint32_t> section(static_cast<size_t>(pw) * ph, 0);
  const int height = ft.Height();
  int x = 0, y = 0, widest = 1, tallest = 1;
  bool lost = false;
  for (int ch = 32; ch < 127; ++ch) {
    plat::CharWidths abc;
    if (!ft.Widths(static_cast<uint8_t>(ch), &abc)) abc = plat::CharWidths{1, height / 2, 1};
    const int width = abc.a + abc.b + std::max(abc.c, 0);
    widest = std::max(widest, width);
    tallest = std::max(tallest, height);
    // One spare pixel separates neighbours. On a 512-pixel page with x at 500, a width of 11 still
    // fits (512), while 12 needs 513 and starts a new row.
    if (x + width + 1 > pw) {
      x = 0;
      y += height + 1;
    }
    VornGlyph& g = glyphs_[ch];
    if (y + height > ph || width + 1 > pw) {
      // Past the page's bottom: the character draws nothing.
      lost = true;
      g = VornGlyph{};
      continue;
    }
    ft.DrawChar(static_cast<uint8_t>(ch), x, y, colour_ & 0xFFFFFF, background_ & 0xFFFFFF, section.data(), pw, ph);
    g.x = static_cast<int16_t>(x);
    g.y = static_cast<int16_t>(y);
    g.height = static_cast<int16_t>(height);
    g.left = static_cast<int16_t>(abc.a);
    g.right = static_cast<int16_t>(abc.c);
    // A negative trailing space is an overhang and is left out of the width. With a 1, b 10 and c
    // -2 the width is 11, and Advance gives -2 + 11 + 1 = 10, so the next character moves in under
    // the overhang.
    g.width = static_cast<int16_t>(abc.c < 0 ? abc.a + abc.b : abc.a + abc.b + abc.c);
    x += abc.a + abc.b + std::max(abc.c, 0) + 1;
  }
  if (lost) SW_TRACE(1, "Font %s: %d points do not fit the %dx%d page; some characters draw nothing", file, points, pw, ph);
  widest_ = widest;
  line_height_ = tallest;
  cells_ = pw / widest;
  rows_ = ph / tallest;
  limit_ = 127;
  VornBitmap* b = page_tex_->bitmap.get();
  uint8_t* texels = b->Lock(0, 0);
  if (!texels) {
    VornEngine::SetLastEngineError(-1, "Font %s: page not writable", file);
    Destroy();
    return -1;
  }
  const uint16_t back16 = static_cast<uint16_t>(background_ & 0xFFFF);
  for (int row = 0; row < ph; ++row) {
    // Rows are stepped by the bitmap's pitch, which may be larger than the row's own bytes.
    auto* out = reinterpret_cast<uint16_t*>(texels + static_cast<size_t>(row) * b->pitch);
    for (int col = 0; col < pw; ++col) {
      // Takes the low byte as the intensity and repeats its upper four bits in all four nibbles:
      // 255 becomes 0xFFFF and 128 becomes 0x8888. Values below 16 count as background.
      const uint32_t t = section[static_cast<size_t>(row) * pw + col] & 0xFF;
      out[col] = t < 16 ? back16 : static_cast<uint16_t>((t / 16) * 0x1111);
    }
  }
  b->Unlock(0);
  texel_u_ = texel_v_ = 1.0f;
  // Must be set before CreateQuadBuffer, which does nothing for a font without this flag.
  font_flags_ |= kTextured;  // drawn as quads from the page
  if (CreateQuadBuffer() != 0) {
    Destroy();
    return -1;
  }
  return 0;
}

int VornFont::LoadBitmapFont(const char* file, uint32_t flags) {
  int max_w = 0, max_h = 0;
  // Without a device both limits stay 0 and the size test below is skipped.
  if (gfx::Device* d = gVornDevice.Device()) {
    max_w = d->GetDeviceCaps().max_texture_width;
    max_h = d->GetDeviceCaps().max_texture_height;
  }
  font_flags_ = flags;
  if ((max_w > 0 && max_w <= 256) || (max_h > 0 && max_h <= 256)) font_flags_ = (flags & ~kTextured) | kCopied;
  // This and the next line leave exactly one mode: neither flag means copied, both flags mean
  // textured.
  if (!(font_flags_ & (kTextured | kCopied))) font_flags_ |= kCopied;
  if (font_flags_ & kTextured) font_flags_ &= ~kCopied;
  const bool textured = font_flags_ & kTextured;
  int format = 0;
  if (textured) format = FormatCodeBits(gVornDevice.ScreenFormat()) == 16 ? 5 : 8;
  else format = gVornDevice.ScreenFormat();

  // The signal colours are read as stored: no colour is keyed on loading.
  page_ = std::make_unique<VornBitmap>();
  int w = 0, h = 0, stored_format = 0, levels = 1;
  if (page_->LoadInfo(file, &w, &h, &stored_format, &levels) != 0 ||
      page_->LoadFile(file, 0, 0, format, VornBitmap::kSurface | VornBitmap::kNoColourKey) != 0) {
    page_.reset();
    return -1;
  }
  w = page_->width;
  h = page_->height;
  const int pf = page_->format;
  // The pixel reading below covers only these formats: 5 and 6 with two bytes per pixel, 7 and 8
  // with four.
  if (pf < 5 || pf > 8) {
    VornEngine::SetLastEngineError(-1, "Font %s: page format %d has no pixel rule", file, pf);
    page_.reset();
    return -1;
  }
  // The marker colours sit up to three pixels from the right edge and in the last row but one, so
  // a smaller picture would be read out of bounds.
  if (w < 3 || h < 3) {
    VornEngine::SetLastEngineError(-1, "Font %s: picture %dx%d too small for signal pixels", file, w, h);
    page_.reset();
    return -1;
  }
  uint8_t* bits = page_->Lock(0, 0);
  if (!bits) {
    VornEngine::SetLastEngineError(-1, "Font %s: picture not readable", file);
    page_.reset();
    return -1;
  }
  const bool wide = pf >= 7;
  const int pitch = page_->pitch;
  // Reads a pixel without its top byte, or without the top bit in format 5, so that colours
  // compare equal whatever those bits hold.
  auto at = [&](int x, int y) -> uint32_t {
    const uint8_t* row = bits + static_cast<size_t>(y) * pitch;
    if (wide) {
      uint32_t v;
      std::memcpy(&v, row + x * 4, 4);
      return v & 0xFFFFFF;
    }
    uint16_t v;
    std::memcpy(&v, row + x * 2, 2);
    return pf == 5 ? (v & 0x7FFFu) : v;
  };
  // The picture describes itself through three pixels. At 256x128 the separator colour is at
  // (255,126), the background at (254,126) and the end mark at (253,126).
  separator_ = at(w - 1, h - 2);
  background_ = at(w - 2, h - 2);
  end_signal_ = at(w - 3, h - 2);
  // The first separator pixel in row 1 gives the cell width and the first in column 1 the line
  // height; both include the one-pixel border.
  int cell_w = 0, line_h = 0;
  for (int x = 1; x < w && !cell_w; ++x)
    if (at(x, 1) == separator_) cell_w = x;
  for (int y = 1; y < h && !line_h; ++y)
    if (at(1, y) == separator_) line_h = y;
  if (!cell_w || !line_h) {
    page_->Unlock(0);
    VornEngine::SetLastEngineError(-1, "Font %s: no separator pixel in row 1 or column 1", file);
    page_.reset();
    return -1;
  }
  cells_ = w / cell_w;
  rows_ = h / line_h;
  // Characters are bytes: glyphs for 32..255 at most.
  const int count = std::min(cells_ * rows_, 224);
  limit_ = count + 32;
  widest_ = cell_w;
  line_height_ = line_h;
  for (int i = 0; i < count; ++i) {
    const int gx = (i % cells_) * cell_w + 1, gy = (i / cells_) * line_h + 1;
    int width = cell_w - 1;
    // The glyph ends at the first end mark in its top row. Without a mark it takes the whole cell,
    // less the border.
    for (int k = 0; k < cell_w - 1; ++k)
      if (gx + k < w && at(gx + k, gy) == end_signal_) {
        width = k;
        break;
      }
    VornGlyph& g = glyphs_[32 + i];
    g.x = static_cast<int16_t>(std::min(gx, 32767));
    g.y = static_cast<int16_t>(std::min(gy, 32767));
    g.width = static_cast<int16_t>(std::min(width, 32767));
    g.height = static_cast<int16_t>(std::min(line_h - 1, 32767));
    g.u = static_cast<float>(gx) / static_cast<float>(w);
    g.v = static_cast<float>(gy) / static_cast<float>(h);
  }
  // Signal pixels become the transparent key.
  for (int y = 0; y < h; ++y) {
    uint8_t* row = bits + static_cast<size_t>(y) * pitch;
    for (int x = 0; x < w; ++x) {
      const uint32_t v = at(x, y);
      // Compares against the marker colours saved earlier, so overwriting the marker pixels in
      // this pass does not disturb the test.
      const bool signal = v == separator_ || v == background_ || v == end_signal_;
      if (wide) {
        uint32_t o;
        std::memcpy(&o, row + x * 4, 4);
        // Marker pixels get the key colour with zero alpha, all others become fully opaque.
        o = signal ? 0x00F0F0F0u : (o | 0xFF000000u);
        std::memcpy(row + x * 4, &o, 4);
      } else {
        uint16_t o;
        std::memcpy(&o, row + x * 2, 2);
        // With 16-bit pixels the picture's own background colour serves as the key. In format 5
        // the top bit marks the other pixels as opaque.
        if (signal) o = static_cast<uint16_t>(pf == 5 ? (background_ & 0x7FFF) : background_);
        else if (pf == 5) o |= 0x8000;
        std::memcpy(row + x * 2, &o, 2);
      }
    }
  }
  page_->Unlock(0);
  // Follows the value just written into the pixels, so that the key set below matches them.
  if (wide) background_ = 0xF0F0F0;
  page_->flags |= VornBitmap::kColourKeyed;
  page_->SetColourKey(background_);
  texel_u_ = 1.0f / static_cast<float>(w);
  texel_v_ = 1.0f / static_cast<float>(h);
  if (!textured) {
    if (!(flags & 0x800)) background_ = 0xFFFFFFFFu;
    return 0;
  }
  if (!(flags & 0x800)) style_ &= ~0x80u;
  // The texture sides are powers of two: a picture of 300x200 goes into a texture of 512x256, at
  // its top left corner.
  const int tw = RoundUpPow2(w), th = RoundUpPow2(h);
  page_tex_ = std::make_unique<VornTexture>();
  if (page_tex_->Create("FONTTEX", tw, th, pf, VornBitmap::kSystemTexture) != 0) {
    page_tex_.reset();
    page_.reset();
    return -1;
  }
  VornBitmap* tb = page_tex_->bitmap.get();
  uint8_t* dst = tb->Lock(0, 0);
  const uint8_t* src = page_->Lock(0x100, 0);
  if (!dst || !src) {
    // One of the two locks may have succeeded, and that one must be undone before Destroy releases
    // the bitmaps.
    if (dst) tb->Unlock(0);
    if (src) page_->Unlock(0);
    VornEngine::SetLastEngineError(-1, "Font %s: page not writable", file);
    Destroy();
    return -1;
  }
  const size_t px = wide ? 4 : 2;
  // Clears the whole texture, because the picture may not cover its right and lower parts.
  for (int y = 0; y < th; ++y) std::memset(dst + static_cast<size_t>(y) * tb->pitch, 0, static_cast<size_t>(tw) * px);
  for (int y = 0; y < h; ++y)
    std::memcpy(dst + static_cast<size_t>(y) * tb->pitch, src + static_cast<size_t>(y) * page_->pitch,
                static_cast<size_t>(w) * px);
  tb->Unlock(0);
  page_->Unlock(0);
  // The earlier u and v were fractions of the picture. For the larger texture, x 17 must be 17/512
  // and no longer 17/300.
  for (int i = 0; i < count; ++i) {
    VornGlyph& g = glyphs_[32 + i];
    g.u = static_cast<float>(g.x) / static_cast<float>(tw);
    g.v = static_cast<float>(g.y) / static_cast<float>(th);
  }
  if (CreateQuadBuffer() != 0) {
    Destroy();
    return -1;
  }
  return 0;
}

// ---- Drawing and measuring ----

int VornFont::Advance(int ch, uint32_t text_flags) const {
  // A character without a glyph takes no room, which matches the drawing loops that skip it.
  if (!HasGlyph(ch)) return 0;
  const VornGlyph& g = glyphs_[ch];
  int a = (font_flags_ & kTrueTypeMetrics) ? g.right + g.width + 1 : g.width;
  // Rounds each character to whole pixels: 10 at a scale of 1.25 gives 12.5 and becomes 13.
  if (text_flags & kScaledPositions) a = static_cast<int>(static_cast<float>(a) * x_scale_ + 0.5f);
  return a;
}

void VornFont::GetTextExtent(const char* text, int* width, int* height, uint32_t flags) const {
  // The measuring flags: 1 applies the scales; the text flags ride above.
  const float sx = (flags & 1) ? x_scale_ : 1.0f, sy = (flags & 1) ? y_scale_ : 1.0f;
  if (height)
    *height = (flags & kUnscaledQuads) ? line_height_ - 2 : static_cast<int>(sy * static_cast<float>(line_height_ - 2));
  if (!width) return;
  long sum = 0;
  // Read as unsigned bytes, so characters above 127 index the glyph table with 128 to 255 and not
  // with negative numbers. A null text measures 0 wide.
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text ? text : ""); *p; ++p) {
    if (!HasGlyph(*p)) continue;
    const VornGlyph& g = glyphs_[*p];
    int a = (font_flags_ & kTrueTypeMetrics) ? g.right + g.width + 1 : g.width;
    if (flags & kScaledPositions) a = static_cast<int>(static_cast<float>(a) * sx + 0.5f);
    sum += a;
  }
  *width = static_cast<int>(static_cast<float>(sum) * sx);
}

int VornFont::DrawTextFraction(const char* text, float x, float y, VornBitmap* target, uint32_t text_flags) {
  VornBitmap* t = target ? target : gVornDevice.ScreenBitmap();
  if (!t) return -1;
  // The screen bitmap serves only to turn fractions into pixels, so 0.5 of 800 becomes 400. The
  // original target is passed on, null included, because DrawRun treats null differently.
  return DrawText(text, static_cast<int>(x * static_cast<float>(t->width) + 0.5f),
                  static_cast<int>(y * static_cast<float>(t->height) + 0.5f), target, text_flags);
}

int VornFont::DrawText(const char* text, int x, int y, VornBitmap* target, uint32_t text_flags) {
  if (!text || !*text) return 0;
  VornBitmap* page = Page();
  if (!page) return -1;
  const auto* p = reinterpret_cast<const unsigned char*>(text);
  const int n = static_cast<int>(std::strlen(text));
  if (!(font_flags_ & kTextured)) {
    VornBitmap* dst = target ? target : gVornDevice.ScreenBitmap();
    if (!dst) return -1;
    for (int i = 0; i < n; ++i) {
      const int ch = p[i];
      if (!HasGlyph(ch)) continue;
      const VornGlyph& g = glyphs_[ch];
      // Copies the full cell whatever the glyph's own width, while x moves on by Advance. Cells
      // can therefore overlap, and the colour key has to keep the earlier character visible.
      page->Blit(g.x, g.y + 1, dst, x, y, widest_ - 1, line_height_ - 2, static_cast<int32_t>(background_));
      x += Advance(ch, text_flags);
    }
    return 0;
  }
  if (!quad_.buffer || !page_tex_) return -1;
  // More than 128 characters would overrun the buffer: drawn in runs.
  int result = 0;
  // DrawRun takes x by reference, so each run continues where the last one ended. A failed run
  // does not stop the later ones, but the result is then -1.
  for (int first = 0; first < n; first += kMaxRun)
    if (DrawRun(p + first, std::min(kMaxRun, n - first), x, y, target, text_flags) != 0) result = -1;
  return result;
}

int VornFont::DrawRun(const unsigned char* text, int n, int& x, int y, VornBitmap* target, uint32_t text_flags) {
  const int count = 6 * n;
  uint32_t lock_code = 32;
  // Runs are appended behind each other in the buffer. When the next one does not fit, writing
  // starts again at 0 with the other lock code.
  if (used_ + count > kQuadVertices) {
    used_ = 0;
    lock_code = 96;
  }
  uint8_t* out = gVornDevice.LockVertexBuffer(&quad_, lock_code, used_, count);
  if (!out) return -1;
  VornBitmap* page = Page();
  const float pw = static_cast<float>(page->width), ph = static_cast<float>(page->height);
  const bool truetype = font_flags_ & kTrueTypeMetrics;
  int written = 0;
  for (int i = 0; i < n; ++i) {
    const int ch = text[i];
    if (!HasGlyph(ch)) continue;
    const VornGlyph& g = glyphs_[ch];
    const int gw = truetype ? g.width : widest_ - 1;
    const int gh = truetype ? g.height : line_height_ - 1;
    float left = static_cast<float>(x), top = static_cast<float>(y);
    // Without kScaledPositions the pen position is still unscaled and is scaled here: x 10 at 1.5
    // gives 15. With the flag, Advance has already scaled the steps.
    if (!(text_flags & kScaledPositions)) {
      left = static_cast<float>(static_cast<int>(static_cast<float>(x) * x_scale_ + 0.5f));
      top = static_cast<float>(static_cast<int>(static_cast<float>(y) * y_scale_ + 0.5f));
    }
    float right, bottom;
    if (text_flags & kUnscaledQuads) {
      right = static_cast<float>(x + gw);
      bottom = static_cast<float>(y + gh);
    } else {
      right = left + static_cast<float>(static_cast<int>(x_scale_ * static_cast<float>(gw) + 0.5f));
      bottom = top + static_cast<float>(static_cast<int>(y_scale_ * static_cast<float>(gh) + 0.5f));
    }
    // Worked out from the pixel position and the page size; the u and v stored in the glyph are
    // not used here.
    const float u0 = static_cast<float>(g.x) / pw, v0 = static_cast<float>(g.y) / ph;
    const float u1 = u0 + static_cast<float>(gw) / pw, v1 = v0 + static_cast<float>(gh) / ph;
    const QuadVertex tl{left, top, 0, 1, colour_, u0, v0}, bl{left, bottom, 0, 1, colour_, u0, v1},
        br{right, bottom, 0, 1, colour_, u1, v1}, tr{right, top, 0, 1, colour_, u1, v0};
    // Two triangles sharing the diagonal from top left to bottom right, both with the same
    // winding.
    const QuadVertex quad[6] = {tl, bl, br, br, tr, tl};
    std::memcpy(out + static_cast<size_t>(written) * kVertexBytes, quad, sizeof(quad));
    written += 6;
    x += Advance(ch, text_flags);
  }
  // Characters without glyphs leave their vertices unused: the count stays the text's.
  gVornDevice.UnlockVertexBuffer(&quad_);
  // Remembers where this run starts before used_ moves on. The filled vertices lie together from
  // here, so "AB" without a glyph for B reserves 12 and draws 6.
  const int first = used_;
  used_ += count;
  // Returns only after the unlock above; with no glyph written there is nothing to draw.
  if (written == 0) return 0;
  gVornDevice.SetRenderTarget(target, true);
  // Opens a scene only when none is open and later closes only its own, so text can be drawn in
  // the middle of a frame.
  const bool begun = !gVornDevice.SceneOpen();
  if (begun) gVornDevice.BeginScene(false);
  const int r = gVornDevice.DrawPolygon(nullptr, &quad_, first, written, nullptr, page_tex_.get(), draw_flags_, style_,
                                        static_cast<uint32_t>(alpha_level_), 0);
  if (begun) gVornDevice.EndScene(true);
  // Goes back to the default target only if this call had switched away from it.
  if (target) gVornDevice.SetRenderTarget(nullptr, true);
  return r;
}

// ---- Device loss ----

void ReleaseFontDeviceObjects() {
  for (VornFont* f = VornEngine::FirstFont(); f; f = f->next) {
    f->FreeQuadBuffer();
    if (f->PageTexture()) gVornDevice.UnbindTexture(f->PageTexture());
  }
}

void RestoreFontDeviceObjects() {
  for (VornFont* f = VornEngine::FirstFont(); f; f = f->next) {
    // The result is not checked: a textured font left without a buffer makes DrawText return -1
    // until a later call succeeds.
    f->CreateQuadBuffer();
    f->RestorePage();
  }
}

// ---- Device loss ----

// ---- Text objects ----

void VornTextObject::Clear() {
  // Gives back one reference; the font itself goes only when no other holder is left.
  if (font_) VornEngine::FreeFont(font_);
  font_ = nullptr;
  // Each line is an array of its own and must be freed before the table. The test of lines_ covers
  // a missing table, and the nulled pointers let Clear run twice.
  for (int i = 0; lines_ && i < line_count_; ++i) delete[] lines_[i];
  delete[] lines_;
  lines_ = nullptr;
  line_count_ = 0;
  delete[] buffer_;
  buffer_ = nullptr;
}
