/*
 * Keeps up to 16 vertices in system memory at a fixed 28-byte stride and draws them from a device
 * buffer of the polygon's own. SetFormat has to come first, since it allocates the memory and
 * picks the layout; SetVertex then writes to memory and marks the polygon changed. Draw builds the
 * buffer if there is none and copies the vertices into it when that mark is set. The device keeps
 * a list of the polygons the engine creates, so creating links a polygon and freeing unlinks it
 * before deletion.
 */
#include "engine/polygon.h"

#include <cstring>

#include "engine/bitmap.h"
#include "engine/chain.h"
#include "engine/texture.h"

namespace {

constexpr int kStoredBytes = 28;  // the larger layout; format 1 uses the first 24 of each

// Copied byte for byte into the device buffer, so the field order and the 28-byte size must agree
// with the vertex format and VertexBytes().
struct Screen {
  float x, y, z, rhw;
  uint32_t colour;
  float u, v;
};
struct Untransformed {
  float x, y, z;
  uint32_t colour;
  float u, v;
};

// x through the engine's horizontal screen span: offset 0 and scale 1.0 on one
// screen, which is all the engine opens today.
float SpanX(float x) { return x; }

// The draw's projection into a bitmap that is not the render target.
constexpr float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
constexpr float kBitmapProjection[16] = {0.6366198f, 0, 0, 0, 0, 0.6366198f, 0, 0,
                                         0, 0, 0.1111111f, 1.0f, 0, 0, -0.0111111f, 0};

}  // namespace

VornPolygon::~VornPolygon() { Destroy(); }

// Format flags, texture and render words survive, but the vertex memory does not, so SetFormat
// must run again before SetVertex is accepted.
void VornPolygon::Destroy() {
  FreeBuffer();
  vertices_.reset();
  count_ = 0;
}

void VornPolygon::FreeBuffer() {
  if (buffer_.buffer) gVornDevice.ReleaseVertexBuffer(&buffer_);
  buffer_ = VornVertexBuffer{};
}

int VornPolygon::SetFormat(int format) {
  if (format != 1 && format != 2) {
    VornEngine::SetLastEngineError(-1, "Wrong vertex format");
    return -1;
  }
  // Both are read before the allocation and the flag change. The flags start as kScreen even with
  // no memory, so `had` tells whether any stored vertices really use the old layout.
  const uint32_t old = flags_;
  const bool had = vertices_ != nullptr;
  if (!vertices_) {
    // Zero-filled, so a vertex that is skipped reads as zeros: setting only index 3 gives a count
    // of 4 with vertices 0 to 2 all zero.
    vertices_.reset(new (std::nothrow) uint8_t[kMaxVertices * kStoredBytes]());
    if (!vertices_) {
      VornEngine::SetLastEngineError(-1, "Out of memory for polygon");
      return -1;
    }
  }
  flags_ = (flags_ & ~(kUntransformed | kScreen)) | (format == 1 ? kUntransformed : kScreen);
  // Vertices kept in the other layout are rewritten in this one.
  if (had && count_ > 0 && (old & (kUntransformed | kScreen)) != (flags_ & (kUntransformed | kScreen))) {
    // Each vertex is first copied whole into a local, because both layouts share the same bytes
    // and fields after z sit at different offsets.
    for (int i = 0; i < count_; ++i) {
      uint8_t* p = vertices_.get() + i * kStoredBytes;
      if (format == 2) {
        Untransformed a;
        std::memcpy(&a, p, sizeof(a));
        // Format 1 stores no rhw, so 1.0 is supplied here; the change in the other direction drops
        // it.
        const Screen s{SpanX(a.x), a.y, a.z, 1.0f, a.colour, a.u, a.v};
        std::memcpy(p, &s, sizeof(s));
      } else {
        Screen s;
        std::memcpy(&s, p, sizeof(s));
        const Untransformed a{s.x, s.y, s.z, s.colour, s.u, s.v};
        std::memcpy(p, &a, sizeof(a));
      }
    }
  }
  // Vertex size and format are fixed when the buffer is created, so a buffer of the other layout
  // cannot be kept.
  FreeBuffer();
  // Without a device the vertices wait in memory: the device's setup builds the buffer.
  if (!gVornDevice.HasDevice()) return 0;
  return RebuildBuffer();
}

int VornPolygon::RebuildBuffer() {
  if (!vertices_) return 0;
  if (!buffer_.buffer) {
    buffer_ = VornVertexBuffer{};
    buffer_.flags = 0x12;
    buffer_.fvf = (flags_ & kScreen) ? VornDevice::kScreenQuadFvf : 0x142;
    buffer_.vertex_size = VertexBytes();
    // Sized for the full 16 vertices whatever the count is now, so later SetVertex calls never
    // outgrow it.
    buffer_.count = kMaxVertices;
    if (gVornDevice.CreateVertexBuffer(&buffer_) != 0) return -1;
  }
  if (count_ > 0 && CopyVertices() != 0) return -1;
  return 0;
}

// The changed mark is cleared only after a successful lock, so a failed copy is tried again at the
// next draw.
int VornPolygon::CopyVertices() {
  uint8_t* out = gVornDevice.LockVertexBuffer(&buffer_, 0, 0, count_);
  if (!out) return -1;
  const int n = VertexBytes();
  // The source stride stays 28 while the device's is n: in format 1, vertex 2 is read from byte 56
  // and written to byte 48.
  for (int i = 0; i < count_; ++i) std::memcpy(out + i * n, vertices_.get() + i * kStoredBytes, static_cast<size_t>(n));
  gVornDevice.UnlockVertexBuffer(&buffer_);
  flags_ &= ~kChanged;
  return 0;
}

// Passes format 2 alone, because SetVertex and GetVertex read and write the Screen layout.
bool VornPolygon::CheckIndex(int index) const {
  // A negative index is as far outside the array as 16.
  if (index < 0 || index >= kMaxVertices) {
    VornEngine::SetLastEngineError(-1, "Too many vertices for polygon");
    return false;
  }
  if (!(flags_ & kScreen) || !vertices_) {
    VornEngine::SetLastEngineError(-1, "Wrong vertex format");
    return false;
  }
  return true;
}

int VornPolygon::SetVertex(int index, float x, float y, float z, float u, float v, uint32_t colour) {
  if (!CheckIndex(index)) return -1;
  if (count_ < index + 1) count_ = index + 1;
  const Screen s{SpanX(x), y, z, 1.0f, colour, u, v};
  std::memcpy(vertices_.get() + index * kStoredBytes, &s, sizeof(s));
  flags_ |= kChanged;
  return 0;
}

// An index past the count but below 16 is accepted and returns whatever the memory holds; any
// output pointer may be null.
int VornPolygon::GetVertex(int index, float* x, float* y, float* z, float* u, float* v, uint32_t* colour) const {
  if (!CheckIndex(index)) return -1;
  Screen s;
  std::memcpy(&s, vertices_.get() + index * kStoredBytes, sizeof(s));
  if (x) *x = s.x;
  if (y) *y = s.y;
  if (z) *z = s.z;
  if (u) *u = s.u;
  if (v) *v = s.v;
  if (colour) *colour = s.colour;
  return 0;
}

int VornPolygon::Draw(VornBitmap* target) {
  if (count_ == 0 || !vertices_) return 0;
  if (!gVornDevice.HasDevice()) return -1;
  if (!buffer_.buffer && RebuildBuffer() != 0) return -1;
  if (!buffer_.buffer) return -1;
  if ((flags_ & kChanged) && CopyVertices() != 0) return -1;
  // Only a scene opened here is ended here, so a draw inside the caller's frame leaves that frame
  // open.
  const bool begun = !gVornDevice.SceneOpen();
  if (begun) gVornDevice.BeginScene(false);
  const bool other = target && target != gVornDevice.ScreenBitmap();
  int r = 0;
  if (other) {
    gVornDevice.SaveViewState();
    gVornDevice.SetTransform(VornDevice::kViewTransform, kIdentity);
    gVornDevice.SetTransform(VornDevice::kProjectionTransform, kBitmapProjection);
    // A failure skips the draw but not the steps below, which must still end the scene and restore
    // the target and view state.
    r = gVornDevice.SetRenderTarget(target, true);
  }
  // The vertices form a fan: count - 2 triangles.
  if (r == 0 && count_ >= 3)
    r = gVornDevice.DrawPolygon(nullptr, &buffer_, 0, count_, nullptr, texture_, word1_, word2_, 0, count_ - 2);
  if (begun) gVornDevice.EndScene(true);
  if (other) {
    gVornDevice.SetRenderTarget(nullptr, true);
    gVornDevice.RestoreViewState();
  }
  return r;
}

// ---- The device's list and the engine's operations ----

void VornDevice::LinkPolygon(VornPolygon* polygon) {
  std::lock_guard<std::recursive_mutex> lock(mu_);
  if (!polygon) return;
  for (VornPolygon* p = polygons_; p; p = p->next)
    if (p == polygon) return;
  AppendToChain(polygons_, polygon);
}

// The pointer is only compared until it is found, so a polygon that was never linked leaves the
// list unchanged.
void VornDevice::UnlinkPolygon(VornPolygon* polygon) {
  std::lock_guard<std::recursive_mutex> lock(mu_);
  for (VornPolygon* p = polygons_; p; p = p->next)
    if (p == polygon) {
      UnlinkFromChain(polygons_, polygon);
      return;
    }
}

// Format 0 creates the polygon without vertex memory, and SetFormat must follow before vertices
// are set. *out is written only on success.
int VornEngine::CreatePolygon(VornPolygon** out, int format, VornTexture* texture, uint32_t word1, uint32_t word2) {
  if (!out) {
    SetLastEngineError(-1, "Invalid parameters");
    return -1;
  }
  auto* p = new (std::nothrow) VornPolygon();
  if (!p) {
    SetLastEngineError(-1, "Out of memory for polygon");
    return -1;
  }
  if (format != 0 && p->SetFormat(format) != 0) {
    delete p;
    return -1;
  }
  if (texture) p->SetTexture(texture);
  p->SetRenderMode(word1, word2);
  gVornDevice.LinkPolygon(p);
  *out = p;
  return 0;
}

void VornEngine::FreePolygon(VornPolygon* polygon) {
  if (!polygon) return;
  gVornDevice.UnlinkPolygon(polygon);
  delete polygon;
}
