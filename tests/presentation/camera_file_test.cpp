// Camera files: every key and its default, the type words, the block ends, the
// bounds a file from elsewhere meets, and the manager's Init reading the save
// folder's file and then the track's own.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "common/config_line.h"
#include "common/data_file.h"
#include "engine/scene.h"
#include "engine/vidman.h"
#include "engine/view.h"
#include "presentation/camera_manager.h"
#include "race/dynman.h"
#include "shell/config.h"
#include "shell/plrfile.h"
#include "tests/support/reset_managers.h"
#include "tests/support/test_support.h"

namespace {

// One file for the whole table: each block shows one rule.
const char kFixture[] =
    "// camera fixture\n"
    "tvkCam=Defaults\n{\n}\n"
    "tvkCam=LocalUpper\n{\nType=LOCAL\n}\n"
    "tvkCam=LocalLower\n{\n  type=local // lower case key and value\n}\n"
    "tvkCam=Orbit\n{\nType=Swingman\n}\n"
    "tvkCam=Chase\n{\nType=Chase\nGroup=Trackside\n}\n"
    "tvkCam=Full\n{\n"
    "Type=Local\nGroup=Onboard\nPosition=(1.5,2.5,-3.5)\nOrientation=0.1,-0.2,0.3\nFOV=70,50\n"
    "ClipPlanes=(0.25,750)\nLODMultiplier=0.5\nMipmapBias=-1.5\nActivationLocation=4,5,6\nActivationRadius=(42)\n"
    "TrackingRate=0.75\nFlags1=5\nMovementRate=3\nSwingmanRadius=7\nSpecial1=\"Keep Case, Commas\"\nSpecial2=\"b\"\n}\n"
    "tvkCam=NoActivation\n{\nFlags1=8\nActivationLocation=(1,2,3)\n}\n"
    "tvkCam=NotNumbers\n{\nPosition=(nan,1,2)\nActivationRadius=inf\nFOV=(1e30,40)\nOrientation=(1e30,0,0)\n}\n"
    "tvkCam=Cut\n{\nType=Local\nthis line has no key\nGroup=Lost\n}\n"
    "tvkCam=ThreePoints\n{\nType=World\nSplinePath\n{\nControlPoint=(0,0,0)\nControlPoint=(1,0,0)\n"
    "ControlPoint=(2,0,0)\n}\nGroup=AfterSpline\n}\n"
    "tvkCam=LastAtEnd\nType=Swingman\nGroup=Drivable";

// One expected row: what the getters must return for the fixture block at the same index. The rows
// are brace-initialised in declaration order, so a field added or moved here shifts the values in
// kCases without a compile error where the types still fit.
struct Expect {
  const char* name;
  // Local gives 0, Swingman 1, and both World and Chase 2. A block with no Type key stays at -1,
  // which differs from Local.
  int type;
  const char* group;
  float pos[3];
  float ori[3];
  float fov[2];
  float clip[2];
  float lod, mip;
  // The return value of GetActivationLocation. NOACTIVATION expects false although its block gives
  // (1,2,3), because Flags1=8 switches the location off. For such a row act is not compared.
  bool activation;
  float act[3];
  float radius, swing, movement;
  bool shakes;
  const char* special1;
};

// Rows stand in the order of the fixture's blocks, with names and groups in upper case as the
// reader stores them. In NOTNUMBERS one bad component rejects the whole key: Position=(nan,1,2)
// leaves 0,0,0 and FOV=(1e30,40) leaves 60,45, yet a finite 1e30 is kept as an orientation. CUT
// ends at the line without a key, so its Group=Lost is not taken. LASTATEND has no braces and is
// closed by the end of the file.
const Expect kCases[] = {
    {"DEFAULTS", -1, "", {0, 0, 0}, {0, 0, 0}, {60, 45}, {0.5f, 500}, 1, 0, true, {0, 0, 0}, 10, 5, 0, false, ""},
    {"LOCALUPPER", 0, "", {0, 0, 0}, {0, 0, 0}, {60, 45}, {0.5f, 500}, 1, 0, true, {0, 0, 0}, 10, 5, 0, false, ""},
    {"LOCALLOWER", 0, "", {0, 0, 0}, {0, 0, 0}, {60, 45}, {0.5f, 500}, 1, 0, true, {0, 0, 0}, 10, 5, 0, false, ""},
    {"ORBIT", 1, "", {0, 0, 0}, {0, 0, 0}, {60, 45}, {0.5f, 500}, 1, 0, true, {0, 0, 0}, 10, 5, 0, false, ""},
    {"CHASE", 2, "TRACKSIDE", {0, 0, 0}, {0, 0, 0}, {60, 45}, {0.5f, 500}, 1, 0, true, {0, 0, 0}, 10, 5, 0, false,
     ""},
    {"FULL", 0, "ONBOARD", {1.5f, 2.5f, -3.5f}, {0.1f, -0.2f, 0.3f}, {70, 50}, {0.25f, 750}, 0.5f, -1.5f, true,
     {4, 5, 6}, 42, 7, 3, true, "Keep Case, Commas"},
    {"NOACTIVATION", -1, "", {0, 0, 0}, {0, 0, 0}, {60, 45}, {0.5f, 500}, 1, 0, false, {0, 0, 0}, 10, 5, 0, false,
     ""},
    {"NOTNUMBERS", -1, "", {0, 0, 0}, {1e30f, 0, 0}, {60, 45}, {0.5f, 500}, 1, 0, true, {0, 0, 0}, 10, 5, 0, false,
     ""},
    {"CUT", 0, "", {0, 0, 0}, {0, 0, 0}, {60, 45}, {0.5f, 500}, 1, 0, true, {0, 0, 0}, 10, 5, 0, false, ""},
    {"THREEPOINTS", 2, "AFTERSPLINE", {0, 0, 0}, {0, 0, 0}, {60, 45}, {0.5f, 500}, 1, 0, true, {0, 0, 0}, 10, 5, 0,
     false, ""},
    {"LASTATEND", 1, "DRIVABLE", {0, 0, 0}, {0, 0, 0}, {60, 45}, {0.5f, 500}, 1, 0, true, {0, 0, 0}, 10, 5, 0, false,
     ""},
};

// Several tests write to global managers, which outlive a test, so they are reset on both sides of
// it. The temporary folder is entered because the tests write through dir.Join but read by bare
// relative names.
class CameraFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    swtest::ResetAllManagers();
    dir.Enter();
  }
  void TearDown() override { swtest::ResetAllManagers(); }
  // The count is asserted first because both At(i) and kCases[i] are indexed by it, as are the
  // fixed indexes after the loop. A failed ASSERT returns from this helper alone, and the calling
  // test carries on.
  void CheckAll(const CameraManager& m) {
    ASSERT_EQ(m.Count(), static_cast<int32_t>(std::size(kCases)));
    for (int32_t i = 0; i < m.Count(); ++i) {
      const Expect& e = kCases[i];
      const Camera& c = *m.At(i);
      SCOPED_TRACE(e.name);
      EXPECT_STREQ(c.GetName(), e.name);
      EXPECT_EQ(c.GetType(), e.type);
      EXPECT_STREQ(c.GetGroup(), e.group);
      // The -7 values match no row, so a getter that returned true without writing its output
      // would fail the comparison.
      float pos[3], ori[3], h, v, base_h, base_v, n, f, act[3] = {-7, -7, -7};
      c.GetDefinitionPose(pos, ori);
      for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(pos[k], e.pos[k]);
        EXPECT_EQ(ori[k], e.ori[k]);
      }
      // The current and base fields of view must agree here because no Track call has been made
      // yet. Zooming changes the current one later.
      c.GetFieldOfView(&h, &v);
      c.GetBaseFieldOfView(&base_h, &base_v);
      EXPECT_EQ(h, e.fov[0]);
      EXPECT_EQ(v, e.fov[1]);
      EXPECT_EQ(base_h, e.fov[0]);
      EXPECT_EQ(base_v, e.fov[1]);
      c.GetClipPlanes(&n, &f);
      EXPECT_EQ(n, e.clip[0]);
      EXPECT_EQ(f, e.clip[1]);
      EXPECT_EQ(c.GetLODMultiplier(), e.lod);
      EXPECT_EQ(c.GetMipmapBias(), e.mip);
      EXPECT_EQ(c.GetActivationLocation(act), e.activation);
      // The row's activation flag is part of the loop condition, so the body is skipped where no
      // location is expected.
      for (int k = 0; e.activation && k < 3; ++k) EXPECT_EQ(act[k], e.act[k]);
      EXPECT_EQ(c.GetActivationRadius(), e.radius);
      EXPECT_EQ(c.GetSwingmanRadius(), e.swing);
      EXPECT_EQ(c.GetMovementRate(), e.movement);
      EXPECT_EQ(c.ShakesNearCars(), e.shakes);
      EXPECT_STREQ(c.GetSpecial1(), e.special1);
      EXPECT_EQ(c.GetSpline(), nullptr);  // three control points leave none
    }
    // Fixed indexes into kCases: 5 is FULL, 6 is NOACTIVATION and 0 is DEFAULTS. Inserting a block
    // before them means changing these numbers too. They cover values that have no column in
    // Expect.
    const Camera& full = *m.At(5);
    EXPECT_EQ(full.GetTrackingRate(), 0.75f);
    EXPECT_EQ(full.GetFlags(), 5u);
    EXPECT_STREQ(full.GetSpecial2(), "b");
    EXPECT_TRUE(m.At(6)->HasNoActivation());
    EXPECT_EQ(m.At(0)->GetTrackingRate(), 100.0f);
  }
  swtest::ScopedTempDir dir;
};

TEST_F(CameraFileTest, EveryKeyAndDefaultPlainAndGzipped) {
  ASSERT_TRUE(swtest::WriteFile(dir.Join("cams.txt"), kFixture));
  CameraManager plain;
  ASSERT_TRUE(plain.ReadCameraFile("cams.txt"));
  CheckAll(plain);
  ASSERT_EQ(swtest::RunCommand("gzip -c cams.txt > cams.gz"), 0);
  // A second manager starts with an empty list, so CheckAll counts the compressed file's cameras
  // alone.
  CameraManager gz;
  ASSERT_TRUE(gz.ReadCameraFile("cams.gz"));
  CheckAll(gz);
}

TEST_F(CameraFileTest, ReadFailsOnlyWithoutAFile) {
  CameraManager m;
  EXPECT_FALSE(m.ReadCameraFile("missing.cam"));
  EXPECT_EQ(m.Count(), 0);
  // An empty file counts as read: the result is true with no cameras, which sets it apart from a
  // missing file.
  ASSERT_TRUE(swtest::WriteFile(dir.Join("empty.cam"), ""));
  EXPECT_TRUE(m.ReadCameraFile("empty.cam"));
  EXPECT_EQ(m.Count(), 0);
  // This DataFile was never opened, so Camera::Read has to report failure itself.
  DataFile closed;
  ConfigLine cl;
  Camera c;
  EXPECT_FALSE(c.Read(closed, cl, "X"));
}

TEST_F(CameraFileTest, AFileCannotGrowTheListWithoutEnd) {
  std::string text;
  // Nine blocks more than the list holds, named C0, C1 and so on, so the last name kept shows
  // which ones were dropped.
  for (int i = 0; i < CameraManager::kMaxCameras + 9; ++i) text += "tvkCam=C" + std::to_string(i) + "\n{\nType=Local\n}\n";
  ASSERT_TRUE(swtest::WriteFile(dir.Join("many.cam"), text));
  CameraManager m;
  // Reading still succeeds when the list fills up. The surplus blocks are dropped from the end,
  // and the last camera kept is the one numbered kMaxCameras - 1.
  ASSERT_TRUE(m.ReadCameraFile("many.cam"));
  ASSERT_EQ(m.Count(), CameraManager::kMaxCameras);
  EXPECT_STREQ(m.At(CameraManager::kMaxCameras - 1)->GetName(), ("C" + std::to_string(CameraManager::kMaxCameras - 1)).c_str());
  EXPECT_FALSE(m.AddCamera(std::make_unique<Camera>()));
}

// The track's file: "<scene name>.CAM" beside the scene, else "<folder>.cam", in
// whatever letter case the disk has; Init reads the save folder's file first.
TEST_F(CameraFileTest, InitReadsBothFilesInOrder) {
  // The scene is Oval2 in folder Night. The first two rows put a file with the scene's own name on
  // disk, the other two one with the folder's name, each in a letter case that differs from the
  // name Init builds or from the scene path.
  struct Case {
    const char* track_file;  // on disk, under Tracks/Night/
    const char* first_track_camera;
  } const cases[] = {{"oval2.cam", "OWN"}, {"OVAL2.CAM", "OWN"}, {"night.CAM", "FOLDER"}, {"Night.cam", "FOLDER"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.track_file);
    swtest::ScopedTempDir root;
    root.Enter();
    ASSERT_TRUE(swtest::WriteFile(root.Join("Save/Cams.cam"),
                                  "tvkCam=Cockpit\n{\nType=Local\nGroup=Drivable\n}\ntvkCam=Swingman\n{\nType=Swingman\n"
                                  "Group=Swingman\n}\n"));
    // The camera's name also tells which kind of row this is. Rows using the folder's name get an
    // extra file below that must be ignored.
    const bool own = std::strcmp(c.first_track_camera, "OWN") == 0;
    ASSERT_TRUE(swtest::WriteFile(root.Join(std::string("Tracks/Night/") + c.track_file),
                                  std::string("tvkCam=") + c.first_track_camera + "\n{\nType=World\nGroup=Trackside\n}\n"
                                  "tvkCam=Second\n{\nGroup=Drivable\n}\n"));
    if (!own) {  // a file of another scene's name beside it is not read
      ASSERT_TRUE(swtest::WriteFile(root.Join("Tracks/Night/Other.CAM"), "tvkCam=Wrong\n{\n}\n"));
    }
    gConfig.SetSaveDir("Save");
    // The path uses backslashes, as the game's data does, while the files above were written with
    // forward slashes. Init has to bridge that as well as the letter case.
    gPlayerFile.sceneFile.Set("Tracks\\Night\\Oval2.scn");
    // With noPlayer at 1 the cockpit rule accepts a cockpit camera without a player's car. The
    // last check needs that, since COCKPIT must end up current.
    gPlayerFile.noPlayer = 1;
    gCameraManager.Init();
    // Two cameras from the save folder's file plus two from the track's file. A wrongly read
    // Other.CAM would change the count or the names below.
    ASSERT_EQ(gCameraManager.Count(), 4);
    const char* names[] = {"COCKPIT", "SWINGMAN", c.first_track_camera, "SECOND"};
    for (int i = 0; i < 4; ++i) EXPECT_STREQ(gCameraManager.At(i)->GetName(), names[i]);
    // Without a main view each Drivable camera's far plane is 50; the others keep theirs.
    float n, f;
    gCameraManager.At(0)->GetClipPlanes(&n, &f);
    EXPECT_EQ(f, 50.0f);
    // SECOND comes from the track's file, so the far plane rule is shown to reach cameras of both
    // files.
    gCameraManager.At(3)->GetClipPlanes(&n, &f);
    EXPECT_EQ(f, 50.0f);
    gCameraManager.At(1)->GetClipPlanes(&n, &f);
    EXPECT_EQ(f, 500.0f);
    EXPECT_EQ(gCameraManager.GetCurrent(), gCameraManager.At(0));  // "Starting View" 0
    // Post empties the list, so the next row counts its four cameras from zero.
    gCameraManager.Post();
    // root goes out of scope at the end of this turn, so the working folder is moved back to dir
    // first.
    dir.Enter();
  }
}

// With the scene's "MAINVIEW" (far plane 2000, as the generated oval's) Init makes
// it active and gives each Drivable camera its far plane; no view gives 50.
TEST_F(CameraFileTest, InitActivatesTheMainViewAndTakesItsFarPlane) {
  // Both cameras ask for a far plane of 300, but they differ in group: the Drivable one must take
  // the view's 2000 and the Onboard one keep its 300. No track file is written, so the count stays
  // at 2.
  ASSERT_TRUE(swtest::WriteFile(dir.Join("Save/Cams.cam"),
                                "tvkCam=Cockpit\n{\nGroup=Drivable\nClipPlanes=(0.1,300)\n}\n"
                                "tvkCam=RoofCam\n{\nGroup=Onboard\nClipPlanes=(0.1,300)\n}\n"));
  gConfig.SetSaveDir("Save");
  gPlayerFile.sceneFile.Set("Tracks\\Oval\\Oval.scn");
  VornScene scene;
  VornView* view = nullptr;
  scene.CreateView(&view, "MAINVIEW");
  scene.AddView(view);
  // Switched off beforehand, so that IsActive after Init proves Init turned it on.
  view->SetActive(false);
  view->SetClipPlanes(1.0f, 2000.0f);
  gVidMan.trackScene = &scene;
  gCameraManager.Init();
  EXPECT_EQ(gCameraManager.GetMainView(), view);
  EXPECT_TRUE(view->IsActive());
  ASSERT_EQ(gCameraManager.Count(), 2);
  float n, f;
  gCameraManager.At(0)->GetClipPlanes(&n, &f);
  // Only the far plane is replaced. The near plane from the file stays at 0.1.
  EXPECT_EQ(n, 0.1f);
  EXPECT_EQ(f, 2000.0f);
  gCameraManager.At(1)->GetClipPlanes(&n, &f);
  EXPECT_EQ(f, 300.0f);
  gCameraManager.Post();
  EXPECT_EQ(gCameraManager.GetMainView(), nullptr);
  // scene is a local and is destroyed before TearDown resets the managers, so the global pointer
  // to it must be cleared here.
  gVidMan.trackScene = nullptr;
}

TEST_F(CameraFileTest, TrackFileNames) {
  // An empty file is enough, because the name depends on whether the file exists and not on its
  // content.
  ASSERT_TRUE(swtest::WriteFile(dir.Join("Tracks/A/Own.cam"), ""));
  EXPECT_EQ(CameraManager::TrackCameraFileName("Tracks\\A\\Own.scn"), "Tracks\\A\\Own.CAM");
  // Else.CAM is not on disk, so the folder's name is used. A.cam does not exist either: the
  // fallback name is returned without that being required.
  EXPECT_EQ(CameraManager::TrackCameraFileName("Tracks\\A\\Else.scn"), "Tracks\\A\\A.cam");
  // A doubled separator is kept in the result, and the folder is still found to be B.
  EXPECT_EQ(CameraManager::TrackCameraFileName("Tracks\\B\\\\Else.scn"), "Tracks\\B\\\\B.cam");
  // Without a folder part there is no fallback name to build, so the result is empty, as it is for
  // a null path.
  EXPECT_EQ(CameraManager::TrackCameraFileName("Else.scn"), "");
  EXPECT_EQ(CameraManager::TrackCameraFileName(nullptr), "");
}

}  // namespace
