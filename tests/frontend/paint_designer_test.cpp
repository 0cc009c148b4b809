// The paint designer's page: colour buttons and swatches over a designer tree
// typed here (two models of two styles, three fonts, three decals of one model, a
// skin of four layers and three words), the accept button, and the make, style,
// number, decal and font pickers with their delayed rebuild, clicked through the
// front-end driver on its manual clock.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "career/create_a_car.h"
#include "career/create_a_car_data.h"
#include "engine/mas_writer.h"
#include "frontend/colour_picker.h"
#include "frontend/screens/colour_buttons.h"
#include "frontend/screens/gizmo_types.h"
#include "frontend/screens/paint_pickers.h"
#include "frontend/shared_texts.h"
#include "frontend/vehicle_display.h"
#include "race/step_probe.h"
#include "shell/plrfile.h"
#include "tests/frontend/value_gizmo_fixture.h"
#include "tests/support/bitmap_font.h"
#include "tests/support/paint_fixture.h"
#include "tests/support/test_support.h"

namespace {

using swtest::kDesignerFolder;
using swtest::kSavedSkinsFolder;

// Composite rebuilds, counted through the step probe (never a test's local).
int gBuilds = 0;

// Layer n of the player's skin is (10 (n + 1), 0, 0) + ...; its words (1, 2, 3), (4, 5, 6), (7, 8, 9).
constexpr int32_t kLayer[4] = {static_cast<int32_t>(0xFF0A0000u), static_cast<int32_t>(0xFF001400u),
                               static_cast<int32_t>(0xFF00001Eu), static_cast<int32_t>(0xFF282828u)};
// The files give three numbers per colour, but the car hands them back with full alpha: (1, 2, 3)
// reads as 0xFF010203.
constexpr int32_t kWord[3] = {static_cast<int32_t>(0xFF010203u), static_cast<int32_t>(0xFF040506u),
                              static_cast<int32_t>(0xFF070809u)};

// The closing brace follows the body directly, so a body has to end with a newline or the brace
// would land on its last line.
std::string Block(const char* key, const std::string& value, const std::string& body) {
  return std::string(key) + "=\"" + value + "\"\n{\n" + body + "}\n";
}

// The three words share text, font and place and differ in colour alone, so a colour is enough to
// tell which word was read or changed.
std::string Words(const char* text, const char* font) {
  std::string out;
  const char* colours[3] = {"(1, 2, 3)", "(4, 5, 6)", "(7, 8, 9)"};
  for (const char* c : colours)
    out += "  Word=\"" + std::string(text) + "\"\n  {\n    Font=\"" + font + "\"\n    Color=" + c +
           "\n    Pos=(0.10, 0.10)\n    Ori=(0.00)\n    Size=(0.50, 0.20)\n  }\n";
  return out;
}

// The layers share one white picture, so their colours are what tells them apart.
std::string Layers() {
  std::string out;
  const char* colours[4] = {"(10, 0, 0)", "(0, 20, 0)", "(0, 0, 30)", "(40, 40, 40)"};
  for (const char* c : colours) out += "  Layer=\"white.tga\"\n  {\n    Color=" + std::string(c) + "\n  }\n";
  return out;
}

// Gives a test a complete designer on disk, a current player and cleared counters. The tests
// change the global gCreateACar and return to a known skin by calling WriteDesigner again.
class PaintDesigner : public ValueGizmoTest {
 protected:
  void SetUp() override {
    ValueGizmoTest::SetUp();
    WriteDesigner();
    // The player's path decides which saved skin belongs to the car, so it is set before anything
    // loads one.
    std::snprintf(gPlayerFile.path, sizeof gPlayerFile.path, "%s", "Save\\Max\\Max.PLR");
    CarDisplayRequest = 0;
    gBuilds = 0;
    // The probe captures nothing and is told about every step by name, which is why it filters for
    // the composite and counts in a global.
    race::SetStepProbe([](const char* name, int32_t) {
      if (std::string(name) == "CreateACar::BuildComposite") ++gBuilds;
    });
  }
  void TearDown() override {
    // The probe goes first, so that work done while the base class cleans up is no longer counted.
    race::SetStepProbe(nullptr);
    ValueGizmoTest::TearDown();
  }
  // Writes the whole designer tree again and drops what is loaded, so the next question to
  // gCreateACar reads the new files. The arguments change the player's own skin and leave the
  // catalogue as it is.
  void WriteDesigner(const char* model = "Coupe", const char* number = "86") {
    const std::string d = kDesignerFolder;
    std::string ini = "COMPOSITEIMAGESIZE=32\nMASFILE=\"paint.mas\"\n";
    // The sixth character of the name is its letter, so "Font A" refers to FA.BMP. The order in
    // this list is also the order in which the font picker steps.
    for (const char* f : {"Font A", "Font B", "Font C"})
      ini += Block("FONT", f, std::string("  FILE=\"F") + f[5] + ".BMP\"\n");
    // The decals name the coupe as their model. That is why a skin of another model shows none in
    // the picker tests.
    for (const char* decal : {"Flame", "Bolt", "Star"})
      ini += Block("DECAL", decal, "  FILE=\"white.tga\"\n  MODEL=\"Coupe\"\n");
    Write(d + "CreateACar.ini", ini);
    for (const char* f : {"FA.BMP", "FB.BMP", "FC.BMP"}) Write(f, swtest::BitmapFontBmp(swtest::FixedPitchFont()));
    std::vector<uint8_t> mas;
    std::string error;
    ASSERT_TRUE(BuildMasArchive({{"WHITE.TGA", swtest::SolidTga(8, 8, 0xFFFFFFFFu), false}}, 0, mas, &error)) << error;
    WriteBytes(d + "paint.mas", mas);
    // The catalogue skins carry the word "1" where the player's has its own number. If a change of
    // make or style took over the catalogue's word, the number would turn from 86 into 1.
    for (const char* m : {"Coupe", "Sedan"})
      for (const char* s : {"Blue", "Red"}) {
        std::string file = std::string(m) + "_" + s + ".skn";
        // The cast is needed because tolower is undefined for negative values, which a plain char
        // may have.
        for (char& c : file) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        Write(d + file, Block("Skin", s,
                              std::string("  Model=\"") + m + "\"\n  Style=\"" + s + "\"\n" + Layers() +
                                  "  Decal=\"Flame\"\n" + Words("1", "Font A")));
      }
    Write(std::string(kSavedSkinsFolder) + "mine.skn",
          Block("Skin", "Red",
                std::string("  Model=\"") + model + "\"\n\n  Style=\"Red\"\n\n" + Layers() + Words(number, "Font A") +
                    "  Decal=\"Flame\"\n"));
    // Without this the skin in memory would outlive its files, and a loop would carry the colours
    // of one case into the next.
    gCreateACar.Unload();
  }
  // A designer page D and a picker page K on one layer; D is shown.
  void Pages() {
    OptionsLayerBase* l = Layer("L");
    designer_ = Page(l, "D");
    picker_ = Page(l, "K");
    // A page draws its gizmos over a background.
    PillowPicture("bg.tga", 800, 600, "solid:0,0,0");
    Background(designer_, "bg.tga");
    Background(picker_, "bg.tga");
    app_.PushLayer(l);
    Goto("D");
  }
  // One frame is run after the change, so that the page's entry and first paint are over when the
  // test looks at the result.
  void Goto(const char* page) {
    ASSERT_NE(app_.GotoPage(page, 0), 0) << page;
    Step(-1, -1, -1);
  }
  // Place puts the gizmo on page_, so that is switched first. It stays switched, and a later Place
  // without On goes to the same page.
  template <class G>
  G* On(OptionsPage* p, G* g, int32_t x, int32_t y, int32_t w, int32_t h,
        std::vector<BaseGizmo::OffsetPoint> points = {}) {
    page_ = p;
    return Place(g, x, y, w, h, std::move(points));
  }
  // The caption holds the number of the layer or word, so it is what binds the button. The result
  // is null if the type name does not lead to a paint colour button.
  static PaintColourButton* Colour(const char* type, const char* caption) {
    auto* b = dynamic_cast<PaintColourButton*>(CreateGizmoOfType(FindGizmoType(type)));
    if (b) b->captions[0].Assign(caption);
    return b;
  }
  static PaintPicker* Picker(const char* type) {
    return dynamic_cast<PaintPicker*>(CreateGizmoOfType(FindGizmoType(type)));
  }
  // A click (press, then release) at the layout point.
  void Click(int32_t x, int32_t y) {
    Step(x, y, 1);
    Step(x, y, 0);
  }
  // Asks the car itself rather than a button, so that a change to a layer that no button covers is
  // noticed too.
  static std::vector<int32_t> LayerColours() {
    std::vector<int32_t> out;
    for (int32_t i = 0; i < gCreateACar.LayerCount(); ++i) out.push_back(gCreateACar.GetLayerColor(i));
    return out;
  }

  OptionsPage* designer_ = nullptr;
  OptionsPage* picker_ = nullptr;
};

TEST_F(PaintDesigner, ColourButtonsReadAndSetTheirLayerOrWord) {
  // Nothing has loaded the skin at this point, so a count of 4 also shows that asking for it loads
  // it.
  ASSERT_EQ(gCreateACar.LayerCount(), 4);
  const char* kLayerType = "APP_Button_CreateACarColorSelect";
  const char* kWordType = "APP_Button_CreateACarColorSelectFont";
  // A layer caption must be a plain number from 0 to 3 with nothing around it; 4294967298 is 2 to
  // the 32nd plus 2 and would pass for layer 2 if it were cut to 32 bits. For words, 0 is the
  // number's face and another number means word 2, so 5 gives the same colour as 1. A colour of -1
  // means that there is none.
  const struct {
    const char* type;
    const char* caption;
    int32_t colour;
  } kCases[] = {
      {kLayerType, "0", kLayer[0]}, {kLayerType, "2", kLayer[2]}, {kLayerType, "3", kLayer[3]},
      {kLayerType, "4", -1},        {kLayerType, "7", -1},        {kLayerType, "-1", -1},
      {kLayerType, "x", -1},        {kLayerType, "", -1},         {kLayerType, "2x", -1},
      {kLayerType, " 2", -1},       {kLayerType, "4294967298", -1},
      {kWordType, "0", kWord[0]},   {kWordType, "1", kWord[2]},   {kWordType, "5", kWord[2]},
      {kWordType, "x", -1},         {kWordType, "", -1},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.type) + " \"" + c.caption + "\"");
    PaintColourButton* b = Colour(c.type, c.caption);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->GetColour(), c.colour);
    // Setting writes the same layer or word back and nothing else.
    std::vector<int32_t> layers = LayerColours();
    int32_t words[3] = {gCreateACar.GetWordColor(0), gCreateACar.GetWordColor(1), gCreateACar.GetWordColor(2)};
    const int32_t paint = static_cast<int32_t>(0xFF123456u);
    // The result tells whether there was something to set, which is the case exactly when a colour
    // could be read.
    EXPECT_EQ(b->SetColour(paint), c.colour != -1);
    if (c.colour != -1) {
      EXPECT_EQ(b->GetColour(), paint);
    }
    // For a word button this is the word's own index and not the number in the caption: captions
    // "1" and "5" both lead to word 2.
    const int32_t n = b->Index();
    if (c.colour != -1 && b->kind == PaintColourButton::kLayer) layers[static_cast<size_t>(n)] = paint;
    if (c.colour != -1 && b->kind == PaintColourButton::kWord) {
      words[n] = paint;
      if (n == 0) words[1] = paint;  // the shadow word follows the number's face
    }
    EXPECT_EQ(LayerColours(), layers);
    for (int32_t i = 0; i < 3; ++i) EXPECT_EQ(gCreateACar.GetWordColor(i), words[i]) << "word " << i;
    delete b;
    // The case has painted the car, so the files are written again and the skin dropped; otherwise
    // the next case would find the new colour.
    WriteDesigner();
  }
}

TEST_F(PaintDesigner, SwatchesCoverTheirRectangleInScreenPixels) {
  // Layout (100, 50) 40 x 20 and (300, 300) 101 x 33 on three screens, rounded.
  const struct {
    int w, h;
    int x, y, sw, sh;
  } kScreens[] = {{1024, 768, 128, 64, 51, 26}, {800, 600, 100, 50, 40, 20}, {640, 480, 80, 40, 32, 16}};
  std::string lines;
  for (const auto& s : kScreens) {
    SCOPED_TRACE(std::to_string(s.w) + "x" + std::to_string(s.h));
    ReopenScreen(s.w, s.h);
    // The two swatches read different fields, so two clearly different colours let the picture
    // check tell them apart. The one without alpha still has to come out solid.
    gColourPicking.picked = 0x00C08040u;  // a screen colour: no alpha
    gColourPicking.starting = static_cast<uint32_t>(kLayer[1]);
    PaintColourButton swatch(PaintColourButton::kSwatch), original(PaintColourButton::kSwatchOriginal);
    // The order is top, bottom, left, right: rows 50 to 70 and columns 100 to 140 make the 40 x 20
    // rectangle at (100, 50).
    swatch.SetRect(50, 70, 100, 140);
    original.SetRect(300, 333, 300, 401);
    // The entry turns the layout rectangle into pixels, so it comes after both the screen size and
    // the rectangle have been set.
    for (PaintColourButton* g : {&swatch, &original}) g->OnPageEnter();
    int x = 0, y = 0, w = 0, h = 0;
    swatch.swatch.GetPosition(&x, &y, nullptr);
    swatch.swatch.GetSize(&w, &h);
    EXPECT_EQ(std::vector<int>({x, y, w, h}), std::vector<int>({s.x, s.y, s.sw, s.sh}));
    // Black differs from both swatch colours, so pixels of those colours can come from the
    // swatches alone.
    FillScreen(0xFF000000u);
    int32_t t = 0, b = 0, l = 0, r = 0;
    swatch.Paint(t, b, l, r);
    original.Paint(t, b, l, r);
    const std::string png = "swatch" + std::to_string(s.w) + ".png";
    WriteScreenPng(png);
    lines += png + " " + std::to_string(s.w) + " " + std::to_string(s.h) + "\n";
  }
  // The list tells the script which picture belongs to which screen size. The script works out the
  // rectangles again for itself and compares the pixel count with the bounding box, so a hole or a
  // stray pixel fails as well.
  Write("screens.txt", lines);
  // Each swatch's pixels form exactly its rectangle: layout scaled and rounded.
  PythonCheck(R"(
def box(a, rgb):
    ys, xs = np.nonzero(np.all(a == rgb, axis=-1))
    assert len(xs) == (xs.max() - xs.min() + 1) * (ys.max() - ys.min() + 1), rgb
    return xs.min(), ys.min(), xs.max() - xs.min() + 1, ys.max() - ys.min() + 1
for line in open('screens.txt'):
    png, W, H = line.split()
    W, H = int(W), int(H)
    a = np.asarray(Image.open(png).convert('RGB')).astype(int)
    r = lambda v: int(np.floor(v + 0.5))
    want = lambda x, y, w, h: (r(x * W / 800), r(y * H / 600), r(w * W / 800), r(h * H / 600))
    assert box(a, (0xC0, 0x80, 0x40)) == want(100, 50, 40, 20), (png, box(a, (0xC0, 0x80, 0x40)))
    assert box(a, (0, 20, 0)) == want(300, 300, 101, 33), (png, box(a, (0, 20, 0)))
print('ok')
)");
}

// Layer buttons 1 and 2 and the number button on the designer page; the picker
// page's swatches and accept button.
class ColourPage : public PaintDesigner {
 protected:
  void SetUp() override {
    PaintDesigner::SetUp();
    Pages();
    layer1_ = On(designer_, Colour("APP_Button_CreateACarColorSelect", "1"), 100, 100, 40, 20);
    layer2_ = On(designer_, Colour("APP_Button_CreateACarColorSelect", "2"), 200, 100, 40, 20);
    number_ = On(designer_, Colour("APP_Button_CreateACarColorSelectFont", "0"), 300, 100, 40, 20);
    swatch_ = On(picker_, Colour("APP_Picture_ColorSelectSwatch", ""), 100, 400, 40, 20);
    original_ = On(picker_, Colour("APP_Picture_ColorSelectSwatchOriginal", ""), 200, 400, 40, 20);
    accept_ = On(picker_, CreateGizmoOfType(FindGizmoType("APP_Button_AcceptPaintShopColor")), 600, 500, 80, 30);
    for (BaseGizmo* g : std::initializer_list<BaseGizmo*>{layer1_, layer2_, number_, swatch_, original_, accept_})
      ASSERT_NE(g, nullptr);
    // Pages showed D while it was still empty. Showing it again gives the buttons their page
    // entry, which they need before they are clicked.
    Goto("D");
  }
  // The point lies inside the accept button, which spans 600 to 680 across and 500 to 530 down.
  void ClickAccept() { Click(620, 510); }

  PaintColourButton *layer1_ = nullptr, *layer2_ = nullptr, *number_ = nullptr, *swatch_ = nullptr,
                    *original_ = nullptr;
  BaseGizmo* accept_ = nullptr;
};

// The colour travels through gColourPicking: the release copies the layer's colour into picked and
// starting and marks the button, the chart changes picked, the accept button sets accepted, and
// the marked button takes the colour when its page is back. The second case leaves out the accept
// step alone.
TEST_F(ColourPage, AcceptedColourReachesTheCarOnce) {
  const uint32_t kPicked = 0x00ABCDEFu;
  const struct {
    const char* what;
    bool accept;
    std::vector<int32_t> layers;
  } kCases[] = {
      {"accepted", true, {kLayer[0], static_cast<int32_t>(0xFF000000u | kPicked), kLayer[2], kLayer[3]}},
      {"back without accepting", false, {kLayer[0], kLayer[1], kLayer[2], kLayer[3]}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    WriteDesigner();
    gBuilds = 0;
    CarDisplayRequest = 0;
    Click(110, 110);
    // Both fields start with the layer's colour, so returning at once would change nothing and the
    // original swatch has something to show.
    EXPECT_EQ(gColourPicking.picked, static_cast<uint32_t>(kLayer[1]));
    EXPECT_EQ(gColourPicking.starting, static_cast<uint32_t>(kLayer[1]));
    EXPECT_EQ(layer1_->picked, 1);
    Goto("K");
    EXPECT_EQ(swatch_->GetColour(), kLayer[1]);
    gColourPicking.picked = kPicked;  // as the chart gives it
    // The swatch follows picked as it is, without alpha, while the other one stays with the
    // starting colour.
    EXPECT_EQ(swatch_->GetColour(), static_cast<int32_t>(kPicked));
    EXPECT_EQ(original_->GetColour(), kLayer[1]);
    if (c.accept) ClickAccept();
    EXPECT_EQ(gColourPicking.accepted, c.accept ? 1 : 0);
    Goto("D");
    // The button adds full alpha before the colour goes to the car: 0x00ABCDEF becomes 0xFFABCDEF.
    EXPECT_EQ(LayerColours(), c.layers);
    EXPECT_EQ(gBuilds, c.accept ? 1 : 0);
    EXPECT_EQ(CarDisplayRequest, c.accept ? 1 : 0);
    // Both flags are cleared whether or not the colour was accepted. A mark left behind would let
    // a later acceptance, meant for another button, paint this layer too.
    EXPECT_EQ(gColourPicking.accepted, 0);
    EXPECT_EQ(layer1_->picked, 0);
    // Once: later frames and entries change nothing more.
    Step(-1, -1, -1, 3);
    // Going to the picker and back without a new release has to find neither an acceptance nor a
    // marked button.
    Goto("K");
    Goto("D");
    EXPECT_EQ(gBuilds, c.accept ? 1 : 0);
    EXPECT_EQ(LayerColours(), c.layers);
  }
}

// Two buttons are marked at the same time here, because without a page entry the first mark is not
// cleared. The mark alone therefore cannot decide who takes the colour; the later release must.
TEST_F(ColourPage, OnlyTheButtonReleasedLastTakesTheColour) {
  // The picker as a popup over the designer page: the page gets no entry between.
  const uint32_t kFirst = 0x00111111u, kSecond = 0x00222222u;
  Click(110, 110);
  gColourPicking.picked = kFirst;  // left without accepting
  Click(310, 110);                 // the number button
  EXPECT_EQ(layer1_->picked, 1);
  EXPECT_EQ(number_->picked, 1);
  gColourPicking.picked = kSecond;
  gColourPicking.accepted = 1;  // what the accept button does (its click is tested above)
  Step(-1, -1, -1, 2);          // the designer page paints
  // The layers are untouched although the first button is still marked when the page paints.
  EXPECT_EQ(LayerColours(), std::vector<int32_t>(std::begin(kLayer), std::end(kLayer)));
  EXPECT_EQ(gCreateACar.GetWordColor(0), static_cast<int32_t>(0xFF000000u | kSecond));
  // Word 1 takes the colour too, since it is the shadow that follows the number, and both changes
  // cost one rebuild.
  EXPECT_EQ(gCreateACar.GetWordColor(1), static_cast<int32_t>(0xFF000000u | kSecond));
  EXPECT_EQ(gCreateACar.GetWordColor(2), kWord[2]);
  EXPECT_EQ(gBuilds, 1);
  EXPECT_EQ(CarDisplayRequest, 1);
  EXPECT_EQ(gColourPicking.accepted, 0);
  // The swatch of the button shows the car's new colour in the drawn screen.
  const gfx::Image img = Screen();
  // The button covers 40 x 20 = 800 layout points. The limit of 700 leaves room for whatever else
  // is drawn over the swatch.
  EXPECT_GT(Count(img, kSecond, 300, 100, 340, 120), 700);
  EXPECT_EQ(Count(img, kSecond, 100, 100, 140, 120), 0);
}

TEST_F(PaintDesigner, WithoutADesignerNothingChanges) {
  // The two ways to have no car: the player's skin file is gone, or the file is there but the
  // designer refuses its settings.
  const struct {
    const char* what;
    const char* ini;  // CreateACar.ini, or null: no player skin
  } kCases[] = {{"no skin", nullptr}, {"designer cannot load", "COMPOSITEIMAGESIZE=8192\n"}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    if (c.ini) Write(std::string(kDesignerFolder) + "CreateACar.ini", c.ini);
    else ASSERT_EQ(std::remove(Path(std::string(kSavedSkinsFolder) + "mine.skn").c_str()), 0);
    gCreateACar.Unload();
    ASSERT_FALSE(gCreateACar.HasSkin());
    for (const char* type : {"APP_Button_CreateACarColorSelect", "APP_Button_CreateACarColorSelectFont"}) {
      PaintColourButton* b = Colour(type, "0");
      ASSERT_NE(b, nullptr);
      b->SetRect(100, 120, 100, 140);
      b->OnPageEnter();
      int32_t t = 0, bo = 0, l = 0, r = 0;
      b->Paint(t, bo, l, r);
      EXPECT_EQ(b->GetColour(), -1);
      // With no colour the button has -1, and read as an unsigned value that is opaque white, so
      // this is what the swatch carries.
      EXPECT_EQ(b->swatch.Colour(), 0xFFFFFFFFu);
      // This goes through the whole sequence of release, choice, acceptance and page entry, and it
      // must still neither rebuild nor ask for a new display.
      b->ReleaseHook();
      gColourPicking.picked = 0x123456u;
      gColourPicking.accepted = 1;
      b->OnPageEnter();
      EXPECT_EQ(gBuilds, 0);
      EXPECT_EQ(CarDisplayRequest, 0);
      delete b;
    }
    for (const char* type : {"APP_SpinBox_CreateACar_MakeSelect", "APP_SpinBox_CreateACar_StyleSelect",
                             "APP_SpinBox_CreateACar_NumberSelect", "APP_SpinBox_CreateACar_DecalsSelect",
                             "APP_SpinBox_CreateACar_FontSelect"}) {
      SCOPED_TRACE(type);
      PaintPicker* p = Picker(type);
      ASSERT_NE(p, nullptr);
      // The entry is where a picker looks for a skin. Finding none, it disables itself and shows
      // no text.
      p->OnPageEnter();
      EXPECT_EQ(p->IsDisabled(), 1);
      EXPECT_STREQ(p->GetText(), "");
      p->Step(GenericSpinBox::kNext);
      p->Step(GenericSpinBox::kPrevious);
      // The value -1 means that no rebuild is waiting. A step that started the delay here would
      // lead to a rebuild of a car that does not exist.
      EXPECT_EQ(p->delay_us, -1);
      delete p;
    }
    EXPECT_EQ(gBuilds, 0);
    // Brings the skin file back, so that the settings are the sole reason for failure in the
    // second case.
    WriteDesigner();
  }
}

// The five pickers on the designer page, each 100..500 wide with its text field
// 200..400 between the arrows, one under the other; a gizmo in the device-resource list.
class PickerPage : public PaintDesigner {
 protected:
  // The position in this array is the picker's number in the tests: 0 make, 1 style, 2 number, 3
  // decal, 4 font. Texts and Skin list their values in the same order, so the two can be compared.
  static constexpr const char* kTypes[5] = {
      "APP_SpinBox_CreateACar_MakeSelect", "APP_SpinBox_CreateACar_StyleSelect",
      "APP_SpinBox_CreateACar_NumberSelect", "APP_SpinBox_CreateACar_DecalsSelect",
      "APP_SpinBox_CreateACar_FontSelect"};
  void SetUp() override {
    PaintDesigner::SetUp();
    // No pixels are read here: the draws are recorded without rasterising them.
    gVornDevice.Device()->SetRasterise(false);
    Pages();
    for (int i = 0; i < 5; ++i) {
      // The two points are offsets from the gizmo's corner and bound the text field: 100 + 100 =
      // 200 and 100 + 300 = 400. The arrows take what is left on both sides, and Arrow clicks in
      // their middle at 150 and 450.
      pickers_[i] = On(designer_, Picker(kTypes[i]), 100, 100 + 50 * i, 400, 30, {{100, 0}, {300, 30}});
      ASSERT_NE(pickers_[i], nullptr) << kTypes[i];
    }
    page_ = designer_;
    // This gizmo writes a line when device resources are released, which is how the tests see a
    // release that the pickers cause.
    app_.RegisterResourceGizmo(Place(Gizmo("RES"), 0, 0, 1, 1, {}));
    Goto("D");
    // Drops the lines written during the set-up, so that counting starts from nothing.
    TakeLog();
  }
  // A click on picker i's arrow: '+' next, '-' previous.
  void Arrow(int i, char direction) { Click(direction == '+' ? 450 : 150, 115 + 50 * i); }
  // Taking the log also empties it, so the result is the number of releases since the log was last
  // taken.
  int Releases() {
    int n = 0;
    for (const std::string& line : TakeLog()) n += line == "Release:RES";
    return n;
  }
  std::vector<std::string> Texts() const {
    std::vector<std::string> out;
    for (const PaintPicker* p : pickers_) out.push_back(p->GetText());
    return out;
  }
  // A missing text becomes "(none)", because a null pointer cannot be turned into a string. It
  // also keeps "no decal" apart from an empty name.
  static std::vector<std::string> Skin() {
    auto text = [](const char* s) { return std::string(s ? s : "(none)"); };
    return {text(gCreateACar.SkinModel()), text(gCreateACar.SkinName()), text(gCreateACar.GetWordText()),
            text(gCreateACar.GetDecalName()), text(gCreateACar.GetWordFont())};
  }

  PaintPicker* pickers_[5] = {};
};

TEST_F(PickerPage, WithoutASkinThePageTriesTheLoadOncePerProfile) {
  // The only skin becomes another profile's own.
  ASSERT_EQ(swtest::RunCommand("mkdir -p '" + Path("Save/Eve") + "' && mv '" +
                               Path(std::string(kSavedSkinsFolder) + "mine.skn") + "' '" +
                               Path("Save/Eve/_createACar.skn") + "'"),
            0);
  // The skin loaded by the set-up would otherwise hide that its file has been moved.
  gCreateACar.Unload();
  // Earlier loads are in the counter as well, so the test compares differences.
  const int64_t before = gCreateACar.Raw().LoadAttempts();
  // Thirty frames without a skin cost one attempt, so the failure is remembered and the disk is
  // not read again with each paint.
  Step(-1, -1, -1, 30);
  EXPECT_EQ(gCreateACar.Raw().LoadAttempts() - before, 1);
  EXPECT_EQ(pickers_[0]->IsDisabled(), 1);
  // The new player's path makes the remembered failure void. The next attempt finds the moved
  // skin, and the pickers come back without the page being entered again.
  std::snprintf(gPlayerFile.path, sizeof gPlayerFile.path, "%s", "Save\\Eve\\Eve.PLR");
  Step(-1, -1, -1, 30);
  EXPECT_EQ(gCreateACar.Raw().LoadAttempts() - before, 2);
  EXPECT_EQ(pickers_[0]->IsDisabled(), 0);
  EXPECT_EQ(Texts()[0], "Coupe");
}

// The pickers work in two ways. Number, decal and font change the skin at the step, and the delay
// holds back the rebuild alone. Make and style change nothing but the shown text at first, release
// device resources, and exchange the skin when the delay is over. A make asks for display 2, the
// others for 1.
TEST_F(PickerPage, EachStepSetsItsChoiceAndOneRebuildFollows) {
  using Texts = std::vector<std::string>;
  const struct {
    const char* what;
    const char* model;   // the player skin's
    const char* number;
    int picker;
    std::string arrows;
    Texts shown;    // the picker's text after the steps
    Texts atStep;   // the skin after the steps
    Texts applied;  // the skin after the delay
    int releases;
    int32_t request;
  } kCases[] = {
      // The decals are the coupe's: a sedan has none.
      {"make up", "Coupe", "86", 0, "+", {"Sedan"}, {"Coupe", "Red", "86", "Flame", "Font A"},
       {"Sedan", "Red", "86", "(none)", "Font A"}, 1, 2},
      {"make in another case, down and wraps", "SEDAN", "86", 0, "-", {"Coupe"},
       {"SEDAN", "Red", "86", "(none)", "Font A"}, {"Coupe", "Red", "86", "Flame", "Font A"}, 1, 2},
      {"make not in the catalogue starts at 0", "Truck", "86", 0, "+", {"Sedan"},
       {"Truck", "Red", "86", "(none)", "Font A"}, {"Sedan", "Red", "86", "(none)", "Font A"}, 1, 2},
      {"style wraps", "Coupe", "86", 1, "+", {"Blue"}, {"Coupe", "Red", "86", "Flame", "Font A"},
       {"Coupe", "Blue", "86", "Flame", "Font A"}, 1, 1},
      {"number 86 up", "Coupe", "86", 2, "+", {"100"}, {"Coupe", "Red", "100", "Flame", "Font A"},
       {"Coupe", "Red", "100", "Flame", "Font A"}, 0, 1},
      {"number 53 down wraps", "Coupe", "53", 2, "-", {"199"}, {"Coupe", "Red", "199", "Flame", "Font A"},
       {"Coupe", "Red", "199", "Flame", "Font A"}, 0, 1},
      {"number not listed starts at 0", "Coupe", "7", 2, "+", {"56"}, {"Coupe", "Red", "56", "Flame", "Font A"},
       {"Coupe", "Red", "56", "Flame", "Font A"}, 0, 1},
      {"decal up twice", "Coupe", "86", 3, "++", {"Star"}, {"Coupe", "Red", "86", "Star", "Font A"},
       {"Coupe", "Red", "86", "Star", "Font A"}, 0, 1},
      {"font down wraps", "Coupe", "86", 4, "-", {"Font C"}, {"Coupe", "Red", "86", "Flame", "Font C"},
       {"Coupe", "Red", "86", "Flame", "Font C"}, 0, 1},
  };
  // Wrapping and starting points follow from the lists: 53 is the first number, so one down is the
  // last, 199, and the unlisted 7 counts as the first, so one up is 56. The decals go in file
  // order, which makes Star two steps from Flame.
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    WriteDesigner(c.model, c.number);
    // The page is entered again so that the pickers read the skin just written instead of keeping
    // the earlier case's choice.
    Goto("D");
    TakeLog();
    gBuilds = 0;
    CarDisplayRequest = 0;
    // The career's number is emptied first, so a right value below can come from this step alone.
    SetCareerCarNumber("");
    for (char a : c.arrows) Arrow(c.picker, a);
    EXPECT_EQ(Texts{pickers_[c.picker]->GetText()}, c.shown);
    EXPECT_EQ(Skin(), c.atStep);
    if (c.picker == 2) {
      EXPECT_STREQ(GetCareerCarNumber(), c.shown[0].c_str());
    }
    // Counted before the delay runs out, so the release belongs to the step and not to the
    // rebuild.
    EXPECT_EQ(Releases(), c.releases);
    EXPECT_EQ(gBuilds, 0);
    // A frame lasts a tenth of a second, so eleven of them pass the delay of one second.
    Step(-1, -1, -1, 11);
    EXPECT_EQ(Skin(), c.applied);
    EXPECT_EQ(gBuilds, 1);
    EXPECT_EQ(CarDisplayRequest, c.request);
    EXPECT_EQ(Texts{pickers_[c.picker]->GetText()}, c.shown);
    // The delay must be off after the rebuild; if it were still running, these frames could bring
    // a second one.
    Step(-1, -1, -1, 5);
    EXPECT_EQ(gBuilds, 1);
  }
}

TEST_F(PickerPage, ABurstOfStepsCostsOneRebuildASecondAfterTheLast) {
  EXPECT_EQ(Texts(), (std::vector<std::string>{"Coupe", "Red", "86", "Flame", "Font A"}));
  // Make stepped at t = 0.0, 0.4 and 0.8 s: Sedan, Coupe, Sedan.
  const int32_t start = Driver().frames;
  for (int i = 0; i < 3; ++i) {
    Step(450, 115, 1);
    Step(450, 115, 0, 3);
  }
  const int32_t last = start + 9;  // the count after the last press
  // Each step releases the resources at once, while the rebuild is still to come.
  EXPECT_EQ(Releases(), 3);
  EXPECT_STREQ(pickers_[0]->GetText(), "Sedan");
  // Checks frame by frame that nothing is built too early: frame 19 is at 1.8 s, exactly one
  // second after the last step, and must still be without a rebuild. Frame 20 brings it.
  while (Driver().frames < last + 11) {
    ASSERT_EQ(gBuilds, 0) << "frame " << Driver().frames - start;
    EXPECT_STREQ(gCreateACar.SkinModel(), "Coupe");
    Step(-1, -1, -1);
  }
  // At t = 1.9 s: the first frame more than a second after the last step.
  EXPECT_EQ(gBuilds, 1);
  EXPECT_STREQ(gCreateACar.SkinModel(), "Sedan");
  EXPECT_EQ(CarDisplayRequest, 2);
  // A make step and a style step together: each picker rebuilds once.
  gBuilds = 0;
  CarDisplayRequest = 0;
  // Red is the last of the two styles, so one up wraps to Blue. The make applied before has to
  // stay, which shows that the style is looked up within the current model.
  Arrow(1, '+');
  Step(-1, -1, -1, 11);
  EXPECT_EQ(gBuilds, 1);
  EXPECT_EQ(CarDisplayRequest, 1);
  EXPECT_STREQ(gCreateACar.SkinName(), "Blue");
  EXPECT_STREQ(gCreateACar.SkinModel(), "Sedan");
}

}  // namespace
