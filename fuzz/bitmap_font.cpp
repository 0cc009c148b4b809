// Bitmap-font pictures come from data folders and archives: any picture is loaded
// as a textured and as a copied font, or refused, and a fixed text drawn into a
// small bitmap and measured, without a read or write outside the picture, the
// page or the bitmap. The input goes to a file in a private folder, emptied after
// every input.
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "engine/bitmap.h"
#include "engine/device.h"
#include "engine/engine.h"
#include "engine/font.h"
#include "fuzz/scratch_file.h"
#include "platform/gfx/gfx.h"

namespace {
void Try(uint32_t flags, VornBitmap* target) {
  VornFont* font = nullptr;
  if (VornEngine::LoadFontEx("F.BMP", 24, 400, 0xFFFFFF, 0, flags | 0x1000, &font) != 0) return;
  static const char kText[] = "Hello, 42 \x7F\x80\xFF ~";
  font->SetScale(1.5f, 2.0f);
  font->DrawText(kText, -3, 5, target, 0);
  font->DrawText(kText, 60, -2, target, 0x2000 | 0x4000);
  int w = 0, h = 0;
  font->GetTextExtent(kText, &w, &h, 1 | 0x2000);
  VornEngine::FreeFont(font);
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!swfuzz::EnterScratchFolder("bitmap_font")) return 0;
  if (FILE* f = std::fopen("F.BMP", "wb")) {
    std::fwrite(data, 1, size, f);
    std::fclose(f);
    VornEngine* engine = nullptr;
    if (VornEngine::Create(&engine, nullptr, 0, 0, 0) == 0 &&
        VornEngine::SetDisplayMode(0, 640, 480, 8, 0x1, 0) == 0) {
      VornBitmap target;
      if (target.Create(64, 32, 8, VornBitmap::kSurface) == 0) {
        Try(VornFont::kTextured | 0x800, &target);
        Try(VornFont::kCopied, &target);
      }
    }
    VornEngine::ResetForTest();
    gfx::ResetForTest();
    std::remove("F.BMP");
  }
  swfuzz::LeaveScratchFolder();
  return 0;
}
