// The headless device's pixels against numpy models written here from the
// fixed-function rules (pixel centres, barycentric colours, nearest texels,
// address modes, alpha test, blend factors, depth compare). Each case is
// described once, drawn by the device, and rendered again by numpy.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/gfx/gfx.h"
#include "platform/gfx/rasteriser.h"
#include "tests/support/test_support.h"

namespace {

// The model script repeats these sizes as W and H, and it reads the pixel file as exactly 24 x 32
// x 3 = 2304 bytes, so a change here must be made there too.
constexpr int kW = 32, kH = 24;
// The script holds the same colour as BG. It counts a pixel as drawn only when it differs from
// this by more than 1 in some channel, so a case drawn in nearly this colour would look empty.
constexpr uint32_t kBackground = 0xFF203040u;
constexpr uint32_t kFvfPixels = 0x144;  // x y z rhw, diffuse, one pair: 28 bytes
constexpr uint32_t kFvfWorld = 0x142;   // x y z, diffuse, one pair: 24 bytes

// One vertex: for kFvfWorld the rhw is not stored.
struct V {
  // rhw is the reciprocal of the eye distance: the model recovers distance as 1 / rhw, so 0.25
  // stands for a distance of 4. The order x, y, z, rhw matters, because one test copies all four
  // with a single 16-byte memcpy from x.
  float x, y, z, rhw;
  uint32_t argb;
  float u, v;
};

// The maps hold only what differs from the defaults Run sets before each draw. The script has its
// own fallback for a state missing here, so the two sets of defaults have to agree.
struct DrawCase {
  std::vector<V> verts = {};  // triangle list
  std::map<int, uint32_t> rs = {};
  std::map<int, uint32_t> tss = {};  // stage 0
  bool textured = false;
  bool world = false;  // untransformed vertices through the matrices below
};

// The draws of one case share a target that is cleared once, so each sees the colour and depth
// left by those before it. The name also carries meaning: a case is expected to leave the target
// untouched exactly when its name contains "culled".
struct RasterCase {
  const char* name = "";
  std::vector<DrawCase> draws = {};
  int viewport[4] = {0, 0, kW, kH};
  // Attaches the depth surface and no more; each draw still has to enable the depth test in its
  // own states. The flag is not written to the JSON, because the model looks at those states
  // instead.
  bool depth = false;
};

// A perspective projection (left-handed, depth 0..1) and a world move, as
// numpy builds them again from the same numbers.
constexpr float kNear = 1.0f, kFar = 100.0f, kXScale = 1.2f, kYScale = 1.6f;
// These constants appear again in the script as NEAR, FAR, XS, YS and MOVE and must be kept equal
// by hand.
constexpr float kMoveX = 0.5f, kMoveZ = 2.0f;

// 4x4 texture: each texel's colour and alpha differ.
uint32_t Texel(int x, int y) {
  // Texel (1, 2) has alpha 100, red 100, green 170 and blue 140. For x and y in 0..3 each channel
  // stays within 8 bits, so none spills into its neighbour. The script's TEX table repeats the
  // formula.
  return static_cast<uint32_t>(40 + 60 * x) << 24 | static_cast<uint32_t>(30 + 70 * x) << 16 |
         static_cast<uint32_t>(20 + 75 * y) << 8 | static_cast<uint32_t>(200 - 40 * x - 10 * y);
}

// Two triangles share the diagonal from the top left to the bottom right corner. With x0 < x1 and
// y0 < y1 both run clockwise on screen, so they survive the default culling. The model counts a
// centre lying exactly on an edge as inside both neighbours, so corners that put centres on edges
// would test a tie rule it does not have.
std::vector<V> Quad(float x0, float y0, float x1, float y1, float u0, float v0, float u1, float v1, uint32_t c,
                    float z = 0.5f) {
  const V a{x0, y0, z, 1, c, u0, v0}, b{x1, y0, z, 1, c, u1, v0}, d{x1, y1, z, 1, c, u1, v1}, e{x0, y1, z, 1, c, u0, v1};
  return {a, b, d, a, d, e};
}

std::vector<RasterCase> Cases() {
  using namespace gfx;
  // In this order the model's signed area is 25.8 x 19.2 - 6.3 x 4.5, about +467, which is
  // clockwise with y pointing down. Swapping the last two vertices flips the sign and nothing
  // else.
  const V g0{3.3f, 2.2f, 0.5f, 1, 0xFFFF0000u, 0, 0}, g1{29.1f, 6.7f, 0.5f, 1, 0xFF00FF00u, 0, 0},
      g2{9.6f, 21.4f, 0.5f, 1, 0xFF0000FFu, 0, 0};
  // Takes colour and alpha straight from the vertices. Run's own stage defaults read the texture,
  // so the untextured draws need this override.
  const std::map<int, uint32_t> diffuse_only = {{kTssColorOp, kTopSelectArg1}, {kTssColorArg1, kTaDiffuse},
                                                {kTssAlphaOp, kTopSelectArg1}, {kTssAlphaArg1, kTaDiffuse}};
  std::vector<RasterCase> out;
  out.push_back({"gouraud triangle", {{{g0, g1, g2}, {}, diffuse_only}}});
  // Flat shading uses the first vertex's colour for the whole triangle, so this one is red
  // throughout.
  out.push_back({"flat triangle", {{{g0, g1, g2}, {{kRsShadeMode, kShadeFlat}}, diffuse_only}}});
  out.push_back({"counter-clockwise culled by default", {{{g0, g2, g1}, {}, diffuse_only}}});
  out.push_back({"counter-clockwise drawn without culling", {{{g0, g2, g1}, {{kRsCullMode, kCullNone}}, diffuse_only}}});
  out.push_back({"clockwise culled by cw", {{{g0, g1, g2}, {{kRsCullMode, kCullCw}}, diffuse_only}}});
  // The empty stage map keeps Run's defaults, texture times diffuse. The diffuse is white, so the
  // texels come through unchanged.
  out.push_back({"textured quad", {{Quad(2.2f, 1.7f, 26.9f, 19.6f, 0, 0, 1, 1, 0xFFFFFFFFu), {}, {}, true}}});
  // The coordinates run from below 0 to above 1, where the modes disagree. At u = -0.3 the texel
  // index is floor(-1.2) = -2, which wrap turns into 2, mirror into 1 and clamp into 0.
  for (uint32_t mode : {kAddressWrap, kAddressMirror, kAddressClamp}) {
    RasterCase c{mode == kAddressWrap ? "wrap" : mode == kAddressMirror ? "mirror" : "clamp"};
    c.draws.push_back({Quad(1.1f, 1.3f, 30.7f, 22.9f, -1.3f, -0.9f, 2.2f, 1.7f, 0xFFC0A080u), {},
                       {{kTssAddressU, mode}, {kTssAddressV, mode}}, true});
    out.push_back(c);
  }
  // The four texel columns have alpha 40, 100, 160 and 220, so against a reference of 120 the left
  // two are rejected and the right two are drawn.
  out.push_back({"alpha test greater",
                 {{Quad(2.2f, 1.7f, 26.9f, 19.6f, 0, 0, 1, 1, 0xFFFFFFFFu),
                   {{kRsAlphaTestEnable, 1}, {kRsAlphaFunc, kCmpGreater}, {kRsAlphaRef, 120}},
                   {},
                   true}}});
  // Source factor first, then destination factor. One with one can exceed full intensity and so
  // exercises the clamp; one with zero must look like no blending; zero with source colour
  // multiplies the target by the texel.
  const uint32_t pairs[][2] = {{kBlendSrcAlpha, kBlendInvSrcAlpha},
                               {kBlendOne, kBlendOne},
                               {kBlendInvSrcAlpha, kBlendSrcAlpha},
                               {kBlendOne, kBlendZero},
                               {kBlendZero, kBlendSrcColor}};
  for (const auto& p : pairs) {
    RasterCase c{"blend"};
    c.draws.push_back({Quad(2.2f, 1.7f, 26.9f, 19.6f, 0, 0, 1, 1, 0xFFFFFFFFu),
                       {{kRsAlphaBlendEnable, 1}, {kRsSrcBlend, p[0]}, {kRsDestBlend, p[1]}},
                       {{kTssColorOp, kTopModulate}},
                       true});
    out.push_back(c);
  }
  // The same triangle twice at one depth, then a nearer and a farther one.
  for (uint32_t func : {kCmpLess, kCmpLessEqual}) {
    // The second triangle has the same vertices as the first and so the same depth: less keeps the
    // first one's colours, less-equal replaces them with grey. The quad at 0.7 then shows only
    // where no triangle was drawn, and the quad at 0.3 covers everything it overlaps.
    RasterCase c{func == kCmpLess ? "depth less" : "depth less-equal"};
    c.depth = true;
    const std::map<int, uint32_t> rs = {{kRsZEnable, 1}, {kRsZFunc, func}};
    c.draws.push_back({{g0, g1, g2}, rs, diffuse_only});
    std::vector<V> again = {g0, g1, g2};
    for (V& v : again) v.argb = 0xFF808080u;
    c.draws.push_back({again, rs, diffuse_only});
    c.draws.push_back({Quad(0.4f, 10.2f, 31.6f, 23.6f, 0, 0, 1, 1, 0xFFFFFF00u, 0.7f), rs, diffuse_only});
    c.draws.push_back({Quad(14.2f, 0.3f, 31.6f, 23.6f, 0, 0, 1, 1, 0xFF00FFFFu, 0.3f), rs, diffuse_only});
    out.push_back(c);
  }
  // The model subtracts bias / 65535 from the depth, so a bias of 2 brings the second triangle two
  // 16-bit steps nearer. It then passes the strict less test that an equal depth would fail.
  out.push_back({"depth bias wins a tie",
                 {{{g0, g1, g2}, {{kRsZEnable, 1}, {kRsZFunc, kCmpLess}}, diffuse_only},
                  {{{g0.x, g0.y, g0.z, 1, 0xFF808080u, 0, 0}, {g1.x, g1.y, g1.z, 1, 0xFF808080u, 0, 0},
                    {g2.x, g2.y, g2.z, 1, 0xFF808080u, 0, 0}},
                   {{kRsZEnable, 1}, {kRsZFunc, kCmpLess}, {kRsZBias, 2}},
                   diffuse_only}},
                 {0, 0, kW, kH},
                 true});
  // An rhw of 0.25 is a distance of 4, so the fog factor is (10 - 4) / (10 - 2) = 0.75. Orange
  // (255, 128, 0) over blue fog gives about (191, 96, 64). Start and end travel as float bits in
  // integer states; the script has 2 and 10 written in, so they must be changed together.
  out.push_back({"linear fog by eye distance",
                 {{{{3.3f, 2.2f, 0.5f, 0.25f, 0xFFFF8000u, 0, 0}, {29.1f, 6.7f, 0.5f, 0.25f, 0xFFFF8000u, 0, 0},
                    {9.6f, 21.4f, 0.5f, 0.25f, 0xFFFF8000u, 0, 0}},
                   {{kRsFogEnable, 1}, {kRsFogTableMode, kFogLinear}, {kRsFogColor, 0xFF0000FFu},
                    {kRsFogStart, FloatBits(2.0f)}, {kRsFogEnd, FloatBits(10.0f)}},
                   diffuse_only}}});
  // Far beyond every side of the target, drawn through a smaller viewport.
  RasterCase huge{"triangle larger than the target"};
  // At these sizes a float can no longer hold fractions of a pixel, so edge arithmetic is under
  // strain. All vertices share one colour, which keeps interpolation error out of the comparison.
  huge.draws.push_back({{{-3e7f, -2e7f, 0.5f, 1, 0xFF10E040u, 0, 0},
                         {4e7f, -1e7f, 0.5f, 1, 0xFF10E040u, 0, 0},
                         {5.5f, 6e7f, 0.5f, 1, 0xFF10E040u, 0, 0}},
                        {},
                        diffuse_only});
  // The order is x, y, width, height. The triangle covers the whole viewport, so 20 x 15 = 300
  // pixels are drawn and the rest keeps the background.
  huge.viewport[0] = 5, huge.viewport[1] = 3, huge.viewport[2] = 20, huge.viewport[3] = 15;
  out.push_back(huge);
  RasterCase spill{"viewport beyond the target"};
  spill.draws.push_back({{{-8.3f, -7.1f, 0.5f, 1, 0xFF40E010u, 0, 0},
                          {70.2f, 2.1f, 0.5f, 1, 0xFF40E010u, 0, 0},
                          {3.1f, 50.3f, 0.5f, 1, 0xFF40E010u, 0, 0}},
                         {},
                         diffuse_only});
  // This viewport reaches to 74 x 72 on a 32 x 24 target, so only columns 10 to 31 and rows 8 to
  // 23 can receive pixels.
  spill.viewport[0] = 10, spill.viewport[1] = 8, spill.viewport[2] = 64, spill.viewport[3] = 64;
  out.push_back(spill);
  // World-space triangles through world x view x projection; one crosses the
  // near plane (two vertices behind the eye), one lies partly past the far one.
  RasterCase world{"near and far clipping"};
  // The world move adds 2 to z, giving depths of -1, 6 and 0.5, so only the second vertex lies
  // beyond the near plane at 1. Culling is off because the model never culls world-space
  // triangles.
  world.draws.push_back({{{-1.7f, -1.1f, -3.0f, 0, 0xFFFF0000u, 0, 0},
                          {2.3f, -0.7f, 4.0f, 0, 0xFF00FF00u, 0, 0},
                          {0.4f, 1.9f, -1.5f, 0, 0xFF0000FFu, 0, 0}},
                         {{kRsCullMode, kCullNone}},
                         diffuse_only,
                         false,
                         true});
  // After the move the depths are 62, 162 and 152 against a far plane at 100, so just the corner
  // around the first vertex remains.
  world.draws.push_back({{{-9.0f, -6.0f, 60.0f, 0, 0xFFFFFF00u, 0, 0},
                          {40.0f, -20.0f, 160.0f, 0, 0xFFFFFF00u, 0, 0},
                          {-30.0f, 30.0f, 150.0f, 0, 0xFF00FFFFu, 0, 0}},
                         {{kRsCullMode, kCullNone}},
                         diffuse_only,
                         false,
                         true});
  out.push_back(world);
  return out;
}

// The vertex order x, y, z, rhw, colour, u, v is fixed by the script, which reads the colour at
// index 4 and the pair at 5 and 6. State numbers become quoted keys, as JSON requires, and the
// script turns them back into integers.
std::string CaseJson(const RasterCase& c) {
  std::string j = "{\"viewport\": [" + std::to_string(c.viewport[0]) + ", " + std::to_string(c.viewport[1]) + ", " +
                  std::to_string(c.viewport[2]) + ", " + std::to_string(c.viewport[3]) + "], \"draws\": [";
  for (size_t d = 0; d < c.draws.size(); ++d) {
    const DrawCase& dc = c.draws[d];
    j += d ? ", {" : "{";
    j += "\"world\": " + std::string(dc.world ? "true" : "false") + ", \"textured\": " +
         std::string(dc.textured ? "true" : "false") + ", \"verts\": [";
    for (size_t i = 0; i < dc.verts.size(); ++i) {
      const V& v = dc.verts[i];
      char t[200];
      // Nine significant digits are enough to restore a float exactly, so both renderers work from
      // the same numbers. Values must be finite, since printf writes a NaN in a form JSON does not
      // have.
      std::snprintf(t, sizeof(t), "%s[%.9g, %.9g, %.9g, %.9g, %u, %.9g, %.9g]", i ? ", " : "", v.x, v.y, v.z, v.rhw,
                    v.argb, v.u, v.v);
      j += t;
    }
    j += "], \"rs\": {";
    bool first = true;
    for (const auto& [k, v] : dc.rs) j += (first ? "\"" : ", \"") + std::to_string(k) + "\": " + std::to_string(v), first = false;
    j += "}, \"tss\": {";
    first = true;
    for (const auto& [k, v] : dc.tss) j += (first ? "\"" : ", \"") + std::to_string(k) + "\": " + std::to_string(v), first = false;
    j += "}}";
  }
  return j + "]}";
}

// GoogleTest builds a new fixture for each test, so tests do not share a device. The cases inside
// one test do, which is why Run sets up its states again every time.
class Raster : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_.Enter();
    gfx::PresentParams p;
    p.back_buffer_width = kW;
    p.back_buffer_height = kH;
    p.back_buffer_format = gfx::Format::A8R8G8B8;
    dev_ = std::make_unique<gfx::Device>(0, p, gfx::VertexProcessing::Hardware, false);
  }
  // The script opens its inputs by relative name, hence the cd. Standard error is merged into the
  // output so that a Python traceback shows up in the test's failure message.
  int Python(const std::string& script, size_t cases, std::string* out) {
    swtest::WriteFile(dir_.Join("script.py"), script);
    return swtest::RunCommand("cd '" + dir_.path() + "' && /usr/bin/python3 script.py " + std::to_string(cases) + " 2>&1",
                              out);
  }
  // The pixels come back through a reference because the ASSERT macros work only in functions that
  // return void.
  void Run(const RasterCase& c, std::string& pixels) {
    using namespace gfx;
    Device& d = *dev_;
    std::unique_ptr<Surface> depth;
    // A 16-bit depth format matches the model, which rounds depths to 0..65535 before comparing
    // them. The surface is made for every case but attached only when the case asks for depth.
    ASSERT_EQ(d.CreateDepthStencilSurface(kW, kH, Format::D16, 0, depth), kOk);
    ASSERT_EQ(d.SetRenderTarget(nullptr, c.depth ? depth.get() : nullptr), kOk);
    // Cleared before the case's viewport is set. The model likewise starts with the background
    // over the whole image and every depth at 65535, the 16-bit value of 1.0.
    d.Clear(nullptr, kClearTarget | kClearZBuffer, kBackground, 1.0f);
    d.SetViewport(c.viewport[0], c.viewport[1], c.viewport[2], c.viewport[3], 0.0f, 1.0f);
    std::unique_ptr<Texture> tex;
    ASSERT_EQ(d.CreateTexture(4, 4, 1, 0, Format::A8R8G8B8, Pool::Managed, tex), kOk);
    size_t pitch = 0;
    uint8_t* bits = tex->level(0)->Lock(nullptr, 0, &pitch);
    ASSERT_NE(bits, nullptr);
    // Rows are stepped by the pitch the lock reports, which need not be the 16 bytes that four
    // texels take.
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 4; ++x) WritePixel(Format::A8R8G8B8, bits + y * pitch + x * 4, Texel(x, y));
    tex->level(0)->Unlock();
    // Laid out for row vectors: the 1 in the third row copies eye z into w. Depth becomes 100/99 x
    // (1 - 1/z), which is 0 at z = 1, about 0.84 at z = 6 and 1 at z = 100.
    const float proj[16] = {kXScale, 0, 0, 0, 0, kYScale, 0, 0, 0, 0, kFar / (kFar - kNear), 1,
                            0, 0, -kNear * kFar / (kFar - kNear), 0};
    // With row vectors the translation sits in the last row.
    const float move[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, kMoveX, 0, kMoveZ, 1};
    const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    d.SetTransform(kTransformProjection, proj);
    d.SetTransform(kTransformWorld, move);
    d.SetTransform(kTransformView, identity);
    // Owns the vertex buffers until the pixels have been read, since the device is given only raw
    // pointers to them.
    std::vector<std::unique_ptr<Buffer>> keep;
    for (const DrawCase& dc : c.draws) {
      std::vector<uint8_t> bytes;
      for (const V& v : dc.verts) {
        const float pos[4] = {v.x, v.y, v.z, v.rhw};
        const size_t at = bytes.size();
        // The size per vertex must equal the stride passed to SetStreamSource below. World
        // vertices drop rhw, so their colour starts at byte 12 instead of 16.
        bytes.resize(at + (dc.world ? 24 : 28));
        std::memcpy(&bytes[at], pos, dc.world ? 12 : 16);
        const size_t o = at + (dc.world ? 12 : 16);
        std::memcpy(&bytes[o], &v.argb, 4);
        std::memcpy(&bytes[o + 4], &v.u, 4);
        std::memcpy(&bytes[o + 8], &v.v, 4);
      }
      std::unique_ptr<Buffer> b;
      ASSERT_EQ(d.CreateVertexBuffer(bytes.size(), 0, dc.world ? kFvfWorld : kFvfPixels, Pool::Managed, b), kOk);
      std::memcpy(b->Lock(0, 0, 0), bytes.data(), bytes.size());
      b->Unlock();
      // Each draw starts from the device's defaults, then sets its own states.
      const struct {
        int state;
        uint32_t value;
      } kDefaults[] = {{kRsZEnable, 0},          {kRsZFunc, kCmpLessEqual},    {kRsZBias, 0},
                       {kRsShadeMode, kShadeGouraud}, {kRsCullMode, kCullCcw},  {kRsAlphaTestEnable, 0},
                       {kRsAlphaFunc, 8},        {kRsAlphaRef, 0},             {kRsAlphaBlendEnable, 0},
                       {kRsSrcBlend, kBlendOne}, {kRsDestBlend, kBlendZero},   {kRsFogEnable, 0},
                       {kRsFogTableMode, kFogNone}};
      // Without this reset a state from an earlier draw would carry over; the bias of 2 from the
      // depth bias case, for instance, would shift later depth-tested draws.
      for (const auto& s : kDefaults) d.SetRenderState(s.state, s.value);
      for (const auto& [k, v] : dc.rs) d.SetRenderState(k, v);
      d.SetTextureStageState(0, kTssColorOp, kTopModulate);
      d.SetTextureStageState(0, kTssColorArg1, kTaTexture);
      d.SetTextureStageState(0, kTssAlphaOp, kTopSelectArg1);
      d.SetTextureStageState(0, kTssAlphaArg1, kTaTexture);
      // Applied after the stage defaults so that the draw's own values win.
      for (const auto& [k, v] : dc.tss) d.SetTextureStageState(0, k, v);
      d.SetTexture(0, dc.textured ? tex.get() : nullptr);
      d.SetStreamSource(b.get(), dc.world ? 24 : 28);
      d.SetVertexFormat(dc.world ? kFvfWorld : kFvfPixels);
      // Counts triangles, not vertices, so the vertex list must be a multiple of three long.
      ASSERT_EQ(d.DrawPrimitive(kPrimTriangleList, 0, static_cast<int>(dc.verts.size() / 3)), kOk);
      keep.push_back(std::move(b));
    }
    Surface* bb = d.GetBackBuffer();
    pixels.clear();
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) {
        const uint32_t c32 = ReadPixel(bb->format(), bb->bits() + y * bb->pitch() + x * 4);
        // Stores red, green, blue in that order and drops alpha, the layout the script's reshape
        // expects.
        for (int s : {16, 8, 0}) pixels.push_back(static_cast<char>(c32 >> s));
      }
  }
  // Members are destroyed in reverse order, so the device goes before the directory.
  swtest::ScopedTempDir dir_;
  std::unique_ptr<gfx::Device> dev_;
};

// numpy's fixed-function model. Pre-transformed triangles: edge functions at
// pixel centres; world ones: a ray through each pixel centre meets the
// triangle (perspective-correct by construction), kept between the planes.
const char kModel[] = R"PY(
import json, sys
import numpy as np
W, H = 32, 24
BG = np.array([0x20, 0x30, 0x40], float) / 255
NEAR, FAR, XS, YS, MOVE = 1.0, 100.0, 1.2, 1.6, np.array([0.5, 0.0, 2.0])
TEX = np.zeros((4, 4, 4))
for y in range(4):
    for x in range(4):
        TEX[y, x] = [(30 + 70 * x) / 255, (20 + 75 * y) / 255, (200 - 40 * x - 10 * y) / 255, (40 + 60 * x) / 255]

def argb(c):
    c = int(c)
    return np.array([(c >> 16) & 255, (c >> 8) & 255, c & 255, c >> 24], float) / 255

def address(t, n, mode):
    i = np.floor(t * n).astype(np.int64)
    if mode == 3: return np.clip(i, 0, n - 1)
    if mode == 2:
        m = np.mod(i, 2 * n)
        return np.where(m < n, m, 2 * n - 1 - m)
    return np.mod(i, n)

def factor(f, s, d):
    sa = s[..., 3:4]
    return {1: 0 * s, 2: 0 * s + 1, 3: s, 4: 1 - s, 5: sa + 0 * s, 6: 1 - sa + 0 * s}[f]

def run(case):
    img = np.zeros((H, W, 4)); img[..., :3] = BG; img[..., 3] = 1
    depth = np.full((H, W), 65535, np.int64)
    vx, vy, vw, vh = case["viewport"]
    px, py = np.meshgrid(np.arange(W) + 0.5, np.arange(H) + 0.5)
    inview = (px >= max(vx, 0)) & (px < vx + vw) & (py >= max(vy, 0)) & (py < vy + vh)
    for d in case["draws"]:
        rs = {int(k): v for k, v in d["rs"].items()}
        ts = {int(k): v for k, v in d["tss"].items()}
        v = d["verts"]
        for t in range(0, len(v), 3):
            tri = v[t:t + 3]
            cols = [argb(q[4]) for q in tri]
            uvs = [np.array(q[5:7]) for q in tri]
            if d["world"]:
                P = [np.array(q[:3]) + MOVE for q in tri]
                nx = (px - vx) / vw * 2 - 1
                ny = 1 - (py - vy) / vh * 2
                dirs = np.stack([nx / XS, ny / YS, np.ones_like(nx)], -1)
                e1, e2 = P[1] - P[0], P[2] - P[0]
                n = np.cross(e1, e2)
                denom = dirs @ n
                tt = (P[0] @ n) / np.where(denom == 0, 1e-30, denom)
                hit = dirs * tt[..., None]
                rel = hit - P[0]
                g = np.array([[e1 @ e1, e1 @ e2], [e1 @ e2, e2 @ e2]])
                rhs = np.stack([rel @ e1, rel @ e2], -1)
                sr = rhs @ np.linalg.inv(g).T
                b1, b2 = sr[..., 0], sr[..., 1]
                b0 = 1 - b1 - b2
                z = hit[..., 2]
                inside = (b0 >= 0) & (b1 >= 0) & (b2 >= 0) & (z >= NEAR) & (z <= FAR) & (denom != 0)
                zs = FAR / (FAR - NEAR) * (1 - NEAR / np.where(z == 0, 1, z))
                ls = [b0, b1, b2]
                eye = z
            else:
                (x0, y0), (x1, y1), (x2, y2) = [q[:2] for q in tri]
                area = (x1 - x0) * (y2 - y0) - (x2 - x0) * (y1 - y0)
                cull = rs.get(22, 3)
                if area == 0 or (cull == 3 and area < 0) or (cull == 2 and area > 0): continue
                e = lambda a, b: (b[0] - a[0]) * (py - a[1]) - (b[1] - a[1]) * (px - a[0])
                w0, w1, w2 = e(tri[1], tri[2]), e(tri[2], tri[0]), e(tri[0], tri[1])
                if area < 0: w0, w1, w2, area = -w0, -w1, -w2, -area
                inside = (w0 >= 0) & (w1 >= 0) & (w2 >= 0)
                ls = [w0 / area, w1 / area, w2 / area]
                zs = sum(l * q[2] for l, q in zip(ls, tri))
                eye = sum(l / q[3] for l, q in zip(ls, tri))
            inside &= inview
            col = sum(l[..., None] * c for l, c in zip(ls, cols))
            if rs.get(9, 2) == 1: col = np.broadcast_to(cols[0], col.shape).copy()
            uv = sum(l[..., None] * c for l, c in zip(ls, uvs))
            texel = np.ones((H, W, 4))
            if d["textured"]:
                tx = address(uv[..., 0], 4, ts.get(13, 1))
                ty = address(uv[..., 1], 4, ts.get(14, 1))
                texel = TEX[ty, tx]
            arg = lambda a: {0: col, 2: texel}[a]
            cop, aop = ts.get(1, 4), ts.get(4, 2)
            c1, c2 = arg(ts.get(2, 2)), col
            out = np.empty((H, W, 4))
            out[..., :3] = (c1 * c2)[..., :3] if cop == 4 else c1[..., :3]
            a1 = arg(ts.get(5, 2))
            out[..., 3] = (a1 * col)[..., 3] if aop == 4 else a1[..., 3]
            if rs.get(28):
                fs, fe = 2.0, 10.0
                f = np.clip((fe - np.abs(eye)) / (fe - fs), 0, 1)[..., None]
                out[..., :3] = f * out[..., :3] + (1 - f) * argb(rs[34])[:3]
            ok = inside.copy()
            if rs.get(7):
                zq = np.round(np.clip(zs - rs.get(47, 0) / 65535, 0, 1) * 65535).astype(np.int64)
                ok &= (zq < depth) if rs.get(23, 4) == 2 else (zq <= depth)
            if rs.get(15):
                ok &= np.round(np.clip(out[..., 3], 0, 1) * 255) > rs.get(24, 0)
            if rs.get(27):
                s, dd = out, img
                out = np.clip(s * factor(rs[19], s, dd) + dd * factor(rs[20], s, dd), 0, 1)
            img[ok] = np.clip(out[ok], 0, 1)
            if rs.get(7): depth[ok] = zq[ok]
    return np.round(img[..., :3] * 255)

failed = 0
for n in range(int(sys.argv[1])):
    case = json.load(open("case%d.json" % n))
    want = run(case)
    got = np.frombuffer(open("got%d.rgb" % n, "rb").read(), np.uint8).reshape(H, W, 3).astype(float)
    bad = np.abs(want - got).max(-1) > 1
    drawn = (np.abs(want - BG * 255).max(-1) > 1).sum()
    print("case", n, "drawn", drawn, "bad", bad.sum())
    ys, xs = np.nonzero(bad)
    for y, x in list(zip(ys, xs))[:4]: print("  pixel", x, y, "want", want[y, x], "got", got[y, x])
    failed += int(bad.any())
sys.exit(1 if failed else 0)
)PY";

TEST_F(Raster, SmallDrawsMatchNumpy) {
  const std::vector<RasterCase> cases = Cases();
  // All cases are drawn and saved first and checked by a single Python run, which pairs case N
  // with got N by number.
  for (size_t n = 0; n < cases.size(); ++n) {
    SCOPED_TRACE(cases[n].name);
    std::string pixels;
    Run(cases[n], pixels);
    ASSERT_TRUE(swtest::WriteFile(dir_.Join("case" + std::to_string(n) + ".json"), CaseJson(cases[n])));
    ASSERT_TRUE(swtest::WriteFile(dir_.Join("got" + std::to_string(n) + ".rgb"), pixels));
  }
  std::string out;
  // The script exits non-zero if any pixel of any case is off by more than 1 in a channel; its
  // output lists up to four such pixels per case.
  EXPECT_EQ(Python(kModel, cases.size(), &out), 0) << out;
  // Only the culled cases leave the target untouched, so no case passes by
  // drawing nothing.
  for (size_t n = 0; n < cases.size(); ++n) {
    SCOPED_TRACE(cases[n].name);
    const bool culled = std::string(cases[n].name).find("culled") != std::string::npos;
    // Checked both ways: culled cases must report zero drawn pixels and the others must not. The
    // space after the number keeps case 1 from matching case 10.
    EXPECT_EQ(out.find("case " + std::to_string(n) + " drawn 0 ") != std::string::npos, culled) << out;
  }
}

// Hostile draws: what lies outside its buffers, is not finite or is not a
// format the device reads draws nothing, and a huge count over a small buffer
// costs no more than the buffer holds. A well-formed draw beside each shows the
// set-up would draw.
TEST_F(Raster, BadDrawsDrawNothingAndCostLittle) {
  using namespace gfx;
  Device& d = *dev_;
  const float kNan = std::numeric_limits<float>::quiet_NaN();
  // One triangle covering the target's left half.
  const V good[3] = {{0, 0, 0.5f, 1, 0xFFFF0000u, 0, 0}, {16, 0, 0.5f, 1, 0xFFFF0000u, 0, 0},
                     {0, 48, 0.5f, 1, 0xFFFF0000u, 0, 0}};
  const struct {
    const char* name;
    float x0;           // first vertex's x (NaN: not finite)
    // Names the format only; the bytes in the buffer are laid out as 28-byte pixel vertices in
    // every case.
    uint32_t fvf;       // format named for the stream
    int stride;         // stride named for the stream
    bool indexed;
    // The other two indices are 1 and 2. The buffer holds three vertices, so 3 is the first value
    // out of range.
    uint16_t index;     // the first index of an indexed draw
    // Added to each index: 1 turns the indices 0, 1, 2 into 1, 2, 3 and the last falls outside. At
    // -70000 no 16-bit index could bring the sum back to zero or above.
    int first_vertex;   // of an indexed draw
    // A start of 1 needs elements 1 to 3 where only 0 to 2 exist. The huge count is 2^30
    // triangles, whose 3 x 2^30 vertices do not fit in a signed 32-bit int.
    int start, count;
  } kCases[] = {
      {"well formed", 0, kFvfPixels, 28, false, 0, 0, 0, 1},
      {"well formed, indexed", 0, kFvfPixels, 28, true, 0, 0, 0, 1},
      {"non-finite vertex", kNan, kFvfPixels, 28, false, 0, 0, 0, 1},
      {"index past the vertices", 0, kFvfPixels, 28, true, 3, 0, 0, 1},
      {"first vertex past the vertices", 0, kFvfPixels, 28, true, 0, 1, 0, 1},
      {"negative first vertex", 0, kFvfPixels, 28, true, 0, -70000, 0, 1},
      {"start past the indices", 0, kFvfPixels, 28, true, 0, 0, 1, 1},
      {"start past the vertices", 0, kFvfPixels, 28, false, 0, 0, 1, 1},
      {"negative start", 0, kFvfPixels, 28, false, 0, 0, -3, 1},
      {"stride shorter than the format", 0, kFvfPixels, 20, false, 0, 0, 0, 1},
      {"format not read", 0, 0x6, 28, false, 0, 0, 0, 1},
      {"huge count", 0, kFvfPixels, 28, false, 0, 0, 0, 1 << 30},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // Removes the red left by the previous case, which would otherwise count as drawn.
    d.Clear(nullptr, kBackground);
    // Starts zeroed, so the texture coordinates, which are never written, are 0.
    std::vector<uint8_t> bytes(3 * 28);
    for (int i = 0; i < 3; ++i) {
      V v = good[i];
      if (i == 0) v.x = c.x0;
      std::memcpy(&bytes[28 * i], &v.x, 16);
      std::memcpy(&bytes[28 * i + 16], &v.argb, 4);
    }
    std::unique_ptr<Buffer> vb, ib;
    ASSERT_EQ(d.CreateVertexBuffer(bytes.size(), 0, c.fvf, Pool::Managed, vb), kOk);
    std::memcpy(vb->Lock(0, 0, 0), bytes.data(), bytes.size());
    vb->Unlock();
    const uint16_t idx[3] = {c.index, 1, 2};
    ASSERT_EQ(d.CreateIndexBuffer(sizeof(idx), 0, Pool::Managed, ib), kOk);
    std::memcpy(ib->Lock(0, 0, 0), idx, sizeof(idx));
    ib->Unlock();
    d.SetRenderState(kRsCullMode, kCullNone);
    d.SetTextureStageState(0, kTssColorOp, kTopSelectArg1);
    d.SetTextureStageState(0, kTssColorArg1, kTaDiffuse);
    d.SetTexture(0, nullptr);
    d.SetStreamSource(vb.get(), c.stride);
    d.SetVertexFormat(c.fvf);
    d.SetIndices(ib.get());
    // The draw's return value is not checked, because the test judges by pixels alone.
    if (c.indexed) d.DrawIndexedPrimitive(kPrimTriangleList, c.first_vertex, 3, c.start, c.count);
    else d.DrawPrimitive(kPrimTriangleList, c.start, c.count);
    const Surface* bb = d.GetBackBuffer();
    int red = 0;
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) red += ReadPixel(bb->format(), bb->bits() + y * bb->pitch() + x * 4) == 0xFFFF0000u;
    // rfind at position 0 is a prefix test and so matches both well-formed cases. The huge count
    // is expected to draw as well, since its first triangle lies wholly inside the buffer.
    const bool drawn = std::string(c.name).rfind("well formed", 0) == 0 || std::string(c.name) == "huge count";
    EXPECT_EQ(red > 0, drawn) << red;
  }
  // Off, the draw is still recorded and nothing is drawn.
  d.SetRasterise(false);
  d.Clear(nullptr, kBackground);
  const size_t logged = d.draw_log().size();
  d.DrawPrimitive(kPrimTriangleList, 0, 1);
  EXPECT_EQ(d.draw_log().size(), logged + 1);
  // Looks at the top left pixel, whose centre (0.5, 0.5) lies inside the triangle used above.
  EXPECT_EQ(ReadPixel(d.GetBackBuffer()->format(), d.GetBackBuffer()->bits()), kBackground);
}

// A program that runs for hours never clears the call logs: each keeps a
// bounded tail whose newest record is the last call.
TEST_F(Raster, CallLogsKeepABoundedTail) {
  using namespace gfx;
  Device& d = *dev_;
  std::unique_ptr<Buffer> vb;
  ASSERT_EQ(d.CreateVertexBuffer(64, kUsageDynamic, kFvfPixels, Pool::Default, vb), kOk);
  // 2^20 state calls are 16 times the draw log's limit of 65536. One lock per 64 calls makes 16384
  // locks, 4 times the lock log's limit of 4096, so both logs have to discard old records.
  constexpr uint32_t kCalls = 1u << 20;
  size_t longest_draws = 0, longest_locks = 0;
  for (uint32_t i = 0; i < kCalls; ++i) {
    d.SetRenderState(7, i);
    // Measured after every call rather than once at the end, so a log that grows past its limit
    // and is trimmed later still fails.
    longest_draws = std::max(longest_draws, d.draw_log().size());
    if (i % 64 == 0) {
      ASSERT_NE(vb->Lock(0, 4, 0), nullptr);
      ASSERT_EQ(vb->Unlock(), kOk);
      longest_locks = std::max(longest_locks, vb->lock_log().size());
    }
  }
  EXPECT_LE(longest_draws, size_t{1} << 16);
  EXPECT_LE(longest_locks, size_t{1} << 12);
  // The thread list runs parallel to the draw log and must be trimmed with it, or records and
  // threads would no longer line up.
  EXPECT_EQ(d.draw_log().size(), d.draw_log_threads().size());
  ASSERT_FALSE(d.draw_log().empty());
  // For a state call, a holds the state and b the value, so the newest record should read 7 and
  // 1048575.
  EXPECT_EQ(d.draw_log().back().a, 7u);
  EXPECT_EQ(d.draw_log().back().b, kCalls - 1);
  // The tail is contiguous: the records before the last count down by one.
  const auto& log = d.draw_log();
  // Covers the 99 records before the newest, down to value 1048476, so trimming must leave at
  // least 100 records in place and in order.
  for (size_t k = 1; k < 100; ++k) EXPECT_EQ(log[log.size() - 1 - k].b, kCalls - 1 - k);
}

}  // namespace
