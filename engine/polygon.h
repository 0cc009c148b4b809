// Screen polygons: up to 16 textured vertices kept in system memory, copied into
// the polygon's own device buffer when they changed, and drawn onto the screen or
// into a bitmap with a texture and two render words.
#pragma once
#include <cstdint>
#include <memory>

#include "engine/device.h"
#include "engine/engine.h"

class VornBitmap;
class VornTexture;

class VornPolygon : public VornObject {
 public:
  static constexpr int kMaxVertices = 16;
  static constexpr uint32_t kUntransformed = 0x1;  // format 1: 24-byte vertices
  static constexpr uint32_t kScreen = 0x2;         // format 2: 28-byte vertices
  static constexpr uint32_t kChanged = 0x8000;

  ~VornPolygon() override;

  int SetFormat(int format);
  void SetTexture(VornTexture* texture) { texture_ = texture; }
  void SetRenderMode(uint32_t word1, uint32_t word2) {
    word1_ = word1;
    word2_ = word2;
  }
  int SetVertex(int index, float x, float y, float z, float u, float v, uint32_t colour);
  int GetVertex(int index, float* x, float* y, float* z, float* u, float* v, uint32_t* colour) const;
  // Onto `target` (null: the current render target, the screen). 0 or -1.
  int Draw(VornBitmap* target);
  void Destroy();
  // The device buffer again after a reset, holding the vertices.
  int RebuildBuffer();
  void FreeBuffer();

  uint32_t Flags() const { return flags_; }
  uint32_t Word1() const { return word1_; }
  uint32_t Word2() const { return word2_; }
  VornTexture* Texture() const { return texture_; }
  int VertexCount() const { return count_; }
  const VornVertexBuffer& Buffer() const { return buffer_; }

  VornPolygon* prev = nullptr;
  VornPolygon* next = nullptr;

 private:
  int VertexBytes() const { return (flags_ & kScreen) ? 28 : 24; }
  bool CheckIndex(int index) const;
  int CopyVertices();

  uint32_t flags_ = kScreen;
  int count_ = 0;
  uint32_t word1_ = 0, word2_ = 0;
  VornTexture* texture_ = nullptr;
  VornVertexBuffer buffer_;
  std::unique_ptr<uint8_t[]> vertices_;  // 16 x 24 or 28 bytes; none before a format
};
