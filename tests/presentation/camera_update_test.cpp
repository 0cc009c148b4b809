// The camera manager's drawn frame: the keys, the viewed car's cycling, the shake
// near fast cars, the first-update reset, the main view, the mipmap bias, the look
// offsets, the head tracker's shaping and the mirror.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "audio/device.h"
#include "audio/sound.h"
#include "common/random.h"
#include "common/rotation.h"
#include "engine/engine_state.h"
#include "engine/instance.h"
#include "engine/mesh.h"
#include "engine/scene.h"
#include "engine/vidman.h"
#include "engine/view.h"
#include "frontend/options.h"
#include "platform/audio/audio.h"
#include "platform/gfx/picture_writer.h"
#include "presentation/camera_manager.h"
#include "race/dynman.h"
#include "race/event_message.h"
#include "race/vehicle_snapshot.h"
#include "shell/game.h"
#include "shell/hwinput.h"
#include "shell/plrfile.h"
#include "tests/presentation/toolkit_fixture.h"
#include "tests/support/reactions.h"

namespace {

constexpr float kPi = 3.14159265358979323846f;

const char kCameras[] =
    "tvkCam=Cockpit\n{\nType=Local\nGroup=Drivable\nPosition=(0,1,0)\n}\n"
    "tvkCam=RoofCam\n{\nType=Local\nGroup=Onboard\n}\n"
    "tvkCam=NoseCam\n{\nType=Local\nGroup=Onboard\n}\n"
    "tvkCam=Swingman\n{\nType=Swingman\nGroup=Swingman\nTrackingRate=0.01\nOrientation=(-0.5,0.3,0)\n"
    "SwingmanRadius=10\n}\n"
    "tvkCam=T1\n{\nType=World\nGroup=Trackside\nPosition=(0,0,0)\nFlags1=4\n}\n"
    "tvkCam=Fixed\n{\nType=World\nGroup=Trackside\nPosition=(1,2,3)\nOrientation=(0.1,0.2,0.3)\nFOV=(60,45)\n"
    "ClipPlanes=(0.5,800)\nLODMultiplier=0.7\nTrackingRate=0\nMipmapBias=0.25\n}\n";

class CameraUpdateTest : public ToolkitTest {
 protected:
  void SetUp() override {
    ToolkitTest::SetUp();
    OpenDisplay(800, 600);
    gPlayerFile.noPlayer = 1;
    Write("c.cam", kCameras);
    ASSERT_TRUE(m.ReadCameraFile(Path("c.cam").c_str()));
    // Four cars in running order 1..4 (slots 0..3), on track; slot 0 the player's.
    gDynMan.activeCount = 4;
    for (int32_t i = 0; i < 4; ++i) {
      VehicleSlot& s = gDynMan.slots[i];
      s.SetSlotId(i);
      gDynMan.activeList[i] = &s;
      s.scoring.position = i + 1;
      s.flags = VehicleSlot::kActive | VehicleSlot::kOnTrack | VehicleSlot::kLive;
      s.dynamics.position[0] = 100.0f + 10.0f * static_cast<float>(i);
    }
    gDynMan.playerSlot = &gDynMan.slots[0];
    gDynMan.currentSlot = &gDynMan.slots[0];
    gVidMan.frameTime = 0.1;
    gVidMan.frameStep = 0.1;
    main.SetDefaults("MAINVIEW");
    rear.SetDefaults("REARVIEW");
  }
  void TearDown() override {
    gVidMan.trackScene = nullptr;
    ToolkitTest::TearDown();
  }
  std::string Current() const { return m.GetCurrent() ? m.GetCurrent()->GetName() : "(none)"; }
  int32_t Viewed() const { return gDynMan.currentSlot ? gDynMan.currentSlot->slotId : -1; }
  static void Events(std::vector<uint16_t> entries) {
    Keyboard& k = gHWInput.keyboard;
    k.pendingCount = 0;
    for (uint16_t e : entries) k.pending[k.pendingCount++] = e;
  }
  CameraManager& m = gCameraManager;
  VornView main, rear;
};

// One key a frame: (key, modifiers, control mode, starting camera) -> the call's effect.
TEST_F(CameraUpdateTest, KeyTable) {
  struct Row {
    int32_t key;
    uint16_t mods;
    int32_t mode;
    const char* start;
    const char* want;  // the current camera after the frame
    std::function<void()> check;
  };
  const auto viewed = [this](int32_t slot) { return [this, slot] { EXPECT_EQ(Viewed(), slot); }; };
  const auto rearview = [](int32_t v) { return [v] { EXPECT_EQ(gPlayerFile.rearview.value, v); }; };
  const auto radius = [this](float r) {
    return [this, r] { EXPECT_NEAR(m.GetCurrent()->GetSwingmanRadius(), r, 1e-6f); };
  };
  const auto pitch = [this](float p) {
    return [this, p] {
      float ori[3];
      m.GetCurrent()->GetDefinitionPose(nullptr, ori);
      EXPECT_NEAR(ori[0], p, 1e-6f);
    };
  };
  const Row rows[] = {
      {210, 0, 0, "RoofCam", "COCKPIT", nullptr},
      {211, 0, 0, "RoofCam", "COCKPIT", nullptr},
      {199, 0, 0, "Cockpit", "ROOFCAM", nullptr},
      {207, 0, 0, "RoofCam", "NOSECAM", nullptr},
      {209, 0, 0, "Cockpit", "SWINGMAN", nullptr},
      {201, 0, 0, "Cockpit", "T1", [this] { EXPECT_EQ(m.controlMode, 1); }},
      {74, 0, 0, "RoofCam", "ROOFCAM", viewed(1)},
      {78, 0, 0, "RoofCam", "ROOFCAM", viewed(3)},
      {156, 0, 0, "RoofCam", "ROOFCAM", viewed(0)},
      {59, 0, 0, "Cockpit", "COCKPIT", rearview(1)},
      {59, Keyboard::kCtrl, 0, "Cockpit", "COCKPIT", rearview(0)},
      {59, Keyboard::kShift, 0, "Cockpit", "COCKPIT", rearview(1)},
      {210, 0, 2, "RoofCam", "ROOFCAM", nullptr},
      {74, 0, 2, "RoofCam", "ROOFCAM", viewed(0)},
      {71, 0, 0, "Swingman", "SWINGMAN", radius(10.15f)},
      {73, 0, 0, "Swingman", "SWINGMAN", radius(9.85f)},
      {71, 0, 0, "Cockpit", "COCKPIT", [this] { EXPECT_EQ(m.FindByName("Swingman")->GetSwingmanRadius(), 10.0f); }},
      {72, 0, 0, "Swingman", "SWINGMAN", pitch(-0.6f)},
      {80, 0, 0, "Swingman", "SWINGMAN", pitch(-0.4f)},
      {72, 0, 2, "Swingman", "SWINGMAN", pitch(-0.5f)},
      {76, 0, 0, "Swingman", "SWINGMAN", [this] { EXPECT_TRUE(m.GetCurrent()->TrackingRestart()); }},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << r.key << " mods " << r.mods << " mode " << r.mode << " from " << r.start);
    m.cameras.clear();
    m.current = m.previous = nullptr;
    ASSERT_TRUE(m.ReadCameraFile(Path("c.cam").c_str()));
    ASSERT_TRUE(m.SelectByName(r.start));
    m.rearView = &rear;  // the mirror view exists (F1)
    m.controlMode = r.mode;
    gPlayerFile.rearview.value = 0;
    gDynMan.currentSlot = &gDynMan.slots[0];
    if (r.key == 156) gDynMan.currentSlot = &gDynMan.slots[2];
    if (r.key == 76) {
      const float car[3] = {0, 0, 0}, still[3] = {0, 0, 0};
      m.GetCurrent()->Track(car, car, still, 0.1f, 0.1f);  // clears the restart flag
      ASSERT_FALSE(m.GetCurrent()->TrackingRestart());
    }
    Events({static_cast<uint16_t>(r.key | r.mods)});
    m.Update();
    EXPECT_EQ(Current(), r.want);
    if (r.check) r.check();
  }
}

TEST_F(CameraUpdateTest, CycleTargetTable) {
  const struct {
    int32_t viewed;  // -1 none
    int32_t direction;
    std::vector<int32_t> offTrack;
    int32_t cars;
    bool result;
    int32_t want;
  } cases[] = {
      {0, 1, {}, 4, true, 1},      {0, 0, {}, 4, true, 3},  {3, 1, {}, 4, true, 0},
      {0, 1, {1}, 4, true, 2},     {0, 1, {1, 2, 3}, 4, false, 0},
      {2, 2, {}, 4, true, 0},      {-1, 1, {}, 4, true, 1}, {0, 1, {}, 0, false, 0},
      {1, 0, {0}, 4, true, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "viewed " << c.viewed << " dir " << c.direction << " cars " << c.cars);
    gDynMan.activeCount = c.cars;
    for (int32_t i = 0; i < 4; ++i) {
      gDynMan.slots[i].SetOnTrack(true);
      gDynMan.slots[i].dynamics.graphics.viewMode = 1;
    }
    for (int32_t s : c.offTrack) gDynMan.slots[s].SetOnTrack(false);
    gDynMan.currentSlot = c.viewed < 0 ? nullptr : &gDynMan.slots[c.viewed];
    EXPECT_EQ(m.CycleTarget(c.direction), c.result);
    EXPECT_EQ(Viewed(), c.want);
    if (c.result) {
      EXPECT_EQ(gDynMan.slots[c.want].dynamics.graphics.viewMode, 0);
      if (c.viewed >= 0) {
        EXPECT_EQ(gDynMan.slots[c.viewed].dynamics.graphics.viewMode, 0);
      }
    }
  }
}

// With a player car, the "Cockpit" cannot follow another car: "Swingman" takes over;
// a trackside camera restarts its tracking.
TEST_F(CameraUpdateTest, CycleTargetMovesCockpitToSwingman) {
  gPlayerFile.noPlayer = 0;
  ASSERT_TRUE(gDynMan.HasPlayerVehicle());
  ASSERT_TRUE(m.SelectByName("Cockpit"));
  ASSERT_TRUE(m.CycleTarget(1));
  EXPECT_EQ(Current(), "SWINGMAN");
  ASSERT_TRUE(m.SelectByName("T1"));
  const float turned[3] = {0.5f, 0.5f, 0.5f};
  m.GetCurrent()->SetPose(nullptr, turned, false);
  ASSERT_TRUE(m.CycleTarget(1));
  EXPECT_EQ(Current(), "T1");
  float ori[3];
  m.GetCurrent()->GetDefinitionPose(nullptr, ori);
  EXPECT_EQ(ori[1], 0.0f);  // back to its base orientation
}

// A car 15 m from a shaking camera at 36 m/s shakes it by (1 - 0.004 x 225) x step x
// 0.35 per angle, signs from the next three draws; at 16 m, or at 34 m/s, nothing.
TEST_F(CameraUpdateTest, ShakeNearFastCars) {
  m.mainView = &main;
  ASSERT_TRUE(m.SelectByName("T1"));
  gDynMan.activeCount = 2;
  const struct {
    float distance, speed;
    bool shakes;
  } cases[] = {{15.0f, 36.0f, true}, {16.0f, 36.0f, false}, {15.0f, 34.0f, false}, {1.0f, 40.0f, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.distance << " m at " << c.speed << " m/s");
    // The viewed car stands far away (30 m); the second car in the list passes by.
    VehicleSlot& viewed = gDynMan.slots[0];
    VehicleSlot& passing = gDynMan.slots[1];
    viewed.dynamics.position[0] = 30.0f;
    gDynMan.currentSlot = &viewed;
    passing.dynamics.position[0] = 0.0f;
    passing.dynamics.position[2] = c.distance;
    float calm[3], shaken[3];
    passing.dynamics.velocity[2] = 1.0f;
    m.UpdateView(m.GetCurrent(), false, false);
    m.GetCurrent()->GetPosition(nullptr, calm);
    passing.dynamics.velocity[2] = c.speed;
    SwSrand(7);
    m.UpdateView(m.GetCurrent(), false, false);
    m.GetCurrent()->GetPosition(nullptr, shaken);
    SwSrand(7);
    const float d = std::min((1.0f - 0.004f * c.distance * c.distance) * 0.1f * 0.35f, 0.35f);
    for (int k = 0; k < 3; ++k) {
      const float want = c.shakes ? ((SwRand() & 1) ? -d : d) : 0.0f;
      EXPECT_NEAR(shaken[k] - calm[k], want, 1e-6f) << k;
    }
  }
}

// The first update after Init snaps an orbiting camera onto its target angles once;
// the next moves it only part of the way (rate 0.01 x 4 pi x 0.1 s).
TEST_F(CameraUpdateTest, FirstUpdateResetsTheTrackingOnce) {
  m.mainView = &main;
  ASSERT_TRUE(m.SelectByName("Swingman"));
  m.firstUpdate = true;
  VehicleSlot& car = gDynMan.slots[0];
  car.dynamics.angles[1] = 1.0f;
  m.UpdateView(m.GetCurrent(), false, false);
  float ori[3];
  m.GetCurrent()->GetPosition(nullptr, ori);
  EXPECT_NEAR(ori[1], 1.3f, 1e-6f);
  EXPECT_FALSE(m.firstUpdate);
  car.dynamics.angles[1] = 2.0f;
  m.UpdateView(m.GetCurrent(), false, false);
  m.GetCurrent()->GetPosition(nullptr, ori);
  EXPECT_NEAR(ori[1], 1.3f + 1.0f * 0.01f * 4.0f * kPi * 0.1f, 1e-5f);
}

// An orbiting camera's radius typed as 10 is used as 5.75 and its pitch held in
// [-2.95, -0.25] unless the developer setting is on.
TEST_F(CameraUpdateTest, OrbitLimitsWithoutTheDeveloperSetting) {
  m.mainView = &main;
  const struct {
    int32_t developer;
    float pitch, radius;
    float wantPitch, wantRadius;
  } cases[] = {{0, -0.1f, 10.0f, -0.25f, 5.75f},
               {0, -3.0f, 1.0f, -2.95f, 4.5f},
               {0, -1.0f, 5.0f, -1.0f, 5.0f},
               {1, -0.1f, 10.0f, -0.1f, 10.0f}};
  ASSERT_TRUE(m.SelectByName("Swingman"));
  Camera* c = m.GetCurrent();
  m.firstUpdate = false;  // a tracking reset would restore the file's orientation
  for (const auto& k : cases) {
    SCOPED_TRACE(testing::Message() << k.developer << " " << k.pitch << " " << k.radius);
    gPlayerFile.fidelityUnilateralNeutralizer.value = k.developer;
    const float ori[3] = {k.pitch, 0, 0};
    c->SetPose(nullptr, ori, false);
    c->SetSwingmanRadius(k.radius);
    m.UpdateView(c, false, false);
    float def[3];
    c->GetDefinitionPose(nullptr, def);
    EXPECT_EQ(def[0], k.wantPitch);
    EXPECT_EQ(c->GetSwingmanRadius(), k.wantRadius);
  }
}

// The main view: field-of-view mode 0, the converted pose, the field of view in
// degrees x 0.01745433 (60 gives 1.0472598, not pi/3), the clip planes and detail.
TEST_F(CameraUpdateTest, MainViewTakesTheCamera) {
  m.mainView = &main;
  main.SetFovMode(4);
  ASSERT_TRUE(m.SelectByName("Fixed"));
  m.UpdateView(m.GetCurrent(), true, true);
  EXPECT_EQ(main.GetFovMode(), 0u);
  float x, y, z, p, w, r, h, v, n, f;
  main.GetPosition(&x, &y, &z);
  EXPECT_EQ(x, -1.0f);
  EXPECT_EQ(y, -2.0f);
  EXPECT_EQ(z, -3.0f);
  main.GetAngles(&p, &w, &r);
  EXPECT_NEAR(p, -0.1f, 1e-6f);
  EXPECT_NEAR(w, -0.2f + kPi, 1e-6f);
  EXPECT_NEAR(r, -0.3f, 1e-6f);
  main.GetFieldOfView(&h, &v);
  EXPECT_EQ(h, 1.0472598f);
  EXPECT_EQ(v, 1.0472598f * 0.8038585f);  // mode 0: the engine derives the vertical
  main.GetClipPlanes(&n, &f);
  EXPECT_EQ(n, 0.5f);
  EXPECT_EQ(f, 800.0f);
  EXPECT_EQ(main.detail_scale, 0.7f);
}

// The camera's bias plus "Mipmap LOD Bias" x speed / ("Mipmap LOD Speed" mph), within
// the setting's lower limit and its value; the speed counts only while not paused.
TEST_F(CameraUpdateTest, MipmapBiasTable) {
  m.mainView = &main;
  ASSERT_TRUE(m.SelectByName("RoofCam"));
  gPlayerFile.mipmapLodBias.value = 1.5f;
  gPlayerFile.mipmapLodSpeed.value = 100.0f;
  const struct {
    const char* camera;
    float speed;
    bool paused;
    float want;
  } cases[] = {{"RoofCam", 22.352f, false, 0.75f}, {"RoofCam", 22.352f, true, 0.0f},
               {"RoofCam", 100.0f, false, 1.5f},   {"Fixed", 0.0f, false, 0.25f},
               {"Fixed", 8.9408f, false, 0.55f},   {"Fixed", 0.0f, true, 0.25f}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.camera << " " << c.speed << " " << c.paused);
    gDynMan.slots[0].dynamics.velocity[0] = c.speed;
    gGame.paused = c.paused;
    m.UpdateView(m.FindByName(c.camera), false, true);
    EXPECT_NEAR(Engine().mip_lod_bias, c.want, 1e-6f);
  }
  gGame.paused = false;
  // A bias below the setting's lower limit (-2) is held there.
  Write("low.cam", "tvkCam=Low\n{\nType=Local\nMipmapBias=-5\n}\n");
  ASSERT_TRUE(m.ReadCameraFile(Path("low.cam").c_str()));
  gDynMan.slots[0].dynamics.velocity[0] = 0.0f;
  m.UpdateView(m.FindByName("Low"), false, true);
  EXPECT_EQ(Engine().mip_lod_bias, -2.0f);
}

// "Look Right" held: the yaw offset takes "Glance Angle" at once with "Glance Rate" 0
// and moves 7 rad/s towards it with 7; cameras other than the cockpit ones stay at 0.
TEST_F(CameraUpdateTest, LookOffsetsFollowTheGlanceRate) {
  m.mainView = &main;
  gHWInput.controls[13].value = 1.0f;  // "Look Right"
  gPlayerFile.glanceAngle.value = 0.75f;
  const struct {
    const char* camera;
    float rate;
    std::vector<float> yaws;  // after each frame of 0.1 s
  } cases[] = {{"Cockpit", 0.0f, {0.75f, 0.75f}},
               {"Cockpit", 7.0f, {0.7f, 0.75f}},
               {"NoseCam", 7.0f, {0.7f, 0.75f}},
               {"RoofCam", 7.0f, {0.0f, 0.0f}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.camera << " rate " << c.rate);
    gPlayerFile.glanceRate.value = c.rate;
    for (float& o : m.lookOffset) o = 0.0f;
    ASSERT_TRUE(m.Select(m.FindByName(c.camera)));
    for (float want : c.yaws) {
      m.UpdateView(m.GetCurrent(), false, true);
      EXPECT_NEAR(m.lookOffset[1], want, 1e-6f);
      EXPECT_EQ(m.lookOffset[0], 0.0f);
    }
  }
  // The view is turned by the offset about the camera's own vertical axis.
  ASSERT_TRUE(m.Select(m.FindByName("Cockpit")));
  gPlayerFile.glanceRate.value = 0.0f;
  m.UpdateView(m.GetCurrent(), false, true);
  float p, w, r;
  main.GetAngles(&p, &w, &r);
  EXPECT_NEAR(p, 0.0f, 1e-6f);
  EXPECT_NEAR(w, -0.75f + kPi, 1e-5f);
  gHWInput.controls[13].value = 0.0f;
  // The front end active: no offsets.
  gOptions.frontEndActive = true;
  m.UpdateView(m.GetCurrent(), false, true);
  EXPECT_EQ(m.lookOffset[1], 0.0f);
  gOptions.frontEndActive = false;
}

// The main view of a cockpit camera on a turned car with all three look offsets,
// against scipy: R_car R_cam Ry(yaw) Rx(pitch) Rz(roll), the eye at car + R_car R_cam
// eye; the view holds the negated position and angles with the yaw turned by pi.
TEST_F(CameraUpdateTest, CockpitViewWithLookOffsetsAgainstScipy) {
  m.mainView = &main;
  Write("eye.cam", "tvkCam=Cockpit\n{\nType=Local\nGroup=Drivable\nPosition=(0.3,1.1,-0.4)\n"
                   "Orientation=(0.2,-0.3,0.1)\n}\n");
  m.cameras.clear();
  m.current = m.previous = nullptr;
  ASSERT_TRUE(m.ReadCameraFile(Path("eye.cam").c_str()));
  ASSERT_TRUE(m.SelectByName("Cockpit"));
  VehicleSlot& car = gDynMan.slots[0];
  const float at[3] = {10.0f, 2.0f, -5.0f}, angles[3] = {0.05f, 1.2f, -0.1f};
  for (int k = 0; k < 3; ++k) car.dynamics.position[k] = at[k], car.dynamics.angles[k] = angles[k];
  gPlayerFile.glanceRate.value = 0.0f;
  gPlayerFile.glanceAngle.value = 0.4f;
  gPlayerFile.lookUpDownAngle.value = 0.3f;
  gPlayerFile.lookRollAngle.value = 0.2f;
  gHWInput.controls[13].value = 1.0f;  // "Look Right"
  gHWInput.controls[51].value = 1.0f;  // "Look Up"
  gHWInput.controls[54].value = 1.0f;  // "Look Roll Right"
  m.UpdateView(m.GetCurrent(), false, true);
  float x, y, z, p, w, r;
  main.GetPosition(&x, &y, &z);
  main.GetAngles(&p, &w, &r);
  char script[2048];
  std::snprintf(script, sizeof script,
                "import numpy as np\nfrom scipy.spatial.transform import Rotation\n"
                "def mat(a):\n    return Rotation.from_euler('YXZ', [a[1], a[0], a[2]]).as_matrix()\n"
                "car = mat([0.05, 1.2, -0.1]); cam = mat([0.2, -0.3, 0.1])\n"
                "want = car @ cam @ mat([0, 0.4, 0]) @ mat([0.3, 0, 0]) @ mat([0, 0, 0.2])\n"
                "got = mat([-(%.9g), np.pi - (%.9g), -(%.9g)])\n"
                "eye = np.array([10, 2, -5]) + car @ cam @ np.array([0.3, 1.1, -0.4])\n"
                "pos = -np.array([%.9g, %.9g, %.9g])\n"
                "print(np.abs(got - want).max(), np.abs(pos - eye).max())\n"
                "assert np.abs(got - want).max() < 1e-5 and np.abs(pos - eye).max() < 1e-4\n",
                p, w, r, x, y, z);
  std::string out;
  EXPECT_EQ(Python(script, &out), 0) << out;
  gHWInput.controls[13].value = gHWInput.controls[51].value = gHWInput.controls[54].value = 0.0f;
}

// The sound listener stands at the camera (the view's negated position), on a change
// and on the frames after it.
TEST_F(CameraUpdateTest, ListenerAtTheCamera) {
  snd::ChooseOutput({snd::OutputKind::Null, "", snd::Pacing::Stepped});
  ASSERT_EQ(gSound.Enter(), 0);
  ASSERT_NE(gSound.Device(), nullptr);
  m.mainView = &main;
  ASSERT_TRUE(m.SelectByName("Fixed"));
  for (bool changed : {true, false}) {
    SCOPED_TRACE(changed);
    const float elsewhere[3] = {9, 9, 9}, level[3] = {0, 0, 0};
    gSound.Device()->SetListener(elsewhere, level);
    m.UpdateView(m.GetCurrent(), changed, true);
    float x = 0, y = 0, z = 0;
    gSound.Device()->GetListenerPosition(&x, &y, &z);
    EXPECT_EQ(x, 1.0f);
    EXPECT_EQ(y, 2.0f);
    EXPECT_EQ(z, 3.0f);
  }
  gSound.Exit();
}

// sign(a) x pi x (|a| reduced by pi steps into at most pi / pi) ^ e, written apart
// from the code; a = 0 gives 0 whatever e (0 x inf would be NaN).
TEST(HeadTrackerShapeTest, ExponentTable) {
  const auto reference = [](double a, double e) -> double {
    if (e == 1.0) return a;
    if (a == 0.0) return 0.0;
    double m = std::fabs(a);
    while (m > M_PI) m -= M_PI;
    return (a < 0 ? -1.0 : 1.0) * M_PI * std::pow(m / M_PI, e);
  };
  const struct {
    float a, e;
  } cases[] = {{0.0f, -1.0f}, {0.0f, -0.5f}, {0.0f, 2.0f}, {0.5f, 1.0f},  {-0.5f, 2.0f}, {0.5f, 0.5f},
               {4.0f, 1.0f},  {4.0f, 2.0f},  {-4.0f, 2.0f}, {1.0f, -1.0f}, {3.1f, 3.0f}, {7.0f, 2.0f}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.a << " ^ " << c.e);
    const float got = CameraManager::ShapeHeadAngle(c.a, c.e);
    EXPECT_TRUE(std::isfinite(got));
    EXPECT_NEAR(got, reference(c.a, c.e), 1e-5);
  }
  // A tiny angle under a negative exponent leaves the float range: 0, never inf.
  EXPECT_EQ(CameraManager::ShapeHeadAngle(1e-30f, -2.0f), 0.0f);
  EXPECT_EQ(CameraManager::ShapeHeadAngle(-1e-30f, -2.0f), 0.0f);
}

// Head tracking on: the tracker's first angle (yaw, negated), second (pitch) and third
// (roll) in raw units of pi / 32768, added to the look controls.
TEST_F(CameraUpdateTest, HeadTrackerAnglesTurnTheLook) {
  m.mainView = &main;
  ASSERT_TRUE(m.SelectByName("Cockpit"));
  gPlayerFile.vfx3dHeadTracking.value = 1;
  gPlayerFile.glanceRate.value = 0.0f;
  gPlayerFile.glanceAngle.value = 1.0f;
  gPlayerFile.lookUpDownAngle.value = 1.0f;
  gPlayerFile.lookRollAngle.value = 1.0f;
  gHWInput.headTracker.firstAngle = 16384;
  gHWInput.headTracker.secondAngle = -8192;
  gHWInput.headTracker.thirdAngle = 0;
  gPlayerFile.hmdRollExponent.value = -1.0f;  // roll 0 stays 0
  m.UpdateView(m.GetCurrent(), false, true);
  EXPECT_NEAR(m.lookOffset[1], -16384 * 0.00009587381f, 1e-6f);
  EXPECT_NEAR(m.lookOffset[0], -8192 * 0.00009587381f, 1e-6f);
  EXPECT_EQ(m.lookOffset[2], 0.0f);
  float p, w, r;
  main.GetAngles(&p, &w, &r);
  EXPECT_TRUE(std::isfinite(p) && std::isfinite(w) && std::isfinite(r));
}

// Developer free look on the keypad: accel 4, speed 1.5, decel 4 (the defaults), frames
// of 0.1 s; the yaw wraps into [0, 2 pi] by a remainder, the pitch stops at -pi/2.
TEST_F(CameraUpdateTest, FreeLookKeys) {
  gPlayerFile.fidelityUnilateralNeutralizer.value = 1;
  const struct {
    const char* camera;
    std::vector<int32_t> frames;  // the key of each frame, 0 none
    float yaw, pitch;
  } cases[] = {
      {"RoofCam", {77}, 0.04f, 0.0f},
      {"RoofCam", {77, 77, 77, 77, 77}, 0.54f, 0.0f},
      {"RoofCam", {77, 0}, 0.04f, 0.0f},
      {"RoofCam", {75}, 2.0f * kPi - 0.04f, 0.0f},
      {"RoofCam", {80, 80}, 0.0f, 0.12f},
      {"RoofCam", {72, 72, 72, 72, 72, 72, 72, 72, 72, 72, 72, 72}, 0.0f, -kPi / 2.0f},
      {"RoofCam", {77, 77, 55}, 0.0f, 0.0f},
      {"Swingman", {77, 77}, 0.0f, 0.0f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.camera << " " << c.frames.size() << " frames");
    ASSERT_TRUE(m.Select(m.FindByName(c.camera)));
    m.freeYaw = m.freePitch = m.freeYawSpeed = m.freePitchSpeed = 0.0f;
    for (int32_t key : c.frames) {
      Events(key ? std::vector<uint16_t>{static_cast<uint16_t>(key)} : std::vector<uint16_t>{});
      m.Update();
    }
    EXPECT_NEAR(m.freeYaw, c.yaw, 1e-5f);
    EXPECT_NEAR(m.freePitch, c.pitch, 1e-5f);
    if (c.pitch <= -kPi / 2.0f) {
      EXPECT_EQ(m.freePitchSpeed, 0.0f);  // stopped at the limit
    }
  }
  // A speed setting of 1e30 cannot hold the frame in a wrap loop.
  gPlayerFile.freelookKeyboardYawSpeed.value = 1e30f;
  gPlayerFile.freelookKeyboardYawAccel.value = 1e30f;
  ASSERT_TRUE(m.Select(m.FindByName("RoofCam")));
  Events({77});
  m.Update();
  EXPECT_GE(m.freeYaw, 0.0f);
  EXPECT_LE(m.freeYaw, 2.0f * kPi);
}

class CameraMirrorTest : public CameraUpdateTest {
 protected:
  void SetUp() override {
    CameraUpdateTest::SetUp();
    gPlayerFile.noPlayer = 0;
    scene = std::make_unique<VornScene>();
    scene->CreateView(&mainView, "MAINVIEW");
    scene->AddView(mainView);
    gVidMan.trackScene = scene.get();
    m.mainView = mainView;
  }
  void TearDown() override {
    DropBodies();
    m.mainView = m.rearView = nullptr;
    gVidMan.trackScene = nullptr;
    scene.reset();
    CameraUpdateTest::TearDown();
  }
  void AddRearView() {
    scene->CreateView(&rearView, "REARVIEW");
    scene->AddView(rearView);
  }
  // Each of the four cars gets a body instance of its own (its graphics built).
  void GiveBodies() {
    for (int32_t i = 0; i < 4; ++i) {
      bodies[i] = std::make_unique<VornInstance>();
      gDynMan.slots[i].dynamics.graphics.bodyInstance = bodies[i].get();
    }
  }
  void DropBodies() {
    for (int32_t i = 0; i < 4; ++i) {
      gDynMan.slots[i].dynamics.graphics.bodyInstance = nullptr;
      gDynMan.slots[i].dynamics.graphics.named[VehicleGraphics::kCockpit] = nullptr;
      bodies[i].reset();
    }
  }
  std::unique_ptr<VornInstance> bodies[4];
  std::unique_ptr<VornScene> scene;
  VornView* mainView = nullptr;
  VornView* rearView = nullptr;
};

// A changed camera moves the falling rain by its jump from the previous camera (plus
// two signed draws in x and z); a previous camera at the origin or no change moves none.
TEST_F(CameraMirrorTest, ACameraJumpMovesTheFallingRain) {
  gPlayerFile.specialFx.value = 4;
  swtest::MakeReactions(*scene, {Reaction::kRain}, 64);
  Reaction* rain = gSpecialFX.rain;
  ASSERT_NE(rain, nullptr);
  float uniform[Random::kTableSize], signed_values[Random::kTableSize];
  for (int i = 0; i < Random::kTableSize; ++i) uniform[i] = 0.5f, signed_values[i] = 0.25f;
  const struct {
    const char* from;
    const char* to;
    bool changed;
    float dx, dy, dz;
  } kCases[] = {
      // Fixed stands at (1, 2, 3), T1 at the origin.
      {"Fixed", "T1", true, -1.0f + 0.5f, -2.0f, -3.0f + 0.5f},
      {"T1", "Fixed", true, 0.0f, 0.0f, 0.0f},
      {"Fixed", "Fixed", false, 0.0f, 0.0f, 0.0f},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.from << " -> " << c.to);
    gVidMan.raceClock = 1.0;
    gVidMan.frameStep = 0.02;
    rain->KillAll();
    const float centre[3] = {5.0f, 0.0f, 5.0f}, still[3] = {};
    ASSERT_GT(rain->EmitRain(centre, still, 1.0f), 0);
    // The drops do not fall in the update that follows the shift.
    gVidMan.frameStep = 0.0;
    std::vector<std::array<float, 3>> before;
    for (int32_t k = 0; k < rain->liveCount; ++k) {
      const float* p = rain->LiveParticle(k).position;
      before.push_back({p[0], p[1], p[2]});
    }
    // Selecting the current camera again answers false and changes nothing.
    m.SelectByName(c.from);
    ASSERT_STRCASEEQ(Current().c_str(), c.from);
    m.UpdateView(m.GetCurrent(), false, true);
    m.SelectByName(c.to);
    ASSERT_STRCASEEQ(Current().c_str(), c.to);
    if (c.changed) {
      ASSERT_STRCASEEQ(m.GetPrevious()->GetName(), c.from);
    }
    Random::FillTablesForTest(uniform, signed_values);
    m.UpdateView(m.GetCurrent(), c.changed, true);
    ASSERT_EQ(rain->liveCount, static_cast<int32_t>(before.size()));
    for (int32_t k = 0; k < rain->liveCount; ++k) {
      const float* p = rain->LiveParticle(k).position;
      EXPECT_FLOAT_EQ(p[0], before[static_cast<size_t>(k)][0] + c.dx);
      EXPECT_FLOAT_EQ(p[1], before[static_cast<size_t>(k)][1] + c.dy);
      EXPECT_FLOAT_EQ(p[2], before[static_cast<size_t>(k)][2] + c.dz);
    }
  }
  gSpecialFX.Post();
  Random::ResetForTest();
}

// Without "REARVIEW" it is looked for every frame; once there, it is set up from the
// settings, inactive, with the callbacks that switch the cars' group 32.
TEST_F(CameraMirrorTest, RearViewFoundWhenItAppears) {
  ASSERT_TRUE(m.SelectByName("Cockpit"));
  gPlayerFile.rearview.value = 1;
  m.Update();
  EXPECT_EQ(m.GetRearView(), nullptr);
  AddRearView();
  m.Update();
  ASSERT_EQ(m.GetRearView(), rearView);
  EXPECT_EQ(rearView->detail_scale, 0.5f);
  ASSERT_NE(rearView->render_callback, nullptr);
  ASSERT_NE(mainView->render_callback, nullptr);
  rearView->render_callback(rearView->render_user);
  EXPECT_EQ(Engine().global_vis_groups & 32u, 0u);
  mainView->render_callback(mainView->render_user);
  EXPECT_EQ(Engine().global_vis_groups & 32u, 32u);
  // Without a player car the view is dropped again.
  m.rearView = nullptr;
  gPlayerFile.noPlayer = 1;
  m.Update();
  EXPECT_EQ(m.GetRearView(), nullptr);
}

// The mirror: the settings' rectangle on the 800 x 600 screen, mirrored, only with
// "Rearview" on, not looking behind, a Drivable or Swingman camera, the front end off.
TEST_F(CameraMirrorTest, MirrorTable) {
  AddRearView();
  const struct {
    const char* camera;
    int32_t rearview;
    bool lookBehind, frontEnd;
    bool active;
  } cases[] = {
      {"Cockpit", 1, false, false, true},  {"Swingman", 1, false, false, true}, {"Cockpit", 0, false, false, false},
      {"Cockpit", 1, true, false, false},  {"Cockpit", 1, false, true, false},  {"RoofCam", 1, false, false, false},
      {"T1", 1, false, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.camera << " rearview " << c.rearview << " behind " << c.lookBehind
                                    << " front end " << c.frontEnd);
    ASSERT_TRUE(m.Select(m.FindByName(c.camera)));
    gPlayerFile.rearview.value = c.rearview;
    gHWInput.controls[14].state = c.lookBehind ? 1 : 0;  // "Look Behind"
    gOptions.frontEndActive = c.frontEnd;
    Events({});
    m.Update();
    EXPECT_EQ(m.lookBehind, c.lookBehind && !c.frontEnd);
    EXPECT_EQ(rearView->IsActive(), c.active);
    if (!c.active) continue;
    int l, t, w, h;
    rearView->GetViewport(&l, &t, &w, &h);
    EXPECT_EQ(l, 240);
    EXPECT_EQ(t, 0);
    EXPECT_EQ(w, 320);
    EXPECT_EQ(h, 90);
    EXPECT_NE(rearView->flags & VornView::kMirror, 0u);
  }
  gOptions.frontEndActive = false;
  gHWInput.controls[14].state = 0;
}


// The mirror's callbacks: the rear view turns group 32 and the scene's shadows off;
// while it is active every car leaves group 32 (shows in it), and with "Self In
// Rearview" off the viewed car, here not the player's, joins it (hidden). The main
// view turns group 32 on and the shadows on only when the mirror turned them off.
TEST_F(CameraMirrorTest, MirrorCallbacksGroupBitsAndShadows) {
  AddRearView();
  GiveBodies();
  gDynMan.slots[3].dynamics.graphics.bodyInstance = nullptr;  // a car without graphics
  ASSERT_TRUE(m.SelectByName("Cockpit"));
  gPlayerFile.rearview.value = 1;
  m.Update();
  ASSERT_EQ(m.GetRearView(), rearView);
  const struct {
    const char* name;
    int32_t self;
    int32_t viewed;
    bool active;
    bool sceneShadowsOff;           // before the mirror
    std::array<bool, 3> inGroup;    // cars 0..2 after the mirror's callback
  } kCases[] = {
      {"another car viewed", 0, 2, true, false, {false, false, true}},
      {"self in the mirror", 1, 2, true, false, {false, false, false}},
      {"the player viewed", 0, 0, true, false, {true, false, false}},
      {"mirror inactive", 0, 2, false, false, {true, true, true}},
      {"scene without shadows", 0, 1, true, true, {false, true, false}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    for (int32_t i = 0; i < 3; ++i) bodies[i]->vis_groups = 32u | 1u;
    gPlayerFile.selfInRearview.value = c.self;
    gDynMan.currentSlot = &gDynMan.slots[c.viewed];
    rearView->SetActive(c.active);
    if (c.sceneShadowsOff) scene->DisableShadows();
    else scene->flags &= ~VornScene::kShadowsOff;
    Engine().global_vis_groups |= 32u;
    rearView->render_callback(rearView->render_user);
    EXPECT_EQ(Engine().global_vis_groups & 32u, 0u);
    EXPECT_NE(scene->flags & VornScene::kShadowsOff, 0u);
    for (int32_t i = 0; i < 3; ++i) {
      EXPECT_EQ((bodies[i]->vis_groups & 32u) != 0, c.inGroup[static_cast<size_t>(i)]) << "car " << i;
      EXPECT_EQ(bodies[i]->vis_groups & 1u, 1u) << "car " << i;
    }
    mainView->render_callback(mainView->render_user);
    EXPECT_EQ(Engine().global_vis_groups & 32u, 32u);
    EXPECT_EQ((scene->flags & VornScene::kShadowsOff) != 0, c.sceneShadowsOff);
  }
}

// The 2-pixel black frame round the mirror at the profile's rectangle, clipped at the
// screen's edges, in a PNG of the headless screen against numpy's frame computed from
// the settings; with "Self In Rearview" on, no frame.
TEST_F(CameraMirrorTest, MirrorFrameOnTheScreen) {
  AddRearView();
  mainView->SetViewport(0.0f, 0.0f, 1.0f, 1.0f, false);  // the whole screen, as a scene file gives it
  mainView->SetActive(true);
  mainView->SetClearColour(72, 72, 72);
  rearView->SetClearColour(0, 0, 200);
  ASSERT_TRUE(m.SelectByName("Cockpit"));
  gPlayerFile.rearview.value = 1;
  const struct {
    float x, y, w, h;
    int32_t self;
  } kCases[] = {
      {0.3f, 0.0f, 0.4f, 0.15f, 0},    // clipped at the top
      {0.0f, 0.5f, 0.25f, 0.2f, 0},    // at the left
      {0.75f, 0.85f, 0.25f, 0.15f, 0}, // at the right and the bottom
      {0.4f, 0.3f, 0.2f, 0.1f, 0},     // whole
      {0.3f, 0.0f, 0.4f, 0.15f, 1},
  };
  int k = 0;
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.x << " " << c.y << " " << c.w << " " << c.h << " self " << c.self);
    gPlayerFile.rearviewX.value = c.x;
    gPlayerFile.rearviewY.value = c.y;
    gPlayerFile.rearviewW.value = c.w;
    gPlayerFile.rearviewH.value = c.h;
    gPlayerFile.selfInRearview.value = c.self;
    m.Update();
    ASSERT_TRUE(rearView->IsActive());
    ASSERT_EQ(scene->Render(), 0);
    gfx::Image shot;
    shot.width = 800;
    shot.height = 600;
    shot.argb.assign(800u * 600u, 0);
    ASSERT_TRUE(swtest::ForEachScreenPixel(
        [&](int x, int y, uint32_t rgb) { shot.argb[static_cast<size_t>(y) * 800u + static_cast<size_t>(x)] = rgb; }));
    std::vector<uint8_t> png;
    ASSERT_TRUE(gfx::WritePng(shot, png));
    const std::string file = "mirror" + std::to_string(k++) + ".png";
    WriteBytes(file, png);
    char script[1536];
    std::snprintf(script, sizeof script,
                  "import numpy as np\nfrom PIL import Image\n"
                  "a = np.asarray(Image.open('%s').convert('RGB')).astype(int)\n"
                  "H, W = a.shape[:2]\n"
                  "f = np.float32\n"
                  "l, t = int(f(%.9g) * f(W)), int(f(%.9g) * f(H))\n"
                  "w, h = int(f(%.9g) * f(W)), int(f(%.9g) * f(H))\n"
                  "want = np.zeros((H, W), bool)\n"
                  "if not %d:\n"
                  "    want[max(t - 2, 0):max(t + h + 2, 0), max(l - 2, 0):max(l + w + 2, 0)] = True\n"
                  "    want[t:t + h, l:l + w] = False\n"
                  "black = (a == 0).all(axis=2)\n"
                  "print(black.sum(), want.sum(), (black != want).sum())\n"
                  "assert (black == want).all()\n"
                  "assert (a[t:t + h, l:l + w] == [0, 0, 200]).all(), 'the mirror itself'\n",
                  file.c_str(), c.x, c.y, c.w, c.h, c.self);
    std::string out;
    EXPECT_EQ(Python(script, &out), 0) << out;
  }
}

// In the player's "Cockpit" camera a cockpit whose last mesh is a mirror puts the
// mirror between its vertices 0 and 3 as the main view projects them (a pinhole
// through the view's field of view, in numpy); a plain last mesh, another car viewed,
// another camera or the mirror seen edge-on keep the profile's rectangle.
TEST_F(CameraMirrorTest, MirrorOverTheCockpitMesh) {
  AddRearView();
  mainView->SetViewport(0.0f, 0.0f, 1.0f, 1.0f, false);
  gPlayerFile.rearview.value = 1;
  gPlayerFile.selfInRearview.value = 1;
  // The car stands at (100, 0, 0) facing -z; the "Cockpit" eye is 1 m up. The glass
  // lies 2 m ahead: vertices 0 and 3 at (-+0.3, -+0.1) about the line of sight,
  // vertices 1 and 2 far off to the side.
  VornInstance cockpit;
  cockpit.SetPositionOrientation(100.0f, 1.0f, -2.0f, 0.0f, 0.0f, 0.0f);
  const float plain[4][3] = {{-0.3f, -0.1f, 0}, {5, 5, 0}, {-5, 4, 0}, {0.3f, 0.1f, 0}};
  const auto add_mesh = [&cockpit](const float (*v)[3], int32_t kind) {
    auto* mesh = new VornMesh();
    mesh->surfaces.resize(1);
    VornSurface& surface = mesh->surfaces[0];
    surface.mesh = mesh;
    surface.vertex_count = 4;
    surface.vertices.assign(4u * 48u, 0);
    for (int i = 0; i < 4; ++i) mesh->Vertex(0, i).SetPosition({v[i][0], v[i][1], v[i][2]});
    mesh->kind = kind;
    mesh->instance = &cockpit;
    VornMesh** tail = &cockpit.meshes;
    while (*tail) tail = &(*tail)->next;
    *tail = mesh;
    return mesh;
  };
  add_mesh(plain, VornMesh::kMirrorKind);  // not the last: never the mirror
  VornMesh* glass = add_mesh(plain, VornMesh::kMirrorKind);
  gDynMan.slots[0].dynamics.graphics.named[VehicleGraphics::kCockpit] = &cockpit;

  const struct {
    const char* name;
    const char* camera;
    int32_t kind;
    int32_t viewed;
    bool edgeOn;
    bool overMesh;
  } kCases[] = {
      {"mirror mesh", "Cockpit", VornMesh::kMirrorKind, 0, false, true},
      {"plain mesh", "Cockpit", 0, 0, false, false},
      {"another car", "Cockpit", VornMesh::kMirrorKind, 1, false, false},
      {"swingman", "Swingman", VornMesh::kMirrorKind, 0, false, false},
      {"edge-on", "Cockpit", VornMesh::kMirrorKind, 0, true, false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    glass->kind = c.kind;
    glass->Vertex(0, 3).SetPosition({c.edgeOn ? -0.3f : 0.3f, 0.1f, 0.0f});
    gDynMan.currentSlot = gDynMan.playerSlot;
    ASSERT_TRUE(m.Select(m.FindByName(c.camera)));
    gDynMan.currentSlot = &gDynMan.slots[c.viewed];
    m.Update();
    ASSERT_TRUE(rearView->IsActive());
    EXPECT_NE(rearView->flags & VornView::kMirror, 0u);
    int l, t, w, h;
    rearView->GetViewport(&l, &t, &w, &h);
    if (!c.overMesh) {
      EXPECT_EQ(l, 240);
      EXPECT_EQ(t, 0);
      EXPECT_EQ(w, 320);
      EXPECT_EQ(h, 90);
      continue;
    }
    int ml, mt, mw, mh;
    mainView->GetViewport(&ml, &mt, &mw, &mh);
    float fh, fv;
    mainView->GetFieldOfView(&fh, &fv);
    char script[1024];
    std::snprintf(script, sizeof script,
                  "import numpy as np\n"
                  "ml, mt, mw, mh, fh, fv = %d, %d, %d, %d, %.9g, %.9g\n"
                  "cx, cy = ml + mw // 2, mt + mh // 2\n"
                  "sx, sy = mw / 2 / np.tan(fh / 2), mh / 2 / np.tan(fv / 2)\n"
                  "d = 2.0\n"
                  "xs = [int(cx + e * 0.3 / d * sx) for e in (-1, 1)]\n"
                  "ys = [int(cy + e * 0.1 / d * sy) for e in (-1, 1)]\n"
                  "want = [xs[0], ys[0], xs[1] - xs[0], ys[1] - ys[0]]\n"
                  "got = [%d, %d, %d, %d]\n"
                  "print(want, got)\n"
                  "assert all(abs(a - b) <= 1 for a, b in zip(want, got))\n",
                  ml, mt, mw, mh, fh, fv, l, t, w, h);
    std::string out;
    EXPECT_EQ(Python(script, &out), 0) << out;
  }
  gDynMan.slots[0].dynamics.graphics.named[VehicleGraphics::kCockpit] = nullptr;
}

// In replay playback the replayed pose reaches the car's graphics only; the cameras
// follow the graphics' anchors (target, eye with the head offset and angles, mirror
// point when looking behind) wherever the graphics are built, the dynamics' pose
// where they are not. Expected values from numpy with R = Ry Rx Rz.
TEST_F(CameraMirrorTest, CamerasFollowTheReplayedPose) {
  AddRearView();
  GiveBodies();
  VehicleSlot& car = gDynMan.slots[0];  // the player's car, replayed
  car.dynamics.controlMode = 3;
  VehicleGraphics& g = car.dynamics.graphics;
  const float body_offset[3] = {0, 0.3f, 0.1f}, target[3] = {0, 0.9f, -1}, eye[3] = {0.3f, 1.1f, 0.2f},
              mirror[3] = {0, 1, 0.5f}, head[3] = {0.05f, 0, 0}, head_angles[3] = {0, 0.2f, 0};
  for (int i = 0; i < 3; ++i) {
    g.bodyOffset[i] = body_offset[i], g.cameraTarget[i] = target[i], g.eyePoint[i] = eye[i];
    g.mirrorPos[i] = mirror[i], g.headOffset[i] = head[i], g.headAngles[i] = head_angles[i];
  }
  car.dynamics.angles[1] = 0.4f;  // the dynamics stand elsewhere, turned otherwise
  SnapshotFields f;
  f.position[0] = 40.0f, f.position[1] = 2.0f, f.position[2] = -30.0f;
  f.angles[0] = 0.05f, f.angles[1] = 1.2f, f.angles[2] = -0.1f;
  f.onTrack = true;
  f.shown = true;
  EventMessage msg;
  VehicleSnapshot::Encode(f, msg.payload);
  car.ApplySnapshot(msg, 1.0f);
  ASSERT_NE(g.position[0], car.dynamics.position[0]);
  gDynMan.currentSlot = &car;
  gPlayerFile.glanceRate.value = 0.0f;

  const struct {
    const char* camera;
    bool built;
    bool behind;
  } kCases[] = {{"RoofCam", true, false}, {"Cockpit", true, false}, {"Cockpit", true, true},
                {"RoofCam", false, false}, {"Cockpit", false, false}};
  std::string rows;
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.camera << " built " << c.built << " behind " << c.behind);
    g.bodyInstance = c.built ? bodies[0].get() : nullptr;
    gHWInput.controls[14].state = c.behind ? 1 : 0;  // "Look Behind"
    ASSERT_TRUE(m.Select(m.FindByName(c.camera)));
    Events({});
    m.Update();
    ASSERT_EQ(m.lookBehind, c.behind);
    float x, y, z;
    mainView->GetPosition(&x, &y, &z);
    char row[256];
    std::snprintf(row, sizeof row, "('%s', %d, %d, [%.9g, %.9g, %.9g]),\n", c.camera, c.built, c.behind, -x, -y, -z);
    rows += row;
  }
  gHWInput.controls[14].state = 0;
  char head_text[1024];
  std::snprintf(head_text, sizeof head_text,
                "import numpy as np\nfrom scipy.spatial.transform import Rotation\n"
                "def R(a):\n    return Rotation.from_euler('YXZ', [a[1], a[0], a[2]]).as_matrix()\n"
                "gp, ga = np.array([%.9g, %.9g, %.9g]), [%.9g, %.9g, %.9g]\n"
                "dp, da = np.array([%.9g, %.9g, %.9g]), [%.9g, %.9g, %.9g]\n",
                g.position[0], g.position[1], g.position[2], g.angles[0], g.angles[1], g.angles[2],
                car.dynamics.position[0], car.dynamics.position[1], car.dynamics.position[2], car.dynamics.angles[0],
                car.dynamics.angles[1], car.dynamics.angles[2]);
  const std::string script = std::string(head_text) + R"(
off, target, eye = np.array([0, 0.3, 0.1]), np.array([0, 0.9, -1]), np.array([0.3, 1.1, 0.2])
mirror, head = np.array([0, 1, 0.5]), np.array([0.05, 0, 0])
cockpit_cam = np.array([0, 1, 0])   # "Cockpit"'s Position; "RoofCam" has none
rows = [
)" + rows + R"(]
bad = 0
for name, built, behind, got in rows:
    if built:
        p, Rc = gp, R(ga)
        if behind:
            want = p + Rc @ (off + mirror)
        elif name == 'Cockpit':
            want = p + Rc @ (off + eye + head) + Rc @ R([0, 0.2, 0]) @ cockpit_cam
        else:
            want = p + Rc @ (off + target)
    else:
        want = dp + (R(da) @ cockpit_cam if name == 'Cockpit' else 0)
    err = np.abs(np.array(got) - want).max()
    print(name, built, behind, got, want, err)
    bad += err > 1e-4
assert bad == 0
)";
  std::string out;
  EXPECT_EQ(Python(script, &out), 0) << out;
}

}  // namespace
