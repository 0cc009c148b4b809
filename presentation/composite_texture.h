// CompositeTexture: one picture assembled on the graphics device from layers and
// stretched words, then taken as a bitmap or saved as a 32-bit TGA file. The paint
// designer builds car paint schemes with it. All drawing happens at the working
// size: the smallest powers of two holding the asked size.
#pragma once
#include <cstdint>

class VornBitmap;
class VornPolygon;
class VornTexture;

class CompositeTexture {
 public:
  CompositeTexture() = default;
  ~CompositeTexture() { Destroy(); }
  CompositeTexture(const CompositeTexture&) = delete;
  CompositeTexture& operator=(const CompositeTexture&) = delete;

  // Destroys any working set and builds one for (width, height); false, with
  // nothing kept, for a side not above 0, a working side above the device's largest
  // texture, or a part that fails.
  bool Create(int32_t width, int32_t height);
  void Destroy();
  // The whole source over the whole composite in the vertex colour.
  bool DrawLayer(VornBitmap* source, uint32_t colour);
  // The text in the named font stretched into (x, y, width, height), fractions of
  // the composite, turned by `angle` degrees about its top-left corner.
  bool DrawWord(const char* text, const char* font, uint32_t colour, float x, float y, float width, float height,
                float angle);
  // The source's top-left part (or what the word surface holds, without one) drawn
  // as a quad at (x, y, width, height) with texture extents (u, v).
  bool DrawQuad(VornBitmap* source, uint32_t colour, float x, float y, float width, float height, float u, float v,
                float angle);
  // The composite into the result bitmap; then each pixel's alpha from `alpha` (a
  // format-8 bitmap at least the working size), or 0xFF with `opaque`.
  bool CopyTo(VornBitmap* alpha, bool opaque);
  // The result bitmap, null without a working set.
  VornBitmap* GetTexture() const;
  // CopyTo, then the result as an uncompressed top-left TGA: true only when the whole
  // file was written and closed under `file`; a failed write leaves no file there.
  bool SaveTga(const char* file, VornBitmap* alpha, bool opaque);

  int32_t WorkingWidth() const;
  int32_t WorkingHeight() const;
  // The composite's and the word texture's surfaces and the quad (tests).
  VornBitmap* CompositeSurface() const;
  VornBitmap* WordSurface() const;
  const VornPolygon* Quad() const;

  // The smallest power of two at least `side`: 0 for a side not above 0 or above 2^30.
  static int32_t WorkingSide(int32_t side);
  // The quad's four corners (x, y) in pixels of a W x H composite, in drawing order.
  static void QuadCorners(int32_t w, int32_t h, float x, float y, float width, float height, float angle,
                          float corners[4][2]);

 private:
  struct WorkingSet;
  WorkingSet* set_ = nullptr;
};
