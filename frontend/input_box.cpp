/*
 * Edits one line of text in place, with `text` at the start of the buffer in use and `end` on its
 * terminator. Keys come in through HandleKeys and strings through SetText; both pass each
 * character to Accepts before Append writes it. UpdateFocus turns the owner's focus gizmo into the
 * editing state, and Paint draws a trimmed copy, leaving the buffer alone. Length is `end - text`,
 * so code that changes the buffer must put `end` back on the terminator.
 */
#include "frontend/input_box.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "common/ascii.h"
#include "frontend/options_app.h"
#include "shell/hwinput.h"

namespace {

constexpr int32_t kKeypadStar = 55, kKeypadMinus = 74, kKeypadPlus = 78;
// A full 256-byte buffer gives 255 characters plus the cursor, so even after 255 drops the cursor
// is left to draw.
constexpr int32_t kMaxDropped = 255;

}  // namespace

GenericInputBox::GenericInputBox(char* outside_buffer, const char* initial_text, int32_t max_length,
                                 uint8_t password_, int32_t filter, uint8_t keep_focus)
    : password(password_), keepFocus(keep_focus), filterMode(filter) {
  const bool length_given = max_length >= 1 && max_length < kBufferBytes;
  // A buffer of unknown size is never written.
  if (outside_buffer && length_given) {
    text = end = outside_buffer;
    bufferBytes_ = max_length;
  }
  if (length_given) maxLength = max_length;
  // An outside buffer's old contents are lost here, before initial_text is read; SetBuffer is the
  // call that reads what a buffer holds.
  text[0] = '\0';
  text[bufferBytes_ - 1] = '\0';
  if (initial_text) {
    // maxLength counts the terminator: 16 leaves room for 15 characters, and a longer initial text
    // is cut.
    const size_t room = static_cast<size_t>(std::max(maxLength - 1, 0));
    const size_t n = strnlen(initial_text, room);
    std::memcpy(text, initial_text, n);
    text[n] = '\0';
    end = text + n;
    // The default is kept only if the whole text fits. With max_length left at 0 none is kept, so
    // a BeginEdit that clears leaves the box empty.
    if (std::strlen(initial_text) < static_cast<size_t>(max_length > 0 ? max_length : 0))
      CopyField(defaultText, initial_text);
  }
}

void GenericInputBox::Clear() {
  end = text;
  *end = '\0';
}

bool GenericInputBox::Accepts(uint8_t c) const {
  // This also turns away the 0 of a key without text.
  if (c < 32 || c == '|' || c >= 253) return false;
  if (filterMode == kFileName) {
    if (c == '.' || c == '/' || c == ':' || c == '\\') return false;
    // Only a leading space is refused, which is why the answer depends on what has been entered so
    // far.
    if (c == ' ' && end == text) return false;
  } else if (filterMode == kAddress) {
    const char ch = static_cast<char>(c);
    return AsciiIsAlnum(ch) || ch == '.' || ch == ':';
  }
  return true;
}

void GenericInputBox::Append(uint8_t c) {
  *end++ = static_cast<char>(c);
  *end = '\0';
}

// Stops at the first refused character and keeps what came before: under kFileName "race.txt"
// becomes "race", and the result is still 0.
int32_t GenericInputBox::SetText(const char* t) {
  if (!t || std::strcmp(t, text) == 0) return -1;
  Clear();
  for (const char* p = t; *p && Length() < maxLength - 1; ++p) {
    if (!Accepts(static_cast<uint8_t>(*p))) break;
    Append(static_cast<uint8_t>(*p));
  }
  return 0;
}

void GenericInputBox::SetBuffer(char* buffer, int32_t length) {
  if (!buffer || length < 1 || length > kBufferBytes) return;
  text = buffer;
  bufferBytes_ = length;
  maxLength = length;
  // Bounds the strlen below when the caller's bytes hold no terminator. With clearOnEdit set,
  // BeginEdit then replaces the contents with the default text.
  text[length - 1] = '\0';
  end = text + std::strlen(text);
  BeginEdit(1);
}

// Text already longer than the new limit stays; only further characters are refused.
void GenericInputBox::SetMaxLength(int32_t n) {
  if (n < 0 || n >= kBufferBytes) return;
  maxLength = std::min(n, bufferBytes_);
}

void GenericInputBox::SetEditing(uint8_t flag) {
  editing = flag;
  if (!flag) OnEditDone();
}

void GenericInputBox::BeginEdit(uint8_t flag) {
  if (flag && clearOnEdit) {
    Clear();
    if (defaultText[0]) SetText(defaultText);
  } else {
    end = text + std::strlen(text);
  }
}

void GenericInputBox::UpdateFocus() {
  const bool focus = owner && owner->GetFocusGizmo() == this;
  const bool shown = editing && cursorShown;
  if (focus && !shown) SetEditing(1);
  else if (!focus && shown) SetEditing(0);
}

int32_t GenericInputBox::OnPress() {
  // The focus must move first, so that UpdateFocus starts editing within this press.
  if (owner) owner->SetFocusGizmo(this);
  UpdateFocus();
  return PressHook();
}

bool GenericInputBox::TooWide() {
  if (!widthSample || !attributeSet || !owner) return false;
  owner->SelectFont(GetFont1Name());
  int32_t sample = 0, now = 0;
  owner->MeasureTranslatedText(widthSample, &sample, nullptr);
  owner->MeasureTranslatedText(text, &now, nullptr);
  return now > sample;
}

bool GenericInputBox::HandleKeys(const int32_t* codes, int32_t count) {
  if (!acceptsKeys || !codes) return false;
  bool taken = false;
  for (int32_t i = 0; i < count; ++i) {
    const int32_t entry = codes[i];
    const int32_t code = entry & 0xFF;
    switch (code) {
      case kKeyEscape:
      case kKeyReturn:
        // Cleared before OnEditDone, so a cancelled edit reports an empty text.
        if (code == kKeyEscape) Clear();
        if (!keepFocus) {
          SetEditing(0);
          if (owner) owner->ClearFocusGizmo();
        }
        OnEditDone();
        taken = true;
        break;
      case kKeyBack:
        if (end > text) {
          *--end = '\0';
        }
        taken = true;
        break;
      case kKeypadStar:
      case kKeypadMinus:
      case kKeypadPlus:
        break;
      default: {
        // The whole entry is passed, as the modifier flags lie above the low byte.
        const uint8_t c = HWInput::TranslateKeyToText(entry);
        if (!Accepts(c) || Length() >= maxLength - 1) break;
        Append(c);
        // The width is known only once the character is in place, so it is added, measured and
        // taken back. The key still counts as taken, unlike one refused by the filter or a full
        // box.
        if (TooWide()) *--end = '\0';
        taken = true;
        break;
      }
    }
  }
  return taken;
}

int32_t GenericInputBox::Paint(int32_t& top_, int32_t& bottom_, int32_t& left_, int32_t& right_) {
  top_ = top, bottom_ = bottom, left_ = left, right_ = right;
  if (!owner) return 0;
  owner->SelectFont(GetFont1Name());
  std::string shown = password ? std::string(static_cast<size_t>(Length()), '*') : std::string(text);
  if (editing && cursorShown) shown += '_';
  const int64_t room = int64_t{GetRight()} - GetLeft();
  // The end and the cursor stay in view.
  for (int32_t dropped = 0; dropped < kMaxDropped && !shown.empty(); ++dropped) {
    int32_t w = 0;
    owner->MeasureTranslatedText(shown.c_str(), &w, nullptr);
    if (w <= room) break;
    shown.erase(0, 1);
  }
  if (shown.empty()) return 0;
  owner->DrawTranslatedTextLeft(shown.c_str(), GetLeft(), GetTop(), GetRight(), GetBottom());
  return 0;
}
