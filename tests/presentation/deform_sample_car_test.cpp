// The sample tree's racing car: its damage file gives four deformable parts (body,
// both wings, the visible panel) without a level-1 line; a contact's dent event,
// drained from the outgoing queue, dents the driven car, and a second car of the
// same vehicle fed the same event through ApplyImpact ends with equal vertices.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <memory>
#include <string>
#include <vector>

#include "common/trace.h"
#include "engine/instance.h"
#include "engine/scene.h"
#include "engine/vidman.h"
#include "net/NetComm.h"
#include "net/net_comm_impl.h"
#include "presentation/vehgfx.h"
#include "race/collision_body.h"
#include "race/dynman.h"
#include "race/event_queue.h"
#include "shell/config.h"
#include "shell/game.h"
#include "shell/plrfile.h"
#include "shell/vehicle_list.h"
#include "tests/presentation/toolkit_fixture.h"
#include "tests/support/test_support.h"

namespace {

// Sets up the same vehicle twice, once in slot 0 and once as a free-standing VehicleGraphics, and
// compares their vertices exactly. A contact on the slot's car posts an event, the drain applies
// it there, and the decoded payload is then handed to the other copy. SetUp must link a scene and
// scan the vehicle list before either car can be set up, and TearDown releases both cars before
// the scene goes.
class DeformSampleCar : public ToolkitTest {
 protected:
  void SetUp() override {
    ToolkitTest::SetUp();
    ASSERT_TRUE(swtest::LayOutSampleTree(Path(".")));
    scene_ = std::make_unique<VornScene>();
    scene_->flags |= VornScene::kNoDevice;
    VornEngine::LinkScene(scene_.get());
    gVidMan.trackScene = scene_.get();
    gNetComm.Impl().dedicatedFlag = true;
    gTrace.ReadCommandLine("trace=1", "");
    if (!gPlayerFile.IsRegistered()) gPlayerFile.RegisterSettings();
    ::mkdir(Path("Save").c_str(), 0755);
    gConfig.SetSeasonDir("Season04\\");
    gConfig.SetVehiclesDir("Vehicles\\");
    gConfig.SetSaveDir("Save\\");
    gVehicleList.Scan();
    // The last entry whose file name contains the text wins. vehicle_ stays -1 when there is none,
    // and the assertion below then stops the test.
    for (int32_t i = 0; i < gVehicleList.Count(); ++i)
      if (std::string(gVehicleList.At(i)->file.CStr()).find("STELLWYN") != std::string::npos) vehicle_ = i;
    ASSERT_GE(vehicle_, 0);
  }
  void TearDown() override {
    // The slot is global and would outlive this test, so its graphics are released here while the
    // scene still exists.
    gDynMan.slots[0].dynamics.graphics.Release();
    other_.Release();
    gTrace.Close();
    gVidMan.trackScene = nullptr;
    scene_.reset();
    ToolkitTest::TearDown();
  }
  // Walks parts, meshes and records in their stored order, so two cars built alike give lists that
  // can be compared element by element.
  static std::vector<float> Vertices(const VehicleGraphics& g) {
    std::vector<float> out;
    for (const DeformablePart& p : g.deformParts)
      for (const DeformablePart::Mesh& m : p.meshes)
        for (const DeformablePart::Vertex& r : m.records) {
          const VornVec3 v = r.vertex.Position();
          out.insert(out.end(), {v.x, v.y, v.z});
        }
    return out;
  }
  std::unique_ptr<VornScene> scene_;
  VehicleGraphics other_;
  int32_t vehicle_ = -1;
};

TEST_F(DeformSampleCar, AContactDentsTheCarAndEveryCopyAlike) {
  VehicleDynamics& car = gDynMan.slots[0].dynamics;
  car.graphics.Setup(1, 0, vehicle_, 1);
  other_.Setup(1, 1, vehicle_, 1);
  ASSERT_EQ(car.graphics.deformParts.size(), 4u);
  // The order matters as well as the set: the body comes first under the number -1, then the
  // wings, then the panel.
  const int32_t expected[4] = {-1, VehicleGraphics::kFrontWingPart, VehicleGraphics::kRearWingPart,
                               VehicleGraphics::kFirstBodyPart};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(car.graphics.deformParts[static_cast<size_t>(i)].partNumber, expected[i]);
  size_t restricted = 0, fenced = 0;
  // Limits are stored squared, so a limit of 0.15 m is compared as 0.0225.
  for (const auto& r : car.graphics.deformParts[0].meshes[0].records) restricted += r.limitSq < 0.15f * 0.15f ? 1 : 0;
  fenced = car.graphics.deformParts[0].fields.size();
  EXPECT_GT(restricted, 0u) << "the stiff ends";
  EXPECT_EQ(fenced, 1u);
  const std::vector<float> rest = Vertices(car.graphics);
  // Both cars must be equal at rest, or equality after the dent would prove nothing.
  ASSERT_EQ(rest, Vertices(other_));

  // A computer-driven car's contact on its left side, as contacts post it.
  gPlayerFile.noPlayer = 1;
  gPlayerFile.damageMultiplier.value = 100;
  gGame.racePhase = 0;
  car.slotId = 0;
  car.controlMode = 1;
  car.damageParts = PhysicalParts{};
  car.damageParts.radiusMax = 0.0f;
  car.damageParts.engine = 3.4e38f;
  car.damageParts.aeroDiv = 0.001f;
  car.damageParts.vertMult = 2.0f;
  car.damageParts.aeroMin = 10.0f;
  car.lastStepTime = 12.5f;
  ContactRecord c;
  c.impulse = 6000.0f;
  // Drops whatever setup may have queued, so the message peeked at below is the contact's own.
  gOutgoingQueue.Discard();
  car.ApplyContactDamage(FieldVec{0.95f, 0.8f, -1.0f}, FieldVec{-6000.0f, 0.0f, 0.0f}, c);
  EventMessage posted;
  ASSERT_TRUE(gOutgoingQueue.Peek(&posted));
  ASSERT_EQ(posted.Category(), 2);
  ASSERT_EQ(posted.Subtype(), 7);
  // Puts the reading position back after Peek, so that Drain still meets the event. posted is a
  // separate copy and stays usable afterwards.
  gOutgoingQueue.Rewind();
  gOutgoingQueue.Drain();
  const std::vector<float> dented = Vertices(car.graphics);
  EXPECT_NE(dented, rest) << "the drained event dents the car";

  DentMessage d;
  ASSERT_TRUE(DecodeDentPayload(posted.payload, posted.PayloadLength(), &d));
  // other_ sits in no slot, so the drain cannot reach it. It gets the decoded message and not the
  // contact's raw numbers, so both cars work from the same rounded fractions and can match to the
  // last bit.
  EXPECT_TRUE(other_.ApplyImpact(d.time, d.point, d.vector));
  EXPECT_EQ(Vertices(other_), dented);

  // The trace is closed before it is read, so that its lines are complete on disk.
  const std::string log = [&] {
    gTrace.Close();
    std::string text;
    swtest::ReadFile(Path("trace.txt"), text);
    return text;
  }();
  EXPECT_EQ(log.find("deform"), std::string::npos) << log;
}

}  // namespace
