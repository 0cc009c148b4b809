/*
 * Turns a font request into glyph pixels: fontconfig picks the installed file nearest to the
 * request, FreeType opens it, and characters are then measured and drawn one at a time. Open fixes
 * the line metrics and decides whether bold or italic must be imitated. Widths and DrawChar each
 * render the glyph anew into the face's single glyph slot, whose content holds only until the next
 * load. Both return false while no face is open.
 */
#include "platform/font.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_SYNTHESIS_H
#include FT_TRUETYPE_TABLES_H

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace plat {
namespace {

FT_Library Lib(void* p) { return static_cast<FT_Library>(p); }
FT_Face Face(void* p) { return static_cast<FT_Face>(p); }

// Rounds 26.6 fixed point to whole pixels by adding half a pixel: 100 is 1.56 pixels and gives
// (100 + 32) >> 6 = 2.
int RoundPixels(FT_Pos v26_6) { return static_cast<int>((v26_6 + 32) >> 6); }

struct Match {
  std::string file;
  int index = 0;
  int weight = FC_WEIGHT_REGULAR;
  int slant = FC_SLANT_ROMAN;
};

// Loaded on first use; freed at exit, so that what fontconfig keeps only
// through its mapped caches is not left behind.
bool Ready() {
  static const bool ready = [] {
    if (!FcInit()) return false;
    std::atexit([] { FcFini(); });
    return true;
  }();
  return ready;
}

bool FindFace(const FontRequest& r, Match* out) {
  if (!Ready()) return false;
  FcConfig* config = nullptr;  // the current one
  FcPattern* pat = FcPatternCreate();
  if (!pat) return false;
  FcPatternAddString(pat, FC_FAMILY, reinterpret_cast<const FcChar8*>(r.family ? r.family : ""));
  FcPatternAddInteger(pat, FC_WEIGHT, FcWeightFromOpenType(std::clamp(r.weight, 1, 1000)));
  FcPatternAddInteger(pat, FC_SLANT, r.italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
  FcPatternAddBool(pat, FC_SCALABLE, FcTrue);
  FcPatternAddDouble(pat, FC_PIXEL_SIZE, r.pixel_height);
  // Both substitutions must come before the match: they apply the configured aliases and fill in
  // the values the request left open.
  FcConfigSubstitute(config, pat, FcMatchPattern);
  FcDefaultSubstitute(pat);
  FcResult res = FcResultNoMatch;
  FcPattern* found = FcFontMatch(config, pat, &res);
  FcPatternDestroy(pat);
  if (!found) return false;
  FcChar8* file = nullptr;
  bool ok = FcPatternGetString(found, FC_FILE, 0, &file) == FcResultMatch && file;
  if (ok) {
    out->file = reinterpret_cast<const char*>(file);
    if (FcPatternGetInteger(found, FC_INDEX, 0, &out->index) != FcResultMatch) out->index = 0;
    if (FcPatternGetInteger(found, FC_WEIGHT, 0, &out->weight) != FcResultMatch) out->weight = FC_WEIGHT_REGULAR;
    if (FcPatternGetInteger(found, FC_SLANT, 0, &out->slant) != FcResultMatch) out->slant = FC_SLANT_ROMAN;
  }
  FcPatternDestroy(found);
  return ok;
}

void PutRows(uint32_t* pixels, int width, int height, int x0, int x1, int y0, int rows, uint32_t rgb) {
  for (int y = std::max(0, y0); y < std::min(height, y0 + rows); ++y)
    for (int x = std::max(0, x0); x < std::min(width, x1); ++x) pixels[static_cast<size_t>(y) * width + x] = rgb;
}

// Mixes the three channels by coverage c, 0..255. Division truncates towards zero, so the 127
// takes the sign of the difference to round to nearest: from 200 to 100 at 128 it is (-12800 -
// 127) / 255 = -50, giving 150.
uint32_t Blend(uint32_t back, uint32_t text, unsigned c) {
  uint32_t out = 0;
  for (int shift = 0; shift <= 16; shift += 8) {
    const int b = static_cast<int>((back >> shift) & 0xFF);
    const int t = static_cast<int>((text >> shift) & 0xFF);
    const int v = b + ((t - b) * static_cast<int>(c) + (t >= b ? 127 : -127)) / 255;
    out |= static_cast<uint32_t>(v) << shift;
  }
  return out;
}

}  // namespace

std::string MatchFontFile(const FontRequest& request) {
  Match m;
  return FindFace(request, &m) ? m.file : std::string();
}

FontFace::~FontFace() { Close(); }

// The face goes before its library, since FT_Done_FreeType frees the faces too. error_ is left
// alone because Open sets its message before calling here.
void FontFace::Close() {
  if (face_) FT_Done_Face(Face(face_));
  if (library_) FT_Done_FreeType(Lib(library_));
  face_ = library_ = nullptr;
  path_.clear();
}

bool FontFace::Open(const FontRequest& request) {
  Close();
  // This copies the family pointer, not its text; later only underline and strike_out are read
  // from it.
  request_ = request;
  error_.clear();
  if (request.pixel_height <= 0 || request.pixel_height > 1024) {
    error_ = "font height out of range";
    return false;
  }
  Match m;
  if (!FindFace(request, &m)) {
    error_ = "no installed font face";
    return false;
  }
  FT_Library lib = nullptr;
  if (FT_Init_FreeType(&lib) != 0) {
    error_ = "font rasteriser did not start";
    return false;
  }
  library_ = lib;
  FT_Face face = nullptr;
  if (FT_New_Face(lib, m.file.c_str(), m.index, &face) != 0) {
    error_ = "font face " + m.file + " did not open";
    Close();
    return false;
  }
  face_ = face;
  if (!FT_IS_SCALABLE(face) || FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(request.pixel_height)) != 0) {
    error_ = "font face " + m.file + " cannot be scaled";
    Close();
    return false;
  }
  path_ = m.file;
  // Bold is imitated only if the match is lighter than demi-bold: a request of 700 answered by a
  // regular face is thickened, one answered by a bold face is not.
  synth_bold_ = request.weight >= 600 && m.weight < FC_WEIGHT_DEMIBOLD;
  synth_italic_ = request.italic && m.slant == FC_SLANT_ROMAN;
  const FT_Size_Metrics& sm = face->size->metrics;
  ascent_ = RoundPixels(sm.ascender);
  descent_ = RoundPixels(-sm.descender);
  // y_scale is 16.16 and leads to 26.6 pixels, hence both divisions: 2048 units per em at 16
  // pixels give 32768 / 65536 / 64 = 16 / 2048.
  const double scale = static_cast<double>(sm.y_scale) / 65536.0 / 64.0;  // font units to pixels
  underline_pos_ = std::max(1, static_cast<int>(std::lround(-face->underline_position * scale)));
  underline_rows_ = std::max(1, static_cast<int>(std::lround(face->underline_thickness * scale)));
  strike_pos_ = std::max(1, ascent_ / 3);
  strike_rows_ = underline_rows_;
  if (auto* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2)); os2 && os2->version != 0xFFFF) {
    if (os2->yStrikeoutPosition > 0) strike_pos_ = static_cast<int>(std::lround(os2->yStrikeoutPosition * scale));
    if (os2->yStrikeoutSize > 0)
      strike_rows_ = std::max(1, static_cast<int>(std::lround(os2->yStrikeoutSize * scale)));
  }
  // The underline stays inside the character's cell.
  underline_pos_ = std::min(underline_pos_, std::max(1, descent_ - underline_rows_));
  return true;
}

bool FontFace::LoadGlyph(uint8_t ch) {
  FT_Face face = Face(face_);
  if (!face) return false;
  const FT_UInt index = FT_Get_Char_Index(face, ch);
  // The two effects below reshape the outline, so embedded bitmaps are ruled out and rendering
  // comes last. A character the font lacks has index 0 and draws its missing-glyph shape.
  if (FT_Load_Glyph(face, index, FT_LOAD_DEFAULT | FT_LOAD_NO_BITMAP) != 0) return false;
  if (synth_bold_) FT_GlyphSlot_Embolden(face->glyph);
  if (synth_italic_) FT_GlyphSlot_Oblique(face->glyph);
  return FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL) == 0;
}

bool FontFace::Widths(uint8_t ch, CharWidths* out) {
  if (!out || !LoadGlyph(ch)) return false;
  FT_GlyphSlot g = Face(face_)->glyph;
  const int advance = RoundPixels(g->advance.x);
  // No ink, as for a space: the whole advance counts as B. Otherwise C is negative when ink
  // overhangs: advance 9, left 1 and width 10 give -2.
  if (g->bitmap.width == 0) {
    *out = CharWidths{0, advance, 0};
  } else {
    out->a = g->bitmap_left;
    out->b = static_cast<int>(g->bitmap.width);
    out->c = advance - out->a - out->b;
  }
  return true;
}

bool FontFace::DrawChar(uint8_t ch, int x, int y, uint32_t text_rgb, uint32_t back_rgb, uint32_t* pixels, int width,
                        int height) {
  if (!pixels || width <= 0 || height <= 0 || !LoadGlyph(ch)) return false;
  text_rgb &= 0xFFFFFF;
  back_rgb &= 0xFFFFFF;
  FT_GlyphSlot g = Face(face_)->glyph;
  const int advance = RoundPixels(g->advance.x);
  // The background also covers ink that passes the advance: x 10, advance 8, left 1 and width 9
  // end at 20, not 18.
  const int cell_right = x + std::max(advance, g->bitmap_left + static_cast<int>(g->bitmap.width));
  PutRows(pixels, width, height, x, cell_right, y, Height(), back_rgb);
  const FT_Bitmap& bm = g->bitmap;
  if (bm.pixel_mode == FT_PIXEL_MODE_GRAY && bm.buffer) {
    const unsigned grays = bm.num_grays > 1 ? bm.num_grays - 1 : 255;
    const int top = y + ascent_ - g->bitmap_top;
    const int left = x + g->bitmap_left;
    for (unsigned r = 0; r < bm.rows; ++r) {
      const int py = top + static_cast<int>(r);
      if (py < 0 || py >= height) continue;
      const uint8_t* row = bm.buffer + static_cast<ptrdiff_t>(r) * bm.pitch;
      for (unsigned c = 0; c < bm.width; ++c) {
        const int px = left + static_cast<int>(c);
        if (px < 0 || px >= width || row[c] == 0) continue;
        // Mixed with back_rgb, not with the pixel already there, so the section is never read.
        pixels[static_cast<size_t>(py) * width + px] = Blend(back_rgb, text_rgb, row[c] * 255u / grays);
      }
    }
  }
  const int baseline = y + ascent_;
  if (request_.underline) PutRows(pixels, width, height, x, x + advance, baseline + underline_pos_, underline_rows_, text_rgb);
  if (request_.strike_out)
    PutRows(pixels, width, height, x, x + advance, baseline - strike_pos_, strike_rows_, text_rgb);
  return true;
}

}  // namespace plat
