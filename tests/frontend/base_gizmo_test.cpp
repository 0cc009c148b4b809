// The base gizmo: the keys of its block, the attribute set's size and second
// rectangle, value strings, points, children, hit tests, action chains, names,
// quads, and the frame animation Draw shows.
#include "frontend/base_gizmo.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <vector>

#include "audio/device.h"
#include "audio/sound.h"
#include "frontend/generic_button.h"
#include "frontend/gizmo_action.h"
#include "frontend/screen_quad.h"
#include "frontend/surfaces.h"
#include "platform/audio/audio.h"
#include "shell/config.h"
#include "tests/frontend/gizmo_fixture.h"
#include "tests/support/front_end_driver.h"

namespace {

// The base gizmo's own behaviour with Paint's rectangle kept.
class PlainGizmo : public InertGizmo {
 public:
  // Keeps the four values in parameter order, so a recorded entry reads top, bottom, left, right.
  // The references are left unchanged, and the number of entries tells a test whether Draw got as
  // far as Paint.
  int32_t Paint(int32_t& t, int32_t& b, int32_t& l, int32_t& r) override {
    paints.push_back({t, b, l, r});
    return 0;
  }
  std::vector<std::vector<int32_t>> paints;
};

using BaseGizmoTest = GizmoTest;

TEST_F(BaseGizmoTest, KeyLinesSetTheirFields) {
  // Each case feeds its lines to a fresh gizmo and then inspects the fields. Feed answers with one
  // character per line, 1 for a key the gizmo took and 0 for one it left.
  const struct {
    const char* what;
    std::initializer_list<const char*> lines;
    std::function<void(const PlainGizmo&)> check;
  } kCases[] = {
      {"defaults", {},
       [](const PlainGizmo& g) {
         EXPECT_STREQ(g.GetName(), "");
         EXPECT_EQ(g.tooltipBgColour, 0xFF000000u);
         EXPECT_STREQ(g.tooltipBgMap.CStr(), "options\\ToolTip_bg_01.tga");
         EXPECT_EQ(g.tooltipJustification, 0);
         EXPECT_STREQ(g.tooltipFont.CStr(), "2003Tri14");
         EXPECT_FLOAT_EQ(g.tooltipFontScaleX, 1.2f);
         EXPECT_FLOAT_EQ(g.tooltipFontScaleY, 1.2f);
         EXPECT_EQ(g.tooltipFontColour, 0xFFFFFFFFu);
         EXPECT_EQ(g.disabled, 0);
         EXPECT_EQ(g.visible, 1);
         EXPECT_EQ(g.attributeSet, nullptr);
       }},
      {"name", {"NAME=okButton"}, [](const PlainGizmo& g) { EXPECT_STREQ(g.GetName(), "OKBUTTON"); }},
      {"pos-w-h", {"POS-W-H=(10,20,30,40)"},
       [](const PlainGizmo& g) {
         // The block gives a width and a height but the gizmo stores edges: right is 10 + 30 and
         // bottom is 20 + 40.
         EXPECT_EQ(g.left, 10);
         EXPECT_EQ(g.top, 20);
         EXPECT_EQ(g.right, 40);
         EXPECT_EQ(g.bottom, 60);
       }},
      {"position keeps the size", {"POS-W-H=(10,20,30,40)", "POSITION=(5,6)"},
       [](const PlainGizmo& g) {
         // Moving shifts all four edges: the size of 30 by 40 survives, so right is 5 + 30 and
         // bottom 6 + 40.
         EXPECT_EQ(g.left, 5);
         EXPECT_EQ(g.top, 6);
         EXPECT_EQ(g.right, 35);
         EXPECT_EQ(g.bottom, 46);
       }},
      {"width_height", {"POS-W-H=(10,20,30,40)", "WIDTH_HEIGHT=(7,8)"},
       [](const PlainGizmo& g) {
         // The top left corner stays at (10,20) and the new size is measured from it: 10 + 7 and
         // 20 + 8.
         EXPECT_EQ(g.right, 17);
         EXPECT_EQ(g.bottom, 28);
       }},
      {"offsets in file order", {"POS2-OFFSET=(1,2,3,4)", "OFFSET=(5,6)"},
       [](const PlainGizmo& g) {
         // Both keys append to the same list, POS2-OFFSET two points and OFFSET one, so a point's
         // index depends on the order of the lines.
         ASSERT_EQ(g.offsetPoints.size(), 3u);
         EXPECT_EQ(g.offsetPoints[0].x, 1);
         EXPECT_EQ(g.offsetPoints[0].y, 2);
         EXPECT_EQ(g.offsetPoints[1].x, 3);
         EXPECT_EQ(g.offsetPoints[1].y, 4);
         EXPECT_EQ(g.offsetPoints[2].x, 5);
         EXPECT_EQ(g.offsetPoints[2].y, 6);
       }},
      {"texts keep their case",
       {"CAPTION1=\"Hello There\"", "CAPTION2=\"c\"", "CAPTION3=\"Third\"", "TOOLTIP=\"Tip One\"",
        "TOOLTIP2=\"Tip Two\"", "TOOLTIP3=\"tip 3\""},
       [](const PlainGizmo& g) {
         EXPECT_STREQ(g.captions[0].CStr(), "Hello There");
         EXPECT_STREQ(g.captions[1].CStr(), "c");
         EXPECT_STREQ(g.captions[2].CStr(), "Third");
         EXPECT_STREQ(g.tooltips[0].CStr(), "Tip One");
         EXPECT_STREQ(g.tooltips[1].CStr(), "Tip Two");
         EXPECT_STREQ(g.tooltips[2].CStr(), "tip 3");
       }},
      {"tooltip look",
       {"ToolTipBGColorARGB=(255,1,2,3)", "ToolTipFontColorARGB=(1,2,3,4)", "ToolTipTextJustification=2",
        "ToolTipFont=Arial", "ToolTipFontScale=(1.5,0.75)", "ToolTipBGMap=Back.tga"},
       [](const PlainGizmo& g) {
         // The four components are packed in the order they are written, the first into the top
         // byte: (255,1,2,3) becomes 0xFF010203.
         EXPECT_EQ(g.tooltipBgColour, 0xFF010203u);
         EXPECT_EQ(g.tooltipFontColour, 0x01020304u);
         EXPECT_EQ(g.tooltipJustification, 2);
         // An unquoted word arrives in capitals, unlike the quoted captions and tooltips, which
         // keep their case.
         EXPECT_STREQ(g.tooltipFont.CStr(), "ARIAL");
         EXPECT_FLOAT_EQ(g.tooltipFontScaleX, 1.5f);
         EXPECT_FLOAT_EQ(g.tooltipFontScaleY, 0.75f);
         EXPECT_STREQ(g.tooltipBgMap.CStr(), "BACK.TGA");
       }},
      {"none map", {"ToolTipBGMap=none"}, [](const PlainGizmo& g) { EXPECT_STREQ(g.tooltipBgMap.CStr(), ""); }},
      {"quoted none map", {"ToolTipBGMap=\"NoNe\""},
       [](const PlainGizmo& g) { EXPECT_STREQ(g.tooltipBgMap.CStr(), ""); }},
      {"friends in file order", {"FRIENDGIZMO=second", "FRIENDGIZMO=first"},
       [](const PlainGizmo& g) {
         ASSERT_EQ(g.FriendGizmoCount(), 2);
         EXPECT_STREQ(g.GetFriendGizmoName(0), "SECOND");
         EXPECT_STREQ(g.GetFriendGizmoName(1), "FIRST");
         EXPECT_EQ(g.GetFriendGizmoName(2), nullptr);
         EXPECT_EQ(g.GetFriendGizmoName(-1), nullptr);
       }},
      // Layout numbers are clamped to 16 bits first: sums stay in range, points never wrap.
      {"huge numbers", {"POS-W-H=(1e12,-1e12,1e12,nan)", "OFFSET=(40000,-40000)"},
       [](const PlainGizmo& g) {
         // 1e12 is cut to 32767 for both left and width, and their sum of 65534 fits the 32-bit
         // edge. The nan height counts as 0, so bottom equals top at -32768.
         EXPECT_EQ(g.left, 32767);
         EXPECT_EQ(g.right, 65534);
         EXPECT_EQ(g.top, -32768);
         EXPECT_EQ(g.bottom, -32768);
         ASSERT_EQ(g.offsetPoints.size(), 1u);
         EXPECT_EQ(g.offsetPoints[0].x, 32767);
         EXPECT_EQ(g.offsetPoints[0].y, -32768);
       }},
      {"an unreadable size changes nothing", {"POS-W-H=(1,2)"},
       [](const PlainGizmo& g) {
         // Two numbers where four are needed leave the rectangle alone, not even setting the
         // position, yet the line still counts as taken.
         EXPECT_EQ(g.left, 0);
         EXPECT_EQ(g.right, 0);
       }},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    PlainGizmo g;
    EXPECT_EQ(Feed(&g, c.lines), std::string(c.lines.size(), '1'));
    c.check(g);
  }
  // The reader's own keys and strangers are not the base gizmo's.
  PlainGizmo g;
  // A 0 for each line: the gizmo must refuse these keys so that its caller can deal with them.
  EXPECT_EQ(Feed(&g, {"CHILD=Generic_Button_Normal", "ACTIONS", "CUSTOMDATA", "COLOUR=(1,2,3)", "//"}), "00000");
}

TEST_F(BaseGizmoTest, TheAttributeSetGivesWhatTheBlockDidNot) {
  AttributeSet* full = Set("FULL");
  full->SetSize(120, 30);
  full->offsets.Append(1, 2);  // the secondary offsets, then one offset pair
  full->offsets.Append(3, 4);
  full->offsets.Append(9, 9);
  // One dimension of 0 makes the whole size unusable: the case below ends at 0 by 0, and the
  // height of 30 is not applied alone.
  Set("ZERO")->SetSize(0, 30);
  AttributeSet* flat = Set("FLAT");
  flat->SetSize(50, 50);
  // Three points satisfy the count that GetSecondaryOffsets asks for, so this set tests the other
  // condition: offsets that are all 0 give no second rectangle.
  for (int i = 0; i < 3; ++i) flat->offsets.Append(0, 0);
  // A size from the block wins whether it stands before or after the ATTRIBUTESET line, and the
  // set's size fills in only when the block has none. In the x and y columns -1 means that the
  // gizmo took no second rectangle from the set.
  const struct {
    const char* what;
    std::initializer_list<const char*> lines;
    int32_t width, height;
    int32_t x1, y1, x2, y2;
    AttributeSet* set;
  } kCases[] = {
      {"size before the set", {"POS-W-H=(10,20,30,40)", "ATTRIBUTESET=FULL"}, 30, 40, 1, 2, 3, 4, full},
      {"size after the set", {"POSITION=(10,20)", "ATTRIBUTESET=FULL", "WIDTH_HEIGHT=(50,60)"}, 50, 60, 1, 2, 3, 4,
       full},
      {"no size line", {"POSITION=(10,20)", "ATTRIBUTESET=full"}, 120, 30, 1, 2, 3, 4, full},
      {"a set size with a 0", {"POSITION=(10,20)", "ATTRIBUTESET=ZERO"}, 0, 0, -1, -1, -1, -1, nullptr},
      {"all-zero secondary offsets", {"ATTRIBUTESET=FLAT"}, 50, 50, -1, -1, -1, -1, flat},
      {"second rectangle before the set", {"POS2-OFFSET=(7,7,8,8)", "ATTRIBUTESET=FULL"}, 120, 30, -1, -1, -1, -1,
       full},
      {"unknown set", {"POS-W-H=(1,2,3,4)", "ATTRIBUTESET=NOSUCH"}, 3, 4, -1, -1, -1, -1, nullptr},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    PlainGizmo g;
    // The owner has to be in place before the lines are fed, since ATTRIBUTESET names a set that
    // the application holds.
    g.owner = &app_;
    // Even the line with the unknown set name counts as taken; the gizmo just ends up without a
    // set.
    EXPECT_EQ(Feed(&g, c.lines), std::string(c.lines.size(), '1'));
    EXPECT_EQ(g.right - g.left, c.width);
    EXPECT_EQ(g.bottom - g.top, c.height);
    EXPECT_EQ(g.x1, c.x1);
    EXPECT_EQ(g.y1, c.y1);
    EXPECT_EQ(g.x2, c.x2);
    EXPECT_EQ(g.y2, c.y2);
    // A null in the table has two meanings. For the unknown set it is the expected value; for the
    // set with a 0 in its size it means that the pointer is not checked.
    if (c.set != nullptr || std::string(c.what) == "unknown set") {
      EXPECT_EQ(g.attributeSet, c.set);
    }
  }
}

TEST_F(BaseGizmoTest, ValueStringsAndPoints) {
  PlainGizmo g;
  for (const char* t : {"a", "b", "c"}) g.AddValueString(t, 0);
  // The cases run in order on one gizmo and build on each other. An index of 0 or less appends, an
  // index from 1 up to the last string replaces that string, and a higher one returns -1 and
  // changes nothing. So index 0 makes four strings of three, index 2 turns "c" into "T", and index
  // 5 is refused. The first string cannot be replaced this way, as its index means append.
  const struct {
    int32_t index;
    int32_t result, count;
    const char* third;
    const char* second;
  } kCases[] = {{0, 4, 4, "c", "b"}, {2, 4, 4, "T", "b"}, {5, -1, 4, "T", "b"}, {-3, 5, 5, "T", "b"},
                {1, 5, 5, "T", "T"}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.index);
    EXPECT_EQ(g.AddValueString("T", c.index), c.result);
    EXPECT_EQ(g.ValueStringCount(), c.count);
    EXPECT_STREQ(g.GetValueString(2), c.third);
    EXPECT_STREQ(g.GetValueString(1), c.second);
  }
  // Out of range on either side gives an empty string and not null, so the result can be used as
  // text without a test.
  EXPECT_STREQ(g.GetValueString(-1), "");
  EXPECT_STREQ(g.GetValueString(g.ValueStringCount()), "");

  // Own points first, then the set's point of the same index.
  g.SetRect(20, 80, 10, 110);
  EXPECT_EQ(g.GetPointX(0), -1);  // no point, no set
  g.offsetPoints.push_back({5, 6});
  AttributeSet* set = Set("PTS");
  set->offsets.Append(100, 100);
  set->offsets.Append(7, 8);
  EXPECT_EQ(g.GetPointX(1), -1);  // no set yet
  g.attributeSet = set;
  // The gizmo's own point (5,6) hides the set's point 0 at (100,100). It is relative to the top
  // left corner at (10,20), hence 15 and 26.
  EXPECT_EQ(g.GetPointX(0), 15);
  EXPECT_EQ(g.GetPointY(0), 26);
  // The gizmo has no point 1 of its own, so the set's (7,8) is used, relative to the same corner.
  EXPECT_EQ(g.GetPointX(1), 17);
  EXPECT_EQ(g.GetPointY(1), 28);
  int32_t x = 0, y = 0;
  // Neither list has a point 2. GetPointXY reports that by its return value, the single-coordinate
  // getters by -1.
  EXPECT_FALSE(g.GetPointXY(2, &x, &y));
  EXPECT_EQ(g.GetPointX(2), -1);
  EXPECT_EQ(g.GetPointX(-1), -1);
}

TEST_F(BaseGizmoTest, ChildrenAndHitTests) {
  OptionsLayerBase* layer = Layer("L");
  OptionsPage* page = Page(layer, "P");
  TestGizmo* parent = Gizmo("PARENT")->At(100, 100, 50, 40);
  // The parent joins its page before it has children, so what the loop below finds in them was
  // passed on by AddChild.
  page->AddGizmo(parent);
  TestGizmo* middle = Gizmo("MIDDLE");
  TestGizmo* first = Gizmo("FIRST");
  TestGizmo* grandchild = Gizmo("GRAND");
  // AddChild returns the new number of children, and its second argument chooses the front of the
  // list over the end. That is why FIRST, added second, becomes child 0.
  EXPECT_EQ(parent->AddChild(middle, false), 1);
  EXPECT_EQ(parent->AddChild(first, true), 2);
  EXPECT_EQ(middle->AddChild(grandchild, false), 1);
  EXPECT_EQ(parent->GetChild(0), first);
  EXPECT_EQ(parent->GetChild(1), middle);
  EXPECT_EQ(parent->GetChild(2), nullptr);
  EXPECT_EQ(parent->GetChild(-1), nullptr);
  // The grandchild was attached to MIDDLE and not to the parent, yet it too must know the
  // application, the page and the layer.
  for (BaseGizmo* c : {static_cast<BaseGizmo*>(first), static_cast<BaseGizmo*>(grandchild)}) {
    EXPECT_EQ(c->owner, &app_);
    EXPECT_EQ(c->page, page);
    EXPECT_EQ(c->layer, static_cast<OptionsLayer*>(layer));
  }
  TestGizmo stranger("STRANGER", nullptr);
  // A gizmo that is not a child gives null and leaves the count alone.
  EXPECT_EQ(parent->RemoveChild(&stranger), nullptr);
  EXPECT_EQ(parent->childCount, 2);

  // Disabling and hiding reach the grandchild.
  parent->SetDisabled(1);
  parent->SetVisible(0);
  EXPECT_EQ(grandchild->disabled, 1);
  EXPECT_EQ(grandchild->visible, 0);
  parent->SetVisible(1);
  EXPECT_EQ(grandchild->visible, 1);

  // Edges hit; disabled still hits; invisible misses even inside.
  const struct {
    int32_t x, y;
    bool hit;
  } kPoints[] = {{100, 120, true}, {150, 120, true}, {120, 100, true}, {120, 140, true}, {99, 120, false},
                 {151, 120, false}, {120, 99, false}, {120, 141, false}};
  for (const auto& p : kPoints) {
    SCOPED_TRACE(std::to_string(p.x) + "," + std::to_string(p.y));
    EXPECT_EQ(parent->HitTest(p.x, p.y), p.hit);
  }
  parent->SetVisible(0);
  EXPECT_FALSE(parent->HitTest(120, 120));

  // RemoveChild hands the gizmo back with its sibling link cleared. The caller owns it from then
  // on and has to delete it.
  EXPECT_EQ(parent->RemoveChild(middle), middle);
  EXPECT_EQ(middle->nextSibling, nullptr);
  EXPECT_EQ(parent->childCount, 1);
  delete middle;  // with its grandchild
}

TEST_F(BaseGizmoTest, ActionChainsRunInOrderWithTheGizmoAsSource) {
  OptionsLayerBase* layer = Layer("L");
  OptionsPage* home = Page(layer, "HOME");
  Page(layer, "NEXT");
  app_.PushLayer(layer);
  ASSERT_EQ(app_.ShowPage(home, true, false), 1);
  // The probe notes which page is current at the moment it is clicked, which makes the order
  // within a chain visible: were the click to run before the page change, the first entry would be
  // HOME.
  std::vector<std::string> pages_seen;
  TestGizmo* probe = Gizmo("PROBE");
  probe->onPress = [&] { pages_seen.push_back(app_.GetCurrentPageName()); };
  // Added to the application and not to a page, so that the click action finds it by name on NEXT
  // as well as on HOME.
  app_.AddAppGizmo(probe);

  PlainGizmo* g = new PlainGizmo;
  home->AddGizmo(g);
  // Builds an action on the heap. The chain it is added to becomes its owner, so the test deletes
  // none of them.
  const auto action = [](int32_t kind, const char* target, const char* gizmo) {
    auto* a = new GizmoAction;
    a->kind = kind;
    a->target.Assign(target);
    a->gizmo.Assign(gizmo);
    return a;
  };
  g->AddClickAction(action(GizmoAction::kDoPage, "NEXT", ""));
  g->AddClickAction(action(GizmoAction::kSimulateClick, "", "PROBE"));
  g->AddReleaseAction(action(GizmoAction::kDoPage, "HOME", ""));
  g->AddReleaseAction(action(GizmoAction::kSimulateClick, "", "PROBE"));
  // Kept and freed (AddressSanitizer), never run.
  g->AddFocusAction(action(GizmoAction::kDoPage, "NOWHERE", ""));
  g->AddLostFocusAction(action(GizmoAction::kExitGame, "", ""));
  g->AddFocusAction(action(GizmoAction::kExitGame, "", ""));

  EXPECT_EQ(g->RunClickActions(), 0);
  // The chain first moves to NEXT and then clicks the probe, which therefore records NEXT.
  EXPECT_EQ(pages_seen, std::vector<std::string>{"NEXT"});
  EXPECT_EQ(g->RunReleaseActions(), 0);
  EXPECT_EQ(pages_seen, (std::vector<std::string>{"NEXT", "HOME"}));
  EXPECT_EQ(gFrontEndStatus, 5);
  EXPECT_EQ(g->GotoPage("NEXT"), 1);
  EXPECT_STREQ(app_.GetCurrentPageName(), "NEXT");
  PlainGizmo loose;
  // This gizmo belongs to no page and no application, so there is nothing to switch and the call
  // fails with -1.
  EXPECT_EQ(loose.GotoPage("HOME"), -1);
}

TEST_F(BaseGizmoTest, NamesOfTheSetAndQuads) {
  OpenScreen(800, 600);
  PillowPicture("pic_a.tga", 16, 8, "solid:200,10,10");
  PillowPicture("pic_b.tga", 8, 4, "solid:10,200,10");
  PlainGizmo g;
  g.owner = &app_;
  g.SetRect(50, 90, 40, 100);
  // Without an attribute set the name getters return null; with a set whose slot is empty they
  // return an empty string, as the release sound shows below. Code that uses these names has to
  // expect both.
  EXPECT_EQ(g.GetClickSoundName(), nullptr);
  EXPECT_EQ(g.GetFont1Name(), nullptr);
  AttributeSet* set = Set("LOOK");
  // The slots count from 0: sound 0 is the click, sound 2 the focus, and font slot 1 answers to
  // GetFont2Name.
  set->sounds[0].Assign("click.wav");
  set->sounds[2].Assign("focus.wav");
  set->fonts[1].Assign("font2");
  g.attributeSet = set;
  EXPECT_STREQ(g.GetClickSoundName(), "click.wav");
  EXPECT_STREQ(g.GetReleaseSoundName(), "");
  EXPECT_STREQ(g.GetFocusSoundName(), "focus.wav");
  EXPECT_STREQ(g.GetDragSoundName(), "");
  EXPECT_STREQ(g.GetFont1Name(), "");
  EXPECT_STREQ(g.GetFont2Name(), "font2");
  EXPECT_STREQ(g.GetFont3Name(), "");

  // One quad per frame with a surface, at the gizmo's corner with the surface's size.
  ASSERT_NE(set->AddFrame(0, 0, 0, 0, "pic_a.tga", true, false, nullptr), nullptr);
  ASSERT_NE(set->AddFrame(0, 0, 0, 0, "pic_b.tga", true, false, nullptr), nullptr);
  // FinishRead makes the quads from the frames present at that time, so the set and its frames
  // must be complete before it runs.
  g.FinishRead();
  ASSERT_EQ(g.GetQuadCount(), 2);
  EXPECT_EQ(g.GetQuad(2), nullptr);
  EXPECT_EQ(g.GetQuad(-1), nullptr);
  // The lookup by file name ignores case.
  EXPECT_EQ(g.FindQuad("PIC_B.TGA"), g.GetQuad(1));
  EXPECT_EQ(g.FindQuad("other.tga"), nullptr);
  int32_t x = 0, y = 0, w = 0, h = 0;
  g.GetQuad(0)->GetPosition(&x, &y);
  g.GetQuad(0)->GetSize(&w, &h);
  // The position is the gizmo's left 40 and top 50, while the size is the picture's 16 by 8 and
  // not the gizmo's own 60 by 40.
  EXPECT_EQ(std::vector<int32_t>({x, y, w, h}), std::vector<int32_t>({40, 50, 16, 8}));
  g.BuildQuads();  // built again, not added to
  EXPECT_EQ(g.GetQuadCount(), 2);

  // A region's quad is made once and placed again only when asked elsewhere.
  SurfaceEntry* c = app_.LoadSurface("pic_c.tga", false, false, true);
  // The picture does not exist yet. The failed load leaves nothing behind that would block the
  // second try, which succeeds once the file is written.
  EXPECT_EQ(c, nullptr);
  PillowPicture("pic_c.tga", 32, 32, "gradient");
  c = app_.LoadSurface("pic_c.tga", false, false, true);
  ASSERT_NE(c, nullptr);
  EXPECT_TRUE(g.DrawSurfaceRegion(c, 4, 4, nullptr, 300, 200, 10, 12));
  // The same region at the same place again: the quad from the first call is reused, so the count
  // is the two frame quads plus one.
  EXPECT_TRUE(g.DrawSurfaceRegion(c, 4, 4, nullptr, 300, 200, 10, 12));
  EXPECT_EQ(g.GetQuadCount(), 3);
  ScreenQuad* q = g.FindQuad("pic_c.tga");
  ASSERT_NE(q, nullptr);
  EXPECT_EQ(q->PixelX(), 300.0f);
  EXPECT_EQ(q->PixelWidth(), 10.0f);
  // A new place and size go into the existing quad, found by its surface, so `q` stays valid and
  // shows the change.
  EXPECT_TRUE(g.DrawSurfaceRegion(c, 0, 0, nullptr, 310, 220, 6, 5));
  EXPECT_EQ(g.GetQuadCount(), 3);
  EXPECT_EQ(q->PixelX(), 310.0f);
  EXPECT_EQ(q->PixelY(), 220.0f);
  EXPECT_EQ(q->PixelHeight(), 5.0f);
  // Only y differs from the call before. A test for movement that compared x alone would leave the
  // quad at 220.
  EXPECT_TRUE(g.DrawSurfaceRegion(c, 0, 0, nullptr, 310, 230, 6, 5));  // down only
  EXPECT_EQ(q->PixelY(), 230.0f);

  // Releasing unbinds the texture and unloads the surface but keeps the quad object, which is why
  // `q` can still be asked.
  g.ReleaseQuadSurfaces();
  EXPECT_EQ(q->BoundTexture(), nullptr);
  EXPECT_FALSE(c->Loaded());
}

// Frames of 1/16 s stepped by hand.
class Animation : public GizmoTest {
 protected:
  void SetUp() override {
    GizmoTest::SetUp();
    OpenScreen(800, 600);
    // f0 .. f4, 8 x 8 each: red, green, blue, yellow, cyan.
    ASSERT_EQ(Python("from PIL import Image\n"
                     "for i, c in enumerate([(255, 0, 0), (0, 255, 0), (0, 0, 255), (255, 255, 0), (0, 255, 255)]):\n"
                     "    Image.new('RGB', (8, 8), c).save('f%d.tga' % i)\n"),
              0);
    // A sixteenth of a second is exact in binary, so the clock's sums are exact too and a
    // comparison with 0.125 does not depend on rounding.
    app_.frameTime_s = 1.0f / 16.0f;
  }
  // Frame 0 with `subs` sub-frames (f1 ..), frame 1 without.
  AttributeSet* Chain(const char* name, int subs, int rule, float delta) {
    AttributeSet* set = Set(name);
    AttributeFrame* f = set->AddFrame(0, 0, 0, 0, "f0.tga", true, false, nullptr);
    // Rate and rule are set on the parent before its sub-frames are added, since they take over
    // its rate when they are added.
    f->secondsPerStep = delta;
    f->animationRule = rule;
    for (int i = 1; i <= subs; ++i)
      set->AddFrame(0, 0, 0, 0, ("f" + std::to_string(i) + ".tga").c_str(), true, false, f);
    // This frame has no parent, so it becomes frame 1 of the set, whatever the number of
    // sub-frames.
    set->AddFrame(0, 0, 0, 0, "f4.tga", true, false, nullptr);
    return set;
  }
};

TEST_F(Animation, SubFramesStepByTheRule) {
  // A step needs the clock to exceed the delta, and the clock then starts again from 0. With 0.125
  // the clock reads 0.0625, 0.125 and 0.1875, so the third frame steps, and the next step comes
  // three frames later at the sixth. With a delta of 0 each frame steps. For three sub-frames rule
  // 0 climbs to 3 and stays there, while rule 1 returns to 0 in place of reaching 3.
  const struct {
    const char* what;
    int subs, rule;
    float delta;
    int32_t state;
    std::vector<int32_t> sub_frames;  // after each frame
  } kCases[] = {
      {"delta 0.125 steps at the third frame", 3, 0, 0.125f, 0, {0, 0, 1, 1, 1, 2}},
      {"rule 0 holds at the count", 3, 0, 0.0f, 0, {1, 2, 3, 3, 3}},
      {"rule 1 wraps", 3, 1, 0.0f, 0, {1, 2, 0, 1}},
      {"rule 5 stays", 3, 5, 0.0f, 0, {0, 0, 0}},
      {"a frame without sub-frames", 3, 0, 0.0f, 1, {0, 0, 0}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    PlainGizmo g;
    g.owner = &app_;
    g.attributeSet = Chain(c.what, c.subs, c.rule, c.delta);
    g.state = c.state;
    // State 1 shows the frame without sub-frames, so a leftover sub-frame number must fall back to
    // 0 at the first step.
    if (c.state == 1) g.subFrame = 2;  // kept from elsewhere: cleared
    std::vector<int32_t> seen;
    for (size_t i = 0; i < c.sub_frames.size(); ++i) {
      g.StepAnimation();
      seen.push_back(g.subFrame);
    }
    EXPECT_EQ(seen, c.sub_frames);
  }
}

TEST_F(Animation, SetStateKeepsTheClockOnlyForTheSameState) {
  PlainGizmo g;
  g.owner = &app_;
  g.attributeSet = Chain("SET", 3, 0, 0.1f);
  g.StepAnimation();
  EXPECT_FLOAT_EQ(g.animationClock_s, 0.0625f);
  // Setting the state it already has must not restart the clock. The kept 0.0625 grows to 0.125 in
  // the next frame and passes the delta of 0.1; from 0 it would not.
  g.SetState(0);
  EXPECT_FLOAT_EQ(g.animationClock_s, 0.0625f);
  g.StepAnimation();  // 0.125 > 0.1: a step
  g.StepAnimation();
  // Only the first of the two frames steps: it clears the clock, and the second brings it back to
  // just 0.0625.
  EXPECT_EQ(g.subFrame, 1);
  g.SetState(1);
  EXPECT_EQ(g.animationClock_s, 0.0f);
  // A new state clears the clock but not the sub-frame, which is left for StepAnimation to
  // correct.
  EXPECT_EQ(g.subFrame, 1);
}

// Draw: the state's frame followed sub-frame times, clipped to its picture, at
// the gizmo's corner; Paint with the empty rectangle; nothing when invisible.
TEST_F(Animation, DrawShowsTheFrameOfTheStateAndSubFrame) {
  // The two sub-frames are f1 and f2, so following the chain twice from f0 ends at the blue
  // picture, and a third time runs off its end and draws nothing.
  AttributeSet* set = Chain("SET", 2, 5, 0.0f);
  // Frame 2: a window that reaches past its 8 x 8 picture.
  AttributeFrame* wide = set->AddFrame(2, 20, 4, 30, "f3.tga", false, false, nullptr);
  ASSERT_NE(wide, nullptr);
  const struct {
    const char* what;
    int32_t state, sub_frame;
    bool visible;
    // The clipped window starts at row 2 and column 4 of an 8 by 8 picture, which leaves 4 columns
    // and 6 rows of yellow.
    const char* rgb;  // expected inside (x, y) .. + 8 x 8, else "none"
    int w, h;
  } kCases[] = {
      {"frame 0", 0, 0, true, "(255, 0, 0)", 8, 8},
      {"sub-frame 2", 0, 2, true, "(0, 0, 255)", 8, 8},
      {"frame 1", 1, 0, true, "(0, 255, 255)", 8, 8},
      {"clipped window", 2, 0, true, "(255, 255, 0)", 4, 6},
      {"sub-frame past the chain", 0, 3, true, "none", 0, 0},
      {"invisible", 0, 0, false, "none", 0, 0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    // The screen starts black because the check below compares every pixel, so anything drawn
    // outside the expected area fails as well.
    FillScreen(0xFF000000u);
    PlainGizmo g;
    g.owner = &app_;
    g.attributeSet = set;
    g.SetRect(100, 150, 200, 260);
    g.state = c.state;
    g.subFrame = c.sub_frame;
    g.visible = c.visible ? 1 : 0;
    EXPECT_EQ(g.Draw(), 0);
    if (c.visible) {
      ASSERT_EQ(g.paints.size(), 1u);
      // The empty rectangle is inside out, with top and left at the screen's size and bottom and
      // right at 0, so the first area merged into it by minimum and maximum replaces it. Paint is
      // reached even if no picture was drawn.
      EXPECT_EQ(g.paints[0], (std::vector<int32_t>{600, 0, 800, 0}));
    } else {
      EXPECT_TRUE(g.paints.empty());
    }
    WriteScreenPng("draw.png");
    // Array rows come first, so the slice starts at y 100 and x 200, the gizmo's top left corner.
    // On a mismatch the script prints the first five differing pixels in place of ok.
    PythonCheck(std::string("a = np.asarray(Image.open('draw.png').convert('RGB')).astype(int)\n") +
                "w, h = " + std::to_string(c.w) + ", " + std::to_string(c.h) + "\n" +
                "exp = np.zeros_like(a)\n" +
                (std::string(c.rgb) == "none" ? "" : std::string("exp[100:100 + h, 200:200 + w] = ") + c.rgb + "\n") +
                "print('ok' if (a == exp).all() else np.argwhere((a != exp).any(-1))[:5])\n");
  }
}

// The focus sound of a state with sub-frames waits for the second animation step.
class FocusSound : public Animation {
 protected:
  void SetUp() override {
    Animation::SetUp();
    // The output is chosen before gSound is entered and the device started, so the test needs no
    // sound hardware.
    snd::ChooseOutput({snd::OutputKind::Null, "", snd::Pacing::Stepped});
    // The sound is 22050 samples at 22050 per second, one full second, so it does not run out by
    // itself between two checks a few frames apart.
    ASSERT_EQ(Python("import wave, struct, os\nos.makedirs('Audio/options', exist_ok=True)\n"
                     "w = wave.open('Audio/options/focus.wav', 'wb'); w.setnchannels(1); w.setsampwidth(2)\n"
                     "w.setframerate(22050); w.writeframes(b''.join(struct.pack('<h', i % 900) for i in range(22050)))\n"
                     "w.close()\n"),
              0);
    // Differs from the folder made above in case and in its slashes. It must be set before
    // LoadSound, which is given only the bare file name.
    gConfig.SetOptionsSoundsDir("Audio\\Options\\");
    ASSERT_EQ(gSound.Enter(), 0);
    ASSERT_NE(gSound.Device(), nullptr);
    ASSERT_EQ(gSound.Device()->Startup(nullptr), 0);
    ASSERT_TRUE(app_.LoadSound("focus.wav"));
    voice_ = app_.FindSound("focus.wav");
    ASSERT_NE(voice_, nullptr);
  }
  // Any status other than 2 counts as playing.
  bool Playing() const { return voice_->GetStatus() != 2; }
  AudioVoice* voice_ = nullptr;
};

TEST_F(FocusSound, PlaysOnceAtTheSecondStepAndNeverWithoutSubFrames) {
  // State 0 selects the frame with three sub-frames, state 1 the frame without any.
  for (int32_t state : {0, 1}) {
    SCOPED_TRACE(state);
    voice_->End();
    PlainGizmo g;
    g.owner = &app_;
    g.attributeSet = Chain(state == 0 ? "WITH" : "WITHOUT", 3, 1, 0.0f);
    g.attributeSet->sounds[2].Assign("FOCUS.WAV");
    g.state = state;
    // Each step in a state with sub-frames takes one off the countdown, and the sound starts when
    // it reaches 0, here at the second step.
    g.focusSoundCountdown = 2;
    g.StepAnimation();
    EXPECT_FALSE(Playing());
    g.StepAnimation();
    EXPECT_EQ(Playing(), state == 0);
    // Stopped by hand, so that a voice found playing after the four further steps could only have
    // been started again.
    voice_->End();
    for (int i = 0; i < 4; ++i) g.StepAnimation();
    EXPECT_FALSE(Playing());  // once
    // Without sub-frames the countdown is not touched and stays at 2.
    EXPECT_EQ(g.focusSoundCountdown, state == 0 ? 0 : 2);
  }
}

// Through the program's own input path: a button whose rollover frame has
// sub-frames holds its focus sound back for two animation steps, one without
// plays it in the frame the pointer enters.
TEST_F(FocusSound, AButtonWithSubFramesDefersItThroughTheInputPath) {
  OptionsLayerBase* layer = Layer("L");
  OptionsPage* page = Page(layer, "P");
  // A page without a background draws no gizmo.
  ASSERT_EQ(Python("from PIL import Image\nImage.new('RGB', (800, 600), (9, 9, 9)).save('bg.tga')\n"), 0);
  page->SetBackground(app_.LoadSurface("bg.tga", true, false, true));
  const auto button = [&](const char* name, bool subs, int32_t x) {
    AttributeSet* set = Set(name);
    // The state is the index of the frame, so each state up to the rollover needs a frame of its
    // own; only the rollover frame may get sub-frames.
    for (int32_t state = 0; state <= GenericButton::kRollover; ++state) {
      AttributeFrame* f = set->AddFrame(0, 0, 0, 0, "f0.tga", true, false, nullptr);
      f->secondsPerStep = 0.0f;  // a step every frame
      if (state == GenericButton::kRollover && subs)
        for (int i = 1; i <= 3; ++i) set->AddFrame(0, 0, 0, 0, "f1.tga", true, false, f);
    }
    set->sounds[2].Assign("focus.wav");
    auto* b = new GenericButton;
    b->attributeSet = set;
    // Both buttons cover y 100 to 200 and are 100 wide, from x 100 and x 300. The pointer moves at
    // y 150, so x 150 and 350 hit one button each and 700 hits neither.
    b->SetRect(100, 200, x, x + 100);
    page->AddGizmo(b);
    return b;
  };
  GenericButton* animated = button("ANIMATED", true, 100);
  GenericButton* plain = button("PLAIN", false, 300);
  app_.PushLayer(layer);
  ASSERT_EQ(app_.ShowPage(page, true, false), 1);
  swtest::FrontEndDriver driver(app_);
  swtest::DriverFrame at;
  // Moving the pointer also runs one frame, so the entry and its first animation step are over
  // when this returns.
  const auto move = [&](int32_t x) {
    at.x = x, at.y = 150;
    driver.Step(at);
  };
  const struct {
    const char* what;
    int32_t x;
    GenericButton* button;
    std::vector<bool> playing;  // after the entry's frame and each frame after
  } kCases[] = {
      {"plain: at once", 350, plain, {true, false, false}},
      {"sub-frames: at the second step, once", 150, animated, {false, true, false, false}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    // The pointer leaves whatever button it was on, so that the following move is a fresh entry.
    move(700);
    voice_->End();
    move(c.x);
    EXPECT_EQ(c.button->state, GenericButton::kRollover);
    for (size_t i = 0; i < c.playing.size(); ++i) {
      // Index 0 is the frame that the move has already run, so a further frame is needed only from
      // index 1 on.
      if (i) driver.Frame();
      EXPECT_EQ(Playing(), c.playing[i]) << "frame " << i;
      // The voice is stopped after each check, so a true in the table means that the sound started
      // in exactly that frame and is not a leftover from an earlier one.
      voice_->End();
    }
  }
}

}  // namespace
