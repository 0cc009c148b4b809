// The event's track under the loading screen: VidMan::Init on trackgen's oval, the
// loading screen's pictures and ticks, and Post giving everything back.
#include <cstdio>
#include <string>
#include <vector>

#include "common/trace.h"
#include "engine/bitmap.h"
#include "engine/device.h"
#include "engine/font.h"
#include "engine/instance.h"
#include "engine/mesh.h"
#include "engine/scene.h"
#include "engine/shadow.h"
#include "engine/vidman.h"
#include "frontend/scratch.h"
#include "platform/clock.h"
#include "presentation/message_display.h"
#include "race/dynman.h"
#include "shell/config.h"
#include "shell/game.h"
#include "shell/hwinput.h"
#include "shell/osman.h"
#include "shell/plrfile.h"
#include "shell/scene_list.h"
#include "tests/engine/engine_fixture.h"
#include "tests/support/bitmap_font.h"
#include "tests/support/input_support.h"
#include "tests/support/reset_managers.h"

namespace {

// What an event may not leave behind: live graphics objects and engine search paths. The tests
// take one count before Init and compare it with one taken after Post.
struct Counts {
  int surfaces, textures, buffers, paths;
  bool operator==(const Counts& o) const {
    return surfaces == o.surfaces && textures == o.textures && buffers == o.buffers && paths == o.paths;
  }
};
Counts Now() {
  return {gfx::LiveSurfaces(), gfx::LiveTextures(), gfx::LiveBuffers(), VornEngine::SearchPathCount()};
}

// Opens the display step by step instead of calling Enter and names the oval as the event's scene,
// so each test only has to build the track files and call Init. Timers are manual: a tick happens
// when the test fires it, never by itself.
class VidManLoad : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    swtest::ResetAllManagers();
    ResetScratchForTest();
    plat::SetManualTimersForTest(true);
    ASSERT_EQ(VornEngine::Create(&gVidMan.engine, nullptr, 0, 0, 0), 0);
    gVidMan.SelectDisplayDevice(0);
    gConfig.windowedMode = true;
    ASSERT_EQ(gVidMan.SelectDisplayMode(800, 600, 8, 60), 0) << "the headless adapter's 800x600";
    ASSERT_EQ(gVidMan.ApplyDisplayMode(gVidMan.modeIndex), 0);
    // The loading screen's ticks draw through the scratch object, so it has to exist before Init
    // starts the timer.
    CreateScratchSurfaces();
    gConfig.SetSeasonDir("Season04\\");
    gConfig.SetTracksDir("Tracks\\");
    gConfig.SetOptionsDir("Options\\");
    gConfig.SetVehiclesDir("Vehicles\\");
    gPlayerFile.sceneFile.Set("Season04\\Tracks\\Oval\\OVAL.SCN");
    gPlayerFile.sceneDescription.Set("OVAL");
    gSceneList.AddSceneFile("Season04\\Tracks\\Oval\\OVAL.SCN");
    gPlayerFile.trackDetail.value = 3;
    gOSMan.appActive = true;  // the pump of an inactive client would sleep through the test's clock
  }
  void TearDown() override {
    // The managers are reset while timers are still manual, and the scratch surfaces go only after
    // that.
    swtest::ResetAllManagers();
    plat::SetManualTimersForTest(false);
    ResetScratchForTest();
    EngineTest::TearDown();
  }
  // A failed assertion leaves only this helper. The test that called it is marked as failed but
  // goes on.
  void Run(const std::string& command) { ASSERT_EQ(swtest::RunCommand(command), 0) << command; }
  std::string Tool(const char* name) const {
    // Quoted for the shell, since the build folder's path may contain spaces.
    std::string tool = "'";
    tool.append(swtest::BinaryDir()).append("/tools/").append(name).append("'");
    return tool;
  }
  void MakeOval(const char* extra = "") {
    // The empty file is written only to create the folder that trackgen fills. The extra text goes
    // into the command unquoted, so it may hold several arguments.
    Write("Season04/Tracks/Oval/.keep", "");
    Run(Tool("trackgen") + " '" + Path("Season04/Tracks/Oval") + "' --name OVAL " + extra + " >/dev/null");
  }
  // The fallback picture and `frames` animation frames of 128 x 32 in
  // Options/LULOAD.MAS, the pictures written by Pillow.
  void MakeLoadingScreen(int frames) {
    Write("Options/.keep", "");
    Write("frames/.keep", "");
    // Each frame has its own number as the red value, so a pixel tells which one was drawn:
    // 0x010203 is the first, 0x020203 the second.
    ASSERT_EQ(Python("from PIL import Image\n"
                     "Image.new('RGB', (800, 600), (40, 80, 120)).save('Season04/Tracks/Load.jpg')\n"
                     "for n in range(1, " + std::to_string(frames + 1) + "):\n"
                     "    Image.new('RGBA', (128, 32), (n, 2, 3, 255)).save('frames/LULoad%04d.tga' % n)\n"),
              0);
    std::string names;
    for (int n = 1; n <= frames; ++n) {
      char name[32];
      std::snprintf(name, sizeof name, " LULoad%.4d.tga", n);
      names += name;
    }
    // The tool runs inside the frames' folder so that the archive holds bare names. With 0 frames
    // there is no archive at all.
    if (frames > 0) Run("cd '" + Path("frames") + "' && " + Tool("maswrite") + " create '" + Path("Options/LULOAD.MAS") + "'" + names + " >/dev/null");
  }
  // Fires one tick of the loading timer `seconds` after the last.
  void Tick(double seconds) {
    clock_.Advance(static_cast<int64_t>(seconds * 1e6 + 0.5));
    EXPECT_TRUE(plat::FireTimerForTest(gVidMan.loadingTimerId));
  }
  // The back buffer's pixel (RGB).
  static uint32_t ScreenPixel(int x, int y) {
    const gfx::Surface* bb = gVornDevice.Device()->GetBackBuffer();
    // Rows are a pitch apart, which may be more than the width times 4. Four bytes per pixel hold
    // only for a 32-bit back buffer such as the one opened in SetUp; the mask drops the top byte.
    return gfx::ReadPixel(bb->format(), bb->bits() + static_cast<size_t>(y) * bb->pitch() + static_cast<size_t>(x) * 4) &
           0xFFFFFFu;
  }
  // What Game::Restart does at its end.
  void EndLoadingScreen() {
    // The timer goes first, because hiding the screen releases the picture and the frames that a
    // tick would still draw.
    gVidMan.KillLoadingTimer();
    gVidMan.ShowLoadingScreen(false, 120.0);
  }
};

TEST(VidManLoadingNames, PictureBesideTheScene) {
  // The name keeps the folder and at most four letters of the scene's file name, with the
  // extension removed: ABCDEFG.SCN gives ABCD_Load.jpg, while ABC stays whole.
  const struct {
    const char* scene;
    const char* picture;
  } cases[] = {
      {"X\\Y\\ABCDEFG.SCN", "X\\Y\\ABCD_Load.jpg"},
      {"X\\Y\\ABC.SCN", "X\\Y\\ABC_Load.jpg"},
      {"X\\Y\\ABCD.SCN", "X\\Y\\ABCD_Load.jpg"},
      {"OVAL.SCN", "OVAL_Load.jpg"},
      {"X.Y\\LONGNAME", "X.Y\\LONG_Load.jpg"},  // a dot of a folder is no extension
      {"", "_Load.jpg"},
  };
  for (const auto& c : cases) EXPECT_EQ(VidMan::LoadingPictureName(c.scene), c.picture) << c.scene;
}

TEST(VidManLoadingNames, FrameDestinationByMode) {
  // The layout is made for 800 x 600, scaled to the mode and rounded to the nearest pixel. At 1024
  // x 768 the width is 128 * 1.28 = 163.84, so 164, and the top 459 * 1.28 = 587.52, so 588.
  const struct {
    int w, h;
    VidMan::Rect dest;
  } cases[] = {
      {800, 600, {0, 459, 128, 32}},
      {1024, 768, {0, 588, 164, 41}},
      {640, 480, {0, 367, 102, 26}},
  };
  for (const auto& c : cases) EXPECT_EQ(VidMan::LoadingFrameDest(128, 32, c.w, c.h), c.dest) << c.w;
}

TEST_F(VidManLoad, InitLoadsTheSceneUnderTheLoadingScreenAndPostGivesItBack) {
  MakeOval();
  MakeLoadingScreen(4);
  // This setting should show up as a texture reduction of 2 after Init and be back at 0 after
  // Post.
  gPlayerFile.textureDetail.value = 1;
  const Counts before = Now();
  const uint32_t mask_before = VornEngine::LoadVisGroups();

  // The picture is up before the timer starts; the scene loads with both search paths
  // (an engine search path must be a folder).
  Write("Season04/Vehicles/.keep", "");
  std::vector<std::string> calls;
  int paths_at_load = -1;
  bool picture_before_timer = false;
  uint32_t period = 0, resolution = 0;
  // The hook stands in front of each step and has to call the real one and hand back its result,
  // or the step would not take place. It looks at state that exists only for a moment, such as the
  // search paths, which are removed again before Init returns.
  gVidMan.SetStepHook([&](const char* name, const std::function<int32_t()>& real) {
    calls.push_back(name);
    const std::string n = name;
    if (n == "plat::SetPeriodicTimer") picture_before_timer = gVidMan.loadingPicture != nullptr;
    if (n == "VornEngine::LoadScene") {
      paths_at_load = VornEngine::SearchPathCount();
      plat::TimerSettingsForTest(gVidMan.loadingTimerId, &period, &resolution);
    }
    return real();
  });
  ASSERT_EQ(gVidMan.Init(), 0) << VornEngine::LastErrorText();
  gVidMan.SetStepHook(nullptr);
  EXPECT_EQ(calls, (std::vector<std::string>{"VidMan::ShowLoadingScreen", "plat::SetPeriodicTimer",
                                             "VornEngine::LoadScene", "VornScene::SetRelightMode"}));
  EXPECT_TRUE(picture_before_timer);
  EXPECT_EQ(paths_at_load, before.paths + 2);
  EXPECT_EQ(period, 67u);
  EXPECT_EQ(resolution, 10u);
  ASSERT_NE(gVidMan.trackScene, nullptr);
  EXPECT_TRUE(gVidMan.trackScene->flags & VornScene::kRelightOnce);  // prepared at its next render
  EXPECT_GT(gVidMan.trackScene->triangle_count, 0);
  EXPECT_NE(gVidMan.loadingTimerId, 0u);
  EXPECT_EQ(VornEngine::TextureReduction(), 2);
  EXPECT_EQ(VornEngine::SearchPathCount(), before.paths);  // both removed again
  // Only the lowest five bits belong to the track detail; Init has to leave the others alone.
  EXPECT_EQ(VornEngine::LoadVisGroups() & ~0x1Fu, mask_before & ~0x1Fu);
  // The picture over the whole screen: one colour, as Pillow decodes the JPEG.
  ASSERT_EQ(gVidMan.loadingFrames.size(), 4u);
  std::string decoded;
  // JPEG is lossy, so the colour to expect is read back from the file instead of taken from the
  // values it was saved with. The checks allow a difference of 1 for another decoder's rounding.
  ASSERT_EQ(Python("from PIL import Image\n"
                   "print('%d %d %d' % Image.open('Season04/Tracks/Load.jpg').convert('RGB').getpixel((400, 300)))\n",
                   &decoded),
            0);
  int r = 0, g = 0, b = 0;
  ASSERT_EQ(std::sscanf(decoded.c_str(), "%d %d %d", &r, &g, &b), 3) << decoded;
  // Two corners, the centre, and a point inside the area of the animation, which no frame may have
  // covered before the first tick.
  for (const auto& [x, y] : {std::pair{0, 0}, std::pair{799, 599}, std::pair{400, 300}, std::pair{5, 470}}) {
    const uint32_t p = ScreenPixel(x, y);
    EXPECT_NEAR(static_cast<int>(p >> 16 & 0xFF), r, 1) << x << "," << y;
    EXPECT_NEAR(static_cast<int>(p >> 8 & 0xFF), g, 1) << x << "," << y;
    EXPECT_NEAR(static_cast<int>(p & 0xFF), b, 1) << x << "," << y;
  }

  // A frame only after more than 1/18 s since the last; the frames in turn, each
  // over (0, 459, 128, 32).
  Tick(1.0);
  // The frame covers columns 0 to 127 and rows 459 to 490, so these five points test both sides of
  // its edges.
  EXPECT_EQ(ScreenPixel(0, 459), 0x010203u);
  EXPECT_EQ(ScreenPixel(127, 490), 0x010203u);
  EXPECT_NE(ScreenPixel(128, 490), 0x010203u);
  EXPECT_NE(ScreenPixel(0, 458), 0x010203u);
  EXPECT_NE(ScreenPixel(0, 491), 0x010203u);
  Tick(0.05);
  EXPECT_EQ(ScreenPixel(0, 459), 0x010203u);  // too soon: nothing drawn
  // 0.05 s was less than 1/18 s, about 0.056. The skipped tick did not restart the wait: together
  // the two make 0.067 s, and the second frame is drawn.
  Tick(0.017);
  EXPECT_EQ(ScreenPixel(0, 459), 0x020203u);
  EXPECT_TRUE(gVidMan.musicFadeStarted);

  EndLoadingScreen();
  EXPECT_EQ(gVidMan.loadingTimerId, 0u);
  EXPECT_EQ(gVidMan.loadingPicture, nullptr);
  EXPECT_TRUE(gVidMan.loadingFrames.empty());
  gVidMan.Post();
  EXPECT_EQ(gVidMan.trackScene, nullptr);
  EXPECT_EQ(VornEngine::TextureReduction(), 0);
  EXPECT_EQ(Now(), before);
}

TEST_F(VidManLoad, LoadMaskByTrackDetail) {
  MakeOval();
  // Details 1 to 3 add groups step by step; a value outside that range gets 0x10 alone. Video
  // textures follow a separate rule, from 2 upwards, so 7 has them and 0 does not.
  const struct {
    int detail;
    uint32_t bits;  // of 1, 2, 4, 8, 16
  } cases[] = {{1, 0x0C}, {2, 0x0E}, {3, 0x0F}, {0, 0x10}, {7, 0x10}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.detail);
    // The five low bits start cleared, so those found after Init were set by it.
    VornEngine::SetLoadVisGroups(0xFFFFFFE0u);
    gPlayerFile.trackDetail.value = c.detail;
    ASSERT_EQ(gVidMan.Init(), 0);
    EXPECT_EQ(VornEngine::LoadVisGroups(), 0xFFFFFFE0u | c.bits);
    EXPECT_EQ(VornEngine::VideoTextures(), c.detail >= 2);
    EndLoadingScreen();
    gVidMan.Post();
  }
}

TEST_F(VidManLoad, ASceneThatCannotLoadLeavesNothingBehind) {
  MakeOval();
  MakeLoadingScreen(2);
  // The archive without one of its meshes.
  std::string listing;
  ASSERT_EQ(swtest::RunCommand(Tool("maswrite") + " list '" + Path("Season04/Tracks/Oval/OVAL.MAS") + "'", &listing), 0);
  std::vector<std::string> keep;
  std::string dropped;
  // Each line of the listing begins with a file name that ends at the first space. The first .MTS
  // is left out and every other name containing a dot is kept, which also passes over lines that
  // name no file. The last line may lack its line break, and then the loop jumps to the end.
  for (size_t at = 0; at < listing.size();) {
    const size_t end = listing.find('\n', at);
    const std::string line = listing.substr(at, end - at);
    at = end == std::string::npos ? listing.size() : end + 1;
    const std::string name = line.substr(0, line.find(' '));
    if (name.size() > 4 && name.substr(name.size() - 4) == ".MTS" && dropped.empty()) dropped = name;
    else if (name.find('.') != std::string::npos) keep.push_back(name);
  }
  ASSERT_FALSE(dropped.empty()) << listing;
  // The archive is unpacked, deleted and built again from the kept names, so the scene still
  // refers to a mesh that is no longer there.
  Run("mkdir -p '" + Path("x") + "' && cd '" + Path("x") + "' && " + Tool("maswrite") + " extract '" +
      Path("Season04/Tracks/Oval/OVAL.MAS") + "' . >/dev/null");
  std::string names;
  for (const auto& n : keep) names += " '" + n + "'";
  Run("cd '" + Path("x") + "' && rm '" + Path("Season04/Tracks/Oval/OVAL.MAS") + "' && " + Tool("maswrite") +
      " create '" + Path("Season04/Tracks/Oval/OVAL.MAS") + "'" + names + " >/dev/null");

  gTrace.ReadCommandLine("trace=1", (Path("log") + "/").c_str());
  const Counts before = Now();
  // On failure Init itself has to stop the timer and take the loading screen down: neither
  // EndLoadingScreen nor Post is called here.
  EXPECT_EQ(gVidMan.Init(), 1);
  gTrace.Close();
  EXPECT_EQ(gVidMan.trackScene, nullptr);
  EXPECT_EQ(gVidMan.loadingTimerId, 0u);
  EXPECT_EQ(gVidMan.loadingPicture, nullptr);
  EXPECT_EQ(Now(), before);
  std::string log;
  ASSERT_TRUE(swtest::ReadFile(Path("log/trace.txt"), log));
  EXPECT_NE(log.find("VORN error loading scene file Season04\\Tracks\\Oval\\OVAL.SCN: "), std::string::npos) << log;
}

TEST_F(VidManLoad, FramesUpToTheFirstMissingAndNeverAFiftyFirst) {
  MakeOval();
  const struct {
    int frames;
    size_t loaded;
  } cases[] = {{0, 0}, {3, 3}, {51, 50}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.frames);
    // Frames left from the case before would otherwise be found in the case with 0.
    Run("rm -rf '" + Path("frames") + "' '" + Path("Options") + "'");
    MakeLoadingScreen(c.frames);
    ASSERT_EQ(gVidMan.Init(), 0);
    EXPECT_NE(gVidMan.loadingPicture, nullptr);
    EXPECT_EQ(gVidMan.loadingFrames.size(), c.loaded);
    // Without frames the ticks draw nothing.
    if (c.loaded == 0) {
      // A green patch where a frame would go: it survives a tick that comes late enough to draw.
      gVornDevice.ScreenBitmap()->FillRect(0, 459, 8, 8, 0xFF00FF00u);
      Tick(1.0);
      EXPECT_EQ(ScreenPixel(0, 459), 0x00FF00u);
    }
    EndLoadingScreen();
    gVidMan.Post();
  }
}

TEST_F(VidManLoad, ThreeEventsBackToBackGiveEverythingBack) {
  MakeOval();
  MakeLoadingScreen(2);
  // All three rounds are compared with this one count, so even a single object lost per event
  // would show.
  const Counts before = Now();
  for (int event = 0; event < 3; ++event) {
    SCOPED_TRACE(event);
    ASSERT_EQ(gVidMan.Init(), 0);
    Tick(0.1);
    EndLoadingScreen();
    EXPECT_EQ(plat::LiveTimerThreads(), 0);
    gVidMan.Post();
    EXPECT_EQ(Now(), before);
  }
  // Exit after all that, and a second Exit, are harmless.
  gVidMan.Exit();
  gVidMan.Exit();
}

TEST_F(VidManLoad, ARealTimerTicksDuringALoad) {
  // The timer's own thread presents while this thread loads a longer track and
  // laps the frame clock: the sanitizers watch both.
  MakeOval("--length 3000");
  MakeLoadingScreen(2);
  // Real timers need the real clock as well. The test's clock stands still between calls, and the
  // ticks would find that no time had passed since the last frame.
  plat::SetManualTimersForTest(false);
  plat::SetClock(nullptr);
  // Has the device count uses by two threads at once; the count must still be 0 at the end.
  gVornDevice.Device()->SetOverlapCheck(true);
  ASSERT_EQ(gVidMan.Init(), 0);
  // The loop below reads the first frame, so the test has to stop here if none were loaded.
  ASSERT_FALSE(gVidMan.loadingFrames.empty());
  for (int i = 0; i < 20; ++i) {
    gVidMan.AddFrameTimeToClock();
    // The game thread draws through the scratch object as the timer's ticks do.
    CopyToScratchSurface(gVidMan.loadingFrames[0], 0, 0, 128, 32, gVornDevice.ScreenBitmap(), 0, 0, 64, 16, -1, -1,
                         -1, -1);
  }
  EndLoadingScreen();
  EXPECT_EQ(gVornDevice.Device()->overlaps(), 0);
  EXPECT_EQ(plat::LiveTimerThreads(), 0);
  gVidMan.Post();
}

}  // namespace

namespace {

// Starts where a race would: the track is loaded, the loading screen is gone and no frame has run.
// The first Frame of a test is therefore also the event's first, with the work done once per
// event.
class VidManUpdate : public VidManLoad {
 protected:
  void SetUp() override {
    VidManLoad::SetUp();
    MakeOval();
    ASSERT_EQ(gVidMan.Init(), 0);
    EndLoadingScreen();
  }
  // The overlay's font archive with a bitmap-font picture.
  void MakeFontArchive() {
    Write("Options/FTFRAMERATE.BMP", swtest::BitmapFontBmp({}));
    Run("cd '" + Path("Options") + "' && " + Tool("maswrite") + " create FONT.MAS FTFRAMERATE.BMP >/dev/null");
  }
  void Frame(std::vector<int32_t> keys, double seconds = 0.02) {
    // The keys are put in place just before Update and removed right after, so one press counts
    // for one frame.
    swtest::SetKeyEvents(std::move(keys));
    clock_.Advance(static_cast<int64_t>(seconds * 1e6));
    gVidMan.Update();
    swtest::SetKeyEvents({});
  }
};

TEST_F(VidManUpdate, FirstFrameSceneDetailOnTheSurfaceFlags) {
  VornInstance* first = gVidMan.trackScene->loose_head;
  ASSERT_NE(first, nullptr);
  ASSERT_NE(first->meshes, nullptr);
  ASSERT_FALSE(first->meshes->surfaces.empty());
  constexpr uint32_t kStart = 0x1903;
  // "Dynamic Lighting" 0..3 gives these flags from kStart; the shadow rule clears 0x100.
  const uint32_t by_lighting[4] = {0x104, 0x103, 0x903, 0x1903};
  for (int light = 0; light <= 3; ++light)
    for (int shadows = 0; shadows <= 2; ++shadows)
      for (int detail = 0; detail <= 3; ++detail) {
        SCOPED_TRACE(testing::Message() << light << " " << shadows << " " << detail);
        for (VornSurface& s : first->meshes->surfaces) s.flags = kStart;
        gPlayerFile.dynamicLighting.value = light;
        gPlayerFile.shadows.value = shadows;
        gPlayerFile.trackDetail.value = detail;
        // Makes the next frame count as the event's first again, so that each combination is
        // applied.
        gVidMan.firstFrameDone = false;
        Frame({});
        const bool clear_shadow = shadows == 0 || detail <= 1;
        EXPECT_EQ(first->meshes->surfaces[0].flags, by_lighting[light] & ~(clear_shadow ? 0x100u : 0u));
        // Only once per event, until a car load asks again.
        for (VornSurface& s : first->meshes->surfaces) s.flags = kStart;
        Frame({});
        EXPECT_EQ(first->meshes->surfaces[0].flags, kStart);
      }
  // What a car load does: this flag alone brings the detail back, with the event's first frame
  // already behind.
  gVidMan.detailApplied = false;
  gPlayerFile.dynamicLighting.value = 1;
  Frame({});
  EXPECT_EQ(first->meshes->surfaces[0].flags, 0x103u & ~(gPlayerFile.shadows.value == 0 ? 0x100u : 0u));
}

TEST_F(VidManUpdate, OverlayAndTimeScaleKeys) {
  // The archive has to exist before the first frame, because the overlay looks for its font only
  // then.
  MakeFontArchive();
  swtest::OpenScriptedKeyboard();
  Frame({});  // the first frame: the overlay loads with type 0
  ASSERT_EQ(gFrameRateOverlay.state, 2);
  using K = HWInput;
  const struct {
    const char* name;
    bool keyboard;
    // Gates the two time scale keys: with 0 they do nothing, while the overlay's key works
    // regardless.
    int fidelity;
    double scale_before;
    std::vector<int32_t> keys;
    int overlay_before, overlay_after;
    double scale_after;
  } cases[] = {
      {"ctrl+F shows the rate", true, 0, 1.0, {K::kKeyLeftCtrl, K::kKeyF}, 0, 2, 1.0},
      {"ctrl+F hides it", true, 0, 1.0, {K::kKeyLeftCtrl, K::kKeyF}, 2, 0, 1.0},
      {"ctrl+F from type 3", true, 0, 1.0, {K::kKeyF, K::kKeyLeftCtrl}, 3, 0, 1.0},
      {"F alone", true, 0, 1.0, {K::kKeyF}, 0, 0, 1.0},
      {"no keyboard", false, 9, 1.0, {K::kKeyLeftCtrl, K::kKeyF, K::kKeyT}, 0, 0, 1.0},
      {"ctrl+G without the setting", true, 0, 1.0, {K::kKeyLeftCtrl, K::kKeyG}, 0, 0, 1.0},
      {"ctrl+G slows", true, 1, 1.0, {K::kKeyLeftCtrl, K::kKeyG}, 0, 0, static_cast<double>(0.12f)},
      {"ctrl+G back", true, 1, static_cast<double>(0.12f), {K::kKeyLeftCtrl, K::kKeyG}, 0, 0, 1.0},
      {"ctrl+T speeds up", true, 1, 1.0, {K::kKeyLeftCtrl, K::kKeyT}, 0, 0, 30.0},
      {"ctrl+T back", true, 1, 30.0, {K::kKeyLeftCtrl, K::kKeyT}, 0, 0, 1.0},
      {"G alone", true, 1, 1.0, {K::kKeyG}, 0, 0, 1.0},
      {"ctrl+G and ctrl+T in one frame", true, 1, 1.0, {K::kKeyLeftCtrl, K::kKeyG, K::kKeyT}, 0, 0, 1.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // While the chat has the focus the same keys are typing, not commands.
    gHWInput.keyboard.modeWord = c.keyboard ? Keyboard::kFocusGame : Keyboard::kFocusChat;
    gPlayerFile.fidelityUnilateralNeutralizer.value = c.fidelity;
    // Overlay and scale are set directly for each row, so that no row depends on the outcome of
    // the one before.
    gFrameRateOverlay.SetType(c.overlay_before);
    gVidMan.timeScale = c.scale_before;
    Frame(c.keys);
    EXPECT_EQ(gFrameRateOverlay.type, c.overlay_after);
    EXPECT_EQ(gVidMan.timeScale, c.scale_after);
  }
}

// The keys as the input manager reads them from a scripted keyboard, frame by frame.
TEST_F(VidManUpdate, KeysThroughTheInputManager) {
  MakeFontArchive();
  std::shared_ptr<plat::input::Script> script = swtest::OpenScriptedKeyboard();
  gHWInput.BindAllControls();
  gHWInput.SetDefaultKeyModes();
  gGame.phase = Game::kRun;
  const auto frame = [&](std::vector<int32_t> down) {
    // All keys are released first, so each call describes the complete keyboard for that frame.
    // 0x80 marks a key as held.
    for (uint8_t& k : script->Dev(0).keys) k = 0;
    for (int32_t k : down) script->Dev(0).keys[k] = 0x80;
    gHWInput.Update();
    clock_.Advance(20000);
    gVidMan.Update();
  };
  frame({});  // the first frame: the overlay loads with type 0
  ASSERT_EQ(gFrameRateOverlay.state, 2);
  constexpr int32_t kP = 25;
  std::vector<bool> paused;
  // Holding the key for three frames pauses once. Were each frame a new press, the result would be
  // true, false, true.
  for (int i = 0; i < 3; ++i) {
    frame({kP});  // Pause, once per press
    paused.push_back(gGame.paused);
  }
  frame({});
  paused.push_back(gGame.paused);
  EXPECT_EQ(paused, (std::vector<bool>{true, true, true, true}));
  frame({HWInput::kKeyLeftCtrl, HWInput::kKeyF});
  EXPECT_EQ(gFrameRateOverlay.type, 2);
  const std::span<const uint16_t> pending = gHWInput.KeyEvents();
  // Update read the keys without using them up: both are still pending, each with the control bit
  // added to its code.
  EXPECT_EQ(std::vector<uint16_t>(pending.begin(), pending.end()),
            (std::vector<uint16_t>{HWInput::kKeyLeftCtrl | Keyboard::kCtrl, HWInput::kKeyF | Keyboard::kCtrl}));
}

TEST_F(VidManUpdate, OverlayDrawsOnlyWithItsFont) {
  Frame({});
  EXPECT_EQ(gFrameRateOverlay.state, 0);  // no FONT.MAS
  // Switching the type on does not help without a font: after 1.5 s the text is still empty.
  gFrameRateOverlay.SetType(2);
  Frame({}, 1.5);
  EXPECT_EQ(gFrameRateOverlay.text[0], 0);
  // The font is looked for once per event, so a new one has to begin before the archive can be
  // noticed.
  gVidMan.Post();
  ASSERT_EQ(gVidMan.Init(), 0);
  EndLoadingScreen();
  MakeFontArchive();
  Frame({});
  ASSERT_EQ(gFrameRateOverlay.state, 2);
  EXPECT_EQ(gFrameRateOverlay.type, 0);
  gFrameRateOverlay.SetType(2);
  // Ten frames in 1.1 s, just past a full second, make the text "10".
  for (int i = 0; i < 9; ++i) Frame({}, 0.1);
  Frame({}, 0.2);
  EXPECT_STREQ(gFrameRateOverlay.text, "10");
  EXPECT_EQ(gFrameRateOverlay.x, 992);
  ASSERT_NE(VornEngine::FindFont("FTFRAMERATE"), nullptr);
  EXPECT_GT(VornEngine::FindFont("FTFRAMERATE")->VerticesUsed(), 0);  // "10" went out as quads
}

TEST_F(VidManUpdate, F12SavesOneShotPerKeyEvent) {
  VornBitmap* screen = gVornDevice.ScreenBitmap();
  ASSERT_NE(screen, nullptr);
  swtest::OpenScriptedKeyboard();
  // The event's first frame runs before the screen is filled, so that its extra work is over when
  // the shots are taken.
  Frame({});
  screen->FillRect(0, 0, screen->width, screen->height, 0xFF336699u);
  // F12 counts alongside another key, F alone saves nothing, and the second F12 takes the next
  // number: two files from three frames.
  Frame({HWInput::kKeyF12, HWInput::kKeyF});
  Frame({HWInput::kKeyF});
  Frame({HWInput::kKeyF12});
  std::string out;
  // Equal lowest and highest values per channel prove one colour over the whole image: 0x336699 is
  // 51, 102, 153.
  ASSERT_EQ(Python("import glob\nfrom PIL import Image\n"
                   "for name in sorted(glob.glob('GRAB_*.BMP')):\n"
                   "    with Image.open(name) as img:\n"
                   "        print(name, img.size, img.convert('RGB').getextrema())\n",
                   &out),
            0);
  EXPECT_EQ(out,
            "GRAB_000.BMP (800, 600) ((51, 51), (102, 102), (153, 153))\n"
            "GRAB_001.BMP (800, 600) ((51, 51), (102, 102), (153, 153))\n");
}

TEST_F(VidManUpdate, ALostDeviceResetsReactionsOnce) {
  Frame({});
  gVornDevice.Device()->InjectDeviceLost(true);
  // A single Update notices the loss while presenting, does the follow-up work and clears the
  // flag, so the frame after it does nothing more.
  Frame({});
  EXPECT_EQ(gVidMan.reactionResets, 1);
  EXPECT_EQ(gVidMan.pathOverlayRedraws, 1);
  EXPECT_FALSE(gVidMan.deviceLost);
  Frame({});
  EXPECT_EQ(gVidMan.reactionResets, 1);
}

TEST_F(VidManUpdate, ATickOnALostDeviceNeitherResetsNorFlags) {
  // SetUp ran Init before there were frames, so the event is started again to give the tick
  // something to draw.
  MakeLoadingScreen(1);
  gVidMan.Post();
  ASSERT_EQ(gVidMan.Init(), 0);
  gVornDevice.Device()->InjectDeviceLost(true);
  Tick(1.0);
  EXPECT_TRUE(gVornDevice.Device()->lost());
  EXPECT_FALSE(gVidMan.deviceLost);
  EndLoadingScreen();
  // -2 reports that the device was lost and reset. The flag stays up for the next Update, which
  // does the rest.
  EXPECT_EQ(gVidMan.Present(), -2);  // the game thread's present resets
  EXPECT_TRUE(gVidMan.deviceLost);
}

TEST_F(VidManUpdate, TheStepsInTheirOrder) {
  MakeFontArchive();
  // Every step has work this frame: both key pairs, the first frame's detail with
  // another car's shadow, a present, the pause key, a lost device and the countdown.
  VornInstance car;
  car.shadow = new VornShadowObject;
  gDynMan.activeCount = 2;
  gDynMan.activeList[1]->dynamics.controlMode = 1;
  gDynMan.activeList[1]->dynamics.graphics.bodyInstance = &car;
  gPlayerFile.dynamicLighting.value = 0;
  // With shadows at 1 only the cars of others lose theirs, and detail 1 clears the surfaces'
  // shadow flag, so both steps appear in the list.
  gPlayerFile.shadows.value = 1;
  gPlayerFile.trackDetail.value = 1;
  gPlayerFile.fidelityUnilateralNeutralizer.value = 1;
  swtest::OpenScriptedKeyboard();
  // Nothing in this test runs the input manager, so the press stays in place and the second frame
  // toggles the pause back.
  gHWInput.controls[controls::kPause].state = 1;
  gVidMan.deviceLost = true;
  gVidMan.countdown = 3.5f;
  std::vector<std::string> calls;
  gVidMan.SetStepHook([&calls](const char* name, const std::function<int32_t()>& real) {
    calls.push_back(name);
    return real();
  });
  using K = HWInput;
  Frame({K::kKeyLeftCtrl, K::kKeyF, K::kKeyG, K::kKeyT});
  // The time scale appears twice, once for each key, and the surface flags twice, for lighting and
  // then for shadows. The pause comes after the present and before the clock is read, so the
  // paused frame does not reach the network slew.
  EXPECT_EQ(calls, (std::vector<std::string>{
                       "FrameRateOverlay::SetType", "FrameRateOverlay::Update", "VidMan::SetTimeScale",
                       "VidMan::SetTimeScale", "FrameRateOverlay::Init", "FrameRateOverlay::SetType",
                       "VornScene::SetSurfaceFlags", "VornInstance::SetShadowEnabled", "VornScene::SetSurfaceFlags",
                       "VidMan::Present", "Game::SetPaused", "Sound::PauseAllAudio",
                       "MessageDisplay::PostMessageLine", "VornEngine::GetLapTime", "SpecialFX::ResetAllReactions",
                       "AIDatabase::DrawPathOverlay", "VidMan::UpdateCountdown"}));
  EXPECT_TRUE(gGame.paused);
  EXPECT_FALSE(car.shadow->flags & VornShadowObject::kEnabled);
  // Unpaused by the key: the clock moves through the network slew, no line is posted.
  calls.clear();
  Frame({});
  EXPECT_EQ(calls, (std::vector<std::string>{"FrameRateOverlay::Update", "VidMan::Present", "Game::SetPaused",
                                             "Sound::ResumeAllAudio", "VornEngine::GetLapTime", "NetComm::SlewClock",
                                             "VidMan::UpdateCountdown"}));
  // The car is a local object and the manager outlives it, so the pointer is cleared before the
  // test ends.
  gDynMan.activeList[1]->dynamics.graphics.bodyInstance = nullptr;
}

TEST_F(VidManUpdate, OnlyTheOtherCarsLoseTheirShadows) {
  // Each car a root with a child, and a sibling that is not part of it.
  struct Car {
    VornInstance root, child, sibling;
    Car() {
      for (VornInstance* i : {&root, &child, &sibling}) i->shadow = new VornShadowObject;
      root.first_child = &child;
      child.parent = &root;
      root.next_sibling = &sibling;
    }
    // Members are destroyed in reverse order, so the child and the sibling are gone before the
    // root. Without this its links would point at destroyed objects.
    ~Car() { root.first_child = root.next_sibling = nullptr, child.parent = nullptr; }
  };
  // Slots 0-3 in the field: the player's car, a computer's, a remote one, a car whose
  // instance is not made yet; slot 4 beyond the field.
  constexpr int kSlots = 5;
  // One more car than the field has, to show that the loop stops at the active count.
  Car cars[kSlots];
  const int32_t modes[kSlots] = {0, 1, 2, 1, 1};
  const bool has_instance[kSlots] = {true, true, true, false, true};
  const struct {
    int32_t shadows;
    bool off[kSlots];
  } cases[] = {
      {0, {false, false, false, false, false}},
      {1, {false, true, true, false, false}},
      {2, {false, false, false, false, false}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shadows);
    gDynMan.activeCount = 4;
    for (int i = 0; i < kSlots; ++i) {
      gDynMan.activeList[i]->dynamics.controlMode = modes[i];
      gDynMan.activeList[i]->dynamics.graphics.bodyInstance = has_instance[i] ? &cars[i].root : nullptr;
      // Every shadow is switched on again, or those turned off by setting 1 would still be off in
      // the next row.
      for (VornInstance* in : {&cars[i].root, &cars[i].child, &cars[i].sibling}) in->shadow->Enable();
    }
    gPlayerFile.shadows.value = c.shadows;
    gVidMan.detailApplied = false;  // as after a car load
    Frame({});
    for (int i = 0; i < kSlots; ++i) {
      SCOPED_TRACE(i);
      // Slot 3 keeps its shadows because its car was never handed to the manager; the null in its
      // place has to be skipped.
      EXPECT_EQ((cars[i].root.shadow->flags & VornShadowObject::kEnabled) != 0, !c.off[i]);
      // The child goes with its root, so the change has to walk down the tree but not along to
      // siblings.
      EXPECT_EQ((cars[i].child.shadow->flags & VornShadowObject::kEnabled) != 0, !c.off[i]);
      EXPECT_TRUE(cars[i].sibling.shadow->flags & VornShadowObject::kEnabled);
    }
  }
  for (int i = 0; i < kSlots; ++i) gDynMan.activeList[i]->dynamics.graphics.bodyInstance = nullptr;
}

}  // namespace
