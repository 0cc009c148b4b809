// Screen lines: Bresenham pixels onto the screen or a bitmap, clipped, and world
// segments through a view; pictures saved as BMP and checked with numpy.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>

#include "engine/bitmap.h"
#include "engine/scene.h"
#include "engine/view.h"
#include "tests/presentation/toolkit_fixture.h"

namespace {

class ScreenLines : public ToolkitTest {
 protected:
  // The bitmap as the one screen shot in <folder>.
  void Save(VornBitmap* b, const char* folder) {
    ASSERT_TRUE(plat::MakeDir(Path(folder).c_str()));
    ASSERT_EQ(VornBitmap::SaveScreenshot(b, 0, 0, b->width, b->height, (Path(folder) + "/").c_str()), 0)
        << VornEngine::LastErrorText();
  }
  void Check(const std::string& script) {
    std::string out;
    EXPECT_EQ(Python("import numpy as np\nfrom PIL import Image\n"
                     "import glob\n"
                     "def load(folder):\n"
                     "    [f] = glob.glob(folder + '/GRAB_*.BMP')\n"
                     "    a = np.asarray(Image.open(f).convert('RGB')).astype(np.int64)\n"
                     "    return (a[..., 0] << 16) | (a[..., 1] << 8) | a[..., 2]\n"
                     "def line_ok(img, colour, x0, y0, x1, y1):\n"
                     "    # One pixel per step along the major axis, each within half a pixel of\n"
                     "    # the true line, both ends included.\n"
                     "    ys, xs = np.nonzero(img == colour)\n"
                     "    major_x = abs(x1 - x0) >= abs(y1 - y0)\n"
                     "    if major_x:\n"
                     "        want = np.arange(min(x0, x1), max(x0, x1) + 1)\n"
                     "        if sorted(xs.tolist()) != want.tolist(): return False\n"
                     "        ideal = y0 + (xs - x0) * (y1 - y0) / (x1 - x0) if x1 != x0 else ys\n"
                     "        return bool(np.all(np.abs(ys - ideal) <= 0.5))\n"
                     "    want = np.arange(min(y0, y1), max(y0, y1) + 1)\n"
                     "    if sorted(ys.tolist()) != want.tolist(): return False\n"
                     "    ideal = x0 + (ys - y0) * (x1 - x0) / (y1 - y0)\n"
                     "    return bool(np.all(np.abs(xs - ideal) <= 0.5))\n" +
                         script,
                     &out),
              0)
        << out;
    EXPECT_EQ(out, "ok\n");
  }
};

TEST_F(ScreenLines, SegmentsOnTheScreenAndOnABitmap) {
  OpenDisplay(800, 600);
  VornBitmap* screen = gVornDevice.ScreenBitmap();
  ASSERT_NE(screen, nullptr);
  screen->FillRect(0, 0, 800, 600, 0xFF000000u);
  DrawScreenLine(-100, -100, 700, 700, 0xFF0000FFu);  // clipped to (0, 0) - (599, 599)
  DrawScreenLine(10, 300, 110, 300, 0xFFFF0000u);
  DrawScreenLine(5, 100, 5, 50, 0xFF00FF00u);
  const ScreenLineSegment list[] = {{100, 400, 0, 300, 450, 0, 0xFFFFFF00u}, {400, 100, 0, 420, 200, 0, 0xFF00FFFFu}};
  DrawScreenLines(list, 2);
  DrawScreenLine(900, 10, 1000, 500, 0xFFFFFFFFu);  // wholly outside: nothing
  Save(screen, "screen");

  VornBitmap* target = nullptr;
  ASSERT_EQ(VornEngine::CreateBitmap(&target, 64, 64, 8, VornBitmap::kSurface), 0) << VornEngine::LastErrorText();
  target->FillRect(0, 0, 64, 64, 0xFF000000u);
  DrawScreenLine(0, 63, 63, 0, 0xFFFF00FFu, target);
  DrawScreenLine(60, 10, 200, 10, 0xFF808080u, target);  // clipped at the right edge
  Save(target, "target");
  VornEngine::FreeBitmap(target);

  Check("s = load('screen')\n"
        "diag = np.nonzero(s == 0x0000FF)\n"
        "assert sorted(zip(diag[1].tolist(), diag[0].tolist())) == [(i, i) for i in range(600)]\n"
        "assert line_ok(s, 0xFF0000, 10, 300, 110, 300)\n"
        "assert line_ok(s, 0x00FF00, 5, 100, 5, 50)\n"
        "assert line_ok(s, 0xFFFF00, 100, 400, 300, 450)\n"
        "assert line_ok(s, 0x00FFFF, 400, 100, 420, 200)\n"
        "assert (s != 0).sum() == 600 + 101 + 51 + 201 + 101, (s != 0).sum()\n"
        "t = load('target')\n"
        "assert line_ok(t, 0xFF00FF, 0, 63, 63, 0)\n"
        "assert line_ok(t, 0x808080, 60, 10, 63, 10)\n"
        "assert (t != 0).sum() == 64 + 4\n"
        "print('ok')\n");
}

TEST_F(ScreenLines, WorldSegmentsThroughAView) {
  OpenDisplay(800, 600);
  auto scene = std::make_unique<VornScene>();
  VornEngine::LinkScene(scene.get());
  VornView* view = nullptr;
  ASSERT_EQ(scene->CreateView(&view, "MAIN"), 0);
  scene->AddView(view);
  view->SetViewport(0, 0, 1.0f, 1.0f, false);
  view->SetFieldOfView(1.5707964f, 1.5707964f, 0);
  view->SetPositionOrientation(0, 0, 0, 0, 0, 0);
  VornBitmap* screen = gVornDevice.ScreenBitmap();
  screen->FillRect(0, 0, 800, 600, 0xFF000000u);
  // The ends where the view's lens puts them: centre + x * scale / z across, and
  // centre - y * scale / z down (up in the world is up on the screen). The second
  // segment starts behind the camera: only its part in front of the near plane is
  // drawn, which runs off the right edge.
  const ScreenLineSegment world[] = {{-1, 1, 10, 1, -1, 10, 0xFFFF0000u}, {2, 0, -5, 2, 0, 10, 0xFF00FF00u}};
  DrawScreenLines(world, 2, nullptr, view);
  Save(screen, "view");
  const auto sx = [view](float x, float z) { return static_cast<int>(view->centre_xf + x * view->scale_x / z); };
  const auto sy = [view](float y, float z) { return static_cast<int>(view->centre_yf - y * view->scale_y / z); };
  const int cx = sx(2, 10);
  char script[256];
  std::snprintf(script, sizeof(script),
                "s = load('view')\n"
                "assert line_ok(s, 0xFF0000, %d, %d, %d, %d)\n"
                "assert line_ok(s, 0x00FF00, %d, %d, 799, %d)\n"
                "print('ok')\n",
                sx(-1, 10), sy(1, 10), sx(1, 10), sy(-1, 10), cx, sy(0, 10), sy(0, 10));
  Check(script);
  EXPECT_GT(cx, 400);  // right of centre, not mirrored to the left
  VornEngine::UnlinkScene(scene.get());
}

}  // namespace
