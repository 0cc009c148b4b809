/*
 * Runs scene-level operations on small meshes that the tests write themselves: replacing material
 * textures, hiding and showing instances, playing animated instances, projecting points and
 * measuring geometry. The fixture makes its own scene the current one, which calls given no scene
 * work on, and meshes enter it through Load(). Logged failures are checked in a fixed order: open
 * the trace with trace=1, make the failing calls, then fetch the text with TraceText(), which ends
 * the logging. Bounds, support points and normals are compared with the output of a numpy script
 * fed the same numbers.
 */
#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <sstream>

#include "common/trace.h"
#include "engine/animation.h"
#include "engine/anm_writer.h"
#include "engine/instance.h"
#include "engine/material.h"
#include "engine/mesh.h"
#include "engine/mts_writer.h"
#include "engine/scene.h"
#include "engine/view.h"
#include "tests/presentation/toolkit_fixture.h"

namespace {

class SceneOpsTest : public ToolkitTest {
 protected:
  void SetUp() override {
    ToolkitTest::SetUp();
    scene_ = std::make_unique<VornScene>();
    VornEngine::LinkScene(scene_.get());
    SetCurrentScene(scene_.get());
  }
  // The order matters: the global current-scene pointer is cleared before the scene it points to
  // is destroyed, and the base teardown comes last because SetUp() built the scene on top of the
  // base setup.
  void TearDown() override {
    gTrace.Close();
    SetCurrentScene(nullptr);
    scene_.reset();
    ToolkitTest::TearDown();
  }
  // The first file creates the instance's mesh and any further files are added to the same
  // instance. `files` must not be empty, since files[0] is read unchecked. The instance joins the
  // scene before loading, and a failed load returns null without removing it.
  VornInstance* Load(const char* name, const std::vector<std::string>& files) {
    auto* i = new VornInstance();
    scene_->AppendLoose(i);
    if (i->Load(name, files[0].c_str()) != 0) return nullptr;
    for (size_t k = 1; k < files.size(); ++k)
      if (i->LoadMeshFile(files[k].c_str()) != 0) return nullptr;
    return i;
  }
  // The trace is closed first so that its text is complete on disk when read. Calls made
  // afterwards are no longer logged, so a test fetches the text after its last logged step.
  std::string TraceText() {
    gTrace.Close();
    std::string log;
    swtest::ReadFile(Path("trace.txt"), log);
    return log;
  }

  std::unique_ptr<VornScene> scene_;
};

TEST_F(SceneOpsTest, MaterialTexturesFromCandidates) {
  OpenDisplay();
  WriteMesh("CAR.MTS", Mesh({V(0, 0, 0), V(1, 0, 0), V(0, 0, 1)}, 0));
  ASSERT_NE(Load("CAR", {"CAR.MTS"}), nullptr) << VornEngine::LastErrorText();
  VornMaterial* m = scene_->GetMaterialLib()->FindMaterial("PAINT");
  ASSERT_NE(m, nullptr);
  ASSERT_EQ(::mkdir(Path("SKINS").c_str(), 0755), 0);
  WriteBytes("SKINS/GOOD.TGA", Tga());
  gTrace.ReadCommandLine("trace=1", "");

  // Someone else's search folder stays after the call.
  VornEngine::AddSearchPath("SKINS");
  const int paths = VornEngine::SearchPathCount();
  // Candidates are tried in order, and one that loads is enough for a result of 0. The first names
  // a folder that was never made, the second the file written above.
  EXPECT_EQ(SetMaterialTextures("PAINT", 0, "OTHER\\NONE.TGA", "SKINS\\GOOD.TGA", "C.TGA"), 0);
  EXPECT_EQ(VornEngine::SearchPathCount(), paths);
  EXPECT_STREQ(VornEngine::GetSearchPath(0).name, "SKINS");
  ASSERT_NE(m->GetStageTexture(0, 0), nullptr);

  // A folder the call added goes again.
  VornEngine::RemoveSearchPath("SKINS");
  const int before = VornEngine::SearchPathCount();
  EXPECT_EQ(SetMaterialTextures("PAINT", 0, "SKINS\\GOOD.TGA", nullptr, nullptr), 0);
  EXPECT_EQ(VornEngine::SearchPathCount(), before);

  // A null candidate is allowed and shows up as empty text in the message, hence the bare "tex2="
  // in the check below. The unknown material in the next call also returns 1, but must not log
  // this message.
  EXPECT_EQ(SetMaterialTextures("PAINT", 0, "A\\X.TGA", nullptr, "B\\Y.TGA"), 1);
  EXPECT_EQ(SetMaterialTextures("NOSUCH", 0, "SKINS\\GOOD.TGA", nullptr, nullptr), 1);
  // Without a current scene the lookup has nowhere to search and returns 1, although the file
  // exists. Passing the scene as the last argument makes the same call succeed.
  SetCurrentScene(nullptr);
  EXPECT_EQ(SetMaterialTextures("PAINT", 0, "SKINS\\GOOD.TGA", nullptr, nullptr), 1);
  EXPECT_EQ(SetMaterialTextures("PAINT", 0, "SKINS\\GOOD.TGA", nullptr, nullptr, scene_.get()), 0);

  const std::string log = TraceText();
  EXPECT_NE(log.find("Unable to adjust texture for material: PAINT, tex1=A\\X.TGA, tex2=, tex3=B\\Y.TGA"),
            std::string::npos)
      << log;
  EXPECT_EQ(log.find("Unable to adjust texture for material: NOSUCH"), std::string::npos);
  EXPECT_EQ(log.find("tex1=OTHER"), std::string::npos);  // the second candidate loaded: nothing logged
  // The current scene was cleared above and has to be back for the calls below, which pass none.
  // The check is on the material's name: SetMaterialTexture() turns PAINT into PAINT_7.
  SetCurrentScene(scene_.get());
  EXPECT_EQ(SetMaterialTexture("PAINT", "PAINT_7"), 0);
  EXPECT_STREQ(m->name, "PAINT_7");
  EXPECT_EQ(SetMaterialTexture("NOSUCH", "X"), 1);
}

TEST_F(SceneOpsTest, ShowInstanceAndAnimatedInstanceFailures) {
  OpenDisplay();
  WriteBytes("BASE.TGA", Tga());
  WriteMesh("FLAG.MTS", Mesh({V(0, 0, 0), V(1, 0, 0), V(0, 0, 1)}, 0));
  VornInstance* flag = Load("FLAG", {"FLAG.MTS"});
  ASSERT_NE(flag, nullptr);
  EXPECT_EQ(ShowInstance("FLAG", false), 0);
  EXPECT_NE(flag->flags & VornInstance::kHidden, 0u);
  EXPECT_EQ(ShowInstance("FLAG", true), 0);
  // Showing has to clear both hiding flags, so they are tested together; hiding is only checked
  // for kHidden.
  EXPECT_EQ(flag->flags & (VornInstance::kHidden | VornInstance::kHiddenRender), 0u);
  EXPECT_EQ(ShowInstance("NOSUCH", true), 1);

  gTrace.ReadCommandLine("trace=1", "");
  AnimatedInstance a;
  EXPECT_EQ(a.Load("", "FLAG.MTS", "WAVE.ANM", nullptr), 0);  // nothing to do
  EXPECT_EQ(a.Load("MISSING", "NONE.MTS", "WAVE.ANM", nullptr), 1);
  // The mesh exists here but WAVE.ANM was never written, so the load fails at its second file.
  // Instance() must still be null afterwards.
  EXPECT_EQ(a.Load("WAVER", "FLAG.MTS", "WAVE.ANM", nullptr), 1);
  EXPECT_EQ(a.Instance(), nullptr);
  a.Update();  // an unloaded object does nothing
  a.Stop();
  SetCurrentScene(nullptr);
  EXPECT_EQ(a.Load("WAVER", "FLAG.MTS", "WAVE.ANM", nullptr), 1);
  const std::string log = TraceText();
  EXPECT_NE(log.find("Error loading animated instance MISSING: Could not locate mesh file NONE.MTS"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("Error loading animation file WAVE.ANM: "), std::string::npos) << log;
}

// An animated object of the current scene: loaded with a player named after
// the file, shown, started, advanced and hidden once its player stops; each
// failure logged at trace level 1.
TEST_F(SceneOpsTest, AnimatedInstancePlaysItsAnimation) {
  OpenDisplay();
  WriteBytes("BASE.TGA", Tga());
  WriteMesh("FLAG.MTS", Mesh({V(0, 0, 0), V(1, 0, 0), V(0, 0, 1)}, 0));
  MtsMeshDesc bare = Mesh({V(0, 0, 0), V(1, 0, 0), V(0, 0, 1)}, 0, "BARE");
  // This texture is never written, which gives the last row of kFailures a mesh that loads without
  // its texture.
  bare.materials[0].stages[0].texture = "NOPE.TGA";
  WriteMesh("BARE.MTS", bare);
  AnmDesc d;
  d.name = "wave";
  d.tracks = {{"T", -1, std::vector<AnmKeyDesc>(3)}};
  ASSERT_EQ(mkdir(Path("anims").c_str(), 0700), 0);
  // The player is looked up under the file's name without folder or extension, so anims\Wave.anm
  // has to yield WAVE. other.anm holds the same animation, still named "wave", so a lookup by its
  // file name finds nothing; the NONAME row relies on that.
  WriteBytes("anims/Wave.anm", BuildAnm(d));
  WriteBytes("Wave.anm", BuildAnm(d));
  WriteBytes("other.anm", BuildAnm(d));
  gTrace.ReadCommandLine("trace=1", "");
  AnimatedInstance a;
  // The streamed TraceText() is evaluated only if the assertion fails. On success the trace
  // therefore stays open for the failures logged further down.
  ASSERT_EQ(a.Load("WAVER", "FLAG.MTS", "anims\\Wave.anm", nullptr), 0) << TraceText();
  VornInstance* i = a.Instance();
  ASSERT_NE(i, nullptr);
  VornAnimPlayer* p = i->meshes->FindAnimation("WAVE");
  ASSERT_NE(p, nullptr);
  // Hidden by hand so that the next check proves Update() itself shows the instance. The first
  // Update() only leaves the start pending; the second one gets the player playing.
  i->Hide();
  a.Update();
  EXPECT_FALSE(i->flags & VornInstance::kHidden);
  EXPECT_TRUE(p->flags & VornAnimPlayer::kStartPending);
  a.Update();
  EXPECT_TRUE(p->flags & VornAnimPlayer::kPlaying);
  // The test clock moves only when told to. After 150000 the player is on frame 1; another 200000,
  // 350000 in all, takes it past the end of its three keys, and the same Update() that finds it
  // stopped hides the instance.
  clock_.Advance(150000);
  a.Update();
  EXPECT_EQ(p->frame, 1);
  EXPECT_FALSE(i->flags & VornInstance::kHidden);
  clock_.Advance(200000);
  a.Update();
  EXPECT_FALSE(p->IsPlaying());
  EXPECT_TRUE(i->flags & VornInstance::kHidden);
  a.Update();  // shown, and hidden again: its player has stopped
  EXPECT_TRUE(i->flags & VornInstance::kHidden);
  // Stop() on a player that has already ended must also rewind it to frame 0, not just leave the
  // instance hidden.
  a.Stop();
  EXPECT_TRUE(i->flags & VornInstance::kHidden);
  EXPECT_EQ(p->frame, 0);
  EXPECT_TRUE(p->flags & VornAnimPlayer::kStopped);

  const struct {
    const char* instance;
    const char* mesh;
    const char* animation;
    const char* logged;
  } kFailures[] = {
      {"NOMESH", "NONE.MTS", "Wave.anm", "Error loading animated instance NOMESH: Could not locate mesh file NONE.MTS"},
      {"NOANIM", "FLAG.MTS", "gone.anm", "Error loading animation file gone.anm: Could not locate mesh file GONE.ANM"},
      {"NONAME", "FLAG.MTS", "other.anm", "Error obtaining mesh animation for animated instance: NONAME"},
      // Last: the scene keeps the instance whose texture is missing.
      {"NOTEX", "BARE.MTS", "Wave.anm", "Error loading animated instance, could not find associated texture map(s)."},
  };
  // Each row uses a fresh object, so a null Instance() comes from that row's failure and not from
  // an earlier one. The log is read once after the loop, because reading it closes the trace.
  for (const auto& c : kFailures) {
    SCOPED_TRACE(c.instance);
    AnimatedInstance f;
    EXPECT_EQ(f.Load(c.instance, c.mesh, c.animation, nullptr), 1);
    EXPECT_EQ(f.Instance(), nullptr);
  }
  const std::string log = TraceText();
  for (const auto& c : kFailures) EXPECT_NE(log.find(c.logged), std::string::npos) << c.logged << "\n" << log;
}

TEST_F(SceneOpsTest, ProjectToScreen) {
  OpenDisplay(800, 600);
  VornView* view = nullptr;
  ASSERT_EQ(scene_->CreateView(&view, "MAIN"), 0);
  scene_->AddView(view);
  view->SetViewport(0, 0, 1.0f, 1.0f, false);
  // The angles are a quarter turn each, and the view sits at the origin facing +z, so the point at
  // z = 10 is ahead of it and the one at z = -10 behind.
  view->SetFieldOfView(1.5707964f, 1.5707964f, 0);
  view->SetPositionOrientation(0, 0, 0, 0, 0, 0);
  int left, top, w, h;
  view->GetViewport(&left, &top, &w, &h);
  ASSERT_GT(h, 0);
  // A range of 0 means no distance limit. The point 10 away is visible with range 0 or 20 but not
  // with 5, and a point at the view's own position is not visible either.
  const struct {
    VornVec3 point;
    float range;
    bool visible;
  } cases[] = {{{0, 0, 10}, 0, true},  {{0, 0, 10}, 20, true},  {{0, 0, 10}, 5, false},
               {{0, 0, -10}, 0, false}, {{0, 0, 0}, 0, false},   {{0, 2, 10}, 0, true}};
  for (const auto& c : cases) {
    float sx = -1, sy = -1, d = -1;
    EXPECT_EQ(ProjectToScreen(view, c.point, c.range, &sx, &sy, &d), c.visible) << c.point.z << " " << c.range;
    if (!c.visible) continue;
    // The expected distance leaves out x because it is 0 in each case. For (0, 2, 10) it is
    // sqrt(104), about 10.198, so the distance is measured along the line of sight and not as
    // depth, which would be 10.
    EXPECT_NEAR(d, std::sqrt(c.point.y * c.point.y + c.point.z * c.point.z), 1e-4);
    int px = 0, py = 0;
    view->ProjectPoint(c.point, &px, &py);
    EXPECT_FLOAT_EQ(sx, static_cast<float>(px));
    EXPECT_FLOAT_EQ(sy, static_cast<float>(h - py));  // y counted up from the bottom
  }
  EXPECT_FALSE(ProjectToScreen(nullptr, {0, 0, 10}, 0, nullptr, nullptr, nullptr));
}

// ---- Geometry against numpy ----

TEST_F(SceneOpsTest, GeometryOverTheFinestLevelMatchesNumpy) {
  // The two levels differ widely so that using the wrong one shows: the largest x is 3 in the fine
  // mesh and 10 in the coarse one. The expected values come from the fine vertices alone.
  const std::vector<MtsVertex> fine = {V(1, 2, 3), V(-4, 0.5f, 2), V(0, -3, -1.5f), V(2.5f, 1, -6), V(-1, 4, 0.25f),
                                       V(3, -2, 1)};
  const std::vector<MtsVertex> coarse = {V(10, 20, 30), V(-40, 5, 2), V(0, -30, -15)};
  WriteMesh("NEAR.MTS", Mesh(fine, 0));
  WriteMesh("FAR.MTS", Mesh(coarse, 80));
  VornInstance* car = Load("CAR", {"NEAR.MTS", "FAR.MTS"});
  ASSERT_NE(car, nullptr) << VornEngine::LastErrorText();
  ASSERT_EQ(car->GetMeshCount(), 2);
  // The offset separates the two bounds functions. GetInstanceBounds() ignores the position and
  // gives x from -4 to 3, while GrowBoundsByInstance() adds it and merges with the box it is
  // given: 0 to 1 on each axis becomes (0, -53, 0) to (103, 1, 10).
  car->position = {100, -50, 7};
  const std::vector<VornVec3> dirs = {{1, 0, 0}, {0, -1, 0}, {0.3f, 0.2f, -1}, {-1, -1, -1}};

  std::ostringstream py;
  py << "import numpy as np\nv = np.array([";
  for (const auto& p : fine) py << "[" << p.pos[0] << "," << p.pos[1] << "," << p.pos[2] << "],";
  py << "], dtype=np.float64)\n";
  py << "print(*v.min(axis=0), *v.max(axis=0), (v * v).sum(axis=1).max())\n";
  py << "pos = np.array([100, -50, 7.0])\nlo = np.minimum(v.min(axis=0) + pos, [0, 0, 0]); "
        "hi = np.maximum(v.max(axis=0) + pos, [1, 1, 1])\nprint(*lo, *hi)\n";
  // The support point is the vertex with the largest dot product. For (0.3, 0.2, -1) that is (2.5,
  // 1, -6), with 0.75 + 0.2 + 6 = 6.95. The script prints zeros when no product is positive, which
  // is the rule the function is held to.
  for (const auto& d : dirs) {
    py << "d = np.array([" << d.x << "," << d.y << "," << d.z << "], dtype=np.float32)\n"
       << "dots = v.astype(np.float32) @ d\ni = int(dots.argmax())\n"
       << "print(*(v[i] if dots[i] > 0 else np.zeros(3)))\n";
  }
  std::string out;
  ASSERT_EQ(Python(py.str(), &out), 0) << out;
  std::istringstream in(out);
  std::vector<double> expect;
  for (double x; in >> x;) expect.push_back(x);
  // The script prints 7 numbers for bounds and squared radius, 6 for the grown box and 3 for each
  // direction, 25 in all. The offsets 7 and 13 used below depend on this order.
  ASSERT_EQ(expect.size(), 7u + 6u + 3u * dirs.size()) << out;

  VornVec3 lo, hi;
  GetInstanceBounds(car, &lo, &hi);
  const double got[] = {lo.x, lo.y, lo.z, hi.x, hi.y, hi.z, GetInstanceRadiusSquared(car)};
  for (int i = 0; i < 7; ++i) EXPECT_NEAR(got[i], expect[static_cast<size_t>(i)], 1e-4) << i;
  VornVec3 gmin{0, 0, 0}, gmax{1, 1, 1};
  GrowBoundsByInstance(car, &gmin, &gmax);
  const double grown[] = {gmin.x, gmin.y, gmin.z, gmax.x, gmax.y, gmax.z};
  for (int i = 0; i < 6; ++i) EXPECT_NEAR(grown[i], expect[7 + static_cast<size_t>(i)], 1e-4) << i;
  for (size_t k = 0; k < dirs.size(); ++k) {
    const VornVec3 s = GetInstanceSupportPoint(car, dirs[k]);
    EXPECT_NEAR(s.x, expect[13 + 3 * k], 1e-5) << k;
    EXPECT_NEAR(s.y, expect[14 + 3 * k], 1e-5) << k;
    EXPECT_NEAR(s.z, expect[15 + 3 * k], 1e-5) << k;
  }
  // No vertex projects positively: the origin.
  WriteMesh("BACK.MTS", Mesh({V(-1, 0, 0), V(-2, 0, 0), V(-3, 0, 1)}, 0));
  VornInstance* back = Load("BACK", {"BACK.MTS"});
  ASSERT_NE(back, nullptr);
  const VornVec3 o = GetInstanceSupportPoint(back, {1, 0, 0});
  EXPECT_EQ(o.x, 0.0f);
  EXPECT_EQ(o.y, 0.0f);
  EXPECT_EQ(o.z, 0.0f);
}

TEST_F(SceneOpsTest, TriangleNormalMatchesNumpyCross) {
  // The normal is the cross product of a - b and c - b, scaled to length 1. The first triangle
  // gives (0, 1, 0), and swapping a and c turns it to (0, -1, 0). Collinear or repeated points
  // give a zero cross product and the result -1.
  const struct {
    VornVec3 a, b, c;
    int result;
  } cases[] = {
      {{0, 0, 0}, {1, 0, 0}, {0, 0, 1}, 0},      {{0, 0, 1}, {1, 0, 0}, {0, 0, 0}, 0},  // both windings
      {{1.5f, 2, -3}, {4, 0.5f, 2}, {-2, 1, 7}, 0}, {{0, 0, 0}, {1, 1, 1}, {2, 2, 2}, -1},  // collinear
      {{3, 0, 0}, {3, 0, 0}, {5, 1, 2}, -1},
  };
  std::ostringstream py;
  py << "import numpy as np\n";
  for (const auto& c : cases) {
    py << "a, b, c = (np.array(p, dtype=np.float64) for p in ([" << c.a.x << "," << c.a.y << "," << c.a.z << "],["
       << c.b.x << "," << c.b.y << "," << c.b.z << "],[" << c.c.x << "," << c.c.y << "," << c.c.z << "]))\n"
       << "n = np.cross(a - b, c - b)\nl = np.linalg.norm(n)\nprint(*(n / l if l > 0 else n))\n";
  }
  std::string out;
  ASSERT_EQ(Python(py.str(), &out), 0) << out;
  std::istringstream in(out);
  for (const auto& c : cases) {
    double x, y, z;
    ASSERT_TRUE(in >> x >> y >> z) << out;
    // Starting from 9s shows that the output is written on failure too: in the -1 cases it must
    // come back as the zero vector that the script prints.
    VornVec3 n{9, 9, 9};
    EXPECT_EQ(TriangleNormal(c.a, c.b, c.c, &n), c.result);
    EXPECT_NEAR(n.x, x, 1e-6);
    EXPECT_NEAR(n.y, y, 1e-6);
    EXPECT_NEAR(n.z, z, 1e-6);
  }
  // Ground seen from above has an upward normal in the height tree's winding.
  VornVec3 up;
  // Here a - b is (0, 0, 1) and c - b is (1, 0, 0), so their cross product is (0, 1, 0).
  ASSERT_EQ(TriangleNormal({0, 0, 1}, {0, 0, 0}, {1, 0, 0}, &up), 0);
  EXPECT_FLOAT_EQ(up.y, 1.0f);
}

}  // namespace
