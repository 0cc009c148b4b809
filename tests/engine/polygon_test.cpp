// Screen polygons: vertex index and format checks, the copy into the device
// buffer only after changes, drawing onto the screen and into a bitmap, and the
// device's list that rebuilds every polygon's buffer after a reset.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/bitmap.h"
#include "engine/device.h"
#include "engine/polygon.h"
#include "engine/texture.h"
#include "tests/engine/engine_fixture.h"

namespace {

// Matches the 28-byte vertex of format 2 so that buffer bytes can be copied straight into it: four
// floats make 16, the colour 4, and u and v 8. Changing the order or size of a field would make
// the memcpy calls below read the wrong values.
struct ScreenVertex {
  float x, y, z, rhw;
  uint32_t colour;
  float u, v;
};

class Polygons : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    ASSERT_EQ(VornEngine::Create(&engine_, nullptr, 0, 0, 0), 0);
    ASSERT_EQ(VornEngine::SetDisplayMode(0, 640, 480, 8, 0x1, 0), 0) << VornEngine::LastErrorText();
    dev_ = gVornDevice.Device();
  }
  // Returns the text of the draw log entries from index from onwards. A test notes
  // draw_log().size() before the call it studies and passes it here, so entries from setup don't
  // count.
  std::vector<std::string> Log(size_t from) const {
    std::vector<std::string> out;
    for (size_t i = from; i < dev_->draw_log().size(); ++i) out.push_back(dev_->draw_log()[i].Text());
    return out;
  }
  VornEngine* engine_ = nullptr;
  gfx::Device* dev_ = nullptr;
};

TEST_F(Polygons, IndexAndFormatChecks) {
  const struct {
    const char* what;
    int format;
    std::vector<int> indices;  // set in order
    // Expected from the last SetVertex, and also from GetVertex on that same index.
    int result_of_last;
    const char* message;
    // One more than the highest index set, not the number of calls: setting 0 and 3 gives 4. A
    // refused vertex leaves it at 0.
    int count;
  } kCases[] = {
      {"index 16", 2, {16}, -1, "Too many vertices for polygon", 0},
      {"a negative index", 2, {-1}, -1, "Too many vertices for polygon", 0},
      {"index 15", 2, {15}, 0, "", 16},
      {"format 1", 1, {0}, -1, "Wrong vertex format", 0},
      {"format 0: no storage", 0, {0}, -1, "Wrong vertex format", 0},
      {"vertices 0 and 3", 2, {0, 3}, 0, "", 4},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    VornPolygon* p = nullptr;
    // Creation succeeds even for formats 0 and 1; the format is refused only when a vertex is set.
    ASSERT_EQ(VornEngine::CreatePolygon(&p, c.format, nullptr, 0x20, 0x40), 0);
    // Clears the error text first, so that a case expecting "" can't fail on a message left by the
    // case before it.
    VornEngine::SetLastEngineError(0, "%s", "");
    int r = 0;
    for (int i : c.indices) r = p->SetVertex(i, 1.0f * i, 2.0f, 0.5f, 0.25f, 0.75f, 0xFF00FF00u);
    EXPECT_EQ(r, c.result_of_last);
    EXPECT_STREQ(VornEngine::LastErrorText(), c.message);
    EXPECT_EQ(p->VertexCount(), c.count);
    float x = -1;
    EXPECT_EQ(p->GetVertex(c.indices.back(), &x, nullptr, nullptr, nullptr, nullptr, nullptr), c.result_of_last);
    if (c.result_of_last == 0) {
      EXPECT_EQ(x, 1.0f * c.indices.back());
    }
    VornEngine::FreePolygon(p);
  }
}

TEST_F(Polygons, DrawCopiesOnlyChangedVerticesAndDrawsAFan) {
  VornPolygon* p = nullptr;
  ASSERT_EQ(VornEngine::CreatePolygon(&p, 2, nullptr, 0, 0), 0);
  ASSERT_EQ(p->Buffer().vertex_size, 28);
  ASSERT_EQ(p->Buffer().count, 16);
  const float kQuad[4][2] = {{10, 10}, {10, 50}, {60, 50}, {60, 10}};
  for (int i = 0; i < 4; ++i) ASSERT_EQ(p->SetVertex(i, kQuad[i][0], kQuad[i][1], 0, 0, 0, 0xFFFFFFFF), 0);
  const gfx::Buffer* buf = p->Buffer().buffer;
  // Counted after the vertices are set, so the check below sees only locks made by the two draws.
  const size_t locks = buf->lock_log().size();
  size_t m = dev_->draw_log().size();
  ASSERT_EQ(p->Draw(nullptr), 0);
  ASSERT_EQ(p->Draw(nullptr), 0);
  EXPECT_EQ(buf->lock_log().size(), locks + 1);  // the second draw copies nothing
  int draws = 0;
  // A fan over 4 vertices has 4 - 2 = 2 triangles, which is the last number of the entry.
  for (const std::string& t : Log(m)) draws += t == "draw 6 0 2";
  EXPECT_EQ(draws, 2);
  std::vector<ScreenVertex> v(4);
  std::memcpy(v.data(), buf->data(), 4 * 28);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(v[static_cast<size_t>(i)].x, kQuad[i][0]);
    // SetVertex takes no rhw, so the 1 in the buffer has to come from the polygon itself.
    EXPECT_EQ(v[static_cast<size_t>(i)].rhw, 1.0f);
  }
  // Format 1 makes 24-byte vertices.
  ASSERT_EQ(p->SetFormat(1), 0);
  EXPECT_EQ(p->Buffer().vertex_size, 24);
  // An empty polygon draws nothing.
  VornPolygon* empty = nullptr;
  ASSERT_EQ(VornEngine::CreatePolygon(&empty, 2, nullptr, 0, 0), 0);
  m = dev_->draw_log().size();
  EXPECT_EQ(empty->Draw(nullptr), 0);
  EXPECT_TRUE(Log(m).empty());
  VornEngine::FreePolygon(empty);
  VornEngine::FreePolygon(p);
}

TEST_F(Polygons, IntoABitmapTheStateIsSavedAndRestored) {
  VornPolygon* p = nullptr;
  ASSERT_EQ(VornEngine::CreatePolygon(&p, 2, nullptr, 0, 0), 0);
  for (int i = 0; i < 3; ++i) ASSERT_EQ(p->SetVertex(i, 1.0f * i, 2.0f * i, 0, 0, 0, 0), 0);
  VornBitmap target;
  ASSERT_EQ(target.Create(64, 64, 8, VornBitmap::kRenderSurface), 0);
  const size_t m = dev_->draw_log().size();
  ASSERT_EQ(p->Draw(&target), 0);
  const std::vector<std::string> log = Log(m);
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log.front(), "begin");  // a scene begun by the draw is ended by it
  // With a start position of 0, rfind finds only a match at the very beginning, so this is a
  // prefix test.
  EXPECT_EQ(log.back().rfind("viewport", 0), 0u);  // the saved view state is sent back
  int transforms = 0, ends = 0;
  for (const std::string& t : log) {
    transforms += t.rfind("transform", 0) == 0;
    ends += t == "end";
  }
  EXPECT_EQ(transforms, 4);  // view and projection set, then restored
  EXPECT_EQ(ends, 1);
  VornEngine::FreePolygon(p);
}

TEST_F(Polygons, AResetRebuildsEveryRegisteredBuffer) {
  VornPolygon *a = nullptr, *b = nullptr;
  ASSERT_EQ(VornEngine::CreatePolygon(&a, 2, nullptr, 0, 0), 0);
  ASSERT_EQ(VornEngine::CreatePolygon(&b, 2, nullptr, 0, 0), 0);
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(a->SetVertex(i, 5.0f + i, 6, 0, 0, 0, 0x11), 0);
    ASSERT_EQ(b->SetVertex(i, 7.0f + i, 8, 0, 0, 0, 0x22), 0);
  }
  // Only a is drawn before the reset, so b reaches it with vertices no draw has copied. Both must
  // still come back filled.
  ASSERT_EQ(a->Draw(nullptr), 0);
  gVornDevice.ReleaseDrawingState(nullptr);
  EXPECT_EQ(a->Buffer().buffer, nullptr);
  EXPECT_EQ(b->Buffer().buffer, nullptr);
  ASSERT_EQ(gVornDevice.SetupDrawingState(nullptr), 0);
  for (VornPolygon* p : {a, b}) {
    ASSERT_NE(p->Buffer().buffer, nullptr);
    ScreenVertex v;
    // Skips two vertices, 56 bytes, to read the third. Its x should be 7 for a and 9 for b, so a
    // buffer filled from the other polygon would show.
    std::memcpy(&v, p->Buffer().buffer->data() + 2 * 28, 28);
    float x = 0;
    ASSERT_EQ(p->GetVertex(2, &x, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(v.x, x);
    EXPECT_EQ(v.rhw, 1.0f);
  }
  // The list starts with a, created first. Freeing the head moves the start on to b, and freeing b
  // leaves the list empty.
  EXPECT_EQ(gVornDevice.FirstPolygon(), a);
  VornEngine::FreePolygon(a);
  EXPECT_EQ(gVornDevice.FirstPolygon(), b);
  VornEngine::FreePolygon(b);
  EXPECT_EQ(gVornDevice.FirstPolygon(), nullptr);
}

}  // namespace

namespace {

// A textured quad drawn into a bitmap shows the texel under each pixel's centre,
// as numpy maps the picture Pillow wrote over the quad.
TEST_F(Polygons, ATexturedQuadInABitmapMatchesNumpysNearestTexels) {
  // The fixed seed gives the same 16x16 picture on each run. The script saves it under the
  // relative name that CreateTexture then opens, so both must work in the same directory.
  ASSERT_EQ(Python("import numpy as np\nfrom PIL import Image\n"
                   "rng = np.random.default_rng(79)\n"
                   "Image.fromarray(rng.integers(0, 256, (16, 16, 3), dtype=np.uint8), 'RGB').save('tex.tga')\n"),
            0);
  VornTexture* tex = nullptr;
  ASSERT_EQ(VornEngine::CreateTexture(&tex, "tex.tga", 0, 0, 0, 0, 0x804, 0), 0) << VornEngine::LastErrorText();
  VornPolygon* p = nullptr;
  ASSERT_EQ(VornEngine::CreatePolygon(&p, 2, tex, 0, 0), 0);
  // The quad is 48 pixels wide and high over 16 texels, so each texel covers 3x3 pixels.
  const float l = 8, t = 8, r = 56, b = 56;
  // The corners go round the edge, as a fan needs; u and v run from 0 to 1 along x and y.
  ASSERT_EQ(p->SetVertex(0, l, t, 0, 0, 0, 0xFFFFFFFFu), 0);
  ASSERT_EQ(p->SetVertex(1, l, b, 0, 0, 1, 0xFFFFFFFFu), 0);
  ASSERT_EQ(p->SetVertex(2, r, b, 0, 1, 1, 0xFFFFFFFFu), 0);
  ASSERT_EQ(p->SetVertex(3, r, t, 0, 1, 0, 0xFFFFFFFFu), 0);
  VornBitmap bitmap;
  ASSERT_EQ(bitmap.Create(64, 64, 8, VornBitmap::kRenderSurface), 0) << VornEngine::LastErrorText();
  VornBitmap* target = &bitmap;
  // The script expects this same colour, 10 20 30 in hex, outside the quad, so a pixel drawn
  // beyond its edges is caught too.
  target->FillRect(0, 0, 64, 64, 0xFF102030u);
  ASSERT_EQ(p->Draw(target), 0);
  ASSERT_EQ(VornBitmap::SaveScreenshot(target, 0, 0, 64, 64, (dir_.path() + "/").c_str()), 0)
      << VornEngine::LastErrorText();
  std::string out;
  // Pixel centres map to texels by (n + 0.5) * 16 / 48: n = 2 gives 0.83, texel 0; n = 3 gives
  // 1.17, texel 1; n = 47 gives 15.83, texel 15. A channel of 200 becomes 25 in 5 bits and widens
  // to 200 | 6 = 206. Unpacking into [f] fails unless exactly one screenshot is found.
  EXPECT_EQ(Python("import glob\nimport numpy as np\nfrom PIL import Image\n"
                   "src = np.asarray(Image.open('tex.tga').convert('RGB'))\n"
                   "q = src >> 3\n"
                   "src = (q << 3) | (q >> 2)  # the texture keeps 5 bits a channel\n"
                   "[f] = glob.glob('GRAB_*.BMP')\n"
                   "got = np.asarray(Image.open(f).convert('RGB'))\n"
                   "want = np.empty_like(got); want[...] = (0x10, 0x20, 0x30)\n"
                   "c = (np.arange(48) + 0.5) * 16 / 48\n"
                   "i = np.floor(c).astype(int)\n"
                   "want[8:56, 8:56] = src[i][:, i]\n"
                   "bad = np.argwhere(np.any(got != want, axis=2))\n"
                   "print('ok' if len(bad) == 0 else (len(bad), bad[:5].tolist()))\n",
                   &out),
            0)
      << out;
  // The script also exits normally when pixels differ, so the verdict is in its output: ok, or the
  // number of bad pixels and the first five positions.
  EXPECT_EQ(out, "ok\n");
  VornEngine::FreePolygon(p);
  VornEngine::ReleaseTexture(tex);
}

}  // namespace
