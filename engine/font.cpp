#include "engine/font.h"

#include <cstring>

#include "common/owned_string.h"

namespace {
VornFont::LoaderForTest gLoader = nullptr;

// The file's base name without directory and extension.
void BaseName(const char* path, char* out, size_t cap) {
  const char* base = path;
  for (const char* p = path; *p; ++p)
    if (*p == '\\' || *p == '/') base = p + 1;
  CopyBounded(out, base, cap - 1);
  if (char* dot = std::strrchr(out, '.')) *dot = '\0';
}
}  // namespace

void VornFont::SetLoaderForTest(LoaderForTest loader) { gLoader = loader; }

VornFont::~VornFont() { ReleaseResources(); }

int VornFont::Load(const char* name, int, int, uint32_t colour, uint32_t style) {
  if (!name || !*name) {
    VornEngine::SetLastEngineError(-1, "Invalid font name");
    return -1;
  }
  BaseName(name, name_, sizeof(name_));
  EngineUpper(name_);
  colour_ = colour;
  style_ = style;
  if (!gLoader) {
    VornEngine::SetLastEngineError(-1, "Font %s: font loading is not available yet", name);
    return -1;
  }
  if (gLoader(this, name) != 0) {
    if (VornEngine::LastErrorCode() == 0) VornEngine::SetLastEngineError(-1, "Error loading font %s", name);
    return -1;
  }
  loaded_ = true;
  return 0;
}

void VornFont::ReleaseResources() { loaded_ = false; }

void VornFont::DrawText(const char*, int, int, VornBitmap*, uint32_t) { ++draw_count_; }
void VornFont::FlushText() { ++flush_count_; }
