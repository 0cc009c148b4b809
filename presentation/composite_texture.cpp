/*
 * Builds one picture out of layers and turned words by drawing a textured quad into a render
 * target, then copies it to a plain surface for reading or saving as a TGA file. Create must
 * succeed first; until then the drawing and copying methods return false. DrawLayer and DrawWord
 * both put their source into the one word texture and go through DrawQuad, so each call overwrites
 * the last source and the calls must come in the order of stacking. CopyTo fetches the finished
 * picture, and SaveTga calls it itself.
 */
#include "presentation/composite_texture.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "common/atomic_write.h"
#include "common/trace.h"
#include "engine/bitmap.h"
#include "engine/device.h"
#include "engine/engine.h"
#include "engine/polygon.h"
#include "engine/texture.h"
#include "presentation/util.h"

namespace {

constexpr int kArgb = 8;
constexpr uint32_t kTextureFlags = 0x40008;  // render-target video texture
constexpr uint32_t kQuadFlags = 0x30, kQuadRender = 0xC40;
constexpr uint32_t kLockReadOnly = 0x100;
constexpr float kRadiansPerDegree = 0.01745433f;  // the designer's angles, not pi / 180
constexpr float kQuarterTurn = 1.5707964f;

// Copying the bytes avoids the alignment and aliasing rules that a cast pointer would break.
uint32_t Load32(const uint8_t* p) {
  uint32_t v = 0;
  std::memcpy(&v, p, 4);
  return v;
}
void Store32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }

// The device's largest texture side (0: no device).
void LargestTexture(int32_t& w, int32_t& h) {
  // The zeros stay when there is no device, and Create then refuses every size, since any valid
  // side is larger than 0.
  w = h = 0;
  if (const gfx::Device* d = gVornDevice.Device()) {
    w = d->GetDeviceCaps().max_texture_width;
    h = d->GetDeviceCaps().max_texture_height;
  }
}

// A named render-target texture of exactly w x h with a surface; a texture of that
// name kept elsewhere at another size is not taken.
VornTexture* MakeTexture(const char* name, int32_t w, int32_t h) {
  VornTexture* t = nullptr;
  if (VornEngine::CreateTexture(&t, name, w, h, kArgb, 0, kTextureFlags, 0) != 0 || !t) return nullptr;
  if (!t->bitmap || t->bitmap->width != w || t->bitmap->height != h || !t->bitmap->MainSurface()) {
    VornEngine::ReleaseTexture(t);
    return nullptr;
  }
  return t;
}

}  // namespace

// Create leaves either a complete set or none at all. That is why the accessors test only set_
// before they follow the pointers inside it.
struct CompositeTexture::WorkingSet {
  int32_t width = 0, height = 0;
  VornTexture* composite = nullptr;
  VornBitmap* result = nullptr;
  VornTexture* word = nullptr;
  VornPolygon* quad = nullptr;
};

int32_t CompositeTexture::WorkingSide(int32_t side) {
  // The limit is 2^30, the largest power of two an int32_t holds, so the doubling below cannot
  // overflow. 300 becomes 512, while 256 stays 256.
  if (side <= 0 || side > (1 << 30)) return 0;
  int32_t p = 1;
  while (p < side) p <<= 1;
  return p;
}

bool CompositeTexture::Create(int32_t width, int32_t height) {
  // Frees an earlier set before its pointer is replaced, and lets go of the two named textures
  // before they are asked for at a possibly different size.
  Destroy();
  const int32_t w = WorkingSide(width), h = WorkingSide(height);
  int32_t max_w = 0, max_h = 0;
  LargestTexture(max_w, max_h);
  if (w == 0 || h == 0 || w > max_w || h > max_h) {
    SW_TRACE(1, "Composite texture %d x %d refused (largest texture %d x %d)", width, height, max_w, max_h);
    return false;
  }
  set_ = new WorkingSet;
  set_->width = w;
  set_->height = h;
  // Each step runs only if the one before it succeeded, so the test of the quad at the end covers
  // the whole chain.
  set_->composite = MakeTexture("CompositeTex", w, h);
  if (set_->composite && VornEngine::CreateBitmap(&set_->result, w, h, kArgb, VornBitmap::kSurface) != 0)
    set_->result = nullptr;
  if (set_->result) set_->word = MakeTexture("WordTex", w, h);
  // The quad is bound to the word texture for good; a new source is shown by changing what that
  // texture holds.
  if (set_->word && VornEngine::CreatePolygon(&set_->quad, 2, set_->word, kQuadFlags, kQuadRender) != 0)
    set_->quad = nullptr;
  if (!set_->quad) {
    SW_TRACE(1, "Composite texture %d x %d: %s", w, h, VornEngine::LastErrorText());
    Destroy();
    return false;
  }
  return true;
}

// Also clears up a half-built set after a failed Create, hence the test of each pointer. The quad
// goes before the word texture it uses.
void CompositeTexture::Destroy() {
  if (!set_) return;
  if (set_->composite) VornEngine::ReleaseTexture(set_->composite);
  if (set_->result) VornEngine::FreeBitmap(set_->result);
  if (set_->quad) VornEngine::FreePolygon(set_->quad);
  if (set_->word) VornEngine::ReleaseTexture(set_->word);
  delete set_;
  set_ = nullptr;
}

VornBitmap* CompositeTexture::GetTexture() const { return set_ ? set_->result : nullptr; }
int32_t CompositeTexture::WorkingWidth() const { return set_ ? set_->width : 0; }
int32_t CompositeTexture::WorkingHeight() const { return set_ ? set_->height : 0; }
VornBitmap* CompositeTexture::CompositeSurface() const { return set_ ? set_->composite->bitmap.get() : nullptr; }
VornBitmap* CompositeTexture::WordSurface() const { return set_ ? set_->word->bitmap.get() : nullptr; }
const VornPolygon* CompositeTexture::Quad() const { return set_ ? set_->quad : nullptr; }

// Gives the corners in pixels: the origin, the end of the height edge, the opposite corner, the
// end of the width edge. The quad turns about its origin corner, not its centre. On a 256 x 256
// set with x and y 0.5, width 0.25, height 0.125 and 90 degrees, they are about (128, 128), (96,
// 128), (96, 192) and (128, 192).
void CompositeTexture::QuadCorners(int32_t w, int32_t h, float x, float y, float width, float height, float angle,
                                   float corners[4][2]) {
  const float x0 = static_cast<float>(w) * x, y0 = static_cast<float>(h) * y;
  const float qw = static_cast<float>(w) * width, qh = static_cast<float>(h) * height;
  // Without a turn the corners are plain sums, free of the rounding that sine and cosine would
  // bring.
  if (angle == 0.0f) {
    const float c[4][2] = {{x0, y0}, {x0, y0 + qh}, {x0 + qw, y0 + qh}, {x0 + qw, y0}};
    std::memcpy(corners, c, sizeof c);
    return;
  }
  const float a = angle * kRadiansPerDegree;
  // The opposite corner lies at the length of the diagonal, at the diagonal's own angle plus the
  // turn.
  const float diagonal = std::atan2(qh, qw), r = std::sqrt(qw * qw + qh * qh);
  const float c[4][2] = {{x0, y0},
                         {x0 + qh * std::cos(a + kQuarterTurn), y0 + qh * std::sin(a + kQuarterTurn)},
                         {x0 + r * std::cos(a + diagonal), y0 + r * std::sin(a + diagonal)},
                         {x0 + qw * std::cos(a), y0 + qw * std::sin(a)}};
  std::memcpy(corners, c, sizeof c);
}

bool CompositeTexture::DrawQuad(VornBitmap* source, uint32_t colour, float x, float y, float width, float height,
                                float u, float v, float angle) {
  VornBitmap* word = WordSurface();
  if (!word || !word->MainSurface()) return false;
  // A null source means that the word texture is already filled, as DrawWord does. A larger source
  // is cut to the working size, not scaled.
  if (source)
    source->Blit(0, 0, word, 0, 0, std::min(source->width, set_->width), std::min(source->height, set_->height), -1);
  float c[4][2];
  QuadCorners(set_->width, set_->height, x, y, width, height, angle, c);
  // In the same corner order as QuadCorners. u and v limit the quad to the used part of the
  // texture.
  const float tex[4][2] = {{0.0f, 0.0f}, {0.0f, v}, {u, v}, {u, 0.0f}};
  for (int i = 0; i < 4; ++i) set_->quad->SetVertex(i, c[i][0], c[i][1], 1.0f, tex[i][0], tex[i][1], colour);
  set_->quad->Draw(CompositeSurface());
  return true;
}

bool CompositeTexture::DrawLayer(VornBitmap* source, uint32_t colour) {
  // A null source has to be refused here, because DrawQuad would take it as a request to draw what
  // the word texture still holds.
  if (!set_ || !source) return false;
  return DrawQuad(source, colour, 0.0f, 0.0f, 1.0f, 1.0f, 1.0f, 1.0f, 0.0f);
}

bool CompositeTexture::DrawWord(const char* text, const char* font, uint32_t colour, float x, float y, float width,
                                float height, float angle) {
  VornBitmap* word = WordSurface();
  if (!word || !text || !font || !VornEngine::FindFont(font)) return false;
  // Wipes the previous layer or word with zero alpha, so that only the new text has any.
  word->FillRect(0, 0, word->width, word->height, 0x00FFFFFFu);
  DrawText(font, text, 0.0f, 0.0f, colour, 0, 1.0f, 1.0f, word);
  int tw = 0, th = 0;
  MeasureText(font, text, 1.0f, 1.0f, &tw, &th);
  // Text larger than the working set is cut, which keeps u and v at 1 or below. Text 128 pixels
  // wide in a set of 512 gives u 0.25, and that quarter is stretched over the whole quad, so width
  // and height decide the final size, not the font.
  tw = std::clamp(tw, 0, set_->width);
  th = std::clamp(th, 0, set_->height);
  // The text already carries its colour, so the quad itself is plain white.
  return DrawQuad(nullptr, 0xFFFFFFFFu, x, y, width, height, static_cast<float>(tw) / static_cast<float>(set_->width),
                  static_cast<float>(th) / static_cast<float>(set_->height), angle);
}

bool CompositeTexture::CopyTo(VornBitmap* alpha, bool opaque) {
  if (!set_) return false;
  VornBitmap* result = set_->result;
  // Copied afresh on each call, so alpha written by an earlier call does not remain.
  CompositeSurface()->Blit(0, 0, result, 0, 0, set_->width, set_->height, -1);
  if (!alpha && !opaque) return true;
  // A mask of another format or one that is too small is ignored, not treated as an error: the
  // picture then becomes opaque if asked for, or keeps its own alpha.
  const bool usable = alpha && alpha->format == kArgb && alpha->width >= set_->width && alpha->height >= set_->height;
  uint8_t* out = result->Lock(0, 0);
  if (!out) return false;
  const size_t out_pitch = static_cast<size_t>(result->pitch);
  const uint8_t* in = usable ? alpha->Lock(kLockReadOnly, 0) : nullptr;
  const size_t in_pitch = in ? static_cast<size_t>(alpha->pitch) : 0;
  if (in || opaque) {
    for (int32_t y = 0; y < set_->height; ++y) {
      // Rows are found through each surface's own pitch, which may be larger than the width times
      // four.
      uint8_t* row = out + static_cast<size_t>(y) * out_pitch;
      const uint8_t* mask = in ? in + static_cast<size_t>(y) * in_pitch : nullptr;
      for (int32_t x = 0; x < set_->width; ++x) {
        // The mask wins over the opaque setting, which applies only when no mask could be read. A
        // pixel 0x40112233 under a mask with alpha 0x80 becomes 0x80112233.
        const uint32_t a = mask ? Load32(mask + 4 * static_cast<size_t>(x)) & 0xFF000000u : 0xFF000000u;
        uint8_t* p = row + 4 * static_cast<size_t>(x);
        Store32(p, (Load32(p) & 0x00FFFFFFu) | a);
      }
    }
  }
  if (in) alpha->Unlock(0);
  result->Unlock(0);
  return true;
}

bool CompositeTexture::SaveTga(const char* file, VornBitmap* alpha, bool opaque) {
  if (!set_ || !file || !CopyTo(alpha, opaque)) return false;
  VornBitmap* result = set_->result;
  DataFile out;
  std::string temp;
  // The data goes to a temporary file, which takes the real name only at the commit after every
  // row has been written.
  if (!BeginAtomicWrite(file, out, temp)) {
    SW_TRACE(1, "Could not open %s for writing", file);
    return false;
  }
  const int32_t w = result->width, h = result->height;
  // An uncompressed true-colour header with no palette. The sizes are stored low byte first, so
  // 512 is 0x00, 0x02. The last byte declares 8 alpha bits and a top-left origin, which is why the
  // rows below are written from the top down.
  const uint8_t header[18] = {0,
                              0,
                              2,
                              0,
                              0,
                              0,
                              0,
                              0,
                              0,
                              0,
                              0,
                              0,
                              static_cast<uint8_t>(w & 0xFF),
                              static_cast<uint8_t>(w >> 8),
                              static_cast<uint8_t>(h & 0xFF),
                              static_cast<uint8_t>(h >> 8),
                              static_cast<uint8_t>(result->bits_per_pixel),
                              0x28};
  bool ok = out.Write(header, sizeof header) == sizeof header;
  // Locked only when the header was written, so a null pointer below stands for either failure.
  const uint8_t* bits = ok ? result->Lock(kLockReadOnly, 0) : nullptr;
  if (bits) {
    // Only the pixels are written, without the padding that the pitch may add to a row.
    const size_t row_bytes = 4 * static_cast<size_t>(w);
    // The 32-bit ARGB words are little-endian in memory, so a row is already B, G, R, A.
    for (int32_t y = 0; ok && y < h; ++y)
      ok = out.Write(bits + static_cast<size_t>(y) * static_cast<size_t>(result->pitch), row_bytes) == row_bytes;
    // Unlocked before the result is tested, so a failed row does not leave the surface locked.
    result->Unlock(0);
  }
  if (!bits || !ok) {
    SW_TRACE(1, "Could not write %s", file);
    AbortAtomicWrite(out, temp);
    return false;
  }
  if (!CommitAtomicWrite(out, temp, file)) {
    SW_TRACE(1, "Could not write %s", file);
    return false;
  }
  return true;
}
