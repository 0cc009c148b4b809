// Fixture of the toolkit tests: the engine fixture (fresh engine, headless
// machine, driven clock, temporary folder) with every manager reset, an 800 x 600
// display on demand and fixed-pitch bitmap fonts.
#pragma once
#include <string>
#include <vector>

#include "common/trace.h"
#include "engine/device.h"
#include "engine/font.h"
#include "engine/mas_writer.h"
#include "engine/mts_writer.h"
#include "engine/vidman.h"
#include "presentation/hud.h"
#include "presentation/util.h"
#include "tests/presentation/screen_pixels.h"
#include "tests/engine/engine_fixture.h"
#include "tests/support/reset_managers.h"

class ToolkitTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    swtest::ResetAllManagers();
  }
  void TearDown() override {
    swtest::ResetAllManagers();
    if (engine_) VornEngine::Destroy(&engine_);
    EngineTest::TearDown();
  }
  void OpenDisplay(int w = 800, int h = 600) {
    ASSERT_EQ(VornEngine::Create(&engine_, nullptr, 0, 0, 0), 0);
    ASSERT_EQ(VornEngine::SetDisplayMode(0, w, h, 8, 0x1, 0), 0) << VornEngine::LastErrorText();
  }
  // A fixed-pitch bitmap font: `advance` pixels a character, `height` high. A
  // copied font is kept in the screen's format: the display opens first.
  void LoadFont(const char* name, int advance, int height) {
    if (!engine_) OpenDisplay();
    font_ = swtest::TestFontPicture(advance, height);
    const std::string file = std::string(name) + ".BMP";
    Write(file, swtest::BitmapFontBmp(font_));
    VornFont* f = nullptr;
    ASSERT_EQ(VornEngine::LoadFontEx(Path(file).c_str(), height, 400, 0xFFFFFF, 0, 0, &f), 0)
        << VornEngine::LastErrorText();
  }
  // A 2 x 2 uncompressed 24-bit TGA.
  static std::vector<uint8_t> Tga() {
    std::vector<uint8_t> t(18, 0);
    t[2] = 2;
    t[12] = 2;
    t[14] = 2;
    t[16] = 24;
    for (int i = 0; i < 4; ++i) {
      t.push_back(0x10);
      t.push_back(0x20);
      t.push_back(0x30);
    }
    return t;
  }
  static MtsVertex V(float x, float y, float z) {
    MtsVertex v;
    v.pos[0] = x;
    v.pos[1] = y;
    v.pos[2] = z;
    return v;
  }
  // One surface of the vertices taken three at a time, each triangle a collision one.
  static MtsMeshDesc Mesh(const std::vector<MtsVertex>& vertices, float lod_near, const char* material = "PAINT") {
    MtsMeshDesc m;
    MtsMaterialDesc mat;
    mat.name = material;
    MtsStageDesc st;
    st.texture = "BASE.TGA";
    mat.stages.push_back(st);
    m.materials.push_back(mat);
    m.lod_near = lod_near;
    MtsSurfaceDesc s;
    s.vertices = vertices;
    for (uint16_t i = 0; i + 2u < vertices.size(); i += 3) s.indices.insert(s.indices.end(), {i, uint16_t(i + 1), uint16_t(i + 2)});
    m.surfaces.push_back(s);
    m.AddAllTriangles();
    return m;
  }
  void WriteMesh(const std::string& file, const MtsMeshDesc& m) {
    std::vector<uint8_t> bytes;
    std::string error;
    ASSERT_TRUE(BuildMts(m, bytes, &error)) << error;
    WriteBytes(file, bytes);
  }
  // The trace log written so far in the working folder (closed first to flush it).
  std::string TraceText() {
    gTrace.Close();
    std::string log;
    swtest::ReadFile(Path("trace.txt"), log);
    return log;
  }
  void WriteArchive(const std::string& file, const std::vector<MasWriteEntry>& entries) {
    std::vector<uint8_t> bytes;
    std::string error;
    ASSERT_TRUE(BuildMasArchive(entries, 0, bytes, &error)) << error;
    WriteBytes(file, bytes);
  }

  VornEngine* engine_ = nullptr;
  swtest::BitmapFontPicture font_;
};
