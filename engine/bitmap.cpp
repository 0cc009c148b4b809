/*
 * Creates bitmaps, fills them from picture files, and copies, fills or reads their pixels, leaving
 * the surface work to gVornDevice. In LoadFile, the longest path, LocateFile decodes the picture
 * into a temporary bitmap, SetFormat and CreateSurface prepare this one, and the pixels are then
 * converted level by level. Format, size and flags live in the object and are set before
 * CreateSurface is called on it.
 */
#include "engine/bitmap.h"

#include <algorithm>
#include <cstring>

#include "common/owned_string.h"
#include "engine/device.h"
#include "engine/mas.h"
#include "engine/engine_state.h"
#include "platform/fs.h"
#include "platform/gfx/picture.h"

namespace {

constexpr size_t kMaxNameChars = 767;

std::string CutName(const char* name) {
  std::string s = name ? name : "";
  if (s.size() > kMaxNameChars) s.resize(kMaxNameChars);
  return UpperCopy(s.c_str());
}

}  // namespace

int VornBitmap::SetFormat(int fmt, uint32_t f) {
  // Format 0 asks for the screen's format, which needs a device. With the 0x8000 bit, 0 is
  // accepted as it is and stored below as 255, the code for no format.
  if (fmt == 0 && !(f & 0x8000)) {
    fmt = gVornDevice.HasDevice() ? gVornDevice.ScreenFormat() : 255;
    if (fmt == 255) {
      VornEngine::SetLastEngineError(-1, "Undefined video format");
      return -1;
    }
  }
  const int bits = FormatCodeBits(fmt);
  // A code with no known bit depth is not an error: the bitmap is marked as having no format and
  // the call succeeds.
  if (bits == 0 && fmt != 0) {
    format = 255;
    bits_per_pixel = 0;
    return 0;
  }
  format = fmt == 0 ? 255 : fmt;
  bits_per_pixel = bits;
  return 0;
}

int VornBitmap::Create(int w, int h, int fmt, uint32_t f, int levels) {
  if (SetFormat(fmt, f) != 0) return -1;
  width = w;
  height = h;
  flags = f;
  mip_levels = std::max(1, levels);
  // Without a kind bit only the description is recorded and no surface is made.
  if (!(flags & kKinds)) return 0;
  return gVornDevice.CreateSurface(this, mip_levels);
}

int VornBitmap::ReadFileToMemory(const char* name, std::vector<uint8_t>* data) {
  if (!data) {
    VornEngine::SetLastEngineError(-1, "Invalid mem file pointer for %s", name ? name : "");
    return -1;
  }
  // An empty name succeeds and leaves data alone, so LoadInfo can describe bytes the caller has
  // already put there.
  if (!name || !*name) return 0;
  const std::string upper = CutName(name);
  const int r = VornEngine::ReadWholeFile(upper.c_str(), *data);
  // -2 tells a file that was not found from other failures, which pass through unchanged.
  if (r == -2) {
    VornEngine::SetLastEngineError(-2, "Could not locate bitmap file %s", upper.c_str());
    return -2;
  }
  return r;
}

int VornBitmap::LoadInfo(const char* name, int* w, int* h, int* fmt, int* levels, std::vector<uint8_t>* data) {
  std::vector<uint8_t> local;
  // When the caller gives a vector, the file's bytes stay in it and need not be read again.
  std::vector<uint8_t>& bytes = data ? *data : local;
  const int r = ReadFileToMemory(name, &bytes);
  if (r != 0) return r;
  return gVornDevice.GetPictureInfo(bytes.data(), bytes.size(), nullptr, w, h, fmt, levels);
}

int VornBitmap::LocateFile(const char* name) {
  // These cases fail without setting an error message.
  if (!name || !*name || !gVornDevice.HasDevice()) return -1;
  const std::string upper = CutName(name);
  FoundFile found;
  const int r = VornEngine::LocateFile(upper.c_str(), found);
  // Each path that did not open leaves its line; the last one stays.
  if (!found.missed.empty()) VornEngine::SetLastEngineError(-2, "Error opening bitmap file %s", found.missed.c_str());
  if (r != 0) {
    VornEngine::SetLastEngineError(-1, "Could not locate bitmap file %s", found.path.c_str());
    return -1;
  }
  if (found.archive) {
    return found.archive->ExtractToBitmap(this, upper.c_str()) == 0 ? 0 : -1;
  }
  std::vector<uint8_t> bytes;
  // The bitmap's own flags go to the decoder, which is why LoadFile sets them on its temporary
  // before calling here.
  if (VornEngine::ReadFoundFile(found, upper.c_str(), bytes) != 0 ||
      gVornDevice.LoadPictureFromMemory(bytes.data(), bytes.size(), this, flags, 0) != 0) {
    VornEngine::SetLastEngineError(-1, "Error loading bit map %s", found.path.c_str());
    return -1;
  }
  return 0;
}

int VornBitmap::LoadFile(const char* name, int w, int h, int fmt, uint32_t f) {
  if (!(f & kKinds)) return 0;
  // The picture is decoded into a temporary, so a missing or unreadable file leaves this bitmap's
  // format, size and flags as they were.
  VornBitmap temp;
  temp.colour_key = (f & kColourKeyed) ? colour_key : 0;
  const uint32_t key_flags = f & (kColourKeyed | kNoColourKey);
  // mip_levels is the count this bitmap already has, so level files are read only if it was set
  // above 1 before the call.
  if (f & kCopyAllLevels && mip_levels > 1) {
    // Level files: NAME.EXT, NAME_MIP01.EXT, ...
    VornBitmap level0;
    level0.flags = kSurface | key_flags;
    level0.colour_key = temp.colour_key;
    if (level0.LocateFile(name) != 0) return -1;
    // A zero width or height takes the size of the first level's file.
    const int tw = w ? w : level0.width, th = h ? h : level0.height;
    if (temp.Create(tw, th, level0.format, (f & ~kKinds) | kSurface | (f & kKinds), mip_levels) != 0) return -1;
    if (gVornDevice.LoadPictureFromBitmap(&level0, level0.flags, &temp, temp.flags, 0) != 0) return -1;
    std::string base = name, ext;
    const size_t dot = base.find_last_of('.');
    if (dot != std::string::npos) {
      ext = base.substr(dot);
      base.resize(dot);
    }
    for (int i = 1; i < mip_levels; ++i) {
      char level_name[1024];
      // For SKY.TGA, level 1 is SKY_MIP01.TGA and level 12 is SKY_MIP12.TGA. A name without a dot
      // gets no extension. One missing level file fails the whole load.
      FormatBounded(level_name, sizeof(level_name) - 1, "%s_MIP%.2d%s", base.c_str(), i, ext.c_str());
      VornBitmap li;
      li.flags = kSurface | key_flags;
      li.colour_key = temp.colour_key;
      if (li.LocateFile(level_name) != 0) return -1;
      gfx::Surface* s = li.MainSurface();
      gfx::Surface* d = temp.MainSurface(i);
      if (!s || !d || gfx::LoadSurfaceFromSurface(*d, nullptr, *s, nullptr, gfx::Filter::Triangle, 0) != gfx::kOk) {
        VornEngine::SetLastEngineError(-1, "Error loading bit map %s", level_name);
        return -1;
      }
    }
  } else {
    temp.flags = kSurface | key_flags;
    temp.fit_width = w;
    temp.fit_height = h;
    if (!(f & 0x1000000) && temp.LocateFile(name) != 0) return -1;
  }
  // The temporary copied the key before decoding; clearing it any earlier would lose it.
  if (f & kColourKeyed) colour_key = 0;
  // A picture decoded to format 8 keeps that format whatever the caller asked for, so SetFormat
  // must come after this.
  if (temp.format == 8 && !(f & 0x1000000)) {
    f |= kNoColourKey;
    fmt = 8;
  }
  const int levels = mip_levels;
  if (SetFormat(fmt, f) != 0) return -1;
  width = w ? w : temp.width;
  height = h ? h : temp.height;
  flags = f;
  mip_levels = levels;
  if (width <= 0 || height <= 0) {
    VornEngine::SetLastEngineError(-1, "Invalid parameters");
    return -1;
  }
  if (gVornDevice.CreateSurface(this, mip_levels) != 0) return -1;
  if (f & 0x1000000) return 0;  // device objects only, no pixels
  // Convert the picture into every level this bitmap has: level 0 from the
  // picture, lower levels built by filtering unless level files gave them.
  gfx::Surface* src0 = temp.MainSurface(0);
  for (int i = 0; i < mip_levels; ++i) {
    gfx::Surface* d = MainSurface(i);
    // Without level files, level 1 is filtered from this bitmap's level 0, level 2 from level 1
    // and so on, so the levels must be built in rising order.
    gfx::Surface* s = (f & kCopyAllLevels) ? temp.MainSurface(i) : (i == 0 ? src0 : MainSurface(i - 1));
    // A level without a surface ends the loop, and the load still returns 0.
    if (!d || !s) break;
    if (gfx::IsCompressed(d->format())) {
      if (s->format() != d->format()) break;  // no encoder: compressed targets take block data only
    }
    if (gfx::LoadSurfaceFromSurface(*d, nullptr, *s, nullptr, i == 0 || (f & kCopyAllLevels) ? gfx::Filter::Triangle : gfx::Filter::Box, 0) != gfx::kOk) {
      VornEngine::SetLastEngineError(-1, "Error loading bit map %s", name);
      return -1;
    }
  }
  return 0;
}

uint8_t* VornBitmap::Lock(uint32_t lock_flags, int level) { return gVornDevice.LockSurface(this, level, lock_flags); }
void VornBitmap::Unlock(int level) { gVornDevice.UnlockSurface(this, level); }

// Trims the rectangle to the bitmap, changing the arguments even when it returns false. At width
// 100, x = -10 with w = 50 becomes x = 0, w = 40, and x = 90 with w = 50 keeps w = 10. False means
// nothing is left.
bool VornBitmap::Clip(int& x, int& y, int& w, int& h) const {
  if (x < 0) {
    w += x;
    x = 0;
  }
  if (y < 0) {
    h += y;
    y = 0;
  }
  w = std::min(w, width - x);
  h = std::min(h, height - y);
  w = std::min(w, width);
  h = std::min(h, height);
  return w > 0 && h > 0;
}

int VornBitmap::Blit(int sx, int sy, VornBitmap* dst, int dx, int dy, int w, int h, int32_t blit_flags) {
  if (!dst) return -1;
  // Clip on the destination moves only the destination corner, so the source is shifted here by
  // the same amount: dx = -5, sx = 0, w = 20 becomes dx = 0, sx = 5, w = 15.
  if (dx < 0) {
    sx -= dx;
    w += dx;
    dx = 0;
  }
  if (dy < 0) {
    sy -= dy;
    h += dy;
    dy = 0;
  }
  // A rectangle that is clipped away entirely counts as success, and dst's flags stay as they
  // were.
  if (!Clip(sx, sy, w, h)) return 0;
  if (!dst->Clip(dx, dy, w, h)) return 0;
  if (gVornDevice.Blit(this, sx, sy, dst, dx, dy, w, h, blit_flags) != 0) return -1;
  dst->flags &= ~kChanged;
  return 0;
}

int VornBitmap::StretchBlit(float sx, float sy, VornBitmap* dst, float dx, float dy, float w, float h, int mode,
                            int32_t blit_flags) {
  if (!dst) return -1;
  // A negative mode means the numbers are pixels. Otherwise they are fractions: sx, sy, w and h of
  // this bitmap, dx and dy of the destination. With a source 256 wide, w = 0.5 copies 128 pixels.
  // The casts drop the fraction.
  if (mode < 0)
    return Blit(static_cast<int>(sx), static_cast<int>(sy), dst, static_cast<int>(dx), static_cast<int>(dy),
                static_cast<int>(w), static_cast<int>(h), blit_flags);
  return Blit(static_cast<int>(sx * width), static_cast<int>(sy * height), dst, static_cast<int>(dx * dst->width),
              static_cast<int>(dy * dst->height), static_cast<int>(w * width), static_cast<int>(h * height),
              blit_flags);
}

int VornBitmap::FillRect(int x, int y, int w, int h, uint32_t colour) {
  if (!Clip(x, y, w, h)) return 0;
  if (gVornDevice.FillRect(this, x, y, w, h, colour) != 0) return -1;
  flags &= ~kChanged;
  return 0;
}

int VornBitmap::FillRectFraction(float x, float y, float w, float h, uint32_t colour) {
  // The fractions are of this bitmap's size: at width 200, x = 0.25 starts at pixel 50.
  return FillRect(static_cast<int>(x * width), static_cast<int>(y * height), static_cast<int>(w * width),
                  static_cast<int>(h * height), colour);
}

int VornBitmap::GetPixel(int x, int y, uint32_t* colour) {
  gfx::Surface* s = MainSurface();
  // Tested against the surface's size rather than the bitmap's fields, since the surface is what
  // gets read.
  if (!s || x < 0 || y < 0 || x >= s->width() || y >= s->height()) return -1;
  gfx::Image img;
  const gfx::Rect r{x, y, x + 1, y + 1};
  if (gfx::ReadImage(*s, &r, img) != gfx::kOk) return -1;
  // The top byte, alpha, is dropped. A null colour just tests whether the pixel can be read.
  if (colour) *colour = img.argb[0] & 0xFFFFFF;
  return 0;
}

// ---- Engine operations ----

int VornEngine::CreateBitmap(VornBitmap** out, int width, int height, int format, uint32_t flags) {
  // The unique_ptr deletes the bitmap on failure, and also when out is null. Otherwise the caller
  // owns it and hands it back through FreeBitmap.
  auto b = std::make_unique<VornBitmap>();
  if (b->Create(width, height, format, flags) != 0) return -1;
  if (out) *out = b.release();
  return 0;
}

int VornEngine::LoadBitmap(VornBitmap** out, const char* name, int, uint32_t flags) {
  auto b = std::make_unique<VornBitmap>();
  // Zero sizes take the picture's own, and format 0 follows the rules in SetFormat. The unnamed
  // int argument is ignored.
  if (b->LoadFile(name, 0, 0, 0, flags) != 0) return -1;
  if (out) *out = b.release();
  return 0;
}

int VornEngine::FreeBitmap(VornBitmap* bitmap) {
  // Null is allowed: Free is skipped and delete does nothing.
  if (bitmap) bitmap->Free();
  delete bitmap;
  return 0;
}

int VornEngine::GetBitmapInfo(const char* name, int* width, int* height, int* format, int* levels) {
  VornBitmap temp;
  // No vector is passed, so LoadInfo reads the file into a local one and drops it on return.
  return temp.LoadInfo(name, width, height, format, levels);
}
