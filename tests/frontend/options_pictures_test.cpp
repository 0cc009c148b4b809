// Drawn screens as pictures, checked with numpy: the draw stack from the highest
// full page up, popups centred over the page below, gizmos over their page, the
// screen without a draw stack in the system engine font; and the application's
// start, purge and shutdown.
#include <gtest/gtest.h>

#include "engine/engine.h"
#include "engine/font.h"
#include "frontend/screen_quad.h"
#include "platform/window.h"
#include "presentation/util.h"
#include "shell/hwinput.h"
#include "tests/frontend/screen_model_fixture.h"
#include "tests/support/bitmap_font.h"

namespace {

// Reads a bitmap-font picture the way its format describes it: the signal colours
// from the second-lowest row's right end, the cell width from row 1, the line
// height from column 1, each glyph's width from its end signal.
const char* const kReadFontPy = R"(
def read_font(path):
    a = np.asarray(Image.open(path).convert('RGB')).astype(np.int64)
    px = (a[..., 0] << 16) | (a[..., 1] << 8) | a[..., 2]
    H, W = px.shape
    sep, end = px[H - 2, W - 1], px[H - 2, W - 3]
    cell = next(x for x in range(1, W) if px[1, x] == sep)
    line = next(y for y in range(1, H) if px[y, 1] == sep)
    cells, rows = W // cell, H // line
    widths = {}
    for i in range(cells * rows):
        gx, gy = (i % cells) * cell + 1, (i // cells) * line + 1
        w = cell - 1
        for k in range(cell - 1):
            if gx + k < W and px[gy, gx + k] == end:
                w = k
                break
        widths[32 + i] = w
    return dict(cell=cell, line=line, cells=cells, limit=cells * rows + 32, widths=widths, rgb=a)
)";

// The tests draw through the engine, save the screen as a PNG and let a Python script build the
// expected picture from the same source files, so the two sides share no drawing code. Pictures,
// or the font helpers, must run before an application is built, since that is when the files are
// looked up.
class PicturesTest : public ScreenModelTest {
 protected:
  // A normal layer showing an 800 x 600 gradient page; over it a full-screen
  // modal layer whose page shows a 200 x 100 picture, with a page gizmo and an
  // overlapping layer gizmo.
  void BuildPopupOverPage(TestOptionsApp& app) {
    OptionsLayerBase* normal = LayerIn(app, "NORMAL");
    OptionsPage* page = Page(normal, "PAGE");
    // Position (0, 0) and size 800 x 600 make this a full page, the kind that hides the layers
    // below it when it is on top.
    page->MoveTo(0, 0);
    page->SetSize(800, 600);
    page->SetBackground(app.LoadSurface("gradient.tga", true, false, true));
    OptionsLayerBase* modal = LayerIn(app, "MODAL", OptionsLayerBase::kModal);
    OptionsPage* popup = Page(modal, "POPUP");
    // The popup gets no position, so it is centred from its picture's size: (800 - 200) / 2 = 300
    // and (600 - 100) / 2 = 250.
    popup->SetBackground(app.LoadSurface("popup.tga", true, false, true));
    popup->AddGizmo(Gizmo("PG", 0xFFFF0000u)->At(10, 20, 100, 80));    // (310, 270) - (410, 350)
    // A layer gizmo's position counts from the layer's corner, not the popup's, so it stays at
    // (350, 300). It covers the page gizmo's lower right part and reaches 50 units below the
    // popup, which shows both the paint order and that the page does not clip it.
    modal->AddGizmo(Gizmo("LG", 0xFF0000FFu)->At(350, 300, 120, 100));  // (350, 300) - (470, 400)
    app.PushLayer(normal);
    app.PushLayer(modal);
  }
  // The fixture's pictures: an 800 x 600 gradient and a 200 x 100 solid popup.
  void Pictures() {
    PillowPicture("gradient.tga", 800, 600, "gradient");
    PillowPicture("popup.tga", 200, 100, "solid:40,160,90");
  }
  // Builds FONT.MAS in Options/ holding the given files of src/ (kept out of the
  // working folder, where the engine would find them first).
  void FontArchive(const std::string& files) {
    // Runs inside src/ so that the archive is given bare file names. The files must already be
    // there; this helper creates Options/ and nothing else.
    ASSERT_EQ(swtest::RunCommand("mkdir -p '" + Path("Options") + "' && cd '" + Path("src") + "' && '" +
                                 swtest::BinaryDir() + "/tools/maswrite' create ../Options/FONT.MAS " + files +
                                 " >/dev/null"),
              0);
  }
  // src/2003Tri14.TGA as the sample tree makes it.
  void SampleFontPicture() {
    ASSERT_EQ(swtest::RunCommand("mkdir -p '" + Path("src") + "' && cd '" + Path("src") + "' && '" +
                                 swtest::BinaryDir() + "/tools/picwrite' 2003Tri14.TGA --font 'DejaVu Sans' 14 >/dev/null"),
              0);
  }
};

TEST_F(PicturesTest, APopupOverAFullPageAsNumpyModelsTheQuads) {
  Pictures();
  // At 800 x 600 one unit is one pixel. At 1024 x 768 the script scales edges and rounds down: the
  // popup starts at 300 * 1024 / 800 = 384 and is 256 wide, and the page gizmo's left edge, 396.8,
  // becomes 396.
  const struct {
    int w, h;
  } kModes[] = {{800, 600}, {1024, 768}};
  for (const auto& m : kModes) {
    SCOPED_TRACE(m.w);
    ReopenScreen(m.w, m.h);
    // Declared inside the loop, so the application and its quads are gone before the next pass
    // reopens the screen in another mode.
    TestOptionsApp app;
    BuildPopupOverPage(app);
    // Black matches the zeroed array the script starts from, so a pixel the draw misses shows up
    // as a difference.
    FillScreen(0xFF000000u);
    ASSERT_EQ(app.Draw(false), 0);
    // The script samples at pixel centres. At 1024 wide, gradient pixels 1 and 2 fall on 1.5 * 800
    // / 1024 = 1.17 and 2.5 * 800 / 1024 = 1.95, so both must show texel 1.
    WriteScreenPng("screen.png");
    // Each quad shows the texel under each pixel's centre; the gizmos paint their
    // rectangles, the layer's gizmo after (over) the page's.
    PythonCheck("W, H = " + std::to_string(m.w) + ", " + std::to_string(m.h) +
                "\n"
                "grad = np.asarray(Image.open('gradient.tga').convert('RGB'))\n"
                "pop = np.asarray(Image.open('popup.tga').convert('RGB'))\n"
                "got = np.asarray(Image.open('screen.png').convert('RGB'))\n"
                "def quad(want, src, x, y):\n"
                "    sh, sw = src.shape[:2]\n"
                "    x0, y0, w, h = x * W // 800, y * H // 600, sw * W // 800, sh * H // 600\n"
                "    tx = np.floor((np.arange(w) + 0.5) / w * sw).astype(int)\n"
                "    ty = np.floor((np.arange(h) + 0.5) / h * sh).astype(int)\n"
                "    want[y0:y0 + h, x0:x0 + w] = src[ty][:, tx]\n"
                "def rect(want, l, t, r, b, rgb):\n"
                "    want[t * H // 600:b * H // 600, l * W // 800:r * W // 800] = rgb\n"
                "want = np.zeros((H, W, 3), np.uint8)\n"
                "quad(want, grad, 0, 0)\n"
                "if W == 800: assert np.array_equal(want, grad)\n"
                "quad(want, pop, 300, 250)\n"
                "rect(want, 310, 270, 410, 350, (255, 0, 0))\n"
                "rect(want, 350, 300, 470, 400, (0, 0, 255))\n"
                "bad = np.argwhere((got != want).any(axis=2))\n"
                "assert len(bad) == 0, (len(bad), bad[:5].tolist())\n"
                "print('ok')\n");
  }
}

TEST_F(PicturesTest, AFullTopPageHidesTheLayersBelowAndA799WideOneDoesNot) {
  OpenScreen(800, 600);
  Pictures();
  const struct {
    int32_t page_w;
    bool lower_drawn;
  } kCases[] = {{800, false}, {799, true}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.page_w);
    TestOptionsApp app;
    BuildPopupOverPage(app);
    OptionsPage* top_page = app.TopLayer()->currentPage;
    // Changes the page's size but not its picture, which the script still expects as 200 x 100 at
    // (300, 250). A single unit of width decides whether the draw starts at this page or further
    // down the stack.
    top_page->SetSize(c.page_w, 600);
    FillScreen(0xFF074DB1u);  // (7, 77, 177)
    ASSERT_EQ(app.Draw(false), 0);
    WriteScreenPng("screen.png");
    // Outside the popup and the gizmos the screen must equal the gradient if the lower page was
    // drawn, or the untouched fill if not. The small patch at (300, 250) lies clear of both gizmos
    // and proves that the popup itself was drawn in either case.
    PythonCheck(std::string("lower_drawn = ") + (c.lower_drawn ? "True" : "False") +
                "\n"
                "grad = np.asarray(Image.open('gradient.tga').convert('RGB'))\n"
                "got = np.asarray(Image.open('screen.png').convert('RGB'))\n"
                "outside = np.ones((600, 800), bool)\n"
                "outside[250:350, 300:500] = False\n"
                "outside[270:350, 310:410] = False\n"
                "outside[300:400, 350:470] = False\n"
                "want = grad if lower_drawn else np.broadcast_to(np.array((7, 77, 177), np.uint8), grad.shape)\n"
                "assert np.array_equal(got[outside], want[outside]), np.argwhere((got != want).any(axis=2) & outside)[:5]\n"
                "assert (got[250:260, 300:305] == (40, 160, 90)).all()\n"
                "print('ok')\n");
  }
}

using SystemFontTest = PicturesTest;
TEST_F(SystemFontTest, WithoutADrawStackTheScreenSaysSoInTheSystemEngineFont) {
  OpenScreen(800, 600);
  SampleFontPicture();
  FontArchive("2003Tri14.TGA");
  // Must come before the application is constructed, because the constructor is what looks for the
  // font archive in this folder.
  gConfig.SetOptionsDir("Options\\");
  {
    TestOptionsApp app;
    ASSERT_NE(app.SystemEngineFont(), nullptr);
    // Grey differs from the (10, 4, 2) expected below, so the check also proves that Draw fills
    // the whole screen itself when there is no stack.
    FillScreen(0xFF808080u);
    EXPECT_EQ(app.Draw(false), -1);
    int w = 0, h = 0;
    app.SystemEngineFont()->GetTextExtent("No draw stack available", &w, &h, 0);
    // Guards against an empty measurement; the script then requires its own sum of glyph widths to
    // equal w.
    ASSERT_GT(w, 100);
    // The script finds each glyph by its code less 32: 'N' is 78, so cell 46, at column 46 % cells
    // and row 46 // cells, plus 1 to step over the separator line. Just the pure white pixels of
    // the cell count as ink; the rest must keep the fill.
    WriteScreenPng("screen.png");
    // The text's ink where each glyph's cell puts it, advancing by the glyph's
    // width; the fill everywhere else.
    PythonCheck(std::string(kReadFontPy) +
                "f = read_font('src/2003Tri14.TGA')\n"
                "got = np.asarray(Image.open('screen.png').convert('RGB'))\n"
                "want = np.zeros((600, 800, 3), np.uint8); want[:] = (10, 4, 2)\n"
                "x = 0\n"
                "for ch in b'No draw stack available':\n"
                "    i = ch - 32\n"
                "    gx, gy = (i % f['cells']) * f['cell'] + 1, (i // f['cells']) * f['line'] + 1\n"
                "    cell = f['rgb'][gy:gy + f['line'] - 1, gx:gx + f['cell'] - 1]\n"
                "    ink = (cell == 255).all(axis=2)\n"
                "    want[0:ink.shape[0], x:x + ink.shape[1]][ink] = (255, 255, 255)\n"
                "    x += f['widths'][ch]\n"
                "assert x == " + std::to_string(w) + ", x\n"
                "bad = np.argwhere((got != want).any(axis=2))\n"
                "assert len(bad) == 0, (len(bad), bad[:5].tolist())\n"
                "assert (got[:, x + f['cell']:] == (10, 4, 2)).all()\n"
                "print('ok')\n");
  }
  // Without the archive there is no system font: the fill alone.
  ASSERT_EQ(std::remove(Path("Options/FONT.MAS").c_str()), 0);
  // Built after the first application's scope has ended and the archive is deleted, so neither can
  // supply a font.
  TestOptionsApp bare;
  EXPECT_EQ(bare.SystemEngineFont(), nullptr);
  FillScreen(0xFF808080u);
  EXPECT_EQ(bare.Draw(false), -1);
  // The mask drops alpha. ASSERT stops at the first wrong pixel, where EXPECT could report up to
  // 480,000 of them.
  for (uint32_t px : Screen().argb) ASSERT_EQ(px & 0xFFFFFFu, 0x0A0402u);
}

TEST_F(SystemFontTest, ConstructionBorrowsTheSearchPathAndArchiveForTheFont) {
  OpenScreen(800, 600);
  swtest::BitmapFontPicture bmp;
  SampleFontPicture();
  Write("src/2003Tri14.BMP", swtest::BitmapFontBmp(bmp));
  // A widest of 0 skips the size checks, as the TGA's measures are not fixed here. In the second
  // row the archive holds no TGA, so the font has to come from the BMP.
  const struct {
    const char* name;
    const char* files;
    int widest, line;
  } kCases[] = {{"the picture in TGA", "2003Tri14.TGA", 0, 0}, {"only the BMP", "2003Tri14.BMP", 16, 16}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    FontArchive(c.files);
    gConfig.SetOptionsDir("Options\\");
    VornEngine::AddSearchPath("Elsewhere");
    // Taken after the extra path is added and again on each pass, because that path stays in the
    // list. The constructor may add its own path and archive while it loads the font, but both
    // counts must be back to these values afterwards.
    const int paths = VornEngine::SearchPathCount(), archives = VornEngine::ArchiveCount();
    TestOptionsApp app;
    VornFont* font = app.SystemEngineFont();
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(font, VornEngine::FindFont("2003Tri14"));
    EXPECT_EQ(VornEngine::SearchPathCount(), paths);
    EXPECT_EQ(VornEngine::ArchiveCount(), archives);
    if (c.widest) {
      EXPECT_EQ(font->Widest(), c.widest);
      EXPECT_EQ(font->LineHeight(), c.line);
    }
    EXPECT_EQ(app.state, 1);
    // Moves the state away from 1 so that the check after Start proves Start sets it, and not that
    // it was left over from construction.
    app.state = 2;
    EXPECT_EQ(app.Start(), 0);
    EXPECT_EQ(app.state, 1);
    EXPECT_EQ(app.Shutdown(), 0);
    // The font must leave the engine with its application; if it stayed registered, the next row
    // would find it by name without reading its own archive.
    EXPECT_EQ(VornEngine::FindFont("2003Tri14"), nullptr);
    ASSERT_EQ(std::remove(Path("Options/FONT.MAS").c_str()), 0);
  }
}

// The sample tree's font, read by its format's rules in Python, against what the
// engine loaded from it. Its own suite: laying the tree out takes a while.
using SampleFontTest = PicturesTest;
TEST_F(SampleFontTest, TheSampleTreesFontMatchesAnIndependentReading) {
  OpenScreen(800, 600);
  ASSERT_TRUE(swtest::LayOutSampleTree(Path("tree")));
  // Unpacks the archive into the working folder so that the script reads the very picture stored
  // there, not a newly made one.
  ASSERT_EQ(swtest::RunCommand("'" + swtest::BinaryDir() + "/tools/maswrite' extract '" + Path("tree/Options/FONT.MAS") +
                               "' '" + dir_.path() + "' >/dev/null"),
            0);
  gConfig.SetOptionsDir("tree/Options\\");
  TestOptionsApp app;
  VornFont* font = app.SystemEngineFont();
  ASSERT_NE(font, nullptr);
  // Builds a Python dict literal from character code to width, to be pasted into the script;
  // Python accepts the trailing comma.
  std::string widths = "{";
  for (int ch = 32; ch < font->Limit(); ++ch)
    widths += std::to_string(ch) + ": " + std::to_string(font->Glyph(ch).width) + ", ";
  widths += "}";
  // A limit of 128 means 96 cells, for codes 32 to 127. Asking for more than three different
  // widths rules out a match in which both sides missed the end signals and fell back to the full
  // cell width.
  PythonCheck(std::string(kReadFontPy) + "f = read_font('2003TRI14.TGA')\n" +
              "assert (f['cell'], f['line'], f['limit']) == (" + std::to_string(font->Widest()) + ", " +
              std::to_string(font->LineHeight()) + ", " + std::to_string(font->Limit()) +
              "), (f['cell'], f['line'], f['limit'])\n"
              "assert f['widths'] == " + widths + "\n"
              "assert f['limit'] == 128 and len(set(f['widths'].values())) > 3\n"
              "print('ok')\n");
}

TEST_F(PicturesTest, APurgeReleasesQuadsAndTheNextDrawGivesTheSamePicture) {
  OpenScreen(800, 600);
  Pictures();
  TestOptionsApp app;
  BuildPopupOverPage(app);
  // This surface has no file to load again from, so the purge removes its entry, while the
  // gradient keeps its entry and just unloads. That is why grad can still be used after the purge.
  ASSERT_NE(app.CreateBlankSurface("scratchpad", 64, 64), nullptr);
  FillScreen(0xFF000000u);
  ASSERT_EQ(app.Draw(false), 0);
  const gfx::Image before = Screen();
  SurfaceEntry* grad = app.FindSurface("gradient.tga");
  ASSERT_TRUE(grad->Loaded());
  OptionsPage* page = app.BottomLayer()->currentPage;
  ASSERT_NE(page->backgroundQuad->BoundTexture(), nullptr);
  app.PurgeTemporarySurfaces();
  EXPECT_FALSE(grad->Loaded());
  EXPECT_EQ(app.FindSurface("scratchpad"), nullptr);
  // The quad has to let go of its texture as well, or it would go on holding what the purge meant
  // to release.
  EXPECT_EQ(page->backgroundQuad->BoundTexture(), nullptr);
  FillScreen(0xFF000000u);
  // The draw has to load the pictures again and bind them to the quads by itself; nothing is
  // called in between to prepare it.
  ASSERT_EQ(app.Draw(false), 0);
  const gfx::Image after = Screen();
  EXPECT_TRUE(before.argb == after.argb);
}

TEST_F(PicturesTest, ResourceGizmosOnceAndShutdownInWalkOrder) {
  OpenScreen(800, 600);
  Pictures();
  ASSERT_EQ(swtest::RunCommand("mkdir -p '" + Path("Options") + "' && cd '" + dir_.path() + "' && '" +
                               swtest::BinaryDir() + "/tools/maswrite' create Options/SOURCE.MAS popup.tga >/dev/null"),
            0);
  gConfig.SetOptionsDir("Options\\");
  // Counted before the application exists and compared after its scope has closed, so whatever it
  // still holds at the end shows up as a difference.
  const int surfaces = gfx::LiveSurfaces(), textures = gfx::LiveTextures(), buffers = gfx::LiveBuffers();
  const int archives = VornEngine::ArchiveCount();
  {
    TestOptionsApp app;
    BuildPopupOverPage(app);
    ASSERT_TRUE(app.OpenMasSource("SOURCE.MAS"));
    EXPECT_EQ(VornEngine::ArchiveCount(), archives + 1);
    TestGizmo* app_gizmo = Gizmo("APP");
    app.AddAppGizmo(app_gizmo);
    OptionsLayerBase* normal = app.LayerAt(0);
    normal->currentPage->AddGizmo(Gizmo("NPG"));
    normal->AddGizmo(Gizmo("NLG"));
    // A gizmo registers at every Init; a move runs Init again.
    for (int i = 0; i < 3; ++i) app.RegisterResourceGizmo(app_gizmo);
    app.RegisterResourceGizmo(app.FindGizmo("PG"));
    // Three registrations of one gizmo count once, and PG makes two. The release below visits them
    // in the order they were first registered.
    EXPECT_EQ(app.ResourceGizmoCount(), 2);
    TakeLog();
    app.ReleaseGizmoResources();
    EXPECT_EQ(TakeLog(), (Log{"Release:APP", "Release:PG"}));
    ASSERT_EQ(app.ShowPage(normal->currentPage, true, false), 1);  // a history entry
    ASSERT_EQ(app.Draw(false), 0);
    // Proves that textures were really created, without which the equal counts at the end would
    // say nothing.
    EXPECT_GT(gfx::LiveTextures(), textures);
    TakeLog();
    EXPECT_EQ(app.Shutdown(), 0);
    // Application gizmos come first, then the layers in the order they were created, each with its
    // own gizmos before those of its pages. FindGizmo searches in the same order.
    EXPECT_EQ(TakeLog(), (Log{"Shutdown:APP", "Shutdown:NLG", "Shutdown:NPG", "Shutdown:LG", "Shutdown:PG"}));
    EXPECT_EQ(app.HistoryCount(), 0);
    EXPECT_EQ(app.TopLayer(), nullptr);
    EXPECT_EQ(app.LayerCount(), 0);
    EXPECT_EQ(app.SurfaceCount(), 0);
    EXPECT_EQ(app.ResourceGizmoCount(), 0);
    EXPECT_EQ(app.FindGizmo("APP"), nullptr);
    // Shutdown has to close the archive opened by OpenMasSource; this is checked while the
    // application object still exists, so its destructor cannot be what closed it.
    EXPECT_EQ(VornEngine::ArchiveCount(), archives);
  }
  EXPECT_EQ(gfx::LiveSurfaces(), surfaces);
  EXPECT_EQ(gfx::LiveTextures(), textures);
  EXPECT_EQ(gfx::LiveBuffers(), buffers);
}

}  // namespace
