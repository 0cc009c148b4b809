// Fonts and text objects. A TrueType font (a ".TTF" name) is rasterised once into
// one 16-bit page texture "FONTTEX"; any other name is a bitmap font: a picture of
// glyph cells whose signal pixels give the cell size and each glyph's width. Text
// is drawn as screen quads from one 768-vertex buffer, or, for bitmap fonts on
// devices without large textures, by copying glyph rectangles.
#pragma once
#include <cstdint>
#include <memory>

#include "engine/device.h"
#include "engine/engine.h"

class VornBitmap;
class VornTexture;

struct VornGlyph {
  int16_t x = 0, y = 0;           // in the page
  int16_t width = 0, height = 0;  // pixels
  int16_t left = 0, right = 0;    // A and C widths (TrueType)
  float u = 0.0f, v = 0.0f;       // top-left corner (bitmap fonts)
};

class VornFont : public VornObject {
 public:
  static constexpr int kNameChars = 255;
  static constexpr int kQuadVertices = 768;
  static constexpr int kVertexBytes = 28;
  static constexpr int kMaxRun = kQuadVertices / 6;  // characters per quad run
  // Font flags.
  static constexpr uint32_t kCopied = 0x10000;
  static constexpr uint32_t kTextured = 0x20000;
  static constexpr uint32_t kTrueTypeMetrics = 0x100000;
  // Text flags.
  static constexpr uint32_t kScaledPositions = 0x2000;
  static constexpr uint32_t kUnscaledQuads = 0x4000;

  VornFont();
  ~VornFont() override;
  VornFont(const VornFont&) = delete;
  VornFont& operator=(const VornFont&) = delete;

  // A TrueType face (".TTF" in the name) or a bitmap-font picture: 0 or -1.
  int LoadTrueType(const char* name, int points, int weight, uint32_t colour, uint32_t background, uint32_t flags);
  void Destroy();
  int CreateQuadBuffer();
  void FreeQuadBuffer();
  int RestorePage();

  void SetColour(uint32_t argb);
  void SetStyle(uint32_t draw_flags, uint32_t style);
  void SetShade(uint32_t colour, int level_type);
  void SetScale(float x, float y) { x_scale_ = x; y_scale_ = y; }
  // Text onto `target` (null: the screen). 0, or -1 when nothing could be drawn.
  int DrawText(const char* text, int x, int y, VornBitmap* target, uint32_t text_flags);
  int DrawTextFraction(const char* text, float x, float y, VornBitmap* target, uint32_t text_flags);
  void GetTextExtent(const char* text, int* width, int* height, uint32_t flags) const;
  // Text goes out as it is drawn: nothing waits to be flushed.
  void FlushText() {}

  const char* Name() const { return name_; }
  int refs = 0;
  uint32_t Colour() const { return colour_; }
  uint32_t DrawFlags() const { return draw_flags_; }
  uint32_t Style() const { return style_; }
  uint32_t FontFlags() const { return font_flags_; }
  uint32_t Background() const { return background_; }
  int AlphaLevel() const { return alpha_level_; }
  float XScale() const { return x_scale_; }
  float YScale() const { return y_scale_; }
  int Limit() const { return limit_; }
  int CellsPerRow() const { return cells_; }
  int Rows() const { return rows_; }
  int Widest() const { return widest_; }
  int LineHeight() const { return line_height_; }
  int VerticesUsed() const { return used_; }
  const VornGlyph& Glyph(int ch) const { return glyphs_[static_cast<uint8_t>(ch)]; }
  VornBitmap* Page() const;  // what glyphs are drawn from
  VornTexture* PageTexture() const { return page_tex_.get(); }
  const VornVertexBuffer& QuadBuffer() const { return quad_; }
  const char* FacePath() const { return face_path_; }

  VornFont* prev = nullptr;
  VornFont* next = nullptr;

 private:
  int LoadOutline(const char* file, int points, int weight, uint32_t flags);
  int LoadBitmapFont(const char* file, uint32_t flags);
  int DrawRun(const unsigned char* text, int n, int& x, int y, VornBitmap* target, uint32_t text_flags);
  int Advance(int ch, uint32_t text_flags) const;
  bool HasGlyph(int ch) const { return ch >= 32 && ch < limit_; }

  char name_[kNameChars + 1] = {};
  char face_path_[256] = {};
  float texel_u_ = 1.0f, texel_v_ = 1.0f;
  int used_ = 0;
  VornVertexBuffer quad_;
  uint32_t font_flags_ = kCopied;
  uint32_t separator_ = 0, background_ = 0, end_signal_ = 0;
  int widest_ = 1, line_height_ = 1;
  int cells_ = 1, rows_ = 1;
  int limit_ = 0;
  int points_ = 0;
  uint32_t colour_ = 0xC0FFFFFF;
  uint32_t draw_flags_ = 0;
  uint32_t style_ = 0xC0;
  uint32_t shade_colour_ = 0x10002;
  int alpha_level_ = 127;
  float x_scale_ = 1.0f, y_scale_ = 1.0f;
  std::unique_ptr<VornBitmap> page_;      // bitmap fonts' picture
  std::unique_ptr<VornTexture> page_tex_;  // "FONTTEX"
  VornGlyph glyphs_[256];
};

// Device loss: every listed font frees, then remakes, its quad buffer and page.
void ReleaseFontDeviceObjects();
void RestoreFontDeviceObjects();

// The text object: a font and lines of text that nothing in the program fills.
// The engine's own kind does nothing; the base's clear frees what it holds.
class VornTextObject : public VornObject {
 public:
  ~VornTextObject() override { VornTextObject::Clear(); }
  virtual int SetFont(const char*) { return 0; }
  virtual void Clear();
  bool Holds() const { return font_ || lines_ || buffer_; }

 protected:
  VornFont* font_ = nullptr;
  char** lines_ = nullptr;
  int line_count_ = 0;
  char* buffer_ = nullptr;
  char name_[64] = {};
};

class VornEngineTextObject : public VornTextObject {
 public:
  int SetFont(const char*) override { return 0; }
  void Clear() override {}
};
