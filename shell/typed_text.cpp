#include "shell/typed_text.h"

#include <iterator>

#include "shell/hwinput.h"

namespace {
// 1252 to 850 for 0xA1..0xFF; 0xA6 (broken bar) is the box-drawing bar 0xB3.
constexpr uint8_t kFirstHigh = 0xA1;
constexpr uint8_t kHighTo850[] = {
    0xAD, 0xBD, 0x9C, 0xCF, 0xBE, 0xB3, 0xF5, 0xF9, 0xB8, 0xA6, 0xAE, 0xAA,
    0xF0, 0xA9, 0xEE, 0xF8, 0xF1, 0xFD, 0xFC, 0xEF, 0xE6, 0xF4, 0xFA, 0xF7,
    0xFB, 0xA7, 0xAF, 0xAC, 0xAB, 0xF3, 0xA8, 0xB7, 0xB5, 0xB6, 0xC7, 0x8E,
    0x8F, 0x92, 0x80, 0xD4, 0x90, 0xD2, 0xD3, 0xDE, 0xD6, 0xD7, 0xD8, 0xD1,
    0xA5, 0xE3, 0xE0, 0xE2, 0xE5, 0x99, 0x9E, 0x9D, 0xEB, 0xE9, 0xEA, 0x9A,
    0xED, 0xE8, 0xE1, 0x85, 0xA0, 0x83, 0xC6, 0x84, 0x86, 0x91, 0x87, 0x8A,
    0x82, 0x88, 0x89, 0x8D, 0xA1, 0x8C, 0x8B, 0xD0, 0xA4, 0x95, 0xA2, 0x93,
    0xE4, 0x94, 0xF6, 0x9B, 0x97, 0xA3, 0x96, 0x81, 0xEC, 0xE7, 0x98,
};
static_assert(std::size(kHighTo850) == 0x100 - kFirstHigh);
constexpr uint8_t kFlorin1252 = 0x83, kFlorin850 = 0x9F;

// Key codes 0..53 with Shift on a US keyboard; 0 for none.
constexpr char kShifted[] = "\0\0!@#$%^&*()_+\0\0QWERTYUIOP{}\0\0ASDFGHJKL:\"~\0|ZXCVBNM<>?";
static_assert(sizeof kShifted - 1 == 54);

// Key codes 0..83 unshifted on a US keyboard, keypad with Num Lock on; 0 for none.
constexpr char kUnshifted[] = "\0\x1b" "1234567890-=\x08\x09" "qwertyuiop[]\x0d\0" "asdfghjkl;'`\0\\"
                              "zxcvbnm,./\0*\0 \0" "\0\0\0\0\0\0\0\0\0\0" "\0\0" "789-456+1230.";
static_assert(sizeof kUnshifted - 1 == 84);
constexpr int32_t kKeypadEnter = 156, kKeypadSlash = 181;
constexpr int32_t kShiftSpace = Keyboard::kShift | 0x39, kSpace = 0x39;

uint8_t UsLayoutChar(int32_t entry) {
  if (entry < 0 || entry > 0xFF) return 0;  // modifier flags name no key to the layout
  if (entry < static_cast<int32_t>(sizeof kUnshifted - 1)) return static_cast<uint8_t>(kUnshifted[entry]);
  if (entry == kKeypadEnter) return 13;
  if (entry == kKeypadSlash) return '/';
  return 0;
}
}  // namespace

uint8_t AnsiToOemChar(uint8_t c, int32_t entry) {
  if (c == kFlorin1252) return kFlorin850;
  if (c >= kFirstHigh) return kHighTo850[c - kFirstHigh];
  const int32_t code = entry & 0xFFF;
  if ((entry & Keyboard::kShift) != 0 && code < static_cast<int32_t>(sizeof kShifted - 1) && kShifted[code] != 0)
    return static_cast<uint8_t>(kShifted[code]);
  return c;
}

uint8_t HWInput::TranslateKeyToText(int32_t entry) {
  if (entry == kShiftSpace) entry = kSpace;
  return AnsiToOemChar(UsLayoutChar(entry), entry);
}
