#include "engine/scene_file.h"

#include <unistd.h>

#include <cstring>

#include "engine/font.h"
#include "engine/group.h"
#include "engine/light.h"
#include "engine/mas.h"
#include "engine/mas_writer.h"
#include "engine/shadow.h"
#include "engine/view.h"
#include "platform/gfx/picture_writer.h"
#include "tests/engine/mesh_fixture.h"
#include "tests/support/bitmap_font.h"

TEST(SceneTokenizer, LinesKeysAndValues) {
  const std::string text =
      "FOGIN=(10.5) FOGOUT=(500)\n"
      "POS=( 1,2,3)\n"
      "POS=(1, 2, 3)\n"
      "POS=15,2,3)\n"
      "POS=(1,,3)\n"
      "  meshfile=Track/Road.mts   // the road\n"
      "INSTANCE=A MESHFILE=\"a b.mts\" POS=(1,1,1)\n"
      "FOGIN=(5) // closes }\n"
      "POS = (1,2,3)\n"
      "\t// comment\n"
      "\r\n"
      "LIGHT=Sun,Extra,More\n"
      "TRAILING=(1)";
  VornSceneReader r(text.data(), text.size());
  float a = -1, b = -1, c = -1;
  std::string s, second;
  ASSERT_EQ(r.ReadLine(), VornSceneReader::kContent);
  EXPECT_TRUE(r.GetFloats("FOGIN", &a));
  EXPECT_TRUE(r.GetFloats("fogout", &b));  // keys compare without case
  EXPECT_EQ(a, 10.5f);
  EXPECT_EQ(b, 500.0f);
  const struct {
    const char* name;
    float x, y, z;
  } kPos[] = {{"a space after the parenthesis gives zeros", 0, 0, 0},
              {"spaces after commas are removed", 1, 2, 3},
              {"the first character is skipped whatever it is", 5, 2, 3},
              {"each number is followed by exactly one skipped character", 1, 0, 3}};
  for (const auto& p : kPos) {
    SCOPED_TRACE(p.name);
    ASSERT_EQ(r.ReadLine(), VornSceneReader::kContent);
    ASSERT_TRUE(r.GetFloats("POS", &a, &b, &c));
    EXPECT_EQ(a, p.x);
    EXPECT_EQ(b, p.y);
    EXPECT_EQ(c, p.z);
  }
  ASSERT_EQ(r.ReadLine(), VornSceneReader::kContent);
  // Key upper-cased, value kept, comment cut; the spaces before the comment
  // stay (trailing spaces go before the cut), and a one-key line's value runs
  // to the end of the line.
  EXPECT_EQ(r.line(), "MESHFILE=Track/Road.mts   ");
  ASSERT_TRUE(r.GetText("MESHFILE", &s));
  EXPECT_EQ(s, "TRACK/ROAD.MTS   ");  // text values upper-cased when read
  ASSERT_EQ(r.ReadLine(), VornSceneReader::kContent);
  ASSERT_TRUE(r.GetText("MESHFILE", &s));
  EXPECT_EQ(s, "\"A");  // several keys: values end at a space, quotes stay
  ASSERT_TRUE(r.GetFloats("POS", &a, &b, &c));
  EXPECT_EQ(c, 1.0f);
  EXPECT_EQ(r.ReadLine(), VornSceneReader::kClosing);  // "}" in a trailing comment closes
  ASSERT_EQ(r.ReadLine(), VornSceneReader::kContent);
  EXPECT_FALSE(r.GetFloats("POS", &a, &b, &c));  // spaces around "=": not found
  EXPECT_FALSE(r.GetText("POS", &s));
  EXPECT_EQ(r.ReadLine(), VornSceneReader::kBlank);
  EXPECT_EQ(r.ReadLine(), VornSceneReader::kBlank);
  ASSERT_EQ(r.ReadLine(), VornSceneReader::kContent);
  ASSERT_TRUE(r.GetText("LIGHT", &s, &second));
  EXPECT_EQ(s, "SUN");
  EXPECT_EQ(second, "EXTRA");
  EXPECT_EQ(r.ReadLine(), VornSceneReader::kEnd);  // the last line without a line feed is not read
}

class Scenes : public MeshTest {
 protected:
  void SetUp() override {
    MeshTest::SetUp();
    scene_.reset();  // the tests load their own scenes
    OpenDisplay();
    WriteBytes("road.mts", Mesh("ROAD", ""));
  }
  void TearDown() override {
    for (VornScene* s : loaded_) VornEngine::FreeScene(s);
    MeshTest::TearDown();
  }
  std::vector<uint8_t> Mesh(const std::string& material, const std::string& texture) {
    MtsMeshDesc m = SmallMesh(material);
    m.materials[0].stages.clear();
    if (!texture.empty()) {
      MtsStageDesc st;
      st.texture = texture;
      m.materials[0].stages.push_back(st);
    }
    std::vector<uint8_t> bytes;
    BuildMts(m, bytes, nullptr);
    return bytes;
  }
  int LoadText(const std::string& text, VornScene** out = nullptr, uint32_t flags = 0) {
    Write("scene.scn", text);
    VornScene* s = nullptr;
    const int r = VornEngine::LoadScene(&s, "scene.scn", flags);
    if (s) loaded_.push_back(s);
    if (out) *out = s;
    return r;
  }
  std::vector<VornScene*> loaded_;
};

TEST_F(Scenes, GlobalsSectionsAndDefaults) {
  VornScene* s = nullptr;
  VornEngine::SetLoadVisGroups(~64u);
  ASSERT_EQ(LoadText("AMBIENTCOLOR=(255,0,51)\n"
                     "FOGMODE=LINEAR\nFOGCOLOR=(1,2,3)\nFOGIN=(-5) FOGOUT=(200) FOGDENSITY=(3)\n"
                     "GROUPMETHOD=LINKSINGLEX\n"
                     "VIEW=MainView\n{\nSIZE=(0.5,0.5)\nCENTER=(0.5,0.5)\nCLEAR=TRUE\nVIEW=Child\n{\n}\n}\n"
                     "VIEW=EMPTY\n}\n"
                     "LIGHT=SUN\n{\nTYPE=DIRECTIONAL\nDIR=(0,-2,0)\nCOLOR=(255,128,0)\nINTENSITY=(0.5)\n}\n"
                     "LIGHT=LAMP\n{\nTYPE=STATICOMNI\nPOS=(1,2,3)\nRANGE=(9,50)\n}\n"
                     "INSTANCE=Road\n{\nMESHFILE=road.mts\nHATTARGET=TRUE\nSPECIAL1=(7)\nPOS=(0,1,0)\n}\n"
                     "INSTANCE=NOMESH\n{\nPOS=(5,5,5)\nINSTANCE=KID\n{\nMESHFILE=road.mts\nPOS=(3,0,0)\n}\n}\n"
                     "INSTANCE=EARLY\n{\nCOLLTARGET=TRUE\nMESHFILE=road.mts\n}\n"
                     "INSTANCE=HIDDENGROUP\n{\nVISGROUPS=(64)\nMESHFILE=missing.mts\n}\n"
                     "VIEW=CAM\n{\nPOS=(0,5,-10)\nDIR=(0,0,1)\nSIZE=(1.0,1.0)\nCENTER=(0.5,0.5)\n}\n"
                     // Shadows of instances the load mask discards go with them.
                     "INSTANCE=GONE\n{\nMESHFILE=road.mts\nSHADOWCASTER=TRUE\nVISGROUPS=(64)\n}\n"
                     "INSTANCE=CASTER\n{\nMESHFILE=road.mts\nSHADOWCASTER=TRUE\n"
                     "INSTANCE=GONEKID\n{\nMESHFILE=road.mts\nSHADOWCASTER=TRUE\nVISGROUPS=(64)\n}\n}\n",
                     &s),
            0)
      << VornEngine::LastErrorText();
  EXPECT_FLOAT_EQ(s->ambient[2], 51 / 255.0f);
  EXPECT_EQ(s->fog_mode, 0x20000u);
  EXPECT_EQ(s->fog_colour[2], 3);
  EXPECT_EQ(s->fog_start, -5.0f);  // stored as given
  EXPECT_EQ(s->fog_density, 3.0f);
  EXPECT_TRUE(s->flags & VornScene::kGroupsSingleLinks);  // a prefix is enough
  VornView* v = s->FindView("MAINVIEW");
  ASSERT_NE(v, nullptr);
  int l, t, w, h;
  v->GetViewport(&l, &t, &w, &h);
  EXPECT_EQ(w, 320);
  EXPECT_EQ(h, 240);
  EXPECT_EQ(l, 160);
  EXPECT_EQ(t, 120);
  EXPECT_EQ(v->flags, 0x22u);  // particles and clear; read views start inactive
  EXPECT_NE(s->FindView("CHILD"), nullptr);
  VornView* empty = s->FindView("EMPTY");
  ASSERT_NE(empty, nullptr);
  empty->GetViewport(nullptr, nullptr, &w, nullptr);
  EXPECT_EQ(w, 0);  // no SIZE: an empty viewport
  EXPECT_EQ(empty->flags, 0x20u);
  VornLight* sun = s->GetLight(0);
  ASSERT_NE(sun, nullptr);
  EXPECT_STREQ(sun->name, "SUN");
  EXPECT_EQ(sun->direction.y, -1.0f);
  EXPECT_FLOAT_EQ(sun->colour[1][1], 128 / 255.0f);  // scaled by intensity 2 while it was 1.0
  EXPECT_EQ(sun->intensity[0], 0.5f);
  EXPECT_TRUE(sun->flags & VornLight::kCastShadow);
  EXPECT_EQ(s->GetLight(1), nullptr);  // only directional lights are indexed
  EXPECT_EQ(s->FindLight("LAMP")->range, 50.0f);

  VornInstance* road = s->FindInstance("ROAD", nullptr);
  ASSERT_NE(road, nullptr);
  EXPECT_TRUE(road->meshes->flags & VornMesh::kHatTarget);
  EXPECT_EQ(road->special1, 7);
  EXPECT_EQ(road->position.y, 1.0f);
  EXPECT_EQ(s->FindInstance("NOMESH", nullptr), nullptr);  // discarded
  VornInstance* kid = s->FindInstance("KID", nullptr);
  ASSERT_NE(kid, nullptr);  // its child stays as a loose instance with its own placement
  EXPECT_EQ(kid->parent, nullptr);
  EXPECT_EQ(kid->position.x, 3.0f);
  VornInstance* early = s->FindInstance("EARLY", nullptr);
  ASSERT_NE(early, nullptr);
  EXPECT_FALSE(early->meshes->flags & VornMesh::kCollTarget);  // a mesh key before MESHFILE is ignored
  EXPECT_EQ(s->FindInstance("HIDDENGROUP", nullptr), nullptr);  // skipped by the load mask, no error
  EXPECT_EQ(s->GetInstanceCount(), 4);
  EXPECT_EQ(s->GetInstance(4), nullptr);
  ASSERT_EQ(s->shadows.size(), 1u);
  EXPECT_EQ(s->shadows[0], s->FindInstance("CASTER", nullptr)->shadow);
  EXPECT_EQ(s->shadows[0]->first_child, nullptr);

  // A view with DIR sits at POS and looks along DIR: a point ahead is in front
  // of it and lands on the middle of its viewport.
  VornView* cam = s->FindView("CAM");
  ASSERT_NE(cam, nullptr);
  VornVec3 p;
  Transform().TransformPoint(VornVec3{0, 5, 20}, p, cam->view_matrix);
  EXPECT_NEAR(p.z, 30.0f, 1e-3f);
  int px = -1, py = -1;
  cam->ProjectPoint(VornVec3{0, 5, 20}, &px, &py);
  EXPECT_NEAR(px, 320, 1);
  EXPECT_NEAR(py, 240, 1);
}

// The track-detail filter drops an instance with its whole subtree, whether
// its children come before or after its VISGROUPS line; a mesh-less parent's
// children stay as loose instances.
TEST_F(Scenes, DetailFilterDropsWholeSubtrees) {
  VornEngine::SetLoadVisGroups(~64u);
  const std::string kMesh = "MESHFILE=road.mts\n";
  const struct {
    const char* name;
    std::string text;
    std::vector<const char*> present, absent;
  } kCases[] = {
      {"children before the filter line",
       "INSTANCE=P\n{\n" + kMesh + "INSTANCE=C\n{\n" + kMesh + "INSTANCE=G\n{\n" + kMesh +
           "}\n}\nVISGROUPS=(64)\n}\nINSTANCE=NEXT\n{\n" + kMesh + "}\n",
       {"NEXT"}, {"P", "C", "G"}},
      {"children after the filter line",
       "INSTANCE=P\n{\nVISGROUPS=(64)\nINSTANCE=C\n{\n" + kMesh + "}\nINSTANCE=LATE\n{\n" + kMesh + "}\n" +
           kMesh + "}\nINSTANCE=NEXT\n{\n" + kMesh + "}\n",
       {"NEXT"}, {"P", "C", "LATE"}},
      {"a kept parent's dropped child", "INSTANCE=P\n{\n" + kMesh + "INSTANCE=C\n{\n" + kMesh + "VISGROUPS=(64)\n}\n}\n",
       {"P"}, {"C"}},
      {"mesh-less parent", "INSTANCE=P\n{\nINSTANCE=C\n{\n" + kMesh + "}\n}\n", {"C"}, {"P"}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    VornScene* s = nullptr;
    ASSERT_EQ(LoadText(c.text, &s), 0) << VornEngine::LastErrorText();
    for (const char* n : c.present) EXPECT_NE(s->FindInstance(n, nullptr), nullptr) << n;
    for (const char* n : c.absent) EXPECT_EQ(s->FindInstance(n, nullptr), nullptr) << n;
  }
}

// Each file is read once per load, whatever name reaches it, and a load reads
// at most 256 files.
TEST_F(Scenes, IncludesAreBoundedInTotal) {
  auto count = [](VornScene* s, const char* name) {
    int n = 0;
    for (VornInstance* i = s->loose_head; i; i = i->next_sibling) n += std::strcmp(i->name, name) == 0;
    return n;
  };
  // Ten levels, each including the next four times: the last is read once.
  for (int k = 0; k < 10; ++k) {
    std::string text;
    for (int j = 0; j < 4 && k < 9; ++j) text += "INCLUDEFILE=f" + std::to_string(k + 1) + ".scn\n";
    Write("f" + std::to_string(k) + ".scn", k == 9 ? "INSTANCE=LEAF\n{\nMESHFILE=road.mts\n}\n" : text);
  }
  Write("part.scn", "INSTANCE=PART\n{\nMESHFILE=road.mts\n}\n");
  ASSERT_TRUE(plat::MakeDir(Path("sub").c_str()));
  Write("sub/other.scn", "INSTANCE=OTHER\n{\nMESHFILE=road.mts\n}\n");
  ASSERT_EQ(symlink("part.scn", Path("alias.scn").c_str()), 0);
  std::string many;
  for (int k = 0; k < 300; ++k) {
    Write(std::string("m").append(std::to_string(k)) + ".scn", "");
    if (k < 255) many += "INCLUDEFILE=m" + std::to_string(k) + ".scn\n";
  }
  const struct {
    const char* name;
    std::string text;
    int result;
    const char* instance;
    int copies;
  } kCases[] = {
      {"fan-out of ten levels", "INCLUDEFILE=f0.scn\n", 0, "LEAF", 1},
      {"one name twice", "INCLUDEFILE=part.scn\nINCLUDEFILE=part.scn\n", 0, "PART", 1},
      {"another letter case", "INCLUDEFILE=part.scn\nINCLUDEFILE=PART.SCN\n", 0, "PART", 1},
      {"a link to it", "INCLUDEFILE=alias.scn\nINCLUDEFILE=part.scn\n", 0, "PART", 1},
      {"through a search path", "INCLUDEFILE=sub\\other.scn\nSEARCHPATH=sub\nINCLUDEFILE=other.scn\n", 0, "OTHER", 1},
      {"255 includes and the scene", many, 0, nullptr, 0},
      {"256 includes and the scene", many + "INCLUDEFILE=m299.scn\n", -1, nullptr, 0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    VornScene* s = nullptr;
    ASSERT_EQ(LoadText(c.text, &s), c.result) << VornEngine::LastErrorText();
    if (c.instance) {
      EXPECT_EQ(count(s, c.instance), c.copies);
    }
  }
  EXPECT_STREQ(VornEngine::LastErrorText(), "Scene file M299.SCN: more than 256 files in one load");
  // Every load counts afresh.
  VornScene* s = nullptr;
  ASSERT_EQ(LoadText("INCLUDEFILE=part.scn\n", &s), 0);
  EXPECT_EQ(count(s, "PART"), 1);
}

TEST_F(Scenes, FailuresAndSafeForms) {
  VornScene* s = nullptr;
  Write("loop.scn", "INCLUDEFILE=loop2.scn\n");
  Write("loop2.scn", "INCLUDEFILE=LOOP.SCN\n");
  Write("empty.scn", "");
  Write("comments.scn", "// nothing here\n\n");
  const struct {
    const char* name;
    std::string text;
    int result;
    const char* message;
  } kCases[] = {
      {"missing mesh", "INSTANCE=X\n{\nMESHFILE=none.mts\n}\n", -1, "Could not locate mesh file NONE.MTS"},
      {"include cycle", "INCLUDEFILE=loop.scn\n", -1, nullptr},
      {"absolute path", "MASFILE=/etc/passwd\n", -1, "File name /ETC/PASSWD leaves the data folder"},
      {"parent folder", "INSTANCE=X\n{\nMESHFILE=..\\..\\x.mts\n}\n", -1, "File name ..\\..\\X.MTS leaves the data folder"},
      {"missing animation", "INSTANCE=X\n{\nMESHFILE=road.mts\nANIMFILE=a.anm\n}\n", -1,
       "Could not locate mesh file A.ANM"},
      {"font face not installed loads a substitute", "FONTFILE=arial.ttf\n", 0, nullptr},
      {"empty include", "INCLUDEFILE=empty.scn\nINCLUDEFILE=comments.scn\n", 0, nullptr},
      {"unknown actor goes on", "INSTANCE=X\n{\nMESHFILE=road.mts\nACTOR=NOBODY\nRESPONSE=VEHICLE,TIMING\n}\n", 0,
       "Could not find actor VEHICLE"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(LoadText(c.text, &s), c.result);
    if (c.message) {
      EXPECT_STREQ(VornEngine::LastErrorText(), c.message);
    }
    EXPECT_EQ(engine_scenes::Listed(s), c.result == 0);
  }
  // Names from the file stay inside the data tree, whichever key carries them.
  const struct {
    const char* name;
    std::string text;
    const char* message;
  } kNames[] = {
      {"SEARCHPATH", "SEARCHPATH=..\\up\n", "File name ..\\UP leaves the data folder"},
      {"INCLUDEFILE", "INCLUDEFILE=\\root.scn\n", "File name \\ROOT.SCN leaves the data folder"},
      {"FONTFILE", "FONTFILE=C:\\f.ttf\n", "File name C:\\F.TTF leaves the data folder"},
      {"BGMAP", "VIEW=V\n{\nBGMAP=sky\\..\\..\\sky.bmp\n}\n", "File name SKY\\..\\..\\SKY.BMP leaves the data folder"},
      {"ANIMFILE", "INSTANCE=X\n{\nMESHFILE=road.mts\nANIMFILE=../a.anm\n}\n", "File name ../A.ANM leaves the data folder"},
  };
  for (const auto& c : kNames) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(LoadText(c.text, &s), -1);
    EXPECT_STREQ(VornEngine::LastErrorText(), c.message);
  }
  // Includes nest (ten deep loads), but not without end.
  for (int k = 0; k < 20; ++k)
    Write("d" + std::to_string(k) + ".scn", k == 19 ? "" : "INCLUDEFILE=d" + std::to_string(k + 1) + ".scn\n");
  EXPECT_EQ(LoadText("INCLUDEFILE=d10.scn\n", &s), 0) << VornEngine::LastErrorText();
  EXPECT_EQ(LoadText("INCLUDEFILE=d0.scn\n", &s), -1);
  EXPECT_NE(std::string(VornEngine::LastErrorText()).find("nested too deeply"), std::string::npos);
  // So do sections, to a depth a file cannot push past.
  std::string deep;
  for (int k = 0; k < 100; ++k) deep += "INSTANCE=N" + std::to_string(k) + "\n{\nMESHFILE=road.mts\n";
  for (int k = 0; k < 100; ++k) deep += "}\n";
  EXPECT_EQ(LoadText(deep, &s), -1);
  EXPECT_STREQ(VornEngine::LastErrorText(), "Section N64 nested more than 64 deep");
  // An unknown response leaves its own (misspelt) message and the load goes on.
  ASSERT_EQ(VornEngine::RegisterActor("VEHICLE", nullptr, 0), 0);
  ASSERT_EQ(LoadText("INSTANCE=X\n{\nMESHFILE=road.mts\nRESPONSE=VEHICLE,TIMING\n}\n", &s), 0);
  EXPECT_STREQ(VornEngine::LastErrorText(), "Could not find resposne TIMING");
  EXPECT_TRUE(s->FindInstance("X", nullptr)->bindings.empty());
  // A scene file that is found but cannot be read is a failure, not an empty
  // scene: a compressed archive entry whose data is damaged.
  const std::string text = "INSTANCE=X\n{\nMESHFILE=road.mts\n}\n";
  std::vector<uint8_t> mas;
  ASSERT_TRUE(BuildMasArchive({{"BROKEN.SCN", std::vector<uint8_t>(text.begin(), text.end()), true}}, 0, mas, nullptr));
  for (size_t k = 1; k <= 4; ++k) mas[mas.size() - k] ^= 0x5A;  // the stream's checksum
  WriteBytes("broken.mas", mas);
  VornMasFile* archive = nullptr;
  ASSERT_EQ(VornEngine::OpenMasArchive(&archive, "BROKEN.MAS"), 0);
  VornScene* broken = nullptr;
  EXPECT_EQ(VornEngine::LoadScene(&broken, "BROKEN.SCN", 0), -1);
  EXPECT_STREQ(VornEngine::LastErrorText(), "Error reading scene file BROKEN.SCN");
  loaded_.push_back(broken);
  // A failed preparation (a texture nowhere) frees the scene nobody holds. It
  // must be the first scene listed: materials go to the first scene's library.
  for (VornScene* l : loaded_) VornEngine::FreeScene(l);
  loaded_.clear();
  WriteBytes("lost.mts", Mesh("LOST", "NOWHERE.TGA"));
  VornScene* prepared = nullptr;
  EXPECT_EQ(LoadText("INSTANCE=X\n{\nMESHFILE=lost.mts\n}\n", &prepared), -1);
  EXPECT_EQ(prepared, nullptr);
  EXPECT_NE(std::string(VornEngine::LastErrorText()).find("NOWHERE"), std::string::npos);
  // A missing scene file.
  VornScene* missing = nullptr;
  EXPECT_EQ(VornEngine::LoadScene(&missing, "nowhere.scn", 0), -1);
  EXPECT_STREQ(VornEngine::LastErrorText(), "Could not locate scene file nowhere.scn");
  loaded_.push_back(missing);
}

TEST_F(Scenes, ArchivesAndTemporaryPathsEndWithPreparation) {
  Write("tracks/oval/.keep", "");
  Write("maps/.keep", "");
  std::vector<uint8_t> mas;
  const std::string inner = "INSTANCE=PACKED\n{\nMESHFILE=PACKED.MTS\n}\n";
  ASSERT_TRUE(BuildMasArchive({{"PACKED.MTS", Mesh("PACK", "PACK.BMP"), true},
                               {"INNER.SCN", std::vector<uint8_t>(inner.begin(), inner.end()), true},
                               {"PACK.BMP", gfx::WriteBmp(gfx::Image{2, 2, {0xFF010203, 0xFF010203, 0xFF010203, 0xFF010203}}, 24), false}},
                              0, mas, nullptr));
  WriteBytes("tracks/oval/scenery.mas", mas);
  VornEngine::AddSearchPath("MAPS");
  // A failed load leaves its temporary path and archive behind...
  VornScene* s = nullptr;
  EXPECT_EQ(LoadText("SEARCHPATH=TRACKS\\OVAL\\\nMASFILE=scenery.mas\nINSTANCE=X\n{\nMESHFILE=none.mts\n}\n", &s), -1);
  EXPECT_EQ(VornEngine::SearchPathCount(), 2);
  EXPECT_EQ(VornEngine::ArchiveCount(), 1);
  // ...which the next successful preparation closes; the game's own path stays.
  ASSERT_EQ(LoadText("SEARCHPATH=TRACKS\\OVAL\nMASFILE=SCENERY.MAS\nINCLUDEFILE=INNER.SCN\n", &s), 0)
      << VornEngine::LastErrorText();
  EXPECT_EQ(VornEngine::ArchiveCount(), 0);
  ASSERT_EQ(VornEngine::SearchPathCount(), 1);
  EXPECT_STREQ(VornEngine::GetSearchPath(0).name, "MAPS");
  // The scene inside the archive was compressed, so was the mesh; the texture loaded.
  VornInstance* packed = s->FindInstance("PACKED", nullptr);
  ASSERT_NE(packed, nullptr);
  VornMaterial* m = packed->meshes->surfaces[0].material;
  ASSERT_NE(m->stages[0].textures, nullptr);
  EXPECT_FALSE(m->flags & VornMaterial::kNotLoaded);
  EXPECT_TRUE(packed->meshes->flags & VornMesh::kDeviceBuffers);
}

TEST_F(Scenes, FreeingScenesAndShadowTextures) {
  VornScene *a = nullptr, *b = nullptr;
  std::string shadows;
  for (int i = 0; i < 5; ++i)
    shadows += "INSTANCE=S" + std::to_string(i) + "\n{\nMESHFILE=road.mts\nSHADOWCASTER=TRUE\n}\n";
  ASSERT_EQ(LoadText(shadows, &a), 0) << VornEngine::LastErrorText();
  ASSERT_EQ(LoadText("INSTANCE=X\n{\nMESHFILE=road.mts\n}\n", &b), 0);
  EXPECT_EQ(engine_scenes::First(), a);
  EXPECT_EQ(a->next, b);
  EXPECT_EQ(a->shadows.size(), 5u);
  EXPECT_EQ(a->shadow_texture_count, 1);  // no scene-bracket flag on the headless device
  ASSERT_NE(a->matlib->FindTexture("SHADOWTEX000"), nullptr);
  EXPECT_EQ(a->matlib->FindTexture("SHADOWTEX001"), nullptr);
  EXPECT_EQ(gVornDevice.SpareCount(), 2);  // the second read replaced the pair, the first freed one
  // Freeing with a failing library release still frees and unlinks, and says so.
  a->fail_library_release_for_test = true;
  EXPECT_EQ(VornEngine::FreeScene(a), -1);
  loaded_.erase(loaded_.begin());
  EXPECT_EQ(engine_scenes::First(), b);
  // The device's pooled buffers still hold the other scene's meshes.
  VornMesh* bm = b->FindInstance("X", nullptr)->meshes;
  ASSERT_TRUE(bm->flags & VornMesh::kDeviceBuffers);
  const uint8_t* vertices = bm->LockVertices(0, 0);
  ASSERT_NE(vertices, nullptr);
  float y = -1;
  std::memcpy(&y, vertices + 64 * 3 + 4, 4);  // the fourth vertex, (0, 2, 0)
  bm->UnlockVertices(0);
  EXPECT_EQ(y, 2.0f);
  VornScene* c = nullptr;
  ASSERT_EQ(LoadText("INSTANCE=Y\n{\nMESHFILE=road.mts\n}\n", &c, VornScene::kNoDevice), 0);
  EXPECT_FALSE(c->FindInstance("Y", nullptr)->meshes->flags & VornMesh::kDeviceBuffers);
}

namespace {

// A scene's bitmap font loads once and stays for the rest of the program: later
// scenes naming it and freeing the scenes leave the one font.
TEST_F(Scenes, AFontFileLoadsOnceForTheProgram) {
  Write("mono.bmp", swtest::BitmapFontBmp({}));
  VornScene *a = nullptr, *b = nullptr;
  ASSERT_EQ(LoadText("FONTFILE=mono.bmp\n", &a), 0) << VornEngine::LastErrorText();
  VornFont* font = VornEngine::FindFont("MONO");
  ASSERT_NE(font, nullptr);
  EXPECT_EQ(font->FontFlags() & (VornFont::kCopied | VornFont::kTextured), VornFont::kCopied);
  EXPECT_EQ(font->Limit(), 160);  // 16 x 8 cells of the picture
  ASSERT_EQ(LoadText("FONTFILE=MONO.BMP\n", &b), 0);
  EXPECT_EQ(VornEngine::FontCount(), 1);
  EXPECT_EQ(VornEngine::FindFont("MONO"), font);
  for (VornScene* s : loaded_) VornEngine::FreeScene(s);
  loaded_.clear();
  EXPECT_EQ(VornEngine::FontCount(), 1);
  EXPECT_EQ(VornEngine::FindFont("MONO"), font);
}

}  // namespace
