/*
 * Gives key codes their display names and reports the first key waiting in the keyboard's pending
 * list. Two tables cover the two used code ranges, and the HWInput methods look names up through
 * key_names::Name.
 */
#include "shell/key_names.h"

#include <iterator>

#include "common/owned_string.h"
#include "shell/hwinput.h"

namespace {
// Codes 0..89.
constexpr char kTableA[][key_names::kFieldBytes] = {
    "PAUSE",      "ESC",        "1",        "2",        "3",        "4",        "5",        "6",
    "7",          "8",          "9",        "0",        "-",        "=",        "BACKSPACE", "TAB",
    "Q",          "W",          "E",        "R",        "T",        "Y",        "U",        "I",
    "O",          "P",          "[",        "]",        "ENTER",    "CTRL",     "A",        "S",
    "D",          "F",          "G",        "H",        "J",        "K",        "L",        ";",
    "'",          "`",          "LEFT SHIFT", "\\",     "Z",        "X",        "C",        "V",
    "B",          "N",          "M",        ",",        ".",        "/",        "RIGHT SHIFT", "KEYPAD *",
    "LEFT ALT",   "SPACE",      "CAPSLOCK", "F1",       "F2",       "F3",       "F4",       "F5",
    "F6",         "F7",         "F8",       "F9",       "F10",      "NUM LOCK", "SCROLL LOCK", "KEYPAD 7",
    "KEYPAD 8",   "KEYPAD 9",   "KEYPAD -", "KEYPAD 4", "KEYPAD 5", "KEYPAD 6", "KEYPAD +", "KEYPAD 1",
    "KEYPAD 2",   "KEYPAD 3",   "KEYPAD 0", "KEYPAD .", "N.A.", "N.A.", "OEM_102", "F11",
    "F12",        "N.A.",
};

// Codes 128..215.
constexpr int32_t kTableBFirst = 128, kTableBEnd = 216;
// Indexed by code minus 128, so code 157 is row 29, "CTRL". Unused codes need their "N.A." rows to
// keep later names in place.
constexpr char kTableB[][key_names::kFieldBytes] = {
    // 128..155
    "N.A.", "N.A.", "N.A.", "N.A.", "N.A.", "N.A.", "N.A.", "N.A.", "N.A.", "N.A.", "N.A.", "N.A.", "N.A.", "N.A.",
    "N.A.", "N.A.", "N.A.", "N.A.", "N.A.", "N.A.", "N.A.", "N.A.", "N.A.", "N.A.", "N.A.", "N.A.", "N.A.", "N.A.",
    "KEYPAD ENTER", "CTRL",  // 156, 157
    // 158..180
    "N.A.", "N.A.", "N.A.", "N.A.", "N.A.", "N.A.", "N.A.", "N.A.", "N.A.", "N.A.", "N.A.", "N.A.", "N.A.", "N.A.",
    "N.A.", "N.A.", "N.A.", "N.A.", "N.A.", "N.A.", "N.A.", "N.A.", "N.A.",
    "KEYPAD /", "N.A.", "PRINT SCREEN", "RIGHT ALT", "SPACE", "CAPS",  // 181..186
    "F1", "F2", "F3", "F4", "F5", "F6", "F7", "F8", "F9", "F10",      // 187..196
    "NUM LOCK", "SCROLL LOCK", "HOME", "UP ARROW", "PAGE UP", "N.A.", "LEFT ARROW", "N.A.", "RIGHT ARROW",
    "N.A.", "END", "DOWN ARROW", "PAGE DOWN", "INSERT", "DELETE", "LEFT WIN", "RIGHT WIN", "APPS", "N.A.",  // 197..215
};
// The tables take their size from their rows, so a row added or lost would shift the names after
// it; this stops the build instead.
static_assert(std::size(kTableA) == 90 && std::size(kTableB) == kTableBEnd - kTableBFirst);
}  // namespace

// Unused codes inside a table give "N.A.", which is not empty. Only codes below 0, from 90 to 127
// and from 216 up give "".
const char* key_names::Name(int32_t code) {
  if (code >= 0 && code < static_cast<int32_t>(std::size(kTableA))) return kTableA[code];
  if (code >= kTableBFirst && code < kTableBEnd) return kTableB[code - kTableBFirst];
  return "";
}

const char* HWInput::GetKeyName(int32_t code) { return key_names::Name(code); }

const char* HWInput::GetBindingName(int32_t kind, int32_t code) {
  if (kind == 0) return GetKeyName(code);
  if (kind == 1) return GetSourceName(code);
  return nullptr;  // callers test for it
}

bool HWInput::GetPendingKeyName(char* name, size_t name_bytes, int32_t& code) const {
  if ((keyboard.modeWord & Keyboard::kFocusGame) == 0 || keyboard.pendingCount <= 0) return false;
  // The low byte is the key code; the modifier flags sit above it.
  const int32_t first = keyboard.pending[0] & 0xFF;
  const char* text = GetKeyName(first);
  // Returns before anything is written, so name and code keep their old values on failure.
  if (text[0] == '\0') return false;
  code = first;
  // The size test comes first because 0 - 1 would wrap to a huge size_t. Without a buffer the
  // caller still gets the code.
  if (name != nullptr && name_bytes > 0) CopyBounded(name, text, name_bytes - 1);
  return true;
}
