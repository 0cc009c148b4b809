/*
 * Holds posted messages in a small ring of slots and draws the live ones in a box that eases to
 * fit them. PostMessageLine filters by level and cuts the text into pieces, then hands each to
 * AddLine or empties the slots that match it. A slot is live while its secondsLeft is above zero,
 * and head_ is where reading of the ring starts. Load has to succeed before anything shows, but
 * Draw runs down the time of lines even without a font.
 */
#include "presentation/message_display.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "common/ascii.h"
#include "common/owned_string.h"
#include "engine/engine.h"
#include "shell/plrfile.h"

MessageDisplay gMessageDisplay;

namespace {
constexpr uint32_t kBoxColour = 0x40202020;
constexpr uint32_t kFrameColour = 0xFF999999;
constexpr float kBoxExtraWidth = 0.05f;
constexpr float kEase = 0.4f;
constexpr float kSnap = 0.001f;

// Closes 40% of the gap per call, so the speed follows the frame rate: from 0.14 toward 0.035 the
// first step gives 0.098. The snap within 0.001 makes the value land exactly on its target, which
// the test for a zero box height in Draw relies on.
float Ease(float value, float target) {
  const float diff = target - value;
  if (std::fabs(diff) <= kSnap) return target;
  return value + diff * kEase;
}
}  // namespace

uint32_t MessageDisplay::ColourForLevel(int32_t level) {
  if (level == 1) return 0xFFFF0000;
  if (level == 2) return 0xFFFFFF00;
  return 0xFFFFFFFF;
}

// Moves the head on by one when it pointed at this slot. The new head may itself be empty, so
// readers of the ring skip slots without time left.
void MessageDisplay::Empty(int index) {
  lines_[index] = MessageLine{};
  if (index == head_) head_ = (head_ + 1) % kLineCount;
}

// Capped at the number of lines shown, because the box and the reserved height are sized from it.
int MessageDisplay::LiveCount() const {
  int n = 0;
  for (const MessageLine& l : lines_)
    if (l.secondsLeft > 0) ++n;
  return std::min(n, kShownLines);
}

void MessageDisplay::PostMessageLine(const char* text, int32_t level, uint32_t colour, bool remove) {
  if (!text || !*text) return;
  // A higher level means a less important message. The test comes before the remove branch, so a
  // removal above the player's setting does nothing either.
  if (level > gPlayerFile.messageCenterDetail.value) return;
  if (colour == kColourByLevel) colour = ColourForLevel(level);
  // Below two characters a piece would never shorten the rest.
  const int wrap = std::max(std::min(ScreenWidth() / 13, kTextChars), 2);

  char piece[kTextChars];
  auto handle = [&](const char* from, size_t count) {
    // The cap leaves room for the terminator in piece, whatever count a caller passes.
    count = std::min(count, static_cast<size_t>(kTextChars - 1));
    std::memcpy(piece, from, count);
    piece[count] = '\0';
    // Removal cuts the text by the same rule as posting, so at the same screen width the same text
    // gives the same pieces and finds them all.
    if (remove) {
      for (int i = 0; i < kLineCount; ++i)
        if (lines_[i].secondsLeft > 0 && std::strcmp(lines_[i].text, piece) == 0) Empty(i);
    } else {
      AddLine(piece, colour, kLifetime, level);
    }
  };

  const char* rest = text;
  size_t len = std::strlen(rest);
  const size_t w = static_cast<size_t>(wrap);
  // Cuts after the last space in the back half of the piece, or at full length if there is none.
  // On a screen 640 wide wrap is 49: indices 47 down to 25 are searched, a space at 40 gives a
  // 41-character piece that keeps the space, and no space gives 48.
  while (len >= w) {
    size_t cut = w - 1;
    for (int i = wrap - 2; i >= wrap / 2 + 1; --i) {
      if (rest[i] == ' ') {
        cut = static_cast<size_t>(i) + 1;
        break;
      }
    }
    handle(rest, cut);
    rest += cut;
    len -= cut;
  }
  if (len > 0) handle(rest, len);
}

bool MessageDisplay::AddLine(const char* text, uint32_t colour, float seconds, int32_t level) {
  if (!text || !*text) return false;
  // Text that is already live gets its time back instead of a second slot; it keeps its old place,
  // colour and level.
  for (MessageLine& l : lines_) {
    if (l.secondsLeft > 0 && std::strcmp(l.text, text) == 0) {
      l.secondsLeft = kLifetime;
      return true;
    }
  }
  // Takes the first free slot from the head on, so the ring normally fills in posting order.
  int chosen = -1;
  for (int i = 0; i < kLineCount && chosen < 0; ++i) {
    const int at = (head_ + i) % kLineCount;
    if (lines_[at].secondsLeft <= 0) chosen = at;
  }
  if (chosen < 0) {
    // A full ring gives up its least important line, never one that outranks the new one.
    int least = 0;
    // The strict comparison leaves a tie with the lowest slot index. With all slots at level 3, a
    // new level 3 line replaces slot 0, while a level 4 line is refused.
    for (int i = 1; i < kLineCount; ++i)
      if (lines_[i].level > lines_[least].level) least = i;
    if (level > lines_[least].level) return false;
    chosen = least;
  }
  // Emptying first matters for the order: if the chosen slot was the head, the head moves on and
  // the new line becomes the last one in the ring.
  Empty(chosen);
  MessageLine& l = lines_[chosen];
  CopyField(l.text, text);
  l.colour = colour;
  l.secondsLeft = seconds;
  l.level = level;
  return true;
}

void MessageDisplay::RemoveLine(const char* text, bool substring) {
  if (!text || !*text) return;
  for (int i = 0; i < kLineCount; ++i) {
    if (lines_[i].secondsLeft <= 0) continue;
    const bool match = substring ? AsciiContainsNoCase(lines_[i].text, text) : std::strcmp(lines_[i].text, text) == 0;
    if (match) Empty(i);
  }
}

void MessageDisplay::Clear() {
  for (MessageLine& l : lines_) l = MessageLine{};
  head_ = 0;
}

// Changes the name alone; the new font is used from the next Load. Null or empty keeps the current
// one.
void MessageDisplay::SetFont(const char* file) {
  if (file && *file) font_.Assign(file);
}

void MessageDisplay::Load() {
  // Lets go of an earlier font and box first, so Load can be called again, for example after
  // SetFont.
  Release();
  VornFont* font = nullptr;
  fontLoaded_ = VornEngine::LoadFontEx(font_.CStr(), 14, 800, 0xFFFFFF, 0, 0x430, &font) == 0;
  box_.LoadScaled(font_.CStr(), kBoxColour, nullptr, 0.5f, 0.0f, 1.0f, 1.0f, 0.14f, 2, nullptr);
  // The box is named after the font file up to its first dot, so ARIAL.TTF gives ARIAL. Release
  // later frees the font by this name.
  std::string stem = font_.CStr();
  if (size_t dot = stem.find('.'); dot != std::string::npos) stem.resize(dot);
  box_.SetName(stem.c_str());
  box_.SetTextScale(0.7f, 0.7f);
  boxWidth_ = 1.0f;
  boxHeight_ = 0.14f;
  Clear();
}

void MessageDisplay::Release() {
  // The font name is read from the box, so this has to come before the box is released.
  if (fontLoaded_) VornEngine::FreeFontByName(box_.GetName());
  fontLoaded_ = false;
  box_.Release();
}

void MessageDisplay::Draw() {
  const bool drawing = fontLoaded_ && box_.Loaded();
  const int n = LiveCount();
  // Once the last line is gone the box first eases shut. When it is closed the width is zeroed, so
  // the next message opens it from nothing.
  if (n == 0 && boxHeight_ == 0.0f) {
    boxWidth_ = 0.0f;
    return;
  }
  if (drawing) {
    float widest = 0.0f;
    int measured = 0;
    for (int i = 0; i < kLineCount && measured < n; ++i) {
      if (lines_[i].secondsLeft <= 0) continue;
      float w = 0, h = 0;
      box_.MeasureTextScaled(lines_[i].text, 0, 0, nullptr, &w, &h);
      widest = std::max(widest, w);
      ++measured;
    }
    boxWidth_ = Ease(boxWidth_, widest + kBoxExtraWidth);
    boxHeight_ = Ease(boxHeight_, static_cast<float>(n) * kLineHeight);
    box_.SetSizeScaled(boxWidth_, boxHeight_);
    box_.PlaceScaled(0.5f, 0.0f, 1.0f, 2);
    box_.SetColour(kBoxColour);
    box_.Draw();
    int x = 0, y = 0, w = 0, h = 0;
    box_.GetPosition(&x, &y, nullptr);
    box_.GetSize(&w, &h);
    const float l = static_cast<float>(x), t = static_cast<float>(y);
    const float r = static_cast<float>(x + w), b = static_cast<float>(y + h);
    const ScreenLineSegment frame[4] = {{l, t, 0, l, b, 0, kFrameColour},
                                        {l, b, 0, r, b, 0, kFrameColour},
                                        {r, b, 0, r, t, 0, kFrameColour},
                                        {r, t, 0, l, t, 0, kFrameColour}};
    DrawScreenLines(frame, 4);
  }

  // Line height in whole pixels: 1080 x 0.035 is 37.8, giving 37.
  const int step = static_cast<int>(static_cast<float>(ScreenHeight()) * kLineHeight);
  int boxW = 0;
  box_.GetSize(&boxW, nullptr);
  const float dt = RealFrameSeconds();
  // Empty can move head_ during the loop, so the walk keeps the starting value; otherwise it would
  // skip lines.
  const int start = head_;
  int drawn = 0;
  for (int i = 0; i < kLineCount && drawn < kShownLines; ++i) {
    const int at = (start + i) % kLineCount;
    MessageLine& l = lines_[at];
    if (l.secondsLeft <= 0) continue;
    if (drawing) box_.DrawText(l.text, boxW / 2, drawn * step, l.colour, 2, 0, 0, nullptr, true);
    // Lines beyond the shown ones are not reached here, so they keep their full time until they
    // move up.
    l.secondsLeft -= dt;
    if (l.secondsLeft <= 0) Empty(at);
    ++drawn;
  }
}

// At least minLines high, even with fewer live: 2 asked for and 1 live gives 0.07 of the screen
// height.
float MessageDisplay::ReservedHeight(int minLines) const {
  return static_cast<float>(std::max(minLines, LiveCount())) * kLineHeight;
}

bool MessageDisplay::PrefixName(const char* name, const char* text, char* buffer, int size) {
  if (!buffer || size <= 0) return false;
  // The buffer is emptied before the text is checked, so a false return for missing text still
  // leaves a valid string. Longer results are cut to fit.
  buffer[0] = '\0';
  if (!text || !*text) return false;
  std::snprintf(buffer, static_cast<size_t>(size), "%s: %s", name ? name : "", text);
  return true;
}

std::vector<MessageDisplay::Line> MessageDisplay::Lines() const {
  std::vector<Line> out;
  for (int i = 0; i < kLineCount; ++i) {
    const MessageLine& l = lines_[(head_ + i) % kLineCount];
    if (l.secondsLeft > 0) out.push_back({l.text, l.level, l.colour, l.secondsLeft});
  }
  return out;
}

void MessageDisplay::ResetForTest() {
  box_.Reset();
  fontLoaded_ = false;
  font_.Assign("ARIAL.TTF");
  Clear();
  boxWidth_ = boxHeight_ = 0.0f;
}
