// The cameras of an event load on the real server's loop over the sample tree: the
// save folder's "Cams.cam" and then the oval's own camera file, in file order, with
// "MAINVIEW" active; each event load starts from an empty list, even one asked for
// before the loaded event ran a frame; a session start sets the orbit keys' held mode.
#include <gtest/gtest.h>

#include <cctype>
#include <sstream>
#include <string>
#include <vector>

#include "engine/view.h"
#include "presentation/camera.h"
#include "presentation/camera_manager.h"
#include "shell/hwinput.h"
#include "tests/ai/scripted_bench.h"
#include "tests/support/test_support.h"

namespace {

using bench::ScriptedBench;

// The camera names a file declares, in order, upper-cased ("tvkCam=" lines only).
std::vector<std::string> DeclaredNames(const std::string& path) {
  std::string text;
  EXPECT_TRUE(swtest::ReadFile(path, text)) << path;
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    const size_t at = line.find("tvkCam=");
    if (at != 0) continue;
    std::string name = line.substr(7);
    while (!name.empty() && (name.back() == '\r' || name.back() == ' ')) name.pop_back();
    for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    out.push_back(name);
  }
  return out;
}

std::vector<std::string> ManagerNames() {
  std::vector<std::string> out;
  for (int32_t i = 0; i < gCameraManager.Count(); ++i) out.push_back(gCameraManager.At(i)->GetName());
  return out;
}

TEST(BenchCamerasTest, EachEventLoadReadsTheSaveFoldersAndTheTracksCameras) {
  ScriptedBench b;
  b.UseSampleTree();
  b.SetEvents(2);
  b.AddCar(0);
  b.AddCar(1);
  const std::string general = swtest::SourceDir() + "/data/sample/Save/Cams.cam";
  std::string cams;
  ASSERT_TRUE(swtest::ReadFile(general, cams));
  ASSERT_TRUE(swtest::WriteFile(b.Path("Save/Cams.cam"), cams));
  int32_t loads = 0;
  std::vector<int32_t> count_before_init;
  b.SetStepWatch([&](const char* name) {
    if (std::string(name) == "CameraManager::Init") {
      ++loads;
      count_before_init.push_back(gCameraManager.Count());
    }
  });
  const bool started = b.Start();
  if (started) {
    std::vector<std::string> want = DeclaredNames(general);
    const std::vector<std::string> track = DeclaredNames(b.Path("Season04/Tracks/Oval/Oval.CAM"));
    EXPECT_EQ(want.size(), 5u);
    EXPECT_GE(track.size(), 4u) << "trackgen's trackside cameras";
    want.insert(want.end(), track.begin(), track.end());
    EXPECT_EQ(ManagerNames(), want);
    ASSERT_NE(gCameraManager.mainView, nullptr);
    EXPECT_TRUE(gCameraManager.mainView->IsActive());
    float near_d = 0.0f, far_d = 0.0f;
    gCameraManager.mainView->GetClipPlanes(&near_d, &far_d);
    EXPECT_EQ(far_d, 2000.0f) << "the generated oval's main view";
    const Camera* cockpit = gCameraManager.FindByName("Cockpit");
    ASSERT_NE(cockpit, nullptr);
    float cockpit_near = 0.0f, cockpit_far = 0.0f;
    cockpit->GetClipPlanes(&cockpit_near, &cockpit_far);
    EXPECT_EQ(cockpit_far, far_d);
    for (int32_t key : {72, 80, 77, 75, 76}) EXPECT_EQ(gHWInput.keyboard.keyModes[key], 2) << key;
    // The next event, asked for before the loaded one ran a frame and then after it
    // ran some: each time the list is emptied first, then read again.
    const std::string remembered = gCameraManager.lastDrivable;
    for (int32_t frames_before : {0, 20}) {
      SCOPED_TRACE(frames_before);
      b.Steps(frames_before);
      b.NextEvent();
      b.Steps(3);
      EXPECT_EQ(ManagerNames(), want);
      EXPECT_EQ(gCameraManager.lastDrivable, remembered);
    }
  }
  b.SetStepWatch(nullptr);
  ASSERT_TRUE(started);
  EXPECT_EQ(loads, 3);
  EXPECT_EQ(count_before_init, (std::vector<int32_t>{0, 0, 0}));
}

}  // namespace
