// The scroll box and its items: the grid's layout and placement, only whole rows
// shown, the wheel, held arrows and the thumb track, hover and selection, the
// items' own sizes and captions, and one drawn box checked by numpy against a
// model of the layout rules.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "common/text_dictionary.h"
#include "frontend/app_scroll_box.h"
#include "frontend/generic_picture.h"
#include "frontend/scroll_box.h"
#include "frontend/scroll_box_item.h"
#include "frontend/surfaces.h"
#include "tests/frontend/gizmo_fixture.h"
#include "tests/support/front_end_driver.h"

namespace {

using swtest::DriverFrame;
using swtest::FrontEndDriver;

// Item area at (100, 100); the up arrow, down arrow and track to its right.
void PlacePoints(GenericScrollBox& box, int16_t area_w, int16_t area_h) {
  box.SetRect(100, 100 + area_h, 100, 100 + area_w);
  const int16_t ax = static_cast<int16_t>(area_w + 5), bx = static_cast<int16_t>(area_w + 25);
  box.offsetPoints = {{ax, 0},  {bx, 20},     {ax, static_cast<int16_t>(area_h - 20)}, {bx, area_h},
                      {0, 0},   {area_w, area_h}, {ax, 20}, {bx, static_cast<int16_t>(area_h - 20)}};
}

class ScrollBox : public GizmoTest {
 protected:
  // n items of w x h, texts "item0" ...
  std::unique_ptr<GenericScrollBox> Box(int32_t w, int32_t h, int n, int16_t area_w, int16_t area_h,
                                        const char* caption2 = "", bool snapping = false) {
    auto box = std::make_unique<GenericScrollBox>();
    box->owner = &app_;
    PlacePoints(*box, area_w, area_h);
    box->captions[1].Assign(caption2);
    box->snapping = snapping ? 1 : 0;
    EXPECT_EQ(box->Init(), 0);
    for (int i = 0; i < n; ++i) {
      auto* item = new ScrollBoxItem(box.get());
      item->width = w;
      item->height = h;
      item->SetItemText(("item" + std::to_string(i)).c_str());
      box->AddItem(item, true);
    }
    box->Layout();
    return box;
  }
  void Mouse(int32_t x, int32_t y) { app_.SetMousePos(x, y); }
};

TEST_F(ScrollBox, LayoutAndPlacement) {
  struct Place {
    int index, x, y, visible;
  };
  const struct {
    const char* what;
    int32_t w, h;
    int n;
    int16_t area_w, area_h;
    const char* caption2;
    int32_t scroll_down;
    int32_t columns, rows, last, state, alignment, row_spacing, column_spacing;
    std::vector<Place> places;
  } kCases[] = {
      {"ten in 120 x 60", 50, 20, 10, 120, 60, "", 0, 2, 5, 40, 0, 0, 0, 0,
       {{1, 150, 100, 1}, {5, 150, 140, 1}, {6, 100, 160, 0}}},
      {"six fit: no bar", 50, 20, 6, 120, 60, "", 0, 2, 3, 0, 4, 0, 0, 0, {{5, 150, 140, 1}}},
      {"a part row is not a visible row: the last row comes into view", 50, 20, 10, 120, 70, "", 100, 2, 5, 40, 0,
       0, 0, 0, {{9, 150, 140, 1}, {1, 150, 60, 0}, {3, 150, 80, 0}, {4, 100, 100, 1}}},
      {"items of no size: one column, nothing to scroll", 0, 0, 10, 120, 60, "", 0, 1, 10, 0, 4, 0, 0, 0,
       {{9, 100, 100, 1}}},
      {"spacing and centred", 50, 20, 10, 120, 60, "4 6 c", 0, 2, 5, 72, 0, 1, 4, 6,
       {{1, 160, 100, 1}, {2, 104, 124, 1}, {4, 104, 148, 0}}},
      {"right-aligned, any case", 50, 20, 6, 120, 60, "  0   0   R", 0, 2, 3, 0, 4, 2, 0, 0,
       {{0, 120, 100, 1}, {5, 170, 140, 1}}},
      {"one column wider than the area", 150, 20, 2, 120, 60, "", 0, 1, 2, 0, 0, 0, 0, 0, {{1, 100, 120, 1}}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    auto box = Box(c.w, c.h, c.n, c.area_w, c.area_h, c.caption2);
    box->ScrollDown(c.scroll_down);
    EXPECT_EQ(std::vector<int32_t>({box->columns, box->rows, box->lastOffset, box->barState, box->state,
                                    box->alignment, box->rowSpacing, box->columnSpacing}),
              std::vector<int32_t>({c.columns, c.rows, c.last, c.state, c.state, c.alignment, c.row_spacing,
                                    c.column_spacing}));
    for (const Place& p : c.places) {
      const ScrollBoxItem* item = box->GetItem(p.index);
      ASSERT_NE(item, nullptr);
      EXPECT_EQ(std::vector<int32_t>({item->x, item->y, item->visible}), std::vector<int32_t>({p.x, p.y, p.visible}))
          << "item " << p.index;
    }
  }
}

TEST_F(ScrollBox, InitTakesTheGizmosRectangleWithoutAnItemArea) {
  GenericScrollBox box;
  box.owner = &app_;
  box.SetRect(50, 110, 40, 160);
  box.offsetPoints = {{0, 0}, {120, 60}};
  box.selectedItem = 3;
  box.Init();
  EXPECT_EQ(std::vector<int32_t>({box.pointX[4], box.pointY[4], box.pointX[5], box.pointY[5], box.selectedItem}),
            std::vector<int32_t>({40, 50, 160, 110, 0}));
  EXPECT_EQ(box.state, GenericScrollBox::kStateNoBar);
  AppScrollBox app_box;
  EXPECT_EQ(std::vector<int32_t>({app_box.firstIndex, app_box.secondIndex}), std::vector<int32_t>({-1, -1}));
}

TEST_F(ScrollBox, WheelAndSteps) {
  const struct {
    const char* what;
    int n;
    bool snapping;
    int32_t start;
    std::vector<const char*> ops;  // "u" "d" wheel, "U" ScrollUp(-1), "D" ScrollDown(-1)
    int32_t offset;
  } kCases[] = {
      {"a notch is 32 pixels", 10, false, 0, {"d"}, 32},
      {"kept within the last offset", 10, false, 0, {"d", "d"}, 40},
      {"with snapping one row", 10, true, 0, {"d"}, 20},
      {"the scroll step", 10, false, 40, {"U"}, 30},
      {"not above 0", 10, false, 0, {"u", "U"}, 0},
      {"all fitting: stays 0", 6, false, 0, {"d", "D"}, 0},
      {"snapping ignores the step", 30, true, 0, {"D", "D", "U"}, 20},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    auto box = Box(50, 20, c.n, 120, 60, "", c.snapping);
    if (c.start) box->ScrollDown(c.start);
    for (const char* op : c.ops) {
      switch (*op) {
        case 'u': EXPECT_EQ(box->OnWheelUp(), 0); break;
        case 'd': EXPECT_EQ(box->OnWheelDown(), 0); break;
        case 'U': box->ScrollUp(-1); break;
        default: box->ScrollDown(-1); break;
      }
    }
    EXPECT_EQ(box->offset, c.offset);
  }
}

TEST_F(ScrollBox, HeldArrowsStepPerFrameAndTwiceAfterTheDelay) {
  for (const bool down : {true, false}) {
    SCOPED_TRACE(down ? "down" : "up");
    auto box = Box(50, 20, 30, 120, 60);  // last offset 240
    if (!down) box->ScrollDown(240);
    Mouse(235, down ? 150 : 110);
    app_.frameTime_s = 0.2f;
    EXPECT_EQ(box->OnPress(), 0);
    EXPECT_EQ(box->state, down ? 3 : 2);
    std::vector<int32_t> moved = {down ? box->offset : 240 - box->offset};
    for (int frame = 0; frame < 4; ++frame) {
      box->Update();
      moved.push_back(down ? box->offset : 240 - box->offset);
    }
    EXPECT_EQ(moved, std::vector<int32_t>({10, 20, 30, 50, 70}));
    box->OnRelease();
    EXPECT_EQ(box->state, 0);
    box->Update();
    EXPECT_EQ(down ? box->offset : 240 - box->offset, 70);
  }
}

TEST_F(ScrollBox, TrackSetsTheOffsetFromThePointer) {
  SurfaceEntry tall;
  tall.height = 20;
  const struct {
    const char* what;
    bool snapping;
    int32_t press_y, drag_y;
    SurfaceEntry* thumb;
    int32_t offset;
  } kCases[] = {
      {"half way", false, 130, 130, nullptr, 120},
      {"truncated", false, 131, 131, nullptr, 132},
      {"whole rows with snapping", true, 131, 131, nullptr, 120},
      {"below the track: the last offset", false, 130, 400, nullptr, 240},
      {"above it: 0", false, 130, 20, nullptr, 0},
      {"a thumb as tall as the track: 0", false, 130, 135, &tall, 0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    auto box = Box(50, 20, 30, 120, 60, "", c.snapping);  // track 120 .. 140
    box->ScrollDown(60);
    box->thumb = c.thumb;
    Mouse(235, c.press_y);
    box->OnPress();
    EXPECT_EQ(box->pressedOnTrack, 1);
    Mouse(235, c.drag_y);
    box->Update();
    EXPECT_EQ(box->offset, c.offset);
  }
  // On the track's edge is not on it.
  auto box = Box(50, 20, 30, 120, 60);
  Mouse(235, 120);
  box->OnPress();
  EXPECT_EQ(box->pressedOnTrack, 0);
}

TEST_F(ScrollBox, HoverTooltipAndSelection) {
  auto box = Box(50, 20, 10, 120, 60);
  Mouse(160, 110);
  box->Update();
  EXPECT_EQ(std::vector<int32_t>({box->hovering, box->hoveredItem}), std::vector<int32_t>({1, 1}));
  EXPECT_STREQ(box->tooltips[0].CStr(), "item1");
  EXPECT_EQ(box->OnPress(), 0);
  box->OnRelease();
  EXPECT_EQ(box->GetSelectedItem(), box->GetItem(1));
  // Both edges hit: the first item found wins.
  Mouse(150, 120);
  box->Update();
  EXPECT_EQ(box->hoveredItem, 0);
  EXPECT_STREQ(box->tooltips[0].CStr(), "item0");
  EXPECT_EQ(box->OnMouseLeave(), 0);
  EXPECT_EQ(box->hovering, 0);
  // A press outside the item area keeps the selection.
  Mouse(120, 110);
  box->Update();
  EXPECT_EQ(box->hoveredItem, 0);
  Mouse(400, 400);
  box->OnPress();
  EXPECT_EQ(box->selectedItem, 1);
  for (int32_t outside : {-1, 10}) {
    box->selectedItem = outside;
    EXPECT_EQ(box->GetSelectedItem(), nullptr) << outside;
  }
}

TEST_F(ScrollBox, ItemsSizesAndOwnership) {
  GenericScrollBox owner_box;
  owner_box.owner = &app_;
  ScrollBoxItem plain(&owner_box);
  plain.SetPosition(10, 20);
  plain.width = 5;
  plain.height = 4;
  const struct {
    int32_t x, y;
    bool hit;
  } kHits[] = {{10, 20, true}, {15, 24, true}, {16, 24, false}, {15, 25, false}, {9, 22, false}};
  for (const auto& h : kHits) EXPECT_EQ(plain.HitTest(h.x, h.y), h.hit) << h.x << "," << h.y;

  SurfaceEntry surface;
  surface.width = 33;
  surface.height = 17;
  SurfaceItem pic(&owner_box);
  pic.width = 3;
  pic.SetSurface(&surface);
  surface.width = 40;  // the bound surface's size counts
  EXPECT_EQ(std::vector<int32_t>({pic.GetWidth(), pic.GetHeight(), pic.width}), std::vector<int32_t>({40, 17, 33}));

  const struct {
    int32_t w, h, item_w, item_h;
  } kGizmos[] = {{30, 10, 31, 11}, {0, 10, 0, 11}, {-5, -1, 0, 0}};
  for (const auto& g : kGizmos) {
    GenericStaticPicture gizmo;
    gizmo.SetRect(0, 0, 0, 0);
    gizmo.offsetPoints = {{0, 0}, {static_cast<int16_t>(g.w), static_cast<int16_t>(g.h)}};
    PictureItem item(&owner_box);
    item.SetGizmo(&gizmo);
    EXPECT_EQ(std::vector<int32_t>({item.width, item.height}), std::vector<int32_t>({g.item_w, g.item_h}));
    item.SetItemVisible(0);
    EXPECT_EQ(std::vector<int32_t>({gizmo.visible, gizmo.disabled}), std::vector<int32_t>({0, 1}));
    item.SetItemVisible(1);
    EXPECT_EQ(std::vector<int32_t>({gizmo.visible, gizmo.disabled}), std::vector<int32_t>({1, 0}));
    item.DrawAt(70, 80);
    EXPECT_EQ(std::vector<int32_t>({gizmo.GetLeft(), gizmo.GetTop()}), std::vector<int32_t>({70, 80}));
  }

  // The box frees the items it owns, each through its own destructor.
  struct Counted : ScrollBoxItem {
    Counted(BaseGizmo* b, int* deaths) : ScrollBoxItem(b), deaths_(deaths) {}
    ~Counted() override { ++*deaths_; }
    int* deaths_;
  };
  int deaths = 0;
  auto kept = std::make_unique<Counted>(nullptr, &deaths);
  {
    GenericScrollBox box;
    box.AddItem(new Counted(&box, &deaths), true);
    box.AddItem(kept.get(), false);
    box.AddItem(new Counted(&box, &deaths), true);
    EXPECT_FALSE(box.AddItem(nullptr, true));
    EXPECT_EQ(box.ItemCount(), 3);
  }
  EXPECT_EQ(deaths, 2);
}

class TextItems : public ScrollBox {
 protected:
  void SetUp() override {
    ScrollBox::SetUp();
    OpenScreen(800, 600);
    Fonts();
  }
  // Ink columns and rows of the screen: left, top, right, bottom; all -1 without ink.
  static std::vector<int32_t> InkBox() {
    const gfx::Image img = Screen();
    int32_t l = -1, t = -1, r = -1, b = -1;
    for (int y = 0; y < img.height; ++y)
      for (int x = 0; x < img.width; ++x) {
        if ((img.argb[static_cast<size_t>(y * img.width + x)] & 0xFFFFFFu) == 0) continue;
        l = l < 0 ? x : std::min(l, x);
        r = std::max(r, x);
        t = t < 0 ? y : std::min(t, y);
        b = std::max(b, y);
      }
    return {l, t, r, b};
  }
};

TEST_F(TextItems, SizeAlignmentCutAndNoDictionary) {
  GenericScrollBox box;
  box.owner = &app_;
  int32_t gw = 0, gh = 0;  // one glyph
  ASSERT_TRUE(app_.MeasureText("font1", "A", &gw, &gh));
  int32_t ink_w = 0;  // the inked width of one glyph
  {
    FillScreen(0xFF000000u);
    TextItem one(&box);
    one.width = one.height = 100;
    one.SetPosition(300, 300);
    one.SetFontAndText("font1", "A");
    one.DrawAt(300, 300);
    const auto ink = InkBox();
    ASSERT_GE(ink[0], 0);
    ink_w = ink[2] - ink[0] + 1;
  }
  // The measured size only while a side is 0.
  TextItem sized(&box);
  sized.width = 80;
  sized.SetFontAndText("font1", "ABC");
  EXPECT_EQ(std::vector<int32_t>({sized.width, sized.height}), std::vector<int32_t>({3 * gw, gh}));
  sized.height = 40;
  sized.SetText("ABCDEF");
  EXPECT_EQ(std::vector<int32_t>({sized.width, sized.height}), std::vector<int32_t>({3 * gw, 40}));

  ASSERT_EQ(gTextDictionary.Add("KEY", "A much longer text"), 0);
  const struct {
    const char* what;
    int32_t alignment, width, height;
    const char* text;
    int32_t draw_x;  // DrawAt's x; the item sits at 200, 300
    int32_t left, top, glyphs;  // -1: nothing drawn
  } kCases[] = {
      {"left: 10 in", 0, 100, 60, "AB", 200, 210, 300 + (60 - gh) / 2, 2},
      {"centred", 1, 100, 60, "AB", 200, 200 + (100 - 2 * gw) / 2, 300 + (60 - gh) / 2, 2},
      {"right", 2, 100, 60, "AB", 200, 200 + 100 - 2 * gw, 300 + (60 - gh) / 2, 2},
      {"wider than the item: centred on the difference", 1, 20, 5, "ABCD", 200, 200 + (4 * gw - 20) / 2, 300, 2},
      {"lower than the text: at the top", 2, 3 * gw, 5, "ABC", 200, 200, 300, 3},
      {"cut from its end", 0, 3 * gw - 1, 60, "ABCDEFG", 200, 210, 300 + (60 - gh) / 2, 2},
      {"cut by the room left after x", 2, 5 * gw, 60, "ABCDE", 200 + 2 * gw, 200 + 2 * gw, 300 + (60 - gh) / 2, 3},
      {"a key drawn as given", 0, 100, 60, "KEY", 200, 210, 300 + (60 - gh) / 2, 3},
      {"no room", 0, 0, 60, "AB", 200, -1, -1, 0},
      {"nothing fits", 0, gw - 1, 60, "AB", 200, -1, -1, 0},
      {"empty", 0, 100, 60, "", 200, -1, -1, 0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    FillScreen(0xFF000000u);
    TextItem item(&box);
    item.SetFontAndText("font1", c.text);
    item.width = c.width;
    item.height = c.height;
    item.alignment = c.alignment;
    item.SetPosition(200, 300);
    item.DrawAt(c.draw_x, 300);
    const auto ink = InkBox();
    if (c.glyphs == 0) {
      EXPECT_EQ(ink[0], -1);
      continue;
    }
    // Glyphs start at their cell's left (the text path may land one pixel short);
    // the last glyph's ink ends the row.
    EXPECT_LE(std::abs(ink[0] - c.left), 1) << ink[0] << " for " << c.left;
    EXPECT_TRUE(ink[1] >= c.top && ink[3] < c.top + gh) << ink[1] << " for " << c.top;
    EXPECT_EQ(ink[2] - ink[0] + 1, (c.glyphs - 1) * gw + ink_w);
  }
}

}  // namespace

namespace {

// Ten 50 x 20 cells of distinct colours in a 130 x 70 area with CAPTION2
// "5 10 c", one wheel notch down, item 5 selected and item 6 hovered: every cell,
// highlight and the thumb placed from the layout rules, then the whole of
// box.png compared.
constexpr const char* kBoxCheck = R"(
a = np.asarray(Image.open('box.png').convert('RGB')).astype(int)
colours = [(250, 0, 0), (0, 250, 0), (0, 0, 250), (250, 250, 0), (0, 250, 250), (250, 0, 250),
           (128, 0, 0), (0, 128, 0), (0, 0, 128), (128, 128, 0)]
x4, y4, x5, y5 = 100, 100, 230, 170      # item area
x6, y6, y7 = 235, 120, 150                # track
row_sp, col_sp, align = 5, 10, 'c'
cw, ch, n = 50, 20, 10
cols = max(1, (x5 - x4) // (cw + col_sp))
rows = n // cols + (1 if n % cols else 0)
step = ch + row_sp
whole_rows = (y5 - y4 + row_sp) // step
last = max(0, (rows - whole_rows) * step)
offset = min(32, last)
free = (x5 - x4) - (cw + col_sp) * min(cols, n)
shift = free // 2 if align == 'c' else free if align == 'r' else 0
cells = []
for i in range(n):
    x = (i % cols) * (cw + col_sp) + x4 + shift
    y = (i // cols) * step + y4 - offset
    cells.append((x, y, y >= y4 and y + ch <= y5))
exp = np.zeros_like(a)
sel, hov = 5, 6
if cells[sel][2]:
    exp[cells[sel][1]:cells[sel][1] + 25, cells[sel][0]:cells[sel][0] + 60] = (120, 60, 30)
if cells[hov][2]:
    exp[cells[hov][1]:cells[hov][1] + 24, cells[hov][0]:cells[hov][0] + 58] = (30, 60, 120)
for (x, y, vis), c in zip(cells, colours):
    if vis:
        exp[y:y + ch, x:x + cw] = c
ty = y6 + int(offset / last * (y7 - y6 - 10)) if last else y6
exp[ty:ty + 10, x6:x6 + 20] = (200, 200, 200)
assert sum(v for _, _, v in cells) == 4, cells
for (x, y, vis), c in zip(cells, colours):
    if not vis:
        assert not (a == c).all(-1).any(), ('invisible item drawn', c)
bad = np.argwhere((a != exp).any(-1))
print('ok' if len(bad) == 0 else 'differs at (y, x) %s of %d' % (bad[:5].tolist(), len(bad)))
)";

class ScrollBoxPicture : public ScrollBox {
 protected:
  // The cells' pictures, the highlights and the thumb; the frames 0 .. 4 are
  // `plain` pictures of 4 x 4.
  AttributeSet* Look(const char* plain) {
    const char* kColours[] = {"250,0,0", "0,250,0", "0,0,250", "250,250,0", "0,250,250",
                              "250,0,250", "128,0,0", "0,128,0", "0,0,128", "128,128,0"};
    for (int i = 0; i < 10; ++i)
      PillowPicture("c" + std::to_string(i) + ".tga", 50, 20, std::string("solid:") + kColours[i]);
    PillowPicture("sel.tga", 60, 25, "solid:120,60,30");
    PillowPicture("hov.tga", 58, 24, "solid:30,60,120");
    PillowPicture("thumb.tga", 20, 10, "solid:200,200,200");
    PillowPicture("plain.tga", 4, 4, std::string("solid:") + plain);
    AttributeSet* look = Set("BOX");
    for (const char* f : {"plain.tga", "plain.tga", "plain.tga", "plain.tga", "plain.tga", "thumb.tga", "sel.tga",
                          "hov.tga"})
      EXPECT_NE(look->AddFrame(0, 0, 0, 0, f, true, false, nullptr), nullptr) << f;
    return look;
  }
  // The 130 x 70 box with its ten picture items, laid out.
  void Fill(GenericScrollBox& box, AttributeSet* look) {
    box.attributeSet = look;
    PlacePoints(box, 130, 70);
    box.captions[1].Assign("5 10 c");
    box.Init();
    for (int i = 0; i < 10; ++i) {
      auto* item = new SurfaceItem(&box);
      item->SetSurface(app_.LoadSurface(("c" + std::to_string(i) + ".tga").c_str(), true, false, false));
      EXPECT_EQ(item->GetWidth(), 50);
      box.AddItem(item, true);
    }
    box.Layout();
  }
};

// Ten pictures in two columns after one wheel notch, an item selected and one
// hovered: numpy places every cell, highlight and the thumb from the layout rules
// and compares the whole screen.
TEST_F(ScrollBoxPicture, CellsHighlightsAndThumb) {
  OpenScreen(800, 600);
  FillScreen(0xFF000000u);
  AttributeSet* look = Look("9,9,9");
  GenericScrollBox box;
  box.owner = &app_;
  Fill(box, look);
  box.OnWheelDown();
  Mouse(170, 122);  // over item 5
  box.Update();
  box.OnPress();
  box.OnRelease();
  Mouse(110, 148);  // over item 6
  box.Update();
  ASSERT_EQ(std::vector<int32_t>({box.selectedItem, box.hoveredItem, box.hovering}),
            std::vector<int32_t>({5, 6, 1}));
  int32_t t = 0, b = 0, l = 0, r = 0;
  EXPECT_EQ(box.Paint(t, b, l, r), 0);
  WriteScreenPng("box.png");
  PythonCheck(kBoxCheck);
}

// The same box on a page with a black background, the wheel, the press and the
// pointer fed through the front end's input path; the frame it presents checked.
TEST_F(ScrollBoxPicture, DrivenThroughThePage) {
  OpenScreen(800, 600);
  AttributeSet* look = Look("0,0,0");
  PillowPicture("black.tga", 800, 600, "solid:0,0,0");
  OptionsLayerBase* layer = Layer("L");
  OptionsPage* page = Page(layer, "P");
  Background(page, "black.tga");
  app_.PushLayer(layer);
  auto* box = new GenericScrollBox;
  page->AddGizmo(box);
  Fill(*box, look);
  box->SetRect(100, 170, 100, 260);  // the bar inside the gizmo
  FrontEndDriver driver(app_);
  DriverFrame notch;
  notch.x = 170, notch.y = 122, notch.wheel = -1;  // over item 5 once scrolled
  DriverFrame press, release, over6;
  press.left = 1;
  release.left = 0;
  over6.x = 110, over6.y = 148;
  over6.shot = Path("box.png");
  ASSERT_TRUE(driver.Run({notch, press, release, over6}));
  ASSERT_EQ(std::vector<int32_t>({box->offset, box->selectedItem, box->hoveredItem, box->hovering}),
            std::vector<int32_t>({32, 5, 6, 1}));
  PythonCheck(kBoxCheck);
}

// The box's behaviours with the pointer and the wheel fed through the front end's
// input path frame by frame (1/16 s), so that what reaches the box is what the
// application routes to it.
class ScrollBoxDriven : public ScrollBox {
 protected:
  void SetUp() override {
    ScrollBox::SetUp();
    OpenScreen(800, 600);
  }
  void TearDown() override {
    driver_.reset();
    ScrollBox::TearDown();
  }
  // n items of 50 x 20 in an area of 120 x 60 at (100, 100) on a page of its own
  // layer, pushed on top; the arrows and the track inside the gizmo.
  GenericScrollBox* Placed(int n, bool snapping = false) {
    OptionsLayerBase* l = Layer("L");
    OptionsPage* page = Page(l, "P");
    app_.PushLayer(l);
    auto* box = new GenericScrollBox;
    page->AddGizmo(box);
    PlacePoints(*box, 120, 60);
    box->SetRect(100, 160, 100, 245);
    box->snapping = snapping ? 1 : 0;
    box->Init();
    for (int i = 0; i < n; ++i) {
      auto* item = new ScrollBoxItem(box);
      item->width = 50;
      item->height = 20;
      item->SetItemText(("item" + std::to_string(i)).c_str());
      box->AddItem(item, true);
    }
    box->Layout();
    return box;
  }
  FrontEndDriver& Driver() {
    if (!driver_) driver_ = std::make_unique<FrontEndDriver>(app_);
    return *driver_;
  }
  // The pointer at (x, y); the left button 1 down, 0 up, -1 as it is; wheel notches.
  static DriverFrame At(int32_t x, int32_t y, int8_t left = -1, int32_t wheel = 0) {
    DriverFrame f;
    f.x = x, f.y = y, f.left = left, f.wheel = wheel;
    return f;
  }
  std::unique_ptr<FrontEndDriver> driver_;
};

TEST_F(ScrollBoxDriven, TheWheelOverTheBox) {
  const struct {
    const char* what;
    int n;
    bool snapping;
    int32_t start;
    std::vector<int32_t> notches;  // one frame each, negative towards the player
    int32_t offset;
  } kCases[] = {
      {"a notch down is 32 pixels", 10, false, 0, {-1}, 32},
      {"with snapping one row", 10, true, 0, {-1}, 20},
      {"a notch up", 10, false, 40, {1}, 8},
      {"kept within the last offset", 10, false, 0, {-1, -1}, 40},
      {"all fitting: stays 0", 6, false, 0, {-1}, 0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    GenericScrollBox* box = Placed(c.n, c.snapping);
    if (c.start) box->ScrollDown(c.start);  // with snapping any step is a row
    ASSERT_TRUE(Driver().Step(At(160, 130)));  // a wheel frame keeps the hovered gizmo
    for (int32_t notch : c.notches) ASSERT_TRUE(Driver().Step(At(160, 130, -1, notch)));
    EXPECT_EQ(box->offset, c.offset);
  }
  // Not over the box: it stays.
  GenericScrollBox* box = Placed(10);
  ASSERT_TRUE(Driver().Run({At(400, 400), At(400, 400, -1, -1)}));
  EXPECT_EQ(box->offset, 0);
}

// An arrow held: one step in the press's frame and one a frame after it, two a
// frame once the hold passes 0.5 s (the ninth frame of 1/16 s); the release
// stops it and returns the state.
TEST_F(ScrollBoxDriven, HeldArrows) {
  for (const bool down : {true, false}) {
    SCOPED_TRACE(down ? "down" : "up");
    GenericScrollBox* box = Placed(30);  // last offset 240
    if (!down) box->ScrollDown(240);
    const int32_t y = down ? 150 : 110;
    std::vector<int32_t> moved;
    ASSERT_TRUE(Driver().Step(At(235, y, 1)));
    EXPECT_EQ(box->state, down ? 3 : 2);
    moved.push_back(down ? box->offset : 240 - box->offset);
    for (int frame = 2; frame <= 10; ++frame) {
      ASSERT_TRUE(Driver().Step(At(235, y)));
      moved.push_back(down ? box->offset : 240 - box->offset);
    }
    EXPECT_EQ(moved, std::vector<int32_t>({20, 30, 40, 50, 60, 70, 80, 90, 110, 130}));
    ASSERT_TRUE(Driver().Step(At(235, y, 0)));
    ASSERT_TRUE(Driver().Step(At(235, y)));
    EXPECT_EQ(box->state, 0);
    EXPECT_EQ(down ? box->offset : 240 - box->offset, 130);
  }
}

// A press on the track takes the offset from the pointer, which keeps it while
// the button is held, also outside the box; after the release the pointer moves
// nothing.
TEST_F(ScrollBoxDriven, DraggingOnTheTrack) {
  GenericScrollBox* box = Placed(30);  // track 120 .. 140, last offset 240
  const struct {
    DriverFrame step;
    int32_t offset;
  } kSteps[] = {
      {At(235, 130, 1), 120}, {At(235, 131), 132}, {At(235, 400), 240},
      {At(600, 20), 0},       {At(600, 20, 0), 0}, {At(235, 130), 0},
  };
  int i = 0;
  for (const auto& s : kSteps) {
    ASSERT_TRUE(Driver().Step(s.step));
    EXPECT_EQ(box->offset, s.offset) << "step " << i++;
  }
}

// The hovered item's text becomes the tooltip; a click selects it; a click on an
// arrow or outside the box keeps the selection.
TEST_F(ScrollBoxDriven, HoverAndSelection) {
  GenericScrollBox* box = Placed(10);
  ASSERT_TRUE(Driver().Step(At(160, 110)));
  EXPECT_EQ(std::vector<int32_t>({box->hovering, box->hoveredItem}), std::vector<int32_t>({1, 1}));
  EXPECT_STREQ(box->tooltips[0].CStr(), "item1");
  ASSERT_TRUE(Driver().Run({At(160, 110, 1), At(160, 110, 0)}));
  EXPECT_EQ(box->GetSelectedItem(), box->GetItem(1));
  ASSERT_TRUE(Driver().Run({At(120, 130), At(235, 110, 1), At(235, 110, 0), At(400, 400, 1), At(400, 400, 0)}));
  EXPECT_EQ(box->selectedItem, 1);
  EXPECT_EQ(std::vector<int32_t>({box->hovering, box->hoveredItem}), std::vector<int32_t>({0, 2}));
}

}  // namespace
