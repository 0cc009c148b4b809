// The value gizmos' fixture (spin boxes, sliders, drop-down spin boxes): the test
// font as FONT1 .. FONT4 (white, red, green, blue; glyphs 10 x 14), solid-colour
// frames for the sliders' fill (frame 2, yellow) and knob (frame 3, magenta,
// 10 x 20), gizmos placed on a page of a pushed layer, and the front-end driver
// stepping frames of 0.1 s on the project clock.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "frontend/gizmo_action.h"
#include "frontend/slider.h"
#include "tests/frontend/gizmo_fixture.h"
#include "tests/support/front_end_driver.h"

// A slider base (low, high) bound to a test float, or to a test integer when one is given.
template <class Base>
class BoundSlider : public Base {
 public:
  BoundSlider(float low_, float high_, float* f, int32_t* i = nullptr) : Base(low_, high_), float_(f), int_(i) {
    this->integer = i ? 1 : 0;
  }
  void* BoundVariable() override { return int_ ? static_cast<void*>(int_) : static_cast<void*>(float_); }

 private:
  float* float_;
  int32_t* int_;
};

class ValueGizmoTest : public GizmoTest {
 protected:
  static constexpr uint32_t kWhite = 0xFFFFFF, kRed = 0xFF0000, kGreen = 0x00FF00, kYellow = 0xFFFF00,
                            kCyan = 0x00FFFF;

  void SetUp() override {
    GizmoTest::SetUp();
    OpenScreen(800, 600);
    Fonts();
    look_ = FontSet("LOOK");
    // One Python run for the three pictures (24-bit, so every pixel is opaque).
    ASSERT_EQ(Python("from PIL import Image\n"
                     "for name, size, rgb in (('state', (1, 1), (0, 0, 0)), ('fill', (600, 8), (255, 255, 0)),\n"
                     "                        ('knob', (10, 20), (0, 255, 255))):\n"
                     "    Image.new('RGB', size, rgb).save(name + '.tga')\n"),
              0);
    for (const char* f : {"state.tga", "state.tga", "fill.tga", "knob.tga"})
      ASSERT_NE(look_->AddFrame(0, 0, 0, 0, f, true, false, nullptr), nullptr) << f;
    app_.AddAppGizmo(Gizmo("CLICKED"));
    app_.AddAppGizmo(Gizmo("RELEASED"));
  }
  void TearDown() override {
    driver_.reset();
    GizmoTest::TearDown();
  }
  // On page P of a pushed layer: the rectangle (x, y) w x h, offset points from its corner.
  template <class G>
  G* Place(G* g, int32_t x, int32_t y, int32_t w, int32_t h, std::vector<BaseGizmo::OffsetPoint> points) {
    if (!page_) {
      OptionsLayerBase* l = Layer("L");
      page_ = Page(l, "P");
      app_.PushLayer(l);
    }
    page_->AddGizmo(g);
    g->SetRect(y, y + h, x, x + w);
    g->offsetPoints = std::move(points);
    g->attributeSet = look_;
    return g;
  }
  swtest::FrontEndDriver& Driver() {
    if (!driver_) driver_ = std::make_unique<swtest::FrontEndDriver>(app_, 0.1f);
    return *driver_;
  }
  void Step(int32_t x, int32_t y, int8_t left, int32_t frames = 1, std::vector<int32_t> keys = {}) {
    swtest::DriverFrame f;
    f.x = x, f.y = y, f.left = left, f.frames = frames, f.keys = std::move(keys);
    ASSERT_TRUE(Driver().Step(f));
  }
  void Keys(std::vector<int32_t> keys) { Step(-1, -1, -1, 2, std::move(keys)); }
  // The CLICK and RELEASE chains simulate clicks on the app gizmos CLICKED and RELEASED.
  static void AddProbeActions(BaseGizmo* g) {
    for (int i = 0; i < 2; ++i) {
      auto* a = new GizmoAction;
      a->kind = GizmoAction::kSimulateClick;
      a->gizmo.Assign(i == 0 ? "CLICKED" : "RELEASED");
      if (i == 0) g->AddClickAction(a);
      else g->AddReleaseAction(a);
    }
  }
  // "C" when the CLICK chain ran, "R" for RELEASE, since the last call.
  std::string Actions() {
    std::string out;
    for (const std::string& line : TakeLog()) {
      if (line == "OnPress:CLICKED") out += 'C';
      if (line == "OnPress:RELEASED") out += 'R';
    }
    return out;
  }
  // Pixels of the colour (RGB) in [x0, x1) x [y0, y1).
  static int Count(const gfx::Image& img, uint32_t rgb, int x0, int y0, int x1, int y1) {
    int n = 0;
    for (int y = std::max(y0, 0); y < std::min(y1, img.height); ++y)
      for (int x = std::max(x0, 0); x < std::min(x1, img.width); ++x)
        if ((img.argb[static_cast<size_t>(y) * img.width + x] & 0xFFFFFFu) == rgb) ++n;
    return n;
  }
  // The first and last columns holding the colour in rows [y0, y1); (-1, -1) for none.
  static std::pair<int, int> Columns(const gfx::Image& img, uint32_t rgb, int y0, int y1) {
    int first = -1, last = -1;
    for (int x = 0; x < img.width; ++x)
      if (Count(img, rgb, x, y0, x + 1, y1) > 0) {
        if (first < 0) first = x;
        last = x;
      }
    return {first, last};
  }
  // Draws one gizmo on a black screen and reads the screen back.
  gfx::Image DrawAlone(BaseGizmo* g) {
    FillScreen(0xFF000000u);
    g->Draw();
    return Screen();
  }

  AttributeSet* look_ = nullptr;
  OptionsPage* page_ = nullptr;
  std::unique_ptr<swtest::FrontEndDriver> driver_;
};
