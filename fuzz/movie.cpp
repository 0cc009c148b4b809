// Movie files come from data folders and archives: opening one, stepping and
// going to every frame and copying each into a small picture at an offset must
// never read or write outside the file or the picture.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/movie.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  plat::Movie* m = plat::MovieOpenMemory(data, size, plat::kMovieFromMemory);
  if (!m) return 0;
  constexpr uint32_t kSide = 16;
  std::vector<uint8_t> small(kSide * kSide * 4);
  const uint32_t steps = m->frame_count < 512 ? m->frame_count : 512;
  for (uint32_t i = 0; i <= steps; ++i) {
    plat::MovieDoFrame(m);
    plat::MovieNextFrame(m);
    plat::MovieGetRects(m, 0);
    for (int r = 0; r < m->rect_count; ++r)
      plat::MovieCopyToBufferRect(m, small.data(), kSide * 2, kSide, 5, 3, m->rects[r].x, m->rects[r].y,
                                  m->rects[r].width, m->rects[r].height, 10);
    plat::MovieCopyToBuffer(m, small.data(), kSide * 3, kSide, i % 7, 2, 1);
  }
  for (uint32_t f : {m->frame_count - 1, m->frame_count / 2, 0u}) {
    plat::MovieGoto(m, f, 0);
    plat::MovieDoFrame(m);
    plat::MovieCopyToBuffer(m, small.data(), kSide * 4, kSide, 9, 9, 5);
  }
  plat::MovieClose(m);
  plat::ResetMovieForTest();
  return 0;
}
