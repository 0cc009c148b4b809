/*
 * Turns a font's file name into a loaded engine font, refusing names outside the data tree before
 * the engine sees them. Load releases the old font first, so a failed load leaves none held.
 */
#include "frontend/options_font.h"

#include <cstring>
#include <string>

#include "common/ascii.h"
#include "common/file_name_confined.h"
#include "common/trace.h"
#include "engine/engine.h"
#include "engine/font.h"

bool OptionsFont::Load() {
  Free();
  const char* base = file.CStr();
  if (!*base) return false;
  if (!IsConfinedFileName(base)) {
    SW_TRACE(1, "Font file \"%s\" refused: not a name inside the data tree", base);
    return false;
  }
  VornFont* font = nullptr;
  // A name given with its extension (a list row's "FTCH14BLK.BMP") is a file name as it stands.
  const size_t n = std::strlen(base);
  // If the name as given fails, the loop below still tries it with an extension added, such as
  // "FTCH14BLK.BMP.TGA".
  if (n > 4 && (AsciiEqualNoCase(base + n - 4, ".BMP") || AsciiEqualNoCase(base + n - 4, ".TGA")) &&
      (VornEngine::LoadFont(&font, base, kEngineFlags) != 0 || !font))
    font = nullptr;
  for (const char* ext : {".TGA", ".BMP"}) {
    if (font) break;
    const std::string path = std::string(base) + ext;
    if (VornEngine::LoadFont(&font, path.c_str(), kEngineFlags) == 0 && font) break;
    font = nullptr;
  }
  if (!font) return false;
  engineFont = font;
  font->SetColour(colour);
  font->SetStyle(32, 64);
  return true;
}

void OptionsFont::Free() {
  if (engineFont) VornEngine::FreeFont(engineFont);
  // Cleared so that a second Free, or the destructor afterwards, does nothing.
  engineFont = nullptr;
}
