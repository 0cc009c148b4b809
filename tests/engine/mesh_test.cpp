/*
 * Runs small meshes through the whole path: a description is written as an MTS file, loaded into
 * an instance of the fixture's scene, prepared, and in some tests turned into device buffers.
 * Bounds, triangle data, visibility flags and morph times are read from the mesh itself, while
 * colours, texture coordinates and deformed positions are read from the raw bytes of the device
 * buffer. Prepare comes before BuildDeviceBuffers, and both come before UpdateDeformation. Giving
 * a mesh a bone switches it to the 64-byte vertex layout, which changes the triangle radius and
 * the sharing of coordinate sets.
 */
#include <cmath>
#include <cstring>

#include "engine/view.h"
#include "tests/engine/mesh_fixture.h"

using Meshes = MeshTest;

TEST_F(Meshes, BoundsAndTriangleData) {
  MtsMeshDesc m = SmallMesh();
  ASSERT_TRUE(WriteMesh("m.mts", m));
  VornInstance* i = Load("m.mts");
  ASSERT_NE(i, nullptr);
  VornMesh* mesh = i->meshes;
  mesh->ComputeBoundingBox(1);
  // Corner order: (max x, min y, min z), (max x, min y, max z), (min x, min y, max z), (min x, min y, min z), then the same at max y.
  const float expect[8][3] = {{1, 0, 0}, {1, 0, 1}, {0, 0, 1}, {0, 0, 0}, {1, 2, 0}, {1, 2, 1}, {0, 2, 1}, {0, 2, 0}};
  for (int c = 0; c < 8; ++c) {
    EXPECT_EQ(mesh->corners[c].x, expect[c][0]) << c;
    EXPECT_EQ(mesh->corners[c].y, expect[c][1]) << c;
    EXPECT_EQ(mesh->corners[c].z, expect[c][2]) << c;
  }
  // The box is 1 x 2 x 1, so its centre is (0.5, 1, 0.5) and the radius reaches a corner:
  // sqrt(1.5), about 1.22.
  EXPECT_TRUE(mesh->flags & VornMesh::kHasExtent);
  EXPECT_EQ(mesh->centre.y, 1.0f);
  EXPECT_FLOAT_EQ(mesh->radius, std::sqrt(0.25f + 1.0f + 0.25f));

  ASSERT_EQ(mesh->Prepare(0), 0);
  const VornTriangle& t0 = mesh->triangles[0];  // (0,0,0) (0,0,1) (1,0,0), normal -y
  // One vertex has x = 1 and two have 0. The sum is multiplied by a rounded third in double and
  // then narrowed, which the expected value repeats.
  EXPECT_FLOAT_EQ(t0.centre.x, static_cast<float>(1.0 * 0.33333334f));
  EXPECT_FLOAT_EQ(t0.radius, std::sqrt(2.0f));  // the full diagonal of the box around a, b, c
  // The code is twice the axis index, plus one when the component is negative: -y gives 2 * 1 + 1
  // = 3.
  EXPECT_EQ(t0.axis, 3);
  EXPECT_EQ(t0.distance, 0.0f);
  const VornTriangle& t1 = mesh->triangles[1];  // (0,0,0) (1,0,0) (0,2,0), normal +z... or -z
  // The edges (1, 0, 0) and (0, 2, 0) span a plane of constant z, so the normal lies along z;
  // either sign is accepted.
  EXPECT_TRUE(t1.axis == 4 || t1.axis == 5);
  // The oriented radius is the largest distance from the centre to a vertex.
  EXPECT_NEAR(mesh->radius, std::sqrt(0.25 + 1.0 + 0.25), 1e-5);
  EXPECT_TRUE(mesh->flags & VornMesh::kPrepared);

  // Axis codes: the largest absolute component, ties to the later axis.
  MtsMeshDesc tie = SmallMesh();
  tie.planes = {{0.7071068f, -0.7071068f, 0}, {-0.5f, 0.5f, 0.7071068f}, {-1, 0, 0}, {0, 0, -1}};
  tie.triangles.clear();
  // All four triangles use the same vertices and differ only in their plane, so the expected codes
  // can come only from the stored normals.
  for (uint32_t p = 0; p < 4; ++p) {
    MtsTriangleDesc t;
    t.v[0] = 0;
    t.v[1] = 1;
    t.v[2] = 2;
    t.plane = p;
    tie.triangles.push_back(t);
  }
  ASSERT_TRUE(WriteMesh("tie.mts", tie));
  VornInstance* ti = Load("tie.mts", 0, "TIE");
  ASSERT_NE(ti, nullptr);
  ti->meshes->ComputeTriangleData();
  // In the first plane x and y tie at 0.7071; y wins as the later axis and is negative, giving 3.
  // In the second, z is the largest and positive, giving 4.
  const uint16_t axes[4] = {3, 4, 1, 5};
  for (int k = 0; k < 4; ++k) EXPECT_EQ(ti->meshes->triangles[static_cast<size_t>(k)].axis, axes[k]) << k;

  // A flat quad has no extent on one axis.
  MtsMeshDesc flat;
  flat.materials.push_back(MtsMaterialDesc{});
  flat.materials[0].name = "FLAT";
  MtsSurfaceDesc s;
  s.vertices = {V(0, 1, 0), V(4, 1, 0), V(4, 1, 4), V(0, 1, 4)};
  s.indices = {0, 2, 1, 0, 3, 2};
  flat.surfaces.push_back(s);
  ASSERT_TRUE(WriteMesh("flat.mts", flat));
  VornInstance* fi = Load("flat.mts", 0, "FLAT");
  ASSERT_NE(fi, nullptr);
  // All vertices have y = 1, so the box has no height, and one flat axis is enough to keep
  // kHasExtent clear.
  fi->meshes->ComputeBoundingBox(1);
  EXPECT_FALSE(fi->meshes->flags & VornMesh::kHasExtent);
}

TEST_F(Meshes, WideVertexTriangleRadiusAndTypedVertices) {
  MtsMeshDesc m = SmallMesh();
  // The single bone is what makes the mesh wide; without one, SmallMesh loads with 48-byte
  // vertices.
  m.bones.push_back(MtsBoneDesc{});
  m.surfaces[0].vertices[1].colour = 0x11223344;
  m.surfaces[0].vertices[1].normal[0] = 1;
  m.surfaces[0].vertices[1].normal[1] = 0;
  m.surfaces[0].vertices[3].bone = 0;
  ASSERT_TRUE(WriteMesh("wide.mts", m));
  VornInstance* i = Load("wide.mts");
  ASSERT_NE(i, nullptr);
  VornMesh* mesh = i->meshes;
  EXPECT_TRUE(mesh->Wide());
  // LocateVertex gives the fields at their real offsets of the 64-byte layout.
  VornVertexRef v;
  int surface = -1;
  ASSERT_EQ(mesh->LocateVertex(1, &v, &surface), 0);
  EXPECT_EQ(surface, 0);
  EXPECT_EQ(v.Position().x, 1.0f);
  EXPECT_EQ(v.Normal().x, 1.0f);
  EXPECT_EQ(v.Colour(), 0x11223344u);
  // The mesh has four vertices, so index 4 is the first one past the end.
  EXPECT_EQ(mesh->LocateVertex(4, &v, &surface), -1);
  ASSERT_EQ(mesh->Prepare(0), 0);
  // 64-byte meshes: the largest distance from the centre (1/3, 0, 1/3).
  const float cx = static_cast<float>(1.0 * 0.33333334f);
  // This is the distance from the centre to (1, 0, 0), about 0.745. The same triangle in a 48-byte
  // mesh gets the box diagonal, 1.414.
  EXPECT_NEAR(mesh->triangles[0].radius, std::sqrt((1 - cx) * (1 - cx) + cx * cx), 1e-6);
  // Out-of-range triangle queries leave the outputs alone.
  VornVec3 a{7, 7, 7};
  mesh->GetTriangle(2, &a, nullptr, nullptr);
  EXPECT_EQ(a.x, 7.0f);
  EXPECT_EQ(mesh->GetTriangleMaterial(2), nullptr);
  EXPECT_STREQ(mesh->GetTriangleMaterial(1)->name, "ROAD");
}

TEST_F(Meshes, DeviceBuffersCoordinateSetsAndAlpha) {
  OpenDisplay();
  // Stages with equal offsets can share a coordinate set. For offsets 0, 0.5, 0 the 48-byte mesh
  // lets stage 2 go back to set 0, while the 64-byte mesh gives it a set of its own.
  const struct {
    const char* name;
    bool wide;
    float offsets[3];
    int sets[3];
  } kCases[] = {{"A, A, B", false, {0, 0, 0.5f}, {0, 0, 1}},
                {"A, B, A (48-byte)", false, {0, 0.5f, 0}, {0, 1, 0}},
                {"A, B, A (64-byte)", true, {0, 0.5f, 0}, {0, 1, 2}},
                {"A, A, A (64-byte)", true, {0, 0, 0}, {0, 0, 0}}};
  int n = 0;
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // Meshes of earlier cases stay loaded and the scene's library finds materials by name, so each
    // case needs a new name to get its own stages.
    MtsMeshDesc m = SmallMesh("MAT" + std::to_string(n));
    m.materials[0].diffuse[3] = 0.5f;
    m.materials[0].stages.resize(3, m.materials[0].stages[0]);
    for (int k = 0; k < 3; ++k) m.materials[0].stages[static_cast<size_t>(k)].u_offset = c.offsets[k];
    m.surfaces[0].vertices[1].uv[0] = 1.0f;
    // The alpha byte is zero so that the material's alpha, ORed in later, shows up unmixed.
    m.surfaces[0].vertices[1].colour = 0x00A0B0C0;
    if (c.wide) m.bones.push_back(MtsBoneDesc{});
    const std::string file = "c" + std::to_string(n++) + ".mts";
    ASSERT_TRUE(WriteMesh(file, m));
    VornInstance* i = Load(file);
    ASSERT_NE(i, nullptr);
    VornMesh* mesh = i->meshes;
    ASSERT_EQ(mesh->Prepare(0), 0);
    ASSERT_EQ(mesh->BuildDeviceBuffers(), 0);
    EXPECT_TRUE(mesh->flags & VornMesh::kDeviceBuffers);
    VornMaterial* mat = mesh->surfaces[0].material;
    for (int k = 0; k < 3; ++k) EXPECT_EQ(mat->stages[static_cast<size_t>(k)].coord_set, c.sets[k]) << k;
    const VornSurface& s = mesh->surfaces[0];
    // Device vertices take 64 bytes even when the mesh has 48-byte ones. The extra 64 skips vertex
    // 0, so dv points at vertex 1, the one with the colour and u set above.
    const uint8_t* dv = s.device.vertices.buffer->data() + static_cast<size_t>(s.device.first_vertex) * 64 + 64;
    uint32_t colour;
    std::memcpy(&colour, dv + 24, 4);
    EXPECT_EQ(colour, 0x80FFFFFFu);  // lit flat: full scene ambient, alpha 0.5 * 255 rounded
    // The two alphas differ on purpose: 0.5 * 255 = 127.5 is rounded to 0x80 in the device vertex
    // but cut to 0x7F in the mesh's own vertex.
    EXPECT_EQ(mesh->Vertex(0, 1).Colour(), 0x7FA0B0C0u);  // alpha truncated, ORed in
    float u1;
    // Coordinate sets start at byte 32 and take 8 bytes each, so set 2 is at byte 48. The stage
    // offset is already added: 1 + 0.5 = 1.5 in the first case.
    std::memcpy(&u1, dv + 32 + 8 * c.sets[2], 4);
    EXPECT_EQ(u1, 1.0f + c.offsets[2]);
    // Indices are 16 bits wide, so 2 bytes in is the second index of the surface; SmallMesh starts
    // with 0, 2, 1.
    EXPECT_EQ(s.device.indices.buffer->data()[static_cast<size_t>(s.device.first_index) * 2 + 2], 2);
    mesh->FreeDeviceBuffers();
    EXPECT_FALSE(mesh->flags & VornMesh::kDeviceBuffers);
  }
}

TEST_F(Meshes, VisibilityAndLevelOfDetail) {
  MtsMeshDesc flat;
  flat.materials.push_back(MtsMaterialDesc{});
  flat.materials[0].name = "FLAT";
  MtsSurfaceDesc s;
  s.vertices = {V(-1, 0, -1), V(1, 0, -1), V(1, 0, 1), V(-1, 0, 1)};
  s.indices = {0, 2, 1, 0, 3, 2};
  flat.surfaces.push_back(s);
  ASSERT_TRUE(WriteMesh("flat.mts", flat));
  VornInstance* i = Load("flat.mts");
  ASSERT_NE(i, nullptr);
  VornMesh* m = i->meshes;
  ASSERT_EQ(m->Prepare(0), 0);
  m->SetLodRange(5.0f, 50.0f);
  m->SetLodRange(-1.0f, 40.0f);  // only the far distance changes
  EXPECT_EQ(m->lod_near, 5.0f);
  EXPECT_EQ(m->lod_far, 40.0f);
  VornView view;
  // The mesh is centred on the origin, so d is the distance to the viewer. Both limits are
  // exclusive: 5 and 40 themselves count as out of range.
  for (float d : {4.0f, 5.0f, 6.0f, 39.0f, 40.0f}) {
    view.position = {0, 0, d};
    m->TestVisibility(&view, m->centre, true);
    const bool visible = 5.0f < d && d < 40.0f;
    EXPECT_EQ((m->flags & VornMesh::kCrossing) != 0, visible) << d;
    EXPECT_EQ((m->flags & VornMesh::kOutside) != 0, !visible) << d;
  }
  // A box against planes: one plane x <= 10 (outward normal +x).
  MtsMeshDesc box = SmallMesh();
  ASSERT_TRUE(WriteMesh("box.mts", box));
  VornInstance* bi = Load("box.mts", 0, "BOX");
  VornMesh* bm = bi->meshes;
  ASSERT_EQ(bm->Prepare(0), 0);
  bm->planes_to_test = 1;
  VornView v2;
  v2.position = {0, 1, 0};
  v2.planes[0].normal = {-1, 0, 0};  // -(n . p) - d > 0 outside: x - d > 0
  // The box spans x from 0 to 1. With d = 10 every corner has x - d below 0, with 0.5 the plane
  // cuts through it, and with -10 every corner is beyond the plane.
  const struct {
    float d;
    uint32_t result;
  } kPlanes[] = {{10, VornMesh::kInside}, {0.5f, VornMesh::kCrossing}, {-10, VornMesh::kOutside}};
  for (const auto& c : kPlanes) {
    v2.planes[0].distance = c.d;
    bm->TestVisibility(&v2, bm->centre, true);
    // The low three bits hold the result. Comparing all of them also proves that the result of the
    // previous plane was cleared.
    EXPECT_EQ(bm->flags & 7u, c.result) << c.d;
    bm->TestBox(&v2, bm->corners);
    EXPECT_EQ(bm->flags & 7u, c.result) << c.d;
  }
}

TEST_F(Meshes, MorphModesAndSkinning) {
  OpenDisplay();
  MtsMeshDesc m = SmallMesh();
  m.bones.push_back(MtsBoneDesc{});
  ASSERT_TRUE(WriteMesh("body.mts", m));
  MtsMeshDesc t = SmallMesh();
  // The target has the same vertices raised by 10 in y, so a vertex that starts at height 0 shows
  // the morph's progress directly.
  for (auto& v : t.surfaces[0].vertices) v.pos[1] += 10;
  ASSERT_TRUE(WriteMesh("target.mts", t));
  VornInstance* body = Load("body.mts", VornInstance::kMovable, "BODY");
  VornInstance* target = Load("target.mts", VornInstance::kMovable, "TARGET");
  ASSERT_NE(body, nullptr);
  ASSERT_NE(target, nullptr);
  VornMesh* mesh = body->meshes;
  ASSERT_EQ(mesh->Prepare(0), 0);
  ASSERT_EQ(mesh->BuildDeviceBuffers(), 0);
  mesh->players.push_back(std::make_unique<VornAnimPlayer>());
  VornAnimPlayer& player = *mesh->players.back();
  player.flags = 0x8000;
  // An identity bone matrix leaves positions where they are, so the heights read below come from
  // the morph alone.
  player.bones.push_back(IdentityBone());
  const struct {
    const char* name;
    int mode;
    float expect_time;
    bool still_running;
  } kCases[] = {{"mode 1 restarts and stops", 1, 0.0f, false}, {"mode 2 holds at the length", 2, 1.0f, true}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    mesh->SetMorphTarget(target->meshes);
    // Mode and length belong to the morph, so they are set after SetMorphTarget. Its time starts
    // at 0, and the first frame brings it to 0.5 of a length of 1.
    mesh->morph->mode = c.mode;
    mesh->morph->length = 1.0f;
    mesh->flags |= 0x10000;
    mesh->frame_time = 0.5f;
    mesh->UpdateDeformation();
    EXPECT_FLOAT_EQ(mesh->morph->time, 0.5f);
    // Halfway: positions moved half way towards the target, bounds follow.
    const VornSurface& s = mesh->surfaces[0];
    float y;
    std::memcpy(&y, s.device.vertices.buffer->data() + static_cast<size_t>(s.device.first_vertex) * 64 + 4, 4);
    EXPECT_FLOAT_EQ(y, 5.0f);
    // 0.5 + 0.7 = 1.2 runs past the length. Mode 1 goes back to 0 and clears the running bit
    // 0x10000, while mode 2 stays at 1 with the bit still set.
    mesh->frame_time = 0.7f;
    mesh->UpdateDeformation();
    EXPECT_FLOAT_EQ(mesh->morph->time, c.expect_time);
    EXPECT_EQ((mesh->flags & 0x10000) != 0, c.still_running);
    mesh->ClearMorphTarget();
  }
  // A player without the deformation flags does nothing.
  player.flags = 0;
  // The running bit is set and frame_time is still 0.7 from the loop, so a time of 0 shows that
  // the player's flags alone held the morph back.
  mesh->SetMorphTarget(target->meshes);
  mesh->flags |= 0x10000;
  mesh->UpdateDeformation();
  EXPECT_EQ(mesh->morph->time, 0.0f);
}
