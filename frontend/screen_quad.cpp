/*
 * Draws textured rectangles, either directly from pixel coordinates or through a quad object that
 * remembers its placement, colour and surface name. DrawTexturedRect builds a four-vertex buffer
 * for each call and releases it afterwards. The quad takes positions and sizes in 800 x 600 units
 * but stores them in pixels. Its Draw looks the surface up by name and binds again when the
 * texture has changed.
 */
#include "frontend/screen_quad.h"

#include <cmath>
#include <cstring>

#include "engine/bitmap.h"
#include "engine/device.h"
#include "engine/texture.h"
#include "frontend/options_app.h"
#include "frontend/surfaces.h"

namespace {
// Seven fields of 4 bytes; the offsets in PutVertex and the vertex format given to the device must
// agree with it.
constexpr int kVertexBytes = 28;  // x, y, z, 1/w, colour, u, v

float ScreenW() { return static_cast<float>(gVornDevice.ScreenWidth()); }
float ScreenH() { return static_cast<float>(gVornDevice.ScreenHeight()); }

// Positions are already in screen pixels, so 1/w is fixed at 1. Copying bytes puts no alignment
// demand on p.
void PutVertex(uint8_t* p, float x, float y, uint32_t colour, float u, float v) {
  const float z = 0.0f, rhw = 1.0f;
  std::memcpy(p + 0, &x, 4);
  std::memcpy(p + 4, &y, 4);
  std::memcpy(p + 8, &z, 4);
  std::memcpy(p + 12, &rhw, 4);
  std::memcpy(p + 16, &colour, 4);
  std::memcpy(p + 20, &u, 4);
  std::memcpy(p + 24, &v, 4);
}
}  // namespace

// Naming the screen bitmap as target counts as naming none. Once another target is set, the screen
// is restored whether or not the draw succeeded, and a buffer that was created is released on both
// paths.
bool DrawTexturedRect(VornBitmap* texture, float x, float y, float w, float h, float u, float v, uint32_t colour,
                      uint32_t render_flags, VornBitmap* target, float u0, float v0) {
  std::lock_guard<std::recursive_mutex> lock(gVornDevice.mutex());
  if (!gVornDevice.HasDevice() || !texture) return false;
  VornBitmap* screen = gVornDevice.ScreenBitmap();
  const bool other_target = target && target != screen;
  if (other_target && gVornDevice.SetRenderTarget(target, true) != 0) return false;
  VornVertexBuffer quad;
  quad.flags = VornDevice::kDynamic | 0x2;
  quad.fvf = VornDevice::kScreenQuadFvf;
  quad.vertex_size = kVertexBytes;
  quad.count = 4;
  bool ok = gVornDevice.CreateVertexBuffer(&quad) == 0;
  if (ok) {
    uint8_t* p = gVornDevice.LockVertexBuffer(&quad, VornDevice::kLockDiscard, 0, 4);
    ok = p != nullptr;
    if (ok) {
      // The unit quad's corners: (0,0), (0,1), (1,1), (1,0).
      PutVertex(p + 0 * kVertexBytes, x, y, colour, u0, v0);
      PutVertex(p + 1 * kVertexBytes, x, y + h, colour, u0, v);
      PutVertex(p + 2 * kVertexBytes, x + w, y + h, colour, u, v);
      PutVertex(p + 3 * kVertexBytes, x + w, y, colour, u, v0);
      gVornDevice.UnlockVertexBuffer(&quad);
      // Clamped in both directions: a far coordinate of 1 never wraps to texel 0.
      ok = gVornDevice.DrawPolygon(nullptr, &quad, 0, 6, texture, nullptr, render_flags, 0x400 | 0x800, 0, 2) == 0;
    }
    gVornDevice.ReleaseVertexBuffer(&quad);
  }
  if (other_target) gVornDevice.SetRenderTarget(nullptr, true);
  return ok;
}

// Release also clears the surface name, so the name has to be set after this call.
void ScreenQuad::Create(bool alpha) {
  Release();
  renderFlags_ = alpha ? 48 : 16;
  u0_ = v0_ = 0.0f;
  u_ = v_ = 1.0f;
  colour_ = 0xFFFFFFFFu;
}

void ScreenQuad::Release() {
  texture_ = nullptr;
  surfaceName_.Clear();
}

// Changes nothing when the surface is missing. The surface's size is taken as 800 x 600 units, so
// one 256 wide covers 512 pixels on a 1600-wide screen.
bool ScreenQuad::Bind(OptionsApp& app) {
  SurfaceEntry* e = app.FindSurface(surfaceName_.CStr());
  VornTexture* t = e ? e->GetSurface() : nullptr;
  if (!t) return false;
  texture_ = t;
  SetSize(static_cast<float>(e->width), static_cast<float>(e->height));
  u0_ = v0_ = 0.0f;
  u_ = e->uScale;
  v_ = e->vScale;
  return true;
}

// The name carries the rounded sizes, the surface is requested with the exact ones: 300 x 200
// gives a name ending in _512_256. surfaceName_ changes only on success.
bool ScreenQuad::SetBlankSize(OptionsApp& app, const char* base, int32_t width, int32_t height) {
  if (width < 1 || height < 1 || width > 4096 || height > 4096) return false;
  blankBase_.Assign(base ? base : "");
  blankWidth_ = NextPowerOfTwo(width);
  blankHeight_ = NextPowerOfTwo(height);
  char name[1100];
  FormatBounded(name, sizeof name - 1, "%s_%d_%d", blankBase_.CStr(), blankWidth_, blankHeight_);
  if (!app.CreateBlankSurface(name, width, height)) return false;
  surfaceName_.Assign(name);
  return true;
}

// At a screen width of 1600, x = 400 is stored as 800.
void ScreenQuad::SetPosition(float x, float y) {
  x_ = x * ScreenW() / 800.0f;
  y_ = y * ScreenH() / 600.0f;
}
void ScreenQuad::SetSize(float w, float h) {
  w_ = w * ScreenW() / 800.0f;
  h_ = h * ScreenH() / 600.0f;
}
// The inverse of SetPosition at the same screen size, rounded to the nearest unit; either pointer
// may be null.
void ScreenQuad::GetPosition(int32_t* x, int32_t* y) const {
  if (x) *x = static_cast<int32_t>(std::lround(x_ * 800.0f / ScreenW()));
  if (y) *y = static_cast<int32_t>(std::lround(y_ * 600.0f / ScreenH()));
}
void ScreenQuad::GetSize(int32_t* w, int32_t* h) const {
  if (w) *w = static_cast<int32_t>(std::lround(w_ * 800.0f / ScreenW()));
  if (h) *h = static_cast<int32_t>(std::lround(h_ * 600.0f / ScreenH()));
}

// Returns false when the surface cannot be found or has no texture. The old texture pointer is
// only compared until a bind has replaced it, never followed.
bool ScreenQuad::Draw(OptionsApp& app, VornBitmap* target) {
  SurfaceEntry* e = app.FindSurface(surfaceName_.CStr());
  if (!e) return false;
  // The surface may have been released and loaded again since the last bind.
  if (!texture_ || texture_ != e->GetSurface()) {
    // Bind overwrites size and coordinates, so they are saved here. A first bind keeps the
    // surface's own values.
    const float x = x_, y = y_, w = w_, h = h_, u0 = u0_, v0 = v0_, u = u_, v = v_;
    const bool had = texture_ != nullptr;
    if (!Bind(app)) return false;
    if (had) {  // a re-bind keeps the placement the quad was given
      x_ = x, y_ = y, w_ = w, h_ = h, u0_ = u0, v0_ = v0, u_ = u, v_ = v;
    }
  }
  return DrawTexturedRect(texture_->bitmap.get(), x_, y_, w_, h_, u_, v_, colour_, renderFlags_, target, u0_, v0_);
}
