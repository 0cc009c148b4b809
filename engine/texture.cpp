/*
 * Creates, loads, shares and frees textures. CreateTexture first looks for the name among the
 * listed textures; on a miss it builds a VornTexture, sized by the caller or read from a file, and
 * links it into gTextures only after that succeeded. Both file paths settle size and level count
 * first, then have the bitmap make its surfaces. Each successful CreateTexture adds one use that a
 * ReleaseTexture must give back, and the last release deletes the object.
 */
#include "engine/texture.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "common/owned_string.h"
#include "engine/chain.h"
#include "engine/device.h"
#include "platform/gfx/picture.h"

namespace {

// Owns its textures through raw pointers: CreateTexture hands them over, ReleaseTexture and
// ResetForTest delete them. The count has to change with every link and unlink.
struct TextureList {
  VornTexture* head = nullptr;
  VornTexture* tail = nullptr;
  int count = 0;
};
TextureList gTextures;

int RoundLog2(int v) { return static_cast<int>(std::lround(std::log2(static_cast<double>(std::max(v, 1))))); }

// The level count after the mip rule: m = min(round(log2 w), round(log2 h)) when
// no count was asked (0) or when the picture has fewer levels than asked.
int MipRule(int levels, int w, int h) {
  const int lw = RoundLog2(w), lh = RoundLog2(h);
  const int m = std::min(lw, lh);
  if (levels == 0 || lw < levels || lh < levels) return m;
  return levels;
}

// A power of two shares no bit with its predecessor: 64 & 63 is 0, while 96 & 95 is 64. The lower
// bound also keeps out 0, which would pass the bit test.
bool IsPowerOfTwo(int v) { return v >= 1 && v <= 4096 && (v & (v - 1)) == 0; }

// Matches in either case and anywhere in the name, not just at its end.
bool HasDds(const char* name) {
  const std::string upper = UpperCopy(name);
  return upper.find(".DDS") != std::string::npos;
}

// The device's preferred texture format code for the display.
int PreferredFormat() {
  // Format 8 needs both a screen of 24 bits or more and a device that accepts 32-bit textures;
  // anything else falls back to 6.
  if (!gVornDevice.HasDevice()) return 6;
  if (FormatCodeBits(gVornDevice.ScreenFormat()) >= 24 && gVornDevice.Texture32Accepted(true)) return 8;
  return 6;
}

}  // namespace

VornTexture::VornTexture() = default;
VornTexture::~VornTexture() { Destroy(); }

// Also makes the bitmap if there is none, so the creating and loading methods call this before
// they touch bitmap. Only a backslash ends a directory: "art\wall.bmp" is stored as "WALL.BMP".
// The upper case is what FindTexture compares with.
void VornTexture::SetNameFromPath(const char* path) {
  if (!bitmap) bitmap = std::make_unique<VornBitmap>();
  const char* base = path ? path : "";
  for (const char* p = base; *p; ++p)
    if (*p == '\\') base = p + 1;
  CopyBounded(name, base, sizeof(name) - 1);
  EngineUpper(name);
}

void VornTexture::Destroy() {
  if (bitmap) bitmap->Free();
  bitmap.reset();
  name[0] = '\0';
}

int VornTexture::Create(const char* tex_name, int width, int height, int format, uint32_t bitmap_flags) {
  if (!IsPowerOfTwo(width) || !IsPowerOfTwo(height)) {
    VornEngine::SetLastEngineError(-1, "Texture %s size not power of 2", tex_name ? tex_name : "");
    return -1;
  }
  SetNameFromPath(tex_name);
  if (bitmap->Create(width, height, format, bitmap_flags, mip_levels) != 0) {
    bitmap.reset();
    return -1;
  }
  return 0;
}

int VornTexture::LoadPicture(const char* file, uint32_t colour_key, uint32_t load_flags) {
  SetNameFromPath(file);
  int w = 0, h = 0, f = 0, stored = 1;
  if (bitmap->LoadInfo(file, &w, &h, &f, &stored) != 0) {
    bitmap.reset();
    return -1;
  }
  // Worked out from the file's full size, so each halving below must also take one level off, down
  // to a minimum of 1.
  mip_levels = MipRule(mip_levels, w, h);
  if (!(flags & kFullSize)) {
    bool halved = false;
    int max_w = 0, max_h = 0;
    if (gVornDevice.Device()) {
      max_w = gVornDevice.Device()->GetDeviceCaps().max_texture_width;
      max_h = gVornDevice.Device()->GetDeviceCaps().max_texture_height;
    }
    // Halves both sides until they fit, which keeps the proportions: 4096x1024 under a 2048 limit
    // becomes 2048x512. Without a device the limits stay 0 and the loop is skipped.
    while (max_w > 0 && (w > max_w || h > max_h)) {
      w = std::max(1, w / 2);
      h = std::max(1, h / 2);
      mip_levels = std::max(1, mip_levels - 1);
      halved = true;
    }
    // The user-wide reduction applies only if the device limit has not already shrunk the picture,
    // so the two never add up.
    for (int i = 0; !halved && i < VornEngine::TextureReduction(); ++i) {
      w = std::max(1, w / 2);
      h = std::max(1, h / 2);
      mip_levels = std::max(1, mip_levels - 1);
    }
  }
  int format;
  // The order decides when several conditions hold: kNoColourKey beats compression, and
  // compression beats the colour-keyed format. The 8-pixel minimum is tested on the reduced size.
  if (load_flags & VornBitmap::kNoColourKey) {
    format = 8;
  } else if (VornEngine::CompressedTextures() && (gVornDevice.CapsFlags() & 0x1000) &&
             !(flags & (kFullSize | kNeverCompress)) && w >= 8 && h >= 8) {
    format = 9;
  } else if (load_flags & VornBitmap::kColourKeyed) {
    format = 5;
  } else if (load_flags & VornBitmap::kRenderTargetTexture) {
    format = gVornDevice.RenderTargetPixelFormat();
  } else {
    format = PreferredFormat();
  }
  // A key of 0 selects 0xFF00FF, so 0 itself cannot be requested as a key.
  if (load_flags & VornBitmap::kColourKeyed) bitmap->colour_key = colour_key ? colour_key : 0xFF00FF;
  uint32_t lf = load_flags;
  if (!gVornDevice.HasDevice()) lf |= 0x1000000;
  bitmap->mip_levels = mip_levels;
  if (bitmap->LoadFile(file, w, h, format, lf) != 0) {
    bitmap.reset();
    return -1;
  }
  // Read back because the bitmap holds the final count after loading.
  mip_levels = bitmap->mip_levels;
  return 0;
}

int VornTexture::LoadDds(const char* file, uint32_t colour_key, uint32_t load_flags) {
  if (!file || !HasDds(file)) return -1;
  SetNameFromPath(file);
  std::vector<uint8_t> data;
  int w = 0, h = 0, format = 0, stored = 1;
  if (bitmap->ReadFileToMemory(file, &data) != 0 ||
      gVornDevice.GetPictureInfo(data.data(), data.size(), nullptr, &w, &h, &format, &stored) != 0) {
    bitmap.reset();
    return -1;
  }
  mip_levels = MipRule(mip_levels, w, h);
  const int r = VornEngine::TextureReduction();
  // A file with fewer levels than the reduction asks for is kept at full size instead of being
  // partly reduced.
  if (stored < r) flags |= kFullSize;
  if (load_flags & VornBitmap::kColourKeyed) bitmap->colour_key = colour_key ? colour_key : 0xFF00FF;
  // Reduction here drops the largest stored levels rather than rescaling. With 4 stored levels and
  // a reduction of 2, 256x128 becomes 64x32 with skip 2, and the limit below leaves at most 2
  // levels.
  int skip = 0;
  if (!(flags & kFullSize)) {
    // Never skip the last stored level: the levels copied must exist in the file.
    while (skip < r && skip < stored - 1 && w > 5 && h >= 6) {
      w = std::max(1, w / 2);
      h = std::max(1, h / 2);
      mip_levels = std::max(1, mip_levels - 1);
      ++skip;
    }
  }
  // The copies are limited to the levels the file stores below the skipped ones.
  mip_levels = std::max(1, std::min(mip_levels, stored - skip));
  if (load_flags & VornBitmap::kKinds) {
    if (bitmap->Create(w, h, format, (load_flags | 0x8000) & ~VornBitmap::kColourKeyed, mip_levels) != 0) {
      bitmap.reset();
      return -1;
    }
    if (gVornDevice.HasDevice()) {
      // Surface i takes file level skip + i, so with skip 2 the top surface is filled from level
      // 2. One failed level discards the whole bitmap.
      for (int i = 0; i < bitmap->mip_levels; ++i) {
        gfx::Surface* s = bitmap->MainSurface(i);
        if (!s) break;
        // Block formats are copied as stored; other levels go through the
        // converter so that 24-bit and X8 files land correctly in 32-bit surfaces.
        if (gfx::LoadSurfaceFromMemory(*s, nullptr, data.data(), data.size(), skip + i, gfx::Filter::None, 0) !=
            gfx::kOk) {
          VornEngine::SetLastEngineError(-1, "DDS file size error for file %s", file);
          bitmap.reset();
          return -1;
        }
      }
    }
  }
  mip_levels = bitmap->mip_levels;
  return 0;
}

// ---- Engine texture list ----

int VornEngine::CreateTexture(VornTexture** out, const char* name, int width, int height, int format,
                              uint32_t colour_key, uint32_t load_flags, uint32_t texture_flags) {
  // A listed name returns the existing texture, and the size, format and flags passed in are then
  // ignored. Without a name there is no lookup, and both dimensions are required because there is
  // no file to load.
  VornTexture* t = name ? FindTexture(name) : nullptr;
  if (!t) {
    if (!name && !(width && height)) return -1;
    auto fresh = std::make_unique<VornTexture>();
    fresh->flags = texture_flags;
    int r;
    if (width && height) r = fresh->Create(name ? name : "", width, height, format, load_flags);
    else if (HasDds(name)) r = fresh->LoadDds(name, colour_key, load_flags);
    else r = fresh->LoadPicture(name, colour_key, load_flags);
    if (r != 0) return -1;
    // Ownership passes to the list here; until then a failed load frees the object on return.
    t = fresh.release();
    AppendToChain(gTextures.head, gTextures.tail, t);
    ++gTextures.count;
  }
  ++t->use_count;
  if (out) *out = t;
  return 0;
}

void VornEngine::ReleaseTexture(VornTexture* t) {
  bool listed = false;
  // Membership is checked by address before t is dereferenced, so a null pointer or one no longer
  // listed is ignored.
  for (VornTexture* i = gTextures.head; i; i = i->next) listed = listed || i == t;
  if (!t || !listed || --t->use_count > 0) return;
  UnlinkFromChain(gTextures.head, gTextures.tail, t);
  --gTextures.count;
  delete t;
}

VornTexture* VornEngine::FindTexture(const char* name) {
  if (!name) return nullptr;
  const std::string upper = UpperCopy(name);
  for (VornTexture* t = gTextures.head; t; t = t->next)
    if (upper == t->name) return t;
  return nullptr;
}

namespace engine_textures {
int Count() { return gTextures.count; }
VornTexture* First() { return gTextures.head; }
void ResetForTest() {
  while (VornTexture* t = gTextures.head) {
    // The head moves on before the delete, since next lies inside the freed object. Use counts are
    // disregarded.
    gTextures.head = t->next;
    delete t;
  }
  gTextures = TextureList{};
}
}  // namespace engine_textures
