/*
 * Turns screen fractions and anchor codes into pixels and hands them to the engine as coloured
 * quads, text and lines. A sprite keeps its rectangle, colour and texture repeat as plain fields
 * and writes them into its four polygon vertices when they change, so drawing only submits the
 * polygon. Text ends in one pixel routine that borrows an engine font, sets colour and scale, and
 * puts the old ones back. The cinema bars move by the real frame time at each update and need Init
 * first for the screen size.
 */
#include "presentation/util.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#include "common/owned_string.h"
#include "common/trace.h"
#include "engine/device.h"
#include "engine/engine.h"
#include "engine/font.h"
#include "engine/bitmap.h"
#include "engine/mas.h"
#include "engine/polygon.h"
#include "engine/texture.h"
#include "engine/vidman.h"
#include "presentation/hud.h"

Letterbox gLetterbox;

namespace {
// Each dimension is overridden on its own, and only by a value above 0.
int gTestWidth = 0, gTestHeight = 0;
std::function<void(const ScreenDraw&)> gDrawProbe;

int Trunc(float v) { return static_cast<int>(v); }
// Adds a half before the cut, so 2.5 gives 3 where Trunc gives 2; meant for values from 0 up.
int Round(float v) { return static_cast<int>(v + 0.5f); }
}  // namespace

// The video manager does not hold the display size yet: the engine's mode is read
// directly, with the video manager's size before a mode is set.
int ScreenWidth() {
  if (gTestWidth > 0) return gTestWidth;
  return gVornDevice.ScreenWidth() > 0 ? gVornDevice.ScreenWidth() : 800;
}
int ScreenHeight() {
  if (gTestHeight > 0) return gTestHeight;
  return gVornDevice.ScreenHeight() > 0 ? gVornDevice.ScreenHeight() : 600;
}
void SetScreenDrawProbe(std::function<void(const ScreenDraw&)> probe) { gDrawProbe = std::move(probe); }

void SetDisplaySizeForTest(int width, int height) {
  gTestWidth = width;
  gTestHeight = height;
}
float RealFrameSeconds() { return static_cast<float>(gVidMan.frameTime); }

// The codes form a grid: 0, 1, 2 take the point as the left end, right end or middle of the top
// edge, 3, 4, 5 the same on the bottom edge, and 6, 7, 8 the same at mid height. Halves are
// integer divisions, so code 2 with w 101 moves x by 50.
void AnchorPixels(int* x, int* y, int w, int h, int anchor) {
  switch (anchor) {
    case 0: break;
    case 1: *x -= w; break;
    case 2: *x -= w / 2; break;
    case 3: *y -= h; break;
    case 4: *x -= w; *y -= h; break;
    case 5: *x -= w / 2; *y -= h; break;
    case 6: *y -= h / 2; break;
    case 7: *x -= w; *y -= h / 2; break;
    case 8: *x -= w / 2; *y -= h / 2; break;
    default: break;
  }
}

// Follows the same grid as AnchorPixels, in whatever unit the point and the size share; halves are
// not cut to whole numbers.
void AnchorFraction(float* x, float* y, float w, float h, int anchor) {
  switch (anchor) {
    case 0: break;
    case 1: *x -= w; break;
    case 2: *x -= w * 0.5f; break;
    case 3: *y -= h; break;
    case 4: *x -= w; *y -= h; break;
    case 5: *x -= w * 0.5f; *y -= h; break;
    case 6: *y -= h * 0.5f; break;
    case 7: *x -= w; *y -= h * 0.5f; break;
    case 8: *x -= w * 0.5f; *y -= h * 0.5f; break;
    default: break;
  }
}

// The font's extent at the given scales; the font's own scales are left as they were.
static void ScaledExtent(VornFont* font, const char* text, float scale_x, float scale_y, int* width, int* height) {
  *width = 0;
  *height = 0;
  // Both sizes are already 0 here, so a missing font or text measures as empty.
  if (!font || !text) return;
  const float old_x = font->XScale(), old_y = font->YScale();
  font->SetScale(scale_x, scale_y);
  font->GetTextExtent(text, width, height, 1);
  font->SetScale(old_x, old_y);
}

void DrawScreenLine(int x0, int y0, int x1, int y1, uint32_t colour, VornBitmap* target) {
  const ScreenLineSegment s{static_cast<float>(x0), static_cast<float>(y0), 0.0f,
                            static_cast<float>(x1), static_cast<float>(y1), 0.0f, colour};
  DrawScreenLines(&s, 1, target, nullptr);
}

void DrawScreenLines(const ScreenLineSegment* segments, int count, VornBitmap* target, const VornView* view) {
  VornBitmap* dst = target ? target : gVornDevice.ScreenBitmap();
  if (!dst || !segments || count <= 0) return;
  // Points seen through a view are not reported, because they are world coordinates and not
  // pixels.
  if (gDrawProbe && !view) {
    for (int i = 0; i < count; ++i) {
      const ScreenLineSegment& s = segments[i];
      ScreenDraw d;
      d.kind = ScreenDraw::kLine;
      d.x = static_cast<int>(s.x0);
      d.y = static_cast<int>(s.y0);
      d.x1 = static_cast<int>(s.x1);
      d.y1 = static_cast<int>(s.y1);
      d.colour = s.colour;
      d.on_screen = target == nullptr;
      gDrawProbe(d);
    }
  }
  // Each segment in its own colour, in batches the stack holds.
  constexpr int kBatch = 64;
  // Two points per segment: a list of 150 segments goes out in calls of 64, 64 and 22.
  VornBitmap::LinePoint points[2 * kBatch];
  for (int first = 0; first < count; first += kBatch) {
    const int n = std::min(kBatch, count - first);
    for (int i = 0; i < n; ++i) {
      const ScreenLineSegment& s = segments[first + i];
      points[2 * i] = {s.x0, s.y0, s.z0, s.colour};
      points[2 * i + 1] = {s.x1, s.y1, s.z1, s.colour};
    }
    dst->DrawLineList(view, points, VornBitmap::kPerPointColour, n);
  }
}

// ---- Sprite ----

Sprite::~Sprite() { Release(); }

// Returns 0, or 1 with the sprite left empty. The old texture and polygon go first, so a failed
// reload does not keep the earlier picture. Without a texture name the sprite is a plain coloured
// rectangle.
int Sprite::Load(uint32_t colour, const char* texture, int x, int y, int depth, int width, int height, int anchor,
                 const char* archive) {
  Release();
  VornMasFile* mas = nullptr;
  // An archive that does not open is not an error by itself; the load fails only when the texture
  // or the polygon cannot be created.
  if (archive && *archive && VornEngine::OpenMasArchive(&mas, archive) != 0) mas = nullptr;
  bool ok = true;
  if (texture && *texture) {
    // A colour-keyed picture with a system copy, which the device's copy is made from.
    if (VornEngine::CreateTexture(&texture_, texture, 0, 0, 0, 0, VornBitmap::kColourKeyed | VornBitmap::kSystemTexture,
                                  0) != 0) {
      texture_ = nullptr;
      ok = false;
    }
  }
  if (ok) {
    // A repeated texture wraps; one drawn once is clamped at its edges.
    const uint32_t render = (tex_u_ == 1.0f && tex_v_ == 1.0f) ? 0xC40 : 0x40;
    // The wrap mode is fixed here from the repeat counts, so SetTextureScale has to come before
    // loading; a later call only rewrites the vertices.
    if (VornEngine::CreatePolygon(&polygon_, 2, texture_, texture_ ? 0x20 : 0, render) != 0) {
      polygon_ = nullptr;
      ok = false;
    }
  }
  if (ok) {
    // Set before Place, because Rewrite does nothing on an unloaded sprite; the size must be in as
    // well, since anchoring subtracts it.
    loaded_ = true;
    width_ = width;
    height_ = height;
    colour_ = colour;
    Place(x, y, depth, anchor);
  }
  if (mas) VornEngine::CloseMasArchive(mas);
  if (!ok) {
    Release();
    return 1;
  }
  return 0;
}

int Sprite::LoadScaled(uint32_t colour, const char* texture, float fx, float fy, float depth, float fw, float fh,
                       int anchor, const char* archive) {
  const float sw = static_cast<float>(ScreenWidth()), sh = static_cast<float>(ScreenHeight());
  // Rounds, while PlaceScaled and SetSizeScaled cut: a quarter of a width of 1366 is 341.5, which
  // loads as 342 but is placed as 341.
  return Load(colour, texture, Round(sw * fx), Round(sh * fy), Round(depth), Round(sw * fw), Round(sh * fh), anchor,
              archive);
}

// Can be called repeatedly, since each pointer is cleared once freed. Position, size, colour and
// texture repeat stay for the next load.
void Sprite::Release() {
  if (texture_) VornEngine::ReleaseTexture(texture_);
  texture_ = nullptr;
  if (polygon_) VornEngine::FreePolygon(polygon_);
  polygon_ = nullptr;
  loaded_ = false;
}

void Sprite::Draw(VornBitmap* target) {
  if (!loaded_ || !polygon_) return;
  polygon_->Draw(target);
}

// Keeps the stored top-left corner whatever anchor was used, so the sprite grows right and down;
// call Place again to anchor the new size.
void Sprite::SetSize(int w, int h) {
  width_ = w;
  height_ = h;
  Rewrite();
}

void Sprite::SetSizeScaled(float fw, float fh) {
  SetSize(Trunc(static_cast<float>(ScreenWidth()) * fw), Trunc(static_cast<float>(ScreenHeight()) * fh));
}

// Anchors with the current size, so a new size has to be set first: a 200 x 100 sprite at (800,
// 600) with anchor 4 stores the corner (600, 500). A code outside 0..8 leaves the position and
// changes only the depth.
void Sprite::Place(int x, int y, int depth, int anchor) {
  if (anchor >= 0 && anchor <= 8) {
    AnchorPixels(&x, &y, width_, height_, anchor);
    x_ = x;
    y_ = y;
  }
  depth_ = depth;
  Rewrite();
}

void Sprite::PlaceScaled(float fx, float fy, float depth, int anchor) {
  Place(Trunc(static_cast<float>(ScreenWidth()) * fx), Trunc(static_cast<float>(ScreenHeight()) * fy), Trunc(depth),
        anchor);
}

void Sprite::SetColour(uint32_t colour) {
  colour_ = colour;
  Rewrite();
}

// May be called before loading: the values are stored and the next Load writes them into the
// vertices.
void Sprite::SetTextureScale(float u, float v) {
  tex_u_ = u;
  tex_v_ = v;
  Rewrite();
}

void Sprite::GetSize(int* w, int* h) const {
  if (w) *w = width_;
  if (h) *h = height_;
}

// Gives the stored top-left corner, not the point that was passed to Place.
void Sprite::GetPosition(int* x, int* y, int* depth) const {
  if (x) *x = x_;
  if (y) *y = y_;
  if (depth) *depth = depth_;
}

void Sprite::Rewrite() {
  if (!loaded_ || !polygon_) return;
  const float x = static_cast<float>(x_), y = static_cast<float>(y_), z = static_cast<float>(depth_);
  const float r = static_cast<float>(x_ + width_), b = static_cast<float>(y_ + height_);
  // The corners run top left, bottom left, bottom right, top right, with the texture repeated
  // tex_u_ times across and tex_v_ times down.
  polygon_->SetVertex(0, x, y, z, 0, 0, colour_);
  polygon_->SetVertex(1, x, b, z, 0, tex_v_, colour_);
  polygon_->SetVertex(2, r, b, z, tex_u_, tex_v_, colour_);
  polygon_->SetVertex(3, r, y, z, tex_u_, 0, colour_);
}

// ---- Free text ----

void MeasureText(const char* font, const char* text, float scale_x, float scale_y, int* w, int* h) {
  *w = 0;
  *h = 0;
  VornFont* f = VornEngine::FindFont(font);
  if (!f || !text) return;
  ScaledExtent(f, text, scale_x, scale_y, w, h);
}

void DrawTextPixels(const char* font, const char* text, int x, int y, uint32_t colour, int anchor, float scale_x,
                    float scale_y, VornBitmap* target) {
  VornFont* f = VornEngine::FindFont(font);
  if (!f || !text) return;
  int w = 0, h = 0;
  // Measured at the scale used for drawing, since the anchor needs the final size: text 80 wide
  // with anchor 1 at x 300 starts at 220.
  ScaledExtent(f, text, scale_x, scale_y, &w, &h);
  if (gDrawProbe) {
    ScreenDraw d;
    d.font = font ? font : "";
    d.text = text;
    d.x = x;
    d.y = y;
    d.width = w;
    d.height = h;
    d.anchor = anchor;
    d.colour = colour;
    d.scale_x = scale_x;
    d.scale_y = scale_y;
    d.on_screen = target == nullptr;
    gDrawProbe(d);
  }
  AnchorPixels(&x, &y, w, h, anchor);
  const uint32_t old_colour = f->Colour();
  const float old_x = f->XScale(), old_y = f->YScale();
  f->SetColour(colour);
  f->SetScale(scale_x, scale_y);
  f->DrawText(text, x, y, target, 0x2000);
  f->SetColour(old_colour);
  f->SetScale(old_x, old_y);
}

void DrawText(const char* font, const char* text, float fx, float fy, uint32_t colour, int anchor, float scale_x,
              float scale_y, VornBitmap* target) {
  float tw = static_cast<float>(ScreenWidth()), th = static_cast<float>(ScreenHeight());
  // Fractions refer to the bitmap drawn into, so 0.5 on a target 256 wide is pixel 128 whatever
  // the screen size.
  if (target) {
    tw = static_cast<float>(target->width);
    th = static_cast<float>(target->height);
  }
  DrawTextPixels(font, text, Trunc(fx * tw), Trunc(fy * th), colour, anchor, scale_x, scale_y, target);
}

// ---- NamedSprite ----

void NamedSprite::SetName(const char* name) {
  name_.Assign(name ? name : "");
  std::string stem = name ? name : "";
  // Only the part before the first dot becomes the stem: "a.b.c" gives "a", and a name without a
  // dot is kept whole.
  if (size_t dot = stem.find('.'); dot != std::string::npos) stem.resize(dot);
  stem_.Assign(stem.c_str());
}

int NamedSprite::Load(const char* name, uint32_t colour, const char* texture, int x, int y, int depth, int width,
                      int height, int anchor, const char* archive) {
  // The name is set even when the load then fails; the stem changes only in SetName and Reset.
  name_.Assign(name ? name : "");
  return Sprite::Load(colour, texture, x, y, depth, width, height, anchor, archive);
}

int NamedSprite::LoadScaled(const char* name, uint32_t colour, const char* texture, float fx, float fy, float depth,
                            float fw, float fh, int anchor, const char* archive) {
  name_.Assign(name ? name : "");
  return Sprite::LoadScaled(colour, texture, fx, fy, depth, fw, fh, anchor, archive);
}

void NamedSprite::Reset() {
  Release();
  name_.Assign("");
  stem_.Assign("");
  text_x_ = text_y_ = 1.0f;
}

void NamedSprite::MeasureText(const char* text, float scale_x, float scale_y, const char* font, int* w, int* h) {
  // A scale above 0 is stored and also serves later calls; 0 or less reuses the stored one.
  if (scale_x > 0) text_x_ = scale_x;
  if (scale_y > 0) text_y_ = scale_y;
  ::MeasureText(font ? font : GetName(), text, text_x_, text_y_, w, h);
}

// The result is a share of the screen, not of the sprite: 200 pixels on a screen 800 wide give
// 0.25.
void NamedSprite::MeasureTextScaled(const char* text, float scale_x, float scale_y, const char* font, float* w,
                                    float* h) {
  int pw = 0, ph = 0;
  MeasureText(text, scale_x, scale_y, font, &pw, &ph);
  *w = static_cast<float>(pw) / static_cast<float>(ScreenWidth());
  *h = static_cast<float>(ph) / static_cast<float>(ScreenHeight());
}

// Draws what fits across the sprite: the text is measured, shortened on the side that sticks out
// and measured again, until it fits or is given up. dx and dy count from the sprite's top-left
// corner.
void NamedSprite::DrawText(const char* text, int dx, int dy, uint32_t colour, int anchor, float scale_x,
                           float scale_y, const char* font, bool keep_inside) {
  if (!text || !loaded_) return;
  // Without a font the sprite's own name is used as the font name.
  const char* face = font ? font : GetName();
  if (scale_x > 0) text_x_ = scale_x;
  if (scale_y > 0) text_y_ = scale_y;
  char buf[128];
  // A copy, because trimming shortens the text in place.
  CopyField(buf, text);
  const int left = x_, top = y_, right = x_ + width_, bottom = y_ + height_;
  const int ax = x_ + dx, ay = y_ + dy;
  // Each pass removes at least one character, so the loop ends within 128 passes.
  while (buf[0]) {
    int tw = 0, th = 0;
    ::MeasureText(face, buf, text_x_, text_y_, &tw, &th);
    // Anchored afresh from the same point on each pass, as a shorter text moves its left edge
    // unless it is anchored left.
    int bx = ax, by = ay;
    AnchorPixels(&bx, &by, tw, th, anchor);
    const bool fits_v = by >= top && by + th <= bottom;
    if (bx >= left && bx + tw <= right && (!keep_inside || fits_v)) {
      // Passes the point before anchoring, since DrawTextPixels applies the anchor itself.
      DrawTextPixels(face, buf, ax, ay, colour, anchor, text_x_, text_y_);
      return;
    }
    // Trimming narrows the text but does not lower it, so a vertical overhang ends the attempt; so
    // does a width of 0, as from an unknown font.
    if ((keep_inside && !fits_v) || tw <= 0) return;
    int cw = 0, ch = 0;
    ::MeasureText(face, "AbCd", text_x_, text_y_, &cw, &ch);
    // A quarter of four sample letters stands for one character's width, kept at 1 or more so the
    // divisions below are defined.
    const int c = std::clamp(cw / 4, 1, 1000);
    const int len = static_cast<int>(std::strlen(buf));
    // The left side is trimmed first when both stick out. An overhang of 25 with characters 10
    // wide drops 2, and if 5 pixels still stick out the next pass drops 1.
    if (bx < left) {
      const int n = std::clamp((left - bx) / c, 1, 1000);
      if (n >= len) return;
      // The + 1 carries the terminating zero along; the ranges overlap, hence memmove.
      std::memmove(buf, buf + n, static_cast<size_t>(len - n + 1));
    } else {
      const int n = std::clamp((bx + tw - right) / c, 1, 1000);
      if (n >= len) return;
      buf[len - n] = '\0';
    }
  }
}

void NamedSprite::DrawTextScaled(const char* text, float fx, float fy, uint32_t colour, int anchor, float scale_x,
                                 float scale_y, const char* font, bool keep_inside) {
  // Fractions of the sprite's size: 0.5 in a sprite 300 wide is an offset of 150.
  DrawText(text, Trunc(static_cast<float>(width_) * fx), Trunc(static_cast<float>(height_) * fy), colour, anchor,
           scale_x, scale_y, font, keep_inside);
}

// ---- RowSprite ----

int RowSprite::Load(const char* name, uint32_t colour, const char* texture, float fx, float fy, float depth, float fw,
                    float fh, int rows, int anchor, const char* archive) {
  rows_ = std::clamp(rows, 1, 1000);
  // Repeats the picture once per row, and comes before the load so that the polygon is created to
  // wrap.
  SetTextureScale(1.0f, static_cast<float>(rows_));
  const int r = LoadScaled(name, colour, texture, fx, fy, depth, fw, fh, anchor, archive);
  // fh is the height of the whole bar: with 4 rows each takes 0.25 of it, and row 2 starts halfway
  // down.
  if (r == 0) row_fraction_ = 1.0f / static_cast<float>(rows_);
  return r;
}

void RowSprite::DrawTextRow(const char* text, float fx, int row, uint32_t colour, int anchor, float scale_x,
                            float scale_y, const char* font) {
  // A row out of range lands on the nearest one, so row 7 of 4 draws on row 3.
  row = std::clamp(row, 0, rows_ - 1);
  DrawTextScaled(text, fx, static_cast<float>(row) * row_fraction_, colour, anchor, scale_x, scale_y, font, false);
}

void RowSprite::Reset() {
  NamedSprite::Reset();
  rows_ = 1;
  row_fraction_ = 0.0f;
}

// ---- Letterbox ----

void Letterbox::Reset() {
  amount_ = 0.0f;
  target_ = 0.0f;
  rate_ = 1.0f;
  width_ = height_ = 0.0f;
  ready_ = false;
  // Shows the gauges again only if the bars hid them, leaving a choice made elsewhere alone.
  if (gauges_hidden_) gHud.SetGaugesVisible(true);
  gauges_hidden_ = false;
}

void Letterbox::Init() {
  Reset();
  // The size is read once, so Init has to run again after a change of display mode.
  width_ = static_cast<float>(ScreenWidth());
  height_ = static_cast<float>(ScreenHeight());
  ready_ = true;
}

// The time is for the full travel: 2 seconds give a rate of 0.5, so bars already half in arrive
// after 1 second. Zero or less uses a rate of 1.
void Letterbox::Show(float seconds) {
  target_ = 1.0f;
  rate_ = seconds > 0 ? 1.0f / seconds : 1.0f;
}

void Letterbox::Hide(float seconds) {
  target_ = 0.0f;
  if (seconds > 0) {
    rate_ = 1.0f / seconds;
  } else {
    rate_ = 1.0f;
    // Takes the first step at once instead of waiting for the next frame's update.
    Update();
  }
}

void Letterbox::Update() {
  // A full bar is a tenth of the height: at 600 high and amount 0.5 each is 30 pixels. It is drawn
  // with the amount from before this update's step.
  const float d = 0.1f * amount_ * height_;
  // The exact comparison works because the closing step below stops on the target of 0 itself.
  if (amount_ == 0.0f) {
    if (gauges_hidden_) {
      gHud.SetGaugesVisible(true);
      gauges_hidden_ = false;
    }
  } else if (amount_ > 0.0f) {
    // Asked again at each update while the bars are out, so a gauge selected meanwhile is hidden
    // too.
    if (gHud.GaugeSelected()) {
      gHud.SetGaugesVisible(false);
      gauges_hidden_ = true;
    }
    if (VornBitmap* screen = gVornDevice.ScreenBitmap()) {
      gVornDevice.FillRect(screen, 0, 0, Trunc(width_), Trunc(d), 0xFF000000);
      // The lower bar is one row taller than the upper one and would reach past the
      // screen's last row, which the device refuses: it is clipped there.
      const int y = Trunc(height_ - d);
      gVornDevice.FillRect(screen, 0, y, Trunc(width_), std::min(Trunc(d + 1), screen->height - y), 0xFF000000);
    }
  }
  const float step = RealFrameSeconds() * rate_;
  // min and max stop the step on the target; without them the amount would swing to and fro around
  // it.
  if (amount_ < target_) amount_ = std::min(amount_ + step, target_);
  else if (amount_ > target_) amount_ = std::max(amount_ - step, target_);
}

// Assigns a fresh object instead of calling Reset, so the HUD is not touched from here.
void Letterbox::ResetForTest() { *this = Letterbox{}; }

void ResetScreenToolkitForTest() {
  gLetterbox.ResetForTest();
  gHud.ResetForTest();
  SetCurrentScene(nullptr);
  SetDisplaySizeForTest(0, 0);
  // Dropped too, so a callback that refers to a finished test's data is not called again.
  gDrawProbe = nullptr;
}
