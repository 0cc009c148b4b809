// The front-end resource tests' fixture: the headless device in a mode of the
// test's choice, a test application, the screen read back as a picture, and the
// exit seam and message boxes recorded instead of ending the program or printing.
#pragma once
#include <string>
#include <vector>

#include "engine/bitmap.h"
#include "engine/device.h"
#include "engine/vidman.h"
#include "frontend/options_app.h"
#include "platform/gfx/picture.h"
#include "platform/gfx/picture_writer.h"
#include "platform/sys.h"
#include "shell/config.h"
#include "tests/engine/engine_fixture.h"
#include "tests/support/reset_managers.h"

// The screen model's tests need no game: the application's own operations are inert.
class TestOptionsApp : public OptionsApp {
 public:
  void SetName(const char*) override {}
  const char* GetName() const override { return ""; }
  const char* GetLayoutFileName() override { return ""; }
  const char* GetDictionaryFileName() override { return ""; }
  const char* GetMasFileName() override { return ""; }
  BaseGizmo* CreateGizmo(const char*) override { return nullptr; }
  BaseGizmo* GetUniqueGizmo(int32_t) const override { return nullptr; }
  // Each call's codes and handled byte.
  void OnKeys(int32_t count, const uint16_t* codes, uint8_t handled) override {
    keyCalls.push_back({codes && count > 0 ? std::vector<uint16_t>(codes, codes + count) : std::vector<uint16_t>{},
                        handled});
  }
  void ApplyControlPreset() override {}
  struct KeyCall {
    std::vector<uint16_t> codes;
    uint8_t handled = 0;
  };
  std::vector<KeyCall> keyCalls;
};

struct ShownBox {
  std::string caption, text;
};

class FrontEndTest : public EngineTest {
 protected:
  static std::vector<int>& Exits() {
    static std::vector<int> exits;
    return exits;
  }
  static std::vector<ShownBox>& Boxes() {
    static std::vector<ShownBox> boxes;
    return boxes;
  }
  void SetUp() override {
    EngineTest::SetUp();
    swtest::ResetAllManagers();
    Exits().clear();
    Boxes().clear();
    plat::SetExitForTest([](int code) { Exits().push_back(code); });
    plat::SetMessageSink([](const char* caption, const char* text) { Boxes().push_back({caption, text}); });
  }
  void TearDown() override {
    swtest::ResetAllManagers();
    plat::SetExitForTest(nullptr);
    plat::SetMessageSink(nullptr);
    EngineTest::TearDown();
  }
  // The headless device in a width x height mode (32-bit).
  void OpenScreen(int width, int height) {
    ASSERT_EQ(VornEngine::Create(&gVidMan.engine, nullptr, 0, 0, 0), 0);
    gVidMan.SelectDisplayDevice(0);
    gConfig.windowedMode = true;
    ASSERT_EQ(gVidMan.SelectDisplayMode(width, height, 8, 60), 0) << width << "x" << height;
    ASSERT_EQ(gVidMan.ApplyDisplayMode(gVidMan.modeIndex), 0);
    ASSERT_EQ(gVornDevice.ScreenWidth(), width);
  }
  // A fresh engine and device in another mode.
  void ReopenScreen(int width, int height) {
    VornEngine::ResetForTest();
    gfx::ResetForTest();
    OpenScreen(width, height);
  }
  void FillScreen(uint32_t argb) {
    VornBitmap* s = gVornDevice.ScreenBitmap();
    ASSERT_NE(s, nullptr);
    s->FillRect(0, 0, s->width, s->height, argb);
  }
  // The back buffer as ARGB pixels.
  static gfx::Image Screen() {
    gfx::Image img;
    const gfx::Surface* bb = gVornDevice.Device()->GetBackBuffer();
    if (!bb) return img;
    img.width = bb->width();
    img.height = bb->height();
    const size_t bytes = gfx::FormatBits(bb->format()) / 8;
    for (int y = 0; y < img.height; ++y)
      for (int x = 0; x < img.width; ++x)
        img.argb.push_back(gfx::ReadPixel(bb->format(), bb->bits() + static_cast<size_t>(y) * bb->pitch() +
                                                            static_cast<size_t>(x) * bytes));
    return img;
  }
  void WriteScreenPng(const std::string& rel) {
    std::vector<uint8_t> png;
    ASSERT_TRUE(gfx::WritePng(Screen(), png));
    WriteBytes(rel, png);
  }
  // Runs a numpy/Pillow check in the working folder; it prints "ok" when it holds.
  void PythonCheck(const std::string& script) {
    std::string out;
    EXPECT_EQ(Python("import numpy as np\nfrom PIL import Image\n" + script, &out), 0) << out;
    EXPECT_NE(out.find("ok"), std::string::npos) << out;
  }
};
