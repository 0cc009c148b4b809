// Car contacts: walls through the probes, other cars through their body instances,
// loose objects through the car's box; impulses, pushes, sounds, sparks, wall-scrape
// events and the remote cars' nudges.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "ai/ai_db.h"
#include "ai/aiw_writer.h"
#include "ai/steward.h"
#include "ai/waypoint.h"
#include "common/byte_order.h"
#include "common/random.h"
#include "common/rotation.h"
#include "engine/actor.h"
#include "engine/instance.h"
#include "engine/material.h"
#include "engine/mesh.h"
#include "engine/mts_writer.h"
#include "engine/probes.h"
#include "engine/scene.h"
#include "engine/vidman.h"
#include "net/NetComm.h"
#include "presentation/specialfx.h"
#include "race/collision_world.h"
#include "race/dynman.h"
#include "race/event_message.h"
#include "race/event_queue.h"
#include "race/loose_object.h"
#include "race/searchgrid.h"
#include "race/state_interpolator.h"
#include "race/step_probe.h"
#include "race/vehicle_contacts.h"
#include "race/vehicle_snapshot.h"
#include "shell/plrfile.h"
#include "tests/engine/engine_fixture.h"
#include "tests/support/reset_managers.h"
#include "tests/support/test_support.h"
#include "tools/trackgen/oval.h"
#include "vehicle/hdvehicle.h"

namespace {

using V3 = std::array<float, 3>;

// The car of the tests: a box 1.8 wide, 1.2 high, 4.8 long about its position,
// its 13 probes from the centre to its lower and upper corners, its front and rear
// (4, 5), its sides (6, 7) and its roof (12). Car axes: x left, y up, z rearward.
constexpr float kHalf[3] = {0.9f, 0.6f, 2.4f};
constexpr float kProbeEnds[13][3] = {
    {0.8f, -0.3f, -2.4f}, {-0.8f, -0.3f, -2.4f}, {0.8f, -0.3f, 2.4f}, {-0.8f, -0.3f, 2.4f},
    {0.0f, -0.3f, -2.4f}, {0.0f, -0.3f, 2.4f},   {0.9f, -0.3f, 0.0f}, {-0.9f, -0.3f, 0.0f},
    {0.8f, 0.4f, -2.4f},  {-0.8f, 0.4f, -2.4f},  {0.8f, 0.4f, 2.4f},  {-0.8f, 0.4f, 2.4f},
    {0.0f, 0.6f, 0.0f}};

// Triangles of a box about c with half sizes h, each facing out (the engine's plane
// is (c - a) x (b - a): a probe hits from the side the normal points to).
void AddBox(MtsSurfaceDesc& s, std::vector<std::array<uint16_t, 3>>& tris, const V3& c, const V3& h) {
  const uint16_t base = static_cast<uint16_t>(s.vertices.size());
  for (int k = 0; k < 8; ++k) {
    MtsVertex v;
    for (int i = 0; i < 3; ++i) v.pos[i] = c[i] + ((k >> i) & 1 ? h[i] : -h[i]);
    s.vertices.push_back(v);
  }
  // Faces by corner bits, wound so that (c - a) x (b - a) points away from the centre.
  const int faces[6][4] = {{0, 2, 6, 4}, {1, 5, 7, 3}, {0, 4, 5, 1}, {2, 3, 7, 6}, {0, 1, 3, 2}, {4, 6, 7, 5}};
  for (const auto& f : faces) {
    for (const auto& t : {std::array<int, 3>{f[0], f[1], f[2]}, std::array<int, 3>{f[0], f[2], f[3]}}) {
      float p[3][3];
      for (int k = 0; k < 3; ++k)
        for (int i = 0; i < 3; ++i) p[k][i] = s.vertices[base + t[k]].pos[i];
      float e1[3], e2[3], n[3], mid[3];
      for (int i = 0; i < 3; ++i) e1[i] = p[2][i] - p[0][i], e2[i] = p[1][i] - p[0][i];
      n[0] = e1[1] * e2[2] - e1[2] * e2[1], n[1] = e1[2] * e2[0] - e1[0] * e2[2], n[2] = e1[0] * e2[1] - e1[1] * e2[0];
      for (int i = 0; i < 3; ++i) mid[i] = (p[0][i] + p[1][i] + p[2][i]) / 3.0f - c[i];
      const bool out = n[0] * mid[0] + n[1] * mid[1] + n[2] * mid[2] > 0.0f;
      const uint16_t a = base + t[0], b = base + t[1], d = base + t[2];
      tris.push_back(out ? std::array<uint16_t, 3>{a, b, d} : std::array<uint16_t, 3>{a, d, b});
    }
  }
}

MtsMeshDesc MeshOf(const MtsSurfaceDesc& s, const std::vector<std::array<uint16_t, 3>>& tris, const char* material) {
  MtsMeshDesc m;
  MtsMaterialDesc mat;
  mat.name = material;
  m.materials.push_back(mat);
  m.surfaces.push_back(s);
  for (const auto& t : tris) m.AddTriangle(0, t[0], t[1], t[2]);
  return m;
}

// The one slot whose sound the car asked for, -1 for none, -2 for several.
int RequestedSlot(const VehicleSoundSet& set) {
  int found = -1;
  for (int i = 0; i < vsound::kSlotCount; ++i)
    if (set.requests[i].requested) found = found == -1 ? i : -2;
  return found;
}
void ClearRequests(VehicleSoundSet& set) {
  for (SoundRequest& r : set.requests) r = SoundRequest{};
}

}  // namespace

class VehicleContactsTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    swtest::ResetAllManagers();
    contacts::gCalls.Clear();
    gDynMan.activeCount = 0;
    gDynMan.playerIndex = DynMan::kMaxActive - 1;  // no local player's car
    ASSERT_EQ(VornEngine::Create(&engine_, nullptr, 0, 0, VornEngine::kInitNoDisplay), 0);
    scene_ = std::make_unique<VornScene>();
    VornEngine::LinkScene(scene_.get());
    MtsSurfaceDesc s;
    std::vector<std::array<uint16_t, 3>> tris;
    AddBox(s, tris, {0, 0, 0}, {kHalf[0], kHalf[1], kHalf[2]});
    Write("CARBOX.MTS", MeshOf(s, tris, "CARBODY"));
  }
  void TearDown() override {
    for (VehicleSlot& s : gDynMan.slots) s.dynamics.graphics.bodyInstance = nullptr;
    gVidMan.trackScene = nullptr;
    swtest::ResetAllManagers();
    scene_.reset();
    EngineTest::TearDown();
  }
  void Write(const std::string& file, const MtsMeshDesc& m) {
    std::vector<uint8_t> bytes;
    std::string error;
    ASSERT_TRUE(BuildMts(m, bytes, &error)) << error;
    WriteBytes(file, bytes);
  }
  VornInstance* Load(const char* name, const char* file, uint32_t flags, bool coll_target) {
    auto* in = new VornInstance();
    scene_->AppendLoose(in);
    EXPECT_EQ(in->Load(name, file), 0) << VornEngine::LastErrorText();
    in->flags |= flags;
    in->SetCollTarget(coll_target);
    if (in->meshes) in->meshes->Prepare(0);
    return in;
  }
  // A wall x = const facing `side` (-1: towards -x), from z0 to z1 in segments of
  // `segment` metres (one instance each), 2 m high from y = -0.6.
  std::vector<VornInstance*> AddWall(const char* name, float x, float side, float z0, float z1, float segment,
                                     const char* material = "WALL") {
    std::vector<VornInstance*> out;
    int n = 0;
    for (float z = z0; z < z1 - 1e-3f; z += segment, ++n) {
      const float len = std::fmin(segment, z1 - z);
      MtsSurfaceDesc s;
      for (const V3& p : {V3{x, -0.6f, z}, V3{x, 1.4f, z}, V3{x, 1.4f, z + len}, V3{x, -0.6f, z + len}}) {
        MtsVertex v;
        for (int i = 0; i < 3; ++i) v.pos[i] = p[i];
        s.vertices.push_back(v);
      }
      // (c - a) x (b - a) of (0, 1, 2) is -x for this order; mirrored for +x.
      std::vector<std::array<uint16_t, 3>> tris;
      if (side < 0) tris = {{0, 1, 2}, {0, 2, 3}};
      else tris = {{0, 2, 1}, {0, 3, 2}};
      const std::string inst = std::string(name) + std::to_string(n);
      Write(inst + ".MTS", MeshOf(s, tris, material));
      out.push_back(Load(inst.c_str(), (inst + ".MTS").c_str(), 0, true));
    }
    return out;
  }
  // A quad (a, b, c, d) as one collision target facing (c - a) x (b - a).
  VornInstance* AddQuad(const char* name, const V3& a, const V3& b, const V3& c, const V3& d, uint32_t flags = 0) {
    MtsSurfaceDesc s;
    for (const V3& p : {a, b, c, d}) {
      MtsVertex v;
      for (int i = 0; i < 3; ++i) v.pos[i] = p[i];
      s.vertices.push_back(v);
    }
    std::vector<std::array<uint16_t, 3>> tris = {{0, 1, 2}, {0, 2, 3}};
    Write(std::string(name) + ".MTS", MeshOf(s, tris, name));
    return Load(name, (std::string(name) + ".MTS").c_str(), flags, true);
  }
  static void SetSurface(const std::vector<VornInstance*>& instances, TerrainSurface* surface) {
    for (VornInstance* in : instances)
      for (VornSurface& s : in->meshes->surfaces)
        if (s.material) s.material->SetExtraData(kSurfaceExtraDataKey, surface);
  }
  // Slot `slot` as a car of the tests at p, heading yaw (0: forward along -z), world
  // velocity v and mode; active, not live (its model does not step here).
  VehicleDynamics& Car(int32_t slot, const V3& p, float yaw, const V3& v, float mass = 1500.0f, int32_t mode = 1) {
    VehicleSlot& s = gDynMan.slots[slot];
    VehicleDynamics& d = s.dynamics;
    s.slotId = slot;
    s.flags = VehicleSlot::kActive | VehicleSlot::kOnTrack;
    d.slotId = slot;
    d.controlMode = mode;
    d.mass = mass;
    d.inverseMass = 1.0f / mass;
    const float inertia[3] = {mass * 0.8f, mass * 0.9f, mass * 0.3f};
    for (int i = 0; i < 3; ++i) d.inertia[i] = inertia[i], d.inverseInertia[i] = 1.0f / inertia[i];
    d.angles[0] = 0.0f, d.angles[1] = yaw, d.angles[2] = 0.0f;
    EulerToMatrix(d.angles, d.orientation);
    for (int i = 0; i < 3; ++i) d.position[i] = p[i], d.velocity[i] = v[i], d.angularVelocity[i] = 0.0f;
    for (int i = 0; i < 3; ++i)
      d.localVelocity[i] = d.orientation[i] * v[0] + d.orientation[3 + i] * v[1] + d.orientation[6 + i] * v[2];
    for (int n = 0; n < 13; ++n)
      for (int i = 0; i < 3; ++i) d.probeEnds[n][i] = kProbeEnds[n][i];
    for (int i = 0; i < 3; ++i) {
      d.probeCentreLocal[i] = d.probeShift[i] = d.graphics.originOffset[i] = 0.0f;
      d.graphics.bodyMin[i] = -kHalf[i], d.graphics.bodyMax[i] = kHalf[i];
    }
    d.probeHalfSize = 0.9f;
    d.bodyRadius = 1.0f;
    d.lastStepTime = 1.0f;
    d.lastWallTestPosition[0] = 1.0e18f;
    d.damageParts.wallSkidThresh = 3.4e38f;
    d.damageParts.aeroMin = 3.4e38f;  // no dent events among the contacts' own messages
    if (!d.graphics.bodyInstance) {
      const std::string name = "CAR" + std::to_string(slot);
      VornInstance* body = Load(name.c_str(), "CARBOX.MTS", VornInstance::kMovable, false);
      ProbeSegment probes[13];
      for (int n = 0; n < 13; ++n)
        for (int i = 0; i < 3; ++i) probes[n].start[i] = 0.0f, probes[n].end[i] = kProbeEnds[n][i];
      body->CreateCollisionProbes(probes, 13);
      body->SetSpecialValue(VornInstance::kSpecial1, slot);
      d.graphics.bodyInstance = body;
    }
    d.UpdateProbeCentre();
    d.SyncGraphicsPose();
    bool listed = false;
    for (int32_t i = 0; i < gDynMan.activeCount; ++i) listed |= gDynMan.activeList[i] == &s;
    if (!listed) gDynMan.activeList[gDynMan.activeCount++] = &s;
    gCollisionWorld.AddVehicle(d);
    return d;
  }
  // The world built from the scene, the cars filed in the grid.
  void BuildWorld() {
    gVidMan.trackScene = scene_.get();
    // The event's end empties the grid before the next world is built.
    gSearchGrid.Clear();
    gSearchGrid.Build(scene_.get());
    gCollisionWorld.Build(scene_.get());
  }
  // The cars' spheres as a slot's restart makes them, then one collision step.
  void File(float t = 1.0f) {
    for (int32_t i = 0; i < gDynMan.activeCount; ++i) gCollisionWorld.RefreshVehicleBody(gDynMan.activeList[i]->dynamics);
    gCollisionWorld.Step(t);
  }

  VornEngine* engine_ = nullptr;
  std::unique_ptr<VornScene> scene_;
};

// ---- The wall-scrape event's fields, worked by hand ----

TEST(VehicleContactsScrape, TraceCentreOnVerticalTriangles) {
  // The wall x = 5 faces -x: t1 runs along +z, t2 up. The trace is 2 wide and 1 high.
  const FieldVec wide[3] = {{5, 0, 0}, {5, 0, 10}, {5, 1, 0}};
  const FieldVec narrow[3] = {{5, 0, 2}, {5, 0, 3}, {5, 1, 2}};
  const FieldVec n{-1, 0, 0};
  const struct {
    const char* what;
    const FieldVec* tri;
    V3 point, want;
  } kRows[] = {
      {"inside, top clamped", wide, {5, 0.8f, 3}, {4.95f, 0.5f, 3}},
      {"inside, below the top", wide, {5, 0.2f, 3}, {4.95f, 0.2f, 3}},
      {"near the start edge", wide, {5, 0.2f, 0.3f}, {4.95f, 0.2f, 1.0f}},
      {"near the far edge", wide, {5, 0.2f, 9.5f}, {4.95f, 0.2f, 9.0f}},
      {"narrow: centred", narrow, {5, 0.2f, 2.2f}, {4.95f, 0.2f, 2.5f}},
      {"narrow, far side: centred", narrow, {5, 0.2f, 2.9f}, {4.95f, 0.2f, 2.5f}},
  };
  for (const auto& r : kRows) {
    SCOPED_TRACE(r.what);
    const FieldVec out = contacts::WallScrapeCentre(r.tri, FieldVec::Of(r.point.data()), n, 2.0f, 1.0f);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(out[i], r.want[i], 1e-5f) << i;
  }
  // A floor-like normal takes (1, 0, 0) as its helper axis and stays finite.
  EXPECT_TRUE(contacts::WallScrapeCentre(wide, wide[0], {0, 1, 0}, 2.0f, 1.0f).IsFinite());
}

TEST(VehicleContactsScrape, NormalAndIntensityBytes) {
  const struct {
    float c;
    int want;
  } kNormal[] = {{0.0f, 0}, {1.0f, 127}, {-1.0f, -127}, {1.5f, 127}, {-2.0f, -127}, {0.5f, 64},
                 {-0.5f, -64}, {1e30f, 127}, {-INFINITY, -127}, {NAN, 0}};
  for (const auto& r : kNormal) EXPECT_EQ(contacts::NormalByte(r.c), r.want) << r.c;
  const struct {
    float J, T;
    int want;
  } kIntensity[] = {{40, 40, 0},   {120, 40, 255}, {1e30f, 40, 255}, {80, 40, 127},
                    {0.7f, 0.2f, 127}, {NAN, 40, 0}, {10, 40, 0},  {INFINITY, 40, 255}};
  for (const auto& r : kIntensity) EXPECT_EQ(contacts::ScrapeIntensityByte(r.J, r.T), r.want) << r.J << " " << r.T;
}

// ---- Two cars on a pair tick, printed for the numpy check ----

class VehicleContactsMomentum : public VehicleContactsTest {
 protected:
  static std::string List(const float* v, int n) {
    std::string out;
    char buf[32];
    for (int i = 0; i < n; ++i) {
      std::snprintf(buf, sizeof buf, "%s%.9g", i ? "," : "", static_cast<double>(v[i]));
      out += buf;
    }
    return out;
  }
  static void PrintCar(const char* tag, const VehicleDynamics& d) {
    std::printf("CAR %s m=%.9g inv=%.9g I=%s R=%s p=%s vl=%s w=%s\n", tag, static_cast<double>(d.mass),
                static_cast<double>(d.inverseMass), List(d.inverseInertia, 3).c_str(), List(d.orientation, 9).c_str(),
                List(d.position, 3).c_str(), List(d.localVelocity, 3).c_str(), List(d.angularVelocity, 3).c_str());
  }
  static void PrintAfter(const char* tag, const VehicleDynamics& d) {
    std::printf("AFTER %s m=%.9g v=%s w=%s\n", tag, static_cast<double>(d.mass), List(d.velocity, 3).c_str(),
                List(d.angularVelocity, 3).c_str());
  }
  // Car A meets car B head-on, a little off centre and turning; both computer-driven.
  void Meet(const char* name, float mass_a, float mass_b) {
    VehicleDynamics& a = Car(0, {0, 0, 0}, 0.0f, {1.0f, 0.0f, -20.0f}, mass_a);
    VehicleDynamics& b = Car(1, {0.3f, 0, -4.7f}, 3.14159265f, {0.0f, 0.0f, 18.0f}, mass_b);
    for (VehicleDynamics* d : {&a, &b}) d->probeHalfSize = 2.5f, d->bodyRadius = 2.6f;
    a.angularVelocity[1] = 0.2f;
    BuildWorld();
    File();
    ASSERT_EQ(gDynMan.SubTick() % gCollisionWorld.aiPairInterval, 0);
    std::printf("MOMENTUM %s\n", name);
    PrintCar("A", a);
    PrintCar("B", b);
    float pa[3], pb[3];
    for (int i = 0; i < 3; ++i) pa[i] = a.mass * a.velocity[i] + b.mass * b.velocity[i];
    a.ResolveVehicleContacts();
    const int32_t n = contacts::PoolCount();
    EXPECT_GE(n, 2);
    for (int32_t i = 0; i < n; ++i) {
      const ContactRecord& c = contacts::PoolRecord(i);
      EXPECT_EQ(c.otherKind, 6);
      EXPECT_EQ(c.otherBody, gCollisionWorld.CarBody(1));  // the other car's body, and no surface
      EXPECT_EQ(c.wallSurface, nullptr);
      std::printf("CONTACT probe=%d point=%s normal=%s\n", c.probe, List(c.point.data(), 3).c_str(), List(c.normal.data(), 3).c_str());
    }
    PrintAfter("A", a);
    PrintAfter("B", b);
    for (int i = 0; i < 3; ++i) pb[i] = a.mass * a.velocity[i] + b.mass * b.velocity[i];
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(pb[i], pa[i], 1e-5f * (mass_a + mass_b) * 20.0f) << i;
    // The closing speed fell and the pair pushed apart.
    EXPECT_LT(std::fabs(a.velocity[2] - b.velocity[2]), 38.0f);
    EXPECT_EQ(contacts::gCalls.Count("Commentary::OnVehicleContact", 0), n);
    EXPECT_EQ(contacts::gCalls.Count("AIDriver::ReactToContact", 0), n);
    EXPECT_EQ(contacts::gCalls.Count("AIDriver::ReactToContact", 1), n);
  }
};

TEST_F(VehicleContactsMomentum, equal) { Meet("equal", 1500.0f, 1500.0f); }
TEST_F(VehicleContactsMomentum, one_to_three) { Meet("one_to_three", 1000.0f, 3000.0f); }

// ---- Into a segmented wall ----

namespace {
// Heading (yaw) of a car whose forward axis (-z) points along (dx, 0, dz).
float YawToward(float dx, float dz) { return std::atan2(-dx, -dz); }
}  // namespace

TEST_F(VehicleContactsTest, IntoASegmentedWallTheCarEndsAtThePlaneAndStaysOnTheTrackSide) {
  // Walls at x = +-6 facing the track, in 4 m segments.
  constexpr float kWall = 6.0f;
  AddWall("WALLR", kWall, -1.0f, -200.0f, 200.0f, 4.0f);
  AddWall("WALLL", -kWall, 1.0f, -200.0f, 200.0f, 4.0f);
  const struct {
    float speed, angle_deg;
  } kRows[] = {{10, 90}, {40, 90}, {80, 90}, {10, 30}, {40, 30}, {80, 30}};
  for (const auto& r : kRows) {
    SCOPED_TRACE(testing::Message() << r.speed << " m/s at " << r.angle_deg << " degrees");
    const float a = r.angle_deg * 3.14159265f / 180.0f;
    const float dir[3] = {std::sin(a), 0.0f, -std::cos(a)};
    VehicleDynamics& d = Car(0, {0, 0, 0}, YawToward(dir[0], dir[2]), {r.speed * dir[0], 0, r.speed * dir[2]});
    d.probeHalfSize = 2.5f, d.bodyRadius = 2.6f;
    // Feelers at the centre of gravity's height: the lower ends level with it.
    for (int n = 0; n < 8; ++n) d.probeEnds[n][1] = 0.0f;
    // The probe nearest the wall starts 5 cm short of it.
    float reach = 0.0f;
    for (const auto& e : d.probeEnds) {
      float w[3];
      for (int i = 0; i < 3; ++i) w[i] = d.orientation[3 * i] * e[0] + d.orientation[3 * i + 1] * e[1] + d.orientation[3 * i + 2] * e[2];
      reach = std::fmax(reach, w[0]);
    }
    d.position[0] = kWall - reach - 0.05f;
    d.lastWallTestPosition[0] = 1e18f;
    gCollisionWorld.ResetForTest();
    gSearchGrid.ResetForTest();
    gCollisionWorld.AddVehicle(d);
    BuildWorld();
    bool hit = false;
    for (int tick = 0; tick < 60; ++tick) {
      for (int i = 0; i < 3; ++i) d.position[i] += d.velocity[i] * 0.025f;
      d.SyncGraphicsPose();
      File(1.0f + 0.025f * static_cast<float>(tick));
      d.ResolveVehicleContacts();
      const int32_t n = contacts::PoolCount();
      if (n > 0 && !hit) {
        hit = true;
        for (int32_t i = 0; i < n; ++i) EXPECT_EQ(contacts::PoolRecord(i).otherKind, 9);
        // The deepest probe end lies on the wall's plane (x = 6).
        float deepest = -1e9f;
        for (const auto& e : d.probeEnds) {
          float x = d.position[0];
          for (int k = 0; k < 3; ++k) x += d.orientation[k] * e[k];
          deepest = std::fmax(deepest, x);
        }
        EXPECT_NEAR(deepest, kWall, 1e-3f);
        if (r.angle_deg == 90) {
          EXPECT_NEAR(d.velocity[0], 0.0f, 1e-3f);
        }
      }
      EXPECT_LT(d.position[0], kWall) << "tick " << tick;
    }
    EXPECT_TRUE(hit);
  }
}

// ---- Into a slanted wall, printed for the numpy check of the plane ----

// The wall runs 20 degrees off the z axis; numpy takes its plane from the hit
// triangles' corners (tests/race/test_wall_plane.py). Printed at the first tick
// with a contact: each record's triangle, point and normal, and the 13 probe ends
// after the push.
TEST_F(VehicleContactsTest, IntoASlantedWallPrintedForThePlaneCheck) {
  constexpr float kWall = 6.0f, kSlant = 20.0f * 3.14159265f / 180.0f;
  // Track axes: forward f and right r (towards the wall); the wall's plane is p.r = kWall.
  const float f[3] = {std::sin(kSlant), 0.0f, -std::cos(kSlant)}, r[3] = {std::cos(kSlant), 0.0f, std::sin(kSlant)};
  auto at = [&](float lateral, float y, float along) {
    return V3{lateral * r[0] + along * f[0], y, lateral * r[2] + along * f[2]};
  };
  // 4 m segments facing the track: (c - a) x (b - a) points along -r.
  for (int k = 0; k < 100; ++k) {
    const float s0 = -200.0f + 4.0f * static_cast<float>(k), s1 = s0 + 4.0f;
    AddQuad(("SLANTR" + std::to_string(k)).c_str(), at(kWall, -0.6f, s0), at(kWall, -0.6f, s1), at(kWall, 1.4f, s1),
            at(kWall, 1.4f, s0));
    AddQuad(("SLANTL" + std::to_string(k)).c_str(), at(-kWall, -0.6f, s0), at(-kWall, 1.4f, s0), at(-kWall, 1.4f, s1),
            at(-kWall, -0.6f, s1));
  }
  const struct {
    float speed, angle_deg;
  } kRows[] = {{10, 90}, {40, 90}, {80, 90}, {10, 30}, {40, 30}, {80, 30}};
  for (const auto& row : kRows) {
    SCOPED_TRACE(testing::Message() << row.speed << " m/s at " << row.angle_deg << " degrees");
    const float a = row.angle_deg * 3.14159265f / 180.0f;
    float dir[3];
    for (int i = 0; i < 3; ++i) dir[i] = std::cos(a) * f[i] + std::sin(a) * r[i];
    VehicleDynamics& d = Car(0, {0, 0, 0}, YawToward(dir[0], dir[2]), {row.speed * dir[0], 0, row.speed * dir[2]});
    d.probeHalfSize = 2.5f, d.bodyRadius = 2.6f;
    for (int n = 0; n < 8; ++n) d.probeEnds[n][1] = 0.0f;  // feelers at the centre of gravity's height
    auto end_at = [&d](int n, float out[3]) {
      for (int i = 0; i < 3; ++i) {
        out[i] = d.position[i];
        for (int k = 0; k < 3; ++k) out[i] += d.orientation[3 * i + k] * d.probeEnds[n][k];
      }
    };
    auto lateral = [&r](const float p[3]) { return p[0] * r[0] + p[1] * r[1] + p[2] * r[2]; };
    // The probe end nearest the wall starts 5 cm short of it.
    float reach = -1e9f;
    for (int n = 0; n < 13; ++n) {
      float e[3];
      end_at(n, e);
      reach = std::fmax(reach, lateral(e));
    }
    for (int i = 0; i < 3; ++i) d.position[i] += (kWall - 0.05f - reach) * r[i];
    d.lastWallTestPosition[0] = 1e18f;
    gCollisionWorld.ResetForTest();
    gSearchGrid.ResetForTest();
    gCollisionWorld.AddVehicle(d);
    BuildWorld();
    int hit_tick = -1;
    for (int tick = 0; tick < 100 && (hit_tick < 0 || tick <= hit_tick + 40); ++tick) {
      for (int i = 0; i < 3; ++i) d.position[i] += d.velocity[i] * 0.025f;
      d.SyncGraphicsPose();
      File(1.0f + 0.025f * static_cast<float>(tick));
      d.ResolveVehicleContacts();
      const int32_t n = contacts::PoolCount();
      if (n > 0 && hit_tick < 0) {
        hit_tick = tick;
        std::printf("WALLPLANE speed=%g angle=%g\n", static_cast<double>(row.speed), static_cast<double>(row.angle_deg));
        for (int32_t i = 0; i < n; ++i) {
          const ContactRecord& c = contacts::PoolRecord(i);
          const VornMesh* mesh = contacts::PoolMesh(i);
          EXPECT_EQ(c.otherKind, 9);
          ASSERT_TRUE(mesh && c.hitTriangle);
          std::printf("TRI probe=%d", c.probe);
          for (int k = 0; k < 3; ++k) {
            const VornVec3 p = mesh->Vertex(c.hitTriangle->surface, c.hitTriangle->v[k]).Position();
            std::printf(" %c=%.9g,%.9g,%.9g", "abc"[k], static_cast<double>(p.x), static_cast<double>(p.y),
                        static_cast<double>(p.z));
          }
          std::printf(" hit=%.9g,%.9g,%.9g normal=%.9g,%.9g,%.9g\n", static_cast<double>(c.hitPoint[0]),
                      static_cast<double>(c.hitPoint[1]), static_cast<double>(c.hitPoint[2]),
                      static_cast<double>(c.normal[0]), static_cast<double>(c.normal[1]),
                      static_cast<double>(c.normal[2]));
        }
        for (int e = 0; e < 13; ++e) {
          float p[3];
          end_at(e, p);
          std::printf("END %d %.9g,%.9g,%.9g\n", e, static_cast<double>(p[0]), static_cast<double>(p[1]),
                      static_cast<double>(p[2]));
        }
      }
      // The centre never crosses to the wall's far side.
      EXPECT_LT(lateral(d.position), kWall) << "tick " << tick;
    }
    EXPECT_GE(hit_tick, 0);
  }
}

// ---- A remote car is nudged in its newer snapshot ----

TEST_F(VehicleContactsTest, ARemoteCarTakesTheImpulseAndThePushInItsNewerSnapshot) {
  VehicleDynamics& a = Car(0, {0, 0, 0}, 0.0f, {0.5f, 0.0f, -15.0f}, 1500.0f, 1);
  VehicleDynamics& b = Car(1, {0.2f, 0, -4.7f}, 3.14159265f, {0.0f, 0.0f, 5.0f}, 1200.0f, 2);
  for (VehicleDynamics* d : {&a, &b}) d->probeHalfSize = 2.5f, d->bodyRadius = 2.6f;
  SnapshotFields f;
  for (int i = 0; i < 3; ++i) f.position[i] = b.position[i], f.velocity[i] = b.velocity[i];
  f.angles[1] = b.angles[1];
  EventMessage m;
  ASSERT_TRUE(m.EncodeHeader(event::kVehicleState, snapshot::kFullSubtype, snapshot::kFullBytes, 1,
                             EventMessage::FloatBits(1.0f), event::kOrdinary));
  VehicleSnapshot::Encode(f, m.payload);
  gNetComm.StoreVehicleSnapshot(1, m);
  const VehicleStateInterpolator* state = gNetComm.GetRemoteVehicleState(1);
  ASSERT_NE(state, nullptr);
  SnapshotFields before;
  VehicleSnapshot::Decode(state->newer.payload, &before);
  BuildWorld();
  File();
  a.ResolveVehicleContacts();
  const int32_t n = contacts::PoolCount();
  ASSERT_GE(n, 1);
  // After the two passes each record holds what the other car was given.
  float dv[3] = {}, dp[3] = {};
  for (int32_t i = 0; i < n; ++i) {
    const ContactRecord& c = contacts::PoolRecord(i);
    for (int k = 0; k < 3; ++k) dv[k] += c.impulse / b.mass * c.impulseDir[k], dp[k] += c.depth * c.normal[k];
  }
  SnapshotFields after;
  VehicleSnapshot::Decode(gNetComm.GetRemoteVehicleState(1)->newer.payload, &after);
  for (int k = 0; k < 3; ++k) {
    EXPECT_NEAR(after.velocity[k], before.velocity[k] + dv[k], 1.0f / 32.0f) << k;
    EXPECT_NEAR(after.position[k], before.position[k] + dp[k], 1e-5f) << k;
  }
  EXPECT_GT(std::fabs(dv[2]), 1.0f);
  EXPECT_EQ(contacts::gCalls.Count("VehicleDynamics::ApplyContactDamage", 1), 0);
  EXPECT_EQ(contacts::gCalls.Count("AIDriver::ReactToContact", 1), 0);
  EXPECT_EQ(contacts::gCalls.Count("VehicleDynamics::ApplyContactDamage", 0), n);
  // A remote car resolves nothing of its own.
  contacts::gCalls.Clear();
  b.ResolveVehicleContacts();
  EXPECT_EQ(contacts::gCalls.total, 0u);
}

// ---- A timing line is a trigger, never a wall ----

TEST_F(VehicleContactsTest, CrossingTheFinishLineReachesTheTimingResponseAndMakesNoContact) {
  // The line across the track at z = -2, facing the car (+z).
  MtsSurfaceDesc s;
  for (const V3& p : {V3{-8, -0.6f, -2}, V3{8, -0.6f, -2}, V3{8, 1.4f, -2}, V3{-8, 1.4f, -2}}) {
    MtsVertex v;
    for (int i = 0; i < 3; ++i) v.pos[i] = p[i];
    s.vertices.push_back(v);
  }
  std::vector<std::array<uint16_t, 3>> tris = {{0, 2, 1}, {0, 3, 2}};
  Write("XFINISH.MTS", MeshOf(s, tris, "LINE"));
  VornInstance* line = Load("XFINISH", "XFINISH.MTS", 0, true);
  line->SetSpecialValue(VornInstance::kSpecial1, 0);
  AddWall("WALLR", 6.0f, -1.0f, -50.0f, 50.0f, 10.0f);
  AddWall("WALLL", -6.0f, 1.0f, -50.0f, 50.0f, 10.0f);
  gSteward.Setup();
  ASSERT_EQ(VornEngine::BindResponse(line, "VEHICLE", "TIMING"), 0);
  VehicleDynamics& d = Car(3, {0, 0, 0}, 0.0f, {0, 0, -30.0f});
  ASSERT_EQ(VornEngine::SetInstanceActor(d.graphics.bodyInstance, "VEHICLE", 0), 0);
  std::vector<std::string> calls;
  race::SetStepProbe([&calls](const char* name, int32_t car) {
    if (car == 3) calls.push_back(name);
  });
  BuildWorld();
  File();
  const float v0 = d.velocity[2], z0 = d.position[2];
  d.ResolveVehicleContacts();
  race::SetStepProbe(nullptr);
  int events = 0;
  for (const auto& c : calls) events += c == "AIDriver::OnEvent";
  // Each probe over the line reaches it; race control takes the first.
  EXPECT_GE(events, 1);
  EXPECT_EQ(contacts::PoolCount(), 0);
  EXPECT_EQ(d.velocity[2], v0);
  EXPECT_EQ(d.position[2], z0);
}

// ---- One offset places the body, its probes and its box ----

TEST_F(VehicleContactsTest, TheBodySitsAtItsOffsetAndEveryProbeEndStaysWhereItWas) {
  const struct {
    float yaw, pitch;
    V3 offset;
  } cases[] = {{0.0f, 0.0f, {0, 0, 0}}, {0.0f, 0.0f, {0.1f, 0.3f, -0.4f}}, {1.2f, 0.1f, {-0.2f, 0.25f, 0.5f}}};
  for (const auto& k : cases) {
    SCOPED_TRACE(k.yaw);
    VehicleDynamics& d = Car(2, {10, 1, -5}, k.yaw, {0, 0, 0});
    for (int i = 0; i < 3; ++i) d.graphics.bodyOffset[i] = k.offset[i];
    // The probe ends as the model set-up makes them: in the car's frame, offset included.
    for (int n = 0; n < 13; ++n)
      for (int i = 0; i < 3; ++i) d.probeEnds[n][i] = kProbeEnds[n][i] + k.offset[i];
    d.angles[0] = k.pitch;
    EulerToMatrix(d.angles, d.orientation);
    d.UpdateProbeCentre();
    d.SyncGraphicsPose();
    d.SetProbes(nullptr);
    const float* R = d.orientation;
    const VornInstance* body = d.graphics.bodyInstance;
    const float at[3] = {body->position.x, body->position.y, body->position.z};
    for (int i = 0; i < 3; ++i) {
      const float expected = d.position[i] + R[3 * i] * k.offset[0] + R[3 * i + 1] * k.offset[1] + R[3 * i + 2] * k.offset[2];
      EXPECT_NEAR(at[i], expected, 1e-5f) << "axis " << i;
    }
    const ProbeSet* probes = body->Probes();
    ASSERT_NE(probes, nullptr);
    for (int n = 0; n < 13; ++n) {
      const VornVec3& e = probes->probes[static_cast<size_t>(n)].end;
      const float local[3] = {e.x, e.y, e.z};
      for (int i = 0; i < 3; ++i) {
        float world = at[i], before = d.position[i];
        for (int j = 0; j < 3; ++j) world += R[3 * i + j] * local[j], before += R[3 * i + j] * (kProbeEnds[n][j] + k.offset[j]);
        EXPECT_NEAR(world, before, 1e-4f) << "probe " << n << " axis " << i;
      }
    }
  }
}

// ---- Edge cases against a wall ----

class VehicleContactsWallTest : public VehicleContactsTest {
 protected:
  static constexpr float kWall = 6.0f;
  void SetUp() override {
    VehicleContactsTest::SetUp();
    right = AddWall("WALLR", kWall, -1.0f, -60.0f, 60.0f, 8.0f);
    left = AddWall("WALLL", -kWall, 1.0f, -60.0f, 60.0f, 8.0f);
  }
  // A car heading +x at `speed` whose probes in `reach` end `depth` past the wall
  // x = 6; the other probes end 1 m short of its front.
  VehicleDynamics& AtWall(std::initializer_list<int> reach, float speed, float depth = 0.1f, float along = 0.0f) {
    VehicleDynamics& d = Car(0, {0, 0, 0}, YawToward(1.0f, 0.0f), {speed, 0, along});
    d.probeHalfSize = 2.5f, d.bodyRadius = 2.6f;
    for (int n = 0; n < 13; ++n) {
      d.probeEnds[n][1] = n < 8 ? 0.0f : d.probeEnds[n][1];
      if (d.probeEnds[n][2] < -1.4f) d.probeEnds[n][2] = -1.4f;
    }
    for (int n : reach) d.probeEnds[n][2] = -2.4f;
    d.position[0] = kWall - 2.4f + depth;
    d.SyncGraphicsPose();
    BuildWorld();
    File();
    return d;
  }
  // j = -vn / k at the record's point and normal from the saved velocities.
  static float OwnImpulse(VehicleDynamics& d, const ContactRecord& c, const float lv[3], const float w[3]) {
    float keep_lv[3], keep_w[3];
    for (int i = 0; i < 3; ++i) keep_lv[i] = d.localVelocity[i], keep_w[i] = d.angularVelocity[i];
    for (int i = 0; i < 3; ++i) d.localVelocity[i] = lv[i], d.angularVelocity[i] = w[i];
    float vn = 0.0f, k = 0.0f;
    FieldVec slip;
    d.ContactPointResponse(c.point, c.normal, &vn, &k, &slip);
    for (int i = 0; i < 3; ++i) d.localVelocity[i] = keep_lv[i], d.angularVelocity[i] = keep_w[i];
    return vn < 0.0f ? -vn / k : 0.0f;
  }
  std::vector<VornInstance*> right, left;
};

TEST_F(VehicleContactsWallTest, ImpulsesShareAndSeparatingContactsStillPush) {
  const struct {
    const char* what;
    std::vector<int> reach;
    float speed;
    float share;  // of each contact's own impulse after the scaling
  } kRows[] = {
      {"one contact keeps all", {4}, 10.0f, 1.0f},
      {"two equal contacts keep half each", {0, 1}, 10.0f, 0.5f},
      {"separating: no impulse", {4}, -3.0f, 0.0f},
      {"separating pair", {0, 1}, -3.0f, 0.0f},
  };
  for (const auto& r : kRows) {
    SCOPED_TRACE(r.what);
    VehicleDynamics& d = AtWall({}, r.speed);
    for (int n : r.reach) d.probeEnds[n][2] = -2.4f;
    float lv[3], w[3], v0[3], p0[3];
    for (int i = 0; i < 3; ++i) lv[i] = d.localVelocity[i], w[i] = d.angularVelocity[i], v0[i] = d.velocity[i], p0[i] = d.position[i];
    d.ResolveVehicleContacts();
    ASSERT_EQ(contacts::PoolCount(), static_cast<int32_t>(r.reach.size()));
    for (int32_t i = 0; i < contacts::PoolCount(); ++i) {
      const ContactRecord& c = contacts::PoolRecord(i);
      EXPECT_EQ(c.otherKind, 9);
      EXPECT_NEAR(c.normal[0], -1.0f, 1e-6f);
      EXPECT_NEAR(-c.impulse, r.share * OwnImpulse(d, c, lv, w), 1e-3f) << "probe " << c.probe;
    }
    // Pushed out by the depth (0.1 m) along the wall's normal in every case.
    EXPECT_NEAR(d.position[0], p0[0] - 0.1f, 1e-5f);
    if (r.speed < 0.0f) {
      for (int i = 0; i < 3; ++i) EXPECT_EQ(d.velocity[i], v0[i]);
    } else {
      EXPECT_LT(d.velocity[0], v0[0]);
    }
  }
}

TEST_F(VehicleContactsWallTest, TheResolutionRunsStepByStep) {
  // Two lower probes 0.1 m into the right wall at 10 m/s, resolved step by step,
  // then the same car resolved whole: each step shows its own effect, and the
  // steps in order end where the whole resolution does, bit for bit.
  TerrainSurface concrete;
  SetSurface(right, &concrete);
  float p_steps[3], v_steps[3], w_steps[3];
  {
    VehicleDynamics& d = AtWall({0, 1}, 10.0f);
    float lv[3], w[3], p0[3], v0[3];
    for (int i = 0; i < 3; ++i) lv[i] = d.localVelocity[i], w[i] = d.angularVelocity[i], p0[i] = d.position[i], v0[i] = d.velocity[i];
    d.PassOnWheelEmitters();
    const int32_t count = d.CollectContacts();
    ASSERT_EQ(count, 2);
    float own[2];
    for (int32_t i = 0; i < count; ++i) {
      const ContactRecord& c = contacts::PoolRecord(i);
      EXPECT_EQ(c.otherKind, 9);
      EXPECT_EQ(c.wallSurface, &concrete);  // the wall's surface, and no body
      EXPECT_EQ(c.otherBody, nullptr);
      EXPECT_NEAR(c.depth, 0.1f, 1e-5f);
      own[i] = OwnImpulse(d, c, lv, w);
      EXPECT_NEAR(c.impulse, own[i], 1e-3f);  // each its own impulse so far
    }
    for (int i = 0; i < 3; ++i) EXPECT_EQ(d.velocity[i], v0[i]);  // collecting moves nothing
    d.NormaliseContacts(count);
    for (int32_t i = 0; i < count; ++i) {
      EXPECT_NEAR(contacts::PoolRecord(i).impulse, 0.5f * own[i], 1e-3f);
      EXPECT_NEAR(contacts::PoolRecord(i).depth, 0.05f, 1e-5f);
    }
    d.RespondToContacts(count);
    EXPECT_LT(d.velocity[0], v0[0]);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(d.position[i], p0[i]);  // the response pushes nothing
    d.PushOutOfContacts(count);
    EXPECT_NEAR(d.position[0], p0[0] - 0.1f, 1e-5f);
    for (int i = 0; i < 3; ++i) p_steps[i] = d.position[i], v_steps[i] = d.velocity[i], w_steps[i] = d.angularVelocity[i];
  }
  VehicleDynamics& d = AtWall({0, 1}, 10.0f);
  d.ResolveVehicleContacts();
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(d.position[i], p_steps[i]);
    EXPECT_EQ(d.velocity[i], v_steps[i]);
    EXPECT_EQ(d.angularVelocity[i], w_steps[i]);
  }
}

TEST_F(VehicleContactsTest, ALowerProbesNearlyFlatWallNormalIsMadeNearlyVertical) {
  // Faces x = 6 leaning back by `lean` (the y of their normal), each along its own stretch.
  AddWall("WALLL", -6.0f, 1.0f, -60.0f, 60.0f, 60.0f);
  const struct {
    float lean, z;
    const char* name;
  } kRows[] = {{0.05f, -25.0f, "LEANA"}, {-0.05f, 0.0f, "LEANB"}, {0.3f, 25.0f, "LEANC"}};
  for (const auto& r : kRows) {
    const float top = 2.0f * r.lean / std::sqrt(1.0f - r.lean * r.lean);
    AddQuad(r.name, {6.0f, -0.6f, r.z - 5}, {6.0f + top, 1.4f, r.z - 5}, {6.0f + top, 1.4f, r.z + 5}, {6.0f, -0.6f, r.z + 5});
  }
  for (const auto& r : kRows) {
    SCOPED_TRACE(r.name);
    VehicleDynamics& d = Car(0, {0, 0, r.z}, YawToward(1.0f, 0.0f), {5.0f, 0, 0});
    d.probeHalfSize = 2.5f, d.bodyRadius = 2.6f;
    for (int n = 0; n < 13; ++n)
      if (n != 4) d.probeEnds[n][2] = -1.0f;
    d.probeEnds[4][1] = 0.0f;
    // 5 cm past the face where it stands at the probe's height (y = 0).
    const float top = 2.0f * r.lean / std::sqrt(1.0f - r.lean * r.lean);
    d.position[0] = 6.0f + top * 0.3f - 2.4f + 0.05f;
    d.SyncGraphicsPose();
    gCollisionWorld.ResetForTest();
    gSearchGrid.ResetForTest();
    gCollisionWorld.AddVehicle(d);
    BuildWorld();
    File();
    d.ResolveVehicleContacts();
    ASSERT_EQ(contacts::PoolCount(), 1);
    const ContactRecord& c = contacts::PoolRecord(0);
    EXPECT_EQ(c.probe, 4);
    const float ny = std::fabs(r.lean);
    const float want = ny < 0.1f ? ny * 0.0625f / std::sqrt((1 - ny * ny) + ny * ny * 0.00390625f) : ny;
    EXPECT_NEAR(std::fabs(c.normal[1]), want, 1e-4f);
    EXPECT_NEAR(c.normal[0] * c.normal[0] + c.normal[1] * c.normal[1] + c.normal[2] * c.normal[2], 1.0f, 1e-5f);
  }
}

TEST_F(VehicleContactsWallTest, UpperProbesAreRefusedOnSideWallsAndWingProbesWithoutTheWing) {
  const struct {
    const char* what;
    float yaw;     // heading of the car
    bool wing_probe, wing_on;
    std::vector<int> want;
  } kRows[] = {
      // Alongside the right wall (car's right is -x at yaw 0... turned so its left faces +x).
      {"side wall: upper probes refused", 0.0f, false, true, {0, 2, 6}},
      {"rear into the wall, wing on", YawToward(-1.0f, 0.0f), true, true, {2, 3, 5, 10, 11}},
      {"rear into the wall, wing off", YawToward(-1.0f, 0.0f), true, false, {2, 3, 5}},
      {"rear into the wall, no wing probe flag", YawToward(-1.0f, 0.0f), false, false, {2, 3, 5, 10, 11}},
  };
  VornInstance wing;
  for (const auto& r : kRows) {
    SCOPED_TRACE(r.what);
    VehicleDynamics& d = Car(0, {0, 0, 0}, r.yaw, {0.5f, 0, 0});
    d.probeHalfSize = 2.5f, d.bodyRadius = 2.6f;
    d.wingProbe = r.wing_probe;
    d.graphics.partInstances[5] = r.wing_on ? &wing : nullptr;
    d.graphics.partDetached[5] = false;
    // The probes on the wall's side end 5 cm inside it.
    float far = -1e9f;
    for (const auto& e : d.probeEnds) {
      float x = 0.0f;
      for (int k = 0; k < 3; ++k) x += d.orientation[k] * e[k];
      far = std::fmax(far, x);
    }
    d.position[0] = kWall - far + 0.2f;
    d.SyncGraphicsPose();
    BuildWorld();
    File();
    d.ResolveVehicleContacts();
    std::vector<int> got;
    for (int32_t i = 0; i < contacts::PoolCount(); ++i) got.push_back(contacts::PoolRecord(i).probe);
    EXPECT_EQ(got, r.want);
  }
}

// ---- Car pairs: the pair tick, the pace car, the race rules, heavier cars ----

TEST_F(VehicleContactsTest, CarPairsMeetOnTheirTicks) {
  gPlayerFile.aiToAiCollisionRate.value = 10;
  const struct {
    const char* what;
    int32_t other_slot, other_mode, sub_tick;
    bool contact, judged;
  } kRows[] = {
      {"two computer cars off the pair tick", 1, 1, 8, false, false},
      {"two computer cars on the pair tick", 1, 1, 32, true, false},
      {"and on the next", 1, 1, 64, true, false},
      {"the player's car at any collision tick", 1, 0, 8, true, true},
      {"the pace car never", 48, 1, 32, false, false},
  };
  for (const auto& r : kRows) {
    SCOPED_TRACE(r.what);
    contacts::gCalls.Clear();
    gDynMan.activeCount = 0;
    gCollisionWorld.ResetForTest();
    gSearchGrid.ResetForTest();
    VehicleDynamics& a = Car(0, {0, 0, 0}, 0.0f, {0, 0, -10.0f});
    VehicleDynamics& b = Car(r.other_slot, {0.2f, 0, -4.7f}, 3.14159265f, {0, 0, 0}, 1500.0f, r.other_mode);
    for (VehicleDynamics* d : {&a, &b}) d->probeHalfSize = 2.5f, d->bodyRadius = 2.6f;
    gDynMan.playerIndex = r.other_mode == 0 ? 1 : 40;
    BuildWorld();
    File();
    gDynMan.SetSubTickForTest(r.sub_tick);
    a.ResolveVehicleContacts();
    int cars = 0;
    for (int32_t i = 0; i < contacts::PoolCount(); ++i) cars += contacts::PoolRecord(i).otherKind == 6;
    EXPECT_EQ(cars > 0, r.contact);
    EXPECT_EQ(contacts::gCalls.Count("ScoringRecord::JudgeContact") > 0, r.judged);
    if (r.other_mode == 0 && r.contact) {
      // The high-detail model of the player's car takes 40 x the impulse as a force.
      EXPECT_EQ(contacts::gCalls.Count("HDVehicle::AddForceAtPoint"), contacts::PoolCount());
      EXPECT_EQ(contacts::gCalls.Count("HDVehicle::Translate"), contacts::PoolCount());
    }
  }
}

TEST_F(VehicleContactsTest, AMuchHeavierCarTakesAlmostNoneOfThePush) {
  VehicleDynamics& a = Car(0, {0, 0, 0}, 0.0f, {0, 0, -1.0f}, 1000.0f);
  VehicleDynamics& b = Car(1, {0.0f, 0, -4.6f}, 3.14159265f, {0, 0, 0}, 100000.0f);
  for (VehicleDynamics* d : {&a, &b}) d->probeHalfSize = 2.5f, d->bodyRadius = 2.6f;
  BuildWorld();
  File();
  const float za = a.position[2], zb = b.position[2];
  a.ResolveVehicleContacts();
  ASSERT_GT(contacts::PoolCount(), 0);
  // About 0.2 m of overlap: this car goes back by nearly all of it.
  EXPECT_GT(a.position[2] - za, 0.15f);
  EXPECT_NEAR(std::fabs(b.position[2] - zb) / (a.position[2] - za), a.mass / b.mass, 1e-4f);
  // Both bodies' centres follow their cars.
  EXPECT_EQ(gCollisionWorld.CarBody(1)->centre[2], b.position[2]);
}

TEST_F(VehicleContactsTest, BrokenCarDataGiveNoImpulseButStillPush) {
  // No mass and no inertia data: 1/mass and the inverse inertias 0, so k is 0.
  VehicleDynamics& a = Car(0, {0, 0, 0}, 0.0f, {0, 0, -10.0f});
  VehicleDynamics& b = Car(1, {0.0f, 0, -4.6f}, 3.14159265f, {0, 0, 0});
  for (VehicleDynamics* d : {&a, &b}) {
    d->probeHalfSize = 2.5f, d->bodyRadius = 2.6f;
    d->inverseMass = 0.0f;
    for (float& i : d->inverseInertia) i = 0.0f;
  }
  BuildWorld();
  File();
  const float za = a.position[2];
  a.ResolveVehicleContacts();
  ASSERT_GT(contacts::PoolCount(), 0);
  for (int32_t i = 0; i < contacts::PoolCount(); ++i) EXPECT_EQ(contacts::PoolRecord(i).impulse, 0.0f);
  for (float v : a.velocity) EXPECT_TRUE(std::isfinite(v));
  EXPECT_EQ(a.velocity[2], -10.0f);
  EXPECT_GT(a.position[2], za);
}

// ---- Loose objects ----

TEST_F(VehicleContactsTest, ACarAmongFortyConesProcessesThirtyTwoContacts) {
  AddWall("WALLR", 6.0f, -1.0f, -60.0f, 60.0f, 60.0f);
  AddWall("WALLL", -6.0f, 1.0f, -60.0f, 60.0f, 60.0f);
  MtsSurfaceDesc s;
  std::vector<std::array<uint16_t, 3>> tris;
  AddBox(s, tris, {0, 0, 0}, {0.1f, 0.2f, 0.1f});
  Write("CONE.MTS", MeshOf(s, tris, "CONE"));
  // Forty cones inside the car's box, 5 across and 8 along.
  for (int i = 0; i < 40; ++i) {
    const std::string name = "CONE" + std::to_string(i);
    VornInstance* in = Load(name.c_str(), "CONE.MTS", VornInstance::kMovable, false);
    in->SetPosition(-0.6f + 0.3f * static_cast<float>(i % 5), 0.0f, -2.0f + 0.55f * static_cast<float>(i / 5));
  }
  VehicleDynamics& d = Car(0, {0, 0, 0}, 0.0f, {0, 0, -10.0f});
  d.probeHalfSize = 2.5f, d.bodyRadius = 2.6f;
  BuildWorld();
  ASSERT_EQ(gCollisionWorld.Count(CollisionBodyKind::Cone), 40);
  File();
  d.ResolveVehicleContacts();
  EXPECT_EQ(contacts::PoolCount(), contacts::kPoolSize);
  int woken = 0;
  for (int32_t i = 0; i < 40; ++i) woken += gCollisionWorld.Body(CollisionBodyKind::Cone, i)->activeIndex >= 0;
  EXPECT_EQ(woken, contacts::kPoolSize);
  for (int32_t i = 0; i < contacts::PoolCount(); ++i) {
    const ContactRecord& c = contacts::PoolRecord(i);
    EXPECT_EQ(c.probe, -1);
    EXPECT_EQ(c.otherKind, 0);
  }
}

TEST_F(VehicleContactsTest, AConeMetHeadOnIsPushedAndSounds38) {
  AddWall("WALLR", 6.0f, -1.0f, -60.0f, 60.0f, 60.0f);
  AddWall("WALLL", -6.0f, 1.0f, -60.0f, 60.0f, 60.0f);
  MtsSurfaceDesc s;
  std::vector<std::array<uint16_t, 3>> tris;
  AddBox(s, tris, {0, 0, 0}, {0.1f, 0.2f, 0.1f});
  Write("CONE.MTS", MeshOf(s, tris, "CONE"));
  VornInstance* in = Load("CONE1", "CONE.MTS", VornInstance::kMovable, false);
  in->SetPosition(0.0f, 0.0f, -2.35f);  // its rear face 15 cm inside the car's front
  VehicleDynamics& d = Car(0, {0, 0, 0}, 0.0f, {0, 0, -10.0f});
  d.probeHalfSize = 2.5f, d.bodyRadius = 2.6f;
  BuildWorld();
  File();
  CollisionBody* cone = gCollisionWorld.Body(CollisionBodyKind::Cone, 0);
  const float z0 = cone->centre[2];
  d.ResolveVehicleContacts();
  ASSERT_EQ(contacts::PoolCount(), 1);
  const ContactRecord& c = contacts::PoolRecord(0);
  // The push splits by mass: the cone takes m / (m + m_o) of the depth along -z.
  EXPECT_LT(cone->centre[2], z0);
  EXPECT_GE(cone->activeIndex, 0);
  EXPECT_LT(gCollisionWorld.Object(CollisionBodyKind::Cone, 0)->body.velocity.z, -1.0);
  const float J = std::fabs(contacts::PoolRecord(0).impulse);
  EXPECT_GT(J, 6.0f);
  // HIT_CONE at priority 2; another car's sound is scaled by "Other Volume Ratio".
  ASSERT_EQ(RequestedSlot(d.soundSet), 38);
  const SoundRequest& first = d.soundSet.requests[38];
  EXPECT_EQ(first.priority, 2);
  EXPECT_FLOAT_EQ(first.volume, std::fmin((J - 5.0f) * 0.01f, 1.0f) * gPlayerFile.otherVolumeRatio.value);
  EXPECT_EQ(c.otherKind, 0);
}

// ---- Sounds and sparks ----

TEST_F(VehicleContactsWallTest, SoundsAndSparksByWhatWasHit) {
  float signed_values[Random::kTableSize], uniform[Random::kTableSize] = {};
  for (float& v : signed_values) v = 0.5f;  // every draw adds one
  TerrainSurface solid, quiet, sparky;
  solid.sounds[2] = 28;
  quiet.sounds[2] = -1;
  sparky.sounds[2] = 33;
  sparky.sparks = true;
  const struct {
    const char* what;
    TerrainSurface* surface;
    float speed, along;  // into the wall and along it
    int sound;  // -1 none; the base before the size steps
    bool sparks;
  } kRows[] = {
      {"a wall without a surface", nullptr, 10.0f, 0.0f, 28, false},
      {"a SOLIDWALL surface", &solid, 10.0f, 0.0f, 28, false},
      {"a surface without a sound", &quiet, 10.0f, 0.0f, -1, false},
      {"sparks: still above 7 m/s after the impulse", &sparky, 10.0f, -15.0f, 33, true},
      {"no sparks: stopped by the impulse", &sparky, 10.0f, 0.0f, 33, false},
      {"too soft to be heard", &solid, 0.5f, 0.0f, -1, false},
  };
  for (const auto& r : kRows) {
    SCOPED_TRACE(r.what);
    SetSurface(right, r.surface);
    Random::FillTablesForTest(uniform, signed_values);
    contacts::gCalls.Clear();
    VehicleDynamics& d = AtWall({4}, r.speed, 0.1f, r.along);
    ClearRequests(d.soundSet);
    d.graphics.emitterFlag = false;
    d.graphics.emitters[4].particles = 0;
    d.ResolveVehicleContacts();
    ASSERT_EQ(contacts::PoolCount(), 1);
    const float J = std::fabs(contacts::PoolRecord(0).impulse);
    const float x = (J - 1000.0f) / 15000.0f;
    const int steps = std::min(3, std::max(0, static_cast<int>(std::nearbyint(3.0f * x)))) + 1;
    ASSERT_EQ(RequestedSlot(d.soundSet), r.sound >= 0 ? r.sound + steps : -1) << J;
    if (r.sound >= 0) {
      const SoundRequest& c = d.soundSet.requests[r.sound + steps];
      EXPECT_EQ(c.priority, 2);
      EXPECT_FLOAT_EQ(c.volume, std::fmin(x, 1.0f) * gPlayerFile.otherVolumeRatio.value);
      EXPECT_EQ(c.pitch, 1.0f);
      EXPECT_EQ(c.hasPosition, 1);
    }
    EXPECT_EQ(d.graphics.emitters[4].particles, r.sparks ? 8 : 0);
    EXPECT_EQ(d.graphics.emitterFlag, r.sparks);
    if (r.sparks) {
      EXPECT_NEAR(d.graphics.emitters[4].velocity[1], 0.5f * d.velocity[1] + 2.0f, 1e-4f);
      EXPECT_GT(d.velocity[0] * d.velocity[0] + d.velocity[2] * d.velocity[2], 49.0f);
    }
  }
  SetSurface(right, nullptr);
}

TEST_F(VehicleContactsWallTest, AWallScrapeIsPostedAboveTheThreshold) {
  TerrainSurface s;
  s.sounds[2] = 28;
  s.wallSkids = true;
  Reaction trace;
  trace.type = 17;
  trace.scale[0] = 1.5f, trace.scale[1] = 0.5f;
  gSpecialFX.reactions.push_back(trace);
  s.reactions[0] = 0;
  s.reactionCount = 1;
  SetSurface(right, &s);
  gVidMan.raceClock = 12.5;
  const struct {
    float threshold;
    bool posted;
  } kRows[] = {{3.4e38f, false}, {100.0f, true}};
  for (const auto& r : kRows) {
    SCOPED_TRACE(r.threshold);
    gOutgoingQueue.ResetForTest();
    VehicleDynamics& d = AtWall({0}, 10.0f);
    d.damageParts.wallSkidThresh = r.threshold;
    d.ResolveVehicleContacts();
    ASSERT_EQ(contacts::PoolCount(), 1);
    const ContactRecord& c = contacts::PoolRecord(0);
    const float J = std::fabs(c.impulse);
    ASSERT_EQ(gOutgoingQueue.Count(), r.posted ? 1 : 0);
    if (!r.posted) continue;
    EventMessage m;
    ASSERT_TRUE(gOutgoingQueue.Peek(&m));
    EXPECT_EQ(m.Category(), 2);
    EXPECT_EQ(m.Subtype(), 13);
    EXPECT_EQ(m.Length(), 28);
    EXPECT_EQ(m.Slot(), 0);
    EXPECT_EQ(m.Time(), 12.5f);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(static_cast<int8_t>(m.payload[8 + i]), contacts::NormalByte(c.normal[i]));
    EXPECT_EQ(m.payload[11], contacts::ScrapeIntensityByte(J, r.threshold));
    EXPECT_GT(m.payload[11], 0);
    float p[3];
    snapshot::DecodePosition(ReadU32(m.payload), ReadU32(m.payload + 4), p);
    // The trace stays on the wall's face, 5 cm off it, within the segment's height.
    EXPECT_NEAR(p[0], c.point[0] - 0.05f, 1.0f / 64.0f);
    EXPECT_LE(p[1], 1.4f - 0.25f + 1.0f / 64.0f);
  }
  SetSurface(right, nullptr);
}

// ---- Wall tests and the behind-wall flag on the generated oval ----

class VehicleContactsOvalTest : public VehicleContactsTest {
 protected:
  void SetUp() override {
    VehicleContactsTest::SetUp();
    ASSERT_TRUE(swtest::WriteFile(Path("t.aiw"), WriteAiw(oval::Waypoints(oval::Oval{}))));
    ASSERT_TRUE(gAIDatabase.LoadFile("t.aiw"));
    gAIDatabase.Restart();
    for (Waypoint& w : gAIDatabase.waypoints)
      if (w.branchId == 0 && w.lapDistance > 20.0f) {
        wp = &w;
        break;
      }
    ASSERT_NE(wp, nullptr);
    ASSERT_NE(wp->next, nullptr);
    for (int i = 0; i < 3; ++i) along[i] = wp->next->pos[i] - wp->pos[i];
    const float l = std::sqrt(along[0] * along[0] + along[1] * along[1] + along[2] * along[2]);
    for (float& a : along) a /= l;
  }
  // Slot 0 on the waypoint, `lat` along its lateral vector and `ahead` metres along
  // the lap, facing along the lap and rolled by `roll`.
  VehicleDynamics& CarAt(float lat, float ahead, float roll = 0.0f, int32_t mode = 1) {
    float p[3];
    for (int i = 0; i < 3; ++i) p[i] = wp->pos[i] + lat * wp->perp[i] + ahead * along[i];
    VehicleDynamics& d = Car(0, {p[0], p[1], p[2]}, YawToward(along[0], along[2]), {0, 0, 0}, 1500.0f, mode);
    d.angles[2] = roll;
    EulerToMatrix(d.angles, d.orientation);
    d.probeHalfSize = 1.0f;
    d.nearestWaypoint = wp;
    for (int i = 0; i < 3; ++i) d.nearestWaypointPos[i] = d.position[i];
    for (AIWheel& w : d.wheels) w.compression = 0.01f;
    d.lastWallTestPosition[0] = 1e18f;
    d.UpdateProbeCentre();
    d.SyncGraphicsPose();
    return d;
  }
  // A wall along the straight at lateral `lat`, facing `facing` (+1: along the lateral vector).
  void WallAt(const char* name, float lat, float facing) {
    V3 q[4];
    for (int k = 0; k < 4; ++k) {
      const float s = k == 0 || k == 1 ? -30.0f : 30.0f, y = k == 1 || k == 2 ? 1.4f : -0.6f;
      for (int i = 0; i < 3; ++i) q[k][i] = wp->pos[i] + lat * wp->perp[i] + s * along[i] + (i == 1 ? y : 0.0f);
    }
    // (c - a) x (b - a) of this order; swapped when it faces the other way.
    float e1[3], e2[3], n[3];
    for (int i = 0; i < 3; ++i) e1[i] = q[2][i] - q[0][i], e2[i] = q[1][i] - q[0][i];
    n[0] = e1[1] * e2[2] - e1[2] * e2[1], n[1] = e1[2] * e2[0] - e1[0] * e2[2], n[2] = e1[0] * e2[1] - e1[1] * e2[0];
    const float side = n[0] * wp->perp[0] + n[1] * wp->perp[1] + n[2] * wp->perp[2];
    if ((side > 0) == (facing > 0)) {
      AddQuad(name, q[0], q[1], q[2], q[3]);
    } else {
      AddQuad(name, q[0], q[3], q[2], q[1]);
    }
  }
  Waypoint* wp = nullptr;
  float along[3] = {};
};

TEST_F(VehicleContactsOvalTest, AComputerCarTestsTheWallsNearTheEdgesOrWhenTiltedOrPastItsWaypoint) {
  // Drivable half widths of the main path: 8 m each side; W is 1 m, the probes reach 0.9 m.
  const struct {
    const char* what;
    float lat, ahead, roll;
    bool wheel_off;
    int32_t mode;
    bool want;
  } kRows[] = {
      {"in the middle", 0.0f, 0.0f, 0.0f, false, 1, false},
      {"the player's car always", 0.0f, 0.0f, 0.0f, false, 0, true},
      {"far beyond the left edge", -8.8f, 0.0f, 0.0f, false, 1, true},
      {"a probe over the left edge", -7.2f, 0.0f, 0.0f, false, 1, true},
      {"inside the left edge", -6.5f, 0.0f, 0.0f, false, 1, false},
      {"a probe over the right edge", 7.2f, 0.0f, 0.0f, false, 1, true},
      {"far beyond the right edge", 8.8f, 0.0f, 0.0f, false, 1, true},
      {"inside the right edge", 6.5f, 0.0f, 0.0f, false, 1, false},
      {"tilted 50 degrees", 0.0f, 0.0f, 0.87f, false, 1, true},
      {"tilted 20 degrees, a wheel in the air", 0.0f, 0.0f, 0.35f, true, 1, true},
      {"tilted 20 degrees on its wheels", 0.0f, 0.0f, 0.35f, false, 1, false},
      {"past the next waypoint", 0.0f, 6.0f, 0.0f, false, 1, true},
  };
  for (const auto& r : kRows) {
    SCOPED_TRACE(r.what);
    VehicleDynamics& d = CarAt(r.lat, r.ahead, r.roll, r.mode);
    if (r.wheel_off) d.wheels[2].compression = -0.05f;
    EXPECT_EQ(d.NeedsWallTest(), r.want);
  }
  // Standing still (under 3 cm since the last test) makes no test; 4 cm does.
  VehicleDynamics& d = CarAt(-8.8f, 0.0f);
  EXPECT_TRUE(d.NeedsWallTest());
  d.position[2] += 0.02f;
  EXPECT_FALSE(d.NeedsWallTest());
  d.position[2] += 0.02f;
  EXPECT_TRUE(d.NeedsWallTest());
}

TEST_F(VehicleContactsOvalTest, ACarThatMeetsTheBackOfAWallIsBehindIt) {
  WallAt("INNER", 9.0f, -1.0f);   // the track's wall, facing the track
  WallAt("OUTER", 12.0f, 1.0f);   // a wall facing away from the track
  WallAt("FAR", -30.0f, 1.0f);    // for the grid's extents
  const struct {
    const char* what;
    float lat;
    bool behind;
  } kRows[] = {{"against the track's wall", 8.5f, false}, {"against the back of a wall", 12.5f, true}};
  for (const auto& r : kRows) {
    SCOPED_TRACE(r.what);
    gCollisionWorld.ResetForTest();
    gSearchGrid.ResetForTest();
    VehicleDynamics& d = CarAt(r.lat, 0.0f);
    d.behindWall = false;
    BuildWorld();
    File();
    d.ResolveVehicleContacts();
    ASSERT_GT(contacts::PoolCount(), 0);
    EXPECT_EQ(contacts::PoolRecord(0).otherKind, 9);
    EXPECT_EQ(d.behindWall, r.behind);
  }
}

TEST_F(VehicleContactsTest, PendingWheelEmittersMoveIntoTheirRecordsAndAFlaggedSetIsEmptiedFirst) {
  VehicleDynamics& d = Car(0, {0, 0, 0}, 0.0f, {0, 0, 0});
  VehicleGraphics& g = d.graphics;
  g.emitterFlag = true;
  for (VehicleGraphics::Emitter& e : g.emitters) e.particles = 3, e.point[0] = 1.5f;
  d.pendingWheelEmitters[1].particles = 5;
  d.pendingWheelEmitters[1].intensity = 7;
  d.pendingWheelEmitters[1].velocity[2] = -4.0f;
  d.pendingWheelEmitters[1].point[0] = 9.0f;
  d.ResolveVehicleContacts();
  for (int i = 0; i < VehicleGraphics::kEmitters; ++i) EXPECT_EQ(g.emitters[i].particles, i == 14 ? 5 : 0) << i;
  EXPECT_EQ(g.emitters[14].intensity, 7);
  EXPECT_EQ(g.emitters[14].velocity[2], -4.0f);
  EXPECT_EQ(g.emitters[14].point[0], 1.5f);  // the record keeps its own point
  EXPECT_EQ(d.pendingWheelEmitters[1].particles, 0);
  EXPECT_TRUE(g.emitterFlag);
  // Outputs reset at every resolution; a car in another mode stops there.
  d.sparkIntensity = 0.5f, d.sparkPitch = 3.0f, d.touchedZeroGripWall = true;
  d.controlMode = 2;
  d.ResolveVehicleContacts();
  EXPECT_EQ(d.sparkIntensity, 0.0f);
  EXPECT_EQ(d.sparkPitch, 1.0f);
  EXPECT_FALSE(d.touchedZeroGripWall);
  EXPECT_TRUE(g.emitterFlag);
}
