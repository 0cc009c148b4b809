/*
 * Keeps front-end pictures as textures whose sides are powers of two, found again by name without
 * regard to case. An entry settles its file name and size first and loads the texture when
 * GetSurface asks for it, or at once on request. Blank entries are render targets with no file
 * behind them, so they are made complete and never loaded. The application's list owns the entries
 * and each entry owns its texture; a purge drops blank entries whole but keeps the file entries,
 * which can load again.
 */
#include "frontend/surfaces.h"

#include <cstring>
#include <vector>

#include "common/ascii.h"
#include "common/file_name_confined.h"
#include "common/trace.h"
#include "engine/bitmap.h"
#include "engine/engine.h"
#include "engine/texture.h"
#include "frontend/options_app.h"
#include "frontend/options_error.h"

namespace {
constexpr int32_t kMaxBlankSide = 4096;

bool BitmapFound(const std::string& name) {
  // The engine call gets a writable, terminated copy, so the caller's string stays untouched. It
  // answers 0 for a bitmap that exists.
  std::vector<char> copy(name.begin(), name.end());
  copy.push_back('\0');
  return VornEngine::BitmapExists(copy.data()) == 0;
}
}  // namespace

std::string DdsTwinName(const char* name) {
  std::string s = name ? name : "";
  const size_t slash = s.find_last_of("\\/");
  const size_t dot = s.find_last_of('.');
  // A dot before the last slash belongs to a folder: "my.dir/pic" becomes "my.dir/pic.DDS", not
  // "my.DDS".
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return s + ".DDS";
  return s.substr(0, dot) + ".DDS";
}

int32_t NextPowerOfTwo(int32_t n) {
  // 300 gives 512 and 512 stays 512. Zero or less gives 1, and the cap ends the loop at 4096
  // before the shift could overflow.
  int32_t p = 1;
  while (p < n && p < kMaxBlankSide) p <<= 1;
  return p;
}

SurfaceEntry::~SurfaceEntry() { Release(true); }

void SurfaceEntry::SetName(const char* given) {
  const std::string twin = DdsTwinName(given);
  int w = 0, h = 0, f = 0, levels = 0;
  if (VornEngine::GetBitmapInfo(twin.c_str(), &w, &h, &f, &levels) == 0) {
    name.Assign(twin.c_str());
  } else {
    name.Assign(given ? given : "");
    w = h = 0;
    // When neither file can be queried the size is 0 by 0, and the entry still takes the given
    // name.
    if (VornEngine::GetBitmapInfo(Name(), &w, &h, &f, &levels) != 0) w = h = 0;
  }
  width = w;
  height = h;
  format = kFormat;
}

VornTexture* SurfaceEntry::GetSurface() {
  // A failed load leaves no mark, so the next call tries again. A blank entry is excluded because
  // its name stands for no file.
  if (!texture && !createdBlank) Load();
  return texture;
}

bool SurfaceEntry::Load() {
  Release(true);
  VornBitmap* picture = nullptr;
  if (VornEngine::LoadBitmap(&picture, Name(), format, VornBitmap::kSurface) != 0 || !picture) return false;
  bool ok = picture->width > 0 && picture->height > 0 && picture->width <= kMaxBlankSide &&
            picture->height <= kMaxBlankSide;
  VornTexture* made = nullptr;
  if (ok) {
    const int32_t tw = NextPowerOfTwo(picture->width), th = NextPowerOfTwo(picture->height);
    ok = VornEngine::CreateTexture(&made, nullptr, tw, th, format, 0, VornBitmap::kSystemTexture, 0) == 0 && made &&
         made->bitmap && picture->Blit(0, 0, made->bitmap.get(), 0, 0, picture->width, picture->height, -2) == 0;
    if (ok) {
      // The picture fills only the top left of the texture: 300 pixels in a texture 512 wide give
      // a uScale of about 0.586. Drawing must stop at these fractions to avoid the unused rest.
      uScale = static_cast<float>(picture->width) / static_cast<float>(tw);
      vScale = static_cast<float>(picture->height) / static_cast<float>(th);
      width = picture->width;
      height = picture->height;
    }
  }
  // The picture is only a source for the copy, so it is freed on success and failure alike; the
  // texture is stored in the entry only once the copy has worked.
  VornEngine::FreeBitmap(picture);
  if (!ok) {
    if (made) VornEngine::ReleaseTexture(made);
    return false;
  }
  texture = made;
  return true;
}

void SurfaceEntry::Release(bool force) {
  if (!texture || !(temporary || force)) return;
  VornEngine::ReleaseTexture(texture);
  texture = nullptr;
}

// ---- The application's cache ----

SurfaceEntry* OptionsApp::FindSurface(const char* name) const {
  if (!name) return nullptr;
  for (const auto& e : surfaces_)
    if (AsciiEqualNoCase(e->Name(), name)) return e.get();
  return nullptr;
}

SurfaceEntry* OptionsApp::LoadSurface(const char* name, bool must_load, bool load_now, bool temporary) {
  if (!name || !*name) return nullptr;
  if (!IsConfinedFileName(name)) {
    SW_TRACE(1, "Surface \"%s\" refused: not a name inside the data tree", name);
    return nullptr;
  }
  if (SurfaceEntry* cached = FindSurface(name)) return cached;
  const std::string twin = DdsTwinName(name);
  // Asked for by its first name and cached under its twin's.
  if (SurfaceEntry* cached = FindSurface(twin.c_str())) return cached;
  if (!BitmapFound(twin) && !BitmapFound(name)) return nullptr;
  auto entry = std::make_unique<SurfaceEntry>();
  entry->SetName(name);
  entry->temporary = temporary;
  SurfaceEntry* e = entry.get();
  // The list holds pointers to entries, so the address in e stays good when the list grows.
  surfaces_.push_back(std::move(entry));
  // Without must_load a failed load still returns the entry, which has a name but no texture yet.
  if (load_now && !e->Load() && must_load) {
    char text[1100];
    FormatBounded(text, sizeof text - 1, "Unable to load surface \"%s\"", name);
    ShowOptionsError(text);
    surfaces_.pop_back();  // reached only under a test's exit recorder
    return nullptr;
  }
  return e;
}

SurfaceEntry* OptionsApp::CreateBlankSurface(const char* name, int32_t width, int32_t height) {
  if (!name || !*name) return nullptr;
  // A name already cached wins, whatever size is asked for now.
  if (SurfaceEntry* cached = FindSurface(name)) return cached;
  // Refused before any power of two is taken: no size can overflow.
  if (width < 1 || height < 1 || width > kMaxBlankSide || height > kMaxBlankSide) {
    SW_TRACE(1, "Blank surface \"%s\" of %d x %d refused", name, width, height);
    return nullptr;
  }
  const int32_t tw = NextPowerOfTwo(width), th = NextPowerOfTwo(height);
  VornTexture* made = nullptr;
  const uint32_t flags = VornBitmap::kRenderTargetTexture | VornBitmap::kVideoTexture | VornBitmap::kNoDepth;
  if (VornEngine::CreateTexture(&made, nullptr, tw, th, SurfaceEntry::kFormat, 0, flags, 0) != 0 || !made)
    return nullptr;
  auto entry = std::make_unique<SurfaceEntry>();
  entry->name.Assign(name);
  entry->texture = made;
  entry->createdBlank = true;
  entry->width = width;
  entry->height = height;
  entry->uScale = static_cast<float>(width) / static_cast<float>(tw);
  entry->vScale = static_cast<float>(height) / static_cast<float>(th);
  surfaces_.push_back(std::move(entry));
  return surfaces_.back().get();
}

bool OptionsApp::ReleaseSurface(const char* name) {
  SurfaceEntry* e = FindSurface(name);
  if (!e) return false;
  // Only the texture goes; the entry stays in the list, so pointers to it remain valid.
  e->Release(true);
  return true;
}

void OptionsApp::PurgeSurfaces() {
  for (auto it = surfaces_.begin(); it != surfaces_.end();) {
    if ((*it)->createdBlank) {
      // Pointers to a blank entry die here, so callers must create it again after a purge. erase
      // already yields the next position, hence no increment on this path.
      it = surfaces_.erase(it);  // the entry frees its texture
      continue;
    }
    (*it)->Release(false);
    ++it;
  }
}
