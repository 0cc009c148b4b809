// Vertex and index bytes reach the device from mesh files; whatever they hold
// (and whatever states, matrices and counts come with them), a draw must never
// read outside its buffers nor write outside its target and depth surface.
// Input: a 64-byte header of draw parameters and states, 64 floats of
// matrices, then the vertex bytes; the last quarter of them is also the index
// buffer.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "platform/gfx/gfx.h"
#include "platform/gfx/rasteriser.h"

namespace {
uint32_t Word(const uint8_t* p) { return static_cast<uint32_t>(p[0] | p[1] << 8 | p[2] << 16) | static_cast<uint32_t>(p[3]) << 24; }
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  constexpr size_t kHeader = 64, kMatrices = 3 * 16 * 4;
  if (size < kHeader + kMatrices) return 0;
  static gfx::Surface target(gfx::Format::A8R8G8B8, 19, 13, gfx::Pool::Default, gfx::kUsageRenderTarget, 0, true);
  static gfx::Surface depth(gfx::Format::D16, 17, 15, gfx::Pool::Default, gfx::kUsageDepthStencil, 0, false);
  static gfx::Surface texture(gfx::Format::DXT1, 8, 4, gfx::Pool::Managed, 0, 0, true);
  uint32_t states[256] = {};
  // Header: 0 fvf | 4 stride | 8 primitive | 12 first vertex | 16 start | 20 count (capped) |
  // 24 viewport x, y, width, height (i8 each) | 28.. the states the rasteriser reads, one byte each.
  const uint32_t fvf = Word(data) & 0xFFF;
  const int kStates[] = {gfx::kRsZEnable,       gfx::kRsShadeMode,   gfx::kRsZWriteEnable,  gfx::kRsAlphaTestEnable,
                         gfx::kRsSrcBlend,      gfx::kRsDestBlend,   gfx::kRsCullMode,      gfx::kRsZFunc,
                         gfx::kRsAlphaRef,      gfx::kRsAlphaFunc,   gfx::kRsAlphaBlendEnable, gfx::kRsFogEnable,
                         gfx::kRsSpecularEnable, gfx::kRsFogTableMode, gfx::kRsZBias,        gfx::kRsFogVertexMode};
  for (size_t i = 0; i < sizeof(kStates) / sizeof(kStates[0]); ++i) states[kStates[i]] = data[28 + i];
  states[gfx::kRsFogStart] = Word(data + 44);
  states[gfx::kRsFogEnd] = Word(data + 48);
  states[gfx::kRsFogDensity] = Word(data + 52);
  float m[48];
  std::memcpy(m, data + kHeader, sizeof(m));
  gfx::RasterInput in;
  in.target = &target;
  in.depth = data[56] & 1 ? &depth : nullptr;
  in.viewport = {static_cast<int8_t>(data[24]), static_cast<int8_t>(data[25]), static_cast<int8_t>(data[26]),
                 static_cast<int8_t>(data[27]), 0.0f, 1.0f};
  in.render_states = states;
  for (int k = 0; k < 2; ++k) {
    gfx::RasterStage& st = in.stages[k];
    const uint8_t b = data[57 + k];
    st.texture = b & 1 ? &texture : nullptr;
    st.colour_op = (b >> 1) & 7;
    st.alpha_op = (b >> 4) & 7;
    st.colour_arg1 = data[59] & 3;
    st.alpha_arg1 = data[60] & 3;
    st.coord_index = data[61] & 7;
    st.address_u = data[62] & 3;
    st.address_v = data[63] & 3;
  }
  in.world = m;
  in.view = m + 16;
  in.projection = m + 32;
  in.vertices = data + kHeader + kMatrices;
  in.vertex_bytes = size - kHeader - kMatrices;
  in.stride = Word(data + 4) & 0xFF;
  in.fvf = fvf;
  if (data[8] & 0x80) {
    in.indices = in.vertices + in.vertex_bytes * 3 / 4;
    in.index_bytes = in.vertex_bytes - in.vertex_bytes * 3 / 4;
  }
  in.primitive = data[8] & 7;
  in.base_vertex = static_cast<int16_t>(Word(data + 12));
  in.start = static_cast<int16_t>(Word(data + 16));
  in.count = static_cast<int>(Word(data + 20) & 0x7FFFFFFF);
  gfx::Rasterise(in);
  return 0;
}
