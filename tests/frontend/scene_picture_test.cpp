// The 3-D object gizmo and the scene picture on the headless device over a small
// scene (one view with a clear colour, one instance): the shared scene, the
// shared render target, the warm-up and fade (checked as PNGs against numpy's
// blend of a Pillow gradient), the reload countdown, the settings file, and the
// mouse's orbit, zoom and turn.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "common/trace.h"
#include "engine/engine.h"
#include "engine/instance.h"
#include "engine/polygon.h"
#include "engine/scene.h"
#include "engine/texture.h"
#include "engine/view.h"
#include "engine/vidman.h"
#include "frontend/generic_factory.h"
#include "frontend/object3d_gizmo.h"
#include "frontend/scene_picture.h"
#include "presentation/camera.h"
#include "shell/plrfile.h"
#include "tests/frontend/gizmo_fixture.h"
#include "tests/support/front_end_driver.h"
#include "tests/support/test_support.h"

namespace {

constexpr const char* kScene =
    "VIEW=Main\n{\nSIZE=(1.0,1.0)\nCENTER=(0.5,0.5)\nCLEAR=TRUE\nCOLOR=(200,40,40)\n}\n"
    "INSTANCE=Car\n{\nMESHFILE=car.mts\nPOS=(0,0,-1000)\n}\n";

// A display over the test scene naming its settings file.
class TestPicture : public ScenePicture {
 public:
  const char* GetIniFileName() override { return ini.empty() ? nullptr : ini.c_str(); }
  std::string ini;
};

class ScenePictures : public GizmoTest {
 protected:
  void SetUp() override {
    GizmoTest::SetUp();
    OpenScreen(800, 600);
    std::string out;
    ASSERT_EQ(swtest::RunCommand("cd '" + Path("") + "' && '" + swtest::BinaryDir() + "/tools/mtswrite' box car.mts 2>&1",
                                 &out),
              0)
        << out;
    Write("pic.scn", kScene);
    Write("other.scn", kScene);
    std::filesystem::create_directories(Path("Options"));
  }
  void TearDown() override {
    pictures_.clear();
    GizmoTest::TearDown();
  }
  TestPicture* Picture(const char* ini = "display.ini", const char* scene = "pic.scn") {
    auto p = std::make_unique<TestPicture>();
    p->owner = &app_;
    p->SetRect(100, 292, 100, 356);
    p->captions[1].Assign(scene);
    if (ini) p->ini = ini;
    pictures_.push_back(std::move(p));
    return pictures_.back().get();
  }
  // One front-end frame: update, then draw.
  void Frame(ScenePicture& g, float dt = 1.0f / 30.0f) {
    clock_.Advance(static_cast<int64_t>(dt * 1e6f));
    app_.frameTime_s = dt;
    g.Update();
    g.Draw();
  }
  // Enters the page and runs frames until the scene is there (the countdown's
  // 2 s when an earlier picture freed it) and the picture draws.
  void UntilReady(ScenePicture& g) {
    g.Init();
    g.OnPageEnter();
    for (int i = 0; i < 100 && !(g.ready && Generic3DObjectGizmo::SharedScene()); ++i) Frame(g);
    ASSERT_TRUE(g.ready);
    ASSERT_NE(Generic3DObjectGizmo::SharedScene(), nullptr);
  }
  // The gizmo at (30, 10) .. (40, 20) with the test scene loaded; its view
  // active (null without one).
  VornView* LoadActive(Generic3DObjectGizmo& g) {
    g.owner = &app_;
    g.SetRect(10, 20, 30, 40);
    g.captions[1].Assign("pic.scn");
    g.Update();
    VornView* v = g.View();
    if (v) v->SetActive(true);
    return v;
  }
  static uint32_t Alpha(const ScenePicture& g) {
    (void)g;
    uint32_t colour = 0;
    float x, y, z, u, v;
    ScenePicture::SharedPolygon()->GetVertex(0, &x, &y, &z, &u, &v, &colour);
    return colour >> 24;
  }
  std::vector<std::unique_ptr<TestPicture>> pictures_;
};

// A CAPTION2 naming a scene loads the shared scene: its first view at 0, inactive;
// a file that does not load is logged and leaves none; a second gizmo naming
// another file replaces it; ReleaseResources frees it; a gizmo destroyed leaves
// the application's resource list.
TEST_F(ScenePictures, TheSharedSceneOfTheObjectGizmos) {
  gTrace.ReadCommandLine("trace=1", "");
  {
    std::unique_ptr<BaseGizmo> made(MakeGenericGizmo("Generic_3DObjectGizmo"));
    auto* a = dynamic_cast<Generic3DObjectGizmo*>(made.get());
    ASSERT_NE(a, nullptr);
    a->owner = &app_;
    a->Init();
    a->Init();
    EXPECT_EQ(app_.ResourceGizmoCount(), 1);
    a->captions[1].Assign("missing.scn");
    a->Update();
    EXPECT_EQ(Generic3DObjectGizmo::SharedScene(), nullptr);
    EXPECT_TRUE(a->LoadScene());
    a->captions[1].Assign("pic.scn");
    a->Update();
    VornScene* s = Generic3DObjectGizmo::SharedScene();
    ASSERT_NE(s, nullptr);
    EXPECT_STREQ(Generic3DObjectGizmo::SharedSceneName(), "pic.scn");
    VornView* v = s->GetFirstView();
    ASSERT_EQ(a->View(), v);
    float p[3], o[3];
    v->GetPosition(&p[0], &p[1], &p[2]);
    v->GetAngles(&o[0], &o[1], &o[2]);
    EXPECT_EQ(std::vector<float>(p, p + 3), std::vector<float>(3, 0.0f));
    EXPECT_EQ(std::vector<float>(o, o + 3), std::vector<float>(3, 0.0f));
    EXPECT_FALSE(v->IsActive());
    EXPECT_FALSE(a->LoadScene());
    {
      Generic3DObjectGizmo b;
      b.owner = &app_;
      b.Init();
      EXPECT_EQ(app_.ResourceGizmoCount(), 2);
      b.captions[1].Assign("other.scn");
      b.Update();
      EXPECT_STREQ(Generic3DObjectGizmo::SharedSceneName(), "other.scn");
      a->Update();  // and back: the two load in turn
      EXPECT_STREQ(Generic3DObjectGizmo::SharedSceneName(), "pic.scn");
      EXPECT_EQ(a->View(), Generic3DObjectGizmo::SharedScene()->GetFirstView());
    }
    EXPECT_EQ(app_.ResourceGizmoCount(), 1);
    app_.ReleaseGizmoResources();  // no destroyed gizmo on the list
    EXPECT_EQ(Generic3DObjectGizmo::SharedScene(), nullptr);
    EXPECT_EQ(a->view, nullptr);
    // Page entry without a scene: resources released, then Init.
    a->OnPageEnter();
    EXPECT_EQ(app_.ResourceGizmoCount(), 1);
    // A name that leaves the data folder loads nothing.
    a->captions[1].Assign("../pic.scn");
    a->Update();
    EXPECT_EQ(Generic3DObjectGizmo::SharedScene(), nullptr);
  }
  EXPECT_EQ(app_.ResourceGizmoCount(), 0);
  gTrace.Close();
  std::string trace;
  ASSERT_TRUE(swtest::ReadFile(Path("trace.txt"), trace));
  EXPECT_NE(trace.find("VORN error loading scene file missing.scn: "), std::string::npos) << trace;
  EXPECT_NE(trace.find("VORN error loading scene file ../pic.scn: "), std::string::npos) << trace;
}

// Paint renders the engine's scenes, then gives the view the screen and the
// whole screen as its viewport.
TEST_F(ScenePictures, TheObjectGizmoPaintLeavesTheViewOnTheScreen) {
  Generic3DObjectGizmo g;
  VornView* v = LoadActive(g);
  ASSERT_NE(v, nullptr);
  int renders = 0;
  v->SetRenderCallback([](intptr_t user) { ++*reinterpret_cast<int*>(user); }, reinterpret_cast<intptr_t>(&renders));
  int32_t t = 0, b = 0, l = 0, r = 0;
  EXPECT_EQ(g.Paint(t, b, l, r), 0);
  EXPECT_EQ(renders, 1);
  EXPECT_EQ(v->render_target, gVornDevice.ScreenBitmap());
  int vl, vt, vw, vh;
  v->GetViewport(&vl, &vt, &vw, &vh);
  EXPECT_EQ(std::vector<int>({vl, vt, vw, vh}), std::vector<int>({0, 0, 800, 600}));
  EXPECT_EQ(std::vector<int>({t, b, l, r}), std::vector<int>({10, 20, 30, 40}));
}

// The draw log of one paint: the scene begun, the scenes rendered inside it (the
// view's render seen between), the scene ended (the device closes it only at the
// present, so the video manager's bracket is what shows it), then the view's
// projection and view transforms applied once more for the screen, nothing after.
// On the plain adapter the scene brackets itself; on one that wants the
// application's bracket the video manager's begin comes first.
TEST_F(ScenePictures, TheObjectGizmoPaintsInTheDrawLogsOrder) {
  for (const bool bracket : {false, true}) {
    SCOPED_TRACE(bracket ? "bracketing adapter" : "plain adapter");
    VornEngine::ResetForTest();
    gfx::ResetForTest();
    gfx::AdapterConfig adapter = gfx::HeadlessAdapter();
    if (bracket) adapter.vendor_id = 0x104A;
    gfx::SetAdaptersForTest({adapter});
    OpenScreen(800, 600);
    ASSERT_EQ(gVornDevice.SceneBracket(), bracket);
    Generic3DObjectGizmo::ResetForTest();
    Generic3DObjectGizmo g;
    VornView* v = LoadActive(g);
    ASSERT_NE(v, nullptr);
    const size_t start = DrawLogSize();
    struct Seen {
      size_t at = 0;
      bool open = false;
    } seen;
    v->SetRenderCallback(
        [](intptr_t user) {
          auto* s = reinterpret_cast<Seen*>(user);
          s->at = gVornDevice.Device()->draw_log().size();
          s->open = gVidMan.sceneOpen;
        },
        reinterpret_cast<intptr_t>(&seen));
    int32_t t = 0, b = 0, l = 0, r = 0;
    EXPECT_EQ(g.Paint(t, b, l, r), 0);
    v->SetRenderCallback(nullptr, 0);
    std::vector<std::string> log;
    for (size_t i = start; i < DrawLogSize(); ++i) log.push_back(gVornDevice.Device()->draw_log()[i].Text());
    std::string all;
    for (const std::string& line : log) all += line + "; ";
    SCOPED_TRACE(all);
    ASSERT_GE(log.size(), 4u);
    EXPECT_EQ(log.front(), "begin");
    EXPECT_EQ(seen.at, start + 1) << "rendered right after the begin";
    EXPECT_EQ(seen.open, bracket) << "inside the application's bracket";
    EXPECT_FALSE(gVidMan.sceneOpen) << "closed after the render";
    EXPECT_TRUE(std::find(log.begin(), log.end(), "clear 3 0xC82828") != log.end()) << "the view's render";
    const std::vector<std::string> last(log.end() - 2, log.end());
    EXPECT_EQ(last, std::vector<std::string>({"transform 3", "transform 2"}));
    EXPECT_EQ(v->render_target, gVornDevice.ScreenBitmap());
    g.ReleaseResources();  // the scene goes before its engine
  }
}

// Six paints after a page entry draw nothing, the seventh draws; the fade runs
// from alpha 0 to 255 over the fade time, stepping at most 1/30 s a paint; the
// field of view uses 0.01745433 a degree; one render target for all pictures,
// made on the first paint that needs it and freed with the last picture.
TEST_F(ScenePictures, WarmUpFadeFieldOfViewAndTheSharedTarget) {
  const int textures = engine_textures::Count();
  const int live = gfx::LiveTextures();
  {
    Write("Options/display.ini", "Fade In Time=3.0\n");
    TestPicture& a = *Picture();
    TestPicture& b = *Picture();
    a.Init();
    a.OnPageEnter();
    struct Seen {
      int w = 0, h = 0;
      VornBitmap* target = nullptr;
    } seen;
    for (int i = 1; i <= 7; ++i) {
      Frame(a, 0.1f);
      SCOPED_TRACE(i);
      EXPECT_EQ(ScenePicture::SharedTarget() != nullptr, i == 7);
      if (i == 6) {
        a.View()->SetRenderCallback(
            [](intptr_t user) {
              auto* s = reinterpret_cast<Seen*>(user);
              VornView* v = Generic3DObjectGizmo::SharedScene()->GetFirstView();
              s->w = v->vp_width, s->h = v->vp_height, s->target = v->render_target;
            },
            reinterpret_cast<intptr_t>(&seen));
      }
    }
    ASSERT_NE(ScenePicture::SharedTarget(), nullptr);
    EXPECT_EQ(VornEngine::FindTexture("RenderTargetTex"), ScenePicture::SharedTarget());
    EXPECT_EQ(seen.w, 512);
    EXPECT_EQ(seen.h, 384);
    EXPECT_EQ(seen.target, ScenePicture::SharedTarget()->bitmap.get());
    EXPECT_EQ(a.View()->render_target, gVornDevice.ScreenBitmap());
    EXPECT_EQ(Alpha(a), 0u);
    EXPECT_EQ(a.fadeTimer_s, 3.0f - 0.033333335f);  // a frame time of 0.1 counts 1/30
    EXPECT_EQ(a.View()->fov_h, 1.0472598f);
    EXPECT_EQ(a.View()->fov_v, 0.78544486f);
    // The second picture draws with the same target.
    b.Init();
    b.OnPageEnter();
    for (int i = 0; i < 7; ++i) Frame(b);
    EXPECT_EQ(VornEngine::FindTexture("RenderTargetTex")->use_count, 1);
    EXPECT_EQ(engine_textures::Count(), textures + 1);
  }
  {
    const struct {
      float timer;
      uint32_t alpha;
    } kFade[] = {{3.0f, 0}, {4.0f, 0}, {1.5f, 191}, {0.0f, 255}, {-1.0f, 255}};
    for (const auto& c : kFade) EXPECT_EQ(ScenePicture::FadeColour(c.timer, 3.0f), c.alpha << 24 | 0xFFFFFFu);
    // No fade time, or one that is no number: shown whole, never a division by 0.
    for (float fade : {0.0f, -1.0f, NAN, INFINITY}) EXPECT_EQ(ScenePicture::FadeColour(1.0f, fade), 0xFFFFFFFFu);
  }
  pictures_.clear();
  EXPECT_EQ(ScenePicture::SharedTarget(), nullptr);
  EXPECT_EQ(ScenePicture::SharedPolygon(), nullptr);
  EXPECT_EQ(engine_textures::Count(), textures);
  EXPECT_EQ(gfx::LiveTextures(), live);
  EXPECT_EQ(gVornDevice.FirstPolygon(), nullptr);
}

// Without a scene the shared countdown runs 2 s, then the cursor turns busy and
// the scene loads; a load that fails is tried again every 2 s.
TEST_F(ScenePictures, TheReloadCountdown) {
  TestPicture& g = *Picture(nullptr, "later.scn");
  g.Init();
  g.OnPageEnter();
  gTrace.ReadCommandLine("trace=1", "");
  int failures = 0;
  for (int i = 1; i <= 130; ++i) {
    if (i == 100) Write("later.scn", kScene);
    Frame(g, 0.05f);
    if (Generic3DObjectGizmo::SharedScene()) break;
  }
  gTrace.Close();
  std::string trace;
  ASSERT_TRUE(swtest::ReadFile(Path("trace.txt"), trace));
  for (size_t at = trace.find("loading scene file later.scn"); at != std::string::npos;
       at = trace.find("loading scene file later.scn", at + 1))
    ++failures;
  // The first load at once (the name is new), then at 2 s steps: 2.0, 4.0 (frames
  // 40, 80), the file there from frame 100 and loaded at 6.0 s (frame 120).
  EXPECT_EQ(failures, 3) << trace;
  ASSERT_NE(Generic3DObjectGizmo::SharedScene(), nullptr);
  EXPECT_EQ(SceneReloadTimer, -1.0f);
  // Frame times summed as floats may take one frame more each time.
  EXPECT_GE(clock_.NowMicros(), 6'000'000);
  EXPECT_LE(clock_.NowMicros(), 6'200'000);
}

// The settings file: each key sets its value; a "tvkCam" block is read by the
// camera's reader up to its "}" and the keys after it still count; values that
// are no finite number and lines too long are skipped; the distance is the one
// between the view and the model; a file that does not open is tried again the
// next frame, one that opened is not read again.
TEST_F(ScenePictures, TheSettingsFile) {
  const std::string long_line = "Fade In Time=9.0 //" + std::string(400, 'x') + "\n";
  const struct {
    const char* what;
    std::string text;
    float fade, hfov, velocity, distance;
    bool allowed, camera;
  } kCases[] = {
      {"nothing", "", 3.0f, 60.0f, 0.0f, 1000.0f, false, false},
      {"keys", "Instance Position=(1,2,3)\nView Position=(1,2,8)\nInstance Velocity=4.5\nAllow Interaction=1\n"
               "Horizontal FOV=70\nFade In Time=2\nInstance Distance=99\n",
       2.0f, 70.0f, 4.5f, 5.0f, true, false},
      {"camera and keys after it",
       "Instance Position=(0,0,0)\nView Position=(3,0,4)\ntvkCam=Fly\n{\nType=World\nPosition=(0,5,10)\n}\nFade In Time=1.5\n", 1.5f, 60.0f,
       0.0f, 5.0f, false, true},
      {"a camera without its end", "tvkCam=Fly\n{\nType=World\nFade In Time=1.5\n", 3.0f, 60.0f, 0.0f, 1000.0f, false,
       true},
      {"not finite", "Fade In Time=nan\nHorizontal FOV=inf\nView Position=(nan,1,1)\nAllow Interaction=0\n", 3.0f,
       60.0f, 0.0f, 1000.0f, false, false},
      {"a long line skipped whole", long_line + "Horizontal FOV=50\n", 3.0f, 50.0f, 0.0f, 1000.0f, false, false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    Write("Options/display.ini", c.text);
    TestPicture& g = *Picture();
    UntilReady(g);
    Frame(g);
    EXPECT_TRUE(g.settingsRead);
    EXPECT_EQ(g.fadeTime_s, c.fade);
    EXPECT_EQ(g.horizontalFov, c.hfov);
    EXPECT_EQ(g.configuredTurnRate, c.velocity);
    EXPECT_EQ(g.turnRate, c.velocity);
    EXPECT_FLOAT_EQ(g.initialDistance, c.distance);
    EXPECT_EQ(g.interactionAllowed != 0, c.allowed);
    EXPECT_EQ(g.camera != nullptr, c.camera);
    if (c.camera && g.camera) {
      EXPECT_STREQ(g.camera->GetName(), "FLY");
    }
    pictures_.clear();
  }
  // Not there: tried each frame until it is; then not read again.
  std::remove(Path("Options/display.ini").c_str());
  TestPicture& g = *Picture();
  UntilReady(g);
  Frame(g);
  EXPECT_FALSE(g.settingsRead);
  Write("Options/display.ini", "Horizontal FOV=50\n");
  Frame(g);
  EXPECT_TRUE(g.settingsRead);
  Write("Options/display.ini", "Horizontal FOV=40\n");
  Frame(g);
  EXPECT_EQ(g.horizontalFov, 50.0f);
}

// Init keeps the view's height and depth numbers: a height beyond the distance or
// a distance of 0 give no NaN.
TEST_F(ScenePictures, InitGivesNoNaN) {
  const struct {
    float height, distance, depth, pitch;
  } kCases[] = {{-1.0f, 5.0f, std::sqrt(24.0f), std::asin(-0.2f)},
                {-7.0f, 5.0f, 0.0f, -1.5707964f},
                {3.0f, 0.0f, 0.0f, 0.0f}};
  for (const auto& c : kCases) {
    TestPicture& g = *Picture(nullptr);
    g.viewHeight = c.height;
    g.distance = c.distance;
    g.Init();
    EXPECT_FLOAT_EQ(g.viewDepth, c.depth);
    EXPECT_FLOAT_EQ(g.viewPitch, c.pitch);
  }
}

// The mouse: the wheel and a right drag zoom within the limits (wider with free
// handling); a left drag lowers the pitch by 0.0055 a pixel within -pi/4 ..
// -pi/32; a drag to the right turns the model, which keeps turning with inertia
// for 3 s; without a flight camera it never turns; without "Allow Interaction"
// nothing starts and the cursor stays.
TEST_F(ScenePictures, OrbitZoomAndTurn) {
  Write("Options/display.ini",
        "Allow Interaction=1\nInstance Position=(0,0,0)\nView Position=(0,0,8)\ntvkCam=Fly\n{\nType=World\nPosition=(0,0,0)\n}\n");
  TestPicture& g = *Picture();
  UntilReady(g);
  for (int i = 0; i < 4 && !g.cameraSettled; ++i) Frame(g);
  ASSERT_TRUE(g.cameraSettled);
  EXPECT_FLOAT_EQ(g.distance, 8.0f);
  for (int i = 0; i < 11; ++i) g.OnWheelDown();
  EXPECT_FLOAT_EQ(g.distance, 10.0f);
  g.distance = 5.0f;
  g.OnWheelUp();
  EXPECT_FLOAT_EQ(g.distance, 5.0f);
  gPlayerFile.fidelityUnilateralNeutralizer.value = 1;
  for (int i = 0; i < 100; ++i) g.OnWheelDown();
  EXPECT_FLOAT_EQ(g.distance, 20.0f);
  for (int i = 0; i < 100; ++i) g.OnWheelUp();
  EXPECT_FLOAT_EQ(g.distance, 0.5f);
  gPlayerFile.fidelityUnilateralNeutralizer.value = 0;
  g.distance = 7.0f;
  // A right drag 40 pixels down: 1.0 nearer.
  app_.SetMousePos(200, 200);
  Frame(g);
  g.OnRightPress();
  app_.SetMousePos(200, 240);
  Frame(g);
  g.OnRightRelease();
  EXPECT_FLOAT_EQ(g.distance, 6.0f);
  // A left drag 100 pixels down from -0.1: pitch -0.65; further down it stops at -pi/4.
  g.viewPitch = -0.1f;
  g.OnPress();
  app_.SetMousePos(200, 340);
  Frame(g);
  EXPECT_FLOAT_EQ(g.viewPitch, -0.65f);
  app_.SetMousePos(200, 440);
  Frame(g);
  EXPECT_FLOAT_EQ(g.viewPitch, -0.7853982f);
  app_.SetMousePos(200, 40);
  Frame(g);
  EXPECT_FLOAT_EQ(g.viewPitch, -0.09817477f);
  g.OnRelease();
  // A drag right at 300 pixels a second (10 pixels a frame of 1/30 s): rate 150.
  ASSERT_TRUE(g.ready && g.cameraSettled);
  ASSERT_NE(g.instance, nullptr);
  g.OnPress();
  for (int i = 1; i <= 3; ++i) {
    app_.SetMousePos(200 + 10 * i, 40);
    Frame(g);
  }
  g.OnRelease();
  EXPECT_FLOAT_EQ(g.turnRate, 150.0f);
  float t = 0.0f;
  for (int i = 0; i < 120; ++i) {
    const float before = g.heading;
    const float dt = 1.0f / 30.0f;
    t = std::min(t + dt, 3.0f);
    Frame(g, dt);
    const float inertia = t < 3.0f ? 150.0f * 0.0002f * (1.0f - t / 3.0f) : 0.0f;
    ASSERT_NEAR(before - g.heading, 0.5f * dt + inertia, 2e-6f) << i;
  }
  // A drag to the left mirrors it.
  g.OnPress();
  for (int i = 1; i <= 3; ++i) {
    app_.SetMousePos(230 - 10 * i, 40);
    Frame(g);
  }
  g.OnRelease();
  EXPECT_FLOAT_EQ(g.turnRate, -150.0f);
  const float before = g.heading;
  Frame(g);
  EXPECT_GT(g.heading, before);
  pictures_.clear();

  // No flight camera: orbit and zoom, but no turn.
  Write("Options/display.ini", "Allow Interaction=1\nInstance Position=(0,0,0)\nView Position=(0,0,8)\nInstance Velocity=30\n");
  TestPicture& still = *Picture();
  UntilReady(still);
  Frame(still);
  still.OnPress();
  for (int i = 1; i <= 10; ++i) {
    app_.SetMousePos(200 + 10 * i, 40 + i);
    Frame(still);
  }
  still.OnRelease();
  for (int i = 0; i < 10; ++i) Frame(still);
  EXPECT_EQ(still.heading, 0.0f);
  EXPECT_LT(still.viewPitch, -0.09817477f);
  still.OnWheelDown();
  EXPECT_FLOAT_EQ(still.distance, 8.2f);
  pictures_.clear();

  // No interaction: no cursor change, no drag.
  Write("Options/display.ini", "Instance Position=(0,0,0)\nView Position=(0,0,8)\n");
  TestPicture& locked = *Picture();
  UntilReady(locked);
  Frame(locked);
  app_.SetCursor(4);
  locked.OnMouseEnter();
  locked.OnPress();
  locked.OnRightPress();
  locked.OnWheelDown();
  EXPECT_EQ(locked.leftDrag + locked.rightDrag, 0);
  EXPECT_FLOAT_EQ(locked.distance, 8.0f);
  OptionsApp::InputSnapshot in;
  app_.GetInputState(&in);
  EXPECT_EQ(in.cursor, 4);
}

// The picture over a Pillow gradient page: the scene's clear colour blended in by
// the fade's alpha, nothing changed outside the rectangle (numpy).
TEST_F(ScenePictures, TheFadeOverAPageAsPngs) {
  ASSERT_EQ(Python("from PIL import Image\nimport numpy as np\n"
                   "y, x = np.mgrid[0:600, 0:800]\n"
                   "g = np.stack([x * 255 // 799, y * 255 // 599, (x + y) * 255 // 1398], -1).astype(np.uint8)\n"
                   "Image.fromarray(g, 'RGB').save('page.png')\n"
                   "open('page.rgb', 'wb').write(g.tobytes())\n"),
            0);
  std::string page;
  ASSERT_TRUE(swtest::ReadFile(Path("page.rgb"), page));
  ASSERT_EQ(page.size(), size_t{800} * 600 * 3);
  Write("Options/display.ini", "Fade In Time=3.0\n");
  TestPicture& g = *Picture();
  g.Init();
  g.OnPageEnter();
  std::vector<uint32_t> argb(size_t{800} * 600);
  for (size_t i = 0; i < argb.size(); ++i) {
    const auto* p = reinterpret_cast<const uint8_t*>(&page[i * 3]);
    argb[i] = 0xFF000000u | uint32_t{p[0]} << 16 | uint32_t{p[1]} << 8 | p[2];
  }
  for (int paint = 1; paint <= 97; ++paint) {
    VornBitmap* s = gVornDevice.ScreenBitmap();
    uint8_t* bits = s->Lock(0, 0);
    ASSERT_NE(bits, nullptr);
    for (int y = 0; y < 600; ++y)
      std::memcpy(bits + static_cast<size_t>(y) * static_cast<size_t>(s->pitch), &argb[static_cast<size_t>(y) * 800],
                  800 * 4);
    s->Unlock(0);
    Frame(g, 1.0f / 30.0f);
    if (paint == 6 || paint == 7 || paint == 52 || paint == 97) WriteScreenPng("paint" + std::to_string(paint) + ".png");
  }
  std::string out;
  EXPECT_EQ(swtest::RunCommand("cd '" + Path("") + "' && /usr/bin/python3 '" + swtest::SourceDir() +
                                   "/tests/frontend/scene_picture_check.py' 2>&1",
                               &out),
            0)
      << out;
  EXPECT_NE(out.find("ok"), std::string::npos) << out;
}

// The orbit, zoom and turn with the pointer, the buttons and the wheel fed
// through the front end's input path to a picture on a page, frames of 1/30 s:
// the cursor on entering, the wheel's notches within the limits, a right drag
// zooming, a left drag pitching within -pi/4 .. -pi/32 and turning the model,
// which keeps turning with inertia; a picture without "Allow Interaction" keeps
// the cursor and starts nothing.
class DrivenPictures : public ScenePictures {
 protected:
  void TearDown() override {
    driver_.reset();
    ScenePictures::TearDown();
  }
  // A picture over the test scene on a page of its own layer, pushed on top and
  // entered; frames run until it draws and its camera has settled.
  TestPicture* Placed(const char* settings) {
    Write("Options/display.ini", settings);
    OptionsPage* page = TopPage();
    auto* g = new TestPicture;
    page->AddGizmo(g);
    g->SetRect(100, 292, 100, 356);
    g->captions[1].Assign("pic.scn");
    g->ini = "display.ini";
    g->Init();
    page->layer->pageEnterPending = 1;
    if (!driver_) driver_ = std::make_unique<swtest::FrontEndDriver>(app_, 1.0f / 30.0f);
    const auto settled = [g] { return g->ready && g->settingsRead && (g->cameraSettled || !g->camera); };
    for (int i = 0; i < 100 && !settled(); ++i) Step(At(50, 50));
    EXPECT_TRUE(settled());
    return g;
  }
  // The pointer at (x, y); each button 1 down, 0 up, -1 as it is; wheel notches.
  static swtest::DriverFrame At(int32_t x, int32_t y, int8_t left = -1, int8_t right = -1, int32_t wheel = 0) {
    swtest::DriverFrame f;
    f.x = x, f.y = y, f.left = left, f.right = right, f.wheel = wheel;
    return f;
  }
  void Step(const swtest::DriverFrame& f) { ASSERT_TRUE(driver_->Step(f)); }
  int32_t Cursor() const {
    OptionsApp::InputSnapshot s;
    app_.GetInputState(&s);
    return s.cursor;
  }
  std::unique_ptr<swtest::FrontEndDriver> driver_;
};

TEST_F(DrivenPictures, OrbitZoomAndTurn) {
  TestPicture& g = *Placed(
      "Allow Interaction=1\nInstance Position=(0,0,0)\nView Position=(0,0,8)\ntvkCam=Fly\n{\nType=World\n"
      "Position=(0,0,0)\n}\n");
  EXPECT_FLOAT_EQ(g.distance, 8.0f);
  EXPECT_EQ(Cursor(), 0);
  Step(At(200, 200));
  EXPECT_EQ(Cursor(), 2);
  // One notch a frame: eleven down from 8 stop at 10, one up brings 9.8.
  for (int i = 0; i < 11; ++i) Step(At(200, 200, -1, -1, -1));
  EXPECT_FLOAT_EQ(g.distance, 10.0f);
  Step(At(200, 200, -1, -1, 1));
  EXPECT_FLOAT_EQ(g.distance, 9.8f);
  // A right drag 40 down: 1.0 nearer; the pointer after the release zooms nothing.
  Step(At(200, 200, -1, 1));
  EXPECT_EQ(std::vector<int32_t>({g.rightDrag, Cursor()}), std::vector<int32_t>({1, 3}));
  Step(At(200, 240));
  Step(At(200, 240, -1, 0));
  Step(At(200, 280));
  EXPECT_FLOAT_EQ(g.distance, 8.8f);
  EXPECT_EQ(Cursor(), 2);
  // A left drag 100 down lowers the pitch by 0.55 from its highest; further down
  // it stops at -pi/4, back up at -pi/32.
  const struct {
    int32_t y;
    int8_t left;
    float pitch;
  } kPitch[] = {{200, 1, -0.09817477f}, {300, -1, -0.09817477f - 0.55f}, {450, -1, -0.7853982f},
                {100, -1, -0.09817477f}, {100, 0, -0.09817477f},        {400, -1, -0.09817477f}};
  for (const auto& p : kPitch) {
    Step(At(200, p.y, p.left));
    EXPECT_FLOAT_EQ(g.viewPitch, p.pitch) << p.y;
  }
  // A drag right at 300 pixels a second (10 a frame): turn rate 150, then the
  // heading falls by 0.5 dt and the inertia until 3 s; leftwards mirrored. (The
  // pointer as the application reads it may land a unit short: some turn rates
  // are taken from the last frame's move as it arrived.)
  Step(At(200, 100, 1));
  for (int i = 1; i <= 3; ++i) Step(At(200 + 10 * i, 100));
  EXPECT_FLOAT_EQ(g.turnRate, 150.0f);
  const float dt = 1.0f / 30.0f;
  float t = 0.0f;
  for (int i = 0; i < 120; ++i) {
    const float before = g.heading;
    t = std::min(t + dt, 3.0f);
    Step(At(230, 100, i == 0 ? 0 : -1));
    const float inertia = t < 3.0f ? 150.0f * 0.0002f * (1.0f - t / 3.0f) : 0.0f;
    ASSERT_NEAR(before - g.heading, 0.5f * dt + inertia, 2e-6f) << i;
  }
  Step(At(230, 100, 1));
  int32_t x0 = 0, x1 = 0;
  for (int i = 1; i <= 3; ++i) {
    app_.GetMousePos(&x0, nullptr);
    Step(At(230 - 10 * i, 100));
    app_.GetMousePos(&x1, nullptr);
  }
  Step(At(200, 100, 0));
  EXPECT_LE(std::abs(x1 - x0 + 10), 1);
  EXPECT_FLOAT_EQ(g.turnRate, static_cast<float>(x1 - x0) / dt * 0.5f);
  EXPECT_LT(g.turnRate, -130.0f);
  const float before = g.heading;
  Step(At(200, 100));
  EXPECT_GT(g.heading, before);
  // Leaving the picture gives the plain cursor back.
  Step(At(50, 50));
  EXPECT_EQ(Cursor(), 0);
}

TEST_F(DrivenPictures, WithoutInteractionNothingStarts) {
  TestPicture& g = *Placed("Instance Position=(0,0,0)\nView Position=(0,0,8)\n");
  app_.SetCursor(4);
  const float pitch = g.viewPitch;
  for (const swtest::DriverFrame& f : {At(200, 200), At(200, 200, 1), At(200, 250), At(200, 250, 0),
                                       At(200, 250, -1, 1), At(200, 280), At(200, 280, -1, 0),
                                       At(200, 280, -1, -1, -1)}) {
    Step(f);
    EXPECT_EQ(g.leftDrag + g.rightDrag, 0);
  }
  EXPECT_EQ(Cursor(), 4);
  EXPECT_FLOAT_EQ(g.distance, 8.0f);
  EXPECT_EQ(g.viewPitch, pitch);
  EXPECT_EQ(g.heading, 0.0f);
}

}  // namespace
