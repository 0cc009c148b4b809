// Fonts and the default text object. The font object itself (TrueType pages and
// bitmap fonts) comes with the fonts work; until then its loader fails cleanly,
// and tests install a loader that succeeds to exercise the engine's font cache.
#pragma once
#include <cstdint>

#include "engine/engine.h"

class VornFont : public VornObject {
 public:
  static constexpr int kNameChars = 255;
  ~VornFont() override;

  // Loads the font file (upper-cased full name). 0 or -1 with a last-error text.
  int Load(const char* name, int size, int weight, uint32_t colour, uint32_t style);
  void ReleaseResources();

  void SetColour(uint32_t colour) { colour_ = colour; }
  void SetStyle(uint32_t style, uint32_t mask) { style_ = (style_ & ~mask) | (style & mask); }
  void SetShade(uint32_t colour, int level) { shade_colour_ = colour; shade_level_ = level; }
  void SetScale(float x, float y) { x_scale_ = x; y_scale_ = y; }
  void DrawText(const char* text, int x, int y, VornBitmap* target, uint32_t flags);
  void FlushText();

  const char* Name() const { return name_; }
  int refs = 0;
  uint32_t Colour() const { return colour_; }
  uint32_t Style() const { return style_; }
  int ShadeLevel() const { return shade_level_; }
  float XScale() const { return x_scale_; }
  int DrawCount() const { return draw_count_; }
  int FlushCount() const { return flush_count_; }

  // Tests: a loader that replaces the real one (null restores it). It returns
  // 0 to accept the font.
  using LoaderForTest = int (*)(VornFont* font, const char* name);
  static void SetLoaderForTest(LoaderForTest loader);

  VornFont* prev = nullptr;
  VornFont* next = nullptr;

 private:
  char name_[kNameChars + 1] = {};
  uint32_t colour_ = 0xFFFFFF;
  uint32_t style_ = 0;
  uint32_t shade_colour_ = 0;
  int shade_level_ = 0;
  float x_scale_ = 1.0f;
  float y_scale_ = 1.0f;
  int draw_count_ = 0;
  int flush_count_ = 0;
  bool loaded_ = false;
};

// The text object that draws through a font; the default one is made at Init.
// Handing it a font does nothing until the fonts work brings text drawing.
class VornTextObject : public VornObject {
 public:
  void SetFont(VornFont*) {}
  void Clear() {}
};
