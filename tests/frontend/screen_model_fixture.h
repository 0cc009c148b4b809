// The screen model tests' fixture: a gizmo that records its calls and paints a
// solid rectangle of its own colour, and builders of layers and pages made
// through the model's own operations.
#pragma once
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/trace.h"
#include "engine/bitmap.h"
#include "engine/device.h"
#include "frontend/base_gizmo.h"
#include "frontend/options_layer.h"
#include "frontend/options_page.h"
#include "frontend/screens/front_end_runner.h"
#include "frontend/surfaces.h"
#include "tests/frontend/frontend_fixture.h"

class TestGizmo : public BaseGizmo {
 public:
  TestGizmo(const char* gizmo_name, std::vector<std::string>* log, uint32_t colour = 0)
      : log_(log), colour_(colour) {
    SetName(gizmo_name);
  }
  // Left, top, width, height in layout units.
  TestGizmo* At(int32_t x, int32_t y, int32_t w, int32_t h) {
    SetRect(y, y + h, x, x + w);
    return this;
  }
  int32_t Paint(int32_t&, int32_t&, int32_t&, int32_t&) override { return 0; }
  int32_t Draw() override {
    Note("Draw");
    VornBitmap* s = gVornDevice.ScreenBitmap();
    if (colour_ && s) {
      const int W = s->width, H = s->height;
      const int x0 = left * W / 800, y0 = top * H / 600, x1 = right * W / 800, y1 = bottom * H / 600;
      s->FillRect(x0, y0, x1 - x0, y1 - y0, colour_);
    }
    return 0;
  }
  int32_t OnPress() override {
    Note("OnPress");
    if (onPress) onPress();
    return 0;
  }
  int32_t OnRelease() override { return Note("OnRelease"); }
  int32_t OnHold() override { return Note("OnHold"); }
  int32_t PressHook() override { return Note("PressHook"); }
  int32_t ReleaseHook() override { return Note("ReleaseHook"); }
  int32_t Init() override { return Note("Init"); }
  int32_t Update() override { return Note("Update"); }
  void OnPageEnter() override { Note("Enter"); }
  void OnPageLeave() override { Note("Leave"); }
  void OnShutdown() override { Note("Shutdown"); }
  bool ReleaseResources() override {
    Note("Release");
    return true;
  }
  bool HidesBackground() override { return hidesBackground; }

  // Appends a child (the base gizmo's AddChild).
  TestGizmo* Child(TestGizmo* c) {
    AddChild(c, false);
    return c;
  }

  bool hidesBackground = false;
  std::function<void()> onPress;

 private:
  int32_t Note(const char* what) {
    if (log_) log_->push_back(std::string(what) + ":" + GetName());
    return 0;
  }
  std::vector<std::string>* log_;
  uint32_t colour_;
};

class ScreenModelTest : public FrontEndTest {
 protected:
  void SetUp() override {
    FrontEndTest::SetUp();
    gFrontEndStatus = 5;
  }
  OptionsLayerBase* Layer(const char* name, int32_t kind = OptionsLayerBase::kNormal, int32_t top = 0,
                          int32_t bottom = 599, int32_t left = 0, int32_t right = 799) {
    return LayerIn(app_, name, kind, top, bottom, left, right);
  }
  static OptionsLayerBase* LayerIn(OptionsApp& app, const char* name, int32_t kind = OptionsLayerBase::kNormal,
                                   int32_t top = 0, int32_t bottom = 599, int32_t left = 0, int32_t right = 799) {
    auto l = std::make_unique<OptionsLayer>();
    l->SetName(name);
    l->kind = kind;
    l->SetRect(top, bottom, left, right);
    return app.AddLayer(std::move(l));
  }
  static OptionsPage* Page(OptionsLayerBase* layer, const char* name) {
    auto* p = new OptionsPage();
    p->SetName(name);
    layer->AddPage(p);
    return p;
  }
  TestGizmo* Gizmo(const char* name, uint32_t colour = 0) { return new TestGizmo(name, &log_, colour); }
  // The log from here on.
  std::vector<std::string> TakeLog() {
    std::vector<std::string> out;
    out.swap(log_);
    return out;
  }
  // A picture written by Pillow: "gradient" (red along x, green along y, blue
  // from both) or "solid:R,G,B"; 24-bit, so every pixel is opaque.
  void PillowPicture(const std::string& file, int w, int h, const std::string& kind) {
    std::string fill;
    if (kind == "gradient")
      fill = "y, x = np.mgrid[0:H, 0:W]\n"
             "a = np.stack([x * 255 // max(W - 1, 1), y * 255 // max(H - 1, 1), (x * 7 + y * 13) % 256], -1)\n";
    else
      fill = "a = np.zeros((H, W, 3), np.int64); a[:] = (" + kind.substr(6) + ")\n";
    ASSERT_EQ(Python("import numpy as np\nfrom PIL import Image\nW, H = " + std::to_string(w) + ", " +
                     std::to_string(h) + "\n" + fill + "Image.fromarray(a.astype(np.uint8), 'RGB').save('" + file +
                     "')\n"),
              0);
  }
  // A page of its own layer, pushed on top, with a 1 x 1 black background: a page
  // without one draws no gizmo.
  OptionsPage* TopPage() {
    if (!std::filesystem::exists(Path("dot.tga"))) PillowPicture("dot.tga", 1, 1, "solid:0,0,0");
    OptionsLayerBase* l = Layer("L");
    OptionsPage* p = Page(l, "P");
    Background(p, "dot.tga");
    app_.PushLayer(l);
    return p;
  }
  // A page background from a picture in the working folder.
  void Background(OptionsPage* page, const char* file) {
    SurfaceEntry* e = app_.LoadSurface(file, true, false, true);
    ASSERT_NE(e, nullptr) << file;
    page->SetBackground(e);
  }
  size_t DrawLogSize() const { return gVornDevice.Device() ? gVornDevice.Device()->draw_log().size() : 0; }
  int Presents() const { return gVornDevice.Device() ? gVornDevice.Device()->present_count() : 0; }
  std::string TraceText() {
    gTrace.Close();
    std::string text;
    swtest::ReadFile(Path("Log/trace.txt"), text);
    return text;
  }
  void StartTrace() {
    swtest::RunCommand("mkdir -p '" + Path("Log") + "'");
    gTrace.ReadCommandLine("trace=1", "Log\\");
  }

  std::vector<std::string> log_;
  TestOptionsApp app_;
};

using Log = std::vector<std::string>;
