// Movies: tools/movwrite's files against a Python reader written from the layout,
// playback into bitmaps against Pillow's frames (and numpy's 16-bit conversions),
// the copy codes and open flags the movie layer receives, finding, sharing,
// stepping on the scripted clock and going to a frame.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine/bitmap.h"
#include "engine/device.h"
#include "engine/mas.h"
#include "engine/mas_writer.h"
#include "engine/render.h"
#include "engine/video.h"
#include "engine/view.h"
#include "engine/vidman.h"
#include "frontend/scratch.h"
#include "platform/fs.h"
#include "platform/gfx/gfx.h"
#include "platform/input/scripted_layer.h"
#include "platform/movie.h"
#include "platform/window.h"
#include "shell/hwinput.h"
#include "engine/texture.h"
#include "tests/engine/mesh_fixture.h"

namespace {

// Pillow makes 24 frames: a square moving over noise, frames 5 and 6 equal to
// frame 4, frame 20 changed everywhere. Each as fNN.bmp, and all of them as raw
// RGB (frames.rgb), numpy's 5-6-5 (frames565.bin) and 1-5-5-5 (frames555.bin).
constexpr const char* kMakeFrames = R"(
import sys
import numpy as np
from PIL import Image
w, h = int(sys.argv[1]), int(sys.argv[2])
rng = np.random.default_rng(7)
bg = rng.integers(0, 256, (h, w, 3), dtype=np.uint8)
frames = []
for i in range(24):
    if i in (5, 6):
        frames.append(frames[-1].copy())
        continue
    if i == 20:
        bg = bg ^ 0x5A
    f = bg.copy()
    f[1 + i:11 + i, 2 + 2 * i:12 + 2 * i] = (255, 200, 0)
    frames.append(f)
rgb = b''
for i, f in enumerate(frames):
    Image.fromarray(f, 'RGB').save('f%02d.bmp' % i)
    rgb += Image.open('f%02d.bmp' % i).convert('RGB').tobytes()
open('frames.rgb', 'wb').write(rgb)
a = np.frombuffer(rgb, dtype=np.uint8).reshape(-1, 3).astype(np.uint16)
r, g, b = a[:, 0], a[:, 1], a[:, 2]
open('frames565.bin', 'wb').write((((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3)).astype('<u2').tobytes())
open('frames555.bin', 'wb').write((((r >> 3) << 10) | ((g >> 3) << 5) | (b >> 3)).astype('<u2').tobytes())
)";

class Videos : public MeshTest {
 protected:
  void SetUp() override {
    MeshTest::SetUp();
    plat::ResetMovieForTest();
  }
  void TearDown() override {
    plat::ResetMovieForTest();
    ResetScratchForTest();
    MeshTest::TearDown();
  }
  void Frames(int w, int h) {
    std::string printed;
    swtest::WriteFile(Path("frames.py"), kMakeFrames);
    ASSERT_EQ(swtest::RunCommand("cd '" + Path("") + "' && /usr/bin/python3 frames.py " + std::to_string(w) + " " +
                                     std::to_string(h) + " 2>&1",
                                 &printed),
              0)
        << printed;
    w_ = w;
    h_ = h;
    std::string s;
    ASSERT_TRUE(swtest::ReadFile(Path("frames.rgb"), s));
    rgb_.assign(s.begin(), s.end());
    ASSERT_EQ(rgb_.size(), size_t(24) * w * h * 3);
  }
  void Movwrite(const std::string& out, const std::string& args) {
    std::string cmd = "cd '" + Path("") + "' && '" + swtest::BinaryDir() + "/tools/movwrite' " + out + " " + args;
    for (int i = 0; i < 24; ++i) cmd += " f" + std::string(i < 10 ? "0" : "") + std::to_string(i) + ".bmp";
    std::string printed;
    ASSERT_EQ(swtest::RunCommand(cmd + " 2>&1", &printed), 0) << printed;
  }
  // Each show of the scratch quad as the back buffer holds it before its present:
  // the pixel under each movie texel's centre, after checking that every screen
  // pixel shows the texel under its own centre (the movie stretched to the screen
  // by nearest texels).
  struct Show {
    std::vector<uint32_t> texels;  // w x h, ARGB
    int unstretched = 0;           // screen pixels unlike their texel
  };
  void RecordShows(std::vector<Show>* shows, int w, int h) {
    SetScratchShowProbeForTest([shows, w, h] {
      const gfx::Surface* bb = gVornDevice.Device()->GetBackBuffer();
      const int sw = bb->width(), sh = bb->height();
      auto at = [bb](int x, int y) {
        return gfx::ReadPixel(bb->format(), bb->bits() + static_cast<size_t>(y) * bb->pitch() + static_cast<size_t>(x) * 4) &
               0xFFFFFFu;
      };
      Show show;
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) show.texels.push_back(at((2 * x + 1) * sw / (2 * w), (2 * y + 1) * sh / (2 * h)));
      for (int y = 0; y < sh; ++y)
        for (int x = 0; x < sw; ++x) {
          const int tx = static_cast<int>((x + 0.5) * w / sw), ty = static_cast<int>((y + 0.5) * h / sh);
          show.unstretched += at(x, y) != show.texels[static_cast<size_t>(ty * w + tx)];
        }
      shows->push_back(std::move(show));
    });
  }
  // Texels of a show unlike frame i of Pillow's (or black for i < 0).
  int Unlike(const Show& show, int i) const {
    int bad = 0;
    for (int y = 0; y < h_; ++y)
      for (int x = 0; x < w_; ++x) {
        const uint32_t got = show.texels[static_cast<size_t>(y * w_ + x)];
        uint32_t want = 0;
        if (i >= 0) {
          const uint8_t* p = Pixel(i, x, y);
          want = static_cast<uint32_t>(p[0]) << 16 | static_cast<uint32_t>(p[1]) << 8 | p[2];
        }
        bad += got != want;
      }
    return bad;
  }
  // Pillow's pixel (x, y) of frame i: red, green, blue.
  const uint8_t* Pixel(int i, int x, int y) const {
    return &rgb_[((static_cast<size_t>(i) * h_ + y) * w_ + x) * 3];
  }
  // Counts the pixels of a locked format-8 (or format-7, 3-byte) picture at (ox, oy) unlike frame i.
  int Differences(VornBitmap* b, int i, int bpp) {
    uint8_t* p = b->Lock(0x100, 0);
    if (!p) return -1;
    const int bad = Differences(p, static_cast<size_t>(b->pitch), i, bpp);
    b->Unlock(0);
    return bad;
  }
  int Differences(const uint8_t* p, size_t pitch, int i, int bpp) const {
    int bad = 0;
    for (int y = 0; y < h_; ++y)
      for (int x = 0; x < w_; ++x) {
        const uint8_t* q = p + y * pitch + static_cast<size_t>(x) * bpp;
        const uint8_t* want = Pixel(i, x, y);
        if (q[0] != want[2] || q[1] != want[1] || q[2] != want[0] || (bpp == 4 && q[3] != 0xFF)) ++bad;
      }
    return bad;
  }
  VornBitmap* Bitmap(int w, int h, int format, uint32_t kinds = VornBitmap::kSurface) {
    VornBitmap* b = nullptr;
    EXPECT_EQ(VornEngine::CreateBitmap(&b, w, h, format, kinds), 0) << VornEngine::LastErrorText();
    return b;
  }
  VornVideo* Open(const char* name, uint32_t flags = 0, uintptr_t sound = 0) {
    VornVideo* v = nullptr;
    EXPECT_EQ(VornEngine::OpenVideo(&v, name, flags, sound), 0) << VornEngine::LastErrorText();
    return v;
  }
  // Lets the next frame of a 10-frames-a-second movie be due.
  void Tick() { clock_.Advance(100000); }

  int w_ = 0, h_ = 0;
  std::vector<uint8_t> rgb_;
};

// A reader written here from the layout with struct and zlib rebuilds every frame
// equal to Pillow's: at most 8 rectangles a frame, none in frames 5 and 6, key
// frames at 0, 8, 16 and 20. The raw movie reads the same.
TEST_F(Videos, MovwriteFilesMatchTheLayout) {
  Frames(64, 48);
  Movwrite("packed.bik", "--fps 10 --key 8");
  Movwrite("raw.bik", "--fps 12.5 --key 8 --raw");
  const std::string script = R"(
import struct, zlib
rgb = open('frames.rgb', 'rb').read()
for name, want_rate, want_packing in (('packed.bik', 10000, 1), ('raw.bik', 12500, 0)):
    d = open(name, 'rb').read()
    magic, ver, w, h, n, rate, flags = struct.unpack_from('<4s6I', d, 0)
    assert (magic, ver, w, h, n, rate, flags) == (b'SWMV', 1, 64, 48, 24, want_rate, 0), (magic, ver, w, h, n, rate)
    pos = 28
    pic = bytearray(w * h * 3)
    keys, empty, most, packings = [], [], 0, set()
    for i in range(n):
        (s,) = struct.unpack_from('<I', d, pos); pos += 4
        body = d[pos:pos + s]; pos += s
        r, packing = body[0], body[1]
        packings.add(packing) if r else None
        rects = [struct.unpack_from('<4H', body, 2 + 8 * k) for k in range(r)]
        px = body[2 + 8 * r:]
        if packing == 1 and r: px = zlib.decompress(px)
        assert len(px) == sum(rw * rh * 3 for _, _, rw, rh in rects), i
        at = 0
        for x, y, rw, rh in rects:
            for row in range(rh):
                o = ((y + row) * w + x) * 3
                pic[o:o + rw * 3] = px[at:at + rw * 3]; at += rw * 3
        if rects == [(0, 0, w, h)]: keys.append(i)
        if r == 0: empty.append(i)
        most = max(most, r)
        want = rgb[i * w * h * 3:(i + 1) * w * h * 3]
        got = bytes(pic[k + 2 - 2 * (k % 3)] for k in range(len(pic)))  # blue-green-red to RGB
        assert got == want, ('frame', i, name)
    assert pos == len(d)
    print(name, 'keys', keys, 'empty', empty, 'most', most, 'packings', sorted(packings))
)";
  std::string out;
  ASSERT_EQ(Python(script, &out), 0) << out;
  EXPECT_NE(out.find("packed.bik keys [0, 8, 16, 20] empty [5, 6] most"), std::string::npos) << out;
  EXPECT_NE(out.find("raw.bik keys [0, 8, 16, 20] empty [5, 6] most"), std::string::npos) << out;
  EXPECT_NE(out.find("packings [1]"), std::string::npos) << out;
  EXPECT_NE(out.find("packings [0]"), std::string::npos) << out;
  for (const char* line : {"packed.bik", "raw.bik"}) {
    const size_t at = out.find(std::string(line) + " keys");
    ASSERT_NE(at, std::string::npos);
    const size_t most = out.find("most ", at);
    EXPECT_LE(std::atoi(out.c_str() + most + 5), 8) << out;
  }
}

// Whole copies (0x80) into a format-8 bitmap, rectangle copies into a surface, and
// the 16-bit and 3-byte layouts, each against Pillow's frames.
TEST_F(Videos, PlaybackEqualsPillowFrames) {
  OpenDisplay();
  Frames(64, 48);
  Movwrite("intro.bik", "--fps 10 --key 8");
  VornVideo* v = Open("intro");
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(v->GetFrameCount(), 24);
  EXPECT_EQ(v->summary[0], 64u);
  EXPECT_EQ(v->summary[1], 48u);
  VornBitmap* whole = Bitmap(64, 48, 8);
  ASSERT_TRUE(whole);
  for (int i = 0; i < 24; ++i) {
    SCOPED_TRACE(i);
    ASSERT_EQ(v->NextFrame(whole, 0, 0, video_copy::kWhole), i == 23 ? 1 : 0);
    EXPECT_EQ(Differences(whole, i, 4), 0);
    Tick();
  }
  EXPECT_EQ(v->current_frame, 0);
  // A screen shot of the last frame, read by Pillow.
  ASSERT_EQ(VornBitmap::SaveScreenshot(whole, 0, 0, 64, 48, nullptr), 0) << VornEngine::LastErrorText();
  std::string out;
  ASSERT_EQ(Python(R"(
from PIL import Image
import glob
shot = Image.open(sorted(glob.glob('GRAB_*.BMP'))[0]).convert('RGB')
print('same' if shot.tobytes() == Image.open('f23.bmp').convert('RGB').tobytes() else 'differs')
)", &out), 0) << out;
  EXPECT_NE(out.find("same"), std::string::npos) << out;
  VornEngine::CloseVideo(v);
  VornEngine::FreeBitmap(whole);
}

// Going to frame 13 decodes it from key frame 8, whole or by rectangles; a frame
// at or beyond the count does nothing.
TEST_F(Videos, ShowFrameGoesToAFrame) {
  OpenDisplay();
  Frames(64, 48);
  Movwrite("intro.bik", "--fps 10 --key 8");
  VornVideo* v = Open("intro");
  ASSERT_NE(v, nullptr);
  for (uint32_t flags : {0u, video_copy::kWhole}) {
    VornBitmap* b = Bitmap(64, 48, 8);
    ASSERT_NE(b, nullptr);
    v->ShowFrame(b, 13, 0, 0, flags);
    EXPECT_EQ(Differences(b, 13, 4), 0) << flags;
    EXPECT_EQ(v->current_frame, 13);
    ASSERT_EQ(b->FillRect(0, 0, 64, 48, 0xFF000000u), 0);
    v->ShowFrame(b, 24, 0, 0, flags);
    v->ShowFrame(b, -1, 0, 0, flags);
    uint32_t colour = 1;
    ASSERT_EQ(b->GetPixel(20, 20, &colour), 0);
    EXPECT_EQ(colour & 0xFFFFFF, 0u);
    EXPECT_EQ(v->current_frame, 13);
    VornEngine::FreeBitmap(b);
  }
  VornEngine::CloseVideo(v);
}

// Without 0x80 only the decoded frame's rectangles are written: a marker painted
// after frame 0 outside frame 1's rectangles survives frame 1; without a marker
// the surface shows every frame. 16-bit surfaces get numpy's conversions.
TEST_F(Videos, SurfaceRectanglesCarryTheirCopyCode) {
  OpenDisplay();
  Frames(64, 48);
  Movwrite("intro.bik", "--fps 10 --key 8");
  std::string s565, s555;
  ASSERT_TRUE(swtest::ReadFile(Path("frames565.bin"), s565));
  ASSERT_TRUE(swtest::ReadFile(Path("frames555.bin"), s555));
  const struct {
    int format;
    const std::string* want16;
  } kCases[] = {{8, nullptr}, {6, &s565}, {5, &s555}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.format);
    VornVideo* v = Open("intro");
    VornBitmap* b = Bitmap(64, 48, c.format);
    ASSERT_TRUE(v && b);
    for (int i = 0; i < 24; ++i) {
      ASSERT_EQ(v->NextFrame(b, 0, 0, 0), i == 23 ? 1 : 0);
      uint8_t* p = b->Lock(0x100, 0);
      ASSERT_NE(p, nullptr);
      int bad = 0;
      for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x) {
          if (c.want16) {
            bad += std::memcmp(p + y * b->pitch + x * 2, c.want16->data() + ((i * 48 + y) * 64 + x) * 2, 2) != 0;
          } else {
            const uint8_t* q = p + y * b->pitch + x * 4;
            const uint8_t* want = Pixel(i, x, y);
            bad += q[0] != want[2] || q[1] != want[1] || q[2] != want[0];
          }
        }
      b->Unlock(0);
      EXPECT_EQ(bad, 0) << "frame " << i;
      Tick();
    }
    VornEngine::CloseVideo(v);
    VornEngine::FreeBitmap(b);
  }
  // The marker: frame 1 changes only the square's rows; the bottom row keeps it.
  VornVideo* v = Open("intro");
  VornBitmap* b = Bitmap(64, 48, 8);
  ASSERT_TRUE(v && b);
  v->NextFrame(b, 0, 0, 0);
  Tick();
  ASSERT_EQ(b->FillRect(0, 47, 64, 1, 0xFF123456u), 0);
  v->NextFrame(b, 0, 0, 0);
  uint32_t colour = 0;
  ASSERT_EQ(b->GetPixel(30, 47, &colour), 0);
  EXPECT_EQ(colour & 0xFFFFFF, 0x123456u);
  ASSERT_EQ(b->GetPixel(10, 5, &colour), 0);  // inside the square of frame 1
  EXPECT_EQ(colour & 0xFFFFFF, 0xFFC800u);
  VornEngine::CloseVideo(v);
  VornEngine::FreeBitmap(b);
}

// A format-7 bitmap gets 3-byte pixels; a movie copied at (40, 40) into a 64 x 64
// bitmap writes only inside it.
TEST_F(Videos, ThreeBytePixelsAndClippedCopies) {
  OpenDisplay();
  Frames(64, 48);
  Movwrite("intro.bik", "--fps 10 --key 8");
  VornVideo* v = Open("intro");
  VornBitmap* b = Bitmap(64, 48, 7);
  VornBitmap* square = Bitmap(64, 64, 8);
  ASSERT_TRUE(v && b && square);
  ASSERT_EQ(v->NextFrame(b, 0, 0, video_copy::kWhole), 0);
  EXPECT_EQ(Differences(b, 0, 3), 0);
  v->ShowFrame(square, 13, 40, 40, video_copy::kWhole);
  uint32_t colour = 0;
  ASSERT_EQ(square->GetPixel(63, 63, &colour), 0);
  const uint8_t* want = Pixel(13, 23, 23);
  EXPECT_EQ(colour & 0xFFFFFF, uint32_t(want[0]) << 16 | uint32_t(want[1]) << 8 | want[2]);
  VornEngine::CloseVideo(v);
  VornEngine::FreeBitmap(b);
  VornEngine::FreeBitmap(square);
}

// One table of the copy codes the movie layer receives from each call.
TEST_F(Videos, CopyCodesTheLayerReceives) {
  OpenDisplay();
  Frames(64, 48);
  Movwrite("intro.bik", "--fps 10 --key 8");
  enum Call { kNext, kToTexture, kShow };
  constexpr uint32_t kSurf = VornBitmap::kSurface, kTex = VornBitmap::kSystemTexture;
  const struct {
    Call call;
    int format;
    uint32_t kinds, flags, code;
  } kCases[] = {
      {kNext, 5, kSurf, 0x80, 9},
      {kNext, 6, kSurf, 0x80, 10},
      {kNext, 7, kSurf, 0x80, 1},
      {kNext, 8, kSurf, 0x80, 5},
      {kNext, 3, kSurf, 0x80, 3},
      {kNext, 8, kSurf, 0xA0, 0x80000005u},
      {kNext, 8, kSurf, 0x90, 5},             // 0x10 is not NextFrame's
      {kNext, 6, kSurf, 0x00, 0x8000000Au},   // a surface's rectangles keep the code
      {kNext, 8, kTex, 0x00, 0x80000005u},    // a texture without kind 8: whole
      {kToTexture, 8, kTex, 0x80, 0x80003},
      {kToTexture, 8, kTex, 0x90, 0x60080003u},
      {kToTexture, 8, kTex, 0xB0, 0xE0080003u},
      {kToTexture, 6, kTex, 0x00, 0x8000A},
      {kShow, 6, kSurf, 0x80, 10},
      {kShow, 6, kSurf, 0x90, 0x6000000Au},
      {kShow, 8, kSurf, 0x20, 0x80000005u},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.call << " format " << c.format << " flags " << c.flags);
    plat::ResetMovieForTest();
    VornVideo* v = Open("intro");
    VornBitmap* b = Bitmap(64, 64, c.format, c.kinds);
    ASSERT_TRUE(v && b);
    if (c.call == kNext) v->NextFrame(b, 0, 0, c.flags);
    if (c.call == kToTexture) v->NextFrameToTexture(b, 0, 0, c.flags);
    if (c.call == kShow) v->ShowFrame(b, 3, 0, 0, c.flags);
    const std::vector<uint32_t> codes = plat::MovieCallsForTest().copy_codes;
    ASSERT_FALSE(codes.empty());
    EXPECT_EQ(codes.back(), c.code);
    VornEngine::CloseVideo(v);
    VornEngine::FreeBitmap(b);
  }
}

// Found as given (".BIK" added), through a search path, or in an archive (a
// packed entry, opened from memory that stays with the movie); anything else is
// refused with the layer's text and lists nothing.
TEST_F(Videos, OpenFindsTheFile) {
  Frames(64, 48);
  Movwrite("intro.bik", "--fps 10 --key 8");
  std::string movie;
  ASSERT_TRUE(swtest::ReadFile(Path("intro.bik"), movie));
  ASSERT_TRUE(plat::MakeDir(Path("movies").c_str()));
  Write("movies/clip.bik", movie);
  Write("junk.bik", "not a movie at all, but long enough to have a header");
  std::vector<uint8_t> mas;
  const std::vector<uint8_t> bytes(movie.begin(), movie.end());
  ASSERT_TRUE(BuildMasArchive({{"ARCH.BIK", bytes, true}, {"BROKEN.BIK", bytes, true}}, 0, mas, nullptr));
  // The second entry's stream is damaged in its middle (it starts after the first's).
  const uint8_t* e1 = &mas[mas::kHeaderBytes + mas::kEntryBytes];
  const size_t stored = size_t(e1[12]) | size_t(e1[13]) << 8 | size_t(e1[14]) << 16;
  const size_t middle = mas.size() - stored / 2;
  for (size_t i = middle; i < middle + 16; ++i) mas[i] ^= 0xA5;
  WriteBytes("movies.mas", mas);
  VornEngine::AddSearchPath("movies");
  VornMasFile* archive = nullptr;
  ASSERT_EQ(VornEngine::OpenMasArchive(&archive, "movies.mas"), 0) << VornEngine::LastErrorText();
  const struct {
    const char* name;
    int result;
    const char* stored;   // the stored name, or the last error's text
    bool from_memory;
  } kCases[] = {
      {"intro", 0, "INTRO.BIK", false},
      {"Clip.bik", 0, "MOVIES\\CLIP.BIK", false},
      {"arch", 0, "ARCH.BIK", true},
      {"missing", -1, "Error: cannot open the movie file for BINK file MISSING.BIK", false},
      {"junk", -1, "Error: not a movie file for BINK file JUNK.BIK", false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    plat::ResetMovieForTest();
    VornEngine::ClearLastError();
    VornVideo* v = nullptr;
    ASSERT_EQ(VornEngine::OpenVideo(&v, c.name, 0, 0), c.result);
    if (c.result != 0) {
      EXPECT_EQ(v, nullptr);
      EXPECT_STREQ(VornEngine::LastErrorText(), c.stored);
      EXPECT_EQ(VornEngine::LastErrorCode(), -1);
      EXPECT_EQ(VornEngine::VideoCount(), 0);
      continue;
    }
    ASSERT_NE(v, nullptr);
    EXPECT_STREQ(v->name, c.stored);
    EXPECT_EQ(v->GetFrameCount(), 24);
    EXPECT_EQ(plat::MovieCallsForTest().open_flags.back() & plat::kMovieFromMemory, c.from_memory ? plat::kMovieFromMemory : 0u);
    EXPECT_EQ(!v->memory.empty(), c.from_memory);
    EXPECT_EQ(VornEngine::VideoCount(), 1);
    VornEngine::CloseVideo(v);
    EXPECT_EQ(VornEngine::VideoCount(), 0);
  }
  // An archive entry that cannot be read fails without a movie message.
  VornVideo* v = nullptr;
  EXPECT_EQ(VornEngine::OpenVideo(&v, "broken", 0, 0), -1);
  EXPECT_EQ(std::string(VornEngine::LastErrorText()).find("BINK"), std::string::npos) << VornEngine::LastErrorText();
  EXPECT_EQ(VornEngine::VideoCount(), 0);
}

// Sound systems and the open flags the layer receives.
TEST_F(Videos, OpenFlagsAndSound) {
  Frames(64, 48);
  Movwrite("intro.bik", "--fps 10 --key 8");
  const struct {
    uint32_t f;
    uint32_t received;
  } kFlags[] = {{0, 0x4000},         {4, 0x30004000},  {8, 0x10004000},  {12, 0x40004000},
                {16, 0x60004000},   {20, 0x70004000}, {24, 0x20004000}, {28, 0x50004000}};
  for (const auto& c : kFlags) {
    plat::ResetMovieForTest();
    VornVideo* v = Open("intro", c.f);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(plat::MovieCallsForTest().open_flags.back(), c.received) << c.f;
    EXPECT_EQ(plat::MovieCallsForTest().sound_track_calls, 1);
    VornEngine::CloseVideo(v);
  }
  plat::MovieRefuseSoundHandleForTest(0x99);
  const struct {
    uint32_t f;
    uintptr_t handle;
    int result, kind, track_calls;
    uint32_t received;
    const char* error;
  } kSound[] = {
      {1, 0x1234, 0, plat::kMovieSoundMiles, 0, 0, ""},
      {2, 0x1234, 0, plat::kMovieSoundDirect, 0, 0, ""},
      {3, 0x1234, 0, plat::kMovieSoundMiles, 0, 0, ""},
      {1, 0, 0, 0, 1, 0x4000, ""},
      {1, 0x99, -1, plat::kMovieSoundMiles, 0, 0, "Error: the sound system refused the handle while setting Miles sound"},
      {2, 0x99, -1, plat::kMovieSoundDirect, 0, 0, "Error: the sound system refused the handle while setting DirectSound"},
  };
  for (const auto& c : kSound) {
    SCOPED_TRACE(testing::Message() << c.f << " " << c.handle);
    plat::ResetMovieForTest();
    plat::MovieRefuseSoundHandleForTest(0x99);
    VornVideo* v = nullptr;
    ASSERT_EQ(VornEngine::OpenVideo(&v, "intro", c.f, c.handle), c.result);
    const plat::MovieCallRecord rec = plat::MovieCallsForTest();
    EXPECT_EQ(rec.sound_track_calls, c.track_calls);
    if (c.kind) {
      ASSERT_EQ(rec.sound_systems.size(), 1u);
      EXPECT_EQ(rec.sound_systems[0].first, c.kind);
      EXPECT_EQ(rec.sound_systems[0].second, c.handle);
    }
    if (c.result == 0) {
      EXPECT_EQ(rec.open_flags.back(), c.received);
      VornEngine::CloseVideo(v);
    } else {
      EXPECT_STREQ(VornEngine::LastErrorText(), c.error);
      EXPECT_TRUE(rec.open_flags.empty());
      EXPECT_EQ(VornEngine::VideoCount(), 0);
    }
  }
}

// "intro" and "INTRO.BIK" are one movie with two references; the second close
// unlists it; the engine's reset empties the list.
TEST_F(Videos, SharingByName) {
  Frames(64, 48);
  Movwrite("intro.bik", "--fps 10 --key 8");
  VornVideo* a = Open("intro");
  VornVideo* b = Open("INTRO.BIK");
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a, b);
  EXPECT_EQ(a->ref_count, 2);
  EXPECT_EQ(VornEngine::VideoCount(), 1);
  EXPECT_EQ(VornEngine::FindVideo("Intro"), a);
  VornEngine::CloseVideo(a);
  EXPECT_EQ(VornEngine::VideoCount(), 1);
  EXPECT_EQ(VornEngine::FindVideo("intro"), a);
  VornEngine::CloseVideo(b);
  EXPECT_EQ(VornEngine::VideoCount(), 0);
  EXPECT_EQ(VornEngine::FindVideo("intro"), nullptr);
  Open("intro");
  EXPECT_EQ(VornEngine::VideoCount(), 1);
  VornEngine::ResetForTest();
  EXPECT_EQ(VornEngine::VideoCount(), 0);
}

// On the scripted clock at 10 frames a second: a call before the frame is due
// steps nothing (and with 0x40 returns at once, 1 only at frame 0); a due call
// steps and copies; after the last frame the movie is back at frame 0.
TEST_F(Videos, SteppingFollowsTheClock) {
  OpenDisplay();
  Frames(64, 48);
  Movwrite("intro.bik", "--fps 10 --key 8");
  VornVideo* v = Open("intro");
  VornBitmap* b = Bitmap(64, 48, 8);
  ASSERT_TRUE(v && b);
  const uint32_t kEarly = video_copy::kWhole | video_copy::kReturnEarly;
  ASSERT_EQ(v->NextFrame(b, 0, 0, kEarly), 0);  // frame 0 is due at once
  EXPECT_EQ(v->current_frame, 1);
  const size_t copies = plat::MovieCallsForTest().copy_codes.size();
  clock_.Advance(99999);
  EXPECT_EQ(v->NextFrame(b, 0, 0, kEarly), 0);
  EXPECT_EQ(v->current_frame, 1);
  EXPECT_EQ(plat::MovieCallsForTest().copy_codes.size(), copies);  // returned at once
  EXPECT_EQ(v->NextFrame(b, 0, 0, video_copy::kWhole), 0);         // copies, steps nothing
  EXPECT_EQ(v->current_frame, 1);
  EXPECT_EQ(Differences(b, 0, 4), 0);
  clock_.Advance(1);
  EXPECT_EQ(v->NextFrame(b, 0, 0, kEarly), 0);
  EXPECT_EQ(v->current_frame, 2);
  EXPECT_EQ(Differences(b, 1, 4), 0);
  for (int i = 2; i < 24; ++i) {
    Tick();
    EXPECT_EQ(v->NextFrame(b, 0, 0, kEarly), i == 23 ? 1 : 0) << i;
  }
  EXPECT_EQ(v->current_frame, 0);
  EXPECT_EQ(Differences(b, 23, 4), 0);
  EXPECT_EQ(v->NextFrame(b, 0, 0, kEarly), 1);  // not due, at frame 0
  VornEngine::CloseVideo(v);
  VornEngine::FreeBitmap(b);
}

// After a pause (the 2.5 s a looping gizmo waits, or a button pressed again
// later) the movie goes on at its rate: one frame per 0.1 s, never a burst of the
// frames that would have been due since its first.
TEST_F(Videos, AResumedMovieKeepsItsRate) {
  OpenDisplay();
  Frames(64, 48);
  Movwrite("intro.bik", "--fps 10 --key 8");
  VornVideo* v = Open("intro");
  VornBitmap* b = Bitmap(64, 48, 8);
  ASSERT_TRUE(v && b);
  const uint32_t kEarly = video_copy::kWhole | video_copy::kReturnEarly;
  for (int pass = 0; pass < 2; ++pass) {
    for (int i = 0; i < 24; ++i) {
      EXPECT_EQ(v->current_frame, i) << pass;
      EXPECT_EQ(v->NextFrame(b, 0, 0, kEarly), i == 23 ? 1 : 0) << pass << " " << i;
      // Nothing more is due before the next 0.1 s.
      clock_.Advance(99999);
      EXPECT_EQ(v->NextFrame(b, 0, 0, kEarly), i == 23 ? 1 : 0);
      EXPECT_EQ(v->current_frame, (i + 1) % 24) << pass << " " << i;
      clock_.Advance(1);
    }
    clock_.Advance(2500000);  // the pause
  }
  // A frame decoded a little late does not push the next ones back.
  clock_.Advance(30000);
  ASSERT_EQ(v->NextFrame(b, 0, 0, kEarly), 0);
  EXPECT_EQ(v->current_frame, 1);
  clock_.Advance(130000);  // frame 1, 30 ms late
  EXPECT_EQ(v->NextFrame(b, 0, 0, kEarly), 0);
  EXPECT_EQ(v->current_frame, 2);
  clock_.Advance(70000);  // 0.1 s after frame 1 was due
  EXPECT_EQ(v->NextFrame(b, 0, 0, kEarly), 0);
  EXPECT_EQ(v->current_frame, 3);
  VornEngine::CloseVideo(v);
  VornEngine::FreeBitmap(b);
}

// A mesh whose material has a video stage loads with a blank texture of the
// movie's size; with the engine's switch on each due GetStageTexture decodes the
// next frame into it, with the switch off the picture stays. A movie of a size
// that is no power of two fails the stage; freeing the scene closes the movie.
TEST_F(Videos, VideoStagesPlayIntoTheirTexture) {
  OpenDisplay();
  Frames(64, 64);
  Movwrite("screen.bik", "--fps 10 --key 8");
  MtsMeshDesc mesh = SmallMesh("TV");
  mesh.materials[0].stages[0].texture = "SCREEN";
  mesh.materials[0].stages[0].type = VornTextureStage::kTypeVideo;
  ASSERT_TRUE(WriteMesh("tv.mts", mesh));
  ASSERT_NE(Load("tv.mts"), nullptr) << VornEngine::LastErrorText();
  ASSERT_EQ(scene_->GetMaterialLib()->LoadTextures(), 0) << VornEngine::LastErrorText();
  EXPECT_EQ(VornEngine::VideoCount(), 1);
  VornMaterial* m = scene_->GetMaterialLib()->FindMaterial("TV");
  ASSERT_NE(m, nullptr);
  VornTexture* t = m->GetStageTexture(0, 0);
  ASSERT_TRUE(t && t->bitmap);
  EXPECT_EQ(t->bitmap->width, 64);
  EXPECT_EQ(t->bitmap->height, 64);
  EXPECT_EQ(t->bitmap->format, 8);
  EXPECT_EQ(Differences(t->bitmap.get(), 0, 4), 64 * 64);  // blank until the switch is on
  VornEngine::SetVideoTextures(1);
  const struct {
    bool on;
    int64_t advance;
    int shows;
  } kSteps[] = {{true, 0, 0}, {true, 50000, 0}, {true, 50000, 1}, {true, 100000, 2},
                {false, 100000, 2}, {false, 100000, 2}, {true, 0, 3}, {true, 100000, 4}};
  for (const auto& c : kSteps) {
    SCOPED_TRACE(testing::Message() << c.on << " " << c.advance);
    VornEngine::SetVideoTextures(c.on);
    clock_.Advance(c.advance);
    EXPECT_EQ(m->GetStageTexture(0, 0), t);
    EXPECT_EQ(Differences(t->bitmap.get(), c.shows, 4), 0);
  }
  // Drawn through its device copy, the texture shows the frame just decoded, not
  // the one it had when it became resident.
  ASSERT_EQ(gVornDevice.MakeTextureResident(scene_.get(), t), 1);
  ASSERT_NE(t->bitmap->video_texture, nullptr);
  for (int shows = 5; shows < 8; ++shows) {
    clock_.Advance(100000);
    m->GetStageTexture(0, 0);
    const gfx::Surface* copy = t->bitmap->video_texture->level(0);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(Differences(copy->bits(), copy->pitch(), shows, 4), 0) << shows;
  }
  scene_.reset();
  EXPECT_EQ(VornEngine::VideoCount(), 0);
}

// Drawn through a view on the headless device: a quad filling the screen, its
// material's one stage the movie, times a white texture factor (no ambient light).
// Each movie frame is four flat quarters of colours Pillow wrote; after each
// frame the screen shows that frame's four, never the copy made resident first.
TEST_F(Videos, AVideoStageDrawnThroughAViewShowsTheCurrentFrame) {
  scene_.reset();
  OpenDisplay();
  std::string printed;
  ASSERT_EQ(Python(R"(
from PIL import Image
for i in range(24):
    im = Image.new('RGB', (64, 64))
    for q in range(4):
        im.paste((10 + 60 * q, 10 * i, 200 - 5 * i), ((q % 2) * 32, (q // 2) * 32, (q % 2) * 32 + 32, (q // 2) * 32 + 32))
    im.save('f%02d.bmp' % i)
    back = Image.open('f%02d.bmp' % i).convert('RGB')
    print(' '.join('%d' % (r << 16 | g << 8 | b) for r, g, b in (back.getpixel((x, y)) for y in (16, 48) for x in (16, 48))))
)",
                   &printed),
            0);
  std::vector<std::vector<uint32_t>> want;
  {
    size_t at = 0;
    while (at < printed.size() && want.size() < 24) {
      const size_t nl = printed.find('\n', at);
      std::vector<uint32_t> row;
      const std::string line = printed.substr(at, nl - at);
      const char* p = line.c_str();
      for (char* end = nullptr; row.size() < 4; p = end) {
        row.push_back(static_cast<uint32_t>(std::strtoul(p, &end, 10)));
        if (end == p) break;
      }
      std::sort(row.begin(), row.end());
      want.push_back(row);
      if (nl == std::string::npos) break;
      at = nl + 1;
    }
  }
  ASSERT_EQ(want.size(), 24u);
  Movwrite("screen.bik", "--fps 10 --key 8");
  MtsMeshDesc mesh;
  MtsMaterialDesc mat;
  mat.name = "TV";
  MtsStageDesc st;
  st.texture = "SCREEN";
  st.type = VornTextureStage::kTypeVideo;
  st.flags = 0x200;  // times the texture factor, white with no ambient light: the texture alone
  mat.stages.push_back(st);
  mesh.materials.push_back(mat);
  MtsSurfaceDesc quad;
  quad.vertices = {V(-3, -3, 2, 0, 1), V(3, -3, 2, 1, 1), V(3, 3, 2, 1, 0), V(-3, 3, 2, 0, 0)};
  quad.indices = {0, 1, 2, 0, 2, 3, 0, 2, 1, 0, 3, 2};  // both windings: either culling keeps one
  mesh.surfaces.push_back(quad);
  mesh.AddAllTriangles();
  ASSERT_TRUE(WriteMesh("tv.mts", mesh));
  Write("tv.scn", "VIEW=V\n{\nCLIPPLANES=(1.0,50.0)\n}\nINSTANCE=TV\n{\nMESHFILE=tv.mts\n}\n");
  VornScene* s = nullptr;
  ASSERT_EQ(VornEngine::LoadScene(&s, "tv.scn", 0), 0) << VornEngine::LastErrorText();
  VornView* view = s->FindView("V");
  ASSERT_NE(view, nullptr);
  for (float& a : s->ambient) a = 0.0f;
  view->SetViewport(0, 0, 1, 1, false);
  view->SetPositionOrientation(0, 0, 0, 0, 0, 0);
  view->SetActive(true);
  VornEngine::SetVideoTextures(1);
  // One point inside each quarter, around the screen's centre.
  auto drawn = [&] {
    const gfx::Surface* bb = gVornDevice.Device()->GetBackBuffer();
    std::vector<uint32_t> got;
    for (int y : {200, 280})
      for (int x : {280, 360}) got.push_back(gfx::ReadPixel(bb->format(), bb->bits() + y * bb->pitch() + x * 4) & 0xFFFFFF);
    std::sort(got.begin(), got.end());
    return got;
  };
  for (int shows = 0; shows < 12; ++shows) {
    SCOPED_TRACE(shows);
    if (shows) clock_.Advance(100000);
    ASSERT_EQ(VornEngine::RenderAllScenes(), 0);
    EXPECT_EQ(drawn(), want[static_cast<size_t>(shows)]);
  }
  VornEngine::FreeScene(s);
  EXPECT_EQ(VornEngine::VideoCount(), 0);
}

TEST_F(Videos, VideoStageFaults) {
  Frames(64, 48);
  Movwrite("wide.bik", "--fps 10 --key 8");
  const struct {
    const char* name;
    const char* error;
  } kCases[] = {{"WIDE", "Texture WIDE size not power of 2"},
                {"..\\WIDE", "File name ..\\WIDE leaves the data folder"},
                {"NONE", "Error: cannot open the movie file for BINK file NONE.BIK"}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    MtsMeshDesc mesh = SmallMesh("TV");
    mesh.materials[0].stages[0].texture = c.name;
    mesh.materials[0].stages[0].type = VornTextureStage::kTypeVideo;
    ASSERT_TRUE(WriteMesh("tv.mts", mesh));
    plat::ResetMovieForTest();
    scene_ = std::make_unique<VornScene>();
    VornEngine::LinkScene(scene_.get());
    ASSERT_NE(Load("tv.mts"), nullptr);
    EXPECT_EQ(scene_->GetMaterialLib()->LoadTextures(), -1);
    EXPECT_NE(std::string(VornEngine::LastErrorText()).find(c.error), std::string::npos) << VornEngine::LastErrorText();
    EXPECT_EQ(VornEngine::VideoCount(), 0);
    // A name that leaves the data folder is refused before any movie is looked for.
    EXPECT_EQ(plat::MovieCallsForTest().open_flags.empty(), c.name[0] == '.');
  }
}

// A full-screen movie: every frame as the scratch quad showed it on the screen
// (stretched by nearest texels) equals Pillow's, between a black show before and
// two after. A movie that does not open, or that is larger than the scratch
// bitmap: 1 and nothing shown.
TEST_F(Videos, PlayMovieShowsEveryFrame) {
  OpenDisplay();
  CreateScratchSurfaces();
  Frames(64, 48);
  Movwrite("intro.bik", "--fps 10 --key 8");
  std::vector<Show> shows;
  RecordShows(&shows, 64, 48);
  EXPECT_EQ(gVidMan.PlayMovie("nothing", false), 1);
  EXPECT_TRUE(shows.empty());
  ASSERT_EQ(gVidMan.PlayMovie("intro", false), 0);
  ASSERT_EQ(shows.size(), 27u);
  for (size_t k = 0; k < shows.size(); ++k) {
    EXPECT_EQ(shows[k].unstretched, 0) << "show " << k;
    EXPECT_EQ(Unlike(shows[k], k == 0 || k >= 25 ? -1 : static_cast<int>(k) - 1), 0) << "show " << k;
  }
  EXPECT_EQ(VornEngine::VideoCount(), 0);
  // Wider than 512: refused before anything is shown, the movie closed.
  Frames(528, 16);
  Movwrite("wide.bik", "--fps 10 --key 8");
  shows.clear();
  EXPECT_EQ(gVidMan.PlayMovie("wide", false), 1);
  EXPECT_TRUE(shows.empty());
  EXPECT_EQ(VornEngine::VideoCount(), 0);
}

// The closing of a full-screen movie, in order: every frame shown, then a fade
// to black waited for, two black shows, a fade back waited for. Both fades run
// with the movie still open and the pointer hidden; the pointer comes back and
// the movie is closed only at the end.
TEST_F(Videos, PlayMovieFadesThenRestoresInOrder) {
  OpenDisplay();
  CreateScratchSurfaces();
  Frames(64, 48);
  Movwrite("intro.bik", "--fps 10 --key 8");
  // The pointer's counter, read by a hide undone at once.
  auto pointer = [] {
    const int32_t n = plat::ShowCursor(false) + 1;
    plat::ShowCursor(true);
    return n;
  };
  const int32_t shown = pointer();
  std::vector<std::string> order;
  SetScratchShowProbeForTest([&] { order.push_back("show"); });
  gRender.fadeProbe = [&](int from, int to, float seconds, bool wait) {
    char t[96];
    std::snprintf(t, sizeof(t), "fade %d>%d %.2f%s, movies %d, pointer %d", from, to, static_cast<double>(seconds),
                  wait ? " waited" : "", VornEngine::VideoCount(), pointer() - shown);
    order.push_back(t);
  };
  ASSERT_EQ(gVidMan.PlayMovie("intro", false), 0);
  gRender.fadeProbe = nullptr;
  std::vector<std::string> want(25, "show");  // the black one, then the 24 frames
  for (const char* s : {"fade 2>0 0.25 waited, movies 1, pointer -1", "show", "show",
                        "fade 0>2 0.25 waited, movies 1, pointer -1"})
    want.push_back(s);
  EXPECT_EQ(order, want);
  EXPECT_EQ(VornEngine::VideoCount(), 0);
  EXPECT_EQ(pointer(), shown);
}

// A clock whose sleeps press a key of the scripted keyboard once they reach a time.
class KeyAtTime : public plat::Clock {
 public:
  int64_t NowMicros() override { return now; }
  void SleepMicros(int64_t us) override {
    if (us > 0) now += us;
    if (now >= key_at) script->Dev(device).keys[30] = 0x80;
  }
  int64_t now = 1000;
  int64_t key_at = 0;
  std::shared_ptr<plat::input::Script> script;
  int32_t device = 0;
};

// Skippable: a key event polled after frame 3 stops the movie after that frame;
// the closing shows and the restore still follow.
TEST_F(Videos, PlayMovieStopsOnAKey) {
  OpenDisplay();
  Frames(64, 48);
  Movwrite("intro.bik", "--fps 10 --key 8");
  KeyAtTime clock;
  clock.key_at = clock.now + 300000;  // frame 3 is due 0.3 s after frame 0
  clock.script = std::make_shared<plat::input::Script>();
  clock.device = clock.script->AddKeyboard("Keyboard");
  gHWInput.directInput = plat::input::MakeScriptedLayer(clock.script);
  ASSERT_EQ(gHWInput.keyboard.Setup(0, false), 0);
  CreateScratchSurfaces();
  std::vector<Show> shows;
  RecordShows(&shows, 64, 48);
  plat::SetClock(&clock);
  const int32_t result = gVidMan.PlayMovie("intro", true);
  plat::SetClock(&clock_);
  EXPECT_EQ(result, 0);
  ASSERT_EQ(shows.size(), 7u);  // black, frames 0 to 3, black twice
  EXPECT_EQ(Unlike(shows[4], 3), 0);
  EXPECT_EQ(Unlike(shows[5], -1), 0);
  EXPECT_EQ(VornEngine::VideoCount(), 0);
  gHWInput.ResetForTest();
}

}  // namespace
