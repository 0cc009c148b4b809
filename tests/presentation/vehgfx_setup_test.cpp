// A car built from its graphics template into the track scene: the body's name,
// slot value and collision flag, its parts found below it (not another car's), the
// scratch file gone in every case, the messages of a car without its template, a
// slot set up again, and the release.
#include <sys/stat.h>

#include <cstdio>
#include <limits>
#include <memory>
#include <string>

#include "common/trace.h"
#include "engine/instance.h"
#include "engine/mesh.h"
#include "engine/scene.h"
#include "ai/steward.h"
#include "common/key_tree.h"
#include "engine/vidman.h"
#include "presentation/vehgfx.h"
#include "shell/config.h"
#include "shell/game.h"
#include "shell/scene_list.h"
#include "shell/plrfile.h"
#include "shell/vehicle_list.h"
#include "tests/presentation/toolkit_fixture.h"

namespace {

const char kTemplate[] =
    "// Body with one tyre and one loose panel\n"
    "INSTANCE=SLOT<ID>\n"
    "{\n"
    "  MOVEABLE=TRUE\n"
    "  MESHFILE=<TEAMDIR>BODY.MTS COLLTARGET=TRUE\n"
    "  INSTANCE=LFTIRE\n"
    "  {\n"
    "    MESHFILE=<TEAMDIR>PART.MTS\n"
    "  }\n"
    "  INSTANCE=DEBRIS3\n"
    "  {\n"
    "    MESHFILE=<TEAMDIR>PART.MTS\n"
    "  }\n"
    "}\n";

class VehicleSetup : public ToolkitTest {
 protected:
  void SetUp() override {
    ToolkitTest::SetUp();
    scene_ = std::make_unique<VornScene>();
    scene_->flags |= VornScene::kNoDevice;  // the server's track scene
    VornEngine::LinkScene(scene_.get());
    gVidMan.trackScene = scene_.get();
    gTrace.ReadCommandLine("trace=1", "");
    if (!gPlayerFile.IsRegistered()) gPlayerFile.RegisterSettings();
    ASSERT_EQ(::mkdir(Path("SAVE").c_str(), 0755), 0);
    gConfig.SetSeasonDir("S\\");
    gConfig.SetVehiclesDir("V\\");
    gConfig.SetSaveDir("SAVE\\");
    Write("S/V/CAR/CAR.veh", "Graphics=CAR\nNumber=1\n");
    Write("S/V/CAR/CAR.GEN", kTemplate);
    // A vehicle whose template goes missing after the list was read.
    Write("S/V/BARE/BARE.veh", "Graphics=BARE\nNumber=2\n");
    Write("S/V/BARE/BARE.GEN", kTemplate);
    // A vehicle naming no template at all.
    Write("S/V/OLD/OLD.veh", "Number=3\n");
    WriteMesh("S/V/CAR/BODY.MTS", Mesh({V(-1, 0, -2), V(1, 0, -2), V(0, 1, 2)}, 5));
    WriteMesh("S/V/CAR/PART.MTS", Mesh({V(0, 0, 0), V(0.3f, 0, 0), V(0, 0.3f, 0)}, 0));
    ASSERT_EQ(gVehicleList.Scan(), 3);
    for (int32_t i = 0; i < 3; ++i) {
      const std::string file = gVehicleList.At(i)->file.CStr();
      if (file.find("\\CAR\\") != std::string::npos) car_ = i;
      if (file.find("\\BARE\\") != std::string::npos) bare_ = i;
      if (file.find("\\OLD\\") != std::string::npos) old_ = i;
    }
    ASSERT_EQ(std::remove(Path("S/V/BARE/BARE.GEN").c_str()), 0);
  }
  void TearDown() override {
    for (VehicleGraphics& g : cars_) g.Release();
    gTrace.Close();
    gVidMan.trackScene = nullptr;
    scene_.reset();
    ToolkitTest::TearDown();
  }
  std::string Log() {
    gTrace.Close();
    std::string log;
    swtest::ReadFile(Path("trace.txt"), log);
    return log;
  }
  bool ScratchLeft() const {
    struct stat st {};
    return ::stat(Path("SAVE/vehgen.scn").c_str(), &st) == 0;
  }
  std::unique_ptr<VornScene> scene_;
  VehicleGraphics cars_[3];
  int32_t car_ = -1, bare_ = -1, old_ = -1;
};

TEST_F(VehicleSetup, SlotsGetTheirBodiesBelowWhichTheirPartsAreFound) {
  const struct {
    int32_t slot;
    const char* name;
  } cases[] = {{0, "SLOT000"}, {48, "SLOT048"}};
  for (int k = 0; k < 2; ++k) {
    SCOPED_TRACE(cases[k].name);
    VehicleGraphics& g = cars_[k];
    g.Setup(1, cases[k].slot, car_, 1);
    EXPECT_FALSE(ScratchLeft());
    ASSERT_NE(g.bodyInstance, nullptr);
    EXPECT_STREQ(g.bodyInstance->name, cases[k].name);
    EXPECT_EQ(scene_->FindInstance(cases[k].name, nullptr), g.bodyInstance);
    int32_t special = -1;
    g.bodyInstance->GetSpecialValue(VornInstance::kSpecial1, &special);
    EXPECT_EQ(special, cases[k].slot);
    EXPECT_EQ(g.bodyInstance->IsCollTarget(), 0);
    EXPECT_FLOAT_EQ(g.bodyBoundsMin[0], -1.0f);
    EXPECT_FLOAT_EQ(g.bodyBoundsMax[1], 1.0f);
    EXPECT_FLOAT_EQ(g.bodyBoundsMax[2], 2.0f);
    // The second car's tyre and panel are its own, not the first car's.
    ASSERT_NE(g.PartInstance(0), nullptr);
    EXPECT_EQ(g.PartInstance(0)->parent, g.bodyInstance);
    ASSERT_NE(g.PartInstance(VehicleGraphics::kFirstBodyPart + 3), nullptr);
    EXPECT_EQ(g.PartInstance(VehicleGraphics::kFirstBodyPart + 3)->parent, g.bodyInstance);
    EXPECT_EQ(g.PartInstance(1), nullptr);
    EXPECT_TRUE(g.partFitted[0]);
    EXPECT_FALSE(g.partFitted[1]);
  }
  const std::string log = Log();
  EXPECT_EQ(log.find("Unable to"), std::string::npos) << log;
}

TEST_F(VehicleSetup, SetUpAgainKeepsOneCarAndReleaseFreesIt) {
  VehicleGraphics& g = cars_[0];
  g.Setup(1, 48, car_, 1);
  VornInstance* body = g.bodyInstance;
  ASSERT_NE(body, nullptr);
  for (int i = 0; i < 10; ++i) g.Setup(1, 48, car_, 1);
  EXPECT_EQ(g.bodyInstance, body) << "the same vehicle keeps its car";
  // One release leaves no SLOT048: there was only one.
  g.Release();
  EXPECT_EQ(g.bodyInstance, nullptr);
  EXPECT_EQ(g.PartInstance(0), nullptr);
  EXPECT_EQ(scene_->FindInstance("SLOT048", nullptr), nullptr);
  EXPECT_EQ(scene_->FindInstance("LFTIRE", nullptr), nullptr);
  // Another vehicle in the slot releases the old car first.
  g.Setup(1, 48, car_, 1);
  ASSERT_NE(g.bodyInstance, nullptr);
  g.Setup(1, 48, bare_, 1);
  EXPECT_EQ(g.bodyInstance, nullptr);
  EXPECT_EQ(scene_->FindInstance("SLOT048", nullptr), nullptr);
}

TEST_F(VehicleSetup, LodDistancesFollowTheMultiplierFromTheirSetUpValues) {
  VehicleGraphics& g = cars_[0];
  g.Setup(1, 3, car_, 1);
  ASSERT_NE(g.bodyInstance, nullptr);
  VornMesh* body = g.bodyInstance->meshes;
  ASSERT_NE(body, nullptr);
  VornMesh* tyre = g.PartInstance(0)->meshes;
  ASSERT_NE(tyre, nullptr);
  ASSERT_FLOAT_EQ(body->lod_near, 5.0f);
  // "Garage Detail" may be 0: after it, 1.0 must give the set-up distances back.
  const struct {
    float multiplier;
    float bodyNear, bodyFar, tyreFar;
  } steps[] = {{2.0f, 10.0f, 20000.0f, 20000.0f},
               {0.5f, 2.5f, 5000.0f, 5000.0f},
               {0.0f, 0.0f, 0.0f, 0.0f},
               {1.0f, 5.0f, 10000.0f, 10000.0f},
               {std::numeric_limits<float>::quiet_NaN(), 5.0f, 10000.0f, 10000.0f}};
  for (const auto& k : steps) {
    SCOPED_TRACE(k.multiplier);
    g.SetLodMultiplier(k.multiplier);
    EXPECT_FLOAT_EQ(body->lod_near, k.bodyNear);
    EXPECT_FLOAT_EQ(body->lod_far, k.bodyFar);
    EXPECT_FLOAT_EQ(tyre->lod_far, k.tyreFar);
  }
  g.SetLodMultiplier(0.5f);
  g.Reset(false);
  EXPECT_FLOAT_EQ(g.lodMultiplier, 1.0f);
  EXPECT_FLOAT_EQ(body->lod_near, 5.0f);
}

// The event's "Vehicle LOD" scales the set-up distances once and leaves the multiplier
// at 1.0, so later multipliers act on the scaled distances; rain lights only on a road
// course.
TEST_F(VehicleSetup, VehicleLodOfTheEventAndRainLightsOfARoadCourse) {
  const struct {
    const char* lod;   // null: no key
    bool roadCourse;
    float bodyNear, halfNear;  // after set-up, after SetLodMultiplier(0.5)
  } cases[] = {{nullptr, false, 5.0f, 2.5f}, {"2", true, 10.0f, 5.0f}, {"0.5", false, 2.5f, 1.25f},
               {"0", true, 5.0f, 2.5f},      {"-3", false, 5.0f, 2.5f}, {"nan", false, 5.0f, 2.5f}};
  KeyTreeNode* races = gGameDatabase.AddNode("SeasonRaces", "", nullptr, nullptr);
  int n = 0;
  for (const auto& k : cases) {
    SCOPED_TRACE(k.lod ? k.lod : "none");
    // Each case its own event.
    const std::string event = "Event" + std::to_string(n++);
    CopyBounded(gSceneList.currentName, event.c_str(), sizeof gSceneList.currentName - 1);
    KeyTreeNode* race = gGameDatabase.AddNode(event.c_str(), "", nullptr, races);
    if (k.lod) gGameDatabase.AddNode("Vehicle LOD", k.lod, nullptr, race);
    gSteward.roadCourse = k.roadCourse;
    VehicleGraphics& g = cars_[0];
    g.Release();
    g.Setup(1, 5, car_, 1);
    ASSERT_NE(g.bodyInstance, nullptr);
    VornMesh* body = g.bodyInstance->meshes;
    EXPECT_FLOAT_EQ(body->lod_near, k.bodyNear);
    EXPECT_FLOAT_EQ(g.lodMultiplier, 1.0f);
    EXPECT_EQ(g.rainLightEnabled, k.roadCourse);
    g.SetLodMultiplier(0.5f);
    EXPECT_FLOAT_EQ(body->lod_near, k.halfNear);
    g.SetLodMultiplier(1.0f);
    EXPECT_FLOAT_EQ(body->lod_near, k.bodyNear);
  }
}

TEST_F(VehicleSetup, MissingTemplateLogsAndLeavesNoScratchFile) {
  gGame.phase = Game::kRun;
  VehicleGraphics& g = cars_[0];
  g.Setup(0, 7, bare_, 2);
  EXPECT_EQ(g.bodyInstance, nullptr);
  EXPECT_FALSE(ScratchLeft());
  // A vehicle that names no template is simply not drawn.
  cars_[1].Setup(0, 8, old_, 2);
  EXPECT_EQ(cars_[1].bodyInstance, nullptr);
  const std::string log = Log();
  EXPECT_NE(log.find("Unable to read SAVE\\vehgen.scn: "), std::string::npos) << log;
  EXPECT_NE(log.find("Could not find instance \"SLOT007\""), std::string::npos) << log;
  EXPECT_EQ(log.find("Could not open"), std::string::npos) << "quiet in Run: " << log;
  EXPECT_EQ(log.find("SLOT008"), std::string::npos) << log;
}

}  // namespace
