// The dent (2/7), repair (2/8) and pit repair (6/0) events reach the deformable parts
// of the car they name, and only that car's, through the queues' drains.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "common/byte_order.h"
#include "engine/instance.h"
#include "presentation/deform.h"
#include "race/dynman.h"
#include "race/event_dispatch.h"
#include "race/event_queue.h"
#include "tests/race/race_fixture.h"

namespace {

using racetest::RaceTest;

// Posts encoded messages for one of three cars, drains the outgoing queue and then looks at the
// event history of each car's parts. Every car gets a body and a front wing made from the same row
// of 51 vertices, 2 cm apart, and so two deformable parts. The cars live in the global gDynMan
// while the instances belong to the fixture, so TearDown releases the parts and clears the
// pointers before the instances are freed.
class DeformEvents : public RaceTest {
 protected:
  static constexpr int kCars = 3;
  void SetUp() override {
    RaceTest::SetUp();
    MakeField(kCars);
    for (int c = 0; c < kCars; ++c) {
      bodies_[c] = std::make_unique<VornInstance>();
      wings_[c] = std::make_unique<VornInstance>();
      std::vector<LooseVertex> row(51);
      for (int i = 0; i < 51; ++i) row[static_cast<size_t>(i)].pos[0] = 0.02f * static_cast<float>(i);
      bodies_[c]->meshes = NewLooseMesh(row, {});
      wings_[c]->meshes = NewLooseMesh(row, {});
      VehicleGraphics& g = Graphics(c);
      g.bodyInstance = bodies_[c].get();
      g.partInstances[VehicleGraphics::kFrontWingPart] = wings_[c].get();
      // A part that is not initially visible is left out of the deformable parts, so the count of
      // two checked below depends on this flag.
      g.parts[VehicleGraphics::kFrontWingPart].initiallyVisible = true;
      g.BuildDeformParts(DeformationLimits{});
    }
  }
  void TearDown() override {
    for (int c = 0; c < kCars; ++c) {
      VehicleGraphics& g = Graphics(c);
      g.ReleaseDeformParts();
      g.bodyInstance = nullptr;
      g.partInstances[VehicleGraphics::kFrontWingPart] = nullptr;
    }
    RaceTest::TearDown();
  }
  static VehicleGraphics& Graphics(int c) { return gDynMan.slots[c].dynamics.graphics; }
  // The header carries the payload's length and the car's slot, and the bytes go straight into the
  // queued message. No car changes until Drain runs.
  static void Post(int category, int subtype, int slot, const std::vector<uint8_t>& payload) {
    EventMessage* m = gOutgoingQueue.Post();
    ASSERT_TRUE(m->EncodeHeader(category, subtype, static_cast<int32_t>(payload.size()), slot, 0, 0));
    std::memcpy(m->payload, payload.data(), payload.size());
  }
  static std::vector<uint8_t> Float(float f) {
    std::vector<uint8_t> b(4);
    WriteF32(b.data(), f);
    return b;
  }
  std::unique_ptr<VornInstance> bodies_[kCars], wings_[kCars];
};

TEST_F(DeformEvents, EachEventReachesEveryPartOfItsCarOnly) {
  // The events go to car 1, so that cars 0 and 2 would show a slot that is off by one either way.
  // The dent's last four bytes are 0x40200000 in little-endian order, the float 2.5.
  const struct {
    const char* name;
    int category, subtype;
    std::vector<uint8_t> payload;
    int32_t kind;
    float time;
  } cases[] = {
      {"dent", 2, 7, {127, 0, 0, 0, 64, 0, 0, 0, 0x20, 0x40}, DeformEvent::kImpact, 2.5f},
      {"full repair", 2, 8, Float(3.25f), DeformEvent::kFullRepair, 3.25f},
      {"pit repair", 6, 0, Float(4.5f), DeformEvent::kPartialRepair, 4.5f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Empties the histories, so the counts of each case start from zero.
    for (int car = 0; car < kCars; ++car) Graphics(car).RepairAll();
    Post(c.category, c.subtype, 1, c.payload);
    gOutgoingQueue.Drain();
    for (int car = 0; car < kCars; ++car) {
      const VehicleGraphics& g = Graphics(car);
      ASSERT_EQ(g.deformParts.size(), 2u);
      for (const DeformablePart& p : g.deformParts) {
        ASSERT_EQ(p.eventCount, car == 1 ? 1 : 0) << car;
        if (car != 1) continue;
        EXPECT_EQ(p.events[0].kind, c.kind);
        EXPECT_EQ(p.events[0].time, c.time);
      }
    }
  }
}

// The dent's point and vector as the payload's fractions; the body offset comes off.
TEST_F(DeformEvents, DentDecodesItsFractionsAndDentsTheCar) {
  Graphics(2).bodyOffset[1] = 0.5f;
  // Three signed bytes give the point, three the vector, and the last four the time. 127 stands
  // for 1.0 and 0x81, which is -127, for -1.0. The point is also scaled by 2, so 64 gives about
  // 1.008 m.
  Post(2, 7, 2, {64, 0, 0, 0, 127, 0x81, 0, 0, 0x80, 0x3F});
  gOutgoingQueue.Drain();
  const DeformEvent& e = Graphics(2).deformParts[0].events[0];
  EXPECT_EQ(e.time, 1.0f);
  EXPECT_EQ(e.point[0], 2.0f * (64.0f / 127.0f));
  EXPECT_EQ(e.point[1], -0.5f);
  EXPECT_EQ(e.vector[1], 1.0f);
  EXPECT_EQ(e.vector[2], -1.0f);
  // The row's last vertex, 0.5 m from the point, moves by 1 - 0.5 / 1.53 of the vector.
  VornVertexRef v;
  bodies_[2]->meshes->LocateVertex(50, &v, nullptr);
  EXPECT_GT(v.Position().y, 0.5f);
}

// Times that are not finite are refused and counted; the pit repair still repairs the wings.
TEST_F(DeformEvents, NonFiniteTimesAreRefused) {
  // The time bytes form 0x7FC00000, which is a NaN.
  Post(2, 7, 1, {1, 2, 3, 4, 5, 6, 0, 0, 0xC0, 0x7F});
  Post(2, 8, 1, Float(INFINITY));
  Post(6, 0, 1, Float(NAN));
  gDynMan.slots[1].dynamics.damageLevel = 1.0f;
  gOutgoingQueue.Drain();
  // The count goes up once per event, not once per part: the car has two parts, yet three events
  // give 3.
  EXPECT_EQ(Graphics(1).refusedDeformEvents, 3);
  EXPECT_EQ(race_handlers::MalformedCount(), 3u);
  for (const DeformablePart& p : Graphics(1).deformParts) EXPECT_EQ(p.eventCount, 0);
  EXPECT_EQ(gDynMan.slots[1].dynamics.damageLevel, 0.0f) << "the wings are still repaired";
}

}  // namespace
