/*
 * Loads the credits into a list of lines and scrolls them through the gizmo's rectangle. Init
 * reads the file and sets the starting position; each Paint then applies the pointer's movement,
 * lays out the list from scrollPosition down, and moves that position for the next frame. OnPress
 * and OnRelease only set flags that Paint acts on. Marker lines are not drawn as text: they choose
 * the next line's font or announce a picture, which is cached by name.
 */
#include "frontend/credits_animation.h"

#include <algorithm>
#include <cstring>

#include "common/ascii.h"
#include "common/config_line.h"
#include "common/data_file.h"
#include "common/file_name_confined.h"
#include "common/text_dictionary.h"
#include "common/trace.h"
#include "engine/engine.h"
#include "frontend/options_app.h"
#include "frontend/screens/gizmo_types.h"
#include "frontend/surfaces.h"
#include "shell/config.h"

namespace {
enum class LineKind { kText, kLogo, kHeader, kHeader2 };

LineKind KindOf(const std::string& text) {
  ConfigLine line;
  // strncpy writes no terminator when the text fills the buffer, hence the explicit zero. The
  // comparison works on this normalised copy, so the stored line stays as read.
  std::strncpy(line.line, text.c_str(), ConfigLine::kLineChars - 1);
  line.line[ConfigLine::kLineChars - 1] = 0;
  line.Normalize();
  if (AsciiEqualNoCase(line.line, "<LOGO>")) return LineKind::kLogo;
  if (AsciiEqualNoCase(line.line, "<HEADER>")) return LineKind::kHeader;
  if (AsciiEqualNoCase(line.line, "<HEADER2>")) return LineKind::kHeader2;
  return LineKind::kText;
}

// A line longer than the kept characters is read in pieces: this many at most are
// skipped before the rest of the file is given up.
constexpr int32_t kMaxSkippedPieces = 4096;
}  // namespace

bool CreditsAnimation::ReadCredits() {
  lines.clear();
  const std::string path = std::string(gConfig.optionsDir.CStr()) + "credits.txt";
  DataFile file;
  if (!file.OpenRead(path.c_str(), true)) return false;
  char buffer[kMaxLineChars + 2];
  bool dropped = false;
  while (file.ReadLine(buffer, sizeof buffer)) {
    // No newline means either an overlong line or a last line without one; in the second case the
    // next ReadLine fails and the skipping ends at once.
    bool whole = std::strchr(buffer, '\n') != nullptr;
    buffer[std::strcspn(buffer, "\r\n")] = 0;
    // The rest of a long line is not a line of its own.
    int32_t pieces = 0;
    char rest[kMaxLineChars + 2];
    while (!whole && pieces < kMaxSkippedPieces && file.ReadLine(rest, sizeof rest)) {
      whole = std::strchr(rest, '\n') != nullptr;
      ++pieces;
    }
    // Tested before appending, so a file of exactly 4096 lines is not reported as cut.
    if (static_cast<int32_t>(lines.size()) >= kMaxLines) {
      dropped = true;
      break;
    }
    // The buffer has room for 256 characters when no newline came, one more than a line may keep.
    lines.emplace_back(buffer, std::min<size_t>(std::strlen(buffer), kMaxLineChars));
    if (pieces >= kMaxSkippedPieces) {
      SW_TRACE(1, "%s: a line longer than %d pieces, the rest of the file is skipped", path.c_str(),
               kMaxSkippedPieces);
      break;
    }
  }
  if (dropped) SW_TRACE(1, "%s: only the first %d lines are shown", path.c_str(), kMaxLines);
  return true;
}

int32_t CreditsAnimation::Init() {
  ReadCredits();
  // The first line starts halfway down: top 100 and bottom 500 give 300.
  scrollPosition = GetTop() + (GetBottom() - GetTop()) / 2;
  clock_s = 0.0f;
  pressed = dragged = 0;
  if (owner) {
    // Without this the first Paint could take the pointer's distance from an old position for a
    // drag.
    owner->GetMousePos(nullptr, &lastMouseY);
    // Loads the picture named by the caption ahead, so that Paint finds it in the cache.
    if (captions[0].CStr()[0]) Picture(captions[0].CStr());
  }
  return 0;
}

SurfaceEntry* CreditsAnimation::Picture(const std::string& name) {
  const auto found = pictures_.find(name);
  if (found != pictures_.end()) return found->second;
  SurfaceEntry* entry = nullptr;
  if (!IsConfinedFileName(name.c_str())) {
    SW_TRACE(1, "Credits: the picture name %.255s leaves the data folders", name.c_str());
  } else if (owner) {
    const std::string archive_path = std::string(gConfig.optionsDir.CStr()) + "Options.mas";
    VornMasFile* archive = nullptr;
    if (VornEngine::OpenMasArchive(&archive, archive_path.c_str()) != 0) archive = nullptr;
    entry = owner->LoadSurface(name.c_str(), false, true, false);
    if (archive) VornEngine::CloseMasArchive(archive);
  }
  // A null entry is stored too, so a missing or refused picture is not looked up again every
  // frame.
  pictures_.emplace(name, entry);
  return entry;
}

int32_t CreditsAnimation::Paint(int32_t& top_, int32_t& bottom_, int32_t& left_, int32_t& right_) {
  if (!owner) return 0;
  OptionsApp& app = *owner;
  clock_s += app.GetFrameTime();
  const int32_t top = GetTop(), bottom = GetBottom();
  const int64_t centre = (int64_t{GetLeft()} + GetRight()) / 2;
  top_ = top;
  bottom_ = bottom;
  // The reported width starts as nothing at the centre and grows with the measured lines.
  left_ = right_ = static_cast<int32_t>(centre);

  if (lines.empty()) return 0;  // nothing to scroll
  int32_t mouse_y = 0;
  app.GetMousePos(nullptr, &mouse_y);
  const int64_t dy = int64_t{lastMouseY} - mouse_y;
  lastMouseY = mouse_y;
  if (pressed) {
    if (dy != 0) {
      scrollPosition = ClampedSum(scrollPosition, dy);
      dragged = 1;
    } else if (!dragged) {
      // A button held still moves the text 10 units per Paint, until a movement marks the press as
      // a drag.
      scrollPosition = ClampedSum(scrollPosition, -kHoldStep);
    }
  }

  const char* fonts[3] = {GetFont1Name(), GetFont2Name(), GetFont3Name()};
  const char* font = fonts[0];
  int64_t y = scrollPosition;
  const size_t count = lines.size();
  for (size_t i = 0; i < count; ++i) {
    const char* text = gTextDictionary.Translate(lines[i].c_str());
    if (!text) text = lines[i].c_str();
    int32_t w = 0, h = 0;
    app.MeasureText(font, text, &w, &h);
    int64_t x = centre - w / 2;
    left_ = ClampedSum(std::min<int64_t>(left_, x), 0);
    right_ = ClampedSum(std::max<int64_t>(right_, x + w), 0);
    // Lines from 600 down are only measured; their heights still count, because y must end at the
    // foot of the whole list for the restart test below.
    if (y < kLayoutBottom) {
      switch (KindOf(lines[i])) {
        case LineKind::kLogo: {
          if (i + 1 >= count) break;  // no name: nothing to draw
          // The line after the marker is the picture's name; stepping over it keeps it from being
          // drawn as text.
          ++i;
          SurfaceEntry* pic = Picture(lines[i]);
          if (!pic) break;
          picture = pic;
          w = pic->width;
          h = pic->height;
          if (y + h >= bottom) h = static_cast<int32_t>(std::max<int64_t>(0, bottom - y));
          x = centre - w / 2;
          if (top < y && y + h < bottom)
            DrawSurfaceRegion(pic, 0, 0, nullptr, ClampedSum(x, 0), ClampedSum(y, 0), w, h);
          break;
        }
        // The marker is not drawn, but its measured height still advances y and leaves a gap.
        case LineKind::kHeader: font = fonts[1]; break;
        case LineKind::kHeader2: font = fonts[2]; break;
        case LineKind::kText:
          // A line is drawn only when wholly inside: with top 100, bottom 500 and height 20, y
          // must lie in 101..479.
          if (top < y && y + h < bottom) app.DrawText(font, text, ClampedSum(x, 0), ClampedSum(y, 0), 0);
          // A heading font lasts for one text line.
          font = fonts[0];
          break;
      }
    }
    y += h;
  }

  // The clock is not reset during a drag, so scrolling resumes about two seconds after the last
  // step even if the button is still down.
  if (clock_s > kDragPauseSeconds) dragged = 0;
  // One unit per Paint at most, however long the frame took.
  if (clock_s > kStepSeconds && !dragged) {
    scrollPosition = ClampedSum(scrollPosition, -1);
    clock_s = 0.0f;
  }
  // The foot of the list has passed the top edge, so the first line comes in again from the
  // bottom.
  if (y < top) scrollPosition = bottom;
  return 0;
}

int32_t CreditsAnimation::OnPress() {
  pressed = 1;
  return 0;
}

int32_t CreditsAnimation::OnRelease() {
  pressed = dragged = 0;
  return 0;
}

void RegisterCreditsTypes() {
  const int32_t type = FindGizmoType("APP_Animation_Credits");
  RegisterGizmoTypes(type, type, [](const GizmoTypeEntry&) -> BaseGizmo* { return new CreditsAnimation; });
}
