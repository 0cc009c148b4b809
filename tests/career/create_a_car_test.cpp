// The paint designer on the headless device over a small tree: the catalogue from
// CreateACar.ini and the templates, the player's skins, skin files read and
// written, the composite's passes, and the facade the front end and career use.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "career/create_a_car.h"
#include "career/career_data.h"
#include "career/career_participant.h"
#include "career/career_season.h"
#include "career/create_a_car_data.h"
#include "common/key_tree.h"
#include "common/owned_string.h"
#include "engine/bitmap.h"
#include "frontend/shared_texts.h"
#include "presentation/composite_texture.h"
#include "race/dynman.h"
#include "race/step_probe.h"
#include "race/vehicle_slot.h"
#include "shell/plrfile.h"
#include "tests/presentation/toolkit_fixture.h"
#include "tests/support/paint_fixture.h"

namespace {

using swtest::kDesignerFolder;
using swtest::kSavedSkinsFolder;

// Fixture for the tests below. It prepares the display, the file tree and the globals but does not
// load the designer, so a test calls gCreateACar.Load() itself once its files are as it wants
// them. The designer and the player file are globals, which is why tests that change the catalogue
// on disk call Unload before they load again.
class PaintTest : public ToolkitTest {
 protected:
  // The asserted tree write is fatal: when it fails, SetUp returns early and googletest does not
  // run the test body, so no test works on half a tree.
  void SetUp() override {
    ToolkitTest::SetUp();
    OpenDisplay();
    ASSERT_TRUE(swtest::WritePaintTree("", 128));
    // This path fixes the profile folder. The tests rely on it when they expect the player's own
    // skin at Save\Max\_createACar.skn and a bought car's skin at Save\Max\Fresh.skn.
    CopyBounded(gPlayerFile.path, "Save\\Max\\Max.PLR", sizeof gPlayerFile.path - 1);
    // Tracing is on because NamesOutsideTheTreeAndBounds reads its messages back through
    // TraceText.
    gTrace.ReadCommandLine("trace=1", "");
  }
  // Gives direct access to the data behind the facade, for state the facade does not return, such
  // as the orders and the loaded pictures.
  static CreateACarData& D() { return gCreateACar.Raw(); }
  // Needs a current skin, since it dereferences the pointer unchecked. Call it afresh after a load
  // or a change of model instead of keeping the reference, because currentSkin owns its skin and
  // may have been given another.
  static Skin& Current() { return *D().currentSkin; }
  void Config(const std::string& text) { Write(std::string(kDesignerFolder) + "CreateACar.ini", text); }
  std::string ConfigText() {
    std::string s;
    swtest::ReadFile(Path(std::string(kDesignerFolder) + "CreateACar.ini"), s);
    return s;
  }
  // The ARGB word at (x, y) of the finished composite.
  static uint32_t Pixel(int x, int y) {
    // A missing composite or a failed lock gives 0xDEADBEEF. Masked to its colour bits, as the
    // callers do, that is 0xADBEEF, which matches none of the colours they expect, so the failure
    // shows up as a wrong pixel.
    VornBitmap* b = gCreateACar.CompositeTexture();
    const uint8_t* bits = b ? b->Lock(0x100, 0) : nullptr;
    if (!bits) return 0xDEADBEEF;
    uint32_t v = 0;
    // Rows are pitch bytes apart, which may be more than four times the width, so the offset must
    // use the pitch: pixel (100, 100) lies at 100 * pitch + 400. The memcpy reads the word without
    // any demand on alignment.
    std::memcpy(&v, bits + static_cast<size_t>(y) * static_cast<size_t>(b->pitch) + 4 * static_cast<size_t>(x), 4);
    b->Unlock(0);
    return v;
  }
};

// A template because layers, decals and words are lists of different types that share an Order
// field. The result keeps the list's sequence, which is file order and not drawing order, so a
// case can expect {12, 10}.
template <typename T>
std::vector<int32_t> Orders(const std::vector<std::unique_ptr<T>>& list) {
  std::vector<int32_t> out;
  for (const auto& i : list) out.push_back(i->Order);
  return out;
}

// The side is rounded up to a power of two: 300 gives 512, 512 stays, 513 gives 1024. Zero and
// negative sizes give 1, and a missing line gives 512. The sizes 8192 and 2147483647 make Load
// fail.
TEST_F(PaintTest, CompositeSideFromTheCatalogue) {
  const std::string base = ConfigText();
  const std::string first = "COMPOSITEIMAGESIZE=300\n";
  // The replace below needs this line in the file: with npos as the position, std::string::replace
  // throws.
  ASSERT_NE(base.find(first), std::string::npos);
  const struct {
    const char* line;
    bool ok;
    int32_t side;
  } kCases[] = {
      {"COMPOSITEIMAGESIZE=300\n", true, 512},   {"CompositeImageSize=512\n", true, 512},
      {"COMPOSITEIMAGESIZE=513\n", true, 1024},  {"COMPOSITEIMAGESIZE=0\n", true, 1},
      {"COMPOSITEIMAGESIZE=-7\n", true, 1},      {"", true, 512},
      {"COMPOSITEIMAGESIZE=8192\n", false, 0},   {"COMPOSITEIMAGESIZE=2147483647\n", false, 0},
  };
  // Each case edits a fresh copy of the base text, so the cases don't build on each other. The
  // file is written before Unload and Load, which then read it anew.
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.line);
    std::string text = base;
    text.replace(text.find(first), first.size(), c.line);
    Config(text);
    gCreateACar.Unload();
    EXPECT_EQ(gCreateACar.Load(), c.ok);
    // A failed load leaves no composite, which counts here as side 0, so the failing rows go
    // through the same two checks as the others.
    EXPECT_EQ(D().composite ? D().composite->WorkingWidth() : 0, c.side);
    EXPECT_EQ(D().composite ? D().composite->WorkingHeight() : 0, c.side);
    if (!c.ok) {
      // A refused size must leave nothing behind from a half-finished load: no lists, no skin and
      // no composite.
      EXPECT_TRUE(D().fonts.empty() && D().models.empty() && D().decals.empty() && D().skinFiles.empty());
      EXPECT_EQ(D().currentSkin, nullptr);
      EXPECT_EQ(gCreateACar.CompositeTexture(), nullptr);
    }
  }
}

TEST_F(PaintTest, CatalogueFontsDecalsAndTemplates) {
  ASSERT_TRUE(gCreateACar.Load());
  // A font that does not load is dropped; its base name is the file's without extension.
  EXPECT_EQ(gCreateACar.FontCount(), 1);
  EXPECT_STREQ(gCreateACar.FontName(0), "Number Font");
  EXPECT_EQ(gCreateACar.FontName(1), nullptr);
  EXPECT_STREQ(gCreateACar.FontBaseName("Number Font"), "NUMFONT");
  EXPECT_EQ(gCreateACar.FontBaseName("Missing Font"), nullptr);
  EXPECT_EQ(gCreateACar.FontBaseName(nullptr), nullptr);
  // A font with a name but no base name, added by hand, answers an empty string, while an unknown
  // name answers null. Callers can tell the two apart.
  D().fonts.push_back(std::make_unique<CreateACarFont>());
  D().fonts.back()->Name.Assign("Bare");
  EXPECT_STREQ(gCreateACar.FontBaseName("Bare"), "");
  // Decals without a file are skipped; the skin's model picks its decals.
  ASSERT_EQ(D().decals.size(), 3u);
  EXPECT_EQ(D().decals[0]->Type, SkinItem::kDecal);
  EXPECT_EQ(D().decals[0]->Order, 10);
  EXPECT_STREQ(D().decals[2]->File.CStr(), "flame_s.tga");
  EXPECT_STREQ(gCreateACar.SkinModel(), "Coupe");
  // The catalogue holds three decals, but the third is the Sedan's Flame, so the Coupe counts two.
  // Indexes passed to DecalName run over this filtered list and not over D().decals.
  EXPECT_EQ(gCreateACar.DecalCount(), 2);
  EXPECT_STREQ(gCreateACar.DecalName(0), "Flame");
  EXPECT_STREQ(gCreateACar.DecalName(1), "Bolt");
  EXPECT_EQ(gCreateACar.DecalName(2), nullptr);
  EXPECT_EQ(gCreateACar.DecalName(-1), nullptr);
  // Two templates of one model: one model, its styles in file-name order; a
  // template without MODEL is skipped.
  EXPECT_EQ(gCreateACar.ModelCount(), 2);
  EXPECT_STREQ(gCreateACar.ModelName(0), "Coupe");
  EXPECT_STREQ(gCreateACar.ModelName(1), "Sedan");
  EXPECT_EQ(gCreateACar.ModelName(2), nullptr);
  EXPECT_EQ(gCreateACar.StyleCount(), 2);
  EXPECT_STREQ(gCreateACar.StyleName(0), "Blue");
  EXPECT_STREQ(gCreateACar.StyleName(1), "Red");
  EXPECT_EQ(gCreateACar.StyleName(2), nullptr);
  // The std::string on the right makes this a comparison of contents; two plain character pointers
  // would be compared by address. Style 1 of the Coupe is Red, so its entry has to be the red
  // template.
  EXPECT_EQ(D().models[0]->styleFiles[1].CStr(), std::string("Season04\\Vehicles\\CreateACar\\coupe_red.skn"));
  EXPECT_EQ(D().masFiles.size(), 1u);

  // A "}" on the top level ends the file.
  std::string text = ConfigText();
  // The brace goes in front of the Bolt entry, so Bolt and the Sedan's Flame after it are no
  // longer read, and one decal of three is left.
  text.insert(text.find("DECAL=\"Bolt\""), "}\n");
  Config(text);
  gCreateACar.Unload();
  ASSERT_TRUE(gCreateACar.Load());
  EXPECT_EQ(gCreateACar.DecalCount(), 1);
  EXPECT_EQ(D().decals.size(), 1u);

  // No CreateACar.ini is no error: the default side, an empty catalogue.
  ASSERT_EQ(std::remove(Path(std::string(kDesignerFolder) + "CreateACar.ini").c_str()), 0);
  gCreateACar.Unload();
  ASSERT_TRUE(gCreateACar.Load());
  EXPECT_EQ(D().composite->WorkingWidth(), 512);
  EXPECT_EQ(gCreateACar.FontCount(), 0);
  EXPECT_EQ(gCreateACar.DecalCount(), 0);
  // The models survive without CreateACar.ini because they come from the template skins and not
  // from the catalogue file.
  EXPECT_EQ(gCreateACar.ModelCount(), 2);
}

// Checks which skin becomes current. The career car's skin wins over the profile's own skin, which
// wins over the saved skins. With none of them, Load answers false and the facade has to cope
// without a skin.
TEST_F(PaintTest, ThePlayersSkinsAndAnEmptyDesigner) {
  const std::string saved = kSavedSkinsFolder;
  // The cases build on each other, so their order matters. The first adds a.skn beside the tree's
  // mine.skn, giving two files. The second adds the profile's skin, and the list shrinks to that
  // one although both saved skins are still there. The third removes all three files.
  const struct {
    const char* what;
    std::vector<std::pair<std::string, std::string>> files;  // extra files, "" content removes
    size_t skinFiles;
    const char* current;
  } kCases[] = {
      {"the saved skins by name, the first current",
       {{saved + "a.skn", "Skin=\"Blue\"\n{\n  Model=\"Sedan\"\n}\n"}}, 2, "Save\\__CreateACar\\a.skn"},
      {"the profile's own skin first",
       {{"Save/Max/_createACar.skn", "Skin=\"Red\"\n{\n  Model=\"Sedan\"\n}\n"}}, 1, "Save\\Max\\_createACar.skn"},
      {"no skin anywhere",
       {{saved + "mine.skn", ""}, {saved + "a.skn", ""}, {"Save/Max/_createACar.skn", ""}}, 0, nullptr},
  };
  // The career's car: its skin comes first while the file exists.
  auto player = std::make_unique<CareerParticipant>();
  player->IsPlayer = true;
  player->careerData = std::make_unique<CareerData>();
  player->careerData->cars.push_back(std::make_unique<CareerCar>());
  player->careerData->cars.back()->Name = "Thunder";
  // PlayerCarSkinPath needs a player with a current car to name a file; index 0 is the one car
  // added above.
  player->careerData->currentCar = 0;
  // The career takes ownership here, so player is null from now on.
  ASSERT_TRUE(gPlayerFile.Career().AddParticipant(std::move(player)));
  char career[256] = {};
  ASSERT_TRUE(gPlayerFile.Career().PlayerCarSkinPath(career, sizeof career));
  std::string career_file = career;
  // The copy gets forward slashes for the test's own file helpers, while career keeps its
  // backslashes for the comparison with FileName below.
  for (char& ch : career_file)
    if (ch == '\\') ch = '/';
  Write(career_file, "Skin=\"Red\"\n{\n  Model=\"Sedan\"\n}\n");
  gCreateACar.Unload();
  ASSERT_TRUE(gCreateACar.Load());
  EXPECT_STREQ(Current().FileName.CStr(), career);
  // The saved mine.skn is not listed as well: a skin that takes precedence stands alone in the
  // list.
  EXPECT_EQ(D().skinFiles.size(), 1u);
  // The car stays in the career for the cases below. With its file gone, it must no longer decide
  // the current skin.
  ASSERT_EQ(std::remove(Path(career_file).c_str()), 0);

  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    for (const auto& f : c.files)
      if (f.second.empty()) std::remove(Path(f.first).c_str());
      else Write(f.first, f.second);
    gCreateACar.Unload();
    EXPECT_EQ(gCreateACar.Load(), c.current != nullptr);
    EXPECT_EQ(D().skinFiles.size(), c.skinFiles);
    if (c.current) {
      ASSERT_TRUE(gCreateACar.HasSkin());
      EXPECT_STREQ(Current().FileName.CStr(), c.current);
      EXPECT_STREQ(gCreateACar.SkinModel(), "Sedan");
    }
  }
  // Nothing to paint: every query answers null, 0 or -1 and every setter false.
  EXPECT_FALSE(gCreateACar.HasSkin());
  EXPECT_EQ(gCreateACar.ModelCount(), 0);
  EXPECT_EQ(gCreateACar.StyleCount(), 0);
  EXPECT_EQ(gCreateACar.DecalCount(), 0);
  EXPECT_EQ(gCreateACar.FontCount(), 0);
  EXPECT_EQ(gCreateACar.LayerCount(), 0);
  EXPECT_EQ(gCreateACar.ModelName(0), nullptr);
  EXPECT_EQ(gCreateACar.SkinModel(), nullptr);
  EXPECT_EQ(gCreateACar.SkinName(), nullptr);
  EXPECT_EQ(gCreateACar.GetWordText(), nullptr);
  EXPECT_EQ(gCreateACar.GetWordFont(), nullptr);
  EXPECT_EQ(gCreateACar.GetDecalName(), nullptr);
  EXPECT_EQ(gCreateACar.GetLayerColor(0), -1);
  EXPECT_EQ(gCreateACar.GetWordColor(0), -1);
  EXPECT_EQ(gCreateACar.CompositeTexture(), nullptr);
  EXPECT_EQ(gCreateACar.SponsorStampFile(0), nullptr);
  EXPECT_EQ(gCreateACar.FontBaseName("Number Font"), nullptr);
  EXPECT_FALSE(gCreateACar.SetLayerColor(0, 1));
  EXPECT_FALSE(gCreateACar.SetWordColor(0, 1));
  EXPECT_FALSE(gCreateACar.SetSponsorStamp("sponsor.tga", 1));
  EXPECT_FALSE(gCreateACar.SetDecal("Flame"));
  EXPECT_FALSE(gCreateACar.SelectModel("Sedan"));
  EXPECT_FALSE(gCreateACar.SelectStyle("Red"));
  EXPECT_FALSE(gCreateACar.BuildComposite());
  EXPECT_FALSE(gCreateACar.BuildCompositeFile(nullptr));
  EXPECT_FALSE(gCreateACar.LoadSkin("Season04\\Vehicles\\CreateACar\\coupe_red.skn"));
  // This has no result to check; the call just has to return when there is no skin.
  gCreateACar.ClearSponsorStamps();
}

TEST_F(PaintTest, ReadingSkinFiles) {
  // The catalogue has to be loaded first, because a Decal line in a skin file is looked up by name
  // among the catalogue's decals for the skin's model.
  ASSERT_TRUE(gCreateACar.Load());
  // A layer's order is its position in the file, and a decal layer takes 10 without closing the
  // gap: a, b, c, d give 0, 10, 2, 3. A catalogue decal also takes 10. Stamps and words draw from
  // one counter: word 11, stamp 12, word 13, with the Bolt between them still at 10. The mixed
  // case of the keys shows that they are matched without regard to case.
  const struct {
    const char* what;
    const char* text;
    std::vector<int32_t> layers, decals, words;
    std::vector<const char*> decalFiles;
  } kCases[] = {
      {"three layers count from 0; a decal layer takes 10",
       "Skin=\"S\"\n{\nLayer=\"a\"\n{\n}\nLAYER=\"b\"\n{\nTYPE=\"DECAL\"\nNAME=\"Stripe\"\n}\nlayer=\"c\"\n{\n}\n"
       "Layer=\"d\"\n{\nType=\"detail\"\n}\n}\n",
       {0, 10, 2, 3}, {}, {}, {}},
      {"stamps and words share the orders from 11",
       "Skin=\"S\"\n{\nModel=\"Coupe\"\nWord=\"1\"\n{\n}\nStamp=\"st.tga\"\nDecal=\"Bolt\"\nWord=\"2\"\n{\n}\n"
       "Layer=\"a\"\n{\n}\n}\n",
       {0}, {12, 10}, {11, 13}, {"st.tga", "bolt.tga"}},
      {"a decal before the model finds none",
       "Skin=\"S\"\n{\nDecal=\"Flame\"\nModel=\"Coupe\"\nDecal=\"Flame\"\nDecal=\"Nothing\"\n}\n", {}, {10}, {},
       {"flame.tga"}},
      {"a decal of the skin's model", "Skin=\"S\"\n{\nModel=\"Sedan\"\nDecal=\"Flame\"\nDecal=\"Bolt\"\n}\n", {}, {10},
       {}, {"flame_s.tga"}},
      {"a top-level } ends the file", "Skin=\"S\"\n{\nLayer=\"a\"\n{\n}\n}\nLayer=\"b\"\n{\n}\n", {0}, {}, {}, {}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    Write("Save/t.skn", c.text);
    // ReadSkin hands back a separate skin owned by the caller; it does not become the designer's
    // current one.
    std::unique_ptr<Skin> s = D().ReadSkin("Save\\t.skn");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(Orders(s->layers), c.layers);
    EXPECT_EQ(Orders(s->decals), c.decals);
    EXPECT_EQ(Orders(s->words), c.words);
    // The names are copied into strings so that the vectors compare by text and not by pointer.
    std::vector<std::string> files, want(c.decalFiles.begin(), c.decalFiles.end());
    for (const auto& d : s->decals) files.push_back(d->File.CStr());
    EXPECT_EQ(files, want);
  }
  // The values of each entry.
  Write("Save/t.skn",
        "skin=\"Style \"\n{\nMODEL=\"Coupe\"\nStyle=\"Blue\"\nMASFile=\"paint.mas\"\nAlphaStamp=\"alpha.tga\"\n"
        "Layer=\"white.tga\"\n{\nColor=(255, 0, 128)\nType=\"Sponsor\"\n}\n"
        "Word=\"86\"\n{\nFont=\"Number Font\"\nColor=(0,0,255)\nPos=(0.1, 0.25)\nOri=(12.5)\nSize=(0.5, 0.2)\n}\n}\n");
  std::unique_ptr<Skin> s = D().ReadSkin("Save\\t.skn");
  ASSERT_NE(s, nullptr);
  // The trailing space inside the quotes belongs to the name and is kept.
  EXPECT_STREQ(s->SkinName.CStr(), "Style ");
  EXPECT_STREQ(s->Model.CStr(), "Coupe");
  EXPECT_STREQ(s->Style.CStr(), "Blue");
  ASSERT_EQ(s->masFiles.size(), 1u);
  EXPECT_STREQ(s->alphaStamp.File.CStr(), "alpha.tga");
  EXPECT_NE(s->alphaStamp.picture, nullptr);
  ASSERT_EQ(s->layers.size(), 1u);
  // The file gives red, green and blue; the reader sets alpha to 255. So (255, 0, 128) becomes FF
  // FF 00 80.
  EXPECT_EQ(static_cast<uint32_t>(s->layers[0]->Colour), 0xFFFF0080u);
  EXPECT_EQ(s->layers[0]->Type, SkinItem::kSponsor);
  EXPECT_NE(s->layers[0]->picture, nullptr);  // loaded from the skin's archive
  ASSERT_EQ(s->words.size(), 1u);
  const SkinWord& w = *s->words[0];
  EXPECT_STREQ(w.Text.CStr(), "86");
  EXPECT_STREQ(w.Font.CStr(), "Number Font");
  EXPECT_EQ(static_cast<uint32_t>(w.Colour), 0xFF0000FFu);
  EXPECT_FLOAT_EQ(w.PosX, 0.1f);
  EXPECT_FLOAT_EQ(w.PosY, 0.25f);
  EXPECT_FLOAT_EQ(w.Orientation, 12.5f);
  EXPECT_FLOAT_EQ(w.SizeX, 0.5f);
  EXPECT_FLOAT_EQ(w.SizeY, 0.2f);
  // The skin's archive was opened to load its pictures and must be closed again by the time
  // ReadSkin returns.
  EXPECT_EQ(VornEngine::ArchiveCount(), 0);
  EXPECT_EQ(D().ReadSkin("Save\\none.skn"), nullptr);
}

TEST_F(PaintTest, LoadingTheCurrentSkinAgainReadsNothing) {
  ASSERT_TRUE(gCreateACar.Load());
  EXPECT_STREQ(GetCareerCarNumber(), "86");  // the first skin's word went to the front end
  EXPECT_STREQ(gCreateACar.GetWordText(), "86");
  // A marker text: if the load below passed the skin's word to the front end again, it would be
  // overwritten.
  SetCareerCarNumber("untouched");
  // The file on disk now says 7 while the skin in memory still says 86, so the checks below can
  // tell a fresh read from a skipped one.
  Write(std::string(kSavedSkinsFolder) + "mine.skn", "Skin=\"X\"\n{\nWord=\"7\"\n{\n}\n}\n");
  // The same path in other letter case counts as the same file. The call answers true and leaves
  // the skin in memory alone, with any edits made to it.
  EXPECT_TRUE(gCreateACar.LoadSkin("SAVE\\__createacar\\MINE.SKN"));
  EXPECT_STREQ(gCreateACar.GetWordText(), "86");
  EXPECT_STREQ(GetCareerCarNumber(), "untouched");
  EXPECT_TRUE(gCreateACar.LoadSkin("Season04\\Vehicles\\CreateACar\\sedan_red.skn"));
  EXPECT_STREQ(gCreateACar.SkinModel(), "Sedan");
  EXPECT_STREQ(GetCareerCarNumber(), "1");
  // A failed load must not cost the player the current skin: the Sedan loaded before stays in
  // place.
  EXPECT_FALSE(gCreateACar.LoadSkin("Save\\none.skn"));
  EXPECT_STREQ(gCreateACar.SkinModel(), "Sedan");
}

// Typed by hand from the file layout.
const char kWritten[] =
    "Skin=\"Red\"\n"
    "{\n"
    "  Model=\"Coupe\"\n"
    "\n"
    "  Style=\"Red Style\"\n"
    "\n"
    "  MASFile=\"paint.mas\"\n"
    "  MASFile=\"more.mas\"\n"
    "\n"
    "  Layer=\"white.tga\"\n"
    "  {\n"
    "    Color=(255, 0, 128)\n"
    "  }\n"
    "\n"
    "  Layer=\"bolt.tga\"\n"
    "  {\n"
    "    Color=(255, 255, 255)\n"
    "  }\n"
    "\n"
    "  Word=\"86\"\n"
    "  {\n"
    "    Font=\"Number Font\"\n"
    "    Color=(0, 0, 255)\n"
    "    Pos=(0.10, 0.25)\n"
    "    Ori=(-12.50)\n"
    "    Size=(0.50, 0.20)\n"
    "  }\n"
    "\n"
    "  Decal=\"Flame\"\n"
    "  Stamp=\"stamp.tga\"\n"
    "  AlphaStamp=\"alpha.tga\"\n"
    "}\n";

TEST_F(PaintTest, WritingSkinFiles) {
  ASSERT_TRUE(gCreateACar.Load());
  Write("Save/fixture.skn", kWritten);
  ASSERT_TRUE(gCreateACar.LoadSkin("Save\\fixture.skn"));
  std::string out;
  // Read and written back, the fixture comes back byte for byte; a preview's
  // sponsor stamps are not written.
  ASSERT_TRUE(gCreateACar.SetSponsorStamp("sponsor.tga", 2));
  ASSERT_TRUE(D().WriteSkinFile("Save\\out.skn"));
  ASSERT_TRUE(swtest::ReadFile(Path("Save/out.skn"), out));
  // The match also pins the format: two decimals for positions, angles and sizes, none for
  // colours, and the blank lines between the groups.
  EXPECT_EQ(out, kWritten);
  ASSERT_TRUE(gCreateACar.LoadSkin("Save\\out.skn"));
  EXPECT_EQ(gCreateACar.SponsorStampFile(2), nullptr);
  // The catalogue decal and the skin's own stamp come back; the sponsor stamp was never in the
  // file.
  EXPECT_EQ(Current().decals.size(), 2u);

  // Without an alpha stamp no line; a quote in a text is written as a single quote;
  // a colour of none is white.
  Current().alphaStamp.File.Assign("");
  // As a 32-bit word, -1 has all bits set, which in ARGB is opaque white, so the file gets (255,
  // 255, 255).
  Current().layers[0]->Colour = -1;
  // A double quote inside the text would end the quoted value early when the file is read back,
  // hence the replacement in the written line.
  gCreateACar.SetWordText("8\"6");
  ASSERT_TRUE(gCreateACar.BuildCompositeFile("Save\\quoted.skn"));
  EXPECT_STREQ(Current().FileName.CStr(), "Save\\out.skn");  // a write elsewhere keeps the skin's own file
  ASSERT_TRUE(swtest::ReadFile(Path("Save/quoted.skn"), out));
  EXPECT_EQ(out.find("AlphaStamp"), std::string::npos);
  EXPECT_NE(out.find("  Word=\"8'6\"\n"), std::string::npos) << out;
  EXPECT_NE(out.find("  Layer=\"white.tga\"\n  {\n    Color=(255, 255, 255)\n"), std::string::npos) << out;
  // The composite went to the saved-skins folder.
  EXPECT_TRUE(swtest::ReadFile(Path(std::string(kSavedSkinsFolder) + "_createACar.tga"), out));
  // An 18-byte TGA header and four bytes for each pixel: 18 + 1,048,576 = 1,048,594 bytes. The
  // side is 512 because the catalogue's 300 is rounded up.
  EXPECT_EQ(out.size(), 18u + 512u * 512u * 4u);
  // BuildComposite writes the skin's own file.
  ASSERT_TRUE(gCreateACar.BuildComposite());
  ASSERT_TRUE(swtest::ReadFile(Path("Save/out.skn"), out));
  EXPECT_NE(out.find("  Word=\"8'6\"\n"), std::string::npos);
  // A file that cannot be written leaves the old one whole.
  Current().FileName.Assign("Save\\nofolder\\x.skn");
  EXPECT_FALSE(gCreateACar.BuildComposite());
}

TEST_F(PaintTest, PassesDrawByOrderWithArchivesOpenOnlyMeanwhile) {
  ASSERT_TRUE(gCreateACar.Load());
  // In file order the plain layer after the decal layer (order 10) would end on
  // top; by passes the decal layer does, then the sponsor stamp above every order.
  Write("Save/order.skn",
        "Skin=\"S\"\n{\nModel=\"Coupe\"\nLayer=\"white.tga\"\n{\nColor=(255, 0, 0)\n}\n"
        "Layer=\"white.tga\"\n{\nType=\"DECAL\"\nColor=(0, 255, 0)\n}\nLayer=\"bolt.tga\"\n{\n}\n}\n");
  ASSERT_TRUE(gCreateACar.LoadSkin("Save\\order.skn"));
  // The three layers have the orders 0, 10 and 2, so the passes must run up to 10 although there
  // are just three items.
  EXPECT_EQ(D().MaxOrder(), 10);
  // Empties the log so that the count below belongs to this build alone.
  swtest::ClearDrawLog();
  ASSERT_TRUE(D().BuildCompositeLayers());
  // One polygon for each layer; the orders with nothing in them draw nothing.
  EXPECT_EQ(swtest::PolygonDraws(), 3);
  // Red is drawn at 0, the bolt at 2 and green at 10, so green ends on top. The mask drops alpha,
  // which is not under test here.
  EXPECT_EQ(Pixel(100, 100) & 0xFFFFFF, 0x00FF00u);
  EXPECT_EQ(VornEngine::ArchiveCount(), 0);
  ASSERT_TRUE(gCreateACar.SetSponsorStamp("sponsor.tga", 3));
  // A new sponsor stamp gets MaxOrder() + 1, here 10 + 1, which puts it above the decal layer.
  EXPECT_EQ(Current().decals.back()->Order, 11);
  ASSERT_TRUE(D().BuildCompositeLayers());
  EXPECT_EQ(Pixel(100, 100) & 0xFFFFFF, 0x405060u);
  // Without the archives mounted the pictures would not load: the catalogue's
  // archive is what holds them.
  D().masFiles.clear();
  swtest::ClearDrawLog();
  ASSERT_TRUE(D().BuildCompositeLayers());
  EXPECT_EQ(swtest::PolygonDraws(), 0);
}

TEST_F(PaintTest, TheDesignersOperations) {
  ASSERT_TRUE(gCreateACar.Load());
  // Seven entries run from 53 to 86, followed by 100 to 199: 7 + 100 = 107. From index 7 on the
  // number is n + 93, so 50 gives 143 and 106 gives 199.
  EXPECT_EQ(gCreateACar.NumberCount(), 107);
  const struct {
    int32_t n;
    const char* text;
  } kNumbers[] = {{0, "53"}, {1, "56"}, {6, "86"}, {7, "100"}, {50, "143"}, {106, "199"}, {107, nullptr}, {-1, nullptr}};
  for (const auto& c : kNumbers) {
    const char* t = gCreateACar.NumberText(c.n);
    EXPECT_EQ(t ? std::string(t) : "null", c.text ? c.text : "null") << c.n;
  }

  ASSERT_TRUE(gCreateACar.LoadSkin("Season04\\Vehicles\\CreateACar\\coupe_red.skn"));
  // Word colour 0 also sets word 1; word colour 1 only word 1.
  EXPECT_TRUE(gCreateACar.SetWordColor(0, 0x11));
  EXPECT_EQ(gCreateACar.GetWordColor(0), 0x11);
  EXPECT_EQ(gCreateACar.GetWordColor(1), 0x11);
  // To give the two words different colours, set colour 0 first and colour 1 after it; the other
  // way round, setting 0 would overwrite word 1.
  EXPECT_TRUE(gCreateACar.SetWordColor(1, 0x22));
  EXPECT_EQ(gCreateACar.GetWordColor(0), 0x11);
  EXPECT_EQ(gCreateACar.GetWordColor(1), 0x22);
  EXPECT_FALSE(gCreateACar.SetWordColor(2, 0x33));
  EXPECT_EQ(gCreateACar.GetWordColor(2), -1);
  // Layers.
  EXPECT_EQ(gCreateACar.LayerCount(), 2);
  // The template's (10, 20, 30) with full alpha, read as ARGB: 0A, 14 and 1E in hex.
  EXPECT_EQ(static_cast<uint32_t>(gCreateACar.GetLayerColor(0)), 0xFF0A141Eu);
  EXPECT_TRUE(gCreateACar.SetLayerColor(1, 0x44));
  EXPECT_EQ(gCreateACar.GetLayerColor(1), 0x44);
  EXPECT_FALSE(gCreateACar.SetLayerColor(2, 0x55));
  EXPECT_FALSE(gCreateACar.SetLayerColor(-1, 0x55));
  EXPECT_EQ(gCreateACar.GetLayerColor(2), -1);
  // Texts and fonts of every word; the setters answer false.
  EXPECT_FALSE(gCreateACar.SetWordText("143"));
  EXPECT_FALSE(gCreateACar.SetWordFont("Number Font"));
  EXPECT_STREQ(Current().words[1]->Text.CStr(), "143");
  EXPECT_STREQ(gCreateACar.GetWordFont(), "Number Font");
  // Sponsor stamps: one per location, a new one above every order; 0..9 only.
  const int32_t top = D().MaxOrder();
  EXPECT_TRUE(gCreateACar.SetSponsorStamp("a.tga", 2));
  EXPECT_TRUE(gCreateACar.SetSponsorStamp("sponsor.tga", 2));
  EXPECT_STREQ(gCreateACar.SponsorStampFile(2), "sponsor.tga");
  EXPECT_EQ(Current().decals.size(), 2u);
  // The second stamp replaced the first at location 2 and took the same order. Had the old one
  // counted, this would be top + 2, and there would be three decals.
  EXPECT_EQ(Current().decals.back()->Order, top + 1);
  EXPECT_NE(Current().decals.back()->picture, nullptr);
  EXPECT_TRUE(gCreateACar.SetSponsorStamp("sponsor.tga", 9));
  EXPECT_FALSE(gCreateACar.SetSponsorStamp("sponsor.tga", 10));
  EXPECT_FALSE(gCreateACar.SetSponsorStamp("sponsor.tga", -1));
  // A name that climbs out of the tree is refused before anything is stored, so location 4 stays
  // empty.
  EXPECT_FALSE(gCreateACar.SetSponsorStamp("..\\sponsor.tga", 4));
  EXPECT_EQ(gCreateACar.SponsorStampFile(4), nullptr);
  EXPECT_EQ(gCreateACar.SponsorStampFile(3), nullptr);
  gCreateACar.ClearSponsorStamps();
  EXPECT_EQ(gCreateACar.SponsorStampFile(2), nullptr);
  EXPECT_EQ(Current().decals.size(), 1u);
  // Decals of the current model.
  EXPECT_STREQ(gCreateACar.GetDecalName(), "Flame");
  EXPECT_TRUE(gCreateACar.SetDecal("Bolt"));
  EXPECT_STREQ(gCreateACar.GetDecalName(), "Bolt");
  EXPECT_STREQ(Current().decals[0]->File.CStr(), "bolt.tga");
  // An unknown decal answers false and leaves the one already chosen.
  EXPECT_FALSE(gCreateACar.SetDecal("Nothing"));
  EXPECT_STREQ(gCreateACar.GetDecalName(), "Bolt");

  // Another model: its template, this skin's colours, texts and decal by name,
  // and the skin's own file.
  const std::string file = Current().FileName.CStr();
  // Bolt was chosen above, but the Sedan has no Bolt. Flame exists for both models, so it can be
  // carried over by name to the Sedan's own picture.
  gCreateACar.SetDecal("Flame");
  // Choosing the model already in use answers false, just like an unknown model. SelectStyle
  // differs: the current style is accepted there.
  EXPECT_FALSE(gCreateACar.SelectModel("Coupe"));
  EXPECT_FALSE(gCreateACar.SelectModel("Truck"));
  ASSERT_TRUE(gCreateACar.SelectModel("Sedan"));
  EXPECT_STREQ(gCreateACar.SkinModel(), "Sedan");
  // The contents now come from the Sedan's template, but the file name must stay, because
  // BuildComposite writes to it.
  EXPECT_STREQ(Current().FileName.CStr(), file.c_str());
  EXPECT_EQ(gCreateACar.GetLayerColor(1), 0x44);
  EXPECT_EQ(gCreateACar.GetWordColor(1), 0x22);
  EXPECT_STREQ(gCreateACar.GetWordText(), "143");
  EXPECT_STREQ(Current().decals[0]->File.CStr(), "flame_s.tga");
  EXPECT_NE(Current().decals[0]->picture, nullptr);
  EXPECT_EQ(gCreateACar.DecalCount(), 1);
  // Styles of the current model, the current one too.
  EXPECT_FALSE(gCreateACar.SelectStyle("Blue"));  // the sedan has none
  ASSERT_TRUE(gCreateACar.SelectModel("Coupe"));
  ASSERT_TRUE(gCreateACar.SelectStyle("Blue"));
  EXPECT_STREQ(gCreateACar.SkinName(), "Blue");
  EXPECT_EQ(Current().decals.size(), 2u);  // the blue style's own stamp
  EXPECT_STREQ(gCreateACar.GetDecalName(), "Flame");
  gCreateACar.SetLayerColor(0, 0x66);
  EXPECT_TRUE(gCreateACar.SelectStyle("Blue"));
  // Choosing the current style again keeps the player's edits; the colour does not fall back to
  // the template's.
  EXPECT_EQ(gCreateACar.GetLayerColor(0), 0x66);
  EXPECT_EQ(VornEngine::ArchiveCount(), 0);
}

TEST_F(PaintTest, NamesOutsideTheTreeAndBounds) {
  ASSERT_TRUE(gCreateACar.Load());
  std::string text = "Skin=\"S\"\n{\nModel=\"Coupe\"\nMASFile=\"..\\up.mas\"\nAlphaStamp=\"/etc/alpha.tga\"\n";
  // Seventy layers, stamps and words pass the limit of 64 for each list, and the twenty archives
  // below pass theirs of 16. The surplus is dropped and the skin still loads.
  for (int i = 0; i < 70; ++i) text += "Layer=\"none.tga\"\n{\n}\nStamp=\"none.tga\"\nWord=\"1\"\n{\n}\n";
  for (int i = 0; i < 20; ++i) text += "MASFile=\"paint.mas\"\n";
  text += "}\n";
  Write("Save/big.skn", text);
  ASSERT_TRUE(gCreateACar.LoadSkin("Save\\big.skn"));
  EXPECT_EQ(Current().layers.size(), 64u);
  EXPECT_EQ(Current().decals.size(), 64u);
  EXPECT_EQ(Current().words.size(), 64u);
  EXPECT_EQ(Current().masFiles.size(), 16u);
  EXPECT_EQ(Current().alphaStamp.picture, nullptr);
  // Stamps and words share the orders from 11. Even if the dropped entries used up theirs, 140
  // entries would end at 11 + 139 = 150, so the number of passes stays bounded.
  EXPECT_LT(D().MaxOrder(), 11 + 140);
  const std::string log = TraceText();
  EXPECT_NE(log.find("\"..\\up.mas\" lies outside"), std::string::npos) << log;
  EXPECT_NE(log.find("\"/etc/alpha.tga\" lies outside"), std::string::npos);
  EXPECT_NE(log.find("more than 64 layers"), std::string::npos);
}

// The career car's paint comes from the designer's current skin: texts, every
// layer colour, word colours 0 and 2 and the sponsor stamps by location.
TEST_F(PaintTest, TheCareerCarTakesTheDesignersSkin) {
  // Builds a word entry in which just the text and the colour vary, so the cases can tell by
  // colour which words were taken.
  auto word = [](const char* text, const char* colour) {
    return std::string("  Word=\"") + text + "\"\n  {\n    Font=\"Number Font\"\n    Color=(" + colour +
           ")\n    Pos=(0.10, 0.10)\n    Size=(0.50, 0.20)\n  }\n";
  };
  const std::string head = "Skin=\"Red\"\n{\n  Model=\"Coupe\"\n  Style=\"Red\"\n"
                           "  Layer=\"white.tga\"\n  {\n    Color=(255, 0, 128)\n  }\n"
                           "  Layer=\"white.tga\"\n  {\n    Color=(10, 20, 30)\n  }\n  Decal=\"Bolt\"\n";
  Write("Save/three.skn", head + word("42", "0, 0, 255") + word("42", "1, 2, 3") + word("42", "0, 255, 0") + "}\n");
  Write("Save/blank.skn", head + word("5", "9, 9, 9") + "}\n");
  Write("Save/bare.skn", head + "}\n");
  // Stamps become a list indexed by location, up to the highest one used, with empty names in the
  // gaps: locations 3 and 1 give four entries, 0 and 9 give ten. Three words pass on the first and
  // third colour. An empty or missing word text becomes 100; the font still comes from the word if
  // there is one.
  const struct {
    const char* file;
    std::vector<std::pair<int32_t, const char*>> stamps;  // location, file
    bool empty_word;  // the first word's text made empty
    const char* text;
    const char* font;
    std::vector<uint32_t> words;
    std::vector<std::string> expected_stamps;
  } kCases[] = {
      {"Save\\three.skn", {{3, "stamp.tga"}, {1, "sponsor.tga"}}, false, "42", "Number Font", {0xFF0000FFu, 0xFF00FF00u},
       {"", "sponsor.tga", "", "stamp.tga"}},
      {"Save\\blank.skn", {{0, "sponsor.tga"}, {9, "stamp.tga"}}, true, "100", "Number Font", {0xFF090909u},
       {"sponsor.tga", "", "", "", "", "", "", "", "", "stamp.tga"}},
      {"Save\\bare.skn", {}, false, "100", "", {}, {}},
  };
  ASSERT_TRUE(gCreateACar.Load());
  CareerData d;
  // All cases use the same slot, so each call has to replace what the last one left. The bare skin
  // expects no word colours and no stamps right after a case with ten stamps.
  VehicleSlot& slot = gDynMan.slots[2];
  VehicleGraphics& g = slot.dynamics.graphics;
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.file);
    ASSERT_TRUE(gCreateACar.LoadSkin(c.file));
    if (c.empty_word) Current().words[0]->Text.Assign("");
    gCreateACar.ClearSponsorStamps();
    for (const auto& [location, file] : c.stamps) ASSERT_TRUE(gCreateACar.SetSponsorStamp(file, location));
    ASSERT_TRUE(d.CreateACarVehicle(slot));
    ASSERT_TRUE(g.hasSkin);
    EXPECT_STREQ(g.skin.model.CStr(), "Coupe");
    EXPECT_STREQ(g.skin.style.CStr(), "Red");
    EXPECT_STREQ(g.skin.wordText.CStr(), c.text);
    EXPECT_STREQ(g.skin.decal.CStr(), "Bolt");
    EXPECT_STREQ(g.skin.wordFont.CStr(), c.font);
    EXPECT_EQ(g.skin.layerColours, (std::vector<uint32_t>{0xFFFF0080u, 0xFF0A141Eu}));
    EXPECT_EQ(g.skin.wordColours, c.words);
    std::vector<std::string> stamps;
    for (const auto& st : g.skin.stamps) stamps.emplace_back(st.CStr());
    EXPECT_EQ(stamps, c.expected_stamps);
  }
  // Without a skin in the designer the car keeps its listed paint, not the last skin.
  D().currentSkin.reset();
  EXPECT_FALSE(d.CreateACarVehicle(slot));
  EXPECT_FALSE(g.hasSkin);
  EXPECT_TRUE(g.skin.layerColours.empty());
}

// A bought car's skin is the designer's skin as it stands, saved under the car's
// name in the profile folder, loaded, and drawn into the saved composite; the
// skin it was made from keeps its own file.
TEST_F(PaintTest, ABoughtCarSavesTheDesignersSkin) {
  // All five prices are equal, so the purchase costs 300 whichever of them applies, and 1000
  // leaves 700.
  Write("rules.gdb", "CarCost\n{\n  b1 = 300\n  b2 = 300\n  b3 = 300\n  b4 = 300\n  b5 = 300\n}\n");
  KeyTree rules;
  ASSERT_TRUE(rules.Load("rules.gdb", nullptr));
  ASSERT_TRUE(gCreateACar.Load());
  const std::string mine = std::string(kSavedSkinsFolder) + "mine.skn";
  // The last check compares this file with its first contents, so it must really be the skin the
  // car is made from.
  ASSERT_STREQ(Current().FileName.CStr(), "Save\\__CreateACar\\mine.skn");
  // The change exists in memory only. Finding it in the new car's file as (17, 34, 51), hex 11, 22
  // and 33, proves that the edited skin was saved and not a copy of mine.skn.
  ASSERT_TRUE(gCreateACar.SetLayerColor(0, static_cast<int32_t>(0xFF112233u)));
  const std::string composite = std::string(kSavedSkinsFolder) + "_createACar.tga";
  // Any earlier picture is removed, so one found after the purchase must have been drawn by it.
  std::remove(Path(composite).c_str());

  Write("Save/Max/Max.PLR", "");
  CareerData d;
  d.Bank = 1000;
  d.cars.push_back(std::make_unique<CareerCar>());
  d.cars.back()->Name = "Old";
  d.currentCar = 0;
  ASSERT_TRUE(d.BuyCar(rules, "Fresh", true, nullptr));
  EXPECT_EQ(d.Bank, 700);
  // The new car goes to the end of the list and becomes the current one: index 1, after Old.
  EXPECT_EQ(d.currentCar, 1);
  std::string saved;
  ASSERT_TRUE(swtest::ReadFile(Path("Save/Max/Fresh.skn"), saved));
  EXPECT_NE(saved.find("Model=\"Coupe\""), std::string::npos) << saved;
  EXPECT_NE(saved.find("Color=(17, 34, 51)"), std::string::npos) << saved;
  EXPECT_NE(saved.find("Word=\"86\""), std::string::npos) << saved;
  // The new car's skin is the designer's current one, and its picture was drawn.
  EXPECT_STREQ(Current().FileName.CStr(), "Save\\Max\\Fresh.skn");
  EXPECT_EQ(static_cast<uint32_t>(gCreateACar.GetLayerColor(0)), 0xFF112233u);
  std::string tga;
  EXPECT_TRUE(swtest::ReadFile(Path(composite), tga));
  // More than the 18-byte header, so the picture holds pixel data.
  EXPECT_GT(tga.size(), 18u);
  std::string original;
  ASSERT_TRUE(swtest::ReadFile(Path(mine), original));
  // The new colour must not reach mine.skn; the purchase writes to Fresh.skn alone.
  EXPECT_EQ(original, swtest::PlayerSkinText());
}

}  // namespace
