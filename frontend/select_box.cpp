/*
 * A list box whose rows are child gizmos holding tab-separated text, with a scroll bar beside
 * them. Layout derives the row height, the visible rows and the scroll limits from the font and
 * the rectangle, and the drawing and scrolling methods call it before they rely on those values.
 * firstVisibleRow and thumbPosition describe the same scroll state, so whoever changes one derives
 * the other with ThumbFromRow or RowFromThumb. selection is an index into the child list, and
 * adding, trimming or sorting rows has to correct it. Fonts are selected on the owner and stay in
 * force, so they are chosen right before measuring or painting.
 */
#include "frontend/select_box.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "common/ascii.h"
#include "frontend/attribute_set.h"
#include "frontend/generic_text.h"
#include "frontend/options_app.h"
#include "frontend/surfaces.h"

namespace {

constexpr char kTab = '\t';
// Has letters that rise above and hang below the line, so the measured height leaves room for
// both.
constexpr const char* kHeightSample = "Ttgjz";

int32_t Clamp32(int64_t v) {
  return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

// a * b / c rounded half up, for a, b >= 0 and c > 0.
int32_t MulDivHalfUp(int64_t a, int64_t b, int64_t c) { return Clamp32((2 * a * b + c) / (2 * c)); }

// A leading decimal number (blanks first, then an optional sign) held within
// the 32-bit limits; 0 without digits.
int32_t ReadDecimal(const char* s, const char** end = nullptr) {
  while (*s == ' ' || *s == '\t') ++s;
  bool negative = false;
  if (*s == '-' || *s == '+') negative = *s++ == '-';
  int64_t v = 0;
  while (AsciiIsDigit(*s)) {
    // Past the 32-bit range the value stops growing, but the digits are still consumed, so end
    // lands behind the whole number.
    if (v <= INT32_MAX) v = v * 10 + (*s - '0');
    ++s;
  }
  if (end) *end = s;
  return Clamp32(negative ? -v : v);
}

int CompareNoCase(const char* a, const char* b) {
  for (;; ++a, ++b) {
    // The bytes are compared unsigned, so characters above 127 sort after the ASCII ones whatever
    // the sign of char.
    const auto x = static_cast<unsigned char>(AsciiToLower(*a)), y = static_cast<unsigned char>(AsciiToLower(*b));
    // The loop ends at a difference or when both strings end together; a string that is a prefix
    // of the other sorts first.
    if (x != y || !x) return x < y ? -1 : x > y ? 1 : 0;
  }
}

struct Column {
  int32_t x = 0, margin = 0, alignment = GenericText::kLeft;
};

// "x[C|R][m]" tokens separated by blanks, at most 63 characters and 15 tokens.
int32_t ParseColumns(const char* layout, Column (&out)[SelectBoxRow::kMaxColumns]) {
  const std::string text(layout, strnlen(layout, SelectBoxRow::kLayoutChars));
  const char* s = text.c_str();
  int32_t n = 0;
  while (n < SelectBoxRow::kMaxColumns) {
    while (*s == ' ') ++s;
    if (!*s) break;
    Column c;
    const char* p = s;
    // "0 120C5 200R" gives a left column at 0, a centred one at 120 with margin 5 and a
    // right-aligned one at 200. A token without digits gets x 0, and what follows the parsed part
    // is skipped up to the next blank.
    c.x = std::clamp(ReadDecimal(p, &p), -32768, 32767);
    const char a = AsciiToUpper(*p);
    if (a == 'C' || a == 'R') {
      c.alignment = a == 'C' ? GenericText::kCentre : GenericText::kRight;
      ++p;
      // The margin only when it follows the letter directly.
      if (AsciiIsDigit(*p) || *p == '-' || *p == '+') c.margin = std::clamp(ReadDecimal(p, &p), -32768, 32767);
    }
    out[n++] = c;
    while (*p && *p != ' ') ++p;
    s = p;
  }
  return n;
}

void Unite(int32_t& t, int32_t& b, int32_t& l, int32_t& r, int32_t t2, int32_t b2, int32_t l2, int32_t r2) {
  t = std::min(t, t2), b = std::max(b, b2), l = std::min(l, l2), r = std::max(r, r2);
}

// Draws an attribute frame's picture at layout (x, y), inside its surface.
void DrawFrame(BaseGizmo& g, const AttributeFrame* f, int32_t x, int32_t y) {
  if (!f || !f->surface) return;
  // The frame is cut to the surface, so a set with coordinates beyond its picture does not read
  // outside it; a frame with nothing left is not drawn.
  const int32_t l = std::max(f->left, 0), t = std::max(f->top, 0);
  const int32_t r = std::min(f->right, f->surface->width), b = std::min(f->bottom, f->surface->height);
  if (r > l && b > t) g.DrawSurfaceRegion(f->surface, l, t, nullptr, x, y, r - l, b - t);
}

int32_t FrameHeight(const AttributeFrame* f) { return f ? Clamp32(int64_t{f->bottom} - f->top) : 0; }

}  // namespace

// Column c is the text between tab c and the next one. "a<tab>b" gives "b" for column 1 and false
// for column 2; an empty column that exists gives true, so callers can tell it from a missing one.
bool SelectBoxColumnPiece(const char* text, int32_t c, char (&out)[GenericSelectBox::kColumnBufferBytes]) {
  out[0] = '\0';
  if (!text || c < 0) return false;
  const size_t n = strnlen(text, GenericSelectBox::kColumnSourceChars);
  size_t at = 0;
  for (int32_t k = 0; k < c; ++k) {
    // After a tab at the very end the length left is 0 and the search finds nothing.
    const void* tab = std::memchr(text + at, kTab, n - at);
    if (!tab) return false;
    at = static_cast<size_t>(static_cast<const char*>(tab) - text) + 1;
  }
  const void* tab = std::memchr(text + at, kTab, n - at);
  const size_t end = tab ? static_cast<size_t>(static_cast<const char*>(tab) - text) : n;
  CopyCut(out, sizeof out, std::string(text + at, end - at).c_str());
  return true;
}

int32_t SelectBoxCells(const char* main_text, std::string (&cells)[SelectBoxRow::kMaxColumns]) {
  if (!main_text) return 0;
  const std::string main(main_text, strnlen(main_text, SelectBoxRow::kMainChars));
  int32_t n = 0;
  // The test includes the end of the text, so a trailing tab yields one more, empty cell: "a<tab>"
  // gives "a" and "". An empty text gives one empty cell.
  for (size_t at = 0; n < SelectBoxRow::kMaxColumns && at <= main.size(); ++n) {
    size_t tab = main.find(kTab, at);
    if (tab == std::string::npos) tab = main.size();
    cells[n] = main.substr(at, std::min(tab - at, SelectBoxRow::kCellChars));
    at = tab + 1;
  }
  return n;
}

// ---- Rows ----

int32_t SelectBoxRow::Paint(int32_t& top_, int32_t& bottom_, int32_t& left_, int32_t& right_) {
  top_ = top, bottom_ = bottom, left_ = left, right_ = right;
  // A row with its own attribute set draws its frame and selects its own font 1, which replaces
  // the font the box chose for it.
  if (attributeSet && owner) {
    owner->SelectFont(GetFont1Name());
    DrawFrame(*this, GetAttributeFrame(0), left, top);
  }
  Column columns[kMaxColumns];
  const int32_t column_count = ParseColumns(ColumnLayout(), columns);
  std::string cells[kMaxColumns];
  const int32_t cell_count = SelectBoxCells(MainText(), cells);
  for (int32_t j = 0; j < cell_count; ++j) {
    const std::string& cell = cells[j];
    if (cell.empty()) continue;
    // A cell beyond the column layout starts at the row's left edge and is left-aligned.
    const Column c = j < column_count ? columns[j] : Column{};
    const int64_t cell_left = int64_t{left} + c.x;
    // A cell ends where the next column starts, less its own margin. With the row's left at 10 and
    // the layout "0C5 120", the first cell runs from 10 to 125. The last column, or one followed
    // by an x below 1, runs to the row's right edge.
    const int64_t cell_right = j + 1 < column_count && columns[j + 1].x >= 1
                                   ? int64_t{left} + columns[j + 1].x - c.margin
                                   : int64_t{right};
    if (cell_right < cell_left) return -1;
    // Nothing fits in no width.
    if (cell_right == cell_left) continue;
    // A temporary text gizmo does the aligning and fitting for one cell. It has no parent, so it
    // is given the row's owner, layer and page; the extents it reports are dropped because the row
    // has already reported its own rectangle.
    GenericText text(c.alignment);
    text.SetPlace(owner, layer, page);
    text.captions[0].Assign(cell.c_str());
    text.SetRect(top, bottom, Clamp32(cell_left), Clamp32(cell_right));
    text.SetMaxWidth(Clamp32(cell_right - cell_left));
    int32_t t = 0, b = 0, l = 0, r = 0;
    text.Paint(t, b, l, r);
  }
  return 0;
}

// ---- The box ----

void GenericSelectBox::SelectFont1() {
  if (owner) owner->SelectFont(GetFont1Name());
}

// No font is passed, so the caller selects it on the owner first, as AddWrappedText does. Without
// an owner, or when measuring fails, the width is 0.
int32_t GenericSelectBox::MeasureWidth(const char* text) const {
  int32_t w = 0;
  if (!owner || !owner->MeasureTranslatedText(text, &w, nullptr)) return 0;
  return w;
}

int32_t GenericSelectBox::Paint(int32_t& top_, int32_t& bottom_, int32_t& left_, int32_t& right_) {
  return DrawScrollBar(top_, bottom_, left_, right_);
}

int32_t GenericSelectBox::OnWheelUp() {
  ScrollUp();
  return 0;
}

int32_t GenericSelectBox::OnWheelDown() {
  ScrollDown();
  return 0;
}

int32_t GenericSelectBox::Layout() {
  SelectFont1();
  int32_t h = 0;
  if (!owner || !owner->MeasureTranslatedText(kHeightSample, nullptr, &h)) h = 0;
  rowHeight = h;
  // Without a usable font height the sizes drop to 0, which makes RowAtY answer -1 and DrawRows
  // stop before it divides or draws.
  if (rowHeight < 1) {
    rowHeight = columnStep = listHeight = visibleRows = lastFirstRow = thumbHeight = thumbTravel = 0;
    return 0;
  }
  columnStep = Clamp32((int64_t{right} - left) / 40 + 2);
  listHeight = Clamp32(int64_t{bottom} - top);
  const int64_t pitch = Pitch();
  // A list 200 high with a pitch of 18 shows 11 whole rows; with 30 rows lastFirstRow is 19. A
  // list that fits entirely has a lastFirstRow of 0.
  visibleRows = pitch >= 1 && listHeight > 0 ? Clamp32(listHeight / pitch) : 0;
  lastFirstRow = std::max(0, childCount - visibleRows);
  thumbHeight = FrameHeight(GetAttributeFrame(3));
  thumbTravel = Clamp32(std::max<int64_t>(0, int64_t{GetBottom()} - thumbHeight - GetTop()));
  // The row is corrected first and the thumb follows it. Then a thumb that is still out of range,
  // for example after the track got shorter, is corrected and the row follows the thumb. After the
  // first correction the thumb is in range, so the second does not undo it.
  if (firstVisibleRow > lastFirstRow) {
    firstVisibleRow = lastFirstRow;
    ThumbFromRow();
  } else if (firstVisibleRow < 0) {
    firstVisibleRow = 0;
    ThumbFromRow();
  }
  if (thumbPosition > thumbTravel || thumbPosition < 0) {
    thumbPosition = std::clamp(thumbPosition, 0, thumbTravel);
    RowFromThumb();
  }
  return 0;
}

// With lastFirstRow 19 and a travel of 100, row 5 puts the thumb at 500 / 19, rounded to 26, and
// RowFromThumb turns 26 back into 494 / 100, rounded to 5. The tests for zero keep the division
// defined when nothing can scroll.
void GenericSelectBox::ThumbFromRow() {
  thumbPosition = lastFirstRow > 0 && firstVisibleRow > 0 && thumbTravel > 0
                      ? MulDivHalfUp(firstVisibleRow, thumbTravel, lastFirstRow)
                      : 0;
}

void GenericSelectBox::RowFromThumb() {
  firstVisibleRow = thumbTravel > 0 && thumbPosition > 0 && lastFirstRow > 0
                        ? MulDivHalfUp(thumbPosition, lastFirstRow, thumbTravel)
                        : 0;
}

int32_t GenericSelectBox::RowAtY(int32_t y) const {
  const int64_t pitch = Pitch();
  // The top and bottom lines themselves belong to no row.
  if (rowHeight == 0 || pitch < 1 || visibleRows < 1 || !(y > top && y < bottom)) return -1;
  int64_t r = firstVisibleRow + (int64_t{y} - top) / pitch;
  // The strip left below the last whole row counts as that row, and space below a short list
  // counts as its last row. With top 100 and pitch 18, y 140 is 40 / 18 = 2 rows below the first
  // visible one. An empty list gives -1.
  r = std::min<int64_t>(r, int64_t{firstVisibleRow} + visibleRows - 1);
  r = std::min<int64_t>(r, int64_t{childCount} - 1);
  return r < 0 ? -1 : static_cast<int32_t>(r);
}

// The row is moved without a range check because Layout clamps it. Layout updates the thumb only
// when it had to correct something, so ThumbFromRow is still needed after an ordinary step.
void GenericSelectBox::ScrollUp() {
  firstVisibleRow = firstVisibleRow > INT32_MIN ? firstVisibleRow - 1 : firstVisibleRow;
  Layout();
  ThumbFromRow();
}

void GenericSelectBox::ScrollDown() {
  firstVisibleRow = firstVisibleRow < INT32_MAX ? firstVisibleRow + 1 : firstVisibleRow;
  Layout();
  ThumbFromRow();
}

void GenericSelectBox::PageUp() {
  firstVisibleRow = std::max(0, Clamp32(int64_t{firstVisibleRow} - visibleRows));
  Layout();
  ThumbFromRow();
}

void GenericSelectBox::PageDown() {
  // lastFirstRow comes from the previous Layout here; the call below computes it again and
  // corrects the row if the list has changed.
  firstVisibleRow = std::min(lastFirstRow, Clamp32(int64_t{firstVisibleRow} + visibleRows));
  Layout();
  ThumbFromRow();
}

int32_t GenericSelectBox::DrawScrollBar(int32_t& top_, int32_t& bottom_, int32_t& left_, int32_t& right_) {
  // These values are an empty rectangle, its top below its bottom, so the first union takes over
  // the drawn extents. They are returned unchanged when nothing is drawn.
  int32_t t = 600, b = 0, l = 800, r = 0;
  const AttributeFrame* thumb = GetAttributeFrame(3);
  if (lastFirstRow > 0 && thumb) {
    const int32_t h = FrameHeight(thumb), w = Clamp32(int64_t{thumb->right} - thumb->left);
    // A thumb taller than its track would put the upper bound below the lower one, which clamp
    // does not allow.
    const int64_t low = GetTop(), high = std::max<int64_t>(low, int64_t{GetBottom()} - h);
    const int32_t x = GetPointX(0);
    const int32_t y = Clamp32(std::clamp<int64_t>(int64_t{GetPointY(0)} + thumbPosition, low, high));
    DrawFrame(*this, thumb, x, y);
    Unite(t, b, l, r, y, ClampedSum(y, h), x, ClampedSum(x, w));
  }
  int32_t rt = 600, rb = 0, rl = 800, rr = 0;
  const int32_t result = DrawRows(rt, rb, rl, rr);
  Unite(t, b, l, r, rt, rb, rl, rr);
  top_ = t, bottom_ = b, left_ = l, right_ = r;
  return result;
}

int32_t GenericSelectBox::DrawRows(int32_t& top_, int32_t& bottom_, int32_t& left_, int32_t& right_) {
  // Rows may have been added or removed since the last paint, and adding a row does not run Layout
  // itself.
  Layout();
  if (rowHeight <= 0 || listHeight <= 0) return -1;
  // The first row is looked up by index and the others are reached through their sibling links, so
  // a long list is not searched again for each visible row.
  BaseGizmo* g = GetChild(firstVisibleRow);
  if (!g) return 0;
  int32_t t = 600, b = 0, l = 800, r = 0;
  // A positive GetLeft() is the left edge of the scroll bar column, and the rows end before it;
  // otherwise they run to the box's right edge, less the margin in both cases.
  const int64_t right_edge = int64_t{GetLeft() > 0 ? GetLeft() : right} - margin;
  const int64_t first_top = GetPointY(2) > 0 ? GetPointY(2) : top;
  const AttributeFrame* highlight = GetAttributeFrame(4);
  const char* font1 = GetFont1Name();
  for (int32_t d = 0; d < visibleRows && g; ++d, g = g->nextSibling) {
    auto* row = static_cast<SelectBoxRow*>(g);
    const int64_t row_top = first_top + d * Pitch();
    const bool selected = firstVisibleRow + d == selection;
    if (owner) {
      const char* own = row->fontName.CStr();
      // The selected row's font 2 wins over the row's own font, and a font that cannot be added
      // falls back to font 1. The choice is made anew for each row because the previous one is
      // still selected on the owner.
      if (selected) owner->SelectFont(GetFont2Name());
      else if (*own && owner->AddFont(own)) owner->SelectFont(own);
      else owner->SelectFont(font1);
    }
    if (selected && highlight) {
      // Centres the highlight on the row: a picture 24 high behind a row of 18 starts 3 higher.
      const int64_t lift = std::abs(int64_t{FrameHeight(highlight)} - rowHeight) / 2;
      DrawFrame(*this, highlight, GetPointX(2), Clamp32(row_top - lift));
    }
    // Rows get their rectangle at this point, so a row scrolled out of view keeps an old one until
    // it is drawn again.
    row->SetRect(Clamp32(row_top), Clamp32(row_top + rowHeight), ClampedSum(left, margin), Clamp32(right_edge));
    int32_t pt = 600, pb = 0, pl = 800, pr = 0;
    row->Paint(pt, pb, pl, pr);
    Unite(t, b, l, r, pt, pb, pl, pr);
  }
  top_ = t, bottom_ = b, left_ = l, right_ = r;
  return 0;
}

void GenericSelectBox::OnRowSelected(const char*, const char*, const char*, const char*) {}
void GenericSelectBox::OnRowAdded(const char*) {}

void GenericSelectBox::NotifySelected(const SelectBoxRow* row) {
  // The hook gets the row's own strings, and a null row, such as after a press on empty space,
  // raises no event.
  if (row) OnRowSelected(row->MainText(), row->ColumnLayout(), row->fontName.CStr(), row->data.CStr());
}

int32_t GenericSelectBox::OnPress() {
  int32_t x = 0, y = 0;
  if (owner) owner->GetMousePos(&x, &y);
  // Clearing all three first means that at most one of them is set after a press, and OnHold
  // depends on that.
  upHeld = downHeld = thumbDragged = 0;
  int32_t px = 0, py = 0;
  // A left of -1 means there is no scroll bar column. The right limit applies only when point 1 is
  // defined; without it, everything right of the left edge belongs to the column.
  const bool in_column = GetLeft() != -1 && x > GetLeft() && (!GetPointXY(1, &px, &py) || x <= right);
  if (in_column) {
    if (y < GetTop()) {
      upHeld = 1;
      ScrollUp();
    } else if (y >= GetBottom()) {
      downHeld = 1;
      ScrollDown();
    } else if (GetAttributeFrame(3)) {
      // Inside the track, a press above the thumb pages up, one at or below its end pages down,
      // and one on it starts a drag that OnHold carries on.
      const int64_t thumb_top = int64_t{GetTop()} + thumbPosition;
      if (y < thumb_top) {
        PageUp();
      } else if (y >= thumb_top + thumbHeight) {
        PageDown();
      } else {
        thumbDragged = 1;
      }
    }
  } else {
    // A box that can't be selected from still scrolls, but a press on its rows ends with -1 and
    // does not reach PressHook.
    if (!selectable) {
      SetState(0);
      return -1;
    }
    // Before the first Layout the row height is unknown, and the selection is left as it is.
    if (rowHeight > 0) {
      selection = RowAtY(y);
      NotifySelected(GetRow(selection));
    }
  }
  SetState(upHeld ? 1 : downHeld ? 2 : 0);
  return PressHook();
}

int32_t GenericSelectBox::OnRelease() {
  upHeld = downHeld = thumbDragged = 0;
  SetState(0);
  holdTime_s = 0.0f;
  return ReleaseHook();
}

int32_t GenericSelectBox::OnHold() {
  holdTime_s = owner ? owner->GetFrameTime(true) : 0.0f;
  if (thumbDragged && lastFirstRow > 0) {
    int32_t x = 0, y = 0;
    if (owner) owner->GetMousePos(&x, &y);
    // Half the thumb's height is taken off so that its middle follows the mouse. With the track's
    // top at 100 and a thumb of 20, y 150 gives position 40; with travel 100 and lastFirstRow 19
    // that shows row 8.
    thumbPosition = Clamp32(std::clamp<int64_t>(int64_t{y} - thumbHeight / 2 - GetTop(), 0, thumbTravel));
    // The row follows the thumb and not the reverse, so the thumb moves smoothly instead of
    // jumping from row to row.
    RowFromThumb();
  }
  if (holdTime_s > kHoldRepeat_s) {
    if (upHeld) ScrollUp();
    else if (downHeld) ScrollDown();
  }
  return 0;
}

// ---- Rows ----

int32_t GenericSelectBox::AddRow(const char* main_text, const char* column_layout, const char* font_name,
                                 const char* data_text, bool at_front) {
  // A negative spacing counts as none.
  rowSpacing = std::clamp(ReadDecimal(captions[2].CStr()), 0, 32767);
  if (!main_text) return -1;
  auto* row = new SelectBoxRow;
  row->captions[0].Assign(std::string(main_text, strnlen(main_text, kMaxRowChars)).c_str());
  // A row added without a layout takes the box's current one.
  row->captions[1].Assign(column_layout ? column_layout : captions[1].CStr());
  if (font_name) row->fontName.Assign(font_name);
  if (data_text) row->data.Assign(data_text);
  // Trimming may take the new row itself.
  const std::string added = row->MainText();
  AddChild(row, at_front);
  // A row put in front moves the others down by one, and the selection moves with its row.
  if (at_front && selection >= 0) ++selection;
  TrimRows();
  OnRowAdded(added.c_str());
  return 0;
}

// A negative maxRows means no limit. Rows are removed from the front: with a limit of 3 and row 2
// selected, a fourth row at the end pushes out row 0 and the selection becomes 1. A row added in
// front of a full list is removed again at once.
void GenericSelectBox::TrimRows() {
  if (maxRows < 0) return;
  while (childCount > maxRows && firstChild) {
    // RemoveChild unlinks the row and hands it back, and the box deletes it.
    delete RemoveChild(firstChild);
    // The selection stays on its row, or goes with it.
    if (selection >= 0) --selection;
  }
}

void GenericSelectBox::ClearRows() {
  while (firstChild) delete RemoveChild(firstChild);
  // firstVisibleRow is not reset here; the next Layout with a usable font brings it back to 0.
  selection = -1;
}

SelectBoxRow* GenericSelectBox::GetRow(int32_t i) const { return static_cast<SelectBoxRow*>(GetChild(i)); }

int32_t GenericSelectBox::SelectRow(int32_t n, bool scroll_into_view) {
  // n counts from 1 while selection counts from 0, so n 1 is row 0, and 0 clears the selection.
  if (n < 1 || n > childCount) {
    selection = -1;
    return -1;
  }
  selection = n - 1;
  if (scroll_into_view && (selection < firstVisibleRow || int64_t{selection} >= int64_t{firstVisibleRow} + visibleRows)) {
    // The row is asked to be the first visible one, and Layout limits that. With 30 rows and 11
    // visible, n 28 selects row 27 but the list starts at row 19.
    firstVisibleRow = selection;
    Layout();
    ThumbFromRow();
  }
  NotifySelected(GetRow(selection));
  return 0;
}

bool GenericSelectBox::FindRow(const char* text, int32_t* index) const {
  if (!text) return false;
  int32_t i = 0;
  for (const BaseGizmo* g = firstChild; g; g = g->nextSibling, ++i) {
    // The whole row text is compared, tabs included and case ignored; the first match wins.
    if (AsciiEqualNoCase(g->captions[0].CStr(), text)) {
      if (index) *index = i;
      return true;
    }
  }
  return false;
}

int32_t GenericSelectBox::SelectRowByText(const char* text, bool scroll_into_view) {
  int32_t i = -1;
  if (!FindRow(text, &i)) return -1;
  return SelectRow(i + 1, scroll_into_view);
}

SelectBoxRow* GenericSelectBox::GetSelectedRow() const { return selection >= 0 ? GetRow(selection) : nullptr; }

const char* GenericSelectBox::GetSelectedText() const {
  const SelectBoxRow* row = GetSelectedRow();
  return row ? row->MainText() : nullptr;
}

const char* GenericSelectBox::GetSelectedData() const {
  const SelectBoxRow* row = GetSelectedRow();
  return row ? row->data.CStr() : nullptr;
}

const char* GenericSelectBox::GetSelectedColumn(int32_t c) {
  const SelectBoxRow* row = GetSelectedRow();
  if (!row) return nullptr;
  // The result points into columnBuffer, so the next call overwrites it, even one for a column
  // that does not exist.
  return SelectBoxColumnPiece(row->MainText(), c, columnBuffer) ? columnBuffer : nullptr;
}

const char* GenericSelectBox::GetRowText(int32_t i) const {
  const SelectBoxRow* row = GetRow(i);
  return row ? row->MainText() : nullptr;
}

bool GenericSelectBox::SetRowFont(int32_t i, const char* name) {
  SelectBoxRow* row = GetRow(i);
  if (!row) return false;
  row->fontName.Assign(name ? name : "");
  return true;
}

const char* GenericSelectBox::GetRowFont(int32_t i) const {
  const SelectBoxRow* row = GetRow(i);
  return row ? row->fontName.CStr() : "";
}

int32_t GenericSelectBox::AppendTab(char* buffer, size_t size) {
  if (!buffer || size == 0) return -1;
  const size_t n = strnlen(buffer, size);
  // The tab and a new terminator must both fit: a buffer of 8 accepts at most 6 characters. A
  // buffer without a terminator has n equal to size and is refused too.
  if (n + 2 > size) return -1;
  buffer[n] = kTab;
  buffer[n + 1] = '\0';
  return 0;
}

// The keys are read once, then the rows are picked one by one and relinked; no row is copied or
// deleted. A negative column sorts by the whole row text.
void GenericSelectBox::SortRows(int32_t type, int32_t column) {
  struct Key {
    BaseGizmo* row;
    bool present;
    int32_t number;
    std::string text;
  };
  const bool numeric = type == kNumericUp || type == kNumericDown;
  const bool largest = type == kNumericDown || type == kTextDown;
  std::vector<Key> rest;
  rest.reserve(static_cast<size_t>(childCount));
  for (BaseGizmo* g = firstChild; g; g = g->nextSibling) {
    Key k{g, true, 0, {}};
    char piece[kColumnBufferBytes];
    const char* source = g->captions[0].CStr();
    if (column >= 0) {
      k.present = SelectBoxColumnPiece(source, column, piece);
      source = piece;
    }
    // A numeric key is the leading number, so "12 km" counts as 12 and a text without digits as 0.
    if (numeric) k.number = ReadDecimal(source);
    else k.text = source;
    rest.push_back(std::move(k));
  }
  // Remembered by address, because its index means nothing once the rows are relinked.
  const BaseGizmo* selected = GetSelectedRow();
  // The passes: each takes the first row with the smallest (or largest) key of
  // those left; a row without the piece never goes ahead of another, and first
  // in line it counts as empty.
  std::vector<BaseGizmo*> order;
  order.reserve(rest.size());
  std::vector<bool> taken(rest.size(), false);
  for (size_t pass = 0; pass < rest.size(); ++pass) {
    size_t best = rest.size();
    for (size_t i = 0; i < rest.size(); ++i) {
      if (taken[i]) continue;
      if (best == rest.size()) {
        best = i;
        continue;
      }
      const Key& k = rest[i];
      if (!k.present) continue;
      // A row lacking the piece holds 0 or "" as its key.
      const Key& b = rest[best];
      const int cmp = numeric ? (k.number < b.number ? -1 : k.number > b.number ? 1 : 0)
                              : CompareNoCase(k.text.c_str(), b.text.c_str());
      // The comparison is strict, so rows with equal keys keep their order in either direction.
      if (largest ? cmp > 0 : cmp < 0) best = i;
    }
    taken[best] = true;
    order.push_back(rest[best].row);
  }
  firstChild = order.empty() ? nullptr : order[0];
  for (size_t i = 0; i < order.size(); ++i) order[i]->nextSibling = i + 1 < order.size() ? order[i + 1] : nullptr;
  selection = -1;
  for (size_t i = 0; i < order.size(); ++i)
    if (order[i] == selected) selection = static_cast<int32_t>(i);
}

// ---- Wrapped text ----

void GenericSelectBox::AddPieceRow(const char* piece, size_t n, const char* font_name) {
  const std::string text(piece, n);
  AddRow(text.c_str(), nullptr, nullptr, nullptr, false);
  // The row was appended, so it is the last child, unless the row limit has removed everything.
  if (font_name && childCount > 0) SetRowFont(childCount - 1, font_name);
}

void GenericSelectBox::AddWrappedText(const char* text, const char* font_name) {
  if (!text) return;
  // The widths below are measured in font 1, even when font_name gives the rows another font.
  SelectFont1();
  const std::string all(text, strnlen(text, kWrapChars));
  // Point 2 sets the left limit and point 3 the right one when they are at least 1; otherwise the
  // limits are the box's left edge and the scroll bar column, each moved in by the margin.
  const int64_t left_limit = GetPointX(2) >= 1 ? GetPointX(2) : int64_t{left} + margin;
  const int64_t right_limit = GetPointX(3) >= 1 ? GetPointX(3) : int64_t{GetLeft()} - margin;
  const int64_t width = right_limit - left_limit;
  if (width <= 0) {
    // Nothing can be placed: the line is kept whole rather than lost.
    if (!all.empty()) AddPieceRow(all.c_str(), std::min(all.size(), kWrapPieceChars), font_name);
    Layout();
    return;
  }
  const auto fits = [&](const std::string& s) { return MeasureWidth(s.c_str()) <= width; };
  size_t at = 0;
  bool by_character = false;
  // The loop runs while the remaining text is too wide, and the remainder that fits becomes the
  // last row below.
  while (at < all.size() && !fits(all.substr(at))) {
    std::string piece = all.substr(at, kWrapPieceChars);
    if (!by_character) {
      std::string cut = piece;
      // Words are dropped from the end until the piece fits. With room for 8 characters of equal
      // width, "one two three" gives "one two" and then "three", as the blank between them is
      // skipped.
      while (!cut.empty() && !fits(cut)) {
        const size_t blank = cut.rfind(' ');
        cut.resize(blank == std::string::npos ? 0 : blank);
      }
      // Not even the first word fits, so the text is cut by character from here on to its end.
      if (cut.empty()) by_character = true;
      else piece = cut;
    }
    if (by_character) {
      // The longest prefix that fits, of one character at least; widths grow
      // with the length, so it is found by halving.
      size_t good = 1, over = piece.size();
      // A piece already shortened to kWrapPieceChars may fit although the whole remainder does
      // not.
      if (fits(piece)) good = over;
      while (over - good > 1) {
        // With 10 characters of which 6 fit, the tries are 5, 7 and 6, and good ends at 6.
        const size_t mid = good + (over - good) / 2;
        (fits(piece.substr(0, mid)) ? good : over) = mid;
      }
      piece.resize(good);
    }
    AddPieceRow(piece.c_str(), piece.size(), font_name);
    at += piece.size();
    while (at < all.size() && all[at] == ' ') ++at;
  }
  if (at < all.size()) AddPieceRow(all.c_str() + at, all.size() - at, font_name);
  // Brings the scroll limits up to date with the added rows, which AddRow leaves to its callers.
  Layout();
}
