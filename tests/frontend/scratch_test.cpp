// The 2-D drawing object: stretched copies through the 1024 x 1024 scratch
// texture against numpy's nearest-texel model of Pillow's picture, the clamps
// and the clipped fill, and VidMan::ShowPicture on the manual clock.
#include "frontend/scratch.h"

#include <gtest/gtest.h>

#include <memory>

#include "engine/render.h"
#include "platform/input/scripted_layer.h"
#include "shell/hwinput.h"
#include "tests/frontend/frontend_fixture.h"

namespace {

// Each test draws onto an 800 x 600 screen and checks the pixels or the clock. For stretched
// copies and shown pictures, Noise writes a file, the drawing code puts it on the screen,
// WriteScreenPng saves that as screen.png, and the script from Model compares the two. The scratch
// surfaces are created after the screen is open and reset before the base fixture is torn down.
// TearDown also clears the fade probe and the input state, so a test that stops at a failed
// assertion leaves neither behind.
class Scratch : public FrontEndTest {
 protected:
  void SetUp() override {
    FrontEndTest::SetUp();
    OpenScreen(800, 600);
    CreateScratchSurfaces();
  }
  void TearDown() override {
    ResetScratchForTest();
    gRender.fadeProbe = nullptr;
    gHWInput.ResetForTest();
    FrontEndTest::TearDown();
  }
  // A w x h picture of seeded noise, written by Pillow.
  void Noise(const char* file, int w, int h) {
    // The seed comes from the size, so equal sizes give equal noise: 300 x 200 is seeded with 2300
    // under whatever file name. The "or '.'" covers a name without a folder.
    ASSERT_EQ(Python("import numpy as np, os\nfrom PIL import Image\n"
                     "rng = np.random.default_rng(" + std::to_string(w * 7 + h) + ")\n"
                     "a = rng.integers(0, 256, (" + std::to_string(h) + ", " + std::to_string(w) + ", 3), dtype=np.uint8)\n"
                     "os.makedirs(os.path.dirname('" + file + "') or '.', exist_ok=True)\n"
                     "Image.fromarray(a, 'RGB').save('" + file + "')\n"),
              0);
  }
  // numpy's model: the region (sx, sy, sw, sh) of the picture, clamped to it and
  // to 1024, stretched into (dx, dy, dw, dh) over the fill colour, each pixel the
  // texel under its centre with the far coordinate (n - 0.5) / 1024.
  std::string Model(const char* file, int sx, int sy, int sw, int sh, int dx, int dy, int dw, int dh) {
    // Eight ints of up to 11 characters with their separators and the names need at most 137
    // bytes, terminator included.
    char args[160];
    std::snprintf(args, sizeof args, "sx, sy, sw, sh, dx, dy, dw, dh = %d, %d, %d, %d, %d, %d, %d, %d\n", sx, sy, sw,
                  sh, dx, dy, dw, dh);
    // The script reads screen.png, so the caller must save the screen first. Example: sx 250 with
    // sw 400 in a picture 300 wide leaves sw = 50; stretched to dw = 200, the last pixel reads
    // texel floor(199.5 / 200 * 49.5) = 49, still inside the region.
    return std::string("src = np.asarray(Image.open('") + file + "').convert('RGB'))\n" + args +
           "sw = min(sw, src.shape[1] - sx, 1024); sh = min(sh, src.shape[0] - sy, 1024)\n"
           "got = np.asarray(Image.open('screen.png').convert('RGB'))\n"
           "want = np.empty_like(got); want[:] = (10, 20, 30)\n"
           "u = np.float32((sw - 0.5) / 1024); v = np.float32((sh - 0.5) / 1024)\n"
           "tx = np.floor((np.arange(dw) + 0.5) / dw * u * 1024).astype(int)\n"
           "ty = np.floor((np.arange(dh) + 0.5) / dh * v * 1024).astype(int)\n"
           "assert tx.max() < sw and ty.max() < sh\n"
           "want[dy:dy + dh, dx:dx + dw] = src[sy + ty][:, sx + tx]\n"
           "bad = np.argwhere((got != want).any(axis=2))\n"
           "assert np.array_equal(got, want), (len(bad), bad[:5].tolist())\n"
           "print('ok')\n";
  }
};

TEST_F(Scratch, StretchedCopiesEqualNumpysModel) {
  Noise("pic.tga", 300, 200);
  Noise("wide.tga", 1100, 20);
  const struct {
    const char* what;
    const char* file;
    int sx, sy, sw, sh, dx, dy, dw, dh;
  } kCases[] = {
      {"whole picture over the screen", "pic.tga", 0, 0, 300, 200, 0, 0, 800, 600},
      {"a region into a rectangle", "pic.tga", 20, 10, 100, 50, 100, 50, 333, 77},
      {"a region past the picture is clamped", "pic.tga", 250, 150, 400, 400, 0, 0, 200, 100},
      {"a region wider than 1024 is clamped", "wide.tga", 0, 0, 1100, 20, 0, 0, 800, 40},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    VornBitmap* picture = nullptr;
    ASSERT_EQ(LoadEngineSurface(c.file, &picture), 0);
    // This is the (10, 20, 30) that the model expects around the target rectangle; refilling also
    // wipes the previous case's pixels.
    FillScreen(0xFF0A141Eu);
    CopyToScratchSurface(picture, c.sx, c.sy, c.sw, c.sh, gVornDevice.ScreenBitmap(), c.dx, c.dy, c.dw, c.dh, -1, -1,
                         -1, -1);
    // The bitmap can go before the check because the model reads the picture from its file.
    FreeEngineSurface(picture);
    WriteScreenPng("screen.png");
    PythonCheck(Model(c.file, c.sx, c.sy, c.sw, c.sh, c.dx, c.dy, c.dw, c.dh));
  }
}

TEST_F(Scratch, TheClippedFillStaysInsideThePicture) {
  const struct {
    const char* what;
    int x, y, w, h;
    int filled;  // pixels of the 10 x 10 picture that change
  } kCases[] = {{"inside", 2, 2, 3, 3, 9},      {"over the left edge", -5, 0, 7, 1, 2},
                {"wholly outside", 10, 0, 5, 5, 0}, {"far outside", -100000, -100000, 5, 5, 0},
                {"huge", -2147483647, -2147483647, 2147483647, 2147483647, 0}, {"covering", -1, -1, 12, 12, 100}};
  // The counts follow from intersecting each rectangle with 0 .. 9 on both axes. From x = -5 a
  // width of 7 covers columns -5 .. 1, so one row changes 2 pixels. The huge case ends at
  // -2147483647 + 2147483647 = 0, just short of the first column.
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    VornBitmap* b = nullptr;
    ASSERT_EQ(VornEngine::CreateBitmap(&b, 10, 10, 8, VornBitmap::kSurface), 0);
    b->FillRect(0, 0, 10, 10, 0xFF000000u);
    FillRectClipped(b, c.x, c.y, c.w, c.h, 0xFFFFFFFFu);
    int filled = 0;
    for (int y = 0; y < 10; ++y)
      for (int x = 0; x < 10; ++x) {
        uint32_t p = 0;
        b->GetPixel(x, y, &p);
        // The alpha byte is masked off because the opaque black background would otherwise count
        // as filled.
        filled += (p & 0xFFFFFF) != 0;
      }
    EXPECT_EQ(filled, c.filled);
    VornEngine::FreeBitmap(b);
  }
}

// A clock whose sleeps press a key of the scripted keyboard once they reach a time.
class KeyAtTime : public plat::Clock {
 public:
  // Reading the time does not advance it; under this clock a wait makes progress through
  // SleepMicros alone.
  int64_t NowMicros() override { return now; }
  void SleepMicros(int64_t us) override {
    if (us > 0) now += us;
    // A key_at of 0 disables the press. Once set, the key stays down until the test clears it, and
    // script must be assigned before key_at.
    if (key_at && now >= key_at) script->Dev(device).keys[30] = 0x80;
  }
  int64_t now = 1000;
  int64_t key_at = 0;
  std::shared_ptr<plat::input::Script> script;
  int32_t device = 0;
};

TEST_F(Scratch, ShowPictureFadesInHoldsAndStays) {
  // The title exists only under Options and the other picture only in the working folder, so each
  // of the first two cases can succeed by one route.
  Noise("Options/title.tga", 300, 200);
  Noise("direct.tga", 300, 200);
  gConfig.SetOptionsDir("Options\\");
  KeyAtTime clock;
  clock.script = std::make_shared<plat::input::Script>();
  clock.device = clock.script->AddKeyboard("Keyboard");
  gHWInput.directInput = plat::input::MakeScriptedLayer(clock.script);
  ASSERT_EQ(gHWInput.keyboard.Setup(0, false), 0);
  const struct {
    const char* what;
    const char* name;
    const char* file;  // null: missing
    float seconds;
    bool skippable;
    int64_t key_after;  // microseconds after the fade; 0: no key
    int64_t held;       // microseconds the hold took
  } kCases[] = {
      {"found directly", "direct.tga", "direct.tga", 2.0f, false, 0, 2000000},
      {"found under OPTIONSDIR", "title.tga", "Options/title.tga", 1.0f, false, 0, 1000000},
      {"a key ends a skippable hold", "title.tga", "Options/title.tga", 3.0f, true, 120000, 150000},
      {"a key means nothing without skipping", "title.tga", "Options/title.tga", 0.5f, false, 100000, 500000},
      {"missing", "none.tga", nullptr, 1.0f, false, 0, 0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    // The skippable case leaves the key down. Clearing it, cancelling the pending press and then
    // polling keeps that press out of the next case's input state.
    clock.script->Dev(clock.device).keys[30] = 0;
    clock.key_at = 0;
    gHWInput.PollDevices(0.05f);
    FillScreen(0xFF0A141Eu);
    std::vector<std::string> fades;
    int64_t fade_end = 0;
    // The probe marks where the hold begins and schedules the key from that moment. The key goes
    // down inside a sleep, so a skipped hold lasts at least until the sleep that crosses
    // key_after: 120000 in the table, with the hold expected to end at 150000.
    gRender.fadeProbe = [&](int from, int to, float seconds, bool wait) {
      fades.push_back(std::to_string(from) + ">" + std::to_string(to) + " " + std::to_string(seconds) +
                      (wait ? " waited" : ""));
      fade_end = clock.now;
      if (c.key_after) clock.key_at = clock.now + c.key_after;
    };
    const int presents = gVornDevice.Device()->present_count();
    // The manual clock is installed for this one call. No assertion stands before the fixture's
    // clock is put back, so no early return can leave the global pointing at a dead local.
    plat::SetClock(&clock);
    const bool shown = gVidMan.ShowPicture(c.name, c.seconds, c.skippable);
    plat::SetClock(&clock_);
    // The lambda refers to locals of this iteration and must not outlive it.
    gRender.fadeProbe = nullptr;
    EXPECT_EQ(shown, c.file != nullptr);
    // A missing picture must have no visible effect: no fade, no present, and the fill colour
    // still on every pixel.
    if (!c.file) {
      EXPECT_TRUE(fades.empty());
      EXPECT_EQ(gVornDevice.Device()->present_count(), presents);
      for (uint32_t p : Screen().argb) ASSERT_EQ(p & 0xFFFFFF, 0x0A141Eu);
      continue;
    }
    // The device's counter runs on across cases, hence the difference from the count taken before
    // the call.
    EXPECT_EQ(gVornDevice.Device()->present_count(), presents + 2);
    EXPECT_EQ(fades, std::vector<std::string>{"0>2 0.250000 waited"});
    EXPECT_EQ(clock.now - fade_end, c.held);
    WriteScreenPng("screen.png");
    // Checked after ShowPicture has returned, which shows that the picture stays on the screen
    // once the hold is over.
    PythonCheck(Model(c.file, 0, 0, 300, 200, 0, 0, 800, 600));
  }
}

}  // namespace
