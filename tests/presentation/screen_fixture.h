// Shared fixture of the presentation tests: every manager reset, an engine font
// loader that accepts fonts, and a fixed-pitch font of 10 x 14 pixels.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/engine.h"
#include "engine/font.h"
#include "engine/vidman.h"
#include "platform/gfx/gfx.h"
#include "presentation/message_display.h"
#include "presentation/util.h"
#include "tests/support/reset_managers.h"

class ScreenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    swtest::ResetAllManagers();
    gfx::ResetForTest();
    VornEngine::ResetForTest();
    loaded_fonts().clear();
    fail_fonts() = false;
    VornFont::SetLoaderForTest(&ScreenTest::Loader);
  }
  void TearDown() override {
    gMessageDisplay.ResetForTest();
    VornFont::SetLoaderForTest(nullptr);
    VornEngine::ResetForTest();
    gfx::ResetForTest();
    swtest::ResetAllManagers();
  }
  struct LoadedFont {
    std::string name;
    uint32_t colour;
    uint32_t background;
  };
  static std::vector<LoadedFont>& loaded_fonts() {
    static std::vector<LoadedFont> v;
    return v;
  }
  static bool& fail_fonts() {
    static bool f = false;
    return f;
  }
  static int Loader(VornFont* font, const char* name) {
    if (fail_fonts()) return -1;
    loaded_fonts().push_back({name, font->Colour(), font->Background()});
    return 0;
  }
  // Loads a fixed-pitch font under this name (10 pixels a character, 14 high).
  static void LoadTestFont(const char* name, int advance = 10, int height = 14) {
    VornFont* f = nullptr;
    ASSERT_EQ(VornEngine::LoadFontEx(name, height, 400, 0xFFFFFF, 0, 0, &f), 0);
    std::string key = name;
    if (size_t dot = key.find('.'); dot != std::string::npos) key.resize(dot);
    SetFontMetricsForTest(key.c_str(), advance, height);
  }
};
