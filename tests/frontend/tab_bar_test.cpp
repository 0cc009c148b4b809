// The generic tab bar: its CUSTOMDATA block read in the middle of a screen file
// by the screen reader (keys, colours, defaults, the tree, a second root, the
// bounds), written back byte for byte, the layout rules, and choosing tabs with
// the pointer and by entering pages.
#include "frontend/tab_nav_bar.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "frontend/options_layer.h"
#include "frontend/options_page.h"
#include "frontend/screens/gizmo_types.h"
#include "tests/frontend/osc_fixture.h"
#include "tests/support/front_end_driver.h"

namespace {

using swtest::DriverFrame;
using swtest::FrontEndDriver;

std::string Repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

int CountLines(const std::string& text) { return static_cast<int>(std::count(text.begin(), text.end(), '\n')); }

int Count(const std::string& text, const std::string& what) {
  int n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// The tree as text: name, page, auto child and children, depth first.
std::string Tree(const TabEntry* t) {
  if (!t) return "-";
  std::string out = std::string(t->name.CStr()) + "[" + t->page.CStr() + "|" + t->autoSelectChild.CStr() + "]";
  if (t->ChildCount() == 0) return out;
  out += "(";
  for (int32_t i = 0; i < t->ChildCount(); ++i) out += (i ? " " : "") + Tree(t->Child(i));
  return out + ")";
}

int Depth(const TabEntry* t) {
  int d = 0;
  for (int32_t i = 0; i < t->ChildCount(); ++i) d = std::max(d, Depth(t->Child(i)));
  return d + 1;
}

// A page gizmo that notes the pages it leaves.
class LeaveNote : public StubGizmo {
 public:
  explicit LeaveNote(std::vector<std::string>* log) : log_(log) {}
  void OnPageLeave() override { log_->push_back(page ? page->GetName() : "?"); }

 private:
  std::vector<std::string>* log_;
};

class TabBarTest : public OscTest {
 protected:
  void TearDown() override {
    driver_.reset();
    OscTest::TearDown();
  }
  // A screen with the bar (its block as given) followed by a caption and a second gizmo.
  static std::string BarScreen(const std::string& block) {
    return "GIZMO=\"Generic_Tab_NavBar\"\n{\n NAME=\"BAR\"\n" + block + " CAPTION1=\"After\"\n}\n"
           "GIZMO=\"Generic_Button_Normal\"\n{\n NAME=\"NEXT\"\n}\n";
  }
  GenericTabNavBar* LoadBar(const std::string& block) {
    if (Load(BarScreen(block)) != 0) return nullptr;
    auto* bar = dynamic_cast<GenericTabNavBar*>(game_.FindGizmo("BAR"));
    EXPECT_NE(game_.FindGizmo("NEXT"), nullptr);
    if (bar) {
      EXPECT_STREQ(bar->captions[0].CStr(), "After");
    }
    return bar;
  }
  std::string WriteBack(GenericTabNavBar* bar, int32_t indent) {
    const std::string path = Path("written.txt");
    std::FILE* f = std::fopen(path.c_str(), "wb");
    EXPECT_NE(f, nullptr);
    if (!f) return "";
    EXPECT_TRUE(bar->WriteCustomData(f, indent));
    std::fclose(f);
    std::string text;
    swtest::ReadFile(path, text);
    return text;
  }
  FrontEndDriver& Driver() {
    if (!driver_) driver_ = std::make_unique<FrontEndDriver>(game_);
    return *driver_;
  }
  void Click(int32_t x, int32_t y) {
    DriverFrame press, release;
    press.x = x, press.y = y, press.left = 1;
    release.left = 0;
    ASSERT_TRUE(Driver().Step(press));
    ASSERT_TRUE(Driver().Step(release));
  }
  const char* CurrentPage() { return game_.TopLayer() ? game_.TopLayer()->currentPage->GetName() : "-"; }
  // The rows shown, each as its parent tab's name, and the selected tabs.
  static std::string Rows(const GenericTabNavBar* bar) {
    std::string out;
    for (int32_t i = 0; i < bar->ShownRowCount(); ++i) out += std::string(i ? " " : "") + bar->ShownRow(i)->name.CStr();
    return out;
  }
  static std::string Selected(const TabEntry* t) {
    std::string out;
    for (int32_t i = 0; i < t->ChildCount(); ++i) {
      if (!t->Child(i)->unselected) out += std::string(out.empty() ? "" : " ") + t->Child(i)->name.CStr();
      const std::string below = Selected(t->Child(i));
      if (!below.empty()) out += (out.empty() ? "" : " ") + below;
    }
    return out;
  }

  std::unique_ptr<FrontEndDriver> driver_;
  std::vector<std::string> left_;
};

TEST_F(TabBarTest, ReadingKeysColoursDefaultsAndTheTree) {
  const std::string block =
      " CUSTOMDATA\n {\n  tabwidth=120\n  TABSPACEVERTICAL=7\n  ColorSelected_ARGB=(128, 255, 255, 0)\n"
      "  colorrollover_argb=(300, -5, 128, 0)\n  RolloverPulseTime=0.5\n  TabFontScale=1.25\n"
      "  TabFontColorSelected=(255, 1, 2, 3)\n  Texture=\"tabs.tga\"\n  Unknown=5\n  Other\n  {\n   TabWidth=1\n  }\n"
      "  Tab=\"Root\"\n  {\n   Page=\"ROOTPAGE\"\n   Odd=\"x\"\n   Tab=\"A\"\n   {\n    page=\"Page a\"\n"
      "    AUTOSELECTCHILD=\"A1\"\n    Tab=\"A1\"\n    {\n     Page=\"Page A1\"\n    }\n   }\n"
      "   Tab=\"B\"\n   {\n   }\n  }\n }\n";
  GenericTabNavBar* bar = LoadBar(block);
  ASSERT_NE(bar, nullptr);
  const TabBarSettings& s = bar->settings;
  EXPECT_EQ(std::vector<int32_t>({s.tabWidth, s.tabHeight, s.spaceHorizontal, s.spaceVertical}),
            std::vector<int32_t>({120, 40, 5, 7}));
  EXPECT_EQ(std::vector<uint32_t>({s.colourNotSelected, s.colourSelected, s.colourRollover, s.fontColourNotSelected,
                                   s.fontColourSelected, s.fontColourRollover}),
            std::vector<uint32_t>({0x80000000u, 0x80FFFF00u, 0xFF008000u, 0xFFFFFFFFu, 0xFF010203u, 0xFFFFFFFFu}));
  EXPECT_EQ(s.rolloverPulseTime, 0.5f);
  EXPECT_EQ(s.fontScale, 1.25f);
  EXPECT_STREQ(bar->texture.CStr(), "tabs.tga");
  EXPECT_EQ(Tree(bar->root), "Root[ROOTPAGE|](A[Page a|A1](A1[Page A1|]) B[|])");
  // The reader counted every line of the file and nothing stopped it.
  EXPECT_EQ(reader_.LineNumber(), CountLines(BarScreen(block)));
  EXPECT_FALSE(reader_.Stopped());
}

TEST_F(TabBarTest, WithoutCustomDataOneEmptyTab) {
  GenericTabNavBar* bar = LoadBar("");
  ASSERT_NE(bar, nullptr);
  EXPECT_EQ(Tree(bar->root), "Root[|](Empty[|])");
  EXPECT_EQ(Rows(bar), "Root");
}

TEST_F(TabBarTest, ASecondRootIsReadOverAndDroppedWithOneTraceLine) {
  StartTrace();
  const std::string block =
      " CUSTOMDATA\n {\n  Tab=\"R1\"\n  {\n   Tab=\"X\"\n   {\n   }\n  }\n"
      "  Tab=\"R2\"\n  {\n   Tab=\"Y\"\n   {\n    Page=\"P\"\n   }\n  }\n  TabHeight=33\n }\n";
  GenericTabNavBar* bar = LoadBar(block);
  ASSERT_NE(bar, nullptr);
  EXPECT_EQ(Tree(bar->root), "R1[|](X[|])");
  EXPECT_EQ(bar->settings.tabHeight, 33);
  const std::string trace = TraceText();
  EXPECT_EQ(Count(trace, "dropped"), 1) << trace;
  EXPECT_NE(trace.find("line 12 "), std::string::npos) << trace;  // the R2 line
}

TEST_F(TabBarTest, TheBlockIsBounded) {
  const std::string long_page(350, 'p');
  const std::string filler(400, 'f');
  const struct {
    const char* what;
    std::string block;
    int depth, tabs, traced;
    std::string check;  // a tree, or "" to skip
  } kCases[] = {
      // 40 tabs nested: 16 levels kept, one trace line for the 17th and all below it.
      {"deep", " CUSTOMDATA\n {\n" + Repeat("  Tab=\"T\"\n  {\n", 40) + Repeat("  }\n", 40) + "  TabHeight=33\n }\n",
       16, 16, 1, ""},
      // 300 tabs under the root: 256 in all.
      {"many", " CUSTOMDATA\n {\n  Tab=\"R\"\n  {\n" + Repeat("   Tab=\"T\"\n   {\n    Page=\"X\"\n   }\n", 300) +
                   "  }\n  TabHeight=33\n }\n",
       2, 256, 8, ""},
      // A line longer than 383 characters is one line: the "}" past its end
      // closes nothing, and a 350-character name is kept whole.
      {"long lines", " CUSTOMDATA\n {\n  Tab=\"R\"\n  {\n   Note=\"" + filler + "}\"\n   Tab=\"A\"\n   {\n    Page=\"" +
                         long_page + "\"\n   }\n  }\n  TabHeight=33\n }\n",
       2, 2, 0, "R[|](A[" + long_page + "|])"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    GameOptionsApp app;
    Options_OSC_Reader reader;
    StartTrace();
    WriteScreen(BarScreen(c.block));
    ASSERT_EQ(reader.LoadOptionsScreens(&app), 0);
    auto* bar = dynamic_cast<GenericTabNavBar*>(app.FindGizmo("BAR"));
    ASSERT_NE(bar, nullptr);
    EXPECT_NE(app.FindGizmo("NEXT"), nullptr);
    EXPECT_STREQ(bar->captions[0].CStr(), "After");
    EXPECT_EQ(bar->settings.tabHeight, 33);
    EXPECT_EQ(Depth(bar->root), c.depth);
    EXPECT_EQ(bar->TabCount(), c.tabs);
    if (!c.check.empty()) {
      EXPECT_EQ(Tree(bar->root), c.check);
    }
    const std::string trace = TraceText();
    EXPECT_EQ(Count(trace, "is dropped"), c.traced) << trace;
    app.Shutdown();
  }
}

TEST_F(TabBarTest, SizesAndColourPartsAreHeldInRange) {
  const struct {
    const char* line;
    int32_t width, height, horizontal, vertical;
    uint32_t selected;
  } kCases[] = {
      {"TabWidth=0", 100, 40, 5, 5, 0x80FFFF00u},        {"TabWidth=-7", 100, 40, 5, 5, 0x80FFFF00u},
      {"TabHeight=0", 100, 40, 5, 5, 0x80FFFF00u},       {"TabSpaceHorizontal=-1", 100, 40, 5, 5, 0x80FFFF00u},
      {"TabSpaceVertical=-9", 100, 40, 5, 5, 0x80FFFF00u}, {"TabSpaceHorizontal=0", 100, 40, 0, 5, 0x80FFFF00u},
      {"TabWidth=1", 1, 40, 5, 5, 0x80FFFF00u},          {"ColorSelected_ARGB=(256, 999, -1, 7)", 100, 40, 5, 5, 0xFFFF0007u},
      {"ColorSelected_ARGB=(1, 2, 3)", 100, 40, 5, 5, 0x80FFFF00u},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.line);
    GameOptionsApp app;
    Options_OSC_Reader reader;
    WriteScreen(BarScreen(std::string(" CUSTOMDATA\n {\n  ") + c.line + "\n }\n"));
    ASSERT_EQ(reader.LoadOptionsScreens(&app), 0);
    auto* bar = dynamic_cast<GenericTabNavBar*>(app.FindGizmo("BAR"));
    ASSERT_NE(bar, nullptr);
    const TabBarSettings& s = bar->settings;
    EXPECT_EQ(std::vector<int32_t>({s.tabWidth, s.tabHeight, s.spaceHorizontal, s.spaceVertical}),
              std::vector<int32_t>({c.width, c.height, c.horizontal, c.vertical}));
    EXPECT_EQ(s.colourSelected, c.selected);
    app.Shutdown();
  }
  // A block that never closes ends with the file, and the tree read so far stays.
  GenericTabNavBar* bar = nullptr;
  ASSERT_EQ(Load("GIZMO=\"Generic_Tab_NavBar\"\n{\n NAME=\"BAR\"\n CUSTOMDATA\n {\n  Tab=\"R\"\n  {\n   Tab=\"A\"\n"), 0);
  bar = dynamic_cast<GenericTabNavBar*>(game_.FindGizmo("BAR"));
  // The gizmo itself is never closed either, so it is not placed; nothing crashed.
  if (bar) {
    EXPECT_EQ(Tree(bar->root), "R[|](A[|])");
  }
}

// The writer's form, typed by hand: settings in the table's order, the root two
// blanks in, each child two deeper, AutoSelectChild only where set.
constexpr const char* kWritten =
    "  CUSTOMDATA\n"
    "  {\n"
    "    TabWidth=90\n"
    "    TabHeight=30\n"
    "    TabSpaceHorizontal=4\n"
    "    TabSpaceVertical=6\n"
    "    ColorNotSelected_ARGB=(128, 0, 0, 0)\n"
    "    ColorSelected_ARGB=(128, 255, 255, 0)\n"
    "    ColorRollover_ARGB=(64, 1, 2, 3)\n"
    "    RolloverPulseTime=0.750\n"
    "    Texture=\"\"\n"
    "    TabFontScale=1.500\n"
    "    TabFontColorNotSelected=(255, 255, 255, 255)\n"
    "    TabFontColorSelected=(255, 10, 20, 30)\n"
    "    TabFontColorRollover=(255, 255, 255, 255)\n"
    "    Tab=\"Root\"\n"
    "    {\n"
    "      Page=\"\"\n"
    "      AutoSelectChild=\"Cars\"\n"
    "      Tab=\"Cars\"\n"
    "      {\n"
    "        Page=\"CAR PAGE\"\n"
    "        AutoSelectChild=\"Paint\"\n"
    "        Tab=\"Paint\"\n"
    "        {\n"
    "          Page=\"PAINT PAGE\"\n"
    "        }\n"
    "        Tab=\"Setup\"\n"
    "        {\n"
    "          Page=\"SETUP PAGE\"\n"
    "        }\n"
    "      }\n"
    "      Tab=\"Tracks\"\n"
    "      {\n"
    "        Page=\"TRACK PAGE\"\n"
    "      }\n"
    "    }\n"
    "  }\n";

TEST_F(TabBarTest, TheBlockIsWrittenBackByteForByteAndReadsBackTheSame) {
  const std::string block =
      " CUSTOMDATA\n {\n  TabWidth=90\n  TabHeight=30\n  TabSpaceHorizontal=4\n  TabSpaceVertical=6\n"
      "  ColorRollover_ARGB=(64,1,2,3)\n  TabFontScale=1.5\n  TabFontColorSelected=(255, 10, 20, 30)\n"
      "  Tab=\"Root\"\n  {\n   AutoSelectChild=\"Cars\"\n   Tab=\"Cars\"\n   {\n    Page=\"CAR PAGE\"\n"
      "    AutoSelectChild=\"Paint\"\n    Tab=\"Paint\"\n    {\n     Page=\"PAINT PAGE\"\n    }\n"
      "    Tab=\"Setup\"\n    {\n     Page=\"SETUP PAGE\"\n    }\n   }\n   Tab=\"Tracks\"\n   {\n"
      "    Page=\"TRACK PAGE\"\n   }\n  }\n }\n";
  GenericTabNavBar* bar = LoadBar(block);
  ASSERT_NE(bar, nullptr);
  const std::string written = WriteBack(bar, 2);
  EXPECT_EQ(written, kWritten);

  // Read back from the writer's own text: the same settings and tree, written the same again.
  GameOptionsApp app;
  Options_OSC_Reader reader;
  WriteScreen(BarScreen(written));
  ASSERT_EQ(reader.LoadOptionsScreens(&app), 0);
  auto* again = dynamic_cast<GenericTabNavBar*>(app.FindGizmo("BAR"));
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(Tree(again->root), Tree(bar->root));
  EXPECT_EQ(WriteBack(again, 2), kWritten);
  app.Shutdown();
}

// Rows laid out by the bar's rules, in layout units: (children, x, centred,
// gizmo left) -> where the row starts.
TEST_F(TabBarTest, RowLayout) {
  const struct {
    const char* what;
    int children;
    int64_t x;
    bool centred;
    int32_t left;
    int32_t start;
  } kCases[] = {
      {"three at 400", 3, 400, false, 0, 400},
      {"centred under a tab at 400", 3, 400, true, 0, 295},
      {"ten from 400 end inside 800", 10, 400, false, -1000, -335},
      {"then the gizmo's left moves it back", 10, 400, false, 0, -20},
      {"three left of the gizmo", 3, -300, false, 0, -90},
      {"one tab, centred", 1, 300, true, 0, 300},
      {"two tabs, centred: (n - 1) / 2 is 0", 2, 300, true, 0, 300},
      {"one tab at 750 moved back inside", 1, 750, true, 0, 645},
      {"just left of the gizmo: k is at least 1", 3, -50, false, 0, 55},
      {"far left of the gizmo: k is at most 99", 3, -100000, false, 0, -100000 + 99 * 105},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    GenericTabNavBar bar;
    bar.left = c.left;
    TabEntry tab;
    for (int i = 0; i < c.children; ++i) tab.AddChild(new TabEntry);
    bar.LayoutRow(&tab, c.x, 100, c.centred);
    for (int i = 0; i < c.children; ++i) {
      EXPECT_EQ(tab.Child(i)->x, c.start + 105 * i);
      EXPECT_EQ(tab.Child(i)->y, 145);  // one row pitch lower
    }
  }
}

// Pages START, PAGE A (children A1 and A2, auto child A1), PAGE B and C (whose
// page does not exist), each with a gizmo noting when it is left; the bar is the
// layer's own gizmo.
constexpr const char* kTabbedLayer =
    "LAYER=\"NORMAL\"\n{\n NAME=\"L\"\n"
    " PAGE=\"\"\n {\n  NAME=\"START\"\n  GIZMO=\"APP_Picture_FuelDisplay\"\n  {\n  }\n }\n"
    " PAGE=\"\"\n {\n  NAME=\"PAGE A\"\n  GIZMO=\"APP_Picture_FuelDisplay\"\n  {\n  }\n }\n"
    " PAGE=\"\"\n {\n  NAME=\"PAGE A1\"\n  GIZMO=\"APP_Picture_FuelDisplay\"\n  {\n  }\n }\n"
    " PAGE=\"\"\n {\n  NAME=\"PAGE A2\"\n  GIZMO=\"APP_Picture_FuelDisplay\"\n  {\n  }\n }\n"
    " PAGE=\"\"\n {\n  NAME=\"PAGE B\"\n  GIZMO=\"APP_Picture_FuelDisplay\"\n  {\n  }\n }\n"
    " GIZMO=\"Generic_Tab_NavBar\"\n {\n  NAME=\"BAR\"\n  POS-W-H=(0, 0, 800, 100)\n  CUSTOMDATA\n  {\n"
    "   Tab=\"Root\"\n   {\n    %s\n"
    "    Tab=\"A\"\n    {\n     Page=\"PAGE A\"\n     AutoSelectChild=\"A1\"\n"
    "     Tab=\"A1\"\n     {\n      Page=\"page a1\"\n     }\n"
    "     Tab=\"A2\"\n     {\n      Page=\"PAGE A2\"\n     }\n    }\n"
    "    Tab=\"B\"\n    {\n     Page=\"PAGE B\"\n    }\n"
    "    Tab=\"C\"\n    {\n     Page=\"NOWHERE\"\n    }\n   }\n  }\n }\n}\n%s";

class TabChoiceTest : public TabBarTest {
 protected:
  GenericTabNavBar* LoadLayer(const char* root_line, const char* tail) {
    const int32_t type = FindGizmoType("APP_Picture_FuelDisplay");
    RegisterGizmoTypes(type, type, [this](const GizmoTypeEntry&) -> BaseGizmo* { return new LeaveNote(&left_); });
    char text[4096];
    std::snprintf(text, sizeof text, kTabbedLayer, root_line, tail);
    if (Load(text) != 0) return nullptr;
    return dynamic_cast<GenericTabNavBar*>(game_.FindGizmo("BAR"));
  }
};

TEST_F(TabChoiceTest, TheTreeIsLaidOutAndSizesTheBar) {
  GenericTabNavBar* bar = LoadLayer("", "DOPAGE=\"START\"\n");
  ASSERT_NE(bar, nullptr);
  // Row 1 from the bar's corner one pitch down; A's row centred under A.
  std::vector<int32_t> got;
  for (const TabEntry* t : {bar->root->Child(0), bar->root->Child(1), bar->root->Child(2), bar->root->Child(0)->Child(0),
                            bar->root->Child(0)->Child(1)}) {
    int x = 0, y = 0, w = 0, h = 0;
    t->sprite.GetPosition(&x, &y, nullptr);
    t->sprite.GetSize(&w, &h);
    got.insert(got.end(), {x, y, w, h});
  }
  EXPECT_EQ(got, std::vector<int32_t>({0, 45, 100, 40, 105, 45, 100, 40, 210, 45, 100, 40, 0, 90, 100, 40, 105, 90,
                                       100, 40}));
  EXPECT_EQ(std::vector<int32_t>({bar->left, bar->top, bar->right, bar->bottom}), std::vector<int32_t>({0, 0, 310, 130}));
  EXPECT_EQ(Rows(bar), "Root");
}

// At 1024 x 768 the sprites' pixel edges (397, 166) come back truncated: 310 x 129.
TEST_F(TabChoiceTest, TheBarsSizeIsTruncatedToLayoutUnits) {
  ReopenScreen(1024, 768);
  GenericTabNavBar* bar = LoadLayer("", "DOPAGE=\"START\"\n");
  ASSERT_NE(bar, nullptr);
  EXPECT_EQ(std::vector<int32_t>({bar->left, bar->top, bar->right, bar->bottom}), std::vector<int32_t>({0, 0, 310, 129}));
}

TEST_F(TabChoiceTest, AClickSelectsTheAutoChildThenTheTabWithoutHistory) {
  GenericTabNavBar* bar = LoadLayer("", "DOPAGE=\"START\"\n");
  ASSERT_NE(bar, nullptr);
  Click(700, 500);  // the pending entry of START runs
  const int32_t history = game_.HistoryCount();
  left_.clear();
  Click(50, 60);  // A
  EXPECT_STREQ(CurrentPage(), "PAGE A");
  // A1's page came first: START was left for it, and it for PAGE A.
  EXPECT_EQ(left_, std::vector<std::string>({"START", "PAGE A1"}));
  EXPECT_EQ(game_.HistoryCount(), history);
  EXPECT_EQ(Selected(bar->root), "A A1");
  EXPECT_EQ(Rows(bar), "Root A");

  left_.clear();
  Click(150, 100);  // A2, in A's row
  EXPECT_STREQ(CurrentPage(), "PAGE A2");
  // The parent's page first (shown again), then A2's own.
  EXPECT_EQ(left_, std::vector<std::string>({"PAGE A", "PAGE A"}));
  EXPECT_EQ(Selected(bar->root), "A A2");

  // B: A and its row are let go.
  Click(150, 60);
  EXPECT_STREQ(CurrentPage(), "PAGE B");
  EXPECT_EQ(Selected(bar->root), "A2 B");
  EXPECT_EQ(Rows(bar), "Root");
  // C names no page: the page stays, C is selected.
  left_.clear();
  Click(250, 60);
  EXPECT_STREQ(CurrentPage(), "PAGE B");
  EXPECT_TRUE(left_.empty());
  EXPECT_EQ(Selected(bar->root), "A2 C");
  EXPECT_EQ(game_.HistoryCount(), history);
}

TEST_F(TabChoiceTest, EnteringASubTabsPageKeepsItAndHighlightsTheAncestors) {
  GenericTabNavBar* bar = LoadLayer("", "DOPAGE=\"START\"\n");
  ASSERT_NE(bar, nullptr);
  Click(700, 500);
  ASSERT_EQ(game_.GotoPage("PAGE A1", 0), 1);
  Click(700, 500);  // the entry runs at the next frame
  EXPECT_STREQ(CurrentPage(), "PAGE A1");
  EXPECT_EQ(Selected(bar->root), "A A1");
  EXPECT_EQ(Rows(bar), "A Root");
}

TEST_F(TabChoiceTest, TheRootsAutoChildIsSelectedWhenLoaded) {
  GenericTabNavBar* bar = LoadLayer("AutoSelectChild=\"B\"", "");
  ASSERT_NE(bar, nullptr);
  EXPECT_STREQ(CurrentPage(), "PAGE B");
  EXPECT_EQ(Selected(bar->root), "B");
  EXPECT_EQ(Rows(bar), "Root");
}

}  // namespace
