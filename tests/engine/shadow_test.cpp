// Shadows: the objects and their lists, the shadow view, the caster rendered
// into its texture (read back by Pillow), the receivers gathered (against a
// numpy model of the three tests), the pass that lays the texture over them
// (the texture transform checked by numpy) and the darkened ground in a drawn
// picture (against numpy's projection of the caster along the sun).
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "engine/bitmap.h"
#include "engine/device.h"
#include "engine/light.h"
#include "engine/shadow.h"
#include "engine/texture.h"
#include "engine/view.h"
#include "tests/engine/mesh_fixture.h"

namespace {

std::string Fmt(double v) {
  char b[40];
  std::snprintf(b, sizeof(b), "%.9g", v);
  return b;
}
std::string Vec(const VornVec3& v) { return "(" + Fmt(v.x) + "," + Fmt(v.y) + "," + Fmt(v.z) + ")"; }
std::string Mat(const VornMatrix& m) {
  std::string s = "[";
  for (int i = 0; i < 4; ++i) {
    s += "[";
    for (int j = 0; j < 4; ++j) s += Fmt(m.m[i][j]) + ",";
    s += "],";
  }
  return s + "]";
}

// A box of half-size `h` about the origin (a caster), one surface, closed.
MtsMeshDesc Box(float h, const std::string& material = "BODY") {
  MtsMeshDesc m;
  MtsMaterialDesc mat;
  mat.name = material;
  m.materials.push_back(mat);
  MtsSurfaceDesc s;
  for (int k = 0; k < 8; ++k) {
    MtsVertex v;
    v.pos[0] = (k & 1) ? h : -h;
    v.pos[1] = (k & 2) ? h : -h;
    v.pos[2] = (k & 4) ? h : -h;
    v.colour = 0xFF2040C0u;
    s.vertices.push_back(v);
  }
  s.indices = {0, 2, 1, 1, 2, 3, 4, 5, 6, 5, 7, 6, 0, 1, 4, 1, 5, 4, 2, 6, 3, 3, 6, 7, 0, 4, 2, 2, 4, 6, 1, 3, 5, 3, 7, 5};
  m.surfaces.push_back(s);
  return m;
}

// A flat ground of n x n square cells of side `cell` centred on the origin at
// height y, normals up, in world coordinates; every `flip`th cell (when
// non-zero) is wound the other way, so that its plane faces down. Vertex
// colours vary unless `white`.
MtsMeshDesc Ground(int n, float cell, float y, int flip = 0, bool white = false) {
  const std::string material = "GROUND";
  MtsMeshDesc m;
  MtsMaterialDesc mat;
  mat.name = material;
  m.materials.push_back(mat);
  MtsSurfaceDesc s;
  const float half = n * cell / 2;
  for (int j = 0; j <= n; ++j)
    for (int i = 0; i <= n; ++i) {
      MtsVertex v;
      v.pos[0] = -half + i * cell;
      v.pos[1] = y;
      v.pos[2] = -half + j * cell;
      v.colour = white ? 0xFFFFFFFFu : 0xFF000000u | static_cast<uint32_t>(0x10 * (i % 8) + 0x80) << 16 | static_cast<uint32_t>(0xC0 - j % 16) << 8 | 0xA0;
      s.vertices.push_back(v);
    }
  int cellno = 0;
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i, ++cellno) {
      const auto at = [n](int a, int b) { return static_cast<uint16_t>(b * (n + 1) + a); };
      const uint16_t v00 = at(i, j), v10 = at(i + 1, j), v01 = at(i, j + 1), v11 = at(i + 1, j + 1);
      if (flip && cellno % flip == flip - 1)
        s.indices.insert(s.indices.end(), {v00, v01, v10, v10, v01, v11});
      else
        s.indices.insert(s.indices.end(), {v00, v10, v01, v10, v11, v01});
    }
  m.surfaces.push_back(s);
  m.AddAllTriangles();
  return m;
}

// Upright cells facing -x at x = +1 (lit, the caster in front) and at x = -1
// (the caster behind their plane), z from -2 to 2 and y from 0 to 2.
MtsMeshDesc Walls() {
  MtsMeshDesc m;
  MtsMaterialDesc mat;
  mat.name = "WALL";
  m.materials.push_back(mat);
  MtsSurfaceDesc s;
  for (float x : {1.0f, -1.0f})
    for (int j = 0; j < 2; ++j)
      for (int i = 0; i < 4; ++i) {
        const auto v = [&](float y, float z) {
          MtsVertex out;
          out.pos[0] = x;
          out.pos[1] = y;
          out.pos[2] = z;
          out.normal[0] = -1;
          out.normal[1] = 0;
          out.colour = 0xFF808080u;
          s.vertices.push_back(out);
          return static_cast<uint16_t>(s.vertices.size() - 1);
        };
        const float z0 = -2.0f + i, y0 = static_cast<float>(j);
        const uint16_t a = v(y0, z0 + 1), b = v(y0, z0), c = v(y0 + 1, z0 + 1), d = v(y0 + 1, z0);
        s.indices.insert(s.indices.end(), {a, b, c, b, d, c});
      }
  m.surfaces.push_back(s);
  m.AddAllTriangles();
  return m;
}

}  // namespace

class Shadows : public MeshTest {
 protected:
  void SetUp() override {
    MeshTest::SetUp();
    scene_.reset();
  }
  void TearDown() override {
    if (s_) VornEngine::FreeScene(s_);
    s_ = nullptr;
    MeshTest::TearDown();
  }
  void Open(uint32_t vendor = 0) {
    if (vendor) {
      gfx::AdapterConfig a = gfx::HeadlessAdapter();
      a.vendor_id = vendor;
      gfx::SetAdaptersForTest({a});
    }
    OpenDisplay();
    dev_ = gVornDevice.Device();
  }
  // The ambient light gives the texture factor 0x9B9B9B.
  static std::string Globals(bool sun = true, const std::string& dir = "(0.3,-1.0,0.2)") {
    std::string t = "AMBIENTCOLOR=(100,100,100)\n";
    if (sun) t += "LIGHT=SUN\n{\nTYPE=DIRECTIONAL\nDIR=" + dir + "\nCOLOR=(255,255,255)\n}\n";
    else t += "LIGHT=LAMP\n{\nTYPE=STATICOMNI\nPOS=(0,5,0)\nRANGE=(1.0,50.0)\n}\n";
    return t;
  }
  static std::string Caster(const std::string& name, const std::string& mesh, const std::string& pos,
                            const std::string& inner = "") {
    return "INSTANCE=" + name + "\n{\nMESHFILE=" + mesh + "\nMOVEABLE=TRUE\nSHADOWCASTER=TRUE\nPOS=" + pos + "\n" + inner +
           "}\n";
  }
  static std::string Receiver(const std::string& name, const std::string& mesh) {
    return "INSTANCE=" + name + "\n{\nMESHFILE=" + mesh + "\nSHADOWRECEIVER=TRUE\n}\n";
  }
  void LoadText(const std::string& text) {
    Write("s.scn", text);
    ASSERT_EQ(VornEngine::LoadScene(&s_, "s.scn", 0), 0) << VornEngine::LastErrorText();
  }
  VornShadowObject* ShadowOf(const char* name) const {
    VornInstance* i = s_->FindInstance(name, nullptr);
    return i ? i->shadow : nullptr;
  }
  // Renders every active view of the scene; the back buffer's pixels as 0xRRGGBB.
  std::vector<uint32_t> Picture() {
    s_->Render();
    gfx::Surface* b = dev_->GetBackBuffer();
    std::vector<uint32_t> out;
    for (int y = 0; y < b->height(); ++y)
      for (int x = 0; x < b->width(); ++x)
        out.push_back(gfx::ReadPixel(b->format(), b->bits() + static_cast<size_t>(y) * b->pitch() +
                                                      static_cast<size_t>(x) * (gfx::FormatBits(b->format()) / 8)) &
                      0xFFFFFF);
    return out;
  }
  // A fresh engine on the adapter of `vendor` and a scene of a sunlit box 1.5 m over
  // a 20 x 20 ground, seen by the view "MAIN".
  void LoadBoxOverGround(uint32_t vendor) {
    if (s_) VornEngine::FreeScene(s_);
    s_ = nullptr;
    VornEngine::ResetForTest();
    gfx::ResetForTest();
    Open(vendor);
    ASSERT_TRUE(WriteMesh("box.mts", Box(0.5f)));
    ASSERT_TRUE(WriteMesh("ground.mts", Ground(20, 1.0f, 0.0f, 0, true)));
    LoadText(Globals() + "VIEW=MAIN\n{\nPOS=(0,6,-6)\nDIR=(0,-1,1)\nCLIPPLANES=(1.0,100.0)\nSIZE=(1.0,1.0)\nCENTER=(0.5,0.5)\n}\n" +
             Caster("CAR", "box.mts", "(0.0,1.5,0.0)") + Receiver("ROAD", "ground.mts"));
  }
  std::vector<std::string> Log(size_t from) const {
    std::vector<std::string> out;
    for (size_t i = from; i < dev_->draw_log().size(); ++i) out.push_back(dev_->draw_log()[i].Text());
    return out;
  }
  VornScene* s_ = nullptr;
  gfx::Device* dev_ = nullptr;
};

// A caster over a ground whose every seventh cell faces down: the receivers are
// the triangles numpy takes with the three tests, in scene order, and the
// buffer holds their vertices lifted along the normals with their colours; a
// dense ground stops at 383 triangles and 1,149 vertices. The list is kept
// 0.04 s later, rebuilt 0.06 s later, and a failed lock leaves none.
TEST_F(Shadows, ReceiversAreTheTrianglesNumpyTakesInSceneOrder) {
  const struct {
    const char* name;
    int n;
    float cell;
    bool capped;
  } kCases[] = {{"sparse", 30, 1.0f, false}, {"dense", 40, 0.25f, true}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    if (s_) VornEngine::FreeScene(s_);
    s_ = nullptr;
    VornEngine::ResetForTest();
    Open();
    const MtsMeshDesc ground = Ground(c.n, c.cell, 0.0f, 7);
    ASSERT_TRUE(WriteMesh("box.mts", Box(0.5f)));
    const MtsMeshDesc walls = Walls();
    ASSERT_TRUE(WriteMesh("ground.mts", ground));
    ASSERT_TRUE(WriteMesh("walls.mts", walls));
    LoadText(Globals() + "VIEW=MAIN\n{\nPOS=(0,12,-12)\nDIR=(0,-1,1)\nCLIPPLANES=(1.0,100.0)\nSIZE=(1.0,1.0)\nCENTER=(0.5,0.5)\n}\n" +
             Caster("CAR", "box.mts", "(0.13,1.0,0.37)") + Receiver("ROAD", "ground.mts") + Receiver("WALLS", "walls.mts"));
    const VornMesh* road = s_->FindInstance("ROAD", nullptr)->meshes;
    s_->FindView("MAIN")->SetActive(true);
    VornShadowObject* o = ShadowOf("CAR");
    ASSERT_NE(o, nullptr);
    ASSERT_NE(o->buffer.buffer, nullptr);
    Picture();  // the first frame comes before the first refresh
    EXPECT_EQ(o->vertex_count, 0);
    clock_.Advance(60000);
    Picture();
    ASSERT_GT(o->vertex_count, 0);
    ASSERT_EQ(o->vertex_count, 3 * static_cast<int>(o->receivers.size()));
    if (c.capped) {
      EXPECT_EQ(o->receivers.size(), 383u);
      EXPECT_EQ(o->vertex_count, 1149);
    }
    std::string taken, buffer, verts, tris, cols;
    for (const VornShadowReceiver& r : o->receivers)
      taken += "(" + std::to_string(r.mesh == road ? 0 : 1) + "," + std::to_string(r.triangle) + "),";
    const uint8_t* b = o->buffer.buffer->data();
    for (int v = 0; v < o->vertex_count; ++v) {
      float f[3];
      uint32_t col;
      std::memcpy(f, b + 16 * v, 12);
      std::memcpy(&col, b + 16 * v + 12, 4);
      buffer += "(" + Fmt(f[0]) + "," + Fmt(f[1]) + "," + Fmt(f[2]) + "," + std::to_string(col) + "),";
    }
    for (const MtsMeshDesc* m : {&ground, &walls}) {
      verts += "[";
      cols += "[";
      tris += "[";
      for (const MtsVertex& v : m->surfaces[0].vertices) {
        verts += "(" + Fmt(v.pos[0]) + "," + Fmt(v.pos[1]) + "," + Fmt(v.pos[2]) + "," + Fmt(v.normal[0]) + "," +
                 Fmt(v.normal[1]) + "," + Fmt(v.normal[2]) + "),";
        cols += std::to_string(v.colour) + ",";
      }
      for (const MtsTriangleDesc& t : m->triangles)
        tris += "(" + std::to_string(t.v[0]) + "," + std::to_string(t.v[1]) + "," + std::to_string(t.v[2]) + "),";
      verts += "],";
      cols += "],";
      tris += "],";
    }
    const std::string script = R"(
import numpy as np
f = np.float32
meshes = [np.array(v, f) for v in [)" + verts + R"(]]   # position, normal
C = [)" + cols + R"(]
T = [)" + tris + R"(]
got = [)" + taken + R"(]
buf = [)" + buffer + R"(]
c = np.array([0.13, 1.0, 0.37], f)        # the box's centre at its position
r = f(np.sqrt(3 * 0.5 ** 2))              # its farthest corner
d = np.array([0.3, -1.0, 0.2]); d = (d / np.linalg.norm(d)).astype(f)
t = (f(10000) * d - c).astype(f)          # the shadow view's translation
want, margin, behind = [], 1e9, 0
for m, V in enumerate(meshes):
  for i, (ia, ib, ic) in enumerate(T[m]):
    a, b, cc = V[ia, :3].astype(np.float64), V[ib, :3].astype(np.float64), V[ic, :3].astype(np.float64)
    n = np.cross(cc - a, b - a); n /= np.linalg.norm(n)
    centre = (a + b + cc) / 3
    lo, hi = np.minimum(np.minimum(a, b), cc), np.maximum(np.maximum(a, b), cc)
    tr = np.linalg.norm(hi - lo)
    dist = np.linalg.norm(centre - c)
    inside = dist <= 5 * r + tr
    front = n @ c > n @ a
    lit = (centre - t) @ n > 0
    margin = min(margin, abs(dist - (5 * r + tr)), abs(n @ c - n @ a))
    if inside and front and lit and len(want) < 383:
        want.append((m, i))
    if m == 1 and inside and lit and not front:
        behind += 1
assert margin > 1e-3, margin
assert got == want, (len(got), len(want), got[:10], want[:10])
assert behind > 0   # wall cells the two other tests would take
exp = []
for m, i in want:
    for k in T[m][i]:
        V = meshes[m]
        p = V[k, :3] + f(0.05) * V[k, 3:]
        exp.append((p, C[m][k]))
assert len(exp) == len(buf)
for (p, col), q in zip(exp, buf):
    assert np.allclose(p, q[:3], atol=1e-5) and col == q[3], (p, q, col)
print(len(want))
)";
    std::string out;
    ASSERT_EQ(Python(script, &out), 0) << out;

    // The refresh period: kept at +0.04 s, rebuilt at +0.06 s.
    const size_t locks = o->buffer.buffer->lock_log().size();
    clock_.Advance(40000);
    Picture();
    EXPECT_EQ(o->buffer.buffer->lock_log().size(), locks);
    clock_.Advance(20000);
    Picture();
    EXPECT_EQ(o->buffer.buffer->lock_log().size(), locks + 1);
    // A lock that fails leaves no receivers until the next refresh.
    o->ReleaseVertexBuffer();
    o->vertex_count = 99;
    o->receivers.resize(33);
    clock_.Advance(60000);
    o->UpdateReceivers();
    EXPECT_EQ(o->vertex_count, 0);
    EXPECT_TRUE(o->receivers.empty());
  }
}

// A box a metre above a receiving ground, drawn from above: pixels well inside
// the box's footprint along the sun (numpy projects its corners onto the
// lifted ground and into the view) are the picture without the caster times
// (255 - 0x9B) / 255; pixels well outside the footprint and the box are unchanged.
TEST_F(Shadows, TheGroundUnderTheCasterDarkensByTheTextureFactor) {
  for (uint32_t vendor : {0u, 0x104Au}) {
    SCOPED_TRACE(vendor ? "scene-bracket adapter" : "plain adapter");
    ASSERT_NO_FATAL_FAILURE(LoadBoxOverGround(vendor));
    VornView* v = s_->FindView("MAIN");
    v->SetActive(true);
    VornInstance* car = s_->FindInstance("CAR", nullptr);
    Picture();
    clock_.Advance(60000);
    car->Hide();
    const std::vector<uint32_t> plain = Picture();
    car->Show();
    const std::vector<uint32_t> shaded = Picture();
    EXPECT_EQ(s_->texture_factor_colour, 0x9B9B9Bu);
    const auto bytes = [](const std::vector<uint32_t>& px) {
      std::vector<uint8_t> out(px.size() * 4);
      std::memcpy(out.data(), px.data(), out.size());
      return out;
    };
    WriteBytes("a.raw", bytes(plain));
    WriteBytes("b.raw", bytes(shaded));
    float p, y, r, fh, fv;
    v->GetAngles(&p, &y, &r);
    v->GetFieldOfView(&fh, &fv);
    const std::string script = R"(
import numpy as np
W, H = 640, 480
A = np.fromfile('a.raw', '<u4').astype(np.int64).reshape(H, W)
B = np.fromfile('b.raw', '<u4').astype(np.int64).reshape(H, W)
t = np.array()" + Vec(v->translation) + R"()
p, y, r, fh, fv = )" + Fmt(p) + "," + Fmt(y) + "," + Fmt(r) + "," + Fmt(fh) + "," + Fmt(fv) + R"(
def rot(a, b, c):
    sA, cA, sB, cB, sC, cC = np.sin(a), np.cos(a), np.sin(b), np.cos(b), np.sin(c), np.cos(c)
    return np.array([[cC*cB - sA*sB*sC, sA*sB*cC + sC*cB, -cA*sB],
                     [-cA*sC, cA*cC, sA],
                     [sB*cC + sA*sC*cB, sB*sC - sA*cC*cB, cA*cB]])
M = rot(p, y, r)
def screen(P):
    e = (P + t) @ M
    return np.stack([(e[:, 0] / e[:, 2] / np.tan(fh / 2) + 1) / 2 * W,
                     (1 - e[:, 1] / e[:, 2] / np.tan(fv / 2)) / 2 * H], 1)
corners = np.array([[x, yy, z] for x in (-0.5, 0.5) for yy in (1.0, 2.0) for z in (-0.5, 0.5)])
d = np.array([0.3, -1.0, 0.2]); d /= np.linalg.norm(d)
ground = corners + ((0.05 - corners[:, 1]) / d[1])[:, None] * d   # along the sun onto the lifted road
)" + kHullDistancePy + R"(ys, xs = np.mgrid[0:H, 0:W]
pix = np.stack([xs.ravel() + 0.5, ys.ravel() + 0.5], 1)
foot = dist(screen(ground), pix).reshape(H, W)
box = dist(screen(corners), pix).reshape(H, W)
inside = (foot < -3) & (box > 3)
outside = (foot > 3) & (box > 3)
assert inside.sum() > 200 and outside.sum() > 10000, (inside.sum(), outside.sum())
def ch(X, k): return (X >> (8 * k)) & 0xFF
for k in range(3):
    want = ch(A, k) * (255 - 0x9B) / 255
    err = np.abs(ch(B, k) - want)[inside]
    assert err.max() <= 2, (k, err.max(), np.argwhere(inside & (np.abs(ch(B, k) - want) > 2))[:5])
assert (A[outside] == B[outside]).all(), np.argwhere(outside & (A != B))[:5]
assert (A[inside] > 0).all(), (A[inside][:20], np.unique(A)[:20])
print(inside.sum(), outside.sum())
)";
    std::string out;
    ASSERT_EQ(Python(script, &out), 0) << out;
  }
}

// A scene with its shadows-off flag (the mirror's view sets it) lays no shadow: the
// picture is the one with the caster's shadow disabled, and clearing the flag
// brings the shadow back.
TEST_F(Shadows, TheScenesShadowsOffFlagLaysNone) {
  for (uint32_t vendor : {0u, 0x104Au}) {
    SCOPED_TRACE(vendor ? "scene-bracket adapter" : "plain adapter");
    ASSERT_NO_FATAL_FAILURE(LoadBoxOverGround(vendor));
    s_->FindView("MAIN")->SetActive(true);
    VornInstance* car = s_->FindInstance("CAR", nullptr);
    Picture();
    clock_.Advance(60000);
    const std::vector<uint32_t> shaded = Picture();
    car->SetShadowEnabled(false, true, false);
    clock_.Advance(60000);
    const std::vector<uint32_t> plain = Picture();
    ASSERT_NE(shaded, plain);
    car->SetShadowEnabled(true, true, false);
    s_->DisableShadows();
    clock_.Advance(60000);
    EXPECT_EQ(Picture(), plain);
    s_->flags &= ~VornScene::kShadowsOff;
    clock_.Advance(60000);
    EXPECT_EQ(Picture(), shaded);
  }
}

// A caster whose radius is zero, negative or not finite, or whose number has no
// shadow texture on an adapter that gives each number its own, gathers no
// receivers and leaves the picture as it is with its shadow turned off; a usable
// caster on the same scene does change it.
TEST_F(Shadows, ACasterWithoutARadiusOrATextureCastsNothing) {
  const float inf = std::numeric_limits<float>::infinity();
  const struct {
    const char* name;
    uint32_t vendor;
    bool setRadius;
    float radius;
    int number;
    bool casts;
  } kRows[] = {
      {"usable", 0, false, 0, 0, true},
      {"zero radius", 0, true, 0, 0, false},
      {"negative radius", 0, true, -1, 0, false},
      {"NaN radius", 0, true, std::nanf(""), 0, false},
      {"infinite radius", 0, true, inf, 0, false},
      {"usable, own texture", 0x104A, false, 0, 0, true},
      {"number past the textures", 0x104A, false, 0, 40, false},
  };
  for (const auto& row : kRows) {
    SCOPED_TRACE(row.name);
    if (s_) VornEngine::FreeScene(s_);
    s_ = nullptr;
    VornEngine::ResetForTest();
    gfx::ResetForTest();
    Open(row.vendor);
    ASSERT_TRUE(WriteMesh("box.mts", Box(0.5f)));
    ASSERT_TRUE(WriteMesh("ground.mts", Ground(20, 1.0f, 0.0f, 0, true)));
    LoadText(Globals() + "VIEW=MAIN\n{\nPOS=(0,6,-6)\nDIR=(0,-1,1)\nCLIPPLANES=(1.0,100.0)\nSIZE=(1.0,1.0)\nCENTER=(0.5,0.5)\n}\n" +
             Caster("CAR", "box.mts", "(0.0,1.5,0.0)") + Receiver("ROAD", "ground.mts"));
    s_->FindView("MAIN")->SetActive(true);
    VornShadowObject* car = ShadowOf("CAR");
    ASSERT_NE(car, nullptr);
    if (row.setRadius) car->mesh->radius = row.radius;
    if (row.number) car->number = row.number;
    clock_.Advance(60000);
    car->Disable();
    const std::vector<uint32_t> off = Picture();
    car->Enable();
    Picture();  // the receivers are gathered in this frame's pass
    clock_.Advance(60000);
    const std::vector<uint32_t> on = Picture();
    EXPECT_EQ(on != off, row.casts);
    if (!row.casts && row.vendor == 0) {
      EXPECT_TRUE(car->receivers.empty());
    }
  }
}

// The objects a scene makes, their lists, and what a refused buffer gives.
TEST_F(Shadows, ObjectsTheirListsAndTheirBuffers) {
  Open();
  ASSERT_TRUE(WriteMesh("box.mts", Box(0.5f)));
  LoadText(Globals() + Caster("CAR", "box.mts", "(0,1,0)", Caster("KID", "box.mts", "(1,0,0)")) +
           Caster("OTHER", "box.mts", "(5,1,0)"));
  VornShadowObject* car = ShadowOf("CAR");
  VornShadowObject* kid = ShadowOf("KID");
  VornShadowObject* other = ShadowOf("OTHER");
  ASSERT_TRUE(car && kid && other);
  const struct {
    const char* name;
    VornShadowObject* o;
    uint32_t flags;
    bool buffer;
    int number;
  } kRows[] = {{"CAR", car, 3, true, 0}, {"KID", kid, 7, false, 0}, {"OTHER", other, 3, true, 1}};
  for (const auto& row : kRows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(row.o->flags, row.flags);
    EXPECT_FLOAT_EQ(row.o->period, 0.05f);
    ASSERT_NE(row.o->view, nullptr);
    ASSERT_NE(row.o->timer, nullptr);
    EXPECT_GE(row.o->receivers.capacity(), 384u);
    EXPECT_EQ(row.o->mesh->instance->shadow, row.o);
    if (row.buffer) {
      EXPECT_EQ(row.o->number, row.number);
      EXPECT_STREQ(row.o->view->name, row.number ? "SHADOWVIEW001" : "SHADOWVIEW000");
      ASSERT_NE(row.o->buffer.buffer, nullptr);
      EXPECT_EQ(row.o->buffer.buffer->size(), 18432u);
      EXPECT_EQ(row.o->buffer.buffer->fvf(), 66u);
      EXPECT_EQ(row.o->buffer.flags, 34u);
      EXPECT_NE(row.o->buffer.buffer->usage() & gfx::kUsageDynamic, 0u);
    } else {
      EXPECT_EQ(row.o->buffer.buffer, nullptr);
    }
  }
  EXPECT_EQ(s_->shadows, (std::vector<VornShadowObject*>{car, other}));
  EXPECT_EQ(car->first_child, kid);
  EXPECT_EQ(kid->parent, car);
  // Construct: period, flags 2, the number, and the instance refers to it.
  {
    VornInstance lone;
    VornMesh m;
    m.instance = &lone;
    VornShadowObject o;
    o.Construct(&m, 7);
    EXPECT_EQ(o.flags, 2u);
    EXPECT_EQ(o.number, 7);
    EXPECT_FLOAT_EQ(o.period, 0.05f);
    EXPECT_EQ(lone.shadow, &o);
    lone.shadow = nullptr;
  }
  // Attaching moves an object under its new parent; detaching brings it back
  // with a buffer of its own and the lowest free number.
  VornInstance* car_i = s_->FindInstance("CAR", nullptr);
  VornInstance* other_i = s_->FindInstance("OTHER", nullptr);
  car_i->AttachTo(other_i, false);
  EXPECT_EQ(s_->shadows, (std::vector<VornShadowObject*>{car}));
  EXPECT_EQ(other->parent, car);
  EXPECT_EQ(kid->next, other);
  EXPECT_TRUE(other->flags & VornShadowObject::kChild);
  EXPECT_EQ(other->buffer.buffer, nullptr);
  car_i->Detach(other_i);
  EXPECT_EQ(s_->shadows, (std::vector<VornShadowObject*>{car, other}));
  EXPECT_EQ(other->parent, nullptr);
  EXPECT_EQ(kid->next, nullptr);
  EXPECT_FALSE(other->flags & VornShadowObject::kChild);
  EXPECT_NE(other->buffer.buffer, nullptr);
  EXPECT_EQ(other->number, 1);
  // Freeing the caster frees its object and its child's; no list keeps them.
  s_->FreeInstance(car_i, false);
  EXPECT_EQ(s_->shadows, (std::vector<VornShadowObject*>{other}));
  s_->Render();
}

TEST_F(Shadows, ARefusedBufferKeepsTheObjectAndFailsTheSetUp) {
  gfx::AdapterConfig a = gfx::HeadlessAdapter();
  a.refuse_buffer_bytes = 18432;
  gfx::SetAdaptersForTest({a});
  Open();
  scene_ = std::make_unique<VornScene>();
  VornEngine::LinkScene(scene_.get());
  ASSERT_TRUE(WriteMesh("box.mts", Box(0.5f)));
  VornInstance* car = Load("box.mts", VornInstance::kMovable, "CAR");
  ASSERT_NE(car, nullptr);
  EXPECT_EQ(car->CreateShadow(car->meshes, nullptr), 0);
  EXPECT_STREQ(VornEngine::LastErrorText(), "Error creating shadow vertex buffer for instance CAR");
  ASSERT_NE(car->shadow, nullptr);
  EXPECT_EQ(scene_->shadows, (std::vector<VornShadowObject*>{car->shadow}));
  EXPECT_FALSE(car->shadow->flags & VornShadowObject::kCreated);
  EXPECT_EQ(scene_->SetupShadowCasters(), -1);
  EXPECT_STREQ(VornEngine::LastErrorText(), "Error during shadow caster HW setup");
  EXPECT_FALSE(scene_->flags & VornScene::kShadowResources);
}

// The pass over the receivers, as the device log shows it, with and without
// depth bias; numpy carries the caster's centre from the drawing view's camera
// coordinates through the texture transform the device was given.
TEST_F(Shadows, ThePassLaysTheTextureThroughItsTransformAndRestoresTheState) {
  for (bool bias : {true, false}) {
    SCOPED_TRACE(bias ? "depth bias" : "no depth bias");
    if (s_) VornEngine::FreeScene(s_);
    s_ = nullptr;
    VornEngine::ResetForTest();
    gfx::ResetForTest();
    gfx::AdapterConfig a = gfx::HeadlessAdapter();
    a.caps.depth_bias = bias;
    gfx::SetAdaptersForTest({a});
    Open();
    ASSERT_TRUE(WriteMesh("box.mts", Box(0.5f)));
    ASSERT_TRUE(WriteMesh("ground.mts", Ground(30, 1.0f, 0.0f)));
    LoadText(Globals() + "VIEW=MAIN\n{\nPOS=(0,12,-12)\nDIR=(0,-1,1)\nCLIPPLANES=(1.0,100.0)\nSIZE=(1.0,1.0)\nCENTER=(0.5,0.5)\n}\n" +
             Caster("CAR", "box.mts", "(0.13,1.0,0.37)") + Receiver("ROAD", "ground.mts"));
    VornView* v = s_->FindView("MAIN");
    v->SetActive(true);
    VornShadowObject* o = ShadowOf("CAR");
    Picture();
    clock_.Advance(60000);
    const size_t mark = dev_->draw_log().size();
    Picture();
    ASSERT_GT(o->receivers.size(), 0u);
    const std::vector<std::string> log = Log(mark);
    char draw[48];
    std::snprintf(draw, sizeof(draw), "draw 4 0 %zu", o->receivers.size());
    std::vector<std::string> want;
    if (bias) want.push_back("rs 47 0x2");
    for (const char* s : {"rs 23 0x4", "tss 0 1 0x4", "rs 27 0x1",
                          "rs 19 0x1", "rs 20 0x4", "tss 0 11 0x20000", "tss 0 24 0x103", "transform 16",
                          "transform 256", static_cast<const char*>(draw), "transform 256", "tss 0 24 0x0", "tss 0 11 0x0", "rs 23 0x2"})
      want.push_back(s);
    if (bias) want.push_back("rs 47 0x0");
    size_t at = 0;
    for (const std::string& line : log)
      if (at < want.size() && line == want[at]) ++at;
    EXPECT_EQ(at, want.size()) << "missing from the pass: " << (at < want.size() ? want[at] : "");
    EXPECT_EQ(std::count(log.begin(), log.end(), std::string(draw)), 1);
    EXPECT_EQ(gVornDevice.StageRecord(0).address_u, 1);  // clamp
    EXPECT_EQ(gVornDevice.StageRecord(0).address_v, 1);
    EXPECT_EQ(gVornDevice.StageRecord(0).alpha_mode, 2);
    if (!bias) {
      // The far clip distance moved out by 15 % for the pass, then back.
      const float q = 115.0f / (115.0f - 1.0f), back = 100.0f / 99.0f;
      std::vector<float> sent;
      for (size_t i = mark; i < dev_->draw_log().size(); ++i) {
        const gfx::DrawRecord& r = dev_->draw_log()[i];
        if (r.call == gfx::Call::Transform && r.a == static_cast<uint32_t>(gfx::kTransformProjection)) {
          float f;
          std::memcpy(&f, &r.c, 4);
          sent.push_back(f);
        }
      }
      ASSERT_GE(sent.size(), 2u);
      EXPECT_NE(std::find(sent.begin(), sent.end(), q), sent.end());
      EXPECT_EQ(sent.back(), back);
    }
    float tex[16];
    ASSERT_TRUE(dev_->GetTransform(gfx::kTransformTexture0, tex));
    VornMatrix tm;
    std::memcpy(tm.m, tex, sizeof(tex));
    float p, y, r;
    v->GetAngles(&p, &y, &r);
    const std::string script = R"(
import numpy as np
def rot(a, b, c):
    sA, cA, sB, cB, sC, cC = np.sin(a), np.cos(a), np.sin(b), np.cos(b), np.sin(c), np.cos(c)
    return np.array([[cC*cB - sA*sB*sC, sA*sB*cC + sC*cB, -cA*sB],
                     [-cA*sC, cA*cC, sA],
                     [sB*cC + sA*sC*cB, sB*sC - sA*cC*cB, cA*cB]])
t = np.array()" + Vec(v->translation) + R"()
M = rot()" + Fmt(p) + "," + Fmt(y) + "," + Fmt(r) + R"()
T = np.array()" + Mat(tm) + R"()
c = np.array([0.13, 1.0, 0.37])
eye = (c + t) @ M                      # the drawing view's camera coordinates
u = np.append(eye, 1.0) @ T
s = 512
got = u[:2] / u[2]
assert np.allclose(got, [0.5 + 0.5 / s] * 2, atol=0.25 / s), got   # within a quarter of a texel
print(got)
)";
    std::string out;
    ASSERT_EQ(Python(script, &out), 0) << out;
  }
}

// The caster rendered into its texture, as a table over the draw log and the
// texture read back by Pillow from a screen shot of it.
TEST_F(Shadows, RenderTextureDrawsTheCasterFlatIntoItsTexture) {
  enum Case { kPlain, kHidden, kNoTable, kNotATarget };
  const struct {
    const char* name;
    Case c;
    int draws;  // indexed draws of casters
    bool rendered;
  } kRows[] = {{"plain", kPlain, 2, true}, {"hidden", kHidden, 1, false}, {"no table", kNoTable, 0, false},
               {"not a render target", kNotATarget, 0, false}};
  for (const auto& row : kRows) {
    SCOPED_TRACE(row.name);
    if (s_) VornEngine::FreeScene(s_);
    s_ = nullptr;
    VornEngine::ResetForTest();
    Open();
    ASSERT_TRUE(WriteMesh("box.mts", Box(0.5f)));
    ASSERT_TRUE(WriteMesh("small.mts", Box(0.2f)));
    LoadText(Globals() + Caster("CAR", "box.mts", "(0,1,0)", Caster("KID", "small.mts", "(3,0,0)")));
    VornShadowObject* o = ShadowOf("CAR");
    VornShadowObject* kid = ShadowOf("KID");
    ASSERT_TRUE(o && kid && kid->parent == o);
    o->mesh->flags |= VornMesh::kInside;
    kid->mesh->flags |= VornMesh::kInside;
    VornTextureArray* table = s_->shadow_textures;
    VornBitmap* bitmap = table->First()->bitmap.get();
    if (row.c == kHidden) s_->FindInstance("CAR", nullptr)->Hide();
    if (row.c == kNoTable) s_->shadow_textures = nullptr;
    if (row.c == kNotATarget) bitmap->flags &= ~VornBitmap::kRenderTargetTexture;
    dev_->SetRenderState(gfx::kRsTextureFactor, 0x9B9B9B);
    const size_t mark = dev_->draw_log().size();
    o->RenderTexture(false);
    s_->shadow_textures = table;
    bitmap->flags |= VornBitmap::kRenderTargetTexture;
    const std::vector<std::string> log = Log(mark);
    EXPECT_EQ(std::count_if(log.begin(), log.end(), [](const std::string& l) { return l.rfind("drawi", 0) == 0; }),
              row.draws);
    EXPECT_EQ((o->flags & VornShadowObject::kRendered) != 0, row.rendered);
    EXPECT_FALSE(kid->flags & VornShadowObject::kRendered);
    if (!row.rendered) continue;
    std::vector<std::string> want = {"clear 3 0x0", "viewport 1 1 510 510", "rs 7 0x0", "tss 0 1 0x2", "tss 0 2 0x3"};
    size_t at = 0;
    for (const std::string& line : log)
      if (at < want.size() && line == want[at]) ++at;
    EXPECT_EQ(at, want.size()) << (at < want.size() ? want[at] : "");
    EXPECT_EQ(std::count(log.begin(), log.end(), std::string("rs 7 0x1")), 2);  // the depth test back after each
    ASSERT_EQ(VornBitmap::SaveScreenshot(bitmap, 0, 0, 512, 512, ""), 0) << VornEngine::LastErrorText();
    const std::string script = R"(
import numpy as np
from PIL import Image
im = np.asarray(Image.open('GRAB_000.BMP').convert('RGB')).astype(int)
assert im.shape == (512, 512, 3), im.shape
lit = (im != 0).any(2)
assert set(map(tuple, im[lit].reshape(-1, 3))) == {(0x9B, 0x9B, 0x9B)}, set(map(tuple, im[lit].reshape(-1, 3)))
assert not lit[0].any() and not lit[-1].any() and not lit[:, 0].any() and not lit[:, -1].any()
ys, xs = np.nonzero(lit)
# The box, seen along the sun; the child beside it is outside the texture.
cy, cx = ys.mean() + 0.5, xs.mean() + 0.5
assert abs(cx - 256) < 3 and abs(cy - 256) < 3, (cx, cy)
assert 20000 < lit.sum() < 200000, lit.sum()
print(lit.sum(), cx, cy)
)";
    std::string out;
    ASSERT_EQ(Python(script, &out), 0) << out;
  }
}

// Five casters: on a scene-bracket adapter their five textures are rendered
// before the bins, for each of two views; on another adapter the one texture
// is rendered just before each shadow is drawn. The view follows the light,
// or falls straight down without a directional light.
TEST_F(Shadows, AdaptersRenderTheTexturesBeforeTheBinsOrBeforeEachShadow) {
  for (bool bracket : {true, false}) {
    for (bool sun : {true, false}) {
      SCOPED_TRACE(std::string(bracket ? "scene bracket" : "plain") + (sun ? ", sun" : ", omni lights only"));
      if (s_) VornEngine::FreeScene(s_);
      s_ = nullptr;
      VornEngine::ResetForTest();
      gfx::ResetForTest();
      Open(bracket ? 0x104A : 0);
      ASSERT_TRUE(WriteMesh("box.mts", Box(0.5f)));
      ASSERT_TRUE(WriteMesh("ground.mts", Ground(30, 1.0f, 0.0f)));
      std::string text = Globals(sun);
      for (const char* name : {"A", "B"})
        text += std::string("VIEW=") + name + "\n{\nPOS=(0,12,-12)\nDIR=(0,-1,1)\nCLIPPLANES=(1.0,100.0)\nSIZE=(1.0,1.0)\nCENTER=(0.5,0.5)\n}\n";
      for (int i = 0; i < 5; ++i)
        text += Caster("C" + std::to_string(i), "box.mts", "(" + std::to_string(2 * i - 4) + ",1,0)");
      LoadText(text + Receiver("ROAD", "ground.mts"));
      ASSERT_EQ(s_->shadow_texture_count, bracket ? 5 : 1);
      const int size = bracket ? 256 : 512;
      EXPECT_EQ(s_->shadow_textures->First()->bitmap->width, size);
      for (const char* name : {"A", "B"}) s_->FindView(name)->SetActive(true);
      Picture();
      clock_.Advance(60000);
      const size_t mark = dev_->draw_log().size();
      Picture();
      const std::vector<std::string> log = Log(mark);
      std::vector<size_t> clears, views, shadows;
      for (size_t i = 0; i < log.size(); ++i) {
        if (log[i] == "clear 3 0x0") clears.push_back(i);  // a shadow texture, black
        else if (log[i].rfind("clear", 0) == 0) views.push_back(i);
        if (log[i].rfind("draw 4 0 ", 0) == 0) shadows.push_back(i);
      }
      ASSERT_EQ(views.size(), 2u);
      ASSERT_EQ(shadows.size(), 10u);  // five shadows in each view: every view renders them anew
      ASSERT_EQ(clears.size(), 10u);
      for (int v = 0; v < 2; ++v)
        for (int k = 0; k < 5; ++k) {
          const size_t c = clears[static_cast<size_t>(5 * v + k)], s = shadows[static_cast<size_t>(5 * v + k)];
          if (bracket) {
            EXPECT_LT(c, views[static_cast<size_t>(v)]);  // before the view's bins
            if (v == 1) {
              EXPECT_GT(c, shadows[4]);
            }
          } else {
            EXPECT_GT(c, views[static_cast<size_t>(v)]);
            EXPECT_LT(c, s);  // just before its own shadow
            if (k > 0) {
              EXPECT_GT(c, shadows[static_cast<size_t>(5 * v + k - 1)]);
            }
          }
        }
      // The views, as the last render left them.
      for (int i = 0; i < 5; ++i) {
        VornShadowObject* o = ShadowOf(("C" + std::to_string(i)).c_str());
        ASSERT_NE(o, nullptr);
        EXPECT_EQ(o->number, i);
        char want[16];
        std::snprintf(want, sizeof(want), "SHADOWVIEW%.3d", i);
        EXPECT_STREQ(o->view->name, want);
        float nc, fc, fh, fv, pitch, yaw, roll;
        o->view->GetClipPlanes(&nc, &fc);
        o->view->GetFieldOfView(&fh, &fv);
        o->view->GetAngles(&pitch, &yaw, &roll);
        const float r = o->mesh->radius;
        EXPECT_FLOAT_EQ(nc, 10000 - 2 * r);
        EXPECT_FLOAT_EQ(fc, 10000 + 2 * r);
        EXPECT_FLOAT_EQ(fh, 2 * std::fabs(std::atan2(1.2f * r, 10000.0f)));
        EXPECT_FLOAT_EQ(fv, fh);
        EXPECT_EQ(o->view->vp_width, size);
        EXPECT_EQ(o->view->vp_height, size);
        const float l = std::sqrt(0.09f + 1.0f + 0.04f);
        EXPECT_NEAR(pitch, sun ? std::asin(-1.0f / l) : -1.5707964f, 1e-5);
        EXPECT_NEAR(yaw, sun ? std::atan2(-0.3f / l, 0.2f / l) : 0.0f, 1e-5);
      }
      // numpy: through the shadow view's own matrices the caster's centre lands
      // on the middle of its viewport.
      VornShadowObject* o = ShadowOf("C4");
      const std::string script = R"(
import numpy as np
V = np.array()" + Mat(o->view->view_matrix) + R"()
P = np.array()" + Mat(o->view->projection) + R"()
clip = np.array([4.0, 1.0, 0.0, 1.0]) @ V @ P
ndc = clip[:3] / clip[3]
assert np.allclose(ndc[:2], 0, atol=1e-3) and 0 < ndc[2] < 1, ndc
)";
      std::string out;
      ASSERT_EQ(Python(script, &out), 0) << out;
    }
  }
}

// A lost device with a shadowed scene: every shadow buffer is released and
// made again, and the shadows draw afterwards.
TEST_F(Shadows, ADeviceResetRebuildsTheBuffers) {
  Open();
  ASSERT_TRUE(WriteMesh("box.mts", Box(0.5f)));
  ASSERT_TRUE(WriteMesh("ground.mts", Ground(30, 1.0f, 0.0f)));
  LoadText(Globals() + "VIEW=MAIN\n{\nPOS=(0,12,-12)\nDIR=(0,-1,1)\nCLIPPLANES=(1.0,100.0)\nSIZE=(1.0,1.0)\nCENTER=(0.5,0.5)\n}\n" +
           Caster("CAR", "box.mts", "(0.13,1.0,0.37)") + Receiver("ROAD", "ground.mts"));
  s_->FindView("MAIN")->SetActive(true);
  VornShadowObject* o = ShadowOf("CAR");
  const uint32_t before = o->buffer.buffer->id();
  Picture();
  dev_->InjectDeviceLost(true);
  EXPECT_EQ(VornEngine::Present(), -2);
  ASSERT_NE(o->buffer.buffer, nullptr);
  EXPECT_NE(o->buffer.buffer->id(), before);
  EXPECT_NE(s_->shadow_textures, nullptr);
  clock_.Advance(60000);
  const size_t mark = dev_->draw_log().size();
  Picture();
  EXPECT_GT(o->receivers.size(), 0u);
  char draw[48];
  std::snprintf(draw, sizeof(draw), "draw 4 0 %zu", o->receivers.size());
  const std::vector<std::string> log = Log(mark);
  EXPECT_EQ(std::count(log.begin(), log.end(), std::string(draw)), 1);
}
