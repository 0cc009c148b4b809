// The movie reader is bounded: each damaged header, frame table, rectangle or
// pixel stream is refused, a frame that fails leaves the picture as it was, and
// copies placed anywhere write only inside the destination.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "platform/byte_order.h"
#include "platform/movie.h"
#include "platform/movie_file.h"

namespace {

constexpr uint32_t kW = 8, kH = 4;

std::vector<uint8_t> Picture(uint8_t seed) {
  std::vector<uint8_t> p(kW * kH * 3);
  for (size_t i = 0; i < p.size(); ++i) p[i] = static_cast<uint8_t>(i * 7 + seed);
  return p;
}

// Three frames: a key frame, one pixel changed, nothing changed.
std::vector<uint8_t> SmallMovie(bool zlib) {
  movie::Writer w;
  EXPECT_TRUE(w.Begin(kW, kH, 10000, nullptr));
  std::vector<uint8_t> p = Picture(1);
  EXPECT_TRUE(w.AddFrame(p.data(), true, zlib, nullptr));
  p[(2 * kW + 5) * 3] ^= 0xFF;
  EXPECT_TRUE(w.AddFrame(p.data(), false, zlib, nullptr));
  EXPECT_TRUE(w.AddFrame(p.data(), false, zlib, nullptr));
  std::vector<uint8_t> out;
  EXPECT_TRUE(w.Finish(out, nullptr));
  return out;
}

// Where frame 1's stored bytes start (after its size word).
size_t Frame1(const std::vector<uint8_t>& m) { return movie::kHeaderBytes + 4 + plat::U32(m.data() + 28) + 4; }

TEST(MovieFileTest, DamagedFilesAreRefusedAtOpen) {
  const struct {
    const char* what;
    bool zlib;
    std::function<void(std::vector<uint8_t>&)> damage;
  } kCases[] = {
      {"magic", false, [](auto& m) { m[0] = 'X'; }},
      {"version 2", false, [](auto& m) { plat::Put32(&m[4], 2); }},
      {"width 0", false, [](auto& m) { plat::Put32(&m[8], 0); }},
      {"width 4097", false, [](auto& m) { plat::Put32(&m[8], 4097); }},
      {"height 4097", false, [](auto& m) { plat::Put32(&m[12], 4097); }},
      {"4096 x 1025 pixels", false, [](auto& m) { plat::Put32(&m[8], 4096), plat::Put32(&m[12], 1025); }},
      {"frame count 0", false, [](auto& m) { plat::Put32(&m[16], 0); }},
      {"frame count 100001", false, [](auto& m) { plat::Put32(&m[16], 100001); }},
      {"more frames than stored", false, [](auto& m) { plat::Put32(&m[16], 4); }},
      {"rate 0", false, [](auto& m) { plat::Put32(&m[20], 0); }},
      {"rate 240001", false, [](auto& m) { plat::Put32(&m[20], 240001); }},
      {"flags 1", false, [](auto& m) { plat::Put32(&m[24], 1); }},
      {"header cut", false, [](auto& m) { m.resize(27); }},
      {"last frame cut", false, [](auto& m) { m.pop_back(); }},
      {"bytes after the last frame", false, [](auto& m) { m.push_back(0); }},
      {"stored size past the end", false, [](auto& m) { plat::Put32(&m[28], 0x7FFFFFFF); }},
      {"9 rectangles", false, [](auto& m) { m[Frame1(m)] = 9; }},
      {"packing 2", false, [](auto& m) { m[Frame1(m) + 1] = 2; }},
      {"empty rectangle", false, [](auto& m) { plat::Put16(&m[Frame1(m) + 6], 0); }},
      {"rectangle past the right edge", false, [](auto& m) { plat::Put16(&m[Frame1(m) + 2], kW); }},
      {"rectangle past the bottom", false, [](auto& m) { plat::Put16(&m[Frame1(m) + 8], kH); }},
      {"raw pixels short of the rectangles", false, [](auto& m) { plat::Put16(&m[Frame1(m) + 6], 2); }},
      {"first frame not a key frame", false,
       [](auto& m) {
         // Frame 0 becomes a frame without rectangles (well formed, but nothing to start from).
         const size_t s0 = plat::U32(&m[28]);
         m.erase(m.begin() + 32, m.begin() + 32 + static_cast<std::ptrdiff_t>(s0));
         const uint8_t empty[2] = {0, 0};
         m.insert(m.begin() + 32, empty, empty + 2);
         plat::Put32(&m[28], 2);
       }},
      {"packed claims more than deflate can give", true,
       [](auto& m) {
         // Frame 0's rectangle grows to the whole 4096-wide limit: far past 1,032 x its stream.
         plat::Put32(&m[8], 4096), plat::Put32(&m[12], 1024);
         plat::Put16(&m[32 + 6], 4096), plat::Put16(&m[32 + 8], 1024);
       }},
  };
  for (const auto& c : kCases) {
    std::vector<uint8_t> m = SmallMovie(c.zlib);
    movie::Reader good;
    ASSERT_TRUE(good.Open(m.data(), m.size(), nullptr)) << c.what;
    c.damage(m);
    movie::Reader r;
    std::string error;
    EXPECT_FALSE(r.Open(m.data(), m.size(), &error)) << c.what;
    EXPECT_FALSE(error.empty()) << c.what;
    EXPECT_EQ(plat::MovieOpenMemory(m.data(), m.size(), plat::kMovieFromMemory), nullptr) << c.what;
  }
}

// A packed frame whose stream gives more, or fewer, bytes than its rectangles
// hold opens (the stream is only read when decoded) and fails to decode,
// leaving the picture as the previous frame made it.
TEST(MovieFileTest, PackedPixelsMustMatchTheRectangles) {
  const std::vector<uint8_t> good = SmallMovie(true);
  const size_t f1 = Frame1(good);
  const std::vector<uint8_t> frame1_pixels(3, 0x55);
  const struct {
    const char* what;
    size_t bytes;
  } kCases[] = {{"one byte more", 4}, {"one byte fewer", 2}, {"exact", 3}};
  for (const auto& c : kCases) {
    std::vector<uint8_t> raw(c.bytes, 0x55);
    uLongf n = compressBound(static_cast<uLong>(raw.size()));
    std::vector<uint8_t> z(n);
    ASSERT_EQ(compress2(z.data(), &n, raw.data(), static_cast<uLong>(raw.size()), 9), Z_OK);
    z.resize(n);
    std::vector<uint8_t> m(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(f1 + 10));
    m.insert(m.end(), z.begin(), z.end());
    plat::Put32(&m[f1 - 4], static_cast<uint32_t>(10 + z.size()));
    const size_t f2 = f1 + plat::U32(good.data() + f1 - 4);
    m.insert(m.end(), good.begin() + static_cast<std::ptrdiff_t>(f2), good.end());
    movie::Reader r;
    std::string error;
    ASSERT_TRUE(r.Open(m.data(), m.size(), &error)) << c.what << ": " << error;
    std::vector<uint8_t> picture(kW * kH * 3, 0);
    ASSERT_TRUE(r.Apply(0, picture, nullptr, nullptr, &error)) << c.what;
    const std::vector<uint8_t> before = picture;
    movie::Rect rects[movie::kMaxRects];
    int count = -1;
    const bool ok = r.Apply(1, picture, rects, &count, &error);
    if (c.bytes == 3) {
      ASSERT_TRUE(ok) << error;
      ASSERT_EQ(count, 1);
      EXPECT_EQ(std::memcmp(&picture[(rects[0].y * kW + rects[0].x) * 3], frame1_pixels.data(), 3), 0);
    } else {
      EXPECT_FALSE(ok) << c.what;
      EXPECT_EQ(picture, before) << c.what;
    }
  }
}

// A movie copied at an offset, and at offsets past every edge, writes only inside
// the destination (AddressSanitizer watches the exact-size buffers).
TEST(MovieFileTest, CopiesStayInsideTheDestination) {
  const std::vector<uint8_t> m = SmallMovie(true);
  plat::Movie* mv = plat::MovieOpenMemory(m.data(), m.size(), plat::kMovieFromMemory);
  ASSERT_NE(mv, nullptr);
  ASSERT_EQ(plat::MovieDoFrame(mv), 1);
  const std::vector<uint8_t> want = Picture(1);
  const struct {
    uint32_t code, bpp;
  } kCodes[] = {{1, 3}, {3, 4}, {5, 4}, {9, 2}, {10, 2}};
  const uint32_t kOffsets[][2] = {{0, 0}, {3, 2}, {5, 3}, {7, 3}, {8, 4}, {100, 0}, {0xFFFFFFF0u, 1}};
  for (const auto& c : kCodes)
    for (const auto& o : kOffsets) {
      const uint32_t side = 6;  // smaller than the movie in width
      std::vector<uint8_t> dest(side * c.bpp * side, 0xEE);
      plat::MovieCopyToBuffer(mv, dest.data(), static_cast<int32_t>(side * c.bpp), side, o[0], o[1], c.code);
      // The pixel at the destination's (o0, o1), when inside, is the movie's first.
      if (o[0] < side && o[1] < side && c.code == 1) {
        EXPECT_EQ(std::memcmp(&dest[(o[1] * side + o[0]) * 3], want.data(), 3), 0);
      }
    }
  plat::MovieClose(mv);
}

// Going to a frame decodes from the key frame at or before it, never from frame 0:
// with frame 0's stream damaged, frames after the next key frame still decode,
// and frame 0 itself fails with the layer's text, leaving the picture as it was.
TEST(MovieFileTest, GoingToAFrameStartsAtItsKeyFrame) {
  movie::Writer w;
  ASSERT_TRUE(w.Begin(kW, kH, 10000, nullptr));
  std::vector<uint8_t> p = Picture(9);
  for (int f = 0; f < 12; ++f) {
    p[(static_cast<size_t>(f) % (kW * kH)) * 3] ^= 0x3C;
    ASSERT_TRUE(w.AddFrame(p.data(), f % 4 == 0, true, nullptr));
  }
  std::vector<uint8_t> m;
  ASSERT_TRUE(w.Finish(m, nullptr));
  const size_t s0 = plat::U32(&m[28]);
  m[32 + 10 + (s0 - 10) / 2] ^= 0xFF;  // the middle of frame 0's zlib stream
  plat::Movie* mv = plat::MovieOpenMemory(m.data(), m.size(), plat::kMovieFromMemory);
  ASSERT_NE(mv, nullptr);
  const struct {
    uint32_t frame;
    int decoded;
  } kCases[] = {{9, 1}, {11, 1}, {4, 1}, {3, 0}, {0, 0}, {8, 1}};
  std::vector<uint8_t> before(kW * kH * 3), after(kW * kH * 3);
  for (const auto& c : kCases) {
    plat::MovieCopyToBuffer(mv, before.data(), kW * 3, kH, 0, 0, 1);
    plat::MovieGoto(mv, c.frame, 0);
    EXPECT_EQ(plat::MovieDoFrame(mv), c.decoded) << c.frame;
    plat::MovieCopyToBuffer(mv, after.data(), kW * 3, kH, 0, 0, 1);
    if (!c.decoded) {
      EXPECT_EQ(after, before) << c.frame;
      EXPECT_STRNE(plat::MovieError(), "") << c.frame;
    }
  }
  plat::MovieClose(mv);
}

}  // namespace
