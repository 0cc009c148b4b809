// Shared fixture of the presentation tests: every manager reset, the headless
// screen on demand, and a fixed-pitch bitmap font of 10 x 14 pixels.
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
#include "tests/presentation/screen_pixels.h"
#include "tests/support/reset_managers.h"
#include "tests/support/test_support.h"

class ScreenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    swtest::ResetAllManagers();
    gfx::ResetForTest();
    VornEngine::ResetForTest();
  }
  void TearDown() override {
    gMessageDisplay.ResetForTest();
    if (engine_) VornEngine::Destroy(&engine_);
    VornEngine::ResetForTest();
    gfx::ResetForTest();
    swtest::ResetAllManagers();
  }
  // The engine's headless 800 x 600 screen, opened once.
  void OpenScreen() {
    if (engine_) return;
    ASSERT_EQ(VornEngine::Create(&engine_, nullptr, 0, 0, 0), 0);
    ASSERT_EQ(VornEngine::SetDisplayMode(0, 800, 600, 8, 0x1, 0), 0) << VornEngine::LastErrorText();
  }
  // Loads the test font (10 pixels a character, 14 high) under this name's stem,
  // so that a later load of the name finds it; the screen opens first, as a
  // copied font is kept in the screen's format.
  void LoadTestFont(const char* name, int advance = 10, int height = 14) {
    OpenScreen();
    std::string key = name;
    if (size_t dot = key.find('.'); dot != std::string::npos) key.resize(dot);
    font_ = swtest::TestFontPicture(advance, height);
    const std::string file = fonts_.Join(key + ".BMP");
    ASSERT_TRUE(swtest::WriteFile(file, swtest::BitmapFontBmp(font_)));
    VornFont* f = nullptr;
    ASSERT_EQ(VornEngine::LoadFontEx(file.c_str(), height, 400, 0xFFFFFF, 0, 0, &f), 0) << VornEngine::LastErrorText();
  }

  VornEngine* engine_ = nullptr;
  swtest::ScopedTempDir fonts_;
  swtest::BitmapFontPicture font_;
};
