// The generic select box: layout and thumb arithmetic, pointer presses through
// the front-end driver, rows and selection, sorting, wrapped chat lines, and the
// rows as drawn (fonts, highlight, thumb, cells) checked on the screen.
#include "frontend/select_box.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "frontend/generic_factory.h"
#include "frontend/input_box.h"
#include "frontend/text_box.h"
#include "shell/config.h"
#include "tests/frontend/gizmo_fixture.h"
#include "tests/support/front_end_driver.h"

namespace {

using swtest::DriverFrame;
using swtest::FrontEndDriver;

class RecordingBox : public GenericSelectBox {
 public:
  void OnRowSelected(const char* main_text, const char* column_layout, const char* font_name,
                     const char* data_text) override {
    selected.push_back(std::string(main_text) + "|" + column_layout + "|" + font_name + "|" + data_text);
  }
  // The text and the row count it was added at, after trimming.
  void OnRowAdded(const char* main_text) override { added.push_back(main_text + std::to_string(RowCount())); }
  std::vector<std::string> selected, added;
};

class SelectBoxes : public GizmoTest {
 protected:
  void SetUp() override {
    GizmoTest::SetUp();
    OpenScreen(800, 600);
  }
  void TearDown() override {
    driver_.reset();
    GizmoTest::TearDown();
  }
  // Fonts 15 high; a set with frames 0-2 (1 x 1 grey), the thumb (30 x 15,
  // yellow) and the highlight (200 x 19, navy).
  AttributeSet* Look() {
    Fonts(17);
    PillowPicture("bg.tga", 1, 1, "solid:40,40,40");
    PillowPicture("thumb.tga", 30, 15, "solid:255,255,0");
    PillowPicture("hl.tga", 200, 19, "solid:0,0,128");
    AttributeSet* s = FontSet("LOOK");
    for (const char* f : {"bg.tga", "bg.tga", "bg.tga", "thumb.tga", "hl.tga"})
      EXPECT_NE(s->AddFrame(0, 0, 0, 0, f, true, false, nullptr), nullptr) << f;
    return s;
  }
  // A box on a page of a pushed layer at (x, y), w x h, with offset points
  // (layout units from its corner), put on its page through the page model.
  template <class Box = RecordingBox>
  Box* Place(int32_t x, int32_t y, int32_t w, int32_t h, std::vector<BaseGizmo::OffsetPoint> points,
             AttributeSet* set) {
    if (!page_) {
      OptionsLayerBase* l = Layer("L");
      page_ = Page(l, "P");
      app_.PushLayer(l);
    }
    auto* b = new Box;
    page_->AddGizmo(b);
    b->SetRect(y, y + h, x, x + w);
    b->offsetPoints = std::move(points);
    b->attributeSet = set;
    return b;
  }
  // The same, owned by the test and placed on no page (for tests without the driver).
  std::unique_ptr<RecordingBox> Loose(int32_t x, int32_t y, int32_t w, int32_t h,
                                      std::vector<BaseGizmo::OffsetPoint> points, AttributeSet* set) {
    auto b = std::make_unique<RecordingBox>();
    b->SetPlace(&app_, nullptr, nullptr);
    b->SetRect(y, y + h, x, x + w);
    b->offsetPoints = std::move(points);
    b->attributeSet = set;
    return b;
  }
  static void Rows(GenericSelectBox* b, int n, const char* prefix = "row ") {
    for (int i = 0; i < n; ++i) ASSERT_EQ(b->AddRow((prefix + std::to_string(i)).c_str(), nullptr, nullptr, nullptr, false), 0);
  }
  static std::vector<std::string> Texts(const GenericSelectBox* b) {
    std::vector<std::string> out;
    for (int32_t i = 0; i < b->RowCount(); ++i) out.push_back(b->GetRowText(i));
    return out;
  }
  FrontEndDriver& Driver() {
    if (!driver_) driver_ = std::make_unique<FrontEndDriver>(app_);
    return *driver_;
  }
  static DriverFrame At(int32_t x, int32_t y, int8_t left, int32_t frames = 1) {
    DriverFrame f;
    f.x = x, f.y = y, f.left = left, f.frames = frames;
    return f;
  }
  static DriverFrame Hold(int32_t frames) {
    DriverFrame f;
    f.frames = frames;
    return f;
  }
  uint32_t Pixel(const gfx::Image& img, int x, int y) const {
    return img.argb[static_cast<size_t>(y) * img.width + x] & 0xFFFFFFu;
  }
  // Whether any pixel of the colour lies in [x0, x1) x [y0, y1).
  bool Any(const gfx::Image& img, uint32_t rgb, int x0, int y0, int x1, int y1) const {
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x)
        if (Pixel(img, x, y) == rgb) return true;
    return false;
  }

  OptionsPage* page_ = nullptr;
  std::unique_ptr<FrontEndDriver> driver_;
};

TEST_F(SelectBoxes, TheGenericTypesAreBound) {
  std::unique_ptr<BaseGizmo> text(MakeGenericGizmo("Generic_Text_Box"));
  std::unique_ptr<BaseGizmo> input(MakeGenericGizmo("Generic_Text_InputBox"));
  std::unique_ptr<BaseGizmo> select(MakeGenericGizmo("Generic_SelectBox"));
  EXPECT_NE(dynamic_cast<GenericTextBox*>(text.get()), nullptr);
  EXPECT_NE(dynamic_cast<GenericInputBox*>(input.get()), nullptr);
  EXPECT_NE(dynamic_cast<GenericSelectBox*>(select.get()), nullptr);
  EXPECT_EQ(FindGenericGizmoType("Generic_SelectBox"), 8);
}

// 10 rows 15 high in a list 60 high: 4 visible, the last first row 6, the
// thumb over a travel of 45 rounded half up.
TEST_F(SelectBoxes, LayoutPagingAndTheThumb) {
  auto box = Loose(100, 100, 300, 60, {{270, 0}, {300, 60}}, Look());
  RecordingBox* b = box.get();
  Rows(b, 10);
  b->Init();
  EXPECT_EQ(std::vector<int32_t>({b->rowHeight, b->visibleRows, b->lastFirstRow, b->thumbHeight, b->thumbTravel,
                                  b->listHeight, b->columnStep}),
            std::vector<int32_t>({15, 4, 6, 15, 45, 60, 300 / 40 + 2}));
  b->ScrollUp();
  EXPECT_EQ(b->firstVisibleRow, 0);
  std::vector<int32_t> firsts, thumbs;
  for (int i = 0; i < 3; ++i) {
    b->PageDown();
    firsts.push_back(b->firstVisibleRow);
  }
  b->PageUp();
  firsts.push_back(b->firstVisibleRow);
  EXPECT_EQ(firsts, std::vector<int32_t>({4, 6, 6, 2}));
  b->PageUp();
  for (int i = 0; i < 7; ++i) {
    thumbs.push_back(b->thumbPosition);
    b->ScrollDown();
  }
  // 45 * f / 6: 7.5, 22.5 and 37.5 round up.
  EXPECT_EQ(thumbs, std::vector<int32_t>({0, 8, 15, 23, 30, 38, 45}));
  EXPECT_EQ(b->firstVisibleRow, 6);

  const struct {
    const char* caption3;
    int32_t spacing, visible;
  } kSpacing[] = {{"5 px", 5, 3}, {"0", 0, 4}, {"-5", 0, 4}, {"x", 0, 4}, {"99999999999", 32767, 0}};
  for (const auto& c : kSpacing) {
    SCOPED_TRACE(c.caption3);
    b->captions[2].Assign(c.caption3);
    b->AddRow("more", nullptr, nullptr, nullptr, false);
    b->Layout();
    EXPECT_EQ(b->rowSpacing, c.spacing);
    EXPECT_EQ(b->visibleRows, c.visible);
    EXPECT_EQ(b->lastFirstRow, b->RowCount() - c.visible);
  }
  // Without a font nothing is measured: every value 0 and no row under any y.
  GenericSelectBox bare;
  bare.SetRect(100, 160, 100, 400);
  bare.Layout();
  EXPECT_EQ(std::vector<int32_t>({bare.rowHeight, bare.visibleRows, bare.lastFirstRow, bare.thumbTravel}),
            std::vector<int32_t>({0, 0, 0, 0}));
  EXPECT_EQ(bare.RowAtY(130), -1);
}

TEST_F(SelectBoxes, RowAtY) {
  AttributeSet* look = Look();
  const struct {
    const char* what;
    int32_t height, rows, first_row, y, row;
  } kCases[] = {
      {"top", 60, 10, 0, 100, -1},          {"bottom", 60, 10, 0, 160, -1},
      {"first pixel", 60, 10, 0, 101, 0},   {"second row", 60, 10, 0, 115, 1},
      {"last pixel", 60, 10, 0, 159, 3},    {"scrolled", 60, 10, 6, 159, 9},
      {"past the rows", 60, 2, 0, 159, 1},  {"below the window", 70, 10, 0, 169, 3},
      {"above", 60, 10, 0, 50, -1},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    auto box = Loose(100, 100, 300, c.height, {{270, 0}, {300, static_cast<int16_t>(c.height)}}, look);
    RecordingBox* b = box.get();
    Rows(b, c.rows);
    b->Init();
    for (int i = 0; i < c.first_row; ++i) b->ScrollDown();
    EXPECT_EQ(b->RowAtY(c.y), c.row);
  }
}

// 12 rows 15 high in 120: 8 visible, last first row 4. The scroll column is
// x 370..400, its arrows above 115 and from 205; the thumb travels 75.
TEST_F(SelectBoxes, PressesInTheScrollColumn) {
  AttributeSet* look = Look();
  const struct {
    const char* what;
    int32_t y;
    int32_t first_row, state;
    uint8_t dragged;
  } kCases[] = {
      {"up arrow", 105, 1, 1, 0},     {"down arrow", 210, 3, 2, 0},     {"at the bottom", 205, 3, 2, 0},
      {"above the thumb", 130, 0, 0, 0}, {"below the thumb", 190, 4, 0, 0}, {"on the thumb", 160, 2, 0, 1},
  };
  RecordingBox* b = Place(100, 100, 300, 120, {{270, 15}, {300, 105}}, look);
  Rows(b, 12);
  b->Init();
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    b->PageUp();
    b->ScrollDown();
    b->ScrollDown();
    ASSERT_EQ(b->thumbPosition, 38);  // 2 * 75 / 4 = 37.5
    ASSERT_TRUE(Driver().Step(At(385, c.y, 1)));
    EXPECT_EQ(b->firstVisibleRow, c.first_row);
    EXPECT_EQ(b->state, c.state);
    EXPECT_EQ(b->thumbDragged, c.dragged);
    EXPECT_EQ(b->selection, -1);
    ASSERT_TRUE(Driver().Step(At(385, c.y, 0)));
    EXPECT_EQ(b->state, 0);
    EXPECT_EQ(b->upHeld + b->downHeld + b->thumbDragged, 0);
  }
}

TEST_F(SelectBoxes, DraggingTheThumbAndHoldingAnArrow) {
  RecordingBox* b = Place(100, 100, 300, 120, {{270, 15}, {300, 105}}, Look());
  Rows(b, 12);
  b->Init();
  b->ScrollDown();
  b->ScrollDown();
  ASSERT_TRUE(Driver().Step(At(385, 160, 1)));
  ASSERT_EQ(b->thumbDragged, 1);
  // Thumb at y - 7 - 115 within 0 .. 75; the rows follow, rounded half up.
  const struct {
    int32_t y, thumb, first_row;
  } kDrag[] = {{130, 8, 0}, {200, 75, 4}, {150, 28, 1}, {60, 0, 0}, {170, 48, 3}};
  for (const auto& d : kDrag) {
    SCOPED_TRACE(d.y);
    ASSERT_TRUE(Driver().Step(At(385, d.y, -1)));
    EXPECT_EQ(b->thumbPosition, d.thumb);
    EXPECT_EQ(b->firstVisibleRow, d.first_row);
  }
  ASSERT_TRUE(Driver().Step(At(385, 170, 0)));
  EXPECT_EQ(b->thumbDragged, 0);

  // The down arrow: one row at the press, then one a frame once held more than
  // 0.25 s (frames of 1/16 s: the fifth held frame sees 0.25 exactly).
  b->PageUp();
  ASSERT_EQ(b->firstVisibleRow, 0);
  ASSERT_TRUE(Driver().Step(At(385, 210, 1)));
  std::vector<int32_t> firsts = {b->firstVisibleRow};
  for (int i = 0; i < 8; ++i) {
    ASSERT_TRUE(Driver().Step(Hold(1)));
    firsts.push_back(b->firstVisibleRow);
  }
  EXPECT_EQ(firsts, std::vector<int32_t>({1, 1, 1, 1, 1, 1, 2, 3, 4}));
  ASSERT_TRUE(Driver().Step(At(385, 210, 0)));
  EXPECT_EQ(b->holdTime_s, 0.0f);
}

TEST_F(SelectBoxes, RowClicksSelect) {
  AttributeSet* look = Look();
  RecordingBox* b = Place(100, 100, 300, 120, {{270, 15}, {300, 105}}, look);
  b->captions[1].Assign("0 50");
  for (const uint8_t selectable : {1, 0}) {
    SCOPED_TRACE(selectable);
    b->ClearRows();
    b->selected.clear();
    b->SetSelectable(selectable);
    ASSERT_EQ(b->AddRow("zero", nullptr, "font3", "d0", false), 0);
    ASSERT_EQ(b->AddRow("one", "0 10", nullptr, nullptr, false), 0);
    b->Init();
    b->ScrollDown();  // nothing hidden: stays at 0
    ASSERT_EQ(b->firstVisibleRow, 0);
    ASSERT_TRUE(Driver().Step(At(200, 118, 1)));  // 18 / 15: row 1
    EXPECT_EQ(b->selection, selectable ? 1 : -1);
    EXPECT_EQ(b->state, 0);
    EXPECT_EQ(b->selected, selectable ? std::vector<std::string>({"one|0 10||"}) : std::vector<std::string>{});
    ASSERT_TRUE(Driver().Step(At(200, 118, 0)));
    ASSERT_TRUE(Driver().Step(At(200, 102, 1)));
    EXPECT_EQ(b->selection, selectable ? 0 : -1);
    if (selectable) {
      EXPECT_EQ(b->selected.back(), "zero|0 50|font3|d0");
    }
    ASSERT_TRUE(Driver().Step(At(200, 102, 0)));
    // Below the rows: held to the last row.
    const size_t told = b->selected.size();
    ASSERT_TRUE(Driver().Step(At(200, 180, 1)));
    EXPECT_EQ(b->selection, selectable ? 1 : -1);
    EXPECT_EQ(b->selected.size(), told + selectable);
    ASSERT_TRUE(Driver().Step(At(200, 180, 0)));
  }
}

TEST_F(SelectBoxes, RowsAndSelection) {
  auto box = Loose(100, 100, 300, 60, {{270, 0}, {300, 60}}, Look());
  RecordingBox* b = box.get();
  b->captions[1].Assign("0 96");
  EXPECT_EQ(b->AddRow(nullptr, nullptr, nullptr, nullptr, false), -1);
  EXPECT_EQ(b->RowCount(), 0);
  ASSERT_EQ(b->AddRow("Beta", nullptr, nullptr, "b", false), 0);
  ASSERT_EQ(b->AddRow("alpha", "0R8 96", "font2", "a", true), 0);
  ASSERT_EQ(b->AddRow("Gamma\tG2\tG3", nullptr, nullptr, nullptr, false), 0);
  ASSERT_EQ(b->AddRow("beta", nullptr, nullptr, nullptr, false), 0);
  EXPECT_EQ(Texts(b), std::vector<std::string>({"alpha", "Beta", "Gamma\tG2\tG3", "beta"}));
  EXPECT_EQ(b->added, std::vector<std::string>({"Beta1", "alpha2", "Gamma\tG2\tG33", "beta4"}));
  EXPECT_STREQ(b->GetRow(0)->ColumnLayout(), "0R8 96");
  EXPECT_STREQ(b->GetRow(1)->ColumnLayout(), "0 96");

  int32_t index = -1;
  EXPECT_TRUE(b->FindRow("BETA", &index));
  EXPECT_EQ(index, 1);
  EXPECT_FALSE(b->FindRow("delta", &index));
  EXPECT_EQ(b->SelectRowByText("bEtA", false), 0);
  EXPECT_EQ(b->GetSelectedIndex(), 1);
  EXPECT_STREQ(b->GetSelectedData(), "b");
  EXPECT_EQ(b->SelectRowByText("delta", false), -1);

  const struct {
    int32_t n;
    int32_t result, selection;
  } kSelect[] = {{0, -1, -1}, {5, -1, -1}, {-3, -1, -1}, {4, 0, 3}, {1, 0, 0}};
  for (const auto& s : kSelect) {
    SCOPED_TRACE(s.n);
    EXPECT_EQ(b->SelectRow(s.n, false), s.result);
    EXPECT_EQ(b->GetSelectedIndex(), s.selection);
  }
  EXPECT_EQ(b->selected.back(), "alpha|0R8 96|font2|a");
  b->SelectRow(0, false);
  EXPECT_EQ(b->GetSelectedText(), nullptr);
  EXPECT_EQ(b->GetSelectedData(), nullptr);
  EXPECT_EQ(b->GetSelectedColumn(0), nullptr);

  // Columns of the selected row, from its first 79 characters only.
  b->SelectRow(3, false);
  const struct {
    int32_t c;
    const char* piece;
  } kColumns[] = {{0, "Gamma"}, {1, "G2"}, {2, "G3"}, {3, nullptr}, {-1, nullptr}};
  for (const auto& c : kColumns) {
    SCOPED_TRACE(c.c);
    const char* got = b->GetSelectedColumn(c.c);
    if (c.piece) EXPECT_STREQ(got, c.piece);
    else EXPECT_EQ(got, nullptr);
  }
  const std::string long_row = std::string(70, 'a') + "\t" + std::string(8, 'b') + "\tc";
  b->AddRow(long_row.c_str(), nullptr, nullptr, nullptr, false);
  b->SelectRow(b->RowCount(), false);
  EXPECT_EQ(b->GetSelectedColumn(1), std::string(8, 'b'));
  EXPECT_EQ(b->GetSelectedColumn(2), nullptr);  // its piece begins at character 80

  EXPECT_FALSE(b->SetRowFont(9, "font2"));
  EXPECT_TRUE(b->SetRowFont(0, nullptr));
  EXPECT_STREQ(b->GetRowFont(0), "");
  EXPECT_STREQ(b->GetRowFont(-1), "");
  EXPECT_EQ(b->GetRowText(99), nullptr);

  // Scrolling into view moves the window only for a row outside it.
  b->ClearRows();
  EXPECT_EQ(b->RowCount(), 0);
  EXPECT_EQ(b->GetSelectedIndex(), -1);
  Rows(b, 10);
  b->Init();
  const struct {
    int32_t n;
    bool scroll;
    int32_t first_row;
  } kScroll[] = {{3, true, 0}, {9, false, 0}, {9, true, 6}, {7, true, 6}, {2, true, 1}, {10, true, 6}};
  for (const auto& s : kScroll) {
    SCOPED_TRACE(s.n);
    b->SelectRow(s.n, s.scroll);
    EXPECT_EQ(b->firstVisibleRow, s.first_row);
  }
  EXPECT_EQ(b->thumbPosition, 45);

  char tabbed[6] = "ab";
  EXPECT_EQ(GenericSelectBox::AppendTab(tabbed, sizeof tabbed), 0);
  EXPECT_STREQ(tabbed, "ab\t");
  EXPECT_EQ(GenericSelectBox::AppendTab(tabbed, 4), -1);
  EXPECT_EQ(GenericSelectBox::AppendTab(nullptr, 4), -1);
}

TEST_F(SelectBoxes, TrimmingKeepsTheNewestRows) {
  const struct {
    int32_t max_rows, rows_before;
    int32_t count_after;
    const char* first_after;
  } kCases[] = {{50, 50, 50, "row 1"}, {0, 3, 0, nullptr}, {-1, 60, 61, "row 0"}, {5, 2, 3, "row 0"}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.max_rows);
    RecordingBox box;
    Rows(&box, c.rows_before);
    box.SelectRow(c.rows_before, false);
    box.SetMaxRows(c.max_rows);
    box.added.clear();
    box.AddRow("new", nullptr, nullptr, nullptr, false);
    EXPECT_EQ(box.RowCount(), c.count_after);
    EXPECT_EQ(box.added, std::vector<std::string>({"new" + std::to_string(c.count_after)}));
    if (c.first_after) {
      EXPECT_STREQ(box.GetRowText(0), c.first_after);
    }
    // The selected row keeps its selection while it stays.
    if (c.count_after > 1) EXPECT_EQ(box.GetSelectedText(), "row " + std::to_string(c.rows_before - 1));
    else EXPECT_EQ(box.GetSelectedIndex(), -1);
  }
}

TEST_F(SelectBoxes, Sorting) {
  const struct {
    const char* what;
    std::vector<std::string> rows;
    int32_t type, column;
    const char* selected;
    std::vector<std::string> order;
  } kCases[] = {
      {"numeric up", {"10", "9", "100"}, 0, -1, "9", {"9", "10", "100"}},
      {"numeric down", {"10", "9", "100"}, 1, -1, "9", {"100", "10", "9"}},
      {"text up", {"10", "9", "100"}, 2, -1, "9", {"10", "100", "9"}},
      {"text down, no case", {"b", "A", "c", "a"}, 3, -1, nullptr, {"c", "b", "A", "a"}},
      {"equal keys keep their order", {"x\t2", "y\t1", "z\t2", "w\t1"}, 0, 1, "z\t2",
       {"y\t1", "w\t1", "x\t2", "z\t2"}},
      {"20 digits and signs saturate",
       {"99999999999999999999", "-99999999999999999999", "2147483647", "-5"}, 0, -1, nullptr,
       {"-99999999999999999999", "-5", "99999999999999999999", "2147483647"}},
      // Rows lacking column 1: never taken ahead of another, and as the first
      // left in line read as 0. Passes: [a(0) b1:5 c d1:-2] -> d (-2 < 0);
      // [a(0) b:5 c] -> a; [b:5 c] -> b; c.
      {"missing pieces, up", {"a", "b\t5", "c", "d\t-2"}, 0, 1, "c", {"d\t-2", "a", "b\t5", "c"}},
      // Down: [a(0) b:5 c d:-2] -> b; [a(0) c d:-2] -> a; [c(0) d:-2] -> c; d.
      {"missing pieces, down", {"a", "b\t5", "c", "d\t-2"}, 1, 1, nullptr, {"b\t5", "a", "c", "d\t-2"}},
      // Text: [a("") b:x c d:""] -> a; [b:x c d:""] -> d; [b c] -> b; c.
      {"missing pieces, text", {"a", "b\tx", "c", "d\t"}, 2, 1, "a", {"a", "d\t", "b\tx", "c"}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    RecordingBox box;
    for (const std::string& r : c.rows) box.AddRow(r.c_str(), nullptr, nullptr, nullptr, false);
    if (c.selected) {
      ASSERT_EQ(box.SelectRowByText(c.selected, false), 0);
    }
    box.SortRows(c.type, c.column);
    EXPECT_EQ(Texts(&box), c.order);
    if (c.selected) EXPECT_STREQ(box.GetSelectedText(), c.selected);
    else EXPECT_EQ(box.GetSelectedIndex(), -1);
    ASSERT_EQ(box.childCount, static_cast<int32_t>(c.rows.size()));
  }
}

// Row limits from offset points 2 (x 110) and 3 (x 110 + width): 10-pixel glyphs.
TEST_F(SelectBoxes, WrappedText) {
  AttributeSet* look = Look();
  const std::string xs(1000, 'x');
  const struct {
    const char* what;
    int16_t width;
    std::string text;
    std::vector<std::string> rows;  // empty: see the counts
    size_t row_count, chars;
  } kCases[] = {
      {"at the last blank that fits", 160, "hello world this is a test", {"hello world this", "is a test"}, 0, 0},
      {"leading blanks skipped", 160, "aaaa bbbb cccc   dddd eeee", {"aaaa bbbb cccc  ", "dddd eeee"}, 0, 0},
      {"a long word, then by character", 160, "abcdefghijklmnopqrstuvwxyz abcdefg",
       {"abcdefghijklmnop", "qrstuvwxyz abcde", "fg"}, 0, 0},
      {"fits whole", 160, "short", {"short"}, 0, 0},
      {"1000 characters use 700", 160, xs, {}, 44, 700},
      {"width 0: one row, unwrapped", 0, xs, {}, 1, 255},
      {"width -5", -5, "a b", {"a b"}, 0, 0},
      {"narrower than a glyph", 3, xs, {}, 700, 700},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    auto box = Loose(100, 100, 300, 60, {{270, 0}, {300, 60}, {10, 0}, {static_cast<int16_t>(10 + c.width), 0}},
                     look);
    RecordingBox* b = box.get();
    b->AddWrappedText(c.text.c_str(), c.width == 160 ? "font3" : nullptr);
    if (!c.rows.empty()) {
      EXPECT_EQ(Texts(b), c.rows);
    } else {
      EXPECT_EQ(static_cast<size_t>(b->RowCount()), c.row_count);
      size_t chars = 0;
      for (const std::string& t : Texts(b)) {
        EXPECT_FALSE(t.empty());
        chars += t.size();
      }
      EXPECT_EQ(chars, c.chars);
    }
    EXPECT_STREQ(b->GetRowFont(0), c.width == 160 ? "font3" : "");
    EXPECT_EQ(b->lastFirstRow, std::max(0, b->RowCount() - 4));  // laid out
  }
}

TEST_F(SelectBoxes, CellsOfARowText) {
  std::string cells[SelectBoxRow::kMaxColumns];
  std::string twenty;
  for (int i = 0; i < 20; ++i) twenty += std::string(1, static_cast<char>('a' + i)) + "\t";
  EXPECT_EQ(SelectBoxCells(twenty.c_str(), cells), 15);
  EXPECT_EQ(cells[14], "o");
  const std::string long_text = std::string(200, 'z');
  EXPECT_EQ(SelectBoxCells(long_text.c_str(), cells), 1);
  EXPECT_EQ(cells[0], std::string(99, 'z'));
  const std::string tail = std::string(120, 'q') + "\tAB\tCDEFGH";
  EXPECT_EQ(SelectBoxCells(tail.c_str(), cells), 3);
  EXPECT_EQ(cells[2], "CDE");  // characters 124..126 of the first 127
  EXPECT_EQ(SelectBoxCells("", cells), 1);
  EXPECT_EQ(SelectBoxCells(nullptr, cells), 0);
}

// The box at 100..400 x 100..160 (rows from y 100, right edge 370 - 5), rows
// 15 high: fonts, highlight and thumb on the screen.
TEST_F(SelectBoxes, DrawnRows) {
  AttributeSet* look = Look();
  const uint32_t kWhite = 0xFFFFFF, kRed = 0xFF0000, kGreen = 0x00FF00, kYellow = 0xFFFF00, kNavy = 0x000080;
  const struct {
    const char* what;
    int rows;
    int selected;  // 1-based, 0 none
    const char* font;
    uint32_t row0_ink;
    bool thumb;
  } kCases[] = {
      {"plain", 3, 0, nullptr, kWhite, false},
      {"selected", 3, 1, nullptr, kRed, false},
      {"own font", 3, 0, "font3", kGreen, false},
      {"selected over own font", 3, 1, "font3", kRed, false},
      {"font that does not load", 3, 0, "nofont", kWhite, false},
      {"rows hidden", 12, 2, nullptr, kWhite, true},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    FillScreen(0xFF000000u);
    auto box = Loose(100, 100, 300, 60, {{270, 0}, {300, 60}, {10, 0}}, look);
    RecordingBox* b = box.get();
    b->captions[1].Assign("0");
    Rows(b, c.rows, "W");
    if (c.font) b->SetRowFont(0, c.font);
    b->Init();
    if (c.selected) b->SelectRow(c.selected, false);
    EXPECT_EQ(b->Draw(), 0);
    const gfx::Image img = Screen();
    // Row 0's ink lies at x 105.. in 100..115.
    EXPECT_TRUE(Any(img, c.row0_ink, 105, 100, 125, 115));
    EXPECT_EQ(Any(img, kYellow, 370, 100, 400, 160), c.thumb);
    if (c.selected) {
      // The highlight at x 110, row top - |19 - 15| / 2, 19 high.
      const int top = 100 + 15 * (c.selected - 1) - 2;
      EXPECT_EQ(Pixel(img, 110, top), kNavy);
      EXPECT_EQ(Pixel(img, 309, top + 18), kNavy);
      EXPECT_NE(Pixel(img, 109, top + 5), kNavy);
      EXPECT_NE(Pixel(img, 110, top - 1), kNavy);
      EXPECT_NE(Pixel(img, 110, top + 19), kNavy);
    } else {
      EXPECT_FALSE(Any(img, kNavy, 100, 95, 400, 165));
    }
    // Only the visible window is drawn: nothing below the list.
    EXPECT_FALSE(Any(img, kWhite, 100, 160, 400, 200));
  }
}

TEST_F(SelectBoxes, ACellWhoseRightLiesLeftOfItsLeftEndsTheRow) {
  Look();
  FillScreen(0xFF000000u);
  SelectBoxRow row;
  row.SetPlace(&app_, nullptr, nullptr);
  row.SetRect(100, 115, 100, 400);
  row.captions[0].Assign("AA\tBB\tCC");
  app_.SelectFont("font1");
  const struct {
    const char* layout;
    int32_t result;
    bool cell1_drawn;
  } kCases[] = {{"0 100 50", -1, false}, {"0 100 200", 0, true}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.layout);
    FillScreen(0xFF000000u);
    row.captions[1].Assign(c.layout);
    int32_t t = 0, b = 0, l = 0, r = 0;
    EXPECT_EQ(row.Paint(t, b, l, r), c.result);
    const gfx::Image img = Screen();
    EXPECT_TRUE(Any(img, 0xFFFFFF, 100, 100, 120, 115));
    EXPECT_EQ(Any(img, 0xFFFFFF, 200, 100, 230, 115), c.cell1_drawn);
  }
}


// Written for tests/frontend/select_box_check.py, which works out from the
// font picture and the layout rules where the thumb, the highlight and each
// cell's ink must be, sorts the same tables with Python's sorted, and wraps the
// fixture file with its own greedy loop.
TEST_F(SelectBoxes, PageSortingAndWrappingAgainstPython) {
  AttributeSet* look = Look();
  // 12 rows in a list 120 high (8 visible, last first row 4); scroll column
  // 370..400 with its arrows above 115 and from 205; rows from (110, 100).
  RecordingBox* b = Place(100, 100, 300, 120, {{270, 15}, {300, 105}, {10, 0}}, look);
  b->captions[1].Assign("0R8 96C 200");
  std::string rows;
  for (int i = 0; i < 12; ++i) {
    const std::string text = std::string(static_cast<size_t>(1 + (i * 5) % 12), static_cast<char>('0' + i % 10)) +
                             "\t" + std::string(static_cast<size_t>(1 + (i * 3) % 9), static_cast<char>('A' + i)) +
                             "\tOval Speedway " + std::to_string(i);
    b->AddRow(text.c_str(), nullptr, nullptr, nullptr, false);
    rows += text + "\n";
  }
  b->Init();
  // Down arrow twice, then a click on the fourth visible row.
  for (const DriverFrame& f : {At(385, 210, 1), At(385, 210, 0), At(385, 210, 1), At(385, 210, 0), At(200, 150, 1),
                               At(200, 150, 0)})
    ASSERT_TRUE(Driver().Step(f));
  ASSERT_EQ(b->firstVisibleRow, 2);
  ASSERT_EQ(b->selection, 5);
  FillScreen(0xFF000000u);
  b->Draw();
  WriteScreenPng("page.png");
  Write("rows.txt", rows);
  Write("state.txt", std::to_string(b->firstVisibleRow) + " " + std::to_string(b->lastFirstRow) + " " +
                         std::to_string(b->selection) + "\n");

  // Sorting: seeded tables, column 0 an id, column 1 the key.
  std::srand(swtest::TestSeed(1234));
  std::string sorted;
  for (int type = 0; type < 4; ++type) {
    RecordingBox table;
    std::string given;
    for (int i = 0; i < 80; ++i) {
      std::string key;
      if (type < 2) {
        key = std::to_string(std::rand() % 41 - 20);
      } else {
        for (int n = 1 + std::rand() % 3; n > 0; --n) key += static_cast<char>((std::rand() % 2 ? 'a' : 'A') + std::rand() % 3);
      }
      const std::string text = std::to_string(i) + "\t" + key;
      table.AddRow(text.c_str(), nullptr, nullptr, nullptr, false);
      given += (i ? " " : "") + key;
    }
    table.SortRows(type, 1);
    std::string order;
    for (int32_t i = 0; i < table.RowCount(); ++i) {
      const std::string t = table.GetRowText(i);
      order += (i ? " " : "") + t.substr(0, t.find('\t'));
    }
    sorted += std::to_string(type) + "|" + given + "|" + order + "\n";
  }
  Write("sorted.txt", sorted);

  // Wrapping: the fixture file in a text box 160 wide.
  std::string fixture;
  ASSERT_TRUE(swtest::ReadFile(swtest::SourceDir() + "/tests/frontend/data/wrap_fixture.txt", fixture));
  Write("Options/wrap.txt", fixture);
  gConfig.SetOptionsDir("Options\\");
  GenericTextBox text;
  text.SetPlace(&app_, nullptr, nullptr);
  text.attributeSet = look;
  text.offsetPoints = {{0, 0}, {160, 70}};
  text.captions[0].Assign("wrap.txt");
  text.Init();
  std::string lines;
  for (const std::string& l : text.lineTexts) lines += l + "\x1e";
  Write("wrapped.txt", lines);

  std::string out;
  EXPECT_EQ(swtest::RunPythonCheck("tests/frontend/select_box_check.py", {Path("")}, &out), 0) << out;
  EXPECT_NE(out.find("ok"), std::string::npos) << out;
}

}  // namespace
