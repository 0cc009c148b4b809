// The high-detail car's aero on the sample car: damage books and the repair's limit,
// running adjustments, upgrades, the directional law and the edge cases of the pass.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "career/championship.h"
#include "race/dynman.h"
#include "shell/plrfile.h"
#include "tests/vehicle/vehdata_fixture.h"
#include "vehicle/hdvehicle.h"

namespace {

// Drives the sample car's aero through its public calls and compares the stored coefficients or
// the resulting body force with numbers worked out by hand. Damage and adjustments go in partly
// through slot 0's dynamics and partly through the car, and both must reach the same HDAero
// record, which the tests read directly. Force tests set a velocity, clear the body's force, run
// ComputeAeroForces() and read the body back. The car has to be built after the slots are reset,
// and built again when upgrades change.
class HDAeroTest : public swtest::SampleCarTest {
 protected:
  void SetUp() override {
    SampleCarTest::SetUp();
    // A fatal assertion in the base SetUp() only returns from that function, so this check keeps a
    // car from being built on a fixture that failed.
    if (HasFatalFailure()) return;
    gDynMan.ResetAllSlots();
    car = &BuildPlayerCar(0);
  }
  HDVehicle* car = nullptr;
};

// Two full hits approach a ceiling instead of adding up: body lift rises by 0.23, then stands at
// 0.25, and drag by 0.18, then 0.2. The repair cuts what is left to 0.06 lift and 0.04 drag for
// each counted part.
TEST_F(HDAeroTest, DamageRaisesTheConstantsWithinTheirMarginsAndTheRepairLimitsThem) {
  HDAero& a = car->aero;
  ASSERT_TRUE(a.rwPresent && a.fwPresent && a.diffuserPresent);
  EXPECT_EQ(car->DamageSum(), 0.0f);
  VehicleDynamics& v = gDynMan.slots[0].dynamics;
  v.AddBodyAeroDamage(1.0f);
  EXPECT_NEAR(a.bodyLiftBase - a.bodyLift0, 0.23, 1e-12);
  EXPECT_NEAR(a.bodyDragBase - a.bodyDrag0, 0.18, 1e-12);
  // The directional triple is derived from the base, so damage must refresh it too, or the forces
  // would still use the old lift.
  EXPECT_NEAR(a.bodyDir.fore.y, a.bodyLiftPerStep * a.radiatorValue + a.bodyLiftBase, 1e-12);
  v.AddBodyAeroDamage(1.0f);
  EXPECT_NEAR(a.bodyLiftBase - a.bodyLift0, 0.25, 1e-12);
  EXPECT_NEAR(a.bodyDragBase - a.bodyDrag0, 0.2, 1e-12);
  car->DamageRearWing(1.0f);
  car->DamageRearWing(1.0f);
  EXPECT_NEAR(a.rwLift[0] - a.rwLift0, 0.25, 1e-12);
  EXPECT_NEAR(a.rwDrag[0] - a.rwDrag0, 0.2, 1e-12);
  EXPECT_NEAR(a.rwLiftAt, a.rwLift[0] + a.rwLift[1] * a.rwValue + a.rwLift[2] * a.rwValue * a.rwValue, 1e-12);
  // The front wing and diffuser are raised by hand, which leaves the derived fwLiftAt stale until
  // LimitAeroDamage() works it out again, as checked below.
  a.fwLift[0] += 0.5, a.fwDrag[0] += 0.5, a.diffuserBase[0] += 0.5;
  EXPECT_NEAR(car->AeroDamageSum(), 0.5 + 0.5 + 0.45 + 0.45, 1e-12);  // the diffuser is not counted
  car->LimitAeroDamage();
  EXPECT_NEAR(a.fwLift[0] - a.fwLift0, 0.06, 1e-12);
  EXPECT_NEAR(a.fwDrag[0] - a.fwDrag0, 0.04, 1e-12);
  EXPECT_NEAR(a.bodyLiftBase - a.bodyLift0, 0.06, 1e-12);
  EXPECT_NEAR(a.bodyDragBase - a.bodyDrag0, 0.04, 1e-12);
  EXPECT_NEAR(a.rwLift[0] - a.rwLift0, 0.06, 1e-12);
  EXPECT_NEAR(a.rwDrag[0] - a.rwDrag0, 0.04, 1e-12);
  EXPECT_NEAR(a.diffuserBase[0] - a.diffuserBase0, 0.1, 1e-12);
  EXPECT_NEAR(a.fwLiftAt, a.fwLift[0] + a.fwLift[1] * a.fwValue + a.fwLift[2] * a.fwValue * a.fwValue, 1e-12);
  // Front wing, body and rear wing each keep 0.06 + 0.04 = 0.1. The diffuser also keeps 0.1 but
  // stays out of the sum.
  EXPECT_NEAR(car->DamageSum(), 3 * 0.1, 1e-6);
  EXPECT_NEAR(v.DamageSum(), 3 * 0.1, 1e-6);
}

// Sends one adjustment at a time and checks that the field belonging to its type changes while the
// other watched fields stay put. Type 5 must touch none of them.
TEST_F(HDAeroTest, AdjustmentsByType) {
  HDAero& a = car->aero;
  struct Case {
    int32_t type;
    double value;
  };
  for (const Case c : {Case{9, 3}, Case{10, 4}, Case{27, 7}, Case{28, 55}, Case{29, 4}, Case{5, 2}, Case{3, 0.02}}) {
    SCOPED_TRACE(c.type);
    // The car is not rebuilt between cases, so each one compares with a copy taken just before it.
    const HDAero before = a;
    const double wedge = car->wedge;
    double bits_value = c.value;
    int64_t bits = 0;
    // ApplyAdjustment() takes an integer, so the double travels as its bit pattern; a plain
    // conversion would turn 0.02 into 0.
    std::memcpy(&bits, &bits_value, sizeof bits);
    gDynMan.slots[0].dynamics.ApplyAdjustment(c.type, bits);
    EXPECT_EQ(a.fender[0].lift != before.fender[0].lift, c.type == 9);
    EXPECT_EQ(a.fender[1].drag != before.fender[1].drag, c.type == 10);
    EXPECT_EQ(a.fwValue, c.type == 27 ? c.value : before.fwValue);
    EXPECT_EQ(a.rwValue, c.type == 28 ? c.value : before.rwValue);
    EXPECT_EQ(a.radiatorValue, c.type == 29 ? c.value : before.radiatorValue);
    EXPECT_EQ(car->wedge != wedge, c.type == 3);
    if (c.type == 9) {
      EXPECT_NEAR(a.fender[0].lift, -0.02 - 0.004 * 3, 1e-12);
    }
    if (c.type == 29) {
      EXPECT_NEAR(car->engine.radiatorCooling, 0.0004 * 4 + 0.0009, 1e-15);
    }
  }
}

TEST_F(HDAeroTest, UpgradesScaleLiftAndDragAndKeepTheCarUndamaged) {
  // The plain car's forces at 40 m/s straight ahead, then the upgraded car's.
  auto forces = [&](Vec3* force) {
    // The lambda reads car by reference at each call, so it measures the new car after the rebuild
    // below.
    HDVehicle& h = *car;
    h.body->velocity = Vec3{0, 0, -40};
    h.body->SetAngularVelocity(Vec3());
    h.body->force = h.body->torque = Vec3();
    h.ComputeAeroForces();
    *force = h.body->force;
  };
  Vec3 plain;
  forces(&plain);
  ASSERT_LT(plain.y, 0);
  ASSERT_GT(plain.z, 0);
  // Entry 1 divides drag by 1.25 and entry 2 multiplies lift by 1.1f. The expected lift uses 1.1f
  // widened to double, because 1.1f differs from 1.1 by more than the tolerance.
  const float ups[6] = {1.0f, 1.25f, 1.1f, 1.0f, 1.0f, 1.0f};
  gChampionship.InstallUpgradesForTest(ups);
  ASSERT_TRUE(gPlayerFile.SetSettingsType(PlayerFile::kCareer));
  car = &BuildPlayerCar(0);
  ASSERT_EQ(car->upgrade[1], 1.25);
  Vec3 upgraded;
  forces(&upgraded);
  EXPECT_NEAR(upgraded.y, plain.y * static_cast<double>(1.1f), 1e-9 * std::fabs(plain.y));
  EXPECT_NEAR(upgraded.z, plain.z / 1.25, 1e-9 * plain.z);
  EXPECT_EQ(car->DamageSum(), 0.0f);
  car->LimitAeroDamage();  // the repair keeps the upgraded constants
  forces(&upgraded);
  EXPECT_NEAR(upgraded.y, plain.y * static_cast<double>(1.1f), 1e-9 * std::fabs(plain.y));
}

TEST_F(HDAeroTest, DirectionalLawAndThePassEdges) {
  AeroElement e;
  const double l[3] = {-1, 0, 0}, r[3] = {2, 0, 0}, u[3] = {0, -3, 0}, d[3] = {0, 4, 0}, aft[3] = {0, 0, -5},
               f[3] = {0, 0, 6}, rot[3] = {7, 8, 9};
  e.Init(l, r, u, d, aft, f, rot);
  Vec3 force, torque;
  // The sign of the second argument picks the triple for each axis, and its size of 0.5 does not
  // scale the result. The torque opposes the spin and grows with its square: -7 x 1 and 8 x 2 x 2
  // = 32.
  e.DirectionalForce({1, 1, 1}, {0.5, -0.5, 0.5}, {1, -2, 0}, &force, &torque);
  EXPECT_EQ(force, (Vec3{-1, 4, -5}));  // +x takes Left, -y Down, +z Aft
  EXPECT_EQ(torque, (Vec3{-7, 32, 0}));
  e.DirectionalForce({1, 1, 1}, {-0.5, 0.5, -0.5}, {0, 0, 0}, &force, &torque);
  EXPECT_EQ(force, (Vec3{2, -3, 6}));

  // Driving backwards: no diffuser and fender force, the wings and body on their +z triples.
  HDVehicle& h = *car;
  // With a pure z coefficient and both wings absent, the body's drag is the one force left: -0.4 x
  // 20 x 20 = -160.
  h.aero.bodyDir.aft = Vec3{0, 0, -0.4};
  h.aero.fwPresent = h.aero.rwPresent = 0;
  // Forward is -z in the car's own axes, so +20 is driving backwards. It is turned into world axes
  // here, and the force is turned back before it is checked.
  h.body->velocity = Mat3::Rotate(h.body->orientation, Vec3{0, 0, 20});
  h.body->SetAngularVelocity(Vec3());
  h.body->force = h.body->torque = Vec3();
  h.ComputeAeroForces();
  const Vec3 local = Mat3::Rotate(Mat3::Transposed(h.body->orientation), h.body->force);
  EXPECT_NEAR(local.z, -0.4 * 400, 1e-9);
  EXPECT_NEAR(local.y, 0, 1e-9);
  // A hidden rear wing gives no force.
  h.aero.rwPresent = 1;
  h.aero.rearShown = false;
  h.body->force = Vec3();
  h.ComputeAeroForces();
  EXPECT_NEAR(Mat3::Rotate(Mat3::Transposed(h.body->orientation), h.body->force).z, -0.4 * 400, 1e-9);
}

}  // namespace
