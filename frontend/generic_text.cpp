/*
 * Draws a translated caption as one or more aligned lines. Paint selects the font first, because
 * DrawLines measures and draws with whatever font is current. DrawLines then splits the text,
 * either fits the rectangle to it or cuts the lines, and spreads them over rows of equal height.
 * The lines, and any new rectangle or alignment, stay in the object after the draw.
 */
#include "frontend/generic_text.h"

#include <algorithm>
#include <cstring>

#include "common/ascii.h"
#include "common/text_dictionary.h"
#include "frontend/attribute_set.h"
#include "frontend/options_app.h"

namespace {

// a / 2 rounded half up.
int64_t HalfUp(int64_t a) { return a >= 0 ? (a + 1) / 2 : -((-a) / 2); }

}  // namespace

int32_t GenericText::Paint(int32_t& top_, int32_t& bottom_, int32_t& left_, int32_t& right_) {
  if (attributeSet && owner) owner->SelectFont(GetFont1Name());
  return DrawLines(top_, bottom_, left_, right_);
}

int32_t GenericText::SetText(const char* text) {
  if (!text) return -1;
  if (std::strcmp(text, captions[0].CStr()) != 0) captions[0].Assign(text);
  return 0;
}

int32_t GenericText::DrawLines(int32_t& top_, int32_t& bottom_, int32_t& left_, int32_t& right_) {
  // The dictionary's shared buffer holds at most 511 characters.
  const std::string text = gTextDictionary.Translate(captions[0].CStr());
  lines.clear();
  for (size_t at = 0; at < text.size() && static_cast<int32_t>(lines.size()) < kMaxLines;) {
    size_t bar = text.find('|', at);
    if (bar == std::string::npos) bar = text.size();
    // Empty pieces are dropped, so "A||B" gives two lines, not three.
    if (bar > at) lines.push_back(text.substr(at, bar - at));
    at = bar + 1;
  }
  // The first letter of the second caption overrides the alignment, in either case; any other
  // character keeps the current one.
  switch (AsciiToUpper(captions[1].CStr()[0])) {
    case 'C':
      alignment = kCentre;
      break;
    case 'L':
      alignment = kLeft;
      break;
    case 'R':
      alignment = kRight;
      break;
    default:
      break;
  }
  if (lines.empty() || !owner) return 0;
  const char* font = owner->GetCurrentFontName();
  const auto width_of = [&](const std::string& s) {
    int32_t w = 0;
    owner->MeasureText(font, s.c_str(), &w, nullptr);
    return int64_t{w};
  };

  if (maxWidth < 1) {
    int64_t widest = 0, total = 0;
    for (const std::string& s : lines) {
      int32_t w = 0, h = 0;
      owner->MeasureText(font, s.c_str(), &w, &h);
      widest = std::max<int64_t>(widest, w);
      total += h;
    }
    const int64_t width = int64_t{right} - left, height = int64_t{bottom} - top;
    // If either side is too small, both are replaced by the text's own size, so a roomy height can
    // shrink: top 0, height 100 and text 20 high give 40 to 60.
    if (width < widest || height < total) {
      int64_t l = left, r = right;
      if (alignment == kCentre) {
        // Grows around the middle: left 0, right 100 and a text 141 wide give -21 to 120.
        l = r - HalfUp(width) - HalfUp(widest);
        r = l + widest;
      } else if (alignment == kRight) {
        l = r - widest;
      } else {
        r = l + widest;
      }
      int64_t t = top;
      // Text taller than the rectangle keeps the old top and grows downwards only.
      if (height / 2 > total / 2) t = top + height / 2 - total / 2;
      SetRect(ClampedSum(t, 0), ClampedSum(t, total), ClampedSum(l, 0), ClampedSum(r, 0));
    }
  } else {
    // The longest prefix of one character or more that fits; widths grow with
    // the length, so it is found by halving.
    for (std::string& s : lines) {
      if (width_of(s) <= maxWidth) continue;
      // Throughout the search, over is a length that is too wide, and fits is one that fits or the
      // minimum of 1. With 10 characters of width 8 and a limit of 50, it tries 5, 7 and 6 and
      // keeps 6.
      size_t fits = 1, over = s.size();
      while (over - fits > 1) {
        const size_t mid = fits + (over - fits) / 2;
        (width_of(s.substr(0, mid)) <= maxWidth ? fits : over) = mid;
      }
      s.resize(fits);
    }
  }

  const int64_t n = static_cast<int64_t>(lines.size());
  // Uses the rectangle as it stands after any growth above. The division truncates, so 50 over
  // three lines gives rows of 16 with 2 left at the bottom.
  const int64_t line_height = (int64_t{bottom} - top) / n;
  const int64_t dx = offsetPoints.empty() ? 0 : offsetPoints[0].x;
  const int64_t dy = offsetPoints.empty() ? 0 : offsetPoints[0].y;
  // The offset moves both edges, so centred and right-aligned lines shift by the same amount as
  // left-aligned ones.
  const int64_t x0 = left + dx, x1 = right + dx;
  for (int64_t j = 0; j < n; ++j) {
    const std::string& s = lines[static_cast<size_t>(j)];
    int32_t w = 0, h = 0;
    // A failed measurement ends the drawing, but the rectangle is still reported.
    if (!owner->MeasureText(font, s.c_str(), &w, &h)) break;
    const int64_t y0 = top + dy + j * line_height;
    // Vertically centred in its row when lower than it.
    const int64_t y = h < line_height ? y0 + (line_height - h) / 2 : y0;
    int64_t x = x0;
    if (alignment == kCentre) x = (x0 + x1) / 2 - w / 2;
    else if (alignment == kRight) x = x1 - w;
    owner->DrawText(font, s.c_str(), ClampedSum(x, 0), ClampedSum(y, 0), 0);
  }
  top_ = top, bottom_ = bottom, left_ = left, right_ = right;
  return 0;
}
