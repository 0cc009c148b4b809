/*
 * Reads a text file, breaks it into lines that fit the box and draws as many as there is room for,
 * from firstLine down. Init fills the lines through WrapText, which also resets the scrolling.
 * Paint raises overflow when a line falls outside, and Update scrolls only with that flag set, so
 * dragging has no effect until a Paint has found too much text.
 */
#include "frontend/text_box.h"

#include <algorithm>
#include <cstring>

#include "common/data_file.h"
#include "common/file_name_confined.h"
#include "common/trace.h"
#include "frontend/options_app.h"
#include "shell/config.h"

namespace {

constexpr const char* kHeightSample = "Ttgjz";

}  // namespace

bool ReadTextBoxFile(const char* path, std::string* text) {
  DataFile file;
  if (!path || !text || !file.OpenRead(path, true)) return false;
  text->clear();
  char line[4096];
  int32_t lines = 0;
  bool cut = false;
  while (file.ReadLine(line, sizeof line)) {
    const size_t n = strnlen(line, sizeof line);
    // Tested before the part is added, so the text cannot grow past the byte limit; the part that
    // would cross it is dropped whole.
    if (lines >= GenericTextBox::kMaxFileLines || text->size() + n > GenericTextBox::kMaxFileBytes) {
      cut = true;
      break;
    }
    // A long line arrives in parts; only a part that ends it counts as a line.
    if (n > 0 && line[n - 1] == '\n') ++lines;
    for (size_t i = 0; i < n; ++i)
      if (line[i] != '\r' && line[i] != '\0') text->push_back(line[i]);
  }
  if (cut) SW_TRACE(1, "Text box file \"%s\": past 256 KiB or 4096 lines, the rest dropped", path);
  return true;
}

void GenericTextBox::SelectFont1() {
  if (owner) owner->SelectFont(GetFont1Name());
}

// Measures in whatever font the owner has selected, so WrapText and Paint call SelectFont1 first.
int32_t GenericTextBox::LineHeight() {
  int32_t h = 0;
  if (!owner || !owner->MeasureTranslatedText(kHeightSample, nullptr, &h)) return 0;
  return std::max(h, 0);
}

int32_t GenericTextBox::Init() {
  const char* name = captions[0].CStr();
  if (!IsConfinedFileName(name)) {
    SW_TRACE(1, "Text box \"%s\": file \"%s\" refused, not a name inside the data tree", GetName(), name);
    return 0;
  }
  const std::string path = std::string(gConfig.optionsDir.CStr()) + name;
  std::string text;
  if (ReadTextBoxFile(path.c_str(), &text)) WrapText(text);
  return 0;
}

// Fills each line greedily. With an area 100 wide and words 40, 40 and 30 wide, the first two
// share a line (80) and the third, which would make 110, starts the next. A word wider than the
// area is not split but gets a line of its own.
void GenericTextBox::WrapText(const std::string& text) {
  lineTexts.clear();
  firstLine = 0;
  overflow = 0;
  SelectFont1();
  const int64_t area = int64_t{GetPointX(1)} - GetPointX(0);
  const auto width = [&](const std::string& s) {
    int32_t w = 0;
    if (!owner || !owner->MeasureTranslatedText(s.c_str(), &w, nullptr)) return int64_t{0};
    return int64_t{w};
  };
  std::string line;
  size_t at = 0;
  while (at < text.size()) {
    // A word keeps the blank or line feed that ends it.
    size_t end = text.find_first_of(" \n", at);
    end = end == std::string::npos ? text.size() : end + 1;
    const bool ends_line = text[end - 1] == '\n';
    const std::string word = text.substr(at, end - at - (ends_line ? 1 : 0));
    at = end;
    if (!line.empty() && width(line + word) > area) {
      lineTexts.push_back(line);
      line.clear();
    }
    line += word;
    // A line feed ends the line even when it is empty, which keeps the file's blank lines.
    if (ends_line) {
      lineTexts.push_back(line);
      line.clear();
    }
  }
  if (!line.empty()) lineTexts.push_back(line);
  const int32_t h = LineHeight();
  const int64_t tall = int64_t{GetPointY(1)} - GetPointY(0);
  fittingLines = h > 0 && tall > 0 ? static_cast<int32_t>(std::min<int64_t>(tall / h, INT32_MAX)) : 0;
}

int32_t GenericTextBox::Paint(int32_t& top_, int32_t& bottom_, int32_t& left_, int32_t& right_) {
  top_ = top, bottom_ = bottom, left_ = left, right_ = right;
  if (!owner) return 0;
  SelectFont1();
  const int32_t h = LineHeight();
  if (h < 1) return 0;
  const int64_t x0 = GetPointX(0), x1 = GetPointX(1), y0 = GetPointY(0), y1 = GetPointY(1);
  const char* how = captions[1].CStr();
  for (int64_t k = 0; firstLine + k < LineCount(); ++k) {
    const std::string& s = lineTexts[static_cast<size_t>(firstLine + k)];
    const int64_t y = y0 + k * h;
    // The flag is raised here but not lowered, so after scrolling to the end the user can still
    // drag back.
    if (y + h > y1 || y < y0) {
      // Every later line lies lower still.
      overflow = 1;
      break;
    }
    const int32_t l = ClampedSum(x0, 0), t = ClampedSum(y, 0), r = ClampedSum(x1, 0), b = ClampedSum(y + h, 0);
    if (std::strcmp(how, "c") == 0) owner->DrawTranslatedTextCentred(s.c_str(), l, t, r, b);
    else if (std::strcmp(how, "r") == 0) owner->DrawTranslatedTextRight(s.c_str(), l, t, r, b);
    else owner->DrawTranslatedTextLeft(s.c_str(), l, t, r, b);
  }
  return 0;
}

int32_t GenericTextBox::Update() {
  int32_t x = 0, y = 0;
  if (owner) owner->GetMousePos(&x, &y);
  if (dragging && overflow) {
    const int64_t dy = int64_t{y} - lastMouseY;
    // Lets the text scroll until about half a box is left: 100 lines with 10 fitting give a limit
    // of 95, so the last five stay in view.
    const int32_t limit = std::max(0, LineCount() - fittingLines / 2);
    if (dy < -kDragStep) firstLine = std::min(firstLine + 1, limit);
    else if (dy > kDragStep) firstLine = std::max(firstLine - 1, 0);
  }
  // Kept up to date without a drag too, so the first step of a drag is measured from the previous
  // update and not from where an earlier drag ended.
  lastMouseX = x, lastMouseY = y;
  return 0;
}
