// The screen-description reader: line numbers and reports, value forms, the
// blocks of fonts, looks, layers, pages, gizmos and actions, the nesting cap,
// over-long lines, custom data, and the load's movies and minimum title time.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "common/random.h"
#include "common/text_dictionary.h"
#include "frontend/attribute_set.h"
#include "frontend/gizmo_action.h"
#include "frontend/options_font.h"
#include "tests/support/bitmap_font.h"
#include "tests/frontend/osc_fixture.h"

namespace {

// Follows next from the head and collects the kinds, so that one comparison checks both the number
// and the order of the actions. A null head gives an empty vector.
std::vector<int32_t> Kinds(const GizmoAction* a) {
  std::vector<int32_t> out;
  for (; a; a = a->next) out.push_back(a->kind);
  return out;
}

// Joins n copies of s; zero copies give an empty string, which the statement-count test relies on
// when its remainder is 0.
std::string Repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

TEST_F(OscTest, ACriticalReportNamesThePhysicalLineAfterTheFirstPass) {
  // Blank and comment lines count; the first pass read the file before.
  const int32_t r = Load("SOURCE_MAS=\"none.mas\"\n\n// looks\nLAYER=\"NORMAL\"\n{\n}\nLAYER=\"POPUP\"\n{\n}\n");
  EXPECT_EQ(r, -1);
  // The file holds the message and one more newline. The box takes at most 127 characters, which
  // at this length is the whole message, its own newline included.
  const std::string message = "OSC Critical Error on line 7 : \"undefined layer type POPUP\"\n";
  EXPECT_EQ(ErrorFile(), message + "\n");
  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_EQ(Boxes()[0].caption, "Options Error");
  EXPECT_EQ(Boxes()[0].text, message.substr(0, 127));
  EXPECT_EQ(Exits(), std::vector<int>{1});
  EXPECT_EQ(game_.LayerCount(), 1);  // nothing after the report
}

// Layer kinds are matched without regard to case. Report levels 0 and 1 return 0, write no error
// file and ask for no exit.
TEST_F(OscTest, LayerKindsAndLevelsThatWriteNothing) {
  ASSERT_EQ(Load("LAYER=\"Modal\"\n{\n}\nLAYER=\"modal\"\n{\n}\nLAYER=\"Normal\"\n{\n}\n"), 0);
  ASSERT_EQ(game_.LayerCount(), 3);
  EXPECT_EQ(game_.LayerAt(0)->kind, OptionsLayerBase::kModal);
  EXPECT_EQ(game_.LayerAt(1)->kind, OptionsLayerBase::kModal);
  EXPECT_EQ(game_.LayerAt(2)->kind, OptionsLayerBase::kNormal);
  for (int32_t level : {0, 1}) EXPECT_EQ(reader_.ReportOscError(level, "quiet"), 0);
  EXPECT_FALSE(std::filesystem::exists(Path("Log/osc.err")));
  EXPECT_TRUE(Exits().empty());
}

// A reader that was never given an application cannot report through one, so the box has another
// caption. The text is searched rather than compared because the message is only a part of it.
TEST_F(OscTest, WithoutAnApplicationTheReportHasItsOwnBox) {
  Options_OSC_Reader lone;
  EXPECT_EQ(lone.ReadOptionsObject(), -1);
  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_EQ(Boxes()[0].caption, "OSC Read Error");
  EXPECT_NE(Boxes()[0].text.find("\"Invalid Options Pointer in Options_OSC_Reader::ReadOptionsObject()\""),
            std::string::npos);
  EXPECT_EQ(Exits(), std::vector<int>{1});
}

TEST_F(OscTest, TextsNeedQuotesListsAreReadWholeAndNamesAreUpperCased) {
  ASSERT_EQ(Load("LAYER=\"NORMAL\"\n{\n NAME=\"main\"\n PAGE=\"\"\n {\n  NAME=ABC\n"
                 "  POS-W-H=(10.9, 20.2, 30, 40)\n  LOCATION2=(1,2,3)\n  NO_SUCH_KEY=(1)\n  what is this\n"
                 "  ESCTARGET=\"Quit\"\n }\n}\n"),
            0);
  ASSERT_EQ(game_.LayerCount(), 1);
  OptionsLayerBase* l = game_.LayerAt(0);
  EXPECT_STREQ(l->GetName(), "MAIN");
  ASSERT_NE(l->firstPage, nullptr);
  OptionsPage* p = l->firstPage;
  EXPECT_STREQ(p->GetName(), "");  // NAME=ABC is no name
  EXPECT_EQ(p->left, 10);
  EXPECT_EQ(p->top, 20);
  EXPECT_EQ(p->right, 40);
  EXPECT_EQ(p->bottom, 60);
  EXPECT_FALSE(p->HasSecondRect());  // three numbers of four
  EXPECT_STREQ(p->escTarget.CStr(), "Quit");
}

TEST_F(OscTest, OnlyTheFirst33StatementLinesOpenArchives) {
  // Statement lines: keys, "{" and "}"; blank and comment lines do not count.
  const std::string filler = "X=(1)\n\n{\n// note\n}\n";  // three statement lines
  const struct {
    int before;
    int32_t warned;
  } kCases[] = {{32, 1}, {33, 0}};
  // With 32 before it, ten fillers and two Y lines, the archive statement is the 33rd and is
  // tried, so the missing file is counted. With 33, eleven fillers, it is the 34th and is passed
  // over. A missing archive does not fail the load in either case.
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.before);
    Options_OSC_Reader reader;
    std::string text = Repeat(filler, c.before / 3) + Repeat("Y=(2)\n", c.before % 3);
    WriteScreen(text + "SOURCE_MAS=\"missing.mas\"\n");
    EXPECT_EQ(reader.LoadOptionsScreens(&game_), 0);
    EXPECT_EQ(reader.counts.masMissing, c.warned);
  }
  EXPECT_TRUE(Exits().empty());
}

// A frame joins the set when it gets its first rectangle, and that decides most of what is checked
// here. A keeps LOCATION and ignores the later POS-W-H; B has a picture but no rectangle and takes
// no index; C's sub-frame comes before its rectangle and is dropped, though C itself then becomes
// frame 1.
TEST_F(OscTest, AttributeSetsTakeTheirFramesInOrder) {
  PillowPicture("pic.png", 16, 16, "solid:10,20,30");
  ASSERT_EQ(Load("ATTRIBUTESET=\"LOOK\"\n{\n SIZE=(-5, 40)\n FONT1=\"FTCH14BLK.BMP\"\n"
                 " FRAME=A\n {\n  SURFACE=\"pic.png\"\n  ANIMDELTA=\"0.5\"\n  LOCATION=(1, 2, 3, 4)\n"
                 "  POS-W-H=(9, 9, 9, 9)\n  SUBANIMFRAME=\"\"\n  {\n   POS-W-H=(0, 0, 5, 5)\n   SURFACE=\"pic.png\"\n  }\n }\n"
                 " FRAME=B\n {\n  SURFACE=\"pic.png\"\n }\n"
                 " FRAME=C\n {\n  SUBANIMFRAME=\"\"\n  {\n   POS-W-H=(0, 0, 1, 1)\n   SURFACE=\"pic.png\"\n  }\n"
                 "  POS-W-H=(0, 0, 2, 2)\n  SURFACE=\"pic.png\"\n  ANIMRULE=\"3\"\n }\n}\n"
                 "ATTRIBUTESET=\"look\"\n{\n SIZE=(7, 7)\n}\n"),
            0);
  AttributeSet* set = game_.FindAttributeSet("LOOK");
  ASSERT_NE(set, nullptr);
  // The negative width is stored as 0. The values also show that the second block, "look", is the
  // same name as "LOOK" and leaves the first set's size alone.
  EXPECT_EQ(set->Width(), 0);
  EXPECT_EQ(set->Height(), 40);
  EXPECT_STREQ(set->fonts[0].CStr(), "FTCH14BLK");
  ASSERT_EQ(set->FrameCount(), 2);  // B never got a rectangle
  // LOCATION is in the order top, bottom, left, right, unlike POS-W-H, which starts with left and
  // top.
  const AttributeFrame* a = set->Frame(0);
  EXPECT_EQ(a->top, 1);
  EXPECT_EQ(a->bottom, 2);
  EXPECT_EQ(a->left, 3);
  EXPECT_EQ(a->right, 4);
  EXPECT_FLOAT_EQ(a->secondsPerStep, 0.5f);
  EXPECT_EQ(set->SubFrameCount(0), 1);
  EXPECT_EQ(set->SubFrameCount(1), 0);  // its sub-frame came before it existed
  EXPECT_EQ(set->Frame(1)->right, 2);
  EXPECT_EQ(set->Frame(1)->animationRule, 3);
}

// Font blocks: the file, colour and scale with their defaults; an empty or
// repeated name skips the block and its lines set nothing at the top; a font that
// does not load is not added. The system font is the named one.
TEST_F(OscTest, FontBlocksAndTheSystemFont) {
  // The picture is written as f.bmp while the blocks call it "f", so the lookup has to supply the
  // extension.
  Write("f.bmp", swtest::BitmapFontBmp({}));
  ASSERT_EQ(Load("OPTIONSFONT=\"Red\"\n{\n FILE=\"f\"\n COLORARGB=(255,255,0,0)\n SCALE=(2.0, 0.5)\n}\n"
                 "OPTIONSFONT=\"PLAIN\"\n{\n FILE=\"f\"\n}\n"
                 "OPTIONSFONT=\"\"\n{\n FILE=\"f\"\n}\n"
                 "OPTIONSFONT=\"RED\"\n{\n FILE=\"f\"\n COLORARGB=(255,0,255,0)\n SCALE=(3.0, 3.0)\n}\n"
                 "OPTIONSFONT=\"BROKEN\"\n{\n FILE=\"missing\"\n}\n"
                 "OPTIONSFONT=\"SHORT\"\n{\n FILE=\"f\"\n COLORARGB=(1,2,3)\n SCALE=(4.0)\n}\n"
                 "SYSTEMFONT=\"plain\"\n"),
            0);
  // The colour list starts with alpha: (255,255,0,0) is 0xFFFF0000, opaque red. SHORT gives three
  // of four colour numbers and one of two scales, and both keys then leave their defaults, opaque
  // white and 1.0. RED still has the values of its first block, so the repeated one changed
  // nothing.
  const struct {
    const char* name;
    uint32_t colour;
    float sx, sy;
  } kFonts[] = {{"RED", 0xFFFF0000u, 2.0f, 0.5f}, {"PLAIN", 0xFFFFFFFFu, 1.0f, 1.0f}, {"SHORT", 0xFFFFFFFFu, 1.0f, 1.0f}};
  for (const auto& f : kFonts) {
    SCOPED_TRACE(f.name);
    OptionsFont* font = game_.FindFont(f.name);
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(font->colour, f.colour);
    EXPECT_EQ(font->scaleX, f.sx);
    EXPECT_EQ(font->scaleY, f.sy);
    EXPECT_NE(font->engineFont, nullptr);
  }
  // Lookup ignores case, but the font keeps the name as the screen file spelt it.
  EXPECT_STREQ(game_.FindFont("red")->name.CStr(), "Red");
  EXPECT_EQ(game_.FindFont("BROKEN"), nullptr);
  EXPECT_EQ(game_.FontCount(), 3);
  EXPECT_EQ(game_.SystemFont(), game_.FindFont("PLAIN"));
}

// A set's five sound names in their slots, each loaded as it is read.
TEST_F(OscTest, AttributeSetSoundsTakeTheirSlots) {
  // The keys are written in the reverse of the slot order, so the check fails if sounds are stored
  // in the order they are read instead of by their key.
  ASSERT_EQ(Load("ATTRIBUTESET=\"LOOK\"\n{\n SOUND_DRAG=\"e.wav\"\n SOUND_LOSTFOCUS=\"d.wav\"\n"
                 " SOUND_FOCUS=\"c.wav\"\n SOUND_RELEASE=\"b.wav\"\n SOUND_CLICK=\"a.wav\"\n}\n"),
            0);
  AttributeSet* set = game_.FindAttributeSet("LOOK");
  ASSERT_NE(set, nullptr);
  const char* const kWant[] = {"a.wav", "b.wav", "c.wav", "d.wav", "e.wav"};
  for (int i = 0; i < 5; ++i) EXPECT_STREQ(set->sounds[i].CStr(), kWant[i]) << i;
}

// The top-level statements after the blocks: DOPAGE with history and no fade, and
// of an unknown name nothing before a page shows, afterwards the shown page again
// (recorded, left and entered at the next frame); LOADINGSCREENPAGE of a known page only;
// DISABLE_GIZMO of a known gizmo only.
TEST_F(OscTest, PageLoadingPageAndDisableStatements) {
  // The log is declared before anything is loaded because the gizmos keep its address. The factory
  // replaces the one for the plain button, so both KID and OTHER write to it.
  std::vector<std::string> log;
  RegisterGenericGizmo(0, [&log](int32_t) -> BaseGizmo* { return new TestGizmo("", &log); });
  ASSERT_EQ(Load("LAYER=\"NORMAL\"\n{\n PAGE=\"\"\n {\n  NAME=\"A\"\n"
                 "  GIZMO=\"Generic_Button_Normal\"\n  {\n   NAME=\"KID\"\n  }\n }\n"
                 " PAGE=\"\"\n {\n  NAME=\"B\"\n  GIZMO=\"Generic_Button_Normal\"\n  {\n   NAME=\"OTHER\"\n  }\n }\n}\n"
                 "DOPAGE=\"NOPE\"\n"
                 "DISABLE_GIZMO=\"KID\"\n"
                 "DISABLE_GIZMO=\"NOBODY\"\n"
                 "LOADINGSCREENPAGE=\"B\"\n"
                 "LOADINGSCREENPAGE=\"NOPE\"\n"
                 "DOPAGE=\"a\"\n"
                 "DOPAGE=\"NOPE\"\n"),
            0);
  OptionsPage* a = game_.FindPage("A");
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(game_.loadingScreenPage, game_.FindPage("B"));
  // DISABLE_GIZMO stands before the first page is shown, so the gizmo is found by name among the
  // loaded pages, not on the current one.
  EXPECT_EQ(game_.FindGizmo("KID")->IsDisabled(), 1);
  EXPECT_EQ(game_.FindGizmo("OTHER")->IsDisabled(), 0);
  EXPECT_STREQ(game_.GetCurrentPageName(), "A");
  ASSERT_EQ(game_.HistoryCount(), 1);  // the first show had nothing to record
  EXPECT_EQ(game_.HistoryAt(0), a);
  // Page A is left once, by the last DOPAGE, whose unknown name shows A again. B is loaded but not
  // shown, so its gizmo has nothing to leave.
  EXPECT_EQ(std::count(log.begin(), log.end(), "Leave:KID"), 1);
  EXPECT_EQ(std::count(log.begin(), log.end(), "Leave:OTHER"), 0);
  EXPECT_EQ(game_.LayerAt(0)->pageEnterPending, 1);  // entered at the next frame
  game_.Shutdown();  // while the log the gizmos write to lives
}

TEST_F(OscTest, GizmoBlocksKeysChildrenActionsAndUnknownTypes) {
  // The word stands in the dictionary before the load, since the first caption and the tooltip are
  // translated while the block is read. The second caption keeps the word as written.
  gTextDictionary.Add("HELLO", "Bonjour");
  ASSERT_EQ(Load("LAYER=\"NORMAL\"\n{\n PAGE=\"\"\n {\n  NAME=\"P\"\n"
                 "  GIZMO=\"Generic_Button_Normal\"\n  {\n   NAME=\"B1\"\n   POS-W-H=(10,20,0,0)\n"
                 "   CAPTION1=\"HELLO\"\n   CAPTION2=\"HELLO\"\n   TOOLTIP=\"HELLO\"\n"
                 "   CHILD=\"Generic_Static_Picture\"\n   {\n    NAME=\"C1\"\n   }\n"
                 "   CHILD=\"generic_text_align_left\"\n   {\n    NAME=\"C2\"\n   }\n"
                 "   ACTIONS=\"click\"\n   {\n    DO_PAGE=\"P\"\n    EXIT_GAME=\"\"\n   }\n"
                 "   ACTIONS=\"HOVER\"\n   {\n    DO_PAGE=\"X\"\n   }\n"
                 "   ACTIONS=\"Release\"\n   {\n    DO_PAGE=\"P\"\n    DO_LAYER=\"L\"\n    DROP_POPUPS=\"\"\n"
                 "    EXIT_GAME=\"\"\n    SIMULATECLICK=\"B1\"\n    DO_LAST_PAGE=\"\"\n    DO_PAGE=NOQUOTES\n   }\n"
                 "  }\n"
                 "  GIZMO=\"Unknown_Type\"\n  {\n   NAME=\"U\"\n   CHILD=\"Generic_Button_Normal\"\n   {\n"
                 "    NAME=\"NESTED\"\n   }\n  }\n"
                 "  GIZMO=\"\"\n  {\n  }\n"
                 "  GIZMO=\"Generic_DropDownMenu\"\n  {\n  }\n"
                 "  GIZMO=\"Generic_Button_Toggle\"\n  {\n   NAME=\"AFTER\"\n  }\n"
                 " }\n}\n"),
            0);
  BaseGizmo* b1 = game_.FindGizmo("B1");
  ASSERT_NE(b1, nullptr);
  EXPECT_EQ(b1->left, 10);
  EXPECT_EQ(b1->top, 20);
  // A width and height of 0 in the block end up as 100 each, measured from the given left and top.
  EXPECT_EQ(b1->right - b1->left, 100);
  EXPECT_EQ(b1->bottom - b1->top, 100);
  EXPECT_STREQ(b1->captions[0].CStr(), "Bonjour");
  EXPECT_STREQ(b1->captions[1].CStr(), "HELLO");
  EXPECT_STREQ(b1->tooltips[0].CStr(), "Bonjour");
  ASSERT_EQ(b1->childCount, 2);
  EXPECT_STREQ(b1->GetChild(0)->GetName(), "C1");
  EXPECT_STREQ(b1->GetChild(1)->GetName(), "C2");
  // Block names and list order matter here: "click" and "Release" are matched without regard to
  // case, and the actions keep the order of their lines. HOVER is no known list, so its action
  // appears nowhere, and DO_PAGE=NOQUOTES adds nothing after the six valid lines.
  EXPECT_EQ(Kinds(b1->clickActions), (std::vector<int32_t>{GizmoAction::kDoPage, GizmoAction::kExitGame}));
  EXPECT_EQ(Kinds(b1->releaseActions),
            (std::vector<int32_t>{GizmoAction::kDoPage, GizmoAction::kDoLayer, GizmoAction::kDropPopups,
                                  GizmoAction::kExitGame, GizmoAction::kSimulateClick, GizmoAction::kDoLastPage}));
  EXPECT_EQ(b1->focusActions, nullptr);
  // A block of an unknown type is skipped up to its own closing brace, nested child included.
  // AFTER proves that the skip stops in the right place: a brace too few or too many would lose it
  // or put it off the page.
  EXPECT_EQ(game_.FindGizmo("U"), nullptr);
  EXPECT_EQ(game_.FindGizmo("NESTED"), nullptr);
  ASSERT_NE(game_.FindGizmo("AFTER"), nullptr);
  EXPECT_EQ(game_.LayerAt(0)->firstPage->gizmoCount, 2);
  EXPECT_EQ(reader_.counts.undefinedType, 3);  // the unknown, the empty and the drop-down menu
  EXPECT_TRUE(Exits().empty());
}

// Without quotes there is no name to pass on, which is not the same as an unknown type: unknown
// types are counted and skipped, but this one ends the load with -1 and an exit code of 1.
TEST_F(OscTest, AGizmoTypeWithoutQuotesIsTheNullNameReport) {
  EXPECT_EQ(Load("GIZMO=Generic_Button_Normal\n{\n}\n"), -1);
  EXPECT_NE(ErrorFile().find("OSC Error on line 1 : \"Null gizmoName ptr passed to ::ReadGizmoObject\""),
            std::string::npos);
  EXPECT_EQ(Exits(), std::vector<int>{1});
}

// A gizmo that arrives with a sibling would bring foreign entries into the list it is added to.
// The reader counts it and leaves it out, and the load itself still succeeds.
TEST_F(OscTest, ACreatorsPrelinkedGizmoIsRefused) {
  StubGizmo sibling, linked;
  linked.nextSibling = &sibling;
  RegisterGenericGizmo(0, [&linked](int32_t) -> BaseGizmo* { return &linked; });
  ASSERT_EQ(Load("GIZMO=\"Generic_Button_Normal\"\n{\n NAME=\"X\"\n}\n"), 0);
  EXPECT_EQ(reader_.counts.prelinked, 1);
  EXPECT_EQ(game_.FirstAppGizmo(), nullptr);
  // Both stubs are locals of this test, so the link between them is cut before they are destroyed.
  linked.nextSibling = nullptr;
}

// A unique type has one slot in the application, here number 6, and the first block fills it. The
// second block is on another page and in another case, yet it is still the same type: it is
// skipped and counted with the undefined ones.
TEST_F(OscTest, AUniqueGizmoIsBuiltByItsFirstBlockOnly) {
  StubAllTypes();
  ASSERT_EQ(Load("LAYER=\"NORMAL\"\n{\n PAGE=\"\"\n {\n  GIZMO=\"APP_Unique_SelBox_RaceGrid\"\n  {\n   NAME=\"G1\"\n  }\n"
                 " }\n PAGE=\"\"\n {\n  GIZMO=\"APP_UNIQUE_SELBOX_RACEGRID\"\n  {\n   NAME=\"G2\"\n  }\n }\n}\n"),
            0);
  BaseGizmo* g1 = game_.FindGizmo("G1");
  ASSERT_NE(g1, nullptr);
  EXPECT_EQ(game_.GetUniqueGizmo(6), g1);
  EXPECT_EQ(game_.FindGizmo("G2"), nullptr);
  EXPECT_EQ(reader_.counts.undefinedType, 1);
}

TEST_F(OscTest, BlocksNestDeeperThan64OnlyWithACriticalReport) {
  // Builds one gizmo with the given number of children, each inside the one before, and closes
  // them together. That makes children + 1 open blocks at the deepest point.
  const auto nest = [](int children) {
    std::string text = "GIZMO=\"Generic_Button_Normal\"\n{\n";
    for (int i = 0; i < children; ++i) text += "CHILD=\"Generic_Button_Normal\"\n{\n";
    return text + Repeat("}\n", children + 1);
  };
  {
    Options_OSC_Reader reader;
    WriteScreen(nest(63));  // 64 open blocks
    EXPECT_EQ(reader.LoadOptionsScreens(&game_), 0);
    EXPECT_NE(game_.FirstAppGizmo(), nullptr);
    EXPECT_TRUE(Exits().empty());
  }
  // A second application takes the failing load, because game_ already holds the gizmo of the
  // first. With 69 children there are 70 blocks, and even the outermost is not kept.
  GameOptionsApp other;
  Options_OSC_Reader reader;
  WriteScreen(nest(69));
  EXPECT_EQ(reader.LoadOptionsScreens(&other), -1);
  EXPECT_NE(ErrorFile().find("\"optionsLayout.osc: blocks nested deeper than 64\""), std::string::npos);
  EXPECT_EQ(Exits(), std::vector<int>{1});
  EXPECT_EQ(other.FirstAppGizmo(), nullptr);
}

TEST_F(OscTest, AnOverLongLinesTailIsNotALine) {
  // The caption's tail past 255 characters holds a closing brace.
  const std::string caption = "   CAPTION1=\"" + std::string(260, 'a') + "}\"\n";
  ASSERT_EQ(Load("GIZMO=\"Generic_Button_Normal\"\n{\n" + caption + " NAME=\"SAME\"\n}\nLAYER=\"BAD\"\n"), -1);
  ASSERT_NE(game_.FirstAppGizmo(), nullptr);
  EXPECT_STREQ(game_.FirstAppGizmo()->GetName(), "SAME");
  EXPECT_NE(ErrorFile().find("on line 6 :"), std::string::npos) << ErrorFile();
}

// Reads its CUSTOMDATA block through the reader: "whole", "half" (the opening
// and one line) or nothing at all.
class CustomGizmo : public StubGizmo {
 public:
  explicit CustomGizmo(const char* how) : how_(how) {}
  // Takes lines until NextLine says that the block is over, or stops early in the "half" form.
  // Returning false tells the reader that nothing was read, so that it has to pass over the block
  // itself.
  bool ReadCustomData(Options_OSC_Reader* reader) override {
    if (how_ == "none") return false;
    ConfigLine line;
    int n = 0;
    while (reader->NextLine(line)) {
      lines.push_back(line.line);
      if (how_ == "half" && ++n == 2) break;
    }
    return true;
  }
  std::vector<std::string> lines;

 private:
  std::string how_;
};

TEST_F(OscTest, CustomDataLeavesTheReaderAtTheGizmosDepth) {
  // The data block is "{", ROW, "{", "}" and "}", five lines when read to the end. Stopping after
  // two leaves the reader inside the block, and "none" leaves it before the opening.
  const struct {
    const char* how;
    size_t lines;
  } kCases[] = {{"whole", 5}, {"half", 2}, {"none", 0}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.how);
    GameOptionsApp app;
    Options_OSC_Reader reader;
    CustomGizmo* made = nullptr;
    // The factory is for the plain button alone. NEXT is a toggle and comes from elsewhere, so
    // made still points to the first gizmo after the load.
    RegisterGenericGizmo(0, [&](int32_t) -> BaseGizmo* { return made = new CustomGizmo(c.how); });
    WriteScreen("GIZMO=\"Generic_Button_Normal\"\n{\n CUSTOMDATA\n {\n  ROW=\"1\"\n  {\n  }\n }\n"
                " NAME=\"KEPT\"\n}\nGIZMO=\"Generic_Button_Toggle\"\n{\n NAME=\"NEXT\"\n}\n");
    EXPECT_EQ(reader.LoadOptionsScreens(&app), 0);
    // KEPT is found if the reader came back inside the first gizmo, and NEXT if that gizmo was
    // then closed by its own brace.
    BaseGizmo* first = app.FindGizmo("KEPT");
    ASSERT_NE(first, nullptr);
    EXPECT_NE(app.FindGizmo("NEXT"), nullptr);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->lines.size(), c.lines);
    app.Shutdown();
  }
}

// The movies and the title belong to a load that has something to read: without the file, none of
// them is played.
TEST_F(OscTest, AMissingScreenFileLoadsNothing) {
  EXPECT_EQ(reader_.LoadOptionsScreens(&game_), -1);
  EXPECT_EQ(game_.LayerCount(), 0);
  EXPECT_TRUE(played_.empty());
}

uint32_t FixedTicks() { return 4242; }
uint32_t FixedCycles() { return 777; }

TEST_F(OscTest, TheFirstLoadPlaysTheStartMoviesAndEveryLoadShowsTheTitle) {
  gConfig.SetMovieDir("Movies\\");
  gConfig.inGameMovieDir.Assign("Movies\\InTheGame\\");
  namespace fs = std::filesystem;
  const char* kMovies[] = {"b.bik", "a.bik", "c.bik"};  // oldest to newest
  // The ages are 10, 9 and 8 hours, so the order by time is b, a, c. It differs from the order by
  // name, which would otherwise go unnoticed.
  for (int i = 0; i < 3; ++i) {
    Write(std::string("Movies/InTheGame/") + kMovies[i], "movie");
    fs::last_write_time(Path(std::string("Movies/InTheGame/") + kMovies[i]),
                        fs::file_time_type::clock::now() - std::chrono::hours(10 - i));
  }
  // With fixed time sources a seed gives the same sequence again. The test draws the number first
  // and seeds once more, so that the load makes the same draw and its choice can be foretold.
  Random::SetTimeSources(FixedTicks, FixedCycles);
  Random::Seed();
  const uint32_t pick = Random::Next() % 3;
  Random::Seed();
  ASSERT_EQ(Load("LAYER=\"NORMAL\"\n{\n}\n"), 0);
  const char* newest_first[] = {"c.bik", "a.bik", "b.bik"};
  ASSERT_EQ(played_.size(), 3u);
  EXPECT_EQ(played_[0].kind, "movie");
  EXPECT_EQ(played_[0].name, "Movies\\lum.bik");
  EXPECT_FALSE(played_[0].fade);
  EXPECT_EQ(played_[1].name, std::string("Movies\\InTheGame\\") + newest_first[pick]);
  EXPECT_TRUE(played_[1].fade);
  EXPECT_EQ(played_[2].kind, "picture");
  EXPECT_EQ(played_[2].name, "Gametitle.jpg");
  played_.clear();
  // Reader and application are both new here, so the memory that the start movies have been played
  // cannot lie in either of them.
  GameOptionsApp again;
  Options_OSC_Reader second;
  ASSERT_EQ(second.LoadOptionsScreens(&again), 0);
  ASSERT_EQ(played_.size(), 1u);
  EXPECT_EQ(played_[0].name, "Gametitle.jpg");
  // The sources are global, so the fixed functions are taken out again for the tests that follow.
  Random::SetTimeSources(nullptr, nullptr);
}

// The folder is not created here. The random choice then has nothing to choose from and is left
// out, which leaves the first movie and the title.
TEST_F(OscTest, WithoutInGameMoviesOnlyTheFirstMoviePlays) {
  gConfig.inGameMovieDir.Assign("Movies\\None\\");
  ASSERT_EQ(Load("LAYER=\"NORMAL\"\n{\n}\n"), 0);
  ASSERT_EQ(played_.size(), 2u);
  EXPECT_EQ(played_[1].kind, "picture");
}

// The time already spent reading is taken off the four seconds in microseconds and then cut to
// whole milliseconds: 4000000 - 1234500 = 2765500, hence 2765. After five seconds of reading
// nothing is left, and the wait is 0 rather than negative.
TEST_F(OscTest, TheTitleStaysUpFourSecondsFromTheStartOfReading) {
  const struct {
    int64_t reading_us;
    int64_t wait_ms;
  } kCases[] = {{0, 4000}, {1234500, 2765}, {5000000, 0}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.reading_us);
    GameOptionsApp app;
    Options_OSC_Reader reader;
    // The factory runs in the middle of the load, so advancing the manual clock here acts as the
    // time that reading takes.
    RegisterGenericGizmo(0, [this, &c](int32_t) -> BaseGizmo* {
      clock_.Advance(c.reading_us);
      return new StubGizmo;
    });
    WriteScreen("GIZMO=\"Generic_Button_Normal\"\n{\n}\n");
    const int64_t start = clock_.NowMicros();
    EXPECT_EQ(reader.LoadOptionsScreens(&app), 0);
    EXPECT_EQ(reader.lastTitleWaitMs, c.wait_ms);
    // The clock moves by the reading and the wait and nothing more, 3999500 microseconds in the
    // second case.
    EXPECT_EQ(clock_.NowMicros() - start, c.reading_us + c.wait_ms * 1000);
    app.Shutdown();
  }
}

}  // namespace
