// The headless device's rasteriser: turns one draw call into pixels of the
// render target and values of the depth surface, with the states the device
// holds. Fixed function only: vertices arrive lit (lighting state is ignored).
#pragma once
#include <cstddef>
#include <cstdint>

#include "platform/gfx/gfx.h"

namespace gfx {

constexpr int kRasterStages = 8;

// One texture stage as the draw sees it.
struct RasterStage {
  const Surface* texture = nullptr;  // level 0 of the bound texture; null: none
  uint32_t colour_op = kTopDisable, colour_arg1 = kTaTexture, colour_arg2 = kTaCurrent;
  uint32_t alpha_op = kTopDisable, alpha_arg1 = kTaTexture, alpha_arg2 = kTaCurrent;
  uint32_t coord_index = 0;
  uint32_t address_u = kAddressWrap, address_v = kAddressWrap;
  // With kTciCameraSpacePosition in the index: the camera-space position times
  // this matrix (row vector), its first `transform_flags & 0xFF` components,
  // divided by the last of them with kTtffProjected.
  uint32_t transform_flags = kTtffDisable;
  const float* texture_transform = nullptr;
};

struct RasterViewport {
  int x = 0, y = 0, width = 0, height = 0;
  float min_z = 0.0f, max_z = 1.0f;
};

// Everything one draw reads. Matrices are row-major, row vectors on the left.
struct RasterInput {
  Surface* target = nullptr;
  Surface* depth = nullptr;
  RasterViewport viewport;
  const uint32_t* render_states = nullptr;  // 256 values
  RasterStage stages[kRasterStages];
  const float* world = nullptr;
  const float* view = nullptr;
  const float* projection = nullptr;
  const uint8_t* vertices = nullptr;
  size_t vertex_bytes = 0;
  size_t stride = 0;
  uint32_t fvf = 0;
  const uint8_t* indices = nullptr;  // 16-bit; null for a non-indexed draw
  size_t index_bytes = 0;
  int primitive = 0;
  int base_vertex = 0;  // added to each index (an indexed draw's first vertex)
  int start = 0;        // first vertex, or first index
  int count = 0;        // primitives
};

// Bytes of one vertex of a format the rasteriser reads, 0 for one it does not.
size_t RasterVertexBytes(uint32_t fvf);
// Draws. Vertices or indices outside their buffers, a non-finite vertex and an
// unknown format drop what they belong to; nothing is written outside the
// target, the depth surface or the viewport.
void Rasterise(const RasterInput& in);
// Writes `z` (0..1) into a rectangle of a depth surface (whole when null).
void ClearDepth(Surface& depth, const Rect* rect, float z);
// The stored depth at a pixel, 0..1 (tests).
float ReadDepth(const Surface& depth, int x, int y);

}  // namespace gfx
