// The reactions at run time: creation under the detail settings, the pools, smoke,
// spray and flow, marks, sparks, rain and wall skids, the emission gates and the
// frame's phases. Random tables are fixed so that every draw is known.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "ai/weather.h"
#include "common/random.h"
#include "common/trace.h"
#include "engine/instance.h"
#include "engine/mesh.h"
#include "engine/particles.h"
#include "engine/scene.h"
#include "engine/vidman.h"
#include "presentation/Replay.h"
#include "presentation/deform.h"
#include "presentation/specialfx.h"
#include "presentation/vehgfx.h"
#include "race/dynman.h"
#include "race/event_dispatch.h"
#include "race/event_queue.h"
#include "race/vehicle_contacts.h"
#include "race/vehicle_snapshot.h"
#include "shell/game.h"
#include "shell/plrfile.h"
#include "tests/support/reactions.h"
#include "tests/support/reset_managers.h"
#include "tests/support/test_support.h"

namespace {

// Shared ground for the tests: each one drives the global managers directly, so the fixture puts
// known state into them beforehand and takes it out again afterwards. The scene is a member and
// the particle systems are hung on it, which is why the teardown has to empty them first.
class Reactions : public ::testing::Test {
 protected:
  // The reset comes first because the lines below write into globals. The directory is entered
  // before tracing opens, so that trace.txt lands where Log looks for it. The tables start with
  // uniform draws of 0.5 and signed draws of 0, which means middle values and no spread.
  void SetUp() override {
    swtest::ResetAllManagers();
    dir.Enter();
    gTrace.ReadCommandLine("trace=2", "");
    gVidMan.trackScene = &scene;
    scene.flags |= VornScene::kNoDevice;
    Tables(0.5f, 0.0f);
  }
  // Post goes first, while the scene is still set and alive, since it unhooks the particle systems
  // from it. The random tables are static state and would carry their constant values into the
  // next test if they were not put back.
  void TearDown() override {
    gSpecialFX.Post();
    gVidMan.trackScene = nullptr;
    gTrace.Close();
    Random::ResetForTest();
    swtest::ResetAllManagers();
  }
  // Every uniform draw gives u, every signed draw s.
  static void Tables(float u, float s) {
    // With one constant in the whole table a result does not depend on how many draws the code
    // makes or on their order, so expected values can be worked out by hand.
    std::vector<float> uniform(Random::kTableSize, u), sign(Random::kTableSize, s);
    Random::FillTablesForTest(uniform.data(), sign.data());
  }
  // The trace is closed before reading so that what was written is in the file, and opened again
  // so that the test can go on logging afterwards.
  std::string Log() {
    gTrace.Close();
    std::string out;
    swtest::ReadFile(dir.Join("trace.txt"), out);
    gTrace.ReadCommandLine("trace=2", "");
    return out;
  }
  // The detail setting is written before the reactions are made because the pool is sized at
  // creation; changing it later leaves the pool as it is. The reference points into the global
  // vector and goes stale once that vector is rebuilt, for example by another Make.
  Reaction& Make(int32_t type, int32_t max, int fx = 4) {
    gPlayerFile.specialFx.value = fx;
    swtest::MakeReactions(scene, {type}, max);
    return gSpecialFX.reactions[0];
  }
  // Clock and step are set separately and need not agree: a test can jump the clock by seconds
  // while the step stays 0.02. A zero step stands for a frame without travel, a negative one for
  // running backwards.
  static void At(double now, double step = 0.02) {
    gVidMan.raceClock = now;
    gVidMan.frameStep = step;
  }

  swtest::ScopedTempDir dir;
  VornScene scene;
};

}  // namespace

// ---- Creation ----

TEST_F(Reactions, PoolSizesFollowTheSettings) {
  struct Case {
    int32_t type;
    int fx, groove;
    int32_t pool;
  };
  // Dust, spark and untyped reactions are cut by a shift of 4 minus the setting, and setting 0
  // gives none: 200 becomes 200, 100, 50 and 25 at settings 4 to 1. The grooves, stripes and wall
  // skids ignore that setting and depend on the race groove switch alone, so they keep 200 or get
  // 0.
  const Case cases[] = {
      {Reaction::kDust, 0, 1, 0},       {Reaction::kDust, 1, 1, 25},      {Reaction::kDust, 2, 1, 50},
      {Reaction::kDust, 3, 1, 100},     {Reaction::kDust, 4, 1, 200},     {Reaction::kDust, 4, 0, 200},
      {Reaction::kGroove, 0, 1, 200},   {Reaction::kWetGroove, 1, 1, 200}, {Reaction::kRedStripe, 2, 1, 200},
      {Reaction::kGreenStripe, 0, 1, 200}, {Reaction::kWhiteStripe, 0, 1, 200}, {Reaction::kWallSkid, 0, 1, 200},
      {Reaction::kGroove, 4, 0, 0},     {Reaction::kWallSkid, 4, 0, 0},   {Reaction::kSpark, 0, 1, 0},
      {-1, 1, 1, 25},                   {-1, 0, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "type " << c.type << " fx " << c.fx << " groove " << c.groove);
    // The systems of the previous case are dropped before the next is made, so each size comes
    // from a fresh creation.
    gSpecialFX.Post();
    gPlayerFile.raceGroove.value = c.groove;
    Reaction& r = Make(c.type, 200, c.fx);
    EXPECT_EQ(r.PoolSize(), c.pool);
    EXPECT_EQ(r.system != nullptr, c.pool > 0);
  }
  // MAX truncates: 30 at setting 1 is 3.
  gSpecialFX.Post();
  // The shift at setting 1 is 3, so 30 / 8 = 3.75 loses its fraction.
  EXPECT_EQ(Make(Reaction::kDust, 30, 1).PoolSize(), 3);
}

TEST_F(Reactions, SystemsAreMadePassByPassAndNamedByIdentifier) {
  gPlayerFile.specialFx.value = 4;
  // Passes: FLAMES 3, DUST 2, untyped 2, SPARK 1, SKID 0, GROOVE 0 (mode 2), WALLSKID 0 (mode 1).
  swtest::MakeReactions(scene, {Reaction::kFlames, Reaction::kDust, -1, Reaction::kSpark, Reaction::kSkid,
                                Reaction::kGroove, Reaction::kWallSkid},
                        8);
  // From the head of the scene's list pass 0 comes first and pass 3 last, and inside a pass the
  // reactions keep their index order: 04, 05, 06, then 03, then 01, 02, then 00. The number in a
  // name is the index in the reactions vector, not the place in the list.
  std::vector<std::string> order;
  for (VornParticleSystem* p = scene.particle_systems; p; p = p->next) order.push_back(p->name);
  EXPECT_EQ(order, (std::vector<std::string>{"Reaction04", "Reaction05", "Reaction06", "Reaction03", "Reaction01",
                                             "Reaction02", "Reaction00"}));
  // Skid, groove and wall skid share pass 0, so the list order does not set them apart by kind;
  // their surfaces carry the mode as a depth bias instead. The call to at throws if a system has
  // no surface, so a missing one shows up as a failed test.
  auto bias = [](const Reaction& r) { return r.system->surfaces.at(0).depth_bias; };
  EXPECT_EQ(bias(gSpecialFX.reactions[5]), 2u);
  EXPECT_EQ(bias(gSpecialFX.reactions[6]), 1u);
  EXPECT_EQ(bias(gSpecialFX.reactions[4]), 0u);
}

TEST_F(Reactions, AFailedSystemIsLoggedAndStaysSilent) {
  gPlayerFile.specialFx.value = 4;
  Reaction r;
  r.type = Reaction::kSpark;
  r.maxParticles = 16;
  // The refusing flag makes creation fail on demand; together with the quads flag it gives the
  // 0x00000005 that the log line must show.
  r.particleFlags = VornParticleSystem::kRefused | VornParticleSystem::kQuads;
  std::strcpy(r.texture, "SPARK.BMP");
  std::strcpy(r.mesh, "S.MTS");
  gSpecialFX.reactions = {r};
  gSpecialFX.CreateParticleSystems(&scene);
  const std::string log = Log();
  EXPECT_NE(log.find("Could not create 16-particle system using MTS:S.MTS or BMP:SPARK.BMP with flags 0x00000005"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("VORN Error: "), std::string::npos);
  // A reaction without a system must still take calls: emission reports 0 made and Take gives -1.
  // Code that uses the result of Take as an index has to check for that value first.
  Reaction& made = gSpecialFX.reactions[0];
  EXPECT_FALSE(made.Active());
  const float p[3] = {0, 1, 0}, v[3] = {1, 0, 0};
  EXPECT_EQ(made.EmitMoving(p, 8, v, 0, nullptr, 0xFFFFFF, 0), 0);
  EXPECT_EQ(made.Take(), -1);
}

TEST_F(Reactions, PoolsAreCutPerReactionAndPerEvent) {
  gPlayerFile.specialFx.value = 4;
  gSpecialFX.reactions.clear();
  for (int i = 0; i < 18; ++i) {
    Reaction r;
    r.type = Reaction::kGroove;
    // The largest possible request tests both cuts. Each pool is first limited to the per-reaction
    // maximum and then to what the event has left, so the first sixteen use up the total and the
    // last two get nothing.
    r.maxParticles = INT32_MAX;
    gSpecialFX.reactions.push_back(r);
  }
  gSpecialFX.CreateParticleSystems(&scene);
  // The sum is held in 64 bits: if the cuts failed, eighteen requests of 2147483647 would overflow
  // 32 bits and could hide the error.
  int64_t total = 0;
  for (const Reaction& r : gSpecialFX.reactions) {
    EXPECT_LE(r.PoolSize(), Reaction::kMaxPool);
    total += r.PoolSize();
  }
  EXPECT_EQ(total, SpecialFX::kMaxEventParticles);
  EXPECT_EQ(gSpecialFX.reactions[0].PoolSize(), Reaction::kMaxPool);
  EXPECT_EQ(gSpecialFX.reactions[17].PoolSize(), 0);
  const std::string log = Log();
  EXPECT_NE(log.find("Reaction00: 2147483647 particles cut to 16384"), std::string::npos) << log;
  EXPECT_NE(log.find("Reaction16: 16384 particles cut to 0, the event's particles being used up"), std::string::npos);
}

TEST_F(Reactions, ReferencesTakeTheLastOfEachType) {
  gPlayerFile.specialFx.value = 4;
  swtest::MakeReactions(scene, {Reaction::kSpark, Reaction::kRain, Reaction::kSpark, Reaction::kWallSkid,
                                Reaction::kWhiteSmoke, Reaction::kFlames},
                        8);
  // The references point into the reactions vector. Of the two spark reactions at 0 and 2 the
  // later one wins, and a type that the event lacks stays null, so users of a reference have to
  // test it.
  EXPECT_EQ(gSpecialFX.spark, &gSpecialFX.reactions[2]);
  EXPECT_EQ(gSpecialFX.rain, &gSpecialFX.reactions[1]);
  EXPECT_EQ(gSpecialFX.wallSkid, &gSpecialFX.reactions[3]);
  EXPECT_EQ(gSpecialFX.whiteSmoke, &gSpecialFX.reactions[4]);
  EXPECT_EQ(gSpecialFX.flames, &gSpecialFX.reactions[5]);
  EXPECT_EQ(gSpecialFX.blackSmoke, nullptr);
  // Post has to clear the references together with the systems, or they would point at reactions
  // that are gone.
  gSpecialFX.Post();
  EXPECT_EQ(gSpecialFX.spark, nullptr);
  EXPECT_EQ(scene.particle_systems, nullptr);
}

// ---- Pools ----

TEST_F(Reactions, PoolCursorWrapsReusesAndKillsByMovingTheLast) {
  Reaction& r = Make(Reaction::kGroove, 4);
  std::vector<int32_t> taken;
  // Six takes from four slots: the cursor runs 0 to 3, wraps, and hands out 0 and 1 again although
  // both are alive. A reused slot keeps its place in the live list, so the count stays at 4, and
  // the cursor is left at 2.
  for (int i = 0; i < 6; ++i) taken.push_back(r.Take());
  EXPECT_EQ(taken, (std::vector<int32_t>{0, 1, 2, 3, 0, 1}));
  EXPECT_EQ(r.liveCount, 4);
  EXPECT_EQ(r.system->LiveCount(), 4);
  struct Case {
    int32_t kill;
    std::vector<int32_t> live;
  };
  // Starting from {0, 1, 2, 3}, killing 1 moves the last entry, 3, into its place and gives {0, 3,
  // 2}; killing 0 then moves 2 to the front. The repeated kill of 0 hits a dead particle and must
  // change nothing. The order of the live list therefore says nothing about age.
  const Case kills[] = {{1, {0, 3, 2}}, {0, {2, 3}}, {0, {2, 3}}, {3, {2}}, {2, {}}};
  for (const Case& c : kills) {
    r.Kill(c.kill);
    std::vector<int32_t> live(r.live.begin(), r.live.begin() + r.liveCount);
    EXPECT_EQ(live, c.live) << "kill " << c.kill;
    // The stored position is the inverse of the live list, which lets Kill find an entry without a
    // search. Moving the last entry must update it, or a later kill would remove the wrong
    // particle.
    for (int32_t k = 0; k < r.liveCount; ++k) EXPECT_EQ(r.pool[static_cast<size_t>(r.live[k])].livePosition, k);
    EXPECT_EQ(r.system->LiveCount(), r.liveCount);
  }
  EXPECT_EQ(r.Take(), 2);  // the cursor goes on where it was
}

// ---- Smoke, spray, flow ----

TEST_F(Reactions, SmokeEnvelopeSizeAndGroundBirth) {
  Reaction r;
  r.type = Reaction::kDust;
  r.maxParticles = 8;
  r.scale[0] = 1, r.scale[1] = 2, r.scale[2] = 3;
  r.growth[0] = 0.5f, r.growth[1] = 1.0f, r.growth[2] = 0.0f;
  // Attack 1, sustain 2, decay 4 (signed draws are 0: no spread).
  r.envelope_s[0] = 1, r.envelope_s[1] = 2, r.envelope_s[2] = 4;
  gPlayerFile.specialFx.value = 4;
  gSpecialFX.reactions = {r};
  gSpecialFX.CreateParticleSystems(&scene);
  Reaction& d = gSpecialFX.reactions[0];
  At(10.0);
  const float p[3] = {5, 7, 9}, v[3] = {1, 0, 2};
  // The owner -1 means that no car is tied to the smoke, and the last argument asks for birth at
  // the ground.
  d.EmitSmoke(p, v, 0.5f, 0x123456, -1, true);
  // No ground: 0.25 below the point, plus half the height; it rises at GROWTH.y / 2.
  const Particle& s = d.pool[0];
  EXPECT_FLOAT_EQ(s.origin[1], 7.0f - 0.25f + 1.0f);
  // Half of the vertical growth is just what keeps the bottom edge still: the centre is at 7.75 +
  // 0.5t and half the height is 1 + 0.5t, so the bottom stays at 6.75 while the puff grows
  // upwards.
  EXPECT_FLOAT_EQ(s.velocity[1], 0.5f);
  // The uniform draw of 0.5 picks the middle of 190 to 254, which is 222, and the level of 0.5
  // halves it to 111.
  const float peak = (190.0f + 64.0f * 0.5f) * 0.5f;
  struct Case {
    double t;
    float opacity;
  };
  // Attack runs from 0 to 1 s, sustain to 3 s and decay to 7 s. At 0.25 s a quarter of the peak is
  // reached, 27.75; at 4 s one of the four decay seconds is gone, which leaves 83.25.
  const Case cases[] = {{0.25, peak * 0.25f}, {1.0, peak}, {2.5, peak}, {3.0, peak}, {4.0, peak * 0.75f},
                        {6.0, peak * 0.25f}};
  for (const Case& c : cases) {
    // The clock jumps by uneven amounts while the frame step stays 0.02, so these values hold only
    // if the state is worked out from the age since birth and not added up frame by frame.
    At(10.0 + c.t);
    d.Update();
    ASSERT_EQ(d.liveCount, 1) << c.t;
    const float t = static_cast<float>(c.t);
    EXPECT_NEAR(s.opacity, c.opacity, 1e-3f) << c.t;
    EXPECT_NEAR(s.position[0], 5.0f + t, 1e-4f);
    EXPECT_NEAR(s.position[1], 7.75f + 0.5f * t, 1e-4f);
    EXPECT_NEAR(s.size[0], 1.0f + 0.5f * t, 1e-4f);
    EXPECT_NEAR(s.size[1], 2.0f + t, 1e-4f);
  }
  // Born at 10 with 1 + 2 + 4 seconds to live, the puff ends at 17; this is just beyond.
  At(17.01);
  d.Update();
  EXPECT_EQ(d.liveCount, 0);  // past its decay end
}

TEST_F(Reactions, FindNearMatchesABruteForceScan) {
  // The fixed seed makes a failing round repeatable.
  std::mt19937 gen(7);
  std::uniform_real_distribution<float> pos(-50.0f, 50.0f);
  std::vector<VehicleDynamics> cars(VehicleFlowOrder::kMaxCars);
  VehicleDynamics* refs[VehicleFlowOrder::kMaxCars];
  float points[VehicleFlowOrder::kMaxCars][3];
  for (int round = 0; round < 20; ++round) {
    // Round 0 has no cars at all, which the search must answer with nothing found; the other
    // rounds have from one car up to the full array.
    const int n = round == 0 ? 0 : 1 + static_cast<int>(gen() % VehicleFlowOrder::kMaxCars);
    for (int i = 0; i < n; ++i) {
      refs[i] = &cars[i];
      // Whole metres: keys and window edges are exact, so ties on the edges happen.
      points[i][0] = std::round(pos(gen)), points[i][1] = 0, points[i][2] = std::round(pos(gen));
      // Ties and keys on the window's edges.
      if (i % 7 == 3) points[i][0] = points[i - 1][0], points[i][2] = points[i - 1][2];
    }
    gVehicleFlowOrder.SetForTest(refs, points, n);
    for (int q = 0; q < 50; ++q) {
      // A car's key is x + z. Queries shifted by exactly the window's half width put a key right
      // on an edge: at key - 3 it lies on the upper edge and counts, at key + 3 it lies on the
      // lower edge and does not.
      const float key = n > 0 ? points[q % n][0] + points[q % n][2] : 0.0f;
      const float x = q % 5 == 0 ? key - 3.0f : q % 5 == 1 ? key + 3.0f : pos(gen);
      const float w = 3.0f;
      int32_t first = 0;
      // The search hands back a run inside the ordered car array: first is where it begins and the
      // return value is its length.
      const int32_t found = gVehicleFlowOrder.FindNear(x, w, first);
      std::vector<VehicleDynamics*> got(gVehicleFlowOrder.cars + first, gVehicleFlowOrder.cars + first + found);
      std::vector<VehicleDynamics*> want;
      // The reference scan spells out the window: open at the bottom, closed at the top.
      for (int i = 0; i < n; ++i) {
        const float k = points[i][0] + points[i][2];
        if (x - w < k && k <= x + w) want.push_back(refs[i]);
      }
      // The two lists come in different orders, by key and by input index, and cars with equal
      // keys have no fixed order between them. Sorting by pointer compares them as sets.
      std::sort(got.begin(), got.end());
      std::sort(want.begin(), want.end());
      ASSERT_EQ(got, want) << "round " << round << " x " << x;
    }
  }
}

TEST_F(Reactions, FlowPushRollsSmokeOverTheCar) {
  Reaction& r = Make(Reaction::kDust, 8);
  // Without growth or speed the puff keeps its height of 2 and its place, so a change in either
  // comes from the car.
  r.growth[0] = r.growth[1] = r.growth[2] = 0;
  r.scale[1] = 2.0f;
  gPlayerFile.smokeFlow.value = 1;
  VehicleDynamics car;
  car.slotId = 3;
  VehicleDynamics* refs[1] = {&car};
  // Radius 4, offset 3.1: the sphere's centre 3.1 below the flow point.
  const float flow[1][3] = {{0, 3.1f, 0}};
  gVehicleFlowOrder.SetForTest(refs, flow, 1);
  struct Case {
    float x, y;
    bool pushed;
  };
  // First case: the bottom is at 1 and the sphere's surface above x = 0.5 at 3.969, so the lift is
  // 2.969. Third case: the surface is at 0.889 and the bottom at 0.2, so the lift is only 0.689.
  // The fourth puff is above the sphere and the fifth beside it.
  const Case cases[] = {{0.5f, 2.0f, true}, {3.0f, 1.5f, true}, {3.9f, 1.2f, true}, {0.0f, 6.0f, false},
                        {4.5f, 1.0f, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.x << "," << c.y);
    r.KillAll();
    At(0.0);
    const float p[3] = {c.x, c.y, 0}, v[3] = {0, 0, 0};
    r.EmitSmoke(p, v, 1.0f, 0xFFFFFF, 48, false);
    At(0.5);
    r.Update();
    const Particle& s = r.pool[static_cast<size_t>(r.live[0])];
    // Worked by hand: bottom (x, y - 1) against the sphere at (0, 0) of radius 4.
    const float bottom = c.y - 1.0f;
    // At x = 4.5 the root is taken of a negative number and gives NaN. That does no harm here,
    // because the distance test in the next line is already false for that case.
    const float lift = std::sqrt(16.0f - c.x * c.x) - bottom;
    const bool inside = c.x * c.x + bottom * bottom < 16.0f && lift > 0.0f;
    ASSERT_EQ(inside, c.pushed);
    if (!inside) {
      EXPECT_FLOAT_EQ(s.position[1], c.y);
      EXPECT_FLOAT_EQ(s.size[1], 2.0f);
      continue;
    }
    // The puff is squashed by the lift but by no more than 1, and then placed so that its new
    // bottom rests on the sphere. For the third case the height becomes 1.311 and the centre 1.2 +
    // 0.689 - 0.344 = 1.544.
    const float g = std::min(1.0f, lift);
    EXPECT_NEAR(s.size[1], 2.0f - g, 1e-4f);
    EXPECT_NEAR(s.position[1], c.y + lift - g / 2, 1e-4f);
  }
  // The owner's own car does not push its smoke when every other car does.
  car.slotId = 48;
  // The car now has the same slot number as the smoke's owner, 48, so the position that was pushed
  // in the first case has to stay at y = 2.
  r.KillAll();
  At(0.0);
  const float p[3] = {0.5f, 2.0f, 0}, v[3] = {0, 0, 0};
  r.EmitSmoke(p, v, 1.0f, 0xFFFFFF, 48, false);
  At(0.5);
  r.Update();
  EXPECT_FLOAT_EQ(r.pool[static_cast<size_t>(r.live[0])].position[1], 2.0f);
}

TEST_F(Reactions, SmokeOwnerFollowsTheFlowSettings) {
  Reaction& r = Make(Reaction::kTireSmoke, 64);
  TerrainSurface surface;
  surface.reactionCount = 1;
  surface.reactions[0] = 0;
  struct Case {
    bool emitter, all;
    int32_t owner;
  };
  // With both flow settings on the smoke gets the owner 48, with just one of them on it gets the
  // emitting car's slot, here 5, and with neither it gets -1.
  const Case cases[] = {{true, true, 48}, {true, false, 5}, {false, true, 5}, {false, false, -1}};
  double now = 0.0;
  for (const Case& c : cases) {
    gPlayerFile.tireEmitterFlow.value = c.emitter;
    gPlayerFile.smokeFlow.value = c.all;
    WheelEffectState w;
    w.tyreSmoke = 1.0f;
    // A whole second between the cases, and a fresh wheel state in each, keep the emission spacing
    // from holding a puff back.
    now += 1.0;
    At(now);
    const float p[3] = {0, 0, 0}, v[3] = {10, 0, 0};
    surface.EmitWheelEffects(w, static_cast<float>(now), p, v, nullptr, 5);
    // The puff just made sits one slot behind the cursor. Adding the pool size before the
    // remainder keeps the index from going negative when the cursor has wrapped to 0.
    const int32_t last = (r.cursor + r.PoolSize() - 1) % r.PoolSize();
    EXPECT_EQ(r.pool[static_cast<size_t>(last)].owner, c.owner) << c.emitter << c.all;
  }
}

TEST_F(Reactions, SprayRampAndGrowth) {
  Reaction& r = Make(Reaction::kSpray, 16);
  r.rampSpeed_mps = 16;
  r.duration_s = 2.0f;
  // Written by hand, the inverse must match the duration, since nothing here derives one from the
  // other.
  r.inverseDuration = 0.5f;
  r.power = 0.5f;
  r.scale[0] = r.scale[1] = r.scale[2] = 1;
  r.growth[0] = 1, r.growth[1] = 2, r.growth[2] = 0;
  r.growthVelocity[0] = 0.1f, r.growthVelocity[1] = 0, r.growthVelocity[2] = 0;
  At(0.0);
  const float p[3] = {0, 1, 0};
  const float slow[3] = {0.5f, 0, 0};
  // At half a metre per second the wheel is too slow to throw up spray.
  r.EmitSpray(p, slow, 1.0f, 2);
  EXPECT_EQ(r.liveCount, 0);
  const float v8[3] = {8, 0, 0}, v32[3] = {0, 0, 32};
  r.EmitSpray(p, v8, 1.0f, 2);
  r.EmitSpray(p, v32, 1.0f, 2);
  const float full = 190.0f + 64.0f * 0.5f;
  // The strength rises with speed up to the ramp speed: 8 of 16 m/s gives half of 222, which is
  // 111, and 32 m/s is held at the full 222.
  EXPECT_FLOAT_EQ(r.pool[0].peak, full / 2);
  EXPECT_FLOAT_EQ(r.pool[1].peak, full);
  for (double t : {0.5, 1.0, 1.5}) {
    At(t);
    r.Update();
    // Growth follows the age fraction raised to the power. At 0.5 s this is the root of 0.25, so e
    // = 0.5 and the width is 1 + 0.5 x (1 + 0.8) = 1.9, where 0.8 is the growth added by the speed
    // of 8 m/s. The spray itself drifts at a tenth of the wheel's velocity.
    const float e = std::pow(static_cast<float>(t) / 2.0f, 0.5f);
    const Particle& s = r.pool[0];
    EXPECT_NEAR(s.size[0], 1.0f + e * (1.0f + 8.0f * 0.1f), 1e-4f) << t;
    EXPECT_NEAR(s.size[1], 1.0f + e * 2.0f, 1e-4f) << t;
    EXPECT_NEAR(s.position[0], 0.8f * static_cast<float>(t), 1e-4f) << t;
  }
}

// ---- Marks ----

TEST_F(Reactions, TireMarksStepsOpacitiesAndCorners) {
  gPlayerFile.specialFx.value = 4;
  swtest::MakeReactions(scene, {Reaction::kSkid, Reaction::kSoftSkid, Reaction::kWetSkid}, 64);
  for (Reaction& r : gSpecialFX.reactions) r.color = 0x102030;
  TerrainSurface surface;
  surface.reactionCount = 3;
  // The surface lists indices into the global reactions, not types, so these have to match the
  // order in which the reactions were made above.
  for (int i = 0; i < 3; ++i) surface.reactions[i] = i;
  WheelEffectState w;
  w.markHalfWidth_m = 0.2f;
  w.skid = 0.5f, w.softSkid = 0.3f, w.wetSkid = 1.0f;
  const float up[3] = {0, 1, 0};
  const float start[3] = {0, 0, 0};
  At(1.0);
  surface.LayTireMarks(w, start, up);  // from the origin: too short, nothing
  EXPECT_EQ(gSpecialFX.reactions[0].liveCount, 0);
  struct Case {
    float z;
    int32_t laid;  // segments per reaction after the call
  };
  // 0.1 m is not more than 0.1; 0.1001 is. 20 m moves only the point.
  const float base = 100.0f;
  const float far[3] = {0, 0, base};
  surface.LayTireMarks(w, far, up);
  EXPECT_EQ(gSpecialFX.reactions[0].liveCount, 0);
  // A step is measured from the last stored point. The one of 0.1 m lays nothing and leaves that
  // point at base, which is why 0.1002 counts in full and slow creeping still adds up to a mark.
  // The jump to 20.2 is too long to be drawn but moves the point, so the last segment starts
  // there.
  const Case cases[] = {{base + 0.1f, 0}, {base + 0.1002f, 1}, {base + 20.2f, 1}, {base + 21.0f, 2}};
  for (const Case& c : cases) {
    const float at[3] = {0, 0, c.z};
    surface.LayTireMarks(w, at, up);
    for (int k = 0; k < 3; ++k) EXPECT_EQ(gSpecialFX.reactions[static_cast<size_t>(k)].liveCount, c.laid) << c.z;
  }
  // The last segment, from z = base + 20.2 to base + 21 along +z, up y: side = z x y = -x.
  const Particle& s = gSpecialFX.reactions[0].pool[1];
  // Corners 0 and 3 lie on the edge where the segment starts, 1 and 2 on the edge where it ends,
  // each 0.2 m to one side of the centre line.
  const float want[4][3] = {{-0.2f, 0, base + 20.2f}, {-0.2f, 0, base + 21.0f}, {0.2f, 0, base + 21.0f},
                            {0.2f, 0, base + 20.2f}};
  for (int c = 0; c < 4; ++c)
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(s.corner[c][k], want[c][k], 1e-4f) << c << "," << k;
  EXPECT_EQ(s.uv[0][0], 1.0f);
  EXPECT_EQ(s.uv[1][1], 1.0f);
  EXPECT_EQ(s.uv[2][0], 0.0f);
  // round(0.5 x 254) = 127, round(0.3 x 254) = 76, round(1 x 63.5) = 64.
  EXPECT_EQ(s.cornerColour[1], 0x7F102030u);
  // 76 is 0x4C and 64 is 0x40. Wet skids use a quarter of the alpha range of the other two, so
  // even full strength stays faint.
  EXPECT_EQ(gSpecialFX.reactions[1].pool[1].cornerColour[1], 0x4C102030u);
  EXPECT_EQ(gSpecialFX.reactions[2].pool[1].cornerColour[1], 0x40102030u);
  EXPECT_EQ(gSpecialFX.reactions[0].pool[1].cornerColour[0], 0x7F102030u);  // the from-edge: last colour
  // Both ends transparent: nothing laid. A step along the normal lays nothing either.
  w.skid = 0.0f;
  // The stored colour of the previous step has to be cleared as well. With its old alpha of 0x7F
  // the segment would still be drawn, fading from the last mark to nothing.
  w.lastMarkColour[0] = 0x00102030u;
  const float next[3] = {0, 0, base + 22.0f};
  surface.LayTireMarks(w, next, up);
  EXPECT_EQ(gSpecialFX.reactions[0].liveCount, 2);
  EXPECT_EQ(gSpecialFX.reactions[1].liveCount, 3);
  // This step runs along the surface normal, so their cross product is zero and there is no side
  // direction to widen the mark. The point moves all the same, so the next step is measured from
  // up here.
  const float above[3] = {0, 1, base + 22.0f};
  surface.LayTireMarks(w, above, up);
  EXPECT_EQ(gSpecialFX.reactions[1].liveCount, 3);
  EXPECT_EQ(w.lastMark.centre[1], 1.0f);
  for (float v : {s.corner[0][0], s.corner[0][1]}) EXPECT_TRUE(std::isfinite(v));
}

TEST_F(Reactions, WetSkidsFadeAndPlaybackTrimsSkids) {
  gPlayerFile.specialFx.value = 4;
  swtest::MakeReactions(scene, {Reaction::kWetSkid, Reaction::kSkid, Reaction::kWallSkid}, 16);
  Reaction& wet = gSpecialFX.reactions[0];
  wet.duration_s = 2.0f;
  wet.inverseDuration = 0.5f;
  GrooveSection a, b;
  a.colour = 0xFE000000u;  // 1.0
  b.colour = 0x7F000000u;  // 0.5
  b.centre[2] = 1.0f;
  // The larger step of 0.1 s makes the loss on the starting edge big enough to be measured.
  At(0.0, 0.1);
  wet.EmitStrip(a, b);
  // The from-edge loses one frame step: 1 - 0.1 / 2.
  EXPECT_NEAR(wet.pool[0].startOpacity[0], 0.95f, 1e-6f);
  // Each edge fades on its own. At 0.3 s the edges are at 0.8 and 0.35, alphas 203 and 89; at 0.8
  // s they are at 0.55 and 0.1, alphas 140 and 25.
  for (double t : {0.3, 0.8}) {
    At(t);
    wet.Update();
    const float age = static_cast<float>(t);
    const uint32_t from = static_cast<uint32_t>(std::lround((0.95f - age / 2) * 254));
    const float to_left = 0.5f - age / 2;
    const uint32_t to = to_left > 0 ? static_cast<uint32_t>(std::lround(to_left * 254)) : 0;
    EXPECT_EQ(wet.pool[0].cornerColour[0] >> 24, from) << t;
    EXPECT_EQ(wet.pool[0].cornerColour[1] >> 24, to) << t;
  }
  // The stronger edge is at 0.95 - 0.975, just below zero, so nothing of the strip can be seen and
  // its slot is freed.
  At(1.95);
  wet.Update();
  EXPECT_EQ(wet.liveCount, 0);  // both ends spent

  // Playback: marks born after the replay time go; in Reverse Scan no new marks.
  Reaction& skid = gSpecialFX.reactions[1];
  Reaction& wall = gSpecialFX.reactions[2];
  for (float born : {1.0f, 2.0f, 3.0f}) {
    At(born);
    skid.EmitStrip(a, b);
    const float p[3] = {0, 1, 0}, n[3] = {1, 0, 0};
    wall.EmitParticle(p, n, 1.0f, 0xFFFFFF);
  }
  // The play time lies before the previous time, as when scanning backwards. Of the marks born at
  // 1, 2 and 3 s the last is later than 2.5 s and has to go, both for skids and for wall skids.
  gReplayManager.mode = 2;
  gReplayManager.vcr.playTime_s = 2.5f;
  gReplayManager.vcr.previousTime_s = 2.6f;
  gReplayManager.control = 3;
  gSpecialFX.Update();
  EXPECT_EQ(skid.liveCount, 2);
  EXPECT_EQ(wall.liveCount, 2);
  TerrainSurface surface;
  surface.reactionCount = 1;
  surface.reactions[0] = 1;
  WheelEffectState w;
  w.skid = 1.0f;
  // The stored point is 1 m behind the new one, far enough for a mark, so that nothing but the
  // replay control can hold it back.
  w.lastMark.centre[2] = 5.0f;
  const float at[3] = {0, 0, 6.0f}, up[3] = {0, 1, 0};
  surface.LayTireMarks(w, at, up);
  EXPECT_EQ(skid.liveCount, 2);
  // The same call now lays a segment. This also shows that the refused call left the stored point
  // at z = 5; had it moved, the step would be zero and nothing would be laid.
  gReplayManager.control = 6;
  surface.LayTireMarks(w, at, up);
  EXPECT_EQ(skid.liveCount, 3);
}

TEST_F(Reactions, WetGrooveAlphaKillsAndLaysAgain) {
  gPlayerFile.specialFx.value = 4;
  swtest::MakeReactions(scene, {Reaction::kGroove, Reaction::kWetGroove}, 16);
  GrooveSection a, b;
  b.centre[2] = 1;
  gSpecialFX.EmitReaction(Reaction::kWetGroove, a, b);
  gSpecialFX.EmitReaction(Reaction::kWetGroove, a, b);
  // The alpha reaches segments that are already laid: 0.5 x 254 = 127, which is 0x7F above the
  // white. An alpha of 0 does not hide them but frees their slots.
  gSpecialFX.SetReactionAlpha(Reaction::kWetGroove, 0.5f);
  const Reaction& wet = gSpecialFX.reactions[1];
  ASSERT_EQ(wet.liveCount, 2);
  EXPECT_EQ(wet.pool[0].cornerColour[2], 0x7FFFFFFFu);
  gSpecialFX.SetReactionAlpha(Reaction::kWetGroove, 0.0f);
  EXPECT_EQ(wet.liveCount, 0);
  // Types without a reaction are ignored.
  gSpecialFX.SetReactionAlpha(Reaction::kSpark, 0.0f);
  gSpecialFX.EmitReaction(Reaction::kSpark, a, b);
  gSpecialFX.ResetReaction(Reaction::kSpark);
}

// ---- Sparks, rain, wall skids ----

TEST_F(Reactions, SparksBounceHalvedAndRetraceBackwards) {
  Reaction& r = Make(Reaction::kSpark, 8);
  // With the spark flow off, only the ground can turn the spark round.
  gPlayerFile.sparkFlow.value = 0;
  struct Case {
    double step;
    float vy, factor;
  };
  // Forwards a fall is halved; backwards the rise into the ground is doubled.
  const Case cases[] = {{0.01, -10.0f, 0.5f}, {-0.01, 10.0f, 2.0f}};
  // Both cases travel 0.1 m downwards from 0.05 m and so end below the ground. Doubling is the
  // inverse of halving, which lets a spark retrace its bounce when time runs backwards.
  for (const Case& c : cases) {
    r.KillAll();
    At(1.0, c.step);
    const float p[3] = {0, 0.05f, 0}, v[3] = {0, c.vy, 0};
    ASSERT_EQ(r.EmitMoving(p, 1, v, 0, nullptr, 0xFFFFFF, 5.0f), 1);
    Particle& s = r.pool[static_cast<size_t>(r.live[0])];
    // Flat ground at 0 under it (no height tree: the plane is put there by hand).
    s.normal[0] = 0, s.normal[1] = 1, s.normal[2] = 0;
    s.plane = 0.0f;
    // The state after emission is overwritten so that the frame starts from exact values; a life
    // from 0 to 10 s holds the clock of 1 s whichever way the step goes.
    s.position[1] = 0.05f;
    s.birth = 0.0f;
    s.death = 10.0f;
    r.Update();
    const float dt = static_cast<float>(c.step);
    // Gravity is taken off by the size of the step in both directions. Forwards this gives
    // -10.0981 and a rebound of 5.049; backwards it gives 9.9019 and a velocity of -19.804.
    const float fallen = c.vy - std::fabs(dt) * 9.81f;
    EXPECT_NEAR(s.velocity[1], -fallen * c.factor, 1e-4f) << c.step;
    EXPECT_NEAR(s.position[1], 0.0f, 1e-6f);
  }
}

TEST_F(Reactions, RainCountsStayInThePool) {
  Reaction& r = Make(Reaction::kRain, 4096, 3);  // shift 1: 2048 drops in the pool
  ASSERT_EQ(r.PoolSize(), 2048);
  // The offsets are ground positions within 20 m of the centre, compared by their squares.
  for (const auto& o : r.rainOffsets) EXPECT_LT(o[0] * o[0] + o[1] * o[1], 400.0f);
  EXPECT_EQ(r.rainOffsets.size(), 128u);
  const float c[3] = {10, 0, 20}, v[3] = {0, 0, 0};
  struct Case {
    double step;
    float level;
    int32_t drops;
  };
  // 2.5263157 is the inverse of a drop's life, so a full pool is spent about once per life. For
  // 0.02 s that is 103.48, rounded to 103 and halved by the detail shift to 51. Level 4 counts as
  // 2. A step or level that is NaN or infinite must be refused before conversion, since turning
  // such a value into an integer is undefined, while a huge finite step is held to the pool size.
  const Case cases[] = {
      {0.02, 1.0f, static_cast<int32_t>(std::lround(2048 * 0.02 * 1.0 * 2.5263157)) >> 1},
      {0.02, 4.0f, static_cast<int32_t>(std::lround(2048 * 0.02 * 2.0 * 2.5263157)) >> 1},
      {0.0, 1.0f, 0},
      {-0.5, 1.0f, 0},
      {0.02, 0.0f, 0},
      {0.02, -1.0f, 0},
      {0.02, NAN, 0},
      {100.0, 1.0f, 2048},
      {INFINITY, 1.0f, 0},
  };
  for (const Case& cs : cases) {
    At(1.0, cs.step);
    EXPECT_EQ(r.EmitRain(c, v, cs.level), cs.drops) << cs.step << " " << cs.level;
  }
  // 8 m above the centre (shifted by 2 x signed, here 0), living 0.39583334 s.
  r.KillAll();
  At(1.0, 0.02);
  r.EmitRain(c, v, 1.0f);
  const Particle& d = r.pool[0];
  EXPECT_FLOAT_EQ(d.position[1], 8.0f);
  EXPECT_FLOAT_EQ(d.death - d.birth, 0.39583334f);
  // Rain level 0: none made, the live ones end within their life.
  gWeatherMan.rainLevel = 0.0f;
  At(1.0 + 0.39583334 + 0.001, 0.02);
  r.Update();
  EXPECT_EQ(r.liveCount, 0);
}

TEST_F(Reactions, WallSkidStampCorners) {
  Reaction& r = Make(Reaction::kWallSkid, 8);
  r.scale[0] = 2.0f, r.scale[1] = 1.0f;
  struct Case {
    float n[3];
    bool stamped;
  };
  // A normal that is zero or not finite gives no plane to lay the stamp in. Such a stamp is
  // refused before it takes a slot, as the unchanged live count shows.
  const Case cases[] = {{{1, 0, 0}, true},  {{0, 1, 0}, true},     {{0.6f, 0, 0.8f}, true},
                        {{0, 0, 0}, false}, {{NAN, 0, 1}, false}, {{INFINITY, 0, 0}, false}};
  for (const Case& c : cases) {
    const int32_t before = r.liveCount;
    const float p[3] = {1, 2, 3};
    EXPECT_EQ(r.EmitParticle(p, c.n, 0.5f, 0xABCDEF), c.stamped);
    EXPECT_EQ(r.liveCount, before + (c.stamped ? 1 : 0));
  }
  // Normal +x: a = up x n = (0,1,0) x (1,0,0) = (0,0,-1) scaled to 1; b = n x a = (0,1,0) scaled to 0.5.
  const Particle& s = r.pool[0];
  // The corners are the centre (1, 2, 3) plus a plus b, plus a minus b, minus a minus b, and minus
  // a plus b. Half the scale is used each way, so the stamp is 2 m along z and 1 m along y.
  const float want[4][3] = {{1, 2.5f, 2}, {1, 1.5f, 2}, {1, 1.5f, 4}, {1, 2.5f, 4}};
  for (int q = 0; q < 4; ++q)
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(s.corner[q][k], want[q][k], 1e-6f) << q << k;
  EXPECT_EQ(s.cornerColour[0], 0x7FABCDEFu);
  // Normal +y takes up (1,0,0): a = (1,0,0) x (0,1,0) = (0,0,1).
  EXPECT_NEAR(r.pool[1].corner[0][2], 4.0f, 1e-6f);
}

// ---- Wall skids from peers ----

namespace {

// A 2/13 record as the wall-scrape encoder writes it.
EventMessage WallSkidMessage(int32_t slot, const float p[3], const float n[3], uint8_t intensity) {
  EventMessage m;
  // The function returns a value, so the fatal assertions of the test library cannot be used in
  // it; this check reports a failure and goes on.
  EXPECT_TRUE(m.EncodeHeader(event::kVehicleEvent, 13, 28, slot, 0, event::kOrdinary));
  uint32_t wp = 0, wq = 0;
  snapshot::EncodePosition(p, &wp, &wq);
  // The payload is written byte by byte, lowest first, so it does not depend on the machine's byte
  // order. Bytes 0 to 7 hold the packed position, 8 to 10 the normal and 11 the intensity.
  for (int i = 0; i < 4; ++i) {
    m.payload[i] = static_cast<uint8_t>(wp >> (8 * i));
    m.payload[4 + i] = static_cast<uint8_t>(wq >> (8 * i));
  }
  for (int i = 0; i < 3; ++i) m.payload[8 + i] = static_cast<uint8_t>(contacts::NormalByte(n[i]));
  m.payload[11] = intensity;
  return m;
}

}  // namespace

TEST_F(Reactions, WallSkidEventsStampOnePerMessage) {
  Reaction& r = Make(Reaction::kWallSkid, 4);
  // The routes must be registered before the first message is drained, or it would find no
  // handler.
  SpecialFX::RegisterRoutes();
  struct Case {
    int32_t slot;
    float p[3], n[3];
    bool onTrack;
    int32_t stamps;
  };
  const Case cases[] = {
      {2, {120.5f, 3.25f, -340.75f}, {0.6f, 0.0f, 0.8f}, true, 1},
      {3, {-2000.0f, -50.0f, 4000.0f}, {0.0f, 1.0f, 0.0f}, true, 1},
      {4, {1, 2, 3}, {0, 0, 0}, true, 0},       // no normal: nothing, counted
      {5, {1, 2, 3}, {1, 0, 0}, false, 0},      // off the track: the route's gate
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.slot);
    r.KillAll();
    gDynMan.slots[c.slot].SetOnTrack(c.onTrack);
    // The count runs on through all cases, so each is judged by the difference. A message without
    // a normal counts as malformed, whereas one from a car off the track is dropped without being
    // counted.
    const uint64_t malformed = race_handlers::MalformedCount();
    gIncomingQueue.PostReceived(WallSkidMessage(c.slot, c.p, c.n, 255));
    // Posting only queues the message; the stamp is made while the queue is drained.
    gIncomingQueue.Drain();
    ASSERT_EQ(r.liveCount, c.stamps);
    EXPECT_EQ(race_handlers::MalformedCount() - malformed, c.slot == 4 ? 1u : 0u);
    if (c.stamps == 0) continue;
    // The stamp's centre is P within the position form's step.
    float back[3];
    uint32_t wp = 0, wq = 0;
    // Packing loses precision, so the stamp must equal the position that went through the same
    // packing exactly, but the original only to within 2 cm.
    snapshot::EncodePosition(c.p, &wp, &wq);
    snapshot::DecodePosition(wp, wq, back);
    const Particle& s = r.LiveParticle(0);
    for (int k = 0; k < 3; ++k) {
      EXPECT_EQ(s.position[k], back[k]);
      EXPECT_NEAR(s.position[k], c.p[k], 0.02f);
    }
    // Intensity 255 stands for 1.0, and full opacity is written as 254, hence 0xFE over white.
    EXPECT_EQ(s.cornerColour[0], 0xFEFFFFFFu);
  }
  EXPECT_EQ(gSpecialFX.refusedStamps, 1);
  // A flood recycles the oldest stamps in the fixed pool.
  r.KillAll();
  gDynMan.slots[2].SetOnTrack(true);
  // Fifty stamps go into four slots: the pool neither grows nor refuses, the cursor just comes
  // round again.
  for (int i = 0; i < 50; ++i) {
    const float p[3] = {static_cast<float>(i), 0, 0}, n[3] = {1, 0, 0};
    gIncomingQueue.PostReceived(WallSkidMessage(2, p, n, 100));
  }
  gIncomingQueue.Drain();
  EXPECT_EQ(r.liveCount, 4);
  EXPECT_EQ(r.PoolSize(), 4);
}

// ---- Gates ----

TEST_F(Reactions, EmissionGatesByDetailReplayAndTick) {
  struct Case {
    int fx;
    int32_t tick;
    int32_t replay;
    bool spray, dust;
  };
  // On an ordinary tick spray needs setting 2 and dust setting 3. At setting 1 both still come
  // through on tick 16 or during playback.
  const Case cases[] = {{1, 1, 0, false, false}, {2, 1, 0, true, false}, {3, 1, 0, true, true},
                        {1, 16, 0, true, true},  {1, 1, 2, true, true},  {4, 5, 0, true, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "fx " << c.fx << " tick " << c.tick << " replay " << c.replay);
    gSpecialFX.Post();
    gPlayerFile.specialFx.value = 4;
    swtest::MakeReactions(scene, {Reaction::kSpray, Reaction::kDust}, 64);
    // The reactions are made at setting 4 and the case's setting is written only afterwards. The
    // pools are then full size, so a missing puff is due to the gate and not to a small pool.
    gPlayerFile.specialFx.value = c.fx;
    gDynMan.SetSubTickForTest(c.tick);
    gReplayManager.mode = c.replay;
    gReplayManager.control = 6;
    TerrainSurface surface;
    surface.reactionCount = 2;
    surface.reactions[0] = 0, surface.reactions[1] = 1;
    WheelEffectState w;
    w.spray = 1.0f, w.dust = 1.0f;
    At(5.0);
    const float p[3] = {0, 0, 0}, v[3] = {10, 0, 0};
    surface.EmitWheelEffects(w, 5.0f, p, v, nullptr, 1);
    EXPECT_EQ(gSpecialFX.reactions[0].liveCount, c.spray ? 1 : 0);
    EXPECT_EQ(gSpecialFX.reactions[1].liveCount, c.dust ? 1 : 0);
    gReplayManager.mode = 0;
  }
}

TEST_F(Reactions, WheelPuffsOnceStandingAndEveryTickMoving) {
  Reaction& r = Make(Reaction::kDust, 256);
  TerrainSurface surface;
  surface.reactionCount = 1;
  surface.reactions[0] = 0;
  WheelEffectState standing, moving;
  standing.dust = moving.dust = 1.0f;
  // An emission time far in the past makes the first frame of both wheels emit. Each wheel keeps
  // its own time, so the two loops do not disturb each other.
  standing.lastEmissionTime = moving.lastEmissionTime = -100.0f;
  const float still[3] = {0, 0, 0};
  for (int f = 0; f < 5; ++f) {
    const float now = 0.01f * static_cast<float>(f);
    At(now);
    surface.EmitWheelEffects(standing, now, still, still, nullptr, 1);
  }
  EXPECT_EQ(r.liveCount, 1);
  for (int f = 0; f < 5; ++f) {
    const float now = 0.01f * static_cast<float>(f);
    At(now);
    const float p[3] = {1.5f * static_cast<float>(f), 0, 0}, v[3] = {150, 0, 0};
    surface.EmitWheelEffects(moving, now, p, v, nullptr, 2);
  }
  // The standing wheel gave one puff, as its five frames cover only 0.04 s. The moving one travels
  // 1.5 m a frame and gave five more, even though its frames are just as short.
  EXPECT_EQ(r.liveCount, 6);
}

TEST_F(Reactions, EngineSmokeAndFlameSpacing) {
  gPlayerFile.specialFx.value = 4;
  swtest::MakeReactions(scene, {Reaction::kWhiteSmoke, Reaction::kFlames}, 256);
  EngineEffectState e;
  e.whiteSmoke.level = 1.0f;
  e.flames.level = 1.0f;
  // The old emission times let both emitters fire in frame 0, from which the spacing is then
  // counted.
  e.whiteSmoke.lastEmissionTime = e.flames.lastEmissionTime = -100.0f;
  const float v[3] = {0, 0, 0};
  // 0.05 s a frame standing: smoke every fourth frame (more than 0.15 s), flames every
  // second frame (more than 0.06 s), each flame with a second one at setting 4.
  for (int f = 0; f < 9; ++f) {
    // Three frames make 0.15 s, which is not more than the limit, so the smoke waits for the
    // fourth.
    const float now = 0.05f * static_cast<float>(f);
    At(now);
    const float p[3] = {0, 0, 0};
    gSpecialFX.EmitEngineEffects(e, now, p, v, 1);
  }
  EXPECT_EQ(gSpecialFX.reactions[0].liveCount, 3);   // 0, 0.2, 0.4
  EXPECT_EQ(gSpecialFX.reactions[1].liveCount, 10);  // 0, .1, .2, .3, .4 twice
  EXPECT_TRUE(SpecialFX::HasEngineEffects(e));
  e.whiteSmoke.level = e.flames.level = 0;
  EXPECT_FALSE(SpecialFX::HasEngineEffects(e));
}

// ---- Frame ----

TEST_F(Reactions, PausedUpdatesOnlySmokeAndSpray) {
  gPlayerFile.specialFx.value = 4;
  swtest::MakeReactions(scene, {Reaction::kDust, Reaction::kSpark}, 8);
  At(0.0);
  const float p[3] = {0, 5, 0}, v[3] = {0, 0, 0};
  gSpecialFX.reactions[0].EmitSmoke(p, v, 1.0f, 0xFFFFFF, -1, false);
  gSpecialFX.reactions[1].EmitMoving(p, 1, v, 0, nullptr, 0xFFFFFF, 0.5f);
  // The clock jumps far beyond the life of both particles, so one that is still alive after an
  // update was not looked at. While paused this is the spark; the first update after the pause
  // ends it.
  At(100.0);
  gGame.paused = true;
  gSpecialFX.Update();
  EXPECT_EQ(gSpecialFX.reactions[0].liveCount, 0);
  EXPECT_EQ(gSpecialFX.reactions[1].liveCount, 1);
  gGame.paused = false;
  gSpecialFX.Update();
  EXPECT_EQ(gSpecialFX.reactions[1].liveCount, 0);
}

TEST_F(Reactions, VectorSum) {
  const float a[3] = {1, 2, 3}, b[3] = {0.5f, -2, 4};
  float out[3];
  // The function returns its output array, so the result can be passed straight on to another
  // call.
  EXPECT_EQ(Vector3::Sum(a, b, out), out);
  EXPECT_EQ(out[0], 1.5f);
  EXPECT_EQ(out[1], 0.0f);
  EXPECT_EQ(out[2], 7.0f);
}

// ---- Sparks and rain at a car's body ----

namespace {

// The current car at the origin, unturned unless `yaw90`, its body box 2 m wide,
// 1.2 m high and 5 m long.
VehicleDynamics& BodyCar(bool yaw90) {
  VehicleSlot& slot = gDynMan.slots[0];
  VehicleDynamics& d = slot.dynamics;
  // The turned matrix sends the car's z to world x and its x to world -z, so a box side at local x
  // = 1 stands at world z = -1.
  const float unturned[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1}, turned[9] = {0, 0, 1, 0, 1, 0, -1, 0, 0};
  std::memcpy(d.orientation, yaw90 ? turned : unturned, sizeof unturned);
  for (float& p : d.position) p = 0.0f;
  const float lo[3] = {-1.0f, 0.0f, -2.5f}, hi[3] = {1.0f, 1.2f, 2.5f};
  std::memcpy(d.graphics.bodyBoundsMin, lo, sizeof lo);
  std::memcpy(d.graphics.bodyBoundsMax, hi, sizeof hi);
  // The helper also makes this slot the current one; a test that wants another current car has to
  // change it afterwards.
  gDynMan.currentSlot = &slot;
  return d;
}

// One live particle of `r` at p moving at v, alive around now = 1 s.
Particle& Place(Reaction& r, const float p[3], const float v[3]) {
  // The slot is taken directly, without emission, so that no random spread or birth offset gets
  // in. Take must not return -1 here, so the reaction has to have a pool.
  Particle& s = r.pool[static_cast<size_t>(r.Take())];
  std::memcpy(s.position, p, 3 * sizeof(float));
  std::memcpy(s.velocity, v, 3 * sizeof(float));
  s.normal[0] = s.normal[2] = 0.0f, s.normal[1] = 1.0f;
  // The ground plane is put out of reach, so only a car's body can stop the particle.
  s.plane = -FLT_MAX;
  s.birth = 0.0f;
  s.death = 10.0f;
  return s;
}

}  // namespace

TEST_F(Reactions, SparksStopAtACarsBodyAcrossTheNearerSide) {
  Reaction& r = Make(Reaction::kSpark, 8);
  struct Case {
    int flow;
    bool current, yaw90;
    float x, z, vx;
    float endX, endZ;  // world x and z after the frame
  };
  // A zero frame step: the spark stays put and its next 1/32 s is tested against the box.
  const Case cases[] = {
      {1, true, false, -0.5f, 0.0f, 3.2f, -1.1f, 0.0f},   // path -0.5..-0.4: out past x = -1
      {1, true, false, 0.5f, 0.0f, 3.2f, 1.0f, 0.0f},     // path 0.5..0.6: out past x = +1
      {1, true, false, 3.0f, 0.0f, 3.2f, 3.0f, 0.0f},     // beside the car
      {0, true, false, 0.5f, 0.0f, 3.2f, 0.5f, 0.0f},     // no flow
      {1, false, false, 0.5f, 0.0f, 3.2f, 0.5f, 0.0f},    // the car is not the current one
      {2, true, false, 0.5f, 0.0f, 3.2f, 0.5f, 0.0f},     // 2: every car but the current one
      {3, true, false, 0.5f, 0.0f, 3.2f, 1.0f, 0.0f},     // 3: every car
      {3, true, true, 0.0f, -0.5f, 0.0f, 0.0f, -1.1f},    // turned: the car's x is world -z
  };
  // In 1/32 s a speed of 3.2 m/s covers 0.1 m, and the whole of that path is shifted out through
  // the nearer side. From -0.5 the path becomes -1.1 to -1.0, so the spark starts at -1.1; from
  // 0.5 it becomes 1.0 to 1.1, so it starts at 1.0.
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "flow " << c.flow << " x " << c.x << " z " << c.z);
    r.KillAll();
    gPlayerFile.sparkFlow.value = c.flow;
    VehicleDynamics& car = BodyCar(c.yaw90);
    // Slot 1 becomes the current car, which leaves the one at the origin in the flow order only.
    if (!c.current) gDynMan.currentSlot = &gDynMan.slots[1];
    VehicleDynamics* cars[1] = {&car};
    const float flow[1][3] = {{0, 0, 0}};
    gVehicleFlowOrder.SetForTest(cars, flow, 1);
    At(1.0, 0.0);
    const float p[3] = {c.x, 0.5f, c.z}, v[3] = {c.vx, 0.0f, c.yaw90 ? 3.2f : 0.0f};
    Particle& s = Place(r, p, v);
    r.Update();
    EXPECT_NEAR(s.position[0], c.endX, 1e-5f);
    EXPECT_NEAR(s.position[1], 0.5f, 1e-6f);
    EXPECT_NEAR(s.position[2], c.endZ, 1e-5f);
  }
}

TEST_F(Reactions, RainStopsOnACarsRoof) {
  Reaction& r = Make(Reaction::kRain, 8);
  BodyCar(false);
  struct Case {
    int flow;
    float x, endX;
  };
  // A drop at 1.0 m falling at 24 m/s came from 1.75 m: through the roof at 1.2 m.
  for (const Case& c : {Case{1, 0.5f, 1.0f}, Case{1, -0.25f, -1.0f}, Case{0, 0.5f, 0.5f}, Case{1, 1.5f, 1.5f}}) {
    // 24 / 32 = 0.75 m is the height lost since the previous position. The drop is then moved
    // sideways to the nearer edge of the roof while its height stays, so it falls on beside the
    // car; at x = 1.5 it was never above the roof.
    SCOPED_TRACE(testing::Message() << "flow " << c.flow << " x " << c.x);
    r.KillAll();
    gPlayerFile.raindropFlow.value = c.flow;
    At(1.0, 0.0);
    const float p[3] = {c.x, 1.0f, 0.0f}, v[3] = {0.0f, -24.0f, 0.0f};
    Particle& s = Place(r, p, v);
    r.Update();
    EXPECT_NEAR(s.position[0], c.endX, 1e-6f);
    EXPECT_NEAR(s.position[1], 1.0f, 1e-6f);
  }
}

// ---- The car's emitters ----

TEST_F(Reactions, EmittersLaunchSparksFromTheirTurnedPoints) {
  VehicleGraphics g;
  // Turned 90 degrees about y: local (x, y, z) lands at world (z, y, -x).
  const float m[9] = {0, 0, 1, 0, 1, 0, -1, 0, 0}, at[3] = {100, 2, 50};
  g.emitters[3].particles = 6;
  g.emitters[3].intensity = 8;
  const float point[3] = {1, 0.5f, 2}, v[3] = {4, 8, -2};
  std::memcpy(g.emitters[3].point, point, sizeof point);
  std::memcpy(g.emitters[3].velocity, v, sizeof v);
  g.emitters[9].intensity = 15;  // no particles: nothing
  EXPECT_EQ(g.UpdateEmitters(m, at, nullptr), 0);  // no spark reaction yet

  struct Case {
    int fx;
    int32_t made;
  };
  for (const Case c : {Case{4, 6}, Case{3, 3}}) {  // the detail shift halves the count
    SCOPED_TRACE(c.fx);
    gSpecialFX.Post();
    Reaction& r = Make(Reaction::kSpark, 64, c.fx);
    // The signed draws are set to 0.5 here, because the fixture's 0 would hide the spread that the
    // checks below measure.
    Tables(0.5f, 0.5f);
    At(2.0, 0.02);
    ASSERT_EQ(g.UpdateEmitters(m, at, nullptr), c.made);
    ASSERT_EQ(r.liveCount, c.made);
    // Half a signed draw of the step's travel and 1/128 of the intensity off the point.
    const float world[3] = {102, 2.5f, 49};
    for (int32_t k = 0; k < r.liveCount; ++k) {
      const Particle& s = r.LiveParticle(k);
      for (int i = 0; i < 3; ++i) {
        // For x the travel part is 0.5 x 0.02 x 4 x 0.5 = 0.02 and the intensity part 0.03125,
        // which gives 102.05125. The velocity is expected as it was written, not turned along with
        // the point, so here it is already in world axes.
        EXPECT_FLOAT_EQ(s.position[i], world[i] + 0.5f * 0.02f * v[i] * 0.5f + 8.0f / 128.0f * 0.5f) << i;
        EXPECT_FLOAT_EQ(s.velocity[i], v[i] + 8.0f / 64.0f * 0.5f) << i;
      }
      EXPECT_FLOAT_EQ(s.birth, 2.0f);
    }
  }
}

// ---- Swaying trees ----

TEST_F(Reactions, TreesSwayByTheSquareOfTheHeightAboveTheirBase) {
  std::vector<LooseVertex> v(3);
  const float pos[3][3] = {{0, 0, 0}, {1, 2, 0}, {0, 4, 1}};
  for (size_t i = 0; i < 3; ++i) std::memcpy(v[i].pos, pos[i], sizeof pos[i]);
  VornInstance in;  // owns the mesh
  in.meshes = NewLooseMesh(v, {});
  VornMesh* mesh = in.meshes;
  in.position = {10.0f, 0.0f, 5.0f};
  Tables(0.5f, 0.25f);
  SwayingTree tree;
  ASSERT_TRUE(tree.Init(&in));
  // The centre is that of the mesh's box, moved by the instance's position: half of the width of 1
  // m added to 10.
  EXPECT_FLOAT_EQ(tree.centre[0], 10.5f);
  EXPECT_FLOAT_EQ(tree.centre[1], 2.0f);
  // numpy in float32 with every signed draw 0.25: a = 0.7 + 0.5s, t = 0.5 + 0.2s (the
  // second axis turned the usual way as s >= 0.2), w = phase (2.8 + 0.4s) 2 pi / (4 + 3),
  // A = (rain 3.4 + 1 + 0.15s) 0.00094; x += A (sin w cos a - cos w t sin a) h^2,
  // z += A (sin w sin a + cos w t cos a) h^2.
  struct Step {
    float step, rain;
    float x[2], z[2];  // vertices 1 and 2
  };
  // The heights 2 and 4 m give squares of 4 and 16, so vertex 2 moves four times as far as vertex
  // 1: 0.00888 against 0.00222 along x. The second step takes the phase back to its start, and its
  // values hold only if the sway is laid over the rest positions and not added to the last
  // frame's.
  const Step steps[] = {{0.1f, 0.5f, {0.9977793f, -0.008882799f}, {0.005657929f, 1.0226318f}},
                        {-0.1f, 0.0f, {0.998424f, -0.006304036f}, {0.001455878f, 1.0058235f}}};
  for (const Step& s : steps) {
    SCOPED_TRACE(s.step);
    tree.Update(s.step, s.rain);
    const std::vector<float> p = [&] {
      std::vector<float> out;
      for (int i = 0; i < mesh->GetVertexCount(); ++i) {
        VornVertexRef r;
        mesh->LocateVertex(i, &r, nullptr);
        const VornVec3 q = r.Position();
        out.insert(out.end(), {q.x, q.y, q.z});
      }
      return out;
    }();
    EXPECT_EQ(p[0], 0.0f);  // the base does not move
    EXPECT_EQ(p[2], 0.0f);
    for (int k = 0; k < 2; ++k) {
      EXPECT_NEAR(p[3 * (k + 1)], s.x[k], 2e-6f) << k;
      // The sway is purely sideways; heights must match exactly, since they also set how far a
      // vertex moves.
      EXPECT_EQ(p[3 * (k + 1) + 1], pos[k + 1][1]) << k;
      EXPECT_NEAR(p[3 * (k + 1) + 2], s.z[k], 2e-6f) << k;
    }
  }

  // Update reaches trees within 430 m of a standing camera plus their radius only.
  SwayingTree near_tree = tree, far_tree = tree;
  // The radius is added to the distance, so the near tree's edge is 429 m away and that of the far
  // one 431 m, on either side of the limit.
  near_tree.centre[0] = 429.0f + tree.radius, far_tree.centre[0] = 431.0f + tree.radius;
  near_tree.centre[1] = near_tree.centre[2] = far_tree.centre[1] = far_tree.centre[2] = 0.0f;
  gSpecialFX.trees = {near_tree, far_tree};
  At(1.0, 0.5);
  gSpecialFX.Update();
  // The phase is used as the sign that a tree was updated: it advances by the frame step of 0.5 s
  // for the near one and stands still for the other.
  EXPECT_FLOAT_EQ(gSpecialFX.trees[0].phase, tree.phase + 0.5f);
  EXPECT_FLOAT_EQ(gSpecialFX.trees[1].phase, tree.phase);
  // These trees were set up from the instance declared in this test, which is destroyed with its
  // mesh when the test returns. None may stay in the global list after that.
  gSpecialFX.trees.clear();
}
