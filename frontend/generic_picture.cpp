/*
 * Draws still pictures and etched borders, and maps the 800 by 600 layout onto the real screen. A
 * picture with a usable frame takes that frame's size; otherwise its rectangle is filled with a
 * dark colour. The border is drawn in screen pixels, with its top edge broken for a title.
 */
#include "frontend/generic_picture.h"

#include <algorithm>

#include "engine/bitmap.h"
#include "engine/device.h"
#include "frontend/surfaces.h"

int32_t LayoutToPixelX(int32_t x) {
  // The product is taken in 64 bits so it cannot overflow before the division. On a screen 1024
  // wide, x = 401 gives 513.
  return static_cast<int32_t>(int64_t{x} * gVornDevice.ScreenWidth() / 800);
}
int32_t LayoutToPixelY(int32_t y) {
  return static_cast<int32_t>(int64_t{y} * gVornDevice.ScreenHeight() / 600);
}

int32_t GenericStaticPicture::Update() {
  // Set before the hook, so UpdatePicture sees the current value; a frame that the hook itself
  // changes counts from the next Update.
  noFrame = GetFrame() == nullptr;
  UpdatePicture();
  return 0;
}

int32_t GenericStaticPicture::Paint(int32_t& top_, int32_t& bottom_, int32_t& left_, int32_t& right_) {
  const AttributeFrame* f = GetFrame();
  const int64_t fw = f ? int64_t{f->right} - f->left : 0, fh = f ? int64_t{f->bottom} - f->top : 0;
  if (f && fw > 0 && fh > 0 && f->surface) {
    // Only the part inside the picture is drawn.
    const int32_t sx = std::max(f->left, 0), sy = std::max(f->top, 0);
    const int32_t ex = std::min(f->right, f->surface->width), ey = std::min(f->bottom, f->surface->height);
    if (ex > sx && ey > sy) DrawSurfaceRegion(f->surface, sx, sy, nullptr, left, top, ex - sx, ey - sy);
    // The size follows the whole frame, not the part drawn: a frame from 10 to 60 on a surface 40
    // wide draws 30 columns but makes the picture 50 wide. It is set before the rectangle is
    // reported below.
    SetSize(ClampedSum(fw, 0), ClampedSum(fh, 0));
    top_ = top, bottom_ = bottom, left_ = left, right_ = right;
    return 0;
  }
  if (right > left && bottom > top) {
    if (VornBitmap* screen = gVornDevice.ScreenBitmap()) {
      const int32_t x0 = LayoutToPixelX(left), y0 = LayoutToPixelY(top);
      // Both edges are converted and then subtracted, so neighbouring fills that share a layout
      // edge also share the pixel edge.
      screen->FillRect(x0, y0, LayoutToPixelX(right) - x0, LayoutToPixelY(bottom) - y0, 0xFF000000u | kFillColour);
    }
  }
  top_ = top, bottom_ = bottom, left_ = left, right_ = right;
  return 0;
}

int32_t GenericThreeColoredBorder::Paint(int32_t& top_, int32_t& bottom_, int32_t& left_, int32_t& right_) {
  // Filled in before the checks, so the early returns report the rectangle too.
  top_ = top, bottom_ = bottom, left_ = left, right_ = right;
  // (e, g) is where the title gap starts and (f, h) where it ends.
  const int32_t e = GetLeft(), g = GetTop(), f = GetRight(), h = GetBottom();
  if (e == -1 || g == -1 || f == -1 || h == -1) return -1;
  if (int64_t{right} - left < 10 || int64_t{bottom} - top < 10) return -2;
  VornBitmap* screen = gVornDevice.ScreenBitmap();
  if (!screen) return 0;
  // Corners become pixels; the rings stay one pixel apart at any resolution.
  const int32_t L = LayoutToPixelX(left), T = LayoutToPixelY(top), R = LayoutToPixelX(right),
                B = LayoutToPixelY(bottom);
  const int32_t E = LayoutToPixelX(e), G = LayoutToPixelY(g), F = LayoutToPixelX(f), H = LayoutToPixelY(h);
  const auto line = [&](int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint32_t rgb) {
    const VornBitmap::LinePoint seg[2] = {{static_cast<float>(x0), static_cast<float>(y0), 0.0f, 0},
                                          {static_cast<float>(x1), static_cast<float>(y1), 0.0f, 0}};
    screen->DrawLines(seg, 0xFF000000u | rgb, 1);
  };
  for (int32_t k = 0; k < 3; ++k) {
    const int32_t l = L + k, t = T + k, r = R - k, b = B - k;
    // The etched groove: light and dark swap between the outer and inner ring.
    const uint32_t lit = k == 0 ? inner : k == 1 ? middle : outer;
    const uint32_t rest = k == 0 ? outer : k == 1 ? middle : inner;
    // The ring starts at the right end of the gap and runs clockwise over the top and down the
    // right side; the remaining lines cover the bottom, the left side and the top up to the gap.
    line(F, H + k, r, t, lit);
    line(r, t, r, b, lit);
    line(l, b, r - 1, b, rest);
    line(l, std::max(t, G + k), l, b, rest);
    // Left out when the gap begins at or before this ring's left side, where the line would run
    // backwards.
    if (l < E) line(l, t, E, G + k, rest);
  }
  return 0;
}
