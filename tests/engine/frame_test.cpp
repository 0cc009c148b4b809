// Frame rendering: which meshes each view files and draws (against numpy's
// frustum), the steps of a scene's frame, lighting only when something
// changed, and bins for materials and instances that came after Prepare.
#include <cmath>
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "engine/light.h"
#include "engine/texture.h"
#include "platform/gfx/picture.h"
#include "platform/gfx/picture_writer.h"
#include "engine/view.h"
#include "tests/engine/mesh_fixture.h"
#include "tests/support/paint_fixture.h"

namespace {

// A unit cube about `c`, lit flat: one surface, twelve triangles.
MtsMeshDesc Cube(float cx, float cy, float cz, const std::string& material) {
  MtsMeshDesc m;
  MtsMaterialDesc mat;
  mat.name = material;
  m.materials.push_back(mat);
  MtsSurfaceDesc s;
  for (int k = 0; k < 8; ++k) {
    MtsVertex v;
    v.pos[0] = cx + ((k & 1) ? 0.5f : -0.5f);
    v.pos[1] = cy + ((k & 2) ? 0.5f : -0.5f);
    v.pos[2] = cz + ((k & 4) ? 0.5f : -0.5f);
    s.vertices.push_back(v);
  }
  s.indices = {0, 2, 1, 1, 2, 3, 4, 5, 6, 5, 7, 6, 0, 1, 4, 1, 5, 4, 2, 6, 3, 3, 6, 7, 0, 4, 2, 2, 4, 6, 1, 3, 5, 3, 7, 5};
  m.surfaces.push_back(s);
  return m;
}

std::string Fmt(float v) {
  char b[32];
  std::snprintf(b, sizeof(b), "%.9g", v);
  return b;
}

// Locks taken on the device's vertex chunks so far.
int VertexLocks() {
  int n = 0;
  for (bool dynamic : {false, true})
    for (int c = 0; c < gVornDevice.VertexChunkCount(dynamic); ++c)
      if (const VornVertexBuffer* b = gVornDevice.VertexChunk(dynamic, c); b && b->buffer)
        n += static_cast<int>(b->buffer->lock_log().size());
  return n;
}

std::vector<std::string> gCalls;

}  // namespace

class Frames : public MeshTest {
 protected:
  void SetUp() override {
    MeshTest::SetUp();
    scene_.reset();
    OpenDisplay();
    gCalls.clear();
  }
  void TearDown() override {
    if (s_) VornEngine::FreeScene(s_);
    MeshTest::TearDown();
  }
  // Names of the instances filed in the scene's bins now.
  std::set<std::string> Filed() const {
    std::set<std::string> out;
    for (const auto& cls : s_->bins)
      for (const VornRenderBin& b : cls)
        for (int i = 0; i < b.filled; ++i) out.insert(b.entries[static_cast<size_t>(i)].instance->name);
    return out;
  }
  VornScene* s_ = nullptr;
};

// Cubes, static and MOVEABLE, wholly inside or wholly outside the frustum of
// each of two views as numpy works it out from the views' positions, angles,
// fields of view and clip planes; each view files and draws exactly its inside
// cubes, one indexed draw per surface.
TEST_F(Frames, EachViewDrawsExactlyTheCubesInsideIt) {
  const struct {
    const char* name;
    float pos[3];
    bool moveable;
  } kCubes[] = {{"AHEAD", {0, 0, 10}, false},      {"LEFT", {-4, 1, 12}, true},   {"BESIDE", {30, 0, 10}, false},
                {"BEHIND", {0, 0, -10}, true},     {"BEYOND", {0, 0, 80}, false}, {"HIGH", {0, 40, 30}, true},
                {"NEAR", {1, -0.5f, 4}, false},       {"BACKFAR", {2, 0, -30}, false}};
  std::string text = "VIEW=FRONT\n{\nCLIPPLANES=(1.0,50.0)\nFOV=(90.0,60.0)\n}\nVIEW=BACK\n{\nCLIPPLANES=(1.0,50.0)\nFOV=(60.0,45.0)\n}\n";
  std::string cubes;
  int n = 0;
  for (const auto& c : kCubes) {
    const std::string file = "cube" + std::to_string(n) + ".mts";
    if (c.moveable) {
      ASSERT_TRUE(WriteMesh(file, Cube(0, 0, 0, "M" + std::to_string(n))));
      text += std::string("INSTANCE=") + c.name + "\n{\nMOVEABLE=TRUE\nMESHFILE=" + file + "\nPOS=(" + Fmt(c.pos[0]) + "," +
              Fmt(c.pos[1]) + "," + Fmt(c.pos[2]) + ")\n}\n";
    } else {
      ASSERT_TRUE(WriteMesh(file, Cube(c.pos[0], c.pos[1], c.pos[2], "M" + std::to_string(n))));
      text += std::string("INSTANCE=") + c.name + "\n{\nMESHFILE=" + file + "\n}\n";
    }
    cubes += std::string(n ? "," : "") + "('" + c.name + "'," + Fmt(c.pos[0]) + "," + Fmt(c.pos[1]) + "," + Fmt(c.pos[2]) + ")";
    ++n;
  }
  Write("cubes.scn", text);
  ASSERT_EQ(VornEngine::LoadScene(&s_, "cubes.scn", 0), 0) << VornEngine::LastErrorText();
  VornView* front = s_->FindView("FRONT");
  VornView* back = s_->FindView("BACK");
  ASSERT_NE(front, nullptr);
  ASSERT_NE(back, nullptr);
  front->SetPositionOrientation(-0.5f, 0, 0, 0.05f, 0.1f, 0);  // translation: the camera at (0.5, 0, 0)
  back->SetPositionOrientation(0, 0, 0, 0, 3.1415927f, 0.2f);
  for (VornView* v : {front, back}) {
    v->SetActive(true);
    v->SetViewport(0, 0, 1, 1, false);  // the whole screen, for the picture below
  }
  std::string views;
  for (VornView* v : {front, back}) {
    float p, y, r, fh, fv, nc, fc;
    v->GetAngles(&p, &y, &r);
    v->GetFieldOfView(&fh, &fv);
    v->GetClipPlanes(&nc, &fc);
    views += "(" + Fmt(v->translation.x) + "," + Fmt(v->translation.y) + "," + Fmt(v->translation.z) + "," + Fmt(p) +
             "," + Fmt(y) + "," + Fmt(r) + "," + Fmt(fh) + "," + Fmt(fv) + "," + Fmt(nc) + "," + Fmt(fc) + "),";
  }
  // numpy: camera-space corners by the view's own rotation rows, (p + t) x M;
  // inside when every corner is within the four side planes and the clip
  // distances, outside when every corner is beyond one of them and none
  // straddles another.
  const std::string script = R"(
import numpy as np
cubes = [)" + cubes + R"(]
views = [)" + views + R"(]
def rot(a, b, c):
    sA, cA, sB, cB, sC, cC = np.sin(a), np.cos(a), np.sin(b), np.cos(b), np.sin(c), np.cos(c)
    return np.array([[cC*cB - sA*sB*sC, sA*sB*cC + sC*cB, -cA*sB],
                     [-cA*sC, cA*cC, sA],
                     [sB*cC + sA*sC*cB, sB*sC - sA*cC*cB, cA*cB]])
for tx, ty, tz, p, y, r, fh, fv, near, far in views:
    M = rot(p, y, r)
    th, tv = np.tan(fh / 2), np.tan(fv / 2)
    inside = []
    for name, x, yy, z in cubes:
        k = np.array([[x + sx, yy + sy, z + sz] for sx in (-.5, .5) for sy in (-.5, .5) for sz in (-.5, .5)])
        c = (k + np.array([tx, ty, tz])) @ M
        tests = [c[:, 0] <= th * c[:, 2], -c[:, 0] <= th * c[:, 2], c[:, 1] <= tv * c[:, 2], -c[:, 1] <= tv * c[:, 2],
                 c[:, 2] >= near, c[:, 2] <= far]
        if all(t.all() for t in tests):
            inside.append(name)
        else:
            # Wholly outside one plane and crossing none, whichever plane a
            # culling test looks at first.
            assert any((~t).all() for t in tests), ('neither inside nor outside', name)
            assert all(t.all() or (~t).all() for t in tests), ('crosses a plane', name)
    print(' '.join(sorted(inside)))
)";
  std::string out;
  ASSERT_EQ(Python(script, &out), 0) << out;
  const size_t nl = out.find('\n');
  ASSERT_NE(nl, std::string::npos) << out;
  auto split = [](const std::string& line) {
    std::set<std::string> names;
    size_t at = 0;
    while (at < line.size()) {
      const size_t sp = line.find_first_of(" \n", at);
      const std::string w = line.substr(at, sp == std::string::npos ? std::string::npos : sp - at);
      if (!w.empty()) names.insert(w);
      if (sp == std::string::npos) break;
      at = sp + 1;
    }
    return names;
  };
  const std::set<std::string> want_front = split(out.substr(0, nl)), want_back = split(out.substr(nl + 1));
  ASSERT_FALSE(want_front.empty());
  ASSERT_FALSE(want_back.empty());
  ASSERT_NE(want_front, want_back);
  // The front view alone first (the back view's reset empties the bins), then
  // both, the draws told apart by the back view's callback.
  gfx::Device* dev = gVornDevice.Device();
  static size_t back_mark = 0;
  back->SetRenderCallback([](intptr_t) { back_mark = gVornDevice.Device()->draw_log().size(); }, 7);
  back->SetActive(false);
  dev->Clear(nullptr, 0xFF123456u);  // whatever the view leaves untouched shows this
  ASSERT_EQ(VornEngine::RenderAllScenes(), 0);
  EXPECT_EQ(Filed(), want_front);
  // The picture: Pillow reads the back buffer; each inside cube's projected
  // centre is drawn, and every drawn pixel lies within an inside cube's
  // projected outline (numpy), so the outside cubes left nothing.
  {
    gfx::Surface* bb = dev->GetBackBuffer();
    gfx::Image img;
    img.width = bb->width();
    img.height = bb->height();
    const size_t bpp = static_cast<size_t>(gfx::FormatBits(bb->format())) / 8;
    for (int py = 0; py < img.height; ++py)
      for (int px = 0; px < img.width; ++px)
        img.argb.push_back(gfx::ReadPixel(bb->format(), bb->bits() + static_cast<size_t>(py) * bb->pitch() +
                                                            static_cast<size_t>(px) * bpp));
    std::vector<uint8_t> png;
    ASSERT_TRUE(gfx::WritePng(img, png));
    WriteBytes("front.png", png);
    int vp[4];
    dev->GetViewport(vp);  // the front view's, the last one sent
    const int left = vp[0], top = vp[1], width = vp[2], height = vp[3];
    const std::string picture = R"(
import numpy as np
from PIL import Image
from scipy.spatial import Delaunay
cubes = {c[0]: c[1:] for c in [)" + cubes + R"(]}
inside = ')" + out.substr(0, nl) + R"('.split()
tx, ty, tz, p, y, r, fh, fv, near, far = [)" + views + R"(][0]
left, top, W, H = )" + std::to_string(left) + "," + std::to_string(top) + "," + std::to_string(width) + "," +
                                std::to_string(height) + R"(
clear = )" + std::to_string(front->clear_colour & 0xFFFFFF) + R"(
px = np.asarray(Image.open('front.png').convert('RGB')).astype(np.int64)
packed = (px[:, :, 0] << 16) | (px[:, :, 1] << 8) | px[:, :, 2]
sA, cA, sB, cB, sC, cC = np.sin(p), np.cos(p), np.sin(y), np.cos(y), np.sin(r), np.cos(r)
M = np.array([[cC*cB - sA*sB*sC, sA*sB*cC + sC*cB, -cA*sB], [-cA*sC, cA*cC, sA], [sB*cC + sA*sC*cB, sB*sC - sA*cC*cB, cA*cB]])
th, tv = np.tan(fh / 2), np.tan(fv / 2)
def project(pts):
    c = (np.asarray(pts, float) + np.array([tx, ty, tz])) @ M
    return np.stack([left + W / 2 + c[:, 0] / c[:, 2] * (W / 2) / th, top + H / 2 - c[:, 1] / c[:, 2] * (H / 2) / tv], 1)
drawn = (packed != clear) & (packed != 0x123456)
allowed = np.zeros_like(drawn)
ys, xs = np.mgrid[0:packed.shape[0], 0:packed.shape[1]]
centres = np.stack([xs.ravel() + 0.5, ys.ravel() + 0.5], 1)
for name in inside:
    x, yy, z = cubes[name]
    k = np.array([[x + sx, yy + sy, z + sz] for sx in (-.5, .5) for sy in (-.5, .5) for sz in (-.5, .5)])
    hull = Delaunay(project(k))
    near_any = np.zeros(len(centres), bool)
    for dx, dy in ((0, 0), (1, 0), (-1, 0), (0, 1), (0, -1)):
        near_any |= hull.find_simplex(centres + np.array([dx, dy])) >= 0
    allowed |= near_any.reshape(drawn.shape)
    cx, cy = project([[x, yy, z]])[0]
    assert drawn[int(cy), int(cx)], ('centre not drawn', name, cx, cy)
stray = drawn & ~allowed
assert not stray.any(), ('drawn outside the inside cubes', np.argwhere(stray)[:5])
print('OK', int(drawn.sum()))
)";
    std::string shot;
    ASSERT_EQ(Python(picture, &shot), 0) << shot;
    EXPECT_NE(shot.find("OK"), std::string::npos) << shot;
  }
  back->SetActive(true);
  dev->ClearDrawLog();
  ASSERT_EQ(VornEngine::RenderAllScenes(), 0);
  EXPECT_EQ(Filed(), want_back);
  int front_draws = 0, back_draws = 0;
  for (size_t i = 0; i < dev->draw_log().size(); ++i)
    if (dev->draw_log()[i].Text().rfind("drawi", 0) == 0) ++(i < back_mark ? front_draws : back_draws);
  EXPECT_EQ(front_draws, static_cast<int>(want_front.size()));
  EXPECT_EQ(back_draws, static_cast<int>(want_back.size()));
}

// The steps of a scene's frame: relighting on changed lights, the device scene
// bracket, each view's callback with its word after its bins are reset, and the
// frame time from the engine's frame timer stepping the animated materials.
TEST_F(Frames, AFrameRunsItsStepsInOrder) {
  ASSERT_TRUE(WriteMesh("c.mts", Cube(0, 0, 10, "C")));
  Write("s.scn", "VIEW=V\n{\nCLIPPLANES=(1.0,50.0)\n}\nINSTANCE=C\n{\nMESHFILE=c.mts\n}\n");
  ASSERT_EQ(VornEngine::LoadScene(&s_, "s.scn", 0), 0) << VornEngine::LastErrorText();
  VornView* v = s_->FindView("V");
  v->SetActive(true);
  static VornScene* scene = nullptr;
  scene = s_;
  v->SetRenderCallback(
      [](intptr_t user) {
        int filled = 0;
        for (const auto& cls : scene->bins)
          for (const VornRenderBin& b : cls) filled += b.filled;
        gCalls.push_back("callback " + std::to_string(user) + " filled " + std::to_string(filled));
      },
      42);
  ASSERT_EQ(VornEngine::RenderAllScenes(), 0);
  ASSERT_EQ(VornEngine::RenderAllScenes(), 0);
  EXPECT_EQ(gCalls, (std::vector<std::string>{"callback 42 filled 0", "callback 42 filled 0"}));
  // The headless adapter has no scene-bracket flag: the frame opens the
  // device scene and leaves it open for the present.
  ASSERT_FALSE(gVornDevice.SceneBracket());
  ASSERT_EQ(VornEngine::Present(), 0);
  gfx::Device* dev = gVornDevice.Device();
  dev->ClearDrawLog();
  ASSERT_EQ(s_->Render(), 0);
  int begins = 0, ends = 0;
  for (const auto& r : dev->draw_log()) {
    begins += r.Text() == "begin";
    ends += r.Text() == "end";
  }
  EXPECT_EQ(begins, 1);
  EXPECT_EQ(ends, 0);
  // Changed lights: every mesh is relit once; relight-once is cleared, every-frame kept.
  VornMesh* m = s_->FindInstance("C", nullptr)->meshes;
  for (uint32_t mode : {VornScene::kRelightOnce, VornScene::kRelightEveryFrame}) {
    SCOPED_TRACE(mode);
    s_->flags |= VornScene::kLightsChanged | mode;
    const int before = VertexLocks();
    ASSERT_EQ(s_->Render(), 0);
    EXPECT_EQ(s_->flags & (VornScene::kLightsChanged | VornScene::kRelightOnce), 0u);
    EXPECT_EQ((s_->flags & VornScene::kRelightEveryFrame) != 0, mode == VornScene::kRelightEveryFrame);
    EXPECT_EQ(VertexLocks() - before, 1) << "processed once, by RelightAll";
    EXPECT_EQ(m->flags & 0x10000000u, 0u);
    s_->flags &= ~mode;
  }
  // The frame time is the frame timer's lap.
  clock_.Advance(40000);
  ASSERT_EQ(s_->Render(), 0);
  EXPECT_NEAR(s_->frame_time, 0.040, 0.002);
}

// Lit once: a second frame with nothing changed locks no vertex buffer; a new
// sun colour relights each drawn surface once in the next frame; a moved
// MOVEABLE instance redoes its light choice.
TEST_F(Frames, SurfacesAreLitOnlyWhenSomethingChanged) {
  ASSERT_TRUE(WriteMesh("a.mts", Cube(0, 0, 10, "A")));
  ASSERT_TRUE(WriteMesh("b.mts", Cube(2, 0, 12, "B")));
  MtsMeshDesc car = Cube(0, 0, 0, "CAR");
  car.surfaces[0].flags = VornSurface::kPerVertex | VornSurface::kChosenLights;
  ASSERT_TRUE(WriteMesh("car.mts", car));
  Write("s.scn",
        "VIEW=V\n{\nCLIPPLANES=(1.0,50.0)\n}\nLIGHT=SUN\n{\nTYPE=DIRECTIONAL\nDIR=(0,-1,0)\nCOLOR=(200,200,200)\n}\n"
        "LIGHT=LAMP\n{\nTYPE=STATICOMNI\nPOS=(-3,0,10)\nRANGE=(0.0,2.0)\nCOLOR=(255,0,0)\n}\n"
        "INSTANCE=A\n{\nMESHFILE=a.mts\n}\nINSTANCE=B\n{\nMESHFILE=b.mts\n}\n"
        "INSTANCE=CAR\n{\nMOVEABLE=TRUE\nMESHFILE=car.mts\nPOS=(3,0,8)\n}\n");
  ASSERT_EQ(VornEngine::LoadScene(&s_, "s.scn", 0), 0) << VornEngine::LastErrorText();
  s_->FindView("V")->SetActive(true);
  VornInstance* carI = s_->FindInstance("CAR", nullptr);
  ASSERT_NE(carI, nullptr);
  ASSERT_EQ(VornEngine::RenderAllScenes(), 0);  // loading changed the lights
  ASSERT_EQ(Filed(), (std::set<std::string>{"A", "B", "CAR"}));
  EXPECT_EQ(carI->meshes->chosen_light_count, 0);
  int before = VertexLocks();
  ASSERT_EQ(VornEngine::RenderAllScenes(), 0);
  EXPECT_EQ(VertexLocks(), before) << "nothing moved, nothing relit";
  s_->FindLight("SUN")->SetColour(2, 100, 100, 100);
  before = VertexLocks();
  ASSERT_EQ(VornEngine::RenderAllScenes(), 0);
  EXPECT_EQ(VertexLocks() - before, 3) << "each drawn surface once";
  before = VertexLocks();
  ASSERT_EQ(VornEngine::RenderAllScenes(), 0);
  EXPECT_EQ(VertexLocks(), before);
  // Moved beside the lamp: the light choice is made again and the car relit.
  carI->SetPosition(-2, 0, 10);
  ASSERT_EQ(VornEngine::RenderAllScenes(), 0);
  EXPECT_EQ(carI->meshes->chosen_light_count, 1);
  EXPECT_EQ(VertexLocks() - before, 1);
}

// An instance made after Prepare, with a material the library did not have
// then, is filed (its material gets a bin) and drawn.
// A material whose reflection stage renders into its texture makes a mapper
// with its own "REFVIEW": each frame the view stands 1.5 below the origin, a
// quarter turn pitched, and the scene's reflectors are drawn into the texture
// (target switched, drawn, switched back); the view list never holds it.
TEST_F(Frames, AReflectionMapperDrawsTheReflectorsIntoItsTexture) {
  WriteBytes("REF.TGA", swtest::SolidTga(64, 64, 0xFF808080u));
  MtsMeshDesc floor = Cube(0, -20, 0, "MIRROR");
  MtsStageDesc st;
  st.texture = "REF.TGA";
  st.type = 0x804000;  // a reflection stage with a render target
  st.flags = 0x2;
  floor.materials[0].stages.push_back(st);
  ASSERT_TRUE(WriteMesh("floor.mts", floor));
  for (float y : {-7.0f, 7.0f}) {
    // Six metres across: the view's 170 degrees make small things tiny.
    MtsMeshDesc b = Cube(0, y, 0, y < 0 ? "BELOW" : "ABOVE");
    for (MtsVertex& vx : b.surfaces[0].vertices)
      for (int k = 0; k < 3; ++k) vx.pos[k] = (k == 1 ? y : 0.0f) + 6.0f * (vx.pos[k] - (k == 1 ? y : 0.0f));
    for (int k = 0; k < 3; ++k) b.materials[0].emissive[k] = 1.0f;
    ASSERT_TRUE(WriteMesh(y < 0 ? "below.mts" : "above.mts", b));
  }
  Write("s.scn",
        "AMBIENTCOLOR=(255,255,255)\nVIEW=V\n{\nCLIPPLANES=(1.0,50.0)\n}\nINSTANCE=F\n{\nMESHFILE=floor.mts\n}\n"
        "INSTANCE=B\n{\nMESHFILE=below.mts\nREFLECTOR=TRUE\n}\nINSTANCE=A\n{\nMESHFILE=above.mts\nREFLECTOR=TRUE\n}\n");
  ASSERT_EQ(VornEngine::LoadScene(&s_, "s.scn", 0), 0) << VornEngine::LastErrorText();
  ASSERT_EQ(s_->reflection_mappers.size(), 1u);
  VornReflectionMapper& m = s_->reflection_mappers[0];
  ASSERT_NE(m.view, nullptr);
  EXPECT_STREQ(m.view->name, "REFVIEW");
  for (VornView* v = s_->views; v; v = v->next) EXPECT_NE(v, m.view);
  ASSERT_NE(m.texture, nullptr);
  ASSERT_EQ(m.view->render_target, m.texture->bitmap.get());
  float near_d = 0, far_d = 0, h = 0, v = 0;
  m.view->GetClipPlanes(&near_d, &far_d);
  m.view->GetFieldOfView(&h, &v);
  EXPECT_EQ(near_d, 1.0f);
  EXPECT_EQ(far_d, 1000.0f);
  EXPECT_EQ(h, 2.967236f);
  EXPECT_EQ(v, 2.967236f);
  EXPECT_EQ(m.view->clear_colour & 0xFFFFFFu, 0u);

  m.view->SetPositionOrientation(5, 6, 7, 0.1f, 0.2f, 0.3f);  // the frame puts it back
  gfx::Device* dev = gVornDevice.Device();
  dev->ClearDrawLog();
  ASSERT_EQ(s_->Render(), 0);
  float x, y, z, pitch, yaw, roll;
  m.view->GetPosition(&x, &y, &z);
  m.view->GetAngles(&pitch, &yaw, &roll);
  EXPECT_EQ(x, 0.0f);
  EXPECT_EQ(y, -1.5f);
  EXPECT_EQ(z, 0.0f);
  EXPECT_EQ(pitch, 1.5707964f);
  EXPECT_EQ(yaw, 0.0f);
  EXPECT_EQ(roll, 0.0f);
  // The texture holds a reflector's ink on its cleared black, and the screen
  // is the render target again.
  gfx::Surface* tex = m.texture->bitmap->video_texture ? m.texture->bitmap->video_texture->level(0)
                                                       : m.texture->bitmap->render_surface;
  ASSERT_NE(tex, nullptr);
  const size_t bpp = static_cast<size_t>(gfx::FormatBits(tex->format())) / 8;
  int black = 0, ink = 0;
  double sx = 0, sy = 0;
  for (int py = 0; py < tex->height(); ++py)
    for (int px = 0; px < tex->width(); ++px) {
      const uint32_t c = gfx::ReadPixel(tex->format(), tex->bits() + static_cast<size_t>(py) * tex->pitch() +
                                                           static_cast<size_t>(px) * bpp) & 0xFFFFFFu;
      black += c == 0;
      if (c == 0xFFFFFFu) {
        ++ink;
        sx += px + 0.5;
        sy += py + 0.5;
      }
    }
  ASSERT_GT(ink, 0);
  // The reflector stands on the view's axis: its ink is centred.
  EXPECT_NEAR(sx / ink, 32.0, 1.0);
  EXPECT_NEAR(sy / ink, 32.0, 1.0);
  EXPECT_GT(black, 0);
  EXPECT_EQ(black + ink, tex->width() * tex->height()) << "only the clear and the reflectors' white";
  EXPECT_EQ(dev->GetRenderTarget(), dev->GetBackBuffer());
}

TEST_F(Frames, AnInstanceMadeAfterPrepareIsDrawn) {
  ASSERT_TRUE(WriteMesh("a.mts", Cube(0, 0, 10, "A")));
  ASSERT_TRUE(WriteMesh("late.mts", Cube(1, 1, 12, "LATE")));
  Write("s.scn", "VIEW=V\n{\nCLIPPLANES=(1.0,50.0)\n}\nINSTANCE=A\n{\nMESHFILE=a.mts\n}\n");
  ASSERT_EQ(VornEngine::LoadScene(&s_, "s.scn", 0), 0) << VornEngine::LastErrorText();
  s_->FindView("V")->SetActive(true);
  VornInstance* late = nullptr;
  ASSERT_EQ(s_->CreateInstance(&late, "LATE", "late.mts", 0), 0) << VornEngine::LastErrorText();
  s_->AddInstance(late);
  ASSERT_NE(late->meshes, nullptr);
  ASSERT_EQ(late->meshes->Prepare(s_->flags), 0);
  ASSERT_EQ(late->meshes->BuildDeviceBuffers(), 0);
  EXPECT_EQ(late->meshes->surfaces[0].material->render_index, -1);
  ASSERT_EQ(VornEngine::RenderAllScenes(), 0);
  EXPECT_EQ(Filed(), (std::set<std::string>{"A", "LATE"}));
  EXPECT_GE(late->meshes->surfaces[0].material->render_index, 0);
}
