// A car built from its graphics template into the track scene: the body's name,
// slot value and collision flag, its parts found below it (not another car's), the
// scratch file gone in every case, the messages of a car without its template, a
// slot set up again, and the release.
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <initializer_list>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "career/create_a_car.h"
#include "common/trace.h"
#include "engine/instance.h"
#include "engine/mesh.h"
#include "engine/scene.h"
#include "ai/steward.h"
#include "common/key_tree.h"
#include "engine/vidman.h"
#include "presentation/vehgfx.h"
#include "race/event_message.h"
#include "race/event_queue.h"
#include "common/byte_order.h"
#include "shell/config.h"
#include "shell/game.h"
#include "shell/scene_list.h"
#include "shell/plrfile.h"
#include "shell/vehicle_list.h"
#include "common/rotation.h"
#include "engine/material.h"
#include "engine/texture.h"
#include "engine/view.h"
#include "net/NetComm.h"
#include "net/net_comm_impl.h"
#include "platform/gfx/picture_writer.h"
#include "presentation/Replay.h"
#include "presentation/camera_manager.h"
#include "race/dynman.h"
#include "race/vehicle_slot.h"
#include "tests/presentation/toolkit_fixture.h"
#include "tests/support/paint_fixture.h"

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

// A car with its wheels off the origin: a tyre whose mesh sits at its hub, a spindle
// inboard with the disc-glow material, a tyre without a spindle, a wing, a shown panel
// and one the file hides, the named instances and a two-mesh arm.
const char kFullTemplate[] =
    "INSTANCE=SLOT<ID>\n"
    "{\n"
    "  MESHFILE=<TEAMDIR>BODY.MTS\n"
    "  INSTANCE=LFTIRE\n{\n    MESHFILE=<TEAMDIR>TYRE.MTS\n}\n"
    "  INSTANCE=LFSPINDLE\n{\n    POS=(0.1,0,0)\n    MESHFILE=<TEAMDIR>SPINDLE.MTS\n}\n"
    "  INSTANCE=RFTIRE\n{\n    POS=(-1.6,0,0)\n    MESHFILE=<TEAMDIR>TYRE.MTS\n}\n"
    "  INSTANCE=FWING\n{\n    MESHFILE=<TEAMDIR>WING.MTS\n}\n"
    "  INSTANCE=DEBRIS0\n{\n    MESHFILE=<TEAMDIR>ROOF.MTS\n}\n"
    "  INSTANCE=DEBRIS1\n{\n    RENDER=FALSE\n    MESHFILE=<TEAMDIR>LOW.MTS\n}\n"
    "  INSTANCE=WHOLE\n{\n    MESHFILE=<TEAMDIR>PART.MTS\n}\n"
    "  INSTANCE=DENTED\n{\n    MESHFILE=<TEAMDIR>PART.MTS\n}\n"
    "  INSTANCE=COCKPIT\n{\n    MESHFILE=<TEAMDIR>PART.MTS\n}\n"
    "  INSTANCE=FLAPSMID\n{\n    MESHFILE=<TEAMDIR>PART.MTS\n}\n"
    "  INSTANCE=CPITFUP\n{\n    MESHFILE=<TEAMDIR>PART.MTS\n}\n"
    "  INSTANCE=HELMET2\n{\n    POS=(0.35,1.2,0.1)\n    MESHFILE=<TEAMDIR>PART.MTS\n}\n"
    "  INSTANCE=RIGHT_ARM\n{\n    MESHFILE=<TEAMDIR>PART.MTS\n    MESHFILE=<TEAMDIR>PART.MTS\n"
    "    MESHFILE=<TEAMDIR>PART.MTS\n}\n"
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
    Write("S/V/FULL/FULL.veh",
          "Graphics=FULL\nNumber=4\nEyepoint=(0.3,1.1,0.2)\nCameraTarget=(0,0.9,-1)\nMirrorNorm=(0,0,1)\n"
          "SteeringWheelAxis=(0,0.5,0.8)\nFlowCenter=(0,0.7,0.1)\n");
    Write("S/V/FULL/FULL.GEN", kFullTemplate);
    WriteMesh("S/V/FULL/BODY.MTS", Mesh({V(-1, 0.1f, -2.4f), V(1, 1.2f, 2.4f), V(0, 0.5f, 0)}, 0));
    // Bounds x 0.675..0.925, y 0..0.66, z -1.73..-1.07: the hub at (0.8, 0.33, -1.4).
    WriteMesh("S/V/FULL/TYRE.MTS", Mesh({V(0.675f, 0, -1.73f), V(0.925f, 0.66f, -1.07f), V(0.8f, 0.33f, -1.4f)}, 0, "TREAD"));
    WriteMesh("S/V/FULL/SPINDLE.MTS", Mesh({V(0.5f, 0.2f, -1.5f), V(0.5f, 0.4f, -1.3f), V(0.55f, 0.3f, -1.4f)}, 0, "DISCGLOW"));
    WriteMesh("S/V/FULL/WING.MTS", Mesh({V(-0.9f, 0.2f, -2.6f), V(0.9f, 0.25f, -2.5f), V(0, 0.2f, -2.55f)}, 0));
    WriteMesh("S/V/FULL/ROOF.MTS", Mesh({V(-0.5f, 1.0f, 0), V(0.5f, 1.5f, 1), V(0, 1.3f, 0.5f)}, 0));
    WriteMesh("S/V/FULL/PART.MTS", Mesh({V(0, 0, 0), V(0.3f, 0, 0), V(0, 0.3f, 0)}, 0));
    WriteMesh("S/V/FULL/LOW.MTS", Mesh({V(-0.5f, -0.5f, 0), V(0.5f, 3.0f, 1), V(0, 0, 0.5f)}, 0));
    WriteMesh("S/V/CAR/BODY.MTS", Mesh({V(-1, 0, -2), V(1, 0, -2), V(0, 1, 2)}, 5));
    WriteMesh("S/V/CAR/PART.MTS", Mesh({V(0, 0, 0), V(0.3f, 0, 0), V(0, 0.3f, 0)}, 0));
    ASSERT_EQ(gVehicleList.Scan(), 4);
    for (int32_t i = 0; i < 4; ++i) {
      const std::string file = gVehicleList.At(i)->file.CStr();
      if (file.find("\\CAR\\") != std::string::npos) car_ = i;
      if (file.find("\\BARE\\") != std::string::npos) bare_ = i;
      if (file.find("\\OLD\\") != std::string::npos) old_ = i;
      if (file.find("\\FULL\\") != std::string::npos) full_ = i;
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
  int32_t car_ = -1, bare_ = -1, old_ = -1, full_ = -1;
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

// The world points of a part's vertices: its position plus each vertex (no part turns).
std::vector<VornVec3> WorldVertices(const VornInstance* in) {
  std::vector<VornVec3> out;
  for (VornMesh* m = in->meshes; m; m = m->next)
    for (int i = 0; i < m->GetVertexCount(); ++i) {
      VornVertexRef v;
      int surface = 0;
      if (m->LocateVertex(i, &v, &surface) != 0) break;
      const VornVec3 p = v.Position();
      out.push_back({p.x + in->position.x, p.y + in->position.y, p.z + in->position.z});
    }
  return out;
}

// The wheels turn about their hubs with their geometry where the file put it; the
// tyre's mark width and rest offset, the disc glow found on the spindle, a missing
// spindle taking its tyre's, the two bounds boxes, the panels' visibility, the named
// instances and the vehicle file's anchors.
TEST_F(VehicleSetup, PartsAreCapturedAboutTheirHubsAndPivots) {
  VehicleGraphics& g = cars_[0];
  g.Setup(1, 4, full_, 1);
  ASSERT_NE(g.bodyInstance, nullptr) << Log();
  VornInstance* tyre = g.PartInstance(0);
  VornInstance* spindle = g.spindles[0].instance;
  ASSERT_NE(tyre, nullptr);
  ASSERT_NE(spindle, nullptr);
  ASSERT_NE(spindle, tyre);
  const float hub[3] = {0.8f, 0.33f, -1.4f};
  const struct {
    const char* what;
    VornInstance* in;
    VornVec3 first_vertex;  // where the file put it below the body
  } wheels[] = {{"tyre", tyre, {0.675f, 0, -1.73f}}, {"spindle", spindle, {0.6f, 0.2f, -1.5f}}};
  for (const auto& w : wheels) {
    SCOPED_TRACE(w.what);
    EXPECT_NEAR(w.in->position.x, hub[0], 1e-6f);
    EXPECT_NEAR(w.in->position.y, hub[1], 1e-6f);
    EXPECT_NEAR(w.in->position.z, hub[2], 1e-6f);
    const VornVec3 v = WorldVertices(w.in).front();
    EXPECT_NEAR(v.x, w.first_vertex.x, 1e-6f);
    EXPECT_NEAR(v.y, w.first_vertex.y, 1e-6f);
    EXPECT_NEAR(v.z, w.first_vertex.z, 1e-6f);
  }
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(g.wheelRestOffset[0][i], hub[i], 1e-6f);
  EXPECT_NEAR(g.wheels[0].effects.markHalfWidth_m, 0.3675f * 0.25f, 1e-6f);
  EXPECT_NEAR(g.wheels[0].effects.boundsMin[0], -0.125f, 1e-6f);
  EXPECT_NEAR(g.wheels[0].effects.boundsMax[1], 0.33f, 1e-6f);
  // The right tyre has no spindle: it takes the tyre's, and no disc glow is found.
  EXPECT_EQ(g.spindles[1].instance, g.PartInstance(1));
  EXPECT_NEAR(g.wheelRestOffset[1][0], -0.8f, 1e-6f);
  EXPECT_EQ(g.discGlowMeshes[0][0], spindle->meshes);
  EXPECT_EQ(g.discGlowMeshes[0][1], nullptr);
  EXPECT_EQ(g.discGlowMeshes[1][0], nullptr);
  EXPECT_TRUE(g.parts[0].pivotRelative);
  EXPECT_FALSE(g.bodyPart.pivotRelative);
  // Bounds: the body grown by tyres, spindle and wing; the shown roof panel grows the
  // second box upwards, the hidden low one not at all, its floor the first's.
  const float full_min[3] = {-1.0f, 0.0f, -2.6f}, full_max[3] = {1.0f, 1.2f, 2.4f};
  const float panel_max[3] = {1.0f, 1.5f, 2.4f};
  for (int i = 0; i < 3; ++i) {
    EXPECT_NEAR(g.fullBoundsMin[i], full_min[i], 1e-5f) << i;
    EXPECT_NEAR(g.fullBoundsMax[i], full_max[i], 1e-5f) << i;
    EXPECT_NEAR(g.panelBoundsMin[i], full_min[i], 1e-5f) << i;
    EXPECT_NEAR(g.panelBoundsMax[i], panel_max[i], 1e-5f) << i;
  }
  EXPECT_TRUE(g.parts[VehicleGraphics::kFirstBodyPart].initiallyVisible);
  EXPECT_FALSE(g.parts[VehicleGraphics::kFirstBodyPart + 1].initiallyVisible);
  // A panel turns about its own pivot: its geometry stays where it was.
  const VornVec3 roof = WorldVertices(g.PartInstance(VehicleGraphics::kFirstBodyPart)).front();
  EXPECT_NEAR(roof.x, -0.5f, 1e-5f);
  EXPECT_NEAR(roof.y, 1.0f, 1e-5f);
  EXPECT_GT(g.PartInstance(VehicleGraphics::kFirstBodyPart)->position.y, 1.0f);
  // Named instances, the helmet's rest x, the arm's first two meshes.
  EXPECT_EQ(g.named[VehicleGraphics::kHelmet], nullptr);
  ASSERT_NE(g.named[VehicleGraphics::kHelmet2], nullptr);
  EXPECT_FLOAT_EQ(g.helmetRestX[1], 0.35f);
  ASSERT_NE(g.named[VehicleGraphics::kRightArm], nullptr);
  EXPECT_EQ(g.armMeshes[1][0], g.named[VehicleGraphics::kRightArm]->meshes);
  ASSERT_NE(g.armMeshes[1][1], nullptr);
  EXPECT_EQ(g.armMeshes[1][1], g.armMeshes[1][0]->next);
  EXPECT_EQ(g.armMeshes[0][0], nullptr);
  const float anchors[][2][3] = {{{0.3f, 1.1f, 0.2f}, {}}, {{0, 0.9f, -1}, {}}, {{0, 0, 1}, {}},
                                 {{0, 0.5f, 0.8f}, {}}, {{0, 0.7f, 0.1f}, {}}};
  const float* got[] = {g.eyePoint, g.cameraTarget, g.mirrorNormal, g.steeringWheelAxis, g.flowCenter};
  for (int k = 0; k < 5; ++k)
    for (int i = 0; i < 3; ++i) EXPECT_FLOAT_EQ(got[k][i], anchors[k][0][i]) << k << " " << i;
}

// The car models build the car from its tyres' hubs and its body's box: both taken at
// set-up (a wheel the car lacks stays at 0) and cleared when the car goes.
TEST_F(VehicleSetup, TheCarModelsTakeTheWheelsAndTheBodyFromTheBuiltCar) {
  VehicleGraphics& g = cars_[0];
  g.Setup(1, 4, full_, 1);
  ASSERT_NE(g.bodyInstance, nullptr) << Log();
  const float wheels[4][3] = {{0.8f, 0.33f, -1.4f}, {-0.8f, 0.33f, -1.4f}, {}, {}};
  for (int w = 0; w < 4; ++w)
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(g.wheelRest[w][i], wheels[w][i], 1e-6f) << w << " " << i;
  const float lo[3] = {-1.0f, 0.1f, -2.4f}, hi[3] = {1.0f, 1.2f, 2.4f};
  for (int i = 0; i < 3; ++i) {
    EXPECT_FLOAT_EQ(g.bodyMin[i], lo[i]) << i;
    EXPECT_FLOAT_EQ(g.bodyMax[i], hi[i]) << i;
  }
  EXPECT_FLOAT_EQ(g.bodyBaseHeight, 0.1f);
  EXPECT_FLOAT_EQ(g.referenceHeight, 0.1f);
  // A vehicle without a template builds nothing and keeps none of the old car's.
  g.Setup(1, 4, old_, 1);
  ASSERT_EQ(g.bodyInstance, nullptr);
  for (int w = 0; w < 4; ++w)
    for (int i = 0; i < 3; ++i) EXPECT_EQ(g.wheelRest[w][i], 0.0f) << w << " " << i;
  for (int i = 0; i < 3; ++i) EXPECT_EQ(g.bodyMax[i] - g.bodyMin[i], 0.0f) << i;
  EXPECT_EQ(g.bodyBaseHeight, 0.0f);
  EXPECT_EQ(g.referenceHeight, 0.0f);
}

// The car models' support-point instances and the panels' places, in the body's
// frame: the body as loaded, each tyre about its hub, the wing about its pivot (0.7 x
// its bounds' centre + 0.3 x its vertices' mean), what the car lacks absent. They stay
// with a copy of the car after the car goes, and the car keeps none of them.
TEST_F(VehicleSetup, TheCarModelsTakeTheInstancesAndPartPlacesFromTheBuiltCar) {
  VehicleGraphics& g = cars_[0];
  g.Setup(1, 4, full_, 1);
  ASSERT_NE(g.bodyInstance, nullptr) << Log();
  using V3 = std::array<float, 3>;
  const struct {
    int32_t kind;
    V3 offset;
    std::vector<V3> vertices;  // empty: absent
  } cases[] = {
      {VehicleGraphics::kBody, {0, 0, 0}, {{-1, 0.1f, -2.4f}, {1, 1.2f, 2.4f}, {0, 0.5f, 0}}},
      {VehicleGraphics::kWheelFL, {0.8f, 0.33f, -1.4f}, {{-0.125f, -0.33f, -0.33f}, {0.125f, 0.33f, 0.33f}, {0, 0, 0}}},
      {VehicleGraphics::kWheelFR, {-0.8f, 0.33f, -1.4f}, {{-0.125f, -0.33f, -0.33f}, {0.125f, 0.33f, 0.33f}, {0, 0, 0}}},
      {VehicleGraphics::kWheelRL, {}, {}},
      {VehicleGraphics::kWheelRR, {}, {}},
      {VehicleGraphics::kFrontWing, {0, 0.2225f, -2.55f}, {{-0.9f, -0.0225f, -0.05f}, {0.9f, 0.0275f, 0.05f}, {0, -0.0225f, 0}}},
      {VehicleGraphics::kRearWing, {}, {}},
  };
  const VehicleGraphics copy = g;
  for (const VehicleGraphics* car : {static_cast<const VehicleGraphics*>(&g), &copy})
    for (const auto& c : cases) {
      SCOPED_TRACE(std::to_string(c.kind) + (car == &copy ? " copy" : ""));
      const VehicleGraphics::Instance& in = car->instances[c.kind];
      ASSERT_EQ(in.present, !c.vertices.empty());
      ASSERT_EQ(in.vertexCount, static_cast<int32_t>(c.vertices.size()));
      for (int i = 0; i < 3; ++i) EXPECT_NEAR(in.offset[i], c.offset[i], 1e-6f) << i;
      for (size_t v = 0; v < c.vertices.size(); ++v)
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(in.vertices[v][i], c.vertices[v][i], 1e-6f) << v << " " << i;
    }
  const V3 panels[2] = {{0, 1.255f, 0.5f}, {0, 1.125f, 0.5f}};
  for (int n = 0; n < 12; ++n)
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(g.partPositions[n][i], n < 2 ? panels[n][i] : 0.0f, 1e-6f) << n << " " << i;
  g.Release();
  for (const VehicleGraphics::Instance& in : g.instances) {
    EXPECT_FALSE(in.present);
    EXPECT_EQ(in.vertices, nullptr);
  }
  EXPECT_FALSE(g.HasBodyInstance());
  for (const auto& p : g.partPositions) EXPECT_EQ(p[0] * p[0] + p[1] * p[1] + p[2] * p[2], 0.0f);
  // The copy reads its own vertices (freed ones would be a use after free).
  float top[3];
  const float up[3] = {0, 1, 0};
  ASSERT_TRUE(copy.GetInstanceSupportPoint(VehicleGraphics::kBody, up, top));
  EXPECT_FLOAT_EQ(top[1], 1.2f);
  // No vertex lies along "down": the support point is the origin, not a vertex behind it.
  const float down[3] = {0, -1, 0};
  ASSERT_TRUE(copy.GetInstanceSupportPoint(VehicleGraphics::kBody, down, top));
  for (int i = 0; i < 3; ++i) EXPECT_EQ(top[i], 0.0f) << i;
}

// Visibility as (main, render) switches.
std::pair<int, int> Vis(const VornInstance* in) {
  int main = -1, render = -1;
  if (in) in->GetVisibility(&main, &render);
  return {main, render};
}

// A reset restores parts, posts the repair event for the local player's and AI cars
// only (never with the repair flag), and clears the backfire.
TEST_F(VehicleSetup, ResetPostsTheRepairEventAndClearsTheBackfire) {
  const struct {
    bool repair;
    int32_t mode;
    bool posted;
  } cases[] = {{false, 0, true}, {false, 1, true}, {false, 2, false}, {false, 3, false}, {true, 0, false}, {true, 1, false}};
  VehicleGraphics& g = cars_[0];
  g.Setup(1, 4, full_, 1);
  ASSERT_NE(g.bodyInstance, nullptr);
  gVidMan.raceClock = 12.5;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.mode) + (c.repair ? " repair" : ""));
    gOutgoingQueue.ResetForTest();
    g.DetachPart(0);
    g.backfireFrame = 7;
    g.backfireStart_s = 3.0f;
    g.Reset(c.repair, 4, c.mode);
    EXPECT_FALSE(g.IsPartDetached(VehicleGraphics::kFirstBodyPart));
    EXPECT_EQ(g.PartInstance(VehicleGraphics::kFirstBodyPart)->parent, g.bodyInstance);
    EXPECT_EQ(g.backfireFrame, -1);
    EXPECT_LT(g.backfireStart_s, -3.0e38f);
    EXPECT_FLOAT_EQ(g.backfireDuration_s, 1.0666667f);
    EXPECT_EQ(gOutgoingQueue.Count(), c.posted ? 1 : 0);
    EventMessage m;
    gOutgoingQueue.Rewind();
    if (!c.posted || !gOutgoingQueue.Peek(&m)) continue;
    EXPECT_EQ(m.Category(), 2);
    EXPECT_EQ(m.Subtype(), 8);
    EXPECT_EQ(m.Slot(), 4);
    EXPECT_EQ(m.Length(), 4);
    EXPECT_FLOAT_EQ(ReadF32(m.payload), 12.5f);
  }
  gOutgoingQueue.ResetForTest();
}

// What each view mode shows; off the track always mode 3; an unchanged mode without
// force touches nothing.
TEST_F(VehicleSetup, ViewModesShowWhatTheViewSees) {
  VehicleGraphics& g = cars_[0];
  g.Setup(1, 4, full_, 1);
  ASSERT_NE(g.bodyInstance, nullptr);
  gPlayerFile.cockpitArms.value = 0;
  gPlayerFile.wheelsVisibleInCockpit.value = 1;
  g.flapLevel = 0.5f;
  using V2 = std::pair<int, int>;
  const V2 on{1, 1}, off{0, 0}, main_only{1, 0};
  const struct {
    int32_t mode;
    bool onTrack;
    V2 body, tyre, cockpit, roof, spare, flapsMid, cockpitFlapsUp, helmet;
  } cases[] = {
      {0, true, on, on, off, on, off, on, off, on},
      {1, true, main_only, on, on, off, off, off, off, off},
      {3, true, main_only, off, off, off, off, off, off, off},
      {0, false, main_only, off, off, off, off, off, off, off},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.mode) + (c.onTrack ? "" : " off track"));
    g.onTrack = c.onTrack;
    g.SetViewMode(c.mode, true);
    EXPECT_EQ(g.viewMode, c.onTrack ? c.mode : 3);
    EXPECT_EQ(Vis(g.bodyInstance), c.body);
    EXPECT_EQ(Vis(g.PartInstance(0)), c.tyre);
    EXPECT_EQ(Vis(g.named[VehicleGraphics::kCockpit]), c.cockpit);
    EXPECT_EQ(Vis(g.PartInstance(VehicleGraphics::kFirstBodyPart)), c.roof);
    EXPECT_EQ(Vis(g.PartInstance(VehicleGraphics::kFirstBodyPart + 1)), c.spare);
    EXPECT_EQ(Vis(g.named[VehicleGraphics::kFlapsMid]), c.flapsMid);
    EXPECT_EQ(Vis(g.named[VehicleGraphics::kHelmet2]), c.helmet);
  }
  // Cockpit with the flaps up: the cockpit's own flaps show.
  g.onTrack = true;
  g.flapLevel = 0.9f;
  g.SetViewMode(1, true);
  EXPECT_EQ(Vis(g.named[VehicleGraphics::kCockpitFlapsUp]), on);
  // The same mode again without force changes nothing, even what was changed by hand.
  const int32_t applied = g.visibilityChanges;
  g.bodyInstance->SetVisibility(0, 0, 0, 0);
  g.SetViewMode(1, false);
  EXPECT_EQ(g.visibilityChanges, applied);
  EXPECT_EQ(Vis(g.bodyInstance), off);
  // A retired car's driver stays hidden outside.
  g.driverShown = false;
  g.SetViewMode(0, false);
  EXPECT_EQ(Vis(g.named[VehicleGraphics::kHelmet2]), off);
}

// Every part comes off and goes back on: loose parts leave the body far below, come
// back at their rest pose; a wheel takes its spindle with it, hidden.
TEST_F(VehicleSetup, PartsDetachAndRestore) {
  VehicleGraphics& g = cars_[0];
  g.Setup(1, 4, full_, 1);
  ASSERT_NE(g.bodyInstance, nullptr);
  g.SetViewMode(0, true);
  for (int32_t n = 0; n < VehicleGraphics::kParts; ++n) {
    SCOPED_TRACE(n);
    VornInstance* in = g.PartInstance(n);
    const float rest_y = in ? in->position.y : 0.0f;
    g.SetPartState(n, true);
    EXPECT_TRUE(g.IsPartDetached(n) || !in) << "only a part the car has counts, wheels aside";
    if (n < 4) {
      EXPECT_TRUE(g.IsPartDetached(n));
    }
    EXPECT_EQ(g.AnyPartDetached(), in != nullptr);
    if (in) {
      EXPECT_EQ(in->parent, nullptr);
      EXPECT_LT(in->position.y, -1.0e38f);
      EXPECT_EQ(Vis(in), std::make_pair(1, 1));
    }
    if (n == 0) {
      EXPECT_EQ(g.spindles[0].instance->parent, nullptr);
      EXPECT_EQ(Vis(g.spindles[0].instance), std::make_pair(0, 0));
      EXPECT_EQ(g.wheels[0].spinModel, 0);
    }
    g.SavePartStates();
    EXPECT_EQ(g.savedPartStates[n], in || n < 4 ? 1 : 0);
    g.SetPartState(n, false);
    EXPECT_FALSE(g.IsPartDetached(n));
    if (in) {
      EXPECT_EQ(in->parent, g.bodyInstance);
      EXPECT_FLOAT_EQ(in->position.y, rest_y);
    }
    if (n == 0) {
      EXPECT_EQ(Vis(g.spindles[0].instance), std::make_pair(1, 1));
    }
    g.RestorePartStates();
    EXPECT_EQ(g.IsPartDetached(n), in || n < 4);
    g.RestoreAllParts();
  }
  // A part left off is freed with the car.
  g.DetachPart(0);
  g.Release();
  EXPECT_EQ(scene_->FindInstance("DEBRIS0", nullptr), nullptr);
}

// The frame: body at position + R x body offset, the tyre at its rest offset raised by
// the suspension, spun and steered, the spindle only steered; the disc glow's alpha;
// the others' steering smoothed.
TEST_F(VehicleSetup, UpdateInstancesPlacesAndLightsTheCar) {
  VehicleGraphics& g = cars_[0];
  g.Setup(1, 4, full_, 1);
  ASSERT_NE(g.bodyInstance, nullptr);
  const float p[3] = {10, 1, -20}, a[3] = {0, 1.5707964f, 0};
  const float m[9] = {0, 0, 1, 0, 1, 0, -1, 0, 0};  // a quarter turn about y
  g.bodyOffset[0] = 0.5f, g.bodyOffset[1] = 0.2f, g.bodyOffset[2] = -1.0f;
  g.SetPose(p, a, m);
  g.SetWheelPose(0, 0.05f, 0.3f, 0.1f);
  const struct {
    float glow;
    uint32_t alpha;
  } glows[] = {{0.0f, 0}, {0.5f, 127}, {1.0f, 254}, {2.0f, 254}, {-1.0f, 0}};
  for (const auto& k : glows) {
    g.discGlow[0] = k.glow;
    g.UpdateInstances();
    VornVertexRef v;
    int surface = 0;
    ASSERT_EQ(g.discGlowMeshes[0][0]->LocateVertex(0, &v, &surface), 0);
    EXPECT_EQ(v.Colour() >> 24, k.alpha) << k.glow;
    EXPECT_EQ(v.Colour() & 0xFFFFFFu, 0xFFFFFFu);
  }
  EXPECT_NEAR(g.bodyInstance->position.x, 10 - 1.0f, 1e-5f);
  EXPECT_NEAR(g.bodyInstance->position.y, 1.2f, 1e-5f);
  EXPECT_NEAR(g.bodyInstance->position.z, -20 - 0.5f, 1e-5f);
  VornInstance* tyre = g.PartInstance(0);
  EXPECT_NEAR(tyre->position.x, 0.8f, 1e-6f);
  EXPECT_NEAR(tyre->position.y, 0.38f, 1e-6f);
  EXPECT_NEAR(tyre->position.z, -1.4f, 1e-6f);
  EXPECT_FLOAT_EQ(tyre->angles.x, 0.3f);
  EXPECT_FLOAT_EQ(tyre->angles.y, 0.1f);
  EXPECT_FLOAT_EQ(g.spindles[0].instance->angles.x, 0.0f);
  EXPECT_FLOAT_EQ(g.spindles[0].instance->angles.y, 0.1f);
  // Steering: 0.05 of the raw value per frame for another car.
  g.rawSteer = 1.0f;
  g.smoothedSteer = 0.0f;
  g.UpdateInstances();
  g.UpdateInstances();
  EXPECT_NEAR(g.smoothedSteer, 0.05f + 0.95f * 0.05f, 1e-6f);
}

// The watched panel by name (panels only), and the body's variants for a whole and a
// damaged car.
TEST_F(VehicleSetup, WatchedPanelAndDamageVariants) {
  VehicleGraphics& g = cars_[0];
  g.Setup(1, 4, full_, 1);
  ASSERT_NE(g.bodyInstance, nullptr);
  const struct {
    const char* name;
    int32_t part;
  } watched[] = {{"debris1", VehicleGraphics::kFirstBodyPart + 1}, {"DEBRIS0", VehicleGraphics::kFirstBodyPart},
                 {"FWING", -1}, {"", -1}, {nullptr, -1}, {"DEBRIS7", -1}};
  for (const auto& w : watched) {
    g.WatchPart(w.name);
    EXPECT_EQ(g.watchedPart, w.part) << (w.name ? w.name : "null");
    EXPECT_EQ(g.IsWatchedPart(VehicleGraphics::kFirstBodyPart + 1), w.part == VehicleGraphics::kFirstBodyPart + 1);
  }
  g.SelectDamageVariants("WHOLE", "DENTED");
  ASSERT_NE(g.intactVariant, nullptr);
  ASSERT_NE(g.damagedVariant, nullptr);
  EXPECT_EQ(g.intactVariant->parent, g.bodyInstance);
  g.SetViewMode(0, true);
  EXPECT_EQ(Vis(g.intactVariant), std::make_pair(1, 1));
  EXPECT_EQ(Vis(g.damagedVariant), std::make_pair(0, 0));
  g.DetachPart(0);
  EXPECT_EQ(Vis(g.intactVariant), std::make_pair(0, 0));
  EXPECT_EQ(Vis(g.damagedVariant), std::make_pair(1, 1));
  g.SelectDamageVariants("NOSUCH", nullptr);
  EXPECT_EQ(g.intactVariant, nullptr);
  EXPECT_EQ(g.damagedVariant, nullptr);
}

}  // namespace

namespace {

// A car whose meshes carry the five generic paint materials, with schemes in its own
// folder and in sub-folders; and one with a suspension, three wheels, a helmet and arms.
const char kPaintTemplate[] =
    "INSTANCE=SLOT<ID>\n{\n"
    "  MESHFILE=<TEAMDIR>SHELL.MTS\n  MESHFILE=<TEAMDIR>RIMS.MTS\n  MESHFILE=<TEAMDIR>SUIT.MTS\n"
    "  MESHFILE=<TEAMDIR>ARMS.MTS\n  MESHFILE=<TEAMDIR>HELM.MTS\n"
    "}\n";
const char kDriverTemplate[] =
    "INSTANCE=SLOT<ID>\n{\n"
    "  MESHFILE=<TEAMDIR>BODY.MTS\n"
    "  INSTANCE=LFTIRE\n{\n    MESHFILE=<TEAMDIR>TYRE.MTS\n}\n"
    "  INSTANCE=LFSPINDLE\n{\n    MESHFILE=<TEAMDIR>SPINDLE.MTS\n}\n"
    "  INSTANCE=RFTIRE\n{\n    POS=(-1.6,0,0)\n    MESHFILE=<TEAMDIR>TYRE.MTS\n}\n"
    "  INSTANCE=LRTIRE\n{\n    POS=(0,0,2.8)\n    MESHFILE=<TEAMDIR>TYRE.MTS\n}\n"
    "  INSTANCE=SUSPENSION\n{\n    MESHFILE=<TEAMDIR>SUSP.MTS\n}\n"
    "  INSTANCE=HELMET\n{\n    POS=(0.35,1.2,0.1)\n    MESHFILE=<TEAMDIR>PART.MTS\n}\n"
    "  INSTANCE=LEFT_ARM\n{\n    MESHFILE=<TEAMDIR>PART.MTS\n}\n"
    "  INSTANCE=RIGHT_ARM\n{\n    MESHFILE=<TEAMDIR>PART.MTS\n    MESHFILE=<TEAMDIR>PART.MTS\n}\n"
    "}\n";

class VehicleLooks : public VehicleSetup {
 protected:
  void SetUp() override {
    VehicleSetup::SetUp();
    if (HasFatalFailure()) return;
    OpenDisplay();  // pictures load through the display's device
    Write("S/V/PNT/PNT.veh", "Graphics=PNT\nNumber=5\n");
    Write("S/V/PNT/PNT.GEN", kPaintTemplate);
    const char* const files[] = {"SHELL", "RIMS", "SUIT", "ARMS", "HELM"};
    const char* const materials[] = {"wccarbody", "wcrims", "wccardriver", "wc_driver_arm", "wcdriverhelm"};
    for (int k = 0; k < 5; ++k)
      WriteMesh(std::string("S/V/PNT/") + files[k] + ".MTS", Mesh({V(0, 0, 0), V(1, 0, 0), V(0, 1, 0)}, 0, materials[k]));
    // Schemes in list order: the car's own, then the sub-folders by name.
    Dds("S/V/PNT/PNT.dds");
    Dds("S/V/PNT/ALT_BLUE/ALT_BLUE.dds");
    Dds("S/V/PNT/ALT_RED/ALT_RED.dds");
    Dds("S/V/PNT/ZALT/ZALT.dds");
    // The blue scheme has its own suit; the default has rims; the season has a helmet;
    // arms are nowhere.
    Bmp("S/V/PNT/ALT_BLUE/ALT_BLUEdriver.bmp");
    Bmp("S/V/PNT/PNTrims.bmp");
    Bmp("S/V/PNT/PNTdriver.bmp");
    Bmp("S/V/wcdriverhelm.bmp");

    Write("S/V/DRV/DRV.veh", "Graphics=DRV\nNumber=6\nEyepoint=(0.3,1.1,0.2)\nCameraTarget=(0,0.9,-1)\nMirrorPos=(0,1,0.5)\n");
    Write("S/V/DRV/DRV.GEN", kDriverTemplate);
    WriteMesh("S/V/DRV/BODY.MTS", Mesh({V(-1, 0.1f, -2.4f), V(1, 1.2f, 2.4f), V(0, 0.5f, 0)}, 0));
    WriteMesh("S/V/DRV/TYRE.MTS", Mesh({V(0.675f, 0, -1.73f), V(0.925f, 0.66f, -1.07f), V(0.8f, 0.33f, -1.4f)}, 0));
    WriteMesh("S/V/DRV/SPINDLE.MTS", Mesh({V(0.5f, 0.2f, -1.5f), V(0.5f, 0.4f, -1.3f), V(0.55f, 0.3f, -1.4f)}, 0));
    WriteMesh("S/V/DRV/PART.MTS", Mesh({V(0, 0, 0), V(0.3f, 0, 0), V(0, 0.3f, 0)}, 0));
    WriteMesh("S/V/DRV/SUSP.MTS", Mesh({V(0.5f, 0.3f, -1.4f), V(0.7f, 0.35f, -1.3f), V(0.45f, 0.25f, -1.5f),
                                        V(-0.6f, 0.3f, -1.45f), V(0.6f, 0.3f, 1.3f), V(-0.3f, 0.2f, 0.0f)},
                                       0));
    ASSERT_EQ(gVehicleList.Scan(), 6);
    for (int32_t i = 0; i < 6; ++i) {
      const std::string file = gVehicleList.At(i)->file.CStr();
      if (file.find("\\PNT\\") != std::string::npos) pnt_ = i;
      if (file.find("\\DRV\\") != std::string::npos) drv_ = i;
    }
  }
  void Dds(const std::string& file) {
    gfx::Image img;
    img.width = img.height = 4;
    img.argb.assign(16, 0xFF2040C0u);
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(gfx::WriteDds({img}, gfx::Format::X8R8G8B8, bytes));
    WriteBytes(file, bytes);
  }
  void Bmp(const std::string& file) {
    gfx::Image img;
    img.width = img.height = 4;
    img.argb.assign(16, 0xFFC0C0C0u);
    WriteBytes(file, gfx::WriteBmp(img, 24));
  }
  // The name of the texture on a material's first stage, "" without one.
  std::string TextureOf(const char* material) const {
    const VornMaterial* m = scene_->GetMaterialLib()->FindMaterial(material);
    const VornTexture* t = m ? m->GetStageTexture(0, 0) : nullptr;
    return t ? t->name : "";
  }
  VehicleGraphics& Owned(int32_t k, int32_t slot, int32_t vehicle) {
    VehicleSlot& s = gDynMan.slots[slot];
    s.vehicleIndex = vehicle;
    cars_[k].owner = &s;
    return cars_[k];
  }
  int32_t pnt_ = -1, drv_ = -1;
};

}  // namespace

// A name picks the first scheme whose file name begins with it, in list order; none
// keeps the scheme.
TEST_F(VehicleLooks, PaintSchemeByName) {
  VehicleGraphics& g = Owned(0, 3, pnt_);
  const struct {
    const char* name;
    bool found;
    int32_t scheme;
  } cases[] = {
      {"ALT", true, 1}, {"alt_r", true, 2}, {"zalt", true, 3}, {"pnt", true, 0}, {"BLUE", false, 0}, {"ALT_BLUE_X", false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    gDynMan.slots[3].paintScheme = 0;
    EXPECT_EQ(g.SelectPaintScheme(c.name), c.found);
    EXPECT_EQ(gDynMan.slots[3].paintScheme, c.scheme);
  }
  gDynMan.slots[3].paintScheme = 2;
  EXPECT_FALSE(g.SelectPaintScheme("NOPE"));
  EXPECT_EQ(gDynMan.slots[3].paintScheme, 2);
}

// Two cars of one vehicle get materials of their own slots, each with its scheme's
// textures or the fall-backs, and the message when nothing loads.
TEST_F(VehicleLooks, EachCarPaintsItsOwnMaterials) {
  gDynMan.slots[3].paintScheme = 0;
  gDynMan.slots[12].paintScheme = 1;
  Owned(0, 3, pnt_).Setup(1, 3, pnt_, 1);
  Owned(1, 12, pnt_).Setup(1, 12, pnt_, 1);
  for (const char* generic : {"WCCARBODY", "WCRIMS", "WCCARDRIVER", "WC_DRIVER_ARM", "WCDRIVERHELM"})
    EXPECT_EQ(scene_->GetMaterialLib()->FindMaterial(generic), nullptr) << generic;
  const struct {
    const char* material;
    const char* texture;  // "" none loaded
  } cases[] = {
      {"PNT_03", "PNT.DDS"},
      {"PNT_12", "ALT_BLUE.DDS"},
      {"PNT_03RIM", "PNTRIMS.BMP"},  // its own scheme's
      {"PNT_12RIM", "PNTRIMS.BMP"},  // the default's
      {"PNT_03DRIVER", "PNTDRIVER.BMP"},
      {"PNT_12DRIVER", "ALT_BLUEDRIVER.BMP"},
      {"PNT_12_DRIVERHELM", "WCDRIVERHELM.BMP"},  // the season's
      {"PNT_12_DRIVER_ARM", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.material);
    ASSERT_NE(scene_->GetMaterialLib()->FindMaterial(c.material), nullptr);
    EXPECT_EQ(TextureOf(c.material), c.texture);
  }
  EXPECT_TRUE(cars_[0].paintApplied);
  const std::string log = Log();
  EXPECT_NE(log.find("Unable to adjust texture for material: PNT_12_DRIVER_ARM, tex1=S\\V\\PNT\\ALT_BLUE\\"
                     "ALT_BLUE_driver_arm.bmp, tex2=S\\V\\PNT\\PNT_driver_arm.bmp, tex3=S\\V\\wc_driver_arm.bmp"),
            std::string::npos)
      << log;
}

// Never painted on the server; named only while a joining client's skinning waits;
// otherwise named and loaded. A scheme out of range keeps the generic names.
TEST_F(VehicleLooks, WhenACarIsPainted) {
  const struct {
    const char* what;
    bool dedicated, network, delay;
    int32_t scheme;
    bool renamed, loaded, applied;
  } cases[] = {
      {"server", true, false, false, 0, false, false, true},
      {"delayed join", false, true, true, 0, true, false, false},
      {"no delay", false, true, false, 0, true, true, true},
      {"single player", false, false, true, 0, true, true, true},
      {"no such scheme", false, false, false, 9, false, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    gNetComm.Impl().dedicatedFlag = c.dedicated;
    gNetComm.Impl().networkMode = c.network ? NetComm::kClient : NetComm::kNone;
    gPlayerFile.delaySkinning.value = c.delay;
    gGame.phase = Game::kRun;
    gGame.sessionType = kSessionPractice1;
    // A slot of its own each: a freed car's materials stay in the scene's library.
    const int32_t slot = 20 + static_cast<int32_t>(&c - cases);
    const std::string body = "PNT_" + std::to_string(slot);
    gDynMan.slots[slot].paintScheme = c.scheme;
    VehicleGraphics& g = Owned(0, slot, pnt_);
    g.Setup(1, slot, pnt_, 2);
    EXPECT_EQ(scene_->GetMaterialLib()->FindMaterial(body.c_str()) != nullptr, c.renamed);
    EXPECT_EQ(TextureOf(body.c_str()) == "PNT.DDS", c.loaded);
    EXPECT_EQ(g.paintApplied, c.applied);
    // Whoever clears the delay loads the textures into the names.
    if (c.renamed && !c.loaded) {
      g.ApplyPaint();
      EXPECT_EQ(TextureOf(body.c_str()), "PNT.DDS");
      EXPECT_TRUE(g.paintApplied);
    }
    g.Release();
  }
  gNetComm.Impl().dedicatedFlag = false;
  gNetComm.Impl().networkMode = NetComm::kNone;
}

// A skin is copied, replaced and dropped; a skinned car's body takes the composite
// (none is built yet: the fall-backs) and its other materials the scheme's.
TEST_F(VehicleLooks, SkinnedCarKeepsItsCopy) {
  CreateACarSkin skin;
  skin.model.Assign("M1");
  skin.layerColours = {0xFF0000FFu, 0xFF00FF00u};
  skin.stamps.emplace_back("STAMP");
  VehicleGraphics& g = Owned(0, 3, pnt_);
  g.SetSkin(&skin);
  skin.model.Assign("CHANGED");
  ASSERT_TRUE(g.hasSkin);
  EXPECT_STREQ(g.skin.model.CStr(), "M1");
  EXPECT_EQ(g.skin.layerColours.size(), 2u);
  gDynMan.slots[3].paintScheme = 99;  // a skin paints whatever the index
  g.Setup(1, 3, pnt_, 1);
  EXPECT_EQ(TextureOf("PNT_03"), "PNT.DDS");  // the default scheme's, the composite missing
  EXPECT_EQ(TextureOf("PNT_03DRIVER"), "PNTDRIVER.BMP");
  g.SetSkin(nullptr);
  EXPECT_FALSE(g.hasSkin);
  EXPECT_EQ(g.skin.layerColours.size(), 0u);
}

// With the designer's tree a skinned car's body wears the composite the designer
// saved; its rims, driver, arms and helmet keep the scheme's.
TEST_F(VehicleLooks, SkinnedCarWearsTheDesignersComposite) {
  ASSERT_TRUE(swtest::WritePaintTree("", 16, "S/V/CreateACar/"));
  std::error_code ec;
  std::filesystem::remove_all(Path("Save"), ec);  // this tree's save folder is SAVE
  Write("SAVE/__CreateACar/mine.skn", swtest::PlayerSkinText());
  CreateACarSkin skin;
  skin.model.Assign("Coupe");
  skin.style.Assign("Red");
  skin.stamps.emplace_back("sponsor.tga");
  VehicleGraphics& g = Owned(0, 3, pnt_);
  g.SetSkin(&skin);
  g.Setup(1, 3, pnt_, 1);
  EXPECT_EQ(TextureOf("PNT_03"), "_CREATEACAR.TGA");
  EXPECT_EQ(TextureOf("PNT_03RIM"), "PNTRIMS.BMP");
  EXPECT_EQ(TextureOf("PNT_03DRIVER"), "PNTDRIVER.BMP");
  EXPECT_EQ(TextureOf("PNT_03_DRIVERHELM"), "WCDRIVERHELM.BMP");
  EXPECT_STREQ(gCreateACar.SponsorStampFile(0), "sponsor.tga");
  g.Release();
}

// The cameras' anchors on a posed car, and the helmets' lean. Expected values from
// numpy with R = Ry(heading) Rx(pitch) Rz(roll).
TEST_F(VehicleLooks, CameraAnchorsAndHelmetLean) {
  VehicleGraphics& g = Owned(0, 5, drv_);
  g.Setup(1, 5, drv_, 1);
  ASSERT_NE(g.bodyInstance, nullptr);
  const float p[3] = {10, 2, -5}, a[3] = {0.1f, 0.7f, -0.2f};
  float m[9];
  EulerToMatrix(a, m);
  g.SetPose(p, a, m);
  const float offset[3] = {0, 0.3f, 0.1f};
  std::copy(offset, offset + 3, g.bodyOffset);
  g.headOffset[0] = 0.05f;
  g.headAngles[1] = 0.2f;
  float pos[3], ori[3], eye[9];
  auto near = [](const float* got, std::initializer_list<float> want) {
    int i = 0;
    for (float w : want) EXPECT_NEAR(got[i++], w, 2e-5f) << i - 1;
  };
  g.GetCameraTarget(pos, ori);
  near(pos, {9.681080f, 3.260054f, -5.748701f});
  near(ori, {0.1f, 0.7f, -0.2f});
  g.GetEyepoint(pos, eye);
  near(pos, {10.751163f, 3.266102f, -5.072397f});
  near(eye, {0.594785f, 0.214983f, 0.774605f, -0.173903f, 0.975170f, -0.137116f, -0.784850f, -0.053152f, 0.617403f});
  g.GetMirrorPoint(pos, ori);
  near(pos, {10.664078f, 3.207821f, -4.612484f});

  VornInstance* helmet = g.named[VehicleGraphics::kHelmet];
  ASSERT_NE(helmet, nullptr);
  for (float lean : {0.1f, -0.25f}) {
    SCOPED_TRACE(lean);
    g.SetHelmetLean(lean);
    EXPECT_NEAR(helmet->position.x, 0.35f - 0.2f * lean, 1e-6f);
    EXPECT_FLOAT_EQ(helmet->position.y, 1.2f);
    EXPECT_FLOAT_EQ(helmet->position.z, 0.1f);
    EXPECT_FLOAT_EQ(helmet->angles.z, lean);
    EXPECT_FLOAT_EQ(helmet->angles.x, 0.0f);
  }
}

// The suspension bends to the wheels near the camera, for the wheels the view shows;
// a rolled spindle turns its vertices. Expected values from numpy.
TEST_F(VehicleLooks, SuspensionFollowsTheWheels) {
  VehicleGraphics& g = Owned(0, 5, drv_);
  g.Setup(1, 5, drv_, 1);
  ASSERT_NE(g.suspensionMesh, nullptr);
  ASSERT_EQ(g.morphVertices.size(), 6u);
  VornView view;
  gCameraManager.mainView = &view;
  gPlayerFile.playerDetail.value = 1;
  g.SetWheelPose(0, 0.05f, 1.0f, 0.2f);
  g.SetWheelPose(1, -0.03f, 0.5f, 0.0f);
  g.SetWheelPose(2, 0.02f, 0.3f, 0.0f);
  const struct {
    const char* what;
    float cameraZ;
    int32_t mode;
    bool current, replay, detail, lfOff;
    int32_t morphed;
  } cases[] = {
      {"outside", 49, 0, true, false, true, false, 6}, {"cockpit: front wheels", 49, 1, true, false, true, false, 5},
      {"hidden", 49, 3, true, false, true, false, 0},  {"too far", 51, 0, true, false, true, false, 0},
      {"another car", 49, 0, false, false, true, false, 0}, {"another car in a replay", 49, 0, false, true, true, false, 6},
      {"no detail", 49, 0, true, false, false, false, 0}, {"left front off", 49, 0, true, false, true, true, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    view.SetPosition(0, 0, c.cameraZ);
    g.SetViewMode(c.mode, true);
    gDynMan.currentSlot = c.current ? g.owner.slot : nullptr;
    gReplayManager.mode = c.replay ? 2 : 0;
    gPlayerFile.playerDetail.value = c.detail ? 1 : 0;
    g.partDetached[0] = c.lfOff;
    g.UpdateInstances();
    EXPECT_EQ(g.morphedVertices, c.morphed);
  }
  g.partDetached[0] = false;
  gReplayManager.mode = 0;
  gPlayerFile.playerDetail.value = 1;
  gDynMan.currentSlot = g.owner;
  g.SetViewMode(0, true);
  g.UpdateInstances();
  g.spindles[0].instance->SetOrientation(0.0f, 0.2f, 0.15f);
  g.MorphSuspension();
  const float want[6][3] = {
      {0.505149f, 0.303610f, -1.400000f}, {0.698165f, 0.384261f, -1.300000f}, {0.459114f, 0.249194f, -1.500000f},
      {-0.600000f, 0.275410f, -1.450000f}, {0.600000f, 0.316393f, 1.300000f}, {-0.300000f, 0.190164f, 0.000000f},
  };
  for (int i = 0; i < 6; ++i) {
    VornVertexRef v;
    int surface = 0;
    ASSERT_EQ(g.suspensionMesh->LocateVertex(i, &v, &surface), 0);
    const VornVec3 got = v.Position();
    EXPECT_NEAR(got.x, want[i][0], 1e-5f) << i;
    EXPECT_NEAR(got.y, want[i][1], 1e-5f) << i;
    EXPECT_NEAR(got.z, want[i][2], 1e-5f) << i;
  }
  gCameraManager.mainView = nullptr;
  gDynMan.currentSlot = nullptr;
}

// The current car's arms follow its steer; another car's rest at time 1.0 once (a
// reset counts as done).
TEST_F(VehicleLooks, ArmsFollowTheSteerOnTheCurrentCar) {
  VehicleGraphics& g = Owned(0, 5, drv_);
  g.Setup(1, 5, drv_, 0);
  g.rawSteer = 0.3f;
  gDynMan.currentSlot = nullptr;
  g.UpdateInstances();
  EXPECT_FLOAT_EQ(g.armTimes[0][0], 1.0f);
  EXPECT_FLOAT_EQ(g.armTimes[1][1], 1.0f);
  EXPECT_FLOAT_EQ(g.armTimes[0][1], -1.0f);  // the left arm has one mesh
  g.armTimes[0][0] = -5.0f;
  g.UpdateInstances();
  EXPECT_FLOAT_EQ(g.armTimes[0][0], -5.0f);
  gDynMan.currentSlot = g.owner;
  g.UpdateInstances();
  EXPECT_FLOAT_EQ(g.armTimes[0][0], 1.275f);
  EXPECT_FLOAT_EQ(g.armTimes[1][0], 1.275f);
  gDynMan.currentSlot = nullptr;
  g.UpdateInstances();
  EXPECT_FLOAT_EQ(g.armTimes[1][0], 1.0f);
  // A reset marks them done: nothing is set until the car was current again.
  g.Reset(true);
  g.armTimes[1][0] = -5.0f;
  g.UpdateInstances();
  EXPECT_FLOAT_EQ(g.armTimes[1][0], -5.0f);
  // No arms move while the driver is hidden.
  gDynMan.currentSlot = g.owner;
  g.driverShown = false;
  g.UpdateInstances();
  EXPECT_FLOAT_EQ(g.armTimes[1][0], -5.0f);
  gDynMan.currentSlot = nullptr;
}

// The sound set hears the inside in the cockpit and hidden modes and for the current
// car seen from a driver's, on-board or swingman camera; told on a change only.
TEST_F(VehicleLooks, SoundSetFollowsTheView) {
  Write("c.cam",
        "tvkCam=Bumper\n{\nType=Local\nGroup=Drivable\n}\n"
        "tvkCam=Roof\n{\nType=Local\nGroup=Onboard\n}\n"
        "tvkCam=Swing\n{\nType=Local\nGroup=Swingman\n}\n"
        "tvkCam=T1\n{\nType=World\nGroup=Trackside\n}\n");
  ASSERT_TRUE(gCameraManager.ReadCameraFile("c.cam"));
  VehicleGraphics& g = Owned(0, 5, drv_);
  g.Setup(1, 5, drv_, 1);
  VehicleSoundSet& sound = gDynMan.slots[5].dynamics.soundSet;
  const struct {
    int32_t mode;
    const char* camera;
    bool current, inside;
  } cases[] = {
      {0, "T1", true, false},     {0, "Bumper", true, true},  {0, "Roof", true, true},   {0, "Swing", true, true},
      {0, "Bumper", false, false}, {1, "T1", false, true},    {3, "T1", true, true},     {0, "T1", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.mode) + " " + c.camera + (c.current ? " current" : ""));
    if (gCameraManager.GetCurrent() != gCameraManager.FindByName(c.camera)) {
      ASSERT_TRUE(gCameraManager.SelectByName(c.camera));
    }
    gDynMan.currentSlot = c.current ? g.owner.slot : nullptr;
    g.SetViewMode(c.mode, false);
    EXPECT_EQ(sound.inside, c.inside ? 1 : 0);
  }
  // Told only on a change: a state set behind its back stays until the next change.
  sound.inside = 1;
  g.SetViewMode(0, true);
  EXPECT_EQ(sound.inside, 1);
  gDynMan.currentSlot = nullptr;
}

// A slot assigned over (as the managers' reset does) keeps its own car; a copied car
// belongs to no slot.
TEST(VehicleSlotLink, NoCarPointsAtAnotherSlot) {
  auto slot = std::make_unique<VehicleSlot>();
  EXPECT_EQ(slot->dynamics.graphics.owner.slot, slot.get());
  *slot = VehicleSlot{};
  EXPECT_EQ(slot->dynamics.graphics.owner.slot, slot.get());
  const VehicleGraphics copy = slot->dynamics.graphics;
  EXPECT_EQ(copy.owner.slot, nullptr);
}
