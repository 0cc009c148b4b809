// The replay picture on the sample tree's oval with a recording playing: a car
// recorded driving the front straight into turn one, played back and shown in
// the picture of a replay page on the headless device. numpy and Pillow read the
// frames against the page background Pillow wrote; the camera and the sky are
// counted per frame while the page shows and after it is gone.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "engine/engine.h"
#include "engine/scene.h"
#include "engine/vidman.h"
#include "engine/view.h"
#include "frontend/options_app.h"
#include "frontend/screens/replay_gizmos.h"
#include "platform/fs.h"
#include "presentation/Replay.h"
#include "presentation/camera_manager.h"
#include "race/dynman.h"
#include "race/event_queue.h"
#include "race/step_probe.h"
#include "shell/config.h"
#include "shell/game.h"
#include "shell/plrfile.h"
#include "shell/scene_list.h"
#include "shell/vehicle_list.h"
#include "tests/frontend/value_gizmo_fixture.h"
#include "tests/support/replay_support.h"
#include "tests/support/test_support.h"
#include "tools/trackgen/oval.h"

namespace {

constexpr float kRecordFrame_s = 0.125f;
constexpr float kRecordLength_s = 3.0f;
constexpr float kSpeed_mps = 40.0f;
// A race-control message nobody handles, one per recorded frame.
constexpr int32_t kMarkCategory = 4, kMarkSubtype = 9;
constexpr const char* kScene = "Season04\\Tracks\\Oval\\Oval.scn";

class ReplayPictureOnOval : public ValueGizmoTest {
 protected:
  void SetUp() override {
    ValueGizmoTest::SetUp();
    ASSERT_TRUE(swtest::LayOutSampleTree(Path("")));
    gPlayerFile.ResetForTest();
    gPlayerFile.RegisterSettings();
    gConfig.SetSeasonDir("Season04\\");
    gConfig.SetVehiclesDir("Vehicles\\");
    gConfig.SetTracksDir("Tracks\\");
    gConfig.SetSaveDir("Save\\");
    gConfig.SetReplayDir((Path("VCR") + "/").c_str());
    ASSERT_GT(gVehicleList.Scan(), 0);
    for (int32_t i = 0; i < gVehicleList.Count(); ++i)
      if (std::string(gVehicleList.At(i)->file.CStr()).find("STELLWYN") != std::string::npos) vehicle_ = i;
    ASSERT_GE(vehicle_, 0);
    gSceneList.AddSceneFile(kScene);
    gPlayerFile.sceneFile.Set(kScene);
    for (int32_t i = 0; i < DynMan::kSlotCount; ++i) {
      gDynMan.slots[i].SetSlotId(i);
      gDynMan.slots[i].dynamics.controlMode = -1;
    }
    ASSERT_NO_FATAL_FAILURE(Record());
    ASSERT_NO_FATAL_FAILURE(Play());

    VornEngine::AddSearchPath("Season04\\Tracks\\Oval\\");
    ASSERT_EQ(VornEngine::LoadScene(&scene_, "Oval.scn", 0), 0) << VornEngine::LastErrorText();
    gVidMan.trackScene = scene_;
    // The replayed car drawn from the sample car's graphics; the trackside
    // cameras take turns as the car passes them.
    gDynMan.slots[0].dynamics.graphics.Setup(1, 0, vehicle_, 3);
    gCameraManager.Init();
    ASSERT_NE(gCameraManager.GetMainView(), nullptr);
    ASSERT_NE(gCameraManager.GetCurrent(), nullptr) << "the sample tree's cameras";
    gCameraManager.controlMode = CameraManager::kAutoTrackside;

    // The replay page and a page to leave it for, over one background colour.
    ASSERT_EQ(Python("from PIL import Image\nImage.new('RGB', (800, 600), (48, 80, 112)).save('bg.tga')\n"), 0);
    OptionsLayerBase* layer = Layer("L");
    page_ = Page(layer, "REPLAY");
    other_ = Page(layer, "OTHER");
    for (OptionsPage* p : {page_, other_}) p->SetBackground(app_.LoadSurface("bg.tga", true, false, true));
    app_.PushLayer(layer);
    Place(new ReplayDisplayPicture(), 100, 50, 400, 300, {});
  }
  void TearDown() override {
    race::SetStepProbe(nullptr);
    gDynMan.slots[0].dynamics.graphics.Release();
    gVidMan.trackScene = nullptr;
    gCameraManager.Post();
    if (scene_) VornEngine::FreeScene(scene_);
    ValueGizmoTest::TearDown();
  }

  // The sample car from 60 m before the end of the front straight into turn one
  // at 40 m/s, recorded as a quick race records.
  void Record() {
    const oval::Oval o{};
    Driver();  // its clock times the recorder's snapshots
    VehicleSlot& car = gDynMan.slots[0];
    car.AssignVehicle(vehicle_);
    car.dynamics.controlMode = 1;
    gDynMan.activeCount = 1;
    gDynMan.BuildActiveList();
    gDynMan.SetPlayerVehicle(0);
    gDynMan.SetCurrentVehicle(0);
    swtest::StartQuickRaceRecording();
    ASSERT_EQ(gReplayManager.mode, 1);
    for (float t = 0.0f; t <= kRecordLength_s; t += kRecordFrame_s) {
      const double s = o.Half() - 60.0 + kSpeed_mps * t;
      oval::V3 dir, right, up;
      o.Frame(s, dir, right, up);
      float p[3], a[3];
      oval::Put(p, o.Centre(s) + up * 0.5);
      oval::Orientation(dir, up, a);
      car.dynamics.SetPose(p, a);
      oval::Put(car.dynamics.velocity, dir * kSpeed_mps);
      gVidMan.raceClock = t;
      // A frame of a race always sends something; the recorder's ring moves on with it.
      gOutgoingQueue.ResetForTest();
      gOutgoingQueue.Post()->EncodeHeader(kMarkCategory, kMarkSubtype, 8, 63, EventMessage::FloatBits(t), 0);
      gReplayManager.Record();
      gReplayManager.Update();
      AdvanceClock(kRecordFrame_s);
    }
    gGame.phase = Game::kPost;
    gReplayManager.Post();
    gOutgoingQueue.ResetForTest();
    path_ = ReplayManager::TrackFileName();
    ASSERT_TRUE(plat::IsRegularFile(path_.c_str())) << path_;
  }
  void AdvanceClock(float seconds) { Driver().clock.Advance(static_cast<int64_t>(seconds * 1e6f)); }

  // As the replay buttons start it: the file chosen, then the phases.
  void Play() {
    ASSERT_TRUE(swtest::LoadReplayForPlayback(path_.c_str()));
    gGame.phase = Game::kRestart;
    gReplayManager.Restart();
    gGame.phase = Game::kRun;
    ASSERT_EQ(gDynMan.slots[0].dynamics.controlMode, 3);
    gReplayManager.SetControl(ReplayManager::kPlay);
  }

  // One game frame of the playback, then one front-end frame over the page.
  void Frame() {
    gVidMan.frameTime = 0.1;
    gReplayManager.PlayStep();
    gDynMan.slots[0].dynamics.SyncGraphicsAndSound(gReplayManager.GetTime());
    Step(-1, -1, -1);
  }
  VornScene* scene_ = nullptr;
  OptionsPage* other_ = nullptr;
  std::string path_;
  int32_t vehicle_ = -1;
};

// Two frames a second of replay apart: the picture's rectangle shows the oval
// (infield and road, not the page background: the view clears nothing) and
// changes as the replayed car comes into the trackside camera's view; nothing
// outside it changes.
TEST_F(ReplayPictureOnOval, ThePictureShowsTheOvalAsTheReplayPlays) {
  Frame();
  WriteScreenPng("first.png");
  const float first = gReplayManager.GetTime();
  for (int i = 0; i < 10; ++i) Frame();
  EXPECT_NEAR(gReplayManager.GetTime() - first, 1.0f, 1e-3f);
  WriteScreenPng("later.png");

  const std::string script = R"(
first, later, back = (np.asarray(Image.open(n).convert('RGB')).astype(int)
                      for n in ('first.png', 'later.png', 'bg.tga'))
assert first.shape == (600, 800, 3), first.shape
inside = np.zeros((600, 800), bool)
inside[50:350, 100:500] = True
for name, img in (('first', first), ('later', later)):
    assert (img[~inside] == back[~inside]).all(), name + ': changed outside the picture'
    pic = img[inside]
    drawn = (pic != back[inside]).any(axis=1).mean()
    r, g, b = pic[:, 0], pic[:, 1], pic[:, 2]
    grass = ((g > r + 20) & (g > b + 20)).mean()
    road = ((abs(r - g) < 8) & (abs(g - b) < 8) & (r > 40) & (r < 200)).mean()
    print(name, 'drawn', drawn, 'grass', grass, 'road', road)
    # Above the horizon the page shows through (the view clears nothing): the
    # share drawn follows the trackside camera's pitch onto the car.
    assert drawn > 0.15, (name, 'the oval covers too little', drawn)
    assert grass > 0.01 and road > 0.1, (name, 'no infield or road', grass, road)
moved = int((first[inside] != later[inside]).any(axis=1).sum())
print('moved', moved)
# The replayed car (tens of pixels across) has come into the trackside camera's view.
assert moved > 100, ('the picture did not follow the replay', moved)
print('ok')
)";
  PythonCheck(script);
}

// The camera steps and the sky draws once in every frame the picture shows:
// the main view, moved away before each frame, is back at the camera's place
// after it. With the page gone neither happens and the view stays where it was
// put, while the replay plays on.
TEST_F(ReplayPictureOnOval, CameraAndSkyEveryFrameWhileThePageShows) {
  int32_t camera = 0, sky = 0;
  race::SetStepProbe([&camera, &sky](const char* name, int32_t) {
    camera += std::strcmp(name, "CameraManager::Update") == 0;
    sky += std::strcmp(name, "WeatherMan::DrawSky") == 0;
  });
  VornView* view = gCameraManager.GetMainView();
  const auto moved_away = [view] {
    view->SetPosition(-1000.0f, -1000.0f, -1000.0f);
    return view->position;
  };
  const auto at = [view](const VornVec3& p) {
    return view->position.x == p.x && view->position.y == p.y && view->position.z == p.z;
  };
  for (int32_t frames = 1; frames <= 6; ++frames) {
    SCOPED_TRACE(frames);
    const VornVec3 away = moved_away();
    Frame();
    EXPECT_EQ(camera, frames);
    EXPECT_EQ(sky, frames);
    EXPECT_FALSE(at(away)) << "the camera placed the view";
  }

  ASSERT_EQ(app_.ShowPage(other_, false, false), 1);
  const float time = gReplayManager.GetTime();
  const VornVec3 away = moved_away();
  for (int i = 0; i < 4; ++i) Frame();
  EXPECT_GT(gReplayManager.GetTime(), time + 0.3f) << "the replay plays on";
  EXPECT_EQ(camera, 6);
  EXPECT_EQ(sky, 6);
  EXPECT_TRUE(at(away));
  race::SetStepProbe(nullptr);
}

}  // namespace
