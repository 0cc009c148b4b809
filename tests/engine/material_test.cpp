#include <cstring>

#include "engine/texture.h"
#include "platform/gfx/picture_writer.h"
#include "tests/engine/mesh_fixture.h"

namespace {

std::vector<uint8_t> Picture(int w, int h, uint32_t colour, const char* kind, int levels = 1) {
  gfx::Image img;
  img.width = w;
  img.height = h;
  img.argb.assign(static_cast<size_t>(w) * h, colour);
  std::vector<uint8_t> out;
  if (std::strcmp(kind, "dds") == 0) gfx::WriteDds(gfx::MipChain(img, levels), gfx::Format::A8R8G8B8, out);
  else if (std::strcmp(kind, "tga") == 0) out = gfx::WriteTga(img, 32, false, false);
  else out = gfx::WriteBmp(img, 24);
  return out;
}

}  // namespace

class Materials : public MeshTest {
 protected:
  // A one-material mesh whose stage names `texture`, loaded and textured.
  VornMaterial* MaterialWith(const std::string& mat, const MtsStageDesc& stage, const std::string& file) {
    MtsMeshDesc m = SmallMesh(mat);
    m.materials[0].stages = {stage};
    EXPECT_TRUE(WriteMesh(file, m));
    VornInstance* i = Load(file, 0, mat.c_str());
    return i ? i->meshes->surfaces[0].material : nullptr;
  }
};

TEST_F(Materials, StageFieldsFromTheBlock) {
  const struct {
    int32_t percent;
    uint32_t factor;
  } kFactors[] = {{100, 0xFEFEFEFE}, {50, 0x7F7F7F7F}, {40, 0x65656565}};
  const struct {
    uint32_t code;
    int level;
  } kLevels[] = {{0, 191}, {1, 127}, {2, 63}, {3, 0}, {9, 191}};
  MtsMeshDesc m = SmallMesh("A");
  m.materials[0].stages.clear();
  for (const auto& f : kFactors) {
    MtsStageDesc st;
    st.factor_percent = f.percent;
    m.materials[0].stages.push_back(st);
  }
  for (const auto& l : kLevels) {
    MtsStageDesc st;
    st.colour = l.code << 24 | 0x123456;
    m.materials[0].stages.push_back(st);
  }
  m.materials[0].stages.resize(8);
  // Type defaults apply only while the material has fewer than eight stages.
  MtsMeshDesc d = SmallMesh("B");
  d.materials[0].stages.clear();
  for (uint32_t type : {0x100000u, 0x400000u, 0x800000u, 0x1000000u, 0x8000000u, 0x123u}) {
    MtsStageDesc st;
    st.type = type;
    st.colour_op = 9;
    st.u_offset = 0.25f;
    st.u_scale = 3.0f;
    d.materials[0].stages.push_back(st);
  }
  MtsMeshDesc full = d;
  full.materials[0].name = "C";
  full.materials[0].stages.resize(8);
  MtsStageDesc anim;
  anim.frame_count = 4;
  anim.frame_list = {0, 1, 2, 3};
  anim.advance_mode = 0x30;  // none of the counted bits: the loader sets 0x6
  d.materials[0].stages.push_back(anim);
  MtsMeshDesc all;
  all.materials = {m.materials[0], d.materials[0], full.materials[0]};
  all.surfaces = m.surfaces;
  ASSERT_TRUE(WriteMesh("all.mts", all));
  ASSERT_NE(Load("all.mts"), nullptr) << VornEngine::LastErrorText();
  VornMaterialLib* lib = scene_->matlib;
  VornMaterial* a = lib->FindMaterial("A");
  for (size_t k = 0; k < 3; ++k) EXPECT_EQ(a->stages[k].texture_factor, kFactors[k].factor) << k;
  for (size_t k = 0; k < 5; ++k) {
    EXPECT_EQ(a->stages[3 + k].alpha_test_level, kLevels[k].level) << k;
    EXPECT_EQ(a->stages[3 + k].colour_key, 0x123456u);
  }
  VornMaterial* b = lib->FindMaterial("B");
  const uint32_t ops[6] = {9, 4, 2, 5, 4, 9};
  for (size_t k = 0; k < 6; ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(b->stages[k].colour_op, ops[k]);
    const bool defaults = k >= 1 && k <= 4;
    EXPECT_EQ(b->stages[k].u_offset, defaults ? 0.0f : 0.25f);
    EXPECT_EQ(b->stages[k].u_scale, defaults ? 1.0f : 3.0f);
  }
  EXPECT_TRUE(b->flags & VornMaterial::kHasReflection);
  EXPECT_EQ(b->stages[6].advance_mode, 0x36u);
  VornMaterial* c = lib->FindMaterial("C");
  for (size_t k = 0; k < 6; ++k) EXPECT_EQ(c->stages[k].colour_op, 9u) << k;
}

TEST_F(Materials, TexturesLoadDdsFirstAndShareByName) {
  OpenDisplay();
  WriteBytes("GRASS.DDS", Picture(8, 8, 0xFF00FF00, "dds"));
  WriteBytes("grass.tga", Picture(8, 8, 0xFFFF0000, "tga"));
  WriteBytes("kerb.tga", Picture(8, 8, 0xFF0000FF, "tga"));
  for (int f = 0; f < 3; ++f) WriteBytes("LIGHTS0" + std::to_string(f) + ".BMP", Picture(4, 4, 0xFF101010u * (f + 1), "bmp"));
  MtsStageDesc grass;
  grass.texture = "GRASS.TGA";
  VornMaterial* g1 = MaterialWith("G1", grass, "g1.mts");
  VornMaterial* g2 = MaterialWith("G2", grass, "g2.mts");
  ASSERT_NE(g1, nullptr);
  ASSERT_EQ(scene_->matlib->LoadTextures(), 0) << VornEngine::LastErrorText();
  VornTextureArray* shared = g1->stages[0].textures;
  ASSERT_NE(shared, nullptr);
  EXPECT_EQ(g2->stages[0].textures, shared);
  EXPECT_EQ(shared->First()->use_count, 2);
  EXPECT_STREQ(shared->First()->name, "GRASS.DDS");  // ".DDS" is tried first
  uint32_t pixel = 0;
  ASSERT_EQ(shared->First()->bitmap->GetPixel(0, 0, &pixel), 0);
  EXPECT_EQ(pixel, 0x00FF00u);
  // FindTexture: a request with a dot compares names cut at their first dot;
  // without a dot the stored name must match exactly.
  EXPECT_EQ(scene_->matlib->FindTexture("grass.tga"), shared->First());
  EXPECT_EQ(scene_->matlib->FindTexture("GRASS"), nullptr);

  MtsStageDesc lights;
  lights.texture = "LIGHTS";
  lights.frame_count = 3;
  lights.frame_list = {0, 1, 2};
  VornMaterial* l = MaterialWith("L", lights, "l.mts");
  ASSERT_NE(l, nullptr);
  ASSERT_EQ(l->LoadStage(-1), 0) << VornEngine::LastErrorText();
  ASSERT_EQ(l->stages[0].textures->frames.size(), 3u);
  EXPECT_STREQ(l->stages[0].textures->frames[2]->name, "LIGHTS02.BMP");  // falls back from LIGHTS02.DDS
  EXPECT_TRUE(l->flags & VornMaterial::kAnimated);
  EXPECT_EQ(scene_->matlib->FindTexture("LIGHTS01.BMP"), l->stages[0].textures->frames[1].get());

  // Unloading one user keeps the shared array; the last one releases it.
  const int arrays = scene_->matlib->texture_count;
  g1->AddUse();
  g2->AddUse();
  EXPECT_EQ(g1->Unload(), 0);
  EXPECT_EQ(scene_->matlib->texture_count, arrays);
  EXPECT_EQ(g2->Unload(), 0);
  EXPECT_EQ(scene_->matlib->texture_count, arrays - 1);
  EXPECT_EQ(g2->Unload(), -2);  // not loaded any more

  MtsStageDesc missing;
  missing.texture = "NOWHERE.TGA";
  VornMaterial* n = MaterialWith("N", missing, "n.mts");
  EXPECT_EQ(n->LoadStage(-1), -1);
  EXPECT_NE(std::string(VornEngine::LastErrorText()).find("NOWHERE.TGA"), std::string::npos);
  // A texture name from a mesh file stays inside the data tree.
  WriteBytes("up.tga", Picture(8, 8, 0xFF0000FF, "tga"));
  Write("sub/.keep", "");
  VornEngine::AddSearchPath("SUB");
  MtsStageDesc up;
  up.texture = "..\\UP.TGA";
  VornMaterial* u = MaterialWith("U", up, "u.mts");
  ASSERT_NE(u, nullptr);
  EXPECT_EQ(u->LoadStage(-1), -1);
  EXPECT_STREQ(VornEngine::LastErrorText(), "File name ..\\UP.TGA leaves the data folder");
}

TEST_F(Materials, AnimatedStageModes) {
  const struct {
    const char* name;
    uint32_t mode;
    std::vector<int> frames;
  } kCases[] = {{"loop", 1, {0, 1, 2, 3, 0, 1}},
                {"stop at the last", 2, {0, 1, 2, 3, 3, 3}},
                {"back and forth", 3, {0, 1, 2, 3, -2, -1, 0, 1}},
                {"once then hide", 4, {0, 1, 2, 3, -1}}};
  int n = 0;
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    MtsMeshDesc m = SmallMesh("ANIM" + std::to_string(n));
    MtsStageDesc st;
    st.frame_count = 4;
    st.frame_list = {0, 1, 2, 3};
    st.advance_mode = c.mode;
    m.materials[0].stages = {st};
    const std::string file = "anim" + std::to_string(n++) + ".mts";
    ASSERT_TRUE(WriteMesh(file, m));
    VornInstance* i = Load(file);
    ASSERT_NE(i, nullptr);
    // Only modes without bits 0x2 and 0x4 advance on their own; the stepping
    // itself is the same for every mode.
    EXPECT_EQ((i->meshes->flags & VornMesh::kAutoAnimated) != 0, c.mode == 1);
    i->meshes->flags |= VornMesh::kAutoAnimated;
    VornSurface& s = i->meshes->surfaces[0];
    s.material->stages[0].flags |= 0x4;  // the advance signal of this frame
    s.current_frame = -1;
    std::vector<int> seen;
    for (size_t k = 0; k < c.frames.size(); ++k) {
      i->AdvanceMaterialFrames();
      seen.push_back(s.current_frame);
    }
    EXPECT_EQ(seen, c.frames);
    if (c.mode == 4) {
      EXPECT_TRUE(i->flags & VornInstance::kHidden);
    }
  }
  // The library's stepping raises the signal once a period has passed.
  VornMaterial* m = scene_->matlib->FindMaterial("ANIM0");
  m->stages[0].frame_period = 0.1f;
  m->stages[0].frame_time = 0;
  scene_->matlib->AddAnimated(m);
  scene_->matlib->StepAnimatedMaterials(0.06f);
  EXPECT_FALSE(m->stages[0].flags & 0x4);
  scene_->matlib->StepAnimatedMaterials(0.06f);
  scene_->matlib->StepAnimatedMaterials(0.06f);
  EXPECT_TRUE(m->stages[0].flags & 0x4);
}

TEST_F(Materials, LibraryOperations) {
  VornMaterialLib* lib = scene_->matlib;
  VornMaterial* s1 = nullptr;
  VornMaterial* s2 = nullptr;
  ASSERT_EQ(lib->CreateMaterial("smoke", 0, 0, "SMOKE.TGA", nullptr, &s1), 0);
  ASSERT_EQ(lib->CreateMaterial("SMOKE", 0, 0, "SMOKE.TGA", nullptr, &s2), 0);
  EXPECT_EQ(s1, s2);
  EXPECT_EQ(s1->ref_count, 1);
  EXPECT_EQ(lib->material_count, 1);
  ASSERT_EQ(lib->CreateMaterial("SMOKE", VornMaterial::kSeparate, 0, nullptr, "REFL.TGA", &s2), 0);
  EXPECT_NE(s1, s2);
  EXPECT_EQ(s2->stages[0].type, VornTextureStage::kTypeNoTexture);
  EXPECT_EQ(s2->stages[1].type, VornTextureStage::kTypeReflection);
  EXPECT_EQ(lib->kind_counts[0], 1);  // opaque and separate
  for (int k = 0; k < 2; ++k) lib->CreateMaterial(("M" + std::to_string(k)).c_str(), 0, 0, nullptr, nullptr);
  EXPECT_STREQ(lib->GetMaterial(0x10003)->name, "M1");
  EXPECT_EQ(lib->GetMaterial(4), nullptr);

  VornMaterial m;
  m.SetBlend(5, 6);
  EXPECT_TRUE(m.flags & VornMaterial::kBlended);
  m.SetBlend(2, 1);
  EXPECT_EQ(m.source_blend, 2);
  EXPECT_TRUE(m.flags & VornMaterial::kBlended);  // never cleared here
  m.SetBlend(0, 9);
  EXPECT_EQ(m.source_blend, 2);
  m.SetColour(2, 0xFF8000);
  EXPECT_FLOAT_EQ(m.diffuse[1], 128 * 0.003921569f);
  m.SetAlpha(2, 255);
  int alpha = 0;
  m.GetAlpha(2, &alpha);
  EXPECT_EQ(alpha, 255);
  int sentinel = 5;
  m.SetExtraData(0x1000, &sentinel);
  EXPECT_EQ(m.GetExtraData(0x1000), &sentinel);
  EXPECT_EQ(m.GetExtraData(0x4000), nullptr);
}

TEST_F(Materials, PerInstanceSuffixIsFixedPerInstance) {
  MtsMeshDesc m = SmallMesh("ROOF");
  m.materials[0].flags = VornMaterial::kPerInstance;
  ASSERT_TRUE(WriteMesh("roof.mts", m));
  VornInstance* a = Load("roof.mts", 0, "A");
  ASSERT_NE(a, nullptr) << VornEngine::LastErrorText();
  VornInstance* b = Load("roof.mts", 0, "B");
  ASSERT_NE(b, nullptr);
  const std::string sa = a->suffix(), sb = b->suffix();
  EXPECT_EQ(sa.size(), 4u);
  for (char ch : sa) EXPECT_TRUE((ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9'));
  EXPECT_NE(sa, sb);
  VornMaterial* ma = a->meshes->surfaces[0].material;
  EXPECT_EQ(std::string(ma->name), "ROOF" + sa);
  EXPECT_NE(ma, b->meshes->surfaces[0].material);
  EXPECT_EQ(scene_->matlib->FindMaterial("roof"), ma);  // the suffix is dropped for the lookup
  // A second level of detail of the same instance shares its suffix and material.
  ASSERT_EQ(a->LoadMeshFile("roof.mts"), 0);
  EXPECT_EQ(a->GetMesh(1)->surfaces[0].material, ma);
  // The sequence restarts with the engine: the same loads give the same names.
  engine_instances::ResetForTest();
  VornInstance fresh;
  EXPECT_EQ(std::string(fresh.suffix()), sa);
}

// A reflection stage that renders into its texture carries 0x4000 beside the
// type bit. It used to miss the type's defaults, and the mapper, looking for
// type 0x800000 exactly, failed its mesh with "No reflection map stages in
// material".
TEST_F(Materials, RenderTargetReflectionStagesAreReflectionStages) {
  MtsStageDesc st;
  st.type = 0x804000;
  st.colour_op = 9;
  st.u_offset = 0.25f;
  st.u_scale = 3.0f;
  VornMaterial* m = MaterialWith("R", st, "refl.mts");
  ASSERT_NE(m, nullptr) << VornEngine::LastErrorText();
  EXPECT_TRUE(m->flags & VornMaterial::kHasReflection);
  EXPECT_EQ(m->stages[0].colour_op, 2u);
  EXPECT_EQ(m->stages[0].u_offset, 0.0f);
  EXPECT_EQ(m->stages[0].u_scale, 1.0f);
  // The mapper of such a stage, with its texture made, takes that texture.
  auto* array = new VornTextureArray();
  array->frames.push_back(std::make_unique<VornTexture>());
  scene_->matlib->AddTexture(array);
  m->stages[0].textures = array;
  m->stages[0].flags |= 0x2;
  ASSERT_EQ(scene_->AddReflectionMapper(2, m), 0) << VornEngine::LastErrorText();
  ASSERT_EQ(scene_->reflection_mappers.size(), 1u);
  EXPECT_EQ(scene_->reflection_mappers[0].texture, array->First());
}
