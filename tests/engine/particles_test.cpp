// Particle systems: building quads and boxes with their material and index
// lists, emitting and killing in both modes, the buffer locks, list-mode
// drawing against numpy, slot-mode drawing, device loss and freeing.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "engine/light.h"
#include "engine/particles.h"
#include "engine/view.h"
#include "tests/engine/mesh_fixture.h"

namespace {

std::string Fmt(float v) {
  char b[32];
  std::snprintf(b, sizeof(b), "%.9g", v);
  return b;
}

VornParticleDesc Desc(const char* name, uint32_t flags, int count) {
  VornParticleDesc d;
  d.name = name;
  d.flags = flags;
  d.count = count;
  return d;
}

// A 2 x 2 uncompressed 24-bit TGA of one colour.
std::vector<uint8_t> Tga() {
  std::vector<uint8_t> t(18 + 4 * 3, 0);
  t[2] = 2;
  t[12] = 2;
  t[14] = 2;
  t[16] = 24;
  for (size_t i = 18; i < t.size(); i += 3) {
    t[i] = 0x10;
    t[i + 1] = 0x20;
    t[i + 2] = 0x30;
  }
  return t;
}

struct DeviceVertex {
  float x, y, z;
  uint32_t colour;
  float u, v;
};

}  // namespace

class Particles : public MeshTest {
 protected:
  void SetUp() override {
    MeshTest::SetUp();
    OpenDisplay();
  }
  VornParticleSystem* Make(const VornParticleDesc& d) {
    VornParticleSystem* p = nullptr;
    EXPECT_EQ(scene_->CreateParticleSystem(&p, d), 0) << VornEngine::LastErrorText();
    return p;
  }
  // The device vertices and indices of a system's first surface.
  static DeviceVertex Vertex(const VornParticleSystem* p, int n, int surface = 0) {
    const VornBufferUser& u = p->surfaces[static_cast<size_t>(surface)].device;
    const uint8_t* b = u.vertices.buffer->data() + static_cast<size_t>(u.first_vertex + n) * 64;
    DeviceVertex v;
    std::memcpy(&v.x, b, 12);
    std::memcpy(&v.colour, b + 24, 4);
    std::memcpy(&v.u, b + 32, 4);
    std::memcpy(&v.v, b + 36, 4);
    return v;
  }
  static std::vector<uint16_t> Indices(const VornParticleSystem* p, int particle, int surface = 0) {
    const VornParticleSurface& ps = p->surfaces[static_cast<size_t>(surface)];
    const VornBufferUser& u = ps.device;
    const uint8_t* b = u.indices.buffer->data() + static_cast<size_t>(u.first_index + particle * ps.indices_per) * 2;
    std::vector<uint16_t> out(static_cast<size_t>(ps.indices_per));
    std::memcpy(out.data(), b, out.size() * 2);
    return out;
  }
  static std::vector<uint8_t> VertexBytes(const VornParticleSystem* p) {
    const VornBufferUser& u = p->surfaces[0].device;
    const uint8_t* b = u.vertices.buffer->data() + static_cast<size_t>(u.first_vertex) * 64;
    return std::vector<uint8_t>(b, b + static_cast<size_t>(u.vertex_count) * 64);
  }
  // Live particles of a list-mode system, head to tail.
  static std::vector<int> List(const VornParticleSystem* p) {
    std::vector<int> out;
    for (int j = p->Head(); j >= 0 && out.size() <= p->particles.size(); j = p->particles[static_cast<size_t>(j)].next)
      out.push_back(j);
    return out;
  }
  VornView* ActiveView(float pitch, float yaw, float roll) {
    VornView* v = nullptr;
    scene_->CreateView(&v, "V");
    scene_->AddView(v);
    v->SetPositionOrientation(0, 0, 0, pitch, yaw, roll);
    v->SetActive(true);
    return v;
  }
};

// Counts, flags, material and colour of quads and boxes; refused descriptions.
TEST_F(Particles, BuildTable) {
  const struct {
    uint32_t flags;
    int count;
    int v, i;
    uint32_t kept;  // the system's flags
    float h;        // box half size (0: quads)
  } kCases[] = {
      {0x01, 3, 4, 12, 0x401, 0},           {0x201, 3, 4, 6, 0x601, 0},
      {0x11, 3, 4, 6, 0x611, 0},            {0x21, 3, 4, 6, 0x621, 0},
      {0x81, 3, 4, 12, 0x481, 0},           {0x02, 2, 8, 36, 0x402, 0.05f},
      {0x82, 2, 8, 36, 0x482, 0.5f},        {0x1002 | 0x40, 2, 8, 36, 0x402, 0.05f},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.flags);
    VornParticleSystem* p = Make(Desc("DUST", c.flags, c.count));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->vertices_per, c.v);
    EXPECT_EQ(p->indices_per, c.i);
    EXPECT_EQ(p->flags, c.kept);
    EXPECT_EQ(p->count, c.count);
    if (c.h > 0) {
      const VornParticleVertex& t = p->surfaces[0].store[0];
      EXPECT_FLOAT_EQ(t.pos[0], -c.h);
      EXPECT_FLOAT_EQ(t.pos[1], c.h);
      EXPECT_FLOAT_EQ(t.pos[2], -c.h);
    }
    scene_->FreeParticleSystem(p);
  }
  // Refused without a message of its own (a new engine object clears the text).
  const struct {
    uint32_t flags;
    int count;
  } kRefused[] = {{0x05, 3}, {0x01, 0}, {0x02, -1}, {0x00, 3}};
  for (const auto& c : kRefused) {
    VornEngine::SetLastEngineError(-1, "before");
    VornParticleSystem* p = reinterpret_cast<VornParticleSystem*>(1);
    EXPECT_EQ(scene_->CreateParticleSystem(&p, Desc("X", c.flags, c.count)), -1);
    EXPECT_EQ(p, nullptr);
    EXPECT_STREQ(VornEngine::LastErrorText(), "");
  }
  EXPECT_EQ(scene_->particle_system_count, 0);
  EXPECT_EQ(scene_->particle_systems, nullptr);
}

TEST_F(Particles, MaterialBlendPairStageValuesAndColour) {
  WriteBytes("smoke.tga", Tga());
  const int before = scene_->GetMaterialLib()->material_count;
  const struct {
    const char* name;
    uint32_t mflags, pair, colour, want_colour;
    uint16_t src, dst;
  } kCases[] = {{"SMOKE", 0x00, 0x50006, 0x123456, 0xFF123456, 2, 1},
                {"SPARK", 0x20, 0x50006, 0x80123456, 0x80123456, 6, 5},
                {"DIRT", 0x18, 0x30004, 0xFFFFFF, 0xFFFFFFFF, 2, 1}};
  int n = 0;
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    VornParticleDesc d = Desc(c.name, 0x01, 4);
    d.material_flags = c.mflags;
    d.blend_pair = c.pair;
    d.colour = c.colour;
    d.stage_value1 = 0x80;
    d.stage_value2 = 5;
    d.texture = "smoke.tga";
    VornParticleSystem* p = Make(d);
    ASSERT_NE(p, nullptr);
    ++n;
    EXPECT_EQ(scene_->particle_system_count, n);
    VornMaterial* m = p->surfaces[0].material;
    ASSERT_NE(m, nullptr);
    EXPECT_STREQ(m->name, c.name);
    EXPECT_EQ(m->source_blend, c.src);
    EXPECT_EQ(m->destination_blend, c.dst);
    EXPECT_EQ(m->flags & 0x38, c.mflags & 0x38);
    ASSERT_FALSE(m->stages.empty());
    EXPECT_STREQ(m->stages[0].texture_name, "SMOKE.TGA");
    EXPECT_EQ(m->stages[0].flags, 0x80u);
    EXPECT_EQ(m->stages[0].colour_op, 5u);
    EXPECT_EQ(p->particles[3].colour, c.want_colour);
    EXPECT_EQ(p->surfaces[0].store[2].colour, c.want_colour);
    EXPECT_EQ(p->surfaces[0].flags & 0x6, ((c.mflags & 0x8) ? 2u : 0u) | ((c.mflags & 0x10) ? 4u : 0u));
    // Prepared again: the material has its bin.
    bool binned = false;
    for (const auto& cls : scene_->bins)
      for (const VornRenderBin& b : cls) binned = binned || b.material == m;
    EXPECT_TRUE(binned);
  }
  // Appended in order; freeing gives the materials back.
  EXPECT_STREQ(scene_->particle_systems->name, "SMOKE");
  EXPECT_STREQ(scene_->particle_systems->next->next->name, "DIRT");
  EXPECT_EQ(scene_->GetMaterialLib()->material_count, before + 3);
  const VornMaterial* spark = scene_->particle_systems->next->surfaces[0].material;
  scene_->FreeParticleSystem(scene_->particle_systems->next);
  EXPECT_EQ(scene_->GetMaterialLib()->material_count, before + 2);
  for (const auto& cls : scene_->bins)
    for (const VornRenderBin& b : cls) EXPECT_NE(b.material, spark) << "a bin outlived its material";
  EXPECT_EQ(scene_->GetMaterialLib()->FindMaterial("SPARK"), nullptr);
  EXPECT_EQ(scene_->particle_system_count, 2);
  EXPECT_STREQ(scene_->particle_systems->next->name, "DIRT");
  while (scene_->particle_systems) scene_->FreeParticleSystem(scene_->particle_systems);
  EXPECT_EQ(scene_->GetMaterialLib()->material_count, before);
  EXPECT_EQ(scene_->particle_system_count, 0);
}

// 16-bit indices: a pool whose vertices they cannot all address is refused.
TEST_F(Particles, PoolBeyondSixteenBitIndicesIsRefused) {
  const struct {
    uint32_t flags;
    int count;
    bool ok;
  } kCases[] = {{0x01, 16384, true}, {0x01, 16385, false}, {0x02, 8192, true}, {0x02, 8193, false},
                {0x01, 0x7FFFFFFF, false}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.count);
    VornParticleSystem* p = nullptr;
    EXPECT_EQ(scene_->CreateParticleSystem(&p, Desc("BIG", c.flags, c.count)), c.ok ? 0 : -1);
    if (c.ok) {
      ASSERT_NE(p, nullptr);
      EXPECT_EQ(Indices(p, c.count - 1).back(), c.flags == 0x01 ? 65535 : 65529);
      scene_->FreeParticleSystem(p);
    } else {
      EXPECT_EQ(p, nullptr);
      EXPECT_NE(std::string(VornEngine::LastErrorText()).find("BIG"), std::string::npos);
    }
  }
}

// The index lists of particles 0 and N - 1, as the triangles are listed for
// quads (one- and two-sided) and boxes.
TEST_F(Particles, IndexBuffersHoldEachParticlesTriangles) {
  auto quad = [](int b, bool two) {
    std::vector<int> t = {b, b + 1, b + 2, b + 2, b + 3, b};
    if (two) t.insert(t.end(), {b + 3, b + 2, b + 1, b + 1, b, b + 3});
    return t;
  };
  auto box = [](int b) {
    return std::vector<int>{b,     b + 1, b + 2, b + 2, b + 3, b,     b + 3, b + 2, b + 6, b + 6, b + 7, b + 3,
                            b + 7, b + 6, b + 5, b + 5, b + 4, b + 7, b + 4, b + 5, b + 1, b + 1, b,     b + 4,
                            b + 4, b,     b + 3, b + 3, b + 7, b + 4, b + 1, b + 5, b + 6, b + 6, b + 2, b + 1};
  };
  const int n = 5;
  const struct {
    uint32_t flags;
    std::vector<int> first, last;
  } kCases[] = {{0x01, quad(0, true), quad(4 * (n - 1), true)},
                {0x201, quad(0, false), quad(4 * (n - 1), false)},
                {0x81, quad(0, true), quad(4 * (n - 1), true)},
                {0x02, box(0), box(8 * (n - 1))}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.flags);
    VornParticleSystem* p = Make(Desc("IDX", c.flags, n));
    ASSERT_NE(p, nullptr);
    ASSERT_TRUE(p->flags & VornParticleSystem::kBuffers);
    const std::vector<uint16_t> a = Indices(p, 0), b = Indices(p, n - 1);
    EXPECT_EQ(std::vector<int>(a.begin(), a.end()), c.first);
    EXPECT_EQ(std::vector<int>(b.begin(), b.end()), c.last);
    // Every particle's corners carry the template's texture coordinates.
    const float uv[4][2] = {{0, 0}, {0, 1}, {1, 1}, {1, 0}};
    for (int k = 0; k < p->vertices_per; ++k) {
      const DeviceVertex v = Vertex(p, (n - 1) * p->vertices_per + k);
      EXPECT_EQ(v.u, uv[k & 3][0]);
      EXPECT_EQ(v.v, uv[k & 3][1]);
    }
    scene_->FreeParticleSystem(p);
  }
}

// List mode: emission order, head and tail through kills; bad indices and
// repeated calls change nothing.
TEST_F(Particles, ListModeEmitAndKill) {
  VornParticleSystem* p = Make(Desc("L", 0x01, 3));
  ASSERT_NE(p, nullptr);
  const struct {
    bool emit;
    int index;
    std::vector<int> list;
  } kSteps[] = {{true, 2, {2}},        {true, 0, {2, 0}},    {true, 0, {2, 0}},    {true, 1, {2, 0, 1}},
                {true, 3, {2, 0, 1}},  {true, -1, {2, 0, 1}}, {false, 2, {0, 1}},  {false, 2, {0, 1}},
                {false, 7, {0, 1}},    {false, 1, {0}},      {true, 2, {0, 2}},    {false, 0, {2}},
                {false, 2, {}},        {false, 2, {}},       {true, 1, {1}}};
  for (size_t k = 0; k < sizeof(kSteps) / sizeof(kSteps[0]); ++k) {
    const auto& s = kSteps[k];
    SCOPED_TRACE(k);
    if (s.emit) p->EmitParticle(s.index);
    else p->KillParticle(s.index);
    EXPECT_EQ(List(p), s.list);
    EXPECT_EQ(p->LiveCount(), static_cast<int>(s.list.size()));
    for (int j = 0; j < 3; ++j) {
      bool in = false;
      for (int x : s.list) in = in || x == j;
      EXPECT_EQ((p->particles[static_cast<size_t>(j)].flags & VornParticle::kLive) != 0, in) << j;
    }
  }
  // N + 1 emits: the last has no effect.
  VornParticleSystem* q = Make(Desc("M", 0x01, 2));
  ASSERT_NE(q, nullptr);
  for (int j : {0, 1, 1, 0}) q->EmitParticle(j);
  EXPECT_EQ(List(q), (std::vector<int>{0, 1}));
}

// Slot mode: particles packed in emission order; a kill in the middle moves
// the last live particle's vertices into the freed slot, and that particle's
// setters then write its new slot.
TEST_F(Particles, SlotModeEmitKillAndSetters) {
  VornParticleSystem* p = Make(Desc("S", 0x81, 4));
  ASSERT_NE(p, nullptr);
  for (int j : {3, 1, 0}) p->EmitParticle(j);
  EXPECT_EQ(p->slots[0], 3);
  EXPECT_EQ(p->slots[1], 1);
  EXPECT_EQ(p->slots[2], 0);
  EXPECT_EQ(p->particles[0].slot, 2);
  // Mark particle 0's corners, in slot 2.
  for (int k = 0; k < 4; ++k) p->SetVertex(0, k, 10.0f + static_cast<float>(k), 20, 30, 0xAB000000u + static_cast<uint32_t>(k));
  p->SetVertexUV(0, 1, 0.25f, 0.75f);
  p->Unlock(0);
  EXPECT_EQ(Vertex(p, 2 * 4 + 3).x, 13.0f);
  EXPECT_EQ(Vertex(p, 2 * 4 + 1).u, 0.25f);
  const struct {
    bool emit;
    int index;
    std::vector<int> slots;
  } kSteps[] = {{false, 1, {3, 0}},  // middle: particle 0 moves from slot 2 to 1
                {false, 1, {3, 0}},  // dead: nothing
                {true, 0, {3, 0}},   // live: nothing
                {false, 0, {3}},     // the last slot: nothing moves
                {false, 3, {}},      {false, 3, {}},     {true, 2, {2}}, {true, 9, {2}}};
  for (size_t k = 0; k < sizeof(kSteps) / sizeof(kSteps[0]); ++k) {
    const auto& s = kSteps[k];
    SCOPED_TRACE(k);
    if (s.emit) p->EmitParticle(s.index);
    else p->KillParticle(s.index);
    EXPECT_EQ(p->LiveCount(), static_cast<int>(s.slots.size()));
    for (size_t i = 0; i < s.slots.size(); ++i) {
      EXPECT_EQ(p->slots[i], s.slots[i]);
      EXPECT_EQ(p->particles[static_cast<size_t>(s.slots[i])].slot, static_cast<int>(i));
    }
    if (k == 0) {
      // The moved particle's position and colour, not the template's.
      p->Unlock(0);
      for (int c = 0; c < 4; ++c) {
        const DeviceVertex v = Vertex(p, 4 + c);
        EXPECT_EQ(v.x, 10.0f + static_cast<float>(c));
        EXPECT_EQ(v.colour, 0xAB000000u + static_cast<uint32_t>(c));
      }
      p->SetVertexColour(0, 2, 0x11223344);
      p->Unlock(0);
      EXPECT_EQ(Vertex(p, 4 + 2).colour, 0x11223344u);
      EXPECT_NE(Vertex(p, 8 + 2).colour, 0x11223344u);
    }
  }
}

// The vertex setters ignore a particle or vertex outside the pool.
TEST_F(Particles, VertexSettersIgnoreIndicesOutsideThePool) {
  VornParticleSystem* p = Make(Desc("S", 0x81, 3));
  ASSERT_NE(p, nullptr);
  for (int j = 0; j < 3; ++j) p->EmitParticle(j);
  p->Unlock(0);
  const std::vector<uint8_t> before = VertexBytes(p);
  const int kBad[][2] = {{3, 0}, {0, 4}, {-1, 0}, {0, -1}, {1000000, 0}, {0, 1000000}};
  for (const auto& b : kBad) {
    p->SetVertex(b[0], b[1], 1, 2, 3, 0x12345678);
    p->SetVertexColour(b[0], b[1], 0x12345678);
    p->SetVertexUV(b[0], b[1], 5, 6);
  }
  p->Unlock(0);
  EXPECT_EQ(VertexBytes(p), before);
  // List mode: the setters do nothing at all.
  VornParticleSystem* l = Make(Desc("L", 0x01, 2));
  ASSERT_NE(l, nullptr);
  const std::vector<uint8_t> list_before = VertexBytes(l);
  l->SetVertex(0, 0, 1, 2, 3, 4);
  l->Unlock(0);
  EXPECT_EQ(VertexBytes(l), list_before);
}

// Locks of the vertex buffer: slot mode its vertex count without discarding,
// list mode V x N with the discard that every draw's rewrite allows.
TEST_F(Particles, LocksInTheVertexLockLog) {
  const struct {
    uint32_t flags;
    int n;
    uint32_t gfx_flag;
  } kCases[] = {{0x81, 3, gfx::kLockNoOverwrite}, {0x01, 3, gfx::kLockDiscard}};
  for (const auto& c : kCases) {
    VornParticleSystem* p = Make(Desc("K", c.flags, c.n));
    ASSERT_NE(p, nullptr);
    const gfx::Buffer* b = p->surfaces[0].device.vertices.buffer;
    const size_t mark = b->lock_log().size();
    p->Lock(0);
    p->Lock(0);  // already locked: no second lock
    p->Unlock(0);
    ASSERT_EQ(b->lock_log().size(), mark + 1);
    const gfx::BufferLock& l = b->lock_log().back();
    EXPECT_EQ(l.bytes, static_cast<size_t>(p->vertices_per * c.n) * 64);
    EXPECT_EQ(l.offset, static_cast<size_t>(p->surfaces[0].device.first_vertex) * 64);
    EXPECT_TRUE(l.flags & c.gfx_flag) << l.flags;
    scene_->FreeParticleSystem(p);
  }
}

// List-mode geometry against numpy: scaled quads keep their scale over
// repeated draws, upright billboards face a yawed view (the plane's normal its
// forward axis, edges along its right and up axes), full billboards take the
// rows of (-pitch, -yaw, -roll).
TEST_F(Particles, ListModeDrawGeometryAgainstNumpy) {
  const float kPitch = 0.3f, kYaw = 0.9f, kRoll = -0.2f;
  VornView* yawed = ActiveView(0, kYaw, 0);
  VornView* turned = nullptr;
  scene_->CreateView(&turned, "T");
  scene_->AddView(turned);
  turned->SetPositionOrientation(0, 0, 0, kPitch, kYaw, kRoll);
  const float kPos[3][3] = {{1, 2, 3}, {-4, 0.5f, 7}, {0, -1, -2}};
  const struct {
    const char* name;
    uint32_t flags;
    VornView* view;
  } kCases[] = {{"plain", 0x01, yawed}, {"upright", 0x21, yawed}, {"full", 0x11, turned}};
  std::string data;
  for (const auto& c : kCases) {
    VornParticleSystem* p = Make(Desc(c.name, c.flags, 3));
    ASSERT_NE(p, nullptr);
    for (int j : {2, 0, 1}) {
      p->EmitParticle(j);
      p->SetParticlePosition(j, kPos[j][0], kPos[j][1], kPos[j][2]);
    }
    p->SetParticleScale(0, 2, 3, 1);
    for (int draw = 0; draw < 3; ++draw) p->Draw(scene_.get(), c.view);
    // Device vertices in list order: particles 2, 0, 1.
    data += std::string("('") + c.name + "',[";
    for (int n = 0; n < 12; ++n) {
      const DeviceVertex v = Vertex(p, n);
      data += "(" + Fmt(v.x) + "," + Fmt(v.y) + "," + Fmt(v.z) + "),";
    }
    data += "]),";
    scene_->FreeParticleSystem(p);
  }
  const std::string script = R"(
import numpy as np
p, y, r = )" + Fmt(kPitch) + "," + Fmt(kYaw) + "," + Fmt(kRoll) + R"(
pos = {0: (1, 2, 3), 1: (-4, 0.5, 7), 2: (0, -1, -2)}
scale = {0: (2, 3), 1: (1, 1), 2: (1, 1)}
def view_rot(a, b, c):  # the view's rotation: camera axes are its columns
    sA, cA, sB, cB, sC, cC = np.sin(a), np.cos(a), np.sin(b), np.cos(b), np.sin(c), np.cos(c)
    return np.array([[cC*cB - sA*sB*sC, sA*sB*cC + sC*cB, -cA*sB],
                     [-cA*sC, cA*cC, sA],
                     [sB*cC + sA*sC*cB, sB*sC - sA*cC*cB, cA*cB]])
def rows(a, b, c):  # the placement rows of (pitch, yaw, roll)
    sp, cp, sy, cy, sr, cr = np.sin(a), np.cos(a), np.sin(b), np.cos(b), np.sin(c), np.cos(c)
    return np.array([[cy*cr + sp*sy*sr, cp*sr, sp*cy*sr - sy*cr],
                     [sp*sy*cr - cy*sr, cp*cr, sp*cy*cr + sy*sr],
                     [cp*sy, -sp, cp*cy]])
bad = []
for name, v in [)" + data + R"(]:
    v = np.array(v).reshape(3, 4, 3)
    for slot, j in enumerate((2, 0, 1)):
        q = v[slot]
        centre = q.mean(axis=0)
        right, up = q[3] - q[0], q[0] - q[1]
        sx, sy = scale[j]
        if not np.allclose(centre, pos[j], atol=1e-5): bad.append((name, j, 'centre'))
        if not np.isclose(np.linalg.norm(right), sx, atol=1e-5) or not np.isclose(np.linalg.norm(up), sy, atol=1e-5):
            bad.append((name, j, 'edges'))
        if name == 'plain':
            if not np.allclose(right, (sx, 0, 0), atol=1e-5) or not np.allclose(up, (0, sy, 0), atol=1e-5):
                bad.append((name, j, 'axes'))
        elif name == 'upright':
            M = view_rot(0, y, 0)
            if not np.allclose(right, sx * M[:, 0], atol=1e-5) or not np.allclose(up, sy * M[:, 1], atol=1e-5):
                bad.append((name, j, 'axes'))
            n = np.cross(right, up)
            if not np.allclose(np.abs(n / np.linalg.norm(n)), np.abs(M[:, 2]), atol=1e-5):
                bad.append((name, j, 'normal'))
        else:
            R = rows(-p, -y, -r)
            if not np.allclose(right, sx * R[0], atol=1e-5) or not np.allclose(up, sy * R[1], atol=1e-5):
                bad.append((name, j, 'rows'))
print(bad if bad else 'ok')
)";
  std::string out;
  ASSERT_EQ(Python(script, &out), 0) << out;
  EXPECT_EQ(out, "ok\n");
}

// Colours of list-mode vertices: alpha scaled by the sun's second intensity
// (1 without a directional light), channels (p x (t + 1)) >> 8.
TEST_F(Particles, ListModeColours) {
  VornLight* sun = nullptr;
  const struct {
    float intensity;  // <0: no directional light
    uint32_t desc_colour, particle_colour;
  } kCases[] = {{-1, 0xFF804020, 0x40FF8001}, {2.0f, 0x123456, 0x60FFFFFF}, {0.5f, 0xFFFFFFFF, 0x80102030},
                {1.0f, 0x00FFFFFF, 0xFF000000}, {2.0f, 0xFFFFFFFF, 0xC0FFFFFF}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.particle_colour);
    if (c.intensity >= 0 && !sun) scene_->CreateLight(&sun, "SUN", 1);
    if (sun) sun->intensity[1] = c.intensity;
    VornParticleDesc d = Desc("C", 0x01, 2);
    d.colour = c.desc_colour;
    VornParticleSystem* p = Make(d);
    ASSERT_NE(p, nullptr);
    p->EmitParticle(1);
    p->SetParticleValue(1, c.particle_colour);
    p->SetParticleValue(5, 0x12345678);  // outside the pool: ignored
    p->Draw(scene_.get(), nullptr);
    const uint32_t t = c.desc_colour < 0x1000000u ? c.desc_colour | 0xFF000000u : c.desc_colour;
    const double k = c.intensity >= 0 ? c.intensity : 1.0;
    uint32_t want = static_cast<uint32_t>(std::min(255.0, std::round((c.particle_colour >> 24) * k))) << 24;
    for (int sh = 0; sh < 24; sh += 8)
      want |= ((((c.particle_colour >> sh) & 0xFF) * (((t >> sh) & 0xFF) + 1)) >> 8) << sh;
    for (int n = 0; n < 4; ++n) EXPECT_EQ(Vertex(p, n).colour, want) << n;
    scene_->FreeParticleSystem(p);
  }
}

// Slot mode draws its live particles in one call; a view that draws particles
// draws every system after the bins, in list order, and one that does not
// draws none.
TEST_F(Particles, ViewsDrawSystemsInListOrder) {
  VornView* v = ActiveView(0, 0, 0);
  VornParticleSystem* a = Make(Desc("A", 0x81, 5));
  VornParticleSystem* b = Make(Desc("B", 0x02, 4));
  VornParticleSystem* idle = Make(Desc("IDLE", 0x01, 4));
  ASSERT_TRUE(a && b && idle);
  for (int j : {4, 0, 2}) a->EmitParticle(j);
  for (int j : {1, 3}) b->EmitParticle(j);
  gfx::Device* dev = gVornDevice.Device();
  auto draws = [&] {
    std::vector<std::pair<uint32_t, uint32_t>> out;  // first index, triangles
    for (const gfx::DrawRecord& r : dev->draw_log())
      if (r.Text().rfind("drawi", 0) == 0) out.emplace_back(r.b, r.c);
    return out;
  };
  const std::vector<std::pair<uint32_t, uint32_t>> want = {
      {static_cast<uint32_t>(a->surfaces[0].device.first_index), 3 * 12 / 3},
      {static_cast<uint32_t>(b->surfaces[0].device.first_index), 2 * 36 / 3}};
  const struct {
    bool particles;
    std::vector<std::pair<uint32_t, uint32_t>> want;
  } kCases[] = {{true, want}, {false, {}}};
  for (const auto& c : kCases) {
    v->SetDrawParticles(c.particles);
    dev->ClearDrawLog();
    ASSERT_EQ(scene_->Render(), 0);
    EXPECT_EQ(draws(), c.want);
  }
}

// Device loss: quads and boxes lose their buffers and live particles and get
// their texture coordinates and indices back at the next set-up.
TEST_F(Particles, DeviceLossAndSetUp) {
  VornParticleSystem* q = Make(Desc("Q", 0x201, 3));
  VornParticleSystem* s = Make(Desc("S", 0x82, 2));
  ASSERT_TRUE(q && s);
  for (int j = 0; j < 3; ++j) q->EmitParticle(j);
  s->EmitParticle(1);
  s->Lock(0);
  ASSERT_EQ(scene_->ReleaseDeviceResources(), 0);
  for (VornParticleSystem* p : {q, s}) {
    EXPECT_EQ(p->LiveCount(), 0);
    EXPECT_EQ(p->Head(), -1);
    EXPECT_FALSE(p->flags & VornParticleSystem::kBuffers);
    EXPECT_EQ(p->surfaces[0].device.vertices.buffer, nullptr);
    EXPECT_EQ(p->surfaces[0].locked, nullptr);
    for (const VornParticle& x : p->particles) EXPECT_FALSE(x.flags & VornParticle::kLive);
  }
  // Emitting and drawing without buffers is harmless.
  q->EmitParticle(0);
  q->Draw(scene_.get(), nullptr);
  s->EmitParticle(0);
  ASSERT_EQ(scene_->SetupShadowCasters(), 0);
  for (VornParticleSystem* p : {q, s}) {
    EXPECT_TRUE(p->flags & VornParticleSystem::kBuffers);
    const std::vector<uint16_t> last = Indices(p, p->count - 1);
    EXPECT_EQ(last[0], (p->count - 1) * p->vertices_per);
    EXPECT_EQ(Vertex(p, p->vertices_per * p->count - 2).u, 1.0f);
  }
}

TEST_F(Particles, SetModeSetsEverySurfacesBias) {
  VornParticleSystem* p = Make(Desc("B", 0x01, 2));
  ASSERT_NE(p, nullptr);
  const struct {
    int value;
    uint32_t bias;
    bool flag;
  } kCases[] = {{5, 5, true}, {0, 0, false}, {15, 15, true}, {16, 15, true}, {-1, 15, true}, {1, 1, true}};
  for (const auto& c : kCases) {
    p->SetMode(c.value);
    EXPECT_EQ(p->surfaces[0].depth_bias, c.bias) << c.value;
    EXPECT_EQ((p->surfaces[0].flags & VornParticleSurface::kDepthBias) != 0, c.flag) << c.value;
  }
}

// Freeing a scene frees its systems with their materials and buffers (the
// leak checker sees the rest).
TEST_F(Particles, FreeingTheSceneFreesItsSystems) {
  auto* s = new VornScene();
  VornEngine::LinkScene(s);
  VornParticleSystem* p = nullptr;
  ASSERT_EQ(s->CreateParticleSystem(&p, Desc("A", 0x01, 8)), 0);
  ASSERT_EQ(s->CreateParticleSystem(&p, Desc("B", 0x82, 8)), 0);
  p->EmitParticle(3);
  EXPECT_EQ(s->particle_system_count, 2);
  EXPECT_EQ(VornEngine::FreeScene(s), 0);
  // A system not in the scene's list is left alone.
  VornParticleSystem stranger;
  EXPECT_EQ(scene_->FreeParticleSystem(&stranger), -1);
}

// Mesh templates: the mesh loads through a temporary instance that is gone
// afterwards; every surface keeps its material and gets N copies of its
// triangles, particle j's index k being j·V + k; the buffers survive device loss.
TEST_F(Particles, MeshTemplates) {
  WriteBytes("asphalt.tga", Tga());
  MtsMeshDesc mesh = SmallMesh();
  MtsMaterialDesc glass;
  glass.name = "GLASS";
  mesh.materials.push_back(glass);
  MtsSurfaceDesc second;
  second.material = 1;
  second.vertices = {V(0, 0, 0, 0.25f, 0.5f), V(0, 1, 0, 0.75f, 0.5f), V(1, 0, 0, 0.5f, 1)};
  for (MtsVertex& v : second.vertices) v.colour = 0x00112233;
  second.indices = {0, 1, 2};
  mesh.surfaces.push_back(second);
  mesh.triangles.clear();
  mesh.planes.clear();
  mesh.AddAllTriangles();
  ASSERT_TRUE(WriteMesh("plain.mts", mesh));
  mesh.flags |= VornParticleSystem::kTriList;
  ASSERT_TRUE(WriteMesh("chip.mts", mesh));

  const struct {
    const char* file;
    const char* error;
  } kRefused[] = {{"absent.mts", "Some MTS init error"},
                  {"chip.wav", "Some MTS init error"},
                  {"plain.mts", "Particle must be a trilist"}};
  for (const auto& c : kRefused) {
    SCOPED_TRACE(c.file);
    VornParticleDesc d = Desc("CHIPS", 0x08, 3);
    d.mesh_file = c.file;
    VornParticleSystem* p = nullptr;
    EXPECT_EQ(scene_->CreateParticleSystem(&p, d), -1);
    EXPECT_EQ(p, nullptr);
    EXPECT_STREQ(VornEngine::LastErrorText(), c.error);
  }
  EXPECT_EQ(scene_->particle_system_count, 0);

  using Ix = std::vector<uint16_t>;
  const int n = 3;
  const struct {
    uint32_t flags, kept, buffer_flags;
  } kModes[] = {{0x38, 0x28, 34}, {0x88, 0x88, 32}};
  for (const auto& c : kModes) {
    SCOPED_TRACE(c.flags);
    const uint64_t frees = engine_instances::FreeCount();
    VornParticleDesc d = Desc("CHIPS", c.flags, n);
    d.mesh_file = "chip.mts";
    VornParticleSystem* p = Make(d);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(engine_instances::FreeCount(), frees + 1) << "the temporary instance stayed";
    EXPECT_EQ(p->flags, c.kept);
    ASSERT_EQ(p->surfaces.size(), 2u);
    EXPECT_STREQ(p->surfaces[0].material->name, "ROAD");
    EXPECT_STREQ(p->surfaces[1].material->name, "GLASS");
    EXPECT_EQ(p->vertices_per, 4);
    EXPECT_EQ(p->indices_per, 6);
    EXPECT_EQ(p->surfaces[1].vertices_per, 3);
    EXPECT_EQ(p->surfaces[1].indices_per, 3);
    EXPECT_EQ(p->surfaces[1].device.buffer_flags, c.buffer_flags);
    EXPECT_EQ(p->surfaces[1].store[1].colour, 0xFF112233u);
    EXPECT_EQ(Indices(p, 0), (Ix{0, 2, 1, 0, 1, 3}));
    EXPECT_EQ(Indices(p, n - 1), (Ix{8, 10, 9, 8, 9, 11}));
    EXPECT_EQ(Indices(p, n - 1, 1), (Ix{6, 7, 8}));
    const DeviceVertex uv = Vertex(p, 3 * (n - 1) + 1, 1);
    EXPECT_EQ(uv.u, 0.75f);
    EXPECT_EQ(uv.v, 0.5f);

    p->SetParticlePosition(2, 10, 20, 30);
    p->EmitParticle(2);
    p->EmitParticle(0);
    // Device loss leaves a template's buffers and particles alone.
    ASSERT_EQ(scene_->ReleaseDeviceResources(), 0);
    EXPECT_NE(p->surfaces[1].device.vertices.buffer, nullptr);
    EXPECT_EQ(p->LiveCount(), 2);
    ASSERT_EQ(scene_->SetupShadowCasters(), 0);

    gfx::Device* dev = gVornDevice.Device();
    dev->ClearDrawLog();
    p->Draw(scene_.get(), nullptr);
    std::vector<uint32_t> triangles;
    for (const gfx::DrawRecord& r : dev->draw_log())
      if (r.Text().rfind("drawi", 0) == 0) triangles.push_back(r.c);
    if (c.flags & 0x80) {
      // Slot mode draws the first surface only, its copies as emitted.
      EXPECT_EQ(triangles, (std::vector<uint32_t>{2 * 6 / 3}));
      EXPECT_EQ(Vertex(p, 3).y, 2.0f);
    } else {
      EXPECT_EQ(triangles, (std::vector<uint32_t>{2 * 6 / 3, 2 * 3 / 3}));
      // The first drawn particle is 2, placed at (10, 20, 30).
      const DeviceVertex v = Vertex(p, 1, 1);
      EXPECT_FLOAT_EQ(v.x, 10);
      EXPECT_FLOAT_EQ(v.y, 21);
      EXPECT_FLOAT_EQ(v.z, 30);
      // A template particle keeps its record's colour 0xFFFFFF, alpha 0.
      EXPECT_EQ(v.colour, 0x00112233u);
    }
    scene_->FreeParticleSystem(p);
    // The materials were the template's: bound by the system, they go with its last binding.
    EXPECT_EQ(scene_->GetMaterialLib()->FindMaterial("GLASS"), nullptr);
  }
}
