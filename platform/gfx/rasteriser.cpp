/*
 * Draws triangle lists, triangle fans and line lists into a surface on the CPU, with depth,
 * texture stages, fog, alpha test and blending. Rasterise makes one Raster per draw; its
 * constructor works out the vertex layout and the pixel rectangle, and Run limits the count to the
 * vertices present. Fetch then reads and transforms each vertex, clipping and ToScreen bring it to
 * pixels, and Fill or Line hands interpolated values to Shade, which alone writes pixels. Values
 * travel multiplied by 1/w and are divided back per pixel. ClearDepth and ReadDepth use the same
 * depth encoding as the draws.
 */
#include "platform/gfx/rasteriser.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/gfx/picture.h"

namespace gfx {
namespace {

// Vertex layouts, little-endian floats and ARGB words in this order:
// position (x y z, or x y z rhw for pixels) | normal 0x10 (3 floats, unused) |
// diffuse 0x40 | specular 0x80 | texture coordinate pairs ((fvf >> 8) & 0xF).
constexpr uint32_t kFvfXyz = 0x2, kFvfXyzRhw = 0x4, kFvfPositionMask = 0xE, kFvfNormal = 0x10, kFvfDiffuse = 0x40,
                   kFvfSpecular = 0x80, kFvfTexCountMask = 0xF00;
constexpr int kMaxCoords = 8;
// Per-vertex values interpolated across a primitive: diffuse RGBA, specular
// RGB, eye distance, camera-space position, then the coordinate pairs.
constexpr int kAttrDiffuse = 0, kAttrSpecular = 4, kAttrEye = 7, kAttrEyePos = 8, kAttrCoords = 11;
// 11 fixed values and 8 coordinate pairs make 27 floats.
constexpr int kMaxAttrs = kAttrCoords + 2 * kMaxCoords;
// Depth bias: one unit moves a value by one step of a 16-bit depth surface.
constexpr double kDepthBiasUnit = 1.0 / 65535.0;
// Screen coordinates beyond this are clamped before any conversion to integers.
constexpr double kCoordLimit = 1e9;

// Byte offsets inside one vertex. The offsets mean something only while `ok` is true.
struct Layout {
  bool ok = false;
  bool pixels = false;  // pre-transformed (rhw)
  size_t diffuse = 0, specular = 0, coords = 0, bytes = 0;
  bool has_diffuse = false, has_specular = false;
  int coord_count = 0;
};

// Adds up the parts in their fixed order. For 0x142 (x y z, diffuse, one coordinate pair) diffuse
// is at 12, the coordinates at 16, and a vertex takes 24 bytes.
Layout ReadLayout(uint32_t fvf) {
  Layout l;
  // An unknown bit could mean extra bytes that shift every later offset, so the whole format is
  // refused.
  if (fvf & ~(kFvfPositionMask | kFvfNormal | kFvfDiffuse | kFvfSpecular | kFvfTexCountMask)) return l;
  size_t off = 0;
  if ((fvf & kFvfPositionMask) == kFvfXyz) off = 12;
  else if ((fvf & kFvfPositionMask) == kFvfXyzRhw) off = 16, l.pixels = true;
  else return l;
  if (fvf & kFvfNormal) off += 12;
  if (fvf & kFvfDiffuse) l.has_diffuse = true, l.diffuse = off, off += 4;
  if (fvf & kFvfSpecular) l.has_specular = true, l.specular = off, off += 4;
  l.coord_count = static_cast<int>((fvf & kFvfTexCountMask) >> 8);
  if (l.coord_count > kMaxCoords) return l;
  l.coords = off;
  l.bytes = off + 8 * static_cast<size_t>(l.coord_count);
  l.ok = true;
  return l;
}

// Copied rather than read through a float pointer, since vertex data need not be aligned.
float F32(const uint8_t* p) {
  float f;
  std::memcpy(&f, p, 4);
  return f;
}
uint32_t U32(const uint8_t* p) { return static_cast<uint32_t>(p[0] | p[1] << 8 | p[2] << 16) | static_cast<uint32_t>(p[3]) << 24; }

// A vertex in clip space (x y z w) or, after projection, in pixels (x y z and
// 1/w), with its values.
struct Vert {
  double x = 0, y = 0, z = 0, w = 1;
  float a[kMaxAttrs] = {};
};

struct Colour {
  float r = 0, g = 0, b = 0, a = 0;
};
Colour FromArgb(uint32_t c) {
  return {static_cast<float>((c >> 16) & 0xFF) / 255.0f, static_cast<float>((c >> 8) & 0xFF) / 255.0f,
          static_cast<float>(c & 0xFF) / 255.0f, static_cast<float>(c >> 24) / 255.0f};
}
uint32_t Byte(float v) {
  if (!(v > 0.0f)) return 0;
  if (v >= 1.0f) return 255;
  return static_cast<uint32_t>(std::lround(v * 255.0f));
}
uint32_t ToArgb(const Colour& c) { return Byte(c.a) << 24 | Byte(c.r) << 16 | Byte(c.g) << 8 | Byte(c.b); }

// Row vector times a row-major matrix, so translation sits in m[12] to m[14]. `out` must not be
// the same array as `v`, which is still being read.
void Mul(const double v[4], const float* m, double out[4]) {
  for (int j = 0; j < 4; ++j) out[j] = v[0] * m[j] + v[1] * m[4 + j] + v[2] * m[8 + j] + v[3] * m[12 + j];
}

// The value being drawn is on the left, the stored or reference value on the right. A number
// outside 1 to 7 passes everything.
bool Compare(uint32_t func, double value, double reference) {
  switch (func) {
    case 1: return false;
    case 2: return value < reference;
    case 3: return value == reference;
    case 4: return value <= reference;
    case 5: return value > reference;
    case 6: return value != reference;
    case 7: return value >= reference;
    default: return true;
  }
}

// The largest stored depth, and also the test for a usable depth format: 0 means it is not one.
uint64_t DepthMax(Format f) {
  switch (f) {
    case Format::D16: return 0xFFFF;
    case Format::D24X8: return 0xFFFFFF;
    case Format::D32: return 0xFFFFFFFFu;
    default: return 0;
  }
}
// Rounds to the nearest step, so 0.5 in 16 bits becomes 32768. Depths outside 0 to 1 stick to the
// ends.
uint64_t Quantise(double z, uint64_t max) {
  z = std::clamp(z, 0.0, 1.0);
  return static_cast<uint64_t>(std::llround(z * static_cast<double>(max)));
}
// Does no bounds check; callers keep x and y inside the surface.
uint8_t* DepthAt(Surface& s, int x, int y) {
  return s.bits() + static_cast<size_t>(y) * s.pitch() + static_cast<size_t>(x) * (s.format() == Format::D16 ? 2 : 4);
}
uint64_t LoadDepth(const uint8_t* p, Format f) {
  if (f == Format::D16) return static_cast<uint64_t>(p[0] | p[1] << 8);
  const uint64_t v = U32(p);
  // The upper byte of D24X8 carries no depth and must be masked off before comparing.
  return f == Format::D24X8 ? (v & 0xFFFFFF) : v;
}
void StoreDepth(uint8_t* p, Format f, uint64_t v) {
  const int n = f == Format::D16 ? 2 : 4;
  for (int i = 0; i < n; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

int Address(double t, int size, uint32_t mode) {
  // Clamped in floating point first: a wild coordinate never overflows.
  if (!std::isfinite(t)) t = 0.0;
  // With this limit the product with any int size still fits in 64 bits.
  t = std::clamp(t, -kCoordLimit, kCoordLimit);
  const int64_t i = static_cast<int64_t>(std::floor(t * size));
  const int64_t n = size;
  // For size 4, t = -0.25 gives index -1: clamp reads texel 0 and wrap reads texel 3. Mirror sends
  // t = 1.25, index 5, to texel 2. The added n or 2n is needed because % keeps the sign of a
  // negative index.
  switch (mode) {
    case kAddressClamp: return static_cast<int>(std::clamp<int64_t>(i, 0, n - 1));
    case kAddressMirror: {
      const int64_t m = ((i % (2 * n)) + 2 * n) % (2 * n);
      return static_cast<int>(m < n ? m : 2 * n - 1 - m);
    }
    default: return static_cast<int>(((i % n) + n) % n);
  }
}

// Nearest texel of level 0. A stage without a texture reads opaque white.
Colour Sample(const Surface* s, float u, float v, uint32_t address_u, uint32_t address_v) {
  if (!s || s->width() <= 0 || s->height() <= 0) return {1, 1, 1, 1};
  const int x = Address(u, s->width(), address_u), y = Address(v, s->height(), address_v);
  const Format f = s->format();
  // Decodes a whole block for one texel, with the pitch counting rows of blocks: x = 6, y = 5 lies
  // in block (1, 1) at entry 1 * 4 + 2 = 6.
  if (IsCompressed(f)) {
    const size_t block = f == Format::DXT1 ? 8 : 16;
    const uint8_t* p = s->bits() + static_cast<size_t>(y / 4) * s->pitch() + static_cast<size_t>(x / 4) * block;
    // A block that reaches beyond the surface's bytes reads as white instead of being decoded.
    if (p + block > s->bits() + s->byte_size()) return {1, 1, 1, 1};
    uint32_t px[16];
    if (f == Format::DXT1) DecodeDxt1Block(p, px, false);
    else if (f == Format::DXT2 || f == Format::DXT3) DecodeDxt3Block(p, px);
    else DecodeDxt5Block(p, px);
    return FromArgb(px[(y % 4) * 4 + x % 4]);
  }
  if (f == Format::P8 || f == Format::A8P8 || IsDepth(f) || f == Format::Unknown) return {1, 1, 1, 1};
  const size_t bpp = static_cast<size_t>(FormatBits(f)) / 8;
  return FromArgb(ReadPixel(f, s->bits() + static_cast<size_t>(y) * s->pitch() + static_cast<size_t>(x) * bpp));
}

// Sums and scaled products are capped at 1 so the next stage again gets values in range: operation
// 5 on 0.8 and 0.75 gives 1, not 1.2. An operation not listed passes its first argument through.
float Op(uint32_t op, float a1, float a2) {
  switch (op) {
    case kTopSelectArg1: return a1;
    case kTopSelectArg2: return a2;
    case kTopModulate: return a1 * a2;
    case 5: return std::min(1.0f, 2.0f * a1 * a2);
    case 6: return std::min(1.0f, 4.0f * a1 * a2);
    case kTopAdd: return std::min(1.0f, a1 + a2);
    default: return a1;
  }
}

// `channel` runs 0 to 3 for red, green, blue, alpha and matters just for the factors that differ
// per channel. Unlisted factors count as 1.
float BlendFactor(uint32_t f, const Colour& s, const Colour& d, int channel) {
  const float sc = channel == 0 ? s.r : channel == 1 ? s.g : channel == 2 ? s.b : s.a;
  const float dc = channel == 0 ? d.r : channel == 1 ? d.g : channel == 2 ? d.b : d.a;
  switch (f) {
    case kBlendZero: return 0.0f;
    case kBlendSrcColor: return sc;
    case kBlendInvSrcColor: return 1.0f - sc;
    case kBlendSrcAlpha: return s.a;
    case kBlendInvSrcAlpha: return 1.0f - s.a;
    case 7: return d.a;
    case 8: return 1.0f - d.a;
    case 9: return dc;
    case 10: return 1.0f - dc;
    default: return 1.0f;
  }
}

// One draw call. It keeps a reference to its input, which must outlive it, and changes nothing but
// the target and depth surfaces.
class Raster {
 public:
  explicit Raster(const RasterInput& in) : in_(in), rs_(in.render_states) {
    layout_ = ReadLayout(in.fvf);
    Surface* t = in.target;
    // These formats have no plain pixels to write, so the draw is switched off through the same
    // flag as a bad vertex format.
    if (!t || IsCompressed(t->format()) || IsDepth(t->format()) || t->format() == Format::P8 ||
        t->format() == Format::A8P8 || t->format() == Format::Unknown)
      layout_.ok = false;
    if (!layout_.ok) return;
    // Pixels drawn: viewport, target and depth surface together.
    left_ = std::max(0, in.viewport.x);
    top_ = std::max(0, in.viewport.y);
    right_ = std::min(t->width(), in.viewport.x + std::max(0, in.viewport.width));
    bottom_ = std::min(t->height(), in.viewport.y + std::max(0, in.viewport.height));
    // A depth surface in an unusable format is treated as none: the draw goes on without a depth
    // test.
    depth_ = in.depth && DepthMax(in.depth->format()) ? in.depth : nullptr;
    if (depth_) {
      // The depth surface may be smaller than the target. Without this, Shade would address depth
      // values outside it.
      right_ = std::min(right_, depth_->width());
      bottom_ = std::min(bottom_, depth_->height());
    }
    attrs_ = kAttrCoords + 2 * layout_.coord_count;
    bpp_ = static_cast<size_t>(FormatBits(t->format())) / 8;
  }

  void Run() {
    // The stride test also protects the division below: a valid layout has at least 12 bytes, so
    // the stride cannot be 0 here.
    if (!layout_.ok || left_ >= right_ || top_ >= bottom_ || in_.count <= 0 || in_.stride < layout_.bytes) return;
    // The count is bounded by the elements really there: a huge count over a
    // small buffer costs nothing.
    const uint64_t elements = in_.indices ? in_.index_bytes / 2 : in_.vertex_bytes / in_.stride;
    if (in_.start < 0 || static_cast<uint64_t>(in_.start) >= elements) return;
    const int64_t avail = static_cast<int64_t>(elements) - in_.start;
    // Five remaining vertices give 3 fan triangles but 1 list triangle. A fan with a single vertex
    // gives -1, which simply runs no loop; unknown primitives give 0.
    const int64_t most = in_.primitive == kPrimTriangleList ? avail / 3
                         : in_.primitive == kPrimTriangleFan ? avail - 2
                         : in_.primitive == kPrimLineList  ? avail / 2
                                                            : 0;
    const int64_t count = std::min<int64_t>(in_.count, most);
    if (in_.primitive == kPrimTriangleList) {
      for (int64_t i = 0; i < count; ++i) Triangle(in_.start + 3 * i, in_.start + 3 * i + 1, in_.start + 3 * i + 2);
    } else if (in_.primitive == kPrimTriangleFan) {
      for (int64_t i = 0; i < count; ++i) Triangle(in_.start, in_.start + i + 1, in_.start + i + 2);
    } else if (in_.primitive == kPrimLineList) {
      for (int64_t i = 0; i < count; ++i) Line(in_.start + 2 * i, in_.start + 2 * i + 1);
    }
  }

 private:
  uint32_t Rs(int s) const { return rs_[s]; }

  // Reads the `n`th vertex of the draw (through the index buffer when there
  // is one). False when it lies outside its buffers or is not finite.
  bool Fetch(int64_t n, Vert& v) const {
    int64_t vi = n;
    if (in_.indices) {
      // Indices are 16 bits wide, so both bytes of the nth one have to be present.
      if (n < 0 || static_cast<uint64_t>(n) * 2 + 2 > in_.index_bytes) return false;
      const uint8_t* p = in_.indices + n * 2;
      // The base is added for indexed draws alone. It can be negative, hence the test that
      // follows.
      vi = static_cast<int64_t>(in_.base_vertex) + (p[0] | p[1] << 8);
    }
    if (vi < 0) return false;
    const uint64_t off = static_cast<uint64_t>(vi) * in_.stride;
    // Dividing back detects a product that wrapped around; only then is the end of the vertex
    // compared with the buffer.
    if (off / in_.stride != static_cast<uint64_t>(vi) || off + layout_.bytes > in_.vertex_bytes) return false;
    const uint8_t* p = in_.vertices + off;
    const double pos[4] = {F32(p), F32(p + 4), F32(p + 8), layout_.pixels ? F32(p + 12) : 1.0};
    for (double c : pos)
      if (!std::isfinite(c)) return false;
    // Missing colours default to opaque white diffuse and black specular, which are neutral when
    // multiplied and added.
    const Colour d = FromArgb(layout_.has_diffuse ? U32(p + layout_.diffuse) : 0xFFFFFFFFu);
    const Colour s = FromArgb(layout_.has_specular ? U32(p + layout_.specular) : 0);
    v.a[kAttrDiffuse] = d.r, v.a[kAttrDiffuse + 1] = d.g, v.a[kAttrDiffuse + 2] = d.b, v.a[kAttrDiffuse + 3] = d.a;
    v.a[kAttrSpecular] = s.r, v.a[kAttrSpecular + 1] = s.g, v.a[kAttrSpecular + 2] = s.b;
    for (int i = 0; i < 2 * layout_.coord_count; ++i) {
      const float c = F32(p + layout_.coords + 4 * static_cast<size_t>(i));
      // A coordinate that is not finite becomes 0 and the vertex is kept, whereas a bad position
      // drops the primitive.
      v.a[kAttrCoords + i] = std::isfinite(c) ? c : 0.0f;
    }
    if (layout_.pixels) {
      if (!(pos[3] > 0.0)) return false;
      v.x = pos[0], v.y = pos[1], v.z = pos[2], v.w = pos[3];  // w holds 1/w here
      // These vertices have no camera-space depth, so fog uses w recovered from its reciprocal:
      // 0.25 gives 4.
      v.a[kAttrEye] = static_cast<float>(1.0 / pos[3]);
      return true;
    }
    static const float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    double world[4], eye[4], clip[4];
    // World, view and projection are applied one at a time because fog and generated coordinates
    // need the camera-space result in between. A null matrix counts as identity.
    Mul(pos, in_.world ? in_.world : kIdentity, world);
    Mul(world, in_.view ? in_.view : kIdentity, eye);
    Mul(eye, in_.projection ? in_.projection : kIdentity, clip);
    for (double c : clip)
      if (!std::isfinite(c)) return false;
    v.x = clip[0], v.y = clip[1], v.z = clip[2], v.w = clip[3];
    v.a[kAttrEye] = static_cast<float>(eye[2]);
    for (int k = 0; k < 3; ++k) v.a[kAttrEyePos + k] = static_cast<float>(eye[k]);
    return true;
  }

  // Positions and values are mixed alike, so this works both before and after the division by w.
  // Values from `attrs` upward stay 0.
  static Vert Lerp(const Vert& p, const Vert& q, double t, int attrs) {
    Vert r;
    r.x = p.x + (q.x - p.x) * t, r.y = p.y + (q.y - p.y) * t, r.z = p.z + (q.z - p.z) * t, r.w = p.w + (q.w - p.w) * t;
    for (int i = 0; i < attrs; ++i) r.a[i] = static_cast<float>(p.a[i] + (q.a[i] - p.a[i]) * t);
    return r;
  }

  // Clip-space polygon against the near (z >= 0) and far (z <= w) planes.
  int ClipPolygon(Vert* poly, int n) const {
    // Each plane adds at most one point to a convex polygon, so a triangle ends with 5 at most and
    // fits the 8 entries here and in Triangle.
    Vert tmp[8];
    for (int plane = 0; plane < 2 && n > 0; ++plane) {
      auto dist = [plane](const Vert& v) { return plane == 0 ? v.z : v.w - v.z; };
      int m = 0;
      for (int i = 0; i < n; ++i) {
        const Vert& p = poly[i];
        const Vert& q = poly[(i + 1) % n];
        const double dp = dist(p), dq = dist(q);
        if (dp >= 0) tmp[m++] = p;
        // The signs differ, so the divisor is not 0: distances 2 and -6 put the new point at t =
        // 0.25. The sides of the view need no clipping, since Fill limits its box to the drawn
        // rectangle.
        if ((dp >= 0) != (dq >= 0)) tmp[m++] = Lerp(p, q, dp / (dp - dq), attrs_);
      }
      std::copy(tmp, tmp + m, poly);
      n = m;
    }
    return n;
  }

  // Clip space to pixels; values are divided by w for perspective-correct
  // interpolation (w then holds 1/w).
  bool ToScreen(Vert& v) const {
    // Clipping can still leave a point with w = 0 at the eye; it cannot be divided, and the caller
    // drops the whole primitive.
    if (!(v.w > 1e-12)) return false;
    const double inv = 1.0 / v.w;
    const RasterViewport& vp = in_.viewport;
    v.x = vp.x + (v.x * inv + 1.0) * 0.5 * vp.width;
    // Y is flipped because clip space points up and rows run down: y / w = 1 lands on the
    // viewport's top edge.
    v.y = vp.y + (1.0 - v.y * inv) * 0.5 * vp.height;
    v.z = vp.min_z + v.z * inv * (vp.max_z - vp.min_z);
    v.w = inv;
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
  }

  void Triangle(int64_t i0, int64_t i1, int64_t i2) {
    Vert poly[8];
    if (!Fetch(i0, poly[0]) || !Fetch(i1, poly[1]) || !Fetch(i2, poly[2])) return;
    // Flat shading takes the first vertex's colours, whatever clipping leaves.
    float flat[kAttrEye];
    // Taken before the multiplication by 1/w below, because Fill puts these seven colour values
    // into the result as they are.
    std::copy(poly[0].a, poly[0].a + kAttrEye, flat);
    int n = 3;
    if (!layout_.pixels) {
      n = ClipPolygon(poly, 3);
      for (int i = 0; i < n; ++i)
        if (!ToScreen(poly[i])) return;
    }
    // Vertices already in pixels are weighted too, by the 1/w they brought, so Fill can treat both
    // kinds alike.
    for (int i = 0; i < n; ++i)
      for (int k = 0; k < attrs_; ++k) poly[i].a[k] = static_cast<float>(poly[i].a[k] * poly[i].w);
    // The facing of the whole triangle decides culling, not of the clipped pieces.
    int64_t cull_sign = 0;
    // Clipping may leave coinciding points whose first piece has no area, so the search goes on to
    // the first piece with a sign.
    for (int i = 1; i + 1 < n && cull_sign == 0; ++i) {
      const double area = Area(poly[0], poly[i], poly[i + 1]);
      cull_sign = area > 0 ? 1 : area < 0 ? -1 : 0;
    }
    if (cull_sign == 0) return;
    const uint32_t cull = Rs(kRsCullMode);
    // With y running down, a positive area is clockwise on the screen.
    if ((cull == kCullCcw && cull_sign < 0) || (cull == kCullCw && cull_sign > 0)) return;
    const bool use_flat = Rs(kRsShadeMode) == kShadeFlat;
    for (int i = 1; i + 1 < n; ++i) Fill(poly[0], poly[i], poly[i + 1], use_flat ? flat : nullptr);
  }

  // Twice the signed area: (0,0), (4,0), (0,3) gives 12.
  static double Area(const Vert& a, const Vert& b, const Vert& c) {
    return (b.x - a.x) * (c.y - a.y) - (c.x - a.x) * (b.y - a.y);
  }
  // The same formula as Area with the pixel as third point, so the three edge values of a triangle
  // add up to its area.
  static double Edge(const Vert& a, const Vert& b, double px, double py) {
    return (b.x - a.x) * (py - a.y) - (b.y - a.y) * (px - a.x);
  }
  // Assumes the positive winding Fill sets up, where a top edge runs right and a left edge runs
  // up. Two triangles side by side cross their common edge in opposite directions, so just one of
  // them owns the pixels on it.
  static bool TopLeft(const Vert& a, const Vert& b) {
    const double dy = b.y - a.y, dx = b.x - a.x;
    return (dy == 0 && dx > 0) || dy < 0;
  }

  void Fill(const Vert& a0, const Vert& b0, const Vert& c0, const float* flat) {
    const Vert* a = &a0;
    const Vert* b = &b0;
    const Vert* c = &c0;
    double area = Area(*a, *b, *c);
    // Turning the triangle round makes all three edge values non-negative inside, whichever way it
    // faced.
    if (area < 0) std::swap(b, c), area = -area;
    if (!(area > 0) || !std::isfinite(area)) return;
    // The box is clamped in floating point, then converted.
    auto span = [](double lo, double hi, int min, int max, int& from, int& to) {
      from = static_cast<int>(std::clamp(std::floor(lo), static_cast<double>(min), static_cast<double>(max)));
      to = static_cast<int>(std::clamp(std::ceil(hi), static_cast<double>(min), static_cast<double>(max)));
    };
    int x0, x1, y0, y1;
    span(std::min({a->x, b->x, c->x}), std::max({a->x, b->x, c->x}), left_, right_, x0, x1);
    span(std::min({a->y, b->y, c->y}), std::max({a->y, b->y, c->y}), top_, bottom_, y0, y1);
    const bool tl0 = TopLeft(*b, *c), tl1 = TopLeft(*c, *a), tl2 = TopLeft(*a, *b);
    for (int y = y0; y < y1; ++y) {
      // Pixels are tested at their centres.
      const double py = y + 0.5;
      for (int x = x0; x < x1; ++x) {
        const double px = x + 0.5;
        const double w0 = Edge(*b, *c, px, py), w1 = Edge(*c, *a, px, py), w2 = Edge(*a, *b, px, py);
        if (w0 < 0 || w1 < 0 || w2 < 0) continue;
        // A centre exactly on an edge is drawn only if that edge is a top or left one; otherwise
        // blended neighbours would draw it twice.
        if ((w0 == 0 && !tl0) || (w1 == 0 && !tl1) || (w2 == 0 && !tl2)) continue;
        // Each edge value weighs the corner opposite that edge, and the three weights sum to 1.
        const double l0 = w0 / area, l1 = w1 / area, l2 = w2 / area;
        const double z = l0 * a->z + l1 * b->z + l2 * c->z;
        // 1/w is linear on the screen, and so are the values multiplied by it. Halfway between u =
        // 0 at w = 1 and u = 1 at w = 4 this gives 0.125 / 0.625 = 0.2, where plain mixing would
        // give 0.5.
        const double inv_w = l0 * a->w + l1 * b->w + l2 * c->w;
        if (!(inv_w > 0)) continue;
        float attrs[kMaxAttrs];
        for (int k = 0; k < attrs_; ++k)
          attrs[k] = static_cast<float>((l0 * a->a[k] + l1 * b->a[k] + l2 * c->a[k]) / inv_w);
        if (flat) std::copy(flat, flat + kAttrEye, attrs);
        Shade(x, y, z, attrs);
      }
    }
  }

  // Line list: clipped to the near and far planes, then to the drawn pixels,
  // then stepped one pixel at a time along its longer axis.
  void Line(int64_t i0, int64_t i1) {
    Vert v[2];
    if (!Fetch(i0, v[0]) || !Fetch(i1, v[1])) return;
    if (!layout_.pixels) {
      for (int plane = 0; plane < 2; ++plane) {
        const double d0 = plane == 0 ? v[0].z : v[0].w - v[0].z, d1 = plane == 0 ? v[1].z : v[1].w - v[1].z;
        if (d0 < 0 && d1 < 0) return;
        // Distances -1 and 3 move the first end a quarter of the way along. The far plane then
        // works on the ends already moved.
        if (d0 < 0) v[0] = Lerp(v[0], v[1], d0 / (d0 - d1), attrs_);
        else if (d1 < 0) v[1] = Lerp(v[1], v[0], d1 / (d1 - d0), attrs_);
      }
      if (!ToScreen(v[0]) || !ToScreen(v[1])) return;
    }
    for (Vert& p : v)
      for (int k = 0; k < attrs_; ++k) p.a[k] = static_cast<float>(p.a[k] * p.w);
    // Liang-Barsky against the drawn rectangle (pixel centres inside it).
    double t0 = 0, t1 = 1;
    const double dx = v[1].x - v[0].x, dy = v[1].y - v[0].y;
    const double p[4] = {-dx, dx, -dy, dy};
    // Distances to the left, right, top and bottom sides. Where p is negative the line is
    // entering, which raises t0; where positive it is leaving, which lowers t1. From x = -10 to 30
    // with the left side at 0, -10 / -40 gives t0 = 0.25.
    const double q[4] = {v[0].x - left_, right_ - v[0].x, v[0].y - top_, bottom_ - v[0].y};
    for (int k = 0; k < 4; ++k) {
      if (p[k] == 0) {
        // A line parallel to a side has no crossing: it is either outside altogether or not
        // limited by that side.
        if (q[k] < 0) return;
        continue;
      }
      const double r = q[k] / p[k];
      if (p[k] < 0) t0 = std::max(t0, r);
      else t1 = std::min(t1, r);
    }
    if (t0 > t1) return;
    const Vert a = Lerp(v[0], v[1], t0, attrs_), b = Lerp(v[0], v[1], t1, attrs_);
    const double steps = std::ceil(std::max(std::fabs(b.x - a.x), std::fabs(b.y - a.y)));
    // At least one step, so a line of no length does not divide by 0; the upper limit bounds the
    // work.
    const int n = static_cast<int>(std::clamp(steps, 1.0, static_cast<double>(2 * (right_ - left_ + bottom_ - top_))));
    for (int i = 0; i <= n; ++i) {
      const Vert m = Lerp(a, b, static_cast<double>(i) / n, attrs_);
      // Clamping to one pixel outside keeps the conversion in range, and the next test then
      // discards such points.
      const int x = static_cast<int>(std::floor(std::clamp(m.x, -1.0, static_cast<double>(right_))));
      const int y = static_cast<int>(std::floor(std::clamp(m.y, -1.0, static_cast<double>(bottom_))));
      if (x < left_ || x >= right_ || y < top_ || y >= bottom_ || !(m.w > 0)) continue;
      float attrs[kMaxAttrs];
      for (int k = 0; k < attrs_; ++k) attrs[k] = static_cast<float>(m.a[k] / m.w);
      Shade(x, y, m.z, attrs);
    }
  }

  Colour Argument(uint32_t arg, const Colour& diffuse, const Colour& current, const Colour& texel,
                  const Colour& specular) const {
    // The low four bits choose the source and higher bits are ignored. An unlisted value means the
    // result of the previous stage.
    switch (arg & 0xF) {
      case kTaDiffuse: return diffuse;
      case kTaTexture: return texel;
      case kTaTFactor: return FromArgb(Rs(kRsTextureFactor));
      case 4: return specular;
      default: return current;
    }
  }

  void Shade(int x, int y, double z, const float* attrs) {
    // Depth test first; the value is written only once the pixel is drawn.
    uint8_t* dp = nullptr;
    uint64_t dz = 0;
    const bool z_on = depth_ && Rs(kRsZEnable) != 0;
    if (z_on) {
      const uint64_t max = DepthMax(depth_->format());
      z -= static_cast<double>(Rs(kRsZBias)) * kDepthBiasUnit;
      dz = Quantise(z, max);
      dp = DepthAt(*depth_, x, y);
      // Both sides are whole depth steps, so drawing the same geometry again compares as equal
      // rather than failing by a rounding error.
      if (!Compare(Rs(kRsZFunc), static_cast<double>(dz), static_cast<double>(LoadDepth(dp, depth_->format()))))
        return;
    }
    const Colour diffuse{attrs[kAttrDiffuse], attrs[kAttrDiffuse + 1], attrs[kAttrDiffuse + 2],
                         attrs[kAttrDiffuse + 3]};
    const Colour specular{attrs[kAttrSpecular], attrs[kAttrSpecular + 1], attrs[kAttrSpecular + 2], 0};
    Colour cur = diffuse;
    for (int k = 0; k < kRasterStages; ++k) {
      const RasterStage& st = in_.stages[k];
      // The first disabled stage ends the chain, even if later ones are set up. If it is stage 0,
      // the diffuse colour goes through unchanged.
      if (st.colour_op == kTopDisable) break;
      Colour texel{1, 1, 1, 1};
      // The low half selects a coordinate pair and the high half tells whether coordinates are
      // generated instead. A pair the vertex lacks reads the texel at 0, 0.
      const uint32_t ci = st.coord_index & 0xFFFF;
      if (st.texture && (st.coord_index & 0xFFFF0000u) == kTciCameraSpacePosition) {
        float u = 0.0f, v = 0.0f;
        CameraSpaceCoords(st, attrs + kAttrEyePos, &u, &v);
        texel = Sample(st.texture, u, v, st.address_u, st.address_v);
      } else if (st.texture && static_cast<int>(ci) < layout_.coord_count)
        texel = Sample(st.texture, attrs[kAttrCoords + 2 * ci], attrs[kAttrCoords + 2 * ci + 1], st.address_u,
                       st.address_v);
      else if (st.texture)
        texel = Sample(st.texture, 0.0f, 0.0f, st.address_u, st.address_v);
      const Colour c1 = Argument(st.colour_arg1, diffuse, cur, texel, specular);
      const Colour c2 = Argument(st.colour_arg2, diffuse, cur, texel, specular);
      // Built apart from `cur`, since the alpha arguments below must still see the previous
      // stage's result. With the alpha operation disabled the incoming alpha carries over.
      Colour next{Op(st.colour_op, c1.r, c2.r), Op(st.colour_op, c1.g, c2.g), Op(st.colour_op, c1.b, c2.b), cur.a};
      if (st.alpha_op != kTopDisable)
        next.a = Op(st.alpha_op, Argument(st.alpha_arg1, diffuse, cur, texel, specular).a,
                    Argument(st.alpha_arg2, diffuse, cur, texel, specular).a);
      cur = next;
    }
    // Added after the textures so they do not darken highlights; alpha is left as it was.
    if (Rs(kRsSpecularEnable)) {
      cur.r = std::min(1.0f, cur.r + specular.r);
      cur.g = std::min(1.0f, cur.g + specular.g);
      cur.b = std::min(1.0f, cur.b + specular.b);
    }
    if (Rs(kRsFogEnable)) {
      const float f = FogFactor(std::fabs(attrs[kAttrEye]));
      const Colour fog = FromArgb(Rs(kRsFogColor));
      cur.r = f * cur.r + (1 - f) * fog.r;
      cur.g = f * cur.g + (1 - f) * fog.g;
      cur.b = f * cur.b + (1 - f) * fog.b;
    }
    // Tested on the rounded byte, before either surface is written, so a rejected pixel leaves no
    // depth behind.
    if (Rs(kRsAlphaTestEnable) && !Compare(Rs(kRsAlphaFunc), Byte(cur.a), Rs(kRsAlphaRef) & 0xFF)) return;
    uint8_t* px = in_.target->bits() + static_cast<size_t>(y) * in_.target->pitch() + static_cast<size_t>(x) * bpp_;
    if (Rs(kRsAlphaBlendEnable)) {
      const Colour d = FromArgb(ReadPixel(in_.target->format(), px));
      const uint32_t sf = Rs(kRsSrcBlend), df = Rs(kRsDestBlend);
      // A copy, because `cur` is overwritten channel by channel while the factors still need the
      // source. Sums above 1 are cut when packed: black at alpha 0.25 over white, with
      // source-alpha and inverse-source-alpha factors, gives 0.75.
      const Colour s = cur;
      cur.r = s.r * BlendFactor(sf, s, d, 0) + d.r * BlendFactor(df, s, d, 0);
      cur.g = s.g * BlendFactor(sf, s, d, 1) + d.g * BlendFactor(df, s, d, 1);
      cur.b = s.b * BlendFactor(sf, s, d, 2) + d.b * BlendFactor(df, s, d, 2);
      cur.a = s.a * BlendFactor(sf, s, d, 3) + d.a * BlendFactor(df, s, d, 3);
    }
    WritePixel(in_.target->format(), px, ToArgb(cur));
    if (z_on && Rs(kRsZWriteEnable)) StoreDepth(dp, depth_->format(), dz);
  }

  // Coordinates made from the camera-space position (pre-transformed vertices
  // have none: they read the origin). A projected set divides by its last
  // component; one that is not positive gives the texel at 0.
  static void CameraSpaceCoords(const RasterStage& st, const float* eye, float* u, float* v) {
    const double p[4] = {eye[0], eye[1], eye[2], 1.0};
    double t[4] = {p[0], p[1], p[2], p[3]};
    const uint32_t count = st.transform_flags & 0xFF;
    if (count != kTtffDisable && st.texture_transform) Mul(p, st.texture_transform, t);
    double s = t[0], r = t[1];
    if ((st.transform_flags & kTtffProjected) && count >= 2 && count <= 4) {
      // The count tells which component divides: with 3, (2, 4, 2) becomes (1, 2).
      const double q = t[count - 1];
      if (!(q > 0.0)) {
        s = r = 0.0;
      } else {
        s /= q;
        r /= q;
      }
    }
    *u = std::isfinite(s) ? static_cast<float>(std::clamp(s, -kCoordLimit, kCoordLimit)) : 0.0f;
    *v = std::isfinite(r) ? static_cast<float>(std::clamp(r, -kCoordLimit, kCoordLimit)) : 0.0f;
  }

  float FogFactor(float d) const {
    float start, end, density;
    // Render states are 32-bit words, so these three hold the bits of floats and are copied, not
    // converted.
    const uint32_t sb = Rs(kRsFogStart), eb = Rs(kRsFogEnd), db = Rs(kRsFogDensity);
    std::memcpy(&start, &sb, 4);
    std::memcpy(&end, &eb, 4);
    std::memcpy(&density, &db, 4);
    // The table mode wins and the vertex mode serves when it is unset; both are evaluated per
    // pixel here.
    const uint32_t mode = Rs(kRsFogTableMode) != kFogNone ? Rs(kRsFogTableMode) : Rs(kRsFogVertexMode);
    float f = 1.0f;
    // 1 means no fog. From start 10 to end 50, a distance of 20 gives 30 / 40 = 0.75. Equal ends
    // make a hard step instead of dividing by 0.
    if (mode == kFogLinear) f = end != start ? (end - d) / (end - start) : (d < end ? 1.0f : 0.0f);
    else if (mode == kFogExp) f = std::exp(-density * d);
    else if (mode == kFogExp2) f = std::exp(-(density * d) * (density * d));
    if (!std::isfinite(f)) f = 0.0f;
    return std::clamp(f, 0.0f, 1.0f);
  }

  const RasterInput& in_;
  const uint32_t* rs_;
  Layout layout_;
  Surface* depth_ = nullptr;
  // The drawn rectangle, with right and bottom excluded.
  int left_ = 0, top_ = 0, right_ = 0, bottom_ = 0;
  int attrs_ = kAttrCoords;
  size_t bpp_ = 0;
};

}  // namespace

// Returns 0 for a vertex format that draws would refuse.
size_t RasterVertexBytes(uint32_t fvf) {
  const Layout l = ReadLayout(fvf);
  return l.ok ? l.bytes : 0;
}

// Returns without drawing when states or vertices are missing; the Raster lives for this one call.
void Rasterise(const RasterInput& in) {
  if (!in.render_states || !in.vertices) return;
  Raster(in).Run();
}

// The rectangle is cut to the surface, and one that ends up empty clears nothing. Surfaces without
// a depth format are left alone.
void ClearDepth(Surface& depth, const Rect* rect, float z) {
  const uint64_t max = DepthMax(depth.format());
  if (!max) return;
  Rect r{0, 0, depth.width(), depth.height()};
  if (rect) {
    r.left = std::max(rect->left, 0);
    r.top = std::max(rect->top, 0);
    r.right = std::min(rect->right, depth.width());
    r.bottom = std::min(rect->bottom, depth.height());
  }
  // A depth that is not finite clears to 1, the far end. It is converted once for all pixels, by
  // the same rounding draws use.
  const uint64_t v = Quantise(std::isfinite(z) ? z : 1.0, max);
  for (int y = r.top; y < r.bottom; ++y)
    for (int x = r.left; x < r.right; ++x) StoreDepth(DepthAt(depth, x, y), depth.format(), v);
}

// Gives the stored step as 0 to 1. A point outside or a format without depth also returns 0, which
// looks the same as a stored 0.
float ReadDepth(const Surface& depth, int x, int y) {
  const uint64_t max = DepthMax(depth.format());
  if (!max || x < 0 || y < 0 || x >= depth.width() || y >= depth.height()) return 0.0f;
  const uint8_t* p = depth.bits() + static_cast<size_t>(y) * depth.pitch() +
                     static_cast<size_t>(x) * (depth.format() == Format::D16 ? 2 : 4);
  return static_cast<float>(static_cast<double>(LoadDepth(p, depth.format())) / static_cast<double>(max));
}

}  // namespace gfx
