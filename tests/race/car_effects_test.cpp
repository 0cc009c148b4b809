// Effect levels of each kind of car, the visual state it publishes, and the
// per-frame sync of its graphics and sound.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "ai/ai_db.h"
#include "ai/waypoint.h"
#include "ai/weather.h"
#include "engine/vidman.h"
#include "presentation/specialfx.h"
#include "race/contact_calls.h"
#include "race/event_queue.h"
#include "race/visual_state.h"
#include "shell/game.h"
#include "shell/plrfile.h"
#include "tests/race/plane_ground.h"
#include "tests/race/race_fixture.h"
#include "tests/support/reactions.h"
#include "vehicle/hdvehicle.h"

namespace {

// Python: struct.unpack('<f', struct.pack('<f', 0.41))[0] and the same for 0.71.
constexpr double kSmoke41 = 0.4099999964237213;

// Base for the tests here: one car in slot 0, a recorder of the contact and effect calls, and
// particle systems on request. Tests set the car's inputs by hand, call one update method, then
// read the levels in its graphics, the recorded calls or the live particles. The recorder, the
// effects and the high-detail car are globals, so SetUp and TearDown must leave nothing in them
// for the next test.
class CarEffectsTest : public racetest::RaceTest {
 protected:
  void SetUp() override {
    RaceTest::SetUp();
    contacts::gCalls.Clear();
    MakeField(1, 1);
  }
  // Runs before the fixture's members are destroyed, so `scene` still exists when the effects are
  // ended. The body pointer is cleared because HDEffectsTest points it at its own member, which
  // dies with the fixture.
  void TearDown() override {
    contacts::gCalls.Clear();
    gSpecialFX.Post();
    gHDVehicle.body = nullptr;
    RaceTest::TearDown();
  }
  // Live particle systems of these types (MAX 64, every effect allowed) in a scene of
  // the test's own.
  void Reactions(std::initializer_list<int32_t> types) {
    gPlayerFile.specialFx.value = 4;
    swtest::MakeReactions(scene, types, 64);
  }
  // Returns -1 when there is no system of this type, so an expected 0 also proves that the system
  // exists and is empty.
  static int32_t Live(int32_t type) {
    const Reaction* r = gSpecialFX.FirstReaction(type);
    return r ? r->liveCount : -1;
  }
  VehicleDynamics& Car(int slot = 0) { return gDynMan.slots[slot].dynamics; }
  static int Calls(const char* name) { return contacts::gCalls.Count(name); }
  // Walks all kept records and keeps the latest match, or null if there is none, so callers assert
  // that a call was made before they read it. The pointer leads into the recorder: use it before
  // the next Clear.
  static const contacts::Call* Last(const char* name) {
    const contacts::Call* found = nullptr;
    for (int32_t i = 0; i < contacts::gCalls.Kept(); ++i)
      if (std::strcmp(contacts::gCalls.At(i).name, name) == 0) found = &contacts::gCalls.At(i);
    return found;
  }
  VornScene scene;
};

// ---- The local player's high-detail car ----

class HDEffectsTest : public CarEffectsTest {
 protected:
  // Starts from a healthy engine: the oil at 350 is below the 400 of lifeTemp[0], so a test has to
  // raise it to get overheating smoke. The base SetUp must come first, since it makes the car that
  // Run passes on.
  void SetUp() override {
    CarEffectsTest::SetUp();
    gHDVehicle.ResetForTest();
    gHDVehicle.MarkBuiltForTest();
    gHDVehicle.body = &body;
    gHDVehicle.engine.lifeTemp[0] = 400.0;
    gHDVehicle.engine.lifeTemp[1] = 10.0;
    gHDVehicle.oilTemp_k = 350.0;
    gHDVehicle.driveline.revLimit = 800.0;
  }
  void Run() { gHDVehicle.UpdateWheelEffects(Car().graphics, Car()); }
  PModelBody body;
};

// Loss of root adhesion drives the levels, and wetness decides which of them are shown. A wheel
// with no friction force is in the air and gets nothing, not even spray on a wet track.
TEST_F(HDEffectsTest, WheelLevelsFromRootAdhesionGroundAndWetness) {
  struct Row {
    double maxFriction, rootAdhesion, wetness;
    float skid, soft, tyreSmoke, dust, wet;
    int32_t code;
  };
  // The level at a root adhesion of 0.5: 0.09 x 1.6949 = about 0.1525. With adhesion 0 the same
  // scale gives 0.59 x 1.6949 = 1.0, and with 1 the level stays at 0 instead of going negative.
  // The effect code is 16 times the level with the fraction cut off, here 2.44, so 2.
  const float half = static_cast<float>((0.5 - kSmoke41) * 1.6949152439635775);
  const Row rows[] = {
      {0.0, 0.0, 0.6, 0, 0, 0, 0, 0, 0},                // in the air
      {3000.0, 0.0, 0.0, 1.0f, 1.0f, 1.0f, 1.0f, 0, 16},  // full slide: exactly 1.0
      {3000.0, 0.5, 0.0, 0, half, 0, half, 0, static_cast<int32_t>(16.0f * half)},
      {3000.0, 0.0, 0.6, 0, 1.0f, 0, 0, 0.6f, 16},  // wet: only the first smoke stays
      {3000.0, 1.0, 0.0, 0, 0, 0, 0, 0, 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << "friction " << r.maxFriction << " root " << r.rootAdhesion << " wet "
                                    << r.wetness);
    // Only corner 2 is changed, and the result is read from wheel 2: corners and graphics wheels
    // share one numbering.
    HDCorner& c = gHDVehicle.corners[2];
    c.maxFriction = r.maxFriction;
    c.rootAdhesion = r.rootAdhesion;
    c.wetness = r.wetness;
    Run();
    const WheelEffectState& e = Car().graphics.wheels[2].effects;
    EXPECT_EQ(e.skid, r.skid);
    EXPECT_EQ(e.softSkid, r.soft);
    EXPECT_EQ(e.tyreSmoke, r.tyreSmoke);
    EXPECT_EQ(e.dust, r.dust);
    EXPECT_FLOAT_EQ(e.wetSkid, r.wet);
    EXPECT_EQ(e.effectCode, r.code);
  }
}

// The glow rises in a straight line over 250 K from 1023.16 K: 1148.16 gives 125 / 250 = 0.5 and
// 1273.16 gives 1. At 1500 K the line would reach about 1.9, so the last value shows the upper
// limit.
TEST_F(HDEffectsTest, DiscGlowFromBrakeTemperature) {
  const double temps[] = {1023.16, 1148.16, 1273.16, 1500.0};
  for (int i = 0; i < 4; ++i) gHDVehicle.corners[i].brakeTemp_k = temps[i];
  Run();
  const float* glow = Car().graphics.discGlow;
  EXPECT_NEAR(glow[0], 0.0f, 1e-6f);
  EXPECT_NEAR(glow[1], 0.5f, 1e-6f);
  EXPECT_FLOAT_EQ(glow[2], 1.0f);
  EXPECT_FLOAT_EQ(glow[3], 1.0f);
}

// Three runs on the same car, each building on the one before: no smoke, smoke and flames from set
// levels, then white smoke from hot oil.
TEST_F(HDEffectsTest, EngineSmokeFollowsLevelsLoadAndOverheating) {
  EngineEffectState& fx = Car().graphics.engineEffects;
  // An old level left in place, so the 0 after Run proves that the level is written again on each
  // update, not just left alone.
  fx.whiteSmoke.level = 0.7f;
  Run();  // healthy and cool
  EXPECT_EQ(fx.whiteSmoke.level, 0.0f);
  EXPECT_EQ(Calls("SpecialFX::EmitEngineEffects"), 0);

  // A negative level means that the smoke follows the load. At the rev limit with full throttle
  // the load is full and the whole 0.5 is shown. The flames' positive 0.25 is passed on as it is.
  gHDVehicle.state.engineEffects[1] = -0.5;
  gHDVehicle.driveline.engineSpeed = 800.0;
  gHDVehicle.throttle = 1.0;
  gHDVehicle.state.engineEffects[2] = 0.25;
  Run();
  EXPECT_FLOAT_EQ(fx.blackSmoke.level, 0.5f);  // follows the load at the rev limit
  EXPECT_FLOAT_EQ(fx.flames.level, 0.25f);
  EXPECT_EQ(fx.whiteSmoke.level, 0.0f);
  // The count is still 1 after two runs: with all levels at 0, the first run made no emit call.
  EXPECT_EQ(Calls("SpecialFX::EmitEngineEffects"), 1);

  gHDVehicle.oilTemp_k = 431.0;  // past 400 + 3 x 10
  Run();
  // The uniform part is random, so only the lower end can be checked: 0.2 x 0 + 0.2 = 0.2.
  EXPECT_GE(fx.whiteSmoke.level, 0.2f);  // 0.2 x uniform - 0.2 x k, k = -1
}

// A spark record needs an undertray point below the ground, a surface that sparks and a speed
// above 5 m/s. Undertray point 1 reports in wheelSurfaces[1].
TEST_F(HDEffectsTest, UnderbodySparksAboveFiveMetresASecond) {
  TerrainSurface sparky;
  sparky.sparks = true;
  HatCell cell;
  cell.surface = &sparky;
  gHDVehicle.undertrayClearance[1] = -0.01;
  gHDVehicle.undertrayQuery[1].cell = &cell;
  struct Row {
    double vz;
    bool recorded;
  };
  for (const Row r : {Row{-4.0, false}, Row{-5.0, true}}) {  // |v|^2 25 and 34
    SCOPED_TRACE(r.vz);
    // Cleared for each row, so a record can only come from this row's run.
    Car().wheelSurfaces[1] = {};
    body.velocity = Vec3(3.0, 0.0, r.vz);
    Run();
    const VehicleDynamics::WheelSurface& s = Car().wheelSurfaces[1];
    if (!r.recorded) {
      EXPECT_EQ(s.a, 0);
      continue;
    }
    EXPECT_EQ(s.a, 15);
    EXPECT_EQ(s.b, 10);
    // The point is half the velocity, raised by 3: (3, 0, -5) gives (1.5, 3, -2.5).
    EXPECT_FLOAT_EQ(s.point[0], 1.5f);
    EXPECT_FLOAT_EQ(s.point[1], 3.0f);
    EXPECT_FLOAT_EQ(s.point[2], static_cast<float>(r.vz * 0.5));
  }
  // The speed and the clearance still meet their conditions from the last row, so the surface's
  // flag alone stops the record.
  sparky.sparks = false;
  Car().wheelSurfaces[1] = {};
  Run();
  EXPECT_EQ(Car().wheelSurfaces[1].a, 0);
}

// ---- A computer-driven car ----

TEST_F(CarEffectsTest, ComputerCarSkidRampsAndSmokeFollowsSlidingForce) {
  // The computer's car has no tyre model to ask, so its levels come from the sliding force,
  // maxForce x gripUse.
  VehicleDynamics& d = Car();
  AIWheel& w = d.wheels[0];
  w.maxForce = 24000.0f;
  w.gripUse = 0.5f;  // sliding force 12000 N: target 0.5
  // The skid climbs by 0.125 a call from a tiny first value and stops at its target: the fifth
  // call would give 0.50001 and is held to 0.5. The soft skid and the dust are at full level from
  // the first call.
  const float expected[] = {0.00001f, 0.125f + 0.00001f, 0.25f + 0.00001f, 0.375f + 0.00001f, 0.5f, 0.5f};
  for (float skid : expected) {
    d.UpdateWheelEffects();
    const WheelEffectState& e = d.graphics.wheels[0].effects;
    EXPECT_NEAR(e.skid, skid, 1e-6f);
    EXPECT_EQ(e.tyreSmoke, e.skid);
    EXPECT_EQ(e.softSkid, 1.0f);
    EXPECT_EQ(e.dust, 1.0f);
    EXPECT_EQ(e.effectCode, 20);
  }
  struct Row {
    float force, skid, smoke;
  };
  // The force is half of maxForce here, hence the factor 2 below. The soft skid fits (force -
  // 1750) / 1750 held to 0..1: 2625 N gives 875 / 1750 = 0.5, and 3500 N gives 1. The first row
  // also shows that the skid falls from 0.5 to 0 in one call; only its rise is gradual.
  for (const Row r : {Row{8500.0f, 0, 1.0f}, Row{2625.0f, 0, 0.5f}, Row{1750.0f, 0, 0}, Row{3500.0f, 0, 1.0f}}) {
    SCOPED_TRACE(r.force);
    w.maxForce = 2.0f * r.force;
    d.UpdateWheelEffects();
    EXPECT_EQ(d.graphics.wheels[0].effects.skid, r.skid);
    EXPECT_FLOAT_EQ(d.graphics.wheels[0].effects.softSkid, r.smoke);
  }
}

// 24000 x 0.2 = 4800 N is enough for full dust on a dry track, as the test above shows for 3500 N.
// Here the wetness of 0.4 replaces skid, tyre smoke and dust with spray, and only the soft skid
// stays.
TEST_F(CarEffectsTest, ComputerCarOnAWetTrackSpraysInsteadOfSkidding) {
  // Both values are equal, so the car's distance from the wet line has no effect on the result.
  gWeatherMan.onPathWetness = gWeatherMan.offPathWetness = 0.4f;
  VehicleDynamics& d = Car();
  d.wheels[1].maxForce = 24000.0f;
  d.wheels[1].gripUse = 0.2f;
  d.UpdateWheelEffects();
  const WheelEffectState& e = d.graphics.wheels[1].effects;
  EXPECT_FLOAT_EQ(e.wetSkid, 0.4f);
  EXPECT_EQ(e.skid, 0.0f);
  EXPECT_EQ(e.tyreSmoke, 0.0f);
  EXPECT_EQ(e.dust, 0.0f);
  EXPECT_EQ(e.softSkid, 1.0f);
  EXPECT_EQ(d.graphics.wheels[0].effects.wetSkid, 0.0f);  // no ground
  EXPECT_FLOAT_EQ(d.graphics.bodySpray.spray, 0.4f);

  // In the air: no wheel has a force limit, so no spray.
  d.graphics.bodySpray.spray = 0.0f;
  d.wheels[1].maxForce = 0.0f;
  d.UpdateWheelEffects();
  // The test has set the spray to 0 itself, so this shows that the call adds none, not that it
  // removes an old level.
  EXPECT_EQ(d.graphics.bodySpray.spray, 0.0f);

  // Off the track nothing is computed.
  d.wheels[1].maxForce = 24000.0f;
  // The wheel has its force back, so the missing flag is the only thing that can hold the spray at
  // 0.
  gDynMan.slots[0].flags &= ~VehicleSlot::kOnTrack;
  d.UpdateWheelEffects();
  EXPECT_EQ(d.graphics.bodySpray.spray, 0.0f);
}

// Without a waypoint the car counts as off the line and gets offPathWetness. With one, its
// position is projected on the waypoint's perp, and the distance from wetLateral along it picks
// the wetness.
TEST_F(CarEffectsTest, WetnessBetweenTheLinesComesFromTheDistanceToTheWetLine) {
  gWeatherMan.onPathWetness = 0.2f;
  gWeatherMan.offPathWetness = 0.8f;
  gWeatherMan.RebuildWetnessTable();
  VehicleDynamics& d = Car();
  EXPECT_FLOAT_EQ(d.WetnessAtCar(), 0.8f);  // no waypoint: off the line
  Waypoint wp;
  // perp has length 1 (0.36 + 0.64), so the projection is a distance in metres.
  const float pos[3] = {10, 0, 5}, perp[3] = {0.6f, 0, 0.8f};
  std::memcpy(wp.pos, pos, sizeof pos);
  std::memcpy(wp.perp, perp, sizeof perp);
  wp.wetLateral = 1.5f;
  const float car[3] = {13, 0, 9};
  std::memcpy(d.position, car, sizeof car);
  std::memcpy(d.nearestWaypointPos, car, sizeof car);
  d.nearestWaypoint = &wp;
  // |13*0.6 + 9*0.8 - (10*0.6 + 5*0.8 + 1.5)| = 3.5
  EXPECT_FLOAT_EQ(d.WetnessAtCar(), gWeatherMan.WetnessByLineDistance(3.5f));
  // Guards the check above: it would prove little if the wetness 3.5 m away were the same as on
  // the line.
  EXPECT_NE(gWeatherMan.WetnessByLineDistance(3.5f), 0.2f);
}

// First the exhaust levels alone, then the particles that UpdateWheelEffects sends out from them
// and from the surface under a wheel.
TEST_F(CarEffectsTest, ComputerCarExhaustAndSurfaceReactions) {
  VehicleDynamics& d = Car();
  d.smokeLevels[0] = -789.0f;
  d.smokeLevels[1] = 0.3f;
  d.revLimit = 900.0f;
  struct Row {
    float speed, throttle, smoke;
  };
  // The negative smokeLevels[0] makes white smoke follow the load, and its size does not show in
  // the result. The rows fit 0.5 x (speed / revLimit) cubed x throttle: half speed gives 0.5 x
  // 0.125 = 0.0625. The positive 0.3 stays the same in every row.
  for (const Row r : {Row{900.0f, 1.0f, 0.5f}, Row{450.0f, 1.0f, 0.0625f}, Row{900.0f, 0.5f, 0.25f}}) {
    d.engineSpeed = r.speed;
    d.throttle = r.throttle;
    d.UpdateExhaustEffects();
    EXPECT_FLOAT_EQ(d.graphics.engineEffects.whiteSmoke.level, r.smoke);
    EXPECT_FLOAT_EQ(d.graphics.engineEffects.blackSmoke.level, 0.3f);
  }
  // The surface's one reaction is dust: a wheel emits into it only with a dust level.
  Reactions({Reaction::kDust, Reaction::kWhiteSmoke, Reaction::kBlackSmoke});
  TerrainSurface s;
  s.reactionCount = 1;
  // An index into the systems made by Reactions above, where dust comes first.
  s.reactions[0] = 0;
  HatCell cell;
  cell.surface = &s;
  d.wheels[3].groundCellCache = &cell;
  d.lastStepTime = 5.0f;
  d.UpdateWheelEffects();
  EXPECT_EQ(Calls("TerrainSurface::EmitWheelEffects"), 0);
  EXPECT_EQ(Live(Reaction::kDust), 0);
  // One call, although UpdateExhaustEffects has run three times before: that method only sets
  // levels, and UpdateWheelEffects does the emitting.
  EXPECT_EQ(Calls("SpecialFX::EmitEngineEffects"), 1);
  EXPECT_EQ(Live(Reaction::kWhiteSmoke), 1);
  EXPECT_EQ(Live(Reaction::kBlackSmoke), 1);

  d.wheels[3].maxForce = 2.0f * 2625.0f;  // dust 0.5
  d.lastStepTime = 6.0f;
  d.UpdateWheelEffects();
  EXPECT_EQ(Calls("TerrainSurface::EmitWheelEffects"), 1);
  EXPECT_EQ(Live(Reaction::kDust), 1);
  // The exhaust emits once per call, so the white smoke goes from 1 particle to 2.
  EXPECT_EQ(Live(Reaction::kWhiteSmoke), 2);
  // Another wheel's surface without a cell: nothing more.
  EXPECT_EQ(contacts::gCalls.Count("TerrainSurface::EmitWheelEffects", 0), 1);
}

// ---- Remote and replayed cars ----

TEST_F(CarEffectsTest, RemoteCarLevelsFromTheReceivedBytes) {
  // Modes 2 and 3 must read the received bytes alike. Calls and particle systems are made new for
  // each mode, so the counts below hold for one pass.
  for (int mode : {2, 3}) {
    SCOPED_TRACE(mode);
    contacts::gCalls.Clear();
    Reactions({Reaction::kSpark});
    VehicleDynamics& d = Car();
    d.SetControlMode(mode, false);
    // Marks emitter 16, so the recorded call can be seen to start from this record's point.
    d.graphics.emitters[16].point[0] = 1.0f;
    // Wheel 0 (top byte of the first word) 0xEB, wheel 3 0x01; glow 0xF00A; exhaust
    // 0b101'011'10; emitter byte 0x3C; mask bits 16 and 20; velocity (64, -128, 32).
    const uint8_t bytes[18] = {0x01, 0x00, 0x00, 0xEB, 0x0A, 0xF0, 0xAE, 0x3C, 0x00,
                               0x00, 0x11, 0x00, 0x40, 0x00, 0x80, 0xFF, 0x20, 0x00};
    std::memcpy(d.receivedVisualState, bytes, sizeof bytes);
    d.UpdateWheelEffects();
    const WheelEffectState& e = d.graphics.wheels[0].effects;
    // Each level is its field divided by the largest value that the field can hold: 7 for three
    // bits, 3 for two and 15 for the four-bit glow.
    EXPECT_FLOAT_EQ(e.skid, 5.0f / 7.0f);
    EXPECT_FLOAT_EQ(e.softSkid, 3.0f / 7.0f);
    EXPECT_FLOAT_EQ(e.tyreSmoke, 3.0f / 7.0f);
    EXPECT_FLOAT_EQ(e.dust, 5.0f / 7.0f);
    EXPECT_EQ(e.effectCode, 24);
    EXPECT_FLOAT_EQ(d.graphics.wheels[3].effects.softSkid, 1.0f / 7.0f);
    EXPECT_EQ(d.graphics.wheels[3].effects.effectCode, 0);
    const float glow[4] = {1.0f, 0.0f, 0.0f, 10.0f / 15.0f};
    for (int w = 0; w < 4; ++w) EXPECT_FLOAT_EQ(d.graphics.discGlow[w], glow[w]) << w;
    const EngineEffectState& fx = d.graphics.engineEffects;
    EXPECT_FLOAT_EQ(fx.whiteSmoke.level, 2.0f / 3.0f);
    EXPECT_FLOAT_EQ(fx.blackSmoke.level, 3.0f / 7.0f);
    EXPECT_FLOAT_EQ(fx.flames.level, 5.0f / 7.0f);
    // Bit 20 names no emitter record: only bit 16 emits.
    ASSERT_EQ(Calls("Reaction::EmitMoving"), 1);
    const contacts::Call* c = Last("Reaction::EmitMoving");
    EXPECT_EQ(c->a, 16);
    EXPECT_EQ(c->x, 3.0f);
    EXPECT_EQ(c->y, 12.0f);
    EXPECT_FLOAT_EQ(c->v[0], 1.0f);
    // The received velocity is in 64ths: (64, -128, 32) / 64 = (1, -2, 0.5).
    EXPECT_FLOAT_EQ(c->w[0], 1.0f);
    EXPECT_FLOAT_EQ(c->w[1], -2.0f);
    EXPECT_FLOAT_EQ(c->w[2], 0.5f);
    // The sparks themselves, launched at the emitter's velocity.
    ASSERT_EQ(Live(Reaction::kSpark), 3);
    // The sparks scatter around the emitter's velocity, so the tolerance is the 12 of the call
    // divided by 64, plus a little for rounding.
    EXPECT_NEAR(gSpecialFX.spark->LiveParticle(2).velocity[1], -2.0f, 12.0f / 64.0f + 1e-5f);
  }
}

// A remote car has no wheel forces to tell whether it touches the ground, so its height is
// compared with the wheel radius: 0.3 is within 0.33 and sprays, 0.4 is not. In the air the
// received skid of 1 is shown unchanged.
TEST_F(CarEffectsTest, RemoteCarOnWetGroundSpraysWithinItsWheelRadius) {
  racetest::BuildPlaneGround(0.0, 0.0, 0.0);
  gWeatherMan.onPathWetness = gWeatherMan.offPathWetness = 0.5f;
  VehicleDynamics& d = Car();
  d.SetControlMode(2, false);
  d.receivedVisualState[3] = 0x3F;
  for (AIWheel& w : d.wheels) w.radius = 0.33f;
  struct Row {
    float height;
    bool wet;
  };
  for (const Row r : {Row{0.3f, true}, Row{0.4f, false}}) {
    SCOPED_TRACE(r.height);
    // Cleared for each row, or the second would still hold the 0.5 of the first.
    d.graphics.bodySpray.spray = 0.0f;
    d.position[1] = r.height;
    d.UpdateWheelEffects();
    const WheelEffectState& e = d.graphics.wheels[0].effects;
    EXPECT_EQ(e.wetSkid, r.wet ? 0.5f : 0.0f);
    EXPECT_EQ(e.skid, r.wet ? 0.0f : 1.0f);
    EXPECT_EQ(d.graphics.bodySpray.spray, r.wet ? 0.5f : 0.0f);
  }
}

// ---- The visual state the car publishes ----

TEST_F(CarEffectsTest, VisualStateGoesOutOnChangeAndEveryFourSeconds) {
  // The rows below depend on their order, since the car remembers when and what it last sent. The
  // change made at 1.1 is held back but not lost: at 1.25 the state still differs from the one
  // sent at 1.0, so it goes then.
  gGame.sessionType = 7;
  MakeField(0);
  VehicleDynamics& d = gDynMan.slots[48].dynamics;
  d.SetSlotId(48);
  d.SetControlMode(1, false);
  struct Row {
    double clock;
    uint8_t skidByte;  // wheel 0's level of skid x 7
    bool sent;
  };
  // The first change goes at 1.0; a change 0.1 s later waits; 0.25 s goes; unchanged
  // at exactly 4.0 s waits; just past it goes; a clock set back goes at once.
  const Row rows[] = {{1.0, 1, true},    {1.1, 3, false}, {1.25, 3, true}, {5.25, 3, false},
                      {5.2501, 3, true}, {9.0, 3, false}, {3.0, 3, true},  {3.1, 5, false}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.clock);
    // Emptied for each row, so the count tells whether this one call queued a message.
    gOutgoingQueue.ResetForTest();
    gVidMan.raceClock = r.clock;
    d.graphics.wheels[0].effects.skid = r.skidByte / 7.0f;
    d.QueueVisualState();
    ASSERT_EQ(gOutgoingQueue.Count(), r.sent ? 1 : 0);
  }
  // The length rule and the header: slot 48, session 7, category 2 subtype 2.
  struct Form {
    float exhaust;
    bool emitter;
    uint32_t header;
  };
  double clock = 20.0;
  for (const Form f : {Form{0.0f, false, 0x21C201B0u}, Form{1.0f, false, 0x21C204B0u}, Form{0.0f, true, 0x21C204B0u}}) {
    gOutgoingQueue.ResetForTest();
    // More than the four seconds, so each form is sent whether or not its state has changed.
    clock += 5.0;
    gVidMan.raceClock = clock;
    d.graphics.engineEffects.flames.level = f.exhaust;
    d.graphics.emitterFlag = f.emitter;
    d.graphics.emitters[2].particles = f.emitter ? 4 : 0;
    d.QueueVisualState();
    EventMessage m;
    ASSERT_TRUE(gOutgoingQueue.Peek(&m));
    EXPECT_EQ(m.header, f.header) << std::hex << m.header;
    EXPECT_EQ(m.word1, EventMessage::FloatBits(static_cast<float>(clock)));
    // Only the message's own length is compared: the short form, used with no exhaust level and no
    // emitter, is the start of the same state.
    EXPECT_EQ(std::memcmp(m.payload, d.graphics.visualState, static_cast<size_t>(m.Length())), 0);
  }
}

// ---- The frame's sync ----

TEST_F(CarEffectsTest, SyncPosesWheelsAndLampsByControlMode) {
  // One car is synced in three modes in turn: -1 leaves the graphics and sound untouched, 2 moves
  // the wheels on from the last tick, and 1 takes the wheel angles as the model has them.
  VehicleDynamics& d = Car();
  gVidMan.frameStep = 0.5;
  for (int i = 0; i < 4; ++i) {
    d.wheels[i].position[1] = 0.1f * static_cast<float>(i + 1);
    d.wheels[i].spin = 40.0f;
    d.wheels[i].spinAngle = 40.0f;
  }
  d.steering = 0.5f;
  d.steerLock = 0.4f;
  d.brake = 0.02f;
  d.horn = true;
  d.velocity[2] = -10.0f;
  d.lastStepTime = 1.0f;

  d.SetControlMode(-1, false);
  d.SyncGraphicsAndSound(1.5f);
  EXPECT_EQ(d.graphics.wheels[0].height_m, 0.0f);
  EXPECT_FALSE(d.graphics.brakeLight);
  EXPECT_EQ(d.soundSet.SlotVolume(44), 0.0f);

  d.SetControlMode(2, false);
  d.SyncGraphicsAndSound(1.5f);
  // Half a second has passed since the last tick: -10 x (1.5 - 1.0) = -5.
  EXPECT_FLOAT_EQ(d.graphics.position[2], -5.0f);  // extrapolated from the last tick
  // steering x steerLock = 0.5 x 0.4 = 0.2, given to the front wheels. Wheel 3 is at the rear and
  // stays straight.
  EXPECT_FLOAT_EQ(d.graphics.wheels[0].steerAngle, 0.2f);
  EXPECT_FLOAT_EQ(d.graphics.wheels[3].steerAngle, 0.0f);
  // 40 + 0.5 x 40 = 60, past 50.27: reduced modulo 2 pi.
  EXPECT_NEAR(d.graphics.wheels[2].spinAngle, std::fmod(60.0f, 6.2831855f), 1e-4f);
  EXPECT_FLOAT_EQ(d.graphics.wheels[2].height_m, 0.3f);
  EXPECT_EQ(d.graphics.wheels[2].spinModel, 1);
  EXPECT_FALSE(d.graphics.brakeLight);  // a remote car's lamps come with its snapshots
  EXPECT_GT(d.soundSet.SlotVolume(44), 0.0f);

  d.SetControlMode(1, false);
  d.wheels[0].spinAngle = 1.0f;
  d.speedLimiter = 1;
  d.pitState.pitRequest = PitState::kInLane;
  d.SyncGraphicsAndSound(1.5f);
  EXPECT_TRUE(d.graphics.brakeLight);
  EXPECT_TRUE(d.graphics.limiterLamp);
  // Wheel 0 still spins at 40, so turning it again here would have given 1 + 0.5 x 40 = 21.
  EXPECT_EQ(d.graphics.wheels[0].spinAngle, 1.0f);  // the model turns its own wheels
}

// The scale is written only on each sixteenth sync, so a change of view or of place takes up to
// sixteen calls to show.
TEST_F(CarEffectsTest, BodyScaleOnEverySixteenthSyncFromTheGarageDetail) {
  VehicleDynamics& d = Car();
  gPlayerFile.garageDetail.value = 0.25f;
  TrackSpot stall;
  stall.pos[0] = 10.0f, stall.pos[2] = 20.0f;
  gAIDatabase.pitSpots.assign(1, stall);
  gDynMan.slots[0].pitStall = 0;
  struct Row {
    float dx;  // from the stall spot
    bool viewed;
    float scale;
  };
  // Within 2 m of the stall and not viewed: the garage's detail; else full.
  for (const Row r : {Row{1.5f, false, 0.25f}, Row{2.1f, false, 1.0f}, Row{0.0f, true, 1.0f}}) {
    SCOPED_TRACE(testing::Message() << r.dx << (r.viewed ? " viewed" : ""));
    gDynMan.currentSlot = r.viewed ? &gDynMan.slots[0] : nullptr;
    d.position[0] = 10.0f + r.dx;
    d.position[2] = 20.0f;
    // A value that no row expects, so both an early write and a missing one can be seen.
    d.graphics.lodMultiplier = 0.5f;
    d.syncCallCounter = 0;
    // Fifteen calls, which must leave the scale alone. The sixteenth is the one after the check.
    for (int k = 1; k < 16; ++k) d.SyncGraphicsAndSound(1.0f);
    EXPECT_EQ(d.graphics.lodMultiplier, 0.5f);  // not before the 16th call
    d.SyncGraphicsAndSound(1.0f);
    EXPECT_EQ(d.graphics.lodMultiplier, r.scale);
  }
}

// The lamp needs both the limiter and a stop that has reached the lane. It stays lit in the box
// and when the stop is done, but a mere request does not light it.
TEST_F(CarEffectsTest, PitLimiterLampAndThrottle) {
  VehicleDynamics& d = Car();
  d.speedLimiter = 1;
  d.velocity[2] = -10.0f;
  struct Row {
    int32_t phase;
    bool lit;
  };
  for (const Row r : {Row{PitState::kRequested, false}, Row{PitState::kInLane, true}, Row{PitState::kInBox, true},
                      Row{PitState::kDone, true}, Row{PitState::kNone, false}}) {
    d.pitState.pitRequest = r.phase;
    EXPECT_EQ(d.IsPitLimiterLit(), r.lit) << r.phase;
  }
  d.speedLimiter = 0;
  d.pitState.pitRequest = PitState::kInLane;
  EXPECT_FALSE(d.IsPitLimiterLit());

  // With no top-gear speed there is nothing to divide by, and the throttle must come out as 0, not
  // as infinity or NaN.
  d.topGearWheelSpeed = 0.0f;  // a degenerate car
  for (float w : {0.0f, 5.0f}) {
    d.wheelEngineSpeed = w;
    EXPECT_EQ(d.GetThrottle(), 0.0f) << w;
  }
  d.topGearWheelSpeed = 200.0f;
  d.wheelEngineSpeed = -50.0f;
  // The sign is dropped: 50 / 200 = 0.25. The next case would give 500 / 200 = 2.5 and is held to
  // 1.
  EXPECT_FLOAT_EQ(d.GetThrottle(), 0.25f);
  d.wheelEngineSpeed = 500.0f;
  EXPECT_EQ(d.GetThrottle(), 1.0f);
}

// Each call closes 8 x h = 0.08 of the gap to the target, so after n calls 0.92 to the power n of
// it is left. The first call gives -0.2 x 0.08 = -0.016, the thirtieth about -0.184.
TEST_F(CarEffectsTest, HelmetLeanSettlesTowardsTheLateralLoad) {
  VehicleDynamics& d = Car();
  const double h = 0.01;
  gVidMan.frameStep = h;
  d.accelLocal[0] = 4.0f;  // g = clamp(-0.05 x 4) = -0.2
  for (int n = 1; n <= 30; ++n) {
    d.UpdateHelmetLean();
    EXPECT_NEAR(d.graphics.helmetLean, -0.2 * (1.0 - std::pow(1.0 - 8.0 * h, n)), 1e-5) << n;
  }
  // An extreme load, -0.05 x -400 = 20 before the clamp, must never push the lean past 0.3 on its
  // way.
  d.accelLocal[0] = -400.0f;
  d.velocity[2] = -90.0f;
  for (int n = 0; n < 200; ++n) {
    d.UpdateHelmetLean();
    ASSERT_LE(std::fabs(d.graphics.helmetLean), 0.3f);
  }
}

// The surface names its own sounds: sounds[0] is played for rolling and sounds[1] for sliding,
// here slots 6 and 22. The wind is in slot 5. None of them is asked for until the car is the
// viewed one.
TEST_F(CarEffectsTest, SurfaceAndWindSoundsOfTheViewedCar) {
  TerrainSurface dry;
  dry.sounds[0] = 6;
  dry.sounds[1] = 22;
  HatCell cell;
  cell.surface = &dry;
  VehicleDynamics& d = Car();
  d.SetControlMode(2, false);
  d.wheels[0].groundCellCache = &cell;
  d.wheels[0].gripUse = 0.25f;
  d.wheels[0].maxForce = 8192.0f;
  d.wheels[0].slideSpeed = 64.0f;
  d.velocity[2] = -51.0f;  // 51 m/s against still air
  d.UpdateSurfaceSounds();
  EXPECT_EQ(d.soundSet.SlotVolume(22), 0.0f);  // not the viewed car
  EXPECT_EQ(d.soundSet.SlotVolume(5), 0.0f);

  gDynMan.currentSlot = &gDynMan.slots[0];
  gPlayerFile.otherVolumeRatio.value = 1.0f;  // the sound set's own scale for other cars
  d.UpdateSurfaceSounds();
  // Remote car: d = 0.5, h = 0.25; pitch 1.05 - 0.0625 + 64/512.
  EXPECT_FLOAT_EQ(d.soundSet.requests[22].volume, 0.25f);
  EXPECT_FLOAT_EQ(d.soundSet.requests[22].pitch, 1.05f - 0.0625f + 0.125f);
  EXPECT_EQ(d.soundSet.requests[22].priority, 2);
  // Rolling: 8192 x 32 / 262144 = 1, pitch 51/256 + 0.8.
  EXPECT_FLOAT_EQ(d.soundSet.requests[6].volume, 1.0f);
  EXPECT_FLOAT_EQ(d.soundSet.requests[6].pitch, 51.0f / 256.0f + 0.8f);
  // Wind: (51 - 2)/98 = 0.5, squared.
  EXPECT_FLOAT_EQ(d.soundSet.requests[5].volume, 0.25f);
  EXPECT_FLOAT_EQ(d.soundSet.requests[5].pitch, 51.0f / 256.0f + 0.9f);

  // The old request is wiped, so a 0 below means that the second update asked for no sliding
  // sound.
  d.soundSet.requests[22] = {};
  d.wheels[0].gripUse = 0.5f;  // at d: nothing
  d.UpdateSurfaceSounds();
  EXPECT_EQ(d.soundSet.requests[22].requested, 0);
}

// Marks are laid 0.05 m above the plane at 2.0, whatever the height of the car, and one call is
// made for each wheel.
TEST_F(CarEffectsTest, GroundContactsLayMarksJustAboveTheGround) {
  racetest::BuildPlaneGround(2.0, 0.0, 0.0);
  VehicleDynamics& d = Car();
  d.graphics.position[1] = 2.3f;
  d.wheels[1].position[0] = 1.0f;
  d.UpdateWheelGroundContacts();
  const contacts::Call* c = Last("TerrainSurface::LayTireMarks");
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(Calls("TerrainSurface::LayTireMarks"), 4);
  EXPECT_FLOAT_EQ(c->v[1], 2.05f);
  EXPECT_FLOAT_EQ(c->w[1], 1.0f);  // the ground's normal
  // With a skid reaction on the ground, a skidding wheel that moved 1 m lays a strip
  // that ends at its mark point.
  Reactions({Reaction::kSkid});
  TerrainSurface& ground = gSpecialFX.surfaces[0];
  ground.reactionCount = 1;
  ground.reactions[0] = 0;
  d.graphics.wheels[1].effects.skid = 1.0f;
  d.graphics.position[0] = 1.0f;
  // A strip runs between two mark points, so the first update is needed to give the start. Wheel 1
  // then ends at 1 + 1 = 2 m. The other wheels moved as far but have no skid level, hence one
  // strip.
  d.UpdateWheelGroundContacts();
  const std::vector<swtest::LaidStrip> strips = swtest::LiveStrips(Reaction::kSkid);
  ASSERT_EQ(strips.size(), 1u);
  EXPECT_FLOAT_EQ(strips[0].b.centre[0], 2.0f);
  EXPECT_FLOAT_EQ(strips[0].b.centre[1], 2.05f);
  EXPECT_EQ(strips[0].b.colour >> 24, 254u);
  contacts::gCalls.Clear();
  // The skid level is still set, so only the missing flag can stop the marks.
  gDynMan.slots[0].flags &= ~VehicleSlot::kOnTrack;
  d.UpdateWheelGroundContacts();
  EXPECT_EQ(Calls("TerrainSurface::LayTireMarks"), 0);
}

}  // namespace
