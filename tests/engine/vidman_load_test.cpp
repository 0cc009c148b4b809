// The event's track under the loading screen: VidMan::Init on trackgen's oval, the
// loading screen's pictures and ticks, and Post giving everything back.
#include <string>
#include <vector>

#include "common/trace.h"
#include "engine/bitmap.h"
#include "engine/device.h"
#include "engine/scene.h"
#include "engine/vidman.h"
#include "frontend/scratch.h"
#include "platform/clock.h"
#include "shell/config.h"
#include "shell/game.h"
#include "shell/osman.h"
#include "shell/plrfile.h"
#include "shell/scene_list.h"
#include "tests/engine/engine_fixture.h"
#include "tests/support/reset_managers.h"

namespace {

struct Counts {
  int surfaces, textures, buffers, paths;
  bool operator==(const Counts& o) const {
    return surfaces == o.surfaces && textures == o.textures && buffers == o.buffers && paths == o.paths;
  }
};
Counts Now() {
  return {gfx::LiveSurfaces(), gfx::LiveTextures(), gfx::LiveBuffers(), VornEngine::SearchPathCount()};
}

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
    swtest::ResetAllManagers();
    plat::SetManualTimersForTest(false);
    ResetScratchForTest();
    EngineTest::TearDown();
  }
  void Run(const std::string& command) { ASSERT_EQ(swtest::RunCommand(command), 0) << command; }
  std::string Tool(const char* name) const { return "'" + swtest::BinaryDir() + "/tools/" + name + "'"; }
  void MakeOval(const char* extra = "") {
    Write("Season04/Tracks/Oval/.keep", "");
    Run(Tool("trackgen") + " '" + Path("Season04/Tracks/Oval") + "' --name OVAL " + extra + " >/dev/null");
  }
  // The fallback picture and `frames` animation frames of 128 x 32 in
  // Options/LULOAD.MAS, the pictures written by Pillow.
  void MakeLoadingScreen(int frames) {
    Write("Options/.keep", "");
    Write("frames/.keep", "");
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
    if (frames > 0) Run("cd '" + Path("frames") + "' && " + Tool("maswrite") + " create '" + Path("Options/LULOAD.MAS") + "'" + names + " >/dev/null");
  }
  // Fires one tick of the loading timer `seconds` after the last.
  std::vector<ScratchCopy> Tick(double seconds) {
    const size_t before = ScratchCopiesForTest().size();
    clock_.Advance(static_cast<int64_t>(seconds * 1e6 + 0.5));
    EXPECT_TRUE(plat::FireTimerForTest(gVidMan.loadingTimerId));
    const std::vector<ScratchCopy> all = ScratchCopiesForTest();
    return std::vector<ScratchCopy>(all.begin() + static_cast<long>(before), all.end());
  }
  // What Game::Restart does at its end.
  void EndLoadingScreen() {
    gVidMan.KillLoadingTimer();
    gVidMan.ShowLoadingScreen(false, 120.0);
  }
};

TEST(VidManLoadingNames, PictureBesideTheScene) {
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
  gPlayerFile.textureDetail.value = 1;
  const Counts before = Now();
  const uint32_t mask_before = VornEngine::LoadVisGroups();

  ASSERT_EQ(gVidMan.Init(), 0) << VornEngine::LastErrorText();
  ASSERT_NE(gVidMan.trackScene, nullptr);
  EXPECT_GT(gVidMan.trackScene->triangle_count, 0);
  EXPECT_NE(gVidMan.loadingTimerId, 0u);
  EXPECT_EQ(VornEngine::TextureReduction(), 2);
  EXPECT_EQ(VornEngine::SearchPathCount(), before.paths);  // both removed again
  EXPECT_EQ(VornEngine::LoadVisGroups() & ~0x1Fu, mask_before & ~0x1Fu);
  // The picture twice (front and back buffer), stretched over the screen.
  std::vector<ScratchCopy> copies = ScratchCopiesForTest();
  ASSERT_EQ(copies.size(), 2u);
  EXPECT_EQ(copies[0].sw, 800);
  EXPECT_EQ(copies[0].dw, 800);
  EXPECT_EQ(copies[0].dh, 600);
  ASSERT_EQ(gVidMan.loadingFrames.size(), 4u);

  // A frame only after more than 1/18 s since the last; the frames in turn.
  copies = Tick(1.0);
  ASSERT_EQ(copies.size(), 1u);
  EXPECT_EQ(copies[0].source, gVidMan.loadingFrames[0]);
  EXPECT_EQ(VidMan::Rect({copies[0].dx, copies[0].dy, copies[0].dw, copies[0].dh}), VidMan::Rect({0, 459, 128, 32}));
  EXPECT_EQ(VidMan::Rect({copies[0].sx, copies[0].sy, copies[0].sw, copies[0].sh}), VidMan::Rect({0, 0, 128, 32}));
  EXPECT_TRUE(Tick(0.05).empty());
  copies = Tick(0.017);
  ASSERT_EQ(copies.size(), 1u);
  EXPECT_EQ(copies[0].source, gVidMan.loadingFrames[1]);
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
  const struct {
    int detail;
    uint32_t bits;  // of 1, 2, 4, 8, 16
  } cases[] = {{1, 0x0C}, {2, 0x0E}, {3, 0x0F}, {0, 0x10}, {7, 0x10}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.detail);
    VornEngine::SetLoadVisGroups(0xFFFFFFE0u);
    gPlayerFile.trackDetail.value = c.detail;
    ASSERT_EQ(gVidMan.Init(), 0);
    EXPECT_EQ(VornEngine::LoadVisGroups(), 0xFFFFFFE0u | c.bits);
    EXPECT_EQ(gVidMan.videoTextures, c.detail >= 2);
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
  for (size_t at = 0; at < listing.size();) {
    const size_t end = listing.find('\n', at);
    const std::string line = listing.substr(at, end - at);
    at = end == std::string::npos ? listing.size() : end + 1;
    const std::string name = line.substr(0, line.find(' '));
    if (name.size() > 4 && name.substr(name.size() - 4) == ".MTS" && dropped.empty()) dropped = name;
    else if (name.find('.') != std::string::npos) keep.push_back(name);
  }
  ASSERT_FALSE(dropped.empty()) << listing;
  Run("mkdir -p '" + Path("x") + "' && cd '" + Path("x") + "' && " + Tool("maswrite") + " extract '" +
      Path("Season04/Tracks/Oval/OVAL.MAS") + "' . >/dev/null");
  std::string names;
  for (const auto& n : keep) names += " '" + n + "'";
  Run("cd '" + Path("x") + "' && rm '" + Path("Season04/Tracks/Oval/OVAL.MAS") + "' && " + Tool("maswrite") +
      " create '" + Path("Season04/Tracks/Oval/OVAL.MAS") + "'" + names + " >/dev/null");

  gTrace.ReadCommandLine("trace=1", (Path("log") + "/").c_str());
  const Counts before = Now();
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
    Run("rm -rf '" + Path("frames") + "' '" + Path("Options") + "'");
    MakeLoadingScreen(c.frames);
    ASSERT_EQ(gVidMan.Init(), 0);
    EXPECT_NE(gVidMan.loadingPicture, nullptr);
    EXPECT_EQ(gVidMan.loadingFrames.size(), c.loaded);
    // Without frames the ticks draw nothing.
    if (c.loaded == 0) {
      EXPECT_TRUE(Tick(1.0).empty());
    }
    EndLoadingScreen();
    gVidMan.Post();
  }
}

TEST_F(VidManLoad, ThreeEventsBackToBackGiveEverythingBack) {
  MakeOval();
  MakeLoadingScreen(2);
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
  plat::SetManualTimersForTest(false);
  plat::SetClock(nullptr);
  ASSERT_EQ(gVidMan.Init(), 0);
  for (int i = 0; i < 20; ++i) gVidMan.AddFrameTimeToClock();
  EndLoadingScreen();
  EXPECT_EQ(plat::LiveTimerThreads(), 0);
  gVidMan.Post();
}

}  // namespace
