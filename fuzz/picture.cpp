// Picture files (BMP, TGA, DDS, JPEG) come from data folders and archives: the
// description, every stored level and the load into a surface must never read
// or write outside the data. Pictures of any declared size are tried: a size
// the data cannot fill is refused from the description, and the decodes are
// capped to a small fit size (JPEGs scale down; other formats are bounded by
// their data).
#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "platform/gfx/gfx.h"
#include "platform/gfx/picture.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  constexpr int kFit = 64;
  gfx::PictureInfo info;
  if (gfx::GetPictureInfo(data, size, info) != gfx::kOk) return 0;
  for (int level = 0; level < info.mip_levels && level < 16; ++level) {
    gfx::Image img;
    gfx::DecodePicture(data, size, level, img, kFit, kFit);
  }
  int w = 0, h = 0;
  gfx::DecodedSize(info, kFit, kFit, &w, &h);
  gfx::Surface target(info.format == gfx::Format::Unknown ? gfx::Format::A8R8G8B8 : info.format, std::min(w, kFit),
                      std::min(h, kFit), gfx::Pool::SystemMem, 0, 0, true);
  gfx::LoadSurfaceFromMemory(target, nullptr, data, size, 0, gfx::Filter::Triangle, 0xFFFF00FFu);
  gfx::Surface small(gfx::Format::R5G6B5, 7, 3, gfx::Pool::SystemMem, 0, 0, true);
  gfx::LoadSurfaceFromMemory(small, nullptr, data, size, 0, gfx::Filter::Box, 0);
  return 0;
}
