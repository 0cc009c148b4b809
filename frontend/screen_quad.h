// Screen quads: textured rectangles of cached surfaces placed in the 800 x 600
// layout space, drawn through the device onto the screen.
#pragma once
#include <cstdint>

#include "common/owned_string.h"

class OptionsApp;
class VornBitmap;
class VornTexture;

// One textured rectangle in screen pixels onto `target` (the screen when null):
// texture coordinates run from (0, 0) at the top left to (u, v) at the bottom
// right, clamped, in the vertex colour (from (u0, v0) when given). Render flags
// 0x20 blend by the texture's alpha. False when nothing could be drawn.
bool DrawTexturedRect(VornBitmap* texture, float x, float y, float w, float h, float u, float v, uint32_t colour,
                      uint32_t render_flags, VornBitmap* target, float u0 = 0.0f, float v0 = 0.0f);

class ScreenQuad {
 public:
  ScreenQuad() = default;
  ~ScreenQuad() { Release(); }
  ScreenQuad(const ScreenQuad&) = delete;
  ScreenQuad& operator=(const ScreenQuad&) = delete;

  // Render flags 48 with alpha, else 16.
  void Create(bool alpha);
  // Lets go of the texture and clears the name.
  void Release();
  // Lets go of the texture only: the next draw binds the surface again.
  void ReleaseTexture() { texture_ = nullptr; }
  uint32_t RenderFlags() const { return renderFlags_; }

  void SetSurfaceName(const char* name) { surfaceName_.Assign(name ? name : ""); }
  const char* SurfaceName() const { return surfaceName_.CStr(); }
  // Takes the named surface's texture (loading it), its picture size and its
  // (u, v); false when the surface is missing or cannot be loaded.
  bool Bind(OptionsApp& app);
  // Blank surfaces: the quad's surface becomes "base_PW_PH" for the next powers of
  // two at or above the size, created blank in the cache when not there yet.
  bool SetBlankSize(OptionsApp& app, const char* base, int32_t width, int32_t height);

  // Layout units (800 x 600) in, screen pixels kept.
  void SetPosition(float x, float y);
  void SetSize(float w, float h);
  void GetPosition(int32_t* x, int32_t* y) const;
  void GetSize(int32_t* w, int32_t* h) const;
  void SetTexCoords(float u, float v) {
    u_ = u;
    v_ = v;
  }
  // A part of the texture: (u0, v0) at the top left, (u1, v1) at the bottom right.
  void SetSourceRect(float u0, float v0, float u1, float v1) {
    u0_ = u0;
    v0_ = v0;
    u_ = u1;
    v_ = v1;
  }
  void SetColour(uint32_t argb) { colour_ = argb; }
  float PixelX() const { return x_; }
  float PixelY() const { return y_; }
  float PixelWidth() const { return w_; }
  float PixelHeight() const { return h_; }
  const VornTexture* BoundTexture() const { return texture_; }

  // Binds again when the surface's texture changed; false when it cannot be bound.
  bool Draw(OptionsApp& app, VornBitmap* target = nullptr);

 private:
  uint32_t renderFlags_ = 16;
  OwnedString surfaceName_;
  OwnedString blankBase_;
  int32_t blankWidth_ = 0, blankHeight_ = 0;
  VornTexture* texture_ = nullptr;  // the surface's, not owned
  float x_ = 0, y_ = 0, w_ = 0, h_ = 0;
  float u0_ = 0.0f, v0_ = 0.0f, u_ = 1.0f, v_ = 1.0f;
  uint32_t colour_ = 0xFFFFFFFFu;
};
