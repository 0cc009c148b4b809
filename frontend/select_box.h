// The generic select box: a scrolling list of rows (its children, in order) with
// one selection and a scroll bar column. Offset points 0 and 1 bound the scroll
// bar column, point 2 is where the first row and the highlight start; frame 3 of
// the set is the thumb, frame 4 the highlight. Tables, chat boxes and game lists
// derive from it.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "common/owned_string.h"
#include "frontend/base_gizmo.h"

// One row: CAPTION1 is its text (cells split at tabs), CAPTION2 its column layout.
class SelectBoxRow : public InertGizmo {
 public:
  static constexpr int32_t kMaxColumns = 15;
  static constexpr size_t kLayoutChars = 63, kMainChars = 127, kCellChars = 99;

  // -1 when a cell's right edge lies left of its left (later cells not drawn).
  int32_t Paint(int32_t& top_, int32_t& bottom_, int32_t& left_, int32_t& right_) override;

  const char* MainText() const { return captions[0].CStr(); }
  const char* ColumnLayout() const { return captions[1].CStr(); }

  OwnedString fontName;
  OwnedString data;
};

class GenericSelectBox : public BaseGizmo {
 public:
  static constexpr int32_t kColumnBufferBytes = 83;
  // The column piece is looked for in this much of a row's text.
  static constexpr size_t kColumnSourceChars = 79;
  static constexpr size_t kWrapChars = 700, kWrapPieceChars = 255;
  // A row keeps at most this much of the text it was given.
  static constexpr size_t kMaxRowChars = 4095;
  static constexpr float kHoldRepeat_s = 0.25f;
  enum SortType : int32_t { kNumericUp = 0, kNumericDown = 1, kTextUp = 2, kTextDown = 3 };

  GenericSelectBox() = default;

  // DrawScrollBar.
  int32_t Paint(int32_t& top_, int32_t& bottom_, int32_t& left_, int32_t& right_) override;
  bool OnKeys(const int32_t*, int32_t) override { return false; }
  int32_t OnWheelUp() override;
  int32_t OnWheelDown() override;
  int32_t OnPress() override;
  int32_t OnRelease() override;
  int32_t OnHold() override;
  int32_t PressHook() override { return 0; }
  int32_t ReleaseHook() override { return 0; }
  int32_t Init() override { return Layout(); }
  int32_t Update() override { return 0; }

  // The visible rows from the first visible one: -1 without a row height or list
  // height, 0 without rows.
  virtual int32_t DrawRows(int32_t& top_, int32_t& bottom_, int32_t& left_, int32_t& right_);
  // The thumb while rows are hidden, then DrawRows; the union of both.
  virtual int32_t DrawScrollBar(int32_t& top_, int32_t& bottom_, int32_t& left_, int32_t& right_);
  virtual void OnRowSelected(const char* main_text, const char* column_layout, const char* font_name,
                             const char* data_text);
  virtual void OnRowAdded(const char* main_text);

  // -1 for a null main text. A null column layout takes the box's CAPTION2.
  int32_t AddRow(const char* main_text, const char* column_layout, const char* font_name, const char* data_text,
                 bool at_front);
  void TrimRows();
  // A chat line: word-wrapped into rows that fit between the row area's limits.
  void AddWrappedText(const char* text, const char* font_name);
  void ClearRows();
  // n counts from 1; -1 (nothing selected) outside 1 .. rows.
  int32_t SelectRow(int32_t n, bool scroll_into_view);
  int32_t SelectRowByText(const char* text, bool scroll_into_view);
  bool FindRow(const char* text, int32_t* index) const;
  SelectBoxRow* GetSelectedRow() const;
  int32_t GetSelectedIndex() const { return selection; }
  const char* GetSelectedText() const;
  const char* GetSelectedData() const;
  // The c-th tab piece (from 0) of the selected row, in the column buffer.
  const char* GetSelectedColumn(int32_t c);
  const char* GetRowText(int32_t i) const;
  bool SetRowFont(int32_t i, const char* name);
  const char* GetRowFont(int32_t i) const;
  SelectBoxRow* GetRow(int32_t i) const;
  int32_t RowCount() const { return childCount; }

  void ScrollUp();
  void ScrollDown();
  void PageUp();
  void PageDown();
  int32_t Layout();
  void ThumbFromRow();
  void RowFromThumb();
  // The row under layout y, or -1.
  int32_t RowAtY(int32_t y) const;

  void SetSelectable(uint8_t flag) { selectable = flag; }
  void SortRows(int32_t type, int32_t column);
  void SetMaxRows(int32_t n) { maxRows = n; }
  // Appends the tab separator to a text of `size` bytes; -1 for null or no room.
  static int32_t AppendTab(char* buffer, size_t size);

  uint8_t selectable = 1;
  char columnBuffer[kColumnBufferBytes] = {};
  int32_t rowAreaOffset = 0;
  int32_t columnStep = 0;
  int32_t rowSpacing = 0;
  int32_t margin = 5;
  uint8_t upHeld = 0, downHeld = 0, thumbDragged = 0;
  float holdTime_s = 0.0f;
  int32_t firstVisibleRow = 0;
  int32_t thumbPosition = 0;
  int32_t thumbTravel = 0;
  int32_t rowHeight = 0;
  int32_t thumbHeight = 0;
  int32_t lastFirstRow = 0;
  int32_t visibleRows = 0;
  int32_t selection = -1;
  int32_t listHeight = 0;
  int32_t maxRows = -1;

 private:
  void SelectFont1();
  int32_t MeasureWidth(const char* text) const;
  void AddPieceRow(const char* piece, size_t n, const char* font_name);
  void NotifySelected(const SelectBoxRow* row);
  // Row pitch, at least 0 when there is no row height.
  int64_t Pitch() const { return int64_t{rowHeight} + (rowSpacing > 0 ? rowSpacing : 0); }
};

// A row text's cells: at most its first 127 characters split at tabs into up to
// 15 cells of at most 99 characters; the count.
int32_t SelectBoxCells(const char* main_text, std::string (&cells)[SelectBoxRow::kMaxColumns]);

// The c-th (from 0) tab-separated piece of at most the first 79 characters of a
// text, copied into out (83 bytes); false when there is no such piece.
bool SelectBoxColumnPiece(const char* text, int32_t c, char (&out)[GenericSelectBox::kColumnBufferBytes]);
