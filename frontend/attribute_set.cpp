/*
 * Builds the frame lists that gizmos draw from and stores their size and offset points. AddFrame
 * looks up a surface, then links the new frame either as the set's next frame or at the end of a
 * parent's sub-frame chain. The set owns its frames through owned_, while frames_, next and
 * nextSub are plain pointers to them, valid as long as the set lives.
 */
#include "frontend/attribute_set.h"

#include <algorithm>

#include "frontend/options_app.h"
#include "frontend/surfaces.h"
#include "platform/sys.h"

void AttributeFrame::SetSurface(SurfaceEntry* entry) {
  surface = entry;
  left = top = 0;
  right = entry ? entry->width : 0;
  bottom = entry ? entry->height : 0;
}

// The list stays without gaps: with two points stored, index 1 replaces, index 2 appends and index
// 3 is refused.
bool PointList::Set(int32_t i, int16_t x, int16_t y) {
  if (i < 0 || i > Count()) return false;
  if (i == Count()) Append(x, y);
  else points_[static_cast<size_t>(i)] = {x, y};
  return true;
}

bool PointList::Get(int32_t i, int16_t* x, int16_t* y) const {
  if (i < 0 || i >= Count()) return false;
  if (x) *x = points_[static_cast<size_t>(i)].first;
  if (y) *y = points_[static_cast<size_t>(i)].second;
  return true;
}

AttributeFrame* AttributeSet::AddFrame(int32_t top, int32_t bottom, int32_t left, int32_t right, const char* file,
                                       bool whole_surface, bool report, AttributeFrame* parent) {
  SurfaceEntry* entry = app_ ? app_->LoadSurface(file, false, false, true) : nullptr;
  if (!entry) {
    if (report) {
      char text[1100];
      FormatBounded(text, sizeof text - 1, "Could not load \"%s\"", file ? file : "");
      plat::ShowMessageBox("Options Frame Add Error", text);
    }
    return nullptr;
  }
  auto frame = std::make_unique<AttributeFrame>();
  AttributeFrame* f = frame.get();
  if (whole_surface) {
    f->SetSurface(entry);
  } else {
    f->surface = entry;
    f->top = top;
    f->bottom = bottom;
    f->left = left;
    f->right = right;
  }
  owned_.push_back(std::move(frame));
  // Only a frame listed in frames_ counts as a parent; passing a sub-frame makes the new one a
  // top-level frame. A parent with two sub-frames goes to a count of 3 and the new frame hangs
  // behind the second. The step time is copied now, so a later change on the parent does not reach
  // it.
  if (parent && std::find(frames_.begin(), frames_.end(), parent) != frames_.end()) {
    f->secondsPerStep = parent->secondsPerStep;
    ++parent->subFrameCount;
    AttributeFrame* last = parent;
    while (last->nextSub) last = last->nextSub;
    last->nextSub = f;
    return f;
  }
  if (!frames_.empty()) frames_.back()->next = f;
  frames_.push_back(f);
  return f;
}

AttributeFrame* AttributeSet::Frame(int32_t i) const {
  return i >= 0 && i < FrameCount() ? frames_[static_cast<size_t>(i)] : nullptr;
}

int32_t AttributeSet::SubFrameCount(int32_t i) const {
  const AttributeFrame* f = Frame(i);
  return f ? f->subFrameCount : 0;
}

void AttributeSet::SetSize(int32_t width, int32_t height) {
  width_ = std::max(width, 0);
  height_ = std::max(height, 0);
}

bool AttributeSet::GetSecondaryOffsets(int16_t* x0, int16_t* y0, int16_t* x1, int16_t* y1) const {
  if (offsets.Count() <= 2) return false;
  return offsets.Get(0, x0, y0) && offsets.Get(1, x1, y1);
}
