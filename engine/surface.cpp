// Device surfaces of bitmaps: creation, picture loads, copies, software blits,
// fills, lines and screen shots.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "common/byte_order.h"
#include "common/owned_string.h"
#include "engine/bitmap.h"
#include "engine/device.h"
#include "engine/maths.h"
#include "engine/view.h"
#include "platform/fs.h"
#include "platform/gfx/picture.h"

namespace {

using gfx::Format;

// A bitmap of pixel format 7 gets a 32-bit surface: the 24-bit paths below step
// by the surface's real pixel size, so they stay inside its rows.
Format SurfaceFormatFor(const VornBitmap* b) {
  // Code 7 is created as code 8. Without alpha, the 8888 and 1555 formats become their X forms of
  // the same layout; other formats pass through unchanged.
  Format f = MakeFormat(b->format == 7 ? 8 : b->format, 0);
  if (b->flags & VornBitmap::kNoAlpha) {
    if (f == Format::A8R8G8B8) f = Format::X8R8G8B8;
    if (f == Format::A1R5G5B5) f = Format::X1R5G5B5;
  }
  return f;
}

size_t PixelBytes(const gfx::Surface* s) { return static_cast<size_t>(gfx::FormatBits(s->format())) / 8; }

// Counts levels down to 1 x 1, each side halving but never below 1: 64 x 16 needs 7 levels, since
// the longer side decides.
int FullLevels(int w, int h) {
  int n = 1;
  while (w > 1 || h > 1) {
    w = std::max(1, w / 2);
    h = std::max(1, h / 2);
    ++n;
  }
  return n;
}

// A rectangle of positive size inside a width x height surface (no int overflow
// for any arguments).
bool Inside(int x, int y, int w, int h, int width, int height) {
  // The sizes are compared with the room left over, not added to the position. With width 100 and
  // x 90, a w of 10 passes and 11 fails. The earlier range tests on x and y keep the subtractions
  // from overflowing.
  return w > 0 && h > 0 && x >= 0 && y >= 0 && x <= width && y <= height && w <= width - x && h <= height - y;
}

// Clips a segment to the pixels of a width x height target (Liang-Barsky), so
// far-off or non-finite end points cost nothing; false when nothing is left.
bool ClipSegment(float ax, float ay, float bx, float by, int width, int height, int& x0, int& y0, int& x1, int& y1) {
  if (!std::isfinite(ax) || !std::isfinite(ay) || !std::isfinite(bx) || !std::isfinite(by)) return false;
  const double dx = static_cast<double>(bx) - ax, dy = static_cast<double>(by) - ay;
  // One entry for each edge: left, right, top, bottom. The segment meets edge i at the fraction q
  // / p of its length, and the last pixel, not the size, is the far edge.
  const double p[4] = {-dx, dx, -dy, dy};
  const double q[4] = {ax - 0.0, width - 1.0 - ax, ay - 0.0, height - 1.0 - ay};
  double u0 = 0.0, u1 = 1.0;
  for (int i = 0; i < 4; ++i) {
    // The segment runs parallel to this edge: it is either wholly outside it, or the edge sets no
    // limit. This also keeps zero out of the division below.
    if (p[i] == 0.0) {
      if (q[i] < 0.0) return false;
      continue;
    }
    const double t = q[i] / p[i];
    // A negative p means the segment enters across this edge, so the start moves forward;
    // otherwise it leaves and the end moves back. From x -50 to 50 in a width of 100, the left
    // edge gives 0.5, so the segment starts at x 0, and the right edge gives 1.49, which leaves
    // the end alone.
    if (p[i] < 0.0) u0 = std::max(u0, t);
    else u1 = std::min(u1, t);
  }
  if (u0 > u1) return false;
  // Inside end points keep their truncated value; clipped ones land on the edge.
  const auto coord = [](double v, int size) { return std::clamp(static_cast<int>(v), 0, size - 1); };
  x0 = coord(u0 == 0.0 ? ax : std::round(ax + u0 * dx), width);
  y0 = coord(u0 == 0.0 ? ay : std::round(ay + u0 * dy), height);
  x1 = coord(u1 == 1.0 ? bx : std::round(ax + u1 * dx), width);
  y1 = coord(u1 == 1.0 ? by : std::round(ay + u1 * dy), height);
  return true;
}

// Chooses the colour the picture loader turns transparent; 0 turns keying off. A key of 0x00FF00
// is passed as 0xFF00FF00, and a bitmap key of 0 falls back to magenta. If both flags are set, the
// keyed one wins.
uint32_t PictureKey(const VornBitmap* b, uint32_t flags) {
  if (flags & VornBitmap::kColourKeyed) return b->colour_key ? (0xFF000000u | b->colour_key) : 0xFFFF00FFu;
  if (flags & VornBitmap::kNoColourKey) return 0;
  return 0xFFFF00FFu;
}

}  // namespace

// Codes 9 to 13, which Blit treats as compressed, count as 1, and unknown codes as 0.
// Render-target choices test for 16, so all of these take the 32-bit side.
int FormatCodeBits(int code) {
  switch (code) {
    case 1: return 1;
    case 2: return 2;
    case 3:
    case 5:
    case 6: return 16;
    case 4: return 8;
    case 7: return 24;
    case 8: return 32;
    case 9:
    case 10:
    case 11:
    case 12:
    case 13: return 1;
    default: return 0;
  }
}

// ---- VornBitmap ----

VornBitmap::VornBitmap() = default;

VornBitmap::~VornBitmap() { Free(); }

// Returns the bitmap to its blank state, including flags, format and colour key, so a caller that
// needs those must save them first, as LoadPictureFromMemory does. A second call finds nothing
// left to release.
int VornBitmap::Free() {
  // Borrowed surfaces are not handed to the device; their raw pointers are merely dropped below,
  // while the owning pointers release what they hold.
  if (!borrowed) gVornDevice.FreeSurface(this);
  own_surface.reset();
  own_render_surface.reset();
  own_system_texture.reset();
  own_video_texture.reset();
  surface = render_surface = nullptr;
  system_texture = video_texture = nullptr;
  delete depth;
  depth = nullptr;
  // The companion is unhooked first and deleted last, when this object is already blank. Its
  // destructor runs Free in turn, so a chain of companions goes with it.
  VornBitmap* c = companion;
  companion = nullptr;
  flags = 0;
  width = height = bits_per_pixel = pitch = 0;
  mip_levels = 1;
  format = 6;
  colour_key = 0;
  borrowed = false;
  delete c;
  return 0;
}

// The order decides which copy is worked on when a bitmap has several kinds: the system texture
// comes before the video one. Only textures have levels above 0, so a plain surface gives null for
// them.
gfx::Surface* VornBitmap::MainSurface(int level) const {
  if (system_texture) return system_texture->level(level);
  if (video_texture) return video_texture->level(level);
  if (level != 0) return nullptr;
  if (surface) return surface;
  return render_surface;
}

// ---- Creation ----

int VornDevice::CreateSurface(VornBitmap* b, int mips) {
  // Makes every kind of surface the flags ask for, one block after another. When a block fails,
  // the surfaces made before it stay in the bitmap until it is freed.
  std::lock_guard<std::recursive_mutex> lock(mu_);
  auto fail = [this](gfx::Result r) {
    last_result_ = r;
    VornEngine::SetLastEngineError(-1, "%s - 0x%x", "Could not allocate DirectDraw surface", static_cast<unsigned>(r));
    return -1;
  };
  if (!b || !device_ || b->width <= 0 || b->height <= 0) return fail(gfx::kErrInvalidCall);
  Format f = SurfaceFormatFor(b);
  if (f == Format::Unknown) return fail(gfx::kErrInvalidCall);
  // A count of zero or less becomes 1, and one beyond the full chain is cut: 64 x 16 gets 7 levels
  // at most.
  const int levels = std::clamp(mips, 1, FullLevels(b->width, b->height));
  if (b->flags & VornBitmap::kSurface) {
    if (Check(device_->CreateImageSurface(b->width, b->height, f, b->own_surface)) != gfx::kOk) return fail(last_result_);
    b->surface = b->own_surface.get();
  }
  if (b->flags & VornBitmap::kRenderSurface) {
    if (b->flags & VornBitmap::kRenderTargetTexture) {
      const Format rt = FormatCodeBits(b->format) == 16 ? rt16_ : rt32_;
      if (rt == Format::Unknown) return fail(gfx::kErrInvalidCall);
    }
    if (Check(device_->CreateRenderTarget(b->width, b->height, f, 0, false, b->own_render_surface)) != gfx::kOk)
      return fail(last_result_);
    b->render_surface = b->own_render_surface.get();
  }
  // Both flags must be set for a texture that can be rendered into; the video flag alone falls to
  // the plain branch below.
  if ((b->flags & (VornBitmap::kRenderTargetTexture | VornBitmap::kVideoTexture)) ==
      (VornBitmap::kRenderTargetTexture | VornBitmap::kVideoTexture)) {
    Format rt = FormatCodeBits(b->format) == 16 ? rt16_ : rt32_;
    // The depth nearest the bitmap's own is preferred, but the other one is taken rather than
    // giving up.
    if (rt == Format::Unknown) rt = FormatCodeBits(b->format) == 16 ? rt32_ : rt16_;
    if (rt == Format::Unknown) {
      // No render-target format: a plain texture in the screen's format.
      b->flags = (b->flags & ~(VornBitmap::kRenderTargetTexture | VornBitmap::kVideoTexture)) | VornBitmap::kSystemTexture;
      // The screen's code replaces the bitmap's unless it is 255. The surface format must then be
      // worked out again, because the system-texture block below uses it.
      b->format = screen_format_ == 255 ? b->format : screen_format_;
      f = SurfaceFormatFor(b);
    } else {
      b->flags |= VornBitmap::kRenderTargetUsable | VornBitmap::kChanged;
      // The bitmap takes on the code of the real target format, so it may differ from what was
      // asked for.
      b->format = FormatCode(rt);
      if (Check(device_->CreateTexture(b->width, b->height, 1, gfx::kUsageRenderTarget, rt, gfx::Pool::Default,
                                       b->own_video_texture)) != gfx::kOk) {
        // A failed creation is no error here: the flags change so that the system-texture block
        // below makes the texture instead.
        b->flags = (b->flags & ~(VornBitmap::kRenderTargetTexture | VornBitmap::kVideoTexture)) | VornBitmap::kSystemTexture;
        f = SurfaceFormatFor(b);
      } else {
        b->video_texture = b->own_video_texture.get();
        if (!(b->flags & VornBitmap::kNoDepth)) {
          // Its own depth bitmap; without a usable depth format it goes without.
          const int ord = device_->adapter();
          // Tried from the deepest down; the first format that both matches the target and can be
          // created wins.
          for (Format df : {Format::D32, Format::D24X8, Format::D16}) {
            if (!system_ || !system_->CheckDepthStencilMatch(ord, Format::X8R8G8B8, rt, df)) continue;
            auto d = std::make_unique<VornBitmap>();
            if (device_->CreateDepthStencilSurface(b->width, b->height, df, 0, d->own_render_surface) != gfx::kOk)
              continue;
            // Held as a render surface, so MainSurface returns it when SetRenderTarget looks for
            // the depth to bind.
            d->render_surface = d->own_render_surface.get();
            d->width = b->width;
            d->height = b->height;
            d->flags = VornBitmap::kRenderSurface;
            // Ownership passes to the raw pointer, which Free deletes.
            b->depth = d.release();
            break;
          }
        }
        // A new target starts as zero bytes, so using it before its first clear does not show
        // stale memory.
        if (b->video_texture->level(0)) std::memset(b->video_texture->level(0)->bits(), 0, b->video_texture->level(0)->byte_size());
      }
    }
  } else if (b->flags & VornBitmap::kVideoTexture) {
    if (Check(device_->CreateTexture(b->width, b->height, levels, 0, f, gfx::Pool::Default, b->own_video_texture)) !=
        gfx::kOk)
      return fail(last_result_);
    b->video_texture = b->own_video_texture.get();
  }
  if (b->flags & VornBitmap::kSystemTexture) {
    if (Check(device_->CreateTexture(b->width, b->height, levels, 0, f, gfx::Pool::SystemMem, b->own_system_texture)) !=
        gfx::kOk)
      return fail(last_result_);
    b->system_texture = b->own_system_texture.get();
  }
  // Read back from the texture actually made, system copy first as in MainSurface. A render target
  // has one level whatever was asked.
  b->mip_levels = b->system_texture ? b->system_texture->levels() : b->video_texture ? b->video_texture->levels() : 1;
  // This follows the format code, not the surface: code 7 reports 24 although its surface has 32
  // bits a pixel.
  b->bits_per_pixel = FormatCodeBits(b->format);
  return 0;
}

// Drops the surfaces only. Size, format, flags and the depth bitmap stay, so CreateSurface can
// build the same bitmap again.
int VornDevice::FreeSurface(VornBitmap* b) {
  std::lock_guard<std::recursive_mutex> lock(mu_);
  if (!b) return 0;
  b->own_surface.reset();
  b->own_render_surface.reset();
  b->own_system_texture.reset();
  b->own_video_texture.reset();
  b->surface = b->render_surface = nullptr;
  b->system_texture = b->video_texture = nullptr;
  return 0;
}

// ---- Pictures ----

int VornDevice::GetPictureInfo(const uint8_t* data, size_t size, const char* name, int* width, int* height,
                               int* format, int* mips) {
  std::vector<uint8_t> bytes;
  // A size of 0 means the picture is read from the named file and the data argument is ignored.
  // The buffer is declared outside this block because data points into it until the end.
  if (size == 0) {
    if (!name || VornEngine::ReadWholeFile(name, bytes) != 0) {
      VornEngine::SetLastEngineError(-1, "Could not get image file info");
      return -1;
    }
    data = bytes.data();
    size = bytes.size();
  }
  gfx::PictureInfo info;
  if (!data || gfx::GetPictureInfo(data, size, info) != gfx::kOk) {
    // A DDS whose size does not match its header is reported as such.
    if (data && size >= 4 && std::memcmp(data, "DDS ", 4) == 0)
      VornEngine::SetLastEngineError(-1, "DDS file size error for file");
    else
      VornEngine::SetLastEngineError(-1, "Could not get image file info");
    return -1;
  }
  if (info.type == gfx::PictureType::Dds) {
    // The whole chain must be there, exactly.
    size_t need = 128;
    int w = info.width, h = info.height;
    for (int i = 0; i < info.mip_levels; ++i) {
      const uint8_t* p;
      size_t n;
      if (gfx::DdsLevelBytes(data, size, i, &p, &n) != gfx::kOk) {
        VornEngine::SetLastEngineError(-1, "DDS file size error for file");
        return -1;
      }
      need += n;
      w = std::max(1, w / 2);
      h = std::max(1, h / 2);
    }
    // The header's 128 bytes plus all levels must equal the size, so extra bytes are refused as
    // well as missing ones. A single level of 8 bytes needs a file of exactly 136.
    if (need != size) {
      VornEngine::SetLastEngineError(-1, "DDS file size error for file");
      return -1;
    }
  }
  // Any of the result pointers may be null, and none is written on failure.
  if (width) *width = info.width;
  if (height) *height = info.height;
  // Palettised pictures are expanded: the device has no palettes.
  if (format) *format = info.format == Format::P8 ? 8 : FormatCode(info.format);
  if (mips) *mips = info.mip_levels;
  return 0;
}

// Level 0 rebuilds the bitmap from the picture, while a higher level is loaded into surfaces that
// must already exist. Level 0 therefore has to be loaded first.
int VornDevice::LoadPictureFromMemory(const uint8_t* data, size_t size, VornBitmap* b, uint32_t flags, int level) {
  std::lock_guard<std::recursive_mutex> lock(mu_);
  if (!b || !data) return -1;
  int w = 0, h = 0, f = 0, mips = 1;
  if (GetPictureInfo(data, size, nullptr, &w, &h, &f, &mips) != 0) return -1;
  // With both fit sides set, the bitmap is created at the size the decoder will deliver for that
  // box, not at the picture's full size.
  if (b->fit_width > 0 && b->fit_height > 0) {
    gfx::PictureInfo info;
    if (gfx::GetPictureInfo(data, size, info) == gfx::kOk) gfx::DecodedSize(info, b->fit_width, b->fit_height, &w, &h);
  }
  // Worked out before Free, which clears the bitmap's colour key; the key itself is saved and put
  // back below for the same reason.
  const uint32_t key = PictureKey(b, flags);
  if (level == 0) {
    const uint32_t colour_key = b->colour_key;
    b->Free();
    b->width = w;
    b->height = h;
    b->flags = flags;
    b->format = f;
    b->colour_key = colour_key;
    // Flags that name no kind of surface get a plain one, as CreateSurface would otherwise make
    // nothing to load into.
    if (!(b->flags & VornBitmap::kKinds)) b->flags |= VornBitmap::kSurface;
    if (CreateSurface(b, mips) != 0) return -1;
  }
  gfx::Surface* target = b->MainSurface(level);
  if (!target) {
    VornEngine::SetLastEngineError(-1, "Invalid parameters");
    return -1;
  }
  // A level the picture does not hold is loaded from its level 0: asking for level 2 of a
  // one-level picture reads level 0.
  const int src_level = level < mips ? level : 0;
  if (Check(gfx::LoadSurfaceFromMemory(*target, nullptr, data, size, src_level, gfx::Filter::None, key)) != gfx::kOk) {
    VornEngine::SetLastEngineError(-1, "%s - 0x%x", "Error loading picture", static_cast<unsigned>(last_result_));
    return -1;
  }
  // The flag is cleared, not set, once new pixels are in, as in CopySurface, Blit, FillRect and
  // DrawLines.
  b->flags &= ~VornBitmap::kChanged;
  return 0;
}

int VornDevice::LoadPictureFromBitmap(VornBitmap* src, uint32_t, VornBitmap* dst, uint32_t dst_flags,
                                      uint32_t options) {
  std::lock_guard<std::recursive_mutex> lock(mu_);
  if (!src || !dst) return -1;
  // The flags go in first because CreateSurface reads them. When the surfaces are missing, the
  // caller must have set width, height and format, or creation fails. Surfaces that exist are kept
  // as they are.
  dst->flags = dst_flags;
  if (!dst->MainSurface() && CreateSurface(dst, dst->mip_levels) != 0) return -1;
  // The target now has its surfaces, but its pixels are not filled.
  if (options & 1) return 0;  // told not to convert
  const uint32_t key = (dst_flags & VornBitmap::kColourKeyed) ? 0xFF000000u : 0xFFFF00FFu;
  const int levels = (dst_flags & VornBitmap::kCopyAllLevels) ? dst->mip_levels : 1;
  for (int i = 0; i < levels; ++i) {
    gfx::Surface* s = src->MainSurface(i);
    gfx::Surface* d = dst->MainSurface(i);
    // The first level that either side lacks ends the copy quietly; the call still succeeds.
    if (!s || !d) break;
    if (Check(gfx::LoadSurfaceFromSurface(*d, nullptr, *s, nullptr, gfx::Filter::Triangle, key)) != gfx::kOk) {
      VornEngine::SetLastEngineError(-1, "%s - 0x%x", "Error converting picture", static_cast<unsigned>(last_result_));
      return -1;
    }
  }
  // Each level is shrunk from the one just above it, so the loop must run upwards from the last
  // copied level. When all levels were copied there is nothing left to build.
  if ((dst_flags & VornBitmap::kBuildMips) && dst->mip_levels > 1) {
    for (int i = levels; i < dst->mip_levels; ++i) {
      gfx::Surface* s = dst->MainSurface(i - 1);
      gfx::Surface* d = dst->MainSurface(i);
      if (!s || !d) break;
      if (Check(gfx::LoadSurfaceFromSurface(*d, nullptr, *s, nullptr, gfx::Filter::Box, 0)) != gfx::kOk) return -1;
    }
  }
  return 0;
}

int VornDevice::CopySurface(VornBitmap* src, VornBitmap* dst) {
  std::lock_guard<std::recursive_mutex> lock(mu_);
  gfx::Surface* s = src ? src->MainSurface() : nullptr;
  gfx::Surface* d = dst ? dst->MainSurface() : nullptr;
  // Null bitmaps and bitmaps without a surface end here too, with the same error. The key of 0
  // means that every pixel is copied.
  if (!s || !d || Check(gfx::LoadSurfaceFromSurface(*d, nullptr, *s, nullptr, gfx::Filter::None, 0)) != gfx::kOk) {
    VornEngine::SetLastEngineError(-1, "Invalid parameters");
    return -1;
  }
  dst->flags &= ~VornBitmap::kChanged;
  return 0;
}

// The mutex is held only during the call, not until the unlock. The caller must finish with
// UnlockSurface on the same level, and step rows by the pitch stored in the bitmap, which may
// exceed the width in bytes.
uint8_t* VornDevice::LockSurface(VornBitmap* b, int level, uint32_t flags) {
  std::lock_guard<std::recursive_mutex> lock(mu_);
  gfx::Surface* s = b ? b->MainSurface(level) : nullptr;
  if (!s) return nullptr;
  size_t pitch = 0;
  uint8_t* p = s->Lock(nullptr, (flags & 0x100) ? gfx::kLockReadOnly : 0, &pitch);
  if (p) b->pitch = static_cast<int>(pitch);
  return p;
}

void VornDevice::UnlockSurface(VornBitmap* b, int level) {
  std::lock_guard<std::recursive_mutex> lock(mu_);
  if (gfx::Surface* s = b ? b->MainSurface(level) : nullptr) s->Unlock();
}

// ---- Blits and fills ----

uint16_t VornDevice::ColourTo16(int format, uint32_t c) {
  // Drops the low bits of each channel, and alpha. 0xFF8040 becomes 0xFC08 in format 6 (31, 32, 8)
  // and 0x7E08 in format 5 (31, 16, 8), whose top bit stays 0. Other formats give 0, so callers
  // must handle them separately.
  const uint32_t r = (c >> 16) & 0xFF, g = (c >> 8) & 0xFF, b = c & 0xFF;
  if (format == 6) return static_cast<uint16_t>((r >> 3) << 11 | (g >> 2) << 5 | (b >> 3));
  if (format == 5) return static_cast<uint16_t>((r >> 3) << 10 | (g >> 3) << 5 | (b >> 3));
  return 0;
}

// Takes one of three ways: a device copy for equal formats when no key applies or the pixels are
// not to be walked, a converting load for different formats, and otherwise a walk over the pixels
// that leaves out those matching the key. Nothing is scaled.
int VornDevice::Blit(VornBitmap* src, int sx, int sy, VornBitmap* dst, int dx, int dy, int width, int height,
                     int32_t colour_key) {
  std::lock_guard<std::recursive_mutex> lock(mu_);
  gfx::Surface* s = src ? src->MainSurface() : nullptr;
  gfx::Surface* d = dst ? dst->MainSurface() : nullptr;
  // Rectangles are refused, not clipped, when any part lies outside either surface, and the
  // pointer steps below rely on that.
  if (!s || !d || !Inside(sx, sy, width, height, s->width(), s->height()) ||
      !Inside(dx, dy, width, height, d->width(), d->height())) {
    VornEngine::SetLastEngineError(-1, "Invalid parameters");
    return -1;
  }
  const gfx::Rect sr{sx, sy, sx + width, sy + height};
  const bool same = s->format() == d->format();
  const bool compressed = src->format > 8 || dst->format > 8;
  const bool device_only = (src->flags & 0xA) && !(src->flags & 0x5);
  if (same && (colour_key == -2 || compressed || device_only)) {
    if (!device_ || Check(device_->CopyRects(s, &sr, d, dx, dy)) != gfx::kOk) {
      VornEngine::SetLastEngineError(-1, "Invalid parameters");
      return -1;
    }
  } else if (!same) {
    const gfx::Rect dr{dx, dy, dx + width, dy + height};
    // The colour key plays no part when formats differ; the loader gets 0 and copies every pixel.
    if (Check(gfx::LoadSurfaceFromSurface(*d, &dr, *s, &sr, gfx::Filter::None, 0)) != gfx::kOk) {
      VornEngine::SetLastEngineError(-1, "Invalid parameters");
      return -1;
    }
  } else {
    const size_t bpp = PixelBytes(s);
    const size_t sp = s->pitch(), dp = d->pitch();
    const uint8_t* sb = s->bits() + static_cast<size_t>(sy) * sp + static_cast<size_t>(sx) * bpp;
    uint8_t* db = d->bits() + static_cast<size_t>(dy) * dp + static_cast<size_t>(dx) * bpp;
    const uint32_t key = static_cast<uint32_t>(colour_key);
    // The blitter follows the surface's real pixel size, so no row is read or
    // written past its end whatever the bitmap's format code says.
    if (bpp >= 3) {
      // 24-bit keyed copy compares the low 24 bits; on a 32-bit surface it steps
      // four bytes a pixel. The 32-bit copy: -1 copies everything.
      const bool rule24 = bpp == 3 || src->format == 7;
      // A key of 0x00FFFFFF therefore copies everything under the 24-bit rule, but on a 32-bit
      // picture it leaves out white pixels; there only -1 copies all.
      const bool all = rule24 ? (key & 0xFFFFFF) == 0xFFFFFF : key == 0xFFFFFFFFu;
      for (int y = 0; y < height; ++y) {
        const uint8_t* sr8 = sb + static_cast<size_t>(y) * sp;
        uint8_t* dr8 = db + static_cast<size_t>(y) * dp;
        if (all) {
          // Source and destination may be the same bitmap and overlap within a row, which memmove
          // allows.
          std::memmove(dr8, sr8, static_cast<size_t>(width) * bpp);
          continue;
        }
        for (int x = 0; x < width; ++x) {
          const uint8_t* p = sr8 + static_cast<size_t>(x) * bpp;
          // Only blue, green and red are compared, so a pixel matches the key whatever its fourth
          // byte; that byte is still copied along with the others.
          const uint32_t v = static_cast<uint32_t>(p[0]) | p[1] << 8 | p[2] << 16;
          if (v != (key & 0xFFFFFF)) std::memcpy(dr8 + static_cast<size_t>(x) * bpp, p, bpp);
        }
      }
    } else if (bpp == 2) {
      // Only the low 16 bits of the key count here, and it must be in the surface's own 16-bit
      // layout. 0xFFFF, and so -1, copies every pixel.
      const uint16_t k16 = static_cast<uint16_t>(key);
      for (int y = 0; y < height; ++y) {
        const uint8_t* sr8 = sb + static_cast<size_t>(y) * sp;
        uint8_t* dr8 = db + static_cast<size_t>(y) * dp;
        if (k16 == 0xFFFF) {
          std::memmove(dr8, sr8, static_cast<size_t>(width) * 2);
          continue;
        }
        for (int x = 0; x < width; ++x) {
          const uint16_t v = ReadU16(sr8 + 2 * x);
          if (v != k16) std::memcpy(dr8 + 2 * x, sr8 + 2 * x, 2);
        }
      }
    } else {
      // Palettised surfaces have no 16-bit rows to walk.
      VornEngine::SetLastEngineError(-1, "Invalid parameters");
      return -1;
    }
  }
  dst->flags &= ~VornBitmap::kChanged;
  return 0;
}

// A usable render-target texture is filled by a device clear, other bitmaps by writing their
// pixels. The first way clips the rectangle; the second refuses one that reaches outside.
int VornDevice::FillRect(VornBitmap* b, int x, int y, int width, int height, uint32_t argb) {
  std::lock_guard<std::recursive_mutex> lock(mu_);
  if (!b) return -1;
  if ((b->flags & (VornBitmap::kRenderTargetTexture | VornBitmap::kVideoTexture)) ==
          (VornBitmap::kRenderTargetTexture | VornBitmap::kVideoTexture) &&
      (b->flags & VornBitmap::kRenderTargetUsable) && device_) {
    gfx::Surface* rt = b->video_texture ? b->video_texture->level(0) : nullptr;
    // The current target and depth are remembered and bound again after the clear, so a fill in
    // the middle of drawing does not redirect it. A failed switch returns before anything is
    // cleared.
    gfx::Surface* old = device_->GetRenderTarget();
    gfx::Surface* old_depth = device_->GetDepthStencil();
    if (!rt || device_->SetRenderTarget(rt, nullptr) != gfx::kOk) return -1;
    // Clear clips the rectangle to the target; its far edges must not overflow.
    const auto edge = [](int from, int size) {
      // From 10 with a size of 2147483647 the sum would pass the int range, so it is taken in 64
      // bits and held at the maximum.
      return static_cast<int>(std::min<int64_t>(static_cast<int64_t>(from) + size, INT32_MAX));
    };
    const gfx::Rect r{x, y, edge(x, width), edge(y, height)};
    device_->Clear(&r, argb);
    device_->SetRenderTarget(old, old_depth);
    b->flags &= ~VornBitmap::kChanged;
    return 0;
  }
  gfx::Surface* s = b->MainSurface();
  if (!s || !Inside(x, y, width, height, s->width(), s->height()) || gfx::IsCompressed(s->format()) ||
      s->format() == Format::P8) {
    VornEngine::SetLastEngineError(-1, "Invalid parameters");
    return -1;
  }
  const size_t bpp = PixelBytes(s);
  uint8_t pixel[4] = {};
  // Format 3 is packed by the pixel writer because ColourTo16 knows only formats 5 and 6 and would
  // give 0.
  if (b->format == 3) {
    gfx::WritePixel(Format::A4R4G4B4, pixel, argb);
  } else if (bpp == 2) {
    WriteU16(pixel, ColourTo16(b->format, argb));
  } else {
    // A 24-bit picture on its 32-bit surface is opaque.
    const uint32_t c = b->format == 7 ? (argb | 0xFF000000u) : argb;
    // Lowest byte first, as the surface stores it: 0x11223344 becomes 44 33 22 11. The copy below
    // takes only as many bytes as a pixel has.
    for (size_t k = 0; k < 4; ++k) pixel[k] = static_cast<uint8_t>(c >> (8 * k));
  }
  for (int row = y; row < y + height; ++row) {
    uint8_t* p = s->bits() + static_cast<size_t>(row) * s->pitch() + static_cast<size_t>(x) * bpp;
    for (int col = 0; col < width; ++col, p += bpp) std::memcpy(p, pixel, bpp);
  }
  b->flags &= ~VornBitmap::kChanged;
  return 0;
}

// Null selects the back buffer with the screen's size and depth. A bitmap's video texture is
// preferred to its render surface, and one with neither is refused before the device is touched.
int VornDevice::SetRenderTarget(VornBitmap* bitmap, bool set_viewport) {
  std::lock_guard<std::recursive_mutex> lock(mu_);
  if (!device_) return -1;
  gfx::Surface* colour = nullptr;
  gfx::Surface* depth = depth_surface_.get();
  int w = screen_width_, h = screen_height_;
  if (bitmap) {
    colour = bitmap->video_texture ? bitmap->video_texture->level(0) : bitmap->render_surface;
    if (!colour) return -1;
    // No depth if the flag says so, else the bitmap's own, else the screen's shared one.
    depth = (bitmap->flags & VornBitmap::kNoDepth) ? nullptr
            : bitmap->depth                         ? bitmap->depth->MainSurface()
                                                    : depth_surface_.get();
    // A depth surface must cover the whole target. A 1024 x 1024 texture cannot use the depth of
    // an 800 x 600 screen, so it is drawn without one.
    if (depth && (depth->width() < colour->width() || depth->height() < colour->height())) depth = nullptr;
    w = colour->width();
    h = colour->height();
  } else {
    colour = device_->GetBackBuffer();
  }
  if (device_->SetRenderTarget(colour, depth) != gfx::kOk) return -1;
  if (set_viewport) device_->SetViewport(0, 0, w, h, 0.0f, 1.0f);
  return 0;
}

// ---- Lines ----

void VornBitmap::DrawLines(const LinePoint* seg, uint32_t colour, int count) {
  if (!seg || count <= 0) return;
  // The device's mutex guards the pixels, as in the device's own methods; it is recursive, so a
  // caller may already hold it.
  std::lock_guard<std::recursive_mutex> lock(gVornDevice.mutex());
  gfx::Surface* s = MainSurface();
  if (!s || gfx::IsCompressed(s->format()) || s->format() == Format::P8) return;
  const size_t bpp = PixelBytes(s);
  auto plot = [&](int x, int y, uint32_t c) {
    if (x < 0 || y < 0 || x >= s->width() || y >= s->height()) return;  // never outside the target
    uint8_t* p = s->bits() + static_cast<size_t>(y) * s->pitch() + static_cast<size_t>(x) * bpp;
    // ColourTo16 handles only the 16-bit formats 5 and 6, so format 3 goes through the general
    // writer.
    if (bpp == 2 && format != 3) {
      WriteU16(p, VornDevice::ColourTo16(format, c));
    } else {
      gfx::WritePixel(s->format(), p, c);
    }
  };
  // Every segment of the list is drawn, not only the first.
  for (int i = 0; i < count; ++i) {
    const LinePoint& a = seg[2 * i];
    const LinePoint& b = seg[2 * i + 1];
    // With per-point colours the whole segment takes its first point's colour; nothing is blended
    // towards the second.
    const uint32_t c = colour == kPerPointColour ? a.colour : colour;
    int x0, y0, x1, y1;
    if (!ClipSegment(a.x, a.y, b.x, b.y, s->width(), s->height(), x0, y0, x1, y1)) continue;
    // Bresenham's walk with dy held negative. From (0,0) to (4,2), dx is 4, dy -2 and err 2, and
    // the pixels are (0,0), (1,1), (2,1), (3,2), (4,2). Both ends are drawn, so a segment of no
    // length still gives one pixel.
    const int dx = std::abs(x1 - x0), dy = -std::abs(y1 - y0);
    const int stx = x0 < x1 ? 1 : -1, sty = y0 < y1 ? 1 : -1;
    int err = dx + dy;
    for (;;) {
      plot(x0, y0, c);
      if (x0 == x1 && y0 == y1) break;
      // Doubled once before both tests, so the x step does not alter the decision on the y step.
      // Both may happen in one turn, which is a diagonal move.
      const int e2 = 2 * err;
      if (e2 >= dy) {
        err += dy;
        x0 += stx;
      }
      if (e2 <= dx) {
        err += dx;
        y0 += sty;
      }
    }
  }
  flags &= ~kChanged;
}

void VornBitmap::DrawLineList(const VornView* view, const LinePoint* seg, uint32_t colour, int count) {
  // Without a view the points are already in pixels and are drawn as they stand.
  if (!view) {
    DrawLines(seg, colour, count);
    return;
  }
  if (!seg || count <= 0) return;
  // Projected in batches; a segment crossing the near plane keeps its front part.
  constexpr int kBatch = 512;
  LinePoint screen[2 * kBatch];
  // The projection divides by z, so the near distance must be above zero even if the view's is
  // not.
  const float near = view->near_clip > 0.0f ? view->near_clip : 1e-3f;
  for (int first = 0; first < count; first += kBatch) {
    const int n = std::min(kBatch, count - first);
    int kept = 0;
    for (int i = 0; i < n; ++i) {
      const LinePoint& a = seg[2 * (first + i)];
      const LinePoint& b = seg[2 * (first + i) + 1];
      VornVec3 pa, pb;
      Transform().TransformPoint(VornVec3{a.x, a.y, a.z}, pa, view->view_matrix);
      Transform().TransformPoint(VornVec3{b.x, b.y, b.z}, pb, view->view_matrix);
      if (pa.z < near && pb.z < near) continue;
      if (pa.z < near || pb.z < near) {
        VornVec3& behind = pa.z < near ? pa : pb;
        const VornVec3& front = pa.z < near ? pb : pa;
        // Moves the hidden end along the segment onto the near plane. With near 1, the front at z
        // 3 and the other at -1, t is 0.5, the midpoint. The two depths lie on opposite sides of
        // the plane, so the divisor cannot be zero.
        const float t = (near - front.z) / (behind.z - front.z);
        behind = VornVec3{front.x + t * (behind.x - front.x), front.y + t * (behind.y - front.y), near};
      }
      const auto project = [view](const VornVec3& p, const LinePoint& from) {
        // Height is subtracted because rows count downwards while the view's y points up.
        return LinePoint{view->centre_xf + p.x * view->scale_x / p.z, view->centre_yf - p.y * view->scale_y / p.z,
                         p.z, from.colour};
      };
      // Packed by the number kept, not by i, so dropped segments leave no gaps in the list handed
      // to DrawLines.
      screen[2 * kept] = project(pa, a);
      screen[2 * kept + 1] = project(pb, b);
      ++kept;
    }
    DrawLines(screen, colour, kept);
  }
}

// ---- Screen shots ----

namespace {

// The highest number of an existing "GRAB_<digits>.BMP" in a folder, or -1.
int HighestGrab(const char* folder) {
  std::vector<plat::DirEntry> entries;
  if (!plat::ListDir(folder && *folder ? folder : ".", entries)) return -1;
  int best = -1;
  for (const auto& e : entries) {
    const std::string& n = e.name;
    // Twelve characters are the shortest match: five of prefix, three digits and four of
    // extension. The length test comes first so the substrings stay in range.
    if (n.size() < 12 || plat::CompareNoCase(n.substr(0, 5).c_str(), "GRAB_") != 0 ||
        plat::CompareNoCase(n.substr(n.size() - 4).c_str(), ".BMP") != 0)
      continue;
    // Taking nine off the length leaves the digits: GRAB_007.BMP has 12 characters, so three
    // remain and give 7. At most nine digits are accepted, which always fit an int.
    const std::string digits = n.substr(5, n.size() - 9);
    if (digits.size() < 3 || digits.size() > 9 ||
        !std::all_of(digits.begin(), digits.end(), [](char ch) { return ch >= '0' && ch <= '9'; }))
      continue;
    best = std::max(best, std::stoi(digits));
  }
  return best;
}


}  // namespace

int VornBitmap::SaveScreenshot(VornBitmap* source, int x, int y, int width, int height, const char* folder) {
  std::lock_guard<std::recursive_mutex> lock(gVornDevice.mutex());
  gfx::Surface* s = source ? source->MainSurface() : nullptr;
  if (!s || !Inside(x, y, width, height, s->width(), s->height())) {
    VornEngine::SetLastEngineError(-1, "Invalid parameters");
    return -1;
  }
  // Never overwrite an earlier shot: continue past the highest one in the folder.
  const int n = std::max(gVornDevice.screenshot_counter, HighestGrab(folder) + 1);
  // The counter moves on before the file is opened, so a failed shot uses up its number.
  gVornDevice.screenshot_counter = n + 1;
  char path[1024];
  // The folder is joined as it stands, so it must end with its own separator.
  if (folder && *folder) FormatBounded(path, sizeof(path) - 1, "%sGRAB_%.3d.BMP", folder, n);
  else FormatBounded(path, sizeof(path) - 1, "GRAB_%.3d.BMP", n);
  FILE* f = plat::OpenFile(path, "wb");
  if (!f) {
    VornEngine::SetLastEngineError(-1, "Error opening bitmap file %s", path);
    return -1;
  }
  // Bitmap rows are padded to a multiple of four bytes: 5 pixels take 15 bytes and are stored in
  // 16, while 4 pixels need exactly 12.
  const size_t row = (static_cast<size_t>(width) * 3 + 3) & ~static_cast<size_t>(3);
  uint8_t header[54] = {};
  header[0] = 'B';
  header[1] = 'M';
  // The two headers plus the padded rows: 5 x 2 pixels make 54 + 32 = 86 bytes.
  WriteU32(header + 2, static_cast<uint32_t>(54 + row * static_cast<size_t>(height)));
  WriteU32(header + 10, 54);
  WriteU32(header + 14, 40);
  WriteU32(header + 18, static_cast<uint32_t>(width));
  // A positive height means the rows are stored bottom first, which is why the loop below runs
  // from the last row up.
  WriteU32(header + 22, static_cast<uint32_t>(height));
  WriteU16(header + 26, 1);
  WriteU16(header + 28, 24);
  // Pixels per metre, about 94 to the inch.
  WriteU32(header + 38, 3700);
  WriteU32(header + 42, 3700);
  bool ok = std::fwrite(header, 1, sizeof(header), f) == sizeof(header);
  // A copy of the rectangle in the source's own format, then converted a pixel
  // at a time to blue, green, red.
  std::unique_ptr<gfx::Surface> temp = std::make_unique<gfx::Surface>(s->format(), width, height, gfx::Pool::SystemMem, 0, 0, true);
  const size_t bpp = PixelBytes(s);
  // Copied row by row because the two surfaces may have different pitches.
  for (int r = 0; r < height; ++r)
    std::memcpy(temp->bits() + static_cast<size_t>(r) * temp->pitch(),
                s->bits() + static_cast<size_t>(y + r) * s->pitch() + static_cast<size_t>(x) * bpp,
                static_cast<size_t>(width) * bpp);
  // Cleared once; the pixel loop never touches the padding at the end, so it stays zero in every
  // row.
  std::vector<uint8_t> line(row, 0);
  const int fmt = source->format;
  for (int r = height - 1; ok && r >= 0; --r) {
    const uint8_t* p = temp->bits() + static_cast<size_t>(r) * temp->pitch();
    for (int c = 0; c < width; ++c, p += bpp) {
      uint8_t* o = line.data() + static_cast<size_t>(c) * 3;
      if (bpp == 2 && (fmt == 5 || fmt == 6)) {
        const uint32_t v = ReadU16(p);
        // The shift pushes the green bits out of the byte and leaves blue's five bits on top. In
        // format 6, 0xFC08 comes out as red F8, green 80, blue 40: the low bits lost in 16-bit
        // storage stay zero.
        o[0] = static_cast<uint8_t>(p[0] << 3);
        o[1] = static_cast<uint8_t>(fmt == 5 ? (v >> 2) & 0xF8 : (v >> 3) & 0xFC);
        o[2] = static_cast<uint8_t>(fmt == 5 ? (v >> 7) & 0xF8 : p[1] & 0xF8);
      } else if (bpp >= 3) {
        // These surfaces already hold blue, green, red in that order; a fourth byte is left out.
        o[0] = p[0];
        o[1] = p[1];
        o[2] = p[2];
      } else {
        const uint32_t v = gfx::ReadPixel(s->format(), p);
        o[0] = static_cast<uint8_t>(v);
        o[1] = static_cast<uint8_t>(v >> 8);
        o[2] = static_cast<uint8_t>(v >> 16);
      }
    }
    ok = std::fwrite(line.data(), 1, row, f) == row;
  }
  // Buffered data may fail to reach the disk only at the close, so its result counts as well. The
  // file is closed even after a failed write, and a partial file is left in place.
  if (std::fclose(f) != 0) ok = false;
  if (!ok) {
    VornEngine::SetLastEngineError(-1, "Error writing bitmap file %s", path);
    return -1;
  }
  return 0;
}
