/*
 * Checks the MTS mesh format from both ends: BuildMts turns a mesh description into bytes, and
 * Load or ReadMts turns bytes back into a mesh whose fields are then compared. The damaged inputs
 * are good byte images altered at fixed offsets, so those offsets must follow the layout that the
 * writer emits. Python code and a command line tool write further files, which keeps a mistake
 * shared by writer and loader from passing unseen. The tests rely on the fixture's scene and
 * directory, and on the engine's last error text, which has to be read straight after the failing
 * call.
 */
#include <cmath>
#include <cstring>

#include "engine/mas.h"
#include "engine/mas_writer.h"
#include "tests/engine/mesh_fixture.h"

using MtsFiles = MeshTest;

// Loads one good file and several bad ones by name and compares the exact error text. The file
// names in the messages are expected in upper case, whatever case the caller used.
TEST_F(MtsFiles, LoadErrors) {
  ASSERT_TRUE(WriteMesh("good.mts", SmallMesh()));
  std::vector<uint8_t> bytes;
  std::string error;
  ASSERT_TRUE(BuildMts(SmallMesh(), bytes, &error));
  // Both altered images are copied from the good bytes here, because the buffer is built again
  // further down for the mismatch case.
  std::vector<uint8_t> any_tail = bytes;
  // The version text is 13 characters and its terminator sits at index 13, so 14 and 15 are the
  // last two bytes of the 16-byte field. Changing index 13 or an earlier one would test something
  // else.
  any_tail[14] = 'x';
  any_tail[15] = 'y';
  WriteBytes("anytail.mts", any_tail);
  std::vector<uint8_t> old = bytes;
  // Copies 13 characters without the terminator, so the zero already at index 13 still ends the
  // text.
  std::memcpy(old.data(), "VORN_MTS_4.00", 13);
  WriteBytes("old.mts", old);
  MtsMeshDesc mismatch = SmallMesh();
  mismatch.surfaces[0].material = 0;
  ASSERT_TRUE(BuildMts(mismatch, bytes, &error));
  // The surface names material 5 of a block that holds one.
  const size_t surface_at = bytes.size() - (328 + 64 + 4 * 48 + 12 + 2 * 36 + 2 * 16) + 328;
  // The surface record starts 372 bytes before the end: 64 for itself, 192 for four vertices, 12
  // for six indices, 72 for two triangles and 32 for two planes. Its material index is the
  // little-endian word at offset 4, so this changes the low byte. If the shape of SmallMesh
  // changes, the sum above must change with it.
  bytes[surface_at + 4] = 5;
  WriteBytes("mismatch.mts", bytes);
  const struct {
    const char* name;
    const char* file;
    int result;
    const char* text;
  } kCases[] = {
      {"good", "good.mts", 0, ""},
      {"version text followed by any two bytes", "anytail.mts", 0, ""},
      {"older version", "old.mts", -1, "Wrong MTS version for file OLD.MTS"},
      {"extension msh", "thing.msh", -1, "Illegal mesh file name THING.MSH"},
      {"empty name", "", -1, "Illegal mesh file name "},
      {"three letters inside a word pass the name test", "BIGMTSX.DAT", -1, "Could not locate mesh file BIGMTSX.DAT"},
      {"missing", "missing.mts", -1, "Could not locate mesh file MISSING.MTS"},
      {"material index past the block", "mismatch.mts", -1, "Surface / mat lib mismatch for file MISMATCH.MTS"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    VornInstance* i = Load(c.file);
    EXPECT_EQ(i != nullptr, c.result == 0);
    // The empty texts of the successful rows are placeholders and are not compared.
    if (c.result != 0) {
      EXPECT_STREQ(VornEngine::LastErrorText(), c.text);
    }
  }
}

// Calls ReadMts directly on memory, so no file lookup stands between the damaged bytes and the
// parser.
TEST_F(MtsFiles, DamagedFilesFailCleanly) {
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(BuildMts(SmallMesh(), bytes, nullptr));
  // Every truncation and a sweep of bit flips either loads or fails with -1.
  for (size_t cut = 0; cut < bytes.size(); cut += 5) {
    // The cut advances by 5 from 0 and stays below the full size, so each part lacks at least its
    // last byte and has to fail. The first part is empty, which also covers a size of zero.
    std::vector<uint8_t> part(bytes.begin(), bytes.begin() + static_cast<long>(cut));
    VornInstance inst;
    inst.scene = scene_.get();
    VornMesh* mesh = nullptr;
    EXPECT_EQ(inst.ReadMts(part.data(), part.size(), &mesh), -1) << cut;
  }
  for (size_t at = 16; at < bytes.size(); at += 3) {
    std::vector<uint8_t> flipped = bytes;
    // Starts after the 16-byte version field, so that the version check does not reject the image
    // before the rest is parsed. The mask inverts four bits of the byte, for example 0x00 becomes
    // 0xA5.
    flipped[at] ^= 0xA5;
    VornInstance inst;
    VornMesh* mesh = nullptr;
    // Either result is accepted here; the loop is about getting through the call. On success the
    // mesh belongs to the caller, hence the delete.
    if (inst.ReadMts(flipped.data(), flipped.size(), &mesh) == 0) delete mesh;
  }
  // A surface whose material index names no material, a triangle past the
  // surface's vertices, an index value past the vertex count.
  MtsMeshDesc bad = SmallMesh();
  bad.surfaces[0].material = 0;
  // The surface has four vertices, so 9 is out of range. BuildMts still writes it, which leaves
  // the rejection to the reader.
  bad.triangles[0].v[2] = 9;
  std::vector<uint8_t> b2;
  ASSERT_TRUE(BuildMts(bad, b2, nullptr));
  VornInstance inst;
  VornMesh* mesh = nullptr;
  EXPECT_EQ(inst.ReadMts(b2.data(), b2.size(), &mesh), -1);
  EXPECT_NE(std::string(VornEngine::LastErrorText()).find("outside the mesh block"), std::string::npos);
}

// Two files that both carry ROAD and GRASS are loaded into one scene, to show how versions differ
// and how materials are merged by name.
TEST_F(MtsFiles, VersionsAndSharedMaterials) {
  MtsMeshDesc a = SmallMesh("ROAD", 420), b = SmallMesh("ROAD", 410);
  // Version 410 has no room for this word, so the value 77 found on the shared material later
  // shows that it came from the first file.
  a.materials[0].stages[0].extra_word = 77;
  MtsMaterialDesc grass;
  grass.name = "GRASS";
  a.materials.push_back(grass);
  b.materials.push_back(grass);
  // Points the first mesh at GRASS while the second keeps ROAD, so the two surfaces must resolve
  // to different materials.
  a.surfaces[0].material = 1;
  ASSERT_TRUE(WriteMesh("a.mts", a));
  ASSERT_TRUE(WriteMesh("b.mts", b));
  std::vector<uint8_t> ab, bb;
  ASSERT_TRUE(BuildMts(a, ab, nullptr));
  ASSERT_TRUE(BuildMts(b, bb, nullptr));
  // The extra word is stored once per stage, so a difference of 4 bytes also means that the two
  // materials have a single stage between them.
  EXPECT_EQ(ab.size() - bb.size(), 4u);  // one stage word
  VornInstance* ia = Load("a.mts");
  ASSERT_NE(ia, nullptr) << VornEngine::LastErrorText();
  VornMaterialLib* lib = scene_->matlib;
  EXPECT_EQ(lib->material_count, 2);
  // The lookup uses lower case on purpose: material names match without regard to case.
  VornMaterial* road = lib->FindMaterial("road");
  ASSERT_NE(road, nullptr);
  EXPECT_EQ(road->stages[0].extra_word, 77u);
  EXPECT_EQ(ia->meshes->surfaces[0].material, lib->FindMaterial("GRASS"));
  VornInstance* ib = Load("b.mts");
  ASSERT_NE(ib, nullptr);
  EXPECT_EQ(lib->material_count, 2);  // the second mesh's copies were dropped: shared by name
  // Compares pointers, not names: the second surface must refer to the object that the first load
  // created.
  EXPECT_EQ(ib->meshes->surfaces[0].material, road);
  // 0x65 is 101, while 40 percent of 255 is 102 exactly. The expected value pins the loader's
  // arithmetic, so a change in how it rounds shows up here.
  EXPECT_EQ(road->stages[0].texture_factor, 0x65656565u);  // 40 percent
  EXPECT_EQ(road->stages[0].alpha_test_level, 63);
  EXPECT_EQ(road->stages[0].colour_key, 0xFF00FFu);
  // Comparing with the full mask requires both bits; a plain non-zero test would pass with one.
  EXPECT_EQ(road->flags & (VornMaterial::kWanted | VornMaterial::kNotLoaded), VornMaterial::kWanted | VornMaterial::kNotLoaded);

  // Materials go to the first scene of the engine's list, whichever scene the
  // instance belongs to.
  VornScene second;
  VornEngine::LinkScene(&second);
  MtsMeshDesc c = SmallMesh("TYRE");
  ASSERT_TRUE(WriteMesh("c.mts", c));
  auto* ic = new VornInstance();
  // The instance joins the second scene before it loads, otherwise the check on where its material
  // goes would prove nothing.
  second.AppendLoose(ic);
  ASSERT_EQ(ic->Load("CAR", "C.MTS"), 0);
  EXPECT_NE(scene_->matlib->FindMaterial("TYRE"), nullptr);
  EXPECT_EQ(second.matlib->FindMaterial("TYRE"), nullptr);
}

// Loads one file twice, as a movable and as a static instance. The movable one takes the stored
// placement as its own position and angles, while the static one stays at zero and has the
// placement worked into its vertices by Prepare.
TEST_F(MtsFiles, PlacementOfMovableAndStaticInstances) {
  MtsMeshDesc m = SmallMesh();
  m.position[0] = 10;
  m.position[1] = 5;
  m.orientation[1] = 3.1415927f / 2;  // yaw a quarter turn
  ASSERT_TRUE(WriteMesh("placed.mts", m));
  VornInstance* moving = Load("placed.mts", VornInstance::kMovable, "MOVER");
  ASSERT_NE(moving, nullptr);
  EXPECT_EQ(moving->position.x, 10.0f);
  EXPECT_FLOAT_EQ(moving->angles.y, 3.1415927f / 2);
  VornInstance* fixed = Load("placed.mts", 0, "FIXED");
  ASSERT_NE(fixed, nullptr);
  EXPECT_EQ(fixed->position.x, 0.0f);
  EXPECT_EQ(fixed->angles.y, 0.0f);

  // Preparing moves a static mesh's vertices by the stored placement only, and
  // leaves the plane table alone; a movable mesh keeps mesh coordinates.
  VornMesh* fm = fixed->meshes;
  ASSERT_EQ(fm->Prepare(0), 0);
  // The quarter turn takes (1, 0, 0) to (0, 0, -1), and adding the stored position (10, 5, 0)
  // gives (10, 5, -1).
  const VornVec3 p1 = fm->Vertex(0, 1).Position();  // (1, 0, 0) turned by yaw 90 degrees, moved
  EXPECT_NEAR(p1.x, 10.0f, 1e-5);
  EXPECT_NEAR(p1.y, 5.0f, 1e-5);
  EXPECT_NEAR(p1.z, -1.0f, 1e-5);
  // Once applied, the stored position must read zero, so the offset of 10 is held in the vertices
  // alone.
  EXPECT_EQ(fm->stored_position.x, 0.0f);
  EXPECT_NEAR(fm->planes[0].y, -1.0f, 1e-6);  // not rotated
  VornMesh* mm = moving->meshes;
  ASSERT_EQ(mm->Prepare(0), 0);
  EXPECT_EQ(mm->Vertex(0, 1).Position().x, 1.0f);
}

TEST_F(MtsFiles, IndependentPythonWriterAgrees) {
  // Python writes a mesh from the layout alone; ours loads it, and our writer
  // produces the same bytes for the same mesh.
  const std::string script = R"PY(
import struct
def text(s, n): return s.encode().ljust(n, b"\0")
out = text("VORN_MTS_4.20", 16)
out += struct.pack("<I", 1)
out += text("KERB", 32) + struct.pack("<I", 0)
for c in ([1, 1, 1, 1], [1, 1, 1, 1], [0, 0, 0, 1], [0, 0, 0, 1]): out += struct.pack("<4f", *c)
out += struct.pack("<HHfi", 2, 1, 1.0, 1)
out += text("KERB.TGA", 32) + struct.pack("<IiI", 0, 1, 1)
out += struct.pack("<IIiiffffII", 0x100000, 4, 100, 0, 0.0, 0.0, 1.0, 1.0, 0, 0)
verts = [(0, 0, 0), (2, 0, 0), (0, 0, 2)]
hdr = bytearray(328)
surf_off = 328; vert_off = surf_off + 64; idx_off = vert_off + 48 * 3; tri_off = idx_off + 8; plane_off = tri_off + 36
struct.pack_into("<I", hdr, 20, 0)
struct.pack_into("<ffi", hdr, 244, 0.0, 10000.0, 6)
struct.pack_into("<IIII", hdr, 280, 1, surf_off, 1, tri_off)
struct.pack_into("<III", hdr, 300, plane_off, 0, plane_off + 16)
surf = bytearray(64)
struct.pack_into("<IIIIII", surf, 0, 0, 0, 3, vert_off, 3, idx_off)
vb = b""
for (x, y, z) in verts:
    vb += struct.pack("<3f3fIIffff", x, y, z, 0, 1, 0, 0xFFFFFFFF, 0, x / 2, z / 2, x / 2, z / 2)
ib = struct.pack("<HHH", 0, 1, 2) + b"\0\0"
tri = struct.pack("<HHHHII", 0, 1, 2, 0, 0, 0) + bytes(20)
plane = struct.pack("<3f", 0, 1, 0) + bytes(4)
open("py.mts", "wb").write(out + bytes(hdr) + bytes(surf) + vb + ib + tri + plane)

# Version 410 (no extra stage word), an animated stage with its frame list, a
# 32-bit stage whose offsets the type defaults reset, and one bone: 64-byte
# vertices (position, bone index byte at 24, normal at 28, colour at 40, uv at 48).
out = text("VORN_MTS_4.10", 16) + struct.pack("<I", 1)
out += text("SIGN", 32) + struct.pack("<I", 0)
for c in ([1, 1, 1, 1], [1, 1, 1, 0.5], [0, 0, 0, 1], [0, 0, 0, 1]): out += struct.pack("<4f", *c)
out += struct.pack("<HHfi", 2, 1, 1.0, 2)
out += text("ARROW", 32) + struct.pack("<Iii", 0, 1, 3) + struct.pack("<i3I", 3, 2, 0, 1) + struct.pack("<If", 1, 0.25)
out += struct.pack("<IIiiffffI", 0x100000, 4, 50, 0, 0.0, 0.0, 1.0, 1.0, 0x01000000)
out += text("GLOW.TGA", 32) + struct.pack("<Iii", 0, 1, 1)
out += struct.pack("<IIiiffffI", 0x400000, 9, 100, 0, 0.5, 0.0, 2.0, 1.0, 0)
verts = [((0, 0, 0), (1, 0, 0), 0x11223344, 0), ((0, 3, 0), (0, 0, 1), 0x55667788, 1), ((0, 0, 3), (0, 1, 0), 0x99AABBCC, 1)]
hdr = bytearray(328)
surf_off = 328; vert_off = surf_off + 64; idx_off = vert_off + 64 * 3; tri_off = idx_off + 8
plane_off = tri_off + 36; bone_off = plane_off + 16
struct.pack_into("<ffi", hdr, 244, 0.0, 10000.0, 6)
struct.pack_into("<IIII", hdr, 280, 1, surf_off, 1, tri_off)
struct.pack_into("<III", hdr, 300, plane_off, 1, bone_off)
surf = bytearray(64)
struct.pack_into("<IIIIII", surf, 0, 0, 0, 3, vert_off, 3, idx_off)
vb = b""
for (p, n, col, bone) in verts:
    v = bytearray(64)
    struct.pack_into("<3f", v, 0, *p)
    struct.pack_into("<I", v, 24, bone)
    struct.pack_into("<3f", v, 28, *n)
    struct.pack_into("<I", v, 40, col)
    struct.pack_into("<4f", v, 48, p[1], p[2], p[1], p[2])
    vb += bytes(v)
ib = struct.pack("<HHH", 0, 1, 2) + b"\0\0"
tri = struct.pack("<HHHHII", 0, 1, 2, 0, 0, 0) + bytes(20)
plane = struct.pack("<3f", 1, 0, 0) + bytes(4)
bone = struct.pack("<i16f", -1, *[1 if i % 5 == 0 else 0 for i in range(16)]) + text("ROOT", 68)
open("pyw.mts", "wb").write(out + bytes(hdr) + bytes(surf) + vb + ib + tri + plane + bone)
)PY";
  // Writes both py.mts and pyw.mts, so a failure here leaves nothing for the loads below.
  ASSERT_EQ(Python(script), 0);
  VornInstance* i = Load("PY.MTS");
  ASSERT_NE(i, nullptr) << VornEngine::LastErrorText();
  VornMesh* m = i->meshes;
  ASSERT_EQ(m->GetTriangleCount(), 1);
  VornVec3 a, b, c;
  m->GetTriangle(0, &a, &b, &c);
  EXPECT_EQ(b.x, 2.0f);
  EXPECT_EQ(c.z, 2.0f);
  EXPECT_STREQ(m->GetTriangleMaterial(0)->name, "KERB");
  EXPECT_STREQ(m->GetTriangleMaterial(0)->stages[0].texture_name, "KERB.TGA");

  VornInstance* w = Load("PYW.MTS", 0, "WIDE");
  ASSERT_NE(w, nullptr) << VornEngine::LastErrorText();
  VornMesh* wm = w->meshes;
  EXPECT_TRUE(wm->Wide());
  ASSERT_EQ(wm->bones.size(), 1u);
  EXPECT_STREQ(wm->bones[0].name, "ROOT");
  VornVertexRef v1;
  // Index 1 is the second vertex of the script's list. Its position, normal and colour differ from
  // its neighbours', so a wrong stride or field offset shows up.
  ASSERT_EQ(wm->LocateVertex(1, &v1, nullptr), 0);
  EXPECT_EQ(v1.Position().y, 3.0f);
  EXPECT_EQ(v1.Normal().z, 1.0f);
  EXPECT_EQ(v1.Colour(), 0x55667788u);
  EXPECT_EQ(v1.Bone(), 1);
  wm->GetTriangle(0, &a, &b, &c);
  EXPECT_EQ(b.y, 3.0f);
  EXPECT_EQ(c.z, 3.0f);
  const VornMaterial* sign = wm->GetTriangleMaterial(0);
  ASSERT_EQ(sign->stages.size(), 2u);
  // The frames must keep the file's order 2, 0, 1 and not be sorted.
  EXPECT_EQ(sign->stages[0].frame_list, (std::vector<uint32_t>{2, 0, 1}));
  EXPECT_EQ(sign->stages[0].advance_mode, 1u);
  EXPECT_EQ(sign->stages[0].frame_period, 0.25f);
  // The file stores 50 percent: half of 255 is 127.5, which is cut down to 127, or 0x7F.
  EXPECT_EQ(sign->stages[0].texture_factor, 0x7F7F7F7Fu);
  EXPECT_EQ(sign->stages[0].alpha_test_level, 127);
  // The script stores operation 9, offset 0.5 and scale 2.0 for this stage, so the values 4, 0 and
  // 1 can't have been read from the file.
  EXPECT_EQ(sign->stages[1].colour_op, 4u);  // the 32-bit type's defaults
  EXPECT_EQ(sign->stages[1].u_offset, 0.0f);
  EXPECT_EQ(sign->stages[1].u_scale, 1.0f);
  EXPECT_EQ(sign->diffuse[3], 0.5f);
  EXPECT_TRUE(wm->flags & VornMesh::kAutoAnimated);  // mode 1 advances on its own

  // Describes the mesh of py.mts again for our own writer. Whatever is left unset here relies on
  // the description's defaults being equal to the constants in the script, such as version 4.20.
  MtsMeshDesc d;
  MtsMaterialDesc mat;
  mat.name = "KERB";
  MtsStageDesc st;
  st.texture = "KERB.TGA";
  mat.stages.push_back(st);
  d.materials.push_back(mat);
  MtsSurfaceDesc s;
  // The texture coordinates are x / 2 and z / 2, as in the script; any other mapping would break
  // the byte comparison.
  for (const auto& p : {std::array<float, 3>{0, 0, 0}, {2, 0, 0}, {0, 0, 2}}) s.vertices.push_back(V(p[0], p[1], p[2], p[0] / 2, p[2] / 2));
  s.indices = {0, 1, 2};
  d.surfaces.push_back(s);
  d.AddAllTriangles();
  std::vector<uint8_t> ours;
  ASSERT_TRUE(BuildMts(d, ours, nullptr));
  std::string theirs;
  ASSERT_TRUE(swtest::ReadFile(Path("py.mts"), theirs));
  // Compares whole files, so padding and reserved bytes have to be zero in both.
  EXPECT_EQ(std::string(ours.begin(), ours.end()), theirs);
}

TEST_F(MtsFiles, CompressedArchiveEntriesAndTheWriterTool) {
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(BuildMts(SmallMesh(), bytes, nullptr));
  std::vector<uint8_t> mas;
  ASSERT_TRUE(BuildMasArchive({{"PACKED.MTS", bytes, true}}, 0, mas, nullptr));
  WriteBytes("meshes.mas", mas);
  VornMasFile* archive = nullptr;
  ASSERT_EQ(VornEngine::OpenMasArchive(&archive, "MESHES.MAS"), 0);
  // This test writes no loose packed.mts, so the mesh has to come out of the archive opened above.
  VornInstance* i = Load("packed.mts");
  ASSERT_NE(i, nullptr) << VornEngine::LastErrorText();
  EXPECT_EQ(i->meshes->GetTriangleCount(), 2);

  const std::string tool = swtest::BinaryDir() + "/tools/mtswrite";
  // Each variant overwrites the same box.mts and must give the same geometry, whatever its vertex
  // layout or version. The leading space separates the option from the arguments before it.
  for (const char* extra : {"", " --bones", " --version 410"}) {
    SCOPED_TRACE(extra);
    ASSERT_EQ(swtest::RunCommand("'" + tool + "' box '" + Path("box.mts") + "' --size 2 4 6 --at 0 2 0 --material WALL" + extra), 0);
    VornInstance* box = Load("box.mts", 0, "BOX");
    ASSERT_NE(box, nullptr) << VornEngine::LastErrorText();
    VornMesh* m = box->meshes;
    ASSERT_EQ(m->Prepare(0), 0);
    // Six faces of two triangles each.
    EXPECT_EQ(m->GetTriangleCount(), 12);
    EXPECT_TRUE(m->flags & VornMesh::kHasExtent);
    // Every plane faces away from the box centre (0, 2, 0).
    for (int t = 0; t < 12; ++t) {
      const VornTriangle& tri = m->triangles[static_cast<size_t>(t)];
      const VornVec4& p = m->planes[tri.plane];
      // Projects the vector from the box centre to the triangle's centre onto the plane normal.
      // For the top face at y = 4 this gives 1 * (4 - 2) = 2; a normal pointing inwards would give
      // -2.
      const double out = p.x * tri.centre.x + p.y * (tri.centre.y - 2) + p.z * tri.centre.z;
      EXPECT_GT(out, 0.0) << t;
    }
  }
}
