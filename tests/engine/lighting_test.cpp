// Vertex lighting: the device vertices' diffuse, specular and sphere-map
// coordinates against numpy and against figures worked by hand; local lights,
// modulation, the light choice and when a surface is processed.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "engine/light.h"
#include "engine/view.h"
#include "tests/engine/mesh_fixture.h"

namespace {

// Device vertices are 64 bytes apart, and first_vertex is where this surface's run starts in its
// buffer, so vertex counts from the surface's own first vertex. These tests read offset 0 for
// position x, 24 for diffuse, 28 for specular and 40 and 44 for the second coordinate pair. The
// copy avoids reading the bytes through a pointer of another type.
uint32_t DeviceWord(const VornSurface& s, int vertex, int offset) {
  uint32_t v;
  std::memcpy(&v, s.device.vertices.buffer->data() + static_cast<size_t>(s.device.first_vertex + vertex) * 64 + offset, 4);
  return v;
}
// Reinterprets the same four bytes as a float; no numeric conversion takes place.
float DeviceFloat(const VornSurface& s, int vertex, int offset) {
  const uint32_t w = DeviceWord(s, vertex, offset);
  float f;
  std::memcpy(&f, &w, 4);
  return f;
}
// Colours are packed as alpha, red, green, blue from the top byte down, so 0xFF996633 gives 0x99.
uint32_t Red(uint32_t c) { return (c >> 16) & 0xFF; }

// Nine significant digits are enough for a float to survive the trip through text, so the numpy
// scripts start from the exact inputs the engine was given.
std::string Num(double v) {
  char b[64];
  std::snprintf(b, sizeof(b), "%.9g", v);
  return b;
}
// Writes a Python list literal, such as [1,0.5,2], to be pasted into a script.
std::string List(const float* v, int n) {
  std::string s = "[";
  for (int i = 0; i < n; ++i) s += (i ? "," : "") + Num(v[i]);
  return s + "]";
}

}  // namespace

// Fixture for lighting a mesh and reading the result back from its device vertices. A test sets up
// lights and ambient colour, describes a mesh with Mesh and N, and passes it to Built, which
// already lights it once. Whatever changes after that reaches the device vertices only through
// another pass, usually Relight.
class Lighting : public MeshTest {
 protected:
  void SetUp() override {
    MeshTest::SetUp();
    OpenDisplay();
  }
  // A failed creation is recorded but does not stop the test here, because the fatal ASSERT macros
  // cannot be used in a function that returns a value.
  VornLight* Light(uint32_t type, const char* name = "L") {
    VornLight* l = nullptr;
    EXPECT_EQ(scene_->CreateLight(&l, name, type), 0);
    return l;
  }
  // Grey diffuse 0.4, black specular and emissive; one surface of the given
  // lighting mode.
  static MtsMeshDesc Mesh(const std::vector<MtsVertex>& vertices, const std::vector<uint16_t>& indices,
                          uint32_t surface_flags, const std::string& material = "GREY") {
    MtsMeshDesc m;
    MtsMaterialDesc mat;
    mat.name = material;
    // Only red, green and blue are set; the diffuse alpha keeps the descriptor's default.
    for (int k = 0; k < 3; ++k) mat.diffuse[k] = 0.4f;
    m.materials.push_back(mat);
    MtsSurfaceDesc s;
    s.flags = surface_flags;
    s.vertices = vertices;
    s.indices = indices;
    m.surfaces.push_back(s);
    return m;
  }
  // The default colour is opaque white, which the modulation pass leaves neutral: (255 + 1) x lit
  // >> 8 is lit again.
  static MtsVertex N(float x, float y, float z, float nx, float ny, float nz, uint32_t colour = 0xFFFFFFFFu) {
    MtsVertex v = V(x, y, z);
    v.normal[0] = nx;
    v.normal[1] = ny;
    v.normal[2] = nz;
    v.colour = colour;
    return v;
  }
  // Writes the mesh, loads it under the file's name and builds its device buffers, returning null
  // if a step fails, so callers must check the result. Several tests read device colours straight
  // after this call, so lights and ambient colour that should count must be set before it.
  VornMesh* Built(const std::string& file, const MtsMeshDesc& desc, uint32_t instance_flags = 0) {
    if (!WriteMesh(file, desc)) return nullptr;
    VornInstance* i = Load(file, instance_flags, file.c_str());
    if (!i) return nullptr;
    VornMesh* m = i->meshes;
    if (m->Prepare(0) != 0 || m->BuildDeviceBuffers() != 0) return nullptr;
    return m;
  }
  static void Relight(VornMesh* m, const VornView* view) {
    for (VornSurface& s : m->surfaces) {
      // Without this flag Process skips a surface that has already been processed, and the old
      // colours would stay.
      s.device_flags |= VornSurface::kReprocess;
      s.Process(view, 1);
    }
  }
};

// A 42-vertex half sphere lit per vertex by a sun with both colours and
// intensities set: diffuse, alpha and specular against numpy, once for a static
// instance and once for a MOVEABLE one turned by yaw 1.0 (world-space normals).
TEST_F(Lighting, PerVertexAgainstNumpy) {
  scene_->SetAmbientColour(51, 51, 51);
  VornLight* sun = Light(VornLight::kDirectional, "SUN");
  // The direction is deliberately not of unit length; the script normalises it before use, so the
  // engine's result has to match a normalised direction.
  sun->SetDirection(0.5f, -0.7f, -0.2f);
  sun->SetColour(1, 60, 90, 120);
  sun->SetColour(2, 250, 200, 150);
  sun->SetIntensity(1, 0.7f);
  sun->SetIntensity(2, 1.3f);
  std::vector<MtsVertex> verts;
  std::vector<float> normals;
  for (int ring = 0; ring < 6; ++ring)
    for (int k = 0; k < 7; ++k) {
      // Ring 0 is the pole, where all seven normals point straight up, and ring 5 is the equator.
      // Each ring is turned by a further 0.3 radians so that the vertices do not line up in
      // columns.
      const double theta = 1.5707963 * ring / 5.0, phi = 6.2831853 * k / 7.0 + 0.3 * ring;
      const float n[3] = {static_cast<float>(std::sin(theta) * std::cos(phi)), static_cast<float>(std::cos(theta)),
                          static_cast<float>(std::sin(theta) * std::sin(phi))};
      // Radius 2 about (1, 0, -1). The script rebuilds the positions from the normals with the
      // same figures, so the two must be changed together.
      verts.push_back(N(2 * n[0] + 1, 2 * n[1], 2 * n[2] - 1, n[0], n[1], n[2]));
      normals.insert(normals.end(), n, n + 3);
    }
  std::vector<uint16_t> idx;
  // Fourteen separate triangles that use each of the 42 vertices once.
  for (uint16_t i = 0; i + 2 < 42; i += 3) idx.insert(idx.end(), {i, static_cast<uint16_t>(i + 1), static_cast<uint16_t>(i + 2)});
  // The second case sets the bits that the script reads as switches: 0x100000, 0x20000000 and
  // 0x4000000 keep the second intensity out of the ambient, emissive and specular terms, and stage
  // flag 0x200 brings it into alpha. Red facing away from the sun is thus about 117 in the first
  // case and 102 in the second, while alpha goes from 153 to 199.
  const struct {
    const char* name;
    bool moveable;
    uint32_t material_flags;
    uint32_t stage_flags;
  } kCases[] = {{"static, every term scaled", false, 0x40, 0},
                {"MOVEABLE yaw 1.0, unscaled terms, alpha scaled", true, 0x40 | 0x100000 | 0x20000000 | 0x4000000, 0x200}};
  int n = 0;
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    MtsMeshDesc desc = Mesh(verts, idx, VornSurface::kPerVertex, "SPHERE" + std::to_string(n));
    MtsMaterialDesc& mat = desc.materials[0];
    mat.flags = c.material_flags;
    const float amb[4] = {0.9f, 0.5f, 0.3f, 1}, dif[4] = {0.8f, 0.6f, 0.45f, 0.6f}, spe[4] = {0.7f, 0.9f, 0.5f, 1},
                emi[4] = {0.05f, 0.1f, 0.02f, 1};
    std::memcpy(mat.ambient, amb, sizeof(amb));
    std::memcpy(mat.diffuse, dif, sizeof(dif));
    std::memcpy(mat.specular, spe, sizeof(spe));
    std::memcpy(mat.emissive, emi, sizeof(emi));
    mat.power = 6.0f;
    MtsStageDesc st;
    st.texture = "T.TGA";
    st.flags = c.stage_flags;
    mat.stages.push_back(st);
    VornMesh* m = Built("sphere" + std::to_string(n++) + ".mts", desc, c.moveable ? VornInstance::kMovable : 0);
    ASSERT_NE(m, nullptr);
    VornInstance* inst = m->instance;
    if (c.moveable) {
      inst->SetPosition(3, 0, -2);
      inst->SetOrientation(0, 1.0f, 0);
      // The half vector and the world-space normals both depend on the world matrix, so it has to
      // be current before either is used.
      inst->UpdateTransform(nullptr, nullptr);
    }
    VornMaterial* material = m->surfaces[0].material;
    // The table is a local of this loop pass and the material only borrows it, so the pointer is
    // cleared again at the end of the pass. Its exponent has to match mat.power and the power of 6
    // in the script.
    PowerTable table(1024, 6.0f);
    material->specular_table = &table;
    VornView view;
    // A view stores the negated camera position, hence the opposite signs here and in the script.
    view.SetPosition(-4, -5, 6);  // the camera at (4, 5, -6)
    // Specular lighting uses the half vector held by the mesh, so this has to come before Relight.
    m->ComputeHalfVector(&view);
    Relight(m, &view);
    const VornSurface& s = m->surfaces[0];
    std::string diffuse = "[", specular = "[";
    for (int i = 0; i < 42; ++i) {
      diffuse += (i ? "," : "") + std::to_string(DeviceWord(s, i, 24));
      specular += (i ? "," : "") + std::to_string(DeviceWord(s, i, 28));
    }
    diffuse += "]";
    specular += "]";
    const float centre[3] = {m->centre.x, m->centre.y, m->centre.z};  // checked below from the vertices
    // The script recomputes the lighting from the inputs alone. Diffuse is ambient minus D times
    // the cosine, which is negative for a normal facing the sun, then clamped: in the first case
    // red starts near 117 and D is 260, so a fully facing vertex saturates at 255. One step of
    // rounding is allowed per channel. Specular may differ by what one entry of the 1024-step
    // power table is worth, plus one, and must be exactly zero where the half vector lies behind
    // the normal.
    const std::string script = R"(
import numpy as np
f = np.float32
normals = np.array()" + List(normals.data(), 126) + R"(, f).reshape(42, 3)
pos = normals * f(2) + np.array([1, 0, -1], f)
moveable, mflags, sflags = )" + (c.moveable ? "True" : "False") + ", " + std::to_string(c.material_flags) + ", " +
                               std::to_string(c.stage_flags) + R"(
amb, dif, spe, emi = (np.array(v, f) for v in ()" + List(amb, 4) + "," + List(dif, 4) + "," + List(spe, 4) + "," +
                               List(emi, 4) + R"())
c1 = np.array([60, 90, 120], f) / f(255); c2 = np.array([250, 200, 150], f) / f(255)
i1, i2 = f(0.7), f(1.3)
scene_amb = np.array([51, 51, 51], f) / f(255)
d = np.array([0.5, -0.7, -0.2], f); d = d / np.sqrt(np.dot(d, d))
R = np.eye(3, dtype=f)
if moveable:
    cy, sy = np.cos(f(1.0)), np.sin(f(1.0))
    R = np.array([[cy, 0, -sy], [0, 1, 0], [sy, 0, cy]], f)
n = normals @ R
# Terms, red-green-blue
a_scale = f(1) if mflags & 0x100000 else i2
e_scale = f(1) if mflags & 0x20000000 else i2
A = (c1 * i1 * amb[:3] * a_scale + scene_amb + emi[:3] * e_scale) * f(255)
D = dif[:3] * c2 * i2 * f(255)
alpha = dif[3] * f(255) * (i2 if sflags & 0x200 else f(1))
S = spe[:3] * (f(1) if mflags & 0x4000000 else i2)
ln = n @ d
want = np.where(ln[:, None] >= 0, A[None, :], A[None, :] - D[None, :] * ln[:, None])
want = np.clip(np.rint(want), 0, 255)
got = np.array()" + diffuse + R"(, np.int64)
got_rgb = np.stack([(got >> 16) & 255, (got >> 8) & 255, got & 255], 1).astype(np.int64)
assert (ln >= 0).any() and (ln < 0).any(), "both facings present"
assert np.abs(got_rgb - want).max() <= 1, (got_rgb, want)
assert np.all(np.abs(((got >> 24) & 255).astype(np.int64) - np.rint(alpha)) <= 1)
# Specular: the half vector from the mesh's world centre and the camera
centre = (pos.min(0) + pos.max(0)) / f(2)
assert np.allclose(centre, )" + List(centre, 3) + R"(, atol=1e-5)
if moveable:
    centre = centre @ R + np.array([3, 0, -2], f)
e = -(centre - np.array([4, 5, -6], f)); e = e / np.linalg.norm(e)
h = e - d; h = h / np.linalg.norm(h)
x = n @ h
got_s = np.array()" + specular + R"(, np.int64)
gs = np.stack([(got_s >> 16) & 255, (got_s >> 8) & 255, got_s & 255], 1).astype(np.float64)
assert (x > 0.2).sum() > 5
for k in range(42):
    if x[k] <= 0:
        assert gs[k].max() == 0 and got_s[k] == 0, k
        continue
    xk = min(float(x[k]), 1.0)
    exact = np.clip(255 * S * xk ** 6, 0, 255)
    step = 255 * S * abs(min(xk + 1 / 1024, 1) ** 6 - max(xk - 1 / 1024, 0) ** 6) + 1
    assert np.all(np.abs(gs[k] - exact) <= step), (k, gs[k], exact, step)
    assert (got_s[k] >> 24) == 0
print("OK")
)";
    std::string out;
    // A failed Python assertion shows up as a non-zero status, with the script's output attached.
    // The search for OK also proves that the script ran to its last line.
    ASSERT_EQ(Python(script, &out), 0) << out;
    EXPECT_NE(out.find("OK"), std::string::npos) << out;
    // The table goes out of scope here while the material lives on in the scene, so the pointer
    // must not be left behind.
    material->specular_table = nullptr;
  }
}

// Figures by hand: diffuse 0.4, light (0, -1, 0) with colour 2 white, scene
// ambient (51, 51, 51). Per vertex by the normal's tilt; per face the first
// vertex decides for all three.
TEST_F(Lighting, ByHand) {
  scene_->SetAmbientColour(51, 51, 51);
  VornLight* sun = Light(VornLight::kDirectional, "SUN");
  sun->SetDirection(0, -1, 0);
  // The angle is 60 degrees in radians, so the cosine is 0.5 and the diffuse term of 102 is
  // halved: 51 + 51 = 102 for the tilted vertex.
  const float s60 = std::sin(1.0471976f), c60 = std::cos(1.0471976f);
  const struct {
    const char* name;
    float normal[3];
    uint32_t red;
  } kVertex[] = {{"up", {0, 1, 0}, 153},
                 {"tilted 60 degrees", {s60, c60, 0}, 102},
                 {"horizontal", {1, 0, 0}, 51},
                 {"down", {0, -1, 0}, 51}};
  std::vector<MtsVertex> verts;
  for (const auto& c : kVertex) verts.push_back(N(0, 0, 0, c.normal[0], c.normal[1], c.normal[2]));
  VornMesh* pv = Built("pv.mts", Mesh(verts, {0, 1, 2, 0, 2, 3}, VornSurface::kPerVertex));
  ASSERT_NE(pv, nullptr);
  for (size_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(kVertex[i].name);
    const uint32_t c = DeviceWord(pv->surfaces[0], static_cast<int>(i), 24);
    // Everything is grey, so multiplying by 0x010101 copies the red value into all three channels:
    // 153 becomes 0x999999, with full alpha on top.
    EXPECT_EQ(c, 0xFF000000u | kVertex[i].red * 0x010101u);
  }
  // Per face: (up, horizontal, down) then (down, up, horizontal).
  std::vector<MtsVertex> face = {N(0, 0, 0, 0, 1, 0), N(1, 0, 0, 1, 0, 0), N(0, 0, 1, 0, -1, 0),
                                 N(0, 0, 0, 0, -1, 0), N(1, 0, 0, 0, 1, 0), N(0, 0, 1, 1, 0, 0)};
  VornMesh* pf = Built("pf.mts", Mesh(face, {0, 1, 2, 3, 4, 5}, VornSurface::kPerFace, "FACE"));
  ASSERT_NE(pf, nullptr);
  // The first triple begins with the upward normal and gets 51 + 102 = 153 throughout; the second
  // begins with the downward one and keeps the ambient 51, although it also contains an upward
  // normal.
  for (int i = 0; i < 6; ++i) EXPECT_EQ(Red(DeviceWord(pf->surfaces[0], i, 24)), i < 3 ? 153u : 51u) << i;
  // Flat: ambient plus the whole diffuse term; with material flag 0x20 the
  // stored colours stay.
  MtsMeshDesc flat = Mesh({N(0, 0, 0, 0, -1, 0, 0xFF123456u), N(1, 0, 0, 0, -1, 0, 0xFF654321u), N(0, 0, 1, 0, -1, 0)},
                          {0, 1, 2}, 0, "FLAT");
  VornMesh* fl = Built("flat.mts", flat);
  ASSERT_NE(fl, nullptr);
  // Vertex 1 has a downward normal and a stored colour of its own, and neither shows: flat
  // lighting gives 51 + 102 = 153, or 0x99, in each channel.
  EXPECT_EQ(DeviceWord(fl->surfaces[0], 1, 24), 0xFF999999u);
  flat.materials[0].name = "STORED";
  flat.materials[0].flags = 0x20;
  flat.materials[0].source_blend = 5;  // blended, so the reader keeps 0x20
  VornMesh* st = Built("stored.mts", flat);
  ASSERT_NE(st, nullptr);
  EXPECT_EQ(DeviceWord(st->surfaces[0], 0, 24), 0xFF123456u);
  EXPECT_EQ(DeviceWord(st->surfaces[0], 1, 24), 0xFF654321u);
}

// Sphere-map coordinates of a reflective material against numpy.
TEST_F(Lighting, EnvironmentCoordinatesAgainstNumpy) {
  VornLight* sun = Light(VornLight::kDirectional, "SUN");
  sun->SetDirection(0, -1, 0);
  std::vector<MtsVertex> verts;
  std::vector<float> data;
  // A three by three grid with height rising by 0.5 per vertex. The normals tilt by column and by
  // row, so each vertex has a different reflection, and only the middle one points straight up.
  for (int i = 0; i < 9; ++i) {
    const float p[3] = {static_cast<float>(i % 3) * 3 - 3, 0.5f * static_cast<float>(i), static_cast<float>(i / 3) * 2};
    float n[3] = {0.3f * static_cast<float>(i % 3) - 0.3f, 1.0f, 0.2f * static_cast<float>(i / 3) - 0.2f};
    const float len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    for (float& x : n) x /= len;
    verts.push_back(N(p[0], p[1], p[2], n[0], n[1], n[2]));
    data.insert(data.end(), {p[0], p[1], p[2], n[0], n[1], n[2]});
  }
  MtsMeshDesc desc = Mesh(verts, {0, 1, 2, 3, 4, 5, 6, 7, 8}, VornSurface::kPerVertex, "CHROME");
  desc.materials[0].flags = 0x80;
  MtsStageDesc st;
  st.texture = "T.TGA";
  desc.materials[0].stages = {st, st};
  // The differing offset gives the second stage its own coordinates. Those land at offsets 40 and
  // 44, which is where the results are read below.
  desc.materials[0].stages[1].u_offset = 0.5f;  // a second coordinate set
  VornMesh* m = Built("env.mts", desc);
  ASSERT_NE(m, nullptr);
  VornView view;
  view.SetPosition(-2, -10, 5);  // camera (2, 10, -5)
  Relight(m, &view);
  // The list is left open here; the script text supplies the closing bracket.
  std::string got = "[";
  for (int i = 0; i < 9; ++i)
    got += (i ? "," : "") + Num(DeviceFloat(m->surfaces[0], i, 40)) + "," + Num(DeviceFloat(m->surfaces[0], i, 44));
  // E runs from the camera to the vertex, and x and y of 2(n.E)n - E are mapped from -1..1 to
  // 0..1. For vertex 4 at (0, 2, 2) with normal (0, 1, 0), E is (-2, -8, 7) / 10.82, which gives
  // about (0.592, 0.130).
  const std::string script = R"(
import numpy as np
d = np.array()" + List(data.data(), 54) + R"(, np.float32).reshape(9, 6)
p, n = d[:, :3], d[:, 3:]
E = p - np.array([2, 10, -5], np.float32)
E = E / np.linalg.norm(E, axis=1)[:, None]
R = 2 * np.sum(n * E, axis=1)[:, None] * n - E
want = np.stack([0.5 + 0.5 * R[:, 0], 0.5 + 0.5 * R[:, 1]], 1)
got = np.array()" + got + R"(]).reshape(9, 2)
assert np.abs(got - want).max() < 1e-5, (got, want)
print("OK")
)";
  std::string out;
  ASSERT_EQ(Python(script, &out), 0) << out;
  EXPECT_NE(out.find("OK"), std::string::npos);
}

// Local lights, as one table: omni lights at and inside their range, with and
// without attenuation, volume lights inside and outside, and a ninth light in
// range left out with volume lights chosen first. Per vertex at (0, 0, 0), the
// vertex facing the sun; no scene ambient, so the diffuse term and the local
// lights are all there is.
TEST_F(Lighting, LocalLights) {
  scene_->SetAmbientColour(0, 0, 0);
  VornLight* sun = Light(VornLight::kDirectional, "SUN");
  sun->SetDirection(0, -1, 0);
  sun->SetColour(2, 50, 50, 50);  // D = 0.4 * 50 = 20 facing it
  struct Omni {
    float distance;
    float range;
    bool attenuate;
  };
  // Red is the sun's 20 plus the local lights' share. Attenuation at distance 2 of 5 leaves 0.6 x
  // 102 = 61. In the last row eight full lights would give 836, which clamps to 255, so the checks
  // on the chosen list are what show which light was dropped.
  const struct {
    const char* name;
    std::vector<Omni> omni;
    int volumes_inside, volumes_outside;
    uint32_t red;
    int chosen;
  } kCases[] = {
      {"exactly at its range: nothing", {{5, 5, false}}, 0, 0, 20, 1},
      {"inside, no attenuation: full", {{4.99f, 5, false}}, 0, 0, 20 + 102, 1},
      {"inside, attenuated by 1 - d / range", {{2, 5, true}}, 0, 0, 20 + 61, 1},
      {"volume containing the vertex: full", {}, 1, 0, 20 + 102, 1},
      {"volume not containing the vertex or the mesh: not chosen", {}, 0, 1, 20, 0},
      {"nine in range keep eight, volumes first", {{1, 5, false}, {1, 5, false}, {1, 5, false}, {1, 5, false},
                                                  {1, 5, false}, {1, 5, false}, {1, 5, false}}, 2, 0, 255, 8},
  };
  int n = 0;
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::string tag = std::to_string(n++);
    std::vector<VornLight*> made;
    for (const Omni& o : c.omni) {
      VornLight* l = Light(VornLight::kStaticOmni, ("O" + tag).c_str());
      l->SetPosition(o.distance, 0, 0);
      l->SetRange(o.range);
      l->SetColour(2, 255, 255, 255);  // contribution 0.4 * 255 = 102
      // Lights start with attenuation off, so the attenuated rows opt in by clearing the flag.
      if (o.attenuate) l->flags &= ~VornLight::kNoAttenuation;
      made.push_back(l);
    }
    for (int v = 0; v < c.volumes_inside + c.volumes_outside; ++v) {
      VornLight* l = Light(VornLight::kVolume, ("V" + tag).c_str());
      l->SetColour(2, 255, 255, 255);
      const float off = v < c.volumes_inside ? 0.0f : 50.0f;  // the box -1..1 about (off, 0, 0)
      // Plane normals point outwards and a point is inside when normal . point + d is not positive
      // for all six. For off = 50 the first two planes give x - 51 and 49 - x, a box from 49 to
      // 51.
      l->SetPlane(0, 1, 0, 0, -(off + 1));
      l->SetPlane(1, -1, 0, 0, off - 1);
      l->SetPlane(2, 0, 1, 0, -1);
      l->SetPlane(3, 0, -1, 0, -1);
      l->SetPlane(4, 0, 0, 1, -1);
      l->SetPlane(5, 0, 0, -1, -1);
      made.push_back(l);
    }
    // The triangle is only 0.01 across, so distances measured from vertex 0 and from the mesh's
    // centre hardly differ. kChosenLights makes the surface take the mesh's chosen lights into
    // account.
    VornMesh* m = Built("ll" + tag + ".mts",
                        Mesh({N(0, 0, 0, 0, 1, 0), N(0.01f, 0, 0, 0, 1, 0), N(0, 0, 0.01f, 0, 1, 0)}, {0, 1, 2},
                             VornSurface::kPerVertex | VornSurface::kChosenLights, "LL" + tag));
    ASSERT_NE(m, nullptr);
    // The choice is stored in the mesh and read when the surface is lit, so it must be made before
    // Relight.
    m->ChooseLights(scene_.get(), m->instance, m->instance->world);
    EXPECT_EQ(m->chosen_light_count, c.chosen);
    if (c.volumes_inside == 2) {
      // The volumes were created after the omni lights, so finding them in the first two places
      // shows that kind, not creation order, decides.
      EXPECT_EQ(m->chosen_lights[0].light->Type(), VornLight::kVolume);
      EXPECT_EQ(m->chosen_lights[1].light->Type(), VornLight::kVolume);
      EXPECT_EQ(m->chosen_lights[7].light, made[5]);  // the sixth omni light; the seventh is left out
    }
    Relight(m, nullptr);
    EXPECT_EQ(Red(DeviceWord(m->surfaces[0], 0, 24)), c.red);
    // The cases share one scene, so lights left over from this one could be chosen in the next.
    for (VornLight* l : made) scene_->FreeLight(l);
  }
}

// The modulation pass: ((stored + 1) x lit) >> 8 per channel, alpha included.
TEST_F(Lighting, Modulation) {
  scene_->SetAmbientColour(0, 0, 0);
  VornLight* sun = Light(VornLight::kDirectional, "SUN");
  sun->SetDirection(0, -1, 0);
  sun->SetColour(2, 255, 255, 255);
  // Flat: diffuse 0.4 x 255 = 102 in every colour channel, alpha 255.
  const struct {
    uint32_t stored;
    uint32_t want;
  } kCases[] = {{0xFFFFFFFFu, 0xFF666666u}, {0xFF000000u, 0xFF000000u}, {0xFF80FF7Fu, 0xFF336633u}, {0xFF010203u, 0xFF000101u}};
  std::vector<MtsVertex> verts;
  for (const auto& c : kCases) verts.push_back(N(0, 0, 0, 0, 1, 0, c.stored));
  MtsMeshDesc desc = Mesh(verts, {0, 1, 2, 1, 2, 3}, 0, "MOD");
  desc.flags = VornMesh::kModulate;
  VornMesh* m = Built("mod.mts", desc);
  ASSERT_NE(m, nullptr);
  // Makes sure the flag survived writing and loading; otherwise the colours below would test plain
  // flat lighting.
  ASSERT_NE(m->flags & VornMesh::kModulate, 0u);
  for (size_t i = 0; i < 4; ++i)
    EXPECT_EQ(DeviceWord(m->surfaces[0], static_cast<int>(i), 24), kCases[i].want) << std::hex << kCases[i].stored;
}

// Local lights are chosen by the instance's position (row 3 of the world matrix)
// for a MOVEABLE instance and by its world centre otherwise; lights with 0x20 or
// without 0x80 are passed over. The half vector takes the first active sun.
TEST_F(Lighting, ChoiceAndHalfVector) {
  VornLight* omni = Light(VornLight::kStaticOmni, "OMNI");
  omni->SetPosition(20, 0, 0);
  omni->SetRange(3);
  const std::vector<MtsVertex> tri = {N(-1, 0, 0, 0, 1, 0), N(1, 0, 0, 0, 1, 0), N(0, 0, 1, 0, 1, 0)};
  const uint32_t mode = VornSurface::kPerVertex | VornSurface::kChosenLights;
  VornMesh* fixed = Built("fixed.mts", Mesh(tri, {0, 1, 2}, mode, "A"));
  VornMesh* moving = Built("moving.mts", Mesh(tri, {0, 1, 2}, mode, "B"), VornInstance::kMovable);
  ASSERT_NE(fixed, nullptr);
  ASSERT_NE(moving, nullptr);
  // The light is at x = 20 with range 3: an instance placed at 18 is 2 away and in reach, one at
  // 10 is not. The last two rows repeat the position in reach, so only the changed flag can
  // explain the empty choice.
  const struct {
    const char* name;
    VornMesh* mesh;
    float x;  // where the instance is placed
    uint32_t set, clear;  // light flags
    int chosen;
  } kCases[] = {{"static mesh far from the light", fixed, 0, 0, 0, 0},
                {"moveable placed beside the light", moving, 18, 0, 0, 1},
                {"moveable out of reach", moving, 10, 0, 0, 0},
                {"not to be chosen (0x20)", moving, 18, VornLight::kNotChosen, 0, 0},
                {"inactive", moving, 18, 0, VornLight::kActive, 0}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    omni->flags = (omni->flags | c.set) & ~c.clear;
    VornInstance* inst = c.mesh->instance;
    inst->SetPosition(c.x, 0, 0);
    // ChooseLights is handed the world matrix, which does not follow SetPosition until the
    // transform is updated.
    inst->UpdateTransform(nullptr, nullptr);
    c.mesh->ChooseLights(scene_.get(), inst, inst->world);
    EXPECT_EQ(c.mesh->chosen_light_count, c.chosen);
    // Undoes the row's change: bits that were set are cleared and bits that were cleared are set
    // again, so the next row starts from a usable light.
    omni->flags = (omni->flags & ~c.set) | c.clear;
  }
  // A static instance's centre: its vertices are world coordinates.
  omni->SetPosition(0, 0, 3.2f);
  fixed->ChooseLights(scene_.get(), fixed->instance, fixed->instance->world);
  EXPECT_EQ(fixed->chosen_light_count, 1);

  // Half vector: none without an active sun, then from the first active one.
  fixed->half_vector = {1, 2, 3};
  VornLight* off = Light(VornLight::kDirectional, "OFF");
  // This light was created before SUN and stays inactive, so the later call also has to step over
  // it to find the active one.
  off->SetActive(false);
  VornView view;
  view.SetPosition(0, -10, 0);  // camera at (0, 10, 0)
  fixed->ComputeHalfVector(&view);
  // The value planted above is still there: with no active sun the half vector is left alone
  // rather than reset.
  EXPECT_EQ(fixed->half_vector.y, 2.0f);
  VornLight* sun = Light(VornLight::kDirectional, "SUN");
  sun->SetDirection(1, 0, 0);
  fixed->ComputeHalfVector(&view);
  // Centre (0, 0, 0.5): e points nearly up, minus the light (1, 0, 0).
  const double ex = 0, ey = 10, ez = -0.5, el = std::sqrt(ey * ey + ez * ez);
  const double hx = ex / el - 1, hy = ey / el, hz = ez / el, hl = std::sqrt(hx * hx + hy * hy + hz * hz);
  EXPECT_NEAR(fixed->half_vector.x, hx / hl, 1e-6);
  EXPECT_NEAR(fixed->half_vector.y, hy / hl, 1e-6);
  EXPECT_NEAR(fixed->half_vector.z, hz / hl, 1e-6);
}

// A surface is processed once, again only on request; positions are uploaded
// once unless the surface asks for a copy every time; a deformed mesh is lit by
// its deformation instead.
TEST_F(Lighting, ProcessOnceAndOnRequest) {
  scene_->SetAmbientColour(0, 0, 0);
  VornLight* sun = Light(VornLight::kDirectional, "SUN");
  sun->SetDirection(0, -1, 0);
  VornMesh* m = Built("once.mts", Mesh({N(0, 0, 0, 0, 1, 0), N(1, 0, 0, 0, 1, 0), N(0, 0, 1, 0, 1, 0)}, {0, 1, 2}, 0));
  ASSERT_NE(m, nullptr);
  VornSurface& s = m->surfaces[0];
  EXPECT_EQ(Red(DeviceWord(s, 0, 24)), 102u);
  EXPECT_NE(s.device_flags & VornSurface::kProcessed, 0u);
  EXPECT_NE(s.device_flags & VornSurface::kPositionsUploaded, 0u);
  scene_->SetAmbientColour(51, 51, 51);
  // This changes the mesh's own vertex, not the device copy, so the checks on offset 0 show
  // whether the positions were uploaded again.
  m->Vertex(0, 0).SetPosition({5, 5, 5});
  s.Process(nullptr, 1);
  EXPECT_EQ(Red(DeviceWord(s, 0, 24)), 102u) << "processed already";
  s.device_flags |= VornSurface::kReprocess;
  s.Process(nullptr, 1);
  // The new ambient 51 now counts on top of the diffuse 102, and the request flag is used up by
  // the pass.
  EXPECT_EQ(Red(DeviceWord(s, 0, 24)), 153u);
  EXPECT_EQ(s.device_flags & VornSurface::kReprocess, 0u);
  EXPECT_EQ(DeviceFloat(s, 0, 0), 0.0f) << "positions go up once";
  s.device_flags |= VornSurface::kReprocess | VornSurface::kCopyEveryTime;
  s.Process(nullptr, 1);
  EXPECT_EQ(DeviceFloat(s, 0, 0), 5.0f);

  // The mere presence of a player makes Process leave the lighting alone, even with a request
  // pending and the ambient colour back at zero.
  m->players.push_back(std::make_unique<VornAnimPlayer>());
  VornAnimPlayer& player = *m->players.back();
  player.flags = 0;
  scene_->SetAmbientColour(0, 0, 0);
  s.device_flags |= VornSurface::kReprocess;
  s.Process(nullptr, 1);
  EXPECT_EQ(Red(DeviceWord(s, 0, 24)), 153u) << "left to the deformation";
  // With flag 0x8000 and one identity bone the deformation can run without moving anything, and
  // the colour returns to 102 because that pass does the lighting itself.
  player.flags = 0x8000;
  player.bones.push_back(IdentityBone());
  m->UpdateDeformation();
  EXPECT_EQ(Red(DeviceWord(s, 0, 24)), 102u) << "lit after deforming";
  // The mesh owns the player, so the reference taken above is dead after this.
  m->players.clear();
}

// A per-face mesh without collision triangles takes each triple's own centre;
// a scene without a sun lights by its ambient colour and the emissive term.
TEST_F(Lighting, NoTrianglesAndNoSun) {
  scene_->SetAmbientColour(40, 40, 40);
  VornLight* omni = Light(VornLight::kStaticOmni, "OMNI");
  omni->SetPosition(0, 1, 0);
  omni->SetRange(4);
  // The two triples share vertices 0 and 1 and have their centres at z = 1/3 and -1/3, each about
  // 1.05 from the light and well within its range of 4.
  MtsMeshDesc desc = Mesh({N(-1, 0, 0, 0, 1, 0), N(1, 0, 0, 0, 1, 0), N(0, 0, 1, 0, 1, 0), N(0, 0, -1, 0, 1, 0)},
                          {0, 1, 2, 0, 3, 1}, VornSurface::kPerFace | VornSurface::kChosenLights);
  // Emissive in red alone (0.2 x 255 = 51) lets the test tell the emissive term from the diffuse
  // one by comparing red with blue.
  desc.materials[0].emissive[0] = 0.2f;
  desc.materials[0].flags = 0x40 | 0x80;
  ASSERT_TRUE(desc.triangles.empty());
  VornMesh* m = Built("noTri.mts", desc);
  ASSERT_NE(m, nullptr);
  ASSERT_TRUE(m->triangles.empty());
  m->ChooseLights(scene_.get(), m->instance, m->instance->world);
  ASSERT_EQ(m->chosen_light_count, 1);
  VornView view;
  view.SetPosition(0, -5, 0);
  m->ComputeHalfVector(&view);
  Relight(m, &view);
  // Ambient 40 (+ 51 emissive in red), plus the omni light's contribution at
  // each triple's centre, unattenuated: its diffuse term 102 and the emissive
  // term again in red.
  for (int i = 0; i < 4; ++i) {
    const uint32_t c = DeviceWord(m->surfaces[0], i, 24);
    EXPECT_EQ(c & 0xFF, 40u + 102u) << i;
    // Red totals 244, just under the clamp, so an extra contribution would still show. The shared
    // vertices expect the same figure as the others: two triples must not add their light twice.
    EXPECT_EQ(Red(c), 91u + 153u) << i;
  }
  EXPECT_EQ(DeviceWord(m->surfaces[0], 0, 28), 0u) << "no specular without a sun";
}

// Drawing the bins processes the surfaces of MOVEABLE instances, in the
// per-entry path and in the per-bin one, and leaves static ones alone.
TEST_F(Lighting, DrawingProcessesMovingSurfaces) {
  VornLight* sun = Light(VornLight::kDirectional, "SUN");
  sun->SetDirection(0, -1, 0);
  const std::vector<MtsVertex> tri = {N(0, 0, 0, 0, 1, 0), N(1, 0, 0, 0, 1, 0), N(0, 0, 1, 0, 1, 0)};
  VornView view;
  view.vp_width = 640;
  view.vp_height = 480;
  // The animated flag sends the surface down the per-entry path. A processed surface moves from
  // 102 to 153 once the ambient colour is raised; the static one has to stay at 102.
  const struct {
    const char* name;
    uint32_t instance_flags;
    uint32_t material_flags;
    uint32_t red_after;
  } kCases[] = {{"moving, per-bin material", VornInstance::kMovable, 0, 153},
                {"moving, per-entry material", VornInstance::kMovable, VornMaterial::kAnimated, 153},
                {"static", 0, 0, 102}};
  int n = 0;
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    scene_->SetAmbientColour(0, 0, 0);
    const std::string tag = std::to_string(n++);
    VornMesh* m = Built("d" + tag + ".mts", Mesh(tri, {0, 1, 2}, 0, "D" + tag), c.instance_flags);
    ASSERT_NE(m, nullptr);
    VornSurface& s = m->surfaces[0];
    ASSERT_EQ(Red(DeviceWord(s, 0, 24)), 102u);
    s.material->flags |= c.material_flags;
    // The bin is filled by hand instead of by a visibility pass, with filled matching its single
    // entry, so drawing meets exactly this surface.
    VornRenderBin bin;
    bin.material = s.material;
    bin.entries.push_back(VornBinEntry{m->instance, m, &s});
    bin.filled = 1;
    // Bins outlive a case, and an entry from an earlier one would be drawn again.
    for (auto& b : scene_->bins) b.clear();
    scene_->bins[1].push_back(bin);
    scene_->SetAmbientColour(51, 51, 51);
    // The request is made for the static surface too, so its unchanged colour shows that drawing
    // passed it over, not that there was nothing to do.
    s.device_flags |= VornSurface::kReprocess;
    gVornDevice.DrawBins(scene_.get(), &view);
    EXPECT_EQ(Red(DeviceWord(s, 0, 24)), c.red_after);
  }
  // The entries hold plain pointers to instances, meshes and surfaces, so they are dropped before
  // the scene is torn down.
  for (auto& b : scene_->bins) b.clear();
}
