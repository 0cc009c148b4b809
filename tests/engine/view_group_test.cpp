#include <algorithm>
#include <cmath>
#include <sstream>

#include "engine/group.h"
#include "engine/light.h"
#include "engine/view.h"
#include "tests/engine/mesh_fixture.h"

using ViewsAndGroups = MeshTest;

TEST_F(ViewsAndGroups, Viewports) {
  OpenDisplay();
  VornView v;
  v.SetViewport(0.25f, 0.25f, 0.5f, 0.5f, false);
  int l, t, w, h;
  v.GetViewport(&l, &t, &w, &h);
  EXPECT_EQ(w, 320);
  EXPECT_EQ(h, 240);
  EXPECT_EQ(l, 160);
  EXPECT_EQ(t, 120);
  EXPECT_EQ(v.vp_centre_x, 320);
  EXPECT_EQ(v.vp_centre_y, 240);
  v.SetViewport(0, 0, 1.0f, 1.5f, false);
  v.GetViewport(nullptr, nullptr, &w, &h);
  EXPECT_EQ(w, 640);  // 1.0 is the whole width
  EXPECT_EQ(h, 1);    // 1.5 is pixels, truncated
  v.SetViewport(0, 0, -5, 10, true);
  v.GetViewport(nullptr, nullptr, &w, &h);
  EXPECT_EQ(w, 0);
  // Field-of-view modes: mode 0 derives the vertical angle, 64 keeps both.
  VornView f;
  f.SetFieldOfView(1.0f, 0.3f, 0);
  float hh, vv;
  f.GetFieldOfView(&hh, &vv);
  EXPECT_FLOAT_EQ(vv, 0.8038585f);
  f.SetFieldOfView(1.0f, 0.3f, 64);
  f.GetFieldOfView(&hh, &vv);
  EXPECT_FLOAT_EQ(vv, 0.3f);
  f.SetViewport(0, 0, 100, 100, true);
  const float sx = f.scale_x;
  f.SetMirror(true);
  EXPECT_FLOAT_EQ(f.scale_x, -sx);
  f.SetMirror(false);
  EXPECT_FLOAT_EQ(f.scale_x, sx);
  // Angles keep their sign, one period removed; LookAt onto itself changes nothing.
  VornView a;
  a.SetOrientation(7.0f, 0, 0);
  EXPECT_FLOAT_EQ(a.angles.x, static_cast<float>(std::fmod(7.0f, 6.2831855f)));
  a.SetPosition(1, 2, 3);
  a.LookAt(1, 2, 3);
  EXPECT_FLOAT_EQ(a.angles.x, static_cast<float>(std::fmod(7.0f, 6.2831855f)));
  // A camera at the origin looking along +z: a point ahead is inside the
  // frustum, one behind is outside.
  VornView cam;
  cam.SetPositionOrientation(0, 0, 0, 0, 0, 0);
  auto s = [&cam](int plane, VornVec3 p) {
    const VornPlane& pl = cam.planes[plane];
    return -(pl.normal.x * p.x + pl.normal.y * p.y + pl.normal.z * p.z) - pl.distance;
  };
  for (int i = 0; i < 6; ++i) EXPECT_LT(s(i, {0, 0, 10}), 0.0f) << i;
  EXPECT_GT(s(4, {0, 0, -10}), 0.0f);  // behind the near plane
  EXPECT_GT(s(5, {0, 0, 2000}), 0.0f);  // past the far plane
}

TEST_F(ViewsAndGroups, Lights) {
  VornLight l;
  l.SetIntensity(2, 0.5f);
  l.SetColour(2, 255, 128, 0);
  EXPECT_FLOAT_EQ(l.colour[1][0], 0.5f);
  EXPECT_FLOAT_EQ(l.colour[1][1], 0.2509804f);
  EXPECT_FLOAT_EQ(l.colour[1][2], 0.0f);
  l.SetIntensity(2, 2.0f);
  EXPECT_FLOAT_EQ(l.colour[1][0], 0.5f);  // not rescaled
  l.SetDirection(0, 0, 0);
  EXPECT_EQ(l.direction.y, 0.0f);
  l.SetDirection(0, -3, 4);
  EXPECT_FLOAT_EQ(l.direction.z, 0.8f);
  EXPECT_TRUE(scene_->flags & VornScene::kLightsChanged);
  VornLight* omni = nullptr;
  ASSERT_EQ(scene_->CreateLight(&omni, "LAMP", VornLight::kStaticOmni), 0);
  EXPECT_EQ(scene_->GetLight(0), nullptr);  // only directional lights count
  VornLight* sun = nullptr;
  scene_->CreateLight(&sun, "SUN", VornLight::kDirectional);
  EXPECT_EQ(scene_->GetLight(0), sun);
  EXPECT_EQ(scene_->FindLight("LAMP"), omni);
}

TEST_F(ViewsAndGroups, GroupBoundsAndCameraSearch) {
  // Two boxes far apart, each a group; a third group for storage.
  auto box = [&](const std::string& file, float cx, float cy, float cz, float sx, float sy, float sz) {
    MtsMeshDesc m = SmallMesh(file);
    m.surfaces[0].vertices.clear();
    for (int k = 0; k < 8; ++k)
      m.surfaces[0].vertices.push_back(
          V(cx + ((k & 1) ? sx : -sx), cy + ((k & 2) ? sy : -sy), cz + ((k & 4) ? sz : -sz)));
    m.surfaces[0].indices = {0, 1, 2};
    m.triangles.clear();
    m.planes.clear();
    EXPECT_TRUE(WriteMesh(file + ".mts", m));
  };
  box("A", 0, 0, 0, 10, 2, 5);
  box("B", 100, 0, 0, 10, 2, 5);
  VornInstance* ia = Load("A.mts", 0, "IA");
  VornInstance* ib = Load("B.mts", 0, "IB");
  VornInstance* ic = Load("A.mts", 0, "IC");
  ASSERT_TRUE(ia && ib && ic);
  auto* ga = new VornGroup();
  ga->SetName("GA", 0);
  ga->AddInstanceName("ia");
  ga->AddAdjacent("GB");
  auto* gb = new VornGroup();
  gb->SetName("GB", 0);
  gb->AddInstanceName("IB");
  gb->AddAdjacent("GA");
  auto* gs = new VornGroup();
  gs->SetName("STORE", VornGroup::kStorage);
  gs->AddInstanceName("IC");
  auto* empty = new VornGroup();
  empty->SetName("EMPTY", 0);
  for (VornGroup* g : {ga, gb, gs, empty}) scene_->AddGroup(g);
  scene_->ResolveGroups();
  // Members leave the loose list: the instance order is the groups' first.
  EXPECT_EQ(scene_->loose_head, nullptr);
  EXPECT_EQ(scene_->GetInstance(0), ia);
  EXPECT_EQ(scene_->GetInstance(1), ib);
  EXPECT_EQ(scene_->GetInstance(2), ic);
  // The box against a brute-force reference: every vertex within the radius of
  // the centre, the farthest exactly on it, all inside the face planes.
  EXPECT_NEAR(ga->centre.x, 0.0f, 1e-4);
  EXPECT_NEAR(ga->radius, std::sqrt(100.0f + 4.0f + 25.0f), 1e-4);
  for (int k = 0; k < 8; ++k) {
    const VornVec3 p{(k & 1) ? 10.0f : -10.0f, (k & 2) ? 2.0f : -2.0f, (k & 4) ? 5.0f : -5.0f};
    for (const VornVec4& f : ga->faces) EXPECT_GE(f.x * p.x + f.y * p.y + f.z * p.z + f.w, -1e-3f);
  }
  EXPECT_FALSE(ga->Holds({0, 3, 0}));
  EXPECT_EQ(empty->radius, 0.0f);
  // Camera search: the group that holds the camera; then its adjacent groups.
  VornView view;
  view.SetPosition(-1, -0.5f, -1);  // translation: the camera sits at (1, 0.5, 1)
  EXPECT_EQ(scene_->FindGroupForView(&view), ga);
  view.SetPosition(-100, 0, 0);
  EXPECT_EQ(scene_->FindGroupForView(&view), gb);  // found among GA's adjacent groups
  view.SetPosition(0, -50, 0);
  EXPECT_EQ(scene_->FindGroupForView(&view), nullptr);
  EXPECT_EQ(scene_->camera_group, nullptr);
  // Never the storage group or the empty one.
  view.SetPosition(0, 0, 0);
  EXPECT_EQ(scene_->FindGroupForView(&view), ga);
  // Culling against a view that looks away from GB.
  VornView look;
  look.SetPositionOrientation(0, 0, 0, 0, 0, 0);
  gb->CullSphere(&look);
  EXPECT_EQ(gb->flags & 0xF, VornGroup::kOutside);
  gs->CullSphere(&look);
  EXPECT_EQ(gs->flags & 0xF, VornGroup::kOutside);
  VornView toward;
  toward.SetPositionOrientation(0, 0, 0, 0, -1.5707964f, 0);  // view z = -x sin(yaw): towards +x
  gb->CullSphere(&toward);
  const uint32_t r = gb->flags & 0xF;
  EXPECT_TRUE(r == VornGroup::kInside || r == VornGroup::kPartly) << r;
  // Masks: VISGROUPS 0 always, others by view and global masks.
  toward.group_mask = 0x1;
  ia->vis_groups = 0;
  EXPECT_TRUE(ia->IsInVisGroups(&toward));
  ia->vis_groups = 0x2;
  EXPECT_FALSE(ia->IsInVisGroups(&toward));
  // Freeing a group member takes it out of its group.
  EXPECT_EQ(scene_->FreeInstance(ib, false), 0);
  EXPECT_EQ(gb->members, nullptr);
  EXPECT_EQ(scene_->GetInstanceCount(), 2);
  EXPECT_EQ(scene_->GetInstance(1), ic);
}

TEST_F(ViewsAndGroups, AttachingAGroupMemberTakesItOutOfItsGroup) {
  ASSERT_TRUE(WriteMesh("A.mts", SmallMesh("A")));
  VornInstance* parent = Load("A.mts", 0, "P");
  VornInstance* first = Load("A.mts", 0, "M1");
  VornInstance* second = Load("A.mts", 0, "M2");
  ASSERT_TRUE(parent && first && second);
  auto* g = new VornGroup();
  g->SetName("G", 0);
  g->AddInstanceName("M1");
  g->AddInstanceName("M2");
  scene_->AddGroup(g);
  scene_->ResolveGroups();
  ASSERT_EQ(g->members, first);
  ASSERT_EQ(first->next_sibling, second);
  // Its sibling link used to stay, splicing the rest of the group into the children.
  parent->AttachTo(first, false);
  EXPECT_EQ(parent->first_child, first);
  EXPECT_EQ(first->next_sibling, nullptr);
  EXPECT_EQ(g->members, second);
  EXPECT_EQ(second->prev_sibling, nullptr);
}

TEST_F(ViewsAndGroups, LookAtFacesItsTarget) {
  // Camera and target are handed over negated, as the view keeps its
  // translation. The target must land on the view's forward axis (+z, which
  // the projection and the frustum planes treat as ahead) at its distance.
  const struct {
    const char* name;
    VornVec3 cam, target;
  } kCases[] = {{"along +z", {0, 5, -10}, {0, 5, 0}},
                {"along +x", {0, 0, 0}, {7, 0, 0}},
                {"along -z", {1, 2, 3}, {1, 2, -9}},
                {"down and sideways", {3, 10, 3}, {-2, 1, 5}},
                {"nearly straight up", {0, 0, 0}, {0.5f, 20, 0.1f}}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    VornView v;
    v.SetPositionOrientation(-c.cam.x, -c.cam.y, -c.cam.z, 0, 0, 0);
    v.LookAt(-c.target.x, -c.target.y, -c.target.z);
    const float dx = c.target.x - c.cam.x, dy = c.target.y - c.cam.y, dz = c.target.z - c.cam.z;
    const float dist = std::sqrt(dx * dx + dy * dy + dz * dz);
    VornVec3 p;
    Transform().TransformPoint(c.target, p, v.view_matrix);
    EXPECT_NEAR(p.x, 0.0f, 1e-4f * dist);
    EXPECT_NEAR(p.y, 0.0f, 1e-4f * dist);
    EXPECT_NEAR(p.z, dist, 1e-4f * dist);
    for (const VornPlane& pl : v.planes)
      EXPECT_LT(-(pl.normal.x * c.target.x + pl.normal.y * c.target.y + pl.normal.z * c.target.z) - pl.distance, 0.0f);
  }
  // A child view leaves the scene's top-level list, also from its head.
  VornView *a = nullptr, *b = nullptr;
  ASSERT_EQ(scene_->CreateView(&a, "A"), 0);
  ASSERT_EQ(scene_->CreateView(&b, "B"), 0);
  scene_->AddView(a);
  scene_->AddView(b);
  b->AddChild(a);
  EXPECT_EQ(scene_->GetFirstView(), b);
  EXPECT_EQ(b->next, nullptr);
  EXPECT_EQ(scene_->FindView("A"), a);  // found as a first child
}

TEST_F(ViewsAndGroups, GroupBoxAgainstNumpy) {
  // numpy fits the principal-axis box of a rotated, lopsided point cloud; the
  // group's box over an instance holding those points must be the same box.
  const std::string script = R"PY(
import numpy as np
rng = np.random.default_rng(7)
pts = rng.uniform(-1, 1, (60, 3)) * np.array([12.0, 3.0, 6.0])
def rot(axis, t):
    c, s = np.cos(t), np.sin(t)
    m = np.eye(3); i, j = [k for k in range(3) if k != axis]
    m[i, i] = c; m[i, j] = -s; m[j, i] = s; m[j, j] = c
    return m
R = rot(2, 0.25) @ rot(1, -0.9) @ rot(0, 0.4)
pts = (pts @ R.T + np.array([40.0, 2.0, -15.0])).astype(np.float32).astype(np.float64)
w, v = np.linalg.eigh(np.cov(pts.T, bias=True))
q = pts @ v
mn, mx = q.min(0), q.max(0)
centre = v @ ((mn + mx) / 2)
radius = np.sqrt(((pts - centre) ** 2).sum(1).max())
aabb = (pts.min(0) + pts.max(0)) / 2
mesh_radius_ref = np.sqrt(((pts - aabb) ** 2).sum(1).max())
for p in pts: print(*p)
print(*centre, radius, mesh_radius_ref)
for x in (mn[0], mx[0]):
    for y in (mn[1], mx[1]):
        for z in (mn[2], mx[2]): print(*(v @ np.array([x, y, z])))
)PY";
  std::string printed;
  ASSERT_EQ(Python(script, &printed), 0) << printed;
  std::istringstream in(printed);
  MtsMeshDesc m = SmallMesh("CLOUD");
  m.surfaces[0].vertices.clear();
  for (int k = 0; k < 60; ++k) {
    float x, y, z;
    in >> x >> y >> z;
    m.surfaces[0].vertices.push_back(V(x, y, z));
  }
  m.surfaces[0].indices = {0, 1, 2};
  m.triangles.clear();
  m.planes.clear();
  double cx, cy, cz, radius, mesh_radius;
  in >> cx >> cy >> cz >> radius >> mesh_radius;
  std::vector<VornVec3> ref(8);
  for (VornVec3& c : ref) in >> c.x >> c.y >> c.z;
  ASSERT_TRUE(in) << printed;
  ASSERT_TRUE(WriteMesh("cloud.mts", m));
  VornInstance* cloud = Load("cloud.mts", 0, "CLOUD");
  ASSERT_NE(cloud, nullptr);
  auto* g = new VornGroup();
  g->SetName("G", 0);
  g->AddInstanceName("CLOUD");
  scene_->AddGroup(g);
  scene_->ResolveGroups();
  EXPECT_NEAR(g->centre.x, cx, 1e-3);
  EXPECT_NEAR(g->centre.y, cy, 1e-3);
  EXPECT_NEAR(g->centre.z, cz, 1e-3);
  EXPECT_NEAR(g->radius, radius, 1e-3);
  // The same eight corners (the axes' signs only change their numbering); a
  // prepared mesh fits the same box, its radius measured from the centre of
  // its axis-aligned box.
  VornMesh* mesh = cloud->meshes;
  ASSERT_EQ(mesh->Prepare(0), 0);
  EXPECT_NEAR(mesh->radius, mesh_radius, 1e-3);
  for (const VornVec3* corners : {g->corners, mesh->corners})
    for (int k = 0; k < 8; ++k) {
      const VornVec3& c = corners[k];
      double best = 1e9;
      for (const VornVec3& r : ref)
        best = std::min<double>(best, std::hypot(c.x - r.x, std::hypot(c.y - r.y, c.z - r.z)));
      EXPECT_LT(best, 1e-3) << k;
    }
  // Every point lies inside every face plane.
  for (const MtsVertex& p : m.surfaces[0].vertices)
    for (const VornVec4& f : g->faces) EXPECT_GE(f.x * p.pos[0] + f.y * p.pos[1] + f.z * p.pos[2] + f.w, -1e-3f);
}
