// Contact damage and part loss: the damage amount and radius, the exemptions, engine
// failure, aero damage, wings, body parts and wheels torn off or bent, cut tyres, and
// the fly-off pose of a lost part. Draws come from the random tables a test fills.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "common/random.h"
#include "common/trace.h"
#include "race/collision_body.h"
#include "race/collision_world.h"
#include "race/contact_calls.h"
#include "race/dynman.h"
#include "race/event_message.h"
#include "race/event_queue.h"
#include "race/loose_object.h"
#include "race/searchgrid.h"
#include "race/vehicle_dynamics.h"
#include "shell/game.h"
#include "shell/plrfile.h"
#include "tests/race/world_fixture.h"
#include "tests/support/test_support.h"
#include "vehicle/hdvehicle.h"

namespace {

// Just below the largest float, so a threshold set to it is still a finite number that no damage
// in these tests exceeds.
constexpr float kNever = 3.4e38f;
// The car sits in slot 3 but at entry 0 of the active list, so code that confused a slot with a
// list index would read the wrong car or body.
constexpr int32_t kSlot = 3;
using K = CollisionBodyKind;

// The uniform table: entry i holds 0.5 + i / 1000 (so a draw tells its place) unless
// listed; the signed table 0 unless listed.
std::vector<std::pair<int32_t, float>> gListed;
// Signed draws default to 0, which leaves the fly-off pose without jitter or sideways throw.
// Uniform entries from 0.5 upwards fail a test against a probability of 0.5 unless a lower value
// is listed for that place.
void Draws(std::vector<std::pair<int32_t, float>> uniform = {}, std::vector<std::pair<int32_t, float>> signed_values = {}) {
  std::vector<float> u(Random::kTableSize), s(Random::kTableSize, 0.0f);
  for (int32_t i = 0; i < Random::kTableSize; ++i) u[static_cast<size_t>(i)] = 0.5f + static_cast<float>(i) / 1000.0f;
  for (const auto& [i, v] : uniform) u[static_cast<size_t>(i)] = v;
  for (const auto& [i, v] : signed_values) s[static_cast<size_t>(i)] = v;
  Random::FillTablesForTest(u.data(), s.data());
  // Kept because a listed value no longer follows the 0.5 + i / 1000 pattern, so DrawsTaken has to
  // look it up here.
  gListed = uniform;
}

}  // namespace

// Fixture with one computer-driven car whose damage thresholds all start out of reach. A test
// lowers the few it needs, sets the draws, calls Hit and reads the outcome from the car, the
// recorded calls, the outgoing messages and the loose bodies. Tests with a table run TearDown and
// SetUp before each row, since damage and random position carry over from hit to hit.
class DamageTest : public racetest::WorldSceneTest {
 protected:
  void SetUp() override {
    WorldSceneTest::SetUp();
    // Both call records must start empty, because rows that run SetUp again compare absolute
    // counts.
    calls.clear();
    contacts::gCalls.Clear();
    gHDVehicle.invulnerability = gHDVehicle.autopit = false;
    AddBox("GROUND", {100, 1, 100}, {0, -0.5f, 0}, kCollTarget);
    // The ground box has to be in the scene before this line: the search grid and the collision
    // world are both built from the scene's contents.
    gSearchGrid.Build(scene());
    gCollisionWorld.Build(scene());
    // By default nobody is the local player and the car is the computer's (control mode 1).
    // MakeLocal turns both around, so it has to be called after SetUp.
    gPlayerFile.noPlayer = 1;
    // A percentage: 100 passes the impulse on as damage in full, 50 halves it.
    gPlayerFile.damageMultiplier.value = 100;
    gPlayerFile.failureRate[PlayerFile::kCurrent].value = 1;
    gPlayerFile.noAiControl.value = 0;
    gGame.racePhase = 0;
    gDynMan.activeList[0] = &gDynMan.slots[kSlot];
    gDynMan.activeCount = 1;
    gDynMan.playerIndex = 0;
    Draws();

    VehicleDynamics& c = Car();
    c.slotId = kSlot;
    c.pitState.slotId = kSlot;
    c.controlMode = 1;
    c.vehicleFileName = "FIXT.HDV";
    // Any ordinary life will do here; a failed engine on a computer car shows as this entry
    // dropping to kSmallestLife.
    c.componentLife[0] = 100.0f;
    // Current and undamaged drag start equal, so a rise of drag[2] above the base is the sign of
    // aero damage.
    c.drag[2] = c.baseFrontalDrag = 0.3f;
    c.downforce = 1000.0f;
    c.groundEffectDownforce = 400.0f;
    c.drivetrain = 0;
    // Wheels 0 and 1 are the front pair and 2 and 3 the rear pair, with the front of the car
    // towards negative z. Even numbers lie on the positive x side.
    const float wheel[4][3] = {{0.8f, 0, -1.4f}, {-0.8f, 0, -1.4f}, {0.8f, 0, 1.4f}, {-0.8f, 0, 1.4f}};
    for (int k = 0; k < 4; ++k)
      for (int i = 0; i < 3; ++i) c.wheels[k].position[i] = wheel[k][i];
    // Every threshold out of reach; a radius of 1 m; the parts far from each other.
    PhysicalParts& d = c.damageParts;
    // The reset leaves zero thresholds, which any positive damage would pass, so each one is
    // raised again below.
    d = PhysicalParts{};
    d.radiusMax = d.radiusAdd = 1.0f;
    d.engine = d.aeroMin = kNever;
    d.vertMult = 1.0f;
    d.frontWingDetach = d.rearWingDetach = d.wheelBend = d.wheelDetach = kNever;
    d.frontWingRandom = d.rearWingRandom = d.wheelRandom = 1.0f;
    // The reach test of a wing ignores x, so the wings are moved away in y and z; an offset in x
    // alone would not take them out of reach.
    const float fw[3] = {0, 0.3f, -20}, rw[3] = {0, 10, 20};
    for (int i = 0; i < 3; ++i) d.frontWingPos[i] = fw[i], d.rearWingPos[i] = rw[i];
    for (int k = 0; k < 12; ++k) {
      d.partDetach[k] = kNever;
      d.partRandom[k] = 1.0f;
      // Body parts stand at x = 30, 35, up to 85, 5 m apart, so a contact with a 1 m radius
      // reaches one of them at most until a test moves them.
      d.partPos[k][0] = 30.0f + 5.0f * static_cast<float>(k);
    }
    // Entry 0 of each pair is the threshold, entry 1 the probability that the draw has to stay
    // below.
    for (float* cut : {d.tireCutDull, d.tireCutSharp}) cut[0] = kNever, cut[1] = 1.0f;
    // Usable mass, inertia and contact values. FlyOffPoseAndPartValues expects the same numbers as
    // the defaults that replace unusable ones.
    for (PartBody* b : {&d.frontWing, &d.rearWing, &d.wheel[0], &d.wheel[1], &d.wheel[2], &d.wheel[3]})
      *b = PartBody{10, {1, 1, 1}, {2500, 60, 0.7f}};
    for (PartBody& b : d.part) b = PartBody{10, {1, 1, 1}, {2500, 60, 0.7f}};
    // Messages left over from setup or an earlier row would otherwise be counted by Posted.
    gOutgoingQueue.Discard();
  }
  // The driving aids and the random tables are global and would leak into later tests. After a
  // call from inside a test SetUp has to follow, as the framework runs TearDown once more at the
  // end.
  void TearDown() override {
    gHDVehicle.invulnerability = gHDVehicle.autopit = false;
    Random::ResetForTest();
    WorldSceneTest::TearDown();
  }

  static VehicleDynamics& Car() { return gDynMan.slots[kSlot].dynamics; }
  // The local player's car, driven by the player, with the dedicated flag clear.
  static void MakeLocal() {
    gPlayerFile.noPlayer = 0;
    Car().controlMode = 0;
  }
  // A contact at P (car axes) of impulse J along x, against `other`.
  static void Hit(const float P[3], float J, int32_t other = 9) {
    ContactRecord c;
    // The impulse is given twice, as the record's signed size and as the vector along x. A
    // negative J therefore flips both, as for the struck car of a pair.
    c.impulse = J;
    c.otherKind = other;
    Car().ApplyContactDamage(FieldVec::Of(P), {J, 0.0f, 0.0f}, c);
  }
  static uint32_t Detached() {
    // Bits 0 to 3 are the wheels, 4 the front wing, 5 the rear wing and 6 to 17 the body parts;
    // body part k is part 6 + k.
    uint32_t bits = 0;
    for (int32_t n = 0; n < VehicleGraphics::kParts; ++n)
      if (Car().graphics.partDetached[n]) bits |= 1u << n;
    return bits;
  }
  bool EngineFailed() const {
    // The two kinds of car fail differently: the player's engine is worn out through the
    // high-detail model, any other car has its component life cut to the smallest value.
    return Car().controlMode == 0 ? Count("HDVehicle::WearOutEngine") > 0
                                  : Car().componentLife[0] == VehicleDynamics::kSmallestLife;
  }
  static int32_t Noted(const char* name) { return contacts::gCalls.Count(name); }
  static contacts::Call LastNoted(const char* name) {
    contacts::Call found;
    // Runs through all kept calls without stopping, so the latest match wins; with no match a
    // default Call comes back.
    for (int32_t i = 0; i < contacts::gCalls.Kept(); ++i)
      if (std::string(contacts::gCalls.At(i).name) == name) found = contacts::gCalls.At(i);
    return found;
  }
  // How many table entries the damage drew (with Draws' values in the entries read).
  static int32_t DrawsTaken() {
    // Takes one more draw and works out its place from the value: 0.507 is entry 7, so seven were
    // taken before. It uses up that entry, so ask once per row. If two listed entries share a
    // value the first is reported, which matters only when the next unread entry is one of them.
    const float v = Random::Uniform();
    for (const auto& [i, listed] : gListed)
      if (listed == v) return i;
    return static_cast<int32_t>(std::lround((v - 0.5f) * 1000.0f));
  }
  static std::vector<EventMessage> Posted() {
    std::vector<EventMessage> out;
    EventMessage m;
    while (gOutgoingQueue.Peek(&m)) out.push_back(m);
    // Emptying the queue makes a second call return just what was sent in between.
    gOutgoingQueue.Discard();
    return out;
  }
  static CollisionBody* FlyingBody(K kind, int32_t n) {
    // Bodies of a kind lie slot by slot: 4 wheels, 2 wings or 12 body parts per car. For slot 3,
    // wheel 0 is body 12, the front wing body 6 and body part 4 body 40. The argument n counts
    // within the kind, not in the part numbers of DetachPart.
    const int32_t per = kind == K::Wheel ? 4 : kind == K::Wing ? 2 : 12;
    return gCollisionWorld.Body(kind, kSlot * per + n);
  }
};

// "Damage Multiplier" 0, the contact exactly on the radius, the body/rear-wing split
// at P.z = -1, and the fly-off speeds of a wing and of a body part.
TEST_F(DamageTest, EdgeCases) {
  // The nearest float below -1, so the two last rows differ by the smallest possible step across
  // the split.
  const float below = std::nextafter(-1.0f, -2.0f);
  struct Case {
    const char* what;
    int32_t multiplier;
    float P[3];
    float threshold;  // every part's detach, the wheels' bend and the tyre cuts'
    bool local;
    uint32_t detached;
    bool engine_failed;
    const char* aero;  // the high-detail model's aero call, or ""
    int8_t direction_x;
  } cases[] = {
      {"multiplier 0: no threshold of 0 passed", 0, {0, 0.3f, -20}, 0.0f, true, 0u, false, "HDVehicle::DamageBodyAero", 0},
      {"multiplier 100 passes them", 100, {0, 0.3f, -20}, 0.0f, true, 1u << 4, true, "HDVehicle::DamageBodyAero", 127},
      {"exactly on the radius: nothing comes off", 100, {31.0f, 0, 0}, -1.0f, false, 0u, true, "", 127},
      {"just inside it", 100, {30.999f, 0, 0}, -1.0f, false, 1u << 6, true, "", 127},
      {"P.z at -1 is rear-wing damage", 100, {0, 0, -1.0f}, kNever, true, 0u, true, "HDVehicle::DamageRearWing", 127},
      {"P.z just below -1 is body damage", 100, {0, 0, below}, kNever, true, 0u, true, "HDVehicle::DamageBodyAero", 127},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    if (c.local) MakeLocal();
    gPlayerFile.damageMultiplier.value = c.multiplier;
    PhysicalParts& d = Car().damageParts;
    // Damage must be strictly above a threshold: with multiplier 0 the damage is 0, and 0 is not
    // above 0, so the engine survives. With 100 the same threshold is passed.
    d.engine = 0.0f;
    d.aeroMin = 0.0f;
    d.aeroDiv = 0.001f;
    // The radius rows use -1 because the share of the damage falls to 0 at the radius. A share of
    // 0 would still beat -1, so the part staying on shows that distance itself rules it out.
    d.frontWingDetach = d.rearWingDetach = d.wheelBend = c.threshold;
    for (float& x : d.partDetach) x = c.threshold;
    d.tireCutDull[0] = d.tireCutSharp[0] = c.threshold;
    Draws({{0, 0.0f}, {1, 0.0f}});
    Hit(c.P, 1000.0f);
    EXPECT_EQ(Detached(), c.detached);
    // No wheel or tyre may react. In the rows at z = -20 and x = 31 the wheels are out of reach;
    // in the rows near z = -1 the front wheels are only 0.89 m away, but their thresholds are
    // kNever.
    EXPECT_EQ(Noted("HDVehicle::BendWheel") + Noted("HDCorner::CutTire"), 0);
    EXPECT_EQ(EngineFailed(), c.engine_failed);
    EXPECT_EQ(Noted("HDVehicle::DamageBodyAero") + Noted("HDVehicle::DamageRearWing"), c.aero[0] ? 1 : 0);
    if (c.aero[0]) {
      EXPECT_EQ(Noted(c.aero), 1);
    }
    // The dent is sent above AeroMin whatever the multiplier; with 0 it has no direction.
    const std::vector<EventMessage> sent = Posted();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].Category(), 2);
    EXPECT_EQ(sent[0].Subtype(), 7);
    EXPECT_EQ(sent[0].Length(), 10);
    EXPECT_EQ(sent[0].Slot(), kSlot);
    // Payload byte 3 is the x component of the dent's direction as a signed byte: an impulse
    // straight along +x gives 127.
    EXPECT_EQ(static_cast<int8_t>(sent[0].payload[3]), c.direction_x);
  }

  // Thrown up at 5 m/s: a wing whatever the car's speed, a body part with 0.3 of it.
  Car().velocity[0] = 30.0f, Car().velocity[2] = -40.0f;
  // This is still the car of the last row: local, multiplier 100 and its part thresholds at
  // kNever, so just the two parts lowered here can come off.
  PhysicalParts& d = Car().damageParts;
  d.frontWingDetach = d.partDetach[0] = 0.0f;
  // Body part 0 is put on the front wing's mount so that one contact tears off both.
  d.partPos[0][0] = 0.0f, d.partPos[0][1] = 0.3f, d.partPos[0][2] = -20.0f;
  // The wing's test reads entry 0, its pose uses entries 1 to 6, and the body part's test reads
  // entry 7. Signed draws stay 0, so the speeds below carry no random share.
  Draws({{0, 0.0f}, {7, 0.0f}});
  const float P[3] = {0, 0.3f, -20};
  Hit(P, 1000.0f);
  ASSERT_EQ(Detached(), (1u << 4) | (1u << 6));
  const PModelBody& wing = FlyingBody(K::Wing, 0)->Loose()->body;
  const PModelBody& part = FlyingBody(K::Part, 0)->Loose()->body;
  EXPECT_EQ(wing.velocity.x, 0.0);
  EXPECT_EQ(wing.velocity.y, 5.0);
  EXPECT_EQ(wing.velocity.z, 0.0);
  // 0.3 x 30 = 9 along x and 0.3 x -40 = -12 along z; the upward 5 is added whole.
  EXPECT_FLOAT_EQ(static_cast<float>(part.velocity.x), 9.0f);
  EXPECT_FLOAT_EQ(static_cast<float>(part.velocity.y), 5.0f);
  EXPECT_FLOAT_EQ(static_cast<float>(part.velocity.z), -12.0f);
}

// The local player's car with its aids, and a computer-driven car in race phases 1
// and 3, take no damage; a remote car is never damaged here.
TEST_F(DamageTest, Exemptions) {
  struct Case {
    const char* what;
    int32_t mode;
    bool player_takes_part;
    int32_t phase;
    bool invulnerable, in_stall, autopit;
    bool damaged;
  } cases[] = {
      {"computer car, phase 0", 1, false, 0, false, false, false, true},
      {"computer car, phase 1", 1, false, 1, false, false, false, false},
      {"computer car, phase 2", 1, false, 2, false, false, false, true},
      {"computer car, phase 3", 1, false, 3, false, false, false, false},
      {"remote car", 2, false, 0, false, false, false, false},
      {"player, no aids", 0, true, 0, false, false, false, true},
      {"player in phase 1", 0, true, 1, false, false, false, true},
      {"player, invulnerable", 0, true, 0, true, false, false, false},
      {"player under the computer, invulnerable", 1, true, 0, true, false, false, false},
      {"player in the stall with autopit", 0, true, 0, false, true, true, false},
      {"player in the stall without autopit", 0, true, 0, false, true, false, true},
      {"player out of the stall with autopit", 0, true, 0, false, false, true, true},
      {"no local player: the aids are nobody's", 0, false, 0, true, true, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    // Who is local follows from this flag and the player index, not from the control mode. That is
    // why the player's car keeps its invulnerability while the computer drives it, and why the
    // aids protect nobody when there is no player.
    gPlayerFile.noPlayer = c.player_takes_part ? 0 : 1;
    Car().controlMode = c.mode;
    gGame.racePhase = c.phase;
    gHDVehicle.invulnerability = c.invulnerable;
    gHDVehicle.autopit = c.autopit;
    Car().pitState.standIns.inStall = c.in_stall;
    // With AeroMin at 0 any hit that is not exempt raises the drag and sends a dent, so these two
    // signs tell whether damage was taken at all.
    Car().damageParts.aeroMin = 0.0f;
    Car().damageParts.aeroDiv = 0.001f;
    const float P[3] = {0, 0, 0};
    Hit(P, 1000.0f);
    EXPECT_EQ(Car().drag[2] > Car().baseFrontalDrag, c.damaged);
    EXPECT_EQ(Posted().size(), c.damaged ? 1u : 0u);
  }
}

TEST_F(DamageTest, DamageAboveEngineFailsIt) {
  // Damage is the size of J times the multiplier over 100: 50 % of 2100 is 1050 and fails the
  // engine at 1000, while 50 % of 1900 is 950 and does not. With multiplier 0 even 1e9 gives
  // nothing.
  struct Case {
    int32_t multiplier;
    float J;
    bool failed;
  } cases[] = {{100, 1100.0f, true}, {100, 900.0f, false}, {50, 2100.0f, true}, {50, 1900.0f, false}, {0, 1.0e9f, false},
               // The struck car of a pair holds the impulse negated: its size counts.
               {100, -1100.0f, true}, {100, -900.0f, false}, {50, -2100.0f, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.multiplier << " % of " << c.J);
    TearDown();
    SetUp();
    gPlayerFile.damageMultiplier.value = c.multiplier;
    Car().damageParts.engine = 1000.0f;
    // Low enough for every row's unscaled impulse to pass, the smallest being 900, so one message
    // is expected each time, also with multiplier 0.
    Car().damageParts.aeroMin = 500.0f;
    Car().damageParts.aeroDiv = 0.001f;
    const float P[3] = {0, 0, 0};
    Hit(P, c.J);
    EXPECT_EQ(EngineFailed(), c.failed);
    // Above AeroMin either car gets its dent, pointing along its own impulse.
    const std::vector<EventMessage> sent = Posted();
    ASSERT_EQ(sent.size(), 1u);
    const int8_t along = static_cast<int8_t>(sent[0].payload[3]);
    // With multiplier 0 the direction is 0 and has no sign to compare.
    if (c.multiplier > 0) {
      EXPECT_EQ(along > 0 ? 1.0f : -1.0f, std::copysign(1.0f, c.J));
    }
  }
}

// Base frontal drag 0.3, downforce 1000, ground-effect downforce 400; a hit at the
// car's centre with a = 1000 x AeroDiv, repeated.
TEST_F(DamageTest, AeroDamage) {
  // Each hit adds 0.225 x a to the drag, up to 0.75: with a = 0.3 it goes 0.3, 0.3675, 0.435,
  // 0.5025. Once the drag is high enough, a hit moves the downforce halfway to the ground-effect
  // value, (1000 + 400) / 2 = 700, then 550. Above 0.6 it becomes 400 outright. The damage level
  // rises to 1 with the first such step, and a level of 2 stays.
  struct Case {
    float a;
    int32_t hits;
    float downforce_before, level_before;
    float drag, downforce, level;
  } cases[] = {
      {0.3f, 2, 1000, 0, 0.435f, 1000, 0},  {0.3f, 3, 1000, 0, 0.5025f, 700, 1},
      {0.3f, 4, 1000, 0, 0.57f, 550, 1},    {0.3f, 5, 1000, 0, 0.6375f, 400, 1},
      {0.3f, 8, 1000, 0, 0.75f, 400, 1},    {0.5f, 1, 1000, 0, 0.4125f, 1000, 0},
      {0.5f, 2, 1000, 0, 0.525f, 700, 1},   {0.5f, 3, 1000, 0, 0.6375f, 400, 1},
      {1.0f, 1, 1000, 0, 0.525f, 700, 1},   {1.0f, 2, 1000, 0, 0.75f, 400, 1},
      {1.0f, 3, 1000, 0, 0.75f, 400, 1},    {1.0f, 1, 1000, 2, 0.525f, 700, 2},
      // Halfway only ever lowers the downforce; past base + 0.3 it takes the ground effect's.
      {0.5f, 2, 300, 0, 0.525f, 300, 1},    {0.5f, 3, 300, 0, 0.6375f, 400, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "a " << c.a << " x " << c.hits << ", downforce " << c.downforce_before);
    TearDown();
    SetUp();
    Car().downforce = c.downforce_before;
    Car().damageLevel = c.level_before;
    Car().damageParts.aeroMin = 0.0f;
    // The hit is 1000, so this divisor makes the product with the damage exactly a.
    Car().damageParts.aeroDiv = c.a / 1000.0f;
    // Makes sure the pit menu's damage item does not already have two choices; otherwise the check
    // after the hits would prove nothing.
    ASSERT_NE(Car().pitState.menu.items[PitMenu::kDamage].setting.count, 2);
    const float P[3] = {0, 0, 0};
    for (int32_t i = 0; i < c.hits; ++i) Hit(P, 1000.0f);
    EXPECT_NEAR(Car().drag[2], c.drag, 1e-5f);
    EXPECT_NEAR(Car().downforce, c.downforce, 1e-3f);
    EXPECT_EQ(Car().damageLevel, c.level);
    // The tables are rebuilt once per hit, also for hits that find the drag already at its limit.
    EXPECT_EQ(Count("VehicleDynamics::BuildAIPerformanceTables"), c.hits);
    EXPECT_EQ(Car().pitState.menu.items[PitMenu::kDamage].setting.count, 2);
  }
  // At AeroMin or below: no aero damage, no dent, no pit indicator.
  TearDown();
  SetUp();
  // Equal to the impulse, and the comparison is strict, so this hit leaves no mark. The drag can
  // then be compared exactly, as it was never written.
  Car().damageParts.aeroMin = 1000.0f;
  Car().damageParts.aeroDiv = 0.001f;
  const float P[3] = {0, 0, 0};
  Hit(P, 1000.0f);
  EXPECT_EQ(Car().drag[2], 0.3f);
  EXPECT_TRUE(Posted().empty());
  EXPECT_NE(Car().pitState.menu.items[PitMenu::kDamage].setting.count, 2);
}

// Wings and body parts: reach, share of the damage against Detach, the draw against
// Random. D = 1000, radius 1 m.
TEST_F(DamageTest, WingAndBodyPartDetachment) {
  // A part's share of the damage is D x (1 - distance² / radius²). At 0.5 m that is 1000 x 0.75 =
  // 750, which passes a Detach of 749 but not 751. The draw must then be strictly below Random.
  // The draw count tells how far it got: 0 means no random test, 1 means tested and kept, 7 means
  // lost, with six more draws for the pose.
  struct Case {
    const char* what;
    int32_t part;
    float mount[3];
    float P[3];
    float detach, chance, draw;
    bool off;
    int32_t draws;
  } cases[] = {
      {"front wing: the x offset is not counted", 4, {0, 0.3f, -2}, {5, 0.3f, -2}, 0, 0.5f, 0.25f, true, 7},
      {"rear wing: the x offset is not counted", 5, {0, 0.9f, 2}, {-3, 0.9f, 2.5f}, 700, 0.5f, 0.25f, true, 7},
      {"rear wing out of reach in y", 5, {0, 0.9f, 2}, {0, 2.0f, 2}, 0, 0.5f, 0.25f, false, 0},
      {"a body part counts x", 8, {0, 0.3f, -2}, {5, 0.3f, -2}, 0, 0.5f, 0.25f, false, 0},
      {"share above Detach", 6, {0, 0, 0}, {0.5f, 0, 0}, 749, 0.5f, 0.25f, true, 7},
      {"share not above Detach: no draw", 6, {0, 0, 0}, {0.5f, 0, 0}, 751, 0.5f, 0.25f, false, 0},
      {"draw not below Random", 17, {0, 0, 0}, {0, 0, 0.5f}, 0, 0.25f, 0.25f, false, 1},
      {"draw below Random", 17, {0, 0, 0}, {0, 0, 0.5f}, 0, 0.25f, 0.2499f, true, 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    PhysicalParts& d = Car().damageParts;
    // Part numbers 4 and 5 are the wings; from 6 on they are body parts, whose arrays start at 0.
    float* mount = c.part == 4 ? d.frontWingPos : c.part == 5 ? d.rearWingPos : d.partPos[c.part - 6];
    for (int i = 0; i < 3; ++i) mount[i] = c.mount[i];
    if (c.part == 4) d.frontWingDetach = c.detach, d.frontWingRandom = c.chance;
    if (c.part == 5) d.rearWingDetach = c.detach, d.rearWingRandom = c.chance;
    if (c.part >= 6) d.partDetach[c.part - 6] = c.detach, d.partRandom[c.part - 6] = c.chance;
    Draws({{0, c.draw}});
    Hit(c.P, 1000.0f);
    EXPECT_EQ(Detached(), c.off ? 1u << c.part : 0u);
    CollisionBody* body = c.part < 6 ? FlyingBody(K::Wing, c.part - 4) : FlyingBody(K::Part, c.part - 6);
    // A body with an active index is in flight; a part still on the car has a negative one.
    EXPECT_EQ(body->activeIndex >= 0, c.off);
    if (c.off) {
      EXPECT_EQ(body->postState, CollisionBody::kTornOff);
    }
    EXPECT_EQ(DrawsTaken(), c.draws);
  }
}

// A part already off is not tested again: the next draw goes to the next part in reach.
TEST_F(DamageTest, ADetachedPartIsNeverTestedAgain) {
  PhysicalParts& d = Car().damageParts;
  for (float& x : d.partPos[0]) x = 0.0f;
  d.partDetach[0] = d.partDetach[1] = 0.0f;
  d.partRandom[0] = d.partRandom[1] = 0.5f;
  // Losing part 0 takes entries 0 to 6, so entry 7 is the first draw of the second hit. Were part
  // 0 tested again it would use up the 0.1, and part 1 would get a later default above 0.5 and
  // stay on.
  Draws({{0, 0.1f}, {7, 0.1f}});
  const float P[3] = {0, 0, 0.1f};
  Hit(P, 1000.0f);
  ASSERT_EQ(Detached(), 1u << 6);
  // Moved into reach only now, so that the first hit could not take it. Part 0 is still in reach
  // as well, which makes the second hit a real test of the skip.
  for (float& x : d.partPos[1]) x = 0.0f;
  Hit(P, 1000.0f);
  EXPECT_EQ(Detached(), (1u << 6) | (1u << 7));
  EXPECT_EQ(Noted("VehicleDynamics::DetachPart"), 2);
}

// The part the graphics call the radiator cover takes the grille tape with it.
TEST_F(DamageTest, LosingTheRadiatorCoverLosesTheGrilleTape) {
  PhysicalParts& d = Car().damageParts;
  // Part number 8, which is body part 2 in the damage arrays.
  Car().graphics.watchedPart = 6 + 2;
  PitMenuItem& tape = Car().pitState.menu.items[PitMenu::kGrilleTape];
  tape.setting.count = 3;
  tape.setting.index = tape.reference = 2;
  for (int k : {1, 2}) {
    for (float& x : d.partPos[k]) x = 0.0f;
    d.partDetach[k] = 0.0f;
    d.partRandom[k] = 1.0f;
  }
  // The two parts are set 10 m apart so each hit takes one. Losing the unwatched part first shows
  // that the tape survives any other loss.
  d.partPos[2][0] = 10.0f;
  const float near1[3] = {0, 0, 0.1f}, near2[3] = {10, 0, 0.1f};
  Hit(near1, 1000.0f);
  ASSERT_EQ(Detached(), 1u << 7);
  EXPECT_EQ(tape.setting.count, 3);
  Hit(near2, 1000.0f);
  ASSERT_EQ(Detached(), (1u << 7) | (1u << 8));
  // A single choice at index 0 is left: the tape can no longer be set at the stop.
  EXPECT_EQ(tape.setting.count, 1);
  EXPECT_EQ(tape.setting.index, 0);
  EXPECT_EQ(Car().pitState.standIns.lastAdjustment[0], 29.0f);
}

// A wheel hit at its centre takes the whole damage amount, w = D = 1000.
TEST_F(DamageTest, WheelsBendOrComeOff) {
  // The bend is (w - Bend) / (Detach - Bend), at most 1. With 600 and 1400 that is 400 / 800 =
  // 0.5; with 200 and 600 it would be 2 and is held at 1. Equal thresholds leave nothing to divide
  // by, so no bend is applied.
  struct Case {
    const char* what;
    bool local;
    int32_t drivetrain, wheel;
    float bend, detach, chance, draw;
    float bent;  // the high-detail model's bend, or -1 for none
    bool off, engine_failed;
  } cases[] = {
      {"between Bend and Detach: bent", true, 0, 0, 600, 1400, 1, 0.1f, 0.5f, false, false},
      {"not above Bend: untouched", true, 0, 0, 1001, 1400, 1, 0.1f, -1, false, false},
      {"above Detach, draw not below Random: bent fully", true, 0, 1, 200, 600, 0.5f, 0.5f, 1.0f, false, false},
      {"no span between Bend and Detach: no bend", true, 0, 1, 600, 600, 0.5f, 0.5f, -1, false, false},
      {"a computer car's bend stays off the high-detail model", false, 0, 0, 600, 1400, 1, 0.1f, -1, false, false},
      {"rear drive loses wheel 2: engine fails", false, 0, 2, 200, 600, 0.5f, 0.25f, -1, true, true},
      {"rear drive loses wheel 0", false, 0, 0, 200, 600, 0.5f, 0.25f, -1, true, false},
      {"four-wheel drive loses wheel 0", false, 1, 0, 200, 600, 0.5f, 0.25f, -1, true, true},
      {"front drive loses wheel 1", false, 2, 1, 200, 600, 0.5f, 0.25f, -1, true, true},
      {"front drive loses wheel 3", false, 2, 3, 200, 600, 0.5f, 0.25f, -1, true, false},
      {"the player loses wheel 3", true, 0, 3, 200, 600, 0.5f, 0.25f, -1, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    if (c.local) MakeLocal();
    // 0 drives the rear wheels, 1 all four and 2 the front ones. Losing a driven wheel fails the
    // engine; a computer car that loses an undriven one keeps it.
    Car().drivetrain = c.drivetrain;
    PhysicalParts& d = Car().damageParts;
    d.wheelBend = c.bend, d.wheelDetach = c.detach, d.wheelRandom = c.chance;
    Draws({{0, c.draw}});
    // The contact lies on the wheel's own position, so the distance is 0 and nothing is taken off
    // the damage.
    Hit(Car().wheels[c.wheel].position, 1000.0f);
    EXPECT_EQ(Noted("HDVehicle::BendWheel"), c.bent >= 0.0f ? 1 : 0);
    if (c.bent >= 0.0f) {
      EXPECT_EQ(LastNoted("HDVehicle::BendWheel").a, c.wheel);
      EXPECT_FLOAT_EQ(LastNoted("HDVehicle::BendWheel").x, c.bent);
    }
    EXPECT_EQ(Detached(), c.off ? 1u << c.wheel : 0u);
    EXPECT_EQ(FlyingBody(K::Wheel, c.wheel)->activeIndex >= 0, c.off);
    EXPECT_EQ(EngineFailed(), c.engine_failed);
    // A lost wheel retires the car with reason 6 and raises the damage level to 2; bending changes
    // neither.
    EXPECT_EQ(gDynMan.slots[kSlot].scoring.retireReason, c.off ? 6 : 0);
    EXPECT_EQ(Car().damageLevel, c.off ? 2.0f : 0.0f);
    EXPECT_EQ(Noted("HDVehicle::DetachPart"), c.off && c.local ? 1 : 0);
    EXPECT_EQ(Count("SelectTracksideCamera"), c.off && c.local ? 1 : 0);
  }
  // "No AI Control" keeps the player's view.
  TearDown();
  SetUp();
  MakeLocal();
  // Same loss as in the rows above, but with this option on, the camera is not moved to the
  // trackside.
  gPlayerFile.noAiControl.value = 1;
  Car().damageParts.wheelBend = 200, Car().damageParts.wheelDetach = 600, Car().damageParts.wheelRandom = 0.5f;
  Draws({{0, 0.25f}});
  Hit(Car().wheels[0].position, 1000.0f);
  EXPECT_EQ(Detached(), 1u);
  EXPECT_EQ(Count("SelectTracksideCamera"), 0);
}

// The tyre cut: the sharp pair against a torn-off wing or part (kinds 4, 5), the dull
// one otherwise, drawn after the bend and loss test for every car, cut only on the
// player's.
TEST_F(DamageTest, TyreCuts) {
  // The wheel's share is 1000 again, so 900 is passed and 1001 is not. A failed threshold takes no
  // draw, a passed one takes one even on a computer car, so the random sequence does not depend on
  // who is driving.
  struct Case {
    const char* what;
    bool local;
    int32_t other;
    float dull, sharp;  // thresholds; both pairs' probability 0.5
    bool bends;         // Bend 200, Detach 600, Random 0.5 (else out of reach)
    std::vector<std::pair<int32_t, float>> draws;
    bool cut;
    int32_t draws_taken;
  } cases[] = {
      {"a wall: the dull pair", true, 9, 900, kNever, false, {{0, 0.25f}}, true, 1},
      {"a car: the dull pair", true, 6, 900, kNever, false, {{0, 0.25f}}, true, 1},
      {"a loose wheel: the dull pair", true, 3, 900, kNever, false, {{0, 0.25f}}, true, 1},
      {"a wing: the sharp pair, not passed", true, 4, 900, kNever, false, {{0, 0.25f}}, false, 0},
      {"a wing: the sharp pair", true, 4, kNever, 900, false, {{0, 0.25f}}, true, 1},
      {"a part: the sharp pair", true, 5, kNever, 900, false, {{0, 0.25f}}, true, 1},
      {"share not above the threshold", true, 9, 1001, kNever, false, {{0, 0.25f}}, false, 0},
      {"draw not below the probability", true, 9, 900, kNever, false, {{0, 0.5f}}, false, 1},
      {"a computer car draws but is not cut", false, 9, 900, kNever, false, {{0, 0.25f}}, false, 1},
      {"after the bend test", true, 9, 900, kNever, true, {{0, 0.9f}, {1, 0.25f}}, true, 2},
      {"after the wheel came off", true, 9, 900, kNever, true, {{0, 0.25f}, {7, 0.25f}}, true, 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    if (c.local) MakeLocal();
    PhysicalParts& d = Car().damageParts;
    d.tireCutDull[0] = c.dull, d.tireCutDull[1] = 0.5f;
    d.tireCutSharp[0] = c.sharp, d.tireCutSharp[1] = 0.5f;
    // 1000 is above Detach, so the loss test draws first. With 0.9 the wheel stays and the cut
    // reads entry 1, two draws in all. With 0.25 it comes off, the pose takes entries 1 to 6 and
    // the cut reads entry 7, eight in all.
    if (c.bends) d.wheelBend = 200, d.wheelDetach = 600, d.wheelRandom = 0.5f;
    Draws(c.draws);
    Hit(Car().wheels[2].position, 1000.0f, c.other);
    EXPECT_EQ(Noted("HDCorner::CutTire"), c.cut ? 1 : 0);
    if (c.cut) {
      EXPECT_EQ(LastNoted("HDCorner::CutTire").a, 2);
    }
    EXPECT_EQ(DrawsTaken(), c.draws_taken);
  }
}

TEST_F(DamageTest, DetachPart) {
  // A retire reason already set is kept, as 3 is here. The damage level is only ever raised: to 2
  // by a wheel, to 1 by a wing, not at all by a body part. Numbers outside 0 to 17 are ignored.
  struct Case {
    int32_t part;
    int32_t reason_before;
    float level_before;
    bool local;
    uint32_t detached;
    int32_t reason;
    float level;
    bool wing_effects;
  } cases[] = {
      {2, 0, 0, false, 1u << 2, 6, 2, false}, {2, 3, 1, true, 1u << 2, 3, 2, false},
      {4, 0, 0, false, 1u << 4, 0, 1, true},  {5, 0, 2, false, 1u << 5, 0, 2, true},
      {9, 0, 0, false, 1u << 9, 0, 0, false}, {17, 0, 0, false, 1u << 17, 0, 0, false},
      {18, 0, 0, false, 0u, 0, 0, false},     {-1, 0, 0, false, 0u, 0, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "part " << c.part);
    TearDown();
    SetUp();
    if (c.local) MakeLocal();
    gDynMan.slots[kSlot].scoring.retireReason = c.reason_before;
    Car().damageLevel = c.level_before;
    Car().DetachPart(c.part);
    EXPECT_EQ(Detached(), c.detached);
    EXPECT_EQ(gDynMan.slots[kSlot].scoring.retireReason, c.reason);
    EXPECT_EQ(Car().damageLevel, c.level);
    EXPECT_EQ(Noted("HDVehicle::DetachPart"), c.local ? 1 : 0);
    // Losing a wing drops the downforce straight to the ground-effect value, without the halfway
    // steps of contact damage, and rebuilds the AI tables.
    EXPECT_EQ(Car().downforce, c.wing_effects ? 400.0f : 1000.0f);
    EXPECT_EQ(Count("VehicleDynamics::BuildAIPerformanceTables"), c.wing_effects ? 1 : 0);
    EXPECT_EQ(Car().pitState.menu.items[PitMenu::kDamage].setting.count == 2, c.wing_effects);
  }
}

// The fly-off pose: at the mount point turned with the car, jittered by 0.2 x three
// signed draws, thrown with (2 s1, 2 s2 + 5, 2 s3) of three more; the body part's
// own loose-object values, or the defaults for unusable ones (with one line).
TEST_F(DamageTest, FlyOffPoseAndPartValues) {
  VehicleDynamics& car = Car();
  // Turned a quarter about y: car x is world -z, car z world x.
  const float R[9] = {0, 0, 1, 0, 1, 0, -1, 0, 0};
  for (int i = 0; i < 9; ++i) car.orientation[i] = R[i];
  const float pos[3] = {10, 1, 20}, ang[3] = {0.1f, 1.5707964f, 0.2f}, vel[3] = {4, 0, -8};
  for (int i = 0; i < 3; ++i) car.position[i] = pos[i], car.angles[i] = ang[i], car.velocity[i] = vel[i];
  // Becomes the loose body's step time; with the parts duration of 10 its life ends at 42.5 + 10 =
  // 52.5.
  car.lastStepTime = 42.5f;
  gPlayerFile.partsDuration.value = 10.0f;
  PhysicalParts& d = car.damageParts;
  const float mount[3] = {0.5f, 0.3f, -2.0f};
  for (int i = 0; i < 3; ++i) d.partPos[4][i] = mount[i];
  d.partDetach[4] = 0.0f;
  // Values unlike those SetUp gives the other parts, so the checks below would notice if another
  // part's entry were used.
  d.part[4] = PartBody{7, {2, 3, 4}, {3000, 50, 0.6f}};
  // Uniform and signed draws advance the same position: the detach test uses entry 0, so the pose
  // reads signed entries 1 to 3 for the jitter and 4 to 6 for the throw.
  Draws({{0, 0.0f}}, {{1, 0.5f}, {2, -0.25f}, {3, 1.0f}, {4, -1.0f}, {5, 0.5f}, {6, 0.25f}});
  Hit(mount, 1000.0f);
  ASSERT_EQ(Detached(), 1u << 10);
  CollisionBody* body = FlyingBody(K::Part, 4);
  const LooseObject& o = *body->Loose();
  // R x mount = (-2, 0.3, -0.5); jitter (0.1, -0.05, 0.2).
  EXPECT_FLOAT_EQ(static_cast<float>(o.body.position.x), 10.0f - 2.0f + 0.1f);
  EXPECT_FLOAT_EQ(static_cast<float>(o.body.position.y), 1.0f + 0.3f - 0.05f);
  EXPECT_FLOAT_EQ(static_cast<float>(o.body.position.z), 20.0f - 0.5f + 0.2f);
  // The throw is 2 x (-1, 0.5, 0.25) with 5 added to y, so (-2, 6, 0.5), plus 0.3 x the car's
  // velocity (4, 0, -8) = (1.2, 0, -2.4). Both the throw and the jitter are added in world axes,
  // not turned with the car.
  EXPECT_FLOAT_EQ(static_cast<float>(o.body.velocity.x), -2.0f + 1.2f);
  EXPECT_FLOAT_EQ(static_cast<float>(o.body.velocity.y), 6.0f);
  EXPECT_FLOAT_EQ(static_cast<float>(o.body.velocity.z), 0.5f - 2.4f);
  EXPECT_EQ(o.body.angularVelocity.x, 0.0);
  EXPECT_EQ(o.body.angularVelocity.y, 0.0);
  EXPECT_EQ(o.body.angularVelocity.z, 0.0);
  EXPECT_EQ(o.stepTime, 42.5f);
  EXPECT_EQ(o.lifeEnd, 52.5f);
  EXPECT_EQ(o.body.mass, 7.0);
  EXPECT_EQ(o.body.inertia.y, 3.0);
  EXPECT_EQ(o.stiffness, 3000.0);
  EXPECT_EQ(o.damping, 50.0);
  EXPECT_FLOAT_EQ(static_cast<float>(o.friction), 0.6f);
  EXPECT_EQ(body->postState, CollisionBody::kTornOff);

  // Values that are not positive and finite would make a NaN body: the defaults, one line.
  const float nan = std::nanf("");
  const float inf = INFINITY;
  // Each row spoils one value: zero, negative, infinite or NaN.
  struct Bad {
    const char* what;
    PartBody values;
  } bad[] = {
      {"mass 0", {0, {1, 1, 1}, {2500, 60, 0.7f}}},
      {"negative inertia", {10, {1, -1, 1}, {2500, 60, 0.7f}}},
      {"stiffness 0", {10, {1, 1, 1}, {0, 60, 0.7f}}},
      {"infinite mass", {inf, {1, 1, 1}, {2500, 60, 0.7f}}},
      {"NaN damping", {10, {1, 1, 1}, {2500, nan, 0.7f}}},
      {"infinite friction", {10, {1, 1, 1}, {2500, 60, inf}}},
  };
  for (const Bad& b : bad) {
    SCOPED_TRACE(b.what);
    TearDown();
    SetUp();
    Car().damageParts.part[4] = b.values;
    for (int i = 0; i < 3; ++i) Car().damageParts.partPos[4][i] = 0.0f;
    Car().damageParts.partDetach[4] = 0.0f;
    // Started after SetUp, so the text holds what the hit itself writes.
    StartTrace();
    const float P[3] = {0, 0, 0};
    Hit(P, 1000.0f);
    const std::string log = TraceText();
    // Unusable values do not keep the part on the car; it still flies off, with the default
    // values.
    ASSERT_EQ(Detached(), 1u << 10);
    const LooseObject& l = *FlyingBody(K::Part, 4)->Loose();
    EXPECT_EQ(l.body.mass, 10.0);
    EXPECT_EQ(l.body.inertia.x, 1.0);
    EXPECT_EQ(l.body.inertia.y, 1.0);
    EXPECT_EQ(l.stiffness, 2500.0);
    EXPECT_EQ(l.damping, 60.0);
    EXPECT_FLOAT_EQ(static_cast<float>(l.friction), 0.7f);
    EXPECT_NE(log.find("FIXT.HDV"), std::string::npos) << log;
    // The line names the part by its overall number, 6 + 4 = 10, together with the vehicle file.
    EXPECT_NE(log.find("part 10"), std::string::npos) << log;
    size_t lines = 0;
    // Counts how often the part is mentioned; a second report for the same loss would make it 2.
    for (size_t at = log.find("part 10"); at != std::string::npos; at = log.find("part 10", at + 1)) ++lines;
    EXPECT_EQ(lines, 1u) << log;
  }
}
