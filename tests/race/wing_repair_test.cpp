// A pit repair of the wings, through the car and through the pit message, and the
// damage readouts the commentary takes from a car.
#include <gtest/gtest.h>

#include <algorithm>

#include "engine/instance.h"
#include "race/collision_world.h"
#include "race/event_dispatch.h"
#include "race/loose_object.h"
#include "race/searchgrid.h"
#include "race/vehicle_dynamics.h"
#include "race/vehicle_slot.h"
#include "tests/race/race_fixture.h"
#include "tests/race/world_fixture.h"
#include "vehicle/hdvehicle.h"

namespace {

using racetest::RaceTest;
using racetest::WorldSceneTest;

constexpr int kFront = 4, kRear = 5;  // the car's part numbers of its wings
constexpr float kBase = 0.6f, kFull = 1500.0f, kGround = 400.0f;

// The damage item of the pit menu doubles as the indicator: a setting other than 0 means there is
// damage to repair.
bool DamageIndicatorOn(const VehicleDynamics& d) { return d.pitState.menu.items[PitMenu::kDamage].setting.index != 0; }

class WingRepairTest : public RaceTest {
 protected:
  void SetUp() override {
    RaceTest::SetUp();
    MakeField(6);
  }
  // Slot s as contact damage left it.
  VehicleDynamics& Damaged(int s, float damage_level, float frontal_drag, float downforce) {
    // Both wings start detached and the indicator starts on, so the tests can tell a repair that
    // happened from one that did not. The control mode is left to the caller.
    VehicleDynamics& d = gDynMan.slots[s].dynamics;
    d.damageLevel = damage_level;
    d.drag[2] = frontal_drag;
    d.baseFrontalDrag = kBase;
    d.fullDownforce = kFull;
    d.groundEffectDownforce = kGround;
    d.downforce = downforce;
    d.graphics.partDetached[kFront] = d.graphics.partDetached[kRear] = true;
    d.pitState.SetDamageRepairable(true);
    return d;
  }
};

// A repair halves the frontal drag above the base: from 1.0 over 0.6 the extra 0.4 becomes 0.2,
// giving 0.8, and a second repair gives 0.7. Downforce returns to full at once. Damage level 1
// clears, but level 2, a lost wheel, remains.
TEST_F(WingRepairTest, RepairPutsTheWingsBackAndUndoesHalfTheDrag) {
  VornInstance wing_instance;  // a fitted wing; no collision world holds it
  VornInstance* wing = &wing_instance;
  const struct {
    const char* name;
    int32_t mode;
    float damage_level, drag;
    bool rear_wing_fitted;
    int repairs;
    float want_level, want_drag;
    int limit_aero;
  } kCases[] = {
      {"heavy aero damage leaves half the extra drag", 1, 1, 1.0f, true, 1, 0, 0.8f, 0},
      {"a second repair halves what is left", 1, 1, 1.0f, true, 2, 0, 0.7f, 0},
      {"a lost wheel stays lost", 1, 2, 1.0f, true, 1, 2, 0.8f, 0},
      {"undamaged drag stays", 1, 0, kBase, true, 1, 0, kBase, 0},
      {"a car without a rear wing", 1, 1, 1.0f, false, 1, 0, 0.8f, 0},
      {"the local player's car limits the high-detail damage", 0, 1, 1.0f, true, 1, 0, 0.8f, 1},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // Starts each row with a fresh field, since the row before it has already repaired this car.
    SetUp();
    VehicleDynamics& d = Damaged(3, c.damage_level, c.drag, kGround);
    d.controlMode = c.mode;
    d.graphics.partInstances[kFront] = wing;
    d.graphics.partInstances[kRear] = c.rear_wing_fitted ? wing : nullptr;
    // Drops the calls recorded during setup, so that the counts below belong to the repairs alone.
    calls.clear();
    for (int i = 0; i < c.repairs; ++i) d.RepairWings();
    EXPECT_EQ(d.damageLevel, c.want_level);
    EXPECT_FLOAT_EQ(d.drag[2], c.want_drag);
    EXPECT_EQ(d.downforce, kFull);
    EXPECT_FALSE(d.graphics.partDetached[kFront]);
    EXPECT_FALSE(d.graphics.partDetached[kRear]);
    EXPECT_FALSE(DamageIndicatorOn(d));
    // The performance tables depend on drag and downforce, so they are rebuilt on each repair,
    // even when no wing has to be put back.
    EXPECT_EQ(Count("VehicleDynamics::BuildAIPerformanceTables", 3), c.repairs);
    EXPECT_EQ(Count("HDVehicle::LimitAeroDamage"), c.limit_aero * c.repairs);
    // A wing already on is not put back again.
    EXPECT_EQ(Count("VehicleGraphics::RestorePart"), 2);
  }
}

// A computer-driven car sums its extra drag and lost downforce: 0.9 - 0.6 plus 1500 - 1000 gives
// 500.3. Its wheel value is 0.025 once the suspension life is below zero; exactly zero has not
// failed yet. In mode 0 both readouts come from gHDVehicle, and the car's own figures are ignored.
TEST_F(WingRepairTest, ReadoutsComeFromTheModelThatDrivesTheCar) {
  const struct {
    const char* name;
    int32_t mode;
    float drag, downforce, suspension_life;
    double hd_sum, hd_wheel;
    float want_sum, want_wheel;
  } kCases[] = {
      {"undamaged computer-driven car", 1, kBase, kFull, 3.4e38f, 0, 0, 0, 0},
      {"extra drag and lost downforce", 1, 0.9f, 1000.0f, 3.4e38f, 0, 0, 0.3f + 500.0f, 0},
      {"failed suspension", 1, kBase, kFull, -0.5f, 0, 0, 0, 0.025f},
      {"suspension failure waiting for speed", 1, kBase, kFull, 0.0f, 0, 0, 0, 0},
      {"the local player's car asks the high-detail model", 0, 0.9f, 1000.0f, -0.5f, 7.5, 0.125, 7.5f, 0.125f},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // The field is not rebuilt between rows, because each row writes all the inputs that the two
    // readouts use.
    VehicleDynamics& d = Damaged(2, 0, c.drag, c.downforce);
    d.controlMode = c.mode;
    d.componentLife[3] = c.suspension_life;
    gHDVehicle.state.damageSum = c.hd_sum;
    gHDVehicle.state.maxWheelValue = c.hd_wheel;
    EXPECT_FLOAT_EQ(d.DamageSum(), c.want_sum);
    EXPECT_EQ(d.MaxWheelValue(), c.want_wheel);
  }
}

// The message must carry a 4-byte value and name a racing slot. If either condition fails, damage,
// wings and indicator all stay as they were.
TEST_F(WingRepairTest, PitRepairMessageRepairsOnlyARacer) {
  const struct {
    const char* name;
    int slot;
    int length;
    bool repaired;
  } kCases[] = {
      {"a racer", 5, 4, true},
      {"the extra car is gated", 48, 4, false},
      {"no value", 5, 0, false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    SetUp();
    VehicleDynamics& d = Damaged(c.slot, 1, 1.0f, kGround);
    calls.clear();
    // 0x3F800000 is the bit pattern of 1.0f.
    EventMessage m = Make(6, 0, c.length, c.slot, 0x3F800000u);
    m.Dispatch();
    EXPECT_EQ(d.damageLevel, c.repaired ? 0.0f : 1.0f);
    EXPECT_EQ(d.graphics.partDetached[kRear], !c.repaired);
    EXPECT_EQ(DamageIndicatorOn(d), !c.repaired);
    // The body's partial repair that follows is the deformation tests' (pit repair route).
    const auto names = Names();
    // The tables are rebuilt by RepairWings, so this entry shows whether the message reached it.
    const auto repair = std::find(names.begin(), names.end(), "VehicleDynamics::BuildAIPerformanceTables");
    EXPECT_EQ(repair != names.end(), c.repaired);
  }
}

class WingRepairWorldTest : public WorldSceneTest {};

TEST_F(WingRepairWorldTest, AWingThatFlewOffLeavesTheWorldWhenRepaired) {
  // The box is 1 high and centred at -0.5, which puts its top surface at height 0.
  AddBox("GROUND", {100, 1, 100}, {0, -0.5f, 0}, kCollTarget);
  gSearchGrid.Build(scene());
  gCollisionWorld.Build(scene());
  // Added after the grid and the collision world are built, so it is the detachment below that
  // brings the wing in as a loose body.
  VornInstance* wing = AddBox("RWING", {1.6f, 0.1f, 0.4f}, {0, 0, 0}, kMovable);
  VehicleDynamics& d = gDynMan.slots[4].dynamics;
  d.controlMode = 1;
  d.graphics.partInstances[kRear] = wing;
  d.graphics.partDetached[kRear] = true;
  LooseObjectParams params;
  params.mass = 8.0f;
  ObjectPoseRecord pose;
  pose.time = 10.0f;
  pose.position[1] = 1.0f;
  ASSERT_TRUE(gCollisionWorld.DetachVehiclePart(CollisionBodyKind::Wing, params, 4, 1, pose));
  // Each slot has two wing bodies, so the rear wing of slot 4 is body 2 x 4 + 1 = 9. Its active
  // index is 0 or more while it is loose and -1 after removal.
  CollisionBody* body = gCollisionWorld.Body(CollisionBodyKind::Wing, 2 * 4 + 1);
  ASSERT_GE(body->activeIndex, 0);

  d.RepairWings();
  EXPECT_TRUE(d.graphics.PartAttached(kRear));
  EXPECT_EQ(body->activeIndex, -1);
  // An entry left in either list of a cell would let searches still find the repaired wing, so the
  // whole grid is checked.
  for (int32_t cell = 0; cell < SearchGrid::kCells; ++cell) {
    for (const auto* list : {&gSearchGrid.Cell(cell).moving, &gSearchGrid.Cell(cell).resting})
      EXPECT_EQ(std::count(list->begin(), list->end(), body), 0);
  }
}

}  // namespace
