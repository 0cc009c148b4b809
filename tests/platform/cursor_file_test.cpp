// Cursor files: our writer's files open in Pillow at the size written; cursors that
// Python builds with struct from the published layout (a bitmap body and a PNG body)
// load with their hot spots; every malformed or oversized file is refused.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/cursor_file.h"
#include "platform/fs.h"
#include "platform/window.h"
#include "tests/support/test_support.h"

namespace {

// Checks the cursor writer, the reader and the window layer's loader against one another and
// against Python. This helper makes pixels and hands them to the writer; the bytes then go
// straight to the reader or, through a file in the fixture's temporary directory, to Python or the
// loader. The reader fills in a description, while the loader returns a handle whose description
// is asked for separately. The fixture resets the window layer before and after each test, so live
// cursors are counted from a fresh state.
std::vector<uint8_t> Cursor(int32_t w, int32_t h, int32_t hx, int32_t hy) {
  std::vector<uint32_t> px(static_cast<size_t>(w) * static_cast<size_t>(h));
  // Every third pixel is fully transparent, the others are opaque in scattered colours: i = 1
  // gives 0xFF9E3779.
  for (size_t i = 0; i < px.size(); ++i) px[i] = i % 3 == 0 ? 0 : 0xFF000000u | static_cast<uint32_t>(i * 2654435761u >> 8);
  return plat::WriteCursorFile(w, h, px.data(), hx, hy);
}

std::string Str(const std::vector<uint8_t>& b) { return std::string(b.begin(), b.end()); }

class CursorFileTest : public ::testing::Test {
 protected:
  void SetUp() override { plat::ResetWindowsForTest(); }
  void TearDown() override { plat::ResetWindowsForTest(); }
  swtest::ScopedTempDir dir;
};

TEST_F(CursorFileTest, WrittenCursorsOpenInPillow) {
  struct Case {
    int32_t w, h, hx, hy;
  };
  // 256 is the largest side and does not fit the entry's single byte, where it is stored as 0. A
  // width of 33 needs mask rows of 33 bits, padded to 8 bytes. Several hot spots sit on the first
  // or last pixel of an axis.
  const Case cases[] = {{1, 1, 0, 0}, {16, 16, 8, 0}, {33, 7, 32, 6}, {256, 256, 255, 255}, {40, 256, 0, 200}};
  std::vector<std::string> args = {"open"};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h);
    const std::vector<uint8_t> f = Cursor(c.w, c.h, c.hx, c.hy);
    plat::CursorFileInfo info;
    ASSERT_TRUE(plat::ReadCursorFile(f.data(), f.size(), info));
    EXPECT_EQ(info.width, c.w);
    EXPECT_EQ(info.height, c.h);
    EXPECT_EQ(info.hotX, c.hx);
    EXPECT_EQ(info.hotY, c.hy);
    EXPECT_FALSE(info.png);
    const std::string name = dir.Join("c" + std::to_string(c.w) + "x" + std::to_string(c.h) + ".cur");
    ASSERT_TRUE(swtest::WriteFile(name, Str(f)));
    // Python takes triples of name, width and height after the word "open", and runs once for the
    // whole list. Hot spots are not passed on, so only our reader checks those.
    args.insert(args.end(), {name, std::to_string(c.w), std::to_string(c.h)});
  }
  // Out of range: nothing is written.
  EXPECT_TRUE(Cursor(257, 4, 0, 0).empty());
  // The hot spot must lie inside the picture: for a width of 4, x may be 0 to 3.
  EXPECT_TRUE(Cursor(4, 4, 4, 0).empty());
  EXPECT_TRUE(Cursor(0, 4, 0, 0).empty());
  std::string out;
  EXPECT_EQ(swtest::RunPythonCheck("tests/platform/cursor_check.py", args, &out), 0) << out;
}

TEST_F(CursorFileTest, CursorsBuiltByPythonLoad) {
  std::string out;
  ASSERT_EQ(swtest::RunPythonCheck("tests/platform/cursor_check.py", {"make", dir.path()}, &out), 0) << out;
  struct Case {
    const char* file;
    int32_t w, h, hx, hy;
    bool png;
  };
  for (const Case& c : {Case{"bitmap.cur", 12, 8, 3, 5, false}, Case{"png.cur", 20, 10, 19, 0, true}}) {
    SCOPED_TRACE(c.file);
    const plat::CursorHandle h = plat::LoadCursorFromFile(dir.Join(c.file).c_str());
    ASSERT_NE(h, 0u);
    plat::CursorFileInfo info;
    ASSERT_TRUE(plat::GetCursorInfo(h, info));
    EXPECT_EQ(info.width, c.w);
    EXPECT_EQ(info.height, c.h);
    EXPECT_EQ(info.hotX, c.hx);
    EXPECT_EQ(info.hotY, c.hy);
    EXPECT_EQ(info.png, c.png);
    EXPECT_TRUE(plat::DestroyCursor(h));
  }
  EXPECT_EQ(plat::LiveCursors(), 0);
}

TEST_F(CursorFileTest, MalformedFilesAreRefused) {
  // 4 x 4: 6 header + 16 entry + 40 bitmap header + 64 colour + 16 mask bytes.
  const std::vector<uint8_t> good = Cursor(4, 4, 3, 3);
  // The cases below patch fixed offsets of this layout: hot spot at 10 and 12, image size (120) at
  // 14, image offset (22) at 18, image from 22 on.
  ASSERT_EQ(good.size(), 142u);
  const auto put32 = [](std::vector<uint8_t>& f, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) f[at + i] = static_cast<uint8_t>(v >> (8 * i));
  };
  struct Case {
    const char* name;
    std::function<void(std::vector<uint8_t>&)> change;
    bool ok;
  };
  // With 17 images the file grows to 1000 bytes so that 6 + 17 * 16 = 278 bytes of entries fit and
  // the count itself is refused. The huge offset plus 120 wraps to 104 in 32 bits, which would
  // look inside the file. A width byte of 0 admits hot spot 200 although the bitmap is 4 wide, so
  // the entry's width is the one that counts.
  const Case cases[] = {
      {"as written", [](std::vector<uint8_t>&) {}, true},
      {"cut inside the header", [](std::vector<uint8_t>& f) { f.resize(5); }, false},
      {"cut inside the entry", [](std::vector<uint8_t>& f) { f.resize(21); }, false},
      {"cut inside the image", [](std::vector<uint8_t>& f) { f.resize(141); }, false},
      {"reserved not 0", [](std::vector<uint8_t>& f) { f[0] = 1; }, false},
      {"an icon, not a cursor", [](std::vector<uint8_t>& f) { f[2] = 1; }, false},
      {"no image", [](std::vector<uint8_t>& f) { f[4] = 0; }, false},
      {"17 images", [](std::vector<uint8_t>& f) { f[4] = 17, f.resize(1000); }, false},
      {"a second entry read from the image", [](std::vector<uint8_t>& f) { f[4] = 2; }, false},
      {"hot spot x on the width", [](std::vector<uint8_t>& f) { f[10] = 4; }, false},
      {"hot spot y on the height", [](std::vector<uint8_t>& f) { f[12] = 4; }, false},
      {"hot spot y far out", [](std::vector<uint8_t>& f) { f[13] = 0xFF; }, false},
      {"width 0 is 256", [](std::vector<uint8_t>& f) { f[6] = 0, f[10] = 200; }, true},
      {"image bytes past the end", [&](std::vector<uint8_t>& f) { put32(f, 14, 121); }, false},
      {"image bytes huge", [&](std::vector<uint8_t>& f) { put32(f, 14, 0xFFFFFFFFu); }, false},
      {"offset past the end", [&](std::vector<uint8_t>& f) { put32(f, 18, 143); }, false},
      {"offset huge", [&](std::vector<uint8_t>& f) { put32(f, 18, 0xFFFFFFF0u); }, false},
      {"image too short for its header", [&](std::vector<uint8_t>& f) { put32(f, 14, 39); }, false},
      {"bitmap header of 41", [&](std::vector<uint8_t>& f) { put32(f, 22, 41); }, false},
      {"a PNG signature",
       [&](std::vector<uint8_t>& f) {
         // The bytes after the signature are still the bitmap's, so acceptance here shows that the
         // image body is not decoded.
         const uint8_t sig[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
         for (int i = 0; i < 8; ++i) f[22 + i] = sig[i];
       },
       true},
      {"a PNG signature cut", [&](std::vector<uint8_t>& f) { f[22] = 0x89, f[23] = 'P', put32(f, 14, 2); }, false},
      {"1 MiB exactly", [](std::vector<uint8_t>& f) { f.resize(plat::kMaxCursorFileBytes); }, true},
      {"over 1 MiB", [](std::vector<uint8_t>& f) { f.resize(plat::kMaxCursorFileBytes + 1); }, false},
  };
  int32_t n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> f = good;
    c.change(f);
    plat::CursorFileInfo info;
    // A width no file can give, so a write to info before a refusal shows up.
    info.width = -5;
    EXPECT_EQ(plat::ReadCursorFile(f.data(), f.size(), info), c.ok);
    if (!c.ok) {
      EXPECT_EQ(info.width, -5) << "changed on failure";
    }
    // The window layer's load from a file agrees.
    const std::string name = dir.Join("m" + std::to_string(n++) + ".cur");
    ASSERT_TRUE(swtest::WriteFile(name, Str(f)));
    const plat::CursorHandle h = plat::LoadCursorFromFile(name.c_str());
    EXPECT_EQ(h != 0, c.ok);
    if (h != 0) plat::DestroyCursor(h);
  }
  plat::CursorFileInfo info;
  EXPECT_FALSE(plat::ReadCursorFile(nullptr, 0, info));
  EXPECT_EQ(plat::LoadCursorFromFile(dir.Join("missing.cur").c_str()), 0u);
  EXPECT_EQ(plat::LoadCursorFromFile(nullptr), 0u);
}

}  // namespace
