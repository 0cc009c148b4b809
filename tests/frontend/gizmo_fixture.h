// The gizmo tests' fixture: key lines fed as the screen reader will, attribute
// sets built in code, and the fixed-pitch test font as FONT1 .. FONT4 (cells of
// 11 x 16: every glyph measures 10 x 14).
#pragma once
#include <cstring>
#include <initializer_list>
#include <memory>
#include <string>

#include "common/config_line.h"
#include "frontend/attribute_set.h"
#include "frontend/base_gizmo.h"
#include "frontend/options_font.h"
#include "tests/frontend/screen_model_fixture.h"
#include "tests/support/bitmap_font.h"

class GizmoTest : public ScreenModelTest {
 protected:
  void TearDown() override {
    // The application's fonts go before the engine that holds them.
    app_.Shutdown();
    ScreenModelTest::TearDown();
  }
  // Each line normalised and offered to ReadKey; the answers in order.
  std::string Feed(BaseGizmo* g, std::initializer_list<const char*> lines, GizmoKeyState* block = nullptr) {
    GizmoKeyState local;
    GizmoKeyState& b = block ? *block : local;
    std::string answers;
    for (const char* text : lines) {
      ConfigLine line;
      std::strncpy(line.line, text, ConfigLine::kLineChars - 1);
      line.Normalize();
      answers += g->ReadKey(line, b) ? '1' : '0';
    }
    return answers;
  }
  AttributeSet* Set(const char* name) {
    auto set = std::make_unique<AttributeSet>(&app_);
    set->name.Assign(name);
    AttributeSet* s = set.get();
    app_.AddAttributeSet(std::move(set));
    return s;
  }
  // FONT1 .. FONT4: the same glyphs, each font in its own colour (white, red,
  // green, blue); cells `line` high.
  void Fonts(int line = 16) {
    const std::string bmp = swtest::BitmapFontBmp(swtest::FixedPitchFont(line));
    const uint32_t colours[] = {0xFFFFFFFFu, 0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu};
    for (int i = 0; i < 4; ++i) {
      const std::string name = "font" + std::to_string(i + 1);
      Write(name + ".bmp", bmp);
      ASSERT_TRUE(app_.AddFont(name.c_str()));
      app_.FindFont(name.c_str())->colour = colours[i];
    }
  }
  // A set naming FONT1 .. FONT4.
  AttributeSet* FontSet(const char* name) {
    AttributeSet* s = Set(name);
    for (int i = 0; i < 4; ++i) s->fonts[i].Assign(("font" + std::to_string(i + 1)).c_str());
    return s;
  }
};
