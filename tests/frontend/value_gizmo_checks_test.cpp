// Written for tests/frontend/test_sliders.py, which runs this test with
// SW_VALUE_GIZMO_OUT naming a folder and checks what it leaves there against its
// own arithmetic: the read-outs of a table of sliders, a drawn page of sliders
// and a spin box, and the profile saved after boxes and sliders showed values
// out of their ranges. Without the variable the files go to the test's own folder.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <string>
#include <vector>

#include "frontend/app_slider.h"
#include "frontend/app_spin_box.h"
#include "platform/fs.h"
#include "shell/plrfile.h"
#include "tests/frontend/value_gizmo_fixture.h"

namespace {

class ProfileSpinBox : public AppSpinBox {
 public:
  ProfileSpinBox(int32_t* v, int32_t lo, int32_t hi, std::vector<const char*> labels) {
    bound = v, min = lo, max = hi;
    for (const char* l : labels) AddValueString(l, 0);
  }
};

class ValueGizmoChecks : public ValueGizmoTest {
 protected:
  std::string Out(const std::string& name) {
    const char* dir = std::getenv("SW_VALUE_GIZMO_OUT");
    return (dir && *dir ? std::string(dir) : Path("")) + "/" + name;
  }
  static std::string F(float v) {
    char text[32];
    std::snprintf(text, sizeof text, "%.9g", static_cast<double>(v));
    return text;
  }
};

TEST_F(ValueGizmoChecks, ReadOutsPageAndProfile) {
  // ---- Read-outs: (low, high, value, integer) through both read-outs ----
  struct Row {
    float low, high, value;
    bool integer;
  };
  std::vector<Row> rows = {{0, 1, 0.0f, false},    {0, 1, 0.9f, false},    {0, 1, 0.999f, false},
                           {0, 0.2f, 0.1f, false}, {0.5f, 2, 1.0f, false}, {-1, 1, 1.0f, false},
                           {-1, 1, -1.0f, false},  {0, 4, 3, true},        {-10, 10, -7, true},
                           {0, 1, 0.005f, false},  {0, 1, 0.015f, false},  {0, 3, 2.675f, false}};
  std::srand(swtest::TestSeed(103));
  for (int i = 0; i < 60; ++i) {
    const float low = static_cast<float>(std::rand() % 2001 - 1000) / 100.0f;
    const float high = low + static_cast<float>(1 + std::rand() % 3000) / 100.0f;
    const bool integer = std::rand() % 4 == 0;
    const float value = integer ? static_cast<float>(std::rand() % 201 - 100)
                                : static_cast<float>(std::rand() % 200001 - 100000) / 10000.0f;
    rows.push_back({low, high, value, integer});
  }
  std::string readouts;
  for (const Row& r : rows) {
    float f = r.value;
    int32_t n = static_cast<int32_t>(r.value);
    BoundSlider<AppSlider> app(r.low, r.high, r.integer ? nullptr : &f, r.integer ? &n : nullptr);
    BoundSlider<FfbSlider> ffb(r.low, r.high, r.integer ? nullptr : &f, r.integer ? &n : nullptr);
    app.FormatValue();
    ffb.FormatValue();
    readouts += F(r.low) + " " + F(r.high) + " " + F(r.value) + " " + (r.integer ? "1" : "0") + " " +
                app.captions[1].CStr() + " " + ffb.captions[1].CStr() + "\n";
  }
  ASSERT_TRUE(swtest::WriteFile(Out("readouts.txt"), readouts));

  // ---- A page: sliders over floats and integers, and a spin box ----
  struct PageSlider {
    int32_t x, y, w, track_left, track;
    float low, high, value;
    bool integer;
  };
  const PageSlider kSliders[] = {
      {40, 40, 300, 100, 150, 0, 1, 0.4567f, false},  {40, 100, 400, 60, 300, 0, 2, 1.234f, false},
      {40, 160, 250, 10, 200, -1, 1, 0.3f, false},     {40, 220, 500, 120, 333, 0, 10, 7, true},
      {420, 40, 300, 30, 97, 0.5f, 2, 1.0f, false},    {420, 280, 300, 50, 240, 0, 1, 0.999f, false},
      {40, 340, 600, 100, 421, -5, 5, 3.3f, false},
  };
  float floats[std::size(kSliders)] = {};
  int32_t ints[std::size(kSliders)] = {};
  std::vector<AppSlider*> sliders;
  for (size_t i = 0; i < std::size(kSliders); ++i) {
    const PageSlider& p = kSliders[i];
    floats[i] = p.value;
    ints[i] = static_cast<int32_t>(p.value);
    AppSlider* s = p.integer ? static_cast<AppSlider*>(new BoundSlider<FfbSlider>(p.low, p.high, nullptr, &ints[i]))
                             : new BoundSlider<AppSlider>(p.low, p.high, &floats[i]);
    // Track 30 pixels high from 10 below the top; CAPTION2 between (track_left,
    // 42) and (track_left + track, 56) from the corner.
    const auto tl = static_cast<int16_t>(p.track_left), tr = static_cast<int16_t>(p.track_left + p.track);
    Place(s, p.x, p.y, p.w, 40, {{tl, 10}, {tr, 30}, {0, 0}, {tl, 42}, {tr, 56}});
    s->Init();
    sliders.push_back(s);
  }
  int32_t laps = 12;
  // Every value past label 0 shows the last label.
  auto* box = Place(new ProfileSpinBox(&laps, 0, 99, {"none", "12 laps"}), 420, 460, 300, 30, {{60, 0}, {240, 30}});
  Step(799, 599, -1, 2);
  std::string layout;
  for (size_t i = 0; i < sliders.size(); ++i) {
    const PageSlider& p = kSliders[i];
    AppSlider* s = sliders[i];
    layout += "slider " + std::to_string(s->left) + " " + std::to_string(s->top) + " " + std::to_string(s->right) +
              " " + std::to_string(s->GetLeft()) + " " + std::to_string(s->GetTop()) + " " +
              std::to_string(s->GetRight()) + " " + std::to_string(s->GetBottom()) + " " + F(p.low) + " " +
              F(p.high) + " " + F(p.value) + " " + (p.integer ? "1" : "0") + " " + std::to_string(s->GetPointX(3)) +
              " " + std::to_string(s->GetPointY(3)) + " " + std::to_string(s->GetPointX(4)) + " " +
              std::to_string(s->GetPointY(4)) + " " + s->captions[1].CStr() + "\n";
  }
  layout += "spinbox " + std::to_string(box->GetLeft()) + " " + std::to_string(box->GetTop()) + " " +
            std::to_string(box->GetRight()) + " " + std::to_string(box->GetBottom()) + " " + box->GetText() + "\n";
  ASSERT_TRUE(swtest::WriteFile(Out("layout.txt"), layout));
  FillScreen(0xFF000000u);
  for (AppSlider* s : sliders) s->Draw();
  box->Draw();
  std::vector<uint8_t> png;
  ASSERT_TRUE(gfx::WritePng(Screen(), png));
  ASSERT_TRUE(swtest::WriteFile(Out("page.png"), std::string(png.begin(), png.end())));
  std::string font;
  ASSERT_TRUE(swtest::ReadFile(Path("font1.bmp"), font));
  ASSERT_TRUE(swtest::WriteFile(Out("font1.bmp"), font));

  // ---- The profile: a box over "Spin Recovery" (0..2) that only knows 0..1, and
  // a slider over "Speed Sensitive Steering" given 4 decimals ----
  ASSERT_EQ(gPlayerFile.Create("Checker"), 0);
  gPlayerFile.spinRecovery.value = 2;
  gPlayerFile.speedSensitiveSteering.value = 0.4567f;
  ASSERT_EQ(gPlayerFile.Save(), 0);
  const std::string path = plat::ResolvePath(gPlayerFile.GetFilePath());
  std::string before, after;
  ASSERT_TRUE(swtest::ReadFile(path, before));
  gPlayerFile.spinRecovery.value = 0;
  gPlayerFile.speedSensitiveSteering.value = 0;
  ASSERT_EQ(gPlayerFile.Load(), 0);
  ASSERT_EQ(gPlayerFile.spinRecovery.value, 2);
  auto* recovery = Place(new ProfileSpinBox(&gPlayerFile.spinRecovery.value, 0, 1, {"Off", "On"}), 420, 520, 300, 30,
                         {{60, 0}, {240, 30}});
  // A track of 300: from the knob alone 0.4567 would come back as 0.45667.
  auto* steering = Place(new BoundSlider<AppSlider>(0, 1, &gPlayerFile.speedSensitiveSteering.value), 40, 520, 400,
                         40, {{50, 10}, {350, 30}});
  recovery->Init();
  steering->Init();
  Step(-1, -1, -1);
  EXPECT_EQ(gPlayerFile.spinRecovery.value, 0);
  EXPECT_STREQ(recovery->GetText(), "Off");
  EXPECT_FLOAT_EQ(gPlayerFile.speedSensitiveSteering.value, 0.46f);
  EXPECT_STREQ(steering->captions[1].CStr(), "46%");
  ASSERT_EQ(gPlayerFile.Save(), 0);
  ASSERT_TRUE(swtest::ReadFile(path, after));
  ASSERT_TRUE(swtest::WriteFile(Out("before.plr"), before));
  ASSERT_TRUE(swtest::WriteFile(Out("after.plr"), after));
}

}  // namespace
